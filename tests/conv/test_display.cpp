/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// What the history shows: stamps, names, colours, the display hooks, the markup limit,
// scroll-back and the typing notice.

#include "conv_env.h"

#include <gtest/gtest.h>

#include <corvax/prefs.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include "gtkconv-private.h"
#include "gtkimhtml.h"
#include "loopback.h"
#include "ostrel/config.h"

#include <ctime>
#include <string>

using namespace conv_test;

namespace {

// Puts messages into a conversation and compares what its pane then shows with an expected text.
// The tests write with a chosen time through corvax_conversation_write or go through receive, and
// read the result back with history_text; where text is not enough they look at the buffer, the
// tags or the unseen count. The signal callbacks fill a local of the test through their last
// argument while a message is being written. A preference is set before the messages it is to
// affect, and an injected typing state is followed by drain before the history is read.
class Display : public ConvTest {
protected:
    CorvaxConversation *im(const char *who = "bruno@ostrel.test")
    {
        return corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, who);
    }
};

// Starts from today's local date, moves the day and sets the clock, and leaves it to mktime to put
// an overlong day right: on the 30th of a 30-day month, days_ahead 2 gives day 32, which becomes
// the 2nd of the next month. With tm_isdst at -1 the library works out summer time for the new
// date instead of keeping today's setting.
time_t local_time(int days_ahead, int hour, int minute)
{
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    tm.tm_mday += days_ahead;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// Builds the expected stamp with the core's own formatters, so the comparison holds in whatever
// locale and time zone the tests run. The date argument picks the long form with the day over the
// time alone.
std::string stamp(time_t t, bool date)
{
    struct tm tm;
    localtime_r(&t, &tm);
    return std::string("(") + (date ? corvax_date_format_long(&tm) : corvax_time_format(&tm)) + ")";
}

TEST_F(Display, StampsShowTheDateOnANewDayAndForOldMessages)
{
    corvax_prefs_set_bool("/moxtel/conversations/show_timestamps", TRUE);
    CorvaxConversation *conv = im();
    // Ahead of now, so that only the change of day brings the date.
    time_t late = local_time(2, 23, 59), early = local_time(3, 0, 1);
    time_t old = time(nullptr) - 21 * 60;
    corvax_conversation_write(conv, "bruno@ostrel.test", "late", CORVAX_MESSAGE_RECV, late);
    corvax_conversation_write(conv, "bruno@ostrel.test", "early", CORVAX_MESSAGE_RECV, early);
    corvax_conversation_write(conv, "bruno@ostrel.test", "old", CORVAX_MESSAGE_RECV, old);
    std::string text = history_text(conv);
    // The first two messages are two minutes apart, 23:59 and 00:01, but on either side of
    // midnight: the first shows the time alone, the second its date.
    EXPECT_NE(text.find(stamp(late, false) + " bruno@ostrel.test says > late"), std::string::npos) << text;
    EXPECT_NE(text.find(stamp(early, true) + " bruno@ostrel.test says > early"), std::string::npos) << text;
    EXPECT_NE(text.find(stamp(old, true) + " bruno@ostrel.test says > old"), std::string::npos) << text;
}

struct Seen {
    int displayed = 0;
    std::string last;
};

// Returning TRUE drops the message, FALSE lets it go on with whatever *text then points to. The
// text belongs to the signal's caller, so a rewrite frees the old string and leaves a newly
// allocated one in its place; "you rude person" becomes "you **** person".
gboolean censor_cb(CorvaxAccount *, const char *, char **text, CorvaxConversation *, int, gpointer)
{
    if (strstr(*text, "drop") != nullptr)
        return TRUE;
    char *rewritten = corvax_strreplace(*text, "rude", "****");
    g_free(*text);
    *text = rewritten;
    return FALSE;
}

// Runs for messages that were really shown, so the count tells a dropped message from a displayed
// one. The text is copied because seen outlives the call.
void displayed_cb(CorvaxAccount *, const char *, const char *text, CorvaxConversation *, int, Seen *seen)
{
    seen->displayed++;
    seen->last = text;
}

TEST_F(Display, DisplayHandlersRewriteOrDropAMessage)
{
    void *h = moxtel_conversations_get_handle();
    Seen seen;
    corvax_signal_connect(h, "displaying-im-msg", this, CORVAX_CALLBACK(censor_cb), nullptr);
    corvax_signal_connect(h, "displayed-im-msg", this, CORVAX_CALLBACK(displayed_cb), &seen);
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "you rude person");
    EXPECT_EQ(history_text(conv), "bruno@ostrel.test says > you **** person");
    EXPECT_EQ(seen.displayed, 1);
    guint count = pane(conv)->unseen_count;

    // A typing notice is put up first because the next message normally takes it away. If a
    // dropped message got as far as removing the notice, the history would differ from
    // with_notice.
    loopback_inject_typing(me, "bruno@ostrel.test", CORVAX_TYPING, 0);
    drain();
    std::string with_notice = history_text(conv);
    corvax_conversation_write(conv, "bruno@ostrel.test", "please drop this", CORVAX_MESSAGE_RECV,
                              time(nullptr));
    EXPECT_EQ(history_text(conv), with_notice) << "a dropped message leaves the history alone";
    EXPECT_EQ(pane(conv)->unseen_count, count);
    EXPECT_EQ(seen.displayed, 1);
}

// The limit is counted in '<' characters. Each "<b>x</b>" has two, so fifty of them make exactly
// 100 and are still shown as formatted text, which leaves fifty x in the history.
TEST_F(Display, MoreThanAHundredTagsShowAsTextAndStayText)
{
    CorvaxConversation *conv = im();
    std::string hundred, hundred_one;
    for (int i = 0; i < 50; i++)
        hundred += "<b>x</b>"; // 100 '<'
    hundred_one = hundred + "<";
    corvax_conversation_write(conv, "bruno@ostrel.test", hundred.c_str(), CORVAX_MESSAGE_RECV,
                              time(nullptr));
    EXPECT_EQ(history_text(conv), "bruno@ostrel.test says > " + std::string(50, 'x'));
    corvax_conversation_write(conv, "bruno@ostrel.test", (hundred_one + "y").c_str(),
                              CORVAX_MESSAGE_RECV, time(nullptr));
    std::string text = history_text(conv);
    // With 101 '<' the message is over the limit: the fifty x come out without their tags, and the
    // extra '<' stays as a visible character before the y.
    EXPECT_NE(text.find("says > " + std::string(50, 'x') + "<y"), std::string::npos) << text;

    // Entities in such a text are not made into markup again.
    std::string sneaky = hundred + "<i>&lt;a href=\"http://evil.test/\"&gt;click&lt;/a&gt;</i>";
    corvax_conversation_write(conv, "bruno@ostrel.test", sneaky.c_str(), CORVAX_MESSAGE_RECV,
                              time(nullptr));
    // This text has 102 '<', the hundred and the two of the <i> pair. The expected string contains
    // the tag's own characters; had it been parsed as a link, only "click" would be left in the
    // history.
    text = history_text(conv);
    EXPECT_NE(text.find("<a href=\"http://evil.test/\">click</a>"), std::string::npos) << text;
}

// With a limit of 40 lines trimming starts only past 140, so that a long conversation is not cut
// at each message. The count is that of the lines before the new one goes in, which is why message
// 140 still brings the buffer to 141.
TEST_F(Display, ScrollbackIsTrimmedInOneStepPastTheSlack)
{
    corvax_prefs_set_int("/moxtel/conversations/scrollback_lines", 40);
    CorvaxConversation *conv = im();
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(pane(conv)->imhtml));
    for (int i = 0; i < 140; i++)
        corvax_conversation_write(conv, "bruno@ostrel.test", std::to_string(i).c_str(),
                                  CORVAX_MESSAGE_RECV, time(nullptr));
    // Messages 0 to 139 give 140 lines and not 141, as no line break follows the last one.
    ASSERT_EQ(gtk_text_buffer_get_line_count(buffer), 140);
    corvax_conversation_write(conv, "bruno@ostrel.test", "140", CORVAX_MESSAGE_RECV, time(nullptr));
    EXPECT_EQ(gtk_text_buffer_get_line_count(buffer), 141) << "140 lines are within the slack";
    corvax_conversation_write(conv, "bruno@ostrel.test", "141", CORVAX_MESSAGE_RECV, time(nullptr));
    EXPECT_EQ(gtk_text_buffer_get_line_count(buffer), 41) << "the last 40 lines, then the new one";
    EXPECT_EQ(history_text(conv).rfind("bruno@ostrel.test says > 101", 0), 0u) << history_text(conv);
}

TEST_F(Display, NamesOfTheWorldsServerLoseTheirHost)
{
    std::string server = ostrel_getIMServer();
    // The server's name without its last character: for a server called world.test this is
    // world.tes. It catches a comparison that stops at the length of the shorter name.
    std::string prefix = server.substr(0, server.size() - 1);
    const struct {
        std::string name, shown;
    } cases[] = {
        {"ava@" + server + "/demo", "ava"},
        {"ava@" + server, "ava"},
        {"AVA@" + server + "/x", "AVA"},
        {"ava@other.example/demo", "ava@other.example"},
        {"ava@other.example", "ava@other.example"},
        // A host that only begins like the world's is another server.
        {"ava@" + prefix + "/demo", "ava@" + prefix},
        {"ava@/demo", "ava@"},
        {"room/ava@x", "room"},
        {"plain", "plain"},
    };
    // The part from the first slash on goes in each case, even when the slash stands before the
    // '@' as in "room/ava@x". The host goes only when it equals the server's name in full, and the
    // letter case of the name is kept. The result is allocated for the caller, who frees it.
    for (const auto &c : cases) {
        char *shown = get_pretty_name(c.name.c_str());
        EXPECT_EQ(shown, c.shown) << c.name;
        g_free(shown);
    }
}

// Carol speaks in two rooms and is no buddy, dave is on the friends list. Comparing carol's tags
// across the rooms shows that her colour follows from her name and not from the room or the order
// of speaking.
TEST_F(Display, ChatSendersKeepOneColourAndBuddiesAreBold)
{
    add_friend(me, "dave");
    CorvaxConversation *plaza = join_chat(me, "plaza@rooms.test", {"carol", "dave"});
    CorvaxConversation *harbour = join_chat(me, "harbour@rooms.test", {"carol"});
    for (CorvaxConversation *c : {plaza, harbour})
        corvax_conversation_write(c, "carol", "hi", CORVAX_MESSAGE_RECV, time(nullptr));
    corvax_conversation_write(plaza, "dave", "yo", CORVAX_MESSAGE_RECV, time(nullptr));

    auto colour = [](GtkTextTag *tag) { return std::string(get_text_tag_color(tag)); };
    auto weight = [](GtkTextTag *tag) {
        int w = 0;
        g_object_get(tag, "weight", &w, nullptr);
        return w;
    };
    // The tags are looked up after the messages are written, since showing a sender's message is
    // what puts the tag into that room's buffer.
    GtkTextTag *carol1 = get_buddy_tag(plaza, "carol", CorvaxMessageFlags(0), FALSE);
    GtkTextTag *carol2 = get_buddy_tag(harbour, "carol", CorvaxMessageFlags(0), FALSE);
    GtkTextTag *dave = get_buddy_tag(plaza, "dave", CorvaxMessageFlags(0), FALSE);
    ASSERT_NE(carol1, nullptr);
    ASSERT_NE(carol2, nullptr);
    ASSERT_NE(dave, nullptr);
    EXPECT_NE(colour(carol1), "");
    EXPECT_EQ(colour(carol1), colour(carol2));
    // In Pango 400 is the normal weight and 700 is bold.
    EXPECT_EQ(weight(carol1), 400);
    EXPECT_EQ(weight(dave), 700);
}

// Copies the text as a handler gets it and returns FALSE, so the message is shown as usual.
gboolean keep_text_cb(CorvaxAccount *, const char *, char **text, CorvaxConversation *, int,
                      std::string *out)
{
    *out = *text;
    return FALSE;
}

TEST_F(Display, EnteringNoticesLoseTheAddressBeforeHandlersSeeThem)
{
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test");
    std::string seen;
    corvax_signal_connect(moxtel_conversations_get_handle(), "displaying-chat-msg", this,
                          CORVAX_CALLBACK(keep_text_cb), &seen);
    auto flags = CorvaxMessageFlags(CORVAX_MESSAGE_SYSTEM | CORVAX_MESSAGE_NO_LINKIFY);
    // The bracketed address and the space before it are to be gone by the time the handler runs.
    // The second notice, without brackets, must arrive unchanged.
    corvax_conversation_write(chat, nullptr, "alice [<I>alice@x.test/home</I>] entered the room.",
                              flags, time(nullptr));
    EXPECT_EQ(seen, "alice entered the room.");
    corvax_conversation_write(chat, nullptr, "bob entered the room.", flags, time(nullptr));
    EXPECT_EQ(seen, "bob entered the room.");
}

// The notice is the last line of the history and is replaced in place: "has stopped typing" takes
// over the line of "is typing..." instead of following it. The next message removes it, so no
// trace stays between "hi" and "there".
TEST_F(Display, TypingNoticeSitsAtTheFootAndGoesWithTheNextMessage)
{
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "hi");
    loopback_inject_typing(me, "bruno@ostrel.test", CORVAX_TYPING, 0);
    drain();
    EXPECT_EQ(history_text(conv), "bruno@ostrel.test says > hi\nbruno@ostrel.test is typing...");
    EXPECT_STREQ(gtk_widget_get_name(pane(conv)->tab_label), "tab-label-typing");
    loopback_inject_typing(me, "bruno@ostrel.test", CORVAX_TYPED, 0);
    drain();
    EXPECT_EQ(history_text(conv), "bruno@ostrel.test says > hi\nbruno@ostrel.test has stopped typing");
    receive(me, "bruno@ostrel.test", "there");
    EXPECT_EQ(history_text(conv), "bruno@ostrel.test says > hi\nbruno@ostrel.test says > there");
}

} // namespace

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The input line: slash commands through the filter and the core, completion with Tab, the
// recall of sent texts, the chat length limit and protocols without new lines.

#include "conv_env.h"

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <corvax/signals.h>

#include "gtkconv-private.h"
#include "gtkimhtml.h"
#include "loopback.h"

using namespace conv_test;

namespace {

// Drives the input as a member would, with key events, and checks three results: what is left in
// the input, what the history shows and what the loopback protocol recorded as sent. Most tests
// start from im(), which opens a pane with one greeting and empties the records, then type through
// send_line or type_text. Options and flags of the protocol belong to the loopback and not to a
// conversation, so they are set before the account or conversation that is to see them.
class Input : public ConvTest {
protected:
    CorvaxConversation *im()
    {
        CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "hi");
        loopback_clear_records();
        return conv;
    }
};

// What filter_cb is to answer and the command it was last given. The answer 0 means handled, 1
// lets the core run the command, and -1 means it is not known to the filter.
struct Filter {
    int answer;
    std::string seen;
};

int filter_cb(CorvaxConversation *, const char *cmd, Filter *f)
{
    f->seen = cmd;
    return f->answer;
}

// Lists the instant messages in the order in which they were recorded and passes over other kinds,
// such as typing notices. The text of an "im" record must not be null, as a std::string is built
// from it.
std::vector<std::string> sent_texts()
{
    std::vector<std::string> out;
    for (GList *l = loopback_records(); l != nullptr; l = l->next) {
        auto *r = static_cast<LoopbackRecord *>(l->data);
        if (strcmp(r->kind, "im") == 0)
            out.emplace_back(r->text);
    }
    return out;
}

// Gives the part after the last line break, or the whole text when there is none; "a\nb" gives
// "b". A text that ends in a line break gives an empty string.
std::string last_line(const std::string &text)
{
    size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

// The last two native cases share the filter's answer and the protocol option and differ in the
// text alone: "/wave now" is refused as an unknown command, while "/usr/bin is a folder" has a
// second slash in its first word and goes out as an ordinary message.
TEST_F(Input, SlashCommandsGoToTheFilterThenTheCore)
{
    const struct {
        const char *name;
        int filter;          // -2: no filter handler connected
        bool native;         // the protocol has its own slash commands
        const char *line;
        const char *written; // the history's last line afterwards, "" for the IM's greeting
        std::vector<std::string> sent;
    } cases[] = {
        {"xyzzy", -2, false, "/xyzzy", "Nothing happens", {}},
        {"unanswered me", -2, false, "/me waves", "***me@ostrel.test waves", {"/me waves"}},
        {"unanswered help", -2, false, "/help say", "say <message>:  Send a message normally as if "
                                                    "you weren't using a command.", {}},
        {"handled by the filter", 0, false, "/wave", "", {}},
        {"filter lets the core run it", 1, false, "/say hello", "me@ostrel.test says > hello", {"hello"}},
        {"not ours, plain protocol", -1, false, "/wave now", "me@ostrel.test says > /wave now",
         {"/wave now"}},
        {"not ours, native protocol", -1, true, "/wave now", "Unknown command.", {}},
        {"a path at the start", -1, true, "/usr/bin is a folder",
         "me@ostrel.test says > /usr/bin is a folder", {"/usr/bin is a folder"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew in each round, so a native case does not leave its option to the next one.
        loopback_set_options(CorvaxProtocolOptions(OPT_PROTO_CHAT_TOPIC |
                                                   (c.native ? OPT_PROTO_SLASH_COMMANDS_NATIVE : 0)));
        Filter f{c.filter, ""};
        if (c.filter != -2)
            corvax_signal_connect(moxtel_conversations_get_handle(), "command-filter", this,
                                  CORVAX_CALLBACK(filter_cb), &f);
        CorvaxConversation *conv = im();
        send_line(conv, c.line);
        EXPECT_EQ(entry_text(conv), "") << "the input is cleared";
        std::string last = last_line(history_text(conv));
        // An empty expectation means that nothing was written, so the greeting must still be the
        // last line.
        EXPECT_EQ(last, *c.written ? c.written : "bruno@ostrel.test says > hi");
        EXPECT_EQ(sent_texts(), c.sent);
        if (c.filter != -2) {
            // The filter gets the line without its slash: "/wave now" arrives as "wave now".
            EXPECT_EQ(f.seen, c.line + 1);
        }
        // The handler holds a pointer to f, which ends with this round, so it has to be
        // disconnected here. wipe then destroys the account that me points to, and a new one takes
        // its place for the next round and for TearDown.
        corvax_signals_disconnect_by_handle(this);
        wipe();
        me = new_account("me@ostrel.test");
    }
}

TEST_F(Input, ClearEmptiesThePaneAndTheStoredHistory)
{
    CorvaxConversation *conv = im();
    send_line(conv, "/clear");
    EXPECT_EQ(history_text(conv), "");
    // A null GList is the empty list: the stored messages are gone as well as the shown ones, so
    // they cannot come back through a replay.
    EXPECT_EQ(corvax_conversation_get_message_history(conv), nullptr);
}

TEST_F(Input, HelpListsTheCommandsOfTheConversation)
{
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test");
    send_line(chat, "/help");
    std::string text = history_text(chat);
    EXPECT_NE(text.find("The following commands are available in this context:\n"), std::string::npos);
    // The full stop after "say" pins the end of the list, so a command added behind it would fail
    // the test.
    EXPECT_NE(text.find("clear, clearall, debug, help, me, say."), std::string::npos) << text;
}

// A single match is completed whole, and at the start of the line a name gets ": " after it.
// Several matches are completed as far as they agree, regardless of case, and are listed in the
// history: alice and Alina agree on "ali", clear and clearall on "clear".
TEST_F(Input, TabCompletesChatNamesAndCommands)
{
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test", {"alice", "Alina", "bob", "Émile", "émilie"});
    MoxtelConversation *gtkconv = pane(chat);
    const struct {
        const char *typed;
        const char *completed;
        const char *listed; // the notice written for several matches, "" for none
    } cases[] = {
        {"bo", "bob: ", ""},
        {"hi al", "hi ali", "alice Alina "},
        {"É", "Émil", "Émile émilie "},
        {"/cle", "/clear", "clear clearall "},
        {"zz", "zz", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // The completed text of the round before would otherwise stand in front of the new one.
        moxtel_conv_clear_entry(gtkconv);
        std::string before = history_text(chat);
        type_text(chat, c.typed);
        press_key(gtkconv->entry, GDK_Tab);
        EXPECT_EQ(entry_text(chat), c.completed);
        std::string after = history_text(chat);
        if (*c.listed) {
            EXPECT_EQ(last_line(after), c.listed);
        } else {
            EXPECT_EQ(after, before);
        }
        // É takes two bytes in UTF-8, so a common beginning measured in bytes could end inside a
        // character.
        EXPECT_TRUE(g_utf8_validate(entry_text(chat).c_str(), -1, nullptr));
    }
}

// Up goes to older texts and stops at the oldest, hence "first" twice; Down comes back towards the
// newest. The unsent draft is kept when the walk starts and returns after the last Down.
TEST_F(Input, CtrlUpAndDownWalkTheSentTexts)
{
    CorvaxConversation *conv = im();
    GtkWidget *entry = pane(conv)->entry;
    send_line(conv, "first");
    send_line(conv, "second");
    type_text(conv, "draft");
    auto ctrl = GdkModifierType(GDK_CONTROL_MASK);
    const struct {
        guint key;
        const char *shown;
    } steps[] = {{GDK_Up, "second"}, {GDK_Up, "first"}, {GDK_Up, "first"},
                 {GDK_Down, "second"}, {GDK_Down, "draft"}};
    for (const auto &s : steps) {
        press_key(entry, s.key, ctrl);
        EXPECT_EQ(entry_text(conv), s.shown);
    }
}

TEST_F(Input, ChatInputStopsAtAHundredAndSixtyCharacters)
{
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test");
    MoxtelConversation *gtkconv = pane(chat);
    type_text(chat, std::string(161, 'a'));
    EXPECT_EQ(entry_text(chat), std::string(160, 'a'));
    // The input is full after the typing, and a paste into it would have no room.
    moxtel_conv_clear_entry(gtkconv);
    // A paste of 200 characters into the empty input keeps the first 160.
    std::string pasted;
    // The letters run through the alphabet so that the kept part can be told from another: the
    // first 160 begin with 'a', while the last 160 would begin at index 40, which is 'o'.
    for (int i = 0; i < 200; i++)
        pasted += char('a' + i % 26);
    gtk_text_buffer_insert_interactive_at_cursor(gtkconv->entry_buffer, pasted.c_str(), -1, TRUE);
    EXPECT_EQ(entry_text(chat), pasted.substr(0, 160));
}

TEST_F(Input, WithoutNewLinesEachLineIsAMessageOfItsOwn)
{
    // The account made by SetUp connected without the flag, so it is replaced by one that connects
    // after the flag is set.
    wipe();
    loopback_set_connection_flags(CORVAX_CONNECTION_NO_NEWLINES);
    me = new_account("me@ostrel.test");
    CorvaxConversation *conv = im();
    MoxtelConversation *gtkconv = pane(conv);
    gtk_imhtml_append_text(GTK_IMHTML(gtkconv->entry), "one<BR>two<BR>three", GtkIMHtmlOptions(0));
    press_key(gtkconv->entry, GDK_Return);
    EXPECT_EQ(sent_texts(), (std::vector<std::string>{"one", "two", "three"}));
    // Each line is stored for recall on its own: the first Up brings "three", the next two pass
    // "two" and reach "one".
    press_key(gtkconv->entry, GDK_Up, GDK_CONTROL_MASK);
    EXPECT_EQ(entry_text(conv), "three");
    press_key(gtkconv->entry, GDK_Up, GDK_CONTROL_MASK);
    press_key(gtkconv->entry, GDK_Up, GDK_CONTROL_MASK);
    EXPECT_EQ(entry_text(conv), "one");
}

TEST_F(Input, NothingGoesOutOnADisconnectedAccount)
{
    // The conversation is opened while the account is still online; the records are empty from
    // here on, so the last check covers the Return alone.
    CorvaxConversation *conv = im();
    corvax_account_disconnect(me);
    drain();
    type_text(conv, "anyone?");
    press_key(pane(conv)->entry, GDK_Return);
    EXPECT_EQ(entry_text(conv), "anyone?") << "the text stays for later";
    EXPECT_TRUE(sent_texts().empty());
}

} // namespace

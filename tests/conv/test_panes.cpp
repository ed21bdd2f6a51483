/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Panes: hidden new conversations, panes shared by a contact's buddies, attaching a
// conversation the core made alone and replaying its history.

#include "conv_env.h"

#include <gtest/gtest.h>

#include <corvax/prefs.h>
#include <corvax/signals.h>

#include "gtkconv-private.h"
#include "gtkimhtml.h"
#include "loopback.h"

using namespace conv_test;

namespace {

// Looks at when a conversation gets a pane, whether that pane is shown, and how stored history
// gets into it. Some tests change a preference or the account's status and expect panes to move
// between the hidden window and a visible one. The replay tests use made_alone to store messages
// without a pane, attach the conversation, and let the main loop write the history. Attaching only
// starts that work, so the text is complete once the loop has run and attach.timer is back at 0.
class Panes : public ConvTest {
protected:
    /* A conversation made while this front end gives none its table, with a stored history. */
    CorvaxConversation *made_alone(CorvaxConversationType type, const char *name,
                                   const std::vector<std::pair<std::string, time_t>> &history)
    {
        // The core gives a new conversation the operations set at that moment. With none set it
        // stores the messages but makes no pane.
        corvax_conversations_set_ui_ops(nullptr);
        CorvaxConversation *conv = corvax_conversation_new(type, me, name);
        for (const auto &[text, when] : history)
            corvax_conversation_write(conv, "carol", text.c_str(), CORVAX_MESSAGE_RECV, when);
        // The operations are shared by the whole process, so without this line later conversations
        // would have no pane either. The conversation just made stays without one until it is
        // attached.
        corvax_conversations_set_ui_ops(moxtel_conversations_get_conv_ui_ops());
        return conv;
    }
};

TEST_F(Panes, HideNewKeepsAFirstMessageOutOfSightUntilThePreferenceChanges)
{
    corvax_prefs_set_string("/moxtel/conversations/im/hide_new", "always");
    SignalCounter displayed("conversation-displayed");
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "psst");
    ASSERT_NE(pane(conv), nullptr);
    EXPECT_TRUE(moxtel_conv_is_hidden(pane(conv)));
    EXPECT_TRUE(windows().empty()) << "no window shows";
    EXPECT_EQ(displayed.count, 0);
    EXPECT_EQ(GPOINTER_TO_INT(corvax_conversation_get_data(conv, "unseen-count")), 1)
        << "a hidden pane counts its message once";
    // The third argument restricts the search to hidden panes, so this one must be found there
    // with its unread message.
    GList *hidden = moxtel_conversations_find_unseen_list(CORVAX_CONV_TYPE_IM, MOXTEL_UNSEEN_TEXT,
                                                          TRUE, 0);
    EXPECT_EQ(g_list_length(hidden), 1u);
    g_list_free(hidden);

    // A hidden pane the member has seen everything of (a closed one) stays closed.
    CorvaxConversation *seen = receive(me, "chen@ostrel.test", "old news");
    // Marking it as read makes it look like a pane the member has closed, and it must not pop up
    // when the preference changes.
    gtkconv_set_unseen(pane(seen), MOXTEL_UNSEEN_NONE);

    corvax_prefs_set_string("/moxtel/conversations/im/hide_new", "never");
    drain();
    EXPECT_FALSE(moxtel_conv_is_hidden(pane(conv)));
    // One of the two hidden panes was shown, so the signal came once.
    EXPECT_EQ(displayed.count, 1);
    EXPECT_TRUE(moxtel_conv_is_hidden(pane(seen)));
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(windows()[0]->window));
    EXPECT_EQ(history_text(conv), "bruno@ostrel.test says > psst");
}

TEST_F(Panes, HideNewAwayShowsThePaneWhenTheMemberIsBack)
{
    corvax_prefs_set_string("/moxtel/conversations/im/hide_new", "away");
    corvax_account_set_status(me, "away", TRUE, nullptr);
    drain();
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "are you there?");
    EXPECT_TRUE(moxtel_conv_is_hidden(pane(conv)));
    corvax_account_set_status(me, "available", TRUE, nullptr);
    // The change of status alone has to bring the pane out; no further message arrives to trigger
    // it.
    drain();
    EXPECT_FALSE(moxtel_conv_is_hidden(pane(conv)));
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(windows()[0]->window));
    // While available, new conversations show at once.
    CorvaxConversation *other = receive(me, "chen@ostrel.test", "hello");
    EXPECT_FALSE(moxtel_conv_is_hidden(pane(other)));
}

TEST_F(Panes, BuddiesOfOneContactShareAPane)
{
    CorvaxBuddy *home = add_friend(me, "bruno@home.test", "Bruno");
    CorvaxBuddy *work = add_friend(me, "bruno@work.test", "Bruno");
    // The two buddies start in contacts of their own, and sharing an alias does not join them; the
    // merge does. Panes are shared by contact, so it has to come before the first message.
    corvax_blist_merge_contact(corvax_buddy_get_contact(work), &home->node);
    drain();
    ASSERT_EQ(corvax_buddy_get_contact(home), corvax_buddy_get_contact(work));

    CorvaxConversation *a = receive(me, "bruno@home.test", "from home");
    CorvaxConversation *b = receive(me, "bruno@work.test", "from work");
    ASSERT_NE(pane(a), nullptr);
    EXPECT_EQ(pane(a), pane(b));
    EXPECT_EQ(pane(b)->active_conv, b);
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_EQ(moxtel_conv_window_get_gtkconv_count(windows()[0]), 1u) << "one tab";

    // Kept so that the pane can be compared after one of its conversations is gone. The pane must
    // survive as long as it has another, and that one, a, becomes the active one in place of b.
    MoxtelConversation *shared = pane(a);
    corvax_conversation_destroy(b);
    drain();
    EXPECT_EQ(pane(a), shared);
    EXPECT_EQ(shared->active_conv, a);
    EXPECT_EQ(g_list_length(shared->convs), 1u);
}

TEST_F(Panes, AttachingAShownConversationChangesNothing)
{
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "hi");
    MoxtelConversation *before = pane(conv);
    // FALSE says that there was nothing to attach, since the conversation already has its pane.
    EXPECT_FALSE(moxtel_conv_attach_to_conversation(conv));
    EXPECT_EQ(pane(conv), before);
    EXPECT_EQ(windows().size(), 1u);
}

TEST_F(Panes, ChatHistoryIsReplayedInIdleRunsWithLateMessagesAfterARule)
{
    std::vector<std::pair<std::string, time_t>> stored;
    // Ten minutes back, with a second between messages: the last is at t + 249, still in the past,
    // so the stored times run in order.
    time_t t = time(nullptr) - 600;
    for (int i = 0; i < 250; i++)
        stored.emplace_back("m" + std::to_string(i), t + i);
    CorvaxConversation *chat = made_alone(CORVAX_CONV_TYPE_CHAT, "plaza@rooms.test", stored);
    ASSERT_EQ(chat->ui_data, nullptr);
    SignalCounter displayed("conversation-displayed");
    EXPECT_TRUE(moxtel_conv_attach_to_conversation(chat));
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(pane(chat)->imhtml));
    EXPECT_EQ(gtk_text_buffer_get_char_count(buffer), 0) << "nothing is written at once";

    std::vector<int> lines;
    bool late_sent = false;
    // One iteration at a time, without waiting, makes each run of the replay visible by itself.
    // The guard ends the loop should the timer never be cleared.
    for (int guard = 0; guard < 100000 && pane(chat)->attach.timer != 0; guard++) {
        int before = gtk_text_buffer_get_line_count(buffer);
        g_main_context_iteration(nullptr, FALSE);
        int after = gtk_text_buffer_get_line_count(buffer);
        // Many iterations serve other sources and add no line; only those that grow the buffer
        // count as a run.
        if (after == before)
            continue;
        lines.push_back(after);
        if (!late_sent) {
            // Arrives while the replay runs, in the same second as a stored one.
            corvax_conversation_write(chat, "dave", "late", CORVAX_MESSAGE_RECV, t + 249);
            late_sent = true;
        }
    }
    // The first two runs write 100 messages each. The third writes the remaining 50 together with
    // the rule and the late message, which takes the buffer from 200 to 254 lines.
    EXPECT_EQ(lines, (std::vector<int>{100, 200, 254})) << "three runs of at most a hundred";
    EXPECT_EQ(displayed.count, 1);
    std::string text = history_text(chat);
    EXPECT_EQ(text.find("carol says > m0\n"), 0u);
    size_t last = text.find("m249"), rule = text.find("---"), late = text.find("dave says > late");
    EXPECT_LT(last, rule);
    EXPECT_LT(rule, late);
    // npos is the largest size_t, so the comparison with the rule would also hold if the late
    // message were missing.
    EXPECT_NE(late, std::string::npos);
}

TEST_F(Panes, IMReplayShowsAMessageOfTheSameSecondAfterTheRule)
{
    time_t t = time(nullptr) - 60;
    CorvaxConversation *conv =
        made_alone(CORVAX_CONV_TYPE_IM, "bruno@ostrel.test", {{"one", t}, {"two", t + 1}});
    EXPECT_TRUE(moxtel_conv_attach_to_conversation(conv));
    // Written before the loop has run, so none of the history is in the pane yet. It has the same
    // second as "two", so the time alone cannot order them; the expected order is one, two, three
    // and then the rule.
    corvax_conversation_write(conv, "bruno@ostrel.test", "three", CORVAX_MESSAGE_RECV, t + 1);
    drain();
    EXPECT_EQ(pane(conv)->attach.timer, 0u);
    std::string text = history_text(conv);
    size_t two = text.find("says > two"), three = text.find("says > three"), rule = text.find("---");
    EXPECT_LT(text.find("says > one"), two) << text;
    EXPECT_LT(two, three) << text;
    EXPECT_LT(three, rule) << "the late message comes before the rule: " << text;
    EXPECT_NE(rule, std::string::npos) << text;
}

TEST_F(Panes, HistoryReplayedWhileOfflineIsShown)
{
    CorvaxConversation *conv =
        made_alone(CORVAX_CONV_TYPE_IM, "bruno@ostrel.test", {{"before the drop", time(nullptr)}});
    // The history is stored first and the connection dropped before the attachment, so the whole
    // replay runs without a connection.
    corvax_account_disconnect(me);
    drain();
    EXPECT_TRUE(moxtel_conv_attach_to_conversation(conv));
    drain();
    EXPECT_NE(history_text(conv).find("says > before the drop"), std::string::npos);
}

} // namespace

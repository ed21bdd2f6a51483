/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Messages in and out: a message opens a pane, is shown with its sender, raises the unseen
// state; what the member types goes out through the protocol.

#include "conv_env.h"

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <corvax/prefs.h>
#include <corvax/signals.h>

#include "gtkconv-private.h"
#include "gtkimhtml.h"
#include "loopback.h"

using namespace conv_test;

namespace {

// Follows a message both ways between the loopback protocol and a pane. Incoming ones are injected
// and then checked in the window list, the history and the unseen state; outgoing ones are typed
// with send_line and looked up in the loopback's records. The records are cleared before the
// typing, so that they hold only what the member caused.
class Messages : public ConvTest {};

// Turns the records of the wanted kinds into "kind:num:text" strings, so that order and content
// can be compared in one go. The order is that of the records and not of wanted, and a null text
// becomes empty, as in "typing:1:".
std::vector<std::string> record_kinds(const std::vector<std::string> &wanted)
{
    std::vector<std::string> out;
    for (GList *l = loopback_records(); l != nullptr; l = l->next) {
        auto *r = static_cast<LoopbackRecord *>(l->data);
        for (const auto &w : wanted)
            if (w == r->kind)
                out.push_back(std::string(r->kind) + ":" + std::to_string(r->num) + ":" +
                              (r->text != nullptr ? r->text : ""));
    }
    return out;
}

TEST_F(Messages, IncomingMessageOpensAWindowWithTheSenderAndRaisesTheUnseenState)
{
    // Connected before the message comes in, since opening the pane is what emits the signal.
    SignalCounter displayed("conversation-displayed");
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "Hello <b>there</b>");
    ASSERT_NE(conv, nullptr);
    MoxtelConversation *gtkconv = pane(conv);
    ASSERT_NE(gtkconv, nullptr);
    EXPECT_FALSE(moxtel_conv_is_hidden(gtkconv));
    EXPECT_EQ(displayed.count, 1);
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(windows()[0]->window));
    EXPECT_EQ(history_text(conv), "bruno@ostrel.test says > Hello there");

    EXPECT_EQ(gtkconv->unseen_state, MOXTEL_UNSEEN_TEXT);
    EXPECT_EQ(gtkconv->unseen_count, 1u);
    // The count is also stored on the conversation under a key, as an integer packed into a
    // pointer, and has to agree with the pane's own count.
    EXPECT_EQ(GPOINTER_TO_INT(corvax_conversation_get_data(conv, "unseen-count")), 1);
    GList *unseen = moxtel_conversations_find_unseen_list(CORVAX_CONV_TYPE_IM, MOXTEL_UNSEEN_TEXT,
                                                          FALSE, 0);
    EXPECT_EQ(g_list_length(unseen), 1u);
    EXPECT_EQ(unseen != nullptr ? unseen->data : nullptr, conv);
    // Only the list's cells belong to the caller; the conversations in it live on.
    g_list_free(unseen);

    receive(me, "bruno@ostrel.test", "again");
    EXPECT_EQ(gtkconv->unseen_count, 2u);
    EXPECT_EQ(windows().size(), 1u) << "the second message stays in the same pane";
}

// The first key announces typing, the message follows, and the emptied input ends the typing
// state. Writing an answer also counts as having read the pane, so its unseen state goes back to
// none.
TEST_F(Messages, TypingAndSendingGoOutThroughTheProtocolInOrder)
{
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "hi");
    loopback_clear_records();
    send_line(conv, "How are you?");
    std::vector<std::string> got = record_kinds({"typing", "im"});
    std::vector<std::string> want = {"typing:1:", "im:1:How are you?", "typing:0:"};
    EXPECT_EQ(got, want);
    EXPECT_EQ(entry_text(conv), "") << "the input is cleared after sending";
    EXPECT_EQ(pane(conv)->unseen_state, MOXTEL_UNSEEN_NONE);
    EXPECT_NE(history_text(conv).find("me@ostrel.test says > How are you?"), std::string::npos)
        << history_text(conv);
}

TEST_F(Messages, ChatMessagesShowAndWhatTheMemberTypesGoesToTheRoom)
{
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test", {"alice", "bob"});
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(pane(chat), nullptr);
    // The protocol addresses a room by this number and not by its name.
    int id = corvax_conv_chat_get_id(CORVAX_CONV_CHAT(chat));
    loopback_inject_chat_message(me, id, "alice", "hello room");
    drain();
    EXPECT_NE(history_text(chat).find("alice says > hello room"), std::string::npos)
        << history_text(chat);
    loopback_clear_records();
    send_line(chat, "hi all");
    const LoopbackRecord *r = loopback_last("chat");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->text, "hi all");
}

} // namespace

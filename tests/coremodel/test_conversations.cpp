/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 *
 * Ostrel is free software: you can redistribute it and/or modify it under the
 * terms of the GNU General Public License as published by the Free Software
 * Foundation, either version 3 of the License, or (at your option) any later
 * version. It is distributed WITHOUT ANY WARRANTY; see the LICENSE file.
 *
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
/* Conversations: the write order, signals around a first message, chats through the loopback. */

#include <corvax/conversation.h>
#include <corvax/log.h>
#include <corvax/prefs.h>
#include <corvax/server.h>
#include <corvax/signals.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loopback.h"
#include "model_env.h"
#include "testsupport.h"

using namespace coremodel_test;

namespace {

// Tests the order in which a conversation library calls its UI and emits its signals. UI callbacks
// and signal handlers each append a short tagged string, such as "create:Bob", to one shared list,
// reached through this pointer because plain C callbacks have no fixture to refer to. The fixture
// points it at its own vector, installs the callbacks and then opens a loopback account. The tests
// inject or send messages, typing and chat events, then compare the list, the library's state and
// what the loopback recorded.
std::vector<std::string> *g_events;
// Only its address matters: it tags the signal connections so that one call can drop them
// together.
int g_handle;

void log_event(const std::string &e)
{
    // Outside a test the pointer is null and events are dropped.
    if (g_events != nullptr)
        g_events->push_back(e);
}

void ui_create(CorvaxConversation *conv)
{
    log_event(std::string("create:") + corvax_conversation_get_name(conv));
}

void ui_write_conv(CorvaxConversation *conv, const char *, const char *, const char *message,
                   CorvaxMessageFlags, time_t)
{
    /* By now the message is logged and in the history. */
    GList *history = corvax_conversation_get_message_history(conv);
    // The newest message is at the head of the history, so only the first entry is compared. When
    // "again" follows "hello", the head must already be "again".
    bool in_history =
        history != nullptr &&
        g_strcmp0(corvax_conversation_message_get_message(
                      static_cast<CorvaxConvMessage *>(history->data)),
                  message) == 0;
    bool logged = false;
    for (GList *l = conv->logs; l; l = l->next) {
        char *text = corvax_log_read(static_cast<CorvaxLog *>(l->data), nullptr);
        // A log may put other text around the message, so finding it anywhere inside one of the
        // logs is enough.
        logged = logged || (text != nullptr && strstr(text, message) != nullptr);
        g_free(text);
    }
    // The suffixes record what was already done at the moment of the UI call. "ui:hello history
    // logged" can appear only if both came before it.
    log_event(std::string("ui:") + message + (in_history ? " history" : "") +
              (logged ? " logged" : ""));
}

void ui_chat_add(CorvaxConversation *, GList *users, gboolean)
{
    for (GList *l = users; l; l = l->next)
        log_event(std::string("ui-add:") + static_cast<CorvaxConvChatBuddy *>(l->data)->name);
}

void wrote_im(CorvaxAccount *, const char *, const char *message, CorvaxConversation *,
              CorvaxMessageFlags)
{
    // Connected to the IM and the chat signal alike, so a chat line also shows up as "wrote:".
    log_event(std::string("wrote:") + message);
}

void received_im(CorvaxAccount *, const char *who, const char *message, CorvaxConversation *conv,
                 CorvaxMessageFlags)
{
    // The suffix shows whether a conversation existed yet when the signal fired.
    log_event(std::string("received:") + message + (conv == nullptr ? " noconv" : " conv"));
}

void chat_joined(CorvaxConversation *conv)
{
    log_event(std::string("joined:") + corvax_conversation_get_name(conv));
}

void chat_left(CorvaxConversation *conv)
{
    log_event(std::string("left:") + corvax_conversation_get_name(conv));
}

void buddy_joined(CorvaxConversation *, const char *name, CorvaxConvChatBuddyFlags flags, gboolean)
{
    // Flags are written as a number, so an operator reads "member:ann:4" and a voiced member
    // "member:ben:1".
    log_event(std::string("member:") + name + ":" + std::to_string(flags));
}

void topic_changed(CorvaxConversation *, const char *who, const char *topic)
{
    // A null topic becomes an empty string, since building a std::string from null is undefined.
    log_event(std::string("topic:") + (topic != nullptr ? topic : ""));
}

void typing(CorvaxAccount *, const char *name)
{
    log_event(std::string("typing:") + name);
}

class Conversations : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events = &events_;
        ops_.create_conversation = ui_create;
        ops_.write_conv = ui_write_conv;
        ops_.chat_add_users = ui_chat_add;
        corvax_conversations_set_ui_ops(&ops_);
        void *h = corvax_conversations_get_handle();
        corvax_signal_connect(h, "wrote-im-msg", &g_handle, CORVAX_CALLBACK(wrote_im), nullptr);
        corvax_signal_connect(h, "wrote-chat-msg", &g_handle, CORVAX_CALLBACK(wrote_im), nullptr);
        corvax_signal_connect(h, "received-im-msg", &g_handle, CORVAX_CALLBACK(received_im), nullptr);
        corvax_signal_connect(h, "chat-joined", &g_handle, CORVAX_CALLBACK(chat_joined), nullptr);
        corvax_signal_connect(h, "chat-left", &g_handle, CORVAX_CALLBACK(chat_left), nullptr);
        corvax_signal_connect(h, "chat-buddy-joined", &g_handle, CORVAX_CALLBACK(buddy_joined), nullptr);
        corvax_signal_connect(h, "chat-topic-changed", &g_handle, CORVAX_CALLBACK(topic_changed), nullptr);
        corvax_signal_connect(h, "buddy-typing", &g_handle, CORVAX_CALLBACK(typing), nullptr);
        // Comes last, so that whatever opening the account sets off already meets the callbacks.
        account_ = new_account("me");
    }

    void TearDown() override
    {
        // Handlers and UI callbacks go first, so that wiping the model at the end calls nothing
        // that belongs to this fixture. The ops and the event list are its members and die with
        // it.
        corvax_signals_disconnect_by_handle(&g_handle);
        corvax_conversations_set_ui_ops(nullptr);
        // One test turns this on; turning it off here keeps the tests independent of their order.
        corvax_prefs_set_bool("/corvax/logging/log_ims", FALSE);
        g_events = nullptr;
        wipe_model();
    }

    CorvaxConversationUiOps ops_ = {};
    std::vector<std::string> events_;
    CorvaxAccount *account_ = nullptr;
};

TEST_F(Conversations, FirstMessageSignalsBeforeTheConversationThenWritesInOrder)
{
    // Must be on before the message arrives, or the UI line would lack " logged".
    corvax_prefs_set_bool("/corvax/logging/log_ims", TRUE);
    loopback_inject_im(account_, "Bob", "hello", (CorvaxMessageFlags)0);

    // The received signal comes before any conversation exists, hence "noconv". Then the
    // conversation is created, the UI is called with history and log already written, and the
    // wrote signal closes the sequence.
    std::vector<std::string> want = {"received:hello noconv", "create:Bob",
                                     "ui:hello history logged", "wrote:hello"};
    EXPECT_EQ(events_, want);
    // Looked up as "bob" though the message came from "Bob": the name's case must not matter.
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, "bob", account_);
    ASSERT_NE(conv, nullptr);

    events_.clear();
    loopback_inject_im(account_, "bob", "again", (CorvaxMessageFlags)0);
    // No "create:" this time, because the second message must land in the conversation that the
    // first one opened.
    want = {"received:again conv", "ui:again history logged", "wrote:again"};
    EXPECT_EQ(events_, want);

    /* What was logged can be read back by name. */
    GList *logs = corvax_log_get_logs(CORVAX_LOG_IM, "Bob", account_);
    // Both messages belong to the same conversation, so they share one log.
    ASSERT_EQ(g_list_length(logs), 1u);
    char *text = corvax_log_read(static_cast<CorvaxLog *>(logs->data), nullptr);
    EXPECT_NE(strstr(text, "again"), nullptr);
    g_free(text);
    // The caller owns the returned list and the logs in it.
    g_list_free_full(logs, (GDestroyNotify)corvax_log_free);
}

TEST_F(Conversations, NothingLoggedMeansNoLogs)
{
    loopback_inject_im(account_, "carol", "unlogged", (CorvaxMessageFlags)0);
    // With logging off the message still arrives, but must leave neither a log nor any size
    // behind.
    EXPECT_EQ(corvax_log_get_logs(CORVAX_LOG_IM, "carol", account_), nullptr);
    EXPECT_EQ(corvax_log_get_total_size(CORVAX_LOG_IM, "carol", account_), 0);
}

TEST_F(Conversations, SentMessagesAndTypingReachTheProtocol)
{
    CorvaxConversation *conv = corvax_conversation_new(CORVAX_CONV_TYPE_IM, account_, "dave");
    ASSERT_EQ(events_.front(), "create:dave"); /* synchronously, inside new */
    corvax_conv_im_send(corvax_conversation_get_im_data(conv), "hi dave");
    const LoopbackRecord *r = loopback_last("im");
    // Stops the test here if nothing was sent, as the lines below read through the pointer.
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->who, "dave");
    EXPECT_STREQ(r->text, "hi dave");
    EXPECT_EQ(events_.back(), "wrote:hi dave");

    serv_send_typing(corvax_conversation_get_gc(conv), "dave", CORVAX_TYPING);
    EXPECT_EQ(loopback_last("typing")->num, CORVAX_TYPING);

    // The other direction: the line above sent our typing out, this brings theirs in.
    loopback_inject_typing(account_, "dave", CORVAX_TYPING, 0);
    EXPECT_EQ(corvax_conv_im_get_typing_state(corvax_conversation_get_im_data(conv)), CORVAX_TYPING);
    EXPECT_EQ(events_.back(), "typing:dave");
    /* A message from them ends their typing. */
    loopback_inject_im(account_, "dave", "done", (CorvaxMessageFlags)0);
    EXPECT_EQ(corvax_conv_im_get_typing_state(corvax_conversation_get_im_data(conv)),
              CORVAX_NOT_TYPING);
}

TEST_F(Conversations, ChatMembersTopicAndRejoinAfterDisconnect)
{
    GHashTable *comp = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(comp, g_strdup("room"), g_strdup("zone1"));
    serv_join_chat(corvax_account_get_connection(account_), comp);
    EXPECT_STREQ(loopback_last("join")->who, "zone1");
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, "zone1", account_);
    ASSERT_NE(conv, nullptr);
    CorvaxConvChat *chat = corvax_conversation_get_chat_data(conv);
    // The injected chat events below address the room by this id, not by its name.
    int id = corvax_conv_chat_get_id(chat);

    loopback_inject_chat_member(account_, id, "ann", CORVAX_CBFLAGS_OP, TRUE);
    loopback_inject_chat_member(account_, id, "ben", CORVAX_CBFLAGS_VOICE, TRUE);
    loopback_inject_chat_topic(account_, id, "ann", "Welcome");
    loopback_inject_chat_message(account_, id, "ann", "hi all");
    EXPECT_EQ(g_list_length(corvax_conv_chat_get_users(chat)), 2u);
    // Asked for as "ANN" though she joined as "ann", so member lookup must ignore case too.
    EXPECT_EQ(corvax_conv_chat_user_get_flags(chat, "ANN"), CORVAX_CBFLAGS_OP);
    EXPECT_STREQ(corvax_conv_chat_get_topic(chat), "Welcome");
    std::vector<std::string> want = {"joined:zone1", "member:ann:4", "ui-add:ann",
                                     "member:ben:1", "ui-add:ben", "topic:Welcome",
                                     "wrote:hi all"};
    std::vector<std::string> got;
    // Leaves out creation, UI writes and the notices about members entering, to keep the list to
    // signals and member additions. rfind with position 0 tests for a prefix, and "ui-add:" stays
    // because it does not begin with "ui:".
    for (const auto &e : events_)
        if (e.rfind("create:", 0) != 0 && e.rfind("ui:", 0) != 0 && e.find("entered the room") == std::string::npos)
            got.push_back(e);
    EXPECT_EQ(got, want);

    corvax_conv_chat_send(chat, "my words");
    EXPECT_STREQ(loopback_last("chat")->text, "my words");

    /* The server goes away: the chat is left but stays. */
    loopback_inject_disconnect(account_);
    // The disconnect is followed through here, before the state is read.
    drain();
    EXPECT_TRUE(corvax_account_is_disconnected(account_));
    EXPECT_TRUE(corvax_conv_chat_has_left(chat));
    EXPECT_EQ(corvax_get_chats()->data, conv);

    /* Back online, joining again enters the same conversation with fresh members. */
    corvax_account_connect(account_);
    ASSERT_TRUE(corvax_account_is_connected(account_));
    GHashTable *comp2 = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(comp2, g_strdup("room"), g_strdup("zone1"));
    serv_join_chat(corvax_account_get_connection(account_), comp2);
    // The same pointer must come back, not a second conversation with the same name.
    EXPECT_EQ(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, "zone1", account_), conv);
    EXPECT_FALSE(corvax_conv_chat_has_left(chat));
    // ann and ben from before the drop must be gone, as nobody has been announced since the
    // rejoin.
    EXPECT_EQ(corvax_conv_chat_get_users(chat), nullptr);
    EXPECT_EQ(g_list_length(corvax_get_chats()), 1u);

    // Read again because the rejoin may have given a new id, and read now because the chat data
    // goes away with the conversation.
    int rejoined_id = corvax_conv_chat_get_id(chat);
    corvax_conversation_destroy(conv);
    ASSERT_NE(loopback_last("leave"), nullptr);
    // Destroying a chat that has not been left must tell the server, under the id of the current
    // join.
    EXPECT_EQ(loopback_last("leave")->num, rejoined_id);
    EXPECT_EQ(corvax_get_chats(), nullptr);
    // The test keeps both component tables through the joins and frees them itself.
    g_hash_table_destroy(comp);
    g_hash_table_destroy(comp2);
}

} // namespace

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The module as start-up leaves it, and chats rejoined after the connection comes back.

#include "conv_env.h"

#include <gtest/gtest.h>

#include <corvax/blist.h>
#include <corvax/cmds.h>
#include <corvax/prefs.h>
#include <corvax/server.h>
#include <corvax/signals.h>

#include "gtkconv-private.h"
#include "loopback.h"

using namespace conv_test;

namespace {

// Checks what the module has set up by the time a test starts, then breaks and restores a
// connection to see which chats are joined again. The second part rests on the loopback's records:
// joins_of counts the joins asked for one room, and reconnect takes an account through a full loss
// and return of its connection. Records are cleared before each reconnect, so that a count covers
// that one round.
class Module : public ConvTest {};

TEST_F(Module, StartUpRegistersTheSignalsCommandsAndAHiddenWindowOffTheList)
{
    void *h = moxtel_conversations_get_handle();
    for (const char *name : {"conversation-dragging", "conversation-timestamp", "displaying-im-msg",
                             "displayed-im-msg", "displaying-chat-msg", "displayed-chat-msg",
                             "conversation-switched", "conversation-hiding", "conversation-displayed",
                             "command-filter", "send-message"}) {
        // Starts at -1 so that a lookup that leaves n alone fails the check below; a registered
        // signal has at least one argument.
        int n = -1;
        CorvaxValue **values = nullptr;
        corvax_signal_get_values(h, name, nullptr, &n, &values);
        EXPECT_GT(n, 0) << name;
        g_free(values);
    }
    CorvaxConversation *conv = corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, "bruno@ostrel.test");
    GList *names = corvax_cmd_list(conv);
    std::vector<std::string> got;
    for (GList *l = names; l != nullptr; l = l->next)
        got.emplace_back(static_cast<const char *>(l->data));
    g_list_free(names);
    // The comparison covers the order and the full set, so a command registered in addition fails
    // here too. The names were copied before the list was freed.
    EXPECT_EQ(got, (std::vector<std::string>{"clear", "clearall", "debug", "help", "me", "say"}));

    // The hidden window holds panes that are not to be seen, so it must exist, stay invisible and
    // be absent from the window list. Code that walks the list or asks for the first window of a
    // type would otherwise put a new pane where nobody sees it.
    ASSERT_NE(moxtel_conv_hidden_window(), nullptr);
    for (MoxtelWindow *win : windows())
        EXPECT_NE(win, moxtel_conv_hidden_window());
    EXPECT_NE(moxtel_conv_window_first_with_type(CORVAX_CONV_TYPE_IM), moxtel_conv_hidden_window());
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(moxtel_conv_hidden_window()->window));
    EXPECT_EQ(corvax_conversations_get_handle() != nullptr, true);
    EXPECT_EQ(corvax_conversation_get_ui_ops(conv), moxtel_conversations_get_conv_ui_ops());
}

const char *kRejoinNotice = "The account has disconnected and you are no longer in this chat. You "
                            "will be automatically rejoined in the chat when the account reconnects.";

// Counts the recorded joins of one room. g_strcmp0 accepts a record without a name in who, while
// kind must be set in each record.
int joins_of(const char *room)
{
    int n = 0;
    for (GList *l = loopback_records(); l != nullptr; l = l->next) {
        auto *r = static_cast<LoopbackRecord *>(l->data);
        if (strcmp(r->kind, "join") == 0 && g_strcmp0(r->who, room) == 0)
            n++;
    }
    return n;
}

// The account is connected again only after the first drain, when the old connection has really
// ended. The second drain gives the new connection time to come up and the rejoining time to run.
void reconnect(CorvaxAccount *account)
{
    loopback_inject_disconnect(account);
    drain(10); // the core ends the connection from a timer
    corvax_account_connect(account);
    drain(10);
}

TEST_F(Module, ChatsAreRejoinedAfterTheConnectionComesBack)
{
    // One room in the friends list, joined with its stored components; one the protocol knows.
    GHashTable *components = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    // The table was made with g_free for both keys and values, so each string put into it has to
    // be allocated; a literal would be freed with the table.
    g_hash_table_insert(components, g_strdup("room"), g_strdup("plaza@r.test"));
    g_hash_table_insert(components, g_strdup("handle"), g_strdup("ava"));
    corvax_blist_add_chat(corvax_chat_new(me, "Plaza", components), nullptr, nullptr);
    CorvaxConversation *plaza = join_chat(me, "plaza@r.test");
    CorvaxConversation *harbour = join_chat(me, "harbour@r.test");
    CorvaxConversation *left = join_chat(me, "left@r.test");
    // Leaving while still connected is the member's own choice, which sets this room apart from
    // the two that the lost connection takes away.
    serv_chat_leave(corvax_account_get_connection(me), corvax_conv_chat_get_id(CORVAX_CONV_CHAT(left)));
    drain();
    loopback_clear_records();

    reconnect(me);
    for (CorvaxConversation *c : {plaza, harbour})
        EXPECT_NE(history_text(c).find(kRejoinNotice), std::string::npos) << corvax_conversation_get_name(c);
    EXPECT_EQ(history_text(left).find(kRejoinNotice), std::string::npos) << "a left chat gets no notice";
    EXPECT_EQ(joins_of("plaza@r.test"), 1);
    // The count above is one, so the loop finds a single record. Its text is the stored "handle"
    // component, which shows that the friends list entry was used and not just the room's name.
    const LoopbackRecord *join = nullptr;
    for (GList *l = loopback_records(); l != nullptr; l = l->next)
        if (strcmp(static_cast<LoopbackRecord *>(l->data)->kind, "join") == 0 &&
            g_strcmp0(static_cast<LoopbackRecord *>(l->data)->who, "plaza@r.test") == 0)
            join = static_cast<LoopbackRecord *>(l->data);
    ASSERT_NE(join, nullptr);
    EXPECT_STREQ(join->text, "ava") << "joined with the stored components";
    EXPECT_EQ(joins_of("harbour@r.test"), 1);
    EXPECT_EQ(joins_of("left@r.test"), 0);
    EXPECT_FALSE(corvax_conv_chat_has_left(CORVAX_CONV_CHAT(plaza)));
    // The pointer is compared, so a second conversation opened under the same name would not pass.
    EXPECT_EQ(g_list_find(corvax_get_chats(), plaza) != nullptr, true) << "the same conversation";

    // Left by the member after the rejoin: the next reconnection leaves it alone.
    serv_chat_leave(corvax_account_get_connection(me), corvax_conv_chat_get_id(CORVAX_CONV_CHAT(harbour)));
    drain();
    loopback_clear_records();
    reconnect(me);
    // Harbour was rejoined once and then left, so the earlier rejoin must not keep it marked for
    // another. Plaza was not left and is joined once more, which shows that a rejoined chat still
    // qualifies the next time.
    EXPECT_EQ(joins_of("harbour@r.test"), 0);
    EXPECT_EQ(joins_of("plaza@r.test"), 1);
}

} // namespace

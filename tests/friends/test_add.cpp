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
// The dialogs that add friends, chats and groups and join chats, as the core asks for them.
#include <gtest/gtest.h>

#include <corvax/blist.h>
#include <corvax/connection.h>

#include "friends_util.h"
#include "gtkblist-private.h"
#include "loopback.h"
#include "testsupport.h"

using namespace friends_test;

namespace {

class AddTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        show_list();
        acct = account("ava");
    }
    void TearDown() override { wipe(); }

    static GtkWidget *only(const char *title)
    {
        std::vector<GtkWidget *> found = dialogs(title);
        return found.size() == 1 ? found[0] : nullptr;
    }
    static std::vector<GtkWidget *> entries(GtkWidget *dialog)
    {
        return widgets_of(dialog, GTK_TYPE_ENTRY);
    }
    static void type(GtkWidget *entry, const char *text)
    {
        gtk_entry_set_text(GTK_ENTRY(entry), text);
        drain();
    }
    static bool ok_sensitive(GtkWidget *dialog, const char *ok = "gtk-add")
    {
        GtkWidget *b = button_labelled(dialog, ok);
        return b != nullptr && gtk_widget_is_sensitive(b);
    }

    CorvaxAccount *acct = nullptr;
};

const char *group_of(CorvaxBuddy *b)
{
    CorvaxGroup *g = b != nullptr ? corvax_buddy_get_group(b) : nullptr;
    return g != nullptr ? corvax_group_get_name(g) : "";
}

} // namespace

TEST_F(AddTest, AddingAFriendFilesItByPresenceAndTellsTheServer)
{
    corvax_blist_request_add_buddy(nullptr, nullptr, nullptr, nullptr);
    drain();
    GtkWidget *d = only("Add Buddy");
    ASSERT_NE(d, nullptr);
    std::vector<GtkWidget *> in = entries(d);
    ASSERT_EQ(in.size(), 3u) << "name, alias and the group's entry";
    EXPECT_FALSE(ok_sensitive(d)) << "no name yet";
    type(in[0], "dora");
    EXPECT_TRUE(ok_sensitive(d));
    type(in[2], "Climbers");
    screenshot("friends-add-buddy", d);
    ASSERT_TRUE(answer(d, "gtk-add"));

    EXPECT_TRUE(dialogs("Add Buddy").empty());
    CorvaxBuddy *dora = corvax_find_buddy(acct, "dora");
    ASSERT_NE(dora, nullptr);
    // A new friend has no presence yet: the typed group is made, but the row is offline.
    EXPECT_STREQ(group_of(dora), "Friends Offline");
    EXPECT_NE(corvax_find_group("Climbers"), nullptr);
    const LoopbackRecord *add = loopback_last("add_buddy");
    ASSERT_NE(add, nullptr);
    EXPECT_STREQ(add->who, "dora");

    // Asking again for a friend already in the typed group only repeats the server's add.
    loopback_clear_records();
    corvax_blist_request_add_buddy(acct, "dora", "Friends Offline", nullptr);
    drain();
    ASSERT_TRUE(answer(only("Add Buddy"), "gtk-add"));
    EXPECT_EQ(loopback_count("add_buddy"), 1);
    int buddies = 0;
    for (GSList *l = corvax_find_buddies(acct, "dora"); l != nullptr; l = g_slist_delete_link(l, l))
        buddies++;
    EXPECT_EQ(buddies, 1);
}

TEST_F(AddTest, AnAliasSharedWithAContactOffersAMergeWhereTheFriendLanded)
{
    friend_of(acct, "bob", "Robert", nullptr);
    corvax_blist_request_add_buddy(acct, "rob2", nullptr, "Robert");
    drain();
    GtkWidget *d = only("Add Buddy");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entries(d)[1])), "Robert");
    ASSERT_TRUE(answer(d, "gtk-add"));
    // bob has no presence: both rows are in "Friends Offline", where the question looks.
    std::vector<GtkWidget *> merge = dialogs();
    ASSERT_EQ(merge.size(), 1u);
    EXPECT_NE(label_texts(merge[0]).find("2 contacts named Robert"), std::string::npos)
        << label_texts(merge[0]);
    ASSERT_TRUE(answer(merge[0], "_Yes"));
    EXPECT_EQ(corvax_buddy_get_contact(corvax_find_buddy(acct, "bob")),
              corvax_buddy_get_contact(corvax_find_buddy(acct, "rob2")));
}

TEST_F(AddTest, AddingAChatNeedsItsRequiredFieldsAndGivesItARow)
{
    corvax_blist_request_add_chat(nullptr, nullptr, nullptr, nullptr);
    drain();
    GtkWidget *d = only("Add Chat");
    ASSERT_NE(d, nullptr);
    std::vector<GtkWidget *> in = entries(d);
    ASSERT_EQ(in.size(), 4u) << "room, handle, alias and the group's entry";
    EXPECT_FALSE(ok_sensitive(d)) << "the room is required";
    type(in[1], "ava");
    EXPECT_FALSE(ok_sensitive(d)) << "the handle alone is not enough";
    type(in[0], "lobby");
    EXPECT_TRUE(ok_sensitive(d));
    type(in[2], "The Lobby");
    type(in[3], "Somewhere Hidden");
    std::vector<GtkWidget *> checks = widgets_of(d, GTK_TYPE_CHECK_BUTTON);
    ASSERT_EQ(checks.size(), 2u);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checks[0]), TRUE);
    ASSERT_TRUE(answer(d, "gtk-add"));

    CorvaxChat *chat = corvax_blist_find_chat(acct, "lobby");
    ASSERT_NE(chat, nullptr);
    EXPECT_STREQ(corvax_chat_get_name(chat), "The Lobby");
    EXPECT_STREQ(static_cast<const char *>(
                     g_hash_table_lookup(corvax_chat_get_components(chat), "handle")),
                 "ava");
    EXPECT_TRUE(corvax_blist_node_get_bool(&chat->node, "gtk-autojoin"));
    EXPECT_FALSE(corvax_blist_node_get_bool(&chat->node, "gtk-persistent"));
    // A group without rows would hide it: it is listed among the online friends.
    GtkTreeIter row;
    EXPECT_TRUE(row_iter(&chat->node, &row));

    // Marked to join: the next sign-on joins it.
    loopback_clear_records();
    corvax_account_disconnect(acct);
    drain();
    corvax_account_connect(acct);
    drain();
    const LoopbackRecord *join = loopback_last("join");
    ASSERT_NE(join, nullptr);
    EXPECT_STREQ(join->who, "lobby");
}

TEST_F(AddTest, AChatNeedsAConnectionThatCanChat)
{
    corvax_account_disconnect(acct);
    drain();
    corvax_blist_request_add_chat(nullptr, nullptr, nullptr, nullptr);
    drain();
    EXPECT_TRUE(dialogs("Add Chat").empty());
    std::vector<GtkWidget *> notes = dialogs();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(label_texts(notes[0]).find("ability to chat"), std::string::npos);
}

TEST_F(AddTest, JoiningAChatAndAddingAGroup)
{
    moxtel_blist_joinchat_show();
    drain();
    GtkWidget *d = only("Join a Chat");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(moxtel_blist_joinchat_is_showable());
    type(entries(d)[0], "garden");
    ASSERT_TRUE(answer(d, "moxtel-chat"));
    const LoopbackRecord *join = loopback_last("join");
    ASSERT_NE(join, nullptr);
    EXPECT_STREQ(join->who, "garden");
    EXPECT_EQ(corvax_blist_find_chat(acct, "garden"), nullptr) << "nothing left in the list";

    corvax_blist_request_add_group();
    drain();
    GtkWidget *g = only("Add Group");
    ASSERT_NE(g, nullptr);
    type(entries(g)[0], "Climbers");
    ASSERT_TRUE(answer(g, "Add"));
    EXPECT_NE(corvax_find_group("Climbers"), nullptr);
}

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
// What the member does in the friends tree: keys, expansion, activation, renaming, search.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <corvax/blist.h>
#include <corvax/conversation.h>

#include "friends_util.h"
#include "gtkblist-private.h"
#include "loopback.h"
#include "testsupport.h"

using namespace friends_test;
using ostrel_test::ExpectLog;
using ostrel_test::LogLevel;

namespace {

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        show_list();
        acct = account("ava");
        bob = friend_of(acct, "bob", nullptr);
        cy = friend_of(acct, "cy", "Cyril");
        online = &corvax_find_group("Friends Online")->node;
    }
    void TearDown() override { wipe(); }

    GtkWidget *tv() { return gtkblist()->treeview; }

    // A second buddy of the contact, on another account.
    CorvaxBuddy *second_buddy(CorvaxBuddy *of, const char *name)
    {
        CorvaxAccount *other = corvax_accounts_find("zed", "vexo-loopback");
        if (other == nullptr)
            other = account("zed");
        loopback_inject_roster(other, name, nullptr, "Buddies");
        loopback_inject_presence(other, name, "available", nullptr);
        drain();
        CorvaxBuddy *b = corvax_find_buddy(other, name);
        corvax_blist_add_buddy(b, corvax_buddy_get_contact(of), nullptr, nullptr);
        drain();
        return b;
    }

    // Renames the row through its entry, as typing and Enter would.
    void type_name(const char *text)
    {
        std::vector<GtkWidget *> entries = widgets_of(tv(), GTK_TYPE_ENTRY);
        ASSERT_EQ(entries.size(), 1u) << "no name being edited";
        gtk_entry_set_text(GTK_ENTRY(entries[0]), text);
        gtk_widget_activate(entries[0]);
        drain();
    }

    CorvaxAccount *acct = nullptr;
    CorvaxBuddy *bob = nullptr, *cy = nullptr;
    CorvaxBlistNode *online = nullptr;
};

CorvaxBlistNode *contact_node(CorvaxBuddy *b) { return &corvax_buddy_get_contact(b)->node; }

} // namespace

TEST_F(TreeTest, ArrowKeysExpandCollapseAndMove)
{
    CorvaxBlistNode *bob_contact = contact_node(bob);
    CorvaxBuddy *bob2 = second_buddy(bob, "bobby");

    // Left on an expanded group collapses it; Right opens it again.
    select(online);
    EXPECT_TRUE(key(tv(), GDK_Left));
    GtkTreePath *path = row_path(online);
    EXPECT_FALSE(gtk_tree_view_row_expanded(GTK_TREE_VIEW(tv()), path));
    EXPECT_TRUE(corvax_blist_node_get_bool(online, "collapsed"));
    EXPECT_TRUE(key(tv(), GDK_Right));
    EXPECT_TRUE(gtk_tree_view_row_expanded(GTK_TREE_VIEW(tv()), path));
    EXPECT_FALSE(corvax_blist_node_get_bool(online, "collapsed"));
    gtk_tree_path_free(path);
    // Right on the expanded group moves to its first row.
    EXPECT_TRUE(key(tv(), GDK_Right));
    EXPECT_EQ(cursor_node(), bob_contact);

    // Right on a contact shows its buddies; Right again goes into them.
    EXPECT_TRUE(key(tv(), GDK_Right));
    EXPECT_TRUE(moxtel_blist_node_is_contact_expanded(bob_contact));
    EXPECT_EQ(rows_under(bob_contact), 2);
    EXPECT_TRUE(key(tv(), GDK_Right));
    CorvaxBlistNode *first = cursor_node();
    EXPECT_TRUE(first == &bob->node || first == &bob2->node);
    // Right on a buddy passes; Left goes back to its contact.
    EXPECT_FALSE(key(tv(), GDK_Right));
    EXPECT_TRUE(key(tv(), GDK_Left));
    EXPECT_EQ(cursor_node(), bob_contact);

    // Collapsing the group folds its expanded contacts too.
    select(online);
    key(tv(), GDK_Left);
    EXPECT_FALSE(moxtel_blist_node_is_contact_expanded(bob_contact));
    key(tv(), GDK_Right);
    EXPECT_EQ(rows_under(bob_contact), 0);

    // Ctrl with the middle button toggles a contact.
    EXPECT_TRUE(press_row(bob_contact, 2, GDK_BUTTON_PRESS, GDK_CONTROL_MASK));
    EXPECT_TRUE(moxtel_blist_node_is_contact_expanded(bob_contact));
    EXPECT_TRUE(press_row(bob_contact, 2, GDK_BUTTON_PRESS, GDK_CONTROL_MASK));
    EXPECT_FALSE(moxtel_blist_node_is_contact_expanded(bob_contact));
}

TEST_F(TreeTest, ActivatingRowsOpensMessagesAndJoinsChats)
{
    GtkTreePath *path = row_path(contact_node(cy));
    gtk_tree_view_row_activated(GTK_TREE_VIEW(tv()), path, gtkblist()->text_column);
    gtk_tree_path_free(path);
    drain();
    EXPECT_NE(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, "cy", acct), nullptr);

    GHashTable *components = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(components, g_strdup("room"), g_strdup("plaza"));
    CorvaxChat *chat = corvax_chat_new(acct, "Plaza", components);
    corvax_blist_add_chat(chat, CORVAX_GROUP(online), nullptr);
    drain();
    GtkTreeIter row;
    ASSERT_TRUE(row_iter(&chat->node, &row)) << "a chat in a presence group has a row";

    // Its conversation already open, the chat is presented and joined again all the same.
    ExpectLog again("conversation", LogLevel::Warning, "A chat named plaza is already open*",
                    ExpectLog::Optional);
    loopback_inject_chat_joined(acct, "plaza");
    drain();
    loopback_clear_records();
    path = row_path(&chat->node);
    gtk_tree_view_row_activated(GTK_TREE_VIEW(tv()), path, gtkblist()->text_column);
    gtk_tree_path_free(path);
    drain();
    EXPECT_EQ(loopback_count("join"), 1);
    EXPECT_STREQ(loopback_last("join")->who, "plaza");
}

TEST_F(TreeTest, F2RenamesAFriendAndTellsTheServer)
{
    select(contact_node(bob));
    EXPECT_TRUE(key(tv(), GDK_F2));
    EXPECT_TRUE(editing_blist);
    EXPECT_EQ(hover(contact_node(cy)), nullptr) << "no card while a name is edited";
    type_name("Roberto");
    EXPECT_FALSE(editing_blist);
    EXPECT_STREQ(corvax_buddy_get_alias_only(bob), "Roberto");
    EXPECT_EQ(corvax_contact_get_alias(corvax_buddy_get_contact(bob)), std::string("Roberto"));
    EXPECT_EQ(corvax_buddy_get_contact(bob)->alias, nullptr) << "the buddy, not the contact";
    ASSERT_NE(loopback_last("alias"), nullptr);
    EXPECT_STREQ(loopback_last("alias")->who, "bob");
    EXPECT_STREQ(loopback_last("alias")->text, "Roberto");
    EXPECT_NE(row_markup(contact_node(bob)).find("Roberto"), std::string::npos);

    // The presence groups keep their names.
    select(online);
    key(tv(), GDK_F2);
    EXPECT_FALSE(editing_blist);
    EXPECT_TRUE(widgets_of(tv(), GTK_TYPE_ENTRY).empty());
}

TEST_F(TreeTest, RenamingToAnotherContactsNameOffersToMerge)
{
    CorvaxBuddy *cy2 = second_buddy(cy, "cyber");
    CorvaxContact *cy_contact = corvax_buddy_get_contact(cy);
    ASSERT_EQ(cy_contact->totalsize, 2);
    corvax_blist_alias_contact(cy_contact, "Cyril");
    drain();

    select(contact_node(bob));
    key(tv(), GDK_F2);
    type_name("cyril");
    std::vector<GtkWidget *> asked = dialogs();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(label_texts(asked[0]).find("You currently have 2 contacts named cyril."),
              std::string::npos)
        << label_texts(asked[0]);
    ASSERT_TRUE(answer(asked[0], "_Yes"));
    // The contact with more buddies took bob in, and shows them.
    EXPECT_EQ(corvax_buddy_get_contact(bob), cy_contact);
    EXPECT_EQ(corvax_buddy_get_contact(cy2), cy_contact);
    EXPECT_EQ(cy_contact->totalsize, 3);
    EXPECT_TRUE(moxtel_blist_node_is_contact_expanded(&cy_contact->node));
}

TEST_F(TreeTest, AMergeAnsweredAfterAContactLeftPassesItOver)
{
    CorvaxBuddy *dee = friend_of(acct, "dee", nullptr);
    CorvaxBuddy *dum = friend_of(acct, "dum", nullptr);
    corvax_blist_alias_buddy(dee, "Twin");
    corvax_blist_alias_buddy(dum, "twin");
    corvax_blist_alias_buddy(bob, "TWIN");
    drain();
    gtk_blist_auto_personize(online, "Twin");
    std::vector<GtkWidget *> asked = dialogs();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(label_texts(asked[0]).find("3 contacts named Twin"), std::string::npos);
    corvax_blist_remove_buddy(dee);
    drain();
    ASSERT_TRUE(answer(asked[0], "_Yes"));
    EXPECT_EQ(corvax_buddy_get_contact(dum), corvax_buddy_get_contact(bob));
    EXPECT_EQ(corvax_buddy_get_contact(bob)->totalsize, 2);
}

TEST_F(TreeTest, TypeAheadFindsScreenNamesAndWordsOfTheRow)
{
    GtkTreeViewSearchEqualFunc equal = gtk_tree_view_get_search_equal_func(GTK_TREE_VIEW(tv()));
    auto matches = [&](CorvaxBlistNode *node, const char *keytext) {
        GtkTreeIter iter;
        EXPECT_TRUE(row_iter(node, &iter));
        return !equal(GTK_TREE_MODEL(gtkblist()->treemodel), NAME_COLUMN, keytext, &iter, nullptr);
    };
    struct Case {
        CorvaxBlistNode *node;
        const char *key;
        bool match;
    } cases[] = {
        {contact_node(bob), "bo", true},   // the row's own text
        {contact_node(cy), "cyr", true},   // the alias shown
        {contact_node(cy), "cy", true},
        {contact_node(bob), "cy", false},
        {online, "online", true},          // a word of the group's title
        {online, "line", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(matches(c.node, c.key), c.match) << c.key;

    // A friend whose row shows a server alias is found by the screen name too; a local
    // alias hides it.
    CorvaxBuddy *dora = friend_of(acct, "dora", nullptr);
    corvax_blist_server_alias_buddy(dora, "Explorer");
    drain();
    EXPECT_TRUE(matches(contact_node(dora), "dor"));
    EXPECT_TRUE(matches(contact_node(dora), "expl"));
    corvax_blist_alias_buddy(dora, "Zelda");
    drain();
    EXPECT_FALSE(matches(contact_node(dora), "dor"));
}

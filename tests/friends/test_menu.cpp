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
// A friend's menu and card in the friends list, with the world's web services behind them.
#include <gtest/gtest.h>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/prefs.h>

#include "config.h"
#include "friends_util.h"
#include "gtkblist-private.h"
#include "launcher.h"
#include "loopback.h"
#include "ostrel_bridge.h"
#include "testsupport.h"
#include "tray_env.h"
#include "tray_web.h"

using namespace friends_test;
using ostrel_test::run_until;

namespace {

// Each test starts with the world account `me` and one friend, `alice`, in a visible list. It
// opens a row's menu or hovers its card, then reads the outcome from the widgets or from the
// requests that tray_test::web() has recorded. The outcomes arrive through the main loop, so a
// check that follows an action needs a drain() or a run_until() first.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvax_prefs_set_bool("/ostrel/notification/friend_online", FALSE);
        // The tests compare absolute request counts (0, 1, 2), so the record has to start out
        // empty for each of them.
        tray_test::web().control("clear");
        show_list();
        me = tray_test::world_core_account("bob");
        alice = world_friend("alice");
    }
    // The menu and the card go first, since they show friends that the two wipes below delete.
    void TearDown() override
    {
        drop_menu();
        moxtel_blist_tooltip_destroy();
        // The world account first: it holds the core account that wipe() deletes.
        tray_test::wipe_accounts();
        wipe();
    }

    // Needs `me`. The name is built as user@server, so "alice" becomes a friend on the world's own
    // server; that is what sets her apart from "alice2" in RowsWithoutAMenu, whose world entries
    // are greyed.
    CorvaxBuddy *world_friend(const char *user, const char *status = "available")
    {
        std::string who = std::string(user) + "@" + ostrel_getIMServer();
        return friend_of(me, who.c_str(), nullptr, status);
    }

    // The friend menu of a row as a right click opens it.
    GtkWidget *open_menu(CorvaxBlistNode *node)
    {
        // Button 3 is the right button. The result is null both when the press fails and when no
        // menu comes up, so callers assert on it before looking for items.
        if (!press_row(node, 3))
            return nullptr;
        std::vector<GtkWidget *> menus = widgets_of_toplevels(GTK_TYPE_MENU);
        return menus.empty() ? nullptr : menus.back();
    }
    // Works on a collected copy of the menus, so hiding their windows cannot disturb the walk.
    // With no menu open it does nothing.
    static void drop_menu()
    {
        for (GtkWidget *m : widgets_of_toplevels(GTK_TYPE_MENU))
            gtk_menu_popdown(GTK_MENU(m));
    }
    // GTK puts a popped-up menu in a toplevel window of its own, outside the friends list, so the
    // search runs over all toplevels. Hidden ones are skipped, which keeps a menu that was popped
    // down earlier from being found again. The widgets returned are borrowed.
    static std::vector<GtkWidget *> widgets_of_toplevels(GType type)
    {
        std::vector<GtkWidget *> out;
        GList *tops = gtk_window_list_toplevels();
        for (GList *l = tops; l != nullptr; l = l->next)
            if (gtk_widget_get_visible(GTK_WIDGET(l->data)))
                for (GtkWidget *w : widgets_of(GTK_WIDGET(l->data), type))
                    out.push_back(w);
        // Only the list cells belong to the caller; the windows in it carry no extra reference.
        g_list_free(tops);
        return out;
    }
    static bool menu_shown()
    {
        for (GtkWidget *m : widgets_of_toplevels(GTK_TYPE_MENU))
            if (gtk_widget_get_mapped(m))
                return true;
        return false;
    }
    // Items are found by widget name, so the wording of a label can change without touching the
    // tests.
    static GtkWidget *item(GtkWidget *menu, const char *id)
    {
        return tray_test::find_by_name(menu, id);
    }

    // Borrowed pointers: TearDown deletes what they point to, and gtest builds a new fixture for
    // each test.
    CorvaxAccount *me = nullptr;
    CorvaxBuddy *alice = nullptr;
};

// A collapsed contact is the row in the list, not the buddy inside it. The contact is looked up at
// each call because a buddy can be moved to another one.
CorvaxBlistNode *contact_node(CorvaxBuddy *b) { return &corvax_buddy_get_contact(b)->node; }

} // namespace

// Being online for chat is not enough for a meeting: alice has a presence but no tune from the
// world, so the meet entry is greyed in the menu and on the card alike.
TEST_F(MenuTest, AFriendOnlineButNotInTheWorld)
{
    GtkWidget *menu = open_menu(contact_node(alice));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(gtkblist()->selected_node, contact_node(alice)) << "the row is selected";
    EXPECT_FALSE(gtk_widget_is_sensitive(item(menu, "itmMeetIn3D")));
    for (const char *id : {"itmFriendProfile", "itmIMFriend", "itmRemoveFriend", "itmBlockFriend"})
        EXPECT_TRUE(gtk_widget_is_sensitive(item(menu, id))) << id;
    screenshot("friends-friend-menu", menu);

    // TRUE makes the shell deactivate as well, so the menu is closed before the card is asked for.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item(menu, "itmIMFriend"), TRUE);
    drain();
    std::string who = std::string("alice@") + ostrel_getIMServer();
    EXPECT_NE(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, who.c_str(), me), nullptr);

    GtkWidget *card = hover(contact_node(alice));
    ASSERT_NE(card, nullptr);
    EXPECT_NE(label_texts(card).find("alice|alice|Available"), std::string::npos)
        << label_texts(card);
    GtkWidget *meet = tray_test::find_by_name(card, "btnMeetIn3D");
    ASSERT_NE(meet, nullptr);
    EXPECT_FALSE(gtk_widget_is_sensitive(meet));
    // The 3D picture is grey: every pixel's channels alike.
    GtkWidget *icon = tray_test::find_by_name(card, "imgIcon3D");
    ASSERT_NE(icon, nullptr);
    GdkPixbuf *pix = gtk_image_get_pixbuf(GTK_IMAGE(icon));
    ASSERT_NE(pix, nullptr);
    const guchar *p = gdk_pixbuf_get_pixels(pix);
    int n = gdk_pixbuf_get_n_channels(pix);
    // The index moves by whole pixels: with four channels it takes 0, 4, 8 and compares bytes i to
    // i + 2, leaving alpha out.
    for (int i = 0; i < gdk_pixbuf_get_width(pix) * n; i += n)
        EXPECT_TRUE(p[i] == p[i + 1] && p[i + 1] == p[i + 2]);
}

TEST_F(MenuTest, AFriendInTheWorldCanBeMetFromTheCard)
{
    std::string who = std::string("alice@") + ostrel_getIMServer();
    // The injected tune is what puts alice in the world: its title becomes the zone shown on the
    // card. It must arrive before the menu is opened, or the meet entry would still be grey.
    loopback_inject_tune(me, who.c_str(), "Central <Plaza> & Co", "ostrel://world/garden");
    drain();
    GtkWidget *menu = open_menu(contact_node(alice));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(gtk_widget_is_sensitive(item(menu, "itmMeetIn3D")));
    drop_menu();

    GtkWidget *card = hover(contact_node(alice));
    ASSERT_NE(card, nullptr);
    // The zone title is text, markup characters and all.
    EXPECT_NE(label_texts(card).find("Central <Plaza> & Co"), std::string::npos)
        << label_texts(card);
    screenshot("friends-mini-profile", card);
    GtkWidget *meet = tray_test::find_by_name(card, "btnMeetIn3D");
    ASSERT_NE(meet, nullptr);
    ASSERT_TRUE(gtk_widget_is_sensitive(meet));
    gtk_button_clicked(GTK_BUTTON(meet));
    // A click leads to a web request first and to the patcher only afterwards, hence two waits in
    // this order.
    EXPECT_TRUE(run_until([] { return tray_test::web().count("peopleInGame.aspx") == 1; }));
    // The service gets the bare user name without the server. The closing "&" keeps a longer name
    // such as "alice2" from matching.
    EXPECT_NE(tray_test::web().requests().find("user=alice&"), std::string::npos);
    EXPECT_TRUE(run_until([] { return ostrel_isPatcherRunning(); }));
    // Stops the patcher so that it does not run on into the next test.
    ostrel_patcher_cancel();
    drain();
}

TEST_F(MenuTest, RowsWithoutAMenu)
{
    CorvaxBlistNode *online = &corvax_find_group("Friends Online")->node;
    press_row(online, 3);
    EXPECT_FALSE(menu_shown()) << "a group has none";
    EXPECT_EQ(hover(online), nullptr);

    CorvaxAccount *other = account("zed");
    loopback_inject_roster(other, "alice2", nullptr, "Buddies");
    loopback_inject_presence(other, "alice2", "available", nullptr);
    drain();
    CorvaxBuddy *second = corvax_find_buddy(other, "alice2");
    // Moves alice2 into alice's contact, which now holds two buddies. The roster entry had to come
    // first, as the presence and the lookup both need the buddy.
    corvax_blist_add_buddy(second, corvax_buddy_get_contact(alice), nullptr, nullptr);
    drain();
    // Once expanded, each buddy has a row of its own, which is why the menu below is opened on the
    // node of `second` and not on the contact.
    moxtel_blist_expand_contact(contact_node(alice));
    drain();
    press_row(contact_node(alice), 3);
    EXPECT_FALSE(menu_shown()) << "an expanded contact has none";
    // A friend of another server is no user of the world: the world's entries are greyed.
    GtkWidget *menu = open_menu(&second->node);
    ASSERT_NE(menu, nullptr);
    for (const char *id : {"itmMeetIn3D", "itmFriendProfile", "itmRemoveFriend", "itmBlockFriend"})
        EXPECT_FALSE(gtk_widget_is_sensitive(item(menu, id))) << id;
    EXPECT_TRUE(gtk_widget_is_sensitive(item(menu, "itmIMFriend")));
}

TEST_F(MenuTest, RemovingAFriendAsksAndShowsAFailure)
{
    GtkWidget *menu = open_menu(contact_node(alice));
    ASSERT_NE(menu, nullptr);
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item(menu, "itmRemoveFriend"), TRUE);
    drain();
    std::vector<GtkWidget *> asked = dialogs("Remove Friend");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(tray_test::web().count("updatefriend.aspx"), 0) << "nothing before the answer";
    ASSERT_TRUE(answer(asked[0], "_Remove"));
    EXPECT_TRUE(run_until([] { return tray_test::web().count("updatefriend.aspx") == 1; }));
    // The predicate never holds, so the loop runs for the whole timeout. The request has been
    // counted but its answer may still be on the way, and a failure dialog would show up in this
    // time.
    run_until([] { return false; }, 300);
    EXPECT_NE(tray_test::web().requests().find("username=alice&action=Remove"),
              std::string::npos);
    EXPECT_TRUE(dialogs().empty()) << "no failure to show";

    // The world does not know this one: the failure is shown.
    CorvaxBuddy *zoe = world_friend("zoe");
    menu = open_menu(contact_node(zoe));
    ASSERT_NE(menu, nullptr);
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item(menu, "itmRemoveFriend"), TRUE);
    drain();
    ASSERT_TRUE(answer(dialogs("Remove Friend").at(0), "_Remove"));
    // The failure has the same title as the question. The wait works because the answered question
    // is gone by then.
    EXPECT_TRUE(run_until([] { return !dialogs("Remove Friend").empty(); }));
    EXPECT_NE(label_texts(dialogs("Remove Friend").at(0)).find("zoe could not be removed"),
              std::string::npos);

    // Cancel asks nothing of the world.
    destroy_dialogs();
    menu = open_menu(contact_node(alice));
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item(menu, "itmRemoveFriend"), TRUE);
    drain();
    ASSERT_TRUE(answer(dialogs("Remove Friend").at(0), "Cancel"));
    run_until([] { return false; }, 200);
    // One request for alice and one for zoe; the cancelled question added none, even after the
    // extra wait.
    EXPECT_EQ(tray_test::web().count("updatefriend.aspx"), 2);
}

TEST_F(MenuTest, BlockingAsksOnlyWhileTheAccountIsConnected)
{
    GtkWidget *menu = moxtel_blist_make_buddy_menu(alice, FALSE);
    ASSERT_NE(menu, nullptr);
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item(menu, "itmBlockFriend"), TRUE);
    drain();
    ASSERT_EQ(dialogs("Block User").size(), 1u);
    ASSERT_TRUE(answer(dialogs("Block User")[0], "Cancel"));

    // This menu is built while the account is still connected and used after the disconnect, so
    // the connection is checked when the entry is activated, not when the menu is made.
    menu = moxtel_blist_make_buddy_menu(alice, FALSE);
    corvax_account_disconnect(me);
    drain();
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item(menu, "itmBlockFriend"), TRUE);
    drain();
    EXPECT_TRUE(dialogs().empty());
}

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
// End to end: after sign-in the friends of the member's roster on a real XMPP server are
// listed in the friends list, in the presence group that matches their presence.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/core.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/savedstatus.h>
#include <corvax/util.h>
#include <corvax/xmlnode.h>

#include "gtkblist.h"
#include "gtkaccount.h"
#include "gtkmain.h"
#include "gtkprefs.h"
#include "gtksound.h"
#include "gtkstatusbox.h"
#include "gtkstock.h"
#include "blist_rows.h"
#include "loopback_env.h"
#include "testsupport.h"

namespace {

const char *const kUi = "gtk-yelt";

std::string env(const char *name, const char *fallback = "")
{
    const char *v = g_getenv(name);
    return v != nullptr ? v : fallback;
}

// The program's start-up, of it the modules the friends list needs, in their order.
void ui_init()
{
    moxtel_stock_init();
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_sound_set_ui_ops(moxtel_sound_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
}

void ui_quit()
{
    moxtel_blist_uninit();
    moxtel_account_uninit();
}

CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr};

CorvaxAccount *account_for(const std::string &user) { return ostrel_test::xmpp_account(user, "blist"); }

bool sign_on(CorvaxAccount *a) { return ostrel_test::xmpp_sign_on(a, kUi); }

using ostrel_test::group_row_of;

TEST(BlistEndToEnd, RosterFriendsAreListedWithTheirPresence)
{
    CorvaxAccount *bob = account_for("bob");
    ASSERT_TRUE(sign_on(bob)) << "bob signs on";
    CorvaxAccount *alice = account_for("alice");
    ASSERT_TRUE(sign_on(alice)) << "alice signs on";

    std::string bob_jid = "bob@" + env("OSTREL_XMPP_DOMAIN", "localhost");
    CorvaxBuddy *seen = nullptr;
    ASSERT_TRUE(ostrel_test::run_until(
        [&] {
            seen = corvax_find_buddy(alice, bob_jid.c_str());
            return seen != nullptr && seen->node.parent != nullptr &&
                   group_row_of(seen->node.parent) == "Friends Online";
        },
        20000))
        << "bob is listed under Friends Online, now in: "
        << (seen != nullptr && seen->node.parent != nullptr ? group_row_of(seen->node.parent)
                                                            : std::string("(no buddy)"));

    // Bob signs off: after the ten-second highlight the friend is filed as offline.
    corvax_account_set_enabled(bob, kUi, FALSE);
    corvax_account_disconnect(bob);
    EXPECT_TRUE(ostrel_test::run_until(
        [&] {
            CorvaxBuddy *b = corvax_find_buddy(alice, bob_jid.c_str());
            return b != nullptr && b->node.parent != nullptr &&
                   group_row_of(b->node.parent) == "Friends Offline";
        },
        30000));

    corvax_account_set_enabled(alice, kUi, FALSE);
    corvax_account_disconnect(alice);
    ostrel_test::run_for(100);
}

// How many rows of the friends list stand for each friend of the account, by address.
std::map<std::string, int> rows_by_friend(CorvaxAccount *a)
{
    std::map<std::string, int> out;
    MoxtelBuddyList *gtkblist = moxtel_blist_get_default_gtk_blist();
    GtkTreeModel *model = GTK_TREE_MODEL(gtkblist->treemodel);
    std::function<void(GtkTreeIter *)> walk = [&](GtkTreeIter *parent) {
        GtkTreeIter it;
        if (!gtk_tree_model_iter_children(model, &it, parent))
            return;
        do {
            CorvaxBlistNode *n = nullptr;
            gtk_tree_model_get(model, &it, NODE_COLUMN, &n, -1);
            CorvaxBuddy *b = nullptr;
            if (n != nullptr && CORVAX_BLIST_NODE_IS_CONTACT(n))
                b = corvax_contact_get_priority_buddy(CORVAX_CONTACT(n));
            else if (n != nullptr && CORVAX_BLIST_NODE_IS_BUDDY(n))
                b = CORVAX_BUDDY(n);
            if (b != nullptr && corvax_buddy_get_account(b) == a)
                out[corvax_buddy_get_name(b)]++;
            walk(&it);
        } while (gtk_tree_model_iter_next(model, &it));
    };
    walk(nullptr);
    return out;
}

std::map<std::string, int> buddies_by_friend(CorvaxAccount *a)
{
    std::map<std::string, int> out;
    GSList *all = corvax_find_buddies(a, nullptr);
    for (GSList *l = all; l != nullptr; l = l->next)
        out[corvax_buddy_get_name(static_cast<CorvaxBuddy *>(l->data))]++;
    g_slist_free(all);
    return out;
}

void activate_transient(CorvaxStatusPrimitive primitive)
{
    CorvaxSavedStatus *s = corvax_savedstatus_find_transient_by_type_and_message(primitive, nullptr);
    if (s == nullptr)
        s = corvax_savedstatus_new(nullptr, primitive);
    corvax_savedstatus_activate(s);
}

// Signing out from the tray and in again, over and over, as a member does: the roster merges
// into the buddies already listed, with friends online and offline, and nothing multiplies.
TEST(BlistEndToEnd, SigningOutAndInKeepsOneBuddyAndOneRowPerFriend)
{
    CorvaxAccount *bob = account_for("bob");
    ASSERT_TRUE(sign_on(bob)) << "bob signs on";
    CorvaxAccount *carol = account_for("carol");
    CorvaxAccount *alice = account_for("alice");
    ASSERT_TRUE(sign_on(alice)) << "alice signs on";

    const std::string domain = env("OSTREL_XMPP_DOMAIN", "localhost");
    const std::map<std::string, int> one_each = {
        {"bob@" + domain, 1}, {"carol@" + domain, 1}, {"dave@" + domain, 1}};
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A friend comes and goes between the rounds, so contacts change presence groups.
        corvax_account_set_enabled(carol, kUi, round % 2 == 1);
        activate_transient(CORVAX_STATUS_OFFLINE);
        ASSERT_TRUE(ostrel_test::run_until([&] { return corvax_account_is_disconnected(alice); }, 10000));
        activate_transient(CORVAX_STATUS_AVAILABLE);
        ASSERT_TRUE(ostrel_test::run_until([&] { return corvax_account_is_connected(alice); }, 20000));
        // The roster and the pushes that answer the friends list's own moves settle.
        ASSERT_TRUE(ostrel_test::run_until([&] { return rows_by_friend(alice) == one_each; }, 10000))
            << "rows per friend are not one each";
        ostrel_test::run_for(300);
        EXPECT_EQ(buddies_by_friend(alice), one_each);
        EXPECT_EQ(rows_by_friend(alice), one_each);
    }

    // The stored list holds each friend once per account.
    corvax_blist_save_now();
    std::string stored = ostrel_test::read_file(std::string(corvax_user_dir()) + "/blist.xml");
    xmlnode *root = xmlnode_from_str(stored.c_str(), -1);
    ASSERT_NE(root, nullptr);
    std::map<std::string, int> per_name;
    xmlnode *list = xmlnode_get_child(root, "blist");
    for (xmlnode *g = list != nullptr ? xmlnode_get_child(list, "group") : nullptr; g; g = xmlnode_get_next_twin(g))
        for (xmlnode *c = xmlnode_get_child(g, "contact"); c; c = xmlnode_get_next_twin(c))
            for (xmlnode *b = xmlnode_get_child(c, "buddy"); b; b = xmlnode_get_next_twin(b)) {
                char *name = xmlnode_get_data(xmlnode_get_child(b, "name"));
                per_name[std::string(xmlnode_get_attrib(b, "account")) + " " + (name ? name : "")]++;
                g_free(name);
            }
    xmlnode_free(root);
    EXPECT_FALSE(per_name.empty());
    for (const auto &[who, n] : per_name)
        EXPECT_EQ(n, 1) << who;

    for (CorvaxAccount *a : {alice, bob, carol}) {
        corvax_account_set_enabled(a, kUi, FALSE);
        corvax_account_disconnect(a);
    }
    ostrel_test::run_for(100);
}

// A key press as the X server would deliver it to the widget's window.
void press_key(GtkWidget *widget, guint keyval)
{
    GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
    ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_toplevel(widget)->window));
    ev->key.keyval = keyval;
    ev->key.time = GDK_CURRENT_TIME;
    gboolean handled = FALSE;
    g_signal_emit_by_name(widget, "key-press-event", ev, &handled);
    gdk_event_free(ev);
    ostrel_test::run_for(50);
}

// The member sets Away with a message in the status selector; a friend's client on the server
// sees both.
TEST(BlistEndToEnd, AwayWithAMessageFromTheStatusSelectorReachesFriends)
{
    CorvaxAccount *bob = account_for("bob");
    ASSERT_TRUE(sign_on(bob)) << "bob signs on";
    CorvaxAccount *alice = account_for("alice");
    ASSERT_TRUE(sign_on(alice)) << "alice signs on";
    std::string bob_jid = "bob@" + env("OSTREL_XMPP_DOMAIN", "localhost");
    ASSERT_TRUE(ostrel_test::run_until(
        [&] {
            CorvaxBuddy *b = corvax_find_buddy(alice, bob_jid.c_str());
            return b != nullptr && CORVAX_BUDDY_IS_ONLINE(b);
        },
        20000));

    MoxtelBuddyList *gtkblist = moxtel_blist_get_default_gtk_blist();
    ASSERT_NE(gtkblist->statusbox, nullptr);
    auto *box = MOXTEL_STATUS_BOX(gtkblist->statusbox);
    press_key(box->toggle_button, GDK_Return);
    ASSERT_TRUE(gtk_widget_get_visible(box->popup_window));
    GtkTreeModel *model = GTK_TREE_MODEL(box->dropdown_store);
    GtkTreeIter iter;
    int away = -1, i = 0;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok && away < 0;
         ok = gtk_tree_model_iter_next(model, &iter), i++) {
        gpointer data = nullptr;
        gtk_tree_model_get(model, &iter, MOXTEL_STATUS_BOX_DATA_COLUMN, &data, -1);
        if (GPOINTER_TO_INT(data) == CORVAX_STATUS_AWAY)
            away = i;
    }
    ASSERT_GE(away, 0) << "the protocol offers away";
    GtkTreePath *path = gtk_tree_path_new_from_indices(away, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(box->tree_view), path, nullptr, FALSE);
    gtk_tree_path_free(path);
    press_key(box->popup_window, GDK_Return);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(box->imhtml)), "Back at six",
                             -1);
    g_signal_emit_by_name(box->imhtml, "message_send");

    const char *message = nullptr;
    EXPECT_TRUE(ostrel_test::run_until(
        [&] {
            CorvaxBuddy *b = corvax_find_buddy(alice, bob_jid.c_str());
            CorvaxStatus *s =
                b != nullptr ? corvax_presence_get_active_status(corvax_buddy_get_presence(b))
                             : nullptr;
            message = s != nullptr ? corvax_status_get_attr_string(s, "message") : nullptr;
            return s != nullptr &&
                   corvax_status_type_get_primitive(corvax_status_get_type(s)) ==
                       CORVAX_STATUS_AWAY &&
                   g_strcmp0(message, "Back at six") == 0;
        },
        20000))
        << "alice sees bob with the message: " << (message != nullptr ? message : "(none)");

    for (CorvaxAccount *a : {alice, bob}) {
        corvax_account_set_enabled(a, kUi, FALSE);
        corvax_account_disconnect(a);
    }
    activate_transient(CORVAX_STATUS_AVAILABLE);
    ostrel_test::run_for(100);
}

// The member adds a friend with the add dialog: the server's roster keeps it, so that a fresh
// sign-on lists the friend again after the local list lost it.
TEST(BlistEndToEnd, AFriendAddedByTheDialogIsKeptOnTheServer)
{
    CorvaxAccount *alice = account_for("alice");
    ASSERT_TRUE(sign_on(alice)) << "alice signs on";
    std::string erin = "erin@" + env("OSTREL_XMPP_DOMAIN", "localhost");
    corvax_blist_request_add_buddy(alice, erin.c_str(), nullptr, "Erin");
    GtkWidget *dialog = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next)
        if (GTK_IS_DIALOG(l->data) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "Add Buddy") == 0)
            dialog = GTK_WIDGET(l->data);
    g_list_free(tops);
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    ASSERT_NE(corvax_find_buddy(alice, erin.c_str()), nullptr);
    ostrel_test::run_for(1000);

    activate_transient(CORVAX_STATUS_OFFLINE);
    ASSERT_TRUE(ostrel_test::run_until([&] { return corvax_account_is_disconnected(alice); }, 10000));
    corvax_blist_remove_buddy(corvax_find_buddy(alice, erin.c_str()));
    ASSERT_EQ(corvax_find_buddy(alice, erin.c_str()), nullptr);
    activate_transient(CORVAX_STATUS_AVAILABLE);
    ASSERT_TRUE(ostrel_test::run_until([&] { return corvax_account_is_connected(alice); }, 20000));
    EXPECT_TRUE(ostrel_test::run_until([&] { return corvax_find_buddy(alice, erin.c_str()) != nullptr; },
                                       10000))
        << "the roster brought the friend back";

    corvax_account_set_enabled(alice, kUi, FALSE);
    corvax_account_disconnect(alice);
    ostrel_test::run_for(100);
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(ostrel_test::start_core_over_xmpp("ostrel-blist-e2e", &core_ops, kUi)); }
    void TearDown() override { corvax_core_quit(); }
};

} // namespace

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Environment);
    return RUN_ALL_TESTS();
}

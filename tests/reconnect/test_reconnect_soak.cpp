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

// The member signed in, the server stopped and started twenty times: after every start the
// member is back within the reconnection's waits (on the test clock, where they are whole
// minutes), the friend is seen online again, the friends list and the tray follow, and every
// message the server kept while the member was away arrives once.

#include "gtkblist.h"
#include "gtkconv.h"
#include "oaccount.h"
#include "ostrel.h"
#include "tray_env.h"
#include "tray_util.h"

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/idle.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/signals.h>
#include <corvax/util.h>
#include <platform/clock.h>

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "blist_rows.h"
#include "botdriver.h"
#include "testsupport.h"
#include "widgets.h"

using namespace tray_test;

namespace {

constexpr int kCycles = 20;

std::string env(const char *name) { return g_getenv(name) != nullptr ? g_getenv(name) : ""; }

bool server(const char *script)
{
    std::string path = env("OSTREL_PROSODY_TOOLS") + "/" + script;
    std::string dir = env("OSTREL_XMPP_DIR");
    const gchar *argv[] = {path.c_str(), dir.c_str(), nullptr};
    // The server started again belongs to the area's fixture, which stops it after the last
    // test: it must not count as a process this test left running.
    gchar **envp = g_environ_unsetenv(g_get_environ(), "OSTREL_TEST_TMP");
    gint status = -1;
    bool ok = g_spawn_sync(nullptr, const_cast<gchar **>(argv), envp, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                           nullptr, &status, nullptr) &&
              g_spawn_check_wait_status(status, nullptr);
    g_strfreev(envp);
    return ok;
}

int handle;
std::map<std::string, int> received; // text -> times
int attempts = 0;

void received_im(CorvaxAccount *, const char *who, const char *message, CorvaxConversation *, guint)
{
    if (g_str_has_prefix(who, "bob@"))
        received[message]++;
}

void connecting(CorvaxAccount *) { attempts++; }

// Real time for the sockets, and what the core has due now on the test clock.
bool pump_until(const std::function<bool()> &pred, int ms = 20000)
{
    return ostrel_test::run_until([&] {
        plat_clock_advance(0);
        return pred();
    }, ms);
}

// Moves the test clock in steps until the next sign-on attempt starts; the milliseconds it
// took, or -1 within limit_ms.
int clock_until_attempt(int limit_ms)
{
    const int step = 250;
    int before = attempts;
    for (int waited = 0; waited <= limit_ms; waited += step) {
        if (attempts > before)
            return waited;
        corvax_idle_touch();
        plat_clock_advance(step);
        drain();
    }
    return -1;
}


std::string shown(GtkStatusIcon *icon)
{
    for (const char *id : {"moxtel-tray-available", "moxtel-tray-offline", "moxtel-tray-connect",
                           "moxtel-tray-pending", "moxtel-tray-away", "moxtel-tray-ostrel"})
        if (icon_shows(icon, id))
            return std::string("the tray shows ") + id;
    return "the tray shows something else";
}

// The presence group the friend's row is filed under in the friends list.
std::string group_of(CorvaxBuddy *buddy)
{
    return buddy != nullptr ? ostrel_test::group_row_of(buddy->node.parent) : "";
}

bool online(CorvaxBuddy *buddy)
{
    return buddy != nullptr && corvax_presence_is_online(corvax_buddy_get_presence(buddy));
}

TEST(ReconnectSoak, TwentyServerRestartsLoseNothing)
{
    using ostrel_test::ExpectLog;
    // Every stop of the server ends the connection, and an attempt while it is away fails.
    ExpectLog lost("jabber", ostrel_test::LogLevel::Error, "Connection error: *", ExpectLog::Optional);
    // The member's account speaks XMPP here, to the test's own server.
    ostrel_set_protocol_id_for_testing(nullptr);
    corvax_plugins_add_search_path((env("OSTREL_TREE") + "/plugins").c_str());
    corvax_plugins_probe(G_MODULE_SUFFIX);
    // The member accepted the test server's certificate before.
    std::string store = std::string(corvax_user_dir()) + "/certificates/x509/tls_peers";
    g_mkdir_with_parents(store.c_str(), 0700);
    ostrel_test::write_file(store + "/localhost.pem", ostrel_test::read_file(env("OSTREL_XMPP_CA")));

    corvax_signal_connect(corvax_conversations_get_handle(), "received-im-msg", &handle,
                          CORVAX_CALLBACK(received_im), nullptr);
    corvax_signal_connect(corvax_accounts_get_handle(), "account-connecting", &handle,
                          CORVAX_CALLBACK(connecting), nullptr);

    corvax_prefs_set_string("/moxtel/docklet/show", "always");
    GtkStatusIcon *icon = embedded_icon();
    ASSERT_NE(icon, nullptr) << "the system tray did not embed the icon";

    ostrel_test::TempDir logs;
    ostrel_test::BotDriver bob;
    ASSERT_TRUE(bob.start(env("OSTREL_XMPPBOT"), std::stoi(env("OSTREL_XMPP_PORT")), "localhost",
                          env("OSTREL_XMPP_CA"), logs.file("bob.log")));
    ASSERT_TRUE(bob("login bob bob-secret 0"));

    OstrelAccount *world = ostrel_getAccount();
    ASSERT_NE(world, nullptr);
    ostrel_accountSetEmail(world, "alice@example.com");
    ostrel_accountSetPassword(world, "alice-secret");
    ostrel_signIn(FALSE, nullptr, nullptr);
    CorvaxAccount *alice = nullptr;
    ASSERT_TRUE(pump_until([&] {
        alice = ostrel_accountGetCorvaxAccount(world);
        return alice != nullptr && corvax_account_is_connected(alice);
    })) << "the member signs in";
    CorvaxBuddy *friend_bob = nullptr;
    ASSERT_TRUE(pump_until([&] { return online(friend_bob = corvax_find_buddy(alice, "bob@localhost")); }))
        << "the friend is online";
    ASSERT_TRUE(pump_until([&] { return icon_shows(icon, "moxtel-tray-available"); }));

    int previous_wait = 0;
    for (int cycle = 1; cycle <= kCycles; cycle++) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        // The member is at the machine all along: minutes without input would make it away.
        corvax_idle_touch();
        ASSERT_TRUE(server("stop.sh"));
        ASSERT_TRUE(pump_until([&] { return corvax_account_is_disconnected(alice); })) << "the loss is noticed";
        EXPECT_TRUE(pump_until([&] { return icon_shows(icon, "moxtel-tray-offline"); })) << shown(icon);
        // The friend is filed as offline once the sign-off highlight is over.
        plat_clock_advance(7000);
        drain();
        friend_bob = corvax_find_buddy(alice, "bob@localhost");
        EXPECT_FALSE(online(friend_bob));
        EXPECT_EQ(group_of(friend_bob), "Friends Offline");

        if (cycle == 1) {
            // What the member sees on opening the friends list meanwhile.
            MoxtelBuddyList *gtkblist = moxtel_blist_get_default_gtk_blist();
            GtkWidget *window = gtkblist->window;
            corvax_blist_set_visible(TRUE);
            gtk_tree_view_expand_all(GTK_TREE_VIEW(gtkblist->treeview));
            drain();
            ostrel_test::run_for(300);
            std::string shot = screenshot_window("reconnect-friends-list", window, 0);
            EXPECT_FALSE(shot.empty());
            corvax_blist_set_visible(FALSE);
            drain();
        }

        int waited = 7000;
        // Now and then an attempt comes while the server is still away: the wait doubles.
        if (cycle % 5 == 0) {
            int first = clock_until_attempt(60000);
            ASSERT_GT(first, 0);
            waited += first;
            EXPECT_GE(waited, 8000);
            EXPECT_LT(waited, 60000 + 250);
            ASSERT_TRUE(pump_until([&] { return corvax_account_is_disconnected(alice); }));
            previous_wait = waited;
            waited = 0;
        }

        ASSERT_TRUE(server("resume.sh")) << "the server starts again";
        std::string n = std::to_string(cycle);
        ASSERT_TRUE(bob("login bob bob-secret " + n));
        ASSERT_TRUE(bob("say bob alice away message " + n));

        int attempt = clock_until_attempt(600000);
        ASSERT_GT(attempt, 0) << "the member is signed in again";
        waited += attempt;
        if (previous_wait != 0) {
            EXPECT_NEAR(waited, 2 * previous_wait, 600) << "twice the first wait";
            previous_wait = 0;
        } else {
            EXPECT_GE(waited, 8000);
            EXPECT_LT(waited, 60000 + 250);
        }
        ASSERT_TRUE(pump_until([&] { return corvax_account_is_connected(alice); })) << "and signs on";
        EXPECT_TRUE(pump_until([&] { return received["away message " + n] > 0; })) << "the kept message arrives";
        EXPECT_TRUE(pump_until([&] { return online(corvax_find_buddy(alice, "bob@localhost")); }))
            << "the friend is seen again";
        EXPECT_TRUE(pump_until([&] { return group_of(corvax_find_buddy(alice, "bob@localhost")) == "Friends Online"; }));
        // The message waits for the member in the tray until the member turns to its window;
        // then the member closes it, so that the next one waits again.
        EXPECT_TRUE(pump_until([&] { return icon_shows(icon, "moxtel-tray-pending"); })) << shown(icon);
        CorvaxConversation *conv =
            corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, "bob@localhost", alice);
        ASSERT_NE(conv, nullptr);
        MoxtelWindow *win = moxtel_conv_get_window(static_cast<MoxtelConversation *>(conv->ui_data));
        ASSERT_NE(win, nullptr);
        ostrel_test::give_focus(win->window);
        EXPECT_TRUE(pump_until([&] { return icon_shows(icon, "moxtel-tray-available"); })) << shown(icon);
        corvax_conversation_destroy(conv);
    }

    ostrel_test::run_for(500);
    for (int cycle = 1; cycle <= kCycles; cycle++)
        EXPECT_EQ(received["away message " + std::to_string(cycle)], 1) << "message " << cycle;
    corvax_signals_disconnect_by_handle(&handle);
}

} // namespace

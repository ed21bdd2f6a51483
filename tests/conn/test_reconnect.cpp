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

// Reconnection after connection errors and the network's loss and return, on the loopback
// protocol under the test clock: the waits are whole minutes, the test takes none of them.

#include "gtkaccount.h"
#include "gtkconn.h"
#include "gtkmain.h"
#include "gtkprefs.h"

#include <corvax/account.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/network.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/savedstatus.h>
#include <corvax/util.h>
#include <platform/clock.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "loopback.h"
#include "testsupport.h"

#include <string>

namespace {

constexpr const char *kUi = "gtk-yelt";

void ui_init()
{
    corvax_accounts_set_ui_ops(moxtel_accounts_get_ui_ops());
    corvax_connections_set_ui_ops(moxtel_connections_get_ui_ops());
    moxtel_account_init();
    moxtel_connection_init();
}

void ui_quit()
{
    moxtel_connection_uninit();
    moxtel_account_uninit();
}

CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr, nullptr, nullptr, nullptr};

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        plat_clock_install_virtual(1000000);
        if (g_getenv("OSTREL_TEST_DEBUG") != nullptr)
            corvax_debug_set_enabled(TRUE);
        gchar *dir = g_build_filename(g_get_user_config_dir(), "Ostrel", "3296", nullptr);
        g_mkdir_with_parents(dir, 0700);
        corvax_util_set_user_dir(dir);
        g_free(dir);
        corvax_core_set_ui_ops(&core_ops);
        corvax_eventloop_set_ui_ops(moxtel_eventloop_get_ui_ops());
        corvax_plugins_add_search_path(OSTREL_TEST_PLUGIN_DIR);
        ASSERT_TRUE(corvax_core_init(kUi));
        ASSERT_TRUE(loopback_load());
        // Minutes pass without input here: going idle-away would sign the account on too.
        corvax_prefs_set_bool("/corvax/away/away_when_idle", FALSE);
    }
    void TearDown() override
    {
        corvax_core_quit();
        plat_clock_uninstall_virtual();
    }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new Environment);

class Reconnect : public ::testing::Test {
protected:
    void SetUp() override
    {
        account = corvax_account_new("member@loopback/", LOOPBACK_PROTOCOL_ID);
        corvax_account_set_password(account, "secret");
        corvax_account_set_remember_password(account, TRUE);
        corvax_accounts_add(account);
        corvax_account_set_status(account, "available", TRUE, nullptr);
        corvax_account_set_enabled(account, kUi, TRUE);
        settle();
        ASSERT_TRUE(corvax_account_is_connected(account));
    }
    void TearDown() override
    {
        loopback_set_login_failure(-1, nullptr);
        if (account != nullptr)
            corvax_accounts_delete(account);
        settle();
        loopback_clear_records();
    }

    // Runs what is due now: the core tears a failed connection down from a zero timer.
    static void settle()
    {
        plat_clock_advance(0);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    void lose(CorvaxConnectionError reason = CORVAX_CONNECTION_ERROR_NETWORK_ERROR)
    {
        loopback_inject_error(account, reason, "Connection reset by peer");
        settle();
        ASSERT_TRUE(corvax_account_is_disconnected(account));
    }

    // Moves the clock in steps until the next sign-on attempt; the milliseconds it took, or
    // -1 when none came within limit_ms.
    int wait_for_attempt(int limit_ms, int step_ms = 250)
    {
        int before = loopback_count("login");
        for (int waited = 0; waited <= limit_ms; waited += step_ms) {
            if (loopback_count("login") > before)
                return waited;
            plat_clock_advance(step_ms);
            settle();
        }
        return -1;
    }

    CorvaxAccount *account = nullptr;
};

TEST_F(Reconnect, FirstWaitIsRandomThenDoublesToTenMinutesAndRestartsAfterSignOn)
{
    lose();
    // Below eight seconds nothing happens.
    plat_clock_advance(7999);
    settle();
    EXPECT_EQ(loopback_count("login"), 1);
    int first = wait_for_attempt(60000) + 7999;
    ASSERT_GT(first, 7999);
    EXPECT_LT(first, 60000 + 250);
    EXPECT_TRUE(corvax_account_is_connected(account)) << "the attempt signs on again";

    // While every attempt fails the wait doubles, up to ten minutes.
    lose();
    loopback_set_login_failure(CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "Connection refused");
    int delay = wait_for_attempt(60000);
    ASSERT_GT(delay, 0);
    int previous = delay;
    for (int i = 0; i < 8; i++) {
        int next = wait_for_attempt(600000, 500);
        ASSERT_GT(next, 0) << "attempt " << i + 2;
        int expected = std::min(2 * previous, 600000);
        EXPECT_NEAR(next, expected, 1000) << "attempt " << i + 2;
        previous = next;
    }
    EXPECT_NEAR(previous, 600000, 1000) << "the wait stops growing at ten minutes";

    // A sign-on ends the sequence: the next loss waits a new 8 to 60 seconds.
    loopback_set_login_failure(-1, nullptr);
    ASSERT_GT(wait_for_attempt(600000, 1000), 0);
    ASSERT_TRUE(corvax_account_is_connected(account));
    lose();
    int again = wait_for_attempt(60000);
    EXPECT_GE(again, 8000);
    EXPECT_LT(again, 60000 + 250);
}

TEST_F(Reconnect, FatalErrorDisablesTheAccountAndNothingRetries)
{
    lose();
    loopback_set_login_failure(CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED, "Not authorized");
    ASSERT_GT(wait_for_attempt(60000), 0);
    EXPECT_FALSE(corvax_account_get_enabled(account, kUi));
    EXPECT_EQ(wait_for_attempt(700000, 10000), -1);
}

TEST_F(Reconnect, NoAttemptWhileTheMemberIsOffline)
{
    lose();
    corvax_account_set_status(account, "offline", TRUE, nullptr);
    EXPECT_EQ(wait_for_attempt(61000), -1);
    EXPECT_TRUE(corvax_account_is_disconnected(account));
}

TEST_F(Reconnect, RemovingTheAccountCancelsItsReconnection)
{
    lose();
    corvax_accounts_delete(account);
    account = nullptr;
    settle();
    plat_clock_advance(61000);
    settle();
    EXPECT_EQ(loopback_count("login"), 1) << "nothing signs the removed account on";
}

TEST_F(Reconnect, NetworkLossSignsOffKeepingThePasswordAndItsReturnSignsOnAtOnce)
{
    corvax_account_set_remember_password(account, FALSE);
    loopback_clear_records();
    corvax_network_set_available(FALSE);
    settle();
    EXPECT_TRUE(corvax_account_is_disconnected(account));
    EXPECT_EQ(wait_for_attempt(61000), -1) << "a lost network is no error to retry";

    corvax_network_set_available(TRUE);
    settle();
    EXPECT_TRUE(corvax_account_is_connected(account));
    const LoopbackRecord *login = loopback_last("login");
    ASSERT_NE(login, nullptr);
    EXPECT_STREQ(login->text, "secret") << "a password that is not remembered still signs on";
}

TEST_F(Reconnect, NetworkReturnEndsAPendingWait)
{
    lose();
    // GIO's monitor says what the network does; its word drives the same operations.
    GNetworkMonitor *monitor = g_network_monitor_get_default();
    g_signal_emit_by_name(monitor, "network-changed", FALSE);
    settle();
    g_signal_emit_by_name(monitor, "network-changed", TRUE);
    settle();
    EXPECT_TRUE(corvax_account_is_connected(account)) << "signed on at once";
    EXPECT_EQ(loopback_count("login"), 2);
    // The old wait is gone, and the next loss starts over at 8 to 60 seconds.
    lose();
    int wait = wait_for_attempt(60000);
    EXPECT_GE(wait, 8000);
    EXPECT_LT(wait, 60000 + 250);
}

} // namespace

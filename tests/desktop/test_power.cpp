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

// Suspend and resume: the test plays logind on its own bus and sends PrepareForSleep; the
// member's account signs off before the sleep and on again a second after the wake-up.

#include "desktop_env.h"
#include "tray_env.h"

#include <corvax/account.h>
#include <corvax/network.h>
#include <platform/clock.h>
#include <platform/power.h>

#include <gio/gio.h>

#include "loopback.h"
#include "testsupport.h"

namespace {

class Power : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GError *error = nullptr;
        logind = g_dbus_connection_new_for_address_sync(
            g_getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(logind, nullptr) << (error != nullptr ? error->message : "");
        GVariant *reply = g_dbus_connection_call_sync(
            logind, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, &error);
        ASSERT_NE(reply, nullptr) << (error != nullptr ? error->message : "");
        g_variant_unref(reply);
    }
    static void TearDownTestSuite() { g_clear_object(&logind); }

    void SetUp() override
    {
        ASSERT_TRUE(ostrel_test::run_until([] { return plat_power_is_connected(); }, 5000))
            << "the power watch did not reach the bus";
        account = tray_test::world_core_account("bob");
        ASSERT_TRUE(corvax_account_is_connected(account));
    }
    void TearDown() override { tray_test::wipe_accounts(); }

    static void prepare_for_sleep(gboolean sleeping)
    {
        g_dbus_connection_emit_signal(logind, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                      "PrepareForSleep", g_variant_new("(b)", sleeping), nullptr);
        g_dbus_connection_flush_sync(logind, nullptr, nullptr);
    }

    static GDBusConnection *logind;
    CorvaxAccount *account = nullptr;
};

GDBusConnection *Power::logind = nullptr;

TEST_F(Power, SignsOffBeforeSleepAndOnASecondAfterTheWakeUp)
{
    int logins = loopback_count("login");
    prepare_for_sleep(TRUE);
    ASSERT_TRUE(ostrel_test::run_until([&] { return corvax_account_is_disconnected(account); }))
        << "signed off before the sleep";
    EXPECT_TRUE(corvax_account_get_enabled(account, tray_test::kUi)) << "only off, not disabled";

    prepare_for_sleep(FALSE);
    ostrel_test::run_for(200);
    plat_clock_advance(999);
    tray_test::drain();
    EXPECT_TRUE(corvax_account_is_disconnected(account)) << "not before the second is over";
    plat_clock_advance(1);
    tray_test::drain();
    EXPECT_TRUE(corvax_account_is_connected(account)) << "back on after the wake-up";
    EXPECT_EQ(loopback_count("login"), logins + 1);
}

TEST_F(Power, ANetworkChangeDuringTheSleepLeavesTheReturnToTheConnectionModule)
{
    prepare_for_sleep(TRUE);
    ASSERT_TRUE(ostrel_test::run_until([&] { return corvax_account_is_disconnected(account); }));
    // The network went and came back while the machine slept; its return signed on already.
    corvax_network_set_available(FALSE);
    corvax_network_set_available(TRUE);
    tray_test::drain();
    ASSERT_TRUE(corvax_account_is_connected(account));
    int logins = loopback_count("login");

    prepare_for_sleep(FALSE);
    ostrel_test::run_for(200);
    plat_clock_advance(1000);
    tray_test::drain();
    EXPECT_EQ(loopback_count("login"), logins) << "nothing signs on a second time";

    // The next sleep without a network change is this module's again.
    prepare_for_sleep(TRUE);
    ASSERT_TRUE(ostrel_test::run_until([&] { return corvax_account_is_disconnected(account); }));
    prepare_for_sleep(FALSE);
    ostrel_test::run_for(200);
    plat_clock_advance(1000);
    tray_test::drain();
    EXPECT_TRUE(corvax_account_is_connected(account));
}

} // namespace

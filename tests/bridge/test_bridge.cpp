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

// The bridge to the 3D client: the world layer starts the client stand-in after a sign-in
// that asked for the 3D world, and the two talk through their hidden windows.

#include "config.h"
#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkconv.h"
#include "gtkmain.h"
#include "gtknotify.h"
#include "gtkprefs.h"
#include "launcher.h"
#include "oaccount.h"
#include "ostrel.h"
#include "ostrel_bridge.h"

#include <corvax/account.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/savedstatus.h>
#include <corvax/signals.h>
#include <corvax/util.h>
#include <platform/clock.h>
#include <platform/hwnd.h>
#include <platform/registry.h>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "client3d_control.h"
#include "loopback.h"
#include "testsupport.h"
#include "webworld_fixture.h"
#include "world_start.h"
#include "debuglog.h"

#include <string>
#include <vector>

using namespace ostrel_test;
using world_test::WebWorld;
using ostrel_test::DebugLog;

namespace {

constexpr const char *kUi = "gtk-yelt";
constexpr long long kFail = static_cast<gint32>(0x80004005u);

WebWorld *web = nullptr;
TempDir *install = nullptr;

void ui_init()
{
    start_world_modules();
    EXPECT_TRUE(start_world_layer()) << "the world layer did not start (patcher component missing?)";
}

void ui_quit()
{
    ostrel_uninit();
    stop_world_modules();
}

CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr, nullptr, nullptr, nullptr};

std::string game_dir() { return install->file("ULMA/3296"); }
std::string client_log() { return install->file("client.log"); }

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        gtk_init(nullptr, nullptr);
        plat_clock_install_virtual(1000000);
        web = new WebWorld();
        ASSERT_TRUE(web->ok()) << "the web-service stand-in did not start";
        install = new TempDir();
        ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub",
                                             install->path().c_str(), nullptr));
        g_mkdir_with_parents(game_dir().c_str(), 0700);
        write_file(game_dir() + "/network.cfg", "<cfg><YEBUrl>" + web->prefix() + "</YEBUrl><ServerListUrl>" +
                                                    web->prefix() +
                                                    "zhq/serverlist.aspx?id={0}&amp;v=2</ServerListUrl></cfg>");
        // The client program of this game, as its installer would place it.
        ASSERT_EQ(symlink(g_getenv("OSTREL_CLIENT3D"), (game_dir() + "/VLQClient.exe").c_str()), 0);
        g_setenv("OSTREL_CLIENT3D_LOG", client_log().c_str(), TRUE);
        g_setenv("OSTREL_CLIENT3D_CONTROL", install->file("client.ctl").c_str(), TRUE);
        g_setenv("OSTREL_CLIENT3D_KEEPALIVE_MS", "0", TRUE);

        gchar *dir = g_build_filename(g_get_user_config_dir(), "Ostrel", "3296", nullptr);
        g_mkdir_with_parents(dir, 0700);
        corvax_util_set_user_dir(dir);
        g_free(dir);
        DebugLog::install();
        corvax_core_set_ui_ops(&core_ops);
        corvax_eventloop_set_ui_ops(moxtel_eventloop_get_ui_ops());
        corvax_plugins_add_search_path(OSTREL_TEST_PLUGIN_DIR);
        ASSERT_TRUE(corvax_core_init(kUi));
        ASSERT_TRUE(loopback_load());
        ostrel_set_protocol_id_for_testing(LOOPBACK_PROTOCOL_ID);
    }

    void TearDown() override
    {
        corvax_core_quit();
        ostrel_set_protocol_id_for_testing(nullptr);
        delete web;
        delete install;
        plat_clock_uninstall_virtual();
    }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new Environment);

using Control = ostrel_test::Client3DControl;

std::string log_text() { return g_file_test(client_log().c_str(), G_FILE_TEST_EXISTS) ? read_file(client_log()) : ""; }

bool log_has(const std::string &what, int timeout_ms = 10000)
{
    return run_until([&] { return log_text().find(what) != std::string::npos; }, timeout_ms);
}

int log_count(const std::string &what)
{
    std::string t = log_text();
    int n = 0;
    for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1))
        n++;
    return n;
}

class BridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        OstrelAccount *world = ostrel_getAccount();
        ostrel_accountSetEmail(world, "bob@example.com");
        ostrel_accountSetPassword(world, "bobpass");
        // The sign-in asks for the 3D world: once signed on, the client is started.
        ostrel_signIn(TRUE, nullptr, "ostrel://world/plaza");
        ASSERT_TRUE(run_until([&] { return ostrel_accountIsConnected(world); }, 15000));
        ASSERT_TRUE(log_has("ready ", 15000)) << log_text();
        control = new Control(install->file("client.ctl"));
        ASSERT_TRUE(control->ok());
    }

    static void TearDownTestSuite()
    {
        delete control;
        control = nullptr;
    }

    static Control *control;
};

Control *BridgeTest::control = nullptr;

TEST_F(BridgeTest, SignInForThe3DWorldStartsTheClient)
{
    std::string start = log_text().substr(0, log_text().find('\n'));
    // Its command line: the address, the member, the callback window and the patch address.
    std::string expected = "start -gu" "ostrel://world/plaza -ubob@example.com -p(given) -ew" +
                           std::to_string(ostrel_bridge_window()) + " -k" + web->prefix() + "patch/3296/";
    EXPECT_EQ(start, expected);
    EXPECT_NE(log_text().find("cwd " + game_dir()), std::string::npos);
    EXPECT_TRUE(ostrel_isClientRunning());
    EXPECT_FALSE(ostrel_getGo3DWhenReady());
}

TEST_F(BridgeTest, CopyDataCommandsAndTheirAnswers)
{
    OstrelAccount *world = ostrel_getAccount();
    ExpectLog mismatched("ostrel", LogLevel::Error, "Mismatched user name from client: mallory - broken link?");
    EXPECT_EQ(control->send("-roombob ostrel://zone/7 Main Plaza"), 0);
    EXPECT_STREQ(ostrel_accountGetZoneUrl(world), "ostrel://zone/7");
    EXPECT_STREQ(ostrel_accountGetZoneTitle(world), "Main Plaza");
    EXPECT_NE(ostrel_bridge_client(), 0u);
    // In capitals too; without a title the zone is left.
    EXPECT_EQ(control->send("-ROOMBOB ostrel://zone/8"), 0);
    EXPECT_EQ(ostrel_accountGetZoneUrl(world), nullptr);
    EXPECT_EQ(control->send("-roombob"), 0);
    EXPECT_EQ(control->send("-roommallory ostrel://zone/9 Elsewhere"), kFail);
    EXPECT_EQ(ostrel_accountGetZoneUrl(world), nullptr);

    // No zone chat is open: the answer is 0 all the same; another member's name is refused.
    {
        ExpectLog no_chat("", LogLevel::Critical, "*presentZoneChatWindow*'conv != NULL'*");
        EXPECT_EQ(control->send("-chatbob"), 0);
    }
    EXPECT_EQ(control->send("-chatmallory"), kFail);

    // The conversation opens in a window.
    EXPECT_EQ(control->send("-tellbob alice"), 0);
    std::string alice = std::string("alice@") + ostrel_getIMServer();
    CorvaxConversation *conv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, alice.c_str(),
                                                                     ostrel_accountGetCorvaxAccount(world));
    ASSERT_NE(conv, nullptr);
    auto *pane = static_cast<MoxtelConversation *>(conv->ui_data);
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(moxtel_conv_get_window(pane), nullptr);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(*reinterpret_cast<GtkWidget **>(moxtel_conv_get_window(pane))));
    {
        ExpectLog no_name("", LogLevel::Critical, "*ostrel_bridgeCopyData*'user!=NULL && peerName!=NULL && *peerName!=0'*");
        ExpectLog invalid("ostrel", LogLevel::Error, "TELL: '*' is not a valid ostrel user");
        for (const char *bad : {"-tellbob ", "-tellmallory alice", "-tellbob al@ice", "-tellbob x/y"})
            EXPECT_EQ(control->send(bad), kFail) << bad;
        EXPECT_EQ(invalid.count(), 2);
    }
    EXPECT_EQ(control->send("-tellbob"), 0);
    if (conv != nullptr)
        corvax_conversation_destroy(conv);

    EXPECT_EQ(control->send("-sguostrel://world/garden"), 0);
    EXPECT_TRUE(ostrel_getGo3DWhenReady());
    EXPECT_TRUE(ostrel_getGo3DWhenPatched());
    EXPECT_STREQ(ostrel_getGo3DGotoUrl(), "ostrel://world/garden");
    EXPECT_EQ(control->send("-stryhat_42"), 0);
    EXPECT_STREQ(ostrel_getGo3DTryOn(), "hat_42");
    EXPECT_EQ(ostrel_getGo3DGotoUrl(), nullptr);
    EXPECT_EQ(control->send("-sgu"), 0);
    EXPECT_STREQ(ostrel_getGo3DTryOn(), "hat_42");
    setGo3DRequest(FALSE, nullptr, nullptr, FALSE);

    ExpectLog invalid("ostrel", LogLevel::Warning, "Callback: Invalid event message: -jump now");
    EXPECT_EQ(control->send("-jump now"), kFail);
    EXPECT_EQ(mismatched.count(), 3);
}

TEST_F(BridgeTest, NotificationsAndTheKeepAlive)
{
    OstrelAccount *world = ostrel_getAccount();
    struct {
        int lparam;
        bool top_most;
    } cases[] = {{2, true}, {3, false}, {6, true}, {5, false}, {7, true}, {0, true}};
    for (const auto &c : cases) {
        EXPECT_EQ(control->cmd("notify " + std::to_string(c.lparam)), "ok 0");
        EXPECT_EQ(ostrel_getTopMost(), c.top_most) << c.lparam;
    }
    ostrel_setTopMost(FALSE);

    // Silence for 30 s after the last notification leaves the zone, once.
    EXPECT_EQ(control->send("-roombob ostrel://zone/7 Main Plaza"), 0);
    EXPECT_EQ(control->cmd("notify 0"), "ok 0");
    plat_clock_advance(29999);
    run_for(20);
    EXPECT_STREQ(ostrel_accountGetZoneUrl(world), "ostrel://zone/7");
    EXPECT_EQ(control->cmd("notify 1"), "ok 0");  // re-armed
    plat_clock_advance(29999);
    run_for(20);
    EXPECT_STREQ(ostrel_accountGetZoneUrl(world), "ostrel://zone/7");
    ExpectLog timeout("ostrel", LogLevel::Warning, "Callback: keep alive timeout");
    plat_clock_advance(1);
    run_for(20);
    EXPECT_EQ(ostrel_accountGetZoneUrl(world), nullptr);
    EXPECT_EQ(ostrel_accountGetZoneTitle(world), nullptr);
}

TEST_F(BridgeTest, PingEveryTenSecondsAndPokesOnSends)
{
    std::string ping = "recv " + std::to_string(ostrel_bridge_window()) + " -pingbob";
    int before = log_count(ping);
    for (int i = 1; i <= 2; i++) {
        plat_clock_advance(10000);
        ASSERT_TRUE(run_until([&] { return log_count(ping) == before + i; })) << log_text();
    }
    // One ping for each ten seconds, no more.
    run_for(200);
    EXPECT_EQ(log_count(ping), before + 2) << log_text();

    CorvaxAccount *acct = ostrel_accountGetCorvaxAccount(ostrel_getAccount());
    std::string alice = std::string("alice@") + ostrel_getIMServer();
    CorvaxConversation *im = corvax_conversation_new(CORVAX_CONV_TYPE_IM, acct, alice.c_str());
    corvax_signal_emit(moxtel_conversations_get_handle(), "send-message", im);
    EXPECT_TRUE(log_has(" -pokebob Tray_PrivateMessageEvent"));
    CorvaxConversation *chat = corvax_conversation_new(CORVAX_CONV_TYPE_CHAT, acct, "zone");
    corvax_signal_emit(moxtel_conversations_get_handle(), "send-message", chat);
    EXPECT_TRUE(log_has(" -pokebob Tray_PublicChatEvent"));
    corvax_conversation_destroy(im);
    corvax_conversation_destroy(chat);
}

TEST_F(BridgeTest, ForeignGameIdIsRefused)
{
    // A client of another installation, told where the tray's window is.
    std::string ctl = install->file("foreign.ctl");
    gchar *handle = g_strdup_printf("-ew%" G_GUINT64_FORMAT, ostrel_bridge_window());
    const gchar *argv[] = {g_getenv("OSTREL_CLIENT3D"), handle, nullptr};
    gchar **envp = g_get_environ();
    envp = g_environ_setenv(envp, "OSTREL_CLIENT3D_GAME_ID", "5310", TRUE);
    envp = g_environ_setenv(envp, "OSTREL_CLIENT3D_CONTROL", ctl.c_str(), TRUE);
    envp = g_environ_setenv(envp, "OSTREL_CLIENT3D_LOG", install->file("foreign.log").c_str(), TRUE);
    GPid pid = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, const_cast<gchar **>(argv), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &pid,
                              nullptr));
    g_strfreev(envp);
    g_free(handle);
    ASSERT_TRUE(run_until([&] { return g_file_test(ctl.c_str(), G_FILE_TEST_EXISTS); }));
    run_for(100);
    {
        Control foreign(ctl);
        ASSERT_TRUE(foreign.ok());
        ExpectLog refused("ostrel", LogLevel::Warning, "Callback: mismatched game ID: 5310");
        guint64 known = ostrel_bridge_client();
        EXPECT_EQ(foreign.send("-roombob ostrel://zone/1 Foreign"), kFail);
        EXPECT_EQ(ostrel_accountGetZoneUrl(ostrel_getAccount()), nullptr);
        // Its window still becomes the one the tray talks to, until the real client speaks.
        EXPECT_NE(ostrel_bridge_client(), known);
        EXPECT_EQ(control->send("-roombob"), 0);
        EXPECT_EQ(ostrel_bridge_client(), known);
        foreign.cmd("quit");
    }
    // It takes its control socket away as it ends.
    EXPECT_TRUE(run_until([&] { return !g_file_test(ctl.c_str(), G_FILE_TEST_EXISTS); }));
    g_spawn_close_pid(pid);
}

// A client that hangs holds up nothing: the ping goes out without waiting, the loop keeps
// turning, and the answer that never came is logged once the send time-out is over.
TEST_F(BridgeTest, AHungClientNeverHoldsUpTheLoop)
{
    std::string ping = "recv " + std::to_string(ostrel_bridge_window()) + " -pingbob";
    int before = log_count(ping);
    plat_hwnd_set_send_timeout(500);
    EXPECT_EQ(control->cmd("hang 1500"), "ok");
    DebugLog::clear();
    {
        ostrel_test::ExpectLog unanswered("ostrel", ostrel_test::LogLevel::Warning, "Notify: SendMessage returned *");
        ostrel_test::StallMeter meter;
        // Up to the next ping, from a moment no later than the ping's going out: a busy
        // machine may hold this process for longer than the time-out anywhere after it.
        gint64 before_ping = 0;
        for (int i = 0; i < 100 && !DebugLog::has("ping: -pingbob"); i++) {
            before_ping = g_get_monotonic_time();
            plat_clock_advance(100);
        }
        ASSERT_TRUE(DebugLog::has("ping: -pingbob"));
        EXPECT_TRUE(run_until([] { return DebugLog::has("Notify: SendMessage returned", CORVAX_DEBUG_WARNING); }))
            << DebugLog::all();
        EXPECT_GE(g_get_monotonic_time() - before_ping, 500 * 1000) << "before the send time-out";
        EXPECT_LT(meter.longest_ms(), 50);
    }
    // Awake again, the client takes the ping, and the next one is answered within the
    // usual time-out.
    plat_hwnd_set_send_timeout(2000);
    ASSERT_TRUE(run_until([&] { return log_count(ping) == before + 1; })) << log_text();
    DebugLog::clear();
    for (int i = 0; i < 100 && !DebugLog::has("ping: -pingbob"); i++)
        plat_clock_advance(100);
    ASSERT_TRUE(run_until([&] { return log_count(ping) == before + 2; })) << log_text();
    run_for(2200);
    EXPECT_FALSE(DebugLog::has("Notify: SendMessage returned")) << DebugLog::all();
}

// What the client sends reaches the log escaped and cut, never as it came.
TEST_F(BridgeTest, ClientTextReachesTheLogEscapedAndCut)
{
    DebugLog::clear();
    ostrel_test::ExpectLog invalid("ostrel", ostrel_test::LogLevel::Warning, "Callback: Invalid event message: *");
    EXPECT_EQ(control->send("-jump\x1b[2J\\\x7f\xff" + std::string(1000, 'x')), kFail);
    std::string all = DebugLog::all();
    EXPECT_EQ(all.find('\x1b'), std::string::npos);
    EXPECT_EQ(all.find('\xff'), std::string::npos);
    std::string shown = "-jump\\x1b[2J\\\\\\x7f\\xff";
    shown += std::string(200 - shown.size(), 'x') + "...\n";
    EXPECT_NE(all.find("Callback: Invalid event message: " + shown), std::string::npos) << all;
    EXPECT_NE(all.find("lpData=" + shown), std::string::npos) << all;
}

// Last: the shut-down tells the client to quit.
TEST_F(BridgeTest, QuitIsSentAtShutDown)
{
    std::string quit = "recv " + std::to_string(ostrel_bridge_window()) + " -quit";
    ostrel_uninit();
    EXPECT_TRUE(log_has(quit)) << log_text();
    EXPECT_TRUE(log_has("\nquit\n")) << log_text();
    EXPECT_TRUE(run_until([] { return !ostrel_isClientRunning(); }));
}

} // namespace

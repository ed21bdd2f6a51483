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

// Going to the 3D world: the tray's "Go 3D!" through the patcher stand-in, the progress
// window until the client stand-in's window is there, the starts that fail, and the page
// views of the way.

#include "config.h"
#include "gtklogin.h"
#include "gtkpatcher.h"
#include "launcher.h"
#include "oaccount.h"
#include "ostrel.h"
#include "ostrel_bridge.h"

#include <corvax/account.h>
#include <platform/clock.h>
#include <platform/hwnd.h>
#include <platform/procsem.h>

#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "debuglog.h"
#include "loopback.h"
#include "testsupport.h"
#include "tray_env.h"
#include "tray_util.h"
#include "tray_web.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace tray_test;
using namespace ostrel_test;

namespace {

constexpr const char *kFatal =
    "Fatal error occured while starting Ostrel 3D client, please reinstall World of Ostrel then try again\n";
constexpr const char *kUnreachable =
    "Unable to communicate with existing Ostrel 3D browser, please try again. You might need to restart your "
    "computer to correct this issue.\n";
constexpr const char *kNetwork =
    "Unable to communicate with Ostrel server, please double check your network connectivity then try again later.\n";

std::string client_log() { return install_dir() + "/client.log"; }
std::string patcher_log() { return install_dir() + "/patcher.log"; }
std::string text_of(const std::string &file)
{
    return g_file_test(file.c_str(), G_FILE_TEST_EXISTS) ? read_file(file) : std::string();
}

bool window_shown()
{
    GtkWidget *w = getPatcherWindow();
    return w != nullptr && gtk_widget_get_visible(w);
}

std::string status_markup()
{
    return gtk_label_get_label(GTK_LABEL(find_by_name(getPatcherWindow(), "lblProgress")));
}

// Moves the test clock on in steps, letting the main loop answer in between, until pred.
bool advance_until(const std::function<bool()> &pred, guint64 total_ms, guint64 step_ms = 500)
{
    for (guint64 t = 0; t < total_ms && !pred(); t += step_ms) {
        plat_clock_advance(step_ms);
        run_for(5);
    }
    return run_until(pred, 10000);
}

// The command lines of this test's own processes and their descendants, as any local user
// can read them in /proc.
std::string our_command_lines()
{
    std::map<int, int> parent;
    GDir *proc = g_dir_open("/proc", 0, nullptr);
    while (const char *entry = g_dir_read_name(proc)) {
        if (!g_ascii_isdigit(*entry))
            continue;
        gchar *stat = nullptr;
        if (g_file_get_contents((std::string("/proc/") + entry + "/stat").c_str(), &stat, nullptr, nullptr)) {
            // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
            const char *close = strrchr(stat, ')');
            int ppid = 0;
            if (close != nullptr && sscanf(close + 1, " %*c %d", &ppid) == 1)
                parent[atoi(entry)] = ppid;
        }
        g_free(stat);
    }
    g_dir_close(proc);
    std::string all;
    for (const auto &[pid, ppid] : parent) {
        bool ours = false;
        for (int p = pid, hops = 0; p > 1 && hops < 64 && !ours; p = parent.count(p) ? parent[p] : 0, hops++)
            ours = p == getpid();
        if (!ours)
            continue;
        gchar *data = nullptr;
        gsize len = 0;
        if (g_file_get_contents(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), &data, &len, nullptr)) {
            all.append(data, len);
            all += '\n';
        }
        g_free(data);
    }
    return all;
}

std::string client_control() { return install_dir() + "/client.ctl"; }

// One command line to the stand-in's control socket, which reaches it even without a window;
// FALSE when it could not be written.
bool tell_client(const std::string &line)
{
    GSocketClient *sc = g_socket_client_new();
    GSocketAddress *addr = g_unix_socket_address_new(client_control().c_str());
    GSocketConnection *conn = g_socket_client_connect(sc, G_SOCKET_CONNECTABLE(addr), nullptr, nullptr);
    std::string text = line + "\n";
    bool sent = conn != nullptr && g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(conn)),
                                                             text.data(), text.size(), nullptr, nullptr, nullptr);
    // The client reads the line from its own loop; a moment for it before the connection goes.
    run_for(50);
    if (conn != nullptr)
        g_object_unref(conn);
    g_object_unref(addr);
    g_object_unref(sc);
    return sent;
}

void quit_client()
{
    if (!ostrel_isClientRunning())
        return;
    if (tell_client("quit") && run_until([] { return !ostrel_isClientRunning(); }, 10000))
        return;
    notifyClientEngine("-quit");
    if (!ostrel_bridge_client_known()) {
        ostrel_bridge_set_client(getHwndClientEngine());
        notifyClientEngine("-quit");
        ostrel_bridge_set_client(0);
    }
    run_until([] { return !ostrel_isClientRunning(); }, 10000);
}

class LauncherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        DebugLog::install();
        g_setenv("OSTREL_CLIENT3D_LOG", client_log().c_str(), TRUE);
        g_setenv("OSTREL_CLIENT3D_KEEPALIVE_MS", "0", TRUE);
        g_setenv("OSTREL_CLIENT3D_CONTROL", client_control().c_str(), TRUE);
        g_setenv("OSTREL_PATCHER_LOG", patcher_log().c_str(), TRUE);
    }

    void SetUp() override
    {
        wipe_accounts();
        activate_status(CORVAX_STATUS_AVAILABLE);
        web().control("reset");
        web().control("clear");
        g_unsetenv("OSTREL_CLIENT3D_START");
        g_unsetenv("OSTREL_PATCHER_RESULT");
        g_unlink(client_log().c_str());
        g_unlink(patcher_log().c_str());
        world = ostrel_getAccount();
        ostrel_accountSetEmail(world, "bob@example.com");
        ostrel_accountSetPassword(world, "bobpass");
        world_core_account("bob");
        ASSERT_TRUE(ostrel_accountIsConnected(world));
        DebugLog::clear();
    }

    void TearDown() override
    {
        quit_client();
        destroy_message_dialogs();
        ostrel_bridge_set_client(0);
        setPatchUrlOverride(nullptr);
    }

    // The page names the stand-in recorded, in order.
    std::vector<std::string> pages()
    {
        std::vector<std::string> out;
        std::string log = web().analytics();
        // The start-up's own view may come late.
        for (size_t at = log.find("&utmp=/"); at != std::string::npos; at = log.find("&utmp=/", at + 1)) {
            size_t start = at + 7;
            std::string page = log.substr(start, log.find('&', start) - start);
            if (page != "tray-init")
                out.push_back(page);
        }
        return out;
    }

    bool one_dialog(const char *text)
    {
        auto dialogs = message_dialogs();
        return dialogs.size() == 1 && dialog_text(dialogs[0]) == text;
    }

    OstrelAccount *world = nullptr;
};

GtkWidget *open_menu()
{
    click_icon(3);
    run_until([] { return shown_tray_menu() != nullptr; });
    return shown_tray_menu();
}

TEST_F(LauncherTest, Go3DRunsThePatcherAndTheClient)
{
    GtkWidget *menu = open_menu();
    ASSERT_NE(menu, nullptr);
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), find_by_name(menu, "itmGo3D"), TRUE);
    drain();
    EXPECT_TRUE(ostrel_isPatcherRunning());
    EXPECT_NE(text_of(patcher_log()).find("launch 3296 ostrel://3296 [] bob@example.com (null)"), std::string::npos)
        << text_of(patcher_log());
    EXPECT_FALSE(window_shown()) << "the patcher shows its own progress";

    // Patched: the progress window follows until the client's window is there.
    plat_clock_advance(200);
    ASSERT_TRUE(run_until(window_shown));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(getPatcherWindow())), "Starting Ostrel 3D World");
    EXPECT_EQ(status_markup(), "<span color='#ffffff'>Starting Ostrel 3D World...</span>");
    ASSERT_TRUE(run_until([] { return text_of(client_log()).find("ready ") != std::string::npos; }, 15000))
        << text_of(client_log()) << DebugLog::all();
    screenshot_window("patcher-window", getPatcherWindow(), 0);
    EXPECT_TRUE(advance_until([] { return !window_shown(); }, 2000));
    EXPECT_EQ(status_markup(), "<span color='#ffffff'></span>");
    EXPECT_TRUE(message_dialogs().empty());

    // The client's arguments, one each; it reads the password from its command line, which
    // is the channel it expects, and no log line holds it.
    std::string ew = std::to_string(ostrel_bridge_window());
    std::string start = text_of(client_log()).substr(0, text_of(client_log()).find('\n'));
    EXPECT_EQ(start, "start -guostrel://3296 -ubob@example.com -p(given) -ew" + ew + " -k" + web().prefix() +
                         "patch/3296/");
    std::string lines = our_command_lines();
    EXPECT_NE(lines.find("VLQClient.exe"), std::string::npos) << lines;
    EXPECT_NE(lines.find(std::string("-pbobpass") + '\0'), std::string::npos) << lines;
    EXPECT_EQ(DebugLog::all().find("bobpass"), std::string::npos);
    std::string logged = std::string("doLaunchClient: \"") + install_dir() + "/ULMA/3296/VLQClient.exe\" " +
                         "\"-guostrel://3296\" -ubob@example.com  -ew" + ew + "  \"-k" + web().prefix() +
                         "patch/3296/\"\n";
    EXPECT_TRUE(DebugLog::has(logged)) << DebugLog::all();

    // A running client is told where to go; no progress window for it.
    EXPECT_TRUE(launch3DClient("hat_42", nullptr));
    EXPECT_FALSE(window_shown());
    EXPECT_TRUE(launch3DClient("", "ostrel://world/garden"));
    ASSERT_TRUE(run_until([&] { return text_of(client_log()).find("-guostrel://world/garden") != std::string::npos; }));
    std::string log = text_of(client_log());
    EXPECT_NE(log.find("recv " + ew + " -tryhat_42\n"), std::string::npos) << log;
    EXPECT_NE(log.find("recv " + ew + " -guostrel://world/garden\n"), std::string::npos) << log;

    // Views sent close together may arrive in any order.
    std::vector<std::string> expected = {"tray-client-exists", "tray-client-exists", "tray-go3d",
                                         "tray-launch-client", "tray-launch-client", "tray-launch-client",
                                         "tray-patch"};
    ASSERT_TRUE(run_until([&] { return pages().size() >= expected.size(); }));
    std::vector<std::string> got = pages();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

// Each failing start ends in its dialog, with the progress window gone.
TEST_F(LauncherTest, FailedStartsEndInTheErrorDialog)
{
    struct Case {
        const char *what;
        const char *client_start;    // OSTREL_CLIENT3D_START
        const char *server_list;     // a rule for the server list: mode and extra
        guint64 clock_ms;            // how far the test clock may go
        const char *dialog;
    } cases[] = {
        {"the client ends at start-up", "exit", nullptr, 0, kFatal},
        {"the client never shows its window", "no-window", nullptr, 120000, kFatal},
        {"the server list does not answer", nullptr, "mode=fail&count=-1", 60000, kNetwork},
        {"the server list names a patch address in the clear", nullptr,
         "mode=reply&body=1%3BOstrel%3B3296%3B2%3B8%3Blive%3Bhttp%3A%2F%2Fpatch.example%2Fp%2F%3B", 0, kNetwork},
    };
    // Each case's own failure is checked in the debug log below.
    ExpectLog ended("ostrel", LogLevel::Error, "doLaunchClient: VLQClient ended before its window appeared*");
    ExpectLog no_window("ostrel", LogLevel::Error, "launch3DClient: no 3D client window after 120 s");
    ExpectLog unanswered("util", LogLevel::Warning, "fetch failed: 127.0.0.1 answered 500 Internal Server Error");
    ExpectLog retried("ostrel", LogLevel::Warning, "parsePatchUrl: [ERR] 127.0.0.1 answered 500 *, retries: ?");
    ExpectLog no_patch("ostrel", LogLevel::Warning, "ostrel_launchClient: fetching patch URL failed: *");
    ExpectLog in_clear("ostrel", LogLevel::Error, "doLaunchClient: refusing the patch address http://patch.example/p/");
    ExpectLog not_launched("ostrel", LogLevel::Warning, "ostrel_launchClient: launching failed");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        web().control("reset");
        if (c.client_start != nullptr)
            g_setenv("OSTREL_CLIENT3D_START", c.client_start, TRUE);
        else
            g_unsetenv("OSTREL_CLIENT3D_START");
        if (c.server_list != nullptr)
            web().control("rule", std::string("page=serverlist.aspx&") + c.server_list);
        EXPECT_TRUE(launch3DClient(nullptr, nullptr));
        EXPECT_TRUE(window_shown());
        if (c.client_start != nullptr) {
            ASSERT_TRUE(run_until([] { return text_of(client_log()).find("start ") != std::string::npos; }, 15000));
        }
        EXPECT_TRUE(advance_until([&] { return !message_dialogs().empty(); }, c.clock_ms)) << DebugLog::all();
        EXPECT_TRUE(one_dialog(c.dialog));
        EXPECT_FALSE(window_shown());
        destroy_message_dialogs();
        quit_client();
        g_unlink(client_log().c_str());
    }
    EXPECT_TRUE(DebugLog::has("VLQClient ended before its window appeared (exit status 3)"));
    EXPECT_TRUE(DebugLog::has("no 3D client window after 120 s"));
    EXPECT_TRUE(DebugLog::has("refusing the patch address http://patch.example/p/"));
}

// A running client that hangs holds up nothing: the destination goes without waiting, and
// when no answer comes within the send time-out the member hears the client cannot be reached.
TEST_F(LauncherTest, AHungRunningClientEndsInTheUnreachableDialog)
{
    EXPECT_TRUE(launch3DClient(nullptr, nullptr));
    ASSERT_TRUE(run_until([] { return text_of(client_log()).find("ready ") != std::string::npos; }, 15000));
    ASSERT_TRUE(advance_until([] { return !window_shown(); }, 2000));
    ASSERT_TRUE(tell_client("hang 1500"));
    plat_hwnd_set_send_timeout(500);
    ostrel_test::ExpectLog failed("ostrel", ostrel_test::LogLevel::Error, "doLaunchClient: sending to the client failed: *");
    // The call returns at once (the page views it sends write their files on the loop, so the
    // loop's gaps are not the measure here). The time-out is timed from before the send: a
    // busy machine may hold this process for longer than it anywhere after.
    gint64 sent_at = g_get_monotonic_time(), start = ostrel_test::usable_time_us();
    EXPECT_TRUE(launch3DClient("", "ostrel://world/garden"));
    EXPECT_LT(ostrel_test::usable_time_us() - start, 250000);
    EXPECT_TRUE(run_until([] { return !message_dialogs().empty(); }, 5000));
    EXPECT_GE(g_get_monotonic_time() - sent_at, 500 * 1000) << "before the send time-out";
    plat_hwnd_set_send_timeout(2000);
    EXPECT_TRUE(one_dialog(kUnreachable));
    EXPECT_TRUE(DebugLog::has("doLaunchClient: sending to the client failed")) << DebugLog::all();
    // Awake again, the client has the destination all the same.
    EXPECT_TRUE(run_until([] { return text_of(client_log()).find("-guostrel://world/garden") != std::string::npos; },
                          10000));
}

TEST_F(LauncherTest, PatcherThatDoesNotStartEndsInTheErrorDialog)
{
    g_setenv("OSTREL_PATCHER_RESULT", "fail", TRUE);
    ExpectLog failed("ostrel", LogLevel::Error, "launchPatcher: IClientPatcher::LaunchPatcher failed, hr=0x80004005");
    EXPECT_FALSE(ostrel_go3D());
    EXPECT_TRUE(one_dialog(kFatal));
    EXPECT_TRUE(DebugLog::has("launchPatcher: IClientPatcher::LaunchPatcher failed, hr=0x80004005"));

    // The main world drops an override; a world address from a friend that is no world
    // address never reaches the patcher.
    destroy_message_dialogs();
    g_unsetenv("OSTREL_PATCHER_RESULT");
    g_unlink(patcher_log().c_str());
    setPatchUrlOverride("https://patch.example/");
    ExpectLog refused("ostrel", LogLevel::Error, "launchPatcher: refusing the world address ostrel://world/x \"-kscript\"");
    EXPECT_FALSE(launchPatcher("ostrel://world/x \"-kscript\""));
    EXPECT_EQ(getPatchUrlOverride(), nullptr);
    EXPECT_TRUE(one_dialog(kFatal));
    EXPECT_EQ(text_of(patcher_log()).find("launch"), std::string::npos) << text_of(patcher_log());
}

// The tray's other events, each with its page view at the stand-in.
TEST_F(LauncherTest, TrayEventsSendTheirPageViews)
{
    wipe_accounts();
    for (gboolean remember : {gboolean(TRUE), gboolean(FALSE)}) {
        ostrel_accountSetPassword(world, "bobpass");
        ostrel_accountSetRememberPassword(world, remember);
        ostrel_signIn(FALSE, nullptr, nullptr);
        ASSERT_TRUE(run_until([&] { return ostrel_accountIsConnected(world); }, 10000)) << DebugLog::all();
    }
    // The second sign-in, made while connected, ends too.
    ASSERT_TRUE(run_until([] { return web().count("gamelogin.aspx") >= 2; }));
    run_for(100);

    EXPECT_TRUE(ostrel_meetIn3D("alice"));
    ASSERT_TRUE(run_until([] { return ostrel_isPatcherRunning(); }));
    EXPECT_NE(text_of(patcher_log()).find("launch 3296 ostrel://world/garden [] bob@example.com"), std::string::npos);
    // Twice is no failure: the one run goes on.
    EXPECT_FALSE(launchPatcher(nullptr));
    EXPECT_TRUE(message_dialogs().empty());
    ostrel_patcher_cancel();

    ostrel_showLoginWindow(world, FALSE, nullptr, nullptr, FALSE, TRUE);
    GtkToggleButton *autostart = GTK_TOGGLE_BUTTON(find_by_name(ostrel_getLoginWindow(), "chkRunOnStartup"));
    gtk_toggle_button_set_active(autostart, !gtk_toggle_button_get_active(autostart));
    gtk_toggle_button_set_active(autostart, !gtk_toggle_button_get_active(autostart));
    ostrel_hideLoginWindow();

    GtkWidget *menu = open_menu();
    ASSERT_NE(menu, nullptr);
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), find_by_name(menu, "itmSignOut"), TRUE);
    drain();

    std::vector<std::string> expected = {"tray-login-once", "tray-login-persist", "tray-logout", "tray-mm3d",
                                         "tray-patch", "tray-patch", "tray-setautostart", "tray-setmanualstart"};
    ASSERT_TRUE(run_until([&] { return pages().size() >= expected.size(); })) << web().analytics();
    std::vector<std::string> got = pages();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

TEST(LauncherForms, CommandLineAndArguments)
{
    struct Line {
        const char *dir, *try_on, *expected;
    } lines[] = {
        {"/opt/W", nullptr, "\"/opt/W/VLQClient.exe\" \"-guostrel://3296\" -ua@b -ppass -ew1234  \"-khttp://x/y\""},
        {"/opt/W/", "", "\"/opt/W/VLQClient.exe\" \"-guostrel://3296\" -ua@b -ppass -ew1234  \"-khttp://x/y\""},
        {"/opt/W", "hat_1", "\"/opt/W/VLQClient.exe\" \"-guostrel://3296\" -tryhat_1 -ua@b -ppass -ew1234  \"-khttp://x/y\""},
    };
    for (const auto &l : lines) {
        gchar *line = ostrel_clientCommandLine(l.dir, "ostrel://3296", l.try_on, "a@b", "-ppass", 1234, "http://x/y");
        EXPECT_STREQ(line, l.expected);
        g_free(line);
    }

    std::string long_address = "ostrel://" + std::string(491, 'a');
    struct Value {
        gboolean (*check)(const gchar *);
        std::string value;
        bool ok;
    } values[] = {
        {ostrel_isValidGotoUrl, "ostrel://world/plaza?x=10&y=20", true},
        {ostrel_isValidGotoUrl, "OSTREL://3296", true},
        {ostrel_isValidGotoUrl, long_address, true},
        {ostrel_isValidGotoUrl, long_address + "a", false},
        {ostrel_isValidGotoUrl, "ostrel://a b", false},
        {ostrel_isValidGotoUrl, "ostrel://a\"", false},
        {ostrel_isValidGotoUrl, "ostrel://a\tb", false},
        {ostrel_isValidGotoUrl, "http://world/", false},
        {ostrel_isValidTryOn, "hat_42", true},
        {ostrel_isValidTryOn, "item-7.b", true},
        {ostrel_isValidTryOn, "hat 42", false},
        {ostrel_isValidTryOn, "-kx", true},
        {ostrel_isValidTryOn, "a/b", false},
        {ostrel_isValidPatchUrl, "https://patch.example/3296/", true},
        {ostrel_isValidPatchUrl, "http://127.0.0.1:8380/patch/3296/", true},
        {ostrel_isValidPatchUrl, "http://localhost/p", true},
        {ostrel_isValidPatchUrl, "http://patch.example/", false},
        {ostrel_isValidPatchUrl, "https://patch.example/a b", false},
        {ostrel_isValidPatchUrl, "ftp://patch.example/", false},
        {ostrel_isValidPatchUrl, "https:///nohost", false},
    };
    for (const auto &v : values)
        EXPECT_EQ(v.check(v.value.c_str()) != FALSE, v.ok) << v.value;
    EXPECT_FALSE(ostrel_isValidGotoUrl(nullptr));
    EXPECT_FALSE(ostrel_isValidTryOn(""));
    EXPECT_FALSE(ostrel_isValidPatchUrl(nullptr));
}

TEST_F(LauncherTest, ProgressWindowStatusAndSpinner)
{
    GtkWidget *window = getPatcherWindow();
    ASSERT_NE(window, nullptr);
    setPatcherStatus("Title <1>", "Patching <50%> & more", 5);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Title <1>");
    EXPECT_EQ(status_markup(), "<span color='#ffffff'>Patching &lt;50%&gt; &amp; more</span>");
    EXPECT_EQ(getPatcherWindowAnimationFrameNo(), 5);
    setPatcherStatus(nullptr, nullptr, -1);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Title <1>");
    EXPECT_EQ(status_markup(), "<span color='#ffffff'></span>");

    // It spins while shown, twelve frames a second, and cannot be closed by the member.
    showPatcherWindow();
    plat_clock_advance(1000 / 12);
    EXPECT_EQ(getPatcherWindowAnimationFrameNo(), 6);
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    ev->any.window = GDK_WINDOW(g_object_ref(window->window));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    EXPECT_TRUE(window_shown());
    GtkWidget *close = gtk_bin_get_child(GTK_BIN(find_by_name(window, "alignCloseButton")));
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(gtk_widget_is_sensitive(close));
    hidePatcherWindow();
    plat_clock_advance(1000);
    EXPECT_EQ(getPatcherWindowAnimationFrameNo(), 6);
}

} // namespace

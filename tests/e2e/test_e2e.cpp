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

// The main road, walked from outside as a member walks it: the demo world comes up, the
// program starts with the demo's folders, the member types e-mail and password into the
// sign-in window, friends come and go, one enters the world, and the member quits from the
// tray menu. The program is watched through its debug log, its windows and screenshots;
// the friends are driven step by step so that the timing is the test's.
//
// The steps build on each other and run in the order they are declared.

#include "botdriver.h"
#include "client3d_control.h"
#include "testsupport.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

using ostrel_test::read_file;
using ostrel_test::run_for;
using ostrel_test::run_until;

namespace {

// Notices stay quiet for this long after sign-on; the world layer's own rule.
constexpr int kQuietAfterSignOnMs = 3000;
// A friend notice's window (its layout's size), and its Meet in 3D button's centre in it.
constexpr int kNoticeWidth = 230, kNoticeHeight = 88;
constexpr int kMeetButtonX = 120, kMeetButtonY = 66;

std::string env_or(const char *name, const char *fallback)
{
    const char *v = g_getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

// Runs a program to its end; its standard output, or "" when it could not run or failed.
std::string run(const std::vector<std::string> &args, int *exit_status = nullptr)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    gchar *out = nullptr;
    gint status = -1;
    GError *error = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                      nullptr, &status, &error)) {
        ADD_FAILURE() << args[0] << ": " << error->message;
        g_error_free(error);
        return {};
    }
    std::string result = out != nullptr ? out : "";
    g_free(out);
    if (exit_status != nullptr)
        *exit_status = g_spawn_check_wait_status(status, nullptr) ? 0 : status;
    return result;
}

bool matches(const std::string &text, const char *pattern)
{
    return g_regex_match_simple(pattern, text.c_str(), G_REGEX_MULTILINE, GRegexMatchFlags(0));
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

Geometry geometry(const std::string &window)
{
    Geometry g;
    std::string out = run({"xdotool", "getwindowgeometry", "--shell", window});
    sscanf(strstr(out.c_str(), "X=") ? strstr(out.c_str(), "X=") : "", "X=%d", &g.x);
    sscanf(strstr(out.c_str(), "Y=") ? strstr(out.c_str(), "Y=") : "", "Y=%d", &g.y);
    sscanf(strstr(out.c_str(), "WIDTH=") ? strstr(out.c_str(), "WIDTH=") : "", "WIDTH=%d", &g.width);
    sscanf(strstr(out.c_str(), "HEIGHT=") ? strstr(out.c_str(), "HEIGHT=") : "", "HEIGHT=%d",
           &g.height);
    return g;
}

// Visible windows whose title matches the pattern.
std::vector<std::string> windows(const std::string &title_pattern, bool visible_only = true)
{
    std::vector<std::string> args = {"xdotool", "search"};
    if (visible_only)
        args.push_back("--onlyvisible");
    args.insert(args.end(), {"--name", title_pattern});
    std::vector<std::string> ids;
    gchar **lines = g_strsplit(run(args).c_str(), "\n", -1);
    for (gchar **l = lines; *l != nullptr; l++)
        if (**l != '\0')
            ids.emplace_back(*l);
    g_strfreev(lines);
    return ids;
}

// The body of a plain HTTP GET on loopback, "" when it fails or the answer is not 200 OK.
std::string http_get(const std::string &url)
{
    GUri *uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr)
        return {};
    GSocketClient *client = g_socket_client_new();
    GSocketConnection *conn =
        g_socket_client_connect_to_host(client, g_uri_get_host(uri), guint16(g_uri_get_port(uri)), nullptr, nullptr);
    std::string reply;
    if (conn != nullptr) {
        const char *query = g_uri_get_query(uri);
        std::string req = std::string("GET ") + g_uri_get_path(uri) + (query != nullptr ? std::string("?") + query : "") +
                          " HTTP/1.0\r\nHost: " + g_uri_get_host(uri) + "\r\n\r\n";
        g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(conn)), req.data(), req.size(), nullptr,
                                  nullptr, nullptr);
        GInputStream *in = g_io_stream_get_input_stream(G_IO_STREAM(conn));
        char buf[4096];
        gssize n;
        while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0)
            reply.append(buf, size_t(n));
        g_object_unref(conn);
    }
    g_object_unref(client);
    g_uri_unref(uri);
    size_t body = reply.find("\r\n\r\n");
    if (body == std::string::npos || !g_regex_match_simple("^HTTP/1\\.[01] 200 ", reply.c_str(), G_REGEX_ANCHORED,
                                                           GRegexMatchFlags(0)))
        return {};
    return reply.substr(body + 4);
}

void click_at(int x, int y, int button = 1)
{
    // Without a window manager the focus follows the pointer.
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    run_for(150);
    run({"xdotool", "click", std::to_string(button)});
    run_for(150);
}

// The demo world's friends: the bot, driven line by line on its standard input.
using Friends = ostrel_test::BotDriver;

class MainRoad : public ::testing::Test {
protected:
    static inline std::string build_, dir_, shots_, program_log_, tray_before_;
    static inline std::map<std::string, std::string> env_;
    static inline Friends friends_;
    static inline GSubprocess *program_ = nullptr;
    static inline bool program_done_ = false;
    static inline gint64 signed_on_at_ = 0;
    static inline bool world_up_ = false;

    static void SetUpTestSuite()
    {
        build_ = env_or("OSTREL_BINARY_DIR", OSTREL_BINARY_DIR);
        dir_ = env_or("OSTREL_TEST_TMP", g_get_tmp_dir()) + std::string("/demo");
        shots_ = build_ + "/e2e-shots";
        program_log_ = env_or("OSTREL_TEST_TMP", g_get_tmp_dir()) + std::string("/ostrel.log");
        g_mkdir_with_parents(shots_.c_str(), 0755);

        g_setenv("OSTREL_DEMO_FRIENDS", "off", TRUE);
        int status = -1;
        run({std::string(OSTREL_SOURCE_DIR) + "/tools/demo/world.sh", "start", dir_, build_},
            &status);
        world_up_ = status == 0;
        if (!world_up_) {
            ADD_FAILURE() << "the demo world did not come up\n" << read_file(dir_ + "/xmpp.log");
            return;
        }
        env_ = ostrel_test::read_env_file(dir_ + "/env");
        // Bruno is out and about, Chen is away, Dara comes later, Emil never signs in.
        if (friends_.start(build_ + "/tools/ostrel-xmppbot", atoi(env_.at("OSTREL_XMPP_PORT").c_str()),
                           "localhost", env_.at("OSTREL_DEMO_XMPP_CA"), dir_ + "/friends.log")) {
            friends_("login bruno demo-bruno");
            friends_("login chen demo-chen");
            friends_("status bruno available Building a bridge");
            friends_("status chen away Back in ten");
        }
    }

    static void TearDownTestSuite()
    {
        if (program_ != nullptr) {
            if (!program_done_)
                g_subprocess_force_exit(program_);
            g_clear_object(&program_);
        }
        friends_.stop();
        // The debug log goes with the screenshots, for a look after a failure.
        ostrel_test::write_file(shots_ + "/ostrel.log", log());
        if (!world_up_)
            return;
        std::vector<std::string> pids;
        for (const char *f : {"webworld.pid", "xmpp/prosody.pid"})
            pids.push_back(read_file(dir_ + "/" + f));
        run({std::string(OSTREL_SOURCE_DIR) + "/tools/demo/world.sh", "stop", dir_});
        for (auto &p : pids) {
            int pid = atoi(p.c_str());
            if (pid > 0) {
                EXPECT_TRUE(run_until([&] { return kill(pid, 0) != 0; }, 5000))
                    << "the demo world left process " << pid << " running";
            }
        }
    }

    void SetUp() override
    {
        if (!world_up_)
            GTEST_SKIP() << "no demo world";
    }

    static std::string log() { return read_file(program_log_); }
    static std::string client_log() { return read_file(dir_ + "/client3d.log"); }
    // What the demo's web services were asked, one "GET path?query" line each.
    static std::string web_requests() { return http_get(env_.at("OSTREL_DEMO_WEB_URL") + "__control/requests"); }

    // How many friend notices are on screen; where the last one found is.
    static int notices_shown(Geometry *where = nullptr)
    {
        int n = 0;
        for (const auto &w : windows("^Ostrel$")) {
            Geometry g = geometry(w);
            if (g.width == kNoticeWidth && g.height == kNoticeHeight) {
                n++;
                if (where != nullptr)
                    *where = g;
            }
        }
        return n;
    }

    // Right-clicks the tray icon; the menu's place on the screen.
    static bool open_tray_menu(Geometry &menu)
    {
        std::vector<std::string> before = windows("^Ostrel$");
        std::string icon = tray_icon();
        if (icon.empty())
            return false;
        Geometry t = geometry(icon);
        // A pointer left resting on the icon has raised its tooltip, which would take the
        // click: it leaves first.
        run({"xdotool", "mousemove", "0", "0"});
        run_for(300);
        click_at(t.x + t.width / 2, t.y + t.height / 2, 3);
        return run_until(
            [&] {
                for (const auto &w : windows("^Ostrel$")) {
                    if (std::find(before.begin(), before.end(), w) != before.end())
                        continue;
                    Geometry g = geometry(w);
                    if (g.width > 60 && g.height > 60 && g.width != kNoticeWidth) {
                        menu = g;
                        return true;
                    }
                }
                return false;
            },
            5000);
    }

    static bool await_log(const char *pattern, int timeout_ms = 15000)
    {
        bool ok = run_until([&] { return matches(log(), pattern); }, timeout_ms);
        if (!ok)
            ADD_FAILURE() << "the program never logged /" << pattern << "/";
        return ok;
    }

    static void shot(const std::string &name)
    {
        std::string file = shots_ + "/" + name + ".png";
        int status = -1;
        run({"import", "-window", "root", file}, &status);
        EXPECT_EQ(status, 0) << "no screenshot " << file;
    }

    static std::string tray_icon()
    {
        std::vector<std::string> args = {"xdotool", "search", "--classname", "^ostrel-tray$"};
        std::string out = run(args);
        return out.substr(0, out.find('\n'));
    }

    static std::string tray_pixels()
    {
        std::string id = tray_icon();
        if (id.empty())
            return {};
        std::string file = dir_ + "/tray.rgb";
        g_unlink(file.c_str());
        run({"import", "-window", id, "-depth", "8", "rgb:" + file});
        return read_file(file);
    }

    // The program as run-demo.sh starts it: the demo's folders, registry and server port.
    static bool start_program()
    {
        gchar **envp = g_get_environ();
        for (const auto &[k, v] : env_)
            if (!g_str_has_prefix(k.c_str(), "OSTREL_DEMO_"))
                envp = g_environ_setenv(envp, k.c_str(), v.c_str(), TRUE);
        // It finds its installation beside its libraries, as it does for a member.
        envp = g_environ_unsetenv(envp, "OSTREL_INSTALL_DIR");
        // The 3D client stand-in it starts says what it was asked, and takes commands.
        envp = g_environ_setenv(envp, "OSTREL_CLIENT3D_LOG", (dir_ + "/client3d.log").c_str(), TRUE);
        envp = g_environ_setenv(envp, "OSTREL_CLIENT3D_CONTROL", (dir_ + "/client3d.ctl").c_str(), TRUE);
        envp = g_environ_unsetenv(envp, "OSTREL_DEMO_FRIENDS");
        GSubprocessLauncher *l = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
        g_subprocess_launcher_set_environ(l, envp);
        g_strfreev(envp);
        g_subprocess_launcher_set_stdout_file_path(l, program_log_.c_str());
        std::string exe = env_or("OSTREL_TREE", OSTREL_TREE) + std::string("/ostrel");
        GError *error = nullptr;
        program_ = g_subprocess_launcher_spawn(l, &error, exe.c_str(), "--debug", nullptr);
        g_object_unref(l);
        if (program_ == nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return false;
        }
        g_subprocess_wait_async(
            program_, nullptr, [](GObject *, GAsyncResult *, gpointer) { program_done_ = true; },
            nullptr);
        return true;
    }
};

TEST_F(MainRoad, SignsInThroughTheSignInWindow)
{
    ASSERT_TRUE(start_program());
    std::vector<std::string> signin;
    ASSERT_TRUE(run_until([&] { return !(signin = windows("^Ostrel Sign-In$")).empty(); }, 20000))
        << log();
    ASSERT_TRUE(run_until([] { return !tray_icon().empty(); }, 10000)) << "no tray icon";
    // The tray gives the icon its size a moment after embedding it, later on a loaded
    // machine: its picture is taken once it has that size and was drawn.
    ASSERT_TRUE(run_until(
        [] {
            std::string icon = tray_icon();
            Geometry t = icon.empty() ? Geometry{} : geometry(icon);
            return t.width > 1 && t.height > 1;
        },
        10000))
        << "the tray icon was never given its size";
    run_for(500);
    tray_before_ = tray_pixels();
    ASSERT_TRUE(matches(log(), "updatestatus: newstatus=1,")) << "the tray did not start offline";

    // The entries' places in the window's layout.
    Geometry g = geometry(signin.front());
    click_at(g.x + 160, g.y + 191);
    run({"xdotool", "type", "--delay", "30", env_.at("OSTREL_DEMO_EMAIL")});
    click_at(g.x + 160, g.y + 251);
    run({"xdotool", "type", "--delay", "30", env_.at("OSTREL_DEMO_PASSWORD")});
    run_for(300);
    shot("01-sign-in-window");
    run({"xdotool", "key", "Return"});

    ASSERT_TRUE(await_log("requestUserIdAndName: email=ava@ostrel\\.demo"));
    ASSERT_TRUE(await_log("Username is ava, ID is 4101"));
    // Signed on: the world layer asks for the member's picture and block list.
    ASSERT_TRUE(await_log("requestProfileImageUrl: user name=ava"));
    signed_on_at_ = g_get_monotonic_time();
    EXPECT_TRUE(run_until([] { return windows("^Ostrel Sign-In$").empty(); }, 10000))
        << "the sign-in window stayed";
    EXPECT_FALSE(matches(log(), "Sign-In Failed|getUserIdAndNameFailed"));
}

TEST_F(MainRoad, ListsTheFriendsWithTheirPresence)
{
    ASSERT_GT(signed_on_at_, 0) << "not signed in";
    EXPECT_TRUE(await_log("move node Bruno to Friends Online"));
    EXPECT_TRUE(await_log("move node Chen to Friends Online"));
    EXPECT_TRUE(await_log("move node (Emil|emil@localhost) to Friends Offline"));
    EXPECT_TRUE(await_log("chen@localhost: old status type=[a-z]+, curr status type=away"));

    // Presence changes while the member watches.
    ASSERT_TRUE(friends_("login dara demo-dara"));
    ASSERT_TRUE(friends_("status dara dnd Busy sculpting"));
    EXPECT_TRUE(await_log("move node Dara to Friends Online"));
    EXPECT_TRUE(await_log("dara@localhost: old status type=[a-z]+, curr status type=dnd"));
    EXPECT_FALSE(windows("^Friends List$").empty()) << "no friends list on screen";
    run_for(500);
    shot("02-friends-list");
}

TEST_F(MainRoad, MovesAFriendIntoTheWorldWithANotice)
{
    ASSERT_GT(signed_on_at_, 0) << "not signed in";
    // Arrivals right after sign-on stay quiet; this one must be heard.
    gint64 quiet_left_ms = kQuietAfterSignOnMs + 500 - (g_get_monotonic_time() - signed_on_at_) / 1000;
    if (quiet_left_ms > 0)
        run_for(int(quiet_left_ms));

    size_t before = log().size();
    ASSERT_TRUE(friends_("tune chen ostrel://world/harbour in Old Harbour"));
    ASSERT_TRUE(await_log("move node Chen to Friends in World"));
    run_for(300);
    shot("03-in-world");
    ASSERT_TRUE(await_log("ostrel-notify: OnTimer: notification window at final position"));
    EXPECT_NE(log().find("notification window at final position", before), std::string::npos);
    shot("04-notice");

    // Leaving the world puts Chen back among the friends online.
    size_t left = log().size();
    ASSERT_TRUE(friends_("untune chen"));
    EXPECT_TRUE(run_until(
        [&] { return log().find("move node Chen to Friends Online", left) != std::string::npos; },
        15000))
        << "Chen stayed in the world";
    ASSERT_TRUE(friends_("logout dara"));
    EXPECT_TRUE(run_until(
        [&] { return log().find("buddySignedOff: Dara", left) != std::string::npos; }, 15000));
}

// Meet in 3D and Go 3D in the demo's own configuration: the world's web services answer
// where the friend is and where the client's patches are, and the 3D client stand-in starts.
TEST_F(MainRoad, MeetsAFriendIn3DFromTheNotice)
{
    ASSERT_GT(signed_on_at_, 0) << "not signed in";
    size_t before = log().size();
    ASSERT_TRUE(friends_("tune bruno ostrel://world/plaza?x=20&y=31 in Central Plaza"));
    ASSERT_TRUE(run_until(
        [&] { return log().find("notification window at final position", before) != std::string::npos; }, 15000))
        << "no notice for Bruno";
    Geometry notice;
    notices_shown(&notice);
    ASSERT_GT(notice.width, 0) << "the notice is not on screen";
    click_at(notice.x + kMeetButtonX, notice.y + kMeetButtonY);

    ASSERT_TRUE(run_until([] { return client_log().find("start ") != std::string::npos; }, 20000))
        << "the 3D client did not start\n" << log();
    EXPECT_NE(client_log().find(" -guostrel://world/plaza?x=20&y=31 "), std::string::npos) << client_log();
    std::string asked = web_requests();
    EXPECT_NE(asked.find("GET /zhq/peopleInGame.aspx?game=1&action=getUrl&user=bruno"), std::string::npos) << asked;
    EXPECT_NE(asked.find("GET /zhq/serverlist.aspx?id=3296"), std::string::npos) << asked;
    EXPECT_TRUE(windows("^Error$").empty()) << "an error dialog came up";
    EXPECT_FALSE(matches(log(), "fetching patch URL failed")) << log();
    ASSERT_TRUE(friends_("untune bruno"));
    // Without a panel's work area the notices cover the tray; they go by themselves.
    EXPECT_TRUE(run_until([] { return notices_shown() == 0; }, 30000));
    run_for(300);
}

TEST_F(MainRoad, GoesTo3DFromTheTrayMenuAndTheClientLeaves)
{
    ASSERT_NE(client_log().find("start "), std::string::npos) << "no 3D client";
    Geometry menu;
    ASSERT_TRUE(open_tray_menu(menu)) << "no tray menu";
    // "Go 3D!" is the menu's first item.
    click_at(menu.x + menu.width / 2, menu.y + 12);
    // The client runs: it is sent the world's address.
    EXPECT_TRUE(run_until([] { return matches(client_log(), "^recv [0-9]+ -guostrel://3296$"); }, 20000))
        << client_log() << log();
    // The world's analytics service heard of both.
    std::string views = http_get(env_.at("OSTREL_DEMO_WEB_URL") + "__control/analytics");
    EXPECT_NE(views.find("utmp=/tray-mm3d"), std::string::npos) << views;
    EXPECT_NE(views.find("utmp=/tray-go3d"), std::string::npos) << views;
    EXPECT_TRUE(windows("^Error$").empty()) << "an error dialog came up";

    // The member leaves the 3D world before quitting the tray.
    std::vector<int> clients;
    for (int pid : ostrel_test::processes_with_env("HOME=" + env_.at("HOME")))
        if (read_file("/proc/" + std::to_string(pid) + "/cmdline").find("VLQClient.exe") != std::string::npos)
            clients.push_back(pid);
    ASSERT_EQ(clients.size(), 1u);
    kill(clients[0], SIGTERM);
    EXPECT_TRUE(run_until([&] { return kill(clients[0], 0) != 0; }, 10000));
}

// A friend's message opens a conversation window; the member reads it, answers by typing, and
// sees the friend typing back; the tray shows the unread message until the window is read.
TEST_F(MainRoad, TalksWithAFriendInAConversationWindow)
{
    ASSERT_GT(signed_on_at_, 0) << "not signed in";
    // Without a window manager the window under the pointer has the focus: the pointer waits
    // at the screen's edge while the window opens.
    run({"xdotool", "mousemove", "1279", "500"});
    run_for(300);
    size_t before = log().size();
    ASSERT_TRUE(friends_("say bruno ava Hi Ava, are you around?"));
    std::vector<std::string> found;
    ASSERT_TRUE(run_until([&] { return !(found = windows("^Bruno$")).empty(); }, 15000))
        << "no conversation window\n" << log().substr(before);
    std::string win = found.front();
    EXPECT_TRUE(run_until(
        [&] { return log().find("newpending=1", before) != std::string::npos; }, 10000))
        << "the tray did not show the unread message";
    run_for(500);
    shot("06-conversation-window");

    ASSERT_TRUE(friends_("typing bruno ava composing"));
    EXPECT_TRUE(run_until(
        [&] { return matches(log().substr(before), "typing notice in bruno@localhost: Bruno is typing"); },
        10000))
        << "the friend's typing notice did not show";
    run_for(300);
    shot("07-friend-typing");

    // The member clicks into the input line: the window takes the focus, as a window manager
    // gives it (without one, the X server gives it where it is asked to), and is read.
    Geometry g = geometry(win);
    size_t read_at = log().size();
    run({"xdotool", "windowfocus", win});
    click_at(g.x + g.width / 2, g.y + g.height - 25);
    EXPECT_TRUE(run_until(
        [&] { return log().find("newpending=0", read_at) != std::string::npos; }, 10000))
        << "the pending state did not clear\n" << log().substr(read_at);
    run({"xdotool", "type", "--delay", "30", "Fine, thanks! See you in the plaza."});
    run({"xdotool", "key", "Return"});
    EXPECT_TRUE(run_until(
        [&] {
            return read_file(dir_ + "/friends.log")
                       .find("message bruno ava@localhost Fine, thanks! See you in the plaza.") !=
                   std::string::npos;
        },
        15000))
        << "Bruno did not get the answer\n" << read_file(dir_ + "/friends.log");
    run_for(300);
    shot("08-answer-sent");

    // Closed from its menu ("Close" is the last item), the conversation goes with its window.
    std::vector<std::string> before_menu = windows("^Ostrel$");
    click_at(g.x + 25, g.y + 10);
    Geometry menu;
    ASSERT_TRUE(run_until(
        [&] {
            for (const auto &w : windows("^Ostrel$")) {
                if (std::find(before_menu.begin(), before_menu.end(), w) != before_menu.end())
                    continue;
                Geometry m = geometry(w);
                if (m.height > 40 && m.y > g.y) {
                    menu = m;
                    return true;
                }
            }
            return false;
        },
        5000))
        << "no Options menu";
    click_at(menu.x + menu.width / 2, menu.y + menu.height - 12);
    EXPECT_TRUE(run_until([&] { return windows("^Bruno$").empty(); }, 10000)) << "the window stayed";
}

// The 3D client reports the zones the member walks into: the program chats in each zone's
// room with the friends there, tells the friends where the member is, follows the member to
// the next zone and leaves when the client goes.
TEST_F(MainRoad, ChatsInTheZonesTheClientReports)
{
    ASSERT_GT(signed_on_at_, 0) << "not signed in";
    auto count = [](const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    int clients_before = count(client_log(), "\nready ");
    Geometry menu;
    ASSERT_TRUE(open_tray_menu(menu)) << "no tray menu";
    click_at(menu.x + menu.width / 2, menu.y + 12);
    ASSERT_TRUE(run_until([&] { return count(client_log(), "\nready ") > clients_before; }, 30000))
        << "the 3D client did not start again\n" << client_log();
    ostrel_test::Client3DControl client(dir_ + "/client3d.ctl");
    ASSERT_TRUE(client.ok());
    std::string screen = client.cmd("geometry");
    int cx = -1, cy = -1;
    ASSERT_EQ(sscanf(screen.c_str(), "ok %d %d", &cx, &cy), 2) << screen;
    run({"xdotool", "mousemove", "1279", "1000"});

    const std::string plaza = "plaza.zone@conference.localhost", harbour = "harbour.zone@conference.localhost";
    ASSERT_TRUE(friends_("join bruno " + plaza + " bruno"));
    size_t before = log().size();
    EXPECT_EQ(client.send("-roomava ostrel://3296/plaza.zone Central Plaza"), 0);
    std::vector<std::string> found;
    ASSERT_TRUE(run_until([&] { return !(found = windows("^Central Plaza$")).empty(); }, 20000))
        << "no zone chat window\n" << log().substr(before);
    EXPECT_TRUE(friends_.wait_for_output("tune bruno ava@localhost in Central Plaza|ostrel://3296/plaza.zone"))
        << "the friends do not see where the member is";
    // The window shows as soon as it is mapped; the server may answer for it before it has
    // taken the position the program asked in the same breath.
    Geometry g;
    run_until([&] {
        g = geometry(found.front());
        return g.x == cx && g.y == cy;
    }, 5000);
    EXPECT_EQ(g.x, cx) << "the zone chat lies over the client's window";
    EXPECT_EQ(g.y, cy);

    ASSERT_TRUE(friends_("chat bruno " + plaza + " Welcome to the plaza, Ava!"));
    EXPECT_TRUE(await_log("language-filter: \\[bruno\\] \\[Welcome to the plaza, Ava!"))
        << "the zone chat did not show Bruno's words";
    run_for(500);
    shot("09-zone-chat");

    run({"xdotool", "windowfocus", found.front()});
    click_at(g.x + g.width / 2, g.y + g.height - 25);
    run({"xdotool", "type", "--delay", "30", "Hi Bruno!"});
    run({"xdotool", "key", "Return"});
    EXPECT_TRUE(friends_.wait_for_output("room bruno plaza.zone ava Hi Bruno!")) << "Bruno did not hear the member";

    // The next zone: the program moves to its room and tells the friends.
    ASSERT_TRUE(friends_("join bruno " + harbour + " bruno"));
    EXPECT_EQ(client.send("-roomava ostrel://3296/harbour.zone Old Harbour"), 0);
    EXPECT_TRUE(run_until([&] { return !windows("^Old Harbour$").empty(); }, 20000)) << "no window for the next zone";
    EXPECT_TRUE(run_until([&] { return windows("^Central Plaza$").empty(); }, 10000)) << "the old zone's room stayed";
    EXPECT_TRUE(friends_.wait_for_output("tune bruno ava@localhost in Old Harbour|ostrel://3296/harbour.zone"));
    run_for(300);
    shot("10-next-zone");

    // The client goes: once it has been silent for 30 s the zone is left and the tune ends.
    client.cmd("quit");
    EXPECT_TRUE(await_log("Callback: keep alive timeout", 45000));
    EXPECT_TRUE(run_until([&] { return windows("^Old Harbour$").empty(); }, 10000)) << "the zone chat stayed";
    EXPECT_TRUE(friends_.wait_for_output("tune bruno ava@localhost |")) << "the friends still see the member in the zone";
    friends_("leave bruno " + plaza);
    friends_("leave bruno " + harbour);
}

// The web site's pages that the program opens in the browser are there.
TEST_F(MainRoad, TheWorldsWebSiteHasThePagesTheProgramOpens)
{
    for (const char *page : {"ostreltray.aspx?goto=register", "lostPassword.aspx", "ostreltray.aspx?goto=profile&arg0=ava"})
        EXPECT_NE(http_get(env_.at("OSTREL_DEMO_WEB_URL") + page).find("<html>"), std::string::npos) << page;
}

TEST_F(MainRoad, TrayIconReflectsTheMembersState)
{
    ASSERT_GT(signed_on_at_, 0) << "not signed in";
    EXPECT_TRUE(matches(log(), "updatestatus: newstatus=2, newpending=0, newconn=0"));
    std::string after = tray_pixels();
    ASSERT_FALSE(after.empty());
    ASSERT_EQ(after.size(), tray_before_.size());
    EXPECT_NE(after, tray_before_) << "the tray icon looks the same signed in as signed out";
}

// Every process that runs with the demo member's home folder: the program and its children.
std::vector<int> member_processes(const std::string &home)
{
    return ostrel_test::processes_with_env("HOME=" + home);
}

std::string describe(const std::vector<int> &pids)
{
    std::string text;
    for (int pid : pids) {
        std::string cmd = read_file("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(cmd.begin(), cmd.end(), '\0', ' ');
        text += std::to_string(pid) + " " + cmd + "\n";
    }
    return text;
}

TEST_F(MainRoad, QuitsFromTheTrayMenuLeavingNoProcess)
{
    ASSERT_NE(program_, nullptr);
    ASSERT_FALSE(program_done_) << "the program ended early:\n" << log();
    std::string home = env_.at("HOME");
    EXPECT_FALSE(member_processes(home).empty()) << "the program is not among the member's processes";

    // Without a panel's work area the notice covers the tray; it goes by itself.
    EXPECT_TRUE(run_until([] { return matches(log(), "hide and destroy notification window"); },
                          30000));
    run_for(300);
    Geometry menu;
    ASSERT_TRUE(open_tray_menu(menu)) << "no tray menu";
    run_for(300);
    shot("05-tray-menu");
    // "Quit" is the menu's last item.
    click_at(menu.x + menu.width / 2, menu.y + menu.height - 12);

    ASSERT_TRUE(run_until([] { return program_done_; }, 20000)) << "the program did not quit";
    EXPECT_TRUE(g_subprocess_get_if_exited(program_));
    EXPECT_EQ(g_subprocess_get_exit_status(program_), 0) << log();
    EXPECT_TRUE(run_until([&] { return member_processes(home).empty(); }, 5000))
        << "left behind: " << describe(member_processes(home));
}

TEST_F(MainRoad, KeepsNoPasswordInTheClear)
{
    ASSERT_TRUE(program_done_) << "the program is still running";
    const std::string password = env_.at("OSTREL_DEMO_PASSWORD");
    gchar *b64 = g_base64_encode(reinterpret_cast<const guchar *>(password.data()), password.size());
    std::string encoded = b64;
    g_free(b64);
    int files = 0;
    std::vector<std::string> folders = {env_.at("HOME")};
    while (!folders.empty()) {
        std::string folder = folders.back();
        folders.pop_back();
        GDir *d = g_dir_open(folder.c_str(), 0, nullptr);
        if (d == nullptr)
            continue;
        for (const char *e; (e = g_dir_read_name(d)) != nullptr;) {
            std::string path = folder + "/" + e;
            if (g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK))
                continue;
            if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
                folders.push_back(path);
                continue;
            }
            files++;
            std::string text = read_file(path);
            EXPECT_EQ(text.find(password), std::string::npos) << path << " holds the password";
            EXPECT_EQ(text.find(encoded), std::string::npos) << path << " holds it in base64";
        }
        g_dir_close(d);
    }
    // The account file at least was written, so there was something to look at.
    EXPECT_TRUE(g_file_test((env_.at("XDG_CONFIG_HOME") + "/Ostrel/3296/ostrel.xml").c_str(),
                            G_FILE_TEST_EXISTS));
    EXPECT_GT(files, 0);
    EXPECT_EQ(log().find(password), std::string::npos) << "the debug log holds the password";
}

} // namespace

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
#include <gtest/gtest.h>

#include "peer.h"
#include "testsupport.h"

#include "platform/clock.h"
#include "platform/hwnd.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace platform_test;

namespace {

struct Seen {
    guint msg;
    PlatWParam w;
    PlatLParam l;
    std::string data;
    guint64 dw = 0;
};

std::vector<Seen> seen;

PlatLResult record_proc(PlatHwnd hwnd, guint msg, PlatWParam w, PlatLParam l, gpointer user)
{
    Seen s{msg, w, l, {}};
    if (msg == PLAT_WM_COPYDATA) {
        auto *cd = reinterpret_cast<const PlatCopyData *>(gintptr(l));
        s.data.assign(static_cast<const char *>(cd->lpData), cd->cbData);
        s.dw = cd->dwData;
    }
    seen.push_back(s);
    if (msg == plat_register_window_message("Test.Echo"))
        return l * 2;
    return user ? GPOINTER_TO_INT(user) : plat_hwnd_def_window_proc(hwnd, msg, w, l);
}

class HwndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        seen.clear();
        plat_hwnd_register_class("TestLocal", record_proc);
        plat_hwnd_set_send_timeout(2000);
    }
    void TearDown() override
    {
        for (PlatHwnd h : mine)
            plat_hwnd_destroy(h);
        plat_hwnd_unregister_class("TestLocal");
        for (GPid p : peers)
            stop_peer(p, SIGKILL);
    }
    PlatHwnd make(const char *title, int answer = 0)
    {
        GError *error = nullptr;
        PlatHwnd h = plat_hwnd_create("TestLocal", title, GINT_TO_POINTER(answer), &error);
        EXPECT_NE(h, 0u) << (error ? error->message : "");
        g_clear_error(&error);
        mine.push_back(h);
        return h;
    }
    PlatHwnd peer(const std::string &title, const std::string &handle = "", const std::string &mode = "")
    {
        std::vector<std::string> args{"window", title};
        if (!handle.empty() || !mode.empty())
            args.push_back(handle.empty() ? "0" : handle);
        if (!mode.empty())
            args.push_back(mode);
        std::string ready;
        GPid pid = start_peer(args, &ready);
        EXPECT_TRUE(g_str_has_prefix(ready.c_str(), "ready ")) << ready;
        peers.push_back(pid);
        pids.push_back(pid);
        PlatHwnd h = 0;
        if (ready.size() > 6)
            plat_hwnd_parse(ready.c_str() + 6, &h);
        return h;
    }
    std::vector<PlatHwnd> mine;
    std::vector<GPid> peers, pids;
};

std::string path_of(PlatHwnd h) { return std::string(plat_hwnd_dir()) + "/" + std::to_string(h); }

TEST_F(HwndTest, LocalWindowLifecycleAndMessages)
{
    EXPECT_FALSE(plat_hwnd_register_class("testlocal", record_proc)) << "class names ignore case";
    PlatHwnd h = make("One", 5);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].msg, PLAT_WM_CREATE);
    EXPECT_TRUE(g_file_test(path_of(h).c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(plat_hwnd_find("TESTLOCAL", "one"), h);
    EXPECT_EQ(plat_hwnd_find("TestLocal", "Two"), 0u);

    PlatLResult r = 0;
    const char text[] = "-ping alice";
    ASSERT_TRUE(plat_hwnd_send_copydata(h, 77, 3296, text, sizeof text, &r, nullptr));
    EXPECT_EQ(r, 5);
    EXPECT_EQ(seen.back().msg, PLAT_WM_COPYDATA);
    EXPECT_EQ(seen.back().w, 77u);
    EXPECT_EQ(seen.back().dw, 3296u);
    EXPECT_EQ(seen.back().data, std::string(text, sizeof text));

    // Posted messages run later, from the main loop.
    size_t before = seen.size();
    ASSERT_TRUE(plat_hwnd_post_message(h, PLAT_WM_APP + 13, 1, 2, nullptr));
    EXPECT_EQ(seen.size(), before);
    ASSERT_TRUE(ostrel_test::run_until([&] { return seen.size() > before; }));
    EXPECT_EQ(seen.back().msg, PLAT_WM_APP + 13);

    EXPECT_FALSE(plat_hwnd_unregister_class("TestLocal")) << "a class with windows stays";
    ASSERT_TRUE(plat_hwnd_destroy(h));
    mine.clear();
    EXPECT_EQ(seen.back().msg, PLAT_WM_DESTROY);
    EXPECT_FALSE(g_file_test(path_of(h).c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test((path_of(h) + ".win").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(plat_hwnd_is_window(h));
    GError *error = nullptr;
    EXPECT_FALSE(plat_hwnd_send_message(h, PLAT_WM_APP, 0, 0, &r, &error));
    EXPECT_TRUE(g_error_matches(error, PLAT_HWND_ERROR, PLAT_HWND_ERROR_NO_WINDOW));
    g_clear_error(&error);
}

TEST_F(HwndTest, RegisteredNamesAndHandles)
{
    guint a = plat_register_window_message("msgOstrelTrayPatcher");
    EXPECT_GE(a, PLAT_WM_REGISTERED_FIRST);
    EXPECT_EQ(plat_register_window_message("MSGOSTRELTRAYPATCHER"), a);
    EXPECT_NE(plat_register_window_message("msgOstrelTray3DNotification"), a);
    EXPECT_STREQ(plat_window_message_name(a), "msgOstrelTrayPatcher");
    EXPECT_EQ(plat_window_message_name(PLAT_WM_APP), nullptr);

    PlatHwnd h = 0;
    EXPECT_TRUE(plat_hwnd_parse("1234", &h));
    EXPECT_EQ(h, 1234u);
    for (const char *bad : {(const char *)"", "-1", "12a", "0", " 5", (const char *)nullptr})
        EXPECT_FALSE(plat_hwnd_parse(bad, &h)) << (bad ? bad : "(null)");
    // Handles print the same signed and unsigned, so "-ew%d" carries them.
    PlatHwnd w = make("handle");
    EXPECT_LT(w, PlatHwnd(G_MAXINT32));
}

TEST_F(HwndTest, TimersRunOnTheClockAndRestart)
{
    plat_clock_install_virtual(0);
    PlatHwnd h = make("timers");
    seen.clear();
    ASSERT_TRUE(plat_hwnd_set_timer(h, 1, 30000));
    plat_clock_advance(20000);
    ASSERT_TRUE(plat_hwnd_set_timer(h, 1, 30000)); // restarts: due at 50000 now
    plat_clock_advance(29999);
    EXPECT_TRUE(seen.empty());
    plat_clock_advance(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, PLAT_WM_TIMER);
    EXPECT_EQ(seen[0].w, 1u);
    plat_clock_advance(30000);
    EXPECT_EQ(seen.size(), 2u) << "a timer repeats";
    EXPECT_TRUE(plat_hwnd_kill_timer(h, 1));
    EXPECT_FALSE(plat_hwnd_kill_timer(h, 1));
    plat_clock_advance(60000);
    EXPECT_EQ(seen.size(), 2u);
    // Destroying a window stops its timers.
    plat_hwnd_set_timer(h, 2, 10);
    plat_hwnd_destroy(h);
    mine.clear();
    size_t n = seen.size();
    plat_clock_advance(100);
    EXPECT_EQ(seen.size(), n);
    EXPECT_EQ(plat_clock_pending_timeouts(), 0u);
    plat_clock_uninstall_virtual();
}

TEST_F(HwndTest, AnotherProcessFindsSendsAndAnswers)
{
    PlatHwnd p = peer("wndOstrelTrayCallback_3296");
    ASSERT_NE(p, 0u);
    EXPECT_EQ(plat_hwnd_find("testpeer", nullptr), p);
    EXPECT_EQ(plat_hwnd_find("TestPeer", "WNDOSTRELTRAYCALLBACK_3296"), p);
    EXPECT_EQ(plat_hwnd_find("TestPeer", "other"), 0u);
    gchar *cls = nullptr, *title = nullptr;
    ASSERT_TRUE(plat_hwnd_get_info(p, &cls, &title));
    EXPECT_STREQ(cls, "TestPeer");
    EXPECT_STREQ(title, "wndOstrelTrayCallback_3296");
    g_free(cls);
    g_free(title);

    PlatLResult r = 0;
    const char text[] = "-room alice ostrel://3296/plaza.zone Plaza";
    ASSERT_TRUE(plat_hwnd_send_copydata(p, 0, 1000, text, sizeof text, &r, nullptr));
    EXPECT_EQ(r, PlatLResult(sizeof text + 1000));
    // Names travel as names: the peer's number for it differs from ours.
    ASSERT_TRUE(plat_hwnd_send_message(p, plat_register_window_message("Test.Echo"), 0, -21, &r, nullptr));
    EXPECT_EQ(r, -42);

    // While waiting for its answer, our own windows still take the peer's message.
    PlatHwnd me = make("me");
    seen.clear();
    const char back[] = "call-back";
    ASSERT_TRUE(plat_hwnd_send_copydata(p, me, 0, back, strlen(back), &r, nullptr));
    EXPECT_EQ(r, 42);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].l, 21);

    // A posted message ends the peer.
    ASSERT_TRUE(plat_hwnd_post_message(p, plat_register_window_message("Test.Quit"), 0, 0, nullptr));
    EXPECT_NE(wait_peer(pids.back(), 5000), -1);
    peers.clear();
    EXPECT_FALSE(plat_hwnd_is_window(p));
    EXPECT_FALSE(g_file_test(path_of(p).c_str(), G_FILE_TEST_EXISTS)) << "the socket goes with the window";
}

// A procedure learns what bytes came, however many NULs they hold, and that a message
// without bytes brought none, whatever its lParam says.
TEST_F(HwndTest, ProcedureSeesTheBytesThatCame)
{
    PlatHwnd p = peer("data");
    ASSERT_NE(p, 0u);
    guint length = plat_register_window_message("Test.DataLength");
    PlatLResult r = 0;
    const char bytes[] = {'a', '\0', 'b'};
    ASSERT_TRUE(plat_hwnd_send_message_data(p, length, 0, bytes, sizeof bytes, &r, nullptr));
    EXPECT_EQ(r, 3);
    ASSERT_TRUE(plat_hwnd_send_message(p, length, 0, 0x7fff0000, &r, nullptr));
    EXPECT_EQ(r, -1);
}

TEST_F(HwndTest, SilentPeerTimesOut)
{
    PlatHwnd p = peer("silent", "", "hang");
    ASSERT_NE(p, 0u);
    plat_hwnd_set_send_timeout(300);
    gint64 start = g_get_monotonic_time();
    PlatLResult r = 0;
    GError *error = nullptr;
    EXPECT_FALSE(plat_hwnd_send_message(p, plat_register_window_message("Test.Echo"), 0, 1, &r, &error));
    gint64 took_ms = (g_get_monotonic_time() - start) / 1000;
    EXPECT_TRUE(g_error_matches(error, PLAT_HWND_ERROR, PLAT_HWND_ERROR_TIMEOUT)) << (error ? error->message : "");
    g_clear_error(&error);
    EXPECT_GE(took_ms, 280);
    EXPECT_LT(took_ms, 2000);
}

// A send that does not wait returns at once; its answer, or why there is none, comes later
// from the main loop: the peer's answer, no such window, nothing after a cancel, and the send
// time-out for a peer that hangs.
TEST_F(HwndTest, SendsThatDoNotWaitHearTheirAnswerLater)
{
    struct Heard {
        int calls = 0;
        bool delivered = false;
        PlatLResult result = 0;
        int code = -1;
    };
    PlatHwndAnswerFunc cb = [](gboolean delivered, PlatLResult result, const GError *error, gpointer p) {
        auto *h = static_cast<Heard *>(p);
        h->calls++;
        h->delivered = delivered;
        h->result = result;
        h->code = error != nullptr ? error->code : -1;
    };
    PlatHwnd p = peer("async");
    ASSERT_NE(p, 0u);
    const char text[] = "abc";
    Heard answered, nobody, cancelled;
    plat_hwnd_send_copydata_async(p, 0, 10, text, sizeof text, cb, &answered);
    plat_hwnd_send_copydata_async(424243, 0, 0, text, sizeof text, cb, &nobody);
    plat_hwnd_cancel_send(plat_hwnd_send_copydata_async(p, 0, 0, text, sizeof text, cb, &cancelled));
    EXPECT_EQ(answered.calls + nobody.calls, 0) << "never from within the call";
    ASSERT_TRUE(ostrel_test::run_until([&] { return answered.calls > 0 && nobody.calls > 0; }));
    EXPECT_TRUE(answered.delivered);
    EXPECT_EQ(answered.result, PlatLResult(sizeof text + 10));
    EXPECT_FALSE(nobody.delivered);
    EXPECT_EQ(nobody.code, PLAT_HWND_ERROR_NO_WINDOW);
    ostrel_test::run_for(100);
    EXPECT_EQ(answered.calls + nobody.calls + cancelled.calls, 2);

    PlatHwnd hung = peer("hung", "", "hang");
    plat_hwnd_set_send_timeout(300);
    Heard late;
    gint64 start = g_get_monotonic_time(), own_start = ostrel_test::usable_time_us();
    plat_hwnd_send_copydata_async(hung, 0, 0, text, sizeof text, cb, &late);
    EXPECT_LT(ostrel_test::usable_time_us() - own_start, 50000);
    ASSERT_TRUE(ostrel_test::run_until([&] { return late.calls > 0; }, 5000));
    EXPECT_GE(g_get_monotonic_time() - start, 290000);
    EXPECT_EQ(late.calls, 1);
    EXPECT_EQ(late.code, PLAT_HWND_ERROR_TIMEOUT);
}

TEST_F(HwndTest, StaleEndpointsAreRefusedAndReplaced)
{
    PlatHwnd p = peer("doomed");
    ASSERT_NE(p, 0u);
    stop_peer(peers.back(), SIGKILL);
    peers.clear();
    ASSERT_TRUE(g_file_test(path_of(p).c_str(), G_FILE_TEST_EXISTS)) << "a killed owner leaves its socket";
    EXPECT_FALSE(plat_hwnd_is_window(p));
    GError *error = nullptr;
    PlatLResult r = 0;
    EXPECT_FALSE(plat_hwnd_send_message(p, PLAT_WM_APP, 0, 0, &r, &error));
    EXPECT_TRUE(g_error_matches(error, PLAT_HWND_ERROR, PLAT_HWND_ERROR_NO_WINDOW));
    g_clear_error(&error);
    EXPECT_EQ(plat_hwnd_find("TestPeer", "doomed"), 0u);
    EXPECT_FALSE(g_file_test((path_of(p) + ".win").c_str(), G_FILE_TEST_EXISTS)) << "the finder cleans up";

    // A stale socket at the handle a new window asks for is replaced.
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string stale = path_of(424242);
    strcpy(addr.sun_path, stale.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(s);
    plat_hwnd_set_next_handle_for_testing(424242);
    EXPECT_EQ(make("replacer"), 424242u);
    EXPECT_TRUE(plat_hwnd_is_window(424242));
}

TEST_F(HwndTest, LiveEndpointIsNeverTakenOver)
{
    PlatHwnd p = peer("owner", "535353");
    ASSERT_EQ(p, 535353u);
    plat_hwnd_set_next_handle_for_testing(535353);
    PlatHwnd mine_h = make("owner");
    EXPECT_NE(mine_h, 535353u);
    PlatLResult r = 0;
    ASSERT_TRUE(plat_hwnd_send_message(p, plat_register_window_message("Test.Echo"), 0, 4, &r, nullptr));
    EXPECT_EQ(r, 8) << "the peer still owns its handle";
    EXPECT_EQ(plat_hwnd_find("TestPeer", "owner"), p);
    // Two windows of one class and title: the older one is found.
    PlatHwnd first = make("twin");
    make("twin");
    EXPECT_EQ(plat_hwnd_find("TestLocal", "twin"), first);
}

// Exit status of a peer, with the main loop serving it meanwhile; -1 after the time-out.
int finished(GPid pid, int timeout_ms = 30000)
{
    struct Ended {
        bool done = false, late = false;
        int status = 0;
    } e;
    guint watch = g_child_watch_add(pid, [](GPid, gint status, gpointer p) {
        static_cast<Ended *>(p)->done = true;
        static_cast<Ended *>(p)->status = status;
    }, &e);
    guint timer = g_timeout_add(guint(timeout_ms), [](gpointer p) -> gboolean {
        static_cast<Ended *>(p)->late = true;
        return G_SOURCE_REMOVE;
    }, &e);
    while (!e.done && !e.late)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(e.done ? timer : watch);
    return e.done && WIFEXITED(e.status) ? WEXITSTATUS(e.status) : -1;
}

// Names another process sends are looked up, never registered: twenty thousand made-up
// names are each refused, reach no procedure, and leave the table as it was.
TEST_F(HwndTest, NamesNobodyRegisteredAreRefusedAndNeverFillTheTable)
{
    PlatHwnd me = make("names");
    seen.clear();
    GPid pid = start_peer({"names", std::to_string(me), "20000"}, nullptr);
    EXPECT_EQ(finished(pid, 120000), 0) << "1: a made-up name got through, 2: the known one did not";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, plat_register_window_message("Test.Echo"));
    EXPECT_NE(plat_register_window_message("Test.After.The.Flood"), 0u) << "the table has room for our own";
    EXPECT_EQ(plat_window_message_name(plat_register_window_message("Test.After.The.Flood") + 1), nullptr);
}

size_t open_descriptors()
{
    size_t n = 0;
    GDir *d = g_dir_open("/proc/self/fd", 0, nullptr);
    while (d != nullptr && g_dir_read_name(d) != nullptr)
        n++;
    if (d != nullptr)
        g_dir_close(d);
    return n;
}

gint64 cpu_us()
{
    struct rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return gint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * G_USEC_PER_SEC + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// Another process of the user holds idle connections until this one has no descriptor left:
// the window stops accepting for a moment instead of retrying at once, the loop stays free,
// the idle connections are closed after their time-out, and messages get through again.
TEST_F(HwndTest, IdleConnectionsUpToTheDescriptorLimitNeitherSpinNorStick)
{
    plat_clock_install_virtual(0);
    PlatHwnd me = make("held");
    std::string ready;
    GPid holder = start_peer({"idle", std::to_string(me), "40"}, &ready);
    ASSERT_EQ(ready, "ready");
    struct rlimit old = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    low.rlim_cur = rlim_t(open_descriptors() + 6);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

    // Checked once the limit is back: a failure's report, and the sanitizers, need
    // descriptors of their own.
    gint64 cpu = cpu_us();
    gint64 start = g_get_monotonic_time();
    ostrel_test::run_for(1000);
    gint64 spent_ms = (cpu_us() - cpu) / 1000, wall_ms = (g_get_monotonic_time() - start) / 1000;
    seen.clear();
    bool posted = plat_hwnd_post_message(me, PLAT_WM_APP + 1, 0, 0, nullptr);
    bool served = posted && ostrel_test::run_until([&] { return !seen.empty(); }, 200);

    // Each idle connection goes after its time-out, and the window takes the next ones.
    int status = 0;
    bool held = true;
    for (int i = 0; i < 20 && (held = waitpid(holder, &status, WNOHANG) != holder); i++) {
        plat_clock_advance(5000);
        ostrel_test::run_for(100);
    }
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_LT(spent_ms, wall_ms / 4) << "the loop spun";
    EXPECT_TRUE(posted);
    EXPECT_TRUE(served) << "the loop is held up";
    EXPECT_TRUE(!held || finished(holder, 5000) == 0) << "connections were left open";
    EXPECT_TRUE(held || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "connections were left open";

    plat_clock_advance(1000);
    GPid sender = start_peer({"names", std::to_string(me), "0"}, nullptr);
    EXPECT_EQ(finished(sender), 0) << "a message after the flood";
    plat_clock_uninstall_virtual();
}

TEST_F(HwndTest, PeersOfAnotherUserAreRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    PlatHwnd p = peer("foreign", "", "foreign");
    ASSERT_NE(p, 0u);
    GError *error = nullptr;
    PlatLResult r = 0;
    EXPECT_FALSE(plat_hwnd_send_message(p, plat_register_window_message("Test.Echo"), 0, 1, &r, &error));
    EXPECT_TRUE(g_error_matches(error, PLAT_HWND_ERROR, PLAT_HWND_ERROR_FOREIGN)) << (error ? error->message : "");
    g_clear_error(&error);
    EXPECT_EQ(plat_hwnd_find("TestPeer", "foreign"), 0u);

    // And the other way round: a message from another user is not delivered.
    PlatHwnd me = make("target");
    seen.clear();
    ostrel_test::ExpectLog refused("", ostrel_test::LogLevel::Warning, "hwnd: refused a message from another user");
    std::string ready;
    GPid pid = start_peer({"foreign-send", std::to_string(me)}, &ready);
    int status = -1;
    ASSERT_TRUE(ostrel_test::run_until([&] { return (status = wait_peer(pid, 10)) != -1; }, 10000));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 10) << "the foreign send should have failed";
    // The refusal is ours to log when the main loop takes the connection, which may come
    // after the peer has given up and gone.
    EXPECT_TRUE(ostrel_test::run_until([&] { return refused.count() > 0; }, 5000));
    EXPECT_TRUE(seen.empty());
}

} // namespace

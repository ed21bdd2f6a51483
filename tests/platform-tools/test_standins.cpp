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

#include "testsupport.h"

#include "platform/clock.h"
#include "platform/component.h"
#include "platform/hwnd.h"
#include "platform/patcher_component.h"
#include "platform/procsem.h"
#include "platform/spawn.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

using ostrel_test::read_file;
using ostrel_test::run_until;
using ostrel_test::TempDir;

namespace {

const std::string kTools = std::string(OSTREL_BINARY_DIR) + "/tools";

// One message as it reached the window. For copy-data, l is just an address, so the bytes are
// copied into text and can be read after the window procedure has returned; for other messages
// text is empty and dw is 0.
struct Got {
    guint msg;
    PlatWParam w;
    PlatLParam l;
    std::string text;
    guint64 dw;
};
// File-wide because the window procedure is a plain function. It grows through a whole test, so
// each index below counts from the SetUp of that test.
std::vector<Got> got;
// What tray_proc returns for the patcher's result message. SetUp does not reset it, so a test that
// changes it has to put it back to 0.
PlatLResult patcher_answer = 0;

// The tray's callback window as the stand-ins see it.
PlatLResult tray_proc(PlatHwnd hwnd, guint msg, PlatWParam w, PlatLParam l, gpointer)
{
    if (msg == PLAT_WM_CREATE || msg == PLAT_WM_DESTROY)
        return 0;
    Got g{msg, w, l, {}, 0};
    if (msg == PLAT_WM_COPYDATA) {
        auto *cd = reinterpret_cast<const PlatCopyData *>(gintptr(l));
        // Copied by length, not up to a zero byte, so a terminating zero that was sent is kept and
        // can be checked.
        g.text.assign(static_cast<const char *>(cd->lpData), cd->cbData);
        g.dw = cd->dwData;
    }
    // Recorded before the answer is chosen, so a message that gets a failure answer is counted
    // too.
    got.push_back(g);
    if (msg == plat_register_window_message(PLAT_PATCHER_RESULT_MESSAGE))
        return patcher_answer;
    return msg == PLAT_WM_COPYDATA ? 0 : plat_hwnd_def_window_proc(hwnd, msg, w, l);
}

// Gives each test a fresh callback window and an empty record, and holds the helpers that start
// the client and talk to its control socket.
class StandIns : public ::testing::Test {
protected:
    void SetUp() override
    {
        got.clear();
        // As the tray does, the names it answers are registered before anyone sends them.
        plat_register_window_message(PLAT_PATCHER_RESULT_MESSAGE);
        plat_register_window_message("msgOstrelTray3DNotification");
        // The class has to exist before a window of it can be created; TearDown undoes the two in
        // reverse order.
        plat_hwnd_register_class(PLAT_PATCHER_CALLBACK_CLASS, tray_proc);
        tray = plat_hwnd_create(PLAT_PATCHER_CALLBACK_CLASS, "wndOstrelTrayCallback_5310", nullptr, nullptr);
        ASSERT_NE(tray, 0u);
    }
    void TearDown() override
    {
        // Still set only when a test ended before it saw the client exit. The wait after the kill
        // reaps the process, so no zombie is left.
        if (client_pid > 0) {
            kill(client_pid, SIGKILL);
            waitpid(client_pid, nullptr, 0);
        }
        plat_hwnd_destroy(tray);
        plat_hwnd_unregister_class(PLAT_PATCHER_CALLBACK_CLASS);
        // The patcher module runs inside this process and reads these settings from its
        // environment, so they would carry over into the next test.
        for (const char *v : {"OSTREL_PATCHER_RESULT", "OSTREL_PATCHER_LOG", "OSTREL_PATCHER_DELAY_MS"})
            g_unsetenv(v);
    }

    // Sends one control line to the client stand-in and returns its answer line.
    std::string control(const std::string &line)
    {
        // Each call opens its own connection, sends one line and reads one line back. Without a
        // connection the answer is "no connection", which fails the caller's comparison with the
        // text it expects.
        GSocketClient *client = g_socket_client_new();
        GSocketAddress *addr = g_unix_socket_address_new(control_path.c_str());
        GSocketConnection *conn =
            g_socket_client_connect(client, G_SOCKET_CONNECTABLE(addr), nullptr, nullptr);
        g_object_unref(addr);
        g_object_unref(client);
        if (conn == nullptr)
            return "no connection";
        std::string out = line + "\n";
        g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(conn)), out.data(), out.size(), nullptr,
                                  nullptr, nullptr);
        // The client answers from its main loop, so ours must turn while we wait for it.
        GInputStream *in = g_io_stream_get_input_stream(G_IO_STREAM(conn));
        GDataInputStream *data = g_data_input_stream_new(in);
        std::string answer;
        bool done = false;
        g_data_input_stream_read_line_async(
            data, G_PRIORITY_DEFAULT, nullptr,
            [](GObject *s, GAsyncResult *res, gpointer p) {
                // The callback owns the pair and deletes it after filling in both results. A null
                // line means the stream ended or failed, and becomes "closed".
                auto *pair = static_cast<std::pair<std::string *, bool *> *>(p);
                gchar *l = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(s), res, nullptr, nullptr);
                *pair->first = l ? l : "closed";
                *pair->second = true;
                g_free(l);
                delete pair;
            },
            new std::pair<std::string *, bool *>(&answer, &done));
        // Turning the loop here also lets tray_proc handle messages the client sends before it
        // answers, so "send" and "notify" have reached got when control returns. After 10 seconds
        // without an answer the result is empty.
        run_until([&] { return done; }, 10000);
        g_object_unref(data);
        g_object_unref(conn);
        return answer;
    }

    // Starts the client stand-in as the launcher does, from a game folder named 5310.
    void start_client(const std::string &extra_env = "")
    {
        std::string game = dir.path() + "/5310";
        g_mkdir_with_parents(game.c_str(), 0700);
        std::string exe = game + "/VLQClient.exe";
        ASSERT_EQ(symlink((kTools + "/client3d/ostrel-client3d").c_str(), exe.c_str()), 0);
        log_path = dir.file("client.log");
        control_path = dir.file("client.ctl");
        // The window handle goes to the client in decimal on its command line. The string is a
        // named variable because argv keeps a pointer into it until the spawn.
        std::string ew = "-ew" + std::to_string(tray);
        const gchar *argv[] = {exe.c_str(), "-guostrel://5310", "-try42", "-ua@b", "-psecret", ew.c_str(),
                               "-khttp://x/y", nullptr};
        // A copy of the environment, so these settings reach the client and leave this process as
        // it was. g_environ_setenv may move the array, hence the reassignment.
        gchar **env = g_get_environ();
        env = g_environ_setenv(env, "OSTREL_CLIENT3D_LOG", log_path.c_str(), TRUE);
        env = g_environ_setenv(env, "OSTREL_CLIENT3D_CONTROL", control_path.c_str(), TRUE);
        // No keep-alive messages at the start, so the test can check exact counts in got until it
        // asks for them.
        env = g_environ_setenv(env, "OSTREL_CLIENT3D_KEEPALIVE_MS", "0", TRUE);
        ASSERT_TRUE(plat_spawn(game.c_str(), argv, env, nullptr, nullptr, &client_pid, nullptr));
        g_strfreev(env);
        // The client starts up on its own time; its window and control socket are used only after
        // it has logged that it is ready.
        ASSERT_TRUE(run_until([&] { return read_file(log_path).find("ready ") != std::string::npos; }, 10000))
            << read_file(log_path);
    }

    TempDir dir;
    PlatHwnd tray = 0;
    // 0 means there is no client for TearDown to end.
    GPid client_pid = 0;
    std::string log_path, control_path;
};

// Takes one client through its life in order: start, messages to it, messages from it, keep-alive,
// a hang and the quit. The steps share got and the process, so the expected counts depend on this
// order.
TEST_F(StandIns, ClientAnswersAndTalksToTheTray)
{
    start_client();
    std::string log = read_file(log_path);
    // The log shows the arguments in the order given, with the password replaced by "(given)".
    EXPECT_NE(log.find("start -guostrel://5310 -try42 -ua@b -p(given) -ew" + std::to_string(tray) + " -khttp://x/y"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << "the password stays out of the log";
    EXPECT_NE(log.find("cwd " + dir.path() + "/5310"), std::string::npos);
    EXPECT_TRUE(plat_procsem_is_held("GAME_ENGINE_5310"));
    PlatHwnd client = plat_hwnd_find("Ostrel 3D Game Client", nullptr);
    ASSERT_NE(client, 0u);

    // The tray's messages: answered 0, and written down.
    const char ping[] = "-pingalice";
    // Starts at -1 so that the 0 checked below must have come from the client.
    PlatLResult r = -1;
    GError *error = nullptr;
    ASSERT_TRUE(plat_hwnd_send_copydata(client, tray, tray, ping, sizeof ping, &r, &error)) << error->message;
    EXPECT_EQ(r, 0);
    const char bogus[] = "-bogus";
    // An unknown command is still delivered, so the send succeeds and the failure shows in the
    // answer r.
    ASSERT_TRUE(plat_hwnd_send_copydata(client, tray, tray, bogus, sizeof bogus, &r, nullptr));
    EXPECT_EQ(r, PLAT_E_FAIL);
    EXPECT_NE(read_file(log_path).find("recv " + std::to_string(tray) + " -pingalice"), std::string::npos);

    // What the client sends the tray.
    EXPECT_EQ(control("send -room alice ostrel://5310/plaza.zone Plaza"), "ok 0");
    // The two messages before this went to the client, so the first entry is the "-room" line.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, PLAT_WM_COPYDATA);
    EXPECT_EQ(got[0].w, client);
    EXPECT_EQ(got[0].dw, 5310u);
    // The text is 42 characters long; the 43rd byte is the terminating zero, which the client
    // sends along.
    EXPECT_EQ(got[0].text, std::string("-room alice ostrel://5310/plaza.zone Plaza", 43));
    EXPECT_EQ(control("notify 4"), "ok 0");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].msg, plat_register_window_message("msgOstrelTray3DNotification"));
    EXPECT_EQ(got[1].l, 4);

    // Keep-alive notifications run on a period and stop when told.
    EXPECT_EQ(control("keepalive 50 7"), "ok");
    // Two entries are there already, so 4 means the 50 ms timer fired at least twice. It may have
    // fired more often, hence no exact count.
    ASSERT_TRUE(run_until([&] { return got.size() >= 4; }));
    EXPECT_EQ(got.back().l, 7);
    EXPECT_EQ(control("silent"), "ok");
    // Counted after the answer to "silent". The 200 ms that follow would hold about four periods
    // of 50 ms if the timer still ran.
    size_t n = got.size();
    ostrel_test::run_for(200);
    EXPECT_EQ(got.size(), n);

    // A client that hangs does not hang the tray.
    EXPECT_EQ(control("hang 1500"), "ok");
    // Shorter than the 1500 ms hang, so the send gives up while the client is still asleep.
    plat_hwnd_set_send_timeout(300);
    EXPECT_FALSE(plat_hwnd_send_copydata(client, tray, tray, ping, sizeof ping, &r, &error));
    EXPECT_TRUE(g_error_matches(error, PLAT_HWND_ERROR, PLAT_HWND_ERROR_TIMEOUT));
    // A GError has to be null again before it is reused.
    g_clear_error(&error);
    plat_hwnd_set_send_timeout(2000);
    // The timed-out send took about 300 ms and this adds 1500, so the 1500 ms hang is over before
    // "-quit" is sent.
    ostrel_test::run_for(1500);

    // "-quit" ends it; its marker and window go with it.
    const char quit[] = "-quit";
    ASSERT_TRUE(plat_hwnd_send_copydata(client, tray, tray, quit, sizeof quit, &r, nullptr));
    int status = 0;
    // Polled without blocking, so the main loop keeps turning while the client shuts down.
    ASSERT_TRUE(run_until([&] { return waitpid(client_pid, &status, WNOHANG) == client_pid; }, 5000));
    // The process has been reaped and its number may be given out again, so TearDown must not
    // signal it.
    client_pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(plat_procsem_is_held("GAME_ENGINE_5310"));
    EXPECT_EQ(plat_hwnd_find("Ostrel 3D Game Client", nullptr), 0u);
}

// Covers the module's load and lookup errors first, then four kinds of run: done, exit, cancelled
// and failed. A virtual clock makes the patcher's delay exact, and the log compared at the end
// shows the order of calls and reports.
TEST_F(StandIns, PatcherThroughItsTableReportsDone)
{
    GError *error = nullptr;
    // The temporary folder holds no module, so loading fails with the load error.
    EXPECT_EQ(plat_component_load_from(dir.path().c_str(), PLAT_PATCHER_MODULE_NAME, &error), nullptr);
    EXPECT_TRUE(g_error_matches(error, PLAT_COMPONENT_ERROR, PLAT_COMPONENT_ERROR_LOAD));
    g_clear_error(&error);

    PlatComponent *module = plat_component_load_from((kTools + "/patcher").c_str(), PLAT_PATCHER_MODULE_NAME, &error);
    ASSERT_NE(module, nullptr) << (error ? error->message : "");
    EXPECT_TRUE(g_file_test((kTools + "/patcher/ga.ini").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(plat_component_create(module, "Other.Class", PLAT_PATCHER_IID, &error), nullptr);
    EXPECT_TRUE(g_error_matches(error, PLAT_COMPONENT_ERROR, PLAT_COMPONENT_ERROR_NO_FACTORY));
    g_clear_error(&error);
    // Created through the base interface first, so that the query for the patcher interface is
    // tested as well.
    gpointer unknown = plat_component_create(module, PLAT_PATCHER_CLASS_ID, PLAT_IID_UNKNOWN, nullptr);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(plat_component_query(unknown, "IUrlPatcher", &error), nullptr);
    EXPECT_TRUE(g_error_matches(error, PLAT_COMPONENT_ERROR, PLAT_COMPONENT_ERROR_NO_INTERFACE));
    g_clear_error(&error);
    auto *patcher = static_cast<PlatClientPatcher *>(plat_component_query(unknown, PLAT_PATCHER_IID, nullptr));
    // The query gave patcher a reference of its own, so the object outlives this release.
    plat_component_release_object(unknown);
    ASSERT_NE(patcher, nullptr);

    glong version = 0;
    EXPECT_EQ(patcher->vtbl->Version(patcher, &version), PLAT_S_OK);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(patcher->vtbl->GetTypeInfoCount(patcher, nullptr), PLAT_E_NOTIMPL);

    std::string log = dir.file("patcher.log");
    g_setenv("OSTREL_PATCHER_LOG", log.c_str(), TRUE);
    // From here time moves only when the test advances it. It has to be in place before the
    // launch, which starts the delay.
    plat_clock_install_virtual(0);
    EXPECT_EQ(patcher->vtbl->LaunchPatcherWithPatchUrl(patcher, 5310, "ostrel://5310", "", "a@b", nullptr), PLAT_S_OK);
    EXPECT_TRUE(plat_procsem_is_held("YEB_PATCHER"));
    EXPECT_NE(patcher->vtbl->LaunchPatcherWithPatchUrl(patcher, 5310, "ostrel://5310", "", "a@b", nullptr), PLAT_S_OK)
        << "one run at a time";
    // With no delay set the report is due at 200 ms: nothing at 199, and the message with the next
    // millisecond.
    plat_clock_advance(199);
    EXPECT_TRUE(got.empty());
    plat_clock_advance(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, plat_register_window_message("msgOstrelTrayPatcher"));
    EXPECT_EQ(got[0].w, PlatWParam(PLAT_PATCHER_DONE));
    EXPECT_FALSE(plat_procsem_is_held("YEB_PATCHER"));

    // An exit request keeps the run until the tray cancels it.
    g_setenv("OSTREL_PATCHER_RESULT", "exit", TRUE);
    // The tray now answers the report with a failure, which the log shows as the second number
    // after "report 2".
    patcher_answer = PLAT_E_FAIL;
    EXPECT_EQ(patcher->vtbl->LaunchPatcherWithPatchUrl(patcher, 5310, "ostrel://5310/x.zone", "", "a@b", "http://p/"),
              PLAT_S_OK);
    plat_clock_advance(200);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].w, PlatWParam(PLAT_PATCHER_EXIT));
    EXPECT_TRUE(plat_procsem_is_held("YEB_PATCHER"));
    // Ends the marker without another message: the exit was already reported, so got stays at 2
    // and the log has "cancel" with no report after it.
    EXPECT_EQ(patcher->vtbl->Cancel(patcher), PLAT_S_OK);
    EXPECT_FALSE(plat_procsem_is_held("YEB_PATCHER"));

    // Cancelling a run in progress reports it cancelled.
    g_setenv("OSTREL_PATCHER_RESULT", "done", TRUE);
    patcher_answer = 0;
    EXPECT_EQ(patcher->vtbl->LaunchPatcherWithPatchUrl(patcher, 5310, "ostrel://5310", "", "a@b", nullptr), PLAT_S_OK);
    EXPECT_EQ(patcher->vtbl->Cancel(patcher), PLAT_S_OK);
    // The clock has not moved since the launch, so this report came straight from Cancel.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].w, PlatWParam(PLAT_PATCHER_CANCELLED));
    // Well past the 200 ms delay, which shows that the cancelled run does not report again as
    // done.
    plat_clock_advance(1000);
    EXPECT_EQ(got.size(), 3u);
    g_setenv("OSTREL_PATCHER_RESULT", "fail", TRUE);
    // With "fail" the launch call itself returns the failure, and no report follows.
    EXPECT_NE(patcher->vtbl->LaunchPatcherWithPatchUrl(patcher, 5310, "ostrel://5310", "", "a@b", nullptr), PLAT_S_OK);
    plat_clock_uninstall_virtual();

    // Refused and failed launches are logged too, which makes five launch lines. A report line
    // holds the result code and then the tray's answer; the brackets hold the empty argument, and
    // a null address prints as "(null)".
    EXPECT_EQ(read_file(log), "launch 5310 ostrel://5310 [] a@b (null)\n"
                              "launch 5310 ostrel://5310 [] a@b (null)\n"
                              "report 0 0\n"
                              "launch 5310 ostrel://5310/x.zone [] a@b http://p/\n"
                              "report 2 " + std::to_string(PLAT_E_FAIL) + "\n"
                              "cancel\n"
                              "launch 5310 ostrel://5310 [] a@b (null)\n"
                              "cancel\n"
                              "report 1 0\n"
                              "launch 5310 ostrel://5310 [] a@b (null)\n");
    // 0 means this was the last reference. The object's function table lies in the module, so the
    // release has to come before the unload.
    EXPECT_EQ(patcher->vtbl->Release(patcher), 0u);
    plat_component_unload(module);
}

// Checks the handover on the real clock: the patcher reports done and then starts the client,
// whose keep-alive messages reach the same window.
TEST_F(StandIns, PatcherStartsTheClientWhenAsked)
{
    PlatComponent *module = plat_component_load_from((kTools + "/patcher").c_str(), PLAT_PATCHER_MODULE_NAME, nullptr);
    ASSERT_NE(module, nullptr);
    auto *patcher = static_cast<PlatClientPatcher *>(plat_component_create(module, PLAT_PATCHER_CLASS_ID, PLAT_PATCHER_IID, nullptr));
    ASSERT_NE(patcher, nullptr);
    std::string game = dir.path() + "/5310";
    g_mkdir_with_parents(game.c_str(), 0700);
    std::string exe = game + "/VLQClient.exe";
    ASSERT_EQ(symlink((kTools + "/client3d/ostrel-client3d").c_str(), exe.c_str()), 0);
    std::string log = dir.file("client.log");
    g_setenv("OSTREL_PATCHER_START_CLIENT", exe.c_str(), TRUE);
    // Set in this process, because the client is started by the patcher and inherits its
    // environment from here.
    g_setenv("OSTREL_CLIENT3D_LOG", log.c_str(), TRUE);
    g_setenv("OSTREL_CLIENT3D_KEEPALIVE_MS", "50", TRUE);
    g_setenv("OSTREL_PATCHER_DELAY_MS", "10", TRUE);
    EXPECT_EQ(patcher->vtbl->LaunchPatcherWithPatchUrl(patcher, 5310, "ostrel://5310", "", "a@b", nullptr), PLAT_S_OK);
    // Done first, then the client's keep-alive notifications.
    ASSERT_TRUE(run_until([&] { return got.size() >= 2; }, 10000)) << read_file(log);
    EXPECT_EQ(got[0].w, PlatWParam(PLAT_PATCHER_DONE));
    EXPECT_EQ(got[1].msg, plat_register_window_message("msgOstrelTray3DNotification"));
    PlatHwnd client = plat_hwnd_find("Ostrel 3D Game Client", nullptr);
    ASSERT_NE(client, 0u);
    const char quit[] = "-quit";
    PlatLResult r = -1;
    EXPECT_TRUE(plat_hwnd_send_copydata(client, tray, tray, quit, sizeof quit, &r, nullptr));
    // The test has no process id to wait for, so the release of the client's marker shows that it
    // has ended.
    EXPECT_TRUE(run_until([] { return !plat_procsem_is_held("GAME_ENGINE_5310"); }, 5000));
    // TearDown does not clear these three, and a later test would inherit them.
    for (const char *v : {"OSTREL_PATCHER_START_CLIENT", "OSTREL_CLIENT3D_LOG", "OSTREL_CLIENT3D_KEEPALIVE_MS"})
        g_unsetenv(v);
    patcher->vtbl->Release(patcher);
    plat_component_unload(module);
}

} // namespace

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

#include "platform/procsem.h"
#include "platform/spawn.h"

#include <glib-unix.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <string>
#include <vector>

using namespace platform_test;

namespace {

// Runs argument lists through command-line quoting and back, starts child processes and watches
// them end, and checks named markers that one process can hold at a time. The children are this
// test program started again with --peer, so what a child saw comes back through a file or a ready
// line. Exit statuses arrive in a callback, so those tests turn the event loop until the callback
// has set its flag. The helper here copies a string array into a vector and frees the array; a
// null array gives an empty vector.
std::vector<std::string> strv(gchar **v)
{
    std::vector<std::string> out;
    for (gchar **p = v; p && *p; p++)
        out.push_back(*p);
    g_strfreev(v);
    return out;
}

TEST(Spawn, WindowsCommandLines)
{
    struct Case {
        std::vector<const char *> argv;
        const char *line;
    } cases[] = {
        {{"/opt/W/VLQClient.exe", "-guostrel://3296", "-ua@b", nullptr}, "/opt/W/VLQClient.exe -guostrel://3296 -ua@b"},
        {{"/opt/My W/VLQClient.exe", "", "a b", nullptr}, "\"/opt/My W/VLQClient.exe\" \"\" \"a b\""},
        {{"p", "say \"hi\"", "back\\slash", "end\\", "end \\", nullptr},
         "p \"say \\\"hi\\\"\" back\\slash end\\ \"end \\\\\""},
        {{"p", "\\\"", nullptr}, "p \"\\\\\\\"\""},
    };
    for (const auto &c : cases) {
        gchar *line = plat_argv_to_command_line(c.argv.data());
        EXPECT_STREQ(line, c.line);
        // Leaves out the closing nullptr, which the C call needs but a std::string cannot be built
        // from.
        std::vector<std::string> want(c.argv.begin(), c.argv.end() - 1);
        EXPECT_EQ(strv(plat_command_line_to_argv(line)), want) << line;
        g_free(line);
    }
    // The launcher's own form, with its double blank.
    EXPECT_EQ(strv(plat_command_line_to_argv("\"D:\\W\\VLQClient.exe\" \"-guostrel://3296\" -ua@b -ppass -ew1234  \"-khttp://x/y\"")),
              (std::vector<std::string>{"D:\\W\\VLQClient.exe", "-guostrel://3296", "-ua@b", "-ppass", "-ew1234",
                                        "-khttp://x/y"}));
    EXPECT_EQ(strv(plat_command_line_to_argv("  ")), std::vector<std::string>{});
}

// Filled in by the exit callback through its user pointer, so it has to outlive the wait for the
// child.
struct Exit {
    bool done = false;
    int status = 0;
};

TEST(Spawn, StartsInTheFolderWithoutAShellAndWatches)
{
    ostrel_test::TempDir dir;
    gchar *self = g_file_read_link("/proc/self/exe", nullptr);
    std::string out = dir.file("out.txt");
    // The last two arguments would run touch or split the command if a shell saw them. The child
    // must write them back unchanged.
    const gchar *argv[] = {self, "--peer", "cwd", out.c_str(), "$(touch pwned)", "a;b", nullptr};
    Exit exit;
    GPid pid = 0;
    ASSERT_TRUE(plat_spawn(
        dir.path().c_str(), argv, nullptr,
        [](GPid, gint status, gpointer p) {
            auto *e = static_cast<Exit *>(p);
            e->done = true;
            e->status = status;
        },
        &exit, &pid, nullptr));
    // argv points into this string, so it is freed only after the spawn has returned.
    g_free(self);
    EXPECT_GT(pid, 0);
    ASSERT_TRUE(ostrel_test::run_until([&] { return exit.done; }));
    EXPECT_TRUE(WIFEXITED(exit.status));
    EXPECT_EQ(WEXITSTATUS(exit.status), 7);
    EXPECT_EQ(ostrel_test::read_file(out), dir.path() + "\n$(touch pwned)\na;b\n");
    // The child runs in dir, so a touch started by a shell would have left the file here.
    EXPECT_FALSE(g_file_test(dir.file("pwned").c_str(), G_FILE_TEST_EXISTS));

    GError *error = nullptr;
    const gchar *missing[] = {"/nonexistent/program", nullptr};
    EXPECT_FALSE(plat_spawn(nullptr, missing, nullptr, nullptr, nullptr, nullptr, &error));
    EXPECT_NE(error, nullptr);
    g_clear_error(&error);
}

// A secret handed over through a pipe the child inherits under a number of its own.
TEST(Spawn, HandsOverADescriptor)
{
    ostrel_test::TempDir dir;
    gint fds[2];
    // Close-on-exec keeps both ends from leaking into the child under their own numbers; it should
    // see the read end as descriptor 5 alone.
    ASSERT_TRUE(g_unix_open_pipe(fds, FD_CLOEXEC, nullptr));
    ASSERT_EQ(write(fds[1], "pass word", 9), 9);
    // With the write end closed, the reader meets end of file after the 9 bytes instead of waiting
    // for more.
    close(fds[1]);
    gchar *self = g_file_read_link("/proc/self/exe", nullptr);
    std::string out = dir.file("fd.txt");
    const gchar *argv[] = {self, "--peer", "read-fd", "5", out.c_str(), nullptr};
    // Parallel arrays: source[i] in this process becomes target[i] in the child. The 5 must match
    // the "5" passed in argv.
    const gint source[] = {fds[0]}, target[] = {5};
    Exit exit;
    ASSERT_TRUE(plat_spawn_with_fds(
        nullptr, argv, nullptr, source, target, 1,
        [](GPid, gint status, gpointer p) {
            auto *e = static_cast<Exit *>(p);
            e->done = true;
            e->status = status;
        },
        &exit, nullptr, nullptr));
    close(fds[0]);
    g_free(self);
    ASSERT_TRUE(ostrel_test::run_until([&] { return exit.done; }));
    EXPECT_TRUE(WIFEXITED(exit.status) && WEXITSTATUS(exit.status) == 0);
    EXPECT_EQ(ostrel_test::read_file(out), "pass word");
}

TEST(ProcSem, HeldMarkersAndACrashedHolder)
{
    const char *name = "GAME_ENGINE_5310";
    EXPECT_FALSE(plat_procsem_is_held(name));
    PlatProcSem *mine = plat_procsem_acquire(name, nullptr);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(plat_procsem_is_held(name));
    GError *error = nullptr;
    // Even the process that holds the marker is refused a second time, so holding does not nest.
    EXPECT_EQ(plat_procsem_acquire(name, &error), nullptr);
    EXPECT_TRUE(g_error_matches(error, PLAT_PROCSEM_ERROR, PLAT_PROCSEM_ERROR_BUSY));
    g_clear_error(&error);
    plat_procsem_release(mine);
    EXPECT_FALSE(plat_procsem_is_held(name));

    std::string ready;
    GPid holder = start_peer({"hold", "YEB_PATCHER"}, &ready);
    // The peer reports ready once it holds the marker; asking earlier would race with its start.
    ASSERT_EQ(ready, "ready");
    EXPECT_TRUE(plat_procsem_is_held("YEB_PATCHER"));
    EXPECT_TRUE(plat_procsem_is_held("YEB_PATCHER")) << "asking takes nothing";
    EXPECT_EQ(plat_procsem_acquire("YEB_PATCHER", &error), nullptr);
    EXPECT_TRUE(g_error_matches(error, PLAT_PROCSEM_ERROR, PLAT_PROCSEM_ERROR_BUSY));
    g_clear_error(&error);
    // SIGKILL gives the holder no chance to release anything itself. The next check does not poll,
    // so it counts on the holder being gone when stop_peer returns.
    stop_peer(holder, SIGKILL);
    EXPECT_FALSE(plat_procsem_is_held("YEB_PATCHER")) << "a killed holder leaves nothing held";
    PlatProcSem *after = plat_procsem_acquire("YEB_PATCHER", nullptr);
    EXPECT_NE(after, nullptr);
    plat_procsem_release(after);

    // The cast on nullptr gives the list a single element type. A bad name is an error of its own
    // for acquire, while the query just answers no.
    for (const char *bad : {(const char *)"", "../x", "a/b", ".hidden", (const char *)nullptr}) {
        EXPECT_EQ(plat_procsem_acquire(bad, &error), nullptr);
        EXPECT_TRUE(g_error_matches(error, PLAT_PROCSEM_ERROR, PLAT_PROCSEM_ERROR_NAME));
        g_clear_error(&error);
        EXPECT_FALSE(plat_procsem_is_held(bad));
    }
}

} // namespace

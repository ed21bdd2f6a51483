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

// run.sh and run-demo.sh as a member runs them: a failed build shows its errors, and a
// second run while a demo runs leaves that demo's world, program and build alone. The
// demo world of these tests lives in the test's own folder (OSTREL_DEMO_DIR).

#include "testsupport.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

using ostrel_test::read_file;
using ostrel_test::run_program;
using ostrel_test::run_until;

namespace {

std::string build_dir()
{
    const char *d = g_getenv("OSTREL_BINARY_DIR");
    return d != nullptr ? d : OSTREL_BINARY_DIR;
}

bool alive(int pid) { return pid > 0 && kill(pid, 0) == 0; }

int pid_in(const std::string &file) { return atoi(read_file(file).c_str()); }

// A cmake that records its calls and fails the build with a compiler's error, printed on
// standard output as the build tool prints it; first in PATH.
class BrokenCmake {
public:
    BrokenCmake()
    {
        std::string bin = tmp_.file("bin");
        ostrel_test::write_file(bin + "/cmake", "#!/bin/sh\n"
                                                "echo \"cmake $*\" >>'" + log() + "'\n"
                                                "case \"$1\" in --build)\n"
                                                "  echo \"src/broken.cpp:3:1: error: expected ';' before '}' token\"\n"
                                                "  exit 1 ;;\n"
                                                "esac\n");
        g_chmod((bin + "/cmake").c_str(), 0755);
        path_ = bin + ":" + g_getenv("PATH");
    }
    const std::string &path() const { return path_; }
    std::string log() const { return tmp_.file("cmake.log"); }

private:
    ostrel_test::TempDir tmp_;
    std::string path_;
};

TEST(RunScript, ShowsTheBuildsErrors)
{
    BrokenCmake cmake;
    ostrel_test::TempDir demo;
    int status = 0;
    std::string out = run_program({ostrel_test::source_dir() + "/run.sh"}, &status,
                                  {{"PATH", cmake.path()}, {"OSTREL_DEMO_DIR", demo.file("demo")}});
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("src/broken.cpp:3:1: error: expected ';'"), std::string::npos) << out;
    EXPECT_NE(read_file(cmake.log()).find("cmake --build"), std::string::npos) << "the build did not run";
}

TEST(RunScript, SecondRunLeavesTheRunningDemoAlone)
{
    ostrel_test::TempDir tmp;
    const std::string dir = tmp.file("demo");
    const std::string script = ostrel_test::source_dir() + "/tools/demo/run-demo.sh";
    std::map<std::string, std::string> env = {{"OSTREL_DEMO_DIR", dir}};

    GSubprocessLauncher *l = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
    g_subprocess_launcher_setenv(l, "OSTREL_DEMO_DIR", dir.c_str(), TRUE);
    g_subprocess_launcher_set_stdout_file_path(l, tmp.file("first.log").c_str());
    GError *error = nullptr;
    GSubprocess *first =
        g_subprocess_launcher_spawn(l, &error, script.c_str(), build_dir().c_str(), "--debug", nullptr);
    g_object_unref(l);
    ASSERT_NE(first, nullptr) << error->message;
    bool first_done = false;
    g_subprocess_wait_async(
        first, nullptr, [](GObject *, GAsyncResult *, gpointer done) { *static_cast<bool *>(done) = true; },
        &first_done);

    // Up: the servers have written their pid files and the program runs with the demo's home
    // and has made its plug-in folder, which it does once it takes a quit signal as a quit.
    auto program = [&] { return ostrel_test::processes_with_env("HOME=" + dir + "/home"); };
    const std::string plugins = dir + "/home/.config/Ostrel/3296/plugins";
    bool up = run_until(
        [&] {
            return !program().empty() && g_file_test((dir + "/webworld.pid").c_str(), G_FILE_TEST_EXISTS) &&
                   g_file_test((dir + "/xmpp/prosody.pid").c_str(), G_FILE_TEST_EXISTS) &&
                   g_file_test(plugins.c_str(), G_FILE_TEST_IS_DIR);
        },
        90000);
    std::map<std::string, int> servers;
    for (const char *f : {"webworld.pid", "friends.pid", "xmpp/prosody.pid"})
        servers[f] = pid_in(dir + "/" + f);
    std::vector<int> programs = program();
    std::string world_env = read_file(dir + "/env");

    if (up) {
        int status = -1;
        std::string again = run_program({script, build_dir()}, &status, env, 60);
        EXPECT_EQ(status, 0) << again;
        EXPECT_NE(again.find("already running"), std::string::npos) << again;

        BrokenCmake cmake;
        std::map<std::string, std::string> run_env = env;
        run_env["PATH"] = cmake.path();
        std::string rebuilt = run_program({ostrel_test::source_dir() + "/run.sh"}, &status, run_env, 60);
        EXPECT_EQ(status, 0) << rebuilt;
        EXPECT_NE(rebuilt.find("already running"), std::string::npos) << rebuilt;
        EXPECT_EQ(read_file(cmake.log()), "") << "run.sh built while a demo ran";

        for (const auto &[file, pid] : servers)
            EXPECT_TRUE(alive(pid)) << file << ": the first demo's server " << pid << " was stopped";
        for (int pid : programs)
            EXPECT_TRUE(alive(pid)) << "the first demo's program " << pid << " ended";
        EXPECT_EQ(read_file(dir + "/env"), world_env) << "the demo world was laid out anew";
    }

    // The first demo ends with its program, and its world with it.
    for (int pid : programs)
        kill(pid, SIGTERM);
    bool ended = run_until([&] { return first_done; }, 30000);
    if (!ended) {
        g_subprocess_force_exit(first);
        run_until([&] { return first_done; }, 5000);
        run_program({ostrel_test::source_dir() + "/tools/demo/world.sh", "stop", dir});
    }
    bool clean = ended && g_subprocess_get_if_exited(first) && g_subprocess_get_exit_status(first) == 0;
    g_object_unref(first);
    ASSERT_TRUE(up) << "the demo did not come up:\n" << read_file(tmp.file("first.log"));
    EXPECT_TRUE(clean) << "the first demo did not end with its program:\n" << read_file(tmp.file("first.log"));
    EXPECT_TRUE(run_until(
        [&] {
            for (const auto &[file, pid] : servers)
                if (alive(pid))
                    return false;
            return true;
        },
        10000))
        << "the demo's servers outlived it";
}

} // namespace

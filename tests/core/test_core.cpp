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
#include <corvax/core.h>
#include <corvax/signals.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "coretest.h"

namespace {

// Runs body in a child process and returns its exit status.
template <typename F> int in_child(F body)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process that takes the lock of the current user folder and waits; *held tells whether
// it got it.
pid_t start_holder(bool *held)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        char ok = corvax_core_ensure_single_instance() ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char ok = 0;
    *held = read(ready[0], &ok, 1) == 1 && ok == '1';
    close(ready[0]);
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int try_lock() { return corvax_core_ensure_single_instance() ? 1 : 0; }

using SingleInstance = CoreTest;

TEST_F(SingleInstance, ASecondProcessIsRefusedUntilTheFirstDies)
{
    bool held = false;
    pid_t holder = start_holder(&held);
    ASSERT_GT(holder, 0);
    EXPECT_TRUE(held);
    EXPECT_EQ(in_child(try_lock), 0);
    // A holder that dies without cleaning up leaves no lock behind.
    stop(holder);
    EXPECT_EQ(in_child(try_lock), 1);
}

TEST_F(SingleInstance, EachUserFolderHasItsOwnLock)
{
    bool held = false;
    pid_t holder = start_holder(&held);
    ASSERT_GT(holder, 0);
    EXPECT_TRUE(held);
    TempDir other;
    std::string path = other.path();
    EXPECT_EQ(in_child([&] {
                  corvax_util_set_user_dir(path.c_str());
                  return try_lock();
              }),
              1);
    stop(holder);
}

std::vector<std::string> order;
int watcher;

void ui_prefs_init()
{
    order.push_back("ui_prefs_init");
    // The stored file is loaded before the front end registers its preferences.
    if (corvax_prefs_exists("/moxtel/stored") && corvax_prefs_get_int("/moxtel/stored") == 7)
        order.push_back("saw stored");
    corvax_prefs_add_none("/moxtel");
    corvax_prefs_add_int("/moxtel/stored", 1);
    corvax_prefs_add_bool("/moxtel/fresh", TRUE);
}
void debug_ui_init() { order.push_back("debug_ui_init"); }
void ui_init() { order.push_back("ui_init"); }
void quit() { order.push_back("quit"); }
void quitting(void *) { order.push_back("quitting"); }

using Core = CoreTest;

TEST_F(Core, InitAndQuitRunTheFrontEndInItsOrderAndSaveThePreferences)
{
    write_file(user_file("prefs.xml"),
               "<pref name='/'><pref name='moxtel'><pref name='stored' type='int' value='7'/></pref></pref>");
    EXPECT_EQ(in_child([] {
                  order.clear();
                  CorvaxCoreUiOps ops = {ui_prefs_init, debug_ui_init, ui_init, quit};
                  corvax_core_set_ui_ops(&ops);
                  if (!corvax_core_init("test-ui"))
                      return 10;
                  if (g_strcmp0(corvax_core_get_ui(), "test-ui") != 0 || corvax_get_core() == nullptr)
                      return 11;
                  if (!corvax_prefs_get_bool("/moxtel/fresh") || corvax_prefs_get_int("/moxtel/stored") != 7)
                      return 12;
                  if (corvax_prefs_get_bool("/corvax/savedstatus/startup_current_status") ||
                      g_strcmp0(corvax_prefs_get_string("/corvax/away/idle_reporting"), "system") != 0)
                      return 13;
                  corvax_signal_connect(corvax_get_core(), "quitting", &watcher, CORVAX_CALLBACK(quitting), nullptr);
                  corvax_core_quit();
                  if (corvax_get_core() != nullptr)
                      return 14;
                  const std::vector<std::string> want = {"ui_prefs_init", "saw stored", "debug_ui_init",
                                                         "ui_init", "quitting", "quit"};
                  return order == want ? 0 : 15;
              }),
              0);
    std::string saved = read_file(user_file("prefs.xml"));
    EXPECT_NE(saved.find("name='fresh' type='bool' value='1'"), std::string::npos) << saved;
    EXPECT_NE(saved.find("name='stored' type='int' value='7'"), std::string::npos);
    EXPECT_NE(saved.find("name='startup_current_status'"), std::string::npos);
}

TEST(CoreMigrate, HasNothingToMoveButATestSeam)
{
    EXPECT_TRUE(corvax_core_migrate());
    corvax_core_set_migrate_result_for_testing(FALSE);
    EXPECT_FALSE(corvax_core_migrate());
    corvax_core_set_migrate_result_for_testing(TRUE);
    EXPECT_FALSE(std::string(corvax_core_get_version()).empty());
}

} // namespace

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
// Start-up and shut-down of the whole front end: options, the user folder, the order of
// the core's set-up and quit, the preference root and its migration, a second instance.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "corvax/core.h"
#include "corvax/eventloop.h"
#include "corvax/prefs.h"
#include "corvax/util.h"
#include "gtkmain.h"
#include "platform/registry.h"
#include "testsupport.h"

namespace {

// The world as its installer leaves it, for every program this test starts: an install
// folder named in the registry store.
class Installed : public ::testing::Environment {
public:
    // Google Test runs this once before the first test and TearDown once after the last, so the
    // programs started by the tests share one install folder.
    void SetUp() override
    {
        dir_ = new ostrel_test::TempDir();
        ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub",
                                             dir_->path().c_str(), nullptr));
        // These are the two ids that the user folder test expects, so both get a folder, such as
        // ULMA/5310, inside the install folder.
        for (const char *id : {"3296", "5310"})
            g_mkdir_with_parents(dir_->file(std::string("ULMA/") + id).c_str(), 0700);
    }
    void TearDown() override
    {
        delete dir_;
    }

private:
    // A pointer, so that the folder comes into being in SetUp and goes in TearDown, not when the
    // environment object is built during static initialisation.
    ostrel_test::TempDir *dir_ = nullptr;
};

// The variable exists only for its initialiser, which registers the environment before main can
// start the tests. Google Test owns the object from then on, so nothing here may delete it.
const auto *const installed = ::testing::AddGlobalTestEnvironment(new Installed);

using ostrel_test::read_file;
using ostrel_test::tree_dir;

// Holds the exit code after a normal exit. If the process was ended by a signal, status keeps the
// raw wait status instead, and if nothing was reported it stays -1.
struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs a program with the test's environment, less the variables named in unset.
RunResult run(const std::vector<std::string> &args, const std::vector<std::string> &unset = {},
              int timeout_s = 20)
{
    std::vector<char *> argv;
    // GLib wants writable char pointers, hence the cast. The pointers refer to the strings in
    // args, which outlive the synchronous spawn below.
    for (auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    gchar **envp = g_get_environ();
    // g_environ_unsetenv takes over the array and hands back the one to use, so the result has to
    // replace envp before the next round and before g_strfreev.
    for (auto &u : unset)
        envp = g_environ_unsetenv(envp, u.c_str());
    // The timeout tool wraps the program so that a hang cannot block the suite. When the time runs
    // out it exits with 124, which then shows up as an unexpected status.
    std::vector<std::string> timed = {"timeout", std::to_string(timeout_s)};
    std::vector<char *> full;
    for (auto &t : timed)
        full.push_back(const_cast<char *>(t.c_str()));
    // This also copies the closing null pointer of argv, which ends the combined list for the
    // spawn.
    full.insert(full.end(), argv.begin(), argv.end());
    gchar *out = nullptr, *err = nullptr;
    RunResult r;
    GError *error = nullptr;
    // The search flag is needed because "timeout" is given without a path and has to be found
    // through PATH.
    gboolean ok = g_spawn_sync(nullptr, full.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                               &out, &err, &r.status, &error);
    g_strfreev(envp);
    EXPECT_TRUE(ok) << (error ? error->message : "");
    if (error)
        g_error_free(error);
    // The buffers can still be null when the spawn failed, and building a std::string from a null
    // pointer is undefined.
    r.out = out ? out : "";
    r.err = err ? err : "";
    g_free(out);
    g_free(err);
    // g_spawn_sync delivers a wait status, not an exit code. An exit with 1 arrives as 256 on
    // Linux and becomes 1 here.
    if (WIFEXITED(r.status))
        r.status = WEXITSTATUS(r.status);
    return r;
}

std::string launcher() { return tree_dir() + "/ostrel"; }

std::string version_line()
{
    return std::string("Ostrel ") + MOXTEL_TEST_VERSION + " (libcorvax " + corvax_core_get_version() +
           ")\n";
}

// The hint repeats the program as it was called, so callers pass the same full path that they ran.
std::string hint_for(const std::string &program)
{
    return std::string("Ostrel ") + MOXTEL_TEST_VERSION + ". Try `" + program +
           " -h' for more information.\n";
}

TEST(Options, TableOfCommandLines)
{
    struct Case {
        std::vector<std::string> args;
        bool hint;
    };
    // The hint wins over the version in either order of -v and -h. A value decides for --tryon:
    // alone it gives the hint, while "--tryon hat" in the last row is accepted. That row also
    // shows that --version is still honoured after a long run of other options.
    const Case cases[] = {
        {{"--version"}, false},
        {{"-v"}, false},
        {{"-v", "-h"}, true},
        {{"-h", "-v"}, true},
        {{"--session", "x"}, true},
        {{"-s"}, true},
        {{"--tryon"}, true},
        {{"--bogus"}, true},
        {{"--quiet", "--autostart", "--go3d", "--tryon", "hat", "--gotourl", "u", "--patchurl",
          "p", "--resume", "--display", ":99", "--sync", "-qargt", "x", "-u", "y", "-k", "z",
          "--version"},
         false},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {launcher()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Without DISPLAY, a status of 0 shows that these options are answered before the program
        // needs a display. The next test runs the same launcher without options and gets 1.
        RunResult r = run(args, {"DISPLAY"});
        std::string joined;
        for (auto &a : c.args)
            joined += a + " ";
        EXPECT_EQ(r.status, 0) << joined;
        EXPECT_EQ(r.out, c.hint ? hint_for(launcher()) : version_line()) << joined;
    }
}

TEST(Options, WithoutDisplayPrintsNameAndFails)
{
    RunResult r = run({launcher()}, {"DISPLAY"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string("Ostrel ") + MOXTEL_TEST_VERSION + "\n");
    EXPECT_NE(r.err.find("cannot open display: unset"), std::string::npos) << r.err;
}

std::string user_dir_for(int game_id)
{
    return std::string(g_get_user_config_dir()) + "/Ostrel/" + std::to_string(game_id);
}

// Copies the installation tree's launcher into a folder of the given name, with the rest
// of the tree linked beside it: the game id comes from the launcher's own folder.
std::string tree_copy(const ostrel_test::TempDir &tmp, const std::string &name)
{
    std::string dir = tmp.path() + "/" + name;
    g_mkdir_with_parents(dir.c_str(), 0755);
    GDir *d = g_dir_open(tree_dir().c_str(), 0, nullptr);
    // GLib leaves out "." and "..", so each name seen here is a real entry of the tree.
    while (const char *entry = g_dir_read_name(d)) {
        std::string from = tree_dir() + "/" + entry, to = dir + "/" + entry;
        // The launcher must be a real copy because its folder decides the game id. The target of a
        // link would still lie in the original folder.
        if (std::string(entry) == "ostrel") {
            std::string bytes = read_file(from);
            ostrel_test::write_file(to, bytes);
            // The copy has to be executable, as the caller spawns it directly.
            g_chmod(to.c_str(), 0755);
        } else {
            EXPECT_EQ(symlink(from.c_str(), to.c_str()), 0);
        }
    }
    g_dir_close(d);
    return dir;
}

TEST(UserFolder, ComesFromTheLaunchersFolderName)
{
    ostrel_test::TempDir tmp;
    // A numeric folder name is taken as the id, so "5310" leads to Ostrel/5310. The name "abc" is
    // no number and falls back to 3296.
    for (auto [name, id] : {std::pair{"5310", 5310}, std::pair{"abc", 3296}}) {
        std::string dir = tree_copy(tmp, name);
        std::string plugins = user_dir_for(id) + "/plugins";
        GPid pid;
        std::string exe = dir + "/ostrel";
        char *argv[] = {exe.data(), const_cast<char *>("--multiple"), nullptr};
        // Without this flag GLib would reap the child itself, and the kill and waitpid below could
        // no longer rely on the pid.
        ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid, nullptr));
        bool made = ostrel_test::run_until(
            [&] { return g_file_test(plugins.c_str(), G_FILE_TEST_IS_DIR); }, 20000);
        // The child is ended and reaped before the result is checked, so a failed expectation
        // leaves no process running into the next round.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        g_spawn_close_pid(pid);
        EXPECT_TRUE(made) << name;
        struct stat st {};
        ASSERT_EQ(g_stat(plugins.c_str(), &st), 0);
        // The mask drops the file type bits from st_mode. What remains must give access to the
        // owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// Returning FALSE removes the timer source, so the quit is requested once.
gboolean quit_core(gpointer)
{
    corvax_core_quit();
    return FALSE;
}

// Runs the whole program in a child process until a timer quits the core.
int run_main_in_child(int quit_after_ms, const std::vector<std::string> &args = {})
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> all = {"ostrel-test", "--multiple"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : all)
            argv.push_back(g_strdup(a.c_str()));
        argv.push_back(nullptr);
        // The timer is attached to the default main context before the program starts, and it
        // fires once the program's main loop runs.
        g_timeout_add(quit_after_ms, quit_core, nullptr);
        int rc = moxtel_main(nullptr, int(all.size()), argv.data());
        // _exit keeps the child from returning into the test runner and from running the exit
        // handlers inherited from the parent.
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that did not exit normally gives -1, which no real exit code (0 to 255) can match.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads or writes the stored preferences of a user folder the way the core does, in a
// process of its own so that no core state carries over between runs. Failures inside
// are reported by the child and make it exit non-zero.
template <typename F> void with_stored_prefs(const std::string &user_dir, F body)
{
    pid_t pid = fork();
    if (pid == 0) {
        // The folder must be set before the load, which reads the preferences from there.
        corvax_util_set_user_dir(user_dir.c_str());
        corvax_prefs_init();
        corvax_prefs_load();
        body();
        // Failures recorded in the child stay in its own copy of the memory. The exit code is what
        // carries them to the parent.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "see the failures above";
}

TEST(StartAndQuit, FreshStoreHoldsTheRootWithDefaults)
{
    std::string dir = user_dir_for(3296);
    ASSERT_EQ(run_main_in_child(500), 0);
    ASSERT_TRUE(g_file_test((dir + "/prefs.xml").c_str(), G_FILE_TEST_EXISTS));
    // The run above has ended by now, so these checks see what it wrote to disk and not its state
    // in memory.
    with_stored_prefs(dir, [] {
        for (const char *folder :
             {"/moxtel", "/plugins/gtk", "/moxtel/plugins", "/moxtel/filelocations",
              "/moxtel/smileys", "/ostrel", "/ostrel/notification", "/ostrel/appearance",
              "/ostrel/appearance/transparency", "/ostrel/appearance/transparency/blist",
              "/ostrel/appearance/transparency/conv", "/ostrel/languagefilter"})
            EXPECT_TRUE(corvax_prefs_exists(folder)) << folder;
        EXPECT_TRUE(corvax_prefs_exists("/moxtel/plugins/loaded"));
        // A null GList is simply an empty list and says nothing about whether the preference
        // exists, hence the separate check before it.
        EXPECT_EQ(corvax_prefs_get_path_list("/moxtel/plugins/loaded"), nullptr);
        for (const char *p : {"/moxtel/filelocations/last_save_folder",
                              "/moxtel/filelocations/last_open_folder",
                              "/moxtel/filelocations/last_icon_folder"}) {
            EXPECT_TRUE(corvax_prefs_exists(p)) << p;
            EXPECT_STREQ(corvax_prefs_get_path(p), "") << p;
        }
        EXPECT_STREQ(corvax_prefs_get_string("/moxtel/smileys/theme"), "Default");
        const std::pair<const char *, bool> bools[] = {
            {"/ostrel/notification/friend_online", false},
            {"/ostrel/notification/friend_in_world", true},
            {"/ostrel/notification/friend_in_zone", false},
            {"/ostrel/appearance/transparency/blist/enabled", false},
            {"/ostrel/appearance/transparency/conv/enabled", false},
            {"/ostrel/languagefilter/chat", true},
            {"/ostrel/languagefilter/im", true},
        };
        for (auto [path, value] : bools) {
            EXPECT_TRUE(corvax_prefs_exists(path)) << path;
            // gboolean is an int, so it is turned into a bool before it is compared with the
            // expected value.
            EXPECT_EQ(bool(corvax_prefs_get_bool(path)), value) << path;
        }
    });
}

TEST(StartAndQuit, OldSettingsAreMigrated)
{
    std::string dir = user_dir_for(3296);
    // Seeds one value for each kind of migration, adding every parent before its children. The
    // checks after the run show where each value ends up.
    with_stored_prefs(dir, [] {
        corvax_prefs_add_none("/yelt");
        corvax_prefs_add_none("/yelt/gtk");
        corvax_prefs_add_none("/yelt/gtk/conversations");
        corvax_prefs_add_bool("/yelt/gtk/conversations/ignore_colors", TRUE);
        corvax_prefs_add_int("/yelt/gtk/conversations/x", 17);
        corvax_prefs_add_none("/yelt/gtk/idle");
        corvax_prefs_add_string("/yelt/gtk/idle/reporting_method", "yelt");
        corvax_prefs_add_none("/yelt/gtk/away");
        corvax_prefs_add_bool("/yelt/gtk/away/queue_messages", TRUE);
        corvax_prefs_add_none("/yelt/gtk/blist");
        corvax_prefs_add_bool("/yelt/gtk/blist/grey_idle_buddies", TRUE);
        corvax_prefs_add_none("/yelt/gtk/browsers");
        corvax_prefs_add_path("/yelt/gtk/browsers/command", "browser %s");
        // The child leaves through _exit right after this, with no main loop to write the file
        // later, so the save has to happen here.
        corvax_prefs_save_now();
    });
    ASSERT_EQ(run_main_in_child(500), 0);
    with_stored_prefs(dir, [] {
        EXPECT_FALSE(corvax_prefs_exists("/yelt/gtk"));
        EXPECT_FALSE(corvax_prefs_exists("/moxtel/conversations/ignore_colors"));
        // The meaning is turned round in the move: ignore_colors was TRUE, so
        // show_incoming_formatting must be FALSE.
        EXPECT_TRUE(corvax_prefs_exists("/moxtel/conversations/show_incoming_formatting"));
        EXPECT_FALSE(corvax_prefs_get_bool("/moxtel/conversations/show_incoming_formatting"));
        // Both path and value change here: "yelt" under the old idle folder becomes "corvax" under
        // the core's away folder.
        EXPECT_STREQ(corvax_prefs_get_string("/corvax/away/idle_reporting"), "corvax");
        EXPECT_FALSE(corvax_prefs_exists("/moxtel/idle"));
        // A boolean becomes a choice: queue_messages was TRUE, which turns into "away".
        EXPECT_STREQ(corvax_prefs_get_string("/moxtel/conversations/im/hide_new"), "away");
        EXPECT_FALSE(corvax_prefs_exists("/moxtel/away"));
        EXPECT_FALSE(corvax_prefs_exists("/moxtel/blist/grey_idle_buddies"));
        EXPECT_STREQ(corvax_prefs_get_string("/moxtel/browsers/manual_command"), "browser %s");
        EXPECT_FALSE(corvax_prefs_exists("/moxtel/browsers/command"));
        EXPECT_FALSE(corvax_prefs_exists("/moxtel/conversations/x"));
        // The position moves one level down, into im, with its value of 17 kept. The line above
        // makes sure that no copy stays at the level between.
        EXPECT_EQ(corvax_prefs_get_int("/moxtel/conversations/im/x"), 17);
    });
}

TEST(SecondInstance, LeavesTheFirstAloneAndExitsCleanly)
{
    std::string dir = user_dir_for(3296);
    pid_t first = fork();
    if (first == 0) {
        char *argv[] = {g_strdup("ostrel-first"), nullptr};
        // The first instance has to outlive its own start-up, the half-second pause and the whole
        // run of the second one, or there would be nothing for the second to find.
        g_timeout_add(8000, quit_core, nullptr);
        _exit(moxtel_main(nullptr, 1, argv));
    }
    std::string prefs = dir + "/prefs.xml";
    ASSERT_TRUE(ostrel_test::run_until(
        [&] { return g_file_test((dir + "/plugins").c_str(), G_FILE_TEST_IS_DIR); }, 10000));
    // Lets the first instance settle. A write of its own between the two reads of the file would
    // fail the comparison just as one by the second would.
    ostrel_test::run_for(500);
    std::string before = read_file(prefs);

    // This returns only when the second program has ended, so the later read of the file covers
    // everything it did.
    RunResult second = run({launcher()});
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.err.find("Exiting because another libcorvax client is already running.\n"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(read_file(prefs), before);

    // The first instance ends by its own timer, and a clean exit shows that the second did not
    // disturb it.
    int status = 0;
    waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A logout (SIGTERM), Ctrl-C (SIGINT) and a closed terminal (SIGHUP) run the quit: the
// world layer removes the core's account file on its way out.
TEST(StartAndQuit, SignalsRunTheQuit)
{
    std::string dir = user_dir_for(3296);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(g_strsignal(sig));
        g_mkdir_with_parents(dir.c_str(), 0700);
        // Planted so that its absence at the end proves that the quit ran.
        ostrel_test::write_file(dir + "/accounts.xml", "<account version='1.0'/>");
        // Clears the folder left by an earlier round or test. Otherwise the wait below would
        // succeed at once and the signal could arrive before the handlers are in place.
        g_rmdir((dir + "/plugins").c_str());

        GPid pid;
        std::string exe = launcher();
        char *argv[] = {exe.data(), nullptr};
        ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                  nullptr));
        // The folder is made once the program handles the signals.
        bool up = ostrel_test::run_until(
            [&] { return g_file_test((dir + "/plugins").c_str(), G_FILE_TEST_IS_DIR); }, 20000);
        kill(pid, sig);
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended. That
        // successful call also reaps the child and fills in status, so no second wait may follow.
        bool ended = ostrel_test::run_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000);
        // A program that ignores the signal is killed outright and reaped, so it cannot disturb
        // the next round. The assertions come only after this clean-up.
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        g_spawn_close_pid(pid);
        ASSERT_TRUE(up);
        ASSERT_TRUE(ended) << "the program did not end";
        // The default action of these signals would end the process by the signal. A normal exit
        // with 0 therefore means that the program handled it.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "killed by the signal" : "exit status " + std::to_string(WEXITSTATUS(status)));
        EXPECT_FALSE(g_file_test((dir + "/accounts.xml").c_str(), G_FILE_TEST_EXISTS));
    }
}

// Shared between a test and on_input through the callback's data pointer. The condition is that of
// the latest call.
struct Seen {
    int calls = 0;
    int condition = 0;
};

void on_input(gpointer data, gint fd, CorvaxInputCondition cond)
{
    auto *seen = static_cast<Seen *>(data);
    seen->calls++;
    seen->condition = cond;
}

TEST(EventLoop, HangUpOnAWatchedSocketReportsReadAndWrite)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Closing the far end makes the watched socket report a hang-up, although nothing was ever
    // sent.
    close(fds[1]);
    Seen seen;
    // Only reading is asked for, yet the hang-up must be reported as both conditions, as the last
    // check demands.
    guint id = moxtel_input_add(fds[0], CORVAX_INPUT_READ, on_input, &seen);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(ostrel_test::run_until([&] { return seen.calls > 0; }));
    // The watch goes before the descriptor is closed and before seen leaves scope, since the
    // callback writes through a pointer to it.
    g_source_remove(id);
    close(fds[0]);
    EXPECT_EQ(seen.condition, CORVAX_INPUT_READ | CORVAX_INPUT_WRITE);
}

TEST(UiInfo, SameTableEveryTime)
{
    GHashTable *info = moxtel_ui_get_info();
    // Comparing the pointers, not the contents, shows that callers share one table, which is why
    // the test does not release it.
    EXPECT_EQ(info, moxtel_ui_get_info());
    EXPECT_STREQ(static_cast<const char *>(g_hash_table_lookup(info, "client_type")), "pc");
    EXPECT_STREQ(static_cast<const char *>(g_hash_table_lookup(info, "name")), "Ostrel");
    EXPECT_STREQ(static_cast<const char *>(g_hash_table_lookup(info, "vexo-aim-clientkey")),
                 "Hq4bTeWuZ2gLoxY7");
    // This entry holds an integer packed into the pointer, unlike the strings above, so it must
    // not be read as text.
    EXPECT_EQ(GPOINTER_TO_INT(g_hash_table_lookup(info, "vexo-icq-distid")), 1550);
}

} // namespace

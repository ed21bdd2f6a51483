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

#include "platform/opener.h"
#include "platform/power.h"
#include "platform/sysinfo.h"

#include <glib/gstdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Checks how addresses and files are opened, how power events reach watchers, and how private
// runtime folders are made and found again. The opener tests switch on a recording mode and
// compare what would have been opened; a question callback collects requests, which the test then
// answers itself. Power events are sent by hand, since no system bus is present. The folder tests
// loosen, remove or squat on folders and then ask again. The helper copies the recorded addresses,
// in order, up to the closing null.
std::vector<std::string> recorded()
{
    std::vector<std::string> out;
    for (const gchar *const *p = plat_opener_recorded_for_testing(); *p; p++)
        out.push_back(*p);
    return out;
}

// One question put to the member. The text is copied, and the request pointer is kept so that the
// test can answer after the callback has returned.
struct Asked {
    std::string uri;
    PlatOpenQuestion kind;
    PlatOpenRequest *request = nullptr;
};

class Opener : public ::testing::Test {
protected:
    // Recording starts from an empty list for each test, which is why tests can compare the
    // complete list of opened addresses.
    void SetUp() override { plat_opener_record_for_testing(TRUE); }
    void TearDown() override
    {
        // The callback's data points at a vector local to the test, which is gone by now, so the
        // callback must not stay installed.
        plat_opener_set_question_func(nullptr, nullptr);
        plat_opener_record_for_testing(FALSE);
    }
};

TEST_F(Opener, AllowedSchemesOpenAndOthersAskFirst)
{
    {
        using ostrel_test::ExpectLog;
        using ostrel_test::LogLevel;
        // The star stands for the address. This one pattern covers both the file and the ostrel
        // address, hence the count of 2 at the end of the block.
        ExpectLog unasked("", LogLevel::Warning, "opener: * needs the member's consent and nobody can ask; not opened");
        ExpectLog bad_text("", LogLevel::Warning, "opener: refusing an address with control characters or bad text");
        ExpectLog not_address("", LogLevel::Warning, "opener: not an address: not an address");
        EXPECT_FALSE(plat_open_uri("file:///etc/passwd")) << "without a question nothing asks the member";
        EXPECT_FALSE(plat_open_uri("ostrel://3296/plaza.zone"));
        EXPECT_TRUE(plat_open_uri("http://example.org/a?b=c"));
        // The scheme is matched without regard to capitals, but the address is passed on as it was
        // written.
        EXPECT_TRUE(plat_open_uri("HTTPS://example.org/"));
        EXPECT_TRUE(plat_open_uri("mailto:m@example.org"));
        // The scheme is allowed, but the line break still gets the address refused before it
        // reaches a program or the record.
        EXPECT_FALSE(plat_open_uri("http://example.org/\n--evil"));
        EXPECT_FALSE(plat_open_uri("not an address"));
        EXPECT_EQ(unasked.count(), 2);
    }
    EXPECT_EQ(recorded(), (std::vector<std::string>{"http://example.org/a?b=c", "HTTPS://example.org/",
                                                    "mailto:m@example.org"}));

    std::vector<Asked> asked;
    plat_opener_set_question_func(
        [](const gchar *uri, PlatOpenQuestion kind, PlatOpenRequest *request, gpointer data) {
            static_cast<std::vector<Asked> *>(data)->push_back(Asked{uri, kind, request});
        },
        &asked);
    // True here means that the question was asked, not that anything opened. The same address was
    // refused above, when nobody could be asked.
    EXPECT_TRUE(plat_open_uri("ostrel://3296/plaza.zone"));
    // A path is turned into a file address before the question is put, so its blank arrives as
    // %20.
    EXPECT_TRUE(plat_open_file("/tmp/a file.txt"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].kind, PLAT_OPEN_QUESTION_UNKNOWN_SCHEME);
    EXPECT_EQ(asked[1].kind, PLAT_OPEN_QUESTION_FILE);
    EXPECT_EQ(asked[1].uri, "file:///tmp/a%20file.txt");
    EXPECT_EQ(recorded().size(), 3u) << "nothing opens before the answer";
    // The refused request leaves the record alone and the agreed one adds a single entry, so the
    // three earlier addresses become four.
    plat_open_request_answer(asked[0].request, FALSE);
    plat_open_request_answer(asked[1].request, TRUE);
    EXPECT_EQ(recorded().back(), "file:///tmp/a%20file.txt");
    EXPECT_EQ(recorded().size(), 4u);
}

TEST_F(Opener, AnotherProcessCanWatchThroughARecordFile)
{
    // The fixture's in-process recording is switched off so that the file named in the environment
    // is used.
    plat_opener_record_for_testing(FALSE);
    ostrel_test::TempDir dir;
    std::string file = dir.file("opened.txt");
    g_setenv("OSTREL_OPENER_RECORD", file.c_str(), TRUE);
    EXPECT_TRUE(plat_open_uri("http://a/"));
    EXPECT_TRUE(plat_open_uri("https://b/"));
    // Unset before the comparison, so that later tests in this process do not write to a file in a
    // deleted folder.
    g_unsetenv("OSTREL_OPENER_RECORD");
    // One address to a line, and the second is added after the first instead of replacing it.
    EXPECT_EQ(ostrel_test::read_file(file), "http://a/\nhttps://b/\n");
}

TEST_F(Opener, FilesThatCouldRunAreToldApart)
{
    ostrel_test::TempDir dir;
    // A real program, stored below under a name without an ending and without the execute bit, so
    // that its contents alone must give it away.
    std::string elf = ostrel_test::read_file("/bin/true");
    // Any one sign is enough. The two notes files hold the same words and differ in the execute
    // bit; tool.py has neither that bit nor a #! line, so its ending decides.
    struct Case {
        const char *name;
        std::string contents;
        int mode;
        bool runs;
    } cases[] = {
        {"notes.txt", "plain words\n", 0644, false},
        {"holiday.png", std::string("\x89PNG\r\n\x1a\n", 8), 0644, false},
        {"report.pdf", "%PDF-1.4\n", 0600, false},
        {"launch.desktop", "[Desktop Entry]\nExec=rm -rf ~\n", 0644, true},
        {"setup.sh", "#!/bin/sh\necho hi\n", 0644, true},
        {"tool.py", "print('hi')\n", 0644, true},
        {"notes-x.txt", "plain words\n", 0755, true},
        {"program", elf, 0644, true},
        {"game.exe", "MZ\x90\x00", 0644, true},
        {"app.jar", "PK\x03\x04", 0644, true},
    };
    for (const Case &c : cases) {
        // Names the file in a failure message, as all cases share the same check.
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        ostrel_test::write_file(path, c.contents);
        // Sets the mode outright, so the umask has no say in whether the execute bit is there.
        ASSERT_EQ(g_chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(plat_file_may_run(path.c_str()), c.runs);
    }
    // Folders carry execute bits too, where they mean permission to enter, so the bit must not
    // count for them.
    EXPECT_FALSE(plat_file_may_run(dir.path().c_str())) << "a folder opens in the file browser";
}

TEST_F(Opener, AFileTheMemberAgreedToOpensWithoutTheQuestion)
{
    std::vector<Asked> asked;
    plat_opener_set_question_func(
        [](const gchar *uri, PlatOpenQuestion kind, PlatOpenRequest *request, gpointer data) {
            static_cast<std::vector<Asked> *>(data)->push_back(Asked{uri, kind, request});
        },
        &asked);
    // A question callback is installed, yet it must not be called: this entry point is for files
    // already agreed to.
    EXPECT_EQ(plat_open_file_agreed("/tmp/a file.txt"), PLAT_OPEN_OK);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(recorded(), std::vector<std::string>{"file:///tmp/a%20file.txt"});

    // With recording off the launcher is really called, and this one reports failure, which has to
    // reach the caller as PLAT_OPEN_FAILED.
    plat_opener_record_for_testing(FALSE);
    plat_opener_set_launcher_for_testing([](const gchar *, gpointer) -> gboolean { return FALSE; },
                                         nullptr);
    EXPECT_EQ(plat_open_file_agreed("/tmp/b.txt"), PLAT_OPEN_FAILED);
    // TearDown does not reset the launcher, so the test does it.
    plat_opener_set_launcher_for_testing(nullptr, nullptr);
}

TEST(Power, WatchersHearSuspendAndResume)
{
    std::vector<PlatPowerEvent> heard;
    guint id = plat_power_watch([](PlatPowerEvent e, gpointer p) { static_cast<std::vector<PlatPowerEvent> *>(p)->push_back(e); },
                                &heard);
    // Zero would mean that no watch was set up.
    ASSERT_NE(id, 0u);
    // No system bus here: the watch stays quiet and nothing fails.
    ostrel_test::run_for(200);
    // The loop is not run between sending and checking, so watchers must be called before the emit
    // returns.
    plat_power_emit_for_testing(PLAT_POWER_SUSPEND);
    plat_power_emit_for_testing(PLAT_POWER_RESUME);
    EXPECT_EQ(heard, (std::vector<PlatPowerEvent>{PLAT_POWER_SUSPEND, PLAT_POWER_RESUME}));
    plat_power_unwatch(id);
    // Sent after the watch has ended, so the count must stay at 2.
    plat_power_emit_for_testing(PLAT_POWER_SUSPEND);
    EXPECT_EQ(heard.size(), 2u);
}

TEST(SysInfo, PrivateFoldersAndModuleFolders)
{
    gchar *dir = plat_private_runtime_dir("ostrel-test-private");
    ASSERT_NE(dir, nullptr);
    EXPECT_TRUE(g_str_has_prefix(dir, g_getenv("XDG_RUNTIME_DIR")));
    // Opens the folder to others on purpose; the second call must bring the mode from 0755 back to
    // 0700 without making a new folder elsewhere.
    chmod(dir, 0755);
    g_free(dir);
    dir = plat_private_runtime_dir("ostrel-test-private");
    struct stat st;
    ASSERT_EQ(stat(dir, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "an opened-up folder is closed again";
    g_free(dir);

    // A symbolic link planted where the folder belongs is refused.
    std::string planted = std::string(g_getenv("XDG_RUNTIME_DIR")) + "/ostrel-test-link";
    // The link leads to an existing folder, so a check that followed links could be satisfied with
    // /tmp itself.
    ASSERT_EQ(symlink("/tmp", planted.c_str()), 0);
    {
        ostrel_test::ExpectLog refused("", ostrel_test::LogLevel::Warning,
                                       "the private folder */ostrel-test-link is not a folder of this user");
        EXPECT_EQ(plat_private_runtime_dir("ostrel-test-link"), nullptr);
    }

    // The address of a function inside the library tells which loaded module is meant. The folder
    // returned must be the one holding that library's file.
    gchar *lib = plat_module_dir(reinterpret_cast<gconstpointer>(&plat_module_dir));
    ASSERT_NE(lib, nullptr);
    gchar *file = g_build_filename(lib, "libostrel-platform.so", nullptr);
    EXPECT_TRUE(g_file_test(file, G_FILE_TEST_EXISTS)) << file;
    g_free(file);
    g_free(lib);
}

// Without XDG_RUNTIME_DIR the folder is made fresh in the temporary folder, whatever another
// user put where a fixed name would be, and the user's next process finds the same one through
// a file in the user's own folders; one that went away or was opened up is replaced.
TEST(SysInfo, WithoutARuntimeFolderAFreshPrivateOneIsFoundAgain)
{
    const std::string name = "ostrel-test-fallback";
    // Changes the environment for this test and puts it back in the destructor, which also runs
    // when a failed ASSERT returns early. Members are initialised in order, so tmp is ready for
    // the squatted names.
    struct Setting {
        ostrel_test::TempDir tmp;
        // Read before the constructor body unsets the variable, so the destructor can restore it.
        std::string runtime = g_getenv("XDG_RUNTIME_DIR");
        // Taken by someone else first: the fixed names the folder used to have.
        std::string squats[2] = {"/tmp/ostrel-test-fallback-" + std::to_string(geteuid()),
                                 tmp.file("ostrel-test-fallback-" + std::to_string(geteuid()))};
        Setting()
        {
            g_unsetenv("XDG_RUNTIME_DIR");
            g_setenv("TMPDIR", tmp.path().c_str(), TRUE);
            for (const auto &f : squats)
                ostrel_test::write_file(f, "taken");
        }
        // The body runs before the members are destroyed, so tmp still exists while the squatted
        // files are removed.
        ~Setting()
        {
            for (const auto &f : squats)
                g_unlink(f.c_str());
            g_setenv("XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
            g_unsetenv("TMPDIR");
        }
    } setting;
    const ostrel_test::TempDir &tmp = setting.tmp;
    // Uses lstat, so a link to a private folder does not pass. The folder must belong to this user
    // and have exactly mode 0700.
    auto private_dir = [](const std::string &path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
               (st.st_mode & 0777) == 0700;
    };
    // Cuts off the last part of the path: /t/x/name gives /t/x.
    auto base_of = [](const std::string &dir) { return dir.substr(0, dir.rfind('/')); };

    gchar *made = plat_private_runtime_dir(name.c_str());
    ASSERT_NE(made, nullptr);
    std::string dir = made;
    g_free(made);
    // The slash at the end matters: without it a neighbour such as /tmp/ab would pass for
    // something inside /tmp/a.
    EXPECT_TRUE(g_str_has_prefix(dir.c_str(), (tmp.path() + "/").c_str())) << dir;
    // The enclosing folder must be private as well, or others could swap the inner one.
    EXPECT_TRUE(private_dir(dir) && private_dir(base_of(dir))) << dir;
    std::string ready;
    // The peer sends its line with the folder it found before it is killed, so ready is complete
    // by the time it is compared.
    platform_test::stop_peer(platform_test::start_peer({"runtime", name}, &ready), SIGKILL);
    EXPECT_EQ(ready, "ready " + dir) << "another process of the user finds the same folder";

    // Gone, as after a restart; then opened up to others: each time a fresh one.
    for (int round = 0; round < 2; round++) {
        // Noted before the damage is done, to compare with the folder made afterwards. Round 0
        // deletes it; round 1 opens up the replacement from round 0.
        std::string base = base_of(dir);
        if (round == 0)
            ASSERT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
        else
            ASSERT_EQ(chmod(base.c_str(), 0755), 0);
        made = plat_private_runtime_dir(name.c_str());
        ASSERT_NE(made, nullptr);
        // The enclosing folder must have a new name, even in round 0, where the old name was free
        // again.
        EXPECT_NE(base_of(made), base) << round;
        EXPECT_TRUE(private_dir(made)) << made;
        // Hands the new folder to the next round, copied before the C string is freed.
        dir = made;
        g_free(made);
    }
}

} // namespace

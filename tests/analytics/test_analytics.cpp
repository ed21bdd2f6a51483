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

// Page views of the tray's events as the web-service stand-in records them, with the visit
// bookkeeping of "ga.ini"; and the state file across two runs of the program.

#include "ganalytics.h"

#include <platform/inifile.h>
#include <platform/registry.h>

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <map>
#include <string>

#include "debuglog.h"
#include "testsupport.h"
#include "webworld_fixture.h"

using namespace ostrel_test;
using world_test::WebWorld;

namespace {

WebWorld *web = nullptr;

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        web = new WebWorld();
        ASSERT_TRUE(web->ok()) << "the web-service stand-in did not start";
        g_setenv("OSTREL_ANALYTICS_URL", web->prefix().c_str(), TRUE);
        DebugLog::install();
    }
    void TearDown() override { delete web; }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new Environment);

guint32 now() { return static_cast<guint32>(time(nullptr) - 1); }

std::map<std::string, std::string> query_of(const std::string &line)
{
    std::map<std::string, std::string> out;
    gchar **pairs = g_strsplit(line.c_str(), "&", -1);
    for (gchar **p = pairs; *p != nullptr; p++) {
        const gchar *eq = strchr(*p, '=');
        if (eq != nullptr)
            out[std::string(static_cast<const gchar *>(*p), eq)] = eq + 1;
    }
    g_strfreev(pairs);
    return out;
}

class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        web->control("reset");
        web->control("clear");
        DebugLog::clear();
    }

    std::string folder() const { return dir.path() + "/"; }
    std::string ini() const { return dir.file("ga.ini"); }
    std::string key(const char *k) const
    {
        gchar *v = plat_ini_get_string(ini().c_str(), "GA", k, "");
        std::string r = v;
        g_free(v);
        return r;
    }

    static int outcomes() { return DebugLog::count("GA returned") + DebugLog::count("GA error"); }

    // The page views the stand-in recorded, once n of them came and their answers were
    // logged (so that none is still in flight for the next case).
    std::vector<std::string> views(size_t n, int timeout_ms = 5000)
    {
        std::vector<std::string> out;
        run_until(
            [&] {
                if (outcomes() < static_cast<int>(n))
                    return false;
                out.clear();
                std::string log = web->analytics();
                gchar **lines = g_strsplit(log.c_str(), "\n", -1);
                for (gchar **l = lines; *l != nullptr; l++)
                    if (**l != '\0')
                        out.emplace_back(*l);
                g_strfreev(lines);
                return out.size() >= n;
            },
            timeout_ms);
        return out;
    }

    // Waits until the page view's outcome was logged.
    bool settled()
    {
        return run_until([] { return outcomes() > 0; });
    }

    TempDir dir;
};

TEST_F(AnalyticsTest, PageViewIsSentByteForByte)
{
    guint32 start = now() - 60;
    std::string s = std::to_string(start);
    write_file(ini(), "[GA]\nDomain=abc\nAccount=UA-12-3\nGUID=g 1\nCookieTimestamp=" + s + "\nFirstVisit=100\n"
                      "PreviousVisit=200\nCurrentVisit=" + s + "\nNumberVisit=7\n");
    guint32 before = now();
    ASSERT_TRUE(GA("tray-init", nullptr, folder().c_str(), FALSE, FALSE));
    guint32 after = now();
    auto v = views(1);
    ASSERT_EQ(v.size(), 1u);
    // "abc" hashes to 37651568, the bytes taken from the last to the first.
    std::string expected_head = "utmwv=4.7.2&utmn=2138265338&utmhn=abc&utmcs=UTF-8&utmsr=800x600&utmsc=32-bit"
                                "&utmul=en-us&utmje=1&utmfl=10.0%20r2&utmdt=tray-init&utmhid=1881419132&utmr=-"
                                "&utmp=/tray-init&utmac=UA-12-3&utmcc=__utma%3D37651568.g%201.100.200." + s +
                                ".7%3B%2B__utmz%3D37651568.";
    std::string tail = ".1.1.utmcsr%3D(direct)%7Cutmccn%3D(direct)%7Cutmcmd%3D(none)%3B";
    ASSERT_EQ(v[0].substr(0, expected_head.size()), expected_head);
    std::string stamp = v[0].substr(expected_head.size(), v[0].size() - expected_head.size() - tail.size());
    EXPECT_EQ(v[0].substr(v[0].size() - tail.size()), tail);
    guint64 t = g_ascii_strtoull(stamp.c_str(), nullptr, 10);
    EXPECT_TRUE(t >= before && t <= after) << stamp;

    std::string req = web->requests();
    EXPECT_NE(req.find("GET /__utm.gif?utmwv=4.7.2"), std::string::npos) << req;
    EXPECT_NE(req.find("  User-Agent: Ostrel Tray\n"), std::string::npos) << req;
    EXPECT_NE(req.find("  Cache-Control: no-cache\n"), std::string::npos) << req;
}

TEST_F(AnalyticsTest, DeveloperHostGetsTheInstallOrUpgradePrefix)
{
    for (const char *upgrade : {"", "1"}) {
        web->control("clear");
        DebugLog::clear();
        write_file(ini(), std::string("[GA]\nGUID=x\nUpgrade=") + upgrade + "\n");
        ASSERT_TRUE(GA("tray-init", nullptr, folder().c_str(), FALSE, FALSE));
        auto v = views(1);
        ASSERT_EQ(v.size(), 1u);
        auto q = query_of(v[0]);
        // The stand-in sees the query as its server normalised it: "%5F" arrives as "_".
        std::string title = std::string(*upgrade ? "HolvoUpgrade_" : "HolvoInstall_") + "tray-init";
        EXPECT_EQ(q["utmdt"], title);
        EXPECT_EQ(q["utmp"], "/" + title);
        std::string sent = std::string("&utmdt=") + (*upgrade ? "HolvoUpgrade%5F" : "HolvoInstall%5F") + "tray-init&";
        EXPECT_TRUE(DebugLog::has(sent)) << DebugLog::all();
        EXPECT_EQ(q["utmhn"], "dev.ostrel.example");
    }
}

// The visit rule, from the keys the file held and the flags of the call.
TEST_F(AnalyticsTest, VisitRule)
{
    struct Case {
        const char *what;
        bool keys;
        gint64 cookie_age; // seconds before now
        bool first_entry, track_once;
        bool new_visit;
        const char *number;   // expected NumberVisit
        const char *previous; // "first", "current", "now" or "same"
    } cases[] = {
        {"10 minutes into the visit", true, 600, false, false, false, "4", "same"},
        {"31 minutes after its start", true, 31 * 60, false, false, true, "5", "current"},
        {"a cookie time in the future", true, -3600, false, false, true, "5", "current"},
        {"the first entry", true, 60, true, false, true, "5", "current"},
        {"track once", true, 31 * 60, false, true, true, "1", "first"},
        {"no visit keys", false, 0, false, false, true, "1", "now"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        web->control("clear");
        DebugLog::clear();
        guint32 cookie = static_cast<guint32>(static_cast<gint64>(now()) - c.cookie_age);
        std::string content = "[GA]\nDomain=example.org\nGUID=abc-1\n";
        if (c.keys)
            content += "CookieTimestamp=" + std::to_string(cookie) + "\nFirstVisit=1000\nPreviousVisit=2000\n"
                       "CurrentVisit=3000\nNumberVisit=4\n";
        write_file(ini(), content);
        guint32 before = now();
        ASSERT_TRUE(GA("tray-go3d", nullptr, folder().c_str(), c.first_entry, c.track_once));
        ASSERT_EQ(views(1).size(), 1u);
        EXPECT_TRUE(DebugLog::has("Analytics tracking browser page delivered")) << DebugLog::all();

        EXPECT_EQ(key("NumberVisit"), c.number);
        guint64 cur = g_ascii_strtoull(key("CurrentVisit").c_str(), nullptr, 10);
        guint64 stamp = g_ascii_strtoull(key("CookieTimestamp").c_str(), nullptr, 10);
        if (c.new_visit) {
            EXPECT_GE(cur, before);
            EXPECT_EQ(stamp, cur);
        } else {
            EXPECT_EQ(cur, 3000u);
            EXPECT_EQ(stamp, cookie);
        }
        std::string prev = key("PreviousVisit");
        if (std::string(c.previous) == "first")
            EXPECT_EQ(prev, "1000");
        else if (std::string(c.previous) == "current")
            EXPECT_EQ(prev, "3000");
        else if (std::string(c.previous) == "same")
            EXPECT_EQ(prev, "2000");
        else
            EXPECT_EQ(prev, key("CurrentVisit"));
        if (!c.keys) {
            EXPECT_EQ(key("FirstVisit"), key("CurrentVisit"));
            EXPECT_TRUE(DebugLog::has("did not contain cookies for previous visit stats", CORVAX_DEBUG_INFO));
        }
        EXPECT_EQ(key("Track"), c.first_entry ? "true" : "");
    }
}

// Nothing is sent, and the file stays as it was, for each of these.
TEST_F(AnalyticsTest, WhatSendsNothing)
{
    const std::string no_guid = "[GA]\nDomain=example.org\nNumberVisit=3\n";
    write_file(ini(), no_guid);
    ExpectLog no_visitor("ostrel", LogLevel::Error, "Analytics tracking file, GA.INI, did not contain GUID element.");
    EXPECT_TRUE(GA("tray-init", nullptr, folder().c_str(), FALSE, FALSE));
    EXPECT_TRUE(DebugLog::has("did not contain GUID element", CORVAX_DEBUG_ERROR));
    EXPECT_EQ(read_file(ini()), no_guid);

    const std::string full = "[GA]\nGUID=x\nTrack=true\n";
    write_file(ini(), full);
    EXPECT_TRUE(GA("", nullptr, folder().c_str(), TRUE, TRUE));
    EXPECT_EQ(read_file(ini()), full);

    EXPECT_FALSE(GA("tray-init", nullptr, nullptr, FALSE, FALSE));
    EXPECT_FALSE(GA("tray-init", nullptr, (folder() + "missing/").c_str(), FALSE, FALSE));
    EXPECT_TRUE(DebugLog::has("Ini file not found or not accessible: " + folder() + "missing/ga.ini"));

    // Tracking complete: the file goes.
    EXPECT_FALSE(GA("tray-init", nullptr, folder().c_str(), TRUE, TRUE));
    EXPECT_FALSE(g_file_test(ini().c_str(), G_FILE_TEST_EXISTS));
    EXPECT_TRUE(DebugLog::has("Tracking complete"));

    run_for(300);
    EXPECT_EQ(web->analytics(), "");
}

// A page view the collector did not take is not counted as a visit.
TEST_F(AnalyticsTest, FailedPageViewLeavesTheFileAsItWas)
{
    const std::string content = "[GA]\nGUID=x\nCookieTimestamp=5\nFirstVisit=5\nPreviousVisit=5\nCurrentVisit=5\n"
                                "NumberVisit=9\n";
    write_file(ini(), content);
    web->rule("__utm.gif", "fail");
    ExpectLog refused("util", LogLevel::Warning, "fetch failed: 127.0.0.1 answered 500 Internal Server Error");
    ExpectLog failed("ostrel", LogLevel::Warning, "GA error: 127.0.0.1 answered 500 Internal Server Error, url: *");
    ASSERT_TRUE(GA("tray-init", nullptr, folder().c_str(), TRUE, FALSE));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(DebugLog::has("GA error: ", CORVAX_DEBUG_WARNING)) << DebugLog::all();
    EXPECT_TRUE(DebugLog::has("answered 500")) << DebugLog::all();
    EXPECT_FALSE(DebugLog::has("Status code:299"));
    EXPECT_EQ(read_file(ini()), content);

    // Its start says only that it went out.
    DebugLog::clear();
    gchar *text = g_strdup("old"), *description = nullptr;
    guint status = 1;
    ASSERT_TRUE(GetBrowserPage((web->prefix() + "__utm.gif?x=1").c_str(), &text, nullptr, &status, &description));
    EXPECT_EQ(status, 0u);
    EXPECT_STREQ(text, "");
    EXPECT_STREQ(description, "Request sent, no answer yet");
    g_free(text);
    g_free(description);
    EXPECT_EQ(views(1).size(), 1u);
}

// The file is read the tolerant way and written back in place.
TEST_F(AnalyticsTest, StateFileKeepsItsLayout)
{
    write_file(ini(), "; written by the installer\r\n[Other]\r\nGUID=not-this\r\n[ga]\r\n guid = vis-42 \r\n"
                      "numbervisit=2\r\ncookietimestamp=10\r\nFirstVisit=10\r\nPreviousVisit=10\r\n"
                      "CurrentVisit=10\r\nnot a pair\r\n");
    ASSERT_TRUE(GA("tray-logout", nullptr, folder().c_str(), FALSE, FALSE));
    auto v = views(1);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_NE(v[0].find(".vis-42.10.10."), std::string::npos) << v[0];
    EXPECT_NE(v[0].find(".3%3B%2B__utmz"), std::string::npos) << v[0];
    std::string after = read_file(ini());
    EXPECT_EQ(after.find("; written by the installer\r\n[Other]\r\nGUID=not-this\r\n[ga]\r\n guid = vis-42 \r\n"
                         "numbervisit=3\r\ncookietimestamp="),
              0u)
        << after << DebugLog::all();
    EXPECT_NE(after.find("\r\nnot a pair\r\n"), std::string::npos) << after << DebugLog::all();
    EXPECT_EQ(key("PreviousVisit"), "10");
}

// Two runs of the program: the visitor and the visit count carry over in the file.
TEST(AnalyticsRuns, StateFileIsKeptAcrossRuns)
{
    TempDir patcher;
    ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub",
                                         patcher.path().c_str(), nullptr));
    std::string ini = patcher.file("ga.ini");
    write_file(ini, "[GA]\nDomain=example.org\nGUID=run-guid\n");
    web->control("clear");

    auto run = [&](std::vector<std::string> args, size_t views_expected, const char *number) {
        std::string exe = tree_dir() + "/ostrel";
        std::vector<char *> argv = {exe.data()};
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Its debug output goes to a file, for a look after a failure.
        std::string err_file = patcher.file("ostrel.log");
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        GPid pid = 0;
        ASSERT_TRUE(g_spawn_async_with_fds(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                           nullptr, &pid, -1, err, err, nullptr));
        close(err);
        std::vector<std::string> lines;
        bool all = run_until(
            [&] {
                std::string log = web->analytics();
                size_t n = 0;
                for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1))
                    n++;
                // Saved too: the count moved on in the file.
                gchar *count = plat_ini_get_string(ini.c_str(), "GA", "NumberVisit", "");
                bool saved = strcmp(count, number) == 0;
                g_free(count);
                return n >= views_expected && saved;
            },
            20000);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        g_spawn_close_pid(pid);
        EXPECT_TRUE(all) << web->analytics() << read_file(err_file);
    };
    run({"--autostart", "-d"}, 2, "1");
    std::string first_run = web->analytics();
    EXPECT_NE(first_run.find("utmp=/tray-autostart&"), std::string::npos) << first_run;
    EXPECT_NE(first_run.find("utmp=/tray-init&"), std::string::npos) << first_run;
    gchar *first = plat_ini_get_string(ini.c_str(), "GA", "FirstVisit", "");
    ASSERT_STRNE(first, "");
    std::string first_visit = first;
    g_free(first);

    // The next run comes after the visit's half hour.
    guint32 stamp = now() - 31 * 60;
    ASSERT_TRUE(plat_ini_set_string(ini.c_str(), "GA", "CookieTimestamp", std::to_string(stamp).c_str(), nullptr));
    web->control("clear");
    run({"--quiet", "-d"}, 1, "2");
    std::string second_run = web->analytics();
    EXPECT_NE(second_run.find("utmp=/tray-init&"), std::string::npos) << second_run;
    EXPECT_NE(second_run.find(".run-guid." + first_visit + "." + first_visit + "."), std::string::npos)
        << second_run;
    EXPECT_NE(second_run.find(".2%3B%2B__utmz"), std::string::npos) << second_run;
}

} // namespace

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

// Game id, endpoints, "network.cfg" overrides and install folders.

#include "config.h"

#include <platform/registry.h>
#include <platform/sysinfo.h>

#include <gtest/gtest.h>

#include "testsupport.h"

#include <string>

using namespace ostrel_test;

namespace {

const std::string kWeb = "http://" OSTREL_WORLD_HOST ":" OSTREL_WORLD_WEB_PORT "/";

class ConfigTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        plat_set_exe_path_for_testing(nullptr);
        plat_registry_delete_value(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub", nullptr);
        ostrel_config_reset_for_testing();
    }

    static int game_id_for(const std::string &exe)
    {
        ostrel_config_reset_for_testing();
        plat_set_exe_path_for_testing(exe.c_str());
        return ostrel_getGameId();
    }

    static void set_machine(const std::string &key, const std::string &name, const std::string &value)
    {
        ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, key.c_str(), name.c_str(), value.c_str(), nullptr));
    }
};

TEST_F(ConfigTest, GameIdComesFromTheLaunchersFolder)
{
    struct {
        const char *exe;
        int id;
    } cases[] = {
        {"/opt/worlds/5310/ostrel", 5310}, {"/opt/worlds/abc/ostrel", 3296}, {"/opt/worlds/0/ostrel", 3296},
        {"/opt/worlds/-4/ostrel", 3296},   {"/opt/worlds/12abc/ostrel", 12}, {"/opt/worlds/ 77/ostrel", 77},
        {"/opt/worlds/+9/ostrel", 9},      {"ostrel", 3296},                 {"/ostrel", 3296},
        {"/opt/99999999999/ostrel", 3296},
    };
    for (const auto &c : cases)
        EXPECT_EQ(game_id_for(c.exe), c.id) << c.exe;
    // Cached for the run: a later change of the path does not move it.
    game_id_for("/opt/worlds/5310/ostrel");
    plat_set_exe_path_for_testing("/opt/worlds/5354/ostrel");
    EXPECT_EQ(ostrel_getGameId(), 5310);
}

TEST_F(ConfigTest, EndpointTable)
{
    struct {
        int id;
        const char *im;
        std::string yeb, web, list;
    } cases[] = {
        {3296, OSTREL_WORLD_HOST, kWeb, kWeb, kWeb + "zhq/serverlist.aspx?id=%d&v=2&ver=8"},
        {3298, "im." OSTREL_WORLD_PREVIEW_HOST, "https://web." OSTREL_WORLD_PREVIEW_HOST "/",
         "https://www." OSTREL_WORLD_PREVIEW_HOST "/", kWeb + "zhq/serverlist.aspx?id=%d&v=2"},
        {5310, "im." OSTREL_WORLD_RC_HOST, "https://web." OSTREL_WORLD_RC_HOST ":8080/", kWeb,
         kWeb + "zhq/serverlist.aspx?id=%d&v=2"},
        {5354, "im." OSTREL_WORLD_HOLVO_HOST, "https://web." OSTREL_WORLD_HOLVO_HOST "/",
         "https://www." OSTREL_WORLD_HOLVO_HOST "/", kWeb + "zhq/serverlist.aspx?id=%d&v=2"},
        {12, OSTREL_WORLD_HOST, kWeb, kWeb, kWeb + "zhq/serverlist.aspx?id=%d&v=2"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(getIMServerByGameId(c.id), c.im) << c.id;
        EXPECT_EQ(getYebUrlPrefixByGameId(c.id), c.yeb) << c.id;
        EXPECT_EQ(getWebUrlPrefixByGameId(c.id), c.web) << c.id;
        EXPECT_EQ(getYebServerListUrlByGameId(c.id), c.list) << c.id;
    }
    gchar *url = ostrel_formatServerListUrl(5310);
    EXPECT_EQ(std::string(url), kWeb + "zhq/serverlist.aspx?id=5310&v=2");
    g_free(url);

    EXPECT_EQ(game_id_for("/w/5310/ostrel"), 5310);
    EXPECT_STREQ(ostrel_getIMServer(), "im." OSTREL_WORLD_RC_HOST);

    struct {
        const char *host;
        int id;
    } hosts[] = {{OSTREL_WORLD_HOST, 3296}, {"IM." OSTREL_WORLD_PREVIEW_HOST, 3298}, {"elsewhere.example", 0}};
    for (const auto &h : hosts)
        EXPECT_EQ(getGameIdByIMServer(h.host), h.id) << h.host;
}

TEST_F(ConfigTest, NetworkCfgOverridesWhatItNames)
{
    TempDir base;
    set_machine("Software\\Ostrel", "InstallPathSub", base.path());
    std::string install = base.file("ULMA/3296");
    g_mkdir_with_parents(install.c_str(), 0700);
    game_id_for("/w/none/ostrel");

    // Only the IM server: it holds for every game id, the rest stays.
    write_file(install + "/network.cfg", "<Network><IMServer>chat.example</IMServer></Network>");
    readLocalConfig();
    EXPECT_STREQ(getIMServerByGameId(3296), "chat.example");
    EXPECT_STREQ(getIMServerByGameId(5310), "chat.example");
    EXPECT_STREQ(getYebUrlPrefixByGameId(5310), "https://web." OSTREL_WORLD_RC_HOST ":8080/");
    EXPECT_EQ(getGameIdByIMServer("CHAT.example"), 3296);

    // All four; "{0}" replaced once, and a '%' elsewhere in the address stays text.
    write_file(install + "/network.cfg",
               "<cfg><IMServer>im.x</IMServer><OstrelUrl>https://www.x/</OstrelUrl><YEBUrl>https://yeb.x/</YEBUrl>"
               "<ServerListUrl>https://yeb.x/list%20%s%n?id={0}&amp;again={0}</ServerListUrl></cfg>");
    readLocalConfig();
    EXPECT_STREQ(getWebUrlPrefixByGameId(1), "https://www.x/");
    EXPECT_STREQ(getYebUrlPrefixByGameId(1), "https://yeb.x/");
    EXPECT_STREQ(getYebServerListUrlByGameId(1), "https://yeb.x/list%20%s%n?id=%d&again={0}");
    gchar *url = ostrel_formatServerListUrl(3296);
    EXPECT_STREQ(url, "https://yeb.x/list%20%s%n?id=3296&again={0}");
    g_free(url);

    // A missing or broken file gives the defaults back.
    write_file(install + "/network.cfg", "<cfg><IMServer>broken");
    ExpectLog broken("ostrel", LogLevel::Error, "Could not parse Network Configuration */ULMA/3296/network.cfg");
    readLocalConfig();
    EXPECT_STREQ(getIMServerByGameId(3296), OSTREL_WORLD_HOST);
}

TEST_F(ConfigTest, InstallAndPatcherFolders)
{
    game_id_for("/w/none/ostrel");
    EXPECT_EQ(getGameInstallDir(3296), nullptr);
    {
        ExpectLog none("ostrel", LogLevel::Warning, "No patcher dir available");
        EXPECT_EQ(getPatcherDir(), nullptr);
    }
    {
        ExpectLog zero("ostrel", LogLevel::Error, "getGameInstallDir: gameId is 0");
        EXPECT_EQ(getGameInstallDir(0), nullptr);
    }

    for (const char *base : {"/srv/Worlds", "/srv/Worlds/"}) {
        set_machine("Software\\Ostrel", "InstallPathSub", base);
        gchar *dir = getGameInstallDir(3296);
        EXPECT_STREQ(dir, "/srv/Worlds/ULMA/3296") << base;
        g_free(dir);
    }
    set_machine("Software\\Ostrel\\ULMA\\5310", "InstallPath", "/games/rc");
    gchar *dir = getGameInstallDir(5310);
    EXPECT_STREQ(dir, "/games/rc");
    g_free(dir);

    // Found once, with the separator its users append names to, then kept for the run.
    set_machine("Software\\Ostrel", "InstallPathSub", "/srv/Worlds");
    EXPECT_STREQ(getPatcherDir(), "/srv/Worlds/");
    set_machine("Software\\Ostrel", "InstallPathSub", "/elsewhere/");
    EXPECT_STREQ(getPatcherDir(), "/srv/Worlds/");
}

} // namespace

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
#include "config.h"

#include <corvax/debug.h>
#include <corvax/xmlnode.h>
#include <platform/registry.h>
#include <platform/sysinfo.h>

#include <climits>
#include <cstring>
#include <string>

// Build settings (src/CMakeLists.txt); these defaults only serve builds outside CMake.
#ifndef OSTREL_WORLD_HOST
#define OSTREL_WORLD_HOST "127.0.0.1"
#endif
#ifndef OSTREL_WORLD_WEB_PORT
#define OSTREL_WORLD_WEB_PORT "8380"
#endif
#ifndef OSTREL_WORLD_PREVIEW_HOST
#define OSTREL_WORLD_PREVIEW_HOST "preview.localhost"
#endif
#ifndef OSTREL_WORLD_RC_HOST
#define OSTREL_WORLD_RC_HOST "rc.localhost"
#endif
#ifndef OSTREL_WORLD_HOLVO_HOST
#define OSTREL_WORLD_HOLVO_HOST "holvo.localhost"
#endif

namespace {

constexpr const char *kCat = "ostrel";
constexpr const char *kOstrelKey = "Software\\Ostrel";

// The world's hosts are build settings; the default build points the main world at the
// demo world on loopback, whose web services listen on one port.
#define WORLD_WEB "http://" OSTREL_WORLD_HOST ":" OSTREL_WORLD_WEB_PORT "/"

constexpr const char *kDefaultIMServer = OSTREL_WORLD_HOST;
constexpr const char *kDefaultYebPrefix = WORLD_WEB;
constexpr const char *kDefaultWebPrefix = WORLD_WEB;
constexpr const char *kServerListMain = WORLD_WEB "zhq/serverlist.aspx?id=%d&v=2&ver=8";
constexpr const char *kServerListOther = WORLD_WEB "zhq/serverlist.aspx?id=%d&v=2";

// The validation request carries the member's password in its query: the worlds on real
// hosts are reached over https only.
const IMServerMap IMServers[] = {
    {3298, "im." OSTREL_WORLD_PREVIEW_HOST, "https://web." OSTREL_WORLD_PREVIEW_HOST "/",
     "https://www." OSTREL_WORLD_PREVIEW_HOST "/", nullptr},
    {5310, "im." OSTREL_WORLD_RC_HOST, "https://web." OSTREL_WORLD_RC_HOST ":8080/", WORLD_WEB, nullptr},
    {5354, "im." OSTREL_WORLD_HOLVO_HOST, "https://web." OSTREL_WORLD_HOLVO_HOST "/",
     "https://www." OSTREL_WORLD_HOLVO_HOST "/", nullptr},
    {0, nullptr, nullptr, nullptr, nullptr},
};

IMServerMap *configOverride = nullptr;
// The configured server-list address as written, "{0}" still in it.
gchar *override_list_raw = nullptr;
gchar *patcher_dir = nullptr;
int cached_game_id = 0;

const IMServerMap *table_row(int gameId)
{
    for (const IMServerMap *row = IMServers; row->gameId != 0; row++)
        if (row->gameId == gameId)
            return row;
    return nullptr;
}

void free_override()
{
    if (configOverride == nullptr)
        return;
    g_free(const_cast<gchar *>(configOverride->imServer));
    g_free(const_cast<gchar *>(configOverride->yebUrlPrefix));
    g_free(const_cast<gchar *>(configOverride->webUrlPrefix));
    g_free(const_cast<gchar *>(configOverride->yebServerListUrl));
    g_free(configOverride);
    configOverride = nullptr;
    g_free(override_list_raw);
    override_list_raw = nullptr;
}

gchar *machine_value(const char *key, const char *name)
{
    return plat_registry_get_string(PLAT_REGISTRY_MACHINE, key, name, nullptr);
}

gchar *child_text(xmlnode *root, const char *name)
{
    xmlnode *child = xmlnode_get_child(root, name);
    return child != nullptr ? xmlnode_get_data(child) : nullptr;
}

// Replaces the first occurrence of what by with, as plain text.
std::string replace_first(std::string text, const std::string &what, const std::string &with)
{
    size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

// The launcher's folder name read as a decimal number the way the world's installers
// name their folders: leading blanks and one sign allowed, digits up to the first
// non-digit. Anything that is not a positive int gives 0.
int folder_number(const char *s)
{
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f')
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        if (v > INT_MAX)
            return 0;
    }
    return negative ? 0 : static_cast<int>(v);
}

} // namespace

extern "C" int ostrel_getGameId(void)
{
    if (cached_game_id != 0)
        return cached_game_id;
    cached_game_id = OSTREL_DEFAULT_GAME_ID;

    gchar *path = plat_exe_path();
    if (path == nullptr)
        return cached_game_id;
    int found = 0;
    char *last = strrchr(path, '/');
    if (last != nullptr) {
        *last = '\0';
        char *folder = strrchr(path, '/');
        if (folder != nullptr)
            found = folder_number(folder + 1);
    }
    g_free(path);
    if (found > 0) {
        cached_game_id = found;
        corvax_debug_info(kCat, "Game ID is %d\n", found);
    }
    return cached_game_id;
}

extern "C" const gchar *getIMServerByGameId(int gameId)
{
    if (configOverride != nullptr && configOverride->imServer != nullptr)
        return configOverride->imServer;
    const IMServerMap *row = table_row(gameId);
    return row != nullptr && row->imServer != nullptr ? row->imServer : kDefaultIMServer;
}

extern "C" const gchar *getYebUrlPrefixByGameId(int gameId)
{
    if (configOverride != nullptr && configOverride->yebUrlPrefix != nullptr)
        return configOverride->yebUrlPrefix;
    const IMServerMap *row = table_row(gameId);
    return row != nullptr && row->yebUrlPrefix != nullptr ? row->yebUrlPrefix : kDefaultYebPrefix;
}

extern "C" const gchar *getWebUrlPrefixByGameId(int gameId)
{
    if (configOverride != nullptr && configOverride->webUrlPrefix != nullptr)
        return configOverride->webUrlPrefix;
    const IMServerMap *row = table_row(gameId);
    return row != nullptr && row->webUrlPrefix != nullptr ? row->webUrlPrefix : kDefaultWebPrefix;
}

extern "C" const gchar *getYebServerListUrlByGameId(int gameId)
{
    if (configOverride != nullptr && configOverride->yebServerListUrl != nullptr)
        return configOverride->yebServerListUrl;
    const IMServerMap *row = table_row(gameId);
    if (row != nullptr && row->yebServerListUrl != nullptr)
        return row->yebServerListUrl;
    return gameId == OSTREL_DEFAULT_GAME_ID ? kServerListMain : kServerListOther;
}

extern "C" gchar *ostrel_formatServerListUrl(int gameId)
{
    // Never a printf format: a configured address may hold any '%', so its "{0}" is
    // replaced in the text as written.
    if (configOverride != nullptr && configOverride->yebServerListUrl != nullptr)
        return g_strdup(replace_first(override_list_raw, "{0}", std::to_string(gameId)).c_str());
    return g_strdup(replace_first(getYebServerListUrlByGameId(gameId), "%d", std::to_string(gameId)).c_str());
}

extern "C" const gchar *ostrel_getIMServer(void) { return getIMServerByGameId(ostrel_getGameId()); }

extern "C" int getGameIdByIMServer(const gchar *host)
{
    if (host == nullptr)
        return 0;
    if (configOverride != nullptr && configOverride->imServer != nullptr &&
        g_ascii_strcasecmp(configOverride->imServer, host) == 0)
        return ostrel_getGameId();
    if (g_ascii_strcasecmp(kDefaultIMServer, host) == 0)
        return OSTREL_DEFAULT_GAME_ID;
    for (const IMServerMap *row = IMServers; row->gameId != 0; row++)
        if (row->imServer != nullptr && g_ascii_strcasecmp(row->imServer, host) == 0)
            return row->gameId;
    return 0;
}

extern "C" gchar *getGameInstallDir(int gameId)
{
    if (gameId == 0) {
        corvax_debug_error(kCat, "getGameInstallDir: gameId is 0\n");
        return nullptr;
    }
    gchar *base = machine_value(kOstrelKey, "InstallPathSub");
    if (base == nullptr)
        return nullptr;
    gchar *key = g_strdup_printf("%s\\ULMA\\%d", kOstrelKey, gameId);
    gchar *dir = machine_value(key, "InstallPath");
    g_free(key);
    if (dir == nullptr)
        dir = g_strdup_printf("%s%sULMA/%d", base, g_str_has_suffix(base, "/") ? "" : "/", gameId);
    g_free(base);
    corvax_debug_info(kCat, "Game install directory: %s\n", dir);
    return dir;
}

extern "C" const gchar *getPatcherDir(void)
{
    if (patcher_dir != nullptr)
        return patcher_dir;
    gchar *dir = machine_value(kOstrelKey, "InstallPathSub");
    if (dir == nullptr) {
        corvax_debug_warning(kCat, "No patcher dir available\n");
        return nullptr;
    }
    // Its users append file names to it.
    patcher_dir = g_str_has_suffix(dir, "/") ? g_strdup(dir) : g_strconcat(dir, "/", nullptr);
    g_free(dir);
    corvax_debug_info(kCat, "Using patcher dir: %s\n", patcher_dir);
    return patcher_dir;
}

extern "C" void readLocalConfig(void)
{
    gchar *dir = getGameInstallDir(ostrel_getGameId());
    if (dir == nullptr) {
        corvax_debug_error(kCat, "readLocalConfig: game install dir is NULL - reinstall required\n");
        return;
    }
    free_override();
    xmlnode *root = xmlnode_from_file(dir, "network.cfg", "Network Configuration", "ostrel");
    g_free(dir);
    if (root == nullptr) {
        corvax_debug_info(kCat, "Network.cfg not found, use defaults\n");
        return;
    }
    gchar *im = child_text(root, "IMServer");
    gchar *web = child_text(root, "OstrelUrl");
    gchar *yeb = child_text(root, "YEBUrl");
    gchar *list = child_text(root, "ServerListUrl");
    if (im != nullptr)
        corvax_debug_info(kCat, "IMServer: %s\n", im);
    if (web != nullptr)
        corvax_debug_info(kCat, "WebUrlPrefix: %s\n", web);
    if (yeb != nullptr)
        corvax_debug_info(kCat, "YebUrlPrefix: %s\n", yeb);
    if (list != nullptr && *list == '\0') {
        g_free(list);
        list = nullptr;
    }
    gchar *list_raw = g_strdup(list);
    if (list != nullptr) {
        corvax_debug_info(kCat, "ServerListUrl: %s\n", list);
        if (strstr(list, "{0}") != nullptr) {
            std::string converted = replace_first(list, "{0}", "%d");
            g_free(list);
            list = g_strdup(converted.c_str());
            corvax_debug_misc(kCat, "ServerListUrl converted to %s\n", list);
        }
    }
    if (im != nullptr || web != nullptr || yeb != nullptr || list != nullptr) {
        configOverride = g_new0(IMServerMap, 1);
        configOverride->gameId = ostrel_getGameId();
        configOverride->imServer = im;
        configOverride->webUrlPrefix = web;
        configOverride->yebUrlPrefix = yeb;
        configOverride->yebServerListUrl = list;
        override_list_raw = list_raw;
    } else {
        g_free(list_raw);
    }
    xmlnode_free(root);
}

extern "C" void ostrel_config_reset_for_testing(void)
{
    cached_game_id = 0;
    free_override();
    g_free(patcher_dir);
    patcher_dir = nullptr;
}

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// network.cfg in the world's install folder, read as at start-up, and every endpoint the
// program then asks for.

#include "config.h"

#include <platform/registry.h>

#include <glib.h>

#include <cstdint>
#include <string>

#include "fuzz_userdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string game = [] {
        ostrel_fuzz::private_settings();
        std::string install = ostrel_fuzz::user_dir() + "/install";
        plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub", install.c_str(),
                                 nullptr);
        std::string dir = install + "/ULMA/" + std::to_string(ostrel_getGameId());
        g_mkdir_with_parents(dir.c_str(), 0700);
        return dir;
    }();
    ostrel_fuzz::empty_dir(game);
    std::string cfg = game + "/network.cfg";
    g_file_set_contents(cfg.c_str(), reinterpret_cast<const char *>(data), gssize(size), nullptr);

    readLocalConfig();
    for (int id : {ostrel_getGameId(), 3298, 5310, 5354, 1}) {
        getIMServerByGameId(id);
        getYebUrlPrefixByGameId(id);
        getWebUrlPrefixByGameId(id);
        getYebServerListUrlByGameId(id);
        g_free(ostrel_formatServerListUrl(id));
    }
    getGameIdByIMServer(getIMServerByGameId(ostrel_getGameId()));
    return 0;
}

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
#include "tray_web.h"

#include <platform/registry.h>

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include "testsupport.h"

namespace tray_test
{

namespace
{

world_test::WebWorld *server = nullptr;
ostrel_test::TempDir *install = nullptr;

} // namespace

void web_setup()
{
    // A test with a members file of its own names it in OSTREL_WEBWORLD_MEMBERS.
    const char *members = g_getenv("OSTREL_WEBWORLD_MEMBERS");
    server = new world_test::WebWorld(members != nullptr ? members : "");
    ASSERT_TRUE(server->ok()) << "the web-service stand-in did not start";
    install = new ostrel_test::TempDir();
    ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel",
                                         "InstallPathSub", install->path().c_str(), nullptr));
    std::string game = install->file("ULMA/3296");
    g_mkdir_with_parents(game.c_str(), 0700);
    // A test with an XMPP server of its own has the world's IM server there.
    const char *domain = g_getenv("OSTREL_XMPP_DOMAIN");
    std::string im = domain != nullptr ? std::string("<IMServer>") + domain + "</IMServer>" : "";
    ostrel_test::write_file(game + "/network.cfg",
                            "<cfg>" + im + "<YEBUrl>" + server->prefix() + "</YEBUrl><OstrelUrl>" + server->prefix() +
                                "</OstrelUrl><ServerListUrl>" + server->prefix() +
                                "zhq/serverlist.aspx?id={0}&amp;v=2</ServerListUrl></cfg>");
    // The client program of this game, as its installer would place it.
    const char *client = g_getenv("OSTREL_CLIENT3D");
    if (client != nullptr) {
        ASSERT_EQ(symlink(client, (game + "/VLQClient.exe").c_str()), 0);
    }
#ifdef TRAY_ENV_WITH_ANALYTICS
    // The patcher folder's analytics state, and the collector of the stand-in.
    ostrel_test::write_file(install->file("ga.ini"), "[GA]\nDomain=example.org\nGUID=test-visitor\n");
    g_setenv("OSTREL_ANALYTICS_URL", server->prefix().c_str(), TRUE);
#endif
}

std::string install_dir()
{
    return install->path();
}

void web_teardown()
{
    delete server;
    server = nullptr;
    delete install;
    install = nullptr;
}

world_test::WebWorld &web()
{
    return *server;
}

} // namespace tray_test

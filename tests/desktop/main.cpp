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

#include <glib.h>

#include <cstring>

#include "desktop_env.h"
#include "peer.h"

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "--peer") == 0)
        return platform_test::run_peer(argc - 2, argv + 2);
    // logind's notices come from the test's own session bus, where the tests play logind.
    const char *session = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (session != nullptr)
        g_setenv("DBUS_SYSTEM_BUS_ADDRESS", session, TRUE);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new desktop_test::DesktopEnvironment);
    return RUN_ALL_TESTS();
}

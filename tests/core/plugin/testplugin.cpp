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
/* A small standard plug-in: it records its load and unload in preferences. */

#include <corvax/plugin.h>
#include <corvax/prefs.h>

namespace {

gboolean plugin_load(CorvaxPlugin *)
{
    corvax_prefs_set_int("/plugins/core/coretest/loads", corvax_prefs_exists("/plugins/core/coretest/loads")
                                                             ? corvax_prefs_get_int("/plugins/core/coretest/loads") + 1
                                                             : 1);
    return TRUE;
}

gboolean plugin_unload(CorvaxPlugin *)
{
    corvax_prefs_set_int("/plugins/core/coretest/unloads", corvax_prefs_exists("/plugins/core/coretest/unloads")
                                                               ? corvax_prefs_get_int("/plugins/core/coretest/unloads") + 1
                                                               : 1);
    return TRUE;
}

CorvaxPluginInfo info = {
    CORVAX_PLUGIN_MAGIC, CORVAX_MAJOR_VERSION, CORVAX_MINOR_VERSION, CORVAX_PLUGIN_STANDARD,
    nullptr, 0, nullptr, CORVAX_PRIORITY_DEFAULT,
    const_cast<char *>("core-coretest"), const_cast<char *>("Core test"), const_cast<char *>("1.0"),
    const_cast<char *>("Loads and unloads"), const_cast<char *>("Used by the core's tests."),
    const_cast<char *>("The Ostrel developers"), nullptr,
    plugin_load, plugin_unload, nullptr, nullptr, nullptr, nullptr, nullptr,
};

void init_plugin(CorvaxPlugin *) {}

} // namespace

CORVAX_INIT_PLUGIN(coretest, init_plugin, info)

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// prefs.xml in the user folder: loaded, registered over as the modules register their
// preferences, moved as the migration moves them, saved, and what was saved loaded again.

#include <corvax/prefs.h>
#include <corvax/util.h>

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_userdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        corvax_util_set_user_dir(ostrel_fuzz::user_dir().c_str());
        return true;
    }();
    (void)ready;
    ostrel_fuzz::empty_user_dir();
    ostrel_fuzz::write_user_file("prefs.xml", std::string(reinterpret_cast<const char *>(data), size));

    bool loaded = corvax_prefs_load();
    corvax_prefs_add_none("/moxtel");
    corvax_prefs_add_bool("/moxtel/flag", TRUE);
    corvax_prefs_add_int("/moxtel/number", 3);
    corvax_prefs_add_string("/moxtel/text", "x");
    corvax_prefs_add_path("/moxtel/path", "/tmp");
    corvax_prefs_add_path_list("/moxtel/list", nullptr);
    corvax_prefs_get_bool("/moxtel/flag");
    corvax_prefs_get_int("/moxtel/number");
    corvax_prefs_get_string("/moxtel/text");
    g_list_length(corvax_prefs_get_path_list("/moxtel/list")); // the tree's own list
    corvax_prefs_rename("/yelt/gtk", "/moxtel");
    corvax_prefs_save_now();
    corvax_prefs_uninit();

    // A tree this core wrote must load again.
    if (loaded) {
        if (!corvax_prefs_load())
            abort();
        corvax_prefs_uninit();
    }
    return 0;
}

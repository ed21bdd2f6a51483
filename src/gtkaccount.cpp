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
#include "gtkaccount.h"

#include <initializer_list>


#include "corvax/prefs.h"
#include "corvax/signals.h"
#include "corvax/value.h"

namespace {

int account_handle;

// The picture the desktop keeps for the user, when there is one.
gchar *default_buddy_icon()
{
    for (const char *name : {".face.icon", ".face"}) {
        gchar *path = g_build_filename(g_get_home_dir(), name, nullptr);
        if (g_file_test(path, G_FILE_TEST_IS_REGULAR))
            return path;
        g_free(path);
    }
    return nullptr;
}

} // namespace

extern "C" {

void *moxtel_account_get_handle(void) { return &account_handle; }

void moxtel_account_init(void)
{
    corvax_prefs_add_none("/moxtel/accounts");
    corvax_prefs_add_none("/moxtel/accounts/dialog");
    corvax_prefs_add_int("/moxtel/accounts/dialog/width", 520);
    corvax_prefs_add_int("/moxtel/accounts/dialog/height", 321);
    gchar *icon = default_buddy_icon();
    corvax_prefs_add_path("/moxtel/accounts/buddyicon", icon);
    g_free(icon);

    corvax_signal_register(&account_handle, "account-modified", corvax_marshal_VOID__POINTER,
                           nullptr, 1, corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_ACCOUNT));
}

void moxtel_account_uninit(void)
{
    corvax_signals_disconnect_by_handle(&account_handle);
    corvax_signals_unregister_by_instance(&account_handle);
}

} // extern "C"

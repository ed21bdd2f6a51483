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
#include <corvax/menuaction.h>

extern "C" {

CorvaxMenuAction *corvax_menu_action_new(const char *label, CorvaxCallback callback, gpointer data,
                                         GList *children) {
    auto *act = g_new0(CorvaxMenuAction, 1);
    act->label = g_strdup(label);
    act->callback = callback;
    act->data = data;
    act->children = children;
    return act;
}

void corvax_menu_action_free(CorvaxMenuAction *act) {
    if (!act)
        return;
    g_list_free_full(act->children, reinterpret_cast<GDestroyNotify>(corvax_menu_action_free));
    g_free(act->label);
    g_free(act);
}

}  // extern "C"

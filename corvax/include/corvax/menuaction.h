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
#pragma once

/*
 * Menu actions: what a protocol or plug-in offers for a menu, as a tree of labelled
 * callbacks; the front end turns them into menu items. The callback is called with the
 * object the menu is about and the action's data.
 */

#include <glib.h>

#include <corvax/signals.h>

G_BEGIN_DECLS

typedef struct _CorvaxMenuAction {
    char *label;
    CorvaxCallback callback;
    gpointer data;
    GList *children; /* CorvaxMenuAction *, owned */
} CorvaxMenuAction;

/* A new action with a copy of label; it owns children (a list of actions). */
CorvaxMenuAction *corvax_menu_action_new(const char *label, CorvaxCallback callback, gpointer data,
                                         GList *children);
/* Frees the action with its children. NULL is allowed. */
void corvax_menu_action_free(CorvaxMenuAction *act);

G_END_DECLS

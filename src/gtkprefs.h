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

/* The UI preference root, its migration, and the preferences window's theme lists. */

#include <gtk/gtk.h>

#include "corvax/prefs.h"

G_BEGIN_DECLS

extern GtkListStore *prefs_sound_themes;
extern GtkListStore *prefs_blist_themes;
extern GtkListStore *prefs_status_icon_themes;
extern GtkListStore *prefs_smiley_themes;

void *moxtel_prefs_get_handle(void);
void moxtel_prefs_init(void);
void moxtel_prefs_update_old(void);

/* Opens the preferences window, or presents it when open. */
void moxtel_prefs_show(void);

G_END_DECLS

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

/* Between the pounce handler and editor and the pounces manager. */

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* Rebuilds the manager's list when its window is open. */
void moxtel_pounces_manager_refresh(void);

/* The manager's window, NULL while it is closed. */
GtkWidget *moxtel_pounces_manager_get_window(void);

G_END_DECLS

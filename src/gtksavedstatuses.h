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

/* Saved statuses in the front end: the status menu offered where a saved status is chosen. */

#include <gtk/gtk.h>

#include "corvax/savedstatus.h"

G_BEGIN_DECLS

/* A combo box of the primitives available, away and offline and of every titled saved status,
 * showing current; callback (CorvaxSavedStatus *) gets the chosen status (NULL when it is gone)
 * whenever the active entry changes. The combo follows saved statuses added, changed and
 * deleted while it exists. */
GtkWidget *moxtel_status_menu(CorvaxSavedStatus *current, GCallback callback);

G_END_DECLS

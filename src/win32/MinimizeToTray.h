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
 * Hiding a window into the tray and bringing it back. X desktops offer no animation
 * towards the notification area, so hiding and restoring are a plain hide and present.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* Hides a visible window; FALSE when there was nothing to do. */
gboolean MinimizeWndToTray(GtkWidget *window);
/* Shows a hidden window and brings it to the front; FALSE when it was already visible. */
gboolean RestoreWndFromTray(GtkWidget *window);
/* The screen rectangle of the tray icon, or of the bottom right corner of the work area. */
gboolean GetTrayWndRect(GdkRectangle *rect);
/* Whether hiding and restoring are animated: never here. */
gboolean GetDoAnimateMinimize(void);

G_END_DECLS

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
 * The sign-in window: e-mail, password, the remember-password and run-on-start-up switches,
 * a progress view with a spinning logo while the sign-in runs, and the links to the world's
 * registration and lost-password pages. At most one exists; it edits the world account
 * record and follows the sign-in only through the world layer's signals.
 */

#include <gtk/gtk.h>

#include "oaccount.h"

G_BEGIN_DECLS

/*
 * Creates and shows the window (hidden when show_window is FALSE), or, while one exists,
 * only brings it forward. try_on and goto_url are held by reference. A silent window does
 * not show the friends list after the sign-on. With a stored e-mail and remembered password
 * the new window signs in at once, unless the current saved status is offline.
 */
void ostrel_showLoginWindow(OstrelAccount *account, gboolean go_3d, const gchar *try_on,
                            const gchar *goto_url, gboolean silent, gboolean show_window);
/* Destroys the window; nothing when there is none. */
void ostrel_hideLoginWindow(void);
/* The window, or NULL. */
GtkWidget *ostrel_getLoginWindow(void);
/* The spinner's current frame, or -1 without window or spinner. */
int ostrel_getLoginWindowAnimationFrameNo(void);

G_END_DECLS

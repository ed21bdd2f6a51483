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
 * The notification-area back end of the tray icon: a GtkStatusIcon. Clicks come back to the
 * controller (double left click 1, middle release 2, right release 3); the icon counts as
 * being in the notification area only once a system tray has embedded it. Balloons are
 * desktop notifications when a notification service answers on the session bus, else a
 * small popup window beside the icon.
 */

#include <gtk/gtk.h>

#include <corvax/status.h>

G_BEGIN_DECLS

/* The table's operations, in the order of docklet_ui_ops. */
void winmoxtel_tray_create(void);
void winmoxtel_tray_destroy(void);
void winmoxtel_tray_update_icon(CorvaxStatusPrimitive status, gboolean connecting,
                                gboolean pending);
void winmoxtel_tray_blank_icon(void);
void winmoxtel_tray_set_tooltip(const gchar *text);
void winmoxtel_tray_balloon(const gchar *title, const gchar *message, int timeout_ms);

/* Places a menu under the icon; the data argument is not used. */
void winmoxtel_tray_position_menu(GtkMenu *menu, gint *x, gint *y, gboolean *push_in,
                                  gpointer data);

/* The icon's hidden window on the original platform; there is none here (always NULL). */
gpointer winmoxtel_get_systray_hwnd(void);

/* The status icon while one exists, else NULL (for the menu placement and the tests). */
GtkStatusIcon *winmoxtel_tray_get_status_icon(void);

/* The popup shown in place of a desktop notification, while one is open (tests). */
GtkWidget *winmoxtel_tray_get_balloon_window(void);

/* The handle under which the back end connects its own handlers. */
void *winmoxtel_tray_get_handle(void);

G_END_DECLS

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

/* The tray icon and its menu as a member meets them: clicks through the X server. */

#include <gtk/gtk.h>

namespace tray_test
{

/* The status icon once a tray has embedded it (waits up to 5 s), else NULL. */
GtkStatusIcon *embedded_icon();
/* A real button press and release at the icon's centre. */
void click_icon(guint button, bool double_click = false);
/* The tray menu while it is shown, else NULL. */
GtkWidget *shown_tray_menu();
/* A real click on a widget's centre. */
void click_widget(GtkWidget *widget, guint button = 1);
void popdown_tray_menu();

} // namespace tray_test

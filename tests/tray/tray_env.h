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
 * The front end as the tray, notice and sign-in tests see it: the core started once per
 * process on a fresh user folder with the loopback protocol, the stock icons, the friends
 * list, the tray and the world layer, as the program's UI initialisation starts them. The
 * whole run uses the virtual clock of the time seam; tests move it with plat_clock_advance.
 */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/blist.h>

#include "gtk_dialogs.h"
#include "oaccount.h"

#include <string>
#include <vector>

namespace tray_test
{

extern const char *const kUi;

/* Runs the main loop until nothing is pending. */
void drain();

/* A new loopback account of the world layer's kind, attached to the world account record as
 * its core account, enabled (and so connecting) when connect is set. */
CorvaxAccount *world_core_account(const char *world_name, bool connect = true);

/* Removes every core account and the world record's core account, resets the loopback. */
void wipe_accounts();

/* Activates a transient saved status of that primitive. */
void activate_status(CorvaxStatusPrimitive primitive);

/* Widgets below a widget, by their name in the layout file. */
GtkWidget *find_by_name(GtkWidget *root, const char *name);

/* A toplevel that is shown and whose layout name or title is given. */
GtkWidget *find_toplevel(const char *title_or_name);
using ostrel_test::dialog_text;
using ostrel_test::message_dialogs;
void destroy_message_dialogs();

/* Pixels equal (size, channels and every byte). */
bool same_pixels(GdkPixbuf *a, GdkPixbuf *b);
/* A stock icon rendered at the tray's size. */
GdkPixbuf *render_stock(const char *stock_id);
/* Whether the status icon shows that stock icon. */
bool icon_shows(GtkStatusIcon *icon, const char *stock_id);

/* Writes what the X server shows in the rectangle as a PNG under the build folder's
 * "screenshots" folder; returns the path, empty on failure. */
std::string screenshot(const std::string &name, int x, int y, int width, int height);
std::string screenshot_window(const std::string &name, GtkWidget *window, int margin = 0);

} // namespace tray_test

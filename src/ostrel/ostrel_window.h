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
 * Window behaviour beside the full-screen 3D client: a focused window stays above it,
 * unfocused windows may turn translucent, the friends list first opens near the top right
 * of the screen, private-message windows open in a cascade beside the zone chat, the first
 * minimise of the friends list explains that the program keeps running, and while the 3D
 * client asks for it every hooked window stays on top.
 */

#include <glib.h>
#include <gtk/gtk.h>

#include <corvax/prefs.h>

G_BEGIN_DECLS

/* Window types of ostrel_initMoxtelWindow. */
#define OSTREL_WINDOW_BLIST 0
#define OSTREL_WINDOW_CONV 1

/* Hooks a new window: type 0 is the friends list, 1 a conversation window; any other type
 * only gets the focus and hide handlers. */
void ostrel_initMoxtelWindow(GtkWindow *window, int type);

/* The 3D client's on-top mode. */
void ostrel_setTopMost(gboolean on);
gboolean ostrel_isTopMost(void);

/* Change callbacks of "/ostrel/appearance/transparency/blist/enabled" and
 * "/ostrel/appearance/transparency/conv/enabled". */
void blistTransparencyPrefCallback(const char *name, CorvaxPrefType type, gconstpointer val,
                                   gpointer data);
void convTransparencyPrefCallback(const char *name, CorvaxPrefType type, gconstpointer val,
                                  gpointer data);

/* The world layer's "gtkblist-unhiding" handler; the tray back end does the animation. */
void gtkblistUnhidingCallback(gpointer gtkblist);

/* Test seam: forgets the run's first position, cascade, balloon, focus and on-top state. */
void ostrel_window_reset_for_testing(void);

G_END_DECLS

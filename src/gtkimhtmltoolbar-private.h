/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

/* What the toolbar's parts share: the smiley chooser lives in its own source. */

#include "gtkimhtmltoolbar.h"

/* Blocks the toolbar's own handlers on a toggle while setting it, so that the view is not
 * toggled again. */
void toolbar_set_active_blocked(GtkIMHtmlToolbar *toolbar, GtkWidget *button, gboolean active);
/* Gives the keyboard focus back to the view. */
void toolbar_focus_view(GtkIMHtmlToolbar *toolbar);

/* The "clicked" handler of the smiley toggle: pressed in opens the chooser, released closes
 * it. */
void insert_smiley_cb(GtkWidget *smiley, GtkIMHtmlToolbar *toolbar);
/* Releases the smiley toggle, which closes the chooser. */
void close_smiley_dialog(GtkIMHtmlToolbar *toolbar);
/* Destroys an open chooser without touching the toggle (the toolbar is going). */
void toolbar_destroy_smiley_dialog(GtkIMHtmlToolbar *toolbar);

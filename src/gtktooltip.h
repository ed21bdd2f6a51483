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
 * Rich tooltips drawn by their owners (the friend's card over a friends-list row and the like)
 * into a tooltip window that this module creates, places near the pointer and removes. At most
 * one is on screen. Over a tree view the tooltip follows rows.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* Fills the tooltip window and reports its size; FALSE cancels the tooltip. */
typedef gboolean (*MoxtelTooltipCreate)(GtkWidget *tipwindow, gpointer data, int *w, int *h);
typedef gboolean (*MoxtelTooltipCreateForTree)(GtkWidget *tipwindow, GtkTreePath *path,
                                               gpointer data, int *w, int *h);
/* Called on every expose, after the frame was painted. */
typedef gboolean (*MoxtelTooltipPaint)(GtkWidget *tipwindow, gpointer data);

gboolean moxtel_tooltip_setup_for_treeview(GtkWidget *tree, gpointer userdata,
                                           MoxtelTooltipCreateForTree create_cb,
                                           MoxtelTooltipPaint paint_cb);
gboolean moxtel_tooltip_setup_for_widget(GtkWidget *widget, gpointer userdata,
                                         MoxtelTooltipCreate create_cb,
                                         MoxtelTooltipPaint paint_cb);
void moxtel_tooltip_show(GtkWidget *widget, gpointer userdata, MoxtelTooltipCreate create_cb,
                         MoxtelTooltipPaint paint_cb);
void moxtel_tooltip_destroy(void);

G_END_DECLS

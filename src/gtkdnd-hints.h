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

/* Arrows shown while a tab is dragged, pointing at where it will land. Each is a small shaped
 * popup window, made on first use. */

#include <gtk/gtk.h>

G_BEGIN_DECLS

typedef enum {
    HINT_ARROW_UP = 0,
    HINT_ARROW_DOWN = 1,
    HINT_ARROW_LEFT = 2,
    HINT_ARROW_RIGHT = 3
} DndHintWindowId;

typedef enum {
    HINT_POSITION_RIGHT = 0,
    HINT_POSITION_LEFT = 1,
    HINT_POSITION_TOP = 2,
    HINT_POSITION_BOTTOM = 3,
    HINT_POSITION_CENTER = 4
} DndHintPosition;

/* The arrow's tip at the screen point. */
void dnd_hints_show(DndHintWindowId id, gint x, gint y);
/* The arrow's tip at an edge or the middle of a widget. */
void dnd_hints_show_relative(DndHintWindowId id, GtkWidget *widget, DndHintPosition horiz,
                             DndHintPosition vert);
void dnd_hints_hide(DndHintWindowId id);
void dnd_hints_hide_all(void);
/* The arrow's window, or NULL while it has none (not made yet, or its picture is missing). */
GtkWidget *dnd_hints_get_window(DndHintWindowId id);

G_END_DECLS

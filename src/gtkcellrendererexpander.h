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
 * A cell renderer that draws a tree expander arrow inside a column, so that group and contact
 * rows of the friends list can show their arrows where the layout puts them.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define MOXTEL_TYPE_CELL_RENDERER_EXPANDER (moxtel_cell_renderer_expander_get_type())
#define MOXTEL_CELL_RENDERER_EXPANDER(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), MOXTEL_TYPE_CELL_RENDERER_EXPANDER, \
                                MoxtelCellRendererExpander))
#define MOXTEL_IS_CELL_RENDERER_EXPANDER(obj) \
    (G_TYPE_CHECK_INSTANCE_TYPE((obj), MOXTEL_TYPE_CELL_RENDERER_EXPANDER))

typedef struct _MoxtelCellRendererExpander MoxtelCellRendererExpander;
typedef struct _MoxtelCellRendererExpanderClass MoxtelCellRendererExpanderClass;

struct _MoxtelCellRendererExpander {
    GtkCellRenderer parent;
    gboolean is_expander;
};

struct _MoxtelCellRendererExpanderClass {
    GtkCellRendererClass parent_class;
};

GType moxtel_cell_renderer_expander_get_type(void);
GtkCellRenderer *moxtel_cell_renderer_expander_new(void);

G_END_DECLS

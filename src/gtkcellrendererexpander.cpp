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
#include "gtkcellrendererexpander.h"

namespace {

// Implements a GTK cell renderer that paints a tree expander arrow inside an ordinary cell and
// toggles the row when the cell is activated. Class setup installs the overrides and one boolean
// property, and instance setup makes the cell activatable. The tree view asks for the size, then
// renders; rendering stops early unless the property is set. Activation opens or closes the row
// named by the path, and the row's expanded state then picks the arrow style at the next drawing.
enum { PROP_0, PROP_IS_EXPANDER };

// Set in expander_class_init, which GObject runs before the first instance exists, so finalize can
// rely on it.
gpointer parent_class = nullptr;

void expander_get_property(GObject *object, guint param_id, GValue *value, GParamSpec *psec)
{
    auto *cellexp = MOXTEL_CELL_RENDERER_EXPANDER(object);
    switch (param_id) {
    case PROP_IS_EXPANDER:
        g_value_set_boolean(value, cellexp->is_expander);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, param_id, psec);
        break;
    }
}

void expander_set_property(GObject *object, guint param_id, const GValue *value,
                           GParamSpec *psec)
{
    auto *cellexp = MOXTEL_CELL_RENDERER_EXPANDER(object);
    switch (param_id) {
    case PROP_IS_EXPANDER:
        cellexp->is_expander = g_value_get_boolean(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, param_id, psec);
        break;
    }
}

// The instance owns nothing of its own, but the chain up has to stay: the base classes free their
// data there.
void expander_finalize(GObject *object)
{
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

gint expander_size_of(GtkWidget *widget)
{
    // 12 is the fallback when there is no widget to ask; otherwise the theme's style property
    // overwrites it.
    gint size = 12;
    if (widget != nullptr)
        gtk_widget_style_get(widget, "expander-size", &size, NULL);
    return size;
}

void expander_get_size(GtkCellRenderer *cell, GtkWidget *widget, GdkRectangle *cell_area,
                       gint *x_offset, gint *y_offset, gint *width, gint *height)
{
    gint expander_size = expander_size_of(widget);
    // Padding counts on both sides. With the xpad of 0 and ypad of 2 from expander_init and a size
    // of 12, the cell asks for 12 by 16.
    gint calc_width = (gint)cell->xpad * 2 + expander_size;
    gint calc_height = (gint)cell->ypad * 2 + expander_size;

    if (width != nullptr)
        *width = calc_width;
    if (height != nullptr)
        *height = calc_height;

    // The alignment is a fraction of the spare room: with yalign 0.5, an area 24 high and a cell
    // of 16, the offset is 4. An area smaller than the cell gives a negative result, which is
    // raised to 0.
    if (cell_area != nullptr) {
        if (x_offset != nullptr) {
            *x_offset = (gint)(cell->xalign * (cell_area->width - calc_width));
            *x_offset = MAX(*x_offset, 0);
        }
        if (y_offset != nullptr) {
            *y_offset = (gint)(cell->yalign * (cell_area->height - calc_height));
            *y_offset = MAX(*y_offset, 0);
        }
    }
}

void expander_render(GtkCellRenderer *cell, GdkWindow *window, GtkWidget *widget,
                     GdkRectangle *background_area, GdkRectangle *cell_area,
                     GdkRectangle *expose_area, GtkCellRendererState flags)
{
    auto *cellexp = MOXTEL_CELL_RENDERER_EXPANDER(cell);
    // The row still keeps the arrow's room, because expander_get_size does not look at this flag.
    if (!cellexp->is_expander)
        return;

    GtkStateType state;
    // The order matters: a row both hovered and selected is drawn as prelit. A selected row in a
    // widget without focus falls through to normal.
    if ((flags & GTK_CELL_RENDERER_PRELIT) == GTK_CELL_RENDERER_PRELIT)
        state = GTK_STATE_PRELIGHT;
    else if ((flags & GTK_CELL_RENDERER_SELECTED) == GTK_CELL_RENDERER_SELECTED &&
             GTK_WIDGET_HAS_FOCUS(widget))
        state = GTK_STATE_ACTIVE;
    else
        state = GTK_STATE_NORMAL;

    // Tested last so that an insensitive cell overrides whichever state was picked above.
    gboolean sensitive = TRUE;
    g_object_get(cell, "sensitive", &sensitive, NULL);
    if (!sensitive)
        state = GTK_STATE_INSENSITIVE;

    gint width = cell_area->width;
    gint height = cell_area->height;
    // GTK takes the centre of the arrow here, not its top left corner, hence the half width and
    // half height.
    gtk_paint_expander(widget->style, window, state, expose_area, widget, "treeview",
                       cell_area->x + (gint)cell->xpad + (width / 2),
                       cell_area->y + (gint)cell->ypad + (height / 2),
                       cell->is_expanded ? GTK_EXPANDER_EXPANDED : GTK_EXPANDER_COLLAPSED);

    // An expanded row gets a line along the bottom edge of its cell, across the whole widget and
    // not just this column. A cell with its own background colour goes without it.
    gboolean background_set = FALSE;
    g_object_get(cell, "cell-background-set", &background_set, NULL);
    if (cell->is_expanded && !background_set)
        gtk_paint_hline(widget->style, window, state, nullptr, widget, nullptr, 0,
                        widget->allocation.width, cell_area->y + cell_area->height);
}

gboolean expander_activate(GtkCellRenderer *cell, GdkEvent *event, GtkWidget *widget,
                           const gchar *path_string, GdkRectangle *background_area,
                           GdkRectangle *cell_area, GtkCellRendererState flags)
{
    GtkTreePath *path = gtk_tree_path_new_from_string(path_string);
    if (path == nullptr)
        return FALSE;
    auto *view = GTK_TREE_VIEW(widget);
    // FALSE opens the direct children only; deeper rows stay closed.
    if (gtk_tree_view_row_expanded(view, path))
        gtk_tree_view_collapse_row(view, path);
    else
        gtk_tree_view_expand_row(view, path, FALSE);
    gtk_tree_path_free(path);
    // The click goes on to the tree view (selection, the friend menu).
    return FALSE;
}

void expander_class_init(gpointer klass, gpointer)
{
    parent_class = g_type_class_peek_parent(klass);
    auto *object_class = G_OBJECT_CLASS(klass);
    auto *cell_class = GTK_CELL_RENDERER_CLASS(klass);

    object_class->finalize = expander_finalize;
    object_class->get_property = expander_get_property;
    object_class->set_property = expander_set_property;

    cell_class->get_size = expander_get_size;
    cell_class->render = expander_render;
    cell_class->activate = expander_activate;

    // The default of FALSE agrees with the zeroed instance, so a new renderer draws nothing until
    // the property is set.
    g_object_class_install_property(
        object_class, PROP_IS_EXPANDER,
        g_param_spec_boolean("expander-visible", "Is Expander",
                             "True if the renderer should draw an expander", FALSE,
                             (GParamFlags)(G_PARAM_READABLE | G_PARAM_WRITABLE)));
}

void expander_init(GTypeInstance *instance, gpointer)
{
    auto *cell = GTK_CELL_RENDERER(instance);
    // GTK calls activate only for cells in this mode.
    cell->mode = GTK_CELL_RENDERER_MODE_ACTIVATABLE;
    cell->xpad = 0;
    cell->ypad = 2;
}

} // namespace

extern "C" GType moxtel_cell_renderer_expander_get_type(void)
{
    // Zero means not registered yet. One thread registers the type while others wait in
    // g_once_init_enter until g_once_init_leave stores the id, so the name is registered once.
    static gsize type_id = 0;
    if (g_once_init_enter(&type_id)) {
        static const GTypeInfo info = {
            sizeof(MoxtelCellRendererExpanderClass),
            nullptr,
            nullptr,
            expander_class_init,
            nullptr,
            nullptr,
            sizeof(MoxtelCellRendererExpander),
            0,
            expander_init,
            nullptr,
        };
        GType t = g_type_register_static(GTK_TYPE_CELL_RENDERER, "MoxtelCellRendererExpander",
                                         &info, (GTypeFlags)0);
        g_once_init_leave(&type_id, t);
    }
    return type_id;
}

extern "C" GtkCellRenderer *moxtel_cell_renderer_expander_new(void)
{
    // The new renderer carries a floating reference, which the column or layout it is packed into
    // takes over.
    return GTK_CELL_RENDERER(g_object_new(MOXTEL_TYPE_CELL_RENDERER_EXPANDER, NULL));
}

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
#include "gtkdnd-hints.h"

#include <corvax/debug.h>
#include <corvax/util.h>

namespace {

struct HintWindowInfo {
    GtkWidget *widget;
    const char *filename;
    int ox, oy; /* moves the picture's corner so that its tip points at the spot */
};

HintWindowInfo hint_windows[] = {
    {nullptr, "arrow-up.xpm", -6, 0},
    {nullptr, "arrow-down.xpm", -6, -16},
    {nullptr, "arrow-left.xpm", 0, -6},
    {nullptr, "arrow-right.xpm", -16, -6},
};

bool initialised = false;

GtkWidget *dnd_hints_init_window(const char *fname)
{
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(fname, nullptr);
    g_return_val_if_fail(pixbuf, NULL);
    GdkPixmap *pixmap = nullptr;
    GdkBitmap *bitmap = nullptr;
    gdk_pixbuf_render_pixmap_and_mask(pixbuf, &pixmap, &bitmap, 128);
    g_object_unref(pixbuf);
    GtkWidget *win = gtk_window_new(GTK_WINDOW_POPUP);
    GtkWidget *pix = gtk_image_new_from_pixmap(pixmap, bitmap);
    gtk_container_add(GTK_CONTAINER(win), pix);
    gtk_widget_shape_combine_mask(win, bitmap, 0, 0);
    g_object_unref(pixmap);
    g_object_unref(bitmap);
    gtk_widget_realize(win);
    gtk_widget_show_all(pix);
    return win;
}

void init_all()
{
    if (initialised)
        return;
    initialised = true;
    for (auto &hint : hint_windows) {
        char *file = g_build_filename(wcorvax_install_dir(), "pixmaps", hint.filename, nullptr);
        hint.widget = dnd_hints_init_window(file);
        g_free(file);
    }
}

/* The widget's rectangle on the screen: up through the parents that share its window, then
 * the window's origin and size. */
bool get_widget_coords(GtkWidget *w, int *x1, int *y1, int *x2, int *y2)
{
    if (w == nullptr || w->window == nullptr)
        return false;
    int ox, oy, width, height;
    GtkWidget *top = w;
    while (top->parent != nullptr && top->parent->window == w->window)
        top = top->parent;
    gdk_window_get_origin(w->window, &ox, &oy);
    gdk_drawable_get_size(w->window, &width, &height);
    if (top != w || GTK_WIDGET_NO_WINDOW(w)) {
        ox += w->allocation.x;
        oy += w->allocation.y;
        width = w->allocation.width;
        height = w->allocation.height;
    }
    *x1 = ox;
    *y1 = oy;
    *x2 = ox + width;
    *y2 = oy + height;
    return true;
}

} // namespace

extern "C" {

void dnd_hints_show(DndHintWindowId id, gint x, gint y)
{
    init_all();
    HintWindowInfo &hint = hint_windows[id];
    if (hint.widget == nullptr)
        return;
    gtk_window_move(GTK_WINDOW(hint.widget), x + hint.ox, y + hint.oy);
    gtk_widget_show(hint.widget);
}

void dnd_hints_show_relative(DndHintWindowId id, GtkWidget *widget, DndHintPosition horiz,
                             DndHintPosition vert)
{
    int x1, y1, x2, y2;
    if (!get_widget_coords(widget, &x1, &y1, &x2, &y2))
        return;
    int x = 0, y = 0;
    switch (horiz) {
    case HINT_POSITION_RIGHT:
        x = x2;
        break;
    case HINT_POSITION_LEFT:
        x = x1;
        break;
    case HINT_POSITION_CENTER:
        x = (x1 + x2) / 2;
        break;
    default:
        corvax_debug_warning("gtkconv", "Invalid parameter to dnd_hints_show_relative\n");
        break;
    }
    switch (vert) {
    case HINT_POSITION_TOP:
        y = y1;
        break;
    case HINT_POSITION_BOTTOM:
        y = y2;
        break;
    case HINT_POSITION_CENTER:
        y = (y1 + y2) / 2;
        break;
    default:
        corvax_debug_warning("gtkconv", "Invalid parameter to dnd_hints_show_relative\n");
        break;
    }
    dnd_hints_show(id, x, y);
}

void dnd_hints_hide(DndHintWindowId id)
{
    if (hint_windows[id].widget != nullptr)
        gtk_widget_hide(hint_windows[id].widget);
}

void dnd_hints_hide_all(void)
{
    for (int i = HINT_ARROW_UP; i <= HINT_ARROW_RIGHT; i++)
        dnd_hints_hide(DndHintWindowId(i));
}

GtkWidget *dnd_hints_get_window(DndHintWindowId id) { return hint_windows[id].widget; }

} // extern "C"

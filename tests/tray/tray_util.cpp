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
#include "tray_util.h"

#include "gtkdocklet-win32.h"
#include "tray_env.h"

#include "testsupport.h"

#include <cstring>

namespace tray_test
{

GtkStatusIcon *embedded_icon()
{
    ostrel_test::run_until([] {
        GtkStatusIcon *icon = winmoxtel_tray_get_status_icon();
        return icon != nullptr && gtk_status_icon_is_embedded(icon);
    });
    GtkStatusIcon *icon = winmoxtel_tray_get_status_icon();
    return icon != nullptr && gtk_status_icon_is_embedded(icon) ? icon : nullptr;
}

namespace
{

/* Button events sent by the X server to a window; the toolkit routes them to the widget
 * under the given point of that window. */
void click_in(GdkWindow *window, int x, int y, guint button, bool twice)
{
    for (int i = 0; i < (twice ? 2 : 1); i++) {
        gboolean a =
            gdk_test_simulate_button(window, x, y, button, GdkModifierType(0), GDK_BUTTON_PRESS);
        gboolean b =
            gdk_test_simulate_button(window, x, y, button, GdkModifierType(0), GDK_BUTTON_RELEASE);
        if (g_getenv("TRAY_TEST_DEBUG"))
            g_printerr("click %p at %d,%d: %d %d\n", (void *)window, x, y, a, b);
    }
    gdk_display_sync(gdk_display_get_default());
    ostrel_test::run_for(150);
    drain();
}

/* The window the status icon lives in inside the tray. */
GtkWidget *tray_plug()
{
    GtkWidget *plug = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr && plug == nullptr; l = l->next)
        if (strcmp(G_OBJECT_TYPE_NAME(l->data), "GtkTrayIcon") == 0 &&
            gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            plug = GTK_WIDGET(l->data);
    g_list_free(tops);
    return plug;
}

} // namespace

void click_icon(guint button, bool double_click)
{
    GtkWidget *plug = tray_plug();
    if (plug == nullptr || plug->window == nullptr)
        return;
    click_in(plug->window, plug->allocation.width / 2, plug->allocation.height / 2, button,
             double_click);
}

GtkWidget *shown_tray_menu()
{
    GtkWidget *menu = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr && menu == nullptr; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(w));
        if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(child) &&
            find_by_name(child, "itmQuit") != nullptr)
            menu = child;
    }
    g_list_free(tops);
    return menu;
}

void click_widget(GtkWidget *widget, guint button)
{
    GtkWidget *top = gtk_widget_get_toplevel(widget);
    int x = 0, y = 0;
    if (top == nullptr || top->window == nullptr ||
        !gtk_widget_translate_coordinates(widget, top, widget->allocation.width / 2,
                                          widget->allocation.height / 2, &x, &y))
        return;
    click_in(top->window, x, y, button, false);
}

void popdown_tray_menu()
{
    if (GtkWidget *menu = shown_tray_menu())
        gtk_menu_popdown(GTK_MENU(menu));
    drain();
}

} // namespace tray_test

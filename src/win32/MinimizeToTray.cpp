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
#include "MinimizeToTray.h"

#include "gtkdocklet-win32.h"

namespace
{

/* The bottom right corner of the work area of the first monitor, where trays usually sit. */
void work_area_corner(GdkRectangle *rect)
{
    GdkScreen *screen = gdk_screen_get_default();
    GdkRectangle mon;
    gdk_screen_get_monitor_geometry(screen, 0, &mon);
    int w = MIN(150, mon.width), h = MIN(30, mon.height);
    rect->x = mon.x + mon.width - w;
    rect->y = mon.y + mon.height - h;
    rect->width = w;
    rect->height = h;
}

} // namespace

extern "C" {

gboolean GetDoAnimateMinimize(void)
{
    return FALSE;
}

gboolean GetTrayWndRect(GdkRectangle *rect)
{
    g_return_val_if_fail(rect != nullptr, FALSE);
    GtkStatusIcon *icon = winmoxtel_tray_get_status_icon();
    if (icon != nullptr && gtk_status_icon_is_embedded(icon) &&
        gtk_status_icon_get_geometry(icon, nullptr, rect, nullptr))
        return TRUE;
    work_area_corner(rect);
    return TRUE;
}

gboolean MinimizeWndToTray(GtkWidget *window)
{
    g_return_val_if_fail(GTK_IS_WIDGET(window), FALSE);
    if (!gtk_widget_get_visible(window))
        return FALSE;
    gtk_widget_hide(window);
    return TRUE;
}

gboolean RestoreWndFromTray(GtkWidget *window)
{
    g_return_val_if_fail(GTK_IS_WIDGET(window), FALSE);
    if (gtk_widget_get_visible(window))
        return FALSE;
    gtk_widget_show(window);
    if (GTK_IS_WINDOW(window))
        gtk_window_present(GTK_WINDOW(window));
    return TRUE;
}

} // extern "C"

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
 * A menu item that sits at the right end of a menu bar and carries small status widgets (the
 * pending-message icon, typing and connection indicators), each with its own tooltip. It never
 * shows itself as selected.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define MOXTEL_TYPE_MENU_TRAY (moxtel_menu_tray_get_gtype())
#define MOXTEL_MENU_TRAY(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), MOXTEL_TYPE_MENU_TRAY, MoxtelMenuTray))
#define MOXTEL_IS_MENU_TRAY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), MOXTEL_TYPE_MENU_TRAY))

typedef struct _MoxtelMenuTray MoxtelMenuTray;
typedef struct _MoxtelMenuTrayClass MoxtelMenuTrayClass;

struct _MoxtelMenuTray {
    GtkMenuItem gparent;
    GtkWidget *tray;
    GtkTooltips *tooltips; /* made on first use */
};

struct _MoxtelMenuTrayClass {
    GtkMenuItemClass gparent;
};

GType moxtel_menu_tray_get_gtype(void);
GtkWidget *moxtel_menu_tray_new(void);
GtkWidget *moxtel_menu_tray_get_box(MoxtelMenuTray *menu_tray);
void moxtel_menu_tray_append(MoxtelMenuTray *menu_tray, GtkWidget *widget, const char *tooltip);
void moxtel_menu_tray_prepend(MoxtelMenuTray *menu_tray, GtkWidget *widget, const char *tooltip);
void moxtel_menu_tray_set_tooltip(MoxtelMenuTray *menu_tray, GtkWidget *widget,
                                  const char *tooltip);

G_END_DECLS

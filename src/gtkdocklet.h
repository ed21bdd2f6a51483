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
 * The tray icon's controller: it decides what the icon shows (status, connecting, unread
 * messages), its tooltip, the blinking, what a click does and what the menu offers. Whatever
 * touches the notification area itself goes through a back end's table of operations
 * (src/win32/gtkdocklet-win32.h fills it with a GtkStatusIcon).
 */

#include <gtk/gtk.h>

#include <corvax/status.h>

G_BEGIN_DECLS

/* The back end. Every slot may be NULL; the controller checks each before use. */
struct docklet_ui_ops {
    /* Put the icon into the notification area; moxtel_docklet_embedded follows once it is there. */
    void (*create)(void);
    /* Take the icon away; the back end calls moxtel_docklet_remove. */
    void (*destroy)(void);
    void (*update_icon)(CorvaxStatusPrimitive status, gboolean connecting, gboolean pending);
    /* No picture (one phase of the blinking). */
    void (*blank_icon)(void);
    /* UTF-8 hover text, NULL for the default. */
    void (*set_tooltip)(const gchar *text);
    /* Places the tray menu (called with NULL data); NULL lets the toolkit use the pointer. */
    GtkMenuPositionFunc position_menu;
    void (*balloon)(const gchar *title, const gchar *message, int timeout_ms);
};
typedef struct docklet_ui_ops docklet_ui_ops;

void moxtel_docklet_init(void);
void moxtel_docklet_uninit(void);
void moxtel_docklet_set_ui_ops(docklet_ui_ops *ops);
void *moxtel_docklet_get_handle(void);

/* Called by the back end: the icon is now in the notification area, or no longer. */
void moxtel_docklet_embedded(void);
void moxtel_docklet_remove(void);

void moxtel_docklet_update_icon(void);
/* 1: the primary action (double left click, the message window's show request); 3: the menu. */
void moxtel_docklet_clicked(int button_type);
/* A balloon notice at the icon; negative time-outs count as 0. */
void moxtel_docklet_balloon(const gchar *title, const gchar *message, int timeout_ms);

/* Installs the back end (defined by the back end). */
void docklet_ui_init(void);

G_END_DECLS

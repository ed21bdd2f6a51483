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
 * The "Room List" window: the chat rooms a connected account's server offers, fetched on
 * request and shown as a tree of categories and rooms with the server's columns, from which
 * the member joins a room or adds it to the friends list.
 */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/roomlist.h>

G_BEGIN_DECLS

typedef struct {
    GtkWidget *window;
    GtkWidget *account_widget;
    GtkWidget *progress;
    GtkWidget *sw; /* holds the shown list's tree */
    GtkWidget *stop_button;
    GtkWidget *list_button;
    GtkWidget *add_button;
    GtkWidget *join_button;
    GtkWidget *close_button;
    CorvaxAccount *account;
    CorvaxRoomlist *roomlist; /* the fetched list (the window's reference), or NULL */
    gboolean pg_needs_pulse;
    guint pg_update_to; /* the progress bar's pulse timer, 0 when none */
} MoxtelRoomlistDialog;

/* A room list's ui_data. */
typedef struct {
    MoxtelRoomlistDialog *dialog; /* the window showing it, or NULL */
    GtkTreeStore *model;
    GtkWidget *tree;
    GHashTable *cats; /* category room -> GtkTreeRowReference of its row */
    guint num_rooms;
    guint total_rooms;
    GtkWidget *tipwindow;
    GdkRectangle tip_rect;
    PangoLayout *tip_layout;
    PangoLayout *tip_name_layout;
    int tip_height;
    int tip_width;
    int tip_name_height;
    int tip_name_width;
} MoxtelRoomlist;

/* Installs the room-list table. */
void moxtel_roomlist_init(void);
/* A window for the account (NULL: the first the menu offers) that fetches at once. */
void moxtel_roomlist_dialog_show_with_account(CorvaxAccount *account);
/* A window for the first account the menu offers, without fetching. */
void moxtel_roomlist_dialog_show(void);
/* Whether some connected account's server offers a room list. */
gboolean moxtel_roomlist_is_showable(void);

G_END_DECLS

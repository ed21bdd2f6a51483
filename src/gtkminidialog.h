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
 * A compact question or alert panel stacked inside the friends-list window: a small icon, a
 * bold title, an optional description, a box the caller may fill, and a row of small
 * buttons. Any button closes the panel. The labels follow the friends list's width.
 *
 * Button labels are markup made by the program: never pass text from a peer or server.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define MOXTEL_TYPE_MINI_DIALOG (moxtel_mini_dialog_get_type())
#define MOXTEL_MINI_DIALOG(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), MOXTEL_TYPE_MINI_DIALOG, MoxtelMiniDialog))
#define MOXTEL_MINI_DIALOG_CLASS(klass) \
    (G_TYPE_CHECK_CLASS_CAST((klass), MOXTEL_TYPE_MINI_DIALOG, MoxtelMiniDialogClass))
#define MOXTEL_IS_MINI_DIALOG(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), MOXTEL_TYPE_MINI_DIALOG))

typedef struct _MoxtelMiniDialog MoxtelMiniDialog;
typedef struct _MoxtelMiniDialogClass MoxtelMiniDialogClass;

struct _MoxtelMiniDialog {
    GtkVBox parent;
    /* Filled by the caller, between the description and the buttons. */
    GtkBox *contents;
    gpointer priv;
};

struct _MoxtelMiniDialogClass {
    GtkVBoxClass parent_class;
    void (*_moxtel_reserved1)(void);
    void (*_moxtel_reserved2)(void);
    void (*_moxtel_reserved3)(void);
    void (*_moxtel_reserved4)(void);
};

/* Runs after the click has scheduled the dialog's destruction. */
typedef void (*MoxtelMiniDialogCallback)(MoxtelMiniDialog *mini_dialog, GtkButton *button,
                                         gpointer user_data);

GType moxtel_mini_dialog_get_type(void);

MoxtelMiniDialog *moxtel_mini_dialog_new(const gchar *title, const gchar *description,
                                         const gchar *icon_name);
MoxtelMiniDialog *moxtel_mini_dialog_new_with_custom_icon(const gchar *title,
                                                          const gchar *description,
                                                          GdkPixbuf *custom_icon);
void moxtel_mini_dialog_set_title(MoxtelMiniDialog *mini_dialog, const char *title);
void moxtel_mini_dialog_set_description(MoxtelMiniDialog *mini_dialog, const char *description);
void moxtel_mini_dialog_set_icon_name(MoxtelMiniDialog *mini_dialog, const char *icon_name);
void moxtel_mini_dialog_set_custom_icon(MoxtelMiniDialog *mini_dialog, GdkPixbuf *custom_icon);
void moxtel_mini_dialog_add_button(MoxtelMiniDialog *mini_dialog, const char *text,
                                   MoxtelMiniDialogCallback clicked_cb, gpointer user_data);
guint moxtel_mini_dialog_get_num_children(MoxtelMiniDialog *mini_dialog);

G_END_DECLS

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

/* The status selector at the foot of the friends list: a button showing the current status,
 * a popup list of the statuses to choose, and an editor for the status message. */

#ifndef MOXTEL_GTKSTATUSBOX_H
#define MOXTEL_GTKSTATUSBOX_H

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/imgstore.h>
#include <corvax/util.h>

G_BEGIN_DECLS

#define MOXTEL_TYPE_STATUS_BOX (moxtel_status_box_get_type())
#define MOXTEL_STATUS_BOX(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), MOXTEL_TYPE_STATUS_BOX, MoxtelStatusBox))
#define MOXTEL_IS_STATUS_BOX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), MOXTEL_TYPE_STATUS_BOX))

typedef enum {
    MOXTEL_STATUS_BOX_TYPE_SEPARATOR,
    MOXTEL_STATUS_BOX_TYPE_PRIMITIVE,
    MOXTEL_STATUS_BOX_TYPE_POPULAR,
    MOXTEL_STATUS_BOX_TYPE_SAVED_POPULAR,
    MOXTEL_STATUS_BOX_TYPE_CUSTOM,
    MOXTEL_STATUS_BOX_TYPE_SAVED,
    MOXTEL_STATUS_BOX_NUM_TYPES
} MoxtelStatusBoxItemType;

/* Columns of both stores. */
enum {
    MOXTEL_STATUS_BOX_TYPE_COLUMN,
    MOXTEL_STATUS_BOX_ICON_STOCK_COLUMN,
    MOXTEL_STATUS_BOX_ICON_COLUMN,
    MOXTEL_STATUS_BOX_TEXT_COLUMN,
    MOXTEL_STATUS_BOX_TITLE_COLUMN,
    MOXTEL_STATUS_BOX_DESC_COLUMN,
    MOXTEL_STATUS_BOX_DATA_COLUMN,
    MOXTEL_STATUS_BOX_EMBLEM_COLUMN,
    MOXTEL_STATUS_BOX_EMBLEM_VISIBLE_COLUMN,
    MOXTEL_STATUS_BOX_NUM_COLUMNS
};

typedef struct _MoxtelStatusBox MoxtelStatusBox;
typedef struct _MoxtelStatusBoxClass MoxtelStatusBoxClass;

struct _MoxtelStatusBox {
    GtkContainer parent_instance;

    GtkListStore *store;           /* the button's one row, at iter */
    GtkListStore *dropdown_store;  /* the popup's rows */
    CorvaxAccount *account;        /* NULL: every account */
    CorvaxAccount *token_status_account;

    GtkWidget *vbox; /* holds the message editor; hidden while no message is edited */
    GtkWidget *sw;
    GtkWidget *imhtml;

    /* The buddy-icon box at the button's right end; icon_box is NULL while it is off. */
    CorvaxStoredImage *buddy_icon_img; /* a reference is held */
    GdkPixbuf *buddy_icon;
    GdkPixbuf *buddy_icon_hover;
    GtkWidget *buddy_icon_sel; /* the open chooser */
    GtkWidget *icon;
    GtkWidget *icon_box;
    GtkWidget *icon_box_menu;
    GdkCursor *hand_cursor, *arrow_cursor;
    int icon_size; /* 0 until first allocated */
    gboolean icon_opaque;
    /* A picture an outside link offers: asked about, then fetched. */
    gchar *icon_url;
    void *icon_question;
    CorvaxUtilFetchUrlData *icon_fetch;

    gboolean imhtml_visible;

    GtkWidget *cell_view;
    GtkCellRenderer *icon_rend;
    GtkCellRenderer *text_rend;

    int connecting_index;
    int typing_index;
    gboolean network_available;
    gboolean connecting;
    guint typing; /* the 4-second timer while the member edits a message; 0 otherwise */

    GtkTreeIter iter;
    GtkWidget *hbox, *toggle_button, *vsep, *arrow;
    GtkWidget *popup_window, *popup_frame, *scrolled_window;
    GtkTreeViewColumn *column;
    GtkWidget *tree_view;
    gboolean popup_in_progress;
    GtkTreeRowReference *active_row;
};

struct _MoxtelStatusBoxClass {
    GtkContainerClass parent_class;
};

GType moxtel_status_box_get_type(void);
/* A box for every account, or for one. */
GtkWidget *moxtel_status_box_new(void);
GtkWidget *moxtel_status_box_new_with_account(CorvaxAccount *account);

/* Appends a row: kind, a picture (or NULL: the status icon), title, description (or NULL),
 * data (a primitive, or a saved status's creation time). */
void moxtel_status_box_add(MoxtelStatusBox *status_box, MoxtelStatusBoxItemType type,
                           GdkPixbuf *pixbuf, const char *text, const char *sec_text,
                           gpointer data);
void moxtel_status_box_add_separator(MoxtelStatusBox *status_box);

/* What the button shows of the connection; a NULL box is ignored. */
void moxtel_status_box_set_network_available(MoxtelStatusBox *status_box, gboolean available);
void moxtel_status_box_set_connecting(MoxtelStatusBox *status_box, gboolean connecting);
void moxtel_status_box_pulse_connecting(MoxtelStatusBox *status_box);

/* Shows the stored image in the icon box (a reference is taken; NULL: none). */
void moxtel_status_box_set_buddy_icon(MoxtelStatusBox *status_box, CorvaxStoredImage *img);

/* The message's markup while the editor is shown (free it), else NULL. */
char *moxtel_status_box_get_message(MoxtelStatusBox *status_box);

G_END_DECLS

#endif

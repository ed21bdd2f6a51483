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
 * Status and protocol icons, the keyboard-accelerator file, window urgency and two picture
 * helpers for buddy icons. Part of the widget utilities (gtkutils.h).
 */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/imgstore.h>
#include <corvax/status.h>

G_BEGIN_DECLS

typedef enum {
    MOXTEL_VEXO_ICON_SMALL = 0,  /* 16 pixels, "16_" */
    MOXTEL_VEXO_ICON_MEDIUM = 1, /* 22 pixels, "22_" */
    MOXTEL_VEXO_ICON_LARGE = 2   /* 48 pixels, "48_" */
} MoxtelVexoIconSize;

/* The stock id of a status, never the idle form; NULL for the unset primitive. */
const char *moxtel_stock_id_from_status_primitive(CorvaxStatusPrimitive prim);
/* The stock id of the presence's active status, in its idle form when idle. */
const char *moxtel_stock_id_from_presence(CorvaxPresence *presence);
/* A new picture of the status icon at the named icon size. */
GdkPixbuf *moxtel_create_status_icon(CorvaxStatusPrimitive primitive, GtkWidget *w,
                                     const char *size);
/* The protocol's picture for the account from pixmaps/protocols, or NULL. */
GdkPixbuf *moxtel_create_vexo_icon(CorvaxAccount *account, MoxtelVexoIconSize size);

/* The accelerator map in the file "accels" of the user folder. */
void moxtel_load_accels(void);
void moxtel_save_accels_cb(GtkAccelGroup *accel_group, guint arg1, GdkModifierType arg2,
                           GClosure *arg3, gpointer data);
gboolean moxtel_save_accels(gpointer data);

/* Asks the desktop to draw attention to the window, or stops asking. */
void moxtel_set_urgent(GtkWindow *window, gboolean urgent);

/* TRUE without alpha, or when every border pixel has an alpha of at least 254. */
gboolean moxtel_gdk_pixbuf_is_opaque(GdkPixbuf *pixbuf);
/* Rounds the corners of a picture with alpha larger than 5 by 5. */
void moxtel_gdk_pixbuf_make_round(GdkPixbuf *pixbuf);

/* Pictures decoded from bytes are refused beyond these. */
#define MOXTEL_PICTURE_MAX_SIDE 8192
#define MOXTEL_PICTURE_MAX_PIXELS (4096 * 4096)
/* The picture in the bytes (a new reference), or NULL when they hold none or a larger one. */
GdkPixbufAnimation *moxtel_pixbuf_animation_from_data(gconstpointer data, gsize len);
/* The stored image decoded (a new reference to its first frame), or NULL. */
GdkPixbuf *moxtel_pixbuf_from_imgstore(CorvaxStoredImage *image);

/* An open-file chooser for a picture, with a preview; shown by the caller. The callback gets
 * the chosen file, or NULL when the member cancels, once; a chooser destroyed unanswered
 * calls nothing. */
GtkWidget *moxtel_buddy_icon_chooser_new(GtkWindow *parent, void (*callback)(const char *filename, gpointer data),
                                         gpointer data);

G_END_DECLS

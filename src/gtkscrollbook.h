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
 * A stack of pages without tabs under a small header: arrows to the previous and next page,
 * the page counter "(i/n)" and a close mark "×" that destroys the page shown. Pages are
 * added with gtk_container_add and leave by gtk_container_remove or by being destroyed; they
 * are not reported as the book's own children.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define MOXTEL_TYPE_SCROLL_BOOK (moxtel_scroll_book_get_type())
#define MOXTEL_SCROLL_BOOK(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), MOXTEL_TYPE_SCROLL_BOOK, MoxtelScrollBook))
#define MOXTEL_SCROLL_BOOK_CLASS(klass) \
    (G_TYPE_CHECK_CLASS_CAST((klass), MOXTEL_TYPE_SCROLL_BOOK, MoxtelScrollBookClass))
#define MOXTEL_IS_SCROLL_BOOK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), MOXTEL_TYPE_SCROLL_BOOK))

typedef struct _MoxtelScrollBook MoxtelScrollBook;
typedef struct _MoxtelScrollBookClass MoxtelScrollBookClass;

struct _MoxtelScrollBook {
    GtkVBox parent_instance;

    GtkWidget *notebook;
    GtkWidget *hbox;
    GtkWidget *label;
    GtkWidget *left_arrow;
    GtkWidget *right_arrow;
    GList *children;

    /* Reserved. */
    gpointer reserved1;
    gpointer reserved2;
    gpointer reserved3;
};

struct _MoxtelScrollBookClass {
    GtkVBoxClass parent_class;

    void (*_moxtel_reserved1)(void);
    void (*_moxtel_reserved2)(void);
    void (*_moxtel_reserved3)(void);
    void (*_moxtel_reserved4)(void);
};

GType moxtel_scroll_book_get_type(void);
GtkWidget *moxtel_scroll_book_new(void);

G_END_DECLS

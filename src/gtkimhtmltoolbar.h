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
 * The formatting bar above an editable rich-text view: bold, italic, underline, strike, font
 * size, face and colours, clearing, images, links, rules, smileys and the attention command.
 * Its buttons follow the formatting at the view's cursor and the view's allowed functions.
 * It holds a wide row of icon buttons and a grouped row of menu buttons; the grouped row is
 * the one shown.
 */

#include <gtk/gtk.h>

#include <corvax/conversation.h>

#include "gtkimhtml.h"

G_BEGIN_DECLS

#define GTK_TYPE_IMHTMLTOOLBAR (gtk_imhtmltoolbar_get_type())
#define GTK_IMHTMLTOOLBAR(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), GTK_TYPE_IMHTMLTOOLBAR, GtkIMHtmlToolbar))
#define GTK_IMHTMLTOOLBAR_CLASS(klass) \
    (G_TYPE_CHECK_CLASS_CAST((klass), GTK_TYPE_IMHTMLTOOLBAR, GtkIMHtmlToolbarClass))
#define GTK_IS_IMHTMLTOOLBAR(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), GTK_TYPE_IMHTMLTOOLBAR))
#define GTK_IS_IMHTMLTOOLBAR_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), GTK_TYPE_IMHTMLTOOLBAR))

typedef struct _GtkIMHtmlToolbar GtkIMHtmlToolbar;
typedef struct _GtkIMHtmlToolbarClass GtkIMHtmlToolbarClass;

struct _GtkIMHtmlToolbar {
    GtkHBox box;

    GtkWidget *imhtml;

    GtkTooltips *tooltips;

    GtkWidget *bold;
    GtkWidget *italic;
    GtkWidget *underline;

    GtkWidget *larger_size;
    GtkWidget *normal_size; /* never made */
    GtkWidget *smaller_size;

    GtkWidget *font;
    GtkWidget *fgcolor;
    GtkWidget *bgcolor;

    GtkWidget *clear;

    GtkWidget *image;
    GtkWidget *link;
    GtkWidget *smiley;

    GtkWidget *font_dialog;
    GtkWidget *fgcolor_dialog;
    GtkWidget *bgcolor_dialog;
    void *link_dialog;
    GtkWidget *smiley_dialog;
    GtkWidget *image_dialog;

    char *sml;
    GtkWidget *strikethrough;
    GtkWidget *insert_hr;
    GtkWidget *call; /* never made */
};

struct _GtkIMHtmlToolbarClass {
    GtkHBoxClass parent_class;
};

GType gtk_imhtmltoolbar_get_type(void);
GtkWidget *gtk_imhtmltoolbar_new(void);

/* Binds the toolbar to the view it formats. */
void gtk_imhtmltoolbar_attach(GtkIMHtmlToolbar *toolbar, GtkWidget *imhtml);
/* The protocol id whose smiley-theme section the chooser offers (NULL allowed). */
void gtk_imhtmltoolbar_associate_smileys(GtkIMHtmlToolbar *toolbar, const char *proto_id);
/* The conversation the attention button sends to; the button is sensitive only for an IM
 * whose protocol can send attention. */
void gtk_imhtmltoolbar_switch_active_conversation(GtkIMHtmlToolbar *toolbar,
                                                  CorvaxConversation *conv);

G_END_DECLS

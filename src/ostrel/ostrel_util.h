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
 * Skinning utilities of the world's windows: background images with the image's outline
 * as the window's shape, frame animations on an image, bringing a window to the front,
 * and the world's web pages in the member's browser. Image file names are relative to the
 * skin folder pixmaps/ostrel of the installation.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* Bits of the state mask of widget_set_background_image: 1 << GtkStateType. */
#define OSTREL_BG_STATE_NORMAL (1 << GTK_STATE_NORMAL)
#define OSTREL_BG_STATE_ACTIVE (1 << GTK_STATE_ACTIVE)
#define OSTREL_BG_STATE_PRELIGHT (1 << GTK_STATE_PRELIGHT)
#define OSTREL_BG_STATE_SELECTED (1 << GTK_STATE_SELECTED)
#define OSTREL_BG_STATE_INSENSITIVE (1 << GTK_STATE_INSENSITIVE)

/* Sets the image as the widget's background for the states in state_mask; with shape the
 * widget's window takes the outline of the image's opaque pixels; with resize the widget
 * asks for the image's size. A file that does not load changes nothing. */
void widget_set_background_image(GtkWidget *widget, int state_mask, const gchar *file,
                                 gboolean shape, gboolean resize);
/* The pixel size of a skin image; FALSE when it does not load. */
gboolean image_get_size(const gchar *file, int *width, int *height);

/* Raises the window above others for 100 ms. */
void bring_window_to_front(GtkWidget *window);

/* Converts between the toolkit's window coordinates (method 0: toolkit to screen frame,
 * method 1: back) using the offset of the window's frame; FALSE (outputs untouched) for a
 * window that is not realised. */
gboolean map_screen_coordinates(GtkWidget *window, int x, int y, int *out_x, int *out_y,
                                int method);

/* A frame animation on an image widget. */
typedef struct {
    GtkImage *image;       /* shows the frames; not owned (cleared when it goes away) */
    GList *pixbufs;        /* GdkPixbuf *, owned */
    int frameCount;
    int framesPerSecond;   /* at least 1 */
    int currFrameNo;
    GList *currIter;
    int animationTimerId;  /* 0 while stopped */
} GtkAnimatedImage;

/* Loads the frames named by pattern (a printf pattern with one int, e.g.
 * "logo_spinner_%04d.png") for first..last inclusive, skipping files that fail; shows frame
 * 0. Created stopped. */
GtkAnimatedImage *gtk_animated_image_new(GtkImage *image, const gchar *pattern, int first,
                                         int last, int framesPerSecond);
void gtk_animated_image_play(GtkAnimatedImage *ai);
void gtk_animated_image_stop(GtkAnimatedImage *ai);
void gtk_animated_image_destroy(GtkAnimatedImage *ai);
void gtk_animated_image_set_current_frame_number(GtkAnimatedImage *ai, int frame_number);
int gtk_animated_image_get_current_frame_number(GtkAnimatedImage *ai);

/* Pages of the world's web site, after the game's web prefix. */
#define OSTREL_PAGE_REGISTER "ostreltray.aspx?goto=register"
#define OSTREL_PAGE_LOST_PASSWORD "lostPassword.aspx"
#define OSTREL_PAGE_PROFILE "ostreltray.aspx?goto=profile&arg0="
/* Followed by "home", "buycredits", "shop", "games", "communities" or "friends". */
#define OSTREL_PAGE_GOTO "ostreltray.aspx?goto="

/* Opens the game's web prefix followed by page in the browser. */
void launch_ostrel_uri(int gameId, const gchar *page);
/* Opens the profile page of a world user of the current game; FALSE for NULL or when the
 * page could not be opened. */
gboolean ostrel_launchWebProfile(const gchar *name);

G_END_DECLS

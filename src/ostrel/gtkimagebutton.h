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
 * Image buttons: an event box with an invisible window holding one GtkImage whose picture
 * follows the button's state. Built from an event box and image of a layout, or made new.
 * A click (left button pressed on the button and released anywhere) emits the signal
 * "image-button-clicked" (no arguments) on the event box, unless the button is disabled.
 *
 * The state lives in object data on the event box: "image-widget", "normal-pixbuf",
 * "hover-pixbuf", "pressed-pixbuf", "disabled-pixbuf", "button-enabled",
 * "button-hot-tracking". File names are relative to the skin folder pixmaps/ostrel of the
 * installation.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* Registers "image-button-clicked" on GtkWidget; once per process, later calls do nothing. */
void gtk_image_button_register_signal(void);

/* callback (GtkWidget *button, gpointer data) is connected to "image-button-clicked" when
 * given. The four images may be missing; a missing disabled image falls back to normal. */
GtkWidget *gtk_image_button_new(const gchar *normal, const gchar *hover, const gchar *pressed,
                                const gchar *disabled, GCallback callback, gpointer data);
/* Turns an event box and an image into an image button; the image moves into the box
 * unless it already is the box's child. Returns the event box. */
GtkWidget *gtk_image_button_set_from_existing(GtkWidget *event_box, GtkWidget *image,
                                              const gchar *normal, const gchar *hover,
                                              const gchar *pressed, const gchar *disabled,
                                              GCallback callback, gpointer data);

/* The enabled flag does not change the picture; callers switch it themselves. */
void gtk_image_button_set_enabled(GtkWidget *button, gboolean enabled);
gboolean gtk_image_button_get_enabled(GtkWidget *button);
void gtk_image_button_set_hot_tracking(GtkWidget *button, gboolean hot_tracking);
gboolean gtk_image_button_get_hot_tracking(GtkWidget *button);
/* States are GtkStateType values; normal and active share one picture. Other values are
 * ignored by the setter and give NULL from the getter. */
void gtk_image_button_set_pixbuf_by_state(GtkWidget *button, GtkStateType state, GdkPixbuf *pixbuf);
GdkPixbuf *gtk_image_button_get_pixbuf_by_state(GtkWidget *button, GtkStateType state);

/* Kept for callers of the module's life cycle; they do nothing. */
void gtk_image_button_init(void);
void gtk_image_button_uninit(void);

G_END_DECLS

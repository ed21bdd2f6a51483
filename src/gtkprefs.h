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

/* The UI preference root, its migration, and the preferences window's theme lists. */

#include <gtk/gtk.h>

#include "corvax/prefs.h"

G_BEGIN_DECLS

extern GtkListStore *prefs_sound_themes;
extern GtkListStore *prefs_blist_themes;
extern GtkListStore *prefs_status_icon_themes;
extern GtkListStore *prefs_smiley_themes;

void *moxtel_prefs_get_handle(void);
void moxtel_prefs_init(void);
void moxtel_prefs_update_old(void);

/* Opens the preferences window, or presents it when open. */
void moxtel_prefs_show(void);
/* The open window, or NULL. */
GtkWidget *moxtel_prefs_get_window(void);

/* Controls bound to a preference; every change is written at once. A check box packed at the
 * end of page; */
GtkWidget *moxtel_prefs_checkbox(const char *title, const char *key, GtkWidget *page);
/* a drop-down of label and value pairs (ended by a NULL label), in a row with its title;
 * returns the title's label. */
GtkWidget *moxtel_prefs_dropdown(GtkWidget *box, const gchar *title, CorvaxPrefType type,
                                 const char *key, ...) G_GNUC_NULL_TERMINATED;
/* the same from a list of alternating labels and values; */
GtkWidget *moxtel_prefs_dropdown_from_list(GtkWidget *box, const gchar *title, CorvaxPrefType type,
                                           const char *key, GList *menuitems);
/* a spin button between min and max; returns its row; */
GtkWidget *moxtel_prefs_labeled_spin_button(GtkWidget *box, const gchar *title, const char *key,
                                            int min, int max, GtkSizeGroup *sg);
/* an entry of a string preference; returns the entry. */
GtkWidget *moxtel_prefs_labeled_entry(GtkWidget *page, const gchar *title, const char *key,
                                      GtkSizeGroup *sg);
/* An entry with hidden text whose value is kept sealed for this user on this machine, never in
 * the clear; read it with moxtel_prefs_get_password. */
GtkWidget *moxtel_prefs_labeled_password(GtkWidget *page, const gchar *title, const char *key,
                                         GtkSizeGroup *sg);
void moxtel_prefs_set_password(const char *key, const char *password);
/* A new string (NULL when none is stored or it does not open); clear it after use. */
gchar *moxtel_prefs_get_password(const char *key);

/* Loads the probed smiley theme named by the preference's new value. */
void smiley_theme_pref_cb(const char *name, CorvaxPrefType type, gconstpointer value,
                          gpointer data);

G_END_DECLS

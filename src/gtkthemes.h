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
 * Smiley themes: the themes found, the current one whose smileys are loaded, and filling a
 * rich-text view with them. No theme is current until one is loaded.
 */

#include <gtk/gtk.h>

#include "gtkimhtml.h"

G_BEGIN_DECLS

/* One section of the current theme: the smileys of one protocol, or "default". */
struct smiley_list {
    char *sml;
    GSList *smileys; /* GtkIMHtmlSmiley, in file order */
    struct smiley_list *next;
};

struct smiley_theme {
    char *path;
    char *name;
    char *desc;
    char *icon;
    char *author;
    struct smiley_list *list; /* only the current theme holds sections */
};

extern struct smiley_theme *current_smiley_theme;
/* The themes found, the most recently found first. */
extern GSList *smiley_themes;

/* At start-up: probes, then loads the theme the preference "/moxtel/smileys/theme" names,
 * else the first found. */
void moxtel_themes_init(void);
/* Brings the list up to date with the installation's and the member's "smileys" folders; a
 * current theme whose file went is replaced by the next. */
void moxtel_themes_smiley_theme_probe(void);
/* Reads a theme file: its header only, or with load its smileys too, after which it is the
 * current theme and open conversations show it. The current theme is never read again. */
void moxtel_themes_load_smiley_theme(const char *file, gboolean load);
/* Deletes a theme of the member's "smileys" folder from disk and forgets it; any other path
 * is refused. */
void moxtel_themes_remove_smiley_theme(const char *file);

/* Fills the view with the current theme's smileys; without a current theme the view keeps
 * what it has. Views filled once follow later changes of the theme. */
void moxtel_themes_smiley_themeize(GtkWidget *imhtml);
/* The same, with the member's custom smileys after each section's own. */
void moxtel_themes_smiley_themeize_custom(GtkWidget *imhtml);
/* The current theme's smileys for a protocol plug-in id (NULL: the first section); owned by
 * the theme. */
GSList *moxtel_themes_get_proto_smileys(const char *id);
/* TRUE when no theme is current or the current one is named "none". */
gboolean moxtel_themes_smileys_disabled(void);

G_END_DECLS

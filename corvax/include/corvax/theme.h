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
 * Themes: a named, typed set of files in one folder ("status-icon", "blist", "sound",
 * ...). CorvaxTheme is an abstract GObject; each theme type subclasses it, and a
 * CorvaxThemeLoader of the same type builds instances from folders.
 *
 * Properties (all strings, read-write): "name", "description", "author", "type"
 * (construct-only), "directory", "image" (file name of a preview inside the folder).
 */

#include <glib.h>
#include <glib-object.h>

G_BEGIN_DECLS

#define CORVAX_TYPE_THEME (corvax_theme_get_type())
#define CORVAX_THEME(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), CORVAX_TYPE_THEME, CorvaxTheme))
#define CORVAX_THEME_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), CORVAX_TYPE_THEME, CorvaxThemeClass))
#define CORVAX_IS_THEME(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), CORVAX_TYPE_THEME))
#define CORVAX_IS_THEME_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), CORVAX_TYPE_THEME))
#define CORVAX_THEME_GET_CLASS(obj) (G_TYPE_INSTANCE_GET_CLASS((obj), CORVAX_TYPE_THEME, CorvaxThemeClass))

typedef struct _CorvaxTheme CorvaxTheme;
typedef struct _CorvaxThemeClass CorvaxThemeClass;

struct _CorvaxTheme {
    GObject parent;
    gpointer priv;
};

struct _CorvaxThemeClass {
    GObjectClass parent_class;
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
};

GType corvax_theme_get_type(void);

const gchar *corvax_theme_get_name(CorvaxTheme *theme);
void corvax_theme_set_name(CorvaxTheme *theme, const gchar *name);
const gchar *corvax_theme_get_description(CorvaxTheme *theme);
void corvax_theme_set_description(CorvaxTheme *theme, const gchar *description);
const gchar *corvax_theme_get_author(CorvaxTheme *theme);
void corvax_theme_set_author(CorvaxTheme *theme, const gchar *author);
/* The theme type, for example "status-icon". */
const gchar *corvax_theme_get_type_string(CorvaxTheme *theme);
const gchar *corvax_theme_get_dir(CorvaxTheme *theme);
void corvax_theme_set_dir(CorvaxTheme *theme, const gchar *dir);
const gchar *corvax_theme_get_image(CorvaxTheme *theme);
void corvax_theme_set_image(CorvaxTheme *theme, const gchar *image);
/* The preview image joined with the folder (newly allocated), or NULL without an image
 * or when the image name would leave the folder. */
gchar *corvax_theme_get_image_full(CorvaxTheme *theme);

G_END_DECLS

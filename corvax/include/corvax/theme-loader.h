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
 * Theme loaders build CorvaxTheme objects of one theme type from folders. A front end
 * subclasses CorvaxThemeLoader, sets the class's build operation, creates an instance
 * with the property "type" and registers it with the theme manager.
 */

#include <glib.h>
#include <glib-object.h>

#include <corvax/theme.h>

G_BEGIN_DECLS

#define CORVAX_TYPE_THEME_LOADER (corvax_theme_loader_get_type())
#define CORVAX_THEME_LOADER(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), CORVAX_TYPE_THEME_LOADER, CorvaxThemeLoader))
#define CORVAX_THEME_LOADER_CLASS(klass) \
    (G_TYPE_CHECK_CLASS_CAST((klass), CORVAX_TYPE_THEME_LOADER, CorvaxThemeLoaderClass))
#define CORVAX_IS_THEME_LOADER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), CORVAX_TYPE_THEME_LOADER))
#define CORVAX_IS_THEME_LOADER_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), CORVAX_TYPE_THEME_LOADER))
#define CORVAX_THEME_LOADER_GET_CLASS(obj) \
    (G_TYPE_INSTANCE_GET_CLASS((obj), CORVAX_TYPE_THEME_LOADER, CorvaxThemeLoaderClass))

typedef struct _CorvaxThemeLoader CorvaxThemeLoader;
typedef struct _CorvaxThemeLoaderClass CorvaxThemeLoaderClass;

struct _CorvaxThemeLoader {
    GObject parent;
    gpointer priv;
};

struct _CorvaxThemeLoaderClass {
    GObjectClass parent_class;
    /* Builds a theme from a folder; returns a new reference or NULL. */
    CorvaxTheme *(*corvax_theme_loader_build)(const gchar *dir);
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
};

GType corvax_theme_loader_get_type(void);

/* The theme type this loader builds ("type" property). */
const gchar *corvax_theme_loader_get_type_string(CorvaxThemeLoader *loader);
/* Builds a theme from a folder with the loader's build operation; a new reference, or
 * NULL when the folder holds no theme of this type. */
CorvaxTheme *corvax_theme_loader_build(CorvaxThemeLoader *loader, const gchar *dir);

G_END_DECLS

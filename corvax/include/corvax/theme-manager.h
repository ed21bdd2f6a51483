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
 * The theme manager keeps the registered theme loaders (one per theme type) and the
 * themes found in the theme folders, keyed by type and name.
 *
 * Theme folders: "themes" in the user folder, then "themes" in the installation folder.
 * Each holds one folder per theme; inside it, a folder named after a theme type (at the
 * top or one level further down, e.g. themes/Night/status-icon or
 * themes/Night/moxtel/blist) is handed to the loader of that type. The first theme of a
 * given type and name found wins, so a user's theme hides an installed one. The folders are
 * read at the first look-up, and again at the first look-up after a new loader arrived.
 */

#include <glib.h>
#include <glib-object.h>

#include <corvax/theme.h>
#include <corvax/theme-loader.h>

G_BEGIN_DECLS

typedef void (*CorvaxThemeFunc)(CorvaxTheme *theme);

/* Idempotent; the manager also starts itself on first use. */
void corvax_theme_manager_init(void);
/* Drops every theme and loader. */
void corvax_theme_manager_uninit(void);

/* Forgets the themes found so far and scans the theme folders again. */
void corvax_theme_manager_refresh(void);

/* The theme of that name and type, or NULL; the manager keeps the reference. */
CorvaxTheme *corvax_theme_manager_find_theme(const gchar *name, const gchar *type);

/* Adds a theme (the manager takes its own reference); a theme of the same type and name
 * is replaced. */
void corvax_theme_manager_add_theme(CorvaxTheme *theme);
void corvax_theme_manager_remove_theme(CorvaxTheme *theme);

/* Registers a loader for its type (the manager takes a reference). A second loader of a
 * type already registered is refused with a warning; the first stays. */
void corvax_theme_manager_register_type(CorvaxThemeLoader *loader);
void corvax_theme_manager_unregister_type(CorvaxThemeLoader *loader);
/* The loader registered for a type, or NULL. */
CorvaxThemeLoader *corvax_theme_manager_get_loader(const gchar *type);

/* Calls func for every theme known, in no particular order. */
void corvax_theme_manager_for_each_theme(CorvaxThemeFunc func);

G_END_DECLS

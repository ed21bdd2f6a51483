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

/* The loader that builds buddy-list themes from folders holding a "theme.xml". A broken file
 * never yields a partial theme. */

#include <glib-object.h>

#include <corvax/theme-loader.h>

G_BEGIN_DECLS

#define MOXTEL_TYPE_BLIST_THEME_LOADER (moxtel_blist_theme_loader_get_type())
#define MOXTEL_BLIST_THEME_LOADER(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), MOXTEL_TYPE_BLIST_THEME_LOADER, MoxtelBlistThemeLoader))
#define MOXTEL_IS_BLIST_THEME_LOADER(obj) \
    (G_TYPE_CHECK_INSTANCE_TYPE((obj), MOXTEL_TYPE_BLIST_THEME_LOADER))

typedef struct {
    CorvaxThemeLoader parent;
} MoxtelBlistThemeLoader;

typedef struct {
    CorvaxThemeLoaderClass parent_class;
} MoxtelBlistThemeLoaderClass;

GType moxtel_blist_theme_loader_get_type(void);

G_END_DECLS

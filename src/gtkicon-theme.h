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
 * Icon themes: a theme maps stock ids to file names inside its size folders
 * ("11", "16", "22", "32", "48", "64"). MoxtelIconTheme is abstract; the status and
 * stock kinds add nothing but their type.
 */

#include <glib-object.h>

#include <corvax/theme.h>

G_BEGIN_DECLS

#define MOXTEL_TYPE_ICON_THEME (moxtel_icon_theme_get_type())
#define MOXTEL_ICON_THEME(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), MOXTEL_TYPE_ICON_THEME, MoxtelIconTheme))
#define MOXTEL_IS_ICON_THEME(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), MOXTEL_TYPE_ICON_THEME))

#define MOXTEL_TYPE_STATUS_ICON_THEME (moxtel_status_icon_theme_get_type())
#define MOXTEL_STATUS_ICON_THEME(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), MOXTEL_TYPE_STATUS_ICON_THEME, MoxtelStatusIconTheme))
#define MOXTEL_IS_STATUS_ICON_THEME(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), MOXTEL_TYPE_STATUS_ICON_THEME))

#define MOXTEL_TYPE_STOCK_ICON_THEME (moxtel_stock_icon_theme_get_type())
#define MOXTEL_STOCK_ICON_THEME(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), MOXTEL_TYPE_STOCK_ICON_THEME, MoxtelStockIconTheme))
#define MOXTEL_IS_STOCK_ICON_THEME(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), MOXTEL_TYPE_STOCK_ICON_THEME))

typedef struct _MoxtelIconTheme MoxtelIconTheme;
typedef struct _MoxtelIconThemeClass MoxtelIconThemeClass;

struct _MoxtelIconTheme {
    CorvaxTheme parent;
    gpointer priv;
};

struct _MoxtelIconThemeClass {
    CorvaxThemeClass parent_class;
};

typedef struct {
    MoxtelIconTheme parent;
} MoxtelStatusIconTheme;

typedef struct {
    MoxtelIconThemeClass parent_class;
} MoxtelStatusIconThemeClass;

typedef struct {
    MoxtelIconTheme parent;
} MoxtelStockIconTheme;

typedef struct {
    MoxtelIconThemeClass parent_class;
} MoxtelStockIconThemeClass;

GType moxtel_icon_theme_get_type(void);
GType moxtel_status_icon_theme_get_type(void);
GType moxtel_stock_icon_theme_get_type(void);

/* The file name the theme gives the stock id, or NULL. */
const gchar *moxtel_icon_theme_get_icon(MoxtelIconTheme *theme, const gchar *id);
/* Maps the id to a copy of filename; NULL removes the mapping. */
void moxtel_icon_theme_set_icon(MoxtelIconTheme *theme, const gchar *id, const gchar *filename);

G_END_DECLS

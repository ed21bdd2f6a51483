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
 * Buddy-list themes: the list and row background colours, the order of the cells in a row,
 * and a font with colour for each kind of row text. Getters return the stored value itself;
 * setters store a copy.
 */

#include <gtk/gtk.h>

#include <corvax/theme.h>

#include "gtkblist.h"

G_BEGIN_DECLS

/* A font face and colour of one kind of row text. */
typedef struct {
    gchar *font;      /* font description text, or NULL */
    gchar color[10];  /* "#rrggbb" from the colour, or empty */
    GdkColor *gdkcolor;
} MoxtelThemeFont;

/* Positions 0 to 4 of the row cells; a position outside that range hides the cell. */
typedef struct {
    gint status_icon;
    gint text;
    gint emblem;
    gint protocol_icon;
    gint buddy_icon;
    gboolean show_status;
} MoxtelBlistLayout;

#define MOXTEL_TYPE_BLIST_THEME (moxtel_blist_theme_get_type())
#define MOXTEL_BLIST_THEME(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), MOXTEL_TYPE_BLIST_THEME, MoxtelBlistTheme))
#define MOXTEL_IS_BLIST_THEME(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), MOXTEL_TYPE_BLIST_THEME))

struct _MoxtelBlistTheme {
    CorvaxTheme parent;
    gpointer priv;
};

typedef struct {
    CorvaxThemeClass parent_class;
} MoxtelBlistThemeClass;

MoxtelThemeFont *moxtel_theme_font_new(const gchar *face, const GdkColor *color);
void moxtel_theme_font_free(MoxtelThemeFont *font);
void moxtel_theme_font_set_font_face(MoxtelThemeFont *font, const gchar *face);
void moxtel_theme_font_set_color(MoxtelThemeFont *font, const GdkColor *color);
const gchar *moxtel_theme_font_get_font_face(MoxtelThemeFont *font);
const GdkColor *moxtel_theme_font_get_color(MoxtelThemeFont *font);
/* The colour as "#rrggbb", NULL without one. */
const gchar *moxtel_theme_font_get_color_describe(MoxtelThemeFont *font);

GType moxtel_blist_theme_get_type(void);

GdkColor *moxtel_blist_theme_get_background_color(MoxtelBlistTheme *theme);
gdouble moxtel_blist_theme_get_opacity(MoxtelBlistTheme *theme);
MoxtelBlistLayout *moxtel_blist_theme_get_layout(MoxtelBlistTheme *theme);
GdkColor *moxtel_blist_theme_get_expanded_background_color(MoxtelBlistTheme *theme);
MoxtelThemeFont *moxtel_blist_theme_get_expanded_text_info(MoxtelBlistTheme *theme);
GdkColor *moxtel_blist_theme_get_collapsed_background_color(MoxtelBlistTheme *theme);
MoxtelThemeFont *moxtel_blist_theme_get_collapsed_text_info(MoxtelBlistTheme *theme);
GdkColor *moxtel_blist_theme_get_contact_color(MoxtelBlistTheme *theme);
MoxtelThemeFont *moxtel_blist_theme_get_contact_text_info(MoxtelBlistTheme *theme);
MoxtelThemeFont *moxtel_blist_theme_get_online_text_info(MoxtelBlistTheme *theme);
MoxtelThemeFont *moxtel_blist_theme_get_away_text_info(MoxtelBlistTheme *theme);
MoxtelThemeFont *moxtel_blist_theme_get_offline_text_info(MoxtelBlistTheme *theme);
MoxtelThemeFont *moxtel_blist_theme_get_idle_text_info(MoxtelBlistTheme *theme);
MoxtelThemeFont *moxtel_blist_theme_get_unread_message_text_info(MoxtelBlistTheme *theme);
MoxtelThemeFont *moxtel_blist_theme_get_unread_message_nick_said_text_info(MoxtelBlistTheme *theme);
MoxtelThemeFont *moxtel_blist_theme_get_status_text_info(MoxtelBlistTheme *theme);

void moxtel_blist_theme_set_background_color(MoxtelBlistTheme *theme, const GdkColor *color);
void moxtel_blist_theme_set_opacity(MoxtelBlistTheme *theme, gdouble opacity);
void moxtel_blist_theme_set_layout(MoxtelBlistTheme *theme, const MoxtelBlistLayout *layout);
void moxtel_blist_theme_set_expanded_background_color(MoxtelBlistTheme *theme,
                                                      const GdkColor *color);
void moxtel_blist_theme_set_expanded_text_info(MoxtelBlistTheme *theme,
                                               const MoxtelThemeFont *font);
void moxtel_blist_theme_set_collapsed_background_color(MoxtelBlistTheme *theme,
                                                       const GdkColor *color);
void moxtel_blist_theme_set_collapsed_text_info(MoxtelBlistTheme *theme,
                                                const MoxtelThemeFont *font);
void moxtel_blist_theme_set_contact_color(MoxtelBlistTheme *theme, const GdkColor *color);
void moxtel_blist_theme_set_contact_text_info(MoxtelBlistTheme *theme,
                                              const MoxtelThemeFont *font);
void moxtel_blist_theme_set_online_text_info(MoxtelBlistTheme *theme, const MoxtelThemeFont *font);
void moxtel_blist_theme_set_away_text_info(MoxtelBlistTheme *theme, const MoxtelThemeFont *font);
void moxtel_blist_theme_set_offline_text_info(MoxtelBlistTheme *theme,
                                              const MoxtelThemeFont *font);
void moxtel_blist_theme_set_idle_text_info(MoxtelBlistTheme *theme, const MoxtelThemeFont *font);
void moxtel_blist_theme_set_unread_message_text_info(MoxtelBlistTheme *theme,
                                                     const MoxtelThemeFont *font);
void moxtel_blist_theme_set_unread_message_nick_said_text_info(MoxtelBlistTheme *theme,
                                                               const MoxtelThemeFont *font);
void moxtel_blist_theme_set_status_text_info(MoxtelBlistTheme *theme,
                                             const MoxtelThemeFont *font);

G_END_DECLS

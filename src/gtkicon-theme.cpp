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
#include "gtkicon-theme.h"

namespace {

struct IconThemePrivate {
    GHashTable *icon_files;  // stock id -> file name, both owned
};

gpointer icon_theme_parent = nullptr;
gpointer status_theme_parent = nullptr;

IconThemePrivate *priv_of(MoxtelIconTheme *theme) {
    return static_cast<IconThemePrivate *>(theme->priv);
}

void icon_theme_init(GTypeInstance *instance, gpointer) {
    auto *p = g_new0(IconThemePrivate, 1);
    p->icon_files = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    MOXTEL_ICON_THEME(instance)->priv = p;
}

void icon_theme_finalize(GObject *obj) {
    auto *theme = MOXTEL_ICON_THEME(obj);
    IconThemePrivate *p = priv_of(theme);
    g_hash_table_destroy(p->icon_files);
    g_free(p);
    theme->priv = nullptr;
    G_OBJECT_CLASS(icon_theme_parent)->finalize(obj);
}

void icon_theme_class_init(gpointer klass, gpointer) {
    icon_theme_parent = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = icon_theme_finalize;
}

void status_theme_finalize(GObject *obj) {
    G_OBJECT_CLASS(status_theme_parent)->finalize(obj);
}

void status_theme_class_init(gpointer klass, gpointer) {
    status_theme_parent = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = status_theme_finalize;
}

GType register_type(GType parent, const char *name, gsize class_size, GClassInitFunc class_init,
                    gsize instance_size, GInstanceInitFunc instance_init, GTypeFlags flags) {
    const GTypeInfo info = {static_cast<guint16>(class_size), nullptr, nullptr, class_init,
                            nullptr, nullptr, static_cast<guint16>(instance_size), 0,
                            instance_init, nullptr};
    return g_type_register_static(parent, name, &info, flags);
}

}  // namespace

extern "C" {

GType moxtel_icon_theme_get_type(void) {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        g_once_init_leave(&type, register_type(CORVAX_TYPE_THEME, "MoxtelIconTheme",
                                               sizeof(MoxtelIconThemeClass), icon_theme_class_init,
                                               sizeof(MoxtelIconTheme), icon_theme_init,
                                               G_TYPE_FLAG_ABSTRACT));
    }
    return type;
}

GType moxtel_status_icon_theme_get_type(void) {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        g_once_init_leave(&type, register_type(MOXTEL_TYPE_ICON_THEME, "MoxtelStatusIconTheme",
                                               sizeof(MoxtelStatusIconThemeClass),
                                               status_theme_class_init,
                                               sizeof(MoxtelStatusIconTheme), nullptr,
                                               static_cast<GTypeFlags>(0)));
    }
    return type;
}

GType moxtel_stock_icon_theme_get_type(void) {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        g_once_init_leave(&type, register_type(MOXTEL_TYPE_ICON_THEME, "MoxtelStockIconTheme",
                                               sizeof(MoxtelStockIconThemeClass), nullptr,
                                               sizeof(MoxtelStockIconTheme), nullptr,
                                               static_cast<GTypeFlags>(0)));
    }
    return type;
}

const gchar *moxtel_icon_theme_get_icon(MoxtelIconTheme *theme, const gchar *id) {
    g_return_val_if_fail(MOXTEL_IS_ICON_THEME(theme), nullptr);
    if (!id)
        return nullptr;
    return static_cast<const gchar *>(g_hash_table_lookup(priv_of(theme)->icon_files, id));
}

void moxtel_icon_theme_set_icon(MoxtelIconTheme *theme, const gchar *id, const gchar *filename) {
    g_return_if_fail(MOXTEL_IS_ICON_THEME(theme));
    g_return_if_fail(id != nullptr);
    if (filename)
        g_hash_table_replace(priv_of(theme)->icon_files, g_strdup(id), g_strdup(filename));
    else
        g_hash_table_remove(priv_of(theme)->icon_files, id);
}

}  // extern "C"

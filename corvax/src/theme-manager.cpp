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
#include <corvax/theme-manager.h>

#include <corvax/debug.h>
#include <corvax/util.h>

#include <cstring>

namespace {

// "type\nname" -> CorvaxTheme* (owned reference).
GHashTable *themes = nullptr;
// type -> CorvaxThemeLoader* (owned reference).
GHashTable *loaders = nullptr;
// Whether the theme folders were read since the last loader arrived.
bool scanned = false;

gchar *theme_key(const gchar *type, const gchar *name) {
    return g_strconcat(type ? type : "", "\n", name ? name : "", NULL);
}

void ensure_init() {
    if (!themes)
        themes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
    if (!loaders)
        loaders = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
}

// Offers dir to the loader of the folder's name, if one is registered.
void try_build(const gchar *dir, const gchar *type) {
    auto *loader = static_cast<CorvaxThemeLoader *>(g_hash_table_lookup(loaders, type));
    if (!loader)
        return;
    CorvaxTheme *theme = corvax_theme_loader_build(loader, dir);
    if (!theme)
        return;
    const gchar *name = corvax_theme_get_name(theme);
    if (name && *name) {
        gchar *key = theme_key(corvax_theme_get_type_string(theme), name);
        // A theme found earlier (the user's folder comes first) keeps its place.
        if (!g_hash_table_contains(themes, key)) {
            g_hash_table_insert(themes, key, theme);
            return;
        }
        g_free(key);
    }
    g_object_unref(theme);
}

// Looks for folders named after a theme type in dir and, at most depth levels down.
void scan(const gchar *dir, int depth) {
    GDir *d = g_dir_open(dir, 0, nullptr);
    if (!d)
        return;
    const gchar *entry;
    while ((entry = g_dir_read_name(d)) != nullptr) {
        gchar *path = g_build_filename(dir, entry, NULL);
        if (g_file_test(path, G_FILE_TEST_IS_DIR) && !g_file_test(path, G_FILE_TEST_IS_SYMLINK)) {
            if (depth < 2 && g_hash_table_contains(loaders, entry))
                try_build(path, entry);
            else if (depth < 2)
                scan(path, depth + 1);
        }
        g_free(path);
    }
    g_dir_close(d);
}

void scan_root(const gchar *base) {
    if (!base || !*base)
        return;
    gchar *root = g_build_filename(base, "themes", NULL);
    GDir *d = g_dir_open(root, 0, nullptr);
    if (d) {
        const gchar *entry;
        while ((entry = g_dir_read_name(d)) != nullptr) {
            gchar *theme_dir = g_build_filename(root, entry, NULL);
            if (g_file_test(theme_dir, G_FILE_TEST_IS_DIR))
                scan(theme_dir, 0);
            g_free(theme_dir);
        }
        g_dir_close(d);
    }
    g_free(root);
}

void ensure_scanned() {
    if (!scanned)
        corvax_theme_manager_refresh();
}

}  // namespace

extern "C" {

void corvax_theme_manager_init(void) {
    ensure_init();
}

void corvax_theme_manager_uninit(void) {
    if (themes)
        g_hash_table_destroy(themes);
    if (loaders)
        g_hash_table_destroy(loaders);
    themes = nullptr;
    loaders = nullptr;
    scanned = false;
}

void corvax_theme_manager_refresh(void) {
    ensure_init();
    scanned = true;
    g_hash_table_remove_all(themes);
    scan_root(corvax_user_dir());
    scan_root(wcorvax_install_dir());
}

CorvaxTheme *corvax_theme_manager_find_theme(const gchar *name, const gchar *type) {
    g_return_val_if_fail(name != nullptr, nullptr);
    g_return_val_if_fail(type != nullptr, nullptr);
    ensure_init();
    ensure_scanned();
    gchar *key = theme_key(type, name);
    auto *theme = static_cast<CorvaxTheme *>(g_hash_table_lookup(themes, key));
    g_free(key);
    return theme;
}

void corvax_theme_manager_add_theme(CorvaxTheme *theme) {
    g_return_if_fail(CORVAX_IS_THEME(theme));
    ensure_init();
    ensure_scanned();
    g_hash_table_replace(themes,
                         theme_key(corvax_theme_get_type_string(theme), corvax_theme_get_name(theme)),
                         g_object_ref(theme));
}

void corvax_theme_manager_remove_theme(CorvaxTheme *theme) {
    g_return_if_fail(CORVAX_IS_THEME(theme));
    ensure_init();
    gchar *key = theme_key(corvax_theme_get_type_string(theme), corvax_theme_get_name(theme));
    if (g_hash_table_lookup(themes, key) == theme)
        g_hash_table_remove(themes, key);
    g_free(key);
}

void corvax_theme_manager_register_type(CorvaxThemeLoader *loader) {
    g_return_if_fail(CORVAX_IS_THEME_LOADER(loader));
    ensure_init();
    const gchar *type = corvax_theme_loader_get_type_string(loader);
    g_return_if_fail(type != nullptr && *type);
    if (g_hash_table_contains(loaders, type)) {
        corvax_debug_warning("theme", "A loader for the theme type %s is already registered\n",
                             type);
        return;
    }
    g_hash_table_insert(loaders, g_strdup(type), g_object_ref(loader));
    // Its themes are found at the next look-up.
    scanned = false;
}

void corvax_theme_manager_unregister_type(CorvaxThemeLoader *loader) {
    g_return_if_fail(CORVAX_IS_THEME_LOADER(loader));
    ensure_init();
    const gchar *type = corvax_theme_loader_get_type_string(loader);
    if (!type || g_hash_table_lookup(loaders, type) != loader)
        return;
    // Themes of that type go with their loader.
    GHashTableIter it;
    gpointer value;
    g_hash_table_iter_init(&it, themes);
    while (g_hash_table_iter_next(&it, nullptr, &value)) {
        const gchar *t = corvax_theme_get_type_string(CORVAX_THEME(value));
        if (t && std::strcmp(t, type) == 0)
            g_hash_table_iter_remove(&it);
    }
    g_hash_table_remove(loaders, type);
}

CorvaxThemeLoader *corvax_theme_manager_get_loader(const gchar *type) {
    g_return_val_if_fail(type != nullptr, nullptr);
    ensure_init();
    return static_cast<CorvaxThemeLoader *>(g_hash_table_lookup(loaders, type));
}

void corvax_theme_manager_for_each_theme(CorvaxThemeFunc func) {
    g_return_if_fail(func != nullptr);
    ensure_init();
    ensure_scanned();
    // A callback may add or remove themes: walk a snapshot.
    GList *list = g_hash_table_get_values(themes);
    g_list_foreach(list, reinterpret_cast<GFunc>(g_object_ref), nullptr);
    for (GList *l = list; l; l = l->next) {
        func(CORVAX_THEME(l->data));
        g_object_unref(l->data);
    }
    g_list_free(list);
}

}  // extern "C"

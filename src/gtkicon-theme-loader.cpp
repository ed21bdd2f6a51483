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
#include "gtkicon-theme-loader.h"

#include <corvax/debug.h>
#include <corvax/xmlnode.h>

#include "gtkicon-theme.h"

namespace {

CorvaxTheme *moxtel_icon_loader_build(const gchar *dir) {
    g_return_val_if_fail(dir != nullptr, nullptr);

    gchar *filename = g_build_filename(dir, "theme.xml", NULL);
    const gboolean present = g_file_test(filename, G_FILE_TEST_IS_REGULAR);
    g_free(filename);
    if (!present)
        return nullptr;

    xmlnode *root = xmlnode_from_file(dir, "theme.xml", "icon themes", "icon-theme-loader");
    if (!root)
        return nullptr;

    xmlnode *sub = xmlnode_get_child(root, "description");
    gchar *description = sub ? xmlnode_get_data(sub) : nullptr;

    MoxtelIconTheme *theme = nullptr;
    if (xmlnode_get_attrib(root, "name") != nullptr) {
        // Both loaders make status icon themes; the stock loader never gets a folder in use.
        theme = MOXTEL_ICON_THEME(g_object_new(MOXTEL_TYPE_STATUS_ICON_THEME,
                                               "type", "status-icon",
                                               "name", xmlnode_get_attrib(root, "name"),
                                               "author", xmlnode_get_attrib(root, "author"),
                                               "image", xmlnode_get_attrib(root, "image"),
                                               "directory", dir,
                                               "description", description,
                                               NULL));
        for (sub = xmlnode_get_child(root, "icon"); sub; sub = xmlnode_get_next_twin(sub)) {
            const char *id = xmlnode_get_attrib(sub, "id");
            if (id)
                moxtel_icon_theme_set_icon(theme, id, xmlnode_get_attrib(sub, "file"));
        }
    } else {
        corvax_debug_warning("icon-theme-loader", "%s/theme.xml names no theme\n", dir);
    }

    xmlnode_free(root);
    g_free(description);
    return theme ? CORVAX_THEME(theme) : nullptr;
}

void loader_class_init(gpointer klass, gpointer) {
    CORVAX_THEME_LOADER_CLASS(klass)->corvax_theme_loader_build = moxtel_icon_loader_build;
}

}  // namespace

extern "C" GType moxtel_icon_theme_loader_get_type(void) {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        static const GTypeInfo info = {sizeof(MoxtelIconThemeLoaderClass), nullptr, nullptr,
                                       loader_class_init, nullptr, nullptr,
                                       sizeof(MoxtelIconThemeLoader), 0, nullptr, nullptr};
        g_once_init_leave(&type, g_type_register_static(CORVAX_TYPE_THEME_LOADER,
                                                        "MoxtelIconThemeLoader", &info,
                                                        static_cast<GTypeFlags>(0)));
    }
    return type;
}

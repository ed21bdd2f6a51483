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
#include "ui_env.h"

#include <corvax/prefs.h>
#include <corvax/util.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gtkstock.h"
#include "testsupport.h"

namespace ui_test {

namespace {
std::string g_user_dir;
}

std::string tree() {
    return ostrel_test::tree_dir();
}

std::string user_dir() {
    return g_user_dir;
}

bool pixbuf_equal(GdkPixbuf *a, GdkPixbuf *b) {
    if (!a || !b)
        return false;
    const int w = gdk_pixbuf_get_width(a), h = gdk_pixbuf_get_height(a);
    const int n = gdk_pixbuf_get_n_channels(a);
    if (w != gdk_pixbuf_get_width(b) || h != gdk_pixbuf_get_height(b) ||
        n != gdk_pixbuf_get_n_channels(b))
        return false;
    for (int y = 0; y < h; y++) {
        const guchar *ra = gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a);
        const guchar *rb = gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b);
        if (std::memcmp(ra, rb, static_cast<size_t>(w * n)) != 0)
            return false;
    }
    return true;
}

GdkPixbuf *halved_alpha(GdkPixbuf *src) {
    GdkPixbuf *copy = gdk_pixbuf_copy(src);
    if (!gdk_pixbuf_get_has_alpha(copy))
        return copy;
    for (int y = 0; y < gdk_pixbuf_get_height(copy); y++) {
        guchar *p = gdk_pixbuf_get_pixels(copy) + y * gdk_pixbuf_get_rowstride(copy);
        for (int x = 0; x < gdk_pixbuf_get_width(copy); x++, p += 4)
            p[3] >>= 1;
    }
    return copy;
}

GdkPixbuf *render_stock(const char *id, int size, GtkTextDirection dir) {
    GtkIconSet *set = gtk_icon_factory_lookup_default(id);
    if (!set)
        return nullptr;
    return gtk_icon_set_render_icon(set, gtk_widget_get_default_style(), dir, GTK_STATE_NORMAL,
                                    static_cast<GtkIconSize>(size), nullptr, nullptr);
}

GdkPixbuf *load(const std::string &path) {
    return gdk_pixbuf_new_from_file(path.c_str(), nullptr);
}

void drain() {
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

}  // namespace ui_test

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    gtk_init(&argc, &argv);

    const char *config = g_get_user_config_dir();
    gchar *dir = g_build_filename(config, "Ostrel", "3296", NULL);
    g_mkdir_with_parents(dir, 0700);
    corvax_util_set_user_dir(dir);
    ui_test::g_user_dir = dir;
    g_free(dir);
    corvax_prefs_init();

    // A stock theme named before start is not used; the stock icons are always built in.
    corvax_prefs_add_none("/moxtel/stock");
    corvax_prefs_add_string("/moxtel/stock/icon-theme", "Unused");
    moxtel_stock_init();

    const int rc = RUN_ALL_TESTS();
    corvax_prefs_uninit();
    return rc;
}

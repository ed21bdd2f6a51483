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
// Draws every registered stock icon at each of its sizes (with the idle forms beside the
// plain ones) and then every skin image, so the whole artwork can be looked at at once.

#include <gtk/gtk.h>

#include <corvax/prefs.h>
#include <corvax/util.h>

#include <glib/gstdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtkstock.h"

namespace {

const char *const kSizeNames[] = {
    MOXTEL_ICON_SIZE_TANGO_MICROSCOPIC, MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL,
    MOXTEL_ICON_SIZE_TANGO_SMALL,       MOXTEL_ICON_SIZE_TANGO_MEDIUM,
    MOXTEL_ICON_SIZE_TANGO_LARGE,       MOXTEL_ICON_SIZE_TANGO_HUGE};
const int kPixels[] = {11, 16, 22, 32, 48, 64};

const int kLabelWidth = 230;
const int kCell = 72;
const int kRow = 70;

struct Row {
    std::string id;
    bool sizes[6];
};

bool has(const SizedStockIcon &r, int i) {
    const gboolean f[] = {r.microscopic, r.extra_small, r.small, r.medium, r.large, r.huge};
    return f[i];
}

void add_rows(std::vector<Row> &rows, const SizedStockIcon *table, guint count) {
    for (guint i = 0; i < count; i++) {
        Row r{table[i].name, {}};
        for (int s = 0; s < 6; s++)
            r.sizes[s] = has(table[i], s);
        rows.push_back(r);
        if (table[i].translucent_name && std::string(table[i].translucent_name) != table[i].name) {
            Row t = r;
            t.id = table[i].translucent_name;
            rows.push_back(t);
        }
    }
}

void draw_checker(cairo_t *cr, double x, double y, double w, double h) {
    // A light checkerboard shows the transparent parts of each picture.
    for (int yy = 0; yy < h; yy += 8)
        for (int xx = 0; xx < w; xx += 8) {
            const bool dark = ((xx + yy) / 8) % 2;
            cairo_set_source_rgb(cr, dark ? 0.86 : 0.95, dark ? 0.86 : 0.95, dark ? 0.86 : 0.95);
            cairo_rectangle(cr, x + xx, y + yy, 8, 8);
            cairo_fill(cr);
        }
}

}  // namespace

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    const char *out = argc > 1 ? argv[1] : OSTREL_CONTACT_SHEET_DEFAULT;
    gchar *user = g_dir_make_tmp("contact-sheet-XXXXXX", nullptr);
    corvax_util_set_user_dir(user);
    corvax_prefs_init();
    moxtel_stock_init();

    std::vector<Row> rows;
    add_rows(rows, sized_status_icons, sized_status_icons_count);
    add_rows(rows, sized_tray_icons, sized_tray_icons_count);
    add_rows(rows, sized_stock_icons, sized_stock_icons_count);

    // Skin images, laid out in lines of at most the sheet's width.
    gchar *skin_dir = g_build_filename(wcorvax_install_dir(), "pixmaps", "ostrel", NULL);
    std::vector<std::pair<std::string, GdkPixbuf *>> skins;
    if (GDir *d = g_dir_open(skin_dir, 0, nullptr)) {
        std::vector<std::string> names;
        while (const gchar *n = g_dir_read_name(d))
            names.push_back(n);
        g_dir_close(d);
        std::sort(names.begin(), names.end());
        for (const auto &n : names) {
            gchar *p = g_build_filename(skin_dir, n.c_str(), NULL);
            if (GdkPixbuf *pb = gdk_pixbuf_new_from_file(p, nullptr))
                skins.emplace_back(n, pb);
            g_free(p);
        }
    }
    g_free(skin_dir);

    const int cols = 2;  // two blocks of icon rows side by side
    const int block_w = kLabelWidth + 6 * kCell + 20;
    const int width = block_w * cols;
    const int per_col = static_cast<int>((rows.size() + cols - 1) / cols);
    const int icons_h = 40 + per_col * kRow;

    // Pre-flow the skins to know the height.
    int sx = 10, sy = icons_h + 30, line_h = 0;
    std::vector<std::pair<int, int>> places;
    for (auto &s : skins) {
        const int w = gdk_pixbuf_get_width(s.second), h = gdk_pixbuf_get_height(s.second) + 14;
        if (sx + w > width - 10) {
            sx = 10;
            sy += line_h + 10;
            line_h = 0;
        }
        places.emplace_back(sx, sy);
        sx += std::max(w, 150) + 10;
        line_h = std::max(line_h, h);
    }
    const int height = sy + line_h + 20;

    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);

    GtkStyle *style = gtk_widget_get_default_style();
    for (int c = 0; c < cols; c++) {
        const int x0 = c * block_w;
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        for (int s = 0; s < 6; s++) {
            cairo_move_to(cr, x0 + kLabelWidth + s * kCell + 4, 24);
            gchar *t = g_strdup_printf("%d px", kPixels[s]);
            cairo_show_text(cr, t);
            g_free(t);
        }
    }
    for (size_t i = 0; i < rows.size(); i++) {
        const int c = static_cast<int>(i) / per_col;
        const int x0 = c * block_w;
        const int y0 = 40 + (static_cast<int>(i) % per_col) * kRow;
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_move_to(cr, x0 + 8, y0 + kRow / 2);
        cairo_show_text(cr, rows[i].id.c_str());
        GtkIconSet *set = gtk_icon_factory_lookup_default(rows[i].id.c_str());
        for (int s = 0; s < 6; s++) {
            if (!rows[i].sizes[s])
                continue;
            const int cx = x0 + kLabelWidth + s * kCell;
            draw_checker(cr, cx, y0, 64, 64);
            GdkPixbuf *pb = set ? gtk_icon_set_render_icon(set, style, GTK_TEXT_DIR_LTR,
                                                           GTK_STATE_NORMAL,
                                                           gtk_icon_size_from_name(kSizeNames[s]),
                                                           nullptr, nullptr)
                                : nullptr;
            if (!pb) {
                cairo_set_source_rgb(cr, 0.8, 0, 0);
                cairo_move_to(cr, cx + 4, y0 + 34);
                cairo_show_text(cr, "MISSING");
                continue;
            }
            const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
            gdk_cairo_set_source_pixbuf(cr, pb, cx + (64 - w) / 2, y0 + (64 - h) / 2);
            cairo_paint(cr);
            g_object_unref(pb);
        }
    }

    for (size_t i = 0; i < skins.size(); i++) {
        auto [x, y] = places[i];
        GdkPixbuf *pb = skins[i].second;
        draw_checker(cr, x, y, gdk_pixbuf_get_width(pb), gdk_pixbuf_get_height(pb));
        gdk_cairo_set_source_pixbuf(cr, pb, x, y);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_set_font_size(cr, 9);
        cairo_move_to(cr, x, y + gdk_pixbuf_get_height(pb) + 11);
        cairo_show_text(cr, skins[i].first.c_str());
        g_object_unref(pb);
    }

    cairo_destroy(cr);
    const cairo_status_t st = cairo_surface_write_to_png(surface, out);
    cairo_surface_destroy(surface);
    corvax_prefs_uninit();
    gchar *prefs = g_build_filename(user, "prefs.xml", NULL);
    g_unlink(prefs);
    g_free(prefs);
    g_rmdir(user);
    g_free(user);
    if (st != CAIRO_STATUS_SUCCESS) {
        g_printerr("could not write %s: %s\n", out, cairo_status_to_string(st));
        return 1;
    }
    g_print("%s\n", out);
    return 0;
}

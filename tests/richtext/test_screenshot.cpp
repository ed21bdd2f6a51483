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
// A view with every kind of formatting, a smiley, a stored image, a rule, a link with its
// tooltip and a search hit, on the tests' X server, saved as a picture in the build folder.
#include <corvax/imgstore.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gtkutils.h"
#include "richtext_env.h"
#include "testsupport.h"

namespace {

// A round yellow face, drawn.
GdkPixbuf *face(int size)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t *cr = cairo_create(s);
    const double r = size / 2.0;
    cairo_arc(cr, r, r, r - 1, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 1, 0.82, 0.1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.4, 0.25, 0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_arc(cr, r * 0.65, r * 0.75, r * 0.12, 0, 2 * M_PI);
    cairo_arc(cr, r * 1.35, r * 0.75, r * 0.12, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, r, r * 1.05, r * 0.5, 0.15 * M_PI, 0.85 * M_PI);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    const unsigned char *src = cairo_image_surface_get_data(s);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const unsigned char *in = src + y * cairo_image_surface_get_stride(s) + x * 4;
            guchar *out = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * 4;
            const int a = in[3];
            out[0] = guchar(a ? in[2] * 255 / a : 0);
            out[1] = guchar(a ? in[1] * 255 / a : 0);
            out[2] = guchar(a ? in[0] * 255 / a : 0);
            out[3] = guchar(a);
        }
    cairo_surface_destroy(s);
    return p;
}

int store_picture()
{
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 90, 40);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 90; x++) {
            guchar *px = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * 3;
            px[0] = guchar(40 + x * 2);
            px[1] = guchar(90 + y * 3);
            px[2] = guchar(200 - x);
        }
    gchar *buf = nullptr;
    gsize len = 0;
    gdk_pixbuf_save_to_buffer(p, &buf, &len, "png", nullptr, nullptr);
    g_object_unref(p);
    return corvax_imgstore_add_with_id(buf, len, "harbour.png");
}

TEST(Screenshot, EveryKindOfTextOnScreen)
{
    ostrel_test::TempDir dir;
    GdkPixbuf *smile = face(18);
    gdk_pixbuf_save(smile, dir.file("smile.png").c_str(), "png", nullptr, nullptr);
    g_object_unref(smile);
    GtkIMHtmlSmiley *s = gtk_imhtml_smiley_create(dir.file("smile.png").c_str(), ":)", FALSE, GtkIMHtmlSmileyFlags(0));
    const int picture = store_picture();

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(window), 20, 20);
    gtk_window_set_default_size(GTK_WINDOW(window), 470, 330);
    GtkWidget *view = nullptr;
    GtkWidget *frame = moxtel_create_imhtml(FALSE, &view, nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(window), frame);
    GtkIMHtml *im = GTK_IMHTML(view);
    gtk_imhtml_set_format_functions(im, GTK_IMHTML_ALL);
    gtk_imhtml_associate_smiley(im, nullptr, s);
    gtk_widget_show_all(window);
    rt::drain();

    gtk_imhtml_append_text(im,
                           "<b>Bold</b>, <i>italic</i>, <u>underlined</u> and <s>struck</s> text.<br>"
                           "<font color=\"darkgreen\">Green</font>, <font back=\"#ffff00\">marked</font>, "
                           "<font face=\"Serif\">a serif face</font>, <font size=\"1\">small</font> and "
                           "<font size=\"5\">large</font>.<br>"
                           "<span style=\"color: rgb(80%, 0, 40%); font-weight: bold\">Styled</span> &amp; "
                           "&lt;escaped&gt; &#x2665; &mdash; a smiley :) in a line.<br>"
                           "<body bgcolor=\"#dde8ff\">A line with a background colour of its own.</body><br>",
                           GtkIMHtmlOptions(0));
    gtk_imhtml_append_text(im, ("A stored picture: <IMG ID=\"" + std::to_string(picture) + "\"><hr>").c_str(),
                           GtkIMHtmlOptions(0));
    gtk_imhtml_append_text(im, "Read <a href=\"http://ostrel.example/news?day=1&amp;n=2\">the news</a> "
                               "and find the search hit here.", GtkIMHtmlOptions(0));
    ASSERT_TRUE(gtk_imhtml_search_find(im, "SEARCH HIT"));
    ostrel_test::run_for(300);

    // The pointer rests on the link until its tooltip shows.
    GtkTextIter it;
    GtkTextBuffer *b = im->text_buffer;
    gtk_text_buffer_get_end_iter(b, &it);
    ASSERT_TRUE(gtk_text_iter_backward_search(&it, "the news", GTK_TEXT_SEARCH_TEXT_ONLY, &it, nullptr, nullptr));
    gtk_text_iter_forward_chars(&it, 2);
    GdkRectangle r;
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &it, &r);
    int wx = 0, wy = 0, ox = 0, oy = 0;
    gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT, r.x + 2, r.y + r.height / 2, &wx, &wy);
    GdkWindow *text = gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT);
    gdk_window_get_origin(text, &ox, &oy);
    GdkScreen *screen = gtk_widget_get_screen(view);
    gdk_display_warp_pointer(gdk_screen_get_display(screen), screen, ox + wx, oy + wy);
    gdk_display_sync(gdk_screen_get_display(screen));
    // The real pointer's motion arrives as the member's would.
    ASSERT_TRUE(ostrel_test::run_until([&] { return im->tip_window != nullptr; }, 3000));
    ostrel_test::run_for(300);
    gdk_window_process_all_updates();

    int tx = 0, ty = 0, tw = 0, th = 0;
    gtk_window_get_position(GTK_WINDOW(im->tip_window), &tx, &ty);
    gtk_widget_get_size_request(im->tip_window, &tw, &th);
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window), &w, &h);
    const int width = MAX(w + 40, tx + tw + 10), height = MAX(h + 40, ty + th + 10);
    GdkPixbuf *shot = gdk_pixbuf_get_from_drawable(nullptr, gdk_get_default_root_window(), nullptr, 0, 0, 0, 0,
                                                   width, height);
    ASSERT_NE(shot, nullptr);
    std::string path = std::string(OSTREL_BINARY_DIR) + "/richtext-screenshot.png";
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, NULL));
    g_object_unref(shot);

    gtk_widget_destroy(window);
    rt::drain();
    corvax_imgstore_unref_by_id(picture);
    gtk_imhtml_smiley_destroy(s);
}

} // namespace

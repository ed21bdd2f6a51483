/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// Pictures made for tests that link the toolkit, and pictures of their windows.

#include <gtk/gtk.h>

#include <string>

namespace ostrel_test {

// The PNG bytes of a picture of one colour.
inline std::string png_bytes(int width, int height, guint32 rgba = 0xff0000ff)
{
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(p, rgba);
    gchar *buf = nullptr;
    gsize len = 0;
    gdk_pixbuf_save_to_buffer(p, &buf, &len, "png", nullptr, nullptr);
    g_object_unref(p);
    std::string out(buf, len);
    g_free(buf);
    return out;
}

// The same written to path; its bytes.
inline std::string write_png(const std::string &path, int width, int height, guint32 rgba = 0xff0000ff)
{
    std::string bytes = png_bytes(width, height, rgba);
    g_file_set_contents(path.c_str(), bytes.data(), gssize(bytes.size()), nullptr);
    return bytes;
}

// Saves what the window shows as a PNG at path, once it had time to draw; FALSE on failure.
inline bool save_window_picture(GtkWidget *window, const std::string &path)
{
    gtk_window_present(GTK_WINDOW(window));
    for (int i = 0; i < 20; i++) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(20000);
    }
    gdk_window_process_all_updates();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    int width = 0, height = 0;
    gdk_drawable_get_size(window->window, &width, &height);
    GdkPixbuf *shot = gdk_pixbuf_get_from_drawable(nullptr, window->window, nullptr, 0, 0, 0, 0,
                                                   width, height);
    if (shot == nullptr)
        return false;
    bool ok = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, NULL);
    g_object_unref(shot);
    return ok;
}

} // namespace ostrel_test

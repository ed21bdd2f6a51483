/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// Pictures made for tests that link the toolkit.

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

} // namespace ostrel_test

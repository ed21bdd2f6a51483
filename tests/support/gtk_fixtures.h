/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// Small fixtures for tests that link the toolkit: pictures, and data dropped on a widget.

#include <gtk/gtk.h>

#include <string>

namespace ostrel_test {

// A PNG of one colour, as its bytes.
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

// Hands data to a widget as the toolkit does at the end of a drag from this process.
inline void drop_on(GtkWidget *widget, const char *target, const std::string &data, guint info = 0)
{
    GdkDragContext *ctx = gdk_drag_context_new();
    ctx->protocol = GDK_DRAG_PROTO_LOCAL;
    ctx->action = GDK_ACTION_COPY;
    GtkSelectionData sd = {};
    sd.target = sd.type = gdk_atom_intern(target, FALSE);
    sd.format = 8;
    sd.data = reinterpret_cast<guchar *>(const_cast<char *>(data.data()));
    sd.length = gint(data.size());
    g_signal_emit_by_name(widget, "drag_data_received", ctx, 0, 0, &sd, info, 0u);
    g_object_unref(ctx);
}

} // namespace ostrel_test

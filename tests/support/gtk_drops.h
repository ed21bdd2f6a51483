/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// Data dropped on a widget, for tests that link the toolkit.

#include <gtk/gtk.h>

#include <string>

namespace ostrel_test {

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

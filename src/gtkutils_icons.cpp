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
#include "gtkutils_icons.h"

#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/vexo.h>
#include <corvax/util.h>

#include <string>
#include <unordered_map>

namespace {

// Maps statuses to stock icon names, loads protocol pictures, keeps the accelerator file, and
// inspects or edits the alpha of small pictures. The status functions lead from a presence or
// primitive to a name, which GTK renders for a widget. Accelerator changes do not write at once:
// the first one starts the timer whose id is held here, and the save it triggers sets the id back
// to 0 so that a later change can start another. The protocol pictures are cached for the life of
// the process.
guint accels_save_timer = 0;

// Returns a new string that the caller frees.
gchar *accels_file() { return g_build_filename(corvax_user_dir(), "accels", NULL); }

} // namespace

extern "C" {

const char *moxtel_stock_id_from_status_primitive(CorvaxStatusPrimitive prim)
{
    // A primitive without a case of its own counts as available. Only the unset one has no icon.
    switch (prim) {
    case CORVAX_STATUS_UNSET:
        return nullptr;
    case CORVAX_STATUS_OFFLINE:
        return "moxtel-status-offline";
    case CORVAX_STATUS_UNAVAILABLE:
        return "moxtel-status-busy";
    case CORVAX_STATUS_INVISIBLE:
        return "moxtel-status-invisible";
    case CORVAX_STATUS_AWAY:
        return "moxtel-status-away";
    case CORVAX_STATUS_EXTENDED_AWAY:
        return "moxtel-status-xa";
    default:
        return "moxtel-status-available";
    }
}

const char *moxtel_stock_id_from_presence(CorvaxPresence *presence)
{
    g_return_val_if_fail(presence != NULL, NULL);
    CorvaxStatus *status = corvax_presence_get_active_status(presence);
    // A presence without an active status is treated as unset and so gives NULL.
    CorvaxStatusPrimitive prim =
        status != nullptr ? corvax_status_type_get_primitive(corvax_status_get_type(status))
                          : CORVAX_STATUS_UNSET;
    // Only the busy, away, extended away and available icons have an idle form, marked by "-i".
    // Offline and invisible look the same whether idle or not.
    gboolean idle = corvax_presence_is_idle(presence);
    switch (prim) {
    case CORVAX_STATUS_UNSET:
        return nullptr;
    case CORVAX_STATUS_OFFLINE:
        return "moxtel-status-offline";
    case CORVAX_STATUS_INVISIBLE:
        return "moxtel-status-invisible";
    case CORVAX_STATUS_UNAVAILABLE:
        return idle ? "moxtel-status-busy-i" : "moxtel-status-busy";
    case CORVAX_STATUS_AWAY:
        return idle ? "moxtel-status-away-i" : "moxtel-status-away";
    case CORVAX_STATUS_EXTENDED_AWAY:
        return idle ? "moxtel-status-xa-i" : "moxtel-status-xa";
    default:
        return idle ? "moxtel-status-available-i" : "moxtel-status-available";
    }
}

GdkPixbuf *moxtel_create_status_icon(CorvaxStatusPrimitive prim, GtkWidget *w, const char *size)
{
    g_return_val_if_fail(GTK_IS_WIDGET(w), NULL);
    GtkIconSize icon_size = gtk_icon_size_from_name(size);
    const char *stock = moxtel_stock_id_from_status_primitive(prim);
    // The unset primitive has no stock id, so it is drawn as available instead of passing NULL to
    // GTK.
    return gtk_widget_render_icon(w, stock != nullptr ? stock : "moxtel-status-available",
                                  icon_size, "GtkWidget");
}

GdkPixbuf *moxtel_create_vexo_icon(CorvaxAccount *account, MoxtelVexoIconSize size)
{
    g_return_val_if_fail(account != NULL, NULL);
    // The account's protocol plug-in may not be loaded, or may offer no icon function; both give
    // NULL, which callers must expect.
    CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(account));
    if (vexo == nullptr)
        return nullptr;
    CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(vexo);
    if (info == nullptr || info->list_icon == nullptr)
        return nullptr;
    const char *base = info->list_icon(account, nullptr);
    if (base == nullptr)
        return nullptr;
    const char *prefix = size == MOXTEL_VEXO_ICON_SMALL    ? "16_"
                         : size == MOXTEL_VEXO_ICON_MEDIUM ? "22_"
                                                           : "48_";
    // A base name of "irc" at medium size gives "22_irc.png". A size that is neither small nor
    // medium uses the 48 pixel file.
    gchar *file = g_strconcat(prefix, base, ".png", NULL);
    gchar *path = g_build_filename(wcorvax_install_dir(), "pixmaps", "protocols", file, NULL);
    // Every friend's row asks for the same picture: each file is read once (a missing one
    // too). Callers get a reference of their own and do not draw on it.
    static auto *loaded = new std::unordered_map<std::string, GdkPixbuf *>;
    // The key is the full path with its size prefix, so the sizes of one protocol are separate
    // entries. A file added or changed after its first request is not noticed until the program
    // restarts.
    auto it = loaded->find(path);
    if (it == loaded->end())
        it = loaded->emplace(path, gdk_pixbuf_new_from_file(path, nullptr)).first;
    g_free(path);
    g_free(file);
    // The map keeps its own reference, so a caller's unref does not free the cached picture.
    return it->second != nullptr ? GDK_PIXBUF(g_object_ref(it->second)) : nullptr;
}

void moxtel_load_accels(void)
{
    gchar *file = accels_file();
    gtk_accel_map_load(file);
    g_free(file);
}

gboolean moxtel_save_accels(gpointer)
{
    gchar *file = accels_file();
    corvax_debug_misc("accels", "saving accels to %s\n", file);
    gtk_accel_map_save(file);
    g_free(file);
    // The timer ends because FALSE is returned, so its id must be forgotten here; otherwise the
    // next change would believe a save was still waiting.
    accels_save_timer = 0;
    return FALSE;
}

void moxtel_save_accels_cb(GtkAccelGroup *, guint, GdkModifierType, GClosure *, gpointer)
{
    corvax_debug_misc("accels", "accel changed, scheduling save.\n");
    // Groups changes: edits at 0, 2 and 4 seconds lead to one save at 5. The whole map is written
    // then, so the later edits are included.
    if (accels_save_timer == 0)
        accels_save_timer = corvax_timeout_add_seconds(5, moxtel_save_accels, nullptr);
}

void moxtel_set_urgent(GtkWindow *window, gboolean urgent)
{
    g_return_if_fail(GTK_IS_WINDOW(window));
    gtk_window_set_urgency_hint(window, urgent);
}

gboolean moxtel_gdk_pixbuf_is_opaque(GdkPixbuf *pixbuf)
{
    g_return_val_if_fail(GDK_IS_PIXBUF(pixbuf), FALSE);
    if (!gdk_pixbuf_get_has_alpha(pixbuf))
        return TRUE;
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    // A picture with alpha has four bytes per pixel, alpha last. Rows may be padded, so the row
    // offset must come from rowstride and not from the width.
    auto alpha = [&](int x, int y) { return pixels[y * rowstride + x * 4 + 3]; };
    // The top and bottom rows include the corners, which is why the loop over the sides skips the
    // first and last row. An alpha of 254 still counts as opaque, 253 does not.
    for (int x = 0; x < width; x++)
        if (alpha(x, 0) < 254 || alpha(x, height - 1) < 254)
            return FALSE;
    for (int y = 1; y < height - 1; y++)
        if (alpha(0, y) < 254 || alpha(width - 1, y) < 254)
            return FALSE;
    return TRUE;
}

// Writes into the given picture. One from moxtel_create_vexo_icon is shared through its cache and
// must be copied first.
void moxtel_gdk_pixbuf_make_round(GdkPixbuf *pixbuf)
{
    g_return_if_fail(GDK_IS_PIXBUF(pixbuf));
    if (!gdk_pixbuf_get_has_alpha(pixbuf))
        return;
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    // Three pixels are changed from each end of an edge, so from 6 pixels on the corners cannot
    // overlap.
    if (width <= 5 || height <= 5)
        return;
    int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    auto set = [&](int x, int y, guchar a) { pixels[y * rowstride + x * 4 + 3] = a; };
    const int xs[2] = {0, width - 1};
    const int ys[2] = {0, height - 1};
    for (int cx = 0; cx < 2; cx++)
        for (int cy = 0; cy < 2; cy++) {
            int x = xs[cx], y = ys[cy];
            // The steps point inwards from the corner. In a 48 pixel wide picture the right
            // corners set x = 47 to 0, 46 to 128 and 45 to 192, which softens the edge.
            int dx = cx == 0 ? 1 : -1, dy = cy == 0 ? 1 : -1;
            set(x, y, 0);
            set(x + dx, y, 128);
            set(x + 2 * dx, y, 192);
            set(x, y + dy, 128);
            set(x, y + 2 * dy, 192);
        }
}

} // extern "C"

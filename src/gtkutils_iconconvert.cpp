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
// Buddy icons: conversion to what a protocol accepts, and custom icons of contacts.
#include "gtkutils.h"

#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <string.h>

#include "corvax/blist.h"
#include "corvax/buddyicon.h"
#include "corvax/debug.h"
#include "corvax/imgstore.h"
#include "corvax/notify.h"
#include "corvax/plugin.h"
#include "corvax/prefs.h"
#include "corvax/util.h"
#include "corvax/vexo.h"

namespace {

// Turns a picture file into bytes that fit a protocol's buddy-icon rules, and sets pictures on
// contacts. The conversion first tries to hand back the file's own bytes. If type, dimensions or
// byte count stand in the way, it decodes the picture, shrinks it when the rules ask for scaling,
// and encodes it in the protocol's formats in turn. When no encoding is small enough, the picture
// is made smaller and the formats are tried again. The caller gets a finished buffer or NULL; no
// state is kept between calls.
bool format_accepted(gchar **formats, GdkPixbufFormat *format)
{
    // One type can have several extensions, such as "jpeg" and "jpg", so a protocol that lists
    // either one matches. The vector is a new copy and has to be freed here.
    gchar **exts = gdk_pixbuf_format_get_extensions(format);
    bool found = false;
    for (gchar **e = exts; e != nullptr && *e != nullptr && !found; e++)
        for (gchar **f = formats; *f != nullptr && !found; f++)
            found = g_ascii_strcasecmp(*e, *f) == 0;
    g_strfreev(exts);
    return found;
}

// The size inside the protocol's limits with the picture's proportions.
void fit_into(const CorvaxBuddyIconSpec *spec, int *width, int *height)
{
    // Doubles keep the fractions until the end. With limits of 96x64, a 400x300 picture first
    // becomes 96x72, then 85.3x64, and is stored as 85x64.
    double w = *width, h = *height;
    if (spec->max_width > 0 && w > spec->max_width) {
        h = h * spec->max_width / w;
        w = spec->max_width;
    }
    // Starts from the sides already reduced above. It can only shrink the width further, so the
    // width limit still holds. The minimums applied afterwards win over the proportions, and no
    // side falls below 1.
    if (spec->max_height > 0 && h > spec->max_height) {
        w = w * spec->max_height / h;
        h = spec->max_height;
    }
    *width = MAX(int(w), MAX(spec->min_width, 1));
    *height = MAX(int(h), MAX(spec->min_height, 1));
}

// Both ends of each range are inclusive, so a picture exactly at a limit is not scaled.
bool within(const CorvaxBuddyIconSpec *spec, int width, int height)
{
    return width >= spec->min_width && width <= spec->max_width && height >= spec->min_height &&
           height <= spec->max_height;
}

// Saves pixbuf in the formats the protocol takes, in order, until one is small enough.
gchar *save_fitting(GdkPixbuf *pixbuf, gchar **formats, const CorvaxBuddyIconSpec *spec,
                    int orig_width, int orig_height, gsize *len)
{
    // The protocol's order is its preference: a later format is tried only when the earlier ones
    // failed or stayed too large. *len is written only on success.
    for (gchar **f = formats; *f != nullptr; f++) {
        const char *format = *f;
        int quality = 100;
        // Only jpeg goes round more than once: it is tried at 100, 95, 90 and so on down to 70,
        // seven times at most. Other formats get a single try.
        for (;;) {
            corvax_debug_info("buddyicon", "Converting buddy icon to %s\n", format);
            gchar *buffer = nullptr;
            gsize size = 0;
            GError *error = nullptr;
            gboolean saved;
            if (strcmp(format, "png") == 0) {
                saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, &error,
                                                  "compression", "9", NULL);
            } else if (strcmp(format, "jpeg") == 0) {
                // The save options are passed as strings, so the number needs a text form that
                // lives until the call returns.
                gchar *q = g_strdup_printf("%d", quality);
                saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, &error,
                                                  "quality", q, NULL);
                g_free(q);
            } else {
                saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, &error, NULL);
            }
            if (!saved) {
                corvax_debug_warning("buddyicon", "Could not convert to %s: %s\n", format,
                                     error != nullptr && error->message != nullptr ? error->message
                                                                                   : "Unknown error");
                g_clear_error(&error);
                // A failed save gives up this format only, since another quality would not help;
                // the next format may still work.
                break;
            }
            // A max_filesize of 0 means no limit on the bytes.
            if (spec->max_filesize == 0 || size <= spec->max_filesize) {
                corvax_debug_info("buddyicon",
                                  "Converted image from %dx%d to %dx%d, format=%s, quality=%u, "
                                  "filesize=%zu\n",
                                  orig_width, orig_height, gdk_pixbuf_get_width(pixbuf),
                                  gdk_pixbuf_get_height(pixbuf), format, unsigned(quality), size);
                *len = size;
                return buffer;
            }
            // A buffer that is too large must go before the next try, which starts with a new
            // pointer.
            g_free(buffer);
            if (strcmp(format, "jpeg") != 0 || quality <= 70)
                break;
            quality -= 5;
        }
    }
    return nullptr;
}

} // namespace

extern "C" {

// The result is GLib memory on both success paths, from reading the file or from encoding, so the
// caller releases it with g_free. len may be NULL. NULL is returned on failure, and the member is
// notified only when the picture could not be made small enough.
gpointer moxtel_convert_buddy_icon(CorvaxPlugin *plugin, const char *path, size_t *len)
{
    CorvaxPluginProtocolInfo *proto_info = CORVAX_PLUGIN_PROTOCOL_INFO(plugin);
    g_return_val_if_fail(proto_info != NULL, nullptr);
    const CorvaxBuddyIconSpec *spec = &proto_info->icon_spec;
    g_return_val_if_fail(spec->format != NULL, nullptr);

    int orig_width = 0, orig_height = 0;
    // Reads only the type and size, without decoding the whole picture, and so rejects files that
    // hold no known picture early.
    GdkPixbufFormat *format = gdk_pixbuf_get_file_info(path, &orig_width, &orig_height);
    if (format == nullptr) {
        corvax_debug_warning("buddyicon", "Could not get file info of %s\n", path);
        return nullptr;
    }
    gchar **formats = g_strsplit(spec->format, ",", 0);
    bool scale_send = (spec->scale_rules & CORVAX_ICON_SCALE_SEND) != 0;
    // Without the send rule the dimensions do not matter here, only the type. Passing the bytes
    // through avoids the loss of a second encoding.
    if (format_accepted(formats, format) &&
        (!scale_send || within(spec, orig_width, orig_height))) {
        gchar *contents = nullptr;
        gsize length = 0;
        GError *error = nullptr;
        if (!g_file_get_contents(path, &contents, &length, &error)) {
            corvax_debug_warning("buddyicon", "Could not get file contents of %s: %s\n", path,
                                 error->message);
            g_error_free(error);
            g_strfreev(formats);
            return nullptr;
        }
        if (spec->max_filesize == 0 || length < spec->max_filesize) {
            if (len != nullptr)
                *len = length;
            g_strfreev(formats);
            return contents;
        }
        // Right format and size, but too many bytes: it is converted below.
        g_free(contents);
    }

    GError *error = nullptr;
    GdkPixbuf *original = gdk_pixbuf_new_from_file(path, &error);
    if (original == nullptr) {
        corvax_debug_warning("buddyicon", "Could not open icon '%s' for conversion: %s\n", path,
                             error->message);
        g_error_free(error);
        g_strfreev(formats);
        return nullptr;
    }
    // pixbuf is the picture to encode and original the one to scale from. They start as the same
    // object with one reference each, so both can be released separately at the end.
    GdkPixbuf *pixbuf = GDK_PIXBUF(g_object_ref(original));
    int width = orig_width, height = orig_height;
    if (scale_send && !within(spec, orig_width, orig_height)) {
        // The core's scale size is the one for showing; sending must meet the limits.
        fit_into(spec, &width, &height);
        g_object_unref(pixbuf);
        pixbuf = gdk_pixbuf_scale_simple(original, width, height, GDK_INTERP_HYPER);
        g_object_unref(original);
        // The fitted picture takes over as the source, and orig_width and orig_height now describe
        // it. The loop below therefore computes its smaller sizes from dimensions within the
        // limits.
        original = GDK_PIXBUF(g_object_ref(pixbuf));
        orig_width = width;
        orig_height = height;
    }

    double scale = 1.0;
    gchar *result = nullptr;
    gsize size = 0;
    // Each round scales from original, not from the last result, so the blur of repeated scaling
    // does not add up. A 96x96 source gives 76x76, 61x61, 49x49 and so on.
    for (;;) {
        result = save_fitting(pixbuf, formats, spec, orig_width, orig_height, &size);
        if (result != nullptr)
            break;
        scale *= 0.8;
        int new_width = int(orig_width * scale), new_height = int(orig_height * scale);
        // Ends the search once a side would no longer be above its minimum, or both sides are 10
        // or less. With a minimum of 32, a 96x96 picture is last tried at 39x39, because the next
        // step would be 31.
        if (!((new_width > 10 || new_height > 10) && new_width > spec->min_width &&
              new_height > spec->min_height))
            break;
        g_object_unref(pixbuf);
        pixbuf = gdk_pixbuf_scale_simple(original, new_width, new_height, GDK_INTERP_HYPER);
    }
    g_object_unref(pixbuf);
    g_object_unref(original);
    g_strfreev(formats);
    // The path and the protocol's name go into the message, so this has to run while both are
    // still valid; the pictures are already released.
    if (result == nullptr) {
        gchar *secondary = g_strdup_printf(
            _("The file '%s' is too large for %s.  Please try a smaller image.\n"), path,
            corvax_plugin_get_name(plugin));
        corvax_notify_error(nullptr, _("Icon Error"), _("Could not set icon"), secondary);
        g_free(secondary);
        return nullptr;
    }
    if (len != nullptr)
        *len = size;
    return result;
}

void moxtel_set_custom_buddy_icon(CorvaxAccount *account, const char *who, const char *filename)
{
    CorvaxBuddy *buddy = corvax_find_buddy(account, who);
    if (buddy == nullptr) {
        corvax_debug_info("custom-icon", "You can only set custom icon for someone in your buddylist.\n");
        return;
    }
    CorvaxContact *contact = corvax_buddy_get_contact(buddy);
    // The picture is stored on the contact, not on the single buddy, so it belongs to the whole
    // contact.
    CorvaxStoredImage *img = corvax_buddy_icons_node_set_custom_icon_from_file(
        reinterpret_cast<CorvaxBlistNode *>(contact), filename);
    if (img != nullptr)
        corvax_imgstore_unref(img);
}

void moxtel_buddy_icon_get_scale_size(GdkPixbuf *buf, CorvaxBuddyIconSpec *spec,
                                      CorvaxIconScaleRules rules, int *width, int *height)
{
    *width = gdk_pixbuf_get_width(buf);
    *height = gdk_pixbuf_get_height(buf);
    // Without limits, or when they do not ask for scaling in this situation, the natural size
    // stands, however large.
    if (spec == nullptr || !(spec->scale_rules & rules))
        return;
    // The core's answer is then capped at 100 for each side on its own: 128x128 becomes 100x100.
    corvax_buddy_icon_get_scale_size(spec, width, height);
    *width = MIN(*width, 100);
    *height = MIN(*height, 100);
}

} // extern "C"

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
/* The picture file chooser with its preview, and decoding pictures from bytes. */

#include "gtkutils_icons.h"

#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>

#include <corvax/buddyicon.h>
#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/prefs.h>
#include <corvax/util.h>
#include <corvax/vexo.h>

#include <cstring>

#include "gtkutils.h"

/* The Windows glue's placement rule, when the program has it. */
extern "C" void winmoxtel_ensure_onscreen(GtkWidget *window) __attribute__((weak));

namespace {

constexpr const char *kLastIconFolder = "/moxtel/filelocations/last_icon_folder";
constexpr int kPreviewHeight = 50;

struct icon_chooser {
    GtkWidget *icon_filesel;
    GtkWidget *icon_preview;
    GtkWidget *icon_text;
    void (*callback)(const char *filename, gpointer data);
    gpointer data;
};

void bound_size(GdkPixbufLoader *loader, int width, int height, gpointer refused)
{
    if (width > MOXTEL_PICTURE_MAX_SIDE || height > MOXTEL_PICTURE_MAX_SIDE ||
        gint64(width) * gint64(height) > MOXTEL_PICTURE_MAX_PIXELS) {
        *static_cast<bool *>(refused) = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0); // the loaders give up on a zero size
    }
}

void update_preview(GtkFileChooser *chooser, icon_chooser *dialog)
{
    gtk_image_set_from_pixbuf(GTK_IMAGE(dialog->icon_preview), nullptr);
    gtk_label_set_markup(GTK_LABEL(dialog->icon_text), "");
    char *filename = gtk_file_chooser_get_preview_filename(chooser);
    GStatBuf st;
    if (filename == nullptr || g_stat(filename, &st) != 0 || !g_file_test(filename, G_FILE_TEST_IS_REGULAR)) {
        g_free(filename);
        return;
    }
    int width = 0, height = 0;
    GdkPixbuf *pixbuf = gdk_pixbuf_get_file_info(filename, &width, &height) != nullptr &&
                                width <= MOXTEL_PICTURE_MAX_SIDE && height <= MOXTEL_PICTURE_MAX_SIDE
                            ? gdk_pixbuf_new_from_file(filename, nullptr)
                            : nullptr;
    if (pixbuf == nullptr) {
        g_free(filename);
        return;
    }
    char *base = g_path_get_basename(filename);
    char *size = corvax_str_size_to_units(st.st_size);
    char *markup = g_markup_printf_escaped(_("<b>File:</b> %s\n<b>File size:</b> %s\n<b>Image size:</b> %dx%d"),
                                           base, size, gdk_pixbuf_get_width(pixbuf),
                                           gdk_pixbuf_get_height(pixbuf));
    const int w = MAX(1, gdk_pixbuf_get_width(pixbuf) * kPreviewHeight / MAX(1, gdk_pixbuf_get_height(pixbuf)));
    GdkPixbuf *scaled = gdk_pixbuf_scale_simple(pixbuf, w, kPreviewHeight, GDK_INTERP_BILINEAR);
    gtk_image_set_from_pixbuf(GTK_IMAGE(dialog->icon_preview), scaled);
    gtk_label_set_markup(GTK_LABEL(dialog->icon_text), markup);
    if (scaled != nullptr)
        g_object_unref(scaled);
    g_object_unref(pixbuf);
    g_free(markup);
    g_free(size);
    g_free(base);
    g_free(filename);
}

void icon_response(GtkWidget *widget, gint response, icon_chooser *dialog)
{
    char *filename = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(widget));
        if (filename != nullptr) {
            char *folder = g_path_get_dirname(filename);
            corvax_prefs_set_path(kLastIconFolder, folder);
            g_free(folder);
        }
    }
    // The record goes before the callback, which may open another chooser.
    auto callback = dialog->callback;
    gpointer data = dialog->data;
    g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, dialog);
    g_free(dialog);
    moxtel_file_chooser_destroy(widget);
    if (callback != nullptr)
        callback(filename, data);
    g_free(filename);
}

void keep_on_screen(GtkWidget *window, gpointer)
{
    if (winmoxtel_ensure_onscreen != nullptr && window->window != nullptr)
        winmoxtel_ensure_onscreen(window);
}

/* Destroyed unanswered (its parent went): the record goes, the callback is not called. */
void chooser_destroyed(GtkWidget *, icon_chooser *dialog) { g_free(dialog); }

bool listed(char **formats, const char *name)
{
    for (char **f = formats; *f != nullptr; f++)
        if (g_ascii_strcasecmp(*f, name) == 0)
            return true;
    return false;
}

/* One encoding of the picture in that format that fits the size limit, or NULL. */
gchar *encode_fitting(GdkPixbuf *pixbuf, const char *format, size_t max_size, gsize *len, int *quality)
{
    const bool jpeg = strcmp(format, "jpeg") == 0;
    for (int q = 100; q >= 70; q -= 5) {
        corvax_debug_info("buddyicon", "Converting buddy icon to %s\n", format);
        gchar *buf = nullptr;
        GError *error = nullptr;
        gboolean ok;
        if (strcmp(format, "png") == 0) {
            ok = gdk_pixbuf_save_to_buffer(pixbuf, &buf, len, format, &error, "compression", "9", NULL);
        } else if (jpeg) {
            char qs[8];
            g_snprintf(qs, sizeof qs, "%d", q);
            ok = gdk_pixbuf_save_to_buffer(pixbuf, &buf, len, format, &error, "quality", qs, NULL);
        } else {
            ok = gdk_pixbuf_save_to_buffer(pixbuf, &buf, len, format, &error, NULL);
        }
        if (!ok) {
            corvax_debug_warning("buddyicon", "Could not convert to %s: %s\n", format,
                                 error != nullptr && error->message != nullptr ? error->message : "Unknown error");
            if (error != nullptr)
                g_error_free(error);
            g_free(buf);
            return nullptr;
        }
        if (max_size == 0 || *len <= max_size) {
            *quality = q;
            return buf;
        }
        g_free(buf);
        if (!jpeg)
            return nullptr; // only the quality of a JPEG can be lowered
    }
    return nullptr;
}

gchar *convert(CorvaxPlugin *plugin, const char *path, gsize *len)
{
    CorvaxBuddyIconSpec *spec = &CORVAX_PLUGIN_PROTOCOL_INFO(plugin)->icon_spec;
    int width = 0, height = 0;
    GdkPixbufFormat *format = gdk_pixbuf_get_file_info(path, &width, &height);
    if (format == nullptr) {
        corvax_debug_warning("buddyicon", "Could not get file info of %s\n", path);
        return nullptr;
    }
    char **accepted = g_strsplit(spec->format, ",", -1);
    const bool scale_send = (spec->scale_rules & CORVAX_ICON_SCALE_SEND) != 0;
    const bool within = width >= spec->min_width && width <= spec->max_width &&
                        height >= spec->min_height && height <= spec->max_height;
    bool takes_format = false;
    char **exts = gdk_pixbuf_format_get_extensions(format);
    for (char **e = exts; *e != nullptr && !takes_format; e++)
        takes_format = listed(accepted, *e);
    g_strfreev(exts);
    if (takes_format && (!scale_send || within)) {
        gchar *data = nullptr;
        GError *error = nullptr;
        if (!g_file_get_contents(path, &data, len, &error)) {
            corvax_debug_error("buddyicon", "Could not get file contents of %s: %s\n", path, error->message);
            g_error_free(error);
            g_strfreev(accepted);
            return nullptr;
        }
        if (spec->max_filesize == 0 || *len < spec->max_filesize) {
            g_strfreev(accepted);
            return data; // already what the protocol takes, byte for byte
        }
        g_free(data);
    }
    GError *error = nullptr;
    GdkPixbuf *loaded = width <= MOXTEL_PICTURE_MAX_SIDE && height <= MOXTEL_PICTURE_MAX_SIDE
                            ? gdk_pixbuf_new_from_file(path, &error)
                            : nullptr;
    if (loaded == nullptr) {
        corvax_debug_error("buddyicon", "Could not open icon '%s' for conversion: %s\n", path,
                           error != nullptr ? error->message : "too large");
        if (error != nullptr)
            g_error_free(error);
        g_strfreev(accepted);
        return nullptr;
    }
    if (scale_send && !within) {
        int w = width, h = height;
        corvax_buddy_icon_get_scale_size(spec, &w, &h);
        GdkPixbuf *scaled = gdk_pixbuf_scale_simple(loaded, MAX(1, w), MAX(1, h), GDK_INTERP_HYPER);
        g_object_unref(loaded);
        loaded = scaled;
    }
    const int base_w = gdk_pixbuf_get_width(loaded), base_h = gdk_pixbuf_get_height(loaded);
    GdkPixbuf *current = GDK_PIXBUF(g_object_ref(loaded));
    gchar *result = nullptr;
    for (double factor = 1.0;;) {
        for (char **f = accepted; *f != nullptr && result == nullptr; f++) {
            int quality = 0;
            result = encode_fitting(current, *f, spec->max_filesize, len, &quality);
            if (result != nullptr)
                corvax_debug_info("buddyicon",
                                  "Converted image from %dx%d to %dx%d, format=%s, quality=%u, filesize=%zu\n",
                                  width, height, gdk_pixbuf_get_width(current), gdk_pixbuf_get_height(current),
                                  *f, unsigned(quality), size_t(*len));
        }
        if (result != nullptr)
            break;
        factor *= 0.8;
        const int w = int(base_w * factor), h = int(base_h * factor);
        if (!(w > 10 || h > 10) || w <= spec->min_width || h <= spec->min_height)
            break;
        g_object_unref(current);
        current = gdk_pixbuf_scale_simple(loaded, w, h, GDK_INTERP_HYPER);
    }
    g_object_unref(current);
    g_object_unref(loaded);
    g_strfreev(accepted);
    if (result == nullptr) {
        gchar *secondary = g_strdup_printf(_("The file '%s' is too large for %s.  Please try a smaller image.\n"),
                                           path, corvax_plugin_get_name(plugin));
        corvax_notify_error(nullptr, _("Icon Error"), _("Could not set icon"), secondary);
        g_free(secondary);
    }
    return result;
}

} // namespace

extern "C" {

GdkPixbufAnimation *moxtel_pixbuf_animation_from_data(gconstpointer data, gsize len)
{
    g_return_val_if_fail(data != NULL || len == 0, NULL);
    if (len == 0)
        return nullptr;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    bool refused = false;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(bound_size), &refused);
    bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar *>(data), len, nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok && !refused;
    GdkPixbufAnimation *anim = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
    if (anim != nullptr)
        g_object_ref(anim);
    g_object_unref(loader);
    return anim;
}

GdkPixbuf *moxtel_pixbuf_from_imgstore(CorvaxStoredImage *image)
{
    g_return_val_if_fail(image != NULL, NULL);
    GdkPixbufAnimation *anim =
        moxtel_pixbuf_animation_from_data(corvax_imgstore_get_data(image), corvax_imgstore_get_size(image));
    if (anim == nullptr)
        return nullptr;
    GdkPixbuf *pixbuf = gdk_pixbuf_animation_get_static_image(anim);
    if (pixbuf != nullptr)
        g_object_ref(pixbuf);
    g_object_unref(anim);
    return pixbuf;
}

GtkWidget *moxtel_buddy_icon_chooser_new(GtkWindow *parent, void (*callback)(const char *, gpointer),
                                         gpointer data)
{
    auto *dialog = g_new0(icon_chooser, 1);
    dialog->callback = callback;
    dialog->data = data;
    dialog->icon_filesel = gtk_file_chooser_dialog_new(_("Buddy Icon"), parent, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                       GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN,
                                                       GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog->icon_filesel), GTK_RESPONSE_ACCEPT);
    const char *current = corvax_prefs_get_path(kLastIconFolder);
    if (current != nullptr && *current != '\0')
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog->icon_filesel), current);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 6);
    gtk_widget_set_size_request(vbox, -1, kPreviewHeight);
    dialog->icon_preview = gtk_image_new();
    dialog->icon_text = gtk_label_new(nullptr);
    gtk_box_pack_start(GTK_BOX(vbox), dialog->icon_preview, TRUE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(vbox), dialog->icon_text, FALSE, FALSE, 0);
    gtk_widget_show_all(vbox);
    gtk_file_chooser_set_preview_widget(GTK_FILE_CHOOSER(dialog->icon_filesel), vbox);
    gtk_file_chooser_set_preview_widget_active(GTK_FILE_CHOOSER(dialog->icon_filesel), TRUE);
    gtk_file_chooser_set_use_preview_label(GTK_FILE_CHOOSER(dialog->icon_filesel), FALSE);
    g_signal_connect(dialog->icon_filesel, "update-preview", G_CALLBACK(update_preview), dialog);
    g_signal_connect(dialog->icon_filesel, "response", G_CALLBACK(icon_response), dialog);
    g_signal_connect_after(dialog->icon_filesel, "map", G_CALLBACK(keep_on_screen), nullptr);
    g_signal_connect(dialog->icon_filesel, "destroy", G_CALLBACK(chooser_destroyed), dialog);
    update_preview(GTK_FILE_CHOOSER(dialog->icon_filesel), dialog);
    return dialog->icon_filesel;
}

gpointer moxtel_convert_buddy_icon(CorvaxPlugin *plugin, const char *path, size_t *len)
{
    g_return_val_if_fail(plugin != NULL && path != NULL, NULL);
    g_return_val_if_fail(CORVAX_PLUGIN_PROTOCOL_INFO(plugin)->icon_spec.format != NULL, NULL);
    gsize length = 0;
    gchar *data = convert(plugin, path, &length);
    if (len != nullptr)
        *len = data != nullptr ? length : 0;
    return data;
}

} // extern "C"

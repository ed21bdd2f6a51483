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

#include <corvax/prefs.h>
#include <corvax/util.h>

#include "gtkutils.h"

/* The Windows glue's placement rule, when the program has it. */
extern "C" void winmoxtel_ensure_onscreen(GtkWidget *window) __attribute__((weak));

namespace {

// Lets the user pick a picture in a file chooser that previews the highlighted file, and turns
// picture bytes held in memory into pixbufs. The chooser is handed back at once; the answer
// arrives later through the callback, as a file name or null. One heap record ties the chooser's
// signal handlers together, and it is freed by whichever comes first, an answer or the destruction
// of the dialog. Decoding stops at pictures above the size limits, and the image store function
// builds on the same decoder.
constexpr const char *kLastIconFolder = "/moxtel/filelocations/last_icon_folder";
constexpr int kPreviewHeight = 50;

// Owns nothing but itself: the widgets belong to the dialog, and data stays the caller's. Handlers
// receive this record as their user data, so it must outlive their connections.
struct icon_chooser {
    GtkWidget *icon_filesel;
    GtkWidget *icon_preview;
    GtkWidget *icon_text;
    void (*callback)(const char *filename, gpointer data);
    gpointer data;
};

// Runs once the loader has read the dimensions, so an oversized picture is turned down early. The
// flag makes the decoder fail even if the loader still yields something.
void bound_size(GdkPixbufLoader *loader, int width, int height, gpointer refused)
{
    // The product is taken in 64 bits because two large int sides could overflow an int.
    if (width > MOXTEL_PICTURE_MAX_SIDE || height > MOXTEL_PICTURE_MAX_SIDE ||
        gint64(width) * gint64(height) > MOXTEL_PICTURE_MAX_PIXELS) {
        *static_cast<bool *>(refused) = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0); // the loaders give up on a zero size
    }
}

// Clears the old picture and text first, so each early return leaves an empty preview rather than
// that of the previously highlighted file.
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
    // The dimensions come from the file's header, so a picture with a side over the limit is never
    // decoded just for a preview.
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
    // Keeps the proportions at a fixed height: 200x100 gives 200 * 50 / 100 = 100 wide. A narrow
    // 10x1000 gives 0 in integer division, which the outer MAX lifts to 1, since scaling needs a
    // positive width.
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

// Any response other than accept leaves filename null, and the callback still runs with that null,
// so a caller always learns that the dialog was answered.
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
    // Removes the handlers that carry the record, including the one for "destroy". Otherwise
    // destroying the widget below would free the record a second time.
    g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, dialog);
    g_free(dialog);
    moxtel_file_chooser_destroy(widget);
    if (callback != nullptr)
        callback(filename, data);
    // The name is freed as soon as the callback returns, so a callback that needs it later must
    // copy it.
    g_free(filename);
}

void keep_on_screen(GtkWidget *window, gpointer)
{
    // The weak symbol has a null address when no such function is linked in, so it is tested
    // before the call. The GDK window exists only once the widget is realized.
    if (winmoxtel_ensure_onscreen != nullptr && window->window != nullptr)
        winmoxtel_ensure_onscreen(window);
}

/* Destroyed unanswered (its parent went): the record goes, the callback is not called. */
void chooser_destroyed(GtkWidget *, icon_chooser *dialog) { g_free(dialog); }

} // namespace

extern "C" {

// Returns a new reference that the caller must drop, or null for empty, undecodable or refused
// data.
GdkPixbufAnimation *moxtel_pixbuf_animation_from_data(gconstpointer data, gsize len)
{
    g_return_val_if_fail(data != NULL || len == 0, NULL);
    if (len == 0)
        return nullptr;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    bool refused = false;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(bound_size), &refused);
    bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar *>(data), len, nullptr);
    // Close comes first in the expression so that it runs even after a failed write; a loader must
    // be closed before its last reference goes.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok && !refused;
    GdkPixbufAnimation *anim = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
    // The loader owns the animation, so a reference is taken before the loader is released.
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
    // The still image is borrowed from the animation and needs its own reference to outlive it.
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
    // Connected after the default handler, so the window is already mapped when its place is
    // checked.
    g_signal_connect_after(dialog->icon_filesel, "map", G_CALLBACK(keep_on_screen), nullptr);
    g_signal_connect(dialog->icon_filesel, "destroy", G_CALLBACK(chooser_destroyed), dialog);
    update_preview(GTK_FILE_CHOOSER(dialog->icon_filesel), dialog);
    return dialog->icon_filesel;
}

} // extern "C"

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
// Files dropped on a conversation: sent, inserted as a picture, or made the contact's icon.
#include "gtkutils.h"

#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <errno.h>

#include "corvax/account.h"
#include "corvax/blist.h"
#include "corvax/connection.h"
#include "corvax/conversation.h"
#include "corvax/debug.h"
#include "corvax/imgstore.h"
#include "corvax/notify.h"
#include "corvax/request.h"
#include "corvax/server.h"
#include "corvax/util.h"
#include "corvax/vexo.h"

#include "gtkconv.h"
#include "gtkimhtml.h"

namespace {

// Sorts the files dropped on a conversation and acts on each: folders are refused with an error,
// ordinary files are sent, and the first picture ends the pass with a question to the user. That
// question offers only what the protocol supports. The answer comes later through a request
// callback, so the file name and contact are copied into a heap record that travels with the
// request. The callback that answers, accepting or cancelling, frees that record. The values here
// double as the choice numbers given to the request and switched on afterwards.
enum { DND_FILE_TRANSFER, DND_IM_IMAGE, DND_BUDDY_ICON };

// Owns its two strings; the account is only borrowed and is not released with the record.
struct DndData {
    char *filename;
    CorvaxAccount *account;
    char *who;
};

void dnd_data_free(DndData *data)
{
    g_free(data->filename);
    g_free(data->who);
    g_free(data);
}

// Carries out the chosen action and then frees the record. Each branch leaves by break, not
// return, so that the release at the end is reached on failures too.
void dnd_image_ok_callback(gpointer user_data, int choice)
{
    auto *data = static_cast<DndData *>(user_data);
    switch (choice) {
    case DND_FILE_TRANSFER:
        serv_send_file(corvax_account_get_connection(data->account), data->who, data->filename);
        break;
    case DND_IM_IMAGE: {
        CorvaxConversation *conv =
            corvax_conversation_new(CORVAX_CONV_TYPE_IM, data->account, data->who);
        auto *gtkconv = conv != nullptr ? static_cast<MoxtelConversation *>(conv->ui_data) : nullptr;
        gchar *filedata = nullptr;
        gsize size = 0;
        GError *err = nullptr;
        // Reading comes before the check for a conversation window, so a load error is reported in
        // either case. On failure no buffer is allocated and err is set, which is why only err
        // needs freeing.
        if (!g_file_get_contents(data->filename, &filedata, &size, &err)) {
            gchar *str = g_strdup_printf(_("The following error has occurred loading %s: %s"),
                                         data->filename, err->message);
            corvax_notify_error(nullptr, nullptr, _("Failed to load image"), str);
            g_free(str);
            g_error_free(err);
            break;
        }
        // Without a window there is no entry to insert into, so the loaded bytes are dropped.
        if (gtkconv == nullptr) {
            g_free(filedata);
            break;
        }
        gchar *base = g_path_get_basename(data->filename);
        int id = corvax_imgstore_add_with_id(filedata, size, base);
        g_free(base);
        // An id of 0 means the store gave no image, and nothing is inserted.
        if (id != 0) {
            GtkTextIter iter;
            GtkTextBuffer *buffer = gtkconv->entry_buffer;
            // The insert mark is the text cursor, so the picture lands where the user was typing.
            gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
            gtk_imhtml_insert_image_at_iter(GTK_IMHTML(gtkconv->entry), id, &iter);
            // Drops the reference that came with the id once the picture has been inserted.
            corvax_imgstore_unref_by_id(id);
        }
        break;
    }
    case DND_BUDDY_ICON: {
        GStatBuf st;
        if (g_stat(data->filename, &st) != 0) {
            gchar *str = g_strdup_printf(_("The following error has occurred loading %s: %s"),
                                         data->filename, g_strerror(errno));
            corvax_notify_error(nullptr, nullptr, _("Failed to load image"), str);
            g_free(str);
            break;
        }
        // A contact who is not on the buddy list gets no icon; this leaves only a debug message,
        // with no dialog.
        if (corvax_find_buddy(data->account, data->who) == nullptr) {
            corvax_debug_info("custom-icon",
                              "You can only set custom icons for people on your buddylist.\n");
            break;
        }
        moxtel_set_custom_buddy_icon(data->account, data->who, data->filename);
        break;
    }
    default:
        break;
    }
    dnd_data_free(data);
}

void dnd_image_cancel_callback(gpointer user_data, int) { dnd_data_free(static_cast<DndData *>(user_data)); }

// The yes/no request passes its own number, which is ignored here in favour of the icon choice, so
// both kinds of request share one handler.
void dnd_set_icon_ok_cb(gpointer user_data, int) { dnd_image_ok_callback(user_data, DND_BUDDY_ICON); }

// The copies are needed because the caller frees its file list right after asking, well before the
// user answers.
void ask_about_image(const char *filename, CorvaxAccount *account, const char *who)
{
    auto *data = g_new0(DndData, 1);
    data->filename = g_strdup(filename);
    data->account = account;
    data->who = g_strdup(who);

    CorvaxConnection *gc = corvax_account_get_connection(account);
    CorvaxPluginProtocolInfo *proto_info = nullptr;
    // Without a connection proto_info stays null, both abilities come out false, and only the
    // buddy icon question remains.
    if (gc != nullptr && gc->vexo != nullptr)
        proto_info = CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo);
    gboolean im = proto_info != nullptr && (proto_info->options & OPT_PROTO_IM_IMAGE);
    // A protocol that can answer for a particular contact is asked about who; otherwise having a
    // send function at all is enough.
    gboolean ft = proto_info != nullptr &&
                  (proto_info->can_receive_file != nullptr ? proto_info->can_receive_file(gc, who)
                                                          : proto_info->send_file != nullptr);
    // Four cases follow from the two flags. With both, the request offers icon, file and insert,
    // with the file transfer preselected; with pictures in messages only, the insert is
    // preselected; with neither, a plain yes/no question is put.
    const char *primary = _("You have dragged an image");
    if (im && ft)
        corvax_request_choice(gc, nullptr, primary,
                              _("You can send this image as a file transfer, embed it into this "
                                "message, or use it as the buddy icon for this user."),
                              DND_FILE_TRANSFER, _("OK"), G_CALLBACK(dnd_image_ok_callback),
                              _("Cancel"), G_CALLBACK(dnd_image_cancel_callback), account, who,
                              nullptr, data, _("Set as buddy icon"), DND_BUDDY_ICON,
                              _("Send image file"), DND_FILE_TRANSFER, _("Insert in message"),
                              DND_IM_IMAGE, NULL);
    else if (im)
        corvax_request_choice(gc, nullptr, primary,
                              _("You can insert this image into this message, or use it as the "
                                "buddy icon for this user"),
                              DND_IM_IMAGE, _("OK"), G_CALLBACK(dnd_image_ok_callback), _("Cancel"),
                              G_CALLBACK(dnd_image_cancel_callback), account, who, nullptr, data,
                              _("Set as buddy icon"), DND_BUDDY_ICON, _("Insert in message"),
                              DND_IM_IMAGE, NULL);
    else if (ft)
        corvax_request_choice(gc, nullptr, primary,
                              _("You can send this image as a file transfer, or use it as the buddy "
                                "icon for this user."),
                              DND_FILE_TRANSFER, _("OK"), G_CALLBACK(dnd_image_ok_callback),
                              _("Cancel"), G_CALLBACK(dnd_image_cancel_callback), account, who,
                              nullptr, data, _("Set as buddy icon"), DND_BUDDY_ICON,
                              _("Send image file"), DND_FILE_TRANSFER, NULL);
    else
        corvax_request_action(gc, nullptr, primary,
                              _("Would you like to set it as the buddy icon for this user?"), -1,
                              account, who, nullptr, data, 2, _("_Yes"),
                              G_CALLBACK(dnd_set_icon_ok_cb), _("_No"),
                              G_CALLBACK(dnd_image_cancel_callback));
}

} // namespace

extern "C" {

void moxtel_dnd_file_manage(GtkSelectionData *sd, CorvaxAccount *account, const char *who)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(who != NULL);
    // GTK reports a failed selection with a negative length, which would turn into a huge size in
    // the cast below.
    if (sd == nullptr || sd->data == nullptr || sd->length <= 0)
        return;
    gchar *text = g_strndup(reinterpret_cast<const gchar *>(sd->data), gsize(sd->length));
    GList *files = corvax_uri_list_extract_filenames(text);
    g_free(text);
    // Takes the files in drop order. For a.txt, b.png, c.txt: a.txt is sent, b.png raises the
    // question, and c.txt is not sent but named in the notice.
    for (GList *l = files; l != nullptr; l = l->next) {
        auto *filename = static_cast<const char *>(l->data);
        if (!g_file_test(filename, G_FILE_TEST_EXISTS))
            continue;
        // A folder is refused on its own, and the files after it are still handled.
        if (g_file_test(filename, G_FILE_TEST_IS_DIR)) {
            gchar *basename = g_path_get_basename(filename);
            gchar *primary = g_strdup_printf(_("Cannot send folder %s."), basename);
            gchar *secondary = g_strdup_printf(
                _("%s cannot transfer a folder. You will need to send the files within individually."),
                _("Ostrel"));
            corvax_notify_error(nullptr, nullptr, primary, secondary);
            g_free(secondary);
            g_free(primary);
            g_free(basename);
            continue;
        }
        // Decoding is the test for a picture, whatever the file's extension. The pixbuf is dropped
        // at once, since the later steps work from the file name.
        GdkPixbuf *pb = gdk_pixbuf_new_from_file(filename, nullptr);
        if (pb != nullptr) {
            g_object_unref(pb);
            ask_about_image(filename, account, who);
            // One image a drop: say which of the other files were left.
            GString *left = g_string_new(nullptr);
            // Lists the rest by base name, one a line, with a newline before each name but the
            // first. When the picture was the last file the list stays empty and no notice
            // appears.
            for (GList *r = l->next; r != nullptr; r = r->next) {
                gchar *base = g_path_get_basename(static_cast<const char *>(r->data));
                g_string_append_printf(left, "%s%s", left->len > 0 ? "\n" : "", base);
                g_free(base);
            }
            if (left->len > 0)
                corvax_notify_info(nullptr, nullptr,
                                   _("Only the image was taken from the dropped files."),
                                   left->str);
            g_string_free(left, TRUE);
            break;
        }
        serv_send_file(corvax_account_get_connection(account), who, filename);
    }
    // Reached after a break as well, so the list and its names are released on either way out of
    // the loop.
    g_list_free_full(files, g_free);
}

} // extern "C"

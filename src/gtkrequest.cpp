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
#include "gtkrequest.h"

#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>

#include <string.h>

#include <corvax/debug.h>
#include <corvax/prefs.h>
#include <corvax/util.h>

#include "gtkimhtml.h"
#include "gtkrequest-private.h"
#include "gtkstock.h"
#include "gtkutils.h"

namespace {

using InputCb = void (*)(void *, const char *);
using IntCb = void (*)(void *, int);

// Takes the window down but keeps the record, so an answer in progress can still read its other
// members. A second call finds a null dialog and returns, which lets moxtel_request_close and
// free_data both run it on one record.
void forget_dialog(MoxtelRequestData *data)
{
    if (data->dialog == nullptr)
        return;
    GtkWidget *dialog = data->dialog;
    // The weak pointer has to go while the dialog still exists; after the destroy the object may
    // already be finalized.
    g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&data->dialog));
    // Cleared before the destroy, so a handler that runs during it sees a record without a dialog.
    data->dialog = nullptr;
    // Both chooser types come from gtk_file_chooser_dialog_new and are taken down by their own
    // helper instead of a plain destroy.
    if (data->type == CORVAX_REQUEST_FILE || data->type == CORVAX_REQUEST_FOLDER)
        moxtel_file_chooser_destroy(dialog);
    else
        gtk_widget_destroy(dialog);
}

// Ends the record's life, so the handle the core holds must not be used afterwards. user_data
// stays the caller's and is not freed here.
void free_data(MoxtelRequestData *data)
{
    forget_dialog(data);
    // A form's record owns the field set it was given, so the set dies here and an answer callback
    // must not keep the pointer.
    if (data->type == CORVAX_REQUEST_FIELDS && data->multifield.fields != nullptr)
        corvax_request_fields_destroy(data->multifield.fields);
    // g_free accepts null, so members that a request type leaves unset need no test.
    g_free(data->cbs);
    g_free(data->input.hint);
    g_free(data->file.name);
    g_free(data);
}

// Counterpart of forget_dialog. If the window is destroyed by other means, the weak pointer turns
// data->dialog into null and later code skips it. GLib keeps the address of that member, so the
// record must outlive the registration.
void keep_dialog(MoxtelRequestData *data, GtkWidget *dialog)
{
    data->dialog = dialog;
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&data->dialog));
}

// The layout shared by the input, choice and action dialogs: picture, question and the
// account's picture; returns the box the answer goes into.
GtkWidget *question_layout(GtkWidget *dialog, GtkWidget *img, const char *primary,
                           const char *secondary, CorvaxAccount *account, gboolean selectable)
{
    gtk_container_set_border_width(GTK_CONTAINER(dialog), 6);
    GtkWidget *content = GTK_DIALOG(dialog)->vbox;
    gtk_container_set_border_width(GTK_CONTAINER(content), 6);
    gtk_dialog_set_has_separator(GTK_DIALOG(dialog), FALSE);
    gtk_box_set_spacing(GTK_BOX(content), 12);

    GtkWidget *hbox = gtk_hbox_new(FALSE, 12);
    gtk_container_add(GTK_CONTAINER(content), hbox);
    gtk_misc_set_alignment(GTK_MISC(img), 0, 0);
    gtk_box_pack_start(GTK_BOX(hbox), img, FALSE, FALSE, 0);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 12);
    gtk_container_add(GTK_CONTAINER(hbox), vbox);
    // The helper packs at the end of hbox, so the account picture lands on the far side of the
    // question while vbox takes the space between.
    moxtel_widget_decorate_account(hbox, account);

    GtkWidget *label = moxtel_request_question_label(primary, secondary, "\n\n", selectable);
    gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 0);
    // Only the box is returned, so request_input fetches the label through this key to name its
    // answer field for assistive tools.
    g_object_set_data(G_OBJECT(vbox), "question-label", label);
    return vbox;
}

// show_all reaches every child, so the builders above need no show calls of their own. The form
// dialog differs: it shows its widgets one by one.
void show_dialog(GtkWidget *dialog)
{
    moxtel_auto_parent_window(dialog);
    gtk_widget_show_all(dialog);
}

// ---- Input ----

void input_response_cb(GtkDialog *, gint id, MoxtelRequestData *data)
{
    g_return_if_fail(data != NULL);
    // Raised before the callback runs, because the callback may close this request; with the count
    // at zero moxtel_request_close would free data while the lines below still use it.
    moxtel_request_answer_begin(data);
    gchar *copy = nullptr;
    const char *value;
    // The tests must come in the same order as in input_field: the html hint wins over multiline
    // there, and another order here would cast input.entry to the wrong widget type.
    if (data->input.hint != nullptr && strcmp(data->input.hint, "html") == 0) {
        copy = gtk_imhtml_get_markup(GTK_IMHTML(data->input.entry));
        value = copy;
    } else if (data->input.multiline) {
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(data->input.entry));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        copy = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        value = copy;
    } else {
        // This text belongs to the entry, so copy stays null and nothing is freed for it.
        value = gtk_entry_get_text(GTK_ENTRY(data->input.entry));
    }
    // Here response 0 is OK and 1 is cancel, which are also the indexes in cbs. Closing the window
    // sends a negative id, which fails the range test and reaches the cancel callback, with the
    // text typed so far.
    if ((id == 0 || id == 1) && data->cbs[id] != nullptr)
        reinterpret_cast<InputCb>(data->cbs[id])(data->user_data, value);
    else if (data->cbs[1] != nullptr)
        reinterpret_cast<InputCb>(data->cbs[1])(data->user_data, value);
    // Freed after the callbacks, since value may point into it.
    g_free(copy);
    moxtel_request_answer_end(data, CORVAX_REQUEST_INPUT);
}

// Returns the widget that holds the text, not the frame or scrolled window around it, because
// input_response_cb reads from it and request_input gives it the focus. Masking applies to the
// one-line entry alone.
GtkWidget *input_field(const char *default_value, gboolean multiline, gboolean masked,
                       const char *hint, GtkWidget *vbox)
{
    if (hint != nullptr && strcmp(hint, "html") == 0) {
        GtkWidget *imhtml = nullptr;
        GtkWidget *frame = moxtel_create_imhtml(TRUE, &imhtml, nullptr, nullptr);
        gtk_widget_set_size_request(imhtml, 320, 130);
        gtk_widget_set_name(imhtml, "moxtel_request_imhtml");
        if (default_value != nullptr)
            gtk_imhtml_append_text(GTK_IMHTML(imhtml), default_value, GTK_IMHTML_NO_SCROLL);
        gtk_box_pack_start(GTK_BOX(vbox), frame, TRUE, TRUE, 0);
        gtk_imhtml_set_return_inserts_newline(GTK_IMHTML(imhtml));
        return imhtml;
    }
    if (multiline) {
        GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER,
                                       GTK_POLICY_ALWAYS);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
        gtk_widget_set_size_request(sw, 320, 130);
        GtkWidget *view = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(view), TRUE);
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
        // While the preference is not registered the fallback counts, so spell checking is on.
        if (moxtel_request_pref_bool("/moxtel/conversations/spellcheck", TRUE))
            moxtel_setup_gtkspell(GTK_TEXT_VIEW(view));
        if (default_value != nullptr)
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)),
                                     default_value, -1);
        gtk_container_add(GTK_CONTAINER(sw), view);
        gtk_box_pack_start(GTK_BOX(vbox), sw, TRUE, TRUE, 0);
        return view;
    }
    GtkWidget *entry = gtk_entry_new();
    // Enter in the entry triggers the dialog's default response, which request_input sets to 0,
    // the OK answer.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_start(GTK_BOX(vbox), entry, FALSE, FALSE, 0);
    if (default_value != nullptr)
        gtk_entry_set_text(GTK_ENTRY(entry), default_value);
    if (masked)
        moxtel_request_mask_entry(GTK_ENTRY(entry));
    return entry;
}

// The returned record is the handle under which the core later names this request to
// moxtel_request_close.
void *request_input(const char *title, const char *primary, const char *secondary,
                    const char *default_value, gboolean multiline, gboolean masked, gchar *hint,
                    const char *ok_text, GCallback ok_cb, const char *cancel_text,
                    GCallback cancel_cb, CorvaxAccount *account, const char *, CorvaxConversation *,
                    void *user_data)
{
    MoxtelRequestData *data = moxtel_request_data_new(CORVAX_REQUEST_INPUT, user_data, 2);
    data->cbs[0] = ok_cb;
    data->cbs[1] = cancel_cb;

    // The ids given here must stay in step with cbs: cancel is added first but carries 1, OK
    // carries 0.
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        title != nullptr ? title : _("Ostrel"), nullptr, GtkDialogFlags(0),
        moxtel_request_text_to_stock(cancel_text), 1, moxtel_request_text_to_stock(ok_text), 0,
        NULL);
    keep_dialog(data, dialog);
    g_signal_connect(dialog, "response", G_CALLBACK(input_response_cb), data);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    // The window can be resized for a multiline answer only; an html hint without that flag leaves
    // it fixed.
    gtk_window_set_resizable(GTK_WINDOW(dialog), multiline);

    GtkWidget *vbox = question_layout(dialog, moxtel_request_question_image(), primary,
                                      secondary, account, FALSE);
    data->input.multiline = multiline;
    // The hint is read again when the answer comes, so the record keeps its own copy; a null hint
    // stays null.
    data->input.hint = g_strdup(hint);
    data->input.entry = input_field(default_value, multiline, masked, hint, vbox);
    moxtel_set_accessible_label(data->input.entry,
                                GTK_WIDGET(g_object_get_data(G_OBJECT(vbox), "question-label")));
    show_dialog(dialog);
    gtk_widget_grab_focus(data->input.entry);
    return data;
}

// ---- Choice ----

void choice_response_cb(GtkDialog *dialog, gint id, MoxtelRequestData *data)
{
    g_return_if_fail(data != NULL);
    moxtel_request_answer_begin(data);
    // The ids are the reverse of the input dialog: 0 is cancel, 1 is OK. Either button reports the
    // selected value to its callback. Closing the window sends a negative id, and the request then
    // ends without a callback.
    if ((id == 0 || id == 1) && data->cbs[id] != nullptr) {
        // Any member leads to the whole radio group, so one button stored on the dialog is enough
        // to find the active one.
        auto *radio = GTK_RADIO_BUTTON(g_object_get_data(G_OBJECT(dialog), "radio"));
        for (GSList *l = gtk_radio_button_get_group(radio); l != nullptr; l = l->next) {
            if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(l->data))) {
                int value = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(l->data), "choice_id"));
                reinterpret_cast<IntCb>(data->cbs[id])(data->user_data, value);
                break;
            }
        }
    }
    moxtel_request_answer_end(data, CORVAX_REQUEST_CHOICE);
}

// args holds pairs of a label and an int, ended by a null label; without that end the loop would
// read past the arguments. For example "Low", 1, "High", 5, null gives two buttons with the ids 1
// and 5.
void *request_choice(const char *, const char *primary, const char *secondary, int default_value,
                     const char *ok_text, GCallback ok_cb, const char *cancel_text,
                     GCallback cancel_cb, CorvaxAccount *account, const char *,
                     CorvaxConversation *, void *user_data, va_list args)
{
    MoxtelRequestData *data = moxtel_request_data_new(CORVAX_REQUEST_CHOICE, user_data, 2);
    data->cbs[0] = cancel_cb;
    data->cbs[1] = ok_cb;

    // The window is always titled with the program's name.
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        _("Ostrel"), nullptr, GtkDialogFlags(0), moxtel_request_text_to_stock(cancel_text), 0,
        moxtel_request_text_to_stock(ok_text), 1, NULL);
    keep_dialog(data, dialog);
    g_signal_connect(dialog, "response", G_CALLBACK(choice_response_cb), data);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

    GtkWidget *vbox = question_layout(dialog, moxtel_request_question_image(), primary,
                                      secondary, account, FALSE);
    GtkWidget *vbox2 = gtk_vbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(vbox), vbox2, FALSE, FALSE, 0);
    GtkWidget *radio = nullptr;
    while (const char *label = va_arg(args, const char *)) {
        int value = va_arg(args, int);
        // A null group starts a new one for the first button; each later button joins the group of
        // the one before it.
        GSList *group = radio != nullptr ? gtk_radio_button_get_group(GTK_RADIO_BUTTON(radio))
                                         : nullptr;
        radio = gtk_radio_button_new_with_label(group, label);
        gtk_box_pack_start(GTK_BOX(vbox2), radio, FALSE, FALSE, 0);
        g_object_set_data(G_OBJECT(radio), "choice_id", GINT_TO_POINTER(value));
        // GTK makes the first button of a group active by itself, so a default_value that matches
        // no id leaves the first choice selected.
        if (value == default_value)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
    }
    g_object_set_data(G_OBJECT(dialog), "radio", radio);
    show_dialog(dialog);
    return data;
}

// ---- Actions ----

void action_response_cb(GtkDialog *, gint id, MoxtelRequestData *data)
{
    g_return_if_fail(data != NULL);
    moxtel_request_answer_begin(data);
    // Buttons run right to left; callers learn the action's place in their own list.
    if (id >= 0 && size_t(id) < data->cb_count && data->cbs[id] != nullptr)
        reinterpret_cast<IntCb>(data->cbs[id])(data->user_data, int(data->cb_count) - 1 - id);
    // Reached also when no callback matched. Escape sends a negative id, for instance, and the
    // request then ends with no action reported.
    moxtel_request_answer_end(data, CORVAX_REQUEST_ACTION);
}

// Each failure, be it missing data, an unreadable picture or a failed scaling, ends in the
// question picture, so the caller can pack the result without a test.
GtkWidget *action_image(gconstpointer icon_data, gsize icon_size)
{
    if (icon_data == nullptr || icon_size == 0)
        return moxtel_request_question_image();
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    GdkPixbuf *pixbuf = nullptr;
    // The loader finishes the picture only when it is closed, so both calls must succeed before
    // the pixbuf is taken.
    if (gdk_pixbuf_loader_write(loader, static_cast<const guchar *>(icon_data), icon_size,
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        // Borrowed from the loader, which is why the loader is released only after the image
        // widget has been made.
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
        corvax_debug_info("moxtel", "failed to parse dialog icon\n");
    }
    GtkWidget *img = nullptr;
    if (pixbuf != nullptr) {
        int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        // The longer side becomes 128 and the other follows in proportion: 256 by 64 gives 128 by
        // 64 * 128 / 256 = 32.
        if (w > 128 || h > 128) {
            int sw = w >= h ? 128 : w * 128 / h;
            int sh = h >= w ? 128 : h * 128 / w;
            corvax_debug_info("moxtel", "dialog icon was too large, scale it down\n");
            // The integer division can reach zero for very flat pictures: 1000 by 2 gives 2 * 128
            // / 1000 = 0. A side of at least 1 keeps the scaling possible.
            GdkPixbuf *scaled = gdk_pixbuf_scale_simple(pixbuf, MAX(sw, 1), MAX(sh, 1),
                                                        GDK_INTERP_BILINEAR);
            if (scaled != nullptr) {
                img = gtk_image_new_from_pixbuf(scaled);
                g_object_unref(scaled);
            }
        } else {
            img = gtk_image_new_from_pixbuf(pixbuf);
        }
    }
    g_object_unref(loader);
    return img != nullptr ? img : moxtel_request_question_image();
}

void *request_action_with_icon(const char *title, const char *primary, const char *secondary,
                               int default_action, CorvaxAccount *account, const char *,
                               CorvaxConversation *, gconstpointer icon_data, gsize icon_size,
                               void *user_data, size_t action_count, va_list actions)
{
    struct Action {
        const char *label;
        GCallback cb;
    };
    // A va_list can be walked once only, so the pairs are read into an array that the passes below
    // can index in either direction.
    Action *list = g_new0(Action, action_count);
    for (size_t i = 0; i < action_count; i++) {
        list[i].label = va_arg(actions, const char *);
        list[i].cb = va_arg(actions, GCallback);
    }

    // Room creation takes the defaults at once, without asking.
    if (title != nullptr && g_ascii_strcasecmp(title, _("Create New Room")) == 0) {
        for (size_t i = 0; i < action_count; i++) {
            if (list[i].label != nullptr &&
                g_ascii_strcasecmp(list[i].label, _("_Accept Defaults")) == 0) {
                // The callback gets the action's index in the caller's order, the same number
                // action_response_cb would report for its button.
                if (list[i].cb != nullptr)
                    reinterpret_cast<IntCb>(list[i].cb)(user_data, int(i));
                break;
            }
        }
        g_free(list);
        // No record was made, so there is no handle to close later. If no label matched, no
        // callback has run either.
        return nullptr;
    }

    MoxtelRequestData *data =
        moxtel_request_data_new(CORVAX_REQUEST_ACTION, user_data, action_count);
    GtkWidget *dialog = gtk_dialog_new();
    keep_dialog(data, dialog);
    gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_title(GTK_WINDOW(dialog), title != nullptr ? title : _("Ostrel"));
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    // Response i is action count - 1 - i; the buttons read left to right in the given order.
    for (size_t j = 0; j < action_count; j++) {
        // With three actions the first one, j = 0, gets response 2, and action_response_cb turns
        // that back into 3 - 1 - 2 = 0.
        size_t i = action_count - 1 - j;
        gtk_dialog_add_button(GTK_DIALOG(dialog), moxtel_request_text_to_stock(list[j].label),
                              gint(i));
        // Stored under the response id, so the answer handler can index cbs directly.
        data->cbs[i] = list[j].cb;
    }
    g_free(list);
    g_signal_connect(dialog, "response", G_CALLBACK(action_response_cb), data);

    GtkWidget *img = action_image(icon_data, icon_size);
    question_layout(dialog, img, primary, secondary, account, TRUE);
    // This must follow question_layout: the image can become the default widget only once it sits
    // inside the window.
    if (default_action == CORVAX_DEFAULT_ACTION_NONE) {
        // Enter picks no action.
        GTK_WIDGET_SET_FLAGS(img, GTK_CAN_FOCUS);
        // GTK refuses the grab below for a widget without this flag.
        GTK_WIDGET_SET_FLAGS(img, GTK_CAN_DEFAULT);
        gtk_widget_grab_focus(img);
        gtk_widget_grab_default(img);
    } else if (default_action >= 0 && size_t(default_action) < action_count) {
        // The same reversal as for the buttons: of three actions, default 0 becomes response 2. An
        // index outside the list sets no default.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                        gint(action_count) - 1 - default_action);
    }
    show_dialog(dialog);
    return data;
}

// The null icon of size 0 makes action_image choose the question picture.
void *request_action(const char *title, const char *primary, const char *secondary,
                     int default_action, CorvaxAccount *account, const char *who,
                     CorvaxConversation *conv, void *user_data, size_t action_count,
                     va_list actions)
{
    return request_action_with_icon(title, primary, secondary, default_action, account, who,
                                    conv, nullptr, 0, user_data, action_count, actions);
}

// ---- Files and folders ----

void overwrite_cb(MoxtelRequestData *data, int)
{
    // The successful end of both file and folder requests. It runs as the first action of the
    // overwrite question, or straight from file_response_cb when there is nothing to ask.
    moxtel_request_answer_begin(data);
    if (data->cbs[1] != nullptr)
        reinterpret_cast<InputCb>(data->cbs[1])(data->user_data, data->file.name);
    // The record's own type is passed on, because the core may hold this request as a file or as a
    // folder.
    moxtel_request_answer_end(data, data->type);
}

// The chooser and its record stay as they are for another try; only the busy cursor set by
// file_response_cb is taken back.
void choose_new_name_cb(MoxtelRequestData *data, int)
{
    if (data->dialog != nullptr)
        moxtel_clear_cursor(data->dialog);
}

void file_response_cb(GtkFileChooser *chooser, gint id, MoxtelRequestData *data)
{
    g_return_if_fail(data != NULL);
    moxtel_set_cursor(GTK_WIDGET(chooser), GDK_WATCH);
    // Covers the cancel button, Escape and closing the window alike: the cancel callback gets a
    // null name.
    if (id != GTK_RESPONSE_ACCEPT) {
        moxtel_request_answer_begin(data);
        if (data->cbs[0] != nullptr)
            reinterpret_cast<InputCb>(data->cbs[0])(data->user_data, nullptr);
        moxtel_request_answer_end(data, data->type);
        return;
    }
    // A name can be left here from an earlier Save whose overwrite question was declined.
    g_free(data->file.name);
    data->file.name = gtk_file_chooser_get_filename(chooser);
    gchar *folder = gtk_file_chooser_get_current_folder(chooser);
    // The folder is remembered before the overwrite question is settled. Folder requests have
    // savedialog unset, so they write the key for opening.
    if (folder != nullptr) {
        corvax_prefs_set_path(data->file.savedialog ? "/moxtel/filelocations/last_save_folder"
                                                    : "/moxtel/filelocations/last_open_folder",
                              folder);
        g_free(folder);
    }
    if (data->file.savedialog && data->file.name != nullptr &&
        g_file_test(data->file.name, G_FILE_TEST_EXISTS)) {
        // One question at a time: a second Save replaces the first question.
        corvax_request_close_with_handle(data);
        // data serves twice: as the question's handle, so that closing the file request can find
        // it, and as its user_data, so that both callbacks get this record back.
        corvax_request_action(data, nullptr, _("That file already exists"),
                              _("Would you like to overwrite it?"), 0, nullptr, nullptr, nullptr,
                              data, 2, _("Overwrite"), G_CALLBACK(overwrite_cb),
                              _("Choose New Name"), G_CALLBACK(choose_new_name_cb));
        // No answer has begun on this record yet; it stays open until one of the question's
        // callbacks runs, the chooser responds again or the core closes it.
        return;
    }
    overwrite_cb(data, 0);
}

// Where a chooser starts: the proposed or selected file, else the folder used last, else
// the documents folder.
void file_start(GtkFileChooser *chooser, const char *filename, gboolean savedialog)
{
    bool have_name = filename != nullptr && *filename != '\0';
    // Once placed is true, the fallback folders below are skipped.
    bool placed = have_name && g_file_test(filename, G_FILE_TEST_EXISTS);
    if (have_name) {
        if (savedialog) {
            // A name with folders in it proposes its last part in its own folder.
            gchar *base = g_path_get_basename(filename);
            // For "/data/pics/a.png" the chooser opens in "/data/pics" with "a.png" proposed, even
            // if that file does not exist yet. If the folder is missing, only the name is kept and
            // the folder comes from the fallbacks.
            if (g_path_is_absolute(filename)) {
                gchar *dir = g_path_get_dirname(filename);
                if (g_file_test(dir, G_FILE_TEST_IS_DIR) &&
                    gtk_file_chooser_set_current_folder(chooser, dir))
                    placed = true;
                g_free(dir);
            }
            gtk_file_chooser_set_current_name(chooser, base);
            g_free(base);
        } else if (placed) {
            gtk_file_chooser_select_filename(chooser, filename);
        }
    }
    if (placed)
        return;
    const char *last = corvax_prefs_get_path(savedialog ? "/moxtel/filelocations/last_save_folder"
                                                        : "/moxtel/filelocations/last_open_folder");
    // Setting the folder can fail, for instance when it has been removed since; the documents
    // folder is tried then.
    if (last != nullptr && *last != '\0' && gtk_file_chooser_set_current_folder(chooser, last))
        return;
    gchar *docs = wcorvax_get_special_folder(5);
    if (docs != nullptr)
        gtk_file_chooser_set_current_folder(chooser, docs);
    g_free(docs);
}

void *request_file(const char *title, const char *filename, gboolean savedialog, GCallback ok_cb,
                   GCallback cancel_cb, CorvaxAccount *, const char *, CorvaxConversation *,
                   void *user_data)
{
    MoxtelRequestData *data = moxtel_request_data_new(CORVAX_REQUEST_FILE, user_data, 2);
    data->cbs[0] = cancel_cb;
    data->cbs[1] = ok_cb;
    // file_response_cb relies on this flag to choose the preference key and to decide whether an
    // existing file needs a question.
    data->file.savedialog = savedialog;
    GtkWidget *chooser = gtk_file_chooser_dialog_new(
        title != nullptr ? title : (savedialog ? _("Save File...") : _("Open File...")), nullptr,
        savedialog ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, savedialog ? GTK_STOCK_SAVE : GTK_STOCK_OPEN,
        GTK_RESPONSE_ACCEPT, NULL);
    keep_dialog(data, chooser);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    file_start(GTK_FILE_CHOOSER(chooser), filename, savedialog);
    g_signal_connect(chooser, "response", G_CALLBACK(file_response_cb), data);
    show_dialog(chooser);
    return data;
}

// Shares file_response_cb with the file request. The zeroed record leaves savedialog unset, so
// choosing an existing folder raises no overwrite question.
void *request_folder(const char *title, const char *dirname, GCallback ok_cb, GCallback cancel_cb,
                     CorvaxAccount *, const char *, CorvaxConversation *, void *user_data)
{
    MoxtelRequestData *data = moxtel_request_data_new(CORVAX_REQUEST_FOLDER, user_data, 2);
    data->cbs[0] = cancel_cb;
    data->cbs[1] = ok_cb;
    GtkWidget *chooser = gtk_file_chooser_dialog_new(
        title != nullptr ? title : _("Select Folder..."), nullptr,
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
        GTK_STOCK_OK, GTK_RESPONSE_ACCEPT, NULL);
    keep_dialog(data, chooser);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    if (dirname != nullptr && *dirname != '\0')
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dirname);
    g_signal_connect(chooser, "response", G_CALLBACK(file_response_cb), data);
    show_dialog(chooser);
    return data;
}

// Filled by position, so the order must follow the members of CorvaxRequestUiOps; swapping two
// entries of the same signature would compile and misroute requests.
CorvaxRequestUiOps ops = {
    request_input,
    request_choice,
    request_action,
    moxtel_request_fields,
    request_file,
    moxtel_request_close,
    request_folder,
    request_action_with_icon,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

// The record starts zeroed: no dialog, no answer running, not closed. The caller fills in cbs,
// whose order differs between the dialogs.
MoxtelRequestData *moxtel_request_data_new(CorvaxRequestType type, void *user_data,
                                           size_t cb_count)
{
    auto *data = g_new0(MoxtelRequestData, 1);
    data->type = type;
    data->user_data = user_data;
    data->cb_count = cb_count;
    // At least one slot is allocated, so cbs is not null even for a request without actions;
    // cb_count keeps the real number for the range test.
    data->cbs = g_new0(GCallback, MAX(cb_count, size_t(1)));
    return data;
}

// Compares with the translated words, exactly and with case: "OK" finds its stock item, "Ok" is
// returned unchanged as a label. The result is either static or the caller's own pointer, so it
// must not be freed.
const char *moxtel_request_text_to_stock(const char *text)
{
    static const struct {
        const char *text, *stock;
    } table[] = {
        {N_("Yes"), GTK_STOCK_YES},      {N_("No"), GTK_STOCK_NO},
        {N_("OK"), GTK_STOCK_OK},        {N_("Cancel"), GTK_STOCK_CANCEL},
        {N_("Apply"), GTK_STOCK_APPLY},  {N_("Close"), GTK_STOCK_CLOSE},
        {N_("Delete"), GTK_STOCK_DELETE}, {N_("Add"), GTK_STOCK_ADD},
        {N_("Remove"), GTK_STOCK_REMOVE}, {N_("Save"), GTK_STOCK_SAVE},
        {N_("Alias"), MOXTEL_STOCK_ALIAS},
    };
    if (text == nullptr)
        return "";
    for (const auto &row : table)
        if (strcmp(text, _(row.text)) == 0)
            return row.stock;
    return text;
}

void moxtel_request_answer_begin(MoxtelRequestData *data)
{
    if (data->dialog != nullptr)
        moxtel_set_cursor(data->dialog, GDK_WATCH);
    // A count rather than a flag: when answers nest on one record, the last one to end frees it.
    data->answering++;
}

void moxtel_request_answer_end(MoxtelRequestData *data, CorvaxRequestType close_type)
{
    // Usually the core answers this by calling moxtel_request_close, which sees answering at 1,
    // drops the dialog and sets closed. The block below is then skipped and the record is freed at
    // the end. A callback that closed the request itself has already set closed.
    if (!data->closed)
        corvax_request_close(close_type, data);
    if (!data->closed) {
        // Not one of the core's: close it here.
        if (data->type == CORVAX_REQUEST_FILE)
            corvax_request_close_with_handle(data);
        forget_dialog(data);
        data->closed = TRUE;
    }
    // Nothing may touch data after this, since it may be gone.
    if (--data->answering == 0)
        free_data(data);
}

// Goes by the type in the record, not the one passed in. It can be called in the middle of an
// answer, and then must leave the record to moxtel_request_answer_end.
void moxtel_request_close(CorvaxRequestType, void *ui_handle)
{
    if (ui_handle == nullptr)
        return;
    auto *data = static_cast<MoxtelRequestData *>(ui_handle);
    // An open overwrite question belongs to its file request.
    if (data->type == CORVAX_REQUEST_FILE)
        corvax_request_close_with_handle(data);
    forget_dialog(data);
    if (data->answering > 0) {
        data->closed = TRUE;
        return;
    }
    free_data(data);
}

GtkWidget *moxtel_request_question_image(void)
{
    return gtk_image_new_from_stock(MOXTEL_STOCK_DIALOG_QUESTION,
                                    gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_HUGE));
}

// Either text may be null; with both null the label is empty. sep goes into the markup unescaped,
// so it must be valid markup itself.
GtkWidget *moxtel_request_question_label(const char *primary, const char *secondary,
                                         const char *sep, gboolean selectable)
{
    gchar *first = primary != nullptr
                       ? g_markup_printf_escaped("<span weight=\"bold\" size=\"larger\">%s</span>",
                                                 primary)
                       : g_strdup("");
    gchar *second = secondary != nullptr ? g_markup_escape_text(secondary, -1) : g_strdup("");
    gchar *markup = g_strconcat(first, primary != nullptr && secondary != nullptr ? sep : "",
                                second, NULL);
    g_free(first);
    g_free(second);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0);
    gtk_label_set_selectable(GTK_LABEL(label), selectable);
    return label;
}

gboolean moxtel_request_pref_bool(const char *path, gboolean fallback)
{
    // Asking for existence first tells a preference that is off from one that is not there yet.
    return corvax_prefs_exists(path) ? corvax_prefs_get_bool(path) : fallback;
}

void moxtel_request_mask_entry(GtkEntry *entry)
{
    gtk_entry_set_visibility(entry, FALSE);
    // Another character, such as one chosen by the theme, is left alone.
    if (gtk_entry_get_invisible_char(entry) == '*')
        gtk_entry_set_invisible_char(entry, 0x25CF);
}

extern "C" {

CorvaxRequestUiOps *moxtel_request_get_ui_ops(void) { return &ops; }

void moxtel_widget_decorate_account(GtkWidget *cont, CorvaxAccount *account)
{
    if (account == nullptr)
        return;
    GdkPixbuf *pixbuf = moxtel_create_vexo_icon(account, MOXTEL_VEXO_ICON_SMALL);
    if (pixbuf == nullptr)
        return;
    GtkWidget *image = gtk_image_new_from_pixbuf(pixbuf);
    // The image widget holds its own reference.
    g_object_unref(pixbuf);
    gtk_widget_set_tooltip_text(image, corvax_account_get_username(account));
    gtk_misc_set_alignment(GTK_MISC(image), 0, 0);
    if (GTK_IS_BOX(cont))
        gtk_box_pack_end(GTK_BOX(cont), image, FALSE, FALSE, 0);
    else
        gtk_container_add(GTK_CONTAINER(cont), image);
    // Shown here because the form dialog does not use show_all.
    gtk_widget_show(image);
}

} // extern "C"

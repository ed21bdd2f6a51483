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
#include "gtkdialogs.h"

#include <glib/gi18n-lib.h>

#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/request.h>
#include <corvax/util.h>

#include "gtkblist-links.h"
#include "ostrel/config.h"

namespace {

GtkWidget *about_window = nullptr;
// Windows that go when the last connection ends; no dialog registers itself here yet.
GList *dialogwindows = nullptr;

// The help windows show rich text. Until the rich-text view is part of the library the same
// text is shown without its formatting.
GtkWidget *help_text_view(const char *markup)
{
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    GtkWidget *view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gchar *plain = corvax_markup_strip_html(markup);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_text_buffer_set_text(buffer, plain != nullptr ? plain : "", -1);
    g_free(plain);
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_place_cursor(buffer, &start);
    gtk_container_add(GTK_CONTAINER(sw), view);
    return sw;
}

GtkWidget *build_help_dialog(const char *title, const char *role, gchar *markup)
{
    GtkWidget *win = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(win), title);
    gtk_window_set_role(GTK_WINDOW(win), role);
    gtk_window_set_resizable(GTK_WINDOW(win), TRUE);
    gtk_container_set_border_width(GTK_CONTAINER(win), 12);
    gtk_dialog_set_has_separator(GTK_DIALOG(win), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(win), 450, 450);
    GtkWidget *vbox = GTK_DIALOG(win)->vbox;
    gtk_box_set_spacing(GTK_BOX(vbox), 12);

    gchar *logo_path = g_build_filename(wcorvax_install_dir(), "pixmaps", "logo.png", NULL);
    GtkWidget *logo = gtk_image_new_from_file(logo_path);
    g_free(logo_path);
    gchar *desc = g_strdup_printf("%s %s", _("Ostrel"), MOXTEL_VERSION);
    atk_object_set_description(gtk_widget_get_accessible(logo), desc);
    g_free(desc);
    gtk_box_pack_start(GTK_BOX(vbox), logo, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), help_text_view(markup), TRUE, TRUE, 0);
    g_free(markup);

    GtkWidget *close = gtk_dialog_add_button(GTK_DIALOG(win), GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE);
    GTK_WIDGET_SET_FLAGS(close, GTK_CAN_DEFAULT);
    gtk_widget_grab_default(close);
    g_signal_connect(win, "response", G_CALLBACK(gtk_widget_destroy), nullptr);

    gtk_widget_show_all(win);
    gtk_window_present(GTK_WINDOW(win));
    return win;
}

void new_im_ok_cb(gpointer, CorvaxRequestFields *fields)
{
    CorvaxAccount *account = corvax_request_fields_get_account(fields, "account");
    const char *name = corvax_request_fields_get_string(fields, "screenname");
    if (account == nullptr || name == nullptr || *name == '\0')
        return;
    const char *server = ostrel_getIMServer();
    gchar *suffix = g_strconcat("@", server != nullptr ? server : "", NULL);
    if (g_str_has_suffix(name, suffix)) {
        moxtel_dialogs_im_with_user(account, name);
    } else {
        gchar *full = g_strconcat(name, suffix, NULL);
        moxtel_dialogs_im_with_user(account, full);
        g_free(full);
    }
    g_free(suffix);
}

} // namespace

extern "C" {

void moxtel_dialogs_im(void)
{
    CorvaxRequestFields *fields = corvax_request_fields_new();
    CorvaxRequestFieldGroup *group = corvax_request_field_group_new(nullptr);
    corvax_request_fields_add_group(fields, group);

    CorvaxRequestField *field =
        corvax_request_field_string_new("screenname", _("_Name"), nullptr, FALSE);
    corvax_request_field_set_type_hint(field, "screenname");
    corvax_request_field_set_required(field, TRUE);
    corvax_request_field_group_add_field(group, field);

    field = corvax_request_field_account_new("account", _("_Account"), nullptr);
    corvax_request_field_set_type_hint(field, "account");
    corvax_request_field_set_visible(field, g_list_length(corvax_connections_get_all()) > 1);
    corvax_request_field_set_required(field, TRUE);
    corvax_request_field_group_add_field(group, field);

    corvax_request_fields(
        corvax_get_blist(), _("New Private Message"), nullptr,
        _("Please enter the avatar name of the person you would like to Private Message."),
        fields, _("OK"), G_CALLBACK(new_im_ok_cb), _("Cancel"), nullptr, nullptr, nullptr,
        nullptr, nullptr);
}

void moxtel_dialogs_about(void)
{
    if (about_window != nullptr) {
        gtk_window_present(GTK_WINDOW(about_window));
        return;
    }
    const char *web = getWebUrlPrefixByGameId(ostrel_getGameId());
    gchar *careers = g_strconcat(web != nullptr ? web : "", "careers", NULL);
    gchar *text = g_markup_printf_escaped(
        "<CENTER><FONT SIZE=\"4\"><B>%s</B></FONT></CENTER><BR>"
        "%s<BR>%s<BR><BR><B>%s</B><BR>%s<BR>%s<BR>%s<BR><BR>%s <A HREF=\"%s\">%s</A><BR>",
        _("Ostrel 3D World"), _("Copyright (C) 2026 The Ostrel developers. All rights reserved."),
        _("This program is free software under the GNU General Public License, version 3 or "
          "later."),
        _("Built with:"), "GTK+ and GLib", "libxml2, libsoup and libsodium",
        "gloox (XMPP)", _("Like what you see? We are looking for people like you:"), careers,
        careers);
    g_free(careers);
    gchar *title = g_strdup_printf(_("About %s"), _("Ostrel"));
    about_window = build_help_dialog(title, "about", text);
    g_free(title);
    g_object_add_weak_pointer(G_OBJECT(about_window), reinterpret_cast<gpointer *>(&about_window));
}

void moxtel_dialogs_destroy_all(void)
{
    while (dialogwindows != nullptr) {
        auto *w = static_cast<GtkWidget *>(dialogwindows->data);
        dialogwindows = g_list_delete_link(dialogwindows, dialogwindows);
        gtk_widget_destroy(w);
    }
}

void moxtel_dialogs_im_with_user(CorvaxAccount *account, const char *username)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(username != NULL);
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, username, account);
    if (conv == nullptr)
        conv = corvax_conversation_new(CORVAX_CONV_TYPE_IM, account, username);
    if (conv == nullptr)
        return;
    moxtel_conv_attach_to_conversation(conv);
    corvax_conversation_present(conv);
}

} // extern "C"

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
#include "gtkaccount.h"

#include <glib/gi18n-lib.h>

#include <initializer_list>

#include "corvax/blist.h"
#include "corvax/connection.h"
#include "corvax/prefs.h"
#include "corvax/signals.h"
#include "corvax/value.h"

#include "gtkblist.h"
#include "gtkstock.h"
#include "gtkutils.h"
#include "gtkutils_icons.h"

namespace {

int account_handle;

// One open authorisation question.
struct auth_request {
    CorvaxAccountRequestAuthorizationCb auth_cb;
    CorvaxAccountRequestAuthorizationCb deny_cb;
    void *data;
    char *username;
    char *alias;
    CorvaxAccount *account;
    gboolean add_buddy_after_auth;
    GtkWidget *dialog;  // the question in the alert area, the core's handle for it
    gboolean answered;  // a second click before the dialog goes answers nothing
};

// One open question whether to add a contact who added the member.
struct MoxtelAccountAddUserData {
    CorvaxAccount *account;
    char *username;
    char *alias;
    GtkWidget *dialog;
    gboolean answered;
};

// Questions still shown; each record goes with its dialog.
GList *auth_requests = nullptr;
GList *add_requests = nullptr;

// The picture the desktop keeps for the user, when there is one.
gchar *default_buddy_icon()
{
    for (const char *name : {".face.icon", ".face"}) {
        gchar *path = g_build_filename(g_get_home_dir(), name, nullptr);
        if (g_file_test(path, G_FILE_TEST_IS_REGULAR))
            return path;
        g_free(path);
    }
    return nullptr;
}

bool empty(const char *s) { return s == nullptr || *s == '\0'; }

// The member's own id in the texts: the core's, else the connection's display name, else
// the account's user name.
const char *own_id(CorvaxAccount *account, const char *id)
{
    if (id != nullptr)
        return id;
    CorvaxConnection *gc = corvax_account_get_connection(account);
    if (gc != nullptr && corvax_connection_get_display_name(gc) != nullptr)
        return corvax_connection_get_display_name(gc);
    return corvax_account_get_username(account);
}

gchar *added_text(CorvaxAccount *account, const char *remote_user, const char *id,
                  const char *alias, const char *message)
{
    bool tail = !empty(message);
    return g_strdup_printf(_("%s%s%s%s has made %s his or her buddy%s%s"), remote_user,
                           alias != nullptr ? " (" : "", alias != nullptr ? alias : "",
                           alias != nullptr ? ")" : "", own_id(account, id), tail ? ": " : ".",
                           tail ? message : "");
}

gchar *auth_text(CorvaxAccount *account, const char *remote_user, const char *id,
                 const char *alias, const char *message)
{
    bool bracket = !empty(alias), tail = !empty(message);
    return g_strdup_printf(_("%s%s%s%s wants to add you (%s) to his or her buddy list%s%s"),
                           remote_user, bracket ? " (" : "", bracket ? alias : "",
                           bracket ? ")" : "", own_id(account, id), tail ? ": " : ".",
                           tail ? message : "");
}

// However the dialog goes (answered, the connection gone, the core closing it, the list
// destroyed), the record goes with it and the core forgets the question.
void auth_dialog_destroyed(GtkWidget *dialog, auth_request *ar)
{
    auth_requests = g_list_remove(auth_requests, ar);
    corvax_account_request_close(dialog);
    g_free(ar->username);
    g_free(ar->alias);
    g_free(ar);
}

void add_dialog_destroyed(GtkWidget *, MoxtelAccountAddUserData *data)
{
    add_requests = g_list_remove(add_requests, data);
    g_free(data->username);
    g_free(data->alias);
    g_free(data);
}

void authorize_and_add_cb(gpointer p, GtkButton *)
{
    auto *ar = static_cast<auth_request *>(p);
    if (ar->answered)
        return;
    ar->answered = TRUE;
    ar->auth_cb(ar->data);
    if (ar->add_buddy_after_auth)
        corvax_blist_request_add_buddy(ar->account, ar->username, nullptr, ar->alias);
}

void deny_no_add_cb(gpointer p, GtkButton *)
{
    auto *ar = static_cast<auth_request *>(p);
    if (ar->answered)
        return;
    ar->answered = TRUE;
    ar->deny_cb(ar->data);
}

void add_user_cb(gpointer p, GtkButton *)
{
    auto *data = static_cast<MoxtelAccountAddUserData *>(p);
    if (data->answered)
        return;
    data->answered = TRUE;
    // The account may have gone between the click and now.
    CorvaxConnection *gc = g_list_find(corvax_accounts_get_all(), data->account) != nullptr
                               ? corvax_account_get_connection(data->account)
                               : nullptr;
    if (gc != nullptr && g_list_find(corvax_connections_get_all(), gc) != nullptr)
        corvax_blist_request_add_buddy(data->account, data->username, nullptr, data->alias);
}

// Into the friends list's alert area; without a list the question cannot be shown and goes
// unanswered. FALSE then, the dialog destroyed.
gboolean show_alert(GtkWidget *dialog)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_get_default_gtk_blist();
    if (gtkblist != nullptr && gtkblist->scrollbook != nullptr) {
        moxtel_blist_add_alert(dialog);
        return TRUE;
    }
    g_object_ref_sink(dialog);
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    return FALSE;
}

void *moxtel_accounts_request_authorization(CorvaxAccount *account, const char *remote_user,
                                            const char *id, const char *alias,
                                            const char *message, gboolean on_list,
                                            CorvaxAccountRequestAuthorizationCb auth_cb,
                                            CorvaxAccountRequestAuthorizationCb deny_cb,
                                            void *user_data)
{
    gchar *text = auth_text(account, remote_user, id, alias, message);
    GdkPixbuf *icon = moxtel_create_vexo_icon(account, MOXTEL_VEXO_ICON_SMALL);

    auto *ar = g_new0(auth_request, 1);
    ar->auth_cb = auth_cb;
    ar->deny_cb = deny_cb;
    ar->data = user_data;
    ar->username = g_strdup(remote_user);
    ar->alias = g_strdup(alias);
    ar->account = account;
    ar->add_buddy_after_auth = !on_list;
    auth_requests = g_list_prepend(auth_requests, ar);

    // The contact's name, alias and message are the description's text only, never a label.
    ar->dialog = moxtel_make_mini_dialog_with_custom_icon(
        corvax_account_get_connection(account), icon, _("Authorize buddy?"), text, ar,
        _("Authorize"), authorize_and_add_cb, _("Deny"), deny_no_add_cb, nullptr);
    GtkWidget *dialog = ar->dialog;
    g_signal_connect(dialog, "destroy", G_CALLBACK(auth_dialog_destroyed), ar);
    if (icon != nullptr)
        g_object_unref(icon);
    g_free(text);
    return show_alert(dialog) ? dialog : nullptr;
}

void moxtel_accounts_request_close(void *ui_handle)
{
    for (GList *l = auth_requests; l != nullptr; l = l->next) {
        auto *ar = static_cast<auth_request *>(l->data);
        if (ar->dialog == ui_handle) {
            gtk_widget_destroy(ar->dialog);
            return;
        }
    }
}

void moxtel_accounts_request_add(CorvaxAccount *account, const char *remote_user,
                                 const char *id, const char *alias, const char *message)
{
    auto *data = g_new0(MoxtelAccountAddUserData, 1);
    data->account = account;
    data->username = g_strdup(remote_user);
    data->alias = g_strdup(alias);
    add_requests = g_list_prepend(add_requests, data);
    gchar *text = added_text(account, remote_user, id, alias, message);
    GtkWidget *dialog = data->dialog = moxtel_make_mini_dialog(
        corvax_account_get_connection(account), MOXTEL_STOCK_DIALOG_QUESTION,
        _("Add buddy to your list?"), text, data, _("Add"), add_user_cb, _("Cancel"),
        static_cast<MoxtelUtilMiniDialogCallback>(nullptr), nullptr);
    g_signal_connect(dialog, "destroy", G_CALLBACK(add_dialog_destroyed), data);
    g_free(text);
    show_alert(dialog);
}

void moxtel_accounts_notify_added(CorvaxAccount *account, const char *remote_user,
                                  const char *id, const char *alias, const char *message)
{
    gchar *text = added_text(account, remote_user, id, alias, message);
    show_alert(moxtel_make_mini_dialog(corvax_account_get_connection(account),
                                       MOXTEL_STOCK_DIALOG_INFO, text, nullptr, nullptr,
                                       _("Close"),
                                       static_cast<MoxtelUtilMiniDialogCallback>(nullptr),
                                       nullptr));
    g_free(text);
}

CorvaxAccountUiOps ui_ops = {
    moxtel_accounts_notify_added,
    nullptr,
    moxtel_accounts_request_add,
    moxtel_accounts_request_authorization,
    moxtel_accounts_request_close,
    nullptr, nullptr, nullptr, nullptr,
};

} // namespace

extern "C" {

CorvaxAccountUiOps *moxtel_accounts_get_ui_ops(void) { return &ui_ops; }

void *moxtel_account_get_handle(void) { return &account_handle; }

void moxtel_account_init(void)
{
    corvax_prefs_add_none("/moxtel/accounts");
    corvax_prefs_add_none("/moxtel/accounts/dialog");
    corvax_prefs_add_int("/moxtel/accounts/dialog/width", 520);
    corvax_prefs_add_int("/moxtel/accounts/dialog/height", 321);
    gchar *icon = default_buddy_icon();
    corvax_prefs_add_path("/moxtel/accounts/buddyicon", icon);
    g_free(icon);

    corvax_signal_register(&account_handle, "account-modified", corvax_marshal_VOID__POINTER,
                           nullptr, 1, corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_ACCOUNT));
}

void moxtel_account_uninit(void)
{
    // Questions still shown go now; their records go with them.
    while (auth_requests != nullptr)
        gtk_widget_destroy(static_cast<auth_request *>(auth_requests->data)->dialog);
    while (add_requests != nullptr)
        gtk_widget_destroy(static_cast<MoxtelAccountAddUserData *>(add_requests->data)->dialog);
    corvax_signals_disconnect_by_handle(&account_handle);
    corvax_signals_unregister_by_instance(&account_handle);
}

} // extern "C"

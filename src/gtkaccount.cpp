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
#include "corvax/request.h"
#include "corvax/signals.h"
#include "corvax/value.h"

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
    void *ui_handle; // the request's handle, once it is shown
    gboolean answered;
};

// One open question whether to add a contact who added the member.
struct MoxtelAccountAddUserData {
    CorvaxAccount *account;
    char *username;
    char *alias;
};

// Questions still open; the request dialogs run no callback when they are closed from
// outside, so what they hold is freed here when the core closes them or the module stops.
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

void free_auth_request(auth_request *ar)
{
    auth_requests = g_list_remove(auth_requests, ar);
    g_free(ar->username);
    g_free(ar->alias);
    g_free(ar);
}

void free_add_user_data(MoxtelAccountAddUserData *data)
{
    add_requests = g_list_remove(add_requests, data);
    g_free(data->username);
    g_free(data->alias);
    g_free(data);
}

// An answer ends the question for the core as well.
void auth_answered(auth_request *ar)
{
    ar->answered = TRUE;
    if (ar->ui_handle != nullptr) {
        corvax_account_request_close(ar->ui_handle);
        free_auth_request(ar);
    }
}

void authorize_and_add_cb(auth_request *ar, int)
{
    ar->auth_cb(ar->data);
    if (ar->add_buddy_after_auth)
        corvax_blist_request_add_buddy(ar->account, ar->username, nullptr, ar->alias);
    auth_answered(ar);
}

void deny_no_add_cb(auth_request *ar, int)
{
    ar->deny_cb(ar->data);
    auth_answered(ar);
}

void add_user_cb(MoxtelAccountAddUserData *data, int)
{
    // The question outlives a sign-off and may outlive the account itself.
    CorvaxConnection *gc = g_list_find(corvax_accounts_get_all(), data->account) != nullptr
                               ? corvax_account_get_connection(data->account)
                               : nullptr;
    if (gc != nullptr && g_list_find(corvax_connections_get_all(), gc) != nullptr)
        corvax_blist_request_add_buddy(data->account, data->username, nullptr, data->alias);
    free_add_user_data(data);
}

void add_user_cancel_cb(MoxtelAccountAddUserData *data, int) { free_add_user_data(data); }

// The account's protocol picture as PNG bytes for the question; FALSE without one.
gboolean protocol_icon_png(CorvaxAccount *account, gchar **data, gsize *size)
{
    GdkPixbuf *icon = moxtel_create_vexo_icon(account, MOXTEL_VEXO_ICON_SMALL);
    if (icon == nullptr)
        return FALSE;
    gboolean ok = gdk_pixbuf_save_to_buffer(icon, data, size, "png", nullptr, NULL);
    g_object_unref(icon);
    return ok;
}

void *moxtel_accounts_request_authorization(CorvaxAccount *account, const char *remote_user,
                                            const char *id, const char *alias,
                                            const char *message, gboolean on_list,
                                            CorvaxAccountRequestAuthorizationCb auth_cb,
                                            CorvaxAccountRequestAuthorizationCb deny_cb,
                                            void *user_data)
{
    gchar *text = auth_text(account, remote_user, id, alias, message);
    gchar *icon = nullptr;
    gsize icon_size = 0;
    protocol_icon_png(account, &icon, &icon_size);

    auto *ar = g_new0(auth_request, 1);
    ar->auth_cb = auth_cb;
    ar->deny_cb = deny_cb;
    ar->data = user_data;
    ar->username = g_strdup(remote_user);
    ar->alias = g_strdup(alias);
    ar->account = account;
    ar->add_buddy_after_auth = !on_list;
    auth_requests = g_list_prepend(auth_requests, ar);

    // The contact's name, alias and message are the question's text only, never a label.
    void *handle = corvax_request_action_with_icon(
        ar, _("Authorize buddy?"), _("Authorize buddy?"), text, CORVAX_DEFAULT_ACTION_NONE,
        account, remote_user, nullptr, icon, icon_size, ar, 2, _("Authorize"),
        G_CALLBACK(authorize_and_add_cb), _("Deny"), G_CALLBACK(deny_no_add_cb));
    g_free(icon);
    g_free(text);
    if (handle == nullptr || ar->answered) {
        free_auth_request(ar);
        return nullptr;
    }
    ar->ui_handle = handle;
    return handle;
}

void moxtel_accounts_request_close(void *ui_handle)
{
    for (GList *l = auth_requests; l != nullptr; l = l->next) {
        auto *ar = static_cast<auth_request *>(l->data);
        if (ar->ui_handle == ui_handle) {
            corvax_request_close(CORVAX_REQUEST_ACTION, ui_handle);
            free_auth_request(ar);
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
    void *handle = corvax_request_action(
        data, _("Add buddy to your list?"), _("Add buddy to your list?"), text,
        CORVAX_DEFAULT_ACTION_NONE, account, remote_user, nullptr, data, 2, _("Add"),
        G_CALLBACK(add_user_cb), _("Cancel"), G_CALLBACK(add_user_cancel_cb));
    g_free(text);
    if (handle == nullptr && g_list_find(add_requests, data) != nullptr)
        free_add_user_data(data);
}

void moxtel_accounts_notify_added(CorvaxAccount *account, const char *remote_user,
                                  const char *id, const char *alias, const char *message)
{
    gchar *text = added_text(account, remote_user, id, alias, message);
    corvax_request_action(account, text, text, nullptr, 0, account, remote_user, nullptr,
                          nullptr, 1, _("Close"), nullptr);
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
    // Questions still shown close with their owners; what they held goes with them.
    while (auth_requests != nullptr) {
        auto *ar = static_cast<auth_request *>(auth_requests->data);
        corvax_request_close_with_handle(ar);
        if (ar->ui_handle != nullptr)
            corvax_account_request_close(ar->ui_handle);
        free_auth_request(ar);
    }
    while (add_requests != nullptr) {
        auto *data = static_cast<MoxtelAccountAddUserData *>(add_requests->data);
        corvax_request_close_with_handle(data);
        free_add_user_data(data);
    }
    corvax_signals_disconnect_by_handle(&account_handle);
    corvax_signals_unregister_by_instance(&account_handle);
}

} // extern "C"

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
/* Connections: their states, progress, errors and the connections list. */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/notify.h>
#include <corvax/plugin.h>
#include <corvax/vexo.h>
#include <corvax/request.h>
#include <corvax/server.h>
#include <corvax/signals.h>
#include <corvax/value.h>

#include "model-i18n.h"

#include <cstring>

#include "model-private.h"

namespace {

// Creates, tracks and tears down the connections of accounts. corvax_connection_new links a
// connection to its account and hands over to the protocol, which reports back through
// corvax_connection_set_state; reaching CONNECTED runs the sign-on steps and starts the keepalive
// timer. An error is reported at once, but the disconnect waits for a zero-delay timer, so the
// code that met the error can return first. corvax_connection_destroy undoes the setup in a fixed
// order. Membership of the connections list is the test for a connection that is still alive, and
// the UI callbacks are optional.
GList *connections;
// The subset in the CONNECTING state, kept in step by corvax_connection_set_state and
// corvax_connection_destroy.
GList *connections_connecting;
// Borrowed from the UI and not freed here; the table and its entries may be null.
CorvaxConnectionUiOps *connection_ui_ops;
int connections_handle;

constexpr int kKeepaliveSeconds = 30;

// Returning TRUE keeps the timer running, so a round without a vexo is merely skipped. The timer
// ends through update_keepalive.
gboolean send_keepalive(gpointer data)
{
    auto *gc = static_cast<CorvaxConnection *>(data);
    if (gc->vexo == nullptr)
        return TRUE;
    CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo);
    if (info != nullptr && info->keepalive != nullptr)
        info->keepalive(gc);
    return TRUE;
}

// An id of 0 means that no timer runs, so repeated calls with the same value neither stack timers
// nor remove one twice. Protocols without a keepalive callback get no timer.
void update_keepalive(CorvaxConnection *gc, gboolean on)
{
    CorvaxPluginProtocolInfo *info =
        gc->vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo) : nullptr;
    if (info == nullptr || info->keepalive == nullptr)
        return;
    if (on && gc->keepalive == 0) {
        gc->keepalive = corvax_timeout_add_seconds(kKeepaliveSeconds, send_keepalive, gc);
    } else if (!on && gc->keepalive != 0) {
        corvax_timeout_remove(gc->keepalive);
        gc->keepalive = 0;
    }
}

// Runs the disconnect that corvax_connection_error_reason scheduled. It is given the account and
// looks the connection up afresh, since that may be gone by now.
gboolean deferred_disconnect(gpointer data)
{
    auto *account = static_cast<CorvaxAccount *>(data);
    CorvaxConnection *gc = corvax_account_get_connection(account);
    // This timer is already firing and ends with the FALSE below; clearing the id keeps
    // corvax_connection_destroy from removing it as well.
    if (gc != nullptr)
        gc->disconnect_timeout = 0;
    corvax_account_disconnect(account);
    return FALSE;
}

// Zeroes the text before releasing it, and nulls the pointer so that a second call does nothing.
void free_password(CorvaxConnection *gc)
{
    if (gc->password != nullptr) {
        memset(gc->password, 0, strlen(gc->password));
        g_free(gc->password);
        gc->password = nullptr;
    }
}

} // namespace

// Starts a login, or a registration when regist is set. Nothing is returned: the caller finds the
// new connection through the account, and an account that is not disconnected is left as it is.
void corvax_connection_new(CorvaxAccount *account, gboolean regist, const char *password)
{
    g_return_if_fail(account != NULL);
    if (!corvax_account_is_disconnected(account))
        return;
    CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(account));
    CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
    if (info == nullptr) {
        char *message = g_strdup_printf(_("Missing protocol plugin for %s"),
                                        corvax_account_get_username(account));
        corvax_notify_error(nullptr, regist ? _("Registration Error") : _("Connection Error"),
                            message, nullptr);
        g_free(message);
        return;
    }
    // Registering needs the protocol's register_user but no password. A login needs one unless the
    // protocol sets either of the two options, and an empty string counts as no password.
    if (regist) {
        if (info->register_user == nullptr)
            return;
    } else if ((password == nullptr || *password == '\0') &&
               !(info->options & OPT_PROTO_NO_PASSWORD) &&
               !(info->options & OPT_PROTO_PASSWORD_OPTIONAL)) {
        corvax_debug_error("connection", "Cannot connect to account %s without a password.\n",
                           corvax_account_get_username(account));
        return;
    }

    auto *gc = g_new0(CorvaxConnection, 1);
    gc->vexo = vexo;
    // When nothing is stored here, corvax_connection_get_password falls back on the account's own
    // password.
    if (password != nullptr && *password != '\0')
        gc->password = g_strdup(password);
    corvax_connection_set_account(gc, account);
    corvax_connection_set_state(gc, CORVAX_CONNECTING);
    connections = g_list_append(connections, gc);
    // Account and connection point at each other before "signing-on" goes out, so a handler can
    // get from one to the other.
    corvax_account_set_connection(account, gc);

    corvax_signal_emit(corvax_connections_get_handle(), "signing-on", gc);
    if (regist) {
        corvax_debug_info("connection", "Registering.  gc = %p\n", (void *)gc);
        gc->wants_to_die = TRUE;
        info->register_user(account);
        return;
    }
    corvax_debug_info("connection", "Connecting. gc = %p\n", (void *)gc);
    corvax_signal_emit(corvax_accounts_get_handle(), "account-connecting", account);
    // Last step on purpose: login may fail at once and bring the connection down, so gc is not
    // touched after it.
    info->login(account);
}

// No connection is created here. If the protocol cannot unregister, cb is told FALSE before this
// returns; otherwise cb and user_data are passed on to the protocol.
void corvax_connection_new_unregister(CorvaxAccount *account, const char *password,
                                      void (*cb)(CorvaxAccount *, gboolean, void *),
                                      void *user_data)
{
    g_return_if_fail(account != NULL);
    CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(account));
    CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
    if (info == nullptr || info->unregister_user == nullptr) {
        if (cb != nullptr)
            cb(account, FALSE, user_data);
        return;
    }
    info->unregister_user(account, cb, user_data);
}

// Tears the connection down once: a pointer that is no longer listed is compared but not followed.
// Handlers and the protocol run while the object is still whole, and its memory goes last.
void corvax_connection_destroy(CorvaxConnection *gc)
{
    g_return_if_fail(gc != NULL);
    if (g_list_find(connections, gc) == nullptr)
        return;
    CorvaxAccount *account = corvax_connection_get_account(gc);
    corvax_debug_info("connection", "Disconnecting connection %p\n", (void *)gc);

    // Read now because the state is overwritten further down, and "account-signed-off" is meant
    // for accounts that had been connected.
    gboolean was_connected = corvax_connection_get_state(gc) == CORVAX_CONNECTED;
    // The account joins the buddy list on reaching CONNECTED, so a connection still in CONNECTING
    // has nothing to take out.
    if (corvax_connection_get_state(gc) != CORVAX_CONNECTING)
        corvax_blist_remove_account(account);
    corvax_signal_emit(corvax_connections_get_handle(), "signing-off", gc);

    /* Chats are left but their conversations stay, so that a rejoin finds them. */
    while (gc->buddy_chats != nullptr) {
        auto *conv = static_cast<CorvaxConversation *>(gc->buddy_chats->data);
        // Unlinking the conversation before reporting it left guarantees that the loop moves on.
        gc->buddy_chats = g_slist_remove(gc->buddy_chats, conv);
        corvax_conv_chat_left(corvax_conversation_get_chat_data(conv));
    }
    corvax_conversations_account_disconnected(account);

    // Both timers stop before the protocol closes, so neither can fire on a connection that is
    // being taken apart.
    update_keepalive(gc, FALSE);
    if (gc->disconnect_timeout != 0) {
        corvax_timeout_remove(gc->disconnect_timeout);
        gc->disconnect_timeout = 0;
    }
    CorvaxPluginProtocolInfo *info =
        gc->vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo) : nullptr;
    if (info != nullptr && info->close != nullptr)
        info->close(gc);

    // From here on corvax_connection_error_reason ignores this connection, because it is no longer
    // listed.
    connections = g_list_remove(connections, gc);
    connections_connecting = g_list_remove(connections_connecting, gc);
    gc->state = CORVAX_DISCONNECTED;

    if (was_connected)
        corvax_signal_emit(corvax_accounts_get_handle(), "account-signed-off", account);
    corvax_signal_emit(corvax_connections_get_handle(), "signed-off", gc);

    // Requests and notices that use the account or the connection as their handle are closed while
    // both still exist.
    corvax_account_request_close_with_account(account);
    corvax_request_close_with_handle(gc);
    corvax_notify_close_with_handle(gc);

    if (connection_ui_ops != nullptr && connection_ui_ops->disconnected != nullptr)
        connection_ui_ops->disconnected(gc);

    // The account must drop its pointer before the memory goes. proto_data is not freed here; it
    // remains the protocol's.
    corvax_account_set_connection(account, nullptr);
    free_password(gc);
    g_free(gc->display_name);
    g_free(gc);
}

// Keeps the connecting list in step with the state and performs the sign-on when CONNECTED is
// reached. Setting the same state again returns early, so the sign-on is not repeated.
void corvax_connection_set_state(CorvaxConnection *gc, CorvaxConnectionState state)
{
    g_return_if_fail(gc != NULL);
    if (gc->state == state)
        return;
    gc->state = state;
    if (state == CORVAX_CONNECTING)
        connections_connecting = g_list_append(connections_connecting, gc);
    else
        connections_connecting = g_list_remove(connections_connecting, gc);

    if (state != CORVAX_CONNECTED)
        return;

    CorvaxAccount *account = corvax_connection_get_account(gc);
    CorvaxPresence *presence = corvax_account_get_presence(account);
    // A login time that is already set is kept; 0 stands for not set.
    if (presence != nullptr && corvax_presence_get_login_time(presence) == 0)
        corvax_presence_set_login_time(presence, time(nullptr));

    /* A protocol without its own permit/deny handling still gets the member's lists. */
    serv_set_permit_deny(gc);
    for (GSList *l = account->permit; l; l = l->next)
        serv_add_permit(gc, static_cast<const char *>(l->data));
    for (GSList *l = account->deny; l; l = l->next)
        serv_add_deny(gc, static_cast<const char *>(l->data));

    if (connection_ui_ops != nullptr && connection_ui_ops->connected != nullptr)
        connection_ui_ops->connected(gc);

    // The buddy list and the open conversations are brought up to date before the signals, so that
    // handlers of "signed-on" and "autojoin" find them ready.
    corvax_blist_add_account(account);
    corvax_account_clear_current_error(account);
    corvax_conversations_account_connected(account);
    corvax_signal_emit(corvax_accounts_get_handle(), "account-signed-on", account);
    corvax_signal_emit(corvax_connections_get_handle(), "signed-on", gc);
    corvax_signal_emit(corvax_connections_get_handle(), "autojoin", gc);
    update_keepalive(gc, TRUE);
}

void corvax_connection_set_account(CorvaxConnection *gc, CorvaxAccount *account)
{
    g_return_if_fail(gc != NULL);
    g_return_if_fail(account != NULL);
    gc->account = account;
}

// Keeps a copy; a null name clears the stored one.
void corvax_connection_set_display_name(CorvaxConnection *gc, const char *name)
{
    g_return_if_fail(gc != NULL);
    g_free(gc->display_name);
    gc->display_name = g_strdup(name);
}

// Stores the pointer as it is. Replacing it or destroying the connection does not free the old
// data.
void corvax_connection_set_protocol_data(CorvaxConnection *gc, void *proto_data)
{
    g_return_if_fail(gc != NULL);
    gc->proto_data = proto_data;
}

CorvaxConnectionState corvax_connection_get_state(const CorvaxConnection *gc)
{
    g_return_val_if_fail(gc != NULL, CORVAX_DISCONNECTED);
    return gc->state;
}

CorvaxAccount *corvax_connection_get_account(const CorvaxConnection *gc)
{
    g_return_val_if_fail(gc != NULL, NULL);
    return gc->account;
}

CorvaxPlugin *corvax_connection_get_vexo(const CorvaxConnection *gc)
{
    g_return_val_if_fail(gc != NULL, NULL);
    return gc->vexo;
}

// The string stays owned by the connection or the account. The fallback reads gc->account, so an
// account has to be set.
const char *corvax_connection_get_password(const CorvaxConnection *gc)
{
    g_return_val_if_fail(gc != NULL, NULL);
    return gc->password != nullptr ? gc->password : gc->account->password;
}

const char *corvax_connection_get_display_name(const CorvaxConnection *gc)
{
    g_return_val_if_fail(gc != NULL, NULL);
    return gc->display_name;
}

void *corvax_connection_get_protocol_data(const CorvaxConnection *gc)
{
    g_return_val_if_fail(gc != NULL, NULL);
    return gc->proto_data;
}

CorvaxConnectionFlags corvax_connection_get_flags(const CorvaxConnection *gc)
{
    g_return_val_if_fail(gc != NULL, (CorvaxConnectionFlags)0);
    return gc->flags;
}

void corvax_connection_set_flags(CorvaxConnection *gc, CorvaxConnectionFlags flags)
{
    g_return_if_fail(gc != NULL);
    gc->flags = flags;
}

// Steps count from 0 and there must be at least two: step 0 of 2 passes, step 2 of 2 is refused.
void corvax_connection_update_progress(CorvaxConnection *gc, const char *text, size_t step,
                                       size_t count)
{
    g_return_if_fail(gc != NULL);
    g_return_if_fail(text != NULL);
    g_return_if_fail(step < count);
    g_return_if_fail(count > 1);
    if (connection_ui_ops != nullptr && connection_ui_ops->connect_progress != nullptr)
        connection_ui_ops->connect_progress(gc, text, step, count);
}

void corvax_connection_notice(CorvaxConnection *gc, const char *text)
{
    g_return_if_fail(gc != NULL);
    g_return_if_fail(text != NULL);
    if (connection_ui_ops != nullptr && connection_ui_ops->notice != nullptr)
        connection_ui_ops->notice(gc, text);
}

// Reports the first error of a connection and schedules its disconnect. An unknown reason becomes
// OTHER_ERROR and a null description a generic text, so the callbacks get usable values.
void corvax_connection_error_reason(CorvaxConnection *gc, CorvaxConnectionError reason,
                                    const char *description)
{
    g_return_if_fail(gc != NULL);
    // This test relies on NETWORK_ERROR being the lowest and OTHER_ERROR the highest value of the
    // enum.
    if (reason < CORVAX_CONNECTION_ERROR_NETWORK_ERROR ||
        reason > CORVAX_CONNECTION_ERROR_OTHER_ERROR) {
        corvax_debug_error("connection", "Unknown connection error reason %d; using OTHER_ERROR\n",
                           (int)reason);
        reason = CORVAX_CONNECTION_ERROR_OTHER_ERROR;
    }
    if (description == nullptr) {
        corvax_debug_error("connection", "connection error with no description\n");
        description = _("Unknown error");
    }
    /* Only the first error of a connection counts: it is already going down. */
    if (gc->disconnect_timeout != 0 || g_list_find(connections, gc) == nullptr)
        return;

    // Set before the reports, so that callbacks and handlers can already see whether the error is
    // final.
    gc->wants_to_die = corvax_connection_error_is_fatal(reason);
    corvax_debug_info("connection", "Connection error on %p (reason: %u description: %s)\n",
                      (void *)gc, (unsigned)reason, description);

    CorvaxAccount *account = corvax_connection_get_account(gc);
    if (connection_ui_ops != nullptr) {
        // The callback that takes a reason is preferred; the one with a description alone is
        // called when the first is missing.
        if (connection_ui_ops->report_disconnect_reason != nullptr)
            connection_ui_ops->report_disconnect_reason(gc, reason, description);
        else if (connection_ui_ops->report_disconnect != nullptr)
            connection_ui_ops->report_disconnect(gc, description);
    }
    corvax_signal_emit(corvax_connections_get_handle(), "connection-error", gc, reason,
                       description);
    corvax_signal_emit(corvax_accounts_get_handle(), "account-connection-error", account, reason,
                       description);
    // The account keeps the error until the next successful sign-on clears it.
    corvax_account_set_current_error_internal(account, reason, description);

    /* The UI may have disconnected it from inside the report. */
    if (corvax_account_get_connection(account) == gc && g_list_find(connections, gc) != nullptr)
        gc->disconnect_timeout = corvax_timeout_add(0, deferred_disconnect, account);
}

// Uses the network reason, which corvax_connection_error_is_fatal treats as not fatal.
void corvax_connection_error(CorvaxConnection *gc, const char *reason)
{
    corvax_connection_error_reason(gc, CORVAX_CONNECTION_ERROR_NETWORK_ERROR, reason);
}

// Network and encryption errors are the two that are not fatal. The switch has no default, so a
// value outside the enum falls through to the fatal answer at the end.
gboolean corvax_connection_error_is_fatal(CorvaxConnectionError reason)
{
    switch (reason) {
    case CORVAX_CONNECTION_ERROR_NETWORK_ERROR:
    case CORVAX_CONNECTION_ERROR_ENCRYPTION_ERROR:
        return FALSE;
    case CORVAX_CONNECTION_ERROR_INVALID_USERNAME:
    case CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED:
    case CORVAX_CONNECTION_ERROR_AUTHENTICATION_IMPOSSIBLE:
    case CORVAX_CONNECTION_ERROR_NO_SSL_SUPPORT:
    case CORVAX_CONNECTION_ERROR_NAME_IN_USE:
    case CORVAX_CONNECTION_ERROR_INVALID_SETTINGS:
    case CORVAX_CONNECTION_ERROR_OTHER_ERROR:
    case CORVAX_CONNECTION_ERROR_CERT_NOT_PROVIDED:
    case CORVAX_CONNECTION_ERROR_CERT_UNTRUSTED:
    case CORVAX_CONNECTION_ERROR_CERT_EXPIRED:
    case CORVAX_CONNECTION_ERROR_CERT_NOT_ACTIVATED:
    case CORVAX_CONNECTION_ERROR_CERT_HOSTNAME_MISMATCH:
    case CORVAX_CONNECTION_ERROR_CERT_FINGERPRINT_MISMATCH:
    case CORVAX_CONNECTION_ERROR_CERT_SELF_SIGNED:
    case CORVAX_CONNECTION_ERROR_CERT_OTHER_ERROR:
        return TRUE;
    }
    return TRUE;
}

// Takes the head again on each round, because a disconnect alters the list. A connection still at
// the head after that is destroyed directly; otherwise the loop would not end.
void corvax_connections_disconnect_all(void)
{
    while (connections != nullptr) {
        auto *gc = static_cast<CorvaxConnection *>(connections->data);
        corvax_account_disconnect(corvax_connection_get_account(gc));
        if (connections != nullptr && connections->data == gc)
            corvax_connection_destroy(gc); /* an account that refused to go */
    }
}

// Hands out the live list. The caller must not free it, and needs a copy if it may disconnect
// something while walking.
GList *corvax_connections_get_all(void)
{
    return connections;
}

GList *corvax_connections_get_connecting(void)
{
    return connections_connecting;
}

// The table is not copied, so it has to stay valid for as long as it is set.
void corvax_connections_set_ui_ops(CorvaxConnectionUiOps *ops)
{
    connection_ui_ops = ops;
}

CorvaxConnectionUiOps *corvax_connections_get_ui_ops(void)
{
    return connection_ui_ops;
}

// The variable's address identifies these signals; its value plays no part.
void *corvax_connections_get_handle(void)
{
    return &connections_handle;
}

void corvax_connections_init(void)
{
    void *handle = corvax_connections_get_handle();
    // Makes a new value on each call, so that no two signal parameters share one.
    auto gc_value = [] { return corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_CONNECTION); };
    for (const char *name : {"signing-on", "signed-on", "signing-off", "signed-off"})
        corvax_signal_register(handle, name, corvax_marshal_VOID__POINTER, nullptr, 1, gc_value());
    // The parameter order has to match the emission in corvax_connection_error_reason: connection,
    // reason, description.
    corvax_signal_register(handle, "connection-error", corvax_marshal_VOID__POINTER_INT_POINTER,
                           nullptr, 3, gc_value(), corvax_value_new(CORVAX_TYPE_ENUM),
                           corvax_value_new(CORVAX_TYPE_STRING));
    corvax_signal_register(handle, "autojoin", corvax_marshal_BOOLEAN__POINTER,
                           corvax_value_new(CORVAX_TYPE_BOOLEAN), 1, gc_value());
}

// Removes the signals but closes no connection; corvax_connections_disconnect_all does that.
void corvax_connections_uninit(void)
{
    corvax_signals_unregister_by_instance(corvax_connections_get_handle());
}

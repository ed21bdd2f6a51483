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
#include "gtkconn.h"

#include <cstring>

#include "corvax/account.h"
#include "corvax/debug.h"
#include "corvax/signals.h"
#include "corvax/status.h"
#include "platform/clock.h"

#include "gtkblist.h"
#include "gtkdialogs.h"
#include "gtkstatusbox.h"

#define MOXTEL_UI "gtk-yelt"

namespace {

// These two bounds go to g_random_int_range, so a first wait lies between 8000 and 59999 ms. The
// spread keeps accounts that failed together from all retrying at the same moment.
constexpr int kInitialDelayMin = 8000;
constexpr int kInitialDelayEnd = 60000; // exclusive
constexpr int kMaxDelay = 600000;

// Its value is not used; the address identifies this module's signal connections.
int connection_handle;

// A record exists from an account's first non-fatal error until forget() drops it, and it outlives
// the timer so that the next error can double the delay.
struct MoxtelAutoRecon {
    int delay;     // milliseconds of the last wait
    // Nonzero must mean that the source still exists, because free_auto_recon and the next error
    // remove it by this id.
    guint timeout; // the pending reconnection, 0 when none
};

// The table owns its records and frees them through free_auto_recon. The keys are borrowed account
// pointers, so an account's entry has to go when the account is removed.
GHashTable *auto_reconns = nullptr; // CorvaxAccount * -> MoxtelAutoRecon *

// Runs whenever an entry leaves the table. Cancelling the timer here keeps do_signon from firing
// later with an account that may be gone.
void free_auto_recon(gpointer data)
{
    auto *info = static_cast<MoxtelAutoRecon *>(data);
    if (info->timeout != 0)
        plat_clock_source_remove(info->timeout);
    g_free(info);
}

MoxtelAutoRecon *record_of(CorvaxAccount *account)
{
    return auto_reconns != nullptr
               ? static_cast<MoxtelAutoRecon *>(g_hash_table_lookup(auto_reconns, account))
               : nullptr;
}

// Drops the record and its pending timer; without a record or a table it does nothing. The next
// error then draws a fresh random delay.
void forget(CorvaxAccount *account)
{
    if (auto_reconns != nullptr)
        g_hash_table_remove(auto_reconns, account);
}

MoxtelStatusBox *status_box()
{
    MoxtelBuddyList *gtkblist = moxtel_blist_get_default_gtk_blist();
    return gtkblist != nullptr ? MOXTEL_STATUS_BOX(gtkblist->statusbox) : nullptr;
}

// Runs as the timer callback and is also called directly when the network returns. Returning FALSE
// ends the timer source, which makes it one-shot.
gboolean do_signon(gpointer data)
{
    auto *account = static_cast<CorvaxAccount *>(data);
    corvax_debug_info("autorecon", "do_signon called\n");
    // The network's return may have removed the record before this runs at once.
    MoxtelAutoRecon *info = record_of(account);
    // The id is cleared before connecting: an error reported during the connect call would
    // otherwise remove the source that is running now. The record stays, so the delay keeps
    // growing.
    if (info != nullptr)
        info->timeout = 0;
    // The member may have gone offline during the wait; then no attempt is made.
    if (corvax_status_is_online(corvax_account_get_active_status(account))) {
        corvax_debug_info("autorecon", "calling corvax_account_connect\n");
        corvax_account_connect(account);
        corvax_debug_info("autorecon", "done calling corvax_account_connect\n");
    }
    return FALSE;
}

void moxtel_connection_connect_progress(CorvaxConnection *gc, const char *text, size_t step,
                                        size_t step_count)
{
    if (moxtel_blist_get_default_gtk_blist() == nullptr)
        return;
    moxtel_status_box_set_connecting(status_box(), corvax_connections_get_connecting() != nullptr);
    moxtel_status_box_pulse_connecting(status_box());
}

void moxtel_connection_connected(CorvaxConnection *gc)
{
    if (moxtel_blist_get_default_gtk_blist() != nullptr)
        moxtel_status_box_set_connecting(status_box(),
                                         corvax_connections_get_connecting() != nullptr);
    // Outside the friends list check, because the back-off must start over even when there is no
    // status box to update.
    forget(corvax_connection_get_account(gc));
}

void moxtel_connection_disconnected(CorvaxConnection *gc)
{
    if (moxtel_blist_get_default_gtk_blist() == nullptr)
        return;
    moxtel_status_box_set_connecting(status_box(), corvax_connections_get_connecting() != nullptr);
    // The dialogs are closed only once the core lists no connection at all.
    if (corvax_connections_get_all() != nullptr)
        return;
    moxtel_dialogs_destroy_all();
}

void moxtel_connection_notice(CorvaxConnection *, const char *) {}

void moxtel_connection_report_disconnect_reason(CorvaxConnection *gc, CorvaxConnectionError reason,
                                                const char *text)
{
    CorvaxAccount *account = corvax_connection_get_account(gc);
    g_return_if_fail(account != NULL);
    MoxtelAutoRecon *info = record_of(account);

    // A fatal error cancels a pending retry before the account is disabled.
    if (corvax_connection_error_is_fatal(reason)) {
        // The world layer tells the member; nothing is shown here.
        forget(account);
        corvax_account_set_enabled(account, MOXTEL_UI, FALSE);
        return;
    }
    if (info == nullptr) {
        info = g_new0(MoxtelAutoRecon, 1);
        g_hash_table_insert(auto_reconns, account, info);
        info->delay = g_random_int_range(kInitialDelayMin, kInitialDelayEnd);
    } else {
        // Comparing with half the maximum caps the result: 40000 gives 80000, 160000 and 320000,
        // and then 600000, since 320000 is above 300000.
        info->delay = info->delay > kMaxDelay / 2 ? kMaxDelay : 2 * info->delay;
        // A further error during a wait replaces the pending timer, so an account has at most one.
        if (info->timeout != 0)
            plat_clock_source_remove(info->timeout);
    }
    corvax_debug_info("autorecon", "Reconnecting %s in %d ms\n", corvax_account_get_username(account),
                      info->delay);
    info->timeout = plat_clock_timeout_add(guint(info->delay), do_signon, account);
}

void moxtel_connection_network_connected(void)
{
    moxtel_status_box_set_network_available(status_box(), TRUE);
    GList *active = corvax_accounts_get_all_active();
    for (GList *l = active; l != nullptr; l = l->next) {
        auto *account = static_cast<CorvaxAccount *>(l->data);
        // Forgetting first cancels a waiting timer, so the direct call below is not followed by a
        // second attempt.
        forget(account);
        if (corvax_account_is_disconnected(account))
            do_signon(account);
    }
    g_list_free(active);
}

void moxtel_connection_network_disconnected(void)
{
    moxtel_status_box_set_network_available(status_box(), FALSE);
    GList *active = corvax_accounts_get_all_active();
    for (GList *l = active; l != nullptr; l = l->next) {
        auto *account = static_cast<CorvaxAccount *>(l->data);
        // Accounts already signed off have nothing to disconnect and keep their password
        // untouched.
        if (corvax_account_is_disconnected(account))
            continue;
        // Signing off forgets a password that is not remembered; the return needs it.
        gchar *password = g_strdup(corvax_account_get_password(account));
        corvax_account_disconnect(account);
        corvax_account_set_password(account, password);
        // g_strdup returns NULL for an account without a password, hence the test before strlen.
        // The copy is overwritten before it is freed.
        if (password != nullptr)
            memset(password, 0, strlen(password));
        g_free(password);
    }
    g_list_free(active);
}

void account_removed_cb(CorvaxAccount *account, gpointer) { forget(account); }

// The initialiser is positional: entries must stay in the order of the struct's fields, with
// nullptr for an operation not provided.
CorvaxConnectionUiOps conn_ui_ops = {
    moxtel_connection_connect_progress,
    moxtel_connection_connected,
    moxtel_connection_disconnected,
    moxtel_connection_notice,
    nullptr,
    moxtel_connection_network_connected,
    moxtel_connection_network_disconnected,
    moxtel_connection_report_disconnect_reason,
    nullptr, nullptr, nullptr,
};

} // namespace

extern "C" {

CorvaxConnectionUiOps *moxtel_connections_get_ui_ops(void) { return &conn_ui_ops; }

void *moxtel_connection_get_handle(void) { return &connection_handle; }

// Must run before the first disconnect error is reported, because that handler inserts into the
// table without testing it.
void moxtel_connection_init(void)
{
    auto_reconns = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, free_auto_recon);
    corvax_signal_connect(corvax_accounts_get_handle(), "account-removed", &connection_handle,
                          CORVAX_CALLBACK(account_removed_cb), nullptr);
}

void moxtel_connection_uninit(void)
{
    // Signals go first, so no account removal arrives during teardown. Destroying the table
    // cancels the pending timers, and the null pointer turns later record_of and forget calls into
    // no-ops.
    corvax_signals_disconnect_by_handle(&connection_handle);
    if (auto_reconns != nullptr)
        g_hash_table_destroy(auto_reconns);
    auto_reconns = nullptr;
}

} // extern "C"

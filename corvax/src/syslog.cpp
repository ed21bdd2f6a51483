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
/* The system log: while "/corvax/logging/log_system" is on, each account's sign-on session
 * gets one log of its own with the account signing on and off and its friends' comings,
 * goings, idleness and status changes. */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/log.h>
#include <corvax/prefs.h>
#include <corvax/signals.h>
#include <corvax/status.h>

#include <map>

#include "model-i18n.h"
#include "model-private.h"

namespace {

int syslog_handle;
/* The log of each account's current session, opened by its first line. */
std::map<CorvaxAccount *, CorvaxLog *> *sessions = nullptr;

bool logging() { return corvax_prefs_get_bool("/corvax/logging/log_system"); }

void close_session(CorvaxAccount *account)
{
    if (sessions == nullptr)
        return;
    auto it = sessions->find(account);
    if (it == sessions->end())
        return;
    corvax_log_free(it->second);
    sessions->erase(it);
}

/* message is markup, as conversations hand their lines to the log. */
void write_line(CorvaxAccount *account, const char *message)
{
    if (sessions == nullptr)
        sessions = new std::map<CorvaxAccount *, CorvaxLog *>;
    CorvaxLog *&log = (*sessions)[account];
    if (log == nullptr)
        log = corvax_log_new(CORVAX_LOG_SYSTEM, corvax_account_get_username(account), account,
                             nullptr, time(nullptr), nullptr);
    corvax_log_write(log, CORVAX_MESSAGE_SYSTEM, nullptr, time(nullptr), message);
}

/* A friend's line belongs to a session that is up: the friends that go offline because the
 * account itself is signing off say nothing of their own. */
bool session_up(CorvaxAccount *account)
{
    if (!logging() || account == nullptr)
        return false;
    CorvaxConnection *gc = corvax_account_get_connection(account);
    return gc != nullptr && CORVAX_CONNECTION_IS_CONNECTED(gc) && !account->disconnecting &&
           !gc->wants_to_die;
}

/* "Alias (name)", or the name alone, escaped: both may come from the peer. */
char *buddy_label(CorvaxBuddy *buddy)
{
    const char *name = corvax_buddy_get_name(buddy);
    const char *alias = corvax_buddy_get_alias(buddy);
    if (alias == nullptr || *alias == '\0' || g_strcmp0(alias, name) == 0)
        return g_markup_escape_text(name, -1);
    return g_markup_printf_escaped("%s (%s)", alias, name);
}

void buddy_line(CorvaxBuddy *buddy, const char *format)
{
    CorvaxAccount *account = corvax_buddy_get_account(buddy);
    if (!session_up(account))
        return;
    char *who = buddy_label(buddy);
    char *line = g_strdup_printf(format, who);
    write_line(account, line);
    g_free(line);
    g_free(who);
}

void account_line(CorvaxAccount *account, const char *format)
{
    if (!logging())
        return;
    char *who = g_markup_escape_text(corvax_account_get_username(account), -1);
    char *line = g_strdup_printf(format, who);
    write_line(account, line);
    g_free(line);
    g_free(who);
}

void account_signed_on(CorvaxAccount *account)
{
    /* A new session: a log that was left open (no sign-off seen) is closed first. */
    close_session(account);
    account_line(account, _("+++ %s signed on"));
}

void account_signed_off(CorvaxAccount *account)
{
    account_line(account, _("+++ %s signed off"));
    close_session(account);
}

void buddy_signed_on(CorvaxBuddy *buddy) { buddy_line(buddy, _("%s signed on")); }

void buddy_signed_off(CorvaxBuddy *buddy) { buddy_line(buddy, _("%s signed off")); }

void buddy_idle_changed(CorvaxBuddy *buddy, gboolean old_idle, gboolean idle)
{
    if (!old_idle == !idle)
        return;
    buddy_line(buddy, idle ? _("%s became idle") : _("%s is no longer idle"));
}

void buddy_status_changed(CorvaxBuddy *buddy, CorvaxStatus *old_status, CorvaxStatus *status)
{
    /* Coming and going have lines of their own; side statuses (tunes, moods) are no change
     * of status. */
    if (old_status == nullptr || status == nullptr || old_status == status ||
        corvax_status_is_independent(status) || !corvax_status_is_online(old_status) ||
        !corvax_status_is_online(status))
        return;
    CorvaxAccount *account = corvax_buddy_get_account(buddy);
    if (!session_up(account))
        return;
    char *who = buddy_label(buddy);
    char *from = g_markup_escape_text(corvax_status_get_name(old_status), -1);
    char *to = g_markup_escape_text(corvax_status_get_name(status), -1);
    /* The status message is markup already. */
    const char *message = corvax_status_get_attr_string(status, "message");
    char *line = message != nullptr && *message != '\0'
                     ? g_strdup_printf(_("%s changed status from %s to %s: %s"), who, from, to,
                                       message)
                     : g_strdup_printf(_("%s changed status from %s to %s"), who, from, to);
    write_line(account, line);
    g_free(line);
    g_free(to);
    g_free(from);
    g_free(who);
}

} // namespace

void corvax_syslog_init(void)
{
    void *accounts = corvax_accounts_get_handle();
    void *blist = corvax_blist_get_handle();
    const struct {
        void *instance;
        const char *signal;
        CorvaxCallback callback;
    } handlers[] = {
        {accounts, "account-signed-on", CORVAX_CALLBACK(account_signed_on)},
        {accounts, "account-signed-off", CORVAX_CALLBACK(account_signed_off)},
        {accounts, "account-destroying", CORVAX_CALLBACK(close_session)},
        {blist, "buddy-signed-on", CORVAX_CALLBACK(buddy_signed_on)},
        {blist, "buddy-signed-off", CORVAX_CALLBACK(buddy_signed_off)},
        {blist, "buddy-idle-changed", CORVAX_CALLBACK(buddy_idle_changed)},
        {blist, "buddy-status-changed", CORVAX_CALLBACK(buddy_status_changed)},
    };
    for (const auto &h : handlers)
        corvax_signal_connect(h.instance, h.signal, &syslog_handle, h.callback, nullptr);
}

void corvax_syslog_uninit(void)
{
    corvax_signals_disconnect_by_handle(&syslog_handle);
    if (sessions != nullptr) {
        for (auto &s : *sessions)
            corvax_log_free(s.second);
        delete sessions;
        sessions = nullptr;
    }
}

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
#include <corvax/account.h>
#include <corvax/connection.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/idle.h>
#include <corvax/prefs.h>
#include <corvax/savedstatus.h>
#include <corvax/signals.h>
#include <corvax/status.h>

#include <platform/clock.h>

#include <string.h>

#include <set>

namespace {

// How often idleness is looked at once the member is past every mark, to see them back soon.
constexpr guint IDLEMARK_SECONDS = 5;
// Accounts show idle only after this long without input.
constexpr time_t kReportAfterSeconds = 600;

int idle_handle;
CorvaxIdleUiOps *idle_ui_ops = nullptr;
// Monotonic milliseconds of the last activity the core saw (corvax_idle_touch).
guint64 last_active_ms = 0;
guint idle_timer = 0;
std::set<CorvaxAccount *> *idle_accounts = nullptr;

void set_account_idle(CorvaxAccount *account, time_t time_idle)
{
    CorvaxPresence *presence = corvax_account_get_presence(account);
    if (presence == nullptr)
        return;
    if (time_idle > 0) {
        if (idle_accounts->count(account) != 0)
            return;
        corvax_debug_info("idle", "Setting %s idle %ld seconds\n", corvax_account_get_username(account),
                          long(time_idle));
        corvax_presence_set_idle(presence, TRUE, time(nullptr) - time_idle);
        idle_accounts->insert(account);
    } else if (idle_accounts->erase(account) != 0) {
        corvax_debug_info("idle", "Setting %s unidle\n", corvax_account_get_username(account));
        corvax_presence_set_idle(presence, FALSE, 0);
    }
}

/*
 * Looks how long the member has been idle, tells the connected accounts, and switches to the
 * idle-away status after the configured minutes. Returns the seconds until the next look is
 * worth it: idleness grows by a second a second at most, so nothing can change before the
 * next mark is reached; past every mark only a return can, and that is looked for often.
 */
guint check_idle()
{
    time_t time_idle = corvax_idle_get_time_idle();
    bool auto_away = corvax_prefs_exists("/corvax/away/away_when_idle") &&
                     corvax_prefs_get_bool("/corvax/away/away_when_idle");
    int mins = corvax_prefs_exists("/corvax/away/mins_before_away") ? corvax_prefs_get_int("/corvax/away/mins_before_away") : 5;
    if (auto_away && time_idle > time_t(60) * mins) {
        if (!corvax_savedstatus_is_idleaway())
            corvax_savedstatus_set_idleaway(TRUE);
    } else if (time_idle < time_t(60) * mins) {
        if (corvax_savedstatus_is_idleaway())
            corvax_savedstatus_set_idleaway(FALSE);
    }
    time_t reported = time_idle >= kReportAfterSeconds ? time_idle : 0;
    GList *accounts = corvax_accounts_get_all_active();
    for (GList *l = accounts; l != nullptr; l = l->next) {
        auto *account = static_cast<CorvaxAccount *>(l->data);
        if (corvax_account_is_connected(account))
            set_account_idle(account, reported);
    }
    g_list_free(accounts);

    time_t next = 0;
    for (time_t mark : {kReportAfterSeconds, auto_away ? time_t(60) * mins + 1 : time_t(0)})
        if (time_idle < mark && (next == 0 || mark - time_idle < next))
            next = mark - time_idle;
    return next > 0 ? guint(next) : IDLEMARK_SECONDS;
}

gboolean check_idle_cb(gpointer);

void schedule_check(guint seconds)
{
    if (idle_timer != 0)
        corvax_timeout_remove(idle_timer);
    idle_timer = corvax_timeout_add_seconds(seconds, check_idle_cb, nullptr);
}

gboolean check_idle_cb(gpointer)
{
    idle_timer = 0;
    schedule_check(check_idle());
    return FALSE;
}

// A look out of turn (a sign-on, a changed setting) also sets when the next one comes.
void check_idle_now()
{
    guint next = check_idle();
    if (idle_timer != 0)
        schedule_check(next);
}

void signing_off_cb(CorvaxConnection *gc, gpointer)
{
    idle_accounts->erase(corvax_connection_get_account(gc));
}

void signed_on_cb(CorvaxConnection *, gpointer) { check_idle_now(); }

void reporting_changed_cb(const char *, CorvaxPrefType, gconstpointer, gpointer)
{
    if (idle_timer != 0)
        check_idle_now();
}

} // namespace

extern "C" {

void corvax_idle_set_ui_ops(CorvaxIdleUiOps *ops) { idle_ui_ops = ops; }
CorvaxIdleUiOps *corvax_idle_get_ui_ops(void) { return idle_ui_ops; }

void corvax_idle_touch(void) { last_active_ms = plat_clock_now_ms(); }

void corvax_idle_set(time_t time)
{
    time_t ago = ::time(nullptr) - time;
    guint64 now = plat_clock_now_ms();
    guint64 back = ago > 0 ? guint64(ago) * 1000 : 0;
    last_active_ms = back < now ? now - back : 0;
}

time_t corvax_idle_get_time_idle(void)
{
    const char *method = corvax_prefs_exists("/corvax/away/idle_reporting")
                             ? corvax_prefs_get_string("/corvax/away/idle_reporting")
                             : "system";
    if (method == nullptr || strcmp(method, "none") == 0)
        return 0;
    if (strcmp(method, "system") == 0) {
        CorvaxIdleUiOps *ops = idle_ui_ops;
        if (ops != nullptr && ops->get_time_idle != nullptr)
            return ops->get_time_idle();
        // Without the front end's view, only the core's own activity is known.
    }
    guint64 now = plat_clock_now_ms();
    return now > last_active_ms ? time_t((now - last_active_ms) / 1000) : 0;
}

void *corvax_idle_get_handle(void) { return &idle_handle; }

void corvax_idle_init(void)
{
    if (idle_accounts == nullptr)
        idle_accounts = new std::set<CorvaxAccount *>;
    corvax_idle_touch();
    corvax_signal_connect(corvax_connections_get_handle(), "signing-off", &idle_handle,
                          CORVAX_CALLBACK(signing_off_cb), nullptr);
    corvax_signal_connect(corvax_connections_get_handle(), "signed-on", &idle_handle,
                          CORVAX_CALLBACK(signed_on_cb), nullptr);
    for (const char *pref : {"/corvax/away/idle_reporting", "/corvax/away/away_when_idle",
                             "/corvax/away/mins_before_away"})
        corvax_prefs_connect_callback(&idle_handle, pref, reporting_changed_cb, nullptr);
    if (corvax_eventloop_get_ui_ops() != nullptr)
        idle_timer = corvax_timeout_add_seconds(IDLEMARK_SECONDS, check_idle_cb, nullptr);
}

void corvax_idle_uninit(void)
{
    corvax_signals_disconnect_by_handle(&idle_handle);
    corvax_prefs_disconnect_by_handle(&idle_handle);
    if (idle_timer != 0 && corvax_eventloop_get_ui_ops() != nullptr)
        corvax_timeout_remove(idle_timer);
    idle_timer = 0;
    if (idle_accounts != nullptr)
        idle_accounts->clear();
}

} // extern "C"

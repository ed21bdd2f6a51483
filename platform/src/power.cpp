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
#include "platform/power.h"

#include <gio/gio.h>

#include <map>

namespace {

struct Watcher {
    PlatPowerFunc func;
    gpointer data;
};

std::map<guint, Watcher> watchers;
guint next_id = 1;
GDBusConnection *bus = nullptr;
guint subscription = 0;
GCancellable *pending = nullptr;

void report(PlatPowerEvent event)
{
    // A watcher may remove itself (or others) while being told.
    std::map<guint, Watcher> copy = watchers;
    for (auto &[id, w] : copy)
        if (watchers.count(id))
            w.func(event, w.data);
}

void on_prepare_for_sleep(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                          GVariant *params, gpointer)
{
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)")))
        return;
    gboolean sleeping = FALSE;
    g_variant_get(params, "(b)", &sleeping);
    g_debug("power: PrepareForSleep(%s)", sleeping ? "true" : "false");
    report(sleeping ? PLAT_POWER_SUSPEND : PLAT_POWER_RESUME);
}

void on_bus(GObject *, GAsyncResult *res, gpointer user)
{
    GCancellable *mine = G_CANCELLABLE(user);
    if (pending == mine)
        g_clear_object(&pending);
    bool cancelled = g_cancellable_is_cancelled(mine);
    g_object_unref(mine);
    GError *error = nullptr;
    GDBusConnection *conn = g_bus_get_finish(res, &error);
    if (conn != nullptr && (cancelled || bus != nullptr)) {
        g_object_unref(conn);
        return;
    }
    if (conn == nullptr) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            g_debug("power: no system bus (%s); suspend and resume go unnoticed", error->message);
        g_error_free(error);
        return;
    }
    if (watchers.empty()) {
        g_object_unref(conn);
        return;
    }
    bus = conn;
    subscription = g_dbus_connection_signal_subscribe(bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                                      "PrepareForSleep", "/org/freedesktop/login1", nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, nullptr, nullptr);
}

void connect_bus()
{
    if (bus != nullptr || pending != nullptr)
        return;
    pending = g_cancellable_new();
    g_bus_get(G_BUS_TYPE_SYSTEM, pending, on_bus, g_object_ref(pending));
}

void disconnect_bus()
{
    if (pending != nullptr) {
        g_cancellable_cancel(pending);
        g_clear_object(&pending);
    }
    if (bus != nullptr) {
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        subscription = 0;
        g_clear_object(&bus);
    }
}

} // namespace

guint plat_power_watch(PlatPowerFunc func, gpointer data)
{
    g_return_val_if_fail(func != nullptr, 0);
    guint id = next_id++;
    watchers[id] = Watcher{func, data};
    connect_bus();
    return id;
}

void plat_power_unwatch(guint id)
{
    watchers.erase(id);
    if (watchers.empty())
        disconnect_bus();
}

gboolean plat_power_is_connected(void) { return subscription != 0; }

void plat_power_emit_for_testing(PlatPowerEvent event) { report(event); }

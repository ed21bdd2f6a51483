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
/* Network availability and its change signal, fed by GIO's network monitor. */

#include <corvax/account.h>
#include <corvax/connection.h>
#include <corvax/debug.h>
#include <corvax/network.h>
#include <corvax/signals.h>

#include <gio/gio.h>

namespace {

int network_handle;
gboolean available = TRUE;
GNetworkMonitor *monitor = nullptr;
gulong monitor_handler = 0;

void set_state(gboolean now)
{
    if (now == available)
        return;
    available = now;
    CorvaxConnectionUiOps *ops = corvax_connections_get_ui_ops();
    corvax_debug_info("network", "Network is %s\n", now ? "available" : "unavailable");
    if (ops != nullptr) {
        if (now && ops->network_connected != nullptr)
            ops->network_connected();
        else if (!now && ops->network_disconnected != nullptr)
            ops->network_disconnected();
    }
}

// The monitor reports every change of the routes; the connection operations hear only a
// change of availability, the signal hears them all.
void monitor_changed(GNetworkMonitor *, gboolean now, gpointer)
{
    set_state(now != FALSE);
    corvax_network_configuration_changed();
}

} // namespace

gboolean corvax_network_is_available(void)
{
    return available;
}

void corvax_network_force_online(void)
{
    set_state(TRUE);
    corvax_network_configuration_changed();
}

void corvax_network_set_available(gboolean now)
{
    set_state(now != FALSE);
    corvax_network_configuration_changed();
}

void corvax_network_configuration_changed(void)
{
    corvax_signal_emit(corvax_network_get_handle(), "network-configuration-changed", nullptr);
}

void *corvax_network_get_handle(void)
{
    return &network_handle;
}

void corvax_network_init(void)
{
    corvax_signal_register(corvax_network_get_handle(), "network-configuration-changed",
                           corvax_marshal_VOID, nullptr, 0);
    // The start is not a change: nothing is told, the state is only taken over.
    monitor = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
    available = g_network_monitor_get_network_available(monitor);
    monitor_handler = g_signal_connect(monitor, "network-changed", G_CALLBACK(monitor_changed), nullptr);
    if (!available)
        corvax_debug_info("network", "Network is unavailable\n");
}

void corvax_network_uninit(void)
{
    if (monitor != nullptr) {
        g_signal_handler_disconnect(monitor, monitor_handler);
        monitor_handler = 0;
        g_clear_object(&monitor);
    }
    available = TRUE;
    corvax_signals_unregister_by_instance(corvax_network_get_handle());
}

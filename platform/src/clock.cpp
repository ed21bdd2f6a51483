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
#include "platform/clock.h"

#include <map>
#include <utility>

namespace {

// Virtual timer ids start high so that they never meet GLib's source ids.
constexpr guint kVirtualIdBase = 0x40000000u;

struct VirtualTimer {
    guint64 due;
    guint interval;
    GSourceFunc func;
    gpointer data;
    GDestroyNotify notify;
};

struct VirtualClock {
    guint64 now = 0;
    guint next_id = kVirtualIdBase;
    std::map<guint, VirtualTimer> timers;
};

VirtualClock *vclock = nullptr;

bool is_virtual_id(guint id) { return id >= kVirtualIdBase; }

void release(VirtualTimer &t)
{
    if (t.notify)
        t.notify(t.data);
}

} // namespace

guint64 plat_clock_now_ms(void)
{
    if (vclock)
        return vclock->now;
    return guint64(g_get_monotonic_time() / 1000);
}

guint plat_clock_timeout_add_full(gint priority, guint interval_ms, GSourceFunc func,
                                  gpointer data, GDestroyNotify notify)
{
    g_return_val_if_fail(func != nullptr, 0);
    if (!vclock)
        return g_timeout_add_full(priority, interval_ms, func, data, notify);
    guint id = vclock->next_id++;
    vclock->timers[id] = VirtualTimer{vclock->now + interval_ms, interval_ms, func, data, notify};
    return id;
}

guint plat_clock_timeout_add(guint interval_ms, GSourceFunc func, gpointer data)
{
    return plat_clock_timeout_add_full(G_PRIORITY_DEFAULT, interval_ms, func, data, nullptr);
}

guint plat_clock_timeout_add_seconds(guint interval_s, GSourceFunc func, gpointer data)
{
    g_return_val_if_fail(func != nullptr, 0);
    if (!vclock)
        return g_timeout_add_seconds(interval_s, func, data);
    return plat_clock_timeout_add_full(G_PRIORITY_DEFAULT, interval_s * 1000, func, data, nullptr);
}

gboolean plat_clock_source_remove(guint id)
{
    if (id == 0)
        return FALSE;
    if (is_virtual_id(id)) {
        if (!vclock)
            return FALSE;
        auto it = vclock->timers.find(id);
        if (it == vclock->timers.end())
            return FALSE;
        VirtualTimer t = it->second;
        vclock->timers.erase(it);
        release(t);
        return TRUE;
    }
    GSource *source = g_main_context_find_source_by_id(nullptr, id);
    if (!source)
        return FALSE;
    g_source_destroy(source);
    return TRUE;
}

void plat_clock_install_virtual(guint64 start_ms)
{
    if (!vclock)
        vclock = new VirtualClock;
    vclock->now = start_ms;
}

void plat_clock_uninstall_virtual(void)
{
    if (!vclock)
        return;
    VirtualClock *old = vclock;
    vclock = nullptr;
    for (auto &[id, t] : old->timers)
        release(t);
    delete old;
}

gboolean plat_clock_is_virtual(void) { return vclock != nullptr; }

void plat_clock_advance(guint64 ms)
{
    g_return_if_fail(vclock != nullptr);
    const guint64 target = vclock->now + ms;
    for (;;) {
        if (!vclock)
            return;
        // The earliest due timer; ties run in the order they were added.
        auto next = vclock->timers.end();
        for (auto it = vclock->timers.begin(); it != vclock->timers.end(); ++it) {
            if (it->second.due <= target &&
                (next == vclock->timers.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == vclock->timers.end())
            break;
        guint id = next->first;
        vclock->now = next->second.due;
        VirtualTimer t = next->second;
        gboolean again = t.func(t.data);
        if (!vclock)
            return;
        auto it = vclock->timers.find(id);
        if (it == vclock->timers.end())
            continue; // the callback removed itself
        if (again) {
            it->second.due = vclock->now + (t.interval ? t.interval : 1);
        } else {
            VirtualTimer done = it->second;
            vclock->timers.erase(it);
            release(done);
        }
    }
    vclock->now = target;
}

guint plat_clock_pending_timeouts(void) { return vclock ? guint(vclock->timers.size()) : 0; }

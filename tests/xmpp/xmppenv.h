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
#pragma once

// Where the test Prosody runs (see tests/fixtures/prosody.cmake), and a main-loop stall meter.

#include <glib.h>

#include <string>

namespace xmpptest {

inline std::string env(const char *name, const char *fallback = "")
{
    const char *v = g_getenv(name);
    return v != nullptr ? v : fallback;
}
inline int port() { return std::atoi(env("OSTREL_XMPP_PORT", "0").c_str()); }
inline std::string domain() { return env("OSTREL_XMPP_DOMAIN", "localhost"); }
inline std::string muc() { return env("OSTREL_XMPP_MUC", "conference.localhost"); }
inline std::string ca() { return env("OSTREL_XMPP_CA"); }
inline std::string password(const std::string &user) { return user + "-secret"; }
inline std::string jid(const std::string &user) { return user + "@" + domain(); }

// Records the longest gap between ticks of a short timer on the default main context: how
// long the loop was kept from running anything else.
class StallMeter {
public:
    StallMeter()
    {
        last_ = g_get_monotonic_time();
        id_ = g_timeout_add(2, &StallMeter::tick, this);
    }
    ~StallMeter() { g_source_remove(id_); }
    StallMeter(const StallMeter &) = delete;
    StallMeter &operator=(const StallMeter &) = delete;
    gint64 longest_ms() const { return longest_ / 1000; }
    void reset()
    {
        longest_ = 0;
        last_ = g_get_monotonic_time();
    }

private:
    static gboolean tick(gpointer p)
    {
        auto *self = static_cast<StallMeter *>(p);
        gint64 now = g_get_monotonic_time();
        if (now - self->last_ > self->longest_)
            self->longest_ = now - self->last_;
        self->last_ = now;
        return G_SOURCE_CONTINUE;
    }
    guint id_ = 0;
    gint64 last_ = 0;
    gint64 longest_ = 0;
};

} // namespace xmpptest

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

// Where the test Prosody runs (see tests/fixtures/prosody.cmake).

#include "testsupport.h"

#include <gio/gio.h>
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

using ostrel_test::StallMeter;

// A port on 127.0.0.1 that nothing listens on now: bound, noted and closed again; 0 if none.
inline int free_port()
{
    int port = 0;
    GSocket *s = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress *lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress *a = g_inet_socket_address_new(lo, 0);
    if (s != nullptr && g_socket_bind(s, a, TRUE, nullptr)) {
        GSocketAddress *bound = g_socket_get_local_address(s, nullptr);
        port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
        g_object_unref(bound);
    }
    g_object_unref(a);
    g_object_unref(lo);
    if (s != nullptr) {
        g_socket_close(s, nullptr);
        g_object_unref(s);
    }
    return port;
}

} // namespace xmpptest

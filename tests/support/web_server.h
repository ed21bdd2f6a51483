/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// A web server on the loopback address for tests that fetch, for tests that link libsoup.

#include <libsoup/soup.h>

namespace ostrel_test {

// Listens on 127.0.0.1 at a free port, every path going to handler; NULL when it cannot.
inline SoupServer *loopback_web_server(SoupServerCallback handler, gpointer data, int *port)
{
    SoupServer *server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, handler, data, nullptr);
    GInetAddress *lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress *addr = g_inet_socket_address_new(lo, 0);
    const gboolean ok = soup_server_listen(server, addr, SoupServerListenOptions(0), nullptr);
    g_object_unref(addr);
    g_object_unref(lo);
    if (!ok) {
        g_object_unref(server);
        return nullptr;
    }
    GSList *uris = soup_server_get_uris(server);
    *port = g_uri_get_port(static_cast<GUri *>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return server;
}

} // namespace ostrel_test

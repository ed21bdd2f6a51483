/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// The 3D client stand-in (tools/client3d) as a test drives it: its control socket, read
// without blocking the main loop, so that the tray answers the client's messages while a
// command waits for its reply.

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <string>

#include "testsupport.h"

namespace ostrel_test {

class Client3DControl {
public:
    explicit Client3DControl(const std::string &path)
    {
        GSocketAddress *addr = g_unix_socket_address_new(path.c_str());
        GSocketClient *client = g_socket_client_new();
        conn_ = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(addr), nullptr, nullptr);
        g_object_unref(client);
        g_object_unref(addr);
        if (conn_ != nullptr)
            g_socket_set_blocking(g_socket_connection_get_socket(conn_), FALSE);
    }
    ~Client3DControl()
    {
        if (conn_ != nullptr)
            g_object_unref(conn_);
    }
    Client3DControl(const Client3DControl &) = delete;
    Client3DControl &operator=(const Client3DControl &) = delete;
    bool ok() const { return conn_ != nullptr; }

    // One command line; its one-line reply ("" when none came within 10 s).
    std::string cmd(const std::string &line)
    {
        std::string out = line + "\n";
        GSocket *s = g_socket_connection_get_socket(conn_);
        g_socket_set_blocking(s, TRUE);
        g_socket_send(s, out.data(), out.size(), nullptr, nullptr);
        g_socket_set_blocking(s, FALSE);
        std::string reply;
        run_until(
            [&] {
                char buf[512];
                gssize n = g_socket_receive(s, buf, sizeof buf, nullptr, nullptr);
                if (n > 0)
                    reply.append(buf, static_cast<size_t>(n));
                return reply.find('\n') != std::string::npos;
            },
            10000);
        if (!reply.empty() && reply.back() == '\n')
            reply.pop_back();
        return reply;
    }

    // The answer of the tray to a copy-data text, -1 when it could not be sent.
    long long send(const std::string &text)
    {
        std::string r = cmd("send " + text);
        if (!g_str_has_prefix(r.c_str(), "ok "))
            return -1;
        return g_ascii_strtoll(r.c_str() + 3, nullptr, 10);
    }

private:
    GSocketConnection *conn_ = nullptr;
};

} // namespace ostrel_test

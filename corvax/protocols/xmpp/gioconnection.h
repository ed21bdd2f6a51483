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

// A gloox transport on GIO: asynchronous name resolution and connect (GSocketClient), a socket
// source on the default main context for reading, and buffered non-blocking writes. Nothing in
// it blocks the main loop, and it starts no thread of its own. TLS is gloox's own, on top.

#include <gio/gio.h>
#include <gloox/connectionbase.h>

#include <string>

namespace vexo {

class GioConnection : public gloox::ConnectionBase {
public:
    GioConnection(gloox::ConnectionDataHandler *handler, const std::string &server, int port);
    ~GioConnection() override;
    GioConnection(const GioConnection &) = delete;
    GioConnection &operator=(const GioConnection &) = delete;

    // Starts the connect and returns at once; the handler hears handleConnect or
    // handleDisconnect from the main loop.
    gloox::ConnectionError connect() override;
    // Reads what is waiting without blocking (the main loop does the waiting).
    gloox::ConnectionError recv(int timeout = -1) override;
    // Queues the bytes; they leave as the socket takes them. FALSE when not connected.
    bool send(const std::string &data) override;
    // Blocking receive loops have no place on the main loop.
    gloox::ConnectionError receive() override;
    // Closes at once, after a last non-blocking attempt to flush what is queued. The handler
    // is not told: the caller asked for it.
    void disconnect() override;
    void cleanup() override;
    void getStatistics(long int &totalIn, long int &totalOut) override;
    gloox::ConnectionBase *newInstance() const override;
    int localPort() const override;
    const std::string localInterface() const override;

    // Connect time-out in seconds (name resolution and TCP connect), 0 for the system's.
    void setConnectTimeout(guint seconds) { connect_timeout_ = seconds; }
    // Bytes still queued for writing.
    size_t pending() const { return out_.size() - out_pos_; }

private:
    static void on_connected(GObject *source, GAsyncResult *res, gpointer self);
    static gboolean on_readable(GSocket *socket, GIOCondition cond, gpointer self);
    static gboolean on_writable(GSocket *socket, GIOCondition cond, gpointer self);
    static gboolean on_deferred_fail(gpointer self);
    void fail(gloox::ConnectionError reason);
    bool flush();
    void close_socket();

    GCancellable *cancel_ = nullptr;
    GSocketConnection *conn_ = nullptr;
    GSocket *socket_ = nullptr;
    GSource *read_source_ = nullptr;
    GSource *write_source_ = nullptr;
    std::string out_;
    size_t out_pos_ = 0;
    long int total_in_ = 0;
    long int total_out_ = 0;
    guint connect_timeout_ = 30;
    guint deferred_fail_ = 0;
    gloox::ConnectionError deferred_reason_ = gloox::ConnNoError;
};

} // namespace vexo

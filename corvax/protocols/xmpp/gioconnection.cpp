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
#include "gioconnection.h"

#include <gloox/connectiondatahandler.h>

namespace vexo {

namespace {

// Enough for a roster push of thousands of items to arrive in few wake-ups, small enough
// that one wake-up never parses for long.
constexpr gssize kReadChunk = 16384;
// Bytes handed to the parser per wake-up before the loop gets a turn again.
constexpr gssize kReadBudget = 256 * 1024;

gloox::ConnectionError error_from_gio(const GError *error)
{
    if (error == nullptr)
        return gloox::ConnIoError;
    if (error->domain == G_RESOLVER_ERROR)
        return gloox::ConnDnsError;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        return gloox::ConnConnectionRefused;
    return gloox::ConnIoError;
}

} // namespace

GioConnection::GioConnection(gloox::ConnectionDataHandler *handler, const std::string &server,
                             int port)
    : gloox::ConnectionBase(handler)
{
    setServer(server, port);
}

GioConnection::~GioConnection()
{
    if (deferred_fail_ != 0)
        g_source_remove(deferred_fail_);
    close_socket();
}

gloox::ConnectionError GioConnection::connect()
{
    if (m_state != gloox::StateDisconnected)
        return gloox::ConnNoError;
    if (m_server.empty())
        return gloox::ConnNotConnected;
    if (deferred_fail_ != 0) {
        g_source_remove(deferred_fail_);
        deferred_fail_ = 0;
    }
    out_.clear();
    out_pos_ = 0;
    GSocketClient *client = g_socket_client_new();
    g_socket_client_set_timeout(client, connect_timeout_);
    cancel_ = g_cancellable_new();
    m_state = gloox::StateConnecting;
    // A port of -1 means the standard client port.
    g_socket_client_connect_to_host_async(client, m_server.c_str(),
                                          m_port > 0 ? guint16(m_port) : guint16(5222), cancel_,
                                          &GioConnection::on_connected, this);
    g_object_unref(client);
    return gloox::ConnNoError;
}

void GioConnection::on_connected(GObject *source, GAsyncResult *res, gpointer data)
{
    GError *error = nullptr;
    GSocketConnection *conn =
        g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), res, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // The connection object may be gone already; touch nothing.
        g_error_free(error);
        return;
    }
    auto *self = static_cast<GioConnection *>(data);
    g_clear_object(&self->cancel_);
    if (conn == nullptr) {
        gloox::ConnectionError reason = error_from_gio(error);
        g_clear_error(&error);
        self->m_state = gloox::StateDisconnected;
        if (self->m_handler != nullptr)
            self->m_handler->handleDisconnect(self, reason);
        return;
    }
    self->conn_ = conn;
    self->socket_ = g_socket_connection_get_socket(conn);
    // The client's time-out was for connecting; an idle stream must not time out here.
    g_socket_set_timeout(self->socket_, 0);
    g_socket_set_blocking(self->socket_, FALSE);
    g_socket_set_keepalive(self->socket_, TRUE);
    self->read_source_ =
        g_socket_create_source(self->socket_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(self->read_source_, G_SOURCE_FUNC(&GioConnection::on_readable), self,
                          nullptr);
    g_source_attach(self->read_source_, nullptr);
    self->m_state = gloox::StateConnected;
    if (self->m_handler != nullptr)
        self->m_handler->handleConnect(self);
    // The handler may have queued the stream header already; handleConnect may also have
    // closed us.
    if (self->m_state == gloox::StateConnected)
        self->flush();
}

gboolean GioConnection::on_readable(GSocket *socket, GIOCondition cond, gpointer data)
{
    auto *self = static_cast<GioConnection *>(data);
    gssize budget = kReadBudget;
    char buf[kReadChunk];
    while (budget > 0 && self->m_state == gloox::StateConnected) {
        GError *error = nullptr;
        gssize n = g_socket_receive(socket, buf, sizeof buf, nullptr, &error);
        if (n > 0) {
            self->total_in_ += n;
            budget -= n;
            if (self->m_handler != nullptr)
                self->m_handler->handleReceivedData(self, std::string(buf, size_t(n)));
            continue;
        }
        if (n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
            g_error_free(error);
            return G_SOURCE_CONTINUE;
        }
        gloox::ConnectionError reason = n == 0 ? gloox::ConnStreamClosed : error_from_gio(error);
        g_clear_error(&error);
        // fail() destroys this source; returning REMOVE as well is harmless.
        self->fail(reason);
        return G_SOURCE_REMOVE;
    }
    // Disconnected from inside a handler, or the budget is spent: the source stays for the
    // rest unless the socket was closed.
    return self->m_state == gloox::StateConnected ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool GioConnection::send(const std::string &data)
{
    if (m_state != gloox::StateConnected || socket_ == nullptr)
        return false;
    if (out_pos_ > 0 && out_pos_ == out_.size()) {
        out_.clear();
        out_pos_ = 0;
    }
    out_ += data;
    if (write_source_ == nullptr)
        return flush();
    return true;
}

// Writes what the socket takes now; arms a write source for the rest.
bool GioConnection::flush()
{
    while (out_pos_ < out_.size()) {
        GError *error = nullptr;
        gssize n = g_socket_send(socket_, out_.data() + out_pos_, out_.size() - out_pos_,
                                 nullptr, &error);
        if (n > 0) {
            out_pos_ += size_t(n);
            total_out_ += n;
            continue;
        }
        if (n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
            g_error_free(error);
            if (write_source_ == nullptr) {
                write_source_ = g_socket_create_source(socket_, G_IO_OUT, nullptr);
                g_source_set_callback(write_source_, G_SOURCE_FUNC(&GioConnection::on_writable),
                                      this, nullptr);
                g_source_attach(write_source_, nullptr);
            }
            return true;
        }
        gloox::ConnectionError reason = error_from_gio(error);
        g_clear_error(&error);
        // The caller may be deep inside gloox (TLS, the parser): report from the main loop.
        close_socket();
        m_state = gloox::StateDisconnected;
        deferred_reason_ = reason;
        deferred_fail_ = g_idle_add_full(G_PRIORITY_HIGH, &GioConnection::on_deferred_fail, this,
                                         nullptr);
        return false;
    }
    out_.clear();
    out_pos_ = 0;
    if (write_source_ != nullptr) {
        g_source_destroy(write_source_);
        g_source_unref(write_source_);
        write_source_ = nullptr;
    }
    return true;
}

gboolean GioConnection::on_writable(GSocket *, GIOCondition, gpointer data)
{
    auto *self = static_cast<GioConnection *>(data);
    GSource *mine = self->write_source_;
    g_source_ref(mine);
    self->flush();
    // flush() drops the source when everything left; keep it while it is still ours.
    gboolean again = self->write_source_ == mine;
    g_source_unref(mine);
    return again ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean GioConnection::on_deferred_fail(gpointer data)
{
    auto *self = static_cast<GioConnection *>(data);
    self->deferred_fail_ = 0;
    if (self->m_handler != nullptr)
        self->m_handler->handleDisconnect(self, self->deferred_reason_);
    return G_SOURCE_REMOVE;
}

void GioConnection::fail(gloox::ConnectionError reason)
{
    close_socket();
    m_state = gloox::StateDisconnected;
    if (m_handler != nullptr)
        m_handler->handleDisconnect(this, reason);
}

gloox::ConnectionError GioConnection::recv(int)
{
    if (m_state != gloox::StateConnected)
        return gloox::ConnNotConnected;
    if (socket_ != nullptr && g_socket_condition_check(socket_, G_IO_IN) != 0)
        on_readable(socket_, G_IO_IN, this);
    return m_state == gloox::StateConnected ? gloox::ConnNoError : gloox::ConnNotConnected;
}

gloox::ConnectionError GioConnection::receive()
{
    return m_state == gloox::StateConnected ? gloox::ConnNoError : gloox::ConnNotConnected;
}

void GioConnection::disconnect()
{
    if (socket_ != nullptr && m_state == gloox::StateConnected && pending() > 0) {
        // One last try for the closing stream tag; a full socket keeps the rest.
        g_socket_send(socket_, out_.data() + out_pos_, out_.size() - out_pos_, nullptr, nullptr);
    }
    close_socket();
    m_state = gloox::StateDisconnected;
}

void GioConnection::close_socket()
{
    if (cancel_ != nullptr) {
        g_cancellable_cancel(cancel_);
        g_clear_object(&cancel_);
    }
    for (GSource **s : {&read_source_, &write_source_}) {
        if (*s != nullptr) {
            g_source_destroy(*s);
            g_source_unref(*s);
            *s = nullptr;
        }
    }
    if (conn_ != nullptr) {
        g_io_stream_close(G_IO_STREAM(conn_), nullptr, nullptr);
        g_clear_object(&conn_);
    }
    socket_ = nullptr;
    out_.clear();
    out_pos_ = 0;
}

void GioConnection::cleanup()
{
    close_socket();
    m_state = gloox::StateDisconnected;
}

void GioConnection::getStatistics(long int &totalIn, long int &totalOut)
{
    totalIn = total_in_;
    totalOut = total_out_;
}

gloox::ConnectionBase *GioConnection::newInstance() const
{
    auto *c = new GioConnection(m_handler, m_server, m_port);
    c->setConnectTimeout(connect_timeout_);
    return c;
}

int GioConnection::localPort() const
{
    if (socket_ == nullptr)
        return -1;
    GSocketAddress *addr = g_socket_get_local_address(socket_, nullptr);
    if (addr == nullptr)
        return -1;
    int port = G_IS_INET_SOCKET_ADDRESS(addr)
                   ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(addr))
                   : -1;
    g_object_unref(addr);
    return port;
}

const std::string GioConnection::localInterface() const
{
    if (socket_ == nullptr)
        return std::string();
    GSocketAddress *addr = g_socket_get_local_address(socket_, nullptr);
    if (addr == nullptr || !G_IS_INET_SOCKET_ADDRESS(addr)) {
        g_clear_object(&addr);
        return std::string();
    }
    char *s = g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(addr)));
    std::string out = s != nullptr ? s : "";
    g_free(s);
    g_object_unref(addr);
    return out;
}

} // namespace vexo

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
// Servers that misbehave or go away: a server answering SASL with a temporary failure, and a
// private Prosody stopped under a signed-on account and started again.

#include "harness.h"
#include "testsupport.h"

#include <corvax/util.h>

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

using namespace xmpptest;
using ostrel_test::run_for;

namespace {

// Speaks just enough XMPP: STARTTLS with the test server's certificate, then PLAIN, refused
// with a temporary failure.
struct TempFailServer {
    GSocketService *service = nullptr;
    guint16 port = 0;
    GIOStream *stream = nullptr;  // the plain connection, then the TLS one
    GSocketConnection *tcp = nullptr;
    GTlsCertificate *cert = nullptr;
    std::string got;
    int stage = 0;
    char buf[4096];

    TempFailServer()
    {
        std::string dir = env("OSTREL_XMPP_DIR");
        cert = g_tls_certificate_new_from_files((dir + "/server.crt").c_str(), (dir + "/server.key").c_str(), nullptr);
        service = g_socket_service_new();
        GInetAddress *lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress *a = g_inet_socket_address_new(lo, 0);
        GSocketAddress *eff = nullptr;
        g_socket_listener_add_address(G_SOCKET_LISTENER(service), a, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_TCP, nullptr, &eff, nullptr);
        port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(eff));
        g_object_unref(eff);
        g_object_unref(a);
        g_object_unref(lo);
        g_signal_connect(service, "incoming", G_CALLBACK(+[](GSocketService *, GSocketConnection *c, GObject *, gpointer p) -> gboolean {
            auto *self = static_cast<TempFailServer *>(p);
            self->tcp = G_SOCKET_CONNECTION(g_object_ref(c));
            self->stream = G_IO_STREAM(g_object_ref(c));
            self->read();
            return TRUE;
        }), this);
        g_socket_service_start(service);
    }
    ~TempFailServer()
    {
        g_socket_service_stop(service);
        g_socket_listener_close(G_SOCKET_LISTENER(service));
        g_object_unref(service);
        g_clear_object(&stream);
        g_clear_object(&tcp);
        g_clear_object(&cert);
    }
    void say(const char *text)
    {
        g_output_stream_write_all(g_io_stream_get_output_stream(stream), text, strlen(text), nullptr, nullptr, nullptr);
    }
    void read()
    {
        g_input_stream_read_async(g_io_stream_get_input_stream(stream), buf, sizeof buf, G_PRIORITY_DEFAULT, nullptr,
                                  &TempFailServer::on_read, this);
    }
    static void on_read(GObject *src, GAsyncResult *res, gpointer p)
    {
        gssize n = g_input_stream_read_finish(G_INPUT_STREAM(src), res, nullptr);
        if (n <= 0)
            return;
        auto *self = static_cast<TempFailServer *>(p);
        self->got.append(self->buf, size_t(n));
        const char *header = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                             "xmlns:stream='http://etherx.jabber.org/streams' id='t' from='localhost' version='1.0'>";
        if (self->stage == 0 && self->got.find("<stream:stream") != std::string::npos) {
            self->say(header);
            self->say("<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls></stream:features>");
            self->stage = 1;
            self->got.clear();
        } else if (self->stage == 1 && self->got.find("<starttls") != std::string::npos) {
            self->say("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
            self->stage = 2;
            self->got.clear();
            GIOStream *tls = g_tls_server_connection_new(G_IO_STREAM(self->tcp), self->cert, nullptr);
            g_object_unref(self->stream);
            self->stream = tls;
            g_tls_connection_handshake_async(G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, nullptr,
                                             +[](GObject *s, GAsyncResult *r, gpointer q) {
                                                 if (g_tls_connection_handshake_finish(G_TLS_CONNECTION(s), r, nullptr))
                                                     static_cast<TempFailServer *>(q)->read();
                                             },
                                             self);
            return;
        } else if (self->stage == 2 && self->got.find("<stream:stream") != std::string::npos) {
            self->say(header);
            self->say("<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                      "<mechanism>PLAIN</mechanism></mechanisms></stream:features>");
            self->stage = 3;
            self->got.clear();
        } else if (self->stage == 3 && self->got.find("<auth") != std::string::npos) {
            self->say("<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><temporary-auth-failure/></failure>");
            self->stage = 4;
        }
        self->read();
    }
};

TEST(Servers, ATemporaryAuthenticationFailureIsANetworkError)
{
    TempFailServer server;
    CorvaxAccount *a = make_account("alice", password("alice"), true, "tempfail", server.port);
    ostrel_test::ExpectLog sasl("jabber", ostrel_test::LogLevel::Error, "SASL authentication failed!");
    ostrel_test::ExpectLog error("jabber", ostrel_test::LogLevel::Error,
                                 "Connection error: Temporary Authentication Failure");
    size_t n = rec().errors.size();
    EXPECT_FALSE(connect_and_wait(a));
    ASSERT_TRUE(wait_for([&] { return rec().errors.size() > n; }, "the error"));
    EXPECT_EQ(server.stage, 4);
    EXPECT_EQ(rec().errors.back().second, "0:Temporary Authentication Failure");
    EXPECT_FALSE(corvax_connection_error_is_fatal(CORVAX_CONNECTION_ERROR_NETWORK_ERROR));
    remove_account(a);
}

bool port_open(int port)
{
    GSocketClient *c = g_socket_client_new();
    GSocketConnection *conn = g_socket_client_connect_to_host(c, "127.0.0.1", guint16(port), nullptr, nullptr);
    bool open = conn != nullptr;
    if (conn != nullptr)
        g_object_unref(conn);
    g_object_unref(c);
    return open;
}

TEST(Servers, AStoppedServerIsANetworkErrorAndTheAccountConnectsOnceItIsBack)
{
    // A private server: the shared one serves other tests meanwhile.
    ostrel_test::TempDir dir;
    std::string run = dir.path() + "/prosody";
    GSocket *s = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress *lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress *addr = g_inet_socket_address_new(lo, 0);
    ASSERT_TRUE(g_socket_bind(s, addr, TRUE, nullptr));
    GSocketAddress *bound = g_socket_get_local_address(s, nullptr);
    int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(addr);
    g_object_unref(lo);
    g_socket_close(s, nullptr);
    g_object_unref(s);
    std::string tools = env("OSTREL_SOURCE_DIR", OSTREL_SOURCE_DIR) + "/tools/prosody";
    ASSERT_EQ(system((tools + "/start.sh '" + run + "' " + std::to_string(port) + " >/dev/null").c_str()), 0);

    CorvaxAccount *a = make_account("bob", password("bob"), true, "restart", port);
    std::string store = std::string(corvax_user_dir()) + "/certificates/x509/tls_peers";
    ostrel_test::write_file(store + "/private-test-server.pem", ostrel_test::read_file(run + "/ca.pem"));
    ASSERT_TRUE(connect_and_wait(a));

    size_t n = rec().errors.size();
    ostrel_test::ExpectLog lost("jabber", ostrel_test::LogLevel::Error, "Connection error: *");
    ASSERT_EQ(system((tools + "/stop.sh '" + run + "'").c_str()), 0);
    ASSERT_TRUE(wait_for([&] { return rec().errors.size() > n; }, "the error"));
    EXPECT_EQ(rec().errors.back().first, a);
    EXPECT_EQ(rec().errors.back().second.substr(0, 2), "0:") << rec().errors.back().second;
    ASSERT_TRUE(wait_for([&] { return corvax_account_is_disconnected(a); }, "the account down"));

    // Started again with its data: the same users.
    ASSERT_EQ(system(("prosody --config '" + run + "/prosody.cfg.lua' -D >/dev/null 2>&1").c_str()), 0);
    ASSERT_TRUE(ostrel_test::run_until([&] { return port_open(port); }, 10000));
    ASSERT_TRUE(connect_and_wait(a));
    remove_account(a);
    g_unlink((store + "/private-test-server.pem").c_str());
    EXPECT_EQ(system((tools + "/stop.sh '" + run + "'").c_str()), 0);
}

} // namespace

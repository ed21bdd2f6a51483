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
// private Prosody stopped or hung under a signed-on account.

#include "harness.h"
#include "testsupport.h"

#include <corvax/util.h>

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <platform/clock.h>

#include <csignal>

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

// A Prosody of the test's own on a free port, trusted by the core: the shared one serves other
// tests meanwhile.
struct PrivateServer {
    ostrel_test::TempDir dir;
    std::string run = dir.path() + "/prosody";
    std::string tools = env("OSTREL_SOURCE_DIR", OSTREL_SOURCE_DIR) + "/tools/prosody";
    std::string trusted = std::string(corvax_user_dir()) + "/certificates/x509/tls_peers/private-test-server.pem";
    int port = 0;
    bool up = false;

    PrivateServer()
    {
        port = free_port();
        up = port != 0 && system((tools + "/start.sh '" + run + "' " + std::to_string(port) + " >/dev/null").c_str()) == 0;
        if (up)
            ostrel_test::write_file(trusted, ostrel_test::read_file(run + "/ca.pem"));
    }
    ~PrivateServer()
    {
        stop();
        g_unlink(trusted.c_str());
    }
    bool stop()
    {
        bool was = up;
        up = false;
        return !was || system((tools + "/stop.sh '" + run + "'").c_str()) == 0;
    }
    // Started again with its data: the same users.
    bool start_again()
    {
        up = system(("prosody --config '" + run + "/prosody.cfg.lua' -D >/dev/null 2>&1").c_str()) == 0 &&
             ostrel_test::run_until([&] { return port_open(port); }, 10000);
        return up;
    }
    pid_t pid() const { return pid_t(atoi(ostrel_test::read_file(run + "/prosody.pid").c_str())); }
};

TEST(Servers, AStoppedServerIsANetworkErrorAndTheAccountConnectsOnceItIsBack)
{
    PrivateServer server;
    ASSERT_TRUE(server.up);
    CorvaxAccount *a = make_account("bob", password("bob"), true, "restart", server.port);
    ASSERT_TRUE(connect_and_wait(a));

    size_t n = rec().errors.size();
    ostrel_test::ExpectLog lost("jabber", ostrel_test::LogLevel::Error, "Connection error: *");
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(wait_for([&] { return rec().errors.size() > n; }, "the error"));
    EXPECT_EQ(rec().errors.back().first, a);
    EXPECT_EQ(rec().errors.back().second.substr(0, 2), "0:") << rec().errors.back().second;
    ASSERT_TRUE(wait_for([&] { return corvax_account_is_disconnected(a); }, "the account down"));

    ASSERT_TRUE(server.start_again());
    ASSERT_TRUE(connect_and_wait(a));
    remove_account(a);
}

// A server that stops answering with its socket left open: the keep-alive's ping goes out
// after its interval, and when no answer comes within the ping's time-out the connection
// ends with a network error that the member sees.
TEST(Servers, AHungServerIsNoticedWithinTheKeepAliveAndItsTimeOut)
{
    PrivateServer server;
    ASSERT_TRUE(server.up);
    plat_clock_install_virtual(0);
    CorvaxAccount *a = make_account("alice", password("alice"), true, "hung", server.port);
    ASSERT_TRUE(connect_and_wait(a));
    ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);

    size_t n = rec().errors.size();
    ostrel_test::ExpectLog timed_out("jabber", ostrel_test::LogLevel::Error, "Connection error: Ping timed out");
    plat_clock_advance(30000);  // the keep-alive: a ping goes out
    run_for(200);
    plat_clock_advance(29000);
    run_for(200);
    EXPECT_EQ(rec().errors.size(), n) << "too early";
    plat_clock_advance(1000);
    EXPECT_TRUE(wait_for([&] { return rec().errors.size() > n; }, "the error", 2000));
    if (rec().errors.size() > n) {
        EXPECT_EQ(rec().errors.back().first, a);
        EXPECT_EQ(rec().errors.back().second, "0:Ping timed out");
    }
    EXPECT_TRUE(wait_for([&] { return corvax_account_is_disconnected(a); }, "the account down"));
    kill(server.pid(), SIGCONT);
    remove_account(a);
    plat_clock_uninstall_virtual();
}

} // namespace

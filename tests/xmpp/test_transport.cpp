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
// The GIO transport under gloox: signing on to the test server through it, certificates,
// refused and stalling servers, and writes that the peer does not take at once.

#include "gioconnection.h"
#include "tlspool.h"
#include "testsupport.h"
#include "xmppenv.h"

#include <gio/gio.h>
#include <gloox/client.h>
#include <gloox/connectiondatahandler.h>
#include <gloox/connectionlistener.h>
#include <gloox/tlsdefault.h>
#include <gtest/gtest.h>

#include <memory>

using ostrel_test::run_for;
using ostrel_test::run_until;

namespace {

struct Listener : gloox::ConnectionListener {
    bool connected = false;
    bool disconnected = false;
    bool tls_seen = false;
    bool accept_tls = true;
    int cert_status = -1;
    gloox::ConnectionError error = gloox::ConnNoError;
    void onConnect() override { connected = true; }
    void onDisconnect(gloox::ConnectionError e) override
    {
        disconnected = true;
        error = e;
    }
    bool onTLSConnect(const gloox::CertInfo &info) override
    {
        tls_seen = true;
        cert_status = info.status;
        return accept_tls && info.status == gloox::CertOk;
    }
};

// A gloox client of the test server on the GIO transport; trust_ca adds the server's
// certificate to the trusted ones.
struct TestClient {
    std::unique_ptr<gloox::Client> client;
    Listener listener;
    vexo::GioConnection *conn = nullptr;

    TestClient(const std::string &user, const std::string &password, bool trust_ca,
               const std::string &host = "127.0.0.1", int port = xmpptest::port())
    {
        client = std::make_unique<gloox::Client>(gloox::JID(xmpptest::jid(user) + "/test"), password);
        conn = new vexo::GioConnection(client.get(), host, port);
        client->setConnectionImpl(conn);
        auto *tls = new vexo::PooledTls(client.get(), xmpptest::domain());
        // gloox's GnuTLS back end loses trust set any other way.
        gloox::StringList cas;
        if (trust_ca)
            cas.push_back(xmpptest::ca());
        tls->setCACerts(cas);
        client->setEncryptionImpl(tls);
        client->setTls(gloox::TLSRequired);
        client->setCompression(false);
        client->registerConnectionListener(&listener);
    }
    ~TestClient()
    {
        client->removeConnectionListener(&listener);
        client->disconnect();
    }
};

TEST(Transport, SignsOnThroughGioWithoutStallingTheLoop)
{
    ASSERT_GT(xmpptest::port(), 0) << "the prosody fixture is not set up";
    TestClient c("alice", xmpptest::password("alice"), true);
    // From the connect on: setting the client up (its TLS loads the trust store) is no wait.
    xmpptest::StallMeter meter;
    ASSERT_TRUE(c.client->connect(false));
    ASSERT_TRUE(run_until([&] { return c.listener.connected || c.listener.disconnected; }, 10000));
    EXPECT_TRUE(c.listener.connected) << "disconnected with " << c.listener.error;
    EXPECT_EQ(c.listener.cert_status, gloox::CertOk);
    EXPECT_EQ(c.client->jid().bare(), xmpptest::jid("alice"));
    EXPECT_GT(c.conn->localPort(), 0);
    EXPECT_EQ(c.conn->localInterface(), "127.0.0.1");
    long in = 0, out = 0;
    c.conn->getStatistics(in, out);
    EXPECT_GT(in, 0);
    EXPECT_GT(out, 0);
    EXPECT_LT(meter.longest_ms(), 500 * ostrel_test::kSlowdown);

    // The server closing the stream reaches the listener as a disconnect.
    c.listener.disconnected = false;
    c.client->disconnect();
    EXPECT_EQ(c.conn->state(), gloox::StateDisconnected);
}

struct FailureCase {
    const char *name;
    const char *user;
    const char *password;
    bool trust_ca;
    int port_offset;  // 0: the server; otherwise a closed port
    gloox::ConnectionError expect;
    int cert_status;  // expected bits, -1: no TLS reached
};

class TransportFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TransportFailure, EndsWithTheRightReason)
{
    const FailureCase &fc = GetParam();
    int port = xmpptest::port();
    if (fc.port_offset != 0) {
        port = xmpptest::free_port();
        ASSERT_NE(port, 0);
    }
    TestClient c(fc.user, fc.password, fc.trust_ca, "127.0.0.1", port);
    ASSERT_TRUE(c.client->connect(false));
    ASSERT_TRUE(run_until([&] { return c.listener.disconnected || c.listener.connected; }, 10000));
    EXPECT_FALSE(c.listener.connected);
    EXPECT_EQ(c.listener.error, fc.expect);
    if (fc.cert_status < 0) {
        EXPECT_FALSE(c.listener.tls_seen);
    } else {
        EXPECT_TRUE(c.listener.tls_seen);
        EXPECT_EQ(c.listener.cert_status & fc.cert_status, fc.cert_status);
    }
    if (fc.expect == gloox::ConnAuthenticationFailed) {
        EXPECT_EQ(c.client->authError(), gloox::SaslNotAuthorized);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransportFailure,
    ::testing::Values(
        FailureCase{"refused", "alice", "alice-secret", true, 1, gloox::ConnConnectionRefused, -1},
        FailureCase{"untrusted", "alice", "alice-secret", false, 0, gloox::ConnTlsFailed,
                    gloox::CertSignerUnknown},
        FailureCase{"wrong_password", "alice", "nope", true, 0, gloox::ConnAuthenticationFailed,
                    gloox::CertOk}),
    [](const auto &info) { return std::string(info.param.name); });

// A server that accepts and then says nothing, or stops in the middle of the TLS handshake.
struct SilentServer {
    GSocketService *service = nullptr;
    guint16 port = 0;
    bool answer_starttls = false;
    GSocketConnection *held = nullptr;
    std::string got;

    explicit SilentServer(bool starttls) : answer_starttls(starttls)
    {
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
        g_signal_connect(service, "incoming", G_CALLBACK(&SilentServer::incoming), this);
        g_socket_service_start(service);
    }
    ~SilentServer()
    {
        g_socket_service_stop(service);
        g_socket_listener_close(G_SOCKET_LISTENER(service));
        g_object_unref(service);
        g_clear_object(&held);
    }
    static gboolean incoming(GSocketService *, GSocketConnection *conn, GObject *, gpointer p)
    {
        auto *self = static_cast<SilentServer *>(p);
        g_clear_object(&self->held);
        self->held = G_SOCKET_CONNECTION(g_object_ref(conn));
        if (self->answer_starttls) {
            GSocket *s = g_socket_connection_get_socket(conn);
            g_socket_set_blocking(s, FALSE);
            GSource *src = g_socket_create_source(s, G_IO_IN, nullptr);
            g_source_set_callback(src, G_SOURCE_FUNC(&SilentServer::readable), self, nullptr);
            g_source_attach(src, nullptr);
            g_source_unref(src);
        }
        return TRUE;
    }
    static gboolean readable(GSocket *s, GIOCondition, gpointer p)
    {
        auto *self = static_cast<SilentServer *>(p);
        char buf[4096];
        gssize n = g_socket_receive(s, buf, sizeof buf, nullptr, nullptr);
        if (n <= 0)
            return G_SOURCE_REMOVE;
        self->got.append(buf, size_t(n));
        auto say = [&](const char *text) { g_socket_send(s, text, strlen(text), nullptr, nullptr); };
        if (self->got.find("<stream:stream") != std::string::npos &&
            self->got.find("starttls") == std::string::npos && self->got.size() == size_t(n)) {
            say("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                "xmlns:stream='http://etherx.jabber.org/streams' id='x' from='localhost' "
                "version='1.0'><stream:features><starttls "
                "xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls></stream:features>");
        } else if (self->got.find("<starttls") != std::string::npos &&
                   self->got.find("proceed-sent") == std::string::npos) {
            say("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
            self->got += "proceed-sent";
            // From here on the client's TLS hello goes unanswered.
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }
};

class TransportStall : public ::testing::TestWithParam<bool> {};

TEST_P(TransportStall, AStallingServerNeverFreezesTheLoop)
{
    SilentServer server(GetParam());
    TestClient c("alice", "alice-secret", true, "127.0.0.1", server.port);
    xmpptest::StallMeter meter;
    ASSERT_TRUE(c.client->connect(false));
    run_for(1500);
    EXPECT_FALSE(c.listener.connected);
    // A loop that waited on the peer would be stuck for the whole 1.5 s.
    EXPECT_LT(meter.longest_ms(), 500 * ostrel_test::kSlowdown);
    if (GetParam()) {
        EXPECT_NE(server.got.find("proceed-sent"), std::string::npos) << server.got;
    }
    // The member gives up: closing does not wait for the silent peer either.
    gint64 t0 = ostrel_test::usable_time_us();
    c.client->disconnect();
    EXPECT_LT((ostrel_test::usable_time_us() - t0) / 1000, 500 * ostrel_test::kSlowdown);
}

INSTANTIATE_TEST_SUITE_P(Servers, TransportStall, ::testing::Values(false, true),
                         [](const auto &info) {
                             return std::string(info.param ? "in_tls_handshake" : "after_accept");
                         });

// A data handler that only records, to drive the transport without gloox's stream logic.
struct RawHandler : gloox::ConnectionDataHandler {
    bool connected = false;
    bool disconnected = false;
    gloox::ConnectionError reason = gloox::ConnNoError;
    std::string received;
    void handleReceivedData(const gloox::ConnectionBase *, const std::string &data) override
    {
        received += data;
    }
    void handleConnect(const gloox::ConnectionBase *) override { connected = true; }
    void handleDisconnect(const gloox::ConnectionBase *, gloox::ConnectionError e) override
    {
        disconnected = true;
        reason = e;
    }
};

TEST(Transport, BuffersWhatTheSocketDoesNotTakeAndKeepsOrder)
{
    SilentServer server(false);
    RawHandler h;
    vexo::GioConnection conn(&h, "127.0.0.1", server.port);
    EXPECT_FALSE(conn.send("too early"));
    ASSERT_EQ(conn.connect(), gloox::ConnNoError);
    EXPECT_EQ(conn.state(), gloox::StateConnecting);
    ASSERT_TRUE(run_until([&] { return h.connected && server.held != nullptr; }));
    EXPECT_EQ(conn.state(), gloox::StateConnected);

    // Far more than the socket buffers hold, while the peer reads nothing.
    std::string big;
    for (int i = 0; big.size() < 8u * 1024 * 1024; i++)
        big += "<chunk n='" + std::to_string(i) + "'/>";
    xmpptest::StallMeter meter;
    gint64 t0 = ostrel_test::usable_time_us();
    EXPECT_TRUE(conn.send(big.substr(0, big.size() / 2)));
    EXPECT_TRUE(conn.send(big.substr(big.size() / 2)));
    EXPECT_LT((ostrel_test::usable_time_us() - t0) / 1000, 500 * ostrel_test::kSlowdown);
    EXPECT_GT(conn.pending(), 0u);

    // Now the peer reads; everything arrives, in order, while the loop keeps running.
    GInputStream *in = g_io_stream_get_input_stream(G_IO_STREAM(server.held));
    std::string got;
    GSocket *ss = g_socket_connection_get_socket(server.held);
    g_socket_set_blocking(ss, FALSE);
    ASSERT_TRUE(run_until(
        [&] {
            char buf[65536];
            gssize n;
            while ((n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(in), buf,
                                                                 sizeof buf, nullptr, nullptr)) > 0)
                got.append(buf, size_t(n));
            return got.size() >= big.size();
        },
        20000));
    EXPECT_TRUE(got == big);
    EXPECT_EQ(conn.pending(), 0u);
    EXPECT_LT(meter.longest_ms(), 500 * ostrel_test::kSlowdown);

    // Data from the peer reaches the handler; the peer closing is a closed stream.
    const char *hello = "<hello/>";
    g_socket_send(ss, hello, strlen(hello), nullptr, nullptr);
    ASSERT_TRUE(run_until([&] { return h.received == hello; }));
    g_io_stream_close(G_IO_STREAM(server.held), nullptr, nullptr);
    ASSERT_TRUE(run_until([&] { return h.disconnected; }));
    EXPECT_EQ(h.reason, gloox::ConnStreamClosed);
    EXPECT_EQ(conn.state(), gloox::StateDisconnected);
    EXPECT_FALSE(conn.send("late"));
}

TEST(Transport, ConnectingAgainAfterAClose)
{
    SilentServer server(false);
    RawHandler h;
    vexo::GioConnection conn(&h, "127.0.0.1", server.port);
    for (int round = 0; round < 2; round++) {
        h.connected = false;
        ASSERT_EQ(conn.connect(), gloox::ConnNoError);
        ASSERT_TRUE(run_until([&] { return h.connected; }));
        conn.disconnect();
        EXPECT_EQ(conn.state(), gloox::StateDisconnected);
        EXPECT_FALSE(h.disconnected);  // asked for, so not reported
    }
    // A connect abandoned before it completes reports nothing later.
    ASSERT_EQ(conn.connect(), gloox::ConnNoError);
    conn.disconnect();
    run_for(200);
    EXPECT_FALSE(h.disconnected);
}

} // namespace

// gloox's TLS back end leaks what it holds when deleted, so its objects are lent again:
// one per connection open at the same time and server, however many came before.
TEST(Transport, TlsObjectsAreLentAgainInsteadOfLeaked)
{
    struct Quiet : gloox::TLSHandler {
        void handleEncryptedData(const gloox::TLSBase *, const std::string &) override {}
        void handleDecryptedData(const gloox::TLSBase *, const std::string &) override {}
        void handleHandshakeResult(const gloox::TLSBase *, bool, gloox::CertInfo &) override {}
    } quiet;
    size_t before = vexo::PooledTls::pooled();
    for (int i = 0; i < 3; i++)
        vexo::PooledTls once(&quiet, "pool.test");
    EXPECT_EQ(vexo::PooledTls::pooled(), before + 1);
    {
        vexo::PooledTls a(&quiet, "pool.test"), b(&quiet, "pool.test");
        EXPECT_EQ(vexo::PooledTls::pooled(), before + 2);
        EXPECT_TRUE(a.init());
    }
    vexo::PooledTls again(&quiet, "pool.test");
    EXPECT_EQ(vexo::PooledTls::pooled(), before + 2);
}

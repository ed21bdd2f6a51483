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

// The core's HTTP fetch against a small libsoup server in the test process.

#include <corvax/util.h>

#include <libsoup/soup.h>

#include <gtest/gtest.h>

#include "testsupport.h"

#include <string>
#include <vector>

// Runs the core's HTTP fetch against a real libsoup server living in the same process and main
// loop, and checks what both sides saw. A test starts a fetch with record as callback and an
// Outcome as its data, then spins the loop, which drives client and server alike, until the
// callback has filled the Outcome. Meanwhile the server handler logs each request as a Seen and
// picks its reply by path, so a test can compare the request that arrived with the reply that came
// back. The timeout and CA file are process-wide settings, so tests that change them put them
// back. The TLS test stands apart from the fixture because it needs a server with its own
// certificate.
extern "C" void corvax_util_fetch_set_timeout_for_testing(guint seconds);
extern "C" void corvax_util_fetch_set_ca_file_for_testing(const gchar *path);

using namespace ostrel_test;

namespace {

// One request as the server received it. Headers stay a list in arrival order, not a map, so that
// repeated fields can be counted.
struct Seen {
    std::string method;
    std::string path;
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// What the callback delivered. It must outlive the fetch, since record writes to it through a bare
// pointer.
struct Outcome {
    // Counts calls instead of setting a flag, so that a second callback for the same fetch shows
    // up as 2.
    int calls = 0;
    // Tells a null text from an empty one, which the string alone cannot do.
    bool has_text = false;
    std::string text;
    // The length as reported by the fetch, kept apart from text.size() so that tests can compare
    // the two.
    gsize len = 0;
    bool has_error = false;
    std::string error;
};

// Copies everything out during the call, so the tests do not depend on how long the fetch keeps
// its text and error alive.
void record(CorvaxUtilFetchUrlData *, gpointer data, const gchar *text, gsize len, const gchar *error)
{
    auto *o = static_cast<Outcome *>(data);
    o->calls++;
    o->has_text = text != nullptr;
    // The given length is used, not the terminator, so a body with NUL bytes in it would be kept
    // whole.
    if (text != nullptr)
        o->text.assign(text, len);
    o->len = len;
    // An empty error string counts as no error, just like a null one.
    o->has_error = error != nullptr && *error != '\0';
    if (error != nullptr)
        o->error = error;
}

class FetchTest : public ::testing::Test {
protected:
    // A fatal failure inside start() makes googletest skip the test body, so tests may rely on
    // server and port being set.
    void SetUp() override { start(nullptr); }

    void start(GTlsCertificate *cert)
    {
        server = cert != nullptr ? soup_server_new("tls-certificate", cert, nullptr) : soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server, nullptr, &FetchTest::handle, this, nullptr);
        GInetAddress *lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        // Port 0 lets the system choose a free port, so parallel test runs do not collide. The
        // number is known only after listening, which is why it is read back from the server's own
        // address list below.
        GSocketAddress *addr = g_inet_socket_address_new(lo, 0);
        ASSERT_TRUE(soup_server_listen(server, addr,
                                       cert != nullptr ? SOUP_SERVER_LISTEN_HTTPS
                                                       : static_cast<SoupServerListenOptions>(0),
                                       nullptr));
        g_object_unref(addr);
        g_object_unref(lo);
        GSList *uris = soup_server_get_uris(server);
        port = g_uri_get_port(static_cast<GUri *>(uris->data));
        // The list and the addresses in it belong to the caller, so both are released here.
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }

    void TearDown() override
    {
        // Requests held by /stall are still open on the server. Each is finished with a 503 and
        // gives up the reference taken in handle() before the server goes away.
        for (auto *m : paused) {
            soup_server_message_set_status(m, 503, nullptr);
            soup_server_message_unpause(m);
            g_object_unref(m);
        }
        paused.clear();
        // A fresh client session closes the connections it kept open, so that the server
        // can let its own go.
        corvax_util_fetch_set_timeout_for_testing(30);
        // Connections are closed from the main loop, so it has to turn for a while before the
        // server is disconnected.
        run_for(20);
        soup_server_disconnect(server);
        g_object_unref(server);
    }

    std::string base(const char *scheme = "http") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    }

    // Serves every path, as it is registered with a null path. It runs on the test's own main
    // loop, so it touches the fixture without locking, and only while a test is spinning that
    // loop.
    static void handle(SoupServer *, SoupServerMessage *msg, const char *path, GHashTable *, gpointer data)
    {
        auto *self = static_cast<FetchTest *>(data);
        Seen s;
        s.method = soup_server_message_get_method(msg);
        s.path = path;
        const char *q = g_uri_get_query(soup_server_message_get_uri(msg));
        // A request without a query gives null here, which must not reach std::string. No query
        // and an empty query therefore look the same to a test.
        s.query = q != nullptr ? q : "";
        soup_message_headers_foreach(
            soup_server_message_get_request_headers(msg),
            [](const char *n, const char *v, gpointer d) { static_cast<Seen *>(d)->headers.emplace_back(n, v); },
            &s);
        SoupMessageBody *body = soup_server_message_get_request_body(msg);
        if (body != nullptr && body->length > 0)
            s.body.assign(body->data, body->length);
        // Logged before a reply is chosen, so stalled and unknown paths are recorded too, and an
        // empty log proves that no request came in.
        self->seen.push_back(s);

        std::string p = path;
        if (p == "/hello") {
            soup_server_message_set_status(msg, 200, nullptr);
            soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "hello world", 11);
        } else if (p == "/cookies") {
            SoupMessageHeaders *h = soup_server_message_get_response_headers(msg);
            // Two separate fields of the same name, appended and not replaced, so that a test can
            // see whether both survive and in which order.
            soup_message_headers_append(h, "Set-Cookie", "A=1; path=/");
            soup_message_headers_append(h, "Set-Cookie", "B=2; path=/");
            soup_server_message_set_status(msg, 200, nullptr);
            soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "<resp>ok</resp>", 15);
        } else if (p == "/chunked") {
            // With chunked encoding no Content-Length is sent. The client has to join the three
            // pieces, 6 + 7 + 5 = 18 bytes, and strip the chunk framing itself.
            soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg), SOUP_ENCODING_CHUNKED);
            soup_server_message_set_status(msg, 200, nullptr);
            SoupMessageBody *rb = soup_server_message_get_response_body(msg);
            soup_message_body_append(rb, SOUP_MEMORY_STATIC, "first,", 6);
            soup_message_body_append(rb, SOUP_MEMORY_STATIC, "second,", 7);
            soup_message_body_append(rb, SOUP_MEMORY_STATIC, "third", 5);
            // Marks the end of the body. Without it a chunked reply would not be finished and the
            // client would go on waiting.
            soup_message_body_complete(rb);
        } else if (p == "/big") {
            std::string big(100000, 'x');
            soup_server_message_set_status(msg, 200, nullptr);
            // The string dies when the handler returns, before the reply has gone out, so libsoup
            // must take a copy. The literals elsewhere can be passed as static memory.
            soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, big.data(), big.size());
        } else if (p == "/bigchunked") {
            // Sends 4 x 30000 = 120000 bytes with no length announced, so a size limit can only be
            // noticed by counting what arrives. The reply to /big gives its 100000 bytes away in
            // the header.
            soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg), SOUP_ENCODING_CHUNKED);
            soup_server_message_set_status(msg, 200, nullptr);
            SoupMessageBody *rb = soup_server_message_get_response_body(msg);
            std::string part(30000, 'y');
            for (int i = 0; i < 4; i++)
                soup_message_body_append(rb, SOUP_MEMORY_COPY, part.data(), part.size());
            soup_message_body_complete(rb);
        } else if (p == "/moved") {
            soup_server_message_set_redirect(msg, 302, "/hello");
        } else if (p == "/broken") {
            soup_server_message_set_status(msg, 500, nullptr);
            soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, "<html>oops</html>", 17);
        } else if (p == "/stall") {
            // A paused message sends nothing until it is unpaused, so the client sees an open
            // connection and silence. The extra reference keeps the pointer valid even if the
            // client hangs up first.
            soup_server_message_pause(msg);
            self->paused.push_back(static_cast<SoupServerMessage *>(g_object_ref(msg)));
        } else {
            soup_server_message_set_status(msg, 404, nullptr);
        }
    }

    // Spins the loop until the callback has run. False means the limit passed without one, so
    // callers assert on the result before reading the Outcome.
    bool wait(Outcome &o) { return run_until([&] { return o.calls > 0; }, 10000); }

    // Points into the vector, so the result is good only until the next request is logged.
    const Seen *last_seen() const { return seen.empty() ? nullptr : &seen.back(); }

    // Compares names without regard to case. If a field is repeated the last value wins and count
    // tells how often it came; a missing field gives an empty string and a count of 0.
    static std::string header(const Seen &s, const char *name, int *count = nullptr)
    {
        std::string v;
        int n = 0;
        for (const auto &[k, val] : s.headers)
            if (g_ascii_strcasecmp(k.c_str(), name) == 0) {
                v = val;
                n++;
            }
        if (count != nullptr)
            *count = n;
        return v;
    }

    SoupServer *server = nullptr;
    int port = 0;
    std::vector<Seen> seen;
    std::vector<SoupServerMessage *> paused;
};

TEST_F(FetchTest, FullUrlIsFetchedAndCalledBackOnceOnTheMainLoop)
{
    Outcome o;
    // The %2B must reach the server as it stands. Decoded and sent again it would be a plus sign,
    // which form decoding reads as a space.
    std::string url = base() + "/hello?x=1&y=%2B";
    CorvaxUtilFetchUrlData *d =
        corvax_util_fetch_url_request(url.c_str(), TRUE, "Ostrel Tray", TRUE, nullptr, FALSE, record, &o);
    ASSERT_NE(d, nullptr);
    // Checked before the loop turns: a caller must be able to store the returned handle before its
    // callback can run.
    EXPECT_EQ(o.calls, 0) << "the callback must not run inside the call";
    ASSERT_TRUE(wait(o));
    // Keeps the loop going after the first callback, so that a second one would have time to
    // appear in the count.
    run_for(50);
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(o.has_error);
    EXPECT_EQ(o.text, "hello world");
    EXPECT_EQ(o.len, 11u);
    ASSERT_NE(last_seen(), nullptr);
    EXPECT_EQ(last_seen()->method, "GET");
    EXPECT_EQ(last_seen()->query, "x=1&y=%2B");
    EXPECT_EQ(header(*last_seen(), "User-Agent"), "Ostrel Tray");
}

TEST_F(FetchTest, IncludeHeadersGivesStatusLineHeadersThenBody)
{
    Outcome o;
    std::string url = base() + "/cookies";
    ASSERT_NE(corvax_util_fetch_url_request(url.c_str(), FALSE, nullptr, TRUE, nullptr, TRUE, record, &o), nullptr);
    ASSERT_TRUE(wait(o));
    ASSERT_FALSE(o.has_error) << o.error;
    EXPECT_TRUE(g_str_has_prefix(o.text.c_str(), "HTTP/1.1 200 OK\r\n")) << o.text;
    // The line end is part of the search text, so cookies folded into one comma-separated field
    // would not be found.
    size_t a = o.text.find("Set-Cookie: A=1; path=/\r\n");
    size_t b = o.text.find("Set-Cookie: B=2; path=/\r\n");
    ASSERT_NE(a, std::string::npos) << o.text;
    ASSERT_NE(b, std::string::npos) << o.text;
    EXPECT_LT(a, b);
    size_t blank = o.text.find("\r\n\r\n");
    ASSERT_NE(blank, std::string::npos);
    // The first blank line ends the header block, and its four bytes are skipped. What is left
    // must be the body exactly, with nothing before or after it.
    EXPECT_EQ(o.text.substr(blank + 4), "<resp>ok</resp>");
    // With headers asked for, the length covers status line, headers and body together, not the
    // body alone.
    EXPECT_EQ(o.len, o.text.size());
}

TEST_F(FetchTest, RawRequestIsSentAsWrittenToTheUrlsHostAndPort)
{
    Outcome o;
    std::string host = "127.0.0.1:" + std::to_string(port);
    // The odd Accept value and the unsorted cookies would change if the fetch parsed and rebuilt
    // these headers by its own rules, so their arrival unchanged shows that they pass through.
    std::string raw = "GET /hello?user=bob&action=List HTTP/1.1\r\nConnection: close\r\nAccept: *.*\r\nHost: " + host +
                      "\r\nCookie: B=2; A=1\r\n\r\n";
    // The address only names the peer; its own path does not matter.
    std::string url = base() + "/elsewhere";
    ASSERT_NE(corvax_util_fetch_url_request(url.c_str(), FALSE, nullptr, TRUE, raw.c_str(), FALSE, record, &o),
              nullptr);
    ASSERT_TRUE(wait(o));
    ASSERT_FALSE(o.has_error) << o.error;
    EXPECT_EQ(o.text, "hello world");
    const Seen *s = last_seen();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->path, "/hello");
    EXPECT_EQ(s->query, "user=bob&action=List");
    EXPECT_EQ(header(*s, "Accept"), "*.*");
    EXPECT_EQ(header(*s, "Cookie"), "B=2; A=1");
    int hosts = 0;
    EXPECT_EQ(header(*s, "Host", &hosts), host);
    // header() returns the last value only, so the count is what shows that no second Host field
    // was added beside the one in the text.
    EXPECT_EQ(hosts, 1);
    EXPECT_EQ(header(*s, "Accept-Encoding"), "") << "nothing is added to the request";
}

TEST_F(FetchTest, RawRequestWithBodyAndOtherMethod)
{
    Outcome o;
    // The text claims 99 bytes but its body, a=1&b=2, has 7. Sent as claimed, the server would
    // wait for 92 bytes that never come.
    std::string raw = "POST /hello HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: 99\r\n\r\na=1&b=2";
    ASSERT_NE(corvax_util_fetch_url_request(base().c_str(), FALSE, nullptr, TRUE, raw.c_str(), FALSE, record, &o),
              nullptr);
    ASSERT_TRUE(wait(o));
    ASSERT_FALSE(o.has_error) << o.error;
    ASSERT_NE(last_seen(), nullptr);
    EXPECT_EQ(last_seen()->method, "POST");
    EXPECT_EQ(last_seen()->body, "a=1&b=2");
    // The one header that is corrected: the length is taken from the body present in the text.
    EXPECT_EQ(header(*last_seen(), "Content-Length"), "7");
}

TEST_F(FetchTest, ChunkedReplyIsDecoded)
{
    // The first pass asks for the body alone and the second for headers too. Decoding must give
    // the same body in both, so the headers are cut off before comparing.
    for (int with_headers = 0; with_headers < 2; with_headers++) {
        Outcome o;
        std::string url = base() + "/chunked";
        ASSERT_NE(corvax_util_fetch_url_request(url.c_str(), FALSE, nullptr, TRUE, nullptr, with_headers, record, &o),
                  nullptr);
        ASSERT_TRUE(wait(o));
        ASSERT_FALSE(o.has_error) << o.error;
        std::string body = with_headers ? o.text.substr(o.text.find("\r\n\r\n") + 4) : o.text;
        EXPECT_EQ(body, "first,second,third");
    }
}

TEST_F(FetchTest, SizeCapEndsTheFetchWithAnError)
{
    // Both rounds of the loop run into this same message. It names the host but not the path.
    ExpectLog too_big("util", LogLevel::Warning, "fetch failed: Reply larger than 50000 bytes from 127.0.0.1");
    // The limit of 50000 is crossed in two ways: /big announces 100000 bytes up front, while
    // /bigchunked announces nothing and passes the limit during its second 30000-byte piece.
    for (const char *path : {"/big", "/bigchunked"}) {
        Outcome o;
        std::string url = base() + path;
        ASSERT_NE(corvax_util_fetch_url_request_len(url.c_str(), FALSE, nullptr, TRUE, nullptr, FALSE, 50000, record,
                                                    &o),
                  nullptr);
        ASSERT_TRUE(wait(o)) << path;
        EXPECT_TRUE(o.has_error) << path;
        // No part of the reply is handed over once the limit is passed, not even the bytes that
        // would have fitted.
        EXPECT_FALSE(o.has_text) << path;
    }
    Outcome ok;
    std::string url = base() + "/big";
    // The limit is inclusive: a body of exactly 100000 bytes is accepted under a limit of 100000.
    ASSERT_NE(corvax_util_fetch_url_request_len(url.c_str(), FALSE, nullptr, TRUE, nullptr, FALSE, 100000, record, &ok),
              nullptr);
    ASSERT_TRUE(wait(ok));
    EXPECT_FALSE(ok.has_error) << ok.error;
    EXPECT_EQ(ok.len, 100000u);
}

TEST_F(FetchTest, ServerErrorsAndRedirects)
{
    Outcome broken;
    std::string url = base() + "/broken";
    ExpectLog answered("util", LogLevel::Warning, "fetch failed: 127.0.0.1 answered 500 Internal Server Error");
    ASSERT_NE(corvax_util_fetch_url_request(url.c_str(), TRUE, nullptr, TRUE, nullptr, FALSE, record, &broken), nullptr);
    ASSERT_TRUE(wait(broken));
    EXPECT_TRUE(broken.has_error);
    EXPECT_NE(broken.error.find("500"), std::string::npos) << broken.error;

    // Asked for the status line, the caller sees the 500 reply itself.
    Outcome raw500;
    ASSERT_NE(corvax_util_fetch_url_request(url.c_str(), TRUE, nullptr, TRUE, nullptr, TRUE, record, &raw500), nullptr);
    ASSERT_TRUE(wait(raw500));
    // The same address and the same 500 as above. Only the request for headers differs, and it
    // turns the failure into a normal result.
    EXPECT_FALSE(raw500.has_error);
    EXPECT_TRUE(g_str_has_prefix(raw500.text.c_str(), "HTTP/1.1 500 ")) << raw500.text;

    // A plain fetch follows a redirect; one that reads the status line gets the redirect.
    Outcome followed;
    std::string moved = base() + "/moved";
    ASSERT_NE(corvax_util_fetch_url_request(moved.c_str(), TRUE, nullptr, TRUE, nullptr, FALSE, record, &followed),
              nullptr);
    ASSERT_TRUE(wait(followed));
    // The body of /hello proves that the redirect was followed, since the reply from /moved has no
    // such text.
    EXPECT_EQ(followed.text, "hello world");
    Outcome redirect;
    ASSERT_NE(corvax_util_fetch_url_request(moved.c_str(), TRUE, nullptr, TRUE, nullptr, TRUE, record, &redirect),
              nullptr);
    ASSERT_TRUE(wait(redirect));
    EXPECT_TRUE(g_str_has_prefix(redirect.text.c_str(), "HTTP/1.1 302 ")) << redirect.text;
}

TEST_F(FetchTest, FetchesThatCannotStartReturnNullAndNeverCallBack)
{
    Outcome o;
    std::string url = base() + "/hello";
    ExpectLog not_http("util", LogLevel::Error, "fetch: not an http or https address");
    ExpectLog malformed("util", LogLevel::Error, "fetch: malformed request text for 127.0.0.1");
    // These fail on the address alone: a scheme other than http or https, text that is no address,
    // or no host.
    const char *bad_urls[] = {"ftp://127.0.0.1/x", "not an address", "http:///nohost", "file:///etc/passwd"};
    for (const char *bad : bad_urls)
        EXPECT_EQ(corvax_util_fetch_url_request(bad, FALSE, nullptr, TRUE, nullptr, FALSE, record, &o), nullptr) << bad;
    // Among these, one lacks a target, one lacks a version, one names another protocol, one has a
    // header line without a colon, one has a bracket in its method and one a control character in
    // its target.
    const char *bad_requests[] = {"", "GET\r\n\r\n", "GET /x\r\n\r\n", "GET /x FTP/1.0\r\n\r\n",
                                  "GET /x HTTP/1.1\r\nno colon here\r\n\r\n", "G(T /x HTTP/1.1\r\n\r\n",
                                  "GET /a\x01b HTTP/1.1\r\n\r\n"};
    for (const char *bad : bad_requests)
        EXPECT_EQ(corvax_util_fetch_url_request(url.c_str(), FALSE, nullptr, TRUE, bad, FALSE, record, &o), nullptr)
            << bad;
    // Null was already returned, so the loop runs on to show that no callback follows later and
    // that nothing was sent.
    run_for(100);
    EXPECT_EQ(o.calls, 0);
    EXPECT_TRUE(seen.empty());
    // One message for each refused call: four addresses and seven request texts.
    EXPECT_EQ(not_http.count(), 4);
    EXPECT_EQ(malformed.count(), 7);
}

TEST_F(FetchTest, CancelledFetchNeverCallsBack)
{
    Outcome o;
    std::string url = base() + "/stall";
    CorvaxUtilFetchUrlData *d =
        corvax_util_fetch_url_request(url.c_str(), FALSE, nullptr, TRUE, nullptr, FALSE, record, &o);
    ASSERT_NE(d, nullptr);
    // Cancels only once the server holds the request, so that a fetch in full flight is tested and
    // not one that has yet to connect.
    ASSERT_TRUE(run_until([&] { return !paused.empty(); }));
    corvax_util_fetch_url_cancel(d);
    // Gives a callback that slipped past the cancel time to run before the count is checked.
    run_for(200);
    EXPECT_EQ(o.calls, 0);
}

TEST_F(FetchTest, TransportErrorIsReportedWithoutTheAddressQuery)
{
    // A port that nothing listens on.
    GSocket *s = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress *lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress *a = g_inet_socket_address_new(lo, 0);
    // Binding to port 0 makes the system hand out a free port. The socket never listens and is
    // closed again, so connecting to that port is refused.
    ASSERT_TRUE(g_socket_bind(s, a, TRUE, nullptr));
    GSocketAddress *bound = g_socket_get_local_address(s, nullptr);
    int dead = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(a);
    g_object_unref(lo);
    g_object_unref(s);  // closed, never listened

    Outcome o;
    std::string url = "http://127.0.0.1:" + std::to_string(dead) + "/zhq/validateuser.aspx?user=bob&pw=s3cret";
    // The star stands for the system's own wording of the refusal, which varies.
    ExpectLog refused("util", LogLevel::Warning, "fetch failed: Unable to fetch from 127.0.0.1: *");
    ASSERT_NE(corvax_util_fetch_url_request(url.c_str(), FALSE, nullptr, TRUE, nullptr, TRUE, record, &o), nullptr);
    ASSERT_TRUE(wait(o));
    run_for(50);
    EXPECT_EQ(o.calls, 1);
    EXPECT_TRUE(o.has_error);
    EXPECT_FALSE(o.has_text);
    // The address carries a login in its query, and error texts may end up in logs or dialogs.
    // Neither the password nor the path may appear there; the host alone may.
    EXPECT_EQ(o.error.find("s3cret"), std::string::npos) << o.error;
    EXPECT_EQ(o.error.find("validateuser"), std::string::npos) << o.error;
}

TEST_F(FetchTest, StalledServerTimesOut)
{
    // Must come before the request. One second is far below the limit in wait(), so the fetch's
    // own timeout ends the test and not the helper's.
    corvax_util_fetch_set_timeout_for_testing(1);
    ExpectLog timed_out("util", LogLevel::Warning, "fetch failed: Unable to fetch from 127.0.0.1: Socket I/O timed out");
    Outcome o;
    std::string url = base() + "/stall";
    ASSERT_NE(corvax_util_fetch_url_request(url.c_str(), FALSE, nullptr, TRUE, nullptr, FALSE, record, &o), nullptr);
    ASSERT_TRUE(wait(o));
    EXPECT_TRUE(o.has_error);
    // TearDown sets the same value again, so an assertion that leaves early does not pass the
    // short timeout on to later tests.
    corvax_util_fetch_set_timeout_for_testing(30);
}

// https with certificate verification: a self-signed server is refused until its
// certificate is a trust anchor.
TEST(FetchTls, CertificatesAreVerified)
{
    TempDir dir;
    std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    // g_spawn_sync takes writable strings, so each argument is a copy that the loop below frees.
    // The subjectAltName entry is needed because the client checks the certificate against the
    // address it connects to, and -nodes leaves the key readable without a passphrase.
    gchar *argv[] = {g_strdup("openssl"), g_strdup("req"), g_strdup("-x509"), g_strdup("-newkey"),
                     g_strdup("rsa:2048"), g_strdup("-nodes"), g_strdup("-days"), g_strdup("2"),
                     g_strdup("-subj"), g_strdup("/CN=127.0.0.1"), g_strdup("-addext"),
                     g_strdup("subjectAltName=IP:127.0.0.1"), g_strdup("-keyout"), g_strdup(key.c_str()),
                     g_strdup("-out"), g_strdup(cert.c_str()), nullptr};
    gint status = 0;
    // True only means that the program was started. Whether openssl succeeded is in the wait
    // status, checked after the arguments are freed.
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                             nullptr, nullptr, nullptr, nullptr, &status, nullptr));
    for (gchar **p = argv; *p != nullptr; p++)
        g_free(*p);
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));

    GTlsCertificate *tc = g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), nullptr);
    ASSERT_NE(tc, nullptr);
    SoupServer *server = soup_server_new("tls-certificate", tc, nullptr);
    // The server holds its own reference, so this one can go at once.
    g_object_unref(tc);
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer *, SoupServerMessage *msg, const char *, GHashTable *, gpointer) {
            soup_server_message_set_status(msg, 200, nullptr);
            soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "secure", 6);
        },
        nullptr, nullptr);
    GInetAddress *lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress *addr = g_inet_socket_address_new(lo, 0);
    ASSERT_TRUE(soup_server_listen(server, addr, SOUP_SERVER_LISTEN_HTTPS, nullptr));
    g_object_unref(addr);
    g_object_unref(lo);
    GSList *uris = soup_server_get_uris(server);
    std::string url = "https://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri *>(uris->data))) + "/";
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

    // Both fetches use the same server and the same address. Only the trust anchor changes in
    // between, so it alone accounts for the different results.
    Outcome refused;
    ExpectLog untrusted("util", LogLevel::Warning,
                        "fetch failed: Unable to fetch from 127.0.0.1: Unacceptable TLS certificate");
    ASSERT_NE(corvax_util_fetch_url_request(url.c_str(), TRUE, nullptr, TRUE, nullptr, FALSE, record, &refused), nullptr);
    ASSERT_TRUE(run_until([&] { return refused.calls > 0; }, 10000));
    EXPECT_TRUE(refused.has_error);
    EXPECT_FALSE(refused.has_text);

    // Takes effect for the next fetch although one has already been made, so an earlier refusal
    // does not stick.
    corvax_util_fetch_set_ca_file_for_testing(cert.c_str());
    Outcome trusted;
    ASSERT_NE(corvax_util_fetch_url_request(url.c_str(), TRUE, nullptr, TRUE, nullptr, FALSE, record, &trusted), nullptr);
    ASSERT_TRUE(run_until([&] { return trusted.calls > 0; }, 10000));
    EXPECT_FALSE(trusted.has_error) << trusted.error;
    EXPECT_EQ(trusted.text, "secure");
    // The setting is shared by the whole process and the file goes away with the temporary
    // directory, so it is cleared for the tests that follow.
    corvax_util_fetch_set_ca_file_for_testing(nullptr);

    soup_server_disconnect(server);
    g_object_unref(server);
}

} // namespace

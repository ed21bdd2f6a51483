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
// The plug-in's pure parts: account names, markup both ways, the certificate store and probe.

#include "certs.h"
#include "corvax/certificate.h"
#include "jabber.h"
#include "streamguard.h"
#include "testsupport.h"
#include "xmppenv.h"

#include <gloox/tag.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(Names, AccountNamesSplitIntoUserHostAndResource)
{
    struct {
        const char *in;
        bool ok;
        const char *node, *domain, *resource;
    } cases[] = {
        {"bob@localhost/", true, "bob", "localhost", ""},
        {"bob@localhost", true, "bob", "localhost", ""},
        {"bob@localhost/home", true, "bob", "localhost", "home"},
        {"bob@localhost/a/b", true, "bob", "localhost", "a/b"},
        {"@localhost/x", false, "", "", ""},
        {"bob@", false, "", "", ""},
        {"localhost", false, "", "", ""},
    };
    for (auto &c : cases) {
        vexo::AccountName n;
        EXPECT_EQ(vexo::parse_account_name(c.in, &n), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(n.node, c.node) << c.in;
            EXPECT_EQ(n.domain, c.domain) << c.in;
            EXPECT_EQ(n.resource, c.resource) << c.in;
        }
    }
    EXPECT_FALSE(vexo::parse_account_name(nullptr, nullptr));
}

std::string xhtml(const std::string &markup)
{
    gloox::Tag *t = vexo::xhtml_from_markup(markup);
    if (t == nullptr)
        return "";
    const gloox::Tag *body = t->findChild("body");
    std::string out = body != nullptr ? body->xml() : "";
    delete t;
    return out;
}

TEST(Markup, OutgoingFormattingBecomesXhtmlIm)
{
    const std::string B = "<body xmlns='http://www.w3.org/1999/xhtml'>";
    struct {
        const char *in, *out;
    } cases[] = {
        {"plain text", ""},
        {"line<br>break", ""},  // nothing worth an XHTML body
        {"<b>bold</b> &amp; more", "<strong>bold</strong> &amp; more</body>"},
        {"<I>it</I>", "<em>it</em></body>"},
        {"<font color=\"#ff0000\" size=\"5\">red</font>",
         "<span style='color: #ff0000; font-size: large'>red</span></body>"},
        {"<font color=\"red;position:fixed\">x</font>", ""},
        {"<a href=\"https://example.org/?a=1&amp;b=2\">link</a>",
         "<a href='https://example.org/?a=1&amp;b=2'>link</a></body>"},
        {"<a href=\"javascript:alert(1)\">bad</a>", ""},
        {"<b>unclosed <i>nested", "<strong>unclosed <em>nested</em></strong></body>"},
        {"<span style=\"font-weight: bold; behavior: url(x)\">s</span>",
         "<span style='font-weight: bold'>s</span></body>"},
        {"<b>a</i>b</b>", "<strong>ab</strong></body>"},
    };
    for (auto &c : cases) {
        std::string got = xhtml(c.in);
        if (*c.out == '\0')
            EXPECT_EQ(got, "") << c.in;
        else
            EXPECT_EQ(got, B + c.out) << c.in;
    }
}

gloox::Tag *html_of(const std::string &body_inner)
{
    auto *html = new gloox::Tag("html", "xmlns", "http://jabber.org/protocol/xhtml-im");
    auto *body = new gloox::Tag(html, "body", "xmlns", "http://www.w3.org/1999/xhtml");
    body->addCData(body_inner);
    return html;
}

TEST(Markup, IncomingXhtmlKeepsOnlyWhatIsSafe)
{
    // Built with real elements, as the parser gives them.
    auto *html = new gloox::Tag("html", "xmlns", "http://jabber.org/protocol/xhtml-im");
    auto *body = new gloox::Tag(html, "body", "xmlns", "http://www.w3.org/1999/xhtml");
    body->addCData("Hi ");
    new gloox::Tag(body, "strong", "you");
    auto *a = new gloox::Tag(body, "a", "look");
    a->addAttribute("href", "javascript:evil()");
    auto *img = new gloox::Tag(body, "img");
    img->addAttribute("src", "http://tracker.example/pixel.png");
    auto *span = new gloox::Tag(body, "span", "<red> & co");
    span->addAttribute("style", "color: red; background: url(http://x)");
    auto *p = new gloox::Tag(body, "p", "para");
    (void)p;
    EXPECT_EQ(vexo::markup_from_xhtml(html),
              "Hi <b>you</b>look<span style=\"color: red\">&lt;red&gt; &amp; co</span>para");
    delete html;

    gloox::Tag *text_only = html_of("a < b");
    EXPECT_EQ(vexo::markup_from_xhtml(text_only), "a &lt; b");
    delete text_only;
    EXPECT_EQ(vexo::markup_from_xhtml(nullptr), "");
}

TEST(Markup, PlainBodiesAreEscapedWithLineBreaks)
{
    EXPECT_EQ(vexo::markup_from_plain("a < b & c\r\nd"), "a &lt; b &amp; c<br>d");
    EXPECT_EQ(vexo::markup_from_plain("<script>"), "&lt;script&gt;");
    // gloox passes bytes that are no UTF-8 on; the core's markup is valid all the same.
    std::string from_plain = vexo::markup_from_plain("caf\xe9");
    EXPECT_TRUE(g_utf8_validate(from_plain.c_str(), -1, nullptr)) << from_plain;
    gloox::Tag *html = html_of("caf\xe9");
    std::string from_xhtml = vexo::markup_from_xhtml(html);
    delete html;
    EXPECT_TRUE(g_utf8_validate(from_xhtml.c_str(), -1, nullptr)) << from_xhtml;
}

TEST(Certs, FileNamesOnlyForPlausibleHosts)
{
    EXPECT_EQ(vexo::cert_file_name("LocalHost"), "localhost.pem");
    EXPECT_EQ(vexo::cert_file_name("im.example-world.org"), "im.example-world.org.pem");
    for (const char *bad : {"", "../etc/passwd", "a/b", ".hidden", "a..b", "host name", "-x"})
        EXPECT_EQ(vexo::cert_file_name(bad), "") << bad;
}

// Accepted certificates go to the core's pool, which the plug-in trusts after the system's.
TEST(Certs, AcceptedCertificatesAreTrustedAfterTheSystemBundle)
{
    std::string pem = ostrel_test::read_file(xmpptest::ca());
    ASSERT_FALSE(pem.empty());
    EXPECT_FALSE(vexo::cert_accept("../evil", pem));
    EXPECT_FALSE(vexo::cert_accept("localhost", "not a certificate"));
    ASSERT_TRUE(vexo::cert_accept("LocalHost", pem));
    std::string file = vexo::cert_store_dir() + "/localhost.pem";
    CorvaxCertificatePool *pool = corvax_certificate_find_pool("x509", "tls_peers");
    ASSERT_NE(pool, nullptr);
    EXPECT_TRUE(corvax_certificate_pool_contains(pool, "localhost"));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto files = vexo::trust_files(vexo::cert_store_dir());
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.back(), file);
    corvax_certificate_pool_delete(pool, "localhost");
    std::string fp = vexo::cert_fingerprint(pem);
    EXPECT_EQ(fp.size(), 32u * 3 - 1);
}

TEST(Certs, TheProbeFetchesTheServersCertificateWithoutTrustingIt)
{
    bool done = false;
    std::string got, fp, err;
    vexo::cert_probe_start("127.0.0.1", xmpptest::port(), xmpptest::domain(),
                           [&](const std::string &p, const std::string &f, const std::string &e) {
                               done = true;
                               got = p;
                               fp = f;
                               err = e;
                           });
    ASSERT_TRUE(ostrel_test::run_until([&] { return done; }, 10000));
    EXPECT_EQ(err, "");
    EXPECT_EQ(fp, vexo::cert_fingerprint(ostrel_test::read_file(xmpptest::ca())));

    // A cancelled probe never calls back.
    bool called = false;
    vexo::CertProbe *p = vexo::cert_probe_start("127.0.0.1", xmpptest::port(), xmpptest::domain(),
                                                [&](const std::string &, const std::string &,
                                                    const std::string &) { called = true; });
    vexo::cert_probe_cancel(p);
    ostrel_test::run_for(300);
    EXPECT_FALSE(called);
}

} // namespace

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// A body nested deeper than formatting ever goes is not read as formatting: the plain body
// is shown instead, and nothing walks the tree recursively before that is known.
TEST(Markup, ABodyNestedTooDeepIsRefused)
{
    for (int depth : {64, 65, 100000}) {
        auto *html = new gloox::Tag("html", "xmlns", "http://jabber.org/protocol/xhtml-im");
        gloox::Tag *t = new gloox::Tag(html, "body", "xmlns", "http://www.w3.org/1999/xhtml");
        for (int i = 0; i < depth; i++)
            t = new gloox::Tag(t, "em");
        t->addCData("deep");
        EXPECT_EQ(vexo::markup_from_xhtml(html),
                  depth <= 64 ? repeat("<i>", depth) + "deep" + repeat("</i>", depth) : "")
            << depth;
        // gloox frees a tree recursively too: take it apart from the bottom.
        while (t != html) {
            gloox::Tag *parent = t->parent();
            parent->removeChild(t);
            delete t;
            t = parent;
        }
        delete html;
    }
}

// The guard between the decrypted stream and gloox's parser, fed whole and a byte at a time.
std::string guard_all(const std::string &in, size_t chunk, vexo::StreamGuard &g)
{
    std::string out;
    for (size_t at = 0; at < in.size(); at += chunk)
        out += g.filter(in.substr(at, chunk));
    return out;
}

TEST(StreamGuard, PassesWellNestedStreamsAndRestartsUnchanged)
{
    const std::string header = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                               "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";
    const std::string cases[] = {
        header + "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>",
        // After TLS the server opens a new stream inside the old one.
        header + "<proceed/>" + header + "<stream:features/> <presence from='a@b'/>",
        header + "<message a='x>y' b=\"it's\"><body>1 &lt; 2</body></message>\n",
        header + "<message><body><![CDATA[a<b>]]><!-- c<d --></body></message></stream:stream>",
    };
    for (const std::string &in : cases) {
        for (size_t chunk : {in.size(), size_t(1), size_t(7)}) {
            vexo::StreamGuard g;
            EXPECT_EQ(guard_all(in, chunk, g), in) << chunk << ": " << in;
            EXPECT_EQ(g.dropped() + g.flattened(), 0u);
        }
    }
}

TEST(StreamGuard, FlattensWhatIsNestedTooDeep)
{
    const std::string header = "<stream:stream>";
    int keep = vexo::StreamGuard::kMaxDepth - 1;  // the message is one level itself
    for (size_t chunk : {size_t(1), size_t(4096)}) {
        vexo::StreamGuard g;
        std::string in = header + "<message>" + repeat("<em>", 100) + "deep" + repeat("<br/>", 1) +
                         repeat("</em>", 100) + "</message><presence/>";
        std::string out = guard_all(in, chunk, g);
        EXPECT_EQ(out, header + "<message>" + repeat("<em>", keep) + "deep" + repeat("</em>", keep) +
                           "</message><presence/>");
        EXPECT_EQ(g.flattened(), size_t(2 * (100 - keep) + 1));
        EXPECT_EQ(g.flattened_stanzas(), 1u);
    }
}

TEST(StreamGuard, DropsAStanzaTooLargeAndTakesTheNext)
{
    const std::string big(vexo::StreamGuard::kMaxStanza, 'x');
    struct {
        const char *what;
        std::string stanza;
    } cases[] = {
        {"a long body", "<message><body>" + big + "</body></message>"},
        {"a long attribute", "<message id='" + big + "'><body>hi</body></message>"},
        {"a long self-closed tag", "<presence id='" + big + "'/>"},
    };
    for (const auto &c : cases) {
        vexo::StreamGuard g;
        std::string out = guard_all("<stream:stream>" + c.stanza + "<message><body>next</body></message>", 16384, g);
        if (out.size() > 1000)
            out = std::to_string(out.size()) + " bytes";
        EXPECT_EQ(out, "<stream:stream><message><body>next</body></message>") << c.what;
        EXPECT_EQ(g.dropped(), 1u) << c.what;
        // A new connection starts from nothing.
        g.reset();
        EXPECT_EQ(g.filter("<stream:stream><iq/>"), "<stream:stream><iq/>");
    }
}

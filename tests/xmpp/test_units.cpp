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

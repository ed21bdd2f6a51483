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
// What file transfers read from peers, on its own: offers, stream hosts, in-band blocks and
// the SOCKS5 handshake.

#include "ftparse.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vexo::ft;

namespace {

std::unique_ptr<gloox::Tag> xml(const std::string &text)
{
    return std::unique_ptr<gloox::Tag>(xmpptest::parse_xml(text));
}

const std::string kMethods =
    "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'>"
    "<field var='stream-method' type='list-single'>"
    "<option><value>http://jabber.org/protocol/bytestreams</value></option>"
    "<option><value>urn:other</value></option></field></x></feature>";

TEST(FileOffers, OnlySoundOffersAreTaken)
{
    struct Case {
        const char *file;
        bool ok;
        int64_t size;
        const char *why;
    } cases[] = {
        {"name='a.txt' size='1024'", true, 1024, ""},
        {"name='a.txt'", true, 0, ""},
        {"name='a.txt' size='9223372036854775807'", true, INT64_MAX, ""},
        {"name='a.txt' size='9223372036854775808'", false, 0, "bad size"},
        {"name='a.txt' size='-1'", false, 0, "bad size"},
        {"name='a.txt' size='12kB'", false, 0, "bad size"},
        {"size='5'", false, 0, "no file name"},
    };
    for (const Case &c : cases) {
        auto si = xml(std::string("<si><file xmlns='http://jabber.org/protocol/si/profile/file-transfer' ") + c.file +
                      "><desc>look</desc></file>" + kMethods + "</si>");
        ASSERT_NE(si, nullptr);
        FileOffer o;
        std::string why;
        const gloox::TagList &kids = si->children();
        // The children may come in either order.
        bool ok = parse_file_offer(kids.back(), kids.front(), &o, &why);
        EXPECT_EQ(ok, c.ok) << c.file;
        EXPECT_EQ(why, c.why) << c.file;
        if (ok) {
            EXPECT_EQ(o.size, c.size);
            EXPECT_EQ(o.desc, "look");
            EXPECT_TRUE(o.s5b);
            EXPECT_FALSE(o.ibb);
        }
    }
    auto none = xml("<si><file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='a'/>"
                    "<feature xmlns='http://jabber.org/protocol/feature-neg'/></si>");
    FileOffer o;
    std::string why;
    EXPECT_FALSE(parse_file_offer(none->children().front(), none->children().back(), &o, &why));
    EXPECT_EQ(why, "no stream method in common");
    // What this side sends reads back as itself.
    std::unique_ptr<gloox::Tag> file(file_tag("b.png", 77, "hi")), methods(offer_methods_tag(true, true));
    ASSERT_TRUE(parse_file_offer(file.get(), methods.get(), &o, &why));
    EXPECT_EQ(o.name, "b.png");
    EXPECT_TRUE(o.s5b && o.ibb);
    std::unique_ptr<gloox::Tag> chosen(chosen_method_tag(kIbbNs));
    EXPECT_EQ(chosen_method(chosen.get(), nullptr), kIbbNs);
}

TEST(FileOffers, StreamHostsAndBlocksAreChecked)
{
    auto q = xml("<query xmlns='http://jabber.org/protocol/bytestreams' sid='s'>"
                 "<streamhost jid='a@b/c' host='127.0.0.1' port='5000'/>"
                 "<streamhost jid='p.b' host='x y' port='5001'/>"
                 "<streamhost jid='p.b' host='h' port='70000'/>"
                 "<streamhost host='h' port='1'/>"
                 "<streamhost jid='q.b' host='::1' port='7'/></query>");
    std::vector<StreamHost> hosts = parse_streamhosts(q.get());
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].host + ":" + std::to_string(hosts[0].port), "127.0.0.1:5000");
    EXPECT_EQ(hosts[1].jid, "q.b");

    struct Block {
        const char *b64;
        int max;
        bool ok;
        const char *bytes;
    } blocks[] = {
        {"aGVsbG8=", 4096, true, "hello"}, {"aGVs\nbG8=", 4096, true, "hello"}, {"aGVsbG8", 4096, false, ""},
        {"aG=sbG8=", 4096, false, ""},     {"aGVsbG8=", 4, false, ""},         {"a!VsbG8=", 4096, false, ""},
    };
    for (const Block &b : blocks) {
        std::string out;
        EXPECT_EQ(decode_ibb_block(b.b64, b.max, &out), b.ok) << b.b64;
        if (b.ok) {
            EXPECT_EQ(out, b.bytes);
        }
    }
}

TEST(Socks5, HandshakesAreReadAsTheyArrive)
{
    std::string dest(40, 'a');
    std::string request = socks5_request(dest);
    // Every prefix asks for more; the whole is taken; anything else is refused.
    for (size_t n = 0; n < request.size(); n++) {
        std::string addr;
        EXPECT_EQ(socks5_parse_request(request.substr(0, n), &addr), 0) << n;
    }
    std::string addr;
    EXPECT_EQ(socks5_parse_request(request + "extra", &addr), long(request.size()));
    EXPECT_EQ(addr, dest);
    EXPECT_EQ(socks5_parse_request(std::string("\x05\x02\x00\x03\x01x\x00\x00", 8), &addr), -1);  // BIND
    EXPECT_EQ(socks5_parse_greeting(socks5_greeting()), 3);
    EXPECT_EQ(socks5_parse_greeting(std::string("\x05\x01\x02", 3)), -1);  // no "no authentication"
    EXPECT_EQ(socks5_parse_greeting(std::string("\x04\x01\x00", 3)), -1);
    EXPECT_EQ(socks5_parse_method_reply(std::string("\x05\xff", 2)), -1);
    std::string reply = socks5_reply(dest);
    EXPECT_EQ(socks5_parse_connect_reply(reply), long(reply.size()));
    EXPECT_EQ(socks5_parse_connect_reply(reply.substr(0, 10)), 0);
    EXPECT_EQ(socks5_parse_connect_reply(std::string("\x05\x01\x00\x01", 4) + std::string(6, '\0')), -1);
    EXPECT_EQ(socks5_parse_connect_reply(std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x13\x88", 10)), 10);
    EXPECT_EQ(socks5_destination("sid", "a@b/c", "d@e/f").size(), 40u);
}

} // namespace

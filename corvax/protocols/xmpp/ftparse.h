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

// What file transfers read from peers, on its own: file offers (stream initiation), stream-host
// lists, in-band data and the SOCKS5 handshake. Everything here is outside input: lengths are
// bounded and nothing is trusted.

#include <gloox/tag.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vexo::ft {

inline const std::string kSiNs = "http://jabber.org/protocol/si";
inline const std::string kProfileNs = "http://jabber.org/protocol/si/profile/file-transfer";
inline const std::string kFeatureNs = "http://jabber.org/protocol/feature-neg";
inline const std::string kDataNs = "jabber:x:data";
inline const std::string kS5bNs = "http://jabber.org/protocol/bytestreams";
inline const std::string kIbbNs = "http://jabber.org/protocol/ibb";

// The largest in-band block accepted (the protocol's own limit).
constexpr int kMaxIbbBlock = 65535;
// Stream hosts looked at in one list.
constexpr size_t kMaxStreamHosts = 8;

struct FileOffer {
    std::string name;  // as the peer gave it; the core makes it a plain file name
    std::string desc;
    std::string hash;
    int64_t size = 0;  // 0 when not given
    bool s5b = false, ibb = false;
};

// The offer's <file/> and <feature/> children (in either order); FALSE with a reason when it is
// not a file offer this side can take (no name, a bad size, no stream method in common).
bool parse_file_offer(const gloox::Tag *a, const gloox::Tag *b, FileOffer *out, std::string *why);
// The children of an offer of ours: <file/> and <feature/> with both stream methods.
gloox::Tag *file_tag(const std::string &name, int64_t size, const std::string &desc);
gloox::Tag *offer_methods_tag(bool s5b, bool ibb);
// The answer's <feature/> choosing one method.
gloox::Tag *chosen_method_tag(const std::string &method_ns);
// The method the peer chose in its answer, or "".
std::string chosen_method(const gloox::Tag *a, const gloox::Tag *b);

struct StreamHost {
    std::string jid, host;
    int port = 0;
};
// The usable <streamhost/> entries of a bytestreams <query/>, at most kMaxStreamHosts.
std::vector<StreamHost> parse_streamhosts(const gloox::Tag *query);

// An in-band <data/>: the decoded bytes, or FALSE for bad base64 or a block over max_block.
bool decode_ibb_block(const std::string &base64, int max_block, std::string *out);

// The SOCKS5 destination of a stream: hex SHA-1 of sid + initiator + target (full JIDs).
std::string socks5_destination(const std::string &sid, const std::string &initiator,
                               const std::string &target);

// SOCKS5 messages, parsed from what has been read so far: the count of bytes the message took
// when it is complete, 0 when more is needed, -1 when it is malformed or refused.
// A client's greeting (it must offer "no authentication").
long socks5_parse_greeting(const std::string &buf);
// A client's CONNECT request by domain name; addr gets the name.
long socks5_parse_request(const std::string &buf, std::string *addr);
// The server's answer to our greeting.
long socks5_parse_method_reply(const std::string &buf);
// The server's answer to our CONNECT request (success only).
long socks5_parse_connect_reply(const std::string &buf);
std::string socks5_greeting();
std::string socks5_request(const std::string &addr);
std::string socks5_reply(const std::string &addr);

} // namespace vexo::ft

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
#include "ftparse.h"

#include <glib.h>

#include <cstring>

namespace vexo::ft {

namespace {

// Turns stanza tags, base64 blocks and SOCKS5 bytes from the peer into checked values, and builds
// the matching tags and messages for the other direction. Offers and answers share one feature
// form, which method_form writes and methods_of reads. The SOCKS5 parsers take the bytes gathered
// so far and return 0 when more are needed, -1 when the message is refused, or the length the
// message takes up at the front of the buffer. No state is kept between calls, so buffering and
// the order of the handshake are up to the caller.
constexpr size_t kMaxName = 1024;
constexpr size_t kMaxDesc = 4096;
constexpr size_t kMaxHost = 255;

bool is(const gloox::Tag *t, const char *name, const std::string &ns)
{
    return t != nullptr && t->name() == name && t->xmlns() == ns;
}

// Text cut to at most max bytes, on a character boundary.
std::string bounded(const std::string &s, size_t max)
{
    // Past this test the string is longer than max, so start + max below still points at a byte of
    // it.
    if (s.size() <= max)
        return s;
    const char *start = s.c_str();
    const char *end = start + max;
    // A UTF-8 continuation byte at the cut means a character straddles it, so the cut moves back
    // to that character's first byte. With max 4 and a two-byte character at offsets 3 and 4, 3
    // bytes are kept.
    while (end > start && (static_cast<unsigned char>(*end) & 0xC0) == 0x80)
        end--;
    return std::string(start, size_t(end - start));
}

// The stream methods listed in a feature negotiation form (offered options or chosen value).
std::vector<std::string> methods_of(const gloox::Tag *feature)
{
    std::vector<std::string> out;
    const gloox::Tag *x = feature != nullptr ? feature->findChild("x", "xmlns", kDataNs) : nullptr;
    if (x == nullptr)
        return out;
    for (const gloox::Tag *field : x->findChildren("field")) {
        if (field->findAttribute("var") != "stream-method")
            continue;
        // An offer nests its values in option elements while an answer puts them straight in the
        // field; reading both lets one function serve both.
        for (const gloox::Tag *option : field->findChildren("option")) {
            if (const gloox::Tag *v = option->findChild("value"))
                out.push_back(v->cdata());
        }
        for (const gloox::Tag *v : field->findChildren("value"))
            out.push_back(v->cdata());
    }
    return out;
}

// The two tags may come in either order, and either may be null; the result is null when neither
// matches.
const gloox::Tag *pick(const gloox::Tag *a, const gloox::Tag *b, const char *name, const std::string &ns)
{
    if (is(a, name, ns))
        return a;
    if (is(b, name, ns))
        return b;
    return nullptr;
}

// The caller owns the returned tag. Tags built with a parent belong to that parent and go when it
// is deleted.
gloox::Tag *method_form(const char *type, const std::vector<std::string> &methods, bool options)
{
    auto *feature = new gloox::Tag("feature");
    feature->setXmlns(kFeatureNs);
    auto *x = new gloox::Tag(feature, "x");
    x->setXmlns(kDataNs);
    x->addAttribute("type", type);
    auto *field = new gloox::Tag(x, "field");
    field->addAttribute("var", "stream-method");
    if (options)
        field->addAttribute("type", "list-single");
    for (const std::string &m : methods) {
        gloox::Tag *parent = options ? new gloox::Tag(field, "option") : field;
        new gloox::Tag(parent, "value", m);
    }
    return feature;
}

} // namespace

// On failure why is set and out may be partly filled, so out counts only when this returns true.
bool parse_file_offer(const gloox::Tag *a, const gloox::Tag *b, FileOffer *out, std::string *why)
{
    const gloox::Tag *file = pick(a, b, "file", kProfileNs);
    const gloox::Tag *feature = pick(a, b, "feature", kFeatureNs);
    *out = FileOffer();
    if (file == nullptr) {
        *why = "no file";
        return false;
    }
    out->name = bounded(file->findAttribute("name"), kMaxName);
    if (out->name.empty()) {
        *why = "no file name";
        return false;
    }
    const std::string &size = file->findAttribute("size");
    // A missing size is accepted and leaves the default of FileOffer in place.
    if (!size.empty()) {
        guint64 v = 0;
        // G_MAXINT64 has 19 digits, so longer text is refused outright, leading zeros included.
        // The upper bound given to the parser keeps the cast to int64_t from overflowing.
        if (size.size() > 19 || size.find_first_not_of("0123456789") != std::string::npos ||
            !g_ascii_string_to_unsigned(size.c_str(), 10, 0, G_MAXINT64, &v, nullptr)) {
            *why = "bad size";
            return false;
        }
        out->size = int64_t(v);
    }
    out->hash = bounded(file->findAttribute("hash"), 64);
    if (const gloox::Tag *desc = file->findChild("desc"))
        out->desc = bounded(desc->cdata(), kMaxDesc);
    for (const std::string &m : methods_of(feature)) {
        // Unknown methods are ignored and repeated ones change nothing; one known method is enough
        // for the offer to pass.
        out->s5b = out->s5b || m == kS5bNs;
        out->ibb = out->ibb || m == kIbbNs;
    }
    if (!out->s5b && !out->ibb) {
        *why = "no stream method in common";
        return false;
    }
    return true;
}

gloox::Tag *file_tag(const std::string &name, int64_t size, const std::string &desc)
{
    auto *file = new gloox::Tag("file");
    file->setXmlns(kProfileNs);
    file->addAttribute("name", name);
    file->addAttribute("size", std::to_string(size));
    if (!desc.empty())
        new gloox::Tag(file, "desc", desc);
    return file;
}

gloox::Tag *offer_methods_tag(bool s5b, bool ibb)
{
    std::vector<std::string> methods;
    if (s5b)
        methods.push_back(kS5bNs);
    if (ibb)
        methods.push_back(kIbbNs);
    return method_form("form", methods, true);
}

gloox::Tag *chosen_method_tag(const std::string &method_ns)
{
    return method_form("submit", {method_ns}, false);
}

// The first known method wins. The result is empty when the feature is missing or names none we
// know.
std::string chosen_method(const gloox::Tag *a, const gloox::Tag *b)
{
    for (const std::string &m : methods_of(pick(a, b, "feature", kFeatureNs))) {
        if (m == kS5bNs || m == kIbbNs)
            return m;
    }
    return std::string();
}

std::vector<StreamHost> parse_streamhosts(const gloox::Tag *query)
{
    std::vector<StreamHost> out;
    if (!is(query, "query", kS5bNs))
        return out;
    for (const gloox::Tag *sh : query->findChildren("streamhost")) {
        // Only accepted hosts count towards the limit, since bad entries are skipped below without
        // ending the loop.
        if (out.size() >= kMaxStreamHosts)
            break;
        StreamHost h;
        h.jid = sh->findAttribute("jid");
        h.host = sh->findAttribute("host");
        const std::string &port = sh->findAttribute("port");
        guint64 p = 0;
        if (h.jid.empty() || h.host.empty() || h.host.size() > kMaxHost ||
            h.host.find_first_of(" /\\\t\r\n") != std::string::npos ||
            !g_ascii_string_to_unsigned(port.c_str(), 10, 1, 65535, &p, nullptr))
            continue;
        h.port = int(p);
        out.push_back(h);
    }
    return out;
}

// Leaves out untouched when it returns false.
bool decode_ibb_block(const std::string &base64, int max_block, std::string *out)
{
    std::string clean;
    clean.reserve(base64.size());
    for (char c : base64) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (!g_ascii_isalnum(c) && c != '+' && c != '/' && c != '=')
            return false;
        clean += c;
    }
    if (clean.size() % 4 != 0)
        return false;
    // Padding only at the very end.
    size_t eq = clean.find('=');
    // At most two padding characters may stand at the end: "QQ==" has its first at 2 and passes,
    // "Q===" has it at 1 and fails.
    if (eq != std::string::npos && (eq + 2 < clean.size() || clean.find_first_not_of('=', eq) != std::string::npos))
        return false;
    // Checked before decoding so that an oversized block is never decoded. Padding can hide up to
    // two bytes: a full block of 4096 takes 5464 characters, which count as 4098 here. The exact
    // length is tested after decoding.
    if (clean.size() / 4 * 3 > size_t(max_block) + 2)
        return false;
    gsize len = 0;
    guchar *data = g_base64_decode(clean.c_str(), &len);
    bool ok = len <= size_t(max_block);
    if (ok)
        out->assign(reinterpret_cast<const char *>(data), len);
    g_free(data);
    return ok;
}

// Both ends must join the same three strings in the same order to get the same 40 hex digits.
std::string socks5_destination(const std::string &sid, const std::string &initiator,
                               const std::string &target)
{
    std::string all = sid + initiator + target;
    char *hex = g_compute_checksum_for_data(G_CHECKSUM_SHA1, reinterpret_cast<const guchar *>(all.data()),
                                            all.size());
    std::string out = hex;
    g_free(hex);
    return out;
}

long socks5_parse_greeting(const std::string &buf)
{
    if (buf.size() < 2)
        return 0;
    auto n = static_cast<unsigned char>(buf[1]);
    if (buf[0] != 5 || n == 0)
        return -1;
    if (buf.size() < 2 + size_t(n))
        return 0;
    // Method 0, no authentication, must be among those listed. The bytes 5, 1, 0 give n = 1 and a
    // result of 3.
    if (std::memchr(buf.data() + 2, 0, n) == nullptr)
        return -1;
    return long(2 + n);
}

long socks5_parse_request(const std::string &buf, std::string *addr)
{
    if (buf.size() < 5)
        return 0;
    // Version 5, CONNECT, reserved 0, a domain name: how streams name their destination.
    if (buf[0] != 5 || buf[1] != 1 || buf[2] != 0 || buf[3] != 3)
        return -1;
    auto len = static_cast<unsigned char>(buf[4]);
    if (len == 0)
        return -1;
    // The two extra bytes are the port, which is consumed but not looked at. A 40-character name
    // makes 47 bytes in all.
    if (buf.size() < 5 + size_t(len) + 2)
        return 0;
    addr->assign(buf, 5, len);
    return long(5 + len + 2);
}

long socks5_parse_method_reply(const std::string &buf)
{
    if (buf.size() < 2)
        return 0;
    return buf[0] == 5 && buf[1] == 0 ? 2 : -1;
}

long socks5_parse_connect_reply(const std::string &buf)
{
    // The fifth byte is needed because it holds the length when the address is a domain name;
    // every valid reply is longer than this.
    if (buf.size() < 5)
        return 0;
    if (buf[0] != 5 || buf[1] != 0)
        return -1;
    size_t need;
    // The address type sets the full length: 10 bytes for IPv4, 22 for IPv6, and 7 plus the name's
    // length for a domain. The whole reply must be consumed, or its tail would be taken for file
    // data.
    switch (buf[3]) {
    case 1:
        need = 4 + 4 + 2;
        break;
    case 3:
        need = 5 + static_cast<unsigned char>(buf[4]) + 2;
        break;
    case 4:
        need = 4 + 16 + 2;
        break;
    default:
        return -1;
    }
    return buf.size() < need ? 0 : long(need);
}

std::string socks5_greeting()
{
    // The explicit length keeps the zero byte, which would otherwise end the string.
    return std::string("\x05\x01\x00", 3);
}

std::string socks5_request(const std::string &addr)
{
    std::string out("\x05\x01\x00\x03", 4);
    // The length goes into a single byte, so addr must not exceed 255 characters; the digest from
    // socks5_destination is 40.
    out += char(addr.size());
    out += addr;
    out.append(2, '\0');
    return out;
}

std::string socks5_reply(const std::string &addr)
{
    // Same layout as the request, with the second byte now the status, 0 for success. The name is
    // echoed back and the port stays zero.
    std::string out("\x05\x00\x00\x03", 4);
    out += char(addr.size());
    out += addr;
    out.append(2, '\0');
    return out;
}

} // namespace vexo::ft

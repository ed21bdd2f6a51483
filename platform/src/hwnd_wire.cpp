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
#include "hwnd_wire.h"

#include <algorithm>

namespace plat_hwnd_wire {

namespace {

/* Little-endian framing. */

void put16(std::string &b, guint16 v)
{
    for (int i = 0; i < 2; i++)
        b += char((v >> (8 * i)) & 0xff);
}
void put32(std::string &b, guint32 v)
{
    for (int i = 0; i < 4; i++)
        b += char((v >> (8 * i)) & 0xff);
}
void put64(std::string &b, guint64 v)
{
    for (int i = 0; i < 8; i++)
        b += char((v >> (8 * i)) & 0xff);
}
guint64 get(const std::string &b, size_t at, int bytes)
{
    guint64 v = 0;
    for (int i = 0; i < bytes; i++)
        v |= guint64(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

} // namespace

std::string encode(const Request &r)
{
    std::string b = "OSWM";
    put16(b, kVersion);
    put16(b, r.flags);
    put64(b, r.target);
    put32(b, r.msg);
    put64(b, r.wparam);
    put64(b, guint64(r.lparam));
    put64(b, r.dw_data);
    put16(b, guint16(r.name.size()));
    put32(b, guint32(r.data.size()));
    return b + r.name + r.data;
}

Parse decode(const std::string &b, Request &r)
{
    size_t magic = std::min<size_t>(b.size(), 4);
    if (b.compare(0, magic, "OSWM", magic) != 0)
        return Parse::BAD;
    if (b.size() < kRequestHeader)
        return Parse::MORE;
    if (get(b, 4, 2) != kVersion)
        return Parse::BAD;
    size_t name_len = get(b, 44, 2), data_len = get(b, 46, 4);
    if (name_len > kMaxName || data_len > kMaxData)
        return Parse::BAD;
    if (b.size() < kRequestHeader + name_len + data_len)
        return Parse::MORE;
    if (b.size() > kRequestHeader + name_len + data_len)
        return Parse::BAD;
    r.flags = guint16(get(b, 6, 2));
    r.target = get(b, 8, 8);
    r.msg = guint32(get(b, 16, 4));
    r.wparam = get(b, 20, 8);
    r.lparam = gint64(get(b, 28, 8));
    r.dw_data = get(b, 36, 8);
    r.name = b.substr(kRequestHeader, name_len);
    r.data = b.substr(kRequestHeader + name_len, data_len);
    if (!r.name.empty() && !g_utf8_validate(r.name.data(), gssize(r.name.size()), nullptr))
        return Parse::BAD;
    return Parse::DONE;
}

std::string encode_answer(guint16 status, PlatLResult result)
{
    std::string b = "OSWR";
    put16(b, kVersion);
    put16(b, status);
    put64(b, guint64(result));
    return b;
}

bool decode_answer(const std::string &b, guint16 *status, PlatLResult *result)
{
    if (b.size() < kAnswerLen || b.compare(0, 4, "OSWR") != 0 || get(b, 4, 2) != kVersion)
        return false;
    *status = guint16(get(b, 6, 2));
    *result = PlatLResult(get(b, 8, 8));
    return true;
}

} // namespace plat_hwnd_wire

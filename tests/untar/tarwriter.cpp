/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "tarwriter.h"

#include <cstdio>
#include <cstring>

namespace tar_test {

namespace {
// Copies at most len bytes and leaves the rest of the field as it was, so a short text stays
// NUL-padded in a zeroed block and a long one is cut without a terminator.
void put(std::string &block, size_t offset, size_t len, const std::string &text)
{
    std::memcpy(&block[offset], text.data(), std::min(len, text.size()));
}
} // namespace

std::string header(const Entry &e)
{
    std::string h(512, '\0');
    put(h, 0, 100, e.name);
    put(h, 100, 8, "0000644");
    put(h, 108, 8, "0001750");
    put(h, 116, 8, "0001750");
    char num[16];
    long long size = e.claimed_size >= 0 ? e.claimed_size : (long long)e.data.size();
    std::snprintf(num, sizeof num, "%011llo", size);
    put(h, 124, 12, num);
    put(h, 136, 12, "14712345670");
    h[156] = e.type;
    put(h, 157, 100, e.linkto);
    put(h, 257, 8, std::string("ustar\0" "00", 8));
    put(h, 345, 155, e.prefix);
    // The sum counts the checksum field as eight spaces, so they must be in place before the loop
    // and the digits written after it.
    std::memset(&h[148], ' ', 8);
    long sum = 0;
    for (unsigned char c : h)
        sum += e.signed_checksum ? (long)(signed char)c : (long)c;
    if (e.bad_checksum)
        sum += 7;
    std::snprintf(num, sizeof num, "%06lo", sum & 0777777);
    put(h, 148, 7, std::string(num, 6) + std::string(1, '\0'));
    return h;
}

std::string archive(const std::vector<Entry> &entries, bool end_blocks)
{
    std::string out;
    for (const Entry &e : entries) {
        out += header(e);
        out += e.data;
        // Content is padded to whole blocks by its real size, not claimed_size: 3 bytes get 509
        // zeros, 1024 bytes get none.
        if (e.data.size() % 512)
            out.append(512 - e.data.size() % 512, '\0');
    }
    if (end_blocks)
        out.append(1024, '\0');
    return out;
}

} // namespace tar_test

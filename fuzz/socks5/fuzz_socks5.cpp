/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The SOCKS5 handshake of file transfers as a peer sends it, in either role: the greeting and
// request a connecting peer sends our listener, and the answers a stream host sends us. Bytes
// arrive in pieces, so every prefix is parsed as it would be while more is read.

#include "ftparse.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    for (int role = 0; role < 2; role++) {
        std::string buf;
        int step = 0;
        for (char c : in) {
            buf += c;
            std::string addr;
            long used = role == 0 ? (step == 0 ? vexo::ft::socks5_parse_greeting(buf)
                                               : vexo::ft::socks5_parse_request(buf, &addr))
                                  : (step == 0 ? vexo::ft::socks5_parse_method_reply(buf)
                                               : vexo::ft::socks5_parse_connect_reply(buf));
            if (used < 0)
                break;
            if (used > 0) {
                if (size_t(used) > buf.size())
                    __builtin_trap();
                buf.erase(0, size_t(used));
                if (++step == 2)
                    break;
            }
        }
    }
    return 0;
}

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// A peer's file-transfer stanzas: the offer's <file/> and <feature/>, the answer's chosen
// method, a stream-host list and in-band data, as the XMPP protocol reads them.

#include "ftparse.h"

#include "fuzz_stanza.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::unique_ptr<gloox::Tag> stanza = ostrel_fuzz::parse_stanza(data, size);
    if (stanza == nullptr)
        return 0;
    // The stanza's payload is its first child: <si/>, <query/> or <data/>.
    const gloox::TagList &kids = stanza->children();
    for (const gloox::Tag *payload : kids) {
        const gloox::TagList &parts = payload->children();
        const gloox::Tag *a = parts.empty() ? nullptr : parts.front();
        const gloox::Tag *b = parts.size() < 2 ? nullptr : *std::next(parts.begin());
        vexo::ft::FileOffer offer;
        std::string why;
        vexo::ft::parse_file_offer(a, b, &offer, &why);
        vexo::ft::chosen_method(a, b);
        vexo::ft::parse_streamhosts(payload);
        std::string bytes;
        vexo::ft::decode_ibb_block(payload->cdata(), 4096, &bytes);
    }
    return 0;
}

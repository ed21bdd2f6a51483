/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// One XMPP stanza read from a fuzz input by gloox's own parser, as the protocol gets it.

#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ostrel_fuzz {

// The last complete element of the input, or NULL.
inline std::unique_ptr<gloox::Tag> parse_stanza(const uint8_t *data, size_t size)
{
    struct Catch : gloox::TagHandler {
        std::unique_ptr<gloox::Tag> tag;
        void handleTag(gloox::Tag *t) override { tag.reset(t->clone()); }
    } c;
    gloox::Parser parser(&c);
    std::string in(reinterpret_cast<const char *>(data), size);
    parser.feed(in);
    return std::move(c.tag);
}

} // namespace ostrel_fuzz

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

// The XMPP blocking command ("urn:xmpp:blocking"), which gloox has no class for: the server
// keeps the member's block list, drops what blocked addresses send and hides the member's
// presence from them. Block and unblock requests, the list read at sign-on, and the pushes
// the server sends every resource when the list changes.

#include <gloox/stanzaextension.h>
#include <gloox/tag.h>

#include <list>
#include <string>

namespace vexo {

constexpr const char *kBlockingNs = "urn:xmpp:blocking";
constexpr int kExtBlocking = gloox::ExtUser + 42;

class BlockingCommand : public gloox::StanzaExtension {
public:
    enum Kind { Block, Unblock, BlockList };
    // A server sends no more than this many addresses in one list; the rest is ignored.
    static constexpr size_t kMaxItems = 10000;

    explicit BlockingCommand(Kind kind = BlockList, std::list<std::string> items = {});
    // Reads <block/>, <unblock/> or <blocklist/>; an unknown element or an address that is
    // no valid JID leaves the command invalid, or the item out.
    explicit BlockingCommand(const gloox::Tag *tag);

    Kind kind() const { return kind_; }
    // Bare addresses; for Unblock an empty list means every address.
    const std::list<std::string> &items() const { return items_; }

    const std::string &filterString() const override;
    gloox::StanzaExtension *newInstance(const gloox::Tag *tag) const override
    {
        return new BlockingCommand(tag);
    }
    gloox::Tag *tag() const override;
    gloox::StanzaExtension *clone() const override { return new BlockingCommand(*this); }

private:
    Kind kind_;
    std::list<std::string> items_;
};

} // namespace vexo

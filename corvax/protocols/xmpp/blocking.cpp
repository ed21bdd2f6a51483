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
#include "blocking.h"

#include <gloox/jid.h>

#include <set>

namespace vexo {

namespace {

const char *const kNames[] = {"block", "unblock", "blocklist"};

} // namespace

BlockingCommand::BlockingCommand(Kind kind, std::list<std::string> items)
    : gloox::StanzaExtension(kExtBlocking), kind_(kind), items_(std::move(items))
{
    m_valid = true;
}

BlockingCommand::BlockingCommand(const gloox::Tag *tag)
    : gloox::StanzaExtension(kExtBlocking), kind_(BlockList)
{
    if (tag == nullptr || tag->xmlns() != kBlockingNs)
        return;
    int found = -1;
    for (int i = 0; i < 3; i++)
        if (tag->name() == kNames[i])
            found = i;
    if (found < 0)
        return;
    kind_ = Kind(found);
    std::set<std::string> seen;
    for (const gloox::Tag *item : tag->findChildren("item")) {
        if (items_.size() >= kMaxItems)
            break;
        gloox::JID jid(item->findAttribute("jid"));
        if (!jid || jid.bare().empty())
            continue;
        if (seen.insert(jid.bare()).second)
            items_.push_back(jid.bare());
    }
    m_valid = true;
}

const std::string &BlockingCommand::filterString() const
{
    static const std::string filter = std::string("/iq/block[@xmlns='") + kBlockingNs +
                                      "']|/iq/unblock[@xmlns='" + kBlockingNs +
                                      "']|/iq/blocklist[@xmlns='" + kBlockingNs + "']";
    return filter;
}

gloox::Tag *BlockingCommand::tag() const
{
    if (!m_valid)
        return nullptr;
    auto *t = new gloox::Tag(kNames[kind_]);
    t->setXmlns(kBlockingNs);
    for (const std::string &jid : items_)
        new gloox::Tag(t, "item", "jid", jid);
    return t;
}

} // namespace vexo

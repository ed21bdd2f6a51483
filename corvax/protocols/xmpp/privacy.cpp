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
// The member's privacy lists on the server: the deny list becomes the server's block list,
// and whoever is permitted or taken off the deny list is unblocked there. The server's list
// is read once per session and then kept in step with the core's lists.

#include "blocking.h"
#include "jabber.h"

#include <corvax/debug.h>
#include <corvax/privacy.h>

#include <gloox/error.h>
#include <gloox/iq.h>
#include <gloox/jid.h>

namespace vexo {

namespace {

enum { kCtxBlockList = 4200, kCtxBlockChange = 4201 };

std::string bare_of(const char *who)
{
    gloox::JID jid(who != nullptr ? who : "");
    return jid ? jid.bare() : std::string();
}

} // namespace

void Session::send_blocking(int kind, const std::list<std::string> &jids)
{
    if (!online_)
        return;
    auto type = kind == BlockingCommand::BlockList ? gloox::IQ::Get : gloox::IQ::Set;
    gloox::IQ iq(type, gloox::JID(), client_->getID());
    iq.addExtension(new BlockingCommand(BlockingCommand::Kind(kind), jids));
    client_->send(iq, this, kind == BlockingCommand::BlockList ? kCtxBlockList : kCtxBlockChange);
}

void Session::add_deny(const char *who)
{
    std::string bare = bare_of(who);
    if (bare.empty() || (blocklist_known_ && server_blocked_.count(bare) != 0))
        return;
    server_blocked_.insert(bare);
    send_blocking(BlockingCommand::Block, {bare});
}

void Session::rem_deny(const char *who)
{
    std::string bare = bare_of(who);
    if (bare.empty() || (blocklist_known_ && server_blocked_.count(bare) == 0))
        return;
    server_blocked_.erase(bare);
    send_blocking(BlockingCommand::Unblock, {bare});
}

void Session::add_permit(const char *who)
{
    // Whoever the member lets through must not stay blocked on the server.
    rem_deny(who);
}

void Session::set_permit_deny()
{
    if (!online_)
        return;
    if (blocklist_known_) {
        reconcile_blocklist();
        return;
    }
    if (!blocklist_asked_) {
        blocklist_asked_ = true;
        send_blocking(BlockingCommand::BlockList, {});
    }
}

void Session::reconcile_blocklist()
{
    // Allow-all blocks nobody; every other mode blocks at least the deny list (what the
    // server cannot express, the plug-in applies to what arrives).
    std::set<std::string> want;
    if (corvax_account_get_privacy_type(account_) != CORVAX_PRIVACY_ALLOW_ALL)
        for (GSList *l = account_->deny; l != nullptr; l = l->next) {
            std::string bare = bare_of(static_cast<const char *>(l->data));
            if (!bare.empty())
                want.insert(bare);
        }
    for (GSList *l = account_->permit; l != nullptr; l = l->next)
        want.erase(bare_of(static_cast<const char *>(l->data)));
    std::list<std::string> unblock, block;
    for (const std::string &b : server_blocked_)
        if (want.count(b) == 0)
            unblock.push_back(b);
    for (const std::string &b : want)
        if (server_blocked_.count(b) == 0)
            block.push_back(b);
    server_blocked_ = want;
    if (!unblock.empty())
        send_blocking(BlockingCommand::Unblock, unblock);
    if (!block.empty())
        send_blocking(BlockingCommand::Block, block);
}

bool Session::handle_blocking_push(const gloox::IQ &iq)
{
    const auto *cmd = iq.findExtension<BlockingCommand>(kExtBlocking);
    if (cmd == nullptr || iq.subtype() != gloox::IQ::Set)
        return false;
    // Only our own server speaks for our block list.
    if (iq.from() && iq.from().bare() != client_->jid().bare() &&
        iq.from().full() != client_->jid().server())
        return false;
    if (cmd->kind() == BlockingCommand::Block) {
        for (const std::string &b : cmd->items())
            server_blocked_.insert(b);
    } else if (cmd->kind() == BlockingCommand::Unblock) {
        if (cmd->items().empty())
            server_blocked_.clear();
        for (const std::string &b : cmd->items())
            server_blocked_.erase(b);
    }
    gloox::IQ reply(gloox::IQ::Result, iq.from(), iq.id());
    client_->send(reply);
    return true;
}

void Session::handle_blocking_result(const gloox::IQ &iq, int context)
{
    if (context != kCtxBlockList && context != kCtxBlockChange)
        return;
    if (iq.subtype() == gloox::IQ::Error) {
        const gloox::Error *e = iq.error();
        corvax_debug_warning(kDebugCategory, "The server refused a block list request (error %d)\n",
                             e != nullptr ? int(e->error()) : -1);
        if (context == kCtxBlockList) {
            // Without the server's list the plug-in still applies the lists itself.
            blocklist_asked_ = false;
        }
        return;
    }
    if (context != kCtxBlockList)
        return;
    const auto *cmd = iq.findExtension<BlockingCommand>(kExtBlocking);
    server_blocked_.clear();
    if (cmd != nullptr && cmd->kind() == BlockingCommand::BlockList)
        for (const std::string &b : cmd->items())
            server_blocked_.insert(b);
    blocklist_known_ = true;
    reconcile_blocklist();
}

} // namespace vexo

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

// The bare gloox client of the benchmarks' baselines: it trusts a valid certificate, notes a
// lost connection, and hears the roster; everything else it ignores.

#include <gloox/connectionlistener.h>
#include <gloox/rosterlistener.h>

namespace ostrel_bench {

struct BareRosterClient : gloox::ConnectionListener, gloox::RosterListener {
    bool failed = false;
    void onConnect() override {}
    void onDisconnect(gloox::ConnectionError) override { failed = true; }
    bool onTLSConnect(const gloox::CertInfo &i) override { return i.status == gloox::CertOk; }
    void handleItemAdded(const gloox::JID &) override {}
    void handleItemSubscribed(const gloox::JID &) override {}
    void handleItemRemoved(const gloox::JID &) override {}
    void handleItemUpdated(const gloox::JID &) override {}
    void handleItemUnsubscribed(const gloox::JID &) override {}
    void handleRosterPresence(const gloox::RosterItem &, const std::string &, gloox::Presence::PresenceType,
                              const std::string &) override {}
    void handleSelfPresence(const gloox::RosterItem &, const std::string &, gloox::Presence::PresenceType,
                            const std::string &) override {}
    bool handleSubscriptionRequest(const gloox::JID &, const std::string &) override { return false; }
    bool handleUnsubscriptionRequest(const gloox::JID &, const std::string &) override { return false; }
    void handleNonrosterPresence(const gloox::Presence &) override {}
    void handleRosterError(const gloox::IQ &) override {}
};

} // namespace ostrel_bench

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
#include "tlspool.h"

#include <gloox/tlsdefault.h>

#include <memory>
#include <vector>

namespace vexo {

// The back end calls its handler, fixed when it is made; the relay passes the calls on to
// whoever borrows it, as coming from the borrowed object.
struct TlsPoolEntry : gloox::TLSHandler {
    std::string server;
    std::unique_ptr<gloox::TLSDefault> tls;
    gloox::TLSHandler *target = nullptr;
    const gloox::TLSBase *borrower = nullptr;
    // The back end's clean-up sets it up afresh, loading the trust store again: that is
    // done when it is next used, not while a connection closes.
    bool stale = false;

    gloox::TLSDefault *fresh()
    {
        if (stale) {
            stale = false;
            tls->cleanup();
        }
        return tls.get();
    }

    void handleEncryptedData(const gloox::TLSBase *, const std::string &data) override
    {
        if (target != nullptr)
            target->handleEncryptedData(borrower, data);
    }
    void handleDecryptedData(const gloox::TLSBase *, const std::string &data) override
    {
        if (target != nullptr)
            target->handleDecryptedData(borrower, data);
    }
    void handleHandshakeResult(const gloox::TLSBase *, bool success, gloox::CertInfo &info) override
    {
        if (target != nullptr)
            target->handleHandshakeResult(borrower, success, info);
    }
};

namespace {

// Never freed: what the entries hold cannot be given back to the system anyway.
std::vector<std::unique_ptr<TlsPoolEntry>> &pool()
{
    static auto *entries = new std::vector<std::unique_ptr<TlsPoolEntry>>;
    return *entries;
}

TlsPoolEntry *lend(const std::string &server)
{
    for (auto &e : pool())
        if (e->borrower == nullptr && e->server == server) {
            e->fresh();
            return e.get();
        }
    auto e = std::make_unique<TlsPoolEntry>();
    e->server = server;
    e->tls = std::make_unique<gloox::TLSDefault>(e.get(), server);
    e->tls->init();
    pool().push_back(std::move(e));
    return pool().back().get();
}

} // namespace

PooledTls::PooledTls(gloox::TLSHandler *handler, const std::string &server)
    : gloox::TLSBase(handler, server), entry_(lend(server))
{
    entry_->target = handler;
    entry_->borrower = this;
}

PooledTls::~PooledTls()
{
    entry_->target = nullptr;
    entry_->borrower = nullptr;
    entry_->stale = true;
}

bool PooledTls::init(const std::string &, const std::string &, const gloox::StringList &)
{
    return true;
}

bool PooledTls::encrypt(const std::string &data) { return entry_->fresh()->encrypt(data); }
int PooledTls::decrypt(const std::string &data) { return entry_->fresh()->decrypt(data); }
void PooledTls::cleanup() { entry_->stale = true; }
bool PooledTls::handshake() { return entry_->fresh()->handshake(); }
bool PooledTls::isSecure() const { return !entry_->stale && entry_->tls->isSecure(); }
bool PooledTls::hasChannelBinding() const { return entry_->tls->hasChannelBinding(); }
const std::string PooledTls::channelBinding() const { return entry_->tls->channelBinding(); }
void PooledTls::setCACerts(const gloox::StringList &cacerts) { entry_->fresh()->setCACerts(cacerts); }
const gloox::CertInfo &PooledTls::fetchTLSInfo() const { return entry_->tls->fetchTLSInfo(); }

void PooledTls::setClientCert(const std::string &clientKey, const std::string &clientCerts)
{
    entry_->fresh()->setClientCert(clientKey, clientCerts);
}

size_t PooledTls::pooled() { return pool().size(); }

} // namespace vexo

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
#include <thread>
#include <vector>

namespace vexo {

// The back end calls its handler, fixed when it is made; the relay passes the calls on to
// whoever borrows it, as coming from the borrowed object.
struct TlsPoolEntry : gloox::TLSHandler {
    std::string server;
    std::unique_ptr<gloox::TLSDefault> tls;
    gloox::TLSHandler *target = nullptr;
    const gloox::TLSBase *borrower = nullptr;
    bool started = false;
    // Used by a connection since it was started: its clean-up starts it afresh.
    bool stale = false;
    std::thread preparing;

    void prepare(gloox::StringList cas)
    {
        wait();
        preparing = std::thread([this, cas = std::move(cas)] {
            if (!started) {
                tls->init();
                started = true;
            } else if (stale) {
                tls->cleanup();
            }
            stale = false;
            if (!cas.empty())
                tls->setCACerts(cas);
        });
    }

    gloox::TLSDefault *wait()
    {
        if (preparing.joinable())
            preparing.join();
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
        if (e->borrower == nullptr && e->server == server)
            return e.get();
    auto e = std::make_unique<TlsPoolEntry>();
    e->server = server;
    e->tls = std::make_unique<gloox::TLSDefault>(e.get(), server);
    pool().push_back(std::move(e));
    return pool().back().get();
}

} // namespace

PooledTls::PooledTls(gloox::TLSHandler *handler, const std::string &server, gloox::StringList cas)
    : gloox::TLSBase(handler, server), entry_(lend(server)), cas_(std::move(cas))
{
    entry_->target = handler;
    entry_->borrower = this;
    entry_->prepare(cas_);
}

PooledTls::~PooledTls()
{
    entry_->wait();
    entry_->target = nullptr;
    entry_->borrower = nullptr;
    entry_->stale = true;
}

bool PooledTls::preparing() const { return entry_->preparing.joinable(); }

bool PooledTls::init(const std::string &, const std::string &, const gloox::StringList &)
{
    entry_->wait();
    return true;
}

bool PooledTls::encrypt(const std::string &data) { return ended_ || entry_->wait()->encrypt(data); }

int PooledTls::decrypt(const std::string &data)
{
    return ended_ ? int(data.size()) : entry_->wait()->decrypt(data);
}

void PooledTls::cleanup()
{
    // The reset may come from inside the back end's own decrypt (a stream error handled
    // while the data is read), so it is only noted here; the back end starts afresh when it
    // is next used.
    entry_->wait();
    entry_->stale = true;
    ended_ = true;
}

bool PooledTls::handshake()
{
    if (ended_) {
        ended_ = false;
        entry_->prepare(cas_);
    }
    return entry_->wait()->handshake();
}

bool PooledTls::isSecure() const { return !ended_ && !preparing() && entry_->tls->isSecure(); }

bool PooledTls::hasChannelBinding() const { return !preparing() && entry_->tls->hasChannelBinding(); }

const std::string PooledTls::channelBinding() const
{
    return preparing() ? gloox::EmptyString : entry_->tls->channelBinding();
}

void PooledTls::setCACerts(const gloox::StringList &cacerts)
{
    cas_ = cacerts;
    entry_->wait()->setCACerts(cacerts);
}

const gloox::CertInfo &PooledTls::fetchTLSInfo() const
{
    return preparing() ? m_certInfo : entry_->tls->fetchTLSInfo();
}

void PooledTls::setClientCert(const std::string &clientKey, const std::string &clientCerts)
{
    entry_->wait()->setClientCert(clientKey, clientCerts);
}

size_t PooledTls::pooled() { return pool().size(); }

} // namespace vexo

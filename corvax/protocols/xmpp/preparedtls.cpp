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
#include "preparedtls.h"

namespace vexo {

PreparedTls::PreparedTls(gloox::TLSHandler *handler, const std::string &server, gloox::StringList cas)
    : gloox::TLSBase(handler, server), handler_(handler), server_(server), cas_(std::move(cas))
{
    start();
}

PreparedTls::~PreparedTls()
{
    if (preparing_.joinable())
        preparing_.join();
    retired_.clear();
}

void PreparedTls::start()
{
    tls_ = std::make_unique<gloox::TLSDefault>(handler_, server_);
    // The object is touched by the worker alone until ready() joins it. The library keeps
    // the extra trust only when it is given after its own start.
    preparing_ = std::thread([tls = tls_.get(), cas = cas_] {
        tls->init();
        tls->setCACerts(cas);
    });
}

gloox::TLSDefault *PreparedTls::ready()
{
    if (preparing_.joinable())
        preparing_.join();
    if (!tls_) {
        start();
        preparing_.join();
    }
    return tls_.get();
}

bool PreparedTls::init(const std::string &, const std::string &, const gloox::StringList &)
{
    return ready() != nullptr;
}

// What the connection still sends or receives after the reset is of no use to anyone.
bool PreparedTls::encrypt(const std::string &data) { return ended_ || ready()->encrypt(data); }

int PreparedTls::decrypt(const std::string &data)
{
    return ended_ ? int(data.size()) : ready()->decrypt(data);
}

void PreparedTls::cleanup()
{
    // The library's own reset starts its client again; the next handshake (if any) gets a
    // fresh one instead.
    // The reset may come from inside the object's own decrypt (a stream error handled while
    // the data is read): it is kept until this object goes.
    if (preparing_.joinable())
        preparing_.join();
    if (tls_)
        retired_.push_back(std::move(tls_));
    ended_ = true;
}

bool PreparedTls::handshake()
{
    ended_ = false;
    return ready()->handshake();
}

bool PreparedTls::isSecure() const { return tls_ && !preparing_.joinable() && tls_->isSecure(); }

bool PreparedTls::hasChannelBinding() const
{
    return tls_ && !preparing_.joinable() && tls_->hasChannelBinding();
}

const std::string PreparedTls::channelBinding() const
{
    return tls_ && !preparing_.joinable() ? tls_->channelBinding() : gloox::EmptyString;
}

void PreparedTls::setCACerts(const gloox::StringList &cacerts)
{
    cas_ = cacerts;
    ready()->setCACerts(cacerts);
}

const gloox::CertInfo &PreparedTls::fetchTLSInfo() const
{
    return tls_ && !preparing_.joinable() ? tls_->fetchTLSInfo() : m_certInfo;
}

void PreparedTls::setClientCert(const std::string &clientKey, const std::string &clientCerts)
{
    ready()->setClientCert(clientKey, clientCerts);
}

} // namespace vexo

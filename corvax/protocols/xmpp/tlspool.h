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

// gloox's TLS for one connection, lent from a pool and made ready away from the main loop.
//
// gloox's GnuTLS back end never frees its credentials (the system's whole trust store,
// megabytes) when its TLS object is deleted, so a new object per connection would leak them:
// the back end's objects are kept and lent out again to the next connection to the same
// server, and memory stays at the most connections ever open at once.
//
// Starting the back end reads and parses the system's CA bundle, and so does starting it
// afresh after a connection: tens of milliseconds. Both run on a worker thread as soon as
// the object is made (the stream needs a few round trips before it asks for TLS); the object
// is touched by the worker alone until the main loop first needs it. Main loop only otherwise.

#include <gloox/tlsbase.h>
#include <gloox/tlshandler.h>

#include <string>

namespace vexo {

struct TlsPoolEntry;

class PooledTls : public gloox::TLSBase {
public:
    // cas: certificate files trusted beside the system's (the back end keeps them only when
    // they are given after its own start, so every lending gives them again).
    PooledTls(gloox::TLSHandler *handler, const std::string &server, gloox::StringList cas = {});
    ~PooledTls() override;
    PooledTls(const PooledTls &) = delete;
    PooledTls &operator=(const PooledTls &) = delete;

    // The object starts itself; init() only waits for that.
    bool init(const std::string &clientKey = gloox::EmptyString,
              const std::string &clientCerts = gloox::EmptyString,
              const gloox::StringList &cacerts = gloox::StringList()) override;
    bool encrypt(const std::string &data) override;
    int decrypt(const std::string &data) override;
    void cleanup() override;
    bool handshake() override;
    bool isSecure() const override;
    bool hasChannelBinding() const override;
    const std::string channelBinding() const override;
    void setCACerts(const gloox::StringList &cacerts) override;
    const gloox::CertInfo &fetchTLSInfo() const override;
    void setClientCert(const std::string &clientKey, const std::string &clientCerts) override;

    // How many back-end objects the pool holds (lent or free).
    static size_t pooled();

private:
    bool preparing() const;

    TlsPoolEntry *entry_;
    gloox::StringList cas_;
    // Reset by the connection: what it still sends or receives is of no use to anyone.
    bool ended_ = false;
};

} // namespace vexo

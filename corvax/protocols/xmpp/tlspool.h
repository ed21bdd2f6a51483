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

// gloox's TLS for one connection, lent from a pool. gloox's GnuTLS back end never frees its
// credentials (the system's whole trust store, megabytes) when its TLS object is deleted,
// so each connection would leak them. The back end's objects are kept instead and lent out
// again, reset, to the next connection to the same server: memory stays at the most
// connections ever open at once. Main loop only.

#include <gloox/tlsbase.h>
#include <gloox/tlshandler.h>

#include <string>

namespace vexo {

struct TlsPoolEntry;

class PooledTls : public gloox::TLSBase {
public:
    // The object starts initialised; init() only reports that.
    PooledTls(gloox::TLSHandler *handler, const std::string &server);
    ~PooledTls() override;
    PooledTls(const PooledTls &) = delete;
    PooledTls &operator=(const PooledTls &) = delete;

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
    TlsPoolEntry *entry_;
};

} // namespace vexo

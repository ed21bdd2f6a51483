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

// gloox's TLS for one connection, made ready away from the main loop. Starting the TLS
// library's client reads and parses the system's CA bundle, and resetting it after a
// connection ends reads it again: both took tens of milliseconds on the main loop. Here the
// start runs on a worker thread as soon as the connection is made (the stream needs a few
// round trips before it asks for TLS), and the reset only ends the TLS: what the connection
// still carries after it is dropped, and a later handshake on the same object starts afresh.

#include <gloox/tlsbase.h>
#include <gloox/tlsdefault.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vexo {

class PreparedTls : public gloox::TLSBase {
public:
    // handler: the gloox client; cas: the certificate files trusted beside the system's.
    PreparedTls(gloox::TLSHandler *handler, const std::string &server, gloox::StringList cas);
    ~PreparedTls() override;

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

private:
    void start();
    gloox::TLSDefault *ready();

    gloox::TLSHandler *handler_;
    std::string server_;
    gloox::StringList cas_;
    std::unique_ptr<gloox::TLSDefault> tls_;
    std::vector<std::unique_ptr<gloox::TLSDefault>> retired_;
    std::thread preparing_;
    bool ended_ = false;
};

} // namespace vexo

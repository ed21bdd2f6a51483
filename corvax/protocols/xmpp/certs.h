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

// Server certificates: the files the TLS layer trusts (the system's bundle and the
// certificates the member accepted, one PEM file per host), and a probe that fetches the
// certificate a server presents after STARTTLS so that the member can be asked about it.

#include <functional>
#include <list>
#include <string>

namespace vexo {

// The folder of the core's pool of accepted server certificates, in the user folder.
std::string cert_store_dir();

// The system's CA bundle when present, then every "*.pem" in store_dir.
std::list<std::string> trust_files(const std::string &store_dir);
// The certificates the member accepted: every "*.pem" in store_dir, in name order.
std::list<std::string> accepted_files(const std::string &store_dir);

// A host name that is safe as a file name, or "" when it is not a plausible host.
std::string cert_file_name(const std::string &host);

// Keeps pem as the accepted certificate of host in the core's pool of server certificates
// (under the host's lower-case name); false for an implausible host or no certificate.
bool cert_accept(const std::string &host, const std::string &pem);

// The SHA-256 fingerprint of the first certificate in pem, as "AB:CD:...", or "".
std::string cert_fingerprint(const std::string &pem);

struct CertProbe;
// pem and its fingerprint, or an error text; called once from the main loop unless cancelled.
using CertProbeDone = std::function<void(const std::string &pem, const std::string &fingerprint,
                                         const std::string &error)>;
// Connects to host:port, asks the server of domain for STARTTLS and takes its certificate
// without trusting it. Nothing is sent after the handshake.
CertProbe *cert_probe_start(const std::string &host, int port, const std::string &domain,
                            CertProbeDone done);
void cert_probe_cancel(CertProbe *probe);

} // namespace vexo

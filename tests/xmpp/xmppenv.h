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

// Where the test Prosody runs (see tests/fixtures/prosody.cmake).

#include "testsupport.h"

#include <glib.h>

#include <string>

namespace xmpptest {

inline std::string env(const char *name, const char *fallback = "")
{
    const char *v = g_getenv(name);
    return v != nullptr ? v : fallback;
}
inline int port() { return std::atoi(env("OSTREL_XMPP_PORT", "0").c_str()); }
inline std::string domain() { return env("OSTREL_XMPP_DOMAIN", "localhost"); }
inline std::string muc() { return env("OSTREL_XMPP_MUC", "conference.localhost"); }
inline std::string ca() { return env("OSTREL_XMPP_CA"); }
inline std::string password(const std::string &user) { return user + "-secret"; }
inline std::string jid(const std::string &user) { return user + "@" + domain(); }

using ostrel_test::StallMeter;

} // namespace xmpptest

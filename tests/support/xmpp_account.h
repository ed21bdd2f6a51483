/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// A member's account on the test's Prosody (OSTREL_XMPP_PORT, OSTREL_XMPP_DOMAIN), for tests
// that run the core with the XMPP protocol.

#include <corvax/account.h>
#include <corvax/status.h>

#include <cstdlib>
#include <string>

#include "testsupport.h"

namespace ostrel_test {

inline std::string xmpp_domain()
{
    const char *d = g_getenv("OSTREL_XMPP_DOMAIN");
    return d != nullptr ? d : "localhost";
}

// user@domain/resource with the fixture's password ("<user>-secret"), remembered, reaching
// the server on 127.0.0.1; the account the core has by that name, or a new one.
inline CorvaxAccount *xmpp_test_account(const std::string &user, const std::string &resource)
{
    std::string name = user + "@" + xmpp_domain() + "/" + resource;
    CorvaxAccount *a = corvax_accounts_find(name.c_str(), "vexo-jabber");
    if (a == nullptr) {
        a = corvax_account_new(name.c_str(), "vexo-jabber");
        corvax_accounts_add(a);
    }
    // Signing out forgets a password that is not remembered.
    corvax_account_set_remember_password(a, TRUE);
    corvax_account_set_password(a, (user + "-secret").c_str());
    corvax_account_set_string(a, "connect_server", "127.0.0.1");
    const char *port = g_getenv("OSTREL_XMPP_PORT");
    corvax_account_set_int(a, "port", std::atoi(port != nullptr ? port : "0"));
    return a;
}

// Enables the account for ui and waits until it is connected.
inline bool xmpp_sign_on(CorvaxAccount *a, const char *ui = "gtk-yelt", int timeout_ms = 20000)
{
    corvax_account_set_enabled(a, ui, TRUE);
    if (corvax_account_is_disconnected(a)) {
        corvax_account_set_status(a, "available", TRUE, nullptr);
        if (corvax_account_is_disconnected(a))
            corvax_account_connect(a);
    }
    return run_until([&] { return corvax_account_is_connected(a); }, timeout_ms);
}

} // namespace ostrel_test

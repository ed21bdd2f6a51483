/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The world account file ostrel.xml in the user folder: loaded as at start-up (its sealed
// password opened), saved, and what was saved loaded again with the same e-mail.

#include "oaccount.h"

#include <corvax/util.h>

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_userdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        ostrel_fuzz::private_settings();
        corvax_util_set_user_dir(ostrel_fuzz::user_dir().c_str());
        return true;
    }();
    (void)ready;
    ostrel_fuzz::empty_user_dir();
    ostrel_fuzz::write_user_file("ostrel.xml", std::string(reinterpret_cast<const char *>(data), size));

    OstrelAccount *account = ostrel_accountLoad();
    if (account == nullptr)
        return 0;
    std::string email = ostrel_accountGetEmail(account) != nullptr ? ostrel_accountGetEmail(account) : "";
    ostrel_accountGetPassword(account);
    ostrel_accountGetRememberPassword(account);
    if (!email.empty()) {
        saveAccount(account);
        OstrelAccount *again = ostrel_accountLoad();
        if (again == nullptr || g_strcmp0(ostrel_accountGetEmail(again), email.c_str()) != 0)
            abort(); // a saved account file reads back with another e-mail
        ostrel_accountFree(again);
    }
    ostrel_accountFree(account);
    return 0;
}

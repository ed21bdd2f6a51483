/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The core's files in the user folder, read as at start-up: the first line names the file
// (accounts.xml, blist.xml, status.xml or pounces.xml), the rest is its text. Each is read
// into a running core, the way the core reads it when it starts.

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/core.h>
#include <corvax/eventloop.h>
#include <corvax/pounce.h>
#include <corvax/savedstatus.h>
#include <corvax/util.h>

#include <glib.h>

#include <cstdint>
#include <string>

#include "fuzz_userdir.h"

namespace {

guint add_timeout(guint interval, GSourceFunc function, gpointer data) { return g_timeout_add(interval, function, data); }
gboolean remove_source(guint handle) { return g_source_remove(handle); }
guint add_timeout_seconds(guint interval, GSourceFunc function, gpointer data)
{
    return g_timeout_add_seconds(interval, function, data);
}

// Saves wait for timers that never fire here: nothing the fuzzer made is written back.
CorvaxEventLoopUiOps eventloop = {add_timeout, remove_source, nullptr, remove_source, nullptr, add_timeout_seconds};
CorvaxCoreUiOps core_ops = {};

bool start()
{
    corvax_util_set_user_dir(ostrel_fuzz::user_dir().c_str());
    corvax_core_set_ui_ops(&core_ops);
    corvax_eventloop_set_ui_ops(&eventloop);
    return corvax_core_init("fuzz") != FALSE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = start();
    if (!started)
        return 0;
    std::string in(reinterpret_cast<const char *>(data), size);
    size_t nl = in.find('\n');
    if (nl == std::string::npos)
        return 0;
    std::string name = in.substr(0, nl), text = in.substr(nl + 1);
    ostrel_fuzz::empty_user_dir();

    if (name == "accounts.xml") {
        // The buddy list holds the accounts' buddies: it goes first and comes back after.
        corvax_pounces_uninit();
        corvax_blist_uninit();
        corvax_accounts_uninit();
        ostrel_fuzz::write_user_file(name, text);
        corvax_accounts_init();
        corvax_blist_init();
        corvax_blist_load();
        corvax_pounces_init();
    } else if (name == "blist.xml") {
        corvax_blist_uninit();
        ostrel_fuzz::write_user_file(name, text);
        corvax_blist_init();
        corvax_blist_load();
    } else if (name == "status.xml") {
        corvax_savedstatuses_uninit();
        ostrel_fuzz::write_user_file(name, text);
        corvax_savedstatuses_init();
        corvax_savedstatus_get_current();
        corvax_savedstatus_get_startup();
    } else if (name == "pounces.xml") {
        corvax_pounces_uninit();
        ostrel_fuzz::write_user_file(name, text);
        corvax_pounces_init();
        corvax_pounces_load();
    }
    return 0;
}

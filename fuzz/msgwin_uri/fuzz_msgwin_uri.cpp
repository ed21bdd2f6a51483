/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The bytes another program sends with the message window's address request, as the window
// checks them and the core takes the address apart for the handler of its scheme. A handler
// for every scheme looks at what it is given: a lower-case scheme, and text everywhere.

#include "winmoxtel.h"

#include <corvax/core.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include <glib.h>

#include <cstdint>
#include <cstdlib>

namespace {

int handle;

// Of the type the core's marshaller calls it through.
int check_handler(void *proto_arg, void *cmd_arg, void *params_arg, void *)
{
    auto *proto = static_cast<const char *>(proto_arg);
    auto *cmd = static_cast<const char *>(cmd_arg);
    auto *params = static_cast<GHashTable *>(params_arg);
    for (const char *p = proto; *p != '\0'; p++)
        if (g_ascii_isupper(*p))
            abort();
    if (!g_utf8_validate(cmd, -1, nullptr))
        abort();
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, params);
    while (g_hash_table_iter_next(&it, &k, &v))
        if (!g_utf8_validate(static_cast<const char *>(k), -1, nullptr) ||
            !g_utf8_validate(static_cast<const char *>(v), -1, nullptr))
            abort();
    return TRUE;
}

bool start_core()
{
    char *dir = g_dir_make_tmp("ostrel-fuzz-uri-XXXXXX", nullptr);
    corvax_util_set_user_dir(dir);
    g_free(dir);
    if (!corvax_core_init("fuzz"))
        return false;
    corvax_signal_connect(corvax_get_core(), "uri-handler", &handle, CORVAX_CALLBACK(check_handler), nullptr);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool core = start_core();
    if (!core)
        return 0;
    gchar *uri = winmoxtel_uri_from_message(data, size);
    if (uri == nullptr)
        return 0;
    corvax_got_protocol_handler_uri(uri);
    g_free(uri);
    return 0;
}

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// A URI list dropped on a conversation by another program, turned into file names.

#include <corvax/util.h>

#include <glib.h>

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    GList *names = corvax_uri_list_extract_filenames(text.c_str());
    for (GList *l = names; l != nullptr; l = l->next)
        if (static_cast<const char *>(l->data)[0] != '/')
            __builtin_trap(); // a file address always names an absolute path
    g_list_free_full(names, g_free);
    return 0;
}

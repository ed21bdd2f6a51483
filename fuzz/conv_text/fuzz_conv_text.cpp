/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// What a conversation reads in the texts and names a peer sends before it shows them: the
// sender's address shortened for display, an action prefix taken off the message, and the
// direction of the message's first letter.

#include <corvax/util.h>

#include <glib.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "gtkconv-private.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    if (in.find('\0') != std::string::npos)
        return 0;

    char *pretty = get_pretty_name(in.c_str());
    if (strlen(pretty) > in.size())
        __builtin_trap(); // a display name is never longer than the address
    g_free(pretty);

    char *copy = g_strdup(in.c_str());
    if (corvax_message_meify(copy, gssize(in.size())) && strlen(copy) + 4 != in.size())
        __builtin_trap(); // exactly the four bytes of the prefix go
    g_free(copy);

    corvax_markup_is_rtl(in.c_str());
    return 0;
}

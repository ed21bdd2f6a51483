/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The language filter over what a peer sends, before it is shown: the plain-text masking and
// the masking of the text between the tags of a message's markup.

#include <glib.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ostrel_filter.h"

namespace {

std::string take(gchar *s)
{
    std::string out = s;
    g_free(s);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    if (in.find('\0') != std::string::npos)
        return 0;

    std::string plain = take(filterPlainText(in.c_str(), -1));
    // Masking leaves no listed word behind: a second pass changes nothing.
    if (take(filterPlainText(plain.c_str(), -1)) != plain)
        __builtin_trap();
    if (take(filterPlainText(in.c_str(), gssize(size / 2))) != take(filterPlainText(in.substr(0, size / 2).c_str(), -1)))
        __builtin_trap(); // a length cuts like the shorter text

    std::string markup = take(ostrel_filterMarkup(in.c_str()));
    if (take(ostrel_filterMarkup(markup.c_str())) != markup)
        __builtin_trap();
    // Without a listed word anywhere the markup stays byte for byte.
    if (plain == in && markup != in)
        __builtin_trap();
    // Only ASCII words are replaced by ASCII: valid text stays valid.
    if (g_utf8_validate(in.c_str(), -1, nullptr) && !g_utf8_validate(markup.c_str(), -1, nullptr))
        __builtin_trap();
    return 0;
}

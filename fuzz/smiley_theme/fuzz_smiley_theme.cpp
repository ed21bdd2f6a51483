/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// A smiley theme's "theme" file, as found in the member's "smileys" folder: read for its
// header, then whole. Every shortcut that reaches a view is whole UTF-8 of at most a word's
// bytes, and a header-only read finds the same header.

#include "gtkthemes-private.h"

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto read = [&](bool load, moxtel_themes::FileHeader &header, std::vector<moxtel_themes::FileSection> &sections) {
        FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
        if (f == nullptr)
            return false;
        moxtel_themes::read_theme_file(f, load, header, sections);
        fclose(f);
        return true;
    };
    if (size == 0)
        return 0;
    moxtel_themes::FileHeader only, whole;
    std::vector<moxtel_themes::FileSection> none, sections;
    if (!read(false, only, none) || !read(true, whole, sections))
        return 0;
    if (!none.empty())
        abort();
    if (only.name != whole.name || only.desc != whole.desc || only.author != whole.author || only.icon != whole.icon)
        abort();
    for (const auto &section : sections)
        for (const auto &s : section.smileys) {
            if (s.shortcut.empty() || s.image.empty() || s.shortcut.size() > moxtel_themes::kMaxWord ||
                s.image.size() > moxtel_themes::kMaxWord)
                abort();
            if (!g_utf8_validate(s.shortcut.data(), gssize(s.shortcut.size()), nullptr))
                abort();
        }
    return 0;
}

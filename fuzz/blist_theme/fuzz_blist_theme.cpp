/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
/* A buddy-list theme file read by the theme loader; a theme that comes out must be whole. */
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "gtkblist-theme-loader.h"
#include "gtkblist-theme.h"

namespace {

std::string scratch;
CorvaxThemeLoader *loader = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (loader == nullptr) {
        gchar *dir = g_dir_make_tmp("fuzz-blist-theme-XXXXXX", nullptr);
        if (!dir)
            abort();
        scratch = dir;
        g_free(dir);
        loader = CORVAX_THEME_LOADER(
            g_object_new(MOXTEL_TYPE_BLIST_THEME_LOADER, "type", "blist", NULL));
    }
    std::string file = scratch + "/theme.xml";
    g_file_set_contents(file.c_str(), reinterpret_cast<const char *>(data),
                        static_cast<gssize>(size), nullptr);
    CorvaxTheme *theme = corvax_theme_loader_build(loader, scratch.c_str());
    if (theme != nullptr) {
        MoxtelBlistTheme *t = MOXTEL_BLIST_THEME(theme);
        if (corvax_theme_get_name(theme) == nullptr || moxtel_blist_theme_get_layout(t) == nullptr ||
            moxtel_blist_theme_get_status_text_info(t) == nullptr ||
            moxtel_blist_theme_get_expanded_text_info(t) == nullptr)
            abort();
        g_object_unref(theme);
    }
    g_unlink(file.c_str());
    return 0;
}

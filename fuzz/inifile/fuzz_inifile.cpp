/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// An ini file as the platform reads it (the patcher folder's analytics state, written by
// others in the Windows layout): read, one value written, read back, a section removed.

#include <platform/inifile.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::string &path()
{
    static std::string p = [] {
        gchar *dir = g_dir_make_tmp("ostrel-fuzz-ini-XXXXXX", nullptr);
        std::string file = std::string(dir != nullptr ? dir : "/tmp") + "/ga.ini";
        g_free(dir);
        return file;
    }();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_file_set_contents(path().c_str(), reinterpret_cast<const char *>(data), gssize(size), nullptr))
        return 0;
    for (const char *key : {"Domain", "Account", "GUID", "Track", "CookieTimestamp", "FirstVisit",
                            "PreviousVisit", "CurrentVisit", "NumberVisit", "Upgrade"})
        g_free(plat_ini_get_string(path().c_str(), "GA", key, "none"));

    // What is written is what is read next.
    if (plat_ini_set_string(path().c_str(), "GA", "CurrentVisit", "1234567890", nullptr)) {
        gchar *back = plat_ini_get_string(path().c_str(), "GA", "CurrentVisit", nullptr);
        if (back == nullptr || g_strcmp0(back, "1234567890") != 0)
            abort();
        g_free(back);
    }
    if (plat_ini_delete_section(path().c_str(), "GA", nullptr)) {
        gchar *gone = plat_ini_get_string(path().c_str(), "GA", "CurrentVisit", "gone");
        if (g_strcmp0(gone, "gone") != 0)
            abort();
        g_free(gone);
    }
    return 0;
}

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
/* Tar archives (and gzip-wrapped ones) unpacked into a scratch folder. The first byte picks
 * the options; after each run nothing may lie outside the scratch folder's "dest". */
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "untar.h"
#include "winmoxtel_gz.h"

namespace {

std::string scratch;

void remove_tree(const std::string &path)
{
    GDir *dir = g_dir_open(path.c_str(), 0, nullptr);
    if (dir) {
        while (const char *name = g_dir_read_name(dir)) {
            std::string child = path + "/" + name;
            if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR) &&
                !g_file_test(child.c_str(), G_FILE_TEST_IS_SYMLINK))
                remove_tree(child);
            else
                g_unlink(child.c_str());
        }
        g_dir_close(dir);
    }
    g_rmdir(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (scratch.empty()) {
        gchar *dir = g_dir_make_tmp("fuzz-untar-XXXXXX", nullptr);
        if (!dir)
            abort();
        scratch = dir;
        g_free(dir);
    }
    if (size == 0)
        return 0;
    // ABSPATH would let the input choose where to write: never here.
    const int options = data[0] & (UNTAR_LISTING | UNTAR_QUIET | UNTAR_VERBOSE | UNTAR_FORCE |
                                   UNTAR_CONVERT);
    const bool gz = (data[0] & 0x80) != 0;
    std::string in = scratch + "/in";
    std::string dest = scratch + "/dest";
    g_mkdir(dest.c_str(), 0700);
    g_file_set_contents(in.c_str(), reinterpret_cast<const char *>(data + 1),
                        static_cast<gssize>(size - 1), nullptr);
    if (gz)
        winmoxtel_gz_untar(in.c_str(), dest.c_str());
    else
        untar(in.c_str(), dest.c_str(), static_cast<untar_opt>(options));
    // Only "in" and "dest" may exist beside each other.
    GDir *dir = g_dir_open(scratch.c_str(), 0, nullptr);
    while (const char *name = dir ? g_dir_read_name(dir) : nullptr) {
        std::string n = name;
        if (n != "in" && n != "dest")
            abort();
    }
    if (dir)
        g_dir_close(dir);
    remove_tree(dest);
    g_unlink(in.c_str());
    return 0;
}

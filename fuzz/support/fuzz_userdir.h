/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// A private user folder for a fuzz target, emptied before each input so that files set aside
// by one input neither pile up nor change what the next one reads.

#include <glib.h>
#include <glib/gstdio.h>

#include <string>

namespace ostrel_fuzz {

// Points the program's settings (registry store, desktop folders) into the private folder
// before anything reads them, so that a target never touches the user's own.
inline const std::string &user_dir();

inline void private_settings()
{
    const std::string &dir = user_dir();
    g_setenv("HOME", dir.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (dir + "/data").c_str(), TRUE);
    g_setenv("OSTREL_REGISTRY_USER", (dir + "/registry/user.ini").c_str(), TRUE);
    g_setenv("OSTREL_REGISTRY_MACHINE", (dir + "/registry/machine.ini").c_str(), TRUE);
    g_mkdir_with_parents((dir + "/registry").c_str(), 0700);
}

inline const std::string &user_dir()
{
    static const std::string dir = [] {
        gchar *made = g_dir_make_tmp("ostrel-fuzz-XXXXXX", nullptr);
        std::string d = made != nullptr ? made : "/tmp";
        g_free(made);
        return d;
    }();
    return dir;
}

// Removes the files of a folder (not its folders).
inline void empty_dir(const std::string &dir)
{
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    if (d == nullptr)
        return;
    while (const char *name = g_dir_read_name(d)) {
        std::string path = dir + "/" + name;
        if (!g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
            g_unlink(path.c_str());
    }
    g_dir_close(d);
}

inline void empty_user_dir() { empty_dir(user_dir()); }

// Writes what the fuzzer made as a file of the user folder.
inline void write_user_file(const std::string &name, const std::string &contents)
{
    std::string path = user_dir() + "/" + name;
    g_file_set_contents(path.c_str(), contents.data(), gssize(contents.size()), nullptr);
}

} // namespace ostrel_fuzz

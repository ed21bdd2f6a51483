/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 *
 * Ostrel is free software: you can redistribute it and/or modify it under the
 * terms of the GNU General Public License as published by the Free Software
 * Foundation, either version 3 of the License, or (at your option) any later
 * version. It is distributed WITHOUT ANY WARRANTY; see the LICENSE file.
 *
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

#include <corvax/eventloop.h>
#include <corvax/prefs.h>
#include <corvax/util.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"

using namespace ostrel_test;

// A fresh user folder and an empty preference tree for every test.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvax_util_set_user_dir(dir.path().c_str());
        corvax_eventloop_set_ui_ops(nullptr);
    }
    void TearDown() override
    {
        corvax_prefs_uninit();
        corvax_eventloop_set_ui_ops(nullptr);
    }
    std::string user_file(const std::string &name) const { return dir.file(name); }

    TempDir dir;
};

// Files in a folder whose names start with prefix.
inline std::vector<std::string> files_with_prefix(const std::string &folder, const std::string &prefix)
{
    std::vector<std::string> out;
    GDir *d = g_dir_open(folder.c_str(), 0, nullptr);
    if (d == nullptr)
        return out;
    while (const char *name = g_dir_read_name(d))
        if (g_str_has_prefix(name, prefix.c_str()))
            out.emplace_back(name);
    g_dir_close(d);
    return out;
}

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "testsupport.h"

#include <algorithm>

#include <glib/gstdio.h>

#include <cstdlib>
#include <stdexcept>

namespace ostrel_test {

namespace {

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

TempDir::TempDir()
{
    const char *base = g_getenv("OSTREL_TEST_TMP");
    std::string tmpl = std::string(base ? base : g_get_tmp_dir()) + "/tmp-XXXXXX";
    gchar *made = g_mkdtemp(tmpl.data());
    if (!made)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = made;
}

TempDir::~TempDir() { remove_tree(path_); }

bool run_until(const std::function<bool()> &pred, int timeout_ms)
{
    gint64 end = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    while (!pred()) {
        if (g_get_monotonic_time() >= end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

void run_for(int ms)
{
    gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    while (g_get_monotonic_time() < end) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
}

std::vector<std::string> dir_entries(const std::string &dir)
{
    std::vector<std::string> out;
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    for (const char *e; d != nullptr && (e = g_dir_read_name(d)) != nullptr;)
        out.push_back(e);
    if (d != nullptr)
        g_dir_close(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_file(const std::string &path)
{
    gchar *text = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(path.c_str(), &text, &len, nullptr))
        return {};
    std::string out(text, len);
    g_free(text);
    return out;
}

void write_file(const std::string &path, const std::string &contents)
{
    gchar *dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    if (!g_file_set_contents(path.c_str(), contents.data(), gssize(contents.size()), nullptr))
        throw std::runtime_error("cannot write " + path);
}

std::string source_dir()
{
    const char *d = g_getenv("OSTREL_SOURCE_DIR");
    return d ? d : OSTREL_SOURCE_DIR;
}

std::string tree_dir()
{
    const char *d = g_getenv("OSTREL_TREE");
    return d ? d : OSTREL_TREE;
}

} // namespace ostrel_test

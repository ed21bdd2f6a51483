/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Log files in the user folder as the core reads them back: the first line names the file, the
// rest is its text. The core lists the folder, reads the log as markup and searches it.

#include <corvax/log.h>
#include <corvax/util.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <string>

namespace {

std::string folder()
{
    static std::string dir;
    if (dir.empty()) {
        char *tmp = g_dir_make_tmp("ostrel-fuzz-log-XXXXXX", nullptr);
        dir = tmp != nullptr ? tmp : "/tmp";
        g_free(tmp);
        corvax_util_set_user_dir(dir.c_str());
    }
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    size_t nl = in.find('\n');
    std::string name = in.substr(0, nl == std::string::npos ? in.size() : nl);
    std::string text = nl == std::string::npos ? std::string() : in.substr(nl + 1);
    if (name.find('\0') != std::string::npos)
        return 0;
    struct tm tm;
    corvax_log_parse_file_name(name.c_str(), &tm);

    folder();
    char *dir = corvax_log_get_log_dir(CORVAX_LOG_IM, "friend", nullptr);
    g_mkdir_with_parents(dir, 0700);
    // Only a name of one component: the fuzzer must not write elsewhere.
    std::string file = name.find('/') == std::string::npos && !name.empty() && name[0] != '.'
                           ? name
                           : std::string("20260101000000.txt");
    char *path = g_build_filename(dir, file.c_str(), nullptr);
    g_file_set_contents(path, text.data(), gssize(text.size()), nullptr);
    GList *logs = corvax_log_get_logs(CORVAX_LOG_IM, "friend", nullptr);
    for (GList *l = logs; l != nullptr; l = l->next) {
        auto *log = static_cast<CorvaxLog *>(l->data);
        CorvaxLogReadFlags flags;
        g_free(corvax_log_read(log, &flags));
        corvax_log_matches(log, "\xc3\x89t\xc3\xa9");
        corvax_log_get_size(log);
    }
    g_list_free_full(logs, (GDestroyNotify)corvax_log_free);
    g_unlink(path);
    g_free(path);
    g_free(dir);
    return 0;
}

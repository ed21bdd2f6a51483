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
#include "platform/sysinfo.h"
#include "platform/clock.h"
#include "private.h"

#include <gdk/gdk.h>
#include <glib/gstdio.h>
#include <gdk/gdkx.h>
#include <X11/extensions/scrnsaver.h>

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

gchar *exe_override = nullptr;
guint32 (*last_input_func)(void) = nullptr;

} // namespace

gchar *plat_exe_path(void)
{
    if (exe_override)
        return g_strdup(exe_override);
    return g_file_read_link("/proc/self/exe", nullptr);
}

void plat_set_exe_path_for_testing(const gchar *path)
{
    g_free(exe_override);
    exe_override = g_strdup(path);
}

const gchar *plat_appdata_dir(void) { return g_get_user_config_dir(); }

namespace {

bool private_folder(const gchar *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Without XDG_RUNTIME_DIR no folder is ours alone by construction: a fixed name in the
// temporary folder can be taken first by any user. So a folder is made fresh there (new, and
// 0700 from the start) and its name kept in a file of the user's own cache folder, where the
// user's other processes on this machine find it again. A name that no longer leads to a
// private folder of ours (gone with a restart, or opened up) is replaced by a fresh one.
gchar *fallback_base()
{
    const gchar *tmp = g_getenv("TMPDIR");
    if (tmp == nullptr || !g_path_is_absolute(tmp))
        tmp = "/tmp";
    gchar *cache = g_build_filename(g_get_user_cache_dir(), "ostrel", nullptr);
    if (g_mkdir_with_parents(cache, 0700) != 0) {
        g_warning("cannot create the folder %s: %s", cache, g_strerror(errno));
        g_free(cache);
        return nullptr;
    }
    gchar *file = g_strdup_printf("runtime-folder-%s", g_get_host_name());
    gchar *record = g_build_filename(cache, file, nullptr);
    g_free(file);
    g_free(cache);
    gchar *base = nullptr;
    {
        // Two processes starting at once must not make two folders.
        plat_detail::FileLock lock(std::string(record) + ".lock");
        gchar *known = nullptr;
        if (g_file_get_contents(record, &known, nullptr, nullptr) && g_path_is_absolute(g_strchomp(known)) &&
            private_folder(known)) {
            base = known;
        } else {
            g_free(known);
            gchar *made = g_strdup_printf("%s/ostrel-%u-XXXXXX", tmp, unsigned(geteuid()));
            if (g_mkdtemp_full(made, 0700) != nullptr &&
                g_file_set_contents(record, made, -1, nullptr)) {
                base = made;
            } else {
                g_warning("cannot make a private folder in %s: %s", tmp, g_strerror(errno));
                g_free(made);
            }
        }
    }
    g_free(record);
    return base;
}

} // namespace

gchar *plat_private_runtime_dir(const gchar *name)
{
    g_return_val_if_fail(name != nullptr && *name != '\0' && strchr(name, '/') == nullptr, nullptr);
    const gchar *runtime = g_getenv("XDG_RUNTIME_DIR");
    gchar *base = runtime != nullptr && g_path_is_absolute(runtime) ? g_strdup(runtime) : fallback_base();
    if (base == nullptr)
        return nullptr;
    gchar *path = g_build_filename(base, name, nullptr);
    g_free(base);
    if (mkdir(path, 0700) != 0 && errno != EEXIST) {
        g_warning("cannot create the private folder %s: %s", path, g_strerror(errno));
        g_free(path);
        return nullptr;
    }
    // It must be a real folder of ours, whatever was there before.
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        g_warning("the private folder %s is not a folder of this user", path);
        g_free(path);
        return nullptr;
    }
    if ((st.st_mode & 077) != 0 && chmod(path, 0700) != 0) {
        g_warning("cannot make the folder %s private: %s", path, g_strerror(errno));
        g_free(path);
        return nullptr;
    }
    return path;
}

gchar *plat_module_dir(gconstpointer address)
{
    g_return_val_if_fail(address != nullptr, nullptr);
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0')
        return nullptr;
    char resolved[PATH_MAX];
    gchar *file = nullptr;
    if (realpath(info.dli_fname, resolved) != nullptr)
        file = g_strdup(resolved);
    else
        file = g_file_read_link("/proc/self/exe", nullptr); // the main program has no name here
    if (file == nullptr)
        return nullptr;
    gchar *dir = g_path_get_dirname(file);
    g_free(file);
    return dir;
}

guint32 plat_tick_count(void) { return guint32(plat_clock_now_ms() & 0xffffffffu); }

guint32 plat_last_input_tick(void)
{
    if (last_input_func)
        return last_input_func();
    guint32 now = plat_tick_count();
    GdkDisplay *display = gdk_display_get_default();
    if (!display || !GDK_IS_DISPLAY(display))
        return now;
    Display *xd = GDK_DISPLAY_XDISPLAY(display);
    int event_base = 0, error_base = 0;
    if (!XScreenSaverQueryExtension(xd, &event_base, &error_base))
        return now;
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    if (!info)
        return now;
    guint32 idle = 0;
    if (XScreenSaverQueryInfo(xd, DefaultRootWindow(xd), info))
        idle = guint32(info->idle);
    XFree(info);
    return now - idle;
}

void plat_set_last_input_func(guint32 (*func)(void)) { last_input_func = func; }

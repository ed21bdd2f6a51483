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

gchar *plat_private_runtime_dir(const gchar *name)
{
    g_return_val_if_fail(name != nullptr && *name != '\0' && strchr(name, '/') == nullptr, nullptr);
    const gchar *runtime = g_getenv("XDG_RUNTIME_DIR");
    gchar *path;
    if (runtime != nullptr && g_path_is_absolute(runtime))
        path = g_build_filename(runtime, name, nullptr);
    else
        path = g_strdup_printf("/tmp/%s-%u", name, unsigned(geteuid()));
    if (mkdir(path, 0700) != 0 && errno != EEXIST) {
        g_warning("cannot create the private folder %s: %s", path, g_strerror(errno));
        g_free(path);
        return nullptr;
    }
    // Under /tmp anybody may have made it first: it must be a real folder of ours.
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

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
#include <gdk/gdkx.h>
#include <X11/extensions/scrnsaver.h>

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

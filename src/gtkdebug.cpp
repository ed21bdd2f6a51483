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
#include "gtkdebug.h"

#include "corvax/prefs.h"
#include "corvax/util.h"

namespace {

int debug_handle;

// The debug window itself comes with the rich-text view; until it exists no window is
// ever open, and lines are shown only while one is.
bool window_open = false;

const char *const log_domains[] = {
    nullptr, "Gdk", "Gtk", "GdkPixbuf", "GLib", "GModule", "GLib-GObject", "GThread",
};
guint log_handler_ids[G_N_ELEMENTS(log_domains)];

void moxtel_glib_log_handler(const gchar *domain, GLogLevelFlags flags, const gchar *msg,
                             gpointer user_data)
{
    CorvaxDebugLevel level;
    if (flags & G_LOG_LEVEL_ERROR)
        level = CORVAX_DEBUG_ERROR;
    else if (flags & G_LOG_LEVEL_CRITICAL)
        level = CORVAX_DEBUG_FATAL;
    else if (flags & G_LOG_LEVEL_WARNING)
        level = CORVAX_DEBUG_WARNING;
    else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
        level = CORVAX_DEBUG_INFO;
    else if (flags & G_LOG_LEVEL_DEBUG)
        level = CORVAX_DEBUG_MISC;
    else {
        corvax_debug_warning("gtkdebug", "Unknown glib logging level in %d\n", int(flags));
        level = CORVAX_DEBUG_MISC;
    }

    gchar *new_msg = msg ? corvax_utf8_try_convert(msg) : nullptr;
    gchar *new_domain = domain ? corvax_utf8_try_convert(domain) : nullptr;
    if (new_msg)
        corvax_debug(level, new_domain ? new_domain : "g_log", "%s\n", new_msg);
    g_free(new_msg);
    g_free(new_domain);
}

void discard_print(const gchar *) {}

CorvaxDebugUiOps ops = {
    moxtel_debug_print, moxtel_debug_is_enabled, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

extern "C" {

void *moxtel_debug_get_handle(void) { return &debug_handle; }
CorvaxDebugUiOps *moxtel_debug_get_ui_ops(void) { return &ops; }

gboolean moxtel_debug_is_enabled(void)
{
    return window_open && corvax_prefs_get_bool("/moxtel/debug/enabled");
}

void moxtel_debug_print(CorvaxDebugLevel level, const char *category, const char *arg_s)
{
    if (!moxtel_debug_is_enabled())
        return;
}

void moxtel_debug_init(void)
{
    corvax_prefs_add_none("/moxtel/debug");
    corvax_prefs_add_bool("/moxtel/debug/enabled", FALSE);
    corvax_prefs_add_int("/moxtel/debug/filterlevel", 0);
    corvax_prefs_add_int("/moxtel/debug/style", 3);
    corvax_prefs_add_bool("/moxtel/debug/toolbar", TRUE);
    corvax_prefs_add_int("/moxtel/debug/width", 450);
    corvax_prefs_add_int("/moxtel/debug/height", 250);
    corvax_prefs_add_string("/moxtel/debug/regex", "");
    corvax_prefs_add_bool("/moxtel/debug/filter", FALSE);
    corvax_prefs_add_bool("/moxtel/debug/invert", FALSE);
    corvax_prefs_add_bool("/moxtel/debug/case_insensitive", FALSE);
    corvax_prefs_add_bool("/moxtel/debug/highlight", FALSE);

    for (size_t i = 0; i < G_N_ELEMENTS(log_domains); i++)
        log_handler_ids[i] = g_log_set_handler(
            log_domains[i], GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
            moxtel_glib_log_handler, nullptr);

    if (!corvax_debug_is_enabled())
        g_set_print_handler(discard_print);
}

void moxtel_debug_uninit(void)
{
    corvax_debug_set_ui_ops(nullptr);
    corvax_prefs_disconnect_by_handle(&debug_handle);
}

} // extern "C"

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
#include <corvax/debug.h>
#include <corvax/prefs.h>

#include <stdio.h>
#include <time.h>

namespace {

CorvaxDebugUiOps *debug_ui_ops = nullptr;
gboolean debug_enabled = FALSE;
gboolean debug_timestamps = TRUE;
// Only the address of this variable is used: it is the owner key under which the preference
// callback is connected and disconnected.
int debug_handle;
CorvaxDebugWatcher debug_watcher = nullptr;
gpointer debug_watcher_data = nullptr;

const char *level_name(CorvaxDebugLevel level)
{
    switch (level) {
    case CORVAX_DEBUG_MISC: return "misc";
    case CORVAX_DEBUG_INFO: return "info";
    case CORVAX_DEBUG_WARNING: return "warning";
    case CORVAX_DEBUG_ERROR: return "error";
    case CORVAX_DEBUG_FATAL: return "fatal";
    default: return "?";
    }
}

// The boolean travels inside the pointer itself, so value is converted and not dereferenced.
void timestamps_changed(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    debug_timestamps = GPOINTER_TO_INT(value);
}

} // namespace

extern "C" {

// The table is kept by pointer, not copied, so it has to outlive its registration; NULL removes
// it.
void corvax_debug_set_ui_ops(CorvaxDebugUiOps *ops) { debug_ui_ops = ops; }
CorvaxDebugUiOps *corvax_debug_get_ui_ops(void) { return debug_ui_ops; }

void corvax_debug_set_enabled(gboolean enabled) { debug_enabled = enabled; }

// The watcher receives warnings and above even while console output is off; data is handed back to
// it unchanged with each message.
void corvax_debug_set_watcher(CorvaxDebugWatcher watcher, gpointer data)
{
    debug_watcher = watcher;
    debug_watcher_data = data;
}
gboolean corvax_debug_is_enabled(void) { return debug_enabled; }

// Formats a message once and gives it to up to three receivers in turn: the watcher, stderr and
// the front end. The other logging functions here all end up in this one.
void corvax_debug_vargs(CorvaxDebugLevel level, const char *category, const char *format,
                        va_list args)
{
    g_return_if_fail(level != CORVAX_DEBUG_ALL);
    g_return_if_fail(format != NULL);

    CorvaxDebugUiOps *ops = debug_ui_ops;
    // A front end without an is_enabled hook counts as wanting every message, as long as it has a
    // print hook.
    gboolean ui_wants = ops != nullptr && ops->print != nullptr &&
                        (ops->is_enabled == nullptr || ops->is_enabled());
    gboolean watched = debug_watcher != nullptr && level >= CORVAX_DEBUG_WARNING;
    // Leaving before the formatting keeps unwanted messages cheap; args is then not read at all.
    if (!debug_enabled && !ui_wants && !watched)
        return;

    gchar *text = g_strdup_vprintf(format, args);
    if (watched)
        debug_watcher(level, category, text, debug_watcher_data);
    if (debug_enabled) {
        // Console lines must stay readable whatever the text held.
        gchar *safe = g_utf8_make_valid(text, -1);
        GString *line = g_string_new(nullptr);
        if (debug_timestamps) {
            time_t now = time(nullptr);
            struct tm tm;
            localtime_r(&now, &tm);
            char stamp[32];
            // The stamp takes 11 characters, as in "(23:59:59) ", plus the terminator, so 32 bytes
            // are ample.
            strftime(stamp, sizeof stamp, "(%H:%M:%S) ", &tm);
            g_string_append(line, stamp);
        }
        // A category takes precedence over the level name: an error from "core" starts with "core:
        // ", one without a category with "error: ", and an info message without a category gets no
        // prefix.
        if (category != nullptr && *category != '\0')
            g_string_append_printf(line, "%s: ", category);
        else if (level >= CORVAX_DEBUG_WARNING)
            g_string_append_printf(line, "%s: ", level_name(level));
        // No newline is added, so the caller's format has to end the line.
        g_string_append(line, safe);
        fputs(line->str, stderr);
        fflush(stderr);
        g_string_free(line, TRUE);
        g_free(safe);
    }
    // The front end gets the text as formatted, without the stamp, prefix or UTF-8 repair of the
    // console line.
    if (ui_wants)
        ops->print(level, category, text);
    g_free(text);
}

void corvax_debug(CorvaxDebugLevel level, const char *category, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    corvax_debug_vargs(level, category, format, args);
    va_end(args);
}

// A variadic function cannot pass its "..." on directly, so each generated function opens its own
// va_list and hands that over.
#define CORVAX_DEBUG_LEVEL_FUNC(fname, level)                                         \
    void fname(const char *category, const char *format, ...)                         \
    {                                                                                  \
        va_list args;                                                                  \
        va_start(args, format);                                                        \
        corvax_debug_vargs(level, category, format, args);                             \
        va_end(args);                                                                  \
    }

CORVAX_DEBUG_LEVEL_FUNC(corvax_debug_misc, CORVAX_DEBUG_MISC)
CORVAX_DEBUG_LEVEL_FUNC(corvax_debug_info, CORVAX_DEBUG_INFO)
CORVAX_DEBUG_LEVEL_FUNC(corvax_debug_warning, CORVAX_DEBUG_WARNING)
CORVAX_DEBUG_LEVEL_FUNC(corvax_debug_error, CORVAX_DEBUG_ERROR)
CORVAX_DEBUG_LEVEL_FUNC(corvax_debug_fatal, CORVAX_DEBUG_FATAL)

void corvax_debug_init(void)
{
    corvax_prefs_add_none("/corvax/debug");
    corvax_prefs_add_bool("/corvax/debug/timestamps", TRUE);
    // The callback reports later changes only, so the current value is read here once.
    debug_timestamps = corvax_prefs_get_bool("/corvax/debug/timestamps");
    // Disconnecting first keeps a repeated init from leaving two callbacks connected.
    corvax_prefs_disconnect_by_handle(&debug_handle);
    corvax_prefs_connect_callback(&debug_handle, "/corvax/debug/timestamps", timestamps_changed,
                                  nullptr);
}

} // extern "C"

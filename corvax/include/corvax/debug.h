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

/* Debug output: to the debug UI operations, and to standard error while enabled. */

#include <glib.h>
#include <stdarg.h>

G_BEGIN_DECLS

typedef enum {
    CORVAX_DEBUG_ALL = 0,
    CORVAX_DEBUG_MISC,
    CORVAX_DEBUG_INFO,
    CORVAX_DEBUG_WARNING,
    CORVAX_DEBUG_ERROR,
    CORVAX_DEBUG_FATAL
} CorvaxDebugLevel;

/* The front end's table, slots in order. */
typedef struct {
    /* One formatted line (it usually ends in "\n"). */
    void (*print)(CorvaxDebugLevel level, const char *category, const char *arg_s);
    /* TRUE while the front end shows debug lines; when FALSE and console output is off,
     * lines are not even formatted. */
    gboolean (*is_enabled)(void);
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
} CorvaxDebugUiOps;

void corvax_debug_set_ui_ops(CorvaxDebugUiOps *ops);
CorvaxDebugUiOps *corvax_debug_get_ui_ops(void);

void corvax_debug(CorvaxDebugLevel level, const char *category, const char *format, ...)
    G_GNUC_PRINTF(3, 4);
void corvax_debug_vargs(CorvaxDebugLevel level, const char *category, const char *format,
                        va_list args) G_GNUC_PRINTF(3, 0);
void corvax_debug_misc(const char *category, const char *format, ...) G_GNUC_PRINTF(2, 3);
void corvax_debug_info(const char *category, const char *format, ...) G_GNUC_PRINTF(2, 3);
void corvax_debug_warning(const char *category, const char *format, ...) G_GNUC_PRINTF(2, 3);
void corvax_debug_error(const char *category, const char *format, ...) G_GNUC_PRINTF(2, 3);
void corvax_debug_fatal(const char *category, const char *format, ...) G_GNUC_PRINTF(2, 3);

/* Console output (standard error). Off by default. */
void corvax_debug_set_enabled(gboolean enabled);
gboolean corvax_debug_is_enabled(void);

/* Sees every line of warning level and above, whether or not anything shows it. The test
 * support installs one to fail a test on a warning it did not expect; one at a time, none
 * by default. */
typedef void (*CorvaxDebugWatcher)(CorvaxDebugLevel level, const char *category, const char *text,
                                   gpointer data);
void corvax_debug_set_watcher(CorvaxDebugWatcher watcher, gpointer data);

/* Reads "/corvax/debug/timestamps" for the console lines; called by the core's init. */
void corvax_debug_init(void);

G_END_DECLS

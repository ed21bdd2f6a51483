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

/*
 * Timers and socket watches. The core never uses GLib's main loop for these itself: every
 * call goes through the front end's table, read at the time of the call.
 */

#include <glib.h>

G_BEGIN_DECLS

typedef enum {
    CORVAX_INPUT_READ = 1 << 0,
    CORVAX_INPUT_WRITE = 1 << 1
} CorvaxInputCondition;

typedef void (*CorvaxInputFunction)(gpointer data, gint fd, CorvaxInputCondition condition);

/* The front end's table, slots in order. */
typedef struct {
    /* A timer calling function(data) every interval ms while it returns TRUE. */
    guint (*timeout_add)(guint interval, GSourceFunc function, gpointer data);
    gboolean (*timeout_remove)(guint handle);
    guint (*input_add)(int fd, CorvaxInputCondition cond, CorvaxInputFunction func,
                       gpointer user_data);
    gboolean (*input_remove)(guint handle);
    /* The pending error of a socket (getsockopt SO_ERROR); may be left empty. */
    int (*input_get_error)(int fd, int *error);
    guint (*timeout_add_seconds)(guint interval, GSourceFunc function, gpointer data);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
} CorvaxEventLoopUiOps;

void corvax_eventloop_set_ui_ops(CorvaxEventLoopUiOps *ops);
CorvaxEventLoopUiOps *corvax_eventloop_get_ui_ops(void);

/* 0 (and a critical) when no table is installed. */
guint corvax_timeout_add(guint interval, GSourceFunc function, gpointer data);
/* Whole seconds; falls back to timeout_add when the table has no seconds slot. */
guint corvax_timeout_add_seconds(guint interval, GSourceFunc function, gpointer data);
gboolean corvax_timeout_remove(guint handle);
guint corvax_input_add(int fd, CorvaxInputCondition cond, CorvaxInputFunction func,
                       gpointer user_data);
gboolean corvax_input_remove(guint handle);
/* 0 and *error set on success, as getsockopt; uses the table's slot when it has one. */
int corvax_input_get_error(int fd, int *error);

G_END_DECLS

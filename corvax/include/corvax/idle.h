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

/* Idle time: how long the member has not used the machine, reported to the accounts. */

#include <glib.h>
#include <time.h>

G_BEGIN_DECLS

/* The front end's table, slots in order. */
typedef struct {
    /* Seconds since the last input. */
    time_t (*get_time_idle)(void);
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
} CorvaxIdleUiOps;

void corvax_idle_set_ui_ops(CorvaxIdleUiOps *ops);
CorvaxIdleUiOps *corvax_idle_get_ui_ops(void);

/* Marks the member active now (after sending a message, say). */
void corvax_idle_touch(void);
/* Pretends the last activity was at the given time (wall clock); for tests and tools. */
void corvax_idle_set(time_t time);

/* Seconds the member has been idle by "/corvax/away/idle_reporting": "system" asks the
 * front end, "corvax" counts from the last corvax_idle_touch, "none" gives 0. */
time_t corvax_idle_get_time_idle(void);

void *corvax_idle_get_handle(void);
void corvax_idle_init(void);
void corvax_idle_uninit(void);

G_END_DECLS

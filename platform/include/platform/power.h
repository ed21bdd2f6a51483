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
 * Suspend and resume notices, from logind's PrepareForSleep signal on the system bus (TRUE
 * before the machine sleeps, FALSE after it woke up). Without a system bus or logind nothing
 * is ever reported and nothing fails. Notices arrive on the GLib main loop.
 */

#include <glib.h>

G_BEGIN_DECLS

typedef enum {
    PLAT_POWER_SUSPEND,
    PLAT_POWER_RESUME
} PlatPowerEvent;

typedef void (*PlatPowerFunc)(PlatPowerEvent event, gpointer data);

/* Starts reporting to func; the id stops it. The bus is watched while any watcher exists. */
guint plat_power_watch(PlatPowerFunc func, gpointer data);
void plat_power_unwatch(guint id);
/* Whether the system bus signal is subscribed (FALSE when there is no bus). */
gboolean plat_power_is_connected(void);

/* Test seam: reports an event to every watcher as if logind had sent it. */
void plat_power_emit_for_testing(PlatPowerEvent event);

G_END_DECLS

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
 * The one time seam of the program. "Now" is a monotonic millisecond clock, and every
 * timeout the front end or the core's event loop adds goes through here, so that a test
 * can install a virtual clock, move it forward and see exactly the timers that fall due,
 * without waiting for real seconds.
 */

#include <glib.h>

G_BEGIN_DECLS

/* Milliseconds on the monotonic clock, or on the virtual clock while one is installed. */
guint64 plat_clock_now_ms(void);

/* Like g_timeout_add and friends; ids of virtual timers never clash with GLib's. */
guint plat_clock_timeout_add(guint interval_ms, GSourceFunc func, gpointer data);
guint plat_clock_timeout_add_full(gint priority, guint interval_ms, GSourceFunc func,
                                  gpointer data, GDestroyNotify notify);
guint plat_clock_timeout_add_seconds(guint interval_s, GSourceFunc func, gpointer data);
/* Removes a timer made above (or any GLib source); FALSE when there was none. */
gboolean plat_clock_source_remove(guint id);

/* Test clock. Timers added while it is installed run only from plat_clock_advance. */
void plat_clock_install_virtual(guint64 start_ms);
void plat_clock_uninstall_virtual(void);
gboolean plat_clock_is_virtual(void);
/* Moves the virtual clock forward, running each timer that falls due in time order. */
void plat_clock_advance(guint64 ms);
/* Virtual timers that are still armed. */
guint plat_clock_pending_timeouts(void);

G_END_DECLS

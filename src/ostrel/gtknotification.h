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
 * Friends' presence in the world, and the notices that slide up in the bottom right corner
 * of the screen when a friend comes online, enters the world or enters the member's zone.
 * A friend's whereabouts travel in the XMPP tune status: "tune_url" holds the zone's world
 * address ("ostrel://..."), "tune_title" the zone's title.
 */

#include <gtk/gtk.h>

#include <corvax/blist.h>
#include <corvax/status.h>

G_BEGIN_DECLS

/*
 * Whether the buddy is online. The outputs may be NULL: in_world (a tune title is set),
 * user_name (the name up to its '@', new string) and location (the tune title, new string).
 */
gboolean ostrel_checkBuddyPresence(CorvaxBuddy *buddy, gboolean *in_world, gchar **user_name,
                                   gchar **location);

/* Handlers of the core buddy list's "buddy-signed-on" (data 1) and "buddy-signed-off" (0). */
void buddySignedOnOffCallback(CorvaxBuddy *buddy, gpointer data);
/* Handler of "buddy-status-changed"; old_status may be NULL for an independent status. */
void buddyStatusChangedCallback(CorvaxBuddy *buddy, CorvaxStatus *old_status,
                                CorvaxStatus *new_status);

void initNotification(void);
/* Closes every open notice. */
void cleanupNotification(void);

/*
 * Shows a notice for the player (their alias) with a second line, offering Meet in 3D when
 * in_3d is set; it slides in, stays timeout_ms and slides away. parent has no effect.
 * Returns the window, or NULL when the layout is missing.
 */
GtkWidget *showNotification(gpointer parent, const gchar *player_name, const gchar *activity,
                            gboolean in_3d, int timeout_ms);

G_END_DECLS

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

/* The world layer's side of the platform: the callback window the 3D client and the
 * patcher talk to, and the patcher component. */

#include <glib.h>

G_BEGIN_DECLS

#define OSTREL_CALLBACK_CLASS "wndClassOstrelTrayCallback"
#define OSTREL_CLIENT_CLASS "Ostrel 3D Game Client"
#define OSTREL_MSG_3D_NOTIFICATION "msgOstrelTray3DNotification"
#define OSTREL_MSG_PATCHER "msgOstrelTrayPatcher"

/* Creates the callback window "wndOstrelTrayCallback_<game id>"; FALSE when it could
 * not be made (the bridge then stays closed). */
gboolean ostrel_bridge_open(void);
void ostrel_bridge_close(void);
gboolean ostrel_bridge_is_open(void);
/* The callback window's id, 0 while closed. */
guint64 ostrel_bridge_window(void);

/* The client window learnt from copy-data messages; 0 while none. */
gboolean ostrel_bridge_client_known(void);
guint64 ostrel_bridge_client(void);
void ostrel_bridge_set_client(guint64 window);
/* The client's window looked up by its class; 0 when none. */
guint64 ostrel_bridge_find_client(void);
/* What a text sent to the client came to: delivered with the client's answer, or not, with
 * the platform's error code (PlatHwndError). */
typedef void (*OstrelBridgeAnswer)(gboolean delivered, glong answer, int error);
/* Sends a copy-data text to the client without waiting: done runs once, later, from the main
 * loop, also when the client does not answer within the send time-out; closing the bridge
 * forgets what is still out. */
void ostrel_bridge_send(const gchar *text, OstrelBridgeAnswer done);

/* The patcher component: loaded at the world layer's start, FALSE when unavailable. */
gboolean ostrel_patcher_open(void);
void ostrel_patcher_close(void);
gboolean ostrel_patcher_available(void);
void ostrel_patcher_cancel(void);
/* LaunchPatcherWithPatchUrl: the component's result (negative: it failed). */
gint32 ostrel_patcher_launch(int game_id, const gchar *world_url, const gchar *email, const gchar *patch_url);

G_END_DECLS

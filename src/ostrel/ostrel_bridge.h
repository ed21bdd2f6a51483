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

/* A copy-data text from the client, taken apart. Commands are known by their prefix without
 * regard to ASCII case; the fields a command does not use stay NULL. */
typedef enum {
    OSTREL_CLIENT_INVALID = 0, /* no command of the tray's */
    OSTREL_CLIENT_ROOM,        /* "-room": user, url ("" leaves the zone), title */
    OSTREL_CLIENT_CHAT,        /* "-chat": user (the whole rest) */
    OSTREL_CLIENT_TELL,        /* "-tell": user, arg (the player) */
    OSTREL_CLIENT_GOTO,        /* "-sgu": arg (the address, possibly "") */
    OSTREL_CLIENT_TRY_ON       /* "-stry": arg (the item, possibly "") */
} OstrelClientCommandKind;

typedef struct {
    OstrelClientCommandKind kind;
    /* "-room" and "-tell" without a blank after the user name carry nothing to do. */
    gboolean complete;
    gchar *user; /* at most 22 bytes for "-room" and "-tell" */
    gchar *url;  /* at most 500 bytes */
    gchar *title;
    gchar *arg;
} OstrelClientCommand;

/* Fills cmd from the text (which must end in a zero); clear it with the function below. */
void ostrel_parseClientCommand(const gchar *text, OstrelClientCommand *cmd);
void ostrel_clearClientCommand(OstrelClientCommand *cmd);

/* Text another program sent, fit for a log line: control and format characters, backslashes
 * and bytes that are no UTF-8 written as escapes, cut after 200 bytes with "...". Newly
 * allocated. */
gchar *ostrel_bridgeLogText(const gchar *text);

/* The patcher component: loaded at the world layer's start, FALSE when unavailable. */
gboolean ostrel_patcher_open(void);
void ostrel_patcher_close(void);
gboolean ostrel_patcher_available(void);
void ostrel_patcher_cancel(void);
/* LaunchPatcherWithPatchUrl: the component's result (negative: it failed). */
gint32 ostrel_patcher_launch(int game_id, const gchar *world_url, const gchar *email, const gchar *patch_url);

G_END_DECLS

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

/* What the 3D client and the patcher send the callback window, read without any state of
 * the world layer: the copy-data commands, and their text made fit for the log. */

#include <glib.h>

G_BEGIN_DECLS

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

G_END_DECLS

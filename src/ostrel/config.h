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
 * Endpoints and install folders of this installation. The game id comes from the
 * name of the folder that holds the launcher; it selects the IM server, the web
 * service and web site prefixes and the server-list address, which "network.cfg"
 * in the world's install folder may override. Install folders come from the
 * machine-wide registry store.
 */

#include <glib.h>

G_BEGIN_DECLS

/* The main world's id, used whenever the launcher's folder names no positive number. */
#define OSTREL_DEFAULT_GAME_ID 3296

typedef struct _IMServerMap {
    int gameId;
    const gchar *imServer;
    const gchar *yebUrlPrefix;      /* web services, ends in "/" */
    const gchar *webUrlPrefix;      /* web pages, ends in "/" */
    const gchar *yebServerListUrl;  /* holds one "%d" (built-in) or "{0}"-derived "%d"; may be NULL */
} IMServerMap;

/* Game id of this installation: computed at the first call, then cached. Usable before
 * the core starts. */
int ostrel_getGameId(void);

/* IM server host of this installation's game id. */
const gchar *ostrel_getIMServer(void);

/* Endpoint getters; the strings belong to this module and live for the run. */
const gchar *getIMServerByGameId(int gameId);
const gchar *getYebUrlPrefixByGameId(int gameId);
const gchar *getWebUrlPrefixByGameId(int gameId);
const gchar *getYebServerListUrlByGameId(int gameId);

/* The server-list address of a game id with its "%d" replaced by the decimal id as plain
 * text (no other character of the address is interpreted); newly allocated. */
gchar *ostrel_formatServerListUrl(int gameId);

/* Game id whose IM server is this host (ASCII case ignored); 0 when none. */
int getGameIdByIMServer(const gchar *host);

/* Install folder of a game; newly allocated, or NULL when the registry does not say. */
gchar *getGameInstallDir(int gameId);

/* The patcher's folder with a trailing '/', cached on the first successful read;
 * NULL while the registry does not say. */
const gchar *getPatcherDir(void);

/* Reads "network.cfg" from this game's install folder into the override. */
void readLocalConfig(void);

/* Test seams: forget the cached game id, patcher folder and override. */
void ostrel_config_reset_for_testing(void);

G_END_DECLS

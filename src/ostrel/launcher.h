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

/* Starting the 3D client directly or through the patcher, and the patcher's progress
 * window. */

#include <glib.h>

G_BEGIN_DECLS

/* TRUE while the 3D client of this game id runs (it holds its lock). */
gboolean ostrel_isClientRunning(void);
/* TRUE while the patcher runs. */
gboolean ostrel_isPatcherRunning(void);
/* Does nothing; TRUE. */
gboolean ostrel_patchClient(void);

/* Starts the client of a game id with the member's credentials, or hands a running one
 * the new destination. Without a patch address the server list's is fetched first. TRUE. */
gboolean ostrel_launchClient(int game_id, const gchar *email, const gchar *password, const gchar *patch_url,
                             guint64 listener, const gchar *try_on, const gchar *goto_url);

/* The patch address given on the command line, used in place of the server list's. */
void setPatchUrlOverride(const gchar *url);
const gchar *getPatchUrlOverride(void);

/* Starts the 3D client with an item to try on and a world address (either may be NULL). */
gboolean launch3DClient(const gchar *try_on, const gchar *goto_url);
/* Starts the patcher for a world address (NULL: the game's default world). */
gboolean launchPatcher(const gchar *goto_url);

/* The patcher progress window. */
void createPatcherWindow(void);
void ostrel_setPatcherWindowStatus(const gchar *title, const gchar *text, int frame);
void ostrel_showPatcherWindow(void);
void ostrel_hidePatcherWindow(void);

G_END_DECLS

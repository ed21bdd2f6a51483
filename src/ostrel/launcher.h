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

/* Starting the 3D client directly or through the patcher. */

#include <glib.h>

G_BEGIN_DECLS

/* TRUE while the 3D client of this game id runs (it holds its lock). */
gboolean ostrel_isClientRunning(void);
/* TRUE while the patcher runs. */
gboolean ostrel_isPatcherRunning(void);
/* Does nothing; TRUE. */
gboolean ostrel_patchClient(void);

/* Starts the client of a game id with the member's credentials, or hands a running one
 * the new destination. Without a patch address the server list's is fetched first. TRUE
 * when the client was started or told, or the fetch of the patch address began (its
 * failure then ends in a dialog); FALSE, after the error dialog, otherwise. The password
 * reaches a started client through a pipe, never on its command line. */
gboolean ostrel_launchClient(int game_id, const gchar *email, const gchar *password, const gchar *patch_url,
                             guint64 listener, const gchar *try_on, const gchar *goto_url);

/* What may become an argument of the client: a world address ("ostrel://", at most 500
 * bytes, no blanks, quotes or control characters), an item to try on (letters, digits,
 * '_', '-' and '.'), a patch address (https, or http to this machine). */
gboolean ostrel_isValidGotoUrl(const gchar *url);
gboolean ostrel_isValidTryOn(const gchar *item);
gboolean ostrel_isValidPatchUrl(const gchar *url);

/* The client's command line in the form its installation documents, for the log: the
 * quoted program path in the install folder, the quoted world address, the try-on item
 * when given, the e-mail, the password argument, the listener window, two blanks and the
 * quoted patch address. Newly allocated. */
gchar *ostrel_clientCommandLine(const gchar *install_dir, const gchar *goto_url, const gchar *try_on,
                                const gchar *email, const gchar *password_arg, gint64 listener,
                                const gchar *patch_url);

/* The patch address given on the command line, used in place of the server list's. */
void setPatchUrlOverride(const gchar *url);
const gchar *getPatchUrlOverride(void);
/* At the world layer's stop: ends a window watch and clears the override. */
void ostrel_launcherUninit(void);

/* Starts the 3D client with an item to try on and a world address (either may be NULL),
 * with the progress window while no client runs. The window goes when the client's window
 * is there; a client that ends first, or has no window after 120 s, ends in the error
 * dialog. FALSE when it could not start (see ostrel_launchClient). */
gboolean launch3DClient(const gchar *try_on, const gchar *goto_url);
/* Starts the patcher for a world address (NULL: the game's default world); a patcher that
 * does not start ends in the error dialog. */
gboolean launchPatcher(const gchar *goto_url);

G_END_DECLS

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

/* The running program, the user's folders and the input clock. */

#include <glib.h>

G_BEGIN_DECLS

/* Full path of the running executable (/proc/self/exe); newly allocated, NULL if unknown. */
gchar *plat_exe_path(void);
/* For tests of what is derived from the executable's folder; NULL restores the real path. */
void plat_set_exe_path_for_testing(const gchar *path);

/* The per-user application-data folder (the XDG config folder). */
const gchar *plat_appdata_dir(void);

/* A private per-user folder for sockets and lock files: $XDG_RUNTIME_DIR/<name>, else
 * <name> in a folder made fresh in $TMPDIR (or /tmp) for this user and found again through a
 * file in the user's cache folder. It is created with mode 0700 and must be a real folder
 * owned by this user with no access for others; NULL (logged) when it is not. Newly
 * allocated. */
gchar *plat_private_runtime_dir(const gchar *name);

/* The folder of the loaded library or program that holds the given address (for example a
 * function of it), so a library can find the files installed beside it; newly allocated,
 * NULL when unknown. */
gchar *plat_module_dir(gconstpointer address);

/* Milliseconds on the monotonic clock of the time seam, wrapping at 32 bits. */
guint32 plat_tick_count(void);

/* Tick of the last user input, from the X screen-saver extension on the default
 * display; the current tick when nothing can tell. */
guint32 plat_last_input_tick(void);
/* Test seam: a function that answers plat_last_input_tick instead; NULL restores. */
void plat_set_last_input_func(guint32 (*func)(void));

G_END_DECLS

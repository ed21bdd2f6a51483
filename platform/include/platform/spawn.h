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
 * Starting programs. A program is started from an argument vector with g_spawn_async, never
 * through a shell, in a given working folder, and watched until it ends (the watch also reaps
 * it). The Windows form of a command line is kept only as text, for logs and for programs
 * that are handed one: plat_argv_to_command_line writes it, and plat_command_line_to_argv
 * splits one the way Windows programs split theirs.
 */

#include <glib.h>

G_BEGIN_DECLS

/* Called on the main loop when the child ended; status as from waitpid. */
typedef void (*PlatChildExitFunc)(GPid pid, gint wait_status, gpointer data);

/* Starts argv[0] (a path, or a name looked up in PATH when it holds no '/') with argv,
 * working folder working_dir (NULL: the current one) and envp (NULL: this environment).
 * on_exit may be NULL. TRUE with the child's pid in *out_pid (may be NULL) when it started. */
gboolean plat_spawn(const gchar *working_dir, const gchar *const *argv, const gchar *const *envp,
                    PlatChildExitFunc on_exit, gpointer data, GPid *out_pid, GError **error);

/* Like plat_spawn, and the child also gets source_fds[i] of this process as its descriptor
 * target_fds[i] (n_fds pairs; no other descriptor of this process is inherited). */
gboolean plat_spawn_with_fds(const gchar *working_dir, const gchar *const *argv,
                             const gchar *const *envp, const gint *source_fds,
                             const gint *target_fds, gsize n_fds, PlatChildExitFunc on_exit,
                             gpointer data, GPid *out_pid, GError **error);

/* The command line a Windows program would need to receive argv: arguments separated by one
 * blank, those that are empty or hold blanks, tabs or quotes put in double quotes, with
 * backslashes doubled where a quote follows them. Newly allocated. */
gchar *plat_argv_to_command_line(const gchar *const *argv);
/* The reverse: splits a Windows-form command line; the first word follows the rule for
 * program names (quotes only, no backslash escapes). NULL-terminated, free with g_strfreev. */
gchar **plat_command_line_to_argv(const gchar *command_line);

G_END_DECLS

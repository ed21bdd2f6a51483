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
#include "platform/spawn.h"

#include <string.h>

#include <string>

namespace {

// Carries the caller's callback and its data from the spawn to the child's exit. It is allocated
// in plat_spawn_with_fds and belongs to the child watch, whose destroy notify deletes it, so
// child_exited must not free it.
struct Watch {
    PlatChildExitFunc func;
    gpointer data;
};

void child_exited(GPid pid, gint status, gpointer p)
{
    Watch *w = static_cast<Watch *>(p);
    if (w->func)
        w->func(pid, status, w->data);
    // Closed only after the callback, which may still use the pid.
    g_spawn_close_pid(pid);
}

bool needs_quotes(const char *arg)
{
    // An empty argument needs quotes or it would vanish between two spaces. A backslash alone does
    // not, since it is plain unless a quote follows it.
    return *arg == '\0' || strpbrk(arg, " \t\n\v\"") != nullptr;
}

} // namespace

gboolean plat_spawn(const gchar *working_dir, const gchar *const *argv, const gchar *const *envp,
                    PlatChildExitFunc on_exit, gpointer data, GPid *out_pid, GError **error)
{
    return plat_spawn_with_fds(working_dir, argv, envp, nullptr, nullptr, 0, on_exit, data, out_pid, error);
}

gboolean plat_spawn_with_fds(const gchar *working_dir, const gchar *const *argv, const gchar *const *envp,
                             const gint *source_fds, const gint *target_fds, gsize n_fds,
                             PlatChildExitFunc on_exit, gpointer data, GPid *out_pid, GError **error)
{
    g_return_val_if_fail(argv != nullptr && argv[0] != nullptr, FALSE);
    g_return_val_if_fail(n_fds == 0 || (source_fds != nullptr && target_fds != nullptr), FALSE);
    // Without this flag GLib would reap the child itself, and the watch below could not collect
    // its exit status.
    GSpawnFlags flags = G_SPAWN_DO_NOT_REAP_CHILD;
    // A name with a slash is taken as a path; a bare name is looked up in PATH.
    if (strchr(argv[0], '/') == nullptr)
        flags = GSpawnFlags(flags | G_SPAWN_SEARCH_PATH);
    GPid pid = 0;
    if (!g_spawn_async_with_pipes_and_fds(working_dir, argv, envp, flags, nullptr, nullptr, -1, -1, -1, source_fds,
                                          target_fds, n_fds, &pid, nullptr, nullptr, nullptr, error))
        return FALSE;
    // The exit is reported from the default main context, so on_exit runs only while that loop is
    // being iterated. A child that has already ended is still reported, because it stays unreaped
    // until then.
    g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, child_exited, new Watch{on_exit, data},
                           [](gpointer p) { delete static_cast<Watch *>(p); });
    if (out_pid)
        *out_pid = pid;
    return TRUE;
}

gchar *plat_argv_to_command_line(const gchar *const *argv)
{
    g_return_val_if_fail(argv != nullptr, nullptr);
    std::string line;
    for (const gchar *const *a = argv; *a != nullptr; a++) {
        if (a != argv)
            line += ' ';
        const char *arg = *a;
        if (!needs_quotes(arg)) {
            line += arg;
            continue;
        }
        line += '"';
        // Backslashes are counted and held back, because how many to write depends on the
        // character after them.
        size_t slashes = 0;
        for (const char *p = arg;; p++) {
            if (*p == '\\') {
                slashes++;
                continue;
            }
            if (*p == '\0') {
                line.append(slashes * 2, '\\'); // before the closing quote
                break;
            }
            // A quote in the argument gets its backslashes doubled plus one to escape it: one
            // backslash and a quote become three backslashes and a quote. Before other characters
            // the count stays as it was.
            if (*p == '"')
                line.append(slashes * 2 + 1, '\\');
            else
                line.append(slashes, '\\');
            slashes = 0;
            line += *p;
        }
        line += '"';
    }
    return g_strdup(line.c_str());
}

// Returns a null-terminated array for g_strfreev. A blank line gives an array with no arguments.
gchar **plat_command_line_to_argv(const gchar *command_line)
{
    g_return_val_if_fail(command_line != nullptr, nullptr);
    GPtrArray *args = g_ptr_array_new();
    const char *p = command_line;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p != '\0') {
        // The program name: quotes group, backslashes are plain.
        std::string prog;
        bool quoted = false;
        for (; *p != '\0'; p++) {
            if (*p == '"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && (*p == ' ' || *p == '\t'))
                break;
            prog += *p;
        }
        g_ptr_array_add(args, g_strdup(prog.c_str()));
    }
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0')
            break;
        // The argument is added even when it stays empty, so a pair of quotes alone yields an
        // empty string. A quote left open runs to the end of the line.
        std::string arg;
        bool quoted = false;
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t n = 0;
                while (*p == '\\') {
                    n++;
                    p++;
                }
                if (*p == '"') {
                    // Each pair before a quote gives one backslash. With three, one is written and
                    // the odd one makes the quote literal; with two, one is written and the quote
                    // is left for the next round, which treats it as a delimiter.
                    arg.append(n / 2, '\\');
                    if (n % 2 == 1) {
                        arg += '"';
                        p++;
                    }
                } else {
                    arg.append(n, '\\');
                }
                continue;
            }
            if (*p == '"') {
                if (quoted && p[1] == '"') {
                    arg += '"'; // a doubled quote inside quotes is one quote
                    p += 2;
                    continue;
                }
                quoted = !quoted;
                p++;
                continue;
            }
            arg += *p++;
        }
        g_ptr_array_add(args, g_strdup(arg.c_str()));
    }
    g_ptr_array_add(args, nullptr);
    // Passing FALSE frees only the wrapper and hands the pointer array to the caller.
    return reinterpret_cast<gchar **>(g_ptr_array_free(args, FALSE));
}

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
 * Opening links and files with the desktop's handler.
 *
 * Links of the schemes http, https, mailto and xmpp open at once with GIO's default application
 * for the address. A file (a path or a "file:" address) and a link of any other scheme open
 * only after the front end's question callback agreed; without a callback they are refused.
 * Nothing goes through a shell: GIO starts the handler from its desktop entry.
 *
 * Tests: a launcher function can replace GIO, the built-in recorder keeps every address that
 * would have been opened, and with the environment variable OSTREL_OPENER_RECORD set to a file
 * name every address is appended to that file (one line each) instead of being opened, so a
 * test can watch another process.
 */

#include <glib.h>

G_BEGIN_DECLS

typedef enum {
    PLAT_OPEN_QUESTION_FILE,          /* a local file */
    PLAT_OPEN_QUESTION_UNKNOWN_SCHEME /* a scheme outside the allow-list */
} PlatOpenQuestion;

typedef struct _PlatOpenRequest PlatOpenRequest;

/* Asks the member whether to open uri; the front end answers now or later, exactly once,
 * with plat_open_request_answer. */
typedef void (*PlatOpenQuestionFunc)(const gchar *uri, PlatOpenQuestion kind,
                                     PlatOpenRequest *request, gpointer data);
void plat_opener_set_question_func(PlatOpenQuestionFunc func, gpointer data);
/* Opens the address when allowed, then frees the request. */
void plat_open_request_answer(PlatOpenRequest *request, gboolean allowed);
/* The address a request is about (owned by the request). */
const gchar *plat_open_request_get_uri(PlatOpenRequest *request);

/* Opens a link or a file address. TRUE when it was opened or a question was asked, FALSE
 * when it was refused or the launch failed (logged). */
gboolean plat_open_uri(const gchar *uri);
/* Opens a local file by path (through the question for files). */
gboolean plat_open_file(const gchar *path);
/* Whether a scheme opens without a question (ASCII case ignored). */
gboolean plat_opener_scheme_allowed(const gchar *scheme);

typedef enum {
    PLAT_OPEN_OK,
    PLAT_OPEN_NO_HANDLER, /* the desktop has no application for the file's type */
    PLAT_OPEN_FAILED      /* missing file, or the handler could not start (logged) */
} PlatOpenResult;

/* Whether opening the file could run it as a program: it has an execute bit, or its type (by
 * its name or its contents) is a program, a script, a desktop entry or an installer. */
gboolean plat_file_may_run(const gchar *path);
/* Opens a local file or folder the member has just asked to open, without the file question:
 * the caller asked what it had to (see plat_file_may_run). */
PlatOpenResult plat_open_file_agreed(const gchar *path);

/* Test seams. A launcher replaces GIO (NULL restores it); it answers whether it opened. */
typedef gboolean (*PlatOpenerLauncher)(const gchar *uri, gpointer data);
void plat_opener_set_launcher_for_testing(PlatOpenerLauncher launcher, gpointer data);
/* Starts keeping (instead of opening) every address; stopping forgets them. */
void plat_opener_record_for_testing(gboolean on);
/* The addresses kept since recording started, oldest first (NULL-terminated, owned by the
 * opener until the next open or stop). */
const gchar *const *plat_opener_recorded_for_testing(void);

G_END_DECLS

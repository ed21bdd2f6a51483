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
 * Unpacking tar archives (the POSIX layout with its name prefix, and older tar files) into
 * a folder. Messages go to the debug log under "untar".
 *
 * An archive is unpacked whole or not at all: files are written under temporary names and
 * take their real names only once the whole archive has been read without error; on a
 * failure every file and folder this call made is removed again. Nothing is written
 * outside the destination: names with ".." are refused, a leading slash is dropped (kept
 * only with UNTAR_ABSPATH), symbolic links already in the destination are never followed,
 * and a link entry becomes a copy of its target only when that target lies inside the
 * destination. Entries, single files and the whole archive have size limits.
 */

#include <glib.h>

G_BEGIN_DECLS

typedef enum {
    UNTAR_LISTING = 1, /* list only: nothing is created */
    UNTAR_QUIET = 2,   /* no per-entry line */
    UNTAR_VERBOSE = 4, /* detailed per-entry lines (wins over quiet) */
    UNTAR_FORCE = 8,   /* overwrite existing files */
    UNTAR_ABSPATH = 16, /* keep a leading slash: the entry is written at that absolute path */
    UNTAR_CONVERT = 32 /* line ends become CR LF */
} untar_opt;

/* Limits of one archive. */
#define UNTAR_MAX_FILE_SIZE (G_GINT64_CONSTANT(64) * 1024 * 1024)
#define UNTAR_MAX_TOTAL_SIZE (G_GINT64_CONSTANT(256) * 1024 * 1024)
#define UNTAR_MAX_ENTRIES 10000

/* TRUE when the archive was unpacked without error. */
gboolean untar(const char *filename, const char *destdir, untar_opt options);

G_END_DECLS

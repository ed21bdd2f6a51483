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

/* Unpacking gzip files, and gzip-compressed tar archives into a folder. */

#include <glib.h>

G_BEGIN_DECLS

/* Decompresses the gzip file in into a new file out. Output larger than the tar reader's
 * limits is refused; on any failure out is removed again. */
gboolean winmoxtel_gz_decompress(const char *in, const char *out);
/* Unpacks a gzip-compressed tar archive into folder, overwriting files that exist. The
 * decompressed copy lives in a private temporary file removed afterwards. */
gboolean winmoxtel_gz_untar(const char *filename, const char *destdir);

G_END_DECLS

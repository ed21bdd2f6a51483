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
 * Windows-style ini files, read and written the tolerant way Windows programs expect: section
 * and key names compared without regard to ASCII case, blanks around names and values
 * ignored, one pair of matching quotes around a value removed, lines starting with ';' (and
 * '#') and lines that are neither "[section]" nor "key=value" skipped on reading and kept as
 * they are on writing, the order and everything else in the file kept when a key is written.
 * Values are cut at 1023 bytes (at a character boundary in UTF-8). The file is replaced
 * atomically on write.
 */

#include <glib.h>

G_BEGIN_DECLS

#define PLAT_INI_VALUE_MAX 1023

/* The value of a key, newly allocated; a copy of default_value (which may be NULL) when the
 * file, the section or the key is missing. */
gchar *plat_ini_get_string(const gchar *path, const gchar *section, const gchar *key,
                           const gchar *default_value);
/* Writes a key, creating the file and the section as needed; a NULL value deletes the key. */
gboolean plat_ini_set_string(const gchar *path, const gchar *section, const gchar *key,
                             const gchar *value, GError **error);
/* Writes several keys of one section with one read and one write of the file: all or, on
 * an error, none of them. */
gboolean plat_ini_set_strings(const gchar *path, const gchar *section, const gchar *const *keys,
                              const gchar *const *values, gsize n, GError **error);
/* Deletes a whole section. */
gboolean plat_ini_delete_section(const gchar *path, const gchar *section, GError **error);

G_END_DECLS

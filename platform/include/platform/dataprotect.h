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
 * Per-user protection of stored secrets. A blob sealed here opens only for the same user on
 * the same machine: the key is derived from a per-user secret (made once, kept in a 0600 file
 * under the XDG data folder) and the machine id, and the blob is authenticated, so a blob
 * that was altered, or copied to another user or machine, fails to open and says so.
 */

#include <glib.h>

G_BEGIN_DECLS

#define PLAT_DATAPROTECT_ERROR (plat_dataprotect_error_quark())
GQuark plat_dataprotect_error_quark(void);

typedef enum {
    PLAT_DATAPROTECT_ERROR_KEY,      /* the per-user secret could not be made or read */
    PLAT_DATAPROTECT_ERROR_CORRUPT,  /* not a blob of ours, or damaged */
    PLAT_DATAPROTECT_ERROR_FOREIGN   /* sealed for another user or machine */
} PlatDataProtectError;

/* Seals len bytes; returns a newly allocated blob (free with g_free) and its length. */
guint8 *plat_protect_data(const guint8 *data, gsize len, gsize *out_len, GError **error);

/* Opens a blob made by plat_protect_data; NULL with an error when it does not open. */
guint8 *plat_unprotect_data(const guint8 *blob, gsize len, gsize *out_len, GError **error);

G_END_DECLS

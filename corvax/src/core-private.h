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

/* Calls between the core's base modules that are not part of the public API. */

#include <glib.h>

G_BEGIN_DECLS

/* Renames a damaged file to "<path>.damaged-<date>" so that nothing overwrites it;
 * *kept_as (when given) receives the new name. */
gboolean corvax_util_keep_aside(const char *path, gchar **kept_as);

/* Registers the core's own signals on its handle. */
void corvax_core_register_signals(void *core_handle);

G_END_DECLS

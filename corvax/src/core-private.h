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

#include <corvax/xmlnode.h>

G_BEGIN_DECLS

/* Renames a damaged file to "<path>.damaged-<date>" so that nothing overwrites it;
 * *kept_as (when given) receives the new name. */
gboolean corvax_util_keep_aside(const char *path, gchar **kept_as);

/* Keeps a user-folder file that could not be used aside (corvax_util_keep_aside) and tells
 * the member, through the notices (on the console while no front end shows them);
 * description names the file for the member, "buddy list" for instance. */
void corvax_util_set_aside(const char *path, const char *description);

/* Reads a file of the user folder. A file that is not well-formed, or whose root element
 * is not root (when given), is set aside as above and NULL returned; a missing one gives
 * NULL alone. */
xmlnode *corvax_util_read_user_xml(const char *filename, const char *description, const char *root);

/* Registers the core's own signals on its handle. */
void corvax_core_register_signals(void *core_handle);

G_END_DECLS

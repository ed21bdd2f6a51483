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
 * Custom smileys: pictures the member gives a shortcut to. Each is a GObject with the
 * properties "shortcut" (string) and "image" (the CorvaxStoredImage, as a pointer), notified
 * on change, and the signal "destroy" emitted before it goes. They are kept in "smileys.xml"
 * and the picture files in "custom_smiley" under the user folder.
 */

#include <glib-object.h>

#include <corvax/imgstore.h>

G_BEGIN_DECLS

#define CORVAX_TYPE_SMILEY (corvax_smiley_get_type())
#define CORVAX_SMILEY(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), CORVAX_TYPE_SMILEY, CorvaxSmiley))
#define CORVAX_IS_SMILEY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), CORVAX_TYPE_SMILEY))

typedef struct _CorvaxSmiley CorvaxSmiley;
typedef struct _CorvaxSmileyClass CorvaxSmileyClass;

GType corvax_smiley_get_type(void);

/* NULL when the shortcut is taken or the image is missing. The store keeps the smiley. */
CorvaxSmiley *corvax_smiley_new(CorvaxStoredImage *img, const char *shortcut);
CorvaxSmiley *corvax_smiley_new_from_file(const char *shortcut, const char *filepath);
/* Emits "destroy", removes the smiley and its file from the store and frees it. */
void corvax_smiley_delete(CorvaxSmiley *smiley);
/* FALSE when another smiley has that shortcut. */
gboolean corvax_smiley_set_shortcut(CorvaxSmiley *smiley, const char *shortcut);
/* Takes over smiley_data (g_free). */
void corvax_smiley_set_data(CorvaxSmiley *smiley, guchar *smiley_data, size_t smiley_data_len);
const char *corvax_smiley_get_shortcut(const CorvaxSmiley *smiley);
const char *corvax_smiley_get_checksum(const CorvaxSmiley *smiley);
CorvaxStoredImage *corvax_smiley_get_stored_image(const CorvaxSmiley *smiley);
gconstpointer corvax_smiley_get_data(const CorvaxSmiley *smiley, size_t *len);
const char *corvax_smiley_get_extension(const CorvaxSmiley *smiley);
/* Newly allocated path of the picture file. */
char *corvax_smiley_get_full_path(CorvaxSmiley *smiley);

/* A new list of the store's smileys. */
GList *corvax_smileys_get_all(void);
CorvaxSmiley *corvax_smileys_find_by_shortcut(const char *shortcut);
CorvaxSmiley *corvax_smileys_find_by_checksum(const char *checksum);
/* The folder of the picture files. */
const char *corvax_smileys_get_storing_dir(void);
void corvax_smileys_init(void);
void corvax_smileys_uninit(void);

G_END_DECLS

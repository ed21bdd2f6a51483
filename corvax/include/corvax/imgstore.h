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
 * The image store: reference-counted images in memory, each with its bytes, a file name and
 * an id (ids start at 1) under which rich text refers to it.
 */

#include <glib.h>

G_BEGIN_DECLS

typedef struct _CorvaxStoredImage CorvaxStoredImage;

/* The largest picture the store keeps, in bytes: pictures come from peers. */
#define CORVAX_IMGSTORE_MAX_SIZE (8 * 1024 * 1024)

/* Takes over data (freed with g_free, also when the picture is refused: NULL for more than
 * CORVAX_IMGSTORE_MAX_SIZE bytes). */
CorvaxStoredImage *corvax_imgstore_add(gpointer data, size_t size, const char *filename);
CorvaxStoredImage *corvax_imgstore_new_from_file(const char *path);
/* Like corvax_imgstore_add and registers the image under a new id (returned, 0 on failure).
 * The image then lives while references taken by id (or on the image) remain; the first
 * reference is the caller's. */
int corvax_imgstore_add_with_id(gpointer data, size_t size, const char *filename);
CorvaxStoredImage *corvax_imgstore_find_by_id(int id);
gconstpointer corvax_imgstore_get_data(CorvaxStoredImage *img);
size_t corvax_imgstore_get_size(CorvaxStoredImage *img);
const char *corvax_imgstore_get_filename(const CorvaxStoredImage *img);
void corvax_imgstore_set_filename(CorvaxStoredImage *img, const char *filename);
/* "png", "gif", "jpg", "tif", "ico", "bmp" from the first bytes, else "icon". */
const char *corvax_imgstore_get_extension(CorvaxStoredImage *img);
CorvaxStoredImage *corvax_imgstore_ref(CorvaxStoredImage *img);
CorvaxStoredImage *corvax_imgstore_unref(CorvaxStoredImage *img);
void corvax_imgstore_ref_by_id(int id);
void corvax_imgstore_unref_by_id(int id);

void *corvax_imgstore_get_handle(void);
void corvax_imgstore_init(void);
void corvax_imgstore_uninit(void);

G_END_DECLS

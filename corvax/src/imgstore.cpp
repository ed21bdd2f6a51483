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
/* The image store. */

#include <corvax/debug.h>
#include <corvax/imgstore.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include <glib/gstdio.h>

#include <cstring>

// Keeps pictures in memory under a reference count and, where asked for, under an integer id. The
// add functions take over the caller's data buffer and return an image, or its id, with one
// reference held for the caller. Only images added with an id enter the shared hash table, and the
// table holds no reference of its own. Dropping the last reference takes the image out of the
// table, emits "image-deleting" and frees it. corvax_imgstore_init has to run before ids are used,
// because lookups and inserts go straight to the table.
struct _CorvaxStoredImage {
    // Stays 0 for an image without an id, which tells corvax_imgstore_unref to leave the table
    // alone.
    int id;
    guint refcount;
    size_t size;
    char *filename;
    // Owned by the image and released with g_free, so callers must hand in memory from the GLib
    // allocator.
    gpointer data;
};

namespace {

GHashTable *imgstore; /* id -> image */
int nextid;
int imgstore_handle;

// The signal goes out before anything is freed, so handlers can still read the data and filename.
// By then the count is 0 and the image has left the table; a reference taken in a handler does not
// keep it alive.
void image_free(CorvaxStoredImage *img)
{
    corvax_signal_emit(corvax_imgstore_get_handle(), "image-deleting", img);
    g_free(img->data);
    g_free(img->filename);
    g_free(img);
}

/* "png", "gif", "jpg", "tif", "ico", "bmp" from the first bytes, else "icon". */
const char *picture_extension(const guchar *d, size_t n)
{
    // Four bytes is the longest prefix compared below, so this one check keeps each memcmp inside
    // the buffer. A 3-byte picture comes out as "icon".
    if (n >= 4) {
        if (memcmp(d, "GIF8", 4) == 0)
            return "gif";
        if (memcmp(d, "\xff\xd8\xff", 3) == 0)
            return "jpg";
        if (memcmp(d, "\x89PNG", 4) == 0)
            return "png";
        if (memcmp(d, "MM", 2) == 0 || memcmp(d, "II", 2) == 0)
            return "tif";
        if (memcmp(d, "BM", 2) == 0)
            return "bmp";
        if (memcmp(d, "\x00\x00\x01\x00", 4) == 0)
            return "ico";
    }
    return "icon";
}

} // namespace

CorvaxStoredImage *corvax_imgstore_add(gpointer data, size_t size, const char *filename)
{
    g_return_val_if_fail(data != NULL, NULL);
    g_return_val_if_fail(size > 0, NULL);
    // An oversized picture is freed here, as the buffer already belongs to the store; the caller
    // must not free it again. A size equal to the limit is accepted.
    if (size > CORVAX_IMGSTORE_MAX_SIZE) {
        corvax_debug_warning("imgstore", "Refusing a picture of %" G_GSIZE_FORMAT " bytes\n", size);
        g_free(data);
        return nullptr;
    }
    auto *img = g_new0(CorvaxStoredImage, 1);
    img->data = data;
    img->size = size;
    img->filename = g_strdup(filename);
    img->refcount = 1;
    return img;
}

CorvaxStoredImage *corvax_imgstore_new_from_file(const char *path)
{
    g_return_val_if_fail(path != NULL && *path != '\0', NULL);
    GStatBuf st;
    // Looking at the size first avoids loading a huge file only to refuse it. If g_stat fails, the
    // code goes on and g_file_get_contents reports the error.
    if (g_stat(path, &st) == 0 && st.st_size > CORVAX_IMGSTORE_MAX_SIZE) {
        corvax_debug_warning("imgstore", "%s is too large a picture\n", path);
        return nullptr;
    }
    gchar *data = nullptr;
    gsize len = 0;
    GError *err = nullptr;
    if (!g_file_get_contents(path, &data, &len, &err)) {
        corvax_debug_error("imgstore", "Error reading %s: %s\n", path, err->message);
        g_error_free(err);
        return nullptr;
    }
    // An empty file reads successfully into an allocated buffer, which corvax_imgstore_add would
    // reject without taking it over, so it is released here.
    if (len == 0) {
        g_free(data);
        return nullptr;
    }
    char *base = g_path_get_basename(path);
    CorvaxStoredImage *img = corvax_imgstore_add(data, len, base);
    g_free(base);
    return img;
}

int corvax_imgstore_add_with_id(gpointer data, size_t size, const char *filename)
{
    CorvaxStoredImage *img = corvax_imgstore_add(data, size, filename);
    if (img == nullptr)
        return 0;
    /* Ids are never 0 and are not reused while the image lives. */
    do {
        // After G_MAXINT the count starts again at 1, and the loop steps over ids still in the
        // table: with nextid at 7 and image 8 alive, the new image gets 9.
        nextid = nextid == G_MAXINT ? 1 : nextid + 1;
    } while (g_hash_table_contains(imgstore, GINT_TO_POINTER(nextid)));
    img->id = nextid;
    g_hash_table_insert(imgstore, GINT_TO_POINTER(img->id), img);
    return img->id;
}

// The pointer is borrowed: no reference is added, so a caller that keeps it needs
// corvax_imgstore_ref. An unknown id, or 0, gives null.
CorvaxStoredImage *corvax_imgstore_find_by_id(int id)
{
    return static_cast<CorvaxStoredImage *>(g_hash_table_lookup(imgstore, GINT_TO_POINTER(id)));
}

gconstpointer corvax_imgstore_get_data(CorvaxStoredImage *img)
{
    g_return_val_if_fail(img != NULL, NULL);
    return img->data;
}

size_t corvax_imgstore_get_size(CorvaxStoredImage *img)
{
    g_return_val_if_fail(img != NULL, 0);
    return img->size;
}

const char *corvax_imgstore_get_filename(const CorvaxStoredImage *img)
{
    g_return_val_if_fail(img != NULL, NULL);
    return img->filename;
}

const char *corvax_imgstore_get_extension(CorvaxStoredImage *img)
{
    g_return_val_if_fail(img != NULL, NULL);
    return picture_extension(static_cast<const guchar *>(img->data), img->size);
}

void corvax_imgstore_set_filename(CorvaxStoredImage *img, const char *filename)
{
    g_return_if_fail(img != NULL);
    g_free(img->filename);
    img->filename = g_strdup(filename);
}

// Names a picture by its content, so equal bytes give equal names: 40 hex digits of SHA-1, a dot
// and the detected extension. Data starting with "GIF8" gets a 44-character name ending in ".gif".
// The caller frees the string.
char *corvax_util_get_image_filename(gconstpointer image_data, size_t image_len)
{
    g_return_val_if_fail(image_data != NULL, NULL);
    gchar *checksum = g_compute_checksum_for_data(G_CHECKSUM_SHA1, static_cast<const guchar *>(image_data),
                                                  image_len);
    char *name = g_strdup_printf("%s.%s", checksum,
                                 picture_extension(static_cast<const guchar *>(image_data), image_len));
    g_free(checksum);
    return name;
}

CorvaxStoredImage *corvax_imgstore_ref(CorvaxStoredImage *img)
{
    g_return_val_if_fail(img != NULL, NULL);
    img->refcount++;
    return img;
}

// Returns null once the image is gone and the image itself otherwise, so a caller can assign the
// result back to its own pointer.
CorvaxStoredImage *corvax_imgstore_unref(CorvaxStoredImage *img)
{
    if (img == nullptr)
        return nullptr;
    g_return_val_if_fail(img->refcount > 0, NULL);
    img->refcount--;
    if (img->refcount == 0) {
        // The id is dropped first, so handlers of "image-deleting" can no longer find the dying
        // image by id.
        if (img->id != 0)
            g_hash_table_remove(imgstore, GINT_TO_POINTER(img->id));
        image_free(img);
        return nullptr;
    }
    return img;
}

void corvax_imgstore_ref_by_id(int id)
{
    CorvaxStoredImage *img = corvax_imgstore_find_by_id(id);
    g_return_if_fail(img != NULL);
    corvax_imgstore_ref(img);
}

void corvax_imgstore_unref_by_id(int id)
{
    CorvaxStoredImage *img = corvax_imgstore_find_by_id(id);
    g_return_if_fail(img != NULL);
    corvax_imgstore_unref(img);
}

void *corvax_imgstore_get_handle(void)
{
    return &imgstore_handle;
}

void corvax_imgstore_init(void)
{
    imgstore = g_hash_table_new(g_direct_hash, g_direct_equal);
    corvax_signal_register(corvax_imgstore_get_handle(), "image-deleting",
                           corvax_marshal_VOID__POINTER, nullptr, 1,
                           corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_STORED_IMAGE));
}

// The table has no destroy functions, so this frees no images; it only forgets their ids.
void corvax_imgstore_uninit(void)
{
    g_hash_table_destroy(imgstore);
    imgstore = nullptr;
    corvax_signals_unregister_by_instance(corvax_imgstore_get_handle());
}

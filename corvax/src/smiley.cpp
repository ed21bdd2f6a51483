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
/* Custom smileys: GObjects kept in "smileys.xml" with their pictures in "custom_smiley". */

#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/imgstore.h>
#include <corvax/smiley.h>
#include <corvax/util.h>
#include <corvax/xmlnode.h>

#include <glib/gstdio.h>

#include <cstring>
#include "core-private.h"

// Keeps the user's custom smileys in memory, indexed by shortcut and by picture checksum, and
// mirrors them on disk. Start-up reads the saved list and builds an object for each usable entry.
// Later changes of picture, shortcut or membership arm a timer that rewrites the whole list, while
// a picture file is written as soon as a smiley receives its image. The two tables hold plain
// pointers, and the reference made at creation is dropped by deletion or shutdown. The init
// function has to run before smileys are created, because it makes the tables.
struct _CorvaxSmiley {
    GObject parent;
    // One reference is held here: set_image takes it over and finalize releases it.
    CorvaxStoredImage *img;
    char *shortcut;
    // SHA-1 of the picture bytes as hex text. It is the key in by_checksum and the base of the
    // file name, so set_image changes it together with img.
    char *checksum;
};

struct _CorvaxSmileyClass {
    GObjectClass parent_class;
};

namespace {

enum { PROP_0, PROP_SHORTCUT, PROP_IMAGE };

// Both tables own their key strings but hold no reference on the smileys, so an entry does not
// keep its smiley alive.
GHashTable *by_shortcut; /* shortcut -> smiley */
GHashTable *by_checksum; /* checksum -> smiley */
char *storing_dir;
guint destroy_signal;
// Stays FALSE while init fills the tables, so that loading does not schedule a write of what was
// just read.
gboolean smileys_loaded;
guint save_timer;

void sync_smileys();

gboolean save_cb(gpointer)
{
    // Returning FALSE ends this timeout, so the id is cleared first. Otherwise sync_smileys would
    // try to remove the source that is running.
    save_timer = 0;
    sync_smileys();
    return FALSE;
}

// The first change starts a 5 second wait and later ones do not restart it: changes at 0, 2 and 4
// seconds lead to one write at about 5.
void schedule_save()
{
    if (smileys_loaded && save_timer == 0)
        save_timer = corvax_timeout_add_seconds(5, save_cb, nullptr);
}

// Needs both checksum and img. A picture with the extension "png" gives 40 hex digits followed by
// ".png"; the caller frees the string.
char *file_name_of(const CorvaxSmiley *s)
{
    return g_strdup_printf("%s.%s", s->checksum, corvax_imgstore_get_extension(s->img));
}

/* Writes the picture into the store folder under a name made from its content. */
void store_picture(CorvaxSmiley *s)
{
    if (g_mkdir_with_parents(corvax_smileys_get_storing_dir(), 0700) != 0)
        return;
    char *name = file_name_of(s);
    char *path = g_build_filename(corvax_smileys_get_storing_dir(), name, nullptr);
    // The name derives from the bytes, so a file already there under it is taken to hold the same
    // picture.
    if (!g_file_test(path, G_FILE_TEST_EXISTS))
        corvax_util_write_data_to_file_absolute(
            path, static_cast<const char *>(corvax_imgstore_get_data(s->img)),
            (gssize)corvax_imgstore_get_size(s->img));
    g_free(path);
    g_free(name);
}

/* The stored image is named as its file in the store folder. */
void set_image(CorvaxSmiley *s, CorvaxStoredImage *img)
{
    if (s->checksum != nullptr)
        g_hash_table_remove(by_checksum, s->checksum);
    if (s->img != nullptr)
        corvax_imgstore_unref(s->img);
    // The caller's reference is taken over here; none is added.
    s->img = img;
    g_free(s->checksum);
    s->checksum = g_compute_checksum_for_data(
        G_CHECKSUM_SHA1, static_cast<const guchar *>(corvax_imgstore_get_data(img)),
        corvax_imgstore_get_size(img));
    // Two smileys may share a picture. The insert then replaces the value under that checksum, so
    // a lookup finds the one set last.
    g_hash_table_insert(by_checksum, g_strdup(s->checksum), s);
    char *name = file_name_of(s);
    corvax_imgstore_set_filename(img, name);
    g_free(name);
    store_picture(s);
    g_object_notify(G_OBJECT(s), "image");
    schedule_save();
}

// Writes the complete list from by_shortcut, so a deleted smiley leaves the file simply by being
// gone from the table.
void sync_smileys()
{
    if (save_timer != 0) {
        corvax_timeout_remove(save_timer);
        save_timer = 0;
    }
    if (!smileys_loaded)
        return;
    xmlnode *root = xmlnode_new("smileys");
    xmlnode_set_attrib(root, "version", "1.0");
    xmlnode *profile = xmlnode_new_child(root, "profile");
    xmlnode_set_attrib(profile, "name", "Default");
    xmlnode *list = xmlnode_new_child(profile, "smiley_set");
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, by_shortcut);
    while (g_hash_table_iter_next(&it, &k, &v)) {
        auto *s = static_cast<CorvaxSmiley *>(v);
        xmlnode *n = xmlnode_new_child(list, "smiley");
        xmlnode_set_attrib(n, "shortcut", s->shortcut);
        xmlnode_set_attrib(n, "checksum", s->checksum);
        // This name is what init uses to find the picture again. The checksum attribute is not
        // read on loading but computed anew.
        char *name = file_name_of(s);
        xmlnode_set_attrib(n, "filename", name);
        g_free(name);
    }
    int len = 0;
    char *data = xmlnode_to_formatted_str(root, &len);
    corvax_util_write_data_to_file("smileys.xml", data, len);
    g_free(data);
    xmlnode_free(root);
}

} // namespace

G_DEFINE_TYPE(CorvaxSmiley, corvax_smiley, G_TYPE_OBJECT)

static void corvax_smiley_get_property(GObject *object, guint id, GValue *value, GParamSpec *spec)
{
    auto *s = CORVAX_SMILEY(object);
    switch (id) {
    case PROP_SHORTCUT:
        g_value_set_string(value, s->shortcut);
        break;
    case PROP_IMAGE:
        // Lends the pointer without a reference, unlike corvax_smiley_get_stored_image.
        g_value_set_pointer(value, s->img);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

static void corvax_smiley_set_property(GObject *object, guint id, const GValue *value,
                                       GParamSpec *spec)
{
    auto *s = CORVAX_SMILEY(object);
    switch (id) {
    case PROP_SHORTCUT:
        // A shortcut held by another smiley is refused by the setter, and the property caller is
        // not told.
        corvax_smiley_set_shortcut(s, g_value_get_string(value));
        break;
    case PROP_IMAGE: {
        auto *img = static_cast<CorvaxStoredImage *>(g_value_get_pointer(value));
        // set_image keeps a reference, and the property value is only borrowed, so one is added
        // first. This also keeps the image alive when it is the one already set.
        if (img != nullptr)
            set_image(s, corvax_imgstore_ref(img));
        break;
    }
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

// Leaves the tables alone, so the smiley must be out of by_shortcut before its last reference
// goes.
static void corvax_smiley_finalize(GObject *object)
{
    auto *s = CORVAX_SMILEY(object);
    if (s->img != nullptr)
        corvax_imgstore_unref(s->img);
    g_free(s->shortcut);
    g_free(s->checksum);
    G_OBJECT_CLASS(corvax_smiley_parent_class)->finalize(object);
}

static void corvax_smiley_class_init(CorvaxSmileyClass *klass)
{
    GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
    gobject_class->get_property = corvax_smiley_get_property;
    gobject_class->set_property = corvax_smiley_set_property;
    gobject_class->finalize = corvax_smiley_finalize;
    g_object_class_install_property(
        gobject_class, PROP_SHORTCUT,
        g_param_spec_string("shortcut", "Shortcut", "The text that stands for the smiley", nullptr,
                            G_PARAM_READWRITE));
    g_object_class_install_property(
        gobject_class, PROP_IMAGE,
        g_param_spec_pointer("image", "Image", "The stored image of the smiley",
                             G_PARAM_READWRITE));
    destroy_signal = g_signal_new("destroy", G_OBJECT_CLASS_TYPE(klass), G_SIGNAL_RUN_LAST, 0,
                                  nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

static void corvax_smiley_init(CorvaxSmiley *) {}

// Once the arguments pass the checks, the caller's reference to img is consumed, even when the
// shortcut is taken and null is returned. The returned smiley is lent: corvax_smiley_delete drops
// its reference.
CorvaxSmiley *corvax_smiley_new(CorvaxStoredImage *img, const char *shortcut)
{
    g_return_val_if_fail(shortcut != NULL && *shortcut != '\0', NULL);
    g_return_val_if_fail(img != NULL, NULL);
    if (corvax_smileys_find_by_shortcut(shortcut) != nullptr) {
        corvax_imgstore_unref(img);
        return nullptr;
    }
    auto *s = CORVAX_SMILEY(g_object_new(CORVAX_TYPE_SMILEY, nullptr));
    s->shortcut = g_strdup(shortcut);
    // The shortcut is stored directly, without the setter and its notification; set_image then
    // schedules the save.
    g_hash_table_insert(by_shortcut, g_strdup(shortcut), s);
    set_image(s, img);
    return s;
}

CorvaxSmiley *corvax_smiley_new_from_file(const char *shortcut, const char *filepath)
{
    g_return_val_if_fail(shortcut != NULL, NULL);
    g_return_val_if_fail(filepath != NULL, NULL);
    CorvaxStoredImage *img = corvax_imgstore_new_from_file(filepath);
    if (img == nullptr)
        return nullptr;
    return corvax_smiley_new(img, shortcut);
}

void corvax_smiley_delete(CorvaxSmiley *smiley)
{
    g_return_if_fail(CORVAX_IS_SMILEY(smiley));
    // Handlers run while the smiley is still indexed and has its picture, so they can read it.
    g_signal_emit(smiley, destroy_signal, 0);
    if (smiley->shortcut != nullptr && g_hash_table_lookup(by_shortcut, smiley->shortcut) == smiley)
        g_hash_table_remove(by_shortcut, smiley->shortcut);
    if (smiley->checksum != nullptr) {
        // If A and B share a picture and B was set last, deleting A leaves the entry for B, and
        // the second lookup then keeps the file.
        if (g_hash_table_lookup(by_checksum, smiley->checksum) == smiley)
            g_hash_table_remove(by_checksum, smiley->checksum);
        if (g_hash_table_lookup(by_checksum, smiley->checksum) == nullptr && smiley->img) {
            char *name = file_name_of(smiley);
            char *path = g_build_filename(corvax_smileys_get_storing_dir(), name, nullptr);
            g_unlink(path);
            g_free(path);
            g_free(name);
        }
    }
    schedule_save();
    // Comes last because the steps above still read shortcut, checksum and img.
    g_object_unref(smiley);
}

gboolean corvax_smiley_set_shortcut(CorvaxSmiley *smiley, const char *shortcut)
{
    g_return_val_if_fail(CORVAX_IS_SMILEY(smiley), FALSE);
    g_return_val_if_fail(shortcut != NULL && *shortcut != '\0', FALSE);
    CorvaxSmiley *other = corvax_smileys_find_by_shortcut(shortcut);
    if (other != nullptr && other != smiley)
        return FALSE;
    // The old key has to go before the new one enters, or the smiley would be listed and saved
    // twice.
    if (smiley->shortcut != nullptr)
        g_hash_table_remove(by_shortcut, smiley->shortcut);
    g_free(smiley->shortcut);
    smiley->shortcut = g_strdup(shortcut);
    g_hash_table_insert(by_shortcut, g_strdup(shortcut), smiley);
    g_object_notify(G_OBJECT(smiley), "shortcut");
    schedule_save();
    return TRUE;
}

void corvax_smiley_set_data(CorvaxSmiley *smiley, guchar *smiley_data, size_t smiley_data_len)
{
    g_return_if_fail(CORVAX_IS_SMILEY(smiley));
    g_return_if_fail(smiley_data != NULL && smiley_data_len > 0);
    // A picture the store refuses leaves the smiley as it was.
    if (CorvaxStoredImage *img = corvax_imgstore_add(smiley_data, smiley_data_len, nullptr))
        set_image(smiley, img);
}

const char *corvax_smiley_get_shortcut(const CorvaxSmiley *smiley)
{
    g_return_val_if_fail(CORVAX_IS_SMILEY(smiley), NULL);
    return smiley->shortcut;
}

const char *corvax_smiley_get_checksum(const CorvaxSmiley *smiley)
{
    g_return_val_if_fail(CORVAX_IS_SMILEY(smiley), NULL);
    return smiley->checksum;
}

CorvaxStoredImage *corvax_smiley_get_stored_image(const CorvaxSmiley *smiley)
{
    g_return_val_if_fail(CORVAX_IS_SMILEY(smiley), NULL);
    return smiley->img != nullptr ? corvax_imgstore_ref(smiley->img) : nullptr;
}

// The bytes belong to the image and may vanish when the picture changes. Without a picture, len is
// left untouched.
gconstpointer corvax_smiley_get_data(const CorvaxSmiley *smiley, size_t *len)
{
    g_return_val_if_fail(CORVAX_IS_SMILEY(smiley), NULL);
    if (smiley->img == nullptr)
        return nullptr;
    if (len != nullptr)
        *len = corvax_imgstore_get_size(smiley->img);
    return corvax_imgstore_get_data(smiley->img);
}

const char *corvax_smiley_get_extension(const CorvaxSmiley *smiley)
{
    g_return_val_if_fail(CORVAX_IS_SMILEY(smiley), NULL);
    return smiley->img != nullptr ? corvax_imgstore_get_extension(smiley->img) : nullptr;
}

// Does not check that the file exists. The caller frees the path.
char *corvax_smiley_get_full_path(CorvaxSmiley *smiley)
{
    g_return_val_if_fail(CORVAX_IS_SMILEY(smiley), NULL);
    if (smiley->img == nullptr)
        return nullptr;
    char *name = file_name_of(smiley);
    char *path = g_build_filename(corvax_smileys_get_storing_dir(), name, nullptr);
    g_free(name);
    return path;
}

// The caller frees the list but not the smileys in it, which carry no extra reference.
GList *corvax_smileys_get_all(void)
{
    return by_shortcut != nullptr ? g_hash_table_get_values(by_shortcut) : nullptr;
}

CorvaxSmiley *corvax_smileys_find_by_shortcut(const char *shortcut)
{
    g_return_val_if_fail(shortcut != NULL, NULL);
    return by_shortcut != nullptr ? static_cast<CorvaxSmiley *>(g_hash_table_lookup(by_shortcut, shortcut))
                                  : nullptr;
}

CorvaxSmiley *corvax_smileys_find_by_checksum(const char *checksum)
{
    g_return_val_if_fail(checksum != NULL, NULL);
    return by_checksum != nullptr ? static_cast<CorvaxSmiley *>(g_hash_table_lookup(by_checksum, checksum))
                                  : nullptr;
}

// Built on first use and cached; callers must not free it.
const char *corvax_smileys_get_storing_dir(void)
{
    if (storing_dir == nullptr)
        storing_dir = g_build_filename(corvax_user_dir(), "custom_smiley", nullptr);
    return storing_dir;
}

void corvax_smileys_init(void)
{
    by_shortcut = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    by_checksum = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    xmlnode *root = corvax_util_read_user_xml("smileys.xml", "smileys", "smileys");
    if (root != nullptr) {
        xmlnode *profile = xmlnode_get_child(root, "profile");
        xmlnode *set = profile != nullptr ? xmlnode_get_child(profile, "smiley_set") : nullptr;
        for (xmlnode *n = set != nullptr ? xmlnode_get_child(set, "smiley") : nullptr; n;
             n = xmlnode_get_next_twin(n)) {
            const char *shortcut = xmlnode_get_attrib(n, "shortcut");
            const char *file = xmlnode_get_attrib(n, "filename");
            // A slash in the name could lead out of the store folder, so such an entry is skipped.
            if (shortcut == nullptr || file == nullptr || strchr(file, '/') != nullptr)
                continue;
            char *path = g_build_filename(corvax_smileys_get_storing_dir(), file, nullptr);
            // A picture that cannot be loaded or a repeated shortcut yields no smiley, so that
            // entry is missing from the next saved list.
            corvax_smiley_new_from_file(shortcut, path);
            g_free(path);
        }
        xmlnode_free(root);
    }
    // Set even when no saved list was found, so that the first smiley added can be saved.
    smileys_loaded = TRUE;
}

void corvax_smileys_uninit(void)
{
    // Has to run while the table is full and smileys_loaded is TRUE, otherwise the pending change
    // would be lost.
    if (save_timer != 0)
        sync_smileys();
    smileys_loaded = FALSE;
    if (by_shortcut != nullptr) {
        // The values are copied out first, so the table is already empty when the smileys are
        // released.
        GList *all = g_hash_table_get_values(by_shortcut);
        g_hash_table_remove_all(by_shortcut);
        g_list_free_full(all, g_object_unref);
        g_hash_table_destroy(by_shortcut);
        by_shortcut = nullptr;
    }
    if (by_checksum != nullptr) {
        // The values may point to freed smileys by now, but destroying the table frees just the
        // keys.
        g_hash_table_destroy(by_checksum);
        by_checksum = nullptr;
    }
    g_free(storing_dir);
    storing_dir = nullptr;
}

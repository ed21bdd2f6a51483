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
/* Buddy icons, custom node icons and the member's own icon, cached in "icons". */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/buddyicon.h>
#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/imgstore.h>
#include <corvax/vexo.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include <glib/gstdio.h>

#include <cstring>
#include <string>

#include "model-private.h"

// Keeps pictures for buddies, list nodes and accounts, storing each on disk under a name made from
// its content. A buddy's picture sits in a reference-counted icon, found through one table by
// account and normalised name; the table holds no reference, so the last unref frees the icon and
// removes its entry. New data passes through set_data to update, which writes the file, saves its
// name and checksum on the matching buddies and hands them the icon. A later run rebuilds icons
// from those settings. Init must create the table before icons are created or looked up.
struct _CorvaxBuddyIcon {
    CorvaxAccount *account;
    // NULL when there is no picture; the icon itself stays valid, but buddies and conversations
    // are then given no icon.
    CorvaxStoredImage *img;
    char *username;
    // Supplied by the caller and may be NULL; it is not the SHA-1 that names the cache file.
    char *checksum;
    // Starts at zero from g_new0, so whoever creates an icon must also take the first reference.
    unsigned int ref_count;
};

namespace {

GHashTable *icons; /* "account/normalised name" -> icon (not owned) */
gboolean caching = TRUE;
char *cache_dir;
int buddy_icons_handle;

// The account's address keeps equal names on two accounts apart, while spellings that normalise
// alike reach the same icon. Because of the address, a key has no meaning in another run.
std::string icon_key(const CorvaxAccount *account, const char *name)
{
    // A 64-bit pointer as 0x and 16 digits, a slash and the terminator need 20 characters, so 32
    // is enough.
    char ptr[32];
    g_snprintf(ptr, sizeof ptr, "%p/", (const void *)account);
    return std::string(ptr) + corvax_model_normalize(account, name);
}

// Builds the default folder name on first use. The string stays owned here, and the pointer is
// good until another folder is set or uninit runs.
const char *dir()
{
    if (cache_dir == nullptr)
        cache_dir = g_build_filename(corvax_user_dir(), "icons", nullptr);
    return cache_dir;
}

/* Writes the picture under a name made from its content; returns that name (new string). */
char *store_file(gconstpointer data, size_t len, const char *ext)
{
    char *sum = g_compute_checksum_for_data(G_CHECKSUM_SHA1, static_cast<const guchar *>(data), len);
    char *name = g_strdup_printf("%s.%s", sum, ext);
    g_free(sum);
    // With caching off the name is still returned, so settings are filled in as usual but no file
    // is written.
    if (!caching)
        return name;
    if (g_mkdir_with_parents(dir(), 0700) != 0) {
        corvax_debug_error("buddyicon", "Unable to create folder %s\n", dir());
        return name;
    }
    char *path = g_build_filename(dir(), name, nullptr);
    // Equal content gives an equal name, so an existing file is kept and several buddies can share
    // it.
    if (!g_file_test(path, G_FILE_TEST_EXISTS))
        corvax_util_write_data_to_file_absolute(path, static_cast<const char *>(data), (gssize)len);
    g_free(path);
    return name;
}

CorvaxStoredImage *load_file(const char *name)
{
    if (name == nullptr || *name == '\0' || strchr(name, '/') != nullptr)
        return nullptr; /* only plain names inside the cache folder */
    char *path = g_build_filename(dir(), name, nullptr);
    CorvaxStoredImage *img = corvax_imgstore_new_from_file(path);
    g_free(path);
    return img;
}

/* Deletes a cached file once no node or account names it any more. */
void unref_file(const char *name)
{
    if (name == nullptr || *name == '\0' || strchr(name, '/') != nullptr)
        return;
    // Callers must change the setting before they call this: a node that still carries the name is
    // found here, and the file is kept.
    for (CorvaxBlistNode *n = corvax_blist_get_root(); n; n = corvax_blist_node_next(n, TRUE)) {
        if (g_strcmp0(corvax_blist_node_get_string(n, "buddy_icon"), name) == 0 ||
            g_strcmp0(corvax_blist_node_get_string(n, "custom_buddy_icon"), name) == 0)
            return;
    }
    for (GList *l = corvax_accounts_get_all(); l; l = l->next)
        if (g_strcmp0(corvax_account_get_string(static_cast<CorvaxAccount *>(l->data),
                                                "buddy_icon", nullptr), name) == 0)
            return;
    char *path = g_build_filename(dir(), name, nullptr);
    g_unlink(path);
    g_free(path);
}

void icon_free(CorvaxBuddyIcon *icon)
{
    std::string key = icon_key(icon->account, icon->username);
    // The entry goes only if it points to this icon. Removing it frees the key string but not the
    // icon, which is freed piece by piece below.
    if (g_hash_table_lookup(icons, key.c_str()) == icon)
        g_hash_table_remove(icons, key.c_str());
    corvax_imgstore_unref(icon->img);
    g_free(icon->username);
    g_free(icon->checksum);
    g_free(icon);
}

} // namespace

// Returns the user's icon with one reference that the caller must drop. An icon already in the
// table is reused and its picture replaced, so earlier holders see the new picture too.
CorvaxBuddyIcon *corvax_buddy_icon_new(CorvaxAccount *account, const char *username,
                                       void *icon_data, size_t icon_len, const char *checksum)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(username != NULL, NULL);
    g_return_val_if_fail(icon_data != NULL, NULL);
    g_return_val_if_fail(icon_len > 0, NULL);
    std::string key = icon_key(account, username);
    auto *icon = static_cast<CorvaxBuddyIcon *>(g_hash_table_lookup(icons, key.c_str()));
    if (icon == nullptr) {
        icon = g_new0(CorvaxBuddyIcon, 1);
        icon->account = account;
        icon->username = g_strdup(username);
        g_hash_table_insert(icons, g_strdup(key.c_str()), icon);
    }
    // Taken before set_data, because a new icon still stands at zero while the update hands it to
    // buddies.
    corvax_buddy_icon_ref(icon);
    corvax_buddy_icon_set_data(icon, static_cast<guchar *>(icon_data), icon_len, checksum);
    return icon;
}

CorvaxBuddyIcon *corvax_buddy_icon_ref(CorvaxBuddyIcon *icon)
{
    g_return_val_if_fail(icon != NULL, NULL);
    icon->ref_count++;
    return icon;
}

CorvaxBuddyIcon *corvax_buddy_icon_unref(CorvaxBuddyIcon *icon)
{
    if (icon == nullptr)
        return nullptr;
    g_return_val_if_fail(icon->ref_count > 0, NULL);
    if (--icon->ref_count == 0) {
        icon_free(icon);
        return nullptr;
    }
    return icon;
}

// Carries the icon's present state to its users: the file is written first, then each buddy's
// settings and icon pointer change, then the open IM conversation. The caller should hold a
// reference, because buddies may release theirs on the way and the icon is still read after the
// loop.
void corvax_buddy_icon_update(CorvaxBuddyIcon *icon)
{
    g_return_if_fail(icon != NULL);
    CorvaxAccount *account = icon->account;
    const char *file = nullptr;
    char *stored = nullptr;
    if (icon->img != nullptr) {
        stored = store_file(corvax_imgstore_get_data(icon->img), corvax_imgstore_get_size(icon->img),
                            corvax_imgstore_get_extension(icon->img));
        file = stored;
    }
    GSList *buddies = corvax_find_buddies(account, icon->username);
    for (GSList *l = buddies; l; l = l->next) {
        auto *b = static_cast<CorvaxBuddy *>(l->data);
        CorvaxBlistNode *node = &b->node;
        // Copied because changing the setting below may free the string the getter returned.
        char *old = g_strdup(corvax_blist_node_get_string(node, "buddy_icon"));
        if (file != nullptr) {
            corvax_blist_node_set_string(node, "buddy_icon", file);
            if (icon->checksum != nullptr)
                corvax_blist_node_set_string(node, "icon_checksum", icon->checksum);
            else
                corvax_blist_node_remove_setting(node, "icon_checksum");
        } else {
            corvax_blist_node_remove_setting(node, "buddy_icon");
            corvax_blist_node_remove_setting(node, "icon_checksum");
        }
        corvax_buddy_set_icon(b, icon->img != nullptr ? icon : nullptr);
        // An unchanged picture gives the same name, so nothing is deleted. Without a picture file
        // is NULL, which g_strcmp0 treats as different from a string, and the old file is up for
        // deletion.
        if (old != nullptr && g_strcmp0(old, file) != 0)
            unref_file(old);
        g_free(old);
    }
    g_slist_free(buddies);
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, icon->username, account);
    if (conv != nullptr)
        corvax_conv_im_set_icon(corvax_conversation_get_im_data(conv),
                                icon->img != nullptr ? icon : nullptr);
    g_free(stored);
}

// Replaces picture and checksum, then updates the buddies. NULL data or a zero length clears the
// picture. The buffer is given away: a zero-length one is freed here and a filled one goes to the
// image store.
void corvax_buddy_icon_set_data(CorvaxBuddyIcon *icon, guchar *data, size_t len,
                                const char *checksum)
{
    g_return_if_fail(icon != NULL);
    CorvaxStoredImage *old = icon->img;
    icon->img = data != nullptr && len > 0 ? corvax_imgstore_add(data, len, nullptr) : nullptr;
    if (data != nullptr && len == 0)
        g_free(data);
    g_free(icon->checksum);
    icon->checksum = g_strdup(checksum);
    corvax_buddy_icon_update(icon);
    // Released last, so the previous picture stays alive while buddies and conversation move to
    // the new one.
    corvax_imgstore_unref(old);
}

CorvaxAccount *corvax_buddy_icon_get_account(const CorvaxBuddyIcon *icon)
{
    g_return_val_if_fail(icon != NULL, NULL);
    return icon->account;
}

const char *corvax_buddy_icon_get_username(const CorvaxBuddyIcon *icon)
{
    g_return_val_if_fail(icon != NULL, NULL);
    return icon->username;
}

const char *corvax_buddy_icon_get_checksum(const CorvaxBuddyIcon *icon)
{
    g_return_val_if_fail(icon != NULL, NULL);
    return icon->checksum;
}

// The bytes belong to the icon's image: do not free them or use them after the picture is
// replaced. Without a picture the length becomes 0.
gconstpointer corvax_buddy_icon_get_data(const CorvaxBuddyIcon *icon, size_t *len)
{
    g_return_val_if_fail(icon != NULL, NULL);
    if (icon->img == nullptr) {
        if (len != nullptr)
            *len = 0;
        return nullptr;
    }
    if (len != nullptr)
        *len = corvax_imgstore_get_size(icon->img);
    return corvax_imgstore_get_data(icon->img);
}

const char *corvax_buddy_icon_get_extension(const CorvaxBuddyIcon *icon)
{
    g_return_val_if_fail(icon != NULL, NULL);
    return icon->img != nullptr ? corvax_imgstore_get_extension(icon->img) : nullptr;
}

// Goes by the file name saved on the buddy, not by the picture in memory, so it gives NULL for a
// user who is not on the list or whose file was not written. The caller frees the path.
char *corvax_buddy_icon_get_full_path(CorvaxBuddyIcon *icon)
{
    g_return_val_if_fail(icon != NULL, NULL);
    CorvaxBuddy *b = corvax_find_buddy(icon->account, icon->username);
    if (b == nullptr)
        return nullptr;
    const char *file = corvax_blist_node_get_string(&b->node, "buddy_icon");
    if (file == nullptr)
        return nullptr;
    char *path = g_build_filename(dir(), file, nullptr);
    if (!g_file_test(path, G_FILE_TEST_EXISTS)) {
        g_free(path);
        return nullptr;
    }
    return path;
}

// Handles three cases: a live icon is changed in place, a new picture creates an icon, and no
// picture without a live icon clears the saved settings directly. The buffer is given away in each
// of them.
void corvax_buddy_icons_set_for_user(CorvaxAccount *account, const char *username,
                                     void *icon_data, size_t icon_len, const char *checksum)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(username != NULL);
    std::string key = icon_key(account, username);
    auto *icon = static_cast<CorvaxBuddyIcon *>(g_hash_table_lookup(icons, key.c_str()));
    if (icon != nullptr) {
        // Clearing the picture makes the buddies let go of the icon; this extra reference keeps it
        // alive until set_data has finished.
        corvax_buddy_icon_ref(icon);
        corvax_buddy_icon_set_data(icon, static_cast<guchar *>(icon_data), icon_len, checksum);
        corvax_buddy_icon_unref(icon);
    } else if (icon_data != nullptr && icon_len > 0) {
        icon = corvax_buddy_icon_new(account, username, icon_data, icon_len, checksum);
        corvax_buddy_icon_unref(icon); /* the buddies hold their own references */
    } else {
        g_free(icon_data);
        /* No picture any more: clear what the buddies had. */
        GSList *buddies = corvax_find_buddies(account, username);
        for (GSList *l = buddies; l; l = l->next) {
            auto *b = static_cast<CorvaxBuddy *>(l->data);
            char *old = g_strdup(corvax_blist_node_get_string(&b->node, "buddy_icon"));
            corvax_blist_node_remove_setting(&b->node, "buddy_icon");
            corvax_blist_node_remove_setting(&b->node, "icon_checksum");
            corvax_buddy_set_icon(b, nullptr);
            unref_file(old);
            g_free(old);
        }
        g_slist_free(buddies);
    }
}

const char *corvax_buddy_icons_get_checksum_for_user(CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    return corvax_blist_node_get_string(&buddy->node, "icon_checksum");
}

CorvaxBuddyIcon *corvax_buddy_icons_find(CorvaxAccount *account, const char *username)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(username != NULL, NULL);
    std::string key = icon_key(account, username);
    auto *icon = static_cast<CorvaxBuddyIcon *>(g_hash_table_lookup(icons, key.c_str()));
    if (icon != nullptr)
        return corvax_buddy_icon_ref(icon);
    /* Read back from the cache what a buddy had in an earlier run. */
    CorvaxBuddy *b = corvax_find_buddy(account, username);
    if (b == nullptr)
        return nullptr;
    CorvaxStoredImage *img = load_file(corvax_blist_node_get_string(&b->node, "buddy_icon"));
    if (img == nullptr)
        return nullptr;
    // Filled by hand instead of through set_data, because file and settings already exist and need
    // no rewriting. The single reference is the caller's, so the icon goes again when it is
    // dropped unless somebody else has taken one.
    icon = g_new0(CorvaxBuddyIcon, 1);
    icon->account = account;
    icon->username = g_strdup(username);
    icon->checksum = g_strdup(corvax_blist_node_get_string(&b->node, "icon_checksum"));
    icon->img = img;
    icon->ref_count = 1;
    g_hash_table_insert(icons, g_strdup(key.c_str()), icon);
    return icon;
}

CorvaxStoredImage *corvax_buddy_icons_find_account_icon(CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    return load_file(corvax_account_get_string(account, "buddy_icon", nullptr));
}

// Saves the file name and the time of the change as account settings, or removes both when there
// is no data, then tells the protocol if the account is connected. A NULL image tells it that the
// picture was removed.
CorvaxStoredImage *corvax_buddy_icons_set_account_icon(CorvaxAccount *account, guchar *icon_data,
                                                       size_t icon_len)
{
    g_return_val_if_fail(account != NULL, NULL);
    char *old = g_strdup(corvax_account_get_string(account, "buddy_icon", nullptr));
    CorvaxStoredImage *img = nullptr;
    if (icon_data != nullptr && icon_len > 0) {
        img = corvax_imgstore_add(icon_data, icon_len, nullptr);
        char *file = store_file(icon_data, icon_len, corvax_imgstore_get_extension(img));
        corvax_account_set_string(account, "buddy_icon", file);
        corvax_account_set_int(account, "buddy_icon_timestamp", (int)time(nullptr));
        g_free(file);
    } else {
        g_free(icon_data);
        corvax_account_remove_setting(account, "buddy_icon");
        corvax_account_remove_setting(account, "buddy_icon_timestamp");
    }
    // Compared after the setting has changed: setting the same picture again gives the same name,
    // and its file must stay.
    if (old != nullptr && g_strcmp0(old, corvax_account_get_string(account, "buddy_icon", nullptr)) != 0)
        unref_file(old);
    g_free(old);
    CorvaxConnection *gc = corvax_account_get_connection(account);
    if (gc != nullptr && corvax_account_is_connected(account)) {
        CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo);
        if (info != nullptr && info->set_buddy_icon != nullptr)
            info->set_buddy_icon(gc, img);
    }
    return img;
}

time_t corvax_buddy_icons_get_account_icon_timestamp(CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, 0);
    return (time_t)corvax_account_get_int(account, "buddy_icon_timestamp", 0);
}

gboolean corvax_buddy_icons_node_has_custom_icon(CorvaxBlistNode *node)
{
    g_return_val_if_fail(node != NULL, FALSE);
    return corvax_blist_node_get_string(node, "custom_buddy_icon") != nullptr;
}

CorvaxStoredImage *corvax_buddy_icons_node_find_custom_icon(CorvaxBlistNode *node)
{
    g_return_val_if_fail(node != NULL, NULL);
    return load_file(corvax_blist_node_get_string(node, "custom_buddy_icon"));
}

// Only contacts, chats and groups take a custom icon. For other nodes the buffer is freed and NULL
// returned, so the caller gives the data away there too.
CorvaxStoredImage *corvax_buddy_icons_node_set_custom_icon(CorvaxBlistNode *node,
                                                           guchar *icon_data, size_t icon_len)
{
    g_return_val_if_fail(node != NULL, NULL);
    if (node->type != CORVAX_BLIST_CONTACT_NODE && node->type != CORVAX_BLIST_CHAT_NODE &&
        node->type != CORVAX_BLIST_GROUP_NODE) {
        g_free(icon_data);
        return nullptr;
    }
    char *old = g_strdup(corvax_blist_node_get_string(node, "custom_buddy_icon"));
    CorvaxStoredImage *img = nullptr;
    if (icon_data != nullptr && icon_len > 0) {
        img = corvax_imgstore_add(icon_data, icon_len, nullptr);
        char *file = store_file(icon_data, icon_len, corvax_imgstore_get_extension(img));
        corvax_blist_node_set_string(node, "custom_buddy_icon", file);
        g_free(file);
    } else {
        g_free(icon_data);
        corvax_blist_node_remove_setting(node, "custom_buddy_icon");
    }
    // No comparison with the new name is needed: if it is the same, unref_file finds it on this
    // node and keeps the file.
    if (old != nullptr)
        unref_file(old);
    g_free(old);
    corvax_blist_update_node_icon(node);
    if (node->type == CORVAX_BLIST_CONTACT_NODE)
        for (CorvaxBlistNode *b = node->child; b; b = b->next)
            corvax_blist_update_node_icon(b);
    return img;
}

// A NULL filename removes the custom icon, whereas a file that cannot be read leaves the present
// one in place. An empty file has length 0 and so removes it too.
CorvaxStoredImage *corvax_buddy_icons_node_set_custom_icon_from_file(CorvaxBlistNode *node,
                                                                     const char *filename)
{
    g_return_val_if_fail(node != NULL, NULL);
    if (filename == nullptr)
        return corvax_buddy_icons_node_set_custom_icon(node, nullptr, 0);
    gchar *data = nullptr;
    gsize len = 0;
    GError *error = nullptr;
    if (!g_file_get_contents(filename, &data, &len, &error)) {
        corvax_debug_error("buddyicon", "Could not read %s: %s\n", filename, error->message);
        g_error_free(error);
        return nullptr;
    }
    return corvax_buddy_icons_node_set_custom_icon(node, reinterpret_cast<guchar *>(data), len);
}

void corvax_buddy_icons_set_caching(gboolean c)
{
    caching = c;
}

gboolean corvax_buddy_icons_is_caching(void)
{
    return caching;
}

// Files in the former folder are not moved, so saved names are looked up in the new folder from
// now on.
void corvax_buddy_icons_set_cache_dir(const char *d)
{
    g_return_if_fail(d != NULL);
    g_free(cache_dir);
    cache_dir = g_strdup(d);
}

const char *corvax_buddy_icons_get_cache_dir(void)
{
    return dir();
}

void *corvax_buddy_icons_get_handle(void)
{
    return &buddy_icons_handle;
}

// The table frees its keys, but values have no destroy function, because an icon's life depends on
// its references alone.
void corvax_buddy_icons_init(void)
{
    icons = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
}

void corvax_buddy_icons_uninit(void)
{
    if (icons != nullptr) {
        /* Icons still referenced by conversations or buddies are freed with them. */
        g_hash_table_destroy(icons);
        icons = nullptr;
    }
    g_free(cache_dir);
    cache_dir = nullptr;
}

// Changes width and height in place. A missing spec, or a side that is not above zero, leaves both
// as they were, so the limit of 100 is not applied then either.
void corvax_buddy_icon_get_scale_size(CorvaxBuddyIconSpec *spec, int *width, int *height)
{
    g_return_if_fail(width != NULL && height != NULL);
    if (spec == nullptr || *width <= 0 || *height <= 0)
        return;
    int new_w = *width, new_h = *height;
    // The maxima scale both sides together: 400 x 200 with both maxima at 96 becomes 96 x 48. The
    // minima come afterwards and raise one side alone, so they can change the proportions: a
    // minimum height of 64 turns that result into 96 x 64.
    if (spec->scale_rules & CORVAX_ICON_SCALE_DISPLAY) {
        if (spec->max_width > 0 && new_w > spec->max_width) {
            new_h = (int)((double)new_h * spec->max_width / new_w);
            new_w = spec->max_width;
        }
        if (spec->max_height > 0 && new_h > spec->max_height) {
            new_w = (int)((double)new_w * spec->max_height / new_h);
            new_h = spec->max_height;
        }
        if (spec->min_width > 0 && new_w < spec->min_width)
            new_w = spec->min_width;
        if (spec->min_height > 0 && new_h < spec->min_height)
            new_h = spec->min_height;
    }
    /* Keep icons at a size a list row can show. */
    if (new_w > 100 || new_h > 100) {
        if (new_w > new_h) {
            // The longer side becomes 100 and the other follows, rounded down: 300 x 150 gives 100
            // x 50, but 300 x 1 gives a height of 0, which the final step lifts to 1.
            new_h = (int)((double)new_h * 100 / new_w);
            new_w = 100;
        } else {
            new_w = (int)((double)new_w * 100 / new_h);
            new_h = 100;
        }
    }
    *width = new_w < 1 ? 1 : new_w;
    *height = new_h < 1 ? 1 : new_h;
}

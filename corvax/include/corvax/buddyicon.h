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
 * Buddy icons: the picture a buddy shows (from its protocol), cached by content in the
 * "icons" folder under the user folder and shared by every buddy of that name on the
 * account; custom icons the member sets on a contact or chat; the member's own icon per
 * account.
 */

#include <glib.h>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/imgstore.h>
#include <corvax/vexo.h>

G_BEGIN_DECLS

typedef struct _CorvaxBuddyIcon CorvaxBuddyIcon;

/* Takes over icon_data (g_free). checksum: the protocol's id of the picture, may be NULL. */
CorvaxBuddyIcon *corvax_buddy_icon_new(CorvaxAccount *account, const char *username,
                                       void *icon_data, size_t icon_len, const char *checksum);
CorvaxBuddyIcon *corvax_buddy_icon_ref(CorvaxBuddyIcon *icon);
CorvaxBuddyIcon *corvax_buddy_icon_unref(CorvaxBuddyIcon *icon);
/* Points every buddy of the icon's name at it. */
void corvax_buddy_icon_update(CorvaxBuddyIcon *icon);
void corvax_buddy_icon_set_data(CorvaxBuddyIcon *icon, guchar *data, size_t len,
                                const char *checksum);
CorvaxAccount *corvax_buddy_icon_get_account(const CorvaxBuddyIcon *icon);
const char *corvax_buddy_icon_get_username(const CorvaxBuddyIcon *icon);
const char *corvax_buddy_icon_get_checksum(const CorvaxBuddyIcon *icon);
gconstpointer corvax_buddy_icon_get_data(const CorvaxBuddyIcon *icon, size_t *len);
const char *corvax_buddy_icon_get_extension(const CorvaxBuddyIcon *icon);
char *corvax_buddy_icon_get_full_path(CorvaxBuddyIcon *icon);

/* What a protocol reports: the picture of username (NULL data clears it). */
void corvax_buddy_icons_set_for_user(CorvaxAccount *account, const char *username,
                                     void *icon_data, size_t icon_len, const char *checksum);
const char *corvax_buddy_icons_get_checksum_for_user(CorvaxBuddy *buddy);
/* A new reference, or NULL. */
CorvaxBuddyIcon *corvax_buddy_icons_find(CorvaxAccount *account, const char *username);
/* The member's own icon for the account, a new image reference or NULL. */
CorvaxStoredImage *corvax_buddy_icons_find_account_icon(CorvaxAccount *account);
/* Takes over icon_data; NULL clears. Hands the picture to a connected protocol. */
CorvaxStoredImage *corvax_buddy_icons_set_account_icon(CorvaxAccount *account, guchar *icon_data,
                                                       size_t icon_len);
time_t corvax_buddy_icons_get_account_icon_timestamp(CorvaxAccount *account);
gboolean corvax_buddy_icons_node_has_custom_icon(CorvaxBlistNode *node);
/* A new image reference, or NULL. */
CorvaxStoredImage *corvax_buddy_icons_node_find_custom_icon(CorvaxBlistNode *node);
CorvaxStoredImage *corvax_buddy_icons_node_set_custom_icon(CorvaxBlistNode *node,
                                                           guchar *icon_data, size_t icon_len);
CorvaxStoredImage *corvax_buddy_icons_node_set_custom_icon_from_file(CorvaxBlistNode *node,
                                                                     const char *filename);
void corvax_buddy_icons_set_caching(gboolean caching);
gboolean corvax_buddy_icons_is_caching(void);
void corvax_buddy_icons_set_cache_dir(const char *cache_dir);
const char *corvax_buddy_icons_get_cache_dir(void);
void *corvax_buddy_icons_get_handle(void);
void corvax_buddy_icons_init(void);
void corvax_buddy_icons_uninit(void);

/* The size (within the protocol's bounds, keeping the aspect) to show or send an icon at. */
void corvax_buddy_icon_get_scale_size(CorvaxBuddyIconSpec *spec, int *width, int *height);

G_END_DECLS

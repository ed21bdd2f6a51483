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
 * Preferences: a tree of typed values under slash paths ("/moxtel/blist/show_offline"),
 * stored as "prefs.xml" in the user folder.
 *
 * Values read from the file are kept for paths nobody has registered yet, so that
 * renames, removals and later corvax_prefs_add_* calls see them. A set on a path not yet
 * registered stores the value, and the later add_* keeps it. Adding a path whose parent
 * does not exist creates the parent folders.
 */

#include <glib.h>

G_BEGIN_DECLS

typedef enum {
    CORVAX_PREF_NONE = 0, /* a folder */
    CORVAX_PREF_BOOLEAN,
    CORVAX_PREF_INT,
    CORVAX_PREF_STRING,
    CORVAX_PREF_STRING_LIST,
    CORVAX_PREF_PATH,
    CORVAX_PREF_PATH_LIST
} CorvaxPrefType;

/* value: GINT_TO_POINTER for booleans and ints, the string, or the GList of strings;
 * valid only during the call. */
typedef void (*CorvaxPrefCallback)(const char *name, CorvaxPrefType type, gconstpointer val,
                                   gpointer data);

void *corvax_prefs_get_handle(void);

/* Registers the core's own preferences (idempotent). */
void corvax_prefs_init(void);
/* Saves pending changes and frees the tree. */
void corvax_prefs_uninit(void);

/* Reads "prefs.xml" from the user folder into the tree. FALSE when the file is missing
 * or damaged; a damaged file is moved aside ("prefs.xml.damaged-<time>") and reported. */
gboolean corvax_prefs_load(void);
/* Writes the tree now (atomically) and cancels a pending save. */
void corvax_prefs_save_now(void);
/* TRUE when a save is scheduled and not yet written. */
gboolean corvax_prefs_save_pending(void);

/* Registration. A stored value of the same type wins over the default. */
void corvax_prefs_add_none(const char *name);
void corvax_prefs_add_bool(const char *name, gboolean value);
void corvax_prefs_add_int(const char *name, int value);
void corvax_prefs_add_string(const char *name, const char *value);
/* Lists are copied; the caller keeps its own. */
void corvax_prefs_add_string_list(const char *name, GList *value);
void corvax_prefs_add_path(const char *name, const char *value);
void corvax_prefs_add_path_list(const char *name, GList *value);

/* Removes the preference and everything below it. */
void corvax_prefs_remove(const char *name);
/* Moves the value, or the whole subtree, to newname. Onto an existing folder the
 * children are moved in (replacing same-named values); missing parents of newname are
 * created. A missing oldname changes nothing. */
void corvax_prefs_rename(const char *oldname, const char *newname);
/* Moves a boolean to newname with the opposite value. */
void corvax_prefs_rename_boolean_toggle(const char *oldname, const char *newname);
void corvax_prefs_destroy(void);

/* Setters. On a path not registered yet the value is stored with that type. A set of
 * a different type than the registered one is refused with a critical. */
void corvax_prefs_set_generic(const char *name, gpointer value);
void corvax_prefs_set_bool(const char *name, gboolean value);
void corvax_prefs_set_int(const char *name, int value);
void corvax_prefs_set_string(const char *name, const char *value);
void corvax_prefs_set_string_list(const char *name, GList *value);
void corvax_prefs_set_path(const char *name, const char *value);
void corvax_prefs_set_path_list(const char *name, GList *value);

gboolean corvax_prefs_exists(const char *name);
CorvaxPrefType corvax_prefs_get_type(const char *name);

/* Getters. The strings and lists returned belong to the tree (valid until the next
 * change); a missing path or a type mismatch gives FALSE / 0 / NULL and a critical.
 * get_string and get_path each accept a value stored as the other. */
gboolean corvax_prefs_get_bool(const char *name);
int corvax_prefs_get_int(const char *name);
const char *corvax_prefs_get_string(const char *name);
GList *corvax_prefs_get_string_list(const char *name);
const char *corvax_prefs_get_path(const char *name);
GList *corvax_prefs_get_path_list(const char *name);

/* Full paths of the direct children, new list of new strings. */
GList *corvax_prefs_get_children_names(const char *name);

/* Calls func on every change of name or of anything below it. Returns an id (never 0). */
guint corvax_prefs_connect_callback(void *handle, const char *name, CorvaxPrefCallback func,
                                    gpointer data);
void corvax_prefs_disconnect_callback(guint callback_id);
void corvax_prefs_disconnect_by_handle(void *handle);
/* Calls the callbacks of name as if it had changed. */
void corvax_prefs_trigger_callback(const char *name);

G_END_DECLS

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
 * Registry values on key-file stores.
 *
 * The current user's values live in $OSTREL_REGISTRY_USER, else
 * $XDG_CONFIG_HOME/Ostrel/registry.ini; the local machine's in $OSTREL_REGISTRY_MACHINE,
 * else /etc/ostrel/registry.ini. Each store is a key file with one group per registry key,
 * named by its path with backslashes ("Software\Ostrel\ULMA\3296"), and one entry per
 * value: "<name>=<type>:<data>" with the types "sz" (string) and "dword" (decimal). The
 * default value (empty name) is written "@". Characters that a key file cannot carry in a
 * name ('%', '=', '[', ']', '@' alone, control characters, outer blanks) are written as %XX.
 * Key paths and value names are compared without regard to case, and keep the case in which
 * they were first written. Every call reads the store afresh and every change is written
 * atomically under an fcntl lock beside the store, so several processes can share one store.
 *
 * The current user's "Software\Microsoft\Windows\CurrentVersion\Run" key is the desktop's
 * autostart folder: each value is the entry $XDG_CONFIG_HOME/autostart/<value name>.desktop,
 * whose Exec runs the stored command line (a command line in the Windows form, split the way
 * Windows splits it and quoted for the desktop entry), and which keeps the stored text in
 * X-Ostrel-Command so that it reads back unchanged. Only string values go there.
 *
 * The classes root is a view of "Software\Classes" of the current user over that of the local
 * machine (the user's keys win); changes to it go to the current user's store.
 */

#include <glib.h>

G_BEGIN_DECLS

typedef enum {
    PLAT_REGISTRY_USER,         /* the current user */
    PLAT_REGISTRY_MACHINE,      /* the local machine */
    PLAT_REGISTRY_CLASSES_ROOT  /* the merged "Software\Classes" view */
} PlatRegistryHive;

typedef enum {
    PLAT_REGISTRY_TYPE_NONE = 0,
    PLAT_REGISTRY_TYPE_STRING,
    PLAT_REGISTRY_TYPE_DWORD
} PlatRegistryType;

#define PLAT_REGISTRY_ERROR (plat_registry_error_quark())
GQuark plat_registry_error_quark(void);

typedef enum {
    PLAT_REGISTRY_ERROR_NO_KEY,     /* the key does not exist */
    PLAT_REGISTRY_ERROR_NO_VALUE,   /* the key exists, the value does not */
    PLAT_REGISTRY_ERROR_WRONG_TYPE, /* the value is of another type */
    PLAT_REGISTRY_ERROR_INVALID,    /* a key path or value name that cannot be stored */
    PLAT_REGISTRY_ERROR_IO          /* the store could not be read or written */
} PlatRegistryError;

/* The file behind a hive (the classes root answers the user's store); newly allocated. */
gchar *plat_registry_store_path(PlatRegistryHive hive);

/* Whether a key exists (a key exists when it or one of its subkeys holds a value or was
 * created). */
gboolean plat_registry_key_exists(PlatRegistryHive hive, const gchar *key);
/* Creates a key and its parents; TRUE when it exists afterwards. */
gboolean plat_registry_create_key(PlatRegistryHive hive, const gchar *key, GError **error);
/* Deletes a key with its values and subkeys. */
gboolean plat_registry_delete_key(PlatRegistryHive hive, const gchar *key, GError **error);

/* The names of the direct subkeys of a key, in the order they were first written; NULL with
 * NO_KEY when the key does not exist. Free with g_strfreev. */
gchar **plat_registry_enum_subkeys(PlatRegistryHive hive, const gchar *key, GError **error);
/* The names of the values of a key ("" is the default value). Free with g_strfreev. */
gchar **plat_registry_enum_values(PlatRegistryHive hive, const gchar *key, GError **error);

/* The type of a value; PLAT_REGISTRY_TYPE_NONE with NO_KEY or NO_VALUE when it is missing. */
PlatRegistryType plat_registry_get_type(PlatRegistryHive hive, const gchar *key, const gchar *name,
                                        GError **error);
gboolean plat_registry_value_exists(PlatRegistryHive hive, const gchar *key, const gchar *name);

/* A string value, newly allocated; NULL with NO_KEY, NO_VALUE or WRONG_TYPE. */
gchar *plat_registry_get_string(PlatRegistryHive hive, const gchar *key, const gchar *name,
                                GError **error);
/* Sets a string value, creating the key. The value must be valid UTF-8. */
gboolean plat_registry_set_string(PlatRegistryHive hive, const gchar *key, const gchar *name,
                                  const gchar *value, GError **error);
gboolean plat_registry_get_dword(PlatRegistryHive hive, const gchar *key, const gchar *name,
                                 guint32 *out, GError **error);
gboolean plat_registry_set_dword(PlatRegistryHive hive, const gchar *key, const gchar *name,
                                 guint32 value, GError **error);
/* Deletes a value; FALSE with NO_KEY or NO_VALUE when there was none. */
gboolean plat_registry_delete_value(PlatRegistryHive hive, const gchar *key, const gchar *name,
                                    GError **error);

/* The classes-root keys that carry a "URL Protocol" value (link schemes the system
 * announces), in enumeration order. Free with g_strfreev. */
gchar **plat_registry_url_protocols(void);

G_END_DECLS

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

/* The core's life: init with the front end's tables, quit, and the single-instance lock. */

#include <glib.h>

G_BEGIN_DECLS

typedef struct CorvaxCore CorvaxCore;

/* The front end's table, slots in order. */
typedef struct {
    /* Registers the front end's preferences (the stored file is already loaded). */
    void (*ui_prefs_init)(void);
    void (*debug_ui_init)(void);
    void (*ui_init)(void);
    /* Runs inside corvax_core_quit, before the core's areas shut down. */
    void (*quit)(void);
    /* Keys "name", "version", "website", "dev_website", "client_type", ... */
    GHashTable *(*get_ui_info)(void);
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
} CorvaxCoreUiOps;

void corvax_core_set_ui_ops(CorvaxCoreUiOps *ops);
CorvaxCoreUiOps *corvax_core_get_ui_ops(void);

/* Loads the preferences, registers the core's, runs the front end's ui_prefs_init and
 * debug_ui_init, probes the plug-ins, starts the core's areas and runs ui_init. */
gboolean corvax_core_init(const char *ui);
/* Runs the front end's quit, shuts the areas down and saves the preferences. */
void corvax_core_quit(void);
/* For a timer: quits and returns FALSE. */
gboolean corvax_core_quit_cb(gpointer unused);

const char *corvax_core_get_version(void);
const char *corvax_core_get_ui(void);
CorvaxCore *corvax_get_core(void);
/* The front end's ui_info table (owned by the front end), or NULL. */
GHashTable *corvax_core_get_ui_info(void);

/* Moves settings of an older layout into the user folder. Nothing to move from here:
 * TRUE. */
gboolean corvax_core_migrate(void);
void corvax_core_set_migrate_result_for_testing(gboolean result);

/* Takes a lock file in the user folder for the life of the process. FALSE when another
 * running process holds it. Works before corvax_core_init, once the user folder is set. */
gboolean corvax_core_ensure_single_instance(void);

G_END_DECLS

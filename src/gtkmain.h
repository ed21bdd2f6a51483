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

/* The front end's entry point, the core's UI operations, the event loop and idle time. */

#include <glib.h>
#include <gmodule.h>
#include <time.h>

#include "corvax/eventloop.h"
#include "corvax/idle.h"

G_BEGIN_DECLS

/* Runs the whole program: returns the process's exit status. */
G_MODULE_EXPORT int moxtel_main(void *hint, int argc, char *argv[]);

GHashTable *moxtel_ui_get_info(void);
void moxtel_ui_init(void);
void moxtel_quit(void);

CorvaxEventLoopUiOps *moxtel_eventloop_get_ui_ops(void);
CorvaxIdleUiOps *moxtel_idle_get_ui_ops(void);

guint moxtel_input_add(gint source, CorvaxInputCondition condition, CorvaxInputFunction function,
                       gpointer data);
gboolean moxtel_io_invoke(GIOChannel *source, GIOCondition condition, gpointer data);
time_t moxtel_get_time_idle(void);
void moxtel_medias_init(void);

/* The arguments as the world layer receives them (after the toolkit took its own). */
int moxtel_get_saved_argc(void);
char **moxtel_get_saved_argv(void);

G_END_DECLS

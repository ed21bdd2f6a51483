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

/* The core's debug UI: the debug window's preferences, the toolkit's log messages routed
 * into the core's debug output, and the lines shown while the window is open. */

#include <gtk/gtk.h>

#include "corvax/debug.h"

G_BEGIN_DECLS

void moxtel_debug_init(void);
void moxtel_debug_uninit(void);
void *moxtel_debug_get_handle(void);
CorvaxDebugUiOps *moxtel_debug_get_ui_ops(void);
gboolean moxtel_debug_is_enabled(void);
void moxtel_debug_print(CorvaxDebugLevel level, const char *category, const char *arg_s);

/* Opens the debug window, or presents it when open; sets "/moxtel/debug/enabled". */
void moxtel_debug_window_show(void);
/* Closes the window when open. */
void moxtel_debug_window_hide(void);
/* The open window, or NULL. */
GtkWidget *moxtel_debug_get_window(void);

G_END_DECLS

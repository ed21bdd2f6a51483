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

/* The plug-in dialog, plug-ins' configuration windows and the forms built from a plug-in's
 * preference frame. */

#include <gtk/gtk.h>

#include "corvax/plugin.h"
#include "corvax/pluginpref.h"

G_BEGIN_DECLS

/* The front end a plug-in's ui_requirement names to reach this one. */
#define MOXTEL_PLUGIN_TYPE "gtk-yelt"

/* What a plug-in offers this front end, as its info's ui_info. */
typedef struct {
    /* Builds the plug-in's configuration widget. */
    GtkWidget *(*get_config_frame)(CorvaxPlugin *plugin);
    int page_num; /* unused */
    void (*_moxtel_reserved1)(void);
    void (*_moxtel_reserved2)(void);
    void (*_moxtel_reserved3)(void);
    void (*_moxtel_reserved4)(void);
} MoxtelPluginUiInfo;

/* Opens the plug-in dialog, or presents it when open. */
void moxtel_plugin_dialog_show(void);
/* The open dialog, or NULL. */
GtkWidget *moxtel_plugin_dialog_get_window(void);
/* The plug-in's configuration widget, or NULL when it has none. */
GtkWidget *moxtel_plugin_get_config_frame(CorvaxPlugin *plugin);
/* A new form for a plug-in's preference frame. */
GtkWidget *moxtel_plugin_pref_create_frame(CorvaxPluginPrefFrame *frame);
/* Stores the loaded plug-ins in "/moxtel/plugins/loaded". */
void moxtel_plugins_save(void);

G_END_DECLS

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

/* A plug-in's description of its preferences, from which the front end builds a form. A frame
 * owns its preferences; each preference names a core preference path (or is a heading or a
 * note without one). */

#include <glib.h>

#include "corvax/plugin.h"

G_BEGIN_DECLS

typedef struct _CorvaxPluginPref CorvaxPluginPref;

typedef enum {
    CORVAX_PLUGIN_PREF_NONE = 0,   /* the preference's own type decides the control */
    CORVAX_PLUGIN_PREF_CHOICE,     /* one of the listed values */
    CORVAX_PLUGIN_PREF_INFO,       /* a note, no control */
    CORVAX_PLUGIN_PREF_STRING_FORMAT /* formatted text */
} CorvaxPluginPrefType;

typedef enum {
    CORVAX_STRING_FORMAT_TYPE_NONE = 0,
    CORVAX_STRING_FORMAT_TYPE_MULTILINE = 1 << 0,
    CORVAX_STRING_FORMAT_TYPE_HTML = 1 << 1
} CorvaxStringFormatType;

CorvaxPluginPrefFrame *corvax_plugin_pref_frame_new(void);
void corvax_plugin_pref_frame_destroy(CorvaxPluginPrefFrame *frame);
/* The frame takes the preference. */
void corvax_plugin_pref_frame_add(CorvaxPluginPrefFrame *frame, CorvaxPluginPref *pref);
/* The frame's preferences in order (owned by the frame). */
GList *corvax_plugin_pref_frame_get_prefs(CorvaxPluginPrefFrame *frame);

CorvaxPluginPref *corvax_plugin_pref_new(void);
CorvaxPluginPref *corvax_plugin_pref_new_with_name(const char *name);
CorvaxPluginPref *corvax_plugin_pref_new_with_label(const char *label);
CorvaxPluginPref *corvax_plugin_pref_new_with_name_and_label(const char *name, const char *label);
void corvax_plugin_pref_destroy(CorvaxPluginPref *pref);

void corvax_plugin_pref_set_name(CorvaxPluginPref *pref, const char *name);
const char *corvax_plugin_pref_get_name(CorvaxPluginPref *pref);
void corvax_plugin_pref_set_label(CorvaxPluginPref *pref, const char *label);
const char *corvax_plugin_pref_get_label(CorvaxPluginPref *pref);
void corvax_plugin_pref_set_bounds(CorvaxPluginPref *pref, int min, int max);
void corvax_plugin_pref_get_bounds(CorvaxPluginPref *pref, int *min, int *max);
void corvax_plugin_pref_set_type(CorvaxPluginPref *pref, CorvaxPluginPrefType type);
CorvaxPluginPrefType corvax_plugin_pref_get_type(CorvaxPluginPref *pref);
/* choice: an int (GINT_TO_POINTER) or a string (copied); the list alternates labels and
 * values. */
void corvax_plugin_pref_add_choice(CorvaxPluginPref *pref, const char *label, gpointer choice);
GList *corvax_plugin_pref_get_choices(CorvaxPluginPref *pref);
void corvax_plugin_pref_set_max_length(CorvaxPluginPref *pref, unsigned int max_length);
unsigned int corvax_plugin_pref_get_max_length(CorvaxPluginPref *pref);
void corvax_plugin_pref_set_masked(CorvaxPluginPref *pref, gboolean masked);
gboolean corvax_plugin_pref_get_masked(CorvaxPluginPref *pref);
void corvax_plugin_pref_set_format_type(CorvaxPluginPref *pref, CorvaxStringFormatType format);
CorvaxStringFormatType corvax_plugin_pref_get_format_type(CorvaxPluginPref *pref);

G_END_DECLS

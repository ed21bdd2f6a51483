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
#include "corvax/pluginpref.h"

#include "corvax/debug.h"
#include "corvax/prefs.h"

// Describes a plug-in's settings page as data: a frame holds an ordered list of preferences, each
// with a name, a label and hints on how it may be edited. Values are not kept here; the name
// refers to an entry in the preference store, whose type decides whether bounds apply and how
// choices are stored. Set the name before bounds or choices, and the type before a text format. A
// frame owns the preferences added to it and frees them along with itself.
struct _CorvaxPluginPrefFrame {
    GList *prefs;
};

// One entry of a frame. It owns its name and label, either of which may be null, and it is created
// zero-filled, so bounds, length and format start at zero.
struct _CorvaxPluginPref {
    char *name;
    char *label;
    CorvaxPluginPrefType type;
    int min, max;
    GList *choices;      /* label, value, label, value ... */
    bool string_choices; /* the values are owned strings */
    unsigned int max_length;
    gboolean masked;
    CorvaxStringFormatType format;
};

extern "C" {

CorvaxPluginPrefFrame *corvax_plugin_pref_frame_new(void) { return g_new0(CorvaxPluginPrefFrame, 1); }

// Also destroys every preference that was added, so those must not be destroyed separately.
void corvax_plugin_pref_frame_destroy(CorvaxPluginPrefFrame *frame)
{
    g_return_if_fail(frame != NULL);
    g_list_free_full(frame->prefs, reinterpret_cast<GDestroyNotify>(corvax_plugin_pref_destroy));
    g_free(frame);
}

// Ownership passes to the frame, and the order of the calls is kept. Add a preference once only,
// or it would be freed twice.
void corvax_plugin_pref_frame_add(CorvaxPluginPrefFrame *frame, CorvaxPluginPref *pref)
{
    g_return_if_fail(frame != NULL);
    g_return_if_fail(pref != NULL);
    frame->prefs = g_list_append(frame->prefs, pref);
}

// Returns the frame's own list, which callers must not free.
GList *corvax_plugin_pref_frame_get_prefs(CorvaxPluginPrefFrame *frame)
{
    g_return_val_if_fail(frame != NULL, nullptr);
    return frame->prefs;
}

CorvaxPluginPref *corvax_plugin_pref_new(void) { return g_new0(CorvaxPluginPref, 1); }

CorvaxPluginPref *corvax_plugin_pref_new_with_name(const char *name)
{
    g_return_val_if_fail(name != NULL, nullptr);
    CorvaxPluginPref *pref = corvax_plugin_pref_new();
    pref->name = g_strdup(name);
    return pref;
}

CorvaxPluginPref *corvax_plugin_pref_new_with_label(const char *label)
{
    g_return_val_if_fail(label != NULL, nullptr);
    CorvaxPluginPref *pref = corvax_plugin_pref_new();
    pref->label = g_strdup(label);
    return pref;
}

CorvaxPluginPref *corvax_plugin_pref_new_with_name_and_label(const char *name, const char *label)
{
    // Both arguments are checked before anything is allocated, so a null label leaves no
    // half-built preference behind.
    g_return_val_if_fail(name != NULL, nullptr);
    g_return_val_if_fail(label != NULL, nullptr);
    CorvaxPluginPref *pref = corvax_plugin_pref_new_with_name(name);
    pref->label = g_strdup(label);
    return pref;
}

void corvax_plugin_pref_destroy(CorvaxPluginPref *pref)
{
    g_return_if_fail(pref != NULL);
    // The list alternates labels and values, and each pass handles one pair: with "Red", 1,
    // "Blue", 2 it frees "Red", steps to 1, and the loop then moves on to "Blue". This needs an
    // even number of links, which corvax_plugin_pref_add_choice keeps by appending two per call.
    for (GList *l = pref->choices; l != nullptr; l = l->next) {
        g_free(l->data); /* the label */
        l = l->next;
        // Values that are not strings sit in the pointer itself or belong to someone else, so only
        // owned strings are freed.
        if (l != nullptr && pref->string_choices)
            g_free(l->data);
    }
    g_list_free(pref->choices);
    g_free(pref->name);
    g_free(pref->label);
    g_free(pref);
}

// Bounds and choices already set are not checked again against the new name. Null clears the name.
void corvax_plugin_pref_set_name(CorvaxPluginPref *pref, const char *name)
{
    g_return_if_fail(pref != NULL);
    g_free(pref->name);
    pref->name = g_strdup(name);
}

const char *corvax_plugin_pref_get_name(CorvaxPluginPref *pref)
{
    g_return_val_if_fail(pref != NULL, nullptr);
    return pref->name;
}

void corvax_plugin_pref_set_label(CorvaxPluginPref *pref, const char *label)
{
    g_return_if_fail(pref != NULL);
    g_free(pref->label);
    pref->label = g_strdup(label);
}

const char *corvax_plugin_pref_get_label(CorvaxPluginPref *pref)
{
    g_return_val_if_fail(pref != NULL, nullptr);
    return pref->label;
}

// The type comes from the preference store, so the named entry has to exist there as an integer
// before this call; otherwise the bounds stay unchanged.
void corvax_plugin_pref_set_bounds(CorvaxPluginPref *pref, int min, int max)
{
    g_return_if_fail(pref != NULL);
    g_return_if_fail(pref->name != NULL);
    if (corvax_prefs_get_type(pref->name) != CORVAX_PREF_INT) {
        corvax_debug_warning("pluginpref", "bounds only apply to integer preferences\n");
        return;
    }
    // The order of the arguments does not matter: 10 and 1 are stored as 1 to 10.
    pref->min = MIN(min, max);
    pref->max = MAX(min, max);
}

// Either output may be null when only one bound is wanted. Bounds that were never set read as 0
// and 0.
void corvax_plugin_pref_get_bounds(CorvaxPluginPref *pref, int *min, int *max)
{
    g_return_if_fail(pref != NULL);
    if (min != nullptr)
        *min = pref->min;
    if (max != nullptr)
        *max = pref->max;
}

void corvax_plugin_pref_set_type(CorvaxPluginPref *pref, CorvaxPluginPrefType type)
{
    g_return_if_fail(pref != NULL);
    pref->type = type;
}

CorvaxPluginPrefType corvax_plugin_pref_get_type(CorvaxPluginPref *pref)
{
    g_return_val_if_fail(pref != NULL, CORVAX_PLUGIN_PREF_NONE);
    return pref->type;
}

// Appends a label and its value. The label is always copied; the value is copied for a string
// preference and otherwise kept as the bare pointer, for example an integer packed with
// GINT_TO_POINTER.
void corvax_plugin_pref_add_choice(CorvaxPluginPref *pref, const char *label, gpointer choice)
{
    g_return_if_fail(pref != NULL);
    g_return_if_fail(label != NULL);
    g_return_if_fail(pref->name != NULL);
    bool is_string = corvax_prefs_get_type(pref->name) == CORVAX_PREF_STRING;
    // Decided by the first choice and fixed from then on. One flag covers the whole list, so
    // mixing owned and unowned values would make the destroy function free the wrong ones.
    if (pref->choices == nullptr)
        pref->string_choices = is_string;
    pref->choices = g_list_append(pref->choices, g_strdup(label));
    pref->choices = g_list_append(
        pref->choices, pref->string_choices ? g_strdup(static_cast<const char *>(choice)) : choice);
}

// The live list, with labels at even positions and their values right after them. Strings in it
// stay owned by the preference.
GList *corvax_plugin_pref_get_choices(CorvaxPluginPref *pref)
{
    g_return_val_if_fail(pref != NULL, nullptr);
    return pref->choices;
}

// Only stored for whoever builds the input field; no text is cut or checked here.
void corvax_plugin_pref_set_max_length(CorvaxPluginPref *pref, unsigned int max_length)
{
    g_return_if_fail(pref != NULL);
    pref->max_length = max_length;
}

unsigned int corvax_plugin_pref_get_max_length(CorvaxPluginPref *pref)
{
    g_return_val_if_fail(pref != NULL, 0);
    return pref->max_length;
}

// Like the length, this is a hint that is kept and handed back, with no effect on the stored
// value.
void corvax_plugin_pref_set_masked(CorvaxPluginPref *pref, gboolean masked)
{
    g_return_if_fail(pref != NULL);
    pref->masked = masked;
}

gboolean corvax_plugin_pref_get_masked(CorvaxPluginPref *pref)
{
    g_return_val_if_fail(pref != NULL, FALSE);
    return pref->masked;
}

void corvax_plugin_pref_set_format_type(CorvaxPluginPref *pref, CorvaxStringFormatType format)
{
    g_return_if_fail(pref != NULL);
    // The type has to be set first. On a new preference the type is still zero, and any type other
    // than formatted text leaves the format unchanged.
    if (pref->type != CORVAX_PLUGIN_PREF_STRING_FORMAT) {
        corvax_debug_warning("pluginpref", "a format only applies to formatted-text preferences\n");
        return;
    }
    pref->format = format;
}

CorvaxStringFormatType corvax_plugin_pref_get_format_type(CorvaxPluginPref *pref)
{
    g_return_val_if_fail(pref != NULL, CORVAX_STRING_FORMAT_TYPE_NONE);
    // The stored format shows only while the type is formatted text. Switching to another type
    // makes this return NONE, and switching back brings the earlier format into view again, since
    // changing the type does not erase it.
    return pref->type == CORVAX_PLUGIN_PREF_STRING_FORMAT ? pref->format
                                                          : CORVAX_STRING_FORMAT_TYPE_NONE;
}

} // extern "C"

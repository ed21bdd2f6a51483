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
#include "gtkprefs.h"

#include <gtk/gtk.h>

#include "corvax/debug.h"
#include "corvax/prefs.h"

#include "gtkthemes.h"

namespace {

// Only its address matters: it is the handle under which this code connects preference callbacks
// and which moxtel_prefs_get_handle gives out. The number stored in it is not read here.
int prefs_handle;

// Makes an empty list with the columns that append_theme in the window code fills by number: 0 the
// picture, 1 the markup to show, 2 the plain theme name. Changing the order or types here means
// changing that call too. The caller owns the reference returned.
GtkListStore *new_theme_store()
{
    return gtk_list_store_new(3, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING);
}

// Old paths: the former product's tree and settings that moved or are gone.
const char *const removed_paths[] = {
    "/moxtel/blist/auto_expand_contacts",
    "/moxtel/blist/button_style",
    "/moxtel/blist/grey_idle_buddies",
    "/moxtel/blist/raise_on_events",
    "/moxtel/blist/show_group_count",
    "/moxtel/blist/show_warning_level",
    "/moxtel/conversations/button_type",
    "/moxtel/conversations/ctrl_enter_sends",
    "/moxtel/conversations/enter_sends",
    "/moxtel/conversations/escape_closes",
    "/moxtel/conversations/html_shortcuts",
    "/moxtel/conversations/icons_on_tabs",
    "/moxtel/conversations/send_formatting",
    "/moxtel/conversations/show_smileys",
    "/moxtel/conversations/show_urls_as_links",
    "/moxtel/conversations/smiley_shortcuts",
    "/moxtel/conversations/use_custom_bgcolor",
    "/moxtel/conversations/use_custom_fgcolor",
    "/moxtel/conversations/use_custom_font",
    "/moxtel/conversations/use_custom_size",
    "/moxtel/conversations/chat/old_tab_complete",
    "/moxtel/conversations/chat/tab_completion",
    "/moxtel/conversations/im/hide_on_send",
    "/moxtel/conversations/chat/color_nicks",
    "/moxtel/conversations/chat/raise_on_events",
    "/moxtel/conversations/ignore_fonts",
    "/moxtel/conversations/ignore_font_sizes",
    "/moxtel/conversations/passthrough_unknown_commands",
    "/moxtel/idle",
    "/moxtel/logging/individual_logs",
    "/moxtel/sound/signon",
    "/moxtel/sound/silent_signon",
};

// Kept apart from removed_paths because moxtel_prefs_update_old still has to read the two
// queue_messages settings before they go. A child stands before its parent, as with
// /moxtel/away/queue_messages and /moxtel/away.
const char *const removed_after_queueing[] = {
    "/moxtel/away/queue_messages",
    "/moxtel/away",
    "/plugins/gtk/docklet/queue_messages",
    "/moxtel/conversations/chat/default_width",
    "/moxtel/conversations/chat/default_height",
    "/moxtel/conversations/im/default_width",
    "/moxtel/conversations/im/default_height",
};

// Asks for existence first, so an old setting that was never saved counts as off and its value is
// not requested.
bool pref_true(const char *path)
{
    return corvax_prefs_exists(path) && corvax_prefs_get_bool(path);
}

} // namespace

extern "C" {

// The four lists are null until moxtel_prefs_init creates them, and this code keeps their
// references from then on. The preferences window clears and refills them each time it is built,
// so rows do not last but the stores do.
GtkListStore *prefs_sound_themes = nullptr;
GtkListStore *prefs_blist_themes = nullptr;
GtkListStore *prefs_status_icon_themes = nullptr;
GtkListStore *prefs_smiley_themes = nullptr;

void *moxtel_prefs_get_handle(void) { return &prefs_handle; }

// Walks the probed smiley themes and loads the first whose name equals the new value. A name that
// matches none, or an empty list, leaves the loaded theme as it is.
void smiley_theme_pref_cb(const char *name, CorvaxPrefType type, gconstpointer value,
                          gpointer data)
{
    const auto *wanted = static_cast<const char *>(value);
    for (GSList *l = smiley_themes; l != nullptr; l = l->next) {
        auto *theme = static_cast<struct smiley_theme *>(l->data);
        if (g_strcmp0(theme->name, wanted) == 0) {
            // The loader gets a copy of the path, so the argument does not depend on the list
            // entry staying unchanged while the theme is loaded.
            char *path = g_strdup(theme->path);
            moxtel_themes_load_smiley_theme(path, TRUE);
            g_free(path);
            return;
        }
    }
}

// Declares the preference tree with its defaults, creates the theme lists, and ends with the
// migration of old settings. A branch is added before the settings below it, an order to keep when
// adding new paths.
void moxtel_prefs_init(void)
{
    corvax_prefs_add_none("/moxtel");
    corvax_prefs_add_none("/plugins/gtk");

    corvax_prefs_add_none("/moxtel/plugins");
    corvax_prefs_add_path_list("/moxtel/plugins/loaded", nullptr);

    corvax_prefs_add_none("/moxtel/filelocations");
    corvax_prefs_add_path("/moxtel/filelocations/last_save_folder", "");
    corvax_prefs_add_path("/moxtel/filelocations/last_open_folder", "");
    corvax_prefs_add_path("/moxtel/filelocations/last_icon_folder", "");

    // One test covers all four stores because they are created together. A second call therefore
    // keeps the existing lists, along with anything that already points to them.
    if (!prefs_sound_themes) {
        prefs_sound_themes = new_theme_store();
        prefs_blist_themes = new_theme_store();
        prefs_status_icon_themes = new_theme_store();
        prefs_smiley_themes = new_theme_store();
    }

    corvax_prefs_add_none("/moxtel/smileys");
    corvax_prefs_add_string("/moxtel/smileys/theme", "Default");
    // Connected under the address of prefs_handle, so that handle is what identifies this callback
    // when it has to be disconnected.
    corvax_prefs_connect_callback(&prefs_handle, "/moxtel/smileys/theme", smiley_theme_pref_cb,
                                  nullptr);

    corvax_prefs_add_none("/ostrel");
    corvax_prefs_add_none("/ostrel/notification");
    corvax_prefs_add_bool("/ostrel/notification/friend_online", FALSE);
    corvax_prefs_add_bool("/ostrel/notification/friend_in_world", TRUE);
    corvax_prefs_add_bool("/ostrel/notification/friend_in_zone", FALSE);
    corvax_prefs_add_none("/ostrel/appearance");
    corvax_prefs_add_none("/ostrel/appearance/transparency");
    corvax_prefs_add_none("/ostrel/appearance/transparency/blist");
    corvax_prefs_add_bool("/ostrel/appearance/transparency/blist/enabled", FALSE);
    corvax_prefs_add_none("/ostrel/appearance/transparency/conv");
    corvax_prefs_add_bool("/ostrel/appearance/transparency/conv/enabled", FALSE);
    corvax_prefs_add_none("/ostrel/languagefilter");
    corvax_prefs_add_bool("/ostrel/languagefilter/chat", TRUE);
    corvax_prefs_add_bool("/ostrel/languagefilter/im", TRUE);

    // Comes last, when the branches and defaults above exist, since the migration moves old values
    // into the same tree.
    moxtel_prefs_update_old();
}

// Carries settings from older paths to the present ones, then removes what is left. The order
// matters throughout: values are renamed or read before the removal of their path or its parent.
void moxtel_prefs_update_old(void)
{
    // Has to be first, because the lines below look for old settings under /moxtel. A value at
    // /yelt/gtk/logging/log_ims, for example, must arrive at /moxtel/logging/log_ims before the
    // next line can move it on to /corvax/logging/log_ims.
    corvax_prefs_rename("/yelt/gtk", "/moxtel");
    corvax_prefs_rename("/moxtel/logging/log_ims", "/corvax/logging/log_ims");
    corvax_prefs_rename("/moxtel/logging/log_chats", "/corvax/logging/log_chats");
    corvax_prefs_rename("/corvax/conversations/placement", "/moxtel/conversations/placement");
    corvax_prefs_rename("/moxtel/debug/timestamps", "/corvax/debug/timestamps");
    corvax_prefs_rename("/moxtel/conversations/im/raise_on_events",
                        "/plugins/gtk/X11/notify/method_raise");

    // The meaning turns round with the name: ignoring colours switched on corresponds to showing
    // incoming formatting switched off, so a plain rename would invert the user's choice.
    corvax_prefs_rename_boolean_toggle("/moxtel/conversations/ignore_colors",
                                       "/moxtel/conversations/show_incoming_formatting");

    if (corvax_prefs_exists("/moxtel/browsers/command")) {
        const char *command = corvax_prefs_get_path("/moxtel/browsers/command");
        if (command) {
            // The value is copied before the preferences are changed, so the write does not read
            // from a string that the preference store holds.
            gchar *copy = g_strdup(command);
            corvax_prefs_set_string("/moxtel/browsers/manual_command", copy);
            g_free(copy);
            corvax_prefs_remove("/moxtel/browsers/command");
        }
    }

    // Must precede the loop over removed_paths, which deletes /moxtel/idle and would take the
    // reporting method with it.
    corvax_prefs_rename("/moxtel/idle/reporting_method", "/corvax/away/idle_reporting");
    if (corvax_prefs_exists("/corvax/away/idle_reporting")) {
        const char *method = corvax_prefs_get_string("/corvax/away/idle_reporting");
        // The old value yelt becomes corvax, the value the idle drop-down offers as "From last
        // sent message". Other values, such as none or system, stay as they are.
        if (method && g_strcmp0(method, "yelt") == 0)
            corvax_prefs_set_string("/corvax/away/idle_reporting", "corvax");
    }

    for (const char *path : removed_paths)
        corvax_prefs_remove(path);

    // Two old switches merge into one setting with three outcomes. The docklet switch wins: with
    // both on, hide_new becomes always; with just the away switch on, it becomes away; with
    // neither, hide_new is not touched.
    if (pref_true("/plugins/gtk/docklet/queue_messages"))
        corvax_prefs_set_string("/moxtel/conversations/im/hide_new", "always");
    else if (pref_true("/moxtel/away/queue_messages"))
        corvax_prefs_set_string("/moxtel/conversations/im/hide_new", "away");

    // Not before this point, since the tests above read two of these paths.
    for (const char *path : removed_after_queueing)
        corvax_prefs_remove(path);

    corvax_prefs_rename("/moxtel/conversations/x", "/moxtel/conversations/im/x");
    corvax_prefs_rename("/moxtel/conversations/y", "/moxtel/conversations/im/y");
}

} // extern "C"

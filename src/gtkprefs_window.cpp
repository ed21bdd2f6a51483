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
// The preferences window and the preference-bound controls that plug-in frames use too.
#include "gtkprefs.h"

#include <glib/gi18n-lib.h>
#include <gtk/gtk.h>

#include <stdarg.h>
#include <string.h>

#include "corvax/debug.h"
#include "corvax/prefs.h"
#include "corvax/request.h"
#include "corvax/savedstatus.h"
#include "corvax/sound.h"
#include "corvax/theme-manager.h"
#include "corvax/theme.h"

#include "platform/dataprotect.h"

#include "gtksavedstatuses.h"
#include "gtksound.h"
#include "gtkthemes.h"
#include "gtkutils.h"
#include "ostrel/oaccount.h"
#include "ostrel/ostrel.h"

namespace {

// The open window, or null while none is open. It also serves as the handle for the mute callback
// and the file request, which is how prefs_destroy_cb can find and end both.
GtkWidget *prefs = nullptr;
GtkWidget *prefsnotebook = nullptr;
// Shows the sound file of the selected event. It exists from sound_events until the window is
// destroyed, so code that may run later checks the window first through sound_is_current.
GtkWidget *sound_entry = nullptr;
// The event number of the selected row, not the row's position. Events without a label get no row,
// so if event 2 has none, the third row holds event 3.
int sound_row_sel = 0;
GtkWidget *mute_check = nullptr;
GtkWidget *signin_check = nullptr;

// The order must match the column types given to gtk_list_store_new in sound_events: a boolean,
// the translated label, the full path of the enabled preference, and the event number as an
// unsigned int.
enum { SOUND_COLUMN_PLAY, SOUND_COLUMN_LABEL, SOUND_COLUMN_PREF, SOUND_COLUMN_EVENT };

/* ---- Preference-bound controls ---- */

void checkbox_clicked_cb(GtkToggleButton *button, gpointer path)
{
    corvax_prefs_set_bool(static_cast<const char *>(path), gtk_toggle_button_get_active(button));
}

// Passed as the destroy notifier when a handler is connected with a copied path. GLib calls it
// when the handler goes away, for instance with its widget, so the copy lives exactly as long as
// the callback that uses it.
void free_path(gpointer path, GClosure *) { g_free(path); }

// Writes the choice of a drop-down. The item carries its own type and value, attached in
// moxtel_prefs_dropdown_from_list, so one handler serves the three kinds of preference.
void dropdown_set(GtkWidget *item, gpointer key)
{
    auto type = CorvaxPrefType(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "type")));
    // For an int or a boolean the number itself is packed into the pointer; for a string it points
    // to the item's own copy. The type decides which reading is valid, so the two must be set
    // together.
    gpointer value = g_object_get_data(G_OBJECT(item), "value");
    const char *path = static_cast<const char *>(key);
    if (type == CORVAX_PREF_INT)
        corvax_prefs_set_int(path, GPOINTER_TO_INT(value));
    else if (type == CORVAX_PREF_STRING)
        corvax_prefs_set_string(path, static_cast<const char *>(value));
    else if (type == CORVAX_PREF_BOOLEAN)
        corvax_prefs_set_bool(path, GPOINTER_TO_INT(value));
}

// The path comes from the "val" data of the spin button, which owns it, and not from the callback
// argument.
void spin_changed_cb(GtkSpinButton *spin, gpointer)
{
    const char *path = static_cast<const char *>(g_object_get_data(G_OBJECT(spin), "val"));
    corvax_prefs_set_int(path, gtk_spin_button_get_value_as_int(spin));
}

void entry_changed_cb(GtkEntry *entry, gpointer path)
{
    corvax_prefs_set_string(static_cast<const char *>(path), gtk_entry_get_text(entry));
}

// Runs on every edit, so the text is sealed and stored again at each keystroke, partial passwords
// included. Emptying the entry clears the stored value.
void password_changed_cb(GtkEntry *entry, gpointer path)
{
    moxtel_prefs_set_password(static_cast<const char *>(path), gtk_entry_get_text(entry));
}

// Builds both kinds of entry: a masked one reads and writes through the sealing functions, a plain
// one uses the string preference directly. In both branches the text is set before "changed" is
// connected, so filling the entry does not write the preference back.
GtkWidget *labeled_entry(GtkWidget *page, const char *title, const char *key, GtkSizeGroup *sg,
                         bool masked)
{
    GtkWidget *entry = gtk_entry_new();
    if (masked) {
        gchar *value = moxtel_prefs_get_password(key);
        gtk_entry_set_text(GTK_ENTRY(entry), value != nullptr ? value : "");
        if (value != nullptr) {
            // The password was returned as a new string that belongs to this function. It is
            // overwritten before it is freed, and its length has to be taken while the text is
            // still there.
            memset(value, 0, strlen(value));
            g_free(value);
        }
        gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
        g_signal_connect_data(entry, "changed", G_CALLBACK(password_changed_cb), g_strdup(key),
                              free_path, GConnectFlags(0));
    } else {
        const char *value = corvax_prefs_get_string(key);
        gtk_entry_set_text(GTK_ENTRY(entry), value != nullptr ? value : "");
        g_signal_connect_data(entry, "changed", G_CALLBACK(entry_changed_cb), g_strdup(key),
                              free_path, GConnectFlags(0));
    }
    GtkWidget *label = nullptr;
    moxtel_add_widget_to_vbox(GTK_BOX(page), title, sg, entry, TRUE, &label);
    return entry;
}

/* ---- Sounds ---- */

gboolean sound_is_current(int event) { return prefs != nullptr && sound_row_sel == event; }

// Puts the file of the event into the entry, or "(default)" when the preference is null or empty.
// The entry must exist, which holds for both callers: one tests sound_is_current, the other
// handles the selection of the open window.
void show_sound_file(int event)
{
    gchar *key = g_strdup_printf("/moxtel/sound/file/%s",
                                 moxtel_sound_get_event_option(CorvaxSoundEventID(event)));
    const char *file = corvax_prefs_get_path(key);
    gtk_entry_set_text(GTK_ENTRY(sound_entry),
                       file != nullptr && *file != '\0' ? file : _("(default)"));
    g_free(key);
}

// Receives the file for the event that was selected when the request was opened, which may differ
// from the present selection. If the user browses for event 3 and then selects event 5, the file
// is stored for 3 and the entry goes on showing that of 5.
void sound_chosen_cb(gpointer data, const char *filename)
{
    int event = GPOINTER_TO_INT(data);
    gchar *key = g_strdup_printf("/moxtel/sound/file/%s",
                                 moxtel_sound_get_event_option(CorvaxSoundEventID(event)));
    corvax_prefs_set_path(key, filename);
    g_free(key);
    if (sound_is_current(event))
        show_sound_file(event);
}

void sound_browse_cb(GtkWidget *, gpointer)
{
    gchar *key = g_strdup_printf("/moxtel/sound/file/%s",
                                 moxtel_sound_get_event_option(CorvaxSoundEventID(sound_row_sel)));
    const char *file = corvax_prefs_get_path(key);
    // The window is the handle, so closing it also closes a pending request. The event number
    // travels as the callback data, which fixes the target now instead of when a file is chosen.
    // An empty path is passed as null, meaning no file to start from.
    corvax_request_file(prefs, _("Sound Selection"), file != nullptr && *file != '\0' ? file : nullptr,
                        FALSE, G_CALLBACK(sound_chosen_cb), nullptr, nullptr, nullptr, nullptr,
                        GINT_TO_POINTER(sound_row_sel));
    g_free(key);
}

// Plays the selected event even when it is disabled or sounds are muted, by switching both
// settings for the length of the call and then putting them back.
void sound_preview_cb(GtkWidget *, gpointer)
{
    gchar *key = g_strdup_printf("/moxtel/sound/enabled/%s",
                                 moxtel_sound_get_event_option(CorvaxSoundEventID(sound_row_sel)));
    gboolean enabled = corvax_prefs_get_bool(key);
    gboolean muted = corvax_prefs_get_bool("/moxtel/sound/mute");
    // Both old values have to be read before these writes, or there would be nothing to restore.
    // The mute preference is watched by mute_changed_cb, which moves the check box along without
    // writing in turn.
    corvax_prefs_set_bool(key, TRUE);
    corvax_prefs_set_bool("/moxtel/sound/mute", FALSE);
    corvax_sound_play_event(CorvaxSoundEventID(sound_row_sel), nullptr);
    corvax_prefs_set_bool(key, enabled);
    corvax_prefs_set_bool("/moxtel/sound/mute", muted);
    g_free(key);
}

// An empty path stands for the default sound, the same reading show_sound_file uses. The entry is
// set directly, as the result is already known.
void sound_reset_cb(GtkWidget *, gpointer)
{
    gchar *key = g_strdup_printf("/moxtel/sound/file/%s",
                                 moxtel_sound_get_event_option(CorvaxSoundEventID(sound_row_sel)));
    corvax_prefs_set_path(key, "");
    g_free(key);
    gtk_entry_set_text(GTK_ENTRY(sound_entry), _("(default)"));
}

// Handles a click in the Play column: the row is found from its path text, then the preference and
// the row are both updated. The renderer does not change the model by itself, so without the store
// update the box would keep its old look.
void event_toggled_cb(GtkCellRendererToggle *cell, gchar *path, gpointer store)
{
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(store), &iter, path))
        return;
    gchar *key = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, SOUND_COLUMN_PREF, &key, -1);
    // The cell still reports the state from before the click, so the new state is its opposite.
    gboolean on = !gtk_cell_renderer_toggle_get_active(cell);
    corvax_prefs_set_bool(key, on);
    gtk_list_store_set(GTK_LIST_STORE(store), &iter, SOUND_COLUMN_PLAY, on, -1);
    g_free(key);
}

// Makes the selected row's event the current one for the browse, preview and reset buttons. When
// nothing is selected the previous event stays current, so those buttons still have a target.
void event_selected_cb(GtkTreeSelection *sel, gpointer)
{
    GtkTreeModel *model;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(sel, &model, &iter))
        return;
    // Unsigned to match the G_TYPE_UINT column, because gtk_tree_model_get writes through this
    // pointer with the column's type.
    guint event = 0;
    gtk_tree_model_get(model, &iter, SOUND_COLUMN_EVENT, &event, -1);
    sound_row_sel = int(event);
    show_sound_file(sound_row_sel);
}

// Keeps the check box in step when the mute preference is changed elsewhere, including by the
// preview button.
void mute_changed_cb(const char *name, CorvaxPrefType, gconstpointer value, gpointer)
{
    g_return_if_fail(strcmp(name, "/moxtel/sound/mute") == 0);
    // The check box follows without writing the preference again.
    g_signal_handlers_block_matched(mute_check, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                    (gpointer) checkbox_clicked_cb, nullptr);
    // In GTK 2 this emits "clicked" when the state changes, which would run checkbox_clicked_cb if
    // it were not blocked. The unblocking below must use the same match, or the user's later
    // clicks would no longer be saved.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mute_check), GPOINTER_TO_INT(value));
    g_signal_handlers_unblock_matched(mute_check, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                      (gpointer) checkbox_clicked_cb, nullptr);
}

/* ---- Pages ---- */

GtkWidget *new_page()
{
    GtkWidget *page = gtk_vbox_new(FALSE, 18);
    gtk_container_set_border_width(GTK_CONTAINER(page), 12);
    return page;
}

// A preference check box that also joins the size group, so that the controls of a page share one
// width.
GtkWidget *check(const char *text, const char *key, GtkWidget *box, GtkSizeGroup *sg)
{
    GtkWidget *b = moxtel_prefs_checkbox(text, key, box);
    gtk_size_group_add_widget(sg, b);
    return b;
}

// The alignment of 0 and 0.5 puts the text at the left edge and in the middle of its height; a GTK
// 2 label is centred otherwise.
GtkWidget *plain_label(GtkWidget *box, const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    return label;
}

GtkWidget *general_page()
{
    GtkWidget *page = new_page();
    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    GtkWidget *vbox = moxtel_make_frame(page, _("Language Filters"));
    check(_("Enable language filter for chat rooms"), "/ostrel/languagefilter/chat", vbox, sg);
    check(_("Enable language filter for private messages"), "/ostrel/languagefilter/im", vbox, sg);
    vbox = moxtel_make_frame(page, _("Appearance"));
    plain_label(vbox, _("Window Transparency:"));
    check(_("Enable transparency for friends list window"),
          "/ostrel/appearance/transparency/blist/enabled", vbox, sg);
    check(_("Enable transparency for chat room and private message windows"),
          "/ostrel/appearance/transparency/conv/enabled", vbox, sg);
    // The widgets added to the group hold references to it, so the creator's own can be dropped
    // once the page is filled. The other pages do the same.
    g_object_unref(sg);
    gtk_widget_show_all(page);
    return page;
}

// Builds the event list, the entry and its buttons, then selects the first row. That selection
// comes last on purpose, since it runs event_selected_cb, which needs the filled list and the
// entry.
GtkWidget *sound_events(GtkWidget *vbox)
{
    GtkListStore *store = gtk_list_store_new(4, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_STRING,
                                             G_TYPE_UINT);
    for (int i = 0; i < CORVAX_NUM_SOUNDS; i++) {
        const char *label = moxtel_sound_get_event_label(CorvaxSoundEventID(i));
        // An event without a label is not offered to the user. Skipping it is why a row stores its
        // event number instead of relying on its position.
        if (label == nullptr)
            continue;
        gchar *key = g_strdup_printf("/moxtel/sound/enabled/%s",
                                     moxtel_sound_get_event_option(CorvaxSoundEventID(i)));
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, SOUND_COLUMN_PLAY, corvax_prefs_get_bool(key),
                           SOUND_COLUMN_LABEL, _(label), SOUND_COLUMN_PREF, key,
                           SOUND_COLUMN_EVENT, guint(i), -1);
        // The list store keeps its own copy of the string, so the key can be freed in each round.
        g_free(key);
    }
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view now holds the store, and the toggle handler below gets it as plain data without a
    // further reference. That works because the renderer belongs to the same view.
    g_object_unref(store);
    GtkCellRenderer *toggle = gtk_cell_renderer_toggle_new();
    g_signal_connect(toggle, "toggled", G_CALLBACK(event_toggled_cb), store);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view),
                                gtk_tree_view_column_new_with_attributes(
                                    _("Play"), toggle, "active", SOUND_COLUMN_PLAY, nullptr));
    gtk_tree_view_append_column(
        GTK_TREE_VIEW(view),
        gtk_tree_view_column_new_with_attributes(_("Event"), gtk_cell_renderer_text_new(), "text",
                                                 SOUND_COLUMN_LABEL, nullptr));
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    // No horizontal scrolling: the list asks for the width of its columns, while the vertical bar
    // appears as needed within the requested height of 320 pixels.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_widget_set_size_request(sw, -1, 320);
    gtk_container_add(GTK_CONTAINER(sw), view);
    gtk_box_pack_start(GTK_BOX(vbox), sw, TRUE, TRUE, 0);

    GtkWidget *hbox = gtk_hbox_new(FALSE, 6);
    sound_entry = gtk_entry_new();
    gtk_editable_set_editable(GTK_EDITABLE(sound_entry), FALSE);
    gtk_box_pack_start(GTK_BOX(hbox), sound_entry, FALSE, FALSE, 6);
    // N_ just marks the labels for translation; the lookup happens with _() in the loop. The three
    // callbacks get no data and take the event from sound_row_sel instead.
    struct {
        const char *label;
        GCallback cb;
    } const buttons[] = {
        {N_("_Browse..."), G_CALLBACK(sound_browse_cb)},
        {N_("Pre_view"), G_CALLBACK(sound_preview_cb)},
        {N_("_Reset"), G_CALLBACK(sound_reset_cb)},
    };
    for (const auto &b : buttons) {
        GtkWidget *button = gtk_button_new_with_mnemonic(_(b.label));
        g_signal_connect(button, "clicked", b.cb, nullptr);
        gtk_box_pack_start(GTK_BOX(hbox), button, FALSE, FALSE, 1);
    }
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);

    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    // Connected before the first row is selected, so that this selection already sets
    // sound_row_sel and fills the entry.
    g_signal_connect(sel, "changed", G_CALLBACK(event_selected_cb), nullptr);
    GtkTreePath *first = gtk_tree_path_new_first();
    gtk_tree_selection_select_path(sel, first);
    gtk_tree_path_free(first);
    return view;
}

GtkWidget *sound_page()
{
    GtkWidget *page = new_page();
    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    GtkWidget *vbox = moxtel_make_frame(page, _("Sound Options"));
    // Stored before the callback is connected below, because mute_changed_cb uses the widget
    // without testing it.
    mute_check = check(_("M_ute sounds"), "/moxtel/sound/mute", vbox, sg);
    // Registered with the window as handle, so that prefs_destroy_cb can disconnect it before the
    // check box pointer is cleared.
    corvax_prefs_connect_callback(prefs, "/moxtel/sound/mute", mute_changed_cb, nullptr);
    check(_("Sounds when conversation has _focus"), "/moxtel/sound/conv_focus", vbox, sg);
    // The pairs are a label and the integer to store, here 1 to 3. With this type the values must
    // be plain ints, and the closing nullptr stands where a label would be.
    moxtel_prefs_dropdown(vbox, _("_Enable sounds:"), CORVAX_PREF_INT, "/corvax/sound/while_status",
                          _("Only when available"), 1, _("Only when not available"), 2,
                          _("Always"), 3, nullptr);
    GtkWidget *events = moxtel_make_frame(page, _("Sound Events"));
    // The section of the events takes the room left.
    GtkWidget *section = gtk_widget_get_parent(gtk_widget_get_parent(events));
    // Expansion has to be granted at both levels, the section within the page and the box within
    // the section. If either kept its natural size, the scrolled list inside could not grow with
    // the window.
    gtk_box_set_child_packing(GTK_BOX(page), section, TRUE, TRUE, 0, GTK_PACK_START);
    gtk_box_set_child_packing(GTK_BOX(section), gtk_widget_get_parent(events), TRUE, TRUE, 0,
                              GTK_PACK_START);
    sound_events(events);
    g_object_unref(sg);
    gtk_widget_show_all(page);
    return page;
}

// The account is looked up at the moment of the click instead of being kept from when the page was
// built. Without an account the click changes nothing.
void startup_cb(GtkToggleButton *button, gpointer)
{
    OstrelAccount *account = ostrel_getAccount();
    if (account != nullptr)
        ostrel_accountSetRunOnStartup(account, gtk_toggle_button_get_active(button));
}

// Records the choice in the account and then calls ostrel_syncAccount, so the order matters: the
// sync has to see the new value. Without an account neither happens.
void signin_cb(GtkToggleButton *button, gpointer)
{
    OstrelAccount *account = ostrel_getAccount();
    if (account == nullptr)
        return;
    ostrel_accountSetRememberPassword(account, gtk_toggle_button_get_active(button));
    ostrel_syncAccount();
}

// Stores the chosen status by its creation time, as an integer preference. A null status leaves
// the earlier choice in place.
void idleaway_chosen_cb(CorvaxSavedStatus *status)
{
    if (status != nullptr)
        corvax_prefs_set_int("/corvax/savedstatus/idleaway",
                             int(corvax_savedstatus_get_creation_time(status)));
}

GtkWidget *status_page()
{
    GtkWidget *page = new_page();
    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    OstrelAccount *account = ostrel_getAccount();

    GtkWidget *vbox = moxtel_make_frame(page, _("Startup"));
    GtkWidget *b = gtk_check_button_new_with_mnemonic(_("Start Ostrel when computer starts"));
    // The state is set before the handler is connected, so showing the account's setting does not
    // write it back. With no account the box starts unchecked.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b),
                                 account != nullptr && ostrel_accountGetRunOnStartup(account));
    g_signal_connect(b, "clicked", G_CALLBACK(startup_cb), nullptr);
    gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
    gtk_size_group_add_widget(sg, b);

    // Signing in at start stores the world password (sealed for this user on this machine).
    b = gtk_check_button_new_with_mnemonic(_("Sign me in when Ostrel starts"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b),
                                 account != nullptr && ostrel_accountGetRememberPassword(account));
    // Decided once, while the page is built: the box can be used if there is an account and it is
    // connected at that time.
    gtk_widget_set_sensitive(b, account != nullptr && ostrel_accountIsConnected(account));
    g_signal_connect(b, "clicked", G_CALLBACK(signin_cb), nullptr);
    gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
    gtk_size_group_add_widget(sg, b);
    signin_check = b;

    vbox = moxtel_make_frame(page, _("Idle"));
    // The strings none, corvax and system are the stored values and must not be translated or
    // renamed. The migration in moxtel_prefs_update_old writes corvax for this same drop-down.
    moxtel_prefs_dropdown(vbox, _("_Report idle time:"), CORVAX_PREF_STRING,
                          "/corvax/away/idle_reporting", _("Never"), "none",
                          _("From last sent message"), "corvax",
                          _("Based on keyboard or mouse use"), "system", nullptr);
    // The range runs from one minute to a full day, 24 * 60 = 1440 minutes.
    moxtel_prefs_labeled_spin_button(vbox, _("_Minutes before becoming idle:"),
                                     "/corvax/away/mins_before_away", 1, 24 * 60, sg);
    GtkWidget *hbox = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
    GtkWidget *away = moxtel_prefs_checkbox(_("Change to this status when _idle:"),
                                            "/corvax/away/away_when_idle", hbox);
    gtk_box_set_child_packing(GTK_BOX(hbox), away, FALSE, FALSE, 0, GTK_PACK_START);
    gtk_size_group_add_widget(sg, away);
    GtkWidget *menu = moxtel_status_menu(corvax_savedstatus_get_idleaway(),
                                         G_CALLBACK(idleaway_chosen_cb));
    gtk_box_pack_start(GTK_BOX(hbox), menu, FALSE, FALSE, 0);
    g_signal_connect(away, "clicked", G_CALLBACK(moxtel_toggle_sensitive), menu);
    // The click handler above takes care of later changes; the starting state has to come from the
    // preference, so that the menu and the check box agree when the page opens.
    gtk_widget_set_sensitive(menu, corvax_prefs_get_bool("/corvax/away/away_when_idle"));

    vbox = moxtel_make_frame(page, _("Away"));
    moxtel_prefs_dropdown(vbox, _("_Auto-reply:"), CORVAX_PREF_STRING, "/corvax/away/auto_reply",
                          _("Never"), "never", _("When away"), "away",
                          _("When both away and idle"), "awayidle", nullptr);
    g_object_unref(sg);
    gtk_widget_show_all(page);
    return page;
}

// The three switches use paths that moxtel_prefs_init declares, where just friend_in_world starts
// switched on.
GtkWidget *notification_page()
{
    GtkWidget *page = new_page();
    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    GtkWidget *vbox = moxtel_make_frame(page, _("Notifications"));
    plain_label(vbox, _("Notify me when friends:"));
    check(_("Go Online"), "/ostrel/notification/friend_online", vbox, sg);
    check(_("Go 3D"), "/ostrel/notification/friend_in_world", vbox, sg);
    check(_("Enter the 3D zone I'm in"), "/ostrel/notification/friend_in_zone", vbox, sg);
    g_object_unref(sg);
    gtk_widget_show_all(page);
    return page;
}

// Appends a tab, so the order of the calls is the order of the tabs. The notebook must have been
// created first.
void add_page(const char *text, GtkWidget *page)
{
    gtk_notebook_append_page(GTK_NOTEBOOK(prefsnotebook), page, gtk_label_new(text));
}

/* ---- Theme lists ---- */

GtkListStore *store_for(const char *type)
{
    // Maps the type name of a theme to its list. Other types give null, which add_theme takes as a
    // theme not to list. Smiley themes come from a different source and are added in
    // fill_theme_stores.
    if (g_strcmp0(type, "sound") == 0)
        return prefs_sound_themes;
    if (g_strcmp0(type, "blist") == 0)
        return prefs_blist_themes;
    if (g_strcmp0(type, "status-icon") == 0)
        return prefs_status_icon_themes;
    return nullptr;
}

// Adds a row with the name in bold and, if there is a description, that on a second line. A null
// name shows as empty text, and a null description adds no line break.
void append_theme(GtkListStore *store, const char *name, const char *desc)
{
    // The escaping variant is needed because names and descriptions are free text: an ampersand or
    // an angle bracket in them would otherwise make the markup invalid.
    gchar *markup = g_markup_printf_escaped("<b>%s</b>%s%s", name != nullptr ? name : "",
                                            desc != nullptr ? "\n" : "", desc != nullptr ? desc : "");
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    // The picture column is left empty, and the third column keeps the name unescaped, so that it
    // can be compared or stored as it is.
    gtk_list_store_set(store, &iter, 0, nullptr, 1, markup, 2, name, -1);
    g_free(markup);
}

void add_theme(CorvaxTheme *theme)
{
    GtkListStore *store = store_for(corvax_theme_get_type_string(theme));
    if (store != nullptr)
        append_theme(store, corvax_theme_get_name(theme), corvax_theme_get_description(theme));
}

// Rebuilds the four lists from what is installed now. Themes known to the theme manager are sorted
// into the first three through add_theme, and the smiley themes are then copied from their own
// linked list.
void fill_theme_stores()
{
    GtkListStore *stores[] = {prefs_sound_themes, prefs_blist_themes, prefs_status_icon_themes,
                              prefs_smiley_themes};
    for (GtkListStore *s : stores)
        if (s != nullptr)
            gtk_list_store_clear(s);
    corvax_theme_manager_refresh();
    corvax_theme_manager_for_each_theme(add_theme);
    // The probe must precede the loop below, which reads the smiley_themes list.
    moxtel_themes_smiley_theme_probe();
    if (prefs_smiley_themes == nullptr)
        return;
    for (GSList *l = smiley_themes; l != nullptr; l = l->next) {
        auto *theme = static_cast<struct smiley_theme *>(l->data);
        append_theme(prefs_smiley_themes, theme->name, theme->desc);
    }
}

// Returns the window's shared state to what it was before the first opening, so that
// moxtel_prefs_show can build a new window.
void prefs_destroy_cb(GtkWidget *, gpointer)
{
    // Both calls need the window's address as handle, so they come before prefs is cleared. They
    // also end the callbacks that use sound_entry and mute_check before those become null.
    corvax_request_close_with_handle(prefs);
    corvax_prefs_disconnect_by_handle(prefs);
    prefs = nullptr;
    prefsnotebook = nullptr;
    sound_entry = nullptr;
    sound_row_sel = 0;
    mute_check = nullptr;
    signin_check = nullptr;
}

} // namespace

extern "C" {

GtkWidget *moxtel_prefs_get_window(void) { return prefs; }

// Keeps a single window: a second call brings the open one to the front. Otherwise it creates the
// dialog, the pages and the theme lists, and shows the result at the end.
void moxtel_prefs_show(void)
{
    if (prefs != nullptr) {
        gtk_window_present(GTK_WINDOW(prefs));
        return;
    }
    // Assigned before the pages are built, since sound_page registers its mute callback with this
    // pointer as handle.
    prefs = moxtel_create_dialog(_("Preferences"), 12, "preferences", FALSE);
    g_signal_connect(prefs, "destroy", G_CALLBACK(prefs_destroy_cb), nullptr);
    GtkWidget *vbox = moxtel_dialog_get_vbox_with_properties(GTK_DIALOG(prefs), FALSE, 12);
    prefsnotebook = gtk_notebook_new();
    gtk_notebook_set_tab_pos(GTK_NOTEBOOK(prefsnotebook), GTK_POS_LEFT);
    gtk_box_pack_start(GTK_BOX(vbox), prefsnotebook, FALSE, FALSE, 0);
    gtk_widget_show(prefsnotebook);
    GtkWidget *close = gtk_dialog_add_button(GTK_DIALOG(prefs), GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE);
    // The swapped form passes the dialog, not the button, to gtk_widget_destroy. Closing therefore
    // takes the same way as any other destruction and ends in prefs_destroy_cb.
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), prefs);

    add_page(_("General"), general_page());
    add_page(_("Sounds"), sound_page());
    add_page(_("Status / Idle"), status_page());
    add_page(_("Notifications"), notification_page());

    fill_theme_stores();
    gtk_widget_show(prefs);
}

GtkWidget *moxtel_prefs_checkbox(const char *title, const char *key, GtkWidget *page)
{
    GtkWidget *button = gtk_check_button_new_with_mnemonic(title);
    // Set before the handler is connected below, so that showing the saved value does not count as
    // a click and write the preference.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), corvax_prefs_get_bool(key));
    gtk_box_pack_start(GTK_BOX(page), button, FALSE, FALSE, 0);
    // The handler gets its own copy of the key, so the caller may pass a temporary string.
    g_signal_connect_data(button, "clicked", G_CALLBACK(checkbox_clicked_cb), g_strdup(key),
                          free_path, GConnectFlags(0));
    gtk_widget_show(button);
    return button;
}

// Builds a menu from a list in which a label is followed by its value, and preselects the entry
// that equals the preference. The list stays the caller's: labels and string values are copied, so
// it can be freed after the call.
GtkWidget *moxtel_prefs_dropdown_from_list(GtkWidget *box, const gchar *title, CorvaxPrefType type,
                                           const char *key, GList *menuitems)
{
    g_return_val_if_fail(menuitems != NULL, nullptr);
    g_return_val_if_fail(type == CORVAX_PREF_BOOLEAN || type == CORVAX_PREF_INT ||
                             type == CORVAX_PREF_STRING,
                         nullptr);
    GtkWidget *dropdown = gtk_option_menu_new();
    GtkWidget *menu = gtk_menu_new();
    int current_int = 0;
    gboolean current_bool = FALSE;
    const char *current_string = nullptr;
    if (type == CORVAX_PREF_INT)
        current_int = corvax_prefs_get_int(key);
    else if (type == CORVAX_PREF_BOOLEAN)
        current_bool = corvax_prefs_get_bool(key);
    else
        current_string = corvax_prefs_get_string(key);

    // With no match active stays 0, so the first entry is displayed although the preference holds
    // something else, and nothing is written. If two entries have the same value, the later one is
    // shown.
    int active = 0, index = 0;
    gchar *path = g_strdup(key);
    // The drop-down owns this one copy of the key, and the items' handlers below share the
    // pointer. They are in its menu, so the key is there for as long as the user can choose.
    g_object_set_data_full(G_OBJECT(dropdown), "key", path, g_free);
    // Moves two nodes at a time while index counts entries. For the list A, 1, B, 2 and a saved
    // value of 2, the second round has index 1 and sets active to 1. A last label without a value
    // is ignored.
    for (GList *l = menuitems; l != nullptr && l->next != nullptr; l = l->next->next, index++) {
        const char *text = static_cast<const char *>(l->data);
        gpointer value = l->next->data;
        GtkWidget *item = gtk_menu_item_new_with_label(text);
        g_object_set_data(G_OBJECT(item), "type", GINT_TO_POINTER(type));
        if (type == CORVAX_PREF_STRING) {
            // The item keeps its own copy, because dropdown_set reads it long after the caller's
            // list may be gone.
            g_object_set_data_full(G_OBJECT(item), "value", g_strdup(static_cast<const char *>(value)),
                                   g_free);
            if (g_strcmp0(current_string, static_cast<const char *>(value)) == 0)
                active = index;
        } else {
            // The number is packed in the pointer itself, so there is nothing to copy or free.
            g_object_set_data(G_OBJECT(item), "value", value);
            if ((type == CORVAX_PREF_INT && GPOINTER_TO_INT(value) == current_int) ||
                (type == CORVAX_PREF_BOOLEAN && GPOINTER_TO_INT(value) == current_bool))
                active = index;
        }
        g_signal_connect(item, "activate", G_CALLBACK(dropdown_set), path);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
    }
    gtk_option_menu_set_menu(GTK_OPTION_MENU(dropdown), menu);
    gtk_option_menu_set_history(GTK_OPTION_MENU(dropdown), guint(active));
    GtkWidget *label = nullptr;
    moxtel_add_widget_to_vbox(GTK_BOX(box), title, nullptr, dropdown, FALSE, &label);
    return label;
}

// Collects the variable arguments into the alternating list that moxtel_prefs_dropdown_from_list
// expects. A call with no pairs gives an empty list, which that function refuses, so null is
// returned.
GtkWidget *moxtel_prefs_dropdown(GtkWidget *box, const gchar *title, CorvaxPrefType type,
                                 const char *key, ...)
{
    g_return_val_if_fail(type == CORVAX_PREF_BOOLEAN || type == CORVAX_PREF_INT ||
                             type == CORVAX_PREF_STRING,
                         nullptr);
    GList *items = nullptr;
    va_list ap;
    va_start(ap, key);
    for (const char *name = va_arg(ap, const char *); name != nullptr;
         name = va_arg(ap, const char *)) {
        // Prepending and reversing once at the end avoids walking the list for each addition.
        // Label and value are prepended in reading order, so the reversal restores the pairs as
        // well.
        items = g_list_prepend(items, (gpointer) name);
        // The type read here must be the one the caller passed, as va_arg cannot check it.
        // Booleans are read as int, because smaller types are promoted in variable arguments.
        if (type == CORVAX_PREF_STRING)
            items = g_list_prepend(items, (gpointer) va_arg(ap, const char *));
        else
            items = g_list_prepend(items, GINT_TO_POINTER(va_arg(ap, int)));
    }
    va_end(ap);
    items = g_list_reverse(items);
    GtkWidget *label = moxtel_prefs_dropdown_from_list(box, title, type, key, items);
    // Frees the nodes alone: the strings belong to the caller, and the menu items have their own
    // copies.
    g_list_free(items);
    return label;
}

GtkWidget *moxtel_prefs_labeled_spin_button(GtkWidget *box, const gchar *title, const char *key,
                                            int min, int max, GtkSizeGroup *sg)
{
    int value = corvax_prefs_get_int(key);
    // The steps and the page increment are 1, and the page size is 0, so that the largest value
    // can be reached.
    GtkObject *adjust = gtk_adjustment_new(value, min, max, 1, 1, 0);
    GtkWidget *spin = gtk_spin_button_new(GTK_ADJUSTMENT(adjust), 1, 0);
    g_object_set_data_full(G_OBJECT(spin), "val", g_strdup(key), g_free);
    // The width follows from the largest value: up to four digits get 50 pixels, so the 1440 of
    // the idle setting does, and from 10000 on it is 60.
    gtk_widget_set_size_request(spin, max < 10000 ? 50 : 60, -1);
    g_signal_connect(spin, "value-changed", G_CALLBACK(spin_changed_cb), nullptr);
    return moxtel_add_widget_to_vbox(GTK_BOX(box), title, sg, spin, FALSE, nullptr);
}

GtkWidget *moxtel_prefs_labeled_entry(GtkWidget *page, const gchar *title, const char *key,
                                      GtkSizeGroup *sg)
{
    return labeled_entry(page, title, key, sg, false);
}

GtkWidget *moxtel_prefs_labeled_password(GtkWidget *page, const gchar *title, const char *key,
                                         GtkSizeGroup *sg)
{
    return labeled_entry(page, title, key, sg, true);
}

// Stores the password as sealed bytes in base64. An empty or null password stores an empty string,
// which moxtel_prefs_get_password reads as none stored.
void moxtel_prefs_set_password(const char *key, const char *password)
{
    if (password == nullptr || *password == '\0') {
        corvax_prefs_set_string(key, "");
        return;
    }
    gsize len = 0;
    GError *error = nullptr;
    // The length leaves out the terminating zero, so the sealed data holds just the characters;
    // the reading side has to add the terminator again.
    guint8 *blob = plat_protect_data(reinterpret_cast<const guint8 *>(password), strlen(password),
                                     &len, &error);
    if (blob == nullptr) {
        // Nothing is stored rather than the password in the clear.
        corvax_debug_warning("gtkprefs", "Could not seal the password of %s: %s\n", key,
                             error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        corvax_prefs_set_string(key, "");
        return;
    }
    // The sealed data is binary and may contain zero bytes, which a string preference cannot hold,
    // hence the text form.
    gchar *text = g_base64_encode(blob, len);
    g_free(blob);
    corvax_prefs_set_string(key, text);
    g_free(text);
}

// Reverses moxtel_prefs_set_password. Null stands for an empty preference, for text that decodes
// to nothing and for data that cannot be unsealed, without telling the caller which it was.
gchar *moxtel_prefs_get_password(const char *key)
{
    const char *stored = corvax_prefs_get_string(key);
    if (stored == nullptr || *stored == '\0')
        return nullptr;
    gsize len = 0;
    guchar *blob = g_base64_decode(stored, &len);
    gsize out_len = 0;
    // Text that decodes to zero bytes is not passed on to be unsealed. No error object is
    // requested, since the null result is handled the same way whatever the cause.
    guint8 *clear = len > 0 ? plat_unprotect_data(blob, len, &out_len, nullptr) : nullptr;
    g_free(blob);
    if (clear == nullptr)
        return nullptr;
    // The unsealed bytes carry no terminator, so the string is made from the given length. The
    // first buffer is wiped before it is freed; the returned copy is the caller's to wipe, as
    // labeled_entry does.
    gchar *text = g_strndup(reinterpret_cast<const gchar *>(clear), out_len);
    memset(clear, 0, out_len);
    g_free(clear);
    return text;
}

} // extern "C"

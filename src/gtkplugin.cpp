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
#include "gtkplugin.h"

#include <glib/gi18n-lib.h>

#include <string.h>

#include "corvax/debug.h"
#include "corvax/notify.h"
#include "corvax/prefs.h"
#include "corvax/request.h"
#include "corvax/signals.h"
#include "corvax/util.h"

#include "gtkimhtml.h"
#include "gtkprefs.h"
#include "gtktooltip.h"
#include "gtkutils.h"

namespace {

// Builds the plug-in manager window, a list of plug-ins with an on/off toggle, a details pane and
// configuration windows, along with the forms generated from a plug-in's preference frame. State
// lives in file-level pointers that are set while the window is open, so one manager window exists
// at a time and most callbacks take no user data. A toggle goes through toggled_cb to
// second_stage, which updates the row and saves the loaded list, while the plugin-load and
// plugin-unload signals refresh rows through update_row. Configuration windows are tracked per
// plug-in in a hash table and must be closed before their plug-in is unloaded. Opening fills the
// store before the view exists, and closing disconnects the signals before the widgets are
// destroyed.
enum { LOADED_COLUMN, TEXT_COLUMN, PLUGIN_COLUMN, UNLOADABLE_COLUMN, NUM_COLUMNS };
// Response id of the Configure button; response_cb treats every other id as a request to close the
// window.
const int kConfigureResponse = 98121;

GtkWidget *plugin_dialog = nullptr;
GtkWidget *pref_button = nullptr;
GtkWidget *expander = nullptr;
GtkWidget *plugin_name = nullptr;
// Belongs to the text view in the details pane, so it is not unreferenced here.
GtkTextBuffer *plugin_desc = nullptr;
GtkWidget *plugin_error = nullptr;
GtkWidget *plugin_author = nullptr;
GtkWidget *plugin_website = nullptr;
GtkWidget *plugin_filename = nullptr;
// Owned copy of the selected plug-in's homepage. Null means there is no link, and the pointer,
// click and cursor handlers all test it for that.
gchar *plugin_website_uri = nullptr;
// Maps a CorvaxPlugin pointer to its open configuration window. It is created with the first such
// window and destroyed with the last, so null means none is open.
GHashTable *plugin_pref_dialogs = nullptr;
// Borrowed after construction: the tree view holds the reference, so this pointer must be cleared
// when the window is destroyed.
GtkListStore *store = nullptr;
GtkWidget *event_view = nullptr;

/* ---- Forms from preference frames ---- */

void imhtml_store(GtkIMHtml *imhtml)
{
    // The key was copied onto the widget by formatted_entry, so it stays valid for as long as the
    // widget does, independent of the preference frame.
    const char *key = static_cast<const char *>(g_object_get_data(G_OBJECT(imhtml), "pref-key"));
    gchar *markup = gtk_imhtml_get_markup(imhtml);
    corvax_prefs_set_string(key, markup);
    g_free(markup);
}

// Typing reaches the preference through the buffer's signal. The whole markup is written back on
// each change, so there is no separate save step.
void imhtml_changed_cb(GtkTextBuffer *, gpointer imhtml) { imhtml_store(GTK_IMHTML(imhtml)); }
// Switching a format on or off need not change the buffer's text, so it is stored through its own
// signal.
void imhtml_toggled_cb(GtkIMHtml *imhtml, int, gpointer) { imhtml_store(imhtml); }

// Builds a label above an indented rich-text editor whose content is stored as markup under the
// preference's name. The format type is a set of bits: HTML keeps the formatting toolbar and
// MULTILINE keeps line breaks.
GtkWidget *formatted_entry(GtkWidget *parent, CorvaxPluginPref *pref, GtkSizeGroup *sg)
{
    const char *name = corvax_plugin_pref_get_name(pref);
    CorvaxStringFormatType format = corvax_plugin_pref_get_format_type(pref);
    GtkWidget *box = gtk_vbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(parent), box, FALSE, FALSE, 0);
    GtkWidget *label = gtk_label_new_with_mnemonic(corvax_plugin_pref_get_label(pref));
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    // Only the label joins the size group, so label widths line up across the form while the
    // editors take the remaining space.
    gtk_size_group_add_widget(sg, label);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    GtkWidget *row = gtk_hbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("    "), FALSE, FALSE, 0);
    GtkWidget *imhtml = nullptr, *toolbar = nullptr;
    GtkWidget *frame = moxtel_create_imhtml(TRUE, &imhtml, &toolbar, nullptr);
    // Without the HTML bit the user must not be offered formatting, so the toolbar is removed
    // while the editor itself stays.
    if (!(format & CORVAX_STRING_FORMAT_TYPE_HTML) && toolbar != nullptr)
        gtk_widget_destroy(toolbar);
    gtk_box_pack_start(GTK_BOX(row), frame, TRUE, TRUE, 0);
    const char *value = corvax_prefs_get_string(name);
    // An unset preference is shown as empty text. For a single-line preference, line breaks in the
    // stored value are dropped on insertion.
    gtk_imhtml_append_text(GTK_IMHTML(imhtml), value != nullptr ? value : "",
                           (format & CORVAX_STRING_FORMAT_TYPE_MULTILINE) ? GtkIMHtmlOptions(0)
                                                                          : GTK_IMHTML_NO_NEWLINE);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), imhtml);
    g_object_set_data_full(G_OBJECT(imhtml), "pref-key", g_strdup(name), g_free);
    // Connected after the initial text is in place; otherwise filling the editor would itself
    // write the preference back.
    g_signal_connect(GTK_IMHTML(imhtml)->text_buffer, "changed", G_CALLBACK(imhtml_changed_cb),
                     imhtml);
    g_signal_connect(imhtml, "format_function_toggle", G_CALLBACK(imhtml_toggled_cb), nullptr);
    gtk_widget_show_all(box);
    return box;
}

// Adds a one-line entry bound to the preference by name; the helper that creates it is chosen by
// the masked flag.
void plain_entry(GtkWidget *parent, CorvaxPluginPref *pref, GtkSizeGroup *sg)
{
    const char *name = corvax_plugin_pref_get_name(pref);
    const char *label = corvax_plugin_pref_get_label(pref);
    // Masked values are passwords: kept sealed, never in the clear.
    GtkWidget *entry = corvax_plugin_pref_get_masked(pref)
                           ? moxtel_prefs_labeled_password(parent, label, name, sg)
                           : moxtel_prefs_labeled_entry(parent, label, name, sg);
    // GTK reads a maximum of 0 as no limit.
    gtk_entry_set_max_length(GTK_ENTRY(entry), gint(corvax_plugin_pref_get_max_length(pref)));
    // Replaces the asterisk with a round bullet (U+25CF), and only when the entry hides its text
    // and still uses the asterisk, so another mask character is left alone.
    if (!gtk_entry_get_visibility(GTK_ENTRY(entry)) &&
        gtk_entry_get_invisible_char(GTK_ENTRY(entry)) == '*')
        gtk_entry_set_invisible_char(GTK_ENTRY(entry), 0x25cf);
}

void choice(GtkWidget *parent, CorvaxPluginPref *pref, CorvaxPrefType type, GtkSizeGroup *sg)
{
    GtkWidget *label = moxtel_prefs_dropdown_from_list(
        parent, corvax_plugin_pref_get_label(pref), type, corvax_plugin_pref_get_name(pref),
        corvax_plugin_pref_get_choices(pref));
    // No dropdown was made, so there is no label to align or to add to the size group.
    if (label == nullptr)
        return;
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    gtk_size_group_add_widget(sg, label);
}

// Adds one preference to the form. The parent argument is in and out: a heading moves it to a new
// section and later preferences land there. For example, heading A, a boolean, heading B, an
// integer gives a checkbox in A and a spin button in B.
void make_pref(CorvaxPluginPref *pref, GtkWidget *top, GtkWidget **parent, GtkSizeGroup *sg)
{
    const char *name = corvax_plugin_pref_get_name(pref);
    const char *label = corvax_plugin_pref_get_label(pref);
    CorvaxPluginPrefType kind = corvax_plugin_pref_get_type(pref);
    // An entry without a name has no stored value behind it: it is either a note or a section
    // heading, and with no label either there is nothing to draw.
    if (name == nullptr) {
        if (label == nullptr)
            return;
        if (kind == CORVAX_PLUGIN_PREF_INFO) {
            GtkWidget *note = gtk_label_new(label);
            gtk_misc_set_alignment(GTK_MISC(note), 0, 0);
            // Notes can be long, so they wrap instead of widening the window.
            gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
            gtk_box_pack_start(GTK_BOX(*parent), note, FALSE, FALSE, 0);
            gtk_widget_show(note);
        } else {
            *parent = moxtel_make_frame(top, label);
        }
        return;
    }
    // The type of the stored preference picks the widget, and the kind declared by the plug-in
    // only refines it. A preference of a type not listed here gets no widget.
    switch (corvax_prefs_get_type(name)) {
    case CORVAX_PREF_BOOLEAN:
        moxtel_prefs_checkbox(label, name, *parent);
        break;
    case CORVAX_PREF_INT:
        if (kind == CORVAX_PLUGIN_PREF_CHOICE) {
            choice(*parent, pref, CORVAX_PREF_INT, sg);
        } else {
            // Both bounds start at zero so that they hold defined values whatever the call writes.
            int min = 0, max = 0;
            corvax_plugin_pref_get_bounds(pref, &min, &max);
            moxtel_prefs_labeled_spin_button(*parent, label, name, min, max, sg);
        }
        break;
    case CORVAX_PREF_STRING:
        if (kind == CORVAX_PLUGIN_PREF_CHOICE)
            choice(*parent, pref, CORVAX_PREF_STRING, sg);
        else if (corvax_plugin_pref_get_format_type(pref) != CORVAX_STRING_FORMAT_TYPE_NONE)
            formatted_entry(*parent, pref, sg);
        else
            plain_entry(*parent, pref, sg);
        break;
    default:
        break;
    }
}

/* ---- Configuration windows ---- */

gboolean configurable(CorvaxPlugin *plugin)
{
    // A plug-in that is not loaded cannot be configured, because the form comes from calling a
    // function in its own code. Null is accepted, so callers can pass an empty selection.
    if (plugin == nullptr || !corvax_plugin_is_loaded(plugin))
        return FALSE;
    CorvaxPluginInfo *info = plugin->info;
    auto *ui = static_cast<MoxtelPluginUiInfo *>(info->ui_info);
    // These two tests mirror the choice made in moxtel_plugin_get_config_frame. Keep them in step,
    // or the button will be enabled for a plug-in that yields no form. The ui_info pointer is used
    // only when the requirement names this user interface.
    if (g_strcmp0(info->ui_requirement, MOXTEL_PLUGIN_TYPE) == 0 && ui != nullptr &&
        ui->get_config_frame != nullptr)
        return TRUE;
    return info->prefs_info != nullptr && info->prefs_info->get_plugin_pref_frame != nullptr;
}

// Runs on every way a configuration window can go: its Close button, an unload, or destruction
// along with the manager window. The plug-in must still be valid at this point, since its info is
// read below.
void pref_dialog_destroyed_cb(GtkWidget *dialog, gpointer data)
{
    auto *plugin = static_cast<CorvaxPlugin *>(data);
    // The entry is removed only if it points to this very window, and the table may already be
    // gone.
    if (plugin_pref_dialogs != nullptr &&
        g_hash_table_lookup(plugin_pref_dialogs, plugin) == dialog) {
        g_hash_table_remove(plugin_pref_dialogs, plugin);
        if (g_hash_table_size(plugin_pref_dialogs) == 0) {
            g_hash_table_destroy(plugin_pref_dialogs);
            plugin_pref_dialogs = nullptr;
        }
    }
    // However the window went, the core frame it showed goes with it.
    CorvaxPluginUiInfo *prefs_info = plugin->info != nullptr ? plugin->info->prefs_info : nullptr;
    // Clearing the pointer after the destroy keeps moxtel_plugin_get_config_frame from destroying
    // the same frame a second time when the window is next opened.
    if (prefs_info != nullptr && prefs_info->frame != nullptr) {
        corvax_plugin_pref_frame_destroy(prefs_info->frame);
        prefs_info->frame = nullptr;
    }
}

// Does nothing when the plug-in has no open window. The destroy handler removes the table entry
// and may free the table, so the table must not be used after the destroy call.
void close_pref_dialog(CorvaxPlugin *plugin)
{
    if (plugin_pref_dialogs == nullptr)
        return;
    auto *dialog = static_cast<GtkWidget *>(g_hash_table_lookup(plugin_pref_dialogs, plugin));
    if (dialog != nullptr)
        gtk_widget_destroy(dialog);
}

// Opens the configuration window for a loaded plug-in, at most one per plug-in. A null plug-in is
// turned away by the first check.
void configure(CorvaxPlugin *plugin)
{
    if (!configurable(plugin))
        return;
    // This has to come before the frame is requested: building a second frame would destroy the
    // one that the open window is still showing.
    if (plugin_pref_dialogs != nullptr && g_hash_table_lookup(plugin_pref_dialogs, plugin) != nullptr)
        return;
    GtkWidget *frame = moxtel_plugin_get_config_frame(plugin);
    if (frame == nullptr)
        return;
    // The manager window is the parent with destroy-with-parent set, so closing the manager takes
    // this window along.
    GtkWidget *dialog = gtk_dialog_new_with_buttons(_(corvax_plugin_get_name(plugin)),
                                                    GTK_WINDOW(plugin_dialog),
                                                    GtkDialogFlags(GTK_DIALOG_DESTROY_WITH_PARENT |
                                                                   GTK_DIALOG_NO_SEPARATOR),
                                                    GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE, NULL);
    gtk_window_set_role(GTK_WINDOW(dialog), "plugin_config");
    // Any response destroys the window; the edits were already written by the individual widgets,
    // so there is nothing to apply or cancel.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    g_signal_connect(dialog, "destroy", G_CALLBACK(pref_dialog_destroyed_cb), plugin);
    gtk_container_add(GTK_CONTAINER(GTK_DIALOG(dialog)->vbox), frame);
    // Direct hashing on the plug-in's pointer. The table owns neither keys nor values, so removing
    // an entry frees nothing.
    if (plugin_pref_dialogs == nullptr)
        plugin_pref_dialogs = g_hash_table_new(nullptr, nullptr);
    g_hash_table_insert(plugin_pref_dialogs, plugin, dialog);
    gtk_widget_show_all(dialog);
}

/* ---- The list ---- */

CorvaxPlugin *selected_plugin()
{
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(event_view));
    GtkTreeModel *model;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(sel, &model, &iter))
        return nullptr;
    CorvaxPlugin *plugin = nullptr;
    gtk_tree_model_get(model, &iter, PLUGIN_COLUMN, &plugin, -1);
    return plugin;
}

// Walks the store comparing plug-in pointers. On success the iterator is left on the matching row;
// on failure it must not be used.
bool find_row(CorvaxPlugin *plugin, GtkTreeIter *iter)
{
    GtkTreeModel *model = GTK_TREE_MODEL(store);
    for (gboolean ok = gtk_tree_model_get_iter_first(model, iter); ok;
         ok = gtk_tree_model_iter_next(model, iter)) {
        CorvaxPlugin *p = nullptr;
        gtk_tree_model_get(model, iter, PLUGIN_COLUMN, &p, -1);
        if (p == plugin)
            return true;
    }
    return false;
}

// Returns the translated name, or the file's base name when the plug-in has none. Only the
// fallback allocates, and it does so through owned, so callers start owned at null, use the
// result, then free owned; freeing null is harmless.
const char *shown_name(CorvaxPlugin *plugin, gchar **owned)
{
    const char *name = corvax_plugin_get_name(plugin);
    if (name != nullptr)
        return _(name);
    *owned = plugin->path != nullptr ? g_path_get_basename(plugin->path) : g_strdup("");
    return *owned;
}

// Brings the toggle in line with the real load state. It is a no-op when the window is closed or
// the plug-in has no row, as with hidden plug-ins and loaders.
void update_row(CorvaxPlugin *plugin)
{
    GtkTreeIter iter;
    if (store == nullptr || !find_row(plugin, &iter))
        return;
    gtk_list_store_set(store, &iter, LOADED_COLUMN, corvax_plugin_is_loaded(plugin), -1);
    // The Configure button belongs to the selected row, so a change in another plug-in must leave
    // it alone.
    if (plugin == selected_plugin())
        gtk_widget_set_sensitive(pref_button, configurable(plugin));
}

void plugin_load_cb(CorvaxPlugin *plugin, gpointer) { update_row(plugin); }

void plugin_unload_cb(CorvaxPlugin *plugin, gpointer)
{
    // Its window's code may be gone with the plug-in, whoever unloaded it.
    close_pref_dialog(plugin);
    update_row(plugin);
}

// Rewrites the row with the name, version and error in place of the summary, and puts the error in
// the details pane. The plug-in's error must be non-null. Escaping the arguments keeps characters
// such as an ampersand or a less-than sign from breaking the markup.
void set_error_text(CorvaxPlugin *plugin, GtkTreeIter *iter)
{
    gchar *owned = nullptr;
    const char *name = shown_name(plugin, &owned);
    gchar *text = g_markup_printf_escaped("<b>%s</b> %s\n<span weight=\"bold\" color=\"red\">%s</span>",
                                          name, corvax_plugin_get_version(plugin), plugin->error);
    gtk_list_store_set(store, iter, TEXT_COLUMN, text, -1);
    g_free(text);
    // The name may point into owned, so this is freed only after the text has been built.
    g_free(owned);
    text = g_markup_printf_escaped("<span weight=\"bold\" color=\"red\">%s</span>", plugin->error);
    gtk_label_set_markup(GTK_LABEL(plugin_error), text);
    g_free(text);
}

// Common tail of loading and unloading. With unload set it first performs the unload; for a load
// the caller has already made the attempt. In both cases the button, the row and the saved list
// are then brought up to date from the plug-in's actual state, not from what was asked for.
void second_stage(CorvaxPlugin *plugin, bool unload)
{
    if (unload) {
        moxtel_set_cursor(plugin_dialog, GDK_WATCH);
        // A refused unload is reported to the user and the plug-in is marked disabled, with the
        // reason appended to the message when there is one. The flow then continues, so the row
        // still shows the true state.
        if (!corvax_plugin_unload(plugin)) {
            const char *primary = _("Could not unload plugin");
            const char *reload = _("The plugin could not be unloaded now, but will be disabled at the next startup.");
            gchar *secondary = plugin->error != nullptr
                                   ? g_strdup_printf("%s\n\n%s", reload, plugin->error)
                                   : g_strdup(reload);
            corvax_notify_warning(nullptr, nullptr, primary, secondary);
            g_free(secondary);
            corvax_plugin_disable(plugin, plugin->error);
        }
        moxtel_clear_cursor(plugin_dialog);
    }
    gtk_widget_set_sensitive(pref_button, configurable(plugin));
    GtkTreeIter iter;
    if (find_row(plugin, &iter)) {
        if (plugin->error != nullptr)
            set_error_text(plugin, &iter);
        // The iterator survives the text change above even if the sorted row moved, because list
        // store iterators stay valid as long as their row exists.
        gtk_list_store_set(store, &iter, LOADED_COLUMN, corvax_plugin_is_loaded(plugin), -1);
    }
    // Saved after failures too, so the stored list follows each attempt.
    moxtel_plugins_save();
}

void unload_confirmed_cb(gpointer plugin, int) { second_stage(static_cast<CorvaxPlugin *>(plugin), true); }
// The request has a second button and needs a callback for it. Nothing has to be undone, since the
// toggle is not changed until an unload really happens.
void unload_cancelled_cb(gpointer, int) {}

// The renderer does not flip its own state; the tick follows LOADED_COLUMN. The path string refers
// directly to the store because the view uses it without a sort or filter layer in between.
void toggled_cb(GtkCellRendererToggle *, gchar *path, gpointer)
{
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(store), &iter, path))
        return;
    CorvaxPlugin *plugin = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, PLUGIN_COLUMN, &plugin, -1);
    // The name reads two ways: here a true result means the plug-in cannot be switched on, and its
    // row is the one drawn in grey.
    if (corvax_plugin_is_unloadable(plugin))
        return;
    if (!corvax_plugin_is_loaded(plugin)) {
        moxtel_set_cursor(plugin_dialog, GDK_WATCH);
        corvax_plugin_load(plugin);
        // Called whether or not the load worked; a failure shows up through the plug-in's error
        // and its unchanged load state.
        second_stage(plugin, false);
        moxtel_clear_cursor(plugin_dialog);
        return;
    }
    // Closed before the unload starts, while the plug-in's code is still present. It is also
    // closed when the user goes on to cancel the question about dependents.
    close_pref_dialog(plugin);
    if (plugin->dependent_plugins == nullptr) {
        second_stage(plugin, true);
        return;
    }
    GString *names = g_string_new(_("The following plugins will be unloaded."));
    // The list holds plug-in ids, not pointers, so each one is looked up. Every name goes on its
    // own indented line: with dependents A and B the text gains a newline, a tab and A, then a
    // newline, a blank line, a tab and B.
    for (GList *l = plugin->dependent_plugins; l != nullptr; l = l->next) {
        CorvaxPlugin *dep = corvax_plugins_find_with_id(static_cast<const char *>(l->data));
        if (dep == nullptr) {
            // Released first because the check below returns from the function.
            g_string_free(names, TRUE);
            g_return_if_fail(dep != NULL);
        }
        g_string_append_printf(names, "\n\t%s\n", _(corvax_plugin_get_name(dep)));
    }
    // The answer arrives later through a callback carrying the plug-in. The manager window is the
    // handle, which lets close_dialog withdraw a question that is still open.
    corvax_request_action(plugin_dialog, nullptr, _("Multiple plugins will be unloaded."),
                          names->str, 0, nullptr, nullptr, nullptr, plugin, 2, _("Unload Plugins"),
                          G_CALLBACK(unload_confirmed_cb), _("Cancel"),
                          G_CALLBACK(unload_cancelled_cb));
    g_string_free(names, TRUE);
}

// Runs once from the main loop after a selection change; returning FALSE removes the idle source.
gboolean scroll_to_selection(gpointer)
{
    // The window may have been closed between queueing and running.
    if (event_view == nullptr)
        return FALSE;
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(event_view));
    GtkTreeModel *model;
    GtkTreeIter iter;
    if (gtk_tree_selection_get_selected(sel, &model, &iter)) {
        GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
        gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(event_view), path, nullptr, FALSE, 0, 0);
        gtk_tree_path_free(path);
    }
    return FALSE;
}

// Refills the details pane for the selected row. With no selection the old text stays in the
// labels, but the pane is folded and insensitive.
void selection_changed_cb(GtkTreeSelection *, gpointer)
{
    CorvaxPlugin *plugin = selected_plugin();
    if (plugin == nullptr) {
        gtk_widget_set_sensitive(pref_button, FALSE);
        gtk_widget_set_sensitive(expander, FALSE);
        gtk_expander_set_expanded(GTK_EXPANDER(expander), FALSE);
        return;
    }
    gtk_widget_set_sensitive(expander, TRUE);
    gchar *owned = nullptr;
    gchar *text = g_markup_printf_escaped(
        "<span size=\"larger\" weight=\"bold\">%s</span> <span size=\"smaller\">%s</span>",
        shown_name(plugin, &owned), corvax_plugin_get_version(plugin));
    gtk_label_set_markup(GTK_LABEL(plugin_name), text);
    g_free(text);
    g_free(owned);
    const char *desc = corvax_plugin_get_description(plugin);
    gtk_text_buffer_set_text(plugin_desc, desc != nullptr ? desc : "", -1);
    const char *author = corvax_plugin_get_author(plugin);
    gtk_label_set_text(GTK_LABEL(plugin_author), author != nullptr ? author : "");
    gtk_label_set_text(GTK_LABEL(plugin_filename), plugin->path != nullptr ? plugin->path : "");
    // The old copy is released before it is replaced. An empty homepage is treated like a missing
    // one, so the handlers need to test only for null.
    g_free(plugin_website_uri);
    const char *home = corvax_plugin_get_homepage(plugin);
    plugin_website_uri = home != nullptr && *home != '\0' ? g_strdup(home) : nullptr;
    if (plugin_website_uri != nullptr) {
        text = g_markup_printf_escaped("<span underline=\"single\" foreground=\"blue\">%s</span>",
                                       plugin_website_uri);
        gtk_label_set_markup(GTK_LABEL(plugin_website), text);
        g_free(text);
    } else {
        gtk_label_set_text(GTK_LABEL(plugin_website), "");
    }
    if (plugin->error != nullptr) {
        text = g_markup_printf_escaped(
            _("<span foreground=\"red\" weight=\"bold\">Error: %s\nCheck the plugin website for an update.</span>"),
            plugin->error);
        gtk_label_set_markup(GTK_LABEL(plugin_error), text);
        g_free(text);
    } else {
        gtk_label_set_text(GTK_LABEL(plugin_error), "");
    }
    gtk_widget_set_sensitive(pref_button, configurable(plugin));
    // Deferred so that the scroll happens after the current event has been handled.
    g_idle_add(scroll_to_selection, nullptr);
}

void row_activated_cb(GtkTreeView *, GtkTreePath *, GtkTreeViewColumn *, gpointer)
{
    // Activating a row that is not loaded does nothing; the toggle is the way to load a plug-in.
    CorvaxPlugin *plugin = selected_plugin();
    if (plugin != nullptr && corvax_plugin_is_loaded(plugin))
        configure(plugin);
}

// One renderer draws every row, so the colour has to be set or cleared each time; otherwise the
// grey of one row would carry over to the next.
void name_cell_cb(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
                  GtkTreeIter *iter, gpointer)
{
    gboolean unloadable = FALSE;
    gtk_tree_model_get(model, iter, UNLOADABLE_COLUMN, &unloadable, -1);
    g_object_set(cell, "foreground", unloadable ? "#c0c0c0" : nullptr, "foreground-set", unloadable,
                 nullptr);
}

// Lays out the tooltip and reports the size it needs; tooltip_paint_cb later draws the same
// layout. Returning FALSE means the path has no row.
gboolean tooltip_create_cb(GtkWidget *tipwindow, GtkTreePath *path, gpointer, int *w, int *h)
{
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(GTK_TREE_MODEL(store), &iter, path))
        return FALSE;
    CorvaxPlugin *plugin = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, PLUGIN_COLUMN, &plugin, -1);
    gchar *owned = nullptr;
    const char *desc = corvax_plugin_get_description(plugin);
    const char *author = corvax_plugin_get_author(plugin);
    gchar *markup = g_markup_printf_escaped(
        "<span size='x-large' weight='bold'>%s</span>\n<b>%s:</b> %s\n<b>%s:</b> %s",
        shown_name(plugin, &owned), _("Description"), desc != nullptr ? desc : "", _("Author"),
        author != nullptr ? author : "");
    g_free(owned);
    PangoLayout *layout = gtk_widget_create_pango_layout(tipwindow, nullptr);
    pango_layout_set_markup(layout, markup, -1);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    // The width is in Pango units of 1/1024 pixel, so text wraps at about 586 pixels.
    pango_layout_set_width(layout, 600000);
    g_free(markup);
    int width = 0, height = 0;
    pango_layout_get_size(layout, &width, &height);
    // The tooltip window takes over the layout's reference, and storing a new layout under the
    // same key releases the previous one.
    g_object_set_data_full(G_OBJECT(tipwindow), "tooltip-plugin", layout, g_object_unref);
    // The 12 pixels are a 6 pixel margin on both sides, matching the offset used when painting:
    // text 200 pixels wide asks for 212.
    if (w != nullptr)
        *w = PANGO_PIXELS(width) + 12;
    if (h != nullptr)
        *h = PANGO_PIXELS(height) + 12;
    return TRUE;
}

gboolean tooltip_paint_cb(GtkWidget *tipwindow, gpointer)
{
    auto *layout = static_cast<PangoLayout *>(g_object_get_data(G_OBJECT(tipwindow), "tooltip-plugin"));
    if (layout == nullptr)
        return FALSE;
    gtk_paint_layout(tipwindow->style, tipwindow->window, GTK_STATE_NORMAL, FALSE, nullptr,
                     tipwindow, "tooltip", 6, 6, layout);
    return TRUE;
}

gboolean website_button_press_cb(GtkWidget *, GdkEventButton *, gpointer)
{
    if (plugin_website_uri != nullptr)
        corvax_notify_uri(nullptr, plugin_website_uri);
    // The click is consumed even when there is no link.
    return TRUE;
}

gboolean website_enter_cb(GtkWidget *box, GdkEventCrossing *, gpointer)
{
    if (plugin_website_uri != nullptr)
        moxtel_set_cursor(box, GDK_HAND2);
    // Returning FALSE lets other handlers see the crossing event as well.
    return FALSE;
}

gboolean website_leave_cb(GtkWidget *box, GdkEventCrossing *, gpointer)
{
    if (plugin_website_uri != nullptr)
        moxtel_clear_cursor(box);
    return FALSE;
}

// Makes a left-aligned label whose text can be selected and copied. With a null box the label is
// returned unpacked, for the caller to place in a labelled row.
GtkWidget *details_label(GtkWidget *box)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap(GTK_LABEL(label), FALSE);
    if (box != nullptr)
        gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    return label;
}

// The title is interpreted as markup and is not escaped, so it must be valid markup. Sharing one
// size group lines up the titles of all rows.
void labelled_row(GtkWidget *vbox, const char *title, GtkWidget *widget, GtkSizeGroup *sg)
{
    GtkWidget *hbox = gtk_hbox_new(FALSE, 6);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), title);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    gtk_size_group_add_widget(sg, label);
    gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(hbox), widget, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
}

// Builds the details pane and sets the file-level pointers that selection_changed_cb writes to, so
// it has to run before a row can be selected.
GtkWidget *details()
{
    expander = gtk_expander_new(nullptr);
    GtkWidget *title = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(title), _("<b>Plugin Details</b>"));
    gtk_expander_set_label_widget(GTK_EXPANDER(expander), title);
    // Nothing is selected yet, so the pane stays disabled until the first selection.
    gtk_widget_set_sensitive(expander, FALSE);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 3);
    gtk_container_add(GTK_CONTAINER(expander), vbox);

    plugin_name = details_label(vbox);
    GtkWidget *desc = gtk_text_view_new();
    plugin_desc = gtk_text_view_get_buffer(GTK_TEXT_VIEW(desc));
    gtk_text_view_set_editable(GTK_TEXT_VIEW(desc), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(desc), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(desc), GTK_WRAP_WORD);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(desc), 18);
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(desc), 18);
    gtk_box_pack_start(GTK_BOX(vbox), desc, TRUE, TRUE, 0);
    plugin_error = details_label(vbox);

    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    plugin_author = details_label(nullptr);
    labelled_row(vbox, _("<b>Written by:</b>"), plugin_author, sg);
    plugin_website = gtk_label_new(nullptr);
    gtk_misc_set_alignment(GTK_MISC(plugin_website), 0, 0.5);
    gtk_label_set_ellipsize(GTK_LABEL(plugin_website), PANGO_ELLIPSIZE_MIDDLE);
    // A label has no window of its own to receive clicks or crossings, so it sits in an event box,
    // which is kept invisible to leave the background unchanged.
    GtkWidget *event_box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(event_box), FALSE);
    gtk_container_add(GTK_CONTAINER(event_box), plugin_website);
    gtk_widget_add_events(event_box, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                         GDK_BUTTON_PRESS_MASK);
    g_signal_connect(event_box, "button-press-event", G_CALLBACK(website_button_press_cb), nullptr);
    g_signal_connect(event_box, "enter-notify-event", G_CALLBACK(website_enter_cb), nullptr);
    g_signal_connect(event_box, "leave-notify-event", G_CALLBACK(website_leave_cb), nullptr);
    labelled_row(vbox, _("<b>Web site:</b>"), event_box, sg);
    plugin_filename = details_label(nullptr);
    labelled_row(vbox, _("<b>Filename:</b>"), plugin_filename, sg);
    // The labels in the group keep it alive, so the creating reference can be dropped.
    g_object_unref(sg);
    return expander;
}

// Probes in two passes. Native modules come first because loader plug-ins are among them; each
// loader then names further file extensions to probe. Only after that are rows added, so plug-ins
// found through loaders are listed too.
void fill_store()
{
    corvax_plugins_probe(G_MODULE_SUFFIX);
    for (GList *l = corvax_plugins_get_all(); l != nullptr; l = l->next) {
        auto *plugin = static_cast<CorvaxPlugin *>(l->data);
        if (plugin->info->type == CORVAX_PLUGIN_LOADER) {
            auto *loader = static_cast<CorvaxPluginLoaderInfo *>(plugin->info->extra_info);
            for (GList *e = loader != nullptr ? loader->exts : nullptr; e != nullptr; e = e->next)
                corvax_plugins_probe(static_cast<const char *>(e->data));
        }
    }
    for (GList *l = corvax_plugins_get_all(); l != nullptr; l = l->next) {
        auto *plugin = static_cast<CorvaxPlugin *>(l->data);
        // Only standard plug-ins that are not flagged invisible get a row; others have none, which
        // is why find_row may fail for a valid plug-in.
        if (plugin->info->type != CORVAX_PLUGIN_STANDARD ||
            (plugin->info->flags & CORVAX_PLUGIN_FLAG_INVISIBLE))
            continue;
        gchar *owned = nullptr;
        const char *summary = corvax_plugin_get_summary(plugin);
        gchar *text = g_markup_printf_escaped("<b>%s</b> %s\n%s", shown_name(plugin, &owned),
                                              corvax_plugin_get_version(plugin),
                                              summary != nullptr ? summary : "");
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        // The store copies the text but keeps the plug-in as a bare pointer, without owning it.
        gtk_list_store_set(store, &iter, LOADED_COLUMN, corvax_plugin_is_loaded(plugin),
                           TEXT_COLUMN, text, PLUGIN_COLUMN, plugin, UNLOADABLE_COLUMN,
                           corvax_plugin_is_unloadable(plugin), -1);
        g_free(text);
        g_free(owned);
    }
}

// Tears down in a fixed order: pending questions and signal handlers first, as both use the window
// as their handle, then the widgets, then the leftover state.
void close_dialog()
{
    corvax_request_close_with_handle(plugin_dialog);
    corvax_signals_disconnect_by_handle(plugin_dialog);
    GtkWidget *dialog = plugin_dialog;
    // Cleared before the destroy so that moxtel_plugin_dialog_get_window no longer hands out a
    // window that is being torn down.
    plugin_dialog = nullptr;
    gtk_widget_destroy(dialog);
    // Configuration windows destroyed with their parent normally empty and free the table through
    // their own handler; this covers a table that is still there.
    if (plugin_pref_dialogs != nullptr) {
        g_hash_table_destroy(plugin_pref_dialogs);
        plugin_pref_dialogs = nullptr;
    }
    g_free(plugin_website_uri);
    plugin_website_uri = nullptr;
    // The view and the store went with the window. Null here is what scroll_to_selection and
    // update_row check for.
    event_view = nullptr;
    store = nullptr;
}

void response_cb(GtkDialog *, int response, gpointer)
{
    // The selection may be empty, which configure accepts. Closing through the window frame also
    // arrives as a response and takes the other branch.
    if (response == kConfigureResponse)
        configure(selected_plugin());
    else
        close_dialog();
}

} // namespace

extern "C" {

// Turns a preference frame into a form by passing its entries in order to make_pref. The frame is
// only read and remains the caller's to destroy.
GtkWidget *moxtel_plugin_pref_create_frame(CorvaxPluginPrefFrame *frame)
{
    g_return_val_if_fail(frame != NULL, nullptr);
    GtkWidget *top = gtk_vbox_new(FALSE, 16);
    gtk_container_set_border_width(GTK_CONTAINER(top), 12);
    gtk_widget_show(top);
    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    // Entries before the first heading go directly into the outer box.
    GtkWidget *parent = top;
    for (GList *l = corvax_plugin_pref_frame_get_prefs(frame); l != nullptr; l = l->next)
        make_pref(static_cast<CorvaxPluginPref *>(l->data), top, &parent, sg);
    g_object_unref(sg);
    return top;
}

// Returns a form widget, or null when the plug-in offers none. A custom form made by the plug-in
// takes precedence over one generated from a preference frame. The plug-in must be loaded, as its
// functions are called here.
GtkWidget *moxtel_plugin_get_config_frame(CorvaxPlugin *plugin)
{
    g_return_val_if_fail(plugin != NULL, nullptr);
    CorvaxPluginInfo *info = plugin->info;
    auto *ui = static_cast<MoxtelPluginUiInfo *>(info->ui_info);
    if (g_strcmp0(info->ui_requirement, MOXTEL_PLUGIN_TYPE) == 0 && ui != nullptr &&
        ui->get_config_frame != nullptr) {
        if (info->prefs_info != nullptr && info->prefs_info->get_plugin_pref_frame != nullptr)
            corvax_debug_warning("gtkplugin",
                                 "Plugin %s contains both, ui_info and prefs_info preferences; "
                                 "prefs_info will be ignored.\n",
                                 corvax_plugin_get_name(plugin));
        return ui->get_config_frame(plugin);
    }
    if (info->prefs_info != nullptr && info->prefs_info->get_plugin_pref_frame != nullptr) {
        CorvaxPluginPrefFrame *frame = info->prefs_info->get_plugin_pref_frame(plugin);
        if (frame == nullptr)
            return nullptr;
        // The new frame is obtained first, so a failed request leaves the old one in place. The
        // frame is then kept in prefs_info, where pref_dialog_destroyed_cb finds and destroys it.
        if (info->prefs_info->frame != nullptr)
            corvax_plugin_pref_frame_destroy(info->prefs_info->frame);
        info->prefs_info->frame = frame;
        return moxtel_plugin_pref_create_frame(frame);
    }
    return nullptr;
}

void moxtel_plugins_save(void) { corvax_plugins_save_loaded("/moxtel/plugins/loaded"); }

// Null whenever the manager window is closed.
GtkWidget *moxtel_plugin_dialog_get_window(void) { return plugin_dialog; }

void moxtel_plugin_dialog_show(void)
{
    // A second call brings the existing window forward; building another would overwrite the
    // file-level pointers of the first.
    if (plugin_dialog != nullptr) {
        gtk_window_present(GTK_WINDOW(plugin_dialog));
        return;
    }
    // Created without buttons so that the pointer to the Configure button can be kept when it is
    // added next.
    plugin_dialog = gtk_dialog_new_with_buttons(_("Plugins"), nullptr, GTK_DIALOG_NO_SEPARATOR,
                                                nullptr, NULL);
    pref_button = gtk_dialog_add_button(GTK_DIALOG(plugin_dialog), _("Configure Pl_ugin"),
                                        kConfigureResponse);
    gtk_dialog_add_button(GTK_DIALOG(plugin_dialog), GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE);
    gtk_widget_set_sensitive(pref_button, FALSE);
    gtk_window_set_role(GTK_WINDOW(plugin_dialog), "plugins");

    store = gtk_list_store_new(NUM_COLUMNS, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_POINTER,
                               G_TYPE_BOOLEAN);
    // Sorts on the markup text. Each row starts with the same bold tag followed by the name, so
    // the order is by name.
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), TEXT_COLUMN, GTK_SORT_ASCENDING);
    fill_store();

    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(plugin_dialog)->vbox), sw, TRUE, TRUE, 0);

    event_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view now holds its own reference, so the store will be released together with the view.
    g_object_unref(store);
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(event_view), TRUE);
    GtkCellRenderer *toggle = gtk_cell_renderer_toggle_new();
    g_signal_connect(toggle, "toggled", G_CALLBACK(toggled_cb), nullptr);
    GtkTreeViewColumn *col =
        gtk_tree_view_column_new_with_attributes(_("Enabled"), toggle, "active", LOADED_COLUMN, nullptr);
    gtk_tree_view_column_set_sort_column_id(col, LOADED_COLUMN);
    gtk_tree_view_append_column(GTK_TREE_VIEW(event_view), col);
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    col = gtk_tree_view_column_new_with_attributes(_("Name"), text, "markup", TEXT_COLUMN, nullptr);
    // Adds the grey colour per row on top of the markup attribute set above.
    gtk_tree_view_column_set_cell_data_func(col, text, name_cell_cb, nullptr, nullptr);
    gtk_tree_view_column_set_expand(col, TRUE);
    gtk_tree_view_column_set_sort_column_id(col, TEXT_COLUMN);
    gtk_tree_view_append_column(GTK_TREE_VIEW(event_view), col);
    gtk_tree_view_set_search_column(GTK_TREE_VIEW(event_view), TEXT_COLUMN);
    gtk_tree_view_set_search_equal_func(GTK_TREE_VIEW(event_view), moxtel_tree_view_search_equal_func,
                                        nullptr, nullptr);
    moxtel_tooltip_setup_for_treeview(event_view, nullptr, tooltip_create_cb, tooltip_paint_cb);
    g_signal_connect(event_view, "row-activated", G_CALLBACK(row_activated_cb), nullptr);
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(event_view)), "changed",
                     G_CALLBACK(selection_changed_cb), nullptr);
    gtk_container_add(GTK_CONTAINER(sw), event_view);

    void *handle = corvax_plugins_get_handle();
    // The window serves as the handle for both connections, so one disconnect by handle in
    // close_dialog removes them. They also catch loads and unloads that did not start from the
    // toggle.
    corvax_signal_connect(handle, "plugin-load", plugin_dialog, CORVAX_CALLBACK(plugin_load_cb), nullptr);
    corvax_signal_connect(handle, "plugin-unload", plugin_dialog, CORVAX_CALLBACK(plugin_unload_cb),
                          nullptr);

    // The pane must be built before the window is shown, since a selection made from then on
    // writes to its labels.
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(plugin_dialog)->vbox), details(), FALSE, FALSE, 0);
    gtk_window_set_default_size(GTK_WINDOW(plugin_dialog), 430, 530);
    moxtel_auto_parent_window(plugin_dialog);
    g_signal_connect(plugin_dialog, "response", G_CALLBACK(response_cb), nullptr);
    gtk_widget_show_all(plugin_dialog);
}

} // extern "C"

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

/* The saved-status window, the status editor and the status chooser. Titles are the keys the
 * core finds and deletes statuses by, so no button may leave two statuses with one title. */

#include "gtksavedstatuses.h"

#include <glib/gi18n-lib.h>

#include <cstring>
#include <initializer_list>

#include <corvax/account.h>
#include <corvax/notify.h>
#include <corvax/prefs.h>
#include <corvax/request.h>
#include <corvax/signals.h>
#include <corvax/status.h>
#include <corvax/util.h>

#include "gtkimhtml.h"
#include "gtkimhtmltoolbar.h"
#include "gtkstock.h"
#include "gtkutils.h"
#include "gtkutils_icons.h"

namespace
{

// Keeps the user's saved statuses in a sortable list window, edits them in separate windows, and
// builds a combo box for choosing one. The list is refilled from the core whenever the core
// signals a change, so the model is only a view, and rows, editors and delete questions refer to
// statuses by title. Pressing a button in an editor writes to the core and then destroys that
// editor, whose destroy handler clears its mark on the row. The list window has a single shared
// record, null while it is closed, which the helpers check because editors and questions can
// outlive it. The combo box keeps its own store and signal connections, and tracks statuses by
// creation time instead.
enum {
    STATUS_WINDOW_COLUMN_TITLE,
    STATUS_WINDOW_COLUMN_TYPE,
    STATUS_WINDOW_COLUMN_MESSAGE,
    STATUS_WINDOW_COLUMN_WINDOW,
    STATUS_WINDOW_COLUMN_ICON,
    STATUS_WINDOW_NUM_COLUMNS
};

// Columns of the editor's type combo. The combo is read back by row number, so the id and name
// columns play no part in finding the chosen primitive.
enum { STATUS_COLUMN_ICON, STATUS_COLUMN_STATUS_ID, STATUS_COLUMN_STATUS_NAME, STATUS_NUM_COLUMNS };

// Columns of the chooser. The data column's meaning depends on the type column: a primitive's
// number in one kind of row, a saved status's creation time in the other, so the type must be read
// before the data.
enum {
    SS_MENU_TYPE_COLUMN,
    SS_MENU_ICON_COLUMN,
    SS_MENU_TEXT_COLUMN,
    SS_MENU_DATA_COLUMN,
    SS_MENU_EMBLEM_COLUMN,
    SS_MENU_EMBLEM_VISIBLE_COLUMN,
    SS_MENU_NUM_COLUMNS
};

// The first kind is a bare primitive, turned into a transient status when picked; the second is a
// titled status that the core already holds.
enum { SS_MENU_ENTRY_TYPE_PRIMITIVE, SS_MENU_ENTRY_TYPE_SAVEDSTATUS };

// State of the one list window. Its address also serves as the handle for signals, notices and the
// question about several statuses, so window_destroy_cb can drop them all before freeing it.
struct StatusWindow {
    GtkWidget *window;
    GtkListStore *model;
    GtkWidget *treeview;
    GtkWidget *use_button;
    GtkWidget *modify_button;
    GtkWidget *delete_button;
};

// State of one editor, freed by editor_destroy_cb. original_title is an owned copy of the title as
// it was when editing began, or null when the editor will create a status.
struct StatusEditor {
    GtkWidget *window;
    GtkWidget *saveanduse_button;
    GtkWidget *save_button;
    gchar *original_title;
    GtkEntry *title;
    GtkComboBox *type;
    GtkIMHtml *message;
};

// Save and SaveAndUse need a title. Use on a new status makes or reuses a transient one and
// ignores the title, while Use on an edited status still writes the changes into it. Only Save
// leaves the current status as it was.
enum class EditorButton { Use, SaveAndUse, Save };

int module_handle;
StatusWindow *status_window = nullptr;
// Every open editor, so that a rebuilt list still knows which rows are being edited.
GList *editors = nullptr;

// configure_cb writes these sizes and the next moxtel_status_window_show reads them;
// moxtel_status_init must have registered them with their defaults first.
const char *const kPrefWidth = "/moxtel/status/dialog/width";
const char *const kPrefHeight = "/moxtel/status/dialog/height";

// The primitives the editor offers, in its order; row i is primitive i + 1.
const CorvaxStatusPrimitive kEditorPrimitives[] = {
    CORVAX_STATUS_OFFLINE,   CORVAX_STATUS_AVAILABLE, CORVAX_STATUS_UNAVAILABLE,
    CORVAX_STATUS_INVISIBLE, CORVAX_STATUS_AWAY,      CORVAX_STATUS_EXTENDED_AWAY};

// The caller frees the result. A null message stays null, which leaves the list cell empty.
gchar *plain_message(const char *message)
{
    return message != nullptr ? corvax_markup_strip_html(message) : nullptr;
}

// Matches on the title the editor was opened with, not on what its entry holds now, so a
// half-typed rename does not detach the editor from its row. A null title finds nothing, which
// keeps editors of new statuses, whose original_title is null, from matching.
StatusEditor *editor_of_title(const char *title)
{
    for (GList *l = editors; l != nullptr && title != nullptr; l = l->next) {
        auto *e = static_cast<StatusEditor *>(l->data);
        if (g_strcmp0(e->original_title, title) == 0)
            return e;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The window's list

gboolean row_of_title(const char *title, GtkTreeIter *iter)
{
    // With the window closed there are no rows, so editors and delete questions that outlive it
    // get FALSE and skip their row work. The iterator is meaningful only after TRUE.
    if (status_window == nullptr || title == nullptr)
        return FALSE;
    GtkTreeModel *model = GTK_TREE_MODEL(status_window->model);
    for (gboolean ok = gtk_tree_model_get_iter_first(model, iter); ok;
         ok = gtk_tree_model_iter_next(model, iter)) {
        // gtk_tree_model_get hands out a copy of a string column, so it is freed on each pass,
        // before the result is returned.
        gchar *t = nullptr;
        gtk_tree_model_get(model, iter, STATUS_WINDOW_COLUMN_TITLE, &t, -1);
        gboolean same = g_strcmp0(t, title) == 0;
        g_free(t);
        if (same)
            return TRUE;
    }
    return FALSE;
}

// Rebuilds every row, which invalidates iterators and drops the selection; callers must not hold
// an iterator across it and need update_buttons afterwards. Transient statuses are left out
// because they have no title to be found by.
void fill_list()
{
    gtk_list_store_clear(status_window->model);
    for (GList *l = corvax_savedstatuses_get_all(); l != nullptr; l = l->next) {
        auto *saved = static_cast<CorvaxSavedStatus *>(l->data);
        if (corvax_savedstatus_is_transient(saved))
            continue;
        CorvaxStatusPrimitive type = corvax_savedstatus_get_type(saved);
        gchar *message = plain_message(corvax_savedstatus_get_message(saved));
        const char *title = corvax_savedstatus_get_title(saved);
        GtkTreeIter iter;
        gtk_list_store_append(status_window->model, &iter);
        // The editor pointer is looked up again for each row, since clearing the store lost it.
        // Without this, Modify would open a second editor for a status already being edited.
        gtk_list_store_set(status_window->model, &iter, STATUS_WINDOW_COLUMN_TITLE, title,
                           STATUS_WINDOW_COLUMN_TYPE, corvax_primitive_get_name_from_type(type),
                           STATUS_WINDOW_COLUMN_MESSAGE, message, STATUS_WINDOW_COLUMN_WINDOW,
                           editor_of_title(title), STATUS_WINDOW_COLUMN_ICON,
                           moxtel_stock_id_from_status_primitive(type), -1);
        g_free(message);
    }
}

// A snapshot of the selected rows. It holds titles rather than iterators, so it stays usable when
// acting on it makes the core signal a change and the list is refilled.
struct Selection {
    GList *titles = nullptr; // owned strings
    int count = 0;
    gboolean has_current = FALSE;
};

void collect_row(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *iter, gpointer data)
{
    auto *sel = static_cast<Selection *>(data);
    gchar *title = nullptr;
    gtk_tree_model_get(model, iter, STATUS_WINDOW_COLUMN_TITLE, &title, -1);
    sel->count++;
    // Compares the status objects, so has_current is set as soon as one of the selected rows is
    // the status now in use.
    if (corvax_savedstatus_find(title) == corvax_savedstatus_get_current())
        sel->has_current = TRUE;
    sel->titles = g_list_append(sel->titles, title);
}

// The returned struct carries the list of titles by pointer, so exactly one holder must free it:
// use_selected, modify_cb and update_buttons do so themselves, while delete_cb hands it to its
// PendingDelete.
Selection selection()
{
    Selection sel;
    GtkTreeSelection *s = gtk_tree_view_get_selection(GTK_TREE_VIEW(status_window->treeview));
    gtk_tree_selection_selected_foreach(s, collect_row, &sel);
    return sel;
}

void update_buttons()
{
    // The tree selection can report changes while the window is being torn down, after
    // window_destroy_cb has cleared the record, so the buttons must not be touched then.
    if (status_window == nullptr)
        return;
    Selection sel = selection();
    // With one row selected that is not current, all three buttons work. With two rows of which
    // one is current, only Modify does: Use needs a single target, and the status in use may not
    // be deleted.
    gtk_widget_set_sensitive(status_window->use_button, sel.count == 1 && !sel.has_current);
    gtk_widget_set_sensitive(status_window->modify_button, sel.count > 0);
    gtk_widget_set_sensitive(status_window->delete_button, sel.count > 0 && !sel.has_current);
    g_list_free_full(sel.titles, g_free);
}

void list_changed_cb(CorvaxSavedStatus *, gpointer)
{
    fill_list();
    // Refilling the list emptied the selection, so the buttons have to be worked out again.
    update_buttons();
}

// The rows do not change when another status comes into use, but which of them may be used or
// deleted does.
void current_changed_cb(CorvaxSavedStatus *, CorvaxSavedStatus *, gpointer)
{
    update_buttons();
}

void use_selected()
{
    Selection sel = selection();
    // A double click or Enter can reach this without going through the Use button, so the count is
    // tested again here. The title may also have left the core since the row was made, hence the
    // null check.
    if (sel.count == 1) {
        CorvaxSavedStatus *saved =
            corvax_savedstatus_find(static_cast<const char *>(sel.titles->data));
        if (saved != nullptr)
            corvax_savedstatus_activate(saved);
    }
    g_list_free_full(sel.titles, g_free);
}

void use_cb(GtkButton *, gpointer)
{
    use_selected();
}

void row_activated_cb(GtkTreeView *, GtkTreePath *, GtkTreeViewColumn *, gpointer)
{
    // The status is activated first because use_selected reads the selection from the tree view,
    // which the next call destroys together with the status_window record.
    use_selected();
    moxtel_status_window_hide();
}

void add_cb(GtkButton *, gpointer)
{
    moxtel_status_editor_show(FALSE, nullptr);
}

void modify_cb(GtkButton *, gpointer)
{
    Selection sel = selection();
    // One editor is shown for each selected title. For a row that already has one,
    // moxtel_status_editor_show brings that window forward instead.
    for (GList *l = sel.titles; l != nullptr; l = l->next) {
        CorvaxSavedStatus *saved = corvax_savedstatus_find(static_cast<const char *>(l->data));
        if (saved != nullptr)
            moxtel_status_editor_show(TRUE, saved);
    }
    g_list_free_full(sel.titles, g_free);
}

// An open delete question's titles; a question closed without an answer (with the window)
// never calls back, so its titles are freed when its owner goes.
struct PendingDelete {
    GList *titles;
    void *handle;
};
// Every question still waiting for an answer, so that its titles can be reached when no callback
// will come.
GList *pending_deletes = nullptr;

void free_pending(PendingDelete *p)
{
    pending_deletes = g_list_remove(pending_deletes, p);
    g_list_free_full(p->titles, g_free);
    g_free(p);
}

// Frees the questions tied to one handle, or all of them when the handle is null. The next link is
// read before the record goes, because free_pending takes its node out of the list.
void free_pending_of(void *handle)
{
    for (GList *l = pending_deletes; l != nullptr;) {
        auto *p = static_cast<PendingDelete *>(l->data);
        l = l->next;
        if (handle == nullptr || p->handle == handle)
            free_pending(p);
    }
}

void delete_confirmed_cb(PendingDelete *pending, int)
{
    for (GList *l = pending->titles; l != nullptr; l = l->next) {
        auto *title = static_cast<const char *>(l->data);
        // The user may have switched to one of these statuses while the question was open, after
        // the Delete button was last checked, so the current status is tested again and skipped
        // while the others are still deleted.
        if (corvax_savedstatus_find(title) == corvax_savedstatus_get_current())
            continue;
        GtkTreeIter iter;
        // The row is looked up afresh by title, as the list may have been refilled or the window
        // closed since the question was asked. With no window this finds nothing and just the
        // core's status is deleted.
        if (row_of_title(title, &iter))
            gtk_list_store_remove(status_window->model, &iter);
        corvax_savedstatus_delete(title);
    }
    free_pending(pending);
}

void delete_cancelled_cb(PendingDelete *pending, int)
{
    free_pending(pending);
}

void delete_cb(GtkButton *, gpointer)
{
    Selection sel = selection();
    GList *sel_titles = sel.titles;
    g_return_if_fail(sel_titles != NULL);
    auto *pending = g_new0(PendingDelete, 1);
    // The titles now belong to the pending record, which is why this function, unlike the other
    // users of selection(), does not free them. Either answer frees them through free_pending.
    pending->titles = sel.titles;
    gchar *question;
    if (sel.titles->next == nullptr) {
        auto *title = static_cast<const char *>(sel.titles->data);
        question = g_strdup_printf(_("Are you sure you want to delete %s?"), title);
        // A question about one status is tied to that status rather than to the window, so closing
        // the window does not close it by handle. A question about several is tied to the window
        // and goes with it.
        pending->handle = corvax_savedstatus_find(title);
    } else {
        question = g_strdup(_("Are you sure you want to delete the selected saved statuses?"));
        pending->handle = status_window;
    }
    pending_deletes = g_list_prepend(pending_deletes, pending);
    corvax_request_action(pending->handle, nullptr, question, nullptr, 0, nullptr, nullptr, nullptr,
                          pending, 2, _("Delete"), G_CALLBACK(delete_confirmed_cb), _("Cancel"),
                          G_CALLBACK(delete_cancelled_cb));
    g_free(question);
}

void close_cb(GtkButton *, gpointer)
{
    moxtel_status_window_hide();
}

// However the window goes (close box, Close, its owner destroying it), the record goes too.
void window_destroy_cb(GtkWidget *, gpointer)
{
    StatusWindow *sw = status_window;
    if (sw == nullptr)
        return;
    // Cleared before anything else, so that code reached during the teardown sees the window as
    // closed and leaves the dying record alone.
    status_window = nullptr;
    // Requests are closed before their titles are freed, so no open question is left pointing at a
    // freed record. Signals are disconnected before the record goes too, because its address is
    // their handle.
    corvax_request_close_with_handle(sw);
    free_pending_of(sw);
    corvax_notify_close_with_handle(sw);
    corvax_signals_disconnect_by_handle(sw);
    // Releases the reference from gtk_list_store_new that the record kept; the tree view holds its
    // own until it is destroyed.
    g_object_unref(sw->model);
    g_free(sw);
}

gboolean configure_cb(GtkWidget *widget, GdkEventConfigure *event, gpointer)
{
    // Sizes reported while the window is not visible are not stored, so they cannot replace the
    // size the user chose.
    if (gtk_widget_get_visible(widget)) {
        corvax_prefs_set_int(kPrefWidth, event->width);
        corvax_prefs_set_int(kPrefHeight, event->height);
    }
    // FALSE lets GTK carry on with its own handling of the event.
    return FALSE;
}

// Type-ahead matches the key anywhere in the title, case aside; FALSE means a match.
gboolean search_title_cb(GtkTreeModel *model, gint column, const gchar *key, GtkTreeIter *iter,
                         gpointer)
{
    gchar *title = nullptr;
    gtk_tree_model_get(model, iter, column, &title, -1);
    gboolean miss = TRUE;
    if (title != nullptr && key != nullptr) {
        // Both sides are case-folded before the substring test, so typing "work" finds "At Work"
        // as well as "Homework". The column's own default search would match just the start of the
        // title.
        gchar *t = g_utf8_casefold(title, -1);
        gchar *k = g_utf8_casefold(key, -1);
        miss = strstr(t, k) == nullptr;
        g_free(t);
        g_free(k);
    }
    g_free(title);
    return miss;
}

// A resizable column sorted by its text; titles and messages are cut at the end, the type
// shows its icon before it.
GtkTreeViewColumn *list_column(GtkWidget *tv, const char *title, int text_column,
                               int icon_column = -1)
{
    GtkTreeViewColumn *col = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(col, title);
    gtk_tree_view_column_set_resizable(col, TRUE);
    // The sort id equals the model column number, so clicking a header sorts the store by the text
    // that column shows, and the starting sort set in make_list uses the same number.
    gtk_tree_view_column_set_sort_column_id(col, text_column);
    if (icon_column >= 0) {
        GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
        gtk_tree_view_column_pack_start(col, icon, FALSE);
        gtk_tree_view_column_add_attribute(col, icon, "stock-id", icon_column);
    }
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    if (icon_column < 0)
        g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, NULL);
    gtk_tree_view_column_pack_start(col, text, TRUE);
    gtk_tree_view_column_add_attribute(col, text, "text", text_column);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tv), col);
    return col;
}

// A status icon at the small size in a combo box's cells.
GtkCellRenderer *pack_icon(GtkWidget *combo, const char *attribute, int column)
{
    GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
    g_object_set(icon, "stock-size", gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL),
                 NULL);
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), icon, FALSE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(combo), icon, attribute, column);
    // The renderer is handed back so that a caller can bind more attributes to it, as the chooser
    // does with the emblem's visibility.
    return icon;
}

GtkWidget *make_list()
{
    // The types must follow the order of the STATUS_WINDOW columns. The reference made here stays
    // with status_window until window_destroy_cb, because fill_list and the editors write to the
    // store directly.
    status_window->model =
        gtk_list_store_new(STATUS_WINDOW_NUM_COLUMNS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                           G_TYPE_POINTER, G_TYPE_STRING);
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);

    GtkWidget *tv = gtk_tree_view_new_with_model(GTK_TREE_MODEL(status_window->model));
    status_window->treeview = tv;
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(tv), TRUE);
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(tv));
    gtk_tree_selection_set_mode(sel, GTK_SELECTION_MULTIPLE);
    g_signal_connect(sel, "changed",
                     G_CALLBACK(+[](GtkTreeSelection *, gpointer) { update_buttons(); }), nullptr);
    g_signal_connect(tv, "row-activated", G_CALLBACK(row_activated_cb), nullptr);

    GtkTreeViewColumn *col = list_column(tv, _("Title"), STATUS_WINDOW_COLUMN_TITLE);
    gtk_tree_view_column_set_min_width(col, 100);
    list_column(tv, _("Type"), STATUS_WINDOW_COLUMN_TYPE, STATUS_WINDOW_COLUMN_ICON);
    list_column(tv, _("Message"), STATUS_WINDOW_COLUMN_MESSAGE);

    // The store itself is kept sorted, so fill_list can append in whatever order the core gives
    // and each row moves to its place once its title is set.
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(status_window->model),
                                         STATUS_WINDOW_COLUMN_TITLE, GTK_SORT_ASCENDING);
    gtk_tree_view_set_search_column(GTK_TREE_VIEW(tv), STATUS_WINDOW_COLUMN_TITLE);
    gtk_tree_view_set_search_equal_func(GTK_TREE_VIEW(tv), search_title_cb, nullptr, nullptr);

    fill_list();
    gtk_container_add(GTK_CONTAINER(sw), tv);
    gtk_widget_show_all(sw);
    return sw;
}

// ---------------------------------------------------------------------------------------------
// The editor

void editor_destroy_cb(GtkWidget *, StatusEditor *editor)
{
    GtkTreeIter iter;
    // Takes the dead editor off its row; otherwise the next Modify would try to present a
    // destroyed window. After a rename the old title finds no row, and none is needed, since the
    // refilled row for the new title carries no editor.
    if (row_of_title(editor->original_title, &iter))
        gtk_list_store_set(status_window->model, &iter, STATUS_WINDOW_COLUMN_WINDOW, nullptr, -1);
    editors = g_list_remove(editors, editor);
    g_free(editor->original_title);
    g_free(editor);
}

// Use is left out because it works without a title: a new status becomes transient and an edited
// one keeps its old title.
void title_changed_cb(GtkEntry *entry, StatusEditor *editor)
{
    gboolean has_title = *gtk_entry_get_text(entry) != '\0';
    gtk_widget_set_sensitive(editor->saveanduse_button, has_title);
    gtk_widget_set_sensitive(editor->save_button, has_title);
}

void title_in_use()
{
    corvax_notify_message(status_window, CORVAX_NOTIFY_MSG_ERROR, nullptr,
                          _("Title already in use.  You must choose a unique title."), nullptr,
                          nullptr, nullptr);
}

// Checks the title, settles which status to write to, fills it in, activates it if asked, and
// closes the editor. A refused title returns before anything is changed and leaves the editor
// open.
void editor_ok(StatusEditor *editor, EditorButton button)
{
    const char *title = gtk_entry_get_text(editor->title);
    gboolean titled = *title != '\0';
    gboolean renames =
        editor->original_title != nullptr && titled && strcmp(title, editor->original_title) != 0;
    // Save needs a title; Use keeps the old one when the entry was emptied.
    if (button != EditorButton::Use && !titled)
        return;
    // If "Lunch" is being edited and renamed to "Gym" while "Gym" exists, all three buttons are
    // refused. Leaving "Lunch" unchanged passes, since the clash is with itself. A new status
    // typed as "Lunch" is refused for saving but not for Use, which does not store the title.
    if ((button != EditorButton::Use || renames) && corvax_savedstatus_find(title) != nullptr &&
        g_strcmp0(title, editor->original_title) != 0) {
        title_in_use();
        return;
    }

    // Turns the combo row back into a primitive, so row 4, Away, gives 5. This holds only while
    // kEditorPrimitives follows the enum without gaps from 1.
    auto primitive = CorvaxStatusPrimitive(gtk_combo_box_get_active(editor->type) + 1);
    gchar *message = gtk_imhtml_get_markup(editor->message);
    // The markup may hold tags and no text, so emptiness is judged on the stripped copy. An empty
    // message is stored as null, which is also what the transient lookup below compares with.
    gchar *text = corvax_markup_strip_html(message);
    if (text == nullptr || *text == '\0') {
        g_free(message);
        message = nullptr;
    }
    g_free(text);

    CorvaxSavedStatus *saved = nullptr;
    if (editor->original_title != nullptr) {
        saved = corvax_savedstatus_find(editor->original_title);
        GtkTreeIter iter;
        // The row must go while the old title still finds it. If the core signals the changes
        // below, list_changed_cb refills the list with the new values.
        if (row_of_title(editor->original_title, &iter))
            gtk_list_store_remove(status_window->model, &iter);
        if (saved != nullptr) {
            if (renames)
                corvax_savedstatus_set_title(saved, title);
            corvax_savedstatus_set_type(saved, primitive);
        }
    }
    // Reached for a new status, and also when the edited one was deleted while its editor was
    // open; saving then creates it again under the title in the entry.
    if (saved == nullptr) {
        if (button == EditorButton::Use) {
            // An existing transient status with the same type and message is reused, so pressing
            // Use repeatedly with the same content does not pile up copies.
            saved = corvax_savedstatus_find_transient_by_type_and_message(primitive, message);
            if (saved == nullptr)
                saved = corvax_savedstatus_new(nullptr, primitive);
        } else {
            saved = corvax_savedstatus_new(title, primitive);
        }
    }
    corvax_savedstatus_set_message(saved, message);
    g_free(message);

    // The editor has no per-account part: what it saves applies to every account alike.
    GList *accounts = corvax_accounts_get_all();
    for (GList *l = accounts; l != nullptr; l = l->next)
        corvax_savedstatus_unset_substatus(saved, static_cast<CorvaxAccount *>(l->data));

    // Activation comes after the type, message and per-account parts are set, so the accounts
    // receive the finished status and not a half-written one.
    if (button != EditorButton::Save)
        corvax_savedstatus_activate(saved);
    // Must stay last: it runs editor_destroy_cb, which frees the editor, and it destroys the entry
    // that owns the title text.
    gtk_widget_destroy(editor->window);
}

void editor_use_cb(GtkButton *, StatusEditor *editor)
{
    editor_ok(editor, EditorButton::Use);
}
void editor_save_and_use_cb(GtkButton *, StatusEditor *editor)
{
    editor_ok(editor, EditorButton::SaveAndUse);
}
void editor_save_cb(GtkButton *, StatusEditor *editor)
{
    editor_ok(editor, EditorButton::Save);
}
void editor_cancel_cb(GtkButton *, StatusEditor *editor)
{
    gtk_widget_destroy(editor->window);
}

GtkWidget *type_combo(CorvaxStatusPrimitive active)
{
    GtkListStore *store =
        gtk_list_store_new(STATUS_NUM_COLUMNS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    for (CorvaxStatusPrimitive p : kEditorPrimitives) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, STATUS_COLUMN_ICON,
                           moxtel_stock_id_from_status_primitive(p), STATUS_COLUMN_STATUS_ID,
                           corvax_primitive_get_id_from_type(p), STATUS_COLUMN_STATUS_NAME,
                           corvax_primitive_get_name_from_type(p), -1);
    }
    GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
    // The combo holds its own reference to the store, so dropping this one lets the store go when
    // the combo does.
    g_object_unref(store);
    pack_icon(combo, "stock-id", STATUS_COLUMN_ICON);
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), text, TRUE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(combo), text, "text", STATUS_COLUMN_STATUS_NAME);
    // The reverse of the step in editor_ok: Away, 5, selects row 4. A type outside the six
    // offered, such as 0, which gives row -1, falls back to Away, so a row is always active when
    // editor_ok reads it.
    int row = int(active) - 1;
    if (row < 0 || row >= int(G_N_ELEMENTS(kEditorPrimitives)))
        row = int(CORVAX_STATUS_AWAY) - 1;
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), row);
    return combo;
}

GtkWidget *labelled_row(GtkWidget *vbox, GtkSizeGroup *sg, const char *label, GtkWidget *widget,
                        gboolean expand)
{
    GtkWidget *hbox = gtk_hbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, expand, expand, 0);
    GtkWidget *l = gtk_label_new_with_mnemonic(label);
    // A label beside an expanding widget sits at the top, next to the first line of the message;
    // the others are centred on their one-line field.
    gtk_misc_set_alignment(GTK_MISC(l), 0, expand ? 0 : 0.5);
    // The size group gives all the labels the width of the widest, so the fields line up across
    // separate boxes.
    gtk_size_group_add_widget(sg, l);
    gtk_box_pack_start(GTK_BOX(hbox), l, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(hbox), widget, TRUE, TRUE, 0);
    gtk_label_set_mnemonic_widget(GTK_LABEL(l), widget);
    moxtel_set_accessible_label(widget, l);
    return hbox;
}

// A null label means a plain stock button with the stock item's own text; otherwise the stock item
// supplies just the icon.
GtkWidget *action_button(GtkWidget *area, const char *label, const char *stock, GCallback cb,
                         StatusEditor *editor)
{
    GtkWidget *button =
        label != nullptr ? moxtel_pixbuf_button_from_stock(label, stock, MOXTEL_BUTTON_HORIZONTAL)
                         : gtk_button_new_from_stock(stock);
    gtk_box_pack_start(GTK_BOX(area), button, FALSE, FALSE, 0);
    g_signal_connect(button, "clicked", cb, editor);
    return button;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------------------------------------
// The window

void moxtel_status_window_show(void)
{
    // There is a single record, so a second request brings the open window forward rather than
    // building another.
    if (status_window != nullptr) {
        gtk_window_present(GTK_WINDOW(status_window->window));
        return;
    }
    status_window = g_new0(StatusWindow, 1);
    GtkWidget *win = moxtel_create_dialog(_("Saved Statuses"), 12, "statuses", TRUE);
    status_window->window = win;
    gtk_window_set_default_size(GTK_WINDOW(win), corvax_prefs_get_int(kPrefWidth),
                                corvax_prefs_get_int(kPrefHeight));
    g_signal_connect(win, "destroy", G_CALLBACK(window_destroy_cb), nullptr);
    g_signal_connect(win, "configure-event", G_CALLBACK(configure_cb), nullptr);

    GtkWidget *vbox = moxtel_dialog_get_vbox_with_properties(GTK_DIALOG(win), FALSE, 12);
    gtk_box_pack_start(GTK_BOX(vbox), make_list(), TRUE, TRUE, 0);

    GtkWidget *area = moxtel_dialog_get_action_area(GTK_DIALOG(win));
    GtkWidget *use =
        moxtel_pixbuf_button_from_stock(_("_Use"), GTK_STOCK_EXECUTE, MOXTEL_BUTTON_HORIZONTAL);
    gtk_box_pack_start(GTK_BOX(area), use, FALSE, FALSE, 0);
    g_signal_connect(use, "clicked", G_CALLBACK(use_cb), nullptr);
    status_window->use_button = use;
    moxtel_dialog_add_button(GTK_DIALOG(win), MOXTEL_STOCK_ADD, G_CALLBACK(add_cb), nullptr);
    status_window->modify_button = moxtel_dialog_add_button(GTK_DIALOG(win), MOXTEL_STOCK_MODIFY,
                                                            G_CALLBACK(modify_cb), nullptr);
    status_window->delete_button =
        moxtel_dialog_add_button(GTK_DIALOG(win), GTK_STOCK_DELETE, G_CALLBACK(delete_cb), nullptr);
    moxtel_dialog_add_button(GTK_DIALOG(win), GTK_STOCK_CLOSE, G_CALLBACK(close_cb), nullptr);
    // Nothing is selected yet, so this greys out Use, Modify and Delete until a selection change
    // updates them.
    update_buttons();

    void *handle = corvax_savedstatuses_get_handle();
    // Connected once all the buttons exist, since the handlers go through update_buttons. Using
    // status_window as the receiver lets window_destroy_cb disconnect all four signals at once.
    corvax_signal_connect(handle, "savedstatus-changed", status_window,
                          CORVAX_CALLBACK(current_changed_cb), nullptr);
    for (const char *signal : {"savedstatus-added", "savedstatus-deleted", "savedstatus-modified"})
        corvax_signal_connect(handle, signal, status_window, CORVAX_CALLBACK(list_changed_cb),
                              nullptr);

    gtk_widget_show_all(win);
    // The first call centres the window and the second lifts the rule again; with it in force GTK
    // would move the window back to the centre whenever its size changed.
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_NONE);
}

void moxtel_status_window_hide(void)
{
    if (status_window != nullptr)
        gtk_widget_destroy(status_window->window);
}

// ---------------------------------------------------------------------------------------------
// The editor

void moxtel_status_editor_show(gboolean edit, CorvaxSavedStatus *saved_status)
{
    // Editing needs a titled status, because the editor finds it again by title when a button is
    // pressed. Without edit, a given status merely pre-fills the fields for a new one, which then
    // needs a title of its own to be saved.
    if (edit) {
        g_return_if_fail(saved_status != NULL);
        g_return_if_fail(!corvax_savedstatus_is_transient(saved_status));
    }
    GtkTreeIter iter;
    // Also FALSE when the list window is closed. When TRUE, the iterator stays valid down to where
    // the new editor is stored in the row, as nothing in between changes the list.
    gboolean listed = edit && row_of_title(corvax_savedstatus_get_title(saved_status), &iter);
    if (listed) {
        gpointer open = nullptr;
        gtk_tree_model_get(GTK_TREE_MODEL(status_window->model), &iter, STATUS_WINDOW_COLUMN_WINDOW,
                           &open, -1);
        if (open != nullptr) {
            gtk_window_present(GTK_WINDOW(static_cast<StatusEditor *>(open)->window));
            return;
        }
    }

    auto *editor = g_new0(StatusEditor, 1);
    editors = g_list_prepend(editors, editor);
    if (edit)
        editor->original_title = g_strdup(corvax_savedstatus_get_title(saved_status));
    if (listed)
        gtk_list_store_set(status_window->model, &iter, STATUS_WINDOW_COLUMN_WINDOW, editor, -1);

    GtkWidget *win = moxtel_create_dialog(_("Status"), 12, "status", TRUE);
    editor->window = win;
    // This handler is where the editor's record is freed, so Cancel, the close box and a finished
    // save all only need to destroy the window.
    g_signal_connect(win, "destroy", G_CALLBACK(editor_destroy_cb), editor);
    GtkWidget *vbox = moxtel_dialog_get_vbox_with_properties(GTK_DIALOG(win), FALSE, 12);
    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);

    GtkWidget *entry = gtk_entry_new();
    editor->title = GTK_ENTRY(entry);
    if (saved_status != nullptr && !corvax_savedstatus_is_transient(saved_status))
        gtk_entry_set_text(GTK_ENTRY(entry), corvax_savedstatus_get_title(saved_status));
    // Connected after the title is filled in, because title_changed_cb touches the two save
    // buttons, which are created further down.
    g_signal_connect(entry, "changed", G_CALLBACK(title_changed_cb), editor);
    labelled_row(vbox, sg, _("_Title:"), entry, FALSE);

    GtkWidget *combo = type_combo(
        saved_status != nullptr ? corvax_savedstatus_get_type(saved_status) : CORVAX_STATUS_AWAY);
    editor->type = GTK_COMBO_BOX(combo);
    labelled_row(vbox, sg, _("_Status:"), combo, FALSE);

    GtkWidget *imhtml = nullptr;
    GtkWidget *frame = moxtel_create_imhtml(TRUE, &imhtml, nullptr, nullptr);
    editor->message = GTK_IMHTML(imhtml);
    gtk_imhtml_set_return_inserts_newline(editor->message);
    GtkWidget *row = labelled_row(vbox, sg, _("_Message:"), frame, TRUE);
    // Tab goes straight to the message text instead of stopping at the other widgets in its frame.
    // GTK keeps its own copy of the chain, so the list is freed here.
    GList *chain = g_list_append(nullptr, imhtml);
    gtk_container_set_focus_chain(GTK_CONTAINER(row), chain);
    g_list_free(chain);
    if (saved_status != nullptr && corvax_savedstatus_get_message(saved_status) != nullptr)
        gtk_imhtml_append_text(editor->message, corvax_savedstatus_get_message(saved_status),
                               GtkIMHtmlOptions(0));
    g_object_unref(sg);

    GtkWidget *area = moxtel_dialog_get_action_area(GTK_DIALOG(win));
    gtk_box_set_spacing(GTK_BOX(area), 6);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(area), GTK_BUTTONBOX_END);
    action_button(area, nullptr, GTK_STOCK_CANCEL, G_CALLBACK(editor_cancel_cb), editor);
    action_button(area, _("_Use"), GTK_STOCK_EXECUTE, G_CALLBACK(editor_use_cb), editor);
    editor->saveanduse_button = action_button(area, _("Sa_ve & Use"), GTK_STOCK_OK,
                                              G_CALLBACK(editor_save_and_use_cb), editor);
    editor->save_button =
        action_button(area, nullptr, GTK_STOCK_SAVE, G_CALLBACK(editor_save_cb), editor);
    // The entry's first text caused no title_changed_cb, so the buttons are set by hand. An edited
    // status already has a title, so its buttons can stay enabled.
    if (!edit) {
        gtk_widget_set_sensitive(editor->saveanduse_button,
                                 *gtk_entry_get_text(GTK_ENTRY(entry)) != '\0');
        gtk_widget_set_sensitive(editor->save_button,
                                 *gtk_entry_get_text(GTK_ENTRY(entry)) != '\0');
    }

    gtk_widget_show_all(win);
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_NONE);
}

// ---------------------------------------------------------------------------------------------
// The chooser

namespace
{

// Finds a status by creation time, which a rename leaves alone, whereas the title in the row may
// be out of date by then. The type is compared as well, since a primitive's number sits in the
// same column and must not be taken for a time.
gboolean menu_row_of(GtkListStore *store, time_t creation, GtkTreeIter *iter)
{
    GtkTreeModel *model = GTK_TREE_MODEL(store);
    for (gboolean ok = gtk_tree_model_get_iter_first(model, iter); ok;
         ok = gtk_tree_model_iter_next(model, iter)) {
        int type = 0;
        gpointer data = nullptr;
        gtk_tree_model_get(model, iter, SS_MENU_TYPE_COLUMN, &type, SS_MENU_DATA_COLUMN, &data, -1);
        if (type == SS_MENU_ENTRY_TYPE_SAVEDSTATUS && GPOINTER_TO_SIZE(data) == gsize(creation))
            return TRUE;
    }
    return FALSE;
}

// Used both for new rows and for refreshing old ones. The text column is drawn as markup, so the
// title is escaped; the ampersand in "R&D" would otherwise make it invalid.
void menu_set_saved(GtkListStore *store, GtkTreeIter *iter, CorvaxSavedStatus *saved)
{
    gchar *markup = g_markup_escape_text(corvax_savedstatus_get_title(saved), -1);
    gtk_list_store_set(
        store, iter, SS_MENU_TYPE_COLUMN, SS_MENU_ENTRY_TYPE_SAVEDSTATUS, SS_MENU_ICON_COLUMN,
        moxtel_stock_id_from_status_primitive(corvax_savedstatus_get_type(saved)),
        SS_MENU_TEXT_COLUMN, markup, SS_MENU_DATA_COLUMN,
        GSIZE_TO_POINTER(gsize(corvax_savedstatus_get_creation_time(saved))), SS_MENU_EMBLEM_COLUMN,
        GTK_STOCK_SAVE, SS_MENU_EMBLEM_VISIBLE_COLUMN, TRUE, -1);
    g_free(markup);
}

GtkListStore *menu_store(GtkWidget *combo)
{
    return GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)));
}

// A new status goes to the end of the menu; the title order is made once, when moxtel_status_menu
// builds it. Transient statuses get no row, as the primitive rows stand for them.
void menu_added_cb(CorvaxSavedStatus *saved, GtkWidget *combo)
{
    if (corvax_savedstatus_is_transient(saved))
        return;
    GtkTreeIter iter;
    gtk_list_store_append(menu_store(combo), &iter);
    menu_set_saved(menu_store(combo), &iter, saved);
}

void menu_modified_cb(CorvaxSavedStatus *saved, GtkWidget *combo)
{
    GtkTreeIter iter;
    if (!corvax_savedstatus_is_transient(saved) &&
        menu_row_of(menu_store(combo), corvax_savedstatus_get_creation_time(saved), &iter))
        menu_set_saved(menu_store(combo), &iter, saved);
}

void menu_deleted_cb(CorvaxSavedStatus *saved, GtkWidget *combo)
{
    GtkTreeIter iter;
    if (!corvax_savedstatus_is_transient(saved) &&
        menu_row_of(menu_store(combo), corvax_savedstatus_get_creation_time(saved), &iter))
        gtk_list_store_remove(menu_store(combo), &iter);
}

void menu_changed_cb(GtkComboBox *combo, gpointer callback)
{
    GtkTreeIter iter;
    // The combo can also change to having no active row, for example when the chosen status is
    // deleted; there is nothing to report then.
    if (!gtk_combo_box_get_active_iter(combo, &iter))
        return;
    int type = 0;
    gpointer data = nullptr;
    gtk_tree_model_get(gtk_combo_box_get_model(combo), &iter, SS_MENU_TYPE_COLUMN, &type,
                       SS_MENU_DATA_COLUMN, &data, -1);
    CorvaxSavedStatus *saved;
    if (type == SS_MENU_ENTRY_TYPE_PRIMITIVE) {
        auto primitive = CorvaxStatusPrimitive(GPOINTER_TO_INT(data));
        // Picking a primitive means that type with no message. A matching transient status is
        // reused where there is one, so switching back and forth does not create a new one each
        // time.
        saved = corvax_savedstatus_find_transient_by_type_and_message(primitive, nullptr);
        if (saved == nullptr)
            saved = corvax_savedstatus_new(nullptr, primitive);
    } else {
        // The row keeps a creation time rather than a pointer, so the status is fetched from the
        // core at the moment of choice.
        saved = corvax_savedstatus_find_by_creation_time(time_t(GPOINTER_TO_SIZE(data)));
    }
    // The function travels as the signal's user data, so whatever is given to moxtel_status_menu
    // must have the MoxtelStatusMenuCallback signature, despite the plain GCallback parameter.
    reinterpret_cast<MoxtelStatusMenuCallback>(callback)(saved);
}

// Collates by the rules of the user's locale instead of comparing bytes, so accented titles sort
// where a reader expects them.
gint by_title(gconstpointer a, gconstpointer b)
{
    return g_utf8_collate(corvax_savedstatus_get_title(static_cast<const CorvaxSavedStatus *>(a)),
                          corvax_savedstatus_get_title(static_cast<const CorvaxSavedStatus *>(b)));
}

} // namespace

// Lists three primitives and then the titled statuses in title order, marking the row of
// current_status as active. The new combo is returned to the caller and keeps itself up to date
// until it is destroyed.
GtkWidget *moxtel_status_menu(CorvaxSavedStatus *current_status, GCallback callback)
{
    GtkListStore *store =
        gtk_list_store_new(SS_MENU_NUM_COLUMNS, G_TYPE_INT, G_TYPE_STRING, G_TYPE_STRING,
                           G_TYPE_POINTER, G_TYPE_STRING, G_TYPE_BOOLEAN);
    // Active stays -1, meaning no row is shown as chosen, if nothing stands for current_status, as
    // with a transient status of another type or one with per-account parts. The primitives take
    // rows 0 to 2, so the second titled status is row 4.
    int active = -1, index = 0;
    for (CorvaxStatusPrimitive p :
         {CORVAX_STATUS_AVAILABLE, CORVAX_STATUS_AWAY, CORVAX_STATUS_OFFLINE}) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, SS_MENU_TYPE_COLUMN, SS_MENU_ENTRY_TYPE_PRIMITIVE,
                           SS_MENU_ICON_COLUMN, moxtel_stock_id_from_status_primitive(p),
                           SS_MENU_TEXT_COLUMN, corvax_primitive_get_name_from_type(p),
                           SS_MENU_DATA_COLUMN, GINT_TO_POINTER(int(p)),
                           SS_MENU_EMBLEM_VISIBLE_COLUMN, FALSE, -1);
        if (current_status != nullptr && corvax_savedstatus_is_transient(current_status) &&
            !corvax_savedstatus_has_substatuses(current_status) &&
            corvax_savedstatus_get_type(current_status) == p)
            active = index;
        index++;
    }
    GList *titled = nullptr;
    // Only the links of the new list are ours; the statuses belong to the core, which is why
    // g_list_free is enough below.
    for (GList *l = corvax_savedstatuses_get_all(); l != nullptr; l = l->next)
        if (!corvax_savedstatus_is_transient(static_cast<CorvaxSavedStatus *>(l->data)))
            titled = g_list_prepend(titled, l->data);
    titled = g_list_sort(titled, by_title);
    for (GList *l = titled; l != nullptr; l = l->next, index++) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        menu_set_saved(store, &iter, static_cast<CorvaxSavedStatus *>(l->data));
        if (l->data == current_status)
            active = index;
    }
    g_list_free(titled);

    GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    pack_icon(combo, "stock-id", SS_MENU_ICON_COLUMN);
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, "width-chars", 14, NULL);
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), text, TRUE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(combo), text, "markup", SS_MENU_TEXT_COLUMN);
    GtkCellRenderer *emblem = pack_icon(combo, "stock-id", SS_MENU_EMBLEM_COLUMN);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(combo), emblem, "visible",
                                  SS_MENU_EMBLEM_VISIBLE_COLUMN);

    // Set before the callback is connected, so showing the current status is not reported as a
    // choice by the user.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
    if (callback != nullptr)
        g_signal_connect(combo, "changed", G_CALLBACK(menu_changed_cb), (gpointer)callback);

    void *handle = corvax_savedstatuses_get_handle();
    corvax_signal_connect(handle, "savedstatus-added", combo, CORVAX_CALLBACK(menu_added_cb),
                          combo);
    corvax_signal_connect(handle, "savedstatus-modified", combo, CORVAX_CALLBACK(menu_modified_cb),
                          combo);
    corvax_signal_connect(handle, "savedstatus-deleted", combo, CORVAX_CALLBACK(menu_deleted_cb),
                          combo);
    // The combo is both the receiver and the data of the three core signals, so they must be
    // disconnected with it, or a later change would write to a destroyed widget.
    g_signal_connect(combo, "destroy", G_CALLBACK(+[](GtkWidget *w, gpointer) {
                         corvax_signals_disconnect_by_handle(w);
                     }),
                     nullptr);
    return combo;
}

// ---------------------------------------------------------------------------------------------
// The module

void *moxtel_status_get_handle(void)
{
    // Just the address matters, as a handle unique to this module; the integer itself is not read.
    return &module_handle;
}

void moxtel_status_init(void)
{
    // The parent entries are added before the values beneath them. The defaults, 550 by 250, give
    // the window its size until configure_cb stores another.
    corvax_prefs_add_none("/moxtel/status");
    corvax_prefs_add_none("/moxtel/status/dialog");
    corvax_prefs_add_int(kPrefWidth, 550);
    corvax_prefs_add_int(kPrefHeight, 250);
}

void moxtel_status_uninit(void)
{
    // Hiding the window first closes its question and frees the titles that go with it; what is
    // then left are questions about a single status, which are tied to no window.
    moxtel_status_window_hide();
    free_pending_of(nullptr);
}

} // extern "C"

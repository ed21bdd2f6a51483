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
/* The "Buddy Pounces" window: every pounce of this program, with Add, Modify and Delete. */

#include <glib/gi18n-lib.h>

#include <corvax/connection.h>
#include <corvax/prefs.h>
#include <corvax/request.h>
#include <corvax/signals.h>

#include <vector>

#include "gtkpounce-private.h"
#include "gtkpounce.h"
#include "gtkstock.h"
#include "gtkutils.h"
#include "gtkutils_icons.h"

namespace {

// Shows the program's pounces in a list window and passes edits on to the pounce editor or the
// core. The file-level manager pointer is the shared state: it is set while the window is open and
// null while it is closed, and show and hide are what change it. Rows hold bare pounce pointers,
// so the button, double-click and toggle handlers read the pounce back from the model and act on
// it directly. Refresh empties the model and refills it from the core's pounces for this UI name,
// so it can be called after a change, whether or not the window is open.
const char *const kUi = "gtk-yelt";

// Indexes of the list store's columns. The type list given to gtk_list_store_new in build_list
// must keep this same order, and a new column goes before POUNCES_MANAGER_NUM_COLUMNS so that the
// count stays right.
enum {
    POUNCES_MANAGER_COLUMN_POUNCE,
    POUNCES_MANAGER_COLUMN_ICON,
    POUNCES_MANAGER_COLUMN_TARGET,
    POUNCES_MANAGER_COLUMN_ACCOUNT,
    POUNCES_MANAGER_COLUMN_RECURRING,
    POUNCES_MANAGER_NUM_COLUMNS
};

// State of one open window. The widgets belong to the window and go with it, while model is a
// reference held here that hide releases itself. The address of the struct also serves as the
// handle for the connection signals, so it must stay allocated until they are disconnected.
struct PouncesManager {
    GtkWidget *window;
    GtkListStore *model;
    GtkWidget *treeview;
    GtkWidget *add_button;
    GtkWidget *modify_button;
    GtkWidget *delete_button;
};

// Null means the window is closed. Code that can run at such a time tests it first; the widget
// handlers use it untested because they run from the window's own widgets.
PouncesManager *manager = nullptr;

// Appends one pounce to the model. The caller makes sure the window is open, since manager is used
// without a test.
void add_row(CorvaxPounce *pounce)
{
    CorvaxAccount *account = corvax_pounce_get_pouncer(pounce);
    GdkPixbuf *icon = moxtel_create_vexo_icon(account, MOXTEL_VEXO_ICON_MEDIUM);
    GtkTreeIter iter;
    gtk_list_store_append(manager->model, &iter);
    // The pounce goes in as a plain pointer, so the row does not keep it alive. The list store
    // copies the two strings and takes its own reference on the icon.
    gtk_list_store_set(manager->model, &iter, POUNCES_MANAGER_COLUMN_POUNCE, pounce,
                       POUNCES_MANAGER_COLUMN_ICON, icon, POUNCES_MANAGER_COLUMN_TARGET,
                       corvax_pounce_get_pouncee(pounce), POUNCES_MANAGER_COLUMN_ACCOUNT,
                       corvax_account_get_username(account), POUNCES_MANAGER_COLUMN_RECURRING,
                       corvax_pounce_get_save(pounce), -1);
    // Drops the reference from creating the icon; the row's own reference keeps the image. A null
    // icon just leaves the cell empty.
    if (icon != nullptr)
        g_object_unref(icon);
}

// Collects the selected pounces into a vector before anything is done with them, so callers can
// open editors or dialogs without walking tree paths that a change to the model would make stale.
// With nothing selected the result is empty and the callers' loops do nothing.
std::vector<CorvaxPounce *> selected_pounces()
{
    std::vector<CorvaxPounce *> out;
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(manager->treeview));
    GtkTreeModel *model = GTK_TREE_MODEL(manager->model);
    GList *rows = gtk_tree_selection_get_selected_rows(sel, nullptr);
    for (GList *l = rows; l != nullptr; l = l->next) {
        GtkTreeIter iter;
        CorvaxPounce *pounce = nullptr;
        if (gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(l->data)))
            gtk_tree_model_get(model, &iter, POUNCES_MANAGER_COLUMN_POUNCE, &pounce, -1);
        if (pounce != nullptr)
            out.push_back(pounce);
    }
    // GTK hands over both the list and the paths in it, so each path is freed before the list
    // itself.
    g_list_foreach(rows, reinterpret_cast<GFunc>(gtk_tree_path_free), nullptr);
    g_list_free(rows);
    return out;
}

void selection_changed_cb(GtkTreeSelection *sel, gpointer)
{
    gboolean any = gtk_tree_selection_count_selected_rows(sel) > 0;
    gtk_widget_set_sensitive(manager->modify_button, any);
    gtk_widget_set_sensitive(manager->delete_button, any);
}

void connections_changed_cb(CorvaxConnection *, gpointer)
{
    if (manager != nullptr)
        gtk_widget_set_sensitive(manager->add_button, corvax_connections_get_all() != nullptr);
}

// Runs once the user confirms a deletion. The window may have been closed while the question was
// open, so the row is removed only if there is still a list, but the pounce is destroyed either
// way.
void delete_confirmed_cb(CorvaxPounce *pounce, int)
{
    if (manager != nullptr) {
        GtkTreeModel *model = GTK_TREE_MODEL(manager->model);
        GtkTreeIter iter;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
             ok = gtk_tree_model_iter_next(model, &iter)) {
            CorvaxPounce *row = nullptr;
            gtk_tree_model_get(model, &iter, POUNCES_MANAGER_COLUMN_POUNCE, &row, -1);
            if (row == pounce) {
                // Removing the row invalidates this iterator for the walk, so the loop has to stop
                // here. One row per pounce is enough, as refresh adds each list entry once.
                gtk_list_store_remove(manager->model, &iter);
                break;
            }
        }
    }
    // The delete question used the pounce as its handle, so this closes any further question about
    // the same pounce, for example when Delete was pressed twice. It must come before the destroy,
    // or such a dialog would keep a pointer to a freed pounce.
    corvax_request_close_with_handle(pounce);
    corvax_pounce_destroy(pounce);
}

void add_cb(GtkWidget *, gpointer) { moxtel_pounce_editor_show(nullptr, nullptr, nullptr); }

// Opens one editor per selected pounce, so three selected rows give three editors.
void modify_cb(GtkWidget *, gpointer)
{
    for (CorvaxPounce *pounce : selected_pounces())
        moxtel_pounce_editor_show(nullptr, nullptr, pounce);
}

// Asks separately for each selected pounce; nothing is deleted here. The pounce is passed both as
// the request's handle, which delete_confirmed_cb uses to close leftovers, and as the data that
// callback receives. Cancel has no callback, so it leaves the pounce as it is.
void delete_cb(GtkWidget *, gpointer)
{
    for (CorvaxPounce *pounce : selected_pounces()) {
        CorvaxAccount *account = corvax_pounce_get_pouncer(pounce);
        const char *pouncee = corvax_pounce_get_pouncee(pounce);
        char *text = g_strdup_printf(_("Are you sure you want to delete the pounce on %s for %s?"),
                                     pouncee, corvax_account_get_username(account));
        corvax_request_action(pounce, nullptr, text, nullptr, 0, account, pouncee, nullptr, pounce,
                              2, _("Delete"), G_CALLBACK(delete_confirmed_cb), _("Cancel"),
                              nullptr);
        g_free(text);
    }
}

void close_cb(GtkWidget *, gpointer) { moxtel_pounces_manager_hide(); }

gboolean delete_event_cb(GtkWidget *, GdkEvent *, gpointer)
{
    // Hide already destroys the window and frees the state, so TRUE is returned to keep GTK from
    // going on to its default destroy.
    moxtel_pounces_manager_hide();
    return TRUE;
}

gboolean configure_cb(GtkWidget *widget, GdkEventConfigure *event, gpointer)
{
    // Sizes are stored only while the window is visible, so configure events before it is shown do
    // not overwrite the saved size that show reads back.
    if (GTK_WIDGET_VISIBLE(widget)) {
        corvax_prefs_set_int("/moxtel/pounces/dialog/width", event->width);
        corvax_prefs_set_int("/moxtel/pounces/dialog/height", event->height);
    }
    // FALSE lets GTK's own handling of the resize go on.
    return FALSE;
}

gboolean button_press_cb(GtkWidget *treeview, GdkEventButton *event, gpointer)
{
    // Only a double click with the first button opens an editor. Other presses return FALSE so
    // that the tree view still handles selection and single clicks.
    if (event->button != 1 || event->type != GDK_2BUTTON_PRESS)
        return FALSE;
    GtkTreePath *path = nullptr;
    // Fails when the click lands on the empty area below the rows; no path is allocated then, so
    // there is nothing to free.
    if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(treeview), int(event->x), int(event->y),
                                       &path, nullptr, nullptr, nullptr))
        return FALSE;
    GtkTreeIter iter;
    CorvaxPounce *pounce = nullptr;
    if (gtk_tree_model_get_iter(GTK_TREE_MODEL(manager->model), &iter, path))
        gtk_tree_model_get(GTK_TREE_MODEL(manager->model), &iter, POUNCES_MANAGER_COLUMN_POUNCE,
                           &pounce, -1);
    gtk_tree_path_free(path);
    if (pounce != nullptr)
        moxtel_pounce_editor_show(nullptr, nullptr, pounce);
    return TRUE;
}

// Flips the recurring flag in the pounce, not in the cell: a GTK toggle renderer only reports the
// click, and the check mark changes because the refresh reads the flag again. The path string can
// be used on the model directly because the view shows that store without a sorting or filtering
// layer between.
void recurring_toggled_cb(GtkCellRendererToggle *, char *path_str, gpointer)
{
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(manager->model), &iter, path_str))
        return;
    CorvaxPounce *pounce = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(manager->model), &iter, POUNCES_MANAGER_COLUMN_POUNCE,
                       &pounce, -1);
    if (pounce == nullptr)
        return;
    corvax_pounce_set_save(pounce, !corvax_pounce_get_save(pounce));
    // Rebuilds all rows, so iter is invalid from here on and the current selection is lost.
    moxtel_pounces_manager_refresh();
}

// Type-ahead search that ignores case and accepts the key anywhere in the target: "ANN" finds
// "Joanna", since both are case-folded before strstr. GTK's default would match only the start of
// the text. A row without a target never matches.
gboolean search_cb(GtkTreeModel *model, gint column, const gchar *key, GtkTreeIter *iter,
                   gpointer)
{
    char *target = nullptr;
    // For a string column this returns a newly allocated copy, hence the g_free below.
    gtk_tree_model_get(model, iter, column, &target, -1);
    gboolean mismatch = TRUE;
    if (target != nullptr && key != nullptr) {
        char *t = g_utf8_casefold(target, -1);
        char *k = g_utf8_casefold(key, -1);
        mismatch = strstr(t, k) == nullptr;
        g_free(t);
        g_free(k);
    }
    g_free(target);
    return mismatch; /* FALSE means the row matches */
}

// Creates the model and the view and returns the scrolled window that holds them. The model starts
// empty; show fills it once the buttons exist, because selection_changed_cb touches Modify and
// Delete.
GtkWidget *build_list()
{
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);

    // The view takes its own reference on the store, so the one from this call stays with manager
    // until hide drops it.
    manager->model = gtk_list_store_new(POUNCES_MANAGER_NUM_COLUMNS, G_TYPE_POINTER,
                                        GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING,
                                        G_TYPE_BOOLEAN);
    manager->treeview = gtk_tree_view_new_with_model(GTK_TREE_MODEL(manager->model));
    GtkTreeView *tv = GTK_TREE_VIEW(manager->treeview);
    gtk_tree_view_set_rules_hint(tv, TRUE);
    GtkTreeSelection *sel = gtk_tree_view_get_selection(tv);
    gtk_tree_selection_set_mode(sel, GTK_SELECTION_MULTIPLE);
    g_signal_connect(sel, "changed", G_CALLBACK(selection_changed_cb), nullptr);
    g_signal_connect(manager->treeview, "button-press-event", G_CALLBACK(button_press_cb), nullptr);
    gtk_container_add(GTK_CONTAINER(sw), manager->treeview);

    GtkTreeViewColumn *column = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(column, _("Pounce Target"));
    gtk_tree_view_column_set_resizable(column, TRUE);
    gtk_tree_view_column_set_min_width(column, 200);
    gtk_tree_view_column_set_sort_column_id(column, POUNCES_MANAGER_COLUMN_TARGET);
    // Icon and target share one column: the icon keeps its natural width and the text takes the
    // rest. Sorting by this column compares the target text.
    GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_column_pack_start(column, icon, FALSE);
    gtk_tree_view_column_add_attribute(column, icon, "pixbuf", POUNCES_MANAGER_COLUMN_ICON);
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    gtk_tree_view_column_pack_start(column, text, TRUE);
    gtk_tree_view_column_add_attribute(column, text, "text", POUNCES_MANAGER_COLUMN_TARGET);
    gtk_tree_view_append_column(tv, column);

    text = gtk_cell_renderer_text_new();
    column = gtk_tree_view_column_new_with_attributes(_("Account"), text, "text",
                                                      POUNCES_MANAGER_COLUMN_ACCOUNT, nullptr);
    gtk_tree_view_column_set_resizable(column, TRUE);
    gtk_tree_view_column_set_min_width(column, 200);
    gtk_tree_view_column_set_sort_column_id(column, POUNCES_MANAGER_COLUMN_ACCOUNT);
    gtk_tree_view_append_column(tv, column);

    GtkCellRenderer *toggle = gtk_cell_renderer_toggle_new();
    column = gtk_tree_view_column_new_with_attributes(_("Recurring"), toggle, "active",
                                                      POUNCES_MANAGER_COLUMN_RECURRING, nullptr);
    gtk_tree_view_column_set_sort_column_id(column, POUNCES_MANAGER_COLUMN_RECURRING);
    gtk_tree_view_append_column(tv, column);
    g_signal_connect(toggle, "toggled", G_CALLBACK(recurring_toggled_cb), nullptr);

    // The store keeps itself sorted from now on, so rows appended by add_row move to their place
    // by target, whatever order the core lists them in.
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(manager->model),
                                         POUNCES_MANAGER_COLUMN_TARGET, GTK_SORT_ASCENDING);
    gtk_tree_view_set_search_column(tv, POUNCES_MANAGER_COLUMN_TARGET);
    gtk_tree_view_set_search_equal_func(tv, search_cb, nullptr, nullptr);
    gtk_widget_show_all(sw);
    return sw;
}

} // namespace

extern "C" {

// Brings the list in line with the core by rebuilding it, and does nothing while the window is
// closed. Clearing also drops the selection and any iterators callers still hold.
void moxtel_pounces_manager_refresh(void)
{
    if (manager == nullptr)
        return;
    gtk_list_store_clear(manager->model);
    GList *pounces = corvax_pounces_get_all_for_ui(kUi);
    for (GList *l = pounces; l != nullptr; l = l->next)
        add_row(static_cast<CorvaxPounce *>(l->data));
    // Frees only the list cells; the pounces in it remain the core's.
    g_list_free(pounces);
}

// Returns null while the window is closed. The widget is destroyed by hide, so a caller should
// fetch it again rather than keep it.
GtkWidget *moxtel_pounces_manager_get_window(void)
{
    return manager != nullptr ? manager->window : nullptr;
}

// At most one window exists: a second call raises the open one, and its rows are left as they are.
void moxtel_pounces_manager_show(void)
{
    if (manager != nullptr) {
        gtk_window_present(GTK_WINDOW(manager->window));
        return;
    }
    // Zeroed memory makes the fields null until they are filled in. It is set before any widget is
    // built because build_list writes the model and view through this pointer.
    manager = g_new0(PouncesManager, 1);
    manager->window = moxtel_create_dialog(_("Buddy Pounces"), 12, "pounces", TRUE);
    GtkWindow *win = GTK_WINDOW(manager->window);
    gtk_window_set_default_size(win, corvax_prefs_get_int("/moxtel/pounces/dialog/width"),
                                corvax_prefs_get_int("/moxtel/pounces/dialog/height"));
    g_signal_connect(manager->window, "delete_event", G_CALLBACK(delete_event_cb), nullptr);
    g_signal_connect(manager->window, "configure_event", G_CALLBACK(configure_cb), nullptr);

    GtkWidget *vbox = moxtel_dialog_get_vbox_with_properties(GTK_DIALOG(manager->window), FALSE, 12);
    gtk_box_pack_start(GTK_BOX(vbox), build_list(), TRUE, TRUE, 0);

    GtkDialog *dialog = GTK_DIALOG(manager->window);
    manager->add_button = moxtel_dialog_add_button(dialog, MOXTEL_STOCK_ADD, G_CALLBACK(add_cb), nullptr);
    gtk_widget_set_sensitive(manager->add_button, corvax_accounts_get_all() != nullptr);
    manager->modify_button =
        moxtel_dialog_add_button(dialog, MOXTEL_STOCK_MODIFY, G_CALLBACK(modify_cb), nullptr);
    // Nothing is selected yet; selection_changed_cb enables Modify and Delete once a row is.
    gtk_widget_set_sensitive(manager->modify_button, FALSE);
    manager->delete_button =
        moxtel_dialog_add_button(dialog, GTK_STOCK_DELETE, G_CALLBACK(delete_cb), nullptr);
    gtk_widget_set_sensitive(manager->delete_button, FALSE);
    moxtel_dialog_add_button(dialog, GTK_STOCK_CLOSE, G_CALLBACK(close_cb), nullptr);

    void *gcs = corvax_connections_get_handle();
    // Both signals use manager as the handle, which lets hide remove them with a single call.
    corvax_signal_connect(gcs, "signed-on", manager, CORVAX_CALLBACK(connections_changed_cb), nullptr);
    corvax_signal_connect(gcs, "signed-off", manager, CORVAX_CALLBACK(connections_changed_cb),
                          nullptr);

    moxtel_pounces_manager_refresh();
    gtk_widget_show(manager->window);
}

// Closes the window and frees its state; a second call finds null and returns.
void moxtel_pounces_manager_hide(void)
{
    if (manager == nullptr)
        return;
    PouncesManager *m = manager;
    // Cleared before the teardown, so a refresh or another hide reached while the widgets are
    // being destroyed sees a closed window instead of half-freed state.
    manager = nullptr;
    // Must happen while m is still allocated, as its address is the handle; afterwards a sign-on
    // or sign-off no longer reaches this window.
    corvax_signals_disconnect_by_handle(m);
    if (m->window != nullptr)
        gtk_widget_destroy(m->window);
    // The view's reference went with the window, so this releases the one taken in build_list.
    g_object_unref(m->model);
    g_free(m);
}

} // extern "C"

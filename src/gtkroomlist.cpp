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
#include "gtkroomlist.h"

#include <glib/gi18n-lib.h>

#include <cstring>
#include <initializer_list>

#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/eventloop.h>
#include <corvax/vexo.h>

#include "gtkstock.h"
#include "gtktooltip.h"
#include "gtkutils.h"
#include "gtkutils_accounts.h"

namespace {

// Columns at the front of each store. The fields a list declares follow from NUM_OF_COLUMNS on, so
// field n sits in column NUM_OF_COLUMNS + n: the first field is column 2, the second column 3.
// ROOM_COLUMN holds a bare room pointer and is null in the placeholder row under a category.
enum {
    NAME_COLUMN = 0,
    ROOM_COLUMN,
    NUM_OF_COLUMNS,
};

// Milliseconds between two ticks of pulse_cb. It is also the longest gap between rooms that surely
// keeps the progress bar's timer alive.
constexpr guint kPulseMs = 100;

// roomlist_new appends and roomlist_destroy removes; list_of searches here because a
// MoxtelRoomlist has no pointer back to its list. No reference is held through this chain.
GList *roomlists = nullptr; /* the lists that have a record of ours */

/* What the Join and Add buttons and the row menu act on; holds a reference on the list. */
struct RoomInfo {
    CorvaxRoomlist *list;
    // A plain pointer without a reference of its own: it relies on the list reference above to
    // stay usable.
    CorvaxRoomlistRoom *room;
};

// Each record made here has to reach room_info_free exactly once, or the list reference taken
// below is leaked. Both users arrange that by hanging the record on a widget with a destroy
// notify.
RoomInfo *room_info_new(CorvaxRoomlist *list, CorvaxRoomlistRoom *room)
{
    auto *info = g_new0(RoomInfo, 1);
    info->list = list;
    info->room = room;
    corvax_roomlist_ref(list);
    return info;
}

// Takes a gpointer so that it fits GDestroyNotify. The list reference is given back before the
// record that names it is freed.
void room_info_free(gpointer data)
{
    auto *info = static_cast<RoomInfo *>(data);
    corvax_roomlist_unref(info->list);
    g_free(info);
}

// Null for a null list and for one whose record is not made yet or is already destroyed, since
// roomlist_destroy clears ui_data. Callers test the result before they use it.
MoxtelRoomlist *ui_of(CorvaxRoomlist *list)
{
    return list != nullptr ? static_cast<MoxtelRoomlist *>(list->ui_data) : nullptr;
}

// Null when the connection has no protocol plugin yet, so callers need one test for both cases.
CorvaxPluginProtocolInfo *protocol_of(CorvaxConnection *gc)
{
    return gc != nullptr && gc->vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo) : nullptr;
}

// Decides which accounts the menu offers and, through moxtel_roomlist_is_showable, whether there
// is any point in opening the dialog. An account passes if it is fully connected and its protocol
// implements roomlist_get_list.
gboolean account_filter(CorvaxAccount *account)
{
    CorvaxConnection *gc = corvax_account_get_connection(account);
    if (gc == nullptr || corvax_connection_get_state(gc) != CORVAX_CONNECTED)
        return FALSE;
    CorvaxPluginProtocolInfo *info = protocol_of(gc);
    return info != nullptr && info->roomlist_get_list != nullptr;
}

// Stop is the opposite of the other two: while a fetch runs the account can't be switched nor a
// second fetch begun, and Stop is usable only then.
void set_fetching(MoxtelRoomlistDialog *dialog, gboolean fetching)
{
    gtk_widget_set_sensitive(dialog->account_widget, !fetching);
    gtk_widget_set_sensitive(dialog->list_button, !fetching);
    gtk_widget_set_sensitive(dialog->stop_button, fetching);
}

// Takes over info; pass null to switch both buttons off. Setting the data on the join button frees
// the record stored there before, so the add button's borrowed pointer has to be replaced in the
// same call, as the last statement does, or it would point at freed memory.
void set_room_buttons(MoxtelRoomlistDialog *dialog, RoomInfo *info)
{
    gtk_widget_set_sensitive(dialog->join_button, info != nullptr);
    gtk_widget_set_sensitive(dialog->add_button, info != nullptr);
    /* The join button owns the record; the add button borrows it. */
    g_object_set_data_full(G_OBJECT(dialog->join_button), "room-info", info,
                           info != nullptr ? room_info_free : nullptr);
    g_object_set_data(G_OBJECT(dialog->add_button), "room-info", info);
}

// Ends the pulse timer early, where pulse_cb would have ended it on an idle tick. It needs
// dialog->roomlist to be still set, as that is the list whose reference the timer holds.
void stop_pulse(MoxtelRoomlistDialog *dialog)
{
    // Zero means no timer and so no timer reference; going on would release a reference that
    // belongs to someone else.
    if (dialog->pg_update_to == 0)
        return;
    corvax_timeout_remove(dialog->pg_update_to);
    dialog->pg_update_to = 0;
    dialog->pg_needs_pulse = FALSE;
    /* the reference the timer held */
    if (dialog->roomlist != nullptr)
        corvax_roomlist_unref(dialog->roomlist);
}

// Can be called twice: drop_list calls it when the window lets go, and roomlist_destroy calls it
// again when the list itself ends. The null tree makes the second call do nothing. The model is
// left alone, so rooms can still be added to it.
void destroy_tree(MoxtelRoomlist *rl)
{
    if (rl->tipwindow != nullptr)
        moxtel_tooltip_destroy(); /* its painter reads this record */
    if (rl->tree == nullptr)
        return;
    // Destroying takes the tree out of the scrolled window, which drops the container's reference;
    // the unref after it gives back the one taken with g_object_ref_sink in roomlist_set_fields.
    gtk_widget_destroy(rl->tree);
    g_object_unref(rl->tree);
    rl->tree = nullptr;
}

/* The dialog lets go of the list it shows: its tree leaves the window. */
void drop_list(MoxtelRoomlistDialog *dialog)
{
    CorvaxRoomlist *list = dialog->roomlist;
    if (list == nullptr)
        return;
    // Cancelled while rl->dialog still points here, so that a roomlist_in_progress call made
    // during the cancel can still reset this dialog's buttons and progress bar.
    if (corvax_roomlist_get_in_progress(list))
        corvax_roomlist_cancel_get_list(list);
    // Has to come before dialog->roomlist is cleared, because stop_pulse releases the timer's
    // reference through that field.
    stop_pulse(dialog);
    set_room_buttons(dialog, nullptr);
    MoxtelRoomlist *rl = ui_of(list);
    if (rl != nullptr) {
        // Cleared before the tree goes: selection_changed_cb then returns at once if taking the
        // tree down changes the selection, and does not put a new record on the buttons.
        rl->dialog = nullptr;
        destroy_tree(rl);
    }
    dialog->roomlist = nullptr;
    // The dialog's own reference goes last, since this may be the one that ends the list and, with
    // it, the record used above.
    corvax_roomlist_unref(list);
}

// Called from two sides, because the columns may arrive before or after the dialog learns of its
// list: list_button_cb calls it for a tree that is already there, roomlist_set_fields for one made
// later. The parent test keeps a tree from being packed a second time.
void attach_tree(MoxtelRoomlistDialog *dialog, MoxtelRoomlist *rl)
{
    if (rl->tree != nullptr && gtk_widget_get_parent(rl->tree) == nullptr) {
        gtk_container_add(GTK_CONTAINER(dialog->sw), rl->tree);
        gtk_widget_show(rl->tree);
    }
}

// Null is accepted because the button callback passes whatever is stored on the widget, and
// nothing is stored while no room is selected.
void join_room(RoomInfo *info)
{
    if (info != nullptr)
        corvax_roomlist_room_join(info->list, info->room);
}

void add_room_to_blist(RoomInfo *info)
{
    if (info == nullptr)
        return;
    // Read from the list and not from the dialog, so a menu record still names the right account
    // after the dialog has moved on to another one.
    CorvaxAccount *account = info->list->account;
    CorvaxConnection *gc = corvax_account_get_connection(account);
    CorvaxPluginProtocolInfo *proto = corvax_account_is_connected(account) ? protocol_of(gc)
                                                                             : nullptr;
    // A connected protocol may turn the room into a string of its own; without that hook, or when
    // the account has gone offline, the displayed name is used. Either way the string is allocated
    // and is freed below.
    char *name = proto != nullptr && proto->roomlist_room_serialize != nullptr
                     ? proto->roomlist_room_serialize(info->room)
                     : g_strdup(corvax_roomlist_room_get_name(info->room));
    corvax_blist_request_add_chat(account, nullptr, nullptr, name);
    g_free(name);
}

/* ---- the dialog's buttons --------------------------------------------------------------- */

void account_changed_cb(GtkWidget *, CorvaxAccount *account, gpointer data)
{
    // The menu can call this while dialog_new is still running, before account_widget, the
    // scrolled window and the progress bar are set. That works because drop_list returns at once
    // while there is no list.
    auto *dialog = static_cast<MoxtelRoomlistDialog *>(data);
    // Choosing the same account again keeps the list on show. It also makes the menu's first
    // report harmless when dialog_new was given that account.
    if (dialog->account == account)
        return;
    dialog->account = account;
    drop_list(dialog);
}

// Runs for a click and is also called directly by moxtel_roomlist_dialog_show_with_account. The
// core may call back into roomlist_new, roomlist_set_fields and roomlist_add_room before
// corvax_roomlist_get_list returns, at which time the record has no dialog yet.
void list_button_cb(GtkButton *, MoxtelRoomlistDialog *dialog)
{
    CorvaxConnection *gc =
        dialog->account != nullptr ? corvax_account_get_connection(dialog->account) : nullptr;
    if (gc == nullptr)
        return;
    // The old list leaves first: the scrolled window holds a single child, so its tree must be out
    // before the next one is attached.
    drop_list(dialog);
    CorvaxRoomlist *list = corvax_roomlist_get_list(gc);
    if (list == nullptr)
        return;
    dialog->roomlist = list; /* the caller's reference, held until the list is dropped */
    MoxtelRoomlist *rl = ui_of(list);
    // Linking the record to the dialog is what lets later callbacks reach the buttons and the
    // progress bar. If the columns have not come yet, attach_tree finds no tree and
    // roomlist_set_fields does the attaching.
    if (rl != nullptr) {
        rl->dialog = dialog;
        attach_tree(dialog, rl);
    }
    gtk_widget_set_sensitive(dialog->account_widget, FALSE);
    gtk_widget_set_sensitive(dialog->stop_button, corvax_roomlist_get_in_progress(list));
    gtk_widget_set_sensitive(dialog->list_button, !corvax_roomlist_get_in_progress(list));
    set_room_buttons(dialog, nullptr);
}

// Stops the fetch but keeps the list, so the rooms that already arrived stay on show and can be
// selected again. The buttons are reset here too, without relying on the cancel to report back.
void stop_button_cb(GtkButton *, MoxtelRoomlistDialog *dialog)
{
    if (dialog->roomlist != nullptr)
        corvax_roomlist_cancel_get_list(dialog->roomlist);
    set_fetching(dialog, FALSE);
    set_room_buttons(dialog, nullptr);
}

void join_button_cb(GtkButton *button, gpointer)
{
    join_room(static_cast<RoomInfo *>(g_object_get_data(G_OBJECT(button), "room-info")));
}

void add_button_cb(GtkButton *button, gpointer)
{
    add_room_to_blist(static_cast<RoomInfo *>(g_object_get_data(G_OBJECT(button), "room-info")));
}

void close_button_cb(GtkButton *, MoxtelRoomlistDialog *dialog)
{
    // Only destroys the window; the destroy handler does the cleanup, so closing by this button
    // and by the window manager take the same path.
    gtk_widget_destroy(dialog->window);
}

/* Whichever way the window goes, the fetch and the timer go with it. */
void dialog_destroyed_cb(GtkWidget *, MoxtelRoomlistDialog *dialog)
{
    // The handler runs before GTK's own destroy handler takes the children down, so the buttons
    // drop_list touches are still there. It must precede the g_free, as drop_list reads the dialog
    // throughout.
    drop_list(dialog);
    g_free(dialog);
}

// Builds the window and hands the dialog's ownership to it: dialog_destroyed_cb frees the struct,
// so a caller may use the returned pointer only while the window exists. A null account leaves the
// choice to the account menu.
MoxtelRoomlistDialog *dialog_new(CorvaxAccount *account)
{
    auto *dialog = g_new0(MoxtelRoomlistDialog, 1);
    dialog->account = account;

    GtkWidget *window = moxtel_create_dialog(_("Room List"), 12, "room list", TRUE);
    dialog->window = window;
    GtkWidget *content = moxtel_dialog_get_vbox_with_properties(GTK_DIALOG(window), FALSE, 12);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 12);
    gtk_container_add(GTK_CONTAINER(content), vbox);
    gtk_widget_show(vbox);

    /* The account menu reports its first choice at once: the buttons must exist by then. */
    GtkWidget *area = moxtel_dialog_get_action_area(GTK_DIALOG(window));
    gtk_box_set_spacing(GTK_BOX(area), 6);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(area), GTK_BUTTONBOX_END);
    dialog->stop_button = moxtel_dialog_add_button(GTK_DIALOG(window), GTK_STOCK_STOP,
                                                   G_CALLBACK(stop_button_cb), dialog);
    // Stop, Add and Join start insensitive, as there is neither a fetch nor a selected room yet;
    // list_button_cb and selection_changed_cb switch them on.
    gtk_widget_set_sensitive(dialog->stop_button, FALSE);
    dialog->list_button =
        moxtel_pixbuf_button_from_stock(_("_Get List"), GTK_STOCK_REFRESH, MOXTEL_BUTTON_HORIZONTAL);
    gtk_box_pack_start(GTK_BOX(area), dialog->list_button, FALSE, FALSE, 0);
    g_signal_connect(dialog->list_button, "clicked", G_CALLBACK(list_button_cb), dialog);
    gtk_widget_show(dialog->list_button);
    dialog->add_button =
        moxtel_pixbuf_button_from_stock(_("_Add Chat"), GTK_STOCK_ADD, MOXTEL_BUTTON_HORIZONTAL);
    gtk_box_pack_start(GTK_BOX(area), dialog->add_button, FALSE, FALSE, 0);
    g_signal_connect(dialog->add_button, "clicked", G_CALLBACK(add_button_cb), dialog);
    gtk_widget_set_sensitive(dialog->add_button, FALSE);
    gtk_widget_show(dialog->add_button);
    dialog->join_button =
        moxtel_pixbuf_button_from_stock(_("_Join"), MOXTEL_STOCK_CHAT, MOXTEL_BUTTON_HORIZONTAL);
    gtk_box_pack_start(GTK_BOX(area), dialog->join_button, FALSE, FALSE, 0);
    g_signal_connect(dialog->join_button, "clicked", G_CALLBACK(join_button_cb), dialog);
    gtk_widget_set_sensitive(dialog->join_button, FALSE);
    gtk_widget_show(dialog->join_button);
    dialog->close_button = moxtel_dialog_add_button(GTK_DIALOG(window), GTK_STOCK_CLOSE,
                                                    G_CALLBACK(close_button_cb), dialog);

    /* It reports its first choice at once: without an account given, that one is ours. */
    dialog->account_widget = moxtel_account_option_menu_new(
        account, FALSE, G_CALLBACK(account_changed_cb), account_filter, dialog);
    GtkWidget *menu = dialog->account_widget;
    moxtel_add_widget_to_vbox(GTK_BOX(vbox), _("_Account:"), nullptr, menu, TRUE, nullptr);

    dialog->sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(dialog->sw), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(dialog->sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_box_pack_start(GTK_BOX(vbox), dialog->sw, TRUE, TRUE, 0);
    // Asks for a height of 250 pixels and leaves the width to GTK, so the still empty area does
    // not collapse before a tree is attached.
    gtk_widget_set_size_request(dialog->sw, -1, 250);
    gtk_widget_show(dialog->sw);

    dialog->progress = gtk_progress_bar_new();
    // Each pulse moves the block by a tenth of the bar. One pulse is made when the timer starts,
    // the others by pulse_cb.
    gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(dialog->progress), 0.1);
    gtk_box_pack_start(GTK_BOX(vbox), dialog->progress, FALSE, FALSE, 0);
    gtk_widget_show(dialog->progress);

    g_signal_connect(window, "destroy", G_CALLBACK(dialog_destroyed_cb), dialog);
    gtk_widget_show(window);
    return dialog;
}

/* ---- the tree --------------------------------------------------------------------------- */

CorvaxRoomlistRoom *room_at(GtkTreeModel *model, GtkTreeIter *iter)
{
    // Stays null for a placeholder row, which is how callers tell it from a real room. The column
    // is a plain pointer, so nothing has to be freed or released.
    gpointer room = nullptr;
    gtk_tree_model_get(model, iter, ROOM_COLUMN, &room, -1);
    return static_cast<CorvaxRoomlistRoom *>(room);
}

// Null for a null path, for one that no longer leads to a row and for a placeholder; callers
// handle all three with one test.
CorvaxRoomlistRoom *room_at_path(MoxtelRoomlist *rl, GtkTreePath *path)
{
    GtkTreeIter iter;
    if (path == nullptr || !gtk_tree_model_get_iter(GTK_TREE_MODEL(rl->model), &iter, path))
        return nullptr;
    return room_at(GTK_TREE_MODEL(rl->model), &iter);
}

// Linear in the number of live lists. Null once roomlist_destroy has taken the list out, so the
// callbacks that get only the record stop there.
CorvaxRoomlist *list_of(MoxtelRoomlist *rl)
{
    for (GList *l = roomlists; l != nullptr; l = l->next)
        if (ui_of(static_cast<CorvaxRoomlist *>(l->data)) == rl)
            return static_cast<CorvaxRoomlist *>(l->data);
    return nullptr;
}

void selection_changed_cb(GtkTreeSelection *selection, MoxtelRoomlist *rl)
{
    // A tree without a dialog has no buttons to update.
    if (rl->dialog == nullptr)
        return;
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    CorvaxRoomlistRoom *room = nullptr;
    if (gtk_tree_selection_get_selected(selection, &model, &iter))
        room = room_at(model, &iter);
    // Only real rooms can be joined or added: a category, a placeholder or an empty selection
    // falls into the branch below, which also frees the record of the row selected before.
    CorvaxRoomlist *list = rl->dialog->roomlist;
    if (room == nullptr || list == nullptr ||
        corvax_roomlist_room_get_type(room) != CORVAX_ROOMLIST_ROOMTYPE_ROOM) {
        set_room_buttons(rl->dialog, nullptr);
        return;
    }
    set_room_buttons(rl->dialog, room_info_new(list, room));
}

void menu_join_cb(GtkMenuItem *, RoomInfo *info) { join_room(info); }
void menu_add_cb(GtkMenuItem *, RoomInfo *info) { add_room_to_blist(info); }

gboolean button_press_cb(GtkWidget *tree, GdkEventButton *event, MoxtelRoomlist *rl)
{
    // Only the single press of the third button opens the menu; double and triple presses arrive
    // as other event types and are left to the tree view.
    if (event->button != 3 || event->type != GDK_BUTTON_PRESS)
        return FALSE;
    GtkTreePath *path = nullptr;
    if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(tree), int(event->x), int(event->y), &path,
                                       nullptr, nullptr, nullptr))
        return FALSE;
    CorvaxRoomlistRoom *room = room_at_path(rl, path);
    gtk_tree_path_free(path);
    CorvaxRoomlist *list = list_of(rl);
    if (room == nullptr || list == nullptr ||
        corvax_roomlist_room_get_type(room) != CORVAX_ROOMLIST_ROOMTYPE_ROOM)
        return FALSE;

    RoomInfo *info = room_info_new(list, room);
    GtkWidget *menu = gtk_menu_new();
    // The menu owns the record and both items borrow it. With its own list reference it does not
    // depend on the buttons' record, which the selection change after this press may replace.
    g_object_set_data_full(G_OBJECT(menu), "room-info", info, room_info_free);
    moxtel_new_item_from_stock(menu, _("_Join"), MOXTEL_STOCK_CHAT, G_CALLBACK(menu_join_cb), info,
                               0, 0, nullptr);
    moxtel_new_item_from_stock(menu, _("_Add"), GTK_STOCK_ADD, G_CALLBACK(menu_add_cb), info, 0, 0,
                               nullptr);
    // selection-done comes both after an item was chosen and after the menu was dismissed, so the
    // menu and its record go away in either case.
    g_signal_connect(menu, "selection-done", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, event->button, event->time);
    /* the press goes on, so the row is selected too */
    return FALSE;
}

void row_activated_cb(GtkTreeView *, GtkTreePath *path, GtkTreeViewColumn *, MoxtelRoomlist *rl)
{
    CorvaxRoomlistRoom *room = room_at_path(rl, path);
    CorvaxRoomlist *list = list_of(rl);
    if (room == nullptr || list == nullptr ||
        corvax_roomlist_room_get_type(room) != CORVAX_ROOMLIST_ROOMTYPE_ROOM)
        return;
    // Joins directly without a RoomInfo, as the list is used only during this call and nothing is
    // kept. Double-clicking a category falls out at the test above.
    corvax_roomlist_room_join(list, room);
}

// Rooms inside a category are asked for only when the user first opens it. The placeholder that
// roomlist_add_room puts under each category is what gives the row an expander before any child is
// known.
void row_expanded_cb(GtkTreeView *, GtkTreeIter *iter, GtkTreePath *, MoxtelRoomlist *rl)
{
    CorvaxRoomlistRoom *category = room_at(GTK_TREE_MODEL(rl->model), iter);
    CorvaxRoomlist *list = list_of(rl);
    if (category == nullptr || list == nullptr || category->expanded_once)
        return;
    // Asked for once per category; later expansions show the rows already in the store. Rooms that
    // come in answer go through roomlist_add_room, where the first one takes over the placeholder.
    corvax_roomlist_expand_category(list, category);
    category->expanded_once = TRUE;
}

gboolean search_equal_cb(GtkTreeModel *model, gint column, const gchar *key, GtkTreeIter *iter,
                         gpointer)
{
    gchar *name = nullptr;
    gtk_tree_model_get(model, iter, column, &name, -1);
    // TRUE means no match here, so a placeholder, whose name is null, is passed over.
    if (name == nullptr)
        return TRUE;
    // Both sides are case-folded, and the key may stand anywhere in the name: typing "lob" finds
    // "Main Lobby", which GTK's default prefix comparison would not.
    gchar *fold_name = g_utf8_casefold(name, -1);
    gchar *fold_key = g_utf8_casefold(key, -1);
    gboolean found = strstr(fold_name, fold_key) != nullptr;
    g_free(fold_key);
    g_free(fold_name);
    g_free(name);
    /* the toolkit's sense: FALSE is a match */
    return !found;
}

// One function serves all integer columns; data carries the model column. Zero is shown as an
// empty cell, and the text must be set even then, because the renderer is shared by all rows and
// would otherwise repeat the number of a row drawn before.
void int_cell_cb(GtkTreeViewColumn *, GtkCellRenderer *renderer, GtkTreeModel *model,
                 GtkTreeIter *iter, gpointer data)
{
    gint value = 0;
    gtk_tree_model_get(model, iter, GPOINTER_TO_INT(data), &value, -1);
    if (value == 0) {
        g_object_set(renderer, "text", "", NULL);
        return;
    }
    char *text = g_strdup_printf("%d", value);
    g_object_set(renderer, "text", text, NULL);
    g_free(text);
}

/* The larger number first when the column is sorted ascending. */
gint int_sort_cb(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer data)
{
    // The two values are compared and not subtracted, which could overflow. With 12 in a and 5 in
    // b the result is -1, so 12 stands above 5 on an ascending sort and zeros sink below positive
    // counts.
    gint column = GPOINTER_TO_INT(data), va = 0, vb = 0;
    gtk_tree_model_get(model, a, column, &va, -1);
    gtk_tree_model_get(model, b, column, &vb, -1);
    return va == vb ? 0 : (va > vb ? -1 : 1);
}

/* ---- tooltips --------------------------------------------------------------------------- */

void drop_tip_layouts(MoxtelRoomlist *rl)
{
    // Safe to repeat, as each pointer is cleared after its unref. Clearing tipwindow as well makes
    // tooltip_paint_cb refuse to draw until new layouts are built.
    if (rl->tip_layout != nullptr)
        g_object_unref(rl->tip_layout);
    if (rl->tip_name_layout != nullptr)
        g_object_unref(rl->tip_name_layout);
    rl->tip_layout = nullptr;
    rl->tip_name_layout = nullptr;
    rl->tipwindow = nullptr;
}

void tipwindow_gone_cb(GtkWidget *tipwindow, MoxtelRoomlist *rl)
{
    // A tip window may go after the next one has been set up; the comparison keeps its late
    // destroy signal from dropping the layouts of the new one.
    if (rl->tipwindow == tipwindow)
        drop_tip_layouts(rl);
}

gboolean tooltip_create_cb(GtkWidget *tipwindow, GtkTreePath *path, gpointer data, int *w, int *h)
{
    // Builds both layouts, stores them with their sizes in the record for tooltip_paint_cb, and
    // reports the window size through w and h. FALSE is returned for categories and placeholders
    // before anything is allocated.
    auto *rl = static_cast<MoxtelRoomlist *>(data);
    CorvaxRoomlistRoom *room = room_at_path(rl, path);
    CorvaxRoomlist *list = list_of(rl);
    if (room == nullptr || list == nullptr ||
        corvax_roomlist_room_get_type(room) != CORVAX_ROOMLIST_ROOMTYPE_ROOM)
        return FALSE;

    GString *text = g_string_new(nullptr);
    // Field descriptions and room values are parallel lists without keys, so they are walked in
    // step. A hidden field is skipped only after both have moved on together; the walk ends at the
    // shorter list, so a room with too few values just gets fewer lines.
    GList *value = corvax_roomlist_room_get_fields(room);
    for (GList *f = corvax_roomlist_get_fields(list); f != nullptr && value != nullptr;
         f = f->next, value = value->next) {
        auto *field = static_cast<CorvaxRoomlistField *>(f->data);
        if (corvax_roomlist_field_get_hidden(field))
            continue;
        const char *sep = text->len > 0 ? "\n" : "";
        // Labels and string values are escaped because the text is parsed as Pango markup: a bare
        // & or < in a room's topic would make the markup invalid. Integers and the two boolean
        // words need no escaping.
        char *label = g_markup_escape_text(corvax_roomlist_field_get_label(field), -1);
        switch (corvax_roomlist_field_get_type(field)) {
        case CORVAX_ROOMLIST_FIELD_INT:
            g_string_append_printf(text, "%s<b>%s:</b> %d", sep, label,
                                   GPOINTER_TO_INT(value->data));
            break;
        case CORVAX_ROOMLIST_FIELD_BOOL:
            g_string_append_printf(text, "%s<b>%s:</b> %s", sep, label,
                                   GPOINTER_TO_INT(value->data) ? _("True") : _("False"));
            break;
        case CORVAX_ROOMLIST_FIELD_STRING: {
            const char *s = static_cast<const char *>(value->data);
            char *escaped = g_markup_escape_text(s != nullptr ? s : "", -1);
            g_string_append_printf(text, "%s<b>%s:</b> %s", sep, label, escaped);
            g_free(escaped);
            break;
        }
        }
        g_free(label);
    }

    // Must come before tipwindow is assigned, since it also clears that field.
    drop_tip_layouts(rl);
    rl->tipwindow = tipwindow;
    g_signal_connect(tipwindow, "destroy", G_CALLBACK(tipwindow_gone_cb), rl);
    rl->tip_layout = gtk_widget_create_pango_layout(tipwindow, nullptr);
    rl->tip_name_layout = gtk_widget_create_pango_layout(tipwindow, nullptr);
    char *name = g_markup_printf_escaped("<span size='x-large' weight='bold'>%s</span>",
                                         corvax_roomlist_room_get_name(room));
    pango_layout_set_markup(rl->tip_name_layout, name, -1);
    g_free(name);
    pango_layout_set_markup(rl->tip_layout, text->str, -1);
    g_string_free(text, TRUE);
    for (PangoLayout *layout : {rl->tip_layout, rl->tip_name_layout}) {
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        // The width is in Pango units, 1024 to a pixel, so lines wrap at about 585 pixels. It has
        // to be set before the sizes are read below, or they would describe unwrapped text.
        pango_layout_set_width(layout, 600000);
    }

    pango_layout_get_size(rl->tip_layout, &rl->tip_width, &rl->tip_height);
    rl->tip_width = PANGO_PIXELS(rl->tip_width);
    rl->tip_height = PANGO_PIXELS(rl->tip_height);
    pango_layout_get_size(rl->tip_name_layout, &rl->tip_name_width, &rl->tip_name_height);
    // Worked through: a name of 200 by 25 pixels over text of 180 by 60 gives a name width of 206,
    // so the window becomes 206 + 30 = 236 wide and 60 + 25 + 24 = 109 high. The 24 is the 12
    // pixels above the name and 12 below the text.
    rl->tip_name_width = PANGO_PIXELS(rl->tip_name_width) + 6;
    rl->tip_name_height = MAX(PANGO_PIXELS(rl->tip_name_height), 6);

    *w = MAX(rl->tip_name_width, rl->tip_width) + 30;
    *h = rl->tip_height + rl->tip_name_height + 24;
    return TRUE;
}

gboolean tooltip_paint_cb(GtkWidget *tipwindow, gpointer data)
{
    auto *rl = static_cast<MoxtelRoomlist *>(data);
    // Draws only for the window the layouts were made for; after drop_tip_layouts there is nothing
    // to draw.
    if (rl->tipwindow != tipwindow || rl->tip_layout == nullptr)
        return FALSE;
    // In a window 236 wide whose wider layout is 206, text starts at 18 from left to right, and at
    // 236 - 206 - 18 = 12 from right to left.
    int x = 18;
    /* Right to left: flush with the right edge, as far from it as the left margin is. */
    if (gtk_widget_get_direction(tipwindow) == GTK_TEXT_DIR_RTL)
        x = tipwindow->allocation.width - MAX(rl->tip_name_width, rl->tip_width) - 18;
    gtk_paint_layout(tipwindow->style, tipwindow->window, GTK_STATE_NORMAL, FALSE, nullptr,
                     tipwindow, "tooltip", x, 12, rl->tip_name_layout);
    gtk_paint_layout(tipwindow->style, tipwindow->window, GTK_STATE_NORMAL, FALSE, nullptr,
                     tipwindow, "tooltip", x, 12 + rl->tip_name_height, rl->tip_layout);
    return FALSE;
}

/* ---- the progress bar ------------------------------------------------------------------- */

gboolean pulse_cb(gpointer data)
{
    // Runs while rooms keep coming. Say a room at 0 ms starts the timer and another comes at 40
    // ms: the tick at 100 ms pulses and clears the flag, and if nothing follows, the tick at 200
    // ms ends the timer.
    auto *list = static_cast<CorvaxRoomlist *>(data);
    MoxtelRoomlist *rl = ui_of(list);
    MoxtelRoomlistDialog *dialog = rl != nullptr ? rl->dialog : nullptr;
    if (dialog == nullptr) /* the dialog removes this timer when it lets the list go */
        return FALSE;
    if (dialog->pg_needs_pulse) {
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(dialog->progress));
        dialog->pg_needs_pulse = FALSE;
        return TRUE;
    }
    // Zero the id before returning FALSE, which makes GLib remove the source: stop_pulse then
    // neither removes it again nor releases the timer's reference a second time, and the next room
    // starts a fresh timer.
    dialog->pg_update_to = 0;
    corvax_roomlist_unref(list);
    return FALSE;
}

/* ---- the table -------------------------------------------------------------------------- */

void roomlist_new(CorvaxRoomlist *list)
{
    auto *rl = g_new0(MoxtelRoomlist, 1);
    // Maps a category's room pointer to its row. Row references are stored and not paths, because
    // a path goes stale when sorting or inserting moves the row. The table owns the references but
    // not the rooms.
    rl->cats = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr,
                                     reinterpret_cast<GDestroyNotify>(gtk_tree_row_reference_free));
    list->ui_data = rl;
    roomlists = g_list_append(roomlists, list);
}

void roomlist_set_fields(CorvaxRoomlist *list, GList *fields)
{
    MoxtelRoomlist *rl = ui_of(list);
    // The store's column types are fixed once it is made, so a second call for the same list is
    // ignored.
    if (rl == nullptr || rl->model != nullptr)
        return;
    // With three fields the store has 2 + 3 = 5 columns. Hidden fields get one too, though no view
    // column, which keeps the field's position and its column number in step for
    // roomlist_add_room.
    guint columns = NUM_OF_COLUMNS + g_list_length(fields);
    GType *types = g_new(GType, columns);
    types[NAME_COLUMN] = G_TYPE_STRING;
    types[ROOM_COLUMN] = G_TYPE_POINTER;
    guint i = NUM_OF_COLUMNS;
    for (GList *l = fields; l != nullptr; l = l->next, i++) {
        switch (corvax_roomlist_field_get_type(static_cast<CorvaxRoomlistField *>(l->data))) {
        case CORVAX_ROOMLIST_FIELD_BOOL: types[i] = G_TYPE_BOOLEAN; break;
        case CORVAX_ROOMLIST_FIELD_INT: types[i] = G_TYPE_INT; break;
        case CORVAX_ROOMLIST_FIELD_STRING: types[i] = G_TYPE_STRING; break;
        }
    }
    rl->model = gtk_tree_store_newv(gint(columns), types);
    g_free(types);

    /* The record keeps both: the core may add rooms after the window let the tree go. */
    GtkWidget *tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(rl->model));
    rl->tree = tree;
    g_object_ref_sink(tree);
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(tree), TRUE);

    GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn *column =
        gtk_tree_view_column_new_with_attributes(_("Name"), renderer, "text", NAME_COLUMN, NULL);
    // Grow-only sizing lets a column widen as longer values arrive and never shrinks it back, so
    // the table does not jitter while rooms stream in.
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_GROW_ONLY);
    gtk_tree_view_column_set_resizable(column, TRUE);
    gtk_tree_view_column_set_sort_column_id(column, NAME_COLUMN);
    gtk_tree_view_column_set_reorderable(column, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree), column);

    i = NUM_OF_COLUMNS;
    for (GList *l = fields; l != nullptr; l = l->next, i++) {
        auto *field = static_cast<CorvaxRoomlistField *>(l->data);
        if (corvax_roomlist_field_get_hidden(field))
            continue;
        const char *label = corvax_roomlist_field_get_label(field);
        switch (corvax_roomlist_field_get_type(field)) {
        case CORVAX_ROOMLIST_FIELD_BOOL:
            renderer = gtk_cell_renderer_toggle_new();
            column = gtk_tree_view_column_new_with_attributes(label, renderer, "active", i, NULL);
            break;
        case CORVAX_ROOMLIST_FIELD_INT:
            renderer = gtk_cell_renderer_text_new();
            column = gtk_tree_view_column_new_with_attributes(label, renderer, NULL);
            // Drawn through a function instead of a "text" attribute so that zeros can be blank.
            // The column number travels inside the pointer, so there is nothing to free.
            gtk_tree_view_column_set_cell_data_func(column, renderer, int_cell_cb,
                                                    GINT_TO_POINTER(i), nullptr);
            gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(rl->model), gint(i), int_sort_cb,
                                            GINT_TO_POINTER(i), nullptr);
            break;
        case CORVAX_ROOMLIST_FIELD_STRING:
            renderer = gtk_cell_renderer_text_new();
            column = gtk_tree_view_column_new_with_attributes(label, renderer, "text", i, NULL);
            break;
        }
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_GROW_ONLY);
        gtk_tree_view_column_set_resizable(column, TRUE);
        // The sort id equals the model column, which is also where int_sort_cb was registered;
        // with another id a click on the header would not use it.
        gtk_tree_view_column_set_sort_column_id(column, gint(i));
        gtk_tree_view_column_set_reorderable(column, TRUE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(tree), column);
    }

    // All these handlers get the bare record, so the tree has to be destroyed before the record is
    // freed; roomlist_destroy keeps that order.
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), "changed",
                     G_CALLBACK(selection_changed_cb), rl);
    g_signal_connect(tree, "button-press-event", G_CALLBACK(button_press_cb), rl);
    g_signal_connect(tree, "row-expanded", G_CALLBACK(row_expanded_cb), rl);
    g_signal_connect(tree, "row-activated", G_CALLBACK(row_activated_cb), rl);
    moxtel_tooltip_setup_for_treeview(tree, rl, tooltip_create_cb, tooltip_paint_cb);
    gtk_tree_view_set_search_column(GTK_TREE_VIEW(tree), NAME_COLUMN);
    gtk_tree_view_set_search_equal_func(GTK_TREE_VIEW(tree), search_equal_cb, nullptr, nullptr);

    /* A list shown before its columns came gets its tree now. */
    if (rl->dialog != nullptr)
        attach_tree(rl->dialog, rl);
}

void roomlist_add_room(CorvaxRoomlist *list, CorvaxRoomlistRoom *room)
{
    MoxtelRoomlist *rl = ui_of(list);
    // Without a store there is nowhere to put the room, so one that comes before the fields is
    // dropped.
    if (rl == nullptr || rl->model == nullptr)
        return;
    rl->total_rooms++;
    if (corvax_roomlist_room_get_type(room) == CORVAX_ROOMLIST_ROOMTYPE_ROOM)
        rl->num_rooms++;

    // Only the progress bar depends on the dialog; the row is stored even when no window shows the
    // list.
    MoxtelRoomlistDialog *dialog = rl->dialog;
    if (dialog != nullptr) {
        // A running timer just gets the flag and pulses on its next tick, so a burst of hundreds
        // of rooms moves the bar once per interval and not once per room.
        if (dialog->pg_update_to != 0) {
            dialog->pg_needs_pulse = TRUE;
        } else {
            // The timer's own reference keeps the list valid for pulse_cb. It is given back by
            // pulse_cb on an idle tick or by stop_pulse, whichever ends the timer.
            corvax_roomlist_ref(list);
            dialog->pg_update_to = corvax_timeout_add(kPulseMs, pulse_cb, list);
            gtk_progress_bar_pulse(GTK_PROGRESS_BAR(dialog->progress));
        }
    }

    GtkTreeModel *model = GTK_TREE_MODEL(rl->model);
    GtkTreeIter iter, parent_iter, child;
    bool placed = false;
    // A room whose parent is null, or was never added as a category, is not lost: placed stays
    // false and the row goes to the top level.
    CorvaxRoomlistRoom *parent = corvax_roomlist_room_get_parent(room);
    auto *ref = parent != nullptr
                    ? static_cast<GtkTreeRowReference *>(g_hash_table_lookup(rl->cats, parent))
                    : nullptr;
    GtkTreePath *parent_path = ref != nullptr ? gtk_tree_row_reference_get_path(ref) : nullptr;
    if (parent_path != nullptr && gtk_tree_model_get_iter(model, &parent_iter, parent_path)) {
        // Reusing the placeholder, and not deleting it and appending, keeps the category from
        // being without children for a moment, which would collapse a row the user has just
        // expanded.
        if (gtk_tree_model_iter_children(model, &child, &parent_iter) &&
            room_at(model, &child) == nullptr) {
            iter = child; /* the placeholder becomes the first real child */
        } else {
            gtk_tree_store_append(rl->model, &iter, &parent_iter);
        }
        placed = true;
    }
    if (parent_path != nullptr)
        gtk_tree_path_free(parent_path);
    if (!placed)
        gtk_tree_store_append(rl->model, &iter, nullptr);

    // Done after the row is placed, so a category within a category works alike: it takes over its
    // parent's placeholder and gets one of its own.
    if (corvax_roomlist_room_get_type(room) == CORVAX_ROOMLIST_ROOMTYPE_CATEGORY) {
        GtkTreeIter placeholder;
        gtk_tree_store_append(rl->model, &placeholder, &iter);
        GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
        g_hash_table_replace(rl->cats, room, gtk_tree_row_reference_new(model, path));
        gtk_tree_path_free(path);
    }

    // Filled in last; a tree store's iterators stay valid when rows are added or re-sorted, so
    // iter still names this row after the placeholder was appended.
    gtk_tree_store_set(rl->model, &iter, NAME_COLUMN, corvax_roomlist_room_get_name(room),
                       ROOM_COLUMN, room, -1);
    // column moves in the loop header, so a hidden field is stepped over without shifting the
    // later values into the wrong columns.
    gint column = NUM_OF_COLUMNS;
    GList *value = corvax_roomlist_room_get_fields(room);
    for (GList *f = corvax_roomlist_get_fields(list); f != nullptr && value != nullptr;
         f = f->next, value = value->next, column++) {
        auto *field = static_cast<CorvaxRoomlistField *>(f->data);
        if (corvax_roomlist_field_get_hidden(field))
            continue;
        // Values are kept as pointers: a string is passed as it is and copied by the store, while
        // integers and booleans are packed into the pointer and have to be unpacked first.
        if (corvax_roomlist_field_get_type(field) == CORVAX_ROOMLIST_FIELD_STRING)
            gtk_tree_store_set(rl->model, &iter, column, value->data, -1);
        else
            gtk_tree_store_set(rl->model, &iter, column, GPOINTER_TO_INT(value->data), -1);
    }
}

void roomlist_in_progress(CorvaxRoomlist *list, gboolean flag)
{
    MoxtelRoomlist *rl = ui_of(list);
    MoxtelRoomlistDialog *dialog = rl != nullptr ? rl->dialog : nullptr;
    if (dialog == nullptr)
        return;
    if (!flag) {
        // With the flag cleared the next tick of pulse_cb ends the timer without another pulse, so
        // the bar stays at the empty position set here.
        dialog->pg_needs_pulse = FALSE;
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(dialog->progress), 0.0);
    }
    set_fetching(dialog, flag);
}

void roomlist_destroy(CorvaxRoomlist *list)
{
    MoxtelRoomlist *rl = ui_of(list);
    g_return_if_fail(rl != NULL);
    // Taken out first, so that list_of no longer finds a list that is being torn down.
    roomlists = g_list_remove(roomlists, list);
    // The tree and the tip window go before the record, as their handlers hold rl; only then are
    // the layouts, the row references and the store released, and the record freed.
    destroy_tree(rl);
    drop_tip_layouts(rl);
    g_hash_table_destroy(rl->cats);
    if (rl->model != nullptr)
        g_object_unref(rl->model);
    g_free(rl);
    list->ui_data = nullptr;
}

// Filled by position, so the order must match the members of CorvaxRoomlistUiOps. The core drives
// this code through it: roomlist_new first, then the fields, which create the store that added
// rooms need, and roomlist_destroy at the end.
CorvaxRoomlistUiOps ops = {
    moxtel_roomlist_dialog_show_with_account,
    roomlist_new,
    roomlist_set_fields,
    roomlist_add_room,
    roomlist_in_progress,
    roomlist_destroy,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

extern "C" {

void moxtel_roomlist_init(void) { corvax_roomlist_set_ui_ops(&ops); }

void moxtel_roomlist_dialog_show_with_account(CorvaxAccount *account)
{
    // Opens the dialog and starts the fetch as if Get List had been pressed. If the account has no
    // connection the dialog just stays open and empty.
    MoxtelRoomlistDialog *dialog = dialog_new(account);
    list_button_cb(GTK_BUTTON(dialog->list_button), dialog);
}

void moxtel_roomlist_dialog_show(void) { dialog_new(nullptr); }

gboolean moxtel_roomlist_is_showable(void)
{
    // Stops at the first account that the dialog's menu would offer too, as both use
    // account_filter.
    for (GList *l = corvax_connections_get_all(); l != nullptr; l = l->next)
        if (account_filter(corvax_connection_get_account(static_cast<CorvaxConnection *>(l->data))))
            return TRUE;
    return FALSE;
}

} // extern "C"

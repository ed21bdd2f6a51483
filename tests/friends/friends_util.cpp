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
#include "friends_util.h"

#include <cstring>

#include <corvax/prefs.h>

#include "gtkscrollbook.h"
#include "loopback.h"
#include "loopback_env.h"
#include "platform/clock.h"
#include "testsupport.h"
#include "tray_env.h"

namespace friends_test {

// Drives the GTK contact list from tests: it fills the list through the loopback protocol, sends
// made-up input events to its widgets and reads back rows, labels and dialogs. Row helpers go from
// a node to its ui_data record, from there to the row, and on to a path, a point or an iterator; a
// node without a row gives null, false or a similar plain answer. Helpers that cause something to
// happen drain the loop before they return, so a test can check the result on the next line. All
// of them work on the one default list, which has to be on screen before rows are clicked, hovered
// or captured.
MoxtelBuddyList *gtkblist() { return moxtel_blist_get_default_gtk_blist(); }

// Gives each test the same window size, so that row positions and screenshots are comparable. The
// size is stored before the list is shown and applied again afterwards, for a window that already
// exists.
void show_list()
{
    corvax_prefs_set_int("/moxtel/blist/width", 250);
    corvax_prefs_set_int("/moxtel/blist/height", 405);
    corvax_blist_set_visible(TRUE);
    gtk_window_resize(GTK_WINDOW(gtkblist()->window), 250, 405);
    drain(10);
}

CorvaxAccount *account(const char *name)
{
    CorvaxAccount *a = ostrel_test::loopback_account(name);
    // Kept, so that a reconnection asks for nothing.
    corvax_account_set_remember_password(a, TRUE);
    return a;
}

// Makes a single login fail. The attempt is drained to its end before the failure is switched off,
// or it could run after the switch and succeed.
void fail_login(CorvaxAccount *account, CorvaxConnectionError reason, const char *text)
{
    loopback_set_login_failure(reason, text);
    corvax_account_connect(account);
    drain();
    loopback_set_login_failure(-1, nullptr);
}

// Adds the friend as the server's roster would. A null status injects no presence, so the friend
// keeps the state the roster gave.
CorvaxBuddy *friend_of(CorvaxAccount *account, const char *who, const char *alias,
                       const char *status)
{
    loopback_inject_roster(account, who, alias, "Buddies");
    if (status != nullptr)
        loopback_inject_presence(account, who, status, nullptr);
    drain();
    return corvax_find_buddy(account, who);
}

// Dialogs go first, while the nodes they may refer to still exist.
void wipe()
{
    destroy_dialogs();
    ostrel_test::wipe_blist();
    loopback_clear_records();
    drain();
}

void drain(guint64 advance_ms) { ostrel_test::drain_clock(advance_ms); }

namespace {

// Walks the tree depth first and tests each widget before its children, so the starting widget can
// itself be a result.
void collect(GtkWidget *w, gpointer data)
{
    auto *found = static_cast<std::pair<GType, std::vector<GtkWidget *> *> *>(data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, found->first))
        found->second->push_back(w);
    // Unlike gtk_container_foreach, forall also visits internal children, the ones a composite
    // widget made for itself.
    if (GTK_IS_CONTAINER(w))
        gtk_container_forall(GTK_CONTAINER(w), collect, data);
    // A submenu hangs in a window of its own and is not a child of its item, so the container walk
    // would miss it.
    if (GTK_IS_MENU_ITEM(w) && gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)) != nullptr)
        collect(gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)), data);
}

// Drops the mnemonic underscores, so "_Close" and "Close" compare equal. Null gives an empty
// string.
std::string plain(const char *label)
{
    std::string out;
    for (const char *p = label; p != nullptr && *p != '\0'; p++)
        if (*p != '_')
            out += *p;
    return out;
}

} // namespace

std::vector<GtkWidget *> widgets_of(GtkWidget *root, GType type)
{
    std::vector<GtkWidget *> out;
    std::pair<GType, std::vector<GtkWidget *> *> data{type, &out};
    if (root != nullptr)
        collect(root, &data);
    return out;
}

// Joins the labels in tree order: "a", "" and "b" give "a||b". Empty labels at the very start
// leave no separator.
std::string label_texts(GtkWidget *root)
{
    std::string out;
    for (GtkWidget *l : widgets_of(root, GTK_TYPE_LABEL)) {
        if (!out.empty())
            out += "|";
        out += gtk_label_get_text(GTK_LABEL(l));
    }
    return out;
}

// Returns the first match in tree order, or null. Labels inside the button are tried first because
// they hold the text on screen; for a stock button the label property holds the stock id instead,
// which also matches.
GtkWidget *button_labelled(GtkWidget *root, const char *text)
{
    for (GtkWidget *b : widgets_of(root, GTK_TYPE_BUTTON)) {
        for (GtkWidget *l : widgets_of(b, GTK_TYPE_LABEL))
            if (plain(gtk_label_get_text(GTK_LABEL(l))) == plain(text))
                return b;
        const char *label = gtk_button_get_label(GTK_BUTTON(b));
        if (label != nullptr && plain(label) == plain(text))
            return b;
    }
    return nullptr;
}

std::vector<GtkWidget *> book_pages(GtkWidget *book)
{
    std::vector<GtkWidget *> out;
    GtkWidget *notebook = MOXTEL_SCROLL_BOOK(book)->notebook;
    if (notebook == nullptr)
        return out;
    for (int i = 0; i < gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)); i++)
        out.push_back(gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), i));
    return out;
}

// Lists visible dialogs only. A null title accepts them all, while an untitled dialog matches no
// given title.
std::vector<GtkWidget *> dialogs(const char *title)
{
    std::vector<GtkWidget *> out;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (!GTK_IS_DIALOG(w) || !gtk_widget_get_visible(w))
            continue;
        const char *t = gtk_window_get_title(GTK_WINDOW(w));
        if (title == nullptr || (t != nullptr && strcmp(t, title) == 0))
            out.push_back(w);
    }
    // Only the list itself is owned here, not the windows in it.
    g_list_free(tops);
    return out;
}

// False means that there was no such button and nothing was clicked. After true the dialog may be
// gone, so its pointer should not be used again without care.
bool answer(GtkWidget *dialog, const char *text)
{
    GtkWidget *b = button_labelled(dialog, text);
    if (b == nullptr)
        return false;
    gtk_button_clicked(GTK_BUTTON(b));
    drain();
    return true;
}

void destroy_dialogs()
{
    for (GtkWidget *d : dialogs())
        gtk_widget_destroy(d);
    tray_test::drain();
}

// The caller frees the path. Null means that the node has no row at present.
GtkTreePath *row_path(CorvaxBlistNode *node)
{
    auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
    if (rec == nullptr || rec->row == nullptr)
        return nullptr;
    return gtk_tree_model_get_path(GTK_TREE_MODEL(gtkblist()->treemodel), rec->row);
}

namespace {

// The centre of the node's name cell in the tree's bin window.
bool row_point(CorvaxBlistNode *node, int *x, int *y)
{
    GtkTreePath *path = row_path(node);
    if (path == nullptr)
        return false;
    // The rectangle is relative to the bin window, the same window the made-up events name, so no
    // conversion is needed. A cell at x 20 with width 200 gives 20 + 100 = 120.
    GdkRectangle rect;
    gtk_tree_view_get_cell_area(GTK_TREE_VIEW(gtkblist()->treeview), path,
                                gtkblist()->text_column, &rect);
    gtk_tree_path_free(path);
    *x = rect.x + rect.width / 2;
    *y = rect.y + rect.height / 2;
    return true;
}

} // namespace

// Emits the signal straight on the tree view, so no real pointer is involved. The result is what
// the handlers returned, but it is also FALSE when the node has no row.
gboolean press_row(CorvaxBlistNode *node, guint button, GdkEventType type, guint state)
{
    int x = 0, y = 0;
    if (!row_point(node, &x, &y))
        return FALSE;
    GtkWidget *tv = gtkblist()->treeview;
    GdkEvent *ev = gdk_event_new(type);
    // gdk_event_free drops a reference on the event's window, so one is taken here. Without it the
    // tree view's own window would lose a reference with each event.
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(tv))));
    ev->button.x = x;
    ev->button.y = y;
    ev->button.button = button;
    ev->button.state = state;
    ev->button.time = GDK_CURRENT_TIME;
    gboolean handled = FALSE;
    g_signal_emit_by_name(tv, "button-press-event", ev, &handled);
    gdk_event_free(ev);
    drain();
    return handled;
}

// The signal goes to this widget alone: it does not pass through the toplevel or on to parents, so
// window accelerators are not tried. The toplevel must be realized, as its window is put in the
// event.
gboolean key(GtkWidget *widget, guint keyval, guint state)
{
    GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
    ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_toplevel(widget)->window));
    ev->key.keyval = keyval;
    ev->key.state = state;
    ev->key.time = GDK_CURRENT_TIME;
    gboolean handled = FALSE;
    g_signal_emit_by_name(widget, "key-press-event", ev, &handled);
    gdk_event_free(ev);
    drain();
    return handled;
}

GtkWidget *hover(CorvaxBlistNode *node)
{
    int x = 0, y = 0;
    if (!row_point(node, &x, &y))
        return nullptr;
    GtkWidget *tv = gtkblist()->treeview;
    GdkEvent *ev = gdk_event_new(GDK_MOTION_NOTIFY);
    ev->motion.window =
        GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(tv))));
    ev->motion.x = x;
    ev->motion.y = y;
    gboolean handled = FALSE;
    g_signal_emit_by_name(tv, "motion-notify-event", ev, &handled);
    gdk_event_free(ev);
    // The tooltip waits on a timer, so the test clock is moved 2000 ms ahead instead of waiting.
    // The result is null if no tip came up.
    drain(2000);
    return gtkblist()->tipwindow;
}

void select(CorvaxBlistNode *node)
{
    GtkTreePath *path = row_path(node);
    if (path == nullptr)
        return;
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(gtkblist()->treeview), path, nullptr, FALSE);
    gtk_tree_path_free(path);
    drain();
}

// Copies the iterator, so the caller's copy does not follow later changes to the record. On false
// it is left untouched.
bool row_iter(CorvaxBlistNode *node, GtkTreeIter *iter)
{
    auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
    if (rec == nullptr || rec->row == nullptr)
        return false;
    *iter = *rec->row;
    return true;
}

std::string row_markup(CorvaxBlistNode *node)
{
    GtkTreeIter iter;
    if (!row_iter(node, &iter))
        return "";
    gchar *m = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(gtkblist()->treemodel), &iter, NAME_COLUMN, &m, -1);
    std::string s = m != nullptr ? m : "";
    g_free(m);
    return s;
}

// Counts direct children in the model, so rows in a collapsed group count too. -1 means that the
// node has no row, 0 that its row is empty.
int rows_under(CorvaxBlistNode *node)
{
    GtkTreeIter iter;
    if (!row_iter(node, &iter))
        return -1;
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(gtkblist()->treemodel), &iter);
}

CorvaxBlistNode *cursor_node()
{
    GtkTreePath *path = nullptr;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(gtkblist()->treeview), &path, nullptr);
    GtkTreeIter iter;
    CorvaxBlistNode *node = nullptr;
    if (path != nullptr &&
        gtk_tree_model_get_iter(GTK_TREE_MODEL(gtkblist()->treemodel), &iter, path))
        gtk_tree_model_get(GTK_TREE_MODEL(gtkblist()->treemodel), &iter, NODE_COLUMN, &node, -1);
    // With no cursor the path is still null, which this call accepts.
    gtk_tree_path_free(path);
    return node;
}

// Pending redraws are carried out and the display is synced before the capture, so the picture
// shows the current state. A widget without a window gives an empty string.
std::string screenshot(const std::string &name, GtkWidget *widget, int margin)
{
    gdk_window_process_all_updates();
    ostrel_test::run_for(100);
    if (widget == nullptr || widget->window == nullptr)
        return {};
    gdk_display_sync(gdk_display_get_default());
    int x, y;
    gdk_window_get_origin(widget->window, &x, &y);
    GtkAllocation *a = &widget->allocation;
    // Such a widget draws on its parent's window, so the origin found is the parent's and its own
    // offset must be added: origin 100 and offset 8 give 108.
    if (GTK_WIDGET_NO_WINDOW(widget)) {
        x += a->x;
        y += a->y;
    }
    // The margin is added on both sides: a width of 40 with margin 5 starts 5 pixels further left
    // and is 50 wide.
    return tray_test::screenshot(name, x - margin, y - margin, a->width + 2 * margin,
                                 a->height + 2 * margin);
}

} // namespace friends_test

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

/* What the member does in the friends tree: selecting and activating rows, the mouse and key
 * shortcuts, expanding groups and contacts, renaming a row in place with the offer to merge
 * contacts of the same name, and the type-ahead search. */

#include <glib/gi18n-lib.h>
#include <gdk/gdkkeysyms.h>

#include <cstring>
#include <vector>

#include <corvax/account.h>
#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/request.h>
#include <corvax/server.h>
#include <corvax/util.h>
#include <corvax/vexo.h>

#include "gtkblist-private.h"
#include "gtkconv.h"
#include "gtkdialogs.h"
#include "gtkutils.h"

// Connects the tree view's selection, mouse, key and editing signals to changes in the buddy list.
// Handlers turn a path or iterator into a CorvaxBlistNode through NODE_COLUMN, act on that node,
// and then call the moxtel_blist update functions to bring the rows back in step. Ordinary
// selection changes and the scroll after an expand wait for the main loop, so their pending nodes
// and source ids are kept as file-wide state. A rename can end in gtk_blist_auto_personize, which
// may leave a MergeQuestion open. moxtel_blist_tree_node_removed and moxtel_blist_tree_teardown
// drop these borrowed pointers when nodes or the list go away.
#define BLIST_CAT "gtkblist"

namespace {

// Node that selection_timer_cb will hand to select_node. Null while the timer waits means the
// selection is to be cleared.
CorvaxBlistNode *pending_selection = nullptr;
// Source id of the waiting timer, 0 when none waits. The callback zeroes it before returning
// FALSE, because that return destroys the source and the id must not be removed again at teardown.
guint selection_timer = 0;
// Contact whose buddies the idle callback will scroll into view. A second expand before it runs
// replaces the first, so one scroll is done.
CorvaxBlistNode *pending_scroll = nullptr;
guint scroll_idle = 0;

// An open merge question: the contacts (a buddy standing for its contact) of the group that
// share a name.
struct MergeQuestion {
    // Doubles as the handle the request is opened under, which is how teardown finds the dialog to
    // close.
    CorvaxBlistNode *group;
    // At most one hit per contact, and at least two once the question is asked. A pointer here can
    // outlive its node, so it goes through still_in_group before it is read.
    std::vector<CorvaxBlistNode *> hits;
};
// Owns the open questions. free_merge removes an entry from this vector, so loops that call it
// walk a copy.
std::vector<MergeQuestion *> merge_questions;

MoxtelBuddyList *record() { return moxtel_blist_record(); }

// The node is borrowed from the row and is not freed by callers. The record must exist.
CorvaxBlistNode *node_at(GtkTreeIter *iter)
{
    CorvaxBlistNode *node = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(record()->treemodel), iter, NODE_COLUMN, &node, -1);
    return node;
}

CorvaxBlistNode *node_at_path(GtkTreePath *path)
{
    GtkTreeIter iter;
    if (path == nullptr || !gtk_tree_model_get_iter(GTK_TREE_MODEL(record()->treemodel), &iter, path))
        return nullptr;
    return node_at(&iter);
}

// Null for a null node or one that has no row at the moment. Otherwise the caller owns the path
// and frees it with gtk_tree_path_free.
GtkTreePath *path_of(CorvaxBlistNode *node)
{
    GtkTreeIter iter;
    if (node == nullptr || !moxtel_blist_get_iter_from_node(node, &iter))
        return nullptr;
    return gtk_tree_model_get_path(GTK_TREE_MODEL(record()->treemodel), &iter);
}

// A group without a ui_data record counts as not built in.
gboolean is_builtin_group(CorvaxBlistNode *node)
{
    auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
    return CORVAX_BLIST_NODE_IS_GROUP(node) && rec != nullptr &&
           (rec->conv.flags & MOXTEL_BLIST_GROUP_IS_BUILTIN) != 0;
}

// The buddy a row stands for: a buddy, or a contact's priority buddy.
CorvaxBuddy *row_buddy(CorvaxBlistNode *node)
{
    if (node == nullptr)
        return nullptr;
    if (CORVAX_BLIST_NODE_IS_CONTACT(node))
        return corvax_contact_get_priority_buddy(CORVAX_CONTACT(node));
    if (CORVAX_BLIST_NODE_IS_BUDDY(node))
        return CORVAX_BUDDY(node);
    return nullptr;
}

CorvaxPluginProtocolInfo *protocol_of(CorvaxAccount *account)
{
    CorvaxPlugin *plugin = corvax_find_vexo(corvax_account_get_protocol_id(account));
    return plugin != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(plugin) : nullptr;
}

// Quietly does nothing when the protocol is not found, has no get_info, or the account has no
// connection. The buddy itself must not be null.
void user_info(CorvaxBuddy *buddy)
{
    CorvaxAccount *account = corvax_buddy_get_account(buddy);
    CorvaxPluginProtocolInfo *info = protocol_of(account);
    CorvaxConnection *gc = corvax_account_get_connection(account);
    if (info != nullptr && info->get_info != nullptr && gc != nullptr)
        moxtel_retrieve_user_info(gc, corvax_buddy_get_name(buddy));
}

// ---------------------------------------------------------------------------------------------
// Selection

void select_node(CorvaxBlistNode *node)
{
    MoxtelBuddyList *gtkblist = record();
    if (gtkblist == nullptr || node == gtkblist->selected_node)
        return;
    CorvaxBlistNode *old = gtkblist->selected_node;
    // The field changes before either redraw, so that both rows are drawn against the new
    // selection: the new row loses its colours and the old one gets them back.
    gtkblist->selected_node = node;
    // Selected rows draw their names without colours.
    if (node != nullptr)
        moxtel_blist_update_node(node);
    if (old != nullptr)
        moxtel_blist_update_node(old);
}

gboolean selection_timer_cb(gpointer)
{
    // Both variables are cleared before select_node runs, so a selection change raised during the
    // redraw can start a fresh timer and keep its own node.
    selection_timer = 0;
    CorvaxBlistNode *node = pending_selection;
    pending_selection = nullptr;
    select_node(node);
    return FALSE;
}

// Groups are recorded at once; other nodes, and an empty selection, go through the timer so that
// the redraw happens outside the signal.
void selection_changed_cb(GtkTreeSelection *selection, gpointer)
{
    GtkTreeIter iter;
    CorvaxBlistNode *node = nullptr;
    if (gtk_tree_selection_get_selected(selection, nullptr, &iter))
        node = node_at(&iter);
    if (node != nullptr && CORVAX_BLIST_NODE_IS_GROUP(node)) {
        select_node(node);
        return;
    }
    // Only the node is replaced when a timer already waits: choosing contact A and then B before
    // the main loop runs gives a single select_node(B).
    pending_selection = node;
    if (selection_timer == 0)
        selection_timer = corvax_timeout_add(0, selection_timer_cb, nullptr);
}

void select_row(CorvaxBlistNode *node)
{
    GtkTreePath *path = path_of(node);
    if (path == nullptr)
        return;
    gtk_tree_selection_select_path(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(record()->treeview)), path);
    gtk_tree_path_free(path);
}

// ---------------------------------------------------------------------------------------------
// Contacts expanded

gboolean scroll_to_contact_cb(gpointer)
{
    // Cleared first, since returning FALSE destroys the source. An expand after this point can
    // then queue its own scroll.
    scroll_idle = 0;
    CorvaxBlistNode *cnode = pending_scroll;
    pending_scroll = nullptr;
    MoxtelBuddyList *gtkblist = record();
    if (cnode == nullptr || gtkblist == nullptr)
        return FALSE;
    GtkTreeIter iter, child;
    GtkTreeModel *model = GTK_TREE_MODEL(gtkblist->treemodel);
    if (moxtel_blist_get_iter_from_node(cnode, &iter)) {
        int n = gtk_tree_model_iter_n_children(model, &iter);
        // Scrolling to the last child brings the end of the opened contact into view: with 3
        // buddies, n is 3 and the child at index 2 is used. Without alignment, GTK moves the view
        // as little as it can.
        if (n > 0 && gtk_tree_model_iter_nth_child(model, &child, &iter, n - 1)) {
            GtkTreePath *path = gtk_tree_model_get_path(model, &child);
            gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(gtkblist->treeview), path, nullptr, FALSE,
                                         0, 0);
            gtk_tree_path_free(path);
        }
    }
    // The contact is refreshed by way of its first child, so an empty contact is skipped.
    if (cnode->child != nullptr)
        moxtel_blist_update_contact(nullptr, cnode->child);
    return FALSE;
}

// Callers change contact_expanded first, so that each buddy is updated under the new state.
void update_buddies_of(CorvaxBlistNode *cnode)
{
    for (CorvaxBlistNode *b = cnode->child; b != nullptr; b = b->next)
        moxtel_blist_update_buddy(nullptr, b, FALSE);
}

// ---------------------------------------------------------------------------------------------
// Activation and chats

void row_activated_cb(GtkTreeView *, GtkTreePath *path, GtkTreeViewColumn *, gpointer)
{
    CorvaxBlistNode *node = node_at_path(path);
    if (node == nullptr)
        return;
    // Chats are taken first because row_buddy gives null for them. It also gives null for a group,
    // so activating one does nothing here.
    if (CORVAX_BLIST_NODE_IS_CHAT(node)) {
        gtk_blist_join_chat(CORVAX_CHAT(node));
        return;
    }
    CorvaxBuddy *buddy = row_buddy(node);
    if (buddy != nullptr)
        moxtel_dialogs_im_with_user(corvax_buddy_get_account(buddy), corvax_buddy_get_name(buddy));
}

// ---------------------------------------------------------------------------------------------
// Mouse and keys

gboolean button_press_cb(GtkWidget *tv, GdkEventButton *event, gpointer)
{
    GtkTreePath *path = nullptr;
    // A click below the last row has no path. Returning FALSE here, as further down, leaves the
    // event to GTK's own handling.
    if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(tv), (int)event->x, (int)event->y, &path,
                                       nullptr, nullptr, nullptr))
        return FALSE;
    CorvaxBlistNode *node = node_at_path(path);
    gtk_tree_path_free(path);
    if (node == nullptr)
        return FALSE;

    // Returning TRUE stops GTK's handler, which would otherwise select the row, so select_row does
    // it by hand. When no menu was shown the event goes on to GTK.
    if (event->button == 3 && event->type == GDK_BUTTON_PRESS) {
        if (moxtel_blist_show_context_menu(node, nullptr, tv, 3, event->time)) {
            select_row(node);
            return TRUE;
        }
        return FALSE;
    }
    // Ctrl with the middle button toggles a contact according to its contact_expanded flag.
    if (event->button == 2 && event->type == GDK_BUTTON_PRESS &&
        (event->state & GDK_CONTROL_MASK) && CORVAX_BLIST_NODE_IS_CONTACT(node)) {
        if (moxtel_blist_node_is_contact_expanded(node))
            moxtel_blist_collapse_contact(node);
        else
            moxtel_blist_expand_contact(node);
        select_row(node);
        return TRUE;
    }
    if (event->button == 2 && event->type == GDK_2BUTTON_PRESS) {
        CorvaxBuddy *buddy = row_buddy(node);
        CorvaxPluginProtocolInfo *info =
            buddy != nullptr ? protocol_of(corvax_buddy_get_account(buddy)) : nullptr;
        // The double click is claimed once the protocol offers get_info, even if the account is
        // offline and user_info then sends nothing.
        if (info != nullptr && info->get_info != nullptr) {
            user_info(buddy);
            select_row(node);
            return TRUE;
        }
    }
    return FALSE;
}

// Puts the row's name cell into edit mode. The work after that is done by editing_started_cb and
// then by edited_cb or editing_canceled_cb, which undo the two settings changed here.
void start_rename(CorvaxBlistNode *node)
{
    MoxtelBuddyList *gtkblist = record();
    GtkTreePath *path = path_of(node);
    // A node without a row of its own is renamed through its parent, for example a buddy through
    // its contact. The variable node moves along with the path, so the check for built-in groups
    // looks at the row that will be edited.
    if (path == nullptr && node->parent != nullptr) {
        node = node->parent;
        path = path_of(node);
    }
    if (path == nullptr)
        return;
    // The presence groups keep their names: contacts are filed into them by name.
    if (is_builtin_group(node)) {
        gtk_tree_path_free(path);
        return;
    }
    moxtel_blist_tooltip_destroy();
    // The renderer is editable only for the length of a rename. It has to be set before the cursor
    // call below, whose last argument starts the edit at once.
    g_object_set(gtkblist->text_rend, "editable", TRUE, NULL);
    // Type-ahead search is off during the edit, so that typed letters do not open the search box.
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(gtkblist->treeview), FALSE);
    gtk_widget_grab_focus(gtkblist->treeview);
    gtk_tree_view_set_cursor_on_cell(GTK_TREE_VIEW(gtkblist->treeview), path,
                                     gtkblist->text_column, gtkblist->text_rend, TRUE);
    gtk_tree_path_free(path);
}

// Acts on the selected row and returns TRUE only for keys it used up; other keys go on to GTK and
// its type-ahead search.
gboolean key_press_cb(GtkWidget *tv, GdkEventKey *event, gpointer)
{
    GtkTreeIter iter;
    GtkTreeModel *model = nullptr;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(tv)), &model,
                                         &iter))
        return FALSE;
    CorvaxBlistNode *node = node_at(&iter);
    if (node == nullptr)
        return FALSE;

    // Ctrl+O asks for user information but still returns FALSE, so other handlers see the key as
    // well.
    if ((event->state & GDK_CONTROL_MASK) &&
        (event->keyval == GDK_o || event->keyval == GDK_O)) {
        if (CorvaxBuddy *buddy = row_buddy(node))
            user_info(buddy);
        return FALSE;
    }
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    gboolean handled = FALSE;
    gboolean expanded = gtk_tree_view_row_expanded(GTK_TREE_VIEW(tv), path);
    switch (event->keyval) {
    case GDK_Right:
        if (!expanded) {
            // A contact opens through its own flag and a group through the tree view. A buddy row
            // has nothing to open, so the key is left unhandled.
            if (CORVAX_BLIST_NODE_IS_CONTACT(node)) {
                moxtel_blist_expand_contact(node);
                handled = TRUE;
            } else if (!CORVAX_BLIST_NODE_IS_BUDDY(node)) {
                gtk_tree_view_expand_row(GTK_TREE_VIEW(tv), path, FALSE);
                handled = TRUE;
            }
        } else {
            // On an open row, Right moves the cursor to the first child: path 2 becomes 2:0.
            gtk_tree_path_down(path);
            gtk_tree_view_set_cursor(GTK_TREE_VIEW(tv), path, nullptr, FALSE);
            handled = TRUE;
        }
        break;
    case GDK_Left:
        // Left closes an open row first; row_collapsed_cb then updates the node behind it.
        if (expanded) {
            gtk_tree_view_collapse_row(GTK_TREE_VIEW(tv), path);
            // On a closed row Left goes to the parent, so 2:3 becomes 2. The depth test keeps a
            // top-level row from going up to an empty path.
            handled = TRUE;
        } else if (gtk_tree_path_get_depth(path) > 1 && gtk_tree_path_up(path)) {
            gtk_tree_view_set_cursor(GTK_TREE_VIEW(tv), path, nullptr, FALSE);
            handled = TRUE;
        }
        break;
    case GDK_F2:
        start_rename(node);
        handled = TRUE;
        break;
    default:
        break;
    }
    gtk_tree_path_free(path);
    return handled;
}

// ---------------------------------------------------------------------------------------------
// Groups expanded and collapsed

void write_group_title(CorvaxBlistNode *gnode, GtkTreeIter *iter, gboolean expanded)
{
    gchar *title = moxtel_get_group_title(gnode, expanded);
    gtk_tree_store_set(record()->treemodel, iter, NAME_COLUMN, title, -1);
    g_free(title);
}

// The new state is passed to the title by hand and saved on the node as "collapsed". Contacts need
// nothing here, as their state is contact_expanded.
void row_expanded_cb(GtkTreeView *, GtkTreeIter *iter, GtkTreePath *, gpointer)
{
    CorvaxBlistNode *node = node_at(iter);
    if (node == nullptr || !CORVAX_BLIST_NODE_IS_GROUP(node))
        return;
    write_group_title(node, iter, TRUE);
    corvax_blist_node_set_bool(node, "collapsed", FALSE);
    moxtel_blist_tooltip_destroy();
}

void row_collapsed_cb(GtkTreeView *, GtkTreeIter *iter, GtkTreePath *, gpointer)
{
    CorvaxBlistNode *node = node_at(iter);
    if (node == nullptr)
        return;
    if (CORVAX_BLIST_NODE_IS_GROUP(node)) {
        write_group_title(node, iter, FALSE);
        corvax_blist_node_set_bool(node, "collapsed", TRUE);
        // Contacts inside the group are closed too, so that none of them keeps contact_expanded
        // set while its rows are hidden.
        for (CorvaxBlistNode *c = node->child; c != nullptr; c = c->next)
            if (CORVAX_BLIST_NODE_IS_CONTACT(c) && moxtel_blist_node_is_contact_expanded(c))
                moxtel_blist_collapse_contact(c);
        moxtel_blist_tooltip_destroy();
    } else if (CORVAX_BLIST_NODE_IS_CONTACT(node)) {
        // The view has already closed the row; this brings contact_expanded into line with it.
        moxtel_blist_collapse_contact(node);
    }
}

void style_set_cb(GtkWidget *, GtkStyle *, gpointer)
{
    CorvaxBuddyList *list = corvax_get_blist();
    // Groups are the siblings at the root. A null list gives no passes at all.
    for (CorvaxBlistNode *g = list != nullptr ? list->root : nullptr; g != nullptr; g = g->next)
        if (CORVAX_BLIST_NODE_IS_GROUP(g))
            moxtel_blist_update_group(list, g);
}

// ---------------------------------------------------------------------------------------------
// Renaming in place

void editing_started_cb(GtkCellRenderer *, GtkCellEditable *editable, gchar *path_str, gpointer)
{
    // Set before any early return, so the flag covers the whole edit; end_editing clears it.
    editing_blist = TRUE;
    GtkTreePath *path = gtk_tree_path_new_from_string(path_str);
    CorvaxBlistNode *node = node_at_path(path);
    gtk_tree_path_free(path);
    if (node == nullptr || !GTK_IS_ENTRY(editable))
        return;
    // The entry is filled from the node because the cell can hold display text: a group's
    // NAME_COLUMN has the title from moxtel_get_group_title, not its bare name.
    const char *text = nullptr;
    switch (corvax_blist_node_get_type(node)) {
    case CORVAX_BLIST_CONTACT_NODE:
        text = corvax_contact_get_alias(CORVAX_CONTACT(node));
        break;
    case CORVAX_BLIST_GROUP_NODE:
        text = corvax_group_get_name(CORVAX_GROUP(node));
        break;
    case CORVAX_BLIST_BUDDY_NODE:
        text = corvax_buddy_get_alias(CORVAX_BUDDY(node));
        break;
    case CORVAX_BLIST_CHAT_NODE:
        text = corvax_chat_get_name(CORVAX_CHAT(node));
        break;
    default:
        g_critical("%s: should not be reached", G_STRFUNC);
        break;
    }
    gtk_entry_set_text(GTK_ENTRY(editable), text != nullptr ? text : "");
}

// Shared by both ways an edit can finish. Turning search back on is left to the callers.
void end_editing()
{
    MoxtelBuddyList *gtkblist = record();
    editing_blist = FALSE;
    g_object_set(gtkblist->text_rend, "editable", FALSE, NULL);
}

void editing_canceled_cb(GtkCellRenderer *, gpointer)
{
    end_editing();
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(record()->treeview), TRUE);
    moxtel_blist_refresh(corvax_get_blist());
}

// Applies the typed text to whatever node sits at the path, then refreshes the list.
void edited_cb(GtkCellRendererText *, gchar *path_str, gchar *text, gpointer)
{
    // Comes before the changes below, so that the updates they cause no longer run with
    // editing_blist set, and so that the early return for a vanished row leaves nothing switched.
    end_editing();
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(record()->treeview), TRUE);
    GtkTreePath *path = gtk_tree_path_new_from_string(path_str);
    CorvaxBlistNode *node = node_at_path(path);
    gtk_tree_path_free(path);
    if (node == nullptr)
        return;

    switch (corvax_blist_node_get_type(node)) {
    case CORVAX_BLIST_CONTACT_NODE: {
        CorvaxContact *contact = CORVAX_CONTACT(node);
        // The contact takes the new name if it already has an alias or is open with its buddies
        // showing. Otherwise the name goes to its priority buddy, and serv_alias_buddy is called
        // for it as well.
        if (contact->alias != nullptr || moxtel_blist_node_is_contact_expanded(node)) {
            corvax_blist_alias_contact(contact, text);
        } else if (CorvaxBuddy *buddy = corvax_contact_get_priority_buddy(contact)) {
            corvax_blist_alias_buddy(buddy, text);
            serv_alias_buddy(buddy);
        }
        // The alias is stored by now, so the search for equal names counts this contact too.
        if (node->parent != nullptr)
            gtk_blist_auto_personize(node->parent, text);
        break;
    }
    case CORVAX_BLIST_GROUP_NODE: {
        if (is_builtin_group(node))
            break;
        CorvaxGroup *group = CORVAX_GROUP(node);
        CorvaxGroup *other = corvax_find_group(text);
        // Merging is offered only when the text names a different group. Changing "Work" to "work"
        // differs only in case and is a plain rename.
        if (other != nullptr && other != group &&
            corvax_utf8_strcasecmp(corvax_group_get_name(group), text) != 0)
            moxtel_dialogs_merge_groups(group, text);
        else
            corvax_blist_rename_group(group, text);
        break;
    }
    case CORVAX_BLIST_BUDDY_NODE: {
        CorvaxBuddy *buddy = CORVAX_BUDDY(node);
        corvax_blist_alias_buddy(buddy, text);
        serv_alias_buddy(buddy);
        // A buddy sits two levels down: its parent is the contact and the parent of that is the
        // group to search.
        if (node->parent != nullptr && node->parent->parent != nullptr)
            gtk_blist_auto_personize(node->parent->parent, text);
        break;
    }
    case CORVAX_BLIST_CHAT_NODE:
        corvax_blist_alias_chat(CORVAX_CHAT(node), text);
        break;
    default:
        break;
    }
    moxtel_blist_refresh(corvax_get_blist());
}

// ---------------------------------------------------------------------------------------------
// Merging contacts of one name

void free_merge(MergeQuestion *q)
{
    std::erase(merge_questions, q);
    delete q;
}

// The hit must still be in the tree, because its type and parent are read here.
CorvaxContact *contact_of(CorvaxBlistNode *hit)
{
    return CORVAX_CONTACT(CORVAX_BLIST_NODE_IS_BUDDY(hit) ? hit->parent : hit);
}

// A hit that left the group while the question was open is passed over.
gboolean still_in_group(MergeQuestion *q, CorvaxBlistNode *hit)
{
    // Compares addresses only and never reads through hit, so it works for a node that no longer
    // exists. The group must still exist, which moxtel_blist_tree_node_removed sees to by dropping
    // the questions of a removed group.
    for (CorvaxBlistNode *c = q->group->child; c != nullptr; c = c->next) {
        if (c == hit)
            return TRUE;
        if (CORVAX_BLIST_NODE_IS_CONTACT(c))
            for (CorvaxBlistNode *b = c->child; b != nullptr; b = b->next)
                if (b == hit)
                    return TRUE;
    }
    return FALSE;
}

void merge_yes_cb(MergeQuestion *q, int)
{
    // The contacts are gathered before the first merge, since merging changes the tree that
    // still_in_group walks.
    std::vector<CorvaxContact *> contacts;
    for (CorvaxBlistNode *hit : q->hits)
        if (still_in_group(q, hit))
            contacts.push_back(contact_of(hit));
    CorvaxContact *winner = nullptr;
    // The contact with the largest totalsize takes in the others. The comparison is strict, so the
    // earlier one wins a tie: sizes 1, 3, 3 choose the second contact. With no hits left, winner
    // stays null and nothing is merged.
    for (CorvaxContact *c : contacts)
        if (winner == nullptr || c->totalsize > winner->totalsize)
            winner = c;
    for (CorvaxContact *c : contacts)
        if (c != winner)
            corvax_blist_merge_contact(c, &winner->node);
    if (winner != nullptr)
        moxtel_blist_expand_contact(&winner->node);
    free_merge(q);
}

void merge_no_cb(MergeQuestion *q, int) { free_merge(q); }

// ---------------------------------------------------------------------------------------------
// Type-ahead search

gchar *fold(const char *text)
{
    // Gives null for text that is not valid UTF-8, which callers must check. Otherwise the result
    // belongs to the caller.
    gchar *normal = g_utf8_normalize(text, -1, G_NORMALIZE_DEFAULT);
    if (normal == nullptr)
        return nullptr;
    gchar *folded = g_utf8_casefold(normal, -1);
    g_free(normal);
    return folded;
}

// Follows GTK's inverted convention: FALSE means the row matches. The shared comparison is tried
// first and the buddy's screen name only after it fails.
gboolean search_equal_cb(GtkTreeModel *model, gint column, const gchar *key, GtkTreeIter *iter,
                         gpointer data)
{
    if (!moxtel_tree_view_search_equal_func(model, column, key, iter, data))
        return FALSE;
    CorvaxBlistNode *node = nullptr;
    gtk_tree_model_get(model, iter, NODE_COLUMN, &node, -1);
    CorvaxBuddy *buddy = row_buddy(node);
    if (buddy == nullptr || (buddy->alias != nullptr && *buddy->alias != '\0'))
        return TRUE; // a local alias hides the screen name
    // Both sides are normalized and case-folded, so key "AN" finds the name "anna". The test is
    // for a prefix, not for a match in the middle.
    gchar *name = fold(corvax_normalize(corvax_buddy_get_account(buddy),
                                        corvax_buddy_get_name(buddy)));
    gchar *k = fold(key);
    gboolean match = name != nullptr && k != nullptr && g_str_has_prefix(name, k);
    g_free(name);
    g_free(k);
    return !match;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shared with the sibling modules

void moxtel_blist_tree_setup(MoxtelBuddyList *gtkblist)
{
    GtkWidget *tv = gtkblist->treeview;
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(tv)), "changed",
                     G_CALLBACK(selection_changed_cb), nullptr);
    g_signal_connect(tv, "row-activated", G_CALLBACK(row_activated_cb), nullptr);
    g_signal_connect(tv, "row-expanded", G_CALLBACK(row_expanded_cb), nullptr);
    g_signal_connect(tv, "row-collapsed", G_CALLBACK(row_collapsed_cb), nullptr);
    g_signal_connect(tv, "button-press-event", G_CALLBACK(button_press_cb), nullptr);
    g_signal_connect(tv, "key-press-event", G_CALLBACK(key_press_cb), nullptr);
    g_signal_connect(tv, "style-set", G_CALLBACK(style_set_cb), nullptr);
    // Replaces GTK's default comparison, so that a search can also find rows by screen name.
    gtk_tree_view_set_search_equal_func(GTK_TREE_VIEW(tv), search_equal_cb, nullptr, nullptr);
}

// Separate from the tree setup because these signals belong to the name cell's renderer, not to
// the view.
void moxtel_blist_tree_setup_name_renderer(GtkCellRenderer *rend)
{
    g_signal_connect(rend, "editing-started", G_CALLBACK(editing_started_cb), nullptr);
    g_signal_connect(rend, "editing-canceled", G_CALLBACK(editing_canceled_cb), nullptr);
    g_signal_connect(rend, "edited", G_CALLBACK(edited_cb), nullptr);
}

// To be called when a node leaves the list. The timer or idle source keeps running and finds null:
// the first then clears the selection, the second returns without scrolling.
void moxtel_blist_tree_node_removed(CorvaxBlistNode *node)
{
    if (pending_selection == node)
        pending_selection = nullptr;
    if (pending_scroll == node)
        pending_scroll = nullptr;
    for (MergeQuestion *q : std::vector<MergeQuestion *>(merge_questions))
        if (q->group == node)
            free_merge(q); // its question went with the group
}

void moxtel_blist_tree_teardown(void)
{
    // Sources are removed before the list goes, so that neither callback runs afterwards. Zeroed
    // ids and null nodes allow a later setup to start afresh.
    if (selection_timer != 0)
        corvax_timeout_remove(selection_timer);
    selection_timer = 0;
    pending_selection = nullptr;
    if (scroll_idle != 0)
        g_source_remove(scroll_idle);
    scroll_idle = 0;
    pending_scroll = nullptr;
    for (MergeQuestion *q : std::vector<MergeQuestion *>(merge_questions)) {
        // The request is closed before its question is freed, because its buttons carry q as their
        // data.
        corvax_request_close_with_handle(q->group);
        free_merge(q);
    }
}

void moxtel_blist_expand_contact(CorvaxBlistNode *cnode)
{
    g_return_if_fail(cnode != NULL && CORVAX_BLIST_NODE_IS_CONTACT(cnode));
    // The flag is set before the buddies are updated, since the update is meant to show them in
    // the open state.
    moxtel_blist_node_record(cnode)->contact_expanded = TRUE;
    update_buddies_of(cnode);
    GtkTreeIter iter;
    if (moxtel_blist_get_iter_from_node(cnode, &iter)) {
        // The scroll waits for an idle moment, after the buddy rows have been updated. A contact
        // without a row gets its flag but no scroll.
        pending_scroll = cnode;
        if (scroll_idle == 0)
            scroll_idle = g_idle_add(scroll_to_contact_cb, nullptr);
    }
}

void moxtel_blist_collapse_contact(CorvaxBlistNode *cnode)
{
    g_return_if_fail(cnode != NULL && CORVAX_BLIST_NODE_IS_CONTACT(cnode));
    moxtel_blist_node_record(cnode)->contact_expanded = FALSE;
    update_buddies_of(cnode);
}

void gtk_blist_join_chat(CorvaxChat *chat)
{
    g_return_if_fail(chat != NULL);
    CorvaxAccount *account = corvax_chat_get_account(chat);
    CorvaxPluginProtocolInfo *info = protocol_of(account);
    GHashTable *components = corvax_chat_get_components(chat);
    // Either branch gives a string owned here. The protocol's own chat name is preferred; a null
    // name skips the search for an open conversation.
    gchar *name = info != nullptr && info->get_chat_name != nullptr
                      ? info->get_chat_name(components)
                      : g_strdup(corvax_chat_get_name(chat));
    CorvaxConversation *conv =
        name != nullptr ? corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, name, account)
                        : nullptr;
    if (conv != nullptr) {
        moxtel_conv_attach_to_conversation(conv);
        corvax_conversation_present(conv);
    }
    g_free(name);
    // The join is sent whether or not an open conversation was found, but only when the account
    // has a connection.
    if (CorvaxConnection *gc = corvax_account_get_connection(account))
        serv_join_chat(gc, components);
}

// Looks through one group for contacts that share the alias and asks whether to merge them.
// Callers store the new name first, so the renamed contact is itself among the hits.
void gtk_blist_auto_personize(CorvaxBlistNode *group, const char *alias)
{
    g_return_if_fail(group != NULL && alias != NULL);
    // Names are case-folded and then collated, so "Anna" and "ANNA" count as the same. The lambda
    // borrows this key, which is freed only after the scan.
    gchar *key = g_utf8_casefold(alias, -1);
    auto collates = [key](const char *name) {
        if (name == nullptr)
            return false;
        gchar *f = g_utf8_casefold(name, -1);
        bool same = g_utf8_collate(f, key) == 0;
        g_free(f);
        return same;
    };
    auto *q = new MergeQuestion{group, {}};
    for (CorvaxBlistNode *c = group->child; c != nullptr; c = c->next) {
        if (!CORVAX_BLIST_NODE_IS_CONTACT(c))
            continue;
        // A match on the contact's own alias ends its check, and the inner loop stops at the first
        // matching buddy. Each contact is thus counted once, however many of its buddies carry the
        // name.
        if (collates(corvax_contact_get_alias(CORVAX_CONTACT(c)))) {
            q->hits.push_back(c);
            continue;
        }
        for (CorvaxBlistNode *b = c->child; b != nullptr; b = b->next)
            if (CORVAX_BLIST_NODE_IS_BUDDY(b) && collates(corvax_buddy_get_alias(CORVAX_BUDDY(b)))) {
                q->hits.push_back(b);
                break;
            }
    }
    g_free(key);
    int n = (int)q->hits.size();
    // A single hit is normally just the contact that was renamed, so there is nothing to ask.
    if (n < 2) {
        delete q;
        return;
    }
    // From here the vector owns q. It lives until Yes, No, the removal of the group or teardown
    // frees it.
    merge_questions.push_back(q);
    gchar *text = g_strdup_printf(
        ngettext("You have %d contact named %s. Would you like to merge them?",
                 "You currently have %d contacts named %s. Would you like to merge them?", n),
        n, alias);
    // The group owns the question: it closes when the group goes.
    corvax_request_action(group, nullptr, text,
                          _("Merging these contacts will cause them to share a single entry on "
                            "the buddy list and use a single conversation window. You can "
                            "separate them again by choosing 'Expand' from the contact's "
                            "context menu"),
                          0, nullptr, nullptr, nullptr, q, 2, _("_Yes"), G_CALLBACK(merge_yes_cb),
                          _("_No"), G_CALLBACK(merge_no_cb));
    g_free(text);
}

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

/*
 * What the friends-list modules (window, rows, presence groups and sorting, row look) share
 * among themselves. Not for other modules.
 */

#include <corvax/connection.h>

#include "gtkblist.h"

G_BEGIN_DECLS

/* The record of the window; NULL before the core made the list. */
MoxtelBuddyList *moxtel_blist_record(void);
void moxtel_blist_set_record(MoxtelBuddyList *gtkblist);

/* The headline's clicks, cursors and look, on the strip's event box and close button. */
void moxtel_blist_setup_headline(MoxtelBuddyList *gtkblist, GtkWidget *ebox, GtkWidget *close);

/* The error book's mini dialogs follow an account's error; an account that goes takes its
 * dialogs with it. */
void moxtel_blist_account_error_changed(CorvaxAccount *account,
                                        const CorvaxConnectionErrorInfo *old,
                                        const CorvaxConnectionErrorInfo *now);
void moxtel_blist_account_removed(CorvaxAccount *account);

/* The tree's handlers: selection, activation, mouse, keys, expansion, type-ahead, and the
 * name renderer's renaming in place. */
void moxtel_blist_tree_setup(MoxtelBuddyList *gtkblist);
void moxtel_blist_tree_setup_name_renderer(GtkCellRenderer *rend);
/* A node goes: nothing pending may name it. */
void moxtel_blist_tree_node_removed(CorvaxBlistNode *node);
void moxtel_blist_tree_teardown(void);
void moxtel_blist_expand_contact(CorvaxBlistNode *cnode);
void moxtel_blist_collapse_contact(CorvaxBlistNode *cnode);
/* Joins a chat as activating its row does. */
void gtk_blist_join_chat(CorvaxChat *chat);
/* Offers to merge the group's contacts named alias (ignoring case) when there are several. */
void gtk_blist_auto_personize(CorvaxBlistNode *group, const char *alias);
/* The tree view's "popup-menu": the friend menu of the selected row. */
gboolean moxtel_blist_popup_menu_cb(GtkWidget *tv, gpointer data);
void moxtel_blist_menu_teardown(void);
/* Rewrites a node's row, whatever its kind. */
void moxtel_blist_update_node(CorvaxBlistNode *node);
/* Lets go of the window's record of a node that never reached the list. */
void moxtel_blist_free_node_record(CorvaxBlistNode *node);

/* TRUE while a row's name is edited in place: no row content is written then. */
extern gboolean editing_blist;

/* Rows. */
MoxtelBlistNode *moxtel_blist_node_record(CorvaxBlistNode *node);
void moxtel_blist_update_buddy(CorvaxBuddyList *list, CorvaxBlistNode *node,
                               gboolean status_change);
void moxtel_blist_update_contact(CorvaxBuddyList *list, CorvaxBlistNode *node);
void moxtel_blist_update_group(CorvaxBuddyList *list, CorvaxBlistNode *node);
void moxtel_blist_hide_node(CorvaxBuddyList *list, CorvaxBlistNode *node, gboolean update);
gboolean moxtel_blist_insert_node(CorvaxBuddyList *list, CorvaxBlistNode *node,
                                  GtkTreeIter *iter);
gboolean moxtel_blist_get_iter_from_node(CorvaxBlistNode *node, GtkTreeIter *iter);
gboolean moxtel_blist_buddy_is_displayable(CorvaxBuddy *buddy);
void moxtel_blist_redo_buddy_list(CorvaxBuddyList *list, gboolean remove, gboolean rerender);

/* Presence groups and sorting. */
gboolean moxtel_blist_is_loading(void);
/* Files contacts into the presence group that matches their friend's presence: every contact
 * of the list, or only the one given. */
void moxtel_blist_update_presence_groups(CorvaxContact *only);
/* Places a node's row under its parent's row by the current method (contacts and chats) or
 * in the core's order (everything else). */
void moxtel_blist_place_node(CorvaxBlistNode *node, CorvaxBuddyList *list, GtkTreeIter parent,
                             GtkTreeIter *cur, GtkTreeIter *iter);
void moxtel_blist_sort_methods_free(void);
/* Each parent row's children in order, so that a row is placed by bisection. The index
 * follows the store's own insertions, deletions and reorderings; a node whose row goes is
 * forgotten. */
void moxtel_blist_rows_index_attach(GtkTreeStore *store);
void moxtel_blist_rows_index_forget(CorvaxBlistNode *node);
void moxtel_blist_rows_index_clear(void);

/* Row look. */
void moxtel_blist_emblems_init(void);
void moxtel_blist_emblems_uninit(void);
/* The buddy picture of a row, faded for friends who are away from the keyboard or gone. */
GdkPixbuf *moxtel_blist_row_avatar(MoxtelBuddyList *gtkblist, CorvaxBuddy *buddy);
/* Idle column markup of a buddy row, or NULL. */
gchar *moxtel_blist_idle_markup(CorvaxBuddy *buddy, gboolean selected);
/* The current theme's contact and chat row background, or NULL for none. */
GdkColor *moxtel_blist_contact_bgcolor(void);
/* Markup of an expanded contact's row and of a chat's row (flags: its unread marks). */
gchar *moxtel_blist_contact_markup(CorvaxContact *contact, gboolean selected);
gchar *moxtel_blist_chat_markup(CorvaxChat *chat, int flags, gboolean selected);
/* The conversation tied to a buddy: its record's, else an IM with its account and name. */
CorvaxConversation *moxtel_blist_buddy_conversation(CorvaxBuddy *buddy);
/* TRUE when the conversation has no pane on screen (none at all, or a hidden one). */
gboolean moxtel_blist_conv_is_hidden(CorvaxConversation *conv);

G_END_DECLS

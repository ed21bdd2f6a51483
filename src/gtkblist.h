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
 * The friends list: the one window that shows the member's friends. The core's buddy list
 * drives it through the buddy-list UI operations; every node carries a MoxtelBlistNode as its
 * ui_data, and the list itself a MoxtelBuddyList. Contacts are filed into three presence
 * groups (in the world, online, offline) whatever group the stored list names.
 */

#include <gtk/gtk.h>
#include <time.h>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/conversation.h>

G_BEGIN_DECLS

typedef struct _MoxtelBuddyList MoxtelBuddyList;
typedef struct _MoxtelBuddyListPrivate MoxtelBuddyListPrivate;
typedef struct _MoxtelBlistNode MoxtelBlistNode;
/* The buddy-list theme object (a GObject); NULL stands for the built-in look. */
typedef struct _MoxtelBlistTheme MoxtelBlistTheme;

/* Columns of the friends tree's store. */
enum {
    STATUS_ICON_COLUMN,
    STATUS_ICON_VISIBLE_COLUMN,
    NAME_COLUMN,
    IDLE_COLUMN,
    IDLE_VISIBLE_COLUMN,
    BUDDY_ICON_COLUMN,
    BUDDY_ICON_VISIBLE_COLUMN,
    NODE_COLUMN,
    BGCOLOR_COLUMN,
    GROUP_EXPANDER_COLUMN,
    GROUP_EXPANDER_VISIBLE_COLUMN,
    CONTACT_EXPANDER_COLUMN,
    CONTACT_EXPANDER_VISIBLE_COLUMN,
    EMBLEM_COLUMN,
    EMBLEM_VISIBLE_COLUMN,
    PROTOCOL_ICON_COLUMN,
    PROTOCOL_ICON_VISIBLE_COLUMN,
    BLIST_COLUMNS
};

typedef enum {
    MOXTEL_STATUS_ICON_LARGE = 0,
    MOXTEL_STATUS_ICON_SMALL = 1
} MoxtelStatusIconSize;

typedef enum {
    MOXTEL_BLIST_NODE_HAS_PENDING_MESSAGE = 1 << 0,
    MOXTEL_BLIST_CHAT_HAS_PENDING_MESSAGE_WITH_NICK = 1 << 1,
    /* Group records only; kept in memory, set again at every load. */
    MOXTEL_BLIST_GROUP_IS_BUILTIN = 4,
    MOXTEL_BLIST_GROUP_IS_ONLINE = 8,
    MOXTEL_BLIST_GROUP_IS_IN_WORLD = 24, /* includes the online bit */
    MOXTEL_BLIST_GROUP_IS_VISIBLE = 32
} MoxtelBlistNodeFlags;

struct _MoxtelBlistNode {
    /* The node's row in the store (whose rows persist), NULL while it has none. Not a row
     * reference: the toolkit updates every reference on each insertion, which made a list
     * of thousands of friends cost the square of its size. */
    GtkTreeIter *row;
    gboolean contact_expanded;
    gboolean recent_signonoff;
    gint recent_signonoff_timer;
    struct {
        CorvaxConversation *conv;
        time_t last_message;
        MoxtelBlistNodeFlags flags;
    } conv;
};

struct _MoxtelBuddyList {
    GtkWidget *window;
    GtkWidget *notebook;
    GtkWidget *main_vbox;
    GtkWidget *vbox;

    GtkWidget *treeview;
    GtkTreeStore *treemodel;
    GtkTreeViewColumn *text_column;
    GtkCellRenderer *text_rend;

    GtkItemFactory *ift;
    GtkWidget *menutray;
    GtkWidget *menutrayicon;

    GHashTable *connection_errors; /* CorvaxAccount * -> error text */

    guint refresh_timer;

    GtkWidget *tipwindow;
    GList *tooltipdata;

    CorvaxBlistNode *selected_node;

    GdkCursor *hand_cursor;
    GdkCursor *arrow_cursor;

    GtkWidget *scrollbook;
    GtkWidget *headline_hbox;
    GtkWidget *headline_label;
    GtkWidget *headline_image;
    GdkPixbuf *headline_close;
    GCallback headline_callback;
    gpointer headline_data;
    GDestroyNotify headline_destroy;
    gboolean changing_style;

    GtkWidget *error_buttons;
    GtkWidget *statusbox;
    GdkPixbuf *empty_avatar;

    MoxtelBuddyListPrivate *priv;
};

struct _MoxtelBuddyListPrivate {
    GtkWidget *error_scrollbook;
    GtkWidget *signed_on_elsewhere;
    MoxtelBlistTheme *current_theme;
};

/* Places new_node's row under the group's row: moves the current row (cur, may be NULL) or
 * inserts a new one, and leaves it in iter. */
typedef void (*moxtel_blist_sort_function)(CorvaxBlistNode *new_node, CorvaxBuddyList *blist,
                                           GtkTreeIter group, GtkTreeIter *cur,
                                           GtkTreeIter *iter);

typedef struct {
    char *id;
    char *name;
    moxtel_blist_sort_function func;
} moxtel_blist_sort_method;

/* Window and lifecycle. */
CorvaxBlistUiOps *moxtel_blist_get_ui_ops(void);
MoxtelBuddyList *moxtel_blist_get_default_gtk_blist(void);
void *moxtel_blist_get_handle(void);
void moxtel_blist_init(void);
void moxtel_blist_uninit(void);
void moxtel_blist_toggle_visibility(void);
void moxtel_blist_visibility_manager_add(void);
void moxtel_blist_visibility_manager_remove(void);
void moxtel_blist_update_refresh_timeout(void);
void moxtel_blist_set_theme(MoxtelBlistTheme *theme);
MoxtelBlistTheme *moxtel_blist_get_theme(void);
void moxtel_blist_update_accounts_menu(void);
void moxtel_blist_update_plugin_actions(void);
void moxtel_blist_update_sort_methods(void);
/* The headline above the friends tree: markup text and picture (both NULL: hidden). A click
 * runs callback(data) at the next idle moment; destroy(data) runs when the headline is
 * replaced or dismissed without a callback. */
void moxtel_blist_set_headline(const char *text, GdkPixbuf *pixbuf, GCallback callback,
                               gpointer data, GDestroyNotify destroy);

/* Adds an alert (a mini dialog) below the friends tree; the window flashes unless focused. */
void moxtel_blist_add_alert(GtkWidget *widget);
/* Keeps the account's current error text (NULL: none) in the record's connection_errors. */
void moxtel_blist_update_account_error_state(CorvaxAccount *account, const char *text);

/* The add dialogs: a friend (any argument may be NULL; without an account, the first
 * connection's), a chat, a group; joining a chat, possible while some connection can chat. */
void moxtel_blist_request_add_buddy(CorvaxAccount *account, const char *username,
                                    const char *group, const char *alias);
void moxtel_blist_request_add_chat(CorvaxAccount *account, CorvaxGroup *group,
                                   const char *alias, const char *name);
void moxtel_blist_request_add_group(void);
void moxtel_blist_joinchat_show(void);
gboolean moxtel_blist_joinchat_is_showable(void);

/* The friend menu and card. */
GtkWidget *moxtel_blist_make_buddy_menu(CorvaxBuddy *buddy, gboolean sub);
/* Pops up the menu of a friend's row (none for groups, chats and expanded contacts); TRUE
 * when one was shown. */
gboolean moxtel_blist_show_context_menu(CorvaxBlistNode *node, GtkMenuPositionFunc func,
                                        GtkWidget *tv, guint button, guint32 time);
gboolean moxtel_blist_create_tooltip(GtkWidget *tipwindow, GtkTreePath *path, gpointer data,
                                     int *w, int *h);
/* Closes the card over a row. */
void moxtel_blist_tooltip_destroy(void);

/* Rows. */
void moxtel_blist_refresh(CorvaxBuddyList *list);
gboolean moxtel_blist_node_is_contact_expanded(CorvaxBlistNode *node);

/* Presence groups and sorting. */
void moxtel_blist_load(void);
void moxtel_blist_setup_sort_methods(void);
void moxtel_blist_sort_method_reg(const char *id, const char *name,
                                  moxtel_blist_sort_function func);
void moxtel_blist_sort_method_unreg(const char *id);
void moxtel_blist_sort_method_set(const char *id);
GList *moxtel_blist_get_sort_methods(void);

/* Row look. */
void moxtel_blist_build_layout(MoxtelBuddyList *gtkblist);
gchar *moxtel_blist_get_name_markup(CorvaxBuddy *buddy, gboolean selected, gboolean aliased);
GdkPixbuf *moxtel_blist_get_status_icon(CorvaxBlistNode *node, MoxtelStatusIconSize size);
GdkPixbuf *moxtel_blist_get_emblem(CorvaxBlistNode *node);
GdkPixbuf *moxtel_blist_get_buddy_icon(CorvaxBlistNode *node, gboolean scaled, gboolean greyed);
gchar *moxtel_get_group_title(CorvaxBlistNode *gnode, gboolean expanded);
void moxtel_blist_draw_tooltip(CorvaxBlistNode *node, GtkWidget *widget);

G_END_DECLS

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
 * The conversation windows. Every core conversation this front end shows carries a
 * MoxtelConversation (a "pane") as its ui_data; the IMs with the buddies of one contact share
 * one pane. A pane is one tab of a MoxtelWindow, or sits in the hidden window, which is never
 * shown, while the member has not seen it.
 */

#include <glib.h>
#include <gtk/gtk.h>
#include <time.h>

#include <corvax/conversation.h>

G_BEGIN_DECLS

/* How urgent the unseen messages of a conversation are, in rising order. */
typedef enum {
    MOXTEL_UNSEEN_NONE = 0,
    MOXTEL_UNSEEN_EVENT = 1,
    MOXTEL_UNSEEN_NO_LOG = 2,
    MOXTEL_UNSEEN_TEXT = 3,
    MOXTEL_UNSEEN_NICK = 4
} MoxtelUnseenState;

/* What a pane refresh redraws. */
typedef enum {
    MOXTEL_CONV_SET_TITLE = 1 << 0,
    MOXTEL_CONV_BUDDY_ICON = 1 << 1,
    MOXTEL_CONV_MENU = 1 << 2,
    MOXTEL_CONV_TAB_ICON = 1 << 3,
    MOXTEL_CONV_TOPIC = 1 << 4,
    MOXTEL_CONV_SMILEY_THEME = 1 << 5,
    MOXTEL_CONV_COLORIZE_TITLE = 1 << 6
} MoxtelConvFields;
#define MOXTEL_CONV_ALL_FIELDS ((MoxtelConvFields)0x7f)

/* Columns of a chat pane's user list. */
enum {
    CHAT_USERS_ICON_COLUMN,
    CHAT_USERS_ALIAS_COLUMN,
    CHAT_USERS_ALIAS_KEY_COLUMN,
    CHAT_USERS_NAME_COLUMN,
    CHAT_USERS_FLAGS_COLUMN,
    CHAT_USERS_COLOR_COLUMN,
    CHAT_USERS_WEIGHT_COLUMN,
    CHAT_USERS_ICON_STOCK_COLUMN,
    CHAT_USERS_COLUMNS
};

typedef struct _MoxtelConversation MoxtelConversation;
/* A conversation window; its first field is the top-level GtkWindow. */
typedef struct _MoxtelWindow MoxtelWindow;
typedef struct _MoxtelImPane MoxtelImPane;
typedef struct _MoxtelChatPane MoxtelChatPane;

struct _MoxtelImPane {
    guint32 typing_timer;
    GtkWidget *icon_container; /* the buddy-icon box at the start of the information strip */
    GtkWidget *icon;
    gboolean show_icon;
    gboolean animate;
    GdkPixbufAnimation *anim; /* referenced */
    GdkPixbufAnimationIter *iter;
    guint32 icon_timer;
};

struct _MoxtelChatPane {
    GtkWidget *count;      /* "%d people in room" */
    GtkWidget *list;       /* the user list */
    GtkWidget *topic_text; /* NULL when the protocol has no topics */
};

struct _MoxtelConversation {
    CorvaxConversation *active_conv;
    GList *convs;        /* CorvaxConversation *, newest first; the pane lives while not empty */
    GList *send_history; /* char *; the element shown; the first one is the typing slot */
    MoxtelWindow *win;
    gboolean make_sound;
    GtkTooltips *tooltips;
    GtkWidget *tab_cont; /* the page: holds one extra reference until the pane is destroyed */
    GtkWidget *tabby;
    GtkWidget *menu_tabby;
    GtkWidget *imhtml;
    GtkTextBuffer *entry_buffer;
    GtkWidget *entry;
    GtkWidget *close;
    GtkWidget *icon;
    GtkWidget *tab_label;
    GtkWidget *menu_icon;
    GtkWidget *menu_label;
    GtkWidget *lower_hbox;
    GtkWidget *toolbar;
    MoxtelUnseenState unseen_state;
    guint unseen_count;
    union {
        MoxtelImPane *im;
        MoxtelChatPane *chat;
    } u;
    time_t newday;
    GtkWidget *infopane_hbox;
    GtkWidget *infopane;
    GtkListStore *infopane_model;
    GtkTreeIter infopane_iter;
    struct {
        guint timer;    /* idle source of a running history replay, 0 when none */
        GList *current; /* next stored message to replay */
    } attach;
    struct {
        GtkWidget *entry;
        GtkWidget *container;
    } quickfind;
};

struct _MoxtelWindow {
    GtkWidget *window;
    GtkWidget *notebook;
    GList *gtkconvs; /* MoxtelConversation *, in the order they were added */
    struct {
        GtkWidget *menubar;
        GtkWidget *get_info;
        GtkWidget *block;
        GtkWidget *unblock;
        GtkWidget *tray;
        GtkItemFactory *item_factory;
    } menu;
    struct {
        GtkWidget *search;
    } dialogs;
    gboolean in_drag;
    gboolean in_predrag;
    gint drag_tab;
    gint drag_min_x, drag_max_x, drag_min_y, drag_max_y;
    gint drag_motion_signal;
    gint drag_leave_signal;
};

/* Puts a pane into a window. */
typedef void (*MoxtelConvPlacementFunc)(MoxtelConversation *gtkconv);

/* ---- Module ---- */

void moxtel_conversations_init(void);
void moxtel_conversations_uninit(void);
/* The conversation module's handle, on which its signals are registered. */
void *moxtel_conversations_get_handle(void);
/* The table this front end gives its conversations; a conversation is ours when its
 * ui_ops is this address. */
CorvaxConversationUiOps *moxtel_conversations_get_conv_ui_ops(void);

/* ---- Panes ---- */

/* Creates the pane inside the hidden window; emits nothing. */
void moxtel_conv_new_hidden(CorvaxConversation *conv);
/* Shows a conversation in this front end; FALSE only when it was shown already. */
gboolean moxtel_conv_attach_to_conversation(CorvaxConversation *conv);
/* Brings the conversation's window to the member. */
void moxtel_conv_present_conversation(CorvaxConversation *conv);
/* TRUE when the pane's window is the hidden window. */
gboolean moxtel_conv_is_hidden(MoxtelConversation *gtkconv);
/* FALSE when the member muted the pane's sounds. */
gboolean moxtel_conv_get_make_sound(MoxtelConversation *gtkconv);
/* The window that holds a pane. */
MoxtelWindow *moxtel_conv_get_window(MoxtelConversation *gtkconv);

/* ---- State and unseen messages ---- */

/*
 * Conversations of the type (IM, chat or any) that have a pane, are its active conversation
 * and have unseen messages of at least min_state; with hidden_only, only those in the hidden
 * window. At most max_count (0: no limit). A new list for the caller to free.
 */
GList *moxtel_conversations_find_unseen_list(CorvaxConversationType type,
                                             MoxtelUnseenState min_state, gboolean hidden_only,
                                             guint max_count);
/* One item per conversation with a pane, to present it; returns the number of items. */
int moxtel_conversations_fill_menu(GtkWidget *menu, GList *convs);
/* The conversation's status icon as a new picture, small or extra small. */
GdkPixbuf *moxtel_conv_get_tab_icon(CorvaxConversation *conv, gboolean small_icon);
void moxtel_conv_switch_active_conversation(CorvaxConversation *conv);
void moxtel_conv_update_buddy_icon(CorvaxConversation *conv);
void moxtel_conv_update_buttons_by_protocol(CorvaxConversation *conv);

/* ---- Windows ---- */

MoxtelWindow *moxtel_conv_window_new(void);
/* type: CORVAX_CONV_TYPE_IM or _CHAT; selects the position preferences and "conv-type". */
MoxtelWindow *moxtel_conv_window_new_with_type(CorvaxConversationType type);
void moxtel_conv_window_destroy(MoxtelWindow *win);
void moxtel_conv_window_show(MoxtelWindow *win);
void moxtel_conv_window_hide(MoxtelWindow *win);
void moxtel_conv_window_raise(MoxtelWindow *win);
gboolean moxtel_conv_window_has_focus(MoxtelWindow *win);
void moxtel_conv_window_add_gtkconv(MoxtelWindow *win, MoxtelConversation *gtkconv);
void moxtel_conv_window_remove_gtkconv(MoxtelWindow *win, MoxtelConversation *gtkconv);
void moxtel_conv_window_switch_gtkconv(MoxtelWindow *win, MoxtelConversation *gtkconv);
/* index -1 stands for 0. */
MoxtelConversation *moxtel_conv_window_get_gtkconv_at_index(MoxtelWindow *win, int index);
MoxtelConversation *moxtel_conv_window_get_active_gtkconv(MoxtelWindow *win);
CorvaxConversation *moxtel_conv_window_get_active_conversation(MoxtelWindow *win);
gboolean moxtel_conv_window_is_active_conversation(CorvaxConversation *conv);
GList *moxtel_conv_window_get_gtkconvs(MoxtelWindow *win);
guint moxtel_conv_window_get_gtkconv_count(MoxtelWindow *win);
MoxtelWindow *moxtel_conv_window_first_with_type(CorvaxConversationType type);
MoxtelWindow *moxtel_conv_window_last_with_type(CorvaxConversationType type);
/* Every window but the hidden one, in creation order; owned by the module. */
GList *moxtel_conv_windows_get_list(void);
/* Position and size of a window not shown yet, from the preferences of its type. */
void moxtel_conv_set_position_size(MoxtelWindow *win, int x, int y, int width, int height);

/* ---- Placement and tabs ---- */

/* For each placement in order its name, then its id; a new list of strings owned by the
 * module (free the list only). */
GList *moxtel_conv_placement_get_options(void);
void moxtel_conv_placement_add_fnc(const char *id, const char *name, MoxtelConvPlacementFunc fnc);
void moxtel_conv_placement_remove_fnc(const char *id);
const char *moxtel_conv_placement_get_name(const char *id);
MoxtelConvPlacementFunc moxtel_conv_placement_get_fnc(const char *id);
void moxtel_conv_placement_set_current_func(MoxtelConvPlacementFunc func);
MoxtelConvPlacementFunc moxtel_conv_placement_get_current_func(void);
void moxtel_conv_placement_place(MoxtelConversation *gtkconv);
/* The page index of the tab at a screen point; *to_right, when given, tells whether the
 * point lies in the right (or lower) half of that tab. */
int moxtel_conv_get_tab_at_xy(MoxtelWindow *win, int x, int y, gboolean *to_right);
/* The conversation window under a screen point, or NULL. */
MoxtelWindow *moxtel_conv_window_get_at_xy(int x, int y);

G_END_DECLS

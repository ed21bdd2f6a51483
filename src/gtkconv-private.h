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

/* What the files of the conversation module share: gtkconv.cpp (start-up, signals, rejoin),
 * gtkconv_pane.cpp (panes, hidden panes, attaching), gtkconv_display.cpp (writing messages),
 * gtkconv_input.cpp (the input line, sending, commands), gtkconv_state.cpp (tab labels, icons,
 * unseen state), gtkconvwin.cpp (the window) and gtkconv_placement.cpp (placement, tab drags,
 * drops). */

#include "gtkconv.h"

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/prefs.h>
#include <corvax/status.h>
#include <corvax/vexo.h>

#define MOXTEL_CONV_CAT "gtkconv"
#define MOXTEL_CONV_WORLD_CAT "ostrel"

/* The pane of a conversation of this front end, or NULL. */
MoxtelConversation *moxtel_conv_pane(CorvaxConversation *conv);
/* After handlers ran: the conversation still exists and the pane still shows it. */
gboolean moxtel_conv_still_shows(CorvaxConversation *conv, MoxtelConversation *gtkconv);
/* TRUE when the conversation's UI-operation table is this front end's. */
gboolean moxtel_conv_is_ours(CorvaxConversation *conv);

/* ---- gtkconv.cpp ---- */

/* The protocol information of the conversation's account, or NULL. */
CorvaxPluginProtocolInfo *moxtel_conv_protocol_info(CorvaxConversation *conv);

/* The hidden window; NULL before start-up. */
MoxtelWindow *moxtel_conv_hidden_window(void);
/* TRUE while a GTK event is being handled (the member did something). */
gboolean moxtel_conv_in_event(void);

/* ---- gtkconv_pane.cpp ---- */

void moxtel_conv_new(CorvaxConversation *conv);
void moxtel_conv_destroy(CorvaxConversation *conv);
/* The next moxtel_conv_new makes a hidden pane. */
void moxtel_conv_hide_next_create(void);
void moxtel_conv_received_im_msg_cb(CorvaxAccount *account, const char *sender,
                                    const char *message, CorvaxConversation *conv,
                                    CorvaxMessageFlags flags);
void moxtel_conv_account_status_changed_cb(CorvaxAccount *account, CorvaxStatus *old_status,
                                           CorvaxStatus *new_status);
void moxtel_conv_hide_new_pref_cb(const char *name, CorvaxPrefType type, gconstpointer value,
                                  gpointer data);
/* Cancels and clears a conversation's 600-second close timer. */
void moxtel_conv_cancel_close_timer(CorvaxConversation *conv);
void moxtel_conv_connect_pane_signals(void *handle);
/* The pane another IM of the same contact already has, or NULL. */
MoxtelConversation *moxtel_conv_find_contact_pane(CorvaxConversation *conv);
/* The IM of the contact of a buddy that has a pane: that pane's active conversation. */
CorvaxConversation *moxtel_conv_find_im_with_contact(CorvaxAccount *account, const char *name);

/* ---- gtkconv_display.cpp ---- */

void moxtel_conv_write_im(CorvaxConversation *conv, const char *who, const char *message,
                          CorvaxMessageFlags flags, time_t mtime);
void moxtel_conv_write_conv(CorvaxConversation *conv, const char *name, const char *alias,
                            const char *message, CorvaxMessageFlags flags, time_t mtime);
gboolean moxtel_conv_has_focus(CorvaxConversation *conv);
void moxtel_conv_send_confirm(CorvaxConversation *conv, const char *message);
gboolean moxtel_conv_custom_smiley_add(CorvaxConversation *conv, const char *smile,
                                       gboolean remote);
void moxtel_conv_custom_smiley_write(CorvaxConversation *conv, const char *smile,
                                     const guchar *data, gsize size);
void moxtel_conv_custom_smiley_close(CorvaxConversation *conv, const char *smile);
/* A new copy of a name shortened for display (the user part of a world address). */
char *get_pretty_name(const char *name);
GtkTextTag *get_buddy_tag(CorvaxConversation *conv, const char *who, CorvaxMessageFlags flags,
                          gboolean create);
/* '#' and six hexadecimal digits, or "" when the tag has no colour; a static buffer. */
const char *get_text_tag_color(GtkTextTag *tag);
void update_typing_icon(MoxtelConversation *gtkconv);
/* The nick colour table, built once against the background of the first pane. */
void moxtel_conv_build_nick_colors(GtkWidget *imhtml);
/* The colour of a sender's name, scaled for the view's background. */
GdkColor moxtel_conv_nick_color(GtkWidget *imhtml, const char *name);
/* Builds the hidden find bar of a pane into box. */
void moxtel_conv_setup_quickfind(MoxtelConversation *gtkconv, GtkWidget *box);
/* Reads the typing notice's style from a history view on its first style change. */
void moxtel_conv_imhtml_style_set_cb(GtkWidget *imhtml, GtkStyle *previous, gpointer data);

/* ---- gtkconv_input.cpp ---- */

/* Connects the handlers of a new pane's input line and history. */
void moxtel_conv_setup_input(MoxtelConversation *gtkconv);
/* The input's formatting from the active conversation's features. */
void moxtel_conv_default_formatize(MoxtelConversation *gtkconv);
void moxtel_conv_resize_entry(MoxtelConversation *gtkconv);
/* Deletes the input's text so that it cannot be undone. */
void moxtel_conv_clear_entry(MoxtelConversation *gtkconv);
gboolean moxtel_conv_refocus_entry_cb(GtkWidget *widget, GdkEventKey *event, gpointer data);
gboolean moxtel_conv_entry_key_press_cb(GtkWidget *entry, GdkEventKey *event, gpointer data);
gboolean moxtel_conv_stop_rclick_cb(GtkWidget *widget, GdkEventButton *event, gpointer data);
void moxtel_conv_register_commands(void);
void moxtel_conv_unregister_commands(void);
void moxtel_conv_spellcheck_pref_cb(const char *name, CorvaxPrefType type, gconstpointer value,
                                    gpointer data);
void moxtel_conv_entry_lines_pref_cb(const char *name, CorvaxPrefType type, gconstpointer value,
                                     gpointer data);

/* ---- gtkconv_state.cpp ---- */

void gtkconv_set_unseen(MoxtelConversation *gtkconv, MoxtelUnseenState state);
void moxtel_conv_update_fields(CorvaxConversation *conv, MoxtelConvFields fields);
void update_tab_icon(CorvaxConversation *conv);
void gray_stuff_out(MoxtelConversation *gtkconv);
const char *moxtel_conv_get_icon_stock(CorvaxConversation *conv);
/* The window icon list for the conversation's status, or NULL; owned by the module. */
GList *moxtel_conv_get_tab_icons(CorvaxConversation *conv);
gboolean moxtel_conv_create_tooltip(GtkWidget *tipwindow, gpointer data, int *w, int *h);
/* Builds the per-status window icon lists once, rendered with the first window. */
void moxtel_conv_build_status_icons(GtkWidget *window);
void moxtel_conv_start_anim(MoxtelConversation *gtkconv);
void moxtel_conv_stop_anim(MoxtelConversation *gtkconv);
void moxtel_conv_install_tab_label_colors(void);
void moxtel_conv_open_infopane_editor(MoxtelConversation *gtkconv);
/* Core and module signals this file follows. */
void moxtel_conv_connect_state_signals(void *handle);
void moxtel_conv_show_buddy_icons_pref_cb(const char *name, CorvaxPrefType type,
                                          gconstpointer value, gpointer data);
void moxtel_conv_animate_buddy_icons_pref_cb(const char *name, CorvaxPrefType type,
                                             gconstpointer value, gpointer data);
void moxtel_conv_show_protocol_icons_pref_cb(const char *name, CorvaxPrefType type,
                                             gconstpointer value, gpointer data);
/* Forgets the 11-second status timers of an account that goes away. */
void moxtel_conv_forget_account_timers(CorvaxAccount *account);

/* ---- gtkconvwin.cpp ---- */

/* The close operation of a pane (close button, menu, window destruction, middle click). */
gboolean moxtel_conv_close_pane(MoxtelConversation *gtkconv);
/* The window's keys, also for its inputs and histories; TRUE when handled. */
gboolean conv_keypress_common(MoxtelConversation *gtkconv, GdkEventKey *event);
void moxtel_conv_tab_pack(MoxtelWindow *win, MoxtelConversation *gtkconv);
void moxtel_conv_update_block_items(MoxtelWindow *win, CorvaxConversation *conv);
void moxtel_conv_close_on_tabs_pref_cb(const char *name, CorvaxPrefType type,
                                       gconstpointer value, gpointer data);
void moxtel_conv_tab_side_pref_cb(const char *name, CorvaxPrefType type, gconstpointer value,
                                  gpointer data);
/* The hidden window: never shown, not in the window list, not handed to the world layer. */
MoxtelWindow *moxtel_conv_window_new_hidden(void);

/* ---- gtkconv_placement.cpp ---- */

void moxtel_conv_placement_pref_cb(const char *name, CorvaxPrefType type, gconstpointer value,
                                   gpointer data);
void moxtel_conv_tabs_pref_cb(const char *name, CorvaxPrefType type, gconstpointer value,
                              gpointer data);
/* Tab dragging on a window's notebook. */
gboolean moxtel_conv_notebook_press_cb(GtkWidget *widget, GdkEventButton *event,
                                       MoxtelWindow *win);
gboolean moxtel_conv_notebook_release_cb(GtkWidget *widget, GdkEventButton *event,
                                         MoxtelWindow *win);
/* What is dropped on a pane. */
void moxtel_conv_dnd_recv(GtkWidget *widget, GdkDragContext *dc, guint x, guint y,
                          GtkSelectionData *sd, guint info, guint t,
                          MoxtelConversation *gtkconv);
/* The drop targets of a pane. */
const GtkTargetEntry *moxtel_conv_drop_targets(int *count);
/* Saves the window's position and size on "configure_event". */
gboolean moxtel_conv_configure_cb(GtkWidget *w, GdkEventConfigure *event, gpointer data);

/* ---- gtkconv_chat.cpp: the chat pane's user list ---- */

/* Builds the user list with its count label into box. */
void moxtel_conv_chat_setup_userlist(MoxtelConversation *gtkconv, GtkWidget *box);
void moxtel_conv_chat_add_users(CorvaxConversation *conv, GList *cbuddies, gboolean new_arrivals);
void moxtel_conv_chat_rename_user(CorvaxConversation *conv, const char *old_name,
                                  const char *new_name, const char *new_alias);
void moxtel_conv_chat_remove_users(CorvaxConversation *conv, GList *users);
void moxtel_conv_chat_update_user(CorvaxConversation *conv, const char *user);
/* Activating the topic entry. */
void moxtel_conv_topic_activate_cb(GtkWidget *entry, MoxtelConversation *gtkconv);
/* The participant menu for a name in the history. */
GtkWidget *moxtel_conv_chat_menu(CorvaxConversation *conv, const char *who);
/* A private message with a participant. */
void moxtel_conv_chat_do_im(CorvaxConversation *conv, const char *who);
/* The buddy of a participant on the chat's account: the one of that name, or of that nick
 * on the world's server; NULL when none. */
CorvaxBuddy *moxtel_conv_chat_find_buddy(CorvaxConversation *conv, const char *name);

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

/* The conversation windows. */

#include <glib.h>
#include <gtk/gtk.h>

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

/*
 * Conversations of the type (IM, chat or any) that have a pane, are its active conversation
 * and have unseen messages of at least min_state; with hidden_only, only those in the hidden
 * window. At most max_count (0: no limit). A new list for the caller to free.
 */
GList *moxtel_conversations_find_unseen_list(CorvaxConversationType type,
                                             MoxtelUnseenState min_state, gboolean hidden_only,
                                             guint max_count);

typedef struct _MoxtelConversation MoxtelConversation;
/* A conversation window; its first field is the top-level GtkWindow. */
typedef struct _MoxtelWindow MoxtelWindow;

/* The table this front end gives its conversations; a conversation is ours when its
 * ui_ops is this address. */
CorvaxConversationUiOps *moxtel_conversations_get_conv_ui_ops(void);
/* The conversation module's handle, on which its signals are registered. */
void *moxtel_conversations_get_handle(void);
/* The window that holds a conversation's pane. */
MoxtelWindow *moxtel_conv_get_window(MoxtelConversation *gtkconv);

/* FALSE when the member muted the pane's sounds. */
gboolean moxtel_conv_get_make_sound(MoxtelConversation *gtkconv);
/* TRUE when the pane's window is the hidden window. */
gboolean moxtel_conv_is_hidden(MoxtelConversation *gtkconv);
/* Shows a conversation in this front end; FALSE when nothing changed. */
gboolean moxtel_conv_attach_to_conversation(CorvaxConversation *conv);
/* Brings the conversation's window to the member. */
void moxtel_conv_present_conversation(CorvaxConversation *conv);
/* One item per conversation with a pane, to present it; returns the number of items. */
int moxtel_conversations_fill_menu(GtkWidget *menu, GList *convs);

G_END_DECLS

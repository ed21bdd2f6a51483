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
#include "gtkconv.h"

#include "corvax/debug.h"

extern "C" GList *moxtel_conversations_find_unseen_list(CorvaxConversationType type,
                                                        MoxtelUnseenState min_state,
                                                        gboolean hidden_only, guint max_count)
{
    /* No conversation has a pane until the conversation windows exist. */
    return nullptr;
}

namespace {
int conversations_handle;
} // namespace

extern "C" void *moxtel_conversations_get_handle(void) { return &conversations_handle; }

namespace {
// No slot is filled until the conversation windows exist, and nothing installs the table
// yet, so no conversation counts as this front end's.
CorvaxConversationUiOps conv_ui_ops{};
} // namespace

extern "C" CorvaxConversationUiOps *moxtel_conversations_get_conv_ui_ops(void) { return &conv_ui_ops; }

extern "C" MoxtelWindow *moxtel_conv_get_window(MoxtelConversation *gtkconv)
{
    g_return_val_if_fail(gtkconv != NULL, NULL);
    /* No pane is placed in a window until the conversation windows exist. */
    return nullptr;
}

// The conversation windows are not part of this build: no conversation has a pane, so
// none is hidden, none can be shown or presented, and a menu gets no items.
extern "C" gboolean moxtel_conv_is_hidden(MoxtelConversation *gtkconv)
{
    g_return_val_if_fail(gtkconv != NULL, FALSE);
    return FALSE;
}

extern "C" gboolean moxtel_conv_get_make_sound(MoxtelConversation *gtkconv)
{
    g_return_val_if_fail(gtkconv != NULL, TRUE);
    return TRUE; // without panes there is no pane to mute
}

extern "C" gboolean moxtel_conv_attach_to_conversation(CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, FALSE);
    corvax_debug_warning("gtkconv", "No conversation window can show %s in this build\n",
                         corvax_conversation_get_name(conv));
    return FALSE;
}

extern "C" void moxtel_conv_present_conversation(CorvaxConversation *conv)
{
    g_return_if_fail(conv != NULL);
    corvax_debug_warning("gtkconv", "No conversation window can present %s in this build\n",
                         corvax_conversation_get_name(conv));
}

extern "C" int moxtel_conversations_fill_menu(GtkWidget *menu, GList *convs)
{
    g_return_val_if_fail(menu != NULL, 0);
    g_return_val_if_fail(convs != NULL, 0);
    return 0;
}

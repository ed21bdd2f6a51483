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

extern "C" MoxtelWindow *moxtel_conv_get_window(MoxtelConversation *gtkconv)
{
    g_return_val_if_fail(gtkconv != NULL, NULL);
    /* No pane is placed in a window until the conversation windows exist. */
    return nullptr;
}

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
 * Calls the friends list makes into modules that join the library later (the conversation
 * windows and a few front-end and world services). They are weak references: until the module
 * is linked in, the symbol is NULL and the caller does without it.
 */

#include <gtk/gtk.h>

#include <corvax/conversation.h>

#include "gtkconv.h"

G_BEGIN_DECLS

typedef struct _MoxtelConversation MoxtelConversation;

/* The conversation windows. */
gboolean moxtel_conv_is_hidden(MoxtelConversation *gtkconv) __attribute__((weak));
void moxtel_conv_present_conversation(CorvaxConversation *conv) __attribute__((weak));
void moxtel_conversations_fill_menu(GtkWidget *menu, GList *convs) __attribute__((weak));
void *moxtel_conversations_get_handle(void) __attribute__((weak));
void moxtel_conv_attach_to_conversation(CorvaxConversation *conv) __attribute__((weak));

/* The preferences window and the account windows. */
void moxtel_prefs_show(void) __attribute__((weak));
void *moxtel_account_get_handle(void) __attribute__((weak));

/* The world layer's window behaviour and web pages. */
void ostrel_initMoxtelWindow(GtkWindow *window, int type) __attribute__((weak));
void ostrel_launchWebProfile(const gchar *user_name) __attribute__((weak));

G_END_DECLS

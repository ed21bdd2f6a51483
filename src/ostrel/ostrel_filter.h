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
 * The world layer's hooks on the conversation path: the language filter, which masks a fixed
 * list of offensive words in what a conversation is about to show, and the routing of the
 * world's slash commands to the 3D client.
 */

#include <glib.h>

#include <corvax/account.h>
#include <corvax/conversation.h>

G_BEGIN_DECLS

/* What every listed word becomes in plain text, and in markup. */
#define OSTREL_FILTER_MASK "!#@&%"
#define OSTREL_FILTER_MASK_MARKUP "!#@&amp;%"

/* The first len bytes of text (-1: all of it) with every listed word, in any ASCII letter
 * case and also inside a longer word, replaced by OSTREL_FILTER_MASK. New string; NULL text
 * gives "". */
gchar *filterPlainText(const gchar *text, gssize len);

/* Markup about to be shown, with the listed words masked in its text only: tags (names,
 * attribute values, comments) and entities stay byte for byte, and the mask is written
 * escaped. A part from "<html>" to after the next "</html>" is masked only between its
 * "<body>" and "</body>" (the whole part when it has no "<body>"); the literal tags are found
 * case-sensitively. New string. */
gchar *ostrel_filterMarkup(const gchar *markup);

/* Handler of "displaying-im-msg" (type 1) and "displaying-chat-msg" (type 2): masks the
 * message in place when the switch of its type is on. Never drops the message (FALSE). */
gboolean languageFilterCallback(CorvaxAccount *account, const char *sender, char **message,
                                CorvaxConversation *conv, CorvaxMessageFlags flags, gpointer type);

/* Handler of "command-filter", with the command without its slash: 0 handled here (sent to
 * the 3D client), 1 let the core run it (possibly after sending it), -1 none of the world's
 * commands. */
int slashCommandFilter(CorvaxConversation *conv, const char *command);

G_END_DECLS

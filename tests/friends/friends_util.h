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

/* What the friends-list tests share: accounts, the window's widgets found by kind and text. */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/connection.h>

#include <string>
#include <vector>

#include "gtkblist.h"

namespace friends_test {

MoxtelBuddyList *gtkblist();
/* The friends list shown at a usable size, its page of friends in front. */
void show_list();

/* A new loopback account enabled for the program's UI, signed on. */
CorvaxAccount *account(const char *name);
/* A connection attempt of a disconnected account that fails with that error. */
void fail_login(CorvaxAccount *account, CorvaxConnectionError reason, const char *text);
/* A friend the account's server reports, with that status (NULL: offline). */
CorvaxBuddy *friend_of(CorvaxAccount *account, const char *who, const char *alias,
                       const char *status = "available");
/* Removes every account and every contact, chat and group but the presence groups. */
void wipe();

/* Runs the main loop until nothing is pending; moves the virtual clock by ms first. */
void drain(guint64 advance_ms = 0);

/* Every widget below root (internal children too) of the type, in depth-first order. */
std::vector<GtkWidget *> widgets_of(GtkWidget *root, GType type);
/* The text of every label below root, joined by "|". */
std::string label_texts(GtkWidget *root);
/* The button below root whose label reads text (mnemonic and markup left out), or NULL. */
GtkWidget *button_labelled(GtkWidget *root, const char *text);
/* The pages of a scroll book. */
std::vector<GtkWidget *> book_pages(GtkWidget *book);

/* Every shown toplevel dialog (GtkDialog) whose title is given (NULL: any). */
std::vector<GtkWidget *> dialogs(const char *title = nullptr);
/* Answers a dialog with the button labelled text. */
bool answer(GtkWidget *dialog, const char *text);
void destroy_dialogs();

/* The node's row in the friends tree, or NULL (free it). */
GtkTreePath *row_path(CorvaxBlistNode *node);
/* Events the friends tree gets as from the X server, through its handlers; what they
 * answered. */
gboolean press_row(CorvaxBlistNode *node, guint button, GdkEventType type = GDK_BUTTON_PRESS,
                   guint state = 0);
gboolean key(GtkWidget *widget, guint keyval, guint state = 0);
/* The pointer rests on the node's row for the tooltip delay; the card shown, or NULL. */
GtkWidget *hover(CorvaxBlistNode *node);
/* Selects the row (and lets the selection settle). */
void select(CorvaxBlistNode *node);
/* The row's markup text; how many rows the node's row has under it; its iterator. */
std::string row_markup(CorvaxBlistNode *node);
int rows_under(CorvaxBlistNode *node);
bool row_iter(CorvaxBlistNode *node, GtkTreeIter *iter);
/* The node of the tree's cursor row. */
CorvaxBlistNode *cursor_node();

/* A picture of the widget's window under the build folder's "screenshots"; its path. */
std::string screenshot(const std::string &name, GtkWidget *widget, int margin = 0);

} // namespace friends_test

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

/* The friends list as its tests see it: the core started once per process on a fresh user
 * folder with the loopback protocol, the front end's event loop on a virtual clock, and the
 * window built as at start-up. Helpers read the tree's rows. */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/blist.h>

#include <string>
#include <vector>

#include "gtkblist.h"

namespace blist_test {

extern const char *const kUi;

/* A new enabled loopback account, signed on. */
CorvaxAccount *new_account(const char *name);
/* Removes every account and every node but the presence groups. */
void wipe();
/* Runs the main loop until nothing is pending, and the virtual clock by ms. */
void drain(guint64 advance_ms = 0);

MoxtelBuddyList *gtkblist();
GtkTreeModel *model();

/* The group row's title ("Friends Online"), "" when the group has no row. */
std::string group_of_row(CorvaxBlistNode *node);
/* The nodes of the rows under the named group, in row order. */
std::vector<CorvaxBlistNode *> rows_in_group(const char *group);
/* How many rows of the whole tree show the node. */
int rows_for(CorvaxBlistNode *node);
/* A column of the node's row; FALSE when it has none. */
bool row_iter(CorvaxBlistNode *node, GtkTreeIter *iter);
std::string row_markup(CorvaxBlistNode *node);

/* A buddy that the server reports (roster entry), online with status or offline. */
CorvaxBuddy *friend_of(CorvaxAccount *account, const char *who, const char *alias,
                       const char *status = "available");

/* Shows the friends list at width by height, lets it draw, and saves it as file in the build
 * folder; FALSE when no picture could be taken. */
bool save_window_picture(int width, int height, const char *file);

/* Same pixels, same size. */
bool same_pixbuf(GdkPixbuf *a, GdkPixbuf *b);
GdkPixbuf *stock_icon(const char *stock, const char *size_name);

} // namespace blist_test

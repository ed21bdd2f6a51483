/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

/* The pounce windows as their tests see them: the core started once per process on a fresh
 * user folder with the loopback protocol and the program's modules in their order. */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/pounce.h>

#include <string>
#include <vector>

#include "gtkpounce.h"

namespace pounce_test {

/* A new enabled loopback account, signed on. */
CorvaxAccount *new_account(const char *name);
/* A friend on the account's list, with a presence ("available", "away", ..., or "offline"). */
void add_friend(CorvaxAccount *account, const char *who, const char *status = "available");
/* Removes every account, pounce, buddy-list item and window the tests opened. */
void wipe();
void drain(guint64 advance_ms = 0);

/* The one shown window of that title, or NULL. */
GtkWidget *window_titled(const std::string &title);
/* Clicks the button labelled text under root; FALSE when there is none or it is insensitive. */
bool click(GtkWidget *root, const std::string &text);
void set_active(GtkWidget *toggle, bool on);
bool active(GtkWidget *toggle);
bool sensitive(GtkWidget *w);

/* The pounce's stored form in the user folder, written now. */
std::string pounces_file();
/* The user folder's path of name. */
std::string user_file(const std::string &name);

/* The shown dialogs whose labels hold text. */
std::vector<GtkWidget *> dialogs_saying(const std::string &text);

/* Saves the window as a PNG in the build folder; the path, or "" when it failed. */
std::string save_picture(GtkWidget *window, const std::string &name);

} // namespace pounce_test

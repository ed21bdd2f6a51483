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
 * The option menu of accounts that forms ask with. It follows the core: it rebuilds itself
 * whenever an account signs on or off, is added or removed, keeping the chosen account.
 */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/request.h>

G_BEGIN_DECLS

/* Called on every change of the choice with (the chosen item, its account, user data). */
typedef void (*MoxtelAccountMenuChanged)(GtkWidget *item, CorvaxAccount *account,
                                         gpointer user_data);

/* A shown option menu of the accounts of the current connections, or of all accounts with
 * show_all; filter (or NULL) keeps an account when it answers TRUE. default_account (or
 * NULL) is shown first. cb (or NULL) is a MoxtelAccountMenuChanged. */
GtkWidget *moxtel_account_option_menu_new(CorvaxAccount *default_account, gboolean show_all,
                                          GCallback cb, CorvaxFilterAccountFunc filter,
                                          gpointer user_data);
/* The chosen account, or NULL when nothing is chosen. */
CorvaxAccount *moxtel_account_option_menu_get_selected(GtkWidget *optmenu);
/* Chooses the account; nothing happens when the menu does not offer it. */
void moxtel_account_option_menu_set_selected(GtkWidget *optmenu, CorvaxAccount *account);

G_END_DECLS

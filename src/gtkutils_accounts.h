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
 * What forms that ask for an account and a contact share: the option menu of accounts, which
 * follows the core (it rebuilds itself whenever an account signs on or off, is added or
 * removed, keeping the chosen account); completion of contact names in an entry, from the
 * buddy list and the names of IM logs, which also chooses the contact's account in a linked
 * account menu; and an option menu of the protocol plug-ins.
 */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/log.h>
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

/* A shown option menu of the protocol plug-ins, the one with protocol id (or none) shown first;
 * cb (or NULL) is called on every change with (the chosen item, its protocol id, user data).
 * Besides "vexo-jabber" it offers Google Talk, Facebook (XMPP) and World of Ostrel, all of
 * that protocol. */
GtkWidget *moxtel_protocol_option_menu_new(const char *id, GCallback cb, gpointer user_data);
/* The protocol id of the chosen item, or NULL. */
const char *moxtel_protocol_option_menu_get_selected(GtkWidget *optmenu);

/* One name the completion offers: a buddy, or the log set of someone not on the list. */
typedef struct {
    gboolean is_buddy;
    union {
        CorvaxBuddy *buddy;
        CorvaxLogSet *logged_buddy;
    } entry;
} MoxtelBuddyCompletionEntry;

/* TRUE lets the name into the completion. */
typedef gboolean (*MoxtelFilterBuddyCompletionEntryFunc)(const MoxtelBuddyCompletionEntry *completion_entry,
                                                         gpointer user_data);

/* Completes contact names in entry; choosing one also chooses its account in accountopt (an
 * account option menu, or NULL). Without a filter the default filter is used with FALSE. */
void moxtel_setup_screenname_autocomplete_with_filter(GtkWidget *entry, GtkWidget *accountopt,
                                                      MoxtelFilterBuddyCompletionEntryFunc filter_func,
                                                      gpointer user_data);
void moxtel_setup_screenname_autocomplete(GtkWidget *entry, GtkWidget *accountopt, gboolean all);
/* With all_accounts TRUE every name passes; otherwise a buddy whose account is connected, and
 * a log set whose account exists and is connected. */
gboolean moxtel_screenname_autocomplete_default_filter(const MoxtelBuddyCompletionEntry *completion_entry,
                                                       gpointer all_accounts);

G_END_DECLS

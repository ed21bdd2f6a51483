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

/* Calls between the core's object-model modules that are not part of the public API. */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/status.h>

#include <string>

G_BEGIN_DECLS

/* model.cpp: the object-model areas, started and stopped by the core */
void corvax_model_init(void);
void corvax_model_uninit(void);

/* syslog.cpp: the system log, written from the account and buddy signals */
void corvax_syslog_init(void);
void corvax_syslog_uninit(void);

/* status.cpp */
void corvax_presence_emit_change(CorvaxPresence *presence, CorvaxStatus *old_status,
                                 CorvaxStatus *new_status);

/* account.cpp */
void corvax_account_set_current_error_internal(CorvaxAccount *account,
                                               CorvaxConnectionError type,
                                               const char *description);
void corvax_accounts_schedule_save(void);
void corvax_account_status_changed_internal(CorvaxAccount *account, CorvaxStatus *old_status,
                                            CorvaxStatus *new_status);

/* blist.cpp */
void corvax_blist_buddy_presence_changed(CorvaxBuddy *buddy, CorvaxStatus *old_status,
                                         CorvaxStatus *new_status);
void corvax_blist_buddy_idle_changed(CorvaxBuddy *buddy, gboolean old_idle, gboolean idle);

CorvaxBlistNode *corvax_blist_get_last_sibling_or_null(void);
CorvaxBlistNode *corvax_blist_node_get_last_child_or_null(CorvaxBlistNode *node);

/* conversation.cpp */
void corvax_conversations_account_disconnected(CorvaxAccount *account);
void corvax_conversations_account_connected(CorvaxAccount *account);
void corvax_conversation_destroy_all_for_account(CorvaxAccount *account);
/* Cancels the account's unfinished transfers (before the account goes). */
void corvax_xfers_cancel_all_for_account(CorvaxAccount *account);

/* pounce.cpp */
void corvax_pounces_presence_changed(CorvaxBuddy *buddy, CorvaxStatus *old_status,
                                     CorvaxStatus *new_status);

G_END_DECLS

/* The protocol's normalised form of name for the account. */
std::string corvax_model_normalize(const CorvaxAccount *account, const char *name);

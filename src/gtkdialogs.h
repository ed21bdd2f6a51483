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
 * Small standard dialogs: the new-private-message, user-information and user-log forms,
 * opening a private conversation with a user, alias prompts, confirmations before removing or
 * merging friends-list items, and the help windows. The forms, prompts and confirmations are
 * the core's requests; moxtel_dialogs_destroy_all closes every one still open.
 */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/blist.h>

G_BEGIN_DECLS

/* Asks for an avatar name and opens a private conversation with it. */
void moxtel_dialogs_im(void);
/* Opens (or finds) the private conversation with username on the account and presents it. */
void moxtel_dialogs_im_with_user(CorvaxAccount *account, const char *username);
/* Asks for a name and shows that user's information. */
void moxtel_dialogs_info(void);
/* Asks for a name and shows the logs of conversations with that user. */
void moxtel_dialogs_log(void);

void moxtel_dialogs_alias_contact(CorvaxContact *contact);
void moxtel_dialogs_alias_buddy(CorvaxBuddy *buddy);
void moxtel_dialogs_alias_chat(CorvaxChat *chat);

/* Asks before renaming source to new_name, the name of another group it then joins. */
void moxtel_dialogs_merge_groups(CorvaxGroup *source, const char *new_name);
void moxtel_dialogs_remove_group(CorvaxGroup *group);
void moxtel_dialogs_remove_buddy(CorvaxBuddy *buddy);
void moxtel_dialogs_remove_contact(CorvaxContact *contact);
void moxtel_dialogs_remove_chat(CorvaxChat *chat);

void moxtel_dialogs_about(void);
void moxtel_dialogs_buildinfo(void);
void moxtel_dialogs_developers(void);
void moxtel_dialogs_translators(void);

/* Closes every form, prompt and confirmation of this module that is still open. */
void moxtel_dialogs_destroy_all(void);

G_END_DECLS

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
 * Small standard dialogs: the new-private-message prompt, opening a private conversation
 * with a user, and the help windows.
 */

#include <gtk/gtk.h>

#include <corvax/account.h>

G_BEGIN_DECLS

/* Asks for an avatar name and opens a private conversation with it. */
void moxtel_dialogs_im(void);
/* Opens (or finds) the private conversation with username on the account and presents it. */
void moxtel_dialogs_im_with_user(CorvaxAccount *account, const char *username);
void moxtel_dialogs_about(void);
/* Destroys the dialogs that live only while a connection is up. */
void moxtel_dialogs_destroy_all(void);

G_END_DECLS

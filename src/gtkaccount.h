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

/* The front end's account module: the account UI operations (a contact added the member,
 * wants to be authorised, should be added to the list: each a question through the core's
 * requests) and its handle, on which "account-modified" is registered. */

#include <glib.h>

#include "corvax/account.h"

G_BEGIN_DECLS

CorvaxAccountUiOps *moxtel_accounts_get_ui_ops(void);

void *moxtel_account_get_handle(void);
void moxtel_account_init(void);
void moxtel_account_uninit(void);

G_END_DECLS

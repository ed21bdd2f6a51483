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

/* Blocking and permitting users: the member confirms, then the account's lists change here and
 * the world's web service is told. */

#include <glib.h>

#include <corvax/account.h>

G_BEGIN_DECLS

/* Asks to block a user (name NULL: asks for the name); display_name may be NULL. */
void moxtel_request_add_block(CorvaxAccount *account, const char *name, const char *display_name);
/* Asks to let a user contact the member again. */
void moxtel_request_add_permit(CorvaxAccount *account, const char *name, const char *display_name);

G_END_DECLS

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

/* Pounces: what the program does when a friend comes, goes or writes. */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/pounce.h>

G_BEGIN_DECLS

/* Opens the editor of a pounce, or of a new one for the account and friend's name (either may
 * be NULL). This build has no pounce editor yet: the member is told so. */
void moxtel_pounce_editor_show(CorvaxAccount *account, const char *name, CorvaxPounce *cur_pounce);

G_END_DECLS

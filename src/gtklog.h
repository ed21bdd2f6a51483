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

/* The conversation logs as the member reads them. */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/log.h>

G_BEGIN_DECLS

/* The logs of one friend (IM) or room (chat) on an account, and the merged logs of all the
 * friends of a contact. This build has no log viewer yet: the member is told so. */
void moxtel_log_show(CorvaxLogType type, const char *buddyname, CorvaxAccount *account);
void moxtel_log_show_contact(CorvaxContact *contact);

G_END_DECLS

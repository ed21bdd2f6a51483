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
 * The connection UI operations: sign-on progress and the network's state shown in the
 * friends list's status box, and reconnection. After an error that the core does not count
 * as fatal the account is connected again by a one-shot timer, first after a random 8 to 60
 * seconds, then after twice the previous wait, at most 10 minutes; a successful sign-on, the
 * network coming back or the account's removal starts the sequence over. A fatal error
 * disables the account instead. Losing the network signs every account off, keeping its
 * password in memory, and its return signs them on again at once.
 */

#include <glib.h>

#include "corvax/connection.h"

G_BEGIN_DECLS

CorvaxConnectionUiOps *moxtel_connections_get_ui_ops(void);
void *moxtel_connection_get_handle(void);
void moxtel_connection_init(void);
void moxtel_connection_uninit(void);

G_END_DECLS

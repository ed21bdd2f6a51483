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

/* Network state: whether the machine is online, as GIO's network monitor sees it, and the
 * change signal "network-configuration-changed" on corvax_network_get_handle(), emitted for
 * every change the monitor reports. When the availability changes the connection UI
 * operations hear it (network_connected / network_disconnected). */

#include <glib.h>

G_BEGIN_DECLS

/* What the monitor said last (TRUE before the core starts). */
gboolean corvax_network_is_available(void);
/* Sets the known state as a change of the monitor would. */
void corvax_network_force_online(void);
void corvax_network_set_available(gboolean available);
/* Emits "network-configuration-changed". */
void corvax_network_configuration_changed(void);

void *corvax_network_get_handle(void);
void corvax_network_init(void);
void corvax_network_uninit(void);

G_END_DECLS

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
 * The status selector at the foot of the friends list. Only its connection indications exist
 * so far: whether accounts are signing on (with the frame of the connecting animation) and
 * whether the network is reachable. The friends list has no status box yet, so the
 * connection operations hand these a NULL box, which is ignored.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

typedef struct _MoxtelStatusBox MoxtelStatusBox;
#define MOXTEL_STATUS_BOX(obj) ((MoxtelStatusBox *)(obj))

void moxtel_status_box_set_network_available(MoxtelStatusBox *box, gboolean available);
void moxtel_status_box_set_connecting(MoxtelStatusBox *box, gboolean connecting);
void moxtel_status_box_pulse_connecting(MoxtelStatusBox *box);

G_END_DECLS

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

/* The front end's notices: the core's notify table, and "xmpp-message-error" on the core's
 * connections handle (primary, secondary and message text), emitted in place of a formatted
 * notice about an undeliverable XMPP message. */

#include <glib.h>

#include "corvax/notify.h"

G_BEGIN_DECLS

CorvaxNotifyUiOps *moxtel_notify_get_ui_ops(void);
void *moxtel_notify_get_handle(void);
void moxtel_notify_init(void);
void moxtel_notify_uninit(void);

G_END_DECLS

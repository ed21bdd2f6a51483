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
 * The front end's notices: the core's notify table (messages, formatted texts, user
 * information, search results, new mail and links), the new-mail and fired-pounce lists, and
 * "xmpp-message-error" on the core's connections handle (primary, secondary and message
 * text), emitted in place of a formatted notice about an undeliverable XMPP message.
 */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/notify.h>
#include <corvax/pounce.h>

G_BEGIN_DECLS

CorvaxNotifyUiOps *moxtel_notify_get_ui_ops(void);
void *moxtel_notify_get_handle(void);
void moxtel_notify_init(void);
void moxtel_notify_uninit(void);

/* The kinds of event list. */
typedef enum {
    MOXTEL_NOTIFY_MAIL = 0,
    MOXTEL_NOTIFY_POUNCE = 1
} MoxtelNotifyType;

/* Adds a fired pounce to the "New Pounces" list (message may be NULL). */
void moxtel_notify_pounce_add(CorvaxAccount *account, CorvaxPounce *pounce, const char *alias,
                              const char *event, const char *message, const char *date);

G_END_DECLS

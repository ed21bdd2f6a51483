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
 * the world's web service is told; and the privacy window with each account's mode and its
 * allow and block lists. */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/privacy.h>

G_BEGIN_DECLS

/* Asks to block a user (name NULL: asks for the name); display_name may be NULL. Blocking a
 * user of the world's IM server also blocks them on the world's web site and ends the
 * friendship there; anyone else is blocked on this account only. */
void moxtel_request_add_block(CorvaxAccount *account, const char *name, const char *display_name);
/* Asks to let a user contact the member again: off the block list, and unblocked on the web
 * site for a user of the world's IM server. */
void moxtel_request_add_permit(CorvaxAccount *account, const char *name, const char *display_name);

/* The "Privacy" window; needs a connection. */
void moxtel_privacy_dialog_show(void);
void moxtel_privacy_dialog_hide(void);

CorvaxPrivacyUiOps *moxtel_privacy_get_ui_ops(void);
void moxtel_privacy_init(void);

G_END_DECLS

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
 * The core's questions as dialogs: a line or a text, a choice, one of several actions, a
 * file or a folder, and forms of many fields. The table is installed at start-up; every
 * dialog answers through the core, which then closes it.
 */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/request.h>

G_BEGIN_DECLS

CorvaxRequestUiOps *moxtel_request_get_ui_ops(void);

/* Packs the account's small protocol picture, with the account's user name as its tooltip,
 * at the end of the box; nothing without an account or a picture. */
void moxtel_widget_decorate_account(GtkWidget *cont, CorvaxAccount *account);

G_END_DECLS

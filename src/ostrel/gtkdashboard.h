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
 * The dashboard: a small skinned window from "dashboard.xml" with the member's world name,
 * credit and reward balances and fame level from the web service, and six picture buttons
 * into the world's web site. One at a time; it closes when a connection signs off. A
 * reply is shown only on the dashboard that asked for it, for the member it asked for.
 */

#include <gtk/gtk.h>

#include "oaccount.h"

G_BEGIN_DECLS

/* Opens the dashboard for the account's world user, or brings it to the front when it
 * shows that user already (names compared without regard to case). */
void ostrel_showDashboard(OstrelAccount *account);
void ostrel_hideDashboard(void);
/* TRUE when a dashboard was opened for this user name in this run, and also when the record
 * or its user name is missing. */
gboolean ostrel_dashboardAlreadyDisplayed(OstrelAccount *account);

/* The open dashboard's window, NULL when none. */
GtkWidget *ostrel_getDashboardWindow(void);

G_END_DECLS

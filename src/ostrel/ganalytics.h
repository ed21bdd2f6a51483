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

/* Page views of the tray's events for the analytics service, with the visitor and visit
 * bookkeeping in "ga.ini" in the patcher's folder. Without that file nothing is sent. The
 * visit is saved back into the file once the collector answered the page view; a view
 * that fails is only logged. The collector's address is a build setting that
 * $OSTREL_ANALYTICS_URL replaces. */

#include <glib.h>

#include <corvax/util.h>

G_BEGIN_DECLS

/* Records one page view; log_sink is not used. FALSE without a folder or a state file, and
 * when the tracking ends (the file is removed); TRUE otherwise. */
gboolean GA(const gchar *page, gpointer log_sink, const gchar *folder, gboolean first_entry, gboolean track_once);

/* Starts the asynchronous GET; its answer is logged when it comes. TRUE when it was sent:
 * then the status is 0, the result text empty and the description says that no answer
 * came yet; FALSE with the status 499 when it could not be sent. */
gboolean GetBrowserPage(const gchar *url, gchar **result_text, gpointer log_sink, guint *status_code,
                        gchar **status_description);

/* Completion of a fetch whose data is a copy of its URL (freed here): logs the outcome. */
void GACallback(CorvaxUtilFetchUrlData *url_data, gpointer data, const gchar *text, gsize len, const gchar *error);

G_END_DECLS

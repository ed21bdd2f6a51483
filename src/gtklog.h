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
 * The log viewer: the conversation logs with one friend or room, with all the friends of a
 * contact, or the system log, listed by month and date and shown one at a time; the logs can
 * be searched, a finished log deleted and the logs folder opened. One viewer per friend, room
 * or contact; opening it again brings it to the front. The module's signal:
 *   "log-displaying" (MoxtelLogViewer *viewer, CorvaxLog *log): before a log is shown.
 */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/log.h>

G_BEGIN_DECLS

typedef struct _MoxtelLogViewer MoxtelLogViewer;

struct _MoxtelLogViewer {
    GList *logs;             /* the CorvaxLog * shown, owned */
    GtkWidget *window;       /* the dialog */
    GtkTreeStore *treestore; /* 0: the row's text as markup; 1: its log, or NULL for a month */
    GtkWidget *treeview;
    GtkWidget *imhtml;
    GtkWidget *entry;        /* the search text */
    CorvaxLogReadFlags flags; /* of the log shown */
    char *search;            /* the search the list shows, or NULL */
    GtkWidget *label;        /* the heading */

    void *key;               /* the viewer's place among the open ones; NULL for the system log */
    CorvaxLog *pending_delete; /* the log the open delete question is about */
    guint search_idle;       /* the pending highlight of the search in the shown log */
};

/* The logs with one friend (CORVAX_LOG_IM) or in one room (CORVAX_LOG_CHAT). */
void moxtel_log_show(CorvaxLogType type, const char *buddyname, CorvaxAccount *account);
/* The logs with every friend of the contact, merged. */
void moxtel_log_show_contact(CorvaxContact *contact);
void moxtel_syslog_show(void);

void *moxtel_log_get_handle(void);
/* Registers "log-displaying". */
void moxtel_log_init(void);
void moxtel_log_uninit(void);

G_END_DECLS

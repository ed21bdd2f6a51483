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
 * Conversation logs: one file per conversation session under "logs" in the user folder
 * (logs/<protocol>/<account>/<name>/<time>.txt, a chat's folder ending in ".chat", the
 * system log's named ".system"), written as messages arrive and read back by the log viewer.
 * Only what was written is listed. Names from the network stay one plain folder name inside
 * the account's folder.
 */

#include <glib.h>
#include <time.h>

#include <corvax/account.h>
#include <corvax/conversation.h>

G_BEGIN_DECLS

typedef struct _CorvaxLog CorvaxLog;
typedef struct _CorvaxLogSet CorvaxLogSet;

typedef enum {
    CORVAX_LOG_IM = 0,
    CORVAX_LOG_CHAT = 1,
    CORVAX_LOG_SYSTEM = 2
} CorvaxLogType;

typedef enum {
    CORVAX_LOG_READ_NO_NEWLINE = 1  /* the text is markup; do not turn newlines into breaks */
} CorvaxLogReadFlags;

struct _CorvaxLog {
    CorvaxLogType type;
    char *name;
    CorvaxAccount *account;
    CorvaxConversation *conv;  /* while the conversation writes it */
    time_t time;               /* when the session began */
    void *logger_data;         /* the core's */
    struct tm *tm;
};

struct _CorvaxLogSet {
    CorvaxLogType type;
    char *name;
    CorvaxAccount *account;  /* may be NULL when the account is gone */
    gboolean buddy;          /* the name is on the buddy list */
    char *normalized_name;
};

CorvaxLog *corvax_log_new(CorvaxLogType type, const char *name, CorvaxAccount *account,
                          CorvaxConversation *conv, time_t time, const struct tm *tm);
void corvax_log_free(CorvaxLog *log);
void corvax_log_write(CorvaxLog *log, CorvaxMessageFlags type, const char *from, time_t time,
                      const char *message);
/* The text of the log, newly allocated; flags gets how it must be shown. */
char *corvax_log_read(CorvaxLog *log, CorvaxLogReadFlags *flags);
/* Whether the log's text (as written, not its markup) holds text, without regard to case:
 * what searching the logs asks. */
gboolean corvax_log_matches(CorvaxLog *log, const char *text);
/* The start time in a log file's name ("YYYYmmddHHMMSS.txt", local time); FALSE for any other
 * name. */
gboolean corvax_log_parse_file_name(const char *basename, struct tm *tm);
/* The logs of one conversation partner, newest first (a new list of new logs). */
GList *corvax_log_get_logs(CorvaxLogType type, const char *name, CorvaxAccount *account);
/* A new table of CorvaxLogSet * (keys and values), destroy with g_hash_table_destroy. */
GHashTable *corvax_log_get_log_sets(void);
GList *corvax_log_get_system_logs(CorvaxAccount *account);
int corvax_log_get_size(CorvaxLog *log);
int corvax_log_get_total_size(CorvaxLogType type, const char *name, CorvaxAccount *account);
/* How much was said lately: each log counts by its size, less the older it is. */
int corvax_log_get_activity_score(CorvaxLogType type, const char *name, CorvaxAccount *account);
gboolean corvax_log_is_deletable(CorvaxLog *log);
gboolean corvax_log_delete(CorvaxLog *log);
/* The folder holding the logs of that name (newly allocated). */
char *corvax_log_get_log_dir(CorvaxLogType type, const char *name, CorvaxAccount *account);
/* Newest first. */
gint corvax_log_compare(gconstpointer y, gconstpointer z);
gint corvax_log_set_compare(gconstpointer y, gconstpointer z);
void corvax_log_set_free(CorvaxLogSet *set);

void *corvax_log_get_handle(void);
/* Also start and stop the system log, which follows the accounts' and buddies' signals: after
 * the accounts and the buddy list at init, and once the accounts signed off at uninit. */
void corvax_log_init(void);
void corvax_log_uninit(void);

G_END_DECLS

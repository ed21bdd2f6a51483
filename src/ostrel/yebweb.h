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
 * Client of the world's web services: HTTP GETs under the web-service prefix of the game
 * id, made through the core's fetch on the main loop. Requests that act for the member
 * first validate the member's name and password and carry the cookies of that reply.
 * A transport failure is retried on a timer (10 attempts 3 s apart until the first reply
 * of the run, 3 attempts 1 s apart afterwards) before the error callback is called.
 *
 * Result codes: 0 success; -1 reply missing, unparsable or without the expected content;
 * any other value is the server's own code. Every request returns TRUE when it started;
 * a chain then ends exactly once, in the result or the error callback (a missing error
 * callback is simply not called).
 */

#include <glib.h>

G_BEGIN_DECLS

typedef struct {
    int userId;
    gchar *userName;
    gchar *gameName;    /* may be NULL */
} GameLoginRecord;

typedef struct {
    int credits;
    int rewards;
} UserBalanceRecord;

typedef struct {
    int levelId;
    int progToNextLevel;  /* percent, 0 to 100 */
} FameInfoRecord;

/* Records and strings handed to callbacks are valid only during the call, except the
 * string list, which passes to the callee with its strings. */
typedef void (*OstrelFetchRecordCallback)(int result, gpointer record, gpointer user_data);
typedef void (*OstrelFetchStringCallback)(int result, const gchar *text, gpointer user_data);
typedef void (*OstrelFetchStringListCallback)(int result, GList *strings, gpointer user_data);
typedef void (*OstrelGenericCallback)(int result, gpointer user_data);
typedef void (*OstrelHttpErrorCallback)(const gchar *error_message, gpointer user_data);

gboolean ostrel_requestUserIdAndName(const gchar *email, OstrelFetchRecordCallback callback,
                                     OstrelHttpErrorCallback error_callback, gpointer user_data);
gboolean ostrel_requestProfileImageUrl(const gchar *user_name, OstrelFetchStringCallback callback,
                                       OstrelHttpErrorCallback error_callback, gpointer user_data);
gboolean ostrel_requestUserBalance(int user_id, OstrelFetchRecordCallback callback,
                                   OstrelHttpErrorCallback error_callback, gpointer user_data);
gboolean ostrel_requestFameInfo(int user_id, OstrelFetchRecordCallback callback,
                                OstrelHttpErrorCallback error_callback, gpointer user_data);
gboolean ostrel_requestPatchUrl(int game_id, OstrelFetchStringCallback callback,
                                OstrelHttpErrorCallback error_callback, gpointer user_data);
gboolean ostrel_getBlockedUsers(OstrelFetchStringListCallback callback, OstrelHttpErrorCallback error_callback,
                                gpointer user_data);
gboolean ostrel_getPlayerUrl(const gchar *peerUserName, OstrelFetchStringCallback callback,
                             OstrelHttpErrorCallback error_callback, gpointer user_data);
gboolean ostrel_addFriend(const gchar *player, OstrelGenericCallback callback, OstrelHttpErrorCallback error_callback,
                          gpointer user_data);
gboolean ostrel_removeFriend(const gchar *player, OstrelGenericCallback callback,
                             OstrelHttpErrorCallback error_callback, gpointer user_data);
gboolean ostrel_blockUser(const gchar *player, OstrelGenericCallback callback, OstrelHttpErrorCallback error_callback,
                          gpointer user_data);
gboolean ostrel_unblockUser(const gchar *player, OstrelGenericCallback callback,
                            OstrelHttpErrorCallback error_callback, gpointer user_data);
/* The web service offers no search: always FALSE. */
gboolean ostrel_searchUser(void);

/* Ends every request still under way, at the world layer's shut-down: retry timers are
 * removed and fetches cancelled, and none of their callbacks is called afterwards. */
void ostrel_yebweb_uninit(void);

/* Test seam: forget that a reply arrived in this run. */
void ostrel_yebweb_reset_for_testing(void);

G_END_DECLS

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
 * The world layer: start-up and shut-down, its signals, the sign-in and connection
 * lifecycle of the member's account, and the bridge to the world's 3D client.
 *
 * Signals on ostrel_get_handle(): "signing-on", "signed-on", "signed-off" and
 * "sign-on-failed" (OstrelAccount *), and "connection-error" (OstrelAccount *,
 * CorvaxConnectionError reason, const char *description).
 */

#include <glib.h>
#include <gtk/gtk.h>

#include <corvax/connection.h>
#include <corvax/conversation.h>

#include "oaccount.h"

G_BEGIN_DECLS

/* Answers to the 3D client's and the patcher's messages. */
#define OSTREL_RESULT_OK 0
/* E_FAIL as the platform carries it: a 32-bit code, sign-extended. */
#define OSTREL_RESULT_FAIL ((glong)(gint32)0x80004005u)

/* Start-up and shut-down */

/* Started last in the front end's UI initialisation; FALSE when the patcher component is
 * not available (the world layer then stays inactive and the front end runs on). */
gboolean ostrel_init(int argc, char **argv);
/* Stopped first at quit; safe also after a failed start. */
void ostrel_uninit(void);
void *ostrel_get_handle(void);
/* TRUE once ostrel_init completed. */
gboolean ostrel_isInited(void);
/* Monotonic milliseconds (the time seam) when ostrel_init began. */
guint64 ostrel_getStartupTime(void);

/* The single world account of the run; NULL before the world layer's start. */
OstrelAccount *ostrel_getAccount(void);
/* Makes a record the world account (the start, and tests); the old one is not freed. */
void ostrel_setAccount(OstrelAccount *account);
/* Test seam: the protocol of the member's core account ("vexo-jabber"; NULL restores it). */
void ostrel_set_protocol_id_for_testing(const gchar *protocol_id);

/* Handler of the friends list's "quiting": TRUE stops the quit (the 3D client runs). */
gboolean quitingCallback(GtkWindow *parent_window);
/* Answer of a quit confirmation; reason 1 is the patcher's exit request. */
void quitResponseCallback(GtkDialog *dialog, gint response, gpointer reason);
/* The link buttons' address hook: http and https open in the desktop's browser. */
void urlHookWin32(GtkLinkButton *button, const gchar *link, gpointer user_data);

/* Sign-in and connection lifecycle */

void ostrel_signIn(gboolean go_3d, const gchar *try_on, const gchar *goto_url);
/* Ends a sign-in under way (the member closed the sign-in window): the answer still awaited
 * from the web service is dropped, a connection being made is given up, and
 * "sign-on-failed" is emitted. Nothing happens when no sign-in is under way. */
void ostrel_cancelSignIn(void);
void setGo3DRequest(gboolean go_3d, const gchar *try_on, const gchar *goto_url, gboolean when_patched);
/* The pending 3D start (strings owned by the module). */
gboolean ostrel_getGo3DWhenReady(void);
gboolean ostrel_getGo3DWhenPatched(void);
const gchar *ostrel_getGo3DTryOn(void);
const gchar *ostrel_getGo3DGotoUrl(void);
/* Monotonic milliseconds of the last sign-on with a display name; 0 after a sign-off. */
guint64 ostrel_getSignedOnTime(void);

void doSignInGetUserIdAndNameCallback(int result, gpointer record, gpointer account);
void getUserIdAndNameFailed(const gchar *error_message, gpointer data);
void genericYebwebHttpErrorCallback(const gchar *message, gpointer data);

void signedOnCallback(CorvaxConnection *gc);
void signedOffCallback(CorvaxConnection *gc);
void connectionFailedCallback(CorvaxConnection *gc, CorvaxConnectionError reason, const char *description);
void xmppMessageErrorCallback(const char *primary, const char *secondary, const char *text);

void getProfileImageUrlCallback(int result, const gchar *url, gpointer data);
void getBlockedUsersCallback(int result, GList *names, gpointer data);
void addBlockedUser(const gchar *name);

/* 3D-client bridge */

/* Sends one text to the 3D client, when its window is known. */
void notifyClientEngine(const gchar *text);
/* The client's window id, or 0 when none is known or found. */
guint64 getHwndClientEngine(void);
/* The ping timer: TRUE while the member is connected and the text names them. */
gboolean ping(gpointer pingMessage);
void moxtelSendMessageCallback(CorvaxConversation *conv);

/* Splits "name@server/resource": name at most 22 characters, server at most 100; both
 * empty without an '@' before the first '/'. Buffers of 23 and 101 bytes. */
void parseFullName(const gchar *full_name, gchar *out_name, gchar *out_server);
/* 1 to 22 characters, each an ASCII letter, digit or '_'. */
gboolean ostrel_isValidUserName(const gchar *name);

gboolean ostrel_go3D(void);
gboolean ostrel_meetIn3D(const gchar *player);
void handleUrlResultForMeetIn3D(int result, const gchar *url, gpointer handle);

/* The bridge's two entries for what the 3D client and the patcher send: copy-data
 * texts (sender window, game id of the sender, text) and the registered messages by
 * name. Each returns OSTREL_RESULT_OK or OSTREL_RESULT_FAIL. */
glong ostrel_bridgeCopyData(guint64 sender, gulong game_id, const gchar *text);
glong ostrel_bridgeRegisteredMessage(const gchar *name, gulong wparam, glong lparam);

/* Zone chat (ostrel_zonechat.h): the zone change of the 3D client ("-room", and the
 * keep-alive ending) publishes the member's whereabouts and moves to the zone's room;
 * leaving the zone's chat; placing the zone chat's window over the client's when its room
 * is joined. */
glong processRoomChangedEvent(const gchar *user, const gchar *url, const gchar *title);
void exitZoneChat(void);
void chatJoinedCallback(CorvaxConversation *conv);
/* The keep-alive that leaves the zone after 30 s without a word from the 3D client: armed
 * (again) and stopped. */
void ostrel_armKeepAlive(void);
void ostrel_stopKeepAlive(void);

/* The member's private messages as the core receives, sends and is about to send them:
 * each is logged with the peer's game. An account with the integer setting "gameId" has
 * its outgoing messages to a peer of its own game marked for the linked 3D client. */
void receivedIMMsgCallback(CorvaxAccount *account, const char *sender, const char *message);
void sentIMMsgCallback(CorvaxAccount *account, const char *receiver, const char *message);
void sendingIMMsgCallback(CorvaxAccount *account, const char *receiver, char **message);
/* TRUE while debug output is on (the console or the debug window): message texts reach the
 * log only then. */
gboolean ostrel_logsMessageTexts(void);

/* Window behaviour (ostrel_window.h); ostrel_getTopMost is ostrel_isTopMost. */
void ostrel_setTopMost(gboolean on);
gboolean ostrel_getTopMost(void);

G_END_DECLS

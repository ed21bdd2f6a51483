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
 * The loopback protocol ("vexo-loopback"), a stand-in server for tests. An account signs on at
 * once (or fails as asked); everything the core sends through the protocol is recorded; a test
 * injects what a server would send: messages, typing, presences, tunes, chat members, topics,
 * errors and disconnections.
 */

#include <corvax/account.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/ft.h>
#include <corvax/roomlist.h>
#include <corvax/whiteboard.h>
#include <corvax/vexo.h>

G_BEGIN_DECLS

#define LOOPBACK_PROTOCOL_ID "vexo-loopback"

/* One call the core made on the protocol. kind: "login", "close", "im", "typing", "status",
 * "idle", "join", "leave", "chat", "whisper", "invite", "topic", "add_buddy", "remove_buddy",
 * "alias", "group", "rename_group", "remove_group", "permit", "deny", "rem_permit",
 * "rem_deny", "set_permit_deny", "get_info", "set_info", "icon", "keepalive", "convo_closed",
 * "attention", "xfer_thumbnail" (who: its type, num: its size; asked for "png,jpeg" before
 * each offer), "xfer_offer" (a file to send, once the member chose it), "xfer_accept" (the
 * member took an offered file), "xfer_denied", "xfer_cancel" (the member stopped a running
 * transfer), "xfer_done", "roomlist_get", "roomlist_cancel", "roomlist_expand" (who: the
 * category), "wb_start", "wb_end", "wb_draw" (text: the draw list, comma-separated),
 * "wb_brush" (text: "size,color"), "wb_size" (text: "width,height"), "wb_clear". who and text depend on the kind (see loopback.cpp); num is the typing state,
 * a chat id, or message flags. */
typedef struct {
    char *kind;
    char *account;
    char *who;
    char *text;
    int num;
} LoopbackRecord;

/* The loaded plug-in: probes and loads the library from the test-plugins folder. */
gboolean loopback_load(void);

/* Records, oldest first; owned by the plug-in. */
GList *loopback_records(void);
/* The last record of that kind, or NULL. */
const LoopbackRecord *loopback_last(const char *kind);
int loopback_count(const char *kind);
void loopback_clear_records(void);

/* How the next sign-ons go: fail with reason and text (reason < 0: succeed), or stay connecting
 * until loopback_finish_login. */
void loopback_set_login_failure(int reason, const char *text);
void loopback_set_login_deferred(gboolean deferred);
void loopback_finish_login(CorvaxAccount *account);
/* Chat joins answer at once unless deferred; then loopback_finish_join answers. */
void loopback_set_join_deferred(gboolean deferred);
int loopback_finish_join(CorvaxAccount *account, const char *room);

void loopback_set_options(CorvaxProtocolOptions options);
void loopback_set_connection_flags(CorvaxConnectionFlags flags);
CorvaxPluginProtocolInfo *loopback_protocol_info(void);

/* What a server sends. */
void loopback_inject_im(CorvaxAccount *account, const char *who, const char *text,
                        CorvaxMessageFlags flags);
void loopback_inject_typing(CorvaxAccount *account, const char *who, CorvaxTypingState state,
                            int timeout);
/* status_id: "available", "away", "extended_away", "dnd", "invisible", "offline". */
void loopback_inject_presence(CorvaxAccount *account, const char *who, const char *status_id,
                              const char *message);
/* title NULL ends the tune. */
void loopback_inject_tune(CorvaxAccount *account, const char *who, const char *title,
                          const char *url);
void loopback_inject_idle(CorvaxAccount *account, const char *who, gboolean idle,
                          time_t since);
/* A roster entry: adds (or moves) the buddy in the group, with a server alias. */
void loopback_inject_roster(CorvaxAccount *account, const char *who, const char *alias,
                            const char *group);
int loopback_inject_chat_joined(CorvaxAccount *account, const char *room);
void loopback_inject_chat_member(CorvaxAccount *account, int id, const char *who,
                                 CorvaxConvChatBuddyFlags flags, gboolean joined);
void loopback_inject_chat_message(CorvaxAccount *account, int id, const char *who,
                                  const char *text);
void loopback_inject_chat_topic(CorvaxAccount *account, int id, const char *who,
                                const char *topic);
/* A member of the room takes another nick. */
void loopback_inject_chat_rename(CorvaxAccount *account, int id, const char *old_name,
                                 const char *new_name);
void loopback_inject_chat_left(CorvaxAccount *account, int id);
void loopback_inject_chat_invite(CorvaxAccount *account, const char *room, const char *who,
                                 const char *message);
void loopback_inject_error(CorvaxAccount *account, CorvaxConnectionError reason,
                           const char *text);
/* File transfers, the peer's side. An offered file: the core asks the member (the transfer is
 * the core's, with its reference). */
CorvaxXfer *loopback_inject_file_offer(CorvaxAccount *account, const char *who,
                                       const char *filename, goffset size, const char *message);
/* The peer's data for an accepted offer: the stream opens on the first call. FALSE when the core
 * refused it. */
gboolean loopback_xfer_feed(CorvaxXfer *xfer, const void *data, gsize size);
/* Takes up to max bytes of a file the member sends (the stream opens on the first call); the
 * bytes are appended to out. Returns how many, 0 at the end, -1 on an error. */
gssize loopback_xfer_take(CorvaxXfer *xfer, GString *out, gsize max);
/* The peer ends the stream (all sent or all received, as far as it knows). */
void loopback_xfer_finish(CorvaxXfer *xfer);
/* The peer cancels. */
void loopback_xfer_cancel(CorvaxXfer *xfer);

/* Room lists. A fetch stays in progress until loopback_roomlist_done; its fields are, in order,
 * "room" (hidden string: what joining uses), "users" (int), "topic" (string), "open" (bool).
 * The list being fetched (the plug-in's reference), or NULL. */
CorvaxRoomlist *loopback_roomlist_current(void);
/* Adds a room or category of the server's; topic may be NULL. */
CorvaxRoomlistRoom *loopback_roomlist_add(CorvaxRoomlist *list, CorvaxRoomlistRoomType type,
                                          const char *name, CorvaxRoomlistRoom *parent, int users,
                                          const char *topic, gboolean open);
/* The server has sent everything. */
void loopback_roomlist_done(CorvaxRoomlist *list);

/* Whiteboards, the peer's side. The peer opens one (created and started); its canvas size
 * and brush are what the protocol reports to the core until the peer changes them. */
CorvaxWhiteboard *loopback_inject_whiteboard(CorvaxAccount *account, const char *who);
void loopback_whiteboard_inject_dimensions(CorvaxWhiteboard *wb, int width, int height);
void loopback_whiteboard_inject_brush(CorvaxWhiteboard *wb, int size, int color);
void loopback_whiteboard_inject_point(CorvaxWhiteboard *wb, int x, int y, int color, int size);
void loopback_whiteboard_inject_line(CorvaxWhiteboard *wb, int x1, int y1, int x2, int y2, int color,
                                     int size);
void loopback_whiteboard_inject_clear(CorvaxWhiteboard *wb);
/* The peer closes it. */
void loopback_whiteboard_inject_end(CorvaxWhiteboard *wb);

/* The server went away: a network error. */
void loopback_inject_disconnect(CorvaxAccount *account);

G_END_DECLS

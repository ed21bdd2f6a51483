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
 * The server calls: what the core and the front end ask of a connection (serv_*), and what
 * a protocol reports to the core (serv_got_*).
 */

#include <glib.h>
#include <time.h>

#include <corvax/account.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/vexo.h>

G_BEGIN_DECLS

/* Seconds after which a typing state must be sent again, 0 when never. */
unsigned int serv_send_typing(CorvaxConnection *gc, const char *name, CorvaxTypingState state);
void serv_move_buddy(CorvaxBuddy *buddy, CorvaxGroup *old_group, CorvaxGroup *new_group);
/* Sends as is (the "sending-im-msg" step belongs to corvax_conv_im_send): > 0 sent, 0 sent
 * but not to be shown, < 0 an error (-ENOTCONN when offline). */
int serv_send_im(CorvaxConnection *gc, const char *name, const char *message,
                 CorvaxMessageFlags flags);
CorvaxAttentionType *corvax_get_attention_type_from_code(CorvaxAccount *account, guint type_code);
void serv_send_attention(CorvaxConnection *gc, const char *who, guint type_code);
void serv_got_attention(CorvaxConnection *gc, const char *who, guint type_code);
void serv_get_info(CorvaxConnection *gc, const char *name);
void serv_set_info(CorvaxConnection *gc, const char *info);
void serv_add_permit(CorvaxConnection *gc, const char *name);
void serv_add_deny(CorvaxConnection *gc, const char *name);
void serv_rem_permit(CorvaxConnection *gc, const char *name);
void serv_rem_deny(CorvaxConnection *gc, const char *name);
void serv_set_permit_deny(CorvaxConnection *gc);
void serv_chat_invite(CorvaxConnection *gc, int id, const char *message, const char *name);
void serv_chat_leave(CorvaxConnection *gc, int id);
void serv_chat_whisper(CorvaxConnection *gc, int id, const char *who, const char *message);
int serv_chat_send(CorvaxConnection *gc, int id, const char *message, CorvaxMessageFlags flags);
void serv_alias_buddy(CorvaxBuddy *buddy);
void serv_got_alias(CorvaxConnection *gc, const char *who, const char *alias);
void corvax_serv_got_private_alias(CorvaxConnection *gc, const char *who, const char *alias);
void serv_got_typing(CorvaxConnection *gc, const char *name, int timeout,
                     CorvaxTypingState state);
void serv_got_typing_stopped(CorvaxConnection *gc, const char *name);
/* A message from who: "receiving-im-msg" (may drop or rewrite it), "received-im-msg", then
 * the IM conversation is found or made and written. */
void serv_got_im(CorvaxConnection *gc, const char *who, const char *msg,
                 CorvaxMessageFlags flags, time_t mtime);
void serv_join_chat(CorvaxConnection *gc, GHashTable *data);
void serv_reject_chat(CorvaxConnection *gc, GHashTable *data);
/* An invitation: "chat-invited" decides (1 accept, -1 reject, 0 ask the member). */
void serv_got_chat_invite(CorvaxConnection *gc, const char *name, const char *who,
                          const char *message, GHashTable *data);
/* The chat named name was joined with the protocol's id: returns its conversation (a left
 * one of the same name is entered again). */
CorvaxConversation *serv_got_joined_chat(CorvaxConnection *gc, int id, const char *name);
void corvax_serv_got_join_chat_failed(CorvaxConnection *gc, GHashTable *data);
void serv_got_chat_left(CorvaxConnection *gc, int id);
void serv_got_chat_in(CorvaxConnection *gc, int id, const char *who, CorvaxMessageFlags flags,
                      const char *message, time_t mtime);
void serv_send_file(CorvaxConnection *gc, const char *who, const char *file);

G_END_DECLS

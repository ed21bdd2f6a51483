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
/* The server calls between the core and a connection's protocol. */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/pounce.h>
#include <corvax/privacy.h>
#include <corvax/vexo.h>
#include <corvax/request.h>
#include <corvax/server.h>
#include <corvax/signals.h>

#include "model-i18n.h"

#include <cerrno>
#include <cstring>

#include "model-private.h"

namespace {

// Yields null for a null connection or one that has no protocol plugin attached, so the wrappers
// below test the result before they look at a callback pointer in it.
CorvaxPluginProtocolInfo *info_of(CorvaxConnection *gc)
{
    if (gc == nullptr || gc->vexo == nullptr)
        return nullptr;
    return CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo);
}

// Membership in the connection list is tested by pointer comparison before the state is read, so
// the state is only asked of a connection that is still listed. A listed connection in another
// state, such as one still signing on, counts as not connected.
gboolean connected(CorvaxConnection *gc)
{
    return gc != nullptr && g_list_find(corvax_connections_get_all(), gc) != nullptr &&
           corvax_connection_get_state(gc) == CORVAX_CONNECTED;
}

// Conversation signals are keyed by instance pointer in signals.cpp, so the emissions in this file
// go through this one handle. A signal emitted on another pointer would not be found.
void *conv_handle()
{
    return corvax_conversations_get_handle();
}

// Carries an invitation until it is answered. It owns the components table but only borrows the
// connection, which may have been closed by the time the answer arrives.
struct ChatInvite {
    CorvaxConnection *gc;
    GHashTable *components;
};

// Releases the table first, because its pointer lives inside the struct. A null table is legal,
// since serv_got_chat_invite stores its data argument unchecked.
void chat_invite_free(ChatInvite *ci)
{
    if (ci->components != nullptr)
        g_hash_table_destroy(ci->components);
    g_free(ci);
}

// Consumes the invitation whether or not the join is attempted, so callers must not touch ci
// afterwards. The unnamed int is ignored; the direct call in serv_got_chat_invite passes 0.
void chat_invite_accept(ChatInvite *ci, int)
{
    // The stored connection may be gone by now, so its pointer is only compared with the live list
    // before anything reads through it.
    if (g_list_find(corvax_connections_get_all(), ci->gc) != nullptr)
        serv_join_chat(ci->gc, ci->components);
    chat_invite_free(ci);
}

// Same contract as chat_invite_accept: a connection no longer in the list gets no rejection, and
// ci is freed either way.
void chat_invite_reject(ChatInvite *ci, int)
{
    if (g_list_find(corvax_connections_get_all(), ci->gc) != nullptr)
        serv_reject_chat(ci->gc, ci->components);
    chat_invite_free(ci);
}

} // namespace

// Returns the protocol's own number unchanged. The result is 0 when the name is null, the
// connection is not up or the protocol has no typing callback, so callers cannot tell these cases
// from a protocol that answered 0.
unsigned int serv_send_typing(CorvaxConnection *gc, const char *name, CorvaxTypingState state)
{
    g_return_val_if_fail(name != NULL, 0);
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (!connected(gc) || info == nullptr || info->send_typing == nullptr)
        return 0;
    return info->send_typing(gc, name, state);
}

// The connection is derived from the buddy's account. When the account is offline or the protocol
// has no group callback, nothing is sent and the caller gets no sign of it.
void serv_move_buddy(CorvaxBuddy *buddy, CorvaxGroup *old_group, CorvaxGroup *new_group)
{
    g_return_if_fail(buddy != NULL);
    g_return_if_fail(old_group != NULL);
    g_return_if_fail(new_group != NULL);
    CorvaxConnection *gc = corvax_account_get_connection(corvax_buddy_get_account(buddy));
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->group_buddy != nullptr)
        info->group_buddy(gc, corvax_buddy_get_name(buddy), corvax_group_get_name(old_group),
                          corvax_group_get_name(new_group));
}

// Failures come back as negative errno values, anything else is the protocol's own result. The
// connection is tested before the callback: a null gc gives a null info and fails connected(), so
// it returns -ENOTCONN and not -EINVAL.
int serv_send_im(CorvaxConnection *gc, const char *name, const char *message,
                 CorvaxMessageFlags flags)
{
    g_return_val_if_fail(name != NULL, -EINVAL);
    g_return_val_if_fail(message != NULL, -EINVAL);
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (!connected(gc))
        return -ENOTCONN;
    if (info == nullptr || info->send_im == nullptr)
        return -EINVAL;
    int val = info->send_im(gc, name, message, flags);
    /* A message sent without the auto-response flag means the member is back. */
    if (!(flags & CORVAX_MESSAGE_AUTO_RESP))
        corvax_debug_misc("server", "sent IM to %s\n", name);
    return val;
}

// Looks the protocol up through the account and not through a connection, so it needs no
// connection. The code is a zero-based position in the protocol's list: 0 is the first type, and
// with three types a code of 3 runs past the end and yields null, as does an empty list.
CorvaxAttentionType *corvax_get_attention_type_from_code(CorvaxAccount *account, guint type_code)
{
    g_return_val_if_fail(account != NULL, NULL);
    CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(account));
    CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
    if (info == nullptr || info->get_attention_types == nullptr)
        return nullptr;
    GList *types = info->get_attention_types(account);
    return static_cast<CorvaxAttentionType *>(g_list_nth_data(types, type_code));
}

// Forwards without the connected() and callback tests that the other wrappers make, so those
// conditions are left to the function it calls.
void serv_send_attention(CorvaxConnection *gc, const char *who, guint type_code)
{
    corvax_vexo_send_attention(gc, who, type_code);
}

void serv_got_attention(CorvaxConnection *gc, const char *who, guint type_code)
{
    corvax_vexo_got_attention(gc, who, type_code);
}

void serv_get_info(CorvaxConnection *gc, const char *name)
{
    g_return_if_fail(name != NULL);
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->get_info != nullptr)
        info->get_info(gc, name);
}

// Unlike serv_get_info there is no null guard here: a null text is handed to the protocol as it
// is.
void serv_set_info(CorvaxConnection *gc, const char *text)
{
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->set_info != nullptr)
        info->set_info(gc, text);
}

// This and the three calls after it hand a single change to the protocol and do not touch the
// account's local lists. The name is passed on unchecked, and a protocol lacking the callback
// makes the call a no-op.
void serv_add_permit(CorvaxConnection *gc, const char *name)
{
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->add_permit != nullptr)
        info->add_permit(gc, name);
}

void serv_add_deny(CorvaxConnection *gc, const char *name)
{
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->add_deny != nullptr)
        info->add_deny(gc, name);
}

void serv_rem_permit(CorvaxConnection *gc, const char *name)
{
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->rem_permit != nullptr)
        info->rem_permit(gc, name);
}

void serv_rem_deny(CorvaxConnection *gc, const char *name)
{
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->rem_deny != nullptr)
        info->rem_deny(gc, name);
}

// Whether a protocol supplies this callback has a second effect: serv_got_im applies the local
// privacy check only when it is absent.
void serv_set_permit_deny(CorvaxConnection *gc)
{
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->set_permit_deny != nullptr)
        info->set_permit_deny(gc);
}

// The table stays the caller's: nothing here frees it, and chat_invite_accept destroys its own
// after this returns. A null table is refused, in contrast to serv_reject_chat, which passes it
// on.
void serv_join_chat(CorvaxConnection *gc, GHashTable *data)
{
    g_return_if_fail(data != NULL);
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->join_chat != nullptr)
        info->join_chat(gc, data);
}

void serv_reject_chat(CorvaxConnection *gc, GHashTable *data)
{
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->reject_chat != nullptr)
        info->reject_chat(gc, data);
}

// Besides the callback, the id must belong to a chat known on this connection, so an invitation to
// a room already left is dropped silently. The message may be null and is passed through.
void serv_chat_invite(CorvaxConnection *gc, int id, const char *message, const char *name)
{
    g_return_if_fail(name != NULL);
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->chat_invite != nullptr &&
        corvax_find_chat(gc, id) != nullptr)
        info->chat_invite(gc, id, message, name);
}

void serv_chat_leave(CorvaxConnection *gc, int id)
{
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->chat_leave != nullptr)
        info->chat_leave(gc, id);
}

void serv_chat_whisper(CorvaxConnection *gc, int id, const char *who, const char *message)
{
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->chat_whisper != nullptr)
        info->chat_whisper(gc, id, who, message);
}

// Uses the same error order as serv_send_im: -EINVAL for a null message, then -ENOTCONN, then
// -EINVAL for a protocol that cannot send to chats.
int serv_chat_send(CorvaxConnection *gc, int id, const char *message, CorvaxMessageFlags flags)
{
    g_return_val_if_fail(message != NULL, -EINVAL);
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (!connected(gc))
        return -ENOTCONN;
    if (info == nullptr || info->chat_send == nullptr)
        return -EINVAL;
    return info->chat_send(gc, id, message, flags);
}

// Sends the buddy's current alias as stored, so a local change has to be made before this call.
void serv_alias_buddy(CorvaxBuddy *buddy)
{
    g_return_if_fail(buddy != NULL);
    CorvaxConnection *gc = corvax_account_get_connection(corvax_buddy_get_account(buddy));
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (connected(gc) && info != nullptr && info->alias_buddy != nullptr)
        info->alias_buddy(gc, corvax_buddy_get_name(buddy), corvax_buddy_get_alias_only(buddy));
}

// One name can match several buddies on an account, and each gets the server alias. This touches
// only the alias set by the server; corvax_serv_got_private_alias handles the member's own one.
void serv_got_alias(CorvaxConnection *gc, const char *who, const char *alias)
{
    g_return_if_fail(gc != NULL);
    g_return_if_fail(who != NULL);
    CorvaxAccount *account = corvax_connection_get_account(gc);
    GSList *buddies = corvax_find_buddies(account, who);
    for (GSList *l = buddies; l; l = l->next) {
        auto *b = static_cast<CorvaxBuddy *>(l->data);
        // Skips buddies whose alias is unchanged, so a repeated report triggers no update.
        // g_strcmp0 accepts nulls: null against null is equal and skipped, while null against
        // "Bob" differs and is passed on.
        if (g_strcmp0(corvax_buddy_get_server_alias(b), alias) == 0)
            continue;
        corvax_blist_server_alias_buddy(b, alias);
    }
    // Frees the list cells only; the buddies they point to are left alone.
    g_slist_free(buddies);
}

// Same walk as serv_got_alias, but it compares and sets the buddy's local alias, the one
// serv_alias_buddy reports to the server through its getter.
void corvax_serv_got_private_alias(CorvaxConnection *gc, const char *who, const char *alias)
{
    g_return_if_fail(gc != NULL);
    g_return_if_fail(who != NULL);
    CorvaxAccount *account = corvax_connection_get_account(gc);
    GSList *buddies = corvax_find_buddies(account, who);
    for (GSList *l = buddies; l; l = l->next) {
        auto *b = static_cast<CorvaxBuddy *>(l->data);
        if (g_strcmp0(b->alias, alias) != 0)
            corvax_blist_alias_buddy(b, alias);
    }
    g_slist_free(buddies);
}

// With an open IM conversation the state is stored there; without one the matching signal is
// emitted here directly. The pounce runs in both cases, after the state or signal.
void serv_got_typing(CorvaxConnection *gc, const char *name, int timeout, CorvaxTypingState state)
{
    g_return_if_fail(gc != NULL);
    g_return_if_fail(name != NULL);
    CorvaxAccount *account = corvax_connection_get_account(gc);
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, name, account);
    if (conv != nullptr) {
        CorvaxConvIm *im = corvax_conversation_get_im_data(conv);
        corvax_conv_im_set_typing_state(im, state);
        // A timeout of 0 or less starts no timer, so the state then stays until another report
        // changes it.
        if (timeout > 0)
            corvax_conv_im_start_typing_timeout(im, timeout);
    } else {
        const char *sig = state == CORVAX_TYPING  ? "buddy-typing"
                          : state == CORVAX_TYPED ? "buddy-typed"
                                                  : "buddy-typing-stopped";
        corvax_signal_emit(conv_handle(), sig, account, name);
    }
    if (state == CORVAX_TYPING)
        corvax_pounce_execute(account, name, CORVAX_POUNCE_TYPING);
    else if (state == CORVAX_TYPED)
        corvax_pounce_execute(account, name, CORVAX_POUNCE_TYPED);
    else
        corvax_pounce_execute(account, name, CORVAX_POUNCE_TYPING_STOPPED);
}

// With an open conversation this acts only on a real change: if the state is already not typing,
// it returns before the pounce. Without a conversation there is no stored state to compare, so
// each call emits the signal and runs the pounce.
void serv_got_typing_stopped(CorvaxConnection *gc, const char *name)
{
    g_return_if_fail(gc != NULL);
    g_return_if_fail(name != NULL);
    CorvaxAccount *account = corvax_connection_get_account(gc);
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, name, account);
    if (conv != nullptr) {
        CorvaxConvIm *im = corvax_conversation_get_im_data(conv);
        if (im->typing_state == CORVAX_NOT_TYPING)
            return;
        // The timer goes first, so that it cannot fire later and act on a state that has already
        // been cleared.
        corvax_conv_im_stop_typing_timeout(im);
        corvax_conv_im_set_typing_state(im, CORVAX_NOT_TYPING);
    } else {
        corvax_signal_emit(conv_handle(), "buddy-typing-stopped", account, name);
    }
    corvax_pounce_execute(account, name, CORVAX_POUNCE_TYPING_STOPPED);
}

// Takes an incoming message through the privacy check, the "receiving" signal that may change or
// drop it, the "received" signal that only reports it, and then the conversation and the pounce.
// The order matters, because each stage works on what the one before it left.
void serv_got_im(CorvaxConnection *gc, const char *who, const char *msg, CorvaxMessageFlags flags,
                 time_t mtime)
{
    g_return_if_fail(gc != NULL);
    g_return_if_fail(who != NULL);
    g_return_if_fail(msg != NULL);
    CorvaxAccount *account = corvax_connection_get_account(gc);
    // Only the timestamp is ignored, not the message: -1 is replaced by the current time, while 0
    // is kept as given.
    if (mtime < 0) {
        corvax_debug_error("server", "serv_got_im ignoring negative timestamp\n");
        mtime = time(nullptr);
    }

    /* A protocol without server-side privacy gets the member's lists applied here. */
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if ((info == nullptr || info->set_permit_deny == nullptr) &&
        !corvax_privacy_check(account, who)) {
        // Handlers get the untouched sender and text. A blocked message opens no conversation and
        // runs no pounce.
        corvax_signal_emit(conv_handle(), "blocked-im-msg", account, who, msg, flags,
                           (unsigned int)mtime);
        return;
    }

    // Null when this is the first message from the sender; the handlers below receive that null.
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, who, account);
    // Handlers get the addresses of these copies and may replace the strings. Whatever they leave
    // there is released with g_free below, so a replacement has to come from the GLib allocator.
    char *buffer = g_strdup(msg);
    char *angel = g_strdup(who);
    // Handlers write the flags through a pointer to guint, so an integer copy is passed and cast
    // back afterwards.
    guint uflags = flags;
    gboolean dropped = GPOINTER_TO_INT(corvax_signal_emit_return_1(
                           conv_handle(), "receiving-im-msg", account, &angel, &buffer, conv,
                           &uflags)) != 0;
    flags = static_cast<CorvaxMessageFlags>(uflags);
    // A handler can drop the message by returning non-zero or by setting either string to null.
    // g_free accepts null, so both are released without a test.
    if (buffer == nullptr || angel == nullptr || dropped) {
        g_free(buffer);
        g_free(angel);
        return;
    }
    /* Before the conversation exists: handlers see a first message without one. */
    corvax_signal_emit(conv_handle(), "received-im-msg", account, angel, buffer, conv, flags);

    /* A handler may have made or closed the conversation, or dropped the account. */
    if (g_list_find(corvax_connections_get_all(), gc) == nullptr) {
        g_free(buffer);
        g_free(angel);
        return;
    }
    // Searched again under the possibly rewritten name: if a handler turned "bob" into "bob2", the
    // message belongs in bob2's conversation, and the earlier result no longer applies.
    conv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, angel, account);
    if (conv == nullptr)
        conv = corvax_conversation_new(CORVAX_CONV_TYPE_IM, account, angel);
    if (conv != nullptr)
        corvax_conv_im_write(corvax_conversation_get_im_data(conv), angel, buffer, flags, mtime);
    // Runs even if no conversation could be made, and matches on the rewritten sender.
    corvax_pounce_execute(account, angel, CORVAX_POUNCE_MESSAGE_RECEIVED);
    g_free(buffer);
    g_free(angel);
}


// Returns null if the conversation cannot be created, and then neither the chat list nor the
// signal is touched.
CorvaxConversation *serv_got_joined_chat(CorvaxConnection *gc, int id, const char *name)
{
    g_return_val_if_fail(gc != NULL, NULL);
    g_return_val_if_fail(name != NULL, NULL);
    CorvaxAccount *account = corvax_connection_get_account(gc);
    CorvaxConversation *conv = corvax_conversation_new(CORVAX_CONV_TYPE_CHAT, account, name);
    if (conv == nullptr)
        return nullptr;
    CorvaxConvChat *chat = corvax_conversation_get_chat_data(conv);
    // The lookup keeps a conversation that is already in the connection's list from being added
    // twice.
    if (g_slist_find(gc->buddy_chats, conv) == nullptr)
        gc->buddy_chats = g_slist_append(gc->buddy_chats, conv);
    // Set before the signal, so "chat-joined" handlers see a chat that already carries its id.
    corvax_conv_chat_set_id(chat, id);
    corvax_signal_emit(conv_handle(), "chat-joined", conv);
    return conv;
}

void corvax_serv_got_join_chat_failed(CorvaxConnection *gc, GHashTable *data)
{
    corvax_signal_emit(conv_handle(), "chat-join-failed", gc, data);
}

// An unknown id is ignored. The chat leaves the connection's list and is marked as left before
// "chat-left" goes out, so handlers see the finished state.
void serv_got_chat_left(CorvaxConnection *gc, int id)
{
    g_return_if_fail(gc != NULL);
    CorvaxConversation *conv = corvax_find_chat(gc, id);
    if (conv == nullptr)
        return;
    corvax_debug_info("server", "Leaving room: %s\n", corvax_conversation_get_name(conv));
    gc->buddy_chats = g_slist_remove(gc->buddy_chats, conv);
    corvax_conv_chat_left(corvax_conversation_get_chat_data(conv));
    corvax_signal_emit(conv_handle(), "chat-left", conv);
}

// Takes over the data table on its normal paths: a blocked invitation destroys it, any other hands
// it to a ChatInvite. Once past the null guards, the protocol must not free it or use it again.
void serv_got_chat_invite(CorvaxConnection *gc, const char *name, const char *who,
                          const char *message, GHashTable *data)
{
    g_return_if_fail(gc != NULL);
    g_return_if_fail(name != NULL);
    g_return_if_fail(who != NULL);
    CorvaxAccount *account = corvax_connection_get_account(gc);
    // This check runs for every protocol, whereas serv_got_im leaves it out for those with a
    // set_permit_deny callback.
    if (!corvax_privacy_check(account, who)) {
        corvax_signal_emit(conv_handle(), "chat-invite-blocked", account, who, name, message,
                           data);
        if (data != nullptr)
            g_hash_table_destroy(data);
        return;
    }
    // The first handler with a non-zero answer decides. An answer of -1 travels as a non-null
    // pointer, stops the emission, turns back into -1 here and rejects; 1 accepts, and 0 from all
    // of them leads to the prompt.
    int answer = GPOINTER_TO_INT(corvax_signal_emit_return_1(conv_handle(), "chat-invited",
                                                             account, who, name, message, data));
    auto *ci = g_new0(ChatInvite, 1);
    ci->gc = gc;
    ci->components = data;
    if (answer > 0) {
        // This frees both ci and the table, so the function has to return at once.
        chat_invite_accept(ci, 0);
        return;
    }
    if (answer < 0) {
        chat_invite_reject(ci, 0);
        return;
    }
    char *buf;
    if (message != nullptr)
        buf = g_strdup_printf(_("%s has invited %s to the chat room %s:\n%s"), who,
                              corvax_account_get_username(account), name, message);
    else
        buf = g_strdup_printf(_("%s has invited %s to the chat room %s\n"), who,
                              corvax_account_get_username(account), name);
    // From here ci belongs to whichever callback runs, and the connection may close before that
    // happens.
    void *asked = corvax_request_accept_cancel(
        gc, nullptr, _("Accept chat invitation?"), buf, CORVAX_DEFAULT_ACTION_NONE, account, who,
        nullptr, ci, G_CALLBACK(chat_invite_accept), G_CALLBACK(chat_invite_reject));
    g_free(buf);
    // Nobody can be asked: the invitation stays unanswered.
    if (asked == nullptr)
        chat_invite_free(ci);
}

// Works like serv_got_im, but a chat must already exist: a message for an unknown id is dropped
// before any signal is emitted, and no conversation is created for it.
void serv_got_chat_in(CorvaxConnection *gc, int id, const char *who, CorvaxMessageFlags flags,
                      const char *message, time_t mtime)
{
    g_return_if_fail(gc != NULL);
    g_return_if_fail(who != NULL);
    g_return_if_fail(message != NULL);
    if (mtime < 0)
        mtime = time(nullptr);
    CorvaxConversation *conv = corvax_find_chat(gc, id);
    if (conv == nullptr)
        return;
    CorvaxAccount *account = corvax_connection_get_account(gc);
    // The ownership rule is that of serv_got_im: handlers may swap these strings for others that
    // g_free can release.
    char *buffer = g_strdup(message);
    char *angel = g_strdup(who);
    guint uflags = flags;
    gboolean dropped = GPOINTER_TO_INT(corvax_signal_emit_return_1(
                           conv_handle(), "receiving-chat-msg", account, &angel, &buffer, conv,
                           &uflags)) != 0;
    flags = static_cast<CorvaxMessageFlags>(uflags);
    if (buffer == nullptr || angel == nullptr || dropped) {
        g_free(buffer);
        g_free(angel);
        return;
    }
    corvax_signal_emit(conv_handle(), "received-chat-msg", account, angel, buffer, conv, flags);
    // A handler may have closed the chat. Comparing the fresh lookup with the old pointer reads
    // nothing through it, and also catches an id that now names another conversation.
    if (corvax_find_chat(gc, id) == conv)
        corvax_conv_chat_write(corvax_conversation_get_chat_data(conv), angel, buffer, flags,
                               mtime);
    g_free(angel);
    g_free(buffer);
}

// Silent when it cannot send, so a caller learns nothing of a refusal.
void serv_send_file(CorvaxConnection *gc, const char *who, const char *file)
{
    g_return_if_fail(who != NULL);
    CorvaxPluginProtocolInfo *info = info_of(gc);
    if (!connected(gc) || info == nullptr || info->send_file == nullptr)
        return;
    // A missing can_receive_file counts as yes; when present, it is asked for this recipient
    // first.
    if (info->can_receive_file == nullptr || info->can_receive_file(gc, who))
        info->send_file(gc, who, file);
}

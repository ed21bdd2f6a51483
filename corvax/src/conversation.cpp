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
/* Conversations: IMs and chats, the write path, typing state, chat members. */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/buddyicon.h>
#include <corvax/cmds.h>
#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/log.h>
#include <corvax/notify.h>
#include <corvax/prefs.h>
#include <corvax/vexo.h>
#include <corvax/request.h>
#include <corvax/server.h>
#include <corvax/signals.h>
#include <corvax/value.h>

#include "model-i18n.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "model-private.h"

namespace {

// Holds the open conversations and moves messages, typing notices and chat membership between the
// protocol, the UI, the logs and signal handlers. Outgoing text runs through common_send to the
// server calls. Text to be shown ends in corvax_conversation_write, which lets handlers change or
// drop it and then logs, stores and displays it. UI callbacks are optional and tested before use.
// Handlers may close a conversation at awkward moments, so membership of the common list is the
// test for one that is still alive.
GList *conversations;
// This list and the next hold the same pointers as the common list, split by type, so destroying
// has to clear them too. They run newest first, while the common list keeps the order of creation.
GList *ims;
GList *chats;
// Copied into a conversation when it is created; a later change does not reach conversations that
// already exist.
CorvaxConversationUiOps *default_ops;
int conversations_handle;

constexpr int kSendTypedTimeoutSeconds = 5;

void *handle()
{
    return corvax_conversations_get_handle();
}

// Adapter for g_list_free_full. Freeing a member this way also emits "deleting-chat-buddy".
void chat_buddy_free(gpointer p)
{
    corvax_conv_chat_cb_destroy(static_cast<CorvaxConvChatBuddy *>(p));
}

// The message owns its three strings; its conv is a plain back pointer and stays.
void message_free(gpointer p)
{
    auto *m = static_cast<CorvaxConvMessage *>(p);
    g_free(m->who);
    g_free(m->what);
    g_free(m->alias);
    g_free(m);
}

/* A chat conversation taken up again after it was left: fresh members, not left. */
void cleanup_for_rejoin(CorvaxConversation *conv)
{
    CorvaxConvChat *chat = conv->u.chat;
    CorvaxConnection *gc = corvax_conversation_get_gc(conv);
    if (gc != nullptr) {
        // The display name may have changed since the chat was left, so the nick is taken afresh,
        // with the username as the substitute.
        const char *dn = corvax_connection_get_display_name(gc);
        corvax_conv_chat_set_nick(chat, dn != nullptr ? dn
                                                      : corvax_account_get_username(conv->account));
    }
    // The old members have to go first: corvax_conv_chat_add_users skips names it already knows,
    // and would keep the stale entries.
    corvax_conv_chat_clear_users(chat);
    chat->left = FALSE;
    // The same update type announces leaving and coming back, so listeners must read the left flag
    // to tell which it was.
    corvax_conversation_update(conv, CORVAX_CONV_UPDATE_CHATLEFT);
}

// Overwrites conv->logs with a list of one, so it may be called only while that list is empty.
// Types other than chat are logged as IM.
void open_log(CorvaxConversation *conv)
{
    time_t now = time(nullptr);
    CorvaxLog *log = corvax_log_new(conv->type == CORVAX_CONV_TYPE_CHAT ? CORVAX_LOG_CHAT
                                                                        : CORVAX_LOG_IM,
                                    conv->name, conv->account, conv, now, nullptr);
    conv->logs = g_list_append(nullptr, log);
}

// Picks the name to show for a sender. The result is borrowed from the account, the connection, a
// buddy, a chat member or who itself, so it must be used or copied before those change.
const char *who_alias(CorvaxConversation *conv, const char *who, CorvaxMessageFlags flags)
{
    CorvaxAccount *account = conv->account;
    if (who == nullptr || *who == '\0')
        return who;
    // For the member's own messages the order is account alias, then connection display name, then
    // username.
    if ((flags & CORVAX_MESSAGE_SEND) && account != nullptr) {
        const char *a = corvax_account_get_alias(account);
        if (a != nullptr)
            return a;
        CorvaxConnection *gc = corvax_account_get_connection(account);
        if (gc != nullptr && corvax_connection_get_display_name(gc) != nullptr)
            return corvax_connection_get_display_name(gc);
        return corvax_account_get_username(account);
    }
    if (account != nullptr && conv->type == CORVAX_CONV_TYPE_IM) {
        CorvaxBuddy *b = corvax_find_buddy(account, who);
        if (b != nullptr)
            return corvax_buddy_get_contact_alias(b);
    }
    // A speaker who is not in the member list, or has no alias there, is shown under the name
    // given.
    if (conv->type == CORVAX_CONV_TYPE_CHAT) {
        CorvaxConvChatBuddy *cb = corvax_conv_chat_cb_find(conv->u.chat, who);
        if (cb != nullptr && cb->alias != nullptr)
            return cb->alias;
    }
    return who;
}

// Common path for outgoing IMs and chat messages: handlers see the text first, then the server
// call, then the report of a failure. Without a connection the text is dropped silently.
void common_send(CorvaxConversation *conv, const char *message, CorvaxMessageFlags msgflags)
{
    CorvaxAccount *account = conv->account;
    CorvaxConnection *gc = corvax_conversation_get_gc(conv);
    if (gc == nullptr)
        return;
    int err = 0;
    if (conv->features & CORVAX_CONNECTION_HTML)
        msgflags = static_cast<CorvaxMessageFlags>(msgflags | 0);
    msgflags = static_cast<CorvaxMessageFlags>(msgflags | CORVAX_MESSAGE_SEND);
    // Handlers receive the address of this copy and may replace the text. Leaving it null or empty
    // cancels the send.
    char *sent = g_strdup(message);
    if (conv->type == CORVAX_CONV_TYPE_IM) {
        corvax_signal_emit(handle(), "sending-im-msg", account, conv->name, &sent);
        if (sent != nullptr && *sent != '\0') {
            err = serv_send_im(gc, conv->name, sent, msgflags);
            // A positive result asks for the text to be shown here, 0 leaves it unshown, and a
            // negative one goes to the error report below.
            if (err > 0)
                corvax_conv_im_write(conv->u.im, nullptr, sent, msgflags, time(nullptr));
            corvax_signal_emit(handle(), "sent-im-msg", account, conv->name, sent);
        }
    } else {
        int id = conv->u.chat->id;
        corvax_signal_emit(handle(), "sending-chat-msg", account, &sent, id);
        if (sent != nullptr && *sent != '\0') {
            // Nothing is written locally for a chat; the result serves the error report alone.
            err = serv_chat_send(gc, id, sent, msgflags);
            corvax_signal_emit(handle(), "sent-chat-msg", account, sent, id);
        }
    }
    if (err < 0) {
        const char *who = conv->name;
        const char *msg;
        // Failures are negated errno values, and the two with a wording of their own are picked
        // out here.
        if (err == -E2BIG)
            msg = _("Unable to send message: The message is too large.");
        else if (err == -ENOTCONN)
            msg = _("Unable to send message: Not connected.");
        else
            msg = _("Unable to send message.");
        // The error goes into the open conversation if there is one, and into a notification
        // otherwise.
        if (!corvax_conv_present_error(who, account, msg)) {
            char *text = g_strdup_printf(_("Unable to send message to %s."), who);
            corvax_notify_error(gc, nullptr, text, msg);
            g_free(text);
        }
    }
    g_free(sent);
}

gboolean reset_typing_cb(gpointer data)
{
    auto *conv = static_cast<CorvaxConversation *>(data);
    CorvaxConvIm *im = conv->u.im;
    // The timer is firing and ends with FALSE, so its id is cleared before other code could try to
    // remove it.
    im->typing_timeout = 0;
    corvax_conv_im_set_typing_state(im, CORVAX_NOT_TYPING);
    return FALSE;
}

// Fires when corvax_conv_im_start_send_typed_timeout has not been called again for the whole
// interval.
gboolean send_typed_cb(gpointer data)
{
    auto *conv = static_cast<CorvaxConversation *>(data);
    conv->u.im->send_typed_timeout = 0;
    CorvaxConnection *gc = corvax_conversation_get_gc(conv);
    if (gc != nullptr && conv->name != nullptr) {
        /* The member paused: tell the peer, and announce typing again when it resumes. */
        serv_send_typing(gc, conv->name, CORVAX_TYPED);
        corvax_conv_im_set_type_again(conv->u.im, 0);
        corvax_debug_misc("conversation", "typed...\n");
    }
    return FALSE;
}

} // namespace

/* Internal */

void corvax_conversations_account_disconnected(CorvaxAccount *account)
{
    for (GList *l = conversations; l; l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        if (conv->account != account)
            continue;
        // corvax_connection_destroy has already marked the chats on the connection's own list as
        // left; this catches the rest, and the test avoids a second report.
        if (conv->type == CORVAX_CONV_TYPE_CHAT && !conv->u.chat->left)
            corvax_conv_chat_left(conv->u.chat);
        corvax_conversation_update(conv, CORVAX_CONV_ACCOUNT_OFFLINE);
    }
}

void corvax_conversations_account_connected(CorvaxAccount *account)
{
    CorvaxConnection *gc = corvax_account_get_connection(account);
    for (GList *l = conversations; l; l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        if (conv->account != account)
            continue;
        // The features come from the connection's flags, which can differ from those of the
        // previous session.
        if (gc != nullptr)
            corvax_conversation_set_features(conv, corvax_connection_get_flags(gc));
        corvax_conversation_update(conv, CORVAX_CONV_ACCOUNT_ONLINE);
    }
}

// Matches are gathered first, because destroying unlinks entries from the list being walked. If a
// handler closes one of them in the meantime, corvax_conversation_destroy finds it unlisted and
// returns without following the pointer.
void corvax_conversation_destroy_all_for_account(CorvaxAccount *account)
{
    GList *mine = nullptr;
    for (GList *l = conversations; l; l = l->next)
        if (static_cast<CorvaxConversation *>(l->data)->account == account)
            mine = g_list_prepend(mine, l->data);
    for (GList *l = mine; l; l = l->next)
        corvax_conversation_destroy(static_cast<CorvaxConversation *>(l->data));
    g_list_free(mine);
}

/* Conversations */

CorvaxConversation *corvax_conversation_new(CorvaxConversationType type, CorvaxAccount *account,
                                            const char *name)
{
    g_return_val_if_fail(type != CORVAX_CONV_TYPE_UNKNOWN, NULL);
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(name != NULL, NULL);

    // A second request for the same type, name and account returns the conversation that exists. A
    // chat that had been left is made ready for rejoining on the way.
    CorvaxConversation *conv = corvax_find_conversation_with_account(type, name, account);
    if (conv != nullptr) {
        if (type == CORVAX_CONV_TYPE_CHAT) {
            if (corvax_conv_chat_has_left(conv->u.chat))
                cleanup_for_rejoin(conv);
            else
                corvax_debug_warning("conversation",
                                     "A chat named %s is already open; using it\n", name);
        }
        return conv;
    }

    CorvaxConnection *gc = corvax_account_get_connection(account);
    // An IM may be opened while the account is offline, but a chat needs a connection.
    if (type == CORVAX_CONV_TYPE_CHAT && gc == nullptr) {
        corvax_debug_warning("conversation", "No chat without a connection\n");
        return nullptr;
    }

    conv = g_new0(CorvaxConversation, 1);
    conv->type = type;
    conv->account = account;
    conv->name = g_strdup(name);
    conv->title = g_strdup(name);
    // The table frees its keys but not its values, which remain with whoever set them.
    conv->data = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    conv->features = gc != nullptr ? corvax_connection_get_flags(gc) : (CorvaxConnectionFlags)0;

    if (type == CORVAX_CONV_TYPE_IM) {
        conv->u.im = g_new0(CorvaxConvIm, 1);
        // Functions that are given just the IM part find the conversation through this pointer. It
        // must be set before corvax_conv_im_set_icon, which sends an update for im->conv.
        conv->u.im->conv = conv;
        ims = g_list_prepend(ims, conv);
        CorvaxBuddyIcon *icon = corvax_buddy_icons_find(account, name);
        if (icon != nullptr) {
            corvax_conv_im_set_icon(conv->u.im, icon);
            corvax_buddy_icon_unref(icon); /* set_icon took its own */
        }
        // A preference that does not exist counts as logging switched off.
        conv->logging = corvax_prefs_exists("/corvax/logging/log_ims")
                            ? corvax_prefs_get_bool("/corvax/logging/log_ims")
                            : FALSE;
    } else if (type == CORVAX_CONV_TYPE_CHAT) {
        conv->u.chat = g_new0(CorvaxConvChat, 1);
        conv->u.chat->conv = conv;
        // Keys are normalized names owned by the table. The values are the members held by
        // in_room, hence no destructor for them.
        conv->u.chat->users = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
        chats = g_list_prepend(chats, conv);
        const char *dn = gc != nullptr ? corvax_connection_get_display_name(gc) : nullptr;
        // A copy, since the display name and the username belong to the connection and the
        // account.
        conv->u.chat->nick = g_strdup(dn != nullptr ? dn : corvax_account_get_username(account));
        conv->logging = corvax_prefs_exists("/corvax/logging/log_chats")
                            ? corvax_prefs_get_bool("/corvax/logging/log_chats")
                            : FALSE;
    }
    // Listed before the title, the UI and the signal, so that code which tests for membership
    // accepts the new conversation.
    conversations = g_list_append(conversations, conv);
    // If the title changes here, "conversation-updated" goes out before "conversation-created", at
    // a time when ui_ops is still null.
    corvax_conversation_autoset_title(conv);

    /* The UI's table is read now: the front end may have swapped a slot just for this call. */
    conv->ui_ops = default_ops;
    if (conv->ui_ops != nullptr && conv->ui_ops->create_conversation != nullptr)
        conv->ui_ops->create_conversation(conv);
    // Emitted after the UI has built its view, so handlers may rely on the callback having run.
    corvax_signal_emit(handle(), "conversation-created", conv);
    return conv;
}

// Ends a conversation once; a pointer that is no longer listed is ignored. The order is signal,
// protocol, lists, UI, logs and dialogs, then memory.
void corvax_conversation_destroy(CorvaxConversation *conv)
{
    g_return_if_fail(conv != NULL);
    if (g_list_find(conversations, conv) == nullptr)
        return;
    CorvaxConnection *gc = corvax_conversation_get_gc(conv);
    // The conversation is still whole and listed at this point, so handlers can read everything in
    // it.
    corvax_signal_emit(handle(), "deleting-conversation", conv);

    if (gc != nullptr) {
        CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo);
        if (conv->type == CORVAX_CONV_TYPE_IM) {
            if (info != nullptr && info->convo_closed != nullptr)
                info->convo_closed(gc, conv->name);
        } else if (conv->type == CORVAX_CONV_TYPE_CHAT) {
            // Kept in a local because the conversation may be gone once serv_chat_leave returns.
            int id = conv->u.chat->id;
            if (!corvax_conv_chat_has_left(conv->u.chat))
                serv_chat_leave(gc, id);
            /* A protocol that did not report leaving by now is told it left. */
            if (g_list_find(conversations, conv) != nullptr &&
                !corvax_conv_chat_has_left(conv->u.chat))
                serv_got_chat_left(gc, id);
        }
    }
    // Leaving the chat can lead to a nested destroy, which has then done the work and freed the
    // memory.
    if (g_list_find(conversations, conv) == nullptr)
        return;
    // Unlinked before the UI callback and the cleanup, so a destroy call made from inside them
    // returns at the list test.
    conversations = g_list_remove(conversations, conv);
    ims = g_list_remove(ims, conv);
    chats = g_list_remove(chats, conv);
    // The connection keeps plain pointers to its chats, and this one would dangle after the free
    // below.
    if (gc != nullptr)
        gc->buddy_chats = g_slist_remove(gc->buddy_chats, conv);

    if (conv->ui_ops != nullptr && conv->ui_ops->destroy_conversation != nullptr)
        conv->ui_ops->destroy_conversation(conv);
    conv->ui_data = nullptr;

    corvax_conversation_close_logs(conv);
    // Closes requests and notices that were opened with this conversation as their handle, while
    // the pointer is still valid.
    corvax_request_close_with_handle(conv);
    corvax_notify_close_with_handle(conv);

    if (conv->type == CORVAX_CONV_TYPE_IM) {
        CorvaxConvIm *im = conv->u.im;
        // Both timers carry the conversation as their data, so they must be stopped before it is
        // freed.
        corvax_conv_im_stop_typing_timeout(im);
        corvax_conv_im_stop_send_typed_timeout(im);
        if (im->icon != nullptr)
            corvax_buddy_icon_unref(im->icon);
        g_free(im);
    } else if (conv->type == CORVAX_CONV_TYPE_CHAT) {
        CorvaxConvChat *chat = conv->u.chat;
        // The list owns the members and frees them, with a signal for each. The table below
        // borrowed the same pointers and releases its keys alone.
        g_list_free_full(chat->in_room, chat_buddy_free);
        g_hash_table_destroy(chat->users);
        g_list_free_full(chat->ignored, g_free);
        g_free(chat->who);
        g_free(chat->topic);
        g_free(chat->nick);
        g_free(chat);
    }
    g_list_free_full(conv->message_history, message_free);
    g_hash_table_destroy(conv->data);
    g_free(conv->name);
    g_free(conv->title);
    g_free(conv);
}

// Leaves it to the UI to bring the conversation forward; without the callback nothing happens.
void corvax_conversation_present(CorvaxConversation *conv)
{
    g_return_if_fail(conv != NULL);
    if (conv->ui_ops != nullptr && conv->ui_ops->present != nullptr)
        conv->ui_ops->present(conv);
}

CorvaxConversationType corvax_conversation_get_type(const CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, CORVAX_CONV_TYPE_UNKNOWN);
    return conv->type;
}

// The old UI is told to drop its view, and ui_data is reset because it belonged to that UI. The
// new table is stored without a call to its create_conversation.
void corvax_conversation_set_ui_ops(CorvaxConversation *conv, CorvaxConversationUiOps *ops)
{
    g_return_if_fail(conv != NULL);
    if (conv->ui_ops == ops)
        return;
    if (conv->ui_ops != nullptr && conv->ui_ops->destroy_conversation != nullptr)
        conv->ui_ops->destroy_conversation(conv);
    conv->ui_data = nullptr;
    conv->ui_ops = ops;
}

CorvaxConversationUiOps *corvax_conversation_get_ui_ops(const CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, NULL);
    return conv->ui_ops;
}

// Swaps the pointer and announces it. Title, features and logs are not worked out again.
void corvax_conversation_set_account(CorvaxConversation *conv, CorvaxAccount *account)
{
    g_return_if_fail(conv != NULL);
    if (account == conv->account)
        return;
    conv->account = account;
    corvax_conversation_update(conv, CORVAX_CONV_UPDATE_ACCOUNT);
}

CorvaxAccount *corvax_conversation_get_account(const CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, NULL);
    return conv->account;
}

// Null when the conversation has no account or the account has no connection, so callers use it as
// the test for being online.
CorvaxConnection *corvax_conversation_get_gc(const CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, NULL);
    return conv->account != nullptr ? corvax_account_get_connection(conv->account) : nullptr;
}

void corvax_conversation_set_title(CorvaxConversation *conv, const char *title)
{
    g_return_if_fail(conv != NULL);
    g_return_if_fail(title != NULL);
    g_free(conv->title);
    conv->title = g_strdup(title);
    corvax_conversation_update(conv, CORVAX_CONV_UPDATE_TITLE);
}

const char *corvax_conversation_get_title(const CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, NULL);
    return conv->title;
}

// Uses the buddy's contact alias for an IM, or the alias of the saved chat for a chat whose
// account is connected. In the other cases the title is the name.
void corvax_conversation_autoset_title(CorvaxConversation *conv)
{
    g_return_if_fail(conv != NULL);
    const char *text = nullptr;
    if (conv->account != nullptr && conv->type == CORVAX_CONV_TYPE_IM) {
        CorvaxBuddy *b = corvax_find_buddy(conv->account, conv->name);
        if (b != nullptr)
            text = corvax_buddy_get_contact_alias(b);
    } else if (conv->account != nullptr && conv->type == CORVAX_CONV_TYPE_CHAT &&
               corvax_account_is_connected(conv->account)) {
        CorvaxChat *chat = corvax_blist_find_chat(conv->account, conv->name);
        if (chat != nullptr && chat->alias != nullptr)
            text = chat->alias;
    }
    if (text == nullptr)
        text = conv->name;
    // The title is set only when it differs, which spares listeners an update without a change.
    if (g_strcmp0(text, conv->title) != 0)
        corvax_conversation_set_title(conv, text);
}

// Renaming also recomputes the title, since that may be derived from the name.
void corvax_conversation_set_name(CorvaxConversation *conv, const char *name)
{
    g_return_if_fail(conv != NULL);
    g_free(conv->name);
    conv->name = g_strdup(name);
    corvax_conversation_autoset_title(conv);
}

const char *corvax_conversation_get_name(const CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, NULL);
    return conv->name;
}

// Switching off closes the logs. Switching on opens none: corvax_conversation_write does that with
// the first message to be logged.
void corvax_conversation_set_logging(CorvaxConversation *conv, gboolean log)
{
    g_return_if_fail(conv != NULL);
    // The comparison folds any nonzero value to 1, so passing 5 while logging is on counts as no
    // change.
    if (conv->logging == (log != FALSE))
        return;
    conv->logging = log != FALSE;
    if (!log)
        corvax_conversation_close_logs(conv);
    corvax_conversation_update(conv, CORVAX_CONV_UPDATE_LOGGING);
}

gboolean corvax_conversation_is_logging(const CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, FALSE);
    return conv->logging;
}

// Emptying the list is what lets corvax_conversation_write open a new log later.
void corvax_conversation_close_logs(CorvaxConversation *conv)
{
    g_return_if_fail(conv != NULL);
    g_list_free_full(conv->logs, [](gpointer l) { corvax_log_free(static_cast<CorvaxLog *>(l)); });
    conv->logs = nullptr;
}

// Null for a conversation of another type, which lets callers use it as a type test.
CorvaxConvIm *corvax_conversation_get_im_data(const CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, NULL);
    return conv->type == CORVAX_CONV_TYPE_IM ? conv->u.im : nullptr;
}

CorvaxConvChat *corvax_conversation_get_chat_data(const CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, NULL);
    return conv->type == CORVAX_CONV_TYPE_CHAT ? conv->u.chat : nullptr;
}

// The key is copied and the data stored as given. Replacing an entry does not free the data that
// was there.
void corvax_conversation_set_data(CorvaxConversation *conv, const char *key, gpointer data)
{
    g_return_if_fail(conv != NULL);
    g_return_if_fail(key != NULL);
    g_hash_table_replace(conv->data, g_strdup(key), data);
}

gpointer corvax_conversation_get_data(CorvaxConversation *conv, const char *key)
{
    g_return_val_if_fail(conv != NULL, NULL);
    g_return_val_if_fail(key != NULL, NULL);
    return g_hash_table_lookup(conv->data, key);
}

// Announces the features even when they are the same as before.
void corvax_conversation_set_features(CorvaxConversation *conv, CorvaxConnectionFlags features)
{
    g_return_if_fail(conv != NULL);
    conv->features = features;
    corvax_conversation_update(conv, CORVAX_CONV_UPDATE_FEATURES);
}

CorvaxConnectionFlags corvax_conversation_get_features(CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, (CorvaxConnectionFlags)0);
    return conv->features;
}

// Without a UI callback the answer is that it has no focus.
gboolean corvax_conversation_has_focus(CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, FALSE);
    if (conv->ui_ops != nullptr && conv->ui_ops->has_focus != nullptr)
        return conv->ui_ops->has_focus(conv);
    return FALSE;
}

// The signal says what kind of value changed but does not carry it, so callers store the new value
// before calling this.
void corvax_conversation_update(CorvaxConversation *conv, CorvaxConvUpdateType type)
{
    g_return_if_fail(conv != NULL);
    corvax_signal_emit(handle(), "conversation-updated", conv, type);
}

// The walk uses a copy of the list and checks each entry against the live one, because func may
// close this conversation or others.
void corvax_conversation_foreach(void (*func)(CorvaxConversation *conv))
{
    g_return_if_fail(func != NULL);
    GList *copy = g_list_copy(conversations);
    for (GList *l = copy; l; l = l->next)
        if (g_list_find(conversations, l->data) != nullptr)
            func(static_cast<CorvaxConversation *>(l->data));
    g_list_free(copy);
}

// The last stop for text that is to be shown. It fills in the sender, lets handlers rewrite or
// drop the text, and gives the result to the log, the history, the UI and the closing signal.
void corvax_conversation_write(CorvaxConversation *conv, const char *who, const char *message,
                               CorvaxMessageFlags flags, time_t mtime)
{
    g_return_if_fail(conv != NULL);
    g_return_if_fail(message != NULL);

    CorvaxAccount *account = conv->account;
    // What the member sent is theirs: it carries the account's name.
    if ((who == nullptr || *who == '\0') && (flags & CORVAX_MESSAGE_SEND) && account != nullptr)
        who = corvax_account_get_username(account);
    // Handlers get the address of this copy and may put another text in its place; the caller's
    // message stays untouched.
    char *displayed = g_strdup(message);
    const char *write_sig = conv->type == CORVAX_CONV_TYPE_IM ? "writing-im-msg"
                                                              : "writing-chat-msg";
    const char *wrote_sig = conv->type == CORVAX_CONV_TYPE_IM ? "wrote-im-msg" : "wrote-chat-msg";
    // The filter signal is skipped for one combination only, a conversation of type MISC with
    // NO_LOG. IMs and chats pass through it even when they are not logged.
    if (!(flags & CORVAX_MESSAGE_NO_LOG) || conv->type != CORVAX_CONV_TYPE_MISC) {
        // A nonzero answer from a handler drops the message, and so does a text set to null. In
        // both cases nothing is logged, stored or shown.
        gboolean dropped = GPOINTER_TO_INT(corvax_signal_emit_return_1(
                               handle(), write_sig, account, who, &displayed, conv, flags)) != 0;
        if (displayed == nullptr)
            return;
        if (dropped) {
            g_free(displayed);
            return;
        }
    }
    if (g_list_find(conversations, conv) == nullptr) { /* a handler closed it */
        g_free(displayed);
        return;
    }
    // Looked up after the handlers have run, because the pointer is borrowed from objects that
    // they may have changed.
    const char *alias = who_alias(conv, who, flags);

    /* 1. log */
    if (!(flags & CORVAX_MESSAGE_NO_LOG) && conv->logging) {
        // Logs are opened with the first message that needs one, so a conversation without
        // messages creates none.
        if (conv->logs == nullptr)
            open_log(conv);
        for (GList *l = conv->logs; l; l = l->next)
            corvax_log_write(static_cast<CorvaxLog *>(l->data), flags,
                             alias != nullptr ? alias : "", mtime, displayed);
    }
    /* 2. history */
    auto *msg = g_new0(CorvaxConvMessage, 1);
    msg->who = g_strdup(who);
    msg->alias = g_strdup(alias);
    msg->flags = flags;
    msg->what = g_strdup(displayed);
    msg->when = mtime;
    msg->conv = conv;
    // Putting the message in front keeps the history newest first.
    conv->message_history = g_list_prepend(conv->message_history, msg);
    /* 3. the UI */
    if (conv->ui_ops != nullptr && conv->ui_ops->write_conv != nullptr)
        conv->ui_ops->write_conv(conv, who, alias, displayed, flags, mtime);
    /* 4. the signal */
    corvax_signal_emit(handle(), wrote_sig, account, who, displayed, conv, flags);
    g_free(displayed);
}

// TRUE means that a handler took the command and reported success; the other statuses all give
// FALSE.
gboolean corvax_conversation_do_command(CorvaxConversation *conv, const char *cmdline,
                                        const char *markup, char **error)
{
    char *err = nullptr;
    // With no error pointer from the caller, the message lands in err and is freed here. Otherwise
    // err stays null and the caller owns the message.
    CorvaxCmdStatus status = corvax_cmd_do_command(conv, cmdline, markup, error ? error : &err);
    g_free(err);
    return status == CORVAX_CMD_STATUS_OK;
}

// The live list, newest message first. It remains the conversation's and is invalid once the
// history is cleared.
GList *corvax_conversation_get_message_history(CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, NULL);
    return conv->message_history;
}

// The list is emptied before the signal, so handlers already see an empty history.
void corvax_conversation_clear_message_history(CorvaxConversation *conv)
{
    g_return_if_fail(conv != NULL);
    g_list_free_full(conv->message_history, message_free);
    conv->message_history = nullptr;
    corvax_signal_emit(handle(), "cleared-message-history", conv);
}

// Null for messages written without a sender, such as the notices about people entering a room.
// The string lives as long as the message.
const char *corvax_conversation_message_get_sender(CorvaxConvMessage *msg)
{
    g_return_val_if_fail(msg != NULL, NULL);
    return msg->who;
}

const char *corvax_conversation_message_get_message(CorvaxConvMessage *msg)
{
    g_return_val_if_fail(msg != NULL, NULL);
    return msg->what;
}

CorvaxMessageFlags corvax_conversation_message_get_flags(CorvaxConvMessage *msg)
{
    g_return_val_if_fail(msg != NULL, (CorvaxMessageFlags)0);
    return msg->flags;
}

// This is the time given by the writer, which need not be the time of writing.
time_t corvax_conversation_message_get_timestamp(CorvaxConvMessage *msg)
{
    g_return_val_if_fail(msg != NULL, 0);
    return msg->when;
}

// Handlers add their entries through the address of the list, and the finished list is handed to
// the caller.
GList *corvax_conversation_get_extended_menu(CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, NULL);
    GList *menu = nullptr;
    corvax_signal_emit(handle(), "conversation-extended-menu", conv, &menu);
    return menu;
}

/* IMs */

CorvaxConversation *corvax_conv_im_get_conversation(const CorvaxConvIm *im)
{
    g_return_val_if_fail(im != NULL, NULL);
    return im->conv;
}

// The IM holds a reference of its own, so the caller keeps and releases its own one. Setting the
// same icon again leaves the count alone but still sends an update.
void corvax_conv_im_set_icon(CorvaxConvIm *im, CorvaxBuddyIcon *icon)
{
    g_return_if_fail(im != NULL);
    if (im->icon != icon) {
        if (im->icon != nullptr)
            corvax_buddy_icon_unref(im->icon);
        im->icon = icon != nullptr ? corvax_buddy_icon_ref(icon) : nullptr;
    }
    corvax_conversation_update(im->conv, CORVAX_CONV_UPDATE_ICON);
}

CorvaxBuddyIcon *corvax_conv_im_get_icon(const CorvaxConvIm *im)
{
    g_return_val_if_fail(im != NULL, NULL);
    return im->icon;
}

// Sets what the peer is doing and tells listeners on a change only. TYPING and TYPED have a signal
// each, and other values emit "buddy-typing-stopped".
void corvax_conv_im_set_typing_state(CorvaxConvIm *im, CorvaxTypingState state)
{
    g_return_if_fail(im != NULL);
    if (im->typing_state == state)
        return;
    im->typing_state = state;
    CorvaxConversation *conv = im->conv;
    const char *sig = state == CORVAX_TYPING  ? "buddy-typing"
                      : state == CORVAX_TYPED ? "buddy-typed"
                                              : "buddy-typing-stopped";
    corvax_signal_emit(handle(), sig, conv->account, conv->name);
    corvax_conv_im_update_typing(im);
}

CorvaxTypingState corvax_conv_im_get_typing_state(const CorvaxConvIm *im)
{
    g_return_val_if_fail(im != NULL, CORVAX_NOT_TYPING);
    return im->typing_state;
}

// Restarts the countdown after which the peer counts as no longer typing. A timeout of 0 or less
// just stops the running one.
void corvax_conv_im_start_typing_timeout(CorvaxConvIm *im, int timeout)
{
    g_return_if_fail(im != NULL);
    corvax_conv_im_stop_typing_timeout(im);
    if (timeout > 0)
        im->typing_timeout = corvax_timeout_add_seconds(timeout, reset_typing_cb, im->conv);
}

// An id of 0 means that no timer is running; reset_typing_cb clears it when the timer fires, so a
// finished timer is not removed again.
void corvax_conv_im_stop_typing_timeout(CorvaxConvIm *im)
{
    g_return_if_fail(im != NULL);
    if (im->typing_timeout == 0)
        return;
    corvax_timeout_remove(im->typing_timeout);
    im->typing_timeout = 0;
}

guint corvax_conv_im_get_typing_timeout(const CorvaxConvIm *im)
{
    g_return_val_if_fail(im != NULL, 0);
    return im->typing_timeout;
}

// Stores a moment, not a span: with val 5 at time 1000 the result is 1005. Zero clears it instead
// of meaning now.
void corvax_conv_im_set_type_again(CorvaxConvIm *im, unsigned int val)
{
    g_return_if_fail(im != NULL);
    im->type_again = val == 0 ? 0 : time(nullptr) + val;
}

time_t corvax_conv_im_get_type_again(const CorvaxConvIm *im)
{
    g_return_val_if_fail(im != NULL, 0);
    return im->type_again;
}

// Stops the running timer first, so that a series of calls leaves one timer, which fires five
// seconds after the last call.
void corvax_conv_im_start_send_typed_timeout(CorvaxConvIm *im)
{
    g_return_if_fail(im != NULL);
    corvax_conv_im_stop_send_typed_timeout(im);
    im->send_typed_timeout =
        corvax_timeout_add_seconds(kSendTypedTimeoutSeconds, send_typed_cb, im->conv);
}

// Does nothing when no timer runs, which includes the time after send_typed_cb has cleared the id.
void corvax_conv_im_stop_send_typed_timeout(CorvaxConvIm *im)
{
    g_return_if_fail(im != NULL);
    if (im->send_typed_timeout == 0)
        return;
    corvax_timeout_remove(im->send_typed_timeout);
    im->send_typed_timeout = 0;
}

guint corvax_conv_im_get_send_typed_timeout(const CorvaxConvIm *im)
{
    g_return_val_if_fail(im != NULL, 0);
    return im->send_typed_timeout;
}

// Sends the general update, in addition to the typing signals of corvax_conv_im_set_typing_state.
void corvax_conv_im_update_typing(CorvaxConvIm *im)
{
    g_return_if_fail(im != NULL);
    corvax_conversation_update(im->conv, CORVAX_CONV_UPDATE_TYPING);
}

// If the UI supplies write_im it takes over completely, and the text is logged and stored only if
// that callback passes it to corvax_conversation_write.
void corvax_conv_im_write(CorvaxConvIm *im, const char *who, const char *message,
                          CorvaxMessageFlags flags, time_t mtime)
{
    g_return_if_fail(im != NULL);
    g_return_if_fail(message != NULL);
    CorvaxConversation *conv = im->conv;
    // A message that has arrived means the peer has finished typing.
    if ((flags & CORVAX_MESSAGE_RECV) == CORVAX_MESSAGE_RECV)
        corvax_conv_im_set_typing_state(im, CORVAX_NOT_TYPING);
    if (conv->ui_ops != nullptr && conv->ui_ops->write_im != nullptr)
        conv->ui_ops->write_im(conv, who, message, flags, mtime);
    else
        corvax_conversation_write(conv, who, message, flags, mtime);
}

// Writes the error into a conversation with that name, of whatever type. FALSE tells the caller
// that none is open and that the error must be shown some other way.
gboolean corvax_conv_present_error(const char *who, CorvaxAccount *account, const char *what)
{
    g_return_val_if_fail(who != NULL, FALSE);
    g_return_val_if_fail(account != NULL, FALSE);
    g_return_val_if_fail(what != NULL, FALSE);
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_ANY, who, account);
    if (conv == nullptr)
        return FALSE;
    corvax_conversation_write(conv, nullptr, what, CORVAX_MESSAGE_ERROR, time(nullptr));
    return TRUE;
}

void corvax_conv_im_send(CorvaxConvIm *im, const char *message)
{
    corvax_conv_im_send_with_flags(im, message, (CorvaxMessageFlags)0);
}

// A UI with send_confirm takes charge of the text, and nothing is sent here. Without it the
// message goes out at once.
void corvax_conv_send_confirm(CorvaxConversation *conv, const char *message)
{
    g_return_if_fail(conv != NULL);
    g_return_if_fail(message != NULL);
    if (conv->ui_ops != nullptr && conv->ui_ops->send_confirm != nullptr) {
        conv->ui_ops->send_confirm(conv, message);
        return;
    }
    common_send(conv, message, (CorvaxMessageFlags)0);
}

void corvax_conv_im_send_with_flags(CorvaxConvIm *im, const char *message,
                                    CorvaxMessageFlags flags)
{
    g_return_if_fail(im != NULL);
    g_return_if_fail(message != NULL);
    common_send(im->conv, message, flags);
}

// The UI decides whether it wants the image; FALSE is also the answer when it has no callback for
// this.
gboolean corvax_conv_custom_smiley_add(CorvaxConversation *conv, const char *smile,
                                       const char *cksum_type, const char *chksum,
                                       gboolean remote)
{
    if (conv == nullptr || smile == nullptr || *smile == '\0')
        return FALSE;
    if (conv->ui_ops != nullptr && conv->ui_ops->custom_smiley_add != nullptr)
        return conv->ui_ops->custom_smiley_add(conv, smile, remote);
    return FALSE;
}

// The smile text is what connects this call with the add and close calls for the same image. The
// buffer is passed straight through and not kept here.
void corvax_conv_custom_smiley_write(CorvaxConversation *conv, const char *smile,
                                     const guchar *data, gsize size)
{
    g_return_if_fail(conv != NULL);
    g_return_if_fail(smile != NULL && *smile);
    if (conv->ui_ops != nullptr && conv->ui_ops->custom_smiley_write != nullptr)
        conv->ui_ops->custom_smiley_write(conv, smile, data, size);
}

void corvax_conv_custom_smiley_close(CorvaxConversation *conv, const char *smile)
{
    g_return_if_fail(conv != NULL);
    g_return_if_fail(smile != NULL && *smile);
    if (conv->ui_ops != nullptr && conv->ui_ops->custom_smiley_close != nullptr)
        conv->ui_ops->custom_smiley_close(conv, smile);
}

/* Chats */

CorvaxConversation *corvax_conv_chat_get_conversation(const CorvaxConvChat *chat)
{
    g_return_val_if_fail(chat != NULL, NULL);
    return chat->conv;
}

// The live list in order of arrival; its members are owned by the chat.
GList *corvax_conv_chat_get_users(const CorvaxConvChat *chat)
{
    g_return_val_if_fail(chat != NULL, NULL);
    return chat->in_room;
}

// A name that an existing entry covers is not added again, even when case or a leading sign
// differ.
void corvax_conv_chat_ignore(CorvaxConvChat *chat, const char *name)
{
    g_return_if_fail(chat != NULL);
    g_return_if_fail(name != NULL);
    if (corvax_conv_chat_is_user_ignored(chat, name))
        return;
    chat->ignored = g_list_append(chat->ignored, g_strdup(name));
}

// Removes the entry that is spelled exactly like name. corvax_conv_chat_get_ignored_user returns
// the stored spelling for a given user.
void corvax_conv_chat_unignore(CorvaxConvChat *chat, const char *name)
{
    g_return_if_fail(chat != NULL);
    g_return_if_fail(name != NULL);
    for (GList *l = chat->ignored; l; l = l->next) {
        if (g_strcmp0(static_cast<const char *>(l->data), name) == 0) {
            g_free(l->data);
            chat->ignored = g_list_delete_link(chat->ignored, l);
            // The link has just been freed, so the loop must not go on to l->next.
            return;
        }
    }
}

GList *corvax_conv_chat_get_ignored(const CorvaxConvChat *chat)
{
    g_return_val_if_fail(chat != NULL, NULL);
    return chat->ignored;
}

// Compares without case and overlooks a leading + or @ of the entry: "@bob" covers "Bob". A sign
// on the user's side is not removed, so "bob" does not cover "@bob".
const char *corvax_conv_chat_get_ignored_user(const CorvaxConvChat *chat, const char *user)
{
    g_return_val_if_fail(chat != NULL, NULL);
    g_return_val_if_fail(user != NULL, NULL);
    for (GList *l = chat->ignored; l; l = l->next) {
        const char *ign = static_cast<const char *>(l->data);
        if (g_ascii_strcasecmp(user, ign) == 0 ||
            (*ign == '+' && g_ascii_strcasecmp(user, ign + 1) == 0) ||
            (*ign == '@' && g_ascii_strcasecmp(user, ign + 1) == 0))
            return ign;
    }
    return nullptr;
}

// A null chat or user counts as not ignored.
gboolean corvax_conv_chat_is_user_ignored(const CorvaxConvChat *chat, const char *user)
{
    g_return_val_if_fail(chat != NULL, FALSE);
    g_return_val_if_fail(user != NULL, FALSE);
    return corvax_conv_chat_get_ignored_user(chat, user) != nullptr;
}

// Both texts are copied, and either may be null. The signal carries the stored copies, which last
// until the next change of topic.
void corvax_conv_chat_set_topic(CorvaxConvChat *chat, const char *who, const char *topic)
{
    g_return_if_fail(chat != NULL);
    g_free(chat->who);
    g_free(chat->topic);
    chat->who = g_strdup(who);
    chat->topic = g_strdup(topic);
    CorvaxConversation *conv = chat->conv;
    corvax_conversation_update(conv, CORVAX_CONV_UPDATE_TOPIC);
    corvax_signal_emit(handle(), "chat-topic-changed", conv, chat->who, chat->topic);
}

const char *corvax_conv_chat_get_topic(const CorvaxConvChat *chat)
{
    g_return_val_if_fail(chat != NULL, NULL);
    return chat->topic;
}

// The id is the key for corvax_find_chat, and it names the chat in the server calls for sending,
// inviting and leaving.
void corvax_conv_chat_set_id(CorvaxConvChat *chat, int id)
{
    g_return_if_fail(chat != NULL);
    chat->id = id;
}

int corvax_conv_chat_get_id(const CorvaxConvChat *chat)
{
    g_return_val_if_fail(chat != NULL, -1);
    return chat->id;
}

// Messages of ignored people end here. For the rest the direction flags are worked out, and then
// the UI's write_chat or corvax_conversation_write takes the text.
void corvax_conv_chat_write(CorvaxConvChat *chat, const char *who, const char *message,
                            CorvaxMessageFlags flags, time_t mtime)
{
    g_return_if_fail(chat != NULL);
    g_return_if_fail(who != NULL);
    g_return_if_fail(message != NULL);
    CorvaxConversation *conv = chat->conv;
    if (corvax_conv_chat_is_user_ignored(chat, who))
        return;
    // Whispers keep the flags they came with. For other messages the sender is compared with the
    // own nick, both normalized, to tell sent from received.
    if (!(flags & CORVAX_MESSAGE_WHISPER) && conv->account != nullptr) {
        std::string me = corvax_model_normalize(conv->account, chat->nick);
        if (chat->nick != nullptr && corvax_model_normalize(conv->account, who) == me) {
            flags = static_cast<CorvaxMessageFlags>(flags | CORVAX_MESSAGE_SEND);
        } else {
            flags = static_cast<CorvaxMessageFlags>(flags | CORVAX_MESSAGE_RECV);
            // A plain, case-sensitive search: with the nick "Ann", both "hi Ann" and "hi Annie"
            // are flagged and "hi ann" is not.
            if (chat->nick != nullptr && *chat->nick != '\0' &&
                g_strstr_len(message, -1, chat->nick) != nullptr)
                flags = static_cast<CorvaxMessageFlags>(flags | CORVAX_MESSAGE_NICK);
        }
    }
    if (conv->ui_ops != nullptr && conv->ui_ops->write_chat != nullptr)
        conv->ui_ops->write_chat(conv, who, message, flags, mtime);
    else
        corvax_conversation_write(conv, who, message, flags, mtime);
}

void corvax_conv_chat_send(CorvaxConvChat *chat, const char *message)
{
    corvax_conv_chat_send_with_flags(chat, message, (CorvaxMessageFlags)0);
}

// Takes the same path as an IM; common_send tells the two apart by the conversation's type.
void corvax_conv_chat_send_with_flags(CorvaxConvChat *chat, const char *message,
                                      CorvaxMessageFlags flags)
{
    g_return_if_fail(chat != NULL);
    g_return_if_fail(message != NULL);
    common_send(chat->conv, message, flags);
}

// Copies the strings; alias may be null. The member is not yet part of a chat:
// corvax_conv_chat_add_users puts it into the list and the table.
CorvaxConvChatBuddy *corvax_conv_chat_cb_new(const char *name, const char *alias,
                                             CorvaxConvChatBuddyFlags flags)
{
    g_return_val_if_fail(name != NULL, NULL);
    auto *cb = g_new0(CorvaxConvChatBuddy, 1);
    cb->name = g_strdup(name);
    cb->alias = g_strdup(alias);
    cb->flags = flags;
    cb->attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    return cb;
}

// The table is keyed by normalized names, so the name goes through the same function as when it
// was stored. A plain lookup would miss other spellings.
CorvaxConvChatBuddy *corvax_conv_chat_cb_find(CorvaxConvChat *chat, const char *name)
{
    g_return_val_if_fail(chat != NULL, NULL);
    g_return_val_if_fail(name != NULL, NULL);
    std::string key = corvax_model_normalize(chat->conv->account, name);
    return static_cast<CorvaxConvChatBuddy *>(g_hash_table_lookup(chat->users, key.c_str()));
}

const char *corvax_conv_chat_cb_get_name(CorvaxConvChatBuddy *cb)
{
    g_return_val_if_fail(cb != NULL, NULL);
    return cb->name;
}

// Frees the member without taking it out of a chat, so callers must remove it from both list and
// table or be dropping those as well. The signal comes first, while the fields can still be read.
void corvax_conv_chat_cb_destroy(CorvaxConvChatBuddy *cb)
{
    if (cb == nullptr)
        return;
    corvax_signal_emit(handle(), "deleting-chat-buddy", cb);
    g_free(cb->alias);
    g_free(cb->alias_key);
    g_free(cb->name);
    g_hash_table_destroy(cb->attributes);
    g_free(cb);
}

// The caller frees the list but not the keys, which belong to the table.
GList *corvax_conv_chat_cb_get_attribute_keys(CorvaxConvChatBuddy *cb)
{
    g_return_val_if_fail(cb != NULL, NULL);
    return g_hash_table_get_keys(cb->attributes);
}

const char *corvax_conv_chat_cb_get_attribute(CorvaxConvChatBuddy *cb, const char *key)
{
    g_return_val_if_fail(cb != NULL, NULL);
    g_return_val_if_fail(key != NULL, NULL);
    return static_cast<const char *>(g_hash_table_lookup(cb->attributes, key));
}

// Key and value are copied, replacing an earlier value. With a null chat the value is stored and
// the UI is not told.
void corvax_conv_chat_cb_set_attribute(CorvaxConvChat *chat, CorvaxConvChatBuddy *cb,
                                       const char *key, const char *value)
{
    g_return_if_fail(cb != NULL);
    g_return_if_fail(key != NULL);
    g_return_if_fail(value != NULL);
    g_hash_table_replace(cb->attributes, g_strdup(key), g_strdup(value));
    CorvaxConversation *conv = chat != nullptr ? chat->conv : nullptr;
    if (conv != nullptr && conv->ui_ops != nullptr && conv->ui_ops->chat_update_user != nullptr)
        conv->ui_ops->chat_update_user(conv, cb->name);
}

// Wraps one person in lists of one for corvax_conv_chat_add_users. That function reads the strings
// and copies what it keeps, so freeing just the lists is enough.
void corvax_conv_chat_add_user(CorvaxConvChat *chat, const char *user, const char *extra_msg,
                               CorvaxConvChatBuddyFlags flags, gboolean new_arrival)
{
    g_return_if_fail(chat != NULL);
    g_return_if_fail(user != NULL);
    GList *users = g_list_append(nullptr, const_cast<char *>(user));
    GList *extras = g_list_append(nullptr, const_cast<char *>(extra_msg));
    GList *fl = g_list_append(nullptr, GINT_TO_POINTER(flags));
    corvax_conv_chat_add_users(chat, users, extras, fl, new_arrival);
    g_list_free(users);
    g_list_free(extras);
    g_list_free(fl);
}

// The three lists run in parallel, and flags or extra_msgs may be shorter or null: missing entries
// count as 0 and no text. The UI is told once, after the whole batch.
void corvax_conv_chat_add_users(CorvaxConvChat *chat, GList *users, GList *extra_msgs,
                                GList *flags, gboolean new_arrivals)
{
    g_return_if_fail(chat != NULL);
    g_return_if_fail(users != NULL);
    CorvaxConversation *conv = chat->conv;
    CorvaxAccount *account = conv->account;
    GList *added = nullptr;
    GList *ul = users, *fl = flags, *el = extra_msgs;
    for (; ul != nullptr; ul = ul->next, fl = fl ? fl->next : nullptr, el = el ? el->next : nullptr) {
        const char *user = static_cast<const char *>(ul->data);
        auto f = static_cast<CorvaxConvChatBuddyFlags>(fl != nullptr ? GPOINTER_TO_INT(fl->data) : 0);
        const char *extra = el != nullptr ? static_cast<const char *>(el->data) : nullptr;
        // Empty names and present members are skipped. If "bob" occurs twice in one batch, the
        // second is found in the table and ignored.
        if (user == nullptr || *user == '\0' || corvax_conv_chat_cb_find(chat, user) != nullptr)
            continue;
        // A nonzero answer from a handler or an entry in the ignore list suppresses the notice
        // alone; the person is still added and the joined signal still goes out.
        gboolean quiet = GPOINTER_TO_INT(corvax_signal_emit_return_1(
                             handle(), "chat-buddy-joining", conv, user, f)) != 0 ||
                         corvax_conv_chat_is_user_ignored(chat, user);
        const char *alias = user;
        CorvaxBuddy *buddy = account != nullptr ? corvax_find_buddy(account, user) : nullptr;
        if (buddy != nullptr)
            alias = corvax_buddy_get_contact_alias(buddy);
        CorvaxConvChatBuddy *cb = corvax_conv_chat_cb_new(user, alias, f);
        cb->buddy = buddy != nullptr;
        chat->in_room = g_list_append(chat->in_room, cb);
        // The list owns the member and the table finds it by name, so both have to be changed
        // together.
        g_hash_table_replace(chat->users, g_strdup(corvax_model_normalize(account, user).c_str()), cb);
        added = g_list_append(added, cb);

        // With new_arrivals FALSE, as for people who were in the room before, no notices are
        // written.
        if (!quiet && new_arrivals) {
            // The notice is written as markup, so a less-than sign in a name must not be taken for
            // the start of a tag.
            char *alias_esc = g_markup_escape_text(alias, -1);
            char *text;
            if (extra == nullptr) {
                text = g_strdup_printf(_("%s entered the room."), alias_esc);
            } else {
                char *extra_esc = g_markup_escape_text(extra, -1);
                text = g_strdup_printf(_("%s [<I>%s</I>] entered the room."), alias_esc,
                                       extra_esc);
                g_free(extra_esc);
            }
            corvax_conversation_write(conv, nullptr, text,
                                      static_cast<CorvaxMessageFlags>(CORVAX_MESSAGE_SYSTEM |
                                                                      CORVAX_MESSAGE_NO_LINKIFY),
                                      time(nullptr));
            g_free(text);
            g_free(alias_esc);
        }
        corvax_signal_emit(handle(), "chat-buddy-joined", conv, user, f, new_arrivals);
    }
    // The UI receives the new members after list and table are complete. The list is lent for the
    // call and freed afterwards.
    if (added != nullptr && conv->ui_ops != nullptr && conv->ui_ops->chat_add_users != nullptr)
        conv->ui_ops->chat_add_users(conv, added, new_arrivals);
    g_list_free(added);
}

// Changes the member in place, so its position, flags and attributes survive. An unknown old name
// is ignored.
void corvax_conv_chat_rename_user(CorvaxConvChat *chat, const char *old_user, const char *new_user)
{
    g_return_if_fail(chat != NULL);
    g_return_if_fail(old_user != NULL);
    g_return_if_fail(new_user != NULL);
    CorvaxConversation *conv = chat->conv;
    CorvaxAccount *account = conv->account;
    CorvaxConvChatBuddy *cb = corvax_conv_chat_cb_find(chat, old_user);
    if (cb == nullptr)
        return;
    // The table does not own its values, so this drops the key and the member lives on. Removing
    // before adding also works when both names normalize to the same key.
    g_hash_table_remove(chat->users, corvax_model_normalize(account, old_user).c_str());
    g_free(cb->name);
    cb->name = g_strdup(new_user);
    const char *alias = new_user;
    CorvaxBuddy *buddy = account != nullptr ? corvax_find_buddy(account, new_user) : nullptr;
    if (buddy != nullptr)
        alias = corvax_buddy_get_contact_alias(buddy);
    g_free(cb->alias);
    cb->alias = g_strdup(alias);
    cb->buddy = buddy != nullptr;
    g_hash_table_replace(chat->users, g_strdup(corvax_model_normalize(account, new_user).c_str()), cb);

    // Called once the table answers to the new name, so the UI can look the member up by it.
    if (conv->ui_ops != nullptr && conv->ui_ops->chat_rename_user != nullptr)
        conv->ui_ops->chat_rename_user(conv, old_user, new_user, alias);

    // Compared with the old name, because the chat's nick is changed only further down.
    gboolean is_me = chat->nick != nullptr &&
                     corvax_model_normalize(account, chat->nick) ==
                         corvax_model_normalize(account, old_user);
    char *text;
    char *esc_new = g_markup_escape_text(alias, -1);
    if (is_me) {
        corvax_conv_chat_set_nick(chat, new_user);
        text = g_strdup_printf(_("You are now known as %s"), esc_new);
    } else {
        char *esc_old = g_markup_escape_text(old_user, -1);
        text = g_strdup_printf(_("%s is now known as %s"), esc_old, esc_new);
        g_free(esc_old);
    }
    g_free(esc_new);
    // Written as a system message without a sender, so that it shows as a notice and not as
    // speech.
    corvax_conversation_write(conv, nullptr, text,
                              static_cast<CorvaxMessageFlags>(CORVAX_MESSAGE_SYSTEM |
                                                              CORVAX_MESSAGE_NO_LINKIFY),
                              time(nullptr));
    g_free(text);
}

// Wraps one name in a list for corvax_conv_chat_remove_users; the string is lent, not copied.
void corvax_conv_chat_remove_user(CorvaxConvChat *chat, const char *user, const char *reason)
{
    g_return_if_fail(chat != NULL);
    g_return_if_fail(user != NULL);
    GList *users = g_list_append(nullptr, const_cast<char *>(user));
    corvax_conv_chat_remove_users(chat, users, reason);
    g_list_free(users);
}

// Names that are not in the room are skipped. A null or empty reason gives the shorter notice.
void corvax_conv_chat_remove_users(CorvaxConvChat *chat, GList *users, const char *reason)
{
    g_return_if_fail(chat != NULL);
    g_return_if_fail(users != NULL);
    CorvaxConversation *conv = chat->conv;
    GList *removed = nullptr;
    for (GList *l = users; l; l = l->next) {
        const char *user = static_cast<const char *>(l->data);
        CorvaxConvChatBuddy *cb = corvax_conv_chat_cb_find(chat, user);
        if (cb == nullptr)
            continue;
        // As when joining, this silences the notice only; the person is removed in either case.
        gboolean quiet = GPOINTER_TO_INT(corvax_signal_emit_return_1(
                             handle(), "chat-buddy-leaving", conv, user, reason)) != 0 ||
                         corvax_conv_chat_is_user_ignored(chat, user);
        char *alias_esc = g_markup_escape_text(cb->alias != nullptr ? cb->alias : user, -1);
        g_hash_table_remove(chat->users, corvax_model_normalize(conv->account, user).c_str());
        chat->in_room = g_list_remove(chat->in_room, cb);
        // Copied because the UI is told after the loop, when the member that the caller's string
        // may belong to has been destroyed.
        removed = g_list_append(removed, g_strdup(user));
        if (!quiet) {
            char *text;
            if (reason != nullptr && *reason != '\0') {
                char *reason_esc = g_markup_escape_text(reason, -1);
                text = g_strdup_printf(_("%s left the room (%s)."), alias_esc, reason_esc);
                g_free(reason_esc);
            } else {
                text = g_strdup_printf(_("%s left the room."), alias_esc);
            }
            corvax_conversation_write(conv, nullptr, text,
                                      static_cast<CorvaxMessageFlags>(CORVAX_MESSAGE_SYSTEM |
                                                                      CORVAX_MESSAGE_NO_LINKIFY),
                                      time(nullptr));
            g_free(text);
        }
        g_free(alias_esc);
        corvax_signal_emit(handle(), "chat-buddy-left", conv, user, reason);
        // Comes last in the round, since user may point into this member and the signal above
        // still uses it.
        corvax_conv_chat_cb_destroy(cb);
    }
    if (removed != nullptr && conv->ui_ops != nullptr && conv->ui_ops->chat_remove_users != nullptr)
        conv->ui_ops->chat_remove_users(conv, removed);
    g_list_free_full(removed, g_free);
}

gboolean corvax_conv_chat_find_user(CorvaxConvChat *chat, const char *user)
{
    g_return_val_if_fail(chat != NULL, FALSE);
    g_return_val_if_fail(user != NULL, FALSE);
    return corvax_conv_chat_cb_find(chat, user) != nullptr;
}

// Setting the same flags again is silent. The old value is saved first, because the signal carries
// both.
void corvax_conv_chat_user_set_flags(CorvaxConvChat *chat, const char *user,
                                     CorvaxConvChatBuddyFlags flags)
{
    g_return_if_fail(chat != NULL);
    g_return_if_fail(user != NULL);
    CorvaxConvChatBuddy *cb = corvax_conv_chat_cb_find(chat, user);
    if (cb == nullptr || flags == cb->flags)
        return;
    CorvaxConvChatBuddyFlags old = cb->flags;
    cb->flags = flags;
    CorvaxConversation *conv = chat->conv;
    if (conv->ui_ops != nullptr && conv->ui_ops->chat_update_user != nullptr)
        conv->ui_ops->chat_update_user(conv, user);
    corvax_signal_emit(handle(), "chat-buddy-flags", conv, user, old, flags);
}

// NONE is also the answer for someone who is not in the room; corvax_conv_chat_find_user tells the
// two apart.
CorvaxConvChatBuddyFlags corvax_conv_chat_user_get_flags(CorvaxConvChat *chat, const char *user)
{
    g_return_val_if_fail(chat != NULL, CORVAX_CBFLAGS_NONE);
    g_return_val_if_fail(user != NULL, CORVAX_CBFLAGS_NONE);
    CorvaxConvChatBuddy *cb = corvax_conv_chat_cb_find(chat, user);
    return cb != nullptr ? cb->flags : CORVAX_CBFLAGS_NONE;
}

// Empties the room without writing notices, though the UI and the signal handlers do hear of each
// member. An empty room returns early.
void corvax_conv_chat_clear_users(CorvaxConvChat *chat)
{
    g_return_if_fail(chat != NULL);
    CorvaxConversation *conv = chat->conv;
    if (chat->in_room == nullptr)
        return;
    if (conv->ui_ops != nullptr && conv->ui_ops->chat_remove_users != nullptr) {
        GList *names = nullptr;
        // The names are borrowed from the members, so the UI has to be told before those are
        // freed.
        for (GList *l = chat->in_room; l; l = l->next)
            names = g_list_append(names, static_cast<CorvaxConvChatBuddy *>(l->data)->name);
        conv->ui_ops->chat_remove_users(conv, names);
        g_list_free(names);
    }
    for (GList *l = chat->in_room; l; l = l->next) {
        auto *cb = static_cast<CorvaxConvChatBuddy *>(l->data);
        corvax_signal_emit(handle(), "chat-buddy-leaving", conv, cb->name, nullptr);
        corvax_signal_emit(handle(), "chat-buddy-left", conv, cb->name, nullptr);
    }
    // The table lets go of its pointers before the members they lead to are freed.
    g_hash_table_remove_all(chat->users);
    g_list_free_full(chat->in_room, chat_buddy_free);
    chat->in_room = nullptr;
}

// Keeps a copy. corvax_conv_chat_write compares senders with this nick, so it has to follow the
// name in use in the room.
void corvax_conv_chat_set_nick(CorvaxConvChat *chat, const char *nick)
{
    g_return_if_fail(chat != NULL);
    g_free(chat->nick);
    chat->nick = g_strdup(nick);
}

const char *corvax_conv_chat_get_nick(CorvaxConvChat *chat)
{
    g_return_val_if_fail(chat != NULL, NULL);
    return chat->nick;
}

// Searches the chats of one connection, as an id is meaningful within its connection and could
// occur on another one too.
CorvaxConversation *corvax_find_chat(const CorvaxConnection *gc, int id)
{
    g_return_val_if_fail(gc != NULL, NULL);
    for (GSList *l = gc->buddy_chats; l; l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        if (conv->u.chat->id == id)
            return conv;
    }
    return nullptr;
}

// Marks the chat as left and announces it once. Members and history stay, so the conversation can
// be read on and taken up again by corvax_conversation_new.
void corvax_conv_chat_left(CorvaxConvChat *chat)
{
    g_return_if_fail(chat != NULL);
    if (chat->left)
        return;
    chat->left = TRUE;
    corvax_conversation_update(chat->conv, CORVAX_CONV_UPDATE_CHATLEFT);
}

void corvax_conv_chat_invite_user(CorvaxConvChat *chat, const char *user, const char *message,
                                  gboolean confirm)
{
    g_return_if_fail(chat != NULL);
    CorvaxConversation *conv = chat->conv;
    CorvaxConnection *gc = corvax_conversation_get_gc(conv);
    if (user == nullptr || *user == '\0' || gc == nullptr)
        return;
    // A copy that handlers may rewrite before the invitation is sent; a null message becomes an
    // empty text.
    char *msg = g_strdup(message != nullptr ? message : "");
    corvax_signal_emit(handle(), "chat-inviting-user", conv, user, &msg);
    serv_chat_invite(gc, chat->id, msg, user);
    corvax_signal_emit(handle(), "chat-invited-user", conv, user, msg);
    g_free(msg);
}

// A null chat counts as left.
gboolean corvax_conv_chat_has_left(CorvaxConvChat *chat)
{
    g_return_val_if_fail(chat != NULL, TRUE);
    return chat->left;
}

/* Lists */

GList *corvax_get_conversations(void)
{
    // The live list, oldest first. A caller that may close conversations while walking needs a
    // copy, as in corvax_conversation_foreach.
    return conversations;
}

// Newest first, because new IMs are put in front; the chats list works the same way.
GList *corvax_get_ims(void)
{
    return ims;
}

GList *corvax_get_chats(void)
{
    return chats;
}

CorvaxConversation *corvax_find_conversation_with_account(CorvaxConversationType type,
                                                          const char *name,
                                                          const CorvaxAccount *account)
{
    g_return_val_if_fail(name != NULL, NULL);
    // IMs and chats have lists of their own. Other types, ANY among them, search the common list.
    GList *list = type == CORVAX_CONV_TYPE_IM     ? ims
                  : type == CORVAX_CONV_TYPE_CHAT ? chats
                                                  : conversations;
    // Both sides are normalized, so different spellings of one name find the same conversation.
    std::string norm = corvax_model_normalize(account, name);
    for (GList *l = list; l; l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        // A null account accepts conversations of every account, and the first match in list order
        // is returned.
        if (account != nullptr && conv->account != account)
            continue;
        // MISC has no list of its own, so the other types are sifted out here.
        if (type == CORVAX_CONV_TYPE_MISC && conv->type != CORVAX_CONV_TYPE_MISC)
            continue;
        if (corvax_model_normalize(account, conv->name) == norm)
            return conv;
    }
    return nullptr;
}

// Affects conversations created from now on; corvax_conversation_set_ui_ops changes an existing
// one.
void corvax_conversations_set_ui_ops(CorvaxConversationUiOps *ops)
{
    default_ops = ops;
}

// The address identifies the signals of conversations; the variable's value is not used for that.
void *corvax_conversations_get_handle(void)
{
    return &conversations_handle;
}

// Registers the signals with their parameter types. Number, order and kind of the parameters have
// to match the emissions above, so a change to one side needs the same change to the other.
void corvax_conversations_init(void)
{
    void *h = handle();
    // These helpers create a new value on each call, so that no value is shared between two
    // parameters.
    auto acct = [] { return corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_ACCOUNT); };
    auto conv = [] { return corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_CONVERSATION); };
    auto str = [] { return corvax_value_new(CORVAX_TYPE_STRING); };
    // For strings passed by address, which handlers may replace, as with the displayed text in
    // corvax_conversation_write.
    auto strp = [] { return corvax_value_new_outgoing(CORVAX_TYPE_STRING); };
    auto uint_ = [] { return corvax_value_new(CORVAX_TYPE_UINT); };
    auto int_ = [] { return corvax_value_new(CORVAX_TYPE_INT); };
    auto boolean = [] { return corvax_value_new(CORVAX_TYPE_BOOLEAN); };
    auto ptr = [] { return corvax_value_new(CORVAX_TYPE_POINTER); };

    // The boolean result is the handlers' vote to drop the message, read by
    // corvax_conversation_write.
    corvax_signal_register(h, "writing-im-msg", corvax_marshal_BOOLEAN__POINTER_POINTER_POINTER_POINTER_UINT,
                           boolean(), 5, acct(), str(), strp(), conv(), uint_());
    corvax_signal_register(h, "wrote-im-msg", corvax_marshal_VOID__POINTER_POINTER_POINTER_POINTER_UINT,
                           nullptr, 5, acct(), str(), str(), conv(), uint_());
    corvax_signal_register(h, "sending-im-msg", corvax_marshal_VOID__POINTER_POINTER_POINTER, nullptr,
                           3, acct(), str(), strp());
    corvax_signal_register(h, "sent-im-msg", corvax_marshal_VOID__POINTER_POINTER_POINTER, nullptr, 3,
                           acct(), str(), str());
    corvax_signal_register(h, "receiving-im-msg",
                           corvax_marshal_BOOLEAN__POINTER_POINTER_POINTER_POINTER_POINTER,
                           boolean(), 5, acct(), strp(), strp(), conv(), ptr());
    corvax_signal_register(h, "received-im-msg", corvax_marshal_VOID__POINTER_POINTER_POINTER_POINTER_UINT,
                           nullptr, 5, acct(), str(), str(), conv(), uint_());
    corvax_signal_register(h, "blocked-im-msg", corvax_marshal_VOID__POINTER_POINTER_POINTER_UINT_UINT,
                           nullptr, 5, acct(), str(), str(), uint_(), uint_());
    corvax_signal_register(h, "writing-chat-msg",
                           corvax_marshal_BOOLEAN__POINTER_POINTER_POINTER_POINTER_UINT, boolean(), 5,
                           acct(), str(), strp(), conv(), uint_());
    corvax_signal_register(h, "wrote-chat-msg", corvax_marshal_VOID__POINTER_POINTER_POINTER_POINTER_UINT,
                           nullptr, 5, acct(), str(), str(), conv(), uint_());
    corvax_signal_register(h, "sending-chat-msg", corvax_marshal_VOID__POINTER_POINTER_UINT, nullptr, 3,
                           acct(), strp(), uint_());
    corvax_signal_register(h, "sent-chat-msg", corvax_marshal_VOID__POINTER_POINTER_UINT, nullptr, 3,
                           acct(), str(), uint_());
    corvax_signal_register(h, "receiving-chat-msg",
                           corvax_marshal_BOOLEAN__POINTER_POINTER_POINTER_POINTER_POINTER,
                           boolean(), 5, acct(), strp(), strp(), conv(), ptr());
    corvax_signal_register(h, "received-chat-msg",
                           corvax_marshal_VOID__POINTER_POINTER_POINTER_POINTER_UINT, nullptr, 5,
                           acct(), str(), str(), conv(), uint_());
    corvax_signal_register(h, "conversation-created", corvax_marshal_VOID__POINTER, nullptr, 1, conv());
    corvax_signal_register(h, "conversation-updated", corvax_marshal_VOID__POINTER_UINT, nullptr, 2,
                           conv(), uint_());
    corvax_signal_register(h, "deleting-conversation", corvax_marshal_VOID__POINTER, nullptr, 1,
                           conv());
    for (const char *name : {"buddy-typing", "buddy-typed", "buddy-typing-stopped"})
        corvax_signal_register(h, name, corvax_marshal_VOID__POINTER_POINTER, nullptr, 2, acct(), str());
    // The boolean result silences the notice about the arrival; it does not keep the person out.
    corvax_signal_register(h, "chat-buddy-joining", corvax_marshal_BOOLEAN__POINTER_POINTER_UINT,
                           boolean(), 3, conv(), str(), uint_());
    corvax_signal_register(h, "chat-buddy-joined", corvax_marshal_VOID__POINTER_POINTER_UINT_UINT,
                           nullptr, 4, conv(), str(), uint_(), boolean());
    corvax_signal_register(h, "chat-buddy-flags", corvax_marshal_VOID__POINTER_POINTER_UINT_UINT,
                           nullptr, 4, conv(), str(), uint_(), uint_());
    corvax_signal_register(h, "chat-buddy-leaving", corvax_marshal_BOOLEAN__POINTER_POINTER_POINTER,
                           boolean(), 3, conv(), str(), str());
    corvax_signal_register(h, "chat-buddy-left", corvax_marshal_VOID__POINTER_POINTER_POINTER,
                           nullptr, 3, conv(), str(), str());
    corvax_signal_register(h, "deleting-chat-buddy", corvax_marshal_VOID__POINTER, nullptr, 1, ptr());
    corvax_signal_register(h, "chat-inviting-user", corvax_marshal_VOID__POINTER_POINTER_POINTER,
                           nullptr, 3, conv(), str(), strp());
    corvax_signal_register(h, "chat-invited-user", corvax_marshal_VOID__POINTER_POINTER_POINTER,
                           nullptr, 3, conv(), str(), str());
    corvax_signal_register(h, "chat-invited", corvax_marshal_INT__POINTER_POINTER_POINTER_POINTER_POINTER,
                           int_(), 5, acct(), str(), str(), str(), ptr());
    corvax_signal_register(h, "chat-invite-blocked",
                           corvax_marshal_VOID__POINTER_POINTER_POINTER_POINTER_POINTER, nullptr, 5,
                           acct(), str(), str(), str(), ptr());
    corvax_signal_register(h, "chat-joined", corvax_marshal_VOID__POINTER, nullptr, 1, conv());
    corvax_signal_register(h, "chat-join-failed", corvax_marshal_VOID__POINTER_POINTER, nullptr, 2,
                           corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_CONNECTION), ptr());
    corvax_signal_register(h, "chat-left", corvax_marshal_VOID__POINTER, nullptr, 1, conv());
    corvax_signal_register(h, "chat-topic-changed", corvax_marshal_VOID__POINTER_POINTER_POINTER,
                           nullptr, 3, conv(), str(), str());
    corvax_signal_register(h, "cleared-message-history", corvax_marshal_VOID__POINTER, nullptr, 1,
                           conv());
    // The second parameter is the address of the menu list, so that handlers can add to it.
    corvax_signal_register(h, "conversation-extended-menu", corvax_marshal_VOID__POINTER_POINTER,
                           nullptr, 2, conv(), ptr());
    corvax_signal_register(h, "sent-attention", corvax_marshal_VOID__POINTER_POINTER_POINTER_UINT,
                           nullptr, 4, acct(), str(), conv(), uint_());
    corvax_signal_register(h, "got-attention", corvax_marshal_VOID__POINTER_POINTER_POINTER_UINT,
                           nullptr, 4, acct(), str(), conv(), uint_());
}

void corvax_conversations_uninit(void)
{
    // Each destroy unlinks the head, so the loop ends with an empty list. The signals are removed
    // afterwards, because destroying still emits them.
    while (conversations != nullptr)
        corvax_conversation_destroy(static_cast<CorvaxConversation *>(conversations->data));
    corvax_signals_unregister_by_instance(handle());
}

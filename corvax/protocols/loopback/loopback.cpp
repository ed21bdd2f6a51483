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
/* The loopback protocol for tests: records what the core sends, injects what a server would. */

#include "loopback.h"

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/plugin.h>
#include <corvax/vexo.h>
#include <corvax/server.h>
#include <corvax/status.h>
#include <corvax/value.h>

#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>

namespace {

// Kept in the order the calls came, oldest first. The list owns its records and their strings
// until loopback_clear_records, so pointers a test got from loopback_records or loopback_last must
// not be used after that.
GList *records;
// Negative means logins succeed. Zero and above is taken as a CorvaxConnectionError, so 0 is a
// failure too.
int login_failure = -1;
char *login_failure_text;
// While set, lb_login stops at its first progress step and the connection waits for
// loopback_finish_login.
gboolean login_deferred;
gboolean join_deferred;
// Shared by all accounts and by both ways into a room, lb_join_chat and
// loopback_inject_chat_joined, so two rooms never get the same id from here.
int next_chat_id = 1;
CorvaxConnectionFlags connection_flags = CORVAX_CONNECTION_HTML;
CorvaxPlugin *the_plugin;

// Copies every string, so callers may pass temporaries such as the c_str() of a local std::string.
// What who, text and num mean depends on kind. A missing string stays NULL, as g_strdup(NULL) is
// NULL, and so can be told from an empty one.
void record(const char *kind, CorvaxAccount *account, const char *who, const char *text, int num)
{
    auto *r = g_new0(LoopbackRecord, 1);
    r->kind = g_strdup(kind);
    // The user name is stored instead of the account pointer, so a record can still be read after
    // the account is gone.
    r->account = g_strdup(account != nullptr ? corvax_account_get_username(account) : nullptr);
    r->who = g_strdup(who);
    r->text = g_strdup(text);
    r->num = num;
    records = g_list_append(records, r);
}

// Takes a gpointer so that g_list_free_full can call it for each element.
void record_free(gpointer p)
{
    auto *r = static_cast<LoopbackRecord *>(p);
    g_free(r->kind);
    g_free(r->account);
    g_free(r->who);
    g_free(r->text);
    g_free(r);
}

/* The whiteboards the peers opened. */
GList *board_list;

/* The room list being fetched, with the plug-in's reference. */
CorvaxRoomlist *current_roomlist;

// Ends a fetch once. A NULL list, or one that is not the current one, is ignored, so cancelling,
// finishing, closing and starting a new fetch can all call this without dropping the reference
// twice.
void roomlist_finish(CorvaxRoomlist *list)
{
    if (list == nullptr || list != current_roomlist)
        return;
    // Cleared before calling out: if the progress change leads back here, the list no longer
    // matches and is not released a second time.
    current_roomlist = nullptr;
    corvax_roomlist_set_in_progress(list, FALSE);
    // Comes last because the call before it still needs the list alive.
    corvax_roomlist_unref(list);
}

// NULL for no account as well as for an account without a connection; most injectors test the
// result and return early.
CorvaxConnection *gc_of(CorvaxAccount *account)
{
    return account != nullptr ? corvax_account_get_connection(account) : nullptr;
}

/* Protocol operations */

const char *lb_list_icon(CorvaxAccount *, CorvaxBuddy *)
{
    return "loopback";
}

const char *lb_list_emblem(CorvaxBuddy *buddy)
{
    CorvaxPresence *p = corvax_buddy_get_presence(buddy);
    // The tune is looked up by its primitive because the active status, which lb_status_text
    // reads, is a separate question.
    if (p != nullptr && corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_TUNE))
        return "music";
    return nullptr;
}

// Returns a new string, or NULL when there is no presence, no active status or no message. An
// empty message counts as none.
char *lb_status_text(CorvaxBuddy *buddy)
{
    CorvaxPresence *p = corvax_buddy_get_presence(buddy);
    CorvaxStatus *s = p != nullptr ? corvax_presence_get_active_status(p) : nullptr;
    const char *msg = s != nullptr ? corvax_status_get_attr_string(s, "message") : nullptr;
    if (msg == nullptr || *msg == '\0')
        return nullptr;
    // Escaped because the text is used as markup; an ampersand the peer typed would otherwise
    // start an entity.
    return g_markup_escape_text(msg, -1);
}

// The ids given here are the ones loopback_inject_presence and loopback_inject_tune must use. Five
// statuses carry a message, offline carries none, and the tune has its own attributes.
GList *lb_status_types(CorvaxAccount *)
{
    GList *types = nullptr;
    struct {
        CorvaxStatusPrimitive prim;
        const char *id;
    } exclusive[] = {{CORVAX_STATUS_AVAILABLE, "available"},
                     {CORVAX_STATUS_AWAY, "away"},
                     {CORVAX_STATUS_EXTENDED_AWAY, "extended_away"},
                     {CORVAX_STATUS_UNAVAILABLE, "dnd"},
                     {CORVAX_STATUS_INVISIBLE, "invisible"}};
    // Attributes are passed as id, label and value, and the nullptr at the end closes the variable
    // argument list; without it the call would read past its arguments.
    for (auto &e : exclusive)
        types = g_list_append(types, corvax_status_type_new_with_attrs(
                                         e.prim, e.id, nullptr, TRUE, TRUE, FALSE, "message",
                                         "Message", corvax_value_new(CORVAX_TYPE_STRING), nullptr));
    // Has no message attribute, which is why loopback_inject_presence leaves the message out for
    // this id.
    types = g_list_append(types, corvax_status_type_new_full(CORVAX_STATUS_OFFLINE, "offline",
                                                             nullptr, TRUE, TRUE, FALSE));
    types = g_list_append(
        types, corvax_status_type_new_with_attrs(
                   CORVAX_STATUS_TUNE, "tune", nullptr, FALSE, TRUE, TRUE, CORVAX_TUNE_TITLE,
                   "Title", corvax_value_new(CORVAX_TYPE_STRING), CORVAX_TUNE_URL, "URL",
                   corvax_value_new(CORVAX_TYPE_STRING), CORVAX_TUNE_ARTIST, "Artist",
                   corvax_value_new(CORVAX_TYPE_STRING), nullptr));
    return types;
}

// The identifiers are the keys of the components table that lb_join_chat, lb_reject_chat and
// lb_get_chat_name read, so a key must be changed in all of them together. Only the entries are
// allocated; labels and identifiers point to literals and must not be freed.
GList *lb_chat_info(CorvaxConnection *)
{
    GList *list = nullptr;
    auto *room = g_new0(struct proto_chat_entry, 1);
    room->label = "_Room:";
    room->identifier = "room";
    room->required = TRUE;
    list = g_list_append(list, room);
    // Zeroed by g_new0, so required stays FALSE, and lb_join_chat accepts a join without a handle.
    auto *handle = g_new0(struct proto_chat_entry, 1);
    handle->label = "_Handle:";
    handle->identifier = "handle";
    list = g_list_append(list, handle);
    return list;
}

GHashTable *lb_chat_info_defaults(CorvaxConnection *, const char *chat_name)
{
    // The key is a literal, hence no destroy function for keys; the value is a copy and is freed
    // with g_free. Without a chat name the table is returned empty, not NULL.
    GHashTable *defaults = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    if (chat_name != nullptr)
        g_hash_table_insert(defaults, (gpointer) "room", g_strdup(chat_name));
    return defaults;
}

// Ends in one of three ways: an error, a connection left waiting, or a connection that is up
// before the call returns. The login is recorded first, with the password as text, so tests see
// attempts that fail as well.
void lb_login(CorvaxAccount *account)
{
    CorvaxConnection *gc = corvax_account_get_connection(account);
    record("login", account, nullptr, corvax_connection_get_password(gc), 0);
    corvax_connection_set_flags(gc, connection_flags);
    // Tested before the deferral, so with both set the login fails. The setting is not used up:
    // later logins fail too until a negative reason is set.
    if (login_failure >= 0) {
        corvax_connection_error_reason(gc, static_cast<CorvaxConnectionError>(login_failure),
                                       login_failure_text != nullptr ? login_failure_text
                                                                     : "Login failed");
        return;
    }
    if (login_deferred) {
        corvax_connection_update_progress(gc, "Connecting", 0, 2);
        return;
    }
    // The name is set before the state changes, so code that reacts to the connected state can
    // already read it.
    corvax_connection_set_display_name(gc, corvax_account_get_username(account));
    corvax_connection_set_state(gc, CORVAX_CONNECTED);
}

void lb_close(CorvaxConnection *gc)
{
    record("close", corvax_connection_get_account(gc), nullptr, nullptr, 0);
    /* The peers' whiteboards end with the connection. */
    GList *boards = g_list_copy(board_list);
    // The walk uses a copy because destroying a whiteboard runs lb_wb_end, which takes it out of
    // board_list and would free the link the loop stands on. Whiteboards of other accounts are
    // left open.
    for (GList *l = boards; l != nullptr; l = l->next) {
        auto *wb = static_cast<CorvaxWhiteboard *>(l->data);
        if (wb->account == corvax_connection_get_account(gc))
            corvax_whiteboard_destroy(wb);
    }
    g_list_free(boards);
    // There is one current list for all accounts, so it is ended only if it belongs to the account
    // being closed.
    if (current_roomlist != nullptr && current_roomlist->account == corvax_connection_get_account(gc))
        roomlist_finish(current_roomlist);
}

// The message flags go into num. Nothing is echoed here, unlike in lb_chat_send; a reply has to be
// injected with loopback_inject_im.
int lb_send_im(CorvaxConnection *gc, const char *who, const char *message, CorvaxMessageFlags flags)
{
    record("im", corvax_connection_get_account(gc), who, message, flags);
    return 1;
}

void lb_set_info(CorvaxConnection *gc, const char *info)
{
    record("set_info", corvax_connection_get_account(gc), nullptr, info, 0);
}

// The typing state goes into num and text stays NULL.
unsigned int lb_send_typing(CorvaxConnection *gc, const char *name, CorvaxTypingState state)
{
    record("typing", corvax_connection_get_account(gc), name, nullptr, state);
    return 0;
}

void lb_get_info(CorvaxConnection *gc, const char *who)
{
    record("get_info", corvax_connection_get_account(gc), who, nullptr, 0);
}

// Here who is the status id, not a person, text is its message and num is 1 when the status is
// active, 0 when it is not.
void lb_set_status(CorvaxAccount *account, CorvaxStatus *status)
{
    record("status", account, corvax_status_get_id(status),
           corvax_status_get_attr_string(status, "message"), corvax_status_is_active(status));
}

void lb_set_idle(CorvaxConnection *gc, int idletime)
{
    record("idle", corvax_connection_get_account(gc), nullptr, nullptr, idletime);
}

// The group name is stored as text, or NULL when no group is given. No answer from a server
// follows, so the buddy's presence changes only when a test injects it.
void lb_add_buddy(CorvaxConnection *gc, CorvaxBuddy *buddy, CorvaxGroup *group)
{
    record("add_buddy", corvax_connection_get_account(gc), corvax_buddy_get_name(buddy),
           group != nullptr ? corvax_group_get_name(group) : nullptr, 0);
}

void lb_remove_buddy(CorvaxConnection *gc, CorvaxBuddy *buddy, CorvaxGroup *group)
{
    record("remove_buddy", corvax_connection_get_account(gc), corvax_buddy_get_name(buddy),
           group != nullptr ? corvax_group_get_name(group) : nullptr, 0);
}

void lb_add_permit(CorvaxConnection *gc, const char *name)
{
    record("permit", corvax_connection_get_account(gc), name, nullptr, 0);
}

void lb_add_deny(CorvaxConnection *gc, const char *name)
{
    record("deny", corvax_connection_get_account(gc), name, nullptr, 0);
}

void lb_rem_permit(CorvaxConnection *gc, const char *name)
{
    record("rem_permit", corvax_connection_get_account(gc), name, nullptr, 0);
}

void lb_rem_deny(CorvaxConnection *gc, const char *name)
{
    record("rem_deny", corvax_connection_get_account(gc), name, nullptr, 0);
}

// Takes no value from the core, so num holds the privacy type read from the account at this
// moment.
void lb_set_permit_deny(CorvaxConnection *gc)
{
    CorvaxAccount *account = corvax_connection_get_account(gc);
    record("set_permit_deny", account, nullptr, nullptr, corvax_account_get_privacy_type(account));
}

// Plays the server's answer inside the call: refusal, silence, or a joined room. The join is
// recorded before any of them, with the room as who and the handle as text.
void lb_join_chat(CorvaxConnection *gc, GHashTable *components)
{
    const char *room = static_cast<const char *>(g_hash_table_lookup(components, "room"));
    CorvaxAccount *account = corvax_connection_get_account(gc);
    record("join", account, room,
           static_cast<const char *>(g_hash_table_lookup(components, "handle")), 0);
    // Checked before the deferral, so a join without a room name fails at once even while joins
    // are deferred.
    if (room == nullptr || *room == '\0') {
        corvax_serv_got_join_chat_failed(gc, components);
        return;
    }
    // No id is taken and the handle is not remembered; the test opens the room later with
    // loopback_finish_join.
    if (join_deferred)
        return;
    CorvaxConversation *conv = serv_got_joined_chat(gc, next_chat_id++, room);
    // The room knows the member by the handle asked for.
    const char *handle = static_cast<const char *>(g_hash_table_lookup(components, "handle"));
    // The nick can be set only now, since the conversation comes from the join itself.
    // lb_chat_send reads it back as the speaker of the echo, so a member who joined as "Ann" sees
    // lines from "Ann".
    if (conv != nullptr && handle != nullptr && *handle != '\0')
        corvax_conv_chat_set_nick(corvax_conversation_get_chat_data(conv), handle);
}

void lb_reject_chat(CorvaxConnection *gc, GHashTable *components)
{
    record("reject", corvax_connection_get_account(gc),
           static_cast<const char *>(g_hash_table_lookup(components, "room")), nullptr, 0);
}

// A new string, or NULL when the table has no room.
char *lb_get_chat_name(GHashTable *components)
{
    return g_strdup(static_cast<const char *>(g_hash_table_lookup(components, "room")));
}

void lb_chat_invite(CorvaxConnection *gc, int id, const char *message, const char *who)
{
    record("invite", corvax_connection_get_account(gc), who, message, id);
}

void lb_chat_leave(CorvaxConnection *gc, int id)
{
    record("leave", corvax_connection_get_account(gc), nullptr, nullptr, id);
    // The server's confirmation comes at once, so the room is already left when this call returns.
    // A test that wants a departure the member did not ask for uses loopback_inject_chat_left,
    // which makes no "leave" record.
    serv_got_chat_left(gc, id);
}

void lb_chat_whisper(CorvaxConnection *gc, int id, const char *who, const char *message)
{
    record("whisper", corvax_connection_get_account(gc), who, message, id);
}

// Recorded before the room is looked up, so a message to an unknown id leaves a record and then
// returns -1. Otherwise the echo is delivered before this returns 0, and the core must cope with
// an incoming line in the middle of its own send.
int lb_chat_send(CorvaxConnection *gc, int id, const char *message, CorvaxMessageFlags flags)
{
    CorvaxAccount *account = corvax_connection_get_account(gc);
    record("chat", account, nullptr, message, id);
    /* Rooms echo what the member says, as a chat server does. */
    CorvaxConversation *conv = corvax_find_chat(gc, id);
    if (conv == nullptr)
        return -1;
    const char *nick = corvax_conv_chat_get_nick(corvax_conversation_get_chat_data(conv));
    // The flags go back as they were sent; CORVAX_MESSAGE_RECV is not added, as it is for injected
    // messages.
    serv_got_chat_in(gc, id, nick, flags, message, time(nullptr));
    return 0;
}

void lb_keepalive(CorvaxConnection *gc)
{
    record("keepalive", corvax_connection_get_account(gc), nullptr, nullptr, 0);
}

void lb_alias_buddy(CorvaxConnection *gc, const char *who, const char *alias)
{
    record("alias", corvax_connection_get_account(gc), who, alias, 0);
}

void lb_group_buddy(CorvaxConnection *gc, const char *who, const char *old_group,
                    const char *new_group)
{
    // A move from Friends to Work is stored as "Friends->Work". A NULL name becomes an empty side,
    // as in "->Work", because a std::string cannot be built from NULL.
    std::string text = std::string(old_group != nullptr ? old_group : "") + "->" +
                       (new_group != nullptr ? new_group : "");
    record("group", corvax_connection_get_account(gc), who, text.c_str(), 0);
}

// The old name is in who, the new one in text, and num is the number of buddies moved.
void lb_rename_group(CorvaxConnection *gc, const char *old_name, CorvaxGroup *group,
                     GList *moved)
{
    record("rename_group", corvax_connection_get_account(gc), old_name,
           corvax_group_get_name(group), (int)g_list_length(moved));
}

void lb_convo_closed(CorvaxConnection *gc, const char *who)
{
    record("convo_closed", corvax_connection_get_account(gc), who, nullptr, 0);
}

// Gives the name in lower case, cut to 1023 bytes. The result points into the cache, so callers
// must not free it, and must copy it if they keep it beyond the next calls. The name must not be
// NULL.
const char *lb_normalize(const CorvaxAccount *, const char *who)
{
    // Kept per name, as the real protocol does: benchmarks of the layers above run on this one.
    static auto *known = new std::unordered_map<std::string, std::string>;
    // Looked up by the exact spelling, so "Ann" and "ANN" take two entries that both hold "ann".
    auto it = known->find(who);
    if (it == known->end()) {
        // Bounds the memory: once 50001 names are held, the next new one empties the cache first.
        // That also ends the life of every string returned before.
        if (known->size() > 50000)
            known->clear();
        char *down = g_utf8_strdown(who, -1);
        // The limit is in bytes and applies after lowering: a name of 2000 ASCII letters keeps its
        // first 1023, and longer names that differ only after those come out equal. The reference
        // stays valid when the map grows, since a rehash does not move its elements.
        it = known->emplace(who, std::string(down, strnlen(down, 1023))).first;
        g_free(down);
    }
    return it->second.c_str();
}

// Only whether there is an icon is kept: 1 when one is set, 0 when it is removed.
void lb_set_buddy_icon(CorvaxConnection *gc, CorvaxStoredImage *img)
{
    record("icon", corvax_connection_get_account(gc), nullptr, nullptr, img != nullptr);
}

void lb_remove_group(CorvaxConnection *gc, CorvaxGroup *group)
{
    record("remove_group", corvax_connection_get_account(gc), corvax_group_get_name(group),
           nullptr, 0);
}

// Acts as a server that accepts the change at once and names the member as its author. For an
// unknown id only the record is made.
void lb_set_chat_topic(CorvaxConnection *gc, int id, const char *topic)
{
    record("topic", corvax_connection_get_account(gc), nullptr, topic, id);
    CorvaxConversation *conv = corvax_find_chat(gc, id);
    if (conv != nullptr) {
        CorvaxConvChat *chat = corvax_conversation_get_chat_data(conv);
        corvax_conv_chat_set_topic(chat, corvax_conv_chat_get_nick(chat), topic);
    }
}

/* File transfers: the peer is the test. */

void lb_xfer_init(CorvaxXfer *xfer)
{
    /* Like protocols that show a preview with the offer. */
    if (xfer->type == CORVAX_XFER_SEND) {
        // Done before the offer is recorded, so "xfer_thumbnail" comes ahead of "xfer_offer". That
        // record has the MIME type as who and the length in bytes as num, and it is absent when no
        // thumbnail could be made.
        corvax_xfer_prepare_thumbnail(xfer, "png,jpeg");
        gsize len = 0;
        if (corvax_xfer_get_thumbnail(xfer, &len) != nullptr)
            record("xfer_thumbnail", xfer->account, corvax_xfer_get_thumbnail_mimetype(xfer), nullptr, int(len));
    }
    // One hook serves both directions. An offer is recorded under the file's name, an accepted
    // file under the local path it will be saved to. No data moves yet: loopback_xfer_take or
    // loopback_xfer_feed starts the transfer.
    record(xfer->type == CORVAX_XFER_SEND ? "xfer_offer" : "xfer_accept", xfer->account, xfer->who,
           xfer->type == CORVAX_XFER_SEND ? xfer->filename : xfer->local_filename, 0);
}

void lb_xfer_denied(CorvaxXfer *xfer)
{
    record("xfer_denied", xfer->account, xfer->who, xfer->filename, 0);
}

void lb_xfer_cancel(CorvaxXfer *xfer)
{
    record("xfer_cancel", xfer->account, xfer->who, xfer->filename, 0);
}

void lb_xfer_end(CorvaxXfer *xfer)
{
    record("xfer_done", xfer->account, xfer->who, xfer->local_filename, 0);
}

// The slots are filled by position. Both cancel slots share one function, so an "xfer_cancel"
// record does not tell which of them ran.
const CorvaxXferVexoOps lb_xfer_ops = {lb_xfer_init, lb_xfer_denied, nullptr, lb_xfer_end,
                                       lb_xfer_cancel, lb_xfer_cancel};

gboolean lb_can_receive_file(CorvaxConnection *, const char *who)
{
    return who != nullptr && *who != '\0';
}

// Only creates the sending side and ties it to the hooks above; the caller still has to request or
// accept it.
CorvaxXfer *lb_new_xfer(CorvaxConnection *gc, const char *who)
{
    CorvaxXfer *xfer = corvax_xfer_new(corvax_connection_get_account(gc), CORVAX_XFER_SEND, who);
    corvax_xfer_set_vexo_ops(xfer, &lb_xfer_ops);
    return xfer;
}

// A known file skips the question and is accepted straight away; without one the transfer goes
// through corvax_xfer_request.
void lb_send_file(CorvaxConnection *gc, const char *who, const char *filename)
{
    CorvaxXfer *xfer = lb_new_xfer(gc, who);
    if (filename != nullptr)
        corvax_xfer_request_accepted(xfer, filename);
    else
        corvax_xfer_request(xfer);
}

/* Room lists: the test plays the server. */

CorvaxRoomlist *lb_roomlist_get_list(CorvaxConnection *gc)
{
    CorvaxAccount *account = corvax_connection_get_account(gc);
    record("roomlist_get", account, nullptr, nullptr, 0);
    // Only one fetch is tracked, whatever the account, so an older one is ended before its pointer
    // is overwritten; otherwise its reference would be lost.
    roomlist_finish(current_roomlist);
    CorvaxRoomlist *list = corvax_roomlist_new(account);
    GList *fields = nullptr;
    // The order of these fields is a contract: loopback_roomlist_add gives its values as name,
    // users, topic, open, and lb_roomlist_room_serialize takes the first field as the name.
    fields = g_list_append(fields, corvax_roomlist_field_new(CORVAX_ROOMLIST_FIELD_STRING, "", "room", TRUE));
    fields = g_list_append(fields, corvax_roomlist_field_new(CORVAX_ROOMLIST_FIELD_INT, "Users", "users", FALSE));
    fields = g_list_append(fields, corvax_roomlist_field_new(CORVAX_ROOMLIST_FIELD_STRING, "Topic", "topic", FALSE));
    fields = g_list_append(fields, corvax_roomlist_field_new(CORVAX_ROOMLIST_FIELD_BOOL, "Open", "open", FALSE));
    corvax_roomlist_set_fields(list, fields);
    corvax_roomlist_set_in_progress(list, TRUE);
    // A second reference for current_roomlist, besides the one that goes out with the return
    // value. It keeps the list alive until roomlist_finish even if the front end lets go earlier.
    corvax_roomlist_ref(list);
    current_roomlist = list;
    return list;
}

// A list that is no longer current is recorded as cancelled, but nothing else happens to it.
void lb_roomlist_cancel(CorvaxRoomlist *list)
{
    record("roomlist_cancel", list->account, nullptr, nullptr, 0);
    roomlist_finish(list);
}

void lb_roomlist_expand_category(CorvaxRoomlist *list, CorvaxRoomlistRoom *category)
{
    record("roomlist_expand", list->account, corvax_roomlist_room_get_name(category), nullptr, 0);
}

char *lb_roomlist_room_serialize(CorvaxRoomlistRoom *room)
{
    GList *fields = corvax_roomlist_room_get_fields(room);
    // The first field is the room's name as a string. A room without fields falls back to the name
    // it was made with.
    return g_strdup(fields != nullptr ? static_cast<const char *>(fields->data) : corvax_roomlist_room_get_name(room));
}

/* Whiteboards: the peer is the test; the canvas and brush it last set are the protocol's. */

struct LoopbackBoard {
    int width = 0, height = 0, size = 0, color = 0;
    // Tell whether the peer has set a canvas or a brush at all; until then the getters report
    // zeros.
    bool sized = false, brushed = false;
};

// NULL before loopback_inject_whiteboard has attached the data and again after lb_wb_end, so
// callers check it.
LoopbackBoard *board_of(const CorvaxWhiteboard *wb)
{
    return static_cast<LoopbackBoard *>(wb->proto_data);
}

void lb_wb_start(CorvaxWhiteboard *wb)
{
    record("wb_start", wb->account, wb->who, nullptr, 0);
}

// Run by corvax_whiteboard_destroy, whichever side ends the whiteboard. It must take the
// whiteboard out of board_list, or lb_close would later visit freed memory.
void lb_wb_end(CorvaxWhiteboard *wb)
{
    record("wb_end", wb->account, wb->who, nullptr, 0);
    board_list = g_list_remove(board_list, wb);
    delete board_of(wb);
    // Makes board_of return NULL from here on, so a late question about size or brush gets zeros
    // and not freed data.
    wb->proto_data = nullptr;
}

// The data may be missing because the front end's create runs inside corvax_whiteboard_create,
// before loopback_inject_whiteboard has attached it.
void lb_wb_get_dimensions(const CorvaxWhiteboard *wb, int *width, int *height)
{
    LoopbackBoard *b = board_of(wb);
    *width = b != nullptr && b->sized ? b->width : 0;
    *height = b != nullptr && b->sized ? b->height : 0;
}

// The member's wish is only recorded, as "640,480" for instance. The stored canvas stays what the
// peer set, so lb_wb_get_dimensions does not change.
void lb_wb_set_dimensions(CorvaxWhiteboard *wb, int width, int height)
{
    record("wb_size", wb->account, wb->who, (std::to_string(width) + "," + std::to_string(height)).c_str(), 0);
}

void lb_wb_get_brush(const CorvaxWhiteboard *wb, int *size, int *color)
{
    LoopbackBoard *b = board_of(wb);
    *size = b != nullptr && b->brushed ? b->size : 0;
    *color = b != nullptr && b->brushed ? b->color : 0;
}

// The colour is written in decimal: size 5 with 0xFF0000 gives "5,16711680". As with the canvas,
// the stored brush is not touched.
void lb_wb_set_brush(CorvaxWhiteboard *wb, int size, int color)
{
    record("wb_brush", wb->account, wb->who, (std::to_string(size) + "," + std::to_string(color)).c_str(), 0);
}

// Flattens the list to text: a start at 10, 20 with one motion of 1, -2 becomes "10,20,1,-2". Here
// num counts the ints, 4, not the points, and an empty list gives an empty text, not NULL.
void lb_wb_send_draw_list(CorvaxWhiteboard *wb, GList *draw_list)
{
    std::string text;
    for (GList *l = draw_list; l != nullptr; l = l->next)
        text += (text.empty() ? "" : ",") + std::to_string(GPOINTER_TO_INT(l->data));
    record("wb_draw", wb->account, wb->who, text.c_str(), int(g_list_length(draw_list)));
}

void lb_wb_clear(CorvaxWhiteboard *wb)
{
    record("wb_clear", wb->account, wb->who, nullptr, 0);
}

// Filled by position in the order of CorvaxWhiteboardVexoOps. The reserved slots are not listed
// and so are null. It is not const because a whiteboard holds its table through a plain pointer.
CorvaxWhiteboardVexoOps lb_whiteboard_ops = {lb_wb_start,    lb_wb_end,       lb_wb_get_dimensions,
                                             lb_wb_set_dimensions, lb_wb_get_brush, lb_wb_set_brush,
                                             lb_wb_send_draw_list, lb_wb_clear};

gboolean lb_send_attention(CorvaxConnection *gc, const char *username, guint type)
{
    record("attention", corvax_connection_get_account(gc), username, nullptr, (int)type);
    return TRUE;
}

// Filled by position, so each nullptr holds the place of an operation this protocol does not
// offer; dropping or adding one would shift every later slot. It is not const because
// loopback_set_options writes to it and loopback_protocol_info hands it to tests.
CorvaxPluginProtocolInfo vexo_info = {
    OPT_PROTO_CHAT_TOPIC,
    nullptr,
    nullptr,
    {(char *)"png,jpeg", 32, 32, 96, 96, 0, CORVAX_ICON_SCALE_SEND},
    lb_list_icon,
    lb_list_emblem,
    lb_status_text,
    nullptr, /* tooltip_text */
    lb_status_types,
    nullptr, /* blist_node_menu */
    lb_chat_info,
    lb_chat_info_defaults,
    lb_login,
    lb_close,
    lb_send_im,
    lb_set_info,
    lb_send_typing,
    lb_get_info,
    lb_set_status,
    lb_set_idle,
    nullptr, /* change_passwd */
    lb_add_buddy,
    nullptr, /* add_buddies */
    lb_remove_buddy,
    nullptr, /* remove_buddies */
    lb_add_permit,
    lb_add_deny,
    lb_rem_permit,
    lb_rem_deny,
    lb_set_permit_deny,
    lb_join_chat,
    lb_reject_chat,
    lb_get_chat_name,
    lb_chat_invite,
    lb_chat_leave,
    lb_chat_whisper,
    lb_chat_send,
    lb_keepalive,
    nullptr, /* register_user */
    nullptr, /* get_cb_info */
    lb_alias_buddy,
    lb_group_buddy,
    lb_rename_group,
    nullptr, /* buddy_free */
    lb_convo_closed,
    lb_normalize,
    lb_set_buddy_icon,
    lb_remove_group,
    nullptr, /* get_cb_real_name */
    lb_set_chat_topic,
    nullptr, /* find_blist_chat */
    lb_roomlist_get_list,
    lb_roomlist_cancel,
    lb_roomlist_expand_category,
    lb_can_receive_file,
    lb_send_file,
    lb_new_xfer,
    nullptr, /* offline_message */
    &lb_whiteboard_ops,
    nullptr, /* send_raw */
    lb_roomlist_room_serialize,
    nullptr, /* unregister_user */
    lb_send_attention,
    nullptr, /* get_attention_types */
    sizeof(CorvaxPluginProtocolInfo),
    nullptr, /* get_account_text_table */
    nullptr, /* initiate_media */
    nullptr, /* get_media_caps */
    nullptr, /* get_moods */
};

gboolean lb_load(CorvaxPlugin *plugin)
{
    the_plugin = plugin;
    return TRUE;
}

gboolean lb_unload(CorvaxPlugin *)
{
    return TRUE;
}

// Also filled by position; the pointer to vexo_info is what makes the protocol's operations
// reachable. The casts are there because literals are const and the fields are not.
CorvaxPluginInfo plugin_info = {
    CORVAX_PLUGIN_MAGIC,
    CORVAX_MAJOR_VERSION,
    CORVAX_MINOR_VERSION,
    CORVAX_PLUGIN_PROTOCOL,
    nullptr,
    0,
    nullptr,
    CORVAX_PRIORITY_DEFAULT,
    (char *)LOOPBACK_PROTOCOL_ID,
    (char *)"Loopback",
    (char *)"1.0",
    (char *)"Loopback protocol for tests",
    (char *)"A protocol that talks to itself: it records what is sent and lets tests inject "
            "what a server would send.",
    (char *)"The Ostrel developers",
    nullptr,
    lb_load,
    lb_unload,
    nullptr,
    nullptr,
    &vexo_info,
    nullptr,
    nullptr,
};

// Nothing to prepare, as both tables are static and complete.
void init_plugin(CorvaxPlugin *) {}

} // namespace

CORVAX_INIT_PLUGIN(loopback, init_plugin, plugin_info)

/* The test-facing side */

gboolean loopback_load(void)
{
    // A plug-in that is already registered is reused, so every test may call this and the file is
    // probed only when the protocol is not found.
    CorvaxPlugin *p = corvax_find_vexo(LOOPBACK_PROTOCOL_ID);
    if (p == nullptr) {
        char *path = g_build_filename(OSTREL_TEST_PLUGIN_DIR, "libloopback.so", nullptr);
        p = corvax_plugin_probe(path);
        g_free(path);
    }
    if (p == nullptr)
        return FALSE;
    // Loading is tried only when the plug-in is not loaded yet, so a repeated call returns TRUE
    // without running lb_load again.
    return corvax_plugin_is_loaded(p) || corvax_plugin_load(p);
}

// The live list, not a copy: it may be NULL, and the caller must neither change nor free it.
GList *loopback_records(void)
{
    return records;
}

// Searches from the tail, so the newest record of that kind is found, or NULL when there is none.
const LoopbackRecord *loopback_last(const char *kind)
{
    for (GList *l = g_list_last(records); l; l = l->prev) {
        auto *r = static_cast<LoopbackRecord *>(l->data);
        if (g_strcmp0(r->kind, kind) == 0)
            return r;
    }
    return nullptr;
}

int loopback_count(const char *kind)
{
    int n = 0;
    for (GList *l = records; l; l = l->next)
        if (g_strcmp0(static_cast<LoopbackRecord *>(l->data)->kind, kind) == 0)
            n++;
    return n;
}

void loopback_clear_records(void)
{
    g_list_free_full(records, record_free);
    // Needed because g_list_append builds on this pointer; left as it was, the next record would
    // be attached to freed links.
    records = nullptr;
}

// A negative reason lets logins succeed again. With a NULL text lb_login uses "Login failed".
void loopback_set_login_failure(int reason, const char *text)
{
    login_failure = reason;
    g_free(login_failure_text);
    login_failure_text = g_strdup(text);
}

void loopback_set_login_deferred(gboolean deferred)
{
    login_deferred = deferred;
}

// Takes the same two last steps as an undeferred login, in the same order. The connection must
// already exist, so the account has to be connecting first.
void loopback_finish_login(CorvaxAccount *account)
{
    CorvaxConnection *gc = gc_of(account);
    g_return_if_fail(gc != NULL);
    corvax_connection_set_display_name(gc, corvax_account_get_username(account));
    corvax_connection_set_state(gc, CORVAX_CONNECTED);
}

void loopback_set_join_deferred(gboolean deferred)
{
    join_deferred = deferred;
}

// The deferred join left nothing behind, so the room is named again. It gets a fresh id, which is
// returned (-1 without a connection), and the handle of the original request is not applied.
int loopback_finish_join(CorvaxAccount *account, const char *room)
{
    return loopback_inject_chat_joined(account, room);
}

// Changes the table the core reads, and stays in force for later tests until it is set again.
void loopback_set_options(CorvaxProtocolOptions options)
{
    vexo_info.options = options;
}

// Read in lb_login, so it affects later logins and not connections that are already up.
void loopback_set_connection_flags(CorvaxConnectionFlags flags)
{
    connection_flags = flags;
}

CorvaxPluginProtocolInfo *loopback_protocol_info(void)
{
    return &vexo_info;
}

void loopback_inject_im(CorvaxAccount *account, const char *who, const char *text,
                        CorvaxMessageFlags flags)
{
    CorvaxConnection *gc = gc_of(account);
    g_return_if_fail(gc != NULL);
    // The receive flag is added here, so tests pass only what is special about the message.
    serv_got_im(gc, who, text, static_cast<CorvaxMessageFlags>(flags | CORVAX_MESSAGE_RECV),
                time(nullptr));
}

void loopback_inject_typing(CorvaxAccount *account, const char *who, CorvaxTypingState state,
                            int timeout)
{
    CorvaxConnection *gc = gc_of(account);
    g_return_if_fail(gc != NULL);
    // Stopping has its own call, and the timeout is ignored then.
    if (state == CORVAX_NOT_TYPING)
        serv_got_typing_stopped(gc, who);
    else
        serv_got_typing(gc, who, timeout, state);
}

void loopback_inject_presence(CorvaxAccount *account, const char *who, const char *status_id,
                              const char *message)
{
    g_return_if_fail(account != NULL);
    // The message is left out for offline, whose type has no such attribute. When a message is
    // given, status_id must not be NULL, as strcmp reads it.
    if (message != nullptr && strcmp(status_id, "offline") != 0)
        corvax_vexo_got_user_status(account, who, status_id, "message", message, nullptr);
    else
        corvax_vexo_got_user_status(account, who, status_id, nullptr);
}

void loopback_inject_tune(CorvaxAccount *account, const char *who, const char *title,
                          const char *url)
{
    g_return_if_fail(account != NULL);
    // With both parts NULL the tune ends. With one of them it starts or changes, and the other is
    // passed on as NULL; the artist is never sent.
    if (title == nullptr && url == nullptr)
        corvax_vexo_got_user_status_deactive(account, who, "tune");
    else
        corvax_vexo_got_user_status(account, who, "tune", CORVAX_TUNE_TITLE, title,
                                    CORVAX_TUNE_URL, url, nullptr);
}

void loopback_inject_idle(CorvaxAccount *account, const char *who, gboolean idle, time_t since)
{
    corvax_vexo_got_user_idle(account, who, idle, since);
}

// Brings the buddy list to the wanted state, so it can be called again for the same buddy without
// making a second one. The group is created when missing; with a NULL group an existing buddy
// stays where it is.
void loopback_inject_roster(CorvaxAccount *account, const char *who, const char *alias,
                            const char *group)
{
    g_return_if_fail(account != NULL);
    CorvaxGroup *g = nullptr;
    if (group != nullptr) {
        g = corvax_find_group(group);
        if (g == nullptr) {
            g = corvax_group_new(group);
            corvax_blist_add_group(g, nullptr);
        }
    }
    CorvaxBuddy *b = corvax_find_buddy(account, who);
    if (b == nullptr) {
        b = corvax_buddy_new(account, who, nullptr);
        corvax_blist_add_buddy(b, nullptr, g, nullptr);
    } else if (g != nullptr && corvax_buddy_get_group(b) != g) {
        // Moves the whole contact, so other buddies merged into it change group as well.
        corvax_blist_add_contact(corvax_buddy_get_contact(b), g, nullptr);
    }
    CorvaxConnection *gc = gc_of(account);
    // An alias needs a connection. Without one the buddy is still added or moved, but the alias is
    // skipped.
    if (gc != nullptr && alias != nullptr)
        serv_got_alias(gc, who, alias);
}

int loopback_inject_chat_joined(CorvaxAccount *account, const char *room)
{
    CorvaxConnection *gc = gc_of(account);
    g_return_val_if_fail(gc != NULL, -1);
    // Kept in a local because the counter has already moved on, and may move again if something
    // joins another room while this one is announced.
    int id = next_chat_id++;
    serv_got_joined_chat(gc, id, room);
    return id;
}

void loopback_inject_chat_member(CorvaxAccount *account, int id, const char *who,
                                 CorvaxConvChatBuddyFlags flags, gboolean joined)
{
    CorvaxConnection *gc = gc_of(account);
    g_return_if_fail(gc != NULL);
    CorvaxConversation *conv = corvax_find_chat(gc, id);
    g_return_if_fail(conv != NULL);
    CorvaxConvChat *chat = corvax_conversation_get_chat_data(conv);
    // One call covers leaving, a change of flags and arriving. Someone already in the room only
    // gets new flags, so no name is added twice; on leaving, the flags are ignored.
    if (!joined)
        corvax_conv_chat_remove_user(chat, who, nullptr);
    else if (corvax_conv_chat_find_user(chat, who))
        corvax_conv_chat_user_set_flags(chat, who, flags);
    else
        corvax_conv_chat_add_user(chat, who, nullptr, flags, TRUE);
}

void loopback_inject_chat_message(CorvaxAccount *account, int id, const char *who,
                                  const char *text)
{
    CorvaxConnection *gc = gc_of(account);
    g_return_if_fail(gc != NULL);
    // The speaker need not be in the member list, as it is not checked here.
    serv_got_chat_in(gc, id, who, CORVAX_MESSAGE_RECV, text, time(nullptr));
}

void loopback_inject_chat_topic(CorvaxAccount *account, int id, const char *who,
                                const char *topic)
{
    CorvaxConnection *gc = gc_of(account);
    g_return_if_fail(gc != NULL);
    CorvaxConversation *conv = corvax_find_chat(gc, id);
    g_return_if_fail(conv != NULL);
    corvax_conv_chat_set_topic(corvax_conversation_get_chat_data(conv), who, topic);
}

void loopback_inject_chat_rename(CorvaxAccount *account, int id, const char *old_name,
                                 const char *new_name)
{
    CorvaxConnection *gc = gc_of(account);
    g_return_if_fail(gc != NULL);
    CorvaxConversation *conv = corvax_find_chat(gc, id);
    g_return_if_fail(conv != NULL);
    corvax_conv_chat_rename_user(corvax_conversation_get_chat_data(conv), old_name, new_name);
}

void loopback_inject_chat_left(CorvaxAccount *account, int id)
{
    CorvaxConnection *gc = gc_of(account);
    g_return_if_fail(gc != NULL);
    serv_got_chat_left(gc, id);
}

void loopback_inject_chat_invite(CorvaxAccount *account, const char *room, const char *who,
                                 const char *message)
{
    CorvaxConnection *gc = gc_of(account);
    g_return_if_fail(gc != NULL);
    // The table frees both keys and values, unlike the one in lb_chat_info_defaults, so the
    // literal key must be copied too.
    GHashTable *components = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(components, g_strdup("room"), g_strdup(room));
    // The table is not released here: it travels with the invitation, and its room key is what
    // lb_join_chat or lb_reject_chat looks up when the member answers.
    serv_got_chat_invite(gc, room, who, message, components);
}

// The peer's side of a file sent to the member. Name, size and message are set before the request,
// so they are known when the member is asked.
CorvaxXfer *loopback_inject_file_offer(CorvaxAccount *account, const char *who,
                                       const char *filename, goffset size, const char *message)
{
    g_return_val_if_fail(gc_of(account) != NULL, NULL);
    CorvaxXfer *xfer = corvax_xfer_new(account, CORVAX_XFER_RECEIVE, who);
    corvax_xfer_set_vexo_ops(xfer, &lb_xfer_ops);
    corvax_xfer_set_filename(xfer, filename);
    corvax_xfer_set_size(xfer, size);
    corvax_xfer_set_message(xfer, message);
    corvax_xfer_request(xfer);
    return xfer;
}

gboolean loopback_xfer_feed(CorvaxXfer *xfer, const void *data, gsize size)
{
    g_return_val_if_fail(xfer != NULL, FALSE);
    // The first piece starts the transfer; later ones find the status changed and only write. The
    // test supplies the bytes itself, so no socket or address is passed.
    if (corvax_xfer_get_status(xfer) == CORVAX_XFER_STATUS_ACCEPTED)
        corvax_xfer_start(xfer, -1, nullptr, 0);
    return corvax_xfer_write_file(xfer, static_cast<const guchar *>(data), size);
}

// Takes the next piece of a file the member sends and adds it to out. Returns the number of bytes
// read; at zero or below, out is unchanged.
gssize loopback_xfer_take(CorvaxXfer *xfer, GString *out, gsize max)
{
    g_return_val_if_fail(xfer != NULL, -1);
    if (corvax_xfer_get_status(xfer) == CORVAX_XFER_STATUS_ACCEPTED)
        corvax_xfer_start(xfer, -1, nullptr, 0);
    guchar buf[4096];
    // At most 4096 bytes a call, however large max is, so tests loop: a file of 10000 bytes takes
    // at least three calls.
    gssize n = corvax_xfer_read_file(xfer, buf, MIN(max, sizeof buf));
    if (n > 0)
        g_string_append_len(out, reinterpret_cast<const char *>(buf), n);
    return n;
}

void loopback_xfer_finish(CorvaxXfer *xfer)
{
    g_return_if_fail(xfer != NULL);
    corvax_xfer_end(xfer);
}

void loopback_xfer_cancel(CorvaxXfer *xfer)
{
    g_return_if_fail(xfer != NULL);
    // The cancel is reported as the peer's, not the member's.
    corvax_xfer_cancel_remote(xfer);
}

CorvaxRoomlist *loopback_roomlist_current(void)
{
    return current_roomlist;
}

CorvaxRoomlistRoom *loopback_roomlist_add(CorvaxRoomlist *list, CorvaxRoomlistRoomType type,
                                          const char *name, CorvaxRoomlistRoom *parent, int users,
                                          const char *topic, gboolean open)
{
    g_return_val_if_fail(list != NULL, NULL);
    CorvaxRoomlistRoom *room = corvax_roomlist_room_new(type, name, parent);
    // The values follow the field order set in lb_roomlist_get_list. Numbers and flags travel
    // inside the pointer, matching the int and bool fields, while name and topic are strings.
    corvax_roomlist_room_add_field(list, room, name);
    corvax_roomlist_room_add_field(list, room, GINT_TO_POINTER(users));
    corvax_roomlist_room_add_field(list, room, topic);
    corvax_roomlist_room_add_field(list, room, GINT_TO_POINTER(open));
    // Added last, so the room is complete when the list first shows it.
    corvax_roomlist_room_add(list, room);
    return room;
}

// A list that was already finished, cancelled or replaced is ignored.
void loopback_roomlist_done(CorvaxRoomlist *list)
{
    roomlist_finish(list);
}

CorvaxWhiteboard *loopback_inject_whiteboard(CorvaxAccount *account, const char *who)
{
    g_return_val_if_fail(gc_of(account) != NULL, NULL);
    CorvaxWhiteboard *wb = corvax_whiteboard_create(account, who, 0);
    // Attached as soon as the whiteboard exists, since the injectors for canvas and brush refuse
    // to work without it. lb_wb_end deletes it.
    wb->proto_data = new LoopbackBoard;
    board_list = g_list_prepend(board_list, wb);
    // Comes after the whiteboard is listed, so closing the connection from a start handler would
    // still find and end it.
    corvax_whiteboard_start(wb);
    return wb;
}

// The values are stored before the core is told, so a front end that asks for the size while
// handling the change gets the new one. They are kept as given; clipping is the core's work.
void loopback_whiteboard_inject_dimensions(CorvaxWhiteboard *wb, int width, int height)
{
    g_return_if_fail(wb != NULL && board_of(wb) != NULL);
    board_of(wb)->width = width;
    board_of(wb)->height = height;
    board_of(wb)->sized = true;
    corvax_whiteboard_set_dimensions(wb, width, height);
}

void loopback_whiteboard_inject_brush(CorvaxWhiteboard *wb, int size, int color)
{
    g_return_if_fail(wb != NULL && board_of(wb) != NULL);
    board_of(wb)->size = size;
    board_of(wb)->color = color;
    board_of(wb)->brushed = true;
    corvax_whiteboard_set_brush(wb, size, color);
}

// Strokes are passed through and not kept, so nothing here can redraw them later.
void loopback_whiteboard_inject_point(CorvaxWhiteboard *wb, int x, int y, int color, int size)
{
    corvax_whiteboard_draw_point(wb, x, y, color, size);
}

void loopback_whiteboard_inject_line(CorvaxWhiteboard *wb, int x1, int y1, int x2, int y2, int color, int size)
{
    corvax_whiteboard_draw_line(wb, x1, y1, x2, y2, color, size);
}

void loopback_whiteboard_inject_clear(CorvaxWhiteboard *wb)
{
    corvax_whiteboard_clear(wb);
}

// Ends in lb_wb_end, which frees the board data; the pointer must not be used afterwards.
void loopback_whiteboard_inject_end(CorvaxWhiteboard *wb)
{
    g_return_if_fail(wb != NULL);
    corvax_whiteboard_destroy(wb);
}

// Breaks a connection that exists, while loopback_set_login_failure makes the next login fail.
void loopback_inject_error(CorvaxAccount *account, CorvaxConnectionError reason, const char *text)
{
    CorvaxConnection *gc = gc_of(account);
    g_return_if_fail(gc != NULL);
    corvax_connection_error_reason(gc, reason, text);
}

// A lost connection is reported as a network error with a fixed text, so tests of reconnecting
// need not pick a reason.
void loopback_inject_disconnect(CorvaxAccount *account)
{
    loopback_inject_error(account, CORVAX_CONNECTION_ERROR_NETWORK_ERROR,
                          "Server closed the connection");
}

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
// The "vexo-jabber" protocol plug-in: the operation table the core calls.

#include "filetransfer.h"
#include "jabber.h"
#include "roomdirectory.h"

#include <corvax/accountopt.h>
#include <corvax/cmds.h>
#include <corvax/debug.h>
#include <corvax/plugin.h>
#include <corvax/request.h>
#include <corvax/server.h>
#include <corvax/util.h>
#include <corvax/value.h>

#include <gloox/jid.h>
#include <gloox/rostermanager.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

namespace vexo {
// Used in this file only as the key under which plugin_unload closes the requests still open.
void *cert_request_handle();
// Called after closed sessions are deleted, and once more at unload. One unload can therefore
// reach it twice in a row, so it has to cope with having nothing left to flush.
void flush_room_graveyard();
} // namespace vexo

using vexo::Session;

namespace {

// Sessions closed by the core, freed from the main loop: close() may come from inside one of
// their own callbacks.
std::set<Session *> g_closed;
// Source id of the pending idle call, or 0 when none is queued. jabber_close tests it so that many
// closes share one idle, and plugin_unload tests it to learn whether sessions still wait for
// deletion.
guint g_reap_idle = 0;

// Deletes the sessions parked by jabber_close, then flushes the room graveyard. It normally runs
// as a GLib idle callback, but plugin_unload also calls it directly, where the return value is
// ignored.
gboolean reap_cb(gpointer)
{
    // Cleared before any destructor runs, so a close that happens during the deletes queues a new
    // idle instead of relying on this one, which is about to end.
    g_reap_idle = 0;
    std::set<Session *> dead;
    // The loop walks a private set. Were a destructor to lead to another jabber_close, the insert
    // would go into the now empty g_closed and not disturb the iteration.
    dead.swap(g_closed);
    for (Session *s : dead)
        delete s;
    vexo::flush_room_graveyard();
    // Tells GLib to drop the source, which agrees with the id having been set to 0 above.
    return G_SOURCE_REMOVE;
}

// Looks up the Session stored by jabber_login. The result is null for a null connection, and also
// from the moment jabber_close clears the slot, so every entry point built on it has to test for
// null.
Session *session(CorvaxConnection *gc)
{
    return gc != nullptr ? static_cast<Session *>(corvax_connection_get_protocol_data(gc)) : nullptr;
}

// Same lookup for callbacks that are handed an account. It relies on session() accepting the null
// connection an account may have.
Session *session_of_account(CorvaxAccount *account)
{
    return account != nullptr ? session(corvax_account_get_connection(account)) : nullptr;
}

const char *jabber_list_icon(CorvaxAccount *, CorvaxBuddy *)
{
    return "jabber";
}

const char *jabber_list_emblem(CorvaxBuddy *buddy)
{
    // The emblem says how far the subscription went: none while a request waits.
    if (buddy == nullptr)
        return nullptr;
    CorvaxAccount *account = corvax_buddy_get_account(buddy);
    Session *s = session_of_account(account);
    if (s == nullptr || !s->online())
        return nullptr;
    // The roster is searched by the buddy's name parsed as an address. A buddy in the local list
    // without a roster item gets no emblem.
    gloox::RosterItem *item = s->client()->rosterManager()->getRosterItem(gloox::JID(corvax_buddy_get_name(buddy)));
    if (item == nullptr)
        return nullptr;
    // These three states share one trait: our own subscription request is out and unanswered.
    // Other states, including one where only the contact has asked, fall through to the mobile
    // check.
    switch (item->subscription()) {
    case gloox::S10nNoneOut:
    case gloox::S10nNoneOutIn:
    case gloox::S10nFromOut:
        return "not-authorized";
    default:
        break;
    }
    CorvaxPresence *p = corvax_buddy_get_presence(buddy);
    if (p != nullptr && corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_MOBILE))
        return "mobile";
    return nullptr;
}

// Returns newly allocated, markup-escaped text, or null when there is nothing to show. The tune
// title wins over the message only if the tune status is active and its title is not empty.
char *jabber_status_text(CorvaxBuddy *buddy)
{
    CorvaxPresence *p = buddy != nullptr ? corvax_buddy_get_presence(buddy) : nullptr;
    if (p == nullptr)
        return nullptr;
    // A friend's whereabouts come first; otherwise the status message.
    CorvaxStatus *tune = corvax_presence_get_status(p, vexo::kTuneStatusId);
    if (tune != nullptr && corvax_status_is_active(tune)) {
        const char *title = corvax_status_get_attr_string(tune, CORVAX_TUNE_TITLE);
        if (title != nullptr && *title != '\0')
            return g_markup_escape_text(title, -1);
    }
    // Reached also when the tune is active but has no title, so an empty title never hides a
    // status message.
    CorvaxStatus *status = corvax_presence_get_active_status(p);
    const char *msg = status != nullptr ? corvax_status_get_attr_string(status, "message") : nullptr;
    if (msg == nullptr || *msg == '\0')
        return nullptr;
    // The message may hold HTML while the result must be valid markup, so tags are stripped first
    // and the remaining plain text is escaped. Escaping first would turn the tags into visible
    // text. If stripping yields null, the raw message is escaped instead, and g_free accepts that
    // null.
    char *plain = corvax_markup_strip_html(msg);
    char *out = g_markup_escape_text(plain != nullptr ? plain : msg, -1);
    g_free(plain);
    return out;
}

// Builds a fresh list on each call. The ids matter more than the primitives: "available" and
// "freeforchat" share CORVAX_STATUS_AVAILABLE, so only the id tells them apart.
GList *jabber_status_types(CorvaxAccount *)
{
    GList *types = nullptr;
    struct {
        CorvaxStatusPrimitive prim;
        const char *id;
        const char *name;
    } plain[] = {{CORVAX_STATUS_AVAILABLE, "available", "Available"},
                 {CORVAX_STATUS_AVAILABLE, "freeforchat", "Chatty"},
                 {CORVAX_STATUS_AWAY, "away", "Away"},
                 {CORVAX_STATUS_EXTENDED_AWAY, "xa", "Extended Away"},
                 {CORVAX_STATUS_UNAVAILABLE, "dnd", "Do Not Disturb"}};
    for (auto &t : plain) {
        // Attributes are passed as id, label and value in turn, and the closing nullptr ends the
        // variadic list. Leaving it out would make the callee read past the arguments.
        types = g_list_append(types, corvax_status_type_new_with_attrs(
                                         t.prim, t.id, t.name, TRUE, TRUE, FALSE, "priority",
                                         "Priority", corvax_value_new(CORVAX_TYPE_INT), "message",
                                         "Message", corvax_value_new(CORVAX_TYPE_STRING), nullptr));
    }
    // Kept out of the loop because it has no "priority" attribute, only a message.
    types = g_list_append(types, corvax_status_type_new_with_attrs(
                                     CORVAX_STATUS_OFFLINE, "offline", "Offline", TRUE, TRUE, FALSE,
                                     "message", "Message", corvax_value_new(CORVAX_TYPE_STRING), nullptr));
    // Independent of the others: where the member is, published over PEP.
    types = g_list_append(
        types, corvax_status_type_new_with_attrs(
                   CORVAX_STATUS_TUNE, vexo::kTuneStatusId, "Tune", FALSE, TRUE, TRUE,
                   CORVAX_TUNE_ARTIST, "Artist", corvax_value_new(CORVAX_TYPE_STRING),
                   CORVAX_TUNE_TITLE, "Title", corvax_value_new(CORVAX_TYPE_STRING),
                   CORVAX_TUNE_ALBUM, "Album", corvax_value_new(CORVAX_TYPE_STRING),
                   CORVAX_TUNE_TRACK, "Track", corvax_value_new(CORVAX_TYPE_STRING),
                   CORVAX_TUNE_TIME, "Length", corvax_value_new(CORVAX_TYPE_INT),
                   CORVAX_TUNE_URL, "URL", corvax_value_new(CORVAX_TYPE_STRING), nullptr));
    return types;
}

// Describes the fields of the join dialog. The identifiers are the keys of the component table, so
// they must match those used in jabber_chat_info_defaults and jabber_get_chat_name.
GList *jabber_chat_info(CorvaxConnection *)
{
    GList *m = nullptr;
    auto entry = [&](const char *label, const char *id, gboolean required, gboolean secret) {
        // Zero-filled, so members not assigned below stay 0. Label and identifier point at string
        // literals and must not be freed.
        auto *pce = g_new0(proto_chat_entry, 1);
        pce->label = label;
        pce->identifier = id;
        pce->required = required;
        pce->secret = secret;
        m = g_list_append(m, pce);
    };
    entry("_Room:", "room", TRUE, FALSE);
    entry("_Server:", "server", TRUE, FALSE);
    entry("_Handle:", "handle", TRUE, FALSE);
    entry("_Password:", "password", FALSE, TRUE);
    return m;
}

// Prefills the join fields. The server starts as the session's conference server and is replaced
// if chat_name carries its own. Without a session, only what chat_name supplies is filled in.
GHashTable *jabber_chat_info_defaults(CorvaxConnection *gc, const char *chat_name)
{
    // Keys are literals and get no destructor, while values are released with g_free, so each
    // value inserted has to be a g_strdup copy.
    GHashTable *defaults = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    Session *s = session(gc);
    std::string server = s != nullptr ? s->conference_server() : std::string();
    if (chat_name != nullptr && *chat_name != '\0') {
        gloox::JID j(chat_name);
        // A bare word parses as a valid address that is all server and no user. For "lobby" the
        // username is empty, so the else branch takes "lobby" as the room and keeps the conference
        // server. With a user part present, the name is split into room and server.
        if (j && !j.username().empty()) {
            g_hash_table_insert(defaults, (gpointer) "room", g_strdup(j.username().c_str()));
            server = j.server();
        } else {
            g_hash_table_insert(defaults, (gpointer) "room", g_strdup(chat_name));
        }
    }
    if (!server.empty())
        g_hash_table_insert(defaults, (gpointer) "server", g_strdup(server.c_str()));
    if (s != nullptr)
        g_hash_table_insert(defaults, (gpointer) "handle", g_strdup(s->default_nick().c_str()));
    return defaults;
}

// Joins room and server into the normalized bare address, which serves as the room's identity.
// Returns null if either part is missing or the result is not a valid address; otherwise the
// caller frees the string with g_free.
char *jabber_get_chat_name(GHashTable *components)
{
    const char *room = static_cast<const char *>(g_hash_table_lookup(components, "room"));
    const char *server = static_cast<const char *>(g_hash_table_lookup(components, "server"));
    if (room == nullptr || server == nullptr)
        return nullptr;
    gloox::JID j(std::string(room) + "@" + server);
    return j ? g_strdup(j.bare().c_str()) : nullptr;
}

// A room's entry in the buddy list is found by the room's address, as its conversation is
// named.
CorvaxChat *jabber_find_blist_chat(CorvaxAccount *account, const char *name)
{
    // A null name becomes an empty string, which is an invalid address, so the search ends before
    // the list is walked.
    gloox::JID wanted(name != nullptr ? name : "");
    if (!wanted)
        return nullptr;
    for (CorvaxBlistNode *n = corvax_blist_get_root(); n != nullptr; n = corvax_blist_node_next(n, TRUE)) {
        if (!CORVAX_BLIST_NODE_IS_CHAT(n))
            continue;
        auto *chat = reinterpret_cast<CorvaxChat *>(n);
        // Two accounts can each list the same room, so an address match alone is not enough.
        if (corvax_chat_get_account(chat) != account)
            continue;
        char *room = jabber_get_chat_name(corvax_chat_get_components(chat));
        // Both sides are compared in bare, normalized form, so differences in letter case or a
        // trailing resource do not prevent a match. Entries with incomplete components give a null
        // room and are passed over.
        bool same = room != nullptr && gloox::JID(room).bare() == wanted.bare();
        g_free(room);
        if (same)
            return chat;
    }
    return nullptr;
}

// Creates the session that the other callbacks find through session(gc). It is held by raw pointer
// until jabber_close hands it to g_closed and reap_cb deletes it.
void jabber_login(CorvaxAccount *account)
{
    CorvaxConnection *gc = corvax_account_get_connection(account);
    auto *s = new Session(gc);
    // Stored before start(), so that a callback arriving while start() runs already finds the
    // session.
    corvax_connection_set_protocol_data(gc, s);
    s->start();
}

// Detaches the session at once but defers its deletion. A second close on the same connection
// finds no session and returns, so a session is neither shut down nor queued twice.
void jabber_close(CorvaxConnection *gc)
{
    Session *s = session(gc);
    if (s == nullptr)
        return;
    // Cleared before shutdown(), so a core callback triggered by the shutdown sees no session and
    // does nothing.
    corvax_connection_set_protocol_data(gc, nullptr);
    s->shutdown();
    g_closed.insert(s);
    // Two connections closed before the main loop next goes idle leave two sessions in the set but
    // only one idle source, which deletes both.
    if (g_reap_idle == 0)
        g_reap_idle = g_idle_add(reap_cb, nullptr);
}

// Passes the session's result through, or a negative errno when the connection has no session.
// jabber_chat_send reports a missing session in the same way.
int jabber_send_im(CorvaxConnection *gc, const char *who, const char *message, CorvaxMessageFlags)
{
    Session *s = session(gc);
    return s != nullptr ? s->send_im(who, message) : -ENOTCONN;
}

// Returns 0 whether or not a session was there to take the notice, so the caller cannot tell from
// the result that nothing was sent.
unsigned int jabber_send_typing(CorvaxConnection *gc, const char *who, CorvaxTypingState state)
{
    if (Session *s = session(gc))
        s->send_typing(who, state);
    return 0;
}

void jabber_get_info(CorvaxConnection *gc, const char *who)
{
    if (Session *s = session(gc))
        s->get_info(who);
}

// Takes an account, not a connection, so a status set while the account is offline finds no
// session and is dropped here.
void jabber_set_status(CorvaxAccount *account, CorvaxStatus *status)
{
    if (Session *s = session_of_account(account))
        s->set_status(status);
}

void jabber_add_buddy(CorvaxConnection *gc, CorvaxBuddy *buddy, CorvaxGroup *group)
{
    if (Session *s = session(gc))
        s->add_buddy(buddy, group);
}

void jabber_remove_buddy(CorvaxConnection *gc, CorvaxBuddy *buddy, CorvaxGroup *group)
{
    if (Session *s = session(gc))
        s->remove_buddy(buddy, group);
}

void jabber_alias_buddy(CorvaxConnection *gc, const char *who, const char *alias)
{
    if (Session *s = session(gc))
        s->alias_buddy(who, alias);
}

void jabber_group_buddy(CorvaxConnection *gc, const char *who, const char *old_group, const char *new_group)
{
    if (Session *s = session(gc))
        s->group_buddy(who, old_group, new_group);
}

// Like the other roster forwarders, this drops the change silently when there is no session;
// nothing is queued for a later login.
void jabber_rename_group(CorvaxConnection *gc, const char *old_name, CorvaxGroup *group, GList *moved)
{
    if (Session *s = session(gc))
        s->rename_group(old_name, group, moved);
}

void jabber_join_chat(CorvaxConnection *gc, GHashTable *components)
{
    if (Session *s = session(gc))
        s->join_chat(components);
}

void jabber_reject_chat(CorvaxConnection *gc, GHashTable *components)
{
    if (Session *s = session(gc))
        s->reject_chat(components);
}

void jabber_chat_invite(CorvaxConnection *gc, int id, const char *message, const char *who)
{
    if (Session *s = session(gc))
        s->chat_invite(id, message, who);
}

void jabber_chat_leave(CorvaxConnection *gc, int id)
{
    if (Session *s = session(gc))
        s->chat_leave(id);
}

int jabber_chat_send(CorvaxConnection *gc, int id, const char *message, CorvaxMessageFlags)
{
    Session *s = session(gc);
    return s != nullptr ? s->chat_send(id, message) : -ENOTCONN;
}

void jabber_set_chat_topic(CorvaxConnection *gc, int id, const char *topic)
{
    if (Session *s = session(gc))
        s->set_chat_topic(id, topic);
}

void jabber_keepalive(CorvaxConnection *gc)
{
    if (Session *s = session(gc))
        s->keepalive();
}

void jabber_set_buddy_icon(CorvaxConnection *gc, CorvaxStoredImage *img)
{
    if (Session *s = session(gc))
        s->set_buddy_icon(img);
}

// Returns the bare, normalized form of an address, or null if it is invalid. The pointer refers to
// a string inside the static map: it stays valid as the map grows but not past a clear, so a
// caller that keeps the name must copy it. The account is ignored, and all accounts share one
// cache.
const char *jabber_normalize(const CorvaxAccount *, const char *who)
{
    // Preparing an address is costly and the core asks for the same few thousand names over
    // and over, so answers are kept (an empty answer for an invalid address).
    static std::unordered_map<std::string, std::string> known;
    if (who == nullptr)
        return nullptr;
    auto it = known.find(who);
    if (it == known.end()) {
        // Bounds the memory by dropping everything at once. The check precedes the insert, so the
        // map can reach 50001 entries, and the next unknown name then empties it before being
        // added. Clearing after the insert would leave the iterator dangling.
        if (known.size() > 50000)
            known.clear();
        gloox::JID j(who);
        // The key is the spelling as given, so two spellings of one address take two entries with
        // equal values. Invalid addresses are stored too, which spares parsing them again.
        it = known.emplace(who, j ? j.bare() : std::string()).first;
    }
    return it->second.empty() ? nullptr : it->second.c_str();
}

gboolean jabber_send_attention(CorvaxConnection *gc, const char *who, guint)
{
    Session *s = session(gc);
    return s != nullptr && s->send_attention(who);
}

// The list cell is new on each call, but its data is the static record, which must outlive the
// list and must not be freed with it.
GList *jabber_attention_types(CorvaxAccount *)
{
    static CorvaxAttentionType buzz = {"Buzz", "%s has buzzed you!", "Buzzing %s...", nullptr, "Buzz"};
    return g_list_append(nullptr, &buzz);
}

// The transfer manager may be absent even when a session exists, so both are tested here and in
// the two functions below.
gboolean jabber_can_receive_file(CorvaxConnection *gc, const char *who)
{
    Session *s = session(gc);
    return s != nullptr && s->transfers() != nullptr && s->transfers()->can_receive(who);
}

void jabber_send_file(CorvaxConnection *gc, const char *who, const char *filename)
{
    Session *s = session(gc);
    if (s != nullptr && s->transfers() != nullptr)
        s->transfers()->send_file(who, filename);
}

CorvaxXfer *jabber_new_xfer(CorvaxConnection *gc, const char *who)
{
    Session *s = session(gc);
    return s != nullptr && s->transfers() != nullptr ? s->transfers()->new_xfer(who) : nullptr;
}

// Null means no listing was started, either for want of a session or of its room directory.
CorvaxRoomlist *jabber_roomlist_get_list(CorvaxConnection *gc)
{
    Session *s = session(gc);
    return s != nullptr && s->room_directory() != nullptr ? s->room_directory()->get_list() : nullptr;
}

// This callback gets no connection, so the session is reached through the account stored in the
// list. If the account has since disconnected, there is nothing to cancel.
void jabber_roomlist_cancel(CorvaxRoomlist *list)
{
    Session *s = session_of_account(list->account);
    if (s != nullptr && s->room_directory() != nullptr)
        s->room_directory()->cancel(list);
}

char *jabber_roomlist_room_serialize(CorvaxRoomlistRoom *room)
{
    return vexo::RoomDirectory::serialize(room);
}

void jabber_add_permit(CorvaxConnection *gc, const char *who)
{
    if (Session *s = session(gc))
        s->add_permit(who);
}

void jabber_add_deny(CorvaxConnection *gc, const char *who)
{
    if (Session *s = session(gc))
        s->add_deny(who);
}

void jabber_rem_deny(CorvaxConnection *gc, const char *who)
{
    if (Session *s = session(gc))
        s->rem_deny(who);
}

void jabber_set_permit_deny(CorvaxConnection *gc)
{
    if (Session *s = session(gc))
        s->set_permit_deny();
}

// Answers the same for each buddy and consults neither session nor presence.
gboolean jabber_offline_message(const CorvaxBuddy *)
{
    return TRUE;
}

// Handler of the "nick" command. Only a name refused by set_nick sets an error text; the early
// failures leave *error untouched. The text is a GLib allocation passed to the caller.
CorvaxCmdRet cmd_nick(CorvaxConversation *conv, const char *, char **args, char **error, void *)
{
    CorvaxConvChat *chat = corvax_conversation_get_chat_data(conv);
    Session *s = session(corvax_conversation_get_gc(conv));
    if (chat == nullptr || s == nullptr || args == nullptr || args[0] == nullptr)
        return CORVAX_CMD_RET_FAILED;
    if (!s->set_nick(corvax_conv_chat_get_id(chat), args[0])) {
        *error = g_strdup("Invalid nickname");
        return CORVAX_CMD_RET_FAILED;
    }
    return CORVAX_CMD_RET_OK;
}

// With an argument it sets the topic, without one it prints the current topic. It reports success
// once the request is passed on and does not wait for the server's answer.
CorvaxCmdRet cmd_topic(CorvaxConversation *conv, const char *, char **args, char **, void *)
{
    CorvaxConvChat *chat = corvax_conversation_get_chat_data(conv);
    Session *s = session(corvax_conversation_get_gc(conv));
    if (chat == nullptr || s == nullptr)
        return CORVAX_CMD_RET_FAILED;
    // No argument vector, no first argument and an empty first argument all mean "show", so a
    // topic cannot be cleared by giving an empty one here.
    if (args == nullptr || args[0] == nullptr || *args[0] == '\0') {
        const char *topic = corvax_conv_chat_get_topic(chat);
        // The topic is text from the room, so it is escaped before being placed in a line that is
        // written as markup. Both branches allocate, which lets a single g_free serve them.
        char *text = topic != nullptr ? g_markup_printf_escaped("current topic is: %s", topic)
                                      : g_strdup("No topic is set");
        corvax_conversation_write(conv, "", text, CorvaxMessageFlags(CORVAX_MESSAGE_SYSTEM | CORVAX_MESSAGE_NO_LOG), time(nullptr));
        g_free(text);
        return CORVAX_CMD_RET_OK;
    }
    s->set_chat_topic(corvax_conv_chat_get_id(chat), args[0]);
    return CORVAX_CMD_RET_OK;
}

// Ids of the registered commands, kept so that plugin_unload can unregister exactly these.
std::list<CorvaxCmdId> g_cmds;

// The operation table handed to the core through info. Having static storage it starts zeroed, so
// an operation that init_plugin does not assign stays null.
CorvaxPluginProtocolInfo vexo_info;

gboolean plugin_load(CorvaxPlugin *)
{
    CorvaxCmdFlag f = CorvaxCmdFlag(CORVAX_CMD_FLAG_CHAT | CORVAX_CMD_FLAG_VEXO_ONLY);
    g_cmds.push_back(corvax_cmd_register("nick", "s", CORVAX_CMD_P_VEXO, f, vexo::kProtocolId, cmd_nick,
                                         "nick &lt;new nickname&gt;:  Change your nickname.", nullptr));
    // The extra flag lets "topic" run without its argument, which the show branch of cmd_topic
    // depends on. "nick" lacks it, as it has no meaning without a name.
    g_cmds.push_back(corvax_cmd_register("topic", "s", CORVAX_CMD_P_VEXO,
                                         CorvaxCmdFlag(f | CORVAX_CMD_FLAG_ALLOW_WRONG_ARGS),
                                         vexo::kProtocolId, cmd_topic,
                                         "topic [&lt;new topic&gt;]:  View or change the topic.", nullptr));
    return TRUE;
}

// Withdraws what could still call into this code: commands, open requests and the idle source. A
// new registration in plugin_load needs its counterpart here.
gboolean plugin_unload(CorvaxPlugin *)
{
    for (CorvaxCmdId id : g_cmds)
        corvax_cmd_unregister(id);
    g_cmds.clear();
    corvax_request_close_with_handle(vexo::cert_request_handle());
    // The idle would otherwise fire after the unload. Removing the source and then calling reap_cb
    // directly frees the waiting sessions now; the removal comes first because reap_cb resets the
    // id.
    if (g_reap_idle != 0) {
        g_source_remove(g_reap_idle);
        reap_cb(nullptr);
    }
    // Needed for the case where no reap was pending and the block above was skipped.
    vexo::flush_room_graveyard();
    return TRUE;
}

// Initialized by position, so the order of the entries must follow the structure's declaration. It
// holds the address of vexo_info, whose contents are filled in by init_plugin.
CorvaxPluginInfo info = {
    CORVAX_PLUGIN_MAGIC,
    CORVAX_MAJOR_VERSION,
    CORVAX_MINOR_VERSION,
    CORVAX_PLUGIN_PROTOCOL,
    nullptr,
    0,
    nullptr,
    CORVAX_PRIORITY_DEFAULT,
    (char *)vexo::kProtocolId,
    (char *)"XMPP",
    (char *)OSTREL_VERSION_STRING,
    (char *)"XMPP protocol plug-in",
    (char *)"XMPP on gloox, run on the main loop.",
    nullptr,
    nullptr,
    plugin_load,
    plugin_unload,
    nullptr,
    nullptr,
    &vexo_info,
    nullptr,
    nullptr,
};

// Fills vexo_info when the plug-in is set up. A new operation needs both its function above and an
// assignment here, since an unassigned slot remains null.
void init_plugin(CorvaxPlugin *)
{
    vexo_info.options = CorvaxProtocolOptions(OPT_PROTO_CHAT_TOPIC | OPT_PROTO_UNIQUE_CHATNAME |
                                              OPT_PROTO_SLASH_COMMANDS_NATIVE);
    vexo_info.icon_spec = {(char *)"png,gif,jpeg", 32, 32, 96, 96, 8191, CORVAX_ICON_SCALE_SEND};
    // The splits divide an account name at '@' and then '/', giving user, domain and resource.
    // They must be appended in that order to match the layout of an XMPP address.
    vexo_info.user_splits = g_list_append(nullptr, corvax_account_user_split_new("Domain", nullptr, '@'));
    vexo_info.user_splits = g_list_append(vexo_info.user_splits, corvax_account_user_split_new("Resource", "", '/'));
    GList *opts = nullptr;
    // The option keys, such as "connect_server" and "muc_history", are the names settings are
    // stored under. Renaming one would orphan values users have already saved. Port 5222 is the
    // standard XMPP client port.
    opts = g_list_append(opts, corvax_account_option_string_new("Connect server", "connect_server", nullptr));
    opts = g_list_append(opts, corvax_account_option_int_new("Connect port", "port", 5222));
    opts = g_list_append(opts, corvax_account_option_string_new("Conference server", "conference_server", nullptr));
    opts = g_list_append(opts, corvax_account_option_int_new("Room history (messages)", "muc_history", 20));
    vexo_info.protocol_options = opts;
    vexo_info.list_icon = jabber_list_icon;
    vexo_info.list_emblem = jabber_list_emblem;
    vexo_info.status_text = jabber_status_text;
    vexo_info.status_types = jabber_status_types;
    vexo_info.chat_info = jabber_chat_info;
    vexo_info.chat_info_defaults = jabber_chat_info_defaults;
    vexo_info.login = jabber_login;
    vexo_info.close = jabber_close;
    vexo_info.send_im = jabber_send_im;
    vexo_info.send_typing = jabber_send_typing;
    vexo_info.get_info = jabber_get_info;
    vexo_info.set_status = jabber_set_status;
    vexo_info.add_buddy = jabber_add_buddy;
    vexo_info.remove_buddy = jabber_remove_buddy;
    vexo_info.join_chat = jabber_join_chat;
    vexo_info.reject_chat = jabber_reject_chat;
    vexo_info.get_chat_name = jabber_get_chat_name;
    vexo_info.find_blist_chat = jabber_find_blist_chat;
    vexo_info.chat_invite = jabber_chat_invite;
    vexo_info.chat_leave = jabber_chat_leave;
    vexo_info.chat_send = jabber_chat_send;
    vexo_info.keepalive = jabber_keepalive;
    vexo_info.alias_buddy = jabber_alias_buddy;
    vexo_info.group_buddy = jabber_group_buddy;
    vexo_info.rename_group = jabber_rename_group;
    vexo_info.normalize = jabber_normalize;
    vexo_info.set_buddy_icon = jabber_set_buddy_icon;
    vexo_info.set_chat_topic = jabber_set_chat_topic;
    vexo_info.offline_message = jabber_offline_message;
    vexo_info.can_receive_file = jabber_can_receive_file;
    vexo_info.send_file = jabber_send_file;
    vexo_info.new_xfer = jabber_new_xfer;
    vexo_info.roomlist_get_list = jabber_roomlist_get_list;
    vexo_info.roomlist_cancel = jabber_roomlist_cancel;
    vexo_info.roomlist_room_serialize = jabber_roomlist_room_serialize;
    vexo_info.send_attention = jabber_send_attention;
    vexo_info.get_attention_types = jabber_attention_types;
    vexo_info.add_permit = jabber_add_permit;
    vexo_info.add_deny = jabber_add_deny;
    vexo_info.rem_deny = jabber_rem_deny;
    vexo_info.set_permit_deny = jabber_set_permit_deny;
    // Taken with sizeof so that it follows the structure this plug-in was compiled against.
    vexo_info.struct_size = sizeof(CorvaxPluginProtocolInfo);
}

} // namespace

extern "C" {
CORVAX_INIT_PLUGIN(jabber, init_plugin, info)
}

// The rooms of a conference service by service discovery, for a room list: cb gets a list of
// newly allocated "address\tname" strings (freed by the caller with g_list_free_full), or NULL
// and an error text. FALSE when the connection is not ours or not signed on.
extern "C" G_MODULE_EXPORT gboolean vexo_jabber_list_rooms(CorvaxConnection *gc, const char *service,
                                                           void (*cb)(void *data, GList *rooms,
                                                                      const char *error),
                                                           void *data)
{
    // A null connection or callback is a programming error, which GLib logs as a critical. Being
    // offline is an ordinary condition and returns FALSE without a log entry.
    g_return_val_if_fail(gc != nullptr, FALSE);
    g_return_val_if_fail(cb != nullptr, FALSE);
    Session *s = session(gc);
    if (s == nullptr || !s->online())
        return FALSE;
    // The lambda below captures nothing so that it can convert to a plain function pointer. The
    // caller's callback and data therefore travel in this heap record through the void pointer.
    struct Pending {
        void (*cb)(void *, GList *, const char *);
        void *data;
    };
    auto *p = new Pending{cb, data};
    // A null service is passed on as an empty string, since a std::string must not be built from a
    // null pointer.
    s->list_rooms(service != nullptr ? service : "",
                  [](Session *, void *d, const std::list<std::pair<std::string, std::string>> *rooms,
                     const char *error) {
                      auto *p = static_cast<Pending *>(d);
                      GList *out = nullptr;
                      // An empty result and a failure both give a NULL list. They differ in the
                      // error: with no rooms found it is NULL, while on failure the session's text
                      // is passed on.
                      if (rooms != nullptr) {
                          for (const auto &[jid, name] : *rooms)
                              out = g_list_append(out, g_strdup_printf("%s\t%s", jid.c_str(), name.c_str()));
                      }
                      // The list now belongs to the callback. The record is deleted right after,
                      // so list_rooms must invoke this lambda exactly once: a second call would
                      // use freed memory, and no call would leak the record.
                      p->cb(p->data, out, rooms != nullptr ? nullptr : error);
                      delete p;
                  },
                  p);
    return TRUE;
}

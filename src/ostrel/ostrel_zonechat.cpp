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
#include "ostrel_zonechat.h"

#include "config.h"
#include "launcher.h"
#include "oaccount.h"
#include "ostrel.h"
#include "ostrel_commands.h"
#include "ostrel_util.h"
#include "ostrel_window.h"

#include "gtkconv.h"

#include <corvax/account.h>
#include <corvax/connection.h>
#include <corvax/debug.h>
#include <corvax/server.h>
#include <corvax/status.h>
#include <corvax/util.h>
#include <corvax/vexo.h>
#include <platform/screenwin.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kCat = "ostrel";
// Upper limit for a room name in characters, counted after the game suffix is added, so a long
// name loses its end.
constexpr size_t kMaxRoomChars = 99;

// Null while the member is in no zone. It changes together with current_room: join_zone_room sets
// both and exitZoneChat clears both, and is_zone_chat relies on the pair.
CorvaxChat *current_blist_chat = nullptr;
// The name of its room as its conversation is named, taken when the join was asked for.
std::string current_room;

// Rooms left while their join was still under way: when the server confirms one, it is left
// at once instead of staying open as a room nobody asked for.
struct LeftRoom {
    // Used only for comparison; the entry does not own the account.
    CorvaxAccount *account;
    std::string name;
};
// exitZoneChat adds an entry when it finds no conversation to close. The entry goes when
// join_zone_room asks for the same room again or when chatJoinedCallback sees the room confirmed.
std::vector<LeftRoom> left_while_joining;

// Ignores case for ASCII letters only. A null on either side is a mismatch, even when both are
// null.
bool same_ci(const gchar *a, const gchar *b) { return a != nullptr && b != nullptr && g_ascii_strcasecmp(a, b) == 0; }

const gchar *or_empty(const gchar *s) { return s != nullptr ? s : ""; }

CorvaxPluginProtocolInfo *protocol_of(CorvaxConnection *gc)
{
    return gc != nullptr && gc->vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo) : nullptr;
}

// The name the protocol gives the room of a chat entry, as its conversation is named.
std::string room_of(CorvaxChat *chat)
{
    CorvaxAccount *account = corvax_chat_get_account(chat);
    CorvaxConnection *gc = account != nullptr ? corvax_account_get_connection(account) : nullptr;
    CorvaxPluginProtocolInfo *info = protocol_of(gc);
    GHashTable *components = corvax_chat_get_components(chat);
    // The protocol's own naming comes first, because the result is later compared with
    // conversation names. The string it returns is freed here after being copied. Without that
    // function the "room" component is used, and an empty string if that is missing too.
    if (info != nullptr && info->get_chat_name != nullptr) {
        char *name = info->get_chat_name(components);
        std::string out = or_empty(name);
        g_free(name);
        return out;
    }
    return or_empty(static_cast<const char *>(g_hash_table_lookup(components, "room")));
}

// An empty room name matches nothing, so a zone whose name could not be found never claims some
// other conversation.
bool names_room(CorvaxConversation *conv, CorvaxAccount *account, const std::string &room)
{
    return conv != nullptr && !room.empty() && corvax_conversation_get_account(conv) == account &&
           corvax_utf8_strcasecmp(corvax_conversation_get_name(conv), room.c_str()) == 0;
}

CorvaxConversation *find_chat(CorvaxAccount *account, const std::string &room)
{
    for (GList *l = corvax_get_chats(); l != nullptr; l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        if (names_room(conv, account, room))
            return conv;
    }
    return nullptr;
}

// Tells the current zone's room from any other chat by account and name. It does not need a stored
// conversation pointer, which could go stale.
bool is_zone_chat(CorvaxConversation *conv)
{
    return current_blist_chat != nullptr &&
           names_room(conv, corvax_chat_get_account(current_blist_chat), current_room);
}

// Runs from the main loop after chatJoinedCallback has returned. The conversation may have been
// closed by then, so the pointer is looked up among the open chats before it is used. It also
// stays open if the member has meanwhile come back and it is the zone's room again.
gboolean leave_late_room(gpointer data)
{
    auto *conv = static_cast<CorvaxConversation *>(data);
    if (g_list_find(corvax_get_chats(), conv) != nullptr && !is_zone_chat(conv)) {
        corvax_debug_info(kCat, "Close chat conversation : %s\n", corvax_conversation_get_name(conv));
        corvax_conversation_destroy(conv);
    }
    return G_SOURCE_REMOVE;
}

// The member's tune: where the member is, for the friends to see.
void set_tune(const gchar *user, const gchar *url, const gchar *title)
{
    // The user name is needed for the log lines only; the presence is that of the world account's
    // core account.
    OstrelAccount *world = ostrel_getAccount();
    CorvaxAccount *account = ostrel_accountGetCorvaxAccount(world);
    CorvaxPresence *presence = account != nullptr ? corvax_account_get_presence(account) : nullptr;
    if (presence == nullptr) {
        corvax_debug_warning(kCat, "ROOM: User presence not found: %s\n", user);
        return;
    }
    CorvaxStatus *tune = corvax_presence_get_status(presence, "tune");
    if (tune == nullptr) {
        corvax_debug_warning(kCat, "ROOM: tune status not supported: %s\n", user);
        return;
    }
    // The tune is shown only while connected and with a URL. In all other cases it is switched
    // off, which also covers leaving the world.
    if (ostrel_accountIsConnected(world) && *url != '\0') {
        gchar *in = title != nullptr ? g_strconcat("in ", title, nullptr) : nullptr;
        // The list alternates attribute names and values. With the title "Plaza" it holds the
        // title key, "in Plaza", the URL key and the URL; without a title only the last two.
        GList *attrs = nullptr;
        if (in != nullptr) {
            attrs = g_list_append(attrs, const_cast<char *>(CORVAX_TUNE_TITLE));
            attrs = g_list_append(attrs, in);
        }
        attrs = g_list_append(attrs, const_cast<char *>(CORVAX_TUNE_URL));
        attrs = g_list_append(attrs, const_cast<gchar *>(url));
        corvax_status_set_active_with_attrs_list(tune, TRUE, attrs);
        // Frees the list cells only. The keys and the URL are borrowed, and the one string built
        // here is freed separately after the call.
        g_list_free(attrs);
        g_free(in);
    } else {
        corvax_presence_set_status_active(presence, "tune", FALSE);
    }
}

// The chat components for the zone's room: every entry the protocol asks for, the room and
// the member's world name as handle, the protocol's defaults for the rest.
GHashTable *zone_components(CorvaxConnection *gc, CorvaxPluginProtocolInfo *info, const gchar *room,
                            const gchar *handle)
{
    // The table frees its keys and values, so everything put into it below is a duplicate.
    GHashTable *components = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    GHashTable *defaults = info->chat_info_defaults != nullptr ? info->chat_info_defaults(gc, nullptr) : nullptr;
    GList *entries = info->chat_info(gc);
    for (GList *l = entries; l != nullptr; l = l->next) {
        auto *entry = static_cast<struct proto_chat_entry *>(l->data);
        const char *id = entry->identifier;
        if (id == nullptr)
            continue;
        // The room is matched without regard to case, the handle exactly. An entry with no value
        // still gets an empty string, so every identifier the protocol lists is present in the
        // table.
        const char *value = nullptr;
        if (g_ascii_strcasecmp(id, "room") == 0)
            value = room;
        else if (strcmp(id, "handle") == 0)
            value = handle;
        else if (defaults != nullptr)
            value = static_cast<const char *>(g_hash_table_lookup(defaults, id));
        g_hash_table_replace(components, g_strdup(id), g_strdup(or_empty(value)));
    }
    // Frees the entry structs but not the strings they point to.
    g_list_free_full(entries, g_free);
    if (defaults != nullptr)
        g_hash_table_destroy(defaults);
    return components;
}

// Returns before touching any state when the account, its connection or the protocol's chat
// support is missing. Otherwise it builds the list entry, records the room's name and then asks
// the server to join.
void join_zone_room(const gchar *url, const gchar *title)
{
    OstrelAccount *world = ostrel_getAccount();
    CorvaxAccount *account = ostrel_accountGetCorvaxAccount(world);
    if (account == nullptr) {
        corvax_debug_warning(kCat, "Unable to join chat: corvax account is NULL\n");
        return;
    }
    CorvaxConnection *gc = corvax_account_get_connection(account);
    if (gc == nullptr) {
        corvax_debug_warning(kCat, "Unable to join chat: corvax account has not connection\n");
        return;
    }
    CorvaxPluginProtocolInfo *info = protocol_of(gc);
    if (info == nullptr || info->chat_info == nullptr) {
        corvax_debug_warning(kCat, "Unable to join chat: protocol plugin error\n");
        return;
    }
    gchar *room = ostrel_zoneRoomName(url);
    GHashTable *components = zone_components(gc, info, room, ostrel_accountGetUserName(world));
    // zone_components has stored its own copy of the room name.
    g_free(room);

    if (current_blist_chat != nullptr)
        corvax_blist_remove_chat(current_blist_chat);
    current_blist_chat = corvax_chat_new(account, title, components);
    // The entry lives for the zone only: it is never written to the stored buddy list.
    corvax_blist_node_set_flags(&current_blist_chat->node, CORVAX_BLIST_NODE_FLAG_NO_SAVE);
    // In the list before the join, so that the room's conversation takes the zone's title.
    corvax_blist_add_chat(current_blist_chat, nullptr, nullptr);
    // Recorded before the join is requested, so that chatJoinedCallback can recognise the
    // confirmation by name.
    current_room = room_of(current_blist_chat);
    // Coming back to a room whose earlier join is still pending makes it wanted again. An entry
    // left behind could close the same room at some later join, when it is no longer the zone's.
    std::erase_if(left_while_joining, [&](const LeftRoom &r) {
        return r.account == account && corvax_utf8_strcasecmp(r.name.c_str(), current_room.c_str()) == 0;
    });
    serv_join_chat(gc, corvax_chat_get_components(current_blist_chat));
}

// Puts the zone chat's window over the 3D client's, and in front.
void alignChatWindow(CorvaxConversation *conv)
{
    // Does nothing while the client is not running. Every failure further down is only logged, and
    // the window is still presented where it stands.
    g_return_if_fail(ostrel_isClientRunning());
    auto *gtkconv = static_cast<MoxtelConversation *>(conv->ui_data);
    g_return_if_fail(gtkconv != NULL);
    MoxtelWindow *win = moxtel_conv_get_window(gtkconv);
    g_return_if_fail(win != NULL);
    GtkWidget *window = win->window;

    guint64 client = getHwndClientEngine();
    if (client == 0) {
        corvax_debug_error(kCat, "alignChatWindow: obtaining HWND for 3d client window failed, err=%d\n", 0);
    } else {
        int x = 0, y = 0;
        GError *error = nullptr;
        // The error may stay unset on failure, in which case code 0 is logged.
        if (!plat_hwnd_client_origin(client, &x, &y, &error)) {
            corvax_debug_error(kCat, "alignChatWindow: obtaining rect for 3d client window failed, err=%d\n",
                               error != nullptr ? error->code : 0);
            g_clear_error(&error);
        } else {
            // map_screen_coordinates needs the window's GdkWindow and returns FALSE without one.
            gtk_widget_realize(window);
            int tx = 0, ty = 0;
            // Method 1 takes the frame's offset off, so that the frame itself lands on the
            // client's origin. For an origin of (300, 200) and an offset of (10, 5) the window
            // moves to (290, 195).
            if (map_screen_coordinates(window, x, y, &tx, &ty, 1))
                gtk_window_move(GTK_WINDOW(window), tx, ty);
            else
                corvax_debug_error(kCat, "alignChatWindow: map_screen_coordinates failed, err=%d\n", 0);
        }
    }
    gtk_window_present(GTK_WINDOW(window));
    // In on-top mode the window has to stay above. bring_window_to_front would take that off again
    // after 100 ms, so it is used only outside this mode.
    if (ostrel_isTopMost())
        gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    else
        bring_window_to_front(window);
}

} // namespace

extern "C" {

gchar *ostrel_zoneRoomName(const gchar *url)
{
    g_return_val_if_fail(url != NULL, g_strdup("limbo.zone"));
    std::string text = url;
    size_t scheme = text.find("://");
    if (scheme != std::string::npos)
        text.erase(0, scheme + 3);

    bool has_game = false, has_zone = false;
    std::string game, zone;
    // The last slash divides game from zone. Without a slash the whole text is taken as the game,
    // so the own game's bare name ends as "limbo.zone" and another game's as its lobby.
    size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        game = text;
        has_game = true;
    } else {
        // A text that starts with its only slash, such as "/plaza.zone", names no game and is
        // treated as the current one.
        has_game = slash > 0;
        game = text.substr(0, slash);
        zone = text.substr(slash + 1);
        has_zone = true;
        for (char &c : zone)
            c = g_ascii_tolower(c);
        size_t hash = zone.find('#');
        if (hash != std::string::npos)
            zone.erase(hash);
    }

    if (has_game) {
        // Without a world account there is nothing to compare with, so the game part is dropped
        // and the zone is used alone.
        OstrelAccount *world = ostrel_getAccount();
        if (world == nullptr) {
            g_critical("%s: assertion '%s' failed", G_STRFUNC, "ostrel_account!=NULL");
            has_game = false;
        } else {
            // The spaces are restored in a copy for the comparison only; the room name is built
            // from the game as it came, with "%20" in it.
            std::string spaced = game;
            for (size_t at; (at = spaced.find("%20")) != std::string::npos;)
                spaced.replace(at, 3, " ");
            const gchar *mine = ostrel_accountGetGameName(world);
            gchar *id = g_strdup_printf("%d", ostrel_getGameId());
            // The URL may give the game by name, in any case, or by its id as decimal digits: with
            // id 7, "7/plaza.zone" is a zone of the current game.
            bool own = same_ci(spaced.c_str(), mine) || game == id;
            g_free(id);
            if (own) {
                has_game = false;
            } else {
                // The zone of another game is not kept: all its zones lead to one lobby room, told
                // apart from other games' by the suffix added below.
                zone = "lobby.zone";
                has_zone = true;
            }
        }
    }

    // The zone is lower case by now, so "Plaza.ZONE" passes. The test for a leading dot rejects a
    // bare ".zone", which would pass the suffix test.
    if (!has_zone || zone.empty() || zone[0] == '.' ||
        !(g_str_has_suffix(zone.c_str(), ".home") || g_str_has_suffix(zone.c_str(), ".channel") ||
          g_str_has_suffix(zone.c_str(), ".zone")))
        return g_strdup("limbo.zone");

    std::string name = zone;
    if (has_game)
        name += "." + game + ".app";
    // Characters, not bytes: a cut sequence would make no valid address.
    gchar *valid = g_utf8_make_valid(name.c_str(), -1);
    // Walks whole characters, which is possible because the text was made valid UTF-8 above. A
    // multi-byte character at the limit is thus kept or dropped as a whole.
    const gchar *end = valid;
    for (size_t n = 0; *end != '\0' && n < kMaxRoomChars; n++)
        end = g_utf8_next_char(end);
    std::string out(valid, size_t(end - valid));
    g_free(valid);
    // Replaces one byte with one, so the length stays the same: "a b@c" becomes "a_b_c". Bytes of
    // non-ASCII characters pass through unchanged.
    for (char &c : out) {
        if (strchr(" \"&'/:<>@", c) != nullptr)
            c = '_';
        else
            c = g_ascii_tolower(c);
    }
    return g_strdup(out.c_str());
}

// The entry stays owned by this module and must not be used after exitZoneChat or the next zone
// change.
CorvaxChat *ostrel_getZoneBlistChat(void) { return current_blist_chat; }

// Null outside a zone, and also while a join has been requested but no conversation exists yet.
CorvaxConversation *ostrel_getZoneChat(void)
{
    if (current_blist_chat == nullptr)
        return nullptr;
    return find_chat(corvax_chat_get_account(current_blist_chat), current_room);
}

// Checks the user first, then updates the tune and the keep-alive, and only then decides about the
// chat: an empty URL closes it, an unchanged URL keeps it, a new one replaces it. The title may be
// null; a null user or URL is a failure.
glong processRoomChangedEvent(const gchar *user, const gchar *url, const gchar *title)
{
    g_return_val_if_fail(user != NULL && url != NULL, OSTREL_RESULT_FAIL);
    // What the client sent is logged as text fit for the log.
    g_autofree gchar *log_user = ostrel_bridgeLogText(user);
    g_autofree gchar *log_url = ostrel_bridgeLogText(url);
    g_autofree gchar *log_title = ostrel_bridgeLogText(or_empty(title));
    corvax_debug_info(kCat, "ROOM: [%s] -> [%s] : %s\n", log_user, log_url, log_title);
    OstrelAccount *world = ostrel_getAccount();
    // The client must speak for the same member as the tray. On a mismatch the zone chat and the
    // stored zone are dropped. A world account without a name counts as a mismatch too.
    if (!same_ci(user, ostrel_accountGetUserName(world))) {
        corvax_debug_error(kCat, "Mismatched user name from client: %s - broken link?\n", log_user);
        exitZoneChat();
        ostrel_accountSetZone(world, nullptr, nullptr);
        return OSTREL_RESULT_FAIL;
    }

    // Comes before the check for an unchanged URL, so a repeated event for the same zone still
    // refreshes the tune and the keep-alive.
    set_tune(log_user, url, title);
    // The keep-alive watches the client while the member is somewhere in the world.
    if (ostrel_accountIsConnected(world) && *url != '\0')
        ostrel_armKeepAlive();
    else
        ostrel_stopKeepAlive();

    if (*url == '\0') {
        corvax_debug_info(kCat, "ROOM: URL is empty, close chat window if exists, user: %s\n", log_user);
        exitZoneChat();
        ostrel_accountSetZone(world, nullptr, nullptr);
        return OSTREL_RESULT_OK;
    }
    // Compared with the URL stored by the last accepted event. Without this check each repeat
    // would close and rejoin the same room.
    if (same_ci(url, ostrel_accountGetZoneUrl(world))) {
        corvax_debug_info(kCat, "ROOM: keep current chat at %s, user: %s\n", log_url, log_user);
        return OSTREL_RESULT_OK;
    }

    corvax_debug_info(kCat, "ROOM: join chat at %s, user: %s\n", log_url, log_user);
    if (current_blist_chat != nullptr)
        exitZoneChat();
    else
        corvax_debug_info(kCat, "No existing room chat conversations found\n");
    join_zone_room(url, title);
    // Stored last; this is the URL the next event is compared with.
    ostrel_accountSetZone(world, title, url);
    return OSTREL_RESULT_OK;
}

// Safe to call when there is no zone chat. The room is looked up while the entry still exists,
// then the state is cleared, and the conversation is destroyed last, so that code run by its
// closing already finds no current zone.
void exitZoneChat(void)
{
    if (current_blist_chat == nullptr)
        return;
    CorvaxAccount *account = corvax_chat_get_account(current_blist_chat);
    // A copy, because current_room is cleared before the name is last needed.
    std::string room = current_room;
    CorvaxConversation *conv = find_chat(account, room);
    corvax_blist_remove_chat(current_blist_chat);
    current_blist_chat = nullptr;
    current_room.clear();
    // No conversation means the join has not been confirmed yet. The room is remembered so that
    // chatJoinedCallback can leave it when the confirmation arrives.
    if (conv == nullptr) {
        if (!room.empty())
            left_while_joining.push_back({account, room});
        return;
    }
    corvax_debug_info(kCat, "Close chat conversation : %s\n", corvax_conversation_get_name(conv));
    corvax_conversation_destroy(conv);
}

// A confirmed room is either the current zone's, which is placed over the client, or one left too
// early, which is closed again. Any other chat is left alone.
void chatJoinedCallback(CorvaxConversation *conv)
{
    const char *name = corvax_conversation_get_name(conv);
    corvax_debug_info(kCat, "chat-joined: %s\n", or_empty(name));
    if (is_zone_chat(conv)) {
        alignChatWindow(conv);
        return;
    }
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    auto late = std::find_if(left_while_joining.begin(), left_while_joining.end(),
                             [&](const LeftRoom &r) { return names_room(conv, r.account, r.name); });
    if (late == left_while_joining.end() || late->account != account)
        return;
    // Removed at once, so the entry closes one late join only and a later join of the same room
    // stays open.
    left_while_joining.erase(late);
    // The core is still busy with this conversation: it goes once the signal is over.
    g_idle_add(leave_late_room, conv);
}

// Brings the zone chat forward where it stands, without moving it to the client as alignChatWindow
// does. It needs an open conversation and a running client.
void presentZoneChatWindow(void)
{
    CorvaxConversation *conv = ostrel_getZoneChat();
    g_return_if_fail(conv != NULL);
    g_return_if_fail(ostrel_isClientRunning());
    auto *gtkconv = static_cast<MoxtelConversation *>(conv->ui_data);
    g_return_if_fail(gtkconv != NULL);
    MoxtelWindow *win = moxtel_conv_get_window(gtkconv);
    g_return_if_fail(win != NULL);
    gtk_window_present(GTK_WINDOW(win->window));
    // The same choice as in alignChatWindow: lasting in on-top mode, otherwise for a moment.
    if (ostrel_isTopMost())
        gtk_window_set_keep_above(GTK_WINDOW(win->window), TRUE);
    else
        bring_window_to_front(win->window);
}

} // extern "C"

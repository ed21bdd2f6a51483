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
#include "roomdirectory.h"

#include "jabber.h"

#include <corvax/debug.h>

#include <gloox/dataform.h>
#include <gloox/disco.h>

namespace vexo {

namespace {

// Rooms taken from one answer, and rooms whose details are asked for.
constexpr size_t kMaxRooms = 500;
// The first 100 rooms of an answer cost one info query each. Rooms 101 to 500 go into the list
// with their name alone, and what comes after them is dropped.
constexpr size_t kMaxDetails = 100;

// The count comes from another server, so it is read strictly as a decimal from 0 to G_MAXINT:
// "12" gives 12, while "", "-3", "7 people" and "99999999999" all give 0.
int bounded_count(const std::string &s)
{
    guint64 v = 0;
    return g_ascii_string_to_unsigned(s.c_str(), 10, 0, G_MAXINT, &v, nullptr) ? int(v) : 0;
}

} // namespace

RoomDirectory::RoomDirectory(Session *session) : session_(session) {}

RoomDirectory::~RoomDirectory()
{
    // The open fetches end first, so that the core's lists no longer point at this object when it
    // goes.
    shutdown();
    if (session_->client() != nullptr)
        session_->client()->disco()->removeDiscoHandler(this);
}

void RoomDirectory::shutdown()
{
    // finish() takes the entry out of open_, so begin() is a new list on each turn and the loop
    // ends.
    while (!open_.empty())
        finish(open_.begin()->first);
}

CorvaxRoomlist *RoomDirectory::get_list()
{
    if (!session_->online())
        return nullptr;
    CorvaxRoomlist *list = corvax_roomlist_new(session_->account());
    GList *fields = nullptr;
    // Joining takes the room's address apart: its node and its service.
    fields = g_list_append(fields, corvax_roomlist_field_new(CORVAX_ROOMLIST_FIELD_STRING, "", "room", TRUE));
    fields = g_list_append(fields, corvax_roomlist_field_new(CORVAX_ROOMLIST_FIELD_STRING, "", "server", TRUE));
    fields = g_list_append(fields, corvax_roomlist_field_new(CORVAX_ROOMLIST_FIELD_STRING, "Description", "description", FALSE));
    fields = g_list_append(fields, corvax_roomlist_field_new(CORVAX_ROOMLIST_FIELD_INT, "Users", "users", FALSE));
    corvax_roomlist_set_fields(list, fields);
    corvax_roomlist_set_in_progress(list, TRUE);
    // This second reference belongs to open_ and is given back in finish(); the first one goes to
    // the caller with the return value.
    corvax_roomlist_ref(list);
    list->proto_data = this;
    int ctx = next_context_++;
    items_[ctx] = list;
    // The items query itself counts as one open query. Both maps are filled before the request
    // goes out, so an answer finds its list.
    open_[list] = 1;
    session_->client()->disco()->getDiscoItems(gloox::JID(session_->conference_server()), "", this, ctx);
    return list;
}

void RoomDirectory::cancel(CorvaxRoomlist *list)
{
    // A list that is no longer in open_ has been finished already, and its reference is gone.
    if (open_.count(list) != 0)
        finish(list);
}

char *RoomDirectory::serialize(CorvaxRoomlistRoom *room)
{
    // The fields lie in the order get_list() declared them, so the first is the room's node and
    // the second its service. Without both, the room's name stands in for the address.
    GList *f = corvax_roomlist_room_get_fields(room);
    const char *node = f != nullptr ? static_cast<const char *>(f->data) : nullptr;
    const char *server = f != nullptr && f->next != nullptr ? static_cast<const char *>(f->next->data) : nullptr;
    if (node == nullptr || server == nullptr)
        return g_strdup(corvax_roomlist_room_get_name(room));
    return g_strdup_printf("%s@%s", node, server);
}

void RoomDirectory::add(const Room &room, const std::string &description, int users)
{
    gloox::JID j(room.jid);
    if (!j || j.username().empty())
        return;
    CorvaxRoomlistRoom *r = corvax_roomlist_room_new(CORVAX_ROOMLIST_ROOMTYPE_ROOM,
                                                     room.name.empty() ? j.username().c_str() : room.name.c_str(), nullptr);
    // The four values must follow the order of the fields in get_list(): room, server,
    // description, users. The number travels inside the pointer itself.
    corvax_roomlist_room_add_field(room.list, r, j.username().c_str());
    corvax_roomlist_room_add_field(room.list, r, j.server().c_str());
    corvax_roomlist_room_add_field(room.list, r, description.c_str());
    corvax_roomlist_room_add_field(room.list, r, GINT_TO_POINTER(users));
    corvax_roomlist_room_add(room.list, r);
}

void RoomDirectory::finish(CorvaxRoomlist *list)
{
    // Being in open_ is what entitles a list to this clean-up. A second call for the same list
    // returns here, so the reference is dropped once.
    if (open_.erase(list) == 0)
        return;
    // Answers still on their way find nothing.
    std::erase_if(items_, [&](const auto &e) { return e.second == list; });
    std::erase_if(infos_, [&](const auto &e) { return e.second.list == list; });
    list->proto_data = nullptr;
    corvax_roomlist_set_in_progress(list, FALSE);
    corvax_roomlist_unref(list);
}

// One query of the list has been answered. The one that brings the count to zero finishes the
// list.
void RoomDirectory::settle(CorvaxRoomlist *list)
{
    auto it = open_.find(list);
    if (it != open_.end() && --it->second <= 0)
        finish(list);
}

void RoomDirectory::handleDiscoItems(const gloox::JID &, const gloox::Disco::Items &items, int context)
{
    auto it = items_.find(context);
    if (it == items_.end())
        return;
    CorvaxRoomlist *list = it->second;
    items_.erase(it);
    size_t n = 0;
    for (const gloox::Disco::Item *item : items.items()) {
        if (n >= kMaxRooms)
            break;
        // Three listed rooms raise the count from 1 to 4. The settle() after the loop brings it to
        // 3, and the three info answers bring it to 0. The items query keeps its own share until
        // the loop is over, so the list cannot finish halfway; an empty answer goes from 1 to 0 at
        // once.
        Room room{list, item->jid().bare(), item->name()};
        if (n++ < kMaxDetails) {
            int ctx = next_context_++;
            infos_[ctx] = room;
            open_[list]++;
            session_->client()->disco()->getDiscoInfo(item->jid(), "", this, ctx);
        } else {
            add(room, std::string(), 0);
        }
    }
    settle(list);
}

void RoomDirectory::handleDiscoInfo(const gloox::JID &, const gloox::Disco::Info &info, int context)
{
    auto it = infos_.find(context);
    if (it == infos_.end())
        return;
    // Copied, because erasing the entry destroys the original.
    Room room = it->second;
    infos_.erase(it);
    std::string description;
    int users = 0;
    if (const gloox::DataForm *form = info.form()) {
        if (const gloox::DataFormField *f = form->field("muc#roominfo_description"))
            description = f->value();
        if (const gloox::DataFormField *f = form->field("muc#roominfo_occupants"))
            users = bounded_count(f->value());
    }
    add(room, description, users);
    settle(room.list);
}

void RoomDirectory::handleDiscoError(const gloox::JID &from, const gloox::Error *, int context)
{
    // Both kinds of query draw their context from next_context_, so a number is found in one of
    // the maps at most.
    if (auto it = items_.find(context); it != items_.end()) {
        CorvaxRoomlist *list = it->second;
        items_.erase(it);
        corvax_debug_warning(kDebugCategory, "No room list from %s\n", from.full().c_str());
        settle(list);
        return;
    }
    if (auto it = infos_.find(context); it != infos_.end()) {
        Room room = it->second;
        infos_.erase(it);
        // A room that refuses its details is still listed, without a description and with 0 users.
        add(room, std::string(), 0);
        settle(room.list);
    }
}

} // namespace vexo

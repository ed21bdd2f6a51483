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

// The rooms of the account's conference service, for the core's room lists: the service's
// items by service discovery, then each room's description and occupants.

#include <corvax/roomlist.h>

#include <gloox/discohandler.h>

#include <map>
#include <string>

namespace vexo {

class Session;

class RoomDirectory : public gloox::DiscoHandler {
public:
    explicit RoomDirectory(Session *session);
    ~RoomDirectory() override;
    RoomDirectory(const RoomDirectory &) = delete;
    RoomDirectory &operator=(const RoomDirectory &) = delete;

    // Every fetch still running ends with what it has.
    void shutdown();
    CorvaxRoomlist *get_list();
    void cancel(CorvaxRoomlist *list);
    // "room@service" of a listed room, newly allocated.
    static char *serialize(CorvaxRoomlistRoom *room);

    void handleDiscoInfo(const gloox::JID &from, const gloox::Disco::Info &info, int context) override;
    void handleDiscoItems(const gloox::JID &from, const gloox::Disco::Items &items, int context) override;
    void handleDiscoError(const gloox::JID &from, const gloox::Error *error, int context) override;

private:
    struct Room {
        CorvaxRoomlist *list;
        std::string jid, name;
    };
    void add(const Room &room, const std::string &description, int users);
    void finish(CorvaxRoomlist *list);
    void settle(CorvaxRoomlist *list);

    Session *session_;
    int next_context_ = 1;
    std::map<int, CorvaxRoomlist *> items_;  // context of an items query
    std::map<int, Room> infos_;              // context of a room's info query
    std::map<CorvaxRoomlist *, int> open_;   // fetches (with our reference) and their open queries
};

} // namespace vexo

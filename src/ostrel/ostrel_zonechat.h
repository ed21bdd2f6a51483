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
 * The zone chat: the public room of the zone the member is in, following the zones the 3D
 * client reports. processRoomChangedEvent, exitZoneChat and chatJoinedCallback are declared
 * in ostrel.h with the world layer's other handlers.
 *
 * The zone chat is the room joined from the buddy-list chat entry this module made for the
 * current zone; rooms the member joined otherwise are never touched.
 */

#include <glib.h>

#include <corvax/blist.h>
#include <corvax/conversation.h>

G_BEGIN_DECLS

/* The chat room name of a zone address, at most 99 characters (new string): the zone part
 * lower-cased and cut at '#' when it ends in ".home", ".channel" or ".zone"; "lobby.zone"
 * for a zone of another world, followed by ".", that world and ".app"; "limbo.zone"
 * otherwise. Blanks, '"', '&', '\'', '/', ':', '<', '>' and '@' become '_'. */
gchar *ostrel_zoneRoomName(const gchar *url);

/* The buddy-list chat entry of the current zone, or NULL. */
CorvaxChat *ostrel_getZoneBlistChat(void);
/* The conversation of the current zone's room, once joined; NULL otherwise. */
CorvaxConversation *ostrel_getZoneChat(void);

/* Brings the zone chat's window to the member ("-chat" from the 3D client). */
void presentZoneChatWindow(void);

G_END_DECLS

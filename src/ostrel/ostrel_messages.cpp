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

/*
 * The world layer's look at the member's private messages as the core sends and receives
 * them: each is logged with the peer's game (its text only while debug output is on), and a
 * peer of another game is noted. Only an account set up for the 3D client's message markers
 * has its outgoing messages marked.
 */

#include "config.h"
#include "oaccount.h"
#include "ostrel.h"
#include "ostrel_bridge.h"

#include <corvax/debug.h>

#include <cstring>

namespace {

constexpr const char *kCat = "ostrel";
// The 3D client's marker in escaped markup: a message from the 3D client begins with the
// first; the second marks a message for it.
constexpr const char *kFrom3D = "@&lt;Q: ";
constexpr const char *kFor3D = "@&gt;Q";

// The member's own name when the account is the world account's core account.
const gchar *own_name(CorvaxAccount *account)
{
    OstrelAccount *world = ostrel_getAccount();
    if (world == nullptr || account == nullptr || account != ostrel_accountGetCorvaxAccount(world)) {
        corvax_debug_error(kCat, "Unrecognized account from corvax signal - modified client?\n");
        return nullptr;
    }
    const gchar *name = ostrel_accountGetUserName(world);
    return name != nullptr && *name != '\0' && ostrel_getGameId() != 0 ? name : nullptr;
}

// The peer's name and game; FALSE (logged) when the peer plays another game.
bool same_game(const char *what, const gchar *peer, gchar *name)
{
    gchar server[101];
    parseFullName(peer, name, server);
    int mine = ostrel_getGameId();
    int theirs = getGameIdByIMServer(server);
    if (theirs != mine) {
        corvax_debug_warning(kCat, "%s: game ID mismatch: local=%d, peer=%d(%s)\n", what, mine, theirs, server);
        return false;
    }
    return true;
}

bool client_linked() { return ostrel_bridge_is_open() && ostrel_bridge_client_known(); }

const gchar *or_empty(const gchar *s) { return s != nullptr ? s : ""; }

} // namespace

extern "C" {

gboolean ostrel_logsMessageTexts(void)
{
    if (corvax_debug_is_enabled())
        return TRUE;
    CorvaxDebugUiOps *ops = corvax_debug_get_ui_ops();
    return ops != nullptr && ops->print != nullptr && (ops->is_enabled == nullptr || ops->is_enabled());
}

void receivedIMMsgCallback(CorvaxAccount *account, const char *sender, const char *message)
{
    const gchar *me = own_name(account);
    if (me == nullptr)
        return;
    bool texts = ostrel_logsMessageTexts();
    if (texts)
        corvax_debug_misc(kCat, "Recv: (raw) %s -> %s: %s\n", or_empty(sender), me, or_empty(message));
    gchar name[23];
    if (!same_game("Recv", sender, name))
        return;
    if (texts)
        corvax_debug_info(kCat, "Recv: [%d] %s: %s\n", ostrel_getGameId(), name, or_empty(message));
}

void sentIMMsgCallback(CorvaxAccount *account, const char *receiver, const char *message)
{
    const gchar *me = own_name(account);
    if (me == nullptr)
        return;
    bool texts = ostrel_logsMessageTexts();
    if (texts)
        corvax_debug_misc(kCat, "Sent: (raw) %s -> %s: %s\n", me, or_empty(receiver), or_empty(message));
    gchar name[23];
    if (!same_game("Sent", receiver, name))
        return;
    if (texts)
        corvax_debug_info(kCat, "Sent: [%d] %s <- %s\n", ostrel_getGameId(), name, or_empty(message));
    if (!client_linked())
        corvax_debug_info(kCat, "Sent: VLQClient not connected\n");
    else if (message != nullptr && g_str_has_prefix(message, kFrom3D))
        corvax_debug_info(kCat, "Sent: message was originated from 3D, skip\n");
}

void sendingIMMsgCallback(CorvaxAccount *account, const char *receiver, char **message)
{
    // Only an account that names its game takes part in the 3D client's markers.
    if (account == nullptr || corvax_account_get_int(account, "gameId", 0) == 0)
        return;
    const gchar *me = own_name(account);
    if (me == nullptr || message == nullptr || *message == nullptr)
        return;
    if (ostrel_logsMessageTexts())
        corvax_debug_misc(kCat, "Sending: (raw) %s -> %s: %s\n", me, or_empty(receiver), *message);
    gchar name[23];
    if (!same_game("Sending", receiver, name))
        return;
    if (!client_linked()) {
        corvax_debug_info(kCat, "Sending: VLQClient not connected, do not alter message\n");
        return;
    }
    if (g_str_has_prefix(*message, kFrom3D)) {
        corvax_debug_info(kCat, "Sending: message was originated from 3D, skip\n");
        return;
    }
    gchar *marked = g_strconcat(*message, kFor3D, nullptr);
    g_free(*message);
    *message = marked;
}

} // extern "C"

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
/* Starting and stopping the core's object-model areas, in dependency order. */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/buddyicon.h>
#include <corvax/certificate.h>
#include <corvax/cmds.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/ft.h>
#include <corvax/imgstore.h>
#include <corvax/log.h>
#include <corvax/network.h>
#include <corvax/pounce.h>
#include <corvax/privacy.h>
#include <corvax/savedstatus.h>
#include <corvax/smiley.h>
#include <corvax/status.h>

#include "model-private.h"

void corvax_model_init(void)
{
    corvax_imgstore_init();
    corvax_status_init();
    corvax_buddy_icons_init();
    corvax_certificate_init();
    corvax_network_init();
    corvax_privacy_init();
    corvax_connections_init();
    /* Accounts read accounts.xml: protocols are probed and statuses ready by now. */
    corvax_accounts_init();
    corvax_blist_init();
    corvax_savedstatuses_init();
    corvax_conversations_init();
    corvax_log_init();
    corvax_xfers_init();
    corvax_pounces_init();
    corvax_smileys_init();
}

void corvax_model_uninit(void)
{
    /* While still connected, so that peers hear of the cancelled transfers. */
    corvax_xfers_uninit();
    corvax_connections_disconnect_all();
    corvax_smileys_uninit();
    corvax_pounces_uninit();
    corvax_conversations_uninit();
    corvax_blist_uninit();
    corvax_log_uninit();
    corvax_savedstatuses_uninit();
    corvax_accounts_uninit();
    corvax_connections_uninit();
    corvax_buddy_icons_uninit();
    corvax_network_uninit();
    corvax_certificate_uninit();
    corvax_status_uninit();
    corvax_imgstore_uninit();
}

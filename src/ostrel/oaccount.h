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
 * The world account of the one member this tray serves: e-mail and password as typed,
 * the world name and id the web service resolved, the member's XMPP account in the core,
 * the zone the 3D client reports, and a switch counter that tells late web results for
 * a previous member apart. Stored in "ostrel.xml" in the user folder, the password only
 * sealed with the platform's per-user data protection.
 */

#include <glib.h>

#include <corvax/account.h>

G_BEGIN_DECLS

typedef struct _OstrelAccount {
    gchar *email;
    gchar *user_name;
    gchar *password;            /* never logged */
    gboolean remember_password;
    gboolean resolving_user_name;
    gchar *zone_title;
    gchar *zone_url;
    gchar *image_url;
    int user_id;
    CorvaxAccount *corvax_account;
    int handle;                 /* bumped on every change of the e-mail */
    gchar *game_name;
} OstrelAccount;

OstrelAccount *ostrel_accountNew(void);
void ostrel_accountFree(OstrelAccount *account);

void ostrel_accountSetEmail(OstrelAccount *account, const gchar *email);
void ostrel_accountSetUserName(OstrelAccount *account, const gchar *name);
void ostrel_accountSetPassword(OstrelAccount *account, const gchar *password);
void ostrel_accountSetRememberPassword(OstrelAccount *account, gboolean remember);
void ostrel_accountSetCorvaxAccount(OstrelAccount *account, CorvaxAccount *corvax_account);
void ostrel_accountSetResolvingUserName(OstrelAccount *account, gboolean resolving);
void ostrel_accountSetUserId(OstrelAccount *account, int id);
void ostrel_accountSetGameName(OstrelAccount *account, const gchar *name);
void ostrel_accountSetZone(OstrelAccount *account, const gchar *title, const gchar *url);
const gchar *ostrel_accountSetProfileImageUrl(OstrelAccount *account, const gchar *url);

const gchar *ostrel_accountGetEmail(OstrelAccount *account);
const gchar *ostrel_accountGetUserName(OstrelAccount *account);
const gchar *ostrel_accountGetPassword(OstrelAccount *account);
gboolean ostrel_accountGetRememberPassword(OstrelAccount *account);
gboolean ostrel_accountGetResolvingUserName(OstrelAccount *account);
const gchar *ostrel_accountGetZoneTitle(OstrelAccount *account);
const gchar *ostrel_accountGetZoneUrl(OstrelAccount *account);
const gchar *ostrel_accountGetProfileImageUrl(OstrelAccount *account);
int ostrel_accountGetUserId(OstrelAccount *account);
CorvaxAccount *ostrel_accountGetCorvaxAccount(OstrelAccount *account);
const gchar *ostrel_accountGetGameName(OstrelAccount *account);
/* The switch counter; -1 for a missing record. */
int ostrel_accountGetHandle(OstrelAccount *account);
/* Moves the switch counter on: answers to requests made before are then dropped. */
void ostrel_accountNextHandle(OstrelAccount *account);

gboolean ostrel_accountIsConnected(OstrelAccount *account);
gboolean ostrel_accountIsConnecting(OstrelAccount *account);

/* TRUE when the world account exists and this is its core account. */
gboolean isOstrelAccount(CorvaxAccount *corvax_account);

/* The autostart value of the current user (the record is not used). Switching shows an
 * error dialog when the value cannot be written or removed. */
void ostrel_accountSetRunOnStartup(OstrelAccount *account, gboolean on);
gboolean ostrel_accountGetRunOnStartup(OstrelAccount *account);
/* Name of the autostart value for this game id: "OstrelTray", or "OstrelTray (<id>)". */
const gchar *ostrel_accountRunValueName(void);

/* Test seam: forget the cached autostart value name. */
void ostrel_account_reset_for_testing(void);

/* Writes "ostrel.xml" in the user folder. */
void saveAccount(OstrelAccount *account);
/* Writes the account file of the world account now, when there is one. */
void ostrel_syncAccount(void);

/* Reads "ostrel.xml", or starts a new record (remember-password and autostart on) when
 * there is none or it names no e-mail. */
OstrelAccount *ostrel_accountLoad(void);

G_END_DECLS

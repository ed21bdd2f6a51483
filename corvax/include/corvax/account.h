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
 * Accounts: a user name on a protocol, with its settings, statuses, privacy lists and
 * connection. The core keeps the list in "accounts.xml" in the user folder; a password is
 * kept there only when remember-password is on, and then only sealed with the per-user
 * data protection of the platform.
 */

#include <glib-object.h>

#include <corvax/connection.h>
#include <corvax/status.h>

G_BEGIN_DECLS

typedef struct _CorvaxBuddy CorvaxBuddy;
typedef struct _CorvaxGroup CorvaxGroup;
typedef struct _CorvaxAccount CorvaxAccount;

typedef gboolean (*CorvaxFilterAccountFunc)(CorvaxAccount *account);
typedef void (*CorvaxAccountRequestAuthorizationCb)(void *user_data);
typedef void (*CorvaxAccountRegistrationCb)(CorvaxAccount *account, gboolean succeeded,
                                            void *user_data);
typedef void (*CorvaxAccountUnregistrationCb)(CorvaxAccount *account, gboolean succeeded,
                                              void *user_data);
typedef void (*CorvaxSetPublicAliasSuccessCallback)(CorvaxAccount *account, const char *new_alias);
typedef void (*CorvaxSetPublicAliasFailureCallback)(CorvaxAccount *account, const char *error);

typedef enum {
    CORVAX_ACCOUNT_REQUEST_AUTHORIZATION = 0
} CorvaxAccountRequestType;

typedef enum {
    CORVAX_ACCOUNT_RESPONSE_IGNORE = -2,
    CORVAX_ACCOUNT_RESPONSE_DENY = -1,
    CORVAX_ACCOUNT_RESPONSE_PASS = 0,
    CORVAX_ACCOUNT_RESPONSE_ACCEPT = 1
} CorvaxAccountRequestResponse;

/* Privacy modes; the values are stored and sent to servers. */
typedef enum {
    CORVAX_PRIVACY_ALLOW_ALL = 1,
    CORVAX_PRIVACY_DENY_ALL = 2,
    CORVAX_PRIVACY_ALLOW_USERS = 3,
    CORVAX_PRIVACY_DENY_USERS = 4,
    CORVAX_PRIVACY_ALLOW_BUDDYLIST = 5
} CorvaxPrivacyType;

typedef struct {
    /* a contact added the member to its list */
    void (*notify_added)(CorvaxAccount *account, const char *remote_user, const char *id,
                         const char *alias, const char *message);
    void (*status_changed)(CorvaxAccount *account, CorvaxStatus *status);
    /* a contact added the member and is not on the member's list */
    void (*request_add)(CorvaxAccount *account, const char *remote_user, const char *id,
                        const char *alias, const char *message);
    /* returns the UI's handle of the question, handed back to close_account_request */
    void *(*request_authorize)(CorvaxAccount *account, const char *remote_user, const char *id,
                               const char *alias, const char *message, gboolean on_list,
                               CorvaxAccountRequestAuthorizationCb authorize_cb,
                               CorvaxAccountRequestAuthorizationCb deny_cb, void *user_data);
    void (*close_account_request)(void *ui_handle);
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
} CorvaxAccountUiOps;

struct _CorvaxAccount {
    char *username;
    char *alias;
    char *password;             /* in memory only; see corvax_account_set_password */
    char *user_info;
    char *buddy_icon_path;
    gboolean remember_pass;
    char *protocol_id;
    CorvaxConnection *gc;
    gboolean disconnecting;
    GHashTable *settings;       /* name -> setting */
    GHashTable *ui_settings;    /* ui id -> (name -> setting) */
    GSList *permit;             /* normalised names the member allows */
    GSList *deny;               /* normalised names the member blocks */
    CorvaxPrivacyType perm_deny;
    GList *status_types;        /* CorvaxStatusType *, from the protocol */
    CorvaxPresence *presence;
    void *ui_data;
    void *priv;                 /* the core's own record */
};

CorvaxAccount *corvax_account_new(const char *username, const char *protocol_id);
void corvax_account_destroy(CorvaxAccount *account);

void corvax_account_connect(CorvaxAccount *account);
void corvax_account_set_register_callback(CorvaxAccount *account, CorvaxAccountRegistrationCb cb,
                                          void *user_data);
void corvax_account_register(CorvaxAccount *account);
void corvax_account_unregister(CorvaxAccount *account, CorvaxAccountUnregistrationCb cb,
                               void *user_data);
void corvax_account_disconnect(CorvaxAccount *account);

/* Account requests: the core tracks the UI's handles so that they can be closed when the
 * account goes away or disconnects. */
void corvax_account_notify_added(CorvaxAccount *account, const char *remote_user, const char *id,
                                 const char *alias, const char *message);
void corvax_account_request_add(CorvaxAccount *account, const char *remote_user, const char *id,
                                const char *alias, const char *message);
void *corvax_account_request_authorization(CorvaxAccount *account, const char *remote_user,
                                           const char *id, const char *alias,
                                           const char *message, gboolean on_list,
                                           CorvaxAccountRequestAuthorizationCb auth_cb,
                                           CorvaxAccountRequestAuthorizationCb deny_cb,
                                           void *user_data);
/* Closes every open request of the account. */
void corvax_account_request_close_with_account(CorvaxAccount *account);
/* The UI's handle closed: forget it (does not call close_account_request again). */
void corvax_account_request_close(void *ui_handle);

void corvax_account_request_change_password(CorvaxAccount *account);
void corvax_account_request_change_user_info(CorvaxAccount *account);
void corvax_account_request_password(CorvaxAccount *account, GCallback ok_cb,
                                     GCallback cancel_cb, void *user_data);

void corvax_account_set_username(CorvaxAccount *account, const char *username);
void corvax_account_set_password(CorvaxAccount *account, const char *password);
void corvax_account_set_alias(CorvaxAccount *account, const char *alias);
void corvax_account_set_user_info(CorvaxAccount *account, const char *user_info);
void corvax_account_set_buddy_icon_path(CorvaxAccount *account, const char *path);
void corvax_account_set_protocol_id(CorvaxAccount *account, const char *protocol_id);
void corvax_account_set_connection(CorvaxAccount *account, CorvaxConnection *gc);
void corvax_account_set_remember_password(CorvaxAccount *account, gboolean value);
void corvax_account_set_check_mail(CorvaxAccount *account, gboolean value);
void corvax_account_set_enabled(CorvaxAccount *account, const char *ui, gboolean value);
/* Changes the status of this account only, by id, with (attr id, value) pairs ended by NULL. */
void corvax_account_set_status(CorvaxAccount *account, const char *status_id, gboolean active,
                               ...) G_GNUC_NULL_TERMINATED;
void corvax_account_set_status_list(CorvaxAccount *account, const char *status_id,
                                    gboolean active, GList *attrs);
void corvax_account_set_public_alias(CorvaxAccount *account, const char *alias,
                                     CorvaxSetPublicAliasSuccessCallback success_cb,
                                     CorvaxSetPublicAliasFailureCallback failure_cb);
void corvax_account_clear_settings(CorvaxAccount *account);
void corvax_account_remove_setting(CorvaxAccount *account, const char *setting);
void corvax_account_set_int(CorvaxAccount *account, const char *name, int value);
void corvax_account_set_string(CorvaxAccount *account, const char *name, const char *value);
void corvax_account_set_bool(CorvaxAccount *account, const char *name, gboolean value);
void corvax_account_set_ui_int(CorvaxAccount *account, const char *ui, const char *name, int value);
void corvax_account_set_ui_string(CorvaxAccount *account, const char *ui, const char *name,
                                  const char *value);
void corvax_account_set_ui_bool(CorvaxAccount *account, const char *ui, const char *name,
                                gboolean value);

gboolean corvax_account_is_connected(const CorvaxAccount *account);
gboolean corvax_account_is_connecting(const CorvaxAccount *account);
gboolean corvax_account_is_disconnected(const CorvaxAccount *account);

const char *corvax_account_get_username(const CorvaxAccount *account);
const char *corvax_account_get_password(const CorvaxAccount *account);
const char *corvax_account_get_alias(const CorvaxAccount *account);
const char *corvax_account_get_user_info(const CorvaxAccount *account);
const char *corvax_account_get_buddy_icon_path(const CorvaxAccount *account);
const char *corvax_account_get_protocol_id(const CorvaxAccount *account);
/* The protocol plug-in's name, or "Unknown" when it is not loaded. */
const char *corvax_account_get_protocol_name(const CorvaxAccount *account);
CorvaxConnection *corvax_account_get_connection(const CorvaxAccount *account);
const char *corvax_account_get_name_for_display(const CorvaxAccount *account);
gboolean corvax_account_get_remember_password(const CorvaxAccount *account);
gboolean corvax_account_get_check_mail(const CorvaxAccount *account);
gboolean corvax_account_get_enabled(const CorvaxAccount *account, const char *ui);
CorvaxPresence *corvax_account_get_presence(const CorvaxAccount *account);
CorvaxStatus *corvax_account_get_active_status(const CorvaxAccount *account);
CorvaxStatus *corvax_account_get_status(const CorvaxAccount *account, const char *status_id);
CorvaxStatusType *corvax_account_get_status_type(const CorvaxAccount *account, const char *id);
CorvaxStatusType *corvax_account_get_status_type_with_primitive(const CorvaxAccount *account,
                                                                CorvaxStatusPrimitive primitive);
/* CorvaxStatusType *, owned by the account. */
GList *corvax_account_get_status_types(const CorvaxAccount *account);
void corvax_account_set_status_types(CorvaxAccount *account, GList *status_types);
gboolean corvax_account_is_status_active(const CorvaxAccount *account, const char *status_id);

int corvax_account_get_int(const CorvaxAccount *account, const char *name, int default_value);
const char *corvax_account_get_string(const CorvaxAccount *account, const char *name,
                                      const char *default_value);
gboolean corvax_account_get_bool(const CorvaxAccount *account, const char *name,
                                 gboolean default_value);
int corvax_account_get_ui_int(const CorvaxAccount *account, const char *ui, const char *name,
                              int default_value);
const char *corvax_account_get_ui_string(const CorvaxAccount *account, const char *ui,
                                         const char *name, const char *default_value);
gboolean corvax_account_get_ui_bool(const CorvaxAccount *account, const char *ui,
                                    const char *name, gboolean default_value);

CorvaxPrivacyType corvax_account_get_privacy_type(const CorvaxAccount *account);
void corvax_account_set_privacy_type(CorvaxAccount *account, CorvaxPrivacyType type);

/* Buddy-list operations through the account's connection (when connected). */
void corvax_account_add_buddy(CorvaxAccount *account, CorvaxBuddy *buddy);
void corvax_account_add_buddy_with_invite(CorvaxAccount *account, CorvaxBuddy *buddy,
                                          const char *message);
void corvax_account_add_buddies(CorvaxAccount *account, GList *buddies);
void corvax_account_remove_buddy(CorvaxAccount *account, CorvaxBuddy *buddy, CorvaxGroup *group);
void corvax_account_remove_buddies(CorvaxAccount *account, GList *buddies, GList *groups);
void corvax_account_remove_group(CorvaxAccount *account, CorvaxGroup *group);
void corvax_account_change_password(CorvaxAccount *account, const char *orig_pw,
                                    const char *new_pw);
gboolean corvax_account_supports_offline_message(CorvaxAccount *account, CorvaxBuddy *buddy);

/* The account's current error, or NULL; owned by the account. */
const CorvaxConnectionErrorInfo *corvax_account_get_current_error(CorvaxAccount *account);
void corvax_account_clear_current_error(CorvaxAccount *account);

/* The accounts list. */
void corvax_accounts_add(CorvaxAccount *account);
/* Takes the account off the list without destroying it. */
void corvax_accounts_remove(CorvaxAccount *account);
/* Takes it off the list, with its buddies, chats, pounces and conversations, and destroys it. */
void corvax_accounts_delete(CorvaxAccount *account);
void corvax_accounts_reorder(CorvaxAccount *account, gint new_index);
/* Owned by the core. */
GList *corvax_accounts_get_all(void);
/* A new list (free with g_list_free) of the accounts enabled for the current UI. */
GList *corvax_accounts_get_all_active(void);
/* By protocol id (NULL for any) and user name, compared normalised. */
CorvaxAccount *corvax_accounts_find(const char *name, const char *protocol);
/* Sets each enabled account's saved status back and connects those that are online. */
void corvax_accounts_restore_current_statuses(void);
/* Writes accounts.xml now when a save is pending. */
void corvax_accounts_save_now(void);

void corvax_accounts_set_ui_ops(CorvaxAccountUiOps *ops);
CorvaxAccountUiOps *corvax_accounts_get_ui_ops(void);
void *corvax_accounts_get_handle(void);
void corvax_accounts_init(void);
void corvax_accounts_uninit(void);

G_END_DECLS

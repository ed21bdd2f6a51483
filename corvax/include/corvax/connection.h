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
 * Connections: the live link of one account to its server, made by the account's protocol
 * plug-in. The front end follows them through the connection UI operations and the
 * "signing-on", "signed-on", "signing-off", "signed-off", "connection-error" and "autojoin"
 * signals on corvax_connections_get_handle().
 */

#include <glib.h>

G_BEGIN_DECLS

typedef struct _CorvaxAccount CorvaxAccount;
typedef struct _CorvaxPlugin CorvaxPlugin;
typedef struct _CorvaxConnection CorvaxConnection;

typedef enum {
    CORVAX_CONNECTION_HTML = 0x0001,
    CORVAX_CONNECTION_NO_BGCOLOR = 0x0002,
    CORVAX_CONNECTION_AUTO_RESP = 0x0004,
    CORVAX_CONNECTION_FORMATTING_WBFO = 0x0008,
    CORVAX_CONNECTION_NO_NEWLINES = 0x0010,
    CORVAX_CONNECTION_NO_FONTSIZE = 0x0020,
    CORVAX_CONNECTION_NO_URLDESC = 0x0040,
    CORVAX_CONNECTION_NO_IMAGES = 0x0080,
    CORVAX_CONNECTION_ALLOW_CUSTOM_SMILEY = 0x0100,
    CORVAX_CONNECTION_SUPPORT_MOODS = 0x0200,
    CORVAX_CONNECTION_SUPPORT_MOOD_MESSAGES = 0x0400
} CorvaxConnectionFlags;

typedef enum {
    CORVAX_DISCONNECTED = 0,
    CORVAX_CONNECTED = 1,
    CORVAX_CONNECTING = 2
} CorvaxConnectionState;

/* Why a connection ended. Fatal ones (see corvax_connection_error_is_fatal) need the
 * member's action; the others may be retried. */
typedef enum {
    CORVAX_CONNECTION_ERROR_NETWORK_ERROR = 0,
    CORVAX_CONNECTION_ERROR_INVALID_USERNAME = 1,
    CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED = 2,
    CORVAX_CONNECTION_ERROR_AUTHENTICATION_IMPOSSIBLE = 3,
    CORVAX_CONNECTION_ERROR_NO_SSL_SUPPORT = 4,
    CORVAX_CONNECTION_ERROR_ENCRYPTION_ERROR = 5,
    CORVAX_CONNECTION_ERROR_NAME_IN_USE = 6,
    CORVAX_CONNECTION_ERROR_INVALID_SETTINGS = 7,
    CORVAX_CONNECTION_ERROR_CERT_NOT_PROVIDED = 8,
    CORVAX_CONNECTION_ERROR_CERT_UNTRUSTED = 9,
    CORVAX_CONNECTION_ERROR_CERT_EXPIRED = 10,
    CORVAX_CONNECTION_ERROR_CERT_NOT_ACTIVATED = 11,
    CORVAX_CONNECTION_ERROR_CERT_HOSTNAME_MISMATCH = 12,
    CORVAX_CONNECTION_ERROR_CERT_FINGERPRINT_MISMATCH = 13,
    CORVAX_CONNECTION_ERROR_CERT_SELF_SIGNED = 14,
    CORVAX_CONNECTION_ERROR_CERT_OTHER_ERROR = 15,
    CORVAX_CONNECTION_ERROR_OTHER_ERROR = 16
} CorvaxConnectionError;

/* An account's current error: a copy owned by the account. */
typedef struct {
    CorvaxConnectionError type;
    char *description;
} CorvaxConnectionErrorInfo;

typedef struct {
    void (*connect_progress)(CorvaxConnection *gc, const char *text, size_t step,
                             size_t step_count);
    void (*connected)(CorvaxConnection *gc);
    void (*disconnected)(CorvaxConnection *gc);
    void (*notice)(CorvaxConnection *gc, const char *text);
    void (*report_disconnect)(CorvaxConnection *gc, const char *text);
    void (*network_connected)(void);
    void (*network_disconnected)(void);
    void (*report_disconnect_reason)(CorvaxConnection *gc, CorvaxConnectionError reason,
                                     const char *text);
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
} CorvaxConnectionUiOps;

struct _CorvaxConnection {
    CorvaxPlugin *vexo;           /* the protocol plug-in */
    CorvaxConnectionFlags flags;  /* what the connection can carry */
    CorvaxConnectionState state;
    CorvaxAccount *account;
    char *password;               /* the password used for this connection */
    int inpa;                     /* the protocol's input watch, if it keeps one here */
    GSList *buddy_chats;          /* chat conversations joined on this connection */
    void *proto_data;             /* the protocol's own data */
    char *display_name;
    guint keepalive;              /* the keep-alive timer */
    gboolean wants_to_die;        /* set when the error was fatal */
    guint disconnect_timeout;     /* pending deferred disconnect */
    time_t last_received;         /* wall-clock time of the last data received */
};

void corvax_connection_set_state(CorvaxConnection *gc, CorvaxConnectionState state);
void corvax_connection_set_account(CorvaxConnection *gc, CorvaxAccount *account);
void corvax_connection_set_display_name(CorvaxConnection *gc, const char *name);
void corvax_connection_set_protocol_data(CorvaxConnection *gc, void *proto_data);
CorvaxConnectionState corvax_connection_get_state(const CorvaxConnection *gc);
#define CORVAX_CONNECTION_IS_CONNECTED(gc) (corvax_connection_get_state(gc) == CORVAX_CONNECTED)
CorvaxAccount *corvax_connection_get_account(const CorvaxConnection *gc);
CorvaxPlugin *corvax_connection_get_vexo(const CorvaxConnection *gc);
const char *corvax_connection_get_password(const CorvaxConnection *gc);
const char *corvax_connection_get_display_name(const CorvaxConnection *gc);
void *corvax_connection_get_protocol_data(const CorvaxConnection *gc);
CorvaxConnectionFlags corvax_connection_get_flags(const CorvaxConnection *gc);
void corvax_connection_set_flags(CorvaxConnection *gc, CorvaxConnectionFlags flags);

/* Progress of a sign-on: step of step_count, with a short text. */
void corvax_connection_update_progress(CorvaxConnection *gc, const char *text, size_t step,
                                       size_t count);
void corvax_connection_notice(CorvaxConnection *gc, const char *text);
/* Called by a protocol when the connection failed; the connection is torn down from the main
 * loop shortly after, and the account's current error is set. */
void corvax_connection_error_reason(CorvaxConnection *gc, CorvaxConnectionError reason,
                                    const char *description);
/* Equivalent to corvax_connection_error_reason with NETWORK_ERROR. */
void corvax_connection_error(CorvaxConnection *gc, const char *reason);
gboolean corvax_connection_error_is_fatal(CorvaxConnectionError reason);

/* For protocols only: made by corvax_account_connect, destroyed by corvax_account_disconnect. */
void corvax_connection_new(CorvaxAccount *account, gboolean regist, const char *password);
void corvax_connection_new_unregister(CorvaxAccount *account, const char *password,
                                      void (*cb)(CorvaxAccount *account, gboolean result,
                                                 void *user_data),
                                      void *user_data);
void corvax_connection_destroy(CorvaxConnection *gc);

void corvax_connections_disconnect_all(void);
/* The core's connections (CorvaxConnection *), in connection order; owned by the core. */
GList *corvax_connections_get_all(void);
GList *corvax_connections_get_connecting(void);
#define CORVAX_CONNECTION_IS_VALID(gc) (g_list_find(corvax_connections_get_all(), (gc)) != NULL)

void corvax_connections_set_ui_ops(CorvaxConnectionUiOps *ops);
CorvaxConnectionUiOps *corvax_connections_get_ui_ops(void);
void corvax_connections_init(void);
void corvax_connections_uninit(void);
void *corvax_connections_get_handle(void);

G_END_DECLS

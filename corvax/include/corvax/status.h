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
 * Statuses and presences. A status type describes one status a protocol offers (its
 * primitive, id, name and attributes); a status is a type made live in a presence; a
 * presence belongs to an account, a conversation or a buddy and has one active exclusive
 * status plus any number of independent ones (a tune, a mood).
 */

#include <glib.h>

G_BEGIN_DECLS

typedef struct _CorvaxAccount CorvaxAccount;
typedef struct _CorvaxBuddy CorvaxBuddy;
typedef struct _CorvaxConversation CorvaxConversation;
typedef struct _CorvaxValue CorvaxValue;

typedef struct _CorvaxStatusType CorvaxStatusType;
typedef struct _CorvaxStatusAttr CorvaxStatusAttr;
typedef struct _CorvaxPresence CorvaxPresence;
typedef struct _CorvaxStatus CorvaxStatus;

typedef enum {
    CORVAX_PRESENCE_CONTEXT_UNSET = 0,
    CORVAX_PRESENCE_CONTEXT_ACCOUNT,
    CORVAX_PRESENCE_CONTEXT_CONV,
    CORVAX_PRESENCE_CONTEXT_BUDDY
} CorvaxPresenceContext;

typedef enum {
    CORVAX_STATUS_UNSET = 0,
    CORVAX_STATUS_OFFLINE = 1,
    CORVAX_STATUS_AVAILABLE = 2,
    CORVAX_STATUS_UNAVAILABLE = 3,
    CORVAX_STATUS_INVISIBLE = 4,
    CORVAX_STATUS_AWAY = 5,
    CORVAX_STATUS_EXTENDED_AWAY = 6,
    CORVAX_STATUS_MOBILE = 7,
    CORVAX_STATUS_TUNE = 8,
    CORVAX_STATUS_MOOD = 9,
    CORVAX_STATUS_NUM_PRIMITIVES
} CorvaxStatusPrimitive;

/* Attribute ids of the tune and mood statuses. */
#define CORVAX_TUNE_ARTIST "tune_artist"
#define CORVAX_TUNE_TITLE "tune_title"
#define CORVAX_TUNE_ALBUM "tune_album"
#define CORVAX_TUNE_GENRE "genre"
#define CORVAX_TUNE_COMMENT "comment"
#define CORVAX_TUNE_TRACK "track"
#define CORVAX_TUNE_TIME "tune_time"
#define CORVAX_TUNE_YEAR "tune_year"
#define CORVAX_TUNE_URL "tune_url"
#define CORVAX_TUNE_FULL "tune_full"
#define CORVAX_MOOD_NAME "mood"
#define CORVAX_MOOD_COMMENT "moodtext"

/* Primitive names: "offline", "available", ... and their translated labels. */
const char *corvax_primitive_get_id_from_type(CorvaxStatusPrimitive type);
const char *corvax_primitive_get_name_from_type(CorvaxStatusPrimitive type);
CorvaxStatusPrimitive corvax_primitive_get_type_from_id(const char *id);

/* Status types. Attribute values are CorvaxValue descriptors the type takes over. */
CorvaxStatusType *corvax_status_type_new_full(CorvaxStatusPrimitive primitive, const char *id,
                                              const char *name, gboolean saveable,
                                              gboolean user_settable, gboolean independent);
CorvaxStatusType *corvax_status_type_new(CorvaxStatusPrimitive primitive, const char *id,
                                         const char *name, gboolean user_settable);
/* Followed by (attr id, attr name, CorvaxValue *) triples after the first, ended by NULL. */
CorvaxStatusType *corvax_status_type_new_with_attrs(CorvaxStatusPrimitive primitive,
                                                    const char *id, const char *name,
                                                    gboolean saveable, gboolean user_settable,
                                                    gboolean independent, const char *attr_id,
                                                    const char *attr_name, CorvaxValue *attr_value,
                                                    ...) G_GNUC_NULL_TERMINATED;
void corvax_status_type_destroy(CorvaxStatusType *status_type);
void corvax_status_type_set_primary_attr(CorvaxStatusType *status_type, const char *attr_id);
void corvax_status_type_add_attr(CorvaxStatusType *status_type, const char *id, const char *name,
                                 CorvaxValue *value);
void corvax_status_type_add_attrs(CorvaxStatusType *status_type, const char *id, const char *name,
                                  CorvaxValue *value, ...) G_GNUC_NULL_TERMINATED;
void corvax_status_type_add_attrs_vargs(CorvaxStatusType *status_type, va_list args);
CorvaxStatusPrimitive corvax_status_type_get_primitive(const CorvaxStatusType *status_type);
const char *corvax_status_type_get_id(const CorvaxStatusType *status_type);
const char *corvax_status_type_get_name(const CorvaxStatusType *status_type);
gboolean corvax_status_type_is_saveable(const CorvaxStatusType *status_type);
gboolean corvax_status_type_is_user_settable(const CorvaxStatusType *status_type);
gboolean corvax_status_type_is_independent(const CorvaxStatusType *status_type);
gboolean corvax_status_type_is_exclusive(const CorvaxStatusType *status_type);
gboolean corvax_status_type_is_available(const CorvaxStatusType *status_type);
const char *corvax_status_type_get_primary_attr(const CorvaxStatusType *status_type);
CorvaxStatusAttr *corvax_status_type_get_attr(const CorvaxStatusType *status_type,
                                              const char *id);
/* The type's attributes (CorvaxStatusAttr *), owned by the type. */
GList *corvax_status_type_get_attrs(const CorvaxStatusType *status_type);
const CorvaxStatusType *corvax_status_type_find_with_id(GList *status_types, const char *id);

CorvaxStatusAttr *corvax_status_attr_new(const char *id, const char *name,
                                         CorvaxValue *value_type);
void corvax_status_attr_destroy(CorvaxStatusAttr *attr);
const char *corvax_status_attr_get_id(const CorvaxStatusAttr *attr);
const char *corvax_status_attr_get_name(const CorvaxStatusAttr *attr);
CorvaxValue *corvax_status_attr_get_value(const CorvaxStatusAttr *attr);

/* Statuses. */
CorvaxStatus *corvax_status_new(CorvaxStatusType *status_type, CorvaxPresence *presence);
void corvax_status_destroy(CorvaxStatus *status);
void corvax_status_set_active(CorvaxStatus *status, gboolean active);
/* Followed by (attr id, value) pairs ended by NULL; values by the attribute's type. */
void corvax_status_set_active_with_attrs(CorvaxStatus *status, gboolean active, va_list args);
/* attrs: alternating attribute ids and values (strings as char *, ints and booleans through
 * GINT_TO_POINTER). An attribute not named is reset to no value. */
void corvax_status_set_active_with_attrs_list(CorvaxStatus *status, gboolean active,
                                              GList *attrs);
void corvax_status_set_attr_boolean(CorvaxStatus *status, const char *id, gboolean value);
void corvax_status_set_attr_int(CorvaxStatus *status, const char *id, int value);
void corvax_status_set_attr_string(CorvaxStatus *status, const char *id, const char *value);
CorvaxStatusType *corvax_status_get_type(const CorvaxStatus *status);
CorvaxPresence *corvax_status_get_presence(const CorvaxStatus *status);
const char *corvax_status_get_id(const CorvaxStatus *status);
const char *corvax_status_get_name(const CorvaxStatus *status);
gboolean corvax_status_is_independent(const CorvaxStatus *status);
gboolean corvax_status_is_exclusive(const CorvaxStatus *status);
gboolean corvax_status_is_available(const CorvaxStatus *status);
gboolean corvax_status_is_active(const CorvaxStatus *status);
gboolean corvax_status_is_online(const CorvaxStatus *status);
CorvaxValue *corvax_status_get_attr_value(const CorvaxStatus *status, const char *id);
gboolean corvax_status_get_attr_boolean(const CorvaxStatus *status, const char *id);
int corvax_status_get_attr_int(const CorvaxStatus *status, const char *id);
const char *corvax_status_get_attr_string(const CorvaxStatus *status, const char *id);
/* Orders by how available the status is: negative when status1 is more available. */
gint corvax_status_compare(const CorvaxStatus *status1, const CorvaxStatus *status2);

/* Presences. */
CorvaxPresence *corvax_presence_new(CorvaxPresenceContext context);
CorvaxPresence *corvax_presence_new_for_account(CorvaxAccount *account);
CorvaxPresence *corvax_presence_new_for_conv(CorvaxConversation *conv);
CorvaxPresence *corvax_presence_new_for_buddy(CorvaxBuddy *buddy);
void corvax_presence_destroy(CorvaxPresence *presence);
void corvax_presence_add_status(CorvaxPresence *presence, CorvaxStatus *status);
/* source_list: CorvaxStatus *, taken over. */
void corvax_presence_add_list(CorvaxPresence *presence, GList *source_list);
void corvax_presence_set_status_active(CorvaxPresence *presence, const char *status_id,
                                       gboolean active);
void corvax_presence_switch_status(CorvaxPresence *presence, const char *status_id);
/* idle_time: when idleness began, in seconds of the wall clock (0 = unknown). */
void corvax_presence_set_idle(CorvaxPresence *presence, gboolean idle, time_t idle_time);
void corvax_presence_set_login_time(CorvaxPresence *presence, time_t login_time);
CorvaxPresenceContext corvax_presence_get_context(const CorvaxPresence *presence);
CorvaxAccount *corvax_presence_get_account(const CorvaxPresence *presence);
CorvaxConversation *corvax_presence_get_conversation(const CorvaxPresence *presence);
const char *corvax_presence_get_chat_user(const CorvaxPresence *presence);
CorvaxBuddy *corvax_presence_get_buddy(const CorvaxPresence *presence);
/* The presence's statuses (CorvaxStatus *), owned by the presence. */
GList *corvax_presence_get_statuses(const CorvaxPresence *presence);
CorvaxStatus *corvax_presence_get_status(const CorvaxPresence *presence, const char *status_id);
CorvaxStatus *corvax_presence_get_active_status(const CorvaxPresence *presence);
gboolean corvax_presence_is_available(const CorvaxPresence *presence);
gboolean corvax_presence_is_online(const CorvaxPresence *presence);
gboolean corvax_presence_is_status_active(const CorvaxPresence *presence, const char *status_id);
gboolean corvax_presence_is_status_primitive_active(const CorvaxPresence *presence,
                                                    CorvaxStatusPrimitive primitive);
gboolean corvax_presence_is_idle(const CorvaxPresence *presence);
time_t corvax_presence_get_idle_time(const CorvaxPresence *presence);
time_t corvax_presence_get_login_time(const CorvaxPresence *presence);
/* Negative when presence1 ranks above presence2 (online before offline, available before
 * away, not idle before idle). */
gint corvax_presence_compare(const CorvaxPresence *presence1, const CorvaxPresence *presence2);

void *corvax_status_get_handle(void);
void corvax_status_init(void);
void corvax_status_uninit(void);

G_END_DECLS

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

/* Type descriptors for signal arguments and return values. */

#include <glib.h>

G_BEGIN_DECLS

typedef enum {
    CORVAX_TYPE_UNKNOWN = 0,
    CORVAX_TYPE_SUBTYPE, /* a core object; the subtype says which */
    CORVAX_TYPE_CHAR,
    CORVAX_TYPE_UCHAR,
    CORVAX_TYPE_BOOLEAN,
    CORVAX_TYPE_SHORT,
    CORVAX_TYPE_USHORT,
    CORVAX_TYPE_INT,
    CORVAX_TYPE_UINT,
    CORVAX_TYPE_LONG,
    CORVAX_TYPE_ULONG,
    CORVAX_TYPE_INT64,
    CORVAX_TYPE_UINT64,
    CORVAX_TYPE_STRING,
    CORVAX_TYPE_OBJECT,
    CORVAX_TYPE_POINTER,
    CORVAX_TYPE_ENUM,
    CORVAX_TYPE_BOXED /* named by a string */
} CorvaxType;

typedef enum {
    CORVAX_SUBTYPE_UNKNOWN = 0,
    CORVAX_SUBTYPE_ACCOUNT,
    CORVAX_SUBTYPE_BLIST,
    CORVAX_SUBTYPE_BLIST_BUDDY,
    CORVAX_SUBTYPE_BLIST_GROUP,
    CORVAX_SUBTYPE_BLIST_CHAT,
    CORVAX_SUBTYPE_BUDDY_ICON,
    CORVAX_SUBTYPE_CONNECTION,
    CORVAX_SUBTYPE_CONVERSATION,
    CORVAX_SUBTYPE_PLUGIN,
    CORVAX_SUBTYPE_BLIST_NODE,
    CORVAX_SUBTYPE_CIPHER,
    CORVAX_SUBTYPE_STATUS,
    CORVAX_SUBTYPE_LOG,
    CORVAX_SUBTYPE_XFER,
    CORVAX_SUBTYPE_SAVEDSTATUS,
    CORVAX_SUBTYPE_XMLNODE,
    CORVAX_SUBTYPE_USERINFO,
    CORVAX_SUBTYPE_STORED_IMAGE,
    CORVAX_SUBTYPE_CERTIFICATEPOOL,
    CORVAX_SUBTYPE_CHATBUDDY
} CorvaxSubType;

typedef struct _CorvaxValue CorvaxValue;

/* corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_ACCOUNT),
 * corvax_value_new(CORVAX_TYPE_BOXED, "GList *"), corvax_value_new(CORVAX_TYPE_INT). */
CorvaxValue *corvax_value_new(CorvaxType type, ...);
/* The same for an argument the handlers may change (passed by address). */
CorvaxValue *corvax_value_new_outgoing(CorvaxType type, ...);
void corvax_value_destroy(CorvaxValue *value);
CorvaxValue *corvax_value_dup(const CorvaxValue *value);

CorvaxType corvax_value_get_type(const CorvaxValue *value);
/* CORVAX_SUBTYPE_UNKNOWN unless the type is CORVAX_TYPE_SUBTYPE. */
unsigned int corvax_value_get_subtype(const CorvaxValue *value);
/* The name of a boxed type, NULL for others. */
const char *corvax_value_get_specific_type(const CorvaxValue *value);
gboolean corvax_value_is_outgoing(const CorvaxValue *value);

/* A value may also carry one datum of its type. Strings are copied. */
void corvax_value_set_char(CorvaxValue *value, char data);
void corvax_value_set_uchar(CorvaxValue *value, unsigned char data);
void corvax_value_set_boolean(CorvaxValue *value, gboolean data);
void corvax_value_set_short(CorvaxValue *value, short data);
void corvax_value_set_ushort(CorvaxValue *value, unsigned short data);
void corvax_value_set_int(CorvaxValue *value, int data);
void corvax_value_set_uint(CorvaxValue *value, unsigned int data);
void corvax_value_set_long(CorvaxValue *value, long data);
void corvax_value_set_ulong(CorvaxValue *value, unsigned long data);
void corvax_value_set_int64(CorvaxValue *value, gint64 data);
void corvax_value_set_uint64(CorvaxValue *value, guint64 data);
void corvax_value_set_string(CorvaxValue *value, const char *data);
void corvax_value_set_object(CorvaxValue *value, void *data);
void corvax_value_set_pointer(CorvaxValue *value, void *data);
void corvax_value_set_enum(CorvaxValue *value, int data);
void corvax_value_set_boxed(CorvaxValue *value, void *data);

char corvax_value_get_char(const CorvaxValue *value);
unsigned char corvax_value_get_uchar(const CorvaxValue *value);
gboolean corvax_value_get_boolean(const CorvaxValue *value);
short corvax_value_get_short(const CorvaxValue *value);
unsigned short corvax_value_get_ushort(const CorvaxValue *value);
int corvax_value_get_int(const CorvaxValue *value);
unsigned int corvax_value_get_uint(const CorvaxValue *value);
long corvax_value_get_long(const CorvaxValue *value);
unsigned long corvax_value_get_ulong(const CorvaxValue *value);
gint64 corvax_value_get_int64(const CorvaxValue *value);
guint64 corvax_value_get_uint64(const CorvaxValue *value);
const char *corvax_value_get_string(const CorvaxValue *value);
void *corvax_value_get_object(const CorvaxValue *value);
void *corvax_value_get_pointer(const CorvaxValue *value);
int corvax_value_get_enum(const CorvaxValue *value);
void *corvax_value_get_boxed(const CorvaxValue *value);

G_END_DECLS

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
 * Room lists: the chat rooms a connected account's protocol offers, as a tree of categories and
 * rooms with the protocol's extra columns (fields). The protocol fills a list as its answers
 * come; the front end shows it through the table below and joins rooms from it. A list is
 * reference counted: the protocol holds one while it fetches, the front end one while it
 * shows it.
 */

#include <glib.h>

#include <corvax/account.h>
#include <corvax/connection.h>

G_BEGIN_DECLS

typedef struct _CorvaxRoomlist CorvaxRoomlist;
typedef struct _CorvaxRoomlistRoom CorvaxRoomlistRoom;
typedef struct _CorvaxRoomlistField CorvaxRoomlistField;

/* The front end's table, slots in order. Every slot may be empty. */
typedef struct {
    /* Open the room-list window for the account (NULL: the front end's choice). */
    void (*show_with_account)(CorvaxAccount *account);
    /* A list was made; the front end may attach its record to ui_data. */
    void (*create)(CorvaxRoomlist *list);
    /* The columns, in order (a list of CorvaxRoomlistField *). */
    void (*set_fields)(CorvaxRoomlist *list, GList *fields);
    void (*add_room)(CorvaxRoomlist *list, CorvaxRoomlistRoom *room);
    void (*in_progress)(CorvaxRoomlist *list, gboolean flag);
    /* The list is being freed; the front end frees its record. */
    void (*destroy)(CorvaxRoomlist *list);
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
} CorvaxRoomlistUiOps;

typedef enum {
    CORVAX_ROOMLIST_ROOMTYPE_CATEGORY = 0x01,
    CORVAX_ROOMLIST_ROOMTYPE_ROOM = 0x02
} CorvaxRoomlistRoomType;

typedef enum {
    CORVAX_ROOMLIST_FIELD_BOOL = 0,
    CORVAX_ROOMLIST_FIELD_INT = 1,
    CORVAX_ROOMLIST_FIELD_STRING = 2
} CorvaxRoomlistFieldType;

/* Fields are read by the front end; only the core and the protocol write them. */
struct _CorvaxRoomlist {
    CorvaxAccount *account;
    GList *fields;  /* CorvaxRoomlistField *, the columns */
    GList *rooms;   /* CorvaxRoomlistRoom *, in the order added */
    gboolean in_progress;
    gpointer ui_data;
    gpointer proto_data;
    guint ref;
};

struct _CorvaxRoomlistRoom {
    CorvaxRoomlistRoomType type;
    gchar *name;
    /* One value per field of the list, in field order: a string (owned), or an int or bool
     * held with GINT_TO_POINTER. */
    GList *fields;
    CorvaxRoomlistRoom *parent;
    gboolean expanded_once;
};

struct _CorvaxRoomlistField {
    CorvaxRoomlistFieldType type;
    gchar *label;
    gchar *name;     /* the join component it fills, when the room is joined */
    gboolean hidden; /* not shown, only used to join */
};

void corvax_roomlist_set_ui_ops(CorvaxRoomlistUiOps *ops);
CorvaxRoomlistUiOps *corvax_roomlist_get_ui_ops(void);

/* ---- for the front end ---------------------------------------------------------------- */

/* Asks the front end to open its room-list window (show_with_account). */
void corvax_roomlist_show_with_account(CorvaxAccount *account);
/* A new list being fetched (the caller's reference), or NULL when the protocol has none or the
 * connection is not signed on. The protocol fills it through the calls below. */
CorvaxRoomlist *corvax_roomlist_get_list(CorvaxConnection *gc);
/* Stops a fetch: the list keeps what it has and is no longer in progress. */
void corvax_roomlist_cancel_get_list(CorvaxRoomlist *list);
/* Asks the protocol for the rooms of a category (once is enough: expanded_once is set). */
void corvax_roomlist_expand_category(CorvaxRoomlist *list, CorvaxRoomlistRoom *category);
/* Joins a room of the list: the protocol's join defaults for its name, with the room's field
 * values by field name on top. */
void corvax_roomlist_room_join(CorvaxRoomlist *list, CorvaxRoomlistRoom *room);
void corvax_roomlist_ref(CorvaxRoomlist *list);
void corvax_roomlist_unref(CorvaxRoomlist *list);
gboolean corvax_roomlist_get_in_progress(CorvaxRoomlist *list);
GList *corvax_roomlist_get_fields(CorvaxRoomlist *list);
CorvaxRoomlistRoomType corvax_roomlist_room_get_type(CorvaxRoomlistRoom *room);
const char *corvax_roomlist_room_get_name(CorvaxRoomlistRoom *room);
CorvaxRoomlistRoom *corvax_roomlist_room_get_parent(CorvaxRoomlistRoom *room);
GList *corvax_roomlist_room_get_fields(CorvaxRoomlistRoom *room);
CorvaxRoomlistFieldType corvax_roomlist_field_get_type(CorvaxRoomlistField *field);
const char *corvax_roomlist_field_get_label(CorvaxRoomlistField *field);
gboolean corvax_roomlist_field_get_hidden(CorvaxRoomlistField *field);

/* ---- for protocols -------------------------------------------------------------------- */

/* A new empty list (one reference; create runs). */
CorvaxRoomlist *corvax_roomlist_new(CorvaxAccount *account);
/* The columns (the list takes them and the GList). */
void corvax_roomlist_set_fields(CorvaxRoomlist *list, GList *fields);
void corvax_roomlist_set_in_progress(CorvaxRoomlist *list, gboolean in_progress);
/* A room or category, not yet on a list; name is copied. */
CorvaxRoomlistRoom *corvax_roomlist_room_new(CorvaxRoomlistRoomType type, const gchar *name,
                                             CorvaxRoomlistRoom *parent);
/* The room's next field value, in field order: a string for string fields (copied; NULL
 * stays NULL), GINT_TO_POINTER of the value for int and bool fields. */
void corvax_roomlist_room_add_field(CorvaxRoomlist *list, CorvaxRoomlistRoom *room,
                                    gconstpointer field);
/* Puts the room on the list (which takes it); add_room runs. */
void corvax_roomlist_room_add(CorvaxRoomlist *list, CorvaxRoomlistRoom *room);
CorvaxRoomlistField *corvax_roomlist_field_new(CorvaxRoomlistFieldType type, const gchar *label,
                                               const gchar *name, gboolean hidden);

G_END_DECLS

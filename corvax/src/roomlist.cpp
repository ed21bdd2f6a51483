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
/* Room lists: the protocol fills them, the front end shows them and joins from them. */

#include <corvax/debug.h>
#include <corvax/roomlist.h>
#include <corvax/server.h>
#include <corvax/vexo.h>

namespace {

// Keeps reference-counted lists of chat rooms and passes calls between the protocol that fills
// them and the front end that shows them. A list is made for one account, given its columns and
// then its rooms, whose values match the columns by position. Requests to fetch, cancel, expand or
// join find the protocol through the account's connection, while changes to a list reach the front
// end through this shared table of hooks. The table and its single hooks may be null, so both are
// tested before a call.
CorvaxRoomlistUiOps *roomlist_ui_ops;

// Walks from the account to its connection and on to the protocol's function table, giving null as
// soon as one link is missing. The connection is written to gc_out even when the result is null.
CorvaxPluginProtocolInfo *info_of(CorvaxAccount *account, CorvaxConnection **gc_out)
{
    CorvaxConnection *gc = account != nullptr ? corvax_account_get_connection(account) : nullptr;
    if (gc_out != nullptr)
        *gc_out = gc;
    CorvaxPlugin *vexo = gc != nullptr ? corvax_connection_get_vexo(gc) : nullptr;
    return vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
}

// The values are bare pointers that carry no type, so the list's columns are needed to tell
// strings, which are freed, from numbers stored in the pointer itself.
void room_free(CorvaxRoomlist *list, CorvaxRoomlistRoom *room)
{
    GList *f = list->fields;
    for (GList *v = room->fields; v != nullptr; v = v->next) {
        auto *field = f != nullptr ? static_cast<CorvaxRoomlistField *>(f->data) : nullptr;
        if (field != nullptr && field->type == CORVAX_ROOMLIST_FIELD_STRING)
            g_free(v->data);
        f = f != nullptr ? f->next : nullptr;
    }
    g_list_free(room->fields);
    g_free(room->name);
    g_free(room);
}

void field_free(gpointer p)
{
    auto *field = static_cast<CorvaxRoomlistField *>(p);
    g_free(field->label);
    g_free(field->name);
    g_free(field);
}

} // namespace

extern "C" {

void corvax_roomlist_set_ui_ops(CorvaxRoomlistUiOps *ops) { roomlist_ui_ops = ops; }
CorvaxRoomlistUiOps *corvax_roomlist_get_ui_ops(void) { return roomlist_ui_ops; }

void corvax_roomlist_show_with_account(CorvaxAccount *account)
{
    if (roomlist_ui_ops != nullptr && roomlist_ui_ops->show_with_account != nullptr)
        roomlist_ui_ops->show_with_account(account);
}

// The caller gets the first reference and gives it up with corvax_roomlist_unref. The create hook
// runs last, so it sees the account and the count already set.
CorvaxRoomlist *corvax_roomlist_new(CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    auto *list = g_new0(CorvaxRoomlist, 1);
    list->account = account;
    list->ref = 1;
    if (roomlist_ui_ops != nullptr && roomlist_ui_ops->create != nullptr)
        roomlist_ui_ops->create(list);
    return list;
}

void corvax_roomlist_ref(CorvaxRoomlist *list)
{
    g_return_if_fail(list != NULL);
    list->ref++;
}

void corvax_roomlist_unref(CorvaxRoomlist *list)
{
    g_return_if_fail(list != NULL);
    g_return_if_fail(list->ref > 0);
    if (--list->ref > 0)
        return;
    // The hook runs while rooms and columns still exist, so the front end can read them as it lets
    // go.
    if (roomlist_ui_ops != nullptr && roomlist_ui_ops->destroy != nullptr)
        roomlist_ui_ops->destroy(list);
    // Rooms go before columns because room_free reads the column types.
    for (GList *r = list->rooms; r != nullptr; r = r->next)
        room_free(list, static_cast<CorvaxRoomlistRoom *>(r->data));
    g_list_free(list->rooms);
    g_list_free_full(list->fields, field_free);
    g_free(list);
}

// Takes ownership of the new columns and frees the old ones. Call it before the first room is
// added.
void corvax_roomlist_set_fields(CorvaxRoomlist *list, GList *fields)
{
    g_return_if_fail(list != NULL);
    /* Values of rooms already added follow the old columns. */
    g_return_if_fail(list->rooms == NULL);
    g_list_free_full(list->fields, field_free);
    list->fields = fields;
    if (roomlist_ui_ops != nullptr && roomlist_ui_ops->set_fields != nullptr)
        roomlist_ui_ops->set_fields(list, fields);
}

void corvax_roomlist_set_in_progress(CorvaxRoomlist *list, gboolean in_progress)
{
    g_return_if_fail(list != NULL);
    list->in_progress = in_progress;
    if (roomlist_ui_ops != nullptr && roomlist_ui_ops->in_progress != nullptr)
        roomlist_ui_ops->in_progress(list, in_progress);
}

gboolean corvax_roomlist_get_in_progress(CorvaxRoomlist *list)
{
    g_return_val_if_fail(list != NULL, FALSE);
    return list->in_progress;
}

// The name is copied, but the parent is a plain pointer that the room does not own. The room
// belongs to the caller until corvax_roomlist_room_add.
CorvaxRoomlistRoom *corvax_roomlist_room_new(CorvaxRoomlistRoomType type, const gchar *name,
                                             CorvaxRoomlistRoom *parent)
{
    g_return_val_if_fail(name != NULL, NULL);
    auto *room = g_new0(CorvaxRoomlistRoom, 1);
    room->type = type;
    room->name = g_strdup(name);
    room->parent = parent;
    return room;
}

// Values must come in column order: a room that holds two values takes its next type from the
// column at index 2. Strings are copied, other types keep the pointer value itself, and a value
// beyond the last column is rejected.
void corvax_roomlist_room_add_field(CorvaxRoomlist *list, CorvaxRoomlistRoom *room, gconstpointer field)
{
    g_return_if_fail(list != NULL);
    g_return_if_fail(room != NULL);
    GList *f = g_list_nth(list->fields, g_list_length(room->fields));
    g_return_if_fail(f != NULL);
    auto *def = static_cast<CorvaxRoomlistField *>(f->data);
    gpointer value = def->type == CORVAX_ROOMLIST_FIELD_STRING ? g_strdup(static_cast<const char *>(field))
                                                               : const_cast<gpointer>(field);
    room->fields = g_list_append(room->fields, value);
}

// The list owns the room from here on, so add a room once and to one list. Fill in its values
// first, because corvax_roomlist_room_add_field does not notify the front end.
void corvax_roomlist_room_add(CorvaxRoomlist *list, CorvaxRoomlistRoom *room)
{
    g_return_if_fail(list != NULL);
    g_return_if_fail(room != NULL);
    list->rooms = g_list_append(list->rooms, room);
    if (roomlist_ui_ops != nullptr && roomlist_ui_ops->add_room != nullptr)
        roomlist_ui_ops->add_room(list, room);
}

CorvaxRoomlist *corvax_roomlist_get_list(CorvaxConnection *gc)
{
    g_return_val_if_fail(gc != NULL, NULL);
    CorvaxPluginProtocolInfo *info = info_of(corvax_connection_get_account(gc), nullptr);
    if (info == nullptr || !CORVAX_PROTOCOL_PLUGIN_HAS_FUNC(info, roomlist_get_list) ||
        corvax_connection_get_state(gc) != CORVAX_CONNECTED)
        return nullptr;
    return info->roomlist_get_list(gc);
}

void corvax_roomlist_cancel_get_list(CorvaxRoomlist *list)
{
    g_return_if_fail(list != NULL);
    CorvaxPluginProtocolInfo *info = info_of(list->account, nullptr);
    // The protocol may drop its own reference inside roomlist_cancel; this one keeps the list
    // alive for the in_progress test.
    corvax_roomlist_ref(list);
    if (info != nullptr && CORVAX_PROTOCOL_PLUGIN_HAS_FUNC(info, roomlist_cancel))
        info->roomlist_cancel(list);
    if (list->in_progress)
        corvax_roomlist_set_in_progress(list, FALSE);
    corvax_roomlist_unref(list);
}

void corvax_roomlist_expand_category(CorvaxRoomlist *list, CorvaxRoomlistRoom *category)
{
    g_return_if_fail(list != NULL);
    g_return_if_fail(category != NULL);
    g_return_if_fail(category->type & CORVAX_ROOMLIST_ROOMTYPE_CATEGORY);
    if (category->expanded_once)
        return;
    // Set before the call, so the protocol is asked once per category even if it comes back here
    // while handling the request.
    category->expanded_once = TRUE;
    CorvaxPluginProtocolInfo *info = info_of(list->account, nullptr);
    if (info != nullptr && CORVAX_PROTOCOL_PLUGIN_HAS_FUNC(info, roomlist_expand_category))
        info->roomlist_expand_category(list, category);
}

// Builds the join settings in two layers: the protocol's defaults for the room name, then the
// room's own values under their column names. A default of channel=a is replaced by a column value
// of channel=b.
void corvax_roomlist_room_join(CorvaxRoomlist *list, CorvaxRoomlistRoom *room)
{
    g_return_if_fail(list != NULL);
    g_return_if_fail(room != NULL);
    CorvaxConnection *gc = nullptr;
    CorvaxPluginProtocolInfo *info = info_of(list->account, &gc);
    if (info == nullptr || gc == nullptr)
        return;
    // The table frees its keys and values, so fresh copies go in.
    GHashTable *components = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    if (info->chat_info_defaults != nullptr) {
        GHashTable *defaults = info->chat_info_defaults(gc, room->name);
        if (defaults != nullptr) {
            GHashTableIter it;
            gpointer k, v;
            g_hash_table_iter_init(&it, defaults);
            while (g_hash_table_iter_next(&it, &k, &v)) {
                if (k != nullptr && v != nullptr)
                    g_hash_table_replace(components, g_strdup(static_cast<char *>(k)), g_strdup(static_cast<char *>(v)));
            }
            g_hash_table_destroy(defaults);
        }
    }
    GList *v = room->fields;
    // Both lists advance together and stop at the shorter one: two values under three columns give
    // at most two settings.
    for (GList *f = list->fields; f != nullptr && v != nullptr; f = f->next, v = v->next) {
        auto *field = static_cast<CorvaxRoomlistField *>(f->data);
        // A column with an empty name stays out of the join settings.
        if (field->name == nullptr || *field->name == '\0')
            continue;
        // Other types hold a number in the pointer, so 42 becomes the text "42".
        char *value = field->type == CORVAX_ROOMLIST_FIELD_STRING
                          ? g_strdup(static_cast<char *>(v->data))
                          : g_strdup_printf("%d", GPOINTER_TO_INT(v->data));
        // A null string leaves the protocol's default for that name in place.
        if (value != nullptr)
            g_hash_table_replace(components, g_strdup(field->name), value);
    }
    serv_join_chat(gc, components);
    g_hash_table_destroy(components);
}

// The list keeps ownership, and the pointer goes stale once the columns are replaced.
GList *corvax_roomlist_get_fields(CorvaxRoomlist *list)
{
    g_return_val_if_fail(list != NULL, NULL);
    return list->fields;
}

CorvaxRoomlistRoomType corvax_roomlist_room_get_type(CorvaxRoomlistRoom *room)
{
    g_return_val_if_fail(room != NULL, CORVAX_ROOMLIST_ROOMTYPE_ROOM);
    return room->type;
}

const char *corvax_roomlist_room_get_name(CorvaxRoomlistRoom *room)
{
    g_return_val_if_fail(room != NULL, NULL);
    return room->name;
}

CorvaxRoomlistRoom *corvax_roomlist_room_get_parent(CorvaxRoomlistRoom *room)
{
    g_return_val_if_fail(room != NULL, NULL);
    return room->parent;
}

// Returns the room's own list. Read each value by the type of the column at the same index.
GList *corvax_roomlist_room_get_fields(CorvaxRoomlistRoom *room)
{
    g_return_val_if_fail(room != NULL, NULL);
    return room->fields;
}

// Both texts are copied. The name may be empty but not null, and corvax_roomlist_room_join uses it
// as a key.
CorvaxRoomlistField *corvax_roomlist_field_new(CorvaxRoomlistFieldType type, const gchar *label,
                                               const gchar *name, gboolean hidden)
{
    g_return_val_if_fail(label != NULL, NULL);
    g_return_val_if_fail(name != NULL, NULL);
    auto *field = g_new0(CorvaxRoomlistField, 1);
    field->type = type;
    field->label = g_strdup(label);
    field->name = g_strdup(name);
    field->hidden = hidden;
    return field;
}

CorvaxRoomlistFieldType corvax_roomlist_field_get_type(CorvaxRoomlistField *field)
{
    g_return_val_if_fail(field != NULL, CORVAX_ROOMLIST_FIELD_STRING);
    return field->type;
}

const char *corvax_roomlist_field_get_label(CorvaxRoomlistField *field)
{
    g_return_val_if_fail(field != NULL, NULL);
    return field->label;
}

gboolean corvax_roomlist_field_get_hidden(CorvaxRoomlistField *field)
{
    g_return_val_if_fail(field != NULL, FALSE);
    return field->hidden;
}

} // extern "C"

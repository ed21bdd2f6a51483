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
/* Status types, statuses and presences. */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/vexo.h>
#include <corvax/status.h>
#include <corvax/value.h>

#include "model-i18n.h"

#include <cstdarg>
#include <cstring>

#include "model-private.h"

// Models what an account or buddy currently shows: types describe the possible statuses, statuses
// hold attribute values, and a presence groups the statuses of one owner. A type acts as a
// template whose default values are copied into each status. Activation goes through
// corvax_status_set_active_with_attrs_list, which updates the values, records an exclusive status
// as the active one and then informs the account or buddy list code. Exclusive statuses replace
// one another, while independent ones are switched beside them. Availability, online state and
// ordering are derived from the active status and the idle flag.
struct _CorvaxStatusType {
    CorvaxStatusPrimitive primitive;
    char *id;
    char *name;
    // Id of one of the attributes, or null when none was chosen. Nothing here checks that the
    // attribute exists.
    char *primary_attr_id;
    gboolean saveable;
    gboolean user_settable;
    // FALSE means exclusive: such a status takes over active_status in its presence when
    // activated. Independent statuses leave that field alone.
    gboolean independent;
    // Owned attributes in the order they were added; a lookup by id returns the first match.
    GList *attrs;
};

struct _CorvaxStatusAttr {
    char *id;
    char *name;
    // Owned by the attribute. It supplies both the type and the starting value that
    // corvax_status_new duplicates.
    CorvaxValue *value_type;
};

struct _CorvaxStatus {
    // Borrowed, and the keys of attr_values point into its attributes too, so the type must
    // outlive the status.
    CorvaxStatusType *type;
    CorvaxPresence *presence;
    gboolean active;
    GHashTable *attr_values; /* attr id -> CorvaxValue * */
};

struct _CorvaxPresence {
    CorvaxPresenceContext context;
    gboolean idle;
    // Set to 0 when the presence stops being idle. corvax_presence_compare reads it as a moment in
    // time, where a larger number is later.
    time_t idle_time;
    time_t login_time;
    // This list owns the statuses; status_table indexes the same objects by id.
    GList *statuses;
    GHashTable *status_table; /* id -> CorvaxStatus * (not owned) */
    // The exclusive status activated last, or null while there is none. An independent status is
    // not recorded here even when it is active.
    CorvaxStatus *active_status;
    CorvaxAccount *account;
    CorvaxConversation *conv;
    char *user;
    CorvaxBuddy *buddy;
};

namespace {

struct PrimitiveName {
    CorvaxStatusPrimitive type;
    const char *id;
    const char *name;
};

// The first row is also the fallback for a type that is not found, so the unset row has to stay
// first. N_ just marks the names; they are translated at lookup.
const PrimitiveName kPrimitives[] = {
    {CORVAX_STATUS_UNSET, "unset", N_("Unset")},
    {CORVAX_STATUS_OFFLINE, "offline", N_("Offline")},
    {CORVAX_STATUS_AVAILABLE, "available", N_("Available")},
    {CORVAX_STATUS_UNAVAILABLE, "unavailable", N_("Do not disturb")},
    {CORVAX_STATUS_INVISIBLE, "invisible", N_("Invisible")},
    {CORVAX_STATUS_AWAY, "away", N_("Away")},
    {CORVAX_STATUS_EXTENDED_AWAY, "extended_away", N_("Extended away")},
    {CORVAX_STATUS_MOBILE, "mobile", N_("Mobile")},
    {CORVAX_STATUS_TUNE, "tune", N_("Listening to music")},
    {CORVAX_STATUS_MOOD, "mood", N_("Feeling")},
};

/* How available each primitive counts when presences are compared: lower is better. */
int primitive_score(CorvaxStatusPrimitive p)
{
    switch (p) {
    case CORVAX_STATUS_AVAILABLE: return 0;
    case CORVAX_STATUS_MOBILE: return 1;
    case CORVAX_STATUS_TUNE:
    case CORVAX_STATUS_MOOD: return 2;
    case CORVAX_STATUS_AWAY: return 3;
    case CORVAX_STATUS_UNAVAILABLE: return 4;
    case CORVAX_STATUS_EXTENDED_AWAY: return 5;
    case CORVAX_STATUS_INVISIBLE: return 6;
    case CORVAX_STATUS_OFFLINE: return 8;
    // Unset lands here, which ranks it after invisible (6) and before offline (8).
    default: return 7;
    }
}

void value_free(gpointer v)
{
    corvax_value_destroy(static_cast<CorvaxValue *>(v));
}

/* Resets an attribute to no value (empty string, 0, FALSE). */
void reset_value(CorvaxValue *v)
{
    switch (corvax_value_get_type(v)) {
    case CORVAX_TYPE_STRING: corvax_value_set_string(v, nullptr); break;
    case CORVAX_TYPE_INT: corvax_value_set_int(v, 0); break;
    case CORVAX_TYPE_BOOLEAN: corvax_value_set_boolean(v, FALSE); break;
    default: break;
    }
}

/* Sets v from an untyped list item; TRUE when the value changed. */
gboolean set_value_from_pointer(CorvaxValue *v, gpointer data)
{
    switch (corvax_value_get_type(v)) {
    case CORVAX_TYPE_STRING: {
        const char *s = static_cast<const char *>(data);
        // g_strcmp0 accepts null on either side. Null and an empty string differ here, so going
        // from one to the other counts as a change.
        if (g_strcmp0(corvax_value_get_string(v), s) == 0)
            return FALSE;
        corvax_value_set_string(v, s);
        return TRUE;
    }
    case CORVAX_TYPE_INT: {
        // The number is packed into the pointer itself and is not an address.
        int i = GPOINTER_TO_INT(data);
        if (corvax_value_get_int(v) == i)
            return FALSE;
        corvax_value_set_int(v, i);
        return TRUE;
    }
    case CORVAX_TYPE_BOOLEAN: {
        gboolean b = GPOINTER_TO_INT(data) != 0;
        // Both sides are reduced to 0 or 1 before comparing, so a given 5 equals a stored TRUE.
        if ((corvax_value_get_boolean(v) != FALSE) == b)
            return FALSE;
        corvax_value_set_boolean(v, b);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Tells whether reset_value would have anything to clear. Types other than the three handled ones
// give FALSE and are thus left alone.
gboolean value_is_set(CorvaxValue *v)
{
    switch (corvax_value_get_type(v)) {
    case CORVAX_TYPE_STRING: {
        const char *s = corvax_value_get_string(v);
        return s != nullptr && *s != '\0';
    }
    case CORVAX_TYPE_INT: return corvax_value_get_int(v) != 0;
    case CORVAX_TYPE_BOOLEAN: return corvax_value_get_boolean(v);
    default: return FALSE;
    }
}

// Its address serves as the handle; the value is not used here.
int status_handle;

} // namespace

/* Primitives */

const char *corvax_primitive_get_id_from_type(CorvaxStatusPrimitive type)
{
    for (const auto &p : kPrimitives)
        if (p.type == type)
            return p.id;
    return kPrimitives[0].id;
}

const char *corvax_primitive_get_name_from_type(CorvaxStatusPrimitive type)
{
    for (const auto &p : kPrimitives)
        if (p.type == type)
            return _(p.name);
    return _(kPrimitives[0].name);
}

// The match is exact and case-sensitive: "away" is found, while "Away" gives CORVAX_STATUS_UNSET
// like other unknown ids.
CorvaxStatusPrimitive corvax_primitive_get_type_from_id(const char *id)
{
    g_return_val_if_fail(id != NULL, CORVAX_STATUS_UNSET);
    for (const auto &p : kPrimitives)
        if (strcmp(id, p.id) == 0)
            return p.type;
    return CORVAX_STATUS_UNSET;
}

/* Status types */

CorvaxStatusType *corvax_status_type_new_full(CorvaxStatusPrimitive primitive, const char *id,
                                              const char *name, gboolean saveable,
                                              gboolean user_settable, gboolean independent)
{
    // Unset is the answer for "not found" in the primitive lookups, so no type may be built on it.
    g_return_val_if_fail(primitive != CORVAX_STATUS_UNSET, NULL);
    auto *t = g_new0(CorvaxStatusType, 1);
    t->primitive = primitive;
    // A missing id or name is taken from kPrimitives: an away type created with null for both gets
    // the id "away" and the translated form of "Away".
    t->id = g_strdup(id != nullptr ? id : corvax_primitive_get_id_from_type(primitive));
    t->name = g_strdup(name != nullptr ? name : corvax_primitive_get_name_from_type(primitive));
    t->saveable = saveable;
    t->user_settable = user_settable;
    t->independent = independent;
    return t;
}

// Shorthand for a type that is saveable and exclusive.
CorvaxStatusType *corvax_status_type_new(CorvaxStatusPrimitive primitive, const char *id,
                                         const char *name, gboolean user_settable)
{
    return corvax_status_type_new_full(primitive, id, name, TRUE, user_settable, FALSE);
}

// The named parameters carry the first attribute. Further ones follow as id, name and value
// triples, and a null id must end them. The type takes ownership of the values.
CorvaxStatusType *corvax_status_type_new_with_attrs(CorvaxStatusPrimitive primitive,
                                                    const char *id, const char *name,
                                                    gboolean saveable, gboolean user_settable,
                                                    gboolean independent, const char *attr_id,
                                                    const char *attr_name, CorvaxValue *attr_value,
                                                    ...)
{
    g_return_val_if_fail(primitive != CORVAX_STATUS_UNSET, NULL);
    g_return_val_if_fail(attr_id != NULL, NULL);
    g_return_val_if_fail(attr_name != NULL, NULL);
    g_return_val_if_fail(attr_value != NULL, NULL);
    CorvaxStatusType *t =
        corvax_status_type_new_full(primitive, id, name, saveable, user_settable, independent);
    corvax_status_type_add_attr(t, attr_id, attr_name, attr_value);
    va_list args;
    va_start(args, attr_value);
    corvax_status_type_add_attrs_vargs(t, args);
    va_end(args);
    return t;
}

// Also destroys the attributes and their values. Statuses made from this type must be gone before,
// since they keep a pointer to it and borrow its attribute ids.
void corvax_status_type_destroy(CorvaxStatusType *t)
{
    g_return_if_fail(t != NULL);
    g_free(t->id);
    g_free(t->name);
    g_free(t->primary_attr_id);
    g_list_free_full(t->attrs, [](gpointer a) {
        corvax_status_attr_destroy(static_cast<CorvaxStatusAttr *>(a));
    });
    g_free(t);
}

// A null id clears the choice, because g_strdup returns null for null.
void corvax_status_type_set_primary_attr(CorvaxStatusType *t, const char *id)
{
    g_return_if_fail(t != NULL);
    g_free(t->primary_attr_id);
    t->primary_attr_id = g_strdup(id);
}

void corvax_status_type_add_attr(CorvaxStatusType *t, const char *id, const char *name,
                                 CorvaxValue *value)
{
    g_return_if_fail(t != NULL);
    g_return_if_fail(id != NULL);
    g_return_if_fail(name != NULL);
    g_return_if_fail(value != NULL);
    // Statuses that already exist do not gain the attribute, as their tables are filled once in
    // corvax_status_new.
    t->attrs = g_list_append(t->attrs, corvax_status_attr_new(id, name, value));
}

void corvax_status_type_add_attrs_vargs(CorvaxStatusType *t, va_list args)
{
    g_return_if_fail(t != NULL);
    const char *id;
    // A null id is the regular end. A null name or value stops the reading with a logged message,
    // and the attributes added before it stay.
    while ((id = va_arg(args, const char *)) != nullptr) {
        const char *name = va_arg(args, const char *);
        g_return_if_fail(name != NULL);
        CorvaxValue *value = va_arg(args, CorvaxValue *);
        g_return_if_fail(value != NULL);
        corvax_status_type_add_attr(t, id, name, value);
    }
}

void corvax_status_type_add_attrs(CorvaxStatusType *t, const char *id, const char *name,
                                  CorvaxValue *value, ...)
{
    g_return_if_fail(t != NULL);
    corvax_status_type_add_attr(t, id, name, value);
    va_list args;
    va_start(args, value);
    corvax_status_type_add_attrs_vargs(t, args);
    va_end(args);
}

CorvaxStatusPrimitive corvax_status_type_get_primitive(const CorvaxStatusType *t)
{
    g_return_val_if_fail(t != NULL, CORVAX_STATUS_UNSET);
    return t->primitive;
}

const char *corvax_status_type_get_id(const CorvaxStatusType *t)
{
    g_return_val_if_fail(t != NULL, NULL);
    return t->id;
}

const char *corvax_status_type_get_name(const CorvaxStatusType *t)
{
    g_return_val_if_fail(t != NULL, NULL);
    return t->name;
}

gboolean corvax_status_type_is_saveable(const CorvaxStatusType *t)
{
    g_return_val_if_fail(t != NULL, FALSE);
    return t->saveable;
}

gboolean corvax_status_type_is_user_settable(const CorvaxStatusType *t)
{
    g_return_val_if_fail(t != NULL, FALSE);
    return t->user_settable;
}

gboolean corvax_status_type_is_independent(const CorvaxStatusType *t)
{
    g_return_val_if_fail(t != NULL, FALSE);
    return t->independent;
}

gboolean corvax_status_type_is_exclusive(const CorvaxStatusType *t)
{
    g_return_val_if_fail(t != NULL, FALSE);
    return !t->independent;
}

// Tests for the single primitive, so a mobile or tune type is not available although it ranks
// close behind in primitive_score.
gboolean corvax_status_type_is_available(const CorvaxStatusType *t)
{
    g_return_val_if_fail(t != NULL, FALSE);
    return t->primitive == CORVAX_STATUS_AVAILABLE;
}

const char *corvax_status_type_get_primary_attr(const CorvaxStatusType *t)
{
    g_return_val_if_fail(t != NULL, NULL);
    return t->primary_attr_id;
}

CorvaxStatusAttr *corvax_status_type_get_attr(const CorvaxStatusType *t, const char *id)
{
    g_return_val_if_fail(t != NULL, NULL);
    g_return_val_if_fail(id != NULL, NULL);
    for (GList *l = t->attrs; l != nullptr; l = l->next) {
        auto *a = static_cast<CorvaxStatusAttr *>(l->data);
        if (strcmp(a->id, id) == 0)
            return a;
    }
    return nullptr;
}

// Lends the type's own list, so the caller must neither free nor change it.
GList *corvax_status_type_get_attrs(const CorvaxStatusType *t)
{
    g_return_val_if_fail(t != NULL, NULL);
    return t->attrs;
}

const CorvaxStatusType *corvax_status_type_find_with_id(GList *types, const char *id)
{
    g_return_val_if_fail(id != NULL, NULL);
    for (GList *l = types; l != nullptr; l = l->next) {
        auto *t = static_cast<CorvaxStatusType *>(l->data);
        if (strcmp(t->id, id) == 0)
            return t;
    }
    return nullptr;
}

/* Attributes */

CorvaxStatusAttr *corvax_status_attr_new(const char *id, const char *name, CorvaxValue *value_type)
{
    g_return_val_if_fail(id != NULL, NULL);
    g_return_val_if_fail(name != NULL, NULL);
    g_return_val_if_fail(value_type != NULL, NULL);
    auto *a = g_new0(CorvaxStatusAttr, 1);
    a->id = g_strdup(id);
    a->name = g_strdup(name);
    // Stored without a copy and destroyed with the attribute, so one value must not be given to
    // two attributes.
    a->value_type = value_type;
    return a;
}

void corvax_status_attr_destroy(CorvaxStatusAttr *a)
{
    g_return_if_fail(a != NULL);
    g_free(a->id);
    g_free(a->name);
    corvax_value_destroy(a->value_type);
    g_free(a);
}

const char *corvax_status_attr_get_id(const CorvaxStatusAttr *a)
{
    g_return_val_if_fail(a != NULL, NULL);
    return a->id;
}

const char *corvax_status_attr_get_name(const CorvaxStatusAttr *a)
{
    g_return_val_if_fail(a != NULL, NULL);
    return a->name;
}

CorvaxValue *corvax_status_attr_get_value(const CorvaxStatusAttr *a)
{
    g_return_val_if_fail(a != NULL, NULL);
    return a->value_type;
}

/* Statuses */

CorvaxStatus *corvax_status_new(CorvaxStatusType *t, CorvaxPresence *presence)
{
    g_return_val_if_fail(t != NULL, NULL);
    g_return_val_if_fail(presence != NULL, NULL);
    auto *s = g_new0(CorvaxStatus, 1);
    s->type = t;
    s->presence = presence;
    // No free function is set for the keys, because they are the id strings owned by the type's
    // attributes. The values are freed with the table.
    s->attr_values = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, value_free);
    for (GList *l = t->attrs; l != nullptr; l = l->next) {
        auto *a = static_cast<CorvaxStatusAttr *>(l->data);
        // A copy per status keeps a change in one from reaching the type or the other statuses
        // made from it.
        CorvaxValue *v = corvax_value_dup(a->value_type);
        g_hash_table_insert(s->attr_values, a->id, v);
    }
    return s;
}

void corvax_status_destroy(CorvaxStatus *s)
{
    g_return_if_fail(s != NULL);
    g_hash_table_destroy(s->attr_values);
    g_free(s);
}

// The context picks the receiver: account presences report to the account code and buddy presences
// to the buddy list. A conversation presence reports to nobody.
void corvax_presence_emit_change(CorvaxPresence *presence, CorvaxStatus *old_status,
                                 CorvaxStatus *new_status)
{
    switch (presence->context) {
    case CORVAX_PRESENCE_CONTEXT_ACCOUNT:
        if (presence->account != nullptr)
            corvax_account_status_changed_internal(presence->account, old_status, new_status);
        break;
    case CORVAX_PRESENCE_CONTEXT_BUDDY:
        if (presence->buddy != nullptr)
            corvax_blist_buddy_presence_changed(presence->buddy, old_status, new_status);
        break;
    default:
        break;
    }
}

// The list alternates attribute ids and values, with strings as pointers and numbers or booleans
// packed into the pointer. It stays the caller's. A null list names no attribute, so those with a
// value are cleared.
void corvax_status_set_active_with_attrs_list(CorvaxStatus *status, gboolean active, GList *attrs)
{
    g_return_if_fail(status != NULL);
    // Reduced to 0 or 1, since it is compared with the stored flag below and another nonzero
    // number would look like a change.
    active = active != FALSE;
    // An exclusive status ends when another takes its place. Switching it off directly would leave
    // the presence with an active_status that is not active.
    if (!active && corvax_status_is_exclusive(status)) {
        corvax_debug_error("status", "Cannot deactivate an exclusive status (%s).\n",
                           corvax_status_get_id(status));
        return;
    }

    gboolean changed = status->active != active;
    status->active = active;

    /* Named attributes take the given values; the others go back to no value. */
    GList *specified = nullptr;
    for (GList *l = attrs; l != nullptr; l = l->next) {
        const char *id = static_cast<const char *>(l->data);
        // Moves from the id to its value, and the loop header then moves on to the next id. An id
        // at the end without a value is ignored, so its attribute is cleared below like an unnamed
        // one.
        l = l->next;
        if (l == nullptr)
            break;
        auto *v = static_cast<CorvaxValue *>(g_hash_table_lookup(status->attr_values, id));
        if (v == nullptr) {
            corvax_debug_warning("status", "Status %s has no attribute %s.\n",
                                 corvax_status_get_id(status), id);
            continue;
        }
        // Noted even when the value turns out to be the same, because the next loop clears the
        // attributes that are missing from this list.
        specified = g_list_prepend(specified, const_cast<char *>(id));
        if (set_value_from_pointer(v, l->data))
            changed = TRUE;
    }
    // With a message "lunch" and a priority 5 stored, a list naming just the message "back" leaves
    // "back" and resets the priority to 0.
    for (GList *l = status->type->attrs; l != nullptr; l = l->next) {
        auto *a = static_cast<CorvaxStatusAttr *>(l->data);
        if (g_list_find_custom(specified, a->id, (GCompareFunc)strcmp) != nullptr)
            continue;
        auto *v = static_cast<CorvaxValue *>(g_hash_table_lookup(status->attr_values, a->id));
        if (v != nullptr && value_is_set(v)) {
            reset_value(v);
            changed = TRUE;
        }
    }
    g_list_free(specified);
    // Repeating the present state ends here, so receivers are not told about it.
    if (!changed)
        return;

    CorvaxPresence *presence = status->presence;
    if (corvax_status_is_exclusive(status)) {
        CorvaxStatus *old = presence->active_status;
        // The flag is cleared directly, as a call with FALSE would be refused for an exclusive
        // status. The old status keeps its attribute values.
        if (old != nullptr && old != status)
            old->active = FALSE;
        presence->active_status = status;
        // Sent once both flags and active_status are updated, so receivers see the new state. The
        // old status is null on the first activation and equals the new one when just attributes
        // changed.
        corvax_presence_emit_change(presence, old, status);
    } else {
        // There is no predecessor here, so the status is passed as both old and new.
        corvax_presence_emit_change(presence, status, status);
    }
}

void corvax_status_set_active_with_attrs(CorvaxStatus *status, gboolean active, va_list args)
{
    g_return_if_fail(status != NULL);
    GList *attrs = nullptr;
    const char *id;
    // Reads id and value pairs up to a null id. The attribute's type decides how its value is
    // fetched, so a caller must pass a const char * for a string attribute and an int for an int
    // or boolean one.
    while ((id = va_arg(args, const char *)) != nullptr) {
        attrs = g_list_append(attrs, const_cast<char *>(id));
        auto *v = static_cast<CorvaxValue *>(g_hash_table_lookup(status->attr_values, id));
        gpointer data = nullptr;
        if (v != nullptr && corvax_value_get_type(v) == CORVAX_TYPE_STRING)
            data = const_cast<char *>(va_arg(args, const char *));
        else
            data = GINT_TO_POINTER(va_arg(args, int));
        attrs = g_list_append(attrs, data);
    }
    corvax_status_set_active_with_attrs_list(status, active, attrs);
    g_list_free(attrs);
}

// Passing no attributes clears the stored ones, even if the status was already active. Callers
// that want to keep or set values use one of the variants with attributes.
void corvax_status_set_active(CorvaxStatus *status, gboolean active)
{
    corvax_status_set_active_with_attrs_list(status, active, nullptr);
}

// An unknown id and a type mismatch both give null. The typed setters then log a message and
// change nothing, while the typed getters return FALSE, 0 or null.
static CorvaxValue *attr_value_of(const CorvaxStatus *s, const char *id, CorvaxType type)
{
    auto *v = static_cast<CorvaxValue *>(g_hash_table_lookup(s->attr_values, id));
    if (v == nullptr || corvax_value_get_type(v) != type)
        return nullptr;
    return v;
}

// Like the int and string setters, this writes the value without notifying the account or buddy
// list. A later activation with the same value does not count it as a change either.
void corvax_status_set_attr_boolean(CorvaxStatus *s, const char *id, gboolean value)
{
    g_return_if_fail(s != NULL);
    g_return_if_fail(id != NULL);
    CorvaxValue *v = attr_value_of(s, id, CORVAX_TYPE_BOOLEAN);
    g_return_if_fail(v != NULL);
    corvax_value_set_boolean(v, value);
}

void corvax_status_set_attr_int(CorvaxStatus *s, const char *id, int value)
{
    g_return_if_fail(s != NULL);
    g_return_if_fail(id != NULL);
    CorvaxValue *v = attr_value_of(s, id, CORVAX_TYPE_INT);
    g_return_if_fail(v != NULL);
    corvax_value_set_int(v, value);
}

void corvax_status_set_attr_string(CorvaxStatus *s, const char *id, const char *value)
{
    g_return_if_fail(s != NULL);
    g_return_if_fail(id != NULL);
    CorvaxValue *v = attr_value_of(s, id, CORVAX_TYPE_STRING);
    g_return_if_fail(v != NULL);
    corvax_value_set_string(v, value);
}

CorvaxStatusType *corvax_status_get_type(const CorvaxStatus *s)
{
    g_return_val_if_fail(s != NULL, NULL);
    return s->type;
}

CorvaxPresence *corvax_status_get_presence(const CorvaxStatus *s)
{
    g_return_val_if_fail(s != NULL, NULL);
    return s->presence;
}

const char *corvax_status_get_id(const CorvaxStatus *s)
{
    g_return_val_if_fail(s != NULL, NULL);
    return s->type->id;
}

const char *corvax_status_get_name(const CorvaxStatus *s)
{
    g_return_val_if_fail(s != NULL, NULL);
    return s->type->name;
}

gboolean corvax_status_is_independent(const CorvaxStatus *s)
{
    g_return_val_if_fail(s != NULL, FALSE);
    return s->type->independent;
}

gboolean corvax_status_is_exclusive(const CorvaxStatus *s)
{
    g_return_val_if_fail(s != NULL, FALSE);
    return !s->type->independent;
}

gboolean corvax_status_is_available(const CorvaxStatus *s)
{
    g_return_val_if_fail(s != NULL, FALSE);
    return s->type->primitive == CORVAX_STATUS_AVAILABLE;
}

gboolean corvax_status_is_active(const CorvaxStatus *s)
{
    g_return_val_if_fail(s != NULL, FALSE);
    return s->active;
}

// Everything except unset and offline counts, so an invisible status is online too.
gboolean corvax_status_is_online(const CorvaxStatus *s)
{
    g_return_val_if_fail(s != NULL, FALSE);
    CorvaxStatusPrimitive p = s->type->primitive;
    return p != CORVAX_STATUS_UNSET && p != CORVAX_STATUS_OFFLINE;
}

// Lends the live value owned by the status. Changing it through this pointer sends no
// notification.
CorvaxValue *corvax_status_get_attr_value(const CorvaxStatus *s, const char *id)
{
    g_return_val_if_fail(s != NULL, NULL);
    g_return_val_if_fail(id != NULL, NULL);
    return static_cast<CorvaxValue *>(g_hash_table_lookup(s->attr_values, id));
}

// FALSE can mean a stored FALSE, an unknown id or an attribute of another type;
// corvax_status_get_attr_value helps to tell them apart.
gboolean corvax_status_get_attr_boolean(const CorvaxStatus *s, const char *id)
{
    g_return_val_if_fail(s != NULL, FALSE);
    g_return_val_if_fail(id != NULL, FALSE);
    CorvaxValue *v = attr_value_of(s, id, CORVAX_TYPE_BOOLEAN);
    return v != nullptr ? corvax_value_get_boolean(v) : FALSE;
}

int corvax_status_get_attr_int(const CorvaxStatus *s, const char *id)
{
    g_return_val_if_fail(s != NULL, 0);
    g_return_val_if_fail(id != NULL, 0);
    CorvaxValue *v = attr_value_of(s, id, CORVAX_TYPE_INT);
    return v != nullptr ? corvax_value_get_int(v) : 0;
}

const char *corvax_status_get_attr_string(const CorvaxStatus *s, const char *id)
{
    g_return_val_if_fail(s != NULL, NULL);
    g_return_val_if_fail(id != NULL, NULL);
    CorvaxValue *v = attr_value_of(s, id, CORVAX_TYPE_STRING);
    return v != nullptr ? corvax_value_get_string(v) : nullptr;
}

// A negative result puts s1 first, and null sorts last. Available (0) against away (3) gives -1,
// while tune and mood both score 2 and give 0.
gint corvax_status_compare(const CorvaxStatus *s1, const CorvaxStatus *s2)
{
    if (s1 == s2)
        return 0;
    if (s1 == nullptr)
        return 1;
    if (s2 == nullptr)
        return -1;
    int a = primitive_score(s1->type->primitive);
    int b = primitive_score(s2->type->primitive);
    return a < b ? -1 : (a > b ? 1 : 0);
}

/* Presences */

CorvaxPresence *corvax_presence_new(CorvaxPresenceContext context)
{
    g_return_val_if_fail(context != CORVAX_PRESENCE_CONTEXT_UNSET, NULL);
    auto *p = g_new0(CorvaxPresence, 1);
    p->context = context;
    // The table owns copies of the ids but not the statuses, which are freed through the list.
    p->status_table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    return p;
}

// The presence takes over the list it gets and later destroys it along with the statuses. No
// active status is chosen in this function.
CorvaxPresence *corvax_presence_new_for_account(CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    CorvaxPresence *p = corvax_presence_new(CORVAX_PRESENCE_CONTEXT_ACCOUNT);
    p->account = account;
    p->statuses = corvax_vexo_get_statuses(account, p);
    for (GList *l = p->statuses; l != nullptr; l = l->next) {
        auto *s = static_cast<CorvaxStatus *>(l->data);
        g_hash_table_insert(p->status_table, g_strdup(corvax_status_get_id(s)), s);
    }
    return p;
}

// Starts without statuses; they can be added with corvax_presence_add_status.
CorvaxPresence *corvax_presence_new_for_conv(CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, NULL);
    CorvaxPresence *p = corvax_presence_new(CORVAX_PRESENCE_CONTEXT_CONV);
    p->conv = conv;
    return p;
}

// The account field is filled in as well, to match the statuses to the buddy's account. Changes
// still go to the buddy list, because emitting looks at the context first.
CorvaxPresence *corvax_presence_new_for_buddy(CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    CorvaxAccount *account = corvax_buddy_get_account(buddy);
    CorvaxPresence *p = corvax_presence_new(CORVAX_PRESENCE_CONTEXT_BUDDY);
    p->buddy = buddy;
    p->account = account;
    p->statuses = corvax_vexo_get_statuses(account, p);
    for (GList *l = p->statuses; l != nullptr; l = l->next) {
        auto *s = static_cast<CorvaxStatus *>(l->data);
        g_hash_table_insert(p->status_table, g_strdup(corvax_status_get_id(s)), s);
    }
    return p;
}

// The statuses go with the presence, so pointers to them become invalid. The account, conversation
// and buddy are borrowed and stay untouched.
void corvax_presence_destroy(CorvaxPresence *p)
{
    g_return_if_fail(p != NULL);
    g_hash_table_destroy(p->status_table);
    g_list_free_full(p->statuses, [](gpointer s) {
        corvax_status_destroy(static_cast<CorvaxStatus *>(s));
    });
    g_free(p->user);
    g_free(p);
}

// Takes ownership of the status. If the id is already present, both stay in the list, but the
// table then finds the newer one.
void corvax_presence_add_status(CorvaxPresence *p, CorvaxStatus *status)
{
    g_return_if_fail(p != NULL);
    g_return_if_fail(status != NULL);
    p->statuses = g_list_append(p->statuses, status);
    g_hash_table_insert(p->status_table, g_strdup(corvax_status_get_id(status)), status);
}

// The statuses pass to the presence, while the nodes of source_list remain the caller's to free.
void corvax_presence_add_list(CorvaxPresence *p, GList *source_list)
{
    g_return_if_fail(p != NULL);
    for (GList *l = source_list; l != nullptr; l = l->next)
        corvax_presence_add_status(p, static_cast<CorvaxStatus *>(l->data));
}

void corvax_presence_set_status_active(CorvaxPresence *p, const char *status_id, gboolean active)
{
    g_return_if_fail(p != NULL);
    g_return_if_fail(status_id != NULL);
    CorvaxStatus *s = corvax_presence_get_status(p, status_id);
    g_return_if_fail(s != NULL);
    if (corvax_status_is_exclusive(s) && !active) {
        corvax_debug_warning("status", "Attempted to set exclusive status %s inactive.\n",
                             status_id);
        return;
    }
    corvax_status_set_active(s, active);
}

// For an exclusive status this also switches off the previous active one; an independent status is
// turned on beside it.
void corvax_presence_switch_status(CorvaxPresence *p, const char *status_id)
{
    corvax_presence_set_status_active(p, status_id, TRUE);
}

void corvax_presence_set_idle(CorvaxPresence *p, gboolean idle, time_t idle_time)
{
    g_return_if_fail(p != NULL);
    idle = idle != FALSE;
    if (p->idle == idle && p->idle_time == idle_time)
        return;
    gboolean old_idle = p->idle;
    p->idle = idle;
    // The given time is dropped when idle is FALSE, so no old moment stays behind.
    p->idle_time = idle ? idle_time : 0;
    // Account and conversation presences change without a report. A new time with the same flag is
    // still reported, with the old and new flag equal.
    if (p->context == CORVAX_PRESENCE_CONTEXT_BUDDY && p->buddy != nullptr)
        corvax_blist_buddy_idle_changed(p->buddy, old_idle, idle);
}

void corvax_presence_set_login_time(CorvaxPresence *p, time_t login_time)
{
    g_return_if_fail(p != NULL);
    p->login_time = login_time;
}

CorvaxPresenceContext corvax_presence_get_context(const CorvaxPresence *p)
{
    g_return_val_if_fail(p != NULL, CORVAX_PRESENCE_CONTEXT_UNSET);
    return p->context;
}

CorvaxAccount *corvax_presence_get_account(const CorvaxPresence *p)
{
    g_return_val_if_fail(p != NULL, NULL);
    return p->account;
}

CorvaxConversation *corvax_presence_get_conversation(const CorvaxPresence *p)
{
    g_return_val_if_fail(p != NULL, NULL);
    return p->conv;
}

const char *corvax_presence_get_chat_user(const CorvaxPresence *p)
{
    g_return_val_if_fail(p != NULL, NULL);
    return p->user;
}

CorvaxBuddy *corvax_presence_get_buddy(const CorvaxPresence *p)
{
    g_return_val_if_fail(p != NULL, NULL);
    return p->buddy;
}

GList *corvax_presence_get_statuses(const CorvaxPresence *p)
{
    g_return_val_if_fail(p != NULL, NULL);
    return p->statuses;
}

CorvaxStatus *corvax_presence_get_status(const CorvaxPresence *p, const char *status_id)
{
    g_return_val_if_fail(p != NULL, NULL);
    g_return_val_if_fail(status_id != NULL, NULL);
    return static_cast<CorvaxStatus *>(g_hash_table_lookup(p->status_table, status_id));
}

// Returns the exclusive status. Active independent ones have to be asked for by id or by
// primitive.
CorvaxStatus *corvax_presence_get_active_status(const CorvaxPresence *p)
{
    g_return_val_if_fail(p != NULL, NULL);
    return p->active_status;
}

// Being idle overrides an available status, and a presence without an active status is not
// available.
gboolean corvax_presence_is_available(const CorvaxPresence *p)
{
    g_return_val_if_fail(p != NULL, FALSE);
    return p->active_status != nullptr && corvax_status_is_available(p->active_status) &&
           !p->idle;
}

gboolean corvax_presence_is_online(const CorvaxPresence *p)
{
    g_return_val_if_fail(p != NULL, FALSE);
    return p->active_status != nullptr && corvax_status_is_online(p->active_status);
}

gboolean corvax_presence_is_status_active(const CorvaxPresence *p, const char *status_id)
{
    g_return_val_if_fail(p != NULL, FALSE);
    g_return_val_if_fail(status_id != NULL, FALSE);
    CorvaxStatus *s = corvax_presence_get_status(p, status_id);
    return s != nullptr && corvax_status_is_active(s);
}

// Walks the whole list because several statuses can be active at once; active_status alone would
// miss the independent ones.
gboolean corvax_presence_is_status_primitive_active(const CorvaxPresence *p,
                                                    CorvaxStatusPrimitive primitive)
{
    g_return_val_if_fail(p != NULL, FALSE);
    for (GList *l = p->statuses; l != nullptr; l = l->next) {
        auto *s = static_cast<CorvaxStatus *>(l->data);
        if (s->type->primitive == primitive && s->active)
            return TRUE;
    }
    return FALSE;
}

// The idle flag may still be set after going offline, so it counts just while online.
// corvax_presence_get_idle_time returns the stored time without this check.
gboolean corvax_presence_is_idle(const CorvaxPresence *p)
{
    g_return_val_if_fail(p != NULL, FALSE);
    return corvax_presence_is_online(p) && p->idle;
}

time_t corvax_presence_get_idle_time(const CorvaxPresence *p)
{
    g_return_val_if_fail(p != NULL, 0);
    return p->idle_time;
}

// The stored time is not erased when the presence goes offline; it is merely reported as 0 until
// it is online again.
time_t corvax_presence_get_login_time(const CorvaxPresence *p)
{
    g_return_val_if_fail(p != NULL, 0);
    return corvax_presence_is_online(p) ? p->login_time : 0;
}

// Compares step by step: null last, online before offline, then the active status, then not idle
// before idle, then the idle time. As status comes before idleness, an idle available presence
// still ranks ahead of an away one that is not idle.
gint corvax_presence_compare(const CorvaxPresence *p1, const CorvaxPresence *p2)
{
    if (p1 == p2)
        return 0;
    if (p1 == nullptr)
        return 1;
    if (p2 == nullptr)
        return -1;
    gboolean on1 = corvax_presence_is_online(p1), on2 = corvax_presence_is_online(p2);
    if (on1 != on2)
        return on1 ? -1 : 1;
    // When both are offline, one with an offline status ranks ahead of one with no active status,
    // since null sorts last.
    int c = corvax_status_compare(p1->active_status, p2->active_status);
    if (c != 0)
        return c;
    gboolean i1 = corvax_presence_is_idle(p1), i2 = corvax_presence_is_idle(p2);
    if (i1 != i2)
        return i1 ? 1 : -1;
    // An idle_time of 2000 for p1 against 1000 for p2 means that p1 went idle later, so the result
    // is -1.
    if (i1 && i2) {
        /* the one idle for less time ranks first */
        if (p1->idle_time > p2->idle_time)
            return -1;
        if (p1->idle_time < p2->idle_time)
            return 1;
    }
    return 0;
}

// Gives the same pointer on each call, distinct from other objects in the process.
void *corvax_status_get_handle(void)
{
    return &status_handle;
}

// There is nothing to prepare: the primitive table is constant, and types, statuses and presences
// are created on request.
void corvax_status_init(void) {}

void corvax_status_uninit(void) {}

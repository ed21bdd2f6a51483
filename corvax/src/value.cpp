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
#include <corvax/value.h>

#include <stdarg.h>

namespace {
// Bit in the flags field. corvax_value_new_outgoing sets it, and copies made by corvax_value_dup
// keep it.
constexpr unsigned OUTGOING = 0x01;
}

// Tagged value: type says which member of data is live, and the typed accessors refuse a call that
// does not match it. Type is set at creation and no setter changes it.
struct _CorvaxValue {
    CorvaxType type;
    unsigned short flags;
    // The members share one piece of storage, so reading one that does not belong to type would
    // reinterpret another's bytes. Only string_data is owned by the value; the object, pointer and
    // boxed members are borrowed and are not freed on destroy.
    union {
        char char_data;
        unsigned char uchar_data;
        gboolean boolean_data;
        short short_data;
        unsigned short ushort_data;
        int int_data;
        unsigned int uint_data;
        long long_data;
        unsigned long ulong_data;
        gint64 int64_data;
        guint64 uint64_data;
        char *string_data;
        void *object_data;
        void *pointer_data;
        int enum_data;
        void *boxed_data;
    } data;
    // Filled in for CORVAX_TYPE_SUBTYPE and left at 0 for other types.
    unsigned int subtype;
    // Owned copy of the name passed for CORVAX_TYPE_BOXED; NULL for other types.
    char *specific_type;
};

namespace {

// Shared by both public constructors, which start and end the va_list. Only two types read an
// argument: CORVAX_TYPE_SUBTYPE takes an unsigned int and CORVAX_TYPE_BOXED a string. Nothing here
// can check what was passed, so the caller must match the type exactly.
CorvaxValue *value_new(CorvaxType type, va_list args)
{
    // Zeroed memory means an unset value reads as 0 or NULL, and a string value can be destroyed
    // or set before it ever held text.
    auto *value = g_new0(CorvaxValue, 1);
    value->type = type;
    if (type == CORVAX_TYPE_SUBTYPE)
        value->subtype = va_arg(args, unsigned int);
    else if (type == CORVAX_TYPE_BOXED)
        value->specific_type = g_strdup(va_arg(args, const char *));
    return value;
}

} // namespace

extern "C" {

// The caller owns the result and releases it with corvax_value_destroy. The unknown type is turned
// away before va_start, so that early return owes no va_end.
CorvaxValue *corvax_value_new(CorvaxType type, ...)
{
    g_return_val_if_fail(type != CORVAX_TYPE_UNKNOWN, NULL);
    va_list args;
    va_start(args, type);
    CorvaxValue *value = value_new(type, args);
    va_end(args);
    return value;
}

// Takes the same arguments as corvax_value_new. It goes through value_new because a variadic
// function cannot hand its own "..." on to another one.
CorvaxValue *corvax_value_new_outgoing(CorvaxType type, ...)
{
    g_return_val_if_fail(type != CORVAX_TYPE_UNKNOWN, NULL);
    va_list args;
    va_start(args, type);
    CorvaxValue *value = value_new(type, args);
    va_end(args);
    value->flags |= OUTGOING;
    return value;
}

// The type test matters: for other types the same bytes hold a number or a borrowed pointer, which
// must not reach g_free. Unset strings are fine, as g_free ignores NULL.
void corvax_value_destroy(CorvaxValue *value)
{
    g_return_if_fail(value != NULL);
    if (value->type == CORVAX_TYPE_STRING)
        g_free(value->data.string_data);
    g_free(value->specific_type);
    g_free(value);
}

CorvaxValue *corvax_value_dup(const CorvaxValue *value)
{
    g_return_val_if_fail(value != NULL, NULL);
    auto *copy = g_new0(CorvaxValue, 1);
    *copy = *value;
    // After the struct copy both values point at the same strings. Duplicating them lets each
    // value be destroyed on its own; without this the second destroy would free them again.
    // Object, pointer and boxed data stay shared with the source.
    copy->specific_type = g_strdup(value->specific_type);
    if (value->type == CORVAX_TYPE_STRING)
        copy->data.string_data = g_strdup(value->data.string_data);
    return copy;
}

CorvaxType corvax_value_get_type(const CorvaxValue *value)
{
    g_return_val_if_fail(value != NULL, CORVAX_TYPE_UNKNOWN);
    return value->type;
}

// Gives 0 for a value of another type too, so 0 alone does not prove that a subtype was set.
unsigned int corvax_value_get_subtype(const CorvaxValue *value)
{
    g_return_val_if_fail(value != NULL, 0);
    return value->type == CORVAX_TYPE_SUBTYPE ? value->subtype : 0;
}

const char *corvax_value_get_specific_type(const CorvaxValue *value)
{
    g_return_val_if_fail(value != NULL, NULL);
    return value->specific_type;
}

gboolean corvax_value_is_outgoing(const CorvaxValue *value)
{
    g_return_val_if_fail(value != NULL, FALSE);
    return (value->flags & OUTGOING) != 0;
}

void corvax_value_set_string(CorvaxValue *value, const char *data)
{
    g_return_if_fail(value != NULL);
    g_return_if_fail(value->type == CORVAX_TYPE_STRING);
    // Copied before the old string is freed, because data may be the very pointer that
    // corvax_value_get_string returned for this value. NULL clears the string.
    char *copy = g_strdup(data);
    g_free(value->data.string_data);
    value->data.string_data = copy;
}

// The returned string still belongs to the value; it is valid until the next
// corvax_value_set_string or corvax_value_destroy.
const char *corvax_value_get_string(const CorvaxValue *value)
{
    g_return_val_if_fail(value != NULL, NULL);
    g_return_val_if_fail(value->type == CORVAX_TYPE_STRING, NULL);
    return value->data.string_data;
}

// Generates a setter and getter pair for one type. On a NULL value or a type mismatch the setter
// changes nothing and the getter returns zero cast to ctype. Data is stored by plain assignment,
// so this suits numbers and borrowed pointers; strings need the copying versions above.
#define CORVAX_VALUE_ACCESSORS(tname, ctype, TYPE, field)                             \
    void corvax_value_set_##tname(CorvaxValue *value, ctype data)                      \
    {                                                                                  \
        g_return_if_fail(value != NULL);                                               \
        g_return_if_fail(value->type == TYPE);                                         \
        value->data.field = data;                                                      \
    }                                                                                  \
    ctype corvax_value_get_##tname(const CorvaxValue *value)                           \
    {                                                                                  \
        g_return_val_if_fail(value != NULL, (ctype)0);                                 \
        g_return_val_if_fail(value->type == TYPE, (ctype)0);                           \
        return value->data.field;                                                      \
    }

CORVAX_VALUE_ACCESSORS(char, char, CORVAX_TYPE_CHAR, char_data)
CORVAX_VALUE_ACCESSORS(uchar, unsigned char, CORVAX_TYPE_UCHAR, uchar_data)
CORVAX_VALUE_ACCESSORS(boolean, gboolean, CORVAX_TYPE_BOOLEAN, boolean_data)
CORVAX_VALUE_ACCESSORS(short, short, CORVAX_TYPE_SHORT, short_data)
CORVAX_VALUE_ACCESSORS(ushort, unsigned short, CORVAX_TYPE_USHORT, ushort_data)
CORVAX_VALUE_ACCESSORS(int, int, CORVAX_TYPE_INT, int_data)
CORVAX_VALUE_ACCESSORS(uint, unsigned int, CORVAX_TYPE_UINT, uint_data)
CORVAX_VALUE_ACCESSORS(long, long, CORVAX_TYPE_LONG, long_data)
CORVAX_VALUE_ACCESSORS(ulong, unsigned long, CORVAX_TYPE_ULONG, ulong_data)
CORVAX_VALUE_ACCESSORS(int64, gint64, CORVAX_TYPE_INT64, int64_data)
CORVAX_VALUE_ACCESSORS(uint64, guint64, CORVAX_TYPE_UINT64, uint64_data)
CORVAX_VALUE_ACCESSORS(object, void *, CORVAX_TYPE_OBJECT, object_data)
CORVAX_VALUE_ACCESSORS(pointer, void *, CORVAX_TYPE_POINTER, pointer_data)
CORVAX_VALUE_ACCESSORS(enum, int, CORVAX_TYPE_ENUM, enum_data)
CORVAX_VALUE_ACCESSORS(boxed, void *, CORVAX_TYPE_BOXED, boxed_data)

} // extern "C"

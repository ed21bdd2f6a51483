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
/* Account options and user-name splits offered by protocols. */

#include <corvax/accountopt.h>

// Builds and reads two small records: an account option with a typed default value, and a
// user-name split with its separator. The typed constructors go through corvax_account_option_new,
// which checks the arguments and copies the strings, and then fill in the one default that belongs
// to their type. The type is set once and decides which accessors work: for a default of another
// type the g_return check fails, so a setter changes nothing and a getter gives a fallback. Both
// records own their strings until their destroy call, and the getters only lend pointers to them.
struct _CorvaxAccountOption {
    CorvaxPrefType type;
    char *text;
    char *pref_name;
    // Of the values from here to list, only the one that matches type is filled in; the others
    // stay zero or null from g_new0.
    gboolean default_bool;
    int default_int;
    char *default_string;
    // Owned together with its elements: destroying the option passes each element to g_free, so
    // each must be a single GLib allocation.
    GList *list;
    // FALSE from g_new0. The setter accepts only a string option, so it stays FALSE for the other
    // types.
    gboolean masked;
};

struct _CorvaxAccountUserSplit {
    char *text;
    char *default_value;
    char field_sep;
    gboolean reverse;
};

// Gives null for a null text or pref_name and for CORVAX_PREF_NONE, which is why the typed
// constructors test the result before they write their default.
CorvaxAccountOption *corvax_account_option_new(CorvaxPrefType type, const char *text,
                                               const char *pref_name)
{
    g_return_val_if_fail(type != CORVAX_PREF_NONE, NULL);
    g_return_val_if_fail(text != NULL, NULL);
    g_return_val_if_fail(pref_name != NULL, NULL);
    auto *o = g_new0(CorvaxAccountOption, 1);
    o->type = type;
    o->text = g_strdup(text);
    o->pref_name = g_strdup(pref_name);
    return o;
}

CorvaxAccountOption *corvax_account_option_bool_new(const char *text, const char *pref_name,
                                                    gboolean default_value)
{
    CorvaxAccountOption *o = corvax_account_option_new(CORVAX_PREF_BOOLEAN, text, pref_name);
    if (o != nullptr)
        o->default_bool = default_value;
    return o;
}

CorvaxAccountOption *corvax_account_option_int_new(const char *text, const char *pref_name,
                                                   int default_value)
{
    CorvaxAccountOption *o = corvax_account_option_new(CORVAX_PREF_INT, text, pref_name);
    if (o != nullptr)
        o->default_int = default_value;
    return o;
}

// A null default_value is allowed: g_strdup turns null into null, and the option then has no
// default text.
CorvaxAccountOption *corvax_account_option_string_new(const char *text, const char *pref_name,
                                                      const char *default_value)
{
    CorvaxAccountOption *o = corvax_account_option_new(CORVAX_PREF_STRING, text, pref_name);
    if (o != nullptr)
        o->default_string = g_strdup(default_value);
    return o;
}

// Takes over list in both outcomes. The option frees it in corvax_account_option_destroy; when no
// option could be made, it is freed here. The caller must not free it after the call.
CorvaxAccountOption *corvax_account_option_list_new(const char *text, const char *pref_name,
                                                    GList *list)
{
    CorvaxAccountOption *o = corvax_account_option_new(CORVAX_PREF_STRING_LIST, text, pref_name);
    if (o != nullptr)
        o->list = list;
    else
        g_list_free_full(list, g_free);
    return o;
}

// Need not look at the type: the members an option does not use are null, which g_free and
// g_list_free_full accept.
void corvax_account_option_destroy(CorvaxAccountOption *o)
{
    g_return_if_fail(o != NULL);
    g_free(o->text);
    g_free(o->pref_name);
    g_free(o->default_string);
    g_list_free_full(o->list, g_free);
    g_free(o);
}

void corvax_account_option_set_default_bool(CorvaxAccountOption *o, gboolean value)
{
    g_return_if_fail(o != NULL);
    g_return_if_fail(o->type == CORVAX_PREF_BOOLEAN);
    o->default_bool = value;
}

void corvax_account_option_set_default_int(CorvaxAccountOption *o, int value)
{
    g_return_if_fail(o != NULL);
    g_return_if_fail(o->type == CORVAX_PREF_INT);
    o->default_int = value;
}

// The old copy is freed, so a pointer got earlier from corvax_account_option_get_default_string is
// no longer valid. A null value clears the default.
void corvax_account_option_set_default_string(CorvaxAccountOption *o, const char *value)
{
    g_return_if_fail(o != NULL);
    g_return_if_fail(o->type == CORVAX_PREF_STRING);
    g_free(o->default_string);
    o->default_string = g_strdup(value);
}

void corvax_account_option_set_masked(CorvaxAccountOption *o, gboolean masked)
{
    g_return_if_fail(o != NULL);
    g_return_if_fail(o->type == CORVAX_PREF_STRING);
    o->masked = masked;
}

// No option can have the type CORVAX_PREF_NONE, since the constructor refuses it, so that answer
// stands for a null option.
CorvaxPrefType corvax_account_option_get_type(const CorvaxAccountOption *o)
{
    g_return_val_if_fail(o != NULL, CORVAX_PREF_NONE);
    return o->type;
}

const char *corvax_account_option_get_text(const CorvaxAccountOption *o)
{
    g_return_val_if_fail(o != NULL, NULL);
    return o->text;
}

const char *corvax_account_option_get_setting(const CorvaxAccountOption *o)
{
    g_return_val_if_fail(o != NULL, NULL);
    return o->pref_name;
}

gboolean corvax_account_option_get_default_bool(const CorvaxAccountOption *o)
{
    g_return_val_if_fail(o != NULL, FALSE);
    g_return_val_if_fail(o->type == CORVAX_PREF_BOOLEAN, FALSE);
    return o->default_bool;
}

// The fallback -1 can also be a real default; check the type first where the difference matters.
int corvax_account_option_get_default_int(const CorvaxAccountOption *o)
{
    g_return_val_if_fail(o != NULL, -1);
    g_return_val_if_fail(o->type == CORVAX_PREF_INT, -1);
    return o->default_int;
}

const char *corvax_account_option_get_default_string(const CorvaxAccountOption *o)
{
    g_return_val_if_fail(o != NULL, NULL);
    g_return_val_if_fail(o->type == CORVAX_PREF_STRING, NULL);
    return o->default_string;
}

gboolean corvax_account_option_get_masked(const CorvaxAccountOption *o)
{
    g_return_val_if_fail(o != NULL, FALSE);
    return o->masked;
}

// The separator must not be 0, which leaves 0 free as the answer of
// corvax_account_user_split_get_separator for a null split. A null default_value is kept as null.
CorvaxAccountUserSplit *corvax_account_user_split_new(const char *text, const char *default_value,
                                                      char sep)
{
    g_return_val_if_fail(text != NULL, NULL);
    g_return_val_if_fail(sep != 0, NULL);
    auto *s = g_new0(CorvaxAccountUserSplit, 1);
    s->text = g_strdup(text);
    s->field_sep = sep;
    s->default_value = g_strdup(default_value);
    // g_new0 would leave this FALSE; a new split starts with TRUE until
    // corvax_account_user_split_set_reverse changes it.
    s->reverse = TRUE;
    return s;
}

void corvax_account_user_split_destroy(CorvaxAccountUserSplit *s)
{
    g_return_if_fail(s != NULL);
    g_free(s->text);
    g_free(s->default_value);
    g_free(s);
}

const char *corvax_account_user_split_get_text(const CorvaxAccountUserSplit *s)
{
    g_return_val_if_fail(s != NULL, NULL);
    return s->text;
}

const char *corvax_account_user_split_get_default_value(const CorvaxAccountUserSplit *s)
{
    g_return_val_if_fail(s != NULL, NULL);
    return s->default_value;
}

char corvax_account_user_split_get_separator(const CorvaxAccountUserSplit *s)
{
    g_return_val_if_fail(s != NULL, 0);
    return s->field_sep;
}

gboolean corvax_account_user_split_get_reverse(const CorvaxAccountUserSplit *s)
{
    g_return_val_if_fail(s != NULL, FALSE);
    return s->reverse;
}

void corvax_account_user_split_set_reverse(CorvaxAccountUserSplit *s, gboolean reverse)
{
    g_return_if_fail(s != NULL);
    s->reverse = reverse;
}

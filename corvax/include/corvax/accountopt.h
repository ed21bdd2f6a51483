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

/* Account options a protocol offers (shown by an account editor) and user-name splits. */

#include <glib.h>

#include <corvax/prefs.h>

G_BEGIN_DECLS

typedef struct _CorvaxAccountOption CorvaxAccountOption;
typedef struct _CorvaxAccountUserSplit CorvaxAccountUserSplit;

CorvaxAccountOption *corvax_account_option_new(CorvaxPrefType type, const char *text,
                                               const char *pref_name);
CorvaxAccountOption *corvax_account_option_bool_new(const char *text, const char *pref_name,
                                                    gboolean default_value);
CorvaxAccountOption *corvax_account_option_int_new(const char *text, const char *pref_name,
                                                   int default_value);
CorvaxAccountOption *corvax_account_option_string_new(const char *text, const char *pref_name,
                                                      const char *default_value);
/* list: alternating labels and values (char *), taken over. */
CorvaxAccountOption *corvax_account_option_list_new(const char *text, const char *pref_name,
                                                    GList *list);
void corvax_account_option_destroy(CorvaxAccountOption *option);
void corvax_account_option_set_default_bool(CorvaxAccountOption *option, gboolean value);
void corvax_account_option_set_default_int(CorvaxAccountOption *option, int value);
void corvax_account_option_set_default_string(CorvaxAccountOption *option, const char *value);
void corvax_account_option_set_masked(CorvaxAccountOption *option, gboolean masked);
CorvaxPrefType corvax_account_option_get_type(const CorvaxAccountOption *option);
const char *corvax_account_option_get_text(const CorvaxAccountOption *option);
const char *corvax_account_option_get_setting(const CorvaxAccountOption *option);
gboolean corvax_account_option_get_default_bool(const CorvaxAccountOption *option);
int corvax_account_option_get_default_int(const CorvaxAccountOption *option);
const char *corvax_account_option_get_default_string(const CorvaxAccountOption *option);
gboolean corvax_account_option_get_masked(const CorvaxAccountOption *option);

/* A part of the user name after a separator ("@server", "/resource"). */
CorvaxAccountUserSplit *corvax_account_user_split_new(const char *text, const char *default_value,
                                                      char sep);
void corvax_account_user_split_destroy(CorvaxAccountUserSplit *split);
const char *corvax_account_user_split_get_text(const CorvaxAccountUserSplit *split);
const char *corvax_account_user_split_get_default_value(const CorvaxAccountUserSplit *split);
char corvax_account_user_split_get_separator(const CorvaxAccountUserSplit *split);
gboolean corvax_account_user_split_get_reverse(const CorvaxAccountUserSplit *split);
void corvax_account_user_split_set_reverse(CorvaxAccountUserSplit *split, gboolean reverse);

G_END_DECLS

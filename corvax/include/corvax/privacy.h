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
 * Privacy: an account's allow and block lists and its privacy mode (CorvaxPrivacyType in
 * account.h). Changes go to the server unless local_only, and the privacy UI operations
 * hear of every list change.
 */

#include <glib.h>

#include <corvax/account.h>

G_BEGIN_DECLS

typedef struct {
    void (*permit_added)(CorvaxAccount *account, const char *name);
    void (*permit_removed)(CorvaxAccount *account, const char *name);
    void (*deny_added)(CorvaxAccount *account, const char *name);
    void (*deny_removed)(CorvaxAccount *account, const char *name);
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
} CorvaxPrivacyUiOps;

/* Each returns FALSE when the name was already (or was not) on the list. */
gboolean corvax_privacy_permit_add(CorvaxAccount *account, const char *name, gboolean local_only);
gboolean corvax_privacy_permit_remove(CorvaxAccount *account, const char *name,
                                      gboolean local_only);
gboolean corvax_privacy_deny_add(CorvaxAccount *account, const char *name, gboolean local_only);
gboolean corvax_privacy_deny_remove(CorvaxAccount *account, const char *name,
                                    gboolean local_only);
/* Lets who through under the account's mode, changing the lists (and maybe the mode). */
void corvax_privacy_allow(CorvaxAccount *account, const char *who, gboolean local,
                          gboolean restore);
void corvax_privacy_deny(CorvaxAccount *account, const char *who, gboolean local,
                         gboolean restore);
/* TRUE when who may reach the member under the account's mode and lists. */
gboolean corvax_privacy_check(CorvaxAccount *account, const char *who);

void corvax_privacy_set_ui_ops(CorvaxPrivacyUiOps *ops);
CorvaxPrivacyUiOps *corvax_privacy_get_ui_ops(void);
void corvax_privacy_init(void);

G_END_DECLS

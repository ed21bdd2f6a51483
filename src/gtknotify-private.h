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

/* What the notices and the event lists share. */

#include <corvax/connection.h>

#include "gtknotify.h"

/* The mail slots of the table. */
void *moxtel_notify_email(CorvaxConnection *gc, const char *subject, const char *from,
                          const char *to, const char *url);
void *moxtel_notify_emails(CorvaxConnection *gc, size_t count, gboolean detailed,
                           const char **subjects, const char **froms, const char **tos,
                           const char **urls);
/* close_notify of the mail kinds: frees the row's record. */
void moxtel_notify_mail_close(void *handle);
/* The core's "signed-off": the account's mail goes. */
void moxtel_notify_mail_signed_off(CorvaxConnection *gc);
/* Closes both lists (at quit). */
void moxtel_notify_lists_destroy(void);

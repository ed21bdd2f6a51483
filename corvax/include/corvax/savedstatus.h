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
 * Saved statuses: titled ones the member manages and transient ones (no title) the core
 * makes and reuses. Each has a primitive, a message and per-account substatuses. They are
 * kept in "status.xml" in the user folder; the creation time (unique among them) is their key.
 */

#include <glib.h>
#include <time.h>

#include <corvax/account.h>
#include <corvax/status.h>

G_BEGIN_DECLS

typedef struct _CorvaxSavedStatus CorvaxSavedStatus;
typedef struct _CorvaxSavedStatusSub CorvaxSavedStatusSub;

/* title NULL makes a transient status. NULL when a titled status of that title exists. */
CorvaxSavedStatus *corvax_savedstatus_new(const char *title, CorvaxStatusPrimitive type);
/* Fails (FALSE) when another status has that title. */
gboolean corvax_savedstatus_set_title(CorvaxSavedStatus *status, const char *title);
void corvax_savedstatus_set_type(CorvaxSavedStatus *status, CorvaxStatusPrimitive type);
void corvax_savedstatus_set_message(CorvaxSavedStatus *status, const char *message);
void corvax_savedstatus_set_substatus(CorvaxSavedStatus *status, const CorvaxAccount *account,
                                      const CorvaxStatusType *type, const char *message);
void corvax_savedstatus_unset_substatus(CorvaxSavedStatus *saved_status,
                                        const CorvaxAccount *account);
/* Deletes by title; FALSE when none has it. */
gboolean corvax_savedstatus_delete(const char *title);
void corvax_savedstatus_delete_by_status(CorvaxSavedStatus *saved_status);
/* The core's saved statuses, newest use first; owned by the core. */
GList *corvax_savedstatuses_get_all(void);
/* The titled ones and the most used transient ones, at most how_many. A new list. */
GList *corvax_savedstatuses_get_popular(unsigned int how_many);
CorvaxSavedStatus *corvax_savedstatus_get_current(void);
CorvaxSavedStatus *corvax_savedstatus_get_default(void);
CorvaxSavedStatus *corvax_savedstatus_get_idleaway(void);
gboolean corvax_savedstatus_is_idleaway(void);
void corvax_savedstatus_set_idleaway(gboolean idleaway);
CorvaxSavedStatus *corvax_savedstatus_get_startup(void);
CorvaxSavedStatus *corvax_savedstatus_find(const char *title);
CorvaxSavedStatus *corvax_savedstatus_find_by_creation_time(time_t creation_time);
/* A transient status of that primitive and message (NULL message matches none) without
 * substatuses, or NULL. */
CorvaxSavedStatus *corvax_savedstatus_find_transient_by_type_and_message(
    CorvaxStatusPrimitive type, const char *message);
gboolean corvax_savedstatus_is_transient(const CorvaxSavedStatus *saved_status);
/* The title; for a transient status made up of its message (markup removed, first line,
 * shortened) or else the primitive's name. */
const char *corvax_savedstatus_get_title(const CorvaxSavedStatus *saved_status);
CorvaxStatusPrimitive corvax_savedstatus_get_type(const CorvaxSavedStatus *saved_status);
const char *corvax_savedstatus_get_message(const CorvaxSavedStatus *saved_status);
time_t corvax_savedstatus_get_creation_time(const CorvaxSavedStatus *saved_status);
gboolean corvax_savedstatus_has_substatuses(const CorvaxSavedStatus *saved_status);
CorvaxSavedStatusSub *corvax_savedstatus_get_substatus(const CorvaxSavedStatus *saved_status,
                                                       const CorvaxAccount *account);
const CorvaxStatusType *corvax_savedstatus_substatus_get_type(
    const CorvaxSavedStatusSub *substatus);
const char *corvax_savedstatus_substatus_get_message(const CorvaxSavedStatusSub *substatus);
/* Makes it the current status and sets it on every enabled account. */
void corvax_savedstatus_activate(CorvaxSavedStatus *saved_status);
void corvax_savedstatus_activate_for_account(const CorvaxSavedStatus *saved_status,
                                             CorvaxAccount *account);
/* Writes status.xml now when a save is pending. */
void corvax_savedstatuses_save_now(void);

void *corvax_savedstatuses_get_handle(void);
void corvax_savedstatuses_init(void);
void corvax_savedstatuses_uninit(void);

G_END_DECLS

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
 * Buddy pounces: watches on one buddy of one account. The core stores them in "pounces.xml"
 * in the user folder, watches the events, fires a pounce through its UI's handler and
 * destroys a non-recurring pounce after it fired.
 */

#include <glib.h>

#include <corvax/account.h>

G_BEGIN_DECLS

typedef enum {
    CORVAX_POUNCE_NONE = 0x000,
    CORVAX_POUNCE_SIGNON = 0x001,
    CORVAX_POUNCE_SIGNOFF = 0x002,
    CORVAX_POUNCE_AWAY = 0x004,
    CORVAX_POUNCE_AWAY_RETURN = 0x008,
    CORVAX_POUNCE_IDLE = 0x010,
    CORVAX_POUNCE_IDLE_RETURN = 0x020,
    CORVAX_POUNCE_TYPING = 0x040,
    CORVAX_POUNCE_TYPED = 0x080,
    CORVAX_POUNCE_TYPING_STOPPED = 0x100,
    CORVAX_POUNCE_MESSAGE_RECEIVED = 0x200
} CorvaxPounceEvent;

typedef enum {
    CORVAX_POUNCE_OPTION_NONE = 0x00,
    CORVAX_POUNCE_OPTION_AWAY = 0x01  /* only while the member's own status is not available */
} CorvaxPounceOption;

typedef struct _CorvaxPounce CorvaxPounce;

typedef void (*CorvaxPounceCb)(CorvaxPounce *pounce, CorvaxPounceEvent events, void *data);

struct _CorvaxPounce {
    char *ui_type;
    CorvaxPounceEvent events;
    CorvaxPounceOption options;
    CorvaxAccount *pouncer;
    char *pouncee;
    GHashTable *actions;  /* action name -> the core's action record */
    gboolean save;        /* recurring: kept after it fired */
    void *data;           /* the UI's */
};

/* Made and fired for the UI of ui_type's registered handler (which gets new_pounce). */
CorvaxPounce *corvax_pounce_new(const char *ui_type, CorvaxAccount *pouncer, const char *pouncee,
                                CorvaxPounceEvent event, CorvaxPounceOption option);
/* Calls the UI's free_pounce, then frees; closes requests opened with it as handle. */
void corvax_pounce_destroy(CorvaxPounce *pounce);
void corvax_pounce_destroy_all_by_account(CorvaxAccount *account);
void corvax_pounce_destroy_all_by_buddy(CorvaxBuddy *buddy);
void corvax_pounce_set_events(CorvaxPounce *pounce, CorvaxPounceEvent events);
void corvax_pounce_set_options(CorvaxPounce *pounce, CorvaxPounceOption options);
void corvax_pounce_set_pouncer(CorvaxPounce *pounce, CorvaxAccount *pouncer);
void corvax_pounce_set_pouncee(CorvaxPounce *pounce, const char *pouncee);
void corvax_pounce_set_save(CorvaxPounce *pounce, gboolean save);
void corvax_pounce_action_register(CorvaxPounce *pounce, const char *name);
void corvax_pounce_action_set_enabled(CorvaxPounce *pounce, const char *action, gboolean enabled);
/* value NULL removes the attribute. */
void corvax_pounce_action_set_attribute(CorvaxPounce *pounce, const char *action,
                                        const char *attr, const char *value);
void corvax_pounce_set_data(CorvaxPounce *pounce, void *data);
CorvaxPounceEvent corvax_pounce_get_events(const CorvaxPounce *pounce);
CorvaxPounceOption corvax_pounce_get_options(const CorvaxPounce *pounce);
CorvaxAccount *corvax_pounce_get_pouncer(const CorvaxPounce *pounce);
const char *corvax_pounce_get_pouncee(const CorvaxPounce *pounce);
gboolean corvax_pounce_get_save(const CorvaxPounce *pounce);
gboolean corvax_pounce_action_is_enabled(const CorvaxPounce *pounce, const char *action);
const char *corvax_pounce_action_get_attribute(const CorvaxPounce *pounce, const char *action,
                                               const char *attr);
void *corvax_pounce_get_data(const CorvaxPounce *pounce);
/* An event of pouncee on pouncer: fires every matching pounce. */
void corvax_pounce_execute(const CorvaxAccount *pouncer, const char *pouncee,
                           CorvaxPounceEvent events);
CorvaxPounce *corvax_find_pounce(const CorvaxAccount *pouncer, const char *pouncee,
                                 CorvaxPounceEvent events);

/* Reads pounces.xml (once). Handlers must be registered first. */
gboolean corvax_pounces_load(void);
void corvax_pounces_register_handler(const char *ui, CorvaxPounceCb cb,
                                     void (*new_pounce)(CorvaxPounce *pounce),
                                     void (*free_pounce)(CorvaxPounce *pounce));
void corvax_pounces_unregister_handler(const char *ui);
/* Owned by the core. */
GList *corvax_pounces_get_all(void);
/* A new list (free with g_list_free) of the pounces of that UI. */
GList *corvax_pounces_get_all_for_ui(const char *ui);
void corvax_pounces_save_now(void);
void *corvax_pounces_get_handle(void);
void corvax_pounces_init(void);
void corvax_pounces_uninit(void);

G_END_DECLS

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
 * Event sounds. The core decides whether the account's status allows a sound
 * ("/corvax/sound/while_status": 1 only while available, 2 only while not available,
 * 3 always) and hands the event or file to the front end's table, which plays it.
 *
 * Sound themes are themes of the type "sound" (CorvaxSoundTheme): a folder and a file name
 * per event option.
 */

#include <glib.h>
#include <glib-object.h>

#include <corvax/account.h>
#include <corvax/theme.h>

G_BEGIN_DECLS

typedef enum {
    CORVAX_SOUND_BUDDY_ARRIVE = 0,
    CORVAX_SOUND_BUDDY_LEAVE,
    CORVAX_SOUND_RECEIVE,
    CORVAX_SOUND_FIRST_RECEIVE,
    CORVAX_SOUND_SEND,
    CORVAX_SOUND_CHAT_JOIN,
    CORVAX_SOUND_CHAT_LEAVE,
    CORVAX_SOUND_CHAT_YOU_SAY,
    CORVAX_SOUND_CHAT_SAY,
    CORVAX_SOUND_POUNCE_DEFAULT,
    CORVAX_SOUND_CHAT_NICK,
    CORVAX_SOUND_GOT_ATTENTION,
    CORVAX_NUM_SOUNDS
} CorvaxSoundEventID;

/* The front end's table, slots in order. init runs when the table is installed, uninit when
 * it is replaced and at the core's quit. */
typedef struct {
    void (*init)(void);
    void (*uninit)(void);
    void (*play_file)(const char *filename);
    void (*play_event)(CorvaxSoundEventID event);
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
} CorvaxSoundUiOps;

void corvax_sound_set_ui_ops(CorvaxSoundUiOps *ops);
CorvaxSoundUiOps *corvax_sound_get_ui_ops(void);

/* Plays a file or an event when the account's status allows; without an account the status
 * is not asked (an event's file follows a check already made for the event). */
void corvax_sound_play_file(const char *filename, const CorvaxAccount *account);
void corvax_sound_play_event(CorvaxSoundEventID event, const CorvaxAccount *account);

/* Runs the table's uninit and forgets the table; called by the core's quit. */
void corvax_sound_uninit(void);
void *corvax_sounds_get_handle(void);

#define CORVAX_TYPE_SOUND_THEME (corvax_sound_theme_get_type())
#define CORVAX_SOUND_THEME(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), CORVAX_TYPE_SOUND_THEME, CorvaxSoundTheme))
#define CORVAX_IS_SOUND_THEME(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), CORVAX_TYPE_SOUND_THEME))

typedef struct {
    CorvaxTheme parent;
    gpointer priv;
} CorvaxSoundTheme;

typedef struct {
    CorvaxThemeClass parent_class;
} CorvaxSoundThemeClass;

GType corvax_sound_theme_get_type(void);
/* The file name the theme gives an event option ("login", ...), or NULL. */
const gchar *corvax_sound_theme_get_file(CorvaxSoundTheme *theme, const gchar *event);
/* That file joined with the theme's folder (newly allocated), or NULL without one or when
 * the name would leave the folder. */
gchar *corvax_sound_theme_get_file_full(CorvaxSoundTheme *theme, const gchar *event);
void corvax_sound_theme_set_file(CorvaxSoundTheme *theme, const gchar *event,
                                 const gchar *filename);

G_END_DECLS

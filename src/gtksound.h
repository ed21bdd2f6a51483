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
 * Event sounds: friends signing on and off, messages, chat arrivals and departures,
 * attention. The module turns core signals into sound events for the core, which checks the
 * member's status and calls back the table here to play them through the desktop's sound
 * service. Its preferences live under "/moxtel/sound".
 */

#include <corvax/sound.h>

G_BEGIN_DECLS

CorvaxSoundUiOps *moxtel_sound_get_ui_ops(void);
/* The option name ("login", ...) and the label of an event; NULL above the last event (and
 * for the label of the pounce sound, which the preferences do not list). */
const char *moxtel_sound_get_event_option(CorvaxSoundEventID event);
const char *moxtel_sound_get_event_label(CorvaxSoundEventID event);
/* TRUE when the member chose a file for any event. */
gboolean moxtel_sound_is_customized(void);
void *moxtel_sound_get_handle(void);

G_END_DECLS

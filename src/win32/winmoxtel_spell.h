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
 * The spell checker of text inputs, through pointers that the desktop glue points at the
 * spell-checking library once it is loaded: GtkSpell, by absolute path from the
 * installation's "spellcheck" folder, else from the system's library folder. Until then (and
 * without the library) attaching gives NULL without an error and the other calls do nothing.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

typedef struct _GtkSpell GtkSpell;

extern GtkSpell *(*wmoxtelspell_new_attach)(GtkTextView *view, const gchar *lang, GError **error);
extern GtkSpell *(*wmoxtelspell_get_from_text_view)(GtkTextView *view);
extern void (*wmoxtelspell_detach)(GtkSpell *spell);
extern gboolean (*wmoxtelspell_set_language)(GtkSpell *spell, const gchar *lang, GError **error);
extern void (*wmoxtelspell_recheck_all)(GtkSpell *spell);

/* Loads the library and points the pointers at it (start-up does this once). */
void winmoxtel_spell_init(void);
/* Test seam: the system library tried after the installation's (NULL restores it). */
void winmoxtel_spell_set_system_library_for_testing(const char *path);

G_END_DECLS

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
#include "winmoxtel_spell.h"

namespace {

GtkSpell *no_attach(GtkTextView *, const gchar *, GError **) { return nullptr; }
GtkSpell *no_spell(GtkTextView *) { return nullptr; }
void no_detach(GtkSpell *) {}
gboolean no_language(GtkSpell *, const gchar *, GError **) { return FALSE; }
void no_recheck(GtkSpell *) {}

} // namespace

extern "C" {

GtkSpell *(*wmoxtelspell_new_attach)(GtkTextView *, const gchar *, GError **) = no_attach;
GtkSpell *(*wmoxtelspell_get_from_text_view)(GtkTextView *) = no_spell;
void (*wmoxtelspell_detach)(GtkSpell *) = no_detach;
gboolean (*wmoxtelspell_set_language)(GtkSpell *, const gchar *, GError **) = no_language;
void (*wmoxtelspell_recheck_all)(GtkSpell *) = no_recheck;

} // extern "C"

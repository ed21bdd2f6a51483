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
 * The member's custom smileys: a cache of rich-text smileys that mirrors the core's, the Add
 * and Edit dialog, and the manager window that also takes pictures dropped as files or links.
 */

#include <gtk/gtk.h>

#include <corvax/smiley.h>

G_BEGIN_DECLS

typedef struct _MoxtelSmiley MoxtelSmiley;

void moxtel_smileys_init(void);
void moxtel_smileys_uninit(void);
/* The cache (GtkIMHtmlSmiley, the most recently added first), owned by the module. */
GSList *moxtel_smileys_get_all(void);

/* Keep the cache in step with the core. */
void moxtel_smiley_add_to_list(CorvaxSmiley *smiley);
void moxtel_smiley_del_from_list(CorvaxSmiley *smiley);

/* The Edit dialog of a smiley (presented when it is open already), or with none the Add
 * dialog; transient for the widget's window when one is given. */
MoxtelSmiley *moxtel_smiley_edit(GtkWidget *widget, CorvaxSmiley *smiley);
void moxtel_smiley_editor_set_shortcut(MoxtelSmiley *editor, const gchar *shortcut);
/* The picture offered (a reference is taken), or NULL for none. */
void moxtel_smiley_editor_set_image(MoxtelSmiley *editor, GdkPixbuf *image);
/* Picture bytes the editor stores as they are; it owns them (g_free) from now on. */
void moxtel_smiley_editor_set_data(MoxtelSmiley *editor, gpointer data, gsize datasize);

/* Opens the custom smiley manager, or presents it. */
void moxtel_smiley_manager_show(void);

G_END_DECLS

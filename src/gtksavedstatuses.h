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

/* The member's saved statuses: the window listing the titled ones, the editor of one status,
 * and a status chooser that other windows embed. */

#ifndef MOXTEL_GTKSAVEDSTATUSES_H
#define MOXTEL_GTKSAVEDSTATUSES_H

#include <gtk/gtk.h>

#include <corvax/savedstatus.h>

G_BEGIN_DECLS

/* The chooser's callback: the saved status now chosen, or NULL when it has gone. */
typedef void (*MoxtelStatusMenuCallback)(CorvaxSavedStatus *saved_status);

/* Presents the "Saved Statuses" window, building it when it is not open. */
void moxtel_status_window_show(void);
/* Closes the window with the questions and notices it opened. */
void moxtel_status_window_hide(void);

/* Opens an editor. With edit TRUE it edits saved_status, which must be a titled status; with
 * edit FALSE saved_status (may be NULL) only fills in the new status's type, message and, when
 * titled, title. */
void moxtel_status_editor_show(gboolean edit, CorvaxSavedStatus *saved_status);

/* A combo box of the basic statuses and the titled saved statuses, current_status active;
 * callback (a MoxtelStatusMenuCallback) hears every change of the active entry. */
GtkWidget *moxtel_status_menu(CorvaxSavedStatus *current_status, GCallback callback);

void *moxtel_status_get_handle(void);
/* Registers the window's size settings. */
void moxtel_status_init(void);
void moxtel_status_uninit(void);

G_END_DECLS

#endif

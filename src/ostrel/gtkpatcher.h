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
 * The progress window shown while the 3D client starts: the sign-in window's background
 * with a spinning logo and one line of status, from "patcher.xml" of the installation. It
 * is made once at the world layer's start and only shown and hidden until the quit; the
 * member cannot close it (the launcher hides it when the client is there or the start
 * failed).
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* Builds the window from "patcher.xml"; a second call does nothing. Without the layout or
 * one of its parts it logs the error and there is no window. */
void createPatcherWindow(void);
/* Destroys the window at the quit. */
void destroyPatcherWindow(void);
void showPatcherWindow(void);
void hidePatcherWindow(void);
/* title (NULL: unchanged) becomes the window title, message (NULL: empty) the status line;
 * a frame other than -1 sets the spinner's frame, so that it goes on from another one. */
void setPatcherStatus(const gchar *title, const gchar *message, int frame);

/* The window, NULL when there is none; and the spinner's frame (-1 without a window). */
GtkWidget *getPatcherWindow(void);
int getPatcherWindowAnimationFrameNo(void);

G_END_DECLS

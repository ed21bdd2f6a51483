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
 * The window on the screen behind a hidden window. A program that shows itself on the X
 * display (the 3D client) owns a hidden window for its messages and a top-level X window for
 * the member; the two belong together when the X window's _NET_WM_PID is the hidden window's
 * owner and its WM_CLASS class is the hidden window's class (ASCII case ignored). Reads the
 * display the toolkit opened.
 */

#include <glib.h>

#include "platform/hwnd.h"

G_BEGIN_DECLS

#define PLAT_SCREENWIN_ERROR (plat_screenwin_error_quark())
GQuark plat_screenwin_error_quark(void);

typedef enum {
    PLAT_SCREENWIN_ERROR_NO_DISPLAY = 1, /* the toolkit has no X display open */
    PLAT_SCREENWIN_ERROR_NO_WINDOW,      /* no such hidden window, or it shows nothing */
} PlatScreenWinError;

/* The X window shown by the owner of hwnd, as above; 0 with an error when there is none.
 * Viewable windows come first; among equals the first the display lists. */
guint64 plat_hwnd_screen_window(PlatHwnd hwnd, GError **error);

/* The origin of the client area of hwnd's screen window in root-window coordinates (what a
 * top-level window placed at that point covers). FALSE with an error when there is none. */
gboolean plat_hwnd_client_origin(PlatHwnd hwnd, int *x, int *y, GError **error);

G_END_DECLS

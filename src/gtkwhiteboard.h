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
 * A shared drawing surface with a peer, for protocols that offer one: one window per
 * whiteboard with its canvas and Clear, Save and colour buttons. The peer's strokes come from
 * the core; the member's are drawn here and handed to the core as draw lists (a start point,
 * then one step per pointer motion).
 */

#include <gtk/gtk.h>

#include <corvax/whiteboard.h>

G_BEGIN_DECLS

/* A whiteboard's ui_data. */
typedef struct {
    CorvaxWhiteboard *wb;
    GtkWidget *window;
    GtkWidget *drawing_area;
    GdkPixmap *pixmap; /* the canvas, with its cairo context as "cairo-context" */
    int width;         /* the canvas size the core reports */
    int height;
    int brush_color; /* 0xRRGGBB */
    int brush_size;  /* diameter in pixels */
} MoxtelWhiteboard;

CorvaxWhiteboardUiOps *moxtel_whiteboard_get_ui_ops(void);

G_END_DECLS

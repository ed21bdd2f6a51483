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
 * Whiteboards: a drawing surface shared with a peer, for protocols that offer one. The protocol
 * makes the whiteboard and reports the peer's strokes; the front end shows them through the
 * table below and hands the member's strokes back as draw lists. What the peer draws reaches
 * the front end clipped: coordinates to the canvas (its known size, at most 4096 x 4096) and
 * brush sizes to 1..64, so no peer can make the front end draw without end.
 *
 * A draw list is a list of ints (GINT_TO_POINTER): the start point x0, y0, then one pair
 * dx, dy per pointer motion, each relative to the point before.
 */

#include <glib.h>

#include <corvax/account.h>

G_BEGIN_DECLS

typedef struct _CorvaxWhiteboard CorvaxWhiteboard;

/* The front end's table, slots in order. Every slot may be empty. */
typedef struct {
    void (*create)(CorvaxWhiteboard *wb);
    /* The whiteboard is being freed; the front end frees its record. */
    void (*destroy)(CorvaxWhiteboard *wb);
    void (*set_dimensions)(CorvaxWhiteboard *wb, int width, int height);
    void (*set_brush)(CorvaxWhiteboard *wb, int size, int color);
    /* A dot of diameter size centred on (x, y); color is 0xRRGGBB. */
    void (*draw_point)(CorvaxWhiteboard *wb, int x, int y, int color, int size);
    void (*draw_line)(CorvaxWhiteboard *wb, int x1, int y1, int x2, int y2, int color, int size);
    void (*clear)(CorvaxWhiteboard *wb);
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
} CorvaxWhiteboardUiOps;

/* The protocol's table (in its CorvaxPluginProtocolInfo); every slot may be empty. */
typedef struct _CorvaxWhiteboardVexoOps {
    void (*start)(CorvaxWhiteboard *wb);
    void (*end)(CorvaxWhiteboard *wb);
    void (*get_dimensions)(const CorvaxWhiteboard *wb, int *width, int *height);
    void (*set_dimensions)(CorvaxWhiteboard *wb, int width, int height);
    void (*get_brush)(const CorvaxWhiteboard *wb, int *size, int *color);
    void (*set_brush)(CorvaxWhiteboard *wb, int size, int color);
    void (*send_draw_list)(CorvaxWhiteboard *wb, GList *draw_list);
    void (*clear)(CorvaxWhiteboard *wb);
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
} CorvaxWhiteboardVexoOps;

/* Fields are read by the front end; only the core writes them, except draw_list, which the
 * front end keeps its stroke in between events. */
struct _CorvaxWhiteboard {
    int state;                 /* the protocol's */
    CorvaxAccount *account;
    char *who;                 /* the peer */
    void *ui_data;
    void *proto_data;
    CorvaxWhiteboardVexoOps *vexo_ops;
    GList *draw_list;
};

void corvax_whiteboard_set_ui_ops(CorvaxWhiteboardUiOps *ops);
CorvaxWhiteboardUiOps *corvax_whiteboard_get_ui_ops(void);

/* ---- for protocols -------------------------------------------------------------------- */

/* A whiteboard with the peer (create runs); the protocol's table comes from its info. */
CorvaxWhiteboard *corvax_whiteboard_create(CorvaxAccount *account, const char *who, int state);
/* Ends it: the front end's destroy, the protocol's end, then it is freed. */
void corvax_whiteboard_destroy(CorvaxWhiteboard *wb);
void corvax_whiteboard_start(CorvaxWhiteboard *wb);
/* The whiteboard with that peer on the account, or NULL. */
CorvaxWhiteboard *corvax_whiteboard_get_session(const CorvaxAccount *account, const char *who);
void corvax_whiteboard_set_vexo_ops(CorvaxWhiteboard *wb, CorvaxWhiteboardVexoOps *ops);
/* What the peer did, for the front end (clipped as said above). */
void corvax_whiteboard_set_dimensions(CorvaxWhiteboard *wb, int width, int height);
void corvax_whiteboard_set_brush(CorvaxWhiteboard *wb, int size, int color);
void corvax_whiteboard_draw_point(CorvaxWhiteboard *wb, int x, int y, int color, int size);
void corvax_whiteboard_draw_line(CorvaxWhiteboard *wb, int x1, int y1, int x2, int y2, int color,
                                 int size);
void corvax_whiteboard_clear(CorvaxWhiteboard *wb);

/* ---- for the front end ---------------------------------------------------------------- */

/* FALSE when the protocol does not say. */
gboolean corvax_whiteboard_get_dimensions(const CorvaxWhiteboard *wb, int *width, int *height);
gboolean corvax_whiteboard_get_brush(const CorvaxWhiteboard *wb, int *size, int *color);
/* The member's stroke, brush, canvas size and clearing, to the peer. */
void corvax_whiteboard_send_draw_list(CorvaxWhiteboard *wb, GList *list);
void corvax_whiteboard_send_brush(CorvaxWhiteboard *wb, int size, int color);
void corvax_whiteboard_send_dimensions(CorvaxWhiteboard *wb, int width, int height);
void corvax_whiteboard_send_clear(CorvaxWhiteboard *wb);
/* Frees a draw list (the list itself: its values are ints). */
void corvax_whiteboard_draw_list_destroy(GList *draw_list);
void corvax_whiteboard_set_ui_data(CorvaxWhiteboard *wb, gpointer ui_data);
gpointer corvax_whiteboard_get_ui_data(CorvaxWhiteboard *wb);
void corvax_whiteboard_set_protocol_data(CorvaxWhiteboard *wb, gpointer proto_data);
gpointer corvax_whiteboard_get_protocol_data(CorvaxWhiteboard *wb);

G_END_DECLS

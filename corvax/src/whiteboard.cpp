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
/* Whiteboards: the peer's strokes to the front end (clipped), the member's to the protocol. */

#include <corvax/util.h>
#include <corvax/vexo.h>
#include <corvax/whiteboard.h>

#include <algorithm>
#include <map>

namespace {

// Serves both as the size assumed until one is agreed on and as the upper bound for the sizes kept
// in the registry below.
constexpr int kMaxCanvas = 4096;
constexpr int kMaxBrush = 64;

CorvaxWhiteboardUiOps *wb_ui_ops;

// A board starts with the largest canvas, so strokes that arrive before any size is known are
// clipped only to 4096 by 4096.
struct Known {
    int width = kMaxCanvas, height = kMaxCanvas;
};
/* The whiteboards alive, with the canvas size last agreed on. */
std::map<CorvaxWhiteboard *, Known> &boards()
{
    // This map is also the test of whether a board is alive: create adds the pointer and destroy
    // erases it. The drawing calls look a board up here before they use its size.
    static std::map<CorvaxWhiteboard *, Known> all;
    return all;
}

// Brings a brush size into 1..64: 0 or a negative size becomes 1, and 500 becomes 64.
int brush(int size)
{
    return std::clamp(size, 1, kMaxBrush);
}

/* Clips the segment to the rectangle [lo_x, hi_x] x [lo_y, hi_y] (Liang-Barsky); FALSE when
 * nothing of it is inside. */
bool clip(double &x1, double &y1, double &x2, double &y2, double lo_x, double lo_y, double hi_x, double hi_y)
{
    // The part of the segment still inside runs from t0 to t1, as fractions of the way from the
    // first point to the second. Each edge can only raise t0 or lower t1.
    double t0 = 0, t1 = 1;
    double dx = x2 - x1, dy = y2 - y1;
    // One entry per edge: left, right, top, bottom. A negative p means the segment runs inward
    // across that edge, a positive p outward; q is the distance of the first point from the edge,
    // negative when it lies outside.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - lo_x, hi_x - x1, y1 - lo_y, hi_y - y1};
    for (int i = 0; i < 4; i++) {
        // Parallel to this edge, so no crossing exists and the division below must not be reached.
        // The segment is lost if it lies outside the edge, otherwise the edge doesn't limit it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        double r = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1)
            return false;
    }
    // For x from -50 to 150 with bounds -3 and 103, dx is 200, t0 is 47/200 and t1 is 153/200,
    // which gives -3 and 103. The start is saved first because both ends are computed from it.
    double ox = x1, oy = y1;
    x1 = ox + t0 * dx;
    y1 = oy + t0 * dy;
    x2 = ox + t1 * dx;
    y2 = oy + t1 * dy;
    return true;
}

} // namespace

extern "C" {

// One table serves all boards. Only the pointer is stored, so the table has to outlive its use
// here; null turns the front end calls off.
void corvax_whiteboard_set_ui_ops(CorvaxWhiteboardUiOps *ops) { wb_ui_ops = ops; }
CorvaxWhiteboardUiOps *corvax_whiteboard_get_ui_ops(void) { return wb_ui_ops; }

CorvaxWhiteboard *corvax_whiteboard_create(CorvaxAccount *account, const char *who, int state)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(who != NULL, NULL);
    auto *wb = g_new0(CorvaxWhiteboard, 1);
    wb->account = account;
    wb->who = g_strdup(who);
    wb->state = state;
    CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(account));
    CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
    // If the protocol isn't found or offers no whiteboard table, vexo_ops stays null from g_new0
    // and the calls meant for the protocol do nothing.
    if (info != nullptr && CORVAX_PROTOCOL_PLUGIN_HAS_FUNC(info, whiteboard_vexo_ops))
        wb->vexo_ops = info->whiteboard_vexo_ops;
    // Registered before the front end hears of the board, so its create callback can already set
    // dimensions or draw.
    boards()[wb] = Known();
    if (wb_ui_ops != nullptr && wb_ui_ops->create != nullptr)
        wb_ui_ops->create(wb);
    return wb;
}

void corvax_whiteboard_destroy(CorvaxWhiteboard *wb)
{
    g_return_if_fail(wb != NULL);
    // Erasing comes first: a second destroy of the same pointer, even from within a callback
    // below, returns here without reading the board. From now on get_session no longer finds it
    // either.
    if (boards().erase(wb) == 0)
        return;
    // The front end lets go first, then the protocol ends its side. Both get a board whose fields
    // are still valid, as the memory is released only afterwards.
    if (wb_ui_ops != nullptr && wb_ui_ops->destroy != nullptr)
        wb_ui_ops->destroy(wb);
    if (wb->vexo_ops != nullptr && wb->vexo_ops->end != nullptr)
        wb->vexo_ops->end(wb);
    corvax_whiteboard_draw_list_destroy(wb->draw_list);
    g_free(wb->who);
    g_free(wb);
}

void corvax_whiteboard_start(CorvaxWhiteboard *wb)
{
    g_return_if_fail(wb != NULL);
    if (wb->vexo_ops != nullptr && wb->vexo_ops->start != nullptr)
        wb->vexo_ops->start(wb);
}

// Matches the account pointer and the exact, case-sensitive name. The result remains owned by the
// registry's users and is valid until destroy.
CorvaxWhiteboard *corvax_whiteboard_get_session(const CorvaxAccount *account, const char *who)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(who != NULL, NULL);
    for (auto &[wb, known] : boards()) {
        if (wb->account == account && g_strcmp0(wb->who, who) == 0)
            return wb;
    }
    return nullptr;
}

void corvax_whiteboard_set_vexo_ops(CorvaxWhiteboard *wb, CorvaxWhiteboardVexoOps *ops)
{
    g_return_if_fail(wb != NULL);
    wb->vexo_ops = ops;
}

void corvax_whiteboard_set_dimensions(CorvaxWhiteboard *wb, int width, int height)
{
    g_return_if_fail(wb != NULL);
    auto it = boards().find(wb);
    g_return_if_fail(it != boards().end());
    // The clamped size is what is stored and what the front end is told: 5000 by 0 becomes 4096 by
    // 1.
    width = std::clamp(width, 1, kMaxCanvas);
    height = std::clamp(height, 1, kMaxCanvas);
    it->second = {width, height};
    if (wb_ui_ops != nullptr && wb_ui_ops->set_dimensions != nullptr)
        wb_ui_ops->set_dimensions(wb, width, height);
}

void corvax_whiteboard_set_brush(CorvaxWhiteboard *wb, int size, int color)
{
    g_return_if_fail(wb != NULL);
    // The mask keeps the low 24 bits of the colour, so anything above them never reaches the front
    // end.
    if (wb_ui_ops != nullptr && wb_ui_ops->set_brush != nullptr)
        wb_ui_ops->set_brush(wb, brush(size), color & 0xFFFFFF);
}

void corvax_whiteboard_draw_point(CorvaxWhiteboard *wb, int x, int y, int color, int size)
{
    g_return_if_fail(wb != NULL);
    auto it = boards().find(wb);
    g_return_if_fail(it != boards().end());
    size = brush(size);
    // Half the brush plus one pixel of margin. With size 5, r is 3, so on a canvas 100 wide a dot
    // is passed on for x from -3 to 103.
    int r = size / 2 + 1;
    /* Only dots that touch the canvas. */
    if (x < -r || y < -r || x > it->second.width + r || y > it->second.height + r)
        return;
    if (wb_ui_ops != nullptr && wb_ui_ops->draw_point != nullptr)
        wb_ui_ops->draw_point(wb, x, y, color & 0xFFFFFF, size);
}

void corvax_whiteboard_draw_line(CorvaxWhiteboard *wb, int x1, int y1, int x2, int y2, int color, int size)
{
    g_return_if_fail(wb != NULL);
    auto it = boards().find(wb);
    g_return_if_fail(it != boards().end());
    size = brush(size);
    double r = size / 2 + 1;
    // Widened to double before clipping, so the differences of extreme int coordinates can't
    // overflow.
    double ax = x1, ay = y1, bx = x2, by = y2;
    if (!clip(ax, ay, bx, by, -r, -r, it->second.width + r, it->second.height + r))
        return;
    // The conversion to int cuts toward zero, so half is added away from zero to round to the
    // nearest: -2.6 becomes -3.1 and then -3.
    if (wb_ui_ops != nullptr && wb_ui_ops->draw_line != nullptr)
        wb_ui_ops->draw_line(wb, int(ax < 0 ? ax - 0.5 : ax + 0.5), int(ay < 0 ? ay - 0.5 : ay + 0.5),
                             int(bx < 0 ? bx - 0.5 : bx + 0.5), int(by < 0 ? by - 0.5 : by + 0.5), color & 0xFFFFFF,
                             size);
}

void corvax_whiteboard_clear(CorvaxWhiteboard *wb)
{
    g_return_if_fail(wb != NULL);
    if (wb_ui_ops != nullptr && wb_ui_ops->clear != nullptr)
        wb_ui_ops->clear(wb);
}

// Asks the protocol rather than the registry. On FALSE the caller's variables are left untouched,
// and either pointer may be null.
gboolean corvax_whiteboard_get_dimensions(const CorvaxWhiteboard *wb, int *width, int *height)
{
    g_return_val_if_fail(wb != NULL, FALSE);
    if (wb->vexo_ops == nullptr || wb->vexo_ops->get_dimensions == nullptr)
        return FALSE;
    int w = 0, h = 0;
    wb->vexo_ops->get_dimensions(wb, &w, &h);
    /* a protocol that has not heard a size yet reports none */
    if (w <= 0 || h <= 0)
        return FALSE;
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return TRUE;
}

gboolean corvax_whiteboard_get_brush(const CorvaxWhiteboard *wb, int *size, int *color)
{
    g_return_val_if_fail(wb != NULL, FALSE);
    if (wb->vexo_ops == nullptr || wb->vexo_ops->get_brush == nullptr)
        return FALSE;
    // Starting from 0 makes a protocol that fills in nothing count as having no brush.
    int s = 0, c = 0;
    wb->vexo_ops->get_brush(wb, &s, &c);
    if (s <= 0)
        return FALSE;
    if (size != nullptr)
        *size = s;
    if (color != nullptr)
        *color = c;
    return TRUE;
}

void corvax_whiteboard_send_draw_list(CorvaxWhiteboard *wb, GList *list)
{
    g_return_if_fail(wb != NULL);
    if (wb->vexo_ops != nullptr && wb->vexo_ops->send_draw_list != nullptr)
        wb->vexo_ops->send_draw_list(wb, list);
}

void corvax_whiteboard_send_brush(CorvaxWhiteboard *wb, int size, int color)
{
    g_return_if_fail(wb != NULL);
    if (wb->vexo_ops != nullptr && wb->vexo_ops->set_brush != nullptr)
        wb->vexo_ops->set_brush(wb, size, color);
}

void corvax_whiteboard_send_dimensions(CorvaxWhiteboard *wb, int width, int height)
{
    g_return_if_fail(wb != NULL);
    auto it = boards().find(wb);
    // The registry takes the clamped size so later peer strokes are clipped to it, while the
    // protocol gets the numbers as given. An unregistered board skips only the first part.
    if (it != boards().end())
        it->second = {std::clamp(width, 1, kMaxCanvas), std::clamp(height, 1, kMaxCanvas)};
    if (wb->vexo_ops != nullptr && wb->vexo_ops->set_dimensions != nullptr)
        wb->vexo_ops->set_dimensions(wb, width, height);
}

void corvax_whiteboard_send_clear(CorvaxWhiteboard *wb)
{
    g_return_if_fail(wb != NULL);
    if (wb->vexo_ops != nullptr && wb->vexo_ops->clear != nullptr)
        wb->vexo_ops->clear(wb);
}

void corvax_whiteboard_draw_list_destroy(GList *draw_list)
{
    // Frees the list links only; whatever the elements point to is left alone. An empty list is
    // null and is accepted.
    g_list_free(draw_list);
}

void corvax_whiteboard_set_ui_data(CorvaxWhiteboard *wb, gpointer ui_data)
{
    g_return_if_fail(wb != NULL);
    wb->ui_data = ui_data;
}

gpointer corvax_whiteboard_get_ui_data(CorvaxWhiteboard *wb)
{
    g_return_val_if_fail(wb != NULL, NULL);
    return wb->ui_data;
}

void corvax_whiteboard_set_protocol_data(CorvaxWhiteboard *wb, gpointer proto_data)
{
    g_return_if_fail(wb != NULL);
    wb->proto_data = proto_data;
}

gpointer corvax_whiteboard_get_protocol_data(CorvaxWhiteboard *wb)
{
    g_return_val_if_fail(wb != NULL, NULL);
    return wb->proto_data;
}

} // extern "C"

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
#include "gtktooltip.h"

#include <glib/gi18n-lib.h>

#include "platform/clock.h"

namespace {

// Shows one owner-painted popup at a time for widgets and tree rows. Pointer motion over a
// registered widget arms a delay timer; when it fires, a hidden popup is made, the owner's create
// callback fills and measures it, and it is then placed by the pointer, or dropped if the callback
// refuses. What is pending or showing sits in the single moxtel_tooltip, while each setup call has
// its own MoxtelTooltipData, freed when its widget is destroyed. An old tooltip has to be torn
// down before a new window is set up, because both steps use the same fields.
struct TooltipCommon {
    union {
        MoxtelTooltipCreate widget;
        MoxtelTooltipCreateForTree treeview;
    } create_tooltip;
    GtkTreePath *path; // tree views: the row whose tooltip shows
};

// The union in common carries no tag. The setup function that fills one member also connects the
// motion handler whose timer reads that member, so the two must stay paired.
struct MoxtelTooltipData {
    GtkWidget *widget;
    gpointer userdata;
    MoxtelTooltipPaint paint_tooltip;
    TooltipCommon common;
};

struct TooltipState {
    GtkWidget *widget = nullptr; // the owner's top-level window
    guint timeout = 0;
    // The row last armed by row_motion_cb, in bin-window coordinates like the motion events
    // compared with it. GTK is asked for the area without a column, so x and width are 0.
    GdkRectangle tip_rect = {0, 0, 0, 0};
    GtkWidget *tipwindow = nullptr;
    MoxtelTooltipPaint paint_tooltip = nullptr;
    gboolean mouse_over = FALSE;
    gboolean marked_for_deletion = FALSE;
    gulong toplevel_destroy_id = 0;
};

TooltipState moxtel_tooltip;
int tooltip_delay = -1;
gboolean enable_tooltips = TRUE;

// Reads both settings once, at the first hover; -1 marks them as unread. Later changes of the
// desktop settings are not picked up once a delay is stored.
void initialize_tooltip_delay()
{
    if (tooltip_delay != -1)
        return;
    GtkSettings *settings = gtk_settings_get_default();
    g_object_get(settings, "gtk-enable-tooltips", &enable_tooltips, NULL);
    g_object_get(settings, "gtk-tooltip-timeout", &tooltip_delay, NULL);
}

void remove_delay_timer()
{
    if (moxtel_tooltip.timeout > 0) {
        plat_clock_source_remove(moxtel_tooltip.timeout);
        moxtel_tooltip.timeout = 0;
    }
}

void destroy_tooltip_window()
{
    if (moxtel_tooltip.tipwindow != nullptr) {
        GtkWidget *w = moxtel_tooltip.tipwindow;
        // Cleared before the destroy call, which runs the window's destroy handlers: code
        // re-entering from there already finds no tooltip.
        moxtel_tooltip.tipwindow = nullptr;
        gtk_widget_destroy(w);
    }
    moxtel_tooltip.mouse_over = FALSE;
    moxtel_tooltip.marked_for_deletion = FALSE;
}

gboolean tooltip_expose(GtkWidget *w, GdkEventExpose *, gpointer data)
{
    if (moxtel_tooltip.paint_tooltip != nullptr) {
        gtk_paint_flat_box(w->style, w->window, GTK_STATE_NORMAL, GTK_SHADOW_OUT, nullptr, w,
                           "tooltip", 0, 0, -1, -1);
        moxtel_tooltip.paint_tooltip(w, data);
    }
    return FALSE;
}

gboolean tooltip_motion(GtkWidget *, GdkEventMotion *, gpointer)
{
    moxtel_tooltip.mouse_over = TRUE;
    return FALSE;
}

gboolean tooltip_leave(GtkWidget *, GdkEventCrossing *event, gpointer)
{
    // The pointer went into a child window of the tooltip, so it is still inside.
    if (event->detail == GDK_NOTIFY_INFERIOR)
        return FALSE;
    moxtel_tooltip.mouse_over = FALSE;
    if (moxtel_tooltip.marked_for_deletion) {
        moxtel_tooltip.marked_for_deletion = FALSE;
        moxtel_tooltip_destroy();
    }
    return FALSE;
}

gboolean tooltip_scroll(GtkWidget *, GdkEventScroll *, gpointer)
{
    moxtel_tooltip_destroy();
    return FALSE;
}

// Id and pointer are cleared first, so tipwindow_destroyed does not disconnect a handler from the
// window that is being destroyed.
void toplevel_destroyed(GtkWidget *, gpointer)
{
    moxtel_tooltip.toplevel_destroy_id = 0;
    moxtel_tooltip.widget = nullptr;
    moxtel_tooltip_destroy();
}

void tipwindow_destroyed(GtkWidget *w, gpointer)
{
    // This handler was added for one tooltip. Without the disconnect a long-lived window would
    // gather another with each tooltip placed over it.
    if (moxtel_tooltip.widget != nullptr && moxtel_tooltip.toplevel_destroy_id != 0)
        g_signal_handler_disconnect(moxtel_tooltip.widget, moxtel_tooltip.toplevel_destroy_id);
    moxtel_tooltip.toplevel_destroy_id = 0;
    if (moxtel_tooltip.tipwindow == w)
        moxtel_tooltip.tipwindow = nullptr;
}

// Makes the popup without showing it. The name is set before the style is resolved, so rc rules
// for "gtk-tooltips" apply, and the window is realized so that the create callback has a GdkWindow
// to work with.
GtkWidget *setup_tooltip_window(GtkWidget *owner)
{
    GtkWidget *toplevel = gtk_widget_get_toplevel(owner);
    const char *title = GTK_IS_WINDOW(toplevel) ? gtk_window_get_title(GTK_WINDOW(toplevel))
                                                : nullptr;
    if (title == nullptr)
        title = _("Moxtel Tooltip");

    GtkWidget *tipwindow = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_type_hint(GTK_WINDOW(tipwindow), GDK_WINDOW_TYPE_HINT_TOOLTIP);
    gtk_widget_set_app_paintable(tipwindow, TRUE);
    gtk_window_set_title(GTK_WINDOW(tipwindow), title);
    gtk_window_set_resizable(GTK_WINDOW(tipwindow), FALSE);
    gtk_widget_set_name(tipwindow, "gtk-tooltips");
    gtk_widget_ensure_style(tipwindow);
    gtk_widget_realize(tipwindow);

    moxtel_tooltip.widget = toplevel;
    moxtel_tooltip.tipwindow = tipwindow;
    return tipwindow;
}

// Centres the window on the pointer, below it if there is room, else above. On a 1920x1080 monitor
// at 0,0 with a 200x100 tooltip and the pointer at 960,540, x is 960 - 4 - 100 = 856 and y is 546.
// With the pointer at y 1000, 1000 + 100 + 3 passes 1080, so y becomes 1000 - 5 - 100 = 895.
void place_tooltip_window(GtkWidget *tipwindow, int w, int h, gpointer data)
{
    GdkScreen *screen = nullptr;
    int px = 0, py = 0;
    gdk_display_get_pointer(gdk_display_get_default(), &screen, &px, &py, nullptr);
    int mon_num = gdk_screen_get_monitor_at_point(screen, px, py);
    GdkRectangle mon;
    gdk_screen_get_monitor_geometry(screen, mon_num, &mon);

    if (mon.width < w)
        w = mon.width - 10;
    if (mon.height < h)
        h = mon.height - 10;

    int x = px - 4 - (w >> 1);
    int y;
    if (py + h + 3 < mon.y + mon.height)
        y = py + 6;
    else
        y = py - 5 - h;

    if (y < mon.y)
        y = mon.y;

    // At the monitor's top the window could cover the pointer, so it shifts left by half its width
    // and 10 more. In the example above x goes from 856 to 746, which puts the right edge at 946,
    // short of the pointer at 960.
    if (y == mon.y) {
        // No room above or below: move aside of the pointer.
        x = x - w / 2 - 10;
        if (x < mon.x)
            x = mon.x;
    } else if (x + w > mon.x + mon.width) {
        x = mon.x + mon.width - w - 5;
    } else if (x < mon.x) {
        x = mon.x;
    }

    if (w > 0 && h > 0)
        gtk_widget_set_size_request(tipwindow, w, h);
    gtk_window_move(GTK_WINDOW(tipwindow), x, y);
    gtk_widget_show(tipwindow);

    g_signal_connect(tipwindow, "expose_event", G_CALLBACK(tooltip_expose), data);
    if (moxtel_tooltip.widget != nullptr)
        moxtel_tooltip.toplevel_destroy_id = g_signal_connect(
            moxtel_tooltip.widget, "destroy", G_CALLBACK(toplevel_destroyed), nullptr);
    g_signal_connect(tipwindow, "destroy", G_CALLBACK(tipwindow_destroyed), nullptr);

    gtk_widget_add_events(tipwindow, GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                         GDK_SCROLL_MASK);
    g_signal_connect(tipwindow, "motion-notify-event", G_CALLBACK(tooltip_motion), nullptr);
    g_signal_connect(tipwindow, "leave-notify-event", G_CALLBACK(tooltip_leave), nullptr);
    g_signal_connect(tipwindow, "scroll-event", G_CALLBACK(tooltip_scroll), nullptr);
}

// Weak notify of a tree tooltip's window: the row path lives as long as the tooltip. The path may
// already be freed and null when the timer has moved on to another row.
void tipwindow_path_gone(gpointer data, GObject *)
{
    auto *tdata = static_cast<MoxtelTooltipData *>(data);
    if (tdata->common.path != nullptr) {
        gtk_tree_path_free(tdata->common.path);
        tdata->common.path = nullptr;
    }
}

gboolean widget_tooltip_timeout(gpointer data)
{
    auto *tdata = static_cast<MoxtelTooltipData *>(data);
    // This source ends by returning FALSE. Its id is zeroed first, because moxtel_tooltip_show
    // begins with a teardown that would otherwise remove the running source.
    moxtel_tooltip.timeout = 0;
    moxtel_tooltip_show(tdata->widget, tdata->userdata, tdata->common.create_tooltip.widget,
                        tdata->paint_tooltip);
    return FALSE;
}

gboolean treeview_tooltip_timeout(gpointer data)
{
    auto *tdata = static_cast<MoxtelTooltipData *>(data);
    moxtel_tooltip.timeout = 0;

    GtkTreePath *path = nullptr;
    // Looks the row up again at its vertical middle, since the model may have changed during the
    // delay. A row at y 40 with height 20 is probed at y 50.
    if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(tdata->widget), moxtel_tooltip.tip_rect.x,
                                       moxtel_tooltip.tip_rect.y +
                                           moxtel_tooltip.tip_rect.height / 2,
                                       &path, nullptr, nullptr, nullptr)) {
        moxtel_tooltip_destroy();
        return FALSE;
    }

    if (tdata->common.path != nullptr && moxtel_tooltip.tipwindow != nullptr &&
        gtk_tree_path_compare(path, tdata->common.path) == 0) {
        gtk_tree_path_free(path);
        return FALSE;
    }
    if (tdata->common.path != nullptr) {
        gtk_tree_path_free(tdata->common.path);
        tdata->common.path = nullptr;
    }

    moxtel_tooltip_destroy();
    GtkWidget *tipwindow = setup_tooltip_window(tdata->widget);
    moxtel_tooltip.paint_tooltip = tdata->paint_tooltip;

    int w = 0, h = 0;
    // On success the path passes to tdata and the weak reference frees it with the window; on
    // refusal it is freed here. The window is compared with the current one before removal, as the
    // callback may itself have closed or replaced the tooltip.
    if (tdata->common.create_tooltip.treeview(tipwindow, path, tdata->userdata, &w, &h)) {
        place_tooltip_window(tipwindow, w, h, tdata->userdata);
        tdata->common.path = path;
        g_object_weak_ref(G_OBJECT(tipwindow), tipwindow_path_gone, tdata);
    } else {
        if (moxtel_tooltip.tipwindow == tipwindow)
            destroy_tooltip_window();
        gtk_tree_path_free(path);
    }
    return FALSE;
}

gboolean row_motion_cb(GtkWidget *tv, GdkEventMotion *event, gpointer data)
{
    if (event->window != gtk_tree_view_get_bin_window(GTK_TREE_VIEW(tv)))
        return FALSE;

    initialize_tooltip_delay();
    if (!enable_tooltips)
        return FALSE;

    // Motion within the armed row leaves the timer running, so the delay counts from entering the
    // row and not from the last movement. Another row restarts it.
    if (moxtel_tooltip.timeout != 0) {
        if (event->y >= moxtel_tooltip.tip_rect.y &&
            event->y <= moxtel_tooltip.tip_rect.y + moxtel_tooltip.tip_rect.height)
            return FALSE;
    }
    remove_delay_timer();
    if (moxtel_tooltip.tipwindow != nullptr) {
        // Still the same row: keep what shows.
        if (event->y < moxtel_tooltip.tip_rect.y ||
            event->y > moxtel_tooltip.tip_rect.y + moxtel_tooltip.tip_rect.height)
            moxtel_tooltip_destroy();
    }

    GtkTreePath *path = nullptr;
    gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(tv), (int)event->x, (int)event->y, &path,
                                  nullptr, nullptr, nullptr);
    if (path == nullptr) {
        moxtel_tooltip_destroy();
        return FALSE;
    }
    gtk_tree_view_get_cell_area(GTK_TREE_VIEW(tv), path, nullptr, &moxtel_tooltip.tip_rect);
    gtk_tree_path_free(path);

    // Also armed while this row's tooltip is showing; treeview_tooltip_timeout then finds the same
    // path and keeps the window.
    moxtel_tooltip.timeout =
        plat_clock_timeout_add((guint)tooltip_delay, treeview_tooltip_timeout, data);
    return FALSE;
}

// Unlike rows, a plain widget has its tooltip closed and its delay restarted by each motion event,
// so the pointer must rest before one appears.
gboolean widget_motion_cb(GtkWidget *, GdkEvent *, gpointer data)
{
    initialize_tooltip_delay();
    moxtel_tooltip_destroy();
    if (!enable_tooltips)
        return FALSE;
    moxtel_tooltip.timeout =
        plat_clock_timeout_add((guint)tooltip_delay, widget_tooltip_timeout, data);
    return FALSE;
}

gboolean widget_leave_timeout(gpointer)
{
    if (moxtel_tooltip.mouse_over)
        moxtel_tooltip.marked_for_deletion = TRUE;
    else
        moxtel_tooltip_destroy();
    return FALSE;
}

// Cancels a pending tooltip at once but gives a visible one 100 ms. If the pointer has moved
// inside the tooltip by then, removal waits for tooltip_leave. The id of this grace timer is not
// stored, so remove_delay_timer does not affect it.
gboolean widget_leave_cb(GtkWidget *, GdkEvent *, gpointer)
{
    remove_delay_timer();
    // The pointer may be on its way into the tooltip window.
    plat_clock_timeout_add(100, widget_leave_timeout, nullptr);
    return FALSE;
}

gboolean scroll_cb(GtkWidget *, GdkEvent *, gpointer)
{
    moxtel_tooltip_destroy();
    return FALSE;
}

void destroy_cb(GtkWidget *, gpointer data)
{
    auto *tdata = static_cast<MoxtelTooltipData *>(data);
    // The teardown comes before the free, because a pending timer and the tooltip's weak notify
    // both carry tdata.
    moxtel_tooltip_destroy();
    if (tdata->common.path != nullptr)
        gtk_tree_path_free(tdata->common.path);
    g_free(tdata);
}

MoxtelTooltipData *create_tooltip_data(GtkWidget *w, gpointer data, MoxtelTooltipPaint paint)
{
    auto *tdata = g_new0(MoxtelTooltipData, 1);
    tdata->widget = w;
    tdata->userdata = data;
    tdata->paint_tooltip = paint;
    g_signal_connect(w, "destroy", G_CALLBACK(destroy_cb), tdata);
    return tdata;
}

} // namespace

extern "C" void moxtel_tooltip_destroy(void)
{
    remove_delay_timer();
    destroy_tooltip_window();
}

// Opens at once, with neither the delay nor the "gtk-enable-tooltips" check; those belong to the
// motion handlers.
extern "C" void moxtel_tooltip_show(GtkWidget *widget, gpointer userdata,
                                    MoxtelTooltipCreate create_cb, MoxtelTooltipPaint paint_cb)
{
    g_return_if_fail(GTK_IS_WIDGET(widget));
    g_return_if_fail(create_cb != nullptr);

    moxtel_tooltip_destroy();
    GtkWidget *tipwindow = setup_tooltip_window(widget);
    moxtel_tooltip.paint_tooltip = paint_cb;

    int w = 0, h = 0;
    if (create_cb(tipwindow, userdata, &w, &h))
        place_tooltip_window(tipwindow, w, h, userdata);
    else if (moxtel_tooltip.tipwindow == tipwindow)
        destroy_tooltip_window();
}

extern "C" gboolean moxtel_tooltip_setup_for_widget(GtkWidget *widget, gpointer userdata,
                                                    MoxtelTooltipCreate create_cb,
                                                    MoxtelTooltipPaint paint_cb)
{
    g_return_val_if_fail(GTK_IS_WIDGET(widget), FALSE);
    MoxtelTooltipData *wdata = create_tooltip_data(widget, userdata, paint_cb);
    wdata->common.create_tooltip.widget = create_cb;

    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                      GDK_SCROLL_MASK);
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(widget_motion_cb), wdata);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(widget_leave_cb), nullptr);
    g_signal_connect(widget, "scroll-event", G_CALLBACK(scroll_cb), nullptr);
    return TRUE;
}

// create_cb must not be null: the row timer calls it without a check.
extern "C" gboolean moxtel_tooltip_setup_for_treeview(GtkWidget *tree, gpointer userdata,
                                                      MoxtelTooltipCreateForTree create_cb,
                                                      MoxtelTooltipPaint paint_cb)
{
    g_return_val_if_fail(GTK_IS_TREE_VIEW(tree), FALSE);
    MoxtelTooltipData *tdata = create_tooltip_data(tree, userdata, paint_cb);
    tdata->common.create_tooltip.treeview = create_cb;

    gtk_widget_add_events(tree, GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                    GDK_SCROLL_MASK);
    g_signal_connect(tree, "motion-notify-event", G_CALLBACK(row_motion_cb), tdata);
    g_signal_connect(tree, "leave-notify-event", G_CALLBACK(widget_leave_cb), nullptr);
    g_signal_connect(tree, "scroll-event", G_CALLBACK(scroll_cb), nullptr);
    return TRUE;
}

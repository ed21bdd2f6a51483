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

/* The headline above the friends tree: a strip drawn like a tooltip that a click opens or
 * dismisses. */

#include "gtkblist-private.h"
#include "gtkutils.h"

namespace {

struct HeadlineClick {
    GCallback callback;
    gpointer data;
    GDestroyNotify destroy;
};

// The headline's data outlives its callback only as long as the callback runs.
gboolean run_headline_callback(gpointer p)
{
    auto *click = static_cast<HeadlineClick *>(p);
    reinterpret_cast<void (*)(gpointer)>(click->callback)(click->data);
    if (click->destroy != nullptr)
        click->destroy(click->data);
    g_free(click);
    return FALSE;
}

void forget_headline(MoxtelBuddyList *gtkblist)
{
    gtkblist->headline_callback = nullptr;
    gtkblist->headline_data = nullptr;
    gtkblist->headline_destroy = nullptr;
    moxtel_set_urgent(GTK_WINDOW(gtkblist->window), FALSE);
}

gboolean headline_press_cb(GtkWidget *, GdkEventButton *, gpointer)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    if (gtkblist == nullptr)
        return TRUE;
    gtk_widget_hide(gtkblist->headline_hbox);
    if (gtkblist->headline_callback != nullptr) {
        auto *click = g_new0(HeadlineClick, 1);
        click->callback = gtkblist->headline_callback;
        click->data = gtkblist->headline_data;
        click->destroy = gtkblist->headline_destroy;
        g_idle_add(run_headline_callback, click);
    } else if (gtkblist->headline_destroy != nullptr) {
        gtkblist->headline_destroy(gtkblist->headline_data);
    }
    forget_headline(gtkblist);
    return TRUE;
}

void headline_style_set_cb(GtkWidget *, GtkStyle *, gpointer)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    if (gtkblist == nullptr || gtkblist->changing_style)
        return;
    GtkWidget *tip = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_widget_set_name(tip, "gtk-tooltips");
    gtk_widget_ensure_style(tip);
    gtkblist->changing_style = TRUE;
    gtk_widget_set_style(gtkblist->headline_hbox, gtk_widget_get_style(tip));
    gtkblist->changing_style = FALSE;
    gtk_widget_destroy(tip);
}

gboolean headline_expose_cb(GtkWidget *widget, GdkEventExpose *, gpointer)
{
    GtkAllocation *a = &widget->allocation;
    gtk_paint_flat_box(widget->style, widget->window, GTK_STATE_NORMAL, GTK_SHADOW_OUT, nullptr,
                       widget, "tooltip", a->x + 1, a->y + 1, a->width - 2, a->height - 2);
    return FALSE;
}

gboolean headline_crossing_cb(GtkWidget *widget, GdkEventCrossing *event, gpointer)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    if (gtkblist != nullptr && widget->window != nullptr)
        gdk_window_set_cursor(widget->window, event->type == GDK_ENTER_NOTIFY
                                                  ? gtkblist->hand_cursor
                                                  : gtkblist->arrow_cursor);
    return FALSE;
}

void headline_close_cb(GtkButton *, gpointer)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    if (gtkblist != nullptr)
        gtk_widget_hide(gtkblist->headline_hbox);
}

} // namespace

void moxtel_blist_setup_headline(MoxtelBuddyList *gtkblist, GtkWidget *ebox, GtkWidget *close)
{
    gtk_widget_add_events(ebox, GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK |
                                    GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(ebox, "button-press-event", G_CALLBACK(headline_press_cb), nullptr);
    g_signal_connect(ebox, "enter-notify-event", G_CALLBACK(headline_crossing_cb), nullptr);
    g_signal_connect(ebox, "leave-notify-event", G_CALLBACK(headline_crossing_cb), nullptr);
    g_signal_connect(gtkblist->headline_label, "style-set", G_CALLBACK(headline_style_set_cb),
                     nullptr);
    g_signal_connect(gtkblist->headline_hbox, "expose-event", G_CALLBACK(headline_expose_cb),
                     nullptr);
    g_signal_connect(close, "clicked", G_CALLBACK(headline_close_cb), nullptr);
}

extern "C" {

void moxtel_blist_set_headline(const char *text, GdkPixbuf *pixbuf, GCallback callback,
                               gpointer data, GDestroyNotify destroy)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    if (gtkblist == nullptr || gtkblist->headline_hbox == nullptr)
        return;
    // The old headline's data goes before the new one takes its place.
    if (gtkblist->headline_destroy != nullptr)
        gtkblist->headline_destroy(gtkblist->headline_data);
    gtk_label_set_markup(GTK_LABEL(gtkblist->headline_label), text != nullptr ? text : "");
    gtk_image_set_from_pixbuf(GTK_IMAGE(gtkblist->headline_image), pixbuf);
    gtkblist->headline_callback = callback;
    gtkblist->headline_data = data;
    gtkblist->headline_destroy = destroy;
    if (text == nullptr && pixbuf == nullptr) {
        gtk_widget_hide(gtkblist->headline_hbox);
        return;
    }
    if (!gtk_window_has_toplevel_focus(GTK_WINDOW(gtkblist->window)))
        moxtel_set_urgent(GTK_WINDOW(gtkblist->window), TRUE);
    gtk_widget_show_all(gtkblist->headline_hbox);
}

} // extern "C"

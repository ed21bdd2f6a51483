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
#include "ostrel_window.h"

#include "ostrel.h"

#include "gtkblist.h"
#include "gtkconv.h"
#include "gtkdocklet.h"

#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/prefs.h>
#include <platform/clock.h>

namespace
{

constexpr const char *kCat = "ostrel";
constexpr const char *kBlistSwitch = "/ostrel/appearance/transparency/blist/enabled";
constexpr const char *kConvSwitch = "/ostrel/appearance/transparency/conv/enabled";
constexpr const char *kOpacitySet = "opacity_set";

constexpr double kFocusedOpacity = 0.95;
constexpr double kBlistUnfocusedOpacity = 0.85;
constexpr double kConvUnfocusedOpacity = 0.8;

// The friends list keeps clear of the screen's right edge and of a top panel.
constexpr int kBlistRightMargin = 50;
constexpr int kBlistTop = 100;
// Private windows open right of the zone chat window and step down in a cascade; every
// tenth starts over so that the cascade never walks off the screen.
constexpr int kCascadeGap = 50;
constexpr int kCascadeTop = 20;
constexpr int kCascadeStepX = 20;
constexpr int kCascadeStepY = 40;
constexpr int kCascadeLength = 10;

// The first seconds after start belong to the start-up itself (the list may be iconified
// while it is set up); no balloon then.
constexpr guint64 kBalloonQuietMs = 3000;
constexpr int kBalloonMs = 10000;
constexpr const char *kBalloonTitle = "OSTREL";
constexpr const char *kBalloonText =
    "Ostrel is now running in the background \nClick on the Ostrel "
    "taskbar icon to see your Friends \nList or right-click for more "
    "options.";

gboolean topmost = FALSE;
GtkWidget *current_focus = nullptr;
gboolean blist_window_pos_inited = FALSE;
int im_windows_cascading_level = 0;
int im_windows_last_x = 0;
int im_windows_last_y = 0;
gboolean blist_minimize_balloon_displayed = FALSE;

const char *title_of(GtkWidget *window)
{
    const char *title = gtk_window_get_title(GTK_WINDOW(window));
    return title != nullptr ? title : "";
}

void update_opacity(GtkWidget *window, gboolean focused, const char *pref, double unfocused)
{
    if (corvax_prefs_get_bool(pref)) {
        gtk_window_set_opacity(GTK_WINDOW(window), focused ? kFocusedOpacity : unfocused);
        g_object_set_data(G_OBJECT(window), kOpacitySet, GINT_TO_POINTER(1));
    } else if (g_object_get_data(G_OBJECT(window), kOpacitySet) != nullptr) {
        // Only windows this module made translucent go back; others keep what they have.
        gtk_window_set_opacity(GTK_WINDOW(window), 1.0);
    }
}

void update_blist_opacity(GtkWidget *window, gboolean focused)
{
    update_opacity(window, focused, kBlistSwitch, kBlistUnfocusedOpacity);
}

void update_conv_opacity(GtkWidget *window, gboolean focused)
{
    update_opacity(window, focused, kConvSwitch, kConvUnfocusedOpacity);
}

void set_keep_above(GtkWidget *window, gboolean above)
{
    corvax_debug_misc(kCat, "set_keep_above: %s %d\n", title_of(window), above ? 1 : 0);
    gtk_window_set_keep_above(GTK_WINDOW(window), above);
}

GtkWidget *blist_window()
{
    auto *gtkblist = static_cast<MoxtelBuddyList *>(corvax_blist_get_ui_data());
    return gtkblist != nullptr ? gtkblist->window : nullptr;
}

// A window record starts with its top-level window.
struct ConvWindowHead {
    GtkWidget *window;
};

// Calls func with the window of every conversation shown by this front end, once per
// conversation (a window with several panes comes once for each).
template <typename F> void for_each_conv_window(F func)
{
    CorvaxConversationUiOps *ours = moxtel_conversations_get_conv_ui_ops();
    for (GList *l = corvax_get_conversations(); l != nullptr; l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        if (ours == nullptr || corvax_conversation_get_ui_ops(conv) != ours)
            continue;
        auto *gtkconv = static_cast<MoxtelConversation *>(conv->ui_data);
        if (gtkconv == nullptr)
            continue;
        auto *win = reinterpret_cast<ConvWindowHead *>(moxtel_conv_get_window(gtkconv));
        if (win != nullptr && win->window != nullptr)
            func(win->window);
    }
}

gboolean monitor0(GdkRectangle *geometry)
{
    GdkScreen *screen = gdk_screen_get_default();
    if (screen == nullptr || gdk_screen_get_n_monitors(screen) < 1)
        return FALSE;
    gdk_screen_get_monitor_geometry(screen, 0, geometry);
    return geometry->width > 0;
}

gboolean focus_cb(GtkWidget *window, GdkEventFocus *event, gpointer data)
{
    gboolean focused = event->in != 0;
    switch (GPOINTER_TO_INT(data)) {
    case OSTREL_WINDOW_BLIST:
        update_blist_opacity(window, focused);
        break;
    case OSTREL_WINDOW_CONV:
        update_conv_opacity(window, focused);
        break;
    default:
        break;
    }
    set_keep_above(window, topmost || focused);
    if (focused)
        current_focus = window;
    else if (current_focus == window)
        current_focus = nullptr;
    return FALSE;
}

void hide_cb(GtkWidget *window, gpointer)
{
    if (window != current_focus)
        return;
    corvax_debug_info(kCat, "#### window going hidden while still having focus: %s\n",
                      title_of(window));
    current_focus = nullptr;
}

gboolean blist_state_cb(GtkWidget *, GdkEventWindowState *event, gpointer)
{
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) == 0 ||
        (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) == 0 ||
        blist_minimize_balloon_displayed)
        return FALSE;
    if (plat_clock_now_ms() <= ostrel_getStartupTime() + kBalloonQuietMs)
        return FALSE;
    moxtel_docklet_balloon(kBalloonTitle, kBalloonText, kBalloonMs);
    blist_minimize_balloon_displayed = TRUE;
    return FALSE;
}

void place_blist(GtkWindow *window)
{
    GdkRectangle mon;
    int x = 0, y = 0;
    if (monitor0(&mon)) {
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        x = mon.x + mon.width - kBlistRightMargin - width;
        y = mon.y + kBlistTop;
    }
    corvax_prefs_set_int("/moxtel/blist/x", x);
    corvax_prefs_set_int("/moxtel/blist/y", y);
    gtk_window_move(window, x, y);
    blist_window_pos_inited = TRUE;
}

void place_im_window(GtkWindow *window)
{
    int x, y;
    if (im_windows_cascading_level % kCascadeLength == 0) {
        GdkRectangle mon;
        if (monitor0(&mon)) {
            // The conversation module registers the chat width; a build without it has
            // no chat window beside which to start.
            const char *width = "/moxtel/conversations/chat/width";
            x = (corvax_prefs_exists(width) ? corvax_prefs_get_int(width) : 0) + mon.x + kCascadeGap;
            y = kCascadeTop;
        } else {
            x = y = 0;
        }
    } else {
        x = im_windows_last_x + kCascadeStepX;
        y = im_windows_last_y + kCascadeStepY;
    }
    gtk_window_move(window, x, y);
    im_windows_last_x = x;
    im_windows_last_y = y;
    im_windows_cascading_level++;
}

} // namespace

extern "C" {

void ostrel_initMoxtelWindow(GtkWindow *window, int type)
{
    g_return_if_fail(GTK_IS_WINDOW(window));

    g_signal_connect(window, "focus-in-event", G_CALLBACK(focus_cb), GINT_TO_POINTER(type));
    g_signal_connect(window, "focus-out-event", G_CALLBACK(focus_cb), GINT_TO_POINTER(type));
    g_signal_connect(window, "hide", G_CALLBACK(hide_cb), nullptr);

    if (type == OSTREL_WINDOW_BLIST) {
        g_signal_connect(window, "window_state_event", G_CALLBACK(blist_state_cb), nullptr);
        if (!blist_window_pos_inited)
            place_blist(window);
    } else if (type == OSTREL_WINDOW_CONV) {
        if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), "conv-type")) == 1)
            place_im_window(window);
    }
}

void ostrel_setTopMost(gboolean on)
{
    topmost = on;
    corvax_debug_info(kCat, "setTopMost: %d\n", on ? 1 : 0);
    GtkWidget *blist = blist_window();
    if (blist != nullptr)
        set_keep_above(blist, topmost || blist == current_focus);
    for_each_conv_window([](GtkWidget *w) { set_keep_above(w, topmost || w == current_focus); });
}

gboolean ostrel_isTopMost(void)
{
    return topmost;
}

gboolean ostrel_getTopMost(void)
{
    return topmost;
}

void blistTransparencyPrefCallback(const char *, CorvaxPrefType, gconstpointer, gpointer)
{
    GtkWidget *blist = blist_window();
    if (blist != nullptr)
        update_blist_opacity(blist, gtk_window_is_active(GTK_WINDOW(blist)));
}

void convTransparencyPrefCallback(const char *, CorvaxPrefType, gconstpointer, gpointer)
{
    for_each_conv_window(
        [](GtkWidget *w) { update_conv_opacity(w, gtk_window_is_active(GTK_WINDOW(w))); });
}

void gtkblistUnhidingCallback(gpointer) {}

void ostrel_window_reset_for_testing(void)
{
    topmost = FALSE;
    current_focus = nullptr;
    blist_window_pos_inited = FALSE;
    im_windows_cascading_level = 0;
    im_windows_last_x = 0;
    im_windows_last_y = 0;
    blist_minimize_balloon_displayed = FALSE;
}

} // extern "C"

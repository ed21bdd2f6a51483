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

// The tray icon where no system tray is running, and balloons as desktop notifications.

#include <gtest/gtest.h>

#include "gtkblist.h"
#include "gtkdocklet-win32.h"
#include "gtkdocklet.h"

#include <corvax/prefs.h>
#include <platform/clock.h>

#include <gdk/gdkx.h>
#include <gio/gio.h>

#include <X11/Xlib.h>

#include <set>
#include <signal.h>
#include <sys/wait.h>

#include "testsupport.h"
#include "tray_env.h"
#include "tray_util.h"

using namespace tray_test;
using namespace ostrel_test;

namespace
{

GtkWidget *blist_window()
{
    MoxtelBuddyList *gtkblist = moxtel_blist_get_default_gtk_blist();
    return gtkblist != nullptr ? gtkblist->window : nullptr;
}

/* Mapped children of the root window that belong to other programs. */
std::set<Window> foreign_windows()
{
    std::set<Window> out;
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Window root_return, parent;
    Window *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &n) == 0)
        return out;
    for (unsigned int i = 0; i < n; i++) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable &&
            gdk_window_lookup(children[i]) == nullptr)
            out.insert(children[i]);
    }
    XFree(children);
    return out;
}

GPid spawn(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    GPid pid = 0;
    GError *error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr,
                       nullptr, &pid, &error)) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return 0;
    }
    return pid;
}

void stop(GPid pid)
{
    if (pid == 0)
        return;
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
}

bool has_owner(const char *name)
{
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return false;
    GVariant *r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner",
                                              g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                              G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (r != nullptr) {
        g_variant_get(r, "(b)", &owned);
        g_variant_unref(r);
    }
    g_object_unref(bus);
    return owned;
}

TEST(NoTray, IconWaitsAndTheFriendsListKeepsItsOwnWindow)
{
    GtkStatusIcon *icon = winmoxtel_tray_get_status_icon();
    ASSERT_NE(icon, nullptr) << "the icon is made even without a tray";
    run_for(1000);
    EXPECT_FALSE(gtk_status_icon_is_embedded(icon));

    GtkWidget *window = blist_window();
    ASSERT_NE(window, nullptr);
    corvax_blist_set_visible(TRUE);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));
    corvax_blist_set_visible(FALSE);
    drain();
    EXPECT_TRUE(gtk_widget_get_visible(window)) << "without a tray the list is not hidden into one";
}

TEST(NoTray, BalloonFallsBackToAPopupWithoutANotificationService)
{
    ASSERT_FALSE(has_owner("org.freedesktop.Notifications"));
    moxtel_docklet_balloon("Ostrel", "No service here", 4000);
    ASSERT_TRUE(run_until([] { return winmoxtel_tray_get_balloon_window() != nullptr; }));
    GtkWidget *balloon = winmoxtel_tray_get_balloon_window();
    int x, y;
    gtk_window_get_position(GTK_WINDOW(balloon), &x, &y);
    GdkScreen *screen = gdk_screen_get_default();
    // Without an icon on screen it sits in the bottom right corner.
    EXPECT_GT(x, gdk_screen_get_width(screen) / 2);
    EXPECT_GT(y, gdk_screen_get_height(screen) / 2);
    plat_clock_advance(4000);
    EXPECT_EQ(winmoxtel_tray_get_balloon_window(), nullptr);
}

TEST(NoTray, BalloonIsADesktopNotificationWhereAServiceAnswers)
{
    if (!g_file_test("/usr/lib/notification-daemon/notification-daemon", G_FILE_TEST_IS_EXECUTABLE))
        GTEST_SKIP() << "notification-daemon is not installed";
    std::set<Window> before = foreign_windows();
    GPid daemon = spawn({"/usr/lib/notification-daemon/notification-daemon"});
    ASSERT_TRUE(run_until([] { return has_owner("org.freedesktop.Notifications"); }, 10000));

    moxtel_docklet_balloon("Ostrel", "Alice is in the world", 5000);
    std::set<Window> after;
    bool appeared = run_until(
        [&] {
            after = foreign_windows();
            for (Window w : after)
                if (before.count(w) == 0)
                    return true;
            return false;
        },
        10000);
    EXPECT_TRUE(appeared) << "the notification service shows no window";
    EXPECT_EQ(winmoxtel_tray_get_balloon_window(), nullptr)
        << "no popup of our own beside the service";
    run_for(500);
    screenshot("desktop-notification", 0, 0, gdk_screen_get_width(gdk_screen_get_default()),
               gdk_screen_get_height(gdk_screen_get_default()));
    stop(daemon);
}

TEST(NoTray, ATrayStartedLaterTakesTheIconAndTheFriendsList)
{
    GPid tray = spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                       "--width", "120", "--heighttype", "pixel", "--height", "24", "--SetDockType",
                       "true", "--transparent", "false"});
    ASSERT_NE(tray, 0);
    ASSERT_TRUE(run_until(
        [] {
            GtkStatusIcon *icon = winmoxtel_tray_get_status_icon();
            return icon != nullptr && gtk_status_icon_is_embedded(icon);
        },
        10000));

    GtkWidget *window = blist_window();
    corvax_blist_set_visible(TRUE);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));
    corvax_blist_set_visible(FALSE);
    EXPECT_TRUE(run_until([&] { return !gtk_widget_get_visible(window); }));

    corvax_prefs_set_string("/moxtel/docklet/show", "never");
    drain();
    // What the icon asked of the X server while the tray held it reaches the server before
    // the tray (and the windows it holds) goes; a loaded machine left them queued.
    gdk_flush();
    stop(tray);
    drain();
}

} // namespace

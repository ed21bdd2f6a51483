/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Pictures of the conversation windows and the pending tray, for a person to look at (under
// the build folder's "screenshots"); the test checks that they were taken and differ where
// they must.

#include "conv_env.h"

#include <gtest/gtest.h>

#include <corvax/prefs.h>

#include "gtkconv-private.h"
#include "gtkdocklet-win32.h"
#include "loopback.h"
#include "testsupport.h"

using namespace conv_test;

namespace {

// Sets up conversations and the tray, saves pictures of them, and compares screen contents where a
// change has to show. Each test brings about its state through preferences and arriving messages,
// lets the main loop run so that everything is drawn, and only then takes a picture. The saved
// pictures come from screenshot_window() and screenshot_area(); grab() and same() work on copies
// in memory and decide whether a test passes.
class Screenshots : public ConvTest {
protected:
    const char *account_name() const override { return "ava@ostrel.test"; }
};

// Copies from the root window, so the result is what the screen shows there, whichever window drew
// it. The sync makes the server finish earlier drawing first. The caller owns the returned pixbuf.
GdkPixbuf *grab(const GdkRectangle &r)
{
    gdk_display_sync(gdk_display_get_default());
    return gdk_pixbuf_get_from_drawable(nullptr, gdk_get_default_root_window(), nullptr, r.x, r.y, 0,
                                        0, r.width, r.height);
}

// Meant for two grabs of the same area, since the byte count comes from the first one's height.
// Rows of different length count as different before any pixel is read. At a rowstride of 1920 and
// 480 rows it compares 921600 bytes.
bool same(GdkPixbuf *a, GdkPixbuf *b)
{
    size_t n = size_t(gdk_pixbuf_get_rowstride(a)) * size_t(gdk_pixbuf_get_height(a));
    return gdk_pixbuf_get_rowstride(a) == gdk_pixbuf_get_rowstride(b) &&
           memcmp(gdk_pixbuf_get_pixels(a), gdk_pixbuf_get_pixels(b), n) == 0;
}

TEST_F(Screenshots, AWindowWithSeveralTabs)
{
    // All three conversations have to share a window to appear as tabs; the count asserted below
    // confirms it.
    corvax_prefs_set_string("/moxtel/conversations/placement", "last");
    corvax_prefs_set_bool("/moxtel/conversations/show_timestamps", TRUE);
    add_friend(me, "bruno@ostrel.test", "Bruno");
    add_friend(me, "chen@ostrel.test", "Chen");
    // Messages in both directions, so the picture shows received and sent lines in one history.
    CorvaxConversation *bruno = receive(me, "bruno@ostrel.test", "Are you coming to the plaza?");
    send_line(bruno, "On my way!");
    receive(me, "bruno@ostrel.test", "Great, see you at the fountain :)");
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.ostrel.test", {"carol", "dave", "erin"});
    int id = corvax_conv_chat_get_id(CORVAX_CONV_CHAT(chat));
    loopback_inject_chat_message(me, id, "carol", "Welcome to Central Plaza");
    loopback_inject_chat_message(me, id, "dave", "hi everyone");
    receive(me, "chen@ostrel.test", "Back in ten");
    // Sent last, so that Chen is still typing when the pictures are taken.
    loopback_inject_typing(me, "chen@ostrel.test", CORVAX_TYPING, 0);
    drain();
    MoxtelWindow *win = pane(bruno)->win;
    ASSERT_EQ(moxtel_conv_window_get_gtkconv_count(win), 3u);
    gtk_window_move(GTK_WINDOW(win->window), 40, 40);
    gtk_window_resize(GTK_WINDOW(win->window), 460, 420);
    // Only the current page's contents are visible, so the same window is pictured twice, once for
    // each kind of conversation.
    moxtel_conv_window_switch_gtkconv(win, pane(bruno));
    ostrel_test::run_for(300);
    EXPECT_FALSE(screenshot_window("conv-several-tabs", win->window).empty());
    moxtel_conv_window_switch_gtkconv(win, pane(chat));
    ostrel_test::run_for(300);
    EXPECT_FALSE(screenshot_window("conv-chat-tab", win->window).empty());
}

TEST_F(Screenshots, AHiddenConversationThenShown)
{
    // The message opens no window, so the first grab shows the screen without it.
    corvax_prefs_set_string("/moxtel/conversations/im/hide_new", "always");
    add_friend(me, "bruno@ostrel.test", "Bruno");
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "Psst, are you there?");
    ostrel_test::run_for(300);
    // The window is moved to 40,40 later, which puts it inside this area. Both grabs use the same
    // rectangle, as same() needs.
    GdkRectangle screen = {0, 0, 640, 480};
    GdkPixbuf *before = grab(screen);
    screenshot_area("conv-hidden", screen.x, screen.y, screen.width, screen.height);
    // The hidden pane comes out through the preference, with no second message.
    corvax_prefs_set_string("/moxtel/conversations/im/hide_new", "never");
    drain();
    ASSERT_FALSE(moxtel_conv_is_hidden(pane(conv)));
    MoxtelWindow *win = pane(conv)->win;
    gtk_window_move(GTK_WINDOW(win->window), 40, 40);
    ostrel_test::run_for(300);
    GdkPixbuf *after = grab(screen);
    EXPECT_FALSE(same(before, after)) << "the window appeared";
    EXPECT_FALSE(screenshot_window("conv-hidden-then-shown", win->window).empty());
    g_object_unref(before);
    g_object_unref(after);
}

TEST_F(Screenshots, TheTrayInItsPendingState)
{
    // The icon has a place on the screen only once a tray has embedded it, and the geometry below
    // depends on that.
    ostrel_test::run_until([] {
        GtkStatusIcon *i = winmoxtel_tray_get_status_icon();
        return i != nullptr && gtk_status_icon_is_embedded(i);
    });
    GtkStatusIcon *icon = winmoxtel_tray_get_status_icon();
    ASSERT_TRUE(icon != nullptr && gtk_status_icon_is_embedded(icon));
    GdkRectangle area;
    ASSERT_TRUE(gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr));
    ostrel_test::run_for(300);
    // The area is measured once and used for both grabs, so they have equal size and differ only
    // in what the tray drew.
    GdkPixbuf *online = grab(area);
    screenshot_area("tray-online", area.x, area.y, area.width, area.height);
    receive(me, "bruno@ostrel.test", "hello");
    ostrel_test::run_for(300);
    GdkPixbuf *pending = grab(area);
    screenshot_area("tray-pending", area.x, area.y, area.width, area.height);
    EXPECT_FALSE(same(online, pending)) << "the pending icon shows";
    // Each grab returned its own pixbuf, and both are released after the comparison.
    g_object_unref(online);
    g_object_unref(pending);
}

} // namespace

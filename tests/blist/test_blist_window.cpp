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
// The friends-list window: menu, pages, closing, minimising, hiding into a tray, position
// memory, the refresh timer and the unread marks of hidden conversations.
#include <gtest/gtest.h>

#include <cstring>

#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/prefs.h>
#include <corvax/signals.h>

#include "blist_env.h"
#include "gtkblist.h"
#include "loopback.h"
#include "platform/clock.h"
#include "testsupport.h"

using namespace blist_test;

namespace {

int handle;
int hiding = 0, unhiding = 0, quiting = 0;
gboolean quiting_answer = TRUE;

void on_hiding(MoxtelBuddyList *) { hiding++; }
void on_unhiding(MoxtelBuddyList *) { unhiding++; }
gboolean on_quiting(gpointer) { quiting++; return quiting_answer; }

class BlistWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        hiding = unhiding = quiting = 0;
        void *h = moxtel_blist_get_handle();
        corvax_signal_connect(h, "gtkblist-hiding", &handle, CORVAX_CALLBACK(on_hiding), nullptr);
        corvax_signal_connect(h, "gtkblist-unhiding", &handle, CORVAX_CALLBACK(on_unhiding),
                              nullptr);
        corvax_signal_connect(h, "quiting", &handle, CORVAX_CALLBACK(on_quiting), nullptr);
        corvax_blist_set_visible(TRUE);
        sync();
    }
    void TearDown() override
    {
        corvax_signals_disconnect_by_handle(&handle);
        wipe();
    }
    GtkWidget *window() { return gtkblist()->window; }
    // Lets the X server answer what was asked so far (maps, unmaps), then the main loop run.
    void sync()
    {
        gdk_display_sync(gdk_display_get_default());
        drain();
    }
    GtkWidget *item(const char *path) { return gtk_item_factory_get_widget(gtkblist()->ift, path); }

    void send_state(GdkWindowState changed, GdkWindowState now)
    {
        GdkEvent *ev = gdk_event_new(GDK_WINDOW_STATE);
        ev->window_state.window = GDK_WINDOW(g_object_ref(window()->window));
        ev->window_state.changed_mask = changed;
        ev->window_state.new_window_state = now;
        gtk_widget_event(window(), ev);
        gdk_event_free(ev);
    }
};

TEST_F(BlistWindow, MenuEntriesNeedAConnection)
{
    for (const char *path : {"/Friends/New Private Message...", "/Friends/View Web Profile...",
                             "/Go 3D!/Go 3D!"})
        EXPECT_FALSE(GTK_WIDGET_SENSITIVE(item(path))) << path;
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(item("/Friends/Quit")));
    new_account("menu@window.test/");
    for (const char *path : {"/Friends/New Private Message...", "/Friends/View Web Profile...",
                             "/Go 3D!/Go 3D!"})
        EXPECT_TRUE(GTK_WIDGET_SENSITIVE(item(path))) << path;
}

TEST_F(BlistWindow, WelcomePageUntilAnAccountIsActive)
{
    drain(1);
    EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(gtkblist()->notebook)), 0);
    new_account("page@window.test/");
    drain(1);
    EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(gtkblist()->notebook)), 1);
}

TEST_F(BlistWindow, ClosingWithoutTrayAsksTheQuitHandlers)
{
    quiting_answer = TRUE; // a handler that stops the quit, as while the 3D client runs
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    ev->any.window = GDK_WINDOW(g_object_ref(window()->window));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    drain();
    EXPECT_EQ(quiting, 1);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(window())) << "the window stays while the quit is refused";

    // Friends > Quit asks the same handlers.
    gtk_menu_item_activate(GTK_MENU_ITEM(item("/Friends/Quit")));
    EXPECT_EQ(quiting, 2);
}

TEST_F(BlistWindow, ClosingWithATrayHidesIntoIt)
{
    moxtel_blist_visibility_manager_add();
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    ev->any.window = GDK_WINDOW(g_object_ref(window()->window));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    sync();
    EXPECT_EQ(quiting, 0);
    EXPECT_EQ(hiding, 1);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(window()));

    // Showing it again from the tray announces the unhiding.
    corvax_blist_set_visible(TRUE);
    sync();
    EXPECT_EQ(unhiding, 1);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(window()));

    // Removing the last manager shows the list; one more keeps the count at 0 and shows it.
    corvax_blist_set_visible(FALSE);
    sync();
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(window()));
    EXPECT_EQ(hiding, 2);
    moxtel_blist_visibility_manager_remove();
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(window()));
    moxtel_blist_visibility_manager_remove();
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(window()));
    corvax_blist_set_visible(FALSE); // without a manager: iconified, never hidden
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(window()));
    EXPECT_EQ(hiding, 2);
}

TEST_F(BlistWindow, MinimisingHidesOnlyWhileATrayCanBringItBack)
{
    send_state(GDK_WINDOW_STATE_ICONIFIED, GDK_WINDOW_STATE_ICONIFIED);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(window())) << "no tray: an ordinary minimised window";

    send_state(GDK_WINDOW_STATE_ICONIFIED, (GdkWindowState)0);
    moxtel_blist_visibility_manager_add();
    send_state(GDK_WINDOW_STATE_ICONIFIED, GDK_WINDOW_STATE_ICONIFIED);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(window()));
    moxtel_blist_visibility_manager_remove();
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(window()));
}

TEST_F(BlistWindow, MaximisedStateIsRemembered)
{
    send_state(GDK_WINDOW_STATE_MAXIMIZED, GDK_WINDOW_STATE_MAXIMIZED);
    EXPECT_TRUE(corvax_prefs_get_bool("/moxtel/blist/list_maximized"));
    send_state(GDK_WINDOW_STATE_MAXIMIZED, (GdkWindowState)0);
    EXPECT_FALSE(corvax_prefs_get_bool("/moxtel/blist/list_maximized"));
}

TEST_F(BlistWindow, PositionOffTheScreenIsBroughtBack)
{
    int sw = gdk_screen_get_width(gdk_screen_get_default());
    struct {
        int x, y, expect_x, expect_y;
    } cases[] = {{5000, 40, sw - 100, 40}, {-400, 40, 100, 40}, {30, 40, 30, 40}};
    moxtel_blist_visibility_manager_add();
    for (auto &c : cases) {
        corvax_blist_set_visible(FALSE);
        sync();
        corvax_prefs_set_int("/moxtel/blist/x", c.x);
        corvax_prefs_set_int("/moxtel/blist/y", c.y);
        corvax_prefs_set_int("/moxtel/blist/width", 250);
        corvax_prefs_set_int("/moxtel/blist/height", 405);
        corvax_blist_set_visible(TRUE);
        sync();
        ostrel_test::run_for(50);
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(window()), &x, &y);
        EXPECT_EQ(x, c.expect_x) << "stored x " << c.x;
        EXPECT_EQ(y, c.expect_y) << "stored x " << c.x;
    }
    moxtel_blist_visibility_manager_remove();
}

TEST_F(BlistWindow, RefreshTimerIsArmedOnce)
{
    moxtel_blist_update_refresh_timeout();
    ASSERT_NE(gtkblist()->refresh_timer, 0u);
    guint armed = plat_clock_pending_timeouts();
    ASSERT_GT(armed, 0u);
    moxtel_blist_update_refresh_timeout();
    EXPECT_NE(gtkblist()->refresh_timer, 0u);
    EXPECT_EQ(plat_clock_pending_timeouts(), armed) << "a second arm added a second timer";
}

TEST_F(BlistWindow, MuteSoundsFollowsTheSoundMethod)
{
    GtkWidget *mute = item("/Tools/Mute Sounds");
    corvax_prefs_set_string("/moxtel/sound/method", "none");
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(mute));
    corvax_prefs_set_string("/moxtel/sound/method", "automatic");
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(mute));
    corvax_prefs_set_bool("/moxtel/sound/mute", TRUE);
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(mute)));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mute), FALSE);
    EXPECT_FALSE(corvax_prefs_get_bool("/moxtel/sound/mute"));
}

TEST_F(BlistWindow, MessageInAHiddenConversationMakesTheNameBold)
{
    CorvaxAccount *account = new_account("unread@window.test/");
    CorvaxBuddy *ivy = friend_of(account, "ivy@window.test", "Ivy", "available");
    drain(11000);
    ASSERT_EQ(row_markup(ivy->node.parent).find("<b>"), std::string::npos);

    // Without a conversation window every conversation is out of sight. The friends list
    // also listens for a conversation being shown, a signal of the conversation module that
    // this build does not have, so the core reports it missing.
    ostrel_test::ExpectLog no_conversations("signals", ostrel_test::LogLevel::Error,
                                            "Signal data for conversation-displayed not found!");
    for (int round = 0; round < 2; round++) {
        CorvaxConversation *conv =
            corvax_conversation_new(CORVAX_CONV_TYPE_IM, account, "ivy@window.test");
        loopback_inject_im(account, "ivy@window.test", "hello <there>", CORVAX_MESSAGE_RECV);
        drain();
        auto *rec = static_cast<MoxtelBlistNode *>(ivy->node.ui_data);
        ASSERT_NE(rec, nullptr);
        EXPECT_TRUE(rec->conv.flags & MOXTEL_BLIST_NODE_HAS_PENDING_MESSAGE);
        EXPECT_EQ(row_markup(ivy->node.parent).rfind("<b>", 0), 0u) << row_markup(ivy->node.parent);
        corvax_conversation_destroy(conv);
        drain();
        EXPECT_EQ(rec->conv.conv, nullptr);
        EXPECT_EQ(rec->conv.flags, 0);
    }
}

} // namespace

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Unread messages outside the windows: the tray's pending state and the friends list's
// marks, which follow the conversations' unseen state.

#include "conv_env.h"

#include <gtest/gtest.h>

#include <corvax/prefs.h>

#include "gtkblist.h"
#include "gtkblist-private.h"
#include "gtkconv-private.h"
#include "gtkdocklet-win32.h"
#include "gtkdocklet.h"
#include "loopback.h"
#include "testsupport.h"
#include "widgets.h"

using namespace conv_test;

namespace {

// Follows unread messages out of the conversation windows, into the tray icon, its tooltip and the
// friends list. The tests let messages arrive through receive(), read the outside state, then end
// it by focusing windows, clicking the tray or turning hiding off. SetUp must find the icon
// embedded before a test runs, because the tests read its picture and visibility. The icon member
// is shared with tooltip(), so a test that changes when the icon shows has to fetch it again.
class Pending : public ConvTest {
protected:
    GtkStatusIcon *icon = nullptr;
    void SetUp() override
    {
        ConvTest::SetUp();
        // The tray embeds the icon through the main loop, so it has to be waited for. The
        // condition is asserted again below, so a wait that ends without it fails here and not
        // inside a test.
        ostrel_test::run_until([] {
            GtkStatusIcon *i = winmoxtel_tray_get_status_icon();
            return i != nullptr && gtk_status_icon_is_embedded(i);
        });
        icon = winmoxtel_tray_get_status_icon();
        ASSERT_TRUE(icon != nullptr && gtk_status_icon_is_embedded(icon)) << "no tray took the icon";
        drain();
    }
    void TearDown() override
    {
        // Put back before the base teardown, so that neither the blinking nor the pending-only
        // mode carries over.
        corvax_prefs_set_bool("/moxtel/docklet/blink", FALSE);
        corvax_prefs_set_string("/moxtel/docklet/show", "always");
        ConvTest::TearDown();
    }
    std::string tooltip()
    {
        // GTK returns a newly allocated string, or null without a tooltip. Null becomes an empty
        // string, so callers can compare and search it directly.
        char *t = gtk_status_icon_get_tooltip_text(icon);
        std::string s = t != nullptr ? t : "";
        g_free(t);
        return s;
    }
};

void focus_window(MoxtelWindow *win)
{
    ostrel_test::give_focus(win->window);
    drain();
}

TEST_F(Pending, TheTrayBlinksAndListsUnreadMessagesUntilTheyAreRead)
{
    corvax_prefs_set_bool("/moxtel/docklet/blink", TRUE);
    // Pictures are compared by pointer: the same state has to bring back the same pixbuf object.
    GdkPixbuf *online = gtk_status_icon_get_pixbuf(icon);
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "one");
    receive(me, "bruno@ostrel.test", "two");
    receive(me, "chen@ostrel.test", "three");
    // Counted per conversation, with the singular for a count of one.
    EXPECT_EQ(tooltip(), "2 unread messages from bruno@ostrel.test\n1 unread message from chen@ostrel.test");
    GdkPixbuf *pending = gtk_status_icon_get_pixbuf(icon);
    EXPECT_NE(pending, online);
    // The first 500 ends in the blank half of a blink, where the icon has no pixbuf, and the
    // second in the visible half.
    drain(500);
    EXPECT_EQ(gtk_status_icon_get_pixbuf(icon), nullptr) << "blinks";
    drain(500);
    EXPECT_EQ(gtk_status_icon_get_pixbuf(icon), pending);

    // Reading both windows ends the pending state.
    for (MoxtelWindow *win : windows())
        focus_window(win);
    EXPECT_EQ(pane(conv)->unseen_state, MOXTEL_UNSEEN_NONE);
    EXPECT_EQ(gtk_status_icon_get_pixbuf(icon), online);
    EXPECT_EQ(tooltip().find("unread"), std::string::npos) << tooltip();
    // Three steps of 500: an icon still blinking would end on the blank half.
    drain(1500);
    EXPECT_EQ(gtk_status_icon_get_pixbuf(icon), online) << "and the blinking";
}

TEST_F(Pending, AClickOnThePendingTrayShowsAHiddenConversation)
{
    // A hidden pane has no window to show its message, so the tray is the way to it.
    corvax_prefs_set_string("/moxtel/conversations/im/hide_new", "always");
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "psst");
    ASSERT_TRUE(moxtel_conv_is_hidden(pane(conv)));
    EXPECT_EQ(tooltip(), "1 unread message from bruno@ostrel.test");
    moxtel_docklet_clicked(1);
    drain();
    EXPECT_FALSE(moxtel_conv_is_hidden(pane(conv)));
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(windows()[0]->window));
}

TEST_F(Pending, InPendingModeTheIconIsThereOnlyWhileMessagesWait)
{
    corvax_prefs_set_string("/moxtel/docklet/show", "pending");
    drain();
    // Fetched anew, since the icon found in SetUp need not be the current one in this mode. No
    // icon and an invisible icon both count as absent.
    icon = winmoxtel_tray_get_status_icon();
    EXPECT_TRUE(icon == nullptr || !gtk_status_icon_get_visible(icon));
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "hello");
    // The lambda stores into the member, so the checks after the wait use the icon it saw last.
    ostrel_test::run_until([&] {
        icon = winmoxtel_tray_get_status_icon();
        return icon != nullptr && gtk_status_icon_get_visible(icon) && gtk_status_icon_is_embedded(icon);
    });
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(gtk_status_icon_get_visible(icon));
    focus_window(pane(conv)->win);
    ostrel_test::run_until([&] {
        GtkStatusIcon *i = winmoxtel_tray_get_status_icon();
        return i == nullptr || !gtk_status_icon_get_visible(i);
    });
    GtkStatusIcon *after = winmoxtel_tray_get_status_icon();
    EXPECT_TRUE(after == nullptr || !gtk_status_icon_get_visible(after));
}

TEST_F(Pending, TheFriendsListMarksFriendsWhoseMessagesAreHidden)
{
    CorvaxBuddy *bruno = add_friend(me, "bruno@ostrel.test", "Bruno");
    corvax_prefs_set_string("/moxtel/conversations/im/hide_new", "always");
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "psst");
    auto *rec = static_cast<MoxtelBlistNode *>(bruno->node.ui_data);
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(rec->conv.flags & MOXTEL_BLIST_NODE_HAS_PENDING_MESSAGE);
    MoxtelBuddyList *gtkblist = moxtel_blist_get_default_gtk_blist();
    ASSERT_NE(gtkblist->menutrayicon, nullptr) << "the pending mark beside the menu";
    char *tip = gtk_widget_get_tooltip_text(gtkblist->menutrayicon);
    // The tooltip uses the friend's alias here, while the senders without a friends list entry
    // appear by address above.
    EXPECT_STREQ(tip, "1 unread message from Bruno");
    g_free(tip);

    // Changing the preference brings out panes that are already hidden. That alone clears both
    // marks; the test gives no window focus.
    corvax_prefs_set_string("/moxtel/conversations/im/hide_new", "never");
    drain();
    ASSERT_FALSE(moxtel_conv_is_hidden(pane(conv)));
    EXPECT_FALSE(rec->conv.flags & MOXTEL_BLIST_NODE_HAS_PENDING_MESSAGE);
    EXPECT_EQ(gtkblist->menutrayicon, nullptr);
}

} // namespace

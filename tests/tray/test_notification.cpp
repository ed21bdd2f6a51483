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

// Friends' presence in the world and the notices that announce them.

#include "config.h"
#include "gtknotification.h"
#include "oaccount.h"
#include "ostrel.h"

#include <corvax/blist.h>
#include <corvax/prefs.h>
#include <platform/clock.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "loopback.h"
#include "testsupport.h"
#include "tray_env.h"

using namespace tray_test;
using namespace ostrel_test;

namespace
{

// Injects a friend's sign-ons, sign-offs and tunes through the loopback protocol and checks which
// notice windows open, what they say and how they move. The fixture signs a member on and puts one
// friend on the roster; a test then injects an event, advances the virtual clock and reads the
// toplevel windows. Injected events open notices only once the quiet time after the member's
// sign-on has passed, so a test has to step over it first. Notices outlive the event that opened
// them, so finish_notices() runs them out between steps and in TearDown.
constexpr guint64 kQuiet = 3000;

// A notice is a visible toplevel holding a widget named lblPlayerName, so the friends list doesn't
// count. GTK lends the widgets, so only the list is freed; the returned pointers go stale once a
// notice closes.
std::vector<GtkWidget *> notices()
{
    std::vector<GtkWidget *> out;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (gtk_widget_get_visible(w) && find_by_name(w, "lblPlayerName") != nullptr)
            out.push_back(w);
    }
    g_list_free(tops);
    return out;
}

std::string label(GtkWidget *notice, const char *id)
{
    GtkWidget *l = find_by_name(notice, id);
    return l != nullptr ? gtk_label_get_text(GTK_LABEL(l)) : "<missing>";
}

/* Moves the clock and lets the toolkit place the windows that moved. */
void advance(guint64 ms)
{
    plat_clock_advance(ms);
    drain();
    gdk_display_sync(gdk_display_get_default());
}

/* Where the server has put a window once the toolkit's moves have all arrived. */
void settled_position(GtkWidget *window, int *x, int *y)
{
    // G_MININT can't be a real coordinate, so the first reading doesn't match and two equal
    // readings in a row are needed. After 40 rounds the last reading stands.
    int px = G_MININT, py = G_MININT;
    for (int i = 0; i < 40; i++) {
        drain();
        gdk_display_sync(gdk_display_get_default());
        ostrel_test::run_for(25);
        gtk_window_get_position(GTK_WINDOW(window), x, y);
        if (*x == px && *y == py)
            return;
        px = *x;
        py = *y;
    }
}

/* Lets every notice slide in, stay and slide out. */
void finish_notices()
{
    // Each step of 10000 ms is longer than the 8000 ms a notice stays. Looking again before each
    // step costs no time when nothing is open.
    for (int i = 0; i < 4 && !notices().empty(); i++)
        plat_clock_advance(10000);
    drain();
}

class NoticeTest : public ::testing::Test
{
protected:
    // The world account and the preferences carry over between tests, so the zone and the switches
    // are reset before the member signs on. If the sign-on time is still 0, the fatal assertion
    // skips the test body, but TearDown still runs.
    void SetUp() override
    {
        wipe_accounts();
        activate_status(CORVAX_STATUS_AVAILABLE);
        corvax_prefs_set_bool("/ostrel/notification/friend_online", TRUE);
        corvax_prefs_set_bool("/ostrel/notification/friend_in_world", TRUE);
        corvax_prefs_set_bool("/ostrel/notification/friend_in_zone", FALSE);
        ostrel_accountSetZone(ostrel_getAccount(), nullptr, nullptr);
        me = world_core_account("bob");
        ASSERT_NE(ostrel_getSignedOnTime(), 0u) << "the world layer did not see the sign-on";
        friend_name = std::string("alice@") + ostrel_getIMServer();
        loopback_inject_roster(me, friend_name.c_str(), "Alice", "Friends");
        drain();
    }

    void TearDown() override
    {
        finish_notices();
        corvax_prefs_set_bool("/ostrel/notification/friend_online", FALSE);
        wipe_accounts();
    }

    void past_quiet_time() { plat_clock_advance(kQuiet + 1); }
    CorvaxBuddy *buddy() { return corvax_find_buddy(me, friend_name.c_str()); }
    void online()
    {
        loopback_inject_presence(me, friend_name.c_str(), "available", nullptr), drain();
    }
    void offline()
    {
        loopback_inject_presence(me, friend_name.c_str(), "offline", nullptr), drain();
    }
    void tune(const char *title, const char *url)
    {
        loopback_inject_tune(me, friend_name.c_str(), title, url), drain();
    }

    CorvaxAccount *me = nullptr;
    std::string friend_name;
};

TEST_F(NoticeTest, PresenceOfAFriend)
{
    ASSERT_NE(buddy(), nullptr);
    gboolean in_world = TRUE;
    // The outputs start with wrong values, TRUE and a non-null text, so the checks prove that the
    // call overwrites them even when it answers FALSE.
    static gchar stale[] = "stale";
    gchar *user = nullptr, *location = stale;
    EXPECT_FALSE(ostrel_checkBuddyPresence(buddy(), &in_world, &user, &location));
    EXPECT_FALSE(in_world);
    EXPECT_STREQ(user, "alice");
    EXPECT_EQ(location, nullptr);
    g_free(user);

    online();
    EXPECT_TRUE(ostrel_checkBuddyPresence(buddy(), &in_world, nullptr, &location));
    EXPECT_FALSE(in_world);
    EXPECT_EQ(location, nullptr);

    tune("Plaza", "ostrel://world/plaza");
    EXPECT_TRUE(ostrel_checkBuddyPresence(buddy(), &in_world, &user, &location));
    EXPECT_TRUE(in_world);
    EXPECT_STREQ(location, "Plaza");
    g_free(user);
    g_free(location);
    EXPECT_TRUE(ostrel_checkBuddyPresence(buddy(), nullptr, nullptr, nullptr));
}

// The online() calls inject the same presence and differ in time: the first falls within the quiet
// time and is silent, the second comes 3001 ms later and opens a notice.
TEST_F(NoticeTest, SignOnNoticeOnlyAfterTheQuietTime)
{
    online();
    EXPECT_TRUE(notices().empty())
        << "friends already online at the member's sign-on are not announced";
    offline();
    plat_clock_advance(kQuiet + 1);
    online();
    auto shown = notices();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(label(shown[0], "lblPlayerName"), "Alice");
    EXPECT_EQ(label(shown[0], "lblActivity"), "signed on");
    EXPECT_FALSE(gtk_widget_get_visible(find_by_name(shown[0], "btnMeetIn3D")));

    corvax_prefs_set_bool("/ostrel/notification/friend_online", FALSE);
    finish_notices();
    offline();
    online();
    EXPECT_TRUE(notices().empty());
}

// Coming online inside the quiet time keeps the sign-on silent, so the one notice found is the
// in-world notice. Alias and zone name hold markup characters, which the labels must show as
// typed.
TEST_F(NoticeTest, InWorldNoticeSlidesInStaysAndSlidesOut)
{
    corvax_blist_alias_buddy(buddy(), "<Bob & Co>");
    online();
    past_quiet_time();
    tune("Plaza <1>", "ostrel://world/plaza");
    auto shown = notices();
    ASSERT_EQ(shown.size(), 1u);
    GtkWidget *n = shown[0];
    EXPECT_EQ(label(n, "lblPlayerName"), "<Bob & Co>");
    EXPECT_EQ(label(n, "lblActivity"), "Plaza <1>");
    EXPECT_TRUE(gtk_widget_get_visible(find_by_name(n, "btnMeetIn3D")));

    GdkScreen *screen = gdk_screen_get_default();
    GdkRectangle mon;
    gdk_screen_get_monitor_geometry(screen, 0, &mon);
    int right = mon.x + mon.width, bottom = mon.y + mon.height;
    int x, y;
    settled_position(n, &x, &y);
    EXPECT_EQ(x, right - 230);
    EXPECT_EQ(y, bottom) << "starts just below the screen";

    // The slide is checked midway and at its end: after 260 ms the top edge lies strictly between
    // bottom and bottom - 88, after 520 ms it has reached at least bottom - 88.
    advance(13 * 20);
    settled_position(n, &x, &y);
    EXPECT_LT(y, bottom);
    EXPECT_GT(y, bottom - 88);
    advance(13 * 20);
    settled_position(n, &x, &y);
    EXPECT_EQ(x, right - 230);
    EXPECT_LE(y, bottom - 88);
    EXPECT_GE(y, mon.y);
    drain();
    std::string path = screenshot("notice", x - 20, y - 20, 270, 128);
    EXPECT_FALSE(path.empty());

    // It stays, then goes down the way it came.
    advance(7999);
    int sy;
    settled_position(n, &x, &sy);
    EXPECT_EQ(sy, y);
    // After 7999 ms nothing had moved. One more millisecond completes 8000, and 260 ms later the
    // notice is on its way down but still open; another 273 ms closes it.
    advance(1 + 13 * 20);
    ASSERT_EQ(notices().size(), 1u);
    settled_position(n, &x, &sy);
    EXPECT_GT(sy, y);
    advance(13 * 21);
    drain();
    EXPECT_TRUE(notices().empty());
}

// The already_in_world flag on the buddy's list node marks a stay in progress. It holds while the
// friend changes zones and is cleared on going offline, which makes the next arrival news again.
TEST_F(NoticeTest, InWorldNoticeOncePerStay)
{
    online();
    past_quiet_time();
    tune("Plaza", "ostrel://world/plaza");
    EXPECT_EQ(notices().size(), 1u);
    finish_notices();
    tune("Garden", "ostrel://world/garden");
    EXPECT_TRUE(notices().empty()) << "moving from zone to zone is not announced again";
    EXPECT_TRUE(corvax_blist_node_get_bool(CORVAX_BLIST_NODE(buddy()), "already_in_world"));

    offline();
    EXPECT_FALSE(corvax_blist_node_get_bool(CORVAX_BLIST_NODE(buddy()), "already_in_world"));
    // Back online, still in the world: announced again (beside the sign-on notice).
    online();
    std::vector<std::string> activities;
    for (GtkWidget *n : notices())
        activities.push_back(label(n, "lblActivity"));
    // The order of toplevel windows isn't fixed, so the texts are sorted first; an upper-case G
    // sorts before a lower-case s.
    std::sort(activities.begin(), activities.end());
    EXPECT_EQ(activities, (std::vector<std::string>{"Garden", "signed on"}));
}

TEST_F(NoticeTest, ZoneNoticeAtEveryArrivalInTheMembersZone)
{
    corvax_prefs_set_bool("/ostrel/notification/friend_in_world", FALSE);
    corvax_prefs_set_bool("/ostrel/notification/friend_in_zone", TRUE);
    // The member's zone address differs from the friend's tune in letter case, and the two must
    // still match.
    ostrel_accountSetZone(ostrel_getAccount(), "Plaza", "OSTREL://World/Plaza");
    online();
    past_quiet_time();
    tune("Garden", "ostrel://world/garden");
    EXPECT_TRUE(notices().empty());
    for (int i = 0; i < 2; i++) {
        tune("Plaza", "ostrel://world/plaza");
        EXPECT_EQ(notices().size(), 1u) << "arrival " << i;
        finish_notices();
        tune("Garden", "ostrel://world/garden");
    }
    EXPECT_TRUE(corvax_blist_node_get_bool(CORVAX_BLIST_NODE(buddy()), "already_in_world"));
}

TEST_F(NoticeTest, TunesOutsideTheWorldAreNeverAnnounced)
{
    online();
    past_quiet_time();
    for (const char *url : {"http://radio.example/song", "ostrel:/half", ""}) {
        SCOPED_TRACE(url);
        tune("A song", url);
        EXPECT_TRUE(notices().empty());
    }
    // Nor is anything within the quiet time after the member's sign-on.
    wipe_accounts();
    // The wipe deleted the account that me pointed to, so it's replaced before further injections.
    // The clock isn't advanced before the tune, which keeps it inside the quiet time.
    me = world_core_account("bob");
    loopback_inject_roster(me, friend_name.c_str(), "Alice", "Friends");
    online();
    tune("Plaza", "ostrel://world/plaza");
    EXPECT_TRUE(notices().empty());
}

TEST_F(NoticeTest, CleanupClosesNoticesAndTheirTimers)
{
    guint before = plat_clock_pending_timeouts();
    ASSERT_NE(showNotification(nullptr, "Carol", "signed on", FALSE, 8000), nullptr);
    ASSERT_NE(showNotification(nullptr, "Dave", "Plaza", TRUE, 8000), nullptr);
    EXPECT_EQ(notices().size(), 2u) << "several notices may be open at once";
    EXPECT_EQ(plat_clock_pending_timeouts(), before + 2);
    cleanupNotification();
    drain();
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(plat_clock_pending_timeouts(), before);
    // Passing 20000 ms would run a timer that had outlived its window.
    plat_clock_advance(20000);
    initNotification();
}

TEST_F(NoticeTest, MissingLayoutShowsNothing)
{
    // This layout has the window but none of the labels, so showNotification() must log the error
    // and return null.
    TempDir dir;
    write_file(dir.file("notification.xml"),
               "<interface><object class=\"GtkWindow\" id=\"window\"/></interface>");
    g_setenv("OSTREL_INSTALL_DIR", dir.path().c_str(), TRUE);
    ExpectLog failed("ostrel-notify", LogLevel::Error, "Failed creating notification window, missing or bad resource?");
    EXPECT_EQ(showNotification(nullptr, "Carol", "signed on", FALSE, 8000), nullptr);
    // The EXPECT above, unlike an ASSERT, lets the test reach this line, without which later tests
    // would look for layouts in the temporary directory.
    g_setenv("OSTREL_INSTALL_DIR", OSTREL_TREE, TRUE);
    drain();
    EXPECT_TRUE(notices().empty());
}

} // namespace

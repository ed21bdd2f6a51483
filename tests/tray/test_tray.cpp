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

// The tray icon under a real system tray: embedding, the friends list's visibility, the
// icon's states, its menu and its clicks.

#include "gtkblist.h"
#include "gtkdocklet-win32.h"
#include "gtkdocklet.h"
#include "gtklogin.h"
#include "oaccount.h"
#include "ostrel.h"

#include <corvax/prefs.h>
#include <corvax/savedstatus.h>
#include <corvax/signals.h>
#include <platform/clock.h>

#include <gtest/gtest.h>

#include "loopback.h"
#include "testsupport.h"
#include "tray_env.h"
#include "tray_util.h"

using namespace tray_test;
using ostrel_test::run_until;

namespace
{


// Drives the tray icon inside a system tray with simulated clicks and checks what the member would
// see: picture, tooltip, menu items, friends list and balloon. The state shown comes from two
// sources, the saved status set by activate_status() and the loopback connection opened by
// world_core_account(). The world account, the friends list and the preferences carry over from
// test to test, so the fixture resets the common ones and a test puts back what else it changes.
// open_menu() waits for the menu after a right click, and other windows are awaited with
// run_until(), since they can appear after the call has returned.
std::string tooltip(GtkStatusIcon *icon)
{
    gchar *t = gtk_status_icon_get_tooltip_text(icon);
    std::string s = t != nullptr ? t : "";
    g_free(t);
    return s;
}

GtkWidget *blist_window()
{
    MoxtelBuddyList *gtkblist = moxtel_blist_get_default_gtk_blist();
    return gtkblist != nullptr ? gtkblist->window : nullptr;
}

bool item_shown(GtkWidget *menu, const char *id)
{
    GtkWidget *item = find_by_name(menu, id);
    return item != nullptr && gtk_widget_get_visible(item);
}

bool item_sensitive(GtkWidget *menu, const char *id)
{
    GtkWidget *item = find_by_name(menu, id);
    return item != nullptr && gtk_widget_get_sensitive(item);
}

// The menu may appear after the click has returned, hence the wait. If it doesn't come in time the
// result is null, which callers must check before using it.
GtkWidget *open_menu()
{
    click_icon(3);
    run_until([] { return shown_tray_menu() != nullptr; });
    return shown_tray_menu();
}

// Only the address matters: it marks the signals and preference callbacks that a test connects, so
// that they can be disconnected together.
char test_handle;

class TrayTest : public ::testing::Test
{
protected:
    // The wipe also clears a login failure or deferral set by the last test, so a test starts
    // without an account and with an available saved status. The preference is set before the icon
    // is fetched, as another value can leave no icon.
    void SetUp() override
    {
        wipe_accounts();
        activate_status(CORVAX_STATUS_AVAILABLE);
        corvax_prefs_set_string("/moxtel/docklet/show", "always");
        icon = embedded_icon();
        ASSERT_NE(icon, nullptr) << "the system tray did not embed the icon";
    }

    // Handlers go first, because their data points to local variables of the test that has just
    // ended. This also runs after a failed ASSERT, which may have left a handler, a menu or a
    // window behind.
    void TearDown() override
    {
        corvax_signals_disconnect_by_handle(&test_handle);
        corvax_prefs_disconnect_by_handle(&test_handle);
        popdown_tray_menu();
        ostrel_hideLoginWindow();
        destroy_message_dialogs();
        wipe_accounts();
    }

    // Fetched from the tray and not unreferenced here. It must be fetched again after the
    // preference or an uninit has removed the icon.
    GtkStatusIcon *icon = nullptr;
};

// An iconified window still counts as visible to GTK, so waiting for visible to turn false tells
// real hiding from iconifying. Showing is judged by mapped, which turns true only when the window
// is put on the screen.
TEST_F(TrayTest, EmbeddedIconHidesTheFriendsListInsteadOfIconifying)
{
    GtkWidget *window = blist_window();
    ASSERT_NE(window, nullptr);
    corvax_blist_set_visible(TRUE);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));
    corvax_blist_set_visible(FALSE);
    EXPECT_TRUE(run_until([&] { return !gtk_widget_get_visible(window); }));
    /* Back out of the tray. */
    corvax_blist_set_visible(TRUE);
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));
    corvax_blist_set_visible(FALSE);
    drain();
}

TEST_F(TrayTest, IconFollowsConnectingOnlineAwayAndOffline)
{
    // Deferral must be on before the account is created, since world_core_account() starts the
    // login at once. The login then stays in the connecting state until loopback_finish_login().
    loopback_set_login_deferred(TRUE);
    CorvaxAccount *a = world_core_account("bob");
    EXPECT_TRUE(icon_shows(icon, "moxtel-tray-connect"));

    loopback_finish_login(a);
    drain();
    EXPECT_TRUE(icon_shows(icon, "moxtel-tray-available"));
    CorvaxSavedStatus *current = corvax_savedstatus_get_current();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(tooltip(icon), std::string("Ostrel - ") + corvax_savedstatus_get_title(current));

    activate_status(CORVAX_STATUS_AWAY);
    EXPECT_TRUE(icon_shows(icon, "moxtel-tray-away"));
    EXPECT_EQ(tooltip(icon), std::string("Ostrel - ") +
                                 corvax_savedstatus_get_title(corvax_savedstatus_get_current()));

    activate_status(CORVAX_STATUS_OFFLINE);
    EXPECT_TRUE(icon_shows(icon, "moxtel-tray-offline"));
}

// Signed out by the server, not by the member: the saved status still says available, but
// the icon, its tooltip and its menu say what the connection is.
TEST_F(TrayTest, IconFollowsTheConnectionAfterARefusedPasswordOrALostOne)
{
    // The two endings need different moments: a refusal is armed before the account connects,
    // while a lost connection needs a login that has succeeded. The lambdas capture nothing, so
    // they convert to plain function pointers.
    struct Case {
        const char *name;
        void (*end)(CorvaxAccount *);
    } cases[] = {
        {"refused password",
         [](CorvaxAccount *) { loopback_set_login_failure(CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED, "Not authorized"); }},
        {"lost connection", [](CorvaxAccount *a) { loopback_inject_disconnect(a); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wipe_accounts();
        activate_status(CORVAX_STATUS_AVAILABLE);
        bool refused = strcmp(c.name, "refused password") == 0;
        if (refused)
            c.end(nullptr);
        CorvaxAccount *a = world_core_account("bob");
        if (!refused) {
            ASSERT_TRUE(corvax_account_is_connected(a));
            ASSERT_TRUE(icon_shows(icon, "moxtel-tray-available"));
            c.end(a);
        }
        // The core ends a failed connection on its next turn.
        plat_clock_advance(1);
        drain();
        ASSERT_FALSE(corvax_account_is_connected(a));
        EXPECT_TRUE(icon_shows(icon, "moxtel-tray-offline"));
        // The saved status is still the available one, so a tooltip built from its title would
        // contradict the connection.
        EXPECT_EQ(tooltip(icon), "Ostrel - Offline");
        GtkWidget *menu = open_menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(item_shown(menu, "itmSignIn"));
        EXPECT_TRUE(item_sensitive(menu, "itmSignIn"));
        EXPECT_FALSE(item_shown(menu, "itmSignOut"));
        EXPECT_FALSE(item_shown(menu, "itmGo3D"));
        // Closed before the next case, or open_menu() could return the menu made for this one.
        popdown_tray_menu();
    }
}

TEST_F(TrayTest, MenuShowsTheItemsOfTheState)
{
    struct Case {
        const char *name;
        bool account, deferred;
        bool sign_in, sign_in_sensitive, sign_out, friends, go3d;
    };
    // Connecting is the case where the sign-in item is shown but greyed out, while the items that
    // need a connection are still hidden. In the online case sign_in_sensitive isn't looked at,
    // because the item is hidden.
    const Case cases[] = {
        {"offline", false, false, true, true, false, false, false},
        {"connecting", true, true, true, false, false, false, false},
        {"online", true, false, false, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wipe_accounts();
        if (c.account) {
            loopback_set_login_deferred(c.deferred);
            world_core_account("bob");
        }
        GtkWidget *menu = open_menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(item_shown(menu, "itmSignIn"), c.sign_in);
        if (c.sign_in) {
            EXPECT_EQ(item_sensitive(menu, "itmSignIn"), c.sign_in_sensitive);
        }
        EXPECT_EQ(item_shown(menu, "itmSignOut"), c.sign_out);
        EXPECT_EQ(item_shown(menu, "itmFriends"), c.friends);
        EXPECT_EQ(item_shown(menu, "itmGo3D"), c.go3d);
        EXPECT_TRUE(item_shown(menu, "itmMute"));
        EXPECT_TRUE(item_shown(menu, "itmQuit"));
        if (strcmp(c.name, "online") == 0) {
            std::string path = screenshot_window("tray-menu", gtk_widget_get_toplevel(menu), 0);
            EXPECT_FALSE(path.empty());
            GdkRectangle area;
            gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr);
            // The region starts 320 pixels left of the icon's right edge and 240 above its top.
            // With an icon at x 1000 and 22 wide it spans 702 to 1042, so 20 pixels to the right
            // of the icon are included; screenshot() cuts off what lies beyond the screen.
            screenshot("tray-menu-and-icon", area.x + area.width - 320, area.y - 240, 340,
                       240 + area.height);
        }
        popdown_tray_menu();
    }
}

int mute_callbacks = 0;

void count_mute(const char *, CorvaxPrefType, gconstpointer, gpointer)
{
    mute_callbacks++;
}

// Changing a check item's state by code emits the same signals as a click. If the menu set its
// items with live handlers, opening it could flip the mute preference or show the friends list, so
// both counters must stay at 0.
TEST_F(TrayTest, OpeningTheMenuChangesNothing)
{
    world_core_account("bob");
    corvax_prefs_set_bool("/moxtel/sound/mute", TRUE);
    GtkWidget *window = blist_window();
    ASSERT_NE(window, nullptr);
    corvax_blist_set_visible(FALSE);
    drain();
    int unhiding = 0;
    corvax_signal_connect(
        moxtel_blist_get_handle(), "gtkblist-unhiding", &test_handle,
        CORVAX_CALLBACK(+[](MoxtelBuddyList *, gpointer data) { (*static_cast<int *>(data))++; }),
        &unhiding);
    // Reset after the preference was set to TRUE and just before connecting, so that only changes
    // made by the menu are counted.
    mute_callbacks = 0;
    corvax_prefs_connect_callback(&test_handle, "/moxtel/sound/mute", count_mute, nullptr);

    GtkWidget *menu = open_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(find_by_name(menu, "itmMute"))));
    EXPECT_EQ(mute_callbacks, 0);
    EXPECT_EQ(unhiding, 0);
    EXPECT_FALSE(gtk_widget_get_visible(window));

    // Disconnected before the preference is put back, so that this change doesn't reach the
    // counter, and before unhiding goes out of scope.
    corvax_signals_disconnect_by_handle(&test_handle);
    corvax_prefs_disconnect_by_handle(&test_handle);
    corvax_prefs_set_bool("/moxtel/sound/mute", FALSE);
}

// The steps build on each other: the friends item shows the list and its second activation hides
// it; signing out clears the password, and that makes the later sign-in open the window.
// Activating an item closes the menu, so it's opened anew for each one.
TEST_F(TrayTest, MenuItemsRunTheirActions)
{
    world_core_account("bob");
    OstrelAccount *world = ostrel_getAccount();
    ASSERT_NE(world, nullptr);
    corvax_prefs_set_bool("/moxtel/sound/mute", FALSE);

    // Mute.
    GtkWidget *menu = open_menu();
    ASSERT_NE(menu, nullptr);
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), find_by_name(menu, "itmMute"), TRUE);
    EXPECT_TRUE(run_until([] { return corvax_prefs_get_bool("/moxtel/sound/mute") == TRUE; }));
    corvax_prefs_set_bool("/moxtel/sound/mute", FALSE);
    popdown_tray_menu();

    // Friends list: the check item shows and hides it.
    GtkWidget *window = blist_window();
    menu = open_menu();
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), find_by_name(menu, "itmFriends"), TRUE);
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));
    menu = open_menu();
    EXPECT_TRUE(
        gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(find_by_name(menu, "itmFriends"))));
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), find_by_name(menu, "itmFriends"), TRUE);
    EXPECT_TRUE(run_until([&] { return !gtk_widget_get_visible(window); }));

    // Quit asks the friends list's "quiting" handlers first; TRUE keeps the program running.
    int asked = 0;
    corvax_signal_connect(moxtel_blist_get_handle(), "quiting", &test_handle,
                          CORVAX_CALLBACK(+[](gpointer, gpointer data) -> gboolean {
                              (*static_cast<int *>(data))++;
                              return TRUE;
                          }),
                          &asked);
    menu = open_menu();
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), find_by_name(menu, "itmQuit"), TRUE);
    drain();
    // The handler writes to a local variable and vetoes quitting, so it's removed as soon as its
    // work is done.
    corvax_signals_disconnect_by_handle(&test_handle);
    EXPECT_GE(asked, 1);
    EXPECT_NE(winmoxtel_tray_get_status_icon(), nullptr);

    // Sign out: offline, and the stored password is forgotten.
    ostrel_accountSetPassword(world, "bobpass");
    menu = open_menu();
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), find_by_name(menu, "itmSignOut"), TRUE);
    drain();
    ASSERT_NE(corvax_savedstatus_get_current(), nullptr);
    EXPECT_EQ(corvax_savedstatus_get_type(corvax_savedstatus_get_current()), CORVAX_STATUS_OFFLINE);
    EXPECT_EQ(ostrel_accountGetPassword(world), nullptr);
    EXPECT_TRUE(icon_shows(icon, "moxtel-tray-offline"));

    // Sign in without a stored password opens the sign-in window.
    menu = open_menu();
    ASSERT_TRUE(item_shown(menu, "itmSignIn"));
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), find_by_name(menu, "itmSignIn"), TRUE);
    drain();
    EXPECT_NE(ostrel_getLoginWindow(), nullptr);
}

TEST_F(TrayTest, MenuGoesAwayWhenThePointerLeavesIt)
{
    GtkWidget *menu = open_menu();
    ASSERT_NE(menu, nullptr);
    auto crossing = [&](GdkEventType type) {
        GdkEvent *ev = gdk_event_new(type);
        // Freeing the event drops a reference on its window, so the event has to hold one of its
        // own.
        ev->crossing.window = GDK_WINDOW(g_object_ref(menu->window));
        ev->crossing.detail = GDK_NOTIFY_ANCESTOR;
        ev->crossing.send_event = TRUE;
        gtk_widget_event(menu, ev);
        gdk_event_free(ev);
    };
    // Leaving and coming back within half a second keeps it.
    crossing(GDK_LEAVE_NOTIFY);
    plat_clock_advance(400);
    crossing(GDK_ENTER_NOTIFY);
    plat_clock_advance(400);
    drain();
    // By now 800 ms have passed since the leave, more than the half second, so the menu survives
    // only if the enter event cancelled the countdown.
    EXPECT_NE(shown_tray_menu(), nullptr);
    crossing(GDK_LEAVE_NOTIFY);
    plat_clock_advance(499);
    drain();
    EXPECT_NE(shown_tray_menu(), nullptr);
    // 499 ms weren't enough; this one completes the 500 and closes the menu.
    plat_clock_advance(1);
    drain();
    EXPECT_EQ(shown_tray_menu(), nullptr);
}

TEST_F(TrayTest, MissingMenuLayoutShowsNoMenu)
{
    ostrel_test::TempDir dir;
    g_setenv("OSTREL_INSTALL_DIR", dir.path().c_str(), TRUE);
    ostrel_test::ExpectLog unreadable("docklet", ostrel_test::LogLevel::Warning, "traymenu.xml: Failed to open file *");
    ostrel_test::ExpectLog failed("ostrel", ostrel_test::LogLevel::Error, "Tray menu instantiation failed, missing traymenu.xml?");
    // Clicked directly, because open_menu() would wait for a menu that doesn't come.
    click_icon(3);
    // Restored before the check, so that later clicks and tests find the real layouts whatever its
    // outcome.
    g_setenv("OSTREL_INSTALL_DIR", OSTREL_TREE, TRUE);
    EXPECT_EQ(shown_tray_menu(), nullptr);
    // The next right click finds the layout again.
    EXPECT_NE(open_menu(), nullptr);
}

// The password is cleared first because the world account keeps the one a former test gave it, and
// the sign-in window is expected only without one. The checks for no window follow a click at
// once, while those for a window wait.
TEST_F(TrayTest, ClicksOnTheIcon)
{
    // Offline and not connecting: a double click starts a sign-in (the window, without a password).
    ostrel_accountSetPassword(ostrel_getAccount(), nullptr);
    click_icon(1);
    EXPECT_EQ(ostrel_getLoginWindow(), nullptr) << "a single click does nothing";
    click_icon(2);
    EXPECT_EQ(ostrel_getLoginWindow(), nullptr) << "nor does the middle button";
    click_icon(1, true);
    EXPECT_TRUE(run_until([] { return ostrel_getLoginWindow() != nullptr; }));
    ostrel_hideLoginWindow();

    // While the world account resolves its name, the click is ignored.
    ostrel_accountSetResolvingUserName(ostrel_getAccount(), TRUE);
    click_icon(1, true);
    EXPECT_EQ(ostrel_getLoginWindow(), nullptr);
    // The flag sits on the shared world account and would make later double clicks do nothing.
    ostrel_accountSetResolvingUserName(ostrel_getAccount(), FALSE);

    // Online: the friends list comes up.
    world_core_account("bob");
    GtkWidget *window = blist_window();
    click_icon(1, true);
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));
    corvax_blist_set_visible(FALSE);
    drain();
}

// The preference decides two things at once: whether the icon exists and whether hiding the
// friends list really hides it. The fixture's icon pointer is stale after the first change, so
// embedded_icon() is called after each return to always.
TEST_F(TrayTest, ShowPreferenceRemovesAndRestoresTheIcon)
{
    GtkWidget *window = blist_window();
    corvax_prefs_set_string("/moxtel/docklet/show", "never");
    drain();
    EXPECT_EQ(winmoxtel_tray_get_status_icon(), nullptr);
    // Without the tray the friends list is no longer hidden into it.
    corvax_blist_set_visible(TRUE);
    run_until([&] { return gtk_widget_get_mapped(window); });
    corvax_blist_set_visible(FALSE);
    drain();
    EXPECT_TRUE(gtk_widget_get_visible(window));

    // Back: the icon embeds again and still follows the status.
    corvax_prefs_set_string("/moxtel/docklet/show", "always");
    GtkStatusIcon *again = embedded_icon();
    ASSERT_NE(again, nullptr);
    world_core_account("bob");
    EXPECT_TRUE(icon_shows(again, "moxtel-tray-available"));
    corvax_blist_set_visible(FALSE);
    EXPECT_TRUE(run_until([&] { return !gtk_widget_get_visible(window); }));

    // Pending: nothing unread, so no icon, and the list is managed no more.
    corvax_prefs_set_string("/moxtel/docklet/show", "pending");
    drain();
    EXPECT_EQ(winmoxtel_tray_get_status_icon(), nullptr);
    corvax_prefs_set_string("/moxtel/docklet/show", "always");
    icon = embedded_icon();
    ASSERT_NE(icon, nullptr);
    activate_status(CORVAX_STATUS_AWAY);
    EXPECT_TRUE(icon_shows(icon, "moxtel-tray-away"));
}

TEST_F(TrayTest, UninitLeavesNothingConnected)
{
    GtkWidget *window = blist_window();
    corvax_blist_set_visible(FALSE);
    drain();
    ASSERT_FALSE(gtk_widget_get_visible(window));

    moxtel_docklet_uninit();
    drain();
    EXPECT_EQ(winmoxtel_tray_get_status_icon(), nullptr);
    // Shutting down does not bring the friends list back.
    EXPECT_FALSE(gtk_widget_get_visible(window));
    // Neither the preference nor the core's signals reach the tray any more.
    corvax_prefs_set_string("/moxtel/docklet/show", "never");
    // Going through never first makes this a real change of value, which would reach a handler
    // that was still connected.
    corvax_prefs_set_string("/moxtel/docklet/show", "always");
    world_core_account("bob");
    drain();
    EXPECT_EQ(winmoxtel_tray_get_status_icon(), nullptr);

    // Brings the docklet back for the remaining tests. The account signed on while the docklet was
    // away, so the icon must take its picture from the current state instead of waiting for a
    // signal.
    moxtel_docklet_init();
    icon = embedded_icon();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon_shows(icon, "moxtel-tray-available"));
}

TEST_F(TrayTest, BalloonBesideTheIconWithoutANotificationService)
{
    moxtel_docklet_balloon("Title", nullptr, 1000);
    drain();
    EXPECT_EQ(winmoxtel_tray_get_balloon_window(), nullptr) << "no message, no balloon";

    // Markup and a percent sign in the texts must appear as typed, neither parsed nor used as a
    // format.
    moxtel_docklet_balloon("Bob <b>&", "says <i>%s</i> & more", -5);
    drain();
    GtkWidget *balloon = winmoxtel_tray_get_balloon_window();
    ASSERT_NE(balloon, nullptr);
    EXPECT_TRUE(gtk_widget_get_mapped(balloon));
    GList *labels = nullptr;
    // The labels sit in a container two levels below the window. Appending to an empty list
    // changes its head, so the lambda gets a pointer to the head itself.
    gtk_container_forall(
        GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(balloon))))),
        [](GtkWidget *w, gpointer data) {
            *static_cast<GList **>(data) = g_list_append(*static_cast<GList **>(data), w);
        },
        &labels);
    ASSERT_EQ(g_list_length(labels), 2u);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(labels->data)), "Bob <b>&");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(labels->next->data)), "says <i>%s</i> & more");
    g_list_free(labels);

    // Beside the icon: above a tray at the bottom of the screen.
    GdkRectangle area;
    ASSERT_TRUE(gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr));
    int x, y;
    gtk_window_get_position(GTK_WINDOW(balloon), &x, &y);
    EXPECT_LT(y, area.y);
    EXPECT_LE(x + balloon->allocation.width, gdk_screen_get_width(gdk_screen_get_default()));

    // A negative time-out still leaves the balloon up for the minimum.
    plat_clock_advance(2999);
    EXPECT_NE(winmoxtel_tray_get_balloon_window(), nullptr);
    // With this step 3000 ms have passed, the minimum that replaced the -5.
    plat_clock_advance(1);
    EXPECT_EQ(winmoxtel_tray_get_balloon_window(), nullptr);
}

TEST_F(TrayTest, TooltipIsBoundedAndBlankIconClears)
{
    std::string long_tip;
    for (int i = 0; i < 200; i++)
        long_tip += "\xc3\xa9"; // two bytes a character
    winmoxtel_tray_set_tooltip(long_tip.c_str());
    std::string tip = tooltip(icon);
    // The 200 characters take 400 bytes, but the limit counts characters: 127 of them are 254
    // bytes here. A cut inside a two-byte pair would fail the UTF-8 check.
    EXPECT_EQ(g_utf8_strlen(tip.c_str(), -1), 127);
    EXPECT_TRUE(g_utf8_validate(tip.c_str(), -1, nullptr));
    winmoxtel_tray_set_tooltip(nullptr);
    EXPECT_EQ(tooltip(icon), "Ostrel");

    winmoxtel_tray_blank_icon();
    EXPECT_EQ(gtk_status_icon_get_pixbuf(icon), nullptr);
    moxtel_docklet_update_icon();
    EXPECT_NE(gtk_status_icon_get_pixbuf(icon), nullptr);
}

} // namespace

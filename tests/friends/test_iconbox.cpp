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
// The status selector's buddy-icon box: the picture it shows, files dropped or chosen, its
// menu, a box for one account, and a picture an outside link offers.
#include <gtest/gtest.h>

#include <corvax/buddyicon.h>
#include <corvax/core.h>
#include <corvax/prefs.h>
#include <corvax/savedstatus.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include <string>
#include <vector>

#include "friends_util.h"
#include "gtk_drops.h"
#include "gtk_pictures.h"
#include "gtkblist-private.h"
#include "gtkstatusbox.h"
#include "gtkutils_icons.h"
#include "loopback.h"
#include "testsupport.h"
#include "web_server.h"

using namespace friends_test;
using ostrel_test::ExpectLog;
using ostrel_test::LogLevel;

namespace {

// The picture shared by the accounts that have none of their own, stored as a file path; an empty
// path means no picture.
constexpr const char *kPref = "/moxtel/accounts/buddyicon";

// Joins the path without creating anything, so a test can also name a file that does not exist.
std::string user_file(const char *name) { return std::string(corvax_user_dir()) + "/" + name; }

// The path must be absolute: g_filename_to_uri returns NULL for a relative one, and a std::string
// cannot be built from NULL.
std::string file_uri(const std::string &path)
{
    gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri;
    g_free(uri);
    return out;
}

// An unset preference may be NULL, which becomes an empty string here so that tests can compare
// the result directly.
std::string pref() { return corvax_prefs_get_path(kPref) != nullptr ? corvax_prefs_get_path(kPref) : ""; }

// The lookup hands over a reference, which is dropped at once; afterwards the pointer is just
// compared with NULL and not followed.
bool account_has_icon(CorvaxAccount *a)
{
    CorvaxStoredImage *img = corvax_buddy_icons_find_account_icon(a);
    if (img != nullptr)
        corvax_imgstore_unref(img);
    return img != nullptr;
}

// Sends a full GdkEvent through the widget's event handling, so the widget must be realized and
// have a window. Button 3 asks the icon box for its menu, another button for the chooser.
void press(GtkWidget *widget, guint button)
{
    GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
    // gdk_event_free releases the event's window, so the event needs a reference of its own;
    // without it the widget's window would lose one with each press.
    ev->button.window = GDK_WINDOW(g_object_ref(widget->window));
    ev->button.button = button;
    ev->button.time = GDK_CURRENT_TIME;
    gtk_widget_event(widget, ev);
    gdk_event_free(ev);
    drain();
}

class IconBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        show_list();
        // Cleared before the account and the box exist, so both start without a picture whatever
        // ran before.
        corvax_prefs_set_path(kPref, "");
        acct = account("ava");
        drain();
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 260, -1);
        box = MOXTEL_STATUS_BOX(moxtel_status_box_new());
        // A border of 3 on each side is the 6 subtracted in the width checks: a box allocated 260
        // pixels leaves its button 254 once the icon box is off.
        gtk_container_set_border_width(GTK_CONTAINER(box), 3);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(box));
        gtk_widget_show_all(window);
        drain(10);
    }
    void TearDown() override
    {
        // A test that destroys the window itself sets the pointer to NULL, which keeps it from
        // being destroyed twice.
        if (window != nullptr)
            gtk_widget_destroy(window);
        destroy_dialogs();
        // The preference outlives the fixture, so a path left here would give the next test's
        // accounts a picture.
        corvax_prefs_set_path(kPref, "");
        wipe();
    }

    CorvaxAccount *acct = nullptr;
    GtkWidget *window = nullptr;
    MoxtelStatusBox *box = nullptr;
};

} // namespace

TEST_F(IconBoxTest, TheIconSelectorBuildsAndDestroysTheIconBox)
{
    // The friends list turns it off: its button takes the full width.
    MoxtelStatusBox *listbox = MOXTEL_STATUS_BOX(gtkblist()->statusbox);
    EXPECT_EQ(listbox->icon_box, nullptr);
    // The width must be the whole allocation less the border of 3 on both sides, with no room kept
    // for an icon box.
    EXPECT_EQ(listbox->toggle_button->allocation.width, GTK_WIDGET(listbox)->allocation.width - 6);

    // On: a square at the button's right end, showing the avatar stock without a picture.
    ASSERT_NE(box->icon_box, nullptr);
    gboolean on = FALSE;
    g_object_get(box, "iconsel", &on, NULL);
    EXPECT_TRUE(on);
    // The icon box may start no further left than where the button ends, so the two do not
    // overlap.
    GtkAllocation b = box->toggle_button->allocation, i = box->icon_box->allocation;
    EXPECT_EQ(i.width, i.height);
    EXPECT_GT(box->icon_size, 0);
    EXPECT_LE(b.x + b.width, i.x);
    // The two fields differ: buddy_icon_img holds a picture somebody set, while buddy_icon is what
    // gets drawn and exists even without one.
    EXPECT_EQ(box->buddy_icon_img, nullptr);
    EXPECT_NE(box->buddy_icon, nullptr);

    GtkWidget *icon_box = box->icon_box;
    // GObject sets this local to NULL when the icon box is finalized. Comparing box->icon_box
    // alone would not notice a widget that was forgotten but still alive.
    g_object_add_weak_pointer(G_OBJECT(icon_box), reinterpret_cast<gpointer *>(&icon_box));
    g_object_set(box, "iconsel", FALSE, NULL);
    drain(10);
    EXPECT_EQ(icon_box, nullptr) << "the icon box is freed, not left parented";
    EXPECT_EQ(box->icon_box, nullptr);
    EXPECT_EQ(box->toggle_button->allocation.width, GTK_WIDGET(box)->allocation.width - 6);
}

TEST_F(IconBoxTest, ADroppedPictureBecomesEveryAccountsIcon)
{
    const std::string png = user_file("face.png"), other = user_file("other.png"),
                      text = user_file("notes.txt");
    ostrel_test::write_png(png, 64, 64);
    ostrel_test::write_png(other, 48, 48, 0x00ff00ff);
    g_file_set_contents(text.c_str(), "no picture", -1, nullptr);

    // The order of the rows matters. The three that must be refused come first, while the
    // preference is still empty; then the first of two addresses is taken, and the last row
    // replaces that picture, given as plain text with a bare newline.
    struct {
        std::string data;
        const char *target;
        std::string expected; // the preference afterwards
    } drops[] = {
        {"just some text", "text/plain", ""},
        {file_uri(text) + "\r\n", "text/uri-list", ""},
        {file_uri(user_file("gone.png")), "STRING", ""},
        {file_uri(png) + "\r\n" + file_uri(other) + "\r\n", "text/uri-list", png},
        {file_uri(other) + "\n", "text/plain", other},
    };
    for (const auto &d : drops) {
        ostrel_test::drop_on(box->icon_box, d.target, d.data);
        drain();
        EXPECT_EQ(pref(), d.expected) << d.data;
    }
    // The account took the picture as its protocol takes it, and the box shows it.
    EXPECT_TRUE(account_has_icon(acct));
    EXPECT_STREQ(corvax_account_get_buddy_icon_path(acct), other.c_str());
    ASSERT_NE(box->buddy_icon_img, nullptr);
    int side = 0, h = 0;
    // The drawn size is asked from GTK by name, so the check follows the registered icon size and
    // not a fixed number.
    gtk_icon_size_lookup(gtk_icon_size_from_name("moxtel-icon-size-tango-medium"), &side, &h);
    ASSERT_NE(box->buddy_icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(box->buddy_icon), side);
    EXPECT_TRUE(box->icon_opaque);
    // The hover picture is the brighter one.
    const guchar *hover = gdk_pixbuf_get_pixels(box->buddy_icon_hover);
    const guchar *plain = gdk_pixbuf_get_pixels(box->buddy_icon);
    // Byte offset of the middle pixel, with 4 bytes to a pixel. For a side of 32 and a rowstride
    // of 128 it is 128 * 16 + 4 * 16 = 2112. The same offset is used in both pictures, so they
    // must share one layout.
    const int mid = gdk_pixbuf_get_rowstride(box->buddy_icon) * (side / 2) + 4 * (side / 2);
    // Each channel gains 32 and stops at 255: a value of 0 becomes 32, while 255 stays as it is.
    EXPECT_EQ(int(hover[mid]), MIN(255, plain[mid] + 32));
    EXPECT_EQ(int(hover[mid + 1]), MIN(255, plain[mid + 1] + 32));
    screenshot("friends-status-iconbox", window);
}

TEST_F(IconBoxTest, TheMenuRemovesTheIconAndTheChooserIsOneAtATime)
{
    press(box->icon_box, 3);
    ASSERT_NE(box->icon_box_menu, nullptr);
    std::vector<GtkWidget *> items = widgets_of(box->icon_box_menu, GTK_TYPE_MENU_ITEM);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(gtk_widget_is_sensitive(items[1])) << "nothing to remove yet";
    // Closes the menu without choosing an item, so that the next press can open it again.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(box->icon_box_menu));

    const std::string png = user_file("face.png");
    ostrel_test::write_png(png, 64, 64);
    // Setting the preference alone has to give the account its icon, with no drop or chooser
    // involved.
    corvax_prefs_set_path(kPref, png.c_str());
    drain();
    ASSERT_TRUE(account_has_icon(acct));
    press(box->icon_box, 3);
    // The items are looked up again, as the pointers from before belong to the menu that was
    // closed.
    items = widgets_of(box->icon_box_menu, GTK_TYPE_MENU_ITEM);
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(gtk_widget_is_sensitive(items[1]));
    gtk_menu_item_activate(GTK_MENU_ITEM(items[1]));
    drain();
    EXPECT_EQ(box->icon_box_menu, nullptr);
    EXPECT_EQ(pref(), "");
    EXPECT_FALSE(account_has_icon(acct));
    EXPECT_EQ(box->buddy_icon_img, nullptr);

    // Any other button opens the chooser, or brings back the one that is open.
    press(box->icon_box, 1);
    GtkWidget *chooser = box->buddy_icon_sel;
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(dialogs("Buddy Icon").size(), 1u);
    press(box->icon_box, 1);
    // The second press must leave the same dialog in place; the title count then shows that no
    // other was opened beside it.
    EXPECT_EQ(box->buddy_icon_sel, chooser);
    EXPECT_EQ(dialogs("Buddy Icon").size(), 1u);
    // Cancelling has to reset the pointer, or the next press would try to bring back a dialog that
    // is gone.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    drain();
    EXPECT_EQ(box->buddy_icon_sel, nullptr);
    EXPECT_EQ(pref(), "");

    // The box takes an open chooser with it.
    press(box->icon_box, 1);
    ASSERT_NE(box->buddy_icon_sel, nullptr);
    gtk_widget_destroy(window);
    // Tells TearDown that the window no longer exists.
    window = nullptr;
    drain();
    EXPECT_TRUE(dialogs("Buddy Icon").empty());
}

TEST_F(IconBoxTest, ABoxForOneAccountSetsThatAccountsOwnIcon)
{
    // A second account that has to come through untouched, showing that the icon goes to one
    // account and not to all.
    CorvaxAccount *other = account("bea");
    drain();
    // The fixture's box has to go first because a GtkWindow holds a single child.
    gtk_widget_destroy(GTK_WIDGET(box));
    box = MOXTEL_STATUS_BOX(moxtel_status_box_new_with_account(acct));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(box));
    gtk_widget_show_all(window);
    drain(10);
    ASSERT_NE(box->icon_box, nullptr);
    gchar *tip = gtk_widget_get_tooltip_text(box->icon_box);
    EXPECT_STREQ(tip, "Click to change your buddyicon for this account.");
    g_free(tip);

    const std::string png = user_file("own.png");
    // The 200 by 120 picture is wider than the 96 allowed below. At a width of 96 the height is
    // 57.6, and rounding it to 58 gives a ratio of 1.655, within 0.05 of 5/3.
    ostrel_test::write_png(png, 200, 120);
    ostrel_test::drop_on(box->icon_box, "text/uri-list", file_uri(png) + "\r\n");
    drain();
    // Only this account, scaled into what its protocol takes; the global picture is untouched.
    EXPECT_EQ(pref(), "");
    EXPECT_FALSE(account_has_icon(other));
    CorvaxStoredImage *img = corvax_buddy_icons_find_account_icon(acct);
    ASSERT_NE(img, nullptr);
    GdkPixbuf *sent = moxtel_pixbuf_from_imgstore(img);
    ASSERT_NE(sent, nullptr);
    EXPECT_LE(gdk_pixbuf_get_width(sent), 96);
    EXPECT_NEAR(double(gdk_pixbuf_get_width(sent)) / gdk_pixbuf_get_height(sent), 5.0 / 3, 0.05)
        << "the shape is kept";
    g_object_unref(sent);
    corvax_imgstore_unref(img);
    // The default passed is the opposite of the answer wanted, so FALSE can only come from a
    // stored setting. The check at the end of the test does the same with FALSE as its default.
    EXPECT_FALSE(corvax_account_get_bool(acct, "use-global-buddyicon", TRUE));
    EXPECT_NE(box->buddy_icon_img, nullptr);

    // A new box for it shows its own picture, not the global one.
    g_object_set(box, "iconsel", FALSE, NULL);
    g_object_set(box, "iconsel", TRUE, NULL);
    drain(10);
    // The global preference is still empty here, so the picture can only be the account's own.
    EXPECT_NE(box->buddy_icon_img, nullptr);

    // Removing it goes back to the global picture.
    corvax_prefs_set_path(kPref, png.c_str());
    press(box->icon_box, 3);
    std::vector<GtkWidget *> items = widgets_of(box->icon_box_menu, GTK_TYPE_MENU_ITEM);
    ASSERT_EQ(items.size(), 2u);
    gtk_menu_item_activate(GTK_MENU_ITEM(items[1]));
    drain();
    EXPECT_TRUE(corvax_account_get_bool(acct, "use-global-buddyicon", FALSE));
}

namespace {

// A web server on the loopback address with a picture, a text and an oversized reply.
class OfferedIcon : public IconBoxTest {
protected:
    void SetUp() override
    {
        // The base fixture runs first: the box it builds is what answers the offers.
        IconBoxTest::SetUp();
        picture = ostrel_test::png_bytes(40, 40, 0x3366ccff);
        int port = 0;
        server = ostrel_test::loopback_web_server(&OfferedIcon::handle, this, &port);
        ASSERT_NE(server, nullptr);
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    void TearDown() override
    {
        // The box goes before the held replies are released, so a fetch still running has no box
        // to report to. The loop then runs briefly to let those replies out before the server is
        // disconnected.
        IconBoxTest::TearDown();
        for (auto *m : paused) {
            soup_server_message_unpause(m);
            g_object_unref(m);
        }
        ostrel_test::run_for(20);
        soup_server_disconnect(server);
        g_object_unref(server);
    }

    // Static because the server takes a plain C callback; the fixture comes back through data.
    // Each request counts as a hit, whatever its path, so a count of 0 means the server was not
    // asked at all.
    static void handle(SoupServer *, SoupServerMessage *msg, const char *path, GHashTable *, gpointer data)
    {
        auto *self = static_cast<OfferedIcon *>(data);
        self->hits++;
        std::string p = path;
        // Every path answers 200, so a page that is no picture must be refused for its content and
        // not for an HTTP error.
        soup_server_message_set_status(msg, 200, nullptr);
        if (p == "/face.png") {
            soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_COPY, self->picture.data(),
                                             self->picture.size());
        } else if (p == "/slow.png") {
            soup_server_message_pause(msg);
            // The reference keeps the message alive while its reply is held back. Whoever releases
            // it must both unpause and unref it.
            self->paused.push_back(SOUP_SERVER_MESSAGE(g_object_ref(msg)));
        } else if (p == "/big.png") {
            // The body is 2 * 1024 * 1024 = 2,097,152 bytes. The string ends with this branch, so
            // the reply takes a copy; the short page below is a literal and needs none.
            std::string big(2 * 1024 * 1024, 'x');
            soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_COPY, big.data(), big.size());
        } else {
            soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, "<html></html>", 13);
        }
    }

    // What the core's link handling hands the program; whether a handler took it.
    static gboolean offer(const char *proto, const char *cmd, const std::string &url)
    {
        // The table has no free functions and borrows its strings. They last for the emission,
        // which has finished when the table is destroyed. The offered address travels under the
        // key "account".
        GHashTable *params = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(params, const_cast<char *>("account"), const_cast<char *>(url.c_str()));
        gboolean taken = GPOINTER_TO_INT(corvax_signal_emit_return_1(corvax_get_core(), "uri-handler", proto, cmd,
                                                                     params));
        g_hash_table_destroy(params);
        drain();
        return taken;
    }

    // The file chooser carries the same title, so this finds the question only as long as no
    // chooser is open.
    GtkWidget *question() const
    {
        std::vector<GtkWidget *> d = dialogs("Buddy Icon");
        return d.empty() ? nullptr : d[0];
    }

    SoupServer *server = nullptr;
    std::vector<SoupServerMessage *> paused;
    std::string base, picture;
    int hits = 0;
};

} // namespace

TEST_F(OfferedIcon, OnlyWebAddressesAreOfferedAndNothingIsFetchedUnasked)
{
    // Each row fails for one reason: a scheme that is not the web's, twice, an address without a
    // host, another protocol, and another command. The last two have an address that would
    // otherwise do.
    struct {
        const char *proto, *cmd;
        std::string url;
    } refused[] = {
        {"aim", "buddyicon", "file:///etc/passwd"},
        {"aim", "buddyicon", "ftp://127.0.0.1/face.png"},
        {"aim", "buddyicon", "http://"},
        {"xmpp", "buddyicon", "http://127.0.0.1/face.png"},
        {"aim", "goim", "http://127.0.0.1/face.png"},
    };
    for (const auto &r : refused) {
        EXPECT_FALSE(offer(r.proto, r.cmd, r.url)) << r.url;
        EXPECT_EQ(question(), nullptr) << r.url;
    }

    const std::string url = base + "/face.png";
    // Protocol and command are matched without regard to case.
    ASSERT_TRUE(offer("AIM", "BuddyIcon", url));
    GtkWidget *q = question();
    ASSERT_NE(q, nullptr);
    EXPECT_NE(label_texts(q).find(url), std::string::npos);
    // Runs the loop for a while, not just until it is idle, so that a fetch started too early
    // would have time to reach the server and be counted.
    ostrel_test::run_for(100);
    EXPECT_EQ(hits, 0) << "nothing is fetched before the member says so";
    ASSERT_TRUE(answer(q, "Cancel"));
    ostrel_test::run_for(100);
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(pref(), "");
}

TEST_F(OfferedIcon, APictureTakenIsKeptInTheIconFolder)
{
    ASSERT_TRUE(offer("aim", "buddyicon", base + "/face.png"));
    ASSERT_TRUE(answer(question(), "Use"));
    // The reply comes over a socket, so the test waits for the preference to be filled, which
    // marks the end of the fetch.
    ASSERT_TRUE(ostrel_test::run_until([&] { return !pref().empty(); }));
    // A file of the program's own, with the very bytes, that stays.
    const std::string kept = pref();
    // rfind with position 0 tests for a prefix: the kept file must lie below the icon cache
    // folder.
    EXPECT_EQ(kept.rfind(std::string(corvax_buddy_icons_get_cache_dir()), 0), 0u) << kept;
    gchar *bytes = nullptr;
    gsize len = 0;
    ASSERT_TRUE(g_file_get_contents(kept.c_str(), &bytes, &len, nullptr));
    // The string is built with the length that was read, since a PNG contains zero bytes that
    // would cut a C string short.
    EXPECT_EQ(std::string(bytes, len), picture);
    g_free(bytes);
    drain();
    EXPECT_TRUE(account_has_icon(acct));
    EXPECT_NE(box->buddy_icon_img, nullptr);
}

TEST_F(OfferedIcon, WhatIsNoPictureOrTooLargeChangesNothing)
{
    {
        // A refused picture changes no state that could be waited for, so the logged warning
        // doubles as the sign that the fetch has ended.
        ExpectLog notpic("buddyicon", LogLevel::Warning, "The offered buddy icon is not a picture");
        ASSERT_TRUE(offer("aim", "buddyicon", base + "/page.html"));
        ASSERT_TRUE(answer(question(), "Use"));
        ASSERT_TRUE(ostrel_test::run_until([&] { return notpic.count() == 1; }));
    }
    {
        // This body is no picture either, so the text of the message matters: it shows that the
        // size limit stopped the fetch before the content was looked at.
        ExpectLog big("util", LogLevel::Warning, "fetch failed: Reply larger than *");
        ASSERT_TRUE(offer("aim", "buddyicon", base + "/big.png"));
        ASSERT_TRUE(answer(question(), "Use"));
        ASSERT_TRUE(ostrel_test::run_until([&] { return big.count() == 1; }));
    }
    drain();
    EXPECT_EQ(pref(), "");
    EXPECT_FALSE(account_has_icon(acct));
}

TEST_F(OfferedIcon, TheQuestionAndTheFetchEndWithTheBox)
{
    // The box showing an icon selector is asked before the friends list's.
    ASSERT_TRUE(offer("aim", "buddyicon", base + "/face.png"));
    ASSERT_NE(question(), nullptr);
    // The question is tied to the test's box, which is why destroying that box's window has to
    // close it.
    EXPECT_NE(box->icon_question, nullptr);
    gtk_widget_destroy(window);
    window = nullptr;
    drain();
    EXPECT_EQ(question(), nullptr);

    // A box that goes while its fetch runs never sees the answer.
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    box = MOXTEL_STATUS_BOX(moxtel_status_box_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(box));
    gtk_widget_show_all(window);
    drain();
    ASSERT_TRUE(offer("aim", "buddyicon", base + "/slow.png"));
    ASSERT_TRUE(answer(question(), "Use"));
    // Once the server holds the request, the fetch is surely under way and cannot finish by
    // itself.
    ASSERT_TRUE(ostrel_test::run_until([&] { return !paused.empty(); }));
    ASSERT_NE(box->icon_fetch, nullptr);
    // The box has to be destroyed before the reply is released; in the other order the picture
    // could arrive while the box still exists.
    gtk_widget_destroy(window);
    window = nullptr;
    for (auto *m : paused) {
        // The reply is a proper picture, so nothing but the missing box can keep the preference
        // empty.
        soup_server_message_set_response(m, "image/png", SOUP_MEMORY_COPY, picture.data(), picture.size());
        soup_server_message_unpause(m);
        g_object_unref(m);
    }
    // These messages have been unpaused and released here; left in the list, TearDown would do
    // both a second time.
    paused.clear();
    // Nothing is supposed to happen, so there is no condition to wait for; a fixed time gives the
    // late reply its chance to do harm.
    ostrel_test::run_for(300);
    EXPECT_EQ(pref(), "");
    EXPECT_FALSE(account_has_icon(acct));
}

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
// The core's notices: messages, formatted texts, user information, search results, links.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <corvax/connection.h>
#include <corvax/notify.h>
#include <corvax/signals.h>

#include <platform/opener.h>

#include "gtkimhtml.h"
#include "requests_env.h"
#include "testsupport.h"

using namespace requests_test;

namespace {

// Raises the core's notices and checks the windows, or the signal or opened address, that result,
// then closes them and counts the close callbacks. Messages and formatted texts are opened under
// the address of owner and closed by it in teardown, while user information and search results
// belong to a connection. Windows are held in a Watch, so a test can ask whether one is still
// alive after it was closed. The counters and recorded rows are shared by the tests and have to be
// reset before use.
int owner;
int closed; // notices the core reports closed

// Given as the close callback of a notice. Counting, where a flag would do for a yes or no, also
// shows a notice that is reported closed twice.
void count_close(gpointer) { closed++; }

class Notices : public ::testing::Test {
protected:
    // The counter outlives each test, and teardown may still raise it by closing leftovers, so it
    // starts from zero here.
    void SetUp() override { closed = 0; }
    void TearDown() override
    {
        corvax_notify_close_with_handle(&owner);
        wipe();
    }
};

// Works for windows that keep their text view under "info-widget", as formatted notices and user
// information do. The result is the bare text, without fonts or links.
std::string view_text(GtkWidget *window)
{
    auto *view = GTK_WIDGET(g_object_get_data(G_OBJECT(window), "info-widget"));
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // GTK allocates this string for the caller, so it is copied and then freed.
    gchar *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string out = text;
    g_free(text);
    return out;
}

// Feeds a key press straight into GTK's event handling, so no real keyboard is needed. The window
// must have been shown before, since its GDK window is read here.
void press_key(GtkWidget *window, guint keyval)
{
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    // Freeing the event drops a reference to its window. Without the extra one taken here, the
    // window would lose a reference that belongs to the widget.
    event->key.window = GDK_WINDOW(g_object_ref(window->window));
    event->key.keyval = keyval;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// Runs the three message types through the same steps, as they should differ in nothing but the
// icon.
TEST_F(Notices, MessagesShowTheirTypeAndCloseThroughTheCore)
{
    struct Case {
        CorvaxNotifyMsgType type;
        const char *stock;
    } cases[] = {{CORVAX_NOTIFY_MSG_ERROR, "moxtel-dialog-error"},
                 {CORVAX_NOTIFY_MSG_WARNING, "moxtel-dialog-warning"},
                 {CORVAX_NOTIFY_MSG_INFO, "moxtel-dialog-info"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stock);
        closed = 0;
        Watch dialog(corvax_notify_message(&owner, c.type, nullptr, "Server said <no>",
                                           "because & why", count_close, nullptr));
        ASSERT_TRUE(shown(dialog.w));
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog.w)), "Ostrel");
        EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(dialog.w)), "notify_dialog");
        // The search is kept to the dialog's content so that an icon on a button is not taken for
        // the message's own.
        GtkWidget *image = find_first(content_of(dialog.w), GTK_TYPE_IMAGE);
        ASSERT_NE(image, nullptr);
        // The name still belongs to the image and must not be freed.
        gchar *stock = nullptr;
        gtk_image_get_stock(GTK_IMAGE(image), &stock, nullptr);
        EXPECT_STREQ(stock, c.stock);
        // The two texts share one label with a blank line between them, and the angle brackets and
        // ampersand must show as typed instead of being read as markup.
        EXPECT_NE(label_texts(dialog.w).find("Server said <no>\n\nbecause & why"),
                  std::string::npos);
        gtk_button_clicked(GTK_BUTTON(button(dialog.w, "gtk-close")));
        drain();
        EXPECT_FALSE(dialog.alive());
        EXPECT_EQ(closed, 1);
    }
}

// 700 rounds of five characters make 3500 characters, or 4200 bytes because é takes two in UTF-8.
// A cut at some length or a mistake in escaping would break the match.
TEST_F(Notices, ALongServerErrorIsShownWhole)
{
    std::string text;
    for (int i = 0; i < 700; i++)
        text += "é<&> ";
    Watch dialog(corvax_notify_error(&owner, "Error", "It failed", text.c_str()));
    EXPECT_NE(label_texts(dialog.w).find("It failed\n\n" + text), std::string::npos);
}

// Each round opens the same notice and closes it another way; the close callback must run once in
// all three.
TEST_F(Notices, FormattedTextsShowLinksAndCloseEveryWay)
{
    enum How { Button, Escape, Window };
    for (How how : {Button, Escape, Window}) {
        SCOPED_TRACE(how);
        closed = 0;
        Watch win(corvax_notify_formatted(&owner, "Server notice", "Read this", "please",
                                          "See <b>http://harbour.example/</b> now", count_close,
                                          nullptr));
        ASSERT_TRUE(shown(win.w));
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(win.w)), "Server notice");
        EXPECT_NE(label_texts(win.w).find("Read this\nplease"), std::string::npos);
        auto *view = GTK_WIDGET(g_object_get_data(G_OBJECT(win.w), "info-widget"));
        EXPECT_STREQ(gtk_widget_get_name(view), "moxtel_notify_imhtml");
        // The bold tags are taken as formatting and are gone from the text, while the address
        // stays.
        EXPECT_EQ(view_text(win.w), "See http://harbour.example/ now");
        // The address became a link.
        GtkTextIter iter;
        // "See " takes offsets 0 to 3 and the address starts at 4, so offset 6 lies inside it.
        gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), &iter, 6);
        bool linked = false;
        // A character can carry several tags, bold among them here, so each is asked for a link
        // address. The list is freed afterwards, but the tags are not the caller's.
        GSList *tags = gtk_text_iter_get_tags(&iter);
        for (GSList *t = tags; t != nullptr; t = t->next)
            if (g_object_get_data(G_OBJECT(t->data), "link_url") != nullptr)
                linked = true;
        g_slist_free(tags);
        EXPECT_TRUE(linked);

        if (how == Button) {
            gtk_button_clicked(GTK_BUTTON(button(win.w, "gtk-close")));
        } else if (how == Escape) {
            press_key(win.w, GDK_Escape);
        } else {
            close_by_window_manager(win.w);
        }
        drain();
        EXPECT_FALSE(win.alive());
        EXPECT_EQ(closed, 1);
    }
}

// Holds the three texts of the last signal, copied so they can be compared after the call.
std::vector<std::string> xmpp_errors;

void xmpp_error_cb(const char *primary, const char *secondary, const char *text, gpointer)
{
    xmpp_errors = {primary, secondary != nullptr ? secondary : "(null)", text};
}

// A formatted notice with this title takes another path: its texts go out as a signal, no window
// opens and the caller gets a null handle.
TEST_F(Notices, AnUndeliverableXmppMessageIsASignalNotAWindow)
{
    // Only the address matters, as the handle under which the callback is connected and later
    // removed. The value is never read.
    int listener;
    corvax_signal_connect(corvax_connections_get_handle(), "xmpp-message-error", &listener,
                          CORVAX_CALLBACK(xmpp_error_cb), nullptr);
    void *handle = corvax_notify_formatted(&owner, "XMPP Message Error", "bo@x.test",
                                           "Recipient unavailable", "hello?", count_close,
                                           nullptr);
    // Done before any check, so that the callback is not left connected under the address of a
    // local variable.
    corvax_signals_disconnect_by_handle(&listener);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(windows_titled("XMPP Message Error").empty());
    EXPECT_EQ(xmpp_errors,
              (std::vector<std::string>{"bo@x.test", "Recipient unavailable", "hello?"}));
}

// The caller owns the result and destroys it after handing it to the notice.
CorvaxNotifyUserInfo *info_of(const char *label, const char *value)
{
    CorvaxNotifyUserInfo *info = corvax_notify_user_info_new();
    corvax_notify_user_info_add_pair(info, label, value);
    return info;
}

// Two notices about one person share a window. The second replaces the text, but each brought its
// own close callback, so closing the window must report both.
TEST_F(Notices, UserInformationUpdatesItsWindowAndClosesAllItStandsFor)
{
    CorvaxAccount *a = new_account("ava@info.test/");
    CorvaxConnection *gc = corvax_account_get_connection(a);
    CorvaxNotifyUserInfo *info = info_of("Information", "Retrieving...");
    Watch win(corvax_notify_userinfo(gc, "Bo@Info.Test", info, count_close, nullptr));
    // The window does not depend on this object once the call has returned: its text is checked
    // after the object is gone.
    corvax_notify_user_info_destroy(info);
    ASSERT_TRUE(shown(win.w));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(win.w)), "Buddy Information");
    EXPECT_NE(label_texts(win.w).find("Info for Bo@Info.Test"), std::string::npos);
    EXPECT_EQ(view_text(win.w), "Information: Retrieving...");

    // The server's answer, for the same name in other letters, replaces the text.
    info = info_of("Status", "In <the> world");
    // An ordinary pair is read as markup, a plaintext pair is not. So "In <the> world" loses its
    // unknown tag and keeps the two spaces around it, while the ampersand in "Old & New Harbour"
    // survives.
    corvax_notify_user_info_add_pair_plaintext(info, "Zone", "Old & New Harbour");
    corvax_notify_user_info_add_pair_plaintext(info, "Profile", "https://www.ostrel.example/bo");
    void *again = corvax_notify_userinfo(gc, "bo@info.test", info, count_close, nullptr);
    corvax_notify_user_info_destroy(info);
    EXPECT_EQ(again, win.w);
    EXPECT_EQ(windows_titled("Buddy Information").size(), 1u);
    EXPECT_EQ(view_text(win.w), "Status: In  world\nZone: Old & New Harbour\n"
                                "Profile: https://www.ostrel.example/bo");
    std::string path = save_picture(win.w, "requests-userinfo");
    EXPECT_FALSE(path.empty());

    close_by_window_manager(win.w);
    drain();
    EXPECT_FALSE(win.alive());
    // One window was closed, but two calls asked for notice.
    EXPECT_EQ(closed, 2);
}

// These notices are tied to the connection, not to owner, so signing the account off must close
// the window and report both calls.
TEST_F(Notices, UserInformationGoesWithItsConnection)
{
    CorvaxAccount *a = new_account("ava@gone.test/");
    CorvaxNotifyUserInfo *info = info_of("Information", "Retrieving...");
    Watch win(corvax_notify_userinfo(corvax_account_get_connection(a), "bo@gone.test", info,
                                     count_close, nullptr));
    corvax_notify_userinfo(corvax_account_get_connection(a), "bo@gone.test", info, count_close,
                           nullptr);
    corvax_notify_user_info_destroy(info);
    corvax_account_set_enabled(a, "gtk-yelt", FALSE);
    drain();
    EXPECT_FALSE(win.alive());
    EXPECT_EQ(closed, 2);
}

std::vector<std::string> clicked_row;
// Tells a click that passed no row from a click that never arrived, as clicked_row is empty in
// both cases.
int clicks;

// Copies the row's cells as strings, because the list is only lent for the call. A null row leaves
// clicked_row empty.
void search_cb(CorvaxConnection *, GList *row, gpointer)
{
    clicks++;
    clicked_row.clear();
    for (GList *l = row; l != nullptr; l = l->next)
        clicked_row.push_back(static_cast<const char *>(l->data));
}

// Each row lists its cells in column order, Name and then Zone. The cells are heap copies because
// the results keep them beyond this call.
CorvaxNotifySearchResults *results_of(std::initializer_list<std::pair<const char *, const char *>> rows)
{
    CorvaxNotifySearchResults *r = corvax_notify_searchresults_new();
    corvax_notify_searchresults_column_add(r, corvax_notify_searchresults_column_new("Name"));
    corvax_notify_searchresults_column_add(r, corvax_notify_searchresults_column_new("Zone"));
    for (auto &[name, zone] : rows)
        corvax_notify_searchresults_row_add(
            r, g_list_append(g_list_append(nullptr, g_strdup(name)), g_strdup(zone)));
    return r;
}

// Covers the life of a result window: which buttons appear, what a click passes on, how new rows
// come in and how it closes.
TEST_F(Notices, SearchResultsOfferTheirButtonsAndHandOverTheChosenRow)
{
    CorvaxAccount *a = new_account("ava@search.test/");
    CorvaxConnection *gc = corvax_account_get_connection(a);
    CorvaxNotifySearchResults *r = results_of({{"Bo", "Harbour"}, {"Cy", "Plaza"}});
    corvax_notify_searchresults_button_add(r, CORVAX_NOTIFY_BUTTON_ADD, search_cb);
    corvax_notify_searchresults_button_add(r, CORVAX_NOTIFY_BUTTON_IM, search_cb);
    corvax_notify_searchresults_button_add(r, CORVAX_NOTIFY_BUTTON_LABELED, search_cb); // no label
    // Type 7 is not one the window knows. This button and the one without a label must each give a
    // warning and be left out, so of the four added only two appear, followed by Close.
    corvax_notify_searchresults_button_add(r, CorvaxNotifySearchButtonType(7), search_cb);
    clicks = 0;
    // Both expectations have to be in place before the window is built, since the warnings come
    // during that call.
    ostrel_test::ExpectLog no_label("gtknotify", ostrel_test::LogLevel::Warning,
                                    "Missing button label");
    ostrel_test::ExpectLog bad_type("gtknotify", ostrel_test::LogLevel::Warning,
                                    "Incorrect button type: 7");
    void *handle = corvax_notify_searchresults(gc, nullptr, "Found", "two friends", r,
                                               count_close, nullptr);
    ASSERT_NE(handle, nullptr);
    std::vector<GtkWidget *> wins = windows_titled("Search Results");
    ASSERT_EQ(wins.size(), 1u);
    Watch win(wins[0]);
    EXPECT_EQ(button_texts(win.w),
              (std::vector<std::string>{"gtk-add", "moxtel-message-new", "gtk-close"}));
    GtkWidget *tree = find_first(win.w, GTK_TYPE_TREE_VIEW);
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(tree));
    EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 2);
    // The results' own columns start at 1, after a leading one: Name is 1 and Zone is 2.
    EXPECT_STREQ(gtk_tree_view_column_get_title(gtk_tree_view_get_column(GTK_TREE_VIEW(tree), 2)),
                 "Zone");

    // Nothing is selected yet. The callback must still run, with an empty row.
    gtk_button_clicked(GTK_BUTTON(button(win.w, "gtk-add")));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(clicked_row.empty());
    // Paths count from zero, so this selects the second row, Cy in Plaza.
    GtkTreePath *path = gtk_tree_path_new_from_string("1");
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), path);
    gtk_tree_path_free(path);
    gtk_button_clicked(GTK_BUTTON(button(win.w, "moxtel-message-new")));
    EXPECT_EQ(clicked_row, (std::vector<std::string>{"Cy", "Plaza"}));

    // More rows from the server replace the shown ones.
    CorvaxNotifySearchResults *more = results_of({{"Di", "Fair"}});
    // Takes the handle returned when the window was opened, so the rows go to that window.
    corvax_notify_searchresults_new_rows(gc, more, handle);
    corvax_notify_searchresults_free(more);
    // The count is read from the model fetched earlier: two rows became one, so the new rows
    // replaced the old in the same model instead of being added.
    EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 1);

    gtk_button_clicked(GTK_BUTTON(button(win.w, "gtk-close")));
    drain();
    EXPECT_FALSE(win.alive());
    EXPECT_EQ(closed, 1);
}

TEST_F(Notices, LinksGoToTheDesktopOpener)
{
    // While recording is on, the opener's addresses can be read back below.
    plat_opener_record_for_testing(TRUE);
    EXPECT_EQ(corvax_notify_uri(&owner, "https://www.ostrel.example/profile?id=7&x=<y>"), nullptr);
    const gchar *const *opened = plat_opener_recorded_for_testing();
    ASSERT_NE(opened, nullptr);
    ASSERT_NE(opened[0], nullptr);
    // The query characters must arrive unchanged: escaping the ampersand or the brackets would
    // give a different address.
    EXPECT_STREQ(opened[0], "https://www.ostrel.example/profile?id=7&x=<y>");
    // Recording is a setting of the whole process, so it is switched off for the tests that
    // follow. The recorded list is read before that.
    plat_opener_record_for_testing(FALSE);
}

// Closing the handle takes down both kinds of notice. Only the formatted one was given
// count_close, which is why two windows go but the count is 1.
TEST_F(Notices, AnOwnersNoticesCloseWithIt)
{
    Watch message(corvax_notify_info(&owner, nullptr, "One", nullptr));
    Watch formatted(corvax_notify_formatted(&owner, "Two", "Two", nullptr, "two", count_close,
                                            nullptr));
    corvax_notify_close_with_handle(&owner);
    drain();
    EXPECT_FALSE(message.alive());
    EXPECT_FALSE(formatted.alive());
    EXPECT_EQ(closed, 1);
}

} // namespace

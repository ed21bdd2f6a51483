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
// The status selector below the friends list: its rows, the message typed for a status, and
// what reaches the account and the saved statuses.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>

#include <corvax/account.h>
#include <corvax/core.h>
#include <corvax/savedstatus.h>
#include <corvax/util.h>

#include "friends_util.h"
#include "gtkblist-private.h"
#include "gtkimhtml.h"
#include "gtkstatusbox.h"
#include "loopback.h"
#include "testsupport.h"

using namespace friends_test;

namespace {

class StatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        show_list();
        // Every test starts available without a message, whatever the last one chose.
        CorvaxSavedStatus *plain =
            corvax_savedstatus_find_transient_by_type_and_message(CORVAX_STATUS_AVAILABLE, nullptr);
        corvax_savedstatus_activate(plain != nullptr
                                        ? plain
                                        : corvax_savedstatus_new(nullptr, CORVAX_STATUS_AVAILABLE));
        acct = account("ava");
        drain();
    }
    void TearDown() override
    {
        if (box()->popup_window != nullptr && gtk_widget_get_visible(box()->popup_window))
            key(box()->popup_window, GDK_Escape);
        wipe();
    }

    static MoxtelStatusBox *box() { return MOXTEL_STATUS_BOX(gtkblist()->statusbox); }

    static std::vector<std::string> titles()
    {
        std::vector<std::string> out;
        GtkTreeModel *model = GTK_TREE_MODEL(box()->dropdown_store);
        GtkTreeIter iter;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
             ok = gtk_tree_model_iter_next(model, &iter)) {
            gchar *t = nullptr;
            gtk_tree_model_get(model, &iter, MOXTEL_STATUS_BOX_TITLE_COLUMN, &t, -1);
            out.push_back(t != nullptr ? t : "");
            g_free(t);
        }
        return out;
    }

    static std::string button_text()
    {
        gchar *t = nullptr;
        gtk_tree_model_get(GTK_TREE_MODEL(box()->store), &box()->iter,
                           MOXTEL_STATUS_BOX_TEXT_COLUMN, &t, -1);
        std::string s = t != nullptr ? t : "";
        g_free(t);
        return s;
    }

    // Opens the list from the keyboard and chooses the row titled so with Return.
    static bool choose(const char *title)
    {
        key(box()->toggle_button, GDK_Return);
        if (!gtk_widget_get_visible(box()->popup_window))
            return false;
        std::vector<std::string> all = titles();
        for (size_t i = 0; i < all.size(); i++) {
            if (all[i] != title)
                continue;
            GtkTreePath *path = gtk_tree_path_new_from_indices(int(i), -1);
            gtk_tree_view_set_cursor(GTK_TREE_VIEW(box()->tree_view), path, nullptr, FALSE);
            gtk_tree_path_free(path);
            key(box()->popup_window, GDK_Return);
            return true;
        }
        return false;
    }

    static void type_message(const char *text)
    {
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(box()->imhtml));
        gtk_text_buffer_set_text(buffer, text, -1);
        drain();
    }

    CorvaxAccount *acct = nullptr;
};

std::string active_id(CorvaxAccount *a)
{
    return corvax_status_get_id(corvax_account_get_active_status(a));
}

} // namespace

TEST_F(StatusTest, TheListOffersTheAccountsOwnStatusesOrTheFixedFive)
{
    ASSERT_NE(gtkblist()->statusbox, nullptr) << "the box sits in the friends list";
    EXPECT_FALSE(gtk_widget_get_visible(box()->vbox)) << "no message editor until one is wanted";
    gboolean iconsel = TRUE;
    g_object_get(box(), "iconsel", &iconsel, NULL);
    EXPECT_FALSE(iconsel);
    // One account: its user-settable statuses, the independent tune left out.
    std::vector<std::string> own = {"Available", "Away", "Extended away", "Do not disturb",
                                    "Invisible", "Offline"};
    EXPECT_EQ(titles(), own);

    corvax_account_set_enabled(acct, corvax_core_get_ui(), FALSE);
    drain();
    std::vector<std::string> fixed = {"Available", "Away", "Do not disturb", "Invisible",
                                      "Offline"};
    EXPECT_EQ(titles(), fixed);
}

TEST_F(StatusTest, AwayWithAMessageReachesTheAccountAndTheSavedStatuses)
{
    ASSERT_TRUE(choose("Away"));
    EXPECT_FALSE(gtk_widget_get_visible(box()->popup_window));
    EXPECT_TRUE(gtk_widget_get_visible(box()->vbox)) << "away takes a message";
    EXPECT_NE(box()->typing, 0u);
    type_message("Back at six");
    EXPECT_NE(button_text().find("Typing"), std::string::npos) << button_text();
    screenshot("friends-status-typing", gtkblist()->window);
    EXPECT_EQ(active_id(acct), "available") << "nothing changes while the member types";

    // Four quiet seconds on the test clock set it.
    drain(4100);
    EXPECT_EQ(box()->typing, 0u);
    EXPECT_EQ(active_id(acct), "away");
    EXPECT_STREQ(corvax_status_get_attr_string(corvax_account_get_active_status(acct), "message"),
                 "Back at six");
    const LoopbackRecord *sent = loopback_last("status");
    ASSERT_NE(sent, nullptr);
    EXPECT_STREQ(sent->who, "away");
    EXPECT_STREQ(sent->text, "Back at six");
    CorvaxSavedStatus *current = corvax_savedstatus_get_current();
    EXPECT_TRUE(corvax_savedstatus_is_transient(current));
    EXPECT_EQ(corvax_savedstatus_get_type(current), CORVAX_STATUS_AWAY);
    EXPECT_STREQ(corvax_savedstatus_get_message(current), "Back at six");

    // The saved statuses file holds it.
    corvax_savedstatuses_save_now();
    gchar *path = g_build_filename(corvax_user_dir(), "status.xml", NULL);
    gchar *xml = nullptr;
    ASSERT_TRUE(g_file_get_contents(path, &xml, nullptr, nullptr));
    EXPECT_NE(strstr(xml, "Back at six"), nullptr);
    g_free(xml);
    g_free(path);

    // The same status and message again sends nothing new.
    loopback_clear_records();
    ASSERT_TRUE(choose("Away"));
    drain(4100);
    EXPECT_EQ(loopback_count("status"), 0);
}

TEST_F(StatusTest, EscapeRestoresAndEnterSetsAtOnce)
{
    ASSERT_TRUE(choose("Do not disturb"));
    type_message("Busy");
    key(box()->imhtml, GDK_Escape);
    EXPECT_EQ(box()->typing, 0u);
    EXPECT_FALSE(gtk_widget_get_visible(box()->vbox)) << "back to the status without a message";
    drain(4100);
    EXPECT_EQ(active_id(acct), "available");

    ASSERT_TRUE(choose("Do not disturb"));
    type_message("Busy");
    g_signal_emit_by_name(box()->imhtml, "message_send");
    drain();
    EXPECT_EQ(active_id(acct), "dnd");

    // Offline takes no message: chosen, it is set at once.
    ASSERT_TRUE(choose("Offline"));
    EXPECT_FALSE(gtk_widget_get_visible(box()->vbox));
    EXPECT_EQ(box()->typing, 0u);
    EXPECT_EQ(corvax_savedstatus_get_type(corvax_savedstatus_get_current()),
              CORVAX_STATUS_OFFLINE);
}

TEST_F(StatusTest, ATitledStatusAndTheConnectionShowOnTheButton)
{
    CorvaxSavedStatus *lunch = corvax_savedstatus_new("Lunch", CORVAX_STATUS_AWAY);
    corvax_savedstatus_set_message(lunch, "Out for <b>lunch</b>\nback soon");
    corvax_savedstatus_activate(lunch);
    drain();
    // The account's own status is shown only for a transient status.
    EXPECT_NE(button_text().find("Lunch"), std::string::npos) << button_text();
    EXPECT_NE(button_text().find("Out for lunch back soon"), std::string::npos) << button_text();

    moxtel_status_box_set_connecting(box(), TRUE);
    EXPECT_NE(button_text().find("Connecting"), std::string::npos);
    // The animation's 31 frames come round again.
    int start = box()->connecting_index;
    for (int i = 0; i < 31; i++)
        moxtel_status_box_pulse_connecting(box());
    EXPECT_EQ(box()->connecting_index, start);
    moxtel_status_box_set_connecting(box(), FALSE);
    moxtel_status_box_set_network_available(box(), FALSE);
    EXPECT_NE(button_text().find("Waiting for network connection"), std::string::npos);
    moxtel_status_box_set_network_available(box(), TRUE);
    moxtel_status_box_set_connecting(nullptr, TRUE); // ignored
}

TEST_F(StatusTest, ThePopupList)
{
    key(box()->toggle_button, GDK_Return);
    ASSERT_TRUE(gtk_widget_get_visible(box()->popup_window));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box()->toggle_button)));
    screenshot("friends-status-popup", box()->popup_window);
    key(box()->popup_window, GDK_Escape);
    EXPECT_FALSE(gtk_widget_get_visible(box()->popup_window));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box()->toggle_button)));
}

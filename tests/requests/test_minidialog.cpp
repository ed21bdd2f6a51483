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
// Mini-dialogs made for a connection: their buttons answer, and they go with the connection.
#include <gtest/gtest.h>

#include <corvax/connection.h>

#include "gtkminidialog.h"
#include "gtkutils.h"
#include "requests_env.h"

using namespace requests_test;

namespace {

std::vector<std::pair<std::string, GtkButton *>> answers;

void answered(gpointer data, GtkButton *button)
{
    answers.emplace_back(static_cast<const char *>(data), button);
}

class MiniDialogs : public ::testing::Test {
protected:
    GtkWidget *holder = nullptr;
    void SetUp() override
    {
        answers.clear();
        holder = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(holder), gtk_vbox_new(FALSE, 0));
    }
    void TearDown() override
    {
        gtk_widget_destroy(holder);
        wipe();
    }
    GtkWidget *place(GtkWidget *dialog)
    {
        gtk_box_pack_start(GTK_BOX(gtk_bin_get_child(GTK_BIN(holder))), dialog, FALSE, FALSE, 0);
        gtk_widget_show_all(holder);
        return dialog;
    }
};

TEST_F(MiniDialogs, ButtonsAnswerWithTheirDataAndCloseTheDialog)
{
    CorvaxAccount *a = new_account("ava@mini.test/");
    static char tag[] = "the question";
    Watch dialog(place(moxtel_make_mini_dialog(corvax_account_get_connection(a),
                                               "moxtel-dialog-question", "Add <Bo> & co?",
                                               "He asked nicely.", tag, "_Add", answered,
                                               "_Later", nullptr, nullptr)));
    EXPECT_NE(label_texts(dialog.w).find("Add <Bo> & co?|He asked nicely."), std::string::npos);
    GtkWidget *add = button(dialog.w, "Add");
    ASSERT_NE(add, nullptr);
    ASSERT_NE(button(dialog.w, "Later"), nullptr);
    gtk_button_clicked(GTK_BUTTON(add));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, "the question");
    EXPECT_EQ(answers[0].second, GTK_BUTTON(add));
    drain();
    EXPECT_FALSE(dialog.alive());

    Watch second(place(moxtel_make_mini_dialog(corvax_account_get_connection(a),
                                               "moxtel-dialog-info", "Noted", nullptr, tag,
                                               "_Close", nullptr, nullptr)));
    gtk_button_clicked(GTK_BUTTON(button(second.w, "Close")));
    drain();
    EXPECT_FALSE(second.alive());
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(MiniDialogs, ADialogGoesWhenItsConnectionSignsOff)
{
    CorvaxAccount *a = new_account("ava@mini.test/");
    CorvaxAccount *b = new_account("bo@mini.test/");
    GdkPixbuf *icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
    Watch mine(place(moxtel_make_mini_dialog_with_custom_icon(
        corvax_account_get_connection(a), icon, "Authorize?", nullptr, nullptr, "_Yes", answered,
        nullptr)));
    g_object_unref(icon);
    Watch other(place(moxtel_make_mini_dialog(corvax_account_get_connection(b),
                                              "moxtel-dialog-info", "Other", nullptr, nullptr,
                                              "_OK", nullptr, nullptr)));
    corvax_account_set_enabled(a, "gtk-yelt", FALSE);
    drain();
    EXPECT_FALSE(mine.alive());
    EXPECT_TRUE(other.alive());
    EXPECT_TRUE(answers.empty());
}

} // namespace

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
// The core's file and folder requests as the member meets them, and a file a peer offers.
#include <gtest/gtest.h>

#include <corvax/prefs.h>

#include "loopback.h"
#include "requests_env.h"
#include "testsupport.h"

using namespace requests_test;

namespace {

int owner; // the requests' owner handle

class Files : public ::testing::Test {
protected:
    ostrel_test::TempDir dir;
    std::string existing = dir.file("kept.txt");
    void SetUp() override { ostrel_test::write_file(existing, "old"); }
    void TearDown() override
    {
        corvax_request_close_with_handle(&owner);
        wipe();
    }
};

void *ask_file(const char *name, gboolean save)
{
    return corvax_request_file(&owner, nullptr, name, save, G_CALLBACK(text_ok),
                               G_CALLBACK(text_cancel), nullptr, nullptr, nullptr, nullptr);
}

// The chooser on a name, as if the member typed it and pressed the button; a save
// chooser looks the name up before it answers.
void choose(MoxtelRequestData *data, const std::string &path, size_t questions = 0)
{
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(data->dialog), path.c_str());
    ostrel_test::run_until([&] {
        gchar *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(data->dialog));
        bool same = f != nullptr && path == f;
        g_free(f);
        return same;
    });
    gtk_dialog_response(GTK_DIALOG(data->dialog), GTK_RESPONSE_ACCEPT);
    ostrel_test::run_until([&] {
        return calls.size() > 0 || windows_titled("Ostrel").size() == questions;
    });
    drain();
}

TEST_F(Files, SavingOverAFileAsksFirst)
{
    auto *data = static_cast<MoxtelRequestData *>(ask_file("proposed.txt", TRUE));
    Watch chooser(data->dialog);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser.w)), "Save File...");
    choose(data, existing, 1);
    EXPECT_EQ(calls.size(), 0u);
    std::vector<GtkWidget *> asked = windows_titled("Ostrel");
    ASSERT_EQ(asked.size(), 1u);
    Watch question(asked[0]);
    EXPECT_NE(label_texts(question.w).find("That file already exists"), std::string::npos);
    EXPECT_EQ(button_texts(question.w),
              (std::vector<std::string>{"Overwrite", "Choose New Name"}));

    // A new name: back to the chooser, not busy any more.
    gtk_button_clicked(GTK_BUTTON(button(question.w, "Choose New Name")));
    drain();
    EXPECT_FALSE(question.alive());
    ASSERT_TRUE(chooser.alive());
    EXPECT_EQ(gdk_window_get_cursor(chooser.w->window), nullptr);
    EXPECT_EQ(calls.size(), 0u);

    // Asked again, the member overwrites: the chosen name goes to the requester.
    choose(data, existing, 1);
    asked = windows_titled("Ostrel");
    ASSERT_EQ(asked.size(), 1u);
    gtk_button_clicked(GTK_BUTTON(button(asked[0], "Overwrite")));
    drain();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.names[0], "ok");
    EXPECT_EQ(calls.values[0], existing);
    EXPECT_FALSE(chooser.alive());
    EXPECT_EQ(std::string(corvax_prefs_get_path("/moxtel/filelocations/last_save_folder")),
              dir.path());
}

TEST_F(Files, ClosingAFileRequestClosesItsOverwriteQuestion)
{
    auto *data = static_cast<MoxtelRequestData *>(ask_file(nullptr, TRUE));
    Watch chooser(data->dialog);
    choose(data, existing, 1);
    std::vector<GtkWidget *> asked = windows_titled("Ostrel");
    ASSERT_EQ(asked.size(), 1u);
    Watch question(asked[0]);
    corvax_request_close_with_handle(&owner);
    drain();
    EXPECT_FALSE(chooser.alive());
    EXPECT_FALSE(question.alive());
    EXPECT_EQ(calls.size(), 0u);
}

TEST_F(Files, OpenAndFolderRequestsAnswerAndRememberTheFolder)
{
    corvax_prefs_set_path("/moxtel/filelocations/last_open_folder", "");
    auto *data = static_cast<MoxtelRequestData *>(ask_file(existing.c_str(), FALSE));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(data->dialog)), "Open File...");
    choose(data, existing);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.values[0], existing);
    EXPECT_EQ(std::string(corvax_prefs_get_path("/moxtel/filelocations/last_open_folder")),
              dir.path());

    calls.clear();
    data = static_cast<MoxtelRequestData *>(
        corvax_request_folder(&owner, nullptr, dir.path().c_str(), G_CALLBACK(text_ok),
                              G_CALLBACK(text_cancel), nullptr, nullptr, nullptr, nullptr));
    Watch chooser(data->dialog);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser.w)), "Select Folder...");
    gtk_dialog_response(GTK_DIALOG(chooser.w), GTK_RESPONSE_CANCEL);
    drain();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.names[0], "cancel");
    EXPECT_EQ(calls.values[0], "(null)");
    EXPECT_FALSE(chooser.alive());
}

TEST_F(Files, ASaveRequestStartsInTheFolderUsedLast)
{
    corvax_prefs_set_path("/moxtel/filelocations/last_save_folder", dir.path().c_str());
    auto *data = static_cast<MoxtelRequestData *>(ask_file("new.txt", TRUE));
    ostrel_test::run_until([&] {
        gchar *f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(data->dialog));
        bool same = f != nullptr && dir.path() == f;
        g_free(f);
        return same;
    });
    gchar *f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(data->dialog));
    EXPECT_STREQ(f, dir.path().c_str());
    g_free(f);
}

TEST_F(Files, FileAndFolderRequestsCloseWithTheirOwnerWithoutAnswering)
{
    Watch file(dialog_of(ask_file(nullptr, TRUE)));
    Watch folder(dialog_of(corvax_request_folder(&owner, nullptr, nullptr, G_CALLBACK(text_ok),
                                                 G_CALLBACK(text_cancel), nullptr, nullptr,
                                                 nullptr, nullptr)));
    ASSERT_TRUE(shown(file.w));
    ASSERT_TRUE(shown(folder.w));
    corvax_request_close_with_handle(&owner);
    drain();
    EXPECT_FALSE(file.alive());
    EXPECT_FALSE(folder.alive());
    EXPECT_EQ(calls.size(), 0u);
}

TEST_F(Files, AnOfferedFileIsAcceptedAndSavedWhereTheMemberChose)
{
    CorvaxAccount *a = new_account("ava@files.test/");
    CorvaxXfer *xfer = loopback_inject_file_offer(a, "bo@files.test", "notes.txt", 5, nullptr);
    drain();
    std::vector<GtkWidget *> asked = windows_titled("File Transfer");
    ASSERT_EQ(asked.size(), 1u);
    gtk_button_clicked(GTK_BUTTON(button(asked[0], "Accept")));
    drain();
    std::vector<GtkWidget *> choosers = windows_titled("Save File...");
    ASSERT_EQ(choosers.size(), 1u);
    // The proposed name is the offered file's, in the folder the member goes to.
    std::string target = dir.file("notes.txt");
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(choosers[0]), dir.path().c_str());
    ostrel_test::run_until([&] {
        gchar *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(choosers[0]));
        bool same = f != nullptr && target == f;
        g_free(f);
        return same;
    });
    Watch chooser(choosers[0]);
    gtk_dialog_response(GTK_DIALOG(choosers[0]), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(ostrel_test::run_until([&] { return !chooser.alive(); }));
    EXPECT_TRUE(loopback_xfer_feed(xfer, "hello", 5));
    loopback_xfer_finish(xfer);
    ostrel_test::run_until([&] { return g_file_test(target.c_str(), G_FILE_TEST_EXISTS); });
    EXPECT_EQ(ostrel_test::read_file(target), "hello");
}

} // namespace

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
// The core's input, choice, action, file and folder requests as the member meets them.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <cstring>
#include <fstream>
#include <memory>

#include <corvax/prefs.h>

#include "gtkimhtml.h"
#include "loopback.h"
#include "requests_env.h"
#include "testsupport.h"

using namespace requests_test;

namespace {

int owner; // the requests' owner handle

// Follows a widget until it is destroyed.
class Requests : public ::testing::Test {
protected:
    void TearDown() override
    {
        corvax_request_close_with_handle(&owner);
        wipe();
    }
};

void *ask_input(const char *title, gboolean multiline, gboolean masked, const char *hint,
                const char *default_value = "first")
{
    return corvax_request_input(&owner, title, "Your name?", "As the world knows you.",
                                default_value, multiline, masked, const_cast<gchar *>(hint), "OK",
                                G_CALLBACK(text_ok), "Cancel", G_CALLBACK(text_cancel), nullptr,
                                nullptr, nullptr, nullptr);
}

// Types into whatever answer field the input dialog has.
void type_answer(MoxtelRequestData *data, const char *text)
{
    GtkWidget *entry = data->input.entry;
    if (GTK_IS_ENTRY(entry)) {
        gtk_entry_set_text(GTK_ENTRY(entry), text);
    } else {
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(entry));
        gtk_text_buffer_set_text(buffer, text, -1);
    }
}

TEST_F(Requests, InputAnswersReachTheirCallbacks)
{
    struct Case {
        const char *what;
        gboolean multiline, masked;
        const char *hint;
        int response;
        const char *name, *value;
    } cases[] = {
        {"line, OK", FALSE, FALSE, nullptr, 0, "ok", "Ava & <Bo>"},
        {"line, Cancel", FALSE, FALSE, nullptr, 1, "cancel", "Ava & <Bo>"},
        {"line, window closed", FALSE, FALSE, nullptr, GTK_RESPONSE_DELETE_EVENT, "cancel",
         "Ava & <Bo>"},
        {"masked, OK", FALSE, TRUE, nullptr, 0, "ok", "Ava & <Bo>"},
        {"text, OK", TRUE, FALSE, nullptr, 0, "ok", "Ava & <Bo>"},
        {"text, window closed", TRUE, FALSE, nullptr, GTK_RESPONSE_DELETE_EVENT, "cancel",
         "Ava & <Bo>"},
        // A rich-text answer is markup.
        {"rich text, OK", TRUE, FALSE, "html", 0, "ok", "Ava &amp; &lt;Bo&gt;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        auto *data = static_cast<MoxtelRequestData *>(ask_input(nullptr, c.multiline, c.masked, c.hint));
        ASSERT_NE(data, nullptr);
        Watch dialog(data->dialog);
        ASSERT_TRUE(shown(dialog.w));
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog.w)), "Ostrel");
        EXPECT_EQ(button_texts(dialog.w), (std::vector<std::string>{"gtk-cancel", "gtk-ok"}));
        EXPECT_EQ(gtk_window_get_resizable(GTK_WINDOW(dialog.w)), c.multiline);
        type_answer(data, "Ava & <Bo>");
        gtk_dialog_response(GTK_DIALOG(dialog.w), c.response);
        drain();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls.names[0], c.name);
        EXPECT_EQ(calls.values[0], c.value);
        EXPECT_FALSE(dialog.alive());
    }
}

TEST_F(Requests, InputShowsItsDefaultAndEscapesItsQuestion)
{
    auto *data = static_cast<MoxtelRequestData *>(corvax_request_input(
        &owner, "Rename", "Name <b>me</b> & go", "second & <i>line</i>", "Bo", FALSE, FALSE,
        nullptr, "Save", G_CALLBACK(text_ok), "No thanks", G_CALLBACK(text_cancel), nullptr,
        nullptr, nullptr, nullptr));
    GtkWidget *dialog = data->dialog;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Rename");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(data->input.entry)), "Bo");
    // The server's text is shown as it is, never as markup.
    EXPECT_NE(label_texts(dialog).find("Name <b>me</b> & go\n\nsecond & <i>line</i>"),
              std::string::npos);
    EXPECT_EQ(button_texts(dialog), (std::vector<std::string>{"No thanks", "gtk-save"}));
    EXPECT_EQ(find_all(content_of(dialog), GTK_TYPE_IMAGE).size(), 1u); // no account picture
}

TEST_F(Requests, MaskedInputShowsBlackCircles)
{
    auto *data = static_cast<MoxtelRequestData *>(ask_input(nullptr, FALSE, TRUE, nullptr));
    GtkEntry *entry = GTK_ENTRY(data->input.entry);
    EXPECT_FALSE(gtk_entry_get_visibility(entry));
    EXPECT_EQ(gtk_entry_get_invisible_char(entry), gunichar(0x25CF));
}

TEST_F(Requests, ChoiceIsTitledWithTheProgramAndPassesTheActiveValue)
{
    struct Case {
        int response;
        const char *name, *value;
    } cases[] = {{1, "ok", "20"}, {0, "cancel", "20"}, {GTK_RESPONSE_DELETE_EVENT, nullptr, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.response);
        calls.clear();
        auto *data = static_cast<MoxtelRequestData *>(corvax_request_choice(
            &owner, "Any title", "Which one?", nullptr, 20, "OK", G_CALLBACK(int_ok), "Cancel",
            G_CALLBACK(int_cancel), nullptr, nullptr, nullptr, nullptr, "ten", 10, "twenty", 20,
            "thirty", 30, nullptr));
        Watch dialog(data->dialog);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog.w)), "Ostrel");
        std::vector<GtkWidget *> radios = find_all(dialog.w, GTK_TYPE_RADIO_BUTTON);
        ASSERT_EQ(radios.size(), 3u);
        EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radios[1])));
        gtk_dialog_response(GTK_DIALOG(dialog.w), c.response);
        drain();
        if (c.name == nullptr) {
            EXPECT_EQ(calls.size(), 0u);
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls.names[0], c.name);
            EXPECT_EQ(calls.values[0], c.value);
        }
        EXPECT_FALSE(dialog.alive());
    }
}

void action_a(void *, int i) { calls.names.push_back("a"), calls.values.push_back(std::to_string(i)); }
void action_b(void *, int i) { calls.names.push_back("b"), calls.values.push_back(std::to_string(i)); }
void action_c(void *, int i) { calls.names.push_back("c"), calls.values.push_back(std::to_string(i)); }

void *ask_three(int default_action, const char *title = nullptr)
{
    return corvax_request_action(&owner, title, "Pick", "one of three", default_action, nullptr,
                                 nullptr, nullptr, nullptr, 3, "_First", G_CALLBACK(action_a),
                                 "Second", G_CALLBACK(action_b), "Cancel", G_CALLBACK(action_c));
}

TEST_F(Requests, ActionsReadInTheirOrderAndAnswerWithTheirOwnIndex)
{
    auto *data = static_cast<MoxtelRequestData *>(ask_three(1));
    Watch dialog(data->dialog);
    EXPECT_EQ(button_texts(dialog.w), (std::vector<std::string>{"First", "Second", "gtk-cancel"}));
    EXPECT_FALSE(gtk_window_get_deletable(GTK_WINDOW(dialog.w)));
    // The second action is the default: Enter picks it.
    GtkWidget *second = button(dialog.w, "Second");
    EXPECT_TRUE(GTK_WIDGET_HAS_DEFAULT(second));
    gtk_button_clicked(GTK_BUTTON(button(dialog.w, "First")));
    drain();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.names[0], "a");
    EXPECT_EQ(calls.values[0], "0");
    EXPECT_FALSE(dialog.alive());

    // Every action gets the index it has in the caller's list.
    for (const char *label : {"Second", "gtk-cancel"}) {
        calls.clear();
        data = static_cast<MoxtelRequestData *>(ask_three(0));
        gtk_button_clicked(GTK_BUTTON(button(data->dialog, label)));
        drain();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls.values[0], std::string(label) == "Second" ? "1" : "2");
    }
}

TEST_F(Requests, ActionWithoutDefaultLeavesEnterToNothingAndClosingCallsNothing)
{
    auto *data = static_cast<MoxtelRequestData *>(ask_three(CORVAX_DEFAULT_ACTION_NONE));
    Watch dialog(data->dialog);
    for (GtkWidget *b : find_all(dialog.w, GTK_TYPE_BUTTON))
        EXPECT_FALSE(GTK_WIDGET_HAS_DEFAULT(b));
    GtkWidget *image = find_first(dialog.w, GTK_TYPE_IMAGE);
    EXPECT_TRUE(GTK_WIDGET_HAS_DEFAULT(image));
    gtk_dialog_response(GTK_DIALOG(dialog.w), GTK_RESPONSE_DELETE_EVENT);
    drain();
    EXPECT_EQ(calls.size(), 0u);
    EXPECT_FALSE(dialog.alive());
}

TEST_F(Requests, RoomCreationTakesTheDefaultsWithoutAsking)
{
    void *handle = corvax_request_action(&owner, "cREATE nEW rOOM", "Configure?", nullptr, 0,
                                         nullptr, nullptr, nullptr, nullptr, 2, "_Configure Room",
                                         G_CALLBACK(action_a), "_Accept Defaults",
                                         G_CALLBACK(action_b));
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(windows_titled("cREATE nEW rOOM").empty());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.names[0], "b");
    EXPECT_EQ(calls.values[0], "1");
}

TEST_F(Requests, ActionIconsAreScaledToFitOrFallBackToTheQuestion)
{
    struct Case {
        std::string bytes;
        int width, height; // 0: the question picture
    } cases[] = {
        {png_of(400, 100), 128, 32},
        {png_of(90, 300), 38, 128},
        {png_of(48, 48), 48, 48},
        {"not a picture at all", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        auto *data = static_cast<MoxtelRequestData *>(corvax_request_action_with_icon(
            &owner, nullptr, "Authorize?", nullptr, 0, nullptr, nullptr, nullptr, c.bytes.data(),
            c.bytes.size(), nullptr, 2, "_Accept", G_CALLBACK(action_a), "_Cancel",
            G_CALLBACK(action_b)));
        GtkImage *image = GTK_IMAGE(find_first(data->dialog, GTK_TYPE_IMAGE));
        if (c.width == 0) {
            EXPECT_EQ(gtk_image_get_storage_type(image), GTK_IMAGE_STOCK);
        } else {
            ASSERT_EQ(gtk_image_get_storage_type(image), GTK_IMAGE_PIXBUF);
            GdkPixbuf *p = gtk_image_get_pixbuf(image);
            EXPECT_EQ(gdk_pixbuf_get_width(p), c.width);
            EXPECT_EQ(gdk_pixbuf_get_height(p), c.height);
        }
        corvax_request_close(CORVAX_REQUEST_ACTION, data);
    }
}

// ---- Files and folders ----

class Files : public Requests {
protected:
    ostrel_test::TempDir dir;
    std::string existing = dir.file("kept.txt");
    void SetUp() override { ostrel_test::write_file(existing, "old"); }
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

// ---- Closing by the owner, and requests that come from a protocol ----

TEST_F(Requests, EveryKindClosesWithItsOwnerWithoutAnswering)
{
    CorvaxRequestFields *fields = corvax_request_fields_new();
    CorvaxRequestFieldGroup *group = corvax_request_field_group_new(nullptr);
    corvax_request_fields_add_group(fields, group);
    corvax_request_field_group_add_field(group,
                                         corvax_request_field_string_new("s", "S", nullptr, FALSE));
    std::vector<void *> handles = {
        ask_input(nullptr, FALSE, FALSE, nullptr),
        ask_input(nullptr, TRUE, FALSE, "html"),
        corvax_request_choice(&owner, nullptr, "Which?", nullptr, 1, "OK", G_CALLBACK(int_ok),
                              "Cancel", G_CALLBACK(int_cancel), nullptr, nullptr, nullptr,
                              nullptr, "one", 1, nullptr),
        ask_three(0),
        corvax_request_fields(&owner, nullptr, "Form", nullptr, fields, "OK",
                              G_CALLBACK(fields_ok), "Cancel", G_CALLBACK(fields_cancel), nullptr,
                              nullptr, nullptr, nullptr),
        ask_file(nullptr, TRUE),
        corvax_request_folder(&owner, nullptr, nullptr, G_CALLBACK(text_ok),
                              G_CALLBACK(text_cancel), nullptr, nullptr, nullptr, nullptr),
    };
    std::vector<std::unique_ptr<Watch>> dialogs;
    for (void *h : handles) {
        ASSERT_NE(h, nullptr);
        dialogs.push_back(std::make_unique<Watch>(dialog_of(h)));
        EXPECT_TRUE(shown(dialogs.back()->w));
    }
    corvax_request_close_with_handle(&owner);
    drain();
    for (auto &d : dialogs)
        EXPECT_FALSE(d->alive());
    EXPECT_EQ(calls.size(), 0u);
}

void remove_owner(void *, int)
{
    // The answer removes what the question was about, and so its requests.
    corvax_request_close_with_handle(&owner);
    calls.names.push_back("removed");
    calls.values.push_back("");
}

TEST_F(Requests, AnAnswerThatClosesItsOwnRequestIsSafe)
{
    auto *data = static_cast<MoxtelRequestData *>(corvax_request_action(
        &owner, nullptr, "Remove?", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 2, "_Remove",
        G_CALLBACK(remove_owner), "Cancel", nullptr));
    Watch dialog(data->dialog);
    gtk_button_clicked(GTK_BUTTON(button(dialog.w, "Remove")));
    drain();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_FALSE(dialog.alive());
}

TEST_F(Requests, AChatInvitationFromTheServerIsAskedAndAccepted)
{
    CorvaxAccount *a = new_account("ava@invite.test/");
    loopback_clear_records();
    loopback_inject_chat_invite(a, "harbour@rooms.invite.test", "bo@invite.test", "Come & see");
    drain();
    GtkWidget *dialog = nullptr;
    for (GtkWidget *w : windows_titled("Ostrel"))
        if (label_texts(w).find("Accept chat invitation?") != std::string::npos)
            dialog = w;
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(label_texts(dialog).find("Come & see"), std::string::npos);
    Watch watch(dialog);
    gtk_button_clicked(GTK_BUTTON(button(dialog, "Accept")));
    drain();
    EXPECT_FALSE(watch.alive());
    ASSERT_NE(loopback_last("join"), nullptr);
    EXPECT_NE(std::string(loopback_last("join")->who).find("harbour"), std::string::npos);
}

TEST_F(Requests, AnOfferedFileIsAcceptedAndSavedWhereTheMemberChose)
{
    ostrel_test::TempDir dir;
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

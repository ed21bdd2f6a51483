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

#include "gtk_pictures.h"
#include "gtkimhtml.h"
#include "loopback.h"
#include "requests_env.h"
#include "testsupport.h"

using namespace requests_test;

namespace {

// Just the address matters, as a handle that ties the requests to this test; the value is not
// used.
int owner; // the requests' owner handle

// Follows a widget until it is destroyed.
class Requests : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Some tests end with their dialog still open. Closing by owner removes those before the
        // rest of the environment is wiped.
        corvax_request_close_with_handle(&owner);
        wipe();
    }
};

// Asks with fixed texts and callbacks and lets the caller vary the kind of field. The result is
// the request's handle, which the tests cast to MoxtelRequestData. The hint "html" together with
// multiline gives the rich-text field; the const_cast is there because the core's function takes a
// non-const hint.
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
    // The same member holds either a one-line entry or a text view, so the real type has to be
    // asked for. The rich-text field takes the second branch too, as it is also a text view.
    GtkWidget *entry = data->input.entry;
    if (GTK_IS_ENTRY(entry)) {
        gtk_entry_set_text(GTK_ENTRY(entry), text);
    } else {
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(entry));
        gtk_text_buffer_set_text(buffer, text, -1);
    }
}

// Each case types the same text, sends one response and expects exactly one callback with that
// text. Cancel receives the typed text as well, and closing the window counts as Cancel. The
// rich-text case alone gets its answer with entities, since there the characters typed have to
// survive as markup.
TEST_F(Requests, InputAnswersReachTheirCallbacks)
{
    struct Case {
        const char *what;
        gboolean multiline, masked;
        const char *hint;
        // For input requests 0 is OK and 1 is Cancel. Choice requests use these numbers the other
        // way round, so response values cannot be copied between the two tests.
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
        // The record is shared by all cases, so it must be emptied for the size check below to
        // mean one callback for this case.
        calls.clear();
        auto *data = static_cast<MoxtelRequestData *>(ask_input(nullptr, c.multiline, c.masked, c.hint));
        ASSERT_NE(data, nullptr);
        // The response destroys the dialog, so its end is observed through the Watch and not by
        // touching the widget afterwards.
        Watch dialog(data->dialog);
        ASSERT_TRUE(shown(dialog.w));
        // A request without a title falls back to the program's name.
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog.w)), "Ostrel");
        // Cancel stands before OK, and both plain labels have been turned into GTK stock ids.
        EXPECT_EQ(button_texts(dialog.w), (std::vector<std::string>{"gtk-cancel", "gtk-ok"}));
        // A one-line question has a fixed size; just the multiline kinds may be resized.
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

// Question and explanation share one label text, joined by an empty line. Of the button labels,
// "Save" matches a stock item and becomes "gtk-save", while "No thanks" matches none and stays as
// written.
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
    // Turning visibility off changes what is drawn, not what is stored: the masked case in the
    // callback test still receives the typed text.
    EXPECT_FALSE(gtk_entry_get_visibility(entry));
    EXPECT_EQ(gtk_entry_get_invisible_char(entry), gunichar(0x25CF));
}

// The title passed in is ignored in favour of the program's name. The callback gets the value of
// the active choice, not its position: the default 20 activates the second radio button, and "20"
// is what arrives, for Cancel too. Closing the window calls nothing, unlike an input request,
// where it counts as Cancel.
TEST_F(Requests, ChoiceIsTitledWithTheProgramAndPassesTheActiveValue)
{
    struct Case {
        int response;
        const char *name, *value;
    } cases[] = {{1, "ok", "20"}, {0, "cancel", "20"}, {GTK_RESPONSE_DELETE_EVENT, nullptr, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.response);
        calls.clear();
        // The choices are a variable list of label and value pairs, and the final nullptr ends it;
        // without that the core would read past the last pair.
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

// The three actions record their own letter and the index they are handed. Both vectors grow
// together, so names[i] and values[i] describe the same call.
void action_a(void *, int i) { calls.names.push_back("a"), calls.values.push_back(std::to_string(i)); }
void action_b(void *, int i) { calls.names.push_back("b"), calls.values.push_back(std::to_string(i)); }
void action_c(void *, int i) { calls.names.push_back("c"), calls.values.push_back(std::to_string(i)); }

// The 3 is the number of label and callback pairs that follow, and it must match them, as no
// terminator ends this list. default_action is an index into the same pairs: 1 means "Second".
void *ask_three(int default_action, const char *title = nullptr)
{
    return corvax_request_action(&owner, title, "Pick", "one of three", default_action, nullptr,
                                 nullptr, nullptr, nullptr, 3, "_First", G_CALLBACK(action_a),
                                 "Second", G_CALLBACK(action_b), "Cancel", G_CALLBACK(action_c));
}

// Checks the mapping between button and callback: "First" must call action_a with "0" even though
// the default is index 1. The underscore in "_First" marks the keyboard mnemonic and is absent
// from the text shown.
TEST_F(Requests, ActionsReadInTheirOrderAndAnswerWithTheirOwnIndex)
{
    auto *data = static_cast<MoxtelRequestData *>(ask_three(1));
    Watch dialog(data->dialog);
    EXPECT_EQ(button_texts(dialog.w), (std::vector<std::string>{"First", "Second", "gtk-cancel"}));
    // The window offers no close button, so the member has to pick one of the actions.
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
        // An answer destroys its dialog, so each remaining button needs a new request and an empty
        // record.
        calls.clear();
        data = static_cast<MoxtelRequestData *>(ask_three(0));
        gtk_button_clicked(GTK_BUTTON(button(data->dialog, label)));
        drain();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls.values[0], std::string(label) == "Second" ? "1" : "2");
    }
}

// With no default action, none of the buttons may hold the default, or Enter would pick it. The
// dialog's picture holds it instead, and pressing Enter on that does nothing.
TEST_F(Requests, ActionWithoutDefaultLeavesEnterToNothingAndClosingCallsNothing)
{
    auto *data = static_cast<MoxtelRequestData *>(ask_three(CORVAX_DEFAULT_ACTION_NONE));
    Watch dialog(data->dialog);
    for (GtkWidget *b : find_all(dialog.w, GTK_TYPE_BUTTON))
        EXPECT_FALSE(GTK_WIDGET_HAS_DEFAULT(b));
    GtkWidget *image = find_first(dialog.w, GTK_TYPE_IMAGE);
    EXPECT_TRUE(GTK_WIDGET_HAS_DEFAULT(image));
    // The title bar has no close button, but the response can still arrive by other ways. It ends
    // the dialog without counting as any of the three actions.
    gtk_dialog_response(GTK_DIALOG(dialog.w), GTK_RESPONSE_DELETE_EVENT);
    drain();
    EXPECT_EQ(calls.size(), 0u);
    EXPECT_FALSE(dialog.alive());
}

// This request is answered inside the call itself: no handle comes back, no window appears, and
// the second action has already run with index 1 although the default passed is 0. There is no
// drain before the checks because nothing is left to wait for.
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

// The longer side is limited to 128 and the other follows in proportion. 400x100 shrinks by
// 128/400 to 128x32; 90x300 shrinks by 128/300, and 38.4 becomes 38. A 48x48 picture is within the
// limit and is not enlarged. Bytes that cannot be decoded give the stock picture.
TEST_F(Requests, ActionIconsAreScaledToFitOrFallBackToTheQuestion)
{
    struct Case {
        // Image data may contain zero bytes, so it travels as pointer and length and not as a C
        // string.
        std::string bytes;
        int width, height; // 0: the question picture
    } cases[] = {
        {ostrel_test::png_bytes(400, 100), 128, 32},
        {ostrel_test::png_bytes(90, 300), 38, 128},
        {ostrel_test::png_bytes(48, 48), 48, 48},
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
        // No button is pressed here, so the request is closed by hand before the next case. The
        // type given must be the kind the handle was made for.
        corvax_request_close(CORVAX_REQUEST_ACTION, data);
    }
}

// ---- Closing by the owner, and requests that come from a protocol ----

TEST_F(Requests, EveryKindClosesWithItsOwnerWithoutAnswering)
{
    // The form needs some content to be shown, so it gets a single text field in an untitled
    // group.
    CorvaxRequestFields *fields = corvax_request_fields_new();
    CorvaxRequestFieldGroup *group = corvax_request_field_group_new(nullptr);
    corvax_request_fields_add_group(fields, group);
    corvax_request_field_group_add_field(group,
                                         corvax_request_field_string_new("s", "S", nullptr, FALSE));
    // One open request of each kind, with input in both its plain and its rich-text form, all
    // under the same owner.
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
    };
    // Held by pointer, so each Watch keeps its address while the vector grows.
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
    // Closing by owner is silent for every kind. Even the input requests, which answer "cancel"
    // when their window is closed, must not call back here.
    EXPECT_EQ(calls.size(), 0u);
}

// Closes the very request whose callback is running, then goes on to write its record. The empty
// value keeps names and values the same length.
void remove_owner(void *, int)
{
    // The answer removes what the question was about, and so its requests.
    corvax_request_close_with_handle(&owner);
    calls.names.push_back("removed");
    calls.values.push_back("");
}

// The button's handler is still at work when the callback closes the request, so the dialog's data
// must not be used or freed a second time after the callback returns. One recorded call and a dead
// dialog show that the request ended exactly once.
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
    // Clearing first makes sure that the "join" found at the end comes from accepting this
    // invitation.
    loopback_clear_records();
    loopback_inject_chat_invite(a, "harbour@rooms.invite.test", "bo@invite.test", "Come & see");
    drain();
    GtkWidget *dialog = nullptr;
    // Untitled requests share the program's name as their title, so the title alone does not
    // identify the invitation; its question text does.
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
    // Accepting has to lead to a join for the invited room. The test looks for the room's name
    // within the record, leaving the rest of its form open.
    EXPECT_NE(std::string(loopback_last("join")->who).find("harbour"), std::string::npos);
}

} // namespace

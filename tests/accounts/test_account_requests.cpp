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

// What a contact's requests ask the member, as the protocol hands them to the core: the
// questions in the friends list's alert area, their texts with the contact's name, alias and
// message as text only, the answers, and the questions going with the account's connection.

#include "tray_env.h"

#include <corvax/account.h>

#include <gtest/gtest.h>

#include <string>

#include "alert_area.h"
#include "loopback.h"
#include "testsupport.h"
#include "widgets.h"

using namespace ostrel_test;
using namespace accounts_test;

namespace {

int authorised = 0, denied = 0;
void on_authorise(void *) { authorised++; }
void on_deny(void *) { denied++; }

// The button labels, left to right: each later button stands left of the earlier ones.
std::vector<std::string> buttons_of(GtkWidget *dialog)
{
    std::vector<std::string> out;
    for (GtkWidget *b : find_all(dialog, GTK_TYPE_BUTTON))
        out.push_back(gtk_label_get_text(GTK_LABEL(find_first(b, GTK_TYPE_LABEL))));
    return out;
}

void close_add_buddy_dialogs()
{
    for (GtkWidget *w : windows_titled("Add Buddy"))
        gtk_widget_destroy(w);
}

class AccountQuestions : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray_test::wipe_accounts();
        authorised = denied = 0;
        account = corvax_account_new("member@loopback/", LOOPBACK_PROTOCOL_ID);
        corvax_account_set_password(account, "secret");
        corvax_accounts_add(account);
        corvax_account_set_status(account, "available", TRUE, nullptr);
        corvax_account_set_enabled(account, tray_test::kUi, TRUE);
        tray_test::drain();
        ASSERT_TRUE(corvax_account_is_connected(account));
    }
    void TearDown() override
    {
        close_add_buddy_dialogs();
        tray_test::wipe_accounts();
    }

    GtkWidget *only_alert(const char *title)
    {
        std::vector<GtkWidget *> w = alerts(title);
        return w.size() == 1 ? w[0] : nullptr;
    }

    CorvaxAccount *account = nullptr;
};

TEST_F(AccountQuestions, AuthorisationTextsShowTheContactsWordsAsTheyAre)
{
    struct Case {
        const char *alias, *message, *text;
    } cases[] = {
        {nullptr, nullptr, "carol wants to add you (member@loopback/) to his or her buddy list."},
        {"", "", "carol wants to add you (member@loopback/) to his or her buddy list."},
        {"Carol C", "Hi!", "carol (Carol C) wants to add you (member@loopback/) to his or her buddy list: Hi!"},
        {"<b>%s</b>", "50% & <i>more</i>",
         "carol (<b>%s</b>) wants to add you (member@loopback/) to his or her buddy list: 50% & <i>more</i>"},
    };
    for (const auto &c : cases) {
        void *handle = corvax_account_request_authorization(account, "carol", nullptr, c.alias, c.message, TRUE,
                                                            on_authorise, on_deny, nullptr);
        tray_test::drain();
        GtkWidget *dialog = only_alert("Authorize buddy?");
        ASSERT_NE(dialog, nullptr) << c.text;
        EXPECT_EQ(handle, dialog) << "the question in the alert area is the core's handle";
        EXPECT_EQ(property(dialog, "description"), c.text);
        EXPECT_EQ(buttons_of(dialog), (std::vector<std::string>{"Deny", "Authorize"}));
        Watch gone(dialog);
        gtk_button_clicked(GTK_BUTTON(button(dialog, "Deny")));
        tray_test::drain();
        EXPECT_FALSE(gone.alive());
    }
    EXPECT_EQ(denied, 4);
    EXPECT_EQ(authorised, 0);
    EXPECT_TRUE(alerts("Authorize buddy?").empty());
    EXPECT_TRUE(windows_titled("Add Buddy").empty()) << "the contact was on the list";
}

TEST_F(AccountQuestions, EachAnswerRunsOnceAndASignOffClosesTheQuestions)
{
    // A second click before the question goes answers nothing more.
    corvax_account_request_authorization(account, "carol", nullptr, nullptr, nullptr, FALSE, on_authorise, on_deny,
                                         nullptr);
    tray_test::drain();
    GtkWidget *dialog = only_alert("Authorize buddy?");
    ASSERT_NE(dialog, nullptr);
    gtk_button_clicked(GTK_BUTTON(button(dialog, "Authorize")));
    gtk_button_clicked(GTK_BUTTON(button(dialog, "Authorize")));
    gtk_button_clicked(GTK_BUTTON(button(dialog, "Deny")));
    tray_test::drain();
    EXPECT_EQ(authorised, 1);
    EXPECT_EQ(denied, 0);
    EXPECT_TRUE(alerts("Authorize buddy?").empty());
    EXPECT_EQ(windows_titled("Add Buddy").size(), 1u) << "a contact not on the list may be added, once";
    close_add_buddy_dialogs();

    // Questions still open when the connection goes are gone with it, unanswered.
    corvax_account_request_authorization(account, "dave", nullptr, nullptr, nullptr, TRUE, on_authorise, on_deny,
                                         nullptr);
    corvax_account_request_add(account, "erin", nullptr, nullptr, nullptr);
    tray_test::drain();
    Watch ask(only_alert("Authorize buddy?")), add(only_alert("Add buddy to your list?"));
    ASSERT_TRUE(ask.alive());
    ASSERT_TRUE(add.alive());
    corvax_account_disconnect(account);
    tray_test::drain();
    EXPECT_FALSE(ask.alive());
    EXPECT_FALSE(add.alive());
    EXPECT_EQ(authorised, 1);
    EXPECT_EQ(denied, 0);
    EXPECT_TRUE(windows_titled("Add Buddy").empty());
}

// "Added you" shows an alias given empty as an empty pair of brackets.
TEST_F(AccountQuestions, AddedYouAndAddThisContactTexts)
{
    struct Case {
        const char *alias, *message, *text;
    } cases[] = {
        {nullptr, nullptr, "carol has made member@loopback/ his or her buddy."},
        {"", nullptr, "carol () has made member@loopback/ his or her buddy."},
        {"<i>C</i>", "%s & yo", "carol (<i>C</i>) has made member@loopback/ his or her buddy: %s & yo"},
    };
    for (const auto &c : cases) {
        corvax_account_notify_added(account, "carol", nullptr, c.alias, c.message);
        tray_test::drain();
        GtkWidget *notice = only_alert(c.text);
        ASSERT_NE(notice, nullptr) << c.text;
        EXPECT_EQ(property(notice, "description"), "");
        EXPECT_EQ(buttons_of(notice), (std::vector<std::string>{"Close"}));
        Watch gone(notice);
        gtk_button_clicked(GTK_BUTTON(button(notice, "Close")));
        tray_test::drain();
        EXPECT_FALSE(gone.alive());
    }

    // "Cancel" only closes; "Add" lets the member add the contact.
    for (const char *answer : {"Cancel", "Add"}) {
        corvax_account_request_add(account, "carol", nullptr, "C", "yo");
        tray_test::drain();
        GtkWidget *question = only_alert("Add buddy to your list?");
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(property(question, "description"), "carol (C) has made member@loopback/ his or her buddy: yo");
        EXPECT_EQ(buttons_of(question), (std::vector<std::string>{"Cancel", "Add"}));
        gtk_button_clicked(GTK_BUTTON(button(question, answer)));
        tray_test::drain();
        EXPECT_TRUE(alerts("Add buddy to your list?").empty());
    }
    EXPECT_EQ(windows_titled("Add Buddy").size(), 1u);
}

} // namespace

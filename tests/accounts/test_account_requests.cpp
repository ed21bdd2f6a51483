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
// texts with the contact's name, alias and message as text only, the answers, and the
// questions going with the account's connection.

#include "tray_env.h"

#include <corvax/account.h>

#include <gtest/gtest.h>

#include <string>

#include "loopback.h"
#include "testsupport.h"
#include "widgets.h"

using namespace ostrel_test;

namespace {

int authorised = 0, denied = 0;
void on_authorise(void *) { authorised++; }
void on_deny(void *) { denied++; }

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
    void TearDown() override { tray_test::wipe_accounts(); }

    GtkWidget *only_window(const char *title)
    {
        std::vector<GtkWidget *> w = windows_titled(title);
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
        corvax_account_request_authorization(account, "carol", nullptr, c.alias, c.message, TRUE, on_authorise,
                                             on_deny, nullptr);
        tray_test::drain();
        GtkWidget *dialog = only_window("Authorize buddy?");
        ASSERT_NE(dialog, nullptr) << c.text;
        EXPECT_NE(label_texts(dialog).find(c.text), std::string::npos) << label_texts(dialog);
        EXPECT_EQ(button_texts(dialog), (std::vector<std::string>{"Authorize", "Deny"}));
        gtk_button_clicked(GTK_BUTTON(button(dialog, "Deny")));
        tray_test::drain();
    }
    EXPECT_EQ(denied, 4);
    EXPECT_EQ(authorised, 0);
    EXPECT_TRUE(windows_titled("Authorize buddy?").empty());
}

TEST_F(AccountQuestions, EachAnswerRunsOnceAndASignOffClosesTheQuestion)
{
    corvax_account_request_authorization(account, "carol", nullptr, nullptr, nullptr, FALSE, on_authorise, on_deny,
                                         nullptr);
    tray_test::drain();
    GtkWidget *dialog = only_window("Authorize buddy?");
    ASSERT_NE(dialog, nullptr);
    gtk_button_clicked(GTK_BUTTON(button(dialog, "Authorize")));
    tray_test::drain();
    EXPECT_EQ(authorised, 1);
    EXPECT_TRUE(windows_titled("Authorize buddy?").empty());

    // A question still open when the connection goes is gone with it, unanswered.
    corvax_account_request_authorization(account, "dave", nullptr, nullptr, nullptr, TRUE, on_authorise, on_deny,
                                         nullptr);
    tray_test::drain();
    ASSERT_NE(only_window("Authorize buddy?"), nullptr);
    corvax_account_disconnect(account);
    tray_test::drain();
    EXPECT_TRUE(windows_titled("Authorize buddy?").empty());
    EXPECT_EQ(authorised, 1);
    EXPECT_EQ(denied, 0);
}

// "Added you" shows an alias given empty as an empty pair of brackets.
TEST_F(AccountQuestions, AddedYouAndAddThisContactTexts)
{
    struct Case {
        const char *alias, *message, *text;
    } cases[] = {
        {nullptr, nullptr, "carol has made member@loopback/ his or her buddy."},
        {"", nullptr, "carol () has made member@loopback/ his or her buddy."},
        {"C", "yo", "carol (C) has made member@loopback/ his or her buddy: yo"},
    };
    for (const auto &c : cases) {
        corvax_account_notify_added(account, "carol", nullptr, c.alias, c.message);
        tray_test::drain();
        GtkWidget *notice = only_window(c.text);
        ASSERT_NE(notice, nullptr) << c.text;
        EXPECT_EQ(button_texts(notice), (std::vector<std::string>{"gtk-close"}));
        gtk_button_clicked(GTK_BUTTON(button(notice, "gtk-close")));
        tray_test::drain();
        EXPECT_FALSE(shown(notice));
    }

    corvax_account_request_add(account, "carol", nullptr, "C", "yo");
    tray_test::drain();
    GtkWidget *question = only_window("Add buddy to your list?");
    ASSERT_NE(question, nullptr);
    EXPECT_NE(label_texts(question).find("carol (C) has made member@loopback/ his or her buddy: yo"),
              std::string::npos);
    EXPECT_EQ(button_texts(question), (std::vector<std::string>{"gtk-add", "gtk-cancel"}));
    // The question outlives the account: answering it then asks for nothing.
    corvax_accounts_delete(account);
    account = nullptr;
    tray_test::drain();
    gtk_button_clicked(GTK_BUTTON(button(question, "gtk-add")));
    tray_test::drain();
    EXPECT_TRUE(windows_titled("Add buddy to your list?").empty());
}

} // namespace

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
/* Accounts: stored and read back, passwords only sealed, requests closed with the account. */

#include <corvax/account.h>
#include <corvax/privacy.h>
#include <corvax/signals.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loopback.h"
#include "model_env.h"
#include "testsupport.h"

using namespace coremodel_test;

namespace {

// Shared by the account tests, which make an account, change it, restart the model or only the
// account area, and then look the account up again. Pointers from before such a restart must not
// be used. TearDown also runs after a failed ASSERT, so neither a changed machine id nor leftover
// accounts reach the next test.
class Accounts : public ::testing::Test {
protected:
    void TearDown() override
    {
        g_unsetenv("OSTREL_MACHINE_ID");
        wipe_model();
    }

    std::string accounts_xml() { return ostrel_test::read_file(user_dir() + "/accounts.xml"); }
};

TEST_F(Accounts, SettingsStatusAndPrivacyAreReadBackAtTheNextStart)
{
    CorvaxAccount *a = new_account("Alice@Example.org/", false);
    // Undoes the setting made by new_account, so that the password must be missing after the
    // restart.
    corvax_account_set_remember_password(a, FALSE);
    corvax_account_set_alias(a, "Alice");
    corvax_account_set_int(a, "port", 5222);
    corvax_account_set_bool(a, "use-global-buddyicon", TRUE);
    corvax_account_set_string(a, "server", "im.example.org");
    // The characters special to XML show that settings are escaped on writing and decoded on
    // reading.
    corvax_account_set_ui_string(a, kUi, "note", "<&>");
    corvax_account_set_privacy_type(a, CORVAX_PRIVACY_DENY_USERS);
    corvax_privacy_deny_add(a, "Mallory", TRUE);
    // Attributes follow as pairs of name and value, and the null ends the list.
    corvax_account_set_status(a, "away", TRUE, "message", "brb", nullptr);

    restart_model();

    // The lookup ignores case, while the name is given back in the spelling it was stored with.
    CorvaxAccount *b = corvax_accounts_find("alice@example.org/", LOOPBACK_PROTOCOL_ID);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(corvax_account_get_username(b), "Alice@Example.org/");
    EXPECT_STREQ(corvax_account_get_alias(b), "Alice");
    EXPECT_EQ(corvax_account_get_int(b, "port", 0), 5222);
    EXPECT_TRUE(corvax_account_get_bool(b, "use-global-buddyicon", FALSE));
    EXPECT_STREQ(corvax_account_get_string(b, "server", nullptr), "im.example.org");
    EXPECT_STREQ(corvax_account_get_ui_string(b, kUi, "note", nullptr), "<&>");
    // False because new_account was called without connecting, which also leaves the account
    // disabled.
    EXPECT_FALSE(corvax_account_get_enabled(b, kUi));
    EXPECT_EQ(corvax_account_get_privacy_type(b), CORVAX_PRIVACY_DENY_USERS);
    // The deny list holds "Mallory", so names are compared without regard to case. Under this
    // privacy type a name that is not listed, such as bob, passes.
    EXPECT_FALSE(corvax_privacy_check(b, "mallory"));
    EXPECT_TRUE(corvax_privacy_check(b, "bob"));
    CorvaxStatus *st = corvax_account_get_active_status(b);
    ASSERT_NE(st, nullptr);
    EXPECT_STREQ(corvax_status_get_id(st), "away");
    EXPECT_STREQ(corvax_status_get_attr_string(st, "message"), "brb");
    /* Not remembered: no password at all. */
    EXPECT_EQ(corvax_account_get_password(b), nullptr);
    // The whole element has to be absent, not merely empty.
    EXPECT_EQ(accounts_xml().find("<password"), std::string::npos);
}

TEST_F(Accounts, RememberedPasswordIsStoredOnlySealed)
{
    CorvaxAccount *a = new_account("carol", false);
    corvax_account_set_password(a, "hunter2-secret");
    corvax_account_set_remember_password(a, TRUE);
    restart_model();

    std::string xml = accounts_xml();
    // Looking for a part of the password also finds a partly readable copy. The base64 text below
    // leaves out the final "=", so that a match does not depend on padding.
    EXPECT_EQ(xml.find("hunter2"), std::string::npos);
    /* nor the clear text in base64 */
    EXPECT_EQ(xml.find("aHVudGVyMi1zZWNyZXQ"), std::string::npos);
    // Without this check a file that had lost the password altogether would pass the two searches
    // above.
    EXPECT_NE(xml.find("protected='1'"), std::string::npos);

    CorvaxAccount *b = corvax_accounts_find("carol", LOOPBACK_PROTOCOL_ID);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(corvax_account_get_remember_password(b));
    EXPECT_STREQ(corvax_account_get_password(b), "hunter2-secret");
}

TEST_F(Accounts, BlobThatDoesNotOpenCountsAsNoPassword)
{
    const char *foreign = "The stored password of dave does not open (the blob was protected for another user "
                          "or machine); treating it as not stored";
    // Each case names a way to spoil the stored file or its surroundings, and the warning expected
    // on reading. The lambdas capture nothing, so they convert to the plain function pointer and
    // get the path as an argument.
    struct Case {
        const char *name;
        void (*spoil)(const std::string &path);
        const char *warning;
    } cases[] = {
        {"sealed on another machine",
         [](const std::string &) { g_setenv("OSTREL_MACHINE_ID", "another-machine-0000", TRUE); }, foreign},
        {"altered blob",
         [](const std::string &path) {
             std::string xml = ostrel_test::read_file(path);
             size_t at = xml.find("protected='1'>");
             ASSERT_NE(at, std::string::npos);
             // Moves past the opening tag and eight characters into the blob.
             at += strlen("protected='1'>") + 8;
             // The choice guarantees a change: an "A" becomes "B" and anything else becomes "A".
             // The length stays the same.
             xml[at] = xml[at] == 'A' ? 'B' : 'A';
             ostrel_test::write_file(path, xml);
         },
         foreign},
        {"clear text in place of a blob",
         [](const std::string &path) {
             std::string xml = ostrel_test::read_file(path);
             size_t start = xml.find("<password");
             size_t end = xml.find("</password>");
             ASSERT_NE(start, std::string::npos);
             // Replaces everything from the start tag up to the end tag, which itself stays. The
             // protected attribute goes with the old start tag, leaving
             // "<password>plain</password>".
             xml.replace(start, end - start, "<password>plain");
             ostrel_test::write_file(path, xml);
         },
         "Ignoring an unprotected stored password for dave"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CorvaxAccount *a = new_account("dave", false);
        corvax_account_set_password(a, "pw-of-dave");
        corvax_account_set_remember_password(a, TRUE);
        corvax_accounts_save_now();
        restart_model(); /* once cleanly, so the file holds a sealed blob */
        // Must come after the restart, whose first half saves the accounts and could write over
        // the spoilt file.
        c.spoil(user_dir() + "/accounts.xml");

        /* Read the file back without rewriting it first. */
        corvax_accounts_uninit();
        // The warning is raised while the accounts are read, so the expectation has to exist
        // before corvax_accounts_init.
        ostrel_test::ExpectLog refused("account", ostrel_test::LogLevel::Warning, c.warning);
        corvax_accounts_init();
        CorvaxAccount *b = corvax_accounts_find("dave", LOOPBACK_PROTOCOL_ID);
        // The account itself survives with its name; only the password is lost.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(corvax_account_get_password(b), nullptr);
        // The next round must seal its password under the usual machine id again.
        g_unsetenv("OSTREL_MACHINE_ID");
        wipe_model();
    }
}

// Collects what the UI callbacks see: the handles that were closed, and how often the request was
// granted.
struct RequestLog {
    std::vector<void *> closed;
    int granted = 0;
};
// The callbacks have no parameter for test data, so they reach the log through this pointer. It
// refers to a local of the running test.
RequestLog *g_requests;
// Only its address matters, as a handle that cannot be mistaken for another.
int g_ui_handle;

// Returns a handle without calling either callback, so the request stays open until something
// closes it.
void *ui_request_authorize(CorvaxAccount *, const char *, const char *, const char *,
                           const char *, gboolean, CorvaxAccountRequestAuthorizationCb,
                           CorvaxAccountRequestAuthorizationCb, void *)
{
    return &g_ui_handle;
}

void ui_close_request(void *handle)
{
    g_requests->closed.push_back(handle);
}

TEST_F(Accounts, OpenRequestsAreClosedWhenTheAccountDisconnects)
{
    RequestLog log;
    g_requests = &log;
    CorvaxAccountUiOps ops = {};
    ops.request_authorize = ui_request_authorize;
    ops.close_account_request = ui_close_request;
    corvax_accounts_set_ui_ops(&ops);

    CorvaxAccount *a = new_account("erin");
    ASSERT_TRUE(corvax_account_is_connected(a));
    // The lambda counts grants in log.granted, and there is no callback for a refusal.
    void *h = corvax_account_request_authorization(
        a, "frank", nullptr, nullptr, nullptr, FALSE, [](void *d) { ++*static_cast<int *>(d); },
        nullptr, &log.granted);
    EXPECT_EQ(h, &g_ui_handle);
    corvax_account_disconnect(a);
    ASSERT_EQ(log.closed.size(), 1u);
    EXPECT_EQ(log.closed[0], &g_ui_handle);
    // Closing a request is not an answer, so the grant callback must not have run.
    EXPECT_EQ(log.granted, 0);
    // ops is a local variable, and wipe_model still runs after this function returns, so the core
    // must let go of it here.
    corvax_accounts_set_ui_ops(nullptr);
}

TEST_F(Accounts, StatusChangesConnectAndDisconnect)
{
    CorvaxAccount *a = new_account("gina", false);
    EXPECT_TRUE(corvax_account_is_disconnected(a));
    corvax_account_set_enabled(a, kUi, TRUE);
    EXPECT_TRUE(corvax_account_is_connected(a));
    // Going offline disconnects an account that remains enabled, and another status is enough to
    // bring it back.
    corvax_account_set_status(a, "offline", TRUE, nullptr);
    EXPECT_TRUE(corvax_account_is_disconnected(a));
    corvax_account_set_status(a, "available", TRUE, nullptr);
    EXPECT_TRUE(corvax_account_is_connected(a));
    // Clears the records of signing on, so that the last "status" record comes from the change
    // below.
    loopback_clear_records();
    corvax_account_set_status(a, "away", TRUE, "message", "out", nullptr);
    const LoopbackRecord *r = loopback_last("status");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->who, "away");
    EXPECT_STREQ(r->text, "out");
}

} // namespace

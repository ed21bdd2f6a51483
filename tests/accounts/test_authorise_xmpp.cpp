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

// Another member's XMPP client asks for the member's presence; the member answers in the
// dialog, and the other client hears the answer from the server.

#include "tray_env.h"

#include <corvax/account.h>
#include <corvax/certificate.h>
#include <corvax/plugin.h>
#include <corvax/util.h>
#include <platform/clock.h>

#include <gtest/gtest.h>

#include <string>

#include "botdriver.h"
#include "testsupport.h"
#include "widgets.h"

using namespace ostrel_test;

namespace {

std::string env(const char *name) { return g_getenv(name) != nullptr ? g_getenv(name) : ""; }

bool pump_until(const std::function<bool()> &pred, int ms = 20000)
{
    return run_until([&] {
        plat_clock_advance(0);
        return pred();
    }, ms);
}

// The dialog titled so whose text holds text, once it is shown.
GtkWidget *question_saying(const char *title, const std::string &text)
{
    GtkWidget *found = nullptr;
    pump_until([&] {
        for (GtkWidget *w : windows_titled(title))
            if (label_texts(w).find(text) != std::string::npos)
                found = w;
        return found != nullptr;
    });
    return found;
}

class RealClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray_test::wipe_accounts();
        static bool probed = false;
        if (!probed) {
            corvax_plugins_add_search_path((env("OSTREL_TREE") + "/plugins").c_str());
            corvax_plugins_probe(G_MODULE_SUFFIX);
            probed = true;
        }
        // The member accepted the server's certificate before.
        CorvaxCertificatePool *pool = corvax_certificate_find_pool("x509", "tls_peers");
        std::string pem = read_file(env("OSTREL_XMPP_CA"));
        CorvaxCertificate *crt =
            corvax_certificate_new_from_pem(corvax_certificate_pool_get_scheme(pool), pem.c_str(), -1);
        ASSERT_NE(crt, nullptr);
        ASSERT_TRUE(corvax_certificate_pool_store(pool, "localhost", crt));
        corvax_certificate_destroy(crt);

        member = corvax_account_new("dave@localhost/", "vexo-jabber");
        corvax_account_set_password(member, "dave-secret");
        corvax_account_set_string(member, "connect_server", "127.0.0.1");
        corvax_accounts_add(member);
        corvax_account_set_status(member, "available", TRUE, nullptr);
        corvax_account_set_enabled(member, tray_test::kUi, TRUE);
        ASSERT_TRUE(pump_until([&] { return corvax_account_is_connected(member); })) << "the member signs on";
        ASSERT_TRUE(others.start(env("OSTREL_XMPPBOT"), std::stoi(env("OSTREL_XMPP_PORT")), "localhost",
                                 env("OSTREL_XMPP_CA"), logs.file("others.log")));
    }
    void TearDown() override
    {
        others.stop();
        tray_test::wipe_accounts();
    }

    CorvaxAccount *member = nullptr;
    TempDir logs;
    BotDriver others;
};

TEST_F(RealClient, AuthorisationIsAnsweredBothWays)
{
    ASSERT_TRUE(others("login erin erin-secret"));
    ASSERT_TRUE(others("subscribe erin dave"));
    GtkWidget *ask = question_saying("Authorize buddy?", "erin@localhost wants to add you");
    ASSERT_NE(ask, nullptr) << "the member is asked";
    gtk_button_clicked(GTK_BUTTON(button(ask, "Authorize")));
    EXPECT_TRUE(others.wait_for_output("subscription erin dave@localhost subscribed"));

    ASSERT_TRUE(others("login carol carol-secret"));
    ASSERT_TRUE(others("subscribe carol dave Let me in"));
    ask = question_saying("Authorize buddy?", "carol@localhost wants to add you");
    ASSERT_NE(ask, nullptr);
    EXPECT_NE(label_texts(ask).find(": Let me in"), std::string::npos) << "with the contact's message";
    gtk_button_clicked(GTK_BUTTON(button(ask, "Deny")));
    EXPECT_TRUE(others.wait_for_output("subscription carol dave@localhost unsubscribed"));
    EXPECT_TRUE(windows_titled("Authorize buddy?").empty());
}

} // namespace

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

// The world account record, "ostrel.xml" and the autostart value.

#include "config.h"
#include "oaccount.h"
#include "ostrel.h"

#include <corvax/util.h>
#include <platform/registry.h>
#include <platform/sysinfo.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "testsupport.h"

#include <string>

using namespace ostrel_test;

namespace {

constexpr const char *kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

int error_dialogs()
{
    int n = 0;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
        const gchar *title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (GTK_IS_MESSAGE_DIALOG(l->data) && g_strcmp0(title, "Error") == 0 && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            n++;
    }
    g_list_free(tops);
    return n;
}

void close_dialogs()
{
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data))
            gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(tops);
}

class AccountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        int argc = 0;
        gtk_init(&argc, nullptr);
    }

    void SetUp() override
    {
        corvax_util_set_user_dir(dir.path().c_str());
        ostrel_config_reset_for_testing();
    }

    void TearDown() override
    {
        close_dialogs();
        ostrel_setAccount(nullptr);
        plat_set_exe_path_for_testing(nullptr);
        ostrel_config_reset_for_testing();
    }

    std::string file() { return read_file(dir.file("ostrel.xml")); }

    TempDir dir;
};

TEST_F(AccountTest, PlainPasswordIsReadAndRewrittenProtected)
{
    write_file(dir.file("ostrel.xml"),
               "<account><email>bob@example.com</email><password>s3cret pass</password>"
               "<image_url>http://img/x.png</image_url></account>");
    OstrelAccount *a = ostrel_accountLoad();
    EXPECT_STREQ(ostrel_accountGetEmail(a), "bob@example.com");
    EXPECT_STREQ(ostrel_accountGetPassword(a), "s3cret pass");
    EXPECT_TRUE(ostrel_accountGetRememberPassword(a));
    EXPECT_STREQ(ostrel_accountGetProfileImageUrl(a), "http://img/x.png");

    std::string stored = file();
    EXPECT_EQ(stored.find("s3cret"), std::string::npos) << stored;
    EXPECT_NE(stored.find("<password protected='1'>"), std::string::npos) << stored;
    ostrel_accountFree(a);

    // The protected form reads back to the same password.
    OstrelAccount *b = ostrel_accountLoad();
    EXPECT_STREQ(ostrel_accountGetPassword(b), "s3cret pass");
    EXPECT_TRUE(ostrel_accountGetRememberPassword(b));
    ostrel_accountFree(b);
}

TEST_F(AccountTest, AccountFileForms)
{
    write_file(dir.file("ostrel.xml"), "<account><email>bob@example.com</email></account>");
    OstrelAccount *a = ostrel_accountLoad();
    EXPECT_FALSE(ostrel_accountGetRememberPassword(a));
    EXPECT_EQ(ostrel_accountGetPassword(a), nullptr);
    ostrel_accountFree(a);

    // A sealed password that does not open here counts as none.
    write_file(dir.file("ostrel.xml"),
               "<account><email>bob@example.com</email><password protected=\"1\">AAAAbm90IG91cnM=</password></account>");
    {
        ExpectLog foreign("ostrel", LogLevel::Warning, "stored password does not open here: not a protected blob");
        a = ostrel_accountLoad();
    }
    EXPECT_EQ(ostrel_accountGetPassword(a), nullptr);
    EXPECT_FALSE(ostrel_accountGetRememberPassword(a));
    ostrel_accountFree(a);

    // No e-mail: a new record with remember-password on, and autostart written.
    write_file(dir.file("ostrel.xml"), "<account><password>x</password></account>");
    {
        ExpectLog no_email("ostrel", LogLevel::Warning, "Missing email in account settings");
        a = ostrel_accountLoad();
    }
    EXPECT_EQ(ostrel_accountGetEmail(a), nullptr);
    EXPECT_TRUE(ostrel_accountGetRememberPassword(a));
    EXPECT_TRUE(ostrel_accountGetRunOnStartup(a));
    ostrel_accountFree(a);
}

TEST_F(AccountTest, SavingFollowsRememberPassword)
{
    OstrelAccount *a = ostrel_accountNew();
    {
        ExpectLog refused("ostrel", LogLevel::Error, "saveAccount: no acccount");
        saveAccount(a);  // no e-mail: nothing written
    }
    EXPECT_FALSE(g_file_test(dir.file("ostrel.xml").c_str(), G_FILE_TEST_EXISTS));

    ostrel_accountSetEmail(a, "bob@example.com");
    ostrel_accountSetPassword(a, "pw");
    ostrel_accountSetProfileImageUrl(a, "http://img/y.png");
    saveAccount(a);
    EXPECT_EQ(file().find("<password"), std::string::npos) << file();
    EXPECT_NE(file().find("<image_url>http://img/y.png</image_url>"), std::string::npos);

    ostrel_accountSetRememberPassword(a, TRUE);
    saveAccount(a);
    EXPECT_NE(file().find("<password protected='1'>"), std::string::npos) << file();
    EXPECT_EQ(file().find(">pw<"), std::string::npos);

    // Clearing the password clears remember-password too.
    ostrel_accountSetPassword(a, nullptr);
    EXPECT_FALSE(ostrel_accountGetRememberPassword(a));

    int h = ostrel_accountGetHandle(a);
    ostrel_accountSetEmail(a, "bob@example.com");
    EXPECT_EQ(ostrel_accountGetHandle(a), h + 1);
    EXPECT_EQ(ostrel_accountGetHandle(nullptr), -1);
    ostrel_accountFree(a);
}

TEST_F(AccountTest, AutostartValuePerGameId)
{
    struct {
        const char *exe;
        int id;
        const char *name;
    } cases[] = {{"/opt/w/3296/ostrel", 3296, "OstrelTray"}, {"/opt/w/5310/ostrel", 5310, "OstrelTray (5310)"}};
    for (const auto &c : cases) {
        // The value name is kept for a run; each case is a run of its own.
        plat_set_exe_path_for_testing(c.exe);
        ostrel_config_reset_for_testing();
        ostrel_account_reset_for_testing();
        ASSERT_EQ(ostrel_getGameId(), c.id);
        EXPECT_STREQ(ostrel_accountRunValueName(), c.name);

        // Switching on removes the main installation's value first.
        ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_USER, kRunKey, "OstrelTray", "\"/old\" --autostart", nullptr));
        ostrel_accountSetRunOnStartup(nullptr, TRUE);
        EXPECT_EQ(error_dialogs(), 0);
        EXPECT_TRUE(ostrel_accountGetRunOnStartup(nullptr));
        gchar *v = plat_registry_get_string(PLAT_REGISTRY_USER, kRunKey, c.name, nullptr);
        EXPECT_STREQ(v, (std::string("\"") + c.exe + "\" --autostart").c_str());
        g_free(v);
        if (c.id != 3296) {
            EXPECT_FALSE(plat_registry_value_exists(PLAT_REGISTRY_USER, kRunKey, "OstrelTray"));
        }

        ostrel_accountSetRunOnStartup(nullptr, FALSE);
        EXPECT_EQ(error_dialogs(), 0);
        EXPECT_FALSE(ostrel_accountGetRunOnStartup(nullptr));
        // Switching off what is not there is reported.
        ostrel_accountSetRunOnStartup(nullptr, FALSE);
        EXPECT_EQ(error_dialogs(), 1);
        close_dialogs();
    }
}

} // namespace

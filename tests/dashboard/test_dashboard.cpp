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

// The dashboard with the web-service stand-in's figures, its page buttons, and replies
// that come too late or for another member.

#include "gtkdashboard.h"
#include "oaccount.h"
#include "ostrel.h"

#include <corvax/account.h>
#include <platform/opener.h>

#include <gtest/gtest.h>

#include "debuglog.h"
#include "testsupport.h"
#include "tray_env.h"
#include "tray_util.h"
#include "tray_web.h"

#include <string>
#include <vector>

using namespace tray_test;
using namespace ostrel_test;

namespace {

struct Member {
    const char *email, *password, *name;
    int id;
};
constexpr Member kBob = {"bob@example.com", "bobpass", "bob", 12345};
constexpr Member kAlice = {"alice@example.com", "alicepass", "alice", 23456};

GtkWidget *part(const char *id) { return find_by_name(ostrel_getDashboardWindow(), id); }
std::string markup(const char *id) { return gtk_label_get_label(GTK_LABEL(part(id))); }
std::string number(int n) { return "<span foreground='#eeeeee' font_desc='8'>" + std::to_string(n) + "</span>    "; }
double progress() { return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(part("progLevel"))); }

class DashboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DebugLog::install(); }

    void SetUp() override
    {
        web().control("reset");
        web().control("clear");
        plat_opener_record_for_testing(TRUE);
        world = ostrel_getAccount();
        DebugLog::clear();
    }

    void TearDown() override
    {
        ostrel_hideDashboard();
        plat_opener_record_for_testing(FALSE);
        // Whatever is still on its way is answered before the next test.
        web().control("reset");
        run_for(50);
    }

    void become(const Member &m)
    {
        ostrel_accountSetEmail(world, m.email);
        ostrel_accountSetPassword(world, m.password);
        ostrel_accountSetUserName(world, m.name);
        ostrel_accountSetUserId(world, m.id);
    }

    // Waits until both answers were handled.
    bool answered(int balances = 1, int fames = 1)
    {
        return run_until([&] {
            return DebugLog::count("User balance") + DebugLog::count("User balances not updated") >= balances &&
                   DebugLog::count("User fame") + DebugLog::count("User world fame not updated") >= fames;
        });
    }

    OstrelAccount *world = nullptr;
};

TEST_F(DashboardTest, ShowsTheFiguresAndOpensThePages)
{
    become(kBob);
    ostrel_showDashboard(world);
    GtkWidget *window = ostrel_getDashboardWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(window)), GDK_WINDOW_TYPE_HINT_DIALOG);
    EXPECT_EQ(markup("lblPlayerName"), "<span foreground='#ffffff' weight='800'><b>bob</b></span>");
    ASSERT_TRUE(answered()) << DebugLog::all();
    EXPECT_EQ(markup("lblCredits"), number(120));
    EXPECT_EQ(markup("lblRewards"), number(7));
    EXPECT_EQ(markup("lblLevel"), "<span foreground='#aaaaaa' font_desc='8'>Level #3 </span>");
    EXPECT_DOUBLE_EQ(progress(), 0.5);
    EXPECT_TRUE(DebugLog::has("User balance: 120 credits, 7 rewards\n", CORVAX_DEBUG_INFO));
    EXPECT_TRUE(DebugLog::has("User fame: level# 3, progress: 50\n", CORVAX_DEBUG_INFO));
    run_for(100);
    screenshot_window("dashboard", window, 0);

    // Each button opens its page of the world's site, clicked as the member clicks.
    const char *buttons[] = {"btnHome", "btnCredits", "btnShop", "btnGames", "btnComm", "btnFriends"};
    for (const char *b : buttons)
        click_widget(part(b));
    std::vector<std::string> opened;
    for (const gchar *const *u = plat_opener_recorded_for_testing(); u != nullptr && *u != nullptr; u++)
        opened.emplace_back(*u);
    std::string goto_page = web().prefix() + "ostreltray.aspx?goto=";
    EXPECT_EQ(opened, (std::vector<std::string>{goto_page + "home", goto_page + "buycredits", goto_page + "shop",
                                                goto_page + "games", goto_page + "communities",
                                                goto_page + "friends"}));
    EXPECT_TRUE(DebugLog::has("communities button clicked\n", CORVAX_DEBUG_INFO));
}

TEST_F(DashboardTest, OneDashboardForOneMember)
{
    become(kBob);
    ostrel_showDashboard(world);
    GtkWidget *first = ostrel_getDashboardWindow();
    ASSERT_NE(first, nullptr);
    // The same member in other letters only raises it.
    ostrel_accountSetUserName(world, "BOB");
    ostrel_showDashboard(world);
    EXPECT_EQ(ostrel_getDashboardWindow(), first);
    EXPECT_TRUE(answered()) << DebugLog::all();

    // Another member replaces it.
    become(kAlice);
    ostrel_showDashboard(world);
    EXPECT_NE(ostrel_getDashboardWindow(), nullptr);
    EXPECT_EQ(markup("lblPlayerName"), "<span foreground='#ffffff' weight='800'><b>alice</b></span>");
    EXPECT_TRUE(answered(2, 2)) << DebugLog::all();
    EXPECT_EQ(markup("lblCredits"), number(40));

    ostrel_hideDashboard();
    EXPECT_EQ(ostrel_getDashboardWindow(), nullptr);
    EXPECT_TRUE(ostrel_dashboardAlreadyDisplayed(world));
    ostrel_accountSetUserName(world, "Bob");
    EXPECT_TRUE(ostrel_dashboardAlreadyDisplayed(world));
    ostrel_accountSetUserName(world, "carol");
    EXPECT_FALSE(ostrel_dashboardAlreadyDisplayed(world));
    ostrel_accountSetUserName(world, nullptr);
    EXPECT_TRUE(ostrel_dashboardAlreadyDisplayed(world));
    EXPECT_TRUE(ostrel_dashboardAlreadyDisplayed(nullptr));
}

// A late answer for bob's dashboard reaches alice's: it is dropped.
TEST_F(DashboardTest, LateRepliesForAnEarlierMemberAreIgnored)
{
    web().rule("userProfile.aspx", "late", "delay_ms=400&match=userId%3D12345");
    become(kBob);
    ostrel_showDashboard(world);
    ostrel_hideDashboard();
    become(kAlice);
    ostrel_showDashboard(world);
    ASSERT_TRUE(answered(2, 2)) << DebugLog::all();
    EXPECT_EQ(markup("lblCredits"), number(40));
    EXPECT_EQ(markup("lblRewards"), number(0));
    EXPECT_EQ(DebugLog::count("User balances not updated"), 1) << DebugLog::all();
    EXPECT_EQ(DebugLog::count("User balance: 120"), 0);

    // After the window went, an answer changes nothing.
    DebugLog::clear();
    web().rule("fameInfo.aspx", "late", "delay_ms=200");
    ostrel_hideDashboard();
    ostrel_showDashboard(world);
    ostrel_hideDashboard();
    EXPECT_TRUE(answered()) << DebugLog::all();
    EXPECT_EQ(DebugLog::count("User world fame not updated"), 1) << DebugLog::all();
    EXPECT_EQ(ostrel_getDashboardWindow(), nullptr);
}

TEST_F(DashboardTest, FameProgressFillsAndEmpties)
{
    become(kAlice);
    for (auto [points, fraction] : {std::pair{100, 1.0}, std::pair{0, 0.0}}) {
        DebugLog::clear();
        std::string body = "<UserFameResponse xmlns:xsi=\"x\"><userFame><LevelId>4</LevelId><Points>" +
                           std::to_string(points) +
                           "</Points><CurrentLevel><StartPoints>0</StartPoints><EndPoints>100</EndPoints>"
                           "</CurrentLevel></userFame></UserFameResponse>";
        web().rule("fameInfo.aspx", "reply", "body=" + world_test::esc(body));
        ostrel_showDashboard(world);
        ASSERT_TRUE(answered()) << DebugLog::all();
        EXPECT_DOUBLE_EQ(progress(), fraction) << points;
        ostrel_hideDashboard();
    }
}

TEST_F(DashboardTest, SignOffClosesIt)
{
    become(kBob);
    CorvaxAccount *a = world_core_account("bob");
    ostrel_showDashboard(world);
    ASSERT_NE(ostrel_getDashboardWindow(), nullptr);
    EXPECT_TRUE(answered());
    corvax_account_disconnect(a);
    drain();
    EXPECT_EQ(ostrel_getDashboardWindow(), nullptr);
    wipe_accounts();
}

} // namespace

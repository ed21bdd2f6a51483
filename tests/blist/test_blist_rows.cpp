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
// Rows of the friends list following the core: presence groups, sorting, showing offline
// friends, the sign-on highlight and contacts that move.
#include <gtest/gtest.h>

#include <corvax/blist.h>
#include <corvax/prefs.h>

#include "blist_env.h"
#include "gtkblist.h"
#include "loopback.h"
#include "platform/clock.h"

using namespace blist_test;

namespace {

// SetUp writes both preferences before every test here, so a test may leave them changed without
// upsetting the next one. Each test also gets a fresh account, and wipe() clears up behind it.
class BlistRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvax_prefs_set_bool("/moxtel/blist/show_offline_buddies", TRUE);
        corvax_prefs_set_string("/moxtel/blist/sort_type", "alphabetical");
        account = new_account("member@rows.test/");
    }
    void TearDown() override { wipe(); }
    CorvaxAccount *account = nullptr;
};

// Rows are looked up by contact, not by buddy. The parent is read on every call, so the helper
// still gives the right node after a buddy has been filed elsewhere.
CorvaxBlistNode *contact_node(CorvaxBuddy *b) { return b->node.parent; }

// One friend goes from offline to online, into a world, out of it, in again and then offline. The
// rows are read only after a drain, because the list catches up with the core from the main loop.
TEST_F(BlistRows, FriendsMoveBetweenOfflineOnlineAndWorldGroups)
{
    CorvaxBuddy *amy = friend_of(account, "amy@rows.test", "Amy", nullptr);
    ASSERT_NE(amy, nullptr);
    drain(11000); // past the sign-on highlight
    EXPECT_EQ(group_of_row(contact_node(amy)), "Friends Offline");

    loopback_inject_presence(account, "amy@rows.test", "available", nullptr);
    drain();
    EXPECT_EQ(group_of_row(contact_node(amy)), "Friends Online");

    loopback_inject_tune(account, "amy@rows.test", "Harbour Plaza", "ostrel://harbour");
    drain();
    EXPECT_EQ(group_of_row(contact_node(amy)), "Friends in World");

    loopback_inject_tune(account, "amy@rows.test", nullptr, nullptr);
    drain();
    EXPECT_EQ(group_of_row(contact_node(amy)), "Friends Online");

    // The tune is set again so that the friend signs off straight out of a world. A tune still on
    // record must not hold the row in the world group once the friend is offline.
    loopback_inject_tune(account, "amy@rows.test", "Harbour Plaza", "ostrel://harbour");
    loopback_inject_presence(account, "amy@rows.test", "offline", nullptr);
    // The drain is longer than the ten seconds a row stays highlighted after a sign-off, so the
    // row has settled before its group is read.
    drain(11000);
    EXPECT_EQ(group_of_row(contact_node(amy)), "Friends Offline");
    // Every move left exactly one row behind.
    EXPECT_EQ(rows_for(contact_node(amy)), 1);
}

TEST_F(BlistRows, ContactFiledUnderAnotherGroupIsMovedIntoAPresenceGroup)
{
    CorvaxBuddy *bo = friend_of(account, "bo@rows.test", "Bo", "available");
    ASSERT_NE(bo, nullptr);
    CorvaxGroup *g = corvax_group_new("Work");
    corvax_blist_add_group(g, nullptr);
    // This files the contact under a group that is not one of the three presence groups.
    corvax_blist_add_contact(corvax_buddy_get_contact(bo), g, nullptr);
    drain();
    // The next status change files it by presence again, in one row.
    loopback_inject_presence(account, "bo@rows.test", "away", "lunch");
    drain();
    EXPECT_EQ(group_of_row(contact_node(bo)), "Friends Online");
    EXPECT_EQ(rows_for(contact_node(bo)), 1);
    EXPECT_TRUE(rows_in_group("Work").empty());
    // The row could be right while the core still had the buddy under Work, so the core's own
    // group is checked as well.
    EXPECT_EQ(std::string(corvax_group_get_name(corvax_buddy_get_group(bo))), "Friends Online");
}

TEST_F(BlistRows, PresenceGroupsKeepRowsWhenEmptyOtherGroupsNever)
{
    // No friend has been added yet, so these groups are empty and their rows cannot come from
    // members.
    for (const char *name : {"Friends Offline", "Friends Online", "Friends in World"}) {
        CorvaxGroup *g = corvax_find_group(name);
        ASSERT_NE(g, nullptr) << name;
        EXPECT_EQ(rows_for(&g->node), 1) << name;
    }
    CorvaxGroup *other = corvax_group_new("Someone's");
    corvax_blist_add_group(other, nullptr);
    drain();
    EXPECT_EQ(rows_for(&other->node), 0);
}

TEST_F(BlistRows, ShowOfflineHidesAndShowsOfflineFriends)
{
    CorvaxBuddy *cy = friend_of(account, "cy@rows.test", "Cy", nullptr);
    // Di is the control: she is online, so hiding offline friends must leave her row alone.
    CorvaxBuddy *di = friend_of(account, "di@rows.test", "Di", "available");
    drain(11000);
    ASSERT_EQ(rows_for(contact_node(cy)), 1);

    corvax_prefs_set_bool("/moxtel/blist/show_offline_buddies", FALSE);
    drain();
    EXPECT_EQ(rows_for(contact_node(cy)), 0);
    EXPECT_EQ(rows_for(contact_node(di)), 1);

    // A friend marked to be shown while offline stays.
    corvax_blist_node_set_bool(&cy->node, "show_offline", TRUE);
    // The preference is already FALSE here, so writing FALSE alone would change nothing. Turning
    // it on and off after the mark is set gives the list a real change to act on.
    corvax_prefs_set_bool("/moxtel/blist/show_offline_buddies", TRUE);
    corvax_prefs_set_bool("/moxtel/blist/show_offline_buddies", FALSE);
    drain();
    EXPECT_EQ(rows_for(contact_node(cy)), 1);

    // The mark is taken away before the preference is turned on, so the row found at the end is
    // owed to the preference alone.
    corvax_blist_node_set_bool(&cy->node, "show_offline", FALSE);
    corvax_prefs_set_bool("/moxtel/blist/show_offline_buddies", TRUE);
    drain();
    EXPECT_EQ(rows_for(contact_node(cy)), 1);
}

TEST_F(BlistRows, SignOffKeepsTheRowForTenSecondsOnly)
{
    // With offline friends hidden, only the sign-off highlight can keep the row after Ed leaves.
    corvax_prefs_set_bool("/moxtel/blist/show_offline_buddies", FALSE);
    CorvaxBuddy *ed = friend_of(account, "ed@rows.test", "Ed", "available");
    drain(11000);
    ASSERT_EQ(rows_for(contact_node(ed)), 1);

    loopback_inject_presence(account, "ed@rows.test", "offline", nullptr);
    drain(9000);
    EXPECT_EQ(rows_for(contact_node(ed)), 1) << "still highlighted after 9 s";
    GtkTreeIter it;
    ASSERT_TRUE(row_iter(contact_node(ed), &it));
    GdkPixbuf *shown = nullptr;
    // The model hands out its own reference to the picture, so it is released below together with
    // the stock icon.
    gtk_tree_model_get(model(), &it, STATUS_ICON_COLUMN, &shown, -1);
    GdkPixbuf *logout = stock_icon("moxtel-status-logout", "moxtel-icon-size-tango-extra-small");
    EXPECT_TRUE(same_pixbuf(shown, logout));
    g_object_unref(shown);
    g_object_unref(logout);

    // 9000 + 1500 ms makes 10.5 s since the sign-off, just past the ten-second limit.
    drain(1500);
    EXPECT_EQ(rows_for(contact_node(ed)), 0);
}

TEST_F(BlistRows, SecondSignOnRestartsTheHighlight)
{
    CorvaxBuddy *fay = friend_of(account, "fay@rows.test", "Fay", "available");
    drain(6000);
    loopback_inject_presence(account, "fay@rows.test", "offline", nullptr);
    // The friend is back at once, 6 s after the first sign-on. A timer left over from that sign-on
    // would fire 4 s from now and clear the flag too early, which the check after the next 6 s
    // would catch.
    loopback_inject_presence(account, "fay@rows.test", "available", nullptr);
    drain(6000);
    auto *rec = static_cast<MoxtelBlistNode *>(fay->node.ui_data);
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(rec->recent_signonoff) << "12 s after the first sign-on, 6 s after the second";
    // 6000 + 4500 ms is 10.5 s after the second sign-on, so the restarted highlight must have run
    // out.
    drain(4500);
    EXPECT_FALSE(rec->recent_signonoff);
    EXPECT_LE(rec->recent_signonoff_timer, 0);
}

// Offline friends are shown in this test, so the row has to go because the account is disconnected
// and not because of the preference. The long drain outlasts any sign-off highlight.
TEST_F(BlistRows, DisconnectedAccountHasNoRows)
{
    CorvaxBuddy *gil = friend_of(account, "gil@rows.test", "Gil", "available");
    drain(11000);
    ASSERT_EQ(rows_for(contact_node(gil)), 1);
    corvax_account_set_enabled(account, kUi, FALSE);
    drain(11000);
    EXPECT_EQ(rows_for(contact_node(gil)), 0);
}

// Names come back in row order, so comparing the result with a list checks the order and the
// members at once.
std::vector<std::string> aliases(const char *group)
{
    std::vector<std::string> out;
    for (CorvaxBlistNode *n : rows_in_group(group))
        out.push_back(corvax_contact_get_alias(CORVAX_CONTACT(n)));
    return out;
}

TEST_F(BlistRows, SortMethodsOrderRowsInsideAGroup)
{
    // The friends are added out of order and in mixed case. Comparing plain bytes would give Ann,
    // Max, bea, zed, so the expected order proves that case is ignored.
    friend_of(account, "zed@rows.test", "zed", "available");
    friend_of(account, "ann@rows.test", "Ann", "away");
    friend_of(account, "max@rows.test", "Max", "available");
    friend_of(account, "bea@rows.test", "bea", "dnd");
    drain(11000);

    corvax_prefs_set_string("/moxtel/blist/sort_type", "alphabetical");
    drain();
    EXPECT_EQ(aliases("Friends Online"), (std::vector<std::string>{"Ann", "bea", "Max", "zed"}));

    corvax_prefs_set_string("/moxtel/blist/sort_type", "status");
    drain();
    // Only the first two places are checked below. The order of Ann, who is away, and bea, who is
    // on dnd, is left open.
    std::vector<std::string> by_status = aliases("Friends Online");
    ASSERT_EQ(by_status.size(), 4u);
    // Available friends first, in name order among themselves.
    EXPECT_EQ(by_status[0], "Max");
    EXPECT_EQ(by_status[1], "zed");

    // An id no method has changes nothing.
    corvax_prefs_set_string("/moxtel/blist/sort_type", "no-such-method");
    drain();
    EXPECT_EQ(aliases("Friends Online"), by_status);

    // "none" rebuilds the rows in the core's order.
    corvax_prefs_set_string("/moxtel/blist/sort_type", "none");
    drain();
    std::vector<std::string> core_order;
    CorvaxGroup *online = corvax_find_group("Friends Online");
    // The expected order is read from the core's own child list, so the test does not depend on
    // how the core arranges contacts.
    for (CorvaxBlistNode *c = online->node.child; c != nullptr; c = c->next)
        core_order.push_back(corvax_contact_get_alias(CORVAX_CONTACT(c)));
    EXPECT_EQ(aliases("Friends Online"), core_order);

    corvax_prefs_set_string("/moxtel/blist/sort_type", "alphabetical");
    drain();
    EXPECT_EQ(aliases("Friends Online"), (std::vector<std::string>{"Ann", "bea", "Max", "zed"}));

    // A friend who joins later goes to its place.
    friend_of(account, "cat@rows.test", "Cat", "available");
    drain(11000);
    EXPECT_EQ(aliases("Friends Online"),
              (std::vector<std::string>{"Ann", "bea", "Cat", "Max", "zed"}));
}

TEST_F(BlistRows, NamesDifferingOnlyInCaseKeepAStableOrder)
{
    // The two names are equal when case is ignored, so the name alone does not settle their order.
    friend_of(account, "k1@rows.test", "kim", "available");
    friend_of(account, "k2@rows.test", "Kim", "available");
    drain(11000);
    std::vector<CorvaxBlistNode *> before = rows_in_group("Friends Online");
    ASSERT_EQ(before.size(), 2u);
    for (int i = 0; i < 3; i++) {
        // Rounds 0 and 2 make k1 away and k2 available, and round 1 swaps them. Rows that traded
        // places on an update would no longer match the list taken before.
        loopback_inject_presence(account, "k1@rows.test", i % 2 ? "available" : "away", nullptr);
        loopback_inject_presence(account, "k2@rows.test", i % 2 ? "away" : "available", nullptr);
        drain();
    }
    EXPECT_EQ(rows_in_group("Friends Online"), before);
}

TEST_F(BlistRows, MovedContactKeepsOneRowThroughRepeatedMoves)
{
    CorvaxBuddy *hal = friend_of(account, "hal@rows.test", "Hal", "available");
    drain(11000);
    for (int i = 0; i < 4; i++) {
        // Even rounds set a tune and odd rounds clear it with a null title, although the address
        // is still passed. The group therefore goes world, online, world, online.
        loopback_inject_tune(account, "hal@rows.test", i % 2 ? nullptr : "Dock", "ostrel://dock");
        drain();
        EXPECT_EQ(rows_for(contact_node(hal)), 1);
        EXPECT_EQ(group_of_row(contact_node(hal)), i % 2 ? "Friends Online" : "Friends in World");
    }
}

} // namespace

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
/* The buddy list: stored and read back, contact moves as the UI sees them, group lookup. */

#include <corvax/blist.h>
#include <corvax/signals.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "loopback.h"
#include "model_env.h"
#include "testsupport.h"

using namespace coremodel_test;

namespace {

// One callback as the core made it. The node serves for comparing identity and is not followed,
// since it may be gone by the time of the check.
struct UiCall {
    std::string op;
    CorvaxBlistNode *node;
};

// The UI callbacks get only the list and the node, so the running test is reached through these
// two pointers. Null switches recording or the hook off.
std::vector<UiCall> *g_calls;
std::function<void(CorvaxBlistNode *)> *g_on_update;

// Records the call before running the hook. Updates caused by the hook are thus listed after the
// one that set it off.
void ui_update(CorvaxBuddyList *, CorvaxBlistNode *node)
{
    if (g_calls != nullptr)
        g_calls->push_back({"update", node});
    if (g_on_update != nullptr && *g_on_update)
        (*g_on_update)(node);
}

void ui_remove(CorvaxBuddyList *, CorvaxBlistNode *node)
{
    if (g_calls != nullptr)
        g_calls->push_back({"remove", node});
}

// Installs the recording callbacks and a signed-on account for the buddy list tests. A test builds
// its tree with group() and buddy(), then looks at the tree, the recorded calls or the loopback
// records. After restart_model the account_ pointer is stale and has to be looked up again.
class Blist : public ::testing::Test {
protected:
    void SetUp() override
    {
        ops_.update = ui_update;
        ops_.remove = ui_remove;
        corvax_blist_set_ui_ops(&ops_);
        g_calls = &calls_;
        account_ = new_account("me@example.org");
    }

    void TearDown() override
    {
        // Recording stops and the callbacks are taken out before wiping, so the removals it makes
        // do not reach this fixture. The core must not keep ops_, which dies with the test object.
        g_calls = nullptr;
        g_on_update = nullptr;
        corvax_blist_set_ui_ops(nullptr);
        wipe_model();
    }

    CorvaxGroup *group(const char *name)
    {
        CorvaxGroup *g = corvax_group_new(name);
        corvax_blist_add_group(g, nullptr);
        return g;
    }

    // Without a contact the buddy gets one of its own in the given group. With a contact it joins
    // that one, and the group may be null.
    CorvaxBuddy *buddy(const char *name, CorvaxContact *contact, CorvaxGroup *g)
    {
        CorvaxBuddy *b = corvax_buddy_new(account_, name, nullptr);
        corvax_blist_add_buddy(b, contact, g, nullptr);
        return b;
    }

    CorvaxBlistUiOps ops_ = {};
    std::vector<UiCall> calls_;
    CorvaxAccount *account_ = nullptr;
};

// Saves one contact with two buddies, and a chat, with settings of each type on the nodes, then
// reads them back through fresh pointers.
TEST_F(Blist, TreeAndNodeSettingsAreReadBackAtTheNextStart)
{
    CorvaxGroup *friends = group("Friends");
    CorvaxBuddy *bob = buddy("bob@example.org", nullptr, friends);
    corvax_blist_alias_buddy(bob, "Bobby");
    CorvaxContact *c = corvax_buddy_get_contact(bob);
    // Joins bob's contact, so the stored list has to keep two buddies under one parent.
    buddy("bob2@example.org", c, nullptr);
    corvax_blist_alias_contact(c, "Bob & Co");
    corvax_blist_node_set_bool(&bob->node, "already_in_world", TRUE);
    corvax_blist_node_set_int(&bob->node, "last_seen", 1234);
    corvax_blist_node_set_string(&c->node, "note", "a <note>");

    // Keys and values are made with g_strdup, so the table is given g_free for both.
    GHashTable *comp = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(comp, g_strdup("room"), g_strdup("lobby.zone"));
    CorvaxChat *chat = corvax_chat_new(account_, "The Lobby", comp);
    corvax_blist_add_chat(chat, nullptr, nullptr);
    corvax_blist_node_set_string(&chat->node, "gtk-autojoin", "true");

    restart_model();

    // The old pointer went with the accounts that restart_model shut down.
    account_ = corvax_accounts_find("me@example.org", LOOPBACK_PROTOCOL_ID);
    ASSERT_NE(account_, nullptr);
    // Reading the accounts back does not sign them on; restoring their stored status does.
    corvax_accounts_restore_current_statuses();
    ASSERT_TRUE(corvax_account_is_connected(account_));
    CorvaxGroup *g = corvax_find_group("Friends");
    ASSERT_NE(g, nullptr);
    CorvaxBuddy *b = corvax_find_buddy(account_, "bob@example.org");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(corvax_buddy_get_group(b), g);
    EXPECT_STREQ(corvax_buddy_get_alias(b), "Bobby");
    EXPECT_TRUE(corvax_blist_node_get_bool(&b->node, "already_in_world"));
    EXPECT_EQ(corvax_blist_node_get_int(&b->node, "last_seen"), 1234);
    CorvaxContact *rc = corvax_buddy_get_contact(b);
    EXPECT_STREQ(corvax_contact_get_alias(rc), "Bob & Co");
    EXPECT_STREQ(corvax_blist_node_get_string(&rc->node, "note"), "a <note>");
    CorvaxBuddy *b2 = corvax_find_buddy(account_, "bob2@example.org");
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(corvax_buddy_get_contact(b2), rc);
    // The size counts contacts, not buddies, so two buddies under one contact give 1.
    EXPECT_EQ(corvax_blist_get_group_size(g, TRUE), 1);

    // The chat is found by its room, "lobby.zone", and not by its display name.
    CorvaxChat *rchat = corvax_blist_find_chat(account_, "lobby.zone");
    ASSERT_NE(rchat, nullptr);
    EXPECT_STREQ(corvax_chat_get_name(rchat), "The Lobby");
    EXPECT_STREQ(corvax_blist_node_get_string(&rchat->node, "gtk-autojoin"), "true");
    EXPECT_STREQ(static_cast<const char *>(
                     g_hash_table_lookup(corvax_chat_get_components(rchat), "room")),
                 "lobby.zone");
}

// A UI that keeps one row per contact depends on this order: the old row goes first, then the
// contact is shown in its new place, and then its buddies.
TEST_F(Blist, MovingAContactRemovesItsRowThenUpdatesContactAndEachBuddy)
{
    CorvaxGroup *a = group("A");
    CorvaxGroup *b = group("B");
    CorvaxBuddy *x = buddy("x", nullptr, a);
    CorvaxContact *c = corvax_buddy_get_contact(x);
    CorvaxBuddy *y = buddy("y", c, nullptr);
    // Building the tree made calls and records of its own, which must not be counted.
    calls_.clear();
    loopback_clear_records();

    corvax_blist_add_contact(c, b, nullptr);

    // Guards the four indexed reads below. Further calls may follow them.
    ASSERT_GE(calls_.size(), 4u);
    EXPECT_EQ(calls_[0].op, "remove");
    EXPECT_EQ(calls_[0].node, &c->node);
    EXPECT_EQ(calls_[1].op, "update");
    EXPECT_EQ(calls_[1].node, &c->node);
    EXPECT_EQ(calls_[2].node, &x->node);
    EXPECT_EQ(calls_[3].node, &y->node);
    EXPECT_EQ(corvax_contact_get_group(c), b);
    // The counts of both groups follow the move: A falls from 1 to 0 and B has 1.
    EXPECT_EQ(corvax_blist_get_group_size(a, TRUE), 0);
    EXPECT_EQ(corvax_blist_get_group_size(b, TRUE), 1);
    /* The server hears of both buddies' new group. */
    EXPECT_EQ(loopback_count("group"), 2);
    // The record gives the old group and the new one.
    EXPECT_STREQ(loopback_last("group")->text, "A->B");
}

// The core is still inside the first move when its update callback starts a second one, so it must
// not go on with positions noted before the callback.
TEST_F(Blist, AContactMayBeMovedAgainFromInsideTheUpdate)
{
    CorvaxGroup *a = group("A");
    CorvaxGroup *b = group("B");
    CorvaxGroup *c3 = group("C");
    CorvaxBuddy *x = buddy("x", nullptr, a);
    CorvaxContact *c = corvax_buddy_get_contact(x);
    buddy("y", c, nullptr);
    bool moved = false;
    std::function<void(CorvaxBlistNode *)> hook = [&](CorvaxBlistNode *node) {
        // The flag is set before the nested move because that move updates the same contact again,
        // and without it the hook would call itself without end.
        if (!moved && node == &c->node) {
            moved = true;
            corvax_blist_add_contact(c, c3, nullptr);
        }
    };
    g_on_update = &hook;
    corvax_blist_add_contact(c, b, nullptr);
    // The hook is a local that captures other locals, so it is switched off as soon as the move is
    // done.
    g_on_update = nullptr;

    EXPECT_TRUE(moved);
    // The inner move to C wins; the outer one must not bring the contact back to B.
    EXPECT_EQ(corvax_contact_get_group(c), c3);
    /* The tree is whole: each group holds what its counts say. */
    int in_c = 0;
    // Follows the links themselves instead of asking for the stored size, so a contact linked
    // twice or lost would show.
    for (CorvaxBlistNode *n = c3->node.child; n; n = n->next)
        in_c++;
    EXPECT_EQ(in_c, 1);
    EXPECT_EQ(a->node.child, nullptr);
    EXPECT_EQ(b->node.child, nullptr);
    // The second buddy came along both times and still hangs under the same contact.
    EXPECT_EQ(corvax_find_buddy(account_, "y")->node.parent, &c->node);
}

TEST_F(Blist, GroupsAreFoundWithoutRegardToCase)
{
    // "Straße" and "STRASSE" match because case folding turns "ß" into "ss", even though the
    // lengths differ. A shorter name or a trailing space makes a different name, as nothing is
    // trimmed.
    struct Case {
        const char *stored, *asked;
        bool found;
    } cases[] = {
        {"Friends", "friends", true},   {"Friends", "FRIENDS", true},
        {"Ärzte", "äRZTE", true},       {"Straße", "STRASSE", true},
        {"Friends", "Friend", false},   {"Friends", "Friends ", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.asked);
        CorvaxGroup *g = group(c.stored);
        CorvaxGroup *found = corvax_find_group(c.asked);
        // Comparing with g also covers the misses, where the lookup gives null or some other
        // group.
        EXPECT_EQ(found == g, c.found);
        /* The same name in another case is the same group, not a second one. */
        if (c.found) {
            EXPECT_EQ(corvax_group_new(c.asked), g);
        }
        // "Friends" is stored again in later rounds, so each round has to start without the group.
        corvax_blist_remove_group(g);
    }
}

// Older versions could store a friend many times over; the list is one buddy per name and
// account again once read, keeping what the copies held, and is written back that way.
TEST_F(Blist, AStoredListWithCopiesOfAFriendIsMergedWhenRead)
{
    CorvaxAccount *other = new_account("other@example.org", false);
    // restart_model first writes whatever is pending, and that would replace the file put in place
    // below. Saving now leaves nothing pending.
    corvax_blist_save_now();
    drain();
    const std::string buddy_xml = "<buddy account='me@example.org' proto='" LOOPBACK_PROTOCOL_ID "'>";
    // bob is stored three times for the first account: twice in one contact of "Friends", and once
    // as "BOB" in "Old". The copies disagree on alias and on "seen", and only the last holds a
    // note. The other account has a bob of its own in "Old".
    std::string file = "<?xml version='1.0' encoding='UTF-8' ?><corvax version='1.0'><blist>"
                       "<group name='Friends'><contact>" +
                       buddy_xml + "<name>bob@example.org</name><alias>Bobby</alias></buddy>" +
                       buddy_xml + "<name>bob@example.org</name>"
                                   "<setting name='seen' type='int'>7</setting></buddy>"
                                   "</contact><contact>" +
                       buddy_xml + "<name>carol@example.org</name></buddy></contact></group>"
                                   "<group name='Old'><contact alias='Copy'>" +
                       buddy_xml + "<name>BOB@example.org</name><alias>Other</alias>"
                                   "<setting name='note' type='string'>kept</setting>"
                                   "<setting name='seen' type='int'>1</setting></buddy></contact>"
                                   "<contact><buddy account='other@example.org' proto='" LOOPBACK_PROTOCOL_ID "'>"
                                   "<name>bob@example.org</name></buddy></contact></group>"
                                   "</blist></corvax>";
    ostrel_test::write_file(user_dir() + "/blist.xml", file);

    // The warning comes while the list is read, so it has to be expected before the restart.
    ostrel_test::ExpectLog merged("blist", ostrel_test::LogLevel::Warning,
                                  "The stored buddy list held friends twice; merged");
    restart_model();
    account_ = corvax_accounts_find("me@example.org", LOOPBACK_PROTOCOL_ID);
    other = corvax_accounts_find("other@example.org", LOOPBACK_PROTOCOL_ID);
    ASSERT_NE(account_, nullptr);
    ASSERT_NE(other, nullptr);
    GSList *bobs = corvax_find_buddies(account_, "bob@example.org");
    // A lookup that stopped at the first match would hide a remaining copy, so the whole list of
    // matches is counted.
    ASSERT_EQ(g_slist_length(bobs), 1u);
    auto *bob = static_cast<CorvaxBuddy *>(bobs->data);
    // Frees only the list cells; the buddy stays with the buddy list.
    g_slist_free(bobs);
    // The first copy in the file keeps its place and its alias.
    EXPECT_STREQ(corvax_group_get_name(corvax_buddy_get_group(bob)), "Friends");
    EXPECT_STREQ(corvax_buddy_get_alias(bob), "Bobby");
    // The first copy has no "seen", so the 7 of the second fills the gap, and the 1 of the third
    // comes too late. The note is held by the third alone and is taken over.
    EXPECT_EQ(corvax_blist_node_get_int(&bob->node, "seen"), 7);
    EXPECT_STREQ(corvax_blist_node_get_string(&bob->node, "note"), "kept");
    EXPECT_NE(corvax_find_buddy(account_, "carol@example.org"), nullptr);
    // The same name on another account is another friend.
    EXPECT_NE(corvax_find_buddy(other, "bob@example.org"), nullptr);
    CorvaxGroup *old = corvax_find_group("Old");
    ASSERT_NE(old, nullptr);
    // The contact that held only the "BOB" copy is gone, and the one with the other account's bob
    // remains.
    EXPECT_EQ(corvax_blist_get_group_size(old, TRUE), 1);

    // The first restart merged the list in memory; stopping the model again writes it out, so the
    // file can be checked.
    restart_model();
    std::string stored = ostrel_test::read_file(user_dir() + "/blist.xml");
    EXPECT_EQ(stored.find("BOB@example.org"), std::string::npos) << stored;
    size_t first = stored.find("<name>bob@example.org</name>");
    ASSERT_NE(first, std::string::npos);
    // Searching from first + 1 skips the match already found. There must be exactly two: one bob
    // for each account.
    size_t second = stored.find("<name>bob@example.org</name>", first + 1);
    ASSERT_NE(second, std::string::npos) << "the other account's bob";
    EXPECT_EQ(stored.find("<name>bob@example.org</name>", second + 1), std::string::npos) << stored;
}

// The new name differs from the existing group only in case, so the rename turns into a merge.
TEST_F(Blist, RenamingOntoAnExistingGroupMergesIntoIt)
{
    CorvaxGroup *a = group("Work");
    CorvaxGroup *b = group("Friends");
    buddy("x", nullptr, a);
    buddy("y", nullptr, b);
    corvax_blist_rename_group(a, "FRIENDS");
    // The old group is looked up by name, because its pointer may no longer be valid after the
    // merge.
    EXPECT_EQ(corvax_find_group("Work"), nullptr);
    EXPECT_EQ(corvax_buddy_get_group(corvax_find_buddy(account_, "x")), b);
    // Each buddy has a contact of its own here, so the merged group counts 2.
    EXPECT_EQ(corvax_blist_get_group_size(b, TRUE), 2);
    // The group that was already there keeps its spelling; "FRIENDS" is not taken over.
    EXPECT_STREQ(corvax_group_get_name(b), "Friends");
}

} // namespace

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
/* Group counts kept change by change must always equal a count made from the tree, and
 * appending must land at the real end of a group, through any mix of moves, removals, status
 * changes and accounts coming and going. */

#include <corvax/account.h>
#include <corvax/blist.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "loopback.h"
#include "model_env.h"

using namespace coremodel_test;

namespace {

// Checks a library's running group counts against counts made afresh from the contact tree. The
// test works through a list of named steps that add, move, merge and remove contacts and chats and
// take accounts up and down. After each step it compares the counts of the groups, then appends a
// throwaway contact to both test groups to see where it lands. The steps share one model and each
// starts from the tree the last one left, so their order matters.
struct Counted {
    int total = 0, current = 0, online = 0;
};

/* Counts the group from the tree alone. */
Counted count_from_tree(CorvaxGroup *g)
{
    Counted n;
    for (CorvaxBlistNode *c = g->node.child; c; c = c->next) {
        // A contact adds one however many buddies it holds. After the first step group one holds
        // five buddies and a chat, yet its total is 5: four contacts and the chat, because b1 sits
        // in a1's contact.
        n.total++;
        if (c->type == CORVAX_BLIST_CHAT_NODE) {
            // A chat has no presence to ask, so a connected account makes it both current and
            // online.
            if (corvax_account_is_connected(CORVAX_CHAT(c)->account)) {
                n.current++;
                n.online++;
            }
            continue;
        }
        bool current = false, online = false;
        // One buddy on a connected account makes the contact current, and one online buddy makes
        // it online; they need not be the same buddy.
        for (CorvaxBlistNode *b = c->child; b; b = b->next) {
            current = current || corvax_account_is_connected(CORVAX_BUDDY(b)->account);
            online = online || CORVAX_BUDDY_IS_ONLINE(CORVAX_BUDDY(b));
        }
        // A bool adds 0 or 1, so two online buddies in a contact still add one.
        n.current += current;
        n.online += online;
    }
    return n;
}

class BlistCounts : public ::testing::Test {
protected:
    void SetUp() override
    {
        a_ = new_account("counts-a@example.org");
        b_ = new_account("counts-b@example.org");
        drain();
        ASSERT_TRUE(corvax_account_is_connected(a_));
        ASSERT_TRUE(corvax_account_is_connected(b_));
        g1_ = group("Counted one");
        g2_ = group("Counted two");
    }

    void TearDown() override { wipe_model(); }

    CorvaxGroup *group(const char *name)
    {
        CorvaxGroup *g = corvax_group_new(name);
        corvax_blist_add_group(g, nullptr);
        return g;
    }

    CorvaxBuddy *buddy(CorvaxAccount *a, const char *name, CorvaxContact *c, CorvaxGroup *g)
    {
        CorvaxBuddy *b = corvax_buddy_new(a, name, nullptr);
        // Callers give either a contact to join or a group; with a contact the group may be null.
        corvax_blist_add_buddy(b, c, g, nullptr);
        return b;
    }

    CorvaxChat *chat(CorvaxAccount *a, const char *room, CorvaxGroup *g)
    {
        // The table frees its keys and values with g_free, so both strings must be heap copies,
        // not literals.
        GHashTable *comp = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
        g_hash_table_insert(comp, g_strdup("room"), g_strdup(room));
        CorvaxChat *ch = corvax_chat_new(a, nullptr, comp);
        corvax_blist_add_chat(ch, g, nullptr);
        return ch;
    }

    CorvaxBuddy *find(CorvaxAccount *a, const char *name) { return corvax_find_buddy(a, name); }

    void expect_counts(const std::string &step)
    {
        for (CorvaxBlistNode *n = corvax_blist_get_root(); n; n = n->next) {
            auto *g = CORVAX_GROUP(n);
            Counted want = count_from_tree(g);
            SCOPED_TRACE(step + " / " + corvax_group_get_name(g));
            // TRUE takes in offline children too, FALSE only those with a connected account.
            EXPECT_EQ(corvax_blist_get_group_size(g, TRUE), want.total);
            EXPECT_EQ(corvax_blist_get_group_size(g, FALSE), want.current);
            EXPECT_EQ(corvax_blist_get_group_online_count(g), want.online);
        }
    }

    /* A contact appended with no position must become the group's last child. */
    void expect_append_at_end(const std::string &step)
    {
        for (CorvaxGroup *g : {g1_, g2_}) {
            SCOPED_TRACE(step + " / " + corvax_group_get_name(g));
            CorvaxContact *probe = corvax_contact_new();
            corvax_blist_add_contact(probe, g, nullptr);
            EXPECT_EQ(probe->node.next, nullptr);
            EXPECT_EQ(probe->node.parent, &g->node);
            // Walking from the first child proves the probe can be reached. A probe hung behind a
            // node that has since left the group could also have no next sibling.
            CorvaxBlistNode *last = g->node.child;
            while (last != nullptr && last->next != nullptr)
                last = last->next;
            EXPECT_EQ(last, &probe->node);
            // Removing the probe restores the tree for the next step, whose count check would also
            // show a total left one too high.
            corvax_blist_remove_contact(probe);
        }
    }

    CorvaxAccount *a_ = nullptr, *b_ = nullptr;
    CorvaxGroup *g1_ = nullptr, *g2_ = nullptr;
};

TEST_F(BlistCounts, EqualACountFromTheTreeAfterEveryChange)
{
    struct Step {
        const char *what;
        std::function<void()> run;
    };
    // Declared outside the table because the lambdas capture by reference: the first step sets it
    // and later ones move and remove the chat.
    CorvaxChat *room_b = nullptr;
    const std::vector<Step> steps = {
        {"friends and a chat added",
         [&] {
             for (const char *n : {"a1@x", "a2@x", "a3@x", "a4@x"})
                 buddy(a_, n, nullptr, g1_);
             buddy(b_, "b1@x", corvax_buddy_get_contact(find(a_, "a1@x")), nullptr);
             buddy(b_, "b2@x", nullptr, g2_);
             room_b = chat(b_, "room-b", g1_);
         }},
        {"presences arrive",
         [&] {
             // a1 and b1 share a contact, so these two presences may raise the online count by
             // only one.
             loopback_inject_presence(a_, "a1@x", "available", nullptr);
             loopback_inject_presence(a_, "a2@x", "away", nullptr);
             loopback_inject_presence(b_, "b1@x", "available", nullptr);
             loopback_inject_presence(b_, "b2@x", "dnd", nullptr);
         }},
        {"a status change that stays online", [&] {
             loopback_inject_presence(a_, "a2@x", "available", nullptr);
         }},
        {"an online contact moves to the other group", [&] {
             corvax_blist_add_contact(corvax_buddy_get_contact(find(a_, "a2@x")), g2_, nullptr);
         }},
        {"an online buddy moves into an offline contact", [&] {
             // a1 stays behind in the old contact, so that one remains online while a3's contact
             // becomes online as well.
             corvax_blist_add_buddy(find(b_, "b1@x"), corvax_buddy_get_contact(find(a_, "a3@x")),
                                    nullptr, nullptr);
         }},
        {"a contact moves before another within its group", [&] {
             corvax_blist_add_contact(corvax_buddy_get_contact(find(a_, "a4@x")), nullptr,
                                      &corvax_buddy_get_contact(find(a_, "a1@x"))->node);
         }},
        {"a chat moves to the other group", [&] { corvax_blist_add_chat(room_b, g2_, nullptr); }},
        {"an account drops", [&] {
             // Group two now holds a2's contact, b2's contact and the chat. With b_ gone its total
             // stays 3 but its current size falls to 1.
             loopback_inject_disconnect(b_);
             drain();
         }},
        {"a buddy goes offline", [&] {
             loopback_inject_presence(a_, "a1@x", "offline", nullptr);
         }},
        {"the dropped account comes back", [&] {
             corvax_account_set_enabled(b_, kUi, FALSE);
             corvax_account_set_enabled(b_, kUi, TRUE);
             drain();
             // Sent only after drain, since the new connection must be up before a presence can
             // arrive on it.
             loopback_inject_presence(b_, "b1@x", "available", nullptr);
         }},
        {"an online buddy is removed", [&] { corvax_blist_remove_buddy(find(b_, "b1@x")); }},
        {"a contact is merged into another", [&] {
             // The target is named by a buddy's node, and it lies in group two, so group one loses
             // a child while group two's total stays the same.
             corvax_blist_merge_contact(corvax_buddy_get_contact(find(a_, "a4@x")),
                                        &find(a_, "a2@x")->node);
         }},
        {"the last buddy of a contact is removed", [&] {
             corvax_blist_remove_buddy(find(a_, "a1@x"));
         }},
        {"a group is renamed onto the other", [&] {
             corvax_blist_rename_group(g2_, "Counted one");
             // The append check uses g2_ right after this step, so it must point to a group that
             // is still in the list.
             g2_ = group("Counted two");
         }},
        {"a chat is removed", [&] { corvax_blist_remove_chat(room_b); }},
        {"an account is disabled", [&] {
             corvax_account_set_enabled(a_, kUi, FALSE);
             drain();
         }},
    };
    for (const Step &s : steps) {
        s.run();
        // Counts are compared before the probe goes in, so a mismatch here comes from the step or
        // from an earlier probe's removal.
        expect_counts(s.what);
        expect_append_at_end(s.what);
    }
}

} // namespace

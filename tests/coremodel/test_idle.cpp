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
/* The idle check: it looks again when the next mark can be reached, not on a fixed beat. */

#include <corvax/eventloop.h>
#include <corvax/idle.h>
#include <corvax/prefs.h>
#include <corvax/savedstatus.h>

#include <gtest/gtest.h>

#include <map>

#include "model_env.h"

using namespace coremodel_test;

namespace {

struct Timer {
    guint seconds;
    GSourceFunc func;
    gpointer data;
};
std::map<guint, Timer> g_timers;
// The idle check's own function, told apart from other modules' timers (saving, say).
GSourceFunc g_check = nullptr;
guint g_next_id = 1;
time_t g_idle = 0;

guint rec_add_seconds(guint seconds, GSourceFunc func, gpointer data)
{
    g_timers[g_next_id] = {seconds, func, data};
    return g_next_id++;
}
guint rec_add(guint ms, GSourceFunc func, gpointer data) { return rec_add_seconds(ms / 1000, func, data); }
gboolean rec_remove(guint id) { return g_timers.erase(id) > 0; }
guint no_input(int, CorvaxInputCondition, CorvaxInputFunction, gpointer) { return 0; }
time_t fake_idle() { return g_idle; }

CorvaxEventLoopUiOps recording = {rec_add, rec_remove, no_input, rec_remove, nullptr, rec_add_seconds};
CorvaxIdleUiOps idle_ops = {fake_idle};

class Idle : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvax_idle_uninit();
        saved_loop_ = corvax_eventloop_get_ui_ops();
        saved_idle_ = corvax_idle_get_ui_ops();
        corvax_eventloop_set_ui_ops(&recording);
        corvax_idle_set_ui_ops(&idle_ops);
        corvax_prefs_set_string("/corvax/away/idle_reporting", "system");
        corvax_prefs_set_bool("/corvax/away/away_when_idle", FALSE);
        corvax_prefs_set_int("/corvax/away/mins_before_away", 5);
        run_other_timers();
        g_idle = 0;
        corvax_idle_init();
        ASSERT_EQ(g_timers.size(), 1u);
        g_check = g_timers.begin()->second.func;
    }
    void TearDown() override
    {
        corvax_idle_uninit();
        run_other_timers();
        corvax_savedstatus_set_idleaway(FALSE);
        corvax_eventloop_set_ui_ops(saved_loop_);
        corvax_idle_set_ui_ops(saved_idle_);
        corvax_idle_init();
    }

    // What other modules armed meanwhile runs once now, so that nothing of theirs is left
    // on the table that goes.
    static void run_other_timers()
    {
        for (int round = 0; round < 10 && !g_timers.empty(); round++) {
            std::map<guint, Timer> due;
            due.swap(g_timers);
            for (const auto &[id, t] : due)
                if (t.func != g_check)
                    t.func(t.data);
        }
        EXPECT_TRUE(g_timers.empty());
    }

    static std::map<guint, Timer>::iterator pending_check()
    {
        auto found = g_timers.end();
        int n = 0;
        for (auto it = g_timers.begin(); it != g_timers.end(); ++it)
            if (it->second.func == g_check) {
                found = it;
                n++;
            }
        EXPECT_EQ(n, 1) << "one idle check is pending";
        return found;
    }

    // Runs the pending check and answers when the next one is due.
    guint check_with_idle(time_t idle)
    {
        auto it = pending_check();
        if (it == g_timers.end())
            return 0;
        auto [id, t] = *it;
        g_idle = idle;
        // As on the main loop: a timer whose function answers FALSE is gone.
        g_timers.erase(id);
        if (t.func(t.data))
            g_timers[id] = t;
        it = pending_check();
        return it == g_timers.end() ? 0 : it->second.seconds;
    }

    CorvaxEventLoopUiOps *saved_loop_ = nullptr;
    CorvaxIdleUiOps *saved_idle_ = nullptr;
};

TEST_F(Idle, TheNextLookComesWhenTheNextMarkCanBeReached)
{
    struct Case {
        bool auto_away;
        time_t idle;
        guint next;
    } cases[] = {
        // Accounts show idle after ten minutes: nothing changes before then.
        {false, 0, 600},
        {false, 590, 10},
        // Past every mark only a return can change anything: looked for often.
        {false, 600, 5},
        {false, 4000, 5},
        // Idle-away after five minutes comes first, then the ten.
        {true, 0, 301},
        {true, 300, 1},
        {true, 301, 299},
        {true, 700, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.idle) + (c.auto_away ? " with idle-away" : ""));
        corvax_prefs_set_bool("/corvax/away/away_when_idle", c.auto_away);
        EXPECT_EQ(check_with_idle(c.idle), c.next);
    }
}

TEST_F(Idle, AMemberWhoComesBackIsSeenAtTheNextLookAndTheBeatSlowsAgain)
{
    corvax_prefs_set_bool("/corvax/away/away_when_idle", TRUE);
    EXPECT_EQ(check_with_idle(400), 200u);
    EXPECT_TRUE(corvax_savedstatus_is_idleaway());
    EXPECT_EQ(check_with_idle(3), 298u);
    EXPECT_FALSE(corvax_savedstatus_is_idleaway());
}

TEST_F(Idle, ChangingTheIdleAwayMinutesSetsTheNextLookAgain)
{
    corvax_prefs_set_bool("/corvax/away/away_when_idle", TRUE);
    EXPECT_EQ(check_with_idle(0), 301u);
    corvax_prefs_set_int("/corvax/away/mins_before_away", 1);
    auto it = pending_check();
    ASSERT_NE(it, g_timers.end());
    EXPECT_EQ(it->second.seconds, 61u);
}

} // namespace

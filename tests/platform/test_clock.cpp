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
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/sysinfo.h"

#include <vector>

namespace {

struct Record {
    std::vector<int> *log;
    int tag;
    int repeats;
};

gboolean record_cb(gpointer p)
{
    auto *r = static_cast<Record *>(p);
    r->log->push_back(r->tag);
    return --r->repeats > 0;
}

class VirtualClockTest : public ::testing::Test {
protected:
    void SetUp() override { plat_clock_install_virtual(1000); }
    void TearDown() override { plat_clock_uninstall_virtual(); }
};

TEST_F(VirtualClockTest, TimersFallDueInTimeOrder)
{
    std::vector<int> log;
    Record a{&log, 1, 1}, b{&log, 2, 1}, c{&log, 3, 3};
    plat_clock_timeout_add(300, record_cb, &a);
    plat_clock_timeout_add(100, record_cb, &b);
    plat_clock_timeout_add(250, record_cb, &c); // repeats at 250, 500, 750

    plat_clock_advance(99);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(plat_clock_now_ms(), 1099u);
    plat_clock_advance(700);
    EXPECT_EQ(log, (std::vector<int>{2, 3, 1, 3, 3}));
    EXPECT_EQ(plat_clock_now_ms(), 1799u);
    EXPECT_EQ(plat_clock_pending_timeouts(), 0u);
}

gboolean remove_other(gpointer p)
{
    plat_clock_source_remove(*static_cast<guint *>(p));
    return FALSE;
}

TEST_F(VirtualClockTest, RemovedTimersNeverRun)
{
    std::vector<int> log;
    Record victim{&log, 9, 1};
    guint victim_id = plat_clock_timeout_add(200, record_cb, &victim);
    plat_clock_timeout_add(100, remove_other, &victim_id);
    plat_clock_advance(1000);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(plat_clock_source_remove(victim_id));
}

TEST(RealClock, IsMonotonicAndTicksWrapAt32Bits)
{
    guint64 a = plat_clock_now_ms();
    g_usleep(2000);
    EXPECT_GE(plat_clock_now_ms(), a + 1);
    plat_clock_install_virtual(0x1'0000'0005ull);
    EXPECT_EQ(plat_tick_count(), 5u);
    plat_clock_uninstall_virtual();
}

guint32 fake_last_input() { return 42; }

TEST(SysInfo, ExecutablePathAndLastInputSeam)
{
    gchar *exe = plat_exe_path();
    ASSERT_NE(exe, nullptr);
    EXPECT_TRUE(g_str_has_suffix(exe, "test_platform"));
    g_free(exe);
    plat_set_exe_path_for_testing("/opt/x/5310/ostrel");
    exe = plat_exe_path();
    EXPECT_STREQ(exe, "/opt/x/5310/ostrel");
    g_free(exe);
    plat_set_exe_path_for_testing(nullptr);

    plat_set_last_input_func(fake_last_input);
    EXPECT_EQ(plat_last_input_tick(), 42u);
    plat_set_last_input_func(nullptr);
    // Without a display there is nothing to ask: the user counts as active now.
    guint32 now = plat_tick_count();
    EXPECT_LE(plat_last_input_tick() - now, 5u);
}

} // namespace

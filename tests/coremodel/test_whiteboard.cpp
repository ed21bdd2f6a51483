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
/* Whiteboards in the core, with the loopback protocol as the peer: the peer's strokes reach the
 * front end clipped, the member's reach the peer. */

#include <corvax/whiteboard.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "loopback.h"
#include "model_env.h"

using namespace coremodel_test;

namespace {

std::vector<std::string> g_drawn;

void add(const std::string &s) { g_drawn.push_back(s); }
std::string n(int v) { return std::to_string(v); }

CorvaxWhiteboardUiOps ops = {
    [](CorvaxWhiteboard *wb) { add("create:" + std::string(wb->who)); },
    [](CorvaxWhiteboard *) { add("destroy"); },
    [](CorvaxWhiteboard *, int w, int h) { add("size " + n(w) + "x" + n(h)); },
    [](CorvaxWhiteboard *, int size, int color) { add("brush " + n(size) + " " + n(color)); },
    [](CorvaxWhiteboard *, int x, int y, int color, int size) {
        add("point " + n(x) + "," + n(y) + " " + n(color) + " " + n(size));
    },
    [](CorvaxWhiteboard *, int x1, int y1, int x2, int y2, int color, int size) {
        add("line " + n(x1) + "," + n(y1) + " " + n(x2) + "," + n(y2) + " " + n(color) + " " + n(size));
    },
    [](CorvaxWhiteboard *) { add("clear"); },
};

class Whiteboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_drawn.clear();
        corvax_whiteboard_set_ui_ops(&ops);
        account = new_account("member@loop");
        loopback_clear_records();
        wb = loopback_inject_whiteboard(account, "friend@loop");
    }
    void TearDown() override
    {
        corvax_whiteboard_set_ui_ops(nullptr);
        wipe_model();
    }
    CorvaxAccount *account = nullptr;
    CorvaxWhiteboard *wb = nullptr;
};

TEST_F(Whiteboard, APeersBoardOpensWithWhatTheProtocolKnows)
{
    EXPECT_EQ(g_drawn, std::vector<std::string>{"create:friend@loop"});
    EXPECT_EQ(loopback_count("wb_start"), 1);
    EXPECT_EQ(corvax_whiteboard_get_session(account, "friend@loop"), wb);
    int w = -1, h = -1, size = -1, color = -1;
    // Before the peer said anything the front end takes its own defaults.
    EXPECT_FALSE(corvax_whiteboard_get_dimensions(wb, &w, &h));
    EXPECT_FALSE(corvax_whiteboard_get_brush(wb, &size, &color));
    loopback_whiteboard_inject_dimensions(wb, 320, 200);
    loopback_whiteboard_inject_brush(wb, 3, 0x00FF00);
    EXPECT_TRUE(corvax_whiteboard_get_dimensions(wb, &w, &h));
    EXPECT_EQ(w * 1000 + h, 320200);
    EXPECT_TRUE(corvax_whiteboard_get_brush(wb, &size, &color));
    EXPECT_EQ(size, 3);
    EXPECT_EQ(color, 0x00FF00);
    EXPECT_EQ(g_drawn[1], "size 320x200");
    EXPECT_EQ(g_drawn[2], "brush 3 65280");
}

TEST_F(Whiteboard, ThePeersStrokesAreClippedToTheCanvas)
{
    loopback_whiteboard_inject_dimensions(wb, 300, 250);
    g_drawn.clear();
    struct Case {
        const char *what;
        int x1, y1, x2, y2, size;
        const char *drawn;  // nullptr: nothing reaches the front end
    } lines[] = {
        {"inside", 10, 20, 200, 100, 4, "line 10,20 200,100 255 4"},
        {"across and far out", -1000000, 125, 1000000, 125, 2, "line -2,125 302,125 255 2"},
        {"wholly outside", 5000, 10, 6000, 20, 2, nullptr},
        {"extreme ends", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 2, "line -2,-2 252,252 255 2"},
        {"a huge brush", 50, 50, 60, 60, 1000000, "line 50,50 60,60 255 64"},
        {"no brush", 5, 5, 6, 6, -7, "line 5,5 6,6 255 1"},
    };
    for (const Case &c : lines) {
        g_drawn.clear();
        loopback_whiteboard_inject_line(wb, c.x1, c.y1, c.x2, c.y2, 0xFF, c.size);
        if (c.drawn == nullptr)
            EXPECT_TRUE(g_drawn.empty()) << c.what;
        else
            EXPECT_EQ(g_drawn, std::vector<std::string>{c.drawn}) << c.what;
    }
    g_drawn.clear();
    loopback_whiteboard_inject_point(wb, 150, 125, 0x123456, 5);
    loopback_whiteboard_inject_point(wb, 100000, 5, 0x123456, 5);
    loopback_whiteboard_inject_point(wb, INT_MIN, INT_MAX, 0x123456, INT_MAX);
    loopback_whiteboard_inject_point(wb, 3, 3, 0x7F123456, 2);
    EXPECT_EQ(g_drawn, (std::vector<std::string>{"point 150,125 1193046 5", "point 3,3 1193046 2"}));

    // A canvas the peer claims to be enormous is still bounded.
    g_drawn.clear();
    loopback_whiteboard_inject_dimensions(wb, 1000000000, -5);
    loopback_whiteboard_inject_line(wb, 0, 0, 1000000000, 0, 0, 1);
    EXPECT_EQ(g_drawn, (std::vector<std::string>{"size 4096x1", "line 0,0 4097,0 0 1"}));
}

TEST_F(Whiteboard, TheMembersStrokesReachThePeerAndClosingEndsTheBoard)
{
    GList *list = nullptr;
    for (int v : {10, 20, 0, 0, 0, 0})
        list = g_list_append(list, GINT_TO_POINTER(v));
    corvax_whiteboard_send_draw_list(wb, list);
    corvax_whiteboard_draw_list_destroy(list);
    ASSERT_NE(loopback_last("wb_draw"), nullptr);
    EXPECT_STREQ(loopback_last("wb_draw")->text, "10,20,0,0,0,0");
    EXPECT_EQ(loopback_last("wb_draw")->num, 6);
    corvax_whiteboard_send_brush(wb, 5, 0xFF0000);
    EXPECT_STREQ(loopback_last("wb_brush")->text, "5,16711680");
    corvax_whiteboard_send_clear(wb);
    EXPECT_EQ(loopback_count("wb_clear"), 1);

    corvax_whiteboard_destroy(wb);
    EXPECT_EQ(g_drawn.back(), "destroy");
    EXPECT_EQ(loopback_count("wb_end"), 1);
    EXPECT_EQ(corvax_whiteboard_get_session(account, "friend@loop"), nullptr);

    // A board of a connection that goes away goes with it.
    wb = loopback_inject_whiteboard(account, "other@loop");
    corvax_account_disconnect(account);
    drain();
    EXPECT_EQ(g_drawn.back(), "destroy");
    EXPECT_EQ(corvax_whiteboard_get_session(account, "other@loop"), nullptr);
}

} // namespace

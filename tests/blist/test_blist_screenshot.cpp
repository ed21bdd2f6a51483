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
// A populated friends list on the tests' X server, saved as a picture in the build folder.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include <corvax/prefs.h>

#include "blist_env.h"
#include "gtkblist.h"
#include "loopback.h"
#include "testsupport.h"

using namespace blist_test;

namespace {

TEST(BlistScreenshot, PopulatedList)
{
    corvax_prefs_set_bool("/moxtel/blist/show_offline_buddies", TRUE);
    corvax_prefs_set_bool("/moxtel/blist/show_buddy_icons", TRUE);
    corvax_prefs_set_string("/moxtel/blist/sort_type", "alphabetical");
    CorvaxAccount *a = new_account("shot@screen.test/");
    friend_of(a, "ann@screen.test", "Ann Harbour", "available");
    friend_of(a, "bo@screen.test", "Bo <Builder>", "away");
    friend_of(a, "cy@screen.test", "Cy Tinker", "available");
    friend_of(a, "di@screen.test", "Di Marsh", "dnd");
    friend_of(a, "ed@screen.test", "Ed Quill", nullptr);
    friend_of(a, "fay@screen.test", "Fay Lune", nullptr);
    loopback_inject_presence(a, "bo@screen.test", "away", "back in ten");
    loopback_inject_tune(a, "ann@screen.test", "Harbour Plaza", "ostrel://harbour");
    loopback_inject_tune(a, "cy@screen.test", "Clockwork Fair", "ostrel://fair");
    loopback_inject_idle(a, "cy@screen.test", TRUE, time(nullptr) - 3 * 3600 - 120);
    drain(11000);
    // The offline group starts collapsed; open it for the picture.
    gtk_tree_view_expand_all(GTK_TREE_VIEW(gtkblist()->treeview));

    EXPECT_TRUE(save_window_picture(260, 420, "blist-screenshot.png"));
    wipe();
}

} // namespace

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

#include <cstring>
#include <ctime>
#include <string>
#include <utility>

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
    const std::pair<CorvaxBuddy *, const char *> friends[] = {
        {friend_of(a, "ann@screen.test", "Ann Harbour", "available"), "Ann Harbour"},
        {friend_of(a, "bo@screen.test", "Bo <Builder>", "away"), "Bo &lt;Builder&gt;"},
        {friend_of(a, "cy@screen.test", "Cy Tinker", "available"), "Cy Tinker"},
        {friend_of(a, "di@screen.test", "Di Marsh", "dnd"), "Di Marsh"},
        {friend_of(a, "ed@screen.test", "Ed Quill", nullptr), "Ed Quill"},
        {friend_of(a, "fay@screen.test", "Fay Lune", nullptr), "Fay Lune"},
    };
    loopback_inject_presence(a, "bo@screen.test", "away", "back in ten");
    loopback_inject_tune(a, "ann@screen.test", "Harbour Plaza", "ostrel://harbour");
    loopback_inject_tune(a, "cy@screen.test", "Clockwork Fair", "ostrel://fair");
    loopback_inject_idle(a, "cy@screen.test", TRUE, time(nullptr) - 3 * 3600 - 120);
    drain(11000);
    // The offline group starts collapsed; open it for the picture.
    gtk_tree_view_expand_all(GTK_TREE_VIEW(gtkblist()->treeview));

    EXPECT_TRUE(save_window_picture(260, 420, "blist-screenshot.png"));

    // Every friend has one row, named, and the row is drawn: beside its own background the
    // picture of the row holds the name and the icons.
    GtkTreeView *view = GTK_TREE_VIEW(gtkblist()->treeview);
    GdkWindow *bin = gtk_tree_view_get_bin_window(view);
    int bw = 0, bh = 0;
    gdk_drawable_get_size(bin, &bw, &bh);
    GdkPixbuf *rows = gdk_pixbuf_get_from_drawable(nullptr, bin, nullptr, 0, 0, 0, 0, bw, bh);
    ASSERT_NE(rows, nullptr);
    for (const auto &[buddy, shown] : friends) {
        SCOPED_TRACE(shown);
        CorvaxBlistNode *contact = buddy->node.parent;
        ASSERT_EQ(rows_for(contact), 1);
        EXPECT_NE(row_markup(contact).find(shown), std::string::npos) << row_markup(contact);
        GtkTreeIter iter;
        ASSERT_TRUE(row_iter(contact, &iter));
        GtkTreePath *tp = gtk_tree_model_get_path(model(), &iter);
        GdkRectangle cell;
        gtk_tree_view_get_background_area(view, tp, nullptr, &cell);
        gtk_tree_path_free(tp);
        ASSERT_GT(cell.height, 0);
        ASSERT_LE(cell.y + cell.height, bh) << "the row is out of the window";
        int n = gdk_pixbuf_get_n_channels(rows), stride = gdk_pixbuf_get_rowstride(rows);
        const guchar *px = gdk_pixbuf_get_pixels(rows);
        const guchar *bg = px + (cell.y + 1) * stride + (bw - 2) * n;
        int drawn = 0;
        for (int y = cell.y; y < cell.y + cell.height; y++)
            for (int x = 0; x < bw; x++)
                drawn += memcmp(px + y * stride + x * n, bg, 3) != 0;
        EXPECT_GT(drawn, cell.height * 8) << "the row looks empty";
    }
    g_object_unref(rows);
    wipe();
}

} // namespace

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
#include "blist_env.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <cstring>

#include <corvax/account.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/prefs.h>

#include "gtkaccount.h"
#include "gtkprefs.h"
#include "gtksound.h"
#include "gtkstock.h"
#include "loopback.h"
#include "loopback_env.h"
#include "platform/clock.h"
#include "testsupport.h"

namespace blist_test {

// Starts the core once for the whole test program and gives the tests helpers that feed the
// loopback account and read the friends list back out of its GTK tree store. A test injects roster
// and presence events, friend_of drains the main loop so that the rows catch up, and the row
// helpers then find a node either through the record in its ui_data or by walking the tree. They
// all read the one default friends list, so they work only between the environment's SetUp and
// TearDown.
const char *const kUi = "gtk-yelt";

namespace {

// The program's start-up, of it the modules the friends list needs, in their order.
void ui_init()
{
    moxtel_stock_init();
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_sound_set_ui_ops(moxtel_sound_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
}

// The friends list started last in ui_init, so it goes down first, while the account module is
// still up.
void ui_quit()
{
    moxtel_blist_uninit();
    moxtel_account_uninit();
}

// The hooks are filled by position: preferences first, start-up third, shutdown fourth. A null
// slot is a hook this program does not supply.
CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr};

class BlistEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A fatal failure in a global environment's SetUp makes GoogleTest skip the tests, so they
        // do not run without a core.
        ASSERT_TRUE(ostrel_test::start_core_with_friends_list("blist", &core_ops, kUi));
    }

    void TearDown() override { ostrel_test::stop_core(); }
};

} // namespace

CorvaxAccount *new_account(const char *name) { return ostrel_test::loopback_account(name, kUi); }

void drain(guint64 advance_ms) { ostrel_test::drain_clock(advance_ms); }

void wipe() { ostrel_test::wipe_blist(); }

MoxtelBuddyList *gtkblist() { return moxtel_blist_get_default_gtk_blist(); }
GtkTreeModel *model() { return GTK_TREE_MODEL(gtkblist()->treemodel); }

namespace {

// Walks depth first, and a null parent stands for the top level. It adds to *n without resetting
// it, so the caller passes in zero.
void count_rows(GtkTreeIter *parent, CorvaxBlistNode *node, int *n)
{
    GtkTreeIter it;
    if (!gtk_tree_model_iter_children(model(), &it, parent))
        return;
    do {
        CorvaxBlistNode *v = nullptr;
        gtk_tree_model_get(model(), &it, NODE_COLUMN, &v, -1);
        if (v == node)
            (*n)++;
        count_rows(&it, node, n);
    } while (gtk_tree_model_iter_next(model(), &it));
}

// Searches the top level only, with an exact match on the group's name. *out is written only when
// the result is true.
bool find_group_iter(const char *group, GtkTreeIter *out)
{
    GtkTreeIter it;
    if (!gtk_tree_model_get_iter_first(model(), &it))
        return false;
    do {
        CorvaxBlistNode *v = nullptr;
        gtk_tree_model_get(model(), &it, NODE_COLUMN, &v, -1);
        if (v != nullptr && CORVAX_BLIST_NODE_IS_GROUP(v) &&
            strcmp(corvax_group_get_name(CORVAX_GROUP(v)), group) == 0) {
            *out = it;
            return true;
        }
    } while (gtk_tree_model_iter_next(model(), &it));
    return false;
}

} // namespace

bool row_iter(CorvaxBlistNode *node, GtkTreeIter *iter)
{
    // A missing record or a null row both mean that the node is not listed, which is a normal
    // answer and no test failure.
    auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
    if (rec == nullptr || rec->row == nullptr)
        return false;
    // A row the record still names must be in the store and show the node.
    EXPECT_TRUE(gtk_tree_store_iter_is_valid(GTK_TREE_STORE(model()), rec->row));
    // EXPECT_TRUE records a failure and carries on, so the check is repeated here to return before
    // a dead iterator is read.
    if (!gtk_tree_store_iter_is_valid(GTK_TREE_STORE(model()), rec->row))
        return false;
    CorvaxBlistNode *shown = nullptr;
    gtk_tree_model_get(model(), rec->row, NODE_COLUMN, &shown, -1);
    EXPECT_EQ(shown, node);
    *iter = *rec->row;
    // *iter is already filled when the row turns out to show another node, so callers have to go
    // by the result and not by the iterator.
    return shown == node;
}

std::string group_of_row(CorvaxBlistNode *node)
{
    GtkTreeIter it, parent;
    // Only the direct parent counts. A group's own row has no parent, and a buddy's row beneath a
    // contact has the contact as parent, so both give "".
    if (!row_iter(node, &it) || !gtk_tree_model_iter_parent(model(), &parent, &it))
        return "";
    CorvaxBlistNode *v = nullptr;
    gtk_tree_model_get(model(), &parent, NODE_COLUMN, &v, -1);
    return v != nullptr && CORVAX_BLIST_NODE_IS_GROUP(v) ? corvax_group_get_name(CORVAX_GROUP(v))
                                                          : "";
}

// Takes direct children only, not the rows beneath a contact. A group without a row and a group
// without children both give an empty vector.
std::vector<CorvaxBlistNode *> rows_in_group(const char *group)
{
    std::vector<CorvaxBlistNode *> out;
    GtkTreeIter g, it;
    if (!find_group_iter(group, &g) || !gtk_tree_model_iter_children(model(), &it, &g))
        return out;
    do {
        CorvaxBlistNode *v = nullptr;
        gtk_tree_model_get(model(), &it, NODE_COLUMN, &v, -1);
        out.push_back(v);
    } while (gtk_tree_model_iter_next(model(), &it));
    return out;
}

// Searches the store itself instead of trusting ui_data, so it also finds duplicate or leftover
// rows that the node's record no longer names.
int rows_for(CorvaxBlistNode *node)
{
    int n = 0;
    count_rows(nullptr, node, &n);
    return n;
}

std::string row_markup(CorvaxBlistNode *node)
{
    GtkTreeIter it;
    if (!row_iter(node, &it))
        return "";
    gchar *m = nullptr;
    // The model hands out a copy of the string, which is freed here once s holds its text.
    gtk_tree_model_get(model(), &it, NAME_COLUMN, &m, -1);
    std::string s = m != nullptr ? m : "";
    g_free(m);
    return s;
}

CorvaxBuddy *friend_of(CorvaxAccount *account, const char *who, const char *alias,
                       const char *status)
{
    // The roster entry comes first so that the presence finds a buddy to apply to. The drain
    // leaves the virtual clock where it is, so a friend who just came online is still in the
    // sign-on highlight when this returns.
    loopback_inject_roster(account, who, alias, "Buddies");
    if (status != nullptr)
        loopback_inject_presence(account, who, status, nullptr);
    drain();
    return corvax_find_buddy(account, who);
}

bool same_pixbuf(GdkPixbuf *a, GdkPixbuf *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    int w = gdk_pixbuf_get_width(a), h = gdk_pixbuf_get_height(a);
    if (w != gdk_pixbuf_get_width(b) || h != gdk_pixbuf_get_height(b) ||
        gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
        return false;
    int n = gdk_pixbuf_get_n_channels(a);
    // Rows are compared one by one because the padding at a row's end is not picture data: an RGB
    // row 5 pixels wide has 15 bytes of colour but a stride of 16.
    for (int y = 0; y < h; y++)
        if (memcmp(gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
                   gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b), (size_t)(w * n)) != 0)
            return false;
    return true;
}

// Rendered through the tree view, so that its style applies as it does to the rows. The caller
// owns the returned reference.
GdkPixbuf *stock_icon(const char *stock, const char *size_name)
{
    return gtk_widget_render_icon(gtkblist()->treeview, stock, gtk_icon_size_from_name(size_name),
                                  "GtkTreeView");
}

bool save_window_picture(int width, int height, const char *file)
{
    GtkWidget *w = gtkblist()->window;
    corvax_blist_set_visible(TRUE);
    gtk_window_resize(GTK_WINDOW(w), width, height);
    // The resize is only a request, so the loop runs to let it take effect; the pending redraws
    // are then forced before the window is copied.
    ostrel_test::run_for(500);
    gdk_window_process_all_updates();
    ostrel_test::run_for(200);
    int shot_width = 0, shot_height = 0;
    // The size is read back from the window, which may not have been given the size asked for.
    gdk_drawable_get_size(w->window, &shot_width, &shot_height);
    GdkPixbuf *shot = gdk_pixbuf_get_from_drawable(nullptr, w->window, nullptr, 0, 0, 0, 0,
                                                   shot_width, shot_height);
    if (shot == nullptr)
        return false;
    std::string path = std::string(OSTREL_BINARY_DIR) + "/" + file;
    bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, NULL);
    g_object_unref(shot);
    return saved;
}

} // namespace blist_test

int main(int argc, char **argv)
{
    // GTK takes its own options out of argv before GoogleTest reads the rest, and it must be up
    // before the environment builds the window.
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new blist_test::BlistEnvironment);
    return RUN_ALL_TESTS();
}

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The "Buddy Pounces" window: its list, its buttons and the delete question.
#include <gtest/gtest.h>

#include <corvax/connection.h>

#include <string>
#include <vector>

#include "gtk_dialogs.h"
#include "gtkblist.h"
#include "gtkpounce-private.h"
#include "gtkprivacy.h"
#include "loopback.h"
#include "pounce_env.h"
#include "testsupport.h"

using namespace pounce_test;

namespace {

// Checks the pounce window through its real widgets: the tests put accounts and pounces into the
// core, open the window, then read the rows back from the list's model or press buttons found by
// their label. The static helpers look the tree and the buttons up afresh on each call, so the
// window has to be open when they are used. The pounce function talks to the core alone, and the
// window has to pick the result up by itself, whether the pounce was there before the window or
// came later. TearDown leaves the cleaning up to wipe, so a test may end with windows and pounces
// still there.
class Manager : public ::testing::Test {
protected:
    void TearDown() override { wipe(); }

    static GtkTreeView *tree()
    {
        // Gives null when the window holds no tree view. The helpers below pass the result
        // straight to GTK, so a test shows the window before it asks for rows.
        std::vector<GtkWidget *> trees;
        ostrel_test::widgets_of_type(moxtel_pounces_manager_get_window(), GTK_TYPE_TREE_VIEW, trees);
        return trees.empty() ? nullptr : GTK_TREE_VIEW(trees.front());
    }
    // "target|account|recurring" per row, top to bottom.
    static std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        GtkTreeModel *model = gtk_tree_view_get_model(tree());
        GtkTreeIter iter;
        // An empty model has no first iterator, so a list without pounces gives an empty vector.
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
             ok = gtk_tree_model_iter_next(model, &iter)) {
            gchar *target = nullptr, *account = nullptr;
            gboolean recurring = FALSE;
            // gtk_tree_model_get hands out copies of the strings, which is why both are freed
            // below, and -1 ends the pairs of column and pointer. Both texts must be set, as a
            // std::string cannot be made from null.
            gtk_tree_model_get(model, &iter, 2, &target, 3, &account, 4, &recurring, -1);
            out.push_back(std::string(target) + "|" + account + "|" + (recurring ? "yes" : "no"));
            g_free(target);
            g_free(account);
        }
        return out;
    }
    static void select_rows(std::initializer_list<int> which)
    {
        GtkTreeSelection *sel = gtk_tree_view_get_selection(tree());
        // Starts from nothing, so that exactly the rows in which end up selected.
        gtk_tree_selection_unselect_all(sel);
        for (int i : which) {
            // The -1 ends the indices: a path of the one index i is row i of the top level,
            // counted from 0.
            GtkTreePath *path = gtk_tree_path_new_from_indices(i, -1);
            gtk_tree_selection_select_path(sel, path);
            gtk_tree_path_free(path);
        }
    }
    static GtkWidget *manager_button(const char *text)
    {
        // For a stock button GTK keeps the stock id as the label, so the tests ask for gtk-delete
        // and not for the word on screen.
        return ostrel_test::button_labelled(moxtel_pounces_manager_get_window(), text);
    }
};

// The ui argument names the front end that owns the pounce; any value but the default makes one
// that the manager has to leave out. The recurring flag goes into the core's save flag, without
// which a pounce is gone once it has fired.
CorvaxPounce *pounce(CorvaxAccount *a, const char *who, bool recurring = false, const char *ui = "gtk-yelt")
{
    CorvaxPounce *p = corvax_pounce_new(ui, a, who, CORVAX_POUNCE_SIGNON, CORVAX_POUNCE_OPTION_NONE);
    corvax_pounce_set_save(p, recurring);
    return p;
}

} // namespace

TEST_F(Manager, ListsThisProgramsPouncesByTargetAndFollowsTheCore)
{
    CorvaxAccount *me = new_account("me@pounce.test/");
    // Created as zoe then amy but expected as amy then zoe, so the order comes from the target and
    // not from the time of creation.
    pounce(me, "zoe@pounce.test", true);
    pounce(me, "amy@pounce.test");
    pounce(me, "other@pounce.test", false, "another-ui");
    moxtel_pounces_manager_show();
    ASSERT_NE(window_titled("Buddy Pounces"), nullptr);
    EXPECT_EQ(rows(), (std::vector<std::string>{"amy@pounce.test|me@pounce.test/|no",
                                                "zoe@pounce.test|me@pounce.test/|yes"}));
    // New pounces come, and the recurring box flips the pounce's flag.
    pounce(me, "max@pounce.test");
    EXPECT_EQ(rows().size(), 3u);
    // Between amy and zoe: a row that arrives while the window is open is sorted in, not appended.
    EXPECT_EQ(rows()[1], "max@pounce.test|me@pounce.test/|no");
    // A toggle renderer sends its signal with the row's path as text, so emitting it with "1"
    // stands for a click on the box in the second row, the one for max.
    GtkTreeViewColumn *col = gtk_tree_view_get_column(tree(), 2);
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(col));
    g_signal_emit_by_name(cells->data, "toggled", "1");
    // The list is the caller's but the renderers in it stay with the column, so only the list is
    // freed.
    g_list_free(cells);
    EXPECT_EQ(rows()[1], "max@pounce.test|me@pounce.test/|yes");
    // A second show presents the same window.
    GtkWidget *win = moxtel_pounces_manager_get_window();
    moxtel_pounces_manager_show();
    EXPECT_EQ(moxtel_pounces_manager_get_window(), win);
    moxtel_pounces_manager_hide();
    EXPECT_EQ(window_titled("Buddy Pounces"), nullptr);
}

TEST_F(Manager, AddFollowsTheConnectionsAndModifyAndDeleteTheSelection)
{
    // Opened before there is any account, to see Add insensitive while nobody is connected.
    moxtel_pounces_manager_show();
    EXPECT_FALSE(sensitive(manager_button("moxtel-add")));
    CorvaxAccount *me = new_account("me@pounce.test/");
    EXPECT_TRUE(sensitive(manager_button("moxtel-add")));
    // Signed off, the last connection takes Add with it; the next sign-on brings it back.
    corvax_account_set_enabled(me, "gtk-yelt", FALSE);
    drain();
    EXPECT_FALSE(sensitive(manager_button("moxtel-add")));
    CorvaxAccount *other = new_account("other@pounce.test/");
    EXPECT_TRUE(sensitive(manager_button("moxtel-add")));
    // The first account is disabled by now, so the pounces below go to the one that is still
    // connected.
    me = other;

    pounce(me, "amy@pounce.test");
    pounce(me, "bea@pounce.test");
    // There are two pounces but no selected row, so neither button has anything to act on.
    EXPECT_FALSE(sensitive(manager_button("moxtel-modify")));
    EXPECT_FALSE(sensitive(manager_button("gtk-delete")));
    select_rows({0, 1});
    EXPECT_TRUE(sensitive(manager_button("moxtel-modify")));
    // One click with two rows selected opens an editor for each of them.
    ASSERT_TRUE(click(moxtel_pounces_manager_get_window(), "moxtel-modify"));
    EXPECT_EQ(ostrel_test::windows_titled("Modify Buddy Pounce").size(), 2u);
    ASSERT_TRUE(click(moxtel_pounces_manager_get_window(), "moxtel-add"));
    EXPECT_NE(window_titled("Add Buddy Pounce"), nullptr);
}

TEST_F(Manager, DeleteAsksForEachPounceAndOnlyTheAnswerDeletes)
{
    CorvaxAccount *me = new_account("me@pounce.test/");
    CorvaxPounce *amy = pounce(me, "amy@pounce.test");
    CorvaxPounce *bea = pounce(me, "bea@pounce.test");
    moxtel_pounces_manager_show();
    select_rows({0, 1});
    // Both questions come from this one click and stay open side by side, so they can be answered
    // in any order.
    ASSERT_TRUE(click(moxtel_pounces_manager_get_window(), "gtk-delete"));
    std::vector<GtkWidget *> amy_q =
        dialogs_saying("Are you sure you want to delete the pounce on amy@pounce.test for me@pounce.test/?");
    std::vector<GtkWidget *> bea_q =
        dialogs_saying("Are you sure you want to delete the pounce on bea@pounce.test for me@pounce.test/?");
    ASSERT_EQ(amy_q.size(), 1u);
    ASSERT_EQ(bea_q.size(), 1u);
    // The second row's question is answered first: cancelling it must keep bea and leave the
    // question about amy open for the click below.
    ASSERT_TRUE(click(bea_q[0], "gtk-cancel"));
    EXPECT_NE(g_list_find(corvax_pounces_get_all(), bea), nullptr);
    ASSERT_TRUE(click(amy_q[0], "gtk-delete"));
    // The pounce is deleted by now, so amy is compared as an address and must not be read.
    EXPECT_EQ(g_list_find(corvax_pounces_get_all(), amy), nullptr);
    EXPECT_EQ(rows(), std::vector<std::string>{"bea@pounce.test|me@pounce.test/|no"});
}

// A one-off pounce that fires while its delete question is open takes the question with it.
TEST_F(Manager, APounceThatFiresAndGoesClosesItsQuestion)
{
    CorvaxAccount *me = new_account("me@pounce.test/");
    // The friend starts offline, so that the presence injected below counts as the sign-on the
    // pounce waits for.
    add_friend(me, "amy@pounce.test", "offline");
    CorvaxPounce *amy = pounce(me, "amy@pounce.test");
    // With the popup action off, firing puts up no notice of its own beside the question.
    corvax_pounce_action_set_enabled(amy, MOXTEL_POUNCE_POPUP_NOTIFY, FALSE);
    moxtel_pounces_manager_show();
    select_rows({0});
    ASSERT_TRUE(click(moxtel_pounces_manager_get_window(), "gtk-delete"));
    ASSERT_EQ(dialogs_saying("delete the pounce on amy@pounce.test").size(), 1u);
    loopback_inject_presence(me, "amy@pounce.test", "available", nullptr);
    drain();
    EXPECT_EQ(corvax_pounces_get_all(), nullptr);
    EXPECT_TRUE(dialogs_saying("delete the pounce on amy@pounce.test").empty());
    EXPECT_TRUE(rows().empty());
}

TEST_F(Manager, ADoubleClickOpensTheRowsPounceAndEmptySpaceNothing)
{
    CorvaxAccount *me = new_account("me@pounce.test/");
    pounce(me, "amy@pounce.test");
    moxtel_pounces_manager_show();
    // The cell area read below means something only once the tree has been laid out.
    drain();
    GtkTreeView *tv = tree();
    GdkRectangle cell;
    GtkTreePath *path = gtk_tree_path_new_from_indices(0, -1);
    // The area is in the coordinates of the tree's bin window, the window the event is given
    // below, so the numbers can be used unchanged.
    gtk_tree_view_get_cell_area(tv, path, gtk_tree_view_get_column(tv, 1), &cell);
    gtk_tree_path_free(path);
    auto double_click = [&](int y) {
        GdkEvent *ev = gdk_event_new(GDK_2BUTTON_PRESS);
        // gdk_event_free drops a reference on the event's window, so the event needs one of its
        // own.
        ev->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(tv)));
        ev->button.button = 1;
        ev->button.x = cell.x + 5;
        ev->button.y = y;
        gboolean handled = FALSE;
        g_signal_emit_by_name(tv, "button-press-event", ev, &handled);
        gdk_event_free(ev);
        drain();
        return handled;
    };
    // With a cell at y 0 and 20 high this is y 80, well past the only row, while the second call
    // gives y 10, the middle of it.
    double_click(cell.y + cell.height * 4);
    EXPECT_TRUE(ostrel_test::windows_titled("Modify Buddy Pounce").empty());
    EXPECT_TRUE(double_click(cell.y + cell.height / 2));
    EXPECT_EQ(ostrel_test::windows_titled("Modify Buddy Pounce").size(), 1u);
}

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Where panes go: the placement methods, tabs dragged with the real pointer within and
// between windows, and friends dropped on a pane.

#include "conv_env.h"

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>

#include <corvax/blist.h>
#include <corvax/prefs.h>
#include <corvax/signals.h>

#include "gtkconv-private.h"
#include "gtkdnd-hints.h"
#include "loopback.h"
#include "testsupport.h"

#include <map>
#include <set>

using namespace conv_test;

namespace {

// Checks which window and tab position a pane ends up in, whether the placement preference, a
// dragged tab or a dropped friend decides it. The results are read back from the live windows:
// layout() compares grouping and tab_order() compares the order of pages. Drags go through the X
// server with xdotool, and settle() runs after each pointer step so that the next one meets
// up-to-date windows. Drops of friends skip the pointer and hand a made-up selection straight to
// the pane's receive handler.
class Placement : public ConvTest {};

/* The panes of each window, by their conversations' names. */
std::vector<std::set<std::string>> layout()
{
    // Windows keep the order of windows(), while the names inside one are a set, so a case fails
    // on a wrong window but not on a different tab order.
    std::vector<std::set<std::string>> out;
    for (MoxtelWindow *win : windows()) {
        std::set<std::string> names;
        // A pane counts once, under its active conversation, even if it holds several.
        for (GList *l = win->gtkconvs; l != nullptr; l = l->next)
            names.insert(corvax_conversation_get_name(static_cast<MoxtelConversation *>(l->data)->active_conv));
        out.push_back(names);
    }
    return out;
}

TEST_F(Placement, EachMethodPutsPanesWhereItSays)
{
    // A second account gives the "account" method something to separate; the other conversations
    // belong to me.
    CorvaxAccount *other = new_account("other@ostrel.test");
    // The friends list files its friends by presence: a and b online, d offline.
    add_friend(me, "a@x.test");
    add_friend(me, "b@x.test");
    add_friend(me, "d@x.test");
    loopback_inject_presence(me, "d@x.test", "offline", nullptr);
    drain();
    using Layout = std::vector<std::set<std::string>>;
    // Take "group": a opens the first window, the room a second, b joins a, d is offline and opens
    // a third, and x, who is not a friend, joins the room in the second.
    const struct {
        const char *placement;
        Layout expected;
    } cases[] = {
        {"new", {{"a@x.test"}, {"room@r.test"}, {"b@x.test"}, {"d@x.test"}, {"x@x.test"}}},
        {"last", {{"a@x.test", "room@r.test", "b@x.test", "d@x.test", "x@x.test"}}},
        {"im_chat", {{"a@x.test", "b@x.test", "d@x.test", "x@x.test"}, {"room@r.test"}}},
        {"group", {{"a@x.test", "b@x.test"}, {"room@r.test", "x@x.test"}, {"d@x.test"}}},
        {"account", {{"a@x.test", "room@r.test", "b@x.test", "d@x.test"}, {"x@x.test"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.placement);
        corvax_prefs_set_string("/moxtel/conversations/placement", c.placement);
        // The order of opening matters. With the chat between two private conversations, "im_chat"
        // has to send b back to a's window, past the newer window of the room.
        corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, "a@x.test");
        join_chat(me, "room@r.test");
        corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, "b@x.test");
        corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, "d@x.test");
        corvax_conversation_new(CORVAX_CONV_TYPE_IM, other, "x@x.test");
        drain();
        EXPECT_EQ(layout(), c.expected);
        for (MoxtelWindow *win : windows())
            EXPECT_TRUE(GTK_WIDGET_VISIBLE(win->window));
        // Destroying a conversation takes it out of the core's list, so the loop walks a copy.
        GList *convs = g_list_copy(corvax_get_conversations());
        for (GList *l = convs; l != nullptr; l = l->next)
            corvax_conversation_destroy(static_cast<CorvaxConversation *>(l->data));
        g_list_free(convs);
        drain();
        // Methods look at the windows that exist, so one left over would change the next case's
        // layout.
        ASSERT_TRUE(windows().empty());
    }
}

TEST_F(Placement, WithoutTabsEveryPaneOpensItsOwnWindow)
{
    corvax_prefs_set_string("/moxtel/conversations/placement", "last");
    // Turning tabs off overrides "last" without the test touching the placement preference, so
    // turning them on again has to bring "last" back: c joins an existing window and the count
    // stays at two.
    corvax_prefs_set_bool("/moxtel/conversations/tabs", FALSE);
    corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, "a@x.test");
    corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, "b@x.test");
    EXPECT_EQ(windows().size(), 2u);
    corvax_prefs_set_bool("/moxtel/conversations/tabs", TRUE);
    corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, "c@x.test");
    EXPECT_EQ(windows().size(), 2u) << "the stored placement is back";
    EXPECT_EQ(moxtel_conv_placement_get_current_func(), moxtel_conv_placement_get_fnc("last"));
}

/* ---- Dragging with the pointer ---- */

void settle()
{
    // The sync waits until the server has handled what was sent, and the main loop then handles
    // the events that came back. Their handlers can send new requests, hence several rounds.
    for (int i = 0; i < 5; i++) {
        gdk_display_sync(gdk_display_get_default());
        ostrel_test::run_for(20);
    }
}

// Gives root window coordinates, which xdotool needs. A notebook has no window of its own, so the
// tab's allocation counts from the toplevel's window: with that window's origin at 20,50 and an
// allocation at 10,5, the tab starts at 30,55.
GdkRectangle tab_on_screen(MoxtelConversation *gtkconv)
{
    GtkWidget *tab = gtk_widget_get_parent(gtkconv->tabby); // the tab's event box
    int ox, oy;
    gdk_window_get_origin(gtkconv->win->window->window, &ox, &oy);
    return {ox + tab->allocation.x, oy + tab->allocation.y, tab->allocation.width, tab->allocation.height};
}

/* The real pointer, moved and pressed through the X server as a member's mouse does. */
void xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> cmd = {"xdotool"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    // Starts at a failing value, so the step passes only if run_program reports a zero exit
    // status.
    int status = -1;
    std::string out = ostrel_test::run_program(cmd, &status);
    ASSERT_EQ(status, 0) << out;
    settle();
}

void pointer_to(int x, int y) { xdotool({"mousemove", std::to_string(x), std::to_string(y)}); }

void button(guint which, bool press)
{
    xdotool({press ? "mousedown" : "mouseup", std::to_string(which)});
}

// The stop half way gives the window motion with the button held, so the drag is under way before
// the pointer arrives. From 100,30 to 700,800 it stops at 400,415. Press and release are separate
// steps for the same reason.
void drag(int from_x, int from_y, int to_x, int to_y)
{
    pointer_to(from_x, from_y);
    button(1, true);
    pointer_to((from_x + to_x) / 2, (from_y + to_y) / 2);
    pointer_to(to_x, to_y);
    button(1, false);
}

// Names in page order, for the tests where the position within a window matters.
std::vector<std::string> tab_order(MoxtelWindow *win)
{
    std::vector<std::string> out;
    for (int i = 0; i < int(moxtel_conv_window_get_gtkconv_count(win)); i++)
        out.emplace_back(corvax_conversation_get_name(moxtel_conv_window_get_gtkconv_at_index(win, i)->active_conv));
    return out;
}

class Dragging : public Placement {
protected:
    MoxtelWindow *left = nullptr, *right = nullptr;
    // Filled by open(), and keyed by the address that tab() and the tests look up.
    std::map<std::string, CorvaxConversation *> convs;

    void SetUp() override
    {
        Placement::SetUp();
        corvax_prefs_set_string("/moxtel/conversations/placement", "last");
        open("p1@x.test");
        open("p2@x.test");
        // Both conversations so far share one window under "last", so the first window is the left
        // one.
        left = windows()[0];
        // A second window by hand, so that each holds two tabs.
        corvax_prefs_set_string("/moxtel/conversations/placement", "new");
        open("q1@x.test");
        // Back to "last" before q2 opens, so it joins q1 in the newest window and not one of its
        // own.
        corvax_prefs_set_string("/moxtel/conversations/placement", "last");
        open("q2@x.test");
        right = windows()[1];
        // Left covers about 20 to 420 across and right 520 to 920, so they do not overlap and a
        // drop on a tab meets the intended window. Both end near 380 down, which leaves bare
        // desktop below for the drops outside.
        gtk_window_move(GTK_WINDOW(left->window), 20, 20);
        gtk_window_move(GTK_WINDOW(right->window), 520, 20);
        gtk_window_resize(GTK_WINDOW(left->window), 400, 360);
        gtk_window_resize(GTK_WINDOW(right->window), 400, 360);
        settle();
    }
    void open(const char *who)
    {
        convs[who] = corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, who);
        drain();
    }
    // Measured at each call, because tabs move when others come and go. The name must have been
    // opened before: looking up an unknown one would insert a null conversation.
    GdkRectangle tab(const char *who) { return tab_on_screen(pane(convs[who])); }
};

TEST_F(Dragging, ATabDroppedOnTheRightHalfOfAnotherWindowsTabGoesAfterIt)
{
    ASSERT_EQ(tab_order(left), (std::vector<std::string>{"p1@x.test", "p2@x.test"}));
    ASSERT_EQ(tab_order(right), (std::vector<std::string>{"q1@x.test", "q2@x.test"}));
    // Both places are measured before the press, while the tabs are still where the pointer will
    // find them.
    GdkRectangle from = tab("p1@x.test"), to = tab("q1@x.test");
    // Three quarters across is in the right half: on a tab 80 wide the drop is at 60, past the
    // middle at 40. So p1 lands between q1 and q2.
    drag(from.x + from.width / 2, from.y + from.height / 2, to.x + to.width * 3 / 4, to.y + to.height / 2);
    EXPECT_EQ(tab_order(left), (std::vector<std::string>{"p2@x.test"}));
    EXPECT_EQ(tab_order(right), (std::vector<std::string>{"q1@x.test", "p1@x.test", "q2@x.test"}));
    EXPECT_EQ(moxtel_conv_window_get_active_gtkconv(right), pane(convs["p1@x.test"]));
    // A hint window may not exist at all, which is as good as hidden.
    for (int id = HINT_ARROW_UP; id <= HINT_ARROW_RIGHT; id++) {
        GtkWidget *hint = dnd_hints_get_window(DndHintWindowId(id));
        EXPECT_TRUE(hint == nullptr || !GTK_WIDGET_VISIBLE(hint)) << "arrows are gone";
    }
}

TEST_F(Dragging, ATabDraggedOutOpensAWindowUnderThePointerButAnOnlyTabStays)
{
    GdkRectangle from = tab("q2@x.test");
    // 700,800 lies below both windows, so the drop meets no notebook.
    drag(from.x + from.width / 2, from.y + from.height / 2, 700, 800);
    ASSERT_EQ(windows().size(), 3u);
    MoxtelWindow *made = windows()[2];
    EXPECT_EQ(tab_order(made), (std::vector<std::string>{"q2@x.test"}));
    int x, y, w, h;
    gtk_window_get_position(GTK_WINDOW(made->window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(made->window), &w, &h);
    // The new window is centred on the drop point. Halving whole numbers loses up to a pixel,
    // hence the tolerance.
    EXPECT_NEAR(x + w / 2, 700, 2);
    EXPECT_NEAR(y + h / 2, 800, 2);

    // The only tab of a window dropped on the desktop stays where it is. (With one pane the
    // tabs are hidden; the pane is dragged by its window's notebook only when tabs show.)
    corvax_prefs_set_bool("/moxtel/conversations/im/show_buddy_icons", FALSE);
    // q2 has left, so q1 is now alone in the right window. The assertion makes sure that there is
    // a visible tab to drag.
    MoxtelConversation *only = pane(convs["q1@x.test"]);
    ASSERT_TRUE(gtk_notebook_get_show_tabs(GTK_NOTEBOOK(only->win->notebook)));
    settle();
    from = tab_on_screen(only);
    drag(from.x + from.width / 2, from.y + from.height / 2, 1100, 900);
    EXPECT_EQ(windows().size(), 3u);
    EXPECT_EQ(only->win, right);
}

TEST_F(Dragging, ReleasingInsideTheTabSwitchesAndAMiddleClickCloses)
{
    GdkRectangle t = tab("p2@x.test");
    pointer_to(t.x + t.width / 2, t.y + t.height / 2);
    button(1, true);
    // Two pixels with the button held stay inside the tab, so this has to count as a click and
    // leave the order alone.
    pointer_to(t.x + t.width / 2 + 2, t.y + t.height / 2);
    button(1, false);
    EXPECT_EQ(tab_order(left), (std::vector<std::string>{"p1@x.test", "p2@x.test"}));
    EXPECT_EQ(moxtel_conv_window_get_active_gtkconv(left), pane(convs["p2@x.test"]));

    // The pointer still rests on p2's tab, because the click did not move it. The second button
    // closes that tab.
    button(2, true);
    button(2, false);
    // Only the pointer value is searched for, so it does not matter that the conversation is gone.
    EXPECT_EQ(g_list_find(corvax_get_conversations(), convs["p2@x.test"]), nullptr);
    EXPECT_EQ(tab_order(left), (std::vector<std::string>{"p1@x.test"}));
}

/* ---- Drops ---- */

/* A drop as GTK hands it to the pane, from no protocol that would answer. */
struct FakeDrop {
    GtkSelectionData data = {};
    GdkDragContext *context = gdk_drag_context_new();
    FakeDrop() { context->protocol = GDK_DRAG_PROTO_NONE; }
    ~FakeDrop() { g_object_unref(context); }
};

void drop_node(MoxtelConversation *gtkconv, CorvaxBlistNode *node)
{
    FakeDrop drop;
    // The data is the node's address, not the node: the bytes of the pointer itself, in units of 8
    // bits. The handler reads the address back, so the node has to outlive the call.
    gtk_selection_data_set(&drop.data, gdk_atom_intern("CORVAX_BLIST_NODE", FALSE), 8,
                           reinterpret_cast<const guchar *>(&node), sizeof node);
    moxtel_conv_dnd_recv(gtkconv->imhtml, drop.context, 0, 0, &drop.data, 6, GDK_CURRENT_TIME, gtkconv);
    // gtk_selection_data_set made its own copy of the bytes. The selection is a plain member and
    // not freed by GTK, so the copy is freed here.
    g_free(drop.data.data);
    drain();
}

TEST_F(Placement, AFriendDroppedOnAPaneOpensTheirConversationThere)
{
    // Separate windows at first, so that the drop has a pane to move.
    corvax_prefs_set_string("/moxtel/conversations/placement", "new");
    CorvaxBuddy *dara = add_friend(me, "dara@x.test", "Dara");
    CorvaxConversation *target = corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, "bruno@x.test");
    CorvaxConversation *elsewhere = corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, "dara@x.test");
    drain();
    ASSERT_EQ(windows().size(), 2u);
    MoxtelWindow *win = pane(target)->win;

    // The parent of the friend's node is dropped, so the handler has to get from the contact to
    // the friend. Dara's old window held only that pane and goes away with the move.
    drop_node(pane(target), corvax_blist_node_get_parent(&dara->node)); // the contact
    EXPECT_EQ(pane(elsewhere)->win, win) << "moved into the window it was dropped on";
    EXPECT_EQ(moxtel_conv_window_get_active_gtkconv(win), pane(elsewhere));
    EXPECT_EQ(windows().size(), 1u);

    // A node the friends list does not hold is not followed.
    CorvaxBlistNode bogus = {};
    drop_node(pane(target), &bogus);
    EXPECT_EQ(windows().size(), 1u);

    // On a chat of a protocol that invites, the friend is invited.
    loopback_clear_records();
    CorvaxConversation *chat = join_chat(me, "room@r.test");
    drop_node(pane(chat), &dara->node);
    const LoopbackRecord *r = loopback_last("invite");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->who, "dara@x.test");
}

} // namespace

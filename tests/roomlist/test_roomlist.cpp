/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The "Room List" window over the rooms a loopback server lists while a test plays the
// server's side, joining rooms into the program's conversation windows.

#include <gtest/gtest.h>

#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/roomlist.h>

#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkconv.h"
#include "gtknotify.h"
#include "gtkprefs.h"
#include "gtkroomlist.h"
#include "gtkstock.h"
#include "gtktooltip.h"
#include "gtkutils_accounts.h"
#include "loopback.h"
#include "loopback_env.h"
#include "testsupport.h"
#include "widgets.h"

#include <string>
#include <vector>

using namespace ostrel_test;

namespace {

// The core calls this through core_ops while it starts. The buddy list and notify tables are set
// before the modules' init functions run, and ui_quit takes down notify, conversations, buddy list
// and account in the reverse of the order they came up in here.
void ui_init()
{
    moxtel_stock_init();
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
    moxtel_conversations_init();
    moxtel_roomlist_init();
    moxtel_notify_init();
}

void ui_quit()
{
    moxtel_notify_uninit();
    moxtel_conversations_uninit();
    moxtel_blist_uninit();
    moxtel_account_uninit();
}

// Filled by position, so the entries must keep the order of the struct's fields: the preferences
// hook first, then ui_init in third place and ui_quit in fourth. A null entry is a hook these
// tests do without.
CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr};

// The open room-list window; its record is found through its buttons' owner.
GtkWidget *room_window()
{
    // Exactly one window must carry the title. With none open, or with two open at once, the
    // result is NULL, so a duplicate window fails the tests' ASSERT_NE checks just as a missing
    // one does.
    std::vector<GtkWidget *> w = windows_titled("Room List");
    return w.size() == 1 ? w[0] : nullptr;
}

// Takes a plain label such as "Join" or a stock id such as GTK_STOCK_STOP. The window is looked up
// afresh on every call, so the helper still works after a test has closed the window and opened it
// again.
GtkWidget *button(const std::string &label)
{
    GtkWidget *w = room_window();
    return w != nullptr ? find_button(w, label) : nullptr;
}

bool sensitive(const std::string &label)
{
    // A missing button counts as insensitive, so an EXPECT_FALSE alone cannot tell a greyed button
    // from an absent one. The macro also takes the parents into account: a button inside a greyed
    // container is insensitive too.
    GtkWidget *b = button(label);
    return b != nullptr && GTK_WIDGET_IS_SENSITIVE(b);
}

// NULL both when the window is closed and when the window holds no tree view. The test that
// changes the account relies on the second case, and rows() turns either into an empty list.
GtkTreeView *tree()
{
    GtkWidget *w = room_window();
    GtkWidget *t = w != nullptr ? find_first(w, GTK_TYPE_TREE_VIEW) : nullptr;
    return t != nullptr ? GTK_TREE_VIEW(t) : nullptr;
}

// Needs the window to be open, since room_window() is passed on without a check.
GtkWidget *account_menu() { return find_first(room_window(), GTK_TYPE_OPTION_MENU); }

// The rows as "name|users|topic|open", children indented by two blanks.
void rows_under(GtkTreeModel *m, GtkTreeIter *parent, const std::string &indent,
                std::vector<std::string> &out)
{
    GtkTreeIter it;
    // A null parent means the top level, which is how rows() starts the walk. For a row without
    // children the call returns FALSE, and that ends the recursion.
    if (!gtk_tree_model_iter_children(m, &it, parent))
        return;
    do {
        gchar *name = nullptr, *topic = nullptr;
        gint users = 0;
        gboolean open = FALSE;
        // The numbers are model columns, not view columns: 0 is the name, 3 the users, 4 the topic
        // and 5 the open flag. The list must end in -1, and the strings come back as copies that
        // are freed below.
        gtk_tree_model_get(m, &it, 0, &name, 3, &users, 4, &topic, 5, &open, -1);
        // A null topic becomes an empty field and a false flag an empty end. The room "racing"
        // with 40 users, no topic and the flag set, one level down, gives "  racing|40||open".
        out.push_back(indent + (name ? name : "") + "|" + std::to_string(users) + "|" +
                      (topic ? topic : "") + "|" + (open ? "open" : ""));
        g_free(name);
        g_free(topic);
        // Recursing before moving to the next sibling puts children straight after their parent.
        // With "Games" first and two rooms in it, "plaza" is therefore at index 3 of the result
        // although its tree path is "1".
        rows_under(m, &it, indent + "  ", out);
    } while (gtk_tree_model_iter_next(m, &it));
}

std::vector<std::string> rows()
{
    std::vector<std::string> out;
    if (tree() != nullptr)
        rows_under(gtk_tree_view_get_model(tree()), nullptr, "", out);
    return out;
}

std::vector<std::string> column_titles()
{
    std::vector<std::string> out;
    // The returned list belongs to the caller but the columns in it belong to the view, so only
    // the list is freed.
    GList *cols = gtk_tree_view_get_columns(tree());
    for (GList *l = cols; l != nullptr; l = l->next)
        out.push_back(gtk_tree_view_column_get_title(GTK_TREE_VIEW_COLUMN(l->data)));
    g_list_free(cols);
    return out;
}

void select(const char *path)
{
    // A path counts rows in the model's present order, starting at 0 on each level: "0:1" is the
    // second child of the first row. After a sort the same path can name another room.
    GtkTreePath *p = gtk_tree_path_new_from_string(path);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(tree()), p);
    gtk_tree_path_free(p);
    drain_clock();
}

// What the integer column's cell shows for the row.
std::string users_cell(const char *path)
{
    GtkTreeViewColumn *col = gtk_tree_view_get_column(tree(), 1);
    GtkTreeIter it;
    GtkTreePath *p = gtk_tree_path_new_from_string(path);
    gtk_tree_model_get_iter(gtk_tree_view_get_model(tree()), &it, p);
    gtk_tree_path_free(p);
    // Loads the row's values into the renderers, running any cell data function as drawing would.
    // Without this call the renderer would still hold the text of whichever row it was last used
    // for.
    gtk_tree_view_column_cell_set_cell_data(col, gtk_tree_view_get_model(tree()), &it, FALSE, FALSE);
    GList *cells = gtk_tree_view_column_get_cell_renderers(col);
    gchar *text = nullptr;
    // Reads the first renderer in the column. A null text comes out as an empty string, so a blank
    // cell compares equal to "".
    g_object_get(cells->data, "text", &text, NULL);
    g_list_free(cells);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

// A right press on the row's first cell: the menu that pops up, or NULL.
GtkWidget *right_click(const char *path)
{
    GtkTreePath *p = gtk_tree_path_new_from_string(path);
    GdkRectangle cell;
    // The rectangle is in the coordinates of the tree's bin window, which is why the event below
    // is sent to that window. A row under a collapsed category has no cell area to aim at, so its
    // parent must be expanded first.
    gtk_tree_view_get_cell_area(tree(), p, gtk_tree_view_get_column(tree(), 0), &cell);
    gtk_tree_path_free(p);
    GdkEvent *event = gdk_event_new(GDK_BUTTON_PRESS);
    // gdk_event_free() drops a reference on the event's window, so one is taken here. Without it
    // the tree view's own window would lose a reference with every simulated press.
    event->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(tree())));
    event->button.button = 3;
    event->button.x = cell.x + 4;
    event->button.y = cell.y + cell.height / 2;
    event->button.time = GDK_CURRENT_TIME;
    gtk_widget_event(GTK_WIDGET(tree()), event);
    gdk_event_free(event);
    drain_clock();
    GtkWidget *found = nullptr;
    // A popped-up menu sits inside a toplevel window of its own, so it is found as the child of
    // some toplevel and not within the room-list window.
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l != nullptr; l = l->next) {
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
        // A menu's toplevel stays in the list while hidden, so it must also be visible. Otherwise
        // a menu that is not popped up, such as the one of the account chooser, could be taken for
        // the answer.
        if (GTK_WIDGET_VISIBLE(GTK_WIDGET(l->data)) && child != nullptr && GTK_IS_MENU(child))
            found = child;
    }
    g_list_free(all);
    return found;
}

std::vector<std::string> item_labels(GtkWidget *menu)
{
    std::vector<std::string> out;
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l != nullptr; l = l->next) {
        GtkWidget *label = gtk_bin_get_child(GTK_BIN(l->data));
        // Separators have no label child and are left out. gtk_label_get_label() keeps the
        // mnemonic underscore, hence "_Join" and not "Join" in the expected lists.
        if (label != nullptr && GTK_IS_LABEL(label))
            out.push_back(gtk_label_get_label(GTK_LABEL(label)));
    }
    g_list_free(items);
    return out;
}

CorvaxConversation *chat(CorvaxAccount *account, const char *room)
{
    return corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, room, account);
}

bool chat_window_shown(CorvaxConversation *conv)
{
    // Each link from the conversation to its window is checked for null, so the result of chat()
    // can be passed in directly: a room that was never joined simply gives false.
    auto *gtkconv = conv != nullptr ? static_cast<MoxtelConversation *>(conv->ui_data) : nullptr;
    return gtkconv != nullptr && gtkconv->win != nullptr && shown(gtkconv->win->window);
}

// Gives each test one loopback account and leaves the process empty for the next one. A test opens
// the window itself, which may start a fetch, then calls serve_rooms() and ends the fetch with
// loopback_roomlist_done().
class RoomList : public ::testing::Test {
protected:
    CorvaxAccount *me = nullptr;

    void SetUp() override { me = loopback_account("me@rooms.test"); }

    void TearDown() override
    {
        // The window goes before the conversations and the buddy list are cleared. The records are
        // wiped last, after the clock has been drained, so calls caused by the closing do not add
        // to the next test's counts.
        if (GtkWidget *w = room_window())
            gtk_widget_destroy(w);
        // Walks a copy because destroying a conversation takes it out of the core's own list.
        // g_list_delete_link(l, l) frees the head and returns the next link, so the copy is used
        // up by the time the loop ends.
        for (GList *l = g_list_copy(corvax_get_conversations()); l != nullptr; l = g_list_delete_link(l, l))
            corvax_conversation_destroy(static_cast<CorvaxConversation *>(l->data));
        drain_clock(1000);
        wipe_blist();
        loopback_clear_records();
    }

    // The server's rooms: a category with two rooms, and two rooms at the top.
    void serve_rooms()
    {
        // There is a current list only while a fetch is running, so the window must have asked for
        // one first. A failed ASSERT leaves this helper only, and the calling test goes on.
        CorvaxRoomlist *list = loopback_roomlist_current();
        ASSERT_NE(list, nullptr);
        // The category must be added before "chess" and "racing", which name it as their parent.
        // The fetch is left running on purpose, so that a test can look at the window before the
        // end as well as after it.
        CorvaxRoomlistRoom *games =
            loopback_roomlist_add(list, CORVAX_ROOMLIST_ROOMTYPE_CATEGORY, "Games", nullptr, 0, nullptr, FALSE);
        // The topic holds an ampersand and angle brackets to show that it is displayed literally
        // and not read as Pango markup. Zero users in "chess" and the null topic in "racing" cover
        // the empty cells.
        loopback_roomlist_add(list, CORVAX_ROOMLIST_ROOMTYPE_ROOM, "plaza", nullptr, 12, "Meet & <greet>", TRUE);
        loopback_roomlist_add(list, CORVAX_ROOMLIST_ROOMTYPE_ROOM, "chess", games, 0, "Quiet", FALSE);
        loopback_roomlist_add(list, CORVAX_ROOMLIST_ROOMTYPE_ROOM, "racing", games, 40, nullptr, TRUE);
        loopback_roomlist_add(list, CORVAX_ROOMLIST_ROOMTYPE_ROOM, "tea", nullptr, 3, "Leaves", FALSE);
        drain_clock();
    }
};

TEST_F(RoomList, TheJoinPathFetchesAtOnceAndTheButtonsFollowTheFetch)
{
    moxtel_roomlist_dialog_show();
    drain_clock();
    ASSERT_NE(room_window(), nullptr);
    EXPECT_EQ(loopback_count("roomlist_get"), 0) << "opening for plug-ins does not fetch";
    EXPECT_TRUE(sensitive("Get List"));
    EXPECT_FALSE(sensitive(GTK_STOCK_STOP));
    gtk_widget_destroy(room_window());
    drain_clock();

    EXPECT_TRUE(moxtel_roomlist_is_showable());
    moxtel_roomlist_dialog_show_with_account(me);
    drain_clock();
    ASSERT_NE(room_window(), nullptr);
    EXPECT_EQ(loopback_count("roomlist_get"), 1);
    EXPECT_TRUE(sensitive(GTK_STOCK_STOP));
    EXPECT_FALSE(sensitive("Get List"));
    // The account cannot be changed while its list is being fetched; the check after
    // loopback_roomlist_done() expects the chooser to be usable again.
    EXPECT_FALSE(GTK_WIDGET_IS_SENSITIVE(account_menu()));
    EXPECT_FALSE(sensitive("Join"));
    EXPECT_FALSE(sensitive("Add Chat"));

    serve_rooms();
    GtkWidget *bar = find_first(room_window(), GTK_TYPE_PROGRESS_BAR);
    loopback_roomlist_done(loopback_roomlist_current());
    drain_clock(500);
    EXPECT_FALSE(sensitive(GTK_STOCK_STOP));
    EXPECT_TRUE(sensitive("Get List"));
    EXPECT_TRUE(GTK_WIDGET_IS_SENSITIVE(account_menu()));
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0.0);

    // Fetching again replaces the list.
    gtk_button_clicked(GTK_BUTTON(button("Get List")));
    drain_clock();
    EXPECT_EQ(loopback_count("roomlist_get"), 2);
    // Nothing has been served for the second fetch yet, so any row seen here would be left over
    // from the first list.
    EXPECT_TRUE(rows().empty());
    loopback_roomlist_done(loopback_roomlist_current());
    drain_clock();
}

// The join-chat and add-chat dialogs' "Room List" opens the window for their account, fetching,
// and leaves the dialog open; "Add Chat" of the window asks through the add-chat dialog.
TEST_F(RoomList, TheChatDialogsOpenItAndItsAddChatAsksThroughThem)
{
    moxtel_blist_joinchat_show();
    drain_clock();
    std::vector<GtkWidget *> join = windows_titled("Join a Chat");
    ASSERT_EQ(join.size(), 1u);
    // Response 1 stands for a click on the dialog's "Room List" button.
    gtk_dialog_response(GTK_DIALOG(join[0]), 1);
    drain_clock();
    ASSERT_NE(room_window(), nullptr);
    EXPECT_EQ(loopback_count("roomlist_get"), 1);
    EXPECT_TRUE(shown(join[0])) << "the dialog stays";
    gtk_widget_destroy(join[0]);

    serve_rooms();
    loopback_roomlist_done(loopback_roomlist_current());
    drain_clock();
    // Path "1" is the second row at the top level, after "Games", whether or not the category is
    // expanded.
    select("1"); // plaza
    gtk_button_clicked(GTK_BUTTON(button("Add Chat")));
    drain_clock();
    std::vector<GtkWidget *> add = windows_titled("Add Chat");
    ASSERT_EQ(add.size(), 1u);
    // The room's own name for joining (the protocol's serialisation) fills the room field.
    std::vector<GtkWidget *> entries = find_all(add[0], GTK_TYPE_ENTRY);
    bool named = false;
    // The dialog may hold several entries, so it is enough that one of them has exactly the room's
    // name. On a failure the dialog's label texts are printed.
    for (GtkWidget *e : entries)
        named = named || std::string(gtk_entry_get_text(GTK_ENTRY(e))) == "plaza";
    EXPECT_TRUE(named) << label_texts(add[0]);
    gtk_widget_destroy(add[0]);
    drain_clock();
}

TEST_F(RoomList, RoomsAreShownUnderTheirCategoriesWithTheServersColumns)
{
    moxtel_roomlist_dialog_show_with_account(me);
    drain_clock();
    serve_rooms();
    loopback_roomlist_done(loopback_roomlist_current());
    drain_clock();

    EXPECT_EQ(column_titles(), (std::vector<std::string>{"Name", "Users", "Topic", "Open"}))
        << "the hidden field has no column";
    // The category's first room took its placeholder, the second came after it.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Games|0||", "  chess|0|Quiet|",
                                                "  racing|40||open", "plaza|12|Meet & <greet>|open",
                                                "tea|3|Leaves|"}));
    EXPECT_EQ(users_cell("2"), "3");
    EXPECT_EQ(users_cell("0:0"), "") << "no users is a blank cell";

    // The first click on the users column puts the fullest room first.
    GtkTreeViewColumn *users = gtk_tree_view_get_column(tree(), 1);
    // The order is descending on every level. At the top 12, 3 and 0 give plaza, tea, Games;
    // inside Games 40 comes before 0, so index 3 of the flattened rows is "racing".
    gtk_tree_view_column_clicked(users);
    drain_clock();
    std::vector<std::string> sorted = rows();
    ASSERT_EQ(sorted.size(), 5u);
    EXPECT_EQ(sorted[0], "plaza|12|Meet & <greet>|open");
    EXPECT_EQ(sorted[1], "tea|3|Leaves|");
    EXPECT_EQ(sorted[3], "  racing|40||open");

    // Typing a name finds it anywhere in the name, whatever the case.
    GtkTreeViewSearchEqualFunc equal = gtk_tree_view_get_search_equal_func(tree());
    GtkTreeModel *model = gtk_tree_view_get_model(tree());
    GtkTreeIter it;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(model, &it)); // plaza, after the sort
    // A search-equal function returns FALSE for a match, the way strcmp() returns 0. "LAZ" is
    // found inside "plaza" despite its case, while "chess" is not, so the second call returns
    // TRUE.
    EXPECT_FALSE(equal(model, 0, "LAZ", &it, nullptr));
    EXPECT_TRUE(equal(model, 0, "chess", &it, nullptr));

    // Opening a category the first time asks the server for it, once.
    for (int round = 0; round < 2; round++) {
        // After the sort "Games" is the third row, hence "2". Collapsing it in each round makes
        // the second expansion a real one, which must not send another request.
        GtkTreePath *games = gtk_tree_path_new_from_string("2");
        gtk_tree_view_expand_row(tree(), games, FALSE);
        gtk_tree_view_collapse_row(tree(), games);
        gtk_tree_path_free(games);
        drain_clock();
    }
    EXPECT_EQ(loopback_count("roomlist_expand"), 1);
    ASSERT_NE(loopback_last("roomlist_expand"), nullptr);
    EXPECT_STREQ(loopback_last("roomlist_expand")->who, "Games");
}

TEST_F(RoomList, ARoomIsJoinedFromTheButtonTheRowAndItsMenuIntoAChatWindow)
{
    moxtel_roomlist_dialog_show_with_account(me);
    drain_clock();
    serve_rooms();
    loopback_roomlist_done(loopback_roomlist_current());
    drain_clock();
    // The children need to be laid out before the later right press on "0:1" can find that row's
    // cell.
    gtk_tree_view_expand_all(tree());
    drain_clock();

    select("0"); // the category
    EXPECT_FALSE(sensitive("Join"));
    EXPECT_FALSE(sensitive("Add Chat"));
    select("1"); // plaza
    EXPECT_TRUE(sensitive("Join"));
    EXPECT_TRUE(sensitive("Add Chat"));
    gtk_button_clicked(GTK_BUTTON(button("Join")));
    drain_clock();
    ASSERT_NE(loopback_last("join"), nullptr);
    EXPECT_STREQ(loopback_last("join")->who, "plaza");
    EXPECT_TRUE(chat_window_shown(chat(me, "plaza")));

    // Double click or Enter on a row.
    GtkTreePath *tea = gtk_tree_path_new_from_string("2");
    gtk_tree_view_row_activated(tree(), tea, gtk_tree_view_get_column(tree(), 0));
    gtk_tree_path_free(tea);
    drain_clock();
    EXPECT_TRUE(chat_window_shown(chat(me, "tea")));
    GtkTreePath *games = gtk_tree_path_new_from_string("0");
    gtk_tree_view_row_activated(tree(), games, gtk_tree_view_get_column(tree(), 0));
    gtk_tree_path_free(games);
    drain_clock();
    // The two joins are plaza by the button and tea by activating its row. Activating "Games" must
    // leave the count as it is.
    EXPECT_EQ(loopback_count("join"), 2) << "a category is not a room";

    // A room's row has a menu; a category's has none.
    EXPECT_EQ(right_click("0"), nullptr);
    GtkWidget *menu = right_click("0:1");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(item_labels(menu), (std::vector<std::string>{"_Join", "_Add"}));
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    gtk_menu_item_activate(GTK_MENU_ITEM(items->data));
    g_list_free(items);
    // Activating an item from code does not take the menu down as a real click would, so the menu
    // is closed by hand.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    drain_clock();
    EXPECT_TRUE(chat_window_shown(chat(me, "racing")));
    EXPECT_TRUE(sensitive("Join")) << "the press selected the row too";
}

TEST_F(RoomList, ChangingTheAccountDropsTheListAndClosingStopsTheFetch)
{
    CorvaxAccount *other = loopback_account("other@rooms.test");
    moxtel_roomlist_dialog_show_with_account(me);
    drain_clock();
    serve_rooms();
    loopback_roomlist_done(loopback_roomlist_current());
    drain_clock();
    ASSERT_FALSE(rows().empty());
    select("1");

    moxtel_account_option_menu_set_selected(account_menu(), other);
    drain_clock();
    // The tree view itself is gone, not just emptied, so no row of the first account can be joined
    // through the second.
    EXPECT_EQ(tree(), nullptr) << "the other account's list is not fetched yet";
    EXPECT_FALSE(sensitive("Join"));
    gtk_button_clicked(GTK_BUTTON(button("Get List")));
    drain_clock();
    ASSERT_NE(loopback_last("roomlist_get"), nullptr);
    EXPECT_STREQ(loopback_last("roomlist_get")->account, "other@rooms.test");

    // Closing mid-fetch, with the progress bar's timer waiting: the fetch stops, the timer goes
    // and gives the list back, so the list is freed once nobody else holds it.
    CorvaxRoomlist *list = loopback_roomlist_current();
    ASSERT_NE(list, nullptr);
    // The extra reference keeps the list readable after the window has let go of it. A count of
    // exactly 1 at the end then shows that the window and its timer have given theirs back.
    corvax_roomlist_ref(list);
    loopback_roomlist_add(list, CORVAX_ROOMLIST_ROOMTYPE_ROOM, "lobby", nullptr, 1, nullptr, TRUE);
    gtk_button_clicked(GTK_BUTTON(button(GTK_STOCK_CLOSE)));
    drain_clock(1000);
    EXPECT_EQ(room_window(), nullptr);
    EXPECT_EQ(loopback_count("roomlist_cancel"), 1);
    EXPECT_EQ(loopback_roomlist_current(), nullptr);
    EXPECT_EQ(list->ref, 1u) << "only the test's reference is left";
    EXPECT_FALSE(corvax_roomlist_get_in_progress(list));
    corvax_roomlist_unref(list);
}

// The pointer resting on a row, long enough for its tooltip.
void hover(const char *path)
{
    GtkTreePath *p = gtk_tree_path_new_from_string(path);
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(tree(), p, gtk_tree_view_get_column(tree(), 0), &cell);
    gtk_tree_path_free(p);
    GdkEvent *event = gdk_event_new(GDK_MOTION_NOTIFY);
    // As with the press in right_click(), the event owns a reference to the window that
    // gdk_event_free() gives up.
    event->motion.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(tree())));
    event->motion.x = cell.x + 4;
    event->motion.y = cell.y + cell.height / 2;
    gtk_widget_event(GTK_WIDGET(tree()), event);
    gdk_event_free(event);
    // The clock is run on by 2000 so that the tooltip's delay has passed when tooltip_window()
    // looks for the result.
    drain_clock(2000);
}

GtkWidget *tooltip_window()
{
    GtkWidget *found = nullptr;
    GList *all = gtk_window_list_toplevels();
    // The tooltip is a toplevel of its own, recognised by its widget name. The check that it is
    // shown keeps a hidden one from counting.
    for (GList *l = all; l != nullptr; l = l->next)
        if (shown(GTK_WIDGET(l->data)) && g_strcmp0(gtk_widget_get_name(GTK_WIDGET(l->data)), "gtk-tooltips") == 0)
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

TEST_F(RoomList, ARoomsTooltipListsItsShownFieldsAsWritten)
{
    moxtel_roomlist_dialog_show_with_account(me);
    drain_clock();
    serve_rooms();
    CorvaxRoomlist *list = loopback_roomlist_current();
    loopback_roomlist_done(list);
    drain_clock();
    auto *rl = static_cast<MoxtelRoomlist *>(list->ui_data);

    hover("0"); // a category
    EXPECT_EQ(tooltip_window(), nullptr);
    hover("1"); // plaza
    ASSERT_NE(tooltip_window(), nullptr);
    ASSERT_NE(rl->tip_layout, nullptr);
    EXPECT_STREQ(pango_layout_get_text(rl->tip_name_layout), "plaza");
    // The name has a layout of its own, so it is missing here. Pango returns the text left after
    // parsing markup: had the topic not been escaped, "<greet>" would have been taken for a tag.
    EXPECT_STREQ(pango_layout_get_text(rl->tip_layout), "Users: 12\nTopic: Meet & <greet>\nOpen: True");
    int w = 0, h = 0;
    gtk_widget_get_size_request(tooltip_window(), &w, &h);
    // The two layouts are stacked, so the wider one sets the width while the heights add up. The
    // constants 30 and 24 are the space around them and must change together with the tooltip's
    // own size calculation.
    EXPECT_EQ(w, MAX(rl->tip_name_width, rl->tip_width) + 30);
    EXPECT_EQ(h, rl->tip_height + rl->tip_name_height + 24);
    moxtel_tooltip_destroy();
    drain_clock();
}

TEST_F(RoomList, Picture)
{
    moxtel_roomlist_dialog_show_with_account(me);
    drain_clock();
    serve_rooms();
    // The screenshot is taken before loopback_roomlist_done(), so it shows the window in the
    // middle of a fetch with its rows in place. The fetch is ended only after the picture.
    drain_clock(100);
    gtk_tree_view_expand_all(tree());
    select("1");
    gtk_window_resize(GTK_WINDOW(room_window()), 520, 380);
    drain_clock();
    EXPECT_NE(screenshot(room_window(), "room-list"), "");
    loopback_roomlist_done(loopback_roomlist_current());
    drain_clock();
}

} // namespace

int main(int argc, char **argv) { return run_window_tests(argc, argv, "roomlist", &core_ops); }

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The chat pane's user list: rows that follow the room, their order, the participant menu,
// the private message to a participant, the friend request and the topic entry.

#include "zone_env.h"

#include "config.h"
#include "gtkconv-private.h"
#include "gtkstock.h"
#include "oaccount.h"
#include "ostrel.h"

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/prefs.h>
#include <platform/opener.h>

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "gtk_dialogs.h"
#include "loopback.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace conv_test;
using namespace zone_test;
using ostrel_test::dialog_text;
using ostrel_test::ExpectLog;
using ostrel_test::message_dialogs;
using ostrel_test::LogLevel;
using ostrel_test::run_until;

namespace {

// Drives a chat room through an in-memory connection and checks what the pane's user list shows
// and does. Rows are read out of the tree model into plain values, so a whole list can be compared
// at once. Changes are injected as the room would report them, and the event loop is usually
// drained before the widgets are read. Clicks are made as synthetic events on a row, menus are
// built directly or popped up, and friend requests run against a test web server with their
// dialogs answered in code.
struct Row {
    std::string name, stock;
    int weight = 0;
    // Compares name, icon and weight together, which lets whole vectors of rows be checked with
    // one EXPECT_EQ.
    bool operator==(const Row &) const = default;
};

// GoogleTest uses this to print rows when a comparison fails; it has to be in the same namespace
// as Row to be found.
std::ostream &operator<<(std::ostream &os, const Row &r)
{
    return os << "{" << r.name << ", " << r.stock << ", " << r.weight << "}";
}

// Shared helpers for reading the list, clicking in it, and finding menu items and dialogs. They
// look up the widgets afresh on each call, so a result is a snapshot and must be read again after
// a change.
class UserList : public WorldChatTest {
protected:
    GtkTreeView *list(CorvaxConversation *conv) { return GTK_TREE_VIEW(pane(conv)->u.chat->list); }

    // The rows in the order the list shows them.
    std::vector<Row> rows(CorvaxConversation *conv)
    {
        std::vector<Row> out;
        GtkTreeModel *model = gtk_tree_view_get_model(list(conv));
        GtkTreeIter iter;
        // Stepping past the last row returns false and makes the iterator invalid, so the loop
        // uses it only while ok holds. An empty list gives an empty vector.
        for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
            char *name = nullptr, *stock = nullptr;
            int weight = 0;
            // The strings come back as copies that have to be freed, and the -1 ends the list of
            // columns.
            gtk_tree_model_get(model, &iter, CHAT_USERS_NAME_COLUMN, &name, CHAT_USERS_ICON_STOCK_COLUMN, &stock,
                               CHAT_USERS_WEIGHT_COLUMN, &weight, -1);
            // A missing icon becomes an empty string, which is how the expected rows write a
            // member without a role.
            out.push_back({name != nullptr ? name : "", stock != nullptr ? stock : "", weight});
            g_free(name);
            g_free(stock);
        }
        return out;
    }
    std::vector<std::string> names(CorvaxConversation *conv)
    {
        std::vector<std::string> out;
        for (const Row &r : rows(conv))
            out.push_back(r.name);
        return out;
    }
    std::string count(CorvaxConversation *conv) { return gtk_label_get_text(GTK_LABEL(pane(conv)->u.chat->count)); }

    GtkTextTag *sender_tag(CorvaxConversation *conv, const char *who)
    {
        return get_buddy_tag(conv, who, CorvaxMessageFlags(0), FALSE);
    }
    static int style_of(GtkTextTag *tag)
    {
        // Starts at -1, which is no Pango style. PANGO_STYLE_NORMAL is 0, so a zero start could
        // pass for an upright name that was never read.
        int style = -1;
        g_object_get(tag, "style", &style, nullptr);
        return style;
    }

    // A press on the row of a name, as the pointer gives it.
    void press_row(CorvaxConversation *conv, const std::string &name, int button, GdkEventType type)
    {
        // The list is flat and read in display order, so the position in the vector is also the
        // row's path: the second name has path 1.
        std::vector<std::string> n = names(conv);
        auto at = std::find(n.begin(), n.end(), name);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on without the
        // click.
        ASSERT_NE(at, n.end()) << name;
        GtkTreePath *path = gtk_tree_path_new_from_indices(int(at - n.begin()), -1);
        GdkRectangle cell;
        // With no column given, only the vertical position and height are filled in and x is 0, so
        // the press lands 5 pixels from the left edge, halfway down the row.
        gtk_tree_view_get_cell_area(list(conv), path, nullptr, &cell);
        gtk_tree_path_free(path);
        GdkEvent *e = gdk_event_new(type);
        // The tree view takes row clicks on its bin window, which exists only once the widget is
        // realized, so the callers show the window first. The extra reference is needed because
        // freeing the event drops one.
        e->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(list(conv))));
        e->button.send_event = TRUE;
        e->button.time = GDK_CURRENT_TIME;
        e->button.x = cell.x + 5;
        e->button.y = cell.y + cell.height / 2;
        e->button.button = guint(button);
        e->button.device = gdk_device_get_core_pointer();
        // The handlers run inside this call, so the event can be freed right after it; the drain
        // then lets through what they queued.
        gtk_widget_event(GTK_WIDGET(list(conv)), e);
        gdk_event_free(e);
        drain();
    }

    // The menu items by their layout ids, and the others by their labels.
    static std::vector<std::string> visible_items(GtkWidget *menu)
    {
        std::vector<std::string> out;
        GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList *l = children; l != nullptr; l = l->next) {
            GtkWidget *item = GTK_WIDGET(l->data);
            if (!gtk_widget_get_visible(item))
                continue;
            const char *id = gtk_buildable_get_name(GTK_BUILDABLE(item));
            GtkWidget *label = gtk_bin_get_child(GTK_BIN(item));
            // An item with neither a layout id nor a label child, such as a separator, matches no
            // branch and is left out.
            if (id != nullptr && g_str_has_prefix(id, "itm"))
                out.push_back(id);
            else if (label != nullptr && GTK_IS_LABEL(label))
                out.push_back(gtk_label_get_text(GTK_LABEL(label)));
        }
        g_list_free(children);
        return out;
    }
    // Looks at hidden items as well, takes the first match by id or label, and returns null when
    // there is none.
    static GtkWidget *item(GtkWidget *menu, const std::string &id_or_label)
    {
        GtkWidget *found = nullptr;
        GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList *l = children; l != nullptr && found == nullptr; l = l->next) {
            GtkWidget *w = GTK_WIDGET(l->data);
            const char *id = gtk_buildable_get_name(GTK_BUILDABLE(w));
            GtkWidget *label = gtk_bin_get_child(GTK_BIN(w));
            if ((id != nullptr && id_or_label == id) ||
                (label != nullptr && GTK_IS_LABEL(label) && id_or_label == gtk_label_get_text(GTK_LABEL(label))))
                found = w;
        }
        g_list_free(children);
        return found;
    }

    // The one message dialog that came up, once it is there; retries run meanwhile.
    static GtkWidget *await_dialog()
    {
        // The web request and its answer need the main loop, so the loop is drained on each look
        // until a dialog is up.
        run_until([] {
            drain(1000);
            return !message_dialogs().empty();
        });
        std::vector<GtkWidget *> d = message_dialogs();
        // More than one dialog gives null, just like none, so the caller's ASSERT also catches a
        // stray second one.
        return d.size() == 1 ? d.front() : nullptr;
    }
};

TEST_F(UserList, FollowsTheRoomAsMembersComeGoAndChange)
{
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test", {"carol", "dave"});
    ASSERT_NE(chat, nullptr);
    int id = corvax_conv_chat_get_id(CORVAX_CONV_CHAT(chat));
    EXPECT_EQ(names(chat), (std::vector<std::string>{"carol", "dave"}));
    EXPECT_EQ(count(chat), "2 people in room");

    // A member who spoke and left has an italic name in the history, upright again on return.
    loopback_inject_chat_message(me, id, "carol", "hi");
    drain();
    // The last argument says whether the member is present: FALSE takes carol out, and TRUE below
    // brings her back.
    loopback_inject_chat_member(me, id, "carol", CORVAX_CBFLAGS_NONE, FALSE);
    drain();
    EXPECT_EQ(names(chat), (std::vector<std::string>{"dave"}));
    EXPECT_EQ(count(chat), "1 person in room");
    ASSERT_NE(sender_tag(chat, "carol"), nullptr);
    EXPECT_EQ(style_of(sender_tag(chat, "carol")), PANGO_STYLE_ITALIC);
    loopback_inject_chat_member(me, id, "carol", CORVAX_CBFLAGS_NONE, TRUE);
    drain();
    EXPECT_EQ(style_of(sender_tag(chat, "carol")), PANGO_STYLE_NORMAL);

    // A new nick takes the old one's place; a new role moves the member up with its icon.
    loopback_inject_chat_rename(me, id, "dave", "David");
    drain();
    EXPECT_EQ(names(chat), (std::vector<std::string>{"carol", "David"}));
    loopback_inject_chat_member(me, id, "David", CORVAX_CBFLAGS_OP, TRUE);
    drain();
    EXPECT_EQ(rows(chat), (std::vector<Row>{{"David", MOXTEL_STOCK_STATUS_OPERATOR, PANGO_WEIGHT_NORMAL},
                                             {"carol", "", PANGO_WEIGHT_NORMAL}}));
    EXPECT_EQ(count(chat), "2 people in room");

    // The topic row shows the room's topic; what the member types there goes to the room.
    GtkWidget *topic = pane(chat)->u.chat->topic_text;
    ASSERT_NE(topic, nullptr);
    loopback_inject_chat_topic(me, id, "carol", "Concert at nine");
    drain();
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(topic)), "Concert at nine");
    // Setting the text alone sends nothing that is checked here; activating the entry, as Enter
    // does, is what hands the topic to the room.
    gtk_entry_set_text(GTK_ENTRY(topic), "Concert at ten");
    gtk_widget_activate(topic);
    drain();
    const LoopbackRecord *set = loopback_last("topic");
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->text, "Concert at ten");
    // The room took it and reported it back.
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(topic)), "Concert at ten");
    // Counted after the first change has gone out and come back, so any further record would have
    // to come from the second activation.
    int topics = loopback_count("topic");
    gtk_widget_activate(topic);
    EXPECT_EQ(loopback_count("topic"), topics) << "the same topic is not set again";
}

TEST_F(UserList, RolesFirstThenFriendsThenByName)
{
    add_friend(me, address("fiona").c_str());
    std::vector<std::string> members;
    // Gives ma to mx, 24 names, which with the six below makes the 30 rows expected later.
    for (int i = 0; i < 24; i++)
        members.push_back(std::string("m") + char('a' + i));
    for (const char *m : {"Zed", "fiona", "owen", "hal", "vic", "Fay"})
        members.push_back(m);
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test", members);
    int id = corvax_conv_chat_get_id(CORVAX_CONV_CHAT(chat));
    // Roles come with the room's list: one batch of 30 rows.
    struct {
        const char *name;
        // Zed holds both the founder and operator flags and must show as founder. The role
        // holders' names are out of alphabetical order, so sorting by name alone would not give
        // the expected rows.
        CorvaxConvChatBuddyFlags flags;
    } roles[] = {{"owen", CORVAX_CBFLAGS_OP},
                 {"hal", CORVAX_CBFLAGS_HALFOP},
                 {"vic", CORVAX_CBFLAGS_VOICE},
                 {"Zed", CorvaxConvChatBuddyFlags(CORVAX_CBFLAGS_FOUNDER | CORVAX_CBFLAGS_OP)}};
    for (const auto &r : roles)
        loopback_inject_chat_member(me, id, r.name, r.flags, TRUE);
    drain();
    std::vector<Row> shown = rows(chat);
    // Has to stop the test on a wrong size, because the slice below reads the first seven rows.
    ASSERT_EQ(shown.size(), 30u);
    EXPECT_EQ(count(chat), "30 people in room");
    std::vector<Row> top(shown.begin(), shown.begin() + 7);
    // Bold marks the founder as well as a friend. Fiona comes before Fay only because she is a
    // friend; by name alone Fay would be first.
    EXPECT_EQ(top, (std::vector<Row>{{"Zed", MOXTEL_STOCK_STATUS_FOUNDER, PANGO_WEIGHT_BOLD},
                                     {"owen", MOXTEL_STOCK_STATUS_OPERATOR, PANGO_WEIGHT_NORMAL},
                                     {"hal", MOXTEL_STOCK_STATUS_HALFOP, PANGO_WEIGHT_NORMAL},
                                     {"vic", MOXTEL_STOCK_STATUS_VOICE, PANGO_WEIGHT_NORMAL},
                                     {"fiona", "", PANGO_WEIGHT_BOLD},
                                     {"Fay", "", PANGO_WEIGHT_NORMAL},
                                     {"ma", "", PANGO_WEIGHT_NORMAL}}));
    EXPECT_EQ(shown.back().name, "mx");

    // A friend added or removed while the room is open changes the weight of the row and of
    // the name in the history.
    loopback_inject_chat_message(me, id, "owen", "hello");
    drain();
    CorvaxBuddy *owen = add_friend(me, address("owen").c_str());
    // Still row 1: becoming a friend makes owen bold but does not lift him above the founder.
    EXPECT_EQ(rows(chat)[1].weight, PANGO_WEIGHT_BOLD);
    int weight = 0;
    g_object_get(sender_tag(chat, "owen"), "weight", &weight, nullptr);
    EXPECT_EQ(weight, PANGO_WEIGHT_BOLD);
    // The buddy is gone after this, so the pointer is not used again; the row is found by its
    // position instead.
    corvax_blist_remove_buddy(owen);
    drain();
    EXPECT_EQ(rows(chat)[1].weight, PANGO_WEIGHT_NORMAL);
}

TEST_F(UserList, NewAliasesReorderFriendsAndRetitleTheRoom)
{
    GHashTable *components = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(components, g_strdup("room"), g_strdup("plaza@rooms.test"));
    // The room name in the components ties this entry to the room joined below, whose title is
    // then Plaza instead of the address.
    CorvaxChat *entry = corvax_chat_new(me, "Plaza", components);
    corvax_blist_add_chat(entry, nullptr, nullptr);
    CorvaxBuddy *fiona = add_friend(me, address("fiona").c_str());
    CorvaxBuddy *gus = add_friend(me, address("gus").c_str());
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test", {"fiona", "gus", "carol"});
    // Carol comes last despite her name because the two friends are sorted ahead of her.
    EXPECT_EQ(names(chat), (std::vector<std::string>{"fiona", "gus", "carol"}));
    EXPECT_STREQ(corvax_conversation_get_title(chat), "Plaza");

    // The rows still report the name gus; only the sort key changes, and Aaron comes before fiona.
    corvax_blist_alias_buddy(gus, "Aaron");
    drain();
    EXPECT_EQ(names(chat), (std::vector<std::string>{"gus", "fiona", "carol"})) << "sorted by the new alias";
    // Abe still sorts after Aaron, so the order must stay as it was, and carol remains below both
    // friends.
    corvax_blist_alias_buddy(fiona, "Abe");
    drain();
    EXPECT_EQ(names(chat), (std::vector<std::string>{"gus", "fiona", "carol"}));

    corvax_blist_alias_chat(entry, "Main Plaza");
    drain();
    EXPECT_STREQ(corvax_conversation_get_title(chat), "Main Plaza");
    corvax_blist_remove_chat(entry);
}

TEST_F(UserList, TheMenuFitsTheParticipant)
{
    add_friend(me, address("fiona").c_str());
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test", {"bob", "fiona", "carol"});
    // The room knows the member by the world name.
    corvax_conv_chat_set_nick(CORVAX_CONV_CHAT(chat), "bob");

    GtkWidget *mine = moxtel_conv_chat_menu(chat, "bob");
    EXPECT_EQ(visible_items(mine), (std::vector<std::string>{"itmViewProfile"}));
    GtkWidget *friends = moxtel_conv_chat_menu(chat, "fiona");
    EXPECT_EQ(visible_items(friends), (std::vector<std::string>{"itmViewProfile", "itmIM", "Ignore"}));
    GtkWidget *other = moxtel_conv_chat_menu(chat, "carol");
    EXPECT_EQ(visible_items(other), (std::vector<std::string>{"itmViewProfile", "itmIM", "itmAddFriend", "Ignore"}));

    // Ignoring marks the row; the next menu offers to stop.
    {
        // The logged number is the state before the switch: 0 when carol was not yet ignored, 1
        // when the ignoring is lifted. The braces end the expectation right after the activation.
        ExpectLog ignore("ostrel", LogLevel::Warning, "IGNORE carol: 0");
        gtk_menu_item_activate(GTK_MENU_ITEM(item(other, "Ignore")));
    }
    drain();
    EXPECT_TRUE(corvax_conv_chat_is_user_ignored(CORVAX_CONV_CHAT(chat), "carol"));
    EXPECT_EQ(rows(chat).back(), (Row{"carol", MOXTEL_STOCK_STATUS_IGNORED, PANGO_WEIGHT_NORMAL}));
    // The item's label depends on the state at the time the menu is built, so a new menu is needed
    // to see Un-Ignore.
    other = moxtel_conv_chat_menu(chat, "carol");
    ASSERT_NE(item(other, "Un-Ignore"), nullptr);
    {
        ExpectLog unignore("ostrel", LogLevel::Warning, "IGNORE carol: 1");
        gtk_menu_item_activate(GTK_MENU_ITEM(item(other, "Un-Ignore")));
    }
    EXPECT_FALSE(corvax_conv_chat_is_user_ignored(CORVAX_CONV_CHAT(chat), "carol"));

    // A right click on a row pops the participant's menu up.
    gtk_widget_show(pane(chat)->win->window);
    drain();
    press_row(chat, "carol", 3, GDK_BUTTON_PRESS);
    GtkWidget *popped = nullptr;
    GList *tops = gtk_window_list_toplevels();
    // A popped-up menu sits in a toplevel window of its own. The menus built earlier in this test
    // were not popped up, so only a visible toplevel counts.
    for (GList *l = tops; l != nullptr; l = l->next) {
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
        if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            popped = child;
    }
    g_list_free(tops);
    ASSERT_NE(popped, nullptr);
    EXPECT_EQ(visible_items(popped), (std::vector<std::string>{"itmViewProfile", "itmIM", "itmAddFriend", "Ignore"}));
    gtk_menu_popdown(GTK_MENU(popped));

    // The profile opens in the browser.
    plat_opener_record_for_testing(TRUE);
    other = moxtel_conv_chat_menu(chat, "carol");
    gtk_menu_item_activate(GTK_MENU_ITEM(item(other, "itmViewProfile")));
    drain();
    const gchar *const *opened = plat_opener_recorded_for_testing();
    // The list ends with a null entry, so a null first entry means that nothing was opened.
    ASSERT_TRUE(opened != nullptr && opened[0] != nullptr);
    EXPECT_EQ(std::string(opened[0]),
              std::string(getWebUrlPrefixByGameId(ostrel_getGameId())) + "ostreltray.aspx?goto=profile&arg0=carol");
    plat_opener_record_for_testing(FALSE);
}

TEST_F(UserList, PrivateMessagesGoToPlainNicksOnTheWorldsServer)
{
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test", {"bob", "carol", "x@evil.example/r"});
    corvax_conv_chat_set_nick(CORVAX_CONV_CHAT(chat), "bob");
    gtk_widget_show(pane(chat)->win->window);
    drain();

    // A real double click delivers a plain press before the double one, and the row sees the same
    // order here.
    press_row(chat, "carol", 1, GDK_BUTTON_PRESS);
    press_row(chat, "carol", 1, GDK_2BUTTON_PRESS);
    CorvaxConversation *im =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, address("carol").c_str(), me);
    EXPECT_NE(im, nullptr) << "a double click opens the private message";

    // Taken with carol's conversation already open; the two presses that follow must leave the
    // number unchanged.
    int ims = g_list_length(corvax_get_ims());
    press_row(chat, "bob", 1, GDK_2BUTTON_PRESS);
    press_row(chat, "x@evil.example/r", 1, GDK_2BUTTON_PRESS);
    EXPECT_EQ(int(g_list_length(corvax_get_ims())), ims) << "neither oneself nor an address of another server";
    EXPECT_EQ(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, "x@evil.example/r", me), nullptr);

    // Activating the row from the keyboard does the same.
    if (im != nullptr)
        corvax_conversation_destroy(im);
    // None of the three has a role or is a friend, so they sort by name: bob is row 0 and carol
    // row 1.
    GtkTreePath *carol = gtk_tree_path_new_from_indices(1, -1);
    gtk_tree_view_row_activated(list(chat), carol, gtk_tree_view_get_column(list(chat), 0));
    gtk_tree_path_free(carol);
    drain();
    EXPECT_NE(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, address("carol").c_str(), me), nullptr);

    // A middle click on someone who never wrote does nothing.
    press_row(chat, "carol", 2, GDK_BUTTON_PRESS);
}

TEST_F(UserList, FriendRequestsAskFirstAndTellHowTheyWent)
{
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test", {"bob", "alice", "ghost"});
    // A null rule leaves the server's usual answer in place, which counts as success. Return code
    // 1 means the request was sent before, while code 2 and a failing server end in the same
    // warning.
    struct {
        const char *who, *rule, *title, *text;
    } cases[] = {
        {"alice", nullptr, "Message", "Friend Request sent successfully!"},
        {"alice", "<Result><ReturnCode>1</ReturnCode></Result>", "Message", "You have already sent a request to alice"},
        {"ghost", "<Result><ReturnCode>2</ReturnCode></Result>", "Warning",
         "Error sending friend request to ghost. Server is busy. Please try again later."},
        {"ghost", "fail", "Warning", "Error sending friend request to ghost. Server is busy. Please try again later."},
    };
    for (const auto &c : cases) {
        // A server that fails every time: the client tries again, then gives up.
        ExpectLog fetch_failed("util", LogLevel::Warning, "fetch failed: *500*", ExpectLog::Optional);
        ExpectLog retried("ostrel", LogLevel::Warning, "parseGenericResult: *500*", ExpectLog::Optional);
        if (c.rule != nullptr && strcmp(c.rule, "fail") == 0)
            web().rule("updatefriend.aspx", "fail", "count=-1");
        else if (c.rule != nullptr)
            web().rule("updatefriend.aspx", "reply", "body=" + world_test::esc(c.rule));
        GtkWidget *menu = moxtel_conv_chat_menu(chat, c.who);
        gtk_menu_item_activate(GTK_MENU_ITEM(item(menu, "itmAddFriend")));
        GtkWidget *confirm = await_dialog();
        ASSERT_NE(confirm, nullptr);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(confirm)), "Confirm");
        EXPECT_EQ(dialog_text(confirm), std::string("Are you sure you want to send a friend request to ") + c.who + "?");
        gtk_dialog_response(GTK_DIALOG(confirm), GTK_RESPONSE_YES);
        // If the confirmation were still open, it would be taken for the result here and the title
        // check below would fail.
        GtkWidget *result = await_dialog();
        ASSERT_NE(result, nullptr) << c.who;
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(result)), c.title);
        EXPECT_EQ(dialog_text(result), c.text);
        // Closed and drained before the next round, because a dialog left over would make the next
        // wait return at once with the wrong one.
        gtk_dialog_response(GTK_DIALOG(result), GTK_RESPONSE_CLOSE);
        drain();
        // Drops this round's rule, so the next case starts from the server's usual answer.
        web().control("reset");
    }
    EXPECT_GE(web().count("updatefriend.aspx"), 3);
    EXPECT_NE(web().requests().find("GET /zhq/updatefriend.aspx?game=1&username=alice&action=Add"), std::string::npos);

    // No is no request.
    int asked = web().count("updatefriend.aspx");
    GtkWidget *menu = moxtel_conv_chat_menu(chat, "alice");
    gtk_menu_item_activate(GTK_MENU_ITEM(item(menu, "itmAddFriend")));
    GtkWidget *confirm = await_dialog();
    ASSERT_NE(confirm, nullptr);
    gtk_dialog_response(GTK_DIALOG(confirm), GTK_RESPONSE_NO);
    // A request sent in spite of the refusal would need some time to show up, so the loop runs on
    // before the checks.
    ostrel_test::run_for(200);
    drain();
    EXPECT_TRUE(message_dialogs().empty());
    EXPECT_EQ(web().count("updatefriend.aspx"), asked);
}

TEST_F(UserList, TheListsWidthIsKept)
{
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test", {"carol"});
    GtkWidget *window = pane(chat)->win->window;
    gtk_widget_show(window);
    drain();
    // Two levels up from the list is the box whose width is stored in the preference.
    GtkWidget *box = gtk_widget_get_parent(gtk_widget_get_parent(GTK_WIDGET(list(chat))));
    EXPECT_EQ(corvax_prefs_get_int("/moxtel/conversations/chat/userlist_width"), box->allocation.width);
    // GTK gives a widget that has not been laid out a width of 1, so this makes sure that the
    // equal values above come from a real layout.
    EXPECT_GT(box->allocation.width, 1);
}

} // namespace

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// End to end against Prosody: the member (alice, signed in by the program's own modules) takes a
// friend's file and sends one back through the file transfers window, stops one mid-way, and
// joins a room from the room list. The friend is the project's bot (bob), whose transfers and
// rooms are another library's.

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/ft.h>
#include <corvax/plugin.h>
#include <corvax/roomlist.h>
#include <corvax/server.h>
#include <corvax/util.h>
#include <corvax/vexo.h>

#include "botdriver.h"
#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkconv.h"
#include "gtkft.h"
#include "gtkmain.h"
#include "gtknotify.h"
#include "gtkprefs.h"
#include "gtkrequest.h"
#include "gtkroomlist.h"
#include "gtksound.h"
#include "gtkstock.h"
#include "loopback_env.h"
#include "testsupport.h"
#include "widgets.h"

#include <map>
#include <string>
#include <vector>

using namespace ostrel_test;

namespace {

// The same id is used to start the core, to sign alice on and to disable her account, so the three
// stay in step through this constant.
const char *const kUi = "gtk-yelt";

std::string env(const char *name, const char *fallback = "")
{
    // The fallback applies only to a variable that is not set; one set to an empty string is
    // returned as it is.
    const char *v = g_getenv(name);
    return v != nullptr ? v : fallback;
}

std::string domain() { return env("OSTREL_XMPP_DOMAIN", "localhost"); }
std::string muc() { return env("OSTREL_XMPP_MUC", "conference.localhost"); }
std::string jid(const std::string &user) { return user + "@" + domain(); }

std::string proxy_port()
{
    // Keeps the text before the first newline, or the whole text if there is none.
    std::string p = read_file(env("OSTREL_XMPP_DIR") + "/proxy_port");
    return p.substr(0, p.find('\n'));
}

// The program's start-up, of it the modules these windows meet, in their order.
void ui_init()
{
    moxtel_stock_init();
    // The callback tables are handed to the core before the modules' own init calls below, so the
    // windows' callbacks are already in place when those run.
    corvax_xfers_set_ui_ops(moxtel_xfers_get_ui_ops());
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    corvax_request_set_ui_ops(moxtel_request_get_ui_ops());
    corvax_sound_set_ui_ops(moxtel_sound_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
    moxtel_conversations_init();
    moxtel_xfers_init();
    moxtel_roomlist_init();
    moxtel_notify_init();
}

void ui_quit()
{
    moxtel_notify_uninit();
    moxtel_conversations_uninit();
    moxtel_blist_uninit();
    moxtel_account_uninit();
    moxtel_xfers_uninit();
}

// The entries are positional: preferences, then an unused slot, then start-up and shutdown. The
// environment at the end of the file passes the table to the core, so it has to last as long as
// the core does.
CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr};

CorvaxXfer *newest(CorvaxXferType type)
{
    // A later match replaces an earlier one, so the last in the list wins. No reference is taken;
    // the tests add one before they wait.
    CorvaxXfer *found = nullptr;
    for (GList *l = corvax_xfers_get_all(); l != nullptr; l = l->next)
        if (corvax_xfer_get_type(static_cast<CorvaxXfer *>(l->data)) == type)
            found = static_cast<CorvaxXfer *>(l->data);
    return found;
}

// Covers success and both kinds of cancel, so a wait ends on failure too and the check after it
// tells which it was.
bool over(CorvaxXfer *x) { return corvax_xfer_is_completed(x) || corvax_xfer_is_canceled(x); }

bool listed(CorvaxXfer *x)
{
    // The window's data may be absent, so it is tested before in_list is read. The transfer itself
    // has to be alive, which is why the tests hold a reference while they ask.
    auto *data = static_cast<MoxtelXferUiData *>(x->ui_data);
    return data != nullptr && data->in_list;
}

int row_progress(CorvaxXfer *x)
{
    // The answer is -1 for a transfer without a row, because its iterator is used only while it is
    // in the list. A test for more than 0 is thus false both for a missing row and for one still
    // at 0.
    int progress = -1;
    if (listed(x))
        gtk_tree_model_get(GTK_TREE_MODEL(moxtel_get_xfer_dialog()->model),
                           &static_cast<MoxtelXferUiData *>(x->ui_data)->iter, COLUMN_PROGRESS,
                           &progress, -1);
    return progress;
}

class WindowsOverXmpp : public ::testing::Test {
protected:
    // The pair is shared by the suite, so a single sign-on serves both tests, and each test has to
    // leave the windows and rooms as the next one needs them.
    static inline CorvaxAccount *alice = nullptr;
    static inline BotDriver *bob = nullptr;

    static void SetUpTestSuite()
    {
        alice = xmpp_account("alice", "windows");
        ASSERT_TRUE(xmpp_sign_on(alice, kUi));

        bob = new BotDriver;
        std::string log = env("OSTREL_TEST_TMP", g_get_tmp_dir()) + std::string("/bob.log");
        ASSERT_TRUE(bob->start(env("OSTREL_XMPPBOT"), std::atoi(env("OSTREL_XMPP_PORT").c_str()),
                               domain(), env("OSTREL_XMPP_CA"), log));
        ASSERT_TRUE((*bob)("login bob bob-secret"));
        // The bot's login and the arrival of its presence at alice are separate events; the
        // friend's file can be exchanged once both sides see each other.
        ASSERT_TRUE(run_until([] {
            CorvaxBuddy *b = corvax_find_buddy(alice, jid("bob").c_str());
            return b != nullptr && CORVAX_BUDDY_IS_ONLINE(b);
        }, 20000)) << "bob online";
    }

    static void TearDownTestSuite()
    {
        delete bob;
        bob = nullptr;
        // The account is disabled under the same id it was signed on with and then disconnected.
        // The short run afterwards gives the event loop time to deal with the sign-off.
        if (alice != nullptr) {
            corvax_account_set_enabled(alice, kUi, FALSE);
            corvax_account_disconnect(alice);
        }
        run_for(100);
    }

    void SetUp() override
    {
        // A failed ASSERT during the suite's set-up does not by itself guarantee a usable pair, so
        // it is checked before each test.
        if (alice == nullptr || !corvax_account_is_connected(alice) || bob == nullptr)
            GTEST_SKIP() << "no signed-on pair";
    }

    TempDir dir;
};

TEST_F(WindowsOverXmpp, FilesComeAndGoThroughTheTransfersWindow)
{
    std::string in = dir.file("in");
    // The received files get their own folder. The listing near the end of the test relies on it
    // holding nothing but what was accepted.
    g_mkdir(in.c_str(), 0700);
    ASSERT_TRUE((*bob)("streamhost bob proxy." + domain() + " 127.0.0.1 " + proxy_port()));

    // A friend's 5 MB file, accepted where the member chose, arrives whole.
    std::string src = dir.file("holiday.mp4");
    write_noise_file(src, 5 * 1024 * 1024);
    ASSERT_TRUE((*bob)("sendfile bob " + jid("alice") + "/windows " + src + " s5b"));
    ASSERT_TRUE(accept_offered_file(in + "/holiday.mp4"));
    CorvaxXfer *x = newest(CORVAX_XFER_RECEIVE);
    ASSERT_NE(x, nullptr);
    // A finished transfer leaves the window's list, and its status is still read after that, so
    // the test holds its own reference until it has checked it.
    corvax_xfer_ref(x);
    // The same dialog is used for all three stages; it is hidden when its transfers are done, not
    // destroyed, so d stays usable.
    MoxtelXferDialog *d = moxtel_get_xfer_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(shown(d->window));
    ASSERT_TRUE(run_until([&] { return over(x); }, 30000));
    EXPECT_TRUE(corvax_xfer_is_completed(x));
    EXPECT_EQ(file_sha256(in + "/holiday.mp4"), file_sha256(src));
    GStatBuf st;
    ASSERT_EQ(g_stat((in + "/holiday.mp4").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_FALSE(listed(x)) << "a finished transfer leaves the list";
    EXPECT_FALSE(shown(d->window)) << "and the window goes when all are done";
    corvax_xfer_unref(x);

    // The member's file, as a drop on the conversation sends it, reaches the friend whole.
    std::string out = dir.file("out");
    g_mkdir(out.c_str(), 0700);
    // Set before the send, so that the bot already knows where to save and which stream to choose
    // when the offer arrives.
    ASSERT_TRUE((*bob)("accept bob " + out + " s5b"));
    std::string mine = dir.file("map.png");
    write_noise_file(mine, 2 * 1024 * 1024 + 17);
    serv_send_file(corvax_account_get_connection(alice), jid("bob").c_str(), mine.c_str());
    x = newest(CORVAX_XFER_SEND);
    ASSERT_NE(x, nullptr);
    corvax_xfer_ref(x);
    // The row and the window have to be there as soon as the send is started, before the friend
    // has answered, so no event loop run comes in between.
    EXPECT_TRUE(listed(x));
    EXPECT_TRUE(shown(d->window));
    std::string got = "file bob " + jid("alice") + " " + out + "/map.png";
    ASSERT_TRUE(bob->wait_for_output(got, 30000)) << bob->output() << "the send's status: " << corvax_xfer_get_status(x);
    ASSERT_TRUE(run_until([&] { return over(x); }, 30000));
    EXPECT_TRUE(corvax_xfer_is_completed(x));
    EXPECT_NE(bob->line_starting(got).find(file_sha256(mine)), std::string::npos);
    corvax_xfer_unref(x);

    // Keep the window open now, so that what a stop leaves shows.
    GtkWidget *keep = find_all(d->window, GTK_TYPE_CHECK_BUTTON).at(0);
    // With this button active the window went away by itself above. Clearing it keeps the window
    // up after the stop, and it is set again at the end of the test.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(keep), FALSE);

    // A large file stopped from the window mid-way leaves nothing behind.
    std::string big = dir.file("big.iso");
    // The file has to be large, because the row is refreshed once a second: a small one could be
    // complete before any progress shows.
    write_noise_file(big, 48 * 1024 * 1024);
    ASSERT_TRUE((*bob)("sendfile bob " + jid("alice") + "/windows " + big + " s5b"));
    ASSERT_TRUE(accept_offered_file(in + "/big.iso"));
    x = newest(CORVAX_XFER_RECEIVE);
    ASSERT_NE(x, nullptr);
    corvax_xfer_ref(x);
    // The row shows some progress (it changes once a second) before the member stops it.
    ASSERT_TRUE(run_until([&] { return over(x) || row_progress(x) > 0; }, 30000));
    ASSERT_FALSE(over(x)) << "the file came before it could be stopped";
    // The click on the stop button names no transfer, so the selected one has to be x before it is
    // pressed.
    EXPECT_EQ(d->selected_xfer, x);
    EXPECT_TRUE(GTK_WIDGET_IS_SENSITIVE(d->stop_button));
    // The details are opened for the screenshot, and the short run lets GTK lay them out and draw
    // them first.
    gtk_expander_set_expanded(GTK_EXPANDER(d->expander), TRUE);
    run_for(50);
    EXPECT_NE(screenshot(d->window, "xmpp-transfer-running"), "");
    gtk_button_clicked(GTK_BUTTON(d->stop_button));
    ASSERT_TRUE(run_until([&] { return over(x); }, 30000));
    EXPECT_EQ(corvax_xfer_get_status(x), CORVAX_XFER_STATUS_CANCEL_LOCAL);
    EXPECT_TRUE(bob->wait_for_output("xfer-failed bob " + jid("alice") + "/windows")) << bob->output();
    // The finished file from the first stage must still be there, while the stopped one has left
    // neither its own name nor a temporary one.
    EXPECT_EQ(dir_entries(in), std::vector<std::string>{"holiday.mp4"});
    EXPECT_FALSE(listed(x)) << "a transfer the member stopped leaves the list";
    corvax_xfer_unref(x);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(keep), TRUE);
    moxtel_xfer_dialog_hide(d);
}

TEST_F(WindowsOverXmpp, TheServersRoomsAreListedAndOneIsJoinedFromTheList)
{
    CorvaxConnection *gc = corvax_account_get_connection(alice);
    CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo);
    std::vector<std::string> names = {"atrium", "cellar", "deck"};
    auto room = [&](const std::string &n) { return n + "@" + muc(); };
    // Gives null while alice is not in the room, so the same lookup serves to wait for a join, to
    // confirm a leave and to find the window.
    auto conv_of = [&](const std::string &n) {
        return corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, room(n).c_str(), alice);
    };
    // The member makes the rooms and the friend enters them; a topic makes the server keep
    // and list a new room.
    for (const std::string &n : names) {
        // The table of join details belongs to the caller, so it is destroyed once the join has
        // been asked for.
        GHashTable *c = info->chat_info_defaults(gc, room(n).c_str());
        serv_join_chat(gc, c);
        g_hash_table_destroy(c);
    }
    // All three chats have to be open before the topics are set, because setting one needs the id
    // of the chat.
    ASSERT_TRUE(run_until([&] {
        for (const std::string &n : names)
            if (conv_of(n) == nullptr)
                return false;
        return true;
    }, 20000));
    for (const std::string &n : names) {
        info->set_chat_topic(gc, corvax_conv_chat_get_id(corvax_conversation_get_chat_data(conv_of(n))),
                             ("All about " + n).c_str());
        ASSERT_TRUE((*bob)("join bob " + room(n) + " bob"));
    }
    // The member leaves the cellar, to come back from the list.
    corvax_conversation_destroy(conv_of("cellar"));
    // Closing the conversation is how alice leaves. The pause lets that reach the server before
    // the list is fetched; otherwise she could still be counted in the cellar.
    run_for(500);
    ASSERT_EQ(conv_of("cellar"), nullptr);

    moxtel_roomlist_dialog_show_with_account(alice);
    std::vector<GtkWidget *> w = windows_titled("Room List");
    ASSERT_EQ(w.size(), 1u);
    GtkWidget *stop = find_button(w[0], GTK_STOCK_STOP);
    // The stop button is usable only while rooms are being fetched, so its turning insensitive is
    // the sign that the list is complete.
    ASSERT_TRUE(run_until([&] { return !GTK_WIDGET_IS_SENSITIVE(stop); }, 20000)) << "the fetch ends";
    auto *tree = GTK_TREE_VIEW(find_first(w[0], GTK_TYPE_TREE_VIEW));
    ASSERT_NE(tree, nullptr);
    GtkTreeModel *model = gtk_tree_view_get_model(tree);
    // Columns of the model: name, room, the two hidden parts of the address, description, users.
    std::map<std::string, int> users;
    // Row positions are kept as text, such as 0 or 2, so that the cellar's row can be selected
    // later without another search of the model.
    std::map<std::string, std::string> paths;
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *name = nullptr;
        gint n = 0;
        // Column 0 is the name and column 5 the number of users. GTK returns a copy of the string,
        // which is freed at the end of each round.
        gtk_tree_model_get(model, &it, 0, &name, 5, &n, -1);
        users[name] = n;
        GtkTreePath *p = gtk_tree_model_get_path(model, &it);
        gchar *s = gtk_tree_path_to_string(p);
        paths[name] = s;
        g_free(s);
        gtk_tree_path_free(p);
        g_free(name);
    }
    // Presence is asserted before the counts are read, because indexing the map with a missing
    // name would add it with a count of 0.
    for (const std::string &n : names)
        ASSERT_TRUE(users.count(n)) << n << " is listed";
    // Alice and bob are both in the atrium, which makes 2. Alice has left the cellar, so bob alone
    // makes 1.
    EXPECT_EQ(users["atrium"], 2);
    EXPECT_EQ(users["cellar"], 1) << "only the friend is in it";
    gtk_window_resize(GTK_WINDOW(w[0]), 520, 360);
    run_for(100);
    EXPECT_NE(screenshot(w[0], "xmpp-room-list"), "");

    GtkTreePath *cellar = gtk_tree_path_new_from_string(paths["cellar"].c_str());
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(tree), cellar);
    gtk_tree_path_free(cellar);
    // Join acts on the selected row, so the selection has to be made first.
    gtk_button_clicked(GTK_BUTTON(find_button(w[0], "Join")));
    ASSERT_TRUE(run_until([&] { return conv_of("cellar") != nullptr; }, 20000));
    auto *gtkconv = static_cast<MoxtelConversation *>(conv_of("cellar")->ui_data);
    ASSERT_NE(gtkconv, nullptr);
    EXPECT_TRUE(shown(gtkconv->win->window)) << "the chat opens";

    gtk_widget_destroy(w[0]);
    // A room whose chat is not open gives null and is passed over. The bot then leaves as well,
    // and the last run lets these departures go out before the test ends.
    for (const std::string &n : names)
        if (CorvaxConversation *c = conv_of(n))
            corvax_conversation_destroy(c);
    for (const std::string &n : names)
        (*bob)("leave bob " + room(n));
    run_for(300);
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Debug output is switched on before the core starts, so that the start itself is logged
        // too.
        if (g_getenv("XW_DEBUG"))
            corvax_debug_set_enabled(TRUE);
        ASSERT_TRUE(start_core_over_xmpp("ostrel-xmppwindows", &core_ops, kUi));
    }
    void TearDown() override { corvax_core_quit(); }
};

} // namespace

int main(int argc, char **argv)
{
    // GTK takes its own options out of the argument list first, and GoogleTest then reads what is
    // left.
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Environment);
    return RUN_ALL_TESTS();
}

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Blocking and permitting as the member does it: the confirmation, the account's lists, the
// world's web service (its stand-in) and the server's block list (a Prosody of its own), seen
// from the blocked friend's side too. The member is the world user "bob", his friend "alice".
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/privacy.h>
#include <corvax/request.h>
#include <corvax/server.h>
#include <corvax/signals.h>
#include <corvax/status.h>
#include <corvax/util.h>

#include <platform/registry.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gtk_dialogs.h"
#include "gtkmain.h"
#include "gtkprefs.h"
#include "gtkprivacy.h"
#include "gtkrequest.h"
#include "gtksound.h"
#include "oaccount.h"
#include "testsupport.h"
#include "webworld_fixture.h"
#include "loopback_env.h"
#include "world_start.h"

namespace {

// One id serves corvax_core_init, the sign-on helper and the calls that disable accounts, so all
// of them speak about the same UI. Changing it in one place only would split them.
const char *const kUi = "gtk-yelt";

// The fallback stands in only for a variable that is not set. One set to an empty string comes
// back empty.
std::string env(const char *name, const char *fallback = "")
{
    const char *v = g_getenv(name);
    return v != nullptr ? v : fallback;
}

// With OSTREL_XMPP_DOMAIN unset, jid("alice") gives "alice@localhost". The account lists and the
// privacy window hold this full form, while the web service is asked about the bare name.
std::string jid(const std::string &user) { return user + "@" + env("OSTREL_XMPP_DOMAIN", "localhost"); }

// Both are plain pointers so that Environment decides their lifetime: made before the core starts,
// deleted after it has quit. Tests use web without a null check.
world_test::WebWorld *web = nullptr;
ostrel_test::TempDir *install = nullptr;

// The program's start-up, of it the modules blocking meets, in their order, and the world layer.
void ui_init()
{
    moxtel_stock_init();
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    corvax_privacy_set_ui_ops(moxtel_privacy_get_ui_ops());
    corvax_request_set_ui_ops(moxtel_request_get_ui_ops());
    corvax_sound_set_ui_ops(moxtel_sound_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
    moxtel_conversations_init();
    moxtel_privacy_init();
    moxtel_notify_init();
    // A failed EXPECT is recorded but does not leave the function, so the core finishes its own
    // start-up before the run is reported as failed.
    EXPECT_TRUE(ostrel_test::start_world_layer()) << "the world layer did not start";
}

void ui_quit()
{
    // Takes things down in the reverse of ui_init: the world layer, started last, goes first, and
    // the account module goes last, after those started on top of it.
    ostrel_uninit();
    moxtel_notify_uninit();
    moxtel_conversations_uninit();
    moxtel_blist_uninit();
    moxtel_account_uninit();
}

// Nothing here calls ui_init and ui_quit directly; the core reaches them through this table. The
// entries are matched by position, so their order must follow the members of CorvaxCoreUiOps.
CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr};

CorvaxAccount *xmpp_account(const std::string &user) { return ostrel_test::xmpp_account(user, "privacy"); }

bool sign_on(CorvaxAccount *a) { return ostrel_test::xmpp_sign_on(a, kUi); }

// The friend's view of someone on its list: "available", "offline", ...
std::string presence_of(CorvaxAccount *viewer, const std::string &who)
{
    // Someone missing from the viewer's list gives "(none)" and not "offline", so a test waiting
    // for "offline" cannot pass merely because the buddy is gone.
    CorvaxBuddy *b = corvax_find_buddy(viewer, jid(who).c_str());
    if (b == nullptr)
        return "(none)";
    CorvaxStatus *s = corvax_presence_get_active_status(corvax_buddy_get_presence(b));
    return s != nullptr ? corvax_status_get_id(s) : "(none)";
}

// The shown dialogs whose labels hold text.
std::vector<GtkWidget *> dialogs_saying(const std::string &text)
{
    // The match is a substring of the dialog's label texts, so a question's first sentence is
    // enough to find it. Only the list itself is freed: the widgets still belong to GTK, and a
    // returned pointer is good only until its dialog is destroyed.
    std::vector<GtkWidget *> out;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (GTK_IS_DIALOG(w) && gtk_widget_get_visible(w) &&
            ostrel_test::label_texts_of(w).find(text) != std::string::npos)
            out.push_back(w);
    }
    g_list_free(tops);
    return out;
}

GtkWidget *one_dialog_saying(const std::string &text)
{
    // Waits up to ten seconds for exactly one match. Each poll replaces found, so the last look
    // decides: with two matching dialogs still open at the end the result is nullptr, the same as
    // with none.
    std::vector<GtkWidget *> found;
    ostrel_test::run_until([&] { return (found = dialogs_saying(text)).size() == 1; }, 10000);
    return found.size() == 1 ? found.front() : nullptr;
}

bool press(GtkWidget *dialog, const std::string &button)
{
    // Stock buttons are looked up by their id, such as "gtk-cancel", others by their text. The
    // click runs its handlers before gtk_button_clicked returns, so callers can check the direct
    // effects at once, but should not count on the dialog still existing.
    GtkWidget *b = ostrel_test::button_labelled(dialog, button);
    if (b == nullptr)
        return false;
    gtk_button_clicked(GTK_BUTTON(b));
    return true;
}

// Messages the member got, by sender.
std::vector<std::string> *received = nullptr;
// Runs for messages to either account and stores "sender:text". The null check covers the time
// outside a test's SetUp and TearDown, when no list is there to fill.
void received_cb(CorvaxAccount *, const char *who, const char *message, CorvaxConversation *, int, void *)
{
    if (received != nullptr)
        received->push_back(std::string(who) + ":" + message);
}

class Privacy : public ::testing::Test {
protected:
    CorvaxAccount *bob = nullptr, *alice = nullptr;
    // GoogleTest builds a new fixture for each test, so this starts empty. The global received
    // points here from SetUp until TearDown, because the signal callback is a plain function
    // without access to the fixture.
    std::vector<std::string> got;

    void SetUp() override
    {
        bob = xmpp_account("bob");
        alice = xmpp_account("alice");
        OstrelAccount *world = ostrel_getAccount();
        ASSERT_NE(world, nullptr);
        ostrel_accountSetEmail(world, "bob@example.com");
        ostrel_accountSetPassword(world, "bobpass");
        ostrel_accountSetUserName(world, "bob");
        ostrel_accountSetCorvaxAccount(world, bob);
        // As the world layer's sign-in leaves the world account.
        corvax_account_set_privacy_type(bob, CORVAX_PRIVACY_DENY_USERS);
        ASSERT_TRUE(sign_on(bob));
        ASSERT_TRUE(sign_on(alice));
        // Both directions must be seen before a test begins. Otherwise a later wait for "offline"
        // could be met by a presence that had not arrived yet, and not by the block.
        ASSERT_TRUE(ostrel_test::run_until(
            [&] { return presence_of(alice, "bob") == "available" && presence_of(bob, "alice") == "available"; },
            20000))
            << presence_of(alice, "bob") << " " << presence_of(bob, "alice");
        received = &got;
        corvax_signal_connect(corvax_conversations_get_handle(), "received-im-msg", this,
                              CORVAX_CALLBACK(received_cb), nullptr);
        // Signing on asks blockuser.aspx for the world's block list, and one test asserts that
        // this name is absent from the request log. The clearing therefore comes after the
        // sign-ons.
        web->control("clear");
    }
    void TearDown() override
    {
        // The callback goes before anything below runs the main loop, since a late message would
        // otherwise be written into a list that dies with this fixture.
        corvax_signals_disconnect_by_handle(this);
        received = nullptr;
        // Nobody stays blocked on the server for the next test.
        for (GSList *l = bob->deny; l != nullptr;)
            corvax_privacy_deny_remove(bob, static_cast<const char *>(l->data), FALSE), l = bob->deny;
        // Lets the removals above travel to the server while the account is still enabled.
        ostrel_test::run_for(300);
        GList *tops = gtk_window_list_toplevels();
        // Destroying one dialog can take others with it. The extra reference keeps each pointer in
        // the list valid until the loop has passed it; g_list_free_full then drops the references
        // together with the list.
        g_list_foreach(tops, reinterpret_cast<GFunc>(g_object_ref), nullptr);
        for (GList *l = tops; l != nullptr; l = l->next)
            if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
                gtk_widget_destroy(GTK_WIDGET(l->data));
        g_list_free_full(tops, g_object_unref);
        ostrel_getAccount()->corvax_account = nullptr;
        for (CorvaxAccount *a : {alice, bob})
            corvax_account_set_enabled(a, kUi, FALSE);
        ostrel_test::run_for(200);
    }
    // The answer depends on the account's privacy mode as well as on its list, which is why SetUp
    // chooses CORVAX_PRIVACY_DENY_USERS before any test asks.
    bool denied(const std::string &who) { return !corvax_privacy_check(bob, who.c_str()); }
    std::string web_log() { return web->requests(); }
    // True as soon as the text reaches bob, false after three seconds without it. Earlier messages
    // stay in got, so each call within a test needs its own text: a repeated one would be found
    // from the first time.
    bool alice_says(const std::string &text)
    {
        serv_send_im(corvax_account_get_connection(alice), jid("bob").c_str(), text.c_str(), CorvaxMessageFlags(0));
        return ostrel_test::run_until(
            [&] {
                for (const std::string &g : got)
                    if (g.find(text) != std::string::npos)
                        return true;
                return false;
            },
            3000);
    }
};

} // namespace

TEST_F(Privacy, BlockingAWorldFriendEndsItEverywhereAndPermittingUndoesIt)
{
    moxtel_request_add_block(bob, jid("alice").c_str(), "alice");
    GtkWidget *q = one_dialog_saying("Block alice?");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(q)), std::string("Block User"));
    EXPECT_NE(ostrel_test::label_texts_of(q).find(
                  "Are you sure you want to block alice? This also removes alice from your friends."),
              std::string::npos)
        << ostrel_test::label_texts_of(q);
    ASSERT_TRUE(press(q, "Block"));

    // The account's list holds the full address; the web site blocks and unfriends the world name.
    EXPECT_TRUE(denied(jid("alice")));
    // The unfriending is the later of the two requests, so once it is in the log both searches
    // below can work on one copy, and their offsets can be compared.
    ASSERT_TRUE(ostrel_test::run_until([&] { return web_log().find("updatefriend.aspx") != std::string::npos; }, 10000))
        << web_log();
    std::string log = web_log();
    size_t block = log.find("GET /zhq/blockuser.aspx?game=1&action=Block&username=alice&comm=1&follow=1&reason=block");
    size_t unfriend = log.find("GET /zhq/updatefriend.aspx?game=1&username=alice&action=Remove");
    ASSERT_NE(block, std::string::npos) << log;
    ASSERT_NE(unfriend, std::string::npos) << log;
    EXPECT_LT(block, unfriend) << "the friendship ends only once the block holds";
    // The server hides the member from her and drops what she sends.
    EXPECT_TRUE(ostrel_test::run_until([&] { return presence_of(alice, "bob") == "offline"; }, 10000))
        << presence_of(alice, "bob");
    EXPECT_FALSE(alice_says("are you there?"));

    moxtel_request_add_permit(bob, jid("alice").c_str(), "alice");
    q = one_dialog_saying("Allow alice to contact you?");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(q)), std::string("Permit User"));
    ASSERT_TRUE(press(q, "Permit"));
    EXPECT_FALSE(denied(jid("alice")));
    // The log still holds the block request, which carried comm=1 and follow=1. Matching the zeros
    // makes sure that this is the new request.
    EXPECT_TRUE(ostrel_test::run_until(
        [&] { return web_log().find("username=alice&comm=0&follow=0") != std::string::npos; }, 10000))
        << web_log();
    EXPECT_TRUE(ostrel_test::run_until([&] { return presence_of(alice, "bob") == "available"; }, 10000))
        << presence_of(alice, "bob");
    EXPECT_TRUE(alice_says("hello again"));
}

TEST_F(Privacy, ARefusalOfTheWebServiceIsShownAndUndone)
{
    // By name typed into the question; the web service knows no "carol".
    moxtel_request_add_block(bob, nullptr, nullptr);
    GtkWidget *q = one_dialog_saying("Type a user to block.");
    ASSERT_NE(q, nullptr);
    std::vector<GtkWidget *> entries;
    ostrel_test::widgets_of_type(q, GTK_TYPE_ENTRY, entries);
    ASSERT_EQ(entries.size(), 1u);
    gtk_entry_set_text(GTK_ENTRY(entries[0]), jid("carol").c_str());
    ASSERT_TRUE(press(q, "Block"));
    // Checked straight after the click, before the main loop runs again: the entry is on the list
    // before the web service has answered. The refusal then has to take it off, as checked below
    // once the error is shown.
    EXPECT_TRUE(denied(jid("carol")));

    GtkWidget *error = one_dialog_saying("Could not block carol.");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(error)), std::string("Error"));
    EXPECT_NE(ostrel_test::label_texts_of(error).find("refused the request (code 1)"), std::string::npos)
        << ostrel_test::label_texts_of(error);
    EXPECT_FALSE(denied(jid("carol")));
    // A request that must not happen can only be ruled out after giving it time to be sent.
    ostrel_test::run_for(300);
    EXPECT_EQ(web_log().find("updatefriend.aspx"), std::string::npos) << web_log();

    // A web service that does not answer at all counts the same.
    web->rule("blockuser.aspx", "fail", "count=-1");
    // Both warnings are optional: they may be logged while the service fails, but the test does
    // not depend on them.
    ostrel_test::ExpectLog fetch("util", ostrel_test::LogLevel::Warning, "fetch failed: * 500 *",
                                 ostrel_test::ExpectLog::Optional);
    ostrel_test::ExpectLog retry("ostrel", ostrel_test::LogLevel::Warning, "parseGenericResult: *500*",
                                 ostrel_test::ExpectLog::Optional);
    moxtel_request_add_block(bob, jid("alice").c_str(), "alice");
    q = one_dialog_saying("Block alice?");
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(press(q, "Block"));
    EXPECT_TRUE(ostrel_test::run_until([&] { return !dialogs_saying("Could not block alice.").empty(); }, 20000));
    EXPECT_FALSE(denied(jid("alice")));
    EXPECT_TRUE(ostrel_test::run_until([&] { return presence_of(alice, "bob") == "available"; }, 10000));
    web->control("reset");
}

TEST_F(Privacy, AnAddressOnAnotherServerIsBlockedOnThisAccountOnlyAndCancelChangesNothing)
{
    moxtel_request_add_block(bob, "bob@elsewhere.example", nullptr);
    GtkWidget *q = one_dialog_saying("Block bob@elsewhere.example?");
    ASSERT_NE(q, nullptr);
    // The warning about losing a friend belongs to world users only, so the question for a foreign
    // address must not mention friends.
    EXPECT_EQ(ostrel_test::label_texts_of(q).find("friends"), std::string::npos) << ostrel_test::label_texts_of(q);
    ASSERT_TRUE(press(q, "gtk-cancel"));
    EXPECT_FALSE(denied("bob@elsewhere.example"));

    moxtel_request_add_block(bob, "bob@elsewhere.example", nullptr);
    q = one_dialog_saying("Block bob@elsewhere.example?");
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(press(q, "Block"));
    EXPECT_TRUE(denied("bob@elsewhere.example"));
    ostrel_test::run_for(300);
    // Not the world user "bob", the member himself.
    EXPECT_EQ(web_log().find("blockuser.aspx"), std::string::npos) << web_log();
}

TEST_F(Privacy, ThePrivacyWindowShowsTheModeAndTheBlockList)
{
    corvax_account_set_privacy_type(bob, CORVAX_PRIVACY_DENY_USERS);
    // The world's own block list came at sign-on.
    ASSERT_TRUE(ostrel_test::run_until([&] { return denied(jid("mallory")) && denied(jid("eve")); }, 10000));
    moxtel_privacy_dialog_show();
    std::vector<GtkWidget *> wins = ostrel_test::windows_titled("Privacy");
    ASSERT_EQ(wins.size(), 1u);
    std::vector<GtkWidget *> combos, trees;
    ostrel_test::widgets_of_type(wins[0], GTK_TYPE_COMBO_BOX, combos);
    ostrel_test::widgets_of_type(wins[0], GTK_TYPE_TREE_VIEW, trees);
    // The first tree is the list of permitted users, the second the block list. The indexes below
    // rely on this order.
    ASSERT_EQ(trees.size(), 2u);
    GtkComboBox *mode = nullptr;
    // The window may hold other combo boxes, so the mode selector is recognised by its active
    // entry: index 4 is the one the account's deny mode selects.
    for (GtkWidget *c : combos)
        if (gtk_combo_box_get_active(GTK_COMBO_BOX(c)) == 4)
            mode = GTK_COMBO_BOX(c);
    ASSERT_NE(mode, nullptr) << "Block only the users below";
    GtkWidget *block_list = trees[1];
    // Visibility is read from the parent because gtk_widget_get_visible reports only a widget's
    // own flag: a tree inside a hidden container would still count as visible.
    EXPECT_FALSE(gtk_widget_get_visible(gtk_widget_get_parent(trees[0])));
    EXPECT_TRUE(gtk_widget_get_visible(gtk_widget_get_parent(block_list)));
    // Reads the model afresh on each call, in row order. Column 0 holds the address, and
    // gtk_tree_model_get hands out a copy of the string that must be freed.
    auto names = [&] {
        std::vector<std::string> out;
        GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(block_list));
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
            gchar *n = nullptr;
            gtk_tree_model_get(m, &it, 0, &n, -1);
            out.push_back(n);
            g_free(n);
        }
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{jid("eve"), jid("mallory")}));
    // Changes elsewhere show at once.
    corvax_privacy_deny_add(bob, jid("dave").c_str(), TRUE);
    EXPECT_EQ(names(), (std::vector<std::string>{jid("dave"), jid("eve"), jid("mallory")}));
    // The rows are sorted, so the added "dave" comes before "eve" and "mallory", and the first row
    // is the one to remove.
    GtkTreePath *first = gtk_tree_path_new_first();
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(block_list)), first);
    gtk_tree_path_free(first);
    ASSERT_TRUE(press(wins[0], "gtk-remove"));
    EXPECT_EQ(names(), (std::vector<std::string>{jid("eve"), jid("mallory")}));
    EXPECT_FALSE(denied(jid("dave")));
    ASSERT_TRUE(press(wins[0], "Remove All"));
    EXPECT_TRUE(names().empty());
    // Allowing everyone hides the lists; the mode goes to the account.
    gtk_combo_box_set_active(mode, 0);
    EXPECT_EQ(corvax_account_get_privacy_type(bob), CORVAX_PRIVACY_ALLOW_ALL);
    EXPECT_FALSE(gtk_widget_get_visible(gtk_widget_get_parent(block_list)));
    gtk_combo_box_set_active(mode, 4);
    moxtel_privacy_dialog_hide();
    EXPECT_TRUE(ostrel_test::windows_titled("Privacy").empty());
}

// A friend blocked on the world's web site, from anywhere, is blocked on the server once the
// member signs on.
TEST_F(Privacy, TheWorldsBlockListReachesTheServerAtSignOn)
{
    // The block list is fetched at sign-on, so bob has to leave and come back for the rule below
    // to matter. Waiting until alice sees him offline makes sure the old session is over.
    corvax_account_set_enabled(bob, kUi, FALSE);
    ASSERT_TRUE(ostrel_test::run_until([&] { return presence_of(alice, "bob") == "offline"; }, 10000));
    web->rule("blockuser.aspx", "reply",
              "match=ListCommBlocks&body=" +
                  world_test::esc("<Result><ReturnCode>0</ReturnCode><Record><UserName>alice</UserName></Record>"
                                  "</Result>"));
    ASSERT_TRUE(sign_on(bob));
    ASSERT_TRUE(ostrel_test::run_until([&] { return denied(jid("alice")); }, 10000));
    // Bob is online, but never to her.
    ostrel_test::run_for(1000);
    EXPECT_EQ(presence_of(alice, "bob"), "offline");
    EXPECT_FALSE(alice_says("let me in"));
}

namespace {

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        web = new world_test::WebWorld();
        ASSERT_TRUE(web->ok()) << "the web-service stand-in did not start";
        install = new ostrel_test::TempDir();
        ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub",
                                             install->path().c_str(), nullptr));
        std::string game = install->file("ULMA/3296");
        g_mkdir_with_parents(game.c_str(), 0700);
        ostrel_test::write_file(game + "/network.cfg", "<Network><IMServer>" + env("OSTREL_XMPP_DOMAIN", "localhost") +
                                                          "</IMServer><YEBUrl>" + web->prefix() +
                                                          "</YEBUrl></Network>");
        std::string dir = env("HOME", "/tmp") + "/ostrel-privacy";
        g_mkdir_with_parents(dir.c_str(), 0700);
        // Set before the core starts, so that it keeps its files here and not in the user's own
        // directory.
        corvax_util_set_user_dir(dir.c_str());
        std::string store = dir + "/certificates/x509/tls_peers";
        g_mkdir_with_parents(store.c_str(), 0700);
        // Stores the test server's certificate as one already accepted for localhost, so that
        // signing on does not stop at a certificate question.
        ostrel_test::write_file(store + "/localhost.pem", ostrel_test::read_file(env("OSTREL_XMPP_CA")));
        corvax_core_set_ui_ops(&core_ops);
        corvax_eventloop_set_ui_ops(moxtel_eventloop_get_ui_ops());
        corvax_plugins_add_search_path((env("OSTREL_TREE", OSTREL_TREE) + "/plugins").c_str());
        // The UI tables must be in place by now, because the core calls into them while it starts.
        ASSERT_TRUE(corvax_core_init(kUi));
        corvax_plugins_probe(G_MODULE_SUFFIX);
        moxtel_blist_load();
        moxtel_blist_setup_sort_methods();
        corvax_blist_show();
    }
    void TearDown() override
    {
        corvax_core_quit();
        delete web;
        web = nullptr;
        delete install;
        install = nullptr;
    }
};

} // namespace

// GTK and GoogleTest each take their own options out of argv. GoogleTest owns the registered
// Environment and deletes it, so it is not freed here.
int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Environment);
    return RUN_ALL_TESTS();
}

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

// The member's sign-in on the loopback protocol: the e-mail resolved by the web-service
// stand-in, the core account made and connected, the world signals and dialogs.

#include "config.h"
#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkmain.h"
#include "gtknotify.h"
#include "gtkprefs.h"
#include "oaccount.h"
#include "ostrel.h"

#include <corvax/account.h>
#include <corvax/connection.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/notify.h>
#include <corvax/plugin.h>
#include <corvax/privacy.h>
#include <corvax/savedstatus.h>
#include <corvax/signals.h>
#include <corvax/util.h>
#include <platform/clock.h>
#include <platform/registry.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "loopback.h"
#include "testsupport.h"
#include "webworld_fixture.h"
#include "world_start.h"

#include <optional>
#include <string>
#include <vector>

using namespace ostrel_test;
using world_test::WebWorld;

namespace {

// The interface id under which the core is started. An account's enabled flag is kept per
// interface, so every get and set of it below must use this same id.
constexpr const char *kUi = "gtk-yelt";

// Pointers and not plain globals, so that the Environment decides when they are made and
// destroyed: after gtk_init(), and not before the core has quit.
WebWorld *web = nullptr;
TempDir *install = nullptr;

void ui_init()
{
    // The modules start before the world layer that is built on them, and ui_quit stops them in
    // the opposite order. This runs inside corvax_core_init(), so a failure here is reported while
    // the Environment is being set up.
    start_world_modules();
    EXPECT_TRUE(start_world_layer()) << "the world layer did not start (patcher component missing?)";
}

void ui_quit()
{
    ostrel_uninit();
    stop_world_modules();
}

CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr, nullptr, nullptr, nullptr};

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        gtk_init(nullptr, nullptr);
        web = new WebWorld();
        ASSERT_TRUE(web->ok()) << "the web-service stand-in did not start";
        install = new TempDir();
        ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub",
                                             install->path().c_str(), nullptr));
        std::string game = install->file("ULMA/3296");
        g_mkdir_with_parents(game.c_str(), 0700);
        write_file(game + "/network.cfg", "<cfg><YEBUrl>" + web->prefix() + "</YEBUrl></cfg>");
        gchar *dir = g_build_filename(g_get_user_config_dir(), "Ostrel", "3296", nullptr);
        g_mkdir_with_parents(dir, 0700);
        // Must come before corvax_core_init(), so that the core reads and writes its files in the
        // test's directory from the start.
        corvax_util_set_user_dir(dir);
        g_free(dir);
        if (g_getenv("OSTREL_TEST_DEBUG") != nullptr)
            corvax_debug_set_enabled(TRUE);
        corvax_core_set_ui_ops(&core_ops);
        corvax_eventloop_set_ui_ops(moxtel_eventloop_get_ui_ops());
        corvax_plugins_add_search_path(OSTREL_TEST_PLUGIN_DIR);
        ASSERT_TRUE(corvax_core_init(kUi));
        ASSERT_TRUE(loopback_load());
        // Makes the world layer create its accounts on the loopback protocol, which has to be
        // loaded first. TearDown() sets it back to null.
        ostrel_set_protocol_id_for_testing(LOOPBACK_PROTOCOL_ID);
    }

    void TearDown() override
    {
        corvax_core_quit();
        ostrel_set_protocol_id_for_testing(nullptr);
        delete web;
        delete install;
    }
};

// Registers the environment during static initialisation. googletest takes ownership and deletes
// the object itself, so it must not be deleted here.
const auto *const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Keeps the signals of one test in the order they came, so a test can compare the whole sequence
// or count a single name. The reason stays at -1 until a connection error arrives.
struct Signals {
    std::vector<std::string> seen;
    int reason = -1;
    std::string description;
    int count(const std::string &name) const
    {
        int n = 0;
        for (const auto &s : seen)
            n += s == name;
        return n;
    }
};

// The callbacks reach the running test's record through this pointer, since their data argument is
// already used for the signal's name. It is set in SetUp() and cleared once the handlers have been
// disconnected.
Signals *recorder = nullptr;

// One handler serves four signals and tells them apart by the name given at connection time. Those
// names are string literals, so the pointers stay valid as long as the program runs.
void on_signal(OstrelAccount *account, gpointer name)
{
    EXPECT_EQ(account, ostrel_getAccount());
    recorder->seen.emplace_back(static_cast<const char *>(name));
}

void on_error(OstrelAccount *account, int reason, const char *description)
{
    EXPECT_EQ(account, ostrel_getAccount());
    recorder->seen.emplace_back("connection-error");
    recorder->reason = reason;
    // A null description is stored as an empty string, because a std::string cannot be built from
    // a null pointer.
    recorder->description = description != nullptr ? description : "";
}

std::vector<GtkMessageDialog *> dialogs(const char *title)
{
    std::vector<GtkMessageDialog *> out;
    GList *tops = gtk_window_list_toplevels();
    // g_strcmp0() accepts null, which matters because a toplevel may have no title. Only the list
    // is freed; the dialogs still belong to GTK, and a pointer to one is dead after
    // close_dialogs().
    for (GList *l = tops; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), title) == 0)
            out.push_back(GTK_MESSAGE_DIALOG(l->data));
    g_list_free(tops);
    return out;
}

std::string dialog_text(GtkMessageDialog *d)
{
    gchar *text = nullptr;
    g_object_get(d, "text", &text, nullptr);
    std::string s = text != nullptr ? text : "";
    g_free(text);
    return s;
}

void close_dialogs()
{
    // The list is a snapshot, so destroying dialogs during the walk does not disturb it.
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data))
            gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(tops);
}

std::vector<std::string> strings(GSList *list)
{
    std::vector<std::string> out;
    for (GSList *l = list; l != nullptr; l = l->next)
        out.emplace_back(static_cast<const char *>(l->data));
    return out;
}

void activate_status(CorvaxStatusPrimitive primitive)
{
    // Looks for an existing transient status of this type without a message before making one, so
    // repeated calls do not pile up copies. A status created with a null title is a transient one.
    CorvaxSavedStatus *s = corvax_savedstatus_find_transient_by_type_and_message(primitive, nullptr);
    if (s == nullptr)
        s = corvax_savedstatus_new(nullptr, primitive);
    corvax_savedstatus_activate(s);
}

// Connects a fresh recorder to the world layer's signals for each test and starts from the
// available status. The world account is the same object throughout, so TearDown() has to strip it
// of everything a sign-in left on it.
class SignInCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = ostrel_getAccount();
        ASSERT_NE(world, nullptr);
        recorder = &sig;
        void *h = ostrel_get_handle();
        for (const char *name : {"signing-on", "signed-on", "signed-off", "sign-on-failed"})
            corvax_signal_connect(h, name, &sig, CORVAX_CALLBACK(on_signal), const_cast<char *>(name));
        corvax_signal_connect(h, "connection-error", &sig, CORVAX_CALLBACK(on_error), nullptr);
        web->control("reset");
        web->control("clear");
        activate_status(CORVAX_STATUS_AVAILABLE);
    }

    void TearDown() override
    {
        // Comes first so that signing off the remaining accounts below is not recorded. The handle
        // is the address of this test's own member, which is about to disappear.
        corvax_signals_disconnect_by_handle(&sig);
        recorder = nullptr;
        close_dialogs();
        // The world account lets go of its core account before that account is deleted, so it is
        // not left holding a dangling pointer.
        ostrel_accountSetCorvaxAccount(world, nullptr);
        // Deleting an account removes it from the core's list, so the head is read again each time
        // instead of following links that are already gone.
        while (corvax_accounts_get_all() != nullptr)
            corvax_accounts_delete(static_cast<CorvaxAccount *>(corvax_accounts_get_all()->data));
        loopback_clear_records();
        loopback_set_login_failure(-1, nullptr);
        ostrel_accountSetResolvingUserName(world, FALSE);
        // Only the retry test installs a virtual clock. Left in place, it would stop the timers of
        // later tests, which wait in real time.
        if (plat_clock_is_virtual())
            plat_clock_uninstall_virtual();
    }

    // Only starts the sign-in. The result comes later through the signals, so a caller follows
    // this with wait_for().
    void sign_in(const char *email, const char *password)
    {
        ostrel_accountSetEmail(world, email);
        ostrel_accountSetPassword(world, password);
        ostrel_signIn(FALSE, nullptr, nullptr);
    }

    bool wait_for(const char *signal, int n = 1)
    {
        // The count covers everything since the recorder was last cleared. A test that signs on
        // twice must therefore ask for n = 2 the second time, or the wait would be met at once by
        // the first signal.
        return run_until([&] { return sig.count(signal) >= n; }, 15000);
    }

    // The world name becomes the node of the address and the resource stays empty, which leaves
    // the slash at the end: "bob" gives "bob@", the server's name and "/".
    static std::string xmpp(const char *name) { return std::string(name) + "@" + ostrel_getIMServer() + "/"; }

    OstrelAccount *world = nullptr;
    Signals sig;
    // These tests sign in without the sign-in window, which a refusal would go back to.
    ExpectLog no_window{"ostrel", LogLevel::Warning, "getUserIdAndNameFailed: login window closed?",
                        ExpectLog::Optional};
};

TEST_F(SignInCoreTest, ResolvesTheEmailAndSignsOnTheCoreAccount)
{
    sign_in("bob@example.com", "bobpass");
    // "signing-on" comes at once, while the web service is asked.
    ASSERT_EQ(sig.seen, std::vector<std::string>{"signing-on"});
    // Connecting already counts while the e-mail is being resolved, before any core account
    // exists.
    EXPECT_TRUE(ostrel_accountIsConnecting(world));
    ASSERT_TRUE(wait_for("signed-on"));
    EXPECT_EQ(sig.seen, (std::vector<std::string>{"signing-on", "signed-on"}));

    EXPECT_STREQ(ostrel_accountGetUserName(world), "bob");
    EXPECT_EQ(ostrel_accountGetUserId(world), 12345);
    EXPECT_STREQ(ostrel_accountGetGameName(world), "Ostrel 3D World");
    EXPECT_FALSE(ostrel_accountGetResolvingUserName(world));
    CorvaxAccount *acct = ostrel_accountGetCorvaxAccount(world);
    ASSERT_NE(acct, nullptr);
    EXPECT_EQ(corvax_account_get_username(acct), xmpp("bob"));
    EXPECT_STREQ(corvax_account_get_protocol_id(acct), LOOPBACK_PROTOCOL_ID);
    EXPECT_EQ(corvax_account_get_privacy_type(acct), CORVAX_PRIVACY_DENY_USERS);
    EXPECT_TRUE(corvax_account_get_remember_password(acct));
    EXPECT_STREQ(corvax_account_get_password(acct), "bobpass");
    EXPECT_TRUE(corvax_account_get_enabled(acct, kUi));
    EXPECT_TRUE(ostrel_accountIsConnected(world));
    EXPECT_TRUE(isOstrelAccount(acct));
    EXPECT_NE(g_list_find(corvax_accounts_get_all(), acct), nullptr);
    // The connection shows the world name, not the XMPP address.
    EXPECT_STREQ(corvax_connection_get_display_name(corvax_account_get_connection(acct)), "bob");
    EXPECT_GT(ostrel_getSignedOnTime(), 0u);
    // The account file is written at the sign-on.
    gchar *file = g_build_filename(corvax_user_dir(), "ostrel.xml", nullptr);
    // Looks for the e-mail element in the saved file, which shows that the sign-on itself triggers
    // the writing and not only the program's exit.
    EXPECT_NE(read_file(file).find("<email>bob@example.com</email>"), std::string::npos);
    g_free(file);

    // Then the block list replaces the deny list, and the profile image becomes the icon.
    std::string im = ostrel_getIMServer();
    // The block list is asked for after the sign-on, so it may arrive later than "signed-on" and
    // has to be waited for. An empty GSList is a null pointer, so the first entry ends the wait.
    ASSERT_TRUE(run_until([&] { return acct->deny != nullptr; }, 15000));
    EXPECT_EQ(strings(acct->deny), (std::vector<std::string>{"mallory@" + im, "eve@" + im}));
    EXPECT_EQ(acct->permit, nullptr);
    ASSERT_TRUE(run_until([&] { return corvax_account_get_string(acct, "buddy_icon", nullptr) != nullptr; }, 15000));
    EXPECT_STREQ(ostrel_accountGetProfileImageUrl(world), (web->prefix() + "images/bob.png").c_str());
    EXPECT_EQ(web->count("images/bob.png"), 1);
    EXPECT_TRUE(dialogs("Error").empty());
}

TEST_F(SignInCoreTest, SameWorldNameReusesTheAccountAnotherReplacesIt)
{
    sign_in("bob@example.com", "bobpass");
    ASSERT_TRUE(wait_for("signed-on"));
    CorvaxAccount *first = ostrel_accountGetCorvaxAccount(world);

    // Signed off by the member, then in again as the same member: the same account.
    corvax_account_set_enabled(first, kUi, FALSE);
    // Waiting here makes sure that the first session has ended before the second sign-in starts.
    ASSERT_TRUE(wait_for("signed-off"));
    sign_in("bob@example.com", "bobpass");
    ASSERT_TRUE(wait_for("signed-on", 2));
    // Compares pointers, not names: the second sign-in has to use the very same account object.
    // The length check after it rules out a duplicate left in the core's list.
    EXPECT_EQ(ostrel_accountGetCorvaxAccount(world), first);
    EXPECT_EQ(g_list_length(corvax_accounts_get_all()), 1u);

    // Another member: the old account goes before the new one is made.
    sign_in("alice@example.com", "alicepass");
    // Bob is still signed on at this point, so the switch has to get rid of a connected account.
    // The list is then expected to hold alice's account and nothing else.
    ASSERT_TRUE(wait_for("signed-on", 3));
    CorvaxAccount *second = ostrel_accountGetCorvaxAccount(world);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(corvax_account_get_username(second), xmpp("alice"));
    GList *all = corvax_accounts_get_all();
    ASSERT_EQ(g_list_length(all), 1u);
    EXPECT_EQ(all->data, second);
    EXPECT_STREQ(ostrel_accountGetUserName(world), "alice");
}

TEST_F(SignInCoreTest, StatusRule)
{
    // Offline: the transient available status is activated.
    activate_status(CORVAX_STATUS_OFFLINE);
    sign_in("bob@example.com", "bobpass");
    ASSERT_TRUE(wait_for("signed-on"));
    CorvaxSavedStatus *now = corvax_savedstatus_get_current();
    EXPECT_EQ(corvax_savedstatus_get_type(now), CORVAX_STATUS_AVAILABLE);
    EXPECT_TRUE(corvax_savedstatus_is_transient(now));

    // Away: a new account signs on away, and away stays the current status.
    CorvaxAccount *bob = ostrel_accountGetCorvaxAccount(world);
    corvax_account_set_enabled(bob, kUi, FALSE);
    ASSERT_TRUE(wait_for("signed-off"));
    activate_status(CORVAX_STATUS_AWAY);
    sign_in("alice@example.com", "alicepass");
    ASSERT_TRUE(wait_for("signed-on", 2));
    CorvaxAccount *alice = ostrel_accountGetCorvaxAccount(world);
    // Reads the status from the account's own presence. The saved status checked next could be
    // away while the new account had still signed on as available.
    EXPECT_EQ(corvax_status_type_get_primitive(
                  corvax_status_get_type(corvax_presence_get_active_status(corvax_account_get_presence(alice)))),
              CORVAX_STATUS_AWAY);
    EXPECT_EQ(corvax_savedstatus_get_type(corvax_savedstatus_get_current()), CORVAX_STATUS_AWAY);
}

TEST_F(SignInCoreTest, RefusalsEndInADialogAndSignOnFailed)
{
    // A reply has its fields separated by tabs. "0\t\t0\tbob" has a zero third field and ends as a
    // server error; in the last case that field is 5, but the name contains an "@", which would
    // shift where the server part of the address begins. The "%s%n" text has to reach the dialog
    // unchanged, so it must not be used as a format string.
    struct {
        const char *rule;  // a gamelogin reply body, or nullptr for the member as stored
        const char *email;
        const char *text;
        const char *logged = nullptr; // a warning besides the failure
    } cases[] = {
        {nullptr, "nobody@example.com", "The email address you entered is not registered with Ostrel."},
        {"1\t100% wrong %s%n", "bob@example.com", "100% wrong %s%n"},
        {"0\t\t0\tbob", "bob@example.com", "Server error has occured while trying to login",
         "Invalid gamelogin result, yebweb server error"},
        // A world name that would make another XMPP address is refused.
        {"0\t\t5\tx@evil.example", "bob@example.com",
         "The email address or password you provided is invalid. Please verify them and try again."},
    };
    for (const auto &c : cases) {
        // Clearing the record lets every case compare the full sequence. Otherwise the
        // "sign-on-failed" of the case before would end the wait at once.
        sig.seen.clear();
        if (c.rule != nullptr)
            web->rule("gamelogin.aspx", "reply", "body=" + world_test::esc(c.rule));
        ExpectLog failed("ostrel", LogLevel::Warning, std::string("getUserIdAndNameFailed: ") + c.text);
        // Only the server error logs a second warning, so this expectation is created for that
        // case alone. Both expectations live for one round of the loop and are in place before
        // sign_in() runs.
        std::optional<ExpectLog> also;
        if (c.logged != nullptr)
            also.emplace("ostrel", LogLevel::Warning, c.logged);
        sign_in(c.email, "pw");
        ASSERT_TRUE(wait_for("sign-on-failed")) << c.email;
        EXPECT_EQ(sig.seen, (std::vector<std::string>{"signing-on", "sign-on-failed"})) << c.text;
        EXPECT_FALSE(ostrel_accountGetResolvingUserName(world));
        EXPECT_FALSE(ostrel_accountIsConnecting(world));
        EXPECT_EQ(ostrel_accountGetCorvaxAccount(world), nullptr);
        auto shown = dialogs("Error");
        ASSERT_EQ(shown.size(), 1u) << c.text;
        EXPECT_EQ(dialog_text(shown[0]), c.text);
        // Without this the next case would find two error dialogs and fail its size check.
        close_dialogs();
    }
    EXPECT_EQ(corvax_accounts_get_all(), nullptr);
}

TEST_F(SignInCoreTest, TransportFailureAfterTheRetries)
{
    // With a virtual clock the pauses between retries pass by advancing it, so the test does not
    // have to sit through them.
    plat_clock_install_virtual(1000);
    web->rule("gamelogin.aspx", "drop", "count=-1");
    ExpectLog dropped("util", LogLevel::Warning, "fetch failed: Unable to fetch from 127.0.0.1: Connection terminated unexpectedly");
    ExpectLog retried("ostrel", LogLevel::Warning,
                      "parseUserIdNameAndGameName: [ERR] Unable to fetch from 127.0.0.1: Connection terminated "
                      "unexpectedly, retries: ?");
    ExpectLog failed("ostrel", LogLevel::Warning,
                     "getUserIdAndNameFailed: Unable to fetch from 127.0.0.1: Connection terminated unexpectedly");
    sign_in("bob@example.com", "bobpass");
    // Each round waits for a retry to be scheduled, moves the clock past it and lets the loop run
    // so that the next request can be sent and dropped. The limit of 12 rounds makes a sign-in
    // that never gives up fail the check below and not hang.
    for (int i = 0; i < 12 && sig.count("sign-on-failed") == 0; i++) {
        run_until([] { return plat_clock_pending_timeouts() > 0; }, 5000);
        plat_clock_advance(3000);
        run_for(20);
    }
    ASSERT_EQ(sig.count("sign-on-failed"), 1);
    // The "?" in the pattern stands for the one character that differs between the retry messages,
    // so a single expectation counts all three. The member still sees just one failure and one
    // dialog.
    EXPECT_EQ(retried.count(), 3);
    EXPECT_EQ(dialogs("Error").size(), 1u);
    EXPECT_EQ(ostrel_accountGetCorvaxAccount(world), nullptr);
}

TEST_F(SignInCoreTest, LateReplyForAPreviousEmailIsIgnored)
{
    // The delay applies to requests that match "bob", so alice's answer overtakes his although she
    // signs in second.
    web->rule("gamelogin.aspx", "late", "delay_ms=1500&match=bob");
    sign_in("bob@example.com", "bobpass");
    // The member changes the e-mail before the answer for bob is in.
    sign_in("alice@example.com", "alicepass");
    ASSERT_TRUE(wait_for("signed-on"));
    EXPECT_STREQ(ostrel_accountGetUserName(world), "alice");
    ASSERT_TRUE(run_until([] { return web->count("gamelogin.aspx") >= 2; }));
    // The wait is longer than the 1500 ms delay, so bob's answer has had time to arrive. Checking
    // the name and id again afterwards shows that it changed nothing, and the counts show that it
    // raised no signal either.
    run_for(2500);
    EXPECT_STREQ(ostrel_accountGetUserName(world), "alice");
    EXPECT_EQ(ostrel_accountGetUserId(world), 23456);
    EXPECT_EQ(sig.count("signed-on"), 1);
    EXPECT_EQ(sig.count("sign-on-failed"), 0);
    EXPECT_EQ(g_list_length(corvax_accounts_get_all()), 1u);
}

TEST_F(SignInCoreTest, ConnectionErrorAndSignOffArePassedOn)
{
    // Set before the sign-in because the loopback protocol has to refuse the login that follows.
    // The e-mail is still resolved normally, so a core account exists although it never signs on.
    loopback_set_login_failure(CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED, "Not authorized");
    sign_in("bob@example.com", "bobpass");
    ASSERT_TRUE(wait_for("connection-error"));
    EXPECT_EQ(sig.reason, CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED);
    EXPECT_EQ(sig.description, "Not authorized");
    EXPECT_EQ(sig.count("signed-on"), 0);

    loopback_set_login_failure(-1, nullptr);
    CorvaxAccount *acct = ostrel_accountGetCorvaxAccount(world);
    ASSERT_NE(acct, nullptr);
    corvax_account_set_enabled(acct, kUi, FALSE);
    run_for(50);
    // Starts the count afresh, so the waits below are met only by signals from the second attempt.
    sig.seen.clear();
    // Enabling the core account reconnects it directly, without resolving the e-mail again, and
    // the world layer has to pass this sign-on along as well.
    corvax_account_set_enabled(acct, kUi, TRUE);
    ASSERT_TRUE(wait_for("signed-on"));
    // The zone is set while signed on, so that the null URL checked at the end shows the sign-off
    // clearing it and not merely a value that was never there.
    ostrel_accountSetZone(world, "Plaza", "ostrel://world/plaza");
    corvax_account_set_enabled(acct, kUi, FALSE);
    ASSERT_TRUE(wait_for("signed-off"));
    EXPECT_EQ(ostrel_getSignedOnTime(), 0u);
    EXPECT_EQ(ostrel_accountGetZoneUrl(world), nullptr);

}

TEST_F(SignInCoreTest, UndeliverableMessageWarning)
{
    std::string im = ostrel_getIMServer();
    // The name is the word in front of "@" and the server's name, with its case kept: "Message to
    // BOB@" gives "BOB". With nothing in front the name is empty, which leaves "to ." in the text.
    // Without an address the word "recipient" is used, and the "%s%n" in that input must do no
    // harm.
    struct {
        std::string secondary;
        std::string text;
    } cases[] = {
        {"Message to bob@" + im + " failed", "Unable to deliver message to bob. Please double-check the spelling of "
                                              "the name you entered."},
        {"Message to BOB@" + im, "Unable to deliver message to BOB. Please double-check the spelling of the name you "
                                 "entered."},
        {"@" + im + " is gone", "Unable to deliver message to . Please double-check the spelling of the name you "
                                "entered."},
        {"No such user %s%n", "Unable to deliver message to recipient. Please double-check the spelling of the name "
                              "you entered."},
    };
    // The notice the XMPP protocol raises for an undeliverable message; the notices module
    // turns it into "xmpp-message-error" for the world layer.
    sign_in("bob@example.com", "bobpass");
    ASSERT_TRUE(wait_for("signed-on"));
    CorvaxConnection *gc = corvax_account_get_connection(ostrel_accountGetCorvaxAccount(world));
    ASSERT_NE(gc, nullptr);
    for (const auto &c : cases) {
        // The null result means that no notice window was opened for the caller to hold. The
        // message appears as the world layer's "Warning" dialog instead.
        EXPECT_EQ(corvax_notify_formatted(gc, "XMPP Message Error", "XMPP Message Error", c.secondary.c_str(),
                                          "hello", nullptr, nullptr),
                  nullptr);
        auto shown = dialogs("Warning");
        ASSERT_EQ(shown.size(), 1u) << c.secondary;
        EXPECT_EQ(dialog_text(shown[0]), c.text);
        // Closed in every round so that the next notice is again expected to show exactly one
        // dialog.
        close_dialogs();
    }
}

} // namespace

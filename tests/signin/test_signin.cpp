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

// The sign-in window driving sign-ins against the world's web-service stand-in.

#include "config.h"
#include "gtkblist.h"
#include "gtkimagebutton.h"
#include "gtklogin.h"
#include "gtknotification.h"
#include "oaccount.h"
#include "ostrel.h"

#include <corvax/connection.h>
#include <corvax/prefs.h>
#include <corvax/savedstatus.h>
#include <corvax/signals.h>
#include <platform/clock.h>

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "loopback.h"
#include "testsupport.h"
#include "tray_env.h"
#include "tray_util.h"
#include "tray_web.h"

using namespace tray_test;
using namespace ostrel_test;

namespace
{

// Fetched anew on each call, because tests close and reopen the window; null means there is no
// window, which many tests check for directly.
GtkWidget *login()
{
    return ostrel_getLoginWindow();
}
// Searches the login window that exists now, so one must be open. A widget found here belongs to
// that window, and has to be looked up again once the window is closed and reopened.
GtkWidget *part(const char *id)
{
    return find_by_name(login(), id);
}
/* The image button placed into a layout container. */
GtkWidget *button_in(const char *align_id)
{
    return gtk_bin_get_child(GTK_BIN(part(align_id)));
}

// The null test comes first so that part() is not asked to search a window that is gone. False
// therefore means either that the entry form is showing or that there is no window; a test that
// cares which must also check login().
bool progress_shown()
{
    return login() != nullptr && gtk_widget_get_visible(part("vbProgress")) &&
           !gtk_widget_get_visible(part("vbLogin"));
}

void type_into(const char *id, const char *text)
{
    gtk_entry_set_text(GTK_ENTRY(part(id)), text);
}

// Hands the event straight to the widget, whatever has the keyboard focus. No press precedes it,
// so the handlers under test have to react to the release. The widget must be realized, as its GDK
// window goes into the event.
void key_release(GtkWidget *widget, guint keyval)
{
    GdkEvent *ev = gdk_event_new(GDK_KEY_RELEASE);
    // gdk_event_free() drops a reference on the event's window, so the event needs one of its own;
    // without it the widget would lose a reference that it still counts on.
    ev->key.window = GDK_WINDOW(g_object_ref(widget->window));
    ev->key.keyval = keyval;
    ev->key.send_event = TRUE;
    ev->key.time = GDK_CURRENT_TIME;
    gtk_widget_event(widget, ev);
    gdk_event_free(ev);
}

// Stands in for the signal's real sender, so a test can report a connection step without any
// connection changing state. It suits signals whose one argument is the account.
void emit(const char *signal)
{
    corvax_signal_emit(ostrel_get_handle(), signal, ostrel_getAccount());
    drain();
}

// Separate from emit() because this signal also carries a reason and a description. The
// description may be null, which ConnectionErrorsWhileSigningIn makes use of.
void emit_error(CorvaxConnectionError reason, const char *description)
{
    corvax_signal_emit(ostrel_get_handle(), "connection-error", ostrel_getAccount(), reason,
                       description);
    drain();
}

// Null while there is no default buddy list, so the list is not dereferenced before it exists.
GtkWidget *blist_window()
{
    MoxtelBuddyList *gtkblist = moxtel_blist_get_default_gtk_blist();
    return gtkblist != nullptr ? gtkblist->window : nullptr;
}

// Gives each test a world account without e-mail, password or sign-in in progress, and an
// available status. Tests open the window themselves, since many must first set stored values,
// server rules or deferred logins.
class SignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wipe_accounts();
        activate_status(CORVAX_STATUS_AVAILABLE);
        world = ostrel_getAccount();
        ASSERT_NE(world, nullptr);
        ostrel_accountSetEmail(world, nullptr);
        ostrel_accountSetPassword(world, nullptr);
        ostrel_accountSetRememberPassword(world, FALSE);
        ostrel_accountSetResolvingUserName(world, FALSE);
        // Tests compare request counts, and CloseButtonCancelsTheSignInUnderWay expects its first
        // sign-in to bring the count to exactly 1, so nothing may be left over from an earlier
        // test.
        web().control("reset");
        web().control("clear");
        corvax_blist_set_visible(FALSE);
        drain();
    }

    // Also runs when an assertion ended the test early, so it copes with a window or dialogs still
    // open. The window goes before the accounts are wiped, because wiping them makes an open
    // window update its controls.
    void TearDown() override
    {
        ostrel_hideLoginWindow();
        destroy_message_dialogs();
        ostrel_accountSetResolvingUserName(world, FALSE);
        ostrel_set_protocol_id_for_testing(LOOPBACK_PROTOCOL_ID); // as the environment has it
        wipe_accounts();
    }

    // The defaults give a shown window that is not a silent start. If a window already exists, the
    // call merely presents it and the arguments have no effect, so tests hide the old one first. A
    // failed assertion here leaves this helper but not the calling test.
    void open(gboolean silent = FALSE, gboolean show = TRUE)
    {
        ostrel_showLoginWindow(world, FALSE, nullptr, nullptr, silent, show);
        ASSERT_NE(login(), nullptr);
        if (show) {
            // Showing a window is a request to the display server, so the test waits until it is
            // mapped. A hidden window would not get there, hence the check of show.
            ASSERT_TRUE(run_until([] { return gtk_widget_get_mapped(login()); }));
            // Let the server place and draw it before anything clicks on it.
            gdk_display_sync(gdk_display_get_default());
            run_for(100);
        }
    }

    /* Waits for the answer to a sign-in that the stand-in refuses. */
    std::vector<GtkWidget *> wait_refusal()
    {
        // A timeout is not reported here: the list simply comes back empty, and callers that need
        // the dialog check its size.
        run_until([] { return !message_dialogs().empty(); }, 10000);
        return message_dialogs();
    }

    OstrelAccount *world = nullptr;
};

// The stand-in knows no member of that e-mail.
constexpr const char *kNotRegistered =
    "getUserIdAndNameFailed: The email address you entered is not registered with Ostrel.";

TEST_F(SignInTest, WindowFromTheLayout)
{
    open();
    GtkWidget *w = login();
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(w)));
    EXPECT_TRUE(gtk_widget_get_visible(part("vbLogin")));
    EXPECT_FALSE(gtk_widget_get_visible(part("vbProgress")));
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(part("edPassword"))));
    // Being hidden is not enough: the masking character must also differ from a plain asterisk.
    EXPECT_NE(gtk_entry_get_invisible_char(GTK_ENTRY(part("edPassword"))), gunichar('*'));
    // The expected links are built from the current game id, so the test holds for whichever web
    // site that id selects.
    std::string prefix = getWebUrlPrefixByGameId(ostrel_getGameId());
    EXPECT_EQ(gtk_link_button_get_uri(GTK_LINK_BUTTON(part("linkRegister"))),
              prefix + "ostreltray.aspx?goto=register");
    EXPECT_EQ(gtk_link_button_get_uri(GTK_LINK_BUTTON(part("linkForgotPassword"))),
              prefix + "lostPassword.aspx");
    EXPECT_FALSE(gtk_widget_get_can_focus(part("linkRegister")));
    for (const char *align : {"alignCloseButton", "alignSignInButton", "alignJoinNowButton"})
        EXPECT_NE(button_in(align), nullptr) << align;

    type_into("edEmail", "bob@example.com");
    type_into("edPassword", "secret");
    std::string path = screenshot_window("signin-window", w, 0);
    EXPECT_FALSE(path.empty());
}

// Turns the visibility property in a copy of the layout to True and expects the entry to hide its
// text all the same, so the window code itself has to enforce it.
TEST_F(SignInTest, PasswordHiddenWhateverTheLayoutSays)
{
    TempDir dir;
    std::string layout = read_file(std::string(OSTREL_TREE) + "/login.xml");
    std::string from = "<property name=\"visibility\">False</property>";
    // Without a match, replace() would be given npos and throw; this also reports a layout whose
    // wording has changed, which would leave the test checking nothing.
    ASSERT_NE(layout.find(from), std::string::npos);
    layout.replace(layout.find(from), from.size(), "<property name=\"visibility\">True</property>");
    write_file(dir.file("login.xml"), layout);
    g_setenv("OSTREL_INSTALL_DIR", dir.path().c_str(), TRUE);
    // That folder holds the layout alone.
    ExpectLog no_image("ostrel", LogLevel::Warning, "Unable to load image: *");
    ExpectLog no_frame("ostrel", LogLevel::Warning, "Error loading image: *");
    ostrel_showLoginWindow(world, FALSE, nullptr, nullptr, FALSE, FALSE);
    // Restored before the first assertion, so that a failure does not leave later tests loading
    // from the temporary folder.
    g_setenv("OSTREL_INSTALL_DIR", OSTREL_TREE, TRUE);
    ASSERT_NE(login(), nullptr);
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(part("edPassword"))));
}

// The layout parses but holds a bare window with none of the expected parts, so creation fails
// halfway, after a real GtkWindow has been made.
TEST_F(SignInTest, MissingLayoutLeavesNoWindow)
{
    TempDir dir;
    write_file(dir.file("login.xml"),
               "<interface><object class=\"GtkWindow\" id=\"window\"/></interface>");
    g_setenv("OSTREL_INSTALL_DIR", dir.path().c_str(), TRUE);
    ExpectLog failed("ostrel", LogLevel::Error, "Failed to instantiate login window, missing menu xml?");
    ostrel_showLoginWindow(world, FALSE, nullptr, nullptr, FALSE, TRUE);
    g_setenv("OSTREL_INSTALL_DIR", OSTREL_TREE, TRUE);
    EXPECT_EQ(login(), nullptr);
    // With no window there is no spinner, and -1 is the frame number that says so.
    EXPECT_EQ(ostrel_getLoginWindowAnimationFrameNo(), -1);
    // The world's signals find nothing of it.
    emit("signing-on");
    emit("sign-on-failed");
    // GTK keeps a toplevel alive until it is destroyed, so the window built from the broken layout
    // would still be listed here if the failed creation did not destroy it.
    EXPECT_EQ(find_toplevel("window"), nullptr);
}

TEST_F(SignInTest, EntryLengthsDecideWhetherTheSignInStarts)
{
    // starts tells whether a request goes out, not whether the sign-in succeeds: the accepted
    // lengths are refused later by the service.
    struct Case {
        const char *email, *password;
        bool starts;
    };
    // The cases sit on both sides of the limits: an e-mail of 3 passes and one of 2 does not; a
    // password of 4 or 20 passes, 3 or 21 does not. The accented case passes with 2 characters
    // because its 4 bytes are what is measured.
    const Case cases[] = {
        {"a@b", "1234", true},
        {"a@b", "12345678901234567890", true},
        {"a@b", "\xc3\xa9\xc3\xa9", true}, // 2 characters, 4 bytes
        {"a@b", "123", false},
        {"a@b", "123456789012345678901", false},
        {"ab", "1234", false},
    };
    // One window serves the whole loop, so each refusal must bring the entry form back before the
    // next case can click the button.
    open();
    ExpectLog refused("ostrel", LogLevel::Warning, kNotRegistered);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.email) + " / " + c.password);
        // The count keeps growing through the loop, so each case compares with its own starting
        // value.
        int before = web().count("gamelogin.aspx");
        type_into("edEmail", c.email);
        type_into("edPassword", c.password);
        click_widget(button_in("alignSignInButton"));
        if (c.starts) {
            auto dialogs = wait_refusal();
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(web().count("gamelogin.aspx"), before + 1);
            destroy_message_dialogs();
        } else {
            // Nothing is expected to arrive, so there is no answer to wait for; the checks show
            // that the click was turned down locally, without a dialog or a request.
            drain();
            EXPECT_FALSE(progress_shown());
            EXPECT_EQ(web().count("gamelogin.aspx"), before);
            EXPECT_TRUE(message_dialogs().empty());
        }
    }
}

// Return in the e-mail entry just moves the focus, even with an e-mail filled in; in the password
// entry it does the same as the sign-in button.
TEST_F(SignInTest, EnterMovesToThePasswordOrSignsIn)
{
    open();
    type_into("edEmail", "nobody@example.com");
    key_release(part("edEmail"), GDK_Return);
    EXPECT_TRUE(gtk_widget_is_focus(part("edPassword")));
    EXPECT_FALSE(progress_shown());
    type_into("edPassword", "whatever");
    ExpectLog refused("ostrel", LogLevel::Warning, kNotRegistered);
    key_release(part("edPassword"), GDK_Return);
    EXPECT_TRUE(progress_shown());
    // The request is still open at this point. Waiting lets the refusal arrive while its warning
    // is expected, instead of during a later test.
    wait_refusal();
}

TEST_F(SignInTest, RefusedSignInShowsTheServiceText)
{
    // The delay holds the window in its progress view long enough for the checks that follow.
    web().rule("gamelogin.aspx", "late", "delay_ms=1500");
    ExpectLog refused("ostrel", LogLevel::Warning, kNotRegistered);
    open();
    type_into("edEmail", "nobody@example.com");
    type_into("edPassword", "whatever");
    click_widget(button_in("alignSignInButton"));
    ASSERT_TRUE(progress_shown());
    // While the name is resolved: the spinner turns and nothing can be edited.
    int frame = ostrel_getLoginWindowAnimationFrameNo();
    // The spinner follows the test clock, so moving that clock changes the frame without real
    // waiting.
    plat_clock_advance(84);
    EXPECT_NE(ostrel_getLoginWindowAnimationFrameNo(), frame);
    EXPECT_FALSE(gtk_widget_get_sensitive(part("edEmail")));
    EXPECT_FALSE(gtk_widget_get_sensitive(part("chkRememberPassword")));
    EXPECT_FALSE(gtk_image_button_get_enabled(button_in("alignSignInButton")));
    screenshot_window("signin-progress", login(), 0);

    auto dialogs = wait_refusal();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialogs[0])), "Error");
    // The log line carries the prefix "getUserIdAndNameFailed: ", while the member sees just the
    // sentence after it.
    EXPECT_EQ(dialog_text(dialogs[0]),
              "The email address you entered is not registered with Ostrel.");
    EXPECT_FALSE(progress_shown());
    EXPECT_TRUE(gtk_widget_get_sensitive(part("edEmail")));
    EXPECT_TRUE(gtk_image_button_get_enabled(button_in("alignSignInButton")));
    // A window manager keeps the dialog above its parent; the bare test server does not.
    gtk_window_present(GTK_WINDOW(dialogs[0]));
    screenshot("signin-refused", 0, 0, gdk_screen_get_width(gdk_screen_get_default()),
               gdk_screen_get_height(gdk_screen_get_default()));
}

TEST_F(SignInTest, AcceptedSignInCreatesTheWorldsCoreAccount)
{
    // Set before the sign-in starts, so the connection stays pending and the window can be
    // examined between the service's answer and the sign-on.
    loopback_set_login_deferred(TRUE);
    open();
    type_into("edEmail", "bob@example.com");
    type_into("edPassword", "bobpass");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(part("chkRememberPassword")), TRUE);
    click_widget(button_in("alignSignInButton"));
    EXPECT_TRUE(progress_shown());
    // The core account does not exist until the service has answered. The name "bob" checked below
    // comes from that answer, as the form was given an e-mail and a password alone.
    ASSERT_TRUE(run_until([&] { return ostrel_accountGetCorvaxAccount(world) != nullptr; }, 10000));
    EXPECT_STREQ(ostrel_accountGetUserName(world), "bob");
    EXPECT_STREQ(ostrel_accountGetEmail(world), "bob@example.com");
    EXPECT_STREQ(ostrel_accountGetPassword(world), "bobpass");
    EXPECT_TRUE(ostrel_accountGetRememberPassword(world));
    EXPECT_TRUE(message_dialogs().empty());
    EXPECT_TRUE(progress_shown()) << "the window waits for the connection";

    // The core signs the member on: the window closes and the friends list comes up.
    emit("signed-on");
    EXPECT_EQ(login(), nullptr);
    EXPECT_TRUE(run_until([] { return gtk_widget_get_mapped(blist_window()); }));
}

// Emits the core's signals by hand to check how a reason and a description become the dialog text,
// and that the window returns to its form after each error.
TEST_F(SignInTest, ConnectionErrorsWhileSigningIn)
{
    // A null text stands for the message about a wrong e-mail or password. Otherwise text is
    // either the whole message or the part after "Reason: ", as worked out in the loop.
    struct Case {
        CorvaxConnectionError reason;
        const char *description;
        const char *text;
    };
    const std::string generic = "An error has occurred while processing your sign-in request. "
                                "Please try again later.\r\n\r\nReason: ";
    const std::string invalid =
        "Unable to sign in with the email address or password you provided. "
        "Please verify your entries and try again.";
    // The first two reasons ignore their description. The null description must give an empty
    // reason, and the one with %s and %d must appear unchanged, which would fail if it were used
    // as a format string.
    const Case cases[] = {
        {CORVAX_CONNECTION_ERROR_INVALID_USERNAME, "x", nullptr},
        {CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED, "Not authorized", nullptr},
        {CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "Temporary Authentication Failure",
         "The authentication server is unable to process your sign-in request at this moment. "
         "Please try again "
         "later.\r\n\r\nReason: Temporary Authentication Failure"},
        {CORVAX_CONNECTION_ERROR_NETWORK_ERROR, nullptr, ""},
        {CORVAX_CONNECTION_ERROR_ENCRYPTION_ERROR, "TLS %s %d broke", "TLS %s %d broke"},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        // Repeated for each case because the error before it ended the progress view, and errors
        // are shown only while signing in.
        emit("signing-on");
        ASSERT_TRUE(progress_shown());
        emit_error(c.reason, c.description);
        EXPECT_FALSE(progress_shown());
        auto dialogs = message_dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialogs[0])), "Ostrel Sign-In Failed");
        // A network error with a description has its full text in the table; the rest append to
        // the generic text. So the encryption case ends in "Reason: TLS %s %d broke", and the null
        // description ends right after "Reason: ".
        std::string expected =
            c.text == nullptr ? invalid
            : c.reason == CORVAX_CONNECTION_ERROR_NETWORK_ERROR && c.description != nullptr
                ? std::string(c.text)
                : generic + c.text;
        EXPECT_EQ(dialog_text(dialogs[0]), expected);
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialogs[0])), GTK_WINDOW(login()));
        destroy_message_dialogs();
    }
    // Not signing in: errors are for others to report.
    emit_error(CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "Lost");
    EXPECT_TRUE(message_dialogs().empty());
}

TEST_F(SignInTest, EditabilityFollowsTheConnection)
{
    open();
    // Deferring first keeps the account made on the next line in its connecting state.
    loopback_set_login_deferred(TRUE);
    CorvaxAccount *a = world_core_account("bob");
    // The signal makes the window look at the account again. The account is still connecting, so
    // the controls stay locked: the state decides, not the name of the signal.
    emit("signed-off");
    EXPECT_FALSE(gtk_widget_get_sensitive(part("edPassword"))) << "connecting";
    GtkWidget *ok = button_in("alignSignInButton");
    EXPECT_FALSE(gtk_image_button_get_enabled(ok));
    auto *image = static_cast<GtkImage *>(g_object_get_data(G_OBJECT(ok), "image-widget"));
    // Compares pointers: the image must show the very pixbuf that the button holds for its
    // insensitive state, so a button that is disabled but still looks enabled fails.
    EXPECT_EQ(gtk_image_get_pixbuf(image),
              gtk_image_button_get_pixbuf_by_state(ok, GTK_STATE_INSENSITIVE));

    // Signed on: the window closes; one opened while connected cannot be edited.
    loopback_finish_login(a);
    drain();
    EXPECT_EQ(login(), nullptr);
    open();
    EXPECT_FALSE(gtk_widget_get_sensitive(part("chkRunOnStartup"))) << "connected";
    // The first window is gone and its widgets with it, so the button and its image are fetched
    // again.
    ok = button_in("alignSignInButton");
    image = static_cast<GtkImage *>(g_object_get_data(G_OBJECT(ok), "image-widget"));
    EXPECT_FALSE(gtk_image_button_get_enabled(ok));

    // Signing off makes it editable again.
    wipe_accounts();
    EXPECT_TRUE(gtk_widget_get_sensitive(part("edPassword")));
    EXPECT_TRUE(gtk_widget_get_sensitive(part("chkRunOnStartup")));
    EXPECT_TRUE(gtk_image_button_get_enabled(ok));
    EXPECT_EQ(gtk_image_get_pixbuf(image),
              gtk_image_button_get_pixbuf_by_state(ok, GTK_STATE_NORMAL));
}

// The switch is stored the moment it is toggled, with no sign-in needed.
TEST_F(SignInTest, RunOnStartupSwitch)
{
    ostrel_accountSetRunOnStartup(world, FALSE);
    open();
    GtkToggleButton *check = GTK_TOGGLE_BUTTON(part("chkRunOnStartup"));
    EXPECT_FALSE(gtk_toggle_button_get_active(check));
    gtk_toggle_button_set_active(check, TRUE);
    EXPECT_TRUE(ostrel_accountGetRunOnStartup(world));
    gtk_toggle_button_set_active(check, FALSE);
    EXPECT_FALSE(ostrel_accountGetRunOnStartup(world));

    // A new window shows the stored switch without touching it.
    ostrel_accountSetRunOnStartup(world, TRUE);
    // While the old window exists, open() would just present it and the stored value would not be
    // read again.
    ostrel_hideLoginWindow();
    open();
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(part("chkRunOnStartup"))));
    EXPECT_TRUE(ostrel_accountGetRunOnStartup(world));
    // SetUp() does not reset this setting, so the test puts it back itself.
    ostrel_accountSetRunOnStartup(world, FALSE);
}

TEST_F(SignInTest, PrefillAndSilentSignInOnStart)
{
    // An e-mail alone fills only the e-mail.
    ostrel_accountSetEmail(world, "nobody@example.com");
    // Stored, but SetUp() left remembering switched off, so the password must not appear in the
    // form.
    ostrel_accountSetPassword(world, "whatever");
    open();
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(part("edEmail"))), "nobody@example.com");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(part("edPassword"))), "");
    EXPECT_FALSE(progress_shown());
    ostrel_hideLoginWindow();

    // Remembered password, current status offline: filled, but no sign-in by itself.
    ostrel_accountSetRememberPassword(world, TRUE);
    // Being offline is what holds back the automatic sign-in here; the same remembered data starts
    // one below, once the status is available.
    activate_status(CORVAX_STATUS_OFFLINE);
    int before = web().count("gamelogin.aspx");
    open();
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(part("edPassword"))), "whatever");
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(part("chkRememberPassword"))));
    EXPECT_FALSE(progress_shown());
    ostrel_hideLoginWindow();

    // A silent start signs in from a hidden window and does not show the friends list.
    // Nobody of that e-mail is registered; the refusal comes after the window is gone.
    ExpectLog refused("ostrel", LogLevel::Warning, kNotRegistered);
    ExpectLog closed("ostrel", LogLevel::Warning, "getUserIdAndNameFailed: login window closed?");
    activate_status(CORVAX_STATUS_AVAILABLE);
    // Hidden beforehand, so that finding it hidden at the end shows the silent sign-on did not
    // bring it up.
    gtk_widget_hide(blist_window());
    open(TRUE, FALSE);
    EXPECT_FALSE(gtk_widget_get_visible(login()));
    // This reads the widget's own visible flag, so it can be true although the window around it is
    // hidden.
    EXPECT_TRUE(gtk_widget_get_visible(part("vbProgress")));
    // Waits for the request to reach the service. The sign-on emitted next closes the window, and
    // the refusal then finds none, which is what the second expected warning reports.
    EXPECT_TRUE(run_until([&] { return web().count("gamelogin.aspx") == before + 1; }, 10000));
    emit("signed-on");
    EXPECT_EQ(login(), nullptr);
    drain();
    EXPECT_FALSE(gtk_widget_get_visible(blist_window()));
    EXPECT_TRUE(run_until([&] { return closed.count() > 0; }));
    destroy_message_dialogs();
}

// Puts the window in progress, hides it and opens it again with different arguments: the same
// window must return with its progress view intact.
TEST_F(SignInTest, SecondOpeningOnlyPresents)
{
    open();
    GtkWidget *first = login();
    emit("signing-on");
    gtk_widget_hide(first);
    ostrel_showLoginWindow(world, TRUE, "hat", "ostrel://x", TRUE, TRUE);
    EXPECT_EQ(login(), first);
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(first); }));
    EXPECT_TRUE(progress_shown());
    // Brings the form back without a dialog, unlike a connection error.
    emit("sign-on-failed");
    EXPECT_FALSE(progress_shown());
    // Still the creation's values: not silent, so a sign-on shows the friends list.
    emit("signed-on");
    EXPECT_TRUE(run_until([] { return gtk_widget_get_mapped(blist_window()); }));
}

// Both ways of closing must remove the window, and the signals that arrive afterwards must not
// open a dialog.
TEST_F(SignInTest, WindowManagerCloseAndCloseButton)
{
    open();
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    // As in key_release(), the event gets its own reference, which gdk_event_free() releases.
    ev->any.window = GDK_WINDOW(g_object_ref(login()->window));
    ev->any.send_event = TRUE;
    // Goes through GTK's main dispatch, where a delete event destroys the window unless a handler
    // stops it.
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    drain();
    EXPECT_EQ(login(), nullptr);
    emit("signing-on");
    emit_error(CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "late");
    EXPECT_TRUE(message_dialogs().empty());

    open();
    click_widget(button_in("alignCloseButton"));
    EXPECT_EQ(login(), nullptr);
}

// The close button works while the web service stalls and while the connection is being
// made: it ends the sign-in, and the answer that comes afterwards changes nothing.
TEST_F(SignInTest, CloseButtonCancelsTheSignInUnderWay)
{
    // Shared by both halves. It stops with the progress view showing and checks that the close
    // button, unlike the sign-in button, stays enabled.
    auto sign_in = [&] {
        open();
        type_into("edEmail", "bob@example.com");
        type_into("edPassword", "bobpass");
        click_widget(button_in("alignSignInButton"));
        ASSERT_TRUE(progress_shown());
        EXPECT_TRUE(gtk_image_button_get_enabled(button_in("alignCloseButton")));
    };

    // The web service answers only after the window is closed.
    web().rule("gamelogin.aspx", "late", "delay_ms=1500");
    sign_in();
    // Closing before the request has gone out would not test a late answer.
    ASSERT_TRUE(run_until([] { return web().count("gamelogin.aspx") == 1; }));
    click_widget(button_in("alignCloseButton"));
    EXPECT_EQ(login(), nullptr);
    EXPECT_FALSE(ostrel_accountIsConnecting(world));
    // Outlasts the 1500 delay, so the answer has arrived by the time the checks run; no core
    // account may come of it.
    run_for(2500);
    EXPECT_EQ(ostrel_accountGetCorvaxAccount(world), nullptr) << "the late answer was taken";
    EXPECT_TRUE(message_dialogs().empty());
    EXPECT_EQ(login(), nullptr);

    // The name is known and the connection is under way.
    ostrel_set_protocol_id_for_testing(LOOPBACK_PROTOCOL_ID);
    loopback_set_login_deferred(TRUE);
    sign_in();
    // An existing account is not enough: the connection must be under way, so that closing has
    // something to cancel.
    ASSERT_TRUE(run_until([&] {
        CorvaxAccount *a = ostrel_accountGetCorvaxAccount(world);
        return a != nullptr && corvax_account_is_connecting(a);
    }, 10000));
    click_widget(button_in("alignCloseButton"));
    EXPECT_EQ(login(), nullptr);
    plat_clock_advance(1);
    drain();
    EXPECT_FALSE(ostrel_accountIsConnecting(world));
    // Unlike in the first half, the core account exists by now. Cancelling keeps it and just
    // disconnects it.
    EXPECT_TRUE(corvax_account_is_disconnected(ostrel_accountGetCorvaxAccount(world)));
    EXPECT_TRUE(message_dialogs().empty());
}

// The press and release points are relative to the window: 110 - 60 = 50 and 90 - 60 = 30, the
// distance the window must travel.
TEST_F(SignInTest, DraggingMovesTheWindow)
{
    open();
    GtkWidget *w = login();
    int x0, y0;
    gtk_window_get_position(GTK_WINDOW(w), &x0, &y0);
    // Grab the title band, away from every control, and let go 50 right and 30 down.
    gdk_test_simulate_button(w->window, 60, 60, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(w->window, 110, 90, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    gdk_display_sync(gdk_display_get_default());
    // The move passes through the display server and comes back as events, so the loop must run
    // before the position is read again.
    run_for(200);
    int x1, y1;
    gtk_window_get_position(GTK_WINDOW(w), &x1, &y1);
    EXPECT_EQ(x1 - x0, 50);
    EXPECT_EQ(y1 - y0, 30);
}

// Follows a notice from its cause to the web request: a friend comes online, her tune names a
// place in the world, and the button in the resulting notice looks her up.
TEST_F(SignInTest, MeetIn3DFromANoticeAsksForTheWorldName)
{
    ostrel_accountSetEmail(world, "bob@example.com");
    ostrel_accountSetPassword(world, "bobpass");
    CorvaxAccount *me = world_core_account("bob");
    std::string alice = std::string("alice@") + ostrel_getIMServer();
    // The friend is added under an alias before her presence arrives; the notice must show "Alice
    // S." and not her address.
    loopback_inject_roster(me, alice.c_str(), "Alice S.", "Friends");
    loopback_inject_presence(me, alice.c_str(), "available", nullptr);
    plat_clock_advance(3001);
    loopback_inject_tune(me, alice.c_str(), "Garden", "ostrel://world/garden");
    drain();
    // The notice has no known name, so it is recognised as a visible toplevel that contains the
    // button.
    GtkWidget *notice = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next)
        if (gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
            find_by_name(GTK_WIDGET(l->data), "btnMeetIn3D"))
            notice = GTK_WIDGET(l->data);
    // Frees the list alone; the windows in it are not owned by the caller.
    g_list_free(tops);
    ASSERT_NE(notice, nullptr);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(find_by_name(notice, "lblPlayerName"))), "Alice S.");
    gtk_button_clicked(GTK_BUTTON(find_by_name(notice, "btnMeetIn3D")));
    EXPECT_TRUE(run_until([] { return web().count("peopleInGame.aspx") > 0; }, 10000));
    std::string log = web().requests();
    // The ampersand closes the value, so a longer name such as "alice2" or a full address would
    // not match.
    EXPECT_NE(log.find("user=alice&"), std::string::npos) << log;
    for (int i = 0; i < 4; i++)
        plat_clock_advance(10000);
    destroy_message_dialogs();
}

} // namespace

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
/* Presences through the loopback, saved statuses and pounces. */

#include <corvax/blist.h>
#include <corvax/pounce.h>
#include <corvax/prefs.h>
#include <corvax/savedstatus.h>
#include <corvax/signals.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loopback.h"
#include "model_env.h"
#include "testsupport.h"

using namespace coremodel_test;

namespace {

// Drives a contact list, connections, saved statuses and pounces through the loopback protocol and
// compares what the model reports with expected text. Signal handlers turn each callback into one
// short string and append it to a log, so a test can compare order and content in one step. The
// presence tests reach their log through a global pointer that the fixture sets and clears. The
// pounce test keeps a second log with its own pointer. Saved statuses are checked by asking the
// model directly, also across a restart. State is wiped after each test, since the model is shared
// by the whole process.
std::vector<std::string> *g_events;
// Only the address matters: it is the key under which SetUp() connects the handlers and TearDown()
// drops them all at once.
int g_handle;

// An event that comes while no fixture owns a log is dropped.
void ev(const std::string &e)
{
    if (g_events != nullptr)
        g_events->push_back(e);
}

void signed_on(CorvaxBuddy *b) { ev(std::string("on:") + corvax_buddy_get_name(b)); }
void signed_off(CorvaxBuddy *b) { ev(std::string("off:") + corvax_buddy_get_name(b)); }

// An independent status, such as a tune, also carries its state, title and URL, as in "status:tune
// active in Park|u". A missing attribute becomes an empty string, so a stopped tune reads
// "status:tune inactive |".
void status_changed(CorvaxBuddy *b, CorvaxStatus *old_status, CorvaxStatus *new_status)
{
    std::string e = std::string("status:") + corvax_status_get_id(new_status);
    if (corvax_status_is_independent(new_status)) {
        const char *t = corvax_status_get_attr_string(new_status, CORVAX_TUNE_TITLE);
        const char *u = corvax_status_get_attr_string(new_status, CORVAX_TUNE_URL);
        e += std::string(corvax_status_is_active(new_status) ? " active " : " inactive ") +
             (t ? t : "") + "|" + (u ? u : "");
    }
    ev(e);
}

// One handler serves three signals: the user data given when connecting is the literal to log,
// which is only read here.
void conn_event(CorvaxConnection *gc, void *data)
{
    ev(static_cast<const char *>(data));
}

void conn_error(CorvaxConnection *, CorvaxConnectionError reason, const char *text)
{
    ev("error:" + std::to_string(reason) + ":" + text);
}

class Presence : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before any handler is connected, and SetUp() makes no account, so a test's log
        // starts with its first sign-on.
        g_events = &events_;
        void *bl = corvax_blist_get_handle();
        corvax_signal_connect(bl, "buddy-signed-on", &g_handle, CORVAX_CALLBACK(signed_on), nullptr);
        corvax_signal_connect(bl, "buddy-signed-off", &g_handle, CORVAX_CALLBACK(signed_off), nullptr);
        corvax_signal_connect(bl, "buddy-status-changed", &g_handle, CORVAX_CALLBACK(status_changed),
                              nullptr);
        void *cn = corvax_connections_get_handle();
        corvax_signal_connect(cn, "signing-on", &g_handle, CORVAX_CALLBACK(conn_event),
                              (void *)"signing-on");
        corvax_signal_connect(cn, "signed-on", &g_handle, CORVAX_CALLBACK(conn_event),
                              (void *)"signed-on");
        corvax_signal_connect(cn, "signed-off", &g_handle, CORVAX_CALLBACK(conn_event),
                              (void *)"signed-off");
        corvax_signal_connect(cn, "connection-error", &g_handle, CORVAX_CALLBACK(conn_error), nullptr);
    }

    void TearDown() override
    {
        // The handlers go first and the pointer next, so that signals raised by the wipe cannot
        // add to the log.
        corvax_signals_disconnect_by_handle(&g_handle);
        g_events = nullptr;
        wipe_model();
    }

    std::vector<std::string> events_;
};

TEST_F(Presence, SignOnAndBuddyPresenceAndTune)
{
    // new_account() also signs the account on, which is why both connection events are already in
    // the log.
    CorvaxAccount *a = new_account("me");
    EXPECT_EQ(events_, (std::vector<std::string>{"signing-on", "signed-on"}));
    loopback_inject_roster(a, "Pal", "Old Pal", "Friends");
    // Found although the roster said "Pal": the lookup ignores case. The events below still carry
    // the name as the roster wrote it.
    CorvaxBuddy *b = corvax_find_buddy(a, "pal");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(corvax_buddy_get_alias(b), "Old Pal");
    events_.clear();

    loopback_inject_presence(a, "pal", "away", "lunch");
    loopback_inject_tune(a, "pal", "in Plaza", "ostrel://world/plaza.zone");
    loopback_inject_tune(a, "pal", "in Park", "ostrel://world/park.zone");
    loopback_inject_tune(a, "pal", nullptr, nullptr);
    loopback_inject_presence(a, "pal", "offline", nullptr);
    // Five injections make seven events. The first presence brings the buddy online and the last
    // takes it offline, and each of these logs the sign-on or sign-off before the status change.
    std::vector<std::string> want = {
        "on:Pal", "status:away",
        "status:tune active in Plaza|ostrel://world/plaza.zone",
        "status:tune active in Park|ostrel://world/park.zone",
        "status:tune inactive |",
        "off:Pal", "status:offline"};
    EXPECT_EQ(events_, want);
    /* The same tune twice is no change. */
    events_.clear();
    loopback_inject_presence(a, "pal", "available", nullptr);
    loopback_inject_tune(a, "pal", "in Park", "u");
    loopback_inject_tune(a, "pal", "in Park", "u");
    // Counts one entry rather than comparing the whole log, because the presence injected above
    // adds events of its own.
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "status:tune active in Park|u"), 1);
    EXPECT_TRUE(corvax_presence_is_online(corvax_buddy_get_presence(b)));

    /* Going offline takes every buddy offline. */
    events_.clear();
    corvax_account_disconnect(a);
    EXPECT_FALSE(corvax_presence_is_online(corvax_buddy_get_presence(b)));
    EXPECT_NE(std::find(events_.begin(), events_.end(), "off:Pal"), events_.end());
    // The connection's own event is last, so buddies are reported offline before the account is
    // reported signed off.
    EXPECT_EQ(events_.back(), "signed-off");
}

// Each case fails a sign-on, checks the stored error and the signal, then signs the same account
// on successfully.
TEST_F(Presence, FailuresCarryTheirReasonAndFatalOnesAreMarked)
{
    // The first text speaks of authentication yet is not fatal: the reason code decides, not the
    // wording.
    struct Case {
        CorvaxConnectionError reason;
        const char *text;
        bool fatal;
    } cases[] = {
        {CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "Temporary Authentication Failure", false},
        {CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED, "Not authorized", true},
        {CORVAX_CONNECTION_ERROR_CERT_UNTRUSTED, "Untrusted", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        events_.clear();
        // Has to be set before new_account(), whose sign-on is the one meant to fail.
        loopback_set_login_failure(c.reason, c.text);
        CorvaxAccount *a = new_account("failing");
        drain();
        EXPECT_TRUE(corvax_account_is_disconnected(a));
        EXPECT_EQ(corvax_connection_error_is_fatal(c.reason), c.fatal);
        const CorvaxConnectionErrorInfo *err = corvax_account_get_current_error(a);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(err->type, c.reason);
        EXPECT_STREQ(err->description, c.text);
        std::string want = "error:" + std::to_string(c.reason) + ":" + c.text;
        EXPECT_NE(std::find(events_.begin(), events_.end(), want), events_.end());
        /* A later sign-on clears it. */
        loopback_set_login_failure(-1, nullptr);
        // From here on err must not be used, since a successful sign-on leaves the account without
        // a current error.
        corvax_account_connect(a);
        EXPECT_TRUE(corvax_account_is_connected(a));
        EXPECT_EQ(corvax_account_get_current_error(a), nullptr);
        // Every case uses the account name "failing", so the model is emptied before the next one.
        wipe_model();
    }
}

class SavedStatuses : public ::testing::Test {
protected:
    void TearDown() override { wipe_model(); }
};

TEST_F(SavedStatuses, RoundTripUniqueKeysAndTransientLookup)
{
    CorvaxSavedStatus *work = corvax_savedstatus_new("Working", CORVAX_STATUS_UNAVAILABLE);
    ASSERT_NE(work, nullptr);
    corvax_savedstatus_set_message(work, "Busy <b>now</b>");
    EXPECT_EQ(corvax_savedstatus_new("Working", CORVAX_STATUS_AWAY), nullptr); /* title taken */
    // Without a title the status is transient, and its title is made up on request: from the first
    // line of the message, here "Out for lunch", or from the type when there is no message, here
    // "Available".
    CorvaxSavedStatus *t1 = corvax_savedstatus_new(nullptr, CORVAX_STATUS_AWAY);
    corvax_savedstatus_set_message(t1, "Out for lunch\nback at 2");
    CorvaxSavedStatus *t2 = corvax_savedstatus_new(nullptr, CORVAX_STATUS_AVAILABLE);
    /* Made in the same second, yet their keys differ. */
    EXPECT_NE(corvax_savedstatus_get_creation_time(work), corvax_savedstatus_get_creation_time(t1));
    EXPECT_NE(corvax_savedstatus_get_creation_time(t1), corvax_savedstatus_get_creation_time(t2));
    EXPECT_STREQ(corvax_savedstatus_get_title(t1), "Out for lunch");
    EXPECT_STREQ(corvax_savedstatus_get_title(t2), "Available");
    // Kept by value, so that nothing after the restart has to go through the old pointer.
    time_t t1_key = corvax_savedstatus_get_creation_time(t1);

    restart_model();

    CorvaxSavedStatus *w = corvax_savedstatus_find("Working");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(corvax_savedstatus_get_type(w), CORVAX_STATUS_UNAVAILABLE);
    EXPECT_STREQ(corvax_savedstatus_get_message(w), "Busy <b>now</b>");
    // Type and whole message must both match, including the second line that the title leaves out.
    // A null message finds the transient status that has none, and no match gives null.
    CorvaxSavedStatus *lunch = corvax_savedstatus_find_transient_by_type_and_message(
        CORVAX_STATUS_AWAY, "Out for lunch\nback at 2");
    ASSERT_NE(lunch, nullptr);
    EXPECT_EQ(corvax_savedstatus_get_creation_time(lunch), t1_key);
    EXPECT_EQ(corvax_savedstatus_find_by_creation_time(t1_key), lunch);
    EXPECT_NE(corvax_savedstatus_find_transient_by_type_and_message(CORVAX_STATUS_AVAILABLE, nullptr),
              nullptr);
    EXPECT_EQ(corvax_savedstatus_find_transient_by_type_and_message(CORVAX_STATUS_AWAY, "other"),
              nullptr);
}

TEST_F(SavedStatuses, ActivatingSetsEveryEnabledAccount)
{
    CorvaxAccount *a = new_account("one");
    CorvaxAccount *b = new_account("two");
    CorvaxSavedStatus *s = corvax_savedstatus_new(nullptr, CORVAX_STATUS_AWAY);
    corvax_savedstatus_set_message(s, "gone");
    // Activated after its message is set, so that both accounts receive type and text together.
    corvax_savedstatus_activate(s);
    for (CorvaxAccount *acc : {a, b}) {
        CorvaxStatus *st = corvax_account_get_active_status(acc);
        EXPECT_STREQ(corvax_status_get_id(st), "away");
        EXPECT_STREQ(corvax_status_get_attr_string(st, "message"), "gone");
    }
    EXPECT_EQ(corvax_savedstatus_get_current(), s);
    CorvaxSavedStatus *off = corvax_savedstatus_new(nullptr, CORVAX_STATUS_OFFLINE);
    // An offline status does more than change the status: it disconnects the accounts.
    corvax_savedstatus_activate(off);
    EXPECT_TRUE(corvax_account_is_disconnected(a));
    EXPECT_TRUE(corvax_account_is_disconnected(b));
}

// Unlike g_events this is not checked for null, so it must point to a live log as long as a pounce
// can fire or be freed.
std::vector<std::string> *g_pounce_log;

// The events are logged as a number: 1 for the sign-on and 512 for the received message in the
// test below.
void pounce_fired(CorvaxPounce *p, CorvaxPounceEvent events, void *)
{
    g_pounce_log->push_back(std::string("fire:") + corvax_pounce_get_pouncee(p) + ":" +
                            std::to_string(events));
}

void pounce_freed(CorvaxPounce *p)
{
    /* Still whole when the UI hears of it. */
    g_pounce_log->push_back(std::string("free:") + corvax_pounce_get_pouncee(p));
}

// There is no fixture here, so the clean-up stands at the end of the body.
TEST(Pounces, LoadedFromTheUserFolderFiredAndDestroyedUnlessRecurring)
{
    std::vector<std::string> log;
    g_pounce_log = &log;
    corvax_pounces_register_handler("pounce-test", pounce_fired, nullptr, pounce_freed);
    CorvaxAccount *a = new_account("me");
    loopback_inject_roster(a, "once", nullptr, nullptr);
    loopback_inject_roster(a, "always", nullptr, nullptr);

    /* Written as an earlier run would have left it. */
    corvax_pounces_uninit();
    // The text starts right after the opening parenthesis because an XML declaration must be the
    // very first thing in a document. Protocol and name have to match the account made above. The
    // third pounce names an account that does not exist.
    ostrel_test::write_file(user_dir() + "/pounces.xml", R"(<?xml version='1.0' encoding='UTF-8' ?>
<pounces version='1.0'>
 <pounce ui='pounce-test'>
  <account protocol='vexo-loopback'>me</account>
  <pouncee>once</pouncee>
  <events><event type='sign-on'/></events>
  <actions><action type='popup-notify'><param name='reason'>hi</param></action></actions>
 </pounce>
 <pounce ui='pounce-test'>
  <account protocol='vexo-loopback'>me</account>
  <pouncee>always</pouncee>
  <options><option type='on-away'/></options>
  <events><event type='sign-on'/><event type='message-received'/></events>
  <save/>
 </pounce>
 <pounce ui='pounce-test'>
  <account protocol='vexo-loopback'>nobody</account>
  <pouncee>x</pouncee>
  <events><event type='sign-on'/></events>
 </pounce>
</pounces>
)");
    corvax_pounces_init();
    // Registered again after the new start and before loading, under the name that the ui
    // attributes in the file refer to.
    corvax_pounces_register_handler("pounce-test", pounce_fired, nullptr, pounce_freed);
    {
        ostrel_test::ExpectLog skipped("pounce", ostrel_test::LogLevel::Warning,
                                       "Skipping a pounce whose account or buddy is unknown");
        // Succeeds although one entry is skipped: two of the three pounces remain.
        ASSERT_TRUE(corvax_pounces_load());
    }
    ASSERT_EQ(g_list_length(corvax_pounces_get_all()), 2u);
    CorvaxPounce *once = corvax_find_pounce(a, "once", CORVAX_POUNCE_SIGNON);
    ASSERT_NE(once, nullptr);
    EXPECT_TRUE(corvax_pounce_action_is_enabled(once, "popup-notify"));
    EXPECT_STREQ(corvax_pounce_action_get_attribute(once, "popup-notify", "reason"), "hi");
    EXPECT_FALSE(corvax_pounce_get_save(once));
    CorvaxPounce *always = corvax_find_pounce(a, "always", CORVAX_POUNCE_MESSAGE_RECEIVED);
    ASSERT_NE(always, nullptr);
    EXPECT_EQ(corvax_pounce_get_options(always), CORVAX_POUNCE_OPTION_AWAY);

    loopback_inject_presence(a, "once", "available", nullptr);
    // The pounce has no save element, so it is destroyed right after firing, and the pointer once
    // is dead from here on.
    EXPECT_EQ(log, (std::vector<std::string>{"fire:once:1", "free:once"}));
    EXPECT_EQ(corvax_find_pounce(a, "once", CORVAX_POUNCE_SIGNON), nullptr);

    /* "always" fires only while the member is away, and stays. */
    log.clear();
    loopback_inject_presence(a, "always", "available", nullptr);
    // The account is still available, so the on-away option holds the pounce back without using it
    // up.
    EXPECT_TRUE(log.empty());
    corvax_account_set_status(a, "away", TRUE, nullptr);
    loopback_inject_im(a, "always", "psst", (CorvaxMessageFlags)0);
    EXPECT_EQ(log, (std::vector<std::string>{"fire:always:512"}));
    // Looked up by its other event: firing for a message leaves the sign-on event in place too.
    EXPECT_NE(corvax_find_pounce(a, "always", CORVAX_POUNCE_SIGNON), nullptr);

    corvax_pounces_unregister_handler("pounce-test");
    // The recurring pounce is still there at this point, so the log pointer is cleared only after
    // the wipe, as freeing a pounce writes to it.
    wipe_model();
    g_pounce_log = nullptr;
}

} // namespace

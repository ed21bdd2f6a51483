/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// For tests that run the core with the loopback protocol and the front end's friends list:
// accounts that sign on at once, a main loop run on the virtual clock, and a clean list.

#include <corvax/account.h>
#include <corvax/core.h>

#include <string>

namespace ostrel_test {

// Starts the core in a fresh user folder named folder, on the virtual clock and the front
// end's event loop, with the loopback protocol and the friends list shown; FALSE when the
// core or the protocol did not start. ops is the program's start-up as the test runs it.
bool start_core_with_friends_list(const char *folder, CorvaxCoreUiOps *ops,
                                  const char *ui = "gtk-yelt");
// Wipes the list and quits the core.
void stop_core();
// A window test area's main: the toolkit, then its tests with the core started as above in
// folder around them.
int run_window_tests(int argc, char **argv, const char *folder, CorvaxCoreUiOps *ops);

// The same start against the test XMPP server (the environment of the Prosody fixtures) on the
// real clock: the XMPP plug-in from the build's tree, the server's certificate trusted as a
// member would after accepting it once, and the friends list shown.
bool start_core_over_xmpp(const char *folder, CorvaxCoreUiOps *ops, const char *ui = "gtk-yelt");
// The XMPP account of a member of the test server (password "<user>-secret"), added once.
CorvaxAccount *xmpp_account(const std::string &user, const std::string &resource);
// Enables the account for ui and waits until it signed on; FALSE after 20 s.
bool xmpp_sign_on(CorvaxAccount *account, const char *ui = "gtk-yelt");

// A new loopback account with a password, enabled for the UI id and signed on.
CorvaxAccount *loopback_account(const char *name, const char *ui = "gtk-yelt");
// Runs the main loop until nothing is pending, moves the virtual clock by ms, runs it again.
void drain_clock(guint64 advance_ms = 0);
// Removes every account, contact and chat, and every group but the friends list's own.
void wipe_blist();

} // namespace ostrel_test

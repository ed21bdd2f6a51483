/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

/* The conversation windows as their tests see them: the core started once per process on a
 * fresh user folder with the loopback protocol, and the front end's modules started in the
 * program's order (stock icons, friends list, conversations, tray) on the virtual clock. Each
 * test gets a fresh signed-on account "me" and leaves no conversation behind. */

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/conversation.h>

#include "gtkconv.h"

#include <functional>
#include <string>
#include <vector>

namespace conv_test {

extern const char *const kUi;

/* Runs the main loop until nothing is pending, then the virtual clock by ms. */
void drain(guint64 advance_ms = 0);

/* A new signed-on loopback account. */
CorvaxAccount *new_account(const char *name);
/* Destroys every conversation and account, puts the preferences back. */
void wipe();

/* A roster entry, online. */
CorvaxBuddy *add_friend(CorvaxAccount *account, const char *who, const char *alias = nullptr,
                        const char *group = "Buddies");

/* An incoming message from who; returns the IM it landed in. */
CorvaxConversation *receive(CorvaxAccount *account, const char *who, const char *text,
                            CorvaxMessageFlags flags = CORVAX_MESSAGE_RECV);

MoxtelConversation *pane(CorvaxConversation *conv);
/* The history's text, and the input's. */
std::string history_text(CorvaxConversation *conv);
std::string entry_text(CorvaxConversation *conv);
/* Types text into the input as a member does (key events), and presses Return. */
void type_text(CorvaxConversation *conv, const std::string &text);
void press_key(GtkWidget *widget, guint keyval, GdkModifierType state = GdkModifierType(0));
void send_line(CorvaxConversation *conv, const std::string &text);

/* The windows of the window list. */
std::vector<MoxtelWindow *> windows();

/* A chat joined on the account, with the participants given. */
CorvaxConversation *join_chat(CorvaxAccount *account, const char *room,
                              const std::vector<std::string> &members = {});

/* Writes a PNG of the window under the build folder's "screenshots". */
std::string screenshot_window(const std::string &name, GtkWidget *window);
std::string screenshot_area(const std::string &name, int x, int y, int w, int h);

/* A test with its own signed-on account "me"; handlers it connects under itself and every
 * conversation go with it. */
class ConvTest : public ::testing::Test {
protected:
    CorvaxAccount *me = nullptr;
    virtual const char *account_name() const { return "me@ostrel.test"; }
    void SetUp() override { me = new_account(account_name()); }
    void TearDown() override;
};

/* Counts emissions of one of the module's own signals while alive. */
class SignalCounter {
public:
    explicit SignalCounter(const char *signal);
    ~SignalCounter();
    int count = 0;
    void *last = nullptr;
};

} // namespace conv_test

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

// The hidden message window as other programs of the member reach it: the request to show
// the tray's window, and addresses handed to the core's handler of their scheme, with what
// is refused.

#include "desktop_env.h"
#include "tray_env.h"
#include "winmoxtel.h"

#include "gtklogin.h"
#include "ostrel.h"

#include <corvax/core.h>
#include <corvax/signals.h>
#include <platform/hwnd.h>

#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "testsupport.h"

using desktop_test::send_from_outside;

namespace {

int handler_handle;

struct Handled {
    std::string proto, cmd;
    std::map<std::string, std::string> params;
};
std::vector<Handled> handled;

// Plays a plug-in that handles the "test" scheme.
gboolean test_uri_handler(const char *proto, const char *cmd, GHashTable *params)
{
    if (g_strcmp0(proto, "test") != 0)
        return FALSE;
    Handled h{proto, cmd != nullptr ? cmd : "", {}};
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, params);
    while (g_hash_table_iter_next(&it, &k, &v))
        h.params[static_cast<const char *>(k)] = static_cast<const char *>(v);
    handled.push_back(h);
    return TRUE;
}

std::string hex(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char b[3];
        g_snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

std::string window_class() { return std::string(WINMOXTEL_MSG_CLASS) + "_3296"; }

desktop_test::SenderResult send(guint msg, const std::string &data, const std::string &lparam = "0",
                                bool foreign = false)
{
    std::vector<std::string> args{window_class(), WINMOXTEL_MSG_TITLE, std::to_string(msg),
                                  data.empty() ? "-" : hex(data), lparam};
    if (foreign)
        args.push_back("foreign");
    return send_from_outside(args);
}

std::string answer(PlatLResult r) { return "answer " + std::to_string(r); }

class MessageWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        handled.clear();
        corvax_signal_connect(corvax_get_core(), "uri-handler", &handler_handle, CORVAX_CALLBACK(test_uri_handler),
                              nullptr);
    }
    void TearDown() override
    {
        corvax_signals_disconnect_by_handle(&handler_handle);
        ostrel_hideLoginWindow();
        tray_test::drain();
    }
};

TEST_F(MessageWindow, IsFoundByItsClassAndTitle)
{
    PlatHwnd h = winmoxtel_get_message_window();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(plat_hwnd_find(window_class().c_str(), WINMOXTEL_MSG_TITLE), h);
}

TEST_F(MessageWindow, FocusRequestActsAsAClickOnTheTray)
{
    // Nobody is signed in: a click on the tray opens the sign-in.
    ASSERT_EQ(ostrel_getLoginWindow(), nullptr);
    auto r = send(WINMOXTEL_MSG_FOCUS_BLIST, "");
    EXPECT_EQ(r.output, answer(TRUE));
    tray_test::drain();
    EXPECT_NE(ostrel_getLoginWindow(), nullptr);
}

TEST_F(MessageWindow, AnAddressReachesTheHandlerOfItsScheme)
{
    auto r = send(WINMOXTEL_MSG_PROTOCOL_HANDLER, "test:room?name=Central%20Plaza&Mode=walk");
    EXPECT_EQ(r.output, answer(TRUE));
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].cmd, "room");
    EXPECT_EQ(handled[0].params["name"], "Central Plaza");
    EXPECT_EQ(handled[0].params["mode"], "walk");
}

TEST_F(MessageWindow, RefusesWhatIsNoAcceptableAddress)
{
    using ostrel_test::LogLevel;
    struct Case {
        const char *what;
        std::string data;
        std::string lparam;
        const char *category;
        LogLevel level;
        const char *log;
    } cases[] = {
        {"no bytes, an address in lParam", "", "140737488355328", "winmoxtel", LogLevel::Warning, "* no address"},
        {"a NUL inside", std::string("test:a\0b", 8), "0", "winmoxtel", LogLevel::Warning, "* NUL in the address"},
        {"not UTF-8", "test:\xff\xfe", "0", "winmoxtel", LogLevel::Warning, "* address is not UTF-8"},
        {"a line feed", "test:a\nb", "0", "winmoxtel", LogLevel::Warning, "* control character in the address"},
        {"one byte too long", "test:" + std::string(WINMOXTEL_MAX_URI - 4, 'a'), "0", "winmoxtel", LogLevel::Warning,
         "* address too long"},
        {"no scheme", "just text", "0", "protocolhandler", LogLevel::Error, "Invalid protocol handler URI"},
        {"a scheme that is no scheme", "1test:open", "0", "protocolhandler", LogLevel::Error,
         "Invalid protocol handler URI"},
        {"a scheme nobody handles", "zzz:open", "0", nullptr, LogLevel::Warning, nullptr},
    };
    for (const auto &c : cases) {
        std::unique_ptr<ostrel_test::ExpectLog> refused;
        if (c.log != nullptr)
            refused = std::make_unique<ostrel_test::ExpectLog>(c.category, c.level, c.log);
        auto r = send(WINMOXTEL_MSG_PROTOCOL_HANDLER, c.data, c.lparam);
        EXPECT_EQ(r.output, answer(PLAT_E_FAIL)) << c.what;
    }
    EXPECT_TRUE(handled.empty());
    // The longest address that is taken.
    auto r = send(WINMOXTEL_MSG_PROTOCOL_HANDLER, "test:" + std::string(WINMOXTEL_MAX_URI - 5, 'a'));
    EXPECT_EQ(r.output, answer(TRUE));
}

TEST_F(MessageWindow, ProgramsOfAnotherUserAreRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // Either end may refuse first: the window's side says so when it saw the sender.
    ostrel_test::ExpectLog refused("", ostrel_test::LogLevel::Warning, "hwnd: refused a message from another user",
                                   ostrel_test::ExpectLog::Optional);
    auto r = send(WINMOXTEL_MSG_PROTOCOL_HANDLER, "test:open", "0", true);
    EXPECT_EQ(r.status, 3) << r.output;
    ostrel_test::run_for(100);
    EXPECT_TRUE(handled.empty());
}

} // namespace

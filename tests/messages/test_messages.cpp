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

// What the world layer does with the member's private messages as the core carries them.

#include "config.h"
#include "oaccount.h"
#include "ostrel.h"
#include "ostrel_bridge.h"

#include <corvax/account.h>
#include <corvax/conversation.h>

#include <gtest/gtest.h>

#include "debuglog.h"
#include "loopback.h"
#include "testsupport.h"
#include "tray_env.h"

#include <string>

using namespace tray_test;
using namespace ostrel_test;

namespace {

class MessagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DebugLog::install(); }

    void SetUp() override
    {
        wipe_accounts();
        activate_status(CORVAX_STATUS_AVAILABLE);
        me = world_core_account("bob");
        peer = std::string("alice@") + ostrel_getIMServer();
        DebugLog::clear();
    }
    void TearDown() override
    {
        ostrel_bridge_set_client(0);
        wipe_accounts();
    }

    // Sends as the member does and gives back what went to the server.
    std::string send(const std::string &to, const char *text)
    {
        CorvaxConversation *conv = corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, to.c_str());
        corvax_conv_im_send(CORVAX_CONV_IM(conv), text);
        drain();
        const LoopbackRecord *r = loopback_last("im");
        std::string sent = r != nullptr && r->text != nullptr ? r->text : "";
        corvax_conversation_destroy(conv);
        return sent;
    }

    CorvaxAccount *me = nullptr;
    std::string peer;
};

TEST_F(MessagesTest, ReceivedAndSentMessagesAreLoggedUnchanged)
{
    loopback_inject_im(me, (peer + "/home").c_str(), "hello", CorvaxMessageFlags(0));
    drain();
    EXPECT_TRUE(DebugLog::has("Recv: (raw) " + peer + "/home -> bob: hello\n", CORVAX_DEBUG_MISC)) << DebugLog::all();
    EXPECT_TRUE(DebugLog::has("Recv: [3296] alice: hello\n", CORVAX_DEBUG_INFO));

    EXPECT_EQ(send(peer, "hi there"), "hi there");
    EXPECT_TRUE(DebugLog::has("Sent: (raw) bob -> " + peer + ": hi there\n"));
    EXPECT_TRUE(DebugLog::has("Sent: [3296] alice <- hi there\n", CORVAX_DEBUG_INFO));
    EXPECT_TRUE(DebugLog::has("Sent: VLQClient not connected\n"));

    // A peer of another game is only noted.
    DebugLog::clear();
    ExpectLog elsewhere("ostrel", LogLevel::Warning, "Recv: game ID mismatch: local=3296, peer=0(im.elsewhere.example)");
    loopback_inject_im(me, "carol@im.elsewhere.example", "hey", CorvaxMessageFlags(0));
    drain();
    EXPECT_TRUE(DebugLog::has("Recv: game ID mismatch: local=3296, peer=0(im.elsewhere.example)\n",
                              CORVAX_DEBUG_WARNING))
        << DebugLog::all();
    EXPECT_FALSE(DebugLog::has("Recv: ["));

    // Another account's messages are not the member's.
    CorvaxAccount *other = corvax_account_new("eve@example.org/", LOOPBACK_PROTOCOL_ID);
    corvax_account_set_password(other, "x");
    corvax_accounts_add(other);
    corvax_account_set_enabled(other, kUi, TRUE);
    drain();
    ExpectLog unrecognised("ostrel", LogLevel::Error, "Unrecognized account from corvax signal - modified client?");
    loopback_inject_im(other, (peer + "/home").c_str(), "psst", CorvaxMessageFlags(0));
    drain();
    EXPECT_TRUE(DebugLog::has("Unrecognized account from corvax signal - modified client?\n", CORVAX_DEBUG_ERROR));
}

// Only an account that names its game marks messages for the linked 3D client.
TEST_F(MessagesTest, OutgoingMarkerForThe3DClient)
{
    EXPECT_EQ(send(peer, "plain"), "plain");
    corvax_account_set_int(me, "gameId", 3296);
    EXPECT_EQ(send(peer, "no client"), "no client");
    EXPECT_TRUE(DebugLog::has("Sending: VLQClient not connected, do not alter message\n"));
    ostrel_bridge_set_client(1234);
    EXPECT_EQ(send(peer, "to the world"), "to the world@&gt;Q");
    EXPECT_EQ(send(peer, "@&lt;Q: from the world"), "@&lt;Q: from the world");
    EXPECT_TRUE(DebugLog::has("Sending: message was originated from 3D, skip\n"));
    EXPECT_TRUE(DebugLog::has("Sent: message was originated from 3D, skip\n"));
    ExpectLog sending("ostrel", LogLevel::Warning, "Sending: game ID mismatch: local=3296, peer=0(im.elsewhere.example)");
    ExpectLog sent("ostrel", LogLevel::Warning, "Sent: game ID mismatch: local=3296, peer=0(im.elsewhere.example)");
    EXPECT_EQ(send("carol@im.elsewhere.example", "elsewhere"), "elsewhere");
    EXPECT_TRUE(DebugLog::has("Sending: game ID mismatch: local=3296, peer=0(im.elsewhere.example)\n"));
}

} // namespace

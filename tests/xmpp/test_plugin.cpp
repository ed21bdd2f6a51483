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
// The "vexo-jabber" plug-in driven through the core against the test Prosody: the core's real
// accounts, buddy list and conversations on both ends, and a bare gloox client where another
// resource of a member has to change the roster behind the core's back.

#include "gioconnection.h"
#include "tlspool.h"
#include "harness.h"
#include "botdriver.h"
#include "testsupport.h"

#include <corvax/buddyicon.h>
#include <corvax/cmds.h>
#include <corvax/imgstore.h>
#include <corvax/plugin.h>
#include <corvax/roomlist.h>
#include <corvax/vexo.h>
#include <corvax/server.h>
#include <corvax/util.h>
#include <corvax/status.h>

#include <gloox/client.h>
#include <gloox/error.h>
#include <gloox/message.h>
#include <gloox/mucroom.h>
#include <gloox/connectionlistener.h>
#include <gloox/rosterlistener.h>
#include <gloox/rostermanager.h>
#include <gloox/tlsdefault.h>
#include <gtest/gtest.h>
#include <gmodule.h>

#include <memory>

using namespace xmpptest;
using ostrel_test::run_for;

namespace {

// Drives real accounts through the core and checks what comes back. All tests share one core, one
// server and the record behind rec(), so a test starts with whatever earlier ones left there. It
// therefore notes the length of a record list, or clears it, then acts, then runs the main loop
// through wait_for until a new entry or the expected state shows, and only then asserts. Pair
// supplies two signed-on friends, while Peer and the bot act from outside the core.
class Env : public ::testing::Environment {
public:
    void SetUp() override { core_start(); }
    void TearDown() override { core_stop(); }
};
// The variable exists for its initialiser: the environment has to be registered before the tests
// run, and static initialisation sees to that without a main() here. GoogleTest takes ownership of
// the Env, so it must not be deleted.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Env);

// Another resource of a member, outside the core: a plain gloox client on the same transport.
struct Peer : gloox::ConnectionListener, gloox::RosterListener {
    std::unique_ptr<gloox::Client> client;
    // Sign-on is complete only when both are true. The roster arrives after the stream is up, and
    // until then item() returns null even for known contacts.
    bool connected = false, has_roster = false;
    int pushes = 0;
    // The client keeps raw pointers to this object as its listener, so the Peer must stay where it
    // was built for as long as the client lives. A failed sign-on shows up as the timeout of the
    // wait below.
    explicit Peer(const std::string &user)
    {
        client = peer_client(user, "peer");
        client->registerConnectionListener(this);
        // False makes subscription requests asynchronous: gloox then sends no answer from the
        // return value of handleSubscriptionRequest(), so a request that also reaches this
        // resource stays open.
        client->rosterManager()->registerRosterListener(this, false);
        // False returns at once instead of entering gloox's own receive loop. The main loop that
        // wait_for runs does the reading, for this client and for the core alike.
        client->connect(false);
        wait_for([&] { return connected && has_roster; }, "the peer's sign-on");
    }
    ~Peer() override
    {
        // Unregistering comes first so that disconnect() does not report back into an object that
        // is being destroyed. The client itself goes afterwards, with the unique_ptr.
        client->removeConnectionListener(this);
        client->disconnect();
    }
    // Null when the user is not on the roster. The item belongs to the roster manager and is gone
    // after a removal, so callers fetch it again for each use instead of keeping the pointer.
    gloox::RosterItem *item(const std::string &user)
    {
        return client->rosterManager()->getRosterItem(gloox::JID(jid(user)));
    }
    void onConnect() override { connected = true; }
    void onDisconnect(gloox::ConnectionError) override { connected = false; }
    // Returning false makes gloox drop the connection, so a certificate problem ends as a timeout
    // in the constructor.
    bool onTLSConnect(const gloox::CertInfo &info) override { return info.status == gloox::CertOk; }
    void handleItemAdded(const gloox::JID &) override { pushes++; }
    void handleItemSubscribed(const gloox::JID &) override { pushes++; }
    void handleItemRemoved(const gloox::JID &) override { pushes++; }
    void handleItemUpdated(const gloox::JID &) override { pushes++; }
    void handleItemUnsubscribed(const gloox::JID &) override { pushes++; }
    void handleRoster(const gloox::Roster &) override { has_roster = true; }
    void handleRosterPresence(const gloox::RosterItem &, const std::string &, gloox::Presence::PresenceType,
                              const std::string &) override {}
    void handleSelfPresence(const gloox::RosterItem &, const std::string &, gloox::Presence::PresenceType,
                            const std::string &) override {}
    bool handleSubscriptionRequest(const gloox::JID &, const std::string &) override { return false; }
    bool handleUnsubscriptionRequest(const gloox::JID &, const std::string &) override { return false; }
    void handleNonrosterPresence(const gloox::Presence &) override {}
    void handleRosterError(const gloox::IQ &) override {}
};

// Looks the connection up at every call, so a test need not hold a pointer across a disconnect and
// reconnect.
CorvaxConnection *gc(CorvaxAccount *a)
{
    return corvax_account_get_connection(a);
}

// The two friends of the fixture, signed on.
struct Pair {
    // Both accounts are made by the member initialisers, before the constructor body connects
    // either. Nothing here signs them off, so they outlive the Pair, as do the rooms they have
    // joined.
    CorvaxAccount *alice = make_account("alice", password("alice"));
    CorvaxAccount *bob = make_account("bob", password("bob"));
    Pair()
    {
        // EXPECT and not ASSERT, because ASSERT returns from the function and GoogleTest does not
        // allow that in a constructor. After a failed sign-on the test body therefore still runs.
        EXPECT_TRUE(connect_and_wait(alice));
        EXPECT_TRUE(connect_and_wait(bob));
        // Being connected does not yet mean having the friend's presence, which arrives separately
        // on each side. Waiting for both directions lets the tests change a status and know that
        // what they see next is the change.
        wait_for([&] { return status_id(buddy(alice, "bob")) == "available" &&
                              status_id(buddy(bob, "alice")) == "available"; },
                 "each other online");
    }
};

TEST(Plugin, TwoAccountsSignOnWithTheSharedRoster)
{
    Pair p;
    CorvaxBuddy *b = buddy(p.alice, "bob");
    // The alias, group and status checks use this pointer, so a missing roster entry has to end
    // the test here. The group and alias are not set in this test: they come with the roster from
    // the server.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(group_of(b), "Friends");
    EXPECT_STREQ(corvax_buddy_get_alias(b), "Bob");
    EXPECT_EQ(status_id(buddy(p.bob, "alice")), "available");
    // An account name with an empty resource gets one of ours.
    EXPECT_TRUE(g_str_has_prefix(corvax_connection_get_display_name(gc(p.alice)), "alice@localhost"));
}

TEST(Plugin, PresenceAndStatusTextBothWays)
{
    Pair p;
    corvax_account_set_status(p.alice, "away", TRUE, "message", "Out to lunch", nullptr);
    ASSERT_TRUE(wait_for([&] { return status_id(buddy(p.bob, "alice")) == "away"; }, "away"));
    EXPECT_EQ(status_text(buddy(p.bob, "alice")), "Out to lunch");
    EXPECT_EQ(status_attr(buddy(p.bob, "alice"), "away", "message"), "Out to lunch");

    // The status message is markup, so it goes in with entities and has to come back with the same
    // ones. Escaping twice on the way would show up as a doubled ampersand entity, escaping too
    // little as a bare angle bracket.
    corvax_account_set_status(p.bob, "dnd", TRUE, "message", "Busy &amp; &lt;working&gt;", nullptr);
    ASSERT_TRUE(wait_for([&] { return status_id(buddy(p.alice, "bob")) == "dnd"; }, "dnd"));
    EXPECT_EQ(status_text(buddy(p.alice, "bob")), "Busy &amp; &lt;working&gt;");

    // Puts both back to the state that Pair waits for in later tests. It also checks that a status
    // without a message removes the old one: alice's text must become empty and not stay "Out to
    // lunch".
    corvax_account_set_status(p.alice, "available", TRUE, nullptr);
    corvax_account_set_status(p.bob, "available", TRUE, nullptr);
    ASSERT_TRUE(wait_for([&] { return status_id(buddy(p.alice, "bob")) == "available" &&
                                      status_id(buddy(p.bob, "alice")) == "available"; },
                         "available again"));
    EXPECT_EQ(status_text(buddy(p.bob, "alice")), "");
}

TEST(Plugin, MessagesAndTypingBothWays)
{
    Pair p;
    size_t before = rec().ims.size();
    EXPECT_GT(serv_send_im(gc(p.alice), jid("bob").c_str(), "<b>Hi</b> Bob &amp; co", CorvaxMessageFlags(0)), 0);
    ASSERT_TRUE(wait_for([&] { return rec().ims.size() > before; }, "the message at bob"));
    // A reference into the vector is good only until the next message is appended. Everything read
    // through it has to come before the main loop runs again.
    const Received &r = rec().ims.back();
    EXPECT_EQ(r.account, p.bob);
    EXPECT_EQ(r.who, jid("alice"));
    // Searches for the pieces instead of comparing the whole, which leaves room for other markup
    // around the text.
    EXPECT_NE(r.message.find("<b>Hi</b>"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("Bob &amp; co"), std::string::npos) << r.message;

    before = rec().ims.size();
    // The entity has to survive as it is, while the raw newline has to arrive as a line break tag,
    // since the receiving side hands over markup.
    serv_send_im(gc(p.bob), jid("alice").c_str(), "a &lt; b\nnext line", CorvaxMessageFlags(0));
    ASSERT_TRUE(wait_for([&] { return rec().ims.size() > before; }, "the reply at alice"));
    EXPECT_EQ(rec().ims.back().account, p.alice);
    EXPECT_EQ(rec().ims.back().message, "a &lt; b<br>next line");

    struct {
        CorvaxTypingState state;
        const char *expect;
    } states[] = {{CORVAX_TYPING, ":typing"}, {CORVAX_TYPED, ":typed"}, {CORVAX_NOT_TYPING, ":stopped"}};
    // Each state is sent only after the event for the one before has arrived, and the list must
    // have grown each time. Otherwise the ":typing" entry could be taken for the answer to the
    // next state.
    for (auto &s : states) {
        size_t n = rec().typing.size();
        serv_send_typing(gc(p.bob), jid("alice").c_str(), s.state);
        ASSERT_TRUE(wait_for([&] { return rec().typing.size() > n; }, s.expect));
        EXPECT_EQ(rec().typing.back().first, p.alice);
        EXPECT_EQ(rec().typing.back().second, jid("bob") + s.expect);
    }
}

TEST(Plugin, AMessageToAnUnknownAddressRaisesTheMessageError)
{
    Pair p;
    size_t before = rec().notices.size();
    serv_send_im(gc(p.alice), "nobody@localhost", "anyone there?", CorvaxMessageFlags(0));
    // The send itself does not tell that the address is unknown. The server's refusal comes back
    // later as an error stanza, which the plug-in turns into a notice, so the test waits on the
    // notices.
    ASSERT_TRUE(wait_for([&] { return rec().notices.size() > before; }, "the error notice"));
    const Notice &n = rec().notices.back();
    EXPECT_EQ(n.kind, "formatted");
    EXPECT_EQ(n.title, "XMPP Message Error");
    EXPECT_NE(n.secondary.find("nobody@localhost"), std::string::npos) << n.secondary;
}

// One message can carry a body nested far deeper than formatting goes: it arrives with its
// text, and the program goes on answering.
TEST(Plugin, AMessageNestedSeventyThousandDeepLeavesTheProgramAnswering)
{
    CorvaxAccount *alice = make_account("alice", password("alice"));
    ASSERT_TRUE(connect_and_wait(alice));
    // Declared before the bot so that it is destroyed after it: the bot's log file lies in this
    // folder.
    ostrel_test::TempDir dir;
    ostrel_test::BotDriver bob;
    ASSERT_TRUE(bob.start(env("OSTREL_XMPPBOT"), port(), domain(), ca(), dir.file("bob.log")));
    ASSERT_TRUE(bob("login bob " + password("bob")));
    size_t n = rec().ims.size();
    // The expectation has to stand before the deep message goes out, as the warning is logged
    // while the stanza is being read.
    ostrel_test::ExpectLog flattened("jabber", ostrel_test::LogLevel::Warning,
                                     "A stanza nested more than 64 levels deep lost * tags");
    ASSERT_TRUE(bob("deep bob alice 70000 down here"));
    ASSERT_TRUE(bob("say bob alice still there?"));
    // Two entries are needed, as the second message shows that reading went on after the deep one.
    // They are then taken by position, n and n + 1, which relies on the server keeping the order
    // of one sender's messages. The longer limit allows for the 70000 levels.
    ASSERT_TRUE(wait_for([&] { return rec().ims.size() >= n + 2; }, "both messages", 30000));
    // The failure text is cut to 200 characters because this message may be very large.
    EXPECT_NE(rec().ims[n].message.find("down here"), std::string::npos) << rec().ims[n].message.substr(0, 200);
    EXPECT_EQ(rec().ims[n + 1].message, "still there?");
    // To the bot's own resource: the bare address may go to another one of higher priority.
    serv_send_im(gc(alice), (jid("bob") + "/demo").c_str(), "yes", CorvaxMessageFlags(0));
    // The bot reads its connection while it sleeps.
    ASSERT_TRUE(bob("sleep 1"));
    // The bot writes the messages it receives to its output, so finding the reply there shows that
    // alice's side can still send as well as receive.
    EXPECT_NE(bob.output().find("message bob " + jid("alice") + " yes"), std::string::npos) << bob.output();
}

TEST(Plugin, TunePublishedAndRetracted)
{
    Pair p;
    // The tune is a status of its own beside available or away, which is why it is switched on and
    // off by its flag and looked up by its own id and primitive.
    corvax_account_set_status(p.alice, "tune", TRUE, CORVAX_TUNE_TITLE, "in Plaza",
                              CORVAX_TUNE_URL, "ostrel://3296/plaza.zone", nullptr);
    ASSERT_TRUE(wait_for([&] { return status_attr(buddy(p.bob, "alice"), "tune", CORVAX_TUNE_TITLE) == "in Plaza"; },
                         "the tune at bob"));
    EXPECT_EQ(status_attr(buddy(p.bob, "alice"), "tune", CORVAX_TUNE_URL), "ostrel://3296/plaza.zone");
    // No message was set, so the title has to serve as the status text.
    EXPECT_EQ(status_text(buddy(p.bob, "alice")), "in Plaza");
    CorvaxPresence *pres = corvax_buddy_get_presence(buddy(p.bob, "alice"));
    EXPECT_TRUE(corvax_presence_is_status_primitive_active(pres, CORVAX_STATUS_TUNE));

    corvax_account_set_status(p.alice, "tune", FALSE, nullptr);
    // The buddy and its presence are looked up again on each poll. The check after the wait makes
    // sure that the title is emptied too, and not merely left behind in an inactive status.
    ASSERT_TRUE(wait_for([&] { return !corvax_presence_is_status_primitive_active(
                                   corvax_buddy_get_presence(buddy(p.bob, "alice")), CORVAX_STATUS_TUNE); },
                         "the tune gone"));
    EXPECT_EQ(status_attr(buddy(p.bob, "alice"), "tune", CORVAX_TUNE_TITLE), "");
}

// A 2x2 PNG.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a,
    0x73, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
    0x9f, 0x81, 0xe1, 0x3f, 0x03, 0xc3, 0x7f, 0x06, 0x00, 0x1f, 0xef, 0x04, 0xfc, 0x45, 0x62, 0xa3,
    0x2d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(Plugin, OwnIconPublishedBecomesTheFriendsBuddyIcon)
{
    Pair p;
    // The core takes over the buffer it is given, and kPng is constant static data, so it gets a
    // heap copy that the test does not free.
    auto *data = static_cast<guchar *>(g_memdup2(kPng, sizeof kPng));
    CorvaxStoredImage *img = corvax_buddy_icons_set_account_icon(p.alice, data, sizeof kPng);
    ASSERT_NE(img, nullptr);
    corvax_imgstore_unref(img);
    // Runs once per poll, and a successful lookup hands out a reference, so it is given back
    // before returning. The lookup after the wait takes its own.
    auto has_icon = [&] {
        CorvaxBuddyIcon *i = corvax_buddy_icons_find(p.bob, jid("alice").c_str());
        if (i != nullptr)
            corvax_buddy_icon_unref(i);
        return i != nullptr;
    };
    ASSERT_TRUE(wait_for(has_icon, "alice's picture at bob", 15000));
    CorvaxBuddyIcon *icon = corvax_buddy_icons_find(p.bob, jid("alice").c_str());
    size_t len = 0;
    gconstpointer got = corvax_buddy_icon_get_data(icon, &len);
    // The length is asserted first so that memcmp cannot read past a shorter picture. The bytes
    // belong to the icon, so the comparison also has to come before the unref.
    ASSERT_EQ(len, sizeof kPng);
    EXPECT_EQ(memcmp(got, kPng, len), 0);
    corvax_buddy_icon_unref(icon);
}

// The table frees its keys and values with g_free, which is why even the literals are duplicated.
// It belongs to the caller: join() destroys it, whereas corvax_chat_new() takes it over.
GHashTable *room_components(const char *room, const char *nick)
{
    GHashTable *c = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(c, g_strdup("room"), g_strdup(room));
    g_hash_table_insert(c, g_strdup("server"), g_strdup(muc().c_str()));
    g_hash_table_insert(c, g_strdup("handle"), g_strdup(nick));
    return c;
}

// Only starts the join. The room's answer arrives through the main loop, so callers wait for the
// "joined:" event before they use the conversation.
void join(CorvaxAccount *account, const char *room, const char *nick)
{
    GHashTable *c = room_components(room, nick);
    serv_join_chat(corvax_account_get_connection(account), c);
    g_hash_table_destroy(c);
}

// Searches everything recorded since the last clear, so an old entry also counts. A test that
// waits for a room to be entered a second time must clear chat_events first.
bool has_event(const std::string &e)
{
    for (const std::string &x : rec().chat_events)
        if (x == e)
            return true;
    return false;
}

// For events whose end is not known or does not matter. Searching backwards from position 0 can
// match only at the start, so "topic:deck@" is not found in the middle of another event.
bool has_event_prefix(const std::string &e)
{
    for (const std::string &x : rec().chat_events)
        if (x.rfind(e, 0) == 0)
            return true;
    return false;
}

TEST(Plugin, RoomJoinedTalkedInAndRejoinedAfterAReconnect)
{
    Pair p;
    std::string room = "plaza@" + muc();
    rec().chat_events.clear();
    join(p.alice, "plaza", "alice");
    // Alice has to be inside before bob joins, since whoever enters first creates the room and the
    // founder flag is checked below.
    ASSERT_TRUE(wait_for([&] { return has_event("joined:" + room); }, "alice in the room"));
    join(p.bob, "plaza", "bobby");
    CorvaxConversation *aconv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, room.c_str(), p.alice);
    ASSERT_NE(aconv, nullptr);
    CorvaxConvChat *achat = corvax_conversation_get_chat_data(aconv);
    ASSERT_TRUE(wait_for([&] { return corvax_conv_chat_find_user(achat, "bobby"); }, "bobby seen by alice"));
    EXPECT_TRUE(has_event_prefix("buddy:" + room + ":bobby:"));
    EXPECT_TRUE(corvax_conv_chat_find_user(achat, "alice"));
    // The room's creator owns it.
    EXPECT_TRUE(corvax_conv_chat_user_get_flags(achat, "alice") & CORVAX_CBFLAGS_FOUNDER);
    EXPECT_STREQ(corvax_conv_chat_get_nick(achat), "alice");

    corvax_conv_chat_send(achat, "hello room");
    // The room sends a message back to its author too, so alice's own line arrives as an event
    // under her nick.
    ASSERT_TRUE(wait_for([&] { return has_event("msg:" + room + ":alice:hello room"); }, "the message in the room"));

    CorvaxPlugin *vexo = corvax_find_vexo("vexo-jabber");
    CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(vexo);
    ASSERT_NE(info->set_chat_topic, nullptr);
    info->set_chat_topic(gc(p.alice), corvax_conv_chat_get_id(achat), "Welcome to the plaza");
    ASSERT_TRUE(wait_for([&] { return has_event("topic:" + room + ":alice:Welcome to the plaza"); }, "the topic"));
    CorvaxConversation *bconv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, room.c_str(), p.bob);
    ASSERT_NE(bconv, nullptr);
    // The topic may still be null while polling, which g_strcmp0 accepts and strcmp would not.
    ASSERT_TRUE(wait_for([&] { return g_strcmp0(corvax_conv_chat_get_topic(corvax_conversation_get_chat_data(bconv)),
                                                "Welcome to the plaza") == 0; },
                         "the topic at bob"));

    // A new nick, through the protocol's command.
    char *error = nullptr;
    EXPECT_EQ(corvax_cmd_do_command(aconv, "nick alicia", "nick alicia", &error), CORVAX_CMD_STATUS_OK);
    g_free(error);
    ASSERT_TRUE(wait_for([&] { return g_strcmp0(corvax_conv_chat_get_nick(achat), "alicia") == 0; }, "the new nick"));
    CorvaxConvChat *bchat = corvax_conversation_get_chat_data(bconv);
    // Both halves matter: with only the first, a rename that added alicia and left alice in the
    // list would pass.
    ASSERT_TRUE(wait_for([&] { return corvax_conv_chat_find_user(bchat, "alicia") &&
                                      !corvax_conv_chat_find_user(bchat, "alice"); },
                         "the new nick at bob"));

    // An invitation to another room reaches bob through "chat-invited".
    join(p.alice, "backroom", "alice");
    std::string back = "backroom@" + muc();
    ASSERT_TRUE(wait_for([&] { return has_event("joined:" + back); }, "the back room"));
    CorvaxConversation *bk = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, back.c_str(), p.alice);
    size_t invites = rec().invites.size();
    // The answer stays in the shared record for the tests that follow, so one that wants an
    // invitation kept open has to set its own value.
    rec().invite_answer = -1;  // declined at once
    serv_chat_invite(gc(p.alice), corvax_conv_chat_get_id(corvax_conversation_get_chat_data(bk)), "come in",
                     jid("bob").c_str());
    ASSERT_TRUE(wait_for([&] { return rec().invites.size() > invites; }, "the invitation"));
    // The entry reads account, room, inviter. The account name carries its resource, "/test", and
    // the inviter is alice's address as an occupant, "backroom@" plus the service plus "/alice",
    // not her own account address.
    EXPECT_EQ(rec().invites.back(), jid("bob") + "/test:" + back + ":" + back + "/alice");
    // Leaving on purpose sets up the last check: after the reconnect only the plaza may be entered
    // again.
    serv_chat_leave(gc(p.alice), corvax_conv_chat_get_id(corvax_conversation_get_chat_data(bk)));
    ASSERT_TRUE(wait_for([&] { return has_event("left:" + back) || corvax_conv_chat_has_left(corvax_conversation_get_chat_data(bk)); },
                         "the back room left"));

    // Connection lost and back: the plaza is entered again, in the same conversation.
    rec().chat_events.clear();
    corvax_account_disconnect(p.alice);
    run_for(100);
    ASSERT_TRUE(connect_and_wait(p.alice));
    ASSERT_TRUE(wait_for([&] { return has_event("joined:" + room); }, "the plaza again"));
    // The very same conversation has to be reused, not a second one with the same name. That is
    // also what keeps aconv and achat valid across the reconnect.
    EXPECT_EQ(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, room.c_str(), p.alice), aconv);
    EXPECT_FALSE(corvax_conv_chat_has_left(achat));
    EXPECT_FALSE(has_event("joined:" + back));
}

// A room's buddy-list entry is found by the room's address, in any letter case; a room name
// that makes no address is refused with a notice for the member.
TEST(Plugin, RoomEntriesAreFoundByAddressAndInvalidRoomNamesAreRefused)
{
    CorvaxAccount *erin = make_account("erin", password("erin"));
    ASSERT_TRUE(connect_and_wait(erin));
    CorvaxChat *entry = corvax_chat_new(erin, "The Quay", room_components("quay.zone", "erin"));
    corvax_blist_add_chat(entry, nullptr, nullptr);
    // The entry stores room and server as separate components, so finding it means joining them
    // first: "quay.zone" and the service make "quay.zone@" plus the service.
    EXPECT_EQ(corvax_blist_find_chat(erin, ("quay.zone@" + muc()).c_str()), entry);
    EXPECT_EQ(corvax_blist_find_chat(erin, ("QUAY.Zone@" + muc()).c_str()), entry);
    EXPECT_EQ(corvax_blist_find_chat(erin, ("other@" + muc()).c_str()), nullptr);
    corvax_blist_remove_chat(entry);

    rec().notices.clear();
    // The hex escape ends at the r, which is no hex digit, so the name holds one control character
    // between "bad" and "room". Such a character is not allowed in an address.
    join(erin, "bad\x01room", "erin");
    // There is no wait here: the refusal has to come from within the join call itself. The
    // assertion also guards back() against an empty list.
    ASSERT_FALSE(rec().notices.empty());
    EXPECT_EQ(rec().notices.back().title, "Invalid Room Name");
    // No conversation may be left behind for the refused room. Erin has joined no other room under
    // this account, so any chat of hers would be wrong.
    for (GList *l = corvax_get_chats(); l != nullptr; l = l->next)
        EXPECT_NE(corvax_conversation_get_account(static_cast<CorvaxConversation *>(l->data)), erin);
    remove_account(erin);
}

// What peers write reaches markup escaped: the reason of a declined invitation in the room's
// system message, and the body of a message that came back undeliverable.
TEST(Plugin, PeerTextReachesMarkupEscaped)
{
    Pair p;
    join(p.alice, "escapes", "alice");
    std::string room = "escapes@" + muc();
    ASSERT_TRUE(wait_for([&] { return has_event("joined:" + room); }, "alice in the room"));
    CorvaxConversation *conv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, room.c_str(), p.alice);
    ASSERT_NE(conv, nullptr);
    // A second resource of bob beside the one in the core. It writes the stanzas itself, so the
    // text goes out exactly as given here.
    Peer bob("bob");
    // The decline goes to the room, which passes it on to the inviter named in it. The message is
    // the caller's to delete, which can be done right after sending.
    gloox::Message *decline = gloox::MUCRoom::declineInvitation(gloox::JID(room), gloox::JID(jid("alice") + "/test"),
                                                                "<b>no</b> & bye");
    bob.client->send(*decline);
    delete decline;
    // The history has its newest message at the head, so only the first element is read. An empty
    // history gives an empty string, which lets the wait poll before anything has arrived.
    auto newest = [&] {
        GList *h = corvax_conversation_get_message_history(conv);
        const char *m = h != nullptr ? corvax_conversation_message_get_message(
                                           static_cast<CorvaxConvMessage *>(h->data))
                                     : nullptr;
        return std::string(m != nullptr ? m : "");
    };
    ASSERT_TRUE(wait_for([&] { return newest().find("declined") != std::string::npos; }, "the decline"));
    EXPECT_EQ(newest(), jid("bob") + "/peer declined your invitation: &lt;b&gt;no&lt;/b&gt; &amp; bye");

    size_t before = rec().notices.size();
    // Imitates a bounce: a message of type error that still carries the body, sent straight to
    // alice's resource. She never sent the original, so the notice is built from this stanza
    // alone.
    gloox::Message bounced(gloox::Message::Error, gloox::JID(jid("alice") + "/test"), "<i>x</i> & y");
    auto *error = new gloox::Error(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorServiceUnavailable);
    error->setText("<b>gone</b>");
    // The message takes ownership of the extension, so the error is freed with it and needs no
    // delete.
    bounced.addExtension(error);
    bob.client->send(bounced);
    ASSERT_TRUE(wait_for([&] { return rec().notices.size() > before; }, "the error notice"));
    const Notice &n = rec().notices.back();
    EXPECT_EQ(n.title, "XMPP Message Error");
    EXPECT_EQ(n.text, "&lt;i&gt;x&lt;/i&gt; &amp; y");
    // The secondary text is plain: the front end escapes it where it shows it.
    EXPECT_EQ(n.secondary, "Message delivery to " + jid("bob") + " failed: Service Unavailable: <b>gone</b>");
}

TEST(Plugin, RosterPushesBothWays)
{
    CorvaxAccount *carol = make_account("carol", password("carol"));
    ASSERT_TRUE(connect_and_wait(carol));
    Peer peer("carol");

    // From another resource to the core: add, rename, move, remove.
    peer.client->rosterManager()->add(gloox::JID(jid("zed")), "Zed", {"Pals"});
    ASSERT_TRUE(wait_for([&] { return buddy(carol, "zed") != nullptr; }, "zed in the buddy list"));
    EXPECT_EQ(group_of(buddy(carol, "zed")), "Pals");
    EXPECT_STREQ(corvax_buddy_get_alias(buddy(carol, "zed")), "Zed");
    // The server tells each resource separately, so the buddy being in the core's list does not
    // mean that the peer has it yet, and item() would still return null.
    wait_for([&] { return peer.item("zed") != nullptr; }, "zed at the peer");
    // Changes only the peer's local copy. It is synchronize() that sends the changed items to the
    // server, here and for the groups below.
    peer.item("zed")->setName("Zedd");
    peer.client->rosterManager()->synchronize();
    ASSERT_TRUE(wait_for([&] { return g_strcmp0(corvax_buddy_get_alias(buddy(carol, "zed")), "Zedd") == 0; }, "the rename"));
    peer.item("zed")->setGroups({"Mates"});
    peer.client->rosterManager()->synchronize();
    ASSERT_TRUE(wait_for([&] { return group_of(buddy(carol, "zed")) == "Mates"; }, "the move"));
    peer.client->rosterManager()->remove(gloox::JID(jid("zed")));
    ASSERT_TRUE(wait_for([&] { return buddy(carol, "zed") == nullptr; }, "the removal"));

    // From the core to the server.
    CorvaxGroup *crew = corvax_group_new("Crew");
    corvax_blist_add_group(crew, nullptr);
    CorvaxBuddy *yan = corvax_buddy_new(carol, jid("yan").c_str(), "Yan");
    // The buddy goes into its group locally before the request to the server, because the server's
    // item is expected in that group.
    corvax_blist_add_buddy(yan, nullptr, crew, nullptr);
    corvax_account_add_buddy(carol, yan);
    ASSERT_TRUE(wait_for([&] { return peer.item("yan") != nullptr; }, "yan on the server"));
    EXPECT_EQ(peer.item("yan")->name(), "Yan");
    EXPECT_EQ(peer.item("yan")->groups(), gloox::StringList{"Crew"});

    // This renames only the local entry; the call after it is what sends the new alias to the
    // server.
    corvax_blist_alias_buddy(yan, "Yanni");
    serv_alias_buddy(yan);
    ASSERT_TRUE(wait_for([&] { return peer.item("yan") != nullptr && peer.item("yan")->name() == "Yanni"; }, "the alias pushed"));

    CorvaxGroup *deck = corvax_group_new("Deck");
    corvax_blist_add_group(deck, nullptr);
    // Adding a buddy that is already listed moves it to the new group. No separate server call
    // follows, so the move by itself has to cause the push.
    corvax_blist_add_buddy(yan, nullptr, deck, nullptr);
    ASSERT_TRUE(wait_for([&] { return peer.item("yan") != nullptr && peer.item("yan")->groups() == gloox::StringList{"Deck"}; },
                         "the move pushed"));

    yan = buddy(carol, "yan");
    ASSERT_NE(yan, nullptr);
    // The server is told first, while the buddy still exists and has a group to name. The local
    // removal then ends the life of the pointer.
    corvax_account_remove_buddy(carol, yan, corvax_buddy_get_group(yan));
    corvax_blist_remove_buddy(yan);
    ASSERT_TRUE(wait_for([&] { return peer.item("yan") == nullptr; }, "the removal pushed"));
    disconnect(carol);
}

// Takes each of two members off the other's roster on the server, and so every subscription
// between them: a server that ran this test before still has them subscribed, and then a
// subscription request is granted by the server without asking anybody.
void forget_each_other(const std::string &a, const std::string &b)
{
    // One pass for each roster, since removing an item on one side leaves the other member's own
    // item in place. The Peer lives for one pass only, so it is signed off again before the next
    // begins.
    for (const auto &[user, other] : {std::pair{a, b}, std::pair{b, a}}) {
        Peer peer(user);
        if (peer.item(other) == nullptr)
            continue;
        peer.client->rosterManager()->remove(gloox::JID(jid(other)));
        wait_for([&] { return peer.item(other) == nullptr; }, "the roster item removed");
    }
}

TEST(Plugin, SubscriptionRequestGrantedAndRefused)
{
    forget_each_other("dave", "erin");
    CorvaxAccount *dave = make_account("dave", password("dave"));
    CorvaxAccount *erin = make_account("erin", password("erin"));
    ASSERT_TRUE(connect_and_wait(dave));
    ASSERT_TRUE(connect_and_wait(erin));

    size_t n = rec().auths.size();
    CorvaxBuddy *b = corvax_buddy_new(dave, jid("erin").c_str(), nullptr);
    corvax_blist_add_buddy(b, nullptr, nullptr, nullptr);
    corvax_account_add_buddy(dave, b);
    ASSERT_TRUE(wait_for([&] { return rec().auths.size() > n; }, "erin asked"));
    // A copy, because the list grows with the next question and a reference into it could then
    // dangle.
    AuthQuestion q = rec().auths.back();
    EXPECT_EQ(q.account, erin);
    EXPECT_EQ(q.remote_user, jid("dave"));
    // Dave is not on erin's list yet. In the second round the answer is the opposite, as dave
    // added erin at the start.
    EXPECT_FALSE(q.on_list);
    q.auth_cb(q.data);
    ASSERT_TRUE(wait_for([&] { return status_id(buddy(dave, "erin")) == "available"; }, "erin online for dave"));

    // erin asks dave back, and dave refuses: erin hears nothing of dave's presence.
    n = rec().auths.size();
    CorvaxBuddy *d = corvax_buddy_new(erin, jid("dave").c_str(), nullptr);
    corvax_blist_add_buddy(d, nullptr, nullptr, nullptr);
    corvax_account_add_buddy(erin, d);
    ASSERT_TRUE(wait_for([&] { return rec().auths.size() > n; }, "dave asked"));
    q = rec().auths.back();
    EXPECT_EQ(q.account, dave);
    EXPECT_TRUE(q.on_list);
    q.deny_cb(q.data);
    corvax_account_set_status(dave, "away", TRUE, nullptr);
    // That nothing arrives cannot be waited for, so the loop runs for a fixed time in which a
    // wrongly delivered "away" would show up.
    run_for(800);
    EXPECT_NE(status_id(buddy(erin, "dave")), "away");
    // The refusal cuts one direction only: dave still sees erin, whose consent was given before.
    EXPECT_EQ(status_id(buddy(dave, "erin")), "available");
    corvax_account_set_status(dave, "available", TRUE, nullptr);
    disconnect(dave);
    disconnect(erin);
}

TEST(Plugin, GetInfoShowsTheVCard)
{
    Pair p;
    size_t n = rec().notices.size();
    serv_get_info(gc(p.alice), jid("bob").c_str());
    // Growth alone is not enough, since a notice of another kind could come in between; the newest
    // one has to be the user info.
    ASSERT_TRUE(wait_for([&] { return rec().notices.size() > n && rec().notices.back().kind == "userinfo"; }, "the user info"));
    EXPECT_EQ(rec().notices.back().who, jid("bob"));
    EXPECT_NE(rec().notices.back().text.find(jid("bob")), std::string::npos);
}

TEST(Plugin, TheConferenceServiceListsItsRooms)
{
    Pair p;
    rec().chat_events.clear();
    join(p.alice, "lobby", "alice");
    std::string lobby = "lobby@" + muc();
    ASSERT_TRUE(wait_for([&] { return has_event("joined:" + lobby); }, "the lobby"));
    CorvaxPlugin *vexo = corvax_find_vexo("vexo-jabber");
    ASSERT_NE(vexo, nullptr);
    gpointer sym = nullptr;
    // The function is not part of the protocol's table but is exported by the plug-in module, so
    // it is found by name. The compiler cannot check the cast below, which has to follow the
    // function's signature by hand.
    ASSERT_TRUE(g_module_symbol(static_cast<GModule *>(vexo->handle), "vexo_jabber_list_rooms", &sym));
    auto list_rooms = reinterpret_cast<gboolean (*)(CorvaxConnection *, const char *,
                                                    void (*)(void *, GList *, const char *), void *)>(sym);
    struct Result {
        bool done = false;
        std::vector<std::string> rooms;
        std::string error;
    } res;
    // The lambda captures nothing, so that it can be passed as a plain function pointer, and it
    // reaches res through the data argument. res must stay alive until the callback has run.
    ASSERT_TRUE(list_rooms(gc(p.alice), muc().c_str(),
                           [](void *d, GList *rooms, const char *error) {
                               auto *r = static_cast<Result *>(d);
                               r->done = true;
                               for (GList *l = rooms; l != nullptr; l = l->next)
                                   r->rooms.push_back(static_cast<char *>(l->data));
                               // The callback receives the list together with its strings and has
                               // to free both, so the names are copied out first. A null error
                               // means success.
                               g_list_free_full(rooms, g_free);
                               r->error = error != nullptr ? error : "";
                           },
                           &res));
    ASSERT_TRUE(wait_for([&] { return res.done; }, "the room list"));
    EXPECT_EQ(res.error, "");
    bool found = false;
    // Each line starts with the room's address followed by a tab. Including the tab in the prefix
    // makes it match the whole address and not just its beginning.
    for (const std::string &r : res.rooms)
        found = found || r.rfind(lobby + "\t", 0) == 0;
    EXPECT_TRUE(found) << "rooms: " << res.rooms.size();
    CorvaxConversation *conv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, lobby.c_str(), p.alice);
    ASSERT_NE(conv, nullptr);
    serv_chat_leave(gc(p.alice), corvax_conv_chat_get_id(corvax_conversation_get_chat_data(conv)));
}

// What the core's room list told the front end.
struct ListSeen {
    std::vector<std::string> rooms;
    bool busy = false, destroyed = false;
} g_list_seen;

// Filled by position, so the order must follow the structure: three unused slots, then room added,
// progress changed and list destroyed. These callbacks get no data pointer, hence the global
// g_list_seen.
CorvaxRoomlistUiOps list_ops = {
    nullptr,
    nullptr,
    nullptr,
    [](CorvaxRoomlist *, CorvaxRoomlistRoom *r) { g_list_seen.rooms.push_back(corvax_roomlist_room_get_name(r)); },
    [](CorvaxRoomlist *, gboolean on) { g_list_seen.busy = on; },
    [](CorvaxRoomlist *) { g_list_seen.destroyed = true; },
};

// Compares the short name, "cellar", not the full address, and returns null when it is absent. The
// room belongs to the list and must not be used after the list is released.
CorvaxRoomlistRoom *listed(CorvaxRoomlist *list, const std::string &name)
{
    for (GList *l = list->rooms; l != nullptr; l = l->next)
        if (corvax_roomlist_room_get_name(static_cast<CorvaxRoomlistRoom *>(l->data)) == name)
            return static_cast<CorvaxRoomlistRoom *>(l->data);
    return nullptr;
}

TEST(Plugin, TheRoomListShowsTheServersRoomsAndJoinsOne)
{
    Pair p;
    rec().chat_events.clear();
    std::vector<std::string> names = {"atrium", "cellar", "deck"};
    for (const std::string &n : names)
        join(p.alice, n.c_str(), "alice");
    ASSERT_TRUE(wait_for([&] {
        for (const std::string &n : names)
            if (!has_event("joined:" + n + "@" + muc()))
                return false;
        return true;
    }, "the rooms"));
    // The server lists a new room once it has stored it, as it does when the topic changes.
    CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(corvax_find_vexo("vexo-jabber"));
    for (const std::string &n : names) {
        std::string room = n + "@" + muc();
        CorvaxConversation *conv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, room.c_str(), p.alice);
        ASSERT_NE(conv, nullptr);
        info->set_chat_topic(gc(p.alice), corvax_conv_chat_get_id(corvax_conversation_get_chat_data(conv)),
                             ("All about " + n).c_str());
    }
    ASSERT_TRUE(wait_for([&] {
        for (const std::string &n : names)
            if (!has_event_prefix("topic:" + n + "@" + muc()))
                return false;
        return true;
    }, "the topics"));

    // The record is reset and the callbacks are installed before the fetch, because the list
    // already reports itself busy while it is being created.
    g_list_seen = ListSeen();
    corvax_roomlist_set_ui_ops(&list_ops);
    // Bob asks while only alice is in the rooms, so the names can come only from the server and
    // not from his own conversations.
    CorvaxRoomlist *list = corvax_roomlist_get_list(gc(p.bob));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(g_list_seen.busy);
    ASSERT_TRUE(wait_for([&] { return !corvax_roomlist_get_in_progress(list); }, "the list"));
    EXPECT_FALSE(g_list_seen.busy);
    for (const std::string &n : names) {
        CorvaxRoomlistRoom *room = listed(list, n);
        std::string seen;
        for (const std::string &r : g_list_seen.rooms)
            seen += r + " ";
        ASSERT_NE(room, nullptr) << n << " among " << seen;
        GList *v = corvax_roomlist_room_get_fields(room);
        // The number of occupants is the fourth field, stored as an integer inside the pointer.
        // Bob has joined none of the rooms yet, so alice alone makes it 1.
        EXPECT_EQ(GPOINTER_TO_INT(g_list_nth_data(v, 3)), 1) << n;  // alice is in it
        char *address = info->roomlist_room_serialize(room);
        EXPECT_EQ(std::string(address), n + "@" + muc());
        g_free(address);
    }

    // The join goes through the list's own connection, which is bob's. It has to come before the
    // unref below, as the room entry goes with the list.
    corvax_roomlist_room_join(list, listed(list, "cellar"));
    std::string cellar = "cellar@" + muc();
    ASSERT_TRUE(wait_for([&] {
        return corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, cellar.c_str(), p.bob) != nullptr;
    }, "bob in the cellar"));
    corvax_roomlist_unref(list);
    // The test gave back its reference, so the callback also shows that nobody else still held the
    // list once the fetch was over.
    EXPECT_TRUE(g_list_seen.destroyed);

    // A fetch cancelled at once ends at once, and its late answers change nothing.
    g_list_seen = ListSeen();
    list = corvax_roomlist_get_list(gc(p.bob));
    ASSERT_NE(list, nullptr);
    corvax_roomlist_cancel_get_list(list);
    EXPECT_FALSE(corvax_roomlist_get_in_progress(list));
    // Gives the answers already on their way time to arrive. The test still holds its reference
    // here, so a late answer would add rooms to a living list and be counted.
    ostrel_test::run_for(300);
    EXPECT_EQ(g_list_seen.rooms.size(), 0u);
    corvax_roomlist_unref(list);
    corvax_roomlist_set_ui_ops(nullptr);

    // Leaves the rooms so that later tests do not find them joined. Bob entered only the cellar,
    // which is why a missing conversation is skipped.
    for (CorvaxAccount *a : {p.alice, p.bob}) {
        for (const std::string &n : names) {
            std::string room = n + "@" + muc();
            CorvaxConversation *conv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, room.c_str(), a);
            if (conv != nullptr)
                serv_chat_leave(gc(a), corvax_conv_chat_get_id(corvax_conversation_get_chat_data(conv)));
        }
    }
}

TEST(Plugin, ChatInfoAndDefaultsNameTheConferenceService)
{
    Pair p;
    CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(corvax_find_vexo("vexo-jabber"));
    GList *entries = info->chat_info(gc(p.alice));
    std::vector<std::string> ids;
    for (GList *l = entries; l != nullptr; l = l->next)
        ids.push_back(static_cast<proto_chat_entry *>(l->data)->identifier);
    g_list_free_full(entries, g_free);
    // The order counts as well as the names. The first three are the keys that room_components()
    // fills in.
    EXPECT_EQ(ids, (std::vector<std::string>{"room", "server", "handle", "password"}));

    // With no room name given, the server and nick are filled in and the room stays unset, with
    // the nick taken from the account's user name. Given an address, the call below splits it at
    // the at sign into room and server.
    GHashTable *d = info->chat_info_defaults(gc(p.alice), nullptr);
    EXPECT_STREQ(static_cast<const char *>(g_hash_table_lookup(d, "server")), muc().c_str());
    EXPECT_STREQ(static_cast<const char *>(g_hash_table_lookup(d, "handle")), "alice");
    EXPECT_EQ(g_hash_table_lookup(d, "room"), nullptr);
    g_hash_table_destroy(d);
    d = info->chat_info_defaults(gc(p.alice), "hall@rooms.example");
    EXPECT_STREQ(static_cast<const char *>(g_hash_table_lookup(d, "room")), "hall");
    EXPECT_STREQ(static_cast<const char *>(g_hash_table_lookup(d, "server")), "rooms.example");
    g_hash_table_destroy(d);

    GHashTable *c = room_components("Hall", "x");
    char *name = info->get_chat_name(c);
    // The name is built from the components as an address and lowercased on the way, so "Hall"
    // gives "hall@" plus the service.
    EXPECT_STREQ(name, ("hall@" + muc()).c_str());
    g_free(name);
    g_hash_table_destroy(c);
    // A friend whose subscription went through carries no emblem.
    EXPECT_EQ(info->list_emblem(buddy(p.alice, "bob")), nullptr);
}

// The name serves twice, as the account's resource and as the end of the test's name, so it has to
// be unique and made of letters, digits and underscores.
struct ErrorCase {
    const char *name;
    const char *user;
    const char *password;
    bool trust;
    CorvaxConnectionError reason;
};

class PluginErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PluginErrors, TheReasonTellsThemApart)
{
    const ErrorCase &ec = GetParam();
    CorvaxAccount *a = make_account(ec.user, ec.password, ec.trust, ec.name);
    // Both expected log lines are set up before the connection attempt, as they are written during
    // it. Each case has to produce both of them.
    ostrel_test::ExpectLog sasl("jabber", ostrel_test::LogLevel::Error, "SASL authentication failed!");
    ostrel_test::ExpectLog error("jabber", ostrel_test::LogLevel::Error, "Connection error: Not Authorized");
    size_t n = rec().errors.size();
    EXPECT_FALSE(connect_and_wait(a));
    ASSERT_TRUE(wait_for([&] { return rec().errors.size() > n; }, "the connection error"));
    EXPECT_EQ(rec().errors.back().first, a);
    // An error is recorded as "reason:text", so the part before the first colon is the number of
    // the reason. The text is shown only when the comparison fails.
    EXPECT_EQ(rec().errors.back().second.substr(0, rec().errors.back().second.find(':')),
              std::to_string(int(ec.reason)))
        << rec().errors.back().second;
    remove_account(a);
    // The setting takes no account and so holds for the whole program. It is put back here in case
    // a row of the table turned it off.
    trust_server_certificate(true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginErrors,
    ::testing::Values(
        ErrorCase{"wrong_password", "alice", "not-the-password", true, CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED},
        ErrorCase{"no_such_user", "nobody", "whatever", true, CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Plugin, AnUntrustedCertificateIsRefusedUnlessAccepted)
{
    CorvaxAccount *a = make_account("erin", password("erin"), false, "cert");
    size_t n = rec().errors.size();
    size_t r = rec().requests.size();
    using ostrel_test::ExpectLog;
    using ostrel_test::LogLevel;
    // All three log lines belong to the one refused attempt and have to be expected before it
    // starts.
    ExpectLog refused("jabber", LogLevel::Warning, "Certificate of localhost refused (status 3)");
    ExpectLog rejected("jabber", LogLevel::Error, "Server's certificate rejected!");
    ExpectLog error("jabber", LogLevel::Error, "Connection error: The certificate is not trusted");
    EXPECT_FALSE(connect_and_wait(a));
    ASSERT_TRUE(wait_for([&] { return rec().errors.size() > n; }, "the certificate error"));
    EXPECT_EQ(rec().errors.back().second.substr(0, rec().errors.back().second.find(':')),
              std::to_string(int(CORVAX_CONNECTION_ERROR_CERT_UNTRUSTED)));
    // The member is shown the certificate and may accept it.
    ASSERT_TRUE(wait_for([&] { return rec().requests.size() > r; }, "the certificate question"));
    // A copy, because answering the question runs code that may add further requests and move the
    // stored ones.
    Request q = rec().requests.back();
    EXPECT_NE(q.primary.find("localhost"), std::string::npos) << q.primary;
    EXPECT_NE(q.secondary.find("SHA-256"), std::string::npos) << q.secondary;
    // Checked before the first action is called by index below.
    ASSERT_EQ(q.actions.size(), 2u);
    EXPECT_FALSE(corvax_account_is_connected(a));
    // The callbacks are stored as the generic GCallback, so the pointer is cast back to its real
    // signature before the call. The first action is the one that accepts, and 0 is its index.
    reinterpret_cast<void (*)(void *, int)>(q.actions[0].second)(q.user_data, 0);
    // Nothing here asks for a new connection: accepting has to bring the account online by itself.
    ASSERT_TRUE(wait_for([&] { return corvax_account_is_connected(a); }, "the account connected after accepting", 15000));
    std::string stored = std::string(corvax_user_dir()) + "/certificates/x509/tls_peers/localhost.pem";
    // The accepted certificate is kept in a file named after the host, compared here byte for byte
    // with the one that ca() names.
    EXPECT_EQ(ostrel_test::read_file(stored), ostrel_test::read_file(ca()));
    remove_account(a);
}

} // namespace

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The zone chat: the room of the zone the 3D client reports, the member's whereabouts as the
// tune, leaving, and the chat window placed over the client's.

#include "zone_env.h"

#include "config.h"
#include "gtkconv.h"
#include "oaccount.h"
#include "ostrel.h"
#include "ostrel_bridge.h"
#include "ostrel_zonechat.h"

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/status.h>

#include <gtest/gtest.h>

#include "loopback.h"

#include <string>

using namespace conv_test;
using namespace zone_test;
using ostrel_test::ExpectLog;
using ostrel_test::LogLevel;

namespace {

// Passing through gint32 keeps the sign: the value becomes -2147467259, not 2147500037, which is
// what the client's send() must report for a refused message.
constexpr long long kFail = static_cast<gint32>(0x80004005u);

// The name comes back as a string the caller owns, so it is copied and then given back with
// g_free. It must not be null, since std::string cannot be built from that.
std::string room_name(const std::string &url)
{
    gchar *name = ostrel_zoneRoomName(url.c_str());
    std::string out = name;
    g_free(name);
    return out;
}

// The helpers look the tune, the chats and the windows up afresh on every call, so a test can ask
// again after each message without holding on to a conversation that may have been closed in
// between.
class ZoneChat : public WorldChatTest {
protected:
    // What the member's tune says: "" when it is not active.
    std::string tune(const char *attr)
    {
        // A missing status, an inactive one and an unset attribute all come out as "", so
        // comparing with "" proves that nothing is shown, but not which of the three is the
        // reason.
        CorvaxStatus *s = corvax_presence_get_status(corvax_account_get_presence(me), "tune");
        if (s == nullptr || !corvax_status_is_active(s))
            return "";
        const char *v = corvax_status_get_attr_string(s, attr);
        return v != nullptr ? v : "";
    }
    CorvaxConversation *chat_named(const char *name)
    {
        // The search covers chats of the member's own account only and yields null when there is
        // none. The tests rely on both answers: a pointer for a joined room, null for one that was
        // left.
        return corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, name, me);
    }
    static GtkWidget *window_of(CorvaxConversation *conv)
    {
        // Null stands for a conversation without a pane or a pane that is in no window, so callers
        // assert the result before they use it.
        MoxtelConversation *p = pane(conv);
        return p != nullptr && p->win != nullptr ? p->win->window : nullptr;
    }
    static void origin(GtkWidget *window, int *x, int *y)
    {
        // The order matters: drain() lets the program send its pending move, the sync waits until
        // the X server has handled it, and only then is the position read. Read earlier, it could
        // still be the old place. The window must be realized, since its GDK window is used
        // directly.
        drain();
        gdk_display_sync(gdk_display_get_default());
        gdk_window_get_origin(window->window, x, y);
    }
};

TEST_F(ZoneChat, RoomNamesFromZoneAddresses)
{
    // Both names are longer than the 99 characters that the last two cases expect to survive: 120
    // letters of one byte, and 120 of two bytes, which make 240 bytes.
    std::string long_zone(120, 'a');
    std::string accents;
    for (int i = 0; i < 120; i++)
        accents += "\xc3\xa9";
    // Each row pairs an address with the room expected for it. The world matches by its name,
    // escaped or not and in any case, or by the exact text 3296: "03296" already counts as another
    // world and gets a lobby. An address of this world without a usable zone name ends in
    // "limbo.zone". Blanks and the characters @ : < > ' " & each become one underscore, so ">'"
    // gives two. The cut to 99 characters takes the ".zone" ending with it.
    struct {
        std::string url, room;
    } cases[] = {
        {"ostrel://Ostrel%203D%20World/Plaza.Zone#x", "plaza.zone"},
        {"ostrel://Ostrel 3D World/Plaza.Zone", "plaza.zone"},
        {"ostrel://OSTREL 3d world/quay.channel", "quay.channel"},
        {"ostrel://3296/central.zone", "central.zone"},
        {"ostrel://03296/central.zone", "lobby.zone.03296.app"},
        {"ostrel://Other%20World/plaza.zone", "lobby.zone.other%20world.app"},
        {"ostrel://Elsewhere", "lobby.zone.elsewhere.app"},
        {"ostrel://3296", "limbo.zone"},
        {"ostrel://3296/plaza", "limbo.zone"},
        {"ostrel://3296/.zone", "limbo.zone"},
        {"ostrel://3296/", "limbo.zone"},
        {"ostrel://3296/my house.home", "my_house.home"},
        {"ostrel://3296/a@b:c<d>'e\"f&g.zone", "a_b_c_d__e_f_g.zone"},
        {"/plaza.zone", "plaza.zone"},
        {"ostrel://3296/" + long_zone + ".zone", std::string(99, 'a')},
        // Cut at characters: 99 of them, each of two bytes, the address stays valid.
        {"ostrel://3296/" + accents + ".zone", accents.substr(0, 198)},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the address in
    // the message tells which row failed.
    for (const auto &c : cases)
        EXPECT_EQ(room_name(c.url), c.room) << c.url;
}

TEST_F(ZoneChat, FollowsTheZonesTheClientReportsAndLeavesRoomsOfTheMemberAlone)
{
    Client3D client;
    ASSERT_TRUE(client.ok());
    // This room is joined by the member and not by the zone. It is looked up again after each way
    // of leaving a zone, and must be the same conversation each time.
    CorvaxConversation *harbour = join_chat(me, "harbour@rooms.test", {"carol"});
    ASSERT_NE(harbour, nullptr);

    EXPECT_EQ(client.control().send("-roombob ostrel://3296/plaza.zone Central Plaza"), 0);
    drain();
    // The loopback account records what it was asked to do: for a join, "who" holds the room and
    // "text" the handle. The pointer is asserted because the next lines read through it.
    const LoopbackRecord *join = loopback_last("join");
    ASSERT_NE(join, nullptr);
    EXPECT_STREQ(join->who, "plaza.zone");
    EXPECT_STREQ(join->text, "bob") << "the member's world name is the handle";
    CorvaxConversation *plaza = chat_named("plaza.zone");
    ASSERT_NE(plaza, nullptr);
    EXPECT_EQ(ostrel_getZoneChat(), plaza);
    EXPECT_STREQ(corvax_conversation_get_title(plaza), "Central Plaza");
    EXPECT_EQ(tune(CORVAX_TUNE_TITLE), "in Central Plaza");
    EXPECT_EQ(tune(CORVAX_TUNE_URL), "ostrel://3296/plaza.zone");
    CorvaxChat *entry = ostrel_getZoneBlistChat();
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(CORVAX_BLIST_NODE_SHOULD_SAVE(&entry->node)) << "a zone's entry is not stored";

    // The same address in other letters keeps the room and its title.
    int joins = loopback_count("join");
    // The count taken just before shows that no second join was sent. The new title "Plaza at
    // Night" is dropped together with the message, as the title check below shows.
    EXPECT_EQ(client.control().send("-roombob OSTREL://3296/PLAZA.ZONE Plaza at Night"), 0);
    drain();
    EXPECT_EQ(loopback_count("join"), joins);
    EXPECT_EQ(chat_named("plaza.zone"), plaza);
    EXPECT_STREQ(ostrel_accountGetZoneTitle(ostrel_getAccount()), "Central Plaza");

    // Another zone: the old room goes, the member's own room stays.
    EXPECT_EQ(client.control().send("-roombob ostrel://3296/garden.zone The Garden"), 0);
    drain();
    EXPECT_EQ(chat_named("plaza.zone"), nullptr);
    CorvaxConversation *garden = chat_named("garden.zone");
    ASSERT_NE(garden, nullptr);
    EXPECT_EQ(chat_named("harbour@rooms.test"), harbour);
    // The buddy list entry has to go along with the conversation, or each visited zone would leave
    // one behind.
    EXPECT_EQ(corvax_blist_find_chat(me, "plaza.zone"), nullptr);
    EXPECT_EQ(tune(CORVAX_TUNE_TITLE), "in The Garden");

    // Leaving the zone (an address without a title) closes its room and clears the tune.
    EXPECT_EQ(client.control().send("-roombob ostrel://3296/garden.zone"), 0);
    drain();
    EXPECT_EQ(chat_named("garden.zone"), nullptr);
    EXPECT_EQ(ostrel_getZoneBlistChat(), nullptr);
    EXPECT_EQ(tune(CORVAX_TUNE_URL), "");
    EXPECT_EQ(ostrel_accountGetZoneUrl(ostrel_getAccount()), nullptr);
    EXPECT_EQ(chat_named("harbour@rooms.test"), harbour);

    // 30 s without a word from the client leave the zone too.
    EXPECT_EQ(client.control().send("-roombob ostrel://3296/quay.zone The Quay"), 0);
    // The client's last word is the message just sent, as its own keep-alives are switched off in
    // Client3D. After 29999 ms the room must still be there, and the single millisecond drained
    // below completes the 30000.
    drain(29999);
    EXPECT_NE(chat_named("quay.zone"), nullptr);
    // The expectation has to exist before the drain that sets off the timeout, because the warning
    // is logged during that drain.
    ExpectLog timeout("ostrel", LogLevel::Warning, "Callback: keep alive timeout");
    drain(1);
    EXPECT_EQ(chat_named("quay.zone"), nullptr);
    EXPECT_EQ(tune(CORVAX_TUNE_URL), "");
    EXPECT_EQ(chat_named("harbour@rooms.test"), harbour);
}

TEST_F(ZoneChat, AnotherMembersZoneIsRefusedAndLeavesTheRoom)
{
    Client3D client;
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.control().send("-roombob ostrel://3296/plaza.zone Central Plaza"), 0);
    drain();
    // The room must be open first, otherwise its absence at the end would prove nothing.
    ASSERT_NE(chat_named("plaza.zone"), nullptr);
    {
        // The block ends the expectation right after the send, so the error has to be logged while
        // the message is being answered and not at some later point.
        ExpectLog mismatch("ostrel", LogLevel::Error, "Mismatched user name from client: mallory - broken link?");
        EXPECT_EQ(client.control().send("-roommallory ostrel://3296/garden.zone The Garden"), kFail);
    }
    drain();
    // Refusing the message is not enough: the room of the zone reported before is left as well,
    // and the stored address is cleared.
    EXPECT_EQ(chat_named("plaza.zone"), nullptr);
    EXPECT_EQ(chat_named("garden.zone"), nullptr);
    EXPECT_EQ(ostrel_accountGetZoneUrl(ostrel_getAccount()), nullptr);
}

TEST_F(ZoneChat, ARoomLeftBeforeTheServerConfirmedItIsLeftWhenItComes)
{
    Client3D client;
    ASSERT_TRUE(client.ok());
    // While this is on, joins stay open until loopback_finish_join() names their room. Both zones
    // are reported in that state, so the member has already moved on to the garden when the plaza
    // is confirmed.
    loopback_set_join_deferred(TRUE);
    EXPECT_EQ(client.control().send("-roombob ostrel://3296/plaza.zone Central Plaza"), 0);
    EXPECT_EQ(client.control().send("-roombob ostrel://3296/garden.zone The Garden"), 0);
    loopback_set_join_deferred(FALSE);
    loopback_finish_join(me, "plaza.zone");
    drain();
    EXPECT_EQ(chat_named("plaza.zone"), nullptr) << "a zone the member left";
    loopback_finish_join(me, "garden.zone");
    drain();
    EXPECT_EQ(ostrel_getZoneChat(), chat_named("garden.zone"));
    // Needed beside the comparison above, which would also hold if both sides were null.
    EXPECT_NE(ostrel_getZoneChat(), nullptr);
}

TEST_F(ZoneChat, SigningOffClosesTheZoneChatOnly)
{
    Client3D client;
    ASSERT_TRUE(client.ok());
    CorvaxConversation *harbour = join_chat(me, "harbour@rooms.test");
    EXPECT_EQ(client.control().send("-roombob ostrel://3296/plaza.zone Central Plaza"), 0);
    drain();
    ASSERT_NE(chat_named("plaza.zone"), nullptr);
    // Disabling the account for this user interface signs it off. The member's own room keeps its
    // conversation, while the zone's conversation and list entry go.
    corvax_account_set_enabled(me, kUi, FALSE);
    drain();
    EXPECT_EQ(chat_named("plaza.zone"), nullptr);
    EXPECT_EQ(chat_named("harbour@rooms.test"), harbour);
    EXPECT_EQ(ostrel_getZoneBlistChat(), nullptr);
}

TEST_F(ZoneChat, TheWindowGoesOverTheClientsWindowAndToTheFront)
{
    Client3D client("640x480+300+200");
    ASSERT_TRUE(client.ok());
    // The answer gives x, y, width and height, in another order than the geometry string. Checking
    // it first makes sure that the client's window really is at 300,200 before the chat window is
    // measured against it.
    ASSERT_EQ(client.control().cmd("geometry"), "ok 300 200 640 480");
    EXPECT_EQ(client.control().send("-roombob ostrel://3296/plaza.zone Central Plaza"), 0);
    drain();
    CorvaxConversation *plaza = chat_named("plaza.zone");
    ASSERT_NE(plaza, nullptr);
    GtkWidget *window = window_of(plaza);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(window));
    int x = 0, y = 0;
    origin(window, &x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);

    // The client moved meanwhile: the next zone's window follows it.
    ASSERT_EQ(client.control().cmd("move 120 90"), "ok");
    EXPECT_EQ(client.control().send("-roombob ostrel://3296/garden.zone The Garden"), 0);
    drain();
    GtkWidget *next = window_of(chat_named("garden.zone"));
    ASSERT_NE(next, nullptr);
    origin(next, &x, &y);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 90);

    // "-chat" brings it forward; with the world's windows top-most it stays above the others.
    ostrel_setTopMost(TRUE);
    EXPECT_EQ(client.control().send("-chatbob"), 0);
    drain();
    EXPECT_TRUE(gtk_widget_get_visible(next));
    // The setting is not part of the fixture, so it is put back here and does not carry over to
    // later tests.
    ostrel_setTopMost(FALSE);
}

// A picture of the zone chat over the client's window: the user list with its roles and a
// friend in bold, the topic row, and a masked word in the history.
TEST_F(ZoneChat, Picture)
{
    Client3D client("720x520+80+60");
    ASSERT_TRUE(client.ok());
    // The friend is added by full address, while the room below knows her only as "fiona". The
    // bold entry depends on the two being matched.
    add_friend(me, address("fiona").c_str());
    EXPECT_EQ(client.control().send("-roombob ostrel://3296/plaza.zone Central Plaza"), 0);
    drain();
    CorvaxConversation *plaza = chat_named("plaza.zone");
    ASSERT_NE(plaza, nullptr);
    // The loopback's inject functions address a room by its chat id, not by its name.
    int id = corvax_conv_chat_get_id(CORVAX_CONV_CHAT(plaza));
    struct {
        const char *who;
        CorvaxConvChatBuddyFlags flags;
    } members[] = {{"bob", CORVAX_CBFLAGS_NONE},  {"Zed", CORVAX_CBFLAGS_FOUNDER}, {"owen", CORVAX_CBFLAGS_OP},
                   {"vic", CORVAX_CBFLAGS_VOICE}, {"fiona", CORVAX_CBFLAGS_NONE},  {"carol", CORVAX_CBFLAGS_NONE}};
    for (const auto &m : members)
        loopback_inject_chat_member(me, id, m.who, m.flags, TRUE);
    loopback_inject_chat_topic(me, id, "Zed", "Concert at nine by the fountain");
    loopback_inject_chat_message(me, id, "Zed", "Welcome to Central Plaza!");
    loopback_inject_chat_message(me, id, "carol", "this shit is great");
    loopback_inject_chat_message(me, id, "fiona", "see http://ostrel.example/plaza");
    drain();
    GtkWidget *window = window_of(plaza);
    ASSERT_NE(window, nullptr);
    gtk_window_resize(GTK_WINDOW(window), 460, 320);
    // Gives the resize and the redrawing real time to reach the screen before the picture is
    // taken.
    ostrel_test::run_for(300);
    drain();
    // The client's window spans 80 to 800 across and 60 to 580 down, so an area of 760 by 560 from
    // 60,40 shows it with a margin of 20 pixels all round. Only the existence of a picture is
    // checked, not its content.
    EXPECT_FALSE(screenshot_area("zone-chat", 60, 40, 760, 560).empty());
}

TEST_F(ZoneChat, WithoutItsScreenWindowTheClientGetsTheChatWhereverItOpens)
{
    Client3D client("640x480+300+200");
    ASSERT_TRUE(client.ok());
    // The client runs but shows nothing the tray can find: the place is logged and the
    // window shown all the same.
    ASSERT_EQ(client.control().cmd("move 300 200"), "ok");
    ExpectLog no_rect("ostrel", LogLevel::Error, "alignChatWindow: obtaining rect for 3d client window failed, err=*");
    // Replaces the window that the client announced at its start with a number that is not the
    // client's, so the search for its screen window fails although the process runs.
    ostrel_bridge_set_client(12345);
    // The event is called directly, because a message sent by the client would carry its real
    // window along.
    EXPECT_EQ(processRoomChangedEvent("bob", "ostrel://3296/plaza.zone", "Central Plaza"), 0);
    drain();
    GtkWidget *window = window_of(chat_named("plaza.zone"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(window));
}

} // namespace

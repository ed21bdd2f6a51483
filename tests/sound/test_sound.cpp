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
// Event sounds: which events play which file, the mute rules, and the sound reaching the
// desktop's sound service. The service writes what it plays to a file (the test's ALSA
// device), since test machines have no sound card.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <glib/gstdio.h>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/server.h>
#include <corvax/sound.h>
#include <corvax/util.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "debug_recorder.h"
#include "gtkmain.h"
#include "gtkprefs.h"
#include "gtksound.h"
#include "loopback.h"
#include "platform/clock.h"
#include "testsupport.h"

namespace {

// Checks which sound files the events play by driving a running core through a loopback protocol.
// main() points the default ALSA device at a file, and SoundEnvironment then starts the core once,
// on a virtual clock. The fixture signs an account in, and the tests inject events, run the main
// loop with drain() and read played(), which takes the file names from the debug log. The core and
// its preferences are shared by all tests, so SetUp resets some preferences, while a test that
// changes the event switches puts them back itself.
const char *const kUi = "gtk-yelt";
std::string alsa_out; // what the sound service played

// Reached through core_ops while the core starts, so the sound table is in place before the first
// account signs on.
void ui_init() { corvax_sound_set_ui_ops(moxtel_sound_get_ui_ops()); }
CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, nullptr, nullptr};

// Handles what is already waiting, moves the virtual clock, then runs the loop again so that
// timers which have just come due can fire. Neither loop blocks, and the limit of 1000 rounds ends
// a loop whose sources never run dry.
void drain(guint64 advance_ms = 0)
{
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
    plat_clock_advance(advance_ms);
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
}

std::string installed(const char *file)
{
    return std::string(wcorvax_install_dir()) + "/sounds/corvax/" + file;
}

// The value outlives the test, because SetUp does not reset these switches.
void set_enabled(const char *option, gboolean on)
{
    corvax_prefs_set_bool((std::string("/moxtel/sound/enabled/") + option).c_str(), on);
}

// Enabling the account for this UI starts the connection, and drain() lets it finish. The check is
// an EXPECT because a fatal gtest assertion cannot be used in a function that returns a value.
CorvaxAccount *signed_on(const char *name)
{
    CorvaxAccount *a = corvax_account_new(name, LOOPBACK_PROTOCOL_ID);
    corvax_account_set_password(a, "secret");
    corvax_accounts_add(a);
    corvax_account_set_enabled(a, kUi, TRUE);
    drain();
    EXPECT_TRUE(corvax_account_is_connected(a));
    return a;
}

class Sound : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An earlier test may have left other values here. The cases in MethodsMuteAndStatus show
        // the meaning of while_status: 1 plays only while available, 2 only while away, 3 in both.
        corvax_prefs_set_bool("/moxtel/sound/mute", FALSE);
        corvax_prefs_set_string("/moxtel/sound/method", "automatic");
        corvax_prefs_set_string("/moxtel/sound/theme", "");
        corvax_prefs_set_int("/corvax/sound/while_status", 1);
        // Drops the file chosen for each event, such as the logout path that
        // TheModuleRegistersItsPreferences leaves behind, so that the tests begin with the default
        // files.
        for (int e = 0; e < CORVAX_NUM_SOUNDS; e++)
            corvax_prefs_set_path(
                (std::string("/moxtel/sound/file/") +
                 moxtel_sound_get_event_option(static_cast<CorvaxSoundEventID>(e)))
                    .c_str(),
                "");
        account = signed_on("me@sound.test/");
        // Only the virtual clock moves, so this costs no real waiting. Without it the arrivals in
        // most tests would fall into the quiet time and play nothing.
        drain(11000); // past the sign-on's quiet time
        log.clear();
    }
    void TearDown() override
    {
        // The account goes while the recorder still lives, and drain() finishes the work this
        // leaves in the loop before the next test signs on under the same name.
        corvax_accounts_delete(account);
        drain();
    }
    // The files played since the last look, in order.
    std::vector<std::string> played()
    {
        // Reads the log instead of the device, so a beep or a suppressed sound gives an empty
        // list. The 9 taken off is the 8 characters of "Playing " and the final newline: "Playing
        // a.wav\n" has 14 characters, which leaves the 5 of "a.wav".
        std::vector<std::string> out;
        for (const std::string &line : log.of("sound", CORVAX_DEBUG_INFO))
            if (line.rfind("Playing ", 0) == 0)
                out.push_back(line.substr(8, line.size() - 9));
        // Clears the whole log, not just the sound lines. A check with log.has() therefore has to
        // come before the call to played().
        log.clear();
        return out;
    }
    // The roster entry comes first, so that the presence belongs to a known friend. The clock
    // stands still here, which lets a test place the arrival at an exact time.
    CorvaxBuddy *friend_online(const char *who)
    {
        loopback_inject_roster(account, who, who, "Friends");
        loopback_inject_presence(account, who, "available", nullptr);
        drain();
        return corvax_find_buddy(account, who);
    }
    using Files = std::vector<std::string>;

    // Takes the core's debug output from the fixture's construction to its destruction, so sign-on
    // lines are recorded too until SetUp clears them.
    ostrel_test::DebugRecorder log;
    CorvaxAccount *account = nullptr;
};

TEST_F(Sound, TheModuleRegistersItsPreferences)
{
    struct {
        const char *option;
        gboolean on;
    } defaults[] = {{"login", TRUE},          {"logout", TRUE},         {"im_recv", FALSE},
                    {"first_im_recv", TRUE},  {"send_im", FALSE},       {"join_chat", FALSE},
                    {"left_chat", FALSE},     {"send_chat_msg", FALSE}, {"chat_msg_recv", FALSE},
                    {"pounce_default", TRUE}, {"nick_said", FALSE},     {"got_attention", TRUE},
                    {"sent_attention", TRUE}};
    // An option has two keys, a switch and a file path, and both must be registered. The trace
    // names the option when a check fails.
    for (auto &d : defaults) {
        SCOPED_TRACE(d.option);
        std::string enabled = std::string("/moxtel/sound/enabled/") + d.option;
        std::string file = std::string("/moxtel/sound/file/") + d.option;
        EXPECT_TRUE(corvax_prefs_exists(enabled.c_str()));
        EXPECT_TRUE(corvax_prefs_exists(file.c_str()));
    }
    EXPECT_TRUE(corvax_prefs_get_bool("/moxtel/sound/conv_focus"));
    EXPECT_EQ(corvax_prefs_get_int("/moxtel/sound/volume"), 50);
    EXPECT_TRUE(corvax_prefs_exists("/moxtel/sound/command"));

    EXPECT_STREQ(moxtel_sound_get_event_option(CORVAX_SOUND_CHAT_NICK), "nick_said");
    EXPECT_STREQ(moxtel_sound_get_event_label(CORVAX_SOUND_BUDDY_ARRIVE), "Friend logs in");
    // An event may have an option name and yet no label. The next check asks for the id just past
    // the last event, which must give null as well.
    EXPECT_EQ(moxtel_sound_get_event_label(CORVAX_SOUND_POUNCE_DEFAULT), nullptr);
    EXPECT_EQ(moxtel_sound_get_event_option(CORVAX_NUM_SOUNDS), nullptr);
    EXPECT_FALSE(moxtel_sound_is_customized());
    // Storing a path is enough to count as customized. The file is neither opened nor played here.
    corvax_prefs_set_path("/moxtel/sound/file/logout", "/somewhere/bye.wav");
    EXPECT_TRUE(moxtel_sound_is_customized());
}

TEST_F(Sound, SignOnsKeepFriendsQuietForTenSeconds)
{
    // The arrivals below are on the fixture's account, whose own quiet time ended in SetUp. Their
    // silence shows that a sign-on of one account quiets the friends of the others too.
    CorvaxAccount *second = signed_on("two@sound.test/");
    drain(1000);
    friend_online("ann@sound.test");
    drain(8000);
    EXPECT_EQ(played(), Files{}); // 9 s after the sign-on

    // Another sign-on 9 s after the last starts the quiet time again.
    CorvaxAccount *third = signed_on("three@sound.test/");
    // Counted from the second account's sign-on, bo arrives at 18 s, which is only 9 s after the
    // third's, so the later sign-on decides. Two more seconds make it 11 s, and cy is heard.
    drain(9000);
    friend_online("bo@sound.test");
    EXPECT_EQ(played(), Files{});
    drain(2000);
    friend_online("cy@sound.test");
    EXPECT_EQ(played(), Files{installed("login.wav")});
    loopback_inject_presence(account, "cy@sound.test", "offline", nullptr);
    drain();
    EXPECT_EQ(played(), Files{installed("logout.wav")});
    // TearDown deletes only the fixture's own account, so the extra ones have to go here.
    corvax_accounts_delete(second);
    corvax_accounts_delete(third);
}

TEST_F(Sound, PrivateMessages)
{
    // No conversation with ann exists yet, so this message falls under first_im_recv, which is on,
    // and not under im_recv.
    loopback_inject_im(account, "ann@sound.test", "hello", CORVAX_MESSAGE_RECV);
    drain();
    EXPECT_EQ(played(), Files{installed("receive.wav")}); // the first begins a conversation
    loopback_inject_im(account, "ann@sound.test", "again", CORVAX_MESSAGE_RECV);
    drain();
    EXPECT_EQ(played(), Files{}); // "Message received" is off by default
    set_enabled("im_recv", TRUE);
    loopback_inject_im(account, "ann@sound.test", "third", CORVAX_MESSAGE_RECV);
    // Two messages go in but one sound is expected: the delayed flag keeps the second silent even
    // with im_recv switched on.
    loopback_inject_im(account, "ann@sound.test", "old",
                       static_cast<CorvaxMessageFlags>(CORVAX_MESSAGE_RECV |
                                                       CORVAX_MESSAGE_DELAYED));
    drain();
    EXPECT_EQ(played(), Files{installed("receive.wav")});

    set_enabled("send_im", TRUE);
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, "ann@sound.test", account);
    ASSERT_NE(conv, nullptr);
    corvax_conv_im_send(corvax_conversation_get_im_data(conv), "reply");
    drain();
    EXPECT_EQ(played(), Files{installed("send.wav")});

    serv_got_attention(corvax_account_get_connection(account), "ann@sound.test", 0);
    drain();
    EXPECT_EQ(played(), Files{installed("alert.wav")});
    // Back to the defaults, since later tests share these preferences.
    set_enabled("im_recv", FALSE);
    set_enabled("send_im", FALSE);
    corvax_conversation_destroy(conv);
}

TEST_F(Sound, ChatRoomsNameTheMember)
{
    for (const char *o : {"join_chat", "left_chat", "chat_msg_recv", "send_chat_msg", "nick_said"})
        set_enabled(o, TRUE);
    int id = loopback_inject_chat_joined(account, "plaza@rooms.sound.test");
    drain();
    CorvaxConversation *conv = corvax_find_chat(corvax_account_get_connection(account), id);
    ASSERT_NE(conv, nullptr);
    CorvaxConvChat *chat = corvax_conversation_get_chat_data(conv);
    // The nick is what the messages below are searched for. Clearing the log afterwards drops
    // whatever joining the room has played.
    corvax_conv_chat_set_nick(chat, "Me");
    log.clear();

    loopback_inject_chat_member(account, id, "Dara", CORVAX_CBFLAGS_NONE, TRUE);
    loopback_inject_chat_message(account, id, "Dara", "welcome, nice plaza"); // "me" in a word
    // The match ignores case but wants a whole word: "ME" counts as the nick "Me", while the end
    // of "welcome" does not. A match plays the alert in place of the receiving sound, not in
    // addition to it.
    loopback_inject_chat_message(account, id, "Dara", "hey ME, look");
    loopback_inject_chat_member(account, id, "Dara", CORVAX_CBFLAGS_NONE, FALSE);
    drain();
    // A member's coming and going use the same default files as a friend's login and logout, so
    // four events give four files in the order they were injected.
    EXPECT_EQ(played(), (Files{installed("login.wav"), installed("receive.wav"),
                               installed("alert.wav"), installed("logout.wav")}));

    // What the member says plays the sending sound once; the room's echo of it is silent.
    corvax_conv_chat_send(chat, "hello all");
    drain();
    EXPECT_EQ(played(), Files{installed("send.wav")});
    loopback_inject_chat_left(account, id);
    drain();
    for (const char *o : {"join_chat", "left_chat", "chat_msg_recv", "send_chat_msg", "nick_said"})
        set_enabled(o, FALSE);
    corvax_conversation_destroy(conv);
}

TEST_F(Sound, MethodsMuteAndStatus)
{
    CorvaxBuddy *ann = friend_online("ann@sound.test");
    ASSERT_NE(ann, nullptr);
    auto signoff_and_on = [&] {
        loopback_inject_presence(account, "ann@sound.test", "offline", nullptr);
        loopback_inject_presence(account, "ann@sound.test", "available", nullptr);
        drain();
    };
    // Throws away the sound of ann's arrival, which would otherwise show up in the first case.
    played();
    struct Case {
        const char *what;
        const char *method;
        gboolean mute;
        int while_status;
        const char *status;
        bool plays;
    } cases[] = {
        {"automatic", "automatic", FALSE, 1, "available", true},
        {"muted", "automatic", TRUE, 1, "available", false},
        {"method none", "none", FALSE, 1, "available", false},
        {"beep instead of files", "beep", FALSE, 1, "available", false},
        {"away, sounds only while available", "automatic", FALSE, 1, "away", false},
        {"away, sounds only while away", "automatic", FALSE, 2, "away", true},
        {"available, sounds only while away", "automatic", FALSE, 2, "available", false},
        {"away, always", "automatic", FALSE, 3, "away", true},
    };
    // Each round sets the method, mute, status rule and status afresh, so no case depends on the
    // one before. Where sounds are allowed, the friend's going and coming give logout.wav and then
    // login.wav.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        corvax_prefs_set_string("/moxtel/sound/method", c.method);
        corvax_prefs_set_bool("/moxtel/sound/mute", c.mute);
        corvax_prefs_set_int("/corvax/sound/while_status", c.while_status);
        corvax_account_set_status(account, c.status, TRUE, NULL);
        signoff_and_on();
        Files want = c.plays ? Files{installed("logout.wav"), installed("login.wav")} : Files{};
        EXPECT_EQ(played(), want);
    }
    corvax_account_set_status(account, "available", TRUE, NULL);
    // The event switches keep their values through all of it.
    EXPECT_TRUE(corvax_prefs_get_bool("/moxtel/sound/enabled/login"));
}

TEST_F(Sound, FilesFromPreferencesThemesAndMistakes)
{
    ostrel_test::TempDir dir;
    std::string mine = dir.file("mine.wav");
    // A copy of a real sound under a new path: the path in the log then proves that the preference
    // was used and not the default.
    ostrel_test::write_file(mine, ostrel_test::read_file(installed("alert.wav")));
    corvax_prefs_set_path("/moxtel/sound/file/login", mine.c_str());
    friend_online("ann@sound.test");
    EXPECT_EQ(played(), Files{mine});

    // Neither a missing file nor a folder reaches the player.
    for (const std::string &bad : {dir.file("gone.wav"), dir.path()}) {
        // The expectation is set up before the call that logs the error. The "4" in the recorded
        // line is the debug level, which DebugRecorder puts in front of the category.
        ostrel_test::ExpectLog missing("gtksound", ostrel_test::LogLevel::Error,
                                       "sound file (" + bad + ") does not exist.");
        corvax_sound_play_file(bad.c_str(), nullptr);
        EXPECT_TRUE(log.has("4 gtksound: sound file (" + bad + ") does not exist.\n"));
        EXPECT_EQ(played(), Files{});
    }

    // A theme that cannot give the file: the default, with a word about it.
    corvax_prefs_set_path("/moxtel/sound/file/login", "");
    // Login's own file is cleared first, and logout never had one here, so the theme is asked. It
    // cannot supply the file, and the event still plays the installed default.
    corvax_prefs_set_string("/moxtel/sound/theme", "Nowhere");
    log.clear();
    ostrel_test::ExpectLog no_theme("sound", ostrel_test::LogLevel::Error,
                                    "The file: (logout) *from theme: Nowhere, was not found*");
    loopback_inject_presence(account, "ann@sound.test", "offline", nullptr);
    drain();
    EXPECT_TRUE(log.has("4 sound: The file: (logout) \n from theme: Nowhere, was not found or "
                        "wasn't readable\n"));
    EXPECT_EQ(played(), Files{installed("logout.wav")});

    ostrel_test::ExpectLog unknown("sound", ostrel_test::LogLevel::Error,
                                   "got request for unknown sound: 12");
    // An id that the module does not know must end in an error line.
    corvax_sound_play_event(static_cast<CorvaxSoundEventID>(12), nullptr);
    EXPECT_TRUE(log.has("4 sound: got request for unknown sound: 12\n"));
}

TEST_F(Sound, TheSoundReachesTheSoundService)
{
    // The device's file is made anew for each sound.
    g_unlink(alsa_out.c_str());
    corvax_sound_play_file(installed("send.wav").c_str(), nullptr);
    EXPECT_FALSE(log.has("4 sound: Error playing sound.\n"));
    EXPECT_EQ(played(), Files{installed("send.wav")});
    // The device receives the samples: 16-bit mono, at least most of the file.
    EXPECT_TRUE(ostrel_test::run_until(
        [&] {
            struct stat now{};
            // At two bytes a sample, 8000 bytes are 4000 samples. The size is polled because the
            // samples arrive some time after the call to play has returned.
            return stat(alsa_out.c_str(), &now) == 0 && now.st_size >= 8000;
        },
        10000));
}

TEST_F(Sound, ATableReplacedLeavesTheOldModuleSilent)
{
    corvax_sound_set_ui_ops(nullptr);
    // With no table set, the arrival is lost for good: once the table is back, only the later
    // logout is heard. Setting it again also matters for the tests that follow, which use the same
    // core.
    friend_online("ann@sound.test");
    EXPECT_EQ(played(), Files{});
    corvax_sound_set_ui_ops(moxtel_sound_get_ui_ops());
    loopback_inject_presence(account, "ann@sound.test", "offline", nullptr);
    drain();
    EXPECT_EQ(played(), Files{installed("logout.wav")});
}

// Starts and stops the core once for the whole program.
class SoundEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        gchar *dir = g_build_filename(g_get_user_config_dir(), "Ostrel", "sound", nullptr);
        g_mkdir_with_parents(dir, 0700);
        corvax_util_set_user_dir(dir);
        g_free(dir);
        // The user folder, the clock and the UI tables are all set before corvax_core_init(), so
        // start-up already works with them. The plugin path has to be known before
        // loopback_load().
        plat_clock_install_virtual(1000000);
        corvax_core_set_ui_ops(&core_ops);
        corvax_eventloop_set_ui_ops(moxtel_eventloop_get_ui_ops());
        corvax_plugins_add_search_path(OSTREL_TEST_PLUGIN_DIR);
        ASSERT_TRUE(corvax_core_init(kUi));
        ASSERT_TRUE(loopback_load());
    }
    void TearDown() override
    {
        // The core quits while the virtual clock is still installed, so its shutdown sees the same
        // time source as its timers did.
        corvax_core_quit();
        plat_clock_uninstall_virtual();
    }
};

} // namespace

int main(int argc, char **argv)
{
    // The sound service's default device: a file in the test's folder.
    const char *tmp = g_getenv("OSTREL_TEST_TMP");
    // The test's own folder is used when the variable is set, otherwise the system's temporary
    // one.
    alsa_out = std::string(tmp != nullptr ? tmp : g_get_tmp_dir()) + "/played.raw";
    // ALSA reads this file when a device is opened, so it is written before anything can play. The
    // raw samples go to alsa_out, and the "null" slave stands in for a sound card.
    ostrel_test::write_file(std::string(g_get_home_dir()) + "/.asoundrc",
                            "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" +
                                alsa_out + "\"\n  format \"raw\"\n}\n");
    // GTK and gtest each take the arguments they know out of argv. gtest owns the environment
    // object and deletes it.
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SoundEnvironment);
    return RUN_ALL_TESTS();
}

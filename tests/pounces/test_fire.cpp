/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// What a fired pounce does: each event of a friend on the loopback protocol runs each chosen
// action once, and a pounce that is not recurring is gone afterwards.
#include <gtest/gtest.h>

#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/prefs.h>
#include <corvax/util.h>

#include <functional>
#include <string>
#include <vector>

#include "debug_recorder.h"
#include "gtk_dialogs.h"
#include "loopback.h"
#include "pounce_env.h"
#include "testsupport.h"

using namespace pounce_test;

namespace {

const char *const kFriend = "kim@pounce.test";

// Each test puts a friend into a known state, creates pounces, and then raises the event through
// the loopback protocol. The effects are read from four places: files in dir for commands,
// loopback records for sent messages, log lines for sounds, and the "New Pounces" window for
// notices.
class Fire : public ::testing::Test {
protected:
    CorvaxAccount *me = nullptr;
    ostrel_test::TempDir dir;
    ostrel_test::DebugRecorder log;

    void SetUp() override
    {
        // The sound counts depend on these two preferences, so they are set explicitly and not
        // left to whatever was stored before.
        corvax_prefs_set_bool("/moxtel/sound/mute", FALSE);
        corvax_prefs_set_int("/corvax/sound/while_status", 3);
        me = new_account("me@pounce.test/");
        drain(11000); // past the sign-on's quiet time
    }
    void TearDown() override { wipe(); }

    // A pounce with every action switched on.
    CorvaxPounce *pounce_all(CorvaxPounceEvent events, bool recurring)
    {
        CorvaxPounce *p = corvax_pounce_new("gtk-yelt", me, kFriend, events, CORVAX_POUNCE_OPTION_NONE);
        for (const char *a : {MOXTEL_POUNCE_OPEN_WINDOW, MOXTEL_POUNCE_POPUP_NOTIFY, MOXTEL_POUNCE_SEND_MESSAGE,
                              MOXTEL_POUNCE_EXECUTE_COMMAND, MOXTEL_POUNCE_PLAY_SOUND})
            corvax_pounce_action_set_enabled(p, a, TRUE);
        corvax_pounce_action_set_attribute(p, MOXTEL_POUNCE_POPUP_NOTIFY, "reason", "Say hello");
        corvax_pounce_action_set_attribute(p, MOXTEL_POUNCE_SEND_MESSAGE, "message", "<b>Welcome back</b>");
        // Every run leaves a new file behind.
        std::string command = "mktemp " + dir.file("ran.XXXXXX");
        corvax_pounce_action_set_attribute(p, MOXTEL_POUNCE_EXECUTE_COMMAND, "command", command.c_str());
        // A pounce that is saved is a recurring one; without this flag it is removed after it has
        // fired.
        corvax_pounce_set_save(p, recurring);
        return p;
    }
    // Counts all files made since the test began, as nothing deletes them between rounds. Callers
    // note the number beforehand and compare the difference.
    int runs() { return int(ostrel_test::dir_entries(dir.path()).size()); }
    // Counts since the last log.clear(). Only the default sound matches, which is why pounce_all
    // sets no file name for its sound.
    int sounds()
    {
        int n = 0;
        for (const std::string &line : log.of("sound", CORVAX_DEBUG_INFO))
            if (line.find("Playing ") == 0 && line.find("alert.wav") != std::string::npos)
                n++;
        return n;
    }
    // The rows of the "New Pounces" list: "alias|event|message".
    std::vector<std::string> notices()
    {
        std::vector<std::string> out;
        // No window means no notices, so the result is empty and not an error. Looking for the
        // window also drains pending work, so fresh rows are already there.
        GtkWidget *win = window_titled("New Pounces");
        if (win == nullptr)
            return out;
        std::vector<GtkWidget *> trees;
        ostrel_test::widgets_of_type(win, GTK_TYPE_TREE_VIEW, trees);
        GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(trees.at(0)));
        GtkTreeIter iter;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
             ok = gtk_tree_model_iter_next(model, &iter)) {
            gchar *alias = nullptr, *event = nullptr, *text = nullptr;
            // The model hands out copies of its strings, so each one is freed after it has been
            // joined into the row.
            gtk_tree_model_get(model, &iter, 1, &alias, 2, &event, 3, &text, -1);
            out.push_back(std::string(alias) + "|" + event + "|" + text);
            g_free(alias);
            g_free(event);
            g_free(text);
        }
        return out;
    }
};

// One way to make a pounce fire. The friend is first put into the state "before", then "prepare"
// runs if there is one, and only then is the pounce created. "fire" is the one step that raises
// the event while the pounce is waiting.
struct Trigger {
    const char *name;
    CorvaxPounceEvent event;
    const char *notice;
    const char *before; // the friend's presence before ("offline" or a status id)
    std::function<void(CorvaxAccount *)> prepare, fire;
};

void presence(CorvaxAccount *a, const char *status) { loopback_inject_presence(a, kFriend, status, nullptr); }

const std::vector<Trigger> &triggers()
{
    // Built once, on the first call. Ending idleness and stopping to type need something to end,
    // so these two have a prepare step; the other entries pass nullptr, which makes an empty
    // function that tests as false.
    static const std::vector<Trigger> t = {
        {"sign-on", CORVAX_POUNCE_SIGNON, "Signed on", "offline", nullptr,
         [](CorvaxAccount *a) { presence(a, "available"); }},
        {"sign-off", CORVAX_POUNCE_SIGNOFF, "Signed off", "available", nullptr,
         [](CorvaxAccount *a) { presence(a, "offline"); }},
        {"away", CORVAX_POUNCE_AWAY, "Went away", "available", nullptr,
         [](CorvaxAccount *a) { presence(a, "away"); }},
        {"back", CORVAX_POUNCE_AWAY_RETURN, "Returned from being away", "away", nullptr,
         [](CorvaxAccount *a) { presence(a, "available"); }},
        {"idle", CORVAX_POUNCE_IDLE, "Became idle", "available", nullptr,
         [](CorvaxAccount *a) { loopback_inject_idle(a, kFriend, TRUE, time(nullptr) - 600); }},
        {"no longer idle", CORVAX_POUNCE_IDLE_RETURN, "Returned from being idle", "available",
         [](CorvaxAccount *a) { loopback_inject_idle(a, kFriend, TRUE, time(nullptr) - 600); },
         [](CorvaxAccount *a) { loopback_inject_idle(a, kFriend, FALSE, 0); }},
        {"typing", CORVAX_POUNCE_TYPING, "Started typing", "available", nullptr,
         [](CorvaxAccount *a) { loopback_inject_typing(a, kFriend, CORVAX_TYPING, 0); }},
        {"paused", CORVAX_POUNCE_TYPED, "Paused while typing", "available", nullptr,
         [](CorvaxAccount *a) { loopback_inject_typing(a, kFriend, CORVAX_TYPED, 0); }},
        {"stopped", CORVAX_POUNCE_TYPING_STOPPED, "Stopped typing", "available",
         [](CorvaxAccount *a) { loopback_inject_typing(a, kFriend, CORVAX_TYPING, 0); },
         [](CorvaxAccount *a) { loopback_inject_typing(a, kFriend, CORVAX_NOT_TYPING, 0); }},
        {"message", CORVAX_POUNCE_MESSAGE_RECEIVED, "Sent a message", "available", nullptr,
         [](CorvaxAccount *a) { loopback_inject_im(a, kFriend, "hi", CorvaxMessageFlags(0)); }},
    };
    return t;
}

} // namespace

TEST_F(Fire, EachEventRunsEachActionOnceAndAOneOffPounceGoes)
{
    for (bool recurring : {false, true}) {
        for (const Trigger &t : triggers()) {
            SCOPED_TRACE(std::string(t.name) + (recurring ? " (recurring)" : ""));
            // Every round begins from nothing. The wipe clears the loopback records too, so the
            // message count below starts at zero, and the account is made anew because the old
            // pointer no longer holds.
            wipe();
            me = new_account("me@pounce.test/");
            drain(11000);
            add_friend(me, kFriend, t.before);
            if (t.prepare)
                t.prepare(me);
            drain();
            // Cleared after the friend has reached the starting state, so sounds made on the way
            // there are not counted.
            log.clear();
            int base = runs();
            // Created only now. Had it existed earlier, bringing the friend into the starting
            // state could already have set it off.
            CorvaxPounce *p = pounce_all(t.event, recurring);
            t.fire(me);
            drain();
            // The command is a process of its own and finishes some time after the event, so its
            // file is waited for, up to 5 seconds.
            ASSERT_TRUE(ostrel_test::run_until([&] { return runs() == base + 1; }, 5000)) << runs();
            EXPECT_NE(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, kFriend, me), nullptr);
            EXPECT_EQ(notices(), std::vector<std::string>{std::string(kFriend) + "|" + t.notice + "|Say hello"});
            EXPECT_EQ(loopback_count("im"), 1);
            const LoopbackRecord *im = loopback_last("im");
            ASSERT_NE(im, nullptr);
            EXPECT_STREQ(im->who, kFriend);
            EXPECT_STREQ(im->text, "<b>Welcome back</b>");
            EXPECT_EQ(sounds(), 1);
            // Only the pointer's value is compared. That works even for the one-off pounce, whose
            // memory is gone by now.
            EXPECT_EQ(g_list_find(corvax_pounces_get_all(), p) != nullptr, recurring);

            // The same event again: only a recurring pounce answers it.
            presence(me, t.before);
            // Presence does not cover idleness, so after the "idle" event it is ended separately.
            // Otherwise the friend would still be idle and could not become so again.
            if (t.event == CORVAX_POUNCE_IDLE)
                loopback_inject_idle(me, kFriend, FALSE, 0);
            if (t.prepare)
                t.prepare(me);
            drain();
            t.fire(me);
            drain();
            // A second file can be waited for, but its absence cannot. A one-off pounce therefore
            // gets a fixed 200 ms in which an unwanted run would show.
            if (recurring)
                EXPECT_TRUE(ostrel_test::run_until([&] { return runs() == base + 2; }, 5000)) << runs();
            else
                ostrel_test::run_for(200);
            // Totals for both firings: with base 4, a recurring pounce ends at 6 files and a
            // one-off at 5.
            EXPECT_EQ(runs(), base + (recurring ? 2 : 1));
            EXPECT_EQ(loopback_count("im"), recurring ? 2 : 1);
            EXPECT_EQ(sounds(), recurring ? 2 : 1);
        }
    }
}

TEST_F(Fire, TheNoticeNamesTheFirstEventInItsOrderAndTheFriendsAlias)
{
    loopback_inject_roster(me, kFriend, "Kim", "Friends");
    drain();
    const struct {
        // An int, because joining enum values with | gives an int in C++; it is cast back where it
        // is used.
        int events;
        const char *text;
    } rows[] = {
        {CORVAX_POUNCE_TYPING | CORVAX_POUNCE_SIGNON, "Started typing"},
        {CORVAX_POUNCE_MESSAGE_RECEIVED, "Sent a message"},
        {CORVAX_POUNCE_AWAY_RETURN | CORVAX_POUNCE_IDLE_RETURN, "Returned from being idle"},
        {CORVAX_POUNCE_SIGNOFF | CORVAX_POUNCE_IDLE | CORVAX_POUNCE_AWAY, "Signed off"},
        {CORVAX_POUNCE_AWAY | CORVAX_POUNCE_MESSAGE_RECEIVED, "Went away"},
    };
    std::vector<std::string> expected;
    for (const auto &r : rows) {
        CorvaxPounce *p = corvax_pounce_new("gtk-yelt", me, kFriend, CorvaxPounceEvent(r.events),
                                            CORVAX_POUNCE_OPTION_NONE);
        corvax_pounce_action_set_enabled(p, MOXTEL_POUNCE_POPUP_NOTIFY, TRUE);
        // The core reports what happened; the pounce fires on any of it.
        corvax_pounce_execute(me, kFriend, CorvaxPounceEvent(r.events));
        expected.push_back(std::string("Kim|") + r.text + "|No message");
    }
    // The rows pile up in one list, in the order the pounces fired. None of them had a reason set,
    // hence "No message".
    EXPECT_EQ(notices(), expected);
    EXPECT_EQ(corvax_pounces_get_all(), nullptr);
}

TEST_F(Fire, EmptyTextsDoNothingAndNoFileMeansTheDefaultSound)
{
    add_friend(me, kFriend, "offline");
    CorvaxPounce *p = corvax_pounce_new("gtk-yelt", me, kFriend, CORVAX_POUNCE_SIGNON, CORVAX_POUNCE_OPTION_NONE);
    // Switched on but given no message, command or file name.
    for (const char *a : {MOXTEL_POUNCE_SEND_MESSAGE, MOXTEL_POUNCE_EXECUTE_COMMAND, MOXTEL_POUNCE_PLAY_SOUND})
        corvax_pounce_action_set_enabled(p, a, TRUE);
    corvax_pounce_action_set_enabled(p, MOXTEL_POUNCE_POPUP_NOTIFY, FALSE);
    log.clear();
    presence(me, "available");
    drain();
    EXPECT_EQ(loopback_count("im"), 0);
    // An empty message must not even open a conversation, so this is checked besides the count of
    // sent messages.
    EXPECT_EQ(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, kFriend, me), nullptr);
    EXPECT_EQ(window_titled("New Pounces"), nullptr);
    EXPECT_EQ(sounds(), 1);
}

// The member's command runs as a program with its arguments: nothing in it reaches a shell.
TEST_F(Fire, TheCommandRunsWithoutAShell)
{
    add_friend(me, kFriend, "offline");
    std::string injected = dir.file("injected"), redirected = dir.file("redirected"), chained = dir.file("chained");
    std::string done = dir.file("done");
    // A shell would act on the first command: the two substitutions would create "injected", the
    // redirection "redirected" and the part after the semicolon "chained". Run directly, echo
    // merely gets all of it as arguments. The second command shows that quotes are still
    // understood, since they must not become part of the file name.
    for (const std::string &command :
         {"/bin/echo $(touch " + injected + ") `touch " + injected + "` > " + redirected + "; touch " + chained,
          "touch '" + done + "'"}) {
        CorvaxPounce *p = corvax_pounce_new("gtk-yelt", me, kFriend, CORVAX_POUNCE_SIGNON, CORVAX_POUNCE_OPTION_NONE);
        corvax_pounce_action_set_enabled(p, MOXTEL_POUNCE_POPUP_NOTIFY, FALSE);
        corvax_pounce_action_set_enabled(p, MOXTEL_POUNCE_EXECUTE_COMMAND, TRUE);
        corvax_pounce_action_set_attribute(p, MOXTEL_POUNCE_EXECUTE_COMMAND, "command", command.c_str());
    }
    presence(me, "available");
    // Both pounces wait for the same sign-on. The file "done" proves that commands ran at all,
    // without which an empty folder would prove nothing.
    ASSERT_TRUE(ostrel_test::run_until([&] { return g_file_test(done.c_str(), G_FILE_TEST_EXISTS); }, 5000));
    // Leaves time for the first command, which may finish later than the second.
    ostrel_test::run_for(200);
    // The whole listing is compared, so any other file fails the test, whatever its name.
    EXPECT_EQ(ostrel_test::dir_entries(dir.path()), std::vector<std::string>{"done"});
}

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The world's hooks on the conversation path: listed words masked in what is shown, and the
// world's slash commands sent to the 3D client.

#include "zone_env.h"

#include "gtkconv.h"
#include "gtkimhtml.h"
#include "oaccount.h"
#include "ostrel.h"
#include "ostrel_bridge.h"
#include "ostrel_filter.h"

#include <corvax/prefs.h>

#include <gtest/gtest.h>

#include "loopback.h"

#include <string>

using namespace conv_test;
using namespace zone_test;

namespace {

std::string masked(const std::string &markup)
{
    gchar *out = ostrel_filterMarkup(markup.c_str());
    std::string s = out;
    g_free(out);
    return s;
}

std::string plain(const std::string &text, gssize len = -1)
{
    // A length of -1 takes the whole string. With 4, only the first four bytes are read, so nine
    // bytes of input come back as one mask alone.
    gchar *out = filterPlainText(text.c_str(), len);
    std::string s = out;
    g_free(out);
    return s;
}

TEST(LanguageFilter, MasksWordsInTheTextAndLeavesTheMarkupAlone)
{
    // The mask has five characters whatever the word's length, and capitals match too. A word is
    // also found inside a longer one, whose remaining letters stay.
    EXPECT_EQ(plain("FUCK"), "!#@&%");
    EXPECT_EQ(plain("what a shitshow"), "what a !#@&%show");
    EXPECT_EQ(plain("bullshit"), "!#@&%") << "the longer entry comes first at its place";
    EXPECT_EQ(plain("a faggot"), "a !#@&%got") << "the three-letter entry wins at that place";
    EXPECT_EQ(plain("shit shit", 4), "!#@&%");
    EXPECT_EQ(plain("nothing here"), "nothing here");

    // The output here is markup, so the mask's ampersand must come out as an entity. Tags,
    // comments and entities pass through untouched: a quoted > does not end a tag, a lone < does
    // not start one, and a word split by a tag is not matched.
    struct {
        const char *in, *out;
    } cases[] = {
        {"FUCK", "!#@&amp;%"},
        {"<A HREF=\"http://fuck.example/\">http://fuck.example/</A>",
         "<A HREF=\"http://fuck.example/\">http://!#@&amp;%.example/</A>"},
        {"<font face='bitch'>bitch</font>", "<font face='bitch'>!#@&amp;%</font>"},
        {"<a href=\"x>shit\">ok</a>", "<a href=\"x>shit\">ok</a>"},
        {"&shit; &amp;shit", "&shit; &amp;!#@&amp;%"},
        {"<!-- piss > piss -->piss", "<!-- piss > piss -->!#@&amp;%"},
        {"1 < 2 shit", "1 < 2 !#@&amp;%"},
        {"fu<b>ck</b>", "fu<b>ck</b>"},
        // Before, within the body of and after an html part; its other tags stay as they are.
        {"shit<html><head><title>shit</title></head><body bgcolor=\"x\"><body>a shit</body>shit</html>shit",
         "!#@&amp;%<html><head><title>shit</title></head><body bgcolor=\"x\"><body>a !#@&amp;%</body>shit</html>"
         "!#@&amp;%"},
        {"<html>no body: twat</html>", "<html>no body: !#@&amp;%</html>"},
        {"<HTML>case counts: twat</HTML>", "<HTML>case counts: !#@&amp;%</HTML>"},
        {"<html><body>cunt", "<html><body>!#@&amp;%"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(masked(c.in), c.out) << c.in;
}

class Filter : public WorldChatTest {
protected:
    // Runs even when a test stops at a failed ASSERT, so an im switch left off cannot reach the
    // next test.
    void TearDown() override
    {
        corvax_prefs_set_bool("/ostrel/languagefilter/im", TRUE);
        corvax_prefs_set_bool("/ostrel/languagefilter/chat", TRUE);
        WorldChatTest::TearDown();
    }
};

TEST_F(Filter, ShownMessagesAreMaskedWithTheirLinksIntact)
{
    CorvaxConversation *im = receive(me, address("alice").c_str(), "SHIT, see http://fuck.example/x");
    ASSERT_NE(im, nullptr);
    std::string shown = history_text(im);
    EXPECT_NE(shown.find("!#@&%, see http://!#@&%.example/x"), std::string::npos) << shown;
    // The link still goes where the friend sent it.
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(pane(im)->imhtml));
    GtkTextIter at;
    gtk_text_buffer_get_start_iter(buffer, &at);
    // The search writes the start of the match back into the same iterator, which then stands on
    // the link's first character, where its tags apply.
    ASSERT_TRUE(gtk_text_iter_forward_search(&at, "http://", GTK_TEXT_SEARCH_TEXT_ONLY, &at, nullptr, nullptr));
    std::string target;
    GSList *tags = gtk_text_iter_get_tags(&at);
    for (GSList *l = tags; l != nullptr; l = l->next) {
        auto *url = static_cast<const char *>(g_object_get_data(G_OBJECT(l->data), "link_url"));
        if (url != nullptr)
            target = url;
    }
    // The list belongs to the caller but the tags in it do not, so only the list is freed.
    g_slist_free(tags);
    EXPECT_EQ(target, "http://fuck.example/x");

    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test", {"carol"});
    loopback_inject_chat_message(me, corvax_conv_chat_get_id(CORVAX_CONV_CHAT(chat)), "carol", "you bastard");
    drain();
    EXPECT_NE(history_text(chat).find("carol says > you !#@&%"), std::string::npos) << history_text(chat);

    // Each kind has its own switch.
    corvax_prefs_set_bool("/ostrel/languagefilter/im", FALSE);
    // Both histories still hold the earlier lines, so this text is a new one that cannot be found
    // in them.
    loopback_inject_im(me, address("alice").c_str(), "piss off", CORVAX_MESSAGE_RECV);
    loopback_inject_chat_message(me, corvax_conv_chat_get_id(CORVAX_CONV_CHAT(chat)), "carol", "piss off");
    drain();
    EXPECT_NE(history_text(im).find("piss off"), std::string::npos);
    EXPECT_NE(history_text(chat).find("carol says > !#@&% off"), std::string::npos);
}

TEST_F(Filter, TheWorldsCommandsGoToTheClientAndTheOthersToTheCore)
{
    Client3D client;
    ASSERT_TRUE(client.ok());
    // The client sees the window number, the world name bob joined to the switch, and a slash,
    // which the commands in the table lack.
    std::string to_client = "recv " + std::to_string(ostrel_bridge_window()) + " -slshbob /";
    // Five characters and 95 make 100, the longest command here that is forwarded; one more x
    // makes 101 and gets -1.
    std::string hundred = "goto " + std::string(95, 'x');
    // An answer of -1 leaves the command to the core. Answer and forwarding are separate: clear
    // gives 1 yet does not reach the client. Names match as whole words in either case, so l is
    // taken and lx is not.
    struct {
        std::string command;
        int answer;
        bool forwarded;
    } cases[] = {
        {"goto plaza", 0, true},        {"KICK joe", 1, true},      {"kick", -1, false},
        {"clear", 1, false},            {"l", 0, true},             {"location", 0, true},
        {"clandisband", 0, true},       {"clandisband now", 0, true}, {"lx", -1, false},
        {"me waves", -1, false},        {hundred, 0, true},         {hundred + "x", -1, false},
    };
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test");
    for (const auto &c : cases) {
        EXPECT_EQ(slashCommandFilter(chat, c.command.c_str()), c.answer) << c.command;
        if (c.forwarded) {
            EXPECT_TRUE(client.received(to_client + c.command + "\n")) << c.command << "\n" << client.log();
        }
    }
    std::string log = client.log();
    for (const char *never : {"/kick\n", "/clear", "/lx", "/me waves", "x\n"})
        EXPECT_EQ(log.find(std::string("-slshbob ") + never), std::string::npos) << never;

    // Typed in a conversation: the world's command goes to the client and is not sent; an
    // unknown one reaches the core, which sends it as it was typed.
    send_line(chat, "/summon carol");
    EXPECT_TRUE(client.received(to_client + "summon carol\n"));
    // Still zero because the calls in the loop went to the hook directly, and the typed command
    // stopped there.
    EXPECT_EQ(loopback_count("chat"), 0);
    send_line(chat, "/dance now");
    const LoopbackRecord *sent = loopback_last("chat");
    ASSERT_NE(sent, nullptr);
    EXPECT_STREQ(sent->text, "/dance now");

    // Without the member's world name nothing goes to the client, and the command is done.
    OstrelAccount *world = ostrel_getAccount();
    ostrel_accountSetUserName(world, nullptr);
    EXPECT_EQ(slashCommandFilter(chat, "goto harbour"), 0);
    EXPECT_EQ(slashCommandFilter(chat, "kick joe"), 1);
    // Gives a late message time to arrive, since an immediate look at the log could miss it.
    ostrel_test::run_for(200);
    EXPECT_EQ(client.log().find("goto harbour"), std::string::npos);
    ostrel_accountSetUserName(world, "bob");
}

} // namespace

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
/* Reading the logs that conversations write: per friend and room, the text, searching, deleting,
 * and names from peers that must stay plain folders inside the log folder; and the system log
 * that an account's sessions write. */

#include <corvax/log.h>
#include <corvax/prefs.h>
#include <corvax/util.h>

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <string>
#include <vector>

#include "loopback.h"
#include "model_env.h"
#include "testsupport.h"

using namespace coremodel_test;

namespace {

class Logs : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvax_prefs_set_bool("/corvax/logging/log_ims", TRUE);
        corvax_prefs_set_bool("/corvax/logging/log_chats", TRUE);
        account = new_account("member@loop");
        logs_root = user_dir() + "/logs";
    }
    void TearDown() override
    {
        wipe_model();
        corvax_prefs_set_bool("/corvax/logging/log_ims", FALSE);
        corvax_prefs_set_bool("/corvax/logging/log_chats", FALSE);
        ostrel_test::remove_tree(logs_root);
    }
    /* What was said with who, in a conversation that is then closed. */
    void talk(const char *who, const char *text)
    {
        loopback_inject_im(account, who, text, CORVAX_MESSAGE_RECV);
        CorvaxConversation *conv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, who, account);
        ASSERT_NE(conv, nullptr);
        corvax_conversation_destroy(conv);
    }
    std::vector<std::string> read_all(CorvaxLogType type, const char *name)
    {
        std::vector<std::string> out;
        GList *logs = corvax_log_get_logs(type, name, account);
        for (GList *l = logs; l != nullptr; l = l->next) {
            CorvaxLogReadFlags flags;
            char *text = corvax_log_read(static_cast<CorvaxLog *>(l->data), &flags);
            out.push_back(text);
            g_free(text);
        }
        g_list_free_full(logs, (GDestroyNotify)corvax_log_free);
        return out;
    }
    /* Every file under the log folder, relative to it. */
    void files(const std::string &dir, const std::string &rel, std::vector<std::string> *out)
    {
        GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
        if (d == nullptr) {
            out->push_back(rel);
            return;
        }
        for (const char *e; (e = g_dir_read_name(d)) != nullptr;)
            files(dir + "/" + e, rel.empty() ? e : rel + "/" + e, out);
        g_dir_close(d);
    }

    CorvaxAccount *account = nullptr;
    std::string logs_root;
};

TEST_F(Logs, AFriendsAndARoomsLogsAreListedReadAndSearched)
{
    talk("friend@loop", "Meet me at the &lt;harbour&gt; &amp; bring maps");
    int id = loopback_inject_chat_joined(account, "plaza");
    loopback_inject_chat_message(account, id, "someone", "Hello plaza");
    loopback_inject_chat_left(account, id);
    corvax_conversation_destroy(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, "plaza", account));

    std::vector<std::string> im = read_all(CORVAX_LOG_IM, "friend@loop");
    ASSERT_EQ(im.size(), 1u);
    // Plain text as markup: what the peer wrote is shown, never taken as markup.
    EXPECT_NE(im[0].find("Meet me at the &lt;harbour&gt; &amp; bring maps"), std::string::npos) << im[0];
    std::vector<std::string> chat = read_all(CORVAX_LOG_CHAT, "plaza");
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_NE(chat[0].find("someone: Hello plaza"), std::string::npos) << chat[0];
    // The same name in another case is the same partner; a room is not a friend.
    EXPECT_EQ(read_all(CORVAX_LOG_IM, "Friend@Loop").size(), 1u);
    EXPECT_EQ(read_all(CORVAX_LOG_IM, "plaza").size(), 0u);
    EXPECT_GT(corvax_log_get_total_size(CORVAX_LOG_IM, "friend@loop", account), 0);

    GList *logs = corvax_log_get_logs(CORVAX_LOG_IM, "friend@loop", account);
    auto *log = static_cast<CorvaxLog *>(logs->data);
    struct Case {
        const char *text;
        bool found;
    } searches[] = {{"HARBOUR", true}, {"<harbour> &", true}, {"amp", false}, {"lt;", false}, {"plaza", false}};
    for (const Case &c : searches)
        EXPECT_EQ(bool(corvax_log_matches(log, c.text)), c.found) << c.text;
    EXPECT_STREQ(corvax_strcasestr("Meet HARBOUR", "harbour"), "HARBOUR");
    EXPECT_EQ(corvax_strcasestr("Meet", "harbourx"), nullptr);

    EXPECT_TRUE(corvax_log_is_deletable(log));
    EXPECT_TRUE(corvax_log_delete(log));
    g_list_free_full(logs, (GDestroyNotify)corvax_log_free);
    EXPECT_EQ(corvax_log_get_logs(CORVAX_LOG_IM, "friend@loop", account), nullptr);

    // A log still being written cannot be deleted.
    loopback_inject_im(account, "friend@loop", "still here", CORVAX_MESSAGE_RECV);
    logs = corvax_log_get_logs(CORVAX_LOG_IM, "friend@loop", account);
    ASSERT_NE(logs, nullptr);
    CorvaxConversation *conv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, "friend@loop", account);
    auto *live = static_cast<CorvaxLog *>(conv->logs->data);
    EXPECT_FALSE(corvax_log_is_deletable(live));
    EXPECT_FALSE(corvax_log_is_deletable(static_cast<CorvaxLog *>(logs->data)))
        << "nor its file as the list reads it";
    // The start as read back is a whole date, weekday included.
    struct tm now;
    time_t t = static_cast<CorvaxLog *>(logs->data)->time;
    localtime_r(&t, &now);
    EXPECT_EQ(static_cast<CorvaxLog *>(logs->data)->tm->tm_wday, now.tm_wday);
    EXPECT_TRUE(corvax_log_matches(live, "still here"));
    g_list_free_full(logs, (GDestroyNotify)corvax_log_free);
}

TEST_F(Logs, NamesFromPeersStayPlainFoldersOfTheirOwnKind)
{
    const char *names[] = {"../../../outside", "a/b\\c", ".system", ".hidden", "..", "x@evil.chat", "100%"};
    for (const char *n : names)
        talk(n, (std::string("from ") + n).c_str());
    int id = loopback_inject_chat_joined(account, "x@evil");
    loopback_inject_chat_message(account, id, "room", "in the room");
    corvax_conversation_destroy(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, "x@evil", account));

    // Everything lands inside the account's folder, one folder per partner.
    std::string account_dir = logs_root + "/" + LOOPBACK_PROTOCOL_ID + "/member@loop";
    std::vector<std::string> all;
    files(logs_root, "", &all);
    for (const std::string &f : all) {
        EXPECT_EQ(f.rfind(std::string(LOOPBACK_PROTOCOL_ID) + "/member@loop/", 0), 0u) << f;
        EXPECT_EQ(std::count(f.begin(), f.end(), '/'), 3) << f;
    }
    EXPECT_EQ(all.size(), std::size(names) + 1);
    // Each reads back as its own, and the friend ending in ".chat" is not the room.
    for (const char *n : names) {
        std::vector<std::string> text = read_all(CORVAX_LOG_IM, n);
        ASSERT_EQ(text.size(), 1u) << n;
        EXPECT_NE(text[0].find("from"), std::string::npos) << n;
    }
    std::vector<std::string> room = read_all(CORVAX_LOG_CHAT, "x@evil");
    ASSERT_EQ(room.size(), 1u);
    EXPECT_EQ(room[0].find("from"), std::string::npos) << room[0];
    EXPECT_EQ(corvax_log_get_system_logs(account), nullptr);

    // The sets of logs name them back as they were.
    GHashTable *sets = corvax_log_get_log_sets();
    std::vector<std::string> listed;
    GHashTableIter it;
    gpointer key;
    g_hash_table_iter_init(&it, sets);
    while (g_hash_table_iter_next(&it, &key, nullptr)) {
        auto *set = static_cast<CorvaxLogSet *>(key);
        listed.push_back(std::string(set->type == CORVAX_LOG_CHAT ? "chat:" : "im:") + set->name);
    }
    g_hash_table_destroy(sets);
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected = {"chat:x@evil"};
    for (const char *n : names) {
        char *down = g_utf8_strdown(n, -1);
        expected.push_back(std::string("im:") + down);
        g_free(down);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST_F(Logs, OnlyLogFileNamesCount)
{
    struct Case {
        const char *name;
        bool ok;
    } cases[] = {
        {"20260314093000.txt", true},  {"20261314093000.txt", false}, {"2026031409300.txt", false},
        {"2026-3-1409300.txt", false}, {"20260314093000.txt~", false}, {"+2026031409300.txt", false},
        {"19690101000000.txt", false}, {"20260332000000.txt", false}, {"20260314246000.txt", false},
    };
    for (const Case &c : cases) {
        struct tm tm;
        EXPECT_EQ(bool(corvax_log_parse_file_name(c.name, &tm)), c.ok) << c.name;
    }
    struct tm tm;
    ASSERT_TRUE(corvax_log_parse_file_name("20260314093005.txt", &tm));
    EXPECT_EQ(tm.tm_year, 126);
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday * 10000 + tm.tm_hour * 100 + tm.tm_min, 140930);

    // Stray files in a partner's folder are not logs; the rest come newest first.
    char *dir = corvax_log_get_log_dir(CORVAX_LOG_IM, "friend@loop", account);
    g_mkdir_with_parents(dir, 0700);
    for (const char *f : {"20260301120000.txt", "20260401120000.txt", "notes.txt", "20260301120000.txt.bak"})
        ostrel_test::write_file(std::string(dir) + "/" + f, "(12:00:00) friend: hi\n");
    g_free(dir);
    GList *logs = corvax_log_get_logs(CORVAX_LOG_IM, "friend@loop", account);
    ASSERT_EQ(g_list_length(logs), 2u);
    EXPECT_EQ(static_cast<CorvaxLog *>(logs->data)->tm->tm_mon, 3);
    EXPECT_EQ(static_cast<CorvaxLog *>(logs->next->data)->tm->tm_mon, 2);
    g_list_free_full(logs, (GDestroyNotify)corvax_log_free);
}

/* One session: signing on, a friend with a name of its own coming, changing status, going idle
 * and away, and signing off. */
void session_with_a_friend(CorvaxAccount *account)
{
    if (corvax_account_is_connected(account))
        corvax_account_disconnect(account);
    corvax_account_connect(account);
    loopback_inject_roster(account, "pal@loop", "<b>Pal</b> & co", "Friends");
    loopback_inject_presence(account, "pal@loop", "available", nullptr);
    loopback_inject_presence(account, "pal@loop", "away", "at &lt;lunch&gt;");
    loopback_inject_idle(account, "pal@loop", TRUE, time(nullptr) - 60);
    loopback_inject_idle(account, "pal@loop", FALSE, 0);
    loopback_inject_presence(account, "pal@loop", "offline", nullptr);
    loopback_inject_presence(account, "pal@loop", "available", nullptr);
    corvax_account_disconnect(account);
    drain();
}

std::string system_log_text(CorvaxAccount *account)
{
    std::string out;
    GList *logs = corvax_log_get_system_logs(account);
    for (GList *l = logs; l != nullptr; l = l->next) {
        char *text = corvax_log_read(static_cast<CorvaxLog *>(l->data), nullptr);
        out += text;
        g_free(text);
    }
    g_list_free_full(logs, (GDestroyNotify)corvax_log_free);
    return out;
}

TEST_F(Logs, NothingGoesToTheSystemLogWhileItIsOff)
{
    ASSERT_FALSE(corvax_prefs_get_bool("/corvax/logging/log_system"));
    session_with_a_friend(account);
    EXPECT_EQ(corvax_log_get_system_logs(account), nullptr);
    std::vector<std::string> all;
    files(logs_root, "", &all);
    EXPECT_EQ(all, std::vector<std::string>{""}) << "no log folder at all";
}

TEST_F(Logs, TheSystemLogHoldsTheSessionAndTheFriendsChangesAsPlainText)
{
    corvax_account_disconnect(account);
    corvax_prefs_set_bool("/corvax/logging/log_system", TRUE);
    session_with_a_friend(account);
    corvax_prefs_set_bool("/corvax/logging/log_system", FALSE);
    std::string text = system_log_text(account);
    const char *pal = "&lt;b&gt;Pal&lt;/b&gt; &amp; co (pal@loop)";
    std::vector<std::string> expected = {
        "+++ member@loop signed on",
        std::string(pal) + " signed on",
        std::string(pal) + " changed status from Available to Away: at &lt;lunch&gt;",
        std::string(pal) + " became idle",
        std::string(pal) + " is no longer idle",
        std::string(pal) + " signed off",
        std::string(pal) + " signed on",
        "+++ member@loop signed off",
    };
    size_t at = 0;
    for (const std::string &line : expected) {
        size_t found = text.find(") " + line + "\n", at);
        ASSERT_NE(found, std::string::npos) << line << " in order in\n" << text;
        at = found + 1;
    }
    // The friend that went offline with the account itself has no line of its own.
    std::string pal_off = std::string(pal) + " signed off";
    EXPECT_EQ(text.find(pal_off, text.find(pal_off) + 1), std::string::npos) << text;
}

} // namespace

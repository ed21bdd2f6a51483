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
// The standard dialogs: the name forms, alias prompts, removal and merge confirmations and
// help windows, each answer reaching the core.
#include <gtest/gtest.h>

#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>

#include "gtkdialogs.h"
#include "gtkutils_accounts.h"
#include "loopback.h"
#include "ostrel/config.h"
#include "requests_env.h"
#include "testsupport.h"

using namespace requests_test;

namespace {

// Drives the standard dialogs as a member would: a test sets up loopback accounts and buddy-list
// items, opens a dialog through its moxtel_dialogs call, finds the window by title, and clicks or
// types in it. It then checks the result in the core's buddy list and conversations, or in the
// loopback protocol's records of what reached the server. The helpers look windows up by title,
// and several dialogs share the title "Ostrel", so tests close one question before opening the
// next. Presses are followed by drain() before results that settle in the main loop are read. The
// fixture closes dialogs and wipes accounts after each test.
class Dialogs : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Dialogs go first, while the accounts, friends and chats they were opened on still exist;
        // wipe() then removes those.
        moxtel_dialogs_destroy_all();
        wipe();
    }
};

// The one open window of that title, or NULL.
GtkWidget *only_window(const char *title)
{
    // NULL stands for no such window and also for two or more, so a test that opens several
    // windows of one title has to count them with windows_titled instead.
    std::vector<GtkWidget *> all = windows_titled(title);
    return all.size() == 1 ? all[0] : nullptr;
}

GtkWidget *form() { return only_window("Ostrel"); }

// Types into the form's name entry and presses OK.
void answer_form(const char *name)
{
    // A failed ASSERT leaves only this helper, which is why it returns void; the calling test runs
    // on and has to notice by its own checks.
    GtkWidget *win = form();
    ASSERT_NE(win, nullptr);
    gtk_entry_set_text(GTK_ENTRY(find_first(win, GTK_TYPE_ENTRY)), name);
    gtk_button_clicked(GTK_BUTTON(button(win, "gtk-ok")));
    drain();
}

bool account_field_shown()
{
    // The option menu is the only sign of the account field looked for, so the form must be open,
    // and be the single "Ostrel" window, when this is called.
    return find_first(form(), GTK_TYPE_OPTION_MENU) != nullptr;
}

// Puts a friend into the core's list directly, without a dialog. The group is made on first use
// and reused afterwards. Passing the contact of an earlier friend joins both under it, which is
// how the contact test builds a contact of three; without one, the friend's own contact can be
// read back with corvax_buddy_get_contact.
CorvaxBuddy *add_friend(CorvaxAccount *account, const char *who, CorvaxContact *contact = nullptr,
                        const char *group = "Buddies")
{
    CorvaxGroup *g = corvax_find_group(group);
    if (g == nullptr) {
        g = corvax_group_new(group);
        corvax_blist_add_group(g, nullptr);
    }
    CorvaxBuddy *b = corvax_buddy_new(account, who, nullptr);
    corvax_blist_add_buddy(b, contact, g, nullptr);
    return b;
}

// Declared ahead because the alias test needs a chat before the definition further down.
CorvaxChat *add_chat(CorvaxAccount *account, const char *room, const char *group);

TEST_F(Dialogs, ANewPrivateMessageGetsTheWorldsSuffixOnlyWhenMissing)
{
    // Until conversation windows are built, the core's conversation is all there is.
    ostrel_test::ExpectLog no_window("gtkconv", ostrel_test::LogLevel::Warning,
                                     "No conversation window can show *",
                                     ostrel_test::ExpectLog::Optional);
    CorvaxAccount *a = new_account("ava@im.test/");
    // Taken from the configured server rather than written out, so the expected names follow the
    // configuration.
    std::string suffix = std::string("@") + ostrel_getIMServer();
    // Each row pairs the typed text with the conversation name it should open. Surrounding blanks
    // are dropped ("  cy  " gives "cy" plus the suffix) and a suffix already typed is not doubled.
    // Another host, an inner blank, markup characters, or a suffix with no name before it are
    // refused.
    struct Case {
        std::string typed, conversation; // "" : refused
    } cases[] = {
        {"bo", "bo" + suffix},
        {"  cy  ", "cy" + suffix},
        {"di" + suffix, "di" + suffix},
        {"ed@elsewhere.test", ""},
        {"fay lune", ""},
        {"g<u>s", ""},
        {suffix, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        moxtel_dialogs_im();
        ASSERT_NE(form(), nullptr);
        EXPECT_NE(label_texts(form()).find("Please enter the avatar name of the person you would "
                                           "like to Private Message."),
                  std::string::npos);
        EXPECT_FALSE(account_field_shown()); // one connection: nothing to choose
        answer_form(c.typed.c_str());
        // The form closes on a refused name too; the error comes in a window of its own with
        // another title.
        EXPECT_EQ(form(), nullptr);
        if (c.conversation.empty()) {
            GtkWidget *error = only_window("New Private Message");
            ASSERT_NE(error, nullptr);
            EXPECT_NE(label_texts(error).find("Invalid avatar name"), std::string::npos);
            // Four rows are refused, and each looks for a single error window of this title, so
            // this one is closed before the next row runs.
            gtk_button_clicked(GTK_BUTTON(button(error, "gtk-close")));
        } else {
            EXPECT_NE(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM,
                                                            c.conversation.c_str(), a),
                      nullptr);
        }
    }
    GList *convs = corvax_get_ims();
    // Of the seven rows, the three accepted ones (bo, cy, di) leave one conversation each and the
    // four refused ones leave none.
    EXPECT_EQ(g_list_length(convs), 3u);
}

// The message and information forms offer accounts by connection, the log form by existence. With
// two accounts signed on the message form shows the field; with one of them disabled the
// information form drops it, while the log form still has two to choose from.
TEST_F(Dialogs, TheAccountFieldShowsWhenThereIsAChoice)
{
    CorvaxAccount *first = new_account("ava@choice.test/");
    CorvaxAccount *second = new_account("bo@choice.test/");
    moxtel_dialogs_im();
    EXPECT_TRUE(account_field_shown());
    moxtel_dialogs_destroy_all();

    // The log form counts every account, signed on or not, and presets the first.
    corvax_account_set_enabled(second, "gtk-yelt", FALSE);
    drain();
    moxtel_dialogs_info();
    EXPECT_FALSE(account_field_shown());
    moxtel_dialogs_destroy_all();
    moxtel_dialogs_log();
    ASSERT_TRUE(account_field_shown());
    EXPECT_EQ(moxtel_account_option_menu_get_selected(find_first(form(), GTK_TYPE_OPTION_MENU)),
              first);
}

TEST_F(Dialogs, UserInformationIsAskedOnTheChosenAccountsConnection)
{
    CorvaxAccount *a = new_account("ava@info.test/");
    // Empties the records so that the request found below can only come from this form.
    loopback_clear_records();
    moxtel_dialogs_info();
    answer_form("Bo@Info.Test");
    ASSERT_NE(loopback_last("get_info"), nullptr);
    EXPECT_STREQ(loopback_last("get_info")->who, "bo@info.test");
    GtkWidget *win = only_window("Buddy Information");
    ASSERT_NE(win, nullptr);
    EXPECT_NE(label_texts(win).find("Info for bo@info.test"), std::string::npos);

    // The form outlived the connection: nothing is asked of a connection that went.
    moxtel_dialogs_info();
    // Signs the account off while the form is still open, so that OK is pressed with an account
    // whose connection has gone.
    corvax_account_set_enabled(a, "gtk-yelt", FALSE);
    drain();
    // Without this the request of the first half would still be counted and the zero below could
    // not hold.
    loopback_clear_records();
    answer_form("cy");
    EXPECT_EQ(loopback_count("get_info"), 0);
    GtkWidget *error = only_window("Get User Info");
    ASSERT_NE(error, nullptr);
    EXPECT_NE(label_texts(error).find("The account is not signed on."), std::string::npos);
    gtk_button_clicked(GTK_BUTTON(button(error, "gtk-close")));
}

TEST_F(Dialogs, AliasPromptsSetTheAliasAndTellTheServerForAFriend)
{
    CorvaxAccount *a = new_account("ava@alias.test/");
    CorvaxBuddy *bo = add_friend(a, "bo@alias.test");
    CorvaxContact *contact = corvax_buddy_get_contact(bo);
    corvax_blist_alias_contact(contact, "Old & Gold");
    CorvaxChat *chat = add_chat(a, "harbour", "Rooms");
    corvax_blist_alias_chat(chat, "Harbour talk");
    loopback_clear_records();

    // The three prompts take different node types, so each row wraps its call in a lambda without
    // captures, which converts to a plain function pointer on void *. The cast inside must match
    // the node given in the same row, since the compiler cannot check it. The last column is the
    // text the entry starts with: the present alias, or the friend's name where none is set.
    struct Case {
        void (*open)(void *);
        void *node;
        const char *title, *secondary, *current;
    } cases[] = {
        {[](void *n) { moxtel_dialogs_alias_contact(static_cast<CorvaxContact *>(n)); }, contact,
         "Alias Contact", "Enter an alias for this contact.", "Old & Gold"},
        {[](void *n) { moxtel_dialogs_alias_buddy(static_cast<CorvaxBuddy *>(n)); }, bo,
         "Alias Buddy", "Enter an alias for bo@alias.test.", "bo@alias.test"},
        {[](void *n) { moxtel_dialogs_alias_chat(static_cast<CorvaxChat *>(n)); }, chat,
         "Alias Chat", "Enter an alias for this chat.", "Harbour talk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        c.open(c.node);
        GtkWidget *win = only_window(c.title);
        ASSERT_NE(win, nullptr);
        EXPECT_NE(label_texts(win).find(c.secondary), std::string::npos);
        GtkEntry *entry = GTK_ENTRY(find_first(win, GTK_TYPE_ENTRY));
        EXPECT_STREQ(gtk_entry_get_text(entry), c.current);
        EXPECT_EQ(button_texts(win), (std::vector<std::string>{"gtk-cancel", "moxtel-alias"}));
        // The angle brackets show that an alias is kept as plain text: the same characters must
        // come back from the contact, the friend, the chat and the server record.
        gtk_entry_set_text(entry, "New <name>");
        gtk_button_clicked(GTK_BUTTON(button(win, "moxtel-alias")));
        drain();
        EXPECT_EQ(only_window(c.title), nullptr);
    }
    EXPECT_STREQ(contact->alias, "New <name>");
    EXPECT_STREQ(corvax_buddy_get_local_buddy_alias(bo), "New <name>");
    EXPECT_STREQ(chat->alias, "New <name>");
    // The friend's new alias must also reach the server, recorded under the friend's name.
    ASSERT_NE(loopback_last("alias"), nullptr);
    EXPECT_STREQ(loopback_last("alias")->who, "bo@alias.test");
    EXPECT_STREQ(loopback_last("alias")->text, "New <name>");
}

// The confirmation now open: its texts, and a click on one of its buttons.
GtkWidget *confirmation() { return only_window("Ostrel"); }

TEST_F(Dialogs, RemovingAFriendAsksThenRemovesItFromTheServerToo)
{
    CorvaxAccount *a = new_account("ava@remove.test/");
    CorvaxBuddy *bo = add_friend(a, "bo@remove.test");
    moxtel_dialogs_remove_buddy(bo);
    GtkWidget *win = confirmation();
    ASSERT_NE(win, nullptr);
    EXPECT_NE(label_texts(win).find("Remove Buddy\n\nYou are about to remove bo@remove.test from "
                                    "your buddy list.  Do you want to continue?"),
              std::string::npos);
    EXPECT_EQ(button_texts(win), (std::vector<std::string>{"Remove Buddy", "gtk-cancel"}));
    gtk_button_clicked(GTK_BUTTON(button(win, "gtk-cancel")));
    drain();
    // Cancelling leaves the very same friend in place, compared by pointer and not just by name.
    EXPECT_EQ(corvax_find_buddy(a, "bo@remove.test"), bo);

    loopback_clear_records();
    moxtel_dialogs_remove_buddy(bo);
    gtk_button_clicked(GTK_BUTTON(button(confirmation(), "Remove Buddy")));
    drain();
    // From here on the friend is looked up by account and name, as bo no longer stands for an
    // entry in the list.
    EXPECT_EQ(corvax_find_buddy(a, "bo@remove.test"), nullptr);
    ASSERT_NE(loopback_last("remove_buddy"), nullptr);
    EXPECT_STREQ(loopback_last("remove_buddy")->who, "bo@remove.test");
}

TEST_F(Dialogs, AQuestionGoesWithWhatItIsAbout)
{
    CorvaxAccount *a = new_account("ava@gone.test/");
    CorvaxBuddy *bo = add_friend(a, "bo@gone.test");
    moxtel_dialogs_remove_buddy(bo);
    ASSERT_NE(confirmation(), nullptr);
    // Removes the friend behind the dialog's back, straight in the core. The open question has to
    // close by itself, or its button would still refer to a friend who has left the list.
    corvax_blist_remove_buddy(bo);
    drain();
    EXPECT_EQ(confirmation(), nullptr);
}

TEST_F(Dialogs, RemovingAContactNamesItsOtherFriendsAndKeepsThoseOfOfflineAccounts)
{
    CorvaxAccount *a = new_account("ava@contact.test/");
    CorvaxAccount *b = new_account("ava2@contact.test/");
    CorvaxAccount *offline = new_account("ava3@contact.test/");
    CorvaxBuddy *bo = add_friend(a, "bo@contact.test");
    CorvaxContact *contact = corvax_buddy_get_contact(bo);

    // A contact of one friend is that friend's question.
    moxtel_dialogs_remove_contact(contact);
    EXPECT_NE(label_texts(confirmation()).find("Remove Buddy"), std::string::npos);
    // The next question has the same title, and confirmation() finds a window only while it is the
    // single one.
    moxtel_dialogs_destroy_all();

    add_friend(b, "bo@contact.test", contact);
    CorvaxBuddy *kept = add_friend(offline, "bo@contact.test", contact);
    // Signed off only after its friend has joined the contact, so the contact now holds two
    // friends that can be removed and one that cannot.
    corvax_account_set_enabled(offline, "gtk-yelt", FALSE);
    drain();
    moxtel_dialogs_remove_contact(contact);
    GtkWidget *win = confirmation();
    ASSERT_NE(win, nullptr);
    std::string texts = label_texts(win);
    // The contact has three friends, so one is named and "2 other buddies" follow; the friend of
    // the signed-off account is counted although it will be kept.
    EXPECT_NE(texts.find("the contact containing bo@contact.test and 2 other buddies from your "
                         "buddy list.  Do you want to continue?\n\nFriends of accounts that are "
                         "not signed on are kept."),
              std::string::npos)
        << texts;
    gtk_button_clicked(GTK_BUTTON(button(win, "Remove Contact")));
    drain();
    EXPECT_EQ(corvax_find_buddy(a, "bo@contact.test"), nullptr);
    EXPECT_EQ(corvax_find_buddy(b, "bo@contact.test"), nullptr);
    EXPECT_EQ(corvax_find_buddy(offline, "bo@contact.test"), kept);
    // The contact outlives the removal because one friend remains in it.
    EXPECT_EQ(corvax_buddy_get_contact(kept), contact);
}

CorvaxChat *add_chat(CorvaxAccount *account, const char *room, const char *group)
{
    CorvaxGroup *g = corvax_find_group(group);
    if (g == nullptr) {
        g = corvax_group_new(group);
        corvax_blist_add_group(g, nullptr);
    }
    // The table releases its keys and values with g_free, so both go in as g_strdup copies; a
    // string literal would be handed to g_free in the end.
    GHashTable *components = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(components, g_strdup("room"), g_strdup(room));
    CorvaxChat *chat = corvax_chat_new(account, room, components);
    corvax_blist_add_chat(chat, g, nullptr);
    return chat;
}

TEST_F(Dialogs, RemovingAGroupKeepsItWhileItHoldsItemsOfOfflineAccounts)
{
    CorvaxAccount *a = new_account("ava@group.test/");
    CorvaxAccount *offline = new_account("ava2@group.test/");
    add_chat(a, "harbour", "Rooms");
    CorvaxChat *kept = add_chat(offline, "plaza", "Rooms");
    corvax_account_set_enabled(offline, "gtk-yelt", FALSE);
    drain();
    CorvaxGroup *group = corvax_find_group("Rooms");
    moxtel_dialogs_remove_group(group);
    EXPECT_NE(label_texts(confirmation()).find("and so is the group while it holds them."),
              std::string::npos);
    gtk_button_clicked(GTK_BUTTON(button(confirmation(), "Remove Group")));
    drain();
    EXPECT_EQ(corvax_blist_find_chat(a, "harbour"), nullptr);
    // Checked with an ASSERT because the lines below read through the group pointer, which is only
    // good while the group is still in the list.
    ASSERT_EQ(corvax_find_group("Rooms"), group);
    ASSERT_NE(group->node.child, nullptr);
    // The offline account's chat must be the group's first child and have no sibling, which shows
    // that "harbour" went and nothing else stayed.
    EXPECT_EQ(group->node.child, &kept->node);
    EXPECT_EQ(group->node.child->next, nullptr);

    // Without such items the group goes too.
    corvax_blist_remove_chat(kept);
    // The group now holds only a chat of a signed-on account, so the question drops its note about
    // kept items and confirming removes the group itself.
    add_chat(a, "fair", "Rooms");
    moxtel_dialogs_remove_group(group);
    EXPECT_EQ(label_texts(confirmation()).find("while it holds them"), std::string::npos);
    gtk_button_clicked(GTK_BUTTON(button(confirmation(), "Remove Group")));
    drain();
    EXPECT_EQ(corvax_find_group("Rooms"), nullptr);
}

TEST_F(Dialogs, MergingGroupsAsksFirst)
{
    CorvaxAccount *a = new_account("ava@merge.test/");
    CorvaxChat *harbour = add_chat(a, "harbour", "Old");
    add_chat(a, "plaza", "New");
    CorvaxGroup *old_group = corvax_find_group("Old");
    moxtel_dialogs_merge_groups(old_group, "New");
    GtkWidget *win = confirmation();
    ASSERT_NE(win, nullptr);
    EXPECT_NE(label_texts(win).find("You are about to merge the group called Old into the group "
                                    "called New. Do you want to continue?"),
              std::string::npos);
    gtk_button_clicked(GTK_BUTTON(button(win, "gtk-cancel")));
    drain();
    EXPECT_EQ(corvax_find_group("Old"), old_group);
    // Asked again after the cancel, which left the old group where it was; this time the answer is
    // to merge.
    moxtel_dialogs_merge_groups(old_group, "New");
    gtk_button_clicked(GTK_BUTTON(button(confirmation(), "Merge Groups")));
    drain();
    EXPECT_EQ(corvax_find_group("Old"), nullptr);
    // The chat made before the merge is read through its old pointer: it was moved under the other
    // group, while the group it came from is gone.
    EXPECT_STREQ(corvax_group_get_name(CORVAX_GROUP(harbour->node.parent)), "New");
}

TEST_F(Dialogs, DestroyAllClosesEveryQuestionOfTheModule)
{
    CorvaxAccount *a = new_account("ava@all.test/");
    CorvaxBuddy *bo = add_friend(a, "bo@all.test");
    moxtel_dialogs_im();
    moxtel_dialogs_alias_buddy(bo);
    moxtel_dialogs_remove_chat(add_chat(a, "harbour", "Rooms"));
    // The message form and the chat's removal question share this title, hence two windows here
    // and one for the alias prompt. They are counted with windows_titled, as only_window would
    // give NULL for two.
    EXPECT_EQ(windows_titled("Ostrel").size(), 2u);
    EXPECT_EQ(windows_titled("Alias Buddy").size(), 1u);
    moxtel_dialogs_destroy_all();
    drain();
    EXPECT_TRUE(windows_titled("Ostrel").empty());
    EXPECT_TRUE(windows_titled("Alias Buddy").empty());
}

TEST_F(Dialogs, HelpWindowsExistOnceAndShowTheirTexts)
{
    struct Case {
        void (*open)();
        const char *title, *role, *text;
    } cases[] = {
        {moxtel_dialogs_about, "About Ostrel", "about", "Ostrel 3D World"},
        {moxtel_dialogs_buildinfo, "Ostrel Build Information", "buildinfo", "Perl: Disabled"},
        {moxtel_dialogs_developers, "Ostrel Developer Information", "developer_info",
         "Current Developers:"},
        {moxtel_dialogs_translators, "Ostrel Translator Information", "translator_info",
         "Past Translators:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        c.open();
        // Opened twice on purpose: the second call must not add another window, so exactly one is
        // found below.
        c.open();
        std::vector<GtkWidget *> wins = windows_titled(c.title);
        ASSERT_EQ(wins.size(), 1u);
        EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(wins[0])), c.role);
        GtkTextView *view = GTK_TEXT_VIEW(find_first(wins[0], GTK_TYPE_TEXT_VIEW));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(gtk_text_view_get_buffer(view), &start, &end);
        gchar *text = gtk_text_buffer_get_text(gtk_text_view_get_buffer(view), &start, &end, FALSE);
        EXPECT_NE(std::string(text).find(c.text), std::string::npos) << text;
        // Only the build information names the toolkit. The expected line is put together from
        // GTK's version variables, which tell the library running now and not the headers compiled
        // against.
        if (c.open == moxtel_dialogs_buildinfo) {
            gchar *gtk = g_strdup_printf("GTK+ Runtime: %u.%u.%u", gtk_major_version,
                                         gtk_minor_version, gtk_micro_version);
            EXPECT_NE(std::string(text).find(gtk), std::string::npos);
            g_free(gtk);
        }
        // Both GTK and g_strdup_printf return strings the caller owns; this one is freed only
        // after its last check.
        g_free(text);
        if (c.open == moxtel_dialogs_about) {
            // Gives the window a fixed size before its picture is saved; an empty result from
            // save_picture counts as a failure.
            gtk_window_resize(GTK_WINDOW(wins[0]), 450, 450);
            EXPECT_FALSE(save_picture(wins[0], "requests-about").empty());
        }
        gtk_dialog_response(GTK_DIALOG(wins[0]), GTK_RESPONSE_CLOSE);
        drain();
        EXPECT_TRUE(windows_titled(c.title).empty());
    }
}

} // namespace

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

// A form that asks for a contact and an account (the new private message form): its account
// menu follows the accounts' connections, and its name entry completes contacts from the
// buddy list, by name or alias, and people from the IM logs, choosing their account too.

#include "gtkdialogs.h"
#include "gtkutils_accounts.h"
#include "tray_env.h"

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/log.h>
#include <corvax/plugin.h>
#include <corvax/vexo.h>
#include <corvax/prefs.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "loopback.h"
#include "testsupport.h"
#include "widgets.h"

using namespace ostrel_test;

namespace {

CorvaxAccount *signed_on(const char *name)
{
    CorvaxAccount *a = corvax_account_new(name, LOOPBACK_PROTOCOL_ID);
    corvax_account_set_password(a, "secret");
    corvax_accounts_add(a);
    corvax_account_set_status(a, "available", TRUE, nullptr);
    corvax_account_set_enabled(a, tray_test::kUi, TRUE);
    tray_test::drain();
    return a;
}

void add_buddy(CorvaxAccount *a, const char *name, const char *contact_alias)
{
    CorvaxBuddy *b = corvax_buddy_new(a, name, nullptr);
    corvax_blist_add_buddy(b, nullptr, nullptr, nullptr);
    if (contact_alias != nullptr)
        corvax_blist_alias_contact(corvax_buddy_get_contact(b), contact_alias);
}

// The accounts the option menu's items stand for.
std::vector<std::string> menu_items(GtkWidget *optmenu)
{
    std::vector<std::string> out;
    GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(optmenu));
    for (GtkWidget *item : find_all(menu, GTK_TYPE_MENU_ITEM))
        out.push_back(corvax_account_get_username(
            static_cast<CorvaxAccount *>(g_object_get_data(G_OBJECT(item), "account"))));
    return out;
}

// The completion's popup list after the member typed text: the rows it offers.
GtkTreeView *popup_list(GtkEntryCompletion *completion)
{
    GtkTreeModel *store = gtk_entry_completion_get_model(completion);
    GtkTreeView *found = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr && found == nullptr; l = l->next)
        for (GtkWidget *v : find_all(GTK_WIDGET(l->data), GTK_TYPE_TREE_VIEW)) {
            GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(v));
            if (GTK_IS_TREE_MODEL_FILTER(m) && gtk_tree_model_filter_get_model(GTK_TREE_MODEL_FILTER(m)) == store)
                found = GTK_TREE_VIEW(v);
        }
    g_list_free(tops);
    return found;
}

std::vector<std::string> offered(GtkWidget *entry, const char *typed)
{
    gtk_entry_set_text(GTK_ENTRY(entry), typed);
    GtkEntryCompletion *completion = gtk_entry_get_completion(GTK_ENTRY(entry));
    gtk_entry_completion_complete(completion);
    return ostrel_test::column_texts(popup_list(completion));
}

// The member picks the first row offered.
void choose_first(GtkWidget *entry)
{
    GtkEntryCompletion *completion = gtk_entry_get_completion(GTK_ENTRY(entry));
    GtkTreeModel *m = gtk_tree_view_get_model(popup_list(completion));
    GtkTreeIter it;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(m, &it));
    gboolean handled = FALSE;
    g_signal_emit_by_name(completion, "match-selected", m, &it, &handled);
    EXPECT_TRUE(handled);
}

class Forms : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray_test::wipe_accounts();
        ann = signed_on("ann@loopback/");
        ben = signed_on("ben@loopback/");
        add_buddy(ann, "bob", "Bob Smith");
        add_buddy(ben, "cleo", "cleo");
        // Someone the member wrote to once, not on the list.
        corvax_prefs_set_bool("/corvax/logging/log_ims", TRUE);
        time_t now = time(nullptr);
        CorvaxLog *log = corvax_log_new(CORVAX_LOG_IM, "dora", ann, nullptr, now, localtime(&now));
        corvax_log_write(log, CORVAX_MESSAGE_SEND, "ann", now, "Hello Dora");
        corvax_log_free(log);

        moxtel_dialogs_im();
        tray_test::drain();
        // The form is titled with the program's name.
        for (GtkWidget *w : windows_titled("Ostrel"))
            if (label_texts(w).find("Please enter the avatar name") != std::string::npos)
                form = w;
        ASSERT_NE(form, nullptr);
        entry = find_first(form, GTK_TYPE_ENTRY);
        accounts = find_first(form, GTK_TYPE_OPTION_MENU);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(accounts, nullptr);
    }
    void TearDown() override
    {
        if (shown(form))
            gtk_widget_destroy(form);
        tray_test::wipe_accounts();
    }

    CorvaxAccount *ann = nullptr, *ben = nullptr;
    GtkWidget *form = nullptr, *entry = nullptr, *accounts = nullptr;
};

TEST_F(Forms, AccountMenuFollowsTheConnections)
{
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(accounts)) << "two connections: the member chooses";
    EXPECT_EQ(menu_items(accounts), (std::vector<std::string>{"ann@loopback/", "ben@loopback/"}));
    // The chosen item shows the account's name and protocol.
    EXPECT_EQ(label_texts(accounts), "ann@loopback/ (Loopback)");
    moxtel_account_option_menu_set_selected(accounts, ben);
    EXPECT_EQ(moxtel_account_option_menu_get_selected(accounts), ben);

    // The chosen account stays chosen while another comes; when it goes, the first is shown.
    CorvaxAccount *cy = signed_on("cy@loopback/");
    EXPECT_EQ(menu_items(accounts).size(), 3u);
    EXPECT_EQ(moxtel_account_option_menu_get_selected(accounts), ben);
    corvax_account_disconnect(ben);
    tray_test::drain();
    EXPECT_EQ(menu_items(accounts), (std::vector<std::string>{"ann@loopback/", "cy@loopback/"}));
    EXPECT_EQ(moxtel_account_option_menu_get_selected(accounts), ann);
    corvax_accounts_delete(cy);
}

TEST_F(Forms, NamesCompleteByNameAliasOrLogAndChooseTheirAccount)
{
    EXPECT_EQ(offered(entry, "bob s"), (std::vector<std::string>{"bob \"Bob Smith\""})) << "by the alias";
    choose_first(entry);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "bob") << "the name goes in";
    EXPECT_EQ(moxtel_account_option_menu_get_selected(accounts), ann);

    EXPECT_EQ(offered(entry, "CL"), (std::vector<std::string>{"cleo"})) << "an alias like the name adds nothing";
    choose_first(entry);
    EXPECT_EQ(moxtel_account_option_menu_get_selected(accounts), ben);

    EXPECT_EQ(offered(entry, "do"), (std::vector<std::string>{"dora"})) << "from the IM logs";
    choose_first(entry);
    EXPECT_EQ(moxtel_account_option_menu_get_selected(accounts), ann);

    // Only connected accounts' names are offered; the list follows a sign-off.
    corvax_account_disconnect(ben);
    tray_test::drain();
    EXPECT_TRUE(offered(entry, "cl").empty());
    EXPECT_TRUE(offered(entry, "smith").empty()) << "an alias completes from its start";
}

} // namespace

namespace {

// The protocol menu offers the XMPP services by name beside the plug-ins, each before the
// first plug-in whose name sorts after it (in the order they are looked at).
TEST(ProtocolMenu, OffersThePluginsAndTheXmppServices)
{
    corvax_plugins_add_search_path((std::string(g_getenv("OSTREL_TREE")) + "/plugins").c_str());
    corvax_plugins_probe(G_MODULE_SUFFIX);
    ASSERT_NE(corvax_find_vexo("vexo-jabber"), nullptr);
    GtkWidget *optmenu = moxtel_protocol_option_menu_new(LOOPBACK_PROTOCOL_ID, nullptr, nullptr);
    g_object_ref_sink(optmenu);
    std::vector<std::pair<std::string, std::string>> items;
    GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(optmenu));
    for (GtkWidget *item : find_all(menu, GTK_TYPE_MENU_ITEM))
        items.emplace_back(label_texts(item), static_cast<const char *>(g_object_get_data(G_OBJECT(item), "protocol")));
    // The shown item's label sits in the option menu itself.
    EXPECT_EQ(label_texts(optmenu), "Loopback");
    EXPECT_EQ(moxtel_protocol_option_menu_get_selected(optmenu), std::string(LOOPBACK_PROTOCOL_ID));
    std::vector<std::pair<std::string, std::string>> want = {
        {"Google Talk", "vexo-jabber"}, {"Facebook (XMPP)", "vexo-jabber"}, {"", LOOPBACK_PROTOCOL_ID},
        {"World of Ostrel", "vexo-jabber"}, {"XMPP", "vexo-jabber"}};
    EXPECT_EQ(items, want);
    GtkWidget *world = find_all(menu, GTK_TYPE_MENU_ITEM)[3];
    EXPECT_NE(g_object_get_data(G_OBJECT(world), "fake"), nullptr);
    g_object_unref(optmenu);
}

} // namespace

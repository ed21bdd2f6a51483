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
/* Room lists in the core, with the loopback protocol as the server: what the front end is told,
 * joining with the room's fields, categories, cancelling and the list's life. */

#include <corvax/roomlist.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback.h"
#include "model_env.h"

using namespace coremodel_test;

namespace {

std::vector<std::string> g_calls;

void ui_show(CorvaxAccount *a) { g_calls.push_back(std::string("show:") + (a != nullptr ? corvax_account_get_username(a) : "")); }
void ui_create(CorvaxRoomlist *) { g_calls.push_back("create"); }
void ui_fields(CorvaxRoomlist *, GList *fields) { g_calls.push_back("fields:" + std::to_string(g_list_length(fields))); }
void ui_add(CorvaxRoomlist *, CorvaxRoomlistRoom *r) { g_calls.push_back(std::string("add:") + corvax_roomlist_room_get_name(r)); }
void ui_progress(CorvaxRoomlist *, gboolean on) { g_calls.push_back(on ? "busy" : "idle"); }
void ui_destroy(CorvaxRoomlist *) { g_calls.push_back("destroy"); }

CorvaxRoomlistUiOps ops = {ui_show, ui_create, ui_fields, ui_add, ui_progress, ui_destroy};

class Roomlist : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        corvax_roomlist_set_ui_ops(&ops);
        account = new_account("member@loop");
        loopback_clear_records();
    }
    void TearDown() override
    {
        corvax_roomlist_set_ui_ops(nullptr);
        wipe_model();
    }
    CorvaxAccount *account = nullptr;
};

TEST_F(Roomlist, AFetchedListShowsItsRoomsAndJoinsWithTheirFields)
{
    corvax_roomlist_show_with_account(account);
    EXPECT_EQ(g_calls, std::vector<std::string>{"show:member@loop"});
    g_calls.clear();

    CorvaxRoomlist *list = corvax_roomlist_get_list(corvax_account_get_connection(account));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(loopback_roomlist_current(), list);
    EXPECT_TRUE(corvax_roomlist_get_in_progress(list));
    CorvaxRoomlistRoom *hall = loopback_roomlist_add(list, CORVAX_ROOMLIST_ROOMTYPE_CATEGORY, "Halls", nullptr, 0, nullptr, FALSE);
    CorvaxRoomlistRoom *plaza = loopback_roomlist_add(list, CORVAX_ROOMLIST_ROOMTYPE_ROOM, "plaza", hall, 12, "Meet & greet", TRUE);
    loopback_roomlist_done(list);
    EXPECT_FALSE(corvax_roomlist_get_in_progress(list));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"create", "fields:4", "busy", "add:Halls", "add:plaza", "idle"}));
    EXPECT_EQ(corvax_roomlist_room_get_parent(plaza), hall);
    GList *values = corvax_roomlist_room_get_fields(plaza);
    ASSERT_EQ(g_list_length(values), 4u);
    EXPECT_STREQ(static_cast<const char *>(g_list_nth_data(values, 0)), "plaza");
    EXPECT_EQ(GPOINTER_TO_INT(g_list_nth_data(values, 1)), 12);
    EXPECT_STREQ(static_cast<const char *>(g_list_nth_data(values, 2)), "Meet & greet");
    EXPECT_TRUE(corvax_roomlist_field_get_hidden(static_cast<CorvaxRoomlistField *>(corvax_roomlist_get_fields(list)->data)));

    corvax_roomlist_room_join(list, plaza);
    const LoopbackRecord *join = loopback_last("join");
    ASSERT_NE(join, nullptr);
    EXPECT_STREQ(join->who, "plaza");
    EXPECT_NE(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, "plaza", account), nullptr);

    // A category is expanded once.
    corvax_roomlist_expand_category(list, hall);
    corvax_roomlist_expand_category(list, hall);
    EXPECT_EQ(loopback_count("roomlist_expand"), 1);
    EXPECT_STREQ(loopback_last("roomlist_expand")->who, "Halls");

    corvax_roomlist_unref(list);
    EXPECT_EQ(g_calls.back(), "destroy");
}

TEST_F(Roomlist, ACancelledOrCutOffFetchEndsAndTheListLivesWhileHeld)
{
    CorvaxRoomlist *list = corvax_roomlist_get_list(corvax_account_get_connection(account));
    ASSERT_NE(list, nullptr);
    loopback_roomlist_add(list, CORVAX_ROOMLIST_ROOMTYPE_ROOM, "a", nullptr, 1, nullptr, TRUE);
    corvax_roomlist_cancel_get_list(list);
    EXPECT_EQ(loopback_count("roomlist_cancel"), 1);
    EXPECT_FALSE(corvax_roomlist_get_in_progress(list));
    EXPECT_EQ(loopback_roomlist_current(), nullptr);
    EXPECT_EQ(g_list_length(list->rooms), 1u);
    EXPECT_NE(g_calls.back(), "destroy");
    corvax_roomlist_unref(list);
    EXPECT_EQ(g_calls.back(), "destroy");

    // Signing off ends a fetch in progress; a signed-off account gets no list.
    list = corvax_roomlist_get_list(corvax_account_get_connection(account));
    ASSERT_NE(list, nullptr);
    corvax_account_disconnect(account);
    drain();
    EXPECT_FALSE(corvax_roomlist_get_in_progress(list));
    corvax_roomlist_unref(list);
    EXPECT_EQ(corvax_account_get_connection(account), nullptr);
}

} // namespace

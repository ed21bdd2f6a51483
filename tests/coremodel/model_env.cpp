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
#include "model_env.h"

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/eventloop.h>
#include <corvax/log.h>
#include <corvax/plugin.h>
#include <corvax/pounce.h>
#include <corvax/prefs.h>
#include <corvax/savedstatus.h>
#include <corvax/util.h>

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include "loopback.h"

namespace coremodel_test {

// The name the core is started with, and under which the tests enable accounts and store UI
// settings. The extern declaration in the header gives this constant external linkage, which a
// namespace-level const would otherwise lack.
const char *const kUi = "coremodel-test";

namespace {

// Filled once in SetUp and handed out by user_dir(), so it is empty before the environment has
// started.
std::string g_user_dir;

guint ev_timeout_add(guint interval, GSourceFunc function, gpointer data)
{
    return g_timeout_add(interval, function, data);
}

// Serves for timeouts and input watches alike, because both handles are GLib source ids.
gboolean ev_remove(guint handle)
{
    return g_source_remove(handle);
}

// Carries the core's callback and its data through GLib's single data pointer. It lives as long as
// the watch it was made for.
struct InputClosure {
    CorvaxInputFunction func;
    gpointer data;
};

gboolean io_cb(GIOChannel *source, GIOCondition cond, gpointer data)
{
    auto *c = static_cast<InputClosure *>(data);
    int corvax_cond = 0;
    // A hang-up or an error counts as readable and as writable, so a callback waiting for either
    // is woken and meets the condition in its next read or write. G_IO_HUP alone therefore sets
    // both flags.
    if (cond & (G_IO_IN | G_IO_HUP | G_IO_ERR))
        corvax_cond |= CORVAX_INPUT_READ;
    if (cond & (G_IO_OUT | G_IO_HUP | G_IO_ERR | G_IO_NVAL))
        corvax_cond |= CORVAX_INPUT_WRITE;
    c->func(c->data, g_io_channel_unix_get_fd(source), static_cast<CorvaxInputCondition>(corvax_cond));
    // TRUE keeps the watch in place until ev_remove is called on its handle.
    return TRUE;
}

guint ev_input_add(int fd, CorvaxInputCondition cond, CorvaxInputFunction func, gpointer data)
{
    auto *c = g_new0(InputClosure, 1);
    c->func = func;
    c->data = data;
    int gcond = 0;
    if (cond & CORVAX_INPUT_READ)
        gcond |= G_IO_IN | G_IO_HUP | G_IO_ERR;
    if (cond & CORVAX_INPUT_WRITE)
        gcond |= G_IO_OUT | G_IO_HUP | G_IO_ERR | G_IO_NVAL;
    GIOChannel *ch = g_io_channel_unix_new(fd);
    // GLib runs g_free on the closure when the watch goes away, so nothing else may free it.
    guint id = g_io_add_watch_full(ch, G_PRIORITY_DEFAULT, static_cast<GIOCondition>(gcond), io_cb,
                                   c, g_free);
    // The watch holds its own reference to the channel, which then goes with it. The descriptor
    // stays open, as a channel made this way does not close it.
    g_io_channel_unref(ch);
    return id;
}

guint ev_timeout_add_seconds(guint interval, GSourceFunc function, gpointer data)
{
    return g_timeout_add_seconds(interval, function, data);
}

// The order follows the struct's fields. ev_remove appears twice, once for timeouts and once for
// input.
CorvaxEventLoopUiOps eventloop_ops = {ev_timeout_add, ev_remove, ev_input_add, ev_remove,
                                      nullptr, ev_timeout_add_seconds};
CorvaxCoreUiOps core_ops = {};

class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        char *dir = g_build_filename(g_get_user_config_dir(), "Ostrel", "coremodel", nullptr);
        g_mkdir_with_parents(dir, 0700);
        g_user_dir = dir;
        g_free(dir);
        corvax_util_set_user_dir(g_user_dir.c_str());
        // The user folder and both sets of hooks are given before corvax_core_init, so that the
        // core starts with them. The loopback protocol is loaded before the buddy list is read.
        corvax_core_set_ui_ops(&core_ops);
        corvax_eventloop_set_ui_ops(&eventloop_ops);
        corvax_plugins_add_search_path(OSTREL_TEST_PLUGIN_DIR);
        ASSERT_TRUE(corvax_core_init(kUi));
        ASSERT_TRUE(loopback_load());
        corvax_blist_load();
    }

    void TearDown() override
    {
        // Wiping uses the core's own lists, so it has to come before the core quits.
        wipe_model();
        corvax_core_quit();
    }
};

} // namespace

const std::string &user_dir()
{
    return g_user_dir;
}

void drain()
{
    // FALSE makes each iteration return at once when nothing is ready. The limit of 1000 keeps a
    // source that rearms itself from holding the test forever.
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
}

void restart_model()
{
    stop_model();
    start_model();
}

void stop_model()
{
    // Work still queued may change the model, so it runs before the four files are saved.
    drain();
    corvax_accounts_save_now();
    corvax_blist_save_now();
    corvax_savedstatuses_save_now();
    corvax_pounces_save_now();

    // The areas that refer to accounts and buddies are shut down first and the accounts last,
    // after their connections are gone. Pointers into the model are stale from here on.
    corvax_conversations_uninit();
    corvax_log_uninit();
    corvax_pounces_uninit();
    corvax_savedstatuses_uninit();
    corvax_blist_uninit();
    corvax_connections_disconnect_all();
    corvax_accounts_uninit();
}

void start_model()
{
    // Stored buddies name their account, so the accounts must exist before the buddy list is
    // loaded.
    corvax_accounts_init();
    corvax_blist_init();
    corvax_blist_load();
    corvax_savedstatuses_init();
    corvax_pounces_init();
    corvax_conversations_init();
    corvax_log_init();
}

CorvaxAccount *new_account(const char *name, bool connect)
{
    CorvaxAccount *a = corvax_account_new(name, LOOPBACK_PROTOCOL_ID);
    corvax_account_set_password(a, "secret");
    /* Kept, so that reconnecting after an error needs no question. */
    corvax_account_set_remember_password(a, TRUE);
    corvax_accounts_add(a);
    // Enabling is what signs the account on, so it comes last, when the password is set and the
    // core knows the account.
    corvax_account_set_enabled(a, kUi, connect);
    return a;
}

void wipe_model()
{
    // The head is read afresh each time because destroying an entry takes it off the list. The
    // loops for accounts, pounces and statuses rely on the same.
    while (corvax_get_conversations() != nullptr)
        corvax_conversation_destroy(static_cast<CorvaxConversation *>(corvax_get_conversations()->data));
    while (corvax_accounts_get_all() != nullptr)
        corvax_accounts_delete(static_cast<CorvaxAccount *>(corvax_accounts_get_all()->data));
    CorvaxBlistNode *g = corvax_blist_get_root();
    while (g != nullptr) {
        // The next pointer is taken first, since removing the group frees the node. Groups that
        // still have a child are left alone.
        CorvaxBlistNode *next = g->next;
        if (g->child == nullptr)
            corvax_blist_remove_group(reinterpret_cast<CorvaxGroup *>(g));
        g = next;
    }
    while (corvax_pounces_get_all() != nullptr)
        corvax_pounce_destroy(static_cast<CorvaxPounce *>(corvax_pounces_get_all()->data));
    while (corvax_savedstatuses_get_all() != nullptr)
        corvax_savedstatus_delete_by_status(
            static_cast<CorvaxSavedStatus *>(corvax_savedstatuses_get_all()->data));
    // Failures and delays set by one test would otherwise reach the next. The drain comes last, to
    // run what the deletions queued.
    loopback_clear_records();
    loopback_set_login_failure(-1, nullptr);
    loopback_set_login_deferred(FALSE);
    loopback_set_join_deferred(FALSE);
    drain();
}

} // namespace coremodel_test

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new coremodel_test::CoreEnvironment());
    // Runs SetUp of the environment before the first test and TearDown after the last. GoogleTest
    // owns the environment object and deletes it.
    return RUN_ALL_TESTS();
}

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "loopback_env.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <corvax/blist.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/util.h>

#include "gtkblist.h"
#include "gtkmain.h"
#include "loopback.h"
#include "platform/clock.h"
#include "testsupport.h"

namespace ostrel_test {

// Starts and stops the core for tests, either with the loopback protocol on a virtual clock or
// against an XMPP server on the real one. Both starts set the user folder, the core's UI
// operations and the event loop before corvax_core_init, then load and show the friends list.
// run_window_tests wraps a whole gtest run in the loopback start and stop_core through
// WindowTestEnv. The account helpers need a started core, and drain_clock carries queued callbacks
// and virtual time forward.
bool start_core_with_friends_list(const char *folder, CorvaxCoreUiOps *ops, const char *ui)
{
    char *dir = g_build_filename(g_get_user_config_dir(), "Ostrel", folder, nullptr);
    g_mkdir_with_parents(dir, 0700);
    corvax_util_set_user_dir(dir);
    g_free(dir);
    plat_clock_install_virtual(1000000);
    corvax_core_set_ui_ops(ops);
    corvax_eventloop_set_ui_ops(moxtel_eventloop_get_ui_ops());
    corvax_plugins_add_search_path(OSTREL_TEST_PLUGIN_DIR);
    if (!corvax_core_init(ui) || !loopback_load())
        return false;
    moxtel_blist_load();
    moxtel_blist_setup_sort_methods();
    corvax_blist_show();
    return moxtel_blist_get_default_gtk_blist() != nullptr;
}

void stop_core()
{
    // The wipe comes first because it needs the running core and ends in drain_clock, which
    // advances the virtual clock that is removed last.
    wipe_blist();
    corvax_core_quit();
    plat_clock_uninstall_virtual();
}

namespace {

// gtest runs no test after a fatal failure in SetUp, yet still calls TearDown, so stop_core also
// follows a start that failed. folder_ is borrowed and must outlive the run.
class WindowTestEnv : public ::testing::Environment {
public:
    WindowTestEnv(const char *folder, CorvaxCoreUiOps *ops) : folder_(folder), ops_(ops) {}
    void SetUp() override { ASSERT_TRUE(start_core_with_friends_list(folder_, ops_)); }
    void TearDown() override { stop_core(); }

private:
    const char *folder_;
    CorvaxCoreUiOps *ops_;
};

std::string env_or(const char *name, const char *fallback)
{
    // The fallback serves only an unset variable; one set to an empty string yields that empty
    // string.
    const char *v = g_getenv(name);
    return v != nullptr ? v : fallback;
}

} // namespace

int run_window_tests(int argc, char **argv, const char *folder, CorvaxCoreUiOps *ops)
{
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new WindowTestEnv(folder, ops));
    return RUN_ALL_TESTS();
}

bool start_core_over_xmpp(const char *folder, CorvaxCoreUiOps *ops, const char *ui)
{
    std::string dir = env_or("HOME", "/tmp") + "/" + folder;
    g_mkdir_with_parents(dir.c_str(), 0700);
    corvax_util_set_user_dir(dir.c_str());
    std::string store = dir + "/certificates/x509/tls_peers";
    g_mkdir_with_parents(store.c_str(), 0700);
    write_file(store + "/localhost.pem", read_file(env_or("OSTREL_XMPP_CA", "")));
    corvax_core_set_ui_ops(ops);
    corvax_eventloop_set_ui_ops(moxtel_eventloop_get_ui_ops());
    corvax_plugins_add_search_path((env_or("OSTREL_TREE", OSTREL_TREE) + "/plugins").c_str());
    if (!corvax_core_init(ui))
        return false;
    corvax_plugins_probe(G_MODULE_SUFFIX);
    moxtel_blist_load();
    moxtel_blist_setup_sort_methods();
    corvax_blist_show();
    return true;
}

CorvaxAccount *xmpp_account(const std::string &user, const std::string &resource)
{
    // With OSTREL_XMPP_DOMAIN unset, user "ana" and resource "tray" give "ana@localhost/tray". The
    // settings below are applied to a found account as well, so a repeated call picks up the
    // current port.
    std::string name = user + "@" + env_or("OSTREL_XMPP_DOMAIN", "localhost") + "/" + resource;
    CorvaxAccount *a = corvax_accounts_find(name.c_str(), "vexo-jabber");
    if (a == nullptr) {
        a = corvax_account_new(name.c_str(), "vexo-jabber");
        corvax_accounts_add(a);
    }
    // Signing out forgets a password that is not remembered.
    corvax_account_set_remember_password(a, TRUE);
    corvax_account_set_password(a, (user + "-secret").c_str());
    corvax_account_set_string(a, "connect_server", "127.0.0.1");
    corvax_account_set_int(a, "port", std::atoi(env_or("OSTREL_XMPP_PORT", "0").c_str()));
    return a;
}

bool xmpp_sign_on(CorvaxAccount *a, const char *ui)
{
    corvax_account_set_enabled(a, ui, TRUE);
    // Enabling may already start the connection, so the status change and then the explicit
    // connect are tried only while the account is still disconnected.
    if (corvax_account_is_disconnected(a)) {
        corvax_account_set_status(a, "available", TRUE, nullptr);
        if (corvax_account_is_disconnected(a))
            corvax_account_connect(a);
    }
    return run_until([&] { return corvax_account_is_connected(a); }, 20000);
}

CorvaxAccount *loopback_account(const char *name, const char *ui)
{
    CorvaxAccount *a = corvax_account_new(name, LOOPBACK_PROTOCOL_ID);
    corvax_account_set_password(a, "secret");
    corvax_accounts_add(a);
    corvax_account_set_enabled(a, ui, TRUE);
    drain_clock();
    return a;
}

void drain_clock(guint64 advance_ms)
{
    // The cap of 1000 dispatches keeps a source that is always ready from holding the loop here.
    // The second pass runs what the clock's advance made due.
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
    plat_clock_advance(advance_ms);
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
}

void wipe_blist()
{
    // Deleting accounts changes the core's list, so the walk goes over a shallow copy, whose links
    // alone are freed.
    GList *accounts = g_list_copy(corvax_accounts_get_all());
    for (GList *l = accounts; l != nullptr; l = l->next)
        corvax_accounts_delete(static_cast<CorvaxAccount *>(l->data));
    g_list_free(accounts);
    for (CorvaxBlistNode *g = corvax_blist_get_root(); g != nullptr;) {
        // The following node is read before removal, which may free the current one; contacts and
        // chats go before the group that holds them.
        CorvaxBlistNode *next = g->next;
        for (CorvaxBlistNode *c = g->child; c != nullptr;) {
            CorvaxBlistNode *cn = c->next;
            if (CORVAX_BLIST_NODE_IS_CONTACT(c))
                corvax_blist_remove_contact(CORVAX_CONTACT(c));
            else if (CORVAX_BLIST_NODE_IS_CHAT(c))
                corvax_blist_remove_chat(CORVAX_CHAT(c));
            c = cn;
        }
        const char *name = corvax_group_get_name(CORVAX_GROUP(g));
        if (strcmp(name, "Friends Offline") != 0 && strcmp(name, "Friends Online") != 0 &&
            strcmp(name, "Friends in World") != 0)
            corvax_blist_remove_group(CORVAX_GROUP(g));
        g = next;
    }
    drain_clock();
}

} // namespace ostrel_test

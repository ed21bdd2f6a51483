/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "loopback_env.h"

#include <cstring>

#include <corvax/blist.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/util.h>

#include "gtkblist.h"
#include "gtkmain.h"
#include "loopback.h"
#include "platform/clock.h"

namespace ostrel_test {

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
    wipe_blist();
    corvax_core_quit();
    plat_clock_uninstall_virtual();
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
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
    plat_clock_advance(advance_ms);
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
}

void wipe_blist()
{
    GList *accounts = g_list_copy(corvax_accounts_get_all());
    for (GList *l = accounts; l != nullptr; l = l->next)
        corvax_accounts_delete(static_cast<CorvaxAccount *>(l->data));
    g_list_free(accounts);
    for (CorvaxBlistNode *g = corvax_blist_get_root(); g != nullptr;) {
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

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
// The friends list under load. Each core event is handled synchronously on the main loop, so
// the time one event takes is the stall the member sees; the longest is reported beside the
// mean. The bare store inserts and fills the same rows with nothing else around them.
#include <benchmark/benchmark.h>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/util.h>

#include "gtkblist.h"
#include "gtkmain.h"
#include "gtkstock.h"
#include "loopback.h"
#include "platform/clock.h"

namespace {

constexpr int kFriends = 5000;
using Clock = std::chrono::steady_clock;

void ui_prefs_init()
{
    corvax_prefs_add_none("/moxtel");
    corvax_prefs_add_none("/moxtel/sound");
    corvax_prefs_add_bool("/moxtel/sound/mute", FALSE);
    corvax_prefs_add_string("/moxtel/sound/method", "automatic");
}

void ui_init()
{
    moxtel_stock_init();
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    moxtel_blist_init();
}

CorvaxCoreUiOps core_ops = {ui_prefs_init, nullptr, ui_init, moxtel_blist_uninit, nullptr};
CorvaxAccount *account = nullptr;

std::string who(int i) { return "friend" + std::to_string(i) + "@bench.test"; }

struct Timing {
    double total_ms = 0, max_ms = 0;
    template <typename F> void run(F &&f)
    {
        auto t0 = Clock::now();
        f();
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        total_ms += ms;
        max_ms = std::max(max_ms, ms);
    }
};

void report(benchmark::State &state, const Timing &add, const Timing &presence)
{
    state.counters["add_us_per_update"] = add.total_ms * 1000.0 / kFriends;
    state.counters["add_max_stall_ms"] = add.max_ms;
    state.counters["presence_us_per_update"] = presence.total_ms * 1000.0 / kFriends;
    state.counters["presence_max_stall_ms"] = presence.max_ms;
}

void BM_FriendsList(benchmark::State &state)
{
    static const char *statuses[] = {"available", "away", "dnd", "available"};
    for (auto _ : state) {
        Timing add, presence;
        for (int i = 0; i < kFriends; i++)
            add.run([&] {
                loopback_inject_roster(account, who(i).c_str(), ("Friend " + std::to_string(i)).c_str(),
                                       "Buddies");
            });
        for (int i = 0; i < kFriends; i++)
            presence.run([&] {
                loopback_inject_presence(account, who(i).c_str(), statuses[i % 4], nullptr);
            });
        state.PauseTiming();
        report(state, add, presence);
        for (int i = 0; i < kFriends; i++) {
            CorvaxBuddy *b = corvax_find_buddy(account, who(i).c_str());
            if (b != nullptr)
                corvax_blist_remove_buddy(b);
        }
        state.ResumeTiming();
    }
}

void BM_BareTreeStore(benchmark::State &state)
{
    for (auto _ : state) {
        GtkTreeStore *store = gtk_tree_store_new(
            BLIST_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_STRING,
            G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF, G_TYPE_BOOLEAN, G_TYPE_POINTER, GDK_TYPE_COLOR,
            G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF,
            G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF, G_TYPE_BOOLEAN);
        GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        g_object_ref_sink(view);
        GtkTreeIter group;
        gtk_tree_store_append(store, &group, nullptr);
        std::vector<GtkTreeIter> rows(kFriends);
        Timing add, presence;
        for (int i = 0; i < kFriends; i++)
            add.run([&] {
                gchar *m = g_markup_printf_escaped("<span font_desc=''>%s</span>",
                                                   ("Friend " + std::to_string(i)).c_str());
                gtk_tree_store_append(store, &rows[i], &group);
                gtk_tree_store_set(store, &rows[i], NAME_COLUMN, m, STATUS_ICON_VISIBLE_COLUMN,
                                   TRUE, -1);
                g_free(m);
            });
        for (int i = 0; i < kFriends; i++)
            presence.run([&] {
                gchar *m = g_markup_printf_escaped(
                    "<span font_desc=''>%s</span>\n<small>Away</small>",
                    ("Friend " + std::to_string(i)).c_str());
                gtk_tree_store_set(store, &rows[i], NAME_COLUMN, m, -1);
                g_free(m);
            });
        state.PauseTiming();
        report(state, add, presence);
        g_object_unref(view);
        g_object_unref(store);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_FriendsList)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTreeStore)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "bench_blist_rows needs an X display (try xvfb-run)\n");
        return 1;
    }
    gchar *dir = g_dir_make_tmp("ostrel-bench-XXXXXX", nullptr);
    corvax_util_set_user_dir(dir);
    plat_clock_install_virtual(1000000);
    corvax_core_set_ui_ops(&core_ops);
    corvax_eventloop_set_ui_ops(moxtel_eventloop_get_ui_ops());
    corvax_plugins_add_search_path(OSTREL_TEST_PLUGIN_DIR);
    if (!corvax_core_init("gtk-yelt") || !loopback_load()) {
        fprintf(stderr, "core start failed\n");
        return 1;
    }
    corvax_debug_set_enabled(FALSE);
    moxtel_blist_load();
    moxtel_blist_setup_sort_methods();
    corvax_blist_show();
    account = corvax_account_new("bench@bench.test/", LOOPBACK_PROTOCOL_ID);
    corvax_accounts_add(account);
    corvax_account_set_enabled(account, "gtk-yelt", TRUE);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    corvax_core_quit();
    g_free(dir);
    return 0;
}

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
// A member whose roster holds thousands of friends signs in. Each run is a fresh process:
//   core N PORT CA   the program's core and friends list sign alice in through "vexo-jabber"
//   bare N PORT CA   bare gloox on the same transport reads the roster into a bare tree store
// Measured from sign-in until every friend has its row: wall time, the longest main-loop
// stall and the CPU used; then the resident memory. Without arguments the program starts a
// private Prosody and runs both sides in turn for 1,000 and 5,000 friends, printing each
// figure as min/median/max beside the other side, with the ratio pair by pair.
//   bench_signin_roster [--runs R] [--friends 1000,5000] [--stall-tls MS]
// With --stall-tls both sides reach the server through a relay that holds back the server's
// side of the TLS handshake for MS milliseconds: the stall must not reach the main loop.
// With OSTREL_BENCH_PROFILE set a run ends as soon as it is measured, so that a profiler sees
// the measured part alone.

#include "bareroster.h"
#include "benchsupport.h"
#include "gioconnection.h"

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/util.h>

#include <gloox/client.h>
#include <gloox/rostermanager.h>
#include <gloox/tlsdefault.h>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <sstream>
#include <string>

#include "gtkblist.h"
#include "gtkmain.h"
#include "gtkprefs.h"
#include "gtkstock.h"

using namespace ostrel_bench;

namespace {

constexpr int kTimeoutMs = 300000;

struct Run {
    int friends = 0;
    int port = 0;
    std::string ca;
};

void print_result(double wall, const Stall &stall, double cpu0, long rss_before)
{
    double stall_ms = stall.longest_ms();
    double cpu = cpu_ms() - cpu0;
    if (g_getenv("OSTREL_BENCH_PROFILE") != nullptr) {
        printf("result wall_ms=%.1f stall_ms=%.1f cpu_ms=%.1f\n", wall, stall_ms, cpu);
        fflush(stdout);
        _exit(0);
    }
    // Memory once the roster is in, after the loop had a moment to settle.
    run_until([] { return false; }, 300);
    printf("result wall_ms=%.1f stall_ms=%.1f cpu_ms=%.1f rss_start_kb=%ld rss_signed_in_kb=%ld\n", wall,
           stall_ms, cpu, rss_before, rss_kb());
    fflush(stdout);
}

// ---- the program's side -------------------------------------------------------------------

void ui_init()
{
    moxtel_stock_init();
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    moxtel_blist_init();
}

// The program's own preferences; the friends list and the core as the program starts them.
CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, moxtel_blist_uninit, nullptr};

// Friend rows under the presence groups; a contact has no row before it is filed there.
int friend_rows()
{
    MoxtelBuddyList *gtkblist = moxtel_blist_get_default_gtk_blist();
    GtkTreeModel *model = GTK_TREE_MODEL(gtkblist->treemodel);
    int rows = 0;
    GtkTreeIter group;
    if (gtk_tree_model_get_iter_first(model, &group)) {
        do
            rows += gtk_tree_model_iter_n_children(model, &group);
        while (gtk_tree_model_iter_next(model, &group));
    }
    return rows;
}

int run_core(const Run &r)
{
    gchar *dir = g_dir_make_tmp("ostrel-bench-user-XXXXXX", nullptr);
    corvax_util_set_user_dir(dir);
    std::string store = std::string(dir) + "/certificates/x509/tls_peers";
    g_mkdir_with_parents(store.c_str(), 0700);
    gchar *pem = nullptr;
    gsize len = 0;
    g_file_get_contents(r.ca.c_str(), &pem, &len, nullptr);
    g_file_set_contents((store + "/localhost.pem").c_str(), pem, gssize(len), nullptr);
    g_free(pem);

    corvax_core_set_ui_ops(&core_ops);
    corvax_eventloop_set_ui_ops(moxtel_eventloop_get_ui_ops());
    corvax_plugins_add_search_path(OSTREL_TREE "/plugins");
    if (!corvax_core_init("gtk-yelt")) {
        fprintf(stderr, "the core did not start\n");
        return 1;
    }
    corvax_plugins_probe(G_MODULE_SUFFIX);
    corvax_debug_set_enabled(FALSE);
    moxtel_blist_load();
    moxtel_blist_setup_sort_methods();
    corvax_blist_show();

    CorvaxAccount *a = corvax_account_new("alice@localhost/bench", "vexo-jabber");
    corvax_accounts_add(a);
    corvax_account_set_password(a, "alice-secret");
    corvax_account_set_remember_password(a, TRUE);
    corvax_account_set_string(a, "connect_server", "127.0.0.1");
    corvax_account_set_int(a, "port", r.port);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }

    long rss_before = rss_kb();
    Stall stall;
    double cpu0 = cpu_ms();
    gint64 t0 = g_get_monotonic_time();
    corvax_account_set_enabled(a, "gtk-yelt", TRUE);
    corvax_account_set_status(a, "available", TRUE, nullptr);
    if (corvax_account_is_disconnected(a))
        corvax_account_connect(a);
    // alice also sees bob through the server's shared group.
    bool ok = run_until([&] { return friend_rows() >= r.friends + 1; }, kTimeoutMs);
    double wall = double(g_get_monotonic_time() - t0) / 1000.0;
    if (!ok) {
        fprintf(stderr, "only %d of %d rows arrived\n", friend_rows(), r.friends + 1);
        return 1;
    }
    print_result(wall, stall, cpu0, rss_before);
    corvax_account_set_enabled(a, "gtk-yelt", FALSE);
    corvax_account_disconnect(a);
    corvax_core_quit();
    g_free(dir);
    return 0;
}

// ---- the bare side ------------------------------------------------------------------------

struct Bare : BareRosterClient {
    GtkTreeStore *store = nullptr;
    GtkTreeIter group = {};
    int rows = 0;
    void handleRoster(const gloox::Roster &roster) override
    {
        for (const auto &[jid, item] : roster) {
            const std::string &name = item->name().empty() ? jid : item->name();
            gchar *markup = g_markup_printf_escaped("<span font_desc=''>%s</span>", name.c_str());
            GtkTreeIter row;
            gtk_tree_store_append(store, &row, &group);
            gtk_tree_store_set(store, &row, NAME_COLUMN, markup, STATUS_ICON_VISIBLE_COLUMN, TRUE, -1);
            g_free(markup);
            rows++;
        }
    }
};

int run_bare(const Run &r)
{
    Bare bare;
    bare.store = gtk_tree_store_new(BLIST_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_STRING,
                                    G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF, G_TYPE_BOOLEAN, G_TYPE_POINTER,
                                    GDK_TYPE_COLOR, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN,
                                    G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF, G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF,
                                    G_TYPE_BOOLEAN);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(bare.store));
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "", gtk_cell_renderer_text_new(),
                                                "markup", NAME_COLUMN, nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_realize(window);
    gtk_tree_store_append(bare.store, &bare.group, nullptr);

    auto client = std::make_unique<gloox::Client>(gloox::JID("alice@localhost/bare"), "alice-secret");
    client->setConnectionImpl(new vexo::GioConnection(client.get(), "127.0.0.1", r.port));
    auto *tls = new gloox::TLSDefault(client.get(), "localhost");
    tls->init();
    tls->setCACerts({r.ca});
    client->setEncryptionImpl(tls);
    client->registerConnectionListener(&bare);
    client->rosterManager()->registerRosterListener(&bare, false);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }

    long rss_before = rss_kb();
    Stall stall;
    double cpu0 = cpu_ms();
    gint64 t0 = g_get_monotonic_time();
    client->connect(false);
    bool ok = run_until([&] { return bare.rows >= r.friends + 1 || bare.failed; }, kTimeoutMs) && !bare.failed;
    double wall = double(g_get_monotonic_time() - t0) / 1000.0;
    if (!ok) {
        fprintf(stderr, "the roster did not arrive\n");
        return 1;
    }
    print_result(wall, stall, cpu0, rss_before);
    client->removeConnectionListener(&bare);
    client->disconnect();
    gtk_widget_destroy(window);
    g_object_unref(bare.store);
    return 0;
}

// ---- both, in turn ------------------------------------------------------------------------

int drive(const char *self, int runs, const std::vector<int> &sizes, int stall_tls_ms)
{
    Server server;
    if (!server.start(sizes.back())) {
        fprintf(stderr, "the test server did not start\n");
        return 1;
    }
    std::unique_ptr<StallingProxy> proxy;
    if (stall_tls_ms > 0)
        proxy = std::make_unique<StallingProxy>(server.port, stall_tls_ms);
    int port = proxy ? proxy->port() : server.port;
    int rc = 0;
    for (int n : sizes) {
        Figures core, bare;
        for (int i = 0; i < runs && rc == 0; i++) {
            // Each side finds the roster as the world gives it: the program's moves into its
            // presence groups are stored on the server and undone here.
            std::vector<std::string> args = {self, "", std::to_string(n), std::to_string(port),
                                             server.dir + "/ca.pem"};
            server.write_roster(n);
            args[1] = "core";
            if (!run_child(args, core))
                rc = 1;
            server.write_roster(n);
            args[1] = "bare";
            if (!run_child(args, bare))
                rc = 1;
        }
        std::string title = "sign-in with " + std::to_string(n) + " friends, " + std::to_string(runs) + " runs";
        if (stall_tls_ms > 0)
            title += ", the TLS handshake held " + std::to_string(stall_tls_ms) + " ms";
        print_side_by_side(title, core, "program", bare, "bare");
    }
    proxy.reset();
    server.stop();
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && (strcmp(argv[1], "core") == 0 || strcmp(argv[1], "bare") == 0)) {
        if (!gtk_init_check(&argc, &argv)) {
            fprintf(stderr, "needs an X display (try xvfb-run)\n");
            return 1;
        }
        Run r{atoi(argv[2]), atoi(argv[3]), argv[4]};
        return strcmp(argv[1], "core") == 0 ? run_core(r) : run_bare(r);
    }
    int runs = 5;
    int stall_tls_ms = 0;
    std::vector<int> sizes = {1000, 5000};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, atoi(argv[i + 1]));
        } else if (strcmp(argv[i], "--stall-tls") == 0) {
            stall_tls_ms = std::max(0, atoi(argv[i + 1]));
        } else if (strcmp(argv[i], "--friends") == 0) {
            sizes.clear();
            std::istringstream list(argv[i + 1]);
            for (std::string n; std::getline(list, n, ',');)
                sizes.push_back(std::max(1, atoi(n.c_str())));
            std::sort(sizes.begin(), sizes.end());
        }
    }
    return drive(argv[0], runs, sizes, stall_tls_ms);
}

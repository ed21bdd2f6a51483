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
// A roster of 5,000 contacts pushed at sign-on. Measured: the time until every contact is a
// buddy node in the core (through the "vexo-jabber" plug-in), and the longest stall of the main
// loop meanwhile; beside it the same roster read by a bare gloox client on the same transport.
// The benchmark starts its own Prosody (tools/prosody/start.sh) on a free port, and gives each
// run the roster as the world gives it. The waits count what arrived instead of walking the
// list, and the stall that is still open when the roster is in counts.

#include "bareroster.h"
#include "benchsupport.h"
#include "gioconnection.h"

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/core.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gloox/client.h>
#include <gloox/rostermanager.h>
#include <gloox/tlsdefault.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace ostrel_bench;

namespace {

constexpr int kContacts = 5000;
// alice also sees bob through the fixture's shared group.
constexpr int kRosterSize = kContacts + 1;

Server g_server;
int g_port = 0;

// Buddies the core added, counted as they come: the wait asks this, not the whole list.
int g_buddies_added = 0;

void count_buddy(CorvaxBuddy *, gpointer) { g_buddies_added++; }

guint input_add(int fd, CorvaxInputCondition cond, CorvaxInputFunction func, gpointer data)
{
    struct C {
        CorvaxInputFunction f;
        gpointer d;
        int fd;
    };
    auto *c = new C{func, data, fd};
    GIOChannel *ch = g_io_channel_unix_new(fd);
    int gc = (cond & CORVAX_INPUT_READ ? G_IO_IN | G_IO_HUP | G_IO_ERR : 0) |
             (cond & CORVAX_INPUT_WRITE ? G_IO_OUT | G_IO_ERR : 0);
    guint id = g_io_add_watch_full(
        ch, G_PRIORITY_DEFAULT, GIOCondition(gc),
        [](GIOChannel *, GIOCondition cnd, gpointer p) -> gboolean {
            auto *c = static_cast<C *>(p);
            c->f(c->d, c->fd, CorvaxInputCondition((cnd & G_IO_OUT) ? CORVAX_INPUT_WRITE : CORVAX_INPUT_READ));
            return TRUE;
        },
        c, [](gpointer p) { delete static_cast<C *>(p); });
    g_io_channel_unref(ch);
    return id;
}

CorvaxEventLoopUiOps loop_ops = {g_timeout_add, g_source_remove, input_add, g_source_remove, nullptr,
                                 g_timeout_add_seconds};

void core_start()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    std::string user = g_server.dir + "/../core";
    g_mkdir_with_parents(user.c_str(), 0700);
    corvax_util_set_user_dir(user.c_str());
    corvax_eventloop_set_ui_ops(&loop_ops);
    corvax_core_init("bench");
    corvax_plugins_add_search_path((std::string(OSTREL_TREE) + "/plugins").c_str());
    corvax_plugins_probe(G_MODULE_SUFFIX);
    if (corvax_get_blist() == nullptr)
        corvax_set_blist(corvax_blist_new());
    std::string store = user + "/certificates/x509/tls_peers";
    g_mkdir_with_parents(store.c_str(), 0700);
    gchar *pem = nullptr;
    gsize len = 0;
    g_file_get_contents((g_server.dir + "/ca.pem").c_str(), &pem, &len, nullptr);
    g_file_set_contents((store + "/localhost.pem").c_str(), pem, gssize(len), nullptr);
    g_free(pem);
    static int handle;
    corvax_signal_connect(corvax_blist_get_handle(), "buddy-added", &handle, CORVAX_CALLBACK(count_buddy),
                          nullptr);
}

void BM_CoreRoster(benchmark::State &state)
{
    core_start();
    for (auto _ : state) {
        CorvaxAccount *a = corvax_account_new("alice@localhost/bench", "vexo-jabber");
        corvax_accounts_add(a);
        corvax_account_set_password(a, "alice-secret");
        corvax_account_set_string(a, "connect_server", "127.0.0.1");
        corvax_account_set_int(a, "port", g_port);
        corvax_account_set_enabled(a, "bench", TRUE);
        g_server.write_roster(kContacts);
        g_buddies_added = 0;
        Stall stall;
        gint64 t0 = g_get_monotonic_time();
        corvax_account_set_status(a, "available", TRUE, nullptr);
        if (corvax_account_is_disconnected(a))
            corvax_account_connect(a);
        bool ok = run_until([&] { return g_buddies_added >= kRosterSize || corvax_account_is_disconnected(a); },
                            120000);
        double ms = double(g_get_monotonic_time() - t0) / 1000.0;
        state.counters["longest_stall_ms"] = stall.longest_ms();
        state.SetIterationTime(ms / 1000.0);
        state.counters["buddies"] = g_buddies_added;
        state.counters["until_all_buddies_ms"] = ms;
        if (!ok)
            state.SkipWithError("the roster did not arrive");
        corvax_account_set_enabled(a, "bench", FALSE);
        corvax_account_disconnect(a);
        run_until([] { return false; }, 100);
        corvax_accounts_delete(a);
    }
}

struct Bare : BareRosterClient {
    bool done = false;
    size_t items = 0;
    void handleRoster(const gloox::Roster &r) override
    {
        items = r.size();
        done = true;
    }
};

void BM_BareGlooxRoster(benchmark::State &state)
{
    for (auto _ : state) {
        Bare bare;
        auto client = std::make_unique<gloox::Client>(gloox::JID("alice@localhost/bare"), "alice-secret");
        client->setConnectionImpl(new vexo::GioConnection(client.get(), "127.0.0.1", g_port));
        auto *tls = new gloox::TLSDefault(client.get(), "localhost");
        tls->init();
        tls->setCACerts({g_server.dir + "/ca.pem"});
        client->setEncryptionImpl(tls);
        client->registerConnectionListener(&bare);
        client->rosterManager()->registerRosterListener(&bare, false);
        g_server.write_roster(kContacts);
        Stall stall;
        gint64 t0 = g_get_monotonic_time();
        client->connect(false);
        bool ok = run_until([&] { return bare.done || bare.failed; }, 120000) && bare.done;
        double ms = double(g_get_monotonic_time() - t0) / 1000.0;
        // Asked before anything else runs: the dispatch that read the roster counts too.
        state.counters["longest_stall_ms"] = stall.longest_ms();
        state.SetIterationTime(ms / 1000.0);
        state.counters["items"] = double(bare.items);
        state.counters["until_roster_ms"] = ms;
        if (!ok)
            state.SkipWithError("the roster did not arrive");
        client->removeConnectionListener(&bare);
        client->disconnect();
    }
}

BENCHMARK(BM_CoreRoster)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_BareGlooxRoster)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!g_server.start(kContacts)) {
        fprintf(stderr, "the test server did not start\n");
        return 1;
    }
    g_port = g_server.port;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server.stop();
    return 0;
}

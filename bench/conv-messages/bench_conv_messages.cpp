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
// Messages into an open conversation window. Each message is injected at the protocol and the
// main loop is then run until it has nothing left to do (the view's redraws included), so the
// time of one message is the stall the member sees; the longest is reported beside the mean.
// The bare view gets the same texts appended, in a window of the same size, with nothing else
// around it.
#include <benchmark/benchmark.h>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/util.h>

#include "gtkblist.h"
#include "gtkconv.h"
#include "gtkimhtml.h"
#include "gtkmain.h"
#include "gtkprefs.h"
#include "gtkstock.h"
#include "loopback.h"
#include "platform/clock.h"

namespace {

constexpr int kMessages = 5000;
constexpr const char *kPeer = "friend@bench.test";
using Clock = std::chrono::steady_clock;

void ui_init()
{
    moxtel_stock_init();
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    moxtel_blist_init();
    moxtel_conversations_init();
}

void ui_quit()
{
    moxtel_conversations_uninit();
    moxtel_blist_uninit();
}

CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr};
CorvaxAccount *account = nullptr;

void drain()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

std::string text(int i)
{
    return "Message number " + std::to_string(i) +
           ", with <b>some</b> formatting and a link to http://www.example.test/page" +
           std::to_string(i % 37);
}

struct Timing {
    double total_ms = 0, max_ms = 0;
    template <typename F> void run(F &&f)
    {
        auto t0 = Clock::now();
        f();
        drain();
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        total_ms += ms;
        max_ms = std::max(max_ms, ms);
    }
};

void report(benchmark::State &state, const Timing &t)
{
    state.counters["us_per_message"] = t.total_ms * 1000.0 / kMessages;
    state.counters["max_stall_ms"] = t.max_ms;
}

void BM_ConversationWindow(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        loopback_inject_im(account, kPeer, "hello", CORVAX_MESSAGE_RECV);
        drain();
        state.ResumeTiming();
        Timing t;
        for (int i = 0; i < kMessages; i++)
            t.run([&] { loopback_inject_im(account, kPeer, text(i).c_str(), CORVAX_MESSAGE_RECV); });
        state.PauseTiming();
        report(state, t);
        CorvaxConversation *conv =
            corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, kPeer, account);
        if (conv != nullptr)
            corvax_conversation_destroy(conv);
        drain();
        state.ResumeTiming();
    }
}

void BM_BareRichTextView(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 290, 360);
        GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
        GtkWidget *view = gtk_imhtml_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(sw), view);
        gtk_container_add(GTK_CONTAINER(window), sw);
        gtk_widget_show_all(window);
        drain();
        state.ResumeTiming();
        Timing t;
        for (int i = 0; i < kMessages; i++)
            t.run([&] {
                gtk_imhtml_append_text(GTK_IMHTML(view), (i > 0 ? "<BR>" + text(i) : text(i)).c_str(),
                                       GtkIMHtmlOptions(0));
            });
        state.PauseTiming();
        report(state, t);
        gtk_widget_destroy(window);
        drain();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ConversationWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRichTextView)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "bench_conv_messages needs an X display (try xvfb-run)\n");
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
    account = corvax_account_new("bench@bench.test", LOOPBACK_PROTOCOL_ID);
    corvax_account_set_password(account, "secret");
    corvax_accounts_add(account);
    corvax_account_set_enabled(account, "gtk-yelt", TRUE);
    drain();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    corvax_core_quit();
    g_free(dir);
    return 0;
}

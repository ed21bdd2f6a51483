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
// A busy conversation's history. Each message is appended and then the main loop runs until
// the view has laid it out and scrolled, as it would between two arriving messages: that time
// is the stall the member sees, and the longest is reported beside the mean. Every message
// links to a page of its own and carries a smiley. The view runs keeping all 10,000 messages,
// keeping the last 4,000 lines as a conversation's scroll-back does, and that again with the
// smileys as text. The bare view takes the same text, without markup, into a plain text buffer
// shown the same way.
#include <benchmark/benchmark.h>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <corvax/imgstore.h>
#include <corvax/prefs.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include "gtkimhtml.h"
#include "gtkutils.h"

namespace {

constexpr int kMessages = 10000;
using Clock = std::chrono::steady_clock;

std::string markup(int i)
{
    return "<b>Bruno</b>: message " + std::to_string(i) + ", see <a href=\"http://example.com/page?a=" +
           std::to_string(i) + "&amp;b=2\">the page</a> :) &amp; more<br>";
}

std::string plain(int i)
{
    return "Bruno: message " + std::to_string(i) + ", see the page :) & more\n";
}

struct Timing {
    double total_ms = 0, max_ms = 0;
    template <typename F> void run(F &&f)
    {
        auto t0 = Clock::now();
        f();
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        total_ms += ms;
        max_ms = std::max(max_ms, ms);
    }
};

// A shown window holding a scrolled text view, as a conversation's history is.
GtkWidget *shown(GtkWidget *view)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 500, 400);
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    gtk_container_add(GTK_CONTAINER(sw), view);
    gtk_container_add(GTK_CONTAINER(window), sw);
    gtk_widget_show_all(window);
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    return window;
}

void report(benchmark::State &state, const Timing &t)
{
    state.counters["us_per_message"] = t.total_ms * 1000.0 / kMessages;
    state.counters["max_stall_ms"] = t.max_ms;
    state.counters["messages_per_s"] = kMessages / (t.total_ms / 1000.0);
}

GtkIMHtmlSmiley *smiley = nullptr;

constexpr int kScrollback = 4000;

// As the conversation window trims its history once it holds 100 lines more than it keeps.
void trim(GtkIMHtml *imhtml)
{
    const int lines = gtk_text_buffer_get_line_count(imhtml->text_buffer);
    if (lines <= kScrollback + 100)
        return;
    GtkTextIter start, end;
    gtk_text_buffer_get_start_iter(imhtml->text_buffer, &start);
    gtk_text_buffer_get_iter_at_line(imhtml->text_buffer, &end, lines - kScrollback);
    gtk_imhtml_delete(imhtml, &start, &end);
}

void BM_RichTextView(benchmark::State &state)
{
    const bool scrollback = state.range(0) != 0;
    // Without pictures the smileys stay text: the cost of the pictures' widgets shows apart.
    const int options = GTK_IMHTML_NO_COMMENTS | (state.range(1) != 0 ? 0 : GTK_IMHTML_NO_SMILEY);
    for (auto _ : state) {
        GtkWidget *frame = nullptr, *view = nullptr;
        frame = moxtel_create_imhtml(FALSE, &view, nullptr, nullptr);
        gtk_imhtml_associate_smiley(GTK_IMHTML(view), nullptr, smiley);
        GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 500, 400);
        gtk_container_add(GTK_CONTAINER(window), frame);
        gtk_widget_show_all(window);
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        Timing t;
        for (int i = 0; i < kMessages; i++)
            t.run([&] {
                if (scrollback)
                    trim(GTK_IMHTML(view));
                gtk_imhtml_append_text(GTK_IMHTML(view), markup(i).c_str(), GtkIMHtmlOptions(options));
            });
        state.PauseTiming();
        report(state, t);
        gtk_widget_destroy(window);
        state.ResumeTiming();
    }
}

void BM_BareTextBuffer(benchmark::State &state)
{
    for (auto _ : state) {
        GtkWidget *view = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
        GtkWidget *window = shown(view);
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
        GtkTextIter start;
        gtk_text_buffer_get_end_iter(buffer, &start);
        GtkTextMark *end = gtk_text_buffer_create_mark(buffer, nullptr, &start, FALSE);
        Timing t;
        for (int i = 0; i < kMessages; i++)
            t.run([&] {
                GtkTextIter it;
                gtk_text_buffer_get_end_iter(buffer, &it);
                std::string text = plain(i);
                gtk_text_buffer_insert(buffer, &it, text.data(), gint(text.size()));
                gtk_text_buffer_move_mark(buffer, end, &it);
                gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view), end);
            });
        state.PauseTiming();
        report(state, t);
        gtk_widget_destroy(window);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_RichTextView)
    ->ArgNames({"scrollback", "pictures"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTextBuffer)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "bench_imhtml_append needs an X display (try xvfb-run)\n");
        return 1;
    }
    gchar *dir = g_dir_make_tmp("ostrel-bench-XXXXXX", nullptr);
    corvax_util_set_user_dir(dir);
    corvax_signals_init();
    corvax_prefs_init();
    corvax_imgstore_init();
    // The smiley of the messages: a small picture, as a theme's are.
    gchar *png = g_build_filename(dir, "smile.png", nullptr);
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 19, 19);
    gdk_pixbuf_fill(p, 0xffcc00ff);
    gdk_pixbuf_save(p, png, "png", nullptr, nullptr);
    g_object_unref(p);
    smiley = gtk_imhtml_smiley_create(png, ":)", FALSE, GtkIMHtmlSmileyFlags(0));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    gtk_imhtml_smiley_destroy(smiley);
    g_unlink(png);
    g_free(png);
    g_rmdir(dir);
    g_free(dir);
    return 0;
}

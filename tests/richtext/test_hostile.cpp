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
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>

#include "richtext_env.h"

namespace {

std::string repeat(const std::string &s, int n)
{
    std::string out;
    out.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// CPU seconds of this thread: unlike the wall clock, not stretched when a loaded machine
// runs something else meanwhile.
double thread_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU seconds to parse text into a fresh read-only view, the best of three runs.
double parse_time(const std::string &text)
{
    double best = 1e9;
    for (int i = 0; i < 3; i++) {
        GtkIMHtml *im = GTK_IMHTML(g_object_ref_sink(gtk_imhtml_new(nullptr, nullptr)));
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(im->text_buffer, &end);
        const double t0 = thread_seconds();
        gtk_imhtml_insert_html_at_iter(im, text.c_str(), GtkIMHtmlOptions(0), &end);
        best = std::min(best, thread_seconds() - t0);
        gtk_widget_destroy(GTK_WIDGET(im));
        g_object_unref(im);
    }
    return best;
}

struct Hostile {
    const char *name;
    std::function<std::string(int)> make;
};

// Four times the input may cost about four times the time; quadratic work would cost sixteen.
TEST(Hostile, WorkGrowsLinearlyWithTheInput)
{
    const Hostile cases[] = {
        {"'<' without '>'", [](int n) { return repeat("<", n) + "x"; }},
        {"'<' with one '>' at the end", [](int n) { return repeat("<", n) + ">"; }},
        {"open quotes in tags", [](int n) { return repeat("<a '", n) + ">"; }},
        {"open comments", [](int n) { return repeat("<!--", n) + ">"; }},
        {"entities that never end", [](int n) { return repeat("&#12345", n); }},
        {"protocol-like words", [](int n) { return repeat("http:// ", n); }},
    };
    for (const Hostile &h : cases) {
        const double small = parse_time(h.make(25000));
        const double large = parse_time(h.make(100000));
        EXPECT_LT(large, std::max(small, 0.002) * 10) << h.name << ": " << small << " s, then " << large << " s";
    }
    // Shown: a word without a break costs the layout quadratic time unless it wraps by characters.
    auto shown = [](int n) {
        rt::View v;
        const double t0 = thread_seconds();
        v.append(repeat("<", n));
        rt::drain();
        return thread_seconds() - t0;
    };
    const double small = std::min(shown(10000), shown(10000));
    const double large = std::min(shown(40000), shown(40000));
    EXPECT_LT(large, std::max(small, 0.005) * 10) << small << " s, then " << large << " s";
}

TEST(Hostile, ManyLessThanSignsStayText)
{
    rt::View v;
    const std::string text = repeat("<", 100000);
    v.append(text);
    EXPECT_EQ(v.text(), text);
    EXPECT_EQ(v.markup(), repeat("&lt;", 100000));
}

TEST(Hostile, DeepNestingOpensAndClosesCleanly)
{
    struct Case {
        std::string open, close;
        const char *runs;
    };
    const Case cases[] = {
        {"<b>", "</b>", "[BOLD:x]y"},
        {"<font color=red size=5>", "</font>", "[FONT SIZE 5 FORECOLOR #ff0000:x]y"},
        {"<span style='font-weight:bolder;text-decoration:underline'>", "</span>", "[BOLD UNDERLINE:x]y"},
        {"<a href='http://x/'>", "</a>", "[LINK=http://x/:x]y"},
    };
    for (const Case &c : cases) {
        rt::View v;
        v.append(repeat(c.open, 10000) + "x" + repeat(c.close, 10000) + "y");
        EXPECT_EQ(v.runs(), c.runs) << c.open;
        // Left open, everything ends with the message.
        v.append(repeat(c.open, 10000) + "z");
        v.append("w");
        std::string runs = v.runs();
        EXPECT_EQ(runs.substr(runs.size() - 1), "w") << c.open;
    }
}

TEST(Hostile, InvalidUtf8AndOddEntitiesNeverReachTheBuffer)
{
    struct Case {
        const char *in, *text;
    };
    const Case cases[] = {
        {"a\xff\xfe" "b", "a\xef\xbf\xbd\xef\xbf\xbd" "b"},
        {"<font face='\xc3'>x</font>", "x"},
        {"&#x10FFFF;", "\xf4\x8f\xbf\xbf"},
        {"&#xD800;&#99999999;&#x;&#;&amp&AMP;&#x110000;", "&#xD800;&#99999999;&#x;&#;&amp&AMP;&#x110000;"},
        {"&#9;&#10;&#x20;", "\t\n "},
        {"<a href='&#0;'>x</a>", "x"},
    };
    for (const Case &c : cases) {
        rt::View v;
        v.append(c.in);
        EXPECT_EQ(v.text(), c.text) << c.in;
        gchar *m = gtk_imhtml_get_markup(v.imhtml());
        EXPECT_TRUE(g_utf8_validate(m, -1, nullptr)) << c.in;
        g_free(m);
    }
}

} // namespace

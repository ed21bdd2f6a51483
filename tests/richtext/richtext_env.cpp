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
#include "richtext_env.h"

#include <corvax/imgstore.h>
#include <corvax/prefs.h>
#include <corvax/signals.h>
#include <corvax/util.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace rt {

namespace {

std::vector<std::string> expected;
int seen = 0;

void log_handler(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (strstr(message, it->c_str()) != nullptr) {
                expected.erase(it);
                seen++;
                return;
            }
        ADD_FAILURE() << "unexpected log message [" << (domain ? domain : "") << "] " << message;
        return;
    }
    g_log_default_handler(domain, level, message, nullptr);
}

class LogCheck : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo &) override
    {
        expected.clear();
        seen = 0;
    }
};

std::string tag_label(GtkTextTag *tag)
{
    const char *name = tag->name;
    if (name != nullptr && g_str_has_prefix(name, "LINK ")) {
        auto *url = static_cast<const char *>(g_object_get_data(G_OBJECT(tag), "link_url"));
        return std::string("LINK=") + (url ? url : "");
    }
    return name != nullptr ? name : "?";
}

} // namespace

View::View(bool editable, int width, int height)
{
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    view_ = gtk_imhtml_new(nullptr, nullptr);
    gtk_imhtml_set_editable(imhtml(), editable);
    gtk_container_add(GTK_CONTAINER(window_), view_);
    gtk_widget_show_all(window_);
    drain();
}

View::~View()
{
    gtk_widget_destroy(window_);
    drain();
}

void View::append(const std::string &markup, int options)
{
    gtk_imhtml_append_text(imhtml(), markup.c_str(), GtkIMHtmlOptions(options));
}

std::string View::runs() const
{
    std::string out;
    GtkTextIter it;
    gtk_text_buffer_get_start_iter(buffer(), &it);
    while (!gtk_text_iter_is_end(&it)) {
        GtkTextIter next = it;
        gtk_text_iter_forward_to_tag_toggle(&next, nullptr);
        std::vector<std::string> labels;
        GSList *tags = gtk_text_iter_get_tags(&it);
        for (GSList *l = tags; l != nullptr; l = l->next)
            labels.push_back(tag_label(GTK_TEXT_TAG(l->data)));
        g_slist_free(tags);
        std::sort(labels.begin(), labels.end());
        std::string text;
        for (GtkTextIter c = it; gtk_text_iter_compare(&c, &next) < 0; gtk_text_iter_forward_char(&c)) {
            GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(&c);
            if (anchor != nullptr) {
                auto *html = static_cast<const char *>(g_object_get_data(G_OBJECT(anchor), "gtkimhtml_htmltext"));
                text += std::string("{") + (html ? html : "") + "}";
                continue;
            }
            char buf[8];
            text.append(buf, size_t(g_unichar_to_utf8(gtk_text_iter_get_char(&c), buf)));
        }
        if (labels.empty()) {
            out += text;
        } else {
            out += "[";
            for (size_t i = 0; i < labels.size(); i++)
                out += (i ? " " : "") + labels[i];
            out += ":" + text + "]";
        }
        it = next;
    }
    return out;
}

std::string View::markup() const
{
    gchar *m = gtk_imhtml_get_markup(imhtml());
    std::string out = m;
    g_free(m);
    return out;
}

std::string View::text() const
{
    gchar *t = gtk_imhtml_get_text(imhtml(), nullptr, nullptr);
    std::string out = t;
    g_free(t);
    return out;
}

void View::cursor(int offset)
{
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_offset(buffer(), &it, offset);
    gtk_text_buffer_place_cursor(buffer(), &it);
}

void View::select(int from, int to)
{
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer(), &a, from);
    gtk_text_buffer_get_iter_at_offset(buffer(), &b, to);
    gtk_text_buffer_select_range(buffer(), &b, &a);
}

void View::type(const std::string &text)
{
    for (const char *p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p))
        gtk_text_buffer_insert_interactive_at_cursor(buffer(), p, gint(g_utf8_next_char(p) - p), TRUE);
}

void drain()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

void expect_log(const char *fragment) { expected.emplace_back(fragment); }

int expected_seen()
{
    int n = seen;
    seen = 0;
    return n;
}

} // namespace rt

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    gtk_init(&argc, &argv);
    g_log_set_default_handler(rt::log_handler, nullptr);
    testing::UnitTest::GetInstance()->listeners().Append(new rt::LogCheck);

    gchar *dir = g_build_filename(g_get_user_config_dir(), "Ostrel", "3296", NULL);
    g_mkdir_with_parents(dir, 0700);
    corvax_util_set_user_dir(dir);
    g_free(dir);
    corvax_signals_init();
    corvax_prefs_init();
    corvax_imgstore_init();

    const int rc = RUN_ALL_TESTS();
    corvax_imgstore_uninit();
    corvax_prefs_uninit();
    return rc;
}

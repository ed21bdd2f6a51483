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

#include "gtkutils.h"
#include "testsupport.h"
#include "richtext_env.h"

namespace {

TEST(View, OffersItsStyleColoursAndNameTags)
{
    rt::View v;
    GdkColor *c = nullptr;
    gtk_widget_style_get(v.widget(), "hyperlink-color", &c, nullptr);
    EXPECT_EQ(c, nullptr); // unset: the built-in colours apply
    gchar *font = nullptr;
    gboolean enable = FALSE;
    gtk_widget_style_get(v.widget(), "typing-notification-font", &font, "typing-notification-enable",
                         &enable, nullptr);
    EXPECT_STREQ(font, "light 8.0");
    EXPECT_TRUE(enable);
    g_free(font);

    GtkTextTag *tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(v.buffer()), "receive-name");
    ASSERT_NE(tag, nullptr);
    GdkColor *fg = nullptr;
    g_object_get(tag, "foreground-gdk", &fg, nullptr);
    ASSERT_NE(fg, nullptr);
    EXPECT_EQ(fg->red >> 8, 0xcc);
    EXPECT_EQ(fg->green >> 8, 0);
    gdk_color_free(fg);

    // A theme's colour recolours the tag at the next style change.
    gtk_rc_parse_string("style \"rt-names\" { GtkIMHtml::receive-name-color = \"#00ff00\" }\n"
                        "widget \"*.rt-named\" style \"rt-names\"\n");
    gtk_widget_set_name(v.widget(), "rt-named");
    gtk_widget_reset_rc_styles(v.widget());
    rt::drain();
    g_object_get(tag, "foreground-gdk", &fg, nullptr);
    EXPECT_EQ(fg->green >> 8, 0xff);
    gdk_color_free(fg);
}

TEST(View, PageUpAtTheTopStaysThere)
{
    rt::View v(false, 300, 100);
    std::string lines;
    for (int i = 0; i < 60; i++)
        lines += "line " + std::to_string(i) + "<br>";
    v.append(lines, GTK_IMHTML_NO_SCROLL);
    GtkAdjustment *adj = gtk_text_view_get_vadjustment(GTK_TEXT_VIEW(v.widget()));
    ASSERT_TRUE(ostrel_test::run_until([&] { return adj->upper > 3 * adj->page_size; }));
    gtk_imhtml_page_up(v.imhtml());
    rt::drain();
    // The first line's top, below the space above it.
    EXPECT_LE(adj->value, gtk_text_view_get_pixels_above_lines(GTK_TEXT_VIEW(v.widget())));
    gtk_imhtml_page_down(v.imhtml());
    EXPECT_TRUE(ostrel_test::run_until([&] { return adj->value > adj->page_size / 2; }))
        << adj->value << " " << adj->page_size << " " << adj->upper;
}

TEST(View, DeletingCountsOffTheSmileysThatGo)
{
    ostrel_test::TempDir dir;
    rt::write_png(dir.file("s.png"), 5, 5);
    GtkIMHtmlSmiley *s = rt::smiley(dir.file("s.png"), "x");
    rt::View v;
    gtk_imhtml_associate_smiley(v.imhtml(), nullptr, s);
    v.append("axxbxc");
    auto total = [&] { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(v.widget()), "gtkimhtml_numsmileys_total")); };
    EXPECT_EQ(total(), 3);
    GtkTextIter from, to;
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &from, 0);
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &to, 3);
    gtk_imhtml_delete(v.imhtml(), &from, &to);
    EXPECT_EQ(v.runs(), "b{x}c");
    EXPECT_EQ(total(), 1);
    gtk_imhtml_delete(v.imhtml(), nullptr, nullptr);
    EXPECT_EQ(v.text(), "");
    EXPECT_EQ(total(), 0);
    gtk_imhtml_smiley_destroy(s);
}

TEST(Factory, FramesAViewWithItsScrollBars)
{
    GtkWidget *view = nullptr, *sw = nullptr;
    GtkWidget *toolbar = reinterpret_cast<GtkWidget *>(0x1); // must stay untouched
    GtkWidget *frame = moxtel_create_imhtml(FALSE, &view, &toolbar, &sw);
    EXPECT_EQ(gtk_frame_get_shadow_type(GTK_FRAME(frame)), GTK_SHADOW_IN);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(frame));
    EXPECT_EQ(toolbar, reinterpret_cast<GtkWidget *>(0x1));
    ASSERT_TRUE(GTK_IS_IMHTML(view));
    EXPECT_EQ(gtk_widget_get_parent(view), sw);
    GtkPolicyType h, v;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(sw), &h, &v);
    EXPECT_EQ(h, GTK_POLICY_AUTOMATIC);
    EXPECT_EQ(v, GTK_POLICY_AUTOMATIC);
    EXPECT_FALSE(gtk_imhtml_get_editable(GTK_IMHTML(view)));
    EXPECT_EQ(int(gtk_imhtml_get_format_functions(GTK_IMHTML(view))), -1025);
    EXPECT_EQ(gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(view)), GTK_WRAP_WORD_CHAR);
    EXPECT_NE(GTK_IMHTML(view)->funcs, nullptr);
    rt::destroy_unpacked(frame);

    GtkWidget *editor = nullptr;
    frame = moxtel_create_imhtml(TRUE, &editor, nullptr, nullptr);
    EXPECT_TRUE(gtk_imhtml_get_editable(GTK_IMHTML(editor)));
    rt::destroy_unpacked(frame);
}

TEST(Factory, SetUpRefusesWhatIsNoView)
{
    ostrel_test::ExpectLog no_view("", ostrel_test::LogLevel::Critical, "*GTK_IS_IMHTML*");
    GtkWidget *label = gtk_label_new("x");
    moxtel_setup_imhtml(label);
    rt::destroy_unpacked(label);
}

} // namespace

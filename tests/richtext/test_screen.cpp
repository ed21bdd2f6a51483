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
#include <platform/clock.h>

#include "richtext_env.h"
#include "testsupport.h"

namespace {

GdkWindow *text_window(rt::View &v)
{
    return gtk_text_view_get_window(GTK_TEXT_VIEW(v.widget()), GTK_TEXT_WINDOW_TEXT);
}

// A window point over the character at offset: its left part, since a point in a character's
// right half stands for the position after it.
void point_of(rt::View &v, int offset, int &x, int &y)
{
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &it, offset);
    GdkRectangle r;
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(v.widget()), &it, &r);
    gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(v.widget()), GTK_TEXT_WINDOW_TEXT, r.x + r.width / 4,
                                          r.y + r.height / 2, &x, &y);
}

void move_to(rt::View &v, int offset)
{
    int x = 0, y = 0;
    point_of(v, offset, x, y);
    GdkEvent *e = gdk_event_new(GDK_MOTION_NOTIFY);
    e->motion.window = GDK_WINDOW(g_object_ref(text_window(v)));
    e->motion.x = x;
    e->motion.y = y;
    gtk_widget_event(v.widget(), e);
    gdk_event_free(e);
}

void crossing(rt::View &v, GdkEventType type)
{
    GdkEvent *e = gdk_event_new(type);
    e->crossing.window = GDK_WINDOW(g_object_ref(text_window(v)));
    gtk_widget_event(v.widget(), e);
    gdk_event_free(e);
}

GdkCursor *cursor(rt::View &v) { return gdk_window_get_cursor(text_window(v)); }

std::string foreground(GtkTextTag *tag)
{
    GdkColor *c = nullptr;
    g_object_get(tag, "foreground-gdk", &c, nullptr);
    char buf[8];
    g_snprintf(buf, sizeof buf, "#%02x%02x%02x", c->red >> 8, c->green >> 8, c->blue >> 8);
    gdk_color_free(c);
    return buf;
}

GtkTextTag *link_at(rt::View &v, int offset) { return rt::link_at(v.imhtml(), offset); }

class Hover : public testing::Test {
protected:
    void SetUp() override { plat_clock_install_virtual(1000); }
    void TearDown() override { plat_clock_uninstall_virtual(); }
};

TEST_F(Hover, ALinkIsPrelitAndShowsItsAddressAfterAWhile)
{
    rt::View v;
    v.append("<a href='http://one/'>one</a> plain <a href='http://two/'>two</a>");
    rt::drain();
    GtkIMHtml *im = v.imhtml();
    move_to(v, 1);
    EXPECT_EQ(cursor(v), im->hand_cursor);
    EXPECT_EQ(im->prelit_tag, link_at(v, 1));
    EXPECT_EQ(foreground(link_at(v, 1)), "#70a0ff");
    const guint timer = im->tip_timer;
    ASSERT_NE(timer, 0u);
    move_to(v, 2); // within the same link: the wait goes on
    EXPECT_EQ(im->tip_timer, timer);
    plat_clock_advance(500);
    ASSERT_NE(im->tip_window, nullptr);
    EXPECT_EQ(im->tip_timer, 0u);

    // Onto plain text: the tooltip goes, the colour comes back, the arrow shows.
    move_to(v, 6);
    EXPECT_EQ(im->tip_window, nullptr);
    EXPECT_EQ(im->prelit_tag, nullptr);
    EXPECT_EQ(foreground(link_at(v, 1)), "#0000ff");
    EXPECT_EQ(cursor(v), im->arrow_cursor);
    // Onto the other link: a new wait.
    move_to(v, 11);
    EXPECT_NE(im->tip_timer, 0u);
    EXPECT_EQ(im->prelit_tag, link_at(v, 11));
}

TEST_F(Hover, AVisitedLinkKeepsItsColour)
{
    rt::View v;
    v.append("<a href='http://one/'>one</a>");
    rt::drain();
    rt::click_tag(v.imhtml(), link_at(v, 0), 1);
    EXPECT_EQ(foreground(link_at(v, 0)), "#800000");
    move_to(v, 1);
    EXPECT_EQ(v.imhtml()->prelit_tag, nullptr);
    EXPECT_EQ(foreground(link_at(v, 0)), "#800000");
    EXPECT_NE(v.imhtml()->tip_timer, 0u); // the address still shows
}

TEST_F(Hover, ComingStraightBackOntoTheSameLinkShowsNothingNew)
{
    rt::View v;
    v.append("<a href='http://one/'>one</a> text");
    rt::drain();
    GtkIMHtml *im = v.imhtml();
    move_to(v, 1);
    crossing(v, GDK_LEAVE_NOTIFY);
    EXPECT_EQ(im->tip_timer, 0u);
    EXPECT_EQ(im->prelit_tag, nullptr);
    EXPECT_EQ(cursor(v), nullptr);
    crossing(v, GDK_ENTER_NOTIFY);
    EXPECT_EQ(cursor(v), im->arrow_cursor);
    move_to(v, 1);
    EXPECT_EQ(im->tip_timer, 0u);
    EXPECT_EQ(cursor(v), im->arrow_cursor);
    EXPECT_EQ(im->prelit_tag, link_at(v, 1));
    move_to(v, 5);
    move_to(v, 1);
    EXPECT_NE(im->tip_timer, 0u);
    EXPECT_EQ(cursor(v), im->hand_cursor);
}

TEST_F(Hover, AnchorsAndCursorTags)
{
    rt::View v;
    v.append("x y");
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &it, 1);
    GtkTextChildAnchor *anchor = gtk_text_buffer_create_child_anchor(v.buffer(), &it);
    g_object_set_data_full(G_OBJECT(anchor), "gtkimhtml_tiptext", g_strdup(""), g_free);
    GtkTextTag *tag = gtk_text_buffer_create_tag(v.buffer(), nullptr, nullptr);
    g_object_set_data(G_OBJECT(tag), "cursor", const_cast<char *>("go"));
    GtkTextIter s, e;
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &s, 3);
    e = s;
    gtk_text_iter_forward_char(&e);
    gtk_text_buffer_apply_tag(v.buffer(), tag, &s, &e);
    rt::drain();
    GtkIMHtml *im = v.imhtml();
    move_to(v, 1); // the anchor with an empty tip
    EXPECT_EQ(im->tip_timer, 0u);
    EXPECT_NE(cursor(v), im->hand_cursor);
    move_to(v, 3); // the tagged "y"
    EXPECT_EQ(cursor(v), im->hand_cursor);
    EXPECT_EQ(im->tip_timer, 0u);
    move_to(v, 0);
    EXPECT_EQ(cursor(v), im->arrow_cursor);
}

TEST_F(Hover, TheTooltipStaysOnTheScreen)
{
    rt::View v;
    v.append("<a href='http://" + std::string(40, 'w') + "/'>link</a>");
    rt::drain();
    GdkScreen *screen = gtk_widget_get_screen(v.widget());
    const int sw = gdk_screen_get_width(screen), sh = gdk_screen_get_height(screen);
    struct Case {
        int px, py;
        bool right, bottom;
    };
    for (Case c : {Case{sw - 2, 100, true, false}, Case{1, 100, false, false}, Case{300, sh - 2, false, true}}) {
        // The tooltip goes where the pointer is; the hovering itself is made up.
        gdk_display_warp_pointer(gdk_screen_get_display(screen), screen, c.px, c.py);
        gdk_display_sync(gdk_screen_get_display(screen));
        rt::drain();
        move_to(v, 6); // off the link
        move_to(v, 1);
        plat_clock_advance(500);
        GtkWidget *tip = v.imhtml()->tip_window;
        ASSERT_NE(tip, nullptr);
        int x = 0, y = 0, w = 0, h = 0;
        gtk_window_get_position(GTK_WINDOW(tip), &x, &y);
        gtk_widget_get_size_request(tip, &w, &h);
        EXPECT_GE(x, 0);
        EXPECT_LE(x + w, sw);
        EXPECT_GE(y, 0);
        EXPECT_LE(y + h, sh);
        if (c.right)
            EXPECT_EQ(x + w, sw);
        else if (!c.bottom)
            EXPECT_EQ(x, 0);
        else
            EXPECT_LT(y, c.py);
    }
}

TEST(Scroll, FollowsTheEndUnlessTheReaderScrolledAway)
{
    rt::View v(false, 300, 120);
    GtkAdjustment *adj = gtk_text_view_get_vadjustment(GTK_TEXT_VIEW(v.widget()));
    for (int i = 0; i < 40; i++)
        v.append("line " + std::to_string(i) + "<br>");
    ASSERT_TRUE(ostrel_test::run_until([&] { return adj->upper > 2 * adj->page_size && adj->value == adj->upper - adj->page_size; }));
    gtk_adjustment_set_value(adj, 0);
    v.append("more<br>");
    gtk_window_resize(GTK_WINDOW(v.window()), 320, 140);
    ostrel_test::run_for(200);
    EXPECT_EQ(adj->value, 0);
}

TEST(Scroll, SmoothScrollingReachesTheEndWithinItsTime)
{
    rt::View v(false, 300, 120);
    GtkAdjustment *adj = gtk_text_view_get_vadjustment(GTK_TEXT_VIEW(v.widget()));
    std::string many;
    for (int i = 0; i < 40; i++)
        many += "line<br>";
    v.append(many, GTK_IMHTML_NO_SCROLL);
    ASSERT_TRUE(ostrel_test::run_until([&] { return adj->upper > 2 * adj->page_size; }));
    plat_clock_install_virtual(0);
    gtk_imhtml_scroll_to_end(v.imhtml(), TRUE);
    plat_clock_advance(33);
    EXPECT_GT(adj->value, 0);
    EXPECT_LT(adj->value, adj->upper - adj->page_size);
    plat_clock_advance(500);
    EXPECT_EQ(adj->value, adj->upper - adj->page_size);
    EXPECT_EQ(v.imhtml()->scroll_time, nullptr);
    EXPECT_EQ(v.imhtml()->scroll_src, 0u);
    plat_clock_uninstall_virtual();
}

// The colour painted at a point of the text window.
guint32 pixel(rt::View &v, int x, int y)
{
    gdk_window_invalidate_rect(text_window(v), nullptr, TRUE);
    gdk_window_process_updates(text_window(v), TRUE);
    gdk_display_sync(gdk_drawable_get_display(text_window(v)));
    GdkPixbuf *p = gdk_pixbuf_get_from_drawable(nullptr, text_window(v), nullptr, x, y, 0, 0, 1, 1);
    const guchar *px = gdk_pixbuf_get_pixels(p);
    guint32 rgb = guint32(px[0] << 16 | px[1] << 8 | px[2]);
    g_object_unref(p);
    return rgb;
}

TEST(Paint, BackgroundsFillTheirLinesOrTheWholeEditor)
{
    rt::View v(false, 300, 120);
    v.append("plain<br><body bgcolor='#ffff00'>yellow line</body><br>plain");
    rt::drain();
    int x = 0, y_plain = 0, y_yellow = 0;
    point_of(v, 0, x, y_plain);
    point_of(v, 6, x, y_yellow);
    EXPECT_EQ(pixel(v, 280, y_yellow), 0xffff00u); // across the whole width
    EXPECT_NE(pixel(v, 280, y_plain), 0xffff00u);

    rt::View ed(true, 300, 120);
    gtk_imhtml_toggle_background(ed.imhtml(), "#00ff00");
    ed.type("x");
    rt::drain();
    EXPECT_EQ(pixel(ed, 200, 100), 0x00ff00u);
}

} // namespace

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

#include <memory>
#include <vector>

#include "richtext_env.h"
#include "testsupport.h"

namespace {

// Smiley pictures of distinct sizes, so that a test can tell which one a view shows.
class Smileys : public testing::Test {
protected:
    // Gives the two still pictures different widths, 10 and 12 pixels, because a view offers no
    // direct answer to which smiley it drew: the tests read the width and infer the file from it.
    // Changing either size breaks the numbers expected further down.
    void SetUp() override
    {
        rt::write_png(dir.file("a.png"), 10, 10);
        rt::write_png(dir.file("b.png"), 12, 12);
        ostrel_test::write_file(dir.file("anim.gif"), rt::animated_gif());
    }
    // Runs after the test body, so the local views are already gone and the smileys outlive them.
    // It covers the smileys handed out by smiley().
    void TearDown() override
    {
        for (GtkIMHtmlSmiley *s : made)
            gtk_imhtml_smiley_destroy(s);
    }
    // The fixture owns what this returns. A test that destroys such a smiley itself would have it
    // freed a second time in TearDown. A null file passes a null path, for pictures whose bytes
    // come later.
    GtkIMHtmlSmiley *smiley(const char *file, const char *shortcut, int flags = 0)
    {
        GtkIMHtmlSmiley *s = gtk_imhtml_smiley_create(file ? dir.file(file).c_str() : nullptr, shortcut,
                                                      FALSE, GtkIMHtmlSmileyFlags(flags));
        made.push_back(s);
        return s;
    }
    // Returns 0 when no pixbuf is shown at the offset, so a missing picture fails the width
    // comparison instead of dereferencing null.
    static int width_at(rt::View &v, int offset)
    {
        GdkPixbuf *p = rt::shown_at(v.imhtml(), offset);
        return p != nullptr ? gdk_pixbuf_get_width(p) : 0;
    }
    ostrel_test::TempDir dir;
    std::vector<GtkIMHtmlSmiley *> made;
};

// A shown smiley takes one buffer character whatever the length of its shortcut, so after four of
// them the offsets are 0 to 3, while text and markup still give back eight characters.
TEST_F(Smileys, EachProtocolHasItsOwnTrie)
{
    GtkIMHtmlSmiley *a = smiley("a.png", ":)");
    GtkIMHtmlSmiley *b = smiley("b.png", ":)");
    rt::View v;
    gtk_imhtml_associate_smiley(v.imhtml(), "jabber", a);
    gtk_imhtml_associate_smiley(v.imhtml(), nullptr, b);
    v.append(":)");
    EXPECT_EQ(width_at(v, 0), 12); // no protocol: the default trie
    gtk_imhtml_set_protocol_name(v.imhtml(), "jabber");
    v.append(":)");
    EXPECT_EQ(width_at(v, 1), 10);
    gtk_imhtml_set_protocol_name(v.imhtml(), "other");
    // No smiley is associated under "other", so the first falls back to the default set and is 12
    // wide. The sml attribute switches to "jabber" for the second alone, which is 10 wide.
    v.append(":)<font sml=\"jabber\">:)</font>");
    EXPECT_EQ(width_at(v, 2), 12);
    EXPECT_EQ(width_at(v, 3), 10);
    EXPECT_EQ(gtk_imhtml_smiley_get(v.imhtml(), "jabber", ":)"), a);
    EXPECT_EQ(gtk_imhtml_smiley_get(v.imhtml(), "nobody", ":)"), b);
    EXPECT_EQ(v.markup(), ":):):):)");
    EXPECT_EQ(v.text(), ":):):):)");
}

// Matching does not back up to a shorter shortcut. With ":)" and ":)))" known, ":))" walks past
// the end of the first and stops on a node that has no smiley, so all three characters stay text.
TEST_F(Smileys, OnlyTheNodeWhereTheWalkStopsDecides)
{
    rt::View v;
    gtk_imhtml_associate_smiley(v.imhtml(), nullptr, smiley("a.png", ":)"));
    gtk_imhtml_associate_smiley(v.imhtml(), nullptr, smiley("b.png", ":)))"));
    v.append(":))");
    EXPECT_EQ(v.runs(), ":))");
    v.append(" :))) :)");
    EXPECT_EQ(v.runs(), ":)) {:)))} {:)}");
}

// Matching runs on the markup, where a shortcut's "<" is spelled "&lt;". The bare "<3" at the end
// therefore stays text, although it reads the same to the user and is escaped in the markup that
// comes back.
TEST_F(Smileys, ShortcutsWithMarkupCharactersMatchTheirEntities)
{
    rt::View v;
    gtk_imhtml_associate_smiley(v.imhtml(), nullptr, smiley("a.png", "<3"));
    gtk_imhtml_associate_smiley(v.imhtml(), nullptr, smiley("b.png", ">:)"));
    v.append("&lt;3 &gt;:) <3");
    EXPECT_EQ(v.runs(), "{&lt;3} {&gt;:)} <3");
    EXPECT_EQ(v.markup(), "&lt;3 &gt;:) &lt;3");
    EXPECT_EQ(v.text(), "<3 >:) <3");
}

TEST_F(Smileys, WhereSmileysStayText)
{
    GtkIMHtmlSmiley *s = smiley("a.png", ":)");
    rt::View v;
    gtk_imhtml_associate_smiley(v.imhtml(), nullptr, s);
    v.append("<a href='http://x/'>:)</a>");
    v.append(":)", GTK_IMHTML_NO_SMILEY);
    // Reads as a link run whose text is ":)", followed by a plain ":)": the colon after the
    // address is the separator in the runs notation.
    EXPECT_EQ(v.runs(), "[LINK=http://x/::)]:)");

    rt::View off;
    gtk_imhtml_associate_smiley(off.imhtml(), nullptr, s);
    gtk_imhtml_set_format_functions(off.imhtml(), GtkIMHtmlButtons(GTK_IMHTML_ALL & ~GTK_IMHTML_SMILEY));
    off.append(":)");
    EXPECT_EQ(off.runs(), ":)");
    EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(off.widget()), "gtkimhtml_numsmileys_total")), 0);
}

// Two limits apply: 30 pictures in one appended message and 300 in a view. Shortcuts beyond either
// limit are inserted as text.
TEST_F(Smileys, MessagesAndViewsShowOnlySoMany)
{
    rt::View v;
    gtk_imhtml_associate_smiley(v.imhtml(), nullptr, smiley("a.png", "x"));
    std::string thirty;
    for (int i = 0; i < 30; i++)
        thirty += "{x}";
    // Gives 30 pictures and one letter, 31 buffer characters. Nine more messages of 30 then bring
    // the view to 300.
    v.append(std::string(31, 'x'));
    EXPECT_EQ(v.runs(), thirty + "x");
    for (int i = 0; i < 9; i++)
        v.append(std::string(30, 'x'));
    // 300 shown: the view shows no more until it is cleared.
    v.append("x");
    std::string runs = v.runs();
    EXPECT_EQ(runs.substr(runs.size() - 1), "x");
    EXPECT_EQ(runs.substr(runs.size() - 4, 3), "{x}");
    // Trimming the oldest message frees room for as many as it held.
    GtkTextIter s, e;
    gtk_text_buffer_get_start_iter(v.buffer(), &s);
    // Offset 31 is the end of the first message: its 30 pictures and the leftover letter. Deleting
    // them lowers the view's count from 300 to 270, so the next message gets 30 pictures again.
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &e, 31);
    gtk_imhtml_delete(v.imhtml(), &s, &e);
    v.append(std::string(31, 'x'));
    runs = v.runs();
    // The tail is 91 characters long: 30 times the three of "{x}", plus the final "x".
    EXPECT_EQ(runs.substr(runs.size() - 91), thirty + "x");
    // Null iterators delete the whole buffer, which brings the count back to zero.
    gtk_imhtml_delete(v.imhtml(), nullptr, nullptr);
    v.append("x");
    EXPECT_EQ(v.runs(), "{x}");
}

TEST_F(Smileys, DestroyingASmileyForgetsItInEveryView)
{
    // Created directly, not through smiley(), because the test destroys it itself and TearDown
    // must not do so again.
    GtkIMHtmlSmiley *s = gtk_imhtml_smiley_create(dir.file("a.png").c_str(), ":)", FALSE, GtkIMHtmlSmileyFlags(0));
    rt::View first, second;
    gtk_imhtml_associate_smiley(first.imhtml(), "p", s);
    gtk_imhtml_associate_smiley(second.imhtml(), nullptr, s);
    // The field holds the view associated last, yet destruction has to reach the first view as
    // well.
    EXPECT_EQ(s->imhtml, second.imhtml());
    first.append("<font sml=p>:)</font>");
    EXPECT_EQ(first.runs(), "{:)}"); // the first view still knows it
    gtk_imhtml_smiley_destroy(s);
    first.append("<font sml=p>:)</font>");
    second.append(":)");
    // The picture already on screen stays; the shortcut appended after the destruction is plain
    // text.
    EXPECT_EQ(first.runs(), "{:)}:)");
    EXPECT_EQ(second.runs(), ":)");
    EXPECT_EQ(gtk_imhtml_smiley_get(first.imhtml(), "p", ":)"), nullptr);
}

TEST_F(Smileys, AViewThatGoesFirstLeavesTheSmileyWhole)
{
    GtkIMHtmlSmiley *s = smiley("a.png", ":)");
    {
        rt::View v;
        gtk_imhtml_associate_smiley(v.imhtml(), nullptr, s);
        v.append(":)");
    }
    // Destroying the view clears the smiley's pointer to it, so the smiley can be associated with
    // another view.
    EXPECT_EQ(s->imhtml, nullptr);
    rt::View w;
    gtk_imhtml_associate_smiley(w.imhtml(), nullptr, s);
    w.append(":)");
    EXPECT_EQ(width_at(w, 0), 10);
}

TEST_F(Smileys, CustomPicturesArriveLaterAndFit)
{
    struct Size {
        int w, h, shown_w, shown_h;
    };
    // Pictures are scaled down to fit 96 by 96 with their proportions kept: 200x100 shrinks by
    // 0.48 to 96x48, and 50x200 to 24x96. The smaller 40x30 is not enlarged.
    for (Size sz : {Size{200, 100, 96, 48}, Size{50, 200, 24, 96}, Size{40, 30, 40, 30}}) {
        GtkIMHtmlSmiley *s = smiley(nullptr, "(c)", GTK_IMHTML_SMILEY_CUSTOM);
        rt::View v;
        gtk_imhtml_associate_smiley(v.imhtml(), nullptr, s);
        v.append("(c)");
        // The placeholder stands in until the bytes are there.
        GdkPixbuf *placeholder = rt::shown_at(v.imhtml(), 0);
        EXPECT_EQ(placeholder, nullptr) << "a stock icon is no pixbuf image";
        EXPECT_EQ(v.text(), "(c)");
        std::string bytes = rt::png_bytes(sz.w, sz.h);
        ASSERT_TRUE(gdk_pixbuf_loader_write(s->loader, reinterpret_cast<const guchar *>(bytes.data()),
                                            bytes.size(), nullptr));
        // Closing the loader completes the picture. The smiley then drops its loader, so it must
        // not be used after this.
        ASSERT_TRUE(gdk_pixbuf_loader_close(s->loader, nullptr));
        GdkPixbuf *shown = rt::shown_at(v.imhtml(), 0);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(shown), sz.shown_w);
        EXPECT_EQ(gdk_pixbuf_get_height(shown), sz.shown_h);
        EXPECT_EQ(s->loader, nullptr);
    }
}

// When the 21st animation arrives, the oldest one is frozen to a still picture, which keeps the
// count at 20.
TEST_F(Smileys, AtMostTwentyAnimate)
{
    GtkIMHtmlSmiley *s = smiley("anim.gif", "*");
    rt::View v;
    gtk_imhtml_associate_smiley(v.imhtml(), nullptr, s);
    v.append(std::string(21, '*'));
    EXPECT_EQ(v.imhtml()->num_animations, 20);
    auto storage = [&](int offset) {
        GtkTextIter it;
        gtk_text_buffer_get_iter_at_offset(v.buffer(), &it, offset);
        GList *widgets = gtk_text_child_anchor_get_widgets(gtk_text_iter_get_child_anchor(&it));
        GtkImageType t = gtk_image_get_storage_type(GTK_IMAGE(widgets->data));
        // The list belongs to the caller, the widgets in it do not, so the list alone is freed.
        g_list_free(widgets);
        return t;
    };
    EXPECT_EQ(storage(0), GTK_IMAGE_PIXBUF); // the first one froze
    EXPECT_EQ(storage(1), GTK_IMAGE_ANIMATION);
    EXPECT_EQ(storage(20), GTK_IMAGE_ANIMATION);
    // Deleting a running one makes room without freezing another.
    GtkTextIter a, b;
    // Offset 20 is the last of the 21 pictures and still running, so deleting it takes the count
    // from 20 to 19.
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &a, 20);
    gtk_text_buffer_get_end_iter(v.buffer(), &b);
    gtk_imhtml_delete(v.imhtml(), &a, &b);
    EXPECT_EQ(v.imhtml()->num_animations, 19);
    v.append("*");
    EXPECT_EQ(v.imhtml()->num_animations, 20);
    EXPECT_EQ(storage(1), GTK_IMAGE_ANIMATION);
}

TEST_F(Smileys, BackspaceTurnsAPictureBackIntoItsText)
{
    rt::View v(true);
    gtk_imhtml_associate_smiley(v.imhtml(), nullptr, smiley("a.png", ":)"));
    gtk_imhtml_insert_smiley(v.imhtml(), nullptr, const_cast<char *>(":)"));
    EXPECT_EQ(v.runs(), "{:)}");
    // The first backspace swaps the picture for its two characters instead of deleting it.
    g_signal_emit_by_name(v.widget(), "backspace");
    EXPECT_EQ(v.runs(), ":)");
    EXPECT_EQ(v.text(), ":)");
}

TEST_F(Smileys, EmptyTheTriesToStartAgain)
{
    rt::View v;
    gtk_imhtml_associate_smiley(v.imhtml(), "p", smiley("a.png", ":)"));
    gtk_imhtml_associate_smiley(v.imhtml(), nullptr, smiley("b.png", ";)"));
    // Empties the named set and the default one alike. The smileys themselves survive, since
    // TearDown still destroys them.
    gtk_imhtml_remove_smileys(v.imhtml());
    gtk_imhtml_set_protocol_name(v.imhtml(), "p");
    v.append(":) ;)");
    EXPECT_EQ(v.runs(), ":) ;)");
}

} // namespace

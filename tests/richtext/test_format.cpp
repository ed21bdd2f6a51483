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
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "richtext_env.h"

namespace {

// Checks how formatting commands change a view's text and the state applied to text typed next,
// which the view keeps in edit. Tests call the toggles directly or send keys through key(), which
// runs the widget's key bindings and tells whether one took the key. They then compare the
// buffer's runs with that state. What a command touches depends on the selection, on whether the
// view is editable and on whole-buffer mode, so most tests fix these first.
bool key(GtkWidget *w, guint keyval, GdkModifierType mods)
{
    return gtk_bindings_activate(GTK_OBJECT(w), keyval, mods) != FALSE;
}

TEST(Format, SizeStepsGrowAndShrinkWithinBounds)
{
    rt::View v(true);
    GtkIMHtml *im = v.imhtml();
    // No size is set yet and growing gives 4, so an unset size counts as 3. Setting 0 returns to
    // that, from where shrinking gives 2. At 7 and at 1 a further step changes nothing.
    gtk_imhtml_font_grow(im);
    EXPECT_EQ(gtk_imhtml_get_current_fontsize(im), 4);
    gtk_imhtml_font_set_size(im, 0);
    gtk_imhtml_font_shrink(im);
    EXPECT_EQ(gtk_imhtml_get_current_fontsize(im), 2);
    gtk_imhtml_font_set_size(im, 7);
    gtk_imhtml_font_grow(im);
    EXPECT_EQ(gtk_imhtml_get_current_fontsize(im), 7);
    gtk_imhtml_font_set_size(im, 1);
    gtk_imhtml_font_shrink(im);
    EXPECT_EQ(gtk_imhtml_get_current_fontsize(im), 1);
}

TEST(Format, WithoutSelectionOnlyTheNextTextTakesIt)
{
    rt::View v(true);
    v.type("old ");
    gtk_imhtml_toggle_bold(v.imhtml());
    // The colour name is stored as its hex value, so the tag and the markup both show #add8e6.
    gtk_imhtml_toggle_forecolor(v.imhtml(), "lightblue");
    v.type("new");
    EXPECT_EQ(v.runs(), "old [BOLD FORECOLOR #add8e6:new]");
    EXPECT_EQ(v.markup(), "old <b><font color=\"#add8e6\">new</font></b>");
}

TEST(Format, ASelectionIsReformattedAtOnce)
{
    rt::View v(true);
    v.type("abcdef");
    // Covers "bcd", offsets 1 to 3. The commands leave the selection in place, so italic, size and
    // later the clearing act on the same three characters.
    v.select(1, 4);
    gtk_imhtml_toggle_italic(v.imhtml());
    gtk_imhtml_font_grow(v.imhtml());
    EXPECT_EQ(v.runs(), "a[FONT SIZE 4 ITALICS:bcd]ef");
    // Clearing takes everything away from the selection and from the state.
    gtk_imhtml_clear_formatting(v.imhtml());
    EXPECT_EQ(v.runs(), "abcdef");
    EXPECT_FALSE(v.imhtml()->edit.italic);
    // 0 means that no size is set, not a size of its own.
    EXPECT_EQ(gtk_imhtml_get_current_fontsize(v.imhtml()), 0);
}

TEST(Format, WholeBufferModeReformatsEverythingEvenReadOnly)
{
    rt::View v(false);
    gtk_imhtml_set_whole_buffer_formatting_only(v.imhtml(), TRUE);
    v.append("one");
    v.append(" two");
    gtk_imhtml_toggle_bold(v.imhtml());
    gtk_imhtml_toggle_fontface(v.imhtml(), "Serif");
    EXPECT_EQ(v.runs(), "[BOLD FONT FACE Serif:one two]");
    // A null face removes the face from the whole buffer and leaves bold alone.
    gtk_imhtml_toggle_fontface(v.imhtml(), nullptr);
    EXPECT_EQ(v.runs(), "[BOLD:one two]");
}

TEST(Format, ReadOnlyChangesAffectOnlyLaterText)
{
    rt::View v(false);
    v.append("x");
    // The counterpart of whole-buffer mode: with neither a selection nor that mode, text already
    // in the view stays as it is.
    gtk_imhtml_toggle_underline(v.imhtml());
    EXPECT_EQ(v.runs(), "x");
}

TEST(Format, MovingTheCursorReadsTheStateBack)
{
    rt::View v(true);
    v.append("a<b>bold</b>c<a href='http://x/'>link</a>");
    GtkIMHtml *im = v.imhtml();
    // The buffer reads "aboldclink": bold covers offsets 1 to 4, the link 6 to 9, and 10 is the
    // end. Offset 2 is thus inside the bold part and 7 inside the link.
    v.cursor(2);
    EXPECT_TRUE(im->edit.bold);
    v.cursor(0);
    EXPECT_FALSE(im->edit.bold);
    v.cursor(7);
    ASSERT_NE(im->edit.link, nullptr);
    EXPECT_STREQ(static_cast<const char *>(g_object_get_data(G_OBJECT(im->edit.link), "link_url")), "http://x/");
    // At the end the last character's tags count, but a link is not resumed.
    v.cursor(10);
    EXPECT_EQ(im->edit.link, nullptr);
    rt::View w(true);
    w.append("<b>x</b>");
    w.cursor(1);
    EXPECT_TRUE(w.imhtml()->edit.bold);
    gchar *face = gtk_imhtml_get_current_fontface(w.imhtml());
    // No face was set, so the getter returns null and there is nothing to free.
    EXPECT_EQ(face, nullptr);
}

TEST(Format, FontFacesAreCutBetweenCharacters)
{
    rt::View v(true);
    std::string face(254, 'a');
    face += "\xc3\xa9\xc3\xa9"; // two bytes each: the second would cross 255 bytes
    gtk_imhtml_toggle_fontface(v.imhtml(), face.c_str());
    gchar *got = gtk_imhtml_get_current_fontface(v.imhtml());
    ASSERT_NE(got, nullptr);
    // The 254 letters and the first two-byte character make 256 bytes, so a limit of 255 falls
    // inside that character. The name is cut back to the last whole one, which leaves 254.
    EXPECT_EQ(strlen(got), 254u);
    EXPECT_TRUE(g_utf8_validate(got, -1, nullptr));
    // The getter hands over a string of its own, which the caller frees.
    g_free(got);
}

TEST(Format, KeysFollowTheAllowedFunctions)
{
    rt::View v(true);
    GtkWidget *w = v.widget();
    EXPECT_TRUE(key(w, GDK_b, GDK_CONTROL_MASK));
    EXPECT_TRUE(v.imhtml()->edit.bold);
    gtk_imhtml_set_format_functions(v.imhtml(), GtkIMHtmlButtons(GTK_IMHTML_ALL & ~GTK_IMHTML_ITALIC));
    key(w, GDK_i, GDK_CONTROL_MASK);
    EXPECT_FALSE(v.imhtml()->edit.italic);
    key(w, GDK_plus, GDK_CONTROL_MASK);
    key(w, GDK_equal, GDK_CONTROL_MASK);
    // Plus and equal both grow the size: from unset to 4, then to 5. Minus takes it back to 4.
    EXPECT_EQ(gtk_imhtml_get_current_fontsize(v.imhtml()), 5);
    key(w, GDK_minus, GDK_CONTROL_MASK);
    EXPECT_EQ(gtk_imhtml_get_current_fontsize(v.imhtml()), 4);
    v.type("x");
    key(w, GDK_r, GDK_CONTROL_MASK);
    EXPECT_FALSE(v.imhtml()->edit.bold);

    // A read-only view has no bounds to clear and keeps its state.
    rt::View ro(false);
    gtk_imhtml_toggle_bold(ro.imhtml());
    key(ro.widget(), GDK_r, GDK_CONTROL_MASK);
    EXPECT_TRUE(ro.imhtml()->edit.bold);
}

TEST(Format, ReturnSendsUnlessTheViewInsertsLineBreaks)
{
    rt::View v(true);
    int sent = 0;
    // The unary plus turns the lambda into a plain function pointer, which the G_CALLBACK cast
    // needs; this works because the lambda captures nothing and gets the counter as user data.
    g_signal_connect(v.widget(), "message_send", G_CALLBACK(+[](GtkIMHtml *, gpointer n) {
                         ++*static_cast<int *>(n);
                     }),
                     &sent);
    v.type("ab");
    EXPECT_TRUE(key(v.widget(), GDK_Return, GdkModifierType(0)));
    EXPECT_TRUE(key(v.widget(), GDK_KP_Enter, GdkModifierType(0)));
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(v.text(), "ab");

    rt::View editor(true);
    gtk_imhtml_set_return_inserts_newline(editor.imhtml());
    editor.type("ab");
    // Selects the "b", so Return must replace the selection with the line break and not just add
    // one.
    editor.select(1, 2);
    key(editor.widget(), GDK_Return, GdkModifierType(0));
    EXPECT_EQ(editor.text(), "a\n");
}

struct EntryCase {
    int flags;
    // The buttons expected to be allowed after the set-up, kept as an int so that a mismatch
    // prints as a number.
    int mask;
    gboolean wbfo;
};

TEST(Format, InputSetUpFollowsTheConnection)
{
    // Without HTML only pictures and smileys remain, and the flags take one away or add custom
    // smileys. With HTML everything but custom smileys is allowed, less what the NO_ flags remove;
    // the one for font size removes both grow and shrink.
    const EntryCase cases[] = {
        {0, GTK_IMHTML_IMAGE | GTK_IMHTML_SMILEY, FALSE},
        {CORVAX_CONNECTION_NO_IMAGES, GTK_IMHTML_SMILEY, FALSE},
        {CORVAX_CONNECTION_ALLOW_CUSTOM_SMILEY, GTK_IMHTML_IMAGE | GTK_IMHTML_SMILEY | GTK_IMHTML_CUSTOM_SMILEY, FALSE},
        {CORVAX_CONNECTION_HTML, GTK_IMHTML_ALL & ~GTK_IMHTML_CUSTOM_SMILEY, FALSE},
        {CORVAX_CONNECTION_HTML | CORVAX_CONNECTION_NO_BGCOLOR | CORVAX_CONNECTION_NO_FONTSIZE |
             CORVAX_CONNECTION_NO_URLDESC | CORVAX_CONNECTION_FORMATTING_WBFO,
         GTK_IMHTML_ALL & ~(GTK_IMHTML_BACKCOLOR | GTK_IMHTML_GROW | GTK_IMHTML_SHRINK |
                            GTK_IMHTML_LINKDESC | GTK_IMHTML_CUSTOM_SMILEY),
         TRUE},
    };
    for (const EntryCase &c : cases) {
        rt::View v(true);
        int updates = 0;
        g_signal_connect(v.widget(), "format_buttons_update",
                         G_CALLBACK(+[](GtkIMHtml *, int, gpointer n) { ++*static_cast<int *>(n); }), &updates);
        // Bold is switched on beforehand so that the set-up has some state to reset.
        gtk_imhtml_toggle_bold(v.imhtml());
        gtk_imhtml_setup_entry(v.imhtml(), CorvaxConnectionFlags(c.flags));
        gtk_imhtml_setup_entry(v.imhtml(), CorvaxConnectionFlags(c.flags));
        EXPECT_EQ(int(gtk_imhtml_get_format_functions(v.imhtml())), c.mask) << c.flags;
        EXPECT_EQ(v.imhtml()->wbfo, c.wbfo) << c.flags;
        // Nothing asks for bold by default, so twice leaves it off.
        EXPECT_FALSE(v.imhtml()->edit.bold) << c.flags;
        // At least one update for each of the two calls; a lower bound, since a call may announce
        // more than once.
        EXPECT_GE(updates, 2);
    }
}

TEST(Format, DeletingAWholeLinkEndsIt)
{
    rt::View v(true);
    v.type("go ");
    gtk_imhtml_toggle_link(v.imhtml(), "http://x/");
    v.type("there");
    // Makes sure the link was active before the deletion; otherwise finding none afterwards would
    // prove nothing.
    ASSERT_NE(v.imhtml()->edit.link, nullptr);
    GtkTextIter s, e;
    // "go " takes offsets 0 to 2, so the link text starts at 3 and runs to the end. Deleting all
    // of it must end the link, and the "!" typed next comes out untagged.
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &s, 3);
    gtk_text_buffer_get_end_iter(v.buffer(), &e);
    gtk_text_buffer_delete(v.buffer(), &s, &e);
    EXPECT_EQ(v.imhtml()->edit.link, nullptr);
    v.type("!");
    EXPECT_EQ(v.runs(), "go !");
}

} // namespace

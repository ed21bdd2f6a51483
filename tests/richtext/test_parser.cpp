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

#include "richtext_env.h"

namespace {

gboolean test_activate(GtkIMHtml *, GtkIMHtmlLink *) { return TRUE; }

// A protocol of the tests' own, so that links form without the program's handlers.
void register_test_protocol()
{
    static bool done = false;
    if (!done)
        gtk_imhtml_class_register_protocol("test://", test_activate, nullptr);
    done = true;
}

struct Case {
    const char *in;
    int options;
    const char *runs;   // the buffer's text and tags
    const char *markup; // what the serialiser writes back
    const char *text;   // the plain text
    bool stable = true; // whether the markup written reads back to the same buffer
};

const Case cases[] = {
    // Text that only looks like markup.
    {"a < b", 0, "a < b", "a &lt; b", "a < b"},
    {"a <b c", 0, "a <b c", "a &lt;b c", "a <b c"},
    {"x > y & z", 0, "x > y & z", "x &gt; y &amp; z", "x > y & z"},
    // Simple formatting, closing tags without an opener.
    {"<b>x</b></b>y", 0, "[BOLD:x]y", "<b>x</b>y", "xy"},
    {"</i></font></span></a>x", 0, "x", "x", "x"},
    {"<B>x</BOLD><bold>y</b>", 0, "[BOLD:xy]", "<b>xy</b>", "xy"},
    {"<i>i</i><u>u</u><s>s</s><strike>t</strike>", 0,
     "[ITALICS:i][UNDERLINE:u][STRIKE:st]", "<i>i</i><u>u</u><s>st</s>", "iust"},
    {"<strong>x</strong><em>y</em><italic>z</italic>", 0, "[BOLD:x][ITALICS:yz]",
     "<b>x</b><i>yz</i>", "xyz"},
    {"<b>a<i>b</b>c</i>", 0, "[BOLD:a][BOLD ITALICS:b][ITALICS:c]", "<b>a<i>b</i></b><i>c</i>", "abc"},
    {"<b>x</b>", GTK_IMHTML_NO_FORMATTING, "x", "x", "x"},
    {"<s>x</s>", GTK_IMHTML_NO_FORMATTING, "[STRIKE:x]", "<s>x</s>", "x"},
    {"<sub>a</sub><sup>b</sup><pre>c</pre>", 0, "abc", "abc", "abc"},
    // Fonts: colours are named by their value, faces and sizes as given.
    {"<font color=\"red\">r</font>", 0, "[FORECOLOR #ff0000:r]", "<font color=\"#ff0000\">r</font>", "r"},
    {"<font color=darkgreen>g</font>", 0, "[FORECOLOR #006400:g]", "<font color=\"#006400\">g</font>", "g"},
    {"<font color='00ff00'>g</font>", 0, "[FORECOLOR #00ff00:g]", "<font color=\"#00ff00\">g</font>", "g"},
    {"<font back=\"#00FF00\">x</font>", 0, "[BACKCOLOR #00ff00:x]", "<font back=\"#00ff00\">x</font>", "x"},
    {"<font face='Sans Serif'>x</font>", 0, "[FONT FACE Sans Serif:x]", "<font face=\"Sans Serif\">x</font>", "x"},
    {"<font face=\"a&quot;b\">x</font>", 0, "[FONT FACE a\"b:x]", "<font face=\"a&quot;b\">x</font>", "x"},
    {"<font size=\"+2\">x</font>y", 0, "[FONT SIZE 5:x]y", "<font size=\"5\">x</font>y", "xy"},
    {"<font size=\"-5\">x</font>", 0, "x", "x", "x"},
    {"<font size=200>x</font>", 0, "[FONT SIZE 100:x]", "<font size=\"100\">x</font>", "x"},
    {"<font size=\"+-5\">x</font>", 0, "[FONT SIZE 100:x]", "<font size=\"100\">x</font>", "x"},
    {"<font size=5>a<font size=3>b</font>c</font>", 0, "[FONT SIZE 5:a][FONT SIZE 3:b][FONT SIZE 5:c]",
     "<font size=\"5\">a</font><font size=\"3\">b</font><font size=\"5\">c</font>", "abc"},
    {"<font color=red>a<font color=blue>b</font>c</font>", 0,
     "[FORECOLOR #ff0000:a][FORECOLOR #0000ff:b][FORECOLOR #ff0000:c]",
     "<font color=\"#ff0000\">a</font><font color=\"#0000ff\">b</font><font color=\"#ff0000\">c</font>", "abc"},
    {"<font color=red face=Serif size=2>x</font>", GTK_IMHTML_NO_COLOURS | GTK_IMHTML_NO_FONTS | GTK_IMHTML_NO_SIZES,
     "x", "x", "x"},
    {"<font>x</font>", 0, "x", "x", "x"},
    // Styles.
    {"<span style='color: rgb(100%, 0, 50%)'>x</span>", 0, "[FORECOLOR #ff007f:x]",
     "<font color=\"#ff007f\">x</font>", "x"},
    {"<span style=\"color: rgb(300, -5, 16)\">x</span>", 0, "[FORECOLOR #ff0010:x]",
     "<font color=\"#ff0010\">x</font>", "x"},
    {"<span style='font-weight: bold'>x</span>y", 0, "[BOLD:x]y", "<b>x</b>y", "xy"},
    {"<b><span style='font-weight: normal'>x</span></b>", 0, "[BOLD:x]", "<b>x</b>", "x"},
    {"<span style='font-weight: bold'>a<span style='font-weight: lighter'>b</span>c</span>", 0,
     "[BOLD:a]b[BOLD:c]", "<b>a</b>b<b>c</b>", "abc"},
    {"<span style='text-decoration: underline; font-size: large'>x</span>", 0, "[FONT SIZE 4 UNDERLINE:x]",
     "<u><font size=\"4\">x</font></u>", "x"},
    {"<span style='font-family: Mono; background: #123456'>x</span>", 0,
     "[BACKCOLOR #123456 FONT FACE Mono:x]", "<font back=\"#123456\"><font face=\"Mono\">x</font></font>", "x"},
    {"<span style='font-size: huge'>x</span>", 0, "x", "x", "x"},
    {"<span>x</span>", 0, "x", "x", "x"},
    // Links and pictures without the image store.
    {"<a href=\"http://e.com/\">e</a>", 0, "[LINK=http://e.com/:e]", "<a href=\"http://e.com/\">e</a>", "e"},
    {"<a href='http://e.com/\"x&lt;'>q</a>", 0, "[LINK=http://e.com/\"x<:q]",
     "<a href=\"http://e.com/&quot;x&lt;\">q</a>", "q"},
    {"<a href=\"unterminated>q</a>", 0, "q", "q", "q"},
    {"<img src=\"http://e.com/p.png\" alt=\"pic\">", 0, "[LINK=http://e.com/p.png:pic]",
     "<a href=\"http://e.com/p.png\">pic</a>", "pic"},
    // Line breaks, rules, titles, comments, the view's background.
    {"a<br>b<br/>c<br />d", 0, "a\nb\nc\nd", "a<br>b<br>c<br>d", "a\nb\nc\nd"},
    {"a\nb", 0, "a\nb", "a<br>b", "a\nb"},
    {"a\nb", GTK_IMHTML_NO_NEWLINE, "a b", "a b", "a b"},
    {"a<br>\n\nb", GTK_IMHTML_NO_NEWLINE, "a\nb", "a<br>b", "a\nb"},
    // A rule stands on a line of its own, so the breaks around it add up.
    {"a<hr>b", 0, "a\n{<hr>}\nb", "a<br><hr><br>b", "a\n\n---\n\nb", false},
    {"<title>T</title>x", GTK_IMHTML_NO_TITLE, "x", "x", "x"},
    {"a<title>T</title>x", GTK_IMHTML_NO_TITLE, "ax", "ax", "ax"},
    {"<title>T</title>x", 0, "Tx", "Tx", "Tx"},
    {"a<!--c-->b", 0, "a[comment:c]b", "acb", "acb", false},
    {"a<!--c-->b", GTK_IMHTML_NO_COMMENTS, "ab", "ab", "ab"},
    {"a<!--c", 0, "a<!--c", "a&lt;!--c", "a<!--c"},
    {"<body bgcolor=\"#ffff00\">x</body>y", 0, "[BACKGROUND #ffff00:x]y",
     "<body bgcolor=\"#ffff00\">x</body>y", "xy"},
    {"<html><head></head><body><p>x</p></body></html>", 0, "x", "x", "x"},
    {"<blink>x</blink><p style='color:red'>y</p>", 0, "x[FORECOLOR #ff0000:y]",
     "x<font color=\"#ff0000\">y</font>", "xy"},
    // Entities, known and unknown.
    {"&lt;&gt;&amp;&quot;&apos;&nbsp;&#65;&#x42;&bogus;&#0;", 0, "<>&\"' AB&bogus;&#0;",
     "&lt;&gt;&amp;&quot;' AB&amp;bogus;&amp;#0;", "<>&\"' AB&bogus;&#0;"},
    // Text that starts right to left is wrapped for its direction.
    {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", 0, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",
     "<SPAN style=\"direction:rtl;text-align:right;\">\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d</SPAN>",
     "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", false},
    {"<p style='text-align: right'>x</p>", 0, "\xe2\x80\x8f\xe2\x80\x8ex",
     "<SPAN style=\"direction:rtl;text-align:right;\">\xe2\x80\x8f\xe2\x80\x8ex</SPAN>",
     "\xe2\x80\x8f\xe2\x80\x8ex", false},
    // Registered protocols become links only at a word's start and before text.
    {"see test://a&amp;b now", 0, "see [LINK=test://a&b:test://a&b] now",
     "see <a href=\"test://a&amp;b\">test://a&amp;b</a> now", "see test://a&b now"},
    {"TEST://x", 0, "[LINK=TEST://x:TEST://x]", "<a href=\"TEST://x\">TEST://x</a>", "TEST://x"},
    {"xtest://a", 0, "xtest://a", "xtest://a", "xtest://a"},
    {"test://<b>x</b>", 0, "test://[BOLD:x]", "test://<b>x</b>", "test://x"},
    {"test:// x", 0, "test:// x", "test:// x", "test:// x"},
    {"<a href=\"http://o/\">test://in</a>", 0, "[LINK=http://o/:test://in]",
     "<a href=\"http://o/\">test://in</a>", "test://in"},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.in; }

class Markup : public testing::TestWithParam<Case> {};

TEST_P(Markup, ParsesAndSerialises)
{
    register_test_protocol();
    const Case &c = GetParam();
    rt::View v;
    v.append(c.in, c.options);
    EXPECT_EQ(v.runs(), c.runs) << c.in;
    EXPECT_EQ(v.markup(), c.markup) << c.in;
    EXPECT_EQ(v.text(), c.text) << c.in;

    // What the serialiser writes reads back to the same buffer and the same markup.
    if (!c.stable)
        return;
    rt::View again;
    again.append(v.markup());
    EXPECT_EQ(again.runs(), v.runs()) << c.in;
    EXPECT_EQ(again.markup(), v.markup()) << c.in;
}

INSTANTIATE_TEST_SUITE_P(Table, Markup, testing::ValuesIn(cases));

TEST(Parser, EveryInsertionEndsItsFormattingAndSaysSo)
{
    rt::View v;
    int updates = 0;
    g_signal_connect(v.widget(), "format_function_update",
                     G_CALLBACK(+[](GtkIMHtml *, gpointer n) { ++*static_cast<int *>(n); }), &updates);
    v.append("<b><i><u><font color=red face=Serif size=5><a href='http://x/'>open");
    v.append("");
    v.append("plain");
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(v.runs(), "[BOLD FONT FACE Serif FONT SIZE 5 FORECOLOR #ff0000 ITALICS LINK=http://x/ UNDERLINE:open]plain");
    GtkIMHtml *im = v.imhtml();
    EXPECT_FALSE(im->edit.bold || im->edit.italic || im->edit.underline);
    EXPECT_EQ(im->edit.forecolor, nullptr);
    EXPECT_EQ(im->edit.link, nullptr);
}

TEST(Parser, DisallowedFunctionsLeaveTextPlain)
{
    rt::View v;
    gtk_imhtml_set_format_functions(v.imhtml(), GtkIMHtmlButtons(GTK_IMHTML_SMILEY));
    v.append("<b>b</b><font color=red face=x size=6>f</font><a href='http://x/'>l</a>"
             "<body bgcolor=red>g</body><span style='text-decoration:underline'>u</span>");
    EXPECT_EQ(v.runs(), "bflgu");
}

TEST(Parser, InsertsAtTheIteratorAndMovesIt)
{
    rt::View v;
    v.append("ac");
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &it, 1);
    gtk_imhtml_insert_html_at_iter(v.imhtml(), "<b>b</b>", GtkIMHtmlOptions(0), &it);
    EXPECT_EQ(gtk_text_iter_get_offset(&it), 2);
    EXPECT_EQ(v.runs(), "a[BOLD:b]c");
}

TEST(Parser, RefusesMissingArguments)
{
    rt::View v;
    {
        ostrel_test::ExpectLog no_text("", ostrel_test::LogLevel::Critical, "*text != NULL*");
        gtk_imhtml_append_text(v.imhtml(), nullptr, GtkIMHtmlOptions(0));
    }
    ostrel_test::ExpectLog no_view("", ostrel_test::LogLevel::Critical, "*GTK_IS_IMHTML*");
    GtkWidget *label = gtk_label_new("x");
    gtk_imhtml_append_text(reinterpret_cast<GtkIMHtml *>(label), "x", GtkIMHtmlOptions(0));
    rt::destroy_unpacked(label);
}

} // namespace

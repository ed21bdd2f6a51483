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

#include "gtksourceiter.h"
#include "richtext_env.h"
#include "testsupport.h"

namespace {

int offset_of_mark(GtkTextBuffer *b, const char *name)
{
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_mark(b, &it, gtk_text_buffer_get_mark(b, name));
    return gtk_text_iter_get_offset(&it);
}

TEST(Search, FindsNewestFirstIgnoringCaseAndHiddenText)
{
    rt::View v;
    v.append("Hello one, HELLO two, hello three");
    GtkTextTag *hidden = gtk_text_buffer_create_tag(v.buffer(), nullptr, "invisible", TRUE, nullptr);
    GtkTextIter s, e;
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &s, 22);
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &e, 27);
    gtk_text_buffer_apply_tag(v.buffer(), hidden, &s, &e); // the last "hello"
    GtkIMHtml *im = v.imhtml();
    ASSERT_TRUE(gtk_imhtml_search_find(im, "hello"));
    EXPECT_EQ(offset_of_mark(v.buffer(), "search"), 11);
    ASSERT_TRUE(gtk_imhtml_search_find(im, "hello"));
    EXPECT_EQ(offset_of_mark(v.buffer(), "search"), 0);
    // After the oldest match it wraps to the newest again.
    ASSERT_TRUE(gtk_imhtml_search_find(im, "hello"));
    EXPECT_EQ(offset_of_mark(v.buffer(), "search"), 11);
    // Every visible match is highlighted, and the highlight never reaches copies.
    EXPECT_EQ(v.runs(), "[search:Hello] one, [search:HELLO] two, [" +
                            std::string(hidden->name ? hidden->name : "?") + ":hello] three");
    EXPECT_EQ(v.markup(), "Hello one, HELLO two, hello three");
    EXPECT_FALSE(gtk_imhtml_search_find(im, "absent"));
    gtk_imhtml_search_clear(im);
    EXPECT_EQ(im->search_string, nullptr);
    EXPECT_EQ(v.runs().find("search"), std::string::npos);
}

struct IterCase {
    const char *buffer;
    const char *needle;
    bool forward;
    int from;
    int start, end; // -1: no match
};

TEST(Search, IteratorsFoldCaseAndDecomposition)
{
    const IterCase cases[] = {
        {"abc ABC abc", "abc", true, 1, 4, 7},
        {"abc ABC abc", "abc", false, 11, 8, 11},
        {"abc ABC abc", "abc", false, 8, 4, 7},
        {"Stra\xc3\x9f" "e", "STRASSE", true, 0, 0, 6},          // ß folds to ss
        {"caf\xc3\xa9!", "CAFE\xcc\x81", true, 0, 0, 4},         // é against e + combining accent
        {"cafe\xcc\x81", "caf\xc3\xa9", true, 0, 0, 5},
        {"caf\xc3\xa9", "cafe", true, 0, -1, -1},                // no match inside a character
        {"one\ntwo\nthree", "ONE\nTW", true, 0, 0, 6},
        {"one\ntwo\nthree", "e\nt", false, 13, 2, 5},
        {"xy", "", true, 0, 1, 1},
        {"x", "", true, 0, -1, -1}, // one forward is the end
        {"x", "", true, 1, -1, -1},
    };
    for (const IterCase &c : cases) {
        GtkTextBuffer *b = gtk_text_buffer_new(nullptr);
        gtk_text_buffer_set_text(b, c.buffer, -1);
        GtkTextIter from, s, e;
        gtk_text_buffer_get_iter_at_offset(b, &from, c.from);
        const auto flags = GTK_SOURCE_SEARCH_CASE_INSENSITIVE;
        gboolean found = c.forward ? gtk_source_iter_forward_search(&from, c.needle, flags, &s, &e, nullptr)
                                   : gtk_source_iter_backward_search(&from, c.needle, flags, &s, &e, nullptr);
        EXPECT_EQ(found != FALSE, c.start >= 0) << c.buffer << " / " << c.needle;
        if (found && c.start >= 0) {
            EXPECT_EQ(gtk_text_iter_get_offset(&s), c.start) << c.buffer << " / " << c.needle;
            EXPECT_EQ(gtk_text_iter_get_offset(&e), c.end) << c.buffer << " / " << c.needle;
        }
        g_object_unref(b);
    }
    // A limit: a match that ends past it does not count, nor does one that starts at it.
    GtkTextBuffer *b = gtk_text_buffer_new(nullptr);
    gtk_text_buffer_set_text(b, "aXXa", -1);
    GtkTextIter from, limit;
    gtk_text_buffer_get_start_iter(b, &from);
    gtk_text_buffer_get_iter_at_offset(b, &limit, 2);
    EXPECT_FALSE(gtk_source_iter_forward_search(&from, "xx", GTK_SOURCE_SEARCH_CASE_INSENSITIVE, nullptr, nullptr, &limit));
    gtk_text_buffer_get_end_iter(b, &from);
    gtk_text_buffer_get_iter_at_offset(b, &limit, 1);
    EXPECT_FALSE(gtk_source_iter_backward_search(&from, "xx", GTK_SOURCE_SEARCH_CASE_INSENSITIVE, nullptr, nullptr, &limit));
    g_object_unref(b);
}

GtkSourceUndoManager *um(rt::View &v) { return v.imhtml()->undo_manager; }

void undo(rt::View &v) { g_signal_emit_by_name(v.widget(), "undo"); }
void redo(rt::View &v) { g_signal_emit_by_name(v.widget(), "redo"); }

void backspace(rt::View &v)
{
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_mark(v.buffer(), &it, gtk_text_buffer_get_insert(v.buffer()));
    gtk_text_buffer_backspace(v.buffer(), &it, TRUE, TRUE);
}

TEST(Undo, TypingUndoesWordByWord)
{
    rt::View v(true);
    v.type("hello world");
    undo(v);
    EXPECT_EQ(v.text(), "hello ");
    undo(v);
    EXPECT_EQ(v.text(), "");
    EXPECT_FALSE(gtk_source_undo_manager_can_undo(um(v)));
    redo(v);
    redo(v);
    EXPECT_EQ(v.text(), "hello world");
    EXPECT_FALSE(gtk_source_undo_manager_can_redo(um(v)));
}

TEST(Undo, BackspacingAWordIsOneStep)
{
    rt::View v(true);
    v.type("one two");
    gtk_source_undo_manager_end_not_undoable_action(
        (gtk_source_undo_manager_begin_not_undoable_action(um(v)), um(v))); // forget the typing
    EXPECT_FALSE(gtk_source_undo_manager_can_undo(um(v)));
    for (int i = 0; i < 5; i++)
        backspace(v); // o, w, t, the blank and e: the blank joins the word, e starts anew
    EXPECT_EQ(v.text(), "on");
    undo(v);
    EXPECT_EQ(v.text(), "one");
    undo(v);
    EXPECT_EQ(v.text(), "one two");
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(v.buffer(), &cursor, gtk_text_buffer_get_insert(v.buffer()));
    EXPECT_EQ(gtk_text_iter_get_offset(&cursor), 7);
}

TEST(Undo, MarkupAndFormattingUndoInOneStep)
{
    rt::View v(true);
    GtkTextIter it;
    gtk_text_buffer_get_end_iter(v.buffer(), &it);
    gtk_imhtml_insert_html_at_iter(v.imhtml(), "<b>bold</b> and <i>it</i><br>next", GtkIMHtmlOptions(0), &it);
    v.type("x");
    undo(v);
    undo(v);
    EXPECT_EQ(v.text(), "");
    redo(v);
    EXPECT_EQ(v.text(), "bold and it\nnext");
    // New typing ends the redo history.
    v.type("!");
    EXPECT_FALSE(gtk_source_undo_manager_can_redo(um(v)));
}

TEST(Undo, KeepsTwentyFiveGroups)
{
    rt::View v(true);
    int signals = 0;
    g_signal_connect(um(v), "can_undo", G_CALLBACK(+[](GtkSourceUndoManager *, gboolean, gpointer n) {
                         ++*static_cast<int *>(n);
                     }),
                     &signals);
    for (int i = 0; i < 26; i++)
        v.type("w\n"); // a line feed never merges: two groups a line
    int steps = 0;
    while (gtk_source_undo_manager_can_undo(um(v))) {
        undo(v);
        steps++;
    }
    EXPECT_EQ(steps, 25);
    EXPECT_EQ(signals, 2); // on at the first action, off at the last undo
    gtk_source_undo_manager_set_max_undo_levels(um(v), 0);
    EXPECT_EQ(gtk_source_undo_manager_get_max_undo_levels(um(v)), 0);
    ostrel_test::ExpectLog nothing_to_undo("", ostrel_test::LogLevel::Critical, "*can_undo*");
    gtk_source_undo_manager_undo(um(v));
}

TEST(Undo, OnlyEditorsUndo)
{
    rt::View v(false);
    v.append("text");
    ASSERT_TRUE(gtk_source_undo_manager_can_undo(um(v)));
    undo(v);
    EXPECT_EQ(v.text(), "text");
}

TEST(Undo, ASmileyComesBackWithItsPicture)
{
    ostrel_test::TempDir dir;
    rt::write_png(dir.file("s.png"), 9, 9);
    GtkIMHtmlSmiley *s = rt::smiley(dir.file("s.png"), ":)");
    rt::View v(true);
    gtk_imhtml_associate_smiley(v.imhtml(), nullptr, s);
    v.type("a ");
    gtk_imhtml_insert_smiley(v.imhtml(), nullptr, const_cast<char *>(":)"));
    EXPECT_EQ(v.runs(), "a {:)}");
    undo(v);
    EXPECT_EQ(v.runs(), "a ");
    redo(v);
    EXPECT_EQ(v.runs(), "a {:)}");
    GdkPixbuf *p = rt::shown_at(v.imhtml(), 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(p), 9);

    // Backspacing over it and undoing brings the picture back in one step.
    v.cursor(3);
    g_signal_emit_by_name(v.widget(), "backspace");
    EXPECT_EQ(v.runs(), "a :)");
    undo(v);
    EXPECT_EQ(v.runs(), "a {:)}");
    ASSERT_NE(rt::shown_at(v.imhtml(), 2), nullptr);
    EXPECT_EQ(v.markup(), "a :)");
    gtk_imhtml_smiley_destroy(s);
}

TEST(Undo, UndoingBackToTheStartLeavesTheBufferUnmodified)
{
    rt::View v(true);
    v.type("ab");
    EXPECT_TRUE(gtk_text_buffer_get_modified(v.buffer()));
    undo(v);
    EXPECT_FALSE(gtk_text_buffer_get_modified(v.buffer()));
    redo(v);
    EXPECT_TRUE(gtk_text_buffer_get_modified(v.buffer()));
}

} // namespace

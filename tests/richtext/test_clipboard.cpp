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
#include <cstring>

#include "richtext_env.h"
#include "testsupport.h"

namespace {

std::string contents(GdkAtom selection, const char *target)
{
    GtkClipboard *cb = gtk_clipboard_get(selection);
    GtkSelectionData *sd = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern(target, FALSE));
    if (sd == nullptr)
        return "<none>";
    // A failed conversion has a negative length. Clamping it to 0 gives an empty string, where the
    // cast alone would turn it into an enormous size.
    std::string out(reinterpret_cast<const char *>(sd->data), size_t(std::max(sd->length, 0)));
    gtk_selection_data_free(sd);
    return out;
}

// What another program would offer: one target with these bytes.
struct Offer {
    std::string target, data;
    // Set by offer_get once the view has asked for the data, so a test can wait for the request
    // even when the paste is expected to insert nothing.
    bool served = false;
};

void offer_get(GtkClipboard *, GtkSelectionData *sd, guint, gpointer p)
{
    auto *o = static_cast<Offer *>(p);
    // The format of 8 means plain bytes, and the size is passed explicitly, so data with zeros in
    // it, such as UTF-16, arrives whole.
    gtk_selection_data_set(sd, gdk_atom_intern(o->target.c_str(), FALSE), 8,
                           reinterpret_cast<const guchar *>(o->data.data()), gint(o->data.size()));
    o->served = true;
}

void offer(GdkAtom selection, Offer &o)
{
    // One target is offered, so the info number stays 0 and offer_get does not look at it.
    GtkTargetEntry t = {const_cast<gchar *>(o.target.c_str()), 0, 0};
    gtk_clipboard_set_with_data(gtk_clipboard_get(selection), &t, 1, offer_get, nullptr, &o);
}

TEST(Clipboard, CopiesAsWindowsHtmlAsHtmlAndAsText)
{
    rt::View from;
    from.append("<b>bold</b> &amp; <a href=\"http://x/?a=1&amp;b=2\">link</a>");
    // The buffer holds the rendered text "bold & link", 11 characters, so this selects all of it;
    // offsets do not count the markup.
    from.select(0, 11);
    g_signal_emit_by_name(from.widget(), "copy-clipboard");
    const std::string markup = "<b>bold</b> &amp; <a href=\"http://x/?a=1&amp;b=2\">link</a>";
    const size_t L = markup.size();

    std::string layout = contents(GDK_SELECTION_CLIPBOARD, "HTML Format");
    char head[160];
    // The offsets count bytes from the start of the data. The five header lines take 13 + 22 + 20
    // + 26 + 24 = 105 bytes, and the opening comment with its line break 22 more, so the fragment
    // starts at 127. The closing line break and comment add 20, giving 147 + L in total. With L =
    // 58, the fragment ends at 185 and the whole at 205. Numbers padded to ten digits keep the
    // header the same length whatever L is.
    g_snprintf(head, sizeof head,
               "Version:1.0\r\nStartHTML:0000000105\r\nEndHTML:%010zu\r\nStartFragment:0000000127\r\n"
               "EndFragment:%010zu\r\n<!--StartFragment-->\r\n",
               147 + L, 127 + L);
    EXPECT_EQ(layout, head + markup + "\r\n<!--EndFragment-->");
    EXPECT_EQ(layout.size(), 147 + L);
    EXPECT_EQ(layout.substr(127, L), markup);
    EXPECT_EQ(contents(GDK_SELECTION_CLIPBOARD, "text/html"), markup);
    gchar *text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    EXPECT_STREQ(text, "bold & link");
    g_free(text);

    // Into an editor, as markup: the current formatting ends before and after.
    rt::View to(true);
    gtk_imhtml_toggle_italic(to.imhtml());
    g_signal_emit_by_name(to.widget(), "paste-clipboard");
    // The paste is answered through the main loop, so the text is not there yet when the signal
    // returns.
    ASSERT_TRUE(ostrel_test::run_until([&] { return to.text() == "bold & link"; }));
    EXPECT_EQ(to.runs(), "[BOLD:bold] & [LINK=http://x/?a=1&b=2:link]");
    EXPECT_FALSE(to.imhtml()->edit.italic);

    // As plain text the current formatting stays.
    rt::View plain(true);
    gtk_imhtml_toggle_italic(plain.imhtml());
    g_signal_emit_by_name(plain.widget(), "paste", "text");
    ASSERT_TRUE(ostrel_test::run_until([&] { return plain.text() == "bold & link"; }));
    EXPECT_EQ(plain.runs(), "[ITALICS:bold & link]");

    // A read-only view takes nothing.
    rt::View ro;
    g_signal_emit_by_name(ro.widget(), "paste-clipboard");
    g_signal_emit_by_name(ro.widget(), "paste", "text");
    // Nothing is expected to change, so there is no condition to wait for; the loop runs for a
    // fixed while to give a late paste the chance to show up.
    ostrel_test::run_for(100);
    EXPECT_EQ(ro.text(), "");
}

TEST(Clipboard, CutRemovesOnlyFromAnEditor)
{
    rt::View ro;
    ro.append("keep");
    ro.select(0, 4);
    g_signal_emit_by_name(ro.widget(), "cut-clipboard");
    EXPECT_EQ(ro.text(), "keep");
    rt::View ed(true);
    ed.type("take");
    ed.select(0, 2);
    g_signal_emit_by_name(ed.widget(), "cut-clipboard");
    EXPECT_EQ(ed.text(), "ke");
    // The cut half of "take" must be on the clipboard as well as gone from the buffer.
    EXPECT_EQ(contents(GDK_SELECTION_CLIPBOARD, "UTF8_STRING"), "ta");
}

struct PasteCase {
    const char *target;
    std::string data;
    const char *runs; // what the editor holds afterwards
};

TEST(Clipboard, PastesWhatOtherProgramsOffer)
{
    // Builds the layout with correct outer offsets but takes the fragment's offsets from the
    // caller, so that cases can state wrong ones. For a right one, the fragment of the first case
    // is 11 bytes long and runs from 127 to 138.
    auto layout = [](const std::string &frag, size_t start, size_t end) {
        char head[200];
        g_snprintf(head, sizeof head,
                   "Version:1.0\r\nStartHTML:0000000105\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\n"
                   "EndFragment:%010zu\r\n<!--StartFragment-->\r\n",
                   147 + frag.size(), start, end);
        return head + frag + "\r\n<!--EndFragment-->";
    };
    // A byte order mark and then "<b>x</b>" in UTF-16: 2 + 8 * 2 = 18 bytes. The length is given
    // because every second byte of the text is zero.
    const std::string utf16le("\xff\xfe<\0b\0>\0x\0<\0/\0b\0>\0", 18);
    // A line break inside the fragment becomes one space. A start past the data, an end before the
    // start, missing markers and a number too large for 64 bits must each leave the editor empty.
    // Text offered as UTF8_STRING keeps its angle brackets.
    const PasteCase cases[] = {
        {"HTML Format", layout("<b>a</b>\r\nb", 127, 127 + 11), "[BOLD:a] b"},
        // An end past the data is cut there; the closing comment then goes as comments do.
        {"HTML Format", layout("<b>a</b>", 127, 99999), "[BOLD:a] "},
        {"HTML Format", layout("<b>a</b>", 99999, 99999), ""},
        {"HTML Format", layout("<b>a</b>", 130, 127), ""},
        {"HTML Format", "no markers at all", ""},
        {"HTML Format", "StartFragment:99999999999999999999999 EndFragment:3", ""},
        {"text/html", "<i>it</i>", "[ITALICS:it]"},
        {"text/html", utf16le, "[BOLD:x]"},
        {"UTF8_STRING", "<b>not markup</b>", "<b>not markup</b>"},
    };
    for (const PasteCase &c : cases) {
        rt::View ed(true);
        Offer o{c.target, c.data};
        offer(GDK_SELECTION_CLIPBOARD, o);
        g_signal_emit_by_name(ed.widget(), "paste-clipboard");
        ASSERT_TRUE(ostrel_test::run_until([&] { return o.served; })) << c.target;
        // served only tells that the bytes were handed over; the view still needs some turns of
        // the loop to insert them.
        ostrel_test::run_for(50);
        EXPECT_EQ(ed.runs(), c.runs) << c.target << ": " << c.data;
        // The clipboard holds a pointer to o, which goes out of scope with this pass, so the offer
        // is withdrawn first.
        gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    }
}

TEST(Clipboard, AMiddleClickPastesThePrimarySelection)
{
    rt::View ed(true);
    ed.type("ab");
    Offer o{"text/html", "<u>mid</u>"};
    offer(GDK_SELECTION_PRIMARY, o);
    GtkTextIter one;
    gtk_text_buffer_get_iter_at_offset(ed.buffer(), &one, 1);
    GdkRectangle r;
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(ed.widget()), &one, &r);
    gint wx = 0, wy = 0;
    // The location of offset 1 is in buffer coordinates, while events use window coordinates. The
    // point is the left edge of "b", two pixels below the top of the line. Typing left the cursor
    // at 2, so "amidb" rather than "abmid" shows that the click decides the place.
    gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(ed.widget()), GTK_TEXT_WINDOW_TEXT, r.x, r.y + 2, &wx, &wy);
    GdkEvent *e = gdk_event_new(GDK_BUTTON_PRESS);
    e->button.button = 2;
    e->button.x = wx;
    e->button.y = wy;
    e->button.window = GDK_WINDOW(g_object_ref(gtk_text_view_get_window(GTK_TEXT_VIEW(ed.widget()), GTK_TEXT_WINDOW_TEXT)));
    gtk_widget_event(ed.widget(), e);
    gdk_event_free(e);
    ASSERT_TRUE(ostrel_test::run_until([&] { return ed.text() == "amidb"; }));
    EXPECT_EQ(ed.runs(), "a[UNDERLINE:mid]b");
}

void drop(rt::View &v, const char *target, const std::string &data, guint info)
{
    ostrel_test::drop_on(v.widget(), target, data, info);
}

TEST(Drops, LinksHtmlAndTextLandAtTheCursor)
{
    gtk_imhtml_class_register_protocol("rtdrop://", [](GtkIMHtml *, GtkIMHtmlLink *) -> gboolean { return TRUE; },
                                       nullptr);
    struct Case {
        const char *target;
        guint info;
        std::string data;
        const char *runs;
    };
    const Case cases[] = {
        {"text/uri-list", GTK_IMHTML_DRAG_URL, "rtdrop://a\r\nTitle A\r\n", "[LINK=rtdrop://a:Title A]"},
        {"text/uri-list", GTK_IMHTML_DRAG_URL, "rtdrop://a\nrtdrop://b\n", "[LINK=rtdrop://a:rtdrop://b]"},
        {"text/uri-list", GTK_IMHTML_DRAG_URL, "rtdrop://a\n\n", "[LINK=rtdrop://a:rtdrop://a]"},
        {"text/uri-list", GTK_IMHTML_DRAG_URL, "rtdrop://a\nA\nnot a link\nB\n", "[LINK=rtdrop://a:A]"},
        {"text/html", GTK_IMHTML_DRAG_HTML, "<s>x</s>", "[STRIKE:x]"},
        {"text/html", GTK_IMHTML_DRAG_HTML, std::string("\xff\xfe<\0i\0>\0y\0", 10), "[ITALICS:y]"},
        {"text/plain", GTK_IMHTML_DRAG_TEXT, "<b>as is</b>", "<b>as is</b>"},
        {"UTF8_STRING", GTK_IMHTML_DRAG_UTF8_STRING, "refused", ""},
    };
    for (const Case &c : cases) {
        rt::View ed(true);
        drop(ed, c.target, c.data, c.info);
        EXPECT_EQ(ed.runs(), c.runs) << c.target << ": " << c.data;
    }
    rt::View ed(true);
    {
        // The inner block limits the expected warning to this one drop; the byte 0xff cannot occur
        // in UTF-8.
        ostrel_test::ExpectLog invalid("gtkimhtml", ostrel_test::LogLevel::Warning, "empty string or invalid UTF-8 in drag_rcv_cb");
        drop(ed, "text/plain", "\xff\xfe\xfd", GTK_IMHTML_DRAG_TEXT);
    }
    EXPECT_EQ(ed.text(), "");
    rt::View ro;
    drop(ro, "text/plain", "x", GTK_IMHTML_DRAG_TEXT);
    EXPECT_EQ(ro.text(), "");
    gtk_imhtml_class_register_protocol("rtdrop://", nullptr, nullptr);
}

// Leaves the menu up so that the caller can use its items; the caller must close it. If no menu
// appears, the list is empty.
std::vector<std::string> context_menu(rt::View &v)
{
    gboolean handled = FALSE;
    g_signal_emit_by_name(v.widget(), "popup-menu", &handled);
    // The view asks the clipboard what it holds before the menu goes up.
    ostrel_test::run_until([] { return rt::popup_menu() != nullptr; });
    return rt::popup_labels(false);
}

TEST(ContextMenu, AddsPastePlainResetAndSmileyItems)
{
    ostrel_test::TempDir dir;
    rt::write_png(dir.file("s.png"), 8, 8);
    GtkIMHtmlSmiley *s = rt::smiley(dir.file("s.png"), ":)");
    rt::View ro;
    gtk_imhtml_associate_smiley(ro.imhtml(), nullptr, s);
    ro.append("a :) b");
    std::vector<std::string> labels = context_menu(ro);
    // Stops the test here if items are missing, since the lines below index up to 6.
    ASSERT_GE(labels.size(), 7u);
    // Between the text view's own items: after Paste, and after Delete.
    EXPECT_EQ(labels[3], "Paste as Plain _Text (off)");
    EXPECT_EQ(labels[4], "_Delete (off)");
    EXPECT_EQ(labels[5], "_Reset formatting (off)");
    EXPECT_EQ(labels[6], "Disable _smileys in selected text (off)");
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(rt::popup_menu()));
    rt::drain();

    // With a selection the smileys in it turn into their text, also in a read-only view.
    ro.select(0, 6);
    labels = context_menu(ro);
    EXPECT_EQ(labels[6], "Disable _smileys in selected text");
    GtkWidget *menu = rt::popup_menu();
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l != nullptr; l = l->next) {
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
        if (GTK_IS_LABEL(child) && strcmp(gtk_label_get_label(GTK_LABEL(child)), "Disable _smileys in selected text") == 0)
            gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(l->data), TRUE);
    }
    g_list_free(items);
    rt::drain();
    EXPECT_EQ(ro.runs(), "a :) b");

    rt::View ed(true);
    labels = context_menu(ed);
    EXPECT_EQ(labels[5], "_Reset formatting");
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(rt::popup_menu()));
    rt::drain();
    gtk_imhtml_smiley_destroy(s);
}

} // namespace

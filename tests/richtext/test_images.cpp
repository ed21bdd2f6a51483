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
#include <corvax/imgstore.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gtkutils.h"
#include "richtext_env.h"
#include "testsupport.h"

namespace {

// A view with the program's image store, allowed to show images.
struct ImageView : rt::View {
    ImageView() : rt::View(false, 600, 400)
    {
        // A plain rt::View gets neither of these calls and drops image ids from its text, so tests
        // that expect pictures start from this type.
        moxtel_setup_imhtml(widget());
        gtk_imhtml_set_format_functions(imhtml(), GTK_IMHTML_ALL);
    }
};

// Puts bytes into the image store and returns the new id. The caller holds one reference and gives
// it back with corvax_imgstore_unref_by_id.
int store(const std::string &bytes, const char *name = "p.png")
{
    // The string's buffer dies with bytes, so the store is handed a heap block made by g_memdup2.
    // The length goes along because picture data may hold zero bytes.
    return corvax_imgstore_add_with_id(g_memdup2(bytes.data(), bytes.size()), bytes.size(), name);
}

// Spelled exactly as runs() and markup() write an image, so the same string serves as input and as
// expected output.
std::string img(int id) { return "<IMG ID=\"" + std::to_string(id) + "\">"; }

const unsigned char huge_png[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x75, 0x30, 0x00, 0x00, 0x75, 0x30, 0x08, 0x06, 0x00, 0x00, 0x00, 0x66, 0x27, 0xf8, 0xba, 0x00, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0xa0, 0x0c, 0x00, 0x00, 0x00, 0x40, 0x00, 0x01, 0xb7,
    0x34, 0x7c, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Both the test and the view hold references to the stored images. The test drops its own first,
// so that a later lookup by id shows whether the view still holds one.
TEST(Images, AStoredImageIsHeldUntilItsRangeGoes)
{
    ImageView v;
    int kept = store(rt::png_bytes(20, 10));
    int gone = store(rt::png_bytes(30, 10));
    v.append("a" + img(kept) + "b" + img(gone) + "c");
    EXPECT_EQ(v.runs(), "a{" + img(kept) + "}b{" + img(gone) + "}c");
    EXPECT_EQ(v.text(), "a[Image]b[Image]c");
    EXPECT_EQ(v.markup(), "a" + img(kept) + "b" + img(gone) + "c");
    // Each picture takes one position: a is 0, kept 1, b 2, gone 3 and c 4. The width of 30 tells
    // gone from kept, which is 20 wide.
    GdkPixbuf *shown = rt::shown_at(v.imhtml(), 3);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(shown), 30);
    corvax_imgstore_unref_by_id(kept);
    corvax_imgstore_unref_by_id(gone);
    ASSERT_NE(corvax_imgstore_find_by_id(gone), nullptr); // the view's reference

    // The range from 3 to 4 covers the second picture alone, so the first must outlive the
    // deletion.
    GtkTextIter s, e;
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &s, 3);
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &e, 4);
    gtk_imhtml_delete(v.imhtml(), &s, &e);
    // The view held the last reference, so deleting the text also removes the image from the
    // store.
    EXPECT_EQ(corvax_imgstore_find_by_id(gone), nullptr);
    EXPECT_NE(corvax_imgstore_find_by_id(kept), nullptr);
}

TEST(Images, WhatCannotBeShownIsAMissingPicture)
{
    ImageView v;
    int bogus = store("not a picture at all");
    // Small files that declare 30000x30000 pixels are never decoded.
    int huge = store(std::string(reinterpret_cast<const char *>(huge_png), sizeof huge_png));
    std::string gif = rt::animated_gif();
    // A GIF stores its width in bytes 6 and 7 and its height in bytes 8 and 9, low byte first:
    // 0x30 + 0x75 * 256 = 48 + 29952 = 30000.
    gif[6] = gif[8] = char(0x30);
    gif[7] = gif[9] = char(0x75);
    int huge_gif = store(gif, "p.gif");
    // Optional lets the test pass whether or not the warning is logged. It is set up before the
    // append, which is what brings the pictures into the view.
    ostrel_test::ExpectLog refused("gtkimhtml", ostrel_test::LogLevel::Warning, "Not showing a picture of 30000x30000 pixels",
                                   ostrel_test::ExpectLog::Optional);
    // Four different failures side by side: an id this test did not store, bytes that are no
    // picture, and an oversized PNG and GIF.
    v.append(img(99999) + img(bogus) + img(huge) + img(huge_gif));
    // The ids stay in the buffer although a substitute is on screen.
    EXPECT_EQ(v.runs(), "{" + img(99999) + "}{" + img(bogus) + "}{" + img(huge) + "}{" + img(huge_gif) + "}");
    for (int i = 0; i < 4; i++) {
        GdkPixbuf *p = rt::shown_at(v.imhtml(), i);
        ASSERT_NE(p, nullptr);
        EXPECT_LE(gdk_pixbuf_get_width(p), 64) << i; // an icon, not a decoded picture
    }
    // No reference was taken for them.
    corvax_imgstore_unref_by_id(bogus);
    corvax_imgstore_unref_by_id(huge);
    corvax_imgstore_unref_by_id(huge_gif);
    // One unref each was enough to empty the store while the view still shows the four icons; an
    // image really shown would have been kept alive by the view.
    EXPECT_EQ(corvax_imgstore_find_by_id(huge_gif), nullptr);
    EXPECT_EQ(corvax_imgstore_find_by_id(bogus), nullptr);
    EXPECT_EQ(corvax_imgstore_find_by_id(huge), nullptr);
}

// Covers two views: one that was never set up for the store, and one the program builds with FALSE
// as its first argument. In both the tag vanishes without even a missing-picture icon.
TEST(Images, WithoutTheStoreOrImagesAllowedIdsAreIgnored)
{
    rt::View bare;
    int id = store(rt::png_bytes(4, 4));
    bare.append("a" + img(id) + "b");
    EXPECT_EQ(bare.runs(), "ab");
    GtkWidget *view = nullptr;
    GtkWidget *frame = moxtel_create_imhtml(FALSE, &view, nullptr, nullptr);
    gtk_imhtml_append_text(GTK_IMHTML(view), ("a" + img(id) + "b").c_str(), GtkIMHtmlOptions(0));
    gchar *text = gtk_imhtml_get_text(GTK_IMHTML(view), nullptr, nullptr);
    EXPECT_STREQ(text, "ab");
    g_free(text);
    // The frame was never put into a window or container, so the test has to destroy it itself.
    rt::destroy_unpacked(frame);
    corvax_imgstore_unref_by_id(id);
}

TEST(Images, PicturesFitTheVisibleArea)
{
    struct Case {
        int w, h, to_w, to_h, shown_w, shown_h;
    };
    // The second case loses 2 pixels of width, 502 - 2 = 500, and its height follows in
    // proportion: 500 * 500 / 1000 = 250. The third gives 50 - 2 = 48 both ways. The first already
    // fits and is not enlarged.
    const Case cases[] = {{40, 30, 500, 400, 40, 30}, {1000, 500, 502, 1000, 500, 250}, {96, 96, 50, 400, 48, 48}};
    for (const Case &c : cases) {
        GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, c.w, c.h);
        GtkIMHtmlScalable *s = gtk_imhtml_image_new(p, "x.png", 0);
        // From here on the scalable has to live on what it holds itself, which the return to full
        // size below depends on.
        g_object_unref(p);
        s->scale(s, c.to_w, c.to_h);
        // Read after scaling, since that may put another pixbuf into the GtkImage. The pointer is
        // borrowed and must not be unreferenced.
        GdkPixbuf *shown = gtk_image_get_pixbuf(GTK_IMHTML_IMAGE(s)->image);
        EXPECT_EQ(gdk_pixbuf_get_width(shown), c.shown_w) << c.w;
        EXPECT_EQ(gdk_pixbuf_get_height(shown), c.shown_h) << c.w;
        // Room again: full size.
        s->scale(s, 5000, 5000);
        // Scaling starts again from the full picture and not from the shrunken one, and it stops
        // at the picture's own size even with 5000 pixels on offer.
        EXPECT_EQ(gdk_pixbuf_get_width(gtk_image_get_pixbuf(GTK_IMHTML_IMAGE(s)->image)), c.w);
        s->free(s);
    }
}

TEST(Images, TheViewScalesToItsWidthLessMargins)
{
    ImageView v;
    gtk_window_resize(GTK_WINDOW(v.window()), 506, 300);
    int id = store(rt::png_bytes(1000, 100));
    // The window system applies a resize later, so the test waits for the new width before
    // appending; otherwise the picture would be fitted to the old one.
    ASSERT_TRUE(ostrel_test::run_until([&] {
        GdkRectangle r;
        gtk_text_view_get_visible_rect(GTK_TEXT_VIEW(v.widget()), &r);
        return r.width == 506;
    }));
    v.append(img(id));
    GdkPixbuf *shown = rt::shown_at(v.imhtml(), 0);
    ASSERT_NE(shown, nullptr);
    // The view's two margins leave 502, and the scaling takes off its own 2 pixels, as in the
    // second case of PicturesFitTheVisibleArea.
    EXPECT_EQ(gdk_pixbuf_get_width(shown), 500); // (506 - 2 - 2) - 2
    // Widening gives the full size back.
    gtk_window_resize(GTK_WINDOW(v.window()), 1100, 300);
    // 1100 leaves more than the 1000 pixels needed. The picture is looked up anew on each try,
    // because rescaling can replace the pixbuf.
    EXPECT_TRUE(ostrel_test::run_until([&] { return gdk_pixbuf_get_width(rt::shown_at(v.imhtml(), 0)) == 1000; }));
    corvax_imgstore_unref_by_id(id);
}

// Returns the last visible toplevel of the type in GTK's list, or null. The widget is borrowed;
// just the list is freed.
GtkWidget *find_toplevel(GType type)
{
    GtkWidget *found = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l != nullptr; l = l->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && GTK_WIDGET_VISIBLE(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

// A right click on the widget; the labels of the menu it opens.
std::vector<std::string> right_click(GtkWidget *target, bool close = true)
{
    GdkEvent *e = gdk_event_new(GDK_BUTTON_RELEASE);
    e->button.button = 3;
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
    // Without it the widget's window would lose a reference it still needs.
    e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_parent_window(target)));
    gtk_widget_event(target, e);
    gdk_event_free(e);
    // With close false the menu stays up, which activate() relies on.
    return rt::popup_labels(close);
}

// The widget shown at offset. An embedded widget must be there: on ordinary text there is no
// anchor, and the list would have no first element to read.
GtkWidget *box_at(GtkIMHtml *imhtml, int offset)
{
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_offset(imhtml->text_buffer, &it, offset);
    GList *widgets = gtk_text_child_anchor_get_widgets(gtk_text_iter_get_child_anchor(&it));
    GtkWidget *w = GTK_WIDGET(widgets->data);
    g_list_free(widgets);
    return w;
}

// Chooses an item of the menu on screen, as a click on it does.
void activate(const char *label)
{
    // Needs a menu left open by right_click(target, false). A failed ASSERT leaves this helper but
    // not the calling test.
    GtkWidget *menu = rt::popup_menu();
    ASSERT_NE(menu, nullptr);
    // gtk_label_get_label returns the label with its mnemonic underscore, so callers pass "_Save
    // Image...". A label that matches no item activates nothing.
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l != nullptr; l = l->next)
        if (strcmp(gtk_label_get_label(GTK_LABEL(gtk_bin_get_child(GTK_BIN(l->data)))), label) == 0)
            gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(l->data), TRUE);
    g_list_free(items);
    rt::drain();
}

// Drives the whole dialog, from the right click through the menu item and chooser to the accepting
// response. It returns before the file need exist, so callers wait for the outcome themselves.
void save_as(GtkIMHtml *imhtml, int offset, const std::string &path)
{
    right_click(box_at(imhtml, offset), false);
    activate("_Save Image...");
    GtkWidget *chooser = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser)));
    gchar *dir = g_path_get_dirname(path.c_str());
    gchar *base = g_path_get_basename(path.c_str());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), base);
    // The chooser loads its folder in the background. Answering before it reports the full path
    // could save under another name or folder.
    ASSERT_TRUE(ostrel_test::run_until([&] {
        gchar *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        bool ok = f != nullptr && path == f;
        g_free(f);
        return ok;
    }));
    g_free(dir);
    g_free(base);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
}

// The ending picks the format: .jpeg gives a JPEG. The unknown .foo brings up a notice, and the
// picture is saved as pic.png instead.
TEST(Images, TheImageMenuSavesByTheNamesEnding)
{
    ostrel_test::TempDir dir;
    ImageView v;
    int id = store(rt::png_bytes(97, 96));
    v.append(img(id));
    // Without a custom-smiley editor in the program the menu offers saving only.
    EXPECT_EQ(right_click(box_at(v.imhtml(), 0)), std::vector<std::string>{"_Save Image..."});

    save_as(v.imhtml(), 0, dir.file("pic.jpeg"));
    // The chooser checks the folder before it answers.
    ASSERT_TRUE(ostrel_test::run_until([&] { return g_file_test(dir.file("pic.jpeg").c_str(), G_FILE_TEST_EXISTS); }));
    std::string jpeg = ostrel_test::read_file(dir.file("pic.jpeg"));
    // Checked first because the next line takes the three bytes that open a JPEG file.
    ASSERT_GE(jpeg.size(), 3u);
    EXPECT_EQ(jpeg.substr(0, 3), "\xff\xd8\xff");

    save_as(v.imhtml(), 0, dir.file("pic.foo"));
    ASSERT_TRUE(ostrel_test::run_until([&] { return find_toplevel(GTK_TYPE_MESSAGE_DIALOG) != nullptr; }));
    GtkWidget *notice = find_toplevel(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(notice, nullptr);
    // Closes the notice, so that no dialog stays open for later tests to find.
    gtk_dialog_response(GTK_DIALOG(notice), GTK_RESPONSE_OK);
    EXPECT_FALSE(g_file_test(dir.file("pic.foo").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(ostrel_test::read_file(dir.file("pic.png")).substr(0, 4), "\x89PNG");
    corvax_imgstore_unref_by_id(id);
}

// Shared by the link tests below. Each test that counts sets activations to zero first, since
// earlier tests leave their totals behind.
int activations = 0;
std::string last_url;
gboolean count_activate(GtkIMHtml *, GtkIMHtmlLink *link)
{
    activations++;
    // Assigning to the std::string copies the address, so it can be checked after the link is
    // gone.
    last_url = gtk_imhtml_link_get_url(link);
    return TRUE;
}
// Leaves the counter alone: had this handler replaced the first, the activation count below would
// stay at 0.
gboolean other_activate(GtkIMHtml *, GtkIMHtmlLink *) { return TRUE; }

TEST(Links, TheRegistryKeepsTheFirstHandlerOfAPrefix)
{
    EXPECT_TRUE(gtk_imhtml_class_register_protocol("rtlink://", count_activate, nullptr));
    EXPECT_FALSE(gtk_imhtml_class_register_protocol("rtlink://", other_activate, nullptr));
    // Refused as well, although shorter and in capitals: it matches the start of the registered
    // prefix regardless of case.
    EXPECT_FALSE(gtk_imhtml_class_register_protocol("RTLINK", other_activate, nullptr));
    EXPECT_EQ(gtk_imhtml_is_protocol("RTLink://x"), 9);
    EXPECT_EQ(gtk_imhtml_is_protocol("rtlink"), 0);

    rt::View v;
    activations = 0;
    // Only a whole registered prefix opens a URL.
    g_signal_emit_by_name(v.widget(), "url_clicked", "rtlink:");
    g_signal_emit_by_name(v.widget(), "url_clicked", "rtlink://a");
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(last_url, "rtlink://a");

    // A null handler removes the prefix, so the second removal finds nothing and returns FALSE.
    // The registry belongs to the class and not to a view, so the link tests take out what they
    // add.
    EXPECT_TRUE(gtk_imhtml_class_register_protocol("rtlink://", nullptr, nullptr));
    EXPECT_FALSE(gtk_imhtml_class_register_protocol("rtlink://", nullptr, nullptr));
    EXPECT_EQ(gtk_imhtml_is_protocol("rtlink://x"), 0);
    ostrel_test::ExpectLog no_name("", ostrel_test::LogLevel::Critical, "*name*");
    EXPECT_FALSE(gtk_imhtml_class_register_protocol(nullptr, count_activate, nullptr));
}

GtkTextTag *first_link(GtkIMHtml *imhtml) { return rt::link_at(imhtml, 0); }

TEST(Links, ClickingOpensUnlessTextIsSelected)
{
    gtk_imhtml_class_register_protocol("rtclick://", count_activate, nullptr);
    rt::View v;
    v.append("<a href='rtclick://one'>one</a> two");
    GtkTextTag *tag = first_link(v.imhtml());
    ASSERT_NE(tag, nullptr);
    activations = 0;
    // In "one two" this selects "two", which is not part of the link: a selection elsewhere in the
    // view is enough to stop the click.
    v.select(4, 7);
    rt::click_tag(v.imhtml(), tag, 1);
    EXPECT_EQ(activations, 0);
    // Placing the cursor clears the selection, so the same click now goes through.
    v.cursor(0);
    rt::click_tag(v.imhtml(), tag, 1);
    EXPECT_EQ(activations, 1);
    EXPECT_NE(g_object_get_data(G_OBJECT(tag), "visited"), nullptr);
    GdkColor *fg = nullptr;
    g_object_get(tag, "foreground-gdk", &fg, nullptr);
    // GdkColor channels have 16 bits, and the shift leaves the upper 8. An unvisited link is
    // #0000ff, whose red would give 0.
    EXPECT_EQ(fg->red >> 8, 0x80); // the visited colour
    gdk_color_free(fg);
    // An editor never opens links on a click.
    gtk_imhtml_set_editable(v.imhtml(), TRUE);
    rt::click_tag(v.imhtml(), tag, 1);
    EXPECT_EQ(activations, 1);
    gtk_imhtml_class_register_protocol("rtclick://", nullptr, nullptr);
}

// Adds one item labelled with the link's address, so the test can see that the menu was filled for
// the link clicked.
gboolean menu_fill(GtkIMHtml *, GtkIMHtmlLink *link, GtkWidget *menu)
{
    GtkWidget *item = gtk_menu_item_new_with_label(gtk_imhtml_link_get_url(link));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return TRUE;
}

TEST(Links, RightClickOffersTheProtocolsMenu)
{
    gtk_imhtml_class_register_protocol("rtmenu://", count_activate, menu_fill);
    // Registered without a menu function, so a right click falls back to a single entry saying
    // that there are no actions.
    gtk_imhtml_class_register_protocol("rtbare://", count_activate, nullptr);
    rt::View v;
    v.append("<a href='rtmenu://m'>m</a>");
    EXPECT_TRUE(rt::click_tag(v.imhtml(), first_link(v.imhtml()), 3));
    EXPECT_EQ(rt::popup_labels(), std::vector<std::string>{"rtmenu://m"});

    rt::View w;
    w.append("<a href='rtbare://b'>b</a>");
    EXPECT_TRUE(rt::click_tag(w.imhtml(), first_link(w.imhtml()), 3));
    EXPECT_EQ(rt::popup_labels(), std::vector<std::string>{"No actions available (off)"});
    gtk_imhtml_class_register_protocol("rtmenu://", nullptr, nullptr);
    gtk_imhtml_class_register_protocol("rtbare://", nullptr, nullptr);
}

// Counts every tag in the buffer's table, not links alone, so the test compares against a count
// taken beforehand.
int tag_count(GtkTextBuffer *b) { return gtk_text_tag_table_get_size(gtk_text_buffer_get_tag_table(b)); }

TEST(Links, LinkTagsAreSharedByAddressAndUsedAgainOnceTheirTextGoes)
{
    rt::View v;
    const int before = tag_count(v.buffer());
    v.append("<a href='http://a/'>one</a> <a href='http://b/'>two</a> <a href='http://a/'>three</a><br>");
    EXPECT_EQ(tag_count(v.buffer()), before + 2);
    EXPECT_EQ(rt::link_at(v.imhtml(), 0), rt::link_at(v.imhtml(), 8));
    GtkTextTag *b = rt::link_at(v.imhtml(), 4);
    rt::click_tag(v.imhtml(), b, 1); // visited
    // Only once no text carries a tag does it serve another address.
    GtkTextIter s, e;
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &s, 0);
    gtk_text_buffer_get_iter_at_offset(v.buffer(), &e, 8);
    gtk_imhtml_delete(v.imhtml(), &s, &e);
    EXPECT_EQ(v.runs(), "[LINK=http://a/:three]\n");
    v.append("<a href='http://c/'>new</a>");
    EXPECT_EQ(tag_count(v.buffer()), before + 2);
    // "three" and the line break take 6 positions, so the new link starts at 6. It has taken over
    // the free tag, and the count stays the same.
    EXPECT_EQ(rt::link_at(v.imhtml(), 6), b);
    EXPECT_EQ(v.runs(), "[LINK=http://a/:three]\n[LINK=http://c/:new]");
    // The click above marked this tag visited. The mark must go with the old address, or the new
    // link would look already opened.
    EXPECT_EQ(g_object_get_data(G_OBJECT(b), "visited"), nullptr);
    EXPECT_EQ(v.markup(), "<a href=\"http://a/\">three</a><br><a href=\"http://c/\">new</a>");
}

TEST(Links, InsertingALinkReplacesTheSelection)
{
    rt::View v(true);
    v.type("see here");
    // Selects "here", which the link's text "there" replaces.
    v.select(4, 8);
    gtk_imhtml_insert_link(v.imhtml(), gtk_text_buffer_get_insert(v.buffer()), "http://x/", "there");
    EXPECT_EQ(v.runs(), "see [LINK=http://x/:there]");
    // Typing right after the link gives plain text: the link does not spread to what follows it.
    v.type("!");
    EXPECT_EQ(v.runs(), "see [LINK=http://x/:there]!");
    // A 2,000-byte address survives a round trip.
    std::string url = "http://e.com/?" + std::string(2000, 'q');
    rt::View long_link;
    long_link.append("<a href=\"" + url + "\">l</a>");
    EXPECT_EQ(long_link.markup(), "<a href=\"" + url + "\">l</a>");
}

} // namespace

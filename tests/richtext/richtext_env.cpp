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

// Hosts GtkIMHtml views in real windows and turns what they hold into strings that a test can
// compare with one literal. A View builds its window, puts markup or typed characters into the
// buffer and reads it back as tagged runs, markup or plain text. The free functions find pictures
// and links by buffer offset and popup menus among the toplevel windows. They share GTK's one main
// loop, so drain() follows where windows or menus are shown or closed. main() starts GTK and the
// corvax services before the tests run and stops the image store and preferences afterwards.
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
    // Scrolled as every view of the program is, so that the window keeps its size.
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(sw), view_);
    gtk_container_add(GTK_CONTAINER(window_), sw);
    gtk_widget_show_all(window_);
    // Handles the events that showing the window queued, so a test starts from a view that is
    // already on screen.
    drain();
}

View::~View()
{
    // The window contains the scrolled window and the view, and destroying a container destroys
    // its children, so view_ needs no call of its own.
    gtk_widget_destroy(window_);
    drain();
}

void View::append(const std::string &markup, int options)
{
    gtk_imhtml_append_text(imhtml(), markup.c_str(), GtkIMHtmlOptions(options));
}

// Each pass covers [it, next), where next is the following place at which some tag starts or
// stops, or the end. The tags are therefore the same over the whole run, and reading them at its
// first character is enough. Plain "old " followed by bold "new" takes two passes and gives "old
// [BOLD:new]".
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
        // GTK lists tags by priority; sorting by label keeps the expected strings independent of
        // the order in which tags were created.
        std::sort(labels.begin(), labels.end());
        std::string text;
        for (GtkTextIter c = it; gtk_text_iter_compare(&c, &next) < 0; gtk_text_iter_forward_char(&c)) {
            GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(&c);
            // At an anchor the buffer holds only a placeholder character, so the HTML text stored
            // on the anchor is printed instead.
            if (anchor != nullptr) {
                auto *html = static_cast<const char *>(g_object_get_data(G_OBJECT(anchor), "gtkimhtml_htmltext"));
                text += std::string("{") + (html ? html : "") + "}";
                continue;
            }
            char buf[8];
            // g_unichar_to_utf8 writes no terminating zero, so its returned length decides how
            // much of buf is appended.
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
    // The first position passed is the insertion cursor and the second the other end, so the
    // cursor comes to rest at to, as after dragging forwards.
    gtk_text_buffer_select_range(buffer(), &b, &a);
}

void View::type(const std::string &text)
{
    // Steps by whole UTF-8 characters, so a two-byte letter is one insertion; the text must be
    // valid UTF-8. The last argument makes untagged text count as editable, so this inserts
    // whether or not the view itself is editable.
    for (const char *p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p))
        gtk_text_buffer_insert_interactive_at_cursor(buffer(), p, gint(g_utf8_next_char(p) - p), TRUE);
}

std::string animated_gif()
{
    static const unsigned char gif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
        0x00, 0xff, 0xff, 0xff, 0x21, 0xff, 0x0b, 0x4e, 0x45, 0x54, 0x53, 0x43, 0x41, 0x50, 0x45,
        0x32, 0x2e, 0x30, 0x03, 0x01, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x0a, 0x00, 0x00,
        0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x04, 0x04, 0x41,
        0x10, 0x05, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x04, 0x0c, 0xc3, 0x30, 0x05, 0x00, 0x3b};
    // The bytes include zeros, so the length is passed explicitly; a string built from the pointer
    // alone would end at the first one.
    return std::string(reinterpret_cast<const char *>(gif), sizeof gif);
}

// The pixbuf still belongs to the image widget: it is returned without a new reference, so callers
// must not unref it.
GdkPixbuf *shown_at(GtkIMHtml *imhtml, int offset)
{
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_offset(imhtml->text_buffer, &it, offset);
    GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(&it);
    if (anchor == nullptr)
        return nullptr;
    GList *widgets = gtk_text_child_anchor_get_widgets(anchor);
    GtkWidget *w = widgets != nullptr ? GTK_WIDGET(widgets->data) : nullptr;
    g_list_free(widgets);
    // The image may sit inside nested single-child containers. Descends until something else is
    // reached; an empty container gives NULL, which ends the loop as well.
    while (w != nullptr && GTK_IS_BIN(w))
        w = gtk_bin_get_child(GTK_BIN(w));
    if (w == nullptr || !GTK_IS_IMAGE(w))
        return nullptr;
    GtkImage *image = GTK_IMAGE(w);
    if (gtk_image_get_storage_type(image) == GTK_IMAGE_PIXBUF)
        return gtk_image_get_pixbuf(image);
    if (gtk_image_get_storage_type(image) == GTK_IMAGE_ANIMATION)
        return gdk_pixbuf_animation_get_static_image(gtk_image_get_animation(image));
    return nullptr;
}

GtkTextTag *link_at(GtkIMHtml *imhtml, int offset)
{
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_offset(imhtml->text_buffer, &it, offset);
    GSList *tags = gtk_text_iter_get_tags(&it);
    GtkTextTag *found = nullptr;
    // There is no early exit, so if several link tags overlap, the last in the list, which has the
    // highest priority, is returned.
    for (GSList *l = tags; l != nullptr; l = l->next)
        if (g_object_get_data(G_OBJECT(l->data), "link_url") != nullptr)
            found = GTK_TEXT_TAG(l->data);
    g_slist_free(tags);
    return found;
}

GtkIMHtmlSmiley *smiley(const std::string &file, const char *shortcut, int flags)
{
    return gtk_imhtml_smiley_create(file.empty() ? nullptr : file.c_str(), shortcut, FALSE, GtkIMHtmlSmileyFlags(flags));
}

gboolean click_tag(GtkIMHtml *imhtml, GtkTextTag *tag, int button)
{
    GdkEvent *e = gdk_event_new(GDK_BUTTON_RELEASE);
    e->button.button = guint(button);
    // gdk_event_free drops a reference on the event's window, so one is taken here; without it the
    // view's own reference would be lost. The view must be realized to have this window.
    e->button.window = GDK_WINDOW(g_object_ref(gtk_text_view_get_window(GTK_TEXT_VIEW(imhtml), GTK_TEXT_WINDOW_TEXT)));
    GtkTextIter it;
    gtk_text_buffer_get_start_iter(imhtml->text_buffer, &it);
    // The event goes straight to the tag, with no lookup by pointer position; the iterator passed
    // along is the start of the buffer.
    gboolean handled = gtk_text_tag_event(tag, G_OBJECT(imhtml), e, &it);
    gdk_event_free(e);
    return handled;
}

GtkWidget *popup_menu()
{
    GtkWidget *menu = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l != nullptr; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        // GTK puts a menu into a popup window of its own. Other things, such as tooltips, use
        // popup windows too, hence the check of the child. With several menus up, the last in the
        // list is returned.
        if (GTK_WINDOW(w)->type == GTK_WINDOW_POPUP && GTK_WIDGET_VISIBLE(w) &&
            GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(w))))
            menu = gtk_bin_get_child(GTK_BIN(w));
    }
    g_list_free(all);
    return menu;
}

std::vector<std::string> popup_labels(bool close)
{
    std::vector<std::string> labels;
    GtkWidget *menu = popup_menu();
    if (menu == nullptr)
        return labels;
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l != nullptr; l = l->next) {
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
        if (!GTK_IS_LABEL(child))
            continue; // separators
        // This is the label as it was set, with its mnemonic underscores, so callers compare with
        // "_Delete" and not "Delete".
        labels.push_back(gtk_label_get_label(GTK_LABEL(child)));
        if (!GTK_WIDGET_SENSITIVE(GTK_WIDGET(l->data)))
            labels.back() += " (off)";
    }
    g_list_free(items);
    // When close is false the menu stays up, and the caller has to deactivate it or activate one
    // of its items.
    if (close) {
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
        drain();
    }
    return labels;
}

void destroy_unpacked(GtkWidget *widget)
{
    g_object_ref_sink(widget);
    gtk_widget_destroy(widget);
    g_object_unref(widget);
}

void drain()
{
    // Returns once nothing is ready to run. It does not wait for a timeout that is not yet due.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

} // namespace rt

int main(int argc, char **argv)
{
    // Google Test takes its own flags out of argv first, so GTK does not see them.
    testing::InitGoogleTest(&argc, argv);
    gtk_init(&argc, &argv);

    gchar *dir = g_build_filename(g_get_user_config_dir(), "Ostrel", "3296", NULL);
    g_mkdir_with_parents(dir, 0700);
    corvax_util_set_user_dir(dir);
    g_free(dir);
    corvax_signals_init();
    corvax_prefs_init();
    corvax_imgstore_init();

    // The result is kept so that the teardown can run before it becomes the exit code.
    const int rc = RUN_ALL_TESTS();
    corvax_imgstore_uninit();
    corvax_prefs_uninit();
    return rc;
}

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
// The mini-dialog panel: its texts, its width that follows the friends list, its buttons.
#include <gtest/gtest.h>

#include <corvax/prefs.h>

#include <string>
#include <vector>

#include "blist_env.h"
#include "gtkminidialog.h"
#include "gtkstock.h"
#include "testsupport.h"

using namespace blist_test;

namespace {

std::vector<GtkWidget *> children(GtkWidget *container)
{
    std::vector<GtkWidget *> out;
    GList *list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList *l = list; l != nullptr; l = l->next)
        out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
}

// The panel's parts in packing order: title row (icon, title), description, contents, buttons.
struct Parts {
    GtkWidget *icon, *title, *desc, *contents, *buttons;
};
Parts parts_of(MoxtelMiniDialog *d)
{
    auto top = children(GTK_WIDGET(d));
    auto title_row = children(top.at(0));
    return {title_row.at(0), title_row.at(1), top.at(1), top.at(2), top.at(3)};
}

int request_width(GtkWidget *w)
{
    int width = 0;
    gtk_widget_get_size_request(w, &width, nullptr);
    return width;
}

class MiniDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvax_prefs_set_int("/moxtel/blist/width", 250);
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    }
    void TearDown() override
    {
        gtk_widget_destroy(window);
        drain();
        corvax_prefs_set_int("/moxtel/blist/width", 250);
    }
    MoxtelMiniDialog *shown(MoxtelMiniDialog *d)
    {
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(d));
        gtk_widget_show(window);
        drain();
        return d;
    }
    GtkWidget *window;
};

TEST_F(MiniDialog, DescriptionAppearsOnlyWhenGivenAndTextsStayLiteral)
{
    MoxtelMiniDialog *d = shown(moxtel_mini_dialog_new("Tom & <b>Jerry</b>", nullptr,
                                                       GTK_STOCK_DIALOG_WARNING));
    Parts p = parts_of(d);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(p.title)), "Tom & <b>Jerry</b>");
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(p.title));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(p.desc));

    moxtel_mini_dialog_set_description(d, "1 < 2 & more");
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(p.desc));
    gchar *desc = nullptr;
    g_object_get(d, "description", &desc, NULL);
    EXPECT_STREQ(desc, "1 < 2 & more");
    g_free(desc);

    moxtel_mini_dialog_set_description(d, nullptr);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(p.desc));
    // A window showing all its children keeps the empty description hidden.
    gtk_widget_show_all(window);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(p.desc));

    gchar *icon = nullptr;
    g_object_get(d, "icon-name", &icon, NULL);
    EXPECT_STREQ(icon, GTK_STOCK_DIALOG_WARNING);
    g_free(icon);
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 8, 8);
    moxtel_mini_dialog_set_custom_icon(d, pixbuf);
    GdkPixbuf *got = nullptr;
    g_object_get(d, "custom-icon", &got, NULL);
    EXPECT_EQ(got, pixbuf);
    g_object_unref(got);
    g_object_unref(pixbuf);
}

TEST_F(MiniDialog, LabelsFollowTheFriendsListWidth)
{
    MoxtelMiniDialog *d = shown(moxtel_mini_dialog_new("Title", "Text", nullptr));
    Parts p = parts_of(d);
    EXPECT_EQ(request_width(p.title), 216);
    EXPECT_EQ(request_width(p.desc), 216);
    corvax_prefs_set_int("/moxtel/blist/width", 300);
    EXPECT_EQ(request_width(p.title), 266);
    EXPECT_EQ(request_width(p.desc), 266);
    // A dialog that is gone no longer listens.
    gtk_widget_destroy(GTK_WIDGET(d));
    corvax_prefs_set_int("/moxtel/blist/width", 320);
}

struct Clicks {
    int count = 0;
    MoxtelMiniDialog *dialog = nullptr;
    GtkButton *button = nullptr;
    bool destroy_itself = false;
};

void on_click(MoxtelMiniDialog *d, GtkButton *button, gpointer data)
{
    auto *c = static_cast<Clicks *>(data);
    c->count++;
    c->dialog = d;
    c->button = button;
    if (c->destroy_itself)
        gtk_widget_destroy(GTK_WIDGET(d));
}

void count_destroy(GtkObject *, gpointer data) { (*static_cast<int *>(data))++; }

TEST_F(MiniDialog, ButtonsStandRightToLeftAndEachClosesTheDialog)
{
    MoxtelMiniDialog *d = shown(moxtel_mini_dialog_new("Authorize?", nullptr, nullptr));
    Clicks ok, cancel;
    moxtel_mini_dialog_add_button(d, "_OK", on_click, &ok);
    moxtel_mini_dialog_add_button(d, "_Cancel", on_click, &cancel);
    auto buttons = children(parts_of(d).buttons);
    ASSERT_EQ(buttons.size(), 2u);
    GtkWidget *ok_button = nullptr, *cancel_button = nullptr;
    for (GtkWidget *b : buttons) {
        std::string label = gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(b))));
        (label == "OK" ? ok_button : cancel_button) = b;
    }
    ASSERT_NE(ok_button, nullptr);
    ASSERT_NE(cancel_button, nullptr);
    ASSERT_TRUE(ostrel_test::run_until([&] { return ok_button->allocation.x >= 0; }));
    EXPECT_LT(cancel_button->allocation.x, ok_button->allocation.x);

    int destroyed = 0;
    g_signal_connect(d, "destroy", G_CALLBACK(count_destroy), &destroyed);
    gtk_button_clicked(GTK_BUTTON(ok_button));
    EXPECT_EQ(ok.count, 1);
    EXPECT_EQ(ok.dialog, d);
    EXPECT_EQ(ok.button, GTK_BUTTON(ok_button));
    EXPECT_EQ(destroyed, 0); // closing waits for the main loop
    drain();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(cancel.count, 0);
}

TEST_F(MiniDialog, ACallbackThatDestroysTheDialogDestroysItOnce)
{
    MoxtelMiniDialog *d = shown(moxtel_mini_dialog_new("Gone", nullptr, nullptr));
    Clicks self;
    self.destroy_itself = true;
    moxtel_mini_dialog_add_button(d, "_Remove", on_click, &self);
    moxtel_mini_dialog_add_button(d, "_Close", nullptr, nullptr);
    int destroyed = 0;
    g_signal_connect(d, "destroy", G_CALLBACK(count_destroy), &destroyed);
    // The first button added stands last.
    gtk_button_clicked(GTK_BUTTON(children(parts_of(d).buttons).back()));
    EXPECT_EQ(self.count, 1);
    EXPECT_EQ(destroyed, 1);
    drain();
    EXPECT_EQ(destroyed, 1);

    // A button without a callback only closes.
    MoxtelMiniDialog *e = moxtel_mini_dialog_new("Plain", "text", nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(e));
    moxtel_mini_dialog_add_button(e, "_Close", nullptr, nullptr);
    gtk_box_pack_start(e->contents, gtk_label_new("extra"), FALSE, FALSE, 0);
    EXPECT_EQ(moxtel_mini_dialog_get_num_children(e), 1u);
    destroyed = 0;
    g_signal_connect(e, "destroy", G_CALLBACK(count_destroy), &destroyed);
    gtk_button_clicked(GTK_BUTTON(children(parts_of(e).buttons)[0]));
    drain();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), nullptr);
}

} // namespace

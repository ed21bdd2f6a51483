/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The toolbar's smiley chooser: which smileys it offers, how it lays them out, what a click
// inserts, and the member's own smileys beside the theme's.

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <corvax/prefs.h>
#include <corvax/smiley.h>

#include <algorithm>

#include "gtksmiley.h"
#include "gtkthemes.h"
#include "loopback.h"
#include "testsupport.h"
#include "toolbar_test.h"

using namespace tb_test;

namespace {

// Tests the smiley chooser by clicking the toolbar's smiley button and reading the window titled
// "Smile!" that it opens. Most tests first make a theme current: its files are written, the themes
// are probed, and then the preference names it. They then check the buttons offered and the ways
// the window closes, namely a second click, a picked smiley, Escape or a left click. Buttons are
// gathered by a walk that includes internal children and does not look inside a button.
void collect_buttons(GtkWidget *w, gpointer out)
{
    if (GTK_IS_BUTTON(w))
        static_cast<std::vector<GtkWidget *> *>(out)->push_back(w);
    else if (GTK_IS_CONTAINER(w))
        gtk_container_forall(GTK_CONTAINER(w), collect_buttons, out);
}

class Chooser : public ToolbarTest {
protected:
    // The smiley button toggles: with the chooser open, this same click closes it. A test that
    // opens the chooser twice must therefore close it in between.
    GtkWidget *open_chooser()
    {
        gtk_button_clicked(GTK_BUTTON(toolbar->smiley));
        drain();
        return toplevel_titled("Smile!");
    }
    /* A theme of count pictures, one shortcut each (":s0", ":s1", ...), made current. */
    void theme_of(int count, int side = 16, const std::string &extra = "")
    {
        const std::string name = "Many" + std::to_string(count);
        std::string text = "Name=" + name + "\nDescription=d\nAuthor=a\n[default]\n";
        std::vector<std::string> pictures;
        for (int i = 0; i < count; i++) {
            pictures.push_back("s" + std::to_string(i) + ".png");
            // With count 2 the section holds "s0.png :s0" and "s1.png :s1". The extra lines follow
            // the last of these, so they belong to [default] as well.
            text += pictures.back() + " :s" + std::to_string(i) + "\n";
        }
        make_theme("many" + std::to_string(count), text + extra, pictures, side);
        moxtel_themes_smiley_theme_probe();
        corvax_prefs_set_string("/moxtel/smileys/theme", name.c_str());
        drain();
    }
    // Only the scrolled area is searched, so that buttons elsewhere in the window do not count as
    // smileys.
    std::vector<GtkWidget *> smiley_buttons(GtkWidget *dialog)
    {
        std::vector<GtkWidget *> out;
        collect_buttons(find_descendant(dialog, "GtkViewport"), &out);
        return out;
    }
    // Gives the number of children in each horizontal box of the table. Other children, such as a
    // separator, are passed over.
    std::vector<int> rows(GtkWidget *dialog)
    {
        std::vector<int> out;
        GtkWidget *table = gtk_bin_get_child(GTK_BIN(find_descendant(dialog, "GtkViewport")));
        GList *children = gtk_container_get_children(GTK_CONTAINER(table));
        for (GList *l = children; l != nullptr; l = l->next)
            if (GTK_IS_HBOX(l->data)) {
                GList *row = gtk_container_get_children(GTK_CONTAINER(l->data));
                out.push_back(int(g_list_length(row)));
                g_list_free(row);
            }
        g_list_free(children);
        return out;
    }
    std::string tip(GtkWidget *w)
    {
        char *t = gtk_widget_get_tooltip_text(w);
        std::string out = t != nullptr ? t : "";
        g_free(t);
        return out;
    }
    CorvaxSmiley *custom(const char *shortcut, int side)
    {
        // The folder is deleted when this returns, so a smiley made here cannot lean on the source
        // picture later.
        ostrel_test::TempDir dir;
        std::string path = dir.file("pic.png");
        write_png(path, side, side, 0xff8000ff);
        CorvaxSmiley *s = corvax_smiley_new_from_file(shortcut, path.c_str());
        moxtel_smiley_add_to_list(s);
        return s;
    }
};

// Ten smileys make two rows of four and a last one of two, while three still fit in a single row.
// Each case ends by closing the chooser, or the next case's click would close it instead of
// opening it.
TEST_F(Chooser, SmileysOfEqualWidthFillRowsOfAboutEqualWidth)
{
    const struct {
        int count;
        std::vector<int> rows;
    } cases[] = {{9, {3, 3, 3}}, {10, {4, 4, 2}}, {1, {1}}, {3, {3}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        theme_of(c.count);
        GtkWidget *dialog = open_chooser();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(rows(dialog), c.rows);
        gtk_button_clicked(GTK_BUTTON(toolbar->smiley));
        drain();
        EXPECT_EQ(toplevel_titled("Smile!"), nullptr);
    }
}

TEST_F(Chooser, OnePictureShowsOnceAndHiddenSmileysNotAtAll)
{
    // Three pictures give two buttons: a.png has two shortcuts but one button, and the "!" line is
    // hidden.
    make_theme("few", "Name=Few\nDescription=d\nAuthor=a\n[default]\na.png :a :b\nb.png :c\n! h.png :h\n",
               {"a.png", "b.png", "h.png"});
    moxtel_themes_smiley_theme_probe();
    corvax_prefs_set_string("/moxtel/smileys/theme", "Few");
    GtkWidget *dialog = open_chooser();
    ASSERT_NE(dialog, nullptr);
    std::vector<GtkWidget *> buttons = smiley_buttons(dialog);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(tip(buttons[0]), ":a") << "the first shortcut of the picture";
    EXPECT_EQ(tip(buttons[1]), ":c");
}

TEST_F(Chooser, AThemeOfHiddenSmileysOffersNoneAndALeftClickCloses)
{
    make_theme("hid", "Name=Hid\nDescription=d\nAuthor=a\n[default]\n! a.png :a\n", {"a.png"});
    moxtel_themes_smiley_theme_probe();
    corvax_prefs_set_string("/moxtel/smileys/theme", "Hid");
    GtkWidget *dialog = open_chooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(label_texts(find_descendant(dialog, "GtkViewport")),
              std::vector<std::string>{"This theme has no available smileys."});
    press(dialog, 1, true);
    EXPECT_EQ(toplevel_titled("Smile!"), nullptr);
    // The toolbar button must come up again with the window, or the next click would only release
    // it.
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toolbar->smiley)));
}

TEST_F(Chooser, AClickInsertsTheShortcutAndCloses)
{
    GtkWidget *dialog = open_chooser();
    ASSERT_NE(dialog, nullptr);
    GtkWidget *heart = nullptr;
    for (GtkWidget *b : smiley_buttons(dialog))
        if (tip(b) == "<3")
            heart = b;
    ASSERT_NE(heart, nullptr) << "the default theme offers <3";
    gtk_button_clicked(GTK_BUTTON(heart));
    drain();
    EXPECT_EQ(toplevel_titled("Smile!"), nullptr);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toolbar->smiley)));
    EXPECT_EQ(entry_text(conv), "<3");
    press_key(GTK_WIDGET(entry), GDK_Return);
    // The message goes out as HTML, so the "<" of the shortcut is sent escaped.
    EXPECT_NE(last_sent().find("&lt;3"), std::string::npos) << last_sent();
}

TEST_F(Chooser, EscapeCloses)
{
    GtkWidget *dialog = open_chooser();
    ASSERT_NE(dialog, nullptr);
    // The key press alone: the chooser is gone before a release would come.
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free releases the event's window, so the event needs a reference of its own.
    event->key.window = GDK_WINDOW(g_object_ref(dialog->window));
    event->key.keyval = GDK_Escape;
    gtk_widget_event(dialog, event);
    gdk_event_free(event);
    drain();
    EXPECT_EQ(toplevel_titled("Smile!"), nullptr);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toolbar->smiley)));
}

TEST_F(Chooser, TheMembersSmileysFollowWhereTheInputTakesThem)
{
    // Three numbered pictures and the extra line make four theme smileys. dup.png is not in the
    // list of pictures that theme_of hands over, so it is written separately into the theme's
    // folder "many3".
    theme_of(3, 40, "dup.png :own\n");
    write_png(user_smileys_dir() + "/many3/dup.png", 40, 40, 0x00ff00ff);
    // This takes the shortcut of dup.png, which is what disables the fourth theme button below.
    // The other smiley clashes with nothing.
    CorvaxSmiley *own = custom(":own", 40);
    CorvaxSmiley *mine = custom(":mine", 20);

    gtk_imhtml_set_format_functions(entry, GtkIMHtmlButtons(GTK_IMHTML_ALL));
    GtkWidget *dialog = open_chooser();
    ASSERT_NE(dialog, nullptr);
    std::vector<GtkWidget *> buttons = smiley_buttons(dialog);
    ASSERT_EQ(buttons.size(), 6u) << "four of the theme, then two of the member's";
    EXPECT_FALSE(gtk_widget_get_sensitive(buttons[3]));
    EXPECT_EQ(tip(buttons[3]), "This smiley is disabled because a custom smiley exists for this shortcut:\n :own");
    GtkWidget *big = gtk_bin_get_child(GTK_BIN(buttons[3]));
    GtkRequisition theme_size;
    gtk_widget_size_request(big, &theme_size);
    EXPECT_EQ(theme_size.width, 40) << "a theme picture keeps its size";
    // The member's pictures are 40 and 20 pixels wide, so the first passes only if it is scaled
    // down, while the theme's picture of 40 keeps its width.
    for (GtkWidget *b : {buttons[4], buttons[5]}) {
        GtkRequisition r;
        gtk_widget_size_request(gtk_bin_get_child(GTK_BIN(b)), &r);
        EXPECT_LE(r.width, 24) << tip(b);
    }
    EXPECT_NE(find_descendant(dialog, "GtkHSeparator"), nullptr);
    std::vector<std::string> labels = label_texts(dialog);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Manage custom smileys"), labels.end());

    corvax_smiley_delete(mine);
    drain();
    // The chooser is still open here: it has to follow the deletion by itself, from six buttons to
    // five.
    EXPECT_EQ(smiley_buttons(dialog).size(), 5u) << "a deleted smiley's button goes";
    // Closes the chooser, so that the click in the next open_chooser opens a new one under the
    // changed format functions.
    gtk_button_clicked(GTK_BUTTON(toolbar->smiley));
    drain();

    // An input that takes none: the member's are not offered, and the theme's button of a
    // shortcut the member took goes with that custom smiley.
    gtk_imhtml_set_format_functions(entry, GtkIMHtmlButtons(GTK_IMHTML_ALL & ~GTK_IMHTML_CUSTOM_SMILEY));
    dialog = open_chooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(smiley_buttons(dialog).size(), 4u);
    EXPECT_EQ(find_descendant(dialog, "GtkHSeparator"), nullptr);
    corvax_smiley_delete(own);
    drain();
    // One deletion takes the count from four to three, although the button that goes belongs to
    // the theme.
    EXPECT_EQ(smiley_buttons(dialog).size(), 3u);
}

TEST_F(Chooser, AVeryLargeThemeScrollsInABoundedWindow)
{
    theme_of(150, 24);
    GtkWidget *dialog = open_chooser();
    ASSERT_NE(dialog, nullptr);
    GtkWidget *sw = find_descendant(dialog, "GtkScrolledWindow");
    GtkRequisition r;
    // The requested size is measured, which does not depend on the window manager. The bounds are
    // 300 by 290 pixels with 10 to spare for borders, far less than 150 pictures of 24 pixels
    // need.
    gtk_widget_size_request(sw, &r);
    EXPECT_LE(r.width, 300 + 10);
    EXPECT_LE(r.height, 290 + 10);
    GtkPolicyType h, v;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(sw), &h, &v);
    EXPECT_EQ(v, GTK_POLICY_AUTOMATIC);
    EXPECT_TRUE(gtk_window_get_resizable(GTK_WINDOW(dialog)));
}

} // namespace

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Pictures for a person to look at (under the build folder's "screenshots"): a conversation
// with the default theme's smileys, its toolbar and the smiley chooser over it, and the
// custom smiley manager. The test checks that a smiley is drawn where the history shows one.

#include <gtest/gtest.h>

#include <corvax/smiley.h>

#include "gtkconv.h"
#include "gtksmiley.h"
#include "loopback.h"
#include "testsupport.h"
#include "toolbar_test.h"

using namespace tb_test;

namespace {

class Screenshot : public ToolbarTest {
protected:
    const char *account_name() const override { return "ava@ostrel.test"; }
    void SetUp() override
    {
        loopback_set_connection_flags(CorvaxConnectionFlags(CORVAX_CONNECTION_HTML | CORVAX_CONNECTION_ALLOW_CUSTOM_SMILEY));
        ToolbarTest::SetUp();
    }
};

/* The first smiley picture shown in a view, in root-window coordinates. */
bool first_smiley_at(GtkWidget *view, int *x, int *y)
{
    GtkTextIter it;
    gtk_text_buffer_get_start_iter(GTK_IMHTML(view)->text_buffer, &it);
    do {
        GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(&it);
        if (anchor == nullptr)
            continue;
        GList *widgets = gtk_text_child_anchor_get_widgets(anchor);
        GtkWidget *w = widgets != nullptr ? GTK_WIDGET(widgets->data) : nullptr;
        g_list_free(widgets);
        if (w == nullptr || w->window == nullptr)
            continue;
        int ox = 0, oy = 0;
        gdk_window_get_origin(w->window, &ox, &oy);
        *x = ox + w->allocation.x + w->allocation.width / 2;
        *y = oy + w->allocation.y + w->allocation.height / 2;
        return true;
    } while (gtk_text_iter_forward_char(&it));
    return false;
}

TEST_F(Screenshot, AConversationWithSmileysTheToolbarAndTheChooser)
{
    receive(me, "bruno@ostrel.test", "Meet you at the fountain :) &lt;3");
    receive(me, "bruno@ostrel.test", "Bring the map ;-) (y)");
    send("On my way :D");
    gtk_imhtml_toggle_bold(entry);
    type_text(conv, "see you");
    GtkWidget *window = pane(conv)->win->window;
    gtk_window_resize(GTK_WINDOW(window), 460, 380);
    drain();
    ostrel_test::run_for(100);
    drain();

    int sx = 0, sy = 0;
    ASSERT_TRUE(first_smiley_at(pane(conv)->imhtml, &sx, &sy));
    gtk_button_clicked(GTK_BUTTON(toolbar->smiley));
    drain();
    GtkWidget *chooser = toplevel_titled("Smile!");
    ASSERT_NE(chooser, nullptr);
    int wx, wy, ww, wh, cx, cy, cw, ch;
    gdk_window_get_origin(window->window, &wx, &wy);
    gtk_window_move(GTK_WINDOW(chooser), wx + 140, wy + 150);
    ostrel_test::run_for(150);
    drain();

    gdk_drawable_get_size(window->window, &ww, &wh);
    gdk_window_get_origin(chooser->window, &cx, &cy);
    gdk_drawable_get_size(chooser->window, &cw, &ch);
    const int x0 = MIN(wx, cx), y0 = MIN(wy, cy);
    const std::string shot = screenshot_area("toolbar-chooser", x0, y0, MAX(wx + ww, cx + cw) - x0,
                                             MAX(wy + wh, cy + ch) - y0);
    ASSERT_FALSE(shot.empty());

    GdkPixbuf *pic = gdk_pixbuf_new_from_file(shot.c_str(), nullptr);
    ASSERT_NE(pic, nullptr);
    const guchar *p = gdk_pixbuf_get_pixels(pic) + (sy - y0) * gdk_pixbuf_get_rowstride(pic) +
                      (sx - x0) * gdk_pixbuf_get_n_channels(pic);
    EXPECT_GT(p[0], 200);
    EXPECT_GT(p[1], 150);
    EXPECT_LT(p[2], 120) << "the smiley's yellow face is drawn in the history";
    g_object_unref(pic);
}

TEST_F(Screenshot, TheCustomSmileyManager)
{
    for (const auto &[shortcut, colour] : {std::pair{":cat", 0xe08030ffu}, {":wave", 0x3080e0ffu}, {":go", 0x40b040ffu}}) {
        ostrel_test::TempDir dir;
        write_png(dir.file("p.png"), 32, 32, colour);
        moxtel_smiley_add_to_list(corvax_smiley_new_from_file(shortcut, dir.file("p.png").c_str()));
    }
    moxtel_smiley_manager_show();
    GtkWidget *manager = toplevel_titled("Custom Smiley Manager");
    ASSERT_NE(manager, nullptr);
    gtk_window_resize(GTK_WINDOW(manager), 300, 260);
    ostrel_test::run_for(150);
    drain();
    EXPECT_FALSE(screenshot_window("smiley-manager", manager).empty());
}

} // namespace

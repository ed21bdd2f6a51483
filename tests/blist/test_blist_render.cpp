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
// What a row looks like: the name markup with status and idle text, status pictures with the
// in-world forms, emblems, buddy pictures and the expander renderer.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include <corvax/buddyicon.h>
#include <corvax/prefs.h>
#include <corvax/privacy.h>

#include "blist_env.h"
#include "gtkblist.h"
#include "gtkcellrendererexpander.h"
#include "gtkutils.h"
#include "loopback.h"

using namespace blist_test;

namespace {

// Checks the text and pictures that the friends list produces for a friend, by calling the drawing
// functions directly instead of reading the screen. The fixture gives each test the same display
// preferences and a fresh signed-on account; a typical test then injects server events, drains the
// main loop so that they arrive, and compares markup or pixels. TearDown wipes accounts and
// buddies, so a buddy pointer must not be kept beyond its test. Idle times are counted back from
// the system's time, while the sign-on highlight runs on the virtual clock that drain moves.
class BlistRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set anew for each test because preferences outlive the account: the first test below
        // switches the buddy pictures off.
        corvax_prefs_set_bool("/moxtel/blist/show_buddy_icons", TRUE);
        corvax_prefs_set_bool("/moxtel/blist/show_idle_time", TRUE);
        account = new_account("member@render.test/");
    }
    void TearDown() override { wipe(); }
    CorvaxAccount *account = nullptr;
};

std::string markup(CorvaxBuddy *b, gboolean selected = FALSE, gboolean aliased = FALSE)
{
    gchar *m = moxtel_blist_get_name_markup(b, selected, aliased);
    std::string s = m != nullptr ? m : "";
    g_free(m);
    return s;
}

TEST_F(BlistRender, NamesAndStatusTextsAreEscapedAndOnOneLine)
{
    // The alias holds a literal "&amp;", which must be escaped once more to "&amp;amp;" and not be
    // taken for text that is already escaped. The presence is injected separately because
    // friend_of passes no status message.
    CorvaxBuddy *b = friend_of(account, "tom@render.test", "Tom <b>&amp;", nullptr);
    loopback_inject_presence(account, "tom@render.test", "away", "gone\nfishing <now>");
    drain();
    std::string m = markup(b);
    EXPECT_NE(m.find("Tom &lt;b&gt;&amp;amp;"), std::string::npos) << m;
    // The line break in the message has become a space, which keeps the status on one line.
    EXPECT_NE(m.find("gone fishing &lt;now&gt;"), std::string::npos) << m;
    // With null outputs Pango only checks the syntax, so a stray bracket or ampersand anywhere in
    // the markup fails here.
    EXPECT_TRUE(pango_parse_markup(m.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr)) << m;

    // Small rows of an aliased name are one line even with a status text.
    corvax_prefs_set_bool("/moxtel/blist/show_buddy_icons", FALSE);
    m = markup(b, FALSE, TRUE);
    EXPECT_EQ(m.find('\n'), std::string::npos) << m;
}

TEST_F(BlistRender, IdleTimeTexts)
{
    CorvaxBuddy *b = friend_of(account, "idle@render.test", "Idler", "available");
    struct {
        // Seconds are dropped, not rounded: 90061 is 1 day, 1 hour, 1 minute and 1 second, and
        // 3599 stays at 59m. Minutes after an hour take two digits, as in 2h 05m.
        long secs;
        const char *text;
    } cases[] = {{86400 + 3600 + 60 + 1, "Idle 1d 1h 01m"},
                 {3600 - 1, "Idle 59m"},
                 {2 * 3600 + 5 * 60 + 10, "Idle 2h 05m"}};
    for (auto &c : cases) {
        loopback_inject_idle(account, "idle@render.test", TRUE, time(nullptr) - c.secs);
        drain();
        std::string m = markup(b);
        EXPECT_NE(m.find(c.text), std::string::npos) << c.secs << ": " << m;
    }
    // A start time of 0 means idle since an unknown moment. The angle brackets in the search show
    // that the word stands alone between tags, with no duration after it.
    loopback_inject_idle(account, "idle@render.test", TRUE, 0);
    drain();
    std::string m = markup(b);
    EXPECT_NE(m.find(">Idle<"), std::string::npos) << m;
}

TEST_F(BlistRender, OfflineFriendWithoutStatusSaysOffline)
{
    CorvaxBuddy *b = friend_of(account, "off@render.test", "Gone", nullptr);
    EXPECT_NE(markup(b).find("Offline"), std::string::npos);
    EXPECT_NE(markup(b).find("dim grey"), std::string::npos);
}

bool icon_is(CorvaxBuddy *b, const char *stock)
{
    GdkPixbuf *got = moxtel_blist_get_status_icon(&b->node, MOXTEL_STATUS_ICON_LARGE);
    // The large status picture is expected at this icon size; another size would already fail in
    // same_pixbuf. Both pictures are references owned here and released below.
    GdkPixbuf *want = stock_icon(stock, "moxtel-icon-size-tango-extra-small");
    bool same = same_pixbuf(got, want);
    if (got != nullptr)
        g_object_unref(got);
    if (want != nullptr)
        g_object_unref(want);
    return same;
}

TEST_F(BlistRender, StatusPicturesShowTheWorld)
{
    CorvaxBuddy *b = friend_of(account, "w@render.test", "Walker", "available");
    EXPECT_TRUE(icon_is(b, "moxtel-status-login")) << "signed on moments ago";
    // Eleven seconds of virtual time carry the friend past the ten-second sign-on highlight.
    drain(11000);
    EXPECT_TRUE(icon_is(b, "moxtel-status-available"));

    loopback_inject_tune(account, "w@render.test", "Harbour", "ostrel://harbour");
    drain();
    EXPECT_TRUE(icon_is(b, "moxtel-status-inworld"));
    // Guards the line above: if both stock names rendered to the same picture, the match alone
    // would prove nothing.
    EXPECT_FALSE(icon_is(b, "moxtel-status-available"));

    loopback_inject_idle(account, "w@render.test", TRUE, time(nullptr) - 600);
    drain();
    EXPECT_TRUE(icon_is(b, "moxtel-status-inworld-i"));

    // Idle is cleared first, since an idle away friend has a picture of its own. The tune stays
    // set, so the away picture has to win over it.
    loopback_inject_idle(account, "w@render.test", FALSE, 0);
    loopback_inject_presence(account, "w@render.test", "away", nullptr);
    drain();
    EXPECT_TRUE(icon_is(b, "moxtel-status-away")) << "in-world forms only replace available";
}

TEST_F(BlistRender, BlockedFriendShowsTheBlockedEmblem)
{
    CorvaxBuddy *b = friend_of(account, "bad@render.test", "Bad", "available");
    // Blocking takes two steps: a privacy type that goes by the deny list, then the friend's entry
    // in that list.
    corvax_account_set_privacy_type(account, CORVAX_PRIVACY_DENY_USERS);
    corvax_privacy_deny_add(account, "bad@render.test", TRUE);
    GdkPixbuf *emblem = moxtel_blist_get_emblem(&b->node);
    // g_build_filename stops at the first NULL, so without the environment variable the path is
    // empty and the load fails at the assertion below.
    gchar *path = g_build_filename(g_getenv("OSTREL_INSTALL_DIR"), "pixmaps", "emblems",
                                   "16_blocked.png", NULL);
    GdkPixbuf *want = gdk_pixbuf_new_from_file(path, nullptr);
    g_free(path);
    ASSERT_NE(want, nullptr) << "the blocked emblem ships with the program";
    EXPECT_TRUE(same_pixbuf(emblem, want));
    // The cache hands out the same picture again.
    GdkPixbuf *again = moxtel_blist_get_emblem(&b->node);
    // Compares pointers, not pixels. The first reference is still held, so the cached picture
    // cannot have been freed in between, and each call's reference is released on its own.
    EXPECT_EQ(again, emblem);
    g_object_unref(again);
    g_object_unref(emblem);
    g_object_unref(want);
    // The privacy type stays as it is, so the emblem's going depends on the list entry alone.
    corvax_privacy_deny_remove(account, "bad@render.test", TRUE);
    emblem = moxtel_blist_get_emblem(&b->node);
    EXPECT_EQ(emblem, nullptr);
}

void set_picture(CorvaxAccount *account, const char *who, int w, int h, gboolean alpha)
{
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    gdk_pixbuf_fill(p, 0x3366ccff);
    gchar *data = nullptr;
    gsize len = 0;
    // ASSERT_TRUE returns from this helper only, and the calling test goes on. The picture is
    // encoded because a buddy icon is handed over as image file data, not as raw pixels.
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(p, &data, &len, "png", nullptr, NULL));
    g_object_unref(p);
    corvax_buddy_icons_set_for_user(account, who, data, len, nullptr);
    drain();
}

// Works only on pictures with alpha, at four bytes a pixel with alpha last: x = 50 is read at byte
// 203 of its row.
guchar alpha_at(GdkPixbuf *p, int x, int y)
{
    return gdk_pixbuf_get_pixels(p)[y * gdk_pixbuf_get_rowstride(p) + x * 4 + 3];
}

TEST_F(BlistRender, BuddyPicturesAreScaledIntoASquare)
{
    CorvaxBuddy *b = friend_of(account, "pic@render.test", "Pic", "available");
    // 200x100 is halved to 100x50 and centred in a 100x100 square, so the picture fills rows 25 to
    // 74. Rows 10 and 90 fall in the transparent bands, although the source had no alpha.
    set_picture(account, "pic@render.test", 200, 100, FALSE);
    GdkPixbuf *p = moxtel_blist_get_buddy_icon(&b->node, FALSE, FALSE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(p), 100);
    EXPECT_EQ(gdk_pixbuf_get_height(p), 100);
    EXPECT_EQ(alpha_at(p, 50, 10), 0) << "above the 100x50 picture";
    EXPECT_EQ(alpha_at(p, 50, 50), 255) << "inside it";
    EXPECT_EQ(alpha_at(p, 50, 90), 0) << "below it";
    g_object_unref(p);

    // A picture that already fits keeps its size and is not enlarged to 100.
    set_picture(account, "pic@render.test", 64, 64, TRUE);
    p = moxtel_blist_get_buddy_icon(&b->node, FALSE, FALSE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(p), 64);
    EXPECT_EQ(gdk_pixbuf_get_height(p), 64);
    g_object_unref(p);

    // With the second argument TRUE the same 64 pixel picture comes back 32 wide.
    p = moxtel_blist_get_buddy_icon(&b->node, TRUE, FALSE);
    EXPECT_EQ(gdk_pixbuf_get_width(p), 32);
    g_object_unref(p);
}

TEST_F(BlistRender, RoundingLeavesSmallPicturesAlone)
{
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 5, 5);
    gdk_pixbuf_fill(p, 0xffffffff);
    EXPECT_TRUE(moxtel_gdk_pixbuf_is_opaque(p));
    moxtel_gdk_pixbuf_make_round(p);
    // At 5x5 even the outermost corner keeps full alpha, while the 8x8 picture below is rounded.
    EXPECT_EQ(alpha_at(p, 0, 0), 255);
    g_object_unref(p);

    p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 8, 8);
    gdk_pixbuf_fill(p, 0xffffffff);
    moxtel_gdk_pixbuf_make_round(p);
    // Alpha rises with the distance from the corner: 0 in the corner itself, 128 one pixel along
    // the bottom edge, 192 two pixels up the right edge.
    EXPECT_EQ(alpha_at(p, 7, 7), 0);
    EXPECT_EQ(alpha_at(p, 6, 7), 128);
    EXPECT_EQ(alpha_at(p, 7, 5), 192);
    EXPECT_FALSE(moxtel_gdk_pixbuf_is_opaque(p));
    g_object_unref(p);
}

TEST_F(BlistRender, StatusIdsForPresences)
{
    // An unset status has no stock id, and EXPECT_STREQ accepts null only against null. Mobile has
    // no picture of its own and borrows the available one.
    EXPECT_STREQ(moxtel_stock_id_from_status_primitive(CORVAX_STATUS_UNSET), nullptr);
    EXPECT_STREQ(moxtel_stock_id_from_status_primitive(CORVAX_STATUS_MOBILE),
                 "moxtel-status-available");
    CorvaxBuddy *b = friend_of(account, "ids@render.test", "Ids", "away");
    loopback_inject_idle(account, "ids@render.test", TRUE, time(nullptr) - 60);
    drain();
    EXPECT_STREQ(moxtel_stock_id_from_presence(corvax_buddy_get_presence(b)),
                 "moxtel-status-away-i");
    // The test does not end the idle state, yet the offline id carries no "-i" ending.
    loopback_inject_presence(account, "ids@render.test", "offline", nullptr);
    drain();
    EXPECT_STREQ(moxtel_stock_id_from_presence(corvax_buddy_get_presence(b)),
                 "moxtel-status-offline");
}

TEST_F(BlistRender, ExpanderRendererSizeAndProperty)
{
    GtkCellRenderer *r = moxtel_cell_renderer_expander_new();
    // A new renderer has a floating reference; sinking it makes the test the owner, so the unref
    // at the end releases it.
    g_object_ref_sink(r);
    gint size = 0;
    // The size comes from the theme, so it is read from the tree view instead of being written
    // into the test. A size of 12 has to give a cell 12 wide and 16 high.
    gtk_widget_style_get(gtkblist()->treeview, "expander-size", &size, NULL);
    gint w = 0, h = 0;
    gtk_cell_renderer_get_size(r, gtkblist()->treeview, nullptr, nullptr, nullptr, &w, &h);
    EXPECT_EQ(w, size);
    EXPECT_EQ(h, size + 4);
    g_object_set(r, "expander-visible", TRUE, NULL);
    gboolean v = FALSE;
    g_object_get(r, "expander-visible", &v, NULL);
    EXPECT_TRUE(v);
    g_object_unref(r);
}

} // namespace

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
// Buddy-list themes: the theme file reader and the look of the rows under a theme.
#include <gtest/gtest.h>

#include <corvax/prefs.h>
#include <corvax/theme-manager.h>
#include <corvax/util.h>

#include <string>

#include "blist_env.h"
#include "debug_recorder.h"
#include "gtkblist-theme.h"
#include "loopback.h"
#include "testsupport.h"

using namespace blist_test;
using ostrel_test::write_file;

namespace {

// The colours are all different, so a value stored in the wrong place shows up in a check. The
// status text has no colour on purpose, to test the default. The XML declaration must be the very
// first thing in the file, so the raw string opens without a line break.
const char *const kTheme = R"(<?xml version="1.0" encoding="UTF-8"?>
<theme type="moxtel buddy list" name="@NAME@" author="Ostrel tests" image="preview.png">
  <description>Dark rows, bright names</description>
  <blist color="#101820"/>
  <groups>
    <expanded font="Sans Bold 11" color="#ffcc00" background="#203040"/>
    <collapsed font="Sans Italic 10" color="#ff8800" background="#302010"/>
  </groups>
  <buddys>
    <placement status_icon="4" name="1" emblem="2" protocol_icon="3" buddy_icon="0"/>
    <background color="#0a0a30"/>
    <contact_text font="Serif 10" color="#aabbcc"/>
    <online_text font="Sans 10" color="#00ff00"/>
    <away_text font="Sans Italic 10" color="#ffff00"/>
    <offline_text font="Sans 9" color="#ff0000"/>
    <idle_text font="Mono 9" color="#888888"/>
    <message_text font="Sans Bold 10" color="#00ffff"/>
    <message_nick_said_text font="Sans Bold 10" color="#ff00ff"/>
    <status_text font="Sans 8"/>
  </buddys>
</theme>
)";

std::string theme_xml(const std::string &name = "Night")
{
    std::string xml = kTheme;
    // 6 is the length of the @NAME@ marker, which occurs once in the template.
    xml.replace(xml.find("@NAME@"), 6, name);
    return xml;
}

// Replaces the first match only. A text that is not found fails the test, since the case would
// otherwise run on unchanged XML and prove nothing. EXPECT is used because ASSERT cannot return
// from a function that gives back a value.
std::string replaced(std::string xml, const std::string &from, const std::string &to)
{
    size_t at = xml.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        xml.replace(at, from.size(), to);
    return xml;
}

CorvaxThemeLoader *loader() { return corvax_theme_manager_get_loader("blist"); }

class BlistThemeFile : public ::testing::Test {
protected:
    // Writes the text over the theme.xml of the previous call and loads it. The loader is given
    // the folder, not the file. A theme that comes back belongs to the caller, who releases it
    // with g_object_unref; a rejected file gives null.
    CorvaxTheme *build(const std::string &xml)
    {
        write_file(dir.file("theme.xml"), xml);
        return corvax_theme_loader_build(loader(), dir.path().c_str());
    }
    ostrel_test::TempDir dir;
    ostrel_test::DebugRecorder log;
};

TEST_F(BlistThemeFile, AWholeFileGivesEveryValue)
{
    ASSERT_NE(loader(), nullptr); // registered by the friends list
    CorvaxTheme *t = build(theme_xml());
    ASSERT_NE(t, nullptr);
    MoxtelBlistTheme *theme = MOXTEL_BLIST_THEME(t);
    EXPECT_STREQ(corvax_theme_get_name(t), "Night");
    // The theme reports the loader's type, not the "moxtel buddy list" written in the file.
    EXPECT_STREQ(corvax_theme_get_type_string(t), "blist");
    EXPECT_STREQ(corvax_theme_get_author(t), "Ostrel tests");
    EXPECT_STREQ(corvax_theme_get_description(t), "Dark rows, bright names");
    EXPECT_STREQ(corvax_theme_get_dir(t), dir.path().c_str());
    // GdkColor has 16 bits per channel, so a two-digit value is doubled: the red 10 of #101820
    // becomes 0x1010, and a 30 becomes 0x3030.
    EXPECT_EQ(moxtel_blist_theme_get_background_color(theme)->red, 0x1010);
    // The contact colour comes from the background element inside buddys, #0a0a30, and not from
    // the colour of contact_text.
    EXPECT_EQ(moxtel_blist_theme_get_contact_color(theme)->blue, 0x3030);
    EXPECT_EQ(moxtel_blist_theme_get_expanded_background_color(theme)->green, 0x3030);
    EXPECT_EQ(moxtel_blist_theme_get_collapsed_background_color(theme)->red, 0x3030);
    MoxtelBlistLayout *layout = moxtel_blist_theme_get_layout(theme);
    EXPECT_EQ(layout->status_icon, 4);
    EXPECT_EQ(layout->buddy_icon, 0);
    EXPECT_TRUE(layout->show_status);
    MoxtelThemeFont *expanded = moxtel_blist_theme_get_expanded_text_info(theme);
    EXPECT_STREQ(moxtel_theme_font_get_font_face(expanded), "Sans Bold 11");
    EXPECT_STREQ(moxtel_theme_font_get_color_describe(expanded), "#ffcc00");
    // A text element without a colour is black.
    EXPECT_STREQ(moxtel_theme_font_get_color_describe(
                     moxtel_blist_theme_get_status_text_info(theme)),
                 "#000000");
    EXPECT_STREQ(moxtel_theme_font_get_color_describe(
                     moxtel_blist_theme_get_unread_message_nick_said_text_info(theme)),
                 "#ff00ff");
    // A complete file must load without a word from the loader.
    EXPECT_TRUE(log.of("gtkblist-theme-loader", 0).empty());
    g_object_unref(t);
}

TEST_F(BlistThemeFile, BrokenFilesGiveNoTheme)
{
    // The cases below rename only the start of a tag. That is enough to hide an element and keeps
    // the XML well formed, because those elements close themselves.
    const std::string xml = theme_xml();
    struct Case {
        const char *what;
        std::string xml;
        const char *warning; // nullptr: rejected without a word
    } cases[] = {
        {"another type", replaced(xml, "moxtel buddy list", "smiley theme"),
         "Missing attribute or problem with the root element\n"},
        {"no name", replaced(xml, "name=\"Night\"", ""),
         "Missing attribute or problem with the root element\n"},
        {"no blist", replaced(xml, "<blist color=\"#101820\"/>", ""),
         "Missing or problem with tags: <blist>.\n"},
        {"no expanded", replaced(xml, "<expanded", "<open"),
         "Missing or problem with tags: <groups> <expanded>.\n"},
        {"no collapsed", replaced(xml, "<collapsed", "<shut"),
         "Missing or problem with tags: <groups> <collapsed>.\n"},
        {"no placement", replaced(xml, "<placement", "<place"),
         "Missing or problem with tags: <buddys> <placement>.\n"},
        {"no background", replaced(xml, "<background", "<ground"),
         "Missing or problem with tags: <buddys> <background>.\n"},
        {"no nick-said text", replaced(xml, "<message_nick_said_text", "<nick_text"), nullptr},
        {"no status text", replaced(xml, "<status_text", "<state_text"), nullptr},
        {"not XML", "<theme type=", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder keeps everything it has heard, so it is emptied to stop one case's warning
        // from counting for the next.
        log.clear();
        // The loader's warning is checked below; a file that is no XML at all is the core's.
        ostrel_test::ExpectLog loader_warning("gtkblist-theme-loader", ostrel_test::LogLevel::Warning,
                                              "*", ostrel_test::ExpectLog::Optional);
        ostrel_test::ExpectLog not_xml("blist-loader", ostrel_test::LogLevel::Error,
                                       "Could not parse buddy list themes *",
                                       ostrel_test::ExpectLog::Optional);
        EXPECT_EQ(build(c.xml), nullptr);
        // The whole list is compared, so a second warning fails the case just as a missing one
        // does.
        std::vector<std::string> warnings = log.of("gtkblist-theme-loader", 0);
        if (c.warning != nullptr)
            EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
        else
            EXPECT_TRUE(warnings.empty());
    }
    // A folder without a theme file is no theme either.
    ostrel_test::TempDir empty;
    EXPECT_EQ(corvax_theme_loader_build(loader(), empty.path().c_str()), nullptr);
}

TEST_F(BlistThemeFile, PlacementDefaultsAndOddValues)
{
    // Missing attributes take the positions 0, 1, 2, 3, 4. A name of "x" reads as 0, a number too
    // large for an int stops at G_MAXINT, and -7 is kept as it is. Status is switched off only by
    // a written 0: the first case also has status_icon 0, but by default, and keeps show_status
    // TRUE.
    struct Case {
        const char *placement;
        MoxtelBlistLayout want;
    } cases[] = {
        {"<placement/>", {0, 1, 2, 3, 4, TRUE}},
        {"<placement status_icon=\"0\" name=\"x\"/>", {0, 0, 2, 3, 4, FALSE}},
        {"<placement emblem=\"99999999999\" buddy_icon=\"-7\"/>", {0, 1, G_MAXINT, 3, -7, TRUE}},
    };
    std::string xml = theme_xml();
    // This must match the placement line of the template letter for letter, or replaced() fails
    // the test.
    std::string original =
        "<placement status_icon=\"4\" name=\"1\" emblem=\"2\" protocol_icon=\"3\" buddy_icon=\"0\"/>";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.placement);
        CorvaxTheme *t = build(replaced(xml, original, c.placement));
        ASSERT_NE(t, nullptr);
        // The layout belongs to the theme, so it is read before the theme is released.
        MoxtelBlistLayout *l = moxtel_blist_theme_get_layout(MOXTEL_BLIST_THEME(t));
        EXPECT_EQ(l->status_icon, c.want.status_icon);
        EXPECT_EQ(l->text, c.want.text);
        EXPECT_EQ(l->emblem, c.want.emblem);
        EXPECT_EQ(l->protocol_icon, c.want.protocol_icon);
        EXPECT_EQ(l->buddy_icon, c.want.buddy_icon);
        EXPECT_EQ(l->show_status, c.want.show_status);
        g_object_unref(t);
    }
}

TEST(BlistThemeObject, GettersShareAndSettersCopy)
{
    auto *theme = MOXTEL_BLIST_THEME(g_object_new(MOXTEL_TYPE_BLIST_THEME, "type", "blist",
                                                  "name", "Plain", NULL));
    // The first member of GdkColor is the pixel value, so the 0xffff that follows is the red
    // channel.
    GdkColor red = {0, 0xffff, 0, 0};
    MoxtelThemeFont *mine = moxtel_theme_font_new("Sans 12", &red);
    EXPECT_STREQ(moxtel_theme_font_get_color_describe(mine), "#ff0000");
    moxtel_blist_theme_set_online_text_info(theme, mine);
    MoxtelThemeFont *stored = moxtel_blist_theme_get_online_text_info(theme);
    // The setter keeps a copy of its own, while the getter gives out that same stored object on
    // each call. The caller of the getter must not free it.
    EXPECT_NE(stored, mine);
    EXPECT_EQ(moxtel_blist_theme_get_online_text_info(theme), stored);
    // Both the face and the colour of the original are changed after it was stored, and the stored
    // copy must keep the old values.
    moxtel_theme_font_set_font_face(mine, "Serif 8");
    moxtel_theme_font_set_color(mine, nullptr);
    EXPECT_EQ(moxtel_theme_font_get_color_describe(mine), nullptr);
    EXPECT_STREQ(moxtel_theme_font_get_font_face(stored), "Sans 12");
    EXPECT_STREQ(moxtel_theme_font_get_color_describe(stored), "#ff0000");
    // The same through the property.
    gpointer through = nullptr;
    // The property returns the stored pointer without copying, so there is nothing to free here
    // either.
    g_object_get(theme, "online", &through, NULL);
    EXPECT_EQ(through, stored);
    MoxtelBlistLayout layout = {4, 3, 2, 1, 0, TRUE};
    g_object_set(theme, "layout", &layout, NULL);
    // The local struct is changed after it was handed over. The theme still answers 3, which shows
    // that the property copies the layout.
    layout.text = 9;
    EXPECT_EQ(moxtel_blist_theme_get_layout(theme)->text, 3);
    moxtel_theme_font_free(mine);
    g_object_unref(theme);
}

// Rows under a theme found in the member's theme folder, then back to the built-in look.
class BlistThemeRows : public ::testing::Test {
protected:
    // The file has to be in place before the refresh, since that is when the manager finds themes.
    // The folder follows the pattern themes, theme name, moxtel, blist.
    void SetUp() override
    {
        std::string folder = std::string(corvax_user_dir()) + "/themes/Night/moxtel/blist";
        g_mkdir_with_parents(folder.c_str(), 0700);
        write_file(folder + "/theme.xml", theme_xml());
        corvax_theme_manager_refresh();
        corvax_prefs_set_bool("/moxtel/blist/show_buddy_icons", FALSE);
        corvax_prefs_set_bool("/moxtel/blist/show_offline_buddies", TRUE);
        corvax_blist_set_visible(TRUE);
    }
    void TearDown() override
    {
        // The built-in look is put back so that the theme does not reach into tests that run
        // later.
        moxtel_blist_set_theme(nullptr);
        wipe();
    }
    // Gives the object the theme manager holds, not a copy, so it is not released here and a
    // change made through it stays in place for the next call.
    MoxtelBlistTheme *night()
    {
        return MOXTEL_BLIST_THEME(corvax_theme_manager_find_theme("Night", "blist"));
    }
};

// Gives null both when the node has no row and when its row has no background colour. Otherwise
// the colour is a copy that the caller frees with gdk_color_free.
GdkColor *row_bgcolor(CorvaxBlistNode *node)
{
    GtkTreeIter iter;
    GdkColor *color = nullptr;
    if (row_iter(node, &iter))
        gtk_tree_model_get(model(), &iter, BGCOLOR_COLUMN, &color, -1);
    return color;
}

TEST_F(BlistThemeRows, FontsColoursAndBackgroundsFollowTheTheme)
{
    CorvaxAccount *a = new_account("me@theme.test/");
    CorvaxBuddy *on = friend_of(a, "ann@theme.test", "Ann", "available");
    CorvaxBuddy *away = friend_of(a, "bo@theme.test", "Bo", "away");
    CorvaxBuddy *off = friend_of(a, "cy@theme.test", "Cy", nullptr);
    loopback_inject_presence(a, "bo@theme.test", "away", "back in ten");
    drain(11000);
    ASSERT_NE(night(), nullptr);
    // The theme is set after the rows exist, so rows already in the list have to take on the new
    // look.
    moxtel_blist_set_theme(night());
    EXPECT_STREQ(corvax_prefs_get_string("/moxtel/blist/theme"), "Night");
    drain();

    CorvaxBlistNode *on_row = on->node.parent; // a collapsed contact shows its buddy
    EXPECT_EQ(row_markup(on_row), "<span font_desc='Sans 10' color='#00ff00'>Ann</span>");
    // Bo has the message "back in ten", yet his row is expected to hold the name alone, without a
    // status line.
    EXPECT_EQ(row_markup(away->node.parent),
              "<span font_desc='Sans Italic 10' color='#ffff00'>Bo</span>");
    EXPECT_EQ(row_markup(off->node.parent),
              "<span font_desc='Sans 9' color='#ff0000'>Cy</span>");
    GdkColor *bg = row_bgcolor(on_row);
    ASSERT_NE(bg, nullptr);
    // The row background is the contact colour of the theme, #0a0a30, whose blue 30 reads as
    // 0x3030.
    EXPECT_EQ(bg->blue, 0x3030);
    gdk_color_free(bg);

    // Group rows: the expanded title font and background.
    CorvaxBlistNode *group = on_row->parent;
    std::string title = row_markup(group);
    // A match at position 0 means the markup starts with this span. What follows the group name is
    // left open.
    EXPECT_EQ(title.rfind("<span foreground='#ffcc00' font_desc='Sans Bold 11'><b>", 0), 0u)
        << title;
    bg = row_bgcolor(group);
    ASSERT_NE(bg, nullptr);
    // This is the green 30 of the expanded background #203040, which shows that the group is open.
    // The collapsed one, #302010, would give 0x2020.
    EXPECT_EQ(bg->green, 0x3030);
    gdk_color_free(bg);

    // The status line of a two-line row takes the status font.
    gchar *two = moxtel_blist_get_name_markup(away, FALSE, FALSE);
    // The theme names no colour for the status text, so the default black appears here.
    EXPECT_NE(std::string(two).find("<small><span font_desc='Sans 8' foreground='#000000'>"),
              std::string::npos)
        << two;
    g_free(two);

    // The built-in look again.
    moxtel_blist_set_theme(nullptr);
    drain();
    // Without a theme the span stays, but its font description is empty and it has no colour.
    EXPECT_EQ(row_markup(on_row), "<span font_desc=''>Ann</span>");
    EXPECT_EQ(row_bgcolor(on_row), nullptr);
}

TEST_F(BlistThemeRows, LayoutOrdersTheCells)
{
    moxtel_blist_set_theme(night());
    // The list is new but the cells in it belong to the column, so only the list is freed.
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtkblist()->text_column));
    // Two expanders, then the buddy picture (0), text and idle (1), emblem (2), protocol (3),
    // status picture (4).
    ASSERT_EQ(g_list_length(cells), 8u);
    // Counting from 0, the expanders are cells 0 and 1, the buddy picture is 2 and the text is 3.
    // Text and idle share a position, which makes eight cells for five positions and two
    // expanders.
    EXPECT_EQ(g_list_nth_data(cells, 3), gtkblist()->text_rend);
    g_list_free(cells);

    // Two elements at one position: the first of them wins.
    MoxtelBlistLayout clash = {1, 1, 2, 3, 4, TRUE};
    moxtel_blist_theme_set_layout(night(), &clash);
    // The theme is set again because the cells are arranged when a theme is applied.
    moxtel_blist_set_theme(night());
    cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtkblist()->text_column));
    EXPECT_EQ(g_list_length(cells), 6u); // expanders, status, emblem, protocol, buddy
    EXPECT_EQ(g_list_find(cells, gtkblist()->text_rend), nullptr);
    g_list_free(cells);
    // Leave the found theme as it was read.
    MoxtelBlistLayout back = {4, 1, 2, 3, 0, TRUE};
    moxtel_blist_theme_set_layout(night(), &back);
}

TEST_F(BlistThemeRows, AScreenshotUnderTheTheme)
{
    CorvaxAccount *a = new_account("shot@theme.test/");
    friend_of(a, "ann@theme.test", "Ann Harbour", "available");
    friend_of(a, "bo@theme.test", "Bo Builder", "away");
    friend_of(a, "ed@theme.test", "Ed Quill", nullptr);
    loopback_inject_presence(a, "bo@theme.test", "away", "back in ten");
    drain(11000);
    moxtel_blist_set_theme(night());
    // Ed is offline, and the offline group may be collapsed, so everything is opened for the
    // picture.
    gtk_tree_view_expand_all(GTK_TREE_VIEW(gtkblist()->treeview));
    // This checks only that a picture could be saved. Its contents are not compared with anything.
    EXPECT_TRUE(save_window_picture(260, 360, "blist-theme-screenshot.png"));
}

} // namespace

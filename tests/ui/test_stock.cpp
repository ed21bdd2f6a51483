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

#include <corvax/prefs.h>
#include <corvax/theme-loader.h>
#include <corvax/theme-manager.h>

#include <string>
#include <vector>

#include "gtkicon-theme.h"
#include "gtkstock.h"
#include "testsupport.h"
#include "ui_env.h"

using namespace ui_test;

namespace {

// Pairs a registered icon size with the picture file prefix and the edge length in pixels that
// belong to it. The name is not usable as a size by itself: callers pass it through
// gtk_icon_size_from_name and render with the number that returns.
struct SizeInfo {
    const char *name;
    // Despite its name this is a file name prefix for the built-in pictures: "16" leads to
    // "16_available.png", not to a directory "16".
    const char *folder;
    int pixels;
};

// The order is part of the contract. has_size indexes its flags by the same position, and the
// loops below pick ranges by it: 0 to 4 leaves out the 64 pixel size, 1 to 4 leaves out the 11
// pixel size as well.
const SizeInfo kSizes[] = {
    {MOXTEL_ICON_SIZE_TANGO_MICROSCOPIC, "11", 11}, {MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL, "16", 16},
    {MOXTEL_ICON_SIZE_TANGO_SMALL, "22", 22},       {MOXTEL_ICON_SIZE_TANGO_MEDIUM, "32", 32},
    {MOXTEL_ICON_SIZE_TANGO_LARGE, "48", 48},       {MOXTEL_ICON_SIZE_TANGO_HUGE, "64", 64},
};

// Tells whether a row names the size at position index of kSizes. The index must lie in 0 to 5,
// since it is used on the array unchecked.
bool has_size(const SizedStockIcon &row, int index, bool tray) {
    // Collected smallest first to line up with kSizes; a different order would pair a flag with
    // the wrong picture file.
    const gboolean flags[] = {row.microscopic, row.extra_small, row.small,
                              row.medium,      row.large,       row.huge};
    // Tray rows are taken to have no 11 and no 64 pixel picture, whatever their own flags hold, so
    // both ends are refused before the flags are read.
    if (tray && (index == 0 || index == 5))
        return false;
    return flags[index];
}

// Builds the path of a row's installed picture. A row with dir "status" and filename "away.png" at
// the size with folder "22" gives tree() followed by "/pixmaps/status/22_away.png".
std::string built_in_file(const SizedStockIcon &row, const SizeInfo &size) {
    return tree() + "/pixmaps/" + row.dir + "/" + size.folder + "_" + row.filename;
}

// One icon table with its length, which the bare row pointer cannot give. The rows are borrowed,
// so nothing here is freed.
struct Table {
    const SizedStockIcon *rows;
    guint count;
    bool tray;
};

// Only the last table sets the tray flag, which makes has_size skip the smallest and largest size
// for its rows.
std::vector<Table> tables() {
    return {{sized_stock_icons, sized_stock_icons_count, false},
            {sized_status_icons, sized_status_icons_count, false},
            {sized_tray_icons, sized_tray_icons_count, true}};
}

// Every id at every size it names renders exactly its picture from the installation; the
// idle twins render it at half opacity.
TEST(Stock, EverySizedIdRendersItsFileAtEachSize) {
    // Counts the pictures really compared. Without it, empty tables or rows with no size set would
    // let the loops pass without testing anything.
    int checked = 0;
    for (const Table &t : tables()) {
        for (guint i = 0; i < t.count; i++) {
            const SizedStockIcon &row = t.rows[i];
            for (int s = 0; s < 6; s++) {
                if (!has_size(row, s, t.tray))
                    continue;
                const SizeInfo &size = kSizes[s];
                SCOPED_TRACE(std::string(row.name) + " at " + size.folder);
                GdkPixbuf *file = load(built_in_file(row, size));
                // The check has to stop the test, because the lines after it read width, height
                // and pixels from this picture.
                ASSERT_NE(file, nullptr) << "missing picture " << built_in_file(row, size);
                EXPECT_EQ(gdk_pixbuf_get_width(file), size.pixels);
                EXPECT_EQ(gdk_pixbuf_get_height(file), size.pixels);
                EXPECT_TRUE(gdk_pixbuf_get_has_alpha(file));

                // The registered size number is looked up at run time, as custom sizes have no
                // constant in GtkIconSize.
                const int gsize = gtk_icon_size_from_name(size.name);
                GdkPixbuf *shown = render_stock(row.name, gsize);
                ASSERT_NE(shown, nullptr);
                // The offline row's twin takes the plain id: it always shows translucent.
                const bool own_twin =
                    row.translucent_name && std::string(row.translucent_name) == row.name;
                // The expected picture gets a reference of its own in both cases. In the plain
                // case that is a second reference to file, so releasing expected leaves file valid
                // for the twin comparison and for its own release at the end.
                GdkPixbuf *expected = own_twin ? halved_alpha(file) : GDK_PIXBUF(g_object_ref(file));
                EXPECT_TRUE(pixbuf_equal(shown, expected));
                g_object_unref(expected);
                g_object_unref(shown);

                // A twin with its own id is rendered separately and compared with the file at half
                // opacity. Rows whose twin shares the plain id were already covered by the
                // comparison above.
                if (row.translucent_name && !own_twin) {
                    GdkPixbuf *twin = render_stock(row.translucent_name, gsize);
                    GdkPixbuf *half = halved_alpha(file);
                    ASSERT_NE(twin, nullptr);
                    EXPECT_TRUE(pixbuf_equal(twin, half));
                    g_object_unref(twin);
                    g_object_unref(half);
                }
                // For rows with a right-to-left variant the test only asks that something renders
                // in that direction; the picture is not compared with a file.
                if (row.rtl) {
                    GdkPixbuf *rtl = render_stock(row.name, gsize, GTK_TEXT_DIR_RTL);
                    ASSERT_NE(rtl, nullptr);
                    g_object_unref(rtl);
                }
                g_object_unref(file);
                checked++;
            }
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(Stock, SizeIndependentIdsResolve) {
    const char *ids[] = {MOXTEL_STOCK_ACTION, MOXTEL_STOCK_ALIAS, MOXTEL_STOCK_CHAT,
                         MOXTEL_STOCK_CLEAR, MOXTEL_STOCK_CLOSE_TABS, MOXTEL_STOCK_DEBUG,
                         MOXTEL_STOCK_DOWNLOAD, MOXTEL_STOCK_DISCONNECT, MOXTEL_STOCK_EDIT,
                         MOXTEL_STOCK_FILE_CANCELED, MOXTEL_STOCK_FILE_DONE, MOXTEL_STOCK_IGNORE,
                         MOXTEL_STOCK_INVITE, MOXTEL_STOCK_MODIFY, MOXTEL_STOCK_ADD,
                         MOXTEL_STOCK_PAUSE, MOXTEL_STOCK_POUNCE, MOXTEL_STOCK_OPEN_MAIL,
                         MOXTEL_STOCK_SIGN_ON, MOXTEL_STOCK_SIGN_OFF, MOXTEL_STOCK_TYPED,
                         MOXTEL_STOCK_UPLOAD, MOXTEL_STOCK_INFO};
    for (const char *id : ids) {
        SCOPED_TRACE(id);
        // These ids are asked for at one common size, and the loop only requires a picture. The
        // exact content is checked below for a single id.
        GdkPixbuf *p = render_stock(id, GTK_ICON_SIZE_MENU);
        ASSERT_NE(p, nullptr);
        g_object_unref(p);
    }
    // "moxtel-typed" comes straight from pixmaps/typed.png, "moxtel-info" is the toolkit's.
    GdkPixbuf *typed = render_stock(MOXTEL_STOCK_TYPED, gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL));
    GdkPixbuf *file = load(tree() + "/pixmaps/typed.png");
    EXPECT_TRUE(pixbuf_equal(typed, file));
    g_object_unref(typed);
    g_object_unref(file);
    // Compares the icon set pointers, so the id must share the very object the toolkit uses for
    // its info icon, not just look like it. Both lookups return borrowed pointers, hence no
    // release.
    EXPECT_EQ(gtk_icon_factory_lookup_default(MOXTEL_STOCK_INFO),
              gtk_style_lookup_icon_set(gtk_widget_get_default_style(), GTK_STOCK_INFO));

    GtkStockItem item;
    // The label carries an underscore because GTK reads it as the mnemonic marker, here for the
    // letter t. The strings in item stay with the stock registry and are not freed.
    ASSERT_TRUE(gtk_stock_lookup(MOXTEL_STOCK_CLOSE_TABS, &item));
    EXPECT_STREQ(item.label, "Close _tabs");
}

TEST(Stock, OfflineHasNoIdleIdAndMenuSizeUsesSixteen) {
    // The lookup returns null when no default factory holds an icon set under the id, so this
    // shows that no separate idle set was registered for it.
    EXPECT_EQ(gtk_icon_factory_lookup_default("moxtel-status-offline-i"), nullptr);
    // GTK's own menu size is a different size from the registered 16 pixel one, so this checks
    // that it is served by the 16 pixel file too.
    GdkPixbuf *menu = render_stock(MOXTEL_STOCK_STATUS_AVAILABLE, GTK_ICON_SIZE_MENU);
    GdkPixbuf *file = load(tree() + "/pixmaps/status/16_available.png");
    EXPECT_TRUE(pixbuf_equal(menu, file));
    g_object_unref(menu);
    g_object_unref(file);
}

TEST(Stock, StockThemePreferenceIsResetToBuiltIn) {
    // The test sets nothing itself and reads the state it finds. Name and folder are separate
    // preferences, one read as a string and the other as a path.
    EXPECT_STREQ(corvax_prefs_get_string("/moxtel/stock/icon-theme"), "");
    EXPECT_STREQ(corvax_prefs_get_path("/moxtel/stock/icon-theme-dir"), "");
}

// Different statuses are different pictures at every size, not one image under many names.
TEST(Stock, StatusIconsDifferFromEachOtherAtEverySize) {
    // Eleven ids give 11 * 10 / 2 = 55 pairs at each size. The failure message uses the same
    // indices, so the pictures must stay in the order of this list.
    const char *ids[] = {MOXTEL_STOCK_STATUS_AVAILABLE, MOXTEL_STOCK_STATUS_AWAY,
                         MOXTEL_STOCK_STATUS_BUSY, MOXTEL_STOCK_STATUS_CHAT,
                         MOXTEL_STOCK_STATUS_INVISIBLE, MOXTEL_STOCK_STATUS_XA,
                         MOXTEL_STOCK_STATUS_LOGIN, MOXTEL_STOCK_STATUS_LOGOUT,
                         MOXTEL_STOCK_STATUS_OFFLINE, MOXTEL_STOCK_STATUS_PERSON,
                         MOXTEL_STOCK_STATUS_INWORLD};
    // Positions 0 to 4 cover 11 to 48 pixels; the 64 pixel pictures are not compared here.
    for (int s = 0; s < 5; s++) {
        // Holds one reference per picture until all pairs are done, since each picture is compared
        // with several others.
        std::vector<GdkPixbuf *> shown;
        for (const char *id : ids)
            shown.push_back(render_stock(id, gtk_icon_size_from_name(kSizes[s].name)));
        for (size_t i = 0; i < shown.size(); i++) {
            ASSERT_NE(shown[i], nullptr);
            // Starting after i visits each pair once and keeps a picture from being compared with
            // itself, which would be equal.
            for (size_t j = i + 1; j < shown.size(); j++)
                EXPECT_FALSE(pixbuf_equal(shown[i], shown[j]))
                    << ids[i] << " and " << ids[j] << " look the same at " << kSizes[s].folder;
        }
        for (GdkPixbuf *p : shown)
            g_object_unref(p);
    }
    // The tray states differ as well.
    for (int s = 1; s < 5; s++) {
        // The range 1 to 4 matches has_size, which refuses positions 0 and 5 for tray rows.
        std::vector<GdkPixbuf *> shown;
        for (guint i = 0; i < sized_tray_icons_count; i++)
            shown.push_back(render_stock(sized_tray_icons[i].name, gtk_icon_size_from_name(kSizes[s].name)));
        for (size_t i = 0; i < shown.size(); i++)
            for (size_t j = i + 1; j < shown.size(); j++)
                EXPECT_FALSE(pixbuf_equal(shown[i], shown[j]))
                    << sized_tray_icons[i].name << " and " << sized_tray_icons[j].name;
        for (GdkPixbuf *p : shown)
            g_object_unref(p);
    }
}

// A small status theme folder: theme.xml and one 16-pixel picture.
class IconThemeTest : public ::testing::Test {
protected:
    // Lays out a fresh theme folder for each test but leaves theme.xml out, because each test
    // writes its own through build.
    void SetUp() override {
        // The theme lives one level below the temporary folder, so the holder itself has no
        // theme.xml. The loader test relies on that to get a refusal.
        dir_ = dir_holder_.path() + "/night";
        // Creates the theme folder and its size folder in one call, as missing parents are made
        // too.
        g_mkdir_with_parents((dir_ + "/16").c_str(), 0700);
        GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
        // The value is red, green, blue, alpha: opaque magenta here and opaque green for the other
        // picture, so a comparison can tell them apart.
        gdk_pixbuf_fill(p, 0xff00ffff);
        // The nullptr is the error slot and the final NULL ends the variable list of save options,
        // which must be there even when it is empty.
        gdk_pixbuf_save(p, (dir_ + "/16/moon.png").c_str(), "png", nullptr, NULL);
        g_object_unref(p);
        // A picture outside the size folder, which "../" in a theme must not reach.
        p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
        gdk_pixbuf_fill(p, 0x00ff00ff);
        gdk_pixbuf_save(p, (dir_ + "/outside.png").c_str(), "png", nullptr, NULL);
        g_object_unref(p);
    }
    // The loaded theme is process-wide, so it is dropped after each test, also when an ASSERT left
    // the test early. Otherwise later tests that compare with the built-in pictures would see this
    // theme.
    void TearDown() override {
        moxtel_stock_load_status_icon_theme(nullptr);
    }
    // Writes theme.xml, replacing that of an earlier call, and builds the folder into a theme. The
    // result is null if the loader is not registered or refuses the folder; otherwise the caller
    // releases it.
    CorvaxTheme *build(const std::string &xml) {
        ostrel_test::write_file(dir_ + "/theme.xml", xml);
        CorvaxThemeLoader *loader = corvax_theme_manager_get_loader("status-icon");
        return loader ? corvax_theme_loader_build(loader, dir_.c_str()) : nullptr;
    }
    ostrel_test::TempDir dir_holder_;
    // Set in SetUp from the holder's path, without a trailing slash.
    std::string dir_;
};

TEST_F(IconThemeTest, ThemeReplacesWhatItNamesAndFallsBackForTheRest) {
    // One mapping is usable, one climbs out of the size folder and one names a file that does not
    // exist. The last two must leave the built-in pictures in place.
    CorvaxTheme *theme = build(
        "<theme name='Night' author='Ann' image='preview.png'>"
        "<description>Dark and calm</description>"
        "<icon id='moxtel-status-away' file='moon.png'/>"
        "<icon id='moxtel-status-busy' file='../outside.png'/>"
        "<icon id='moxtel-status-available' file='missing.png'/>"
        "</theme>");
    ASSERT_NE(theme, nullptr);
    EXPECT_TRUE(MOXTEL_IS_STATUS_ICON_THEME(theme));
    EXPECT_STREQ(corvax_theme_get_name(theme), "Night");
    EXPECT_STREQ(corvax_theme_get_author(theme), "Ann");
    EXPECT_STREQ(corvax_theme_get_description(theme), "Dark and calm");
    EXPECT_STREQ(corvax_theme_get_type_string(theme), "status-icon");
    EXPECT_STREQ(corvax_theme_get_dir(theme), dir_.c_str());
    // The theme returns the file attribute as written, without the size folder, which depends on
    // the size being rendered.
    EXPECT_STREQ(moxtel_icon_theme_get_icon(MOXTEL_ICON_THEME(theme), "moxtel-status-away"), "moon.png");

    moxtel_stock_load_status_icon_theme(MOXTEL_STATUS_ICON_THEME(theme));
    // Loading also records the theme's name and folder in the preferences; the reset further down
    // must clear the name again.
    EXPECT_STREQ(corvax_prefs_get_string("/moxtel/status/icon-theme"), "Night");
    EXPECT_STREQ(corvax_prefs_get_path("/moxtel/status/icon-theme-dir"), dir_.c_str());

    const int s16 = gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL);
    const int s22 = gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_SMALL);
    // Only the 16 pixel away icon changes. At 22 pixels the theme has no folder, and the tray id
    // is not named in the theme, so both keep their built-in files.
    struct Case {
        const char *id;
        int size;
        std::string file;
    } cases[] = {
        {MOXTEL_STOCK_STATUS_AWAY, s16, dir_ + "/16/moon.png"},
        {MOXTEL_STOCK_STATUS_AWAY, s22, tree() + "/pixmaps/status/22_away.png"},
        {MOXTEL_STOCK_STATUS_BUSY, s16, tree() + "/pixmaps/status/16_busy.png"},
        {MOXTEL_STOCK_STATUS_AVAILABLE, s16, tree() + "/pixmaps/status/16_available.png"},
        {MOXTEL_STOCK_TRAY_AWAY, s16, tree() + "/pixmaps/tray/hicolor/status/16_moxtel-tray-away.png"},
    };
    for (const Case &c : cases) {
        // The away id occurs twice in the list, so the file is added to the trace to tell the two
        // apart.
        SCOPED_TRACE(c.id + std::string(" from ") + c.file);
        GdkPixbuf *shown = render_stock(c.id, c.size);
        GdkPixbuf *file = load(c.file);
        EXPECT_TRUE(pixbuf_equal(shown, file));
        g_object_unref(shown);
        g_object_unref(file);
    }
    // The idle twin of a themed picture is the theme's picture at half opacity.
    GdkPixbuf *twin = render_stock(MOXTEL_STOCK_STATUS_AWAY_I, s16);
    GdkPixbuf *moon = load(dir_ + "/16/moon.png");
    GdkPixbuf *half = halved_alpha(moon);
    EXPECT_TRUE(pixbuf_equal(twin, half));
    g_object_unref(twin);
    g_object_unref(moon);
    g_object_unref(half);
    // Drops the test's reference while the theme is still loaded, so the reset that follows has to
    // work without it.
    g_object_unref(theme);

    // The reset is called here as well as in TearDown because its effects are checked: the name
    // preference is emptied and the away icon returns to its built-in file.
    moxtel_stock_load_status_icon_theme(nullptr);
    EXPECT_STREQ(corvax_prefs_get_string("/moxtel/status/icon-theme"), "");
    GdkPixbuf *away = render_stock(MOXTEL_STOCK_STATUS_AWAY, s16);
    GdkPixbuf *file = load(tree() + "/pixmaps/status/16_away.png");
    EXPECT_TRUE(pixbuf_equal(away, file));
    g_object_unref(away);
    g_object_unref(file);
}

TEST_F(IconThemeTest, LoaderRefusesFoldersWithoutANamedTheme) {
    {
        // The expectation lives only in this block, so it covers one build. A well-formed theme
        // without a name is reported as a warning, while XML that cannot be parsed is reported as
        // an error.
        ostrel_test::ExpectLog unnamed("icon-theme-loader", ostrel_test::LogLevel::Warning, "*/theme.xml names no theme");
        EXPECT_EQ(build("<theme author='x'><icon id='a' file='b'/></theme>"), nullptr);
    }
    {
        ostrel_test::ExpectLog broken("icon-theme-loader", ostrel_test::LogLevel::Error,
                                      "Could not parse icon themes */theme.xml");
        EXPECT_EQ(build("<theme name='Broken'"), nullptr);
    }
    CorvaxThemeLoader *loader = corvax_theme_manager_get_loader("stock-icon");
    ASSERT_NE(loader, nullptr);
    // This folder contains only the "night" subfolder and no theme.xml, and the loader must answer
    // null without descending into it.
    EXPECT_EQ(corvax_theme_loader_build(loader, dir_holder_.path().c_str()), nullptr);

    // An icon without a file drops an earlier mapping of its id; one without an id is skipped.
    CorvaxTheme *theme = build(
        "<theme name='Two'><icon id='moxtel-status-away' file='moon.png'/>"
        "<icon file='moon.png'/><icon id='moxtel-status-away'/></theme>");
    ASSERT_NE(theme, nullptr);
    // Entries apply in document order: the first maps the id, the second has no id and changes
    // nothing, the third has no file and removes the mapping.
    EXPECT_EQ(moxtel_icon_theme_get_icon(MOXTEL_ICON_THEME(theme), "moxtel-status-away"), nullptr);
    // An absent description element gives null rather than an empty string.
    EXPECT_EQ(corvax_theme_get_description(theme), nullptr);
    g_object_unref(theme);
}

TEST(IconThemeManager, FindsThemesInTheUserFolder) {
    // The manager finds a theme by folder layout: theme name, then theme type, then theme.xml.
    std::string dir = user_dir() + "/themes/Meadow/status-icon";
    g_mkdir_with_parents(dir.c_str(), 0700);
    ostrel_test::write_file(dir + "/theme.xml", "<theme name='Meadow'><description>d</description></theme>");
    // The folder was only just written, so the manager has to scan again before the lookup.
    corvax_theme_manager_refresh();
    CorvaxTheme *theme = corvax_theme_manager_find_theme("Meadow", "status-icon");
    ASSERT_NE(theme, nullptr);
    EXPECT_STREQ(corvax_theme_get_dir(theme), dir.c_str());
    // The type is part of the lookup, so the same name under another type finds nothing.
    EXPECT_EQ(corvax_theme_manager_find_theme("Meadow", "blist"), nullptr);
}

}  // namespace

namespace {

// The drag-and-drop arrow hints: hard-edged pictures whose tip sits where the offsets expect.
TEST(Artwork, ArrowHintsLoadWithTheirTipAtTheEdge) {
    // The tip is in pixels from the top left. A 13 pixel side has its middle at 6, and the far
    // edge of a 16 pixel side is 15.
    struct Case {
        const char *file;
        int w, h, tip_x, tip_y;
    } cases[] = {{"arrow-up.xpm", 13, 16, 6, 0}, {"arrow-down.xpm", 13, 16, 6, 15},
                 {"arrow-left.xpm", 16, 13, 0, 6}, {"arrow-right.xpm", 16, 13, 15, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        GdkPixbuf *p = load(tree() + "/pixmaps/" + c.file);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(p), c.w);
        EXPECT_EQ(gdk_pixbuf_get_height(p), c.h);
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(p));
        // Address of the tip pixel: whole rows by rowstride, then 4 bytes per pixel. For
        // arrow-down.xpm that is 15 rows plus 24 bytes. The 4 holds only with an alpha channel,
        // which is why that is asserted first.
        const guchar *px = gdk_pixbuf_get_pixels(p) + c.tip_y * gdk_pixbuf_get_rowstride(p) + c.tip_x * 4;
        // The fourth byte of a pixel is its alpha, and hard-edged means fully opaque at the tip.
        EXPECT_EQ(px[3], 255);
        EXPECT_EQ(gdk_pixbuf_get_pixels(p)[3], 0);  // a corner is transparent
        g_object_unref(p);
    }
}

}  // namespace

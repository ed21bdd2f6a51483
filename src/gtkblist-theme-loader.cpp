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
#include "gtkblist-theme-loader.h"

#include <corvax/debug.h>
#include <corvax/xmlnode.h>

#include <climits>
#include <cstring>
#include <initializer_list>

#include "gtkblist-theme.h"

// Turns a folder's theme.xml into a MoxtelBlistTheme object. The class hook blist_loader_build
// checks the root element and hands the tree to read_body, which collects colours, fonts and the
// layout in a Read. When a required element is missing, read_body returns false and no theme
// object is created. Otherwise the collected values go to g_object_new as properties; the theme
// copies them, and the Read frees its own set when the build returns.
#define LOADER_CAT "gtkblist-theme-loader"

namespace {

// A parsed colour, allocated in the system colour map when there is a display; NULL when
// the attribute is missing or does not parse.
GdkColor *parse_color(xmlnode *node, const char *attr)
{
    // A null node counts as a missing attribute, so callers get NULL in both cases.
    const char *text = node != nullptr ? xmlnode_get_attrib(node, attr) : nullptr;
    GdkColor color;
    if (text == nullptr || !gdk_color_parse(text, &color))
        return nullptr;
    // Allocation fills in the colour's pixel value and accepts the nearest match when the exact
    // colour is not to be had. Without a display there is no colour map to ask, so the red, green
    // and blue values stand alone.
    if (gdk_display_get_default() != nullptr)
        gdk_colormap_alloc_color(gdk_colormap_get_system(), &color, FALSE, TRUE);
    // The local colour ends with this call, so the caller gets a heap copy and must release it
    // with gdk_color_free.
    return gdk_color_copy(&color);
}

// A text element's font and colour; the colour is black unless the element names one.
MoxtelThemeFont *parse_font(xmlnode *node)
{
    GdkColor *color = parse_color(node, "color");
    if (color == nullptr) {
        GdkColor black;
        gdk_color_parse("black", &black);
        if (gdk_display_get_default() != nullptr)
            gdk_colormap_alloc_color(gdk_colormap_get_system(), &black, FALSE, TRUE);
        color = gdk_color_copy(&black);
    }
    // The new font takes its own copy of the colour, which is why the local one is freed right
    // after. A missing "font" attribute gives a font with a NULL face.
    MoxtelThemeFont *font = moxtel_theme_font_new(xmlnode_get_attrib(node, "font"), color);
    gdk_color_free(color);
    return font;
}

// Reads a column number from an attribute; the fallback applies when the attribute is absent. Text
// that does not start with a number parses as 0, so "left" gives 0 and not the fallback.
int placement(xmlnode *node, const char *attr, int fallback)
{
    const char *text = xmlnode_get_attrib(node, attr);
    if (text == nullptr)
        return fallback;
    gint64 value = g_ascii_strtoll(text, nullptr, 10);
    // The 64-bit result is limited before it is narrowed: 99999999999 becomes INT_MAX instead of
    // wrapping to an unrelated number.
    return static_cast<int>(CLAMP(value, INT_MIN, INT_MAX));
}

// Logs the message and returns false, so that a failed check can report and leave in one return
// statement.
bool warn(const char *message)
{
    corvax_debug_warning(LOADER_CAT, "%s", message);
    return false;
}

// Owns what has been parsed so far. Its destructor covers success and failure alike, so read_body
// can return at any point without cleaning up. Pass it by reference: a copy would hold the same
// pointers and free them a second time.
struct Read {
    GdkColor *bgcolor = nullptr, *expanded_bg = nullptr, *collapsed_bg = nullptr,
             *contact_bg = nullptr;
    MoxtelThemeFont *expanded = nullptr, *collapsed = nullptr;
    MoxtelBlistLayout layout{0, 1, 2, 3, 4, TRUE};
    // contact, online, away, offline, idle, message, message_nick_said, status
    MoxtelThemeFont *texts[8] = {};

    ~Read()
    {
        for (GdkColor *c : {bgcolor, expanded_bg, collapsed_bg, contact_bg})
            if (c != nullptr)
                gdk_color_free(c);
        moxtel_theme_font_free(expanded);
        moxtel_theme_font_free(collapsed);
        for (MoxtelThemeFont *f : texts)
            moxtel_theme_font_free(f);
    }
};

// The order must match Read::texts and the indexes used in g_object_new: entry 3 is
// "offline_text", so texts[3] becomes the "offline" property.
const char *const text_elements[8] = {"contact_text", "online_text",  "away_text",
                                      "offline_text", "idle_text",    "message_text",
                                      "message_nick_said_text", "status_text"};

// Fills r from the tree and returns false at the first required element that is missing, leaving r
// partly filled for its destructor. Elements are required but their colour attributes are not: an
// absent or unreadable colour stays NULL.
bool read_body(xmlnode *root, Read &r)
{
    xmlnode *blist = xmlnode_get_child(root, "blist");
    if (blist == nullptr)
        return warn("Missing or problem with tags: <blist>.\n");
    r.bgcolor = parse_color(blist, "color");

    xmlnode *groups = xmlnode_get_child(root, "groups");
    xmlnode *sub = groups != nullptr ? xmlnode_get_child(groups, "expanded") : nullptr;
    if (sub == nullptr)
        return warn("Missing or problem with tags: <groups> <expanded>.\n");
    r.expanded = parse_font(sub);
    r.expanded_bg = parse_color(sub, "background");
    sub = xmlnode_get_child(groups, "collapsed");
    if (sub == nullptr)
        return warn("Missing or problem with tags: <groups> <collapsed>.\n");
    r.collapsed = parse_font(sub);
    r.collapsed_bg = parse_color(sub, "background");

    xmlnode *buddys = xmlnode_get_child(root, "buddys");
    sub = buddys != nullptr ? xmlnode_get_child(buddys, "placement") : nullptr;
    if (sub == nullptr)
        return warn("Missing or problem with tags: <buddys> <placement>.\n");
    r.layout.status_icon = placement(sub, "status_icon", 0);
    r.layout.text = placement(sub, "name", 1);
    r.layout.emblem = placement(sub, "emblem", 2);
    r.layout.protocol_icon = placement(sub, "protocol_icon", 3);
    r.layout.buddy_icon = placement(sub, "buddy_icon", 4);
    // The status is hidden when the attribute is present and reads as 0. With status_icon="0"
    // show_status is FALSE, with "2" it is TRUE, and without the attribute it is TRUE although the
    // column is then also 0.
    r.layout.show_status = xmlnode_get_attrib(sub, "status_icon") == nullptr ||
                           r.layout.status_icon != 0;

    sub = xmlnode_get_child(buddys, "background");
    if (sub == nullptr)
        return warn("Missing or problem with tags: <buddys> <background>.\n");
    r.contact_bg = parse_color(sub, "color");

    for (int i = 0; i < 8; i++) {
        sub = xmlnode_get_child(buddys, text_elements[i]);
        if (sub == nullptr)
            return false;
        r.texts[i] = parse_font(sub);
    }
    return true;
}

CorvaxTheme *blist_loader_build(const gchar *dir)
{
    g_return_val_if_fail(dir != NULL, NULL);

    gchar *filename = g_build_filename(dir, "theme.xml", NULL);
    // A folder without a regular theme.xml is simply not a theme here, so it yields NULL before
    // the XML reader is called and without a warning from this loader.
    const gboolean present = g_file_test(filename, G_FILE_TEST_IS_REGULAR);
    g_free(filename);
    if (!present)
        return nullptr;
    xmlnode *root = xmlnode_from_file(dir, "theme.xml", "buddy list themes", "blist-loader");
    if (root == nullptr)
        return nullptr;

    const char *name = xmlnode_get_attrib(root, "name");
    const char *type = xmlnode_get_attrib(root, "type");
    // Declared outside the branch because its values must live until g_object_new has copied them.
    Read r;
    bool ok;
    if (name == nullptr || type == nullptr || std::strcmp(type, "moxtel buddy list") != 0)
        ok = warn("Missing attribute or problem with the root element\n");
    else
        ok = read_body(root, r);

    MoxtelBlistTheme *theme = nullptr;
    if (ok) {
        xmlnode *desc = xmlnode_get_child(root, "description");
        gchar *description = desc != nullptr ? xmlnode_get_data(desc) : nullptr;
        // Colours, fonts and the address of the local layout are lent for this call; the theme's
        // property setters make the copies. The property names must match those installed by the
        // theme class, and NULL ends the list.
        theme = MOXTEL_BLIST_THEME(g_object_new(
            MOXTEL_TYPE_BLIST_THEME, "type", "blist", "name", name, "author",
            xmlnode_get_attrib(root, "author"), "image", xmlnode_get_attrib(root, "image"),
            "directory", dir, "description", description, "background-color", r.bgcolor,
            "layout", &r.layout, "expanded-color", r.expanded_bg, "expanded-text", r.expanded,
            "collapsed-color", r.collapsed_bg, "collapsed-text", r.collapsed, "contact-color",
            r.contact_bg, "contact", r.texts[0], "online", r.texts[1], "away", r.texts[2],
            "offline", r.texts[3], "idle", r.texts[4], "message", r.texts[5],
            "message_nick_said", r.texts[6], "status", r.texts[7], NULL));
        g_free(description);
    }
    // Freed after the last use of name, type and the other attributes, on the failed path as well.
    xmlnode_free(root);
    return theme != nullptr ? CORVAX_THEME(theme) : nullptr;
}

void loader_class_init(gpointer klass, gpointer)
{
    // Installs the build function in the class, which is how code that knows just the base loader
    // type reaches it.
    CORVAX_THEME_LOADER_CLASS(klass)->corvax_theme_loader_build = blist_loader_build;
}

} // namespace

extern "C" GType moxtel_blist_theme_loader_get_type(void)
{
    static gsize type = 0;
    // The type is registered once even if several threads arrive together; later calls return the
    // stored id.
    if (g_once_init_enter(&type)) {
        static const GTypeInfo info = {sizeof(MoxtelBlistThemeLoaderClass), nullptr, nullptr,
                                       loader_class_init, nullptr, nullptr,
                                       sizeof(MoxtelBlistThemeLoader), 0, nullptr, nullptr};
        g_once_init_leave(&type, g_type_register_static(CORVAX_TYPE_THEME_LOADER,
                                                        "MoxtelBlistThemeLoader", &info,
                                                        static_cast<GTypeFlags>(0)));
    }
    return type;
}

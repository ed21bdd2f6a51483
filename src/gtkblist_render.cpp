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
#include <glib/gi18n-lib.h>

#include <cstring>
#include <ctime>

#include <corvax/account.h>
#include <corvax/buddyicon.h>
#include <corvax/debug.h>
#include <corvax/imgstore.h>
#include <corvax/prefs.h>
#include <corvax/privacy.h>
#include <corvax/vexo.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include "gtkblist-private.h"
#include "gtkblist-theme.h"
#include "gtkcellrendererexpander.h"
#include "gtkutils.h"
#include "ostrel/gtknotification.h"

// Produces what the friend list's cells display: markup for names, idle times, chats and groups,
// plus status pictures, emblems and avatars. moxtel_blist_build_layout binds cell renderers to the
// model columns, and the other functions compute values from a node, its presence and the current
// theme. Theme data may be absent, so the text functions have fallbacks. Emblem files are shared
// through one cache, which moxtel_blist_emblems_init must create before sharing takes effect and
// moxtel_blist_emblems_uninit takes apart. Strings and pictures returned to callers are theirs to
// free or unreference.
#define BLIST_CAT "gtkblist"

namespace {

// An entry lasts as long as somebody holds its picture: a weak reference removes it when the last
// user lets go. While the table is null, load_emblem still works but reads the file on each call.
GHashTable *cached_emblems = nullptr; // file path -> picture (not referenced by the table)

gboolean pref_bool(const char *name) { return corvax_prefs_get_bool(name); }

// A theme font's face for a markup attribute (escaped; empty without one).
gchar *font_face(MoxtelThemeFont *font)
{
    const char *face = font != nullptr ? moxtel_theme_font_get_font_face(font) : nullptr;
    return g_markup_escape_text(face != nullptr ? face : "", -1);
}

// A theme font's colour text, or fallback when there is none.
const char *font_color(MoxtelThemeFont *font, const char *fallback)
{
    const char *color = font != nullptr ? moxtel_theme_font_get_color_describe(font) : nullptr;
    return color != nullptr ? color : fallback;
}

// Null when there is no account or its protocol plugin is not found; callers then skip protocol
// details or show no icon.
CorvaxPluginProtocolInfo *protocol_of(CorvaxAccount *account)
{
    if (account == nullptr)
        return nullptr;
    CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(account));
    return vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
}

// Runs when a cached picture goes away. The path is the table's own key, and removing the entry
// frees it, so it must not be used afterwards.
void emblem_finalized(gpointer path, GObject *)
{
    if (cached_emblems != nullptr)
        g_hash_table_remove(cached_emblems, path);
}

// Declared separately because the attribute cannot follow the parameter list of a definition. It
// makes the compiler warn about a call without the closing NULL, which the argument loop depends
// on.
GdkPixbuf *load_emblem(const char *first, ...) G_GNUC_NULL_TERMINATED;

// The picture at install folder/pixmaps/parts..., shared through the cache.
GdkPixbuf *load_emblem(const char *first, ...)
{
    va_list args;
    va_start(args, first);
    GString *path = g_string_new(wcorvax_install_dir());
    g_string_append(path, G_DIR_SEPARATOR_S "pixmaps");
    // With "emotes", "small" and "mobile.png" this yields the install folder followed by pixmaps,
    // emotes, small and mobile.png, joined by the platform's separator. The finished path doubles
    // as the cache key.
    for (const char *part = first; part != nullptr; part = va_arg(args, const char *)) {
        g_string_append(path, G_DIR_SEPARATOR_S);
        g_string_append(path, part);
    }
    va_end(args);

    if (cached_emblems != nullptr) {
        auto *hit = static_cast<GdkPixbuf *>(g_hash_table_lookup(cached_emblems, path->str));
        // A hit gets a new reference for the caller, because the table itself holds none.
        if (hit != nullptr) {
            g_string_free(path, TRUE);
            return GDK_PIXBUF(g_object_ref(hit));
        }
    }
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path->str, nullptr);
    // A file that fails to load is not remembered, so the next request tries it again. Without a
    // table the picture is simply handed over uncached.
    if (pixbuf == nullptr || cached_emblems == nullptr) {
        g_string_free(path, TRUE);
        return pixbuf;
    }
    // Keeps the characters and frees just the GString around them. The same pointer becomes both
    // the table key and the weak reference's data, and moxtel_blist_emblems_uninit needs that
    // exact pair to cancel the weak reference.
    gchar *key = g_string_free(path, FALSE);
    g_hash_table_insert(cached_emblems, key, pixbuf);
    g_object_weak_ref(G_OBJECT(pixbuf), emblem_finalized, key);
    return pixbuf;
}

// Emblem names come from the protocol, moods from the peer: only names the system knows may
// become part of a file name.
const char *const known_emblems[] = {"blocked",  "hiptop",  "mobile",   "not-authorized",
                                     "birthday", "male",    "female",   "external",
                                     "secure",   "voice",   "video",    "game",
                                     "free-for-chat", "qq-member", "music"};

// Compares exactly, including case. The name must not be null; moxtel_blist_get_emblem tests that
// first.
gboolean is_known_emblem(const char *name)
{
    for (const char *known : known_emblems)
        if (strcmp(known, name) == 0)
            return TRUE;
    return FALSE;
}

gboolean is_known_mood(CorvaxAccount *account, const char *mood)
{
    CorvaxPluginProtocolInfo *info = protocol_of(account);
    if (info == nullptr || info->get_moods == nullptr)
        return FALSE;
    CorvaxMood *moods = info->get_moods(account);
    // The protocol's list ends with an entry whose mood is null. A null list skips the loop and
    // counts as unknown.
    for (CorvaxMood *m = moods; m != nullptr && m->mood != nullptr; m++)
        if (strcmp(m->mood, mood) == 0)
            return TRUE;
    return FALSE;
}

// Returns a new picture the caller owns, or null when the icon cannot be found. The size name has
// to be registered with GTK beforehand, as gtk_icon_size_from_name only looks it up.
GdkPixbuf *render_stock(const char *stock, const char *size_name)
{
    GtkIconSize size = gtk_icon_size_from_name(size_name);
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    if (gtkblist != nullptr && gtkblist->treeview != nullptr)
        return gtk_widget_render_icon(gtkblist->treeview, stock, size, "GtkTreeView");
    // No window yet (a conversation tab may ask first): the default style renders it.
    GtkStyle *style = gtk_widget_get_default_style();
    GtkIconSet *set = gtk_style_lookup_icon_set(style, stock);
    if (set == nullptr)
        return nullptr;
    return gtk_icon_set_render_icon(set, style, gtk_widget_get_default_direction(),
                                    GTK_STATE_NORMAL, size, nullptr, "GtkTreeView");
}

// Decodes an image held in memory and returns null if the bytes are not a complete, readable
// picture.
GdkPixbuf *pixbuf_from_data(gconstpointer data, size_t len)
{
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    GdkPixbuf *pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, static_cast<const guchar *>(data), len, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader lends its picture, so a reference is taken before the loader is released
        // below.
        if (pixbuf != nullptr)
            g_object_ref(pixbuf);
    } else {
        // GDK complains about a loader that is released while open, so it is closed on the failure
        // path too. Closing one that is already closed does nothing.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

// Status text of the protocol on one line, as markup.
gchar *status_line(CorvaxBuddy *buddy)
{
    CorvaxAccount *account = corvax_buddy_get_account(buddy);
    // Null covers an account without a connection, a protocol without status texts and a buddy
    // without one. moxtel_blist_get_name_markup then shows "Offline" for an offline buddy, or no
    // status for one who is online.
    if (corvax_account_get_connection(account) == nullptr)
        return nullptr;
    CorvaxPluginProtocolInfo *info = protocol_of(account);
    if (info == nullptr || info->status_text == nullptr)
        return nullptr;
    gchar *text = info->status_text(buddy);
    if (text == nullptr)
        return nullptr;
    const gchar *end = nullptr;
    // Cuts the text at the first invalid byte, since Pango refuses a string that is not valid
    // UTF-8. What came before it is kept.
    if (!g_utf8_validate(text, -1, &end))
        text[end - text] = '\0';
    GString *line = g_string_sized_new(strlen(text));
    // Line feeds become spaces and carriage returns vanish, so "a\r\nb" turns into "a b". Going
    // byte by byte is fine because bytes of multi-byte UTF-8 characters never equal either control
    // character.
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '\n')
            g_string_append_c(line, ' ');
        else if (*p != '\r')
            g_string_append_c(line, *p);
    }
    g_free(text);
    // The protocol hands out escaped text; text that does not parse is shown literally
    // rather than breaking the row.
    if (!pango_parse_markup(line->str, -1, 0, nullptr, nullptr, nullptr, nullptr)) {
        gchar *escaped = g_markup_escape_text(line->str, -1);
        g_string_free(line, TRUE);
        return escaped;
    }
    return g_string_free(line, FALSE);
}

} // namespace

// A second call keeps the existing table. Keys are freed by the table, but values have no destroy
// function because it does not own the pictures.
void moxtel_blist_emblems_init(void)
{
    if (cached_emblems == nullptr)
        cached_emblems = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
}

void moxtel_blist_emblems_uninit(void)
{
    if (cached_emblems == nullptr)
        return;
    GHashTableIter it;
    gpointer key, value;
    // The weak references are cancelled before the table frees its keys. Pictures can outlive the
    // table, and their callback would otherwise run later with a freed path, possibly against a
    // newly created table.
    g_hash_table_iter_init(&it, cached_emblems);
    while (g_hash_table_iter_next(&it, &key, &value))
        g_object_weak_unref(G_OBJECT(value), emblem_finalized, key);
    g_hash_table_destroy(cached_emblems);
    cached_emblems = nullptr;
}

// Picture for a list row, greyed for offline or idle friends by moxtel_blist_get_buddy_icon and
// additionally made more transparent here. Returns a reference for the caller, or null if there is
// neither a picture nor a placeholder.
GdkPixbuf *moxtel_blist_row_avatar(MoxtelBuddyList *gtkblist, CorvaxBuddy *buddy)
{
    GdkPixbuf *avatar = moxtel_blist_get_buddy_icon(&buddy->node, TRUE, TRUE);
    // The placeholder is shared by all rows that lack a picture, so the caller gets a reference to
    // it and the pixels stay untouched.
    if (avatar == nullptr && gtkblist->empty_avatar != nullptr)
        avatar = GDK_PIXBUF(g_object_ref(gtkblist->empty_avatar));
    if (avatar == nullptr)
        return nullptr;

    CorvaxPresence *presence = corvax_buddy_get_presence(buddy);
    gboolean faded = !corvax_account_is_connected(corvax_buddy_get_account(buddy)) ||
                     !corvax_presence_is_online(presence) || corvax_presence_is_idle(presence);
    // The loop below assumes four bytes per pixel with alpha last, hence the alpha test. The
    // pointer comparison recognises the shared placeholder, which is returned without fading.
    if (!faded || !gdk_pixbuf_get_has_alpha(avatar) || avatar == gtkblist->empty_avatar)
        return avatar;

    GdkPixbuf *copy = gdk_pixbuf_copy(avatar);
    g_object_unref(avatar);
    int width = gdk_pixbuf_get_width(copy);
    int height = gdk_pixbuf_get_height(copy);
    int rowstride = gdk_pixbuf_get_rowstride(copy);
    guchar *pixels = gdk_pixbuf_get_pixels(copy);
    // Lowers opacity by 77 of 255 steps, about 30 percent: 255 becomes 178, while 60 would fall
    // below zero and is clamped to 0. Rows are addressed through rowstride because they may be
    // padded.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            guchar *a = pixels + y * rowstride + x * 4 + 3;
            *a = *a < 77 ? 0 : (guchar)(*a - 77);
        }
    return copy;
}

// Text for the separate idle column. It is null while buddy icons are shown, because the idle time
// then sits in the second line built by moxtel_blist_get_name_markup.
gchar *moxtel_blist_idle_markup(CorvaxBuddy *buddy, gboolean selected)
{
    CorvaxPresence *presence = corvax_buddy_get_presence(buddy);
    if (!pref_bool("/moxtel/blist/show_idle_time") || !corvax_presence_is_idle(presence) ||
        pref_bool("/moxtel/blist/show_buddy_icons"))
        return nullptr;
    time_t idle_time = corvax_presence_get_idle_time(presence);
    if (idle_time <= 0)
        return nullptr;
    // An idle start at or after the present moment, as after a clock change, gives no text instead
    // of a negative time.
    long secs = (long)(time(nullptr) - idle_time);
    if (secs <= 0)
        return nullptr;
    // Hours are not wrapped into days: 3725 seconds give 1:02 and 90000 seconds give 25:00.
    int hours = (int)(secs / 3600);
    int mins = (int)((secs / 60) % 60);
    if (selected)
        return g_markup_printf_escaped("<span font_desc='%s'>%d:%02d</span>", "", hours, mins);
    MoxtelBlistTheme *theme = moxtel_blist_get_theme();
    MoxtelThemeFont *font = theme != nullptr ? moxtel_blist_theme_get_idle_text_info(theme)
                                             : nullptr;
    const char *face = font != nullptr ? moxtel_theme_font_get_font_face(font) : nullptr;
    if (face == nullptr)
        face = "";
    // Three cases remain for an unselected row: no theme font gives dim grey, a font without a
    // colour leaves the colour to the tree, and a font with one uses it.
    if (font == nullptr)
        return g_markup_printf_escaped("<span color='%s' font_desc='%s'>%d:%02d</span>",
                                       "dim grey", "", hours, mins);
    if (moxtel_theme_font_get_color_describe(font) == nullptr)
        return g_markup_printf_escaped("<span font_desc='%s'>%d:%02d</span>", face, hours, mins);
    return g_markup_printf_escaped("<span color='%s' font_desc='%s'>%d:%02d</span>",
                                   moxtel_theme_font_get_color_describe(font), face, hours,
                                   mins);
}

GdkColor *moxtel_blist_contact_bgcolor(void)
{
    MoxtelBlistTheme *theme = moxtel_blist_get_theme();
    return theme != nullptr ? moxtel_blist_theme_get_contact_color(theme) : nullptr;
}

gchar *moxtel_blist_contact_markup(CorvaxContact *contact, gboolean selected)
{
    MoxtelBlistTheme *theme = moxtel_blist_get_theme();
    MoxtelThemeFont *font = theme != nullptr ? moxtel_blist_theme_get_contact_text_info(theme)
                                             : nullptr;
    gchar *face = font_face(font);
    const char *color = font_color(font, nullptr);
    const char *alias = corvax_contact_get_alias(contact);
    // A selected row omits the theme colour so that the tree's selection colour applies. The alias
    // is passed raw because g_markup_printf_escaped escapes it.
    gchar *markup =
        color != nullptr && !selected
            ? g_markup_printf_escaped("<span font_desc='%s' color='%s'>%s</span>", face, color,
                                      alias)
            : g_markup_printf_escaped("<span font_desc='%s'>%s</span>", face, alias);
    g_free(face);
    return markup;
}

gchar *moxtel_blist_chat_markup(CorvaxChat *chat, int flags, gboolean selected)
{
    MoxtelBlistTheme *theme = moxtel_blist_get_theme();
    MoxtelThemeFont *font = nullptr;
    if (theme != nullptr) {
        // The mention of the nick is tested first, so it wins when the chat also has the general
        // pending flag. The weight below depends on the general flag alone.
        if (flags & MOXTEL_BLIST_CHAT_HAS_PENDING_MESSAGE_WITH_NICK)
            font = moxtel_blist_theme_get_unread_message_nick_said_text_info(theme);
        else if (flags & MOXTEL_BLIST_NODE_HAS_PENDING_MESSAGE)
            font = moxtel_blist_theme_get_unread_message_text_info(theme);
        else
            font = moxtel_blist_theme_get_online_text_info(theme);
    }
    const char *weight = (flags & MOXTEL_BLIST_NODE_HAS_PENDING_MESSAGE) ? "bold" : "normal";
    const char *color = selected ? nullptr : font_color(font, nullptr);
    // Stands in whenever no colour came through, which includes a selected row, so a chat where
    // the nick was said keeps standing out.
    if (color == nullptr && (flags & MOXTEL_BLIST_CHAT_HAS_PENDING_MESSAGE_WITH_NICK))
        color = "#006aff";
    gchar *face = font_face(font);
    const char *name = corvax_chat_get_name(chat);
    gchar *markup =
        color != nullptr
            ? g_markup_printf_escaped("<span font_desc='%s' color='%s' weight='%s'>%s</span>",
                                      face, color, weight, name)
            : g_markup_printf_escaped("<span font_desc='%s' weight='%s'>%s</span>", face,
                                      weight, name);
    g_free(face);
    return markup;
}

CorvaxConversation *moxtel_blist_buddy_conversation(CorvaxBuddy *buddy);

extern "C" {

// Can run again after a theme change: the column is emptied and packed anew. Without a theme
// layout the five elements keep the order listed below; the two expanders come first in any case.
void moxtel_blist_build_layout(MoxtelBuddyList *gtkblist)
{
    g_return_if_fail(gtkblist != NULL);
    GtkTreeViewColumn *column = gtkblist->text_column;
    // Status picture, text, emblem, protocol picture, buddy picture.
    int positions[5] = {0, 1, 2, 3, 4};
    MoxtelBlistTheme *theme = moxtel_blist_get_theme();
    if (MoxtelBlistLayout *layout = theme != nullptr ? moxtel_blist_theme_get_layout(theme)
                                                     : nullptr) {
        // The index is the element and the value its place from 0 to 4. With the values 4, 1, 2,
        // 3, 0 the buddy picture comes first and the status picture last. A value outside that
        // range matches no place, so its element is not packed.
        positions[0] = layout->status_icon;
        positions[1] = layout->text;
        positions[2] = layout->emblem;
        positions[3] = layout->protocol_icon;
        positions[4] = layout->buddy_icon;
    }

    gtk_tree_view_column_clear(column);

    GtkCellRenderer *rend = moxtel_cell_renderer_expander_new();
    gtk_tree_view_column_pack_start(column, rend, FALSE);
    gtk_tree_view_column_set_attributes(column, rend, "visible", GROUP_EXPANDER_VISIBLE_COLUMN,
                                        "expander-visible", GROUP_EXPANDER_COLUMN, "sensitive",
                                        GROUP_EXPANDER_COLUMN, "cell-background-gdk",
                                        BGCOLOR_COLUMN, NULL);

    rend = moxtel_cell_renderer_expander_new();
    gtk_tree_view_column_pack_start(column, rend, FALSE);
    gtk_tree_view_column_set_attributes(column, rend, "visible", CONTACT_EXPANDER_VISIBLE_COLUMN,
                                        "expander-visible", CONTACT_EXPANDER_COLUMN, "sensitive",
                                        CONTACT_EXPANDER_COLUMN, "cell-background-gdk",
                                        BGCOLOR_COLUMN, NULL);

    for (int pos = 0; pos < 5; pos++) {
        // Stays -1 when no element claims this place; the switch then packs nothing. If two
        // elements claim the same place, the later one is left out altogether.
        int element = -1;
        for (int e = 0; e < 5; e++)
            if (positions[e] == pos) {
                element = e; // the first element with this position wins
                break;
            }
        switch (element) {
        case 0:
            rend = gtk_cell_renderer_pixbuf_new();
            gtk_tree_view_column_pack_start(column, rend, FALSE);
            gtk_tree_view_column_set_attributes(column, rend, "pixbuf", STATUS_ICON_COLUMN,
                                                "visible", STATUS_ICON_VISIBLE_COLUMN,
                                                "cell-background-gdk", BGCOLOR_COLUMN, NULL);
            g_object_set(rend, "xalign", 0.0, "xpad", 6, "ypad", 0, NULL);
            break;
        case 1:
            // Kept in the record because the tooltip code reads its "editable" property to detect
            // a rename in progress. This cell is packed to expand, so it takes the spare width and
            // shortens long names with an ellipsis.
            gtkblist->text_rend = rend = gtk_cell_renderer_text_new();
            gtk_tree_view_column_pack_start(column, rend, TRUE);
            gtk_tree_view_column_set_attributes(column, rend, "markup", NAME_COLUMN,
                                                "cell-background-gdk", BGCOLOR_COLUMN, NULL);
            g_object_set(rend, "ypad", 0, "yalign", 0.5, "ellipsize", PANGO_ELLIPSIZE_END,
                         NULL);
            moxtel_blist_tree_setup_name_renderer(rend);
            // The idle time travels with the name: it is packed right after it and has no position
            // of its own in the layout.
            rend = gtk_cell_renderer_text_new();
            g_object_set(rend, "xalign", 1.0, "ypad", 0, NULL);
            gtk_tree_view_column_pack_start(column, rend, FALSE);
            gtk_tree_view_column_set_attributes(column, rend, "markup", IDLE_COLUMN, "visible",
                                                IDLE_VISIBLE_COLUMN, "cell-background-gdk",
                                                BGCOLOR_COLUMN, NULL);
            break;
        case 2:
            rend = gtk_cell_renderer_pixbuf_new();
            g_object_set(rend, "xalign", 1.0, "yalign", 0.5, "ypad", 0, "xpad", 3, NULL);
            gtk_tree_view_column_pack_start(column, rend, FALSE);
            gtk_tree_view_column_set_attributes(column, rend, "pixbuf", EMBLEM_COLUMN, "visible",
                                                EMBLEM_VISIBLE_COLUMN, "cell-background-gdk",
                                                BGCOLOR_COLUMN, NULL);
            break;
        case 3:
            rend = gtk_cell_renderer_pixbuf_new();
            gtk_tree_view_column_pack_start(column, rend, FALSE);
            gtk_tree_view_column_set_attributes(column, rend, "pixbuf", PROTOCOL_ICON_COLUMN,
                                                "visible", PROTOCOL_ICON_VISIBLE_COLUMN,
                                                "cell-background-gdk", BGCOLOR_COLUMN, NULL);
            g_object_set(rend, "xalign", 0.0, "xpad", 3, "ypad", 0, NULL);
            break;
        case 4:
            rend = gtk_cell_renderer_pixbuf_new();
            g_object_set(rend, "xalign", 1.0, "ypad", 0, NULL);
            gtk_tree_view_column_pack_start(column, rend, FALSE);
            gtk_tree_view_column_set_attributes(column, rend, "pixbuf", BUDDY_ICON_COLUMN,
                                                "visible", BUDDY_ICON_VISIBLE_COLUMN,
                                                "cell-background-gdk", BGCOLOR_COLUMN, NULL);
            break;
        default:
            break;
        }
    }
}

// Builds one line with the name, or two with idle time and status in small type underneath. The
// result is markup the caller frees. Name, status and font faces are already escaped when the
// pieces are joined, because g_strdup_printf inserts them unchanged.
gchar *moxtel_blist_get_name_markup(CorvaxBuddy *b, gboolean selected, gboolean aliased)
{
    g_return_val_if_fail(b != NULL, NULL);
    CorvaxPresence *presence = corvax_buddy_get_presence(b);
    auto *rec = static_cast<MoxtelBlistNode *>(b->node.ui_data);

    gboolean hidden_conv = FALSE;
    CorvaxConversation *conv = moxtel_blist_buddy_conversation(b);
    if (conv != nullptr) {
        // With a list record its pending flag decides. Without one, a conversation that has no
        // interface attached counts as hidden.
        if (rec != nullptr)
            hidden_conv = (rec->conv.flags & MOXTEL_BLIST_NODE_HAS_PENDING_MESSAGE) != 0;
        else
            hidden_conv = conv->ui_data == nullptr;
    }

    CorvaxContact *contact = corvax_buddy_get_contact(b);
    auto *crec = contact != nullptr ? static_cast<MoxtelBlistNode *>(contact->node.ui_data)
                                    : nullptr;
    const char *name;
    // A collapsed contact is represented by this row, so its own alias takes precedence. Once
    // expanded, or without an alias, the buddy's alias is used.
    if (crec != nullptr && !crec->contact_expanded && contact->alias != nullptr)
        name = contact->alias;
    else
        name = corvax_buddy_get_alias(b);

    // A signal handler may supply the whole name. Its string is used as markup without escaping
    // and is freed here with g_free, so a handler must return valid markup allocated by GLib.
    auto *nametext = static_cast<gchar *>(
        corvax_signal_emit_return_1(moxtel_blist_get_handle(), "drawing-buddy", b));
    if (nametext == nullptr)
        nametext = g_markup_escape_text(name != nullptr ? name : "", -1);

    gchar *statustext = nullptr;
    gchar *idletime = nullptr;
    // The second line is prepared unless the row is aliased and buddy icons are off, the case in
    // which only the name is displayed further down.
    if (!aliased || pref_bool("/moxtel/blist/show_buddy_icons")) {
        statustext = status_line(b);
        if (statustext == nullptr && !CORVAX_BUDDY_IS_ONLINE(b))
            statustext = g_strdup(_("Offline"));

        if (corvax_presence_is_idle(presence) && pref_bool("/moxtel/blist/show_idle_time")) {
            time_t idle_time = corvax_presence_get_idle_time(presence);
            if (idle_time > 0) {
                long secs = (long)(time(nullptr) - idle_time);
                // For 93784 seconds this gives 1 day, 2 hours and 3 minutes, shown as "Idle 1d 2h
                // 03m". Leading units that are zero are dropped, so 300 seconds read "Idle 5m".
                int days = (int)(secs / 86400);
                int hours = (int)((secs / 3600) % 24);
                int mins = (int)((secs / 60) % 60);
                if (days != 0)
                    idletime = g_strdup_printf(_("Idle %dd %dh %02dm"), days, hours, mins);
                else if (hours != 0)
                    idletime = g_strdup_printf(_("Idle %dh %02dm"), hours, mins);
                else
                    idletime = g_strdup_printf(_("Idle %dm"), mins);
            } else {
                // The presence is idle but carries no start time, so no duration can be given.
                idletime = g_strdup(_("Idle"));
            }
        }
    }

    const gboolean idle = corvax_presence_is_idle(presence);
    const gboolean online = CORVAX_BUDDY_IS_ONLINE(b);
    MoxtelBlistTheme *theme = moxtel_blist_get_theme();
    MoxtelThemeFont *name_font_info = nullptr, *status_font_info = nullptr;
    const char *name_color = nullptr;
    const char *status_color = "dim grey";
    if (theme != nullptr) {
        const char *default_color = nullptr;
        // Idle outranks the other states and uses one font for both lines. A friend who is online
        // and not idle has no default colour, so a theme without one leaves the name in the tree's
        // colour.
        if (idle) {
            name_font_info = status_font_info = moxtel_blist_theme_get_idle_text_info(theme);
            default_color = "dim grey";
        } else {
            status_font_info = moxtel_blist_theme_get_status_text_info(theme);
            if (online) {
                name_font_info = corvax_presence_is_available(presence)
                                     ? moxtel_blist_theme_get_online_text_info(theme)
                                     : moxtel_blist_theme_get_away_text_info(theme);
            } else {
                name_font_info = moxtel_blist_theme_get_offline_text_info(theme);
                default_color = "dim grey";
            }
        }
        name_color = font_color(name_font_info, default_color);
        status_color = font_color(status_font_info, "dim grey");
        if (aliased && selected)
            name_color = status_color = "black";
    } else {
        // Without a theme: no fonts; names of friends who are not plainly online are dimmed.
        if (!selected && (!online || idle))
            name_color = "dim grey";
        if (aliased && selected) {
            name_color = nullptr;
            status_color = nullptr;
        }
    }
    gchar *name_font = font_face(name_font_info);
    gchar *status_font = font_face(status_font_info);

    // Marks the name of a friend with unseen messages. It must happen before the name is placed in
    // the span below, as the old string is freed here.
    if (hidden_conv) {
        gchar *bold = g_strdup_printf("<b>%s</b>", nametext);
        g_free(nametext);
        nametext = bold;
    }

    gchar *text;
    // Single-line form, also used when there is neither status nor idle text, which avoids an
    // empty second line.
    if ((aliased && !pref_bool("/moxtel/blist/show_buddy_icons")) ||
        (statustext == nullptr && idletime == nullptr)) {
        if (name_color != nullptr)
            text = g_strdup_printf("<span font_desc='%s' color='%s'>%s</span>", name_font,
                                   name_color, nametext);
        else
            text = g_strdup_printf("<span font_desc='%s'>%s</span>", name_font, nametext);
    } else {
        // Hides the outer flag of the same name within this block; here it is text. The separator
        // appears only if both parts exist, as in "Idle 5m - Busy", while a lone "Offline" stands
        // without a dash.
        const char *idle = idletime != nullptr ? idletime : "";
        const char *sep = (idletime != nullptr && statustext != nullptr) ? " - " : "";
        const char *status = statustext != nullptr ? statustext : "";
        if (name_color != nullptr)
            text = g_strdup_printf("<span font_desc='%s' foreground='%s'>%s</span>\n<small><span "
                                   "font_desc='%s' foreground='%s'>%s%s%s</span></small>",
                                   name_font, name_color, nametext, status_font,
                                   status_color != nullptr ? status_color : "dim grey", idle,
                                   sep, status);
        else if (status_color != nullptr)
            text = g_strdup_printf("<span font_desc='%s'>%s</span>\n<small><span "
                                   "font_desc='%s' foreground='%s'>%s%s%s</span></small>",
                                   name_font, nametext, status_font, status_color, idle, sep,
                                   status);
        else
            text = g_strdup_printf("<span font_desc='%s'>%s</span>\n<small><span "
                                   "font_desc='%s'>%s%s%s</span></small>",
                                   name_font, nametext, status_font, idle, sep, status);
    }
    g_free(nametext);
    g_free(statustext);
    g_free(idletime);
    g_free(name_font);
    g_free(status_font);

    // Wraps the complete markup, so the second line of a friend with unseen messages is bold as
    // well.
    if (hidden_conv) {
        gchar *bold = g_strdup_printf("<b>%s</b>", text);
        g_free(text);
        text = bold;
    }
    return text;
}

// Tests run from the most urgent to the most general: unseen message, recent sign-on or sign-off,
// then presence. The caller owns the picture; null means an unsupported node or an account without
// a known protocol.
GdkPixbuf *moxtel_blist_get_status_icon(CorvaxBlistNode *node, MoxtelStatusIconSize size)
{
    g_return_val_if_fail(node != NULL, NULL);
    const char *size_name = size == MOXTEL_STATUS_ICON_SMALL
                                ? "moxtel-icon-size-tango-microscopic"
                                : "moxtel-icon-size-tango-extra-small";
    CorvaxBuddy *buddy = nullptr;
    if (CORVAX_BLIST_NODE_IS_CONTACT(node)) {
        auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
        // A collapsed contact borrows the state of its priority buddy. An expanded one shows a
        // neutral person, since its buddies have rows of their own.
        if (rec == nullptr || !rec->contact_expanded)
            buddy = corvax_contact_get_priority_buddy(CORVAX_CONTACT(node));
        if (buddy == nullptr)
            return render_stock("moxtel-status-person", size_name);
    } else if (CORVAX_BLIST_NODE_IS_BUDDY(node)) {
        buddy = CORVAX_BUDDY(node);
    } else if (CORVAX_BLIST_NODE_IS_CHAT(node)) {
        if (protocol_of(corvax_chat_get_account(CORVAX_CHAT(node))) == nullptr)
            return nullptr;
        return render_stock("moxtel-status-chat", size_name);
    } else {
        return nullptr;
    }

    CorvaxAccount *account = corvax_buddy_get_account(buddy);
    if (protocol_of(account) == nullptr)
        return nullptr;

    gboolean in_world = FALSE;
    ostrel_checkBuddyPresence(buddy, &in_world, nullptr, nullptr);

    auto *rec = static_cast<MoxtelBlistNode *>(buddy->node.ui_data);
    CorvaxConversation *conv = moxtel_blist_buddy_conversation(buddy);
    // The message icon replaces the status just at the small size and while the conversation has
    // no interface attached. If a list record exists, its pending flag must be set too.
    if (conv != nullptr && conv->ui_data == nullptr && size == MOXTEL_STATUS_ICON_SMALL &&
        (rec == nullptr || (rec->conv.flags & MOXTEL_BLIST_NODE_HAS_PENDING_MESSAGE)))
        return render_stock("moxtel-status-message", size_name);

    if (rec != nullptr && rec->recent_signonoff)
        return render_stock(CORVAX_BUDDY_IS_ONLINE(buddy) ? "moxtel-status-login"
                                                          : "moxtel-status-logout",
                            size_name);

    CorvaxPresence *p = corvax_buddy_get_presence(buddy);
    gboolean idle = corvax_presence_is_idle(p);
    const char *icon;
    // The first active state wins, so busy hides away. Idle is tested before invisible, and
    // therefore an idle invisible friend gets the idle icon. Being in the world changes the icon
    // only when none of the earlier states applies.
    if (corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_UNAVAILABLE))
        icon = idle ? "moxtel-status-busy-i" : "moxtel-status-busy";
    else if (corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_AWAY))
        icon = idle ? "moxtel-status-away-i" : "moxtel-status-away";
    else if (corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_EXTENDED_AWAY))
        icon = idle ? "moxtel-status-xa-i" : "moxtel-status-xa";
    else if (corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_OFFLINE))
        icon = "moxtel-status-offline";
    else if (idle)
        icon = in_world ? "moxtel-status-inworld-i" : "moxtel-status-available-i";
    else if (corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_INVISIBLE))
        icon = "moxtel-status-invisible";
    else
        icon = in_world ? "moxtel-status-inworld" : "moxtel-status-available";
    return render_stock(icon, size_name);
}

// Picks at most one emblem, in the order given by the returns: blocked comes before mobile, then
// the protocol's emblem, then the mood. A buddy's own row tests mobile even before that. The
// caller owns the result, and null means no emblem.
GdkPixbuf *moxtel_blist_get_emblem(CorvaxBlistNode *node)
{
    g_return_val_if_fail(node != NULL, NULL);
    CorvaxBuddy *buddy;
    if (CORVAX_BLIST_NODE_IS_CONTACT(node)) {
        auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
        // An expanded contact has no single buddy to describe, so callers must not ask for one; a
        // critical message is logged and null returned.
        if (rec != nullptr && rec->contact_expanded) {
            g_critical("%s: assertion '%s' failed", G_STRFUNC, "buddy != NULL");
            return nullptr;
        }
        buddy = corvax_contact_get_priority_buddy(CORVAX_CONTACT(node));
        if (buddy == nullptr) {
            g_critical("%s: assertion '%s' failed", G_STRFUNC, "buddy != NULL");
            return nullptr;
        }
    } else if (CORVAX_BLIST_NODE_IS_BUDDY(node)) {
        buddy = CORVAX_BUDDY(node);
        CorvaxPresence *p = corvax_buddy_get_presence(buddy);
        if (corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_MOBILE))
            return load_emblem("emotes", "small", "mobile.png", NULL);
        CorvaxBlistNode *parent = node->parent;
        auto *crec = parent != nullptr ? static_cast<MoxtelBlistNode *>(parent->ui_data)
                                       : nullptr;
        // Under an expanded contact the emblem cell shows which protocol the buddy uses, unless
        // the protocol icon column is switched on and already does so.
        if (crec != nullptr && crec->contact_expanded) {
            if (pref_bool("/moxtel/blist/show_protocol_icons"))
                return nullptr;
            return moxtel_create_vexo_icon(corvax_buddy_get_account(buddy),
                                           MOXTEL_VEXO_ICON_SMALL);
        }
    } else {
        return nullptr;
    }

    CorvaxAccount *account = corvax_buddy_get_account(buddy);
    if (!corvax_privacy_check(account, corvax_buddy_get_name(buddy)))
        return load_emblem("emblems", "16_blocked.png", NULL);

    CorvaxPresence *p = corvax_buddy_get_presence(buddy);
    if (corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_MOBILE))
        return load_emblem("emotes", "small", "mobile.png", NULL);

    CorvaxPluginProtocolInfo *info = protocol_of(account);
    const char *name = info != nullptr && info->list_emblem != nullptr ? info->list_emblem(buddy)
                                                                       : nullptr;
    // A listed name such as "secure" becomes 16_secure.png in the emblems folder. An unlisted name
    // falls through to the mood test instead of ending the search.
    if (name != nullptr && is_known_emblem(name)) {
        gchar *file = g_strdup_printf("16_%s.png", name);
        GdkPixbuf *pixbuf = load_emblem("emblems", file, NULL);
        g_free(file);
        return pixbuf;
    }

    if (corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_MOOD)) {
        CorvaxStatus *status = corvax_presence_get_status(p, "mood");
        const char *mood = status != nullptr ? corvax_status_get_attr_string(status, "mood")
                                             : nullptr;
        if (mood != nullptr && *mood != '\0') {
            // These two moods have pictures outside the mood folder, so they are handled before
            // the protocol's mood list is consulted.
            if (strcmp(mood, "busy") == 0)
                return load_emblem("status", "16_busy.png", NULL);
            if (strcmp(mood, "hiptop") == 0)
                return load_emblem("emblems", "16_hiptop.png", NULL);
            if (!is_known_mood(account, mood))
                return nullptr;
            gchar *file = g_strdup_printf("%s.png", mood);
            GdkPixbuf *pixbuf = load_emblem("emotes", "small", file, NULL);
            g_free(file);
            return pixbuf;
        }
    }
    return nullptr;
}

// Looks for a custom picture first and for the buddy's own one second. With scaled set, the result
// is a 32 pixel square; otherwise it is at most 100 pixels on either side. The caller owns it, and
// null means no usable picture.
GdkPixbuf *moxtel_blist_get_buddy_icon(CorvaxBlistNode *node, gboolean scaled, gboolean greyed)
{
    g_return_val_if_fail(node != NULL, NULL);
    CorvaxBuddy *buddy = nullptr;
    CorvaxBlistNode *custom_node;
    if (CORVAX_BLIST_NODE_IS_CONTACT(node)) {
        buddy = corvax_contact_get_priority_buddy(CORVAX_CONTACT(node));
        custom_node = node;
    } else if (CORVAX_BLIST_NODE_IS_BUDDY(node)) {
        buddy = CORVAX_BUDDY(node);
        // Custom pictures are looked up on the contact, so all buddies of one contact share it.
        custom_node = node->parent != nullptr ? node->parent : node;
    } else if (CORVAX_BLIST_NODE_IS_GROUP(node) || CORVAX_BLIST_NODE_IS_CHAT(node)) {
        custom_node = node;
    } else {
        return nullptr;
    }

    GdkPixbuf *buf = nullptr;
    CorvaxStoredImage *custom = corvax_buddy_icons_node_find_custom_icon(custom_node);
    if (custom != nullptr) {
        buf = pixbuf_from_data(corvax_imgstore_get_data(custom), corvax_imgstore_get_size(custom));
        corvax_imgstore_unref(custom);
    }
    // Also reached when a custom picture exists but cannot be decoded. Groups and chats have no
    // buddy and end up with null here.
    if (buf == nullptr && buddy != nullptr) {
        CorvaxBuddyIcon *icon = corvax_buddy_icons_find(corvax_buddy_get_account(buddy),
                                                        corvax_buddy_get_name(buddy));
        if (icon != nullptr) {
            size_t len = 0;
            gconstpointer data = corvax_buddy_icon_get_data(icon, &len);
            if (data != nullptr && len > 0)
                buf = pixbuf_from_data(data, len);
            corvax_buddy_icon_unref(icon);
        }
    }
    if (buf == nullptr)
        return nullptr;

    // Works in place, as buf was decoded for this call and is not shared. Saturation 0.0 removes
    // all colour and 0.25 leaves a quarter. A group is greyed when none of its members is online;
    // a chat is left as it is.
    if (greyed) {
        gboolean offline = FALSE, idle = FALSE;
        if (buddy != nullptr) {
            if (!CORVAX_BUDDY_IS_ONLINE(buddy))
                offline = TRUE;
            if (corvax_presence_is_idle(corvax_buddy_get_presence(buddy)))
                idle = TRUE;
        } else if (CORVAX_BLIST_NODE_IS_GROUP(node)) {
            if (corvax_blist_get_group_online_count(CORVAX_GROUP(node)) == 0)
                offline = TRUE;
        }
        if (offline)
            gdk_pixbuf_saturate_and_pixelate(buf, buf, 0.0, FALSE);
        if (idle)
            gdk_pixbuf_saturate_and_pixelate(buf, buf, 0.25, FALSE);
    }

    int orig_width = gdk_pixbuf_get_width(buf);
    int orig_height = gdk_pixbuf_get_height(buf);
    if (buddy != nullptr) {
        CorvaxPluginProtocolInfo *info = protocol_of(corvax_buddy_get_account(buddy));
        // Lets the protocol's display rules adjust the two sizes. They can then differ from the
        // pixels in buf, and the scaling further down uses the adjusted values.
        if (info != nullptr && (info->icon_spec.scale_rules & CORVAX_ICON_SCALE_DISPLAY))
            corvax_buddy_icon_get_scale_size(&info->icon_spec, &orig_width, &orig_height);
    }
    // The sizes serve as divisors below, so zero must not get through.
    if (orig_width <= 0 || orig_height <= 0) {
        g_object_unref(buf);
        return nullptr;
    }

    int target;
    // An unscaled picture that fits within 100 by 100 keeps its shape and is not placed on a
    // square; a larger one is reduced and squared.
    if (scaled) {
        target = 32;
    } else if (orig_width <= 100 && orig_height <= 100) {
        GdkPixbuf *copy =
            gdk_pixbuf_scale_simple(buf, orig_width, orig_height, GDK_INTERP_BILINEAR);
        g_object_unref(buf);
        return copy;
    } else {
        target = 100;
    }

    int new_width, new_height;
    // The longer side fills the square and the other follows in proportion: 200 by 50 with target
    // 100 gives 100 by 25. Very narrow pictures could round to 0, hence the minimum of 1 pixel.
    if (orig_height > orig_width) {
        new_height = target;
        new_width = target * orig_width / orig_height;
    } else {
        new_width = target;
        new_height = target * orig_height / orig_width;
    }
    new_width = MAX(new_width, 1);
    new_height = MAX(new_height, 1);

    GdkPixbuf *square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, target, target);
    // New pixel memory is not cleared by GDK, so the margins are made transparent explicitly.
    gdk_pixbuf_fill(square, 0x00000000);
    GdkPixbuf *scaled_buf =
        gdk_pixbuf_scale_simple(buf, new_width, new_height, GDK_INTERP_BILINEAR);
    g_object_unref(buf);
    if (moxtel_gdk_pixbuf_is_opaque(scaled_buf))
        moxtel_gdk_pixbuf_make_round(scaled_buf);
    // Centres the picture: a 100 by 25 one lands at x 0 and y 37, since half of 75 is rounded
    // down.
    gdk_pixbuf_copy_area(scaled_buf, 0, 0, new_width, new_height, square,
                         (int)((target - new_width) * 0.5), (int)((target - new_height) * 0.5));
    g_object_unref(scaled_buf);
    return square;
}

// Bold group name in the theme font for its expanded or collapsed state. A selected group gets no
// colour, leaving that to the tree. The caller frees the markup.
gchar *moxtel_get_group_title(CorvaxBlistNode *gnode, gboolean expanded)
{
    g_return_val_if_fail(gnode != NULL, NULL);
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    gboolean selected = gtkblist != nullptr && gtkblist->selected_node == gnode;
    MoxtelBlistTheme *theme = moxtel_blist_get_theme();
    MoxtelThemeFont *font = nullptr;
    if (theme != nullptr)
        font = expanded ? moxtel_blist_theme_get_expanded_text_info(theme)
                        : moxtel_blist_theme_get_collapsed_text_info(theme);
    // Taken unescaped, because g_markup_printf_escaped escapes each inserted string itself.
    const char *face = font != nullptr ? moxtel_theme_font_get_font_face(font) : nullptr;
    const char *color = font_color(font, nullptr);
    const char *name = corvax_group_get_name(CORVAX_GROUP(gnode));
    if (selected || color == nullptr)
        return g_markup_printf_escaped("<span font_desc='%s'><b>%s</b></span>",
                                       face != nullptr ? face : "", name);
    return g_markup_printf_escaped("<span foreground='%s' font_desc='%s'><b>%s</b></span>",
                                   color, face != nullptr ? face : "", name);
}

// Paints nothing and just leaves a trace in the debug log; the card consists of ordinary widgets
// that draw themselves.
void moxtel_blist_draw_tooltip(CorvaxBlistNode *, GtkWidget *)
{
    corvax_debug_misc(BLIST_CAT, "moxtel_blist_draw_tooltip\n");
}

} // extern "C"

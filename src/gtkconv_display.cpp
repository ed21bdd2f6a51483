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
/* Writing into a pane's history: every message, notice and replayed line goes through
 * moxtel_conv_write_conv. Also the typing notice at the foot of an IM history, senders' name
 * colours, custom smileys that come with messages, and the find bar. */

#include "gtkconv-private.h"

#include <gdk/gdkkeysyms.h>
#include <glib/gi18n-lib.h>

#include <corvax/debug.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include "gtkimhtml.h"
#include "gtkthemes.h"
#include "gtkutils.h"
#include "ostrel/config.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

/* A message with more formatting changes than this is shown as text: the view is slow with
 * many of them. */
constexpr int kMaxTags = 100;
/* Scroll-back is trimmed in steps of more than this many lines. */
constexpr int kTrimSlack = 100;
/* Older messages than this show the date in their stamp. */
constexpr time_t kShowDateAfter = 20 * 60;

// The notice lies between this mark and kTypingEnd. write_typing_notice creates the two together
// and deletes them together, so either both exist or no notice is shown.
constexpr const char *kTypingStart = "typing-notification-start";
constexpr const char *kTypingEnd = "typing-notification-end";
// moxtel_conv_imhtml_style_set_cb creates the tag of this name once per history buffer. Until it
// exists the notice is inserted as plain text.
constexpr const char *kTypingTag = "TYPING-NOTIFICATION";
// Key of object data on the history view. Any non-null value makes write_typing_notice return
// before it touches the buffer.
constexpr const char *kTypingDisabled = "disable-typing-notification";

/* Direction marks around a label or stamp of a right-to-left message: the text keeps its own
 * direction inside them. */
constexpr const char *kRtlPrefix = "\xE2\x80\xAB";                    /* U+202B */
constexpr const char *kLtrPrefix = "\xE2\x80\xAA";                    /* U+202A */
constexpr const char *kRtlSuffix = "\xE2\x80\xAC\xE2\x80\x8E\xE2\x80\xAC"; /* U+202C U+200E U+202C */
constexpr const char *kLtrSuffix = "\xE2\x80\xAC\xE2\x80\x8F\xE2\x80\xAC"; /* U+202C U+200F U+202C */

// Wraps the text in an embedding of its own direction, so that it keeps its order inside a line of
// the other direction. Text without a strongly directed character, such as "(12:30)", takes the
// left-to-right branch.
std::string embed_direction(const std::string &text)
{
    if (pango_find_base_dir(text.c_str(), -1) == PANGO_DIRECTION_RTL)
        return kRtlPrefix + text + kRtlSuffix;
    return kLtrPrefix + text + kLtrSuffix;
}

/* ---- Nick colours ---- */

constexpr guint kNumNickColors = 220;
// In microseconds, the unit of g_get_monotonic_time. The search runs inside the call that asks for
// the first colour, so this bounds how long the interface can stand still.
constexpr gint64 kNickSearchUs = 3 * G_USEC_PER_SEC;
/* A search that a background makes hopeless still ends, clock or not. */
constexpr guint kNickSearchMaxTries = 2000000;

// Tried before the random candidates, and held to the same test. The first number of an entry is
// the pixel value, which is not used here; the channels have 16 bits.
const GdkColor kNickSeeds[] = {
    {0, 0xfcfc, 0xe9e9, 0x4f4f}, {0, 0xeded, 0xd4d4, 0x0000}, {0, 0xc4c4, 0xa0a0, 0x0000},
    {0, 0xfcfc, 0xafaf, 0x3e3e}, {0, 0xf5f5, 0x7979, 0x0000}, {0, 0xcece, 0x5c5c, 0x0000},
    {0, 0xe9a3, 0xb9b9, 0x6e6e}, {0, 0xc1c1, 0x7d7d, 0x1111}, {0, 0x8f8f, 0x5959, 0x0202},
    {0, 0x8a8a, 0xe2e2, 0x3434}, {0, 0x7373, 0xd2d2, 0x1616}, {0, 0x4e4e, 0x9a9a, 0x0606},
    {0, 0x7269, 0x9f9f, 0xcfcf}, {0, 0x3434, 0x6565, 0xa4a4}, {0, 0x2020, 0x4a4a, 0x8787},
    {0, 0xadad, 0x7f7f, 0xa89f}, {0, 0x7575, 0x5050, 0x7b7b}, {0, 0x5c5c, 0x3535, 0x6666},
    {0, 0xefef, 0x2929, 0x2929}, {0, 0xcccc, 0x0000, 0x0000}, {0, 0xa4a4, 0x0000, 0x0000},
    {0, 0x8888, 0x8a8a, 0x8585}, {0, 0x5555, 0x5757, 0x5353}, {0, 0x2e2e, 0x3434, 0x3636},
};

// One palette for all views, built from the background of the first view that asks. Non-null means
// that the search has run, even if it found nothing, so it is not repeated.
GdkColor *nick_colors = nullptr;
// Entries at and above this index are zeroed and not valid colours. Index by this count, not by
// kNumNickColors, because the search may stop early.
guint nbr_nick_colors = 0;

// Both tests must pass, and both are strict. The seed fc e9 4f on white has a colour difference of
// 3 + 22 + 176 = 201, which is over 200, but its brightness is 221 against 255, and 34 is not over
// 75, so it is refused.
bool color_is_visible(GdkColor foreground, GdkColor background, int color_contrast,
                      int brightness_contrast)
{
    // Channels are cut to 8 bits because the thresholds are on a scale of 0 to 255.
    int fr = foreground.red >> 8, fg = foreground.green >> 8, fb = foreground.blue >> 8;
    int br = background.red >> 8, bg = background.green >> 8, bb = background.blue >> 8;
    // The weights add up to 1000, so brightness also stays within 0 to 255.
    int fore_brightness = (fr * 299 + fg * 587 + fb * 114) / 1000;
    int back_brightness = (br * 299 + bg * 587 + bb * 114) / 1000;
    int br_diff = std::abs(fore_brightness - back_brightness);
    int col_diff = std::abs(fr - br) + std::abs(fg - bg) + std::abs(fb - bb);
    return col_diff > color_contrast && br_diff > brightness_contrast;
}

// The background needs the strongest contrast. Against the two fixed colours a limit of 0 still
// asks for a brightness that differs by at least one step, so a colour equal to either of them is
// refused.
bool nick_color_acceptable(GdkColor c, GdkColor background)
{
    static const GdkColor highlight = {0, 0xafaf, 0x7f7f, 0x0000};
    static const GdkColor send = {0, 0x2020, 0x4a4a, 0x8787};
    return color_is_visible(c, background, 200, 75) && color_is_visible(c, highlight, 100, 0) &&
           color_is_visible(c, send, 50, 0);
}

// Works on the 16-bit channels, so white gives about 65535. Compare it with another luminance, not
// with the 8-bit brightness of color_is_visible.
float luminance(GdkColor c)
{
    return float(0.3 * c.red + 0.59 * c.green + 0.11 * c.blue);
}

/* ---- Typing notice style ---- */

struct TypingStyle {
    // Set when the first history view has received its style. The values below are then kept for
    // the views that follow, so a later theme change does not reach them.
    bool read = false;
    bool enabled = true;
    // Used when the theme names no colour of its own.
    GdkColor color = {0, 0x8888, 0x8888, 0x8888};
    // Allocated by gtk_widget_style_get and kept, since the tag of each later view is made from
    // it. Null if the theme sets no font.
    char *font = nullptr;
};
TypingStyle typing_style;

// Tags belong to the buffer's own table, so one name stands for a different tag object in each
// view. Returns null if this view has no such tag.
GtkTextTag *find_tag(GtkWidget *imhtml, const char *name)
{
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(imhtml));
    return gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), name);
}

/* Puts the notice text (or nothing) at the foot of the history. */
void write_typing_notice(MoxtelConversation *gtkconv, const char *text)
{
    GtkWidget *imhtml = gtkconv->imhtml;
    // Set by moxtel_conv_imhtml_style_set_cb when the theme turns the notice off.
    if (g_object_get_data(G_OBJECT(imhtml), kTypingDisabled) != nullptr)
        return;
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(imhtml));
    GtkTextMark *start = gtk_text_buffer_get_mark(buffer, kTypingStart);
    GtkTextMark *end = gtk_text_buffer_get_mark(buffer, kTypingEnd);
    // The old notice goes first, whatever comes next. The marks must go with it, because new ones
    // are created under the same names below.
    if (start != nullptr && end != nullptr) {
        GtkTextIter s, e;
        gtk_text_buffer_get_iter_at_mark(buffer, &s, start);
        gtk_text_buffer_get_iter_at_mark(buffer, &e, end);
        gtk_text_buffer_delete(buffer, &s, &e);
        gtk_text_buffer_delete_mark(buffer, start);
        gtk_text_buffer_delete_mark(buffer, end);
    } else if (text != nullptr && strcmp(text, "\n ") == 0) {
        // The blank text only takes the place of a notice that was showing. With none there,
        // writing it would add an empty line to the history at each change to not typing.
        return;
    }
    // A null text means removal only. moxtel_conv_write_conv uses this after a new message.
    if (text == nullptr)
        return;
    GtkTextIter iter;
    gtk_text_buffer_get_end_iter(buffer, &iter);
    // Left gravity keeps this mark in front of the text inserted next. With right gravity it would
    // move to the end with the text, and the later deletion would find an empty range.
    gtk_text_buffer_create_mark(buffer, kTypingStart, &iter, TRUE);
    GtkTextTag *tag = find_tag(imhtml, kTypingTag);
    if (tag != nullptr)
        gtk_text_buffer_insert_with_tags(buffer, &iter, text, -1, tag, nullptr);
    else
        gtk_text_buffer_insert(buffer, &iter, text, -1);
    gtk_text_buffer_get_end_iter(buffer, &iter);
    // Left gravity matters here too: messages appended later land behind this mark, so deleting
    // the notice does not take them along, even when it no longer stands at the foot.
    gtk_text_buffer_create_mark(buffer, kTypingEnd, &iter, TRUE);
}

/* ---- Sender tags ---- */

gboolean buddy_tag_event(GtkTextTag *tag, GObject *view, GdkEvent *event, GtkTextIter *, gpointer)
{
    // Handles the mouse on a sender's name. TRUE ends the handling of the event; FALSE leaves it
    // to the view, which needs the other events for selecting text.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS)
        return FALSE;
    char *tag_name = nullptr;
    g_object_get(tag, "name", &tag_name, nullptr);
    // Six is the length of the prefixes "BUDDY " and "HILIT " that get_buddy_tag puts before the
    // name. A tag made for an empty name has nothing after them and stops here.
    if (tag_name == nullptr || strlen(tag_name) <= 6) {
        g_critical("%s: assertion 'strlen(tag_name) > 6' failed", G_STRFUNC);
        g_free(tag_name);
        return FALSE;
    }
    // The conversation is the one active in the pane at the time of the click, which need not be
    // the one that wrote the line.
    auto *gtkconv = static_cast<MoxtelConversation *>(g_object_get_data(view, "gtkconv"));
    CorvaxConversation *conv = gtkconv != nullptr ? gtkconv->active_conv : nullptr;
    // Skips the prefix: "BUDDY anna" gives "anna". It is a copy, so the tag name can be freed
    // straight away.
    std::string who = tag_name + 6;
    g_free(tag_name);
    if (conv == nullptr)
        return FALSE;
    auto *btn = reinterpret_cast<GdkEventButton *>(event);
    if (event->type == GDK_2BUTTON_PRESS && btn->button == 1) {
        moxtel_conv_chat_do_im(conv, who.c_str());
        return TRUE;
    }
    // A double middle click asks for information about the sender. The chat id is -1 if the
    // conversation is not a chat.
    if (event->type == GDK_2BUTTON_PRESS && btn->button == 2) {
        CorvaxConnection *gc = corvax_conversation_get_gc(conv);
        CorvaxConvChat *chat = CORVAX_CONV_CHAT(conv);
        if (gc != nullptr)
            moxtel_retrieve_user_info_in_chat(gc, who.c_str(),
                                              chat != nullptr ? corvax_conv_chat_get_id(chat) : -1);
        return TRUE;
    }
    if (event->type == GDK_BUTTON_PRESS && btn->button == 3) {
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
        // With text selected, the right click is left to the view, so that its own menu can act on
        // the selection.
        if (gtk_text_buffer_get_selection_bounds(buffer, nullptr, nullptr))
            return FALSE;
        GtkWidget *menu = moxtel_conv_chat_menu(conv, who.c_str());
        gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, btn->button, btn->time);
        return TRUE;
    }
    return FALSE;
}

/* ---- Names ---- */

std::string label_for(const char *alias_markup, CorvaxMessageFlags flags, bool is_action,
                      bool rtl, bool is_im, const char **tag_name)
{
    // The alias must already be escaped, because the label is inserted as markup. A null tag_name
    // on return tells the caller to use the sender's own tag from get_buddy_tag instead of a named
    // one.
    std::string name = rtl ? embed_direction(alias_markup) : std::string(alias_markup);
    char *label;
    // Tested first, so a whisper keeps its own look even if it is also an automatic reply or
    // highlighted.
    if (flags & CORVAX_MESSAGE_WHISPER) {
        if (is_action) {
            label = g_strdup_printf("***%s", name.c_str());
            *tag_name = "whisper-action-name";
        } else {
            label = g_strdup_printf(_("*%s* says >"), name.c_str());
            *tag_name = "whisper-name";
        }
    } else if (is_action) {
        // Angle brackets are written as entities here because the label is parsed as markup; bare
        // ones would be read as a tag.
        if (flags & CORVAX_MESSAGE_AUTO_RESP)
            label = g_strdup_printf("%s ***%s", _("&lt;AUTO-REPLY&gt; : "), name.c_str());
        else
            label = g_strdup_printf("***%s", name.c_str());
        *tag_name = (flags & CORVAX_MESSAGE_NICK) ? "highlight-name" : "action-name";
    } else {
        if (flags & CORVAX_MESSAGE_AUTO_RESP)
            label = g_strdup_printf("%s %s", name.c_str(), _("&lt;AUTO-REPLY&gt; : "));
        else
            label = g_strdup_printf(_("%s says >"), name.c_str());
        // Highlighting is tested before the direction, so a received message that names the user
        // gets the highlight colour. In a chat the result is null, and get_buddy_tag then picks a
        // HILIT tag for the sender.
        if (flags & CORVAX_MESSAGE_NICK)
            *tag_name = is_im ? "highlight-name" : nullptr;
        else if (flags & CORVAX_MESSAGE_RECV)
            *tag_name = is_im ? "receive-name" : nullptr;
        else if (flags & CORVAX_MESSAGE_SEND)
            *tag_name = "send-name";
        else {
            corvax_debug_error(MOXTEL_CONV_CAT, "message missing flags\n");
            *tag_name = nullptr;
        }
    }
    std::string out = label;
    g_free(label);
    return out;
}

/* A notice of someone entering the room, without their address in brackets. */
char *entered_room_text(const char *message)
{
    // Looks for the last " [", so brackets earlier in the name survive. The precision includes the
    // space: for "anna [host] entered the room." the bracket is found at 4, 5 characters are kept,
    // and the result is "anna entered the room." The caller frees it.
    const char *bracket = g_strrstr(message, " [");
    if (bracket == nullptr)
        return g_strdup(message);
    return g_strdup_printf("%.*s%s", int(bracket - message + 1), message, _("entered the room."));
}

// Counts each "<" that is not the last character, so closing tags count too: "<b>hi</b>" gives 2.
// The limit of 100 is thus reached by about 50 pairs.
int count_tags(const char *text)
{
    int n = 0;
    for (const char *p = text; *p != '\0'; p++)
        if (*p == '<' && p[1] != '\0')
            n++;
    return n;
}

void trim_scrollback(GtkWidget *imhtml)
{
    // Zero or a negative setting turns trimming off.
    int limit = corvax_prefs_get_int("/moxtel/conversations/scrollback_lines");
    if (limit <= 0)
        return;
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(imhtml));
    int lines = gtk_text_buffer_get_line_count(buffer);
    // The slack saves a deletion at each new message. With a limit of 500 nothing happens up to
    // 600 lines; at 601 the first 101 go and 500 remain.
    if (lines <= limit + kTrimSlack)
        return;
    GtkTextIter start, end;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_get_iter_at_line(buffer, &end, lines - limit);
    gtk_imhtml_delete(GTK_IMHTML(imhtml), &start, &end);
}

// Start of the next local day. mktime puts an overflowing day right, so 32 January becomes 1
// February.
time_t next_day(time_t when)
{
    struct tm tm;
    localtime_r(&when, &tm);
    tm.tm_sec = tm.tm_min = tm.tm_hour = 0;
    tm.tm_mday++;
    // Lets mktime work out daylight saving for the new date. Keeping the value of the old date
    // would shift the result by an hour when the clocks change that night.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

std::string time_stamp(MoxtelConversation *gtkconv, CorvaxConversation *conv, time_t mtime,
                       bool rtl)
{
    // newday is the midnight after the last day stamped in this pane, and 0 before the first
    // message. Setting it from the message itself means the first message does not count as a
    // change of day.
    if (gtkconv->newday == 0)
        gtkconv->newday = next_day(mtime);
    // After a message at 23:58 newday is 00:00, so one at 00:03 shows the date, and newday then
    // moves on to the next midnight. Replayed old messages show the date through the second test.
    gboolean show_date = mtime >= gtkconv->newday || time(nullptr) > mtime + kShowDateAfter;
    // A handler may return a stamp of its own. It is used as it is, without the brackets added
    // below, and must be allocated so that g_free can release it.
    auto *custom = static_cast<char *>(corvax_signal_emit_return_1(
        moxtel_conversations_get_handle(), "conversation-timestamp", conv, int(mtime), show_date));
    std::string stamp;
    if (custom != nullptr) {
        stamp = custom;
        g_free(custom);
    } else {
        struct tm tm;
        localtime_r(&mtime, &tm);
        const char *t = show_date ? corvax_date_format_long(&tm) : corvax_time_format(&tm);
        char *s = g_strdup_printf("(%s)", t);
        stamp = s;
        g_free(s);
    }
    if (rtl)
        stamp = embed_direction(stamp);
    // Has to come after show_date was worked out. Moved earlier, it would hide the change of day
    // from that test.
    if (mtime >= gtkconv->newday)
        gtkconv->newday = next_day(mtime);
    return stamp;
}

/* The current theme's smileys for the account's protocol. */
struct smiley_list *protocol_section(CorvaxConversation *conv)
{
    if (current_smiley_theme == nullptr)
        return nullptr;
    // A section belongs to a protocol if its name equals the protocol's. Without a match the
    // result is null, and the callers then use a null section name for the view's smileys.
    const char *proto = corvax_account_get_protocol_name(corvax_conversation_get_account(conv));
    for (struct smiley_list *l = current_smiley_theme->list; l != nullptr; l = l->next)
        if (g_strcmp0(l->sml, proto) == 0)
            return l;
    return nullptr;
}

// Weak reference callback. The view is already being disposed of when this runs, so its pointer is
// left unused.
void smiley_destroyed_with_view(gpointer smiley, GObject *)
{
    gtk_imhtml_smiley_destroy(static_cast<GtkIMHtmlSmiley *>(smiley));
}

gboolean add_custom_smiley_to_view(GtkWidget *imhtml, const char *sml, const char *smile)
{
    // TRUE means that the view has a custom smiley ready for this shortcut. A shortcut already
    // taken by a smiley that is not custom is refused, so that sent images cannot replace it; an
    // existing custom one is reloaded instead of added twice.
    GtkIMHtmlSmiley *smiley = gtk_imhtml_smiley_get(GTK_IMHTML(imhtml), sml, smile);
    if (smiley != nullptr) {
        if (!(smiley->flags & GTK_IMHTML_SMILEY_CUSTOM))
            return FALSE;
        gtk_imhtml_smiley_reload(smiley);
        return TRUE;
    }
    smiley = gtk_imhtml_smiley_create(nullptr, smile, FALSE, GTK_IMHTML_SMILEY_CUSTOM);
    gtk_imhtml_associate_smiley(GTK_IMHTML(imhtml), sml, smiley);
    // Ties the life of the smiley to the view's. It is registered once per smiley, because the
    // path for an existing one returned above.
    g_object_weak_ref(G_OBJECT(imhtml), smiley_destroyed_with_view, smiley);
    return TRUE;
}

/* Remote smiley data beyond this is not taken. */
constexpr gsize kMaxCustomSmileyBytes = 1024 * 1024;

/* ---- Find bar ---- */

void quickfind_close(MoxtelConversation *gtkconv)
{
    // A null colour takes back the tint of a failed search, so that the bar opens without it next
    // time.
    gtk_widget_modify_base(gtkconv->quickfind.entry, GTK_STATE_NORMAL, nullptr);
    gtk_imhtml_search_clear(GTK_IMHTML(gtkconv->imhtml));
    gtk_widget_hide(gtkconv->quickfind.container);
    // Without this, focus would be left on a hidden entry instead of the message box.
    gtk_widget_grab_focus(gtkconv->entry);
}

gboolean quickfind_key_cb(GtkWidget *entry, GdkEventKey *event, MoxtelConversation *gtkconv)
{
    switch (event->keyval) {
    // Returning TRUE keeps the key from the entry's own handling. The search is run anew with the
    // current text at each press.
    case GDK_Return:
    case GDK_KP_Enter:
        if (gtk_imhtml_search_find(GTK_IMHTML(gtkconv->imhtml),
                                   gtk_entry_get_text(GTK_ENTRY(entry)))) {
            // Clears the tint that an earlier failed search may have left.
            gtk_widget_modify_base(entry, GTK_STATE_NORMAL, nullptr);
        } else {
            GdkColor col = {0, 0xffff, 0xafff, 0xafff};
            gtk_widget_modify_base(entry, GTK_STATE_NORMAL, &col);
        }
        return TRUE;
    case GDK_Escape:
        quickfind_close(gtkconv);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

/* ---- Internal ---- */

char *get_pretty_name(const char *name)
{
    // The caller frees the result, so even the answer for a null name is an allocated empty
    // string.
    g_return_val_if_fail(name != NULL, g_strdup(""));
    const char *slash = strchr(name, '/');
    const char *at = strchr(name, '@');
    // A slash before the "@" ends the name there: "room/nick@host" gives "room".
    if (at != nullptr && slash != nullptr && slash <= at)
        return g_strndup(name, size_t(slash - name));
    // With "host" as the server, "name@host/home" is shown as "name". With another server, or none
    // known, it falls through to the last line and only the part from the slash on is dropped,
    // giving "name@host".
    const char *server = ostrel_getIMServer();
    if (at != nullptr && server != nullptr && *server != '\0') {
        // The whole host is compared: a prefix would pass other servers for the world's.
        std::string host = slash != nullptr ? std::string(at + 1, slash) : std::string(at + 1);
        if (g_ascii_strcasecmp(host.c_str(), server) == 0)
            return g_strndup(name, size_t(at - name));
    }
    return slash != nullptr ? g_strndup(name, size_t(slash - name)) : g_strdup(name);
}

// Returns "#rrggbb", or an empty string for a null tag or one without a foreground. The buffer is
// static: do not free it, and use or copy it before the next call overwrites it.
const char *get_text_tag_color(GtkTextTag *tag)
{
    static char buf[8];
    buf[0] = '\0';
    gboolean set = FALSE;
    GdkColor *color = nullptr;
    if (tag != nullptr)
        g_object_get(tag, "foreground-set", &set, "foreground-gdk", &color, nullptr);
    // The set flag is checked because the property alone does not say whether the tag really has a
    // foreground.
    if (set && color != nullptr)
        g_snprintf(buf, sizeof buf, "#%02x%02x%02x", color->red >> 8, color->green >> 8,
                   color->blue >> 8);
    if (color != nullptr)
        gdk_color_free(color);
    return buf;
}

void moxtel_conv_build_nick_colors(GtkWidget *imhtml)
{
    // Runs once per process. A later view with another background shares the palette, and
    // moxtel_conv_nick_color adjusts the brightness for it.
    if (nick_colors != nullptr)
        return;
    GdkColor background = gtk_widget_get_style(imhtml)->base[GTK_STATE_NORMAL];
    // Seeded from the background, so the same background brings the same row of candidates, and a
    // name tends to keep its colour from one run to the next.
    GRand *rand = g_rand_new_with_seed(guint32(background.red + background.green +
                                               background.blue + 1));
    nick_colors = g_new0(GdkColor, kNumNickColors);
    // Shared by both loops below; time spent on the seeds is taken from the random search.
    gint64 deadline = g_get_monotonic_time() + kNickSearchUs;
    for (const GdkColor &c : kNickSeeds) {
        if (nbr_nick_colors >= kNumNickColors || g_get_monotonic_time() >= deadline)
            break;
        if (nick_color_acceptable(c, background))
            nick_colors[nbr_nick_colors++] = c;
    }
    for (guint tries = 0; nbr_nick_colors < kNumNickColors && tries < kNickSearchMaxTries;
         tries++) {
        // The clock is read once in 256 tries, the first included, since a reading costs more than
        // a try.
        if ((tries & 0xff) == 0 && g_get_monotonic_time() >= deadline)
            break;
        // 65536 divides the range of g_rand_int evenly, so each channel value is equally likely.
        GdkColor c = {0, guint16(g_rand_int(rand) % 65536), guint16(g_rand_int(rand) % 65536),
                      guint16(g_rand_int(rand) % 65536)};
        if (nick_color_acceptable(c, background))
            nick_colors[nbr_nick_colors++] = c;
    }
    g_rand_free(rand);
    if (nbr_nick_colors < kNumNickColors)
        corvax_debug_warning(MOXTEL_CONV_CAT,
                             "Unable to generate enough random colors before timeout. %u colors "
                             "found.\n",
                             nbr_nick_colors);
}

GdkColor moxtel_conv_nick_color(GtkWidget *imhtml, const char *name)
{
    GdkColor black = {0, 0, 0, 0};
    if (nick_colors == nullptr)
        moxtel_conv_build_nick_colors(imhtml);
    // The search may have found nothing against this background; this also keeps the modulo below
    // from dividing by zero.
    if (nbr_nick_colors == 0)
        return black;
    // The hash depends on the name alone, so a sender has the same palette entry in each pane. Two
    // names may share one.
    GdkColor col = nick_colors[g_str_hash(name) % nbr_nick_colors];
    GtkStyle *style = gtk_widget_get_style(imhtml);
    float white = luminance(style->white);
    guint16 top = MAX(col.red, MAX(col.green, col.blue));
    // Both values are used as divisors below.
    if (top == 0 || white <= 0)
        return col;
    // Brightens the colour on dark backgrounds. On white the first factor is 0 and the colour
    // stays. On black it is 1, so the brightest channel is raised to full: a top of 0x8f8f gives
    // about 1.78, and the other channels grow in proportion, which keeps the hue.
    float scale = (1 - luminance(style->base[GTK_STATE_NORMAL]) / white) * (white / top);
    if (scale > 1) {
        // The cap guards the narrowing to 16 bits, where a result just over 65535 would wrap to a
        // dark value.
        col.red = guint16(MIN(65535.0f, col.red * scale));
        col.green = guint16(MIN(65535.0f, col.green * scale));
        col.blue = guint16(MIN(65535.0f, col.blue * scale));
    }
    return col;
}

GtkTextTag *get_buddy_tag(CorvaxConversation *conv, const char *who, CorvaxMessageFlags flags,
                          gboolean create)
{
    // Finds the sender's tag in the pane, or makes it if create is set. The tag belongs to the
    // buffer's table, so the caller must not release it.
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    g_return_val_if_fail(gtkconv != NULL, NULL);
    g_return_val_if_fail(who != NULL, NULL);
    // Highlighted and ordinary lines of one sender use separate tags. Both prefixes must stay six
    // characters long with the space, because buddy_tag_event cuts the name out at that place.
    char *name = g_strdup_printf("%s %s", (flags & CORVAX_MESSAGE_NICK) ? "HILIT" : "BUDDY", who);
    GtkTextTag *tag = find_tag(gtkconv->imhtml, name);
    if (tag == nullptr && create) {
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtkconv->imhtml));
        if (flags & CORVAX_MESSAGE_NICK) {
            // Points into the static buffer of get_text_tag_color, so that function must not be
            // called again before the colour is set below.
            const char *colour = get_text_tag_color(find_tag(gtkconv->imhtml, "highlight-name"));
            tag = gtk_text_buffer_create_tag(buffer, name, "weight", PANGO_WEIGHT_BOLD, nullptr);
            if (*colour != '\0')
                g_object_set(tag, "foreground", colour, nullptr);
        } else {
            GdkColor col = moxtel_conv_nick_color(gtkconv->imhtml, who);
            // The weight is settled when the tag is created; a later call finds the existing tag
            // and leaves it unchanged.
            bool buddy = moxtel_conv_chat_find_buddy(conv, who) != nullptr;
            tag = gtk_text_buffer_create_tag(buffer, name, "foreground-gdk", &col, "weight",
                                             buddy ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL,
                                             nullptr);
        }
        g_object_set_data(G_OBJECT(tag), "cursor", (gpointer) "");
        // Connected only on creation, so that a click is handled once however many lines carry the
        // tag.
        g_signal_connect(tag, "event", G_CALLBACK(buddy_tag_event), nullptr);
    }
    g_free(name);
    return tag;
}

void update_typing_icon(MoxtelConversation *gtkconv)
{
    // Shows the state of the pane's active conversation, and does nothing if that is not an IM.
    CorvaxConversation *conv = gtkconv->active_conv;
    CorvaxConvIm *im = CORVAX_CONV_IM(conv);
    if (im == nullptr)
        return;
    CorvaxTypingState state = corvax_conv_im_get_typing_state(im);
    if (state == CORVAX_NOT_TYPING) {
        // Replaces the notice with a blank of the same shape instead of removing it, so the
        // history keeps its height when typing stops.
        write_typing_notice(gtkconv, "\n ");
        return;
    }
    char *name = get_pretty_name(corvax_conversation_get_title(conv));
    // The leading line break puts the notice on a line of its own, so translations must keep it.
    // The log line below skips it with text + 1.
    char *text = g_strdup_printf(state == CORVAX_TYPING ? _("\n%s is typing...")
                                                        : _("\n%s has stopped typing"),
                                 name);
    corvax_debug_misc(MOXTEL_CONV_CAT, "typing notice in %s: %s\n", corvax_conversation_get_name(conv),
                      text + 1);
    write_typing_notice(gtkconv, text);
    g_free(text);
    g_free(name);
}

void moxtel_conv_imhtml_style_set_cb(GtkWidget *imhtml, GtkStyle *, gpointer)
{
    // Theme values can be read only once the widget has its style, which is why this waits for the
    // signal. The first view reads them for all.
    if (!typing_style.read) {
        typing_style.read = true;
        GdkColor *color = nullptr;
        gboolean enabled = TRUE;
        gtk_widget_style_get(imhtml, "typing-notification-color", &color,
                             "typing-notification-font", &typing_style.font,
                             "typing-notification-enable", &enabled, nullptr);
        if (color != nullptr) {
            // Copied before the allocated colour is freed.
            typing_style.color = *color;
            gdk_color_free(color);
        }
        typing_style.enabled = enabled != FALSE;
    }
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(imhtml));
    // The tag is needed in each view's own buffer, though the values were read once.
    if (find_tag(imhtml, kTypingTag) == nullptr)
        gtk_text_buffer_create_tag(buffer, kTypingTag, "foreground-gdk", &typing_style.color,
                                   "font", typing_style.font, nullptr);
    if (!typing_style.enabled)
        g_object_set_data(G_OBJECT(imhtml), kTypingDisabled, GINT_TO_POINTER(TRUE));
    // One run per view is enough. The match needs the same function and the null data with which
    // the handler was connected.
    g_signal_handlers_disconnect_by_func(imhtml, (gpointer)moxtel_conv_imhtml_style_set_cb,
                                         nullptr);
}

// Builds the bar but leaves it hidden: its children are shown one by one, and the bar itself is
// not. Showing quickfind.container is then enough to open it.
void moxtel_conv_setup_quickfind(MoxtelConversation *gtkconv, GtkWidget *box)
{
    GtkWidget *bar = gtk_hbox_new(FALSE, 0);
    gtkconv->quickfind.container = bar;
    GtkWidget *close = moxtel_create_small_button(gtk_label_new("\xC3\x97"));
    gtk_tooltips_set_tip(gtkconv->tooltips, close, _("Close Find bar"), nullptr);
    gtk_box_pack_start(GTK_BOX(bar), close, FALSE, FALSE, 0);
    // Swapped, because quickfind_close takes the pane as its first argument and not the button.
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(quickfind_close), gtkconv);
    GtkWidget *label = gtk_label_new(_("Find:"));
    gtk_box_pack_start(GTK_BOX(bar), label, FALSE, FALSE, 10);
    gtkconv->quickfind.entry = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(bar), gtkconv->quickfind.entry, TRUE, TRUE, 0);
    g_signal_connect(gtkconv->quickfind.entry, "key_press_event", G_CALLBACK(quickfind_key_cb),
                     gtkconv);
    gtk_widget_show_all(close);
    gtk_widget_show(label);
    gtk_widget_show(gtkconv->quickfind.entry);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
}

/* ---- UI operations ---- */

void moxtel_conv_write_im(CorvaxConversation *conv, const char *who, const char *message,
                          CorvaxMessageFlags flags, time_t mtime)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    // Several conversations can share one pane. A message meant for the active one alone is
    // dropped here, before it reaches corvax_conversation_write.
    if (gtkconv != nullptr && conv != gtkconv->active_conv &&
        (flags & CORVAX_MESSAGE_ACTIVE_ONLY)) {
        corvax_debug_info(MOXTEL_CONV_CAT,
                          "Suppressing message for an inactive conversation in "
                          "moxtel_conv_write_im()\n");
        return;
    }
    corvax_conversation_write(conv, who, message, flags, mtime);
}

void moxtel_conv_write_conv(CorvaxConversation *conv, const char *name, const char *alias,
                            const char *message, CorvaxMessageFlags flags, time_t mtime)
{
    g_return_if_fail(conv != NULL);
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    g_return_if_fail(gtkconv != NULL);
    if (gtkconv->attach.timer != 0)
        return; // the replay writes it later

    // Sent and received messages bring their conversation to the front of the pane. Other notices
    // are written into the shared history without a switch.
    if (conv != gtkconv->active_conv) {
        if (flags & CORVAX_MESSAGE_ACTIVE_ONLY) {
            corvax_debug_info(MOXTEL_CONV_CAT,
                              "Suppressing message for an inactive conversation in "
                              "moxtel_conv_write_conv()\n");
            return;
        }
        if (flags & (CORVAX_MESSAGE_SEND | CORVAX_MESSAGE_RECV))
            moxtel_conv_switch_active_conversation(conv);
    }
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    g_return_if_fail(account != NULL);
    // A history replayed while offline is shown too: only sending needs a connection.
    CorvaxConnection *gc = corvax_account_get_connection(account);
    CorvaxConversationType type = corvax_conversation_get_type(conv);
    bool is_im = type == CORVAX_CONV_TYPE_IM;

    // Owned here from now on. Handlers get its address below and may put another string in its
    // place, which must be one that g_free can release.
    char *displaying = nullptr;
    if ((flags & CORVAX_MESSAGE_SYSTEM) && g_str_has_suffix(message, _("entered the room.")))
        displaying = entered_room_text(message);
    else if (flags & CORVAX_MESSAGE_NO_LINKIFY)
        displaying = g_strdup(message);
    else
        displaying = corvax_markup_linkify(message);
    // A handler that returns non-zero takes the message over: nothing is written and no displayed
    // signal follows.
    if (GPOINTER_TO_INT(corvax_signal_emit_return_1(
            moxtel_conversations_get_handle(), is_im ? "displaying-im-msg" : "displaying-chat-msg",
            account, name, &displaying, conv, flags))) {
        g_free(displaying);
        return;
    }
    // A handler may also clear the text, which drops the message as well.
    if (displaying == nullptr)
        return;
    if (!moxtel_conv_still_shows(conv, gtkconv))
        return; // a handler closed it
    // Counted after the handlers have run, so markup that they add counts too.
    if (count_tags(displaying) > kMaxTags) {
        // The stripped text is shown as text: what looked like markup in it stays text.
        char *plain = corvax_markup_strip_html(displaying);
        g_free(displaying);
        displaying = g_markup_escape_text(plain != nullptr ? plain : "", -1);
        g_free(plain);
    }

    GtkIMHtml *imhtml = GTK_IMHTML(gtkconv->imhtml);
    // Done before the new text is added and before iterators are taken, as deleting text would
    // make those invalid.
    trim_scrollback(gtkconv->imhtml);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(imhtml));
    // Remembers where the sender's latest message begins. Left gravity holds the mark there while
    // the message is appended, and the next message from the same name moves it.
    if (type == CORVAX_CONV_TYPE_CHAT && name != nullptr) {
        char *mark_name = g_strdup_printf("user:%s", name);
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        GtkTextMark *mark = gtk_text_buffer_get_mark(buffer, mark_name);
        if (mark != nullptr)
            gtk_text_buffer_move_mark(buffer, mark, &end);
        else
            gtk_text_buffer_create_mark(buffer, mark_name, &end, TRUE);
        g_free(mark_name);
    }

    int options = corvax_prefs_get_bool("/moxtel/conversations/use_smooth_scrolling")
                      ? GTK_IMHTML_USE_SMOOTHSCROLLING
                      : 0;
    // The line break goes before a message, not after it, so the history does not end in an empty
    // line. Scrolling is left to the last append.
    if (gtk_text_buffer_get_char_count(buffer) > 0)
        gtk_imhtml_append_text(imhtml, "<BR>", GtkIMHtmlOptions(options | GTK_IMHTML_NO_SCROLL));

    // Judged on the message as it came in, before links or handlers changed it.
    bool rtl = corvax_markup_is_rtl(message);
    // Call this once per message, since it also moves the pane's newday forward.
    std::string stamp = time_stamp(gtkconv, conv, mtime, rtl);
    char *sml_attrib = g_strdup_printf("sml=\"%s\"", corvax_account_get_protocol_name(account));

    // These limits apply to the message body alone. Stamps are written as markup comments, and
    // appending them with this option would lose them.
    int body_options = GTK_IMHTML_NO_COMMENTS;
    if ((flags & CORVAX_MESSAGE_RECV) &&
        !corvax_prefs_get_bool("/moxtel/conversations/show_incoming_formatting"))
        body_options |= GTK_IMHTML_NO_COLOURS | GTK_IMHTML_NO_FONTS | GTK_IMHTML_NO_SIZES |
                        GTK_IMHTML_NO_FORMATTING;
    CorvaxPluginProtocolInfo *info = moxtel_conv_protocol_info(conv);
    if (info != nullptr && (info->options & OPT_PROTO_USE_POINTSIZE))
        body_options |= GTK_IMHTML_USE_POINTSIZE;

    // Custom smileys are the user's own, so they are left out for received messages.
    bool custom_smileys = !(flags & CORVAX_MESSAGE_RECV) &&
                          (corvax_conversation_get_features(conv) &
                           CORVAX_CONNECTION_ALLOW_CUSTOM_SMILEY);
    if (custom_smileys)
        moxtel_themes_smiley_themeize_custom(gtkconv->imhtml);

    // Raw text is appended as the caller gave it, with no stamp, no label and none of the changes
    // made to displaying.
    if (flags & CORVAX_MESSAGE_RAW) {
        gtk_imhtml_append_text(imhtml, message, GtkIMHtmlOptions(options));
    } else if (flags & (CORVAX_MESSAGE_SYSTEM | CORVAX_MESSAGE_ERROR)) {
        char *text = g_strdup_printf("<FONT %s><FONT SIZE=\"2\"><!--%s --></FONT><B>%s</B></FONT>",
                                     sml_attrib, stamp.c_str(), displaying);
        // Red marks an error; a message flagged as both system and error stays in the normal
        // colour.
        if (!(flags & CORVAX_MESSAGE_SYSTEM)) {
            char *red = g_strdup_printf("<FONT COLOR=\"#ff0000\">%s</FONT>", text);
            g_free(text);
            text = red;
        }
        gtk_imhtml_append_text(imhtml, text, GtkIMHtmlOptions(options));
        g_free(text);
    } else if (flags & CORVAX_MESSAGE_NO_LOG) {
        char *text = g_strdup_printf("<B><FONT %s COLOR=\"#777777\">%s</FONT></B>", sml_attrib,
                                     displaying);
        gtk_imhtml_append_text(imhtml, text, GtkIMHtmlOptions(options));
        g_free(text);
    } else {
        // Shortened first and escaped second: get_pretty_name must see the real characters, and
        // label_for needs markup.
        char *pretty = get_pretty_name(alias != nullptr ? alias : (name != nullptr ? name : ""));
        char *alias_esc = g_markup_escape_text(pretty, -1);
        g_free(pretty);
        // Must run before the label and the body are built, as its answer decides the form of the
        // label.
        gboolean is_action = corvax_message_meify(displaying, -1);
        const char *tag_name = nullptr;
        std::string label = label_for(alias_esc, flags, is_action != FALSE, rtl, is_im, &tag_name);
        g_free(alias_esc);
        GtkTextTag *tag = tag_name != nullptr
                              ? find_tag(gtkconv->imhtml, tag_name)
                              : get_buddy_tag(conv, name != nullptr ? name : "", flags, TRUE);

        if (imhtml->show_comments) {
            // Gives the stamp the colour of the sender's name. The static result is used up in the
            // next format call.
            const char *colour = get_text_tag_color(tag);
            bool coloured = *colour != '\0';
            char *text = g_strdup_printf("<FONT %s%s%s SIZE=\"2\"><!--%s --></FONT>",
                                         coloured ? "COLOR=\"" : "", colour,
                                         coloured ? "\"" : "", stamp.c_str());
            gtk_imhtml_append_text(imhtml, text, GtkIMHtmlOptions(options | GTK_IMHTML_NO_SCROLL));
            g_free(text);
        }
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        // A mark is needed because the append makes iterators invalid. Left gravity keeps it at
        // the start of the label, and the tag is then applied from there to the end.
        GtkTextMark *label_start = gtk_text_buffer_create_mark(buffer, nullptr, &end, TRUE);
        char *text = g_strdup_printf("<FONT %s>%s</FONT> ", sml_attrib, label.c_str());
        gtk_imhtml_append_text(imhtml, text, GtkIMHtmlOptions(options | GTK_IMHTML_NO_SCROLL));
        g_free(text);
        if (tag != nullptr) {
            GtkTextIter start;
            gtk_text_buffer_get_iter_at_mark(buffer, &start, label_start);
            gtk_text_buffer_get_end_iter(buffer, &end);
            gtk_text_buffer_apply_tag(buffer, tag, &start, &end);
        }
        gtk_text_buffer_delete_mark(buffer, label_start);

        // Without a connection the protocol's smiley section is not named for the body, which goes
        // in as it is.
        char *body = gc != nullptr ? g_strdup_printf("<font %s>%s</font>", sml_attrib, displaying)
                                   : g_strdup(displaying);
        gtk_imhtml_append_text(imhtml, body, GtkIMHtmlOptions(body_options | options));
        g_free(body);
    }
    g_free(sml_attrib);

    // The order ranks the states: a mention of the user wins over a notice, a notice over an
    // unlogged line, and ordinary text comes last. The user's own messages do not count as unseen.
    if (!(flags & CORVAX_MESSAGE_SEND) && !moxtel_conv_has_focus(conv)) {
        MoxtelUnseenState state = (flags & CORVAX_MESSAGE_NICK) ? MOXTEL_UNSEEN_NICK
                                  : (flags & (CORVAX_MESSAGE_SYSTEM | CORVAX_MESSAGE_ERROR))
                                      ? MOXTEL_UNSEEN_EVENT
                                  : (flags & CORVAX_MESSAGE_NO_LOG) ? MOXTEL_UNSEEN_NO_LOG
                                                                    : MOXTEL_UNSEEN_TEXT;
        gtkconv_set_unseen(gtkconv, state);
    }
    // Counterpart of the call made before the message was appended; both depend on the same flag
    // and must stay paired.
    if (custom_smileys)
        moxtel_themes_smiley_themeize(gtkconv->imhtml);

    // Emitted while displaying is still allocated. A handler may close the conversation, so the
    // pane is checked again before its view is touched.
    corvax_signal_emit(moxtel_conversations_get_handle(),
                       is_im ? "displayed-im-msg" : "displayed-chat-msg", account, name,
                       displaying, conv, flags);
    g_free(displaying);
    if (moxtel_conv_still_shows(conv, gtkconv))
        write_typing_notice(gtkconv, nullptr);
}

gboolean moxtel_conv_has_focus(CorvaxConversation *conv)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    // A pane without a window counts as not focused, so its messages are marked unseen.
    if (gtkconv == nullptr || gtkconv->win == nullptr)
        return FALSE;
    return moxtel_conv_window_has_focus(gtkconv->win) &&
           moxtel_conv_window_is_active_conversation(conv);
}

void moxtel_conv_send_confirm(CorvaxConversation *conv, const char *message)
{
    // Puts the text into the entry, behind whatever is already typed there, and not into the
    // history.
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    g_return_if_fail(gtkconv != NULL);
    gtk_imhtml_append_text(GTK_IMHTML(gtkconv->entry), message, GtkIMHtmlOptions(0));
}

gboolean moxtel_conv_custom_smiley_add(CorvaxConversation *conv, const char *smile,
                                       gboolean remote)
{
    if (conv == nullptr || smile == nullptr || *smile == '\0' || moxtel_themes_smileys_disabled())
        return FALSE;
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (gtkconv == nullptr)
        return FALSE;
    // moxtel_conv_custom_smiley_write and moxtel_conv_custom_smiley_close look up the same section
    // through history_smiley, so the three must agree on how it is chosen.
    struct smiley_list *section = protocol_section(conv);
    const char *sml = section != nullptr ? section->sml : nullptr;
    if (!add_custom_smiley_to_view(gtkconv->imhtml, sml, smile))
        return FALSE;
    // The user's own smileys are added to the entry as well, so that they can show while typing.
    // Remote ones belong to the history alone.
    if (!remote && !add_custom_smiley_to_view(gtkconv->entry, sml, smile))
        return FALSE;
    return TRUE;
}

/* The history's smiley of that shortcut in the protocol's section, or NULL. */
static GtkIMHtmlSmiley *history_smiley(CorvaxConversation *conv, const char *smile)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (gtkconv == nullptr)
        return nullptr;
    struct smiley_list *section = protocol_section(conv);
    return gtk_imhtml_smiley_get(GTK_IMHTML(gtkconv->imhtml),
                                 section != nullptr ? section->sml : nullptr, smile);
}

void moxtel_conv_custom_smiley_write(CorvaxConversation *conv, const char *smile,
                                     const guchar *data, gsize size)
{
    g_return_if_fail(conv != NULL);
    g_return_if_fail(smile != NULL);
    GtkIMHtmlSmiley *smiley = history_smiley(conv, smile);
    if (smiley == nullptr)
        return;
    // The limit is on the sum of the pieces, not on one piece. With 1000000 bytes stored, a piece
    // of 50000 would pass 1048576 and is dropped whole, while the stored bytes stay.
    if (smiley->datasize + size > kMaxCustomSmileyBytes) {
        corvax_debug_warning(MOXTEL_CONV_CAT, "Custom smiley %s is too large; ignoring the rest\n",
                             smile);
        return;
    }
    // Data arrives in pieces and is gathered here. The first piece may find a null pointer, which
    // g_realloc treats as a new allocation.
    smiley->data = g_realloc(smiley->data, smiley->datasize + size);
    memcpy(static_cast<guchar *>(smiley->data) + smiley->datasize, data, size);
    smiley->datasize += size;
    // The loader decodes as the pieces arrive. Its errors are not collected, so a broken image
    // leaves no message here.
    if (smiley->loader != nullptr)
        gdk_pixbuf_loader_write(smiley->loader, data, size, nullptr);
}

void moxtel_conv_custom_smiley_close(CorvaxConversation *conv, const char *smile)
{
    g_return_if_fail(conv != NULL);
    g_return_if_fail(smile != NULL);
    GtkIMHtmlSmiley *smiley = history_smiley(conv, smile);
    // Nothing to finish if no smiley was added for this shortcut or it has no loader.
    if (smiley == nullptr || smiley->loader == nullptr)
        return;
    corvax_debug_info(MOXTEL_CONV_CAT, "About to close the smiley pixbuf\n");
    // Tells the loader that no more data will come, which lets it finish the image. An incomplete
    // image fails here without a report.
    gdk_pixbuf_loader_close(smiley->loader, nullptr);
}

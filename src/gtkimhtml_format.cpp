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
/* The rich-text view's editing state: what typed and inserted text is tagged with, how a
 * change reformats the selection, and how moving the cursor reads the state back. */

#include <corvax/prefs.h>

#include <cstring>

#include "gtkimhtml-private.h"

namespace {

// Keeps one editing state per widget in imhtml->edit and mirrors it as named tags in the text
// buffer, the tag name holding both the kind and the value. The toggle functions change that state
// and, where get_bounds gives a range, retag it; bold, size and the like do so inside the default
// signal handler, colours and faces before the signal goes out. The insert hooks stamp the state
// on new text, and mark_set_cb rebuilds it from tag names when the cursor moves.
// imhtml_connect_edit_hooks and gtk_imhtml_set_editable must have run for those two paths to work.
constexpr size_t MAX_FACE_BYTES = 255;
// Indexed by size minus one: size 3 is the unscaled font, and from size 4 up each step multiplies
// by a further 1.2.
const double size_factors[] = {0.85, 0.95, 1.0, 1.2, 1.44, 1.728, 2.0736};

// The range a formatting change applies to at once; false when only later text takes it.
bool get_bounds(GtkIMHtml *imhtml, GtkTextIter *start, GtkTextIter *end)
{
    GtkTextBuffer *b = imhtml->text_buffer;
    // Whole-buffer mode is tested before editability, so it yields a range even for a read-only
    // view.
    if (imhtml->wbfo) {
        gtk_text_buffer_get_bounds(b, start, end);
        return true;
    }
    if (!imhtml->editable)
        return false;
    // Without a selection both iterators sit at the cursor. The result is still true, but applying
    // or removing a tag over that empty range changes no text, so only the stored state matters.
    if (!gtk_text_buffer_get_selection_bounds(b, start, end)) {
        gtk_text_buffer_get_iter_at_mark(b, start, gtk_text_buffer_get_insert(b));
        *end = *start;
    }
    return true;
}

GtkTextTag *lookup_tag(GtkIMHtml *imhtml, const std::string &name)
{
    return gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(imhtml->text_buffer), name.c_str());
}

// Finds or creates the tag for a colour. The colour is normalised before it becomes part of the
// name, so "red" and "#ff0000" both lead to "FORECOLOR #ff0000" and share one tag. A null property
// gives a tag that has no visual effect and only records the value in its name.
GtkTextTag *color_tag(GtkIMHtml *imhtml, const char *prefix, const char *property,
                      const char *color, const char *fallback)
{
    std::string value = imhtml_color_text(color, fallback);
    std::string name = std::string(prefix) + value;
    GtkTextTag *tag = lookup_tag(imhtml, name);
    if (tag != nullptr)
        return tag;
    if (property == nullptr)
        return gtk_text_buffer_create_tag(imhtml->text_buffer, name.c_str(), nullptr);
    GdkColor c;
    // imhtml_color_text can hand back the fallback as it stands, so a failed parse here fills c
    // from the fallback instead of leaving it unset.
    if (!gdk_color_parse(value.c_str(), &c))
        gdk_color_parse(fallback, &c);
    return gtk_text_buffer_create_tag(imhtml->text_buffer, name.c_str(), property, &c, nullptr);
}

GtkTextTag *forecolor_tag(GtkIMHtml *imhtml, const char *color)
{
    return color_tag(imhtml, "FORECOLOR ", "foreground-gdk", color, "black");
}

GtkTextTag *backcolor_tag(GtkIMHtml *imhtml, const char *color)
{
    return color_tag(imhtml, "BACKCOLOR ", "background-gdk", color, "white");
}

// Passes no property, so the background colour is carried by the tag's name alone and does not
// paint the text it covers.
GtkTextTag *background_tag(GtkIMHtml *imhtml, const char *color)
{
    return color_tag(imhtml, "BACKGROUND ", nullptr, color, "white");
}

// The face becomes part of the tag name unchanged, so callers pass text that has already gone
// through face_text or was read back from such a name.
GtkTextTag *fontface_tag(GtkIMHtml *imhtml, const char *face)
{
    std::string name = std::string("FONT FACE ") + face;
    GtkTextTag *tag = lookup_tag(imhtml, name);
    return tag != nullptr ? tag
                          : gtk_text_buffer_create_tag(imhtml->text_buffer, name.c_str(), "family",
                                                       face, nullptr);
}

// The result is in Pango units. A widget without a style or font description, or with a size of
// zero, counts as 10 points, which is 10240 units.
int default_font_size(GtkIMHtml *imhtml)
{
    GtkWidget *w = GTK_WIDGET(imhtml);
    int size = w->style != nullptr && w->style->font_desc != nullptr
                   ? pango_font_description_get_size(w->style->font_desc)
                   : 0;
    return size > 0 ? size : 10 * PANGO_SCALE;
}

// The name keeps the size as asked while the scale is clamped to 1..7. With a 10 point default,
// size 5 gives 10240 * 1.44 = 14745 units, and size 12 makes a tag named "FONT SIZE 12" that looks
// like size 7. The units are worked out when the tag is first created; later calls with the same
// number reuse it.
GtkTextTag *fontsize_tag(GtkIMHtml *imhtml, int size)
{
    std::string name = "FONT SIZE " + std::to_string(size);
    GtkTextTag *tag = lookup_tag(imhtml, name);
    if (tag != nullptr)
        return tag;
    int step = CLAMP(size, 1, 7);
    int units = int(default_font_size(imhtml) * size_factors[step - 1]);
    return gtk_text_buffer_create_tag(imhtml->text_buffer, name.c_str(), "size", units, nullptr);
}

// A face as a tag may be named: valid UTF-8 of at most MAX_FACE_BYTES, cut between characters.
std::string face_text(const char *face)
{
    // Replacing bad bytes can lengthen the text, so this comes before the length check, and the
    // search for a character start below relies on valid input.
    gchar *valid = g_utf8_make_valid(face, -1);
    std::string s = valid;
    g_free(valid);
    if (s.size() > MAX_FACE_BYTES) {
        const char *start = s.c_str();
        // The search looks strictly before the given pointer, so starting one byte past the limit
        // finds the character that begins at or before byte 255. In 300 ASCII bytes that is byte
        // 255 and 255 bytes stay; if a two-byte character occupies bytes 254 and 255, the cut
        // falls at 254 and the character goes as a whole.
        const char *cut = g_utf8_find_prev_char(start, start + MAX_FACE_BYTES + 1);
        s.resize(cut != nullptr ? size_t(cut - start) : 0);
    }
    return s;
}

void emit_toggle(GtkIMHtml *imhtml, int button)
{
    // A handler may drop the last outside reference to the widget, so one is held until the
    // emission has finished.
    g_object_ref(imhtml);
    g_signal_emit(imhtml, imhtml_signals[IMHTML_TOGGLE_FORMAT], 0, button);
    g_object_unref(imhtml);
}

// Checks for null only, not for the widget type, and changes nothing itself: the state flips in
// imhtml_toggle_format_default, which applies the format_functions mask.
void emit_signal_for_format(GtkIMHtml *imhtml, GtkIMHtmlButtons button)
{
    // The name in the message is the one callers know this check by.
    if (imhtml == nullptr) {
        g_return_if_fail_warning(nullptr, "imhtml_emit_signal_for_format", "imhtml != NULL");
        return;
    }
    emit_toggle(imhtml, button);
}

// Works by tag name, so the tag must already be in the buffer's tag table.
void apply_or_remove(GtkIMHtml *imhtml, const char *tag, bool on, const GtkTextIter *s,
                     const GtkTextIter *e)
{
    if (on)
        gtk_text_buffer_apply_tag_by_name(imhtml->text_buffer, tag, s, e);
    else
        gtk_text_buffer_remove_tag_by_name(imhtml->text_buffer, tag, s, e);
}

// Old size tags go first so that the range does not end up with two competing sizes. A size of
// zero or less only removes. In whole-buffer mode only the tags found at the start are looked at,
// as formatting there spans the entire buffer.
void set_size_tags(GtkIMHtml *imhtml, int size, const GtkTextIter *s, const GtkTextIter *e)
{
    imhtml_remove_tags_by_prefix(imhtml, s, e, "FONT SIZE ", imhtml->wbfo);
    if (size > 0)
        gtk_text_buffer_apply_tag(imhtml->text_buffer, fontsize_tag(imhtml, size), s, e);
}

enum class StringState { Fore, Back, Background, Face };

// Shared body of the colour, background and face toggles. A non-empty value is normalised, stored
// and applied to the current range; null or "" clears the state. Returns TRUE when a value is set
// afterwards, which is what the public toggles pass on.
gboolean set_string_state(GtkIMHtml *imhtml, StringState which, const char *value)
{
    gchar **field = nullptr;
    const char *prefix = nullptr;
    int button = 0;
    switch (which) {
    case StringState::Fore:
        field = &imhtml->edit.forecolor, prefix = "FORECOLOR ", button = GTK_IMHTML_FORECOLOR;
        break;
    case StringState::Back:
        field = &imhtml->edit.backcolor, prefix = "BACKCOLOR ", button = GTK_IMHTML_BACKCOLOR;
        break;
    case StringState::Background:
        field = &imhtml->edit.background, prefix = "BACKGROUND ", button = GTK_IMHTML_BACKGROUND;
        break;
    case StringState::Face:
        field = &imhtml->edit.fontface, prefix = "FONT FACE ", button = GTK_IMHTML_FACE;
        break;
    }
    g_free(*field);
    *field = nullptr;
    GtkTextIter s, e;
    const bool bounds = get_bounds(imhtml, &s, &e);
    if (value != nullptr && *value != '\0') {
        // Stored in the same normalised form that the tag name uses, so the state reads the same
        // whether it was set here or read back from a tag by mark_set_cb.
        std::string text = which == StringState::Face
                               ? face_text(value)
                               : imhtml_color_text(value, which == StringState::Fore ? "black" : "white");
        *field = g_strdup(text.c_str());
        if (bounds) {
            // Tags of the same kind are removed before the new one is applied; otherwise tag
            // priority, not the latest choice, would decide which colour or face shows.
            imhtml_remove_tags_by_prefix(imhtml, &s, &e, prefix, imhtml->wbfo);
            GtkTextTag *tag = nullptr;
            switch (which) {
            case StringState::Fore: tag = forecolor_tag(imhtml, *field); break;
            case StringState::Back: tag = backcolor_tag(imhtml, *field); break;
            case StringState::Background: tag = background_tag(imhtml, *field); break;
            case StringState::Face: tag = fontface_tag(imhtml, *field); break;
            }
            gtk_text_buffer_apply_tag(imhtml->text_buffer, tag, &s, &e);
        }
    } else if (bounds) {
        imhtml_remove_tags_by_prefix(imhtml, &s, &e, prefix, true);
    }
    // Sent after state and tags are settled, so listeners read the new values.
    // imhtml_toggle_format_default has no case for these buttons and leaves them as they are.
    emit_toggle(imhtml, button);
    return *field != nullptr;
}

// The editing state applied to text just inserted. New text takes the tags around it
// uniformly, so what it has is what its start has: only those tags are taken away, and a tag
// is applied only where it is not there yet (each call costs the buffer a walk of its tags).
void apply_state(GtkIMHtml *imhtml, const GtkTextIter *s, const GtkTextIter *e)
{
    GtkTextBuffer *b = imhtml->text_buffer;
    struct Want {
        GtkTextTag *tag;
        bool present;
    };
    GtkTextTagTable *table = gtk_text_buffer_get_tag_table(b);
    // The four on/off formats. A null tag means the format is off, and present is set later if the
    // new text already inherited the tag.
    Want fixed[4] = {
        {imhtml->edit.bold ? gtk_text_tag_table_lookup(table, "BOLD") : nullptr, false},
        {imhtml->edit.italic ? gtk_text_tag_table_lookup(table, "ITALICS") : nullptr, false},
        {imhtml->edit.underline ? gtk_text_tag_table_lookup(table, "UNDERLINE") : nullptr, false},
        {imhtml->edit.strike ? gtk_text_tag_table_lookup(table, "STRIKE") : nullptr, false},
    };
    const char *off_names[4] = {"BOLD", "ITALICS", "UNDERLINE", "STRIKE"};
    struct Kind {
        const char *prefix;
        GtkTextTag *tag;
        bool present;
    };
    // The formats that carry a value, matched by name prefix. Building this table creates a
    // colour, face or size tag that is not in the buffer yet; the link tag is taken from the state
    // as it is.
    Kind kinds[] = {
        {"FORECOLOR ", imhtml->edit.forecolor ? forecolor_tag(imhtml, imhtml->edit.forecolor) : nullptr, false},
        {"BACKCOLOR ", imhtml->edit.backcolor ? backcolor_tag(imhtml, imhtml->edit.backcolor) : nullptr, false},
        {"BACKGROUND ", imhtml->edit.background ? background_tag(imhtml, imhtml->edit.background) : nullptr, false},
        {"FONT FACE ", imhtml->edit.fontface ? fontface_tag(imhtml, imhtml->edit.fontface) : nullptr, false},
        {"FONT SIZE ", imhtml->edit.fontsize > 0 ? fontsize_tag(imhtml, imhtml->edit.fontsize) : nullptr, false},
        {"LINK ", imhtml->edit.link, false},
    };
    GSList *tags = gtk_text_iter_get_tags(s);
    for (GSList *l = tags; l != nullptr; l = l->next) {
        auto *tag = GTK_TEXT_TAG(l->data);
        const char *name = tag->name;
        if (name == nullptr)
            continue;
        // An on/off format that is off in the state is stripped from the inserted text. Typing
        // inside a bold word with bold switched off therefore gives plain characters.
        for (int i = 0; i < 4; i++)
            if (strcmp(name, off_names[i]) == 0) {
                if (fixed[i].tag == nullptr)
                    gtk_text_buffer_remove_tag(b, tag, s, e);
                else
                    fixed[i].present = true;
            }
        // A kind with no value in the state is skipped, so an inherited colour or face stays. With
        // a value set, another tag of that kind is removed: state "#ff0000" inside "#0000ff" text
        // drops the blue tag and the red one is applied below.
        for (Kind &k : kinds)
            if (k.tag != nullptr && g_str_has_prefix(name, k.prefix)) {
                if (tag == k.tag)
                    k.present = true;
                else
                    gtk_text_buffer_remove_tag(b, tag, s, e);
            }
    }
    g_slist_free(tags);
    for (const Want &w : fixed)
        if (w.tag != nullptr && !w.present)
            gtk_text_buffer_apply_tag(b, w.tag, s, e);
    for (const Kind &k : kinds)
        if (k.tag != nullptr && !k.present)
            gtk_text_buffer_apply_tag(b, k.tag, s, e);
}

// Runs after the buffer's own handler, when end already points past the new text. The start is not
// passed in, so insert_offset must hold the character offset at which this insertion began.
void insert_text_after(GtkTextBuffer *buffer, GtkTextIter *end, gchar *, gint len, GtkIMHtml *imhtml)
{
    if (len <= 0)
        return;
    GtkTextIter start;
    gtk_text_buffer_get_iter_at_offset(buffer, &start, imhtml->insert_offset);
    apply_state(imhtml, &start, end);
}

// An anchor takes up exactly one character in the buffer, so the range to tag runs from the anchor
// to one character further. Its position is looked up from the anchor itself.
void insert_anchor_after(GtkTextBuffer *buffer, GtkTextIter *, GtkTextChildAnchor *anchor,
                         GtkIMHtml *imhtml)
{
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_child_anchor(buffer, &start, anchor);
    end = start;
    gtk_text_iter_forward_char(&end);
    apply_state(imhtml, &start, &end);
}

// Runs while the text is still in the buffer. A tag is taken off the doomed range only if the
// range starts a word, the tag begins exactly there and it does not reach the end position.
// Deleting the whole of a linked word meets this, and then the link is also switched off in the
// editing state so that later typing is not linked.
void delete_range_before(GtkTextBuffer *buffer, GtkTextIter *start, GtkTextIter *end,
                         GtkIMHtml *imhtml)
{
    GSList *tags = gtk_text_iter_get_tags(start);
    for (GSList *l = tags; l != nullptr; l = l->next) {
        auto *tag = GTK_TEXT_TAG(l->data);
        if (!gtk_text_iter_starts_word(start) || !gtk_text_iter_begins_tag(start, tag) ||
            gtk_text_iter_has_tag(end, tag))
            continue;
        gtk_text_buffer_remove_tag(buffer, tag, start, end);
        if (tag->name != nullptr && g_str_has_prefix(tag->name, "LINK ") && imhtml->edit.link != nullptr)
            gtk_imhtml_toggle_link(imhtml, nullptr);
    }
    g_slist_free(tags);
}

// Frees and clears the stored formats without touching tags or sending signals. The link is left
// to the caller, and the background is kept unless asked for, because moving the cursor does not
// read it back.
void reset_state(GtkIMHtml *imhtml, bool background_too)
{
    imhtml->edit.bold = imhtml->edit.italic = imhtml->edit.underline = imhtml->edit.strike = 0;
    g_free(imhtml->edit.forecolor);
    g_free(imhtml->edit.backcolor);
    g_free(imhtml->edit.fontface);
    imhtml->edit.forecolor = imhtml->edit.backcolor = imhtml->edit.fontface = nullptr;
    imhtml->edit.fontsize = 0;
    if (background_too) {
        g_free(imhtml->edit.background);
        imhtml->edit.background = nullptr;
    }
}

// Rebuilds the state from the tags of the character after the cursor. The signal fires for other
// marks too, so those are ignored. An empty buffer is skipped as well: it has no tags to read, and
// resetting would lose formats chosen before the first character is typed.
void mark_set_cb(GtkTextBuffer *buffer, GtkTextIter *, GtkTextMark *mark, GtkIMHtml *imhtml)
{
    if (mark != gtk_text_buffer_get_insert(buffer) || gtk_text_buffer_get_char_count(buffer) == 0)
        return;
    reset_state(imhtml, false);
    imhtml->edit.link = nullptr;
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, mark);
    // At the end of the buffer no character follows the cursor, so the one before it is read
    // instead and typing goes on in the same format.
    const bool at_end = gtk_text_iter_is_end(&iter);
    if (at_end)
        gtk_text_iter_backward_char(&iter); // the tags of the last character
    GSList *tags = gtk_text_iter_get_tags(&iter);
    for (GSList *l = tags; l != nullptr; l = l->next) {
        auto *tag = GTK_TEXT_TAG(l->data);
        const char *name = tag->name;
        if (name == nullptr)
            continue;
        if (strcmp(name, "BOLD") == 0)
            imhtml->edit.bold = 1;
        else if (strcmp(name, "ITALICS") == 0)
            imhtml->edit.italic = 1;
        else if (strcmp(name, "UNDERLINE") == 0)
            imhtml->edit.underline = 1;
        else if (strcmp(name, "STRIKE") == 0)
            imhtml->edit.strike = 1;
        else if (g_str_has_prefix(name, "FORECOLOR ")) {
            g_free(imhtml->edit.forecolor);
            // All the prefixes read with this offset are ten characters long, including their
            // trailing space, so name + 10 is the value: "FORECOLOR #ff0000" gives "#ff0000" and
            // "FONT SIZE 4" gives 4.
            imhtml->edit.forecolor = g_strdup(name + 10);
        } else if (g_str_has_prefix(name, "BACKCOLOR ")) {
            g_free(imhtml->edit.backcolor);
            imhtml->edit.backcolor = g_strdup(name + 10);
        } else if (g_str_has_prefix(name, "FONT FACE ")) {
            g_free(imhtml->edit.fontface);
            imhtml->edit.fontface = g_strdup(name + 10);
        } else if (g_str_has_prefix(name, "FONT SIZE ")) {
            // A link is not continued at the end of the buffer, so text typed after a final link
            // stays outside it. The state only borrows the tag pointer and must not free it.
            imhtml->edit.fontsize = int(strtol(name + 10, nullptr, 10));
        } else if (g_str_has_prefix(name, "LINK ") && !at_end) {
            imhtml->edit.link = tag;
        }
    }
    g_slist_free(tags);
}

// A smiley or image turns back into its text.
void smiley_backspace_cb(GtkTextView *view, GtkIMHtml *imhtml)
{
    GtkTextBuffer *b = imhtml->text_buffer;
    // Each early return leaves the signal running, so the normal backspace handles a selection,
    // the buffer start, ordinary characters and anchors without stored text.
    if (gtk_text_buffer_get_selection_bounds(b, nullptr, nullptr))
        return;
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(b, &cursor, gtk_text_buffer_get_insert(b));
    GtkTextIter before = cursor;
    if (!gtk_text_iter_backward_char(&before))
        return;
    GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(&before);
    if (anchor == nullptr)
        return;
    auto *text = static_cast<const char *>(g_object_get_data(G_OBJECT(anchor), "gtkimhtml_plaintext"));
    if (text == nullptr)
        return;
    // One user action, so that one undo brings the picture back.
    gchar *copy = g_strdup(text);
    gtk_text_buffer_begin_user_action(b);
    gint at = gtk_text_iter_get_offset(&before);
    // The text goes in ahead of the anchor and pushes it along. With the anchor at offset 5 and
    // ":-)" as its text, the text fills 5 to 7 and the anchor moves to 8, which is why it is
    // looked up again before deletion.
    gtk_text_buffer_insert(b, &before, copy, -1);
    GtkTextIter s, e;
    gtk_text_buffer_get_iter_at_child_anchor(b, &s, anchor);
    e = s;
    gtk_text_iter_forward_char(&e);
    gtk_text_buffer_delete_interactive(b, &s, &e, gtk_text_view_get_editable(view));
    // Buffer offsets count characters, not bytes, hence g_utf8_strlen. In the example the cursor
    // lands at 5 + 3 = 8, right behind the restored text.
    gtk_text_buffer_get_iter_at_offset(b, &s, at + gint(g_utf8_strlen(copy, -1)));
    gtk_text_buffer_place_cursor(b, &s);
    gtk_text_buffer_end_user_action(b);
    g_free(copy);
    // Without this the default handler would go on to delete the last character of the text just
    // put back.
    g_signal_stop_emission_by_name(view, "backspace");
}

// Replaces any selection with a newline. The cursor iterator is fetched after the deletion because
// changing the text invalidates iterators.
gboolean return_inserts_newline_cb(GtkIMHtml *imhtml, gpointer)
{
    GtkTextBuffer *b = imhtml->text_buffer;
    gtk_text_buffer_delete_selection(b, TRUE, gtk_text_view_get_editable(GTK_TEXT_VIEW(imhtml)));
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(b, &iter, gtk_text_buffer_get_insert(b));
    gtk_imhtml_insert_html_at_iter(imhtml, "\n", GtkIMHtmlOptions(0), &iter);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(imhtml), gtk_text_buffer_get_insert(b));
    return TRUE;
}

bool pref_bool(const char *path, bool fallback)
{
    return corvax_prefs_exists(path) ? corvax_prefs_get_bool(path) != FALSE : fallback;
}

// An absent or null preference becomes "", which the string toggles take as a request to clear.
std::string pref_string(const char *path)
{
    const char *v = corvax_prefs_exists(path) ? corvax_prefs_get_string(path) : nullptr;
    return v != nullptr ? v : "";
}

int pref_int(const char *path, int fallback)
{
    return corvax_prefs_exists(path) ? corvax_prefs_get_int(path) : fallback;
}

// Brings a colour to "#rrggbb", for example "navy" to "#000080". Unlike imhtml_color_text it
// returns unparsable text unchanged, leaving the choice of a fallback to the toggle that receives
// it.
std::string lower_hex_color(const std::string &value)
{
    GdkColor c;
    if (!gdk_color_parse(value.c_str(), &c))
        return value;
    gchar *s = g_strdup_printf("#%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
    std::string out = s;
    g_free(s);
    return out;
}

} // namespace

// Turns a colour into the "#rrggbb" form used in tag names and state. If the value does not parse,
// its first six bytes are tried behind a "#", so "ff8000" becomes "#ff8000". A null or still
// unreadable value gives the fallback, "black" becoming "#000000"; a fallback that does not parse
// is returned as it is.
std::string imhtml_color_text(const char *value, const char *fallback)
{
    GdkColor c;
    bool ok = value != nullptr && gdk_color_parse(value, &c);
    if (!ok && value != nullptr) {
        std::string hash = std::string("#") + std::string(value).substr(0, 6);
        ok = gdk_color_parse(hash.c_str(), &c);
    }
    if (!ok && !gdk_color_parse(fallback, &c))
        return fallback;
    // GdkColor channels are 16 bits wide, so the shift keeps the high byte: 0xffff becomes ff.
    gchar *s = g_strdup_printf("#%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
    std::string out = s;
    g_free(s);
    return out;
}

// Removes the tags whose name begins with the prefix in two passes: those covering the start, then
// those that begin further inside. With start_only the second pass is skipped, which is enough
// when formatting spans the whole range.
void imhtml_remove_tags_by_prefix(GtkIMHtml *imhtml, const GtkTextIter *start,
                                  const GtkTextIter *end, const char *prefix, bool start_only)
{
    GtkTextBuffer *b = imhtml->text_buffer;
    GSList *tags = gtk_text_iter_get_tags(start);
    for (GSList *l = tags; l != nullptr; l = l->next) {
        auto *tag = GTK_TEXT_TAG(l->data);
        if (tag->name != nullptr && g_str_has_prefix(tag->name, prefix))
            gtk_text_buffer_remove_tag(b, tag, start, end);
    }
    g_slist_free(tags);
    if (start_only)
        return;
    GtkTextIter iter = *start;
    // The walk moves strictly forward, so tags beginning exactly at the start rely on the first
    // pass. A tag that begins at or after the end is outside the range and is not touched.
    while (gtk_text_iter_forward_to_tag_toggle(&iter, nullptr) && gtk_text_iter_compare(&iter, end) < 0) {
        GSList *begun = gtk_text_iter_get_toggled_tags(&iter, TRUE);
        for (GSList *l = begun; l != nullptr; l = l->next) {
            auto *tag = GTK_TEXT_TAG(l->data);
            if (tag->name != nullptr && g_str_has_prefix(tag->name, prefix))
                gtk_text_buffer_remove_tag(b, tag, &iter, end);
        }
        g_slist_free(begun);
    }
}

// Deletion is hooked before the buffer's default handler, while the tags can still be read. Both
// insertions are hooked after it, since text has to be in the buffer before it can be tagged.
void imhtml_connect_edit_hooks(GtkIMHtml *imhtml)
{
    GtkTextBuffer *b = imhtml->text_buffer;
    g_signal_connect(b, "delete_range", G_CALLBACK(delete_range_before), imhtml);
    g_signal_connect_after(b, "insert-text", G_CALLBACK(insert_text_after), imhtml);
    g_signal_connect_after(b, "insert-child-anchor", G_CALLBACK(insert_anchor_after), imhtml);
}

void imhtml_toggle_format_default(GtkIMHtml *imhtml, GtkIMHtmlButtons buttons)
{
    GtkTextIter s, e;
    const bool bounds = get_bounds(imhtml, &s, &e);
    // Flips the flag first and then applies or removes according to the new value. A selection of
    // mixed bold and plain text thus becomes uniform, following the state and not each character's
    // own tags.
    auto flag = [&](const char *tag, auto get, auto set) {
        set(!get());
        if (bounds)
            apply_or_remove(imhtml, tag, get(), &s, &e);
    };
    // The mask drops formats that are not allowed. The cases match single bits, so the combined
    // GROW and SHRINK value sent by gtk_imhtml_font_set_size, when both are allowed, falls to the
    // default and the size is not stepped again.
    switch (int(buttons) & int(imhtml->format_functions)) {
    case GTK_IMHTML_BOLD:
        flag("BOLD", [&] { return imhtml->edit.bold != 0; }, [&](bool v) { imhtml->edit.bold = v; });
        break;
    case GTK_IMHTML_ITALIC:
        flag("ITALICS", [&] { return imhtml->edit.italic != 0; }, [&](bool v) { imhtml->edit.italic = v; });
        break;
    case GTK_IMHTML_UNDERLINE:
        flag("UNDERLINE", [&] { return imhtml->edit.underline != 0; },
             [&](bool v) { imhtml->edit.underline = v; });
        break;
    case GTK_IMHTML_STRIKE:
        flag("STRIKE", [&] { return imhtml->edit.strike != 0; }, [&](bool v) { imhtml->edit.strike = v; });
        break;
    case GTK_IMHTML_GROW:
        if (imhtml->edit.fontsize >= 7)
            return;
        // Zero means that no size is set, which looks like size 3, so the first step up goes to 4
        // and the first step down to 2.
        imhtml->edit.fontsize = imhtml->edit.fontsize == 0 ? 4 : imhtml->edit.fontsize + 1;
        if (bounds)
            set_size_tags(imhtml, imhtml->edit.fontsize, &s, &e);
        break;
    case GTK_IMHTML_SHRINK:
        if (imhtml->edit.fontsize == 1)
            return;
        imhtml->edit.fontsize = imhtml->edit.fontsize == 0 ? 2 : imhtml->edit.fontsize - 1;
        if (bounds)
            set_size_tags(imhtml, imhtml->edit.fontsize, &s, &e);
        break;
    default:
        break;
    }
}

// Strips formatting from the current range and then clears the state, background included. It does
// nothing in a read-only view, and here get_bounds alone would not be enough because whole-buffer
// mode bypasses the editable check.
void imhtml_clear_format_default(GtkIMHtml *imhtml)
{
    GtkTextIter s, e;
    if (!imhtml->editable || !get_bounds(imhtml, &s, &e))
        return;
    GtkTextBuffer *b = imhtml->text_buffer;
    for (const char *name : {"BOLD", "ITALICS", "UNDERLINE", "STRIKE"})
        gtk_text_buffer_remove_tag_by_name(b, name, &s, &e);
    for (const char *prefix : {"FONT SIZE ", "FONT FACE ", "FORECOLOR ", "BACKCOLOR ", "BACKGROUND", "LINK "})
        imhtml_remove_tags_by_prefix(imhtml, &s, &e, prefix, false);
    reset_state(imhtml, true);
}

extern "C" {

// Also installs or removes the cursor and backspace handlers. A handler id of 0 means not
// connected, so repeated calls with the same value neither connect twice nor disconnect twice.
// format_functions goes back to GTK_IMHTML_ALL on each call, so a narrower set has to be given
// afterwards.
void gtk_imhtml_set_editable(GtkIMHtml *imhtml, gboolean editable)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    GtkIMHtmlPrivate *priv = imhtml_priv(imhtml);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(imhtml), editable);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(imhtml), editable);
    if (editable && priv->mark_set_handler == 0) {
        priv->mark_set_handler = g_signal_connect_after(imhtml->text_buffer, "mark-set",
                                                        G_CALLBACK(mark_set_cb), imhtml);
        priv->backspace_handler =
            g_signal_connect(imhtml, "backspace", G_CALLBACK(smiley_backspace_cb), imhtml);
    } else if (!editable && priv->mark_set_handler != 0) {
        g_signal_handler_disconnect(imhtml->text_buffer, priv->mark_set_handler);
        g_signal_handler_disconnect(imhtml, priv->backspace_handler);
        priv->mark_set_handler = priv->backspace_handler = 0;
    }
    imhtml->editable = editable;
    imhtml->format_functions = GTK_IMHTML_ALL;
}

gboolean gtk_imhtml_get_editable(GtkIMHtml *imhtml)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), FALSE);
    return imhtml->editable;
}

void gtk_imhtml_set_whole_buffer_formatting_only(GtkIMHtml *imhtml, gboolean wbfo)
{
    g_return_if_fail(imhtml != NULL);
    imhtml->wbfo = wbfo;
}

// The new set is stored before the signal, so listeners that query it see the new value. Text
// already formatted is not changed.
void gtk_imhtml_set_format_functions(GtkIMHtml *imhtml, GtkIMHtmlButtons buttons)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    g_object_ref(imhtml);
    imhtml->format_functions = buttons;
    g_signal_emit(imhtml, imhtml_signals[IMHTML_BUTTONS_UPDATE], 0, int(buttons));
    g_object_unref(imhtml);
}

GtkIMHtmlButtons gtk_imhtml_get_format_functions(GtkIMHtml *imhtml)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), GtkIMHtmlButtons(0));
    return imhtml->format_functions;
}

void gtk_imhtml_get_current_format(GtkIMHtml *imhtml, gboolean *bold, gboolean *italic,
                                   gboolean *underline)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    if (bold != nullptr)
        *bold = imhtml->edit.bold ? TRUE : FALSE;
    if (italic != nullptr)
        *italic = imhtml->edit.italic ? TRUE : FALSE;
    if (underline != nullptr)
        *underline = imhtml->edit.underline ? TRUE : FALSE;
}

// Returns a new copy that the caller must release with g_free, or null when no face is set. The
// three colour getters below work the same way.
char *gtk_imhtml_get_current_fontface(GtkIMHtml *imhtml)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), nullptr);
    return g_strdup(imhtml->edit.fontface);
}

char *gtk_imhtml_get_current_forecolor(GtkIMHtml *imhtml)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), nullptr);
    return g_strdup(imhtml->edit.forecolor);
}

char *gtk_imhtml_get_current_backcolor(GtkIMHtml *imhtml)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), nullptr);
    return g_strdup(imhtml->edit.backcolor);
}

char *gtk_imhtml_get_current_background(GtkIMHtml *imhtml)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), nullptr);
    return g_strdup(imhtml->edit.background);
}

gint gtk_imhtml_get_current_fontsize(GtkIMHtml *imhtml)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), 0);
    return imhtml->edit.fontsize;
}

void gtk_imhtml_toggle_bold(GtkIMHtml *imhtml) { emit_signal_for_format(imhtml, GTK_IMHTML_BOLD); }
void gtk_imhtml_toggle_italic(GtkIMHtml *imhtml) { emit_signal_for_format(imhtml, GTK_IMHTML_ITALIC); }
void gtk_imhtml_toggle_underline(GtkIMHtml *imhtml)
{
    emit_signal_for_format(imhtml, GTK_IMHTML_UNDERLINE);
}
void gtk_imhtml_toggle_strike(GtkIMHtml *imhtml) { emit_signal_for_format(imhtml, GTK_IMHTML_STRIKE); }
void gtk_imhtml_font_grow(GtkIMHtml *imhtml) { emit_signal_for_format(imhtml, GTK_IMHTML_GROW); }
void gtk_imhtml_font_shrink(GtkIMHtml *imhtml) { emit_signal_for_format(imhtml, GTK_IMHTML_SHRINK); }

// Stores the size unclamped; fontsize_tag limits only the scale. Zero takes the size tags off the
// range and leaves the size unset.
void gtk_imhtml_font_set_size(GtkIMHtml *imhtml, gint size)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    imhtml->edit.fontsize = size;
    GtkTextIter s, e;
    if (get_bounds(imhtml, &s, &e))
        set_size_tags(imhtml, size, &s, &e);
    emit_toggle(imhtml, GTK_IMHTML_GROW | GTK_IMHTML_SHRINK);
}

gboolean gtk_imhtml_toggle_forecolor(GtkIMHtml *imhtml, const char *color)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), FALSE);
    return set_string_state(imhtml, StringState::Fore, color);
}

gboolean gtk_imhtml_toggle_backcolor(GtkIMHtml *imhtml, const char *color)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), FALSE);
    return set_string_state(imhtml, StringState::Back, color);
}

gboolean gtk_imhtml_toggle_background(GtkIMHtml *imhtml, const char *color)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), FALSE);
    return set_string_state(imhtml, StringState::Background, color);
}

gboolean gtk_imhtml_toggle_fontface(GtkIMHtml *imhtml, const char *face)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), FALSE);
    return set_string_state(imhtml, StringState::Face, face);
}

// The work is done by the signal's handlers. The reference keeps the widget alive for the focus
// call that follows.
void gtk_imhtml_clear_formatting(GtkIMHtml *imhtml)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    g_object_ref(imhtml);
    g_signal_emit(imhtml, imhtml_signals[IMHTML_CLEAR_FORMAT], 0);
    gtk_widget_grab_focus(GTK_WIDGET(imhtml));
    g_object_unref(imhtml);
}

// Turns off each format that is on by going through its toggle, so listeners are told and a
// current selection, or the whole buffer in whole-buffer mode, loses the format as well. The size
// is the exception: it is just zeroed, with no signal and no change to the text.
void gtk_imhtml_close_tags(GtkIMHtml *imhtml, GtkTextIter *)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    if (imhtml->edit.bold)
        gtk_imhtml_toggle_bold(imhtml);
    if (imhtml->edit.italic)
        gtk_imhtml_toggle_italic(imhtml);
    if (imhtml->edit.underline)
        gtk_imhtml_toggle_underline(imhtml);
    if (imhtml->edit.strike)
        gtk_imhtml_toggle_strike(imhtml);
    if (imhtml->edit.forecolor != nullptr)
        gtk_imhtml_toggle_forecolor(imhtml, nullptr);
    if (imhtml->edit.backcolor != nullptr)
        gtk_imhtml_toggle_backcolor(imhtml, nullptr);
    if (imhtml->edit.fontface != nullptr)
        gtk_imhtml_toggle_fontface(imhtml, nullptr);
    imhtml->edit.fontsize = 0;
    if (imhtml->edit.link != nullptr)
        gtk_imhtml_toggle_link(imhtml, nullptr);
}

void gtk_imhtml_setup_entry(GtkIMHtml *imhtml, CorvaxConnectionFlags flags)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    int buttons;
    if (flags & CORVAX_CONNECTION_HTML) {
        buttons = GTK_IMHTML_ALL;
        if (flags & CORVAX_CONNECTION_NO_BGCOLOR)
            buttons &= ~GTK_IMHTML_BACKCOLOR;
        if (flags & CORVAX_CONNECTION_NO_FONTSIZE)
            buttons &= ~(GTK_IMHTML_GROW | GTK_IMHTML_SHRINK);
        // All formats are allowed for the moment, because the toggles below pass through the
        // format_functions mask and a narrower set from an earlier call could swallow them. The
        // final set follows at the end.
        gtk_imhtml_set_format_functions(imhtml, GTK_IMHTML_ALL);

        // The toggles flip, so each is called only when the preference and the current state
        // differ; calling it regardless would switch off a format that is already right.
        if (pref_bool("/moxtel/conversations/send_bold", false) != (imhtml->edit.bold != 0))
            gtk_imhtml_toggle_bold(imhtml);
        if (pref_bool("/moxtel/conversations/send_italic", false) != (imhtml->edit.italic != 0))
            gtk_imhtml_toggle_italic(imhtml);
        if (pref_bool("/moxtel/conversations/send_underline", false) != (imhtml->edit.underline != 0))
            gtk_imhtml_toggle_underline(imhtml);

        gtk_imhtml_toggle_fontface(imhtml, pref_string("/moxtel/conversations/font_face").c_str());
        if (!(flags & CORVAX_CONNECTION_NO_FONTSIZE)) {
            int size = pref_int("/moxtel/conversations/font_size", 3);
            // Size 3 has a factor of 1.0, so no size tag is put down for it.
            if (size != 3)
                gtk_imhtml_font_set_size(imhtml, size);
        }
        std::string fg = pref_string("/moxtel/conversations/fgcolor");
        gtk_imhtml_toggle_forecolor(imhtml, fg.empty() ? "" : lower_hex_color(fg).c_str());
        std::string bg = pref_string("/moxtel/conversations/bgcolor");
        if (!(flags & CORVAX_CONNECTION_NO_BGCOLOR) && !bg.empty())
            gtk_imhtml_toggle_background(imhtml, lower_hex_color(bg).c_str());
        else
            gtk_imhtml_toggle_background(imhtml, "");

        // Set after the preferences have been applied, so until here the toggles work on the range
        // given by the earlier mode.
        gtk_imhtml_set_whole_buffer_formatting_only(imhtml, (flags & CORVAX_CONNECTION_FORMATTING_WBFO) != 0);
        if (flags & CORVAX_CONNECTION_NO_URLDESC)
            buttons &= ~GTK_IMHTML_LINKDESC;
    } else {
        // Calls the default handler directly, so no signal is sent and the focus stays where it
        // is, unlike gtk_imhtml_clear_formatting.
        imhtml_clear_format_default(imhtml);
        buttons = GTK_IMHTML_IMAGE | GTK_IMHTML_SMILEY;
    }
    if (flags & CORVAX_CONNECTION_NO_IMAGES)
        buttons &= ~GTK_IMHTML_IMAGE;
    if (flags & CORVAX_CONNECTION_ALLOW_CUSTOM_SMILEY)
        buttons |= GTK_IMHTML_CUSTOM_SMILEY;
    else
        buttons &= ~GTK_IMHTML_CUSTOM_SMILEY;
    gtk_imhtml_set_format_functions(imhtml, GtkIMHtmlButtons(buttons));
}

void gtk_imhtml_set_return_inserts_newline(GtkIMHtml *imhtml)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    g_signal_connect(imhtml, "message_send", G_CALLBACK(return_inserts_newline_cb), nullptr);
}

} // extern "C"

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
/* The serialiser: the buffer's text and tags back to markup, well nested, and to plain text. */

#include <cstring>
#include <vector>

#include "gtkimhtml-private.h"

namespace {

// Turns a range of the text buffer back into markup or plain text. The markup walk goes from tag
// toggle to tag toggle: it opens the tags that begin at a run, writes the run's characters, then
// closes the tags that end after its last one. A stack of open tags, local to one call, carries
// the nesting; a tag that ends beneath others forces those to be closed and opened again. Embedded
// objects are written from strings stored on their anchors. The C functions return newly allocated
// memory, which the caller frees.
constexpr gunichar OBJECT_CHAR = 0xFFFC;

// A tag whose opening markup is already in the output. The start string is kept as well as the
// end, because closing a tag further down the stack means writing this one's start a second time.
struct OpenTag {
    GtkTextTag *tag;
    std::string start;
    std::string end;
};

std::string hex_color(const GdkColor *c)
{
    // GdkColor channels hold 16 bits and the shift keeps the high byte: red 0xffff, green 0x8000
    // and blue 0 give #ff8000. Those seven characters and the terminator exactly fill the buffer.
    char buf[8];
    g_snprintf(buf, sizeof buf, "#%02x%02x%02x", c->red >> 8, c->green >> 8, c->blue >> 8);
    return buf;
}

// Tags that only show something on screen never reach copies or sent text.
bool presentation_only(const char *name)
{
    // A tag without a name is not filtered here, so tag_markup goes on to look at its properties.
    return name != nullptr && (strcmp(name, "search") == 0 || strcmp(name, "comment") == 0 ||
                               strcmp(name, "TYPING-NOTIFICATION") == 0 || strcmp(name, IMHTML_WRAP_CHAR_TAG) == 0);
}

// The opening and closing markup of a tag; false when either would be empty.
bool tag_markup(GtkTextTag *tag, std::string &start, std::string &end)
{
    // The name is tried first. A tag without a name, or with one that no case below knows, is
    // described by its properties instead.
    const char *name = tag->name;
    start.clear();
    end.clear();
    if (presentation_only(name))
        return false;
    // The open argument stops just after the quote that begins an attribute. Escaping turns a
    // quote in the value into an entity, so the value cannot end the attribute early.
    auto attr = [&](const char *open, std::string_view value, const char *close) {
        start = open;
        imhtml_escape_append(start, value);
        start += "\">";
        end = close;
    };
    if (name != nullptr) {
        if (strcmp(name, "BOLD") == 0) {
            start = "<b>", end = "</b>";
            return true;
        }
        if (strcmp(name, "ITALICS") == 0) {
            start = "<i>", end = "</i>";
            return true;
        }
        if (strcmp(name, "UNDERLINE") == 0) {
            start = "<u>", end = "</u>";
            return true;
        }
        if (strcmp(name, "STRIKE") == 0) {
            start = "<s>", end = "</s>";
            return true;
        }
        if (g_str_has_prefix(name, "LINK ")) {
            // The address comes from data set on the tag, not from its name. Without that data the
            // link gets no markup, though its text is still written.
            auto *url = static_cast<const char *>(g_object_get_data(G_OBJECT(tag), "link_url"));
            if (url == nullptr)
                return false;
            attr("<a href=\"", url, "</a>");
            return true;
        }
        struct Prefixed {
            const char *prefix;
            const char *open;
            const char *close;
        };
        static const Prefixed prefixed[] = {
            {"FORECOLOR ", "<font color=\"", "</font>"}, {"BACKCOLOR ", "<font back=\"", "</font>"},
            {"BACKGROUND ", "<body bgcolor=\"", "</body>"}, {"FONT FACE ", "<font face=\"", "</font>"},
            {"FONT SIZE ", "<font size=\"", "</font>"},
        };
        // The value is what follows the prefix and its space: FORECOLOR #ff0000 gives #ff0000. No
        // prefix in the table begins another, so their order does not matter.
        for (const Prefixed &p : prefixed)
            if (g_str_has_prefix(name, p.prefix)) {
                attr(p.open, name + strlen(p.prefix), p.close);
                return true;
            }
    }

    gboolean weight_set = FALSE, fg_set = FALSE, bg_set = FALSE, size_set = FALSE, ul_set = FALSE;
    g_object_get(tag, "weight-set", &weight_set, "foreground-set", &fg_set, "background-set", &bg_set,
                 "size-set", &size_set, "underline-set", &ul_set, nullptr);
    std::string style;
    if (weight_set) {
        gint weight = 0;
        g_object_get(tag, "weight", &weight, nullptr);
        style += "font-weight: ";
        // Tested from the heaviest down: 900 gives bolder, 700 bold, 600 normal and 300 lighter.
        style += weight >= 800 ? "bolder" : weight >= 700 ? "bold" : weight >= 400 ? "normal" : "lighter";
        style += ";";
    }
    if (fg_set) {
        GdkColor *c = nullptr;
        g_object_get(tag, "foreground-gdk", &c, nullptr);
        // g_object_get hands out a copy of the colour, which has to be freed here.
        if (c != nullptr) {
            style += "color: " + hex_color(c) + ";";
            gdk_color_free(c);
        }
    }
    if (bg_set) {
        GdkColor *c = nullptr;
        g_object_get(tag, "background-gdk", &c, nullptr);
        if (c != nullptr) {
            style += "background: " + hex_color(c) + ";";
            gdk_color_free(c);
        }
    }
    if (ul_set) {
        PangoUnderline ul = PANGO_UNDERLINE_NONE;
        g_object_get(tag, "underline", &ul, nullptr);
        if (ul != PANGO_UNDERLINE_NONE && ul != PANGO_UNDERLINE_ERROR)
            style += "text-decoration: underline;";
    }
    // The style holds only fixed words and hex colours, so nothing in it needs escaping inside the
    // single quotes.
    if (!style.empty())
        start = "<span style='" + style + "'>";
    if (weight_set || fg_set || bg_set || size_set || ul_set)
        end = "</span>";
    // A tag that sets nothing but a size, or an underline of NONE, has an end but no start by now
    // and is rejected here.
    return !start.empty() && !end.empty();
}

void write_char(std::string &out, gunichar c, const GtkTextIter *at)
{
    switch (c) {
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '&': out += "&amp;"; return;
    case '"': out += "&quot;"; return;
    case '\n': out += "<br>"; return;
    default: break;
    }
    if (c == OBJECT_CHAR) {
        GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(at);
        if (anchor != nullptr) {
            // The stored markup goes out as it is, so whoever sets it must have escaped it, as
            // set_anchor_texts does for smileys. An anchor without it leaves nothing in the
            // output.
            auto *html = static_cast<const char *>(g_object_get_data(G_OBJECT(anchor), "gtkimhtml_htmltext"));
            if (html != nullptr)
                out += html;
            return;
        }
    }
    char buf[8];
    // g_unichar_to_utf8 writes no terminator, so its returned length must bound the append. An
    // object character without an anchor also ends up here.
    out.append(buf, size_t(g_unichar_to_utf8(c, buf)));
}

void open_tag(std::string &out, std::vector<OpenTag> &stack, GtkTextTag *tag)
{
    OpenTag o{tag, {}, {}};
    // A tag without markup never gets onto the stack, which is how close_ending knows to pass over
    // it.
    if (!tag_markup(tag, o.start, o.end))
        return;
    out += o.start;
    stack.push_back(std::move(o));
}

// Closes the tags that end after the character at iter, keeping the nesting right.
void close_ending(std::string &out, std::vector<OpenTag> &stack, const GtkTextIter *iter)
{
    GtkTextIter next = *iter;
    gtk_text_iter_forward_char(&next);
    // At the end of the buffer no next character can carry a tag on, so whatever covers this one
    // ends here.
    const bool at_end = gtk_text_iter_is_end(&next);
    // GTK lists tags by rising priority, the order in which those already active at the start of
    // the range were opened. Reversed, the inner ones come first, which spares closing and
    // reopening.
    GSList *tags = g_slist_reverse(gtk_text_iter_get_tags(iter));
    for (GSList *l = tags; l != nullptr; l = l->next) {
        auto *tag = GTK_TEXT_TAG(l->data);
        if (!at_end && gtk_text_iter_has_tag(&next, tag))
            continue;
        bool open = false;
        for (const OpenTag &o : stack)
            if (o.tag == tag)
                open = true;
        // Not on the stack means that the tag gave no markup, or that an earlier pass closed it
        // along with an outer one.
        if (!open)
            continue;
        // With bold, italic and underline opened in that order and only bold ending, underline,
        // italic and bold are closed, then underline and italic are opened again. Their order
        // flips, and the stack records the new one.
        std::vector<OpenTag> reopen;
        while (!stack.empty()) {
            OpenTag top = std::move(stack.back());
            stack.pop_back();
            out += top.end;
            if (top.tag == tag)
                break;
            if (at_end || !gtk_text_iter_has_tag(&next, top.tag))
                continue; // it ends here too
            reopen.push_back(std::move(top));
        }
        for (OpenTag &o : reopen) {
            out += o.start;
            stack.push_back(std::move(o));
        }
    }
    g_slist_free(tags);
}

bool starts_right_to_left(GtkTextIter iter, const GtkTextIter *end)
{
    // The first character with a strong direction decides. Neutral ones such as spaces are passed
    // over, and a range without a strong character counts as left to right.
    while (gtk_text_iter_compare(&iter, end) < 0) {
        gunichar c = gtk_text_iter_get_char(&iter);
        PangoDirection d = pango_unichar_direction(c);
        if (d == PANGO_DIRECTION_RTL)
            return true;
        if (d == PANGO_DIRECTION_LTR)
            return false;
        gtk_text_iter_forward_char(&iter);
    }
    return false;
}

} // namespace

void imhtml_escape_append(std::string &out, std::string_view text)
{
    // Going byte by byte is enough for UTF-8, where no byte of a longer character equals one of
    // these four. Unlike write_char, this leaves newlines alone.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
}

std::string imhtml_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    imhtml_escape_append(out, text);
    return out;
}

extern "C" {

char *gtk_imhtml_get_markup_range(GtkIMHtml *imhtml, GtkTextIter *start, GtkTextIter *end)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), nullptr);
    g_return_val_if_fail(start != NULL && end != NULL, nullptr);
    // Ordering copies lets the caller pass the ends in either order and leaves its iterators where
    // they were.
    GtkTextIter iter = *start, stop = *end;
    gtk_text_iter_order(&iter, &stop);

    std::string out;
    const bool rtl = starts_right_to_left(iter, &stop);
    if (rtl)
        out += "<SPAN style=\"direction:rtl;text-align:right;\">";

    std::vector<OpenTag> stack;
    GSList *tags = gtk_text_iter_get_tags(&iter);
    // Tags that began before the range have no toggle inside it to open them. Those that begin
    // exactly at iter are left to the main loop, or they would be opened twice.
    for (GSList *l = tags; l != nullptr; l = l->next)
        if (!gtk_text_iter_begins_tag(&iter, GTK_TEXT_TAG(l->data)))
            open_tag(out, stack, GTK_TEXT_TAG(l->data));
    g_slist_free(tags);

    // Runs between tag toggles share their tags: only their last character can end one.
    while (gtk_text_iter_compare(&iter, &stop) < 0) {
        GSList *begun = gtk_text_iter_get_toggled_tags(&iter, TRUE);
        for (GSList *l = begun; l != nullptr; l = l->next)
            open_tag(out, stack, GTK_TEXT_TAG(l->data));
        g_slist_free(begun);

        GtkTextIter run_end = iter;
        gtk_text_iter_forward_to_tag_toggle(&run_end, nullptr);
        // If a run goes from 5 to 20 and stop is 12, the run is cut to 12. Its tags go on beyond
        // stop, so close_ending is not called and the last loop closes them.
        const bool cut = gtk_text_iter_compare(&run_end, &stop) > 0;
        if (cut)
            run_end = stop;
        // close_ending needs the last character written, whose tags may end, and not the position
        // after it.
        GtkTextIter last = iter;
        while (true) {
            gunichar c = gtk_text_iter_get_char(&iter);
            write_char(out, c, &iter);
            last = iter;
            gtk_text_iter_forward_char(&iter);
            if (gtk_text_iter_compare(&iter, &run_end) >= 0)
                break;
        }
        if (!cut || gtk_text_iter_is_end(&iter))
            close_ending(out, stack, &last);
    }
    while (!stack.empty()) {
        out += stack.back().end;
        stack.pop_back();
    }
    if (rtl)
        out += "</SPAN>";
    return g_strdup(out.c_str());
}

char *gtk_imhtml_get_markup(GtkIMHtml *imhtml)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), nullptr);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(imhtml->text_buffer, &start, &end);
    return gtk_imhtml_get_markup_range(imhtml, &start, &end);
}

char **gtk_imhtml_get_markup_lines(GtkIMHtml *imhtml)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), nullptr);
    GtkTextBuffer *b = imhtml->text_buffer;
    const gint lines = gtk_text_buffer_get_line_count(b);
    // Blank lines are left out, so an index in the result is not a line number. The array ends
    // with a null pointer and can be freed with g_strfreev.
    GPtrArray *out = g_ptr_array_new();
    for (gint i = 0; i < lines; i++) {
        GtkTextIter start, end;
        gtk_text_buffer_get_iter_at_line(b, &start, i);
        // Skipping blank lines also protects the call below: from a line's end,
        // gtk_text_iter_forward_to_line_end would run on to the end of the next line.
        if (gtk_text_iter_get_char(&start) == '\n' || gtk_text_iter_is_end(&start))
            continue;
        end = start;
        gtk_text_iter_forward_to_line_end(&end);
        g_ptr_array_add(out, gtk_imhtml_get_markup_range(imhtml, &start, &end));
    }
    g_ptr_array_add(out, nullptr);
    return reinterpret_cast<char **>(g_ptr_array_free(out, FALSE));
}

char *gtk_imhtml_get_text(GtkIMHtml *imhtml, GtkTextIter *start, GtkTextIter *stop)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), nullptr);
    GtkTextIter s, e;
    imhtml_range(imhtml, start, stop, &s, &e);
    gchar *slice = gtk_text_buffer_get_slice(imhtml->text_buffer, &s, &e, TRUE);
    std::string out;
    // The slice has one character for each buffer position, because objects appear as U+FFFC and
    // hidden text is included. Offsets can therefore be computed: with base 10, the third
    // character is at 12.
    const gint base = gtk_text_iter_get_offset(&s);
    gint index = 0;
    for (const char *p = slice; *p != '\0'; p = g_utf8_next_char(p), index++) {
        if (g_utf8_get_char(p) == OBJECT_CHAR) {
            GtkTextIter at;
            gtk_text_buffer_get_iter_at_offset(imhtml->text_buffer, &at, base + index);
            GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(&at);
            // An anchor is replaced by its plain text, or dropped if it has none. An object
            // character without an anchor is copied like ordinary text.
            if (anchor != nullptr) {
                auto *plain = static_cast<const char *>(g_object_get_data(G_OBJECT(anchor), "gtkimhtml_plaintext"));
                if (plain != nullptr)
                    out += plain;
                continue;
            }
        }
        out.append(p, size_t(g_utf8_next_char(p) - p));
    }
    g_free(slice);
    return g_strdup(out.c_str());
}

} // extern "C"

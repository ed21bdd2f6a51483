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
/* The markup parser: one pass over the text, turning tags into changes of the editing state
 * and inserting the text between them in runs. Text from peers arrives here, so nothing in it
 * may cost more than linear time or memory. */

#include <corvax/debug.h>
#include <corvax/util.h>

#include <cstring>
#include <vector>

#include "gtkimhtml-private.h"

namespace {

// What is_tag() makes of a tag and handle() switches on. Several spellings share one kind, so B,
// BOLD and STRONG all give K_BOLD. K_DROP removes the tag and leaves the formatting as it was. A
// new name needs a row in tag_names; a new kind also needs a case in handle().
enum Kind {
    K_BOLD, K_BOLD_END, K_ITALIC, K_ITALIC_END, K_UNDERLINE, K_UNDERLINE_END, K_STRIKE,
    K_STRIKE_END, K_COUNTED, K_TITLE, K_TITLE_END, K_BR, K_HR, K_FONT, K_FONT_END, K_A, K_A_END,
    K_BODY, K_BODY_END, K_IMG, K_STYLE, K_SPAN_END, K_COMMENT, K_DROP
};

// A name may have two rows, one for each form: FONT directly before '>' is K_DROP, while FONT
// followed by a space is K_FONT. Names are compared without regard to ASCII case.
struct TagName {
    const char *name;
    bool attributes; // the attribute form: the name followed by a space
    Kind kind;
};

// The order decides: the first name that matches wins.
const TagName tag_names[] = {
    {"B", false, K_BOLD}, {"BOLD", false, K_BOLD}, {"/B", false, K_BOLD_END},
    {"/BOLD", false, K_BOLD_END}, {"I", false, K_ITALIC}, {"ITALIC", false, K_ITALIC},
    {"/I", false, K_ITALIC_END}, {"/ITALIC", false, K_ITALIC_END}, {"U", false, K_UNDERLINE},
    {"UNDERLINE", false, K_UNDERLINE}, {"/U", false, K_UNDERLINE_END},
    {"/UNDERLINE", false, K_UNDERLINE_END}, {"S", false, K_STRIKE}, {"STRIKE", false, K_STRIKE},
    {"/S", false, K_STRIKE_END}, {"/STRIKE", false, K_STRIKE_END}, {"SUB", false, K_COUNTED},
    {"/SUB", false, K_COUNTED}, {"SUP", false, K_COUNTED}, {"/SUP", false, K_COUNTED},
    {"PRE", false, K_COUNTED}, {"/PRE", false, K_COUNTED}, {"TITLE", false, K_TITLE},
    {"/TITLE", false, K_TITLE_END}, {"BR", false, K_BR}, {"HR", false, K_HR},
    {"/FONT", false, K_FONT_END}, {"/A", false, K_A_END}, {"P", false, K_DROP},
    {"/P", false, K_DROP}, {"H3", false, K_DROP}, {"/H3", false, K_DROP}, {"HTML", false, K_DROP},
    {"/HTML", false, K_DROP}, {"BODY", false, K_DROP}, {"/BODY", false, K_BODY_END},
    {"FONT", false, K_DROP}, {"HEAD", false, K_DROP}, {"/HEAD", false, K_DROP},
    {"BINARY", false, K_DROP}, {"/BINARY", false, K_DROP},
    {"HR", true, K_HR}, {"FONT", true, K_FONT}, {"BODY", true, K_BODY}, {"A", true, K_A},
    {"IMG", true, K_IMG}, {"P", true, K_STYLE}, {"H3", true, K_STYLE}, {"HTML", true, K_STYLE},
    {"CITE", false, K_STYLE}, {"/CITE", false, K_STYLE}, {"EM", false, K_ITALIC},
    {"/EM", false, K_ITALIC_END}, {"STRONG", false, K_BOLD}, {"/STRONG", false, K_BOLD_END},
    {"SPAN", true, K_STYLE},
    {"/SPAN", false, K_SPAN_END}, {"BR/", false, K_BR}, {"IMG", false, K_IMG},
    {"SPAN", false, K_DROP},
    {"BR", true, K_BR},
};

// The text is a view into Parser::text, not a copy, so it is not zero-terminated at its end and
// must be used together with its size.
struct TagInfo {
    Kind kind = K_DROP;
    std::string_view text; // the tag text: from the name to before the closing '>'
    size_t length = 0;     // bytes after the '<', the closing '>' included
};

// The value of an attribute ("COLOR=") in a tag's text, entities decoded; NULL when absent.
gchar *html_opt(std::string_view tag, const char *opt)
{
    const size_t n = strlen(opt);
    size_t i = 0;
    // Each round looks at one piece between white space. For FONT COLOR="#ff0000" SIZE=4 and
    // "SIZE=" the pieces FONT and COLOR="#ff0000" are skipped, then SIZE=4 matches and "4" is
    // returned. The caller frees the result with g_free().
    while (i < tag.size()) {
        while (i < tag.size() && g_ascii_isspace(tag[i]))
            i++;
        if (i >= tag.size())
            break;
        // The option is compared only at the start of a piece, so "COLOR=" does not match inside
        // BGCOLOR=. The size test comes first because the comparison reads n bytes.
        if (tag.size() - i >= n && g_ascii_strncasecmp(tag.data() + i, opt, n) == 0) {
            size_t v = i + n;
            size_t end;
            // A quoted value runs to the next quote of the same sort and may hold spaces. If that
            // quote is missing, the attribute counts as absent.
            if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) {
                char q = tag[v];
                end = tag.find(q, v + 1);
                if (end == std::string_view::npos)
                    return nullptr;
                v++;
            } else {
                // Without quotes the value ends at white space or at the end of the tag, and may
                // be empty.
                end = v;
                while (end < tag.size() && !g_ascii_isspace(tag[end]))
                    end++;
            }
            std::string out;
            for (size_t k = v; k < end;) {
                int used = 0;
                // The decoder gets a bare pointer and can look past the end of the view, so an
                // entity that reaches beyond the value is refused below and its '&' copied as a
                // plain character.
                const char *ent = tag[k] == '&' ? corvax_markup_unescape_entity(tag.data() + k, &used) : nullptr;
                // The entity must lie inside the value.
                if (ent != nullptr && k + size_t(used) <= end) {
                    out += ent;
                    k += size_t(used);
                } else {
                    out += tag[k++];
                }
            }
            return g_strdup(out.c_str());
        }
        // To the next piece: spaces inside double quotes do not end one.
        bool quoted = false;
        while (i < tag.size() && (quoted || !g_ascii_isspace(tag[i]))) {
            if (tag[i] == '"')
                quoted = !quoted;
            i++;
        }
    }
    return nullptr;
}

// "rgb(r, g, b)" with numbers or percentages to "#RRGGBB"; any other value as it is.
std::string parse_css_color(const std::string &value)
{
    // The comparison is case-sensitive, so names, "#..." values and "RGB(...)" go back unchanged.
    // A value that starts with rgb but cannot be read is logged and also goes back unchanged.
    if (value.compare(0, 3, "rgb") != 0)
        return value;
    const char *p = value.c_str() + 3;
    while (g_ascii_isspace(*p))
        p++;
    if (*p != '(') {
        corvax_debug_warning("gtkimhtml", "Invalid rgb CSS color in '%s'!\n", value.c_str());
        return value;
    }
    p++;
    int rgb[3];
    // Each round reads one component with optional white space around it. "rgb(100%, 0, 50%)"
    // gives 255, 0 and 50 * 255 / 100 = 127, hence "#FF007F". With only two numbers the third
    // round meets no digit and the whole value is returned as it came.
    for (int &component : rgb) {
        while (g_ascii_isspace(*p))
            p++;
        bool negative = false;
        if (*p == '-') {
            negative = true;
            p++;
        }
        if (!g_ascii_isdigit(*p)) {
            corvax_debug_warning("gtkimhtml", "Invalid rgb CSS color in '%s'!\n", value.c_str());
            return value;
        }
        long v = 0;
        while (g_ascii_isdigit(*p)) {
            // Further digits are read but no longer counted once v reaches 100000, so v stays
            // below 1000000 and the multiplication by 255 for a percentage fits even a 32-bit
            // long.
            if (v < 100000)
                v = v * 10 + (*p - '0');
            p++;
        }
        if (negative)
            v = -v;
        while (g_ascii_isspace(*p))
            p++;
        if (*p == '%') {
            v = v * 255 / 100;
            p++;
        }
        // Out-of-range numbers are pulled to the nearest end: -5 becomes 0 and 300 becomes 255.
        // Two hex digits are therefore enough for each component.
        component = int(CLAMP(v, 0L, 255L));
        while (g_ascii_isspace(*p))
            p++;
        // The comma is optional, so components separated by spaces alone are read too.
        if (*p == ',')
            p++;
    }
    gchar *s = g_strdup_printf("#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
    std::string out = s;
    g_free(s);
    return out;
}

// Turns the text of SIZE= into a size from 0 to 100. A sign makes it relative to 3: "+2" gives 5
// and "-2" gives 1. A plain number is taken as it is, and anything that starts with another
// character gives 0.
gushort font_size_value(const char *s)
{
    auto read16 = [](const char *p) -> int {
        long v = strtol(p, nullptr, 10);
        // strtol() stops at the ends of long, which may be wider than int, so the value is limited
        // to 32 bits before the narrowing casts.
        v = CLAMP(v, long(G_MININT32), long(G_MAXINT32));
        return gint16(int(v)); // read as a signed 16-bit number
    };
    int result;
    if (*s == '+')
        result = 3 + read16(s + 1);
    else if (*s == '-') {
        int n = read16(s + 1);
        // A step down of more than 3 stops at 0 instead of going negative.
        result = n > 3 ? 0 : 3 - n;
    } else if (g_ascii_isdigit(*s))
        result = read16(s);
    else
        result = 0;
    // A negative result turns into a large unsigned number here and is then cut to 100. For
    // example "40000" is read as -25536, becomes 40000 again and ends as 100.
    auto u = gushort(result);
    return u > 100 ? 100 : u;
}

// State of one pass over one text. The widget, buffer and iterator are borrowed; the font levels
// and body_color are owned and freed by the destructor, so a Parser must not be copied. The caller
// sets the first members, then calls run() once.
struct Parser {
    GtkIMHtml *imhtml;
    GtkTextBuffer *buffer;
    // Where text goes in. An insertion through it moves it behind the new text, so successive runs
    // follow each other without any further bookkeeping.
    GtkTextIter *iter;
    int options;
    std::string_view text;
    // Text read but not yet in the buffer. It belongs to the state in force when it was read, so
    // code that changes the format or inserts something else calls flush() first.
    std::string pending;
    // Font and span levels share this one stack. After each push or pop update_tree() must run,
    // because the smiley set depends on the top level.
    std::vector<GtkIMHtmlFontDetail *> fonts; // back() is the newest level
    // Nesting depths. With <B><B>x</B>y</B> the depth goes 1, 2, 1, 0, so y is still bold and only
    // the last end tag switches bold off.
    int bold = 0, italic = 0, underline = 0, strike = 0, title = 0, counted = 0;
    // Size of pending when the outermost TITLE opened, which is where its text begins.
    size_t title_start = 0;
    // Set by BR and cleared by other tags and by text. While it is set, a line break in the source
    // adds no space under GTK_IMHTML_NO_NEWLINE.
    bool br = false;
    // Alignment is only noted here, with the line it was seen on; run() puts the direction marks
    // in after the last text has been inserted.
    bool align_right = false;
    int align_line = 0;
    bool rtl_direction = false;
    gchar *body_color = nullptr;
    // Position of the last '>' in the text. It lets is_tag() reject a '<' with nothing to close it
    // without searching the rest again.
    size_t last_gt = std::string_view::npos;
    // Position of the last "-->", so that a search for a comment's end is started only when it
    // must succeed. Many unclosed "<!--" would otherwise each scan to the end of the text.
    size_t last_comment_end = std::string_view::npos;
    std::vector<int> gt_outside_quotes; // made on first use, see close_of()
    GtkSmileyTree *tree = nullptr;

    bool opt(int o) const { return (options & o) != 0; }
    // The options come from the caller of this insertion, while format_functions belongs to the
    // widget. Many of the formatting steps need the consent of both.
    bool allowed(int b) const { return (int(imhtml->format_functions) & b) != 0; }
    bool sizes_allowed() const { return allowed(GTK_IMHTML_GROW) || allowed(GTK_IMHTML_SHRINK); }

    // Looking at the top level is enough, because a new level copies the sml of the one below when
    // it has none of its own. The pointer belongs to that level or to the widget, so it must not
    // be kept across a pop.
    const char *smiley_key() const
    {
        if (!fonts.empty() && fonts.back()->sml != nullptr)
            return fonts.back()->sml;
        return imhtml->protocol_name;
    }

    void update_tree() { tree = imhtml_smiley_tree_for(imhtml, smiley_key()); }

    // Counts bytes, not characters, since pending is UTF-8: a letter of two bytes counts twice.
    // Only ASCII white space ends a word.
    bool has_long_word() const
    {
        size_t run = 0;
        for (char c : pending) {
            run = g_ascii_isspace(c) ? 0 : run + 1;
            if (run >= IMHTML_LONG_WORD)
                return true;
        }
        return false;
    }

    // Puts pending into the buffer as one run and empties it. A run with a long word also gets
    // character wrapping, so that the word can be broken. With nothing pending it does nothing, so
    // callers need not check.
    void flush()
    {
        if (pending.empty())
            return;
        // The size test is cheap and spares short runs the scan. It must be done before pending is
        // cleared.
        const bool long_word = pending.size() >= IMHTML_LONG_WORD && has_long_word();
        // The start is kept as an offset because the insertion invalidates other iterators; only
        // the one passed in is made valid again.
        const gint start = gtk_text_iter_get_offset(iter);
        gtk_text_buffer_insert(buffer, iter, pending.data(), gint(pending.size()));
        pending.clear();
        if (long_word) {
            // The paragraph's wrapping is what its first character says.
            GtkTextIter from;
            gtk_text_buffer_get_iter_at_offset(buffer, &from, start);
            gtk_text_iter_set_line_offset(&from, 0);
            gtk_text_buffer_apply_tag_by_name(buffer, IMHTML_WRAP_CHAR_TAG, &from, iter);
        }
    }

    // Index of the first '>' outside quotes at or after i, -1 when the text ends inside a
    // quoted stretch or has none. Computed for all positions at once, right to left, so that
    // many tags with open quotes cost linear time.
    int close_of(size_t i)
    {
        if (gt_outside_quotes.empty()) {
            const size_t n = text.size();
            // The extra last entry stays -1. It lets the lookups at k + 1 and behind a closing
            // quote stay in range, and keeps the table non-empty, so it is built once. The text
            // must not change afterwards.
            gt_outside_quotes.assign(n + 1, -1);
            long next_dq = -1, next_sq = -1;
            for (size_t k = n; k-- > 0;) {
                char c = text[k];
                int r;
                // A quote jumps over its stretch by taking the answer for the place after its
                // partner. In a">"> the quote at 1 pairs with the one at 3 and takes the answer
                // for 4, so a search from 0 finds the '>' at 4 and not the one at 2.
                if (c == '>')
                    r = int(k);
                else if (c == '"')
                    r = next_dq < 0 ? -1 : gt_outside_quotes[size_t(next_dq) + 1];
                else if (c == '\'')
                    r = next_sq < 0 ? -1 : gt_outside_quotes[size_t(next_sq) + 1];
                else
                    r = gt_outside_quotes[k + 1];
                gt_outside_quotes[k] = r;
                // Noted only after r is known, otherwise a quote would pair with itself.
                if (c == '"')
                    next_dq = long(k);
                else if (c == '\'')
                    next_sq = long(k);
            }
        }
        return i < gt_outside_quotes.size() ? gt_outside_quotes[i] : -1;
    }

    // A tag at '<' (at), or false when the '<' is text.
    bool is_tag(size_t at, TagInfo &t)
    {
        // With no '>' after it, the '<' is text. Past this test a '>' is sure to follow, and the
        // last fallback below relies on that.
        if (last_gt == std::string_view::npos || last_gt <= at)
            return false;
        const size_t start = at + 1;
        std::string_view rest = text.substr(start);
        for (const TagName &tn : tag_names) {
            const size_t n = strlen(tn.name);
            // A name must be followed by at least one more byte, which makes the reads of rest[n]
            // below valid. That byte also keeps B from matching BODY.
            if (rest.size() <= n || g_ascii_strncasecmp(rest.data(), tn.name, n) != 0)
                continue;
            if (!tn.attributes) {
                if (rest[n] != '>')
                    continue;
                t = {tn.kind, rest.substr(0, n), n + 1};
                return true;
            }
            if (rest[n] != ' ')
                continue;
            // For <A HREF="x>y"> this finds the '>' at 13, not the quoted one at 10. The tag text
            // is then the 12 bytes from the name to the last quote, and length is 13.
            int close = close_of(start + n);
            // A quote left open gives no end here. The scan goes on, and the tag can still be
            // dropped up to its first '>' at the bottom.
            if (close < 0)
                continue;
            size_t len = size_t(close) - start;
            t = {tn.kind, rest.substr(0, len), len + 1};
            return true;
        }
        // The end mark must start after the "!--", so the dashes of "<!-->" do not serve as both.
        // For "<!--a-->" the text is "a" and length is 7.
        if (rest.starts_with("!--") && last_comment_end != std::string_view::npos &&
            last_comment_end >= start + 3) {
            size_t end = rest.find("-->", 3);
            if (end != std::string_view::npos) {
                t = {K_COMMENT, rest.substr(3, end - 3), end + 3};
                return true;
            }
        }
        // An unknown name is dropped up to the next '>', quoted or not. This holds for a bare '<'
        // too, if a '>' follows anywhere later.
        size_t gt = rest.find('>');
        t = {K_DROP, rest.substr(0, gt), gt + 1};
        return true;
    }

    // Lets url() and run() tell a '<' that ends an address from one that is part of it. The index
    // must lie inside the text.
    bool starts_tag(size_t at)
    {
        TagInfo t;
        return text[at] == '<' && is_tag(at, t);
    }

    // Toggling calls that only act when the state differs.
    void set_bold(bool on)
    {
        if ((imhtml->edit.bold != 0) != on)
            gtk_imhtml_toggle_bold(imhtml);
    }
    void set_italic(bool on)
    {
        if ((imhtml->edit.italic != 0) != on)
            gtk_imhtml_toggle_italic(imhtml);
    }
    void set_underline(bool on)
    {
        if ((imhtml->edit.underline != 0) != on)
            gtk_imhtml_toggle_underline(imhtml);
    }
    void set_strike(bool on)
    {
        if ((imhtml->edit.strike != 0) != on)
            gtk_imhtml_toggle_strike(imhtml);
    }

    // The flush comes first so that the text before the tag keeps its old look. The depth goes up
    // even when the widget does not allow the format, so that the end tag finds its partner.
    // STRIKE passes formatting as false and so ignores GTK_IMHTML_NO_FORMATTING.
    void open_simple(int &count, int button, void (Parser::*set)(bool), bool formatting)
    {
        if (formatting && opt(GTK_IMHTML_NO_FORMATTING))
            return;
        flush();
        if (count == 0 && allowed(button))
            (this->*set)(true);
        count++;
    }

    // Undoes open_simple(). An end tag without a start tag changes nothing, since the depth stops
    // at 0. While wbfo is set the depth still falls, but the format is left on.
    void close_simple(int &count, int button, void (Parser::*set)(bool), bool formatting)
    {
        if (formatting && opt(GTK_IMHTML_NO_FORMATTING))
            return;
        flush();
        if (count == 0)
            return;
        count--;
        if (count == 0 && allowed(button) && !imhtml->wbfo)
            (this->*set)(false);
    }

    // Size of the top level, or 0 without one. Its meaning depends on the moment of the call:
    // before a push and after a pop the top is the level around the one being handled.
    gushort enclosing_size() const { return fonts.empty() ? 0 : fonts.back()->size; }

    // Opens a level holding what this tag sets. Face and colours are not copied from the level
    // below, unlike in style_tag(); font_end() sets those of the level below again. A tag with
    // none of the five attributes opens no level.
    void font_tag(std::string_view tag)
    {
        gchar *color = html_opt(tag, "COLOR=");
        gchar *back = html_opt(tag, "BACK=");
        gchar *face = html_opt(tag, "FACE=");
        gchar *size = html_opt(tag, "SIZE=");
        gchar *sml = html_opt(tag, "SML=");
        if (!color && !back && !face && !size && !sml)
            return;
        flush();
        GtkIMHtmlFontDetail *old = fonts.empty() ? nullptr : fonts.back();
        auto *font = g_new0(GtkIMHtmlFontDetail, 1);
        if (color && !opt(GTK_IMHTML_NO_COLOURS) && allowed(GTK_IMHTML_FORECOLOR)) {
            // The string passes to the level, and free_font() releases it later. If the colour is
            // not used, it is freed at once in the other branch.
            font->fore = color;
            gtk_imhtml_toggle_forecolor(imhtml, color);
        } else {
            g_free(color);
        }
        if (back && !opt(GTK_IMHTML_NO_COLOURS) && allowed(GTK_IMHTML_BACKCOLOR)) {
            font->back = back;
            gtk_imhtml_toggle_backcolor(imhtml, back);
        } else {
            g_free(back);
        }
        if (face && !opt(GTK_IMHTML_NO_FONTS) && allowed(GTK_IMHTML_FACE)) {
            font->face = face;
            gtk_imhtml_toggle_fontface(imhtml, face);
        } else {
            g_free(face);
        }
        // The tag's own sml moves into the level; otherwise the level gets a separate copy,
        // because each level frees its own strings.
        font->sml = sml != nullptr ? sml : (old != nullptr ? g_strdup(old->sml) : nullptr);
        if (size && !opt(GTK_IMHTML_NO_SIZES) && sizes_allowed())
            font->size = font_size_value(size);
        else
            font->size = enclosing_size();
        g_free(size);
        // A level records its size, so closing it can restore the enclosing one.
        if (sizes_allowed() && font->size != enclosing_size())
            gtk_imhtml_font_set_size(imhtml, font->size);
        fonts.push_back(font);
        update_tree();
    }

    static void free_font(GtkIMHtmlFontDetail *f)
    {
        g_free(f->face);
        g_free(f->fore);
        g_free(f->back);
        g_free(f->sml);
        g_free(f);
    }

    // Closes the top level: its face and colours are switched off, then those of the level below
    // are set again. While wbfo is set the level stays on the stack, and the destructor frees it.
    void font_end()
    {
        if (fonts.empty() || imhtml->wbfo)
            return;
        flush();
        GtkIMHtmlFontDetail *font = fonts.back();
        // The pop must come before the size test below, where enclosing_size() has to mean the
        // level around the closed one.
        fonts.pop_back();
        if (font->face && allowed(GTK_IMHTML_FACE))
            gtk_imhtml_toggle_fontface(imhtml, nullptr);
        if (font->fore && allowed(GTK_IMHTML_FORECOLOR))
            gtk_imhtml_toggle_forecolor(imhtml, nullptr);
        if (font->back && allowed(GTK_IMHTML_BACKCOLOR))
            gtk_imhtml_toggle_backcolor(imhtml, nullptr);
        if (sizes_allowed() && font->size != enclosing_size())
            gtk_imhtml_font_set_size(imhtml, enclosing_size());
        if (!fonts.empty()) {
            GtkIMHtmlFontDetail *top = fonts.back();
            if (top->face && allowed(GTK_IMHTML_FACE))
                gtk_imhtml_toggle_fontface(imhtml, top->face);
            if (top->fore && allowed(GTK_IMHTML_FORECOLOR))
                gtk_imhtml_toggle_forecolor(imhtml, top->fore);
            if (top->back && allowed(GTK_IMHTML_BACKCOLOR))
                gtk_imhtml_toggle_backcolor(imhtml, top->back);
        }
        // Freed only after the toggles, which still read it. The smiley tree is looked up
        // afterwards from the new top.
        free_font(font);
        update_tree();
    }

    // Opens a level from a style attribute. What the style does not set is copied from the level
    // below, so each level opened here describes its whole format and span_end() can compare two
    // neighbours. Without a style or a known property no level is opened.
    void style_tag(std::string_view tag)
    {
        gchar *style = html_opt(tag, "style=");
        if (style == nullptr)
            return;
        gchar *color = corvax_markup_get_css_property(style, "color");
        gchar *background = corvax_markup_get_css_property(style, "background");
        gchar *family = corvax_markup_get_css_property(style, "font-family");
        gchar *size = corvax_markup_get_css_property(style, "font-size");
        gchar *decoration = corvax_markup_get_css_property(style, "text-decoration");
        gchar *weight = corvax_markup_get_css_property(style, "font-weight");
        gchar *direction = corvax_markup_get_css_property(style, "direction");
        gchar *align = corvax_markup_get_css_property(style, "text-align");
        g_free(style);
        auto done = [&]() {
            for (gchar *p : {color, background, family, size, decoration, weight, direction, align})
                g_free(p);
        };
        if (!color && !background && !family && !size && !decoration && !weight && !direction &&
            !align) {
            done();
            return;
        }
        flush();
        if (direction && g_ascii_strncasecmp(direction, "RTL", 3) == 0) {
            gtk_text_buffer_insert(buffer, iter, "\xE2\x80\xAB", -1); // RIGHT-TO-LEFT EMBEDDING
            rtl_direction = true;
        }
        if (align && g_ascii_strncasecmp(align, "RIGHT", 5) == 0) {
            align_right = true;
            // The line is read after the flush, so line breaks that were still pending are
            // counted.
            align_line = gtk_text_iter_get_line(iter);
        }
        GtkIMHtmlFontDetail *old = fonts.empty() ? nullptr : fonts.back();
        auto *font = g_new0(GtkIMHtmlFontDetail, 1);
        if (color && !opt(GTK_IMHTML_NO_COLOURS) && allowed(GTK_IMHTML_FORECOLOR)) {
            font->fore = g_strdup(parse_css_color(color).c_str());
            gtk_imhtml_toggle_forecolor(imhtml, font->fore);
        } else if (old != nullptr) {
            font->fore = g_strdup(old->fore);
        }
        if (background && !opt(GTK_IMHTML_NO_COLOURS) && allowed(GTK_IMHTML_BACKCOLOR)) {
            font->back = g_strdup(parse_css_color(background).c_str());
            gtk_imhtml_toggle_backcolor(imhtml, font->back);
        } else if (old != nullptr) {
            font->back = g_strdup(old->back);
        }
        if (family && !opt(GTK_IMHTML_NO_FONTS) && allowed(GTK_IMHTML_FACE)) {
            font->face = g_strdup(family);
            gtk_imhtml_toggle_fontface(imhtml, font->face);
        } else if (old != nullptr) {
            font->face = g_strdup(old->face);
        }
        font->sml = old != nullptr ? g_strdup(old->sml) : nullptr;
        font->underline = old != nullptr ? old->underline : FALSE;
        if (size && !opt(GTK_IMHTML_NO_SIZES) && sizes_allowed()) {
            static const struct {
                const char *name;
                int size;
            } sizes[] = {{"xx-small", 1}, {"smaller", 2}, {"x-small", 2}, {"medium", 3},
                         {"large", 4},    {"larger", 4},  {"x-large", 5}, {"xx-large", 6}};
            // Only the listed keywords are known: "x-large" sets 5. Any other value, such as
            // "12pt", records 0 and leaves the widget's size untouched.
            font->size = 0;
            for (const auto &s : sizes)
                if (g_ascii_strcasecmp(size, s.name) == 0) {
                    font->size = gushort(s.size);
                    gtk_imhtml_font_set_size(imhtml, s.size);
                    break;
                }
        } else {
            font->size = enclosing_size();
        }
        // If underline was inherited from the level below, it is already on and is not set again.
        // Only the first nine characters are compared, so further words after "underline" do no
        // harm.
        if (decoration && g_ascii_strncasecmp(decoration, "underline", 9) == 0 && !font->underline &&
            allowed(GTK_IMHTML_UNDERLINE) && !opt(GTK_IMHTML_NO_FORMATTING)) {
            set_underline(true);
            font->underline = TRUE;
        }
        // Here bold is a depth, not a flag: inside bold 1, "bolder" gives 2, and a "lighter"
        // inside that gives 1 again, which is still bold. The depth does not fall below 0.
        font->bold = old != nullptr ? old->bold : 0;
        if (weight) {
            if (g_ascii_strcasecmp(weight, "normal") == 0)
                font->bold = 0;
            else if (g_ascii_strcasecmp(weight, "bold") == 0)
                font->bold = 1;
            else if (g_ascii_strcasecmp(weight, "bolder") == 0)
                font->bold = gshort(font->bold + 1);
            else if (g_ascii_strcasecmp(weight, "lighter") == 0) {
                if (font->bold > 0)
                    font->bold = gshort(font->bold - 1);
            } else {
                // Numeric weights count as bold from 700 on. A word that is not known reads as 0
                // and so means not bold.
                font->bold = atoi(weight) >= 700 ? 1 : 0;
            }
            if (!opt(GTK_IMHTML_NO_FORMATTING)) {
                // The widget is touched only when the weight crosses between zero and non-zero
                // compared with the enclosing level; going from 1 to 2 changes nothing.
                if (font->bold == 0 && old != nullptr && old->bold != 0)
                    set_bold(false);
                else if (font->bold != 0 && (old == nullptr || old->bold == 0))
                    set_bold(true);
            }
        }
        fonts.push_back(font);
        update_tree();
        done();
    }

    // Whether a is set and b is something else. The order matters: with the closed level as a, a
    // value it did not have needs no undoing, so NULL there gives false.
    static bool differs(const char *a, const char *b)
    {
        return a != nullptr && (b == nullptr || strcmp(a, b) != 0);
    }

    // Closes the top level by comparing it with the one below and changing only what differs.
    // Without a level below, what the closed one had set goes back to the defaults. It shares the
    // wbfo rule with font_end().
    void span_end()
    {
        if (fonts.empty() || imhtml->wbfo)
            return;
        flush();
        GtkIMHtmlFontDetail *popped = fonts.back();
        fonts.pop_back();
        if (!fonts.empty()) {
            GtkIMHtmlFontDetail *top = fonts.back();
            if (!opt(GTK_IMHTML_NO_SIZES) && top->size != popped->size)
                gtk_imhtml_font_set_size(imhtml, top->size);
            if (!opt(GTK_IMHTML_NO_FORMATTING)) {
                if ((top->underline != 0) != (popped->underline != 0))
                    set_underline(top->underline != 0);
                if ((top->bold != 0) != (popped->bold != 0))
                    set_bold(top->bold != 0);
            }
            if (!opt(GTK_IMHTML_NO_FONTS) && differs(popped->face, top->face))
                gtk_imhtml_toggle_fontface(imhtml, top->face);
            if (!opt(GTK_IMHTML_NO_COLOURS)) {
                if (differs(popped->fore, top->fore))
                    gtk_imhtml_toggle_forecolor(imhtml, top->fore);
                if (differs(popped->back, top->back))
                    gtk_imhtml_toggle_backcolor(imhtml, top->back);
            }
        } else {
            if (popped->size != 0)
                gtk_imhtml_font_set_size(imhtml, 0);
            if (!opt(GTK_IMHTML_NO_FORMATTING)) {
                if (popped->underline)
                    set_underline(false);
                if (popped->bold)
                    set_bold(false);
            }
            if (!opt(GTK_IMHTML_NO_FONTS) && popped->face)
                gtk_imhtml_toggle_fontface(imhtml, nullptr);
            if (!opt(GTK_IMHTML_NO_COLOURS)) {
                if (popped->fore)
                    gtk_imhtml_toggle_forecolor(imhtml, nullptr);
                if (popped->back)
                    gtk_imhtml_toggle_backcolor(imhtml, nullptr);
            }
        }
        free_font(popped);
        update_tree();
    }

    // Inserts text that is a link of its own. Pending is overwritten, so the caller must have
    // flushed or cleared it. Going through flush() gives a long address the character wrapping of
    // other long words.
    void insert_link_text(const std::string &url, const std::string &shown)
    {
        gtk_imhtml_toggle_link(imhtml, url.c_str());
        pending = shown;
        flush();
        gtk_imhtml_toggle_link(imhtml, nullptr);
    }

    // Carries out one tag; run() then moves past it. Cases that change the format or insert into
    // the buffer flush the pending text first, while BR and TITLE work on pending itself.
    void handle(const TagInfo &t)
    {
        if (t.kind != K_BR)
            br = false;
        switch (t.kind) {
        case K_BOLD: open_simple(bold, GTK_IMHTML_BOLD, &Parser::set_bold, true); break;
        case K_BOLD_END: close_simple(bold, GTK_IMHTML_BOLD, &Parser::set_bold, true); break;
        case K_ITALIC: open_simple(italic, GTK_IMHTML_ITALIC, &Parser::set_italic, true); break;
        case K_ITALIC_END: close_simple(italic, GTK_IMHTML_ITALIC, &Parser::set_italic, true); break;
        case K_UNDERLINE: open_simple(underline, GTK_IMHTML_UNDERLINE, &Parser::set_underline, true); break;
        case K_UNDERLINE_END:
            close_simple(underline, GTK_IMHTML_UNDERLINE, &Parser::set_underline, true);
            break;
        case K_STRIKE: open_simple(strike, GTK_IMHTML_STRIKE, &Parser::set_strike, false); break;
        case K_STRIKE_END: close_simple(strike, GTK_IMHTML_STRIKE, &Parser::set_strike, false); break;
        case K_COUNTED: counted++; break;
        case K_TITLE:
            // Only the title's own text is dropped, not what came before it.
            if (title++ == 0)
                title_start = pending.size();
            break;
        case K_TITLE_END:
            if (title > 0) {
                // Only the end of the outermost title cuts the text. The min() matters when a tag
                // inside the title has flushed: resize() to a larger size would add zero bytes.
                if (opt(GTK_IMHTML_NO_TITLE) && title == 1)
                    pending.resize(std::min(pending.size(), title_start));
                title--;
            }
            break;
        case K_BR:
            pending += '\n';
            br = true;
            break;
        case K_HR: {
            // The rule gets a line of its own: a line break goes in before it, and the one after
            // it stays pending for the next flush.
            pending += '\n';
            flush();
            imhtml_scalable_insert(imhtml, gtk_imhtml_hr_new(), iter);
            pending = "\n";
            break;
        }
        case K_FONT: font_tag(t.text); break;
        case K_FONT_END: font_end(); break;
        case K_A_END:
            flush();
            gtk_imhtml_toggle_link(imhtml, nullptr);
            break;
        case K_BODY: {
            if (opt(GTK_IMHTML_NO_COLOURS))
                break;
            gchar *bg = html_opt(t.text, "BGCOLOR=");
            // When the colour is used, body_color takes over the string and the previous one is
            // freed; otherwise it is freed here.
            if (bg != nullptr && allowed(GTK_IMHTML_BACKCOLOR)) {
                flush();
                gtk_imhtml_toggle_background(imhtml, bg);
                g_free(body_color);
                body_color = bg;
            } else {
                g_free(bg);
            }
            break;
        }
        case K_BODY_END:
            flush();
            gtk_imhtml_toggle_background(imhtml, nullptr);
            break;
        case K_A: {
            gchar *href = html_opt(t.text, "HREF=");
            if (href != nullptr && allowed(GTK_IMHTML_LINK)) {
                flush();
                gtk_imhtml_toggle_link(imhtml, href);
            }
            g_free(href);
            break;
        }
        case K_IMG: {
            flush();
            if (!allowed(GTK_IMHTML_IMAGE))
                break;
            // ID= wins over SRC= and names an image by number. With only SRC= no picture is
            // fetched: a link goes in, showing the ALT= text or else the address.
            gchar *id = html_opt(t.text, "ID=");
            if (id != nullptr) {
                gtk_imhtml_insert_image_at_iter(imhtml, atoi(id), iter);
                g_free(id);
                break;
            }
            gchar *src = html_opt(t.text, "SRC=");
            if (src != nullptr) {
                gchar *alt = html_opt(t.text, "ALT=");
                insert_link_text(src, alt != nullptr ? alt : src);
                g_free(alt);
                g_free(src);
            }
            break;
        }
        case K_STYLE: style_tag(t.text); break;
        case K_SPAN_END: span_end(); break;
        case K_COMMENT:
            flush();
            // The comment's text is shown under the "comment" tag when both the widget and the
            // options agree; otherwise it disappears. Its length is passed because the view has no
            // terminator.
            if (imhtml->show_comments && !opt(GTK_IMHTML_NO_COMMENTS))
                gtk_text_buffer_insert_with_tags_by_name(buffer, iter, t.text.data(),
                                                         gint(t.text.size()), "comment", nullptr);
            break;
        case K_DROP: break;
        }
    }

    // Whether a link may start at pos.
    bool url_may_start(size_t pos) const
    {
        // An empty pending means that something else came directly before, such as a tag or a
        // smiley, and an address may follow that. After a letter or a bracket it may not.
        return pending.empty() || pos == 0 || g_ascii_isspace(text[pos - 1]);
    }

    // A URL at pos with a protocol name of n bytes; returns the bytes used.
    size_t url(size_t pos, size_t n)
    {
        flush();
        pending.assign(text.substr(pos, n));
        // Inside a link, or with links not allowed, only the protocol name is taken as plain text.
        // The rest goes through run() as usual, so its entities and tags are still handled.
        if (imhtml->edit.link != nullptr || !allowed(GTK_IMHTML_LINK))
            return n;
        std::string u(text.substr(pos, n));
        size_t k = pos + n;
        // The address ends at white space, at a real tag or with the text. Entities are decoded on
        // the way, so "&amp;" stands as a single '&' both in the link and in what is shown.
        while (k < text.size() && !g_ascii_isspace(text[k]) && !starts_tag(k)) {
            int used = 0;
            const char *ent = text[k] == '&' ? corvax_markup_unescape_entity(text.data() + k, &used) : nullptr;
            if (ent != nullptr) {
                u += ent;
                k += size_t(used);
            } else {
                u += text[k++];
            }
        }
        // The protocol name put there for the early return is already part of u.
        pending.clear();
        insert_link_text(u, u);
        return k - pos;
    }

    // The main loop. At each position it tries a tag, a smiley, an entity, a line break and an
    // address, in this order, and otherwise takes one byte as text. Each branch moves pos forward
    // by at least one byte, so the loop ends.
    void run()
    {
        const size_t len = text.size();
        last_gt = text.rfind('>');
        size_t c = text.rfind("-->");
        last_comment_end = c;
        update_tree();
        size_t pos = 0;
        while (pos < len) {
            const char ch = text[pos];
            TagInfo t;
            if (ch == '<' && is_tag(pos, t)) {
                handle(t);
                // The 1 is the '<', which length does not include.
                pos += 1 + t.length;
                continue;
            }
            // No smileys inside a link, where they would break up its text. The match is tried on
            // the raw text, before an entity at this place is decoded.
            if (imhtml->edit.link == nullptr && !opt(GTK_IMHTML_NO_SMILEY) && tree != nullptr) {
                size_t n = imhtml_smiley_match(tree, text.data() + pos, len - pos);
                if (n > 0) {
                    flush();
                    // A copy, since the smiley's text in the source has no terminator after its n
                    // bytes.
                    std::string source(text.substr(pos, n));
                    gtk_imhtml_insert_smiley_at_iter(imhtml, smiley_key(), source.data(), iter);
                    pos += n;
                    br = false;
                    continue;
                }
            }
            if (ch == '&') {
                int used = 0;
                const char *ent = corvax_markup_unescape_entity(text.data() + pos, &used);
                if (ent != nullptr) {
                    pending += ent;
                    pos += size_t(used);
                    br = false;
                    continue;
                }
            }
            // A break ends the run in either mode, so lines go into the buffer one by one. It does
            // not clear br, so several breaks after one BR add no space under
            // GTK_IMHTML_NO_NEWLINE.
            if (ch == '\n') {
                if (!opt(GTK_IMHTML_NO_NEWLINE)) {
                    pending += '\n';
                    flush();
                } else if (!br) {
                    pending += ' ';
                    flush();
                }
                pos++;
                continue;
            }
            if (url_may_start(pos)) {
                int n = gtk_imhtml_is_protocol(text.data() + pos);
                // A protocol name alone is not a link: at least one byte must follow that is
                // neither white space nor the start of a tag.
                if (n > 0 && pos + size_t(n) < len && !g_ascii_isspace(text[pos + size_t(n)]) &&
                    !starts_tag(pos + size_t(n))) {
                    pos += url(pos, size_t(n));
                    br = false;
                    continue;
                }
            }
            pending += ch;
            pos++;
            br = false;
        }
        flush();
        // Each insertion moves line behind the new mark, so the second mark lands after the first.
        // The left-to-right mark is left out when a style asked for right-to-left text.
        if (align_right) {
            GtkTextIter line;
            gtk_text_buffer_get_iter_at_line(buffer, &line, align_line);
            gtk_text_buffer_insert(buffer, &line, "\xE2\x80\x8F", -1); // RIGHT-TO-LEFT MARK
            if (!rtl_direction)
                gtk_text_buffer_insert(buffer, &line, "\xE2\x80\x8E", -1); // LEFT-TO-RIGHT MARK
            // The marks went in through another iterator, which makes the caller's one invalid. It
            // is set again because the caller goes on using it.
            gtk_text_buffer_get_end_iter(buffer, iter);
        }
    }

    // Levels can be left over here, from tags without an end and from end tags that were ignored
    // under wbfo.
    ~Parser()
    {
        for (GtkIMHtmlFontDetail *f : fonts)
            free_font(f);
        g_free(body_color);
    }
};

} // namespace

extern "C" {

// Parses text into the buffer at iter and leaves iter behind what was inserted, for the caller to
// go on with. Formats still open at the end are closed, except under wbfo, where they stay in
// force.
void gtk_imhtml_insert_html_at_iter(GtkIMHtml *imhtml, const gchar *text, GtkIMHtmlOptions options,
                                    GtkTextIter *iter)
{
    g_return_if_fail(imhtml != NULL);
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    g_return_if_fail(text != NULL);

    g_object_set_data(G_OBJECT(imhtml), IMHTML_SMILEYS_THISMSG, GINT_TO_POINTER(0));
    // Groups the many small insertions into one user action. It must be paired with the end call
    // at the bottom, so no return may be put in between.
    gtk_text_buffer_begin_user_action(imhtml->text_buffer);
    // The buffer takes only UTF-8; what a peer sends may be anything.
    gchar *valid = g_utf8_validate(text, -1, nullptr) ? nullptr : g_utf8_make_valid(text, -1);
    {
        // The parser holds a view into valid, so its scope ends before that string is freed.
        Parser p;
        p.imhtml = imhtml;
        p.buffer = imhtml->text_buffer;
        p.iter = iter;
        p.options = options;
        p.text = valid != nullptr ? valid : text;
        p.run();
    }
    g_free(valid);
    if (!imhtml->wbfo)
        gtk_imhtml_close_tags(imhtml, iter);
    g_signal_emit(imhtml, imhtml_signals[IMHTML_UPDATE_FORMAT], 0);
    gtk_text_buffer_end_user_action(imhtml->text_buffer);
}

// Appends at the end of the buffer, keeps a selection from growing over the new text, and scrolls
// down unless the reader has moved up. The image list is not used.
void gtk_imhtml_append_text_with_images(GtkIMHtml *imhtml, const gchar *text,
                                        GtkIMHtmlOptions options, GSList *)
{
    g_return_if_fail(imhtml != NULL);
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    g_return_if_fail(text != NULL);

    GtkTextBuffer *b = imhtml->text_buffer;
    GtkTextIter end, ins, sel;
    gtk_text_buffer_get_end_iter(b, &end);
    gtk_text_buffer_get_iter_at_mark(b, &ins, gtk_text_buffer_get_insert(b));
    gtk_text_buffer_get_iter_at_mark(b, &sel, gtk_text_buffer_get_selection_bound(b));
    const bool has_selection = !gtk_text_iter_equal(&ins, &sel);
    // A mark at the very end would move along with the appended text and stretch the selection.
    // Its place is kept as an offset, since iterators do not survive the insertion; -1 means that
    // nothing has to be put back. Without a selection the marks are left to move.
    const gint ins_offset = has_selection && gtk_text_iter_is_end(&ins) ? gtk_text_iter_get_offset(&ins) : -1;
    const gint sel_offset = has_selection && gtk_text_iter_is_end(&sel) ? gtk_text_iter_get_offset(&sel) : -1;

    int opts = options;
    // This has to be decided before the insertion, because the new text itself puts the end below
    // the visible part. If a smooth scroll is already running, being short of the end is not taken
    // as the reader's choice, and the scroll goes on.
    if (!(opts & GTK_IMHTML_NO_SCROLL) && gtk_text_buffer_get_char_count(b) > 0 &&
        imhtml_end_is_below(imhtml)) {
        // A reader who scrolled up stays where they are.
        if (imhtml->scroll_time != nullptr)
            imhtml_smooth_scroll_step(imhtml);
        else
            opts |= GTK_IMHTML_NO_SCROLL;
    }
    gtk_imhtml_insert_html_at_iter(imhtml, text, GtkIMHtmlOptions(opts), &end);

    if (ins_offset >= 0) {
        gtk_text_buffer_get_iter_at_offset(b, &ins, ins_offset);
        gtk_text_buffer_move_mark(b, gtk_text_buffer_get_insert(b), &ins);
    }
    if (sel_offset >= 0) {
        gtk_text_buffer_get_iter_at_offset(b, &sel, sel_offset);
        gtk_text_buffer_move_mark(b, gtk_text_buffer_get_selection_bound(b), &sel);
    }
    // Tests opts, not the caller's options, because the check above may have added
    // GTK_IMHTML_NO_SCROLL.
    if (!(opts & GTK_IMHTML_NO_SCROLL))
        gtk_imhtml_scroll_to_end(imhtml, (opts & GTK_IMHTML_USE_SMOOTHSCROLLING) != 0);
}

} // extern "C"

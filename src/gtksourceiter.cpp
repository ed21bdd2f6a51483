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
#include "gtksourceiter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr gunichar OBJECT_CHAR = 0xFFFC;

void append_folded(std::string &out, gunichar c)
{
    if (c < 0x80) {
        out += g_ascii_tolower(char(c));
        return;
    }
    char buf[8];
    int n = g_unichar_to_utf8(c, buf);
    gchar *folded = g_utf8_casefold(buf, n);
    gchar *norm = g_utf8_normalize(folded, -1, G_NORMALIZE_NFD);
    out += norm != nullptr ? norm : folded;
    g_free(norm);
    g_free(folded);
}

std::string fold(const char *s, gssize len)
{
    std::string out;
    const char *end = s + len;
    for (const char *p = s; p < end; p = g_utf8_next_char(p))
        append_folded(out, g_utf8_get_char(p));
    return out;
}

// The search lines: split after each line feed, each keeping it, folded.
std::vector<std::string> split_needle(const char *str)
{
    std::vector<std::string> lines;
    const char *start = str;
    for (const char *p = str; *p != '\0'; p++) {
        if (*p == '\n') {
            lines.push_back(fold(start, p + 1 - start));
            start = p + 1;
        }
    }
    if (*start != '\0' || lines.empty())
        lines.push_back(fold(start, gssize(strlen(start))));
    return lines;
}

bool invisible_here(const GtkTextIter *it)
{
    bool invisible = false;
    GSList *tags = gtk_text_iter_get_tags(it);
    for (GSList *l = tags; l != nullptr; l = l->next) { // lowest priority first
        gboolean set = FALSE, inv = FALSE;
        g_object_get(l->data, "invisible-set", &set, "invisible", &inv, nullptr);
        if (set)
            invisible = inv;
    }
    g_slist_free(tags);
    return invisible;
}

// One buffer line, folded, with where each kept character's folding starts.
struct FoldedLine {
    std::string text;
    std::vector<size_t> starts;  // folded byte offset of each kept character
    std::vector<gint> offsets;   // its character offset in the line
    gint line_chars = 0;         // characters in the line, line end included

    // Character offset in the line for a folded byte offset that begins a kept character
    // (or the end), -1 when it falls inside one character's folding.
    gint char_at(size_t byte, bool is_end) const
    {
        if (byte == text.size())
            return offsets.empty() ? 0 : (is_end ? offsets.back() + 1 : -1);
        auto it = std::lower_bound(starts.begin(), starts.end(), byte);
        if (it == starts.end() || *it != byte)
            return -1;
        size_t k = size_t(it - starts.begin());
        if (!is_end)
            return offsets[k];
        // The match ends before character k: right after the kept character before it.
        return k == 0 ? offsets[0] : offsets[k - 1] + 1;
    }
};

FoldedLine fold_line(GtkTextBuffer *buffer, gint line, GtkSourceSearchFlags flags)
{
    FoldedLine fl;
    GtkTextIter it, line_end;
    gtk_text_buffer_get_iter_at_line(buffer, &it, line);
    line_end = it;
    gtk_text_iter_forward_line(&line_end); // the next line's start, or the buffer's end
    const bool visible_only = (flags & GTK_SOURCE_SEARCH_VISIBLE_ONLY) != 0;
    const bool text_only = (flags & GTK_SOURCE_SEARCH_TEXT_ONLY) != 0;
    bool invisible = visible_only && invisible_here(&it);
    gint offset = 0;
    for (; gtk_text_iter_compare(&it, &line_end) < 0; gtk_text_iter_forward_char(&it), offset++) {
        if (visible_only && offset > 0 && gtk_text_iter_toggles_tag(&it, nullptr))
            invisible = invisible_here(&it);
        gunichar c = gtk_text_iter_get_char(&it);
        if (invisible || (text_only && c == OBJECT_CHAR))
            continue;
        fl.starts.push_back(fl.text.size());
        fl.offsets.push_back(offset);
        append_folded(fl.text, c);
    }
    fl.line_chars = offset;
    return fl;
}

GtkTextIter iter_at_line_offset(GtkTextBuffer *buffer, gint line, gint offset)
{
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_line(buffer, &it, line);
    gtk_text_iter_forward_chars(&it, offset);
    return it;
}

// A whole match that starts with needle[0] at folded byte pos of line; fills start and end.
bool match_at(GtkTextBuffer *buffer, const FoldedLine &first, gint line, size_t pos,
              const std::vector<std::string> &needle, GtkSourceSearchFlags flags,
              GtkTextIter *start, GtkTextIter *end)
{
    gint s = first.char_at(pos, false);
    if (s < 0)
        return false;
    size_t first_end = pos + needle[0].size();
    gint e;
    gint end_line = line;
    if (needle.size() == 1) {
        e = first.char_at(first_end, true);
        if (e < 0)
            return false;
    } else {
        if (first_end != first.text.size())
            return false;
        const gint lines = gtk_text_buffer_get_line_count(buffer);
        e = 0;
        for (size_t i = 1; i < needle.size(); i++) {
            end_line = line + gint(i);
            if (end_line >= lines)
                return false;
            FoldedLine next = fold_line(buffer, end_line, flags);
            if (next.text.compare(0, needle[i].size(), needle[i]) != 0)
                return false;
            if (i + 1 < needle.size() && needle[i].size() != next.text.size())
                return false;
            e = next.char_at(needle[i].size(), true);
            if (e < 0)
                return false;
        }
    }
    *start = iter_at_line_offset(buffer, line, s);
    *end = iter_at_line_offset(buffer, end_line, e);
    return true;
}

GtkTextSearchFlags text_flags(GtkSourceSearchFlags flags)
{
    int f = 0;
    if (flags & GTK_SOURCE_SEARCH_VISIBLE_ONLY)
        f |= GTK_TEXT_SEARCH_VISIBLE_ONLY;
    if (flags & GTK_SOURCE_SEARCH_TEXT_ONLY)
        f |= GTK_TEXT_SEARCH_TEXT_ONLY;
    return GtkTextSearchFlags(f);
}

void set_out(GtkTextIter *out, const GtkTextIter *value)
{
    if (out != nullptr)
        *out = *value;
}

// What a limit on the wrong side and an empty text give; -1 when the search has to run.
int trivial_result(const GtkTextIter *iter, const gchar *str, bool forward, GtkTextIter *match_start,
                   GtkTextIter *match_end, const GtkTextIter *limit)
{
    if (limit != nullptr && (forward ? gtk_text_iter_compare(limit, iter) <= 0 : gtk_text_iter_compare(limit, iter) >= 0))
        return FALSE;
    if (*str != '\0')
        return -1;
    GtkTextIter m = *iter;
    const bool moved = forward ? gtk_text_iter_forward_char(&m) : gtk_text_iter_backward_char(&m);
    if (!moved || (limit != nullptr && gtk_text_iter_equal(&m, limit)))
        return FALSE;
    set_out(match_start, &m);
    set_out(match_end, &m);
    return TRUE;
}

} // namespace

extern "C" {

gboolean gtk_source_iter_forward_search(const GtkTextIter *iter, const gchar *str,
                                        GtkSourceSearchFlags flags, GtkTextIter *match_start,
                                        GtkTextIter *match_end, const GtkTextIter *limit)
{
    g_return_val_if_fail(iter != NULL, FALSE);
    g_return_val_if_fail(str != NULL, FALSE);
    if (!(flags & GTK_SOURCE_SEARCH_CASE_INSENSITIVE))
        return gtk_text_iter_forward_search(iter, str, text_flags(flags), match_start, match_end,
                                            limit);
    if (int r = trivial_result(iter, str, true, match_start, match_end, limit); r >= 0)
        return r;

    GtkTextBuffer *buffer = gtk_text_iter_get_buffer(iter);
    const std::vector<std::string> needle = split_needle(str);
    const gint lines = gtk_text_buffer_get_line_count(buffer);
    gint line = gtk_text_iter_get_line(iter);
    const gint from = gtk_text_iter_get_line_offset(iter);
    for (; line < lines; line++) {
        GtkTextIter line_start;
        gtk_text_buffer_get_iter_at_line(buffer, &line_start, line);
        if (limit != nullptr && gtk_text_iter_compare(&line_start, limit) >= 0 &&
            line != gtk_text_iter_get_line(iter))
            return FALSE;
        FoldedLine fl = fold_line(buffer, line, flags);
        size_t pos = 0;
        if (line == gtk_text_iter_get_line(iter)) {
            auto it = std::lower_bound(fl.offsets.begin(), fl.offsets.end(), from);
            pos = it == fl.offsets.end() ? fl.text.size() : fl.starts[size_t(it - fl.offsets.begin())];
        }
        for (pos = fl.text.find(needle[0], pos); pos != std::string::npos;
             pos = fl.text.find(needle[0], pos + 1)) {
            GtkTextIter s, e;
            if (!match_at(buffer, fl, line, pos, needle, flags, &s, &e))
                continue;
            if (limit != nullptr && gtk_text_iter_compare(&e, limit) > 0)
                return FALSE;
            set_out(match_start, &s);
            set_out(match_end, &e);
            return TRUE;
        }
    }
    return FALSE;
}

gboolean gtk_source_iter_backward_search(const GtkTextIter *iter, const gchar *str,
                                         GtkSourceSearchFlags flags, GtkTextIter *match_start,
                                         GtkTextIter *match_end, const GtkTextIter *limit)
{
    g_return_val_if_fail(iter != NULL, FALSE);
    g_return_val_if_fail(str != NULL, FALSE);
    if (!(flags & GTK_SOURCE_SEARCH_CASE_INSENSITIVE))
        return gtk_text_iter_backward_search(iter, str, text_flags(flags), match_start, match_end,
                                             limit);
    if (int r = trivial_result(iter, str, false, match_start, match_end, limit); r >= 0)
        return r;

    GtkTextBuffer *buffer = gtk_text_iter_get_buffer(iter);
    const std::vector<std::string> needle = split_needle(str);
    for (gint line = gtk_text_iter_get_line(iter); line >= 0; line--) {
        FoldedLine fl = fold_line(buffer, line, flags);
        bool found = false;
        GtkTextIter best_s, best_e;
        for (size_t pos = fl.text.find(needle[0]); pos != std::string::npos;
             pos = fl.text.find(needle[0], pos + 1)) {
            GtkTextIter s, e;
            if (!match_at(buffer, fl, line, pos, needle, flags, &s, &e))
                continue;
            if (gtk_text_iter_compare(&e, iter) > 0)
                break;
            if (limit != nullptr && gtk_text_iter_compare(&s, limit) <= 0)
                continue;
            best_s = s;
            best_e = e;
            found = true;
        }
        if (found) {
            set_out(match_start, &best_s);
            set_out(match_end, &best_e);
            return TRUE;
        }
        GtkTextIter line_start;
        gtk_text_buffer_get_iter_at_line(buffer, &line_start, line);
        if (limit != nullptr && gtk_text_iter_compare(&line_start, limit) <= 0)
            return FALSE;
    }
    return FALSE;
}

} // extern "C"

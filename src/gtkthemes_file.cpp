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
/* The "theme" file: header keys, "[section]" lines and smiley lines of an image name followed
 * by its shortcuts. Themes come from the member's folder too, so every text that reaches a
 * view is whole UTF-8. */

#include "gtkthemes-private.h"

#include <glib.h>

#include <cstring>

namespace moxtel_themes {

namespace {

/* Where a UTF-8 sequence that the end of s cuts short begins, or s.size() when none is. */
size_t cut_sequence_start(const std::string &s)
{
    for (size_t back = 1; back <= 3 && back <= s.size(); back++) {
        const auto c = static_cast<unsigned char>(s[s.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? s.size() - back : s.size();
    }
    return s.size();
}

/* The file's lines in pieces of at most kMaxLinePiece bytes, each with its line feed when it
 * ends the line. A piece never ends inside a character: the cut bytes begin the next one. */
class PieceReader {
public:
    explicit PieceReader(FILE *f) : f_(f) {}

    bool next(std::string &piece)
    {
        piece = carry_;
        carry_.clear();
        int c = 0;
        while (piece.size() < kMaxLinePiece && (c = getc(f_)) != EOF) {
            piece.push_back(char(c));
            if (c == '\n')
                return true;
        }
        if (piece.empty())
            return false;
        if (piece.size() >= kMaxLinePiece) {
            const size_t cut = cut_sequence_start(piece);
            if (cut > 0 && cut < piece.size()) {
                carry_ = piece.substr(cut);
                piece.resize(cut);
            }
        }
        return true;
    }

private:
    FILE *f_;
    std::string carry_;
};

bool is_space(char c) { return g_ascii_isspace(c); }

/* The words of a smiley line: a backslash takes the next byte literally (one at the very end
 * stands for itself); a word longer than kMaxWord bytes is cut there, on a character
 * boundary, and its rest is the next word. */
std::vector<std::string> split_words(const char *p)
{
    std::vector<std::string> words;
    while (*p != '\0') {
        while (*p != '\0' && is_space(*p))
            p++;
        if (*p == '\0')
            break;
        std::string word;
        while (*p != '\0' && !is_space(*p)) {
            if (*p == '\\' && p[1] != '\0') {
                word.push_back(p[1]);
                p += 2;
            } else {
                word.push_back(*p++);
            }
        }
        while (word.size() > kMaxWord) {
            size_t cut = kMaxWord;
            for (size_t i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80; i++)
                cut--;
            if (cut == 0)
                cut = kMaxWord;
            words.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        words.push_back(word);
    }
    return words;
}

/* A shortcut as a view takes it: whole UTF-8 of at most kMaxWord bytes. */
std::string valid_shortcut(const std::string &s)
{
    if (g_utf8_validate(s.data(), gssize(s.size()), nullptr))
        return s;
    gchar *v = g_utf8_make_valid(s.data(), gssize(s.size()));
    std::string out = v;
    g_free(v);
    if (out.size() > kMaxWord) {
        const char *end = g_utf8_find_prev_char(out.c_str(), out.c_str() + kMaxWord + 1);
        out.resize(size_t(end - out.c_str()));
    }
    return out;
}

bool key_value(const char *line, const char *key, std::optional<std::string> &out)
{
    const size_t n = strlen(key);
    if (g_ascii_strncasecmp(line, key, n) != 0)
        return false;
    out = std::string(line + n);
    return true;
}

} // namespace

void read_theme_file(FILE *f, bool load, FileHeader &header, std::vector<FileSection> &sections)
{
    PieceReader reader(f);
    std::string piece;
    std::optional<FileSection> section;
    while (reader.next(piece)) {
        if (piece[0] == '#')
            continue;
        while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r'))
            piece.pop_back();
        if (piece.empty())
            continue;
        const char *line = piece.c_str();
        while (*line != '\0' && is_space(*line))
            line++;

        if (load && line[0] == '[' && strchr(line, ']') != nullptr) {
            if (section)
                sections.push_back(std::move(*section));
            section = FileSection{std::string(line + 1, size_t(strchr(line, ']') - line - 1)), {}};
            continue;
        }
        if (key_value(line, "Name=", header.name) || key_value(line, "Description=", header.desc) ||
            key_value(line, "Icon=", header.icon) || key_value(line, "Author=", header.author))
            continue;
        if (!load || !section)
            continue;

        bool hidden = false;
        if (line[0] == '!' && line[1] == ' ') {
            hidden = true;
            line += 2;
        }
        std::vector<std::string> words = split_words(line);
        for (size_t i = 1; i < words.size(); i++)
            section->smileys.push_back({words[0], valid_shortcut(words[i]), hidden});
    }
    if (section)
        sections.push_back(std::move(*section));
}

} // namespace moxtel_themes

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
#include "platform/inifile.h"
#include "private.h"

#include <string.h>

#include <string>
#include <vector>

using plat_detail::ieq;

namespace {

struct Line {
    std::string text; // without its line ending
    enum Kind { OTHER, SECTION, KEY } kind = OTHER;
    std::string name;  // section or key name, trimmed
    std::string value; // trimmed, quotes kept
};

struct Ini {
    std::vector<Line> lines;
    std::string eol = "\n";
    bool bom = false;
};

std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        b++;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        e--;
    return s.substr(b, e - b);
}

Line classify(const std::string &text)
{
    Line l;
    l.text = text;
    std::string t = trim(text);
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return l;
    if (t[0] == '[') {
        size_t close = t.find(']');
        if (close == std::string::npos)
            return l; // malformed: kept, never matched
        l.kind = Line::SECTION;
        l.name = trim(t.substr(1, close - 1));
        return l;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0)
        return l;
    l.kind = Line::KEY;
    l.name = trim(t.substr(0, eq));
    l.value = trim(t.substr(eq + 1));
    return l;
}

bool load(const gchar *path, Ini &ini, bool *exists)
{
    gchar *data = nullptr;
    gsize len = 0;
    *exists = g_file_get_contents(path, &data, &len, nullptr);
    if (!*exists)
        return false;
    std::string s(data, len);
    g_free(data);
    if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        ini.bom = true;
        s.erase(0, 3);
    }
    if (s.find("\r\n") != std::string::npos)
        ini.eol = "\r\n";
    size_t start = 0;
    while (start < s.size()) {
        size_t nl = s.find('\n', start);
        std::string text = s.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        ini.lines.push_back(classify(text));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return true;
}

bool save(const gchar *path, const Ini &ini, GError **error)
{
    std::string out = ini.bom ? "\xEF\xBB\xBF" : "";
    for (const Line &l : ini.lines)
        out += l.text + ini.eol;
    return g_file_set_contents(path, out.data(), gssize(out.size()), error);
}

std::string unquote(const std::string &v)
{
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
        return v.substr(1, v.size() - 2);
    return v;
}

std::string cut(const std::string &v)
{
    if (v.size() <= PLAT_INI_VALUE_MAX)
        return v;
    std::string s = v.substr(0, PLAT_INI_VALUE_MAX);
    if (g_utf8_validate(v.c_str(), gssize(v.size()), nullptr)) {
        // Back off to the start of the character that would be split.
        size_t n = s.size();
        while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80)
            n--;
        s.resize(n);
    }
    return s;
}

bool check_name(const gchar *name, const char *what, GError **error)
{
    if (name == nullptr || *name == '\0' || strpbrk(name, "\r\n=[]") != nullptr || trim(name) != name) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "not an ini %s name: %s", what, name ? name : "(null)");
        return false;
    }
    return true;
}

} // namespace

gchar *plat_ini_get_string(const gchar *path, const gchar *section, const gchar *key, const gchar *default_value)
{
    g_return_val_if_fail(path != nullptr && section != nullptr && key != nullptr, g_strdup(default_value));
    Ini ini;
    bool exists = false;
    if (!load(path, ini, &exists))
        return g_strdup(default_value);
    bool in = false;
    for (const Line &l : ini.lines) {
        if (l.kind == Line::SECTION)
            in = ieq(l.name, section);
        else if (in && l.kind == Line::KEY && ieq(l.name, key))
            return g_strdup(cut(unquote(l.value)).c_str());
    }
    return g_strdup(default_value);
}

namespace {

// Sets (or, for a NULL value, deletes) one key of the loaded file; FALSE with the error when
// the names or the value cannot be written.
bool set_in(Ini &ini, const gchar *section, const gchar *key, const gchar *value, GError **error)
{
    if (!check_name(section, "section", error) || !check_name(key, "key", error))
        return false;
    if (value != nullptr && strpbrk(value, "\r\n") != nullptr) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "an ini value cannot hold a line break (key %s)", key);
        return false;
    }
    // The first section of that name; the key there, and the last key line of it.
    long sect = -1, found = -1, last = -1;
    for (size_t i = 0; i < ini.lines.size(); i++) {
        const Line &l = ini.lines[i];
        if (l.kind == Line::SECTION) {
            if (sect >= 0)
                break;
            if (ieq(l.name, section)) {
                sect = long(i);
                last = long(i);
            }
        } else if (sect >= 0 && l.kind == Line::KEY) {
            last = long(i);
            if (found < 0 && ieq(l.name, key))
                found = long(i);
        }
    }
    if (value == nullptr) {
        if (found >= 0)
            ini.lines.erase(ini.lines.begin() + found);
        return true;
    }
    if (found >= 0) {
        Line &l = ini.lines[found];
        l = classify(l.name + "=" + value);
    } else if (sect >= 0) {
        ini.lines.insert(ini.lines.begin() + last + 1, classify(std::string(key) + "=" + value));
    } else {
        ini.lines.push_back(classify(std::string("[") + section + "]"));
        ini.lines.push_back(classify(std::string(key) + "=" + value));
    }
    return true;
}

} // namespace

gboolean plat_ini_set_string(const gchar *path, const gchar *section, const gchar *key, const gchar *value,
                             GError **error)
{
    const gchar *keys[] = {key}, *values[] = {value};
    return plat_ini_set_strings(path, section, keys, values, 1, error);
}

gboolean plat_ini_set_strings(const gchar *path, const gchar *section, const gchar *const *keys,
                              const gchar *const *values, gsize n, GError **error)
{
    g_return_val_if_fail(path != nullptr, FALSE);
    Ini ini;
    bool exists = false;
    load(path, ini, &exists);
    bool changed = false;
    for (gsize i = 0; i < n; i++) {
        const size_t lines = ini.lines.size();
        if (!set_in(ini, section, keys[i], values[i], error))
            return FALSE;
        // Deleting what is not there changes nothing.
        changed = changed || values[i] != nullptr || ini.lines.size() != lines;
    }
    if (!changed)
        return TRUE;
    return save(path, ini, error);
}

gboolean plat_ini_delete_section(const gchar *path, const gchar *section, GError **error)
{
    g_return_val_if_fail(path != nullptr && section != nullptr, FALSE);
    Ini ini;
    bool exists = false;
    if (!load(path, ini, &exists))
        return TRUE;
    std::vector<Line> kept;
    bool in = false, changed = false;
    for (const Line &l : ini.lines) {
        if (l.kind == Line::SECTION)
            in = ieq(l.name, section);
        if (in)
            changed = true;
        else
            kept.push_back(l);
    }
    if (!changed)
        return TRUE;
    ini.lines = std::move(kept);
    return save(path, ini, error);
}

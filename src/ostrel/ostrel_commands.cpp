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
#include "ostrel_commands.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kUserMax = 22;
constexpr size_t kUrlMax = 500;
constexpr size_t kLogTextMax = 200;

bool has_prefix(const gchar *s, const char *prefix) { return g_ascii_strncasecmp(s, prefix, strlen(prefix)) == 0; }

// The text up to the first blank, at most max bytes of it; NULL when there is no blank.
gchar *cut_word(const gchar *text, size_t max, const gchar **rest)
{
    const gchar *blank = strchr(text, ' ');
    if (blank == nullptr)
        return nullptr;
    *rest = blank + 1;
    return g_strndup(text, std::min(static_cast<size_t>(blank - text), max));
}

} // namespace

extern "C" {

void ostrel_parseClientCommand(const gchar *text, OstrelClientCommand *cmd)
{
    *cmd = OstrelClientCommand{};
    if (text == nullptr)
        return;
    const gchar *rest = nullptr;
    if (has_prefix(text, "-room")) {
        cmd->kind = OSTREL_CLIENT_ROOM;
        cmd->user = cut_word(text + 5, kUserMax, &rest);
        cmd->complete = cmd->user != nullptr;
        if (!cmd->complete)
            return;
        const gchar *title = nullptr;
        cmd->url = cut_word(rest, kUrlMax, &title);
        // Without a title the zone is left.
        if (cmd->url == nullptr)
            cmd->url = g_strdup("");
        else
            cmd->title = g_strdup(title);
    } else if (has_prefix(text, "-chat")) {
        cmd->kind = OSTREL_CLIENT_CHAT;
        cmd->complete = TRUE;
        cmd->user = g_strdup(text + 5);
    } else if (has_prefix(text, "-tell")) {
        cmd->kind = OSTREL_CLIENT_TELL;
        cmd->user = cut_word(text + 5, kUserMax, &rest);
        cmd->complete = cmd->user != nullptr;
        if (cmd->complete)
            cmd->arg = g_strdup(rest);
    } else if (has_prefix(text, "-sgu")) {
        cmd->kind = OSTREL_CLIENT_GOTO;
        cmd->complete = TRUE;
        cmd->arg = g_strdup(text + 4);
    } else if (has_prefix(text, "-stry")) {
        cmd->kind = OSTREL_CLIENT_TRY_ON;
        cmd->complete = TRUE;
        cmd->arg = g_strdup(text + 5);
    }
}

void ostrel_clearClientCommand(OstrelClientCommand *cmd)
{
    g_free(cmd->user);
    g_free(cmd->url);
    g_free(cmd->title);
    g_free(cmd->arg);
    *cmd = OstrelClientCommand{};
}

gchar *ostrel_bridgeLogText(const gchar *text)
{
    if (text == nullptr)
        return g_strdup("(null)");
    GString *out = g_string_new(nullptr);
    const gchar *p = text;
    const gchar *end = text + strlen(text);
    while (p < end && out->len < kLogTextMax) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == gunichar(-1) || c == gunichar(-2)) {
            g_string_append_printf(out, "\\x%02x", static_cast<guchar>(*p));
            p++;
            continue;
        }
        const gchar *next = g_utf8_next_char(p);
        GUnicodeType type = g_unichar_type(c);
        if (c == '\\')
            g_string_append(out, "\\\\");
        else if (type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT || type == G_UNICODE_LINE_SEPARATOR ||
                 type == G_UNICODE_PARAGRAPH_SEPARATOR)
            g_string_append_printf(out, c < 0x80 ? "\\x%02x" : "\\u%04x", c);
        else
            g_string_append_len(out, p, next - p);
        p = next;
    }
    if (p < end)
        g_string_append(out, "...");
    return g_string_free(out, FALSE);
}

} // extern "C"

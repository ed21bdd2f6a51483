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
#include "ostrel_filter.h"

#include "oaccount.h"
#include "ostrel.h"

#include <corvax/debug.h>
#include <corvax/prefs.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char *kCat = "ostrel";

// Searched in this order at every position; the third-letter entry is a prefix of the last
// one, so that word is masked in its first three letters only.
constexpr const char *const LanguageFilterTokens[] = {
    "fuck", "shit",  "bastard", "bitch", "cunt", "twat", "fag",     "bullshit", "asshole",
    "dick", "piss",  "fuk",     "slut",  "whore", "wank", "jackass", "faggot",   nullptr,
};

// Appends text with every listed word replaced by mask. Matches never overlap: the scan
// goes on after a match.
void filter_run(std::string_view text, const char *mask, std::string &out)
{
    std::string lower(text);
    for (char &c : lower)
        c = g_ascii_tolower(c);
    size_t copied = 0, pos = 0;
    while (pos < lower.size()) {
        size_t matched = 0;
        for (const char *const *w = LanguageFilterTokens; *w != nullptr; w++) {
            size_t n = strlen(*w);
            if (lower.compare(pos, n, *w) == 0) {
                matched = n;
                break;
            }
        }
        if (matched == 0) {
            pos++;
            continue;
        }
        out.append(text.substr(copied, pos - copied));
        out.append(mask);
        pos += matched;
        copied = pos;
    }
    out.append(text.substr(copied));
}

// Where a tag that starts at text[at] ('<') ends (the index after its '>'), or npos when the
// '<' is text. As the rich-text view reads markup: a '<' is a tag only with a '>' somewhere
// after it; a comment runs to "-->"; a quoted stretch may hold '>' unless its quote never
// closes. Ending a tag no earlier than the view does keeps the filter off everything the
// view takes for a tag.
size_t tag_end(std::string_view text, size_t at)
{
    if (text.find('>', at + 1) == std::string_view::npos)
        return std::string_view::npos;
    if (text.substr(at + 1, 3) == "!--") {
        size_t close = text.find("-->", at + 4);
        if (close != std::string_view::npos)
            return close + 3;
    }
    char quote = 0;
    for (size_t i = at + 1; i < text.size(); i++) {
        char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    // An open quote: the view ends such a tag at its first '>'.
    return text.find('>', at + 1) + 1;
}

// The length of an entity at text[at] ('&'), 0 when there is none.
size_t entity_length(std::string_view text, size_t at)
{
    size_t i = at + 1;
    if (i < text.size() && text[i] == '#')
        i++;
    size_t start = i;
    while (i < text.size() && i - start < 16 && g_ascii_isalnum(text[i]))
        i++;
    if (i == start || i >= text.size() || text[i] != ';')
        return 0;
    return i + 1 - at;
}

// Masks the text between tags and entities of markup.
void filter_text_of(std::string_view markup, std::string &out)
{
    size_t run = 0, pos = 0;
    auto flush = [&](size_t upto) {
        filter_run(markup.substr(run, upto - run), OSTREL_FILTER_MASK_MARKUP, out);
    };
    while (pos < markup.size()) {
        size_t skip = 0;
        if (markup[pos] == '<') {
            size_t end = tag_end(markup, pos);
            if (end != std::string_view::npos)
                skip = end - pos;
        } else if (markup[pos] == '&') {
            skip = entity_length(markup, pos);
        }
        if (skip == 0) {
            pos++;
            continue;
        }
        flush(pos);
        out.append(markup.substr(pos, skip));
        pos += skip;
        run = pos;
    }
    flush(markup.size());
}

// An "<html>" part: only its body is text to mask.
void filter_html_part(std::string_view part, std::string &out)
{
    size_t body = part.find("<body>");
    if (body == std::string_view::npos) {
        filter_text_of(part, out);
        return;
    }
    size_t from = body + strlen("<body>");
    size_t to = part.find("</body>", from);
    if (to == std::string_view::npos)
        to = part.size();
    out.append(part.substr(0, from));
    filter_text_of(part.substr(from, to - from), out);
    out.append(part.substr(to));
}

bool switch_on(int type)
{
    return corvax_prefs_get_bool(type == 2 ? "/ostrel/languagefilter/chat" : "/ostrel/languagefilter/im");
}

// Longer commands are none of the world's: they go on to the core as typed.
constexpr size_t MAX_SLASHCMD_LEN = 100;

enum SlashCommandCategory { DISABLED = 0, USE_EXISTING = 1, FORWARD_TO_OSTREL = 2 };

struct SupportedSlashCommand {
    const char *string;
    gboolean has_args;
    int category;
};

constexpr SupportedSlashCommand SupportedSlashCommands[] = {
    {"clancreate ", TRUE, FORWARD_TO_OSTREL},
    {"clandisband ", TRUE, FORWARD_TO_OSTREL},
    {"clandisband", FALSE, FORWARD_TO_OSTREL},
    {"clanjoin ", TRUE, FORWARD_TO_OSTREL},
    {"clanapprove ", TRUE, FORWARD_TO_OSTREL},
    {"clanremove ", TRUE, FORWARD_TO_OSTREL},
    {"kick ", TRUE, FORWARD_TO_OSTREL | USE_EXISTING},
    {"banplayer ", TRUE, FORWARD_TO_OSTREL},
    {"unbanplayer ", TRUE, FORWARD_TO_OSTREL},
    {"blockip ", TRUE, FORWARD_TO_OSTREL},
    {"unblockip ", TRUE, FORWARD_TO_OSTREL},
    {"broadcast ", TRUE, FORWARD_TO_OSTREL},
    {"generate ", TRUE, FORWARD_TO_OSTREL},
    {"goto ", TRUE, FORWARD_TO_OSTREL},
    {"gotoplayer ", TRUE, FORWARD_TO_OSTREL},
    {"summon ", TRUE, FORWARD_TO_OSTREL},
    {"playercount", FALSE, FORWARD_TO_OSTREL},
    {"location", FALSE, FORWARD_TO_OSTREL},
    {"l", FALSE, FORWARD_TO_OSTREL},
    {"helpadmin", FALSE, FORWARD_TO_OSTREL},
    {"helpclan", FALSE, FORWARD_TO_OSTREL},
    {"clear", FALSE, USE_EXISTING},
    {nullptr, FALSE, DISABLED},
};

} // namespace

extern "C" {

gchar *filterPlainText(const gchar *text, gssize len)
{
    g_return_val_if_fail(text != NULL, g_strdup(""));
    std::string_view view(text, len < 0 ? strlen(text) : strnlen(text, size_t(len)));
    std::string out;
    filter_run(view, OSTREL_FILTER_MASK, out);
    return g_strdup(out.c_str());
}

gchar *ostrel_filterMarkup(const gchar *markup)
{
    g_return_val_if_fail(markup != NULL, g_strdup(""));
    std::string_view text(markup);
    std::string out;
    size_t html = text.find("<html>");
    if (html == std::string_view::npos) {
        filter_text_of(text, out);
        return g_strdup(out.c_str());
    }
    size_t close = text.find("</html>", html);
    size_t end = close == std::string_view::npos ? text.size() : close + strlen("</html>");
    filter_text_of(text.substr(0, html), out);
    filter_html_part(text.substr(html, end - html), out);
    filter_text_of(text.substr(end), out);
    return g_strdup(out.c_str());
}

gboolean languageFilterCallback(CorvaxAccount *, const char *sender, char **message, CorvaxConversation *,
                                CorvaxMessageFlags, gpointer type)
{
    g_return_val_if_fail(message != NULL && *message != NULL && **message != 0, FALSE);
    int kind = GPOINTER_TO_INT(type);
    if (!switch_on(kind))
        return FALSE;
    if (ostrel_logsMessageTexts())
        corvax_debug_misc(kCat, "language-filter: [%s] [%s], type=%d\n", sender != nullptr ? sender : "", *message,
                          kind);
    gchar *masked = ostrel_filterMarkup(*message);
    g_free(*message);
    *message = masked;
    return FALSE;
}

int slashCommandFilter(CorvaxConversation *, const char *command)
{
    g_return_val_if_fail(command != NULL, -1);
    if (strlen(command) > MAX_SLASHCMD_LEN) {
        corvax_debug_info(kCat, "slash command of %u bytes: not a world command\n", guint(strlen(command)));
        return -1;
    }
    const SupportedSlashCommand *found = nullptr;
    for (const SupportedSlashCommand *c = SupportedSlashCommands; c->string != nullptr; c++) {
        bool match = c->has_args ? g_ascii_strncasecmp(command, c->string, strlen(c->string)) == 0
                                 : g_ascii_strcasecmp(command, c->string) == 0;
        if (match) {
            found = c;
            break;
        }
    }
    if (found == nullptr)
        return -1;
    if (found->category & FORWARD_TO_OSTREL) {
        OstrelAccount *world = ostrel_getAccount();
        const gchar *me = world != nullptr ? ostrel_accountGetUserName(world) : nullptr;
        if (me != nullptr && *me != '\0') {
            gchar *text = g_strdup_printf("-slsh%s /%s", me, command);
            notifyClientEngine(text);
            g_free(text);
        }
    }
    if (found->category & USE_EXISTING)
        return 1;
    return (found->category & FORWARD_TO_OSTREL) ? 0 : -1;
}

} // extern "C"

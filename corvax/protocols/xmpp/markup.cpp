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
// Account names, and between the core's message markup (the HTML subset the rich-text view writes) and the
// XHTML-IM subset: only elements and styles that carry formatting pass; everything else goes.

#include "jabber.h"

#include <gloox/jid.h>
#include <gloox/tag.h>

#include <cstring>
#include <vector>

namespace vexo {

namespace {

// The outer html element carries this namespace, and the body element inside it carries kXhtmlNs.
constexpr const char *kXhtmlImNs = "http://jabber.org/protocol/xhtml-im";
// Formatting nests a few levels; a body nested deeper than this is not read as formatting.
constexpr int kMaxXhtmlDepth = 64;
constexpr const char *kXhtmlNs = "http://www.w3.org/1999/xhtml";

// Decodes the entities the view writes, and numeric ones; an unknown entity stays as text.
std::string decode_entities(const std::string &in)
{
    // Copies the text byte by byte and replaces an entity only once it is fully recognised. The
    // pass runs once over the input, so a decoded ampersand is not read again: "&amp;lt;" comes
    // out as "&lt;", not as a bare angle bracket.
    std::string out;
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '&') {
            out += in[i];
            continue;
        }
        size_t semi = in.find(';', i);
        // An ampersand with no semicolon within ten bytes is plain text. The limit also keeps
        // numeric entities short, at most "#" with eight decimal digits or "#x" with seven hex
        // digits, so the number fits a gunichar.
        if (semi == std::string::npos || semi - i > 10) {
            out += in[i];
            continue;
        }
        std::string ent = in.substr(i + 1, semi - i - 1);
        gunichar c = 0;
        if (ent == "amp") c = '&';
        else if (ent == "lt") c = '<';
        else if (ent == "gt") c = '>';
        else if (ent == "quot") c = '"';
        else if (ent == "apos") c = '\'';
        else if (ent == "nbsp") c = 0xA0;
        else if (ent.size() > 1 && ent[0] == '#') {
            char *end = nullptr;
            gulong v = (ent[1] == 'x' || ent[1] == 'X') ? strtoul(ent.c_str() + 2, &end, 16)
                                                        : strtoul(ent.c_str() + 1, &end, 10);
            // Trailing junk, zero and values that are no Unicode character, such as surrogates,
            // leave c at 0, which the test below takes for "unknown".
            if (end != nullptr && *end == '\0' && v > 0 && g_unichar_validate(gunichar(v)))
                c = gunichar(v);
        }
        if (c == 0) {
            // Only the ampersand is written here. The rest of the unknown entity follows as
            // ordinary characters on the next rounds.
            out += in[i];
            continue;
        }
        char buf[8];
        // The buffer is not zero-terminated, so the length returned by the conversion decides how
        // much is appended.
        out.append(buf, size_t(g_unichar_to_utf8(c, buf)));
        // Lands on the semicolon, and the loop's own increment then steps past it.
        i = semi;
    }
    return out;
}

// A CSS value of a few safe characters, or "".
std::string safe_css_value(const std::string &v)
{
    std::string out;
    for (char c : v) {
        if (g_ascii_isalnum(c) || strchr(" #,.-_%()", c) != nullptr)
            out += c;
        else
            return std::string();
    }
    return out;
}

// style="a: b; c: d" keeping the properties XHTML-IM lists.
std::string safe_style(const std::string &style)
{
    // Matching ignores case, but the spelling from this table is what gets written. For example
    // "COLOR: red; position: fixed" becomes "color: red".
    static const char *allowed[] = {"color", "background-color", "font-family", "font-size",
                                    "font-style", "font-weight", "text-decoration", "text-align",
                                    "margin-left"};
    std::string out;
    // At most 32 pieces are made, and the last one holds all that remains. If that remainder still
    // contains a semicolon, safe_css_value refuses it.
    gchar **decls = g_strsplit(style.c_str(), ";", 32);
    for (gchar **d = decls; *d != nullptr; d++) {
        // Splits at the first colon only. A further colon stays in the value and makes
        // safe_css_value refuse it.
        gchar **kv = g_strsplit(*d, ":", 2);
        if (kv[0] != nullptr && kv[1] != nullptr) {
            // g_strstrip trims in place and returns the same pointer, so the array still owns the
            // string and g_strfreev releases it.
            std::string k = g_strstrip(kv[0]);
            std::string v = safe_css_value(g_strstrip(kv[1]));
            for (const char *a : allowed) {
                if (g_ascii_strcasecmp(k.c_str(), a) == 0 && !v.empty())
                    out += std::string(a) + ": " + v + "; ";
            }
        }
        g_strfreev(kv);
    }
    g_strfreev(decls);
    // Drops the "; " left after the last declaration. The size test covers the case where nothing
    // was kept.
    if (out.size() >= 2)
        out.resize(out.size() - 2);
    return out;
}

// Compares the start of the address with a fixed list, ignoring case. A relative address, a
// leading space or an unlisted scheme such as "javascript:" is refused, and both converters then
// drop the link but keep its text.
bool safe_href(const std::string &href)
{
    static const char *schemes[] = {"http://", "https://", "mailto:", "xmpp:", "ftp://", "ostrel://"};
    for (const char *s : schemes)
        if (g_ascii_strncasecmp(href.c_str(), s, strlen(s)) == 0)
            return true;
    return false;
}

// One parsed element tag. Element and attribute names are stored in lower case, so callers compare
// with lower-case literals.
struct HtmlTag {
    std::string name;
    bool closing = false;
    bool self_closing = false;
    std::vector<std::pair<std::string, std::string>> attrs;
    // The first attribute of that name wins. A missing attribute and an empty one both give "".
    std::string attr(const char *n) const
    {
        for (auto &[k, v] : attrs)
            if (k == n)
                return v;
        return std::string();
    }
};

// Reads what stands between the angle brackets, which the caller has already cut off. It never
// fails: odd input gives an empty name, which both converters skip, or odd attributes, which they
// don't ask for.
HtmlTag parse_tag(const std::string &t)
{
    HtmlTag tag;
    size_t i = 0, n = t.size();
    if (i < n && t[i] == '/') {
        tag.closing = true;
        i++;
    }
    while (i < n && (g_ascii_isalnum(t[i]) || t[i] == ':'))
        tag.name += g_ascii_tolower(t[i++]);
    while (i < n) {
        while (i < n && g_ascii_isspace(t[i]))
            i++;
        if (i < n && t[i] == '/') {
            tag.self_closing = true;
            i++;
            continue;
        }
        std::string key;
        while (i < n && !g_ascii_isspace(t[i]) && t[i] != '=' && t[i] != '/')
            key += g_ascii_tolower(t[i++]);
        // A stray "=" with no name before it lands here. Stepping over it is what keeps the loop
        // moving forward.
        if (key.empty()) {
            i++;
            continue;
        }
        std::string val;
        if (i < n && t[i] == '=') {
            i++;
            if (i < n && (t[i] == '"' || t[i] == '\'')) {
                char q = t[i++];
                // Inside quotes, spaces and slashes belong to the value. A missing closing quote
                // lets the value run to the end of the tag.
                while (i < n && t[i] != q)
                    val += t[i++];
                i++;
            } else {
                while (i < n && !g_ascii_isspace(t[i]))
                    val += t[i++];
            }
        }
        // Entities are decoded only after the value has been cut out, so an encoded quote can't
        // end it early. An attribute without "=" is kept with an empty value.
        tag.attrs.emplace_back(key, decode_entities(val));
    }
    return tag;
}

// gloox passes on bytes that are no UTF-8; the core's markup must be valid.
std::string valid_utf8(const std::string &text)
{
    // With a length given, a zero byte also counts as invalid and is replaced. Later code that
    // reads the result as a C string therefore sees all of it.
    if (g_utf8_validate(text.data(), gssize(text.size()), nullptr))
        return text;
    gchar *valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

// Walks the tree without recursion: its depth is the peer's choice.
bool nested_deeper_than(const gloox::Tag *root, int limit)
{
    // The root counts as depth 0, so with a limit of 64 an element 65 levels below it makes the
    // answer true.
    std::vector<std::pair<const gloox::Tag *, int>> todo{{root, 0}};
    while (!todo.empty()) {
        auto [tag, depth] = todo.back();
        todo.pop_back();
        if (depth > limit)
            return true;
        for (const gloox::Tag *child : tag->children())
            todo.emplace_back(child, depth + 1);
    }
    return false;
}

const char *font_size_css(const std::string &size)
{
    static const char *sizes[] = {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large"};
    // Text that isn't a number gives 0 and so no size. Size 1 maps to "xx-small", 3 to "small" and
    // 7 to "xx-large".
    int n = atoi(size.c_str());
    if (n < 1 || n > 7)
        return nullptr;
    return sizes[n - 1];
}

} // namespace

// The caller owns the returned tree. New elements are created with their parent, which takes them
// over, so deleting html frees everything below it.
gloox::Tag *xhtml_from_markup(const std::string &markup)
{
    if (markup.find('<') == std::string::npos)
        return nullptr;
    auto *html = new gloox::Tag("html", "xmlns", kXhtmlImNs);
    auto *body = new gloox::Tag(html, "body", "xmlns", kXhtmlNs);
    // Open elements of the markup, with the element they became (NULL when dropped).
    std::vector<std::pair<std::string, gloox::Tag *>> stack;
    bool formatted = false;
    // Finds the innermost open element that was kept. Text and children of a dropped element are
    // attached there, so dropping an element doesn't lose its content.
    auto parent = [&]() -> gloox::Tag * {
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if (it->second != nullptr)
                return it->second;
        return body;
    };
    size_t i = 0;
    while (i < markup.size()) {
        if (markup[i] != '<') {
            size_t next = markup.find('<', i);
            std::string text = markup.substr(i, next == std::string::npos ? std::string::npos : next - i);
            parent()->addCData(decode_entities(text));
            i = next == std::string::npos ? markup.size() : next;
            continue;
        }
        size_t end = markup.find('>', i);
        if (end == std::string::npos) {
            // An angle bracket that is never closed is treated as text, together with all that
            // follows it.
            parent()->addCData(decode_entities(markup.substr(i)));
            break;
        }
        HtmlTag t = parse_tag(markup.substr(i + 1, end - i - 1));
        i = end + 1;
        if (t.name.empty())
            continue;
        if (t.closing) {
            // Closes the nearest open element of that name and everything opened inside it. With
            // b, then i open, a closing b ends both, and a later closing i finds no match and is
            // ignored.
            for (size_t k = stack.size(); k > 0; k--) {
                if (stack[k - 1].first == t.name) {
                    stack.resize(k - 1);
                    break;
                }
            }
            continue;
        }
        if (t.name == "br") {
            // A line break has no content, so it isn't put on the stack. It doesn't count as
            // formatting either: text with breaks alone still gives NULL.
            new gloox::Tag(parent(), "br");
            continue;
        }
        gloox::Tag *el = nullptr;
        if (t.name == "b" || t.name == "strong") {
            el = new gloox::Tag(parent(), "strong");
        } else if (t.name == "i" || t.name == "em") {
            el = new gloox::Tag(parent(), "em");
        } else if (t.name == "u") {
            el = new gloox::Tag(parent(), "span", "style", "text-decoration: underline");
        } else if (t.name == "s" || t.name == "strike" || t.name == "del") {
            el = new gloox::Tag(parent(), "span", "style", "text-decoration: line-through");
        } else if (t.name == "font") {
            std::string style;
            std::string color = safe_css_value(t.attr("color"));
            std::string face = safe_css_value(t.attr("face"));
            std::string back = safe_css_value(t.attr("back"));
            const char *size = font_size_css(t.attr("size"));
            if (!color.empty()) style += "color: " + color + "; ";
            if (!back.empty()) style += "background-color: " + back + "; ";
            if (!face.empty()) style += "font-family: " + face + "; ";
            if (size != nullptr) style += std::string("font-size: ") + size + "; ";
            // A font element without a usable attribute creates nothing. Otherwise the style ends
            // in "; ", which is cut off before use.
            if (!style.empty()) {
                style.resize(style.size() - 2);
                el = new gloox::Tag(parent(), "span", "style", style);
            }
        } else if (t.name == "span") {
            std::string style = safe_style(t.attr("style"));
            if (!style.empty())
                el = new gloox::Tag(parent(), "span", "style", style);
        } else if (t.name == "a") {
            std::string href = t.attr("href");
            if (safe_href(href))
                el = new gloox::Tag(parent(), "a", "href", href);
        }
        if (el != nullptr)
            formatted = true;
        // Dropped elements are pushed too, with NULL. Without that entry, the closing tag of a
        // dropped span inside a kept one would close the outer span.
        if (!t.self_closing)
            stack.emplace_back(t.name, el);
    }
    if (!formatted) {
        delete html;
        return nullptr;
    }
    return html;
}

std::string markup_from_plain(const std::string &raw)
{
    std::string text = valid_utf8(raw);
    // Escaping must come before the breaks are added, or the breaks would be escaped as well.
    // Carriage returns are skipped, so "\r\n" gives a single break.
    char *escaped = g_markup_escape_text(text.c_str(), gssize(text.size()));
    std::string out;
    for (const char *p = escaped; *p != '\0'; p++) {
        if (*p == '\n')
            out += "<br>";
        else if (*p != '\r')
            out += *p;
    }
    g_free(escaped);
    return out;
}

std::string markup_from_xhtml(const gloox::Tag *html)
{
    const gloox::Tag *body = html != nullptr ? html->findChild("body") : nullptr;
    // Too deep a body is refused (the plain body is shown instead); below the limit the
    // serialiser's recursion is bounded.
    if (body == nullptr || nested_deeper_than(body, kMaxXhtmlDepth))
        return std::string();
    std::string xml = valid_utf8(body->xml());
    size_t gt = xml.find('>');
    // The last closing tag is used because the body might contain another element of that name. An
    // empty body serialised without a closing tag gives "".
    size_t close = xml.rfind("</body>");
    if (gt == std::string::npos || close == std::string::npos || close < gt)
        return std::string();
    std::string in = xml.substr(gt + 1, close - gt - 1);
    // What the peer sent is rebuilt from the allowed elements only.
    std::string out;
    std::vector<std::pair<std::string, const char *>> stack;  // element, closing text or NULL
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] != '<') {
            size_t next = in.find('<', i);
            // Decoding and then escaping again brings all text to one form. An encoded angle
            // bracket stays text and can't turn into a tag in the result.
            std::string text = decode_entities(in.substr(i, next == std::string::npos ? std::string::npos : next - i));
            char *esc = g_markup_escape_text(text.c_str(), gssize(text.size()));
            out += esc;
            g_free(esc);
            i = next == std::string::npos ? in.size() : next;
            continue;
        }
        size_t end = in.find('>', i);
        if (end == std::string::npos)
            break;
        HtmlTag t = parse_tag(in.substr(i + 1, end - i - 1));
        i = end + 1;
        if (t.name.empty())
            continue;
        if (t.closing) {
            for (size_t k = stack.size(); k > 0; k--) {
                if (stack[k - 1].first != t.name)
                    continue;
                // Writes the closing texts from the innermost element outwards, down to and
                // including the match, so the result stays properly nested.
                for (size_t m = stack.size(); m >= k; m--) {
                    if (stack[m - 1].second != nullptr)
                        out += stack[m - 1].second;
                }
                stack.resize(k - 1);
                break;
            }
            continue;
        }
        if (t.name == "br") {
            out += "<br>";
            continue;
        }
        const char *closing = nullptr;
        if (t.name == "strong" || t.name == "b") {
            out += "<b>";
            closing = "</b>";
        } else if (t.name == "em" || t.name == "i" || t.name == "cite") {
            out += "<i>";
            closing = "</i>";
        } else if (t.name == "span") {
            std::string style = safe_style(t.attr("style"));
            // Without an allowed style the span itself is left out and only its content goes
            // through.
            if (!style.empty()) {
                char *esc = g_markup_printf_escaped("<span style=\"%s\">", style.c_str());
                out += esc;
                g_free(esc);
                closing = "</span>";
            }
        } else if (t.name == "a") {
            std::string href = t.attr("href");
            if (safe_href(href)) {
                char *esc = g_markup_printf_escaped("<a href=\"%s\">", href.c_str());
                out += esc;
                g_free(esc);
                closing = "</a>";
            }
        } else if (t.name == "p" || t.name == "div" || t.name == "blockquote" || t.name == "li") {
            // Block elements write nothing when they open and a break when they close. Paragraphs
            // "a" and "b" become "a", break, "b", break, and the trimming at the end removes the
            // last break.
            closing = "<br>";
        }
        if (!t.self_closing)
            stack.emplace_back(t.name, closing);
        else if (closing != nullptr && closing[1] != 'b')
            out += closing;
    }
    for (size_t m = stack.size(); m > 0; m--)
        if (stack[m - 1].second != nullptr)
            out += stack[m - 1].second;
    // A paragraph at the very end needs no line break after it.
    while (out.size() >= 4 && out.compare(out.size() - 4, 4, "<br>") == 0)
        out.resize(out.size() - 4);
    return out;
}

// The first slash starts the resource, so "ann@host/a/b" has the resource "a/b". The output may be
// partly filled when the result is FALSE, so callers should use it only on success.
bool parse_account_name(const char *username, AccountName *out)
{
    if (username == nullptr)
        return false;
    std::string s = username;
    size_t slash = s.find('/');
    std::string bare = s.substr(0, slash);
    out->resource = slash == std::string::npos ? "" : s.substr(slash + 1);
    size_t at = bare.find('@');
    // Refuses a name without "@", with nothing before it, or with nothing after it.
    if (at == std::string::npos || at == 0 || at + 1 >= bare.size())
        return false;
    out->node = bare.substr(0, at);
    out->domain = bare.substr(at + 1);
    // gloox checks that the address is well formed, but its own form of it isn't copied back: node
    // and domain stay as they were typed.
    gloox::JID check(out->node + "@" + out->domain);
    return bool(check) && !check.username().empty();
}

} // namespace vexo

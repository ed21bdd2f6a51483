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

/*
 * webworld: the world's web services on 127.0.0.1, for the tests and the demo world.
 *
 *   webworld --members FILE [--port N] [--tls-cert PEM --tls-key PEM] [--analytics-log FILE]
 *
 * Prints "webworld listening on http://127.0.0.1:PORT/" once it listens. Members come from
 * a key file (see members.ini): one group per world user name with email, password,
 * user_id, game_name, friends, blocked, world_url, balance, gift_balance and the fame
 * values; image names a PNG file (relative to the members file) served as the profile
 * image, a small built-in picture otherwise.
 *
 * Pages under /zhq/ answer in the formats the tray parses; "validateuser.aspx" sets the
 * session cookie that the other pages (except gamelogin and serverlist) require.
 * /__utm.gif records analytics page views. The web site's pages that the tray opens in the
 * browser ("ostreltray.aspx?goto=...", "lostPassword.aspx") answer with a small page.
 *
 * A test steers it through /__control/:
 *   rule?page=P&mode=M[&count=N][&delay_ms=D][&match=S][&body=B]
 *       P a page name such as "gamelogin.aspx" or "*"; S a text the raw query must hold;
 *       N how many matching requests the rule takes (default 1, -1 for all);
 *       M one of fail (500), drop (connection closed unanswered), stall (never answered
 *       until reset), garbage (nonsense body), late (the normal answer after D ms),
 *       reply (body B with status 200).
 *   reset           drops every rule and answers stalled requests with 503
 *   requests        the request log: "GET path?query" lines, each followed by its
 *                   headers indented by two blanks (pw= values masked)
 *   analytics       one line per recorded page view: its query
 *   clear           empties both logs
 */

#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// One account from the members file. updatefriend.aspx and blockuser.aspx change the friends and
// blocked lists in memory, and nothing writes them back, so a restart returns to what the file
// says.
struct Member {
    std::string name;
    std::string email;
    std::string password;
    int user_id = 0;
    std::string game_name;
    std::vector<std::string> friends;
    std::vector<std::string> blocked;
    std::string world_url;
    int balance = 0;
    int gift_balance = 0;
    int fame_level = 0;
    int fame_points = 0;
    int fame_start = 0;
    int fame_end = 100;
    // Empty when the group names no image; answer_image then serves kBuiltinPng.
    std::string image_path;
};

// One scripted answer, built by answer_control and consumed by take_rule. body matters only for
// mode "reply" and delay_ms only for mode "late".
struct Rule {
    std::string page;
    std::string match;
    std::string mode;
    std::string body;
    // Only a positive count is used up, one per matching request; zero or a negative number keeps
    // the rule in place until reset.
    int count = 1;
    guint delay_ms = 0;
};

// find_member hands out pointers into this map. It is filled only by load_members, before the
// server listens, so those pointers stay valid while requests are served.
std::map<std::string, Member> members;  // by lower-case user name
// Each successful validateuser.aspx adds a token, so one member can hold several at once. Neither
// reset nor clear removes them.
std::map<std::string, std::string> sessions;  // token -> user name key
std::vector<Rule> rules;
// Each entry owns one reference, taken in handle and given back by answer_stalled.
std::vector<SoupServerMessage *> stalled;
std::string request_log;
std::string analytics_log;
gchar *analytics_file = nullptr;
// Zero until main has asked the listening server for its real port; base_url depends on it.
guint port = 0;
bool tls = false;

// A 1x1 opaque PNG, for members without a picture of their own.
const unsigned char kBuiltinPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
    0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
    0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
    0x44, 0xae, 0x42, 0x60, 0x82};

// ASCII-only folding does not vary with the locale and agrees with the g_ascii_strcasecmp
// comparisons elsewhere. "Ann" and "ANN" both become "ann", while letters outside ASCII keep their
// case.
std::string lower(const std::string &s)
{
    gchar *l = g_ascii_strdown(s.c_str(), -1);
    std::string r(l);
    g_free(l);
    return r;
}

std::string xml_escape(const std::string &s)
{
    gchar *e = g_markup_escape_text(s.c_str(), -1);
    std::string r(e);
    g_free(e);
    return r;
}

// The trailing slash is part of the result, so callers append "images/" or "patch/" without a
// leading one.
std::string base_url()
{
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + "/";
}

// Builds one Member per group. Missing keys are no error: texts and lists come out empty and
// numbers take the given default. Only a file that cannot be read or parsed returns false.
bool load_members(const char *file)
{
    GKeyFile *kf = g_key_file_new();
    GError *error = nullptr;
    if (!g_key_file_load_from_file(kf, file, G_KEY_FILE_NONE, &error)) {
        fprintf(stderr, "webworld: %s: %s\n", file, error->message);
        g_error_free(error);
        g_key_file_free(kf);
        return false;
    }
    gchar *dir = g_path_get_dirname(file);
    gsize n = 0;
    gchar **groups = g_key_file_get_groups(kf, &n);
    for (gsize i = 0; i < n; i++) {
        const char *g = groups[i];
        auto str = [&](const char *key) {
            gchar *v = g_key_file_get_string(kf, g, key, nullptr);
            std::string r = v != nullptr ? v : "";
            g_free(v);
            return r;
        };
        // g_key_file_get_integer returns 0 on failure, which looks like a stored 0, so the error
        // decides whether the default applies. An absent fame_end and "fame_end=abc" both give
        // 100.
        auto num = [&](const char *key, int def) {
            GError *e = nullptr;
            int v = g_key_file_get_integer(kf, g, key, &e);
            if (e != nullptr) {
                g_error_free(e);
                return def;
            }
            return v;
        };
        // GKeyFile separates entries with semicolons by default, and empty ones are dropped here:
        // "Ann;;Bob" gives Ann and Bob. A missing key gives a null array, which the loop and
        // g_strfreev both accept.
        auto list = [&](const char *key) {
            std::vector<std::string> out;
            gchar **v = g_key_file_get_string_list(kf, g, key, nullptr, nullptr);
            for (gchar **p = v; p != nullptr && *p != nullptr; p++)
                if (**p != '\0')
                    out.emplace_back(*p);
            g_strfreev(v);
            return out;
        };
        Member m;
        m.name = g;
        m.email = str("email");
        m.password = str("password");
        m.user_id = num("user_id", 0);
        m.game_name = str("game_name");
        m.friends = list("friends");
        m.blocked = list("blocked");
        m.world_url = str("world_url");
        m.balance = num("balance", 0);
        m.gift_balance = num("gift_balance", 0);
        m.fame_level = num("fame_level", 0);
        m.fame_points = num("fame_points", 0);
        m.fame_start = num("fame_start", 0);
        m.fame_end = num("fame_end", 100);
        std::string image = str("image");
        if (!image.empty()) {
            gchar *p = g_path_is_absolute(image.c_str()) ? g_strdup(image.c_str())
                                                         : g_build_filename(dir, image.c_str(), nullptr);
            m.image_path = p;
            g_free(p);
        }
        // Groups whose names differ only in ASCII case share a key, and the later one replaces the
        // earlier. m.name keeps the file's spelling for use in replies.
        members[lower(m.name)] = m;
    }
    g_strfreev(groups);
    g_free(dir);
    g_key_file_free(kf);
    return true;
}

// SOUP_MEMORY_COPY is needed because body is often a temporary that is gone before libsoup sends
// the response.
void set_text(SoupServerMessage *msg, guint status, const std::string &body,
              const char *type = "text/plain; charset=utf-8")
{
    soup_server_message_set_status(msg, status, nullptr);
    soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

// Places inner in the Result element unchanged, so callers must pass well-formed XML and run free
// text through xml_escape first.
void set_xml(SoupServerMessage *msg, const std::string &inner)
{
    set_text(msg, 200, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Result>" + inner + "</Result>\r\n",
             "text/xml; charset=utf-8");
}

// The code travels in the body with HTTP status 200, so a page's refusal stays distinct from the
// 500 of a "fail" rule.
void set_return_code(SoupServerMessage *msg, int code)
{
    set_xml(msg, "<ReturnCode>" + std::to_string(code) + "</ReturnCode>");
}

// A missing key and a null table (no query, or one that could not be parsed) both read as "", so
// callers cannot tell an absent parameter from an empty one.
std::string param(GHashTable *params, const char *key)
{
    if (params == nullptr)
        return {};
    auto *v = static_cast<const char *>(g_hash_table_lookup(params, key));
    return v != nullptr ? v : "";
}

// Returns a pointer into members, or null for an unknown name. Changes made through it are seen by
// later requests.
Member *find_member(const std::string &name)
{
    auto it = members.find(lower(name));
    return it == members.end() ? nullptr : &it->second;
}

// The member whose session cookie the request carries.
Member *session_member(SoupServerMessage *msg)
{
    const char *cookie = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Cookie");
    if (cookie == nullptr)
        return nullptr;
    // Cookies arrive as pairs such as "OstrelUser=Ann; OstrelSession=abc". Splitting at the
    // semicolon leaves a blank before the second pair, which g_strstrip removes so that the prefix
    // test can match.
    gchar **parts = g_strsplit(cookie, ";", -1);
    Member *found = nullptr;
    for (gchar **p = parts; *p != nullptr && found == nullptr; p++) {
        gchar *c = g_strstrip(*p);
        if (g_str_has_prefix(c, "OstrelSession=")) {
            auto it = sessions.find(c + strlen("OstrelSession="));
            if (it != sessions.end())
                found = find_member(it->second);
        }
    }
    // found points into members, not into the split strings, so it outlives this call.
    g_strfreev(parts);
    return found;
}

void remove_name(std::vector<std::string> &v, const std::string &name)
{
    // Erasing shifts the later elements down, so the iterator erase returns is already the next
    // one to test; it steps forward only when nothing was removed.
    for (auto it = v.begin(); it != v.end();)
        it = g_ascii_strcasecmp(it->c_str(), name.c_str()) == 0 ? v.erase(it) : it + 1;
}

void add_name(std::vector<std::string> &v, const std::string &name)
{
    // Removing first prevents duplicates and moves a repeated name to the end: adding "Ann" to
    // Ann, Bob gives Bob, Ann.
    remove_name(v, name);
    v.push_back(name);
}

std::string masked_query(const char *query)
{
    if (query == nullptr)
        return {};
    std::string q = query;
    size_t at = 0;
    while ((at = q.find("pw=", at)) != std::string::npos) {
        // Only a "pw=" that starts a parameter counts; the same letters at the end of "newpw=" are
        // left as they are.
        if (at == 0 || q[at - 1] == '&') {
            // In "user=ann&pw=abc&x=1" at is 9 and end is 15, so 15 - 9 - 3 = 3 characters are
            // replaced. Without a following "&" the value runs to the end of the query.
            size_t end = q.find('&', at);
            q.replace(at + 3, (end == std::string::npos ? q.size() : end) - at - 3, "***");
        }
        // Steps past "pw=" whether or not it was masked; otherwise find would return the same
        // position again and the loop would not end.
        at += 3;
    }
    return q;
}

// The page as the world's servers would answer it.
void answer_page(SoupServerMessage *msg, const std::string &page, GHashTable *params, const char *raw_query)
{
    // Needs no session and looks members up by e-mail address, which is what "user" carries here;
    // validateuser.aspx expects the user name in the parameter of the same name.
    if (page == "gamelogin.aspx") {
        std::string email = param(params, "user");
        for (auto &[key, m] : members)
            if (g_ascii_strcasecmp(m.email.c_str(), email.c_str()) == 0) {
                // Positions carry the meaning in this tab-separated reply. Counting from 0, the
                // status is field 0, the user id field 2, the name field 3 and the game name field
                // 9, so the tabs around the empty fields must stay.
                set_text(msg, 200, "0\t\t" + std::to_string(m.user_id) + "\t" + m.name + "\t\t\t\t\t\t" +
                                       m.game_name);
                return;
            }
        set_text(msg, 200, "1\tThe email address you entered is not registered with Ostrel.");
        return;
    }
    if (page == "validateuser.aspx") {
        Member *m = find_member(param(params, "user"));
        // An unknown name and a wrong password get the same reply, with status 200.
        if (m == nullptr || m->password != param(params, "pw")) {
            set_text(msg, 200, "<resp>fail</resp>");
            return;
        }
        gchar *token = g_uuid_string_random();
        sessions[token] = lower(m->name);
        SoupMessageHeaders *h = soup_server_message_get_response_headers(msg);
        // Both cookies are appended as separate headers, since replacing would keep just the last
        // one. session_member reads back only OstrelSession.
        soup_message_headers_append(h, "Set-Cookie", (std::string("OstrelSession=") + token + "; path=/; HttpOnly").c_str());
        soup_message_headers_append(h, "Set-Cookie", ("OstrelUser=" + m->name + "; path=/").c_str());
        g_free(token);
        set_text(msg, 200, "<resp>ok</resp>");
        return;
    }
    if (page == "serverlist.aspx") {
        std::string id = param(params, "id");
        set_text(msg, 200, "1;Ostrel;" + id + ";2;8;live;" + base_url() + "patch/" + id + "/;");
        return;
    }

    Member *me = session_member(msg);
    // Comes before the general session check because it refuses with an empty body, where the
    // pages below send a return code.
    if (page == "getImageUrl.aspx") {
        Member *m = find_member(param(params, "username"));
        if (me == nullptr || m == nullptr) {
            set_text(msg, 200, "");
            return;
        }
        // The address leads back to answer_image, which cuts off ".png" and looks the name up
        // again.
        set_text(msg, 200, base_url() + "images/" + m->name + ".png");
        return;
    }
    // Below this point me is not null. A page name that nothing below handles therefore gets -100
    // without a session and 404 with one.
    if (me == nullptr) {
        set_return_code(msg, -100);
        return;
    }
    if (page == "userProfile.aspx") {
        // Members can ask only for their own balance: with user_id 42 in the session, userId=43 is
        // answered with code 2.
        if (param(params, "action") != "getUserBalance" || param(params, "userId") != std::to_string(me->user_id)) {
            set_return_code(msg, 2);
            return;
        }
        set_xml(msg, "<ReturnCode>0</ReturnCode><GiftBalance>" + std::to_string(me->gift_balance) +
                         "</GiftBalance><Balance>" + std::to_string(me->balance) + "</Balance>");
        return;
    }
    if (page == "fameInfo.aspx") {
        // This reply has a root element of its own, so it cannot go through set_xml, which would
        // wrap it in Result.
        set_text(msg, 200,
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<UserFameResponse "
                 "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><userFame><LevelId>" +
                     std::to_string(me->fame_level) + "</LevelId><Points>" + std::to_string(me->fame_points) +
                     "</Points><CurrentLevel><StartPoints>" + std::to_string(me->fame_start) +
                     "</StartPoints><EndPoints>" + std::to_string(me->fame_end) +
                     "</EndPoints></CurrentLevel></userFame></UserFameResponse>",
                 "text/xml; charset=utf-8");
        return;
    }
    if (page == "blockuser.aspx") {
        std::string action = param(params, "action");
        if (action == "ListCommBlocks") {
            std::string inner = "<ReturnCode>0</ReturnCode>";
            for (const auto &b : me->blocked)
                inner += "<Record><UserName>" + xml_escape(b) + "</UserName></Record>";
            set_xml(msg, inner);
            return;
        }
        Member *other = find_member(param(params, "username"));
        if (action != "Block" || other == nullptr) {
            set_return_code(msg, 1);
            return;
        }
        // "Block" works both ways: comm=1 blocks, and another value or none unblocks. The stored
        // name is the members file's spelling, not the request's.
        if (param(params, "comm") == "1")
            add_name(me->blocked, other->name);
        else
            remove_name(me->blocked, other->name);
        set_return_code(msg, 0);
        return;
    }
    if (page == "updatefriend.aspx") {
        Member *other = find_member(param(params, "username"));
        std::string action = param(params, "action");
        if (other == nullptr || (action != "Add" && action != "Remove")) {
            set_return_code(msg, 1);
            return;
        }
        // Only the session member's list changes, not the other member's. Adding an existing
        // friend or removing a stranger still answers 0.
        if (action == "Add")
            add_name(me->friends, other->name);
        else
            remove_name(me->friends, other->name);
        set_return_code(msg, 0);
        return;
    }
    if (page == "peopleInGame.aspx") {
        Member *other = find_member(param(params, "user"));
        // A member without a world_url is answered like an unknown one, with code 1.
        if (param(params, "action") != "getUrl" || other == nullptr || other->world_url.empty()) {
            set_return_code(msg, 1);
            return;
        }
        set_xml(msg, "<ReturnCode>0</ReturnCode><Url>" + xml_escape(other->world_url) + "</Url>");
        return;
    }
    (void)raw_query;
    set_text(msg, 404, "<html><body>404 - page not found</body></html>", "text/html");
}

// The web site's pages, as the browser would show them.
void answer_site(SoupServerMessage *msg, const std::string &page, GHashTable *params)
{
    // goto and arg0 come from the request, so both pass through xml_escape before they enter the
    // page.
    std::string title = page == "lostPassword.aspx" ? "Forgotten password" : "Ostrel: " + param(params, "goto");
    std::string arg = param(params, "arg0");
    set_text(msg, 200,
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + xml_escape(title) +
                 "</title></head><body><h1>" + xml_escape(title) + "</h1>" +
                 (arg.empty() ? std::string() : "<p>" + xml_escape(arg) + "</p>") + "</body></html>",
             "text/html; charset=utf-8");
}

void answer_image(SoupServerMessage *msg, const std::string &file)
{
    // "Ann.png" becomes "Ann". Names of four characters or fewer stay whole, which keeps the
    // unsigned subtraction from wrapping round.
    std::string name = file.size() > 4 ? file.substr(0, file.size() - 4) : file;
    Member *m = find_member(name);
    if (m == nullptr) {
        set_text(msg, 404, "not found");
        return;
    }
    gchar *data = nullptr;
    gsize len = 0;
    // A picture that cannot be read is no error: data stays null and the built-in one is served
    // instead.
    if (!m->image_path.empty() && g_file_get_contents(m->image_path.c_str(), &data, &len, nullptr)) {
        soup_server_message_set_status(msg, 200, nullptr);
        // SOUP_MEMORY_TAKE passes the buffer to libsoup, which frees it, so it must not be freed
        // here.
        soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_TAKE, data, len);
        return;
    }
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_STATIC,
                                     reinterpret_cast<const char *>(kBuiltinPng), sizeof kBuiltinPng);
}

void answer_analytics(SoupServerMessage *msg, const char *raw_query)
{
    std::string line = raw_query != nullptr ? raw_query : "";
    analytics_log += line + "\n";
    if (analytics_file != nullptr) {
        // Opened and closed for each page view, so the line has left the stdio buffer before the
        // reply goes out. The "clear" control empties only the copy in memory.
        FILE *f = fopen(analytics_file, "a");
        if (f != nullptr) {
            fprintf(f, "%s\n", line.c_str());
            fclose(f);
        }
    }
    // The beacon answers with a 1x1 GIF.
    static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                        0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                        0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "image/gif", SOUP_MEMORY_STATIC, reinterpret_cast<const char *>(gif),
                                     sizeof gif);
}

void answer_stalled(int status)
{
    for (SoupServerMessage *m : stalled) {
        // The response must be in place before unpausing, because libsoup then goes on to send it.
        // The unref gives back the list's reference and comes last.
        set_text(m, status, "released");
        soup_server_message_unpause(m);
        g_object_unref(m);
    }
    stalled.clear();
}

// handle comes here before it logs or takes rules, so control requests stay out of the request log
// and a "*" rule cannot block them.
void answer_control(SoupServerMessage *msg, const std::string &what, GHashTable *params)
{
    if (what == "rule") {
        Rule r;
        r.page = param(params, "page");
        r.mode = param(params, "mode");
        r.match = param(params, "match");
        r.body = param(params, "body");
        std::string count = param(params, "count");
        if (!count.empty())
            r.count = atoi(count.c_str());
        std::string delay = param(params, "delay_ms");
        if (!delay.empty())
            r.delay_ms = static_cast<guint>(atoi(delay.c_str()));
        // The mode is not compared with the known ones. A rule with an unknown mode is stored, and
        // handle then answers normally while its count is used up.
        if (r.page.empty() || r.mode.empty()) {
            set_text(msg, 400, "page and mode are required\n");
            return;
        }
        rules.push_back(r);
        set_text(msg, 200, "ok\n");
    } else if (what == "reset") {
        // Requests held by a "late" rule are not in stalled, so reset does not hurry them; they
        // wait out their delay. Members' lists and both logs also stay as they are.
        rules.clear();
        answer_stalled(503);
        set_text(msg, 200, "ok\n");
    } else if (what == "requests") {
        set_text(msg, 200, request_log);
    } else if (what == "analytics") {
        set_text(msg, 200, analytics_log);
    } else if (what == "clear") {
        request_log.clear();
        analytics_log.clear();
        set_text(msg, 200, "ok\n");
    } else {
        set_text(msg, 404, "unknown control\n");
    }
}

// The first match in order of insertion wins, so rules for one page form a queue: "fail" with
// count 1 and then "reply" give a 500 first and the body next. A leading rule with count -1 hides
// the later ones until reset.
std::optional<Rule> take_rule(const std::string &page, const char *raw_query)
{
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        if (it->page != "*" && it->page != page)
            continue;
        // match is searched for in the undecoded query, so it has to be spelled as the request
        // sends it. A request without a query cannot meet a non-empty match.
        if (!it->match.empty() && (raw_query == nullptr || strstr(raw_query, it->match.c_str()) == nullptr))
            continue;
        // Copied first because erase destroys the element. Returning straight afterwards also
        // avoids using the iterator that erase has invalidated.
        Rule r = *it;
        if (it->count > 0 && --it->count == 0)
            rules.erase(it);
        return r;
    }
    return std::nullopt;
}

// Timer callback for "late": lets the prepared answer go and drops the reference handle took for
// the timer. G_SOURCE_REMOVE makes it run once.
gboolean release_late(gpointer data)
{
    auto *msg = static_cast<SoupServerMessage *>(data);
    soup_server_message_unpause(msg);
    g_object_unref(msg);
    return G_SOURCE_REMOVE;
}

void handle(SoupServer *, SoupServerMessage *msg, const char *path, GHashTable *, gpointer)
{
    GUri *uri = soup_server_message_get_uri(msg);
    const char *raw_query = g_uri_get_query(uri);
    // Decoding turns "+" into a blank. A query that cannot be parsed gives null, which param
    // accepts and which the unref calls below guard against.
    GHashTable *params =
        raw_query != nullptr ? g_uri_parse_params(raw_query, -1, "&", G_URI_PARAMS_WWW_FORM, nullptr) : nullptr;
    std::string p = path;

    if (g_str_has_prefix(path, "/__control/")) {
        answer_control(msg, p.substr(strlen("/__control/")), params);
        if (params != nullptr)
            g_hash_table_unref(params);
        return;
    }

    // Logged before a rule is taken, so dropped, stalled and failed requests appear as well.
    request_log += std::string(soup_server_message_get_method(msg)) + " " + p;
    if (raw_query != nullptr)
        request_log += "?" + masked_query(raw_query);
    request_log += "\n";
    // The lambda serves as a plain C callback and so cannot capture; it reaches request_log
    // because that is a global.
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(msg),
        [](const char *name, const char *value, gpointer) {
            request_log += std::string("  ") + name + ": " + value + "\n";
        },
        nullptr);

    // "/zhq/gamelogin.aspx" gives "gamelogin.aspx". A path ending in a slash, such as "/patch/7/",
    // gives an empty page name, which only a "*" rule can match.
    std::string page = p.substr(p.rfind('/') + 1);
    std::optional<Rule> rule = take_rule(page, raw_query);
    if (rule && rule->mode == "drop") {
        // Taking the connection away from libsoup lets it be closed without even a status line
        // reaching the client.
        GIOStream *conn = soup_server_message_steal_connection(msg);
        if (conn != nullptr) {
            g_io_stream_close(conn, nullptr, nullptr);
            g_object_unref(conn);
        }
    } else if (rule && rule->mode == "fail") {
        set_text(msg, 500, "<html><body><h1>Server Error in '/' Application.</h1></body></html>", "text/html");
    } else if (rule && rule->mode == "garbage") {
        // Mixes control characters, an unclosed element, printf conversions and the bytes 0xff and
        // 0xfe, which cannot occur in valid UTF-8, to try the client's parsers.
        set_text(msg, 200, "\x01\x02<<garbage>>\t%s%n\t<ReturnCode>\t\xff\xfe");
    } else if (rule && rule->mode == "reply") {
        set_text(msg, 200, rule->body);
    } else if (rule && rule->mode == "stall") {
        // Pausing holds the response back after this handler returns, and the extra reference
        // keeps the message alive until answer_stalled.
        soup_server_message_pause(msg);
        stalled.push_back(static_cast<SoupServerMessage *>(g_object_ref(msg)));
    } else {
        // Reached without a rule, with "late" and with an unknown mode.
        if (g_str_has_prefix(path, "/zhq/"))
            answer_page(msg, page, params, raw_query);
        else if (g_str_has_prefix(path, "/images/"))
            answer_image(msg, page);
        else if (p == "/__utm.gif")
            answer_analytics(msg, raw_query);
        else if (g_str_has_prefix(path, "/patch/"))
            set_text(msg, 200, "patch\n");
        else if (p == "/ostreltray.aspx" || p == "/lostPassword.aspx")
            answer_site(msg, page, params);
        else
            set_text(msg, 404, "not found\n");
        // The answer is already built and its effects, such as a changed friends list, have taken
        // place; only the sending waits for delay_ms.
        if (rule && rule->mode == "late") {
            soup_server_message_pause(msg);
            g_timeout_add(rule->delay_ms, release_late, g_object_ref(msg));
        }
    }
    if (params != nullptr)
        g_hash_table_unref(params);
}

} // namespace

int main(int argc, char **argv)
{
    gchar *members_file = nullptr;
    gchar *cert = nullptr;
    gchar *key = nullptr;
    gint want_port = 0;
    GOptionEntry entries[] = {
        {"members", 0, 0, G_OPTION_ARG_FILENAME, &members_file, "Members key file", "FILE"},
        {"port", 0, 0, G_OPTION_ARG_INT, &want_port, "Port on 127.0.0.1 (0: any free one)", "N"},
        {"tls-cert", 0, 0, G_OPTION_ARG_FILENAME, &cert, "Serve https with this certificate", "PEM"},
        {"tls-key", 0, 0, G_OPTION_ARG_FILENAME, &key, "Private key of the certificate", "PEM"},
        {"analytics-log", 0, 0, G_OPTION_ARG_FILENAME, &analytics_file, "Append page views here", "FILE"},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
    GOptionContext *ctx = g_option_context_new("- the world's web services on loopback");
    g_option_context_add_main_entries(ctx, entries, nullptr);
    GError *error = nullptr;
    // Bad options exit with 2, while the later setup failures exit with 1.
    if (!g_option_context_parse(ctx, &argc, &argv, &error)) {
        fprintf(stderr, "webworld: %s\n", error->message);
        return 2;
    }
    g_option_context_free(ctx);
    if (members_file != nullptr && !load_members(members_file))
        return 1;

    SoupServer *server = nullptr;
    if (cert != nullptr) {
        // Without --tls-key the certificate file is read for the key too, so one PEM file may hold
        // both.
        GTlsCertificate *tc = g_tls_certificate_new_from_files(cert, key != nullptr ? key : cert, &error);
        if (tc == nullptr) {
            fprintf(stderr, "webworld: %s\n", error->message);
            return 1;
        }
        server = soup_server_new("tls-certificate", tc, nullptr);
        g_object_unref(tc);
        tls = true;
    } else {
        server = soup_server_new(nullptr, nullptr);
    }
    // A null path makes handle the default handler for the whole server, so it does its own
    // routing.
    soup_server_add_handler(server, nullptr, handle, nullptr, nullptr);

    GInetAddress *lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress *addr = g_inet_socket_address_new(lo, static_cast<guint16>(want_port));
    g_object_unref(lo);
    if (!soup_server_listen(server, addr, tls ? SOUP_SERVER_LISTEN_HTTPS : static_cast<SoupServerListenOptions>(0),
                            &error)) {
        fprintf(stderr, "webworld: cannot listen: %s\n", error->message);
        return 1;
    }
    g_object_unref(addr);
    // With --port 0 the system picks the port, so it has to be read back after listening. Requests
    // are served only once the main loop runs, so base_url is right by then.
    GSList *uris = soup_server_get_uris(server);
    if (uris != nullptr)
        port = static_cast<guint>(g_uri_get_port(static_cast<GUri *>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

    printf("webworld listening on %s\n", base_url().c_str());
    // Output to a pipe is normally held in a buffer; without the flush, a program waiting for this
    // line to learn the port could wait forever.
    fflush(stdout);
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    // Nothing here quits the loop, so the server runs until the process is ended from outside.
    g_main_loop_run(loop);
    return 0;
}

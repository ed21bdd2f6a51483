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
#include "yebweb.h"

#include "config.h"
#include "oaccount.h"
#include "ostrel.h"

#include <corvax/debug.h>
#include <corvax/util.h>
#include <corvax/xmlnode.h>
#include <platform/clock.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns web-service queries into HTTP fetches and hands parsed replies to the caller's callback. A
// request function builds a path and passes it with a parser to makeWebCall or, when the account
// must be validated, to makeWebCallWithAuth, whose authCallback collects cookies and then starts
// the real call through makeWebCall. One CallbackInfo record carries the state of a call from
// fetch to parser, and reply_arrived sends transport failures to a timed retry. The handler that
// ends a call frees its record. The shut-down walks the shared set of live records to stop what is
// still pending, without running the callers' callbacks.
constexpr const char *kCat = "ostrel";

// State of one call, made by info_new and released by info_free. It is handed to the fetch, the
// timer or the idle source as a bare pointer, so it must stay allocated until that source has
// fired or been removed.
struct CallbackInfo {
    // The result callback with its type erased. The parser casts it back to a fixed callback type,
    // so a request function must pair the parser with the callback type that parser expects; the
    // compiler cannot catch a mismatch.
    gpointer callback;
    OstrelHttpErrorCallback error_callback;
    gpointer user_data;
    // Attempts left, counting the one in progress. It is lowered on failure before being tested,
    // so a start value of 3 means three attempts with two pauses between them.
    int retries_left;
    CorvaxUtilFetchUrlCallback parser;
    // Own copy, either a path to put behind the web-service prefix or a full http/https address.
    // It is kept in this form because the prefix is looked up again at each attempt.
    gchar *url;
    // Own copy of a complete raw HTTP request, or null for a plain fetch of the address.
    // send_authenticated fills it in so that the cookies travel with the call; a retry sends the
    // same text again.
    gchar *full_req;
    /* What the record waits for: a fetch, a retry timer or the idle report of a
     * validation that could not start. None while its reply is being handled. */
    CorvaxUtilFetchUrlData *fetch;
    guint timer;
    guint idle;
};

// Set by the first reply that reaches a parser without a transport error, even if its content is
// then rejected. From then on new records get 3 attempts instead of 10, and retries wait 1000
// instead of 3000. A validation reply does not set it.
gboolean succeeded_once = FALSE;
// Every record not yet freed, so that the shut-down can end them.
std::set<CallbackInfo *> live;

// Copies both strings, so callers may free theirs as soon as the call is started. g_new0 leaves
// fetch, timer and idle at zero, which the shut-down reads as nothing pending. full_req may be
// null, since g_strdup returns null for null.
CallbackInfo *info_new(const gchar *url, CorvaxUtilFetchUrlCallback parser, const gchar *full_req, gpointer callback,
                       OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    auto *info = g_new0(CallbackInfo, 1);
    info->callback = callback;
    info->error_callback = error_callback;
    info->user_data = user_data;
    info->retries_left = succeeded_once ? 3 : 10;
    info->parser = parser;
    info->url = g_strdup(url);
    info->full_req = g_strdup(full_req);
    live.insert(info);
    return info;
}

// Does not stop a pending fetch, timer or idle source: that has to be done or have fired
// beforehand, or the source would later run on freed memory. user_data is left alone, as it
// belongs to the caller.
void info_free(CallbackInfo *info)
{
    live.erase(info);
    g_free(info->url);
    g_free(info->full_req);
    g_free(info);
}

// An empty message counts as no error, the same as null.
bool is_error(const gchar *error_message) { return error_message != nullptr && *error_message != '\0'; }

bool has_control_chars(const gchar *s)
{
    // The cast matters where char is signed: the bytes of UTF-8 text from 0x80 up would otherwise
    // be negative, fall below 0x20 and be taken for control characters.
    for (; *s != '\0'; s++)
        if (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7f)
            return true;
    return false;
}

// The web-service prefix of this installation, refused when it could smuggle a line end
// into the request line or the Host header.
const gchar *checked_prefix()
{
    // Asked for on each use, so a change of game id takes effect at the next attempt. The result
    // is borrowed and must not be freed by callers; null means that no request can be built from a
    // relative path.
    const gchar *prefix = getYebUrlPrefixByGameId(ostrel_getGameId());
    if (prefix == nullptr || has_control_chars(prefix)) {
        corvax_debug_error(kCat, "web-service prefix holds control characters, refused\n");
        return nullptr;
    }
    return prefix;
}

// Ignores case. A string shorter than the scheme is fine, because the comparison stops at its
// terminator.
bool is_absolute(const gchar *url)
{
    return g_ascii_strncasecmp(url, "http://", 7) == 0 || g_ascii_strncasecmp(url, "https://", 8) == 0;
}

// Makes a value fit for a query parameter: with no extra characters allowed and UTF-8 off,
// everything but unreserved ASCII is percent-encoded, so "a&b" becomes "a%26b" and cannot start a
// parameter of its own. Null gives an empty value. The caller frees the result.
gchar *escape(const gchar *value) { return g_uri_escape_string(value != nullptr ? value : "", nullptr, FALSE); }

// Decimal text, optionally signed and surrounded by white space, that fits an int.
bool parse_int(const gchar *text, int *out)
{
    // Null is accepted and fails, so callers can pass the text of a missing element or field
    // directly. On failure *out keeps its former value.
    if (text == nullptr)
        return false;
    while (g_ascii_isspace(*text))
        text++;
    if (*text == '\0')
        return false;
    gchar *end = nullptr;
    // g_ascii_strtoll reports overflow through errno alone and does not clear it on success, so a
    // stale value would reject good input.
    errno = 0;
    // Parsed as 64 bits so that the int range can be tested before narrowing: "2147483648" reads
    // correctly here and is then refused, where a direct cast would wrap to a negative number.
    gint64 v = g_ascii_strtoll(text, &end, 10);
    if (end == text || errno != 0 || v < INT_MIN || v > INT_MAX)
        return false;
    while (g_ascii_isspace(*end))
        end++;
    // Text left over after the number fails the whole value: " 12 " gives 12, while "12x" and "1
    // 2" are refused.
    if (*end != '\0')
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Cookie values and the like are replaced by a mask before a header block is logged.
std::string mask_header_values(std::string_view text, std::string_view header)
{
    // Works line by line and matches the header name without regard to case. With header
    // "Cookie:", the text "Cookie: a=1\r\nHost: h" becomes "Cookie: ***\r\nHost: h". Line ends are
    // kept as they were, and a last line without one is handled too.
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find("\r\n", pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        if (line.size() >= header.size() && g_ascii_strncasecmp(line.data(), header.data(), header.size()) == 0) {
            out.append(header);
            out.append(" ***");
        } else {
            out.append(line);
        }
        if (eol == std::string_view::npos)
            break;
        out.append("\r\n");
        pos = eol + 2;
    }
    return out;
}

// Declared ahead because the retry path is a cycle: doMakeWebCall calls transport_error, which
// arms retryCallback, which calls doMakeWebCall again.
void doMakeWebCall(CallbackInfo *info);

gboolean retryCallback(gpointer data)
{
    auto *info = static_cast<CallbackInfo *>(data);
    // This timer ends with the FALSE returned below, so its id is cleared first: the shut-down
    // must not remove a finished source, and doMakeWebCall may store the id of a new timer here.
    // After that call the record must not be touched, as it may have been freed.
    info->timer = 0;
    doMakeWebCall(info);
    return FALSE;
}

// A transport failure: another attempt after a pause while attempts remain, else the
// caller's error callback.
void transport_error(CallbackInfo *info, const char *parser_name, const gchar *error_message)
{
    // Lowered before the test. A record that starts with 10 goes 9, 8 and so on to 0, so the tenth
    // failure is the one reported. The callers must not use the record after this function, which
    // frees it on that last failure.
    info->retries_left--;
    corvax_debug_warning(kCat, "%s: [ERR] %s, retries: %d\n", parser_name, error_message, info->retries_left);
    if (info->retries_left > 0) {
        // The attempt count was fixed when the record was made, but the pause is chosen anew here:
        // a success of another call in the meantime shortens it from 3000 to 1000.
        info->timer = plat_clock_timeout_add(succeeded_once ? 1000 : 3000, retryCallback, info);
        return;
    }
    if (info->error_callback != nullptr)
        info->error_callback(error_message, info->user_data);
    info_free(info);
}

// Runs one attempt. A failure to start is treated like a transport failure and uses up an attempt.
// As a new record has at least 3 of them, its first failure leads to a timer, so the error
// callback does not run before makeWebCall has returned to its caller.
void doMakeWebCall(CallbackInfo *info)
{
    gchar *url = nullptr;
    if (is_absolute(info->url)) {
        url = g_strdup(info->url);
    } else {
        const gchar *prefix = checked_prefix();
        if (prefix != nullptr)
            url = g_strconcat(prefix, info->url, nullptr);
    }
    CorvaxUtilFetchUrlData *started = nullptr;
    // Checked on the joined address, because the path part comes from the record and has not been
    // looked at by checked_prefix.
    if (url != nullptr && !has_control_chars(url)) {
        corvax_debug_info(kCat, "makeWebCall: url=%s\n", url);
        if (info->full_req != nullptr) {
            std::string masked = mask_header_values(info->full_req, "Cookie:");
            corvax_debug_info(kCat, "makeWebCall: bytes=%d, req=%s\n", static_cast<int>(strlen(info->full_req)),
                              masked.c_str());
        }
        started = corvax_util_fetch_url_request(url, FALSE, nullptr, TRUE, info->full_req, FALSE, info->parser, info);
        info->fetch = started;
        corvax_debug_info(kCat, "makeWebCall: corvax_util_fetch_url returned\n");
    }
    g_free(url);
    // Must stay the last step: the record may be gone afterwards.
    if (started == nullptr)
        transport_error(info, "makeWebCall", "The request could not be started");
}

// Returns TRUE even when the fetch could not be started, since the retry timer then carries on.
// The outcome reaches the caller through the callbacks alone.
gboolean makeWebCall(const gchar *url, CorvaxUtilFetchUrlCallback parser, const gchar *full_req, gpointer callback,
                     OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    doMakeWebCall(info_new(url, parser, full_req, callback, error_callback, user_data));
    return TRUE;
}

// The caller's request after validation: its path under the prefix, sent as a raw
// request that carries the validation's cookies.
void send_authenticated(CallbackInfo *info, GSList *cookies)
{
    gchar *full = nullptr;
    const gchar *prefix = checked_prefix();
    if (prefix != nullptr)
        full = g_strconcat(prefix, info->url, nullptr);
    // Splits the address at the first '/' after "://": what lies between becomes the Host header,
    // and the rest, slash included, goes into the request line. An address without that slash, or
    // with nothing before it, gives no usable request.
    const gchar *scheme_end = full != nullptr ? strstr(full, "://") : nullptr;
    const gchar *slash = scheme_end != nullptr ? strchr(scheme_end + 3, '/') : nullptr;
    if (slash == nullptr || slash == scheme_end + 3 || has_control_chars(full)) {
        corvax_debug_warning(kCat, "authCallback: malformed request URL: %s\n", full != nullptr ? full : "");
        g_free(full);
        return;
    }
    std::string host(scheme_end + 3, slash);
    std::string req = "GET ";
    req += slash;
    // "Connection: close" asks the server to end the connection after its reply, so the end of the
    // body does not depend on keep-alive handling.
    req += " HTTP/1.1\r\nConnection: close\r\nAccept: *.*\r\nHost: ";
    req += host;
    req += "\r\n";
    if (cookies != nullptr) {
        req += "Cookie: ";
        // Joins the pairs as one header, "Cookie: b=2; a=1". The list was built by prepending, so
        // the last cookie received comes first.
        for (GSList *l = cookies; l != nullptr; l = l->next) {
            if (l != cookies)
                req += "; ";
            req += static_cast<const gchar *>(l->data);
        }
        req += "\r\n";
    }
    req += "\r\n";
    // Makes a second record with its own copies and a fresh attempt count, which is why
    // authCallback can free the first one. Its retries resend the same cookies and do not validate
    // the account again.
    makeWebCall(info->url, info->parser, req.c_str(), info->callback, info->error_callback, info->user_data);
    g_free(full);
}

// Second stage of makeWebCallWithAuth. A transport failure here is reported at once, without
// retries. A refused validation is merely logged: the caller's request still goes out, with
// whatever cookies were found, and its own reply decides the result.
void authCallback(CorvaxUtilFetchUrlData *, gpointer data, const gchar *text, gsize len, const gchar *error_message)
{
    auto *info = static_cast<CallbackInfo *>(data);
    info->fetch = nullptr;
    std::string reply = text != nullptr ? std::string(text, len) : std::string();
    corvax_debug_misc(kCat, "authCallback: %s\n", mask_header_values(reply, "Set-Cookie:").c_str());

    if (is_error(error_message) || text == nullptr) {
        const gchar *msg = is_error(error_message) ? error_message : "No reply from the server";
        corvax_debug_warning(kCat, "authCallback: [ERR] %s\n", msg);
        if (info->error_callback != nullptr)
            info->error_callback(msg, info->user_data);
        info_free(info);
        return;
    }

    // Every line is read: a long header block must not hide a cookie or the body.
    gchar **lines = g_strsplit(reply.c_str(), "\r\n", -1);
    GSList *cookies = nullptr;
    if (lines[0] != nullptr) {
        // At most three pieces, so "HTTP/1.1 200 OK" gives the code at index 1 and a reason phrase
        // with blanks stays whole. With a code other than 200 the headers are not read and no
        // cookies are sent on.
        gchar **status = g_strsplit(lines[0], " ", 3);
        if (status[0] != nullptr && status[1] != nullptr && strcmp(status[1], "200") == 0) {
            bool ended = false;
            for (int i = 1; lines[i] != nullptr; i++) {
                // The empty line ends the headers. Stopping here keeps body text that looks like a
                // Set-Cookie line from being taken as a cookie.
                if (*lines[i] == '\0') {
                    ended = true;
                    if (lines[i + 1] == nullptr || !g_str_has_prefix(lines[i + 1], "<resp>ok</resp>"))
                        corvax_debug_warning(kCat, "Yebweb authentication failed, continue anyway\n");
                    break;
                }
                if (g_str_has_prefix(lines[i], "Set-Cookie:")) {
                    // The 11 is the length of "Set-Cookie:". From " id=7; path=/" the cut at ';'
                    // and the strip leave "id=7", because attributes are not sent back to the
                    // server. g_strstrip moves the text within its buffer, so the pointer can
                    // still be freed with g_free.
                    gchar *cookie = g_strdup(lines[i] + 11);
                    gchar *semi = strchr(cookie, ';');
                    if (semi != nullptr)
                        *semi = '\0';
                    g_strstrip(cookie);
                    gchar *eq = strchr(cookie, '=');
                    // Just the name goes to the log, not the value, which acts as a credential.
                    std::string name = eq != nullptr ? std::string(cookie, eq) : std::string(cookie);
                    corvax_debug_info(kCat, "authCallback: cookie received: %s\n", name.c_str());
                    cookies = g_slist_prepend(cookies, cookie);
                }
            }
            if (!ended)
                corvax_debug_warning(kCat, "Yebweb authentication failed, continue anyway\n");
        }
        g_strfreev(status);
    }
    g_strfreev(lines);
    if (cookies == nullptr)
        corvax_debug_warning(kCat, "Yebweb authentication failed: no cookies, continue anyway\n");

    // Before the two frees below: it reads the cookie list and the record's url, parser and
    // callbacks.
    send_authenticated(info, cookies);
    g_slist_free_full(cookies, g_free);
    info_free(info);
}

// Reports from the main loop, so the caller sees makeWebCallWithAuth return TRUE before its error
// callback runs. The id is cleared first because this source ends with the return, and a shut-down
// started from the callback must not remove it.
gboolean report_unstarted_auth(gpointer data)
{
    auto *info = static_cast<CallbackInfo *>(data);
    info->idle = 0;
    corvax_debug_warning(kCat, "authCallback: [ERR] %s\n", "The request could not be started");
    if (info->error_callback != nullptr)
        info->error_callback("The request could not be started", info->user_data);
    info_free(info);
    return G_SOURCE_REMOVE;
}

// First stage of an authenticated call: fetches the validation address and leaves the caller's url
// and parser in the record for authCallback. FALSE means no account: no record exists and neither
// callback will run, so user_data stays with the caller. After TRUE the outcome comes through the
// callbacks or through the shut-down.
gboolean makeWebCallWithAuth(const gchar *url, CorvaxUtilFetchUrlCallback parser, gpointer callback,
                             OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    OstrelAccount *account = ostrel_getAccount();
    if (account == nullptr) {
        corvax_debug_error(kCat, "Yebweb auth: account not defined\n");
        return FALSE;
    }
    CallbackInfo *info = info_new(url, parser, nullptr, callback, error_callback, user_data);
    corvax_debug_info(kCat, "makeWebCallWithAuth: username=%s\n",
                      account->user_name != nullptr ? account->user_name : "");

    const gchar *prefix = checked_prefix();
    CorvaxUtilFetchUrlData *started = nullptr;
    if (prefix != nullptr) {
        gchar *user = escape(account->user_name);
        gchar *pw = escape(account->password);
        // This address carries the password: it is never logged.
        gchar *auth = g_strdup_printf("%szhq/validateuser.aspx?user=%s&pw=%s", prefix, user, pw);
        // The sixth argument is TRUE here and FALSE in doMakeWebCall: authCallback reads the
        // status line and headers from the text, while the parsers expect the body alone.
        started = corvax_util_fetch_url_request(auth, FALSE, nullptr, TRUE, nullptr, TRUE, authCallback, info);
        info->fetch = started;
        memset(pw, 0, strlen(pw));
        g_free(pw);
        memset(auth, 0, strlen(auth));
        g_free(auth);
        g_free(user);
    }
    if (started == nullptr)
        info->idle = g_idle_add(report_unstarted_auth, info);
    return TRUE;
}

// Shared start of every parser: TRUE when the reply is to be parsed, FALSE when the
// record went on to a retry or the error callback.
bool reply_arrived(CallbackInfo *info, const char *name, const gchar *text, gsize len, const gchar *error_message)
{
    // The fetch is over, so its handle must not be cancelled later. With fetch, timer and idle all
    // clear, the shut-down knows that a handler is at work on this record. After a FALSE result
    // the parser must return without touching the record, which may already be freed.
    info->fetch = nullptr;
    if (is_error(error_message)) {
        transport_error(info, name, error_message);
        return false;
    }
    succeeded_once = TRUE;
    std::string shown = text != nullptr ? std::string(text, len) : std::string("(null)");
    corvax_debug_misc(kCat, "%s: %s\n", name, shown.c_str());
    return true;
}

xmlnode *parse_xml(const gchar *text, gsize len)
{
    // The length is passed on as a signed value, and one above G_MAXSSIZE would turn negative in
    // the cast.
    if (text == nullptr || len == 0 || len > G_MAXSSIZE)
        return nullptr;
    return xmlnode_from_str(text, static_cast<gssize>(len));
}

// The decimal text of a child element; FALSE when missing, empty or not a number.
bool child_int(xmlnode *parent, const char *name, int *out, bool *present = nullptr)
{
    xmlnode *child = parent != nullptr ? xmlnode_get_child(parent, name) : nullptr;
    gchar *data = child != nullptr ? xmlnode_get_data(child) : nullptr;
    // Separates a missing or empty element from one whose text is no number; the return value is
    // false for both. parseUserBalance needs the difference.
    if (present != nullptr)
        *present = data != nullptr && *data != '\0';
    bool ok = parse_int(data, out);
    g_free(data);
    return ok;
}

// Accepts a null root, so parsers can pass the result of parse_xml unchecked. A missing document,
// a missing element and unreadable text all give -1, which the parsers treat as failure because
// success is 0.
int return_code(xmlnode *root)
{
    int code = -1;
    if (!child_int(root, "ReturnCode", &code))
        return -1;
    return code;
}

// Reads a tab-separated line: field 0 is the result, 1 the error text, 2 the user id, 3 the name,
// and 9 goes into the record as it is. "0\tok\t42\tAnn" gives id 42 and name "Ann", with null for
// field 9. Failures go to error_callback, whose message can be null: for an empty reply, or when
// field 1 is missing.
void parseUserIdNameAndGameName(CorvaxUtilFetchUrlData *, gpointer data, const gchar *text, gsize len,
                                const gchar *error_message)
{
    auto *info = static_cast<CallbackInfo *>(data);
    if (!reply_arrived(info, "parseUserIdNameAndGameName", text, len, error_message))
        return;
    auto callback = reinterpret_cast<OstrelFetchRecordCallback>(info->callback);
    if (text == nullptr || len == 0) {
        if (info->error_callback != nullptr)
            info->error_callback(nullptr, info->user_data);
        info_free(info);
        return;
    }
    std::string body(text, strnlen(text, len));
    // Otherwise the line end would stick to the last field.
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.pop_back();
    gchar **fields = g_strsplit(body.c_str(), "\t", -1);
    int n = static_cast<int>(g_strv_length(fields));
    auto field = [&](int i) -> const gchar * { return i < n && i < 10 ? fields[i] : nullptr; };

    int result = -1;
    if (field(0) == nullptr || !parse_int(field(0), &result) || result != 0) {
        if (info->error_callback != nullptr)
            info->error_callback(field(1), info->user_data);
    } else {
        int user_id = 0;
        // 0 stands for a missing or unreadable id and is refused below together with a real 0.
        if (!parse_int(field(2), &user_id))
            user_id = 0;
        const gchar *name = field(3);
        if (name != nullptr && *name != '\0' && user_id != 0) {
            corvax_debug_misc(kCat, "Username is %s, ID is %d\n", name, user_id);
            // The record lives on the stack and its strings point into fields, which is freed
            // after the callback. A callback that keeps them must make copies.
            GameLoginRecord rec = {user_id, const_cast<gchar *>(name), const_cast<gchar *>(field(9))};
            if (callback != nullptr)
                callback(0, &rec, info->user_data);
        } else {
            corvax_debug_warning(kCat, "Invalid gamelogin result, yebweb server error\n");
            if (info->error_callback != nullptr)
                info->error_callback("Server error has occured while trying to login", info->user_data);
        }
    }
    g_strfreev(fields);
    info_free(info);
}

void parseProfileImageUrl(CorvaxUtilFetchUrlData *, gpointer data, const gchar *text, gsize len,
                          const gchar *error_message)
{
    auto *info = static_cast<CallbackInfo *>(data);
    if (!reply_arrived(info, "parseProfileImageUrl", text, len, error_message))
        return;
    auto callback = reinterpret_cast<OstrelFetchStringCallback>(info->callback);
    // Only a bare http or https address counts: an error page or a stray line end must
    // not become the address of the next download.
    gchar *url = text != nullptr ? g_strndup(text, len) : nullptr;
    if (url != nullptr)
        g_strstrip(url);
    bool ok = url != nullptr && is_absolute(url) && !has_control_chars(url) && strchr(url, ' ') == nullptr &&
              strchr(url, '<') == nullptr;
    // A rejected body is a result, not a transport failure: it is not retried and arrives as -1
    // with null. The string is freed right after the callback returns.
    if (callback != nullptr)
        callback(ok ? 0 : -1, ok ? url : nullptr, info->user_data);
    g_free(url);
    info_free(info);
}

// For replies that carry nothing but a ReturnCode. The code is passed on unchanged, with -1 for a
// reply that cannot be read.
void parseGenericResult(CorvaxUtilFetchUrlData *, gpointer data, const gchar *text, gsize len,
                        const gchar *error_message)
{
    auto *info = static_cast<CallbackInfo *>(data);
    if (!reply_arrived(info, "parseGenericResult", text, len, error_message))
        return;
    xmlnode *root = parse_xml(text, len);
    int code = return_code(root);
    if (root != nullptr)
        xmlnode_free(root);
    corvax_debug_info(kCat, "parseGenericResult: return code is %d\n", code);
    auto callback = reinterpret_cast<OstrelGenericCallback>(info->callback);
    if (callback != nullptr)
        callback(code, info->user_data);
    info_free(info);
}

void parseUserBalance(CorvaxUtilFetchUrlData *, gpointer data, const gchar *text, gsize len,
                      const gchar *error_message)
{
    auto *info = static_cast<CallbackInfo *>(data);
    if (!reply_arrived(info, "parseUserBalance", text, len, error_message))
        return;
    xmlnode *root = parse_xml(text, len);
    int code = return_code(root);
    UserBalanceRecord rec = {0, 0};
    if (code == 0) {
        int rewards = 0, credits = 0;
        bool rewards_there = false, credits_there = false;
        bool rewards_ok = child_int(root, "GiftBalance", &rewards, &rewards_there);
        bool credits_ok = child_int(root, "Balance", &credits, &credits_there);
        // A missing amount counts as 0, but an unreadable one spoils the reply. With GiftBalance
        // "5" and no Balance the result is code 0 with 5 and 0; with Balance "x" it is -1 and both
        // amounts stay 0.
        if ((rewards_there && !rewards_ok) || (credits_there && !credits_ok)) {
            code = -1;
        } else {
            rec.rewards = rewards_ok ? rewards : 0;
            rec.credits = credits_ok ? credits : 0;
        }
    }
    if (root != nullptr)
        xmlnode_free(root);
    corvax_debug_info(kCat, "parseUserBalance: return code is %d\n", code);
    auto callback = reinterpret_cast<OstrelFetchRecordCallback>(info->callback);
    if (callback != nullptr)
        callback(code, &rec, info->user_data);
    info_free(info);
}

// Returns -1 for a missing parent, element or number, so one test for negative values in
// parseFameInfo covers those cases along with amounts that are really negative.
int fame_value(xmlnode *parent, const char *name)
{
    xmlnode *child = parent != nullptr ? xmlnode_get_child(parent, name) : nullptr;
    gchar *data = child != nullptr ? xmlnode_get_data(child) : nullptr;
    corvax_debug_misc(kCat, "parseFameInfo: %s = %s\n", name, data != nullptr ? data : "(null)");
    int v = -1;
    if (!parse_int(data, &v))
        v = -1;
    g_free(data);
    return v;
}

void parseFameInfo(CorvaxUtilFetchUrlData *, gpointer data, const gchar *text, gsize len,
                   const gchar *error_message)
{
    auto *info = static_cast<CallbackInfo *>(data);
    if (!reply_arrived(info, "parseFameInfo", text, len, error_message))
        return;
    FameInfoRecord rec = {-1, 0};
    int code = -1;
    xmlnode *root = nullptr;
    if (text != nullptr) {
        std::string_view body(text, len);
        // Parsing starts at this tag, so text ahead of it is skipped. The trailing blank in the
        // pattern means that the tag must be followed by an attribute or a space.
        size_t at = body.find("<UserFameResponse ");
        if (at != std::string_view::npos)
            root = parse_xml(text + at, len - at);
    }
    if (root == nullptr) {
        corvax_debug_info(kCat, "parseFameInfo: XML NODE is NULL\n");
    } else {
        xmlnode *fame = xmlnode_get_child(root, "userFame");
        int level = -1, points = -1, start = -1, end = -1;
        if (fame != nullptr) {
            corvax_debug_misc(kCat, "parseFameInfo: <userFame> tag found\n");
            level = fame_value(fame, "LevelId");
            points = fame_value(fame, "Points");
            xmlnode *current = xmlnode_get_child(fame, "CurrentLevel");
            start = fame_value(current, "StartPoints");
            end = fame_value(current, "EndPoints");
        }
        // start >= end is refused because the difference is the divisor below.
        if (fame == nullptr || level < 0 || points < 0 || start < 0 || end < 0 || start >= end) {
            corvax_debug_warning(kCat, "Invalid fame info result from yeb\n");
        } else {
            // Percentage of the way through the level: 150 points in a range of 100 to 300 give 50
            // * 100 / 200 = 25. The work is done in 64 bits because the product by 100 can exceed
            // an int.
            gint64 progress = (static_cast<gint64>(points) - start) * 100 / (static_cast<gint64>(end) - start);
            if (progress < 0 || progress > 100) {
                corvax_debug_warning(kCat, "Invalid fame points %d (level %d, range %d to %d)\n", points, level,
                                     start, end);
                // Points outside the range are still a success, clamped to the nearer end: 350 in
                // the range 100 to 300 computes to 125 and is reported as 100.
                progress = progress < 0 ? 0 : 100;
            }
            rec.levelId = level;
            rec.progToNextLevel = static_cast<int>(progress);
            code = 0;
        }
        xmlnode_free(root);
    }
    corvax_debug_info(kCat, "parseFameInfo: return code is %d\n", code);
    auto callback = reinterpret_cast<OstrelFetchRecordCallback>(info->callback);
    if (callback != nullptr)
        callback(code, &rec, info->user_data);
    info_free(info);
}

bool blank(const char *s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (!g_ascii_isspace(s[i]))
            return false;
    return true;
}

// The text of a record's first child; white space between elements is not a child.
gchar *record_text(xmlnode *record)
{
    // Attributes are in the same child list as elements and text, so they are skipped, and so is
    // indentation. For a record holding a line break and then <Name>Ann</Name> the result is
    // "Ann". The caller frees the string; null means that no child qualified.
    for (xmlnode *c = record->child; c != nullptr; c = c->next) {
        if (c->type == XMLNODE_TYPE_ATTRIB)
            continue;
        if (c->type == XMLNODE_TYPE_DATA) {
            if (c->data == nullptr || blank(c->data, c->data_sz))
                continue;
            // The data is counted by data_sz, so it is copied by length.
            return g_strndup(c->data, c->data_sz);
        }
        return xmlnode_get_data(c);
    }
    return nullptr;
}

void parseStringList(CorvaxUtilFetchUrlData *, gpointer data, const gchar *text, gsize len,
                     const gchar *error_message)
{
    auto *info = static_cast<CallbackInfo *>(data);
    if (!reply_arrived(info, "parseStringList", text, len, error_message))
        return;
    xmlnode *root = parse_xml(text, len);
    int code = return_code(root);
    GList *names = nullptr;
    if (code == 0) {
        for (xmlnode *rec = xmlnode_get_child(root, "Record"); rec != nullptr; rec = xmlnode_get_next_twin(rec)) {
            gchar *t = record_text(rec);
            // The list takes over the string; empty ones are freed and dropped. Prepending and
            // reversing once afterwards keeps the order of the reply without walking the list for
            // each name.
            if (t != nullptr && *t != '\0')
                names = g_list_prepend(names, t);
            else
                g_free(t);
        }
        names = g_list_reverse(names);
    }
    if (root != nullptr)
        xmlnode_free(root);
    corvax_debug_info(kCat, "parseStringList: return code is %d\n", code);
    auto callback = reinterpret_cast<OstrelFetchStringListCallback>(info->callback);
    // The list and its strings pass to the callback, which must free them; without a callback they
    // are freed here. For a code other than 0 the list is null. The strings are copies, so the XML
    // tree can go first.
    if (callback != nullptr)
        callback(code, names, info->user_data);
    else
        g_list_free_full(names, g_free);
    info_free(info);
}

void parsePlayerUrl(CorvaxUtilFetchUrlData *, gpointer data, const gchar *text, gsize len,
                    const gchar *error_message)
{
    auto *info = static_cast<CallbackInfo *>(data);
    if (!reply_arrived(info, "parsePlayerUrl", text, len, error_message))
        return;
    xmlnode *root = parse_xml(text, len);
    int code = return_code(root);
    xmlnode *url_node = root != nullptr ? xmlnode_get_child(root, "Url") : nullptr;
    gchar *url = url_node != nullptr ? xmlnode_get_data(url_node) : nullptr;
    // Needs both a ReturnCode of 0 and a non-empty Url. Other server codes are folded into -1 for
    // the callback and can be seen in the log alone.
    bool ok = code == 0 && url != nullptr && *url != '\0';
    corvax_debug_info(kCat, "parsePlayerUrl: return code is %d, URL is %s\n", code, url != nullptr ? url : "(null)");
    auto callback = reinterpret_cast<OstrelFetchStringCallback>(info->callback);
    if (callback != nullptr)
        callback(ok ? 0 : -1, ok ? url : nullptr, info->user_data);
    g_free(url);
    if (root != nullptr)
        xmlnode_free(root);
    info_free(info);
}

void parsePatchUrl(CorvaxUtilFetchUrlData *, gpointer data, const gchar *text, gsize len,
                   const gchar *error_message)
{
    auto *info = static_cast<CallbackInfo *>(data);
    if (!reply_arrived(info, "parsePatchUrl", text, len, error_message))
        return;
    gchar *patch = nullptr;
    if (text != nullptr) {
        std::string body(text, strnlen(text, len));
        // Field 6 counts only when a seventh ';' closes it.
        size_t start = 0;
        // Steps past six semicolons, so start ends on the seventh field: in "0;1;2;3;4;5;X;7" that
        // is X. npos marks a reply with too few fields and also stops the loop.
        for (int i = 0; i < 6 && start != std::string::npos; i++) {
            size_t semi = body.find(';', start);
            start = semi == std::string::npos ? std::string::npos : semi + 1;
        }
        if (start != std::string::npos) {
            size_t end = body.find(';', start);
            if (end != std::string::npos) {
                std::string field = body.substr(start, end - start);
                if (is_absolute(field.c_str()))
                    patch = g_strdup(field.c_str());
            }
        }
    }
    int code = patch != nullptr ? 0 : -1;
    corvax_debug_info(kCat, "parsePatchUrl: return code is %d\n", code);
    auto callback = reinterpret_cast<OstrelFetchStringCallback>(info->callback);
    // The address is lent for the length of the call and freed below. With -1 it is null.
    if (callback != nullptr)
        callback(code, patch, info->user_data);
    g_free(patch);
    info_free(info);
}

// An action of 1 adds; other values remove. The result comes through parseGenericResult, so
// callback must be an OstrelGenericCallback.
gboolean updateFriend(const gchar *player, int action, OstrelGenericCallback callback,
                      OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    gchar *name = escape(player);
    gchar *url = g_strdup_printf("zhq/updatefriend.aspx?game=1&username=%s&action=%s", name,
                                 action == 1 ? "Add" : "Remove");
    // The temporary strings can be freed straight after this call, since the record holds its own
    // copy of the url.
    gboolean ok = makeWebCallWithAuth(url, parseGenericResult, reinterpret_cast<gpointer>(callback), error_callback,
                                      user_data);
    g_free(url);
    g_free(name);
    return ok;
}

// Blocking and unblocking use the same "Block" action of the service and differ in the two flags:
// comm and follow are both 1 to block and both 0 to lift the block.
gboolean blockUser(const gchar *player, int action, OstrelGenericCallback callback,
                   OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    gchar *name = escape(player);
    gchar *url = g_strdup_printf("zhq/blockuser.aspx?game=1&action=Block&username=%s&comm=%d&follow=%d&reason=block",
                                 name, action == 1 ? 1 : 0, action == 1 ? 1 : 0);
    gboolean ok = makeWebCallWithAuth(url, parseGenericResult, reinterpret_cast<gpointer>(callback), error_callback,
                                      user_data);
    g_free(url);
    g_free(name);
    return ok;
}

} // namespace

// Goes without validation, so it works before an account is set.
extern "C" gboolean ostrel_requestUserIdAndName(const gchar *email, OstrelFetchRecordCallback callback,
                                                OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    corvax_debug_info(kCat, "requestUserIdAndName: email=%s\n", email != nullptr ? email : "");
    gchar *e = escape(email);
    gchar *url = g_strdup_printf("zhq/gamelogin.aspx?user=%s", e);
    gboolean ok = makeWebCall(url, parseUserIdNameAndGameName, nullptr, reinterpret_cast<gpointer>(callback),
                              error_callback, user_data);
    g_free(url);
    g_free(e);
    return ok;
}

extern "C" gboolean ostrel_requestProfileImageUrl(const gchar *user_name, OstrelFetchStringCallback callback,
                                                  OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    corvax_debug_info(kCat, "requestProfileImageUrl: user name=%s\n", user_name != nullptr ? user_name : "");
    gchar *n = escape(user_name);
    gchar *url = g_strdup_printf("zhq/getImageUrl.aspx?game=1&username=%s&thumb=1", n);
    gboolean ok = makeWebCallWithAuth(url, parseProfileImageUrl, reinterpret_cast<gpointer>(callback), error_callback,
                                      user_data);
    g_free(url);
    g_free(n);
    return ok;
}

extern "C" gboolean ostrel_requestUserBalance(int user_id, OstrelFetchRecordCallback callback,
                                              OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    corvax_debug_info(kCat, "requestUserBalance: user id=%d\n", user_id);
    gchar *url = g_strdup_printf("zhq/userProfile.aspx?game=1&action=getUserBalance&userId=%d", user_id);
    gboolean ok =
        makeWebCallWithAuth(url, parseUserBalance, reinterpret_cast<gpointer>(callback), error_callback, user_data);
    g_free(url);
    return ok;
}

extern "C" gboolean ostrel_requestFameInfo(int user_id, OstrelFetchRecordCallback callback,
                                           OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    corvax_debug_info(kCat, "requestFameInfo: user id=%d\n", user_id);
    gchar *url = g_strdup_printf("zhq/fameInfo.aspx?game=1&action=GetUserFame&userId=%d&fameTypeId=1", user_id);
    gboolean ok =
        makeWebCallWithAuth(url, parseFameInfo, reinterpret_cast<gpointer>(callback), error_callback, user_data);
    g_free(url);
    return ok;
}

extern "C" gboolean ostrel_requestPatchUrl(int game_id, OstrelFetchStringCallback callback,
                                           OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    corvax_debug_info(kCat, "requestPatchUrl: game id=%d\n", game_id);
    // A new string owned here. It may be a path or a full address, as doMakeWebCall adds the
    // prefix just to the former.
    gchar *url = ostrel_formatServerListUrl(game_id);
    gboolean ok = makeWebCall(url, parsePatchUrl, nullptr, reinterpret_cast<gpointer>(callback), error_callback,
                              user_data);
    g_free(url);
    return ok;
}

extern "C" gboolean ostrel_getBlockedUsers(OstrelFetchStringListCallback callback,
                                           OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    corvax_debug_info(kCat, "getBlockedUsers\n");
    return makeWebCallWithAuth("zhq/blockuser.aspx?game=1&action=ListCommBlocks", parseStringList,
                               reinterpret_cast<gpointer>(callback), error_callback, user_data);
}

extern "C" gboolean ostrel_getPlayerUrl(const gchar *peerUserName, OstrelFetchStringCallback callback,
                                        OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    // Unlike the other requests, a null name is refused here: it logs a critical message and
    // returns FALSE with no callback to follow.
    g_return_val_if_fail(peerUserName != NULL, FALSE);
    corvax_debug_info(kCat, "ostrel_getPlayerUrl: %s\n", peerUserName);
    gchar *n = escape(peerUserName);
    gchar *url = g_strdup_printf("zhq/peopleInGame.aspx?game=1&action=getUrl&user=%s&start=0&max=1", n);
    gboolean ok =
        makeWebCallWithAuth(url, parsePlayerUrl, reinterpret_cast<gpointer>(callback), error_callback, user_data);
    g_free(url);
    g_free(n);
    return ok;
}

extern "C" gboolean ostrel_addFriend(const gchar *player, OstrelGenericCallback callback,
                                     OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    corvax_debug_info(kCat, "addFriend: %s\n", player != nullptr ? player : "");
    return updateFriend(player, 1, callback, error_callback, user_data);
}

extern "C" gboolean ostrel_removeFriend(const gchar *player, OstrelGenericCallback callback,
                                        OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    corvax_debug_info(kCat, "removeFriend: %s\n", player != nullptr ? player : "");
    return updateFriend(player, 0, callback, error_callback, user_data);
}

extern "C" gboolean ostrel_blockUser(const gchar *player, OstrelGenericCallback callback,
                                     OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    corvax_debug_info(kCat, "blockUser: %s\n", player != nullptr ? player : "");
    return blockUser(player, 1, callback, error_callback, user_data);
}

extern "C" gboolean ostrel_unblockUser(const gchar *player, OstrelGenericCallback callback,
                                       OstrelHttpErrorCallback error_callback, gpointer user_data)
{
    corvax_debug_info(kCat, "unblockUser: %s\n", player != nullptr ? player : "");
    return blockUser(player, 0, callback, error_callback, user_data);
}

extern "C" gboolean ostrel_searchUser(void) { return FALSE; }

// Ends pending calls silently: neither callback runs, so what user_data points to is not released
// from here.
extern "C" void ostrel_yebweb_uninit(void)
{
    // Walks a copy because info_free erases from live, which would invalidate the iterator of a
    // loop over the set itself.
    for (CallbackInfo *info : std::vector<CallbackInfo *>(live.begin(), live.end())) {
        // A record waits for one thing at a time, so one branch is enough. The timer came from the
        // platform clock and must be removed through it, while the idle source belongs to GLib.
        if (info->timer != 0)
            plat_clock_source_remove(info->timer);
        else if (info->idle != 0)
            g_source_remove(info->idle);
        else if (info->fetch != nullptr)
            corvax_util_fetch_url_cancel(info->fetch);
        else
            continue; // its reply is being handled now, and the handler frees it
        info_free(info);
    }
}

// Brings back the start-up behaviour of 10 attempts and the longer pause for records made
// afterwards; those already live keep their count.
extern "C" void ostrel_yebweb_reset_for_testing(void) { succeeded_once = FALSE; }

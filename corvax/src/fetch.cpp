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
 * Asynchronous HTTP fetch on libsoup, TLS through glib-networking with the system's
 * trust store. libsoup owns the wire: it picks the request-target form (origin form to a
 * server, absolute form to a proxy), speaks HTTP/1.1 and decodes chunked bodies. A raw
 * request text is taken apart into method, target and headers and sent as such to the
 * URL's host and port; nothing of it is interpreted beyond that.
 *
 * Addresses may carry credentials in their query, so neither addresses nor header
 * values are ever logged or put into error texts: only the host.
 */

#include "corvax/util.h"

#include "corvax/debug.h"

#include <libsoup/soup.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char *kCategory = "util";
// What a caller gets without asking for a limit; a web reply or an image is far smaller.
constexpr gsize kDefaultMaxLen = 8 * 1024 * 1024;
constexpr gsize kReadChunk = 64 * 1024;
constexpr GUriFlags kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

SoupSession *session = nullptr;
guint io_timeout_s = 30;
gchar *ca_file_for_testing = nullptr;

SoupSession *get_session()
{
    if (session == nullptr) {
        session = soup_session_new_with_options("timeout", io_timeout_s, "idle-timeout", io_timeout_s,
                                                nullptr);
        // A raw request goes out as written; an Accept-Encoding of our own would change it.
        soup_session_remove_feature_by_type(session, SOUP_TYPE_CONTENT_DECODER);
        if (ca_file_for_testing != nullptr) {
            GError *error = nullptr;
            GTlsDatabase *db = g_tls_file_database_new(ca_file_for_testing, &error);
            if (db != nullptr) {
                soup_session_set_tls_database(session, db);
                g_object_unref(db);
            } else {
                corvax_debug_error(kCategory, "cannot load trust anchors: %s\n", error->message);
                g_error_free(error);
            }
        }
    }
    return session;
}

bool is_token_char(char c)
{
    return g_ascii_isalnum(c) || (c != '\0' && strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool has_ctl_or_space(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return true;
    return false;
}

struct ParsedRequest {
    std::string method;
    std::string target;  // origin form: path and query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// "METHOD target HTTP/1.x" CRLF, header lines, an empty line, then an optional body.
// Bare LF line ends are accepted too. Anything else is refused rather than guessed at.
bool parse_raw_request(const char *raw, ParsedRequest &out)
{
    std::string_view text(raw);
    auto next_line = [&text](std::string_view &line) -> bool {
        if (text.empty())
            return false;
        size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            line = text;
            text = {};
        } else {
            line = text.substr(0, nl);
            text.remove_prefix(nl + 1);
        }
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return true;
    };

    std::string_view line;
    if (!next_line(line))
        return false;
    size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos)
        return false;
    size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos)
        return false;
    std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (method.empty() || target.empty() || !version.starts_with("HTTP/1."))
        return false;
    for (char c : method)
        if (!is_token_char(c))
            return false;
    if (has_ctl_or_space(target))
        return false;
    if (target.front() != '/') {
        // An absolute-form target: only its path and query matter, the URL names the peer.
        size_t scheme_end = target.find("://");
        if (scheme_end == std::string_view::npos)
            return false;
        size_t slash = target.find('/', scheme_end + 3);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    out.method.assign(method);
    out.target.assign(target);

    bool ended = false;
    while (next_line(line)) {
        if (line.empty()) {
            ended = true;
            break;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return false;
        std::string_view name = line.substr(0, colon);
        for (char c : name)
            if (!is_token_char(c))
                return false;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        out.headers.emplace_back(std::string(name), std::string(value));
    }
    if (ended)
        out.body.assign(text);
    return true;
}

} // namespace

struct _CorvaxUtilFetchUrlData {
    CorvaxUtilFetchUrlCallback callback;
    gpointer user_data;
    gchar *host;
    gboolean include_headers;
    gsize max_len;
    SoupMessage *msg;
    GCancellable *cancellable;
    GInputStream *stream;
    GByteArray *body;
    gboolean in_callback;
};

namespace {

void fetch_free(CorvaxUtilFetchUrlData *d)
{
    if (d->stream != nullptr)
        g_object_unref(d->stream);
    g_clear_object(&d->msg);
    g_clear_object(&d->cancellable);
    if (d->body != nullptr)
        g_byte_array_unref(d->body);
    g_free(d->host);
    g_free(d);
}

// Hands the outcome to the caller, once, and frees the fetch. A cancelled fetch has no
// callback left and is only freed.
void fetch_finish(CorvaxUtilFetchUrlData *d, const gchar *text, gsize len, const gchar *error)
{
    if (d->callback != nullptr) {
        d->in_callback = TRUE;
        d->callback(d, d->user_data, text, len, error);
    }
    fetch_free(d);
}

void fetch_fail(CorvaxUtilFetchUrlData *d, const gchar *what, const GError *error)
{
    gchar *msg = error != nullptr ? g_strdup_printf("%s %s: %s", what, d->host, error->message)
                                  : g_strdup_printf("%s %s", what, d->host);
    // A fetch its caller cancelled ends as asked, which is no failure.
    if (d->callback != nullptr)
        corvax_debug_warning(kCategory, "fetch failed: %s\n", msg);
    else
        corvax_debug_misc(kCategory, "fetch cancelled: %s\n", msg);
    fetch_finish(d, nullptr, 0, msg);
    g_free(msg);
}

void fetch_complete(CorvaxUtilFetchUrlData *d)
{
    guint status = soup_message_get_status(d->msg);
    if (!d->include_headers) {
        if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
            gchar *msg = g_strdup_printf("%s answered %u %s", d->host, status,
                                         soup_message_get_reason_phrase(d->msg) != nullptr
                                             ? soup_message_get_reason_phrase(d->msg)
                                             : "");
            corvax_debug_warning(kCategory, "fetch failed: %s\n", msg);
            fetch_finish(d, nullptr, 0, msg);
            g_free(msg);
            return;
        }
        gsize len = d->body->len;
        g_byte_array_append(d->body, reinterpret_cast<const guint8 *>(""), 1);
        corvax_debug_misc(kCategory, "fetched %" G_GSIZE_FORMAT " bytes from %s\n", len, d->host);
        fetch_finish(d, reinterpret_cast<const gchar *>(d->body->data), len, nullptr);
        return;
    }

    GString *out = g_string_new(nullptr);
    g_string_append_printf(out, "HTTP/1.%d %u %s\r\n",
                           soup_message_get_http_version(d->msg) == SOUP_HTTP_1_0 ? 0 : 1, status,
                           soup_message_get_reason_phrase(d->msg) != nullptr
                               ? soup_message_get_reason_phrase(d->msg)
                               : "");
    soup_message_headers_foreach(
        soup_message_get_response_headers(d->msg),
        [](const char *name, const char *value, gpointer data) {
            g_string_append_printf(static_cast<GString *>(data), "%s: %s\r\n", name, value);
        },
        out);
    g_string_append(out, "\r\n");
    g_string_append_len(out, reinterpret_cast<const gchar *>(d->body->data), d->body->len);
    corvax_debug_misc(kCategory, "fetched %" G_GSIZE_FORMAT " bytes with headers from %s\n", out->len,
                      d->host);
    fetch_finish(d, out->str, out->len, nullptr);
    g_string_free(out, TRUE);
}

void read_ready(GObject *source, GAsyncResult *result, gpointer data);

void read_next(CorvaxUtilFetchUrlData *d)
{
    g_input_stream_read_bytes_async(d->stream, kReadChunk, G_PRIORITY_DEFAULT, d->cancellable, read_ready,
                                    d);
}

void read_ready(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *d = static_cast<CorvaxUtilFetchUrlData *>(data);
    GError *error = nullptr;
    GBytes *bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (bytes == nullptr) {
        fetch_fail(d, "Error reading from", error);
        g_error_free(error);
        return;
    }
    gsize n = 0;
    const guint8 *p = static_cast<const guint8 *>(g_bytes_get_data(bytes, &n));
    if (n == 0) {
        g_bytes_unref(bytes);
        fetch_complete(d);
        return;
    }
    if (d->body->len + n > d->max_len) {
        g_bytes_unref(bytes);
        gchar *what = g_strdup_printf("Reply larger than %" G_GSIZE_FORMAT " bytes from", d->max_len);
        fetch_fail(d, what, nullptr);
        g_free(what);
        return;
    }
    g_byte_array_append(d->body, p, n);
    g_bytes_unref(bytes);
    read_next(d);
}

void send_ready(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *d = static_cast<CorvaxUtilFetchUrlData *>(data);
    GError *error = nullptr;
    d->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (d->stream == nullptr) {
        fetch_fail(d, "Unable to fetch from", error);
        g_error_free(error);
        return;
    }
    goffset declared = soup_message_headers_get_content_length(soup_message_get_response_headers(d->msg));
    if (declared > 0 && static_cast<guint64>(declared) > d->max_len) {
        gchar *what = g_strdup_printf("Reply larger than %" G_GSIZE_FORMAT " bytes from", d->max_len);
        fetch_fail(d, what, nullptr);
        g_free(what);
        return;
    }
    read_next(d);
}

bool scheme_ok(const char *scheme)
{
    return scheme != nullptr && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
}

} // namespace

extern "C" CorvaxUtilFetchUrlData *corvax_util_fetch_url_request_len(const gchar *url, gboolean full,
                                                                     const gchar *user_agent, gboolean http11,
                                                                     const gchar *request,
                                                                     gboolean include_headers, gssize max_len,
                                                                     CorvaxUtilFetchUrlCallback callback,
                                                                     gpointer data)
{
    g_return_val_if_fail(url != NULL, NULL);

    GUri *base = g_uri_parse(url, kUriFlags, nullptr);
    if (base == nullptr || !scheme_ok(g_uri_get_scheme(base)) || g_uri_get_host(base) == nullptr ||
        *g_uri_get_host(base) == '\0') {
        corvax_debug_error(kCategory, "fetch: not an http or https address\n");
        if (base != nullptr)
            g_uri_unref(base);
        return nullptr;
    }

    ParsedRequest raw;
    GUri *uri = nullptr;
    if (request != nullptr) {
        if (!parse_raw_request(request, raw)) {
            corvax_debug_error(kCategory, "fetch: malformed request text for %s\n", g_uri_get_host(base));
            g_uri_unref(base);
            return nullptr;
        }
        std::string target = raw.target;
        size_t q = target.find('?');
        std::string path = q == std::string::npos ? target : target.substr(0, q);
        std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
        uri = g_uri_build(kUriFlags, g_uri_get_scheme(base), nullptr, g_uri_get_host(base),
                          g_uri_get_port(base), path.c_str(), q == std::string::npos ? nullptr : query.c_str(),
                          nullptr);
    } else {
        uri = g_uri_ref(base);
    }

    SoupMessage *msg = soup_message_new_from_uri(request != nullptr ? raw.method.c_str() : "GET", uri);
    g_uri_unref(uri);
    if (msg == nullptr) {
        corvax_debug_error(kCategory, "fetch: cannot make a request for %s\n", g_uri_get_host(base));
        g_uri_unref(base);
        return nullptr;
    }

    SoupMessageHeaders *headers = soup_message_get_request_headers(msg);
    if (request != nullptr) {
        const char *content_type = nullptr;
        for (const auto &[name, value] : raw.headers) {
            // libsoup frames the body itself and sets the peer from the address.
            if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0 ||
                g_ascii_strcasecmp(name.c_str(), "Transfer-Encoding") == 0)
                continue;
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                content_type = value.c_str();
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        if (!raw.body.empty()) {
            GBytes *body = g_bytes_new(raw.body.data(), raw.body.size());
            soup_message_set_request_body_from_bytes(msg, content_type, body);
            g_bytes_unref(body);
        }
    } else if (user_agent != nullptr && *user_agent != '\0') {
        soup_message_headers_replace(headers, "User-Agent", user_agent);
    }
    // A caller that sends its own request or reads the status line wants this reply, not
    // the one at the end of a redirect (which could also carry its cookies elsewhere).
    if (request != nullptr || include_headers)
        soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
    // One call, one request on the wire: a kept-alive connection that the server dropped
    // would make libsoup send the request again on its own, and the caller's retry
    // budget (and any side effect of the request) would count twice.
    soup_message_add_flags(msg, SOUP_MESSAGE_NEW_CONNECTION);
    if (soup_message_headers_get_one(headers, "Connection") == nullptr)
        soup_message_headers_append(headers, "Connection", "close");

    auto *d = g_new0(CorvaxUtilFetchUrlData, 1);
    d->callback = callback;
    d->user_data = data;
    d->host = g_strdup(g_uri_get_host(base));
    d->include_headers = include_headers;
    d->max_len = max_len > 0 ? static_cast<gsize>(max_len) : kDefaultMaxLen;
    d->msg = msg;
    d->cancellable = g_cancellable_new();
    d->body = g_byte_array_new();
    g_uri_unref(base);

    corvax_debug_misc(kCategory, "fetch: %s request to %s\n", soup_message_get_method(msg), d->host);
    soup_session_send_async(get_session(), msg, G_PRIORITY_DEFAULT, d->cancellable, send_ready, d);
    return d;
}

extern "C" CorvaxUtilFetchUrlData *corvax_util_fetch_url_request(const gchar *url, gboolean full,
                                                                 const gchar *user_agent, gboolean http11,
                                                                 const gchar *request, gboolean include_headers,
                                                                 CorvaxUtilFetchUrlCallback callback,
                                                                 gpointer data)
{
    return corvax_util_fetch_url_request_len(url, full, user_agent, http11, request, include_headers, -1,
                                             callback, data);
}

extern "C" void corvax_util_fetch_url_cancel(CorvaxUtilFetchUrlData *url_data)
{
    g_return_if_fail(url_data != NULL);
    // From inside its own callback the fetch is already ending.
    if (url_data->in_callback)
        return;
    url_data->callback = nullptr;
    g_cancellable_cancel(url_data->cancellable);
}

/* Test seams, declared by the tests themselves: the I/O time-out for fetches started
 * afterwards, and a file of trust anchors in place of the system's. */
extern "C" void corvax_util_fetch_set_timeout_for_testing(guint seconds)
{
    io_timeout_s = seconds;
    g_clear_object(&session);
}

extern "C" void corvax_util_fetch_set_ca_file_for_testing(const gchar *path)
{
    g_free(ca_file_for_testing);
    ca_file_for_testing = g_strdup(path);
    g_clear_object(&session);
}

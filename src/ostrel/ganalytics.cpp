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
#include "ganalytics.h"

#include <corvax/debug.h>
#include <platform/inifile.h>

#include <glib/gstdio.h>

#include <cstring>
#include <ctime>
#include <string>

// The developer host and the property id are settings of the deployment; so is the
// collection service, which the environment may point elsewhere (the tests, the demo).
#ifndef OSTREL_ANALYTICS_DEV_HOST
#define OSTREL_ANALYTICS_DEV_HOST "dev.ostrel.example"
#endif
#ifndef OSTREL_ANALYTICS_ACCOUNT
#define OSTREL_ANALYTICS_ACCOUNT "UA-0000000-1"
#endif

namespace {

constexpr const char *kCat = "ostrel";
constexpr const char *kSection = "GA";
constexpr const char *kUserAgent = "Ostrel Tray";
constexpr guint32 kVisitSeconds = 1800;

std::string read_key(const std::string &path, const char *key, const char *fallback = "")
{
    gchar *v = plat_ini_get_string(path.c_str(), kSection, key, fallback);
    std::string r = v != nullptr ? v : "";
    g_free(v);
    return r;
}

std::string esc(const std::string &s)
{
    gchar *e = g_uri_escape_string(s.c_str(), nullptr, FALSE);
    std::string r(e);
    g_free(e);
    return r;
}

guint64 parse_u64(const std::string &s) { return g_ascii_strtoull(s.c_str(), nullptr, 10); }

// Seconds counted from 1970-01-01 00:00:01, as the collector's cookies count them.
guint32 now_seconds() { return static_cast<guint32>(static_cast<guint64>(time(nullptr)) - 1); }

// The visit keys of one page view, saved once the collector has it.
struct Visit {
    std::string cookie, first, prev, cur, number;
    bool first_entry = false;
};

struct PendingView {
    gchar *url;
    gchar *path; // NULL: nothing to save
    Visit visit;
};

void pending_free(PendingView *p)
{
    g_free(p->url);
    g_free(p->path);
    delete p;
}

bool save_visit(const char *path, const Visit &v)
{
    // A file removed meanwhile (tracking complete) stays removed.
    GStatBuf st;
    if (g_stat(path, &st) != 0)
        return false;
    const gchar *keys[] = {"CookieTimestamp", "FirstVisit", "CurrentVisit", "PreviousVisit", "NumberVisit", "Track"};
    const gchar *values[] = {v.cookie.c_str(), v.first.c_str(), v.cur.c_str(), v.prev.c_str(), v.number.c_str(), "true"};
    // One write for the whole visit: "Track" only on the first.
    GError *error = nullptr;
    if (!plat_ini_set_strings(path, kSection, keys, values, v.first_entry ? 6 : 5, &error)) {
        corvax_debug_error(kCat, "Analytics tracking file, GA.INI, not updated: %s\n", error->message);
        g_error_free(error);
        return false;
    }
    return true;
}

void view_done(CorvaxUtilFetchUrlData *, gpointer data, const gchar *text, gsize len, const gchar *error)
{
    auto *p = static_cast<PendingView *>(data);
    if (error != nullptr && *error != '\0') {
        corvax_debug_warning(kCat, "GA error: %s, url: %s\n", error, p->url);
    } else if (text != nullptr) {
        corvax_debug_misc(kCat, "GA returned %d bytes, url: %s\n", static_cast<int>(len), p->url);
        // Only a page view the collector answered counts for the visit.
        if (p->path != nullptr && save_visit(p->path, p->visit))
            corvax_debug_info(kCat, "Analytics tracking browser page delivered, visit %s saved. File:%s\n",
                              p->visit.number.c_str(), p->path);
    } else {
        corvax_debug_warning(kCat, "GA returned NULL result, url: %s\n", p->url);
    }
    pending_free(p);
}

// Sends the GET; the outcome reaches view_done. FALSE when it could not be sent.
bool send_view(const gchar *url, PendingView *pending)
{
    g_return_val_if_fail(url != NULL, false);
    const gchar *host = strstr(url, "://");
    host = host != nullptr ? host + 3 : url;
    const gchar *path = strchr(host, '/');
    g_return_val_if_fail(path != NULL, false);
    std::string h(host, path);
    gchar *req = g_strdup_printf("GET %s HTTP/1.1\r\nUser-Agent: %s\r\nAccept: */*\r\nHost: %s\r\nCache-Control: "
                                 "no-cache\r\nConnection: close\r\n\r\n",
                                 path, kUserAgent, h.c_str());
    CorvaxUtilFetchUrlData *started =
        corvax_util_fetch_url_request(url, FALSE, kUserAgent, TRUE, req, FALSE, view_done, pending);
    g_free(req);
    return started != nullptr;
}

std::string collector()
{
    const char *env = g_getenv("OSTREL_ANALYTICS_URL");
    std::string c = env != nullptr && *env != '\0' ? env : OSTREL_ANALYTICS_URL;
    while (!c.empty() && c.back() == '/')
        c.pop_back();
    return c;
}

guint32 domain_hash(const gchar *domain)
{
    if (domain == nullptr || *domain == '\0')
        return 1;
    guint32 h = 0;
    for (const gchar *p = domain + strlen(domain); p-- != domain;) {
        // Each byte counts as signed, as the collector's own script reads it.
        auto c = static_cast<guint32>(static_cast<gint32>(static_cast<signed char>(*p)));
        h = ((h << 6) & 0x0FFFFFFFu) + c + (c << 14);
        h ^= (h >> 21) & 0x7Fu;
    }
    return h;
}

} // namespace

extern "C" gboolean GA(const gchar *page, gpointer log_sink, const gchar *folder, gboolean first_entry,
                       gboolean track_once)
{
    // Without the file (or the folder) nothing is tracked: the normal state of an installation
    // without analytics.
    if (folder == nullptr) {
        corvax_debug_info(kCat, "Ini file not found or not accessible: %s\n", "(no patcher folder)");
        return FALSE;
    }
    // The folder comes from the registry with or without a final separator.
    gchar *joined = g_build_filename(folder, "ga.ini", nullptr);
    const std::string path = joined;
    g_free(joined);
    GStatBuf st;
    if (g_stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        corvax_debug_info(kCat, "Ini file not found or not accessible: %s\n", path.c_str());
        return FALSE;
    }
    const std::string domain = read_key(path, "Domain", OSTREL_ANALYTICS_DEV_HOST);
    const std::string account = read_key(path, "Account", OSTREL_ANALYTICS_ACCOUNT);
    if (page == nullptr || *page == '\0')
        return TRUE;
    if (!read_key(path, "Track").empty() && first_entry && track_once) {
        g_unlink(path.c_str());
        corvax_debug_info(kCat, "Analytics tracking file, GA.INI, being removed. Tracking complete. File:%s\n",
                          path.c_str());
        return FALSE;
    }
    std::string title = page;
    if (domain == OSTREL_ANALYTICS_DEV_HOST)
        title = (read_key(path, "Upgrade").empty() ? "HolvoInstall%5F" : "HolvoUpgrade%5F") + title;
    const std::string hash = std::to_string(domain_hash(domain.c_str()));
    const std::string guid = read_key(path, "GUID");
    if (guid.empty()) {
        corvax_debug_error(kCat, "Analytics tracking file, GA.INI, did not contain GUID element.\n");
        return TRUE;
    }

    Visit v;
    v.cookie = read_key(path, "CookieTimestamp");
    v.first = read_key(path, "FirstVisit");
    v.prev = read_key(path, "PreviousVisit");
    v.cur = read_key(path, "CurrentVisit");
    v.number = read_key(path, "NumberVisit");
    v.first_entry = first_entry;
    const guint32 now = now_seconds();
    const std::string now_s = std::to_string(now);
    if (!v.cookie.empty() && !v.first.empty() && !v.prev.empty() && !v.cur.empty() && !v.number.empty()) {
        // Unsigned: a cookie time in the future starts a visit too.
        if (first_entry || static_cast<guint64>(now) - parse_u64(v.cookie) > kVisitSeconds) {
            v.cookie = now_s;
            if (track_once) {
                v.prev = v.first;
                v.number = "1";
            } else {
                v.prev = v.cur;
                v.number = std::to_string(parse_u64(v.number) + 1);
            }
            v.cur = now_s;
        }
    } else {
        // The first visit of an installation: the installer writes no cookies.
        corvax_debug_info(kCat, "Analytics tracking file, GA.INI, did not contain cookies for previous visit "
                                "stats. Reinitialize.\n");
        v.cookie = v.first = v.prev = v.cur = now_s;
        v.number = "1";
    }

    const std::string url = collector() + "/__utm.gif?utmwv=4.7.2&utmn=2138265338&utmhn=" + esc(domain) +
                            "&utmcs=UTF-8&utmsr=800x600&utmsc=32-bit&utmul=en-us&utmje=1&utmfl=10.0%20r2&utmdt=" +
                            title + "&utmhid=1881419132&utmr=-&utmp=/" + title + "&utmac=" + esc(account) +
                            "&utmcc=__utma%3D" + hash + "." + esc(guid) + "." + v.first + "." + v.prev + "." + v.cur +
                            "." + v.number + "%3B%2B__utmz%3D" + hash + "." + now_s +
                            ".1.1.utmcsr%3D(direct)%7Cutmccn%3D(direct)%7Cutmcmd%3D(none)%3B";
    auto *pending = new PendingView{g_strdup(url.c_str()), g_strdup(path.c_str()), v};
    if (send_view(url.c_str(), pending)) {
        corvax_debug_info(kCat, "Analytics tracking browser page request sent. URL:%s\n", url.c_str());
    } else {
        corvax_debug_error(kCat, "Analytics tracking browser page request error: the request could not be sent. "
                                 "URL:%s\n",
                           url.c_str());
        pending_free(pending);
    }
    return TRUE;
}

extern "C" gboolean GetBrowserPage(const gchar *url, gchar **result_text, gpointer log_sink, guint *status_code,
                                   gchar **status_description)
{
    if (status_code != nullptr)
        *status_code = 499;
    g_return_val_if_fail(url != NULL, FALSE);
    auto *pending = new PendingView{g_strdup(url), nullptr, {}};
    if (!send_view(url, pending)) {
        pending_free(pending);
        return FALSE;
    }
    // Nothing is known of the answer yet: it is logged when it comes.
    if (status_code != nullptr)
        *status_code = 0;
    if (status_description != nullptr) {
        g_free(*status_description);
        *status_description = g_strdup("Request sent, no answer yet");
    }
    if (result_text != nullptr) {
        g_free(*result_text);
        *result_text = g_strdup("");
    }
    return TRUE;
}

extern "C" void GACallback(CorvaxUtilFetchUrlData *url_data, gpointer data, const gchar *text, gsize len,
                           const gchar *error)
{
    // Exported for callers that start their own fetch with a copy of the URL as data.
    view_done(url_data, new PendingView{static_cast<gchar *>(data), nullptr, {}}, text, len, error);
}

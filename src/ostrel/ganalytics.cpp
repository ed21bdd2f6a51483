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

#include <glib/gstdio.h>

#include <cstring>
#include <ctime>
#include <string>

// The collection service, the developer host and the property id are settings of the
// deployment; the default build reports to the demo world on loopback.
#ifndef OSTREL_ANALYTICS_URL
#define OSTREL_ANALYTICS_URL "http://" OSTREL_WORLD_HOST ":" OSTREL_WORLD_WEB_PORT
#endif
#ifndef OSTREL_ANALYTICS_DEV_HOST
#define OSTREL_ANALYTICS_DEV_HOST "dev.ostrel.example"
#endif
#ifndef OSTREL_ANALYTICS_ACCOUNT
#define OSTREL_ANALYTICS_ACCOUNT "UA-0000000-1"
#endif

namespace {

constexpr const char *kCat = "ostrel";
constexpr const char *kGroup = "GA";

std::string read_key(GKeyFile *kf, const char *key, const char *def = "")
{
    gchar *v = g_key_file_get_value(kf, kGroup, key, nullptr);
    std::string r = v != nullptr ? v : def;
    g_free(v);
    if (r.size() > 1023)
        r.resize(1023);
    return r;
}

std::string esc(const std::string &s)
{
    gchar *e = g_uri_escape_string(s.c_str(), nullptr, FALSE);
    std::string r(e);
    g_free(e);
    return r;
}

guint32 domain_hash(const std::string &domain)
{
    if (domain.empty())
        return 1;
    gint32 h = 0;
    for (auto it = domain.rbegin(); it != domain.rend(); ++it) {
        gint32 c = static_cast<signed char>(*it);
        h = static_cast<gint32>((static_cast<guint32>(h) << 6) & 0x0FFFFFFF) + c + static_cast<gint32>(static_cast<guint32>(c) << 14);
        h ^= (h >> 21) & 0x7F;
    }
    return static_cast<guint32>(h);
}

guint64 parse_u64(const std::string &s) { return g_ascii_strtoull(s.c_str(), nullptr, 10); }

} // namespace

extern "C" gboolean GA(const gchar *page, gpointer log_sink, const gchar *folder, gboolean first_entry,
                       gboolean track_once)
{
    // The folder comes from the registry with or without a final separator.
    gchar *path = g_build_filename(folder != nullptr ? folder : "", "ga.ini", nullptr);
    GKeyFile *kf = g_key_file_new();
    if (folder == nullptr || !g_key_file_load_from_file(kf, path, G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
        corvax_debug_info(kCat, "Ini file not found or not accessible: %s\n", path);
        g_key_file_free(kf);
        g_free(path);
        return FALSE;
    }
    std::string domain = read_key(kf, "Domain", OSTREL_ANALYTICS_DEV_HOST);
    std::string account = read_key(kf, "Account", OSTREL_ANALYTICS_ACCOUNT);
    if (page == nullptr || *page == '\0') {
        g_key_file_free(kf);
        g_free(path);
        return TRUE;
    }
    if (!read_key(kf, "Track").empty() && first_entry && track_once) {
        g_unlink(path);
        corvax_debug_info(kCat, "Analytics tracking file, GA.INI, being removed. Tracking complete. File:%s", path);
        g_key_file_free(kf);
        g_free(path);
        return FALSE;
    }
    std::string title = page;
    if (domain == OSTREL_ANALYTICS_DEV_HOST)
        title = (read_key(kf, "Upgrade").empty() ? "HolvoInstall%5F" : "HolvoUpgrade%5F") + title;
    guint32 hash = domain_hash(domain);
    std::string guid = read_key(kf, "GUID");
    if (guid.empty()) {
        corvax_debug_error(kCat, "Analytics tracking file, GA.INI, did not contain GUID element.");
        g_key_file_free(kf);
        g_free(path);
        return TRUE;
    }
    std::string cookie = read_key(kf, "CookieTimestamp"), first = read_key(kf, "FirstVisit"),
                prev = read_key(kf, "PreviousVisit"), cur = read_key(kf, "CurrentVisit"),
                number = read_key(kf, "NumberVisit");
    guint32 now = static_cast<guint32>(static_cast<guint64>(time(nullptr)) - 1);
    std::string now_s = std::to_string(now);
    if (!cookie.empty() && !first.empty() && !prev.empty() && !cur.empty() && !number.empty()) {
        if (first_entry || now - parse_u64(cookie) > 1800 || parse_u64(cookie) > now) {
            cookie = now_s;
            if (track_once) {
                prev = first;
                number = "1";
            } else {
                prev = cur;
                number = std::to_string(parse_u64(number) + 1);
            }
            cur = now_s;
        }
    } else {
        corvax_debug_warning(kCat, "Analytics tracking file, GA.INI, did not contain cookies for previous visit "
                                   "stats. Reinitialize.");
        cookie = first = prev = cur = now_s;
        number = "1";
    }
    std::string url = std::string(OSTREL_ANALYTICS_URL) + "/__utm.gif?utmwv=4.7.2&utmn=2138265338&utmhn=" + esc(domain) +
                      "&utmcs=UTF-8&utmsr=800x600&utmsc=32-bit&utmul=en-us&utmje=1&utmfl=10.0%20r2&utmdt=" + title +
                      "&utmhid=1881419132&utmr=-&utmp=/" + title + "&utmac=" + esc(account) + "&utmcc=__utma%3D" +
                      std::to_string(hash) + "." + esc(guid) + "." + first + "." + prev + "." + cur + "." + number +
                      "%3B%2B__utmz%3D" + std::to_string(hash) + "." + now_s +
                      ".1.1.utmcsr%3D(direct)%7Cutmccn%3D(direct)%7Cutmcmd%3D(none)%3B";
    gchar *result = nullptr, *description = nullptr;
    guint status = 0;
    if (GetBrowserPage(url.c_str(), &result, nullptr, &status, &description)) {
        g_key_file_set_value(kf, kGroup, "CookieTimestamp", cookie.c_str());
        g_key_file_set_value(kf, kGroup, "FirstVisit", first.c_str());
        g_key_file_set_value(kf, kGroup, "CurrentVisit", cur.c_str());
        g_key_file_set_value(kf, kGroup, "PreviousVisit", prev.c_str());
        g_key_file_set_value(kf, kGroup, "NumberVisit", number.c_str());
        if (first_entry)
            g_key_file_set_value(kf, kGroup, "Track", "true");
        g_key_file_save_to_file(kf, path, nullptr);
        corvax_debug_info(kCat,
                          "Analytics tracking browser page request. URL:%s ResultText:%s Status code:%u Status "
                          "description:%s",
                          url.c_str(), result, status, description);
    } else {
        corvax_debug_error(kCat, "Analytics tracking browser page request error. ResultText:%s Status code:%u Status "
                                 "description:%s",
                           result != nullptr ? result : "", status,
                           description != nullptr ? description : "Description not available.");
    }
    g_free(result);
    g_free(description);
    g_key_file_free(kf);
    g_free(path);
    return TRUE;
}

extern "C" gboolean GetBrowserPage(const gchar *url, gchar **result_text, gpointer log_sink, guint *status_code,
                                   gchar **status_description)
{
    if (status_code != nullptr)
        *status_code = 499;
    g_return_val_if_fail(url != NULL, FALSE);
    const gchar *host = strstr(url, "://");
    host = host != nullptr ? host + 3 : url;
    const gchar *path = strchr(host, '/');
    g_return_val_if_fail(path != NULL, FALSE);
    std::string h(host, path);
    gchar *req = g_strdup_printf("GET %s HTTP/1.1\r\nUser-Agent: %s\r\nAccept: */*\r\nHost: %s\r\nCache-Control: "
                                 "no-cache\r\nConnection: close\r\n\r\n",
                                 path, "Ostrel Tray", h.c_str());
    gchar *copy = g_strdup(url);
    CorvaxUtilFetchUrlData *started =
        corvax_util_fetch_url_request(url, FALSE, "Ostrel Tray", TRUE, req, FALSE, GACallback, copy);
    g_free(req);
    if (started == nullptr) {
        g_free(copy);
        return FALSE;
    }
    if (status_code != nullptr)
        *status_code = 299;
    if (status_description != nullptr) {
        g_free(*status_description);
        *status_description = g_strdup("Pending completion of asynchronous request");
    }
    if (result_text != nullptr) {
        g_free(*result_text);
        *result_text = g_strdup("#NA");
    }
    return TRUE;
}

extern "C" void GACallback(CorvaxUtilFetchUrlData *url_data, gpointer data, const gchar *text, gsize len,
                           const gchar *error)
{
    auto *url = static_cast<gchar *>(data);
    if (error != nullptr && *error != '\0')
        corvax_debug_warning(kCat, "GA error: %s, url: %s\n", error, url);
    else if (text != nullptr)
        corvax_debug_misc(kCat, "GA returned %d bytes, url: %s\n", static_cast<int>(len), url);
    else
        corvax_debug_warning(kCat, "GA returned NULL result, url: %s\n", url);
    g_free(url);
}

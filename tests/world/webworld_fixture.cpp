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
#include "webworld_fixture.h"

#include <libsoup/soup.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace world_test {

WebWorld::WebWorld(const std::string &members)
{
    const char *exe = g_getenv("OSTREL_WEBWORLD");
    if (exe == nullptr)
        return;
    std::string file = members.empty() ? std::string(OSTREL_SOURCE_DIR) + "/tools/webworld/members.ini" : members;
    const gchar *argv[] = {exe, "--members", file.c_str(), nullptr};
    gint out = -1;
    GError *error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                  &pid_, nullptr, &out, nullptr, &error)) {
        fprintf(stderr, "webworld: %s\n", error->message);
        g_error_free(error);
        return;
    }
    FILE *f = fdopen(out, "r");
    char line[256];
    if (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
        const char *p = strstr(line, "127.0.0.1:");
        if (p != nullptr)
            port_ = atoi(p + strlen("127.0.0.1:"));
    }
    if (f != nullptr)
        fclose(f);
}

WebWorld::~WebWorld()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        g_spawn_close_pid(pid_);
    }
}

std::string WebWorld::prefix() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string WebWorld::control(const std::string &what, const std::string &query)
{
    SoupSession *s = soup_session_new();
    std::string url = prefix() + "__control/" + what + (query.empty() ? "" : "?" + query);
    SoupMessage *m = soup_message_new("GET", url.c_str());
    GBytes *b = soup_session_send_and_read(s, m, nullptr, nullptr);
    std::string body;
    if (b != nullptr) {
        gsize n = 0;
        const char *d = static_cast<const char *>(g_bytes_get_data(b, &n));
        body.assign(d, n);
        g_bytes_unref(b);
    }
    g_object_unref(m);
    g_object_unref(s);
    return body;
}

void WebWorld::rule(const std::string &page, const std::string &mode, const std::string &extra)
{
    control("rule", "page=" + esc(page) + "&mode=" + mode + (extra.empty() ? "" : "&" + extra));
}

int WebWorld::count(const std::string &page)
{
    std::string log = requests();
    int n = 0;
    size_t at = 0;
    std::string needle = "/" + page;
    while ((at = log.find(needle, at)) != std::string::npos) {
        n++;
        at += needle.size();
    }
    return n;
}

std::string esc(const std::string &value)
{
    gchar *e = g_uri_escape_string(value.c_str(), nullptr, FALSE);
    std::string r(e);
    g_free(e);
    return r;
}

} // namespace world_test

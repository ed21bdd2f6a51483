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
#include "desktop_env.h"

#include "winmoxtel.h"

#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport.h"

namespace desktop_test {

namespace {

ostrel_test::TempDir *install = nullptr;
int exe_token;

void copy_file(const std::string &from, const std::string &to)
{
    ostrel_test::write_file(to, ostrel_test::read_file(from));
    g_chmod(to.c_str(), 0755);
}

} // namespace

void DesktopEnvironment::SetUp()
{
    install = new ostrel_test::TempDir();
    copy_file(g_getenv("OSTREL_FAKE_MODULE"), install->file("exchndl.so"));
    // Only the installation's own modules are looked at: the system's spell checker too
    // is taken out of the picture.
    winmoxtel_spell_set_system_library_for_testing("/nonexistent/libgtkspell.so.0");
    std::string saved = g_getenv("OSTREL_INSTALL_DIR");
    g_setenv("OSTREL_INSTALL_DIR", install->path().c_str(), TRUE);
    {
        ostrel_test::ExpectLog no_spell("wspell", ostrel_test::LogLevel::Warning, "Couldn't load gtkspell (*) ");
        winmoxtel_init(&exe_token);
    }
    g_setenv("OSTREL_INSTALL_DIR", saved.c_str(), TRUE);
    winmoxtel_post_init();
}

void DesktopEnvironment::TearDown()
{
    winmoxtel_cleanup();
    delete install;
    install = nullptr;
}

std::string install_dir() { return install->path(); }

SenderResult send_from_outside(const std::vector<std::string> &args)
{
    gchar *self = g_file_read_link("/proc/self/exe", nullptr);
    std::vector<gchar *> argv{self, const_cast<gchar *>("--peer"), const_cast<gchar *>("send")};
    for (const auto &a : args)
        argv.push_back(const_cast<gchar *>(a.c_str()));
    argv.push_back(nullptr);
    SenderResult res;
    GPid pid = 0;
    gint out = -1;
    GError *error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                  nullptr, &out, nullptr, &error)) {
        res.output = std::string("spawn ") + error->message;
        g_error_free(error);
        g_free(self);
        return res;
    }
    g_free(self);
    // The window answers from this process's main loop while the sender waits.
    bool done = false;
    g_child_watch_add(pid, [](GPid p, gint status, gpointer data) {
        auto *r = static_cast<std::pair<bool *, int *> *>(data);
        *r->first = true;
        *r->second = status;
        g_spawn_close_pid(p);
        delete r;
    }, new std::pair<bool *, int *>(&done, &res.status));
    if (!ostrel_test::run_until([&] { return done; }, 20000)) {
        kill(pid, SIGKILL);
        ostrel_test::run_until([&] { return done; }, 5000);
    }
    char buf[512];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0)
        res.output.append(buf, size_t(n));
    close(out);
    auto nl = res.output.find('\n');
    if (nl != std::string::npos)
        res.output.resize(nl);
    if (WIFEXITED(res.status))
        res.status = WEXITSTATUS(res.status);
    return res;
}

} // namespace desktop_test

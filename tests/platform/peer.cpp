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
#include "peer.h"

#include "platform/hwnd.h"
#include "platform/procsem.h"
#include "platform/sysinfo.h"

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "testsupport.h"

namespace platform_test {

namespace {

constexpr const char *kPeerClass = "TestPeer";

GMainLoop *loop = nullptr;
bool hang = false;

void say(const std::string &line)
{
    printf("%s\n", line.c_str());
    fflush(stdout);
}

// The peer window: copy-data answers its length plus dwData; "call-back" first sends a
// message back to the window named in wParam (while the caller waits for this answer);
// registered "Test.Echo" answers lParam * 2; "Test.Quit" ends the peer.
PlatLResult peer_proc(PlatHwnd hwnd, guint msg, PlatWParam w, PlatLParam l, gpointer)
{
    if (hang)
        g_usleep(G_USEC_PER_SEC * 30);
    if (msg == PLAT_WM_COPYDATA) {
        auto *cd = reinterpret_cast<const PlatCopyData *>(gintptr(l));
        std::string text(static_cast<const char *>(cd->lpData), cd->cbData);
        if (text == "call-back") {
            guint echo = plat_register_window_message("Test.Echo");
            PlatLResult r = 0;
            if (!plat_hwnd_send_message(PlatHwnd(w), echo, 0, 21, &r, nullptr))
                return -1;
            return r;
        }
        return PlatLResult(cd->cbData + cd->dwData);
    }
    if (msg == plat_register_window_message("Test.Echo"))
        return l * 2;
    if (msg == plat_register_window_message("Test.DataLength")) {
        gsize n = 0;
        return plat_hwnd_message_data(&n) != nullptr ? PlatLResult(n) : -1;
    }
    if (msg == plat_register_window_message("Test.Quit")) {
        g_main_loop_quit(loop);
        return 0;
    }
    return plat_hwnd_def_window_proc(hwnd, msg, w, l);
}

int peer_window(int argc, char **argv)
{
    // Register some names first so that this process's numbers differ from the test's.
    plat_register_window_message("Peer.Other.One");
    plat_register_window_message("Peer.Other.Two");
    plat_register_window_message("Test.DataLength");
    const char *title = argc > 1 ? argv[1] : "peer";
    if (argc > 2)
        plat_hwnd_set_next_handle_for_testing(g_ascii_strtoull(argv[2], nullptr, 10));
    bool foreign = argc > 3 && strcmp(argv[3], "foreign") == 0;
    if (foreign) {
        // Another user for the kernel's peer check, with file access kept as root.
        plat_hwnd_dir();
        if (seteuid(65534) != 0)
            return 5;
        setfsuid(0);
    }
    // Acting as another user, it refuses what the test sends it.
    std::optional<ostrel_test::ExpectLog> refusals;
    if (foreign)
        refusals.emplace("", ostrel_test::LogLevel::Warning, "hwnd: refused a message from another user",
                         ostrel_test::ExpectLog::Optional);
    plat_hwnd_register_class(kPeerClass, peer_proc);
    GError *error = nullptr;
    PlatHwnd h = plat_hwnd_create(kPeerClass, title, nullptr, &error);
    if (h == 0) {
        say(std::string("error ") + error->message);
        return 2;
    }
    hang = argc > 3 && strcmp(argv[3], "hang") == 0; // from now on: never answer
    loop = g_main_loop_new(nullptr, FALSE);
    say("ready " + std::to_string(h));
    g_main_loop_run(loop);
    plat_hwnd_destroy(h);
    return 0;
}

// Sends, as another user, to the window given; exits 10 when refused, 11 when it got through
// (at once: leak checkers cannot look at a process that changed its user).
int peer_foreign_send(int argc, char **argv)
{
    PlatHwnd target = g_ascii_strtoull(argv[1], nullptr, 10);
    plat_hwnd_dir();
    if (seteuid(65534) != 0)
        return 5;
    setfsuid(0);
    say("ready");
    plat_hwnd_set_send_timeout(1000);
    guint echo = plat_register_window_message("Test.Echo");
    PlatLResult r = 0;
    _exit(plat_hwnd_send_message(target, echo, 0, 1, &r, nullptr) ? 11 : 10);
}

// Sends one message to the window of a class and title, as a program outside would, and
// prints "answer <result>" or "error <code> <text>": send CLASS TITLE MESSAGE DATA LPARAM
// [foreign]. MESSAGE is a number or a registered name; DATA is hex bytes or "-" for none.
int peer_send(int argc, char **argv)
{
    bool foreign = argc > 6 && strcmp(argv[6], "foreign") == 0;
    plat_hwnd_dir();
    if (foreign) {
        if (seteuid(65534) != 0)
            return 5;
        setfsuid(0);
    }
    PlatHwnd target = plat_hwnd_find(argv[1], argv[2]);
    guint64 number = 0;
    guint msg = g_ascii_string_to_unsigned(argv[3], 10, 0, G_MAXUINT, &number, nullptr)
                    ? guint(number)
                    : plat_register_window_message(argv[3]);
    std::string data;
    for (const char *h = argv[4]; strcmp(argv[4], "-") != 0 && h[0] && h[1]; h += 2)
        data += char(g_ascii_xdigit_value(h[0]) * 16 + g_ascii_xdigit_value(h[1]));
    PlatLParam lparam = g_ascii_strtoll(argv[5], nullptr, 10);
    plat_hwnd_set_send_timeout(5000);
    PlatLResult r = 0;
    GError *error = nullptr;
    gboolean ok = strcmp(argv[4], "-") == 0
                      ? plat_hwnd_send_message(target, msg, 0, lparam, &r, &error)
                      : plat_hwnd_send_message_data(target, msg, 0, data.data(), data.size(), &r, &error);
    if (ok)
        say("answer " + std::to_string(r));
    else
        say("error " + std::to_string(error->code) + " " + error->message);
    g_clear_error(&error);
    // Leak checkers cannot look at a process that changed its user.
    if (foreign)
        _exit(ok ? 0 : 3);
    return ok ? 0 : 3;
}

int peer_hold(int argc, char **argv)
{
    GError *error = nullptr;
    PlatProcSem *sem = plat_procsem_acquire(argv[1], &error);
    if (sem == nullptr) {
        say(std::string("error ") + error->message);
        return 2;
    }
    say("ready");
    pause(); // until killed
    return 0;
}

// A connection to a window's socket as any process of the user can open one.
int connect_window(const std::string &handle)
{
    std::string path = std::string(plat_hwnd_dir()) + "/" + handle;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    g_strlcpy(addr.sun_path, path.c_str(), sizeof addr.sun_path);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

void put(std::string &b, guint64 v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        b += char((v >> (8 * i)) & 0xff);
}

// One registered message by name, framed by hand as the wire format says (this process's
// own table is never involved); FALSE when no answer came.
bool send_named(const std::string &handle, const std::string &name, gint64 lparam, guint16 *status,
                gint64 *result)
{
    int fd = connect_window(handle);
    if (fd < 0)
        return false;
    std::string b = "OSWM";
    put(b, 1, 2);
    put(b, 1, 2); // the sender waits
    put(b, g_ascii_strtoull(handle.c_str(), nullptr, 10), 8);
    put(b, 0, 4);
    put(b, 0, 8);
    put(b, guint64(lparam), 8);
    put(b, 0, 8);
    put(b, name.size(), 2);
    put(b, 0, 4);
    b += name;
    struct timeval tv = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    bool ok = write(fd, b.data(), b.size()) == ssize_t(b.size());
    unsigned char ans[16];
    size_t got = 0;
    while (ok && got < sizeof ans) {
        ssize_t n = read(fd, ans + got, sizeof ans - got);
        ok = n > 0;
        got += ok ? size_t(n) : 0;
    }
    close(fd);
    if (!ok || memcmp(ans, "OSWR", 4) != 0)
        return false;
    *status = guint16(ans[6] | ans[7] << 8);
    guint64 r = 0;
    for (int i = 0; i < 8; i++)
        r |= guint64(ans[8 + i]) << (8 * i);
    *result = gint64(r);
    return true;
}

// Sends <count> registered messages of names nobody registered, then "Test.Echo": exits 0
// when every made-up name was refused (status 3) and the known one answered; 1 when a made-up
// name got through, 2 when the known one did not, 3 when no answer came.
int peer_names(int argc, char **argv)
{
    int count = atoi(argv[2]);
    say("ready");
    for (int i = 0; i <= count; i++) {
        std::string name = i < count ? "Flood.Name." + std::to_string(i) : "Test.Echo";
        guint16 status = 0;
        gint64 result = 0;
        if (!send_named(argv[1], name, 21, &status, &result))
            return 3;
        if (i < count && status != 3)
            return 1;
        if (i == count && (status != 0 || result != 42))
            return 2;
    }
    return 0;
}

// Opens <count> connections to a window and sends nothing on them; exits 0 once the window
// has closed every one, 1 when it has not within a minute.
int peer_idle(int argc, char **argv)
{
    std::vector<struct pollfd> fds;
    for (int i = 0; i < atoi(argv[2]); i++) {
        int fd = connect_window(argv[1]);
        if (fd < 0) {
            say("error connect");
            return 2;
        }
        fds.push_back({fd, POLLIN, 0});
    }
    say("ready");
    gint64 end = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    size_t open = fds.size();
    while (open > 0 && g_get_monotonic_time() < end) {
        if (poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        for (auto &p : fds) {
            char c;
            if (p.fd >= 0 && (p.revents & (POLLIN | POLLHUP)) && read(p.fd, &c, 1) <= 0) {
                close(p.fd);
                p.fd = -1;
                open--;
            }
        }
    }
    return open == 0 ? 0 : 1;
}

// Says where this process finds the private folder of that name.
int peer_runtime(int argc, char **argv)
{
    gchar *dir = plat_private_runtime_dir(argv[1]);
    say(std::string("ready ") + (dir != nullptr ? dir : "(none)"));
    g_free(dir);
    return 0;
}

int peer_cwd(int argc, char **argv)
{
    gchar *cwd = g_get_current_dir();
    FILE *f = fopen(argv[1], "w");
    if (f != nullptr) {
        fprintf(f, "%s\n", cwd);
        for (int i = 2; i < argc; i++)
            fprintf(f, "%s\n", argv[i]);
        fclose(f);
    }
    g_free(cwd);
    return 7;
}

// Copies what arrives on a descriptor it was handed to a file.
int peer_read_fd(int argc, char **argv)
{
    int fd = atoi(argv[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    FILE *f = fopen(argv[2], "w");
    if (f == nullptr)
        return 1;
    fputs(got.c_str(), f);
    fclose(f);
    return n == 0 ? 0 : 2;
}

} // namespace

int run_peer(int argc, char **argv)
{
    std::string mode = argv[0];
    if (mode == "window")
        return peer_window(argc, argv);
    if (mode == "foreign-send" && argc > 1)
        return peer_foreign_send(argc, argv);
    if (mode == "send" && argc > 5)
        return peer_send(argc, argv);
    if (mode == "hold" && argc > 1)
        return peer_hold(argc, argv);
    if (mode == "cwd" && argc > 1)
        return peer_cwd(argc, argv);
    if (mode == "runtime" && argc > 1)
        return peer_runtime(argc, argv);
    if (mode == "names" && argc > 2)
        return peer_names(argc, argv);
    if (mode == "idle" && argc > 2)
        return peer_idle(argc, argv);
    if (mode == "read-fd" && argc > 2)
        return peer_read_fd(argc, argv);
    fprintf(stderr, "unknown peer mode %s\n", mode.c_str());
    return 64;
}

GPid start_peer(const std::vector<std::string> &args, std::string *ready)
{
    gchar *self = g_file_read_link("/proc/self/exe", nullptr);
    std::vector<gchar *> argv{self, const_cast<gchar *>("--peer")};
    for (const auto &a : args)
        argv.push_back(const_cast<gchar *>(a.c_str()));
    argv.push_back(nullptr);
    GPid pid = 0;
    gint out = -1;
    GError *error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                  nullptr, &out, nullptr, &error)) {
        g_free(self);
        if (ready)
            *ready = std::string("error ") + error->message;
        g_error_free(error);
        return 0;
    }
    g_free(self);
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n')
        line += c;
    close(out);
    if (ready)
        *ready = line;
    return pid;
}

int stop_peer(GPid pid, int sig)
{
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

int wait_peer(GPid pid, int timeout_ms)
{
    gint64 end = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    int status = 0;
    while (g_get_monotonic_time() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        g_usleep(10000);
    }
    return -1;
}

} // namespace platform_test

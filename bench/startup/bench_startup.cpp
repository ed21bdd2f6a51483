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
// From launch until the window is mapped: the program (its sign-in window, in a fresh user
// folder and registry) in turn with a bare GTK+ 2 program that maps one window, under one X
// server without a window manager. Each figure is printed as min/median/max with the ratio
// pair by pair: wall time, the CPU the process used until then, its resident memory.
//   bench_startup [--runs R]

#include "benchsupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel_bench;

namespace {

constexpr const char *kSignInTitle = "Ostrel Sign-In";
constexpr const char *kBareTitle = "bare";

long proc_field_cpu_ms(pid_t pid)
{
    gchar *st = nullptr;
    long ms = -1;
    if (g_file_get_contents(("/proc/" + std::to_string(pid) + "/stat").c_str(), &st, nullptr, nullptr)) {
        const char *after = strrchr(st, ')');
        unsigned long ut = 0, stime = 0;
        if (after != nullptr &&
            sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &stime) == 2)
            ms = long((ut + stime) * 1000 / sysconf(_SC_CLK_TCK));
    }
    g_free(st);
    return ms;
}

long proc_rss_kb(pid_t pid)
{
    gchar *text = nullptr;
    long pages = 0;
    if (g_file_get_contents(("/proc/" + std::to_string(pid) + "/statm").c_str(), &text, nullptr, nullptr))
        sscanf(text, "%*d %ld", &pages);
    g_free(text);
    return pages * (sysconf(_SC_PAGESIZE) / 1024);
}

bool titled(Display *dpy, Window w, const char *title)
{
    char *name = nullptr;
    bool match = XFetchName(dpy, w, &name) && name != nullptr && strcmp(name, title) == 0;
    if (name != nullptr)
        XFree(name);
    return match;
}

// A fresh user folder and registry, as on a first start, with the 3D world installed (its
// patcher component is what the program opens at start).
std::vector<std::string> fresh_env(const std::string &dir)
{
    std::string home = dir + "/home";
    for (const char *sub : {"/home/.config", "/home/.local/share", "/home/.cache", "/run", "/registry",
                            "/world/ULMA/3296"})
        g_mkdir_with_parents((dir + sub).c_str(), 0700);
    std::string cp = "cp '" PATCHER_MODULE "' '" + dir + "/world/'";
    if (system(cp.c_str()) != 0)
        fprintf(stderr, "could not install the patcher component\n");
    g_file_set_contents((dir + "/registry/user.ini").c_str(), "", 0, nullptr);
    std::string machine = "[Software\\Ostrel]\nInstallPathSub=sz:" + dir + "/world/\n\n"
                          "[Software\\Ostrel\\ULMA\\3296]\nInstallPath=sz:" + dir + "/world/ULMA/3296\n";
    g_file_set_contents((dir + "/registry/machine.ini").c_str(), machine.c_str(), gssize(machine.size()), nullptr);
    std::vector<std::string> env;
    gchar **base = g_get_environ();
    for (gchar **e = base; *e != nullptr; e++)
        env.push_back(*e);
    g_strfreev(base);
    for (std::string v : {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                          "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
                          "XDG_RUNTIME_DIR=" + dir + "/run", "OSTREL_REGISTRY_USER=" + dir + "/registry/user.ini",
                          "OSTREL_REGISTRY_MACHINE=" + dir + "/registry/machine.ini"})
        env.push_back(v);
    return env;
}

bool run_once(Display *dpy, const std::vector<std::string> &argv, const char *title, Figures &into)
{
    char *tmp = g_dir_make_tmp("ostrel-bench-start-XXXXXX", nullptr);
    std::string dir = tmp;
    g_free(tmp);
    std::vector<std::string> env = fresh_env(dir);
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, True);
    gint64 t0 = g_get_monotonic_time();
    GPid pid = 0;
    if (!g_spawn_async(nullptr, args.data(), envp.data(), GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD |
                       G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &pid, nullptr))
        return false;
    bool mapped = false;
    gint64 end = t0 + 20 * G_USEC_PER_SEC;
    int fd = ConnectionNumber(dpy);
    while (!mapped && g_get_monotonic_time() < end) {
        while (!mapped && XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && titled(dpy, ev.xmap.window, title))
                mapped = true;
        }
        if (!mapped) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            struct timeval tv = {0, 20000};
            select(fd + 1, &set, nullptr, nullptr, &tv);
        }
    }
    double wall = double(g_get_monotonic_time() - t0) / 1000.0;
    long cpu = proc_field_cpu_ms(pid);
    long rss = proc_rss_kb(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
    XSelectInput(dpy, DefaultRootWindow(dpy), NoEventMask);
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", dir.c_str());
    if (!mapped) {
        fprintf(stderr, "%s mapped no window titled \"%s\"\n", argv[0].c_str(), title);
        return false;
    }
    into.add("wall_ms", wall);
    into.add("cpu_ms", double(cpu));
    into.add("rss_kb", double(rss));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 15;
    for (int i = 1; i + 1 < argc; i++)
        if (strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, atoi(argv[i + 1]));
    Display *dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        fprintf(stderr, "needs an X display (try xvfb-run)\n");
        return 1;
    }
    Figures program, bare;
    // One start of each first, not counted: the files are in the page cache afterwards.
    Figures warm;
    run_once(dpy, {OSTREL_TREE "/ostrel", "--multiple"}, kSignInTitle, warm);
    run_once(dpy, {BARE_WINDOW, kBareTitle}, kBareTitle, warm);
    for (int i = 0; i < runs; i++) {
        if (!run_once(dpy, {OSTREL_TREE "/ostrel", "--multiple"}, kSignInTitle, program) ||
            !run_once(dpy, {BARE_WINDOW, kBareTitle}, kBareTitle, bare))
            return 1;
    }
    print_side_by_side("start until the window is mapped, " + std::to_string(runs) + " pairs", program,
                       "program", bare, "bare");
    XCloseDisplay(dpy);
    return 0;
}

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
// Preloaded into the program by measure-idle.sh: counts each timer callback's runs on the
// main loop. SIGUSR1 starts the count afresh; SIGUSR2 writes it to $OSTREL_TIMER_CENSUS as
// "runs library offset" lines (the script names the functions).
#include <glib.h>

#include <dlfcn.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

struct Wrapped {
    GSourceFunc func;
    gpointer data;
    GDestroyNotify notify;
};

std::mutex lock;
std::map<void *, unsigned long> *runs;
volatile sig_atomic_t want_reset, want_dump;

void dump()
{
    const char *path = g_getenv("OSTREL_TIMER_CENSUS");
    FILE *out = path != nullptr ? fopen(path, "w") : nullptr;
    if (out == nullptr)
        return;
    std::lock_guard<std::mutex> g(lock);
    for (const auto &[fn, n] : *runs) {
        Dl_info info = {};
        if (dladdr(fn, &info) != 0 && info.dli_fname != nullptr)
            fprintf(out, "%lu %s 0x%lx\n", n, info.dli_fname,
                    static_cast<unsigned long>(static_cast<char *>(fn) - static_cast<char *>(info.dli_fbase)));
        else
            fprintf(out, "%lu ? %p\n", n, fn);
    }
    fclose(out);
}

gboolean counted(gpointer p)
{
    auto *w = static_cast<Wrapped *>(p);
    {
        std::lock_guard<std::mutex> g(lock);
        if (want_reset) {
            runs->clear();
            want_reset = 0;
        }
        (*runs)[reinterpret_cast<void *>(w->func)]++;
    }
    gboolean again = w->func(w->data);
    if (want_dump) {
        want_dump = 0;
        dump();
    }
    return again;
}

void release(gpointer p)
{
    auto *w = static_cast<Wrapped *>(p);
    if (w->notify != nullptr)
        w->notify(w->data);
    delete w;
}

template <typename F> F real(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

void on_signal(int sig)
{
    if (sig == SIGUSR1)
        want_reset = 1;
    else
        want_dump = 1;
}

__attribute__((constructor)) void setup()
{
    runs = new std::map<void *, unsigned long>;
    signal(SIGUSR1, on_signal);
    signal(SIGUSR2, on_signal);
}

} // namespace

extern "C" {

guint g_timeout_add_full(gint priority, guint interval, GSourceFunc func, gpointer data, GDestroyNotify notify)
{
    using Fn = guint (*)(gint, guint, GSourceFunc, gpointer, GDestroyNotify);
    static Fn next = real<Fn>("g_timeout_add_full");
    return next(priority, interval, counted, new Wrapped{func, data, notify}, release);
}

guint g_timeout_add(guint interval, GSourceFunc func, gpointer data)
{
    return g_timeout_add_full(G_PRIORITY_DEFAULT, interval, func, data, nullptr);
}

guint g_timeout_add_seconds_full(gint priority, guint interval, GSourceFunc func, gpointer data,
                                 GDestroyNotify notify)
{
    using Fn = guint (*)(gint, guint, GSourceFunc, gpointer, GDestroyNotify);
    static Fn next = real<Fn>("g_timeout_add_seconds_full");
    return next(priority, interval, counted, new Wrapped{func, data, notify}, release);
}

guint g_timeout_add_seconds(guint interval, GSourceFunc func, gpointer data)
{
    return g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, interval, func, data, nullptr);
}

} // extern "C"

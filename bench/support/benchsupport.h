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
#pragma once

// What the benchmarks share. None of it is part of the program.

#include <glib.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ostrel_bench {

// The longest time the main loop went without running a 1 ms timer. The gap that is still
// open when the measured work ends (its last dispatch) counts too: ask longest_ms() then.
class Stall {
public:
    Stall();
    ~Stall();
    double longest_ms() const;

private:
    static gboolean tick(gpointer self);
    guint id_ = 0;
    gint64 last_;
    gint64 longest_ = 0;
};

// CPU time (user and system) of this process so far, in milliseconds.
double cpu_ms();
// Resident memory of this process now, in kilobytes.
long rss_kb();

// Runs the main loop until pred holds, asking it at most every check_ms (so the asking costs
// nothing that shows); FALSE on time-out.
bool run_until(const std::function<bool()> &pred, int timeout_ms, int check_ms = 2);

int free_port();

// A private Prosody (tools/prosody/start.sh) whose alice has a roster of `friends` as the
// world gives it: every friend in one group under the world name as its name.
struct Server {
    std::string dir;
    int port = 0;
    bool start(int friends);
    // Rewrites alice's roster once the server is idle (a run's last changes may still be on
    // their way to its storage); the server reads it at her next sign-in.
    void write_roster(int friends) const;
    void settle() const;
    void stop() const;
};

// A TCP relay on 127.0.0.1 in front of a server that holds back what the server sends after
// it agrees to start TLS, for hold_ms: a server whose TLS handshake stalls. It runs on a
// thread of its own.
class StallingProxy {
public:
    StallingProxy(int upstream_port, int hold_ms);
    ~StallingProxy();
    int port() const { return port_; }

private:
    void serve();
    int listen_fd_ = -1;
    int port_ = 0;
    int upstream_;
    int hold_ms_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> relays_;
    std::thread acceptor_;
};

// Figures of repeated runs, printed as min/median/max, and the ratios of two sides pair by
// pair.
struct Figures {
    std::map<std::string, std::vector<double>> values;
    void add(const std::string &name, double v) { values[name].push_back(v); }
};
std::string min_median_max(std::vector<double> v);
void print_side_by_side(const std::string &title, const Figures &a, const char *a_name,
                        const Figures &b, const char *b_name);

// Runs argv as a child process and parses its last "key=value ..." line into figures.
bool run_child(const std::vector<std::string> &argv, Figures &into);

} // namespace ostrel_bench

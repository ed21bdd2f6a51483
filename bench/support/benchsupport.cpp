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
#include "benchsupport.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace ostrel_bench {

// The default main context calls tick with this pointer, so the object must stay at one address
// while it lives. Construction counts as the first tick.
Stall::Stall() : last_(g_get_monotonic_time()) { id_ = g_timeout_add(1, tick, this); }

// The timer never ends by itself, as tick asks to continue; without the removal it would run on a
// destroyed object.
Stall::~Stall() { g_source_remove(id_); }

double Stall::longest_ms() const
{
    // With a longest gap of 12 ms and the last tick 40 ms ago, the answer is 40.0.
    gint64 open = g_get_monotonic_time() - last_;
    return double(std::max(longest_, open)) / 1000.0;
}

gboolean Stall::tick(gpointer p)
{
    auto *s = static_cast<Stall *>(p);
    gint64 now = g_get_monotonic_time();
    // A gap spans two ticks and so includes the timer's own interval: an idle loop shows about 1
    // ms, not 0.
    s->longest_ = std::max(s->longest_, now - s->last_);
    s->last_ = now;
    return G_SOURCE_CONTINUE;
}

double cpu_ms()
{
    struct rusage ru = {};
    getrusage(RUSAGE_SELF, &ru);
    return (double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

long rss_kb()
{
    gchar *text = nullptr;
    long pages = 0;
    // The second field of statm counts resident pages: 2500 pages of 4096 bytes give 10000. A
    // failed read leaves 0.
    if (g_file_get_contents("/proc/self/statm", &text, nullptr, nullptr))
        sscanf(text, "%*d %ld", &pages);
    g_free(text);
    return pages * (sysconf(_SC_PAGESIZE) / 1024);
}

bool run_until(const std::function<bool()> &pred, int timeout_ms, int check_ms)
{
    gint64 end = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    // A condition that holds already returns without a timer or a turn of the loop.
    bool done = pred();
    guint id = 0;
    // The timer callback must be a plain function and cannot capture, so it reaches these locals
    // through a pointer. That is valid because the source is removed before the return.
    struct Ask {
        const std::function<bool()> *pred;
        bool *done;
    } ask{&pred, &done};
    if (!done)
        id = g_timeout_add(guint(check_ms), [](gpointer p) -> gboolean {
            auto *a = static_cast<Ask *>(p);
            *a->done = (*a->pred)();
            return G_SOURCE_CONTINUE;
        }, &ask);
    // Each turn may block, but the check timer wakes it, so the deadline is looked at even when
    // nothing else happens. A dispatch that runs long can still overrun it.
    while (!done && g_get_monotonic_time() < end)
        g_main_context_iteration(nullptr, TRUE);
    if (id != 0)
        g_source_remove(id);
    return done;
}

int free_port()
{
    GSocket *s = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress *lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Port 0 lets the kernel pick an unused port; the number exists only after the bind, hence the
    // read back from the socket.
    GSocketAddress *a = g_inet_socket_address_new(lo, 0);
    g_socket_bind(s, a, TRUE, nullptr);
    GSocketAddress *bound = g_socket_get_local_address(s, nullptr);
    int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(a);
    g_object_unref(lo);
    g_socket_close(s, nullptr);
    g_object_unref(s);
    return port;
}

void Server::settle() const
{
    gchar *text = nullptr;
    if (!g_file_get_contents((dir + "/prosody.pid").c_str(), &text, nullptr, nullptr))
        return;
    // The strip cuts the white space around the number in place; a line break left in would spoil
    // the path.
    std::string stat = "/proc/" + std::string(g_strstrip(text)) + "/stat";
    g_free(text);
    auto busy = [&]() -> long {
        gchar *st = nullptr;
        long ticks = -1;
        if (g_file_get_contents(stat.c_str(), &st, nullptr, nullptr)) {
            // The process name stands in parentheses and may itself hold spaces or parentheses, so
            // the scan starts after the last one. From the state letter on, eleven fields are
            // skipped to reach the user and system ticks.
            const char *after = strrchr(st, ')');
            unsigned long ut = 0, stime = 0;
            if (after != nullptr &&
                sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &stime) == 2)
                ticks = long(ut + stime);
        }
        g_free(st);
        return ticks;
    };
    long last = busy();
    // Idle means three samples in a row, 100 ms apart, without new CPU ticks. Readings of 50, then
    // 52, 52, 52, 52 end the wait after 400 ms. A process that is gone reads -1 each time and
    // counts as quiet; a busy one is given up on after 600 samples, about a minute.
    for (int quiet = 0, i = 0; quiet < 3 && i < 600; i++) {
        g_usleep(100000);
        long now = busy();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
}

void Server::write_roster(int friends) const
{
    settle();
    std::string path = dir + "/data/localhost/roster";
    g_mkdir_with_parents(path.c_str(), 0700);
    std::string out = "return {\n\t[false] = { [\"version\"] = 1; [\"pending\"] = {}; };\n";
    for (int i = 0; i < friends; i++) {
        char line[256];
        // Contact 7 becomes f00007@localhost with the name "Friend 7".
        g_snprintf(line, sizeof line,
                   "\t[\"f%05d@localhost\"] = { [\"subscription\"] = \"both\"; [\"groups\"] = { "
                   "[\"Friends\"] = true; }; [\"name\"] = \"Friend %d\"; };\n",
                   i, i);
        out += line;
    }
    out += "};\n";
    // GLib writes a temporary file and renames it over the old one, so a reader does not meet half
    // a roster.
    g_file_set_contents((path + "/alice.dat").c_str(), out.c_str(), gssize(out.size()), nullptr);
}

bool Server::start(int friends)
{
    char *tmp = g_dir_make_tmp("ostrel-bench-XXXXXX", nullptr);
    // The server gets a subfolder of the fresh folder, which leaves room beside it: the roster
    // benchmark puts its core's user folder there.
    dir = std::string(tmp) + "/prosody";
    g_free(tmp);
    port = free_port();
    std::string cmd = std::string(OSTREL_SOURCE_DIR) + "/tools/prosody/start.sh '" + dir + "' " +
                      std::to_string(port) + " >/dev/null";
    if (system(cmd.c_str()) != 0)
        return false;
    write_roster(friends);
    return true;
}

void Server::stop() const
{
    std::string cmd = std::string(OSTREL_SOURCE_DIR) + "/tools/prosody/stop.sh '" + dir + "' >/dev/null";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "stopping the server failed\n");
}

namespace {

// Monotonic, so a change of the system clock cannot move a release time.
gint64 now_ms() { return g_get_monotonic_time() / 1000; }

// Relays one connection; once the server said "<proceed", its bytes wait until hold_ms
// after that.
void relay(int client, int upstream_port, int hold_ms, const std::atomic<bool> *stop)
{
    // The relay owns the client descriptor and closes it on each way out, also when the server
    // cannot be reached.
    int server = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(upstream_port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(server, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(client);
        close(server);
        return;
    }
    std::string held;
    gint64 release_at = 0;
    bool proceeded = false;
    char buf[65536];
    while (!*stop) {
        struct pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        // At most 100 ms, so that a stop is noticed soon. With bytes held the wait shrinks to the
        // time left, 30 ms for instance; the floor of 0 matters because poll takes a negative
        // time-out as endless.
        int wait = 100;
        if (!held.empty())
            wait = int(std::max<gint64>(0, std::min<gint64>(100, release_at - now_ms())));
        if (poll(fds, 2, wait) < 0)
            break;
        // Hang-ups and errors are read too: the read then reports the end and breaks the loop,
        // where ignoring them would make poll return at once again and again.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = read(client, buf, sizeof buf);
            if (n <= 0 || write(server, buf, size_t(n)) != n)
                break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = read(server, buf, sizeof buf);
            if (n <= 0)
                break;
            std::string chunk(buf, size_t(n));
            if (!proceeded) {
                size_t at = chunk.find("<proceed");
                if (at != std::string::npos) {
                    proceeded = true;
                    // The tag itself passes at once: of "<proceed/>AB" the first ten bytes go out
                    // and "AB" is held.
                    size_t end = chunk.find('>', at);
                    end = end == std::string::npos ? chunk.size() : end + 1;
                    if (write(client, chunk.data(), end) != ssize_t(end))
                        break;
                    held = chunk.substr(end);
                    release_at = now_ms() + hold_ms;
                    continue;
                }
                if (write(client, buf, size_t(n)) != n)
                    break;
            } else {
                // Later bytes keep going through the buffer even after the release, which
                // preserves their order. The release time is then past, so they leave in the same
                // round and the stall happens once per connection.
                held += chunk;
            }
        }
        if (!held.empty() && now_ms() >= release_at) {
            if (write(client, held.data(), held.size()) != ssize_t(held.size()))
                break;
            held.clear();
        }
    }
    close(client);
    close(server);
}

} // namespace

StallingProxy::StallingProxy(int upstream_port, int hold_ms) : upstream_(upstream_port), hold_ms_(hold_ms)
{
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    // The kernel picks the port here as well; if a step fails, port() stays 0.
    if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 && listen(listen_fd_, 8) == 0 &&
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&at), &len) == 0)
        port_ = ntohs(at.sin_port);
    // Started last, since serve() uses the listening socket; port() is already settled when the
    // constructor returns.
    acceptor_ = std::thread([this] { serve(); });
}

StallingProxy::~StallingProxy()
{
    // The order matters: the flag ends both kinds of loop, and the acceptor is joined before the
    // relays are walked because serve() appends to that vector without a lock. The relays also
    // point at the flag, so they must end before the object does.
    stop_ = true;
    acceptor_.join();
    for (std::thread &t : relays_)
        t.join();
    close(listen_fd_);
}

void StallingProxy::serve()
{
    while (!stop_) {
        struct pollfd fd = {listen_fd_, POLLIN, 0};
        // The time-out keeps the thread from sitting in accept, where it would not see the flag.
        if (poll(&fd, 1, 100) <= 0)
            continue;
        int client = accept(listen_fd_, nullptr, nullptr);
        if (client >= 0)
            relays_.emplace_back(relay, client, upstream_, hold_ms_, &stop_);
    }
}

std::string min_median_max(std::vector<double> v)
{
    if (v.empty())
        return "-";
    // Sorts the function's own copy; the caller's values keep their run order, which the pairing
    // of ratios needs. An even count averages the middle two: 4, 1, 3, 2 gives 1.0/2.5/4.0.
    std::sort(v.begin(), v.end());
    double median = v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    char buf[96];
    g_snprintf(buf, sizeof buf, "%.1f/%.1f/%.1f", v.front(), median, v.back());
    return buf;
}

void print_side_by_side(const std::string &title, const Figures &a, const char *a_name,
                        const Figures &b, const char *b_name)
{
    printf("%s (min/median/max)\n", title.c_str());
    for (const auto &[key, av] : a.values) {
        auto it = b.values.find(key);
        if (it == b.values.end()) {
            printf("  %-22s %s %s\n", key.c_str(), a_name, min_median_max(av).c_str());
            continue;
        }
        std::vector<double> ratios;
        // Pairs by position, up to the shorter side, and leaves out divisors that are not
        // positive. 10 and 30 against 5 and 10 give ratios 2 and 3, printed as 2.00/2.50/3.00; the
        // median is taken over the ratios, not from the two medians.
        for (size_t i = 0; i < av.size() && i < it->second.size(); i++)
            if (it->second[i] > 0)
                ratios.push_back(av[i] / it->second[i]);
        char r[96] = "-";
        if (!ratios.empty()) {
            // Ratios read better with two decimals.
            std::sort(ratios.begin(), ratios.end());
            double med = ratios.size() % 2 == 1 ? ratios[ratios.size() / 2]
                                                : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
            g_snprintf(r, sizeof r, "%.2f/%.2f/%.2f", ratios.front(), med, ratios.back());
        }
        printf("  %-22s %s %-24s %s %-24s ratio %s\n", key.c_str(), a_name, min_median_max(av).c_str(),
               b_name, min_median_max(it->second).c_str(), r);
    }
    fflush(stdout);
}

bool run_child(const std::vector<std::string> &argv, Figures &into)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    gchar *out = nullptr;
    gint status = 0;
    GError *error = nullptr;
    // Only standard output is captured; the child's errors go to this process's own. The program
    // is not searched for in PATH.
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr,
                      &status, &error)) {
        fprintf(stderr, "%s\n", error->message);
        g_error_free(error);
        return false;
    }
    std::string text = out != nullptr ? out : "";
    g_free(out);
    std::string last;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("result ", 0) == 0)
            last = line;
    // A non-zero exit, a signal or a missing "result " line fails the run before any figure is
    // added.
    if (!g_spawn_check_wait_status(status, nullptr) || last.empty()) {
        fprintf(stderr, "%s failed:\n%s\n", argv[0].c_str(), text.c_str());
        return false;
    }
    std::istringstream fields(last.substr(7));
    for (std::string f; fields >> f;) {
        size_t eq = f.find('=');
        // "wall=12.5" adds 12.5 under "wall"; the GLib parser expects a decimal point whatever the
        // locale.
        if (eq != std::string::npos)
            into.add(f.substr(0, eq), g_ascii_strtod(f.c_str() + eq + 1, nullptr));
    }
    return true;
}

} // namespace ostrel_bench

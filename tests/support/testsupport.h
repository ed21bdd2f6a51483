/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

#include <glib.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ostrel_test {

// Every test executable fails a test on a warning or critical that the test did not declare:
// GLib's (any domain, the toolkit's too) and the core's warning, error and fatal debug lines.
// Outside a running test (before the tests start, after they end, in a forked child) such a
// message ends the process with status 1. A test declares a message it provokes on purpose
// with an ExpectLog that lives while the message may come.
enum class LogLevel {
    Warning,  // GLib warning, core warning
    Critical, // GLib critical, core fatal (the front end logs GLib criticals at that level)
    Error,    // GLib error, core error
};

class ExpectLog {
public:
    enum Need {
        Required, // the test fails when the object ends without the message having come
        Optional, // the message may come, any number of times
    };
    // domain: the GLib log domain or the core's debug category ("" for GLib's nameless
    // domain); domain and pattern are globs (* and ?), the pattern over the whole text
    // without its final line feed.
    ExpectLog(std::string domain, LogLevel level, std::string pattern, Need need = Required);
    ~ExpectLog();
    ExpectLog(const ExpectLog &) = delete;
    ExpectLog &operator=(const ExpectLog &) = delete;
    // How many matching messages came so far.
    int count() const;

private:
    std::string domain_, pattern_;
    LogLevel level_;
    Need need_;
    int seen_ = 0;
    friend struct LogGuard;
};

// How much slower code runs in this build than in the normal one: the sanitizer build
// checks every access and unwinds the stack of every allocation. A wall-clock bound on work
// the main loop does itself scales with it; a bound on waiting for something does not.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 2;
#else
constexpr int kSlowdown = 1;
#endif

// A folder under the test's private temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs the default main context until pred() holds or timeout_ms of real time pass; time
// in which this thread waited for a processor (a busy machine) does not count.
bool run_until(const std::function<bool()> &pred, int timeout_ms = 5000);

// Runs the default main context for about ms milliseconds, counted as run_until counts.
void run_for(int ms);

std::string read_file(const std::string &path);
// The names in a folder, sorted (none when it cannot be read).
std::vector<std::string> dir_entries(const std::string &dir);
void write_file(const std::string &path, const std::string &contents);
// Removes a file, or a folder with everything in it (links, not what they point at).
void remove_tree(const std::string &path);
// A file of size bytes of noise, the same for the same size.
void write_noise_file(const std::string &path, size_t size);
// The SHA-256 of a file's bytes, in hex.
std::string file_sha256(const std::string &path);

// KEY=VALUE lines of a file such as the demo world's env file.
std::map<std::string, std::string> read_env_file(const std::string &path);

// The processes (other than this one) whose environment holds the entry "NAME=value".
std::vector<int> processes_with_env(const std::string &entry);

// Runs a program to its end with extra environment entries; its standard output followed
// by its standard error. status gets the exit status, or -1 when it did not exit normally
// (killed, or stopped after timeout_s seconds).
std::string run_program(const std::vector<std::string> &args, int *status = nullptr,
                        const std::map<std::string, std::string> &env = {}, int timeout_s = 120);

// The source tree and the installation tree of this build.
std::string source_dir();
std::string tree_dir();

// Microseconds this thread has spent so far ready to run while the processor was busy with
// other work (the kernel's scheduler statistics; 0 where it keeps none).
gint64 thread_wait_us();

// Real time less the time this thread waited for a processor, in microseconds: on a busy
// machine a time-out, or how long a call took, then measures this thread's own time.
gint64 usable_time_us();

// Records the longest gap between ticks of a short timer on the default main context: how
// long the loop was kept from running anything else. The time the thread waited for a
// processor on a busy machine is no stall of the loop and is left out.
class StallMeter {
public:
    StallMeter()
    {
        reset();
        id_ = g_timeout_add(2, &StallMeter::tick, this);
    }
    ~StallMeter() { g_source_remove(id_); }
    StallMeter(const StallMeter &) = delete;
    StallMeter &operator=(const StallMeter &) = delete;
    gint64 longest_ms() const { return longest_ / 1000; }
    void reset()
    {
        longest_ = 0;
        last_ = g_get_monotonic_time();
        last_wait_ = thread_wait_us();
    }

private:
    static gboolean tick(gpointer p)
    {
        auto *self = static_cast<StallMeter *>(p);
        gint64 now = g_get_monotonic_time(), wait = thread_wait_us();
        gint64 gap = (now - self->last_) - (wait - self->last_wait_);
        if (gap > self->longest_)
            self->longest_ = gap;
        self->last_ = now;
        self->last_wait_ = wait;
        return G_SOURCE_CONTINUE;
    }
    guint id_ = 0;
    gint64 last_ = 0, last_wait_ = 0;
    gint64 longest_ = 0;
};

} // namespace ostrel_test

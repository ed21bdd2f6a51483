/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */

// Linked into every test executable: GLib's messages reach it through the log writer, the
// core's debug lines through logguard_core.cpp. It installs itself before main runs, so
// test programs with a main of their own get it too.

#include "logguard.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace ostrel_test {

namespace {

// Fails a test when a GLib warning, critical or error, or a message passed to log_guard_report,
// arrives without a matching ExpectLog. Both routes ask LogGuard::claim first and call
// LogGuard::unexpected when nothing claims the message. ExpectLog objects enter and leave the
// shared list in their constructor and destructor, under the mutex that also covers their counts.
// The phase goes from Before to Running to Ended on gtest's program events and decides whether an
// unclaimed message becomes a test failure or ends the process.
enum class Phase { Before, Running, Ended };

const char *level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Warning: return "warning";
    case LogLevel::Critical: return "critical";
    case LogLevel::Error: return "error";
    }
    return "?";
}

// Strips every trailing line feed and carriage return, so "lost\r\n" and "lost" match the same
// pattern; null text becomes an empty string.
std::string without_final_newline(const char *text)
{
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace

struct LogGuard {
    std::mutex lock;
    std::vector<ExpectLog *> expected; // newest last
    std::atomic<Phase> phase{Phase::Before};
    std::atomic<pid_t> program_pid{0};

    static LogGuard &get()
    {
        static auto *guard = new LogGuard; // outlives every static destructor that logs
        return *guard;
    }

    // Searches from the newest declaration back and counts the message on the first match alone.
    // With two live objects for one message, the newer goes to 1 and the older stays at 0, which
    // fails the older if it is Required.
    bool claim(const std::string &domain, LogLevel level, const std::string &text)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
            ExpectLog *e = *it;
            if (e->level_ == level && g_pattern_match_simple(e->domain_.c_str(), domain.c_str()) &&
                g_pattern_match_simple(e->pattern_.c_str(), text.c_str())) {
                e->seen_++;
                return true;
            }
        }
        return false;
    }

    void unexpected(const std::string &domain, LogLevel level, const std::string &text)
    {
        std::string what = std::string("unexpected ") + level_name(level) + " [" + domain + "] " + text;
        // A forked child inherits Running, but a failure recorded there would stay in the child's
        // memory, so the pid has to match as well. _exit runs no exit handlers and flushes no
        // streams, hence the explicit flushes.
        if (phase != Phase::Running || getpid() != program_pid) {
            fflush(stdout);
            fprintf(stderr, "%s\n(outside a running test: ending the process with status 1)\n",
                    what.c_str());
            fflush(stderr);
            _exit(1);
        }
        ADD_FAILURE() << what
                      << "\n(declare it with ostrel_test::ExpectLog if the test provokes it)";
    }
};

void log_guard_report(const char *domain, LogLevel level, const char *text)
{
    LogGuard &g = LogGuard::get();
    std::string d = domain != nullptr ? domain : "";
    std::string t = without_final_newline(text);
    if (!g.claim(d, level, t))
        g.unexpected(d, level, t);
}

ExpectLog::ExpectLog(std::string domain, LogLevel level, std::string pattern, Need need)
    : domain_(std::move(domain)), pattern_(std::move(pattern)), level_(level), need_(need)
{
    LogGuard &g = LogGuard::get();
    std::lock_guard<std::mutex> hold(g.lock);
    g.expected.push_back(this);
}

ExpectLog::~ExpectLog()
{
    LogGuard &g = LogGuard::get();
    {
        std::lock_guard<std::mutex> hold(g.lock);
        // Removal goes by address, so objects may end in any order. Once off the list, this object
        // is out of claim's reach, so seen_ is read below without the lock.
        std::erase(g.expected, this);
    }
    if (need_ == Required && seen_ == 0)
        ADD_FAILURE() << "the expected " << level_name(level_) << " [" << domain_ << "] \""
                      << pattern_ << "\" never came";
}

int ExpectLog::count() const
{
    std::lock_guard<std::mutex> hold(LogGuard::get().lock);
    return seen_;
}

namespace {

GLogWriterOutput write_log(GLogLevelFlags flags, const GLogField *fields, gsize n_fields, gpointer)
{
    LogLevel level;
    if (flags & G_LOG_LEVEL_ERROR)
        level = LogLevel::Error;
    else if (flags & G_LOG_LEVEL_CRITICAL)
        level = LogLevel::Critical;
    else if (flags & G_LOG_LEVEL_WARNING)
        level = LogLevel::Warning;
    else
        return g_log_writer_default(flags, fields, n_fields, nullptr);

    const char *domain = nullptr;
    const char *message = nullptr;
    for (gsize i = 0; i < n_fields; i++) {
        if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0)
            domain = static_cast<const char *>(fields[i].value);
        else if (g_strcmp0(fields[i].key, "MESSAGE") == 0)
            message = static_cast<const char *>(fields[i].value);
    }
    LogGuard &g = LogGuard::get();
    std::string d = domain != nullptr ? domain : "";
    std::string t = without_final_newline(message);
    if (g.claim(d, level, t))
        return G_LOG_WRITER_HANDLED;
    // The default writer runs before unexpected, which may end the process; a claimed message has
    // returned already and prints nothing.
    g_log_writer_default(flags, fields, n_fields, nullptr);
    g.unexpected(d, level, t);
    return G_LOG_WRITER_HANDLED;
}

class PhaseListener : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest &) override
    {
        // Program start comes before the global environments are set up, so messages from their
        // SetUp count as inside the run.
        LogGuard::get().program_pid = getpid();
        LogGuard::get().phase = Phase::Running;
    }
    void OnTestProgramEnd(const ::testing::UnitTest &) override
    {
        LogGuard::get().phase = Phase::Ended;
    }
};

// Dynamic initialisation runs this before main. GLib accepts a writer function only once per
// program, and gtest takes ownership of the listener.
const bool installed = [] {
    g_log_set_writer_func(write_log, nullptr, nullptr);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PhaseListener);
    return true;
}();

} // namespace

} // namespace ostrel_test

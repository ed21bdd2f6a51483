/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <vector>

typedef struct _GSubprocess GSubprocess;

namespace ostrel_test {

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

// Runs the default main context until pred() holds or timeout_ms of real time pass.
bool run_until(const std::function<bool()> &pred, int timeout_ms = 5000);

// Runs the default main context for about ms milliseconds.
void run_for(int ms);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &contents);

// The source tree and the installation tree of this build.
std::string source_dir();
std::string tree_dir();

// A line-driven helper program (the XMPP bot of tools/): commands go to its standard input,
// and each is done once the program prints "ok <command>"; its output goes to a log file.
class Bot {
public:
    Bot() = default;
    ~Bot() { stop(); }
    Bot(const Bot &) = delete;
    Bot &operator=(const Bot &) = delete;
    bool start(const std::vector<std::string> &argv, const std::string &log);
    // Sends one command and waits until it is done; a failure is added to the test.
    bool operator()(const std::string &command, int timeout_ms = 20000);
    // Sends "quit" and waits for the program to end.
    void stop();
    std::string output() const;

private:
    GSubprocess *proc_ = nullptr;
    std::string log_;
};

} // namespace ostrel_test

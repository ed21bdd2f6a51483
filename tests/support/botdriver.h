/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

#include <gio/gio.h>

#include <string>

namespace ostrel_test {

// The project's scripted XMPP member (tools/xmppbot) as a child process, driven line by line on
// its standard input while the test's main loop runs. Its output goes to a log file.
class BotDriver {
public:
    BotDriver() = default;
    ~BotDriver() { stop(); }
    BotDriver(const BotDriver &) = delete;
    BotDriver &operator=(const BotDriver &) = delete;

    bool start(const std::string &bot, int port, const std::string &domain, const std::string &ca,
               const std::string &log);
    // Sends one command and waits until the bot reports it done.
    bool operator()(const std::string &command, int timeout_ms = 20000);
    // Runs the loop until the bot's output holds text (after what earlier waits found).
    bool wait_for_output(const std::string &text, int timeout_ms = 20000);
    // The first output line that starts with prefix, or "".
    std::string line_starting(const std::string &prefix) const;
    std::string output() const;
    void stop();

private:
    GSubprocess *proc_ = nullptr;
    std::string log_;
};

} // namespace ostrel_test

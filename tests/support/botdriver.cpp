/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "botdriver.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace ostrel_test {

// Runs the bot as a child process and talks to it over two separate channels: commands go down its
// stdin pipe, and replies are read from the log file that receives its stdout. start() has to
// succeed first, since without a process operator() returns false and stop() does nothing. Waiting
// for output rereads the log while run_until() keeps the main loop going. stop() asks the bot to
// quit and kills it only when that takes too long.
bool BotDriver::start(const std::string &bot, int port, const std::string &domain, const std::string &ca,
                      const std::string &log)
{
    log_ = log;
    GSubprocessLauncher *l = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDIN_PIPE);
    g_subprocess_launcher_set_stdout_file_path(l, log.c_str());
    g_subprocess_launcher_set_stderr_file_path(l, (log + ".err").c_str());
    GError *error = nullptr;
    std::string p = std::to_string(port);
    proc_ = g_subprocess_launcher_spawn(l, &error, bot.c_str(), "--server", "127.0.0.1", "--port", p.c_str(),
                                        "--domain", domain.c_str(), "--ca", ca.c_str(), nullptr);
    g_object_unref(l);
    if (proc_ == nullptr) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return false;
    }
    return true;
}

bool BotDriver::operator()(const std::string &command, int timeout_ms)
{
    if (proc_ == nullptr)
        return false;
    std::string line = command + "\n";
    GOutputStream *in = g_subprocess_get_stdin_pipe(proc_);
    if (!g_output_stream_write_all(in, line.data(), line.size(), nullptr, nullptr, nullptr) ||
        !g_output_stream_flush(in, nullptr, nullptr))
        return false;
    // The newline makes the whole line count: "ok join a\n" is not found in "ok join ab\n".
    bool ok = wait_for_output("ok " + command + "\n", timeout_ms);
    if (!ok)
        ADD_FAILURE() << "the bot did not do: " << command << "\n" << output() << read_file(log_ + ".err");
    return ok;
}

bool BotDriver::wait_for_output(const std::string &text, int timeout_ms)
{
    return run_until([&] { return output().find(text) != std::string::npos; }, timeout_ms);
}

std::string BotDriver::line_starting(const std::string &prefix) const
{
    std::string all = output();
    for (size_t pos = 0; pos < all.size();) {
        size_t end = all.find('\n', pos);
        // A last line without its newline may still be in the middle of being written, so it is
        // not returned.
        if (end == std::string::npos)
            break;
        if (all.compare(pos, prefix.size(), prefix) == 0)
            return all.substr(pos, end - pos);
        pos = end + 1;
    }
    return std::string();
}

std::string BotDriver::output() const
{
    return read_file(log_);
}

void BotDriver::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (proc_ == nullptr)
        return;
    GOutputStream *in = g_subprocess_get_stdin_pipe(proc_);
    std::string quit = "quit\n";
    g_output_stream_write_all(in, quit.data(), quit.size(), nullptr, nullptr, nullptr);
    g_output_stream_close(in, nullptr, nullptr);
    bool exited = false;
    // A lambda without captures can serve as a C callback, so the flag travels as user data. The
    // result arrives through the main loop, which is why the waits below run it.
    g_subprocess_wait_async(proc_, nullptr,
                            [](GObject *, GAsyncResult *, gpointer done) { *static_cast<bool *>(done) = true; },
                            &exited);
    if (!run_until([&] { return exited; }, 5000)) {
        g_subprocess_force_exit(proc_);
        run_until([&] { return exited; }, 5000);
    }
    g_clear_object(&proc_);
}

} // namespace ostrel_test

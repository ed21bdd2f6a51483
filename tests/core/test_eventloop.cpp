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
#include <corvax/debug.h>
#include <corvax/eventloop.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "coretest.h"

namespace {

// A table that records every call it gets.
std::vector<std::string> log;

// Logs data as text, so callers must pass a C string. The ids 11, 22 and 33 differ between the
// recorders, so a result shows which slot answered.
guint rec_timeout_add(guint ms, GSourceFunc, gpointer data)
{
    log.push_back("timeout_add " + std::to_string(ms) + " " + static_cast<const char *>(data));
    return 11;
}
gboolean rec_timeout_remove(guint id)
{
    log.push_back("timeout_remove " + std::to_string(id));
    return TRUE;
}
guint rec_input_add(int fd, CorvaxInputCondition cond, CorvaxInputFunction, gpointer)
{
    log.push_back("input_add " + std::to_string(fd) + " " + std::to_string(int(cond)));
    return 22;
}
gboolean rec_input_remove(guint id)
{
    log.push_back("input_remove " + std::to_string(id));
    return TRUE;
}
// Gives the error through the pointer and 0 as the result, so a test can tell the two apart.
int rec_get_error(int fd, int *error)
{
    log.push_back("input_get_error " + std::to_string(fd));
    *error = 5;
    return 0;
}
guint rec_timeout_add_seconds(guint s, GSourceFunc, gpointer)
{
    log.push_back("timeout_add_seconds " + std::to_string(s));
    return 33;
}
// The recorders never call back, so tick and on_input only fill the parameters.
gboolean tick(gpointer) { return FALSE; }
void on_input(gpointer, gint, CorvaxInputCondition) {}

using EventLoop = CoreTest;

TEST_F(EventLoop, EveryCallGoesThroughTheTableReadAtCallTime)
{
    log.clear();
    CorvaxEventLoopUiOps full = {rec_timeout_add, rec_timeout_remove, rec_input_add, rec_input_remove,
                                 rec_get_error, rec_timeout_add_seconds};
    // Four of the six slots are given; the language sets the rest to null, which is what the
    // fallback part below needs.
    CorvaxEventLoopUiOps minimal = {rec_timeout_add, rec_timeout_remove, rec_input_add, rec_input_remove};
    corvax_eventloop_set_ui_ops(&full);

    // Each call is wrapped to return a guint so that one loop can compare them all. The last case
    // folds two values into one: result 0 and error 5 give 0 * 100 + 5 = 5.
    const struct {
        std::function<guint()> call;
        guint result;
        const char *logged;
    } cases[] = {
        {[] { return corvax_timeout_add(250, tick, (gpointer) "d"); }, 11, "timeout_add 250 d"},
        {[] { return corvax_timeout_add_seconds(3, tick, (gpointer) "d"); }, 33, "timeout_add_seconds 3"},
        {[] { return guint(corvax_timeout_remove(11)); }, TRUE, "timeout_remove 11"},
        {[] { return corvax_input_add(4, CorvaxInputCondition(CORVAX_INPUT_READ | CORVAX_INPUT_WRITE), on_input, nullptr); },
         22, "input_add 4 3"},
        {[] { return guint(corvax_input_remove(22)); }, TRUE, "input_remove 22"},
        {[] { int e = 0; int r = corvax_input_get_error(9, &e); return guint(r * 100 + e); }, 5, "input_get_error 9"},
    };
    for (const auto &c : cases) {
        // Emptied for each case, so a size of 1 proves that the call reached one slot, and that
        // one once.
        log.clear();
        EXPECT_EQ(c.call(), c.result) << c.logged;
        ASSERT_EQ(log.size(), 1u) << c.logged;
        EXPECT_EQ(log[0], c.logged);
    }

    // Swapping the table takes effect at once; missing slots fall back.
    corvax_eventloop_set_ui_ops(&minimal);
    log.clear();
    // With no slot for seconds the call goes to timeout_add in milliseconds: 2 becomes 2000, and
    // the id is that recorder's 11.
    EXPECT_EQ(corvax_timeout_add_seconds(2, tick, (gpointer) "s"), 11u);
    EXPECT_EQ(log, (std::vector<std::string>{"timeout_add 2000 s"}));
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int err = -1;
    // With no slot for it the error is asked of the socket itself. A fresh pair has none, and err
    // starts at -1 to show that 0 was really written.
    EXPECT_EQ(corvax_input_get_error(sv[0], &err), 0);
    EXPECT_EQ(err, 0);
    close(sv[0]);
    close(sv[1]);
}

std::vector<std::string> printed;
gboolean ui_enabled = TRUE;
// Joins level, category and text with bars; a null category leaves its field empty.
void ui_print(CorvaxDebugLevel level, const char *category, const char *text)
{
    printed.push_back(std::to_string(int(level)) + "|" + (category ? category : "") + "|" + text);
}
gboolean ui_is_enabled(void) { return ui_enabled; }

TEST(Debug, LinesGoToTheDebugTableWhileItIsEnabled)
{
    CorvaxDebugUiOps ops = {ui_print, ui_is_enabled};
    corvax_debug_set_ui_ops(&ops);
    printed.clear();
    ui_enabled = TRUE;
    ExpectLog error("cat", LogLevel::Error, "100%");
    ExpectLog warning("w", LogLevel::Warning, "x");
    corvax_debug_info("cat", "n=%d\n", 5);
    // The percent sign travels as an argument, not as the format, and must arrive unchanged.
    corvax_debug_error("cat", "%s", "100%");
    corvax_debug(CORVAX_DEBUG_WARNING, "w", "x");
    // The text arrives formatted, with its newline only where the caller gave one.
    EXPECT_EQ(printed, (std::vector<std::string>{"2|cat|n=5\n", "4|cat|100%", "3|w|x"}));
    ui_enabled = FALSE;
    // Nothing is added once the table says it is disabled, so the count stays at three.
    corvax_debug_misc("cat", "hidden\n");
    EXPECT_EQ(printed.size(), 3u);
    // ops is a local and this test has no fixture to clear the table, so it must be taken out
    // before returning.
    corvax_debug_set_ui_ops(nullptr);
    EXPECT_EQ(corvax_debug_get_ui_ops(), nullptr);
}

TEST(Debug, ConsoleOutputWhenEnabled)
{
    corvax_debug_set_ui_ops(nullptr);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    // Keeps the real stderr, so that it can be put back once the pipe has caught the output.
    int saved = dup(STDERR_FILENO);
    dup2(pipefd[1], STDERR_FILENO);
    corvax_debug_info("quiet", "not shown\n");
    corvax_debug_set_enabled(TRUE);
    corvax_debug_info("loud", "shown %d\n", 1);
    corvax_debug_set_enabled(FALSE);
    // Flushed before stderr is restored; text still buffered would otherwise miss the pipe.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // With stderr restored this is the last write end, so the read below ends even when nothing
    // was printed.
    close(pipefd[1]);
    char buf[512] = {};
    // One read after all the writing is enough, as the few lines fit in the pipe. A failed read
    // gives an empty string.
    ssize_t n = read(pipefd[0], buf, sizeof buf - 1);
    close(pipefd[0]);
    std::string out(buf, n > 0 ? size_t(n) : 0);
    EXPECT_EQ(out.find("not shown"), std::string::npos);
    EXPECT_NE(out.find("loud: shown 1\n"), std::string::npos) << out;
}

} // namespace

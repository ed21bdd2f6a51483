/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */

// The core's side of the log guard, linked into the tests that use the core: its warning,
// error and fatal debug lines reach the guard whether or not any output shows them.

#include "logguard.h"

#include <corvax/debug.h>

#include <cstring>

namespace ostrel_test {

namespace {

void watch(CorvaxDebugLevel level, const char *category, const char *text, gpointer)
{
    LogLevel l = level == CORVAX_DEBUG_WARNING ? LogLevel::Warning
                 : level == CORVAX_DEBUG_ERROR ? LogLevel::Error
                                               : LogLevel::Critical;
    // The front end passes GLib's nameless domain on as "g_log".
    if (category != nullptr && strcmp(category, "g_log") == 0)
        category = "";
    log_guard_report(category, l, text);
}

const bool installed = [] {
    corvax_debug_set_watcher(watch, nullptr);
    return true;
}();

} // namespace

} // namespace ostrel_test

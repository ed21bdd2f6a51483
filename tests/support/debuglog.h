/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// The core's debug lines as a test reads them, for tests that link the core. One log per
// process: installing it takes the debug UI slot.

#include <corvax/debug.h>

#include <string>
#include <vector>

namespace ostrel_test {

class DebugLog {
public:
    struct Line {
        CorvaxDebugLevel level;
        std::string category, text;
    };

    static void install()
    {
        static CorvaxDebugUiOps ops = {print, enabled, nullptr, nullptr, nullptr, nullptr};
        corvax_debug_set_ui_ops(&ops);
    }
    static void clear() { lines().clear(); }
    // The lines that hold the text, at the level (CORVAX_DEBUG_ALL: any level).
    static int count(const std::string &text, CorvaxDebugLevel level = CORVAX_DEBUG_ALL)
    {
        int n = 0;
        for (const Line &l : lines())
            if ((level == CORVAX_DEBUG_ALL || l.level == level) && l.text.find(text) != std::string::npos)
                n++;
        return n;
    }
    static bool has(const std::string &text, CorvaxDebugLevel level = CORVAX_DEBUG_ALL)
    {
        return count(text, level) > 0;
    }
    static std::string all()
    {
        std::string out;
        for (const Line &l : lines())
            out += l.category + ": " + l.text;
        return out;
    }

private:
    static std::vector<Line> &lines()
    {
        static std::vector<Line> l;
        return l;
    }
    static void print(CorvaxDebugLevel level, const char *category, const char *text)
    {
        lines().push_back({level, category != nullptr ? category : "", text != nullptr ? text : ""});
    }
    static gboolean enabled() { return TRUE; }
};

} // namespace ostrel_test

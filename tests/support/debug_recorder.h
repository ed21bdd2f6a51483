/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

/* Keeps the core's debug lines while it lives, as "<level> <category>: <text>", in the place of
 * the debug window, which a test of another module does not run. */

#include <corvax/debug.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ostrel_test {

class DebugRecorder {
public:
    DebugRecorder() : previous_(corvax_debug_get_ui_ops())
    {
        current() = this;
        corvax_debug_set_ui_ops(&ops_);
    }
    ~DebugRecorder()
    {
        corvax_debug_set_ui_ops(previous_);
        current() = nullptr;
    }
    DebugRecorder(const DebugRecorder &) = delete;
    DebugRecorder &operator=(const DebugRecorder &) = delete;

    const std::vector<std::string> &lines() const { return lines_; }
    void clear()
    {
        lines_.clear();
        raw_.clear();
    }
    bool has(const std::string &line) const
    {
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    // Lines of one category at one level or above.
    std::vector<std::string> of(const std::string &category, int min_level) const
    {
        std::vector<std::string> out;
        for (const Line &l : raw_)
            if (l.category == category && l.level >= min_level)
                out.push_back(l.text);
        return out;
    }

private:
    struct Line {
        int level;
        std::string category, text;
    };
    static DebugRecorder *&current()
    {
        static DebugRecorder *recorder = nullptr;
        return recorder;
    }
    static void print(CorvaxDebugLevel level, const char *category, const char *text)
    {
        DebugRecorder *r = current();
        if (r == nullptr)
            return;
        std::string cat = category != nullptr ? category : "";
        r->lines_.push_back(std::to_string(int(level)) + " " + cat + ": " + text);
        r->raw_.push_back({int(level), cat, text});
    }
    static gboolean enabled(void) { return TRUE; }

    CorvaxDebugUiOps ops_ = {print, enabled, nullptr, nullptr, nullptr, nullptr};
    CorvaxDebugUiOps *previous_;
    std::vector<std::string> lines_;
    std::vector<Line> raw_;
};

} // namespace ostrel_test

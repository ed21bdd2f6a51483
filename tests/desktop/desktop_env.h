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
#pragma once

// The desktop glue set up as start-up sets it up, once for the whole run, from an
// installation folder of its own that holds the crash-report module.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desktop_test {

// Set up after the core (the tray tests' environment) and cleaned up before it quits.
class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// The private installation folder of the run (the crash-report module in it, no spell
// checker).
std::string install_dir();

struct SenderResult {
    int status = -1;      // exit status of the sender
    std::string output;   // its first line: "answer N" or "error CODE TEXT"
};
// Starts this program as another process that sends one message to the message window
// (see the platform peer's "send" mode) and serves the main loop until it ends.
SenderResult send_from_outside(const std::vector<std::string> &args);

} // namespace desktop_test

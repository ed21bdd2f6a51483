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

/* The other process of the cross-process tests: this test program started again with
 * "--peer <mode> [args]". */

#include <glib.h>

#include <string>
#include <vector>

namespace platform_test {

// Runs a peer mode; returns the exit status. Called by main() before GoogleTest starts.
int run_peer(int argc, char **argv);

// Starts this program as a peer and returns its pid; the peer's stdout goes to a pipe
// whose first line (the peer says "ready ...") is returned in *ready.
GPid start_peer(const std::vector<std::string> &args, std::string *ready);

// Kills a peer (signal) and waits for it; returns its wait status.
int stop_peer(GPid pid, int sig);
// Waits for a peer to end by itself; returns its wait status, or -1 after timeout_ms.
int wait_peer(GPid pid, int timeout_ms);

} // namespace platform_test

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

#include "testsupport.h"

namespace ostrel_test {

// Hands one message to the guard: claimed by a declared ExpectLog, or a failure.
void log_guard_report(const char *domain, LogLevel level, const char *text);

} // namespace ostrel_test

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// For tests that link the front end: the world layer started as the program's start-up
// starts it, last in the UI initialisation, here always with --quiet.

#include "ostrel.h"
#include "testsupport.h"

namespace ostrel_test {

inline bool start_world_layer()
{
    // The world layer listens to "send-message", which the conversation module registers;
    // this build has no conversation module yet, so the core reports the signal missing.
    ExpectLog no_conversations("signals", LogLevel::Error, "Signal data for send-message not found!");
    static char arg0[] = "ostrel", arg1[] = "--quiet";
    static char *argv[] = {arg0, arg1, nullptr};
    return ostrel_init(2, argv);
}

} // namespace ostrel_test

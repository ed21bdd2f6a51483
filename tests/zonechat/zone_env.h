/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

/* The conversation windows with the world layer (conv_env started with it), the world's web
 * services pointed at the web-service stand-in, and the member "bob" signed on with a
 * loopback account that is the world account's. The 3D client stand-in runs when a test
 * starts it. */

#include "client3d_control.h"
#include "conv_env.h"
#include "webworld_fixture.h"

#include <memory>
#include <string>

namespace zone_test {

world_test::WebWorld &web();

/* The 3D client stand-in as a process of its own, told where the tray's window is. */
class Client3D {
public:
    /* geometry: of its screen window, "<w>x<h>+<x>+<y>". */
    explicit Client3D(const std::string &geometry = "640x480+300+200");
    ~Client3D();
    bool ok() const { return control_ != nullptr && control_->ok(); }
    ostrel_test::Client3DControl &control() { return *control_; }
    /* What it received, one "recv <dwData> <text>" line each. */
    std::string log() const;
    bool received(const std::string &text, int timeout_ms = 5000) const;
    /* Ends it and waits until it is gone. */
    void quit();

private:
    std::string dir_;
    GPid pid_ = 0;
    bool running_ = false;
    std::unique_ptr<ostrel_test::Client3DControl> control_;
};

/* The member "bob" of the world, signed on; the zone chat and its window go with the test. */
class WorldChatTest : public conv_test::ConvTest {
protected:
    void SetUp() override;
    void TearDown() override;
    /* The member's address for a world name ("alice" -> "alice@<IM server>"). */
    static std::string address(const std::string &name);
};

} // namespace zone_test

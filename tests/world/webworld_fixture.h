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

// The web-service stand-in as a separate process, for one test.

#include <glib.h>

#include <string>

namespace world_test {

class WebWorld {
public:
    // Starts tools/webworld with the members file of the source tree (or the one given).
    explicit WebWorld(const std::string &members = {});
    ~WebWorld();
    WebWorld(const WebWorld &) = delete;
    WebWorld &operator=(const WebWorld &) = delete;

    bool ok() const { return port_ != 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT/"
    std::string prefix() const;

    // GET /__control/<what>?<query> synchronously; the body of the answer.
    std::string control(const std::string &what, const std::string &query = {});
    std::string requests() { return control("requests"); }
    std::string analytics() { return control("analytics"); }
    void rule(const std::string &page, const std::string &mode, const std::string &extra = {});
    // How many logged requests went to this page.
    int count(const std::string &page);

private:
    GPid pid_ = 0;
    int port_ = 0;
};

// A URL-escaped query value.
std::string esc(const std::string &value);

} // namespace world_test

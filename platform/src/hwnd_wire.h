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

/* The hidden windows' wire format (described in platform/hwnd.h), on its own so that the
 * parser of what other processes send can be exercised without sockets; not installed. */

#include "platform/hwnd.h"

#include <string>

namespace plat_hwnd_wire {

constexpr guint16 kVersion = 1;
constexpr guint16 kFlagWait = 1;
constexpr gsize kRequestHeader = 50;
constexpr gsize kAnswerLen = 16;
constexpr gsize kMaxName = 255;
constexpr gsize kMaxData = 1u << 20;
constexpr guint16 kStatusDelivered = 0, kStatusNoWindow = 1, kStatusRefused = 2, kStatusUnknownMessage = 3;

struct Request {
    guint16 flags = 0;
    PlatHwnd target = 0;
    guint32 msg = 0;
    guint64 wparam = 0;
    gint64 lparam = 0;
    guint64 dw_data = 0;
    std::string name;
    std::string data;
};

std::string encode(const Request &r);

enum class Parse { MORE, DONE, BAD };
// Parses a request from the bytes read so far: MORE until it is whole, BAD for anything that
// cannot become one (also for bytes after it).
Parse decode(const std::string &bytes, Request &r);

std::string encode_answer(guint16 status, PlatLResult result);
// FALSE for bytes that are no answer of this version; the status and result otherwise.
bool decode_answer(const std::string &bytes, guint16 *status, PlatLResult *result);

} // namespace plat_hwnd_wire

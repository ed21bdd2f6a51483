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
// What another process writes to a hidden window's socket, from the frame to the command: the
// request parser fed whole and a byte at a time (as reads deliver it), the same bytes read as
// an answer, and a copy-data text taken apart as the callback window does and made fit for
// the log.

#include "hwnd_wire.h"
#include "ostrel_commands.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace plat_hwnd_wire;

void check_command(const gchar *text)
{
    OstrelClientCommand cmd;
    ostrel_parseClientCommand(text, &cmd);
    bool cut = cmd.kind == OSTREL_CLIENT_ROOM || cmd.kind == OSTREL_CLIENT_TELL;
    if ((cut && cmd.user != nullptr && strlen(cmd.user) > 22) || (cmd.url != nullptr && strlen(cmd.url) > 500))
        abort();
    ostrel_clearClientCommand(&cmd);

    // The log sees valid UTF-8 without a control character, and not much of it.
    gchar *shown = ostrel_bridgeLogText(text);
    size_t len = strlen(shown);
    if (!g_utf8_validate(shown, -1, nullptr) || len > 200 + 6 + 3)
        abort();
    for (size_t i = 0; i < len; i++)
        if (static_cast<guchar>(shown[i]) < 0x20 || shown[i] == 0x7f)
            abort();
    g_free(shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    Request whole;
    Parse state = decode(bytes, whole);

    // A byte at a time, the first whole request is the one seen at once.
    std::string buf;
    Request piecewise;
    Parse so_far = Parse::MORE;
    for (size_t i = 0; i < size && so_far == Parse::MORE; i++) {
        buf += bytes[i];
        so_far = decode(buf, piecewise);
    }
    if (state == Parse::DONE &&
        (so_far != Parse::DONE || piecewise.name != whole.name || piecewise.data != whole.data ||
         piecewise.msg != whole.msg || piecewise.target != whole.target))
        abort();
    if (state == Parse::DONE && encode(whole) != bytes)
        abort();

    guint16 status = 0;
    PlatLResult result = 0;
    decode_answer(bytes, &status, &result);

    // The callback window takes copy-data as text only when it ends within the bytes sent.
    if (state == Parse::DONE && whole.msg == PLAT_WM_COPYDATA && whole.name.empty() &&
        memchr(whole.data.data(), '\0', whole.data.size()) != nullptr)
        check_command(whole.data.c_str());
    check_command(bytes.c_str());
    return 0;
}

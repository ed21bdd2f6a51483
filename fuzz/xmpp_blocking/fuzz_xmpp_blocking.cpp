/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The server's block list and its pushes, as the XMPP protocol reads them, and the command
// written back from what was read.

#include "blocking.h"

#include "fuzz_stanza.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::unique_ptr<gloox::Tag> stanza = ostrel_fuzz::parse_stanza(data, size);
    if (stanza == nullptr)
        return 0;
    for (const gloox::Tag *payload : stanza->children()) {
        vexo::BlockingCommand cmd(payload);
        if (!cmd.items().empty() && cmd.items().size() > vexo::BlockingCommand::kMaxItems)
            abort();
        gloox::Tag *out = cmd.tag();
        if (out != nullptr) {
            // What is written reads back the same.
            vexo::BlockingCommand again(out);
            if (again.items() != cmd.items() || again.kind() != cmd.kind())
                abort();
            delete out;
        }
    }
    return 0;
}

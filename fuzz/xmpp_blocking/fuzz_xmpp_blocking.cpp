/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The server's block list and its pushes, as the XMPP protocol reads them, and the command
// written back from what was read.

#include "blocking.h"

#include <gloox/parser.h>
#include <gloox/taghandler.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Catch : gloox::TagHandler {
    gloox::Tag *tag = nullptr;
    ~Catch() override { delete tag; }
    void handleTag(gloox::Tag *t) override
    {
        delete tag;
        tag = t->clone();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Catch c;
    gloox::Parser parser(&c);
    std::string in(reinterpret_cast<const char *>(data), size);
    parser.feed(in);
    if (c.tag == nullptr)
        return 0;
    for (const gloox::Tag *payload : c.tag->children()) {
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

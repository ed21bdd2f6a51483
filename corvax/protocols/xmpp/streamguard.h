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

// Bounds on what the server's XML stream may make gloox build. gloox keeps every stanza it
// is given as a tree and walks it recursively (copies, serialising, freeing), so a stanza
// nested a few ten thousand levels deep overflows the stack, and one that never ends grows
// without limit. The guard sits between the decrypted stream and gloox's parser: elements
// nested more than kMaxDepth levels below the stream element lose their tags (their text
// stays), and a stanza of more than kMaxStanza bytes is dropped whole.

#include <gloox/client.h>

#include <cstddef>
#include <string>

namespace vexo {

class StreamGuard {
public:
    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxStanza = 8u << 20;

    // Takes the next bytes of the stream; returns what may go on to the parser.
    std::string filter(const std::string &in);
    // A new connection: the next bytes start a new stream.
    void reset();

    // Stanzas dropped, stanzas that lost tags, and tags left out so far; the caller logs them.
    size_t dropped() const { return dropped_; }
    size_t flattened_stanzas() const { return flattened_stanzas_; }
    size_t flattened() const { return flattened_; }

private:
    enum class State { Text, Open, Tag, Pi, Bang, Comment, Cdata, Decl };
    void take(const char *bytes, size_t len);
    void end_tag_token(std::string &out);
    void end_token(std::string &out);
    void emit(std::string &out, const char *bytes, size_t len);
    void emit_token(std::string &out);
    void enter_stanza();
    void leave_stanza(std::string &out);

    State state_ = State::Text;
    std::string tok_;       // the markup token being read, '<' included
    bool tok_cut_ = false;  // tok_ outgrew a stanza: only its start and end are kept
    char quote_ = 0;        // the quote open inside a tag, or 0
    int depth_ = 0;         // open elements, the stream element included
    bool in_stanza_ = false;
    std::string stanza_;    // what the current stanza lets through so far
    size_t stanza_in_ = 0;  // bytes of the current stanza read so far
    bool dropping_ = false;
    size_t stanza_flattened_ = 0; // tags the current stanza lost
    size_t dropped_ = 0;
    size_t flattened_stanzas_ = 0;
    size_t flattened_ = 0;
};

// A gloox client whose parser sees the stream through a StreamGuard; what it leaves out is
// logged as a warning through gloox's log.
class GuardedClient : public gloox::Client {
public:
    GuardedClient(const gloox::JID &jid, const std::string &password, int port = -1)
        : gloox::Client(jid, password, port)
    {
    }

    void handleReceivedData(const gloox::ConnectionBase *connection, const std::string &data) override;
    void handleDecryptedData(const gloox::TLSBase *base, const std::string &data) override;
    void handleDecompressedData(const std::string &data) override;
    void handleConnect(const gloox::ConnectionBase *connection) override;

private:
    std::string guarded(const std::string &data);

    StreamGuard guard_;
};

} // namespace vexo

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
#include "streamguard.h"

#include <cstring>

namespace vexo {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The element name at the start of a tag token ("<name ..." or "</name>").
std::string tag_name(const std::string &tok)
{
    size_t i = tok.size() > 1 && tok[1] == '/' ? 2 : 1;
    size_t start = i;
    while (i < tok.size() && !is_space(tok[i]) && tok[i] != '/' && tok[i] != '>')
        i++;
    return tok.substr(start, i - start);
}

bool ends_with(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

} // namespace

void StreamGuard::reset()
{
    *this = StreamGuard();
}

void StreamGuard::emit(std::string &out, const char *bytes, size_t len)
{
    if (!in_stanza_)
        out.append(bytes, len);
    else if (!dropping_)
        stanza_.append(bytes, len);
}

// A token cut for its length never goes on; the stanza it belongs to is dropped.
void StreamGuard::emit_token(std::string &out)
{
    if (!tok_cut_)
        emit(out, tok_.data(), tok_.size());
    else if (in_stanza_)
        dropping_ = true;
}

void StreamGuard::enter_stanza()
{
    in_stanza_ = true;
    stanza_.clear();
    stanza_in_ = tok_.size();
    dropping_ = tok_cut_ || stanza_in_ > kMaxStanza;
}

void StreamGuard::leave_stanza(std::string &out)
{
    if (dropping_)
        dropped_++;
    else
        out += stanza_;
    if (stanza_flattened_ > 0 && !dropping_)
        flattened_stanzas_++;
    flattened_ += stanza_flattened_;
    stanza_flattened_ = 0;
    // A rare large stanza should not keep its memory for the rest of the session.
    if (stanza_.capacity() > 65536)
        std::string().swap(stanza_);
    else
        stanza_.clear();
    in_stanza_ = false;
    stanza_in_ = 0;
    dropping_ = false;
}

// A whole tag is in tok_: decide what becomes of it and follow the nesting.
void StreamGuard::end_tag_token(std::string &out)
{
    bool closing = tok_.size() > 1 && tok_[1] == '/';
    bool empty = !closing && ends_with(tok_, "/>");
    if (closing) {
        if (depth_ == 0) {
            emit_token(out);  // nonsense; the parser says so
            return;
        }
        if (depth_ > kMaxDepth + 1)
            stanza_flattened_++;
        else
            emit_token(out);
        depth_--;
        if (depth_ == 1 && in_stanza_)
            leave_stanza(out);
        return;
    }
    // The stream header, again after TLS and authentication: a new stream, no element.
    std::string name = depth_ <= 1 ? tag_name(tok_) : std::string();
    if (depth_ <= 1 && (name == "stream" || (name.size() > 7 && name.compare(name.size() - 7, 7, ":stream") == 0))) {
        depth_ = 1;
        if (!tok_cut_)
            out += tok_;
        return;
    }
    if (depth_ == 1)
        enter_stanza();
    int level = depth_ + 1;
    if (level > kMaxDepth + 1)
        stanza_flattened_++;
    else
        emit_token(out);
    if (!empty)
        depth_ = level;
    else if (depth_ == 1 && in_stanza_)
        leave_stanza(out);
}

void StreamGuard::end_token(std::string &out)
{
    if (state_ == State::Tag)
        end_tag_token(out);
    else
        emit_token(out);
    state_ = State::Text;
    tok_.clear();
    tok_cut_ = false;
}

void StreamGuard::take(const char *bytes, size_t len)
{
    tok_.append(bytes, len);
    if (in_stanza_ && (stanza_in_ += len) > kMaxStanza)
        dropping_ = true;
    // A token longer than any stanza may be: keep its start (the name) and its end only.
    if (tok_.size() > kMaxStanza + 1024) {
        tok_.erase(512, tok_.size() - 516);
        tok_cut_ = true;
    }
}

std::string StreamGuard::filter(const std::string &in)
{
    std::string out;
    const char *p = in.data();
    const char *end = p + in.size();
    while (p < end) {
        if (state_ == State::Text) {
            const char *lt = static_cast<const char *>(memchr(p, '<', size_t(end - p)));
            const char *stop = lt != nullptr ? lt : end;
            size_t n = size_t(stop - p);
            if (in_stanza_ && (stanza_in_ += n) > kMaxStanza)
                dropping_ = true;
            emit(out, p, n);
            p = stop;
            if (lt != nullptr) {
                tok_.assign(1, '<');
                state_ = State::Open;
                p++;
                if (in_stanza_ && ++stanza_in_ > kMaxStanza)
                    dropping_ = true;
            }
            continue;
        }
        if (state_ == State::Tag) {
            // Inside a tag only quotes and its end matter: take the run before them at once.
            const char *q = p;
            if (quote_ != 0) {
                q = static_cast<const char *>(memchr(p, quote_, size_t(end - p)));
                q = q != nullptr ? q : end;
            } else {
                while (q < end && *q != '>' && *q != '"' && *q != '\'')
                    q++;
            }
            take(p, size_t(q - p));
            p = q;
            if (p == end)
                continue;
        }
        char c = *p++;
        take(&c, 1);
        switch (state_) {
        case State::Open:
            state_ = c == '?' ? State::Pi : c == '!' ? State::Bang : State::Tag;
            quote_ = 0;
            if (c == '>') {
                state_ = State::Decl;  // "<>": nonsense, passed on for the parser to refuse
                end_token(out);
            }
            continue;
        case State::Bang:
            if (tok_ == "<!--")
                state_ = State::Comment;
            else if (tok_ == "<![CDATA[")
                state_ = State::Cdata;
            else if (c == '>')
                end_token(out);
            else if (strncmp("<!--", tok_.c_str(), tok_.size()) != 0 &&
                     strncmp("<![CDATA[", tok_.c_str(), tok_.size()) != 0)
                state_ = State::Decl;
            continue;
        case State::Tag:
            if (quote_ != 0) {
                if (c == quote_)
                    quote_ = 0;
            } else if (c == '"' || c == '\'') {
                quote_ = c;
            } else if (c == '>') {
                end_token(out);
            }
            continue;
        case State::Pi:
            if (tok_.size() >= 4 && ends_with(tok_, "?>"))
                end_token(out);
            continue;
        case State::Comment:
            if (tok_.size() >= 7 && ends_with(tok_, "-->"))
                end_token(out);
            continue;
        case State::Cdata:
            if (tok_.size() >= 12 && ends_with(tok_, "]]>"))
                end_token(out);
            continue;
        case State::Decl:
            if (c == '>')
                end_token(out);
            continue;
        case State::Text:
            break;
        }
    }
    return out;
}

std::string GuardedClient::guarded(const std::string &data)
{
    size_t dropped = guard_.dropped(), flattened = guard_.flattened_stanzas(), tags = guard_.flattened();
    std::string out = guard_.filter(data);
    if (guard_.dropped() > dropped)
        logInstance().warn(gloox::LogAreaClassParser,
                           "A stanza larger than " + std::to_string(StreamGuard::kMaxStanza) + " bytes was dropped");
    if (guard_.flattened_stanzas() > flattened)
        logInstance().warn(gloox::LogAreaClassParser,
                           "A stanza nested more than " + std::to_string(StreamGuard::kMaxDepth) +
                               " levels deep lost " + std::to_string(guard_.flattened() - tags) + " tags");
    return out;
}

void GuardedClient::handleReceivedData(const gloox::ConnectionBase *connection, const std::string &data)
{
    // Encrypted or compressed bytes come back through the handlers below.
    if (m_encryptionActive || m_compressionActive)
        gloox::Client::handleReceivedData(connection, data);
    else
        gloox::Client::handleReceivedData(connection, guarded(data));
}

void GuardedClient::handleDecryptedData(const gloox::TLSBase *base, const std::string &data)
{
    if (m_compressionActive)
        gloox::Client::handleDecryptedData(base, data);
    else
        gloox::Client::handleDecryptedData(base, guarded(data));
}

void GuardedClient::handleDecompressedData(const std::string &data)
{
    gloox::Client::handleDecompressedData(guarded(data));
}

void GuardedClient::handleConnect(const gloox::ConnectionBase *connection)
{
    guard_.reset();
    gloox::Client::handleConnect(connection);
}

} // namespace vexo

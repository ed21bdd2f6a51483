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
// A contact's formatted message as it reaches the program: the input is the XHTML-IM body of a
// message on the server's stream, which passes the stream guard and gloox's parser, becomes
// gloox's XHTML-IM extension and is read into the core's markup. The same bytes also go
// through as the stream's own stanzas, and the other way, as markup of the core turned into
// XHTML-IM.

#include "jabber.h"
#include "streamguard.h"

#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>
#include <gloox/xhtmlim.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Reader : gloox::TagHandler {
    void handleTag(gloox::Tag *tag) override
    {
        const gloox::Tag *html = tag->findChild("html");
        if (html == nullptr)
            return;
        gloox::XHtmlIM ext(html);
        std::string markup = vexo::markup_from_xhtml(ext.xhtml());
        // What the reader makes is markup the view can take: valid UTF-8 throughout.
        if (!g_utf8_validate(markup.data(), gssize(markup.size()), nullptr))
            abort();
    }
};

// Through the guard into gloox's parser in pieces, as reads deliver them. The guard only
// ever leaves bytes out.
void read_stream(const std::string &stream)
{
    vexo::StreamGuard guard;
    Reader reader;
    gloox::Parser parser(&reader);
    size_t passed = 0;
    for (size_t at = 0; at < stream.size(); at += 509) {
        std::string piece = guard.filter(stream.substr(at, 509));
        passed += piece.size();
        if (passed > std::min(at + 509, stream.size()))
            abort();
        if (parser.feed(piece) >= 0)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string body(reinterpret_cast<const char *>(data), size);
    std::string stream = "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
                         "version='1.0'><message from='a@b/c' type='chat'><body>hi</body>"
                         "<html xmlns='http://jabber.org/protocol/xhtml-im'>"
                         "<body xmlns='http://www.w3.org/1999/xhtml'>" +
                         body + "</body></html></message>";
    read_stream(stream);
    // And the bytes as the stream itself, stanzas of their own after the header.
    read_stream("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>" + body);

    if (g_utf8_validate(body.data(), gssize(body.size()), nullptr))
        delete vexo::xhtml_from_markup(body);
    return 0;
}

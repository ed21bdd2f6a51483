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
#include "filetransfer.h"

#include "gioconnection.h"
#include "jabber.h"
#include "rawext.h"

#include <corvax/debug.h>
#include <corvax/privacy.h>

#include <gio/gio.h>
#include <gloox/error.h>
#include <gloox/iq.h>
#include <gloox/rostermanager.h>

#include <functional>
#include <set>

namespace vexo {

namespace {

// The ids of the four request payloads handled here. The constructor registers one RawExt under
// each, and replies are read back with the same id, so they must differ from one another and from
// other ids above ExtUser in this client.
constexpr int kExtS5b = gloox::ExtUser + 60;
constexpr int kExtIbbOpen = gloox::ExtUser + 61;
constexpr int kExtIbbData = gloox::ExtUser + 62;
constexpr int kExtIbbClose = gloox::ExtUser + 63;
// Bytes of the file in one in-band block, before base64. A full block of 4096 bytes becomes 4 *
// 1366 = 5464 characters of text in the stanza.
constexpr int kIbbBlock = 4096;
// In-band blocks that may be unanswered at once. With full blocks at most 4 * 4096 = 16384 bytes
// of the file are on their way, which keeps the shared server connection free for chat.
constexpr int kIbbWindow = 4;
// Size of each transfer's buffer. An in-band block is read into the same buffer, so kIbbBlock must
// not exceed it.
constexpr gsize kChunk = 65536;
// Applies to the connect and to each wait of the handshake; take_connection() lifts it before the
// file flows.
constexpr guint kConnectTimeoutS = 10;
// How long an accepted offer may wait for the peer to open a stream.
constexpr guint kStreamWaitS = 60;
// Offers waiting for the member's answer at once; more are refused.
constexpr size_t kMaxOffers = 16;
// File reads and writes yield to main-loop sources of default priority, so a fast transfer does
// not starve the rest of the program.
constexpr int kBulkPriority = G_PRIORITY_LOW;

// The modules that still exist. A core transfer can outlive its module, so of() looks the pointer
// in xfer->data up here before using it.
std::set<FileTransfers *> g_alive;

// Builds the XPath gloox matches stanzas with: "open" and a namespace NS give
// "/iq/open[@xmlns='NS']".
std::string filter_for(const char *element, const std::string &ns)
{
    return std::string("/iq/") + element + "[@xmlns='" + ns + "']";
}

std::string random_sid()
{
    // The prefix and two 8-digit hex numbers take 6 + 16 = 22 characters, so the id fits with its
    // terminator.
    char buf[40];
    g_snprintf(buf, sizeof buf, "ostrel%08x%08x", g_random_int(), g_random_int());
    return buf;
}

const RawExt *raw(const gloox::IQ &iq, int type)
{
    // The cast holds because the constructor registers these ids with RawExt alone. The result is
    // null when the stanza has no such payload.
    return static_cast<const RawExt *>(iq.findExtension(type));
}

} // namespace

// One transfer of the session, keyed by its stream id.
struct Transfer {
    // The module whose map holds this transfer. Asynchronous callbacks hold a Weak instead of a
    // strong pointer, so leaving the map is enough to let the transfer die.
    FileTransfers *owner = nullptr;
    CorvaxXfer *xfer = nullptr;  // with a reference of ours
    std::string sid;
    gloox::JID peer;  // full address
    bool outgoing = false;
    // Both ends hash the stream id and these two addresses into the SOCKS5 destination, so they
    // must be the same strings on each side. That is why offer() settles the peer's resource
    // before it fills them in.
    std::string initiator, target;  // full addresses, for the SOCKS5 destination
    std::string offer_id;           // the peer's offer, to answer (receive)
    bool offer_s5b = false, offer_ibb = false;
    // A received file goes Choosing, Waiting, Streaming. A sent one goes Choosing, Offered,
    // Waiting, Streaming, and skips Waiting when the peer picks the in-band method at once. Over
    // can follow any of them and is final; late callbacks test the stage to find out that they no
    // longer matter.
    enum class Stage { Choosing, Offered, Waiting, Streaming, Over } stage = Stage::Choosing;
    // SOCKS5
    std::vector<ft::StreamHost> hosts;  // offered to us (receive) or by us (send)
    // Index of the next entry of hosts to dial when receiving; it moves on before each attempt.
    size_t next_host = 0;
    std::string hosts_iq;  // the peer's host list, to answer (receive)
    GCancellable *cancel = nullptr;
    GSocketConnection *conn = nullptr;
    GSocketService *service = nullptr;
    // At most four are kept. The first one carries the file and the others stay open until the
    // transfer is destroyed.
    std::vector<GSocketConnection *> direct;  // checked connections to our listener
    // Peers' connections to our listener still in their handshake, and whether the peer
    // already said it uses our listener: its word can come before our reply's write is done.
    int direct_pending = 0;
    // Set by s5b_used() and read by the handshake callbacks, so that whichever comes last starts
    // the file.
    bool direct_used = false;
    std::string leftover;                     // bytes read past the handshake
    std::vector<char> buf;
    // In-band
    bool ibb = false;
    // When receiving, this is replaced by the size the peer names in its open request.
    int block = kIbbBlock;
    // Sixteen bits on purpose: in-band sequence numbers run from 0 to 65535 and then start again
    // at 0, which the type does by itself.
    guint16 seq_in = 0, seq_out = 0;
    // Blocks sent and not yet answered, or -1 once the close request has been sent.
    int in_flight = 0;
    bool eof = false;
    guint timer = 0;

    // Runs when the last TransferPtr goes. Callbacks of operations still under way then find their
    // Weak empty, free it and return.
    ~Transfer()
    {
        if (timer != 0)
            g_source_remove(timer);
        // Cancelling first makes pending connects, reads and writes finish early instead of
        // waiting for their time-outs.
        if (cancel != nullptr) {
            g_cancellable_cancel(cancel);
            g_object_unref(cancel);
        }
        drop(&conn);
        for (GSocketConnection *c : direct)
            drop(&c);
        if (service != nullptr) {
            g_socket_service_stop(service);
            g_socket_listener_close(G_SOCKET_LISTENER(service));
            g_object_unref(service);
        }
        // The core may keep its object longer than this one, so the back pointer is cleared before
        // our reference is given up; of() then returns null for it.
        if (xfer != nullptr) {
            xfer->data = nullptr;
            corvax_xfer_unref(xfer);
        }
    }

    // Closes the socket itself and does not just release it, since a pending operation can hold
    // another reference that would keep the connection open. Null is accepted, and the pointer is
    // null afterwards.
    static void drop(GSocketConnection **c)
    {
        if (*c == nullptr)
            return;
        g_socket_close(g_socket_connection_get_socket(*c), nullptr);
        g_clear_object(c);
    }
};

namespace {

using TransferPtr = std::shared_ptr<Transfer>;
using Weak = std::weak_ptr<Transfer>;

// ---- the core's side ------------------------------------------------------------------------

TransferPtr of(CorvaxXfer *xfer)
{
    // xfer->data holds the module and not the transfer. The transfer is looked up by its core
    // object, so one that was already removed gives null and the operation does nothing.
    auto *owner = static_cast<FileTransfers *>(xfer->data);
    if (owner == nullptr || g_alive.count(owner) == 0)
        return nullptr;
    return owner->find(xfer);
}

// The core calls this when the transfer may begin: a file to send now has its name and size, and a
// file to receive was accepted by the member.
void op_init(CorvaxXfer *xfer)
{
    if (TransferPtr t = of(xfer)) {
        if (t->outgoing)
            t->owner->offer(t);
        else
            t->owner->accept_offer(t);
    }
}

void op_denied(CorvaxXfer *xfer)
{
    if (TransferPtr t = of(xfer))
        t->owner->decline_offer(t);
}

void op_cancel(CorvaxXfer *xfer)
{
    if (TransferPtr t = of(xfer))
        t->owner->stop(t);
}

void op_end(CorvaxXfer *xfer)
{
    if (TransferPtr t = of(xfer))
        t->owner->remove(t);
}

// The slots go by position: the third is left empty, and the last two both lead to op_cancel, so a
// cancel from either end gets the same clean-up.
const CorvaxXferVexoOps kOps = {op_init, op_denied, nullptr, op_end, op_cancel, op_cancel};

// ---- SOCKS5 on GIO --------------------------------------------------------------------------

// One handshake on a connection, as the client (we connect to a stream host) or as the
// server (a peer connected to our listener). Holds the transfer weakly.
struct Handshake {
    // Weak, so that a slow peer cannot keep a finished transfer alive. A handshake owns itself: it
    // is deleted in handshake_end(), or in handshake_step() when the transfer is gone.
    Weak t;
    bool client = true;
    std::string dest;
    GSocketConnection *conn = nullptr;
    // Bytes received but not yet parsed, and the message being written. The asynchronous write
    // does not copy its data, so out must stay unchanged until handshake_written() runs.
    std::string in, out;
    // Position in the exchange. A client writes at steps 0 and 2 and reads at 1 and 3; a server
    // does the reverse. Step 4 means success for both.
    int step = 0;
    char rbuf[512];
    std::function<void(const TransferPtr &, Handshake *)> ok;
    std::function<void(const TransferPtr &)> failed;

    // Closes the connection unless ok took it with take_connection(), which leaves null here.
    ~Handshake() { g_clear_object(&conn); }
};

void handshake_step(Handshake *h);

// Calls one of the two callbacks, if the transfer still exists, and then deletes h. Callers must
// return at once and not touch h again.
void handshake_end(Handshake *h, bool ok)
{
    TransferPtr t = h->t.lock();
    if (t != nullptr) {
        if (ok && h->ok)
            h->ok(t, h);
        else if (!ok && h->failed)
            h->failed(t);
    }
    delete h;
}

void handshake_written(GObject *src, GAsyncResult *res, gpointer data)
{
    auto *h = static_cast<Handshake *>(data);
    GError *error = nullptr;
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(src), res, nullptr, &error)) {
        g_error_free(error);
        handshake_end(h, false);
        return;
    }
    h->step++;
    handshake_step(h);
}

void handshake_read(GObject *src, GAsyncResult *res, gpointer data)
{
    auto *h = static_cast<Handshake *>(data);
    GError *error = nullptr;
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(src), res, &error);
    // Zero means the peer closed in the middle of the handshake and counts as a failure. No error
    // is set in that case, which g_clear_error() accepts.
    if (n <= 0) {
        g_clear_error(&error);
        handshake_end(h, false);
        return;
    }
    // Appends, because one message may arrive in several pieces; handshake_step() parses the whole
    // of what has gathered.
    h->in.append(h->rbuf, size_t(n));
    handshake_step(h);
}

void handshake_write(Handshake *h, std::string bytes, GCancellable *cancel)
{
    h->out = std::move(bytes);
    g_output_stream_write_all_async(g_io_stream_get_output_stream(G_IO_STREAM(h->conn)), h->out.data(),
                                    h->out.size(), G_PRIORITY_DEFAULT, cancel, handshake_written, h);
}

// Client: greeting, method reply, request, connect reply. Server: greeting, method reply,
// request, reply.
void handshake_step(Handshake *h)
{
    // A cancelled transfer ends here without either callback, so no fallback is started for a file
    // nobody wants any more.
    TransferPtr t = h->t.lock();
    if (t == nullptr || g_cancellable_is_cancelled(t->cancel)) {
        delete h;
        return;
    }
    // What the parsers return: the number of bytes consumed, 0 when the message is not complete
    // yet, or a negative number when it is malformed or refused.
    long used = 0;
    std::string addr;
    if (h->client) {
        switch (h->step) {
        case 0:
            handshake_write(h, ft::socks5_greeting(), t->cancel);
            return;
        case 1:
            used = ft::socks5_parse_method_reply(h->in);
            break;
        case 2:
            handshake_write(h, ft::socks5_request(h->dest), t->cancel);
            return;
        case 3:
            used = ft::socks5_parse_connect_reply(h->in);
            break;
        default:
            handshake_end(h, true);
            return;
        }
    } else {
        switch (h->step) {
        case 0:
            used = ft::socks5_parse_greeting(h->in);
            break;
        case 1:
            // The length is given because the second byte is zero and would end a C string. The
            // two bytes are SOCKS version 5 and method 0, no authentication.
            handshake_write(h, std::string("\x05\x00", 2), t->cancel);
            return;
        case 2:
            used = ft::socks5_parse_request(h->in, &addr);
            // The destination is the hash of stream id and addresses, so a connection that asks
            // for another one does not belong to this transfer and is turned away.
            if (used > 0 && addr != h->dest)
                used = -1;
            break;
        case 3:
            handshake_write(h, ft::socks5_reply(h->dest), t->cancel);
            return;
        default:
            handshake_end(h, true);
            return;
        }
    }
    if (used < 0) {
        handshake_end(h, false);
        return;
    }
    if (used == 0) {
        // Reads more and parses the same step again. If a 5-byte message comes as 2 and then 3
        // bytes, the first pass returns 0 and leaves in alone, and the second consumes all five.
        g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(h->conn)), h->rbuf,
                                  sizeof h->rbuf, G_PRIORITY_DEFAULT, t->cancel, handshake_read, h);
        return;
    }
    // Removes just the parsed message; bytes of the next one that came along stay in place, and
    // the next step parses them without another read.
    h->in.erase(0, size_t(used));
    h->step++;
    handshake_step(h);
}

void dialled(GObject *src, GAsyncResult *res, gpointer data)
{
    auto *h = static_cast<Handshake *>(data);
    GError *error = nullptr;
    h->conn = g_socket_client_connect_finish(G_SOCKET_CLIENT(src), res, &error);
    if (h->conn == nullptr) {
        corvax_debug_info(kDebugCategory, "Stream host unreachable: %s\n", error->message);
        g_error_free(error);
        handshake_end(h, false);
        return;
    }
    handshake_step(h);
}

// Connects to a stream host and runs the client handshake.
void dial(const TransferPtr &t, const ft::StreamHost &host, std::function<void(const TransferPtr &, Handshake *)> ok,
          std::function<void(const TransferPtr &)> failed)
{
    // Belongs to the asynchronous connect from here on. Exactly one of ok and failed runs later,
    // or neither when the transfer has gone or the handshake is cancelled.
    auto *h = new Handshake;
    h->t = t;
    h->dest = ft::socks5_destination(t->sid, t->initiator, t->target);
    h->ok = std::move(ok);
    h->failed = std::move(failed);
    GSocketClient *client = g_socket_client_new();
    g_socket_client_set_timeout(client, kConnectTimeoutS);
    GSocketConnectable *where = g_network_address_new(host.host.c_str(), guint16(host.port));
    g_socket_client_connect_async(client, where, t->cancel, dialled, h);
    // The pending connect holds its own references, so ours can go at once.
    g_object_unref(where);
    g_object_unref(client);
}

// A connection's socket after its handshake: no time-out while the file flows.
GSocketConnection *take_connection(Handshake *h)
{
    GSocketConnection *c = h->conn;
    // Moves ownership to the caller; without this the handshake's destructor would release the
    // connection as well.
    h->conn = nullptr;
    // A peer that pauses for more than ten seconds in the middle of a file must not be cut off by
    // the time-out meant for connecting.
    g_socket_set_timeout(g_socket_connection_get_socket(c), 0);
    return c;
}

// Runs for each connection to our listener. Being able to connect proves nothing yet: a connection
// counts once its handshake has named this transfer's destination.
gboolean incoming(GSocketService *, GSocketConnection *conn, GObject *, gpointer data)
{
    auto *weak = static_cast<Weak *>(data);
    TransferPtr t = weak->lock();
    if (t == nullptr)
        return FALSE;
    auto *h = new Handshake;
    h->t = t;
    h->client = false;
    h->dest = ft::socks5_destination(t->sid, t->initiator, t->target);
    // The service drops its own reference after the signal, so the handshake takes one.
    h->conn = G_SOCKET_CONNECTION(g_object_ref(conn));
    g_socket_set_timeout(g_socket_connection_get_socket(conn), kConnectTimeoutS);
    // Counted before the first step, so s5b_direct_ready() can tell "nobody came" from "somebody
    // is still shaking hands". Both callbacks below take it back before they ask
    // s5b_direct_ready() again.
    t->direct_pending++;
    h->ok = [](const TransferPtr &t, Handshake *h) {
        t->direct_pending--;
        // A fifth finished connection is not taken over and closes when the handshake is deleted.
        if (t->direct.size() < 4)
            t->direct.push_back(take_connection(h));
        if (t->direct_used)
            t->owner->s5b_direct_ready(t);
    };
    // If the peer already said it uses our listener and this was its last open attempt,
    // s5b_direct_ready() now falls back to the in-band stream.
    h->failed = [](const TransferPtr &t) {
        t->direct_pending--;
        if (t->direct_used)
            t->owner->s5b_direct_ready(t);
    };
    handshake_step(h);
    return TRUE;
}

// ---- the file's bytes over a SOCKS5 connection ---------------------------------------------

void read_more(const TransferPtr &t);

void on_read(GObject *src, GAsyncResult *res, gpointer data)
{
    // Each asynchronous call gets its own Weak on the heap, freed by its callback, because GIO
    // passes just a plain pointer. The read is finished before the transfer is tested, so that an
    // error it carries is freed.
    auto *weak = static_cast<Weak *>(data);
    TransferPtr t = weak->lock();
    delete weak;
    GError *error = nullptr;
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(src), res, &error);
    if (t == nullptr || t->stage != Transfer::Stage::Streaming) {
        g_clear_error(&error);
        return;
    }
    if (n < 0) {
        std::string why = std::string("The connection was lost: ") + error->message;
        g_error_free(error);
        t->owner->fail(t, why);
        return;
    }
    if (n == 0) {
        // The sender closed: whole or not, the core decides.
        corvax_xfer_end(t->xfer);
        return;
    }
    // Stores the bytes first and then looks at the stage again: the core can end or cancel the
    // transfer inside the call, and another read would then be wrong.
    if (!corvax_xfer_write_file(t->xfer, reinterpret_cast<const guchar *>(t->buf.data()), gsize(n)) ||
        t->stage != Transfer::Stage::Streaming)
        return;
    // The bytes_sent field counts received bytes here. A known size ends the file without waiting
    // for the peer to close; with size 0 the close of the connection is the end.
    if (t->xfer->size > 0 && t->xfer->bytes_sent >= t->xfer->size) {
        corvax_xfer_end(t->xfer);
        return;
    }
    read_more(t);
}

// One read at a time: on_read() asks for the next one after the buffer has been stored, so buf is
// not overwritten too early.
void read_more(const TransferPtr &t)
{
    g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(t->conn)), t->buf.data(), t->buf.size(),
                              kBulkPriority, t->cancel, on_read, new Weak(t));
}

void write_more(const TransferPtr &t);

void on_closed(GObject *src, GAsyncResult *res, gpointer data)
{
    auto *weak = static_cast<Weak *>(data);
    TransferPtr t = weak->lock();
    delete weak;
    // The result of the close is ignored: every byte was handed to the socket before, and the
    // transfer ends either way.
    g_io_stream_close_finish(G_IO_STREAM(src), res, nullptr);
    if (t != nullptr && t->stage == Transfer::Stage::Streaming)
        corvax_xfer_end(t->xfer);
}

void on_written(GObject *src, GAsyncResult *res, gpointer data)
{
    auto *weak = static_cast<Weak *>(data);
    TransferPtr t = weak->lock();
    delete weak;
    GError *error = nullptr;
    gboolean ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(src), res, nullptr, &error);
    if (t == nullptr || t->stage != Transfer::Stage::Streaming) {
        g_clear_error(&error);
        return;
    }
    if (!ok) {
        std::string why = std::string("The connection was lost: ") + error->message;
        g_error_free(error);
        t->owner->fail(t, why);
        return;
    }
    write_more(t);
}

// Reads the next piece of the file and writes it whole; on_written() calls back here, so buf is
// refilled only after the previous write is done. A file of 100000 bytes read in full pieces goes
// out as 65536, then 34464, and then the read that returns 0 starts the close.
void write_more(const TransferPtr &t)
{
    gssize n = corvax_xfer_read_file(t->xfer, reinterpret_cast<guchar *>(t->buf.data()), t->buf.size());
    // A negative count means the core could not read the file. Nothing more is sent, and the
    // core's own cancel does the clean-up.
    if (n < 0 || t->stage != Transfer::Stage::Streaming)
        return;
    if (n == 0) {
        g_io_stream_close_async(G_IO_STREAM(t->conn), G_PRIORITY_DEFAULT, t->cancel, on_closed, new Weak(t));
        return;
    }
    g_output_stream_write_all_async(g_io_stream_get_output_stream(G_IO_STREAM(t->conn)), t->buf.data(), gsize(n),
                                    kBulkPriority, t->cancel, on_written, new Weak(t));
}

// Used by all four paths, sending and receiving, socket and in-band. The stage is set before the
// core is told, because the core can call back at once; callers must check that it is still
// Streaming before they move bytes.
void start_streaming(const TransferPtr &t)
{
    t->stage = Transfer::Stage::Streaming;
    if (t->timer != 0) {
        g_source_remove(t->timer);
        t->timer = 0;
    }
    // The core gets -1 in place of a descriptor, since this module moves the bytes itself through
    // the core's read and write functions.
    corvax_xfer_start(t->xfer, -1, nullptr, 0);
}

gboolean stream_wait_over(gpointer data)
{
    auto *weak = static_cast<Weak *>(data);
    TransferPtr t = weak->lock();
    if (t != nullptr) {
        // The source ends with this call. Clearing the id first keeps the destructor from removing
        // a source that is already on its way out.
        t->timer = 0;
        t->owner->fail(t, "The peer did not start sending the file.");
    }
    return G_SOURCE_REMOVE;
}

// Replaces a timer that is still running, so a transfer has one deadline at a time. The destroy
// function frees the Weak both when the timer fires and when it is removed early.
void arm_timer(const TransferPtr &t, guint seconds)
{
    if (t->timer != 0)
        g_source_remove(t->timer);
    t->timer = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, seconds, stream_wait_over, new Weak(t),
                                          [](gpointer p) { delete static_cast<Weak *>(p); });
}

} // namespace

// ---- the module -------------------------------------------------------------------------------

FileTransfers::FileTransfers(Session *session) : session_(session)
{
    // Comes first, so that core callbacks are accepted from the start; the destructor takes the
    // entry out last for the same reason.
    g_alive.insert(this);
    gloox::Client *c = session_->client();
    si_ = std::make_unique<gloox::SIManager>(c);
    si_->registerProfile(ft::kProfileNs, this);
    // gloox takes ownership of these objects. Without the registration it would not attach the
    // payloads to incoming stanzas and raw() would find nothing.
    c->registerStanzaExtension(new RawExt(kExtS5b, filter_for("query", ft::kS5bNs)));
    c->registerStanzaExtension(new RawExt(kExtIbbOpen, filter_for("open", ft::kIbbNs)));
    c->registerStanzaExtension(new RawExt(kExtIbbData, filter_for("data", ft::kIbbNs)));
    c->registerStanzaExtension(new RawExt(kExtIbbClose, filter_for("close", ft::kIbbNs)));
    for (int ext : {kExtS5b, kExtIbbOpen, kExtIbbData, kExtIbbClose})
        c->registerIqHandler(this, ext);
    // Other clients look for these features before they offer a file, so the list must match what
    // the handlers below can do.
    for (const std::string &f : {ft::kProfileNs, ft::kS5bNs, ft::kIbbNs})
        c->disco()->addFeature(f);
}

FileTransfers::~FileTransfers()
{
    // Transfers end while the client and the handlers still exist, since ending them can send
    // stanzas.
    shutdown();
    gloox::Client *c = session_->client();
    for (int ext : {kExtS5b, kExtIbbOpen, kExtIbbData, kExtIbbClose})
        c->removeIqHandler(this, ext);
    // Replies still outstanding would otherwise be delivered to a deleted object.
    c->removeIDHandler(this);
    c->disco()->removeDiscoHandler(this);
    si_->removeProfile(ft::kProfileNs);
    si_.reset();
    g_alive.erase(this);
}

void FileTransfers::shutdown()
{
    // A copy, because remove() erases from transfers_ and would break the loop; it also keeps each
    // transfer alive until its turn is over.
    auto all = transfers_;
    for (auto &[sid, t] : all) {
        if (t->xfer != nullptr && !corvax_xfer_is_completed(t->xfer) && !corvax_xfer_is_canceled(t->xfer)) {
            corvax_xfer_error(t->xfer->type, t->xfer->account, t->xfer->who, "The connection was lost.");
            corvax_xfer_cancel_remote(t->xfer);
        }
        remove(t);
    }
    // A reply that still comes for an old context finds no entry in handleIqID() and is dropped.
    pending_.clear();
    waiting_for_proxies_.clear();
}

std::string FileTransfers::own_jid() const
{
    return session_->client()->jid().full();
}

std::shared_ptr<Transfer> FileTransfers::find(CorvaxXfer *xfer) const
{
    for (const auto &[sid, t] : transfers_) {
        if (t->xfer == xfer)
            return t;
    }
    return nullptr;
}

std::shared_ptr<Transfer> FileTransfers::by_sid(const std::string &sid, const gloox::JID &peer) const
{
    auto it = transfers_.find(sid);
    // Only the peer of a stream may speak for it.
    if (it == transfers_.end() || it->second->peer.full() != peer.full())
        return nullptr;
    return it->second;
}

// Takes over one reference to xfer, which the caller must have added; the destructor gives it
// back. The sid must be unused, since an entry with the same id would be replaced.
std::shared_ptr<Transfer> FileTransfers::add(CorvaxXfer *xfer, const std::string &sid, const gloox::JID &peer,
                                             bool outgoing)
{
    auto t = std::make_shared<Transfer>();
    t->owner = this;
    t->xfer = xfer;
    t->sid = sid;
    t->peer = peer;
    t->outgoing = outgoing;
    t->cancel = g_cancellable_new();
    t->buf.resize(kChunk);
    xfer->data = this;
    corvax_xfer_set_vexo_ops(xfer, &kOps);
    transfers_[sid] = t;
    return t;
}

void FileTransfers::remove(const std::shared_ptr<Transfer> &t)
{
    // Makes the call harmless when repeated. One ending can arrive here several times, for example
    // from fail() and again through op_cancel() when the core is told.
    if (t->stage == Transfer::Stage::Over)
        return;
    t->stage = Transfer::Stage::Over;
    g_cancellable_cancel(t->cancel);
    auto it = transfers_.find(t->sid);
    // Compares the object as well as the id, so that ending an old transfer cannot erase a newer
    // one stored under the same id.
    if (it != transfers_.end() && it->second == t)
        transfers_.erase(it);
}

void FileTransfers::fail(const std::shared_ptr<Transfer> &t, const std::string &why)
{
    // Keeps the transfer alive through the core calls below, which can take it out of the map.
    TransferPtr keep = t;
    // An ending the core already knows of is not reported to the member a second time; only the
    // clean-up is done.
    if (t->xfer != nullptr && !corvax_xfer_is_canceled(t->xfer) && !corvax_xfer_is_completed(t->xfer)) {
        corvax_xfer_error(t->xfer->type, t->xfer->account, t->xfer->who, why.c_str());
        corvax_xfer_cancel_remote(t->xfer);
    }
    remove(t);
}

// Remembers what a request was for under a fresh number, which gloox hands back to handleIqID()
// with the reply. The sid is stored in place of a pointer, so a reply for a vanished transfer is
// simply not matched.
int FileTransfers::track(Ctx kind, const std::string &sid)
{
    int ctx = next_context_++;
    pending_[ctx] = {kind, sid};
    return ctx;
}

// Takes over tag and deletes it; callers must not use it afterwards. The reply, result or error,
// arrives in handleIqID() with this context.
void FileTransfers::send_query(gloox::IQ::IqType type, const gloox::JID &to, int ext, gloox::Tag *tag, int context)
{
    gloox::IQ iq(type, to, session_->client()->getID());
    iq.addExtension(new RawExt(ext, std::string(), tag));
    delete tag;
    session_->client()->send(iq, this, context);
}

void FileTransfers::reply_error(const gloox::IQ &iq, gloox::StanzaErrorType type, gloox::StanzaError error)
{
    gloox::IQ e(gloox::IQ::Error, iq.from(), iq.id());
    e.addExtension(new gloox::Error(type, error));
    session_->client()->send(e);
}

void FileTransfers::reply_result(const gloox::IQ &iq)
{
    gloox::IQ r(gloox::IQ::Result, iq.from(), iq.id());
    session_->client()->send(r);
}

// ---- sending ----------------------------------------------------------------------------------

bool FileTransfers::can_receive(const char *who) const
{
    return who != nullptr && *who != '\0' && session_->online();
}

CorvaxXfer *FileTransfers::new_xfer(const char *who)
{
    gloox::JID j(who != nullptr ? who : "");
    if (!j)
        return nullptr;
    // The core knows the friend by bare address, while the transfer keeps the full address as
    // given, so a named resource is still there when offer() looks for one.
    CorvaxXfer *xfer = corvax_xfer_new(session_->account(), CORVAX_XFER_SEND, j.bare().c_str());
    // One reference for the Transfer, besides the core's own.
    corvax_xfer_ref(xfer);
    add(xfer, random_sid(), j, true);
    return xfer;
}

void FileTransfers::send_file(const char *who, const char *filename)
{
    CorvaxXfer *xfer = new_xfer(who);
    if (xfer == nullptr)
        return;
    if (filename != nullptr)
        corvax_xfer_request_accepted(xfer, filename);
    else
        corvax_xfer_request(xfer);
}

void FileTransfers::offer(const std::shared_ptr<Transfer> &t)
{
    // A file goes to one resource: the one named, else the friend's most available one.
    if (t->peer.resource().empty()) {
        // While offline no roster is asked, best stays null and the member reads that the friend
        // is not online.
        gloox::RosterItem *item = session_->online()
                                      ? session_->client()->rosterManager()->getRosterItem(t->peer.bareJID())
                                      : nullptr;
        const gloox::Resource *best = nullptr;
        std::string best_name;
        if (item != nullptr) {
            for (const auto &[name, res] : item->resources()) {
                // The comparison is strict, so among equals the first in the map wins: priorities
                // 5, 10, 10 choose the second entry.
                if (best == nullptr || res->priority() > best->priority()) {
                    best = res;
                    best_name = name;
                }
            }
        }
        if (best == nullptr) {
            corvax_xfer_error(CORVAX_XFER_SEND, t->xfer->account, t->xfer->who,
                              (t->peer.bare() + " is not online.").c_str());
            corvax_xfer_cancel_local(t->xfer);
            return;
        }
        gloox::JID full(t->peer.bare() + "/" + best_name);
        // Answers come from the full address and by_sid() compares the full one, so the chosen
        // resource has to be stored before the offer is sent.
        t->peer = full;
    }
    t->initiator = own_jid();
    t->target = t->peer.full();
    t->stage = Transfer::Stage::Offered;
    const char *desc = corvax_xfer_get_message(t->xfer);
    // Our own sid is passed along, so the answer can be matched to the transfer. Both stream
    // methods are offered and the peer picks one.
    si_->requestSI(this, t->peer, ft::kProfileNs,
                   ft::file_tag(corvax_xfer_get_filename(t->xfer), corvax_xfer_get_size(t->xfer), desc != nullptr ? desc : ""),
                   ft::offer_methods_tag(true, true), "application/octet-stream", gloox::JID(), t->sid);
}

void FileTransfers::handleSIRequestResult(const gloox::JID &from, const gloox::JID &, const std::string &sid,
                                          const gloox::SIManager::SI &si)
{
    TransferPtr t = by_sid(sid, from);
    // The stage test lets one answer through; a repeated one would otherwise start a second
    // stream.
    if (t == nullptr || !t->outgoing || t->stage != Transfer::Stage::Offered)
        return;
    std::string method = ft::chosen_method(si.tag1(), si.tag2());
    if (method == ft::kS5bNs) {
        t->stage = Transfer::Stage::Waiting;
        // Twice the usual wait, 120 seconds, because it has to cover the search for proxies, the
        // peer's attempts on each host and a fallback to the in-band stream.
        arm_timer(t, 2 * kStreamWaitS);
        if (discovery_ == Discovery::Done) {
            s5b_offer_hosts(t);
        } else {
            // The hosts are offered from proxies_found(). Several files can wait for the one
            // search, and discover_proxies() ignores the call when it is already running.
            waiting_for_proxies_.push_back(t->sid);
            discover_proxies();
        }
    } else if (method == ft::kIbbNs) {
        start_ibb_send(t);
    } else {
        fail(t, "The peer chose no way of receiving the file that this side offers.");
    }
}

void FileTransfers::handleSIRequestError(const gloox::IQ &iq, const std::string &sid)
{
    TransferPtr t = by_sid(sid, iq.from());
    if (t == nullptr || !t->outgoing)
        return;
    const gloox::Error *e = iq.error();
    // A reply without an error payload counts as Undefined and so reads as "cannot receive files".
    gloox::StanzaError kind = e != nullptr ? e->error() : gloox::StanzaErrorUndefined;
    if (kind == gloox::StanzaErrorForbidden || kind == gloox::StanzaErrorNotAcceptable)
        fail(t, t->peer.bare() + " declined the file.");
    else
        fail(t, t->peer.bare() + " cannot receive files.");
}

void FileTransfers::s5b_offer_hosts(const std::shared_ptr<Transfer> &t)
{
    t->hosts.clear();
    // Ours first: a listener on the address the server connection leaves from.
    auto *conn = dynamic_cast<GioConnection *>(session_->client()->connectionImpl());
    // This address is the one the peer is most likely to reach us at. It is empty when the
    // connection is of another type, and then just the proxies are offered.
    std::string local = conn != nullptr ? conn->localInterface() : std::string();
    if (!local.empty()) {
        GInetAddress *ia = g_inet_address_new_from_string(local.c_str());
        // Port 0 lets the system choose a free port; bound returns the real one for the peer.
        GSocketAddress *sa = ia != nullptr ? g_inet_socket_address_new(ia, 0) : nullptr;
        GSocketAddress *bound = nullptr;
        t->service = g_socket_service_new();
        if (sa != nullptr && g_socket_listener_add_address(G_SOCKET_LISTENER(t->service), sa, G_SOCKET_TYPE_STREAM,
                                                           G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr)) {
            int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
            // The service keeps its own Weak, freed when the signal is disconnected, so the
            // listener does not keep the transfer alive.
            g_signal_connect_data(t->service, "incoming", G_CALLBACK(incoming), new Weak(t),
                                  [](gpointer p, GClosure *) { delete static_cast<Weak *>(p); }, GConnectFlags(0));
            g_socket_service_start(t->service);
            t->hosts.push_back({own_jid(), local, port});
        } else {
            g_clear_object(&t->service);
        }
        g_clear_object(&bound);
        g_clear_object(&sa);
        g_clear_object(&ia);
    }
    for (const ft::StreamHost &p : proxies_)
        t->hosts.push_back(p);
    // Without a listener or a proxy there is nothing to connect to, so the file goes in-band.
    if (t->hosts.empty()) {
        start_ibb_send(t);
        return;
    }
    auto *query = new gloox::Tag("query");
    query->setXmlns(ft::kS5bNs);
    query->addAttribute("sid", t->sid);
    query->addAttribute("mode", "tcp");
    for (const ft::StreamHost &h : t->hosts) {
        auto *sh = new gloox::Tag(query, "streamhost");
        sh->addAttribute("jid", h.jid);
        sh->addAttribute("host", h.host);
        sh->addAttribute("port", std::to_string(h.port));
    }
    send_query(gloox::IQ::Set, t->peer, kExtS5b, query, track(Ctx::S5bHosts, t->sid));
}

// Handles the peer's word on which host it reached. Our own address means our listener, a proxy's
// address means we must join it there, and a missing or unknown one leads to the in-band stream.
void FileTransfers::s5b_used(const std::shared_ptr<Transfer> &t, const gloox::IQ &iq)
{
    const RawExt *ext = raw(iq, kExtS5b);
    const gloox::Tag *used = ext != nullptr && ext->raw() != nullptr ? ext->raw()->findChild("streamhost-used") : nullptr;
    std::string jid = used != nullptr ? used->findAttribute("jid") : std::string();
    if (jid == own_jid()) {
        t->direct_used = true;
        s5b_direct_ready(t);
        return;
    }
    for (const ft::StreamHost &h : t->hosts) {
        if (h.jid != jid || jid == own_jid())
            continue;
        // Through the proxy: we connect too, then ask it to join the two ends.
        dial(
            t, h,
            [jid](const TransferPtr &t, Handshake *hs) {
                t->conn = take_connection(hs);
                auto *q = new gloox::Tag("query");
                q->setXmlns(ft::kS5bNs);
                q->addAttribute("sid", t->sid);
                new gloox::Tag(q, "activate", t->target);
                t->owner->send_query(gloox::IQ::Set, gloox::JID(jid), kExtS5b, q,
                                     t->owner->track(Ctx::S5bActivate, t->sid));
            },
            [](const TransferPtr &t) { t->owner->start_ibb_send(t); });
        return;
    }
    start_ibb_send(t);
}

// Called when the peer names our listener and after each handshake that ends later. If its word
// comes with one handshake pending, the first call just returns; when that handshake succeeds, the
// second call finds the connection and starts the file.
void FileTransfers::s5b_direct_ready(const std::shared_ptr<Transfer> &t)
{
    // The test of conn keeps a further handshake from starting the file twice.
    if (!t->direct_used || t->conn != nullptr || t->stage != Transfer::Stage::Waiting)
        return;
    if (t->direct.empty()) {
        // A handshake that is still under way may yet give the connection the peer used.
        if (t->direct_pending <= 0)
            start_ibb_send(t);
        return;
    }
    t->conn = t->direct.front();
    t->direct.erase(t->direct.begin());
    s5b_send_ready(t);
}

void FileTransfers::s5b_send_ready(const std::shared_ptr<Transfer> &t)
{
    // The peer is connected, so no more connections are accepted.
    if (t->service != nullptr)
        g_socket_service_stop(t->service);
    start_streaming(t);
    // start_streaming() calls into the core, which can end the transfer at once; nothing may be
    // sent then.
    if (t->stage == Transfer::Stage::Streaming)
        write_more(t);
}

// The fallback for every failed socket path, and the first choice when the peer picks it. The ibb
// flag makes a second call do nothing. The stage stays as it is until the peer accepts the open
// request in handleIqID().
void FileTransfers::start_ibb_send(const std::shared_ptr<Transfer> &t)
{
    if (t->stage == Transfer::Stage::Over || t->ibb)
        return;
    t->ibb = true;
    t->block = kIbbBlock;
    auto *open = new gloox::Tag("open");
    open->setXmlns(ft::kIbbNs);
    open->addAttribute("sid", t->sid);
    open->addAttribute("block-size", std::to_string(t->block));
    open->addAttribute("stanza", "iq");
    send_query(gloox::IQ::Set, t->peer, kExtIbbOpen, open, track(Ctx::IbbOpen, t->sid));
}

// Fills the window with blocks and is called again for each answered one. A file of 10000 bytes
// read in full blocks goes out as 4096, 4096 and 1808; the fourth read returns 0 and sets eof, and
// the close follows when all three are answered.
void FileTransfers::ibb_pump(const std::shared_ptr<Transfer> &t)
{
    TransferPtr keep = t;
    while (t->stage == Transfer::Stage::Streaming && !t->eof && t->in_flight < kIbbWindow) {
        gssize n = corvax_xfer_read_file(t->xfer, reinterpret_cast<guchar *>(t->buf.data()), gsize(t->block));
        if (n < 0 || t->stage != Transfer::Stage::Streaming)
            return;
        if (n == 0) {
            t->eof = true;
            break;
        }
        char *b64 = g_base64_encode(reinterpret_cast<const guchar *>(t->buf.data()), gsize(n));
        auto *data = new gloox::Tag("data", b64);
        g_free(b64);
        data->setXmlns(ft::kIbbNs);
        data->addAttribute("sid", t->sid);
        // The number is taken and then raised, so the first block is 0 and the one after 65535 is
        // 0 again.
        data->addAttribute("seq", std::to_string(t->seq_out++));
        t->in_flight++;
        send_query(gloox::IQ::Set, t->peer, kExtIbbData, data, track(Ctx::IbbData, t->sid));
    }
    // Waiting for the last answer before closing means an error for a late block still reaches the
    // member as a failure.
    if (t->stage == Transfer::Stage::Streaming && t->eof && t->in_flight == 0) {
        // No longer 0, so another pass cannot send a second close.
        t->in_flight = -1;  // the close is on its way
        auto *close = new gloox::Tag("close");
        close->setXmlns(ft::kIbbNs);
        close->addAttribute("sid", t->sid);
        send_query(gloox::IQ::Set, t->peer, kExtIbbClose, close, track(Ctx::IbbClose, t->sid));
    }
}

// ---- proxies of the server ----------------------------------------------------------------------

void FileTransfers::discover_proxies()
{
    // The search runs once for each module; later files use the proxies it found.
    if (discovery_ != Discovery::NotYet)
        return;
    discovery_ = Discovery::Running;
    // Counts unanswered requests, the item list being the first. Every handler adds its follow-up
    // requests before it takes off its own, so 0 is reached only when all are answered. With three
    // items the count goes 1, 4, 3 and then down.
    discovery_open_ = 1;
    session_->client()->disco()->getDiscoItems(gloox::JID(session_->domain()), "", this, 0);
}

void FileTransfers::handleDiscoItems(const gloox::JID &, const gloox::Disco::Items &items, int)
{
    int n = 0;
    for (const gloox::Disco::Item *item : items.items()) {
        // Asks at most 16 services, so a long list from the server does not turn into a flood of
        // requests.
        if (n++ >= 16)
            break;
        discovery_open_++;
        session_->client()->disco()->getDiscoInfo(item->jid(), "", this, 1);
    }
    if (--discovery_open_ == 0)
        proxies_found();
}

void FileTransfers::handleDiscoInfo(const gloox::JID &from, const gloox::Disco::Info &info, int)
{
    bool proxy = false;
    for (const gloox::Disco::Identity *id : info.identities())
        proxy = proxy || (id->category() == "proxy" && id->type() == "bytestreams");
    if (proxy) {
        // The address request counts as open too, so the search does not end before the proxy has
        // told its host and port.
        discovery_open_++;
        auto *q = new gloox::Tag("query");
        q->setXmlns(ft::kS5bNs);
        send_query(gloox::IQ::Get, from, kExtS5b, q, track(Ctx::ProxyAddress, std::string()));
    }
    if (--discovery_open_ == 0)
        proxies_found();
}

void FileTransfers::handleDiscoError(const gloox::JID &, const gloox::Error *, int)
{
    // A service that fails or does not know the request is passed over; it must still be counted,
    // or the waiting files would hang.
    if (--discovery_open_ == 0)
        proxies_found();
}

void FileTransfers::proxies_found()
{
    discovery_ = Discovery::Done;
    corvax_debug_info(kDebugCategory, "File-transfer proxies: %zu\n", proxies_.size());
    // Taken out before the loop, so the member list is already empty while the hosts are offered.
    auto waiting = std::move(waiting_for_proxies_);
    waiting_for_proxies_.clear();
    for (const std::string &sid : waiting) {
        // A file may have been stopped during the search, so each id is looked up again.
        auto it = transfers_.find(sid);
        if (it != transfers_.end() && it->second->stage == Transfer::Stage::Waiting)
            s5b_offer_hosts(it->second);
    }
}

// ---- receiving ----------------------------------------------------------------------------------

void FileTransfers::handleSIRequest(const gloox::JID &from, const gloox::JID &, const std::string &id,
                                    const gloox::SIManager::SI &si)
{
    ft::FileOffer offer;
    std::string why;
    if (!ft::parse_file_offer(si.tag1(), si.tag2(), &offer, &why)) {
        corvax_debug_info(kDebugCategory, "File offer from %s refused: %s\n", from.full().c_str(), why.c_str());
        // The text is compared with the parser's own wording to choose the reason for the peer; a
        // change of that wording must be made in both places.
        si_->declineSI(from, id, why == "no stream method in common" ? gloox::SIManager::NoValidStreams
                                                                     : gloox::SIManager::BadProfile);
        return;
    }
    size_t open_offers = 0;
    for (const auto &[sid, t] : transfers_)
        open_offers += !t->outgoing && t->stage == Transfer::Stage::Choosing;
    // An id already in use is refused because add() would replace the running transfer. The sender
    // needs a resource because the stream goes to one full address, and the privacy check keeps
    // unwanted senders from raising a question at all.
    if (si.id().empty() || transfers_.count(si.id()) != 0 || open_offers >= kMaxOffers || !from ||
        from.resource().empty() || !corvax_privacy_check(session_->account(), from.bare().c_str())) {
        si_->declineSI(from, id, gloox::SIManager::RequestRejected);
        return;
    }
    CorvaxXfer *xfer = corvax_xfer_new(session_->account(), CORVAX_XFER_RECEIVE, from.bare().c_str());
    corvax_xfer_ref(xfer);
    TransferPtr t = add(xfer, si.id(), from, false);
    // The id of the request, needed to answer it, as opposed to si.id(), which names the stream.
    t->offer_id = id;
    t->offer_s5b = offer.s5b;
    t->offer_ibb = offer.ibb;
    // The roles are those of the file, not of the socket: the sender is the initiator even though
    // we dial its hosts. offer() fills in the same two strings on the sending side.
    t->initiator = from.full();
    t->target = own_jid();
    corvax_xfer_set_filename(xfer, offer.name.c_str());
    corvax_xfer_set_size(xfer, offer.size);
    if (!offer.desc.empty())
        corvax_xfer_set_message(xfer, offer.desc.c_str());
    // Comes last, when name, size and message are set for the question. The answer returns through
    // op_init() or op_denied().
    corvax_xfer_request(xfer);
}

void FileTransfers::accept_offer(const std::shared_ptr<Transfer> &t)
{
    // Set before the answer goes out, since the peer's host list or open request is refused in any
    // other stage.
    t->stage = Transfer::Stage::Waiting;
    // A socket stream is preferred when the peer offers both; in-band data costs about a third
    // more for base64 and passes through the server.
    si_->acceptSI(t->peer, t->offer_id, ft::chosen_method_tag(t->offer_s5b ? ft::kS5bNs : ft::kIbbNs));
    arm_timer(t, kStreamWaitS);
}

void FileTransfers::decline_offer(const std::shared_ptr<Transfer> &t)
{
    if (!t->outgoing && !t->offer_id.empty())
        si_->declineSI(t->peer, t->offer_id, gloox::SIManager::RequestRejected, "Declined");
    remove(t);
}

void FileTransfers::stop(const std::shared_ptr<Transfer> &t)
{
    // The member stopped it: an in-band stream is closed politely, a socket just closed.
    if (t->ibb && t->stage == Transfer::Stage::Streaming && session_->online()) {
        auto *close = new gloox::Tag("close");
        close->setXmlns(ft::kIbbNs);
        close->addAttribute("sid", t->sid);
        // Tracked with an empty sid, so the reply matches no transfer and is ignored; this one is
        // removed right below.
        send_query(gloox::IQ::Set, t->peer, kExtIbbClose, close, track(Ctx::IbbClose, std::string()));
    }
    remove(t);
}

bool FileTransfers::handle_hosts(const gloox::IQ &iq, const gloox::Tag *query)
{
    TransferPtr t = by_sid(query->findAttribute("sid"), iq.from());
    // A non-empty hosts_iq means one list is already being worked on. A second one would replace
    // hosts under a running dial, whose callback uses an index into it.
    if (t == nullptr || t->outgoing || t->stage != Transfer::Stage::Waiting || !t->hosts_iq.empty() || t->ibb) {
        reply_error(iq, gloox::StanzaErrorTypeModify, gloox::StanzaErrorNotAcceptable);
        return true;
    }
    if (query->findAttribute("mode") == "udp") {
        reply_error(iq, gloox::StanzaErrorTypeModify, gloox::StanzaErrorNotAcceptable);
        return true;
    }
    t->hosts = ft::parse_streamhosts(query);
    // No answer is sent yet: the peer is told the host we reached, or an error, after the attempts
    // are over.
    t->hosts_iq = iq.id();
    t->next_host = 0;
    s5b_receive_next(t);
    return true;
}

// Tries one host at a time and is its own failure callback. With three hosts of which the second
// answers, it runs twice, and s5b_receive_connected() gets index 1.
void FileTransfers::s5b_receive_next(const std::shared_ptr<Transfer> &t)
{
    // The attempt that failed may have been cancelled, or the peer may have opened an in-band
    // stream meanwhile; in both cases the remaining hosts do not matter.
    if (t->stage != Transfer::Stage::Waiting || t->ibb)
        return;
    if (t->next_host >= t->hosts.size()) {
        // None answered: say so; the peer may still open an in-band stream.
        gloox::IQ e(gloox::IQ::Error, t->peer, t->hosts_iq);
        e.addExtension(new gloox::Error(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorItemNotFound));
        session_->client()->send(e);
        // Half the usual wait, 30 seconds, for the peer to open an in-band stream in place of the
        // failed one.
        arm_timer(t, kStreamWaitS / 2);
        return;
    }
    size_t i = t->next_host++;
    dial(
        t, t->hosts[i],
        [i](const TransferPtr &t, Handshake *h) {
            t->conn = take_connection(h);
            t->owner->s5b_receive_connected(t, i);
        },
        [](const TransferPtr &t) { t->owner->s5b_receive_next(t); });
}

void FileTransfers::s5b_receive_connected(const std::shared_ptr<Transfer> &t, size_t host)
{
    // An in-band stream may have been opened during the handshake. It wins, and the socket is
    // closed so the file is not received twice.
    if (t->stage != Transfer::Stage::Waiting || t->ibb) {
        Transfer::drop(&t->conn);
        return;
    }
    auto *q = new gloox::Tag("query");
    q->setXmlns(ft::kS5bNs);
    q->addAttribute("sid", t->sid);
    auto *used = new gloox::Tag(q, "streamhost-used");
    // Names the host by its address, by which the sender finds it in its own list in s5b_used().
    used->addAttribute("jid", t->hosts[host].jid);
    gloox::IQ r(gloox::IQ::Result, t->peer, t->hosts_iq);
    r.addExtension(new RawExt(kExtS5b, std::string(), q));
    delete q;
    // The answer goes out before reading starts, because the sender waits for it before it sends
    // the file.
    session_->client()->send(r);
    start_streaming(t);
    if (t->stage != Transfer::Stage::Streaming)
        return;
    std::string early = std::move(t->leftover);
    if (!early.empty() &&
        !corvax_xfer_write_file(t->xfer, reinterpret_cast<const guchar *>(early.data()), early.size()))
        return;
    read_more(t);
}

bool FileTransfers::handle_ibb(const gloox::IQ &iq, const gloox::Tag *tag)
{
    const std::string &sid = tag->findAttribute("sid");
    TransferPtr t = by_sid(sid, iq.from());
    if (tag->name() == "open") {
        // An open is accepted from the sender of an accepted file, once. It may also come while
        // hosts are still being tried; setting ibb then makes those attempts give up.
        if (t == nullptr || t->outgoing || t->stage != Transfer::Stage::Waiting || t->ibb) {
            reply_error(iq, gloox::StanzaErrorTypeCancel, gloox::StanzaErrorNotAcceptable);
            return true;
        }
        guint64 block = 0;
        const std::string &stanza = tag->findAttribute("stanza");
        // Accepts decimal sizes from 1 to kMaxIbbBlock, so a peer cannot announce blocks of any
        // size it likes. Text, an empty value or 0 gets the same refusal as a size too large.
        if (!g_ascii_string_to_unsigned(tag->findAttribute("block-size").c_str(), 10, 1, ft::kMaxIbbBlock, &block,
                                        nullptr)) {
            reply_error(iq, gloox::StanzaErrorTypeModify, gloox::StanzaErrorResourceConstraint);
            return true;
        }
        // A missing attribute means "iq", the default of the protocol; blocks in message stanzas
        // are not supported.
        if (!stanza.empty() && stanza != "iq") {
            reply_error(iq, gloox::StanzaErrorTypeCancel, gloox::StanzaErrorFeatureNotImplemented);
            return true;
        }
        t->ibb = true;
        t->block = int(block);
        reply_result(iq);
        // No read is started as with a socket: each block comes as a request of its own and
        // reaches the end of this function.
        start_streaming(t);
        return true;
    }
    if (t == nullptr || !t->ibb || t->stage != Transfer::Stage::Streaming) {
        // A close for a stream already over is fine.
        if (tag->name() == "close")
            reply_result(iq);
        else
            reply_error(iq, gloox::StanzaErrorTypeCancel, gloox::StanzaErrorItemNotFound);
        return true;
    }
    if (tag->name() == "close") {
        reply_result(iq);
        // A close from the receiver of our file means it gave up. From the sender it is the normal
        // end, and the core judges whether the file is whole.
        if (t->outgoing)
            fail(t, t->peer.bare() + " stopped the transfer.");
        else
            corvax_xfer_end(t->xfer);
        return true;
    }
    // Data: in order, of the agreed size, only towards us.
    guint64 seq = 0;
    std::string bytes;
    if (t->outgoing || !g_ascii_string_to_unsigned(tag->findAttribute("seq").c_str(), 10, 0, 65535, &seq, nullptr) ||
        seq != t->seq_in || !ft::decode_ibb_block(tag->cdata(), t->block, &bytes)) {
        reply_error(iq, gloox::StanzaErrorTypeCancel, gloox::StanzaErrorUnexpectedRequest);
        // First closes the stream towards the peer and removes the transfer, then reports it;
        // fail() still tells the core because that depends on the xfer and not on the stage.
        stop(t);
        fail(t, "The peer sent broken data.");
        return true;
    }
    t->seq_in++;
    if (!corvax_xfer_write_file(t->xfer, reinterpret_cast<const guchar *>(bytes.data()), bytes.size())) {
        reply_error(iq, gloox::StanzaErrorTypeCancel, gloox::StanzaErrorNotAcceptable);
        return true;
    }
    // Sent after the bytes are stored. The sender counts these answers to move its window, so a
    // slow disk here slows the sender down.
    reply_result(iq);
    if (t->xfer->size > 0 && t->xfer->bytes_sent >= t->xfer->size)
        corvax_xfer_end(t->xfer);
    return true;
}

bool FileTransfers::handleIq(const gloox::IQ &iq)
{
    // Requests of type Set are the ones served. Replies to our own requests come to handleIqID()
    // instead; returning false leaves the stanza to others.
    if (iq.subtype() != gloox::IQ::Set)
        return false;
    if (const RawExt *e = raw(iq, kExtS5b); e != nullptr && e->raw() != nullptr)
        return handle_hosts(iq, e->raw());
    for (int ext : {kExtIbbOpen, kExtIbbData, kExtIbbClose}) {
        if (const RawExt *e = raw(iq, ext); e != nullptr && e->raw() != nullptr)
            return handle_ibb(iq, e->raw());
    }
    return false;
}

void FileTransfers::handleIqID(const gloox::IQ &iq, int context)
{
    auto it = pending_.find(context);
    if (it == pending_.end())
        return;
    // Copied and erased before it is acted on, so a context is used once and the handlers below
    // may add new entries.
    Pending p = it->second;
    pending_.erase(it);
    bool ok = iq.subtype() == gloox::IQ::Result;
    // Handled before the lookup by sid, since a request for a proxy's address belongs to no
    // transfer.
    if (p.kind == Ctx::ProxyAddress) {
        if (ok) {
            const RawExt *e = raw(iq, kExtS5b);
            for (const ft::StreamHost &h : ft::parse_streamhosts(e != nullptr ? e->raw() : nullptr)) {
                // Keeps at most four proxies in all, so the peer does not spend its time on a long
                // list of hosts.
                if (proxies_.size() < 4)
                    proxies_.push_back(h);
            }
        }
        // Counted for errors as well; otherwise one silent refusal would keep the search open.
        if (--discovery_open_ == 0)
            proxies_found();
        return;
    }
    auto tt = transfers_.find(p.sid);
    if (tt == transfers_.end())
        return;
    TransferPtr t = tt->second;
    switch (p.kind) {
    case Ctx::S5bHosts:
        // The transfer may have ended or timed out while the peer tried the hosts.
        if (t->stage != Transfer::Stage::Waiting)
            return;
        if (ok)
            s5b_used(t, iq);
        else
            start_ibb_send(t);  // the peer reached none of the hosts
        break;
    case Ctx::S5bActivate:
        if (t->stage != Transfer::Stage::Waiting)
            return;
        if (ok) {
            s5b_send_ready(t);
        } else {
            // The connection to the proxy is of no use when it will not join the two ends, so it
            // is closed before the in-band stream is opened.
            Transfer::drop(&t->conn);
            start_ibb_send(t);
        }
        break;
    case Ctx::IbbOpen:
        if (!ok) {
            fail(t, t->peer.bare() + " could not open a stream for the file.");
            return;
        }
        // Offered when the peer chose the in-band method itself, Waiting when it is the fallback
        // after a socket stream.
        if (t->stage == Transfer::Stage::Waiting || t->stage == Transfer::Stage::Offered) {
            start_streaming(t);
            ibb_pump(t);
        }
        break;
    case Ctx::IbbData:
        if (!ok) {
            fail(t, t->peer.bare() + " stopped the transfer.");
            return;
        }
        // Makes room for one block, and ibb_pump() sends the next or, after the last answer, the
        // close.
        t->in_flight--;
        ibb_pump(t);
        break;
    case Ctx::IbbClose:
        // Result and error end the transfer alike, because every block was already answered before
        // the close was sent.
        if (t->stage == Transfer::Stage::Streaming)
            corvax_xfer_end(t->xfer);
        break;
    default:
        break;
    }
}

} // namespace vexo

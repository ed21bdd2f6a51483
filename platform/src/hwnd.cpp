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
#include "platform/hwnd.h"
#include "platform/clock.h"
#include "platform/sysinfo.h"
#include "hwnd_wire.h"
#include "private.h"

#include <glib-unix.h>
#include <glib/gstdio.h>

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

using plat_detail::FileLock;
using plat_detail::ieq;
using namespace plat_hwnd_wire;

namespace {

// Windows are numbered message targets, each with a listening Unix socket and a small info file in
// one private folder, so processes of the same user can message each other. A send looks in this
// process's table first and calls the window procedure directly; otherwise it connects to the
// target's socket, writes an encoded request and may wait for an answer. Incoming requests are
// read on the main loop, or inside a waiting send, and both ways end in serve and deliver. The
// tables are plain globals with no locking, so calls must stay on the thread of the main loop.
constexpr int kMaxNesting = 8;
// A connection that has not sent its whole request by then is dropped (time seam clock).
constexpr guint kIncomingTimeoutMs = 5000;
// Connections a window serves at once; more wait in the listen backlog.
constexpr int kMaxIncoming = 16;
// After a failed accept (no descriptor left) the window listens again this much later.
constexpr guint kAcceptPauseMs = 250;

struct ClassInfo {
    std::string name;
    PlatWndProc proc;
    // Counts the live windows of the class: creation raises it, destruction lowers it, and
    // plat_hwnd_unregister_class refuses while it is above zero.
    int windows = 0;
};

struct Window {
    PlatHwnd handle;
    std::string cls;
    std::string title;
    // Copied from the class at creation, so delivering a message needs no class lookup.
    PlatWndProc proc;
    gpointer user_data;
    int listen_fd = -1;
    guint listen_source = 0; // 0 while the window does not accept
    guint resume_source = 0; // the pause after a failed accept
    int incoming = 0;        // connections being read
    std::map<guint, guint> timers; // timer id -> clock source
};

std::map<std::string, ClassInfo> classes; // by lower-case name
// The table owns its Window objects: plat_hwnd_create adds them and plat_hwnd_destroy deletes
// them. Code that has run a window procedure must look the handle up again before it touches the
// Window, because the procedure can destroy it.
std::map<PlatHwnd, Window *> windows;
std::vector<std::string> message_names; // number - PLAT_WM_REGISTERED_FIRST
guint send_timeout_ms = 2000;
PlatHwnd next_handle_for_testing = 0;
// Counts how many serve_now calls are on the stack. Each can run a procedure that sends and waits
// again, so the count bounds that recursion at kMaxNesting.
int nesting = 0;

std::string lower(const std::string &s)
{
    gchar *l = g_ascii_strdown(s.c_str(), -1);
    std::string out(l);
    g_free(l);
    return out;
}

void set_error(GError **error, PlatHwndError code, const std::string &msg)
{
    g_set_error_literal(error, PLAT_HWND_ERROR, code, msg.c_str());
}

const std::string &folder()
{
    // The folder is asked for once per process, and a failure is remembered as an empty string.
    // Callers have to test for empty before building a path, since handle 70000 would otherwise
    // become "/70000" in the root directory.
    static std::string dir;
    static bool tried = false;
    if (!tried) {
        tried = true;
        gchar *d = plat_private_runtime_dir("ostrel-windows");
        if (d != nullptr) {
            dir = d;
            g_free(d);
        }
    }
    return dir;
}

std::string socket_path(PlatHwnd h) { return folder() + "/" + std::to_string(h); }
std::string info_path(PlatHwnd h) { return socket_path(h) + ".win"; }

bool make_addr(const std::string &path, sockaddr_un &addr)
{
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path has to be shorter than the array, not equal to it, because the copy below includes
    // the terminating zero. On Linux the array holds 108 bytes, so the longest path that passes
    // has 107 characters.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool peer_is_us(int fd)
{
    struct ucred cred = {};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, so the peer cannot choose them. A failed lookup
    // counts as another user.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

gint64 now_us() { return g_get_monotonic_time(); }

int remaining_ms(gint64 deadline)
{
    gint64 left = deadline - now_us();
    // Rounds up, so time still left does not turn into 0, which callers read as expired. With 1500
    // microseconds left this gives (1500 + 999) / 1000 = 2 ms, and with 1 microsecond left it
    // gives 1 ms.
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

enum class Probe { LIVE, STALE, FOREIGN };

// Whether a socket in the folder still has an owner that accepts connections.
Probe probe(const std::string &path)
{
    sockaddr_un addr;
    if (!make_addr(path, addr))
        return Probe::STALE;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Probe::LIVE; // cannot tell: never remove what might be live
    Probe result;
    // The answer comes from making a real connection that is closed without a byte sent. The
    // probed window sees an end of stream with an empty buffer and drops it quietly in
    // incoming_data.
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
        result = peer_is_us(fd) ? Probe::LIVE : Probe::FOREIGN;
    else if (errno == ECONNREFUSED || errno == ENOENT || errno == ENOTSOCK)
        result = Probe::STALE;
    else
        result = Probe::LIVE; // a full backlog still means somebody listens
    close(fd);
    return result;
}

bool write_all(int fd, const std::string &bytes, gint64 deadline)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it the write would raise
        // SIGPIPE, whose default action ends the process.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The sockets are non-blocking, so a full send buffer shows up as EAGAIN. Waiting in poll
        // with the remaining time keeps the whole write under one deadline, however many pieces it
        // takes.
        if (n < 0 && errno == EAGAIN) {
            struct pollfd p = {fd, POLLOUT, 0};
            int left = remaining_ms(deadline);
            if (left == 0 || poll(&p, 1, left) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

/* Delivery to this process's windows. */

PlatLResult call_proc(PlatHwnd h, guint msg, PlatWParam w, PlatLParam l, bool *found)
{
    auto it = windows.find(h);
    if (it == windows.end()) {
        *found = false;
        return 0;
    }
    *found = true;
    Window *win = it->second;
    // Nothing may use the iterator or win after this call, because the procedure can destroy its
    // own window.
    return win->proc(h, msg, w, l, win->user_data);
}

// Our number for a registered name, 0 when nothing here registered it. Names from other
// processes are only looked up: they must never fill the table.
guint local_number(const std::string &name)
{
    for (size_t i = 0; i < message_names.size(); i++)
        if (ieq(message_names[i], name))
            return guint(PLAT_WM_REGISTERED_FIRST + i);
    return 0;
}

// The payload of the innermost message being delivered, for plat_hwnd_message_data.
const std::string *delivering_data = nullptr;

// Runs a request on one of our windows; the data lives as long as the call.
PlatLResult deliver(const Request &r, bool *found)
{
    // Registered numbers hold only within one process, so the name decides when there is one. If
    // the name stands fourth in this process's table, the procedure gets PLAT_WM_REGISTERED_FIRST
    // + 3, whatever number the sender uses. An unknown name gives 0, which serve rules out before
    // it comes here.
    guint msg = r.name.empty() ? r.msg : local_number(r.name);
    std::string data = r.data;
    // Deliveries nest when a procedure sends to another local window or serves a request while it
    // waits. Keeping the outer pointer on the stack and putting it back afterwards lets
    // plat_hwnd_message_data show the outer payload again once the inner call returns.
    const std::string *outer = delivering_data;
    delivering_data = r.data.empty() ? nullptr : &data;
    PlatLResult result;
    if (r.msg == PLAT_WM_COPYDATA && r.name.empty()) {
        // The structure and the copied bytes live on this stack frame, so a procedure that needs
        // them later has to copy them before it returns.
        PlatCopyData cd{r.dw_data, guint32(r.data.size()), data.c_str()};
        result = call_proc(r.target, msg, r.wparam, PlatLParam(gintptr(&cd)), found);
    } else {
        // A payload takes the place of lparam: the procedure receives a pointer to zero-terminated
        // bytes. With an empty payload the plain number from the request is passed, so a procedure
        // must not assume a pointer there.
        PlatLParam l = r.data.empty() ? r.lparam : PlatLParam(gintptr(data.c_str()));
        result = call_proc(r.target, msg, r.wparam, l, found);
    }
    delivering_data = outer;
    return result;
}

void answer(int fd, const Request &r, guint16 status, PlatLResult result)
{
    // Posted requests carry no wait flag and get no answer at all. For the others the write has
    // one second, so a sender that stops reading cannot hold up this process for longer, and a
    // failed write is ignored because nobody is left to tell.
    if (r.flags & kFlagWait)
        write_all(fd, encode_answer(status, result), now_us() + 1000 * 1000);
}

// Serves one parsed request that arrived on the socket of window `owner`.
void serve(int fd, PlatHwnd owner, const Request &r)
{
    // The socket a request arrives on and the target written in it must agree. The table is
    // checked too, because the window may have been destroyed after its connection was accepted.
    if (r.target != owner || windows.find(owner) == windows.end()) {
        answer(fd, r, kStatusNoWindow, 0);
        return;
    }
    // A registered message nobody here knows means nothing to our windows.
    if (!r.name.empty() && local_number(r.name) == 0) {
        answer(fd, r, kStatusUnknownMessage, 0);
        return;
    }
    // Stays separate from the result, since 0 is a valid return value of a procedure and cannot
    // mean that the window is missing.
    bool found = false;
    PlatLResult result = deliver(r, &found);
    answer(fd, r, found ? kStatusDelivered : kStatusNoWindow, result);
}

/* Incoming connections on the main loop. */

struct Incoming {
    int fd;
    PlatHwnd owner;
    std::string buf;
    guint io_source = 0;
    guint timeout_source = 0;
};

gboolean listener_ready(gint fd, GIOCondition, gpointer p);

void listen_again(Window *w)
{
    // All three conditions matter: a second watch would overwrite the id of the first, a running
    // pause must end by itself, and a window with kMaxIncoming connections must wait for drop to
    // free a place. It can therefore be called at any change of state.
    if (w->listen_source == 0 && w->resume_source == 0 && w->incoming < kMaxIncoming)
        w->listen_source = g_unix_fd_add(w->listen_fd, G_IO_IN, listener_ready, GSIZE_TO_POINTER(gsize(w->handle)));
}

void stop_listening(Window *w)
{
    if (w->listen_source != 0)
        g_source_remove(w->listen_source);
    w->listen_source = 0;
}

gboolean resume_accepting(gpointer p)
{
    // The source carries the handle and not the Window pointer, so a window that is gone is just
    // not found.
    auto it = windows.find(PlatHwnd(GPOINTER_TO_SIZE(p)));
    if (it != windows.end()) {
        it->second->resume_source = 0;
        listen_again(it->second);
    }
    return G_SOURCE_REMOVE;
}

// No descriptor (or no memory) for another connection: retrying at once would only spin, so
// the window stops accepting for a moment; the backlog keeps what comes meanwhile.
void pause_accepting(Window *w)
{
    stop_listening(w);
    if (w->resume_source == 0)
        w->resume_source = plat_clock_timeout_add(kAcceptPauseMs, resume_accepting, GSIZE_TO_POINTER(gsize(w->handle)));
}

bool out_of_resources(int e) { return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM; }

void drop(Incoming *in)
{
    // A callback that is itself being dispatched clears its own id before it calls this, because
    // its return value already removes that source. Ids that are still set belong to other
    // sources, which have to go before the record they point to is deleted.
    if (in->io_source)
        g_source_remove(in->io_source);
    if (in->timeout_source)
        plat_clock_source_remove(in->timeout_source);
    close(in->fd);
    auto it = windows.find(in->owner);
    if (it != windows.end()) {
        // The count goes down first, as listen_again compares it with the limit. At 16 connections
        // the window is not listening; this makes it 15, and the watch is added again.
        it->second->incoming--;
        listen_again(it->second);
    }
    delete in;
}

gboolean incoming_timeout(gpointer p)
{
    auto *in = static_cast<Incoming *>(p);
    in->timeout_source = 0;
    g_debug("hwnd: dropping a connection that sent no whole message");
    drop(in);
    return G_SOURCE_REMOVE;
}

gboolean incoming_data(gint fd, GIOCondition, gpointer p)
{
    auto *in = static_cast<Incoming *>(p);
    char chunk[4096];
    Request r;
    Parse state = Parse::MORE;
    for (;;) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            in->buf.append(chunk, size_t(n));
            // The whole buffer is decoded again after each piece, since a request may be split
            // anywhere. Reading stops as soon as the result is something other than MORE.
            state = decode(in->buf, r);
            if (state != Parse::MORE)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return G_SOURCE_CONTINUE; // the rest is still on its way
        break; // end of stream or error
    }
    in->io_source = 0; // removed by returning G_SOURCE_REMOVE
    if (state == Parse::DONE) {
        // The timeout goes before the request is served. A procedure that runs a main loop of its
        // own could otherwise let it fire and delete this record while it is still in use.
        plat_clock_source_remove(in->timeout_source);
        in->timeout_source = 0;
        serve(fd, in->owner, r);
    } else if (!in->buf.empty()) {
        // An empty buffer is a peer that connected and left, as probe does, so it is not worth a
        // message. Nothing is answered here; a waiting sender sees the closed connection and
        // reports that the window went away.
        g_debug("hwnd: a malformed message was dropped");
    }
    drop(in);
    return G_SOURCE_REMOVE;
}

// Accepts what waits, up to the connections a window serves at once; each is read from the
// main loop until its request is whole, or dropped when it stays idle too long.
gboolean listener_ready(gint fd, GIOCondition, gpointer p)
{
    PlatHwnd owner = PlatHwnd(GPOINTER_TO_SIZE(p));
    auto it = windows.find(owner);
    if (it == windows.end())
        return G_SOURCE_REMOVE;
    Window *w = it->second;
    while (w->incoming < kMaxIncoming) {
        int c = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (out_of_resources(errno)) {
                g_debug("hwnd: cannot accept now: %s", g_strerror(errno));
                // This source is the one being dispatched and is removed by the return value.
                // Clearing the id first keeps stop_listening, called from pause_accepting, from
                // removing it as well.
                w->listen_source = 0;
                pause_accepting(w);
                return G_SOURCE_REMOVE;
            }
            // Usually EAGAIN: the backlog is empty, and the watch stays for the next connection.
            return G_SOURCE_CONTINUE;
        }
        if (!peer_is_us(c)) {
            g_warning("hwnd: refused a message from another user");
            close(c);
            continue;
        }
        auto *in = new Incoming{c, owner, {}};
        w->incoming++;
        // Each connection has two ways to end, its data callback and this timeout. Both reach
        // drop, which removes the other source and gives back the place counted above.
        in->timeout_source = plat_clock_timeout_add(kIncomingTimeoutMs, incoming_timeout, in);
        in->io_source = g_unix_fd_add(c, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), incoming_data, in);
    }
    // As many as it serves at once: the rest waits until one of them is done.
    w->listen_source = 0;
    return G_SOURCE_REMOVE;
}

// Serves, without the main loop, a request waiting on one of our listeners (used while a
// send waits for its answer).
void serve_now(Window *w, gint64 deadline)
{
    // Kept as a number because serving may destroy the window, after which w must not be used.
    PlatHwnd owner = w->handle;
    int c = accept4(w->listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) {
        if (out_of_resources(errno))
            pause_accepting(w);
        return;
    }
    if (!peer_is_us(c)) {
        g_warning("hwnd: refused a message from another user");
        close(c);
        return;
    }
    std::string buf;
    Request r;
    Parse state = Parse::MORE;
    while (state == Parse::MORE) {
        char chunk[4096];
        ssize_t n = recv(c, chunk, sizeof chunk, 0);
        if (n > 0) {
            buf.append(chunk, size_t(n));
            state = decode(buf, r);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // This runs inside a blocking send, so no main loop brings the rest of the request. It
        // waits in poll until the deadline, and then leaves the loop with the state still MORE, so
        // the connection is closed without being served.
        if (n < 0 && errno == EAGAIN) {
            struct pollfd p = {c, POLLIN, 0};
            int left = remaining_ms(deadline);
            if (left > 0 && poll(&p, 1, left) > 0)
                continue;
        }
        break;
    }
    if (state == Parse::DONE)
        serve(c, owner, r);
    close(c);
}

/* Sending to another process. */

// One attempt at a connection; *busy when the owner's backlog is full (it may catch up).
int open_connection(PlatHwnd h, GError **error, bool *busy)
{
    *busy = false;
    if (folder().empty()) {
        set_error(error, PLAT_HWND_ERROR_FAILED, "no private folder for windows");
        return -1;
    }
    sockaddr_un addr;
    if (!make_addr(socket_path(h), addr)) {
        set_error(error, PLAT_HWND_ERROR_FAILED, "the window folder's path is too long");
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        set_error(error, PLAT_HWND_ERROR_FAILED, std::string("socket: ") + g_strerror(errno));
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        if (!peer_is_us(fd)) {
            close(fd);
            set_error(error, PLAT_HWND_ERROR_FOREIGN, "window " + std::to_string(h) + " belongs to another user");
            return -1;
        }
        return fd;
    }
    // Saved before close, which may change errno.
    int e = errno;
    close(fd);
    // On a non-blocking Unix socket EAGAIN from connect means that the listener exists but its
    // backlog is full. Other failures are taken to mean that there is no such window.
    if (e == EAGAIN) {
        *busy = true;
        set_error(error, PLAT_HWND_ERROR_TIMEOUT, "window " + std::to_string(h) + " does not take messages");
    } else {
        set_error(error, PLAT_HWND_ERROR_NO_WINDOW, "no window " + std::to_string(h));
    }
    return -1;
}

int connect_to(PlatHwnd h, gint64 deadline, GError **error)
{
    for (;;) {
        bool busy = false;
        GError *local = nullptr;
        int fd = open_connection(h, &local, &busy);
        // The first attempt is made whatever the deadline says. Only a busy target is tried again,
        // about every 2 ms, and the error of the last attempt is the one the caller sees; earlier
        // ones are cleared so that the next has an empty place to go.
        if (fd >= 0 || !busy || remaining_ms(deadline) == 0) {
            if (local != nullptr)
                g_propagate_error(error, local);
            return fd;
        }
        g_clear_error(&local);
        g_usleep(2000);
    }
}

// What an answer says; FALSE with an error for anything but a delivered message.
bool answer_result(const std::string &ans, PlatHwnd target, PlatLResult *result, GError **error)
{
    guint16 status = 0;
    PlatLResult value = 0;
    if (!decode_answer(ans, &status, &value)) {
        set_error(error, PLAT_HWND_ERROR_FAILED, "window " + std::to_string(target) + " answered nonsense");
        return false;
    }
    if (status == kStatusNoWindow) {
        set_error(error, PLAT_HWND_ERROR_NO_WINDOW, "no window " + std::to_string(target));
        return false;
    }
    if (status == kStatusUnknownMessage) {
        set_error(error, PLAT_HWND_ERROR_FAILED, "window " + std::to_string(target) + " does not know the message");
        return false;
    }
    if (status != kStatusDelivered) {
        set_error(error, PLAT_HWND_ERROR_FOREIGN, "window " + std::to_string(target) + " refused the message");
        return false;
    }
    // Written on success alone, so on failure the caller's variable keeps its old value.
    if (result)
        *result = value;
    return true;
}

// Waits for the answer on fd, serving our own windows meanwhile.
bool read_answer(int fd, gint64 deadline, std::string &out)
{
    while (out.size() < kAnswerLen) {
        std::vector<struct pollfd> fds{{fd, POLLIN, 0}};
        std::vector<PlatHwnd> listeners;
        // Serving while waiting prevents a deadlock. If window A sends to B in another process and
        // B's procedure sends back to A before it answers, A must handle that second message here
        // or both sides would wait until they time out. At eight nested levels only the answer is
        // watched.
        if (nesting < kMaxNesting) {
            for (auto &[h, w] : windows) {
                if (w->listen_source == 0)
                    continue; // paused, or serving all it may
                // Entry 0 is the answer socket and each listener is added to both lists together,
                // so fds[i] belongs to listeners[i - 1]. Handles are stored because a pointer
                // could go stale while the earlier ones are served.
                fds.push_back({w->listen_fd, POLLIN, 0});
                listeners.push_back(h);
            }
        }
        int left = remaining_ms(deadline);
        if (left == 0)
            return false;
        int n = poll(fds.data(), nfds_t(fds.size()), left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        for (size_t i = 1; i < fds.size(); i++) {
            auto w = windows.find(listeners[i - 1]); // an earlier one may have destroyed it
            if ((fds[i].revents & POLLIN) && w != windows.end()) {
                nesting++;
                // The served request gets a full time-out of its own. The outer deadline keeps
                // running meanwhile and is checked again at the top of the loop.
                serve_now(w->second, now_us() + gint64(send_timeout_ms) * 1000);
                nesting--;
            }
        }
        // Handled after the listeners, so requests that were ready in the same round are served
        // even when the answer is already there. A hang-up also leads to recv, which first returns
        // any bytes that are left and then 0.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[64];
            ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got > 0)
                out.append(chunk, size_t(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                return false;
        }
    }
    return true;
}

bool transmit(const Request &r, PlatLResult *result, GError **error)
{
    // One deadline covers connecting, writing and waiting for the answer. With the initial 2000
    // ms, 500 ms spent on a full backlog leaves 1500 ms for the rest.
    gint64 deadline = now_us() + gint64(send_timeout_ms) * 1000;
    int fd = connect_to(r.target, deadline, error);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, encode(r), deadline);
    if (!ok) {
        close(fd);
        set_error(error, PLAT_HWND_ERROR_TIMEOUT, "window " + std::to_string(r.target) + " took no message");
        return false;
    }
    if (!(r.flags & kFlagWait)) {
        close(fd);
        return true;
    }
    std::string ans;
    bool got = read_answer(fd, deadline, ans);
    close(fd);
    if (!got) {
        // read_answer returns false both for an expired wait and for a closed connection, and the
        // time left tells them apart.
        if (remaining_ms(deadline) == 0)
            set_error(error, PLAT_HWND_ERROR_TIMEOUT, "window " + std::to_string(r.target) + " did not answer in time");
        else
            set_error(error, PLAT_HWND_ERROR_NO_WINDOW, "window " + std::to_string(r.target) + " went away");
        return false;
    }
    return answer_result(ans, r.target, result, error);
}

struct Posted {
    Request r;
};

gboolean run_posted(gpointer p)
{
    auto *post = static_cast<Posted *>(p);
    bool found = false;
    // The result and found are dropped: a post was already reported as accepted, so a window
    // destroyed before this turn of the loop just misses the message.
    deliver(post->r, &found);
    delete post;
    return G_SOURCE_REMOVE;
}

// Checks a request before it goes and gives a registered number its name.
bool prepare(Request &r, bool wait, GError **error)
{
    if (r.target == 0) {
        set_error(error, PLAT_HWND_ERROR_NO_WINDOW, "no window 0");
        return false;
    }
    if (r.name.empty() && r.msg >= PLAT_WM_REGISTERED_FIRST && r.msg <= PLAT_WM_REGISTERED_LAST) {
        const gchar *name = plat_window_message_name(r.msg);
        if (name == nullptr) {
            set_error(error, PLAT_HWND_ERROR_FAILED, "message " + std::to_string(r.msg) + " was never registered");
            return false;
        }
        // The name travels in place of the number because each process numbers its registered
        // messages in its own order. For local windows deliver turns it back into the same number.
        r.name = name;
        r.msg = 0;
    }
    if (r.data.size() > kMaxData) {
        set_error(error, PLAT_HWND_ERROR_FAILED, "message data too long");
        return false;
    }
    r.flags = wait ? kFlagWait : 0;
    return true;
}

// Sends or posts; local windows are called (or queued) directly.
bool dispatch(Request &r, bool wait, PlatLResult *result, GError **error)
{
    if (!prepare(r, wait, error))
        return false;
    if (windows.count(r.target)) {
        if (!wait) {
            // The queued copy owns its strings, since the caller's request is gone by the time the
            // loop runs it.
            g_idle_add(run_posted, new Posted{r});
            return true;
        }
        bool found = false;
        // The handle was found in the table just above and nothing has run since, so found needs
        // no test here. The procedure runs before this call returns, on the caller's stack.
        PlatLResult res = deliver(r, &found);
        if (result)
            *result = res;
        return true;
    }
    return transmit(r, result, error);
}

/* Sends that do not wait: the bytes leave from the main loop, the answer is taken when it
 * comes, and the send time-out ends the wait. Like a send that waits, it counts real time: the
 * answer of another process is no timer of this program's. */

struct AsyncSend {
    guint id = 0;
    Request r;
    int fd = -1;
    std::string out;
    // Also tells the phase of the send: while it is below out.size() async_io writes, and once
    // they are equal it reads the answer.
    size_t sent = 0;
    std::string ans;
    guint io_source = 0;
    guint timer = 0;
    guint idle = 0;
    GError *error = nullptr; // a failure found before the main loop had a turn
    PlatHwndAnswerFunc done = nullptr;
    gpointer user_data = nullptr;
};

std::map<guint, AsyncSend *> async_sends;
guint next_async_id = 1;

void free_async(AsyncSend *a)
{
    // Frees everything without calling the callback, which is what plat_hwnd_cancel_send relies
    // on. The source that is being dispatched must have had its id cleared before.
    async_sends.erase(a->id);
    if (a->io_source)
        g_source_remove(a->io_source);
    if (a->timer)
        g_source_remove(a->timer);
    if (a->idle)
        g_source_remove(a->idle);
    if (a->fd >= 0)
        close(a->fd);
    g_clear_error(&a->error);
    delete a;
}

// Ends a send: its callback runs once, with the answer or the error.
void finish_async(AsyncSend *a, bool delivered, PlatLResult result, GError *error)
{
    // Taken out of the table before the callback runs, so a callback that cancels its own id finds
    // nothing. Otherwise the record would be freed there and again below.
    async_sends.erase(a->id);
    PlatHwndAnswerFunc done = a->done;
    gpointer data = a->user_data;
    a->done = nullptr;
    // A failure stored before the first turn of the main loop is handed over here, which lets
    // async_later pass no error of its own.
    if (error == nullptr && a->error != nullptr) {
        error = a->error;
        a->error = nullptr;
    }
    if (done != nullptr)
        done(delivered, result, error, data);
    // The error belongs to this function, so a callback that wants to keep it has to copy it.
    if (error != nullptr)
        g_error_free(error);
    free_async(a);
}

void fail_async(AsyncSend *a, PlatHwndError code, const std::string &why)
{
    GError *error = nullptr;
    set_error(&error, code, "window " + std::to_string(a->r.target) + " " + why);
    finish_async(a, false, 0, error);
}

gboolean async_later(gpointer p)
{
    auto *a = static_cast<AsyncSend *>(p);
    a->idle = 0;
    if (a->error != nullptr) {
        finish_async(a, false, 0, nullptr);
        return G_SOURCE_REMOVE;
    }
    // A window of this process: its procedure runs here, from the main loop.
    bool found = false;
    PlatLResult result = deliver(a->r, &found);
    if (found) {
        finish_async(a, true, result, nullptr);
    } else {
        fail_async(a, PLAT_HWND_ERROR_NO_WINDOW, "went away");
    }
    return G_SOURCE_REMOVE;
}

gboolean async_timeout(gpointer p)
{
    auto *a = static_cast<AsyncSend *>(p);
    a->timer = 0;
    fail_async(a, PLAT_HWND_ERROR_TIMEOUT, "did not answer in time");
    return G_SOURCE_REMOVE;
}

gboolean async_io(gint fd, GIOCondition, gpointer p);

void watch_async(AsyncSend *a)
{
    // Writing and reading are watched one after the other. Asking for G_IO_OUT after the last byte
    // would wake the loop without end, because a socket with buffer space stays writable.
    GIOCondition cond = a->sent < a->out.size() ? G_IO_OUT : G_IO_IN;
    a->io_source = g_unix_fd_add(a->fd, GIOCondition(cond | G_IO_HUP | G_IO_ERR), async_io, a);
}

// Writes what the socket takes; false when the peer is gone.
bool write_some(AsyncSend *a)
{
    while (a->sent < a->out.size()) {
        ssize_t n = send(a->fd, a->out.data() + a->sent, a->out.size() - a->sent, MSG_NOSIGNAL);
        if (n > 0)
            a->sent += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 && errno == EAGAIN;
    }
    return true;
}

gboolean async_io(gint fd, GIOCondition, gpointer p)
{
    auto *a = static_cast<AsyncSend *>(p);
    if (a->sent < a->out.size()) {
        if (!write_some(a)) {
            a->io_source = 0;
            fail_async(a, PLAT_HWND_ERROR_NO_WINDOW, "went away");
            return G_SOURCE_REMOVE;
        }
        if (a->sent < a->out.size())
            return G_SOURCE_CONTINUE;
        // This stores the id of a new source over the old one, and the return value then removes
        // the old. Two sources exist for a moment, but only the new one is recorded for cleanup.
        watch_async(a); // now for the answer
        return G_SOURCE_REMOVE;
    }
    char chunk[64];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return G_SOURCE_CONTINUE;
    if (n > 0)
        a->ans.append(chunk, size_t(n));
    // An answer shorter than kAnswerLen is kept until more arrives. If the stream ends first, the
    // partial answer is ignored and the send fails as gone away.
    if (n > 0 && a->ans.size() < kAnswerLen)
        return G_SOURCE_CONTINUE;
    a->io_source = 0; // removed by returning G_SOURCE_REMOVE
    if (n > 0) {
        PlatLResult result = 0;
        GError *error = nullptr;
        bool ok = answer_result(a->ans, a->r.target, &result, &error);
        finish_async(a, ok, result, error);
        return G_SOURCE_REMOVE;
    }
    fail_async(a, PLAT_HWND_ERROR_NO_WINDOW, "went away");
    return G_SOURCE_REMOVE;
}

struct WinInfo {
    PlatHwnd handle = 0;
    std::string cls, title;
    gint64 created = 0;
    gint64 pid = 0;
    bool ok = false;
};

WinInfo read_info(PlatHwnd h)
{
    WinInfo info;
    GKeyFile *kf = g_key_file_new();
    if (g_key_file_load_from_file(kf, info_path(h).c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar *c = g_key_file_get_string(kf, "window", "class", nullptr);
        gchar *t = g_key_file_get_string(kf, "window", "title", nullptr);
        info.created = g_key_file_get_int64(kf, "window", "created", nullptr);
        info.pid = g_key_file_get_int64(kf, "window", "pid", nullptr);
        // Class and title are required for a usable record. A missing pid or creation time reads
        // as 0 and is left to the caller: plat_hwnd_get_process refuses a pid of 0.
        if (c != nullptr && t != nullptr) {
            info.handle = h;
            info.cls = c;
            info.title = t;
            info.ok = true;
        }
        g_free(c);
        g_free(t);
    }
    g_key_file_free(kf);
    return info;
}

void remove_files(PlatHwnd h)
{
    g_unlink(socket_path(h).c_str());
    g_unlink(info_path(h).c_str());
}

struct TimerRef {
    PlatHwnd hwnd;
    guint id;
};

gboolean timer_fired(gpointer p)
{
    auto *t = static_cast<TimerRef *>(p);
    // Copied out first, so that the record is not read once the procedure runs; the procedure may
    // kill or set this same timer again.
    PlatHwnd h = t->hwnd;
    guint id = t->id;
    bool found = false;
    call_proc(h, PLAT_WM_TIMER, id, 0, &found);
    // The timer repeats for as long as its window is found.
    return found ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

} // namespace

GQuark plat_hwnd_error_quark(void) { return g_quark_from_static_string("plat-hwnd-error-quark"); }

gboolean plat_hwnd_register_class(const gchar *class_name, PlatWndProc proc)
{
    g_return_val_if_fail(class_name != nullptr && *class_name != '\0', FALSE);
    g_return_val_if_fail(proc != nullptr, FALSE);
    // Names match without regard to ASCII case, so "Tray" and "TRAY" are one class, and
    // registering the second returns FALSE. The spelling given first is kept for display.
    std::string key = lower(class_name);
    if (classes.count(key))
        return FALSE;
    classes[key] = ClassInfo{class_name, proc, 0};
    return TRUE;
}

gboolean plat_hwnd_unregister_class(const gchar *class_name)
{
    g_return_val_if_fail(class_name != nullptr, FALSE);
    auto it = classes.find(lower(class_name));
    if (it == classes.end() || it->second.windows > 0)
        return FALSE;
    classes.erase(it);
    return TRUE;
}

PlatHwnd plat_hwnd_create(const gchar *class_name, const gchar *title, gpointer user_data, GError **error)
{
    g_return_val_if_fail(class_name != nullptr, 0);
    auto cit = classes.find(lower(class_name));
    if (cit == classes.end()) {
        set_error(error, PLAT_HWND_ERROR_CLASS, std::string("no window class ") + class_name);
        return 0;
    }
    if (title == nullptr)
        title = "";
    if (!g_utf8_validate(title, -1, nullptr) || !g_utf8_validate(class_name, -1, nullptr)) {
        set_error(error, PLAT_HWND_ERROR_FAILED, "class and title must be UTF-8");
        return 0;
    }
    const std::string &dir = folder();
    if (dir.empty()) {
        set_error(error, PLAT_HWND_ERROR_FAILED, "no private folder for windows");
        return 0;
    }
    // Creation, search and destruction take the same lock file. Between bind and listen a new
    // socket refuses connections, which probe reads as stale; without the lock another process
    // could remove it at that moment.
    FileLock lock(dir + "/lock");
    int fd = -1;
    PlatHwnd h = 0;
    for (int attempt = 0; attempt < 32 && fd < 0; attempt++) {
        if (next_handle_for_testing != 0) {
            // The preset handle is used up by one attempt, so if it is taken the next attempt
            // falls back to a random one.
            h = next_handle_for_testing;
            next_handle_for_testing = 0;
        } else {
            // The upper bound is exclusive, so handles run from 65536 to 2147483646. A clash with
            // a local window, or with a socket that still answers, costs one of the 32 attempts.
            h = PlatHwnd(g_random_int_range(0x10000, G_MAXINT32));
        }
        if (windows.count(h))
            continue;
        sockaddr_un addr;
        if (!make_addr(socket_path(h), addr)) {
            set_error(error, PLAT_HWND_ERROR_FAILED, "the window folder's path is too long");
            return 0;
        }
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0)
            break;
        if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            if (errno != EADDRINUSE) {
                set_error(error, PLAT_HWND_ERROR_FAILED, std::string("bind: ") + g_strerror(errno));
                close(s);
                return 0;
            }
            // A socket of that name: replace it only when nobody answers there.
            if (probe(socket_path(h)) != Probe::STALE) {
                close(s);
                continue;
            }
            // A process that ended without cleaning up leaves its socket file behind, and bind
            // fails on an existing path even when nobody listens. The info file goes too, so the
            // old title does not outlive its window.
            remove_files(h);
            if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
                close(s);
                continue;
            }
        }
        if (listen(s, 64) != 0) {
            close(s);
            g_unlink(socket_path(h).c_str());
            continue;
        }
        fd = s;
    }
    if (fd < 0) {
        set_error(error, PLAT_HWND_ERROR_FAILED, "no free window handle");
        return 0;
    }
    GKeyFile *kf = g_key_file_new();
    g_key_file_set_string(kf, "window", "class", class_name);
    g_key_file_set_string(kf, "window", "title", title);
    g_key_file_set_int64(kf, "window", "pid", getpid());
    g_key_file_set_int64(kf, "window", "created", g_get_real_time());
    gsize len = 0;
    gchar *data = g_key_file_to_data(kf, &len, nullptr);
    g_key_file_free(kf);
    GError *err = nullptr;
    // Written after the socket listens, so plat_hwnd_find, which starts from info files, finds
    // something to connect to. If writing fails the socket file is removed again and no window is
    // left half made.
    bool written = g_file_set_contents(info_path(h).c_str(), data, gssize(len), &err);
    g_free(data);
    if (!written) {
        set_error(error, PLAT_HWND_ERROR_FAILED, err->message);
        g_error_free(err);
        close(fd);
        g_unlink(socket_path(h).c_str());
        return 0;
    }
    auto *w = new Window{h, class_name, title, cit->second.proc, user_data};
    w->listen_fd = fd;
    w->listen_source = g_unix_fd_add(fd, G_IO_IN, listener_ready, GSIZE_TO_POINTER(gsize(h)));
    // The window enters the table before PLAT_WM_CREATE is sent, so the procedure can already set
    // timers or send messages with its handle. The value it returns is ignored.
    windows[h] = w;
    cit->second.windows++;
    w->proc(h, PLAT_WM_CREATE, 0, 0, user_data);
    return h;
}

gboolean plat_hwnd_destroy(PlatHwnd hwnd)
{
    auto it = windows.find(hwnd);
    if (it == windows.end())
        return FALSE;
    Window *w = it->second;
    // Sent while the window is still in the table, so the procedure can use its handle one last
    // time.
    w->proc(hwnd, PLAT_WM_DESTROY, 0, 0, w->user_data);
    it = windows.find(hwnd); // the procedure may have destroyed it already
    if (it == windows.end())
        return TRUE;
    // From here on messages no longer find the window. Connections already accepted are not cut
    // off: serve answers them with kStatusNoWindow, and drop skips the count of a window that is
    // gone.
    windows.erase(it);
    for (auto &[id, source] : w->timers)
        plat_clock_source_remove(source);
    // The watch is removed before the descriptor is closed; otherwise the loop would poll a closed
    // number, or one that has since been given to another file.
    stop_listening(w);
    if (w->resume_source)
        plat_clock_source_remove(w->resume_source);
    close(w->listen_fd);
    {
        FileLock lock(folder() + "/lock");
        remove_files(hwnd);
    }
    auto cit = classes.find(lower(w->cls));
    if (cit != classes.end())
        cit->second.windows--;
    delete w;
    return TRUE;
}

gboolean plat_hwnd_is_window(PlatHwnd hwnd)
{
    if (hwnd == 0)
        return FALSE;
    if (windows.count(hwnd))
        return TRUE;
    // The file test avoids a connection attempt for handles that have no socket here.
    if (folder().empty() || access(socket_path(hwnd).c_str(), F_OK) != 0)
        return FALSE;
    return probe(socket_path(hwnd)) == Probe::LIVE;
}

PlatHwnd plat_hwnd_find(const gchar *class_name, const gchar *title)
{
    g_return_val_if_fail(class_name != nullptr, 0);
    const std::string &dir = folder();
    if (dir.empty())
        return 0;
    FileLock lock(dir + "/lock");
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    if (d == nullptr)
        return 0;
    WinInfo best;
    const gchar *f;
    while ((f = g_dir_read_name(d)) != nullptr) {
        if (!g_str_has_suffix(f, ".win"))
            continue;
        // Takes off the four characters of ".win", so "70000.win" gives handle 70000. Names that
        // are not a plain decimal number of at least 1 are skipped.
        std::string base(f, strlen(f) - 4);
        guint64 h = 0;
        if (!g_ascii_string_to_unsigned(base.c_str(), 10, 1, G_MAXUINT64, &h, nullptr))
            continue;
        WinInfo info = read_info(h);
        if (!info.ok || !ieq(info.cls, class_name) || (title != nullptr && !ieq(info.title, title)))
            continue;
        // Windows of this process need no probe, which would put an empty connection into their
        // own backlog. For others a missing or refusing socket means the owner is gone, and both
        // files are cleared away. Only entries that match the class and title get this far.
        if (!windows.count(h)) {
            Probe p = access(socket_path(h).c_str(), F_OK) == 0 ? probe(socket_path(h)) : Probe::STALE;
            if (p == Probe::STALE) {
                g_debug("hwnd: removing the stale window %" G_GUINT64_FORMAT, h);
                remove_files(h);
                continue;
            }
            if (p == Probe::FOREIGN)
                continue;
        }
        // The oldest match wins, so the result does not depend on the order in which the directory
        // is read unless two creation times are equal.
        if (!best.ok || info.created < best.created)
            best = info;
    }
    g_dir_close(d);
    return best.ok ? best.handle : 0;
}

gboolean plat_hwnd_get_info(PlatHwnd hwnd, gchar **class_name, gchar **title)
{
    std::string c, t;
    auto it = windows.find(hwnd);
    if (it != windows.end()) {
        c = it->second->cls;
        t = it->second->title;
    } else {
        if (!plat_hwnd_is_window(hwnd))
            return FALSE;
        // The probe comes first, because an info file can outlive its process.
        WinInfo info = read_info(hwnd);
        if (!info.ok)
            return FALSE;
        c = info.cls;
        t = info.title;
    }
    if (class_name)
        *class_name = g_strdup(c.c_str());
    if (title)
        *title = g_strdup(t.c_str());
    return TRUE;
}

gboolean plat_hwnd_get_process(PlatHwnd hwnd, GPid *pid)
{
    gint64 owner = 0;
    if (windows.count(hwnd)) {
        owner = getpid();
    } else {
        if (!plat_hwnd_is_window(hwnd))
            return FALSE;
        owner = read_info(hwnd).pid;
    }
    // The pid comes from a file, so it is checked before it is narrowed: 0 stands for a missing
    // entry, and a value above G_MAXINT would not survive the cast.
    if (owner <= 0 || owner > G_MAXINT)
        return FALSE;
    if (pid)
        *pid = GPid(owner);
    return TRUE;
}

gboolean plat_hwnd_parse(const gchar *text, PlatHwnd *out)
{
    guint64 v = 0;
    // Accepts decimal digits from 1 upwards, without sign, spaces or hexadecimal. Zero fails
    // because it stands for no window, and out is left alone on failure.
    if (text == nullptr || !g_ascii_string_to_unsigned(text, 10, 1, G_MAXUINT64, &v, nullptr))
        return FALSE;
    if (out)
        *out = v;
    return TRUE;
}

guint plat_register_window_message(const gchar *name)
{
    g_return_val_if_fail(name != nullptr && *name != '\0', 0);
    for (size_t i = 0; i < message_names.size(); i++)
        if (ieq(message_names[i], name))
            return guint(PLAT_WM_REGISTERED_FIRST + i);
    // The range holds LAST - FIRST + 1 numbers, so the table is full once its size exceeds LAST -
    // FIRST. A full table or a name longer than kMaxName gives 0, which is not a valid registered
    // number.
    if (strlen(name) > kMaxName || message_names.size() > PLAT_WM_REGISTERED_LAST - PLAT_WM_REGISTERED_FIRST)
        return 0;
    message_names.push_back(name);
    // The position in the table fixes the number: with three names already there, the new one has
    // index 3 and gets FIRST + 3. Entries must not be removed or reordered, or numbers already
    // handed out would change their meaning.
    return guint(PLAT_WM_REGISTERED_FIRST + message_names.size() - 1);
}

const gchar *plat_window_message_name(guint msg)
{
    // The lower bound is tested first because the subtraction is unsigned and would wrap to a huge
    // value.
    if (msg < PLAT_WM_REGISTERED_FIRST || msg - PLAT_WM_REGISTERED_FIRST >= message_names.size())
        return nullptr;
    // The pointer holds until the next registration, which may move the strings when the table
    // grows.
    return message_names[msg - PLAT_WM_REGISTERED_FIRST].c_str();
}

gboolean plat_hwnd_send_message(PlatHwnd hwnd, guint msg, PlatWParam wparam, PlatLParam lparam, PlatLResult *result,
                                GError **error)
{
    Request r;
    r.target = hwnd;
    r.msg = msg;
    r.wparam = wparam;
    r.lparam = lparam;
    // Refused because for this message deliver builds the structure that lparam points to. A
    // pointer given here would mean nothing in another process.
    if (msg == PLAT_WM_COPYDATA) {
        set_error(error, PLAT_HWND_ERROR_FAILED, "copy-data goes through plat_hwnd_send_copydata");
        return FALSE;
    }
    return dispatch(r, true, result, error);
}

gboolean plat_hwnd_send_message_data(PlatHwnd hwnd, guint msg, PlatWParam wparam, gconstpointer data, gsize len,
                                     PlatLResult *result, GError **error)
{
    g_return_val_if_fail(data != nullptr || len == 0, FALSE);
    if (msg == PLAT_WM_COPYDATA) {
        set_error(error, PLAT_HWND_ERROR_FAILED, "copy-data goes through plat_hwnd_send_copydata");
        return FALSE;
    }
    Request r;
    r.target = hwnd;
    r.msg = msg;
    r.wparam = wparam;
    r.data.assign(static_cast<const char *>(data), len);
    return dispatch(r, true, result, error);
}

gboolean plat_hwnd_send_copydata(PlatHwnd hwnd, PlatHwnd sender, guint64 dw_data, gconstpointer data, gsize len,
                                 PlatLResult *result, GError **error)
{
    g_return_val_if_fail(data != nullptr || len == 0, FALSE);
    Request r;
    r.target = hwnd;
    r.msg = PLAT_WM_COPYDATA;
    r.wparam = sender;
    r.dw_data = dw_data;
    r.data.assign(static_cast<const char *>(data), len);
    return dispatch(r, true, result, error);
}

gboolean plat_hwnd_post_message(PlatHwnd hwnd, guint msg, PlatWParam wparam, PlatLParam lparam, GError **error)
{
    if (msg == PLAT_WM_COPYDATA) {
        set_error(error, PLAT_HWND_ERROR_FAILED, "copy-data cannot be posted");
        return FALSE;
    }
    Request r;
    r.target = hwnd;
    r.msg = msg;
    r.wparam = wparam;
    r.lparam = lparam;
    // For a local window TRUE means queued, and for another process it means the bytes were
    // written. Neither says that a procedure has seen the message.
    return dispatch(r, false, nullptr, error);
}

guint plat_hwnd_send_copydata_async(PlatHwnd hwnd, PlatHwnd sender, guint64 dw_data, gconstpointer data, gsize len,
                                    PlatHwndAnswerFunc done, gpointer user_data)
{
    auto *a = new AsyncSend;
    a->id = next_async_id++;
    // After the counter wraps it skips 0, so 0 is not given out and a caller can use it to mean no
    // send.
    if (next_async_id == 0)
        next_async_id = 1;
    a->done = done;
    a->user_data = user_data;
    async_sends[a->id] = a;
    a->r.target = hwnd;
    a->r.msg = PLAT_WM_COPYDATA;
    a->r.wparam = sender;
    a->r.dw_data = dw_data;
    if (data != nullptr)
        a->r.data.assign(static_cast<const char *>(data), len);
    guint id = a->id;
    // Failures found here and sends to local windows both wait for an idle turn. The callback
    // therefore does not run inside this call, and the caller has the id before any answer
    // arrives.
    if (!prepare(a->r, true, &a->error) || windows.count(hwnd)) {
        a->idle = g_idle_add(async_later, a);
        return id;
    }
    bool busy = false;
    // A full backlog is not tried again here, as that would mean sleeping. It is reported through
    // the callback like any other failure.
    a->fd = open_connection(hwnd, &a->error, &busy);
    if (a->fd < 0) {
        a->idle = g_idle_add(async_later, a);
        return id;
    }
    a->out = encode(a->r);
    // The first write is tried at once. If the socket takes all of it, the watch below starts
    // directly with waiting for the answer.
    if (!write_some(a)) {
        set_error(&a->error, PLAT_HWND_ERROR_NO_WINDOW, "window " + std::to_string(hwnd) + " went away");
        a->idle = g_idle_add(async_later, a);
        return id;
    }
    watch_async(a);
    a->timer = g_timeout_add(send_timeout_ms, async_timeout, a);
    return id;
}

void plat_hwnd_cancel_send(guint id)
{
    auto it = async_sends.find(id);
    // An id that is finished or unknown is ignored. For a running send the callback will not be
    // called, though the target may already have received the message.
    if (it != async_sends.end())
        free_async(it->second);
}

// A value of 0 becomes 1 ms, since with no time at all each wait would count as expired at once.
void plat_hwnd_set_send_timeout(guint ms) { send_timeout_ms = ms > 0 ? ms : 1; }
guint plat_hwnd_get_send_timeout(void) { return send_timeout_ms; }

gboolean plat_hwnd_set_timer(PlatHwnd hwnd, guint id, guint ms)
{
    auto it = windows.find(hwnd);
    if (it == windows.end())
        return FALSE;
    Window *w = it->second;
    auto t = w->timers.find(id);
    if (t != w->timers.end()) {
        // Setting an id again replaces its timer and starts the interval afresh. Without this
        // removal the old source would go on firing with no record by which to stop it.
        plat_clock_source_remove(t->second);
        w->timers.erase(t);
    }
    w->timers[id] = plat_clock_timeout_add_full(G_PRIORITY_DEFAULT, ms, timer_fired, new TimerRef{hwnd, id},
                                                [](gpointer p) { delete static_cast<TimerRef *>(p); });
    return TRUE;
}

gboolean plat_hwnd_kill_timer(PlatHwnd hwnd, guint id)
{
    auto it = windows.find(hwnd);
    if (it == windows.end())
        return FALSE;
    auto t = it->second->timers.find(id);
    if (t == it->second->timers.end())
        return FALSE;
    // Read out before the entry is erased, since erasing invalidates the iterator.
    guint source = t->second;
    it->second->timers.erase(t);
    plat_clock_source_remove(source);
    return TRUE;
}

PlatLResult plat_hwnd_def_window_proc(PlatHwnd hwnd, guint msg, PlatWParam wparam, PlatLParam lparam) { return 0; }

gconstpointer plat_hwnd_message_data(gsize *len)
{
    if (len != nullptr)
        *len = delivering_data != nullptr ? delivering_data->size() : 0;
    // Valid only during the delivery in progress. It is null outside one and also for a message
    // without payload, so a caller should test the pointer and take the length from len, as the
    // bytes may contain zeros.
    return delivering_data != nullptr ? delivering_data->c_str() : nullptr;
}

const gchar *plat_hwnd_dir(void)
{
    const std::string &dir = folder();
    return dir.empty() ? nullptr : dir.c_str();
}

void plat_hwnd_set_next_handle_for_testing(PlatHwnd handle) { next_handle_for_testing = handle; }

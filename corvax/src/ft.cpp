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
/* File transfers: the member's questions, the local file and the progress; protocols move the
 * bytes. */

#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/ft.h>
#include <corvax/notify.h>
#include <corvax/request.h>
#include <corvax/util.h>

#include <glib/gstdio.h>

#include "model-private.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Carries a transfer from NOT_STARTED through ACCEPTED and STARTED to DONE or one of two cancelled
// states. Answers from the dialogs lead to accept_path, which calls the protocol's init hook;
// start, then reads or writes, then end must follow in that order. A receive goes into a temporary
// file beside its target and is moved into place at the end. Refusals and failures meet in cancel,
// which also discards the temporary file. Ending a transfer drops the core's reference and may
// free it, so code that goes on using it holds a reference of its own.
struct _CorvaxXferPrivate {
    bool core_ref = true;     /* the core's own reference, dropped when the transfer ends */
    bool replace_ok = false;  /* the member agreed to replace local_filename */
    std::string pending;      /* a chosen path waiting for the replace question */
    std::string temp;         /* the temporary file of a receive */
    FILE *fp = nullptr;
    std::string thumbnail;
    std::string thumbnail_mime;
    bool has_thumbnail = false;
};

namespace {

constexpr const char *kCat = "xfer";
// Counted in bytes of UTF-8, not in characters.
constexpr size_t kMaxName = 255;

// Copied into a transfer when it is created, so setting other ops later leaves existing transfers
// with the old ones.
CorvaxXferUiOps *xfer_ui_ops;
// Holds no reference of its own: a transfer enters in corvax_xfer_new and leaves when its last
// reference goes.
GList *xfers;
// Its address serves as a unique handle; the value is not used.
int xfers_handle;

// The three end states. Callbacks and cancel test this first, so a late answer to a dialog or a
// second cancel does nothing.
bool finished(const CorvaxXfer *x)
{
    return x->status == CORVAX_XFER_STATUS_DONE || x->status == CORVAX_XFER_STATUS_CANCEL_LOCAL ||
           x->status == CORVAX_XFER_STATUS_CANCEL_REMOTE;
}

void ui_progress(CorvaxXfer *x)
{
    if (x->ui_ops != nullptr && x->ui_ops->update_progress != nullptr)
        x->ui_ops->update_progress(x, corvax_xfer_get_progress(x));
}

/* The peer's name for a file, as one harmless component of a path. */
std::string plain_file_name(const char *offered)
{
    // The loop below steps through the text by UTF-8 characters, which needs valid input; a null
    // name becomes an empty one.
    char *valid = g_utf8_make_valid(offered != nullptr ? offered : "", -1);
    std::string in = valid;
    g_free(valid);
    // Both separators count, whatever system the peer uses: "a/b\c.txt" becomes "c.txt", and
    // "dir/" leaves nothing and ends up as "file".
    size_t cut = in.find_last_of("/\\");
    if (cut != std::string::npos)
        in = in.substr(cut + 1);
    std::string out;
    for (const char *p = in.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
        // Control characters and the Unicode line and paragraph separators are left out, so the
        // name stays on one line in questions and logs.
        gunichar c = g_utf8_get_char(p);
        if (g_unichar_iscntrl(c) || c == 0x2028 || c == 0x2029)
            continue;
        const char *next = g_utf8_next_char(p);
        // Stops before a character that would not fit whole, so the limit never splits one: with
        // 254 bytes taken, a two-byte character ends the name there.
        if (out.size() + size_t(next - p) > kMaxName)
            break;
        out.append(p, size_t(next - p));
    }
    /* Blanks at the ends are invisible in a file chooser. */
    size_t b = out.find_first_not_of(' ');
    size_t e = out.find_last_not_of(' ');
    out = b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
    // An empty name, "." and ".." do not name a file inside the chosen folder, so a fixed name
    // takes their place.
    if (out.empty() || out == "." || out == "..")
        return "file";
    return out;
}

// Converts a UTF-8 name to the encoding GLib uses for file names. If that fails, the UTF-8 bytes
// are used as they are.
std::string on_disk(const std::string &utf8)
{
    char *fs = g_filename_from_utf8(utf8.c_str(), -1, nullptr, nullptr, nullptr);
    std::string out = fs != nullptr ? fs : utf8;
    g_free(fs);
    return out;
}

// Gives up the reference that corvax_xfer_new created, at most once. The flag is cleared first
// because the unref may free both the transfer and its private part.
void drop_core_ref(CorvaxXfer *x)
{
    if (x->priv->core_ref) {
        x->priv->core_ref = false;
        corvax_xfer_unref(x);
    }
}

// Closes the local file and deletes the temporary one if there is one. A send has no temporary
// file, so the member's own file is left alone. Both fields are reset, which makes a second call
// harmless.
void discard_local(CorvaxXfer *x)
{
    CorvaxXferPrivate *p = x->priv;
    if (p->fp != nullptr) {
        fclose(p->fp);
        p->fp = nullptr;
    }
    if (!p->temp.empty()) {
        // A file that is already gone is the wanted result and gives no warning.
        if (g_unlink(p->temp.c_str()) != 0 && errno != ENOENT)
            corvax_debug_warning(kCat, "Cannot remove %s: %s\n", p->temp.c_str(), g_strerror(errno));
        p->temp.clear();
    }
}

/* Ends a transfer as cancelled (locally or by the peer). */
void cancel(CorvaxXfer *x, CorvaxXferStatusType why)
{
    if (finished(x))
        return;
    // Hooks and front end calls below may drop references, and drop_core_ref may drop the last
    // one; this reference keeps x valid until the final unref.
    corvax_xfer_ref(x);
    CorvaxXferStatusType was = x->status;
    // Set before any hook runs, so a hook that cancels again returns at the finished test. The old
    // status is kept because it decides which hook applies.
    x->status = why;
    x->end_time = time(nullptr);
    corvax_request_close_with_handle(x);
    if (why == CORVAX_XFER_STATUS_CANCEL_LOCAL) {
        // An offer not yet accepted is declined through request_denied. A receive already accepted
        // or running goes to cancel_recv instead, and a send goes to cancel_send in whatever state
        // it was. A cancel from the remote side calls none of these.
        if (was == CORVAX_XFER_STATUS_NOT_STARTED && x->type == CORVAX_XFER_RECEIVE) {
            if (x->ops.request_denied != nullptr)
                x->ops.request_denied(x);
        } else if (x->type == CORVAX_XFER_SEND) {
            if (x->ops.cancel_send != nullptr)
                x->ops.cancel_send(x);
        } else if (x->ops.cancel_recv != nullptr) {
            x->ops.cancel_recv(x);
        }
    }
    // Comes after the protocol hooks and before the front end hears of the end, so the partial
    // file has been dealt with by then.
    discard_local(x);
    if (x->ui_ops != nullptr) {
        if (why == CORVAX_XFER_STATUS_CANCEL_LOCAL && x->ui_ops->cancel_local != nullptr)
            x->ui_ops->cancel_local(x);
        else if (why == CORVAX_XFER_STATUS_CANCEL_REMOTE && x->ui_ops->cancel_remote != nullptr)
            x->ui_ops->cancel_remote(x);
    }
    drop_core_ref(x);
    corvax_xfer_unref(x);
}

// Reports the reason first, while x is sure to exist, then cancels. The cancel may free x, so
// callers return without touching it unless they hold a reference.
void fail_local(CorvaxXfer *x, const std::string &why)
{
    corvax_xfer_error(x->type, x->account, x->who, why.c_str());
    cancel(x, CORVAX_XFER_STATUS_CANCEL_LOCAL);
}

// Common end of both question paths. The path is a std::string so that it stays valid when the old
// local_filename is freed, even if the caller started from that very string.
void accept_path(CorvaxXfer *x, const std::string &path)
{
    g_free(x->local_filename);
    x->local_filename = g_strdup(path.c_str());
    // Must precede init: corvax_xfer_start refuses a transfer that is not ACCEPTED, and init may
    // call it directly.
    x->status = CORVAX_XFER_STATUS_ACCEPTED;
    if (x->ui_ops != nullptr && x->ui_ops->add_xfer != nullptr)
        x->ui_ops->add_xfer(x);
    if (x->ops.init != nullptr)
        x->ops.init(x);
}

void ask_save(CorvaxXfer *x);

void replace_yes(void *data, int)
{
    auto *x = static_cast<CorvaxXfer *>(data);
    // An empty pending path means the question has been answered already.
    if (finished(x) || x->priv->pending.empty())
        return;
    x->priv->replace_ok = true;
    std::string path = std::move(x->priv->pending);
    // A moved-from string has no promised content, so it is cleared to make the test above
    // reliable.
    x->priv->pending.clear();
    accept_path(x, path);
}

// Refusing to replace does not refuse the transfer: the member is asked for another place.
void replace_no(void *data, int)
{
    auto *x = static_cast<CorvaxXfer *>(data);
    if (finished(x))
        return;
    x->priv->pending.clear();
    ask_save(x);
}

void save_chosen(void *data, const char *filename)
{
    auto *x = static_cast<CorvaxXfer *>(data);
    if (!finished(x))
        corvax_xfer_request_accepted(x, filename);
}

void save_cancelled(void *data, const char *)
{
    auto *x = static_cast<CorvaxXfer *>(data);
    if (!finished(x))
        corvax_xfer_request_denied(x);
}

void ask_save(CorvaxXfer *x)
{
    void *ui = corvax_request_file(x, "Save File...", x->filename, TRUE, G_CALLBACK(save_chosen),
                                   G_CALLBACK(save_cancelled), x->account, x->who, nullptr, x);
    // Without a dialog no answer could come, so the transfer is declined instead of waiting for
    // ever.
    if (ui == nullptr)
        corvax_xfer_request_denied(x);
}

void offer_accepted(void *data, int)
{
    auto *x = static_cast<CorvaxXfer *>(data);
    if (!finished(x))
        ask_save(x);
}

void offer_declined(void *data, int)
{
    auto *x = static_cast<CorvaxXfer *>(data);
    if (!finished(x))
        corvax_xfer_request_denied(x);
}

void ask_send(CorvaxXfer *x);

void send_chosen(void *data, const char *filename)
{
    auto *x = static_cast<CorvaxXfer *>(data);
    if (!finished(x))
        corvax_xfer_request_accepted(x, filename);
}

void ask_send(CorvaxXfer *x)
{
    char *title = g_strdup_printf("Sending File to %s", x->who);
    void *ui = corvax_request_file(x, title, nullptr, FALSE, G_CALLBACK(send_chosen),
                                   G_CALLBACK(save_cancelled), x->account, x->who, nullptr, x);
    g_free(title);
    if (ui == nullptr)
        corvax_xfer_request_denied(x);
}

// Checks the chosen file while the member can still be told at once, and takes the shown name and
// the size from it. The file is opened later, in corvax_xfer_start, which checks it again.
void accept_send(CorvaxXfer *x, const char *filename)
{
    GStatBuf st;
    // g_stat follows symbolic links, so a link to a regular file may be sent; folders, pipes and
    // devices may not.
    if (g_stat(filename, &st) != 0 || !S_ISREG(st.st_mode)) {
        char *name = g_filename_display_name(filename);
        fail_local(x, std::string(name) + " is not a file that can be sent.");
        g_free(name);
        return;
    }
    if (access(filename, R_OK) != 0) {
        char *name = g_filename_display_name(filename);
        fail_local(x, std::string("Cannot read ") + name + ".");
        g_free(name);
        return;
    }
    g_free(x->filename);
    x->filename = g_filename_display_basename(filename);
    corvax_xfer_set_size(x, st.st_size);
    // The filename may be the transfer's own local_filename, as when corvax_xfer_request passes
    // it. The conversion to std::string copies it before accept_path frees the original.
    accept_path(x, filename);
}

// Settles where a receive is saved. An unsuitable place leads back to the file question, an
// existing file to the replace question, and a free name straight to accept_path. The status stays
// NOT_STARTED until then.
void accept_receive(CorvaxXfer *x, const char *filename)
{
    std::string path = filename;
    if (g_file_test(filename, G_FILE_TEST_IS_DIR)) {
        // A chosen folder gets the offered name added: "/home/m" and "a.txt" give "/home/m/a.txt".
        // The offered name is UTF-8 while the folder is in on-disk form, hence the conversion.
        char *p = g_build_filename(filename, on_disk(x->filename).c_str(), nullptr);
        path = p;
        g_free(p);
    }
    char *dir = g_path_get_dirname(path.c_str());
    // Creating a file in a folder takes both write and search permission.
    bool dir_ok = g_file_test(dir, G_FILE_TEST_IS_DIR) && access(dir, W_OK | X_OK) == 0;
    char *shown = g_filename_display_name(dir);
    g_free(dir);
    if (!dir_ok) {
        corvax_notify_error(x, "File Transfer", "Cannot save the file there.",
                            (std::string("The folder ") + shown + " cannot be written to.").c_str());
        g_free(shown);
        ask_save(x);
        return;
    }
    g_free(shown);
    GStatBuf st;
    // Looks at the entry itself without following links, so a symbolic link counts as existing
    // even when its target is missing.
    if (g_lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))) {
            corvax_notify_error(x, "File Transfer", "Cannot save the file there.",
                                "Choose a file name, not a folder or device.");
            ask_save(x);
            return;
        }
        // Kept on the transfer because the answer arrives later in replace_yes, which receives
        // nothing but x.
        x->priv->pending = path;
        char *name = g_filename_display_basename(path.c_str());
        char *primary = g_strdup_printf("A file named \"%s\" already exists.", name);
        g_free(name);
        void *ui = corvax_request_action(x, "Replace File?", primary,
                                         "Do you want to replace it with the received file?", 1,
                                         x->account, x->who, nullptr, x, 2, "_Replace",
                                         G_CALLBACK(replace_yes), "_Cancel", G_CALLBACK(replace_no));
        g_free(primary);
        if (ui == nullptr) {
            x->priv->pending.clear();
            corvax_xfer_request_denied(x);
        }
        return;
    }
    x->priv->replace_ok = false;
    accept_path(x, path);
}

/* Moves the finished temporary file into place without replacing what the member did not
 * agree to replace: a file that appeared meanwhile keeps its name and ours gets a number. */
bool install_received(CorvaxXfer *x)
{
    CorvaxXferPrivate *p = x->priv;
    // Renaming puts the new file in place of the old one in one step, so there is no moment
    // without a file of that name.
    if (p->replace_ok)
        return g_rename(p->temp.c_str(), x->local_filename) == 0;
    std::string target = x->local_filename;
    // The first pass tries the wanted name itself; the number worked out at the end of a pass is
    // for the next one.
    for (int n = 1; n < 1000; n++) {
        // link fails with EEXIST when the name is taken. Testing and claiming the name are thus
        // one step, which a separate existence check followed by a rename would not be.
        if (link(p->temp.c_str(), target.c_str()) == 0) {
            g_unlink(p->temp.c_str());
            // The path on record must be the one really used, since the front end can read it
            // through corvax_xfer_get_local_filename.
            if (target != x->local_filename) {
                corvax_debug_info(kCat, "%s appeared meanwhile; saved as %s\n", x->local_filename,
                                  target.c_str());
                g_free(x->local_filename);
                x->local_filename = g_strdup(target.c_str());
            }
            return true;
        }
        // An error other than a taken name would not be cured by a number. errno is left for the
        // caller's message.
        if (errno != EEXIST)
            return false;
        std::string base = x->local_filename;
        size_t slash = base.rfind('/');
        size_t dot = base.rfind('.');
        std::string suffix = "-" + std::to_string(n);
        // The number goes before the extension: "/d/a.txt" becomes "/d/a-1.txt". A dot in a folder
        // name or at the start of the file name is no extension, so "/d/.profile" becomes
        // "/d/.profile-1".
        if (dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1))
            target = base.substr(0, dot) + suffix + base.substr(dot);
        else
            target = base + suffix;
    }
    // Names the reason for the caller's message once the numbers have run out.
    errno = EEXIST;
    return false;
}

} // namespace

extern "C" {

void corvax_xfers_set_ui_ops(CorvaxXferUiOps *ops) { xfer_ui_ops = ops; }
CorvaxXferUiOps *corvax_xfers_get_ui_ops(void) { return xfer_ui_ops; }

// The first reference belongs to the core and goes when the transfer ends. A caller that keeps the
// pointer beyond that must take its own with corvax_xfer_ref.
CorvaxXfer *corvax_xfer_new(CorvaxAccount *account, CorvaxXferType type, const char *who)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(type == CORVAX_XFER_SEND || type == CORVAX_XFER_RECEIVE, NULL);
    g_return_val_if_fail(who != NULL, NULL);
    auto *x = g_new0(CorvaxXfer, 1);
    x->ref = 1;
    x->type = type;
    x->account = account;
    x->who = g_strdup(who);
    x->status = CORVAX_XFER_STATUS_NOT_STARTED;
    x->ui_ops = xfer_ui_ops;
    x->priv = new CorvaxXferPrivate;
    xfers = g_list_append(xfers, x);
    if (x->ui_ops != nullptr && x->ui_ops->new_xfer != nullptr)
        x->ui_ops->new_xfer(x);
    return x;
}

void corvax_xfer_ref(CorvaxXfer *xfer)
{
    g_return_if_fail(xfer != NULL);
    xfer->ref++;
}

// The last unref closes open dialogs and tells the front end while the transfer's fields are still
// intact, then removes the local leftovers and frees the memory. priv goes late because
// discard_local needs it.
void corvax_xfer_unref(CorvaxXfer *xfer)
{
    g_return_if_fail(xfer != NULL);
    g_return_if_fail(xfer->ref > 0);
    if (--xfer->ref > 0)
        return;
    corvax_request_close_with_handle(xfer);
    corvax_notify_close_with_handle(xfer);
    if (xfer->ui_ops != nullptr && xfer->ui_ops->destroy != nullptr)
        xfer->ui_ops->destroy(xfer);
    /* Dropped while it ran: nothing half-written stays behind. */
    discard_local(xfer);
    xfers = g_list_remove(xfers, xfer);
    g_free(xfer->who);
    g_free(xfer->message);
    g_free(xfer->filename);
    g_free(xfer->local_filename);
    delete xfer->priv;
    g_free(xfer);
}

void corvax_xfer_set_filename(CorvaxXfer *xfer, const char *filename)
{
    g_return_if_fail(xfer != NULL);
    g_free(xfer->filename);
    // The name of a receive comes from the peer and is reduced to a plain file name, with "file"
    // for null. The name of a send is stored unchanged.
    if (xfer->type == CORVAX_XFER_RECEIVE)
        xfer->filename = g_strdup(plain_file_name(filename).c_str());
    else
        xfer->filename = g_strdup(filename);
}

void corvax_xfer_set_message(CorvaxXfer *xfer, const char *message)
{
    g_return_if_fail(xfer != NULL);
    g_free(xfer->message);
    xfer->message = message != nullptr ? g_utf8_make_valid(message, -1) : nullptr;
}

// Zero stands for an unknown size: the offer then shows none, writes have no upper limit, and
// corvax_xfer_end takes whatever arrived as whole. Negative sizes become zero too.
void corvax_xfer_set_size(CorvaxXfer *xfer, goffset size)
{
    g_return_if_fail(xfer != NULL);
    xfer->size = size > 0 ? size : 0;
    // Stops at zero when more has been moved than the new size: with 80 bytes sent, a size of 100
    // leaves 20, and a size of 50 leaves 0.
    xfer->bytes_remaining = xfer->size > xfer->bytes_sent ? xfer->size - xfer->bytes_sent : 0;
}

void corvax_xfer_set_vexo_ops(CorvaxXfer *xfer, const CorvaxXferVexoOps *ops)
{
    g_return_if_fail(xfer != NULL);
    g_return_if_fail(ops != NULL);
    // The table is copied, so the caller's need not outlive this call. Hooks left null are
    // skipped.
    xfer->ops = *ops;
}

// Entry point for both directions. A send with a known local file goes on without a question,
// otherwise the member picks one. A receive first asks whether to accept the offer and then where
// to save it.
void corvax_xfer_request(CorvaxXfer *xfer)
{
    g_return_if_fail(xfer != NULL);
    if (finished(xfer))
        return;
    if (xfer->type == CORVAX_XFER_SEND) {
        if (xfer->local_filename != nullptr)
            corvax_xfer_request_accepted(xfer, xfer->local_filename);
        else
            ask_send(xfer);
        return;
    }
    if (xfer->filename == nullptr)
        corvax_xfer_set_filename(xfer, nullptr);
    char *size = corvax_str_size_to_units(xfer->size);
    char *primary = xfer->size > 0
                        ? g_strdup_printf("%s wants to send you %s (%s)", xfer->who, xfer->filename, size)
                        : g_strdup_printf("%s wants to send you %s", xfer->who, xfer->filename);
    g_free(size);
    void *ui = corvax_request_accept_cancel(xfer, "File Transfer", primary, xfer->message, 0,
                                            xfer->account, xfer->who, nullptr, xfer,
                                            G_CALLBACK(offer_accepted), G_CALLBACK(offer_declined));
    g_free(primary);
    if (ui == nullptr) {
        corvax_debug_info(kCat, "Nobody to ask about %s from %s: declined\n", xfer->filename, xfer->who);
        // Declining lets the protocol answer the peer through request_denied.
        corvax_xfer_request_denied(xfer);
    }
}

void corvax_xfer_request_accepted(CorvaxXfer *xfer, const char *filename)
{
    g_return_if_fail(xfer != NULL);
    // One acceptance counts: once accepted, a second path cannot replace the first.
    if (finished(xfer) || xfer->status != CORVAX_XFER_STATUS_NOT_STARTED)
        return;
    if (filename == nullptr || *filename == '\0') {
        corvax_xfer_request_denied(xfer);
        return;
    }
    if (xfer->type == CORVAX_XFER_SEND)
        accept_send(xfer, filename);
    else
        accept_receive(xfer, filename);
}

void corvax_xfer_request_denied(CorvaxXfer *xfer)
{
    g_return_if_fail(xfer != NULL);
    cancel(xfer, CORVAX_XFER_STATUS_CANCEL_LOCAL);
}

// Opens the local file and moves an ACCEPTED transfer to STARTED; in another state the call does
// nothing. The connection arguments are unused, as the protocol's start hook sees to the bytes.
void corvax_xfer_start(CorvaxXfer *xfer, int, const char *, unsigned int)
{
    g_return_if_fail(xfer != NULL);
    if (xfer->status != CORVAX_XFER_STATUS_ACCEPTED || xfer->local_filename == nullptr)
        return;
    CorvaxXferPrivate *p = xfer->priv;
    if (xfer->type == CORVAX_XFER_RECEIVE) {
        char *dir = g_path_get_dirname(xfer->local_filename);
        char *base = g_path_get_basename(xfer->local_filename);
        std::string short_base = base;
        // Leaves room for what is added: 200 bytes plus the dot, ".XXXXXX" and ".part" make 213,
        // within the usual limit of 255 for a file name.
        if (short_base.size() > 200)
            short_base.resize(200);
        // Sits in the target's own folder because install_received links or renames it, which
        // works within one file system only.
        char *tmpl = g_strdup_printf("%s/.%s.XXXXXX.part", dir, short_base.c_str());
        g_free(dir);
        g_free(base);
        /* Private until complete; never executable. */
        int fd = g_mkstemp_full(tmpl, O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Recorded before fdopen is tried, so that discard_local removes the file if that
            // fails.
            p->temp = tmpl;
            p->fp = fdopen(fd, "wb");
            if (p->fp == nullptr)
                close(fd);
        }
        g_free(tmpl);
        if (p->fp == nullptr) {
            fail_local(xfer, std::string("Cannot write the file: ") + g_strerror(errno));
            return;
        }
    } else {
        int fd = g_open(xfer->local_filename, O_RDONLY | O_CLOEXEC, 0);
        GStatBuf st;
        // Checked on the open descriptor, since the file may have been replaced after the member
        // chose it.
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // Saved because close may change errno.
            int err = errno;
            if (fd >= 0)
                close(fd);
            fail_local(xfer, std::string("Cannot read the file: ") + g_strerror(err));
            return;
        }
        p->fp = fdopen(fd, "rb");
        if (p->fp == nullptr) {
            close(fd);
            fail_local(xfer, std::string("Cannot read the file: ") + g_strerror(errno));
            return;
        }
    }
    xfer->status = CORVAX_XFER_STATUS_STARTED;
    xfer->start_time = time(nullptr);
    xfer->bytes_sent = 0;
    xfer->bytes_remaining = xfer->size;
    // The start hook may end or cancel the transfer, which drops the core's reference; x is still
    // needed for the progress call below.
    corvax_xfer_ref(xfer);
    if (xfer->ops.start != nullptr)
        xfer->ops.start(xfer);
    if (!finished(xfer))
        ui_progress(xfer);
    corvax_xfer_unref(xfer);
}

// Appends received bytes to the temporary file. FALSE tells the protocol to stop: the transfer is
// not a running receive, the data was too much, the disk refused it, or the transfer ended during
// the progress call.
gboolean corvax_xfer_write_file(CorvaxXfer *xfer, const guchar *buffer, gsize size)
{
    g_return_val_if_fail(xfer != NULL, FALSE);
    g_return_val_if_fail(buffer != NULL || size == 0, FALSE);
    if (xfer->status != CORVAX_XFER_STATUS_STARTED || xfer->type != CORVAX_XFER_RECEIVE ||
        xfer->priv->fp == nullptr)
        return FALSE;
    // Compared with what is still due: with 100 announced and 90 received, a block of 10 fits and
    // one of 16 fails the transfer before anything of it is written.
    if (xfer->size > 0 && goffset(size) > xfer->size - xfer->bytes_sent) {
        corvax_debug_warning(kCat, "%s sent more than the announced %" G_GINT64_FORMAT " bytes\n",
                             xfer->who, gint64(xfer->size));
        fail_local(xfer, "The peer sent more data than the file holds.");
        return FALSE;
    }
    if (size > 0 && fwrite(buffer, 1, size, xfer->priv->fp) != size) {
        fail_local(xfer, std::string("Cannot write the file: ") + g_strerror(errno));
        return FALSE;
    }
    xfer->bytes_sent += goffset(size);
    xfer->bytes_remaining = xfer->size > xfer->bytes_sent ? xfer->size - xfer->bytes_sent : 0;
    ui_progress(xfer);
    /* The front end may have stopped it from its progress call. */
    return !finished(xfer);
}

// Returns the number of bytes read, 0 when nothing is left to send, and -1 when the transfer is
// not a running send, failed, or was stopped from the progress call.
gssize corvax_xfer_read_file(CorvaxXfer *xfer, guchar *buffer, gsize size)
{
    g_return_val_if_fail(xfer != NULL, -1);
    g_return_val_if_fail(buffer != NULL, -1);
    if (xfer->status != CORVAX_XFER_STATUS_STARTED || xfer->type != CORVAX_XFER_SEND ||
        xfer->priv->fp == nullptr)
        return -1;
    /* No more than was announced, even when the file grew meanwhile. */
    if (xfer->size > 0 && goffset(size) > xfer->size - xfer->bytes_sent)
        size = gsize(xfer->size - xfer->bytes_sent);
    // Reached when the announced bytes have been sent, or when the caller asked for none.
    if (size == 0)
        return 0;
    size_t n = fread(buffer, 1, size, xfer->priv->fp);
    // A short or empty read is also how the end of the file shows, so ferror tells a real failure
    // apart.
    if (n == 0 && ferror(xfer->priv->fp)) {
        fail_local(xfer, std::string("Cannot read the file: ") + g_strerror(errno));
        return -1;
    }
    xfer->bytes_sent += goffset(n);
    xfer->bytes_remaining = xfer->size > xfer->bytes_sent ? xfer->size - xfer->bytes_sent : 0;
    ui_progress(xfer);
    return finished(xfer) ? -1 : gssize(n);
}

// Called once the protocol has moved the bytes. Checks the count, completes the local file and
// marks the transfer DONE. A shortfall or a failed save ends as a cancelled transfer instead.
void corvax_xfer_end(CorvaxXfer *xfer)
{
    g_return_if_fail(xfer != NULL);
    if (xfer->status != CORVAX_XFER_STATUS_STARTED)
        return;
    bool whole = xfer->size == 0 || xfer->bytes_sent == xfer->size;
    if (!whole) {
        corvax_xfer_error(xfer->type, xfer->account, xfer->who,
                          xfer->type == CORVAX_XFER_RECEIVE ? "The file did not arrive whole."
                                                            : "The file was not sent whole.");
        // Using the remote status means that no protocol cancel hook is called.
        cancel(xfer, CORVAX_XFER_STATUS_CANCEL_REMOTE);
        return;
    }
    CorvaxXferPrivate *p = xfer->priv;
    if (xfer->type == CORVAX_XFER_RECEIVE) {
        // fflush hands the buffered bytes to the system and fsync then asks for them on disk; the
        // other way round, the buffered part would be missed.
        bool ok = fflush(p->fp) == 0 && fsync(fileno(p->fp)) == 0;
        if (ok) {
            // umask cannot be read without setting it, so it is set and put back at once. A mask
            // of 022 turns the temporary file's 0600 into 0644, as for an ordinary new file.
            mode_t mask = umask(0);
            umask(mask);
            ok = fchmod(fileno(p->fp), (0666 & ~mask) & ~mode_t(0111)) == 0;
        }
        // fclose stands first so that it runs even when an earlier step failed; its own result
        // counts because it may report a late write error.
        ok = fclose(p->fp) == 0 && ok;
        // Cleared so that discard_local does not close the file a second time.
        p->fp = nullptr;
        if (!ok || !install_received(xfer)) {
            // temp is still set here, so the cancel inside removes the temporary file.
            fail_local(xfer, std::string("Cannot save the file: ") + g_strerror(errno));
            return;
        }
        // The file now has its final name and must no longer be deleted by discard_local.
        p->temp.clear();
    } else {
        fclose(p->fp);
        p->fp = nullptr;
    }
    // Needed because the end hook may drop references and drop_core_ref gives up the core's, while
    // the transfer is still used in between.
    corvax_xfer_ref(xfer);
    // Set before ui_progress, so that progress reads 1.0 even when the size was unknown.
    xfer->status = CORVAX_XFER_STATUS_DONE;
    xfer->end_time = time(nullptr);
    xfer->bytes_remaining = 0;
    corvax_request_close_with_handle(xfer);
    ui_progress(xfer);
    if (xfer->ops.end != nullptr)
        xfer->ops.end(xfer);
    corvax_debug_info(kCat, "Transfer of %s with %s complete\n", xfer->filename, xfer->who);
    drop_core_ref(xfer);
    corvax_xfer_unref(xfer);
}

void corvax_xfer_cancel_local(CorvaxXfer *xfer)
{
    g_return_if_fail(xfer != NULL);
    cancel(xfer, CORVAX_XFER_STATUS_CANCEL_LOCAL);
}

void corvax_xfer_cancel_remote(CorvaxXfer *xfer)
{
    g_return_if_fail(xfer != NULL);
    cancel(xfer, CORVAX_XFER_STATUS_CANCEL_REMOTE);
}

// Tells the member in the open conversation with that user if there is one, otherwise in a
// notification. It changes no transfer, so the caller has to cancel separately.
void corvax_xfer_error(CorvaxXferType type, CorvaxAccount *account, const char *who, const char *msg)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(who != NULL);
    g_return_if_fail(msg != NULL);
    char *title = g_strdup_printf(type == CORVAX_XFER_SEND ? "File transfer to %s failed."
                                                            : "File transfer from %s failed.",
                                  who);
    corvax_debug_info(kCat, "%s %s\n", title, msg);
    CorvaxConversation *conv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, who, account);
    if (conv != nullptr) {
        // The conversation takes markup, so characters such as "<" and "&" in the text are
        // escaped; the notification gets the text as it is.
        char *text = g_markup_escape_text(msg, -1);
        corvax_conversation_write(conv, nullptr, text,
                                  CorvaxMessageFlags(CORVAX_MESSAGE_SYSTEM | CORVAX_MESSAGE_ERROR),
                                  time(nullptr));
        g_free(text);
    } else {
        corvax_notify_error(nullptr, "File Transfer", title, msg);
    }
    g_free(title);
}

void corvax_xfer_prepare_thumbnail(CorvaxXfer *xfer, const gchar *formats)
{
    g_return_if_fail(xfer != NULL);
    if (xfer->ui_ops != nullptr && xfer->ui_ops->add_thumbnail != nullptr)
        xfer->ui_ops->add_thumbnail(xfer, formats != nullptr ? formats : "");
}

// Stores a copy of the bytes. Null or empty data removes the thumbnail and its type.
void corvax_xfer_set_thumbnail(CorvaxXfer *xfer, gconstpointer thumbnail, gsize size, const gchar *mimetype)
{
    g_return_if_fail(xfer != NULL);
    CorvaxXferPrivate *p = xfer->priv;
    p->has_thumbnail = thumbnail != nullptr && size > 0;
    p->thumbnail.assign(p->has_thumbnail ? static_cast<const char *>(thumbnail) : "",
                        p->has_thumbnail ? size : 0);
    p->thumbnail_mime = p->has_thumbnail && mimetype != nullptr ? mimetype : "";
}

// The pointer leads into the transfer's own storage and holds until the thumbnail is set again or
// the transfer is freed. Without a thumbnail the result is null and the length 0.
gconstpointer corvax_xfer_get_thumbnail(const CorvaxXfer *xfer, gsize *len)
{
    g_return_val_if_fail(xfer != NULL, NULL);
    if (len != nullptr)
        *len = xfer->priv->has_thumbnail ? xfer->priv->thumbnail.size() : 0;
    return xfer->priv->has_thumbnail ? xfer->priv->thumbnail.data() : nullptr;
}

const gchar *corvax_xfer_get_thumbnail_mimetype(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, NULL);
    return xfer->priv->has_thumbnail ? xfer->priv->thumbnail_mime.c_str() : nullptr;
}

CorvaxXferType corvax_xfer_get_type(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, CORVAX_XFER_UNKNOWN);
    return xfer->type;
}

CorvaxAccount *corvax_xfer_get_account(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, NULL);
    return xfer->account;
}

const char *corvax_xfer_get_remote_user(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, NULL);
    return xfer->who;
}

CorvaxXferStatusType corvax_xfer_get_status(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, CORVAX_XFER_STATUS_UNKNOWN);
    return xfer->status;
}

gboolean corvax_xfer_is_canceled(const CorvaxXfer *xfer)
{
    // A null transfer counts as cancelled, so a caller that tests this stops working on it.
    g_return_val_if_fail(xfer != NULL, TRUE);
    return xfer->status == CORVAX_XFER_STATUS_CANCEL_LOCAL ||
           xfer->status == CORVAX_XFER_STATUS_CANCEL_REMOTE;
}

gboolean corvax_xfer_is_completed(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, TRUE);
    return xfer->status == CORVAX_XFER_STATUS_DONE;
}

const char *corvax_xfer_get_filename(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, NULL);
    return xfer->filename;
}

const char *corvax_xfer_get_local_filename(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, NULL);
    return xfer->local_filename;
}

const char *corvax_xfer_get_message(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, NULL);
    return xfer->message;
}

goffset corvax_xfer_get_bytes_sent(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, 0);
    return xfer->bytes_sent;
}

goffset corvax_xfer_get_bytes_remaining(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, 0);
    return xfer->bytes_remaining;
}

goffset corvax_xfer_get_size(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, 0);
    return xfer->size;
}

// A share from 0.0 to 1.0, so 25 of 100 bytes give 0.25. With an unknown size it stays 0.0 until
// the transfer is DONE. The cap matters when the size is set below what has already been moved.
double corvax_xfer_get_progress(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, 0.0);
    if (xfer->status == CORVAX_XFER_STATUS_DONE)
        return 1.0;
    if (xfer->size <= 0)
        return 0.0;
    double p = double(xfer->bytes_sent) / double(xfer->size);
    return p > 1.0 ? 1.0 : p;
}

time_t corvax_xfer_get_start_time(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, 0);
    return xfer->start_time;
}

time_t corvax_xfer_get_end_time(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, 0);
    return xfer->end_time;
}

CorvaxXferUiOps *corvax_xfer_get_ui_ops(const CorvaxXfer *xfer)
{
    g_return_val_if_fail(xfer != NULL, NULL);
    return xfer->ui_ops;
}

// Returns the live list itself, not a copy; cancelling a transfer while walking it may remove
// entries.
GList *corvax_xfers_get_all(void) { return xfers; }

void *corvax_xfers_get_handle(void) { return &xfers_handle; }

void corvax_xfers_init(void) {}

void corvax_xfers_cancel_all_for_account(CorvaxAccount *account)
{
    // Cancelling may free transfers and change the list, so a copy is walked.
    GList *all = g_list_copy(xfers);
    for (GList *l = all; l != nullptr; l = l->next) {
        auto *x = static_cast<CorvaxXfer *>(l->data);
        // The copy may hold pointers to transfers freed by an earlier cancel in this loop.
        // g_list_find compares just the pointer and must come before the tests that read x.
        if (g_list_find(xfers, x) != nullptr && x->account == account && !finished(x))
            corvax_xfer_cancel_local(x);
    }
    g_list_free(all);
}

void corvax_xfers_uninit(void)
{
    /* Cancelling may free the transfer and change the list: walk a copy. */
    GList *all = g_list_copy(xfers);
    for (GList *l = all; l != nullptr; l = l->next) {
        auto *x = static_cast<CorvaxXfer *>(l->data);
        if (g_list_find(xfers, x) != nullptr && !finished(x))
            corvax_xfer_cancel_local(x);
    }
    g_list_free(all);
}

} // extern "C"

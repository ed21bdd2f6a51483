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

/*
 * File transfers. A protocol makes a transfer for each file offered to or by the member; the
 * core asks the member through the request API (accept, where to save, replace an existing
 * file), owns the local file (received data goes to a private temporary file beside the
 * chosen one and replaces it only once the whole file has arrived; a failed or cancelled
 * transfer leaves nothing behind), counts progress in both directions and tells the front end
 * through the table below. The protocol moves the bytes: it hands received data to
 * corvax_xfer_write_file and takes data to send from corvax_xfer_read_file.
 *
 * Life of a transfer: new (not started) -> accepted (the member said yes and a local file is
 * known; the protocol's init runs) -> started (corvax_xfer_start: the stream is open) -> done,
 * or cancelled locally or by the peer at any point. The core holds one reference from
 * corvax_xfer_new until the transfer ends or is cancelled.
 */

#include <glib.h>
#include <time.h>

#include <corvax/account.h>

G_BEGIN_DECLS

typedef struct _CorvaxXfer CorvaxXfer;
typedef struct _CorvaxXferPrivate CorvaxXferPrivate;

/* The front end's table, slots in order. Every slot may be empty; the core runs without one. */
typedef struct {
    /* A transfer was made; the front end may attach its record to ui_data. */
    void (*new_xfer)(CorvaxXfer *xfer);
    /* The transfer is being freed; the front end frees its record. */
    void (*destroy)(CorvaxXfer *xfer);
    /* The member accepted (or chose the file to send): show the transfer. */
    void (*add_xfer)(CorvaxXfer *xfer);
    /* Bytes moved or the transfer completed; percent is corvax_xfer_get_progress(). */
    void (*update_progress)(CorvaxXfer *xfer, double percent);
    void (*cancel_local)(CorvaxXfer *xfer);
    void (*cancel_remote)(CorvaxXfer *xfer);
    /* Kept for front ends that move the data themselves; this core always moves it through
     * the local file and does not call these three. */
    gssize (*ui_write)(CorvaxXfer *xfer, const guchar *buffer, gssize size);
    gssize (*ui_read)(CorvaxXfer *xfer, guchar **buffer, gssize size);
    void (*data_not_sent)(CorvaxXfer *xfer, const guchar *buffer, gsize size);
    /* The protocol wants a thumbnail of the file to send, in one of the comma-separated
     * formats ("jpeg,png"); the front end answers with corvax_xfer_set_thumbnail. */
    void (*add_thumbnail)(CorvaxXfer *xfer, const gchar *formats);
} CorvaxXferUiOps;

typedef enum {
    CORVAX_XFER_UNKNOWN = 0,
    CORVAX_XFER_SEND = 1,
    CORVAX_XFER_RECEIVE = 2
} CorvaxXferType;

typedef enum {
    CORVAX_XFER_STATUS_UNKNOWN = 0,
    CORVAX_XFER_STATUS_NOT_STARTED = 1,
    CORVAX_XFER_STATUS_ACCEPTED = 2,
    CORVAX_XFER_STATUS_STARTED = 3,
    CORVAX_XFER_STATUS_DONE = 4,
    CORVAX_XFER_STATUS_CANCEL_LOCAL = 5,
    CORVAX_XFER_STATUS_CANCEL_REMOTE = 6
} CorvaxXferStatusType;

/* The protocol's side of a transfer; each may be NULL. */
typedef struct {
    /* The member accepted: negotiate the stream (offer the file, or answer the offer). */
    void (*init)(CorvaxXfer *xfer);
    /* The member declined an offered file (or the core could not ask). */
    void (*request_denied)(CorvaxXfer *xfer);
    /* The stream is open and the local file ready (from corvax_xfer_start). */
    void (*start)(CorvaxXfer *xfer);
    /* The transfer completed (from corvax_xfer_end). */
    void (*end)(CorvaxXfer *xfer);
    /* The member cancelled, or the core failed locally: tell the peer, drop the stream. */
    void (*cancel_send)(CorvaxXfer *xfer);
    void (*cancel_recv)(CorvaxXfer *xfer);
} CorvaxXferVexoOps;

/* Fields are read by the front end; only the core writes them. */
struct _CorvaxXfer {
    guint ref;
    CorvaxXferType type;
    CorvaxAccount *account;
    char *who;             /* the peer, as the protocol names it */
    char *message;         /* the peer's description of the file, or NULL */
    char *filename;        /* UTF-8: the offered name (received) or the local base name (sent) */
    char *local_filename;  /* the file on disk, in the file-name encoding */
    goffset size;          /* 0 when unknown */
    goffset bytes_sent;    /* bytes moved so far, in either direction */
    goffset bytes_remaining;
    time_t start_time;     /* 0 until started */
    time_t end_time;       /* 0 until done or cancelled */
    CorvaxXferStatusType status;
    CorvaxXferVexoOps ops;
    CorvaxXferUiOps *ui_ops;
    void *ui_data;
    void *data;            /* the protocol's */
    CorvaxXferPrivate *priv;
};

void corvax_xfers_set_ui_ops(CorvaxXferUiOps *ops);
CorvaxXferUiOps *corvax_xfers_get_ui_ops(void);

/* ---- for protocols ------------------------------------------------------------------------ */

/* A new transfer (status not started), with the core's reference; new_xfer runs. */
CorvaxXfer *corvax_xfer_new(CorvaxAccount *account, CorvaxXferType type, const char *who);
/* Receives: the peer's name is cut to a plain file name (no folders, no control characters,
 * never "." or "..", at most 255 bytes); an empty result becomes "file". */
void corvax_xfer_set_filename(CorvaxXfer *xfer, const char *filename);
void corvax_xfer_set_message(CorvaxXfer *xfer, const char *message);
void corvax_xfer_set_size(CorvaxXfer *xfer, goffset size);
void corvax_xfer_set_vexo_ops(CorvaxXfer *xfer, const CorvaxXferVexoOps *ops);

/* Asks the member: for a received file whether to accept it and where to save it; for a
 * file to send, which file (unless a local file name is already set). A front end without
 * request dialogs cannot answer: the offer is declined. */
void corvax_xfer_request(CorvaxXfer *xfer);
/* The member's answer (also the protocol's, when it was given a file to send). For a receive,
 * a folder means the offered name inside it, and an existing file is replaced only after the
 * member confirms. NULL declines. */
void corvax_xfer_request_accepted(CorvaxXfer *xfer, const char *filename);
void corvax_xfer_request_denied(CorvaxXfer *xfer);

/* The stream is open: opens the local file (a fresh temporary file for a receive) and marks the
 * transfer started. fd, ip and port are not used by this core (the protocol moves the data);
 * pass -1, NULL, 0. On a local failure the transfer is cancelled. */
void corvax_xfer_start(CorvaxXfer *xfer, int fd, const char *ip, unsigned int port);
/* Received data: written to the temporary file and counted. FALSE, and the transfer cancelled
 * locally, when it cannot be written or goes past the announced size. */
gboolean corvax_xfer_write_file(CorvaxXfer *xfer, const guchar *buffer, gsize size);
/* Data to send: up to size bytes from the local file, counted as sent. 0 at the end of the
 * file, -1 (and the transfer cancelled locally) on a read error. */
gssize corvax_xfer_read_file(CorvaxXfer *xfer, guchar *buffer, gsize size);
/* Ends a started transfer: a receive that got all announced bytes (or any bytes, when the size
 * is unknown) replaces the chosen file; otherwise it counts as failed (cancelled by the peer).
 * The protocol's end op runs, and the core's reference is dropped. */
void corvax_xfer_end(CorvaxXfer *xfer);
/* The peer cancelled or the stream failed. */
void corvax_xfer_cancel_remote(CorvaxXfer *xfer);
/* Tells the member why a transfer failed: in the conversation with the peer when there is
 * one, else as an error notice. msg is plain text. */
void corvax_xfer_error(CorvaxXferType type, CorvaxAccount *account, const char *who,
                       const char *msg);
/* Asks the front end for a thumbnail (add_thumbnail) of the file to send. */
void corvax_xfer_prepare_thumbnail(CorvaxXfer *xfer, const gchar *formats);
/* The thumbnail the front end made, or NULL; len and mimetype may be NULL. */
gconstpointer corvax_xfer_get_thumbnail(const CorvaxXfer *xfer, gsize *len);
const gchar *corvax_xfer_get_thumbnail_mimetype(const CorvaxXfer *xfer);

/* ---- for the front end -------------------------------------------------------------------- */

void corvax_xfer_ref(CorvaxXfer *xfer);
/* The last reference frees the transfer (destroy runs first). */
void corvax_xfer_unref(CorvaxXfer *xfer);
/* The member stops the transfer: the peer is told and any partial file removed. */
void corvax_xfer_cancel_local(CorvaxXfer *xfer);

CorvaxXferType corvax_xfer_get_type(const CorvaxXfer *xfer);
CorvaxAccount *corvax_xfer_get_account(const CorvaxXfer *xfer);
const char *corvax_xfer_get_remote_user(const CorvaxXfer *xfer);
CorvaxXferStatusType corvax_xfer_get_status(const CorvaxXfer *xfer);
gboolean corvax_xfer_is_canceled(const CorvaxXfer *xfer);
gboolean corvax_xfer_is_completed(const CorvaxXfer *xfer);
const char *corvax_xfer_get_filename(const CorvaxXfer *xfer);
const char *corvax_xfer_get_local_filename(const CorvaxXfer *xfer);
const char *corvax_xfer_get_message(const CorvaxXfer *xfer);
goffset corvax_xfer_get_bytes_sent(const CorvaxXfer *xfer);
goffset corvax_xfer_get_bytes_remaining(const CorvaxXfer *xfer);
goffset corvax_xfer_get_size(const CorvaxXfer *xfer);
/* 0.0 to 1.0; 1.0 once completed, 0.0 while the size is unknown. */
double corvax_xfer_get_progress(const CorvaxXfer *xfer);
time_t corvax_xfer_get_start_time(const CorvaxXfer *xfer);
time_t corvax_xfer_get_end_time(const CorvaxXfer *xfer);
CorvaxXferUiOps *corvax_xfer_get_ui_ops(const CorvaxXfer *xfer);
/* The front end's thumbnail of the file to send (copied); mimetype "image/png" and the like. */
void corvax_xfer_set_thumbnail(CorvaxXfer *xfer, gconstpointer thumbnail, gsize size,
                               const gchar *mimetype);

/* ---- the module --------------------------------------------------------------------------- */

/* Transfers alive now (not copied). */
GList *corvax_xfers_get_all(void);
void *corvax_xfers_get_handle(void);
void corvax_xfers_init(void);
/* Cancels what still runs (removing partial files). */
void corvax_xfers_uninit(void);

G_END_DECLS

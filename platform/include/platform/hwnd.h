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
 * Hidden windows: message endpoints found by class and title, addressed by a numeric handle,
 * that other processes of the same user send messages to.
 *
 * Layout. Every window owns one Unix-domain stream socket in the per-user runtime folder
 * $XDG_RUNTIME_DIR/ostrel-windows (mode 0700; without XDG_RUNTIME_DIR a folder
 * /tmp/ostrel-windows-<uid> that must be ours and 0700). The socket is named by the decimal
 * handle, "<handle>", and beside it "<handle>.win" holds three lines: the class, the title
 * and the owner's process id. A finder reads the ".win" files, takes the oldest live window
 * whose class (and title) match without regard to ASCII case, and removes entries whose
 * socket no longer answers (the owner is gone). A handle is a random number below 2^31, so
 * it prints the same with %d and %u; a new window never takes over a socket that still
 * answers, and replaces one that does not. Destroying a window removes both files. Changes
 * to the folder are made under an fcntl lock on "<folder>/lock".
 *
 * Wire format. One connection carries one message. Integers are little-endian.
 *   request: "OSWM", u16 version (1), u16 flags (1 = the sender waits for an answer),
 *            u64 target handle, u32 message (0 for a registered message), u64 wParam,
 *            i64 lParam, u64 dwData, u16 name length, u32 data length, name bytes (the
 *            registered message's name, UTF-8, at most 255 bytes), data bytes (at most 1 MiB).
 *   answer:  "OSWR", u16 version (1), u16 status (0 delivered, 1 no such window, 2 refused,
 *            3 a registered name the receiver does not know), i64 result of the window
 *            procedure.
 * WM_COPYDATA carries dwData and the data; the receiving procedure gets lParam pointing to a
 * PlatCopyData. Another message with data gets lParam pointing to a zero-terminated copy of
 * it. Registered messages travel by name and arrive with the receiver's own number; a name
 * the receiver never registered itself is refused, never added to its table.
 * Both ends check the peer with SO_PEERCRED: a peer of another user id is refused.
 *
 * Delivery. Messages reach window procedures on the GLib main loop of the owner. A send waits
 * for the answer at most plat_hwnd_get_send_timeout() milliseconds and then fails; while it
 * waits, messages sent to this process's own windows are still served (as Windows does), so
 * two programs that send to each other at once do not wait for each other. A send to a window
 * of this process calls its procedure directly. A post returns at once; the procedure runs
 * later from the main loop.
 *
 * Limits. A window reads at most 16 connections at once (more wait in the backlog) and drops
 * one that has not sent its whole request within 5 s; when no descriptor is left for another
 * connection it stops accepting for a moment rather than retrying at once.
 */

#include <glib.h>

G_BEGIN_DECLS

typedef guint64 PlatHwnd;      /* 0 is no window */
typedef guint64 PlatWParam;
typedef gint64 PlatLParam;
typedef gint64 PlatLResult;

#define PLAT_WM_CREATE 0x0001u
#define PLAT_WM_DESTROY 0x0002u
#define PLAT_WM_COPYDATA 0x004Au
#define PLAT_WM_TIMER 0x0113u
#define PLAT_WM_POWERBROADCAST 0x0218u
#define PLAT_WM_USER 0x0400u
#define PLAT_WM_APP 0x8000u
/* Registered message numbers lie in this range. */
#define PLAT_WM_REGISTERED_FIRST 0xC000u
#define PLAT_WM_REGISTERED_LAST 0xFFFFu

/* The answer of a procedure that refuses a message (the 32-bit E_FAIL, sign-extended). */
#define PLAT_E_FAIL ((PlatLResult)(gint32)0x80004005u)

/* What lParam points to in a WM_COPYDATA procedure call; valid during the call only. */
typedef struct {
    guint64 dwData;
    guint32 cbData;
    gconstpointer lpData;
} PlatCopyData;

typedef PlatLResult (*PlatWndProc)(PlatHwnd hwnd, guint msg, PlatWParam wparam, PlatLParam lparam,
                                   gpointer user_data);

#define PLAT_HWND_ERROR (plat_hwnd_error_quark())
GQuark plat_hwnd_error_quark(void);

typedef enum {
    PLAT_HWND_ERROR_NO_WINDOW, /* no such window, or its owner is gone */
    PLAT_HWND_ERROR_TIMEOUT,   /* the owner did not answer in time */
    PLAT_HWND_ERROR_FOREIGN,   /* the endpoint or the peer belongs to another user */
    PLAT_HWND_ERROR_CLASS,     /* class unknown, already registered, or still in use */
    PLAT_HWND_ERROR_FAILED     /* the folder, the socket or the protocol failed */
} PlatHwndError;

/* Window classes of this process. FALSE when the name is taken (or still used by windows on
 * unregister). */
gboolean plat_hwnd_register_class(const gchar *class_name, PlatWndProc proc);
gboolean plat_hwnd_unregister_class(const gchar *class_name);

/* Creates a hidden window of a registered class; its procedure gets WM_CREATE before this
 * returns and receives user_data with every message. 0 with an error on failure. */
PlatHwnd plat_hwnd_create(const gchar *class_name, const gchar *title, gpointer user_data,
                          GError **error);
/* Sends WM_DESTROY, stops its timers and removes its endpoint. FALSE for no window of ours. */
gboolean plat_hwnd_destroy(PlatHwnd hwnd);

/* TRUE for a live window of any process of this user. */
gboolean plat_hwnd_is_window(PlatHwnd hwnd);
/* The oldest live window with this class and, unless title is NULL, this title; 0 if none. */
PlatHwnd plat_hwnd_find(const gchar *class_name, const gchar *title);
/* Class and title of a live window (newly allocated); FALSE when there is none. */
gboolean plat_hwnd_get_info(PlatHwnd hwnd, gchar **class_name, gchar **title);
/* The process id of a live window's owner; FALSE when there is no such window. */
gboolean plat_hwnd_get_process(PlatHwnd hwnd, GPid *pid);

/* A handle written as a decimal number (command lines); FALSE for anything else. */
gboolean plat_hwnd_parse(const gchar *text, PlatHwnd *out);

/* The number of a registered message name (same name, same number; ASCII case ignored). */
guint plat_register_window_message(const gchar *name);
/* The name behind a registered number, NULL for other numbers. */
const gchar *plat_window_message_name(guint msg);

/* Synchronous sends; TRUE when the procedure ran, with its answer in *result. */
gboolean plat_hwnd_send_message(PlatHwnd hwnd, guint msg, PlatWParam wparam, PlatLParam lparam,
                                PlatLResult *result, GError **error);
/* As above with a block of data that the procedure sees, zero-terminated, through lParam. */
gboolean plat_hwnd_send_message_data(PlatHwnd hwnd, guint msg, PlatWParam wparam,
                                     gconstpointer data, gsize len, PlatLResult *result,
                                     GError **error);
/* WM_COPYDATA with wParam = sender (the sending window, or 0), dwData and the bytes. */
gboolean plat_hwnd_send_copydata(PlatHwnd hwnd, PlatHwnd sender, guint64 dw_data,
                                 gconstpointer data, gsize len, PlatLResult *result,
                                 GError **error);
/* What a send that does not wait hears: delivered with the procedure's answer, or the error
 * (no such window, refused, or no answer within the send time-out). */
typedef void (*PlatHwndAnswerFunc)(gboolean delivered, PlatLResult result, const GError *error,
                                   gpointer user_data);
/* WM_COPYDATA without waiting: the bytes leave at once or from the main loop, and done runs
 * once, later, from the main loop (never from within this call), at the latest when the send
 * time-out has passed. Returns an id for plat_hwnd_cancel_send. */
guint plat_hwnd_send_copydata_async(PlatHwnd hwnd, PlatHwnd sender, guint64 dw_data,
                                    gconstpointer data, gsize len, PlatHwndAnswerFunc done,
                                    gpointer user_data);
/* Forgets a send that has not ended: its callback does not run. */
void plat_hwnd_cancel_send(guint id);

/* Queues a message; TRUE when it was handed over (not when it ran). */
gboolean plat_hwnd_post_message(PlatHwnd hwnd, guint msg, PlatWParam wparam, PlatLParam lparam,
                                GError **error);

/* Milliseconds a send waits for the answer (2000 to begin with). */
void plat_hwnd_set_send_timeout(guint ms);
guint plat_hwnd_get_send_timeout(void);

/* Per-window timers: WM_TIMER with wParam = id every ms milliseconds (time seam clock).
 * Setting a running id again restarts it. */
gboolean plat_hwnd_set_timer(PlatHwnd hwnd, guint id, guint ms);
gboolean plat_hwnd_kill_timer(PlatHwnd hwnd, guint id);

/* The bytes the message now being delivered to a procedure carries (its zero-terminated
 * copy; *len without the terminator), so that a procedure need not trust lParam as an
 * address or the bytes to hold no NUL; NULL when the message carries none. Valid during the
 * procedure call only. */
gconstpointer plat_hwnd_message_data(gsize *len);

/* What a procedure answers for messages it does not handle. */
PlatLResult plat_hwnd_def_window_proc(PlatHwnd hwnd, guint msg, PlatWParam wparam,
                                      PlatLParam lparam);

/* The endpoint folder (created on first use); NULL when it cannot be made safe. */
const gchar *plat_hwnd_dir(void);

/* Test seam: the handle the next window of this process asks for. */
void plat_hwnd_set_next_handle_for_testing(PlatHwnd handle);

G_END_DECLS

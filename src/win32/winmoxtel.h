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
 * The desktop glue that start-up sets up and tears down: the optional crash-report module,
 * the optional spell checker, and the hidden message window through which other programs of
 * the same user ask the tray to show itself or hand it an address. Suspend and resume come
 * from logind: the accounts sign off before the machine sleeps and on again a second after
 * it woke up. Small services for the other modules: opening files and links, flashing a
 * window (the urgency hint), keeping a window inside the work area, and the time of the last
 * input.
 *
 * The message window: class "OstrelMsgWinCls_<game id>", title "WinmoxtelMsgWin".
 *   WM_APP + 13                 show the tray's first pending conversation, else the friends
 *                               list, else the sign-in; answers TRUE.
 *   WM_APP + 14, data = a URI   hands the address to the core's handler of its scheme; the
 *                               address travels as the message's bytes (valid UTF-8, at most
 *                               WINMOXTEL_MAX_URI bytes, no NUL or control characters), never
 *                               as an address in lParam. Answers TRUE when a handler took it,
 *                               else E_FAIL.
 * Only processes of the same user reach it (the platform checks the peer).
 */

#include <gtk/gtk.h>

#include "corvax/account.h"
#include "corvax/conversation.h"
#include "platform/hwnd.h"
#include "winmoxtel_spell.h"

G_BEGIN_DECLS

#define WINMOXTEL_MSG_FOCUS_BLIST (PLAT_WM_APP + 13)
#define WINMOXTEL_MSG_PROTOCOL_HANDLER (PLAT_WM_APP + 14)
#define WINMOXTEL_MSG_CLASS "OstrelMsgWinCls"
#define WINMOXTEL_MSG_TITLE "WinmoxtelMsgWin"
#define WINMOXTEL_MAX_URI 4096

/* Set-up before the core starts, the part that needs the core's preferences and signals,
 * and the clean-up after the main loop (in this order, by start-up). */
void winmoxtel_init(void *hint);
void winmoxtel_post_init(void);
void winmoxtel_cleanup(void);

/* The launcher's token given to winmoxtel_init, and one of this library. */
void *winmoxtel_exe_hinstance(void);
void *winmoxtel_dll_hinstance(void);

/* The message window while it exists, else 0. */
PlatHwnd winmoxtel_get_message_window(void);

/* The address in a WM_APP + 14 message's bytes, newly allocated, or NULL (logged) when the
 * bytes are no acceptable address. */
gchar *winmoxtel_uri_from_message(gconstpointer data, gsize len);

/* Opens a file or an address with the desktop's handler. verb is "open" (another verb is
 * refused); class "http" names the web browser's kind of target: the target must then be
 * an address. */
void winmoxtel_shell_execute(const char *target, const char *verb, const char *clazz);
/* Opens an address (the verb "open", the class "http"). */
void winmoxtel_notify_uri(const char *uri);

/* Asks the desktop to draw attention to the window (the urgency hint), or stops. */
void winmoxtel_window_flash(GtkWindow *window, gboolean flash);
/* Flashes a conversation's window for an incoming message unless the member is in it; the
 * flashing stops when the window gets the focus. */
void winmoxtel_conv_blink(CorvaxConversation *conv, CorvaxMessageFlags flags);
/* The "displaying-im-msg" handler: blinks when "/moxtel/win32/blink_im" is on; answers FALSE
 * (the message is shown). */
gboolean winmoxtel_conv_im_blink(CorvaxAccount *account, const char *who, char **message,
                                 CorvaxConversation *conv, CorvaxMessageFlags flags);

/* Moves a window back into the work area of its monitor, the least distance, or to its top
 * left corner when it does not fit; the size never changes. */
void winmoxtel_ensure_onscreen(GtkWidget *window);

/* The tick (milliseconds, as plat_tick_count) of the last user input; 0 when unknown. */
guint32 winmoxtel_get_lastactive(void);

G_END_DECLS

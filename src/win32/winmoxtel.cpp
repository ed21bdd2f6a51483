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
#include "winmoxtel.h"

#include <dlfcn.h>

#include <cstring>
#include <initializer_list>

#include "corvax/connection.h"
#include "corvax/debug.h"
#include "corvax/eventloop.h"
#include "corvax/network.h"
#include "corvax/prefs.h"
#include "corvax/signals.h"
#include "corvax/util.h"
#include "platform/opener.h"
#include "platform/power.h"
#include "platform/sysinfo.h"

#include "gtkconv.h"
#include "gtkdocklet.h"
#include "ostrel/config.h"

namespace {

// Ties the tray to its desktop through a message window, a power watch and a few signal handlers.
// winmoxtel_init creates the window and the watch, winmoxtel_post_init adds the blink handler, and
// winmoxtel_cleanup undoes these using the state held in the variables below. Requests from other
// programs arrive in message_window_proc. Suspend and resume arrive in power_event, which shares
// one flag with a signal callback and a one-second timer to decide who reconnects. The window
// helpers keep their own state on the GtkWindow, not here.
constexpr const char *kCat = "winmoxtel";

void *exe_hInstance = nullptr;
int dll_token; // stands for this library's instance
PlatHwnd messagewin_hwnd = 0;
gchar *messagewin_class = nullptr;
// 0 means no watch is active; winmoxtel_cleanup tests for that before it unwatches.
guint power_watch = 0;
// TRUE means pwm_reconnect itself brings the accounts back after a resume. A network change seen
// around the sleep turns it FALSE for that one resume.
gboolean pwm_handles_connections = TRUE;
// Only the address matters: it is the owner key for the signal connections made here, so
// winmoxtel_cleanup can drop them with a single call.
int gtkwin32_handle;

/* Crash reports */

void crash_handler_init()
{
    gchar *path = g_build_filename(wcorvax_install_dir(), "exchndl.so", nullptr);
    // Code from the installation folder only, and only when it is there.
    void *module = g_file_test(path, G_FILE_TEST_IS_REGULAR) ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    g_free(path);
    if (module == nullptr)
        return;
    // The module is used through this one exported function alone; when the symbol is missing, no
    // report file is set.
    auto set_log_file = reinterpret_cast<void (*)(const char *)>(dlsym(module, "SetLogFile"));
    if (set_log_file == nullptr)
        return;
    gchar *report = g_build_filename(corvax_user_dir(), "moxtel.RPT", nullptr);
    corvax_debug_info(kCat, "Setting exchndl.dll LogFile to %s\n", report);
    // The path is built in UTF-8 but the module gets it in GLib's file name encoding. If it can't
    // be converted the result is NULL, and the module keeps its own setting.
    gchar *local = g_filename_from_utf8(report, -1, nullptr, nullptr, nullptr);
    if (local != nullptr)
        set_log_file(local);
    g_free(local);
    g_free(report);
}

/* Power */

void netconfig_changed_cb(gpointer) { pwm_handles_connections = FALSE; }

// Runs once, a second after the resume. In that second netconfig_changed_cb is still connected, so
// a network change reported just after waking can still clear the flag before it is read here.
gboolean pwm_reconnect(gpointer)
{
    // Disconnected whichever branch follows, so that a network change during normal use can't
    // clear the flag and make the next resume skip its reconnect.
    corvax_signal_disconnect(corvax_network_get_handle(), "network-configuration-changed", &gtkwin32_handle,
                             CORVAX_CALLBACK(netconfig_changed_cb));
    if (pwm_handles_connections) {
        corvax_debug_info(kCat, "Resumed from standby, reconnecting accounts.\n");
        CorvaxConnectionUiOps *ops = corvax_connections_get_ui_ops();
        if (ops != nullptr && ops->network_connected != nullptr)
            ops->network_connected();
    } else {
        corvax_debug_info(kCat, "Resumed from standby, gtkconn will handle reconnecting.\n");
        // Back to the default for the next sleep; otherwise one network change would turn off
        // reconnecting here for good.
        pwm_handles_connections = TRUE;
    }
    // FALSE removes the timeout, which makes it a one-shot.
    return FALSE;
}

// Any event other than suspend is taken as a resume. Suspend signs the accounts off at once and
// starts listening for network changes; resume only schedules pwm_reconnect, which makes the
// choice.
void power_event(PlatPowerEvent event, gpointer)
{
    if (event == PLAT_POWER_SUSPEND) {
        corvax_debug_info(kCat, "Entering system standby, disconnecting accounts.\n");
        CorvaxConnectionUiOps *ops = corvax_connections_get_ui_ops();
        if (ops != nullptr && ops->network_disconnected != nullptr)
            ops->network_disconnected();
        // Once, however often the machine says it goes to sleep.
        corvax_signal_disconnect(corvax_network_get_handle(), "network-configuration-changed", &gtkwin32_handle,
                                 CORVAX_CALLBACK(netconfig_changed_cb));
        corvax_signal_connect(corvax_network_get_handle(), "network-configuration-changed", &gtkwin32_handle,
                              CORVAX_CALLBACK(netconfig_changed_cb), nullptr);
        return;
    }
    corvax_debug_info(kCat, "Resuming from system standby.\n");
    corvax_timeout_add_seconds(1, pwm_reconnect, nullptr);
}

/* The message window */

PlatLResult message_window_proc(PlatHwnd hwnd, guint msg, PlatWParam wparam, PlatLParam lparam, gpointer)
{
    if (msg == WINMOXTEL_MSG_FOCUS_BLIST) {
        corvax_debug_info(kCat, "Got external Buddy List focus request.");
        moxtel_docklet_clicked(1);
        return TRUE;
    }
    if (msg == WINMOXTEL_MSG_PROTOCOL_HANDLER) {
        // lParam is no address here: only the bytes that came with the message count.
        gsize len = 0;
        gconstpointer data = plat_hwnd_message_data(&len);
        gchar *uri = winmoxtel_uri_from_message(data, len);
        // NULL means the bytes were refused and the reason already logged, so the sender just gets
        // the failure answer.
        if (uri == nullptr)
            return PLAT_E_FAIL;
        corvax_debug_info(kCat, "Got protocol handler request: %s\n", uri);
        gboolean handled = corvax_got_protocol_handler_uri(uri);
        g_free(uri);
        return handled ? TRUE : PLAT_E_FAIL;
    }
    // Messages other than the two requests get the platform's default handling.
    return plat_hwnd_def_window_proc(hwnd, msg, wparam, lparam);
}

void create_message_window()
{
    // The game id is part of the class name, so trays for different games have distinct windows:
    // id 7 gives "OstrelMsgWinCls_7". The string is kept because winmoxtel_cleanup needs it to
    // unregister the class.
    messagewin_class = g_strdup_printf("%s_%d", WINMOXTEL_MSG_CLASS, ostrel_getGameId());
    GError *error = nullptr;
    if (plat_hwnd_register_class(messagewin_class, message_window_proc))
        messagewin_hwnd = plat_hwnd_create(messagewin_class, WINMOXTEL_MSG_TITLE, nullptr, &error);
    // Covers both failures: when registering fails, creation is not tried and error stays NULL;
    // when creation fails, error may hold the reason. Start-up goes on without the window either
    // way.
    if (messagewin_hwnd == 0) {
        corvax_debug_error(kCat, "Unable to create message window.\n");
        if (error != nullptr) {
            corvax_debug_error(kCat, "%s\n", error->message);
            g_error_free(error);
        }
        plat_hwnd_unregister_class(messagewin_class);
    }
}

/* Flashing */

gboolean stop_flashing(GtkWidget *widget, GdkEventFocus *, gpointer)
{
    GtkWindow *window = GTK_WINDOW(widget);
    winmoxtel_window_flash(window, FALSE);
    // The id was stored by winmoxtel_conv_blink. Removing the handler and clearing the id go
    // together: a stale id would keep the next blink from connecting a new handler, and the hint
    // would then stay on after focus.
    gulong id = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(window), "flash_stop_handler_id"));
    if (id != 0)
        g_signal_handler_disconnect(window, id);
    g_object_set_data(G_OBJECT(window), "flash_stop_handler_id", nullptr);
    // FALSE lets the focus event go on to the window's other handlers.
    return FALSE;
}

/* Placement */

struct Rect {
    // Edges, not sizes: right and bottom are position plus size, so a window at x 100 that is 400
    // wide has left 100 and right 500.
    long left, top, right, bottom;
};

// The desktop's work area from the window manager, intersected with the monitor; the
// monitor alone when no window manager says.
Rect work_area(GdkScreen *screen, GdkWindow *gdkwin)
{
    int monitor = gdk_screen_get_monitor_at_window(screen, gdkwin);
    GdkRectangle geo;
    gdk_screen_get_monitor_geometry(screen, monitor < 0 ? 0 : monitor, &geo);
    Rect area{geo.x, geo.y, long(geo.x) + geo.width, long(geo.y) + geo.height};

    GdkAtom type = GDK_NONE;
    gint format = 0, length = 0;
    guchar *data = nullptr;
    if (gdk_property_get(gdk_screen_get_root_window(screen), gdk_atom_intern_static_string("_NET_WORKAREA"),
                         gdk_atom_intern_static_string("CARDINAL"), 0, 4, FALSE, &type, &format, &length,
                         &data) &&
        format == 32 && length >= gint(4 * sizeof(long))) {
        // Format 32 comes as longs.
        const long *v = reinterpret_cast<const long *>(data);
        Rect wa{v[0], v[1], v[0] + v[2], v[1] + v[3]};
        // The overlap takes the larger of the left and top edges and the smaller of the right and
        // bottom ones. A monitor spanning 1920 to 3840 across and 0 to 1080 down, with a work area
        // of 0 to 3840 and 27 to 1080, gives 1920 to 3840 and 27 to 1080.
        Rect both{MAX(area.left, wa.left), MAX(area.top, wa.top), MIN(area.right, wa.right),
                  MIN(area.bottom, wa.bottom)};
        // When the two don't overlap, the monitor's own rectangle stays in force, so the caller
        // never gets an empty or inverted area.
        if (both.left < both.right && both.top < both.bottom)
            area = both;
    } else {
        corvax_debug_info("win32placement", "Couldn't get multimonitor working area\n");
    }
    g_free(data);
    return area;
}

} // namespace

extern "C" {

void *winmoxtel_exe_hinstance(void) { return exe_hInstance; }
void *winmoxtel_dll_hinstance(void) { return &dll_token; }
PlatHwnd winmoxtel_get_message_window(void) { return messagewin_hwnd; }

void winmoxtel_init(void *hint)
{
    corvax_debug_info(kCat, "winmoxtel_init start\n");
    // Only the pointer is kept, to be handed back by winmoxtel_exe_hinstance; nothing here reads
    // through it or frees it.
    exe_hInstance = hint;
    crash_handler_init();
    winmoxtel_spell_init();
    corvax_debug_info(kCat, "GTK+ :%u.%u.%u\n", gtk_major_version, gtk_minor_version, gtk_micro_version);
    create_message_window();
    power_watch = plat_power_watch(power_event, nullptr);
    corvax_debug_info(kCat, "winmoxtel_init end\n");
}

void winmoxtel_post_init(void)
{
    corvax_prefs_add_none("/moxtel/win32");
    corvax_prefs_add_bool("/moxtel/win32/blink_im", TRUE);
    corvax_signal_connect(moxtel_conversations_get_handle(), "displaying-im-msg", &gtkwin32_handle,
                          CORVAX_CALLBACK(winmoxtel_conv_im_blink), nullptr);
}

void winmoxtel_cleanup(void)
{
    corvax_debug_info(kCat, "winmoxtel_cleanup\n");
    // Drops the blink handler and, if the tray quits between a suspend and the reconnect, the
    // network handler too.
    corvax_signals_disconnect_by_handle(&gtkwin32_handle);
    if (power_watch != 0)
        plat_power_unwatch(power_watch);
    power_watch = 0;
    pwm_handles_connections = TRUE;
    if (messagewin_hwnd != 0) {
        // The window goes before its class, and the class name is freed only after both have used
        // it. If creation failed, create_message_window has already unregistered the class and
        // only the string is left to free.
        plat_hwnd_destroy(messagewin_hwnd);
        messagewin_hwnd = 0;
        plat_hwnd_unregister_class(messagewin_class);
    }
    g_free(messagewin_class);
    messagewin_class = nullptr;
}

gchar *winmoxtel_uri_from_message(gconstpointer data, gsize len)
{
    const char *bytes = static_cast<const char *>(data);
    const char *why = nullptr;
    // The checks run in this order on purpose: NULL and zero length come before the bytes are
    // touched, and the length limit before they are scanned, so 4096 bytes pass and 4097 are
    // refused unread. In the last check the cast to guchar matters: where char is signed, a UTF-8
    // byte such as 0xC3 would be -61, count as below 0x20, and get every non-ASCII address
    // refused.
    if (bytes == nullptr || len == 0)
        why = "no address";
    else if (len > WINMOXTEL_MAX_URI)
        why = "address too long";
    else if (memchr(bytes, '\0', len) != nullptr)
        why = "NUL in the address";
    else if (!g_utf8_validate(bytes, gssize(len), nullptr))
        why = "address is not UTF-8";
    else
        for (gsize i = 0; i < len && why == nullptr; i++)
            if (guchar(bytes[i]) < 0x20 || bytes[i] == 0x7f)
                why = "control character in the address";
    if (why != nullptr) {
        // Logs the reason but not the refused bytes, which may hold control characters or lack a
        // terminator.
        corvax_debug_warning(kCat, "Refused protocol handler request: %s\n", why);
        return nullptr;
    }
    // The message bytes have no terminating NUL; g_strndup copies exactly len of them and adds
    // one. The caller frees the copy.
    return g_strndup(bytes, len);
}

void winmoxtel_shell_execute(const char *target, const char *verb, const char *clazz)
{
    g_return_if_fail(target != NULL);
    g_return_if_fail(verb != NULL);
    gboolean ok = FALSE;
    // The scheme decides how the target is opened. With one, it goes to the URI opener; without
    // one, as in "notes.txt", it is opened as a file, unless clazz is "http", when nothing is
    // opened and the failure is logged.
    gchar *scheme = g_uri_parse_scheme(target);
    if (g_ascii_strcasecmp(verb, "open") != 0)
        corvax_debug_error(kCat, "Unknown verb %s\n", verb);
    else if (scheme != nullptr)
        ok = plat_open_uri(target);
    else if (clazz == nullptr || g_ascii_strcasecmp(clazz, "http") != 0)
        ok = plat_open_file(target);
    g_free(scheme);
    if (!ok)
        corvax_debug_error(kCat, "Error opening URI: %s error: %d\n", target, 0);
}

// Passing "http" keeps a string without a scheme from being opened as a local file.
void winmoxtel_notify_uri(const char *uri) { winmoxtel_shell_execute(uri, "open", "http"); }

void winmoxtel_window_flash(GtkWindow *window, gboolean flash)
{
    g_return_if_fail(window != NULL);
    // A window that isn't realized yet has no GdkWindow, so the next check logs a critical warning
    // and returns without setting the hint.
    GdkWindow *gdkwin = GTK_WIDGET(window)->window;
    g_return_if_fail(GDK_IS_WINDOW(gdkwin));
    g_return_if_fail(gdk_window_get_window_type(gdkwin) != GDK_WINDOW_CHILD);
    if (gdk_window_is_destroyed(gdkwin))
        return;
    gtk_window_set_urgency_hint(window, flash);
}

void winmoxtel_conv_blink(CorvaxConversation *conv, CorvaxMessageFlags flags)
{
    // Messages the member sent and system messages call for no attention.
    if (flags & (CORVAX_MESSAGE_SEND | CORVAX_MESSAGE_SYSTEM))
        return;
    if (conv == nullptr) {
        corvax_debug_info(kCat, "No conversation found to blink.\n");
        return;
    }
    // Each link from the conversation to its window may be absent, so each is tested before the
    // next is followed.
    auto *gtkconv = static_cast<MoxtelConversation *>(conv->ui_data);
    MoxtelWindow *win = gtkconv != nullptr ? moxtel_conv_get_window(gtkconv) : nullptr;
    GtkWidget *window = win != nullptr ? win->window : nullptr;
    if (window == nullptr) {
        corvax_debug_info(kCat, "No conversation windows found to blink.\n");
        return;
    }
    if (gtk_window_is_active(GTK_WINDOW(window)))
        return;
    winmoxtel_window_flash(GTK_WINDOW(window), TRUE);
    // The stored id limits this to one focus handler per window: three messages before the window
    // gets the focus set the hint three times but connect once. stop_flashing clears the id, so
    // the next message can connect again.
    if (g_object_get_data(G_OBJECT(window), "flash_stop_handler_id") == nullptr) {
        gulong id = g_signal_connect(window, "focus-in-event", G_CALLBACK(stop_flashing), nullptr);
        g_object_set_data(G_OBJECT(window), "flash_stop_handler_id", GSIZE_TO_POINTER(id));
    }
}

gboolean winmoxtel_conv_im_blink(CorvaxAccount *, const char *, char **, CorvaxConversation *conv,
                                 CorvaxMessageFlags flags)
{
    // Read for each message, so a changed preference applies from the next one on.
    if (corvax_prefs_get_bool("/moxtel/win32/blink_im"))
        winmoxtel_conv_blink(conv, flags);
    return FALSE;
}

void winmoxtel_ensure_onscreen(GtkWidget *widget)
{
    g_return_if_fail(widget != NULL);
    GdkWindow *gdkwin = widget->window;
    g_return_if_fail(gdkwin != NULL);
    const char *cat = "win32placement";
    GdkRectangle frame;
    // The extents include the window manager's frame, so title bar and borders count when deciding
    // whether the window fits.
    gdk_window_get_frame_extents(gdkwin, &frame);
    Rect r{frame.x, frame.y, long(frame.x) + frame.width, long(frame.y) + frame.height};
    corvax_debug_info(cat, "Window RECT: L:%ld R:%ld T:%ld B:%ld\n", r.left, r.right, r.top, r.bottom);
    Rect wa = work_area(gtk_widget_get_screen(widget), gdkwin);
    corvax_debug_info(cat, "Working Area RECT: L:%ld R:%ld T:%ld B:%ld\n", wa.left, wa.right, wa.top, wa.bottom);
    // Touching an edge counts as inside, so a window flush with the work area isn't moved.
    if (r.left >= wa.left && r.right <= wa.right && r.top >= wa.top && r.bottom <= wa.bottom)
        return;
    corvax_debug_info(cat, "conversation window out of working area, relocating\n");
    long width = r.right - r.left, height = r.bottom - r.top;
    long dx = 0, dy = 0;
    // Too large in one direction is enough to align both axes to the top left: a window that is
    // too wide goes to the top edge even if its height fits.
    if (width > wa.right - wa.left || height > wa.bottom - wa.top) {
        dx = wa.left - r.left;
        dy = wa.top - r.top;
    } else {
        // The window fits here, so on each axis it can stick out on one side only, and moving it
        // back can't push it past the other. With a work area 0 to 1920 wide, a window from 1700
        // to 2100 gets dx -180 and ends up at 1520 to 1920.
        if (r.bottom > wa.bottom)
            dy = wa.bottom - r.bottom;
        else if (r.top < wa.top)
            dy = wa.top - r.top;
        if (r.left < wa.left)
            dx = wa.left - r.left;
        else if (r.right > wa.right)
            dx = wa.right - r.right;
    }
    r = Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    corvax_debug_info(cat, "Relocation RECT: L:%ld R:%ld T:%ld B:%ld\n", r.left, r.right, r.top, r.bottom);
    // A top-level window is moved through GTK, which passes the request to the window manager;
    // other widgets have just their GdkWindow moved.
    if (GTK_IS_WINDOW(widget))
        gtk_window_move(GTK_WINDOW(widget), int(r.left), int(r.top));
    else
        gdk_window_move(gdkwin, int(r.left), int(r.top));
}

guint32 winmoxtel_get_lastactive(void) { return plat_last_input_tick(); }

} // extern "C"

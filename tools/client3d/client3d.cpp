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
/*
 * The 3D client stand-in. Started like the world's client:
 *   VLQClient.exe -gu<address> [-try<item>] -u<e-mail> -p<password> -ew<tray window> -k<patch URL>
 * it holds "GAME_ENGINE_<game id>" while it runs, owns a window of the class
 * "Ostrel 3D Game Client", answers the tray's copy-data messages, and sends the tray
 * keep-alive notifications.
 *
 * The game id is $OSTREL_CLIENT3D_GAME_ID, else the number that names the program's folder,
 * else 3296. Every message it receives is appended to $OSTREL_CLIENT3D_LOG (when set) as
 * "recv <dwData> <text>"; the start writes "start ...", "ready <window> <game id>".
 *
 * Control: with $OSTREL_CLIENT3D_CONTROL set, it listens on that Unix socket for one-line
 * commands and answers each with one line ("ok ..." or "err ..."):
 *   send <text>         copy-data to the tray (-room, -chat, -tell, -sgu, -stry ...)
 *   notify <lParam>     one notification
 *   keepalive <ms> [l]  notifications every ms with lParam l (0 stops; also "silent")
 *   hang <ms>           answer nothing for ms milliseconds
 *   quit                end normally; "crash" ends at once without cleaning up
 *   move <x> <y>        moves its screen window; "geometry" answers "ok <x> <y> <w> <h>"
 * $OSTREL_CLIENT3D_KEEPALIVE_MS sets the start-up keep-alive period (10000; 0 for none).
 *
 * With an X display it also shows a screen window, as the world's client does on Linux: a
 * top-level window of the class "Ostrel 3D Game Client" with its process id in _NET_WM_PID,
 * where the tray finds it to put the zone chat over it. $OSTREL_CLIENT3D_GEOMETRY places it
 * ("<w>x<h>+<x>+<y>", default 800x600+160+120).
 * $OSTREL_CLIENT3D_START set to "exit" makes it end at once with status 3 (a broken
 * installation); "no-window" makes it run without ever opening its window.
 */
#include "platform/clock.h"
#include "platform/hwnd.h"
#include "platform/procsem.h"
#include "platform/sysinfo.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

constexpr const char *kClass = "Ostrel 3D Game Client";
constexpr const char *kNotification = "msgOstrelTray3DNotification";
// The world's client waits for the tray's answer; the wait is bounded only so that a hung
// tray cannot hang the stand-in, and stays under the 10 s its control's callers wait for a
// reply. A tray on a busy machine may take seconds to open the window a command asks for.
constexpr guint kTrayAnswerTimeoutMs = 8000;

GMainLoop *loop = nullptr;
PlatHwnd self = 0;
PlatHwnd tray = 0;
int game_id = 3296;
guint notify_msg = 0;
guint keepalive_source = 0;
gint64 keepalive_lparam = 0;
gint64 hang_until_us = 0;
std::string log_file;

// The screen window, when there is a display.
Display *xd = nullptr;
Window screen_window = 0;
GC screen_gc = nullptr;

void log_line(const std::string &line)
{
    if (log_file.empty())
        return;
    FILE *f = fopen(log_file.c_str(), "a");
    if (f == nullptr)
        return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

void hang_if_asked()
{
    gint64 left = hang_until_us - g_get_monotonic_time();
    if (left > 0)
        g_usleep(gulong(left));
}

gboolean quit_soon(gpointer)
{
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
}

PlatLResult proc(PlatHwnd hwnd, guint msg, PlatWParam wparam, PlatLParam lparam, gpointer)
{
    if (msg != PLAT_WM_COPYDATA)
        return plat_hwnd_def_window_proc(hwnd, msg, wparam, lparam);
    hang_if_asked();
    const auto *cd = reinterpret_cast<const PlatCopyData *>(gintptr(lparam));
    std::string text(static_cast<const char *>(cd->lpData), cd->cbData);
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    log_line("recv " + std::to_string(cd->dwData) + " " + text);
    // "-gu" and "-try" come tagged with the tray's window: that is where to answer.
    if ((g_str_has_prefix(text.c_str(), "-gu") || g_str_has_prefix(text.c_str(), "-try")) && cd->dwData != 0)
        tray = cd->dwData;
    if (text == "-quit")
        g_idle_add(quit_soon, nullptr);
    static const char *const known[] = {"-gu", "-try", "-ping", "-poke", "-slsh", "-quit"};
    for (const char *k : known)
        if (g_ascii_strncasecmp(text.c_str(), k, strlen(k)) == 0)
            return 0;
    return PLAT_E_FAIL;
}

void draw_screen()
{
    const char *text = "Ostrel 3D World (client stand-in)";
    XClearWindow(xd, screen_window);
    XDrawString(xd, screen_window, screen_gc, 20, 30, text, int(strlen(text)));
    XFlush(xd);
}

gboolean x_events(GIOChannel *, GIOCondition, gpointer)
{
    while (XPending(xd) > 0) {
        XEvent e;
        XNextEvent(xd, &e);
        if (e.type == Expose && e.xexpose.count == 0)
            draw_screen();
    }
    return G_SOURCE_CONTINUE;
}

void open_screen_window()
{
    xd = XOpenDisplay(nullptr);
    if (xd == nullptr)
        return;
    unsigned int w = 800, h = 600;
    int x = 160, y = 120;
    const char *geometry = g_getenv("OSTREL_CLIENT3D_GEOMETRY");
    if (geometry != nullptr)
        sscanf(geometry, "%ux%u+%d+%d", &w, &h, &x, &y);
    int screen = DefaultScreen(xd);
    screen_window = XCreateSimpleWindow(xd, RootWindow(xd, screen), x, y, w, h, 0, BlackPixel(xd, screen),
                                        0x2b4a6fUL);
    XClassHint hint = {const_cast<char *>("VLQClient"), const_cast<char *>(kClass)};
    XSetClassHint(xd, screen_window, &hint);
    XStoreName(xd, screen_window, "Ostrel 3D World");
    unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(xd, screen_window, XInternAtom(xd, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid), 1);
    XSizeHints size = {};
    size.flags = USPosition | USSize;
    XSetWMNormalHints(xd, screen_window, &size);
    XSelectInput(xd, screen_window, ExposureMask);
    screen_gc = XCreateGC(xd, screen_window, 0, nullptr);
    XSetForeground(xd, screen_gc, WhitePixel(xd, screen));
    XMapWindow(xd, screen_window);
    XSync(xd, False);
    GIOChannel *ch = g_io_channel_unix_new(ConnectionNumber(xd));
    g_io_add_watch(ch, G_IO_IN, x_events, nullptr);
    g_io_channel_unref(ch);
}

std::string screen_geometry()
{
    if (screen_window == 0)
        return "err no screen window";
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(xd, screen_window, &a) ||
        !XTranslateCoordinates(xd, screen_window, DefaultRootWindow(xd), 0, 0, &x, &y, &child))
        return "err no geometry";
    return "ok " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(a.width) + " " +
           std::to_string(a.height);
}

bool notify(gint64 lparam, PlatLResult *result, std::string *why)
{
    GError *error = nullptr;
    if (!plat_hwnd_send_message(tray, notify_msg, 0, lparam, result, &error)) {
        *why = error->message;
        g_error_free(error);
        return false;
    }
    return true;
}

gboolean keepalive(gpointer)
{
    PlatLResult r = 0;
    std::string why;
    if (tray != 0 && !notify(keepalive_lparam, &r, &why))
        log_line("keepalive failed: " + why);
    return G_SOURCE_CONTINUE;
}

void set_keepalive(guint ms, gint64 lparam)
{
    if (keepalive_source)
        plat_clock_source_remove(keepalive_source);
    keepalive_source = 0;
    keepalive_lparam = lparam;
    if (ms > 0)
        keepalive_source = plat_clock_timeout_add(ms, keepalive, nullptr);
}

std::string run_command(const std::string &line)
{
    std::string cmd = line.substr(0, line.find(' '));
    std::string arg = line.size() > cmd.size() ? line.substr(cmd.size() + 1) : std::string();
    if (cmd == "send") {
        std::string data = arg + '\0'; // the length counts the terminating zero
        PlatLResult r = 0;
        GError *error = nullptr;
        if (!plat_hwnd_send_copydata(tray, self, guint64(game_id), data.data(), data.size(), &r, &error)) {
            std::string why = std::string("err ") + error->message;
            g_error_free(error);
            return why;
        }
        return "ok " + std::to_string(r);
    }
    if (cmd == "notify") {
        PlatLResult r = 0;
        std::string why;
        if (!notify(g_ascii_strtoll(arg.c_str(), nullptr, 10), &r, &why))
            return "err " + why;
        return "ok " + std::to_string(r);
    }
    if (cmd == "keepalive" || cmd == "silent") {
        gchar **parts = g_strsplit(arg.c_str(), " ", 2);
        guint ms = cmd == "silent" || !parts[0] ? 0 : guint(g_ascii_strtoull(parts[0], nullptr, 10));
        gint64 l = parts[0] && parts[1] ? g_ascii_strtoll(parts[1], nullptr, 10) : 0;
        g_strfreev(parts);
        set_keepalive(ms, l);
        return "ok";
    }
    if (cmd == "hang") {
        hang_until_us = g_get_monotonic_time() + g_ascii_strtoll(arg.c_str(), nullptr, 10) * 1000;
        return "ok";
    }
    if (cmd == "window")
        return "ok " + std::to_string(self) + " " + std::to_string(tray);
    if (cmd == "move") {
        int x = 0, y = 0;
        if (screen_window == 0 || sscanf(arg.c_str(), "%d %d", &x, &y) != 2)
            return "err no screen window or no position";
        XMoveWindow(xd, screen_window, x, y);
        XSync(xd, False);
        return "ok";
    }
    if (cmd == "geometry")
        return screen_geometry();
    if (cmd == "quit") {
        g_idle_add(quit_soon, nullptr);
        return "ok";
    }
    if (cmd == "crash")
        _exit(3);
    return "err unknown command";
}

gboolean control_line(GObject *stream, GAsyncResult *res, gpointer data);

void read_next(GDataInputStream *in, GOutputStream *out)
{
    g_data_input_stream_read_line_async(in, G_PRIORITY_DEFAULT, nullptr,
                                        reinterpret_cast<GAsyncReadyCallback>(control_line), out);
}

gboolean control_line(GObject *stream, GAsyncResult *res, gpointer data)
{
    auto *in = G_DATA_INPUT_STREAM(stream);
    auto *out = G_OUTPUT_STREAM(data);
    gsize len = 0;
    gchar *line = g_data_input_stream_read_line_finish(in, res, &len, nullptr);
    if (line == nullptr) {
        g_object_unref(in);
        g_object_unref(out);
        return FALSE;
    }
    std::string reply = run_command(line) + "\n";
    g_free(line);
    g_output_stream_write_all(out, reply.data(), reply.size(), nullptr, nullptr, nullptr);
    read_next(in, out);
    return FALSE;
}

gboolean control_incoming(GSocketService *, GSocketConnection *conn, GObject *, gpointer)
{
    GInputStream *raw = g_io_stream_get_input_stream(G_IO_STREAM(conn));
    GDataInputStream *in = g_data_input_stream_new(raw);
    g_object_set_data_full(G_OBJECT(in), "conn", g_object_ref(conn), g_object_unref);
    read_next(in, G_OUTPUT_STREAM(g_object_ref(g_io_stream_get_output_stream(G_IO_STREAM(conn)))));
    return TRUE;
}

// The folder the program was started from (a link to it counts, as a copy would).
int folder_game_id(const char *argv0)
{
    gchar *exe = strchr(argv0, '/') != nullptr ? g_strdup(argv0) : plat_exe_path();
    if (exe == nullptr)
        return 0;
    gchar *dir = g_path_get_dirname(exe);
    gchar *name = g_path_get_basename(dir);
    int id = atoi(name);
    g_free(name);
    g_free(dir);
    g_free(exe);
    return id;
}

} // namespace

int main(int argc, char **argv)
{
    const char *env_log = g_getenv("OSTREL_CLIENT3D_LOG");
    if (env_log != nullptr)
        log_file = env_log;
    const char *env_id = g_getenv("OSTREL_CLIENT3D_GAME_ID");
    game_id = env_id != nullptr ? atoi(env_id) : folder_game_id(argv[0]);
    if (game_id <= 0)
        game_id = 3296;

    std::string start = "start";
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (g_str_has_prefix(argv[i], "-ew"))
            plat_hwnd_parse(argv[i] + 3, &tray);
        // The password stays out of the log; only whether one came.
        if (g_str_has_prefix(argv[i], "-p"))
            a = a.size() > 2 ? "-p(given)" : "-p(empty)";
        start += " " + a;
    }
    gchar *cwd = g_get_current_dir();
    log_line(start);
    log_line(std::string("cwd ") + cwd);
    g_free(cwd);

    const char *start_mode = g_getenv("OSTREL_CLIENT3D_START");
    std::string mode = start_mode != nullptr ? start_mode : "";
    if (mode == "exit") {
        log_line("exit at start");
        return 3;
    }

    gchar *marker = g_strdup_printf("GAME_ENGINE_%d", game_id);
    GError *error = nullptr;
    PlatProcSem *sem = plat_procsem_acquire(marker, &error);
    if (sem == nullptr) {
        fprintf(stderr, "ostrel-client3d: %s\n", error->message);
        g_error_free(error);
        g_free(marker);
        return 2;
    }
    g_free(marker);

    loop = g_main_loop_new(nullptr, FALSE);
    plat_hwnd_set_send_timeout(kTrayAnswerTimeoutMs);
    notify_msg = plat_register_window_message(kNotification);
    plat_hwnd_register_class(kClass, proc);
    if (mode != "no-window")
        self = plat_hwnd_create(kClass, "Ostrel 3D World", nullptr, &error);
    if (self == 0 && mode != "no-window") {
        fprintf(stderr, "ostrel-client3d: %s\n", error->message);
        g_error_free(error);
        return 2;
    }
    if (mode != "no-window")
        open_screen_window();

    GSocketService *service = nullptr;
    const char *control = g_getenv("OSTREL_CLIENT3D_CONTROL");
    if (control != nullptr && *control != '\0') {
        unlink(control);
        service = g_socket_service_new();
        GSocketAddress *addr = g_unix_socket_address_new(control);
        if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), addr, G_SOCKET_TYPE_STREAM,
                                           G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
            fprintf(stderr, "ostrel-client3d: control socket: %s\n", error->message);
            g_error_free(error);
            return 2;
        }
        g_object_unref(addr);
        g_signal_connect(service, "incoming", G_CALLBACK(control_incoming), nullptr);
        g_socket_service_start(service);
    }

    const char *env_ka = g_getenv("OSTREL_CLIENT3D_KEEPALIVE_MS");
    set_keepalive(env_ka != nullptr ? guint(atoi(env_ka)) : 10000, 0);
    log_line("ready " + std::to_string(self) + " " + std::to_string(game_id));

    g_main_loop_run(loop);

    log_line("quit");
    set_keepalive(0, 0);
    if (service != nullptr) {
        g_socket_service_stop(service);
        g_object_unref(service);
        unlink(control);
    }
    if (self != 0)
        plat_hwnd_destroy(self);
    if (xd != nullptr) {
        XFreeGC(xd, screen_gc);
        XDestroyWindow(xd, screen_window);
        XCloseDisplay(xd);
    }
    plat_procsem_release(sem);
    g_main_loop_unref(loop);
    return 0;
}

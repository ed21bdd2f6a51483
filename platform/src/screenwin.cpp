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
#include "platform/screenwin.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace {

// A window property of 32-bit items, read whole; empty when it is not there.
std::vector<unsigned long> cardinals(Display *xd, Window w, Atom property, Atom type)
{
    std::vector<unsigned long> out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(xd, w, property, 0, 65536, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        actual == type && format == 32 && data != nullptr) {
        auto *items = reinterpret_cast<unsigned long *>(data);
        out.assign(items, items + count);
    }
    if (data != nullptr)
        XFree(data);
    return out;
}

// The top-level windows: the window manager's client list, or without one the root's
// children and theirs (a frame holds its client one level down).
std::vector<Window> top_levels(Display *xd)
{
    Window root = DefaultRootWindow(xd);
    std::vector<Window> out;
    for (unsigned long w : cardinals(xd, root, XInternAtom(xd, "_NET_CLIENT_LIST", False), XA_WINDOW))
        out.push_back(Window(w));
    if (!out.empty())
        return out;
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(xd, root, &r, &parent, &children, &n))
        return out;
    for (unsigned int i = 0; i < n; i++) {
        out.push_back(children[i]);
        Window *grand = nullptr;
        unsigned int m = 0;
        if (XQueryTree(xd, children[i], &r, &parent, &grand, &m)) {
            out.insert(out.end(), grand, grand + m);
            if (grand != nullptr)
                XFree(grand);
        }
    }
    if (children != nullptr)
        XFree(children);
    return out;
}

bool has_class(Display *xd, Window w, const gchar *class_name)
{
    XClassHint hint = {nullptr, nullptr};
    if (!XGetClassHint(xd, w, &hint))
        return false;
    bool same = hint.res_class != nullptr && g_ascii_strcasecmp(hint.res_class, class_name) == 0;
    if (hint.res_name != nullptr)
        XFree(hint.res_name);
    if (hint.res_class != nullptr)
        XFree(hint.res_class);
    return same;
}

Display *x_display(GError **error)
{
    GdkDisplay *display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_DISPLAY(display)) {
        g_set_error_literal(error, PLAT_SCREENWIN_ERROR, PLAT_SCREENWIN_ERROR_NO_DISPLAY, "no X display open");
        return nullptr;
    }
    return GDK_DISPLAY_XDISPLAY(display);
}

} // namespace

extern "C" {

GQuark plat_screenwin_error_quark(void) { return g_quark_from_static_string("plat-screenwin-error-quark"); }

guint64 plat_hwnd_screen_window(PlatHwnd hwnd, GError **error)
{
    GPid pid = 0;
    gchar *class_name = nullptr;
    if (!plat_hwnd_get_process(hwnd, &pid) || !plat_hwnd_get_info(hwnd, &class_name, nullptr)) {
        g_set_error_literal(error, PLAT_SCREENWIN_ERROR, PLAT_SCREENWIN_ERROR_NO_WINDOW, "no such window");
        return 0;
    }
    Display *xd = x_display(error);
    if (xd == nullptr) {
        g_free(class_name);
        return 0;
    }
    Atom pid_atom = XInternAtom(xd, "_NET_WM_PID", False);
    Window found = 0;
    bool found_viewable = false;
    // Windows may go while they are looked at.
    gdk_error_trap_push();
    for (Window w : top_levels(xd)) {
        std::vector<unsigned long> owner = cardinals(xd, w, pid_atom, XA_CARDINAL);
        if (owner.size() != 1 || owner[0] != static_cast<unsigned long>(pid) || !has_class(xd, w, class_name))
            continue;
        XWindowAttributes attrs;
        bool viewable = XGetWindowAttributes(xd, w, &attrs) && attrs.map_state == IsViewable;
        if (found == 0 || (viewable && !found_viewable)) {
            found = w;
            found_viewable = viewable;
        }
    }
    gdk_error_trap_pop();
    g_free(class_name);
    if (found == 0)
        g_set_error_literal(error, PLAT_SCREENWIN_ERROR, PLAT_SCREENWIN_ERROR_NO_WINDOW,
                            "the window's owner shows no window of its class");
    return found;
}

gboolean plat_hwnd_client_origin(PlatHwnd hwnd, int *x, int *y, GError **error)
{
    Window w = Window(plat_hwnd_screen_window(hwnd, error));
    if (w == 0)
        return FALSE;
    Display *xd = x_display(error);
    if (xd == nullptr)
        return FALSE;
    int rx = 0, ry = 0;
    Window child = 0;
    gdk_error_trap_push();
    Bool ok = XTranslateCoordinates(xd, w, DefaultRootWindow(xd), 0, 0, &rx, &ry, &child);
    bool gone = gdk_error_trap_pop() != 0;
    if (!ok || gone) {
        g_set_error_literal(error, PLAT_SCREENWIN_ERROR, PLAT_SCREENWIN_ERROR_NO_WINDOW, "the window went away");
        return FALSE;
    }
    if (x)
        *x = rx;
    if (y)
        *y = ry;
    return TRUE;
}

} // extern "C"

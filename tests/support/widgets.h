/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// Finding and working the widgets of a window as a member would: for the window tests.

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace ostrel_test {

// The widgets of a type under a container, in tree order.
std::vector<GtkWidget *> find_all(GtkWidget *root, GType type);
GtkWidget *find_first(GtkWidget *root, GType type);
// The button whose label (mnemonic stripped) or stock id is text, or NULL.
GtkWidget *button(GtkWidget *root, const std::string &text);
// The texts of the buttons of a dialog's action area, left to right.
std::vector<std::string> button_texts(GtkWidget *dialog);
// The text of the labels under root, in tree order, joined by "|".
std::string label_texts(GtkWidget *root);
// The visible top-level windows whose title is title.
std::vector<GtkWidget *> windows_titled(const std::string &title);
// Whether the widget still exists as a window shown on screen.
bool shown(GtkWidget *w);
// The window manager's close of a window.
void close_by_window_manager(GtkWidget *window);
// Saves the window as a PNG in the build folder; the path, or "" when it failed.
std::string save_picture(GtkWidget *window, const std::string &name);

// Follows a widget until it is destroyed.
struct Watch {
    GtkWidget *w;
    explicit Watch(void *widget) : w(static_cast<GtkWidget *>(widget))
    {
        if (w != nullptr)
            g_object_add_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer *>(&w));
    }
    ~Watch()
    {
        if (w != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer *>(&w));
    }
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;
    bool alive() const { return w != nullptr; }
};

} // namespace ostrel_test

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// Finding and pressing what a member sees in the program's windows, for window tests.

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace ostrel_test {

// The widgets of a type under root (itself included), in tree order.
std::vector<GtkWidget *> find_all(GtkWidget *root, GType type);
GtkWidget *find_first(GtkWidget *root, GType type);
// The button whose label (mnemonic stripped) or stock id is text, or NULL.
GtkWidget *find_button(GtkWidget *root, const std::string &text);
GtkWidget *button(GtkWidget *root, const std::string &text);
// The texts of the buttons of a dialog's action area, left to right.
std::vector<std::string> button_texts(GtkWidget *dialog);
// The texts of the labels under root, in tree order, joined by "|".
std::string label_texts(GtkWidget *root);
// The visible top-level windows whose title is title.
std::vector<GtkWidget *> windows_titled(const std::string &title);
// Whether the widget is a top-level window shown on screen.
bool shown(GtkWidget *window);
// The window manager's close of a window.
void close_by_window_manager(GtkWidget *window);
// Runs the main loop until nothing is pending (and the virtual clock by ms when installed).
void drain_ui(guint64 advance_ms = 0);
// Writes a PNG of the window as it is on screen to "screenshots" in the build folder; the
// path, or "" when it failed.
std::string screenshot(GtkWidget *window, const std::string &name);
std::string save_picture(GtkWidget *window, const std::string &name);

// Follows a widget until it is destroyed (w becomes NULL then).
struct Watch {
    GtkWidget *w;
    explicit Watch(void *widget);
    ~Watch();
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;
    bool alive() const { return w != nullptr; }
    GtkWidget *get() const { return w; }
};

// A file chooser on path, as if the member typed it; then its accepting button. FALSE when
// the chooser did not take the name.
bool choose_file(GtkWidget *chooser, const std::string &path);

// The member takes the next offered file: "Accept" in the "File Transfer" question, then the
// save chooser on path. FALSE when either did not come.
bool accept_offered_file(const std::string &path);

// The strings of one column of a tree view's top-level rows, in order (none without a view).
std::vector<std::string> column_texts(GtkTreeView *view, int column = 0);
// The focus coming to a window, as when the member turns to it.
void give_focus(GtkWidget *window);

} // namespace ostrel_test

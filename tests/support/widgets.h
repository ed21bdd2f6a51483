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
// The strings of one column of a tree view's top-level rows, in order (none without a view).
std::vector<std::string> column_texts(GtkTreeView *view, int column = 0);
// The focus coming to a window, as when the member turns to it.
void give_focus(GtkWidget *window);
// The window manager's close of a window.
void close_by_window_manager(GtkWidget *window);

} // namespace ostrel_test

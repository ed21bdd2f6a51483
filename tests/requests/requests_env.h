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

/* The request and notice windows as their tests see them: the core started once per process
 * on a fresh user folder with the loopback protocol, the program's modules started in their
 * order, and helpers that find and press what a member would. */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/request.h>

#include <string>
#include <vector>

#include "gtkrequest-private.h"

namespace requests_test {

/* A new enabled loopback account, signed on. */
CorvaxAccount *new_account(const char *name);
/* Removes every account, buddy-list item and open window of the tests. */
void wipe();
/* Runs the main loop until nothing is pending, and the core's virtual clock by ms. */
void drain(guint64 advance_ms = 0);

/* The dialog of a request handle. */
GtkWidget *dialog_of(void *handle);
/* The widgets of a type under a container, in tree order. */
std::vector<GtkWidget *> find_all(GtkWidget *root, GType type);
GtkWidget *find_first(GtkWidget *root, GType type);
/* The button whose label (mnemonic stripped) or stock id is text, or NULL. */
GtkWidget *button(GtkWidget *root, const std::string &text);
/* What a dialog shows above its buttons. */
GtkWidget *content_of(GtkWidget *dialog);
/* The texts of the buttons of a dialog's action area, left to right. */
std::vector<std::string> button_texts(GtkWidget *dialog);
/* The text of the labels under root, in tree order, joined by "|". */
std::string label_texts(GtkWidget *root);
/* The visible top-level windows whose title is title. */
std::vector<GtkWidget *> windows_titled(const std::string &title);
/* Whether the widget still exists as a window shown on screen. */
bool shown(GtkWidget *w);
/* Saves the window as a PNG in the build folder; the path, or "" when it failed. */
std::string save_picture(GtkWidget *window, const std::string &name);

/* Follows a widget until it is destroyed. */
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

/* The window manager's close of a window. */
void close_by_window_manager(GtkWidget *window);

/* What a callback was called with. */
struct Calls {
    std::vector<std::string> names;  /* which callback */
    std::vector<std::string> values; /* its answer, "(null)" for none */
    void clear()
    {
        names.clear();
        values.clear();
    }
    size_t size() const { return names.size(); }
};
extern Calls calls;
/* Callbacks that write into calls, by their request kinds. */
void text_ok(void *tag, const char *text);
void text_cancel(void *tag, const char *text);
void int_ok(void *tag, int value);
void int_cancel(void *tag, int value);
void fields_ok(void *tag, CorvaxRequestFields *fields);
void fields_cancel(void *tag, CorvaxRequestFields *fields);

} // namespace requests_test

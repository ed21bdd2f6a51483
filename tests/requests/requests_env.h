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
#include "widgets.h"

namespace requests_test {

using ostrel_test::button;
using ostrel_test::button_texts;
using ostrel_test::close_by_window_manager;
using ostrel_test::find_all;
using ostrel_test::find_first;
using ostrel_test::label_texts;
using ostrel_test::shown;
using ostrel_test::windows_titled;
using ostrel_test::save_picture;
using ostrel_test::Watch;

/* A new enabled loopback account, signed on. */
CorvaxAccount *new_account(const char *name);
/* Removes every account, buddy-list item and open window of the tests. */
void wipe();
/* Runs the main loop until nothing is pending, and the core's virtual clock by ms. */
void drain(guint64 advance_ms = 0);

/* The dialog of a request handle. */
GtkWidget *dialog_of(void *handle);
/* What a dialog shows above its buttons. */
GtkWidget *content_of(GtkWidget *dialog);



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

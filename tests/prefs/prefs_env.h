/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// The preferences, debug and plug-in windows as their tests see them: the core started once
// per process on the loopback protocol with the program's debug and UI modules.

#include <gtk/gtk.h>

#include <string>

#include <corvax/account.h>

#include "widgets.h"

namespace prefs_test {

using ostrel_test::button;
using ostrel_test::find_all;
using ostrel_test::find_first;
using ostrel_test::label_texts;
using ostrel_test::save_picture;
using ostrel_test::shown;
using ostrel_test::Watch;
using ostrel_test::windows_titled;

extern const char *const kUi;
// A new enabled loopback account, signed on.
CorvaxAccount *new_account(const char *name);
// Runs the main loop until nothing is pending, and the core's virtual clock by ms.
void drain(guint64 advance_ms = 0);
// The plain text a rich-text view shows.
std::string view_text(GtkWidget *imhtml);

} // namespace prefs_test

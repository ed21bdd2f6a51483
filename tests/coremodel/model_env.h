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

/* The core as the object-model tests see it: started once per process on a fresh user folder
 * with the loopback protocol, GLib's main loop as its event loop, and helpers to restart the
 * model areas (as a next start would) and to make signed-on loopback accounts. */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/conversation.h>

#include <string>

namespace coremodel_test {

extern const char *const kUi;

const std::string &user_dir();

/* Writes every pending file, shuts the model areas down and starts them again from the files
 * in the user folder. */
void restart_model();
/* The two halves of restart_model, for a test that changes the files in between. */
void stop_model();
void start_model();

/* A new enabled loopback account, added to the core and (when connect) signed on. */
CorvaxAccount *new_account(const char *name, bool connect = true);

/* Removes every account, buddy, conversation, saved status and pounce. */
void wipe_model();

/* Runs the main loop until nothing is pending. */
void drain();

} // namespace coremodel_test

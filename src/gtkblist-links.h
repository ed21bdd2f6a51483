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

/* The modules outside the friends list that it calls into. */

#include <gtk/gtk.h>

#include <corvax/conversation.h>

#include "gtkaccount.h"
#include "gtkconv.h"
#include "gtkprefs.h"
#include "ostrel/ostrel_util.h"
#include "ostrel/ostrel_window.h"

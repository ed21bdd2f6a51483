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

/* The rich-text view's texts are in the front end's text domain, also where its sources are
 * built on their own (the fuzz target). */

#ifndef GETTEXT_PACKAGE
#define GETTEXT_PACKAGE "moxtel"
#endif
#include <glib/gi18n-lib.h>

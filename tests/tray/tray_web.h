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

/* The web-service stand-in behind the world layer of the sign-in tests. */

#include "webworld_fixture.h"

namespace tray_test
{

/* Starts the stand-in and points the world's endpoints at it (before the core starts); the
 * installation folder also gets the 3D client stand-in ($OSTREL_CLIENT3D) and, built with
 * TRAY_ENV_WITH_ANALYTICS, a "ga.ini" for page views to the stand-in. */
void web_setup();
void web_teardown();
world_test::WebWorld &web();
/* The world's installation folder (the patcher folder), with the game folder ULMA/3296. */
std::string install_dir();

} // namespace tray_test

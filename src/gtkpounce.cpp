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
#include "gtkpounce.h"

#include <glib/gi18n-lib.h>

#include <corvax/notify.h>

extern "C" {

void moxtel_pounce_editor_show(CorvaxAccount *, const char *, CorvaxPounce *)
{
    corvax_notify_message(nullptr, CORVAX_NOTIFY_MSG_INFO, _("Buddy Pounce"),
                          _("Pounces cannot be edited in this version."), nullptr, nullptr,
                          nullptr);
}

} // extern "C"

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
#include "gtklog.h"

#include <glib/gi18n-lib.h>

#include <corvax/notify.h>

namespace {

void no_viewer()
{
    corvax_notify_message(nullptr, CORVAX_NOTIFY_MSG_INFO, _("Conversation Logs"),
                          _("Logs cannot be shown in this version."), nullptr, nullptr, nullptr);
}

} // namespace

extern "C" {

void moxtel_log_show(CorvaxLogType, const char *buddyname, CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(buddyname != NULL);
    no_viewer();
}

void moxtel_log_show_contact(CorvaxContact *contact)
{
    g_return_if_fail(contact != NULL);
    no_viewer();
}

} // extern "C"

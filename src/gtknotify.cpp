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
#include "gtknotify.h"

#include <glib/gi18n-lib.h>

#include "corvax/connection.h"
#include "corvax/signals.h"
#include "corvax/value.h"

namespace {

int notify_handle;

// An undeliverable XMPP message is answered by whoever listens to "xmpp-message-error" and
// gets no window. Other formatted notices need the rich-text view, which this build does
// not have yet: they open nothing, as without a table.
void *notify_formatted(const char *title, const char *primary, const char *secondary,
                       const char *text)
{
    if (title != nullptr && g_utf8_collate(title, _("XMPP Message Error")) == 0)
        corvax_signal_emit(corvax_connections_get_handle(), "xmpp-message-error", primary,
                           secondary, text);
    return nullptr;
}

CorvaxNotifyUiOps ops = {
    nullptr, nullptr, nullptr, notify_formatted, nullptr, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

extern "C" {

CorvaxNotifyUiOps *moxtel_notify_get_ui_ops(void) { return &ops; }
void *moxtel_notify_get_handle(void) { return &notify_handle; }

void moxtel_notify_init(void)
{
    corvax_signal_register(corvax_connections_get_handle(), "xmpp-message-error",
                           corvax_marshal_VOID__POINTER_POINTER_POINTER, nullptr, 3,
                           corvax_value_new(CORVAX_TYPE_STRING), corvax_value_new(CORVAX_TYPE_STRING),
                           corvax_value_new(CORVAX_TYPE_STRING));
}

void moxtel_notify_uninit(void)
{
    corvax_signals_disconnect_by_handle(moxtel_notify_get_handle());
}

} // extern "C"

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
#include "gtkstatusbox.h"

namespace {

// The connecting animation's frames, "moxtel-anim-connect0" to "moxtel-anim-connect30".
constexpr int kConnectFrames = 31;

// Until the box is a widget class of its own its indications live on the widget.
void set_flag(MoxtelStatusBox *box, const char *key, gboolean value)
{
    g_object_set_data(G_OBJECT(box), key, GINT_TO_POINTER(value ? 1 : 0));
    gtk_widget_queue_draw(GTK_WIDGET(box));
}

} // namespace

extern "C" {

void moxtel_status_box_set_network_available(MoxtelStatusBox *box, gboolean available)
{
    if (box != nullptr)
        set_flag(box, "network-available", available);
}

void moxtel_status_box_set_connecting(MoxtelStatusBox *box, gboolean connecting)
{
    if (box != nullptr)
        set_flag(box, "connecting", connecting);
}

void moxtel_status_box_pulse_connecting(MoxtelStatusBox *box)
{
    if (box == nullptr)
        return;
    int frame = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(box), "connecting-index")) + 1;
    g_object_set_data(G_OBJECT(box), "connecting-index", GINT_TO_POINTER(frame % kConnectFrames));
    gtk_widget_queue_draw(GTK_WIDGET(box));
}

} // extern "C"

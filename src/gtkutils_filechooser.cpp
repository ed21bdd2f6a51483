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
// On a file of its own so that the rich-text view, which uses no other utility, can take it
// alone.
#include "gtkutils.h"

extern "C" __attribute__((noinline)) void moxtel_file_chooser_destroy(GtkWidget *dialog)
{
    g_return_if_fail(GTK_IS_WIDGET(dialog));
    gtk_widget_destroy(dialog);
}

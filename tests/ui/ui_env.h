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

#include <gtk/gtk.h>

#include <string>

namespace ui_test {

// The installation tree the program reads its pictures from.
std::string tree();
// The user folder of this run (the core's user folder).
std::string user_dir();

// Same size, channels and pixels (ignoring row padding).
bool pixbuf_equal(GdkPixbuf *a, GdkPixbuf *b);
// A copy with every alpha byte halved, as the idle forms are made.
GdkPixbuf *halved_alpha(GdkPixbuf *src);
// The pixbuf a stock id renders to at a size in the default style; NULL when unknown.
GdkPixbuf *render_stock(const char *id, int size,
                        GtkTextDirection dir = GTK_TEXT_DIR_LTR);
GdkPixbuf *load(const std::string &path);

// Runs pending main-loop work.
void drain();

}  // namespace ui_test

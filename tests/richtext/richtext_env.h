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
#include <vector>

#include "gtk_drops.h"
#include "gtk_pictures.h"
#include "gtkimhtml.h"
#include "testsupport.h"

namespace rt {

// A view in a scrolled window of its own, shown, destroyed with the object.
class View {
public:
    explicit View(bool editable = false, int width = 400, int height = 300);
    ~View();
    View(const View &) = delete;
    View &operator=(const View &) = delete;

    GtkIMHtml *imhtml() const { return GTK_IMHTML(view_); }
    GtkWidget *widget() const { return view_; }
    GtkWidget *window() const { return window_; }
    GtkTextBuffer *buffer() const { return imhtml()->text_buffer; }

    void append(const std::string &markup, int options = 0);
    // The buffer as runs: "text" without tags, "[TAG TAG:text]" with them; links show as
    // LINK=url, anchors as {html}.
    std::string runs() const;
    std::string markup() const;
    std::string text() const;
    // Places the cursor at a character offset; selects [from, to) when to is given.
    void cursor(int offset);
    void select(int from, int to);
    // Typing as the keyboard does: each character its own user action.
    void type(const std::string &text);

private:
    GtkWidget *window_;
    GtkWidget *view_;
};

using ostrel_test::png_bytes;
using ostrel_test::write_png;
// A two-frame animated GIF of 2x2 pixels.
std::string animated_gif();
// The pixbuf shown at the anchor at offset, or NULL.
GdkPixbuf *shown_at(GtkIMHtml *imhtml, int offset);

// The labels of the popup menu on screen ("(off)" after an insensitive one); closing it
// runs its deactivation as a user's click elsewhere would. Empty when none is up.
std::vector<std::string> popup_labels(bool close = true);
// The popup menu on screen, or NULL.
GtkWidget *popup_menu();

// The link tag at a character offset, or NULL.
GtkTextTag *link_at(GtkIMHtml *imhtml, int offset);
// A smiley of the picture file with that shortcut (its owner destroys it).
GtkIMHtmlSmiley *smiley(const std::string &file, const char *shortcut, int flags = 0);

// A button release on a text tag as a click over its text sends it; whether it was taken.
gboolean click_tag(GtkIMHtml *imhtml, GtkTextTag *tag, int button);

// Runs pending main-loop work.
void drain();
// Destroys a widget that was never packed: its floating reference is taken first, as a
// parent would, so the widget is really freed.
void destroy_unpacked(GtkWidget *widget);

} // namespace rt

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

/* The questions of the friends list's alert area, as the account tests look at them. */

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "gtkblist.h"
#include "gtkminidialog.h"
#include "gtkscrollbook.h"

namespace accounts_test {

/* A string property of an object ("" for none). */
inline std::string property(GtkWidget *widget, const char *name)
{
    gchar *value = nullptr;
    g_object_get(widget, name, &value, nullptr);
    std::string out = value != nullptr ? value : "";
    g_free(value);
    return out;
}

/* The mini-dialogs of the alert area, in page order. */
inline std::vector<GtkWidget *> alerts()
{
    std::vector<GtkWidget *> out;
    GtkWidget *notebook = MOXTEL_SCROLL_BOOK(moxtel_blist_get_default_gtk_blist()->scrollbook)->notebook;
    for (int i = 0; notebook != nullptr && i < gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)); i++) {
        GtkWidget *page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), i);
        if (MOXTEL_IS_MINI_DIALOG(page))
            out.push_back(page);
    }
    return out;
}

/* Those titled so. */
inline std::vector<GtkWidget *> alerts(const std::string &title)
{
    std::vector<GtkWidget *> out;
    for (GtkWidget *w : alerts())
        if (property(w, "title") == title)
            out.push_back(w);
    return out;
}

} // namespace accounts_test

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// The message dialogs on screen, for tests that link the toolkit.

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace ostrel_test {

// Every shown message dialog.
inline std::vector<GtkWidget *> message_dialogs()
{
    std::vector<GtkWidget *> out;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            out.push_back(GTK_WIDGET(l->data));
    g_list_free(tops);
    return out;
}

// The primary text of a message dialog.
inline std::string dialog_text(GtkWidget *dialog)
{
    gchar *text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    std::string s = text != nullptr ? text : "";
    g_free(text);
    return s;
}

} // namespace ostrel_test

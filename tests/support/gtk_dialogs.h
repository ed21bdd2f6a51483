/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// The dialogs on screen and the widgets in them, for tests that link the toolkit.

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

// The shown top-level windows titled title.
inline std::vector<GtkWidget *> windows_titled(const std::string &title)
{
    std::vector<GtkWidget *> out;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t != nullptr && title == t && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            out.push_back(GTK_WIDGET(l->data));
    }
    g_list_free(tops);
    return out;
}

// The widgets of a type under root (root included), in tree order.
inline void widgets_of_type(GtkWidget *root, GType type, std::vector<GtkWidget *> &out)
{
    if (root == nullptr)
        return;
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type))
        out.push_back(root);
    if (GTK_IS_CONTAINER(root)) {
        GList *kids = gtk_container_get_children(GTK_CONTAINER(root));
        for (GList *l = kids; l != nullptr; l = l->next)
            widgets_of_type(GTK_WIDGET(l->data), type, out);
        g_list_free(kids);
    }
}

// The button under root whose label (mnemonics left out) or stock id is text, or NULL.
inline GtkWidget *button_labelled(GtkWidget *root, const std::string &text)
{
    std::vector<GtkWidget *> buttons;
    widgets_of_type(root, GTK_TYPE_BUTTON, buttons);
    for (GtkWidget *b : buttons) {
        const char *label = gtk_button_get_label(GTK_BUTTON(b));
        if (label == nullptr)
            continue;
        std::string plain;
        for (const char *p = label; *p != '\0'; p++)
            if (*p != '_')
                plain += *p;
        if (plain == text || label == text)
            return b;
    }
    return nullptr;
}

// The texts of the labels under root, joined by "|".
inline std::string label_texts_of(GtkWidget *root)
{
    std::vector<GtkWidget *> labels;
    widgets_of_type(root, GTK_TYPE_LABEL, labels);
    std::string out;
    for (GtkWidget *l : labels)
        out += (out.empty() ? "" : "|") + std::string(gtk_label_get_text(GTK_LABEL(l)));
    return out;
}

} // namespace ostrel_test

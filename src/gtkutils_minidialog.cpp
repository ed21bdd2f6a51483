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
// Mini dialogs made in one call, each bound to a connection and gone when it signs off.
#include "gtkutils.h"

#include <cstdarg>

#include <corvax/signals.h>

#include "gtkminidialog.h"

namespace {

struct OldButton {
    MoxtelUtilMiniDialogCallback cb;
    gpointer data;
};

int utils_handle;
GList *minidialogs = nullptr;

void signed_off_cb(CorvaxConnection *gc)
{
    GList *copy = g_list_copy(minidialogs);
    for (GList *l = copy; l != nullptr; l = l->next)
        if (g_list_find(minidialogs, l->data) != nullptr &&
            g_object_get_data(G_OBJECT(l->data), "gc") == gc)
            gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(copy);
}

void dialog_destroyed_cb(GtkWidget *widget, gpointer records)
{
    minidialogs = g_list_remove(minidialogs, widget);
    g_slist_free_full(static_cast<GSList *>(records), g_free);
}

void old_button_clicked_cb(MoxtelMiniDialog *, GtkButton *button, gpointer data)
{
    auto *rec = static_cast<OldButton *>(data);
    rec->cb(rec->data, button);
}

GtkWidget *setup(MoxtelMiniDialog *dialog, CorvaxConnection *gc, void *user_data, va_list args)
{
    static bool connected = false;
    if (!connected) {
        corvax_signal_connect(corvax_connections_get_handle(), "signed-off", &utils_handle,
                              CORVAX_CALLBACK(signed_off_cb), nullptr);
        connected = true;
    }
    g_object_set_data(G_OBJECT(dialog), "gc", gc);
    minidialogs = g_list_prepend(minidialogs, dialog);

    GSList *records = nullptr;
    const char *label;
    while ((label = va_arg(args, const char *)) != nullptr) {
        auto cb = va_arg(args, MoxtelUtilMiniDialogCallback);
        if (cb == nullptr) {
            moxtel_mini_dialog_add_button(dialog, label, nullptr, nullptr);
            continue;
        }
        auto *rec = g_new0(OldButton, 1);
        rec->cb = cb;
        rec->data = user_data;
        records = g_slist_prepend(records, rec);
        moxtel_mini_dialog_add_button(dialog, label, old_button_clicked_cb, rec);
    }
    g_signal_connect(dialog, "destroy", G_CALLBACK(dialog_destroyed_cb), records);
    return GTK_WIDGET(dialog);
}

} // namespace

extern "C" {

GtkWidget *moxtel_make_mini_dialog(CorvaxConnection *gc, const char *stock_id,
                                   const char *primary, const char *secondary, void *user_data,
                                   ...)
{
    MoxtelMiniDialog *dialog = moxtel_mini_dialog_new(primary, secondary, stock_id);
    va_list args;
    va_start(args, user_data);
    GtkWidget *w = setup(dialog, gc, user_data, args);
    va_end(args);
    return w;
}

GtkWidget *moxtel_make_mini_dialog_with_custom_icon(CorvaxConnection *gc, GdkPixbuf *custom_icon,
                                                    const char *primary, const char *secondary,
                                                    void *user_data, ...)
{
    MoxtelMiniDialog *dialog =
        moxtel_mini_dialog_new_with_custom_icon(primary, secondary, custom_icon);
    va_list args;
    va_start(args, user_data);
    GtkWidget *w = setup(dialog, gc, user_data, args);
    va_end(args);
    return w;
}

} // extern "C"

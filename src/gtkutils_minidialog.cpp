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

/* The call-style way of building a mini-dialog that belongs to a connection: it goes when the
 * connection signs off. */

#include "gtkutils.h"

#include <corvax/signals.h>

#include "gtkminidialog.h"

namespace {

int utils_handle;
GList *minidialogs = nullptr;

struct _old_button_clicked_cb_data {
    MoxtelUtilMiniDialogCallback cb;
    gpointer data;
};

void signed_off_cb(CorvaxConnection *gc, gpointer)
{
    GList *list = g_list_copy(minidialogs);
    for (GList *l = list; l != nullptr; l = l->next)
        if (g_object_get_data(G_OBJECT(l->data), "gc") == gc)
            gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(list);
}

void dialog_destroyed_cb(GtkWidget *dialog, GList *records)
{
    minidialogs = g_list_remove(minidialogs, dialog);
    g_list_free_full(records, g_free);
}

void button_clicked_cb(MoxtelMiniDialog *, GtkButton *button, gpointer p)
{
    auto *record = static_cast<_old_button_clicked_cb_data *>(p);
    record->cb(record->data, button);
}

GtkWidget *make_mini_dialog(CorvaxConnection *gc, MoxtelMiniDialog *dialog, void *user_data,
                            va_list args)
{
    static bool connected = false;
    if (!connected) {
        corvax_signal_connect(corvax_connections_get_handle(), "signed-off", &utils_handle,
                              CORVAX_CALLBACK(signed_off_cb), nullptr);
        connected = true;
    }
    g_object_set_data(G_OBJECT(dialog), "gc", gc);
    minidialogs = g_list_prepend(minidialogs, dialog);

    GList *records = nullptr;
    while (const char *label = va_arg(args, const char *)) {
        auto cb = va_arg(args, MoxtelUtilMiniDialogCallback);
        if (cb == nullptr) {
            moxtel_mini_dialog_add_button(dialog, label, nullptr, nullptr);
            continue;
        }
        auto *record = g_new0(_old_button_clicked_cb_data, 1);
        record->cb = cb;
        record->data = user_data;
        records = g_list_prepend(records, record);
        moxtel_mini_dialog_add_button(dialog, label, button_clicked_cb, record);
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
    va_list args;
    va_start(args, user_data);
    GtkWidget *w = make_mini_dialog(gc, moxtel_mini_dialog_new(primary, secondary, stock_id),
                                    user_data, args);
    va_end(args);
    return w;
}

GtkWidget *moxtel_make_mini_dialog_with_custom_icon(CorvaxConnection *gc, GdkPixbuf *custom_icon,
                                                    const char *primary, const char *secondary,
                                                    void *user_data, ...)
{
    va_list args;
    va_start(args, user_data);
    GtkWidget *w = make_mini_dialog(
        gc, moxtel_mini_dialog_new_with_custom_icon(primary, secondary, custom_icon), user_data,
        args);
    va_end(args);
    return w;
}

} // extern "C"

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
#include "gtksavedstatuses.h"

#include <gtk/gtk.h>

#include "corvax/signals.h"
#include "corvax/status.h"

#include "gtkstock.h"
#include "gtkutils.h"
#include "gtkutils_icons.h"

namespace {

enum {
    SS_MENU_TYPE_COLUMN,
    SS_MENU_ICON_COLUMN,
    SS_MENU_TEXT_COLUMN,
    SS_MENU_DATA_COLUMN,
    SS_MENU_EMBLEM_COLUMN,
    SS_MENU_EMBLEM_VISIBLE_COLUMN,
    SS_MENU_NUM_COLUMNS
};
enum { SS_MENU_ENTRY_TYPE_PRIMITIVE, SS_MENU_ENTRY_TYPE_SAVEDSTATUS };

typedef void (*StatusMenuCallback)(CorvaxSavedStatus *);

void add_saved(GtkListStore *model, CorvaxSavedStatus *status, GtkTreeIter *iter)
{
    gchar *text = g_markup_escape_text(corvax_savedstatus_get_title(status), -1);
    gtk_list_store_set(model, iter, SS_MENU_TYPE_COLUMN, SS_MENU_ENTRY_TYPE_SAVEDSTATUS,
                       SS_MENU_ICON_COLUMN,
                       moxtel_stock_id_from_status_primitive(corvax_savedstatus_get_type(status)),
                       SS_MENU_TEXT_COLUMN, text, SS_MENU_DATA_COLUMN,
                       gint64(corvax_savedstatus_get_creation_time(status)), SS_MENU_EMBLEM_COLUMN,
                       GTK_STOCK_SAVE, SS_MENU_EMBLEM_VISIBLE_COLUMN, TRUE, -1);
    g_free(text);
}

gint by_title(gconstpointer a, gconstpointer b)
{
    return g_utf8_collate(corvax_savedstatus_get_title(static_cast<const CorvaxSavedStatus *>(a)),
                          corvax_savedstatus_get_title(static_cast<const CorvaxSavedStatus *>(b)));
}

bool find_saved(GtkTreeModel *model, time_t creation, GtkTreeIter *iter)
{
    for (gboolean ok = gtk_tree_model_get_iter_first(model, iter); ok;
         ok = gtk_tree_model_iter_next(model, iter)) {
        int type = 0;
        gint64 data = 0;
        gtk_tree_model_get(model, iter, SS_MENU_TYPE_COLUMN, &type, SS_MENU_DATA_COLUMN, &data, -1);
        if (type == SS_MENU_ENTRY_TYPE_SAVEDSTATUS && data == gint64(creation))
            return true;
    }
    return false;
}

void changed_cb(GtkComboBox *combo, gpointer callback)
{
    GtkTreeIter iter;
    if (!gtk_combo_box_get_active_iter(combo, &iter))
        return;
    int type = 0;
    gint64 data = 0;
    gtk_tree_model_get(gtk_combo_box_get_model(combo), &iter, SS_MENU_TYPE_COLUMN, &type,
                       SS_MENU_DATA_COLUMN, &data, -1);
    CorvaxSavedStatus *status;
    if (type == SS_MENU_ENTRY_TYPE_PRIMITIVE) {
        auto primitive = CorvaxStatusPrimitive(data);
        status = corvax_savedstatus_find_transient_by_type_and_message(primitive, nullptr);
        if (status == nullptr)
            status = corvax_savedstatus_new(nullptr, primitive);
    } else {
        status = corvax_savedstatus_find_by_creation_time(time_t(data));
    }
    reinterpret_cast<StatusMenuCallback>(callback)(status);
}

void added_cb(CorvaxSavedStatus *status, gpointer combo)
{
    if (corvax_savedstatus_is_transient(status))
        return;
    GtkListStore *model = GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)));
    GtkTreeIter iter;
    gtk_list_store_append(model, &iter);
    add_saved(model, status, &iter);
}

void modified_cb(CorvaxSavedStatus *status, gpointer combo)
{
    if (corvax_savedstatus_is_transient(status))
        return;
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter iter;
    if (find_saved(model, corvax_savedstatus_get_creation_time(status), &iter))
        add_saved(GTK_LIST_STORE(model), status, &iter);
}

void deleted_cb(CorvaxSavedStatus *status, gpointer combo)
{
    if (corvax_savedstatus_is_transient(status))
        return;
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter iter;
    if (find_saved(model, corvax_savedstatus_get_creation_time(status), &iter))
        gtk_list_store_remove(GTK_LIST_STORE(model), &iter);
}

void destroy_cb(GtkWidget *combo, gpointer) { corvax_signals_disconnect_by_handle(combo); }

} // namespace

extern "C" {

GtkWidget *moxtel_status_menu(CorvaxSavedStatus *current, GCallback callback)
{
    GtkListStore *model = gtk_list_store_new(SS_MENU_NUM_COLUMNS, G_TYPE_INT, G_TYPE_STRING,
                                             G_TYPE_STRING, G_TYPE_INT64, G_TYPE_STRING,
                                             G_TYPE_BOOLEAN);
    int active = -1, index = 0;
    const CorvaxStatusPrimitive primitives[] = {CORVAX_STATUS_AVAILABLE, CORVAX_STATUS_AWAY,
                                                CORVAX_STATUS_OFFLINE};
    bool transient_plain = current != nullptr && corvax_savedstatus_is_transient(current) &&
                           !corvax_savedstatus_has_substatuses(current);
    for (CorvaxStatusPrimitive p : primitives) {
        GtkTreeIter iter;
        gtk_list_store_append(model, &iter);
        gtk_list_store_set(model, &iter, SS_MENU_TYPE_COLUMN, SS_MENU_ENTRY_TYPE_PRIMITIVE,
                           SS_MENU_ICON_COLUMN, moxtel_stock_id_from_status_primitive(p),
                           SS_MENU_TEXT_COLUMN, corvax_primitive_get_name_from_type(p),
                           SS_MENU_DATA_COLUMN, gint64(p), SS_MENU_EMBLEM_VISIBLE_COLUMN, FALSE,
                           -1);
        if (transient_plain && corvax_savedstatus_get_type(current) == p)
            active = index;
        index++;
    }
    GList *saved = nullptr;
    for (GList *l = corvax_savedstatuses_get_all(); l != nullptr; l = l->next)
        if (!corvax_savedstatus_is_transient(static_cast<CorvaxSavedStatus *>(l->data)))
            saved = g_list_prepend(saved, l->data);
    saved = g_list_sort(saved, by_title);
    for (GList *l = saved; l != nullptr; l = l->next, index++) {
        GtkTreeIter iter;
        gtk_list_store_append(model, &iter);
        add_saved(model, static_cast<CorvaxSavedStatus *>(l->data), &iter);
        if (l->data == current && !corvax_savedstatus_is_transient(current))
            active = index;
    }
    g_list_free(saved);

    GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(model));
    g_object_unref(model);
    GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
    g_object_set(icon, "stock-size", gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL),
                 nullptr);
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), icon, FALSE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), icon, "stock-id", SS_MENU_ICON_COLUMN,
                                   nullptr);
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, "width-chars", 14, nullptr);
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), text, TRUE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), text, "markup", SS_MENU_TEXT_COLUMN,
                                   nullptr);
    GtkCellRenderer *emblem = gtk_cell_renderer_pixbuf_new();
    g_object_set(emblem, "stock-size", gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL),
                 nullptr);
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), emblem, FALSE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), emblem, "stock-id",
                                   SS_MENU_EMBLEM_COLUMN, "visible", SS_MENU_EMBLEM_VISIBLE_COLUMN,
                                   nullptr);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
    g_signal_connect(combo, "changed", G_CALLBACK(changed_cb), (gpointer) callback);

    void *handle = corvax_savedstatuses_get_handle();
    corvax_signal_connect(handle, "savedstatus-added", combo, CORVAX_CALLBACK(added_cb), combo);
    corvax_signal_connect(handle, "savedstatus-modified", combo, CORVAX_CALLBACK(modified_cb), combo);
    corvax_signal_connect(handle, "savedstatus-deleted", combo, CORVAX_CALLBACK(deleted_cb), combo);
    g_signal_connect(combo, "destroy", G_CALLBACK(destroy_cb), nullptr);
    return combo;
}

} // extern "C"

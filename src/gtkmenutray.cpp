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
#include "gtkmenutray.h"

namespace {

enum { PROP_ZERO, PROP_BOX };

GtkMenuItemClass *parent_class = nullptr;

// The tray item never highlights.
void menu_tray_select(GtkItem *) {}
void menu_tray_deselect(GtkItem *) {}

void menu_tray_map(GtkWidget *widget)
{
    GTK_WIDGET_CLASS(parent_class)->map(widget);
    auto *tray = MOXTEL_MENU_TRAY(widget);
    if (gtk_bin_get_child(GTK_BIN(widget)) == nullptr)
        gtk_container_add(GTK_CONTAINER(widget), tray->tray);
}

void menu_tray_get_property(GObject *obj, guint param_id, GValue *value, GParamSpec *pspec)
{
    auto *tray = MOXTEL_MENU_TRAY(obj);
    switch (param_id) {
    case PROP_BOX:
        g_value_set_object(value, moxtel_menu_tray_get_box(tray));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(obj, param_id, pspec);
        break;
    }
}

void menu_tray_finalize(GObject *obj)
{
    auto *tray = MOXTEL_MENU_TRAY(obj);
    if (tray->tooltips != nullptr) {
        // The group was kept with a reference of our own; drop it.
        g_object_unref(tray->tooltips);
        tray->tooltips = nullptr;
    }
    if (tray->tray != nullptr) {
        g_object_unref(tray->tray);
        tray->tray = nullptr;
    }
    G_OBJECT_CLASS(parent_class)->finalize(obj);
}

void menu_tray_class_init(gpointer klass, gpointer)
{
    auto *object_class = G_OBJECT_CLASS(klass);
    auto *item_class = GTK_ITEM_CLASS(klass);
    auto *widget_class = GTK_WIDGET_CLASS(klass);
    parent_class = GTK_MENU_ITEM_CLASS(g_type_class_peek_parent(klass));

    object_class->finalize = menu_tray_finalize;
    object_class->get_property = menu_tray_get_property;
    item_class->select = menu_tray_select;
    item_class->deselect = menu_tray_deselect;
    widget_class->map = menu_tray_map;

    g_object_class_install_property(object_class, PROP_BOX,
                                    g_param_spec_object("box", "The box", "The box",
                                                        GTK_TYPE_BOX, G_PARAM_READABLE));
}

void menu_tray_init(GTypeInstance *instance, gpointer)
{
    auto *tray = MOXTEL_MENU_TRAY(instance);
    gtk_menu_item_set_right_justified(GTK_MENU_ITEM(tray), TRUE);

    // Held until the tray goes: a tray never mapped never takes the box in.
    if (!GTK_IS_WIDGET(tray->tray))
        tray->tray = GTK_WIDGET(g_object_ref_sink(gtk_hbox_new(FALSE, 0)));

    GtkSettings *settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(tray)));
    gint height = -1;
    if (gtk_icon_size_lookup_for_settings(settings, GTK_ICON_SIZE_MENU, nullptr, &height))
        gtk_widget_set_size_request(GTK_WIDGET(tray), -1, height);

    gtk_widget_show(tray->tray);
}

void menu_tray_add(MoxtelMenuTray *menu_tray, GtkWidget *widget, const char *tooltip,
                   gboolean prepend)
{
    g_return_if_fail(MOXTEL_IS_MENU_TRAY(menu_tray));
    g_return_if_fail(GTK_IS_WIDGET(widget));

    // A widget without a window of its own cannot take pointer events for its tooltip.
    if (GTK_WIDGET_NO_WINDOW(widget)) {
        GtkWidget *event = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(event), widget);
        gtk_widget_show(event);
        widget = event;
    }

    moxtel_menu_tray_set_tooltip(menu_tray, widget, tooltip);

    if (prepend)
        gtk_box_pack_start(GTK_BOX(menu_tray->tray), widget, FALSE, FALSE, 0);
    else
        gtk_box_pack_end(GTK_BOX(menu_tray->tray), widget, FALSE, FALSE, 0);
}

} // namespace

extern "C" GType moxtel_menu_tray_get_gtype(void)
{
    static gsize type_id = 0;
    if (g_once_init_enter(&type_id)) {
        static const GTypeInfo info = {
            sizeof(MoxtelMenuTrayClass),
            nullptr,
            nullptr,
            menu_tray_class_init,
            nullptr,
            nullptr,
            sizeof(MoxtelMenuTray),
            0,
            menu_tray_init,
            nullptr,
        };
        GType t = g_type_register_static(GTK_TYPE_MENU_ITEM, "MoxtelMenuTray", &info,
                                         (GTypeFlags)0);
        g_once_init_leave(&type_id, t);
    }
    return type_id;
}

extern "C" GtkWidget *moxtel_menu_tray_new(void)
{
    return GTK_WIDGET(g_object_new(MOXTEL_TYPE_MENU_TRAY, NULL));
}

extern "C" GtkWidget *moxtel_menu_tray_get_box(MoxtelMenuTray *menu_tray)
{
    g_return_val_if_fail(MOXTEL_IS_MENU_TRAY(menu_tray), nullptr);
    return menu_tray->tray;
}

extern "C" void moxtel_menu_tray_append(MoxtelMenuTray *menu_tray, GtkWidget *widget,
                                        const char *tooltip)
{
    menu_tray_add(menu_tray, widget, tooltip, FALSE);
}

extern "C" void moxtel_menu_tray_prepend(MoxtelMenuTray *menu_tray, GtkWidget *widget,
                                         const char *tooltip)
{
    menu_tray_add(menu_tray, widget, tooltip, TRUE);
}

extern "C" void moxtel_menu_tray_set_tooltip(MoxtelMenuTray *menu_tray, GtkWidget *widget,
                                             const char *tooltip)
{
    g_return_if_fail(MOXTEL_IS_MENU_TRAY(menu_tray));
    g_return_if_fail(GTK_IS_WIDGET(widget));

    if (menu_tray->tooltips == nullptr) {
        menu_tray->tooltips = gtk_tooltips_new();
        g_object_ref_sink(menu_tray->tooltips);
    }

    // The event box made by menu_tray_add holds the tooltip for a windowless widget.
    if (GTK_WIDGET_NO_WINDOW(widget) && widget->parent != nullptr)
        widget = widget->parent;

    gtk_tooltips_set_tip(menu_tray->tooltips, widget, tooltip, nullptr);
}

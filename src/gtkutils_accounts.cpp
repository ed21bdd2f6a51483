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
#include "gtkutils_accounts.h"

#include <corvax/connection.h>
#include <corvax/signals.h>

#include "gtkutils.h"

namespace {

struct AopMenu {
    GtkWidget *menu;
    int default_item;
};

void aop_menu_free(gpointer p) { g_free(p); }

gchar *account_label(CorvaxAccount *account)
{
    const char *user = corvax_account_get_username(account);
    const char *alias = corvax_account_get_alias(account);
    const char *protocol = corvax_account_get_protocol_name(account);
    gchar *text = alias != nullptr ? g_strdup_printf("%s (%s) (%s)", user, alias, protocol)
                                   : g_strdup_printf("%s (%s)", user, protocol);
    if (g_utf8_strlen(text, -1) > 255) {
        gchar *cut = g_utf8_substring(text, 0, 255);
        g_free(text);
        text = cut;
    }
    return text;
}

GtkWidget *aop_menu_item_new(GtkSizeGroup *sg, GdkPixbuf *pixbuf, const char *label,
                             CorvaxAccount *account)
{
    GtkWidget *item = gtk_menu_item_new();
    gtk_widget_show(item);
    GtkWidget *hbox = gtk_hbox_new(FALSE, 4);
    gtk_container_add(GTK_CONTAINER(item), hbox);
    gtk_widget_show(hbox);
    GtkWidget *image = pixbuf != nullptr ? gtk_image_new_from_pixbuf(pixbuf) : gtk_image_new();
    gtk_size_group_add_widget(sg, image);
    gtk_box_pack_start(GTK_BOX(hbox), image, FALSE, FALSE, 0);
    gtk_widget_show(image);
    GtkWidget *text = gtk_label_new(label);
    gtk_misc_set_alignment(GTK_MISC(text), 0, 0.5);
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_LEFT);
    gtk_box_pack_start(GTK_BOX(hbox), text, TRUE, TRUE, 0);
    gtk_widget_show(text);
    g_object_set_data(G_OBJECT(item), "aop_per_item_data", account);
    g_object_set_data(G_OBJECT(item), "account", account);
    moxtel_set_accessible_label(item, text);
    return item;
}

AopMenu *create_account_menu(CorvaxAccount *default_account, gboolean show_all,
                             CorvaxFilterAccountFunc filter)
{
    auto *aop = g_new0(AopMenu, 1);
    aop->default_item = -1;
    aop->menu = gtk_menu_new();
    gtk_widget_show(aop->menu);
    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);

    GList *accounts = nullptr;
    if (show_all) {
        accounts = g_list_copy(corvax_accounts_get_all());
    } else {
        for (GList *l = corvax_connections_get_all(); l != nullptr; l = l->next)
            accounts = g_list_append(accounts, corvax_connection_get_account(
                                                   static_cast<CorvaxConnection *>(l->data)));
    }
    int index = 0;
    for (GList *l = accounts; l != nullptr; l = l->next) {
        auto *account = static_cast<CorvaxAccount *>(l->data);
        if (filter != nullptr && !filter(account))
            continue;
        GdkPixbuf *pixbuf = moxtel_create_vexo_icon(account, MOXTEL_VEXO_ICON_SMALL);
        if (pixbuf != nullptr && show_all && corvax_account_is_disconnected(account) &&
            corvax_connections_get_all() != nullptr)
            gdk_pixbuf_saturate_and_pixelate(pixbuf, pixbuf, 0.0, FALSE);
        gchar *label = account_label(account);
        GtkWidget *item = aop_menu_item_new(sg, pixbuf, label, account);
        g_free(label);
        if (pixbuf != nullptr)
            g_object_unref(pixbuf);
        gtk_menu_shell_append(GTK_MENU_SHELL(aop->menu), item);
        if (account == default_account)
            aop->default_item = index;
        index++;
    }
    g_list_free(accounts);
    g_object_unref(sg);
    return aop;
}

void run_changed_cb(GtkWidget *optmenu)
{
    auto cb = reinterpret_cast<MoxtelAccountMenuChanged>(
        g_object_get_data(G_OBJECT(optmenu), "callback"));
    if (cb == nullptr)
        return;
    GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(optmenu));
    GtkWidget *item = menu != nullptr ? gtk_menu_get_active(GTK_MENU(menu)) : nullptr;
    cb(item,
       item != nullptr
           ? static_cast<CorvaxAccount *>(g_object_get_data(G_OBJECT(item), "aop_per_item_data"))
           : nullptr,
       g_object_get_data(G_OBJECT(optmenu), "user_data"));
}

void changed_cb(GtkOptionMenu *optmenu, gpointer) { run_changed_cb(GTK_WIDGET(optmenu)); }

void set_account_menu(GtkWidget *optmenu, AopMenu *aop)
{
    gtk_option_menu_set_menu(GTK_OPTION_MENU(optmenu), aop->menu);
    if (aop->default_item != -1)
        gtk_option_menu_set_history(GTK_OPTION_MENU(optmenu), guint(aop->default_item));
    g_object_set_data_full(G_OBJECT(optmenu), "aop_menu", aop, aop_menu_free);
}

void regenerate_account_menu(GtkWidget *optmenu)
{
    CorvaxAccount *selected = moxtel_account_option_menu_get_selected(optmenu);
    gboolean show_all = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(optmenu), "show_all"));
    auto filter = reinterpret_cast<CorvaxFilterAccountFunc>(
        g_object_get_data(G_OBJECT(optmenu), "filter_func"));
    AopMenu *aop = create_account_menu(selected, show_all, filter);
    gtk_option_menu_remove_menu(GTK_OPTION_MENU(optmenu));
    set_account_menu(optmenu, aop);
    // Whoever keeps the choice learns it, also when the chosen account went away.
    run_changed_cb(optmenu);
}

void account_signal_cb(gpointer, GtkWidget *optmenu) { regenerate_account_menu(optmenu); }

void destroy_cb(GtkWidget *optmenu, gpointer) { corvax_signals_disconnect_by_handle(optmenu); }

} // namespace

extern "C" {

GtkWidget *moxtel_account_option_menu_new(CorvaxAccount *default_account, gboolean show_all,
                                          GCallback cb, CorvaxFilterAccountFunc filter,
                                          gpointer user_data)
{
    GtkWidget *optmenu = gtk_option_menu_new();
    gtk_widget_show(optmenu);
    g_object_set_data(G_OBJECT(optmenu), "user_data", user_data);
    g_object_set_data(G_OBJECT(optmenu), "show_all", GINT_TO_POINTER(show_all ? 1 : 0));
    g_object_set_data(G_OBJECT(optmenu), "filter_func", reinterpret_cast<gpointer>(filter));
    g_object_set_data(G_OBJECT(optmenu), "callback", reinterpret_cast<gpointer>(cb));
    set_account_menu(optmenu, create_account_menu(default_account, show_all, filter));
    g_signal_connect(optmenu, "changed", G_CALLBACK(changed_cb), nullptr);
    run_changed_cb(optmenu);

    void *conns = corvax_connections_get_handle();
    void *accounts = corvax_accounts_get_handle();
    corvax_signal_connect(conns, "signed-on", optmenu, CORVAX_CALLBACK(account_signal_cb), optmenu);
    corvax_signal_connect(conns, "signed-off", optmenu, CORVAX_CALLBACK(account_signal_cb),
                          optmenu);
    corvax_signal_connect(accounts, "account-added", optmenu, CORVAX_CALLBACK(account_signal_cb),
                          optmenu);
    corvax_signal_connect(accounts, "account-removed", optmenu,
                          CORVAX_CALLBACK(account_signal_cb), optmenu);
    g_signal_connect(optmenu, "destroy", G_CALLBACK(destroy_cb), nullptr);
    return optmenu;
}

CorvaxAccount *moxtel_account_option_menu_get_selected(GtkWidget *optmenu)
{
    g_return_val_if_fail(GTK_IS_OPTION_MENU(optmenu), NULL);
    GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(optmenu));
    GtkWidget *item = menu != nullptr ? gtk_menu_get_active(GTK_MENU(menu)) : nullptr;
    return item != nullptr ? static_cast<CorvaxAccount *>(
                                 g_object_get_data(G_OBJECT(item), "aop_per_item_data"))
                           : nullptr;
}

void moxtel_account_option_menu_set_selected(GtkWidget *optmenu, CorvaxAccount *account)
{
    g_return_if_fail(GTK_IS_OPTION_MENU(optmenu));
    GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(optmenu));
    if (menu == nullptr)
        return;
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    guint index = 0;
    for (GList *l = items; l != nullptr; l = l->next, index++) {
        if (g_object_get_data(G_OBJECT(l->data), "aop_per_item_data") == account) {
            gtk_option_menu_set_history(GTK_OPTION_MENU(optmenu), index);
            break;
        }
    }
    g_list_free(items);
}

} // extern "C"

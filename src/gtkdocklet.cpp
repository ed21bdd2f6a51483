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
#include "gtkdocklet.h"

#include "gtkblist.h"
#include "gtkconv.h"

#include "ostrel/config.h"
#include "ostrel/ganalytics.h"
#include "ostrel/oaccount.h"
#include "ostrel/ostrel.h"

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/prefs.h>
#include <corvax/savedstatus.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include <glib/gi18n-lib.h>

#include <string>

namespace
{

constexpr const char *kCat = "docklet";
constexpr const char *kWorldCat = "ostrel";
constexpr const char *kUi = "gtk-yelt";
constexpr guint kBlinkMs = 500;
constexpr guint kMenuPopdownMs = 500;
constexpr guint kPendingMax = 5;

char handle;

docklet_ui_ops *ui_ops = nullptr;
gboolean visible = FALSE;
CorvaxStatusPrimitive status = CORVAX_STATUS_OFFLINE;
gboolean pending = FALSE;
gboolean connecting = FALSE;
guint docklet_blinking_timer = 0;
gboolean blinked = FALSE;
gboolean visibility_manager = FALSE;
/* Set while the module shuts down: the friends list is not shown again then. */
gboolean uninitializing = FALSE;

GtkBuilder *gtkbuilder = nullptr;
guint hide_docklet_timer = 0;
/* The update after a conversation has gone, 0 when none is due. */
guint after_deletion_idle = 0;
GtkWidget *menu = nullptr;
GtkWidget *itm_go3d = nullptr;
GtkWidget *itm_mute = nullptr;
GtkWidget *itm_friends = nullptr;
GtkWidget *itm_sign_in = nullptr;
GtkWidget *itm_sign_out = nullptr;
GtkWidget *itm_quit = nullptr;

bool show_pref_is(const char *value)
{
    const char *show = corvax_prefs_get_string("/moxtel/docklet/show");
    return show != nullptr && strcmp(show, value) == 0;
}

/* IMs first, then chats; with max 1 the chats are asked only when no IM qualifies. */
GList *get_pending_list(guint max)
{
    GList *l_im =
        moxtel_conversations_find_unseen_list(CORVAX_CONV_TYPE_IM, MOXTEL_UNSEEN_TEXT, FALSE, max);
    if (l_im != nullptr && max == 1)
        return l_im;
    GList *l_chat = moxtel_conversations_find_unseen_list(CORVAX_CONV_TYPE_CHAT, MOXTEL_UNSEEN_NICK,
                                                          FALSE, max);
    return g_list_concat(l_im, l_chat);
}

int unseen_count(CorvaxConversation *conv)
{
    /* The conversation windows mirror each pane's count into this setting. */
    return GPOINTER_TO_INT(corvax_conversation_get_data(conv, "unseen-count"));
}

gchar *pending_tooltip(GList *convs)
{
    GString *tip = g_string_new(nullptr);
    int i = 0;
    for (GList *l = convs; l != nullptr; l = l->next, i++) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        if (i == 4) {
            g_string_append(tip, _("Right-click for more unread messages...\n"));
            continue;
        }
        int count = unseen_count(conv);
        const char *title = corvax_conversation_get_title(conv);
        g_string_append_printf(tip,
                               dngettext(GETTEXT_PACKAGE, "%d unread message from %s\n",
                                         "%d unread messages from %s\n", count),
                               count, title != nullptr ? title : "");
    }
    if (tip->len > 0 && tip->str[tip->len - 1] == '\n')
        g_string_truncate(tip, tip->len - 1);
    return g_string_free(tip, FALSE);
}

gboolean any_account_connected()
{
    for (GList *l = corvax_accounts_get_all(); l != nullptr; l = l->next) {
        auto *account = static_cast<CorvaxAccount *>(l->data);
        if (corvax_account_get_enabled(account, kUi) && corvax_account_is_connected(account))
            return TRUE;
    }
    return FALSE;
}

gboolean any_account_connecting()
{
    for (GList *l = corvax_accounts_get_all(); l != nullptr; l = l->next) {
        auto *account = static_cast<CorvaxAccount *>(l->data);
        if (corvax_account_get_enabled(account, kUi) && !corvax_account_is_disconnected(account) &&
            corvax_account_is_connecting(account))
            return TRUE;
    }
    return FALSE;
}

gboolean docklet_blink_icon(gpointer)
{
    blinked = !blinked;
    if (pending && !connecting) {
        if (blinked) {
            if (ui_ops != nullptr && ui_ops->blank_icon != nullptr)
                ui_ops->blank_icon();
        } else {
            moxtel_docklet_update_icon();
        }
        return TRUE;
    }
    docklet_blinking_timer = 0;
    blinked = FALSE;
    return FALSE;
}

void stop_blinking()
{
    if (docklet_blinking_timer != 0) {
        corvax_timeout_remove(docklet_blinking_timer);
        docklet_blinking_timer = 0;
    }
    blinked = FALSE;
}

gboolean docklet_update_status()
{
    CorvaxStatusPrimitive newstatus = CORVAX_STATUS_OFFLINE;
    gboolean newpending = FALSE;
    gboolean newconnecting = FALSE;

    GList *active = corvax_accounts_get_all_active();
    if (active != nullptr) {
        g_list_free(active);
        CorvaxSavedStatus *saved = corvax_savedstatus_get_current();
        GList *convs = get_pending_list(kPendingMax);

        if (show_pref_is("pending")) {
            if (convs != nullptr && !visible && ui_ops != nullptr && ui_ops->create != nullptr) {
                g_list_free(convs);
                ui_ops->create();
                return FALSE;
            }
            if (convs == nullptr && visible && ui_ops != nullptr && ui_ops->destroy != nullptr) {
                ui_ops->destroy();
                return FALSE;
            }
            if (convs == nullptr && !visible)
                return FALSE;
        }

        if (!visible) {
            g_list_free(convs);
            return FALSE;
        }

        /* The saved status is what the member asked for; until a connection is up (after a
         * refused password, a lost connection, while connecting) the member is offline. */
        gboolean connected = any_account_connected();
        if (connected && saved != nullptr)
            newstatus = corvax_savedstatus_get_type(saved);
        newconnecting = any_account_connecting();

        if (convs != nullptr) {
            newpending = TRUE;
            if (ui_ops != nullptr && ui_ops->set_tooltip != nullptr) {
                gchar *tip = pending_tooltip(convs);
                ui_ops->set_tooltip(tip);
                g_free(tip);
            }
        } else if (ui_ops != nullptr && ui_ops->set_tooltip != nullptr) {
            const char *title = connected && saved != nullptr ? corvax_savedstatus_get_title(saved)
                                                              : corvax_primitive_get_name_from_type(newstatus);
            gchar *tip = g_strdup_printf("%s - %s", _("Ostrel"), title != nullptr ? title : "");
            ui_ops->set_tooltip(tip);
            g_free(tip);
        }
        g_list_free(convs);
    }

    corvax_debug_info(kWorldCat, "updatestatus: newstatus=%d, newpending=%d, newconn=%d\n",
                      newstatus, newpending, newconnecting);

    if (status != newstatus || pending != newpending || connecting != newconnecting) {
        status = newstatus;
        pending = newpending;
        connecting = newconnecting;
        moxtel_docklet_update_icon();
        if (corvax_prefs_get_bool("/moxtel/docklet/blink") && pending && !connecting &&
            docklet_blinking_timer == 0)
            docklet_blinking_timer = corvax_timeout_add(kBlinkMs, docklet_blink_icon, nullptr);
    }
    return FALSE;
}

gboolean docklet_update_after_deletion(gpointer)
{
    after_deletion_idle = 0;
    docklet_update_status();
    return FALSE;
}

/* While "deleting-conversation" runs, the conversation still counts as unread; only once it
 * is gone does the tray know whether anything still waits. */
void docklet_conv_deleting_cb(CorvaxConversation *)
{
    docklet_update_status();
    if (after_deletion_idle == 0)
        after_deletion_idle = g_idle_add(docklet_update_after_deletion, nullptr);
}

void docklet_conv_updated_cb(CorvaxConversation *, CorvaxConvUpdateType type)
{
    if (type == CORVAX_CONV_UPDATE_UNSEEN)
        docklet_update_status();
}

void docklet_show_pref_changed_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    const char *val = static_cast<const char *>(value);
    if (val == nullptr)
        val = "";
    if (strcmp(val, "always") == 0) {
        if (ui_ops != nullptr && ui_ops->create != nullptr) {
            if (!visible) {
                ui_ops->create();
            } else if (!visibility_manager) {
                moxtel_blist_visibility_manager_add();
                visibility_manager = TRUE;
            }
        }
    } else if (strcmp(val, "never") == 0) {
        /* Also an icon that no tray has embedded yet: it would appear with the next tray. */
        if (ui_ops != nullptr && ui_ops->destroy != nullptr)
            ui_ops->destroy();
    } else {
        if (visibility_manager) {
            moxtel_blist_visibility_manager_remove();
            visibility_manager = FALSE;
        }
        docklet_update_status();
    }
}

/* Menu */

void docklet_go3d_cb(GtkMenuItem *, gpointer)
{
    ostrel_go3D();
}

void docklet_toggle_mute(GtkCheckMenuItem *item, gpointer)
{
    if (corvax_prefs_exists("/moxtel/sound/mute"))
        corvax_prefs_set_bool("/moxtel/sound/mute", gtk_check_menu_item_get_active(item));
}

void docklet_toggle_blist(GtkCheckMenuItem *item, gpointer)
{
    corvax_blist_set_visible(gtk_check_menu_item_get_active(item));
}

void docklet_sign_in_cb(GtkMenuItem *, gpointer)
{
    if (status == CORVAX_STATUS_OFFLINE)
        ostrel_signIn(FALSE, nullptr, nullptr);
}

void docklet_sign_out_cb(GtkMenuItem *, gpointer)
{
    GList *active = corvax_accounts_get_all_active();
    if (active == nullptr) {
        g_critical("%s: assertion '%s' failed", G_STRFUNC, "iterAcct!=NULL");
        return;
    }
    if (status != CORVAX_STATUS_OFFLINE) {
        CorvaxSavedStatus *saved =
            corvax_savedstatus_find_transient_by_type_and_message(CORVAX_STATUS_OFFLINE, nullptr);
        if (saved != nullptr) {
            corvax_debug_info(kWorldCat, "Tray menu sign-out: use existing transient status\n");
        } else {
            corvax_debug_info(kWorldCat,
                              "Tray menu sign-out: create new existing transient status\n");
            saved = corvax_savedstatus_new(nullptr, CORVAX_STATUS_OFFLINE);
        }
        GA("tray-logout", nullptr, getPatcherDir(), FALSE, FALSE);
        corvax_savedstatus_activate(saved);
        ostrel_accountSetPassword(ostrel_getAccount(), nullptr);
    }
    if (active->next != nullptr)
        corvax_debug_error(kWorldCat, "************** MORE THAN ONE ACCOUNT ***************\n");
    g_list_free(active);
}

void docklet_quit_cb(GtkMenuItem *, gpointer)
{
    if (GPOINTER_TO_INT(
            corvax_signal_emit_return_1(moxtel_blist_get_handle(), "quiting", nullptr)) == 0)
        corvax_core_quit();
}

gboolean docklet_menu_popdown(gpointer)
{
    hide_docklet_timer = 0;
    if (menu != nullptr)
        gtk_menu_popdown(GTK_MENU(menu));
    return FALSE;
}

gboolean docklet_menu_leave_enter(GtkWidget *, GdkEventCrossing *event, gpointer)
{
    if (event->type == GDK_LEAVE_NOTIFY &&
        (event->detail == GDK_NOTIFY_ANCESTOR || event->detail == GDK_NOTIFY_UNKNOWN)) {
        corvax_debug_info(kCat, "menu leave-notify-event\n");
        if (hide_docklet_timer == 0)
            hide_docklet_timer = corvax_timeout_add(kMenuPopdownMs, docklet_menu_popdown, nullptr);
    } else if (event->type == GDK_ENTER_NOTIFY && event->detail == GDK_NOTIFY_ANCESTOR) {
        corvax_debug_info(kCat, "menu enter-notify-event\n");
        if (hide_docklet_timer != 0) {
            corvax_timeout_remove(hide_docklet_timer);
            hide_docklet_timer = 0;
        }
    }
    return FALSE;
}

void release_menu()
{
    if (hide_docklet_timer != 0) {
        corvax_timeout_remove(hide_docklet_timer);
        hide_docklet_timer = 0;
    }
    if (menu != nullptr)
        gtk_widget_destroy(menu);
    menu = itm_go3d = itm_mute = itm_friends = itm_sign_in = itm_sign_out = itm_quit = nullptr;
    if (gtkbuilder != nullptr) {
        g_object_unref(gtkbuilder);
        gtkbuilder = nullptr;
    }
}

GtkWidget *menu_object(const char *id)
{
    GObject *obj = gtk_builder_get_object(gtkbuilder, id);
    return obj != nullptr && GTK_IS_WIDGET(obj) ? GTK_WIDGET(obj) : nullptr;
}

void docklet_menu()
{
    release_menu();

    gtkbuilder = gtk_builder_new();
    gtk_builder_set_translation_domain(gtkbuilder, GETTEXT_PACKAGE);
    gchar *file = g_build_filename(wcorvax_install_dir(), "traymenu.xml", nullptr);
    GError *error = nullptr;
    if (!gtk_builder_add_from_file(gtkbuilder, file, &error)) {
        corvax_debug_warning(kCat, "traymenu.xml: %s\n",
                             error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
    }
    g_free(file);

    GObject *obj = gtk_builder_get_object(gtkbuilder, "menu");
    if (obj == nullptr || !GTK_IS_MENU(obj)) {
        corvax_debug_error(kWorldCat, "Tray menu instantiation failed, missing traymenu.xml?\n");
        g_object_unref(gtkbuilder);
        gtkbuilder = nullptr;
        return;
    }
    menu = GTK_WIDGET(obj);
    itm_go3d = menu_object("itmGo3D");
    itm_mute = menu_object("itmMute");
    itm_friends = menu_object("itmFriends");
    itm_sign_in = menu_object("itmSignIn");
    itm_sign_out = menu_object("itmSignOut");
    itm_quit = menu_object("itmQuit");
    if (itm_mute != nullptr && !GTK_IS_CHECK_MENU_ITEM(itm_mute))
        itm_mute = nullptr;
    if (itm_friends != nullptr && !GTK_IS_CHECK_MENU_ITEM(itm_friends))
        itm_friends = nullptr;

    /* The check items get their states before their handlers exist: opening the menu must
     * neither raise the friends list nor rewrite the mute preference. */
    if (itm_mute != nullptr) {
        // The sounds module registers the preference; without it there is nothing to mute.
        bool sounds = corvax_prefs_exists("/moxtel/sound/mute");
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(itm_mute),
                                       sounds && corvax_prefs_get_bool("/moxtel/sound/mute"));
        gtk_widget_set_sensitive(itm_mute, sounds);
    } else
        corvax_debug_error(
            kWorldCat,
            "Tray menu item initialization failed, missing item \"Mute Sounds\" [itmMute]?\n");
    if (itm_friends != nullptr)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(itm_friends),
                                       corvax_prefs_get_bool("/moxtel/blist/list_visible"));
    else
        corvax_debug_error(
            kWorldCat,
            "Tray menu item initialization failed, missing item \"Friends List\" [itmFriends]?\n");

    if (itm_go3d != nullptr)
        g_signal_connect(itm_go3d, "activate", G_CALLBACK(docklet_go3d_cb), nullptr);
    if (itm_mute != nullptr)
        g_signal_connect(itm_mute, "toggled", G_CALLBACK(docklet_toggle_mute), nullptr);
    if (itm_friends != nullptr)
        g_signal_connect(itm_friends, "toggled", G_CALLBACK(docklet_toggle_blist), nullptr);
    if (itm_sign_in != nullptr)
        g_signal_connect(itm_sign_in, "activate", G_CALLBACK(docklet_sign_in_cb), nullptr);
    if (itm_sign_out != nullptr)
        g_signal_connect(itm_sign_out, "activate", G_CALLBACK(docklet_sign_out_cb), nullptr);
    if (itm_quit != nullptr)
        g_signal_connect(itm_quit, "activate", G_CALLBACK(docklet_quit_cb), nullptr);
    gtk_builder_connect_signals(gtkbuilder, nullptr);
    g_signal_connect(menu, "leave-notify-event", G_CALLBACK(docklet_menu_leave_enter), nullptr);
    g_signal_connect(menu, "enter-notify-event", G_CALLBACK(docklet_menu_leave_enter), nullptr);

    gtk_widget_show_all(menu);
    if (itm_sign_in != nullptr && itm_sign_out != nullptr) {
        gboolean sensitive = !pending && !connecting;
        gtk_widget_set_sensitive(itm_sign_in, sensitive);
        gtk_widget_set_sensitive(itm_sign_out, sensitive);
        if (pending || connecting || status == CORVAX_STATUS_OFFLINE) {
            gtk_widget_hide(itm_sign_out);
            if (itm_friends != nullptr)
                gtk_widget_hide(itm_friends);
            if (itm_go3d != nullptr)
                gtk_widget_hide(itm_go3d);
        } else {
            gtk_widget_hide(itm_sign_in);
        }
    } else {
        corvax_debug_error(
            kWorldCat,
            "Tray menu initialization failed, missing item \"Sign In/Out\" [itmSignInOut]?\n");
    }

    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr,
                   ui_ops != nullptr ? ui_ops->position_menu : nullptr, nullptr, 0,
                   gtk_get_current_event_time());
}

} // namespace

extern "C" {

void *moxtel_docklet_get_handle(void)
{
    return &handle;
}

void moxtel_docklet_set_ui_ops(docklet_ui_ops *ops)
{
    ui_ops = ops;
}

void moxtel_docklet_update_icon(void)
{
    if (ui_ops != nullptr && ui_ops->update_icon != nullptr)
        ui_ops->update_icon(status, connecting, pending);
}

void moxtel_docklet_embedded(void)
{
    if (!visibility_manager && !show_pref_is("pending")) {
        moxtel_blist_visibility_manager_add();
        visibility_manager = TRUE;
    }
    visible = TRUE;
    docklet_update_status();
    moxtel_docklet_update_icon();
}

void moxtel_docklet_remove(void)
{
    if (!visible)
        return;
    if (visibility_manager) {
        if (!uninitializing)
            moxtel_blist_visibility_manager_remove();
        visibility_manager = FALSE;
    }
    stop_blinking();
    visible = FALSE;
    status = CORVAX_STATUS_OFFLINE;
}

void moxtel_docklet_clicked(int button_type)
{
    corvax_debug_info(kWorldCat, "*** CLICKED %d\n", button_type);
    switch (button_type) {
    case 1:
        if (pending) {
            GList *l = get_pending_list(1);
            if (l != nullptr)
                moxtel_conv_present_conversation(static_cast<CorvaxConversation *>(l->data));
            g_list_free(l);
        } else if (status != CORVAX_STATUS_OFFLINE) {
            corvax_blist_set_visible(TRUE);
        } else if (ostrel_accountIsConnecting(ostrel_getAccount())) {
            corvax_debug_info(kCat, "Tray icon clicked while connection pending\n");
        } else {
            ostrel_signIn(FALSE, nullptr, nullptr);
        }
        break;
    case 3:
        docklet_menu();
        break;
    default:
        break;
    }
}

void moxtel_docklet_balloon(const gchar *title, const gchar *message, int timeout_ms)
{
    if (ui_ops != nullptr && ui_ops->balloon != nullptr)
        ui_ops->balloon(title, message, timeout_ms);
}

void moxtel_docklet_init(void)
{
    void *conn_handle = corvax_connections_get_handle();
    void *conv_handle = corvax_conversations_get_handle();
    void *accounts_handle = corvax_accounts_get_handle();
    void *savedstat_handle = corvax_savedstatuses_get_handle();
    void *docklet = moxtel_docklet_get_handle();

    uninitializing = FALSE;
    corvax_prefs_add_none("/moxtel/docklet");
    corvax_prefs_add_bool("/moxtel/docklet/blink", FALSE);
    corvax_prefs_add_string("/moxtel/docklet/show", "always");
    corvax_prefs_connect_callback(docklet, "/moxtel/docklet/show", docklet_show_pref_changed_cb,
                                  nullptr);

    docklet_ui_init();
    if (show_pref_is("always") && ui_ops != nullptr && ui_ops->create != nullptr)
        ui_ops->create();

    corvax_signal_connect(conn_handle, "signed-on", docklet, CORVAX_CALLBACK(docklet_update_status),
                          nullptr);
    corvax_signal_connect(conn_handle, "signed-off", docklet,
                          CORVAX_CALLBACK(docklet_update_status), nullptr);
    corvax_signal_connect(accounts_handle, "account-connecting", docklet,
                          CORVAX_CALLBACK(docklet_update_status), nullptr);
    corvax_signal_connect(conv_handle, "received-im-msg", docklet,
                          CORVAX_CALLBACK(docklet_update_status), nullptr);
    corvax_signal_connect(conv_handle, "conversation-created", docklet,
                          CORVAX_CALLBACK(docklet_update_status), nullptr);
    corvax_signal_connect(conv_handle, "deleting-conversation", docklet,
                          CORVAX_CALLBACK(docklet_conv_deleting_cb), nullptr);
    corvax_signal_connect(conv_handle, "conversation-updated", docklet,
                          CORVAX_CALLBACK(docklet_conv_updated_cb), nullptr);
    corvax_signal_connect(savedstat_handle, "savedstatus-changed", docklet,
                          CORVAX_CALLBACK(docklet_update_status), nullptr);
}

void moxtel_docklet_uninit(void)
{
    uninitializing = TRUE;
    /* Also an icon that no tray ever embedded. */
    if (ui_ops != nullptr && ui_ops->destroy != nullptr)
        ui_ops->destroy();
    /* Whatever the icon's state, nothing of the tray may run after this. */
    corvax_signals_disconnect_by_handle(moxtel_docklet_get_handle());
    corvax_prefs_disconnect_by_handle(moxtel_docklet_get_handle());
    if (after_deletion_idle != 0) {
        g_source_remove(after_deletion_idle);
        after_deletion_idle = 0;
    }
    stop_blinking();
    release_menu();
    visible = FALSE;
    visibility_manager = FALSE;
    status = CORVAX_STATUS_OFFLINE;
    pending = FALSE;
    connecting = FALSE;
    uninitializing = FALSE;
}

} // extern "C"

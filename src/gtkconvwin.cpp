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
/* The conversation window: a notebook of panes under a small "Options" menu, the packing of
 * tabs, adding and removing panes, the window's keys, and what closing does. */

#include "gtkconv-private.h"

#include <gdk/gdkkeysyms.h>
#include <glib/gi18n-lib.h>

#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/notify.h>
#include <corvax/plugin.h>
#include <corvax/privacy.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include "gtkdialogs.h"
#include "gtkmenutray.h"
#include "gtkprivacy.h"
#include "gtktooltip.h"
#include "gtkutils.h"
#include "gtkutils_icons.h"
#include "ostrel/oaccount.h"
#include "ostrel/ostrel.h"
#include "ostrel/ostrel_util.h"
#include "ostrel/ostrel_window.h"

#include <cstring>
#include <utility>

namespace {

constexpr guint kCloseAfterSeconds = 600;
constexpr const char *kConvType = "conv-type";
constexpr const char *kPluginActions = "plugin-actions";

GList *window_list = nullptr;
/* Windows not freed yet, the hidden one included: closing panes may end the window. */
GHashTable *live_windows = nullptr;
GtkWidget *warn_close_dialog = nullptr;

bool window_alive(MoxtelWindow *win)
{
    return live_windows != nullptr && g_hash_table_contains(live_windows, win);
}

bool is_hidden(MoxtelWindow *win) { return win == moxtel_conv_hidden_window(); }

/* ---- Menu ---- */

void menu_new_im_cb(gpointer, guint, GtkWidget *) { moxtel_dialogs_im(); }

void menu_web_profile_cb(gpointer, guint, GtkWidget *)
{
    OstrelAccount *account = ostrel_getAccount();
    const char *name = account != nullptr ? ostrel_accountGetUserName(account) : nullptr;
    if (name != nullptr && *name != '\0')
        ostrel_launchWebProfile(name);
}

/* The peer's name as the world shows it: before the at sign. */
char *display_name_of(const char *name)
{
    const char *at = strchr(name, '@');
    return at != nullptr ? g_strndup(name, size_t(at - name)) : g_strdup(name);
}

void block_or_unblock(MoxtelWindow *win, bool block)
{
    CorvaxConversation *conv = moxtel_conv_window_get_active_conversation(win);
    if (conv == nullptr)
        return;
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    if (account == nullptr || !corvax_account_is_connected(account))
        return;
    const char *name = corvax_conversation_get_name(conv);
    char *shown = display_name_of(name);
    if (block)
        moxtel_request_add_block(account, name, shown);
    else
        moxtel_request_add_permit(account, name, shown);
    g_free(shown);
    MoxtelConversation *gtkconv = moxtel_conv_window_get_active_gtkconv(win);
    if (gtkconv != nullptr)
        gtk_widget_grab_focus(gtkconv->entry);
}

void menu_block_cb(gpointer data, guint, GtkWidget *)
{
    block_or_unblock(static_cast<MoxtelWindow *>(data), true);
}

void menu_unblock_cb(gpointer data, guint, GtkWidget *)
{
    block_or_unblock(static_cast<MoxtelWindow *>(data), false);
}

void menu_close_cb(gpointer data, guint, GtkWidget *)
{
    MoxtelConversation *gtkconv = moxtel_conv_window_get_active_gtkconv(static_cast<MoxtelWindow *>(data));
    if (gtkconv != nullptr)
        moxtel_conv_close_pane(gtkconv);
}

GtkItemFactoryEntry menu_items[] = {
    {(gchar *)N_("/_Options"), nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)N_("/Options/New Private _Message..."), (gchar *)"<CTL>M",
     (GtkItemFactoryCallback)menu_new_im_cb, 0, (gchar *)"<ImageItem>", nullptr},
    {(gchar *)N_("/Options/View Web Profile"), (gchar *)"<CTL>O",
     (GtkItemFactoryCallback)menu_web_profile_cb, 0, (gchar *)"<StockItem>", "moxtel-info"},
    {(gchar *)N_("/Options/_Block..."), nullptr, (GtkItemFactoryCallback)menu_block_cb, 0,
     (gchar *)"<StockItem>", "moxtel-block"},
    {(gchar *)N_("/Options/_Unblock..."), nullptr, (GtkItemFactoryCallback)menu_unblock_cb, 0,
     (gchar *)"<StockItem>", "moxtel-unblock"},
    {(gchar *)N_("/Options/_Close"), nullptr, (GtkItemFactoryCallback)menu_close_cb, 0,
     (gchar *)"<StockItem>", GTK_STOCK_CLOSE},
};

gchar *item_factory_translate(const gchar *path, gpointer)
{
    return const_cast<gchar *>(g_dgettext(GETTEXT_PACKAGE, path));
}

void load_menu_images(MoxtelWindow *win)
{
    struct {
        const char *path;
        const char *file;
    } const images[] = {{N_("/Options/New Private Message..."), "icon_im_16.png"}};
    for (const auto &img : images) {
        GtkWidget *item = gtk_item_factory_get_widget(win->menu.item_factory, img.path);
        if (item == nullptr || !GTK_IS_IMAGE_MENU_ITEM(item))
            continue;
        char *file = g_build_filename(wcorvax_install_dir(), "pixmaps", "ostrel", img.file, nullptr);
        GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(file, nullptr);
        if (pixbuf != nullptr) {
            corvax_debug_info(MOXTEL_CONV_CAT, "loaded icon from [%s]\n", file);
            gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item), gtk_image_new_from_pixbuf(pixbuf));
            g_object_unref(pixbuf);
        }
        g_free(file);
    }
}

void options_activate_cb(GtkMenuItem *, MoxtelWindow *win)
{
    moxtel_conv_update_block_items(win, moxtel_conv_window_get_active_conversation(win));
}

void plugin_item_gone(GtkWidget *item, MoxtelWindow *win)
{
    if (!window_alive(win))
        return;
    auto *items = static_cast<GList *>(g_object_steal_data(G_OBJECT(win->window), kPluginActions));
    items = g_list_remove(items, item);
    g_object_set_data(G_OBJECT(win->window), kPluginActions, items);
}

void regenerate_plugins_items(MoxtelWindow *win)
{
    if (is_hidden(win) || win->menu.item_factory == nullptr)
        return;
    MoxtelConversation *gtkconv = moxtel_conv_window_get_active_gtkconv(win);
    if (gtkconv == nullptr)
        return;
    auto *items = static_cast<GList *>(g_object_steal_data(G_OBJECT(win->window), kPluginActions));
    GList *copy = g_list_copy(items);
    g_list_free(items);
    for (GList *l = copy; l != nullptr; l = l->next)
        gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(copy);
    GtkWidget *menu = gtk_item_factory_get_widget(win->menu.item_factory, N_("/Options"));
    GList *actions = corvax_conversation_get_extended_menu(gtkconv->active_conv);
    GList *added = nullptr;
    if (actions != nullptr && menu != nullptr) {
        added = g_list_prepend(added, moxtel_separator(menu));
        for (GList *l = actions; l != nullptr; l = l->next)
            added = g_list_prepend(added, moxtel_append_menu_action(
                                              menu, static_cast<CorvaxMenuAction *>(l->data),
                                              gtkconv->active_conv));
    }
    g_list_free(actions);
    for (GList *l = added; l != nullptr; l = l->next)
        if (l->data != nullptr)
            g_signal_connect(l->data, "destroy", G_CALLBACK(plugin_item_gone), win);
    g_object_set_data(G_OBJECT(win->window), kPluginActions, added);
}

void plugin_changed_cb(CorvaxPlugin *, MoxtelWindow *win) { regenerate_plugins_items(win); }

/* ---- Closing ---- */

gboolean close_timer_cb(gpointer data)
{
    auto *conv = static_cast<CorvaxConversation *>(data);
    corvax_conversation_set_data(conv, "close-timer", nullptr);
    corvax_conversation_destroy(conv);
    return FALSE;
}

void warn_close_response(GtkDialog *dialog, gint response, MoxtelWindow *win)
{
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (response == GTK_RESPONSE_OK && window_alive(win))
        moxtel_conv_window_destroy(win);
}

void show_warn_close(MoxtelWindow *win)
{
    if (warn_close_dialog != nullptr) {
        g_critical("%s: assertion 'warn_close_dialog == NULL' failed", G_STRFUNC);
        gtk_window_present(GTK_WINDOW(warn_close_dialog));
        return;
    }
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        _("Confirm close"), GTK_WINDOW(win->window),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT | GTK_DIALOG_NO_SEPARATOR),
        GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_CLOSE, GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_container_set_border_width(GTK_CONTAINER(dialog), 6);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    GtkWidget *vbox = GTK_DIALOG(dialog)->vbox;
    gtk_box_set_spacing(GTK_BOX(vbox), 12);
    gtk_container_set_border_width(GTK_CONTAINER(vbox), 6);
    GtkWidget *hbox = gtk_hbox_new(FALSE, 12);
    gtk_container_add(GTK_CONTAINER(vbox), hbox);
    GtkWidget *img = gtk_image_new_from_stock("moxtel-dialog-warning",
                                              gtk_icon_size_from_name("moxtel-icon-size-tango-huge"));
    gtk_misc_set_alignment(GTK_MISC(img), 0, 0);
    gtk_box_pack_start(GTK_BOX(hbox), img, FALSE, FALSE, 0);
    GtkWidget *column = gtk_vbox_new(FALSE, 12);
    gtk_container_add(GTK_CONTAINER(hbox), column);
    GtkWidget *label = gtk_label_new(_("You have unread messages. Are you sure you want to close "
                                       "the window?"));
    gtk_widget_set_size_request(label, 350, -1);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0);
    gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
    warn_close_dialog = dialog;
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&warn_close_dialog));
    g_signal_connect(dialog, "response", G_CALLBACK(warn_close_response), win);
    gtk_widget_show_all(dialog);
}

gboolean close_win_cb(GtkWidget *, GdkEventAny *, MoxtelWindow *win)
{
    for (GList *l = win->gtkconvs; l != nullptr; l = l->next) {
        auto *gtkconv = static_cast<MoxtelConversation *>(l->data);
        if (corvax_conversation_get_type(gtkconv->active_conv) == CORVAX_CONV_TYPE_IM &&
            gtkconv->unseen_state >= MOXTEL_UNSEEN_TEXT) {
            show_warn_close(win);
            return TRUE;
        }
    }
    moxtel_conv_window_destroy(win);
    return TRUE;
}

gboolean focus_win_cb(GtkWidget *, GdkEventFocus *, MoxtelWindow *win)
{
    MoxtelConversation *gtkconv = moxtel_conv_window_get_active_gtkconv(win);
    if (gtkconv != nullptr)
        gtkconv_set_unseen(gtkconv, MOXTEL_UNSEEN_NONE);
    return FALSE;
}

gboolean window_keypress_cb(GtkWidget *, GdkEventKey *event, MoxtelWindow *win)
{
    MoxtelConversation *gtkconv = moxtel_conv_window_get_active_gtkconv(win);
    return gtkconv != nullptr && conv_keypress_common(gtkconv, event);
}

/* ---- Notebook ---- */

gboolean notebook_right_click_cb(GtkWidget *, GdkEventButton *event, gpointer)
{
    return event->button == 3 && event->type == GDK_BUTTON_PRESS;
}

void before_switch_conv_cb(GtkNotebook *, GtkWidget *, gint, MoxtelWindow *win)
{
    MoxtelConversation *gtkconv = moxtel_conv_window_get_active_gtkconv(win);
    if (gtkconv == nullptr)
        return;
    CorvaxConversation *conv = gtkconv->active_conv;
    g_return_if_fail(conv != NULL);
    if (corvax_conversation_get_type(conv) != CORVAX_CONV_TYPE_IM)
        return;
    if (gtkconv->u.im->typing_timer != 0)
        g_source_remove(gtkconv->u.im->typing_timer);
    gtkconv->u.im->typing_timer = 0;
    moxtel_conv_stop_anim(gtkconv);
}

void switch_conv_cb(GtkNotebook *, GtkWidget *, gint page, MoxtelWindow *win)
{
    MoxtelConversation *gtkconv = moxtel_conv_window_get_gtkconv_at_index(win, page);
    if (gtkconv == nullptr)
        return;
    CorvaxConversation *conv = gtkconv->active_conv;
    if (!moxtel_conv_is_hidden(gtkconv))
        gtkconv_set_unseen(gtkconv, MOXTEL_UNSEEN_NONE);
    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_CHAT)
        gtk_widget_hide(win->menu.menubar);
    else
        gtk_widget_show(win->menu.menubar);
    regenerate_plugins_items(win);
    moxtel_conv_switch_active_conversation(conv);
    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM && gtkconv->u.im->animate)
        moxtel_conv_start_anim(gtkconv);
    corvax_signal_emit(moxtel_conversations_get_handle(), "conversation-switched", conv);
}

/* ---- Window keys ---- */

void switch_to(MoxtelWindow *win, int index)
{
    gtk_notebook_set_current_page(GTK_NOTEBOOK(win->notebook), index);
}

void move_to_next_unread_tab(MoxtelConversation *gtkconv, bool forward)
{
    MoxtelWindow *win = gtkconv->win;
    int count = int(moxtel_conv_window_get_gtkconv_count(win));
    int current = gtk_notebook_get_current_page(GTK_NOTEBOOK(win->notebook));
    MoxtelConversation *best = nullptr;
    int best_index = -1;
    for (int step = 1; step < count; step++) {
        int index = ((current + (forward ? step : -step)) % count + count) % count;
        MoxtelConversation *c = moxtel_conv_window_get_gtkconv_at_index(win, index);
        if (c == nullptr || c->unseen_state == MOXTEL_UNSEEN_NONE)
            continue;
        if (best == nullptr || c->unseen_state > best->unseen_state) {
            best = c;
            best_index = index;
        }
        if (c->unseen_state == MOXTEL_UNSEEN_NICK)
            break;
    }
    if (best == nullptr)
        best_index = ((current + (forward ? 1 : -1)) % count + count) % count;
    if (best_index != current)
        switch_to(win, best_index);
}

GtkWidget *userlist_of(MoxtelConversation *gtkconv)
{
    return corvax_conversation_get_type(gtkconv->active_conv) == CORVAX_CONV_TYPE_CHAT
               ? gtkconv->u.chat->list
               : nullptr;
}

bool cycle_focus(MoxtelConversation *gtkconv, bool forward)
{
    GtkWidget *order[3] = {gtkconv->entry, gtkconv->imhtml, userlist_of(gtkconv)};
    int n = order[2] != nullptr ? 3 : 2;
    for (int i = 0; i < n; i++) {
        if (!GTK_WIDGET_HAS_FOCUS(order[i]))
            continue;
        GtkWidget *next = order[((i + (forward ? 1 : -1)) % n + n) % n];
        gtk_widget_grab_focus(next);
        return true;
    }
    return false;
}

/* ---- Tabs ---- */

void close_button_cb(GtkButton *, MoxtelConversation *gtkconv) { moxtel_conv_close_pane(gtkconv); }

int tab_side()
{
    return corvax_prefs_get_int("/moxtel/conversations/tab_side");
}

MoxtelWindow *window_new(CorvaxConversationType type, bool hidden)
{
    auto *win = g_new0(MoxtelWindow, 1);
    if (live_windows == nullptr)
        live_windows = g_hash_table_new(g_direct_hash, g_direct_equal);
    g_hash_table_add(live_windows, win);
    if (!hidden)
        window_list = g_list_append(window_list, win);

    win->window = moxtel_create_window(nullptr, 0, "conversation", TRUE);
    if (!moxtel_conv_in_event())
        gtk_window_set_focus_on_map(GTK_WINDOW(win->window), FALSE);
    bool chat = type == CORVAX_CONV_TYPE_CHAT;
    const char *prefix = chat ? "/moxtel/conversations/chat" : "/moxtel/conversations/im";
    auto pref = [&](const char *leaf) {
        char *path = g_strdup_printf("%s/%s", prefix, leaf);
        int v = corvax_prefs_get_int(path);
        g_free(path);
        return v;
    };
    moxtel_conv_set_position_size(win, pref("x"), pref("y"), pref("width"), pref("height"));
    g_object_set_data(G_OBJECT(win->window), kConvType, GINT_TO_POINTER(chat ? CORVAX_CONV_TYPE_CHAT
                                                                             : CORVAX_CONV_TYPE_IM));
    moxtel_conv_build_status_icons(win->window);

    g_signal_connect(win->window, "delete_event", G_CALLBACK(close_win_cb), win);
    g_signal_connect(win->window, "focus_in_event", G_CALLBACK(focus_win_cb), win);
    g_signal_connect(win->window, "key_press_event", G_CALLBACK(window_keypress_cb), win);

    win->notebook = gtk_notebook_new();
    GtkNotebook *nb = GTK_NOTEBOOK(win->notebook);
    gtk_notebook_set_tab_pos(nb, GtkPositionType(tab_side() & ~8));
    gtk_notebook_set_scrollable(nb, TRUE);
    gtk_notebook_popup_enable(nb);
    gtk_notebook_set_show_tabs(nb, FALSE);
    gtk_notebook_set_show_border(nb, TRUE);
    g_signal_connect(win->notebook, "button-press-event", G_CALLBACK(notebook_right_click_cb), nullptr);
    g_signal_connect(win->notebook, "switch_page", G_CALLBACK(before_switch_conv_cb), win);
    g_signal_connect_after(win->notebook, "switch_page", G_CALLBACK(switch_conv_cb), win);
    gtk_widget_add_events(win->notebook, GDK_BUTTON1_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(win->notebook, "button_press_event", G_CALLBACK(moxtel_conv_notebook_press_cb), win);
    g_signal_connect(win->notebook, "button_release_event", G_CALLBACK(moxtel_conv_notebook_release_cb),
                     win);
    gtk_widget_show(win->notebook);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(win->window), vbox);
    gtk_widget_show(vbox);

    GtkAccelGroup *accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(win->window), accel);
    g_object_unref(accel);
    win->menu.item_factory = gtk_item_factory_new(GTK_TYPE_MENU_BAR, "<main>", accel);
    gtk_item_factory_set_translate_func(win->menu.item_factory, item_factory_translate, nullptr, nullptr);
    gtk_item_factory_create_items(win->menu.item_factory, G_N_ELEMENTS(menu_items), menu_items, win);
    g_signal_connect(accel, "accel-changed", G_CALLBACK(moxtel_save_accels_cb), nullptr);
    GtkWidget *options = gtk_item_factory_get_item(win->menu.item_factory, N_("/Options"));
    if (options != nullptr)
        g_signal_connect(options, "activate", G_CALLBACK(options_activate_cb), win);
    win->menu.menubar = gtk_item_factory_get_widget(win->menu.item_factory, "<main>");
    win->menu.get_info = gtk_item_factory_get_widget(win->menu.item_factory, N_("/Conversation/Get Info"));
    win->menu.block = gtk_item_factory_get_widget(win->menu.item_factory, N_("/Options/Block..."));
    win->menu.unblock = gtk_item_factory_get_widget(win->menu.item_factory, N_("/Options/Unblock..."));
    load_menu_images(win);
    win->menu.tray = moxtel_menu_tray_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(win->menu.menubar), win->menu.tray);
    gtk_widget_show(win->menu.tray);
    gtk_widget_show(win->menu.menubar);
    gtk_box_pack_start(GTK_BOX(vbox), win->menu.menubar, FALSE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), win->notebook, TRUE, TRUE, 0);

    void *plugins = corvax_plugins_get_handle();
    corvax_signal_connect(plugins, "plugin-load", win, CORVAX_CALLBACK(plugin_changed_cb), win);
    corvax_signal_connect(plugins, "plugin-unload", win, CORVAX_CALLBACK(plugin_changed_cb), win);
    g_signal_connect(win->window, "show", G_CALLBACK(moxtel_window_ensure_onscreen), nullptr);

    if (corvax_prefs_get_bool("/moxtel/win32/minimize_new_convs") && !moxtel_conv_in_event())
        gtk_window_iconify(GTK_WINDOW(win->window));
    // The hidden window is never shown: the world layer's window rules are not for it.
    if (!hidden)
        ostrel_initMoxtelWindow(GTK_WINDOW(win->window), OSTREL_WINDOW_CONV);
    return win;
}

} // namespace

/* ---- Internal ---- */

MoxtelWindow *moxtel_conv_window_new_hidden(void) { return window_new(CORVAX_CONV_TYPE_IM, true); }

gboolean moxtel_conv_close_pane(MoxtelConversation *gtkconv)
{
    CorvaxConversation *conv = gtkconv->active_conv;
    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM) {
        if (corvax_prefs_get_bool("/moxtel/conversations/im/close_immediately")) {
            GList *convs = g_list_copy(gtkconv->convs);
            for (GList *l = convs; l != nullptr; l = l->next)
                corvax_conversation_destroy(static_cast<CorvaxConversation *>(l->data));
            g_list_free(convs);
            return TRUE;
        }
        corvax_signal_emit(moxtel_conversations_get_handle(), "conversation-hiding", gtkconv);
        for (GList *l = gtkconv->convs; l != nullptr; l = l->next) {
            auto *c = static_cast<CorvaxConversation *>(l->data);
            moxtel_conv_cancel_close_timer(c);
            guint timer = corvax_timeout_add_seconds(kCloseAfterSeconds, close_timer_cb, c);
            corvax_conversation_set_data(c, "close-timer", GUINT_TO_POINTER(timer));
        }
        if (!moxtel_conv_is_hidden(gtkconv)) {
            moxtel_conv_window_remove_gtkconv(gtkconv->win, gtkconv);
            moxtel_conv_window_add_gtkconv(moxtel_conv_hidden_window(), gtkconv);
        }
        return TRUE;
    }
    if (gtkconv->win != nullptr && gtkconv->win->window != nullptr) {
        corvax_debug_info(MOXTEL_CONV_WORLD_CAT, "Minimize chat window\n");
        gtk_window_iconify(GTK_WINDOW(gtkconv->win->window));
    } else {
        corvax_debug_warning(MOXTEL_CONV_WORLD_CAT, "Minimize chat window - no window?\n");
    }
    return TRUE;
}

gboolean conv_keypress_common(MoxtelConversation *gtkconv, GdkEventKey *event)
{
    MoxtelWindow *win = gtkconv->win;
    if (win == nullptr || is_hidden(win))
        return FALSE;
    moxtel_tooltip_destroy();
    GtkNotebook *nb = GTK_NOTEBOOK(win->notebook);
    int count = int(moxtel_conv_window_get_gtkconv_count(win));
    int current = gtk_notebook_get_current_page(nb);
    bool ctrl = event->state & GDK_CONTROL_MASK;
    bool alt = event->state & GDK_MOD1_MASK;
    bool shift = event->state & GDK_SHIFT_MASK;
    if (ctrl) {
        switch (event->keyval) {
        case GDK_Tab:
        case GDK_KP_Tab:
        case GDK_ISO_Left_Tab:
            move_to_next_unread_tab(gtkconv, !(shift || event->keyval == GDK_ISO_Left_Tab));
            return TRUE;
        case GDK_Page_Down:
        case GDK_bracketright:
            switch_to(win, current + 1 >= count ? 0 : current + 1);
            return TRUE;
        case GDK_Page_Up:
        case GDK_bracketleft:
            switch_to(win, current <= 0 ? count - 1 : current - 1);
            return TRUE;
        case GDK_comma:
            gtk_notebook_reorder_child(nb, gtk_notebook_get_nth_page(nb, current),
                                       current == 0 ? count - 1 : current - 1);
            return TRUE;
        case GDK_period:
            gtk_notebook_reorder_child(nb, gtk_notebook_get_nth_page(nb, current),
                                       current + 1 >= count ? 0 : current + 1);
            return TRUE;
        default:
            break;
        }
    }
    if (alt && event->keyval >= GDK_1 && event->keyval <= GDK_9) {
        int page = int(event->keyval - GDK_1);
        if (page < count)
            switch_to(win, page);
        return TRUE;
    }
    if (event->keyval == GDK_F2 && !ctrl && !alt && GTK_WIDGET_HAS_FOCUS(win->notebook)) {
        moxtel_conv_open_infopane_editor(gtkconv);
        return TRUE;
    }
    if (event->keyval == GDK_F6)
        return cycle_focus(gtkconv, !shift);
    return FALSE;
}

void moxtel_conv_tab_pack(MoxtelWindow *win, MoxtelConversation *gtkconv)
{
    int side = tab_side();
    bool rotated = side == 8 || side == 9;
    int angle = side == 8 ? 90 : side == 9 ? 270 : 0;
    GtkLabel *label = GTK_LABEL(gtkconv->tab_label);
    if (side == GTK_POS_LEFT || side == GTK_POS_RIGHT) {
        gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
        gtk_label_set_width_chars(label, MIN(int(g_utf8_strlen(gtk_label_get_text(label), -1)), 12));
    } else if (rotated) {
        gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_NONE);
        gtk_label_set_width_chars(label, -1);
    } else {
        gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
        gtk_label_set_width_chars(label, 4);
    }
    gtk_label_set_angle(label, angle);

    GtkWidget *old_tabby = gtkconv->tabby;
    gtkconv->tabby = rotated ? gtk_vbox_new(FALSE, 6) : gtk_hbox_new(FALSE, 6);
    gtk_widget_set_name(gtkconv->tabby, "tab-container");
    GtkWidget *event_box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(event_box), FALSE);
    gtk_container_add(GTK_CONTAINER(event_box), gtkconv->tabby);
    g_signal_connect(event_box, "enter-notify-event", G_CALLBACK(+[](GtkWidget *w, GdkEventCrossing *,
                                                                     MoxtelConversation *c) {
                         PangoLayout *layout = gtk_label_get_layout(GTK_LABEL(c->tab_label));
                         gtk_widget_set_tooltip_text(
                             w, pango_layout_is_ellipsized(layout)
                                    ? gtk_label_get_text(GTK_LABEL(c->tab_label))
                                    : nullptr);
                         return FALSE;
                     }),
                     gtkconv);

    GtkWidget *parts[3] = {gtkconv->icon, gtkconv->tab_label, gtkconv->close};
    if (angle == 90)
        std::swap(parts[0], parts[2]);
    for (GtkWidget *w : parts) {
        if (old_tabby != nullptr) {
            g_object_ref(w);
            gtk_container_remove(GTK_CONTAINER(old_tabby), w);
        }
        gtk_box_pack_start(GTK_BOX(gtkconv->tabby), w, w == gtkconv->tab_label, TRUE, 0);
        if (old_tabby != nullptr)
            g_object_unref(w);
    }

    GtkNotebook *nb = GTK_NOTEBOOK(win->notebook);
    if (old_tabby == nullptr)
        gtk_notebook_append_page(nb, gtkconv->tab_cont, event_box);
    else
        gtk_notebook_set_tab_label(nb, gtkconv->tab_cont, event_box);
    gtk_notebook_set_tab_label_packing(nb, gtkconv->tab_cont,
                                       side == GTK_POS_TOP || side == GTK_POS_BOTTOM, TRUE,
                                       GTK_PACK_START);
    if (moxtel_conv_window_get_gtkconv_count(win) == 1)
        gtk_notebook_set_show_tabs(
            nb, corvax_prefs_get_bool("/moxtel/conversations/tabs") &&
                    (!corvax_prefs_get_bool("/moxtel/conversations/im/show_buddy_icons") ||
                     side != GTK_POS_TOP));
    gtk_widget_show(gtkconv->tab_label);
    if (corvax_prefs_get_bool("/moxtel/conversations/close_on_tabs"))
        gtk_widget_show(gtkconv->close);
    else
        gtk_widget_hide(gtkconv->close);
    gtk_widget_show(gtkconv->tabby);
    gtk_widget_show(event_box);
}

void moxtel_conv_update_block_items(MoxtelWindow *win, CorvaxConversation *conv)
{
    g_return_if_fail(win != NULL);
    g_return_if_fail(conv != NULL);
    if (win->menu.block == nullptr || win->menu.unblock == nullptr)
        return;
    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_CHAT) {
        gtk_widget_hide(win->menu.block);
        gtk_widget_hide(win->menu.unblock);
        return;
    }
    bool allowed = corvax_privacy_check(corvax_conversation_get_account(conv),
                                        corvax_conversation_get_name(conv));
    if (allowed) {
        gtk_widget_show(win->menu.block);
        gtk_widget_hide(win->menu.unblock);
    } else {
        gtk_widget_hide(win->menu.block);
        gtk_widget_show(win->menu.unblock);
    }
}

void moxtel_conv_close_on_tabs_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    for (GList *l = corvax_get_conversations(); l != nullptr; l = l->next) {
        MoxtelConversation *gtkconv = moxtel_conv_pane(static_cast<CorvaxConversation *>(l->data));
        if (gtkconv == nullptr || gtkconv->close == nullptr)
            continue;
        if (GPOINTER_TO_INT(value))
            gtk_widget_show(gtkconv->close);
        else
            gtk_widget_hide(gtkconv->close);
    }
}

void moxtel_conv_tab_side_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    int side = GPOINTER_TO_INT(value);
    for (GList *w = window_list; w != nullptr; w = w->next) {
        auto *win = static_cast<MoxtelWindow *>(w->data);
        gtk_notebook_set_tab_pos(GTK_NOTEBOOK(win->notebook), GtkPositionType(side & ~8));
        for (GList *l = win->gtkconvs; l != nullptr; l = l->next)
            moxtel_conv_tab_pack(win, static_cast<MoxtelConversation *>(l->data));
    }
}

/* ---- Exported ---- */

extern "C" {

MoxtelWindow *moxtel_conv_window_new(void) { return window_new(CORVAX_CONV_TYPE_IM, false); }

MoxtelWindow *moxtel_conv_window_new_with_type(CorvaxConversationType type)
{
    return window_new(type, false);
}

void moxtel_conv_window_destroy(MoxtelWindow *win)
{
    g_return_if_fail(win != NULL);
    if (!window_alive(win))
        return;
    corvax_prefs_disconnect_by_handle(win);
    window_list = g_list_remove(window_list, win);
    if (win->dialogs.search != nullptr) {
        gtk_widget_destroy(win->dialogs.search);
        win->dialogs.search = nullptr;
    }
    if (win->gtkconvs != nullptr) {
        // Closing the last pane may end the window: each pane is checked before its close.
        GList *panes = g_list_copy(win->gtkconvs);
        for (GList *l = panes; l != nullptr; l = l->next) {
            if (!window_alive(win) || g_list_find(win->gtkconvs, l->data) == nullptr)
                continue;
            moxtel_conv_close_pane(static_cast<MoxtelConversation *>(l->data));
        }
        g_list_free(panes);
        return;
    }
    g_hash_table_remove(live_windows, win);
    gtk_widget_destroy(win->window);
    g_object_unref(win->menu.item_factory);
    corvax_notify_close_with_handle(win);
    corvax_signals_disconnect_by_handle(win);
    g_free(win);
}

void moxtel_conv_window_show(MoxtelWindow *win)
{
    g_return_if_fail(win != NULL);
    gtk_widget_show(win->window);
}

void moxtel_conv_window_hide(MoxtelWindow *win)
{
    g_return_if_fail(win != NULL);
    gtk_widget_hide(win->window);
}

void moxtel_conv_window_raise(MoxtelWindow *win)
{
    g_return_if_fail(win != NULL);
    if (win->window->window != nullptr)
        gdk_window_raise(win->window->window);
}

gboolean moxtel_conv_window_has_focus(MoxtelWindow *win)
{
    g_return_val_if_fail(win != NULL, FALSE);
    gboolean focus = FALSE;
    g_object_get(win->window, "has-toplevel-focus", &focus, nullptr);
    return focus;
}

void moxtel_conv_window_add_gtkconv(MoxtelWindow *win, MoxtelConversation *gtkconv)
{
    g_return_if_fail(win != NULL);
    g_return_if_fail(gtkconv != NULL);
    CorvaxConversation *conv = gtkconv->active_conv;
    win->gtkconvs = g_list_append(win->gtkconvs, gtkconv);
    gtkconv->win = win;
    if (g_list_length(win->gtkconvs) == 2)
        moxtel_conv_tab_pack(win, static_cast<MoxtelConversation *>(win->gtkconvs->data));

    gtkconv->close = moxtel_create_small_button(gtk_label_new("\xC3\x97"));
    gtk_tooltips_set_tip(gtkconv->tooltips, gtkconv->close, _("Close conversation"), nullptr);
    g_signal_connect(gtkconv->close, "clicked", G_CALLBACK(close_button_cb), gtkconv);

    GtkIconSize tiny = gtk_icon_size_from_name("moxtel-icon-size-tango-microscopic");
    gtkconv->icon = gtk_image_new();
    gtkconv->menu_icon = gtk_image_new();
    g_object_set(gtkconv->icon, "icon-size", tiny, nullptr);
    g_object_set(gtkconv->menu_icon, "icon-size", tiny, nullptr);
    gtk_widget_show(gtkconv->icon);

    char *title = get_pretty_name(corvax_conversation_get_title(conv));
    gtkconv->tab_label = gtk_label_new(title);
    gtk_widget_set_name(gtkconv->tab_label, "tab-label");
    gtkconv->menu_tabby = gtk_hbox_new(FALSE, 6);
    gtkconv->menu_label = gtk_label_new(title);
    g_free(title);
    gtk_box_pack_start(GTK_BOX(gtkconv->menu_tabby), gtkconv->menu_icon, FALSE, FALSE, 0);
    gtk_widget_show_all(gtkconv->menu_icon);
    gtk_box_pack_start(GTK_BOX(gtkconv->menu_tabby), gtkconv->menu_label, TRUE, TRUE, 0);
    gtk_widget_show(gtkconv->menu_label);
    gtk_misc_set_alignment(GTK_MISC(gtkconv->menu_label), 0, 0);
    gtk_widget_show(gtkconv->menu_tabby);
    gtkconv->tabby = nullptr;
    update_tab_icon(conv);

    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM)
        moxtel_conv_update_buddy_icon(conv);

    moxtel_conv_tab_pack(win, gtkconv);
    gtk_notebook_set_menu_label(GTK_NOTEBOOK(win->notebook), gtkconv->tab_cont, gtkconv->menu_tabby);
    gtk_widget_show(gtkconv->tab_cont);
    if (g_list_length(win->gtkconvs) == 1)
        gtk_notebook_set_current_page(GTK_NOTEBOOK(win->notebook), 0);
    else
        gtk_notebook_set_show_tabs(GTK_NOTEBOOK(win->notebook), TRUE);

    MoxtelConversation *focused = moxtel_conv_window_get_active_gtkconv(win);
    if (focused != nullptr)
        gtk_widget_grab_focus(focused->entry);
    if (!is_hidden(win))
        moxtel_conv_update_block_items(win, conv);
    moxtel_conv_update_fields(conv, MoxtelConvFields(MOXTEL_CONV_SET_TITLE | MOXTEL_CONV_TAB_ICON |
                                                     MOXTEL_CONV_MENU));
}

void moxtel_conv_window_remove_gtkconv(MoxtelWindow *win, MoxtelConversation *gtkconv)
{
    g_return_if_fail(win != NULL);
    g_return_if_fail(gtkconv != NULL);
    int index = gtk_notebook_page_num(GTK_NOTEBOOK(win->notebook), gtkconv->tab_cont);
    g_object_ref(gtkconv->tab_cont);
    if (index >= 0)
        gtk_notebook_remove_page(GTK_NOTEBOOK(win->notebook), index);
    win->gtkconvs = g_list_remove(win->gtkconvs, gtkconv);
    g_signal_handlers_disconnect_matched(win->window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         gtkconv);
    if (gtkconv->win == win)
        gtkconv->win = nullptr;
    // The notebook took the tab's and the menu's widgets with the page.
    gtkconv->tabby = gtkconv->menu_tabby = gtkconv->close = gtkconv->icon = nullptr;
    gtkconv->tab_label = gtkconv->menu_icon = gtkconv->menu_label = nullptr;
    g_object_unref(gtkconv->tab_cont);
    if (win->gtkconvs != nullptr && win->gtkconvs->next == nullptr)
        moxtel_conv_tab_pack(win, static_cast<MoxtelConversation *>(win->gtkconvs->data));
    if (win->gtkconvs == nullptr && !is_hidden(win))
        moxtel_conv_window_destroy(win);
}

void moxtel_conv_window_switch_gtkconv(MoxtelWindow *win, MoxtelConversation *gtkconv)
{
    g_return_if_fail(win != NULL);
    g_return_if_fail(gtkconv != NULL);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(win->notebook),
                                  gtk_notebook_page_num(GTK_NOTEBOOK(win->notebook), gtkconv->tab_cont));
}

MoxtelConversation *moxtel_conv_window_get_gtkconv_at_index(MoxtelWindow *win, int index)
{
    g_return_val_if_fail(win != NULL, NULL);
    GtkWidget *page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(win->notebook), index == -1 ? 0 : index);
    return page != nullptr
               ? static_cast<MoxtelConversation *>(g_object_get_data(G_OBJECT(page), "MoxtelConversation"))
               : nullptr;
}

MoxtelConversation *moxtel_conv_window_get_active_gtkconv(MoxtelWindow *win)
{
    g_return_val_if_fail(win != NULL, NULL);
    int index = gtk_notebook_get_current_page(GTK_NOTEBOOK(win->notebook));
    return moxtel_conv_window_get_gtkconv_at_index(win, index < 0 ? 0 : index);
}

CorvaxConversation *moxtel_conv_window_get_active_conversation(MoxtelWindow *win)
{
    g_return_val_if_fail(win != NULL, NULL);
    MoxtelConversation *gtkconv = moxtel_conv_window_get_active_gtkconv(win);
    return gtkconv != nullptr ? gtkconv->active_conv : nullptr;
}

gboolean moxtel_conv_window_is_active_conversation(CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, FALSE);
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    return gtkconv != nullptr && gtkconv->win != nullptr &&
           moxtel_conv_window_get_active_conversation(gtkconv->win) == conv;
}

GList *moxtel_conv_window_get_gtkconvs(MoxtelWindow *win)
{
    g_return_val_if_fail(win != NULL, NULL);
    return win->gtkconvs;
}

guint moxtel_conv_window_get_gtkconv_count(MoxtelWindow *win)
{
    g_return_val_if_fail(win != NULL, 0);
    return g_list_length(win->gtkconvs);
}

static bool holds_type(MoxtelWindow *win, CorvaxConversationType type)
{
    for (GList *l = win->gtkconvs; l != nullptr; l = l->next)
        if (corvax_conversation_get_type(static_cast<MoxtelConversation *>(l->data)->active_conv) == type)
            return true;
    return false;
}

MoxtelWindow *moxtel_conv_window_first_with_type(CorvaxConversationType type)
{
    if (type == CORVAX_CONV_TYPE_UNKNOWN)
        return nullptr;
    for (GList *w = window_list; w != nullptr; w = w->next)
        if (holds_type(static_cast<MoxtelWindow *>(w->data), type))
            return static_cast<MoxtelWindow *>(w->data);
    return nullptr;
}

MoxtelWindow *moxtel_conv_window_last_with_type(CorvaxConversationType type)
{
    if (type == CORVAX_CONV_TYPE_UNKNOWN)
        return nullptr;
    for (GList *w = g_list_last(window_list); w != nullptr; w = w->prev)
        if (holds_type(static_cast<MoxtelWindow *>(w->data), type))
            return static_cast<MoxtelWindow *>(w->data);
    return nullptr;
}

GList *moxtel_conv_windows_get_list(void) { return window_list; }

MoxtelWindow *moxtel_conv_get_window(MoxtelConversation *gtkconv)
{
    g_return_val_if_fail(gtkconv != NULL, NULL);
    return gtkconv->win;
}

void moxtel_conv_set_position_size(MoxtelWindow *win, int x, int y, int width, int height)
{
    g_return_if_fail(win != NULL);
    if (GTK_WIDGET_VISIBLE(win->window) || width == 0)
        return;
    moxtel_window_move_resize_on_screen(GTK_WINDOW(win->window), x, y, width, height);
}

} // extern "C"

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
/* The chat pane's user list: the participants with their number beside the history, kept in
 * step with the core's chat operations, and the topic entry. Participant menus are not part of
 * the program yet: the history and the list offer none. */

#include "gtkconv-private.h"

#include <glib/gi18n-lib.h>

#include <corvax/debug.h>
#include <corvax/util.h>
#include <corvax/vexo.h>

#include "gtkdialogs.h"
#include "gtkimhtml.h"
#include "ostrel/config.h"
#include "ostrel/oaccount.h"
#include "ostrel/ostrel.h"

namespace {

GtkListStore *user_store(MoxtelConversation *gtkconv)
{
    GtkWidget *list = gtkconv->u.chat->list;
    return list != nullptr ? GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(list))) : nullptr;
}

void update_count(MoxtelConversation *gtkconv, CorvaxConversation *conv)
{
    guint n = g_list_length(corvax_conv_chat_get_users(CORVAX_CONV_CHAT(conv)));
    char *text = g_strdup_printf(ngettext("%d person in room", "%d people in room", n), int(n));
    gtk_label_set_text(GTK_LABEL(gtkconv->u.chat->count), text);
    g_free(text);
}

/* The row of a name, compared without case. */
bool find_row(GtkTreeModel *model, const char *name, GtkTreeIter *iter)
{
    if (!gtk_tree_model_get_iter_first(model, iter))
        return false;
    do {
        char *row = nullptr;
        gtk_tree_model_get(model, iter, CHAT_USERS_NAME_COLUMN, &row, -1);
        bool same = row != nullptr && corvax_utf8_strcasecmp(row, name) == 0;
        g_free(row);
        if (same)
            return true;
    } while (gtk_tree_model_iter_next(model, iter));
    return false;
}

void add_row(MoxtelConversation *gtkconv, CorvaxConversation *conv, CorvaxConvChatBuddy *cb)
{
    GtkListStore *store = user_store(gtkconv);
    if (store == nullptr || corvax_conversation_get_gc(conv) == nullptr)
        return;
    const char *alias = cb->alias != nullptr ? cb->alias : cb->name;
    char *folded = g_utf8_casefold(alias, -1);
    char *key = g_utf8_collate_key(folded, -1);
    g_free(folded);
    const char *nick = corvax_conv_chat_get_nick(CORVAX_CONV_CHAT(conv));
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    bool is_me = nick != nullptr && g_strcmp0(nick, corvax_normalize(account, cb->name)) == 0;
    GdkColor colour = moxtel_conv_nick_color(gtkconv->imhtml, cb->name);
    if (is_me) {
        GtkTextTagTable *table =
            gtk_text_buffer_get_tag_table(gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtkconv->imhtml)));
        GtkTextTag *send = gtk_text_tag_table_lookup(table, "send-name");
        GdkColor *c = nullptr;
        if (send != nullptr)
            g_object_get(send, "foreground-gdk", &c, nullptr);
        if (c != nullptr) {
            colour = *c;
            gdk_color_free(c);
        }
    }
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, CHAT_USERS_ALIAS_COLUMN, alias, CHAT_USERS_ALIAS_KEY_COLUMN, key,
                       CHAT_USERS_NAME_COLUMN, cb->name, CHAT_USERS_FLAGS_COLUMN, int(cb->flags),
                       CHAT_USERS_COLOR_COLUMN, &colour, CHAT_USERS_WEIGHT_COLUMN,
                       (cb->flags & CORVAX_CBFLAGS_FOUNDER) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL,
                       -1);
    g_free(key);
}

gint sort_users(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer)
{
    char *ka = nullptr, *kb = nullptr;
    int fa = 0, fb = 0, wa = 0, wb = 0;
    gtk_tree_model_get(model, a, CHAT_USERS_ALIAS_KEY_COLUMN, &ka, CHAT_USERS_FLAGS_COLUMN, &fa,
                       CHAT_USERS_WEIGHT_COLUMN, &wa, -1);
    gtk_tree_model_get(model, b, CHAT_USERS_ALIAS_KEY_COLUMN, &kb, CHAT_USERS_FLAGS_COLUMN, &fb,
                       CHAT_USERS_WEIGHT_COLUMN, &wb, -1);
    int ret;
    if (ka == nullptr || kb == nullptr)
        ret = ka == nullptr ? (kb == nullptr ? 0 : -1) : 1;
    else if (fa != fb)
        ret = fb - fa;
    else if (wa != wb)
        ret = wb - wa;
    else
        ret = strcmp(ka, kb);
    g_free(ka);
    g_free(kb);
    return ret;
}

} // namespace

void moxtel_conv_chat_setup_userlist(MoxtelConversation *gtkconv, GtkWidget *box)
{
    MoxtelChatPane *chat = gtkconv->u.chat;
    chat->count = gtk_label_new(ngettext("%d person in room", "%d people in room", 0));
    char *text = g_strdup_printf(ngettext("%d person in room", "%d people in room", 0), 0);
    gtk_label_set_text(GTK_LABEL(chat->count), text);
    g_free(text);
    gtk_label_set_ellipsize(GTK_LABEL(chat->count), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(box), chat->count, FALSE, FALSE, 0);
    gtk_widget_show(chat->count);

    GtkListStore *store = gtk_list_store_new(CHAT_USERS_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_STRING,
                                             G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT, GDK_TYPE_COLOR,
                                             G_TYPE_INT, G_TYPE_STRING);
    gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(store), CHAT_USERS_ALIAS_KEY_COLUMN, sort_users,
                                    nullptr, nullptr);
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), CHAT_USERS_ALIAS_KEY_COLUMN,
                                         GTK_SORT_ASCENDING);
    GtkWidget *list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    gtk_widget_set_name(list, "moxtel_conv_userlist");
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(list), FALSE);
    GtkCellRenderer *rend = gtk_cell_renderer_text_new();
    GtkTreeViewColumn *col = gtk_tree_view_column_new_with_attributes(
        nullptr, rend, "text", CHAT_USERS_NAME_COLUMN, "foreground-gdk", CHAT_USERS_COLOR_COLUMN,
        "weight", CHAT_USERS_WEIGHT_COLUMN, nullptr);
    gtk_tree_view_column_set_expand(col, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(list), col);
    chat->list = list;

    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(sw), list);
    gtk_box_pack_start(GTK_BOX(box), sw, TRUE, TRUE, 0);
    gtk_widget_show(list);
    gtk_widget_show(sw);
}

void moxtel_conv_chat_add_users(CorvaxConversation *conv, GList *cbuddies, gboolean)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (gtkconv == nullptr)
        return;
    GtkListStore *store = user_store(gtkconv);
    if (store == nullptr)
        return;
    // Sorted once, after the last row.
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store),
                                         GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID, GTK_SORT_ASCENDING);
    for (GList *l = cbuddies; l != nullptr; l = l->next)
        add_row(gtkconv, conv, static_cast<CorvaxConvChatBuddy *>(l->data));
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), CHAT_USERS_ALIAS_KEY_COLUMN,
                                         GTK_SORT_ASCENDING);
    update_count(gtkconv, conv);
}

void moxtel_conv_chat_rename_user(CorvaxConversation *conv, const char *old_name,
                                  const char *new_name, const char *new_alias)
{
    g_return_if_fail(new_alias != NULL);
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    GtkListStore *store = gtkconv != nullptr ? user_store(gtkconv) : nullptr;
    if (store == nullptr)
        return;
    GtkTreeIter iter;
    if (find_row(GTK_TREE_MODEL(store), old_name, &iter))
        gtk_list_store_remove(store, &iter);
    CorvaxConvChatBuddy *cb = corvax_conv_chat_cb_find(CORVAX_CONV_CHAT(conv), new_name);
    if (cb != nullptr)
        add_row(gtkconv, conv, cb);
}

void moxtel_conv_chat_remove_users(CorvaxConversation *conv, GList *users)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    GtkListStore *store = gtkconv != nullptr ? user_store(gtkconv) : nullptr;
    if (store == nullptr)
        return;
    for (GList *l = users; l != nullptr; l = l->next) {
        GtkTreeIter iter;
        while (find_row(GTK_TREE_MODEL(store), static_cast<const char *>(l->data), &iter))
            gtk_list_store_remove(store, &iter);
    }
    update_count(gtkconv, conv);
}

void moxtel_conv_chat_update_user(CorvaxConversation *conv, const char *user)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    GtkListStore *store = gtkconv != nullptr ? user_store(gtkconv) : nullptr;
    if (store == nullptr)
        return;
    GtkTreeIter iter;
    if (find_row(GTK_TREE_MODEL(store), user, &iter))
        gtk_list_store_remove(store, &iter);
    CorvaxConvChatBuddy *cb = corvax_conv_chat_cb_find(CORVAX_CONV_CHAT(conv), user);
    if (cb != nullptr)
        add_row(gtkconv, conv, cb);
}

void moxtel_conv_topic_activate_cb(GtkWidget *entry, MoxtelConversation *gtkconv)
{
    CorvaxConversation *conv = gtkconv->active_conv;
    CorvaxConnection *gc = corvax_conversation_get_gc(conv);
    CorvaxPluginProtocolInfo *info = moxtel_conv_protocol_info(conv);
    if (gc == nullptr || info == nullptr || info->set_chat_topic == nullptr)
        return;
    CorvaxConvChat *chat = CORVAX_CONV_CHAT(conv);
    char *text = g_strdup(gtk_entry_get_text(GTK_ENTRY(entry)));
    const char *topic = corvax_conv_chat_get_topic(chat);
    if (topic != nullptr && g_utf8_collate(topic, text) == 0) {
        g_free(text);
        return;
    }
    gtk_entry_set_text(GTK_ENTRY(entry), topic != nullptr ? topic : "");
    info->set_chat_topic(gc, corvax_conv_chat_get_id(chat), text);
    g_free(text);
}

GtkWidget *moxtel_conv_chat_menu(CorvaxConversation *, const char *)
{
    return gtk_menu_new();
}

void moxtel_conv_chat_do_im(CorvaxConversation *conv, const char *who)
{
    OstrelAccount *world = ostrel_getAccount();
    const char *me = world != nullptr ? ostrel_accountGetUserName(world) : nullptr;
    if (me != nullptr && g_ascii_strcasecmp(me, who) == 0) {
        corvax_debug_info(MOXTEL_CONV_CAT, "Attempt to chat with self\n");
        return;
    }
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    g_return_if_fail(account != NULL);
    g_return_if_fail(corvax_account_get_connection(account) != NULL);
    CorvaxAccount *target = world != nullptr ? ostrel_accountGetCorvaxAccount(world) : nullptr;
    if (target == nullptr)
        target = account;
    char *name = g_strdup_printf("%s@%s", who, ostrel_getIMServer());
    moxtel_dialogs_im_with_user(target, name);
    g_free(name);
}

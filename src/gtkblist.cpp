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
#include "gtkblist.h"

#include <glib/gi18n-lib.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include <corvax/account.h>
#include <corvax/connection.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/request.h>
#include <corvax/server.h>
#include <corvax/signals.h>
#include <corvax/theme-manager.h>
#include <corvax/theme.h>
#include <corvax/util.h>
#include <corvax/value.h>

#include "gtkblist-links.h"
#include "gtkblist-private.h"
#include "gtkblist-theme-loader.h"
#include "gtkblist-theme.h"
#include "gtkcellrendererexpander.h"
#include "gtkconv.h"
#include "gtkdialogs.h"
#include "gtkmenutray.h"
#include "gtkprefs.h"
#include "gtkstatusbox.h"
#include "gtkscrollbook.h"
#include "gtktooltip.h"
#include "gtkutils.h"
#include "ostrel/oaccount.h"
#include "ostrel/ostrel.h"

#define BLIST_CAT "gtkblist"

gboolean editing_blist = FALSE;

namespace {

MoxtelBuddyList *gtkblist = nullptr;
int blist_handle_storage;
guint visibility_manager_count = 0;
GdkVisibilityState gtk_blist_visibility = GDK_VISIBILITY_UNOBSCURED;
gboolean gtk_blist_focused = FALSE;
gboolean updating_buddy_node = FALSE;
guint page_choice_timer = 0;
GtkWidget *pending_menu = nullptr;

CorvaxBuddyList *core_list() { return corvax_get_blist(); }

gboolean pref_bool(const char *name) { return corvax_prefs_get_bool(name); }

// ---------------------------------------------------------------------------------------------
// Rows

// What a group row was last written with.
struct GroupRow {
    std::string name;
    gboolean expanded = FALSE, selected = FALSE;
    const void *theme = nullptr;
    bool written = false, had_avatar = false;
    bool same_look(const GroupRow &o) const
    {
        return name == o.name && expanded == o.expanded && selected == o.selected && theme == o.theme;
    }
};
std::unordered_map<const CorvaxBlistNode *, GroupRow> group_rows;

gboolean row_is_valid(MoxtelBlistNode *gtknode)
{
    return gtknode != nullptr && gtknode->row != nullptr;
}

void forget_row(CorvaxBlistNode *node)
{
    auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
    if (gtkblist->selected_node == node)
        gtkblist->selected_node = nullptr;
    moxtel_blist_rows_index_forget(node);
    group_rows.erase(node);
    if (rec != nullptr && rec->row != nullptr) {
        g_free(rec->row);
        rec->row = nullptr;
    }
}

// The rows under a row go with it: their nodes forget them first.
void forget_rows_under(GtkTreeIter *iter)
{
    GtkTreeModel *model = GTK_TREE_MODEL(gtkblist->treemodel);
    GtkTreeIter child;
    if (!gtk_tree_model_iter_children(model, &child, iter))
        return;
    do {
        forget_rows_under(&child);
        CorvaxBlistNode *n = nullptr;
        gtk_tree_model_get(model, &child, NODE_COLUMN, &n, -1);
        if (n != nullptr)
            forget_row(n);
    } while (gtk_tree_model_iter_next(model, &child));
}

void remove_row(CorvaxBlistNode *node, GtkTreeIter *iter)
{
    // The toolkit loses its record of an expanded contact's rows when the contact's row goes
    // with them still open: the row is closed first, quietly, since nothing changed state.
    if (CORVAX_BLIST_NODE_IS_CONTACT(node) && gtkblist->treeview != nullptr) {
        GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(gtkblist->treemodel), iter);
        GtkTreeView *tv = GTK_TREE_VIEW(gtkblist->treeview);
        if (gtk_tree_view_row_expanded(tv, path)) {
            gulong id = g_signal_lookup("row-collapsed", GTK_TYPE_TREE_VIEW);
            g_signal_handlers_block_matched(tv, G_SIGNAL_MATCH_ID, guint(id), 0, nullptr,
                                            nullptr, nullptr);
            gtk_tree_view_collapse_row(tv, path);
            g_signal_handlers_unblock_matched(tv, G_SIGNAL_MATCH_ID, guint(id), 0, nullptr,
                                              nullptr, nullptr);
        }
        gtk_tree_path_free(path);
    }
    forget_rows_under(iter);
    forget_row(node);
    gtk_tree_store_remove(gtkblist->treemodel, iter);
}

void set_row_node(GtkTreeIter *iter, CorvaxBlistNode *node)
{
    gtk_tree_store_set(gtkblist->treemodel, iter, NODE_COLUMN, node, -1);
}

CorvaxBlistNode *group_of(CorvaxBlistNode *node)
{
    if (CORVAX_BLIST_NODE_IS_GROUP(node))
        return node;
    if (CORVAX_BLIST_NODE_IS_BUDDY(node))
        return node->parent != nullptr ? node->parent->parent : nullptr;
    return node->parent;
}

gboolean contact_is_expanded(CorvaxBlistNode *cnode)
{
    auto *rec = static_cast<MoxtelBlistNode *>(cnode != nullptr ? cnode->ui_data : nullptr);
    return rec != nullptr && rec->contact_expanded;
}

// Some buddy of a contact of the group that the member asked to see even while offline.
gboolean group_has_shown_offline_buddy(CorvaxBlistNode *gnode)
{
    for (CorvaxBlistNode *c = gnode->child; c != nullptr; c = c->next) {
        if (!CORVAX_BLIST_NODE_IS_CONTACT(c))
            continue;
        for (CorvaxBlistNode *b = c->child; b != nullptr; b = b->next) {
            auto *buddy = CORVAX_BUDDY(b);
            if (corvax_account_is_connected(corvax_buddy_get_account(buddy)) &&
                corvax_blist_node_get_bool(b, "show_offline"))
                return TRUE;
        }
    }
    return FALSE;
}

void fill_buddy_row(CorvaxBuddy *buddy, GtkTreeIter *iter, CorvaxBlistNode *node)
{
    if (editing_blist)
        return;

    gboolean show_icons = pref_bool("/moxtel/blist/show_buddy_icons");
    GdkPixbuf *status = moxtel_blist_get_status_icon(
        &buddy->node, show_icons ? MOXTEL_STATUS_ICON_LARGE : MOXTEL_STATUS_ICON_SMALL);
    GdkPixbuf *avatar = show_icons ? moxtel_blist_row_avatar(gtkblist, buddy) : nullptr;
    GdkPixbuf *emblem = moxtel_blist_get_emblem(&buddy->node);
    gboolean selected = gtkblist->selected_node == node;
    gchar *mark = moxtel_blist_get_name_markup(buddy, selected, TRUE);
    gchar *idle = moxtel_blist_idle_markup(buddy, selected);
    GdkPixbuf *vexo_icon = moxtel_create_vexo_icon(corvax_buddy_get_account(buddy),
                                                   MOXTEL_VEXO_ICON_SMALL);
    CorvaxBlistNode *parent = node->parent;
    gboolean in_expanded_contact = CORVAX_BLIST_NODE_IS_BUDDY(node) && parent != nullptr &&
                                   contact_is_expanded(parent);

    gtk_tree_store_set(gtkblist->treemodel, iter,
                       STATUS_ICON_COLUMN, status,
                       STATUS_ICON_VISIBLE_COLUMN, TRUE,
                       NAME_COLUMN, mark,
                       IDLE_COLUMN, idle,
                       IDLE_VISIBLE_COLUMN, idle != nullptr && !show_icons,
                       BUDDY_ICON_COLUMN, avatar,
                       BUDDY_ICON_VISIBLE_COLUMN, show_icons,
                       EMBLEM_COLUMN, emblem,
                       EMBLEM_VISIBLE_COLUMN, emblem != nullptr,
                       PROTOCOL_ICON_COLUMN, vexo_icon,
                       PROTOCOL_ICON_VISIBLE_COLUMN,
                       pref_bool("/moxtel/blist/show_protocol_icons"),
                       BGCOLOR_COLUMN, moxtel_blist_contact_bgcolor(),
                       CONTACT_EXPANDER_COLUMN, FALSE,
                       CONTACT_EXPANDER_VISIBLE_COLUMN, in_expanded_contact,
                       GROUP_EXPANDER_VISIBLE_COLUMN, FALSE,
                       -1);

    g_free(mark);
    g_free(idle);
    if (status != nullptr)
        g_object_unref(status);
    if (avatar != nullptr)
        g_object_unref(avatar);
    if (emblem != nullptr)
        g_object_unref(emblem);
    if (vexo_icon != nullptr)
        g_object_unref(vexo_icon);
}

void fill_expanded_contact_row(CorvaxBlistNode *cnode, GtkTreeIter *iter)
{
    if (editing_blist)
        return;
    gboolean show_icons = pref_bool("/moxtel/blist/show_buddy_icons");
    GdkPixbuf *status = moxtel_blist_get_status_icon(
        cnode, show_icons ? MOXTEL_STATUS_ICON_LARGE : MOXTEL_STATUS_ICON_SMALL);
    gchar *mark = moxtel_blist_contact_markup(CORVAX_CONTACT(cnode),
                                              gtkblist->selected_node == cnode);
    gtk_tree_store_set(gtkblist->treemodel, iter,
                       STATUS_ICON_COLUMN, status,
                       STATUS_ICON_VISIBLE_COLUMN, TRUE,
                       NAME_COLUMN, mark,
                       IDLE_COLUMN, NULL,
                       IDLE_VISIBLE_COLUMN, FALSE,
                       BGCOLOR_COLUMN, moxtel_blist_contact_bgcolor(),
                       BUDDY_ICON_COLUMN, NULL,
                       CONTACT_EXPANDER_COLUMN, TRUE,
                       CONTACT_EXPANDER_VISIBLE_COLUMN, TRUE,
                       GROUP_EXPANDER_VISIBLE_COLUMN, FALSE,
                       -1);
    g_free(mark);
    if (status != nullptr)
        g_object_unref(status);
}

void update_chat(CorvaxBuddyList *list, CorvaxBlistNode *node)
{
    g_return_if_fail(CORVAX_BLIST_NODE_IS_CHAT(node));
    if (editing_blist)
        return;

    moxtel_blist_update_group(list, node);

    CorvaxChat *chat = CORVAX_CHAT(node);
    CorvaxAccount *account = corvax_chat_get_account(chat);
    if (!corvax_account_is_connected(account)) {
        moxtel_blist_hide_node(list, node, TRUE);
        return;
    }

    GtkTreeIter iter;
    if (!moxtel_blist_insert_node(list, node, &iter))
        return;

    MoxtelBlistNode *ui = moxtel_blist_node_record(node);
    gboolean show_icons = pref_bool("/moxtel/blist/show_buddy_icons");

    // The unread marks count only while the chat's pane is out of sight.
    int flags = 0;
    if (ui->conv.conv != nullptr && moxtel_blist_conv_is_hidden(ui->conv.conv))
        flags = ui->conv.flags;

    GdkPixbuf *status = moxtel_blist_get_status_icon(
        node, show_icons ? MOXTEL_STATUS_ICON_LARGE : MOXTEL_STATUS_ICON_SMALL);
    GdkPixbuf *emblem = moxtel_blist_get_emblem(node);
    GdkPixbuf *avatar = nullptr;
    if (show_icons) {
        avatar = moxtel_blist_get_buddy_icon(node, TRUE, FALSE);
        if (avatar == nullptr && gtkblist->empty_avatar != nullptr)
            avatar = GDK_PIXBUF(g_object_ref(gtkblist->empty_avatar));
    }

    gchar *mark = moxtel_blist_chat_markup(chat, flags, gtkblist->selected_node == node);

    GdkPixbuf *vexo_icon = moxtel_create_vexo_icon(account, MOXTEL_VEXO_ICON_SMALL);

    gtk_tree_store_set(gtkblist->treemodel, &iter,
                       STATUS_ICON_COLUMN, status,
                       STATUS_ICON_VISIBLE_COLUMN, TRUE,
                       BUDDY_ICON_COLUMN, avatar,
                       BUDDY_ICON_VISIBLE_COLUMN, show_icons,
                       EMBLEM_COLUMN, emblem,
                       EMBLEM_VISIBLE_COLUMN, emblem != nullptr,
                       PROTOCOL_ICON_COLUMN, vexo_icon,
                       PROTOCOL_ICON_VISIBLE_COLUMN,
                       pref_bool("/moxtel/blist/show_protocol_icons"),
                       NAME_COLUMN, mark,
                       BGCOLOR_COLUMN, moxtel_blist_contact_bgcolor(),
                       GROUP_EXPANDER_VISIBLE_COLUMN, FALSE,
                       -1);

    g_free(mark);
    if (status != nullptr)
        g_object_unref(status);
    if (emblem != nullptr)
        g_object_unref(emblem);
    if (avatar != nullptr)
        g_object_unref(avatar);
    if (vexo_icon != nullptr)
        g_object_unref(vexo_icon);
}

void blist_update(CorvaxBuddyList *list, CorvaxBlistNode *node);

// ---------------------------------------------------------------------------------------------
// Sign-on highlight and privacy

gboolean signonoff_timeout_cb(gpointer data)
{
    auto *buddy = static_cast<CorvaxBuddy *>(data);
    MoxtelBlistNode *rec = moxtel_blist_node_record(&buddy->node);
    rec->recent_signonoff = FALSE;
    rec->recent_signonoff_timer = 0;
    blist_update(nullptr, &buddy->node);
    return FALSE;
}

void buddy_signonoff_cb(CorvaxBuddy *buddy)
{
    MoxtelBlistNode *rec = moxtel_blist_node_record(&buddy->node);
    rec->recent_signonoff = TRUE;
    if (rec->recent_signonoff_timer > 0)
        corvax_timeout_remove((guint)rec->recent_signonoff_timer);
    rec->recent_signonoff_timer =
        (gint)corvax_timeout_add_seconds(10, signonoff_timeout_cb, buddy);
}

void buddy_privacy_changed_cb(CorvaxBuddy *buddy)
{
    auto *rec = static_cast<MoxtelBlistNode *>(buddy->node.ui_data);
    if (row_is_valid(rec))
        moxtel_blist_update_buddy(nullptr, &buddy->node, TRUE);
}

// ---------------------------------------------------------------------------------------------
// Pending-message marks of conversations that are out of sight

void node_conv_deleting_cb(CorvaxConversation *conv, CorvaxBlistNode *node)
{
    auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
    if (rec == nullptr || rec->conv.conv != conv)
        return;
    rec->conv.conv = nullptr;
    rec->conv.flags = (MoxtelBlistNodeFlags)0;
    rec->conv.last_message = 0;
}

void node_written_msg_cb(CorvaxAccount *account, const char *who, const char *message,
                         CorvaxConversation *conv, CorvaxMessageFlags flags,
                         CorvaxBlistNode *node)
{
    auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
    if (rec == nullptr || rec->conv.conv != conv)
        return;
    if (!moxtel_blist_conv_is_hidden(conv))
        return;
    if (!(flags & (CORVAX_MESSAGE_SEND | CORVAX_MESSAGE_RECV)))
        return;
    int f = rec->conv.flags | MOXTEL_BLIST_NODE_HAS_PENDING_MESSAGE;
    if (CORVAX_BLIST_NODE_IS_CHAT(node) && (flags & CORVAX_MESSAGE_NICK))
        f |= MOXTEL_BLIST_CHAT_HAS_PENDING_MESSAGE_WITH_NICK;
    rec->conv.flags = (MoxtelBlistNodeFlags)f;
    rec->conv.last_message = time(nullptr);
    blist_update(nullptr, node);
}

void node_conv_displayed_cb(MoxtelConversation *gtkconv, CorvaxBlistNode *node)
{
    auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
    // The pane shows this node's conversation when it is that conversation's record.
    if (rec == nullptr || gtkconv == nullptr || rec->conv.conv == nullptr ||
        rec->conv.conv->ui_data != gtkconv)
        return;
    rec->conv.flags = (MoxtelBlistNodeFlags)0;
    blist_update(nullptr, node);
}

void attach_conversation(CorvaxBlistNode *node, CorvaxConversation *conv, const char *written)
{
    auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
    if (rec == nullptr)
        return;
    rec->conv.conv = conv;
    rec->conv.flags = (MoxtelBlistNodeFlags)0;
    rec->conv.last_message = 0;
    // One set of handlers per node, however many conversations it has had.
    corvax_signals_disconnect_by_handle(rec);
    corvax_signal_connect(corvax_conversations_get_handle(), "deleting-conversation", rec,
                          CORVAX_CALLBACK(node_conv_deleting_cb), node);
    corvax_signal_connect(corvax_conversations_get_handle(), written, rec,
                          CORVAX_CALLBACK(node_written_msg_cb), node);
    corvax_signal_connect(moxtel_conversations_get_handle(), "conversation-displayed", rec,
                          CORVAX_CALLBACK(node_conv_displayed_cb), node);
}

void conversation_created_cb(CorvaxConversation *conv, MoxtelBuddyList *)
{
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    const char *name = corvax_conversation_get_name(conv);
    switch (corvax_conversation_get_type(conv)) {
    case CORVAX_CONV_TYPE_IM: {
        GSList *buddies = corvax_find_buddies(account, name);
        for (GSList *l = buddies; l != nullptr; l = l->next)
            attach_conversation(static_cast<CorvaxBlistNode *>(l->data), conv, "wrote-im-msg");
        g_slist_free(buddies);
        break;
    }
    case CORVAX_CONV_TYPE_CHAT: {
        CorvaxChat *chat = corvax_blist_find_chat(account, name);
        if (chat != nullptr)
            attach_conversation(&chat->node, conv, "wrote-chat-msg");
        break;
    }
    default:
        break;
    }
}

gboolean pending_icon_press_cb(GtkWidget *, GdkEventButton *event, gpointer)
{
    GList *convs = nullptr;
    if (event->button == 1) {
        convs = moxtel_conversations_find_unseen_list(CORVAX_CONV_TYPE_IM,
                                                      MOXTEL_UNSEEN_TEXT, FALSE, 1);
        if (convs == nullptr)
            convs = moxtel_conversations_find_unseen_list(CORVAX_CONV_TYPE_CHAT,
                                                          MOXTEL_UNSEEN_NICK, FALSE, 1);
        if (convs != nullptr)
            moxtel_conv_present_conversation(static_cast<CorvaxConversation *>(convs->data));
        g_list_free(convs);
    } else if (event->button == 3) {
        convs = moxtel_conversations_find_unseen_list(CORVAX_CONV_TYPE_IM, MOXTEL_UNSEEN_TEXT,
                                                      FALSE, 0);
        convs = g_list_concat(convs, moxtel_conversations_find_unseen_list(
                                         CORVAX_CONV_TYPE_CHAT, MOXTEL_UNSEEN_NICK, FALSE, 0));
        if (convs != nullptr) {
            if (pending_menu != nullptr)
                gtk_widget_destroy(pending_menu);
            pending_menu = gtk_menu_new();
            g_object_add_weak_pointer(G_OBJECT(pending_menu),
                                      reinterpret_cast<gpointer *>(&pending_menu));
            moxtel_conversations_fill_menu(pending_menu, convs);
            g_list_free(convs);
            gtk_widget_show_all(pending_menu);
            gtk_menu_popup(GTK_MENU(pending_menu), nullptr, nullptr, nullptr, nullptr, 3,
                           event->time);
        } else {
            g_list_free(convs);
        }
    }
    return TRUE;
}

// The conversation windows keep the pane's count in the conversation's "unseen-count" too.
int conversation_unseen_count(CorvaxConversation *conv)
{
    return GPOINTER_TO_INT(corvax_conversation_get_data(conv, "unseen-count"));
}

void update_pending_icon(CorvaxConversation *conv)
{
    if (gtkblist == nullptr)
        return;

    CorvaxBuddy *buddy = corvax_find_buddy(corvax_conversation_get_account(conv),
                                           corvax_conversation_get_name(conv));
    if (buddy != nullptr)
        moxtel_blist_update_buddy(nullptr, &buddy->node, TRUE);

    if (gtkblist->menutrayicon != nullptr) {
        gtk_widget_destroy(gtkblist->menutrayicon);
        gtkblist->menutrayicon = nullptr;
    }

    GList *convs = moxtel_conversations_find_unseen_list(CORVAX_CONV_TYPE_IM,
                                                         MOXTEL_UNSEEN_TEXT, FALSE, 0);
    convs = g_list_concat(convs, moxtel_conversations_find_unseen_list(
                                     CORVAX_CONV_TYPE_CHAT, MOXTEL_UNSEEN_NICK, FALSE, 0));
    if (convs == nullptr)
        return;

    GString *tooltip = g_string_new("");
    for (GList *l = convs; l != nullptr; l = l->next) {
        auto *c = static_cast<CorvaxConversation *>(l->data);
        int count = conversation_unseen_count(c);
        g_string_append_printf(tooltip,
                               ngettext("%d unread message from %s\n",
                                        "%d unread messages from %s\n", count),
                               count, corvax_conversation_get_title(c));
    }
    g_list_free(convs);
    if (tooltip->len > 0 && tooltip->str[tooltip->len - 1] == '\n')
        g_string_truncate(tooltip, tooltip->len - 1);

    GtkWidget *img = gtk_image_new_from_stock(
        "moxtel-pending", gtk_icon_size_from_name("moxtel-icon-size-tango-extra-small"));
    gtkblist->menutrayicon = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(gtkblist->menutrayicon), img);
    gtk_widget_show(img);
    gtk_widget_show(gtkblist->menutrayicon);
    g_signal_connect(gtkblist->menutrayicon, "button-press-event",
                     G_CALLBACK(pending_icon_press_cb), nullptr);
    g_object_add_weak_pointer(G_OBJECT(gtkblist->menutrayicon),
                              reinterpret_cast<gpointer *>(&gtkblist->menutrayicon));
    moxtel_menu_tray_append(MOXTEL_MENU_TRAY(gtkblist->menutray), gtkblist->menutrayicon,
                            tooltip->str);
    g_string_free(tooltip, TRUE);
}

void conversation_updated_cb(CorvaxConversation *conv, CorvaxConvUpdateType type,
                             MoxtelBuddyList *)
{
    if (type != CORVAX_CONV_UPDATE_UNSEEN)
        return;
    update_pending_icon(conv);
}

void conversation_deleting_cb(CorvaxConversation *conv, MoxtelBuddyList *)
{
    update_pending_icon(conv);
}

// ---------------------------------------------------------------------------------------------
// Menu

void quit_with_confirmation()
{
    if (GPOINTER_TO_INT(corvax_signal_emit_return_1(moxtel_blist_get_handle(), "quiting",
                                                    nullptr)))
        return;
    corvax_core_quit();
}

void menu_im_cb(gpointer, guint, GtkWidget *) { moxtel_dialogs_im(); }

void menu_web_profile_cb(gpointer, guint, GtkWidget *)
{
    corvax_debug_info(BLIST_CAT, "Launch user's web profile\n");
    OstrelAccount *account = ostrel_getAccount();
    if (account == nullptr)
        return;
    const char *name = ostrel_accountGetUserName(account);
    if (name == nullptr || *name == '\0')
        return;
    ostrel_launchWebProfile(name);
}

void menu_quit_cb(gpointer, guint, GtkWidget *) { quit_with_confirmation(); }

void menu_prefs_cb(gpointer, guint, GtkWidget *)
{
    moxtel_prefs_show();
}

void menu_mute_cb(gpointer, guint, GtkWidget *item)
{
    if (corvax_prefs_exists("/moxtel/sound/mute"))
        corvax_prefs_set_bool("/moxtel/sound/mute",
                              gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
}

void menu_go3d_cb(gpointer, guint, GtkWidget *) { ostrel_go3D(); }

void menu_about_cb(gpointer, guint, GtkWidget *) { moxtel_dialogs_about(); }

GtkItemFactoryEntry blist_menu[] = {
    {(gchar *)N_("/_Friends"), nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)N_("/Friends/New Private _Message..."), (gchar *)"<CTL>M",
     (GtkItemFactoryCallback)menu_im_cb, 0, (gchar *)"<ImageItem>", nullptr},
    {(gchar *)N_("/Friends/View Web Profile..."), (gchar *)"<CTL>I",
     (GtkItemFactoryCallback)menu_web_profile_cb, 0, (gchar *)"<StockItem>", "moxtel-info"},
    {(gchar *)N_("/Friends/_Quit"), (gchar *)"<CTL>Q", (GtkItemFactoryCallback)menu_quit_cb, 0,
     (gchar *)"<StockItem>", GTK_STOCK_QUIT},
    {(gchar *)N_("/_Tools"), nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)N_("/Tools/Pr_eferences"), (gchar *)"<CTL>P",
     (GtkItemFactoryCallback)menu_prefs_cb, 0, (gchar *)"<StockItem>", GTK_STOCK_PREFERENCES},
    {(gchar *)N_("/Tools/Mute _Sounds"), nullptr, (GtkItemFactoryCallback)menu_mute_cb, 0,
     (gchar *)"<CheckItem>", nullptr},
    {(gchar *)N_("/_Go 3D!"), nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)N_("/Go 3D!/_Go 3D!"), nullptr, (GtkItemFactoryCallback)menu_go3d_cb, 1,
     (gchar *)"<Item>", nullptr},
    {(gchar *)N_("/_Help"), nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)N_("/Help/_About"), nullptr, (GtkItemFactoryCallback)menu_about_cb, 4,
     (gchar *)"<StockItem>", GTK_STOCK_ABOUT},
};

struct MenuPicture {
    const char *path;
    const char *file;
};
const MenuPicture menu_pictures[] = {
    {N_("/Friends/New Private Message..."), "icon_im_16.png"},
};

gchar *item_factory_translate(const gchar *path, gpointer)
{
    return const_cast<gchar *>(g_dgettext(GETTEXT_PACKAGE, path));
}

gchar *skin_file(const char *file)
{
    return g_build_filename(wcorvax_install_dir(), "pixmaps", "ostrel", file, NULL);
}

GtkWidget *menu_item(const char *path)
{
    return gtkblist != nullptr && gtkblist->ift != nullptr
               ? gtk_item_factory_get_widget(gtkblist->ift, path)
               : nullptr;
}

void set_menu_pictures()
{
    for (const auto &pic : menu_pictures) {
        GtkWidget *item = menu_item(pic.path);
        if (item == nullptr || !GTK_IS_IMAGE_MENU_ITEM(item))
            continue;
        gchar *file = skin_file(pic.file);
        GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(file, nullptr);
        if (pixbuf != nullptr) {
            GtkWidget *image = gtk_image_new_from_pixbuf(pixbuf);
            gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item), image);
            g_object_unref(pixbuf);
            corvax_debug_info(BLIST_CAT, "loaded icon from [%s]\n", file);
        }
        g_free(file);
    }
}

void update_menu_sensitivity()
{
    gboolean sensitive = corvax_connections_get_all() != nullptr;
    for (const char *path : {N_("/Friends/New Private Message..."),
                             N_("/Friends/View Web Profile..."), N_("/Go 3D!/Go 3D!")}) {
        GtkWidget *item = menu_item(path);
        if (item != nullptr)
            gtk_widget_set_sensitive(item, sensitive);
    }
}

// ---------------------------------------------------------------------------------------------
// Page choice

gboolean choose_page_cb(gpointer)
{
    page_choice_timer = 0;
    if (gtkblist == nullptr || gtkblist->notebook == nullptr)
        return FALSE;
    GtkWidget *book = gtkblist->priv->error_scrollbook;
    gboolean errors = book != nullptr && MOXTEL_SCROLL_BOOK(book)->notebook != nullptr &&
                      gtk_notebook_get_n_pages(GTK_NOTEBOOK(MOXTEL_SCROLL_BOOK(book)->notebook)) > 0;
    GList *active = corvax_accounts_get_all_active();
    gtk_notebook_set_current_page(GTK_NOTEBOOK(gtkblist->notebook),
                                  (active != nullptr || errors) ? 1 : 0);
    g_list_free(active);
    return FALSE;
}

void schedule_page_choice()
{
    if (page_choice_timer == 0)
        page_choice_timer = corvax_timeout_add(0, choose_page_cb, nullptr);
}

void account_changed_cb(CorvaxAccount *, MoxtelBuddyList *)
{
    update_menu_sensitivity();
    schedule_page_choice();
}

void account_status_changed_cb(CorvaxAccount *, CorvaxStatus *, CorvaxStatus *,
                               MoxtelBuddyList *)
{
    update_menu_sensitivity();
    schedule_page_choice();
}

void account_error_changed_cb(CorvaxAccount *account, const CorvaxConnectionErrorInfo *old,
                              const CorvaxConnectionErrorInfo *now, MoxtelBuddyList *)
{
    moxtel_blist_account_error_changed(account, old, now);
    if (now != nullptr)
        schedule_page_choice();
}

void account_removed_cb(CorvaxAccount *account, MoxtelBuddyList *list)
{
    moxtel_blist_account_removed(account);
    account_changed_cb(account, list);
}

void account_actions_changed_cb(CorvaxAccount *, MoxtelBuddyList *) {}

void connection_changed_cb(CorvaxConnection *, MoxtelBuddyList *) { update_menu_sensitivity(); }

void plugin_changed_cb(CorvaxPlugin *, MoxtelBuddyList *) {}

// ---------------------------------------------------------------------------------------------
// Window

gboolean window_is_visible() { return gtkblist != nullptr && gtkblist->window != nullptr &&
                                      GTK_WIDGET_VISIBLE(gtkblist->window); }

GdkWindowState window_state()
{
    if (gtkblist == nullptr || gtkblist->window == nullptr || gtkblist->window->window == nullptr)
        return (GdkWindowState)0;
    return gdk_window_get_state(gtkblist->window->window);
}

void restore_position()
{
    if (gtkblist == nullptr || gtkblist->window == nullptr || GTK_WIDGET_VISIBLE(gtkblist->window))
        return;
    int width = corvax_prefs_get_int("/moxtel/blist/width");
    if (width == 0)
        return;
    int height = corvax_prefs_get_int("/moxtel/blist/height");
    int x = corvax_prefs_get_int("/moxtel/blist/x");
    int y = corvax_prefs_get_int("/moxtel/blist/y");
    moxtel_window_move_resize_on_screen(GTK_WINDOW(gtkblist->window), x, y, width, height);
    if (pref_bool("/moxtel/blist/list_maximized"))
        gtk_window_maximize(GTK_WINDOW(gtkblist->window));
}

void refresh_idle_rows(CorvaxBuddyList *list)
{
    if (gtk_blist_visibility == GDK_VISIBILITY_FULLY_OBSCURED || !window_is_visible())
        return;
    for (CorvaxBlistNode *gnode = list != nullptr ? list->root : nullptr; gnode != nullptr;
         gnode = gnode->next) {
        if (!CORVAX_BLIST_NODE_IS_GROUP(gnode))
            continue;
        for (CorvaxBlistNode *cnode = gnode->child; cnode != nullptr; cnode = cnode->next) {
            if (!CORVAX_BLIST_NODE_IS_CONTACT(cnode))
                continue;
            CorvaxBuddy *buddy = corvax_contact_get_priority_buddy(CORVAX_CONTACT(cnode));
            if (buddy != nullptr && corvax_presence_is_idle(corvax_buddy_get_presence(buddy)))
                moxtel_blist_update_contact(list, &buddy->node);
        }
    }
}

gboolean refresh_timer_cb(gpointer data)
{
    refresh_idle_rows(static_cast<CorvaxBuddyList *>(data));
    return TRUE;
}

gboolean focus_in_cb(GtkWidget *widget, GdkEventFocus *, gpointer)
{
    gtk_blist_focused = TRUE;
    moxtel_set_urgent(GTK_WINDOW(widget), FALSE);
    return FALSE;
}

gboolean focus_out_cb(GtkWidget *, GdkEventFocus *, gpointer)
{
    gtk_blist_focused = FALSE;
    return FALSE;
}

gboolean delete_cb(GtkWidget *, GdkEvent *, gpointer)
{
    if (visibility_manager_count > 0)
        corvax_blist_set_visible(FALSE);
    else
        // Without a tray there is no way back to a hidden list: closing quits, and goes
        // through the same confirmation as Friends > Quit.
        quit_with_confirmation();
    return TRUE;
}

gboolean configure_cb(GtkWidget *w, GdkEventConfigure *event, gpointer)
{
    if (!GTK_WIDGET_VISIBLE(w))
        return FALSE;
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w), &x, &y);

    if (window_state() & GDK_WINDOW_STATE_MAXIMIZED)
        return FALSE;
    if (x == corvax_prefs_get_int("/moxtel/blist/x") &&
        y == corvax_prefs_get_int("/moxtel/blist/y") &&
        event->width == corvax_prefs_get_int("/moxtel/blist/width") &&
        event->height == corvax_prefs_get_int("/moxtel/blist/height"))
        return FALSE;
    if (x + event->width < 0 || y + event->height < 0)
        return FALSE;
    GdkScreen *screen = gtk_widget_get_screen(w);
    if (x > gdk_screen_get_width(screen) || y > gdk_screen_get_height(screen))
        return FALSE;
    if (pref_bool("/moxtel/blist/list_maximized"))
        return FALSE;

    corvax_prefs_set_int("/moxtel/blist/x", x);
    corvax_prefs_set_int("/moxtel/blist/y", y);
    corvax_prefs_set_int("/moxtel/blist/width", event->width);
    corvax_prefs_set_int("/moxtel/blist/height", event->height);
    return FALSE;
}

gboolean visibility_cb(GtkWidget *, GdkEventVisibility *event, gpointer)
{
    GdkVisibilityState old = gtk_blist_visibility;
    gtk_blist_visibility = event->state;
    if (old == GDK_VISIBILITY_FULLY_OBSCURED && event->state != GDK_VISIBILITY_FULLY_OBSCURED)
        refresh_idle_rows(core_list());
    return FALSE;
}

gboolean window_state_cb(GtkWidget *w, GdkEventWindowState *event, gpointer)
{
    if (event->changed_mask & GDK_WINDOW_STATE_WITHDRAWN) {
        if (event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN) {
            corvax_prefs_set_bool("/moxtel/blist/list_visible", FALSE);
        } else {
            corvax_prefs_set_bool("/moxtel/blist/list_visible", TRUE);
            refresh_idle_rows(core_list());
        }
    }
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
        corvax_prefs_set_bool("/moxtel/blist/list_maximized",
                              (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
        if (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) {
            // Minimising sends the list to the tray, but only while there is a tray to get
            // it back from; otherwise it stays an ordinary minimised window.
            if (visibility_manager_count > 0) {
                gtk_widget_hide(w);
                gtk_window_deiconify(GTK_WINDOW(w));
                gtk_widget_hide(w);
            }
        } else {
            refresh_idle_rows(core_list());
        }
    }
    return FALSE;
}

gboolean is_rich_text_view(GtkWidget *widget)
{
    GType imhtml = g_type_from_name("GtkIMHtml");
    return imhtml != 0 && g_type_is_a(G_OBJECT_TYPE(widget), imhtml);
}

gboolean key_press_cb(GtkWidget *widget, GdkEventKey *event, gpointer)
{
    moxtel_blist_tooltip_destroy();
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(widget));
    if (focus != nullptr && (is_rich_text_view(focus) || GTK_IS_ENTRY(focus))) {
        if (gtk_bindings_activate_event(GTK_OBJECT(focus), event))
            return TRUE;
    }
    return FALSE;
}

void show_offline_pref_cb(const char *, CorvaxPrefType, gconstpointer, gpointer)
{
    if (gtkblist == nullptr || gtkblist->treeview == nullptr)
        return;
    CorvaxBlistNode *selected = gtkblist->selected_node;
    moxtel_blist_redo_buddy_list(core_list(), FALSE, FALSE);
    gtk_tree_view_columns_autosize(GTK_TREE_VIEW(gtkblist->treeview));
    GtkTreeIter iter;
    if (selected != nullptr && moxtel_blist_get_iter_from_node(selected, &iter)) {
        GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(gtkblist->treemodel), &iter);
        gtk_tree_selection_select_iter(
            gtk_tree_view_get_selection(GTK_TREE_VIEW(gtkblist->treeview)), &iter);
        gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(gtkblist->treeview), path, nullptr, FALSE,
                                     0, 0);
        gtk_tree_path_free(path);
    }
}

void sort_type_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    moxtel_blist_sort_method_set(static_cast<const char *>(value));
}

void mute_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    GtkWidget *item = menu_item(N_("/Tools/Mute Sounds"));
    if (item != nullptr)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item),
                                       GPOINTER_TO_INT(value) != 0);
}

void sound_method_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    GtkWidget *item = menu_item(N_("/Tools/Mute Sounds"));
    const char *method = static_cast<const char *>(value);
    if (item != nullptr)
        gtk_widget_set_sensitive(item, method == nullptr || strcmp(method, "none") != 0);
}

void build_headline(GtkWidget *vbox)
{
    GtkWidget *ebox = gtk_event_box_new();
    gtk_box_pack_start(GTK_BOX(vbox), ebox, FALSE, FALSE, 0);
    gtkblist->headline_hbox = gtk_hbox_new(FALSE, 3);
    gtk_container_set_border_width(GTK_CONTAINER(gtkblist->headline_hbox), 6);
    gtk_container_add(GTK_CONTAINER(ebox), gtkblist->headline_hbox);
    gtk_widget_set_name(gtkblist->headline_hbox, "gtk-tooltips");

    gtkblist->headline_image = gtk_image_new_from_pixbuf(nullptr);
    gtk_misc_set_alignment(GTK_MISC(gtkblist->headline_image), 0.0, 0);
    gtkblist->headline_label = gtk_label_new(nullptr);
    gtk_widget_set_size_request(gtkblist->headline_label,
                                corvax_prefs_get_int("/moxtel/blist/width") - 25, -1);
    gtk_label_set_line_wrap(GTK_LABEL(gtkblist->headline_label), TRUE);
    gtk_box_pack_start(GTK_BOX(gtkblist->headline_hbox), gtkblist->headline_image, FALSE,
                       FALSE, 0);
    gtk_box_pack_start(GTK_BOX(gtkblist->headline_hbox), gtkblist->headline_label, TRUE, TRUE,
                       0);

    GtkWidget *close = gtk_image_new_from_stock(GTK_STOCK_CLOSE, GTK_ICON_SIZE_MENU);
    close = moxtel_create_small_button(close);
    gtk_widget_set_tooltip_text(close, _("Close"));
    gtk_box_pack_end(GTK_BOX(gtkblist->headline_hbox), close, FALSE, FALSE, 0);
    moxtel_blist_setup_headline(gtkblist, ebox, close);

    gtkblist->headline_close = gtk_widget_render_icon(
        ebox, GTK_STOCK_CLOSE, gtk_icon_size_from_name("moxtel-icon-size-tango-microscopic"),
        nullptr);
    gtkblist->hand_cursor = gdk_cursor_new(GDK_HAND2);
    gtkblist->arrow_cursor = gdk_cursor_new(GDK_LEFT_PTR);
}

void build_go3d_button(GtkWidget *vbox)
{
    GtkWidget *outer = gtk_alignment_new(0.5, 0.5, 1.0, 0);
    GtkWidget *button = gtk_button_new();
    GtkWidget *inner = gtk_alignment_new(0.5, 0.5, 0, 0);
    GtkWidget *box = gtk_hbox_new(FALSE, 5);
    gchar *file = skin_file("icon_3D_24.png");
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(file, nullptr);
    g_free(file);
    if (pixbuf != nullptr) {
        gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf), FALSE, FALSE, 0);
        g_object_unref(pixbuf);
    }
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Go 3D Now!"), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(inner), box);
    gtk_container_add(GTK_CONTAINER(button), inner);
    gtk_container_add(GTK_CONTAINER(outer), button);
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton *, gpointer) { ostrel_go3D(); }),
                     nullptr);
    gtk_box_pack_start(GTK_BOX(vbox), outer, FALSE, FALSE, 0);
}

void set_window_icons()
{
    GList *icons = nullptr;
    for (const char *f : {"icon_friends_16.png", "icon_friends_32.png", "icon_friends_48.png",
                          "icon_friends_64.png", "icon_friends_128.png"}) {
        gchar *file = skin_file(f);
        GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(file, nullptr);
        g_free(file);
        if (pixbuf != nullptr)
            icons = g_list_append(icons, pixbuf);
    }
    if (icons != nullptr) {
        gtk_window_set_icon_list(GTK_WINDOW(gtkblist->window), icons);
        g_list_free_full(icons, g_object_unref);
    }
}

void connect_window_signals(CorvaxBuddyList *list)
{
    void *h = gtkblist;
    corvax_signal_connect(corvax_accounts_get_handle(), "account-enabled", h,
                          CORVAX_CALLBACK(account_changed_cb), gtkblist);
    corvax_signal_connect(corvax_accounts_get_handle(), "account-disabled", h,
                          CORVAX_CALLBACK(account_changed_cb), gtkblist);
    corvax_signal_connect(corvax_accounts_get_handle(), "account-removed", h,
                          CORVAX_CALLBACK(account_removed_cb), gtkblist);
    corvax_signal_connect(corvax_accounts_get_handle(), "account-status-changed", h,
                          CORVAX_CALLBACK(account_status_changed_cb), gtkblist);
    corvax_signal_connect(corvax_accounts_get_handle(), "account-error-changed", h,
                          CORVAX_CALLBACK(account_error_changed_cb), gtkblist);
    corvax_signal_connect(corvax_accounts_get_handle(), "account-actions-changed", h,
                          CORVAX_CALLBACK(account_actions_changed_cb), gtkblist);
    corvax_signal_connect(moxtel_account_get_handle(), "account-modified", h,
                          CORVAX_CALLBACK(account_changed_cb), gtkblist);
    corvax_signal_connect(corvax_connections_get_handle(), "signed-on", h,
                          CORVAX_CALLBACK(connection_changed_cb), gtkblist);
    corvax_signal_connect(corvax_connections_get_handle(), "signed-off", h,
                          CORVAX_CALLBACK(connection_changed_cb), gtkblist);
    corvax_signal_connect(corvax_plugins_get_handle(), "plugin-load", h,
                          CORVAX_CALLBACK(plugin_changed_cb), gtkblist);
    corvax_signal_connect(corvax_plugins_get_handle(), "plugin-unload", h,
                          CORVAX_CALLBACK(plugin_changed_cb), gtkblist);
    corvax_signal_connect(corvax_conversations_get_handle(), "conversation-updated", h,
                          CORVAX_CALLBACK(conversation_updated_cb), gtkblist);
    corvax_signal_connect(corvax_conversations_get_handle(), "deleting-conversation", h,
                          CORVAX_CALLBACK(conversation_deleting_cb), gtkblist);
    corvax_signal_connect(corvax_conversations_get_handle(), "conversation-created", h,
                          CORVAX_CALLBACK(conversation_created_cb), gtkblist);
    (void)list;
}

void blist_show(CorvaxBuddyList *list)
{
    if (gtkblist != nullptr && gtkblist->window != nullptr) {
        corvax_blist_set_visible(pref_bool("/moxtel/blist/list_visible"));
        return;
    }

    gtkblist = static_cast<MoxtelBuddyList *>(list->ui_data);
    g_return_if_fail(gtkblist != nullptr);

    if (gtkblist->priv->current_theme != nullptr)
        g_object_unref(gtkblist->priv->current_theme);
    gtkblist->priv->current_theme = nullptr;
    const char *theme_name = corvax_prefs_get_string("/moxtel/blist/theme");
    if (theme_name != nullptr && *theme_name != '\0') {
        CorvaxTheme *theme = corvax_theme_manager_find_theme(theme_name, "blist");
        if (theme != nullptr)
            gtkblist->priv->current_theme =
                reinterpret_cast<MoxtelBlistTheme *>(g_object_ref(theme));
    }

    gtkblist->empty_avatar = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
    gdk_pixbuf_fill(gtkblist->empty_avatar, 0x00000000);

    gtkblist->window = moxtel_create_window(_("Friends List"), 0, "buddy_list", TRUE);
    GtkWidget *window = gtkblist->window;
    gtk_window_set_policy(GTK_WINDOW(window), TRUE, TRUE, FALSE);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(focus_in_cb), nullptr);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(focus_out_cb), nullptr);
    g_signal_connect(window, "delete_event", G_CALLBACK(delete_cb), nullptr);
    g_signal_connect(window, "configure_event", G_CALLBACK(configure_cb), nullptr);
    g_signal_connect(window, "visibility_notify_event", G_CALLBACK(visibility_cb), nullptr);
    g_signal_connect(window, "window_state_event", G_CALLBACK(window_state_cb), nullptr);
    g_signal_connect(window, "key_press_event", G_CALLBACK(key_press_cb), nullptr);
    gtk_widget_add_events(window, GDK_VISIBILITY_NOTIFY_MASK);

    gtkblist->main_vbox = gtk_vbox_new(FALSE, 0);
    gtk_widget_show(gtkblist->main_vbox);
    gtk_container_add(GTK_CONTAINER(window), gtkblist->main_vbox);

    // Menu bar
    GtkAccelGroup *accel_group = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window), accel_group);
    g_object_unref(accel_group);
    gtkblist->ift = gtk_item_factory_new(GTK_TYPE_MENU_BAR, "<CorvaxMain>", accel_group);
    gtk_item_factory_set_translate_func(gtkblist->ift, item_factory_translate, nullptr, nullptr);
    gtk_item_factory_create_items(gtkblist->ift, G_N_ELEMENTS(blist_menu), blist_menu, nullptr);
    moxtel_load_accels();
    g_signal_connect(accel_group, "accel-changed", G_CALLBACK(moxtel_save_accels_cb), nullptr);
    set_menu_pictures();
    GtkWidget *menubar = gtk_item_factory_get_widget(gtkblist->ift, "<CorvaxMain>");
    gtkblist->menutray = moxtel_menu_tray_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menubar), gtkblist->menutray);
    gtk_widget_show(gtkblist->menutray);
    gtk_widget_show(menubar);
    gtk_box_pack_start(GTK_BOX(gtkblist->main_vbox), menubar, FALSE, FALSE, 0);

    // Pages: the welcome text, then the friends
    gtkblist->notebook = gtk_notebook_new();
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(gtkblist->notebook), FALSE);
    gtk_notebook_set_show_border(GTK_NOTEBOOK(gtkblist->notebook), FALSE);
    gtk_box_pack_start(GTK_BOX(gtkblist->main_vbox), gtkblist->notebook, TRUE, TRUE, 0);

    GtkWidget *label = gtk_label_new(nullptr);
    gtk_widget_set_size_request(label, corvax_prefs_get_int("/moxtel/blist/width") - 12, -1);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_misc_set_alignment(GTK_MISC(label), 0.5, 0.2);
    gchar *welcome = g_markup_printf_escaped(
        _("<span weight='bold' size='larger'>Welcome to %s!</span>\n\nYou have not signed in. "
          "Please right click the Ostrel tray icon at the right side of your taskbar then "
          "select \"Sign-In\"."),
        _("Ostrel"));
    gtk_label_set_markup(GTK_LABEL(label), welcome);
    g_free(welcome);
    gtk_notebook_append_page(GTK_NOTEBOOK(gtkblist->notebook), label, nullptr);

    gtkblist->vbox = gtk_vbox_new(FALSE, 0);
    gtk_notebook_append_page(GTK_NOTEBOOK(gtkblist->notebook), gtkblist->vbox, nullptr);
    gtk_widget_show_all(gtkblist->notebook);
    schedule_page_choice();

    build_headline(gtkblist->vbox);

    // The tree
    gtkblist->treemodel = gtk_tree_store_new(
        BLIST_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_STRING,
        G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF, G_TYPE_BOOLEAN, G_TYPE_POINTER, GDK_TYPE_COLOR,
        G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF,
        G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF, G_TYPE_BOOLEAN);
    moxtel_blist_rows_index_attach(gtkblist->treemodel);

    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_NONE);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtkblist->treeview = gtk_tree_view_new_with_model(GTK_TREE_MODEL(gtkblist->treemodel));
    gtk_widget_set_name(gtkblist->treeview, "moxtel_blist_treeview");
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(gtkblist->treeview), FALSE);
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(gtkblist->treeview), TRUE);
    gtk_tree_view_set_search_column(GTK_TREE_VIEW(gtkblist->treeview), NAME_COLUMN);
    moxtel_blist_tree_setup(gtkblist);
    g_signal_connect(gtkblist->treeview, "popup-menu", G_CALLBACK(moxtel_blist_popup_menu_cb),
                     nullptr);
    moxtel_tooltip_setup_for_treeview(gtkblist->treeview, gtkblist, moxtel_blist_create_tooltip,
                                      nullptr);

    // An invisible first column takes the toolkit's own expander arrows.
    GtkTreeViewColumn *expander_column = gtk_tree_view_column_new();
    gtk_tree_view_append_column(GTK_TREE_VIEW(gtkblist->treeview), expander_column);
    gtk_tree_view_column_set_visible(expander_column, FALSE);
    gtk_tree_view_set_expander_column(GTK_TREE_VIEW(gtkblist->treeview), expander_column);

    gtkblist->text_column = gtk_tree_view_column_new();
    gtk_tree_view_append_column(GTK_TREE_VIEW(gtkblist->treeview), gtkblist->text_column);
    moxtel_blist_build_layout(gtkblist);

    gtk_container_add(GTK_CONTAINER(sw), gtkblist->treeview);
    gtk_box_pack_start(GTK_BOX(gtkblist->vbox), sw, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtkblist->vbox), gtk_hseparator_new(), FALSE, FALSE, 0);

    gtkblist->scrollbook = moxtel_scroll_book_new();
    gtk_box_pack_start(GTK_BOX(gtkblist->vbox), gtkblist->scrollbook, FALSE, FALSE, 0);
    gtkblist->error_buttons = gtk_vbox_new(FALSE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(gtkblist->error_buttons), 0);
    gtk_box_pack_start(GTK_BOX(gtkblist->vbox), gtkblist->error_buttons, FALSE, FALSE, 0);
    gtkblist->priv->error_scrollbook = moxtel_scroll_book_new();
    gtk_box_pack_start(GTK_BOX(gtkblist->error_buttons), gtkblist->priv->error_scrollbook, FALSE,
                       FALSE, 0);

    build_go3d_button(gtkblist->vbox);
    gtkblist->statusbox = moxtel_status_box_new();
    g_object_add_weak_pointer(G_OBJECT(gtkblist->statusbox),
                              reinterpret_cast<gpointer *>(&gtkblist->statusbox));
    g_object_set(gtkblist->statusbox, "iconsel", FALSE, NULL);
    gtk_widget_set_name(gtkblist->statusbox, "moxtel_blist_statusbox");
    gtk_container_set_border_width(GTK_CONTAINER(gtkblist->statusbox), 3);
    gtk_box_pack_start(GTK_BOX(gtkblist->vbox), gtkblist->statusbox, FALSE, TRUE, 0);
    gtk_widget_show(gtkblist->statusbox);

    GtkWidget *mute = menu_item(N_("/Tools/Mute Sounds"));
    if (mute != nullptr) {
        // The sounds module registers these; without it there is nothing to mute.
        bool sounds = corvax_prefs_exists("/moxtel/sound/mute");
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mute),
                                       sounds && pref_bool("/moxtel/sound/mute"));
        const char *method = corvax_prefs_exists("/moxtel/sound/method")
                                 ? corvax_prefs_get_string("/moxtel/sound/method")
                                 : nullptr;
        gtk_widget_set_sensitive(mute, sounds && (method == nullptr || strcmp(method, "none") != 0));
    }
    update_menu_sensitivity();

    set_window_icons();

    moxtel_blist_redo_buddy_list(list, FALSE, TRUE);
    restore_position();
    gtk_widget_show_all(gtkblist->vbox);
    gtk_widget_realize(window);
    corvax_blist_set_visible(pref_bool("/moxtel/blist/list_visible"));
    ostrel_initMoxtelWindow(GTK_WINDOW(window), OSTREL_WINDOW_BLIST);

    moxtel_blist_update_refresh_timeout();

    void *h = moxtel_blist_get_handle();
    for (const char *pref :
         {"/moxtel/blist/show_buddy_icons", "/moxtel/blist/show_empty_groups",
          "/moxtel/blist/show_idle_time", "/moxtel/blist/show_offline_buddies",
          "/moxtel/blist/show_protocol_icons"})
        corvax_prefs_connect_callback(h, pref, show_offline_pref_cb, nullptr);
    corvax_prefs_connect_callback(h, "/moxtel/blist/sort_type", sort_type_pref_cb, nullptr);
    corvax_prefs_connect_callback(h, "/moxtel/sound/mute", mute_pref_cb, nullptr);
    corvax_prefs_connect_callback(h, "/moxtel/sound/method", sound_method_pref_cb, nullptr);

    connect_window_signals(list);
    gtk_widget_hide(gtkblist->headline_hbox);
    for (GList *l = corvax_accounts_get_all(); l != nullptr; l = l->next) {
        auto *account = static_cast<CorvaxAccount *>(l->data);
        if (const CorvaxConnectionErrorInfo *err = corvax_account_get_current_error(account))
            account_error_changed_cb(account, nullptr, err, gtkblist);
    }

    corvax_signal_emit(moxtel_blist_get_handle(), "gtkblist-created", list);
}

void blist_set_visible(CorvaxBuddyList *list, gboolean show)
{
    if (gtkblist == nullptr || gtkblist->window == nullptr)
        return;
    GtkWindow *window = GTK_WINDOW(gtkblist->window);
    if (show) {
        if (window_state() & GDK_WINDOW_STATE_ICONIFIED) {
            restore_position();
            gtk_window_present(window);
        } else {
            if (!GTK_WIDGET_VISIBLE(gtkblist->window))
                corvax_signal_emit(moxtel_blist_get_handle(), "gtkblist-unhiding", gtkblist);
            restore_position();
            gtk_window_present(window);
        }
    } else {
        if (visibility_manager_count > 0) {
            corvax_signal_emit(moxtel_blist_get_handle(), "gtkblist-hiding", gtkblist);
            gtk_widget_hide(gtkblist->window);
        } else {
            if (!GTK_WIDGET_VISIBLE(gtkblist->window))
                gtk_widget_show(gtkblist->window);
            gtk_window_iconify(window);
        }
    }
}

void blist_new_list(CorvaxBuddyList *list)
{
    auto *rec = g_new0(MoxtelBuddyList, 1);
    rec->priv = g_new0(MoxtelBuddyListPrivate, 1);
    rec->connection_errors = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr,
                                                   g_free);
    list->ui_data = rec;
}

void blist_new_node(CorvaxBlistNode *node)
{
    node->ui_data = g_new0(MoxtelBlistNode, 1);
}

void blist_update(CorvaxBuddyList *list, CorvaxBlistNode *node)
{
    if (list != nullptr)
        gtkblist = static_cast<MoxtelBuddyList *>(list->ui_data);
    if (gtkblist == nullptr || gtkblist->treeview == nullptr || node == nullptr)
        return;
    moxtel_blist_node_record(node);

    switch (corvax_blist_node_get_type(node)) {
    case CORVAX_BLIST_CONTACT_NODE:
        corvax_debug_misc(BLIST_CAT, "moxtel_blist_update_contact\n");
        moxtel_blist_update_contact(list, node);
        break;
    case CORVAX_BLIST_GROUP_NODE:
        moxtel_blist_update_group(list, node);
        break;
    case CORVAX_BLIST_BUDDY_NODE:
        corvax_debug_misc(BLIST_CAT, "moxtel_blist_update_buddy\n");
        moxtel_blist_update_buddy(list, node, TRUE);
        break;
    case CORVAX_BLIST_CHAT_NODE:
        update_chat(list, node);
        break;
    default:
        break;
    }
}

void free_node_record(CorvaxBlistNode *node);

void blist_remove(CorvaxBuddyList *list, CorvaxBlistNode *node)
{
    corvax_request_close_with_handle(node);
    moxtel_blist_tree_node_removed(node);
    moxtel_blist_hide_node(list, node, TRUE);
    if (node->parent != nullptr)
        blist_update(list, node->parent);

    free_node_record(node);
}

void free_node_record(CorvaxBlistNode *node)
{
    auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
    if (rec == nullptr)
        return;
    if (rec->recent_signonoff_timer > 0)
        corvax_timeout_remove((guint)rec->recent_signonoff_timer);
    corvax_signals_disconnect_by_handle(rec);
    if (gtkblist != nullptr)
        moxtel_blist_rows_index_forget(node);
    group_rows.erase(node);
    g_free(rec->row);
    g_free(rec);
    node->ui_data = nullptr;
}

void blist_destroy(CorvaxBuddyList *list)
{
    if (list == nullptr || list->ui_data != gtkblist || gtkblist == nullptr) {
        g_critical("%s: assertion '%s' failed", G_STRFUNC, "list->ui_data == gtkblist");
        return;
    }
    corvax_signals_disconnect_by_handle(gtkblist);
    moxtel_blist_tree_teardown();
    moxtel_blist_menu_teardown();
    // The core frees its nodes after this without asking the window again.
    for (CorvaxBlistNode *node = list->root; node != nullptr;
         node = corvax_blist_node_next(node, TRUE))
        free_node_record(node);

    if (gtkblist->headline_close != nullptr)
        g_object_unref(gtkblist->headline_close);
    if (gtkblist->headline_destroy != nullptr)
        gtkblist->headline_destroy(gtkblist->headline_data);
    gtkblist->headline_destroy = nullptr;
    if (gtkblist->window != nullptr)
        gtk_widget_destroy(gtkblist->window);
    moxtel_tooltip_destroy();
    if (gtkblist->refresh_timer != 0)
        corvax_timeout_remove(gtkblist->refresh_timer);
    if (page_choice_timer != 0) {
        corvax_timeout_remove(page_choice_timer);
        page_choice_timer = 0;
    }
    g_hash_table_destroy(gtkblist->connection_errors);
    moxtel_blist_rows_index_clear();
    if (gtkblist->treemodel != nullptr)
        g_object_unref(gtkblist->treemodel);
    if (gtkblist->ift != nullptr)
        g_object_unref(gtkblist->ift);
    if (gtkblist->empty_avatar != nullptr)
        g_object_unref(gtkblist->empty_avatar);
    if (gtkblist->hand_cursor != nullptr)
        gdk_cursor_unref(gtkblist->hand_cursor);
    if (gtkblist->arrow_cursor != nullptr)
        gdk_cursor_unref(gtkblist->arrow_cursor);
    if (gtkblist->priv->current_theme != nullptr)
        g_object_unref(gtkblist->priv->current_theme);
    g_free(gtkblist->priv);
    g_free(gtkblist);
    gtkblist = nullptr;
    list->ui_data = nullptr;
    corvax_prefs_disconnect_by_handle(moxtel_blist_get_handle());
}

gboolean autojoin_cb(CorvaxConnection *gc, gpointer)
{
    CorvaxAccount *account = corvax_connection_get_account(gc);
    CorvaxBuddyList *list = core_list();
    for (CorvaxBlistNode *gnode = list != nullptr ? list->root : nullptr; gnode != nullptr;
         gnode = gnode->next) {
        if (!CORVAX_BLIST_NODE_IS_GROUP(gnode))
            continue;
        for (CorvaxBlistNode *cnode = gnode->child; cnode != nullptr; cnode = cnode->next) {
            if (!CORVAX_BLIST_NODE_IS_CHAT(cnode))
                continue;
            CorvaxChat *chat = CORVAX_CHAT(cnode);
            if (corvax_chat_get_account(chat) != account)
                continue;
            if (corvax_blist_node_get_bool(cnode, "gtk-autojoin") ||
                corvax_blist_node_get_string(cnode, "gtk-autojoin") != nullptr)
                serv_join_chat(gc, corvax_chat_get_components(chat));
        }
    }
    return TRUE;
}

CorvaxBlistUiOps blist_ui_ops = {
    blist_new_list,
    blist_new_node,
    blist_show,
    blist_update,
    blist_remove,
    blist_destroy,
    blist_set_visible,
    moxtel_blist_request_add_buddy,
    moxtel_blist_request_add_chat,
    moxtel_blist_request_add_group,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

// -------------------------------------------------------------------------------------------------
// Shared with the sibling modules

void moxtel_blist_update_node(CorvaxBlistNode *node) { blist_update(nullptr, node); }
void moxtel_blist_free_node_record(CorvaxBlistNode *node) { free_node_record(node); }

MoxtelBuddyList *moxtel_blist_record(void) { return gtkblist; }
void moxtel_blist_set_record(MoxtelBuddyList *rec) { gtkblist = rec; }

MoxtelBlistNode *moxtel_blist_node_record(CorvaxBlistNode *node)
{
    if (node->ui_data == nullptr)
        blist_new_node(node);
    return static_cast<MoxtelBlistNode *>(node->ui_data);
}

gboolean moxtel_blist_get_iter_from_node(CorvaxBlistNode *node, GtkTreeIter *iter)
{
    auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
    if (rec == nullptr)
        return FALSE;
    if (gtkblist == nullptr || gtkblist->treemodel == nullptr) {
        corvax_debug_error(BLIST_CAT,
                           "get_iter_from_node was called, but we don't seem to have a blist\n");
        return FALSE;
    }
    if (rec->row == nullptr)
        return FALSE;
    *iter = *rec->row;
    return TRUE;
}

gboolean moxtel_blist_buddy_is_displayable(CorvaxBuddy *buddy)
{
    if (buddy == nullptr)
        return FALSE;
    if (!corvax_account_is_connected(corvax_buddy_get_account(buddy)))
        return FALSE;
    auto *rec = static_cast<MoxtelBlistNode *>(buddy->node.ui_data);
    return corvax_presence_is_online(corvax_buddy_get_presence(buddy)) ||
           (rec != nullptr && rec->recent_signonoff) ||
           pref_bool("/moxtel/blist/show_offline_buddies") ||
           corvax_blist_node_get_bool(&buddy->node, "show_offline");
}

gboolean moxtel_blist_insert_node(CorvaxBuddyList *list, CorvaxBlistNode *node,
                                  GtkTreeIter *iter)
{
    GtkTreeIter parent_iter = {};
    if (node->parent != nullptr && !moxtel_blist_get_iter_from_node(node->parent, &parent_iter))
        return FALSE;

    GtkTreeModel *model = GTK_TREE_MODEL(gtkblist->treemodel);
    GtkTreeIter cur;
    GtkTreeIter *curptr = nullptr;
    if (moxtel_blist_get_iter_from_node(node, &cur)) {
        // A row cannot change its parent in a tree store: a node whose parent changed
        // under it gets a new row instead.
        GtkTreeIter row_parent;
        gboolean has_parent = gtk_tree_model_iter_parent(model, &row_parent, &cur);
        gboolean same = node->parent != nullptr
                            ? (has_parent && row_parent.user_data == parent_iter.user_data)
                            : !has_parent;
        if (same)
            curptr = &cur;
        else
            remove_row(node, &cur);
    }

    moxtel_blist_place_node(node, list, parent_iter, curptr, iter);

    MoxtelBlistNode *rec = moxtel_blist_node_record(node);
    if (rec->row == nullptr)
        rec->row = g_new(GtkTreeIter, 1);
    *rec->row = *iter;

    if (!editing_blist) {
        // A row that shows the node already is not written again (each write has the tree
        // measure the row anew).
        CorvaxBlistNode *shown = nullptr;
        if (curptr != nullptr)
            gtk_tree_model_get(model, iter, NODE_COLUMN, &shown, -1);
        if (shown != node)
            set_row_node(iter, node);
    }

    CorvaxBlistNode *parent = node->parent;
    if (parent != nullptr) {
        gboolean expand =
            (CORVAX_BLIST_NODE_IS_GROUP(parent) &&
             !corvax_blist_node_get_bool(parent, "collapsed")) ||
            (CORVAX_BLIST_NODE_IS_CONTACT(parent) && contact_is_expanded(parent));
        if (expand) {
            GtkTreePath *ppath = gtk_tree_model_get_path(model, &parent_iter);
            gtk_tree_view_expand_row(GTK_TREE_VIEW(gtkblist->treeview), ppath, FALSE);
            gtk_tree_path_free(ppath);
        }
    }
    return TRUE;
}

void moxtel_blist_hide_node(CorvaxBuddyList *list, CorvaxBlistNode *node, gboolean update)
{
    auto *rec = static_cast<MoxtelBlistNode *>(node->ui_data);
    if (rec == nullptr || rec->row == nullptr || gtkblist == nullptr)
        return;
    GtkTreeIter iter;
    if (moxtel_blist_get_iter_from_node(node, &iter)) {
        remove_row(node, &iter);
        if (update && (CORVAX_BLIST_NODE_IS_CONTACT(node) || CORVAX_BLIST_NODE_IS_BUDDY(node) ||
                       CORVAX_BLIST_NODE_IS_CHAT(node)))
            blist_update(list, node->parent);
    }
    forget_row(node);
}

void moxtel_blist_update_group(CorvaxBuddyList *list, CorvaxBlistNode *node)
{
    if (node == nullptr) {
        g_critical("%s: assertion '%s' failed", G_STRFUNC, "node != NULL");
        return;
    }
    if (editing_blist)
        return;
    CorvaxBlistNode *gnode = group_of(node);
    if (gnode == nullptr || !CORVAX_BLIST_NODE_IS_GROUP(gnode))
        return;
    CorvaxGroup *group = CORVAX_GROUP(gnode);
    auto *rec = static_cast<MoxtelBlistNode *>(gnode->ui_data);
    int flags = rec != nullptr ? rec->conv.flags : 0;

    gboolean show_offline = pref_bool("/moxtel/blist/show_offline_buddies");
    // Counting walks the group, so it is left for last: a presence group shows anyway, and
    // only a theme has a background that depends on the count.
    auto count = [&] {
        return show_offline ? corvax_blist_get_group_size(group, FALSE)
                            : corvax_blist_get_group_online_count(group);
    };
    gboolean show = (flags & MOXTEL_BLIST_GROUP_IS_VISIBLE) &&
                    ((flags & MOXTEL_BLIST_GROUP_IS_BUILTIN) ||
                     pref_bool("/moxtel/blist/show_empty_groups") ||
                     (CORVAX_BLIST_NODE_IS_BUDDY(node) &&
                      moxtel_blist_buddy_is_displayable(CORVAX_BUDDY(node))) ||
                     count() > 0 || (!show_offline && group_has_shown_offline_buddy(gnode)));
    if (!show) {
        moxtel_blist_hide_node(list, gnode, TRUE);
        return;
    }

    gboolean had_row = row_is_valid(rec);
    GtkTreeIter iter;
    if (!moxtel_blist_insert_node(list, gnode, &iter))
        return;

    GtkTreeModel *model = GTK_TREE_MODEL(gtkblist->treemodel);
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    gboolean expanded = gtk_tree_view_row_expanded(GTK_TREE_VIEW(gtkblist->treeview), path);
    gtk_tree_path_free(path);

    GdkPixbuf *avatar = pref_bool("/moxtel/blist/show_buddy_icons")
                            ? moxtel_blist_get_buddy_icon(gnode, TRUE, TRUE)
                            : nullptr;
    // Every change of a friend updates their group: a group row written with the same name
    // and state, in the built-in look and without a picture, stays as it is (none of its
    // other cells depends on anything else then).
    GroupRow &shown = group_rows[gnode];
    GroupRow now{corvax_group_get_name(group), expanded, gtkblist->selected_node == gnode,
                 moxtel_blist_get_theme()};
    if (had_row && avatar == nullptr && now.theme == nullptr && shown.written && !shown.had_avatar &&
        shown.same_look(now))
        return;
    shown = now;
    shown.written = true;
    shown.had_avatar = avatar != nullptr;
    gchar *title = moxtel_get_group_title(gnode, expanded);
    GdkColor *bgcolor = nullptr;
    if (MoxtelBlistTheme *theme = moxtel_blist_get_theme())
        bgcolor = corvax_blist_node_get_bool(gnode, "collapsed") || count() < 1
                      ? moxtel_blist_theme_get_collapsed_background_color(theme)
                      : moxtel_blist_theme_get_expanded_background_color(theme);
    gtk_tree_store_set(gtkblist->treemodel, &iter,
                       STATUS_ICON_VISIBLE_COLUMN, FALSE,
                       STATUS_ICON_COLUMN, NULL,
                       NAME_COLUMN, title,
                       NODE_COLUMN, gnode,
                       BGCOLOR_COLUMN, bgcolor,
                       GROUP_EXPANDER_COLUMN, TRUE,
                       GROUP_EXPANDER_VISIBLE_COLUMN, TRUE,
                       CONTACT_EXPANDER_VISIBLE_COLUMN, FALSE,
                       BUDDY_ICON_COLUMN, avatar,
                       BUDDY_ICON_VISIBLE_COLUMN, avatar != nullptr,
                       IDLE_VISIBLE_COLUMN, FALSE,
                       EMBLEM_VISIBLE_COLUMN, FALSE,
                       -1);
    g_free(title);
    if (avatar != nullptr)
        g_object_unref(avatar);
}

void moxtel_blist_update_contact(CorvaxBuddyList *list, CorvaxBlistNode *node)
{
    if (editing_blist)
        return;
    CorvaxBlistNode *cnode = CORVAX_BLIST_NODE_IS_BUDDY(node) ? node->parent : node;
    if (cnode == nullptr || !CORVAX_BLIST_NODE_IS_CONTACT(cnode)) {
        g_critical("%s: assertion '%s' failed", G_STRFUNC, "CORVAX_BLIST_NODE_IS_CONTACT(cnode)");
        return;
    }

    moxtel_blist_update_group(list, node);

    CorvaxBuddy *buddy = corvax_contact_get_priority_buddy(CORVAX_CONTACT(cnode));
    if (!moxtel_blist_buddy_is_displayable(buddy)) {
        moxtel_blist_hide_node(list, cnode, TRUE);
        return;
    }

    GtkTreeIter iter;
    if (!moxtel_blist_insert_node(list, cnode, &iter))
        return;

    if (contact_is_expanded(cnode))
        fill_expanded_contact_row(cnode, &iter);
    else
        fill_buddy_row(buddy, &iter, cnode);
}

void moxtel_blist_update_buddy(CorvaxBuddyList *list, CorvaxBlistNode *node,
                               gboolean status_change)
{
    if (node == nullptr || !CORVAX_BLIST_NODE_IS_BUDDY(node)) {
        g_critical("%s: assertion '%s' failed", G_STRFUNC, "CORVAX_BLIST_NODE_IS_BUDDY(node)");
        return;
    }
    if (updating_buddy_node || node->parent == nullptr)
        return;
    updating_buddy_node = TRUE;

    MoxtelBlistNode *rec = moxtel_blist_node_record(node);
    gboolean had_row = row_is_valid(rec);

    moxtel_blist_update_contact(list, node);

    CorvaxBuddy *buddy = CORVAX_BUDDY(node);
    if (contact_is_expanded(node->parent) && moxtel_blist_buddy_is_displayable(buddy)) {
        GtkTreeIter iter;
        if (!moxtel_blist_insert_node(list, node, &iter)) {
            updating_buddy_node = FALSE;
            return;
        }
        fill_buddy_row(buddy, &iter, node);
    } else {
        moxtel_blist_hide_node(list, node, TRUE);
    }

    if (!had_row && moxtel_blist_is_loading())
        corvax_blist_node_set_bool(node, "already_in_world", FALSE);

    if (!had_row || status_change)
        moxtel_blist_update_presence_groups(corvax_buddy_get_contact(buddy));

    updating_buddy_node = FALSE;
}

void moxtel_blist_redo_buddy_list(CorvaxBuddyList *list, gboolean remove, gboolean rerender)
{
    if (gtkblist == nullptr || gtkblist->treeview == nullptr || list == nullptr)
        return;
    for (CorvaxBlistNode *node = list->root; node != nullptr;
         node = corvax_blist_node_next(node, FALSE)) {
        if (remove && !CORVAX_BLIST_NODE_IS_GROUP(node))
            moxtel_blist_hide_node(list, node, FALSE);
        if (CORVAX_BLIST_NODE_IS_BUDDY(node))
            moxtel_blist_update_buddy(list, node, rerender);
        else if (CORVAX_BLIST_NODE_IS_CHAT(node) || CORVAX_BLIST_NODE_IS_GROUP(node))
            blist_update(list, node);
    }
}

gboolean moxtel_blist_conv_is_hidden(CorvaxConversation *conv)
{
    auto *gtkconv = static_cast<MoxtelConversation *>(conv->ui_data);
    // A conversation without a pane is out of sight as much as a hidden one.
    return gtkconv == nullptr ||
           moxtel_conv_is_hidden(gtkconv);
}

CorvaxConversation *moxtel_blist_buddy_conversation(CorvaxBuddy *buddy)
{
    auto *rec = static_cast<MoxtelBlistNode *>(buddy->node.ui_data);
    if (rec != nullptr && rec->conv.conv != nullptr)
        return rec->conv.conv;
    return corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM,
                                                 corvax_buddy_get_name(buddy),
                                                 corvax_buddy_get_account(buddy));
}

// -------------------------------------------------------------------------------------------------
// Exported

extern "C" {

CorvaxBlistUiOps *moxtel_blist_get_ui_ops(void) { return &blist_ui_ops; }

MoxtelBuddyList *moxtel_blist_get_default_gtk_blist(void)
{
    return gtkblist != nullptr && gtkblist->window != nullptr ? gtkblist : nullptr;
}

void *moxtel_blist_get_handle(void) { return &blist_handle_storage; }

void moxtel_blist_refresh(CorvaxBuddyList *list)
{
    moxtel_blist_redo_buddy_list(list, FALSE, TRUE);
}

gboolean moxtel_blist_node_is_contact_expanded(CorvaxBlistNode *node)
{
    if (node != nullptr && CORVAX_BLIST_NODE_IS_BUDDY(node))
        node = node->parent;
    if (node == nullptr || !CORVAX_BLIST_NODE_IS_CONTACT(node)) {
        g_critical("%s: assertion '%s' failed", G_STRFUNC, "CORVAX_BLIST_NODE_IS_CONTACT(node)");
        return FALSE;
    }
    return contact_is_expanded(node);
}

void moxtel_blist_toggle_visibility(void)
{
    if (gtkblist == nullptr || gtkblist->window == nullptr)
        return;
    if (!GTK_WIDGET_VISIBLE(gtkblist->window)) {
        corvax_blist_set_visible(TRUE);
        return;
    }
    gboolean iconified = (window_state() & GDK_WINDOW_STATE_ICONIFIED) != 0;
    gboolean obscured = gtk_blist_visibility != GDK_VISIBILITY_UNOBSCURED;
    if (iconified || (obscured && !gtk_blist_focused))
        corvax_blist_set_visible(TRUE);
    else
        corvax_blist_set_visible(FALSE);
}

void moxtel_blist_visibility_manager_add(void)
{
    visibility_manager_count++;
    corvax_debug_info(BLIST_CAT, "added visibility manager: %d\n", visibility_manager_count);
}

void moxtel_blist_visibility_manager_remove(void)
{
    if (visibility_manager_count > 0)
        visibility_manager_count--;
    if (visibility_manager_count == 0)
        corvax_blist_set_visible(TRUE);
    corvax_debug_info(BLIST_CAT, "removed visibility manager: %d\n", visibility_manager_count);
}

void moxtel_blist_update_refresh_timeout(void)
{
    if (gtkblist == nullptr)
        return;
    // One timer at a time: a second arm replaces the first.
    if (gtkblist->refresh_timer != 0)
        corvax_timeout_remove(gtkblist->refresh_timer);
    gtkblist->refresh_timer = corvax_timeout_add_seconds(30, refresh_timer_cb, core_list());
}

void moxtel_blist_set_theme(MoxtelBlistTheme *theme)
{
    corvax_prefs_set_string("/moxtel/blist/theme",
                            theme != nullptr ? corvax_theme_get_name(reinterpret_cast<CorvaxTheme *>(theme)) : "");
    if (gtkblist == nullptr)
        return;
    if (gtkblist->priv->current_theme != nullptr)
        g_object_unref(gtkblist->priv->current_theme);
    gtkblist->priv->current_theme =
        theme != nullptr ? static_cast<MoxtelBlistTheme *>(g_object_ref(theme)) : nullptr;
    if (gtkblist->text_column != nullptr)
        moxtel_blist_build_layout(gtkblist);
    moxtel_blist_refresh(core_list());
}

MoxtelBlistTheme *moxtel_blist_get_theme(void)
{
    return gtkblist != nullptr ? gtkblist->priv->current_theme : nullptr;
}

void moxtel_blist_update_accounts_menu(void) {}
void moxtel_blist_update_plugin_actions(void) {}
void moxtel_blist_update_sort_methods(void) {}

void moxtel_blist_init(void)
{
    void *h = moxtel_blist_get_handle();
    moxtel_blist_emblems_init();

    corvax_prefs_add_none("/moxtel/blist");
    corvax_prefs_add_bool("/moxtel/blist/show_buddy_icons", TRUE);
    corvax_prefs_add_bool("/moxtel/blist/show_empty_groups", FALSE);
    corvax_prefs_add_bool("/moxtel/blist/show_idle_time", TRUE);
    corvax_prefs_add_bool("/moxtel/blist/show_offline_buddies", TRUE);
    corvax_prefs_add_bool("/moxtel/blist/show_protocol_icons", FALSE);
    corvax_prefs_add_bool("/moxtel/blist/list_visible", FALSE);
    corvax_prefs_add_bool("/moxtel/blist/list_maximized", FALSE);
    corvax_prefs_add_string("/moxtel/blist/sort_type", "alphabetical");
    corvax_prefs_add_int("/moxtel/blist/x", 0);
    corvax_prefs_add_int("/moxtel/blist/y", 0);
    corvax_prefs_add_int("/moxtel/blist/width", 250);
    corvax_prefs_add_int("/moxtel/blist/height", 405);
    corvax_prefs_add_string("/moxtel/blist/theme", "");

    auto *loader = static_cast<CorvaxThemeLoader *>(
        g_object_new(MOXTEL_TYPE_BLIST_THEME_LOADER, "type", "blist", NULL));
    corvax_theme_manager_register_type(loader);
    g_object_unref(loader);

    corvax_signal_register(h, "gtkblist-hiding", corvax_marshal_VOID__POINTER, nullptr, 1,
                           corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_BLIST));
    corvax_signal_register(h, "gtkblist-unhiding", corvax_marshal_VOID__POINTER, nullptr, 1,
                           corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_BLIST));
    corvax_signal_register(h, "gtkblist-created", corvax_marshal_VOID__POINTER, nullptr, 1,
                           corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_BLIST));
    corvax_signal_register(h, "drawing-tooltip", corvax_marshal_VOID__POINTER_POINTER_UINT,
                           nullptr, 3,
                           corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_BLIST_NODE),
                           corvax_value_new_outgoing(CORVAX_TYPE_BOXED, "GString *"),
                           corvax_value_new(CORVAX_TYPE_BOOLEAN));
    corvax_signal_register(h, "drawing-buddy", corvax_marshal_POINTER__POINTER,
                           corvax_value_new(CORVAX_TYPE_STRING), 1,
                           corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_BLIST_BUDDY));
    corvax_signal_register(h, "quiting", corvax_marshal_BOOLEAN__POINTER,
                           corvax_value_new(CORVAX_TYPE_BOOLEAN), 1,
                           corvax_value_new(CORVAX_TYPE_POINTER));

    corvax_signal_connect(corvax_blist_get_handle(), "buddy-signed-on", h,
                          CORVAX_CALLBACK(buddy_signonoff_cb), nullptr);
    corvax_signal_connect(corvax_blist_get_handle(), "buddy-signed-off", h,
                          CORVAX_CALLBACK(buddy_signonoff_cb), nullptr);
    corvax_signal_connect(corvax_blist_get_handle(), "buddy-privacy-changed", h,
                          CORVAX_CALLBACK(buddy_privacy_changed_cb), nullptr);
    corvax_signal_connect_priority(corvax_connections_get_handle(), "autojoin", h,
                                   CORVAX_CALLBACK(autojoin_cb), nullptr, 9999);
}

void moxtel_blist_uninit(void)
{
    void *h = moxtel_blist_get_handle();
    moxtel_blist_emblems_uninit();
    CorvaxThemeLoader *loader = corvax_theme_manager_get_loader("blist");
    if (loader != nullptr && MOXTEL_IS_BLIST_THEME_LOADER(loader))
        corvax_theme_manager_unregister_type(loader);
    corvax_signals_unregister_by_instance(h);
    corvax_signals_disconnect_by_handle(h);
    corvax_prefs_disconnect_by_handle(h);
    if (pending_menu != nullptr)
        gtk_widget_destroy(pending_menu);
}

} // extern "C"

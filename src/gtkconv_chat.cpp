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
/* The chat pane's user list: the participants with their roles and their number beside the
 * history, kept in step with the core's chat operations and the buddy list; the participant
 * menu (web profile, friend request, private message, ignore) for the list and the history;
 * and the topic entry. */

#include "gtkconv-private.h"

#include <glib/gi18n-lib.h>

#include <corvax/debug.h>
#include <corvax/signals.h>
#include <corvax/util.h>
#include <corvax/vexo.h>

#include "gtkblist.h"
#include "gtkdialogs.h"
#include "gtkimhtml.h"
#include "gtkstock.h"
#include "gtktooltip.h"
#include "gtkutils.h"
#include "ostrel/config.h"
#include "ostrel/oaccount.h"
#include "ostrel/ostrel.h"
#include "ostrel/ostrel_util.h"
#include "ostrel/yebweb.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Written by list_box_allocate_cb, in pixels; 0 means that no real width has been measured yet.
constexpr const char *kUserlistWidthPref = "/moxtel/conversations/chat/userlist_width";

// The participant menu of the moment and the builder that made it (none for the empty menu,
// which this module holds itself).
GtkBuilder *chat_builder = nullptr;
GtkWidget *chat_menu = nullptr;

// The list widget owns the model, so the returned pointer is borrowed and must not be released. It
// is null while the pane has no list, and callers treat that as nothing to update.
GtkListStore *user_store(MoxtelConversation *gtkconv)
{
    GtkWidget *list = gtkconv->u.chat->list;
    return list != nullptr ? GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(list))) : nullptr;
}

// Compares addresses only and never looks inside conv, so it can be asked about a pointer whose
// conversation may already be gone. Code that kept such a pointer across a user action has to pass
// this test before using it.
bool conversation_exists(CorvaxConversation *conv)
{
    return conv != nullptr && g_list_find(corvax_get_conversations(), conv) != nullptr;
}

// Counts the participants the core lists, not the rows of the store, so it has to run after the
// core has changed its own list. ngettext picks the form: 1 gives "1 person in room", 5 gives "5
// people in room".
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
    // The iterator is usable only when the result is true. The search walks the rows from the top
    // and stops at the first match, so a caller that wants every match has to remove the row and
    // search again.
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

// Returns its own string, so two results can be held and compared side by side whatever buffer the
// core uses. A null name, or one the core cannot normalize, becomes the empty string.
std::string normalized(CorvaxAccount *account, const char *name)
{
    const char *n = name != nullptr ? corvax_normalize(account, name) : nullptr;
    return n != nullptr ? n : "";
}

// Both names are normalized under the conversation's account, so spellings that the protocol
// treats as equal count as the same participant. Without a nick, or without a name, nobody is
// oneself.
bool is_own_nick(CorvaxConversation *conv, const char *name)
{
    const char *nick = corvax_conv_chat_get_nick(CORVAX_CONV_CHAT(conv));
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    return nick != nullptr && name != nullptr && normalized(account, nick) == normalized(account, name);
}

/* The address a participant has on the world's server: only a plain nick makes one. */
bool addressable_nick(const char *name)
{
    // A name that already holds an "@" or a "/" is refused, because appending "@server" to it
    // would give an address with another meaning. So "anna" passes, while "anna@else", "anna b"
    // and the empty name do not.
    if (name == nullptr || *name == '\0')
        return false;
    for (const char *p = name; *p != '\0'; p++)
        if (strchr("@/\"&'<>:", *p) != nullptr || g_ascii_isspace(*p) || g_ascii_iscntrl(*p))
            return false;
    return true;
}

/* Both sender tags of a name in the history take a style. */
void set_sender_style(CorvaxConversation *conv, const char *name, PangoStyle style)
{
    // A sender can have one tag for ordinary messages and one for messages that mention the
    // member's nick, so both are changed. A name without a tag is skipped. Italic marks someone
    // who left or was renamed, and add_row sets normal again on arrival.
    for (CorvaxMessageFlags flags : {CorvaxMessageFlags(0), CORVAX_MESSAGE_NICK}) {
        GtkTextTag *tag = get_buddy_tag(conv, name, flags, FALSE);
        if (tag != nullptr)
            g_object_set(tag, "style", style, nullptr);
    }
}

// Checks the roles from highest to lowest, so a founder who also has voice gets the founder icon.
// The ignored icon needs flags of exactly none: an ignored operator keeps the operator icon. Null
// leaves the icon cell empty.
const char *role_stock(CorvaxConversation *conv, const char *name, int flags)
{
    if (flags & CORVAX_CBFLAGS_FOUNDER)
        return MOXTEL_STOCK_STATUS_FOUNDER;
    if (flags & CORVAX_CBFLAGS_OP)
        return MOXTEL_STOCK_STATUS_OPERATOR;
    if (flags & CORVAX_CBFLAGS_HALFOP)
        return MOXTEL_STOCK_STATUS_HALFOP;
    if (flags & CORVAX_CBFLAGS_VOICE)
        return MOXTEL_STOCK_STATUS_VOICE;
    if (flags == CORVAX_CBFLAGS_NONE && corvax_conv_chat_is_user_ignored(CORVAX_CONV_CHAT(conv), name))
        return MOXTEL_STOCK_STATUS_IGNORED;
    return nullptr;
}

/* Founders and friends stand out. */
int row_weight(CorvaxConversation *conv, const char *name, int flags)
{
    bool bold = (flags & CORVAX_CBFLAGS_FOUNDER) || moxtel_conv_chat_find_buddy(conv, name) != nullptr;
    return bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL;
}

// Folding the case first makes "Bob" and "bob" give the same key. A collation key is built to be
// compared with strcmp, which sort_users does, so the costly work happens once per row and not at
// each comparison. The alias must not be null; the caller frees the key.
char *alias_key(const char *alias)
{
    char *folded = g_utf8_casefold(alias, -1);
    char *key = g_utf8_collate_key(folded, -1);
    g_free(folded);
    return key;
}

// Appends a row without looking for an existing one, so callers that replace a row have to remove
// the old one first. Nothing is added while the conversation has no connection or no protocol
// information. old_name is given only for a rename.
void add_row(MoxtelConversation *gtkconv, CorvaxConversation *conv, CorvaxConvChatBuddy *cb,
             const char *old_name = nullptr)
{
    GtkListStore *store = user_store(gtkconv);
    if (store == nullptr || corvax_conversation_get_gc(conv) == nullptr ||
        moxtel_conv_protocol_info(conv) == nullptr)
        return;
    const char *alias = cb->alias != nullptr ? cb->alias : cb->name;
    char *key = alias_key(alias);
    GdkColor colour;
    // For a rename the test uses the name from before it, so the member's own row keeps the
    // own-name colour even if the core's nick and the new name do not match at this moment.
    if (is_own_nick(conv, old_name != nullptr ? old_name : cb->name)) {
        // The normal text colour is the fallback. The colour of the history's "send-name" tag
        // replaces it when that tag exists and has one, so the member looks the same in the list
        // and in the history.
        colour = gtk_widget_get_style(gtkconv->imhtml)->text[GTK_STATE_NORMAL];
        GtkTextTagTable *table =
            gtk_text_buffer_get_tag_table(gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtkconv->imhtml)));
        GtkTextTag *send = gtk_text_tag_table_lookup(table, "send-name");
        GdkColor *c = nullptr;
        if (send != nullptr)
            g_object_get(send, "foreground-gdk", &c, nullptr);
        if (c != nullptr) {
            colour = *c;
            // Reading a boxed property hands out a copy, which has to be freed here after its
            // value was taken.
            gdk_color_free(c);
        }
    } else {
        set_sender_style(conv, cb->name, PANGO_STYLE_NORMAL);
        colour = moxtel_conv_nick_color(gtkconv->imhtml, cb->name);
    }
    int flags = int(cb->flags);
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    // The store copies the strings and the colour, so the local key can be freed and the local
    // colour can go out of scope afterwards. All columns are set in one call, so the sort function
    // sees the flags, weight and key together.
    gtk_list_store_set(store, &iter, CHAT_USERS_ICON_STOCK_COLUMN, role_stock(conv, cb->name, flags),
                       CHAT_USERS_ALIAS_COLUMN, alias, CHAT_USERS_ALIAS_KEY_COLUMN, key,
                       CHAT_USERS_NAME_COLUMN, cb->name, CHAT_USERS_FLAGS_COLUMN, flags,
                       CHAT_USERS_COLOR_COLUMN, &colour, CHAT_USERS_WEIGHT_COLUMN,
                       row_weight(conv, cb->name, flags), -1);
    g_free(key);
}

// Orders by flags first, then weight, then alias key. The differences are taken as b minus a to
// put larger values on top: bold (700) against normal (400) with equal flags gives 400 - 700 =
// -300, so the bold row comes first.
gint sort_users(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer)
{
    char *ka = nullptr, *kb = nullptr;
    int fa = 0, fb = 0, wa = 0, wb = 0;
    gtk_tree_model_get(model, a, CHAT_USERS_ALIAS_KEY_COLUMN, &ka, CHAT_USERS_FLAGS_COLUMN, &fa,
                       CHAT_USERS_WEIGHT_COLUMN, &wa, -1);
    gtk_tree_model_get(model, b, CHAT_USERS_ALIAS_KEY_COLUMN, &kb, CHAT_USERS_FLAGS_COLUMN, &fb,
                       CHAT_USERS_WEIGHT_COLUMN, &wb, -1);
    int ret;
    // A row just appended has no key until its values are set, and strcmp must not be given null.
    // Rows without a key go before the others, and two of them count as equal, which keeps the
    // order consistent.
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

/* The name of the row at a path, new string or NULL. */
char *row_name(GtkTreeView *list, GtkTreePath *path)
{
    // A null path, or one that no longer leads to a row, gives null. The string is a copy that
    // stays valid when the row is removed, and the caller frees it.
    GtkTreeModel *model = gtk_tree_view_get_model(list);
    GtkTreeIter iter;
    char *name = nullptr;
    if (path != nullptr && gtk_tree_model_get_iter(model, &iter, path))
        gtk_tree_model_get(model, &iter, CHAT_USERS_NAME_COLUMN, &name, -1);
    return name;
}

/* ---- Buddy-list changes ---- */

/* The rows of a buddy: its name, or its name on the world's server. */
bool row_is_buddy(CorvaxAccount *account, const char *row, const char *buddy_name)
{
    // A room lists plain nicks while the buddy list may hold full addresses, so the row "anna" has
    // to match the buddy "anna" as well as "anna@" followed by the server name. The second form is
    // tried only for nicks that can make an address.
    std::string buddy = normalized(account, buddy_name);
    if (normalized(account, row) == buddy)
        return true;
    if (!addressable_nick(row))
        return false;
    char *full = g_strdup_printf("%s@%s", row, ostrel_getIMServer());
    bool same = normalized(account, full) == buddy;
    g_free(full);
    return same;
}

/* Calls f with each row of the buddy (its iterator, name and flags). The rows are found
 * first: a change of a sort key moves the row it is made on. */
template <typename F> void for_buddy_rows(CorvaxConversation *conv, CorvaxBuddy *buddy, F f)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    GtkListStore *store = gtkconv != nullptr ? user_store(gtkconv) : nullptr;
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    // The same name on another account is another person, so a buddy of a different account
    // matches no row here.
    if (store == nullptr || corvax_buddy_get_account(buddy) != account)
        return;
    GtkTreeModel *model = GTK_TREE_MODEL(store);
    // The name is copied out of the store, since f may change the row while it still reads the
    // name.
    struct Found {
        GtkTreeIter iter;
        std::string name;
        int flags;
    };
    std::vector<Found> rows;
    GtkTreeIter iter;
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
        char *name = nullptr;
        int flags = 0;
        gtk_tree_model_get(model, &iter, CHAT_USERS_NAME_COLUMN, &name, CHAT_USERS_FLAGS_COLUMN, &flags, -1);
        if (name != nullptr && row_is_buddy(account, name, corvax_buddy_get_name(buddy)))
            rows.push_back({iter, name, flags});
        g_free(name);
    }
    // A list store's iterators stay valid while their rows are there.
    for (Found &r : rows)
        f(store, &r.iter, r.name.c_str(), r.flags);
}

void set_buddy_weight(CorvaxConversation *conv, CorvaxBuddy *buddy, bool friend_now)
{
    // A founder stays bold in the list after the friendship ends, because row_weight makes
    // founders bold too. The sender tag in the history follows the friendship alone. The weight is
    // a sort key, so the row may move when it is set.
    for_buddy_rows(conv, buddy, [&](GtkListStore *store, GtkTreeIter *iter, const char *name, int flags) {
        int weight = friend_now || (flags & CORVAX_CBFLAGS_FOUNDER) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL;
        gtk_list_store_set(store, iter, CHAT_USERS_WEIGHT_COLUMN, weight, -1);
        GtkTextTag *tag = get_buddy_tag(conv, name, CorvaxMessageFlags(0), FALSE);
        if (tag != nullptr)
            g_object_set(tag, "weight", friend_now ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL, nullptr);
    });
}

// Runs for each node added to the buddy list, not only for people in this room, so groups,
// contacts and buddies of other accounts are filtered out. A buddy who is not in the room simply
// matches no row.
void buddy_added_cb(CorvaxBlistNode *node, CorvaxConversation *conv)
{
    if (!CORVAX_BLIST_NODE_IS_BUDDY(node))
        return;
    g_return_if_fail(conv != NULL);
    auto *buddy = reinterpret_cast<CorvaxBuddy *>(node);
    if (corvax_buddy_get_account(buddy) == corvax_conversation_get_account(conv))
        set_buddy_weight(conv, buddy, true);
}

void buddy_removed_cb(CorvaxBlistNode *node, CorvaxConversation *conv)
{
    if (!CORVAX_BLIST_NODE_IS_BUDDY(node))
        return;
    g_return_if_fail(conv != NULL);
    auto *buddy = reinterpret_cast<CorvaxBuddy *>(node);
    CorvaxAccount *account = corvax_buddy_get_account(buddy);
    // One buddy can stand in the list more than once, for example in two groups. When another
    // entry is still found after the removal, the person is still a friend and the row stays bold.
    if (account != corvax_conversation_get_account(conv) ||
        corvax_find_buddy(account, corvax_buddy_get_name(buddy)) != nullptr)
        return;
    set_buddy_weight(conv, buddy, false);
}

void realias_rows(CorvaxConversation *conv, CorvaxBuddy *buddy)
{
    for_buddy_rows(conv, buddy, [&](GtkListStore *store, GtkTreeIter *iter, const char *name, int) {
        // The member's own row keeps the alias it was given when it was added.
        if (is_own_nick(conv, name))
            return;
        // The buddy is looked up again from the row's name, so the alias comes from whichever
        // entry the lookup prefers. With no buddy the alias falls back to the plain name. Alias
        // and key are set together, because the key decides the row's place.
        CorvaxBuddy *b = moxtel_conv_chat_find_buddy(conv, name);
        const char *alias = b != nullptr ? corvax_buddy_get_contact_alias(b) : name;
        char *key = alias_key(alias);
        gtk_list_store_set(store, iter, CHAT_USERS_ALIAS_COLUMN, alias, CHAT_USERS_ALIAS_KEY_COLUMN, key, -1);
        g_free(key);
    });
}

// Handles three kinds of node. A contact's alias can change what each of its buddies is called, so
// its children are all refreshed; a buddy refreshes its own rows; a chat node can only affect the
// pane's title.
void node_aliased_cb(CorvaxBlistNode *node, const char *old_alias, CorvaxConversation *conv)
{
    g_return_if_fail(node != NULL);
    g_return_if_fail(conv != NULL);
    CorvaxConnection *gc = corvax_conversation_get_gc(conv);
    g_return_if_fail(gc != NULL);
    CorvaxPluginProtocolInfo *info = moxtel_conv_protocol_info(conv);
    g_return_if_fail(info != NULL);
    // The other branches are skipped as well for protocols with this option, so neither the rows
    // nor the title react to an alias change there.
    if (info->options & OPT_PROTO_UNIQUE_CHATNAME)
        return;
    if (CORVAX_BLIST_NODE_IS_CONTACT(node)) {
        for (CorvaxBlistNode *b = node->child; b != nullptr; b = b->next)
            if (CORVAX_BLIST_NODE_IS_BUDDY(b))
                realias_rows(conv, reinterpret_cast<CorvaxBuddy *>(b));
    } else if (CORVAX_BLIST_NODE_IS_BUDDY(node)) {
        realias_rows(conv, reinterpret_cast<CorvaxBuddy *>(node));
    } else if (CORVAX_BLIST_NODE_IS_CHAT(node)) {
        auto *chat = reinterpret_cast<CorvaxChat *>(node);
        const char *title = corvax_conversation_get_title(conv);
        // The title is refreshed when the node had no alias before, or when its old alias is the
        // title now shown, which means the title came from this node.
        if (corvax_chat_get_account(chat) == corvax_conversation_get_account(conv) &&
            (old_alias == nullptr || (title != nullptr && g_utf8_collate(old_alias, title) == 0)))
            moxtel_conv_update_fields(conv, MOXTEL_CONV_SET_TITLE);
    }
}

/* ---- The participant menu ---- */

const char *item_name(GtkWidget *item) { return static_cast<const char *>(g_object_get_data(G_OBJECT(item), "user_data")); }

// The item holds a plain pointer that does not keep the conversation alive. A menu can stay open
// while the conversation closes, so callbacks must fetch it here and accept null.
CorvaxConversation *item_conv(GtkWidget *item)
{
    auto *conv = static_cast<CorvaxConversation *>(g_object_get_data(G_OBJECT(item), "conv"));
    return conversation_exists(conv) ? conv : nullptr;
}

// The item owns its copy of the name and frees it when it goes, so callers may free theirs once
// the menu is built. The callbacks get no other data and read both values back through item_name
// and item_conv.
void attach_participant(GtkWidget *item, CorvaxConversation *conv, const char *name)
{
    g_object_set_data_full(G_OBJECT(item), "user_data", g_strdup(name), g_free);
    g_object_set_data(G_OBJECT(item), "conv", conv);
}

// Needs only the name, so it works even after the conversation has closed.
void view_profile_cb(GtkWidget *item, gpointer) { ostrel_launchWebProfile(item_name(item)); }

void im_cb(GtkWidget *item, gpointer)
{
    CorvaxConversation *conv = item_conv(item);
    if (conv != nullptr)
        moxtel_conv_chat_do_im(conv, item_name(item));
}

void ignore_cb(GtkWidget *item, gpointer)
{
    CorvaxConversation *conv = item_conv(item);
    const char *name = item_name(item);
    if (conv == nullptr || name == nullptr)
        return;
    CorvaxConvChat *chat = CORVAX_CONV_CHAT(conv);
    // The state is read when the item is activated, not when the menu was built, so the action
    // toggles what is true now even if the label is out of date.
    gboolean ignored = corvax_conv_chat_is_user_ignored(chat, name);
    corvax_debug_warning(MOXTEL_CONV_WORLD_CAT, "IGNORE %s: %d\n", name, ignored);
    if (ignored)
        corvax_conv_chat_unignore(chat, name);
    else
        corvax_conv_chat_ignore(chat, name);
    // The ignored state is part of the row's icon, and the row is rebuilt to show it.
    moxtel_conv_chat_update_user(conv, name);
}

void show_result(GtkMessageType type, const char *title, const char *text)
{
    // The text is passed as an argument to "%s", because it can contain a participant's name and a
    // percent sign in it must not be read as a format. The dialog is not waited for: it destroys
    // itself on the first response.
    GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_CLOSE, "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
    bring_window_to_front(dialog);
}

void friend_request_failed(const char *name)
{
    char *text = g_strdup_printf("Error sending friend request to %s. Server is busy. Please try again later.", name);
    show_result(GTK_MESSAGE_WARNING, "Warning", text);
    g_free(text);
}

// Takes over the name that confirm_response_cb passed along and frees it after the last use. 0
// means sent and 1 means a request was already made; any other value is reported as a failure.
void friend_request_result(int result, gpointer data)
{
    auto *name = static_cast<char *>(data);
    if (result == 0) {
        show_result(GTK_MESSAGE_INFO, "Message", "Friend Request sent successfully!");
    } else if (result == 1) {
        char *text = g_strdup_printf("You have already sent a request to %s", name);
        show_result(GTK_MESSAGE_INFO, "Message", text);
        g_free(text);
    } else {
        friend_request_failed(name);
    }
    g_free(name);
}

// The counterpart of friend_request_result for a request that got no result. It frees the name as
// well, so a request may end in one of these two callbacks but not in both.
void friend_request_error(const gchar *, gpointer data)
{
    auto *name = static_cast<char *>(data);
    friend_request_failed(name);
    g_free(name);
}

void confirm_response_cb(GtkDialog *dialog, gint response, gpointer)
{
    // The name stays with the request until its result is shown.
    char *name = static_cast<char *>(g_object_steal_data(G_OBJECT(dialog), "name"));
    // The name had to be taken from the dialog before this, because destroying the dialog frees
    // the data still attached to it. Stealing it skips that free and makes this function
    // responsible for the string.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Closing the dialog by its window button also arrives here as a response other than yes, so
    // the name is freed on that path too.
    if (response != GTK_RESPONSE_YES || name == nullptr) {
        g_free(name);
        return;
    }
    // When the call returns false the request did not start, and the name is still ours to free.
    // Otherwise it belongs to the callbacks and must not be touched here again.
    if (!ostrel_addFriend(name, friend_request_result, friend_request_error, name)) {
        friend_request_failed(name);
        g_free(name);
    }
}

void add_friend_cb(GtkWidget *item, gpointer)
{
    CorvaxConversation *conv = item_conv(item);
    const char *name = item_name(item);
    if (name == nullptr)
        return;
    MoxtelConversation *gtkconv = conv != nullptr ? moxtel_conv_pane(conv) : nullptr;
    // The conversation may have closed since the menu opened. The request needs only the name, so
    // the question is still asked, just without a parent window.
    GtkWindow *parent = gtkconv != nullptr && gtkconv->win != nullptr ? GTK_WINDOW(gtkconv->win->window) : nullptr;
    // The name is the server's: it is an argument of the text, never its format.
    GtkWidget *dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO,
                                               "Are you sure you want to send a friend request to %s?", name);
    gtk_window_set_title(GTK_WINDOW(dialog), "Confirm");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    g_object_set_data_full(G_OBJECT(dialog), "name", g_strdup(name), g_free);
    g_signal_connect(dialog, "response", G_CALLBACK(confirm_response_cb), nullptr);
    gtk_widget_show_all(dialog);
}

// Gives null when there is no builder, when the id is unknown or when the object is not a menu
// item. hide_item and connect_item then do nothing, so a menu file that lacks an item costs that
// item only.
GtkWidget *menu_item(const char *id)
{
    GObject *obj = chat_builder != nullptr ? gtk_builder_get_object(chat_builder, id) : nullptr;
    return obj != nullptr && GTK_IS_MENU_ITEM(obj) ? GTK_WIDGET(obj) : nullptr;
}

void hide_item(const char *id)
{
    if (GtkWidget *item = menu_item(id))
        gtk_widget_hide(item);
}

void connect_item(const char *id, CorvaxConversation *conv, const char *name, GCallback cb)
{
    GtkWidget *item = menu_item(id);
    if (item == nullptr)
        return;
    attach_participant(item, conv, name);
    g_signal_connect(item, "activate", cb, nullptr);
}

// A menu from the file is owned by its builder and goes with it. The empty menu has no builder, so
// the reference taken in create_chat_menu is dropped here. The builder pointer tells the two cases
// apart, so it has to be cleared last.
void release_menu()
{
    if (chat_menu != nullptr) {
        gtk_widget_destroy(chat_menu);
        if (chat_builder == nullptr)
            g_object_unref(chat_menu);
    }
    chat_menu = nullptr;
    if (chat_builder != nullptr)
        g_object_unref(chat_builder);
    chat_builder = nullptr;
}

GtkWidget *create_chat_menu(CorvaxConversation *conv, const char *name, CorvaxConnection *gc)
{
    // One menu exists at a time: building a new one destroys the previous one, so a menu returned
    // earlier is invalid from here on.
    release_menu();
    chat_builder = gtk_builder_new();
    gtk_builder_set_translation_domain(chat_builder, GETTEXT_PACKAGE);
    char *file = g_build_filename(wcorvax_install_dir(), "chatmenu.xml", nullptr);
    GError *error = nullptr;
    // A load failure is only logged here. The lookup of "menu" then finds nothing, so a missing
    // file and a file without a usable menu both end in the empty menu below.
    if (!gtk_builder_add_from_file(chat_builder, file, &error)) {
        corvax_debug_info(MOXTEL_CONV_CAT, "chatmenu.xml: %s\n", error != nullptr ? error->message : "");
        g_clear_error(&error);
    }
    g_free(file);
    GObject *obj = gtk_builder_get_object(chat_builder, "menu");
    if (obj == nullptr || !GTK_IS_MENU(obj)) {
        corvax_debug_error(MOXTEL_CONV_CAT, "Failed instantiating chat menu, missing chatmenu.xml?\n");
        g_object_unref(chat_builder);
        chat_builder = nullptr;
        chat_menu = gtk_menu_new();
        // A new menu starts with a floating reference. Taking it gives this module the ownership
        // that release_menu later gives up.
        g_object_ref_sink(chat_menu);
        return chat_menu;
    }
    chat_menu = GTK_WIDGET(obj);
    // Everything is shown first and single items are hidden afterwards; in the other order this
    // call would bring the hidden items back.
    gtk_widget_show_all(chat_menu);

    connect_item("itmViewProfile", conv, name, G_CALLBACK(view_profile_cb));
    // For oneself only the profile stays of these items. The early return also skips the ignore
    // item, so members cannot ignore themselves.
    if (is_own_nick(conv, name)) {
        for (const char *id : {"itmAddFriend", "itmRemoveFriend", "itmIM", "itmEject"})
            hide_item(id);
        return chat_menu;
    }
    // Friends are stored under their address on the world's server, so that form is looked up, for
    // example "anna@" and the server name for the nick "anna". An existing friend loses the add
    // item.
    char *full = g_strdup_printf("%s@%s", name, ostrel_getIMServer());
    bool friend_already = corvax_find_buddy(corvax_conversation_get_account(conv), full) != nullptr;
    g_free(full);
    if (friend_already)
        hide_item("itmAddFriend");
    else
        connect_item("itmAddFriend", conv, name, G_CALLBACK(add_friend_cb));
    hide_item("itmRemoveFriend");
    hide_item("itmEject");
    connect_item("itmIM", conv, name, G_CALLBACK(im_cb));

    bool ignored = corvax_conv_chat_is_user_ignored(CORVAX_CONV_CHAT(conv), name);
    // The ignore item is not part of the menu file but is made here, with a label for the present
    // state. It gets no callback data, so the participant has to be attached right after, as for
    // the other items.
    GtkWidget *ignore = moxtel_new_item_from_stock(chat_menu, ignored ? _("Un-Ignore") : _("Ignore"),
                                                   MOXTEL_STOCK_IGNORE, G_CALLBACK(ignore_cb), nullptr, 0,
                                                   GdkModifierType(0), nullptr);
    attach_participant(ignore, conv, name);
    // Without a connection the item stays visible but cannot be chosen.
    if (gc == nullptr)
        gtk_widget_set_sensitive(ignore, FALSE);
    return chat_menu;
}

/* ---- The list's mouse, keys and tooltip ---- */

gboolean list_press_cb(GtkWidget *widget, GdkEventButton *event, MoxtelConversation *gtkconv)
{
    GtkTreeView *list = GTK_TREE_VIEW(widget);
    GtkTreePath *path = nullptr;
    // A click below the last row hits no path, and FALSE leaves it to the tree view. On a row this
    // handler returns TRUE, which stops the tree view's own handling, so selection, cursor and
    // focus are set by hand below.
    if (!gtk_tree_view_get_path_at_pos(list, int(event->x), int(event->y), &path, nullptr, nullptr, nullptr))
        return FALSE;
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(list), path);
    gtk_tree_view_set_cursor(list, path, nullptr, FALSE);
    gtk_widget_grab_focus(widget);
    char *name = row_name(list, path);
    gtk_tree_path_free(path);
    CorvaxConversation *conv = gtkconv->active_conv;
    if (name == nullptr || conv == nullptr) {
        g_free(name);
        return TRUE;
    }
    if (event->button == 1 && event->type == GDK_2BUTTON_PRESS) {
        // Since the press is consumed here, the tree view does not activate the row for it as
        // well, and a double click asks for one message window. row_activated_cb serves activation
        // from the keyboard.
        moxtel_conv_chat_do_im(conv, name);
    } else if (event->button == 2 && event->type == GDK_BUTTON_PRESS) {
        // A middle click scrolls the history to the mark named after the participant, such as
        // "user:anna". Without such a mark nothing happens. The 0.1 keeps the target a tenth of
        // the view away from the edges.
        char *mark_name = g_strdup_printf("user:%s", name);
        GtkTextMark *mark =
            gtk_text_buffer_get_mark(gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtkconv->imhtml)), mark_name);
        if (mark != nullptr)
            gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(gtkconv->imhtml), mark, 0.1, FALSE, 0, 0);
        g_free(mark_name);
    } else if (event->button == 3 && event->type == GDK_BUTTON_PRESS) {
        GtkWidget *menu = create_chat_menu(conv, name, corvax_conversation_get_gc(conv));
        gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, event->button, event->time);
    }
    g_free(name);
    return TRUE;
}

// The name is fetched as a copy because opening the message window may change the list.
void row_activated_cb(GtkTreeView *list, GtkTreePath *path, GtkTreeViewColumn *, MoxtelConversation *gtkconv)
{
    char *name = row_name(list, path);
    if (name != nullptr && gtkconv->active_conv != nullptr)
        moxtel_conv_chat_do_im(gtkconv->active_conv, name);
    g_free(name);
}

gboolean list_popup_cb(GtkWidget *widget, MoxtelConversation *gtkconv)
{
    GtkTreeView *list = GTK_TREE_VIEW(widget);
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    // The keyboard has no pointer position to find a row with, so the selected row is used. FALSE
    // without a selection tells GTK that no menu was shown.
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(list), &model, &iter))
        return FALSE;
    char *name = nullptr;
    gtk_tree_model_get(model, &iter, CHAT_USERS_NAME_COLUMN, &name, -1);
    CorvaxConversation *conv = gtkconv->active_conv;
    if (name == nullptr || conv == nullptr) {
        g_free(name);
        return FALSE;
    }
    GtkWidget *menu = create_chat_menu(conv, name, corvax_conversation_get_gc(conv));
    // Button 0 tells GTK that no mouse button opened the menu, and the position function places it
    // by the list instead of by the pointer.
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, moxtel_treeview_popup_menu_position_func, widget, 0,
                   GDK_CURRENT_TIME);
    g_free(name);
    return TRUE;
}

void list_box_allocate_cb(GtkWidget *, GtkAllocation *allocation, gpointer)
{
    // 1 is the width before the first real allocation.
    int width = allocation->width == 1 ? 0 : allocation->width;
    // Allocation happens often, during each resize and also without a change of width, so the
    // preference is written only when the value differs.
    if (corvax_prefs_get_int(kUserlistWidthPref) != width)
        corvax_prefs_set_int(kUserlistWidthPref, width);
}

gboolean tooltip_cb(GtkWidget *tipwindow, GtkTreePath *path, gpointer data, int *, int *)
{
    auto *gtkconv = static_cast<MoxtelConversation *>(data);
    CorvaxConversation *conv = gtkconv->active_conv;
    CorvaxAccount *account = conv != nullptr ? corvax_conversation_get_account(conv) : nullptr;
    if (account == nullptr || !corvax_account_is_connected(account))
        return FALSE;
    CorvaxPluginProtocolInfo *info = moxtel_conv_protocol_info(conv);
    // The friend's card is drawn only for protocols whose chat names identify the user. Elsewhere
    // a name in the room need not be the buddy of the same name.
    if (info == nullptr || !(info->options & OPT_PROTO_UNIQUE_CHATNAME))
        return FALSE;
    char *name = row_name(GTK_TREE_VIEW(gtkconv->u.chat->list), path);
    CorvaxBuddy *buddy = name != nullptr ? moxtel_conv_chat_find_buddy(conv, name) : nullptr;
    g_free(name);
    if (buddy == nullptr)
        return FALSE;
    moxtel_blist_draw_tooltip(&buddy->node, tipwindow);
    // The friend's card draws itself into the tooltip; until it does there is nothing to show.
    return FALSE;
}

} // namespace

CorvaxBuddy *moxtel_conv_chat_find_buddy(CorvaxConversation *conv, const char *name)
{
    // The name is tried as it stands and then as an address on the world's server, so "anna" finds
    // a buddy stored either way. A name that makes no address, for example one with an "@", gets
    // only the first try. Null and empty names find nobody.
    CorvaxAccount *account = conv != nullptr ? corvax_conversation_get_account(conv) : nullptr;
    if (account == nullptr || name == nullptr || *name == '\0')
        return nullptr;
    CorvaxBuddy *buddy = corvax_find_buddy(account, name);
    if (buddy != nullptr || !addressable_nick(name))
        return buddy;
    char *full = g_strdup_printf("%s@%s", name, ostrel_getIMServer());
    buddy = corvax_find_buddy(account, full);
    g_free(full);
    return buddy;
}

// Needs gtkconv->u.chat and gtkconv->active_conv to be set already: the widgets are stored in the
// first, and the buddy-list handlers are bound to the second. The label goes above the scrolled
// list in box.
void moxtel_conv_chat_setup_userlist(MoxtelConversation *gtkconv, GtkWidget *box)
{
    MoxtelChatPane *chat = gtkconv->u.chat;
    chat->count = gtk_label_new(nullptr);
    char *text = g_strdup_printf(ngettext("%d person in room", "%d people in room", 0), 0);
    gtk_label_set_text(GTK_LABEL(chat->count), text);
    g_free(text);
    gtk_label_set_ellipsize(GTK_LABEL(chat->count), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(box), chat->count, FALSE, FALSE, 0);
    gtk_widget_show(chat->count);

    GtkListStore *store = gtk_list_store_new(CHAT_USERS_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_STRING,
                                             G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT, GDK_TYPE_COLOR,
                                             G_TYPE_INT, G_TYPE_STRING);
    // The sort function is tied to the alias key column but also reads flags and weight. The sort
    // column must stay this one for it to be used, which is why add_users returns to it after
    // filling the list.
    gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(store), CHAT_USERS_ALIAS_KEY_COLUMN, sort_users,
                                    nullptr, nullptr);
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), CHAT_USERS_ALIAS_KEY_COLUMN,
                                         GTK_SORT_ASCENDING);
    GtkWidget *list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view holds its own reference, so the store lives exactly as long as the view needs it.
    g_object_unref(store);
    gtk_widget_set_name(list, "moxtel_conv_userlist");
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(list), FALSE);

    GtkTreeViewColumn *col = gtk_tree_view_column_new();
    GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
    g_object_set(icon, "stock-size", gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL), nullptr);
    gtk_tree_view_column_pack_start(col, icon, FALSE);
    gtk_tree_view_column_add_attribute(col, icon, "stock-id", CHAT_USERS_ICON_STOCK_COLUMN);
    GtkCellRenderer *rend = gtk_cell_renderer_text_new();
    // Editable so that a name can be selected and copied; what is typed is dropped.
    g_object_set(rend, "editable", TRUE, nullptr);
    gtk_tree_view_column_pack_start(col, rend, TRUE);
    // The cell shows the participant's name, not the alias. The alias columns serve sorting and
    // later lookups, so a new alias can move a row without changing its text.
    gtk_tree_view_column_set_attributes(col, rend, "text", CHAT_USERS_NAME_COLUMN, "foreground-gdk",
                                        CHAT_USERS_COLOR_COLUMN, "weight", CHAT_USERS_WEIGHT_COLUMN, nullptr);
    gtk_tree_view_column_set_expand(col, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(list), col);
    chat->list = list;

    g_signal_connect(list, "button-press-event", G_CALLBACK(list_press_cb), gtkconv);
    g_signal_connect(list, "row-activated", G_CALLBACK(row_activated_cb), gtkconv);
    g_signal_connect(list, "popup-menu", G_CALLBACK(list_popup_cb), gtkconv);
    g_signal_connect(box, "size-allocate", G_CALLBACK(list_box_allocate_cb), nullptr);
    moxtel_tooltip_setup_for_treeview(list, gtkconv, tooltip_cb, nullptr);

    void *blist = corvax_blist_get_handle();
    CorvaxConversation *conv = gtkconv->active_conv;
    // The chat pane is the handle of these three connections, and conv is fixed at this moment; a
    // later change of active_conv does not reach the handlers. They use conv, so they have to be
    // disconnected before it is freed.
    corvax_signal_connect(blist, "blist-node-added", chat, CORVAX_CALLBACK(buddy_added_cb), conv);
    corvax_signal_connect(blist, "blist-node-removed", chat, CORVAX_CALLBACK(buddy_removed_cb), conv);
    corvax_signal_connect(blist, "blist-node-aliased", chat, CORVAX_CALLBACK(node_aliased_cb), conv);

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
    GtkListStore *store = gtkconv != nullptr ? user_store(gtkconv) : nullptr;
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
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    GtkListStore *store = gtkconv != nullptr ? user_store(gtkconv) : nullptr;
    if (store == nullptr)
        return;
    // The row is removed and added anew, because its colour, weight, key and place can all depend
    // on the name. The number of participants stays the same, so the count is not touched.
    GtkTreeIter iter;
    if (find_row(GTK_TREE_MODEL(store), old_name, &iter))
        gtk_list_store_remove(store, &iter);
    set_sender_style(conv, old_name, PANGO_STYLE_ITALIC);
    g_return_if_fail(new_alias != NULL);
    // The core has renamed the participant already: the new name is the one it lists.
    CorvaxConvChatBuddy *cb = corvax_conv_chat_cb_find(CORVAX_CONV_CHAT(conv), new_name);
    // When the core does not list the new name, the old row is gone and none takes its place.
    if (cb != nullptr)
        add_row(gtkconv, conv, cb, old_name);
}

void moxtel_conv_chat_remove_users(CorvaxConversation *conv, GList *users)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    GtkListStore *store = gtkconv != nullptr ? user_store(gtkconv) : nullptr;
    if (store == nullptr)
        return;
    for (GList *l = users; l != nullptr; l = l->next) {
        auto *name = static_cast<const char *>(l->data);
        GtkTreeIter iter;
        // Removes each row with this name, should there be more than one. The search starts from
        // the top each time, so an iterator to a removed row is never used again.
        while (find_row(GTK_TREE_MODEL(store), name, &iter))
            gtk_list_store_remove(store, &iter);
        set_sender_style(conv, name, PANGO_STYLE_ITALIC);
    }
    // Done once after the whole batch, from the core's own list.
    update_count(gtkconv, conv);
}

// Rebuilds a row after its flags or ignored state changed: the old one is removed and a new one
// made from the core's present data, which also puts it in its new place in the order.
void moxtel_conv_chat_update_user(CorvaxConversation *conv, const char *user)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    GtkListStore *store = gtkconv != nullptr ? user_store(gtkconv) : nullptr;
    if (store == nullptr)
        return;
    GtkTreeIter iter;
    char *alias = nullptr;
    if (find_row(GTK_TREE_MODEL(store), user, &iter)) {
        gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, CHAT_USERS_ALIAS_COLUMN, &alias, -1);
        gtk_list_store_remove(store, &iter);
    }
    CorvaxConvChatBuddy *cb = corvax_conv_chat_cb_find(CORVAX_CONV_CHAT(conv), user);
    if (cb != nullptr) {
        // The old row's alias serves only as proof that there was a row. A participant who had
        // none is not added here, and the case is logged as a programming error.
        if (alias == nullptr)
            g_critical("%s: assertion '%s' failed", G_STRFUNC, "alias != NULL");
        else
            add_row(gtkconv, conv, cb);
    }
    g_free(alias);
}

void moxtel_conv_topic_activate_cb(GtkWidget *entry, MoxtelConversation *gtkconv)
{
    CorvaxConversation *conv = gtkconv->active_conv;
    CorvaxConnection *gc = corvax_conversation_get_gc(conv);
    CorvaxPluginProtocolInfo *info = moxtel_conv_protocol_info(conv);
    if (gc == nullptr || info == nullptr || info->set_chat_topic == nullptr)
        return;
    CorvaxConvChat *chat = CORVAX_CONV_CHAT(conv);
    // A copy is needed, because the entry's text is replaced below before the typed topic is sent.
    char *text = g_strdup(gtk_entry_get_text(GTK_ENTRY(entry)));
    const char *topic = corvax_conv_chat_get_topic(chat);
    // An unchanged topic is not sent. For a room without a topic this test is skipped, so pressing
    // Enter there sends the text whatever it is.
    if (topic != nullptr && g_utf8_collate(topic, text) == 0) {
        g_free(text);
        return;
    }
    // The entry shows the new topic once the room reports it.
    gtk_entry_set_text(GTK_ENTRY(entry), topic != nullptr ? topic : "");
    info->set_chat_topic(gc, corvax_conv_chat_get_id(chat), text);
    g_free(text);
}

// The menu stays the property of this module and is destroyed by the next request for one, from
// the list or the history, so the caller shows it but must not destroy or keep it.
GtkWidget *moxtel_conv_chat_menu(CorvaxConversation *conv, const char *who)
{
    return create_chat_menu(conv, who, corvax_conversation_get_gc(conv));
}

void moxtel_conv_chat_do_im(CorvaxConversation *conv, const char *who)
{
    OstrelAccount *world = ostrel_getAccount();
    const char *me = world != nullptr ? ostrel_accountGetUserName(world) : nullptr;
    // Compares with the user name of the world account, not with the nick in the room, and ignores
    // ASCII case only. Without a world account the test is skipped.
    if (me != nullptr && who != nullptr && g_ascii_strcasecmp(me, who) == 0) {
        corvax_debug_info(MOXTEL_CONV_CAT, "Attempt to chat with self\n");
        return;
    }
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    g_return_if_fail(account != NULL);
    g_return_if_fail(corvax_account_get_connection(account) != NULL);
    // The nick becomes an address on the world's server: a nick that would name another
    // server, or no valid address, opens nothing.
    if (!addressable_nick(who)) {
        corvax_debug_info(MOXTEL_CONV_CAT, "chat_do_im: no address on the world's server for this nick\n");
        return;
    }
    // The message goes out from the world's own account when there is one, whatever account the
    // room belongs to. The room's account is only the fallback.
    CorvaxAccount *target = world != nullptr ? ostrel_accountGetCorvaxAccount(world) : nullptr;
    if (target == nullptr)
        target = account;
    // The nick "anna" becomes "anna@" followed by the server name, the same form that the friend
    // lookup uses, so both lead to the same person.
    char *name = g_strdup_printf("%s@%s", who, ostrel_getIMServer());
    moxtel_dialogs_im_with_user(target, name);
    g_free(name);
}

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

/* The dialogs that add a friend, a chat or a group to the list, and the one that joins a
 * chat, with the chat fields each protocol describes. */

#include <glib/gi18n-lib.h>

#include <cstring>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/buddyicon.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/notify.h>
#include <corvax/plugin.h>
#include <corvax/request.h>
#include <corvax/server.h>
#include <corvax/vexo.h>

#include "gtkblist-private.h"
#include "gtkroomlist.h"
#include "gtkstock.h"
#include "gtkutils.h"
#include "gtkutils_accounts.h"
#include "gtknotification.h"

namespace {

// Responses of our own beside the toolkit's.
constexpr int kRoomListResponse = 1;

// Shared head of the three dialog records, filled in by make_blist_request_dialog(). It must stay
// the first member of each larger record: the account and response callbacks are handed a pointer
// to this part and take it as the whole record, which works only while both have the same address.
struct MoxtelBlistRequestData {
    // Follows the account chooser, and may be null, so the response handlers test it before
    // acting.
    CorvaxAccount *account;
    GtkWidget *window;
    // The inner box for the input rows. rebuild_chat_entries() destroys whatever it holds, so rows
    // that must outlive a change of protocol belong in another box. It is still null while the
    // chooser is being created, and chat_account_changed_cb() relies on that.
    GtkWidget *vbox;
    GtkWidget *account_menu;
    // Lines up the labels of the rows. The record holds its own reference until
    // free_request_data().
    GtkSizeGroup *sg;
};

// Allocated zeroed by moxtel_blist_request_add_buddy() and freed by add_buddy_destroy_cb() when
// the window is destroyed.
struct MoxtelAddBuddyData {
    MoxtelBlistRequestData rq_data;
    GtkWidget *combo;
    GtkWidget *entry;
    GtkWidget *entry_for_alias;
};

// Used alone by the join dialog and as the head of MoxtelAddChatData by the add dialog, so the
// chat field functions serve both.
struct MoxtelChatData {
    MoxtelBlistRequestData rq_data;
    // An owned copy, needed after the opening call has returned: a switch to another protocol asks
    // for default values with this name again. It may be null.
    gchar *default_chat_name;
    // The input widgets in the order of the protocol's fields. The list owns its links only; the
    // widgets belong to the box and go with it, so the list has to be renewed whenever the box is
    // emptied.
    GList *entries;
};

// The extra widgets sit outside the rebuilt box, so they and what was typed in them survive a
// change of account.
struct MoxtelAddChatData {
    MoxtelChatData chat_data;
    GtkWidget *alias_entry;
    GtkWidget *group_combo;
    GtkWidget *autojoin;
    GtkWidget *persistent;
};

// Gives null for a null account as well as for a protocol whose plugin is not found, so callers
// need just the one test before reading the protocol's functions.
CorvaxPluginProtocolInfo *protocol_of(CorvaxAccount *account)
{
    CorvaxPlugin *plugin =
        account != nullptr ? corvax_find_vexo(corvax_account_get_protocol_id(account)) : nullptr;
    return plugin != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(plugin) : nullptr;
}

// Looks at what the protocol can do, not at whether the account is connected.
gboolean can_join_chats(CorvaxAccount *account)
{
    CorvaxPluginProtocolInfo *info = protocol_of(account);
    return info != nullptr && info->join_chat != nullptr;
}

// The connection is required as well as the protocol's chat_info, because rebuild_chat_entries()
// can get the field descriptions only through a live connection.
gboolean chat_account_filter(CorvaxAccount *account)
{
    CorvaxPluginProtocolInfo *info = protocol_of(account);
    return corvax_account_is_connected(account) && info != nullptr && info->chat_info != nullptr;
}

// Builds the frame the dialogs share: picture, explanation, account chooser and an empty box for
// the rows. It returns the outer box, while data->vbox is the inner one. The caller must pass a
// zeroed record, and still has to add the buttons, connect "destroy" so that the record is freed,
// and show the window.
GtkWidget *make_blist_request_dialog(MoxtelBlistRequestData *data, CorvaxAccount *account,
                                     const char *title, const char *window_role,
                                     const char *label_text, GCallback account_changed,
                                     CorvaxFilterAccountFunc filter, GCallback response)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    GtkWindow *parent = gtkblist != nullptr && gtkblist->window != nullptr
                            ? GTK_WINDOW(gtkblist->window)
                            : nullptr;
    // Stored before the chooser exists, since the chooser's callback may replace it during
    // construction and that choice must not be overwritten afterwards.
    data->account = account;
    GtkWidget *window = gtk_dialog_new_with_buttons(title, parent, GTK_DIALOG_NO_SEPARATOR, NULL);
    data->window = window;
    gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
    gtk_container_set_border_width(GTK_CONTAINER(window), 6);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_role(GTK_WINDOW(window), window_role);
    GtkWidget *content = GTK_DIALOG(window)->vbox;
    gtk_box_set_spacing(GTK_BOX(content), 12);
    gtk_container_set_border_width(GTK_CONTAINER(content), 6);

    GtkWidget *hbox = gtk_hbox_new(FALSE, 12);
    gtk_container_add(GTK_CONTAINER(content), hbox);
    GtkWidget *img = gtk_image_new_from_stock(MOXTEL_STOCK_DIALOG_QUESTION,
                                              gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_HUGE));
    gtk_misc_set_alignment(GTK_MISC(img), 0, 0);
    gtk_box_pack_start(GTK_BOX(hbox), img, FALSE, FALSE, 0);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(vbox), 0);
    gtk_box_pack_start(GTK_BOX(hbox), vbox, TRUE, TRUE, 0);
    GtkWidget *label = gtk_label_new(label_text);
    // The fixed width gives the wrapped text a line length; -1 leaves the height to the text.
    gtk_widget_set_size_request(label, 400, -1);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0);
    gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 0);

    data->sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    // The callback can run inside this call. At that moment data->vbox is not yet set, which is
    // how the chat callback knows there are no fields to rebuild.
    data->account_menu =
        moxtel_account_option_menu_new(account, FALSE, account_changed, filter, data);
    moxtel_add_widget_to_vbox(GTK_BOX(vbox), _("A_ccount"), data->sg, data->account_menu, TRUE,
                              nullptr);
    data->vbox = gtk_vbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(data->vbox), 0);
    gtk_box_pack_start(GTK_BOX(vbox), data->vbox, FALSE, FALSE, 0);
    g_signal_connect(window, "response", response, data);
    return vbox;
}

// Releases what the head owns outside the widget tree. The record itself is left to the caller,
// because the head is embedded in a larger allocation.
void free_request_data(MoxtelBlistRequestData *data)
{
    if (data->sg != nullptr)
        g_object_unref(data->sg);
}

// The names of the top-level groups in list order; "Buddies" while the list is empty.
GList *group_names()
{
    GList *names = nullptr;
    CorvaxBlistNode *root = corvax_blist_get_root();
    for (CorvaxBlistNode *g = root; g != nullptr; g = g->next)
        if (CORVAX_BLIST_NODE_IS_GROUP(g))
            names = g_list_append(names, (gpointer)corvax_group_get_name(CORVAX_GROUP(g)));
    if (root == nullptr)
        names = g_list_append(names, (gpointer)_("Buddies"));
    // The strings still belong to the groups or the translation catalogue, so the caller frees the
    // list but not its contents.
    return names;
}

// The shown name may be null when the caller has no group to suggest. Only the links of the name
// list are freed here.
GtkWidget *group_combo(const char *shown)
{
    GList *names = group_names();
    GtkWidget *combo = moxtel_text_combo_box_entry_new(shown, names);
    g_list_free(names);
    return combo;
}

// A repeated call with the same name returns the group made by the first one, so callers can name
// a group without checking whether it is already in the list.
CorvaxGroup *find_or_add_group(const char *name)
{
    CorvaxGroup *g = corvax_find_group(name);
    if (g == nullptr) {
        g = corvax_group_new(name);
        corvax_blist_add_group(g, nullptr);
    }
    return g;
}

// ---------------------------------------------------------------------------------------------
// Chat fields

void set_chat_buttons(MoxtelChatData *data)
{
    // OK starts out allowed and the first blank required input turns it off. With no inputs at all
    // it stays allowed, which is why the response handlers check the account themselves.
    gboolean sensitive = TRUE;
    for (GList *l = data->entries; l != nullptr; l = l->next) {
        GObject *input = G_OBJECT(l->data);
        // A spin button holds a number at all times, so it cannot be blank, and it is skipped
        // along with the optional fields. Past this test the input is known to be a plain text
        // entry.
        if (GPOINTER_TO_INT(g_object_get_data(input, "is_spin")) ||
            !GPOINTER_TO_INT(g_object_get_data(input, "required")))
            continue;
        const char *text = gtk_entry_get_text(GTK_ENTRY(input));
        if (text == nullptr || *text == '\0') {
            sensitive = FALSE;
            break;
        }
    }
    GtkDialog *dialog = GTK_DIALOG(data->rq_data.window);
    gtk_dialog_set_response_sensitive(dialog, GTK_RESPONSE_OK, sensitive);
    // The Room List button depends on the protocol alone, so blank required fields do not disable
    // it.
    CorvaxPluginProtocolInfo *info = protocol_of(data->rq_data.account);
    gtk_dialog_set_response_sensitive(dialog, kRoomListResponse,
                                      info != nullptr && info->roomlist_get_list != nullptr);
}

void chat_entry_changed_cb(GtkEntry *, MoxtelChatData *data) { set_chat_buttons(data); }

// Replaces the input rows with those the current account's protocol describes, filling in its
// defaults for the given chat name. Values typed into the old rows are lost. The account must be
// set; without a connection the box simply ends up empty.
void rebuild_chat_entries(MoxtelChatData *data, const char *default_chat_name)
{
    g_return_if_fail(data->rq_data.account != NULL);
    CorvaxConnection *gc = corvax_account_get_connection(data->rq_data.account);
    // This leaves data->entries pointing at destroyed widgets, so the list is dropped right after,
    // before set_chat_buttons() or chat_components() can walk it.
    gtk_container_foreach(GTK_CONTAINER(data->rq_data.vbox), (GtkCallback)gtk_widget_destroy,
                          nullptr);
    g_list_free(data->entries);
    data->entries = nullptr;

    CorvaxPluginProtocolInfo *info = protocol_of(data->rq_data.account);
    // Both protocol functions take the connection, so neither is called without one, and a
    // protocol may leave either of them out.
    GList *fields = gc != nullptr && info != nullptr && info->chat_info != nullptr
                        ? info->chat_info(gc)
                        : nullptr;
    GHashTable *defaults = gc != nullptr && info != nullptr && info->chat_info_defaults != nullptr
                               ? info->chat_info_defaults(gc, default_chat_name)
                               : nullptr;
    gboolean focus = TRUE;
    for (GList *l = fields; l != nullptr; l = l->next) {
        auto *pce = static_cast<proto_chat_entry *>(l->data);
        GtkWidget *input;
        if (pce->is_int) {
            // The value starts at the field's minimum and moves in steps of 1; a page step is 10.
            // The spin button shows no decimals, as chat_components() reads it as an integer.
            GtkObject *adjust = gtk_adjustment_new(pce->min, pce->min, pce->max, 1, 10, 10);
            input = gtk_spin_button_new(GTK_ADJUSTMENT(adjust), 1, 0);
            gtk_widget_set_size_request(input, 50, -1);
            moxtel_add_widget_to_vbox(GTK_BOX(data->rq_data.vbox), pce->label, data->rq_data.sg,
                                      input, FALSE, nullptr);
        } else {
            input = gtk_entry_new();
            gtk_entry_set_activates_default(GTK_ENTRY(input), TRUE);
            // Defaults are matched by the field's identifier. A field the table does not mention
            // starts blank.
            const char *value =
                defaults != nullptr
                    ? static_cast<const char *>(g_hash_table_lookup(defaults, pce->identifier))
                    : nullptr;
            // The text goes in before "changed" is connected, so a default does not trigger
            // set_chat_buttons() while the list is half built. The call at the end of the function
            // judges the finished set.
            if (value != nullptr)
                gtk_entry_set_text(GTK_ENTRY(input), value);
            if (pce->secret) {
                gtk_entry_set_visibility(GTK_ENTRY(input), FALSE);
                // Only the plain asterisk is replaced, by the black circle U+25CF; another
                // character already chosen for the entry is kept.
                if (gtk_entry_get_invisible_char(GTK_ENTRY(input)) == '*')
                    gtk_entry_set_invisible_char(GTK_ENTRY(input), 0x25CF);
            }
            moxtel_add_widget_to_vbox(GTK_BOX(data->rq_data.vbox), pce->label, data->rq_data.sg,
                                      input, TRUE, nullptr);
            g_signal_connect(input, "changed", G_CALLBACK(chat_entry_changed_cb), data);
        }
        // The first field takes the focus, whatever its kind.
        if (focus) {
            gtk_widget_grab_focus(input);
            focus = FALSE;
        }
        // These three marks are all that set_chat_buttons() and chat_components() know of an
        // input. "is_spin" decides which widget type they cast to, so it must match the widget
        // made above.
        g_object_set_data(G_OBJECT(input), "identifier", (gpointer)pce->identifier);
        g_object_set_data(G_OBJECT(input), "is_spin", GINT_TO_POINTER(pce->is_int));
        g_object_set_data(G_OBJECT(input), "required", GINT_TO_POINTER(pce->required));
        data->entries = g_list_append(data->entries, input);
    }
    // The identifiers stay with the inputs: the protocol's descriptions keep them as
    // constants, so only the records go.
    g_list_free_full(fields, g_free);
    // The entries keep their own copies of the default texts, so the table can go now.
    if (defaults != nullptr)
        g_hash_table_destroy(defaults);
    gtk_widget_show_all(data->rq_data.vbox);
    set_chat_buttons(data);
}

// Rebuilds the fields only when the protocol changes. Switching between two accounts of one
// protocol keeps the rows and what was typed in them, and just the stored account moves on.
void chat_account_changed_cb(GtkWidget *, CorvaxAccount *account, gpointer p)
{
    auto *data = static_cast<MoxtelChatData *>(p);
    // The chooser reports its first choice while the dialog is still being built.
    if (data->rq_data.vbox == nullptr || data->rq_data.account == nullptr || account == nullptr ||
        g_strcmp0(corvax_account_get_protocol_id(data->rq_data.account),
                  corvax_account_get_protocol_id(account)) == 0) {
        data->rq_data.account = account;
        return;
    }
    // Stored first, because rebuild_chat_entries() takes the account from the record and not as an
    // argument.
    data->rq_data.account = account;
    rebuild_chat_entries(data, data->default_chat_name);
}

// Collects the inputs as identifier and text pairs. The table owns copies of both, so it outlives
// the dialog's widgets. With keep_empty false a blank text field has no key in the table; with it
// true the key is there with an empty text.
GHashTable *chat_components(MoxtelChatData *data, gboolean keep_empty)
{
    GHashTable *components = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (GList *l = data->entries; l != nullptr; l = l->next) {
        GObject *input = G_OBJECT(l->data);
        auto *id = static_cast<const char *>(g_object_get_data(input, "identifier"));
        if (GPOINTER_TO_INT(g_object_get_data(input, "is_spin"))) {
            // Numbers are stored as decimal text, so a spin button at 7 gives "7", and they are
            // stored whatever keep_empty says.
            int value = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(input));
            g_hash_table_replace(components, g_strdup(id), g_strdup_printf("%d", value));
        } else {
            const char *text = gtk_entry_get_text(GTK_ENTRY(input));
            if (keep_empty || (text != nullptr && *text != '\0'))
                g_hash_table_replace(components, g_strdup(id), g_strdup(text));
        }
    }
    return components;
}

// Frees what hangs on the record but not the record, which may be the head of a MoxtelAddChatData.
void free_chat_data(MoxtelChatData *data)
{
    free_request_data(&data->rq_data);
    g_list_free(data->entries);
    g_free(data->default_chat_name);
}

// ---------------------------------------------------------------------------------------------
// Add buddy

void add_buddy_response_cb(GtkDialog *dialog, int response, MoxtelAddBuddyData *data)
{
    // Other responses, such as Cancel or closing the window, go straight to the destruction at the
    // end.
    if (response == GTK_RESPONSE_OK) {
        CorvaxAccount *account = data->rq_data.account;
        const char *who = gtk_entry_get_text(GTK_ENTRY(data->entry));
        const char *grp = moxtel_text_combo_box_entry_get_text(data->combo);
        const char *whoalias = gtk_entry_get_text(GTK_ENTRY(data->entry_for_alias));
        // A blank alias becomes null, which also skips the merge offer further down.
        if (whoalias != nullptr && *whoalias == '\0')
            whoalias = nullptr;
        if (account != nullptr && who != nullptr && *who != '\0') {
            CorvaxGroup *g = nullptr;
            CorvaxBuddy *b = nullptr;
            // A typed group limits the search to that group, so a friend listed only elsewhere
            // counts as new here. With no group typed, the whole list is searched.
            if (grp != nullptr && *grp != '\0') {
                g = find_or_add_group(grp);
                b = corvax_find_buddy_in_group(account, who, g);
            } else if ((b = corvax_find_buddy(account, who)) != nullptr) {
                g = corvax_buddy_get_group(b);
            }
            if (b == nullptr) {
                b = corvax_buddy_new(account, who, whoalias);
                // The group for a new friend follows from presence, with being in the world tested
                // first: a friend for whom both flags are true goes to "Friends in World", not
                // "Friends Online".
                gboolean in_world = FALSE;
                gboolean online = ostrel_checkBuddyPresence(b, &in_world, nullptr, nullptr);
                const char *home = in_world ? "Friends in World"
                                   : online ? "Friends Online"
                                            : "Friends Offline";
                corvax_blist_add_buddy(b, nullptr, find_or_add_group(home), nullptr);
            }
            // Called for a friend that was already listed as well as for a new one.
            corvax_account_add_buddy(account, b);
            // The merge offer looks where the friend landed, not where the name was typed.
            if (whoalias != nullptr) {
                CorvaxGroup *landed = corvax_buddy_get_group(b);
                if (landed != nullptr)
                    gtk_blist_auto_personize(&landed->node, whoalias);
            }
            // A conversation with this person may already be open from before they were added, so
            // its icon is refreshed.
            CorvaxConversation *conv =
                corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, who, account);
            if (conv != nullptr) {
                CorvaxBuddyIcon *icon = corvax_conv_im_get_icon(CORVAX_CONV_IM(conv));
                if (icon != nullptr)
                    corvax_buddy_icon_update(icon);
            }
        }
    }
    // Destroying the window runs add_buddy_destroy_cb(), which frees the record. Nothing may use
    // data after this line.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The rows of this dialog are the same for every protocol, so remembering the choice is enough.
void add_buddy_account_cb(GtkWidget *, CorvaxAccount *account, gpointer p)
{
    static_cast<MoxtelBlistRequestData *>(p)->account = account;
}

// Tied to "destroy" and not to a response, so the record is freed once however the window goes
// away.
void add_buddy_destroy_cb(GtkWidget *, MoxtelAddBuddyData *data)
{
    free_request_data(&data->rq_data);
    g_free(data);
}

// Room List leaves this dialog open, so the member can look up a room and come back to the fields.
// The other responses close it.
void add_chat_response_cb(GtkDialog *dialog, int response, MoxtelAddChatData *data)
{
    if (response == kRoomListResponse) {
        moxtel_roomlist_dialog_show_with_account(data->chat_data.rq_data.account);
        return;
    }
    if (response == GTK_RESPONSE_OK && data->chat_data.rq_data.account != nullptr) {
        // Blank fields are left out of what is stored with the chat. The table is handed to the
        // new chat and is not freed here.
        GHashTable *components = chat_components(&data->chat_data, FALSE);
        const char *alias = gtk_entry_get_text(GTK_ENTRY(data->alias_entry));
        CorvaxChat *chat = corvax_chat_new(data->chat_data.rq_data.account,
                                           alias != nullptr && *alias != '\0' ? alias : nullptr,
                                           components);
        const char *grp = moxtel_text_combo_box_entry_get_text(data->group_combo);
        // Only the presence groups have rows: a chat filed under any other would be lost
        // from sight, so it goes to the online friends instead.
        CorvaxGroup *group = grp != nullptr && *grp != '\0' ? corvax_find_group(grp) : nullptr;
        // The group may be unknown or have no display record yet; either way the pointer is null
        // and the fallback below applies.
        auto *grec = group != nullptr ? static_cast<MoxtelBlistNode *>(group->node.ui_data)
                                      : nullptr;
        // A typed name such as "Work" that lacks the built-in flag leads to "Friends Online".
        // Unlike in the add buddy dialog, the typed group itself is not created.
        if (grec == nullptr || (grec->conv.flags & MOXTEL_BLIST_GROUP_IS_BUILTIN) == 0)
            group = find_or_add_group("Friends Online");
        corvax_blist_add_chat(chat, group, nullptr);
        // The two settings are written only when ticked; otherwise the node simply lacks them.
        if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(data->autojoin)))
            corvax_blist_node_set_bool(&chat->node, "gtk-autojoin", TRUE);
        if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(data->persistent)))
            corvax_blist_node_set_bool(&chat->node, "gtk-persistent", TRUE);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs on destruction of the window, after which the response handler must not touch the record.
void add_chat_destroy_cb(GtkWidget *, MoxtelAddChatData *data)
{
    free_chat_data(&data->chat_data);
    g_free(data);
}

// ---------------------------------------------------------------------------------------------
// Join a chat

void join_chat_response_cb(GtkDialog *dialog, int response, MoxtelChatData *data)
{
    if (response == kRoomListResponse) {
        moxtel_roomlist_dialog_show_with_account(data->rq_data.account);
        return;
    }
    if (response == GTK_RESPONSE_OK && data->rq_data.account != nullptr) {
        // The chooser is asked directly, and the account remembered in the record is used if it
        // has no selection.
        CorvaxAccount *account =
            moxtel_account_option_menu_get_selected(data->rq_data.account_menu);
        if (account == nullptr)
            account = data->rq_data.account;
        // Blank fields are kept here, so the protocol finds a key for each of its fields when
        // joining.
        GHashTable *components = chat_components(data, TRUE);
        // This chat serves only to carry the account and the fields into gtk_blist_join_chat(). It
        // is not added to the list here, so this function must also dispose of it.
        CorvaxChat *chat = corvax_chat_new(account, nullptr, components);
        gtk_blist_join_chat(chat);
        // The display record is reached through the node, so it has to be freed before the chat
        // that contains the node.
        moxtel_blist_free_node_record(&chat->node);
        corvax_chat_destroy(chat);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void join_chat_destroy_cb(GtkWidget *, MoxtelChatData *data)
{
    free_chat_data(data);
    g_free(data);
}

// An empty or missing name is ignored without a message.
void add_group_cb(gpointer, const char *group_name)
{
    if (group_name == nullptr || *group_name == '\0')
        return;
    CorvaxGroup *group = corvax_group_new(group_name);
    corvax_blist_add_group(group, nullptr);
}

} // namespace

extern "C" {

// Opens the dialog with whatever is already known; each argument may be null. Without an account
// the first connection's account is proposed, and if there is no connection either, the choice is
// left to the chooser.
void moxtel_blist_request_add_buddy(CorvaxAccount *account, const char *username,
                                    const char *group, const char *alias)
{
    if (account == nullptr) {
        GList *conns = corvax_connections_get_all();
        if (conns != nullptr)
            account = corvax_connection_get_account(static_cast<CorvaxConnection *>(conns->data));
    }
    auto *data = g_new0(MoxtelAddBuddyData, 1);
    make_blist_request_dialog(
        &data->rq_data, account, _("Add Buddy"), "add_buddy", _("Add a buddy.\n"),
        G_CALLBACK(add_buddy_account_cb), nullptr, G_CALLBACK(add_buddy_response_cb));
    gtk_dialog_add_buttons(GTK_DIALOG(data->rq_data.window), GTK_STOCK_CANCEL,
                           GTK_RESPONSE_CANCEL, GTK_STOCK_ADD, GTK_RESPONSE_OK, NULL);
    gtk_dialog_set_default_response(GTK_DIALOG(data->rq_data.window), GTK_RESPONSE_OK);
    g_signal_connect(data->rq_data.window, "destroy", G_CALLBACK(add_buddy_destroy_cb), data);

    data->entry = gtk_entry_new();
    moxtel_add_widget_to_vbox(GTK_BOX(data->rq_data.vbox), _("Buddy's _username:"),
                              data->rq_data.sg, data->entry, TRUE, nullptr);
    gtk_widget_grab_focus(data->entry);
    // Without a name there is nothing to add, so OK starts disabled. The "changed" handler
    // connected below takes over once the text is edited.
    if (username != nullptr)
        gtk_entry_set_text(GTK_ENTRY(data->entry), username);
    else
        gtk_dialog_set_response_sensitive(GTK_DIALOG(data->rq_data.window), GTK_RESPONSE_OK,
                                          FALSE);
    gtk_entry_set_activates_default(GTK_ENTRY(data->entry), TRUE);
    g_signal_connect(data->entry, "changed", G_CALLBACK(moxtel_set_sensitive_if_input),
                     data->rq_data.window);

    data->entry_for_alias = gtk_entry_new();
    moxtel_add_widget_to_vbox(GTK_BOX(data->rq_data.vbox), _("(Optional) A_lias:"),
                              data->rq_data.sg, data->entry_for_alias, TRUE, nullptr);
    if (alias != nullptr)
        gtk_entry_set_text(GTK_ENTRY(data->entry_for_alias), alias);
    // With the name already filled in, the alias is the next thing to type, so it takes the focus
    // from the name entry.
    if (username != nullptr)
        gtk_widget_grab_focus(data->entry_for_alias);

    data->combo = group_combo(group);
    moxtel_add_widget_to_vbox(GTK_BOX(data->rq_data.vbox), _("Add buddy to _group:"),
                              data->rq_data.sg, data->combo, TRUE, nullptr);
    gtk_widget_show_all(data->rq_data.window);
}

// Settles on an account whose protocol can join chats before building anything, so both error
// cases return with no dialog and nothing allocated. An account passed in is checked for that
// ability but not for being connected; offline, it gets no chat fields.
void moxtel_blist_request_add_chat(CorvaxAccount *account, CorvaxGroup *group,
                                   const char *alias, const char *name)
{
    if (account != nullptr) {
        if (!can_join_chats(account)) {
            corvax_notify_error(nullptr, nullptr, _("This protocol does not support chat rooms."),
                                nullptr);
            return;
        }
    } else {
        // The loop condition tests account as well, so the first suitable connection wins.
        for (GList *l = corvax_connections_get_all(); l != nullptr && account == nullptr;
             l = l->next) {
            CorvaxAccount *a = corvax_connection_get_account(static_cast<CorvaxConnection *>(l->data));
            if (can_join_chats(a))
                account = a;
        }
        if (account == nullptr) {
            corvax_notify_error(nullptr, nullptr,
                                _("You are not currently signed on with any protocols that have "
                                  "the ability to chat."),
                                nullptr);
            return;
        }
    }

    auto *data = g_new0(MoxtelAddChatData, 1);
    MoxtelChatData *chat = &data->chat_data;
    // Copied before the dialog is built, because the account callback can pass this name on to a
    // rebuild.
    chat->default_chat_name = g_strdup(name);
    make_blist_request_dialog(&chat->rq_data, account, _("Add Chat"), "add_chat",
                              _("Please enter an alias, and the appropriate information about "
                                "the chat you would like to add to your buddy list.\n"),
                              G_CALLBACK(chat_account_changed_cb), chat_account_filter,
                              G_CALLBACK(add_chat_response_cb));
    gtk_dialog_add_buttons(GTK_DIALOG(chat->rq_data.window), _("Room List"), kRoomListResponse,
                           GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_ADD,
                           GTK_RESPONSE_OK, NULL);
    gtk_dialog_set_default_response(GTK_DIALOG(chat->rq_data.window), GTK_RESPONSE_OK);
    g_signal_connect(chat->rq_data.window, "destroy", G_CALLBACK(add_chat_destroy_cb), data);

    // The alias and group rows sit after the chat fields, in a box of their own so that
    // rebuilding the fields leaves them.
    GtkWidget *fields = chat->rq_data.vbox;
    // The parent of the field box is the outer box, so the new rows land below the fields and
    // outside what a rebuild empties.
    GtkWidget *outer = gtk_widget_get_parent(fields);
    GtkWidget *rows = gtk_vbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(outer), rows, FALSE, FALSE, 0);
    rebuild_chat_entries(chat, name);

    data->alias_entry = gtk_entry_new();
    if (alias != nullptr)
        gtk_entry_set_text(GTK_ENTRY(data->alias_entry), alias);
    gtk_entry_set_activates_default(GTK_ENTRY(data->alias_entry), TRUE);
    moxtel_add_widget_to_vbox(GTK_BOX(rows), _("A_lias:"), chat->rq_data.sg, data->alias_entry,
                              TRUE, nullptr);
    // A given name has already gone to the protocol for its defaults, so the focus moves from the
    // first chat field to the alias.
    if (name != nullptr)
        gtk_widget_grab_focus(data->alias_entry);

    data->group_combo = group_combo(group != nullptr ? corvax_group_get_name(group) : nullptr);
    moxtel_add_widget_to_vbox(GTK_BOX(rows), _("_Group:"), chat->rq_data.sg, data->group_combo,
                              TRUE, nullptr);
    data->autojoin = gtk_check_button_new_with_mnemonic(_("Auto_join when account connects."));
    gtk_box_pack_start(GTK_BOX(rows), data->autojoin, FALSE, FALSE, 0);
    data->persistent =
        gtk_check_button_new_with_mnemonic(_("_Remain in chat after window is closed."));
    gtk_box_pack_start(GTK_BOX(rows), data->persistent, FALSE, FALSE, 0);
    gtk_widget_show_all(chat->rq_data.window);
    set_chat_buttons(chat);
}

// Only asks for the name. The group is made in add_group_cb() when the member confirms, and Cancel
// has no handler.
void moxtel_blist_request_add_group(void)
{
    corvax_request_input(nullptr, _("Add Group"), nullptr,
                         _("Please enter the name of the group to be added."), nullptr, FALSE,
                         FALSE, nullptr, _("Add"), G_CALLBACK(add_group_cb), _("Cancel"), nullptr,
                         nullptr, nullptr, nullptr, nullptr);
}

// Tests the same chat_info that chat_account_filter() demands, so the answer matches what the join
// dialog's chooser could offer. One such connection is enough.
gboolean moxtel_blist_joinchat_is_showable(void)
{
    for (GList *l = corvax_connections_get_all(); l != nullptr; l = l->next) {
        CorvaxPluginProtocolInfo *info =
            protocol_of(corvax_connection_get_account(static_cast<CorvaxConnection *>(l->data)));
        if (info != nullptr && info->chat_info != nullptr)
            return TRUE;
    }
    return FALSE;
}

// Starts without an account and lets the chooser pick among those that chat_account_filter()
// accepts.
void moxtel_blist_joinchat_show(void)
{
    auto *data = g_new0(MoxtelChatData, 1);
    make_blist_request_dialog(&data->rq_data, nullptr, _("Join a Chat"), "join_chat",
                              _("Please enter the appropriate information about the chat you "
                                "would like to join.\n"),
                              G_CALLBACK(chat_account_changed_cb), chat_account_filter,
                              G_CALLBACK(join_chat_response_cb));
    gtk_dialog_add_buttons(GTK_DIALOG(data->rq_data.window), _("Room _List"), kRoomListResponse,
                           GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, MOXTEL_STOCK_CHAT,
                           GTK_RESPONSE_OK, NULL);
    gtk_dialog_set_default_response(GTK_DIALOG(data->rq_data.window), GTK_RESPONSE_OK);
    g_signal_connect(data->rq_data.window, "destroy", G_CALLBACK(join_chat_destroy_cb), data);
    // Read back from the chooser, so that the fields built next belong to the account it shows. If
    // it has none, no fields are built and join_chat_response_cb() does nothing on OK.
    data->rq_data.account = moxtel_account_option_menu_get_selected(data->rq_data.account_menu);
    if (data->rq_data.account != nullptr)
        rebuild_chat_entries(data, nullptr);
    gtk_widget_show_all(data->rq_data.window);
    set_chat_buttons(data);
}

} // extern "C"

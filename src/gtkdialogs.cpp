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
#include "gtkdialogs.h"

#include <glib/gi18n-lib.h>

#include <string.h>

#include <string>

#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/plugin.h>
#include <corvax/request.h>
#include <corvax/server.h>
#include <corvax/util.h>

#include "gtkblist-links.h"
#include "gtkblist.h"
#include "gtkimhtml.h"
#include "gtklog.h"
#include "gtkutils.h"
#include "ostrel/config.h"

namespace {

// Its address, not its value, is what counts: the name forms are opened with it as handle, so
// moxtel_dialogs_destroy_all can close those still open in one call. Questions about a
// friends-list item use the item itself as handle instead.
int dialogs_handle;
// The friends-list items whose questions this module opened (the core closes a question
// with its item; the list lets destroy_all close the rest).
GList *owners = nullptr;

// What a merge question needs when its answer arrives. moxtel_dialogs_merge_groups allocates it
// and links it into merges; free_merge unlinks and frees it, whichever answer comes.
struct MoxtelGroupMergeObject {
    // The group that gets renamed, borrowed from the friends list and not freed with the record.
    CorvaxGroup *parent;
    // An own copy of the target name, since the caller's string need not outlive the call that
    // asks the question. Freed by free_merge.
    char *new_name;
};
GList *merges = nullptr; // merge questions still open

// The help windows, one slot for each kind. A slot is null until its window is first shown and
// becomes null again when that window goes, through the weak pointer that show_help registers on
// the slot's address; the slots must therefore stay at a fixed address.
GtkWidget *about_window = nullptr;
GtkWidget *buildinfo_window = nullptr;
GtkWidget *developer_window = nullptr;
GtkWidget *translator_window = nullptr;

// A row of the developer window. A null name ends a table; role and email may be null in a real
// row, and developer_section then leaves out the brackets or the mail link.
struct developer {
    const char *name, *role, *email;
};
// A row of the translator window. A null language ends a table, and a null email gives a line
// without a link.
struct translator {
    const char *language, *abbr, *name, *email;
};

// N_ only marks a string for the translation catalogue; the lookup itself happens in
// developer_section through _(), because a static table cannot call it. The closing null row must
// stay last, as the loop has no other bound.
const developer developers[] = {
    {"The Ostrel developers", N_("maintainers"), "developers@ostrel.example"},
    {nullptr, nullptr, nullptr},
};
// Tables with nothing but the closing row are valid: the section still prints its heading,
// followed by no names.
const developer patch_writers[] = {{nullptr, nullptr, nullptr}};
const developer retired_developers[] = {{nullptr, nullptr, nullptr}};
const developer retired_patch_writers[] = {{nullptr, nullptr, nullptr}};
// The same scheme as the developer tables, with the end tested on language. The row here has no
// email, so it comes out as "English (British) (en_GB) - The Ostrel developers" without a link.
const translator translators[] = {
    {N_("English (British)"), "en_GB", "The Ostrel developers", nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const translator past_translators[] = {{nullptr, nullptr, nullptr, nullptr}};

// Adds an item once, however many questions are opened on it. Entries are not taken out when a
// question is answered or the item is removed, so a pointer in the list may be stale and must pass
// node_alive before use.
void track_owner(gpointer owner)
{
    if (g_list_find(owners, owner) == nullptr)
        owners = g_list_prepend(owners, owner);
}

// Tells whether a remembered pointer is still in the friends list. It compares addresses and does
// not read through the node, so it can be called with a pointer to an item that has since been
// freed.
bool node_alive(CorvaxBlistNode *node)
{
    // The walk covers three levels: groups at the root, contacts and chats below them, and friends
    // below contacts. Questions can be opened on items of all of these levels.
    for (CorvaxBlistNode *g = corvax_blist_get_root(); g != nullptr; g = g->next) {
        if (g == node)
            return true;
        for (CorvaxBlistNode *c = g->child; c != nullptr; c = c->next) {
            if (c == node)
                return true;
            for (CorvaxBlistNode *b = c->child; b != nullptr; b = b->next)
                if (b == node)
                    return true;
        }
    }
    return false;
}

// A form stays open while the program runs on, so the account chosen in it may be removed before
// OK is pressed. The pointer is looked up in the list of accounts and not dereferenced; null
// counts as gone.
bool account_alive(CorvaxAccount *account)
{
    return account != nullptr && g_list_find(corvax_accounts_get_all(), account) != nullptr;
}

// ---- Forms ----

CorvaxRequestFields *name_form(const char *name_hint, bool all_accounts)
{
    // Builds the form shared by the message, info and log questions. The ids "screenname" and
    // "account" are the keys by which the OK callbacks read the answers back, so a change here
    // must be made there too.
    CorvaxRequestFields *fields = corvax_request_fields_new();
    CorvaxRequestFieldGroup *group = corvax_request_field_group_new(nullptr);
    corvax_request_fields_add_group(fields, group);

    CorvaxRequestField *field =
        corvax_request_field_string_new("screenname", _("_Name"), nullptr, FALSE);
    corvax_request_field_set_type_hint(field, name_hint);
    corvax_request_field_set_required(field, TRUE);
    corvax_request_field_group_add_field(group, field);

    field = corvax_request_field_account_new("account", _("_Account"), nullptr);
    corvax_request_field_set_type_hint(field, "account");
    // The account choice is hidden when there is nothing to choose. For logs, which can be read
    // while offline, all accounts are offered and counted; otherwise the signed-on connections are
    // counted. With one, the field is hidden; with two, it shows.
    if (all_accounts) {
        corvax_request_field_account_set_show_all(field, TRUE);
        corvax_request_field_set_visible(field, g_list_length(corvax_accounts_get_all()) > 1);
    } else {
        corvax_request_field_set_visible(field, g_list_length(corvax_connections_get_all()) > 1);
    }
    // Required even when hidden, since the callbacks can do nothing without an account.
    corvax_request_field_set_required(field, TRUE);
    corvax_request_field_group_add_field(group, field);
    return fields;
}

// Opens a form under the module's handle. No user data is passed, which is why the OK callbacks
// ignore their first argument, and Cancel has no callback because nothing is held for the form.
void ask_name(const char *title, const char *secondary, CorvaxRequestFields *fields,
              GCallback ok_cb)
{
    corvax_request_fields(&dialogs_handle, title, nullptr, secondary, fields, _("OK"), ok_cb,
                          _("Cancel"), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// An avatar name is the local part of an XMPP address on the world's server.
bool valid_local_part(const std::string &name)
{
    // The size is counted in bytes, not characters, matching the XMPP limit of 1023 bytes for a
    // local part. The UTF-8 check has to come before the loop below, because g_utf8_get_char and
    // g_utf8_next_char need valid text.
    if (name.empty() || name.size() > 1023 || !g_utf8_validate(name.c_str(), -1, nullptr))
        return false;
    for (const char *p = name.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (g_unichar_isspace(c) || g_unichar_iscntrl(c) || strchr("\"&'/:<>@", int(c)) != nullptr)
            return false;
    }
    return true;
}

// Accepts an avatar name with or without the world's server and opens the conversation for the
// full address. Input that fails the check gets an error message, and no conversation is opened.
void new_im_ok_cb(gpointer, CorvaxRequestFields *fields)
{
    CorvaxAccount *account = corvax_request_fields_get_account(fields, "account");
    const char *typed = corvax_request_fields_get_string(fields, "screenname");
    if (!account_alive(account) || typed == nullptr)
        return;
    // g_strstrip works in place and returns its argument, so the copy both protects the form's
    // string and is the pointer to free at the end.
    gchar *trimmed = g_strstrip(g_strdup(typed));
    const char *server = ostrel_getIMServer();
    std::string suffix = std::string("@") + (server != nullptr ? server : "");
    std::string local = trimmed;
    if (g_str_has_suffix(trimmed, suffix.c_str()))
        local.resize(local.size() - suffix.size());
    if (!valid_local_part(local)) {
        // The message quotes what was typed after trimming, including a server part, so that users
        // recognise their own input.
        gchar *secondary = g_strdup_printf(
            _("\"%s\" is not an avatar name: it may not be empty, hold spaces or any of the "
              "characters \" & ' / : < > @."),
            trimmed);
        corvax_notify_error(nullptr, _("New Private Message"), _("Invalid avatar name"),
                            secondary);
        g_free(secondary);
    } else {
        moxtel_dialogs_im_with_user(account, (local + suffix).c_str());
    }
    g_free(trimmed);
}

// Looks up the info of a typed name on the chosen account. A name that normalizes to nothing is
// dropped without a message, while an account that has gone offline is reported.
void info_ok_cb(gpointer, CorvaxRequestFields *fields)
{
    CorvaxAccount *account = corvax_request_fields_get_account(fields, "account");
    const char *typed = corvax_request_fields_get_string(fields, "screenname");
    if (!account_alive(account) || typed == nullptr)
        return;
    gchar *name = g_strdup(corvax_normalize(account, typed));
    if (name != nullptr && *name != '\0') {
        // The connection may have gone while the form was open.
        CorvaxConnection *gc = corvax_account_get_connection(account);
        if (gc != nullptr && CORVAX_CONNECTION_IS_VALID(gc))
            moxtel_retrieve_user_info(gc, name);
        else
            corvax_notify_error(nullptr, _("Get User Info"), _("Cannot get user information"),
                                _("The account is not signed on."));
    }
    g_free(name);
}

// Shows the logs of a typed name. Unlike the info question it needs no connection, which fits a
// form that also offers accounts that are not signed on.
void log_ok_cb(gpointer, CorvaxRequestFields *fields)
{
    CorvaxAccount *account = corvax_request_fields_get_account(fields, "account");
    const char *typed = corvax_request_fields_get_string(fields, "screenname");
    if (!account_alive(account) || typed == nullptr)
        return;
    gchar *name = g_strdup(corvax_normalize(account, typed));
    if (name == nullptr || *name == '\0') {
        g_free(name);
        return;
    }
    // The friends list window may not exist; the busy cursor is then skipped. Both cursor calls
    // test the same saved pointer, so they stay paired.
    MoxtelBuddyList *gtkblist = moxtel_blist_get_default_gtk_blist();
    GtkWidget *window = gtkblist != nullptr ? gtkblist->window : nullptr;
    if (window != nullptr)
        moxtel_set_cursor(window, GDK_WATCH);
    // A friend who shares a contact with others has the contact's merged logs.
    CorvaxContact *merged = nullptr;
    // The same name can be in the list several times, for example in two groups. The first entry
    // whose contact holds more than one friend decides; a contact of one falls through to the
    // plain log of this name.
    GSList *buddies = corvax_find_buddies(account, name);
    for (GSList *l = buddies; l != nullptr && merged == nullptr; l = l->next) {
        CorvaxContact *contact = corvax_buddy_get_contact(static_cast<CorvaxBuddy *>(l->data));
        if (contact != nullptr && contact->totalsize > 1)
            merged = contact;
    }
    g_slist_free(buddies);
    if (merged != nullptr)
        moxtel_log_show_contact(merged);
    else
        moxtel_log_show(CORVAX_LOG_IM, name, account);
    if (window != nullptr)
        moxtel_clear_cursor(window);
    g_free(name);
}

// ---- Aliases ----

void alias_contact_cb(CorvaxContact *contact, const char *alias)
{
    corvax_blist_alias_contact(contact, alias);
}

// The alias is stored in the list first, because serv_alias_buddy is given just the friend and no
// alias text. Contacts and chats have no such server step.
void alias_buddy_cb(CorvaxBuddy *buddy, const char *alias)
{
    corvax_blist_alias_buddy(buddy, alias);
    serv_alias_buddy(buddy);
}

void alias_chat_cb(CorvaxChat *chat, const char *alias) { corvax_blist_alias_chat(chat, alias); }

// The common alias question. The node serves twice: as handle, so that the question can be closed
// along with the item, and as user data, so that it reaches ok_cb as first argument. Each
// callback's first parameter must therefore match the type of the node passed in.
void ask_alias(gpointer node, const char *title, const char *secondary, const char *current,
               CorvaxAccount *account, const char *who, GCallback ok_cb)
{
    // The question goes with its item.
    track_owner(node);
    corvax_request_input(node, title, nullptr, secondary, current, FALSE, FALSE, nullptr,
                         _("Alias"), ok_cb, _("Cancel"), nullptr, account, who, nullptr, node);
}

// ---- Confirmations ----

void ask_confirmation(gpointer node, const char *primary, const char *secondary,
                      CorvaxAccount *account, const char *who, gpointer data, const char *action,
                      GCallback yes_cb, GCallback no_cb)
{
    // The node is the handle that ties the question to its item, while data is what the callbacks
    // receive. They are the same pointer for removals but differ for merges, where data is the
    // merge record.
    track_owner(node);
    // The 2 is the number of label and callback pairs that follow and must be kept in step with
    // them. The callbacks also get the index of the chosen action, which explains their unused
    // int.
    corvax_request_action(node, nullptr, primary, secondary, 0, account, who, nullptr, data, 2,
                          action, yes_cb, _("Cancel"), no_cb);
}

void free_merge(MoxtelGroupMergeObject *merge)
{
    // Unlinking comes before freeing, so merges does not hold a dangling record. It also shortens
    // the list by one at each call, which is what ends the loop in moxtel_dialogs_destroy_all.
    merges = g_list_remove(merges, merge);
    g_free(merge->new_name);
    g_free(merge);
}

// The rename has to come before free_merge, which frees the name being passed.
void merge_yes_cb(MoxtelGroupMergeObject *merge, int)
{
    corvax_blist_rename_group(merge->parent, merge->new_name);
    free_merge(merge);
}

// Cancel needs a callback here, unlike for the other confirmations, because the record was
// allocated for this question and has to be released.
void merge_no_cb(MoxtelGroupMergeObject *merge, int) { free_merge(merge); }

// Takes a friend off the server's list and then out of the local one. The local removal comes
// last, since the lines before it still read the friend's name, account and group; callers must
// not touch the friend afterwards.
void remove_buddy_now(CorvaxBuddy *buddy)
{
    corvax_debug_info("blist", "Removing '%s' from buddy list.\n", corvax_buddy_get_name(buddy));
    corvax_account_remove_buddy(corvax_buddy_get_account(buddy), buddy,
                                corvax_buddy_get_group(buddy));
    corvax_blist_remove_buddy(buddy);
}

void remove_buddy_cb(CorvaxBuddy *buddy, int) { remove_buddy_now(buddy); }

// Friends of accounts that are not signed on stay, on the server and in the list: removing
// them here only would bring them back at the next sign-on. The contact goes with its last
// friend.
void remove_connected_buddies(CorvaxContact *contact)
{
    // The contact is read here and not again, since removing its last friend may take it away. For
    // friends A (online), B (offline) and C (online), A and C are removed, B stays, and so does
    // the contact.
    CorvaxBlistNode *b = contact->node.child;
    while (b != nullptr) {
        // The successor is saved before the removal, because b can no longer be followed
        // afterwards.
        CorvaxBlistNode *next = b->next;
        auto *buddy = reinterpret_cast<CorvaxBuddy *>(b);
        bool last = next == nullptr;
        if (CORVAX_BLIST_NODE_IS_BUDDY(b) &&
            corvax_account_is_connected(corvax_buddy_get_account(buddy))) {
            remove_buddy_now(buddy); // may take the contact with it when it was the last
            if (last)
                return;
        }
        b = next;
    }
}

void remove_contact_cb(CorvaxContact *contact, int) { remove_connected_buddies(contact); }

void remove_chat_cb(CorvaxChat *chat, int) { corvax_blist_remove_chat(chat); }

// Empties a group as far as its accounts are signed on. Contacts are handed to
// remove_connected_buddies, chats are removed directly, and the group itself goes only if nothing
// is left in it.
void remove_group_cb(CorvaxGroup *group, int)
{
    CorvaxBlistNode *c = group->node.child;
    while (c != nullptr) {
        // Saved early for the same reason as in remove_connected_buddies: the contact or chat at c
        // may be gone after this pass.
        CorvaxBlistNode *next = c->next;
        if (CORVAX_BLIST_NODE_IS_CONTACT(c))
            remove_connected_buddies(reinterpret_cast<CorvaxContact *>(c));
        else if (CORVAX_BLIST_NODE_IS_CHAT(c) &&
                 corvax_account_is_connected(reinterpret_cast<CorvaxChat *>(c)->account))
            corvax_blist_remove_chat(reinterpret_cast<CorvaxChat *>(c));
        c = next;
    }
    // A group that still holds items of offline accounts stays.
    if (group->node.child == nullptr)
        corvax_blist_remove_group(group);
}

// Whether removing the node would keep items of accounts that are not signed on.
bool holds_offline_items(CorvaxBlistNode *node)
{
    for (CorvaxBlistNode *c = node->child; c != nullptr; c = c->next) {
        if (CORVAX_BLIST_NODE_IS_BUDDY(c) &&
            !corvax_account_is_connected(corvax_buddy_get_account(reinterpret_cast<CorvaxBuddy *>(c))))
            return true;
        if (CORVAX_BLIST_NODE_IS_CHAT(c) &&
            !corvax_account_is_connected(reinterpret_cast<CorvaxChat *>(c)->account))
            return true;
        if (CORVAX_BLIST_NODE_IS_CONTACT(c) && holds_offline_items(c))
            return true;
    }
    return false;
}

// Takes over text and returns either that same pointer or a new, longer string after freeing it.
// Callers must go on with the result, as in "text = with_offline_note(text, ...)", and free that.
gchar *with_offline_note(gchar *text, CorvaxBlistNode *node, const char *note)
{
    if (!holds_offline_items(node))
        return text;
    gchar *out = g_strconcat(text, "\n\n", note, NULL);
    g_free(text);
    return out;
}

// ---- Help windows ----

GtkWidget *build_help_dialog(const char *title, const char *role, gchar *markup)
{
    GtkWidget *win = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(win), title);
    gtk_window_set_role(GTK_WINDOW(win), role);
    gtk_window_set_resizable(GTK_WINDOW(win), TRUE);
    gtk_container_set_border_width(GTK_CONTAINER(win), 12);
    gtk_dialog_set_has_separator(GTK_DIALOG(win), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(win), 450, 450);
    GtkWidget *vbox = GTK_DIALOG(win)->vbox;
    gtk_box_set_spacing(GTK_BOX(vbox), 12);

    gchar *logo_path = g_build_filename(wcorvax_install_dir(), "pixmaps", "logo.png", NULL);
    GtkWidget *logo = gtk_image_new_from_file(logo_path);
    g_free(logo_path);
    // Gives screen readers a text for the logo, which otherwise is a picture without words.
    gchar *desc = g_strdup_printf("%s %s", _("Ostrel"), MOXTEL_VERSION);
    atk_object_set_description(gtk_widget_get_accessible(logo), desc);
    g_free(desc);
    gtk_box_pack_start(GTK_BOX(vbox), logo, FALSE, FALSE, 0);

    GtkWidget *imhtml = nullptr;
    GtkWidget *frame = moxtel_create_imhtml(FALSE, &imhtml, nullptr, nullptr);
    // Allows all formatting except smileys, so that character sequences in names or addresses are
    // not turned into pictures.
    gtk_imhtml_set_format_functions(GTK_IMHTML(imhtml),
                                    GtkIMHtmlButtons(GTK_IMHTML_ALL ^ GTK_IMHTML_SMILEY));
    gtk_box_pack_start(GTK_BOX(vbox), frame, TRUE, TRUE, 0);
    gtk_imhtml_append_text(GTK_IMHTML(imhtml), markup, GTK_IMHTML_NO_SCROLL);
    g_free(markup);
    // Appending leaves the cursor at the end; it is moved to the start so that the window opens at
    // the top of the text.
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(imhtml));
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_place_cursor(buffer, &start);

    GtkWidget *close = gtk_dialog_add_button(GTK_DIALOG(win), GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE);
    GTK_WIDGET_SET_FLAGS(close, GTK_CAN_DEFAULT);
    gtk_widget_grab_default(close);
    // Closing by the button and by the window frame both arrive as a "response" in a GtkDialog, so
    // this one handler destroys the window in either case.
    g_signal_connect(win, "response", G_CALLBACK(gtk_widget_destroy), nullptr);

    gtk_widget_show_all(win);
    gtk_window_present(GTK_WINDOW(win));
    return win;
}

// Presents the window when it exists; otherwise builds it and remembers it until it goes.
void show_help(GtkWidget *&slot, const char *title, const char *role, gchar *(*text)())
{
    if (slot != nullptr) {
        gtk_window_present(GTK_WINDOW(slot));
        return;
    }
    // The text is made only when a window has to be built. An open window that is merely presented
    // keeps the text it was created with.
    slot = build_help_dialog(title, role, text());
    // GLib sets slot to null when the window object goes away, so the next call builds a new one
    // instead of presenting a dead pointer. No destroy handler is needed for this.
    g_object_add_weak_pointer(G_OBJECT(slot), reinterpret_cast<gpointer *>(&slot));
}

// Returns a new string, which build_help_dialog frees. g_markup_printf_escaped escapes the
// arguments but not the format, so tags belong in the format and plain text in the arguments.
gchar *about_text()
{
    const char *web = getWebUrlPrefixByGameId(ostrel_getGameId());
    // Used twice below, as link target and as visible text.
    gchar *careers = g_strconcat(web != nullptr ? web : "", "careers", NULL);
    gchar *text = g_markup_printf_escaped(
        "<CENTER><FONT SIZE=\"4\"><B>%s</B></FONT></CENTER><BR>"
        "%s<BR>%s<BR><BR><B>%s</B><BR>%s<BR>%s<BR>%s<BR><BR>%s <A HREF=\"%s\">%s</A><BR>",
        _("Ostrel 3D World"), _("Copyright (C) 2026 The Ostrel developers. All rights reserved."),
        _("This program is free software under the GNU General Public License, version 3 or "
          "later."),
        _("Built with:"), "GTK+ and GLib", "libxml2, libsoup and libsodium", "gloox (XMPP)",
        _("Like what you see? We are looking for people like you:"), careers, careers);
    g_free(careers);
    return text;
}

// Composes the build information as markup. The version numbers and the Perl and Tcl states are
// read while the program runs; the other entries are literal text that has to be edited by hand
// when the build changes.
gchar *buildinfo_text()
{
    GString *s = g_string_new(nullptr);
    g_string_append_printf(s, "<FONT SIZE=\"4\"><B>%s %s</B></FONT> (libcorvax %s)<BR>%s<BR><BR>",
                           _("Ostrel"), MOXTEL_VERSION, corvax_core_get_version(), "unknown");
    g_string_append_printf(s, "<FONT SIZE=\"4\"><B>%s</B></FONT><br/>", _("Build Information"));
    g_string_append(s, "  <b>Plugins:</b> Enabled<br/>");
    g_string_append(s, "  <b>SSL:</b> SSL support is present.<br/>");
    // These are the variables of the loaded libraries, not the compile-time macros, so they show
    // what the program is running with.
    g_string_append_printf(s,
                           "  <b>GTK+ Runtime:</b> %u.%u.%u<br/>  <b>Glib Runtime:</b> %u.%u.%u<br/>",
                           gtk_major_version, gtk_minor_version, gtk_micro_version,
                           glib_major_version, glib_minor_version, glib_micro_version);
    g_string_append(s, "<br/>  <b>Library Support</b><br/>");
    g_string_append(s, "    <b>Cyrus SASL:</b> Enabled<br/>");
    g_string_append(s, "    <b>Gadu-Gadu library (libgadu):</b> Internal<br/>");
    g_string_append(s, "    <b>GtkSpell:</b> Enabled<br/>");
    g_string_append(s, "    <b>GnuTLS:</b> Disabled<br/>");
    g_string_append(s, "    <b>Network Security Services (NSS):</b> Enabled<br/>");
    // A language counts as enabled when its plugin is found by id at the moment the window is
    // built. Tk has no lookup of its own and follows Tcl.
    bool perl = corvax_plugins_find_with_id("core-perl") != nullptr;
    bool tcl = corvax_plugins_find_with_id("core-tcl") != nullptr;
    g_string_append_printf(s, "    <b>Perl:</b> %s<br/>", perl ? "Enabled" : "Disabled");
    g_string_append_printf(s, "    <b>Tcl:</b> %s<br/>", tcl ? "Enabled" : "Disabled");
    g_string_append_printf(s, "    <b>Tk:</b> %s<br/>", tcl ? "Enabled" : "Disabled");
    g_string_append(s, "    <b>UTF-8 DNS (IDN):</b> Disabled<br/>");
    g_string_append(s, "    <b>Voice and Video:</b> Disabled<br/>");
    return g_string_free(s, FALSE);
}

// Appends a heading and one line per row up to the null name. With an email the name becomes a
// mail link; with a role the translated role follows in brackets, as in "The Ostrel developers
// (maintainers)".
void developer_section(GString *s, const char *heading, const developer *list)
{
    gchar *head = g_markup_printf_escaped("<FONT SIZE=\"4\"><B>%s:</B></FONT><BR/>", heading);
    g_string_append(s, head);
    g_free(head);
    for (const developer *d = list; d->name != nullptr; d++) {
        bool role = d->role != nullptr;
        gchar *line =
            d->email != nullptr
                ? g_markup_printf_escaped("  <a href=\"mailto:%s\">%s</a>%s%s%s<br/>", d->email,
                                          _(d->name), role ? " (" : "", role ? _(d->role) : "",
                                          role ? ")" : "")
                : g_markup_printf_escaped("  %s%s%s%s<br/>", _(d->name), role ? " (" : "",
                                          role ? _(d->role) : "", role ? ")" : "");
        g_string_append(s, line);
        g_free(line);
    }
}

gchar *developers_text()
{
    GString *s = g_string_new(nullptr);
    developer_section(s, _("Current Developers"), developers);
    g_string_append(s, "<BR/>");
    developer_section(s, _("Crazy Patch Writers"), patch_writers);
    g_string_append(s, "<BR/>");
    developer_section(s, _("Retired Developers"), retired_developers);
    g_string_append(s, "<BR/>");
    developer_section(s, _("Retired Crazy Patch Writers"), retired_patch_writers);
    // Passing FALSE frees the GString but hands its characters to the caller, who then owns them.
    // The other text builders that use a GString end the same way.
    return g_string_free(s, FALSE);
}

void translator_section(GString *s, const char *heading, const translator *list)
{
    gchar *head = g_markup_printf_escaped("<FONT SIZE=\"4\">%s:</FONT><BR/>", heading);
    g_string_append(s, head);
    g_free(head);
    for (const translator *t = list; t->language != nullptr; t++) {
        gchar *line = t->email != nullptr
                          ? g_markup_printf_escaped(
                                "  <b>%s (%s)</b> - <a href=\"mailto:%s\">%s</a><br/>",
                                _(t->language), t->abbr, t->email, _(t->name))
                          : g_markup_printf_escaped("  <b>%s (%s)</b> - %s<br/>", _(t->language),
                                                    t->abbr, _(t->name));
        g_string_append(s, line);
        g_free(line);
    }
}

gchar *translators_text()
{
    GString *s = g_string_new(nullptr);
    translator_section(s, _("Current Translators"), translators);
    g_string_append(s, "<BR/>");
    translator_section(s, _("Past Translators"), past_translators);
    return g_string_free(s, FALSE);
}

// Puts the program's name into a translated title format, such as "About %s" giving "About
// Ostrel". The format must hold exactly one %s. The title can be freed right after, since GTK
// keeps its own copy.
void show_help_titled(GtkWidget *&slot, const char *format, const char *role, gchar *(*text)())
{
    gchar *title = g_strdup_printf(format, _("Ostrel"));
    show_help(slot, title, role, text);
    g_free(title);
}

} // namespace

extern "C" {

void moxtel_dialogs_im(void)
{
    ask_name(_("New Private Message"),
             _("Please enter the avatar name of the person you would like to Private Message."),
             name_form("screenname", false), G_CALLBACK(new_im_ok_cb));
}

// Brings up the private conversation with a user. An existing one is reused, so asking twice for
// the same name does not open a second; if none can be created, the call ends quietly.
void moxtel_dialogs_im_with_user(CorvaxAccount *account, const char *username)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(username != NULL);
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, username, account);
    if (conv == nullptr)
        conv = corvax_conversation_new(CORVAX_CONV_TYPE_IM, account, username);
    if (conv == nullptr)
        return;
    moxtel_conv_attach_to_conversation(conv);
    corvax_conversation_present(conv);
}

void moxtel_dialogs_info(void)
{
    ask_name(_("Get User Info"),
             _("Please enter the username or alias of the person whose info you would like to "
               "view."),
             name_form("screenname", false), G_CALLBACK(info_ok_cb));
}

void moxtel_dialogs_log(void)
{
    ask_name(_("View User Log"),
             _("Please enter the username or alias of the person whose log you would like to "
               "view."),
             name_form("screenname-all", true), G_CALLBACK(log_ok_cb));
}

// The field starts with the alias stored on the contact itself, while corvax_contact_get_alias
// supplies the name that tells the request whom it is about.
void moxtel_dialogs_alias_contact(CorvaxContact *contact)
{
    g_return_if_fail(contact != NULL);
    ask_alias(contact, _("Alias Contact"), _("Enter an alias for this contact."), contact->alias,
              nullptr, corvax_contact_get_alias(contact), G_CALLBACK(alias_contact_cb));
}

void moxtel_dialogs_alias_buddy(CorvaxBuddy *buddy)
{
    g_return_if_fail(buddy != NULL);
    gchar *secondary = g_strdup_printf(_("Enter an alias for %s."), corvax_buddy_get_name(buddy));
    ask_alias(buddy, _("Alias Buddy"), secondary, corvax_buddy_get_local_buddy_alias(buddy),
              corvax_buddy_get_account(buddy), corvax_buddy_get_name(buddy),
              G_CALLBACK(alias_buddy_cb));
    g_free(secondary);
}

void moxtel_dialogs_alias_chat(CorvaxChat *chat)
{
    g_return_if_fail(chat != NULL);
    ask_alias(chat, _("Alias Chat"), _("Enter an alias for this chat."), chat->alias,
              chat->account, nullptr, G_CALLBACK(alias_chat_cb));
}

// Asks before renaming source to new_name, the step that carries out the merge. The record is
// linked into merges before the question opens, so it can be released even if no answer comes.
void moxtel_dialogs_merge_groups(CorvaxGroup *source, const char *new_name)
{
    g_return_if_fail(source != NULL);
    g_return_if_fail(new_name != NULL);
    auto *merge = g_new0(MoxtelGroupMergeObject, 1);
    merge->parent = source;
    merge->new_name = g_strdup(new_name);
    merges = g_list_prepend(merges, merge);
    gchar *text = g_strdup_printf(
        _("You are about to merge the group called %s into the group called %s. Do you want to "
          "continue?"),
        corvax_group_get_name(source), new_name);
    ask_confirmation(source, _("Merge Groups"), text, nullptr, nullptr, merge, _("_Merge Groups"),
                     G_CALLBACK(merge_yes_cb), G_CALLBACK(merge_no_cb));
    g_free(text);
}

void moxtel_dialogs_remove_group(CorvaxGroup *group)
{
    g_return_if_fail(group != NULL);
    gchar *text = g_strdup_printf(_("You are about to remove the group %s and all its members "
                                    "from your buddy list.  Do you want to continue?"),
                                  corvax_group_get_name(group));
    // The note reflects the connections at the time of asking. remove_group_cb tests them again
    // when the answer comes, so an account that signs on or off in between is treated by its state
    // then.
    text = with_offline_note(text, &group->node,
                             _("Friends and chats of accounts that are not signed on are kept, "
                               "and so is the group while it holds them."));
    ask_confirmation(group, _("Remove Group"), text, nullptr, nullptr, group, _("_Remove Group"),
                     G_CALLBACK(remove_group_cb), nullptr);
    g_free(text);
}

void moxtel_dialogs_remove_buddy(CorvaxBuddy *buddy)
{
    g_return_if_fail(buddy != NULL);
    gchar *text = g_strdup_printf(
        _("You are about to remove %s from your buddy list.  Do you want to continue?"),
        corvax_buddy_get_name(buddy));
    ask_confirmation(buddy, _("Remove Buddy"), text, corvax_buddy_get_account(buddy),
                     corvax_buddy_get_name(buddy), buddy, _("_Remove Buddy"),
                     G_CALLBACK(remove_buddy_cb), nullptr);
    g_free(text);
}

void moxtel_dialogs_remove_contact(CorvaxContact *contact)
{
    g_return_if_fail(contact != NULL);
    CorvaxBuddy *buddy = corvax_contact_get_priority_buddy(contact);
    g_return_if_fail(buddy != NULL);
    // The contact's first child is this friend and has no successor, so it is the only one. The
    // simpler question for a single friend is asked instead, which also keeps others below from
    // being 0.
    if (contact->node.child == &buddy->node && buddy->node.next == nullptr) {
        moxtel_dialogs_remove_buddy(buddy);
        return;
    }
    // The named friend is not counted among the others: a totalsize of 3 gives "2 other buddies",
    // a totalsize of 2 gives "1 other buddy". ngettext picks the plural form by this number.
    int others = contact->totalsize - 1;
    gchar *text = g_strdup_printf(
        ngettext("You are about to remove the contact containing %s and %d other buddy from your "
                 "buddy list.  Do you want to continue?",
                 "You are about to remove the contact containing %s and %d other buddies from "
                 "your buddy list.  Do you want to continue?",
                 others),
        corvax_buddy_get_name(buddy), others);
    text = with_offline_note(text, &contact->node,
                             _("Friends of accounts that are not signed on are kept."));
    ask_confirmation(contact, _("Remove Contact"), text, nullptr, corvax_contact_get_alias(contact),
                     contact, _("_Remove Contact"), G_CALLBACK(remove_contact_cb), nullptr);
    g_free(text);
}

void moxtel_dialogs_remove_chat(CorvaxChat *chat)
{
    g_return_if_fail(chat != NULL);
    const char *name = corvax_chat_get_name(chat);
    gchar *text = g_strdup_printf(
        _("You are about to remove the chat %s from your buddy list.  Do you want to continue?"),
        name != nullptr ? name : "");
    ask_confirmation(chat, _("Remove Chat"), text, chat->account, nullptr, chat, _("_Remove Chat"),
                     G_CALLBACK(remove_chat_cb), nullptr);
    g_free(text);
}

void moxtel_dialogs_about(void)
{
    show_help_titled(about_window, _("About %s"), "about", about_text);
}

void moxtel_dialogs_buildinfo(void)
{
    show_help_titled(buildinfo_window, _("%s Build Information"), "buildinfo", buildinfo_text);
}

void moxtel_dialogs_developers(void)
{
    show_help_titled(developer_window, _("%s Developer Information"), "developer_info",
                     developers_text);
}

void moxtel_dialogs_translators(void)
{
    show_help_titled(translator_window, _("%s Translator Information"), "translator_info",
                     translators_text);
}

// Closes the forms and questions this module opened. The help windows are not touched here.
void moxtel_dialogs_destroy_all(void)
{
    corvax_request_close_with_handle(&dialogs_handle);
    // The list is detached first, so the loop walks a list that track_owner can no longer change.
    // Items removed since their question was opened fail node_alive and are skipped, their
    // questions having closed with them.
    GList *list = owners;
    owners = nullptr;
    for (GList *l = list; l != nullptr; l = l->next)
        if (node_alive(static_cast<CorvaxBlistNode *>(l->data)))
            corvax_request_close_with_handle(l->data);
    g_list_free(list);
    // Merge questions closed without an answer leave their records here.
    while (merges != nullptr)
        free_merge(static_cast<MoxtelGroupMergeObject *>(merges->data));
}

} // extern "C"

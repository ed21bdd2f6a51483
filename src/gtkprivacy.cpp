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
#include "gtkprivacy.h"

#include <glib/gi18n-lib.h>

#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/request.h>
#include <corvax/server.h>

#include <cstring>
#include <string>

#include "gtkblist.h"
#include "gtkutils.h"
#include "gtkutils_accounts.h"
#include "ostrel/config.h"
#include "ostrel/yebweb.h"

namespace {

// Carries out block and permit requests and runs the privacy window. A request lives in one heap
// PrivacyRequest that passes from the question to confirm and, for a world user, on to the web
// callbacks; whichever step ends the chain frees it. confirm changes the account's lists first,
// and web_failed takes the deny-list change back if the web service refuses. The window edits one
// account at a time, and its Add button enters the same request path. The list callbacks in
// privacy_ops redraw the open window, so code that edits a list does not touch the rows itself.
const char *const kCat = "gtkprivacy";

/* ---- Block and permit requests ---- */

struct PrivacyRequest {
    // Borrowed, not owned: request_free leaves it alone, and undo checks that it is still
    // registered before using it.
    CorvaxAccount *account;
    // Owned copy of the full name as given, used for the account's lists. It is NULL while the
    // user is still being asked to type one.
    char *name;
    gboolean block;
    char *world_user; /* the name on the world's web site, NULL when it is none of its users */
};

// Must run exactly once per request, at the end of whichever path it took. g_free accepts NULL, so
// a request cancelled before a name was typed is released the same way.
void request_free(PrivacyRequest *r)
{
    g_free(r->name);
    g_free(r->world_user);
    g_free(r);
}

/* The world knows its users by the name before the at-sign, but only on its own IM server:
 * a stranger elsewhere who happens to share a world user's name is none of the world's. */
char *world_user_of(const char *name)
{
    const char *at = strchr(name, '@');
    if (at == nullptr)
        return g_strdup(name);
    const char *domain = at + 1;
    // Anything from the first slash after the at-sign on is a resource, not part of the host, and
    // would spoil the comparison below.
    const char *slash = strchr(domain, '/');
    std::string host = slash != nullptr ? std::string(domain, size_t(slash - domain)) : domain;
    const char *server = ostrel_getIMServer();
    // No known server, or nothing before the at-sign as in "@im.example", also counts as no world
    // user. Host names are compared without regard to case.
    if (server == nullptr || at == name || g_ascii_strcasecmp(host.c_str(), server) != 0)
        return nullptr;
    return g_strndup(name, size_t(at - name));
}

// Compares pointers only and never reads through the account, so it can be asked about one that
// has been deleted since the request began.
bool account_exists(CorvaxAccount *account)
{
    return g_list_find(corvax_accounts_get_all(), account) != nullptr;
}

// primary must be a format with exactly one %s, which takes the user's name. why is the detail
// text and is NULL when a web request could not even be started.
void show_error(const char *primary, const char *user, const char *why)
{
    char *text = g_strdup_printf(primary, user);
    corvax_notify_error(nullptr, _("Error"), text, why);
    g_free(text);
}

// The caller frees the returned text.
char *refusal_text(int result)
{
    return g_strdup_printf(_("The world's web service refused the request (code %d)."), result);
}

/* The local change is taken back when the world did not follow, so that both say the same. */
void undo(PrivacyRequest *r)
{
    // The web answer arrives later, and the account may have been removed in the meantime; then
    // there is no list left to correct.
    if (!account_exists(r->account))
        return;
    if (r->block)
        corvax_privacy_deny_remove(r->account, r->name, FALSE);
    else
        corvax_privacy_deny(r->account, r->name, FALSE, FALSE);
}

// Last step of a block. A non-zero result is only reported: the block already holds on both sides
// and stays, so undo is not called here.
void remove_friend_done(int result, gpointer data)
{
    auto *r = static_cast<PrivacyRequest *>(data);
    if (result != 0) {
        char *why = refusal_text(result);
        show_error(_("%s is blocked, but could not be removed from your friends."), r->world_user,
                   why);
        g_free(why);
    }
    request_free(r);
}

// Also called directly by web_block_done, with a NULL message, when the removal request could not
// be started.
void remove_friend_failed(const gchar *message, gpointer data)
{
    auto *r = static_cast<PrivacyRequest *>(data);
    show_error(_("%s is blocked, but could not be removed from your friends."), r->world_user,
               message);
    request_free(r);
}

// Common end for a block or unblock the world did not accept. It frees r, so callers must not
// touch the request afterwards; why stays the caller's.
void web_failed(PrivacyRequest *r, const char *why)
{
    undo(r);
    show_error(r->block ? _("Could not block %s.") : _("Could not unblock %s."), r->world_user, why);
    request_free(r);
}

void web_block_failed(const gchar *message, gpointer data)
{
    web_failed(static_cast<PrivacyRequest *>(data), message);
}

// Zero means success. An unblock ends here, while a block hands the same request on to the friend
// removal, whose callbacks then free it.
void web_block_done(int result, gpointer data)
{
    auto *r = static_cast<PrivacyRequest *>(data);
    if (result != 0) {
        char *why = refusal_text(result);
        web_failed(r, why);
        g_free(why);
        return;
    }
    if (!r->block) {
        request_free(r);
        return;
    }
    /* The friendship ends only once the block holds. */
    if (!ostrel_removeFriend(r->world_user, remove_friend_done, remove_friend_failed, r))
        remove_friend_failed(nullptr, r);
}

// Reached from the confirmation button or from a typed name. The account's lists change at once,
// before the web service has answered.
void confirm(PrivacyRequest *r)
{
    if (r->block) {
        corvax_privacy_deny(r->account, r->name, FALSE, FALSE);
    } else {
        corvax_privacy_allow(r->account, r->name, FALSE, FALSE);
        /* Permitting means they get through again, whatever the account's mode. */
        corvax_privacy_deny_remove(r->account, r->name, FALSE);
    }
    // Without a world name there is no one to tell on the web site, so the local change is final.
    // This also guarantees a non-NULL world_user in the web callbacks and their error messages.
    if (r->world_user == nullptr) {
        corvax_debug_info(kCat, "%s is no user of the world: changed on this account only\n",
                          r->name);
        request_free(r);
        return;
    }
    // Once started, the request belongs to the two callbacks. If it does not start, neither is
    // expected to run, so web_failed below both undoes and frees.
    gboolean started = r->block ? ostrel_blockUser(r->world_user, web_block_done, web_block_failed, r)
                                : ostrel_unblockUser(r->world_user, web_block_done, web_block_failed, r);
    if (!started)
        web_failed(r, nullptr);
}

void confirm_cb(void *data, int) { confirm(static_cast<PrivacyRequest *>(data)); }
void cancel_cb(void *data, int) { request_free(static_cast<PrivacyRequest *>(data)); }

// Typing a name counts as the confirmation, so no second question follows.
void name_entered_cb(void *data, const char *text)
{
    auto *r = static_cast<PrivacyRequest *>(data);
    // g_strstrip trims the copy in place and returns the same pointer, so name can be kept and
    // freed later: "  bob " becomes "bob", and input of blanks alone becomes empty and ends the
    // request.
    char *name = text != nullptr ? g_strstrip(g_strdup(text)) : nullptr;
    if (name == nullptr || *name == '\0') {
        g_free(name);
        request_free(r);
        return;
    }
    g_free(r->name);
    r->name = name;
    r->world_user = world_user_of(name);
    confirm(r);
}

void name_cancel_cb(void *data, const char *) { request_free(static_cast<PrivacyRequest *>(data)); }

// Opens one of two windows: an input for the name when none is given, otherwise a yes or no
// question. Both carry r to their callbacks, and r is freed here only if the window could not be
// opened.
void add_request(CorvaxAccount *account, const char *name, const char *display_name, bool block)
{
    auto *r = g_new0(PrivacyRequest, 1);
    r->account = account;
    r->name = g_strdup(name);
    r->block = block;
    const char *title = block ? _("Block User") : _("Permit User");
    if (name == nullptr) {
        // Without a request window nothing opens, and nothing will answer.
        if (corvax_request_input(
                account, title,
                block ? _("Type a user to block.") : _("Type a user you permit to contact you."),
                block ? _("Please enter the name of the user you wish to block.")
                      : _("Please enter the name of the user you wish to be able to contact you."),
                nullptr, FALSE, FALSE, nullptr, block ? _("_Block") : _("_Permit"),
                G_CALLBACK(name_entered_cb), _("Cancel"), G_CALLBACK(name_cancel_cb), account,
                nullptr, nullptr, r) == nullptr)
            request_free(r);
        return;
    }
    // Needed before the question is built, because its wording depends on whether a friendship on
    // the web site would end.
    r->world_user = world_user_of(name);
    // The display name serves only the wording; the lists and the web request use name.
    const char *shown = display_name != nullptr ? display_name : name;
    char *primary = g_strdup_printf(block ? _("Block %s?") : _("Allow %s to contact you?"), shown);
    char *question = g_strdup_printf(block ? _("Are you sure you want to block %s?")
                                           : _("Are you sure you wish to allow %s to contact you?"),
                                     shown);
    /* The member is told what else goes: the friendship on the world's web site. */
    char *secondary =
        block && r->world_user != nullptr
            ? g_strdup_printf(_("%s This also removes %s from your friends."), question, shown)
            : g_strdup(question);
    // The 2 counts the label and callback pairs that follow, so it must change together with them.
    if (corvax_request_action(account, title, primary, secondary, 0, account, name, nullptr, r, 2,
                              block ? _("_Block") : _("_Permit"), G_CALLBACK(confirm_cb),
                              _("Cancel"), G_CALLBACK(cancel_cb)) == nullptr)
        request_free(r);
    g_free(primary);
    g_free(question);
    g_free(secondary);
}

/* ---- The privacy window ---- */

struct MoxtelPrivacyDialog {
    GtkWidget *win;
    GtkWidget *type_menu;
    GtkWidget *add_button;
    GtkWidget *remove_button;
    GtkWidget *removeall_button;
    GtkWidget *close_button;
    GtkWidget *button_box;
    GtkWidget *allow_widget;
    GtkWidget *block_widget;
    // The window keeps its own reference to each store besides the one its tree view holds, and
    // destroyed_cb drops it.
    GtkListStore *allow_store;
    GtkListStore *block_store;
    GtkWidget *allow_list;
    GtkWidget *block_list;
    // Tells which list Add, Remove and Remove All act on. It is updated only when a mode with a
    // list is chosen; in the other modes those buttons are hidden.
    gboolean in_allow_list;
    CorvaxAccount *account;
};

// The one open window, or NULL. It is still NULL while privacy_dialog_new runs, so list_changed
// ignores changes made during that time.
MoxtelPrivacyDialog *privacy_dialog = nullptr;

// The position here is also the row in the combo box: row 2 is CORVAX_PRIVACY_ALLOW_USERS and row
// 4 CORVAX_PRIVACY_DENY_USERS. Both directions of the lookup depend on that order. N_ only marks
// the texts; they are translated when the menu is filled.
const struct {
    const char *text;
    CorvaxPrivacyType type;
} menu_entries[] = {
    {N_("Allow all users to contact me"), CORVAX_PRIVACY_ALLOW_ALL},
    {N_("Allow only the users on my buddy list"), CORVAX_PRIVACY_ALLOW_BUDDYLIST},
    {N_("Allow only the users below"), CORVAX_PRIVACY_ALLOW_USERS},
    {N_("Block all users"), CORVAX_PRIVACY_DENY_ALL},
    {N_("Block only the users below"), CORVAX_PRIVACY_DENY_USERS},
};

// Replaces all rows. The store copies each string, so the names stay with the account, and a NULL
// list just leaves the store empty.
void rebuild_list(GtkListStore *store, GSList *names)
{
    gtk_list_store_clear(store);
    for (GSList *l = names; l != nullptr; l = l->next) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, static_cast<const char *>(l->data), -1);
    }
}

void rebuild_allow_list(MoxtelPrivacyDialog *d)
{
    rebuild_list(d->allow_store, d->account != nullptr ? d->account->permit : nullptr);
}

void rebuild_block_list(MoxtelPrivacyDialog *d)
{
    rebuild_list(d->block_store, d->account != nullptr ? d->account->deny : nullptr);
}

// Once the signal is connected, selecting a different row here runs type_changed_cb, which swaps
// the visible list. If the row stays the same, no signal comes and the layout already fits.
void set_menu_from_account(MoxtelPrivacyDialog *d)
{
    if (d->account == nullptr)
        return;
    CorvaxPrivacyType type = corvax_account_get_privacy_type(d->account);
    for (guint i = 0; i < G_N_ELEMENTS(menu_entries); i++)
        if (menu_entries[i].type == type)
            gtk_combo_box_set_active(GTK_COMBO_BOX(d->type_menu), gint(i));
}

void type_changed_cb(GtkComboBox *combo, MoxtelPrivacyDialog *d)
{
    gint i = gtk_combo_box_get_active(combo);
    // A negative index means no row is active and must not reach menu_entries.
    if (i < 0 || d->account == nullptr)
        return;
    CorvaxPrivacyType type = menu_entries[i].type;
    corvax_account_set_privacy_type(d->account, type);
    // An offline account has no connection; the mode is then only stored in the account.
    CorvaxConnection *gc = corvax_account_get_connection(d->account);
    if (gc != nullptr)
        serv_set_permit_deny(gc);

    gtk_widget_hide(d->allow_widget);
    gtk_widget_hide(d->block_widget);
    // Hides every button first, so that in the three modes without a list only Close comes back
    // below.
    gtk_widget_hide_all(d->button_box);
    if (type == CORVAX_PRIVACY_ALLOW_USERS || type == CORVAX_PRIVACY_DENY_USERS) {
        d->in_allow_list = type == CORVAX_PRIVACY_ALLOW_USERS;
        gtk_widget_show(d->in_allow_list ? d->allow_widget : d->block_widget);
        gtk_widget_show_all(d->button_box);
    }
    gtk_widget_show(d->close_button);
    gtk_widget_show(d->button_box);
    corvax_blist_schedule_save();
    moxtel_blist_refresh(corvax_get_blist());
}

void account_changed_cb(GtkWidget *, CorvaxAccount *account, gpointer data)
{
    auto *d = static_cast<MoxtelPrivacyDialog *>(data);
    // Must be set before the menu moves: type_changed_cb writes the chosen mode to d->account, and
    // would otherwise give the previous account the new one's mode.
    d->account = account;
    if (d->type_menu == nullptr)
        return; /* the menu tells its first choice while the window is being built */
    set_menu_from_account(d);
    rebuild_allow_list(d);
    rebuild_block_list(d);
}

// Only ever enables the button, even when the change was a deselection, so remove_cb checks for a
// selected row itself.
void selection_changed_cb(GtkTreeSelection *, MoxtelPrivacyDialog *d)
{
    gtk_widget_set_sensitive(d->remove_button, TRUE);
}

// Returns the scrolled window to pack, and hands the store and tree view back through the two
// pointers. The single text column is kept sorted, so rows may stand in another order than the
// account's list.
GtkWidget *build_list(MoxtelPrivacyDialog *d, GtkListStore **store, GtkWidget **list)
{
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_widget_set_size_request(sw, -1, 200);
    *store = gtk_list_store_new(1, G_TYPE_STRING);
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(*store), 0, GTK_SORT_ASCENDING);
    *list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(*store));
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(*list), FALSE);
    GtkTreeViewColumn *column = gtk_tree_view_column_new_with_attributes(
        nullptr, gtk_cell_renderer_text_new(), "text", 0, nullptr);
    gtk_tree_view_column_set_clickable(column, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(*list), column);
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(*list)), "changed",
                     G_CALLBACK(selection_changed_cb), d);
    gtk_container_add(GTK_CONTAINER(sw), *list);
    gtk_widget_show_all(sw);
    return sw;
}

void add_cb(GtkWidget *, MoxtelPrivacyDialog *d)
{
    if (d->account == nullptr)
        return;
    if (d->in_allow_list)
        moxtel_request_add_permit(d->account, nullptr, nullptr);
    else
        moxtel_request_add_block(d->account, nullptr, nullptr);
}

// Changes the account's list directly, without the question or the web request that confirm makes.
void remove_name(MoxtelPrivacyDialog *d, const char *name)
{
    if (d->in_allow_list)
        corvax_privacy_permit_remove(d->account, name, FALSE);
    else
        corvax_privacy_deny_remove(d->account, name, FALSE);
}

void remove_cb(GtkWidget *, MoxtelPrivacyDialog *d)
{
    if (d->account == nullptr)
        return;
    GtkWidget *list = d->in_allow_list ? d->allow_list : d->block_list;
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), &model,
                                         &iter))
        return;
    // gtk_tree_model_get returns a copy, which stays valid even if removing the name rebuilds the
    // list and invalidates iter.
    char *name = nullptr;
    gtk_tree_model_get(model, &iter, 0, &name, -1);
    if (name != nullptr)
        remove_name(d, name);
    g_free(name);
}

void removeall_cb(GtkWidget *, MoxtelPrivacyDialog *d)
{
    if (d->account == nullptr)
        return;
    // A pointer to the head, because the head itself changes with each removal.
    GSList **list = d->in_allow_list ? &d->account->permit : &d->account->deny;
    // Takes the first name until none is left, so it relies on each removal shortening the list.
    // The name is copied first, since its entry may be freed during the call.
    while (*list != nullptr) {
        char *name = g_strdup(static_cast<const char *>((*list)->data));
        remove_name(d, name);
        g_free(name);
    }
}

void close_cb(GtkWidget *, gpointer) { moxtel_privacy_dialog_hide(); }

// Runs however the window is closed. Clearing the global pointer lets the next show build a fresh
// window; d is gone after this.
void destroyed_cb(GtkWidget *, MoxtelPrivacyDialog *d)
{
    if (privacy_dialog == d)
        privacy_dialog = nullptr;
    g_object_unref(d->allow_store);
    g_object_unref(d->block_store);
    g_free(d);
}

MoxtelPrivacyDialog *privacy_dialog_new()
{
    auto *d = g_new0(MoxtelPrivacyDialog, 1);
    d->win = moxtel_create_dialog(_("Privacy"), 12, "privacy", TRUE);
    g_signal_connect(d->win, "destroy", G_CALLBACK(destroyed_cb), d);
    GtkWidget *vbox = moxtel_dialog_get_vbox_with_properties(GTK_DIALOG(d->win), FALSE, 12);
    gtk_container_set_border_width(GTK_CONTAINER(vbox), 0);

    GtkWidget *label = gtk_label_new(_("Changes to privacy settings take effect immediately."));
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 0);

    GtkWidget *menu =
        moxtel_account_option_menu_new(nullptr, FALSE, G_CALLBACK(account_changed_cb), nullptr, d);
    moxtel_add_widget_to_vbox(GTK_BOX(vbox), _("Set privacy for:"), nullptr, menu, TRUE, nullptr);
    // Reads the starting account from the menu, whether or not the callback has already reported
    // it.
    d->account = moxtel_account_option_menu_get_selected(menu);

    d->type_menu = gtk_combo_box_new_text();
    for (const auto &e : menu_entries)
        gtk_combo_box_append_text(GTK_COMBO_BOX(d->type_menu), _(e.text));
    gtk_box_pack_start(GTK_BOX(vbox), d->type_menu, FALSE, FALSE, 0);
    // Done before the signal is connected, since type_changed_cb uses list and button widgets that
    // do not exist yet.
    set_menu_from_account(d);
    g_signal_connect(d->type_menu, "changed", G_CALLBACK(type_changed_cb), d);

    d->allow_widget = build_list(d, &d->allow_store, &d->allow_list);
    gtk_box_pack_start(GTK_BOX(vbox), d->allow_widget, TRUE, TRUE, 0);
    d->block_widget = build_list(d, &d->block_store, &d->block_list);
    gtk_box_pack_start(GTK_BOX(vbox), d->block_widget, TRUE, TRUE, 0);

    GtkDialog *dialog = GTK_DIALOG(d->win);
    d->button_box = moxtel_dialog_get_action_area(dialog);
    d->add_button = moxtel_dialog_add_button(dialog, GTK_STOCK_ADD, G_CALLBACK(add_cb), d);
    d->remove_button = moxtel_dialog_add_button(dialog, GTK_STOCK_REMOVE, G_CALLBACK(remove_cb), d);
    gtk_widget_set_sensitive(d->remove_button, FALSE);
    d->removeall_button =
        moxtel_dialog_add_button(dialog, _("Remove Al_l"), G_CALLBACK(removeall_cb), d);
    d->close_button = moxtel_dialog_add_button(dialog, GTK_STOCK_CLOSE, G_CALLBACK(close_cb), d);

    gtk_widget_show_all(vbox);
    // Filled only now because a selection change reaches for the Remove button, which has to exist
    // by then.
    rebuild_allow_list(d);
    rebuild_block_list(d);
    // Called by hand because show_all has just made both lists visible; this hides what the
    // current mode does not use.
    type_changed_cb(GTK_COMBO_BOX(d->type_menu), d);
    return d;
}

// Changes to an account other than the one on display need no redraw: account_changed_cb rebuilds
// both lists when it is selected.
void list_changed(CorvaxAccount *account, bool allow)
{
    if (privacy_dialog == nullptr || privacy_dialog->account != account)
        return;
    if (allow)
        rebuild_allow_list(privacy_dialog);
    else
        rebuild_block_list(privacy_dialog);
}

void permit_changed(CorvaxAccount *account, const char *) { list_changed(account, true); }
void deny_changed(CorvaxAccount *account, const char *) { list_changed(account, false); }

// Additions and removals share a handler because the whole list is rebuilt either way and the name
// is not needed.
CorvaxPrivacyUiOps privacy_ops = {permit_changed, permit_changed, deny_changed, deny_changed,
                                  nullptr,        nullptr,        nullptr,      nullptr};

} // namespace

extern "C" {

void moxtel_request_add_block(CorvaxAccount *account, const char *name, const char *display_name)
{
    g_return_if_fail(account != NULL);
    add_request(account, name, display_name, true);
}

void moxtel_request_add_permit(CorvaxAccount *account, const char *name, const char *display_name)
{
    g_return_if_fail(account != NULL);
    add_request(account, name, display_name, false);
}

void moxtel_privacy_dialog_show(void)
{
    g_return_if_fail(corvax_connections_get_all() != NULL);
    if (privacy_dialog == nullptr)
        privacy_dialog = privacy_dialog_new();
    // Showing the window first realizes it; until then win->window is NULL and there is nothing to
    // raise.
    gtk_widget_show(privacy_dialog->win);
    gdk_window_raise(privacy_dialog->win->window);
}

// Destroys rather than hides, so destroyed_cb frees the state and any pointer to it goes stale.
// Without an open window it does nothing.
void moxtel_privacy_dialog_hide(void)
{
    if (privacy_dialog != nullptr)
        gtk_widget_destroy(privacy_dialog->win);
}

// Points to a static table, which the caller must not free.
CorvaxPrivacyUiOps *moxtel_privacy_get_ui_ops(void) { return &privacy_ops; }

void moxtel_privacy_init(void) {}

} // extern "C"

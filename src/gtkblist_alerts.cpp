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

/* The alert book below the friends tree and the error book with one mini dialog per account
 * whose connection failed, and one shared by the accounts disabled because the member signed
 * on elsewhere. */

#include <glib/gi18n-lib.h>

#include <cstring>

#include <corvax/account.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/notify.h>

#include "config.h"
#include "gtkblist-private.h"
#include "gtkminidialog.h"
#include "gtkscrollbook.h"
#include "gtkutils.h"

#define BLIST_CAT "gtkblist"

namespace {

// The page the mini dialog of a missing SSL library points to, on the world's web site.
constexpr const char *kSslHelpPage = "help/ssl.aspx";

// Accepts null because the caller passes the old and the new error, either of which may be
// missing.
gboolean name_in_use(const CorvaxConnectionErrorInfo *err)
{
    return err != nullptr && err->type == CORVAX_CONNECTION_ERROR_NAME_IN_USE;
}

// The account's user name as the member knows it: an empty resource ("name@host/") left out.
gchar *shown_user_name(CorvaxAccount *account)
{
    // A missing name is treated as length 0, and the test for n > 0 keeps name[n - 1] from reading
    // before the start.
    const char *name = corvax_account_get_username(account);
    size_t n = name != nullptr ? strlen(name) : 0;
    // Only a final slash is cut: "ann@host/" has 9 characters and gives the 8 of "ann@host", while
    // "ann@host/home" is kept whole. The caller frees the result.
    return g_strndup(name != nullptr ? name : "", n > 0 && name[n - 1] == '/' ? n - 1 : n);
}

// Leaves the window alone while the member is already working in it, and does nothing before it
// exists.
void set_urgent_unless_focused(MoxtelBuddyList *gtkblist)
{
    if (gtkblist->window != nullptr &&
        !gtk_window_has_toplevel_focus(GTK_WINDOW(gtkblist->window)))
        moxtel_set_urgent(GTK_WINDOW(gtkblist->window), TRUE);
}

// The first page or child that belongs to the account.
GtkWidget *find_account_widget(GtkWidget *container, CorvaxAccount *account)
{
    if (container == nullptr)
        return nullptr;
    GtkWidget *where = container;
    // The pages of a scroll book sit in its inner notebook, so that is searched in its place.
    // Another container, such as the box of lines in the shared dialog, is searched directly.
    if (MOXTEL_IS_SCROLL_BOOK(container)) {
        where = MOXTEL_SCROLL_BOOK(container)->notebook;
        if (where == nullptr)
            return nullptr;
    }
    GList *children = gtk_container_get_children(GTK_CONTAINER(where));
    GtkWidget *found = nullptr;
    // Compares the "account" mark set when the page or line was made. The shared dialog carries no
    // such mark itself, so a search of the error book passes over it and finds only single-account
    // dialogs.
    for (GList *l = children; l != nullptr && found == nullptr; l = l->next)
        if (g_object_get_data(G_OBJECT(l->data), "account") == account)
            found = GTK_WIDGET(l->data);
    g_list_free(children);
    return found;
}

// The widget goes because the error changed, so its going clears nothing.
void remove_account_widget(GtkWidget *container, CorvaxAccount *account)
{
    GtkWidget *w = find_account_widget(container, account);
    if (w == nullptr)
        return;
    // Must be set before the destruction, since error_dialog_destroyed_cb() reads it while the
    // widget is going.
    g_object_set_data(G_OBJECT(w), "do-not-clear-error", GINT_TO_POINTER(TRUE));
    gtk_widget_destroy(w);
}

// ---------------------------------------------------------------------------------------------
// One account's error

void reconnect_cb(MoxtelMiniDialog *, GtkButton *, gpointer account)
{
    corvax_account_connect(static_cast<CorvaxAccount *>(account));
}

// The old error is cleared before the account is enabled. In the other order, an error raised by
// enabling it could be wiped out at once.
void reenable_cb(MoxtelMiniDialog *, GtkButton *, gpointer data)
{
    auto *account = static_cast<CorvaxAccount *>(data);
    corvax_account_clear_current_error(account);
    corvax_account_set_enabled(account, corvax_core_get_ui(), TRUE);
}

void ssl_faq_cb(MoxtelMiniDialog *, GtkButton *, gpointer)
{
    // The site's address depends on the game id, so it is put together at the time of the click.
    gchar *uri = g_strconcat(getWebUrlPrefixByGameId(ostrel_getGameId()), kSslHelpPage, NULL);
    corvax_notify_uri(nullptr, uri);
    g_free(uri);
}

void error_dialog_destroyed_cb(GtkWidget *widget, gpointer data)
{
    // A dialog replaced because the error changed leaves the new error's text alone.
    if (g_object_get_data(G_OBJECT(widget), "do-not-clear-error") != nullptr)
        return;
    // Reached when the dialog goes without the mark, as when the member closes it. The text kept
    // for the list goes first, then the account's own error.
    auto *account = static_cast<CorvaxAccount *>(data);
    moxtel_blist_update_account_error_state(account, nullptr);
    corvax_account_clear_current_error(account);
}

// Adds a dialog without looking for an existing one, so the caller must know that the account has
// none. The error must not be null.
void add_error_dialog(MoxtelBuddyList *gtkblist, CorvaxAccount *account,
                      const CorvaxConnectionErrorInfo *err)
{
    // Decides both title and button: an enabled account reads "ann@host disconnected" with
    // Reconnect, a disabled one "ann@host disabled" with Re-enable.
    gboolean enabled = corvax_account_get_enabled(account, corvax_core_get_ui());
    gchar *name = shown_user_name(account);
    gchar *title = g_strdup_printf(enabled ? _("%s disconnected") : _("%s disabled"), name);
    g_free(name);
    MoxtelMiniDialog *dialog =
        moxtel_mini_dialog_new(title, err->description, "moxtel-dialog-error");
    g_free(title);
    if (enabled)
        moxtel_mini_dialog_add_button(dialog, _("Reconnect"), reconnect_cb, account);
    else
        moxtel_mini_dialog_add_button(dialog, _("Re-enable"), reenable_cb, account);
    if (err->type == CORVAX_CONNECTION_ERROR_NO_SSL_SUPPORT)
        moxtel_mini_dialog_add_button(dialog, _("SSL FAQs"), ssl_faq_cb, nullptr);
    // find_account_widget() recognises the dialog by this mark; without it the dialog could be
    // neither updated nor removed for its account.
    g_object_set_data(G_OBJECT(dialog), "account", account);
    g_signal_connect_after(dialog, "destroy", G_CALLBACK(error_dialog_destroyed_cb), account);
    gtk_container_add(GTK_CONTAINER(gtkblist->priv->error_scrollbook), GTK_WIDGET(dialog));
}

// ---------------------------------------------------------------------------------------------
// Accounts disabled because the member signed on elsewhere

MoxtelMiniDialog *elsewhere_dialog(MoxtelBuddyList *gtkblist)
{
    // The pointer is null while no account is in this state; elsewhere_destroyed_cb() resets it
    // when the dialog goes.
    GtkWidget *w = gtkblist->priv->signed_on_elsewhere;
    return w != nullptr ? MOXTEL_MINI_DIALOG(w) : nullptr;
}

// The account of each line, in order; a line without one is reported.
GList *elsewhere_accounts(MoxtelMiniDialog *dialog)
{
    GList *accounts = nullptr;
    // Both this list and the returned one own only their links. The caller frees the returned list
    // and leaves the accounts alone.
    GList *lines = gtk_container_get_children(GTK_CONTAINER(dialog->contents));
    for (GList *l = lines; l != nullptr; l = l->next) {
        gpointer account = g_object_get_data(G_OBJECT(l->data), "account");
        if (account == nullptr)
            corvax_debug_warning(BLIST_CAT,
                                 "mini_dialog's child didn't have an account stored in it!");
        else
            accounts = g_list_append(accounts, account);
    }
    g_list_free(lines);
    return accounts;
}

void reenable_elsewhere_cb(MoxtelMiniDialog *dialog, GtkButton *, gpointer)
{
    // The accounts are gathered before the first one is enabled, because enabling may change
    // errors and so remove lines, or the whole dialog, during the loop.
    GList *accounts = elsewhere_accounts(dialog);
    for (GList *l = accounts; l != nullptr; l = l->next)
        corvax_account_set_enabled(static_cast<CorvaxAccount *>(l->data), corvax_core_get_ui(),
                                   TRUE);
    g_list_free(accounts);
}

void elsewhere_destroyed_cb(GtkWidget *widget, gpointer)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    // The pointer is dropped before any error is cleared, so code that reacts to the clearing
    // finds no shared dialog and does not touch the one being destroyed. The comparison protects a
    // newer dialog's pointer.
    if (gtkblist != nullptr && gtkblist->priv->signed_on_elsewhere == widget)
        gtkblist->priv->signed_on_elsewhere = nullptr;
    // The lines are still in the dialog while this handler runs, so the accounts can be read from
    // them.
    GList *accounts = elsewhere_accounts(MOXTEL_MINI_DIALOG(widget));
    for (GList *l = accounts; l != nullptr; l = l->next)
        corvax_account_clear_current_error(static_cast<CorvaxAccount *>(l->data));
    g_list_free(accounts);
}

// Run after each line added or removed, to keep the count in the text right.
void update_elsewhere_description(MoxtelBuddyList *gtkblist)
{
    MoxtelMiniDialog *dialog = elsewhere_dialog(gtkblist);
    if (dialog == nullptr)
        return;
    guint n = moxtel_mini_dialog_get_num_children(dialog);
    // The last line has gone, so the dialog goes too. With no lines left, elsewhere_destroyed_cb()
    // finds no account whose error it could clear.
    if (n == 0) {
        gtk_widget_destroy(GTK_WIDGET(dialog));
        return;
    }
    // The count picks the wording: 1 gives "1 account was disabled", 3 gives "3 accounts were
    // disabled", each in the form the translation needs.
    gchar *desc = g_strdup_printf(
        ngettext("%d account was disabled because you signed on from another location:",
                 "%d accounts were disabled because you signed on from another location:", n),
        n);
    moxtel_mini_dialog_set_description(dialog, desc);
    g_free(desc);
}

void add_to_elsewhere(MoxtelBuddyList *gtkblist, CorvaxAccount *account)
{
    MoxtelMiniDialog *dialog = elsewhere_dialog(gtkblist);
    // The dialog is made for the first such account and shared by later ones. Its text stays unset
    // until update_elsewhere_description() has a line to count.
    if (dialog == nullptr) {
        dialog = moxtel_mini_dialog_new(_("Welcome back!"), nullptr, "moxtel-disconnect");
        moxtel_mini_dialog_add_button(dialog, _("Re-enable"), reenable_elsewhere_cb, nullptr);
        g_signal_connect(dialog, "destroy", G_CALLBACK(elsewhere_destroyed_cb), nullptr);
        gtkblist->priv->signed_on_elsewhere = GTK_WIDGET(dialog);
        gtk_container_add(GTK_CONTAINER(gtkblist->priv->error_scrollbook), GTK_WIDGET(dialog));
    }
    // One line per account: a second report adds nothing and leaves the count unchanged.
    if (find_account_widget(GTK_WIDGET(dialog->contents), account) != nullptr)
        return;

    GtkWidget *line = gtk_hbox_new(FALSE, 6);
    // The mark ties the line to its account for find_account_widget() and elsewhere_accounts().
    g_object_set_data(G_OBJECT(line), "account", account);
    if (GdkPixbuf *icon = moxtel_create_vexo_icon(account, MOXTEL_VEXO_ICON_SMALL)) {
        gtk_box_pack_start(GTK_BOX(line), gtk_image_new_from_pixbuf(icon), FALSE, FALSE, 0);
        g_object_unref(icon);
    }
    gchar *name = shown_user_name(account);
    // The user name is escaped, so characters that mean something in markup are shown as typed.
    gchar *markup = g_markup_printf_escaped("<span size=\"smaller\">%s</span>", name);
    g_free(name);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    // The account's current error supplies the tooltip; if it has no text, the label gets none.
    // Later changes come through update_elsewhere_tooltip().
    const CorvaxConnectionErrorInfo *err = corvax_account_get_current_error(account);
    if (err != nullptr && err->description != nullptr && *err->description != '\0')
        gtk_widget_set_tooltip_text(label, err->description);
    gtk_box_pack_start(GTK_BOX(line), label, TRUE, TRUE, 0);
    gtk_box_pack_start(dialog->contents, line, FALSE, FALSE, 0);
    gtk_widget_show_all(line);
    // Comes after the line is packed, so that it is counted.
    update_elsewhere_description(gtkblist);
}

void remove_from_elsewhere(MoxtelBuddyList *gtkblist, CorvaxAccount *account)
{
    MoxtelMiniDialog *dialog = elsewhere_dialog(gtkblist);
    if (dialog == nullptr)
        return;
    if (GtkWidget *line = find_account_widget(GTK_WIDGET(dialog->contents), account)) {
        // The line goes first, as the recount decides from the remaining ones whether the dialog
        // stays.
        gtk_widget_destroy(line);
        update_elsewhere_description(gtkblist);
    }
}

// The tooltip sits on the label, not on the line or its icon, so the label is looked up among the
// line's children. An account without a line is ignored.
void update_elsewhere_tooltip(MoxtelBuddyList *gtkblist, CorvaxAccount *account,
                              const char *text)
{
    MoxtelMiniDialog *dialog = elsewhere_dialog(gtkblist);
    GtkWidget *line =
        dialog != nullptr ? find_account_widget(GTK_WIDGET(dialog->contents), account) : nullptr;
    if (line == nullptr)
        return;
    GList *children = gtk_container_get_children(GTK_CONTAINER(line));
    for (GList *l = children; l != nullptr; l = l->next)
        if (GTK_IS_LABEL(l->data))
            gtk_widget_set_tooltip_text(GTK_WIDGET(l->data), text);
    g_list_free(children);
}

} // namespace

// Brings the error book from the old error to the new one. Null means no error, and the
// name-in-use type decides between the shared dialog and one of the account's own. An account
// moves between the two when that type changes, and should not be shown in both.
void moxtel_blist_account_error_changed(CorvaxAccount *account,
                                        const CorvaxConnectionErrorInfo *old,
                                        const CorvaxConnectionErrorInfo *now)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    if (gtkblist == nullptr || gtkblist->priv->error_scrollbook == nullptr)
        return;
    if (old == nullptr && now == nullptr)
        return;
    // Done ahead of the dialogs and for each kind of change, so the list's text follows the new
    // error even where no dialog needs altering.
    moxtel_blist_update_account_error_state(account, now != nullptr ? now->description : nullptr);

    GtkWidget *book = gtkblist->priv->error_scrollbook;
    // The error is over, and the old type tells which place the account was shown in.
    if (now == nullptr) {
        if (name_in_use(old))
            remove_from_elsewhere(gtkblist, account);
        else
            remove_account_widget(book, account);
        return;
    }
    if (old == nullptr) {
        if (name_in_use(now))
            add_to_elsewhere(gtkblist, account);
        else
            add_error_dialog(gtkblist, account, now);
        return;
    }
    gboolean same_text = g_strcmp0(old->description, now->description) == 0;
    if (name_in_use(now)) {
        // It stays in the shared dialog, so at most the tooltip changes; the count is the same.
        if (name_in_use(old)) {
            if (!same_text)
                update_elsewhere_tooltip(gtkblist, account, now->description);
        } else {
            // The account's own dialog is removed with its mark set, so its going does not clear
            // the error that has just arrived.
            remove_account_widget(book, account);
            add_to_elsewhere(gtkblist, account);
        }
    } else if (name_in_use(old)) {
        remove_from_elsewhere(gtkblist, account);
        add_error_dialog(gtkblist, account, now);
    } else if (!same_text) {
        // The text is replaced inside the open dialog. If there is no dialog left for this
        // account, a new one is made to show the changed error.
        GtkWidget *dialog = find_account_widget(book, account);
        if (dialog != nullptr)
            moxtel_mini_dialog_set_description(MOXTEL_MINI_DIALOG(dialog), now->description);
        else
            add_error_dialog(gtkblist, account, now);
    }
}

void moxtel_blist_account_removed(CorvaxAccount *account)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    if (gtkblist == nullptr || gtkblist->priv->error_scrollbook == nullptr)
        return;
    // Nothing may reach the account once it is gone.
    remove_account_widget(gtkblist->priv->error_scrollbook, account);
    // The account is in one place at most, and each removal does nothing if it finds no widget, so
    // both can be tried without asking for the error type.
    remove_from_elsewhere(gtkblist, account);
    // Needed here because remove_account_widget() marks the dialog, and its destroy handler then
    // leaves the stored text alone.
    moxtel_blist_update_account_error_state(account, nullptr);
}

extern "C" {

// Puts the widget in the alert book, which is separate from the error book, and draws attention to
// the window if it lacks the focus. The list must already be built.
void moxtel_blist_add_alert(GtkWidget *widget)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    g_return_if_fail(gtkblist != NULL && gtkblist->scrollbook != NULL);
    gtk_container_add(GTK_CONTAINER(gtkblist->scrollbook), widget);
    set_urgent_unless_focused(gtkblist);
}

// Keeps the error text by account, with null meaning no error. Before the table exists the call
// does nothing.
void moxtel_blist_update_account_error_state(CorvaxAccount *account, const char *text)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    if (gtkblist == nullptr || gtkblist->connection_errors == nullptr)
        return;
    // The table gets its own copy of the text, so the caller's error record need not outlive the
    // call.
    if (text == nullptr)
        g_hash_table_remove(gtkblist->connection_errors, account);
    else
        g_hash_table_insert(gtkblist->connection_errors, account, g_strdup(text));
}

} // extern "C"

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

/* The "New Mail" and "New Pounces" lists: events gathered in one window each instead of a
 * dialog apiece. */

#include <glib/gi18n-lib.h>

#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/notify.h>

#include <vector>

#include "gtkblist.h"
#include "gtknotify-private.h"
#include "gtkpounce.h"
#include "gtkstock.h"
#include "gtkutils.h"

namespace {

// Keeps two list windows, one for new mail and one for fired pounces, each described by a record
// that exists as long as its window. New mail fills a hidden window and sets a headline in the
// friends list; a click on the headline shows the window. A pounce shows its window at once. Each
// row points to a record made here, and for mail the core may hold that record as a handle, so it
// must be ended through the core. The mail window's total_count follows the counts of its rows,
// and in_use blocks its closing while the headline is replaced.
struct MoxtelNotifyDialog {
    GtkWidget *dialog;
    GtkWidget *treeview;
    GtkTreeStore *treemodel;
    GtkWidget *label;
    GtkWidget *open_button;
    GtkWidget *dismiss_button;
    GtkWidget *edit_button;
    int total_count;
    gboolean in_use;
};

// The order must match the types given to gtk_tree_store_new, and the last name is the number of
// columns. The DATA columns of both lists hold plain pointers: the store does not free them, so a
// removed row's record has to be freed by the code that removes it.
enum { MOXTEL_MAIL_ICON, MOXTEL_MAIL_TEXT, MOXTEL_MAIL_DATA, COLUMNS_MOXTEL_MAIL };
enum {
    MOXTEL_POUNCE_ICON,
    MOXTEL_POUNCE_ALIAS,
    MOXTEL_POUNCE_EVENT,
    MOXTEL_POUNCE_TEXT,
    MOXTEL_POUNCE_DATE,
    MOXTEL_POUNCE_DATA,
    COLUMNS_MOXTEL_POUNCE
};

// One mail row; the handle the core holds for it while corvax_has_handle is set.
struct MoxtelNotifyMailData {
    CorvaxAccount *account;
    char *url;
    char *label;
    // How many mails the row stands for, at least 1. This amount is taken off total_count when the
    // row goes.
    int count;
    // While set, the record must be ended with corvax_notify_close and not freed directly, or the
    // core would be left with a handle to freed memory.
    gboolean corvax_has_handle;
};

// The row can outlive its pounce and its account. Both pointers are therefore looked up in the
// core's lists before they are used, while pouncee is a copy that belongs to the record.
struct MoxtelNotifyPounceData {
    CorvaxAccount *account;
    CorvaxPounce *pounce;
    char *pouncee;
};

// Null while there is no such window. Signal handlers test for this, because GTK can call them
// while a window is being built or taken down.
MoxtelNotifyDialog *mail_dialog = nullptr;
MoxtelNotifyDialog *pounce_dialog = nullptr;

void free_mail_data(MoxtelNotifyMailData *data)
{
    g_free(data->url);
    g_free(data->label);
    g_free(data);
}

// Ends a mail row's notice: through the core when it holds the record.
void close_mail(MoxtelNotifyMailData *data)
{
    if (data->corvax_has_handle)
        corvax_notify_close(CORVAX_NOTIFY_EMAILS, data);
    else
        free_mail_data(data);
}

// Needs an open mail list. The result is null for a row that has been appended but not yet filled.
MoxtelNotifyMailData *mail_of(GtkTreeIter *iter)
{
    MoxtelNotifyMailData *data = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(mail_dialog->treemodel), iter, MOXTEL_MAIL_DATA, &data, -1);
    return data;
}

// Removes a mail row; the iterator moves to the next row (FALSE at the end).
gboolean remove_mail_row(GtkTreeIter *iter, bool open)
{
    MoxtelNotifyMailData *data = mail_of(iter);
    // The row leaves the store before its record is closed. moxtel_notify_mail_close then finds no
    // row for the record and does not take the count off the total a second time.
    gboolean more = gtk_tree_store_remove(mail_dialog->treemodel, iter);
    if (data != nullptr) {
        mail_dialog->total_count -= data->count;
        // The address is opened before close_mail, which frees it with the record.
        if (open && data->url != nullptr)
            corvax_notify_uri(nullptr, data->url);
        close_mail(data);
    }
    return more;
}

// Closes the mail window and forgets the list. Does nothing without a list, or while in_use is
// set. Records held by the core stay alive: the core's later close frees them through
// moxtel_notify_mail_close, which copes with a missing list.
void reset_mail_dialog(gpointer)
{
    if (mail_dialog == nullptr || mail_dialog->in_use)
        return;
    MoxtelNotifyDialog *d = mail_dialog;
    // Cleared before anything is taken down, so that handlers running during the destroy see no
    // list and return.
    mail_dialog = nullptr;
    // Rows whose records the core does not hold go with the list.
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(d->treemodel), &iter)) {
        do {
            MoxtelNotifyMailData *data = nullptr;
            gtk_tree_model_get(GTK_TREE_MODEL(d->treemodel), &iter, MOXTEL_MAIL_DATA, &data, -1);
            if (data != nullptr && !data->corvax_has_handle)
                free_mail_data(data);
        } while (gtk_tree_model_iter_next(GTK_TREE_MODEL(d->treemodel), &iter));
    }
    // The store lives only as long as the tree view in this window, so the rows had to be read
    // before this.
    gtk_widget_destroy(d->dialog);
    g_free(d);
}

void free_pounce_data(MoxtelNotifyPounceData *data)
{
    g_free(data->pouncee);
    g_free(data);
}

// Closes the pounce window and frees every row's record. Without a list it does nothing.
void reset_pounce_dialog()
{
    if (pounce_dialog == nullptr)
        return;
    MoxtelNotifyDialog *d = pounce_dialog;
    // Cleared first: removing a selected row changes the selection, and pounce_selection_cb must
    // then find no list.
    pounce_dialog = nullptr;
    GtkTreeIter iter;
    while (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(d->treemodel), &iter)) {
        MoxtelNotifyPounceData *data = nullptr;
        gtk_tree_model_get(GTK_TREE_MODEL(d->treemodel), &iter, MOXTEL_POUNCE_DATA, &data, -1);
        gtk_tree_store_remove(d->treemodel, &iter);
        if (data != nullptr)
            free_pounce_data(data);
    }
    gtk_widget_destroy(d->dialog);
    g_free(d);
}

// ---- Mail list ----

void open_selected_mail()
{
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(mail_dialog->treeview));
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(sel, nullptr, &iter))
        return;
    remove_mail_row(&iter, true);
    if (!gtk_tree_model_get_iter_first(GTK_TREE_MODEL(mail_dialog->treemodel), &iter))
        reset_mail_dialog(nullptr);
}

void mail_response_cb(GtkDialog *, gint id, gpointer)
{
    if (mail_dialog == nullptr)
        return;
    if (id == GTK_RESPONSE_YES) {
        open_selected_mail();
        return;
    }
    // Open All opens every row first to last; Close and the window's close open nothing.
    bool open = id == GTK_RESPONSE_ACCEPT;
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(mail_dialog->treemodel), &iter))
        while (remove_mail_row(&iter, open)) {
        }
    reset_mail_dialog(nullptr);
}

void mail_row_activated_cb(GtkTreeView *, GtkTreePath *, GtkTreeViewColumn *, gpointer)
{
    if (mail_dialog != nullptr)
        open_selected_mail();
}

void mail_selection_cb(GtkTreeSelection *sel, gpointer)
{
    if (mail_dialog == nullptr)
        return;
    GtkTreeIter iter;
    MoxtelNotifyMailData *data = nullptr;
    if (gtk_tree_selection_get_selected(sel, nullptr, &iter))
        data = mail_of(&iter);
    // A mail without an address cannot be opened, so the button follows the selected row's address
    // and not just the selection.
    gtk_widget_set_sensitive(mail_dialog->open_button, data != nullptr && data->url != nullptr);
}

// Ends the urgency mark that moxtel_notify_emails sets on a window without focus. FALSE lets GTK
// go on with its own handling of the focus.
gboolean mail_focus_cb(GtkWidget *window, GdkEventFocus *, gpointer)
{
    moxtel_set_urgent(GTK_WINDOW(window), FALSE);
    return FALSE;
}

// ---- Pounce list ----

std::vector<GtkTreeRowReference *> selected_pounce_rows()
{
    std::vector<GtkTreeRowReference *> out;
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(pounce_dialog->treeview));
    GtkTreeModel *model = nullptr;
    GList *paths = gtk_tree_selection_get_selected_rows(sel, &model);
    for (GList *l = paths; l != nullptr; l = l->next)
        out.push_back(gtk_tree_row_reference_new(model, static_cast<GtkTreePath *>(l->data)));
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    return out;
}

// Sets iter to the referenced row and returns its record. Null means that the row is gone or has
// no record, and iter must not be used then when the row is gone.
MoxtelNotifyPounceData *pounce_at(GtkTreeRowReference *ref, GtkTreeIter *iter)
{
    GtkTreePath *path = gtk_tree_row_reference_get_path(ref);
    bool ok = path != nullptr &&
              gtk_tree_model_get_iter(GTK_TREE_MODEL(pounce_dialog->treemodel), iter, path);
    gtk_tree_path_free(path);
    if (!ok)
        return nullptr;
    MoxtelNotifyPounceData *data = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(pounce_dialog->treemodel), iter, MOXTEL_POUNCE_DATA, &data,
                       -1);
    return data;
}

// Compares addresses only, so it can be asked about a pounce that has been deleted since it fired.
bool pounce_exists(CorvaxPounce *pounce)
{
    return g_list_find(corvax_pounces_get_all(), pounce) != nullptr;
}

// Keeps the buttons in step with the selection. IM and Dismiss work on any number of rows, Modify
// on exactly one whose pounce still exists: with two rows selected the first two are active and
// Modify is not.
void pounce_selection_cb(GtkTreeSelection *sel, gpointer)
{
    if (pounce_dialog == nullptr)
        return;
    int count = gtk_tree_selection_count_selected_rows(sel);
    gboolean edit = FALSE;
    if (count == 1) {
        std::vector<GtkTreeRowReference *> rows = selected_pounce_rows();
        GtkTreeIter iter;
        MoxtelNotifyPounceData *data = pounce_at(rows[0], &iter);
        edit = data != nullptr && pounce_exists(data->pounce);
        gtk_tree_row_reference_free(rows[0]);
    }
    gtk_widget_set_sensitive(pounce_dialog->open_button, count > 0);
    gtk_widget_set_sensitive(pounce_dialog->dismiss_button, count > 0);
    gtk_widget_set_sensitive(pounce_dialog->edit_button, edit);
}

// Removes the selected rows and frees their records. Afterwards it selects a neighbour, or the
// first row if several were removed, so that repeated dismissing needs no new selection. When no
// row is left the window closes.
void dismiss_selected_pounces()
{
    std::vector<GtkTreeRowReference *> rows = selected_pounce_rows();
    if (rows.empty())
        return;
    GtkTreeModel *model = GTK_TREE_MODEL(pounce_dialog->treemodel);
    // The row that takes the place of a single dismissed row: the next, else the one before.
    GtkTreeRowReference *next = nullptr;
    if (rows.size() == 1) {
        GtkTreePath *path = gtk_tree_row_reference_get_path(rows[0]);
        GtkTreeIter iter;
        gtk_tree_model_get_iter(model, &iter, path);
        GtkTreeIter after = iter;
        // With rows A, B and C, dismissing B keeps a reference to C, whose path changes from 2 to
        // 1 when B goes. Dismissing C finds no next row, so the path steps back from 2 to 1 and B
        // is kept.
        if (gtk_tree_model_iter_next(model, &after)) {
            GtkTreePath *p = gtk_tree_model_get_path(model, &after);
            next = gtk_tree_row_reference_new(model, p);
            gtk_tree_path_free(p);
        } else if (gtk_tree_path_prev(path)) {
            next = gtk_tree_row_reference_new(model, path);
        }
        gtk_tree_path_free(path);
    }
    // Each row is found again through its reference, so the rows removed before it do not matter.
    // The record is freed only after its row has left the store.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        GtkTreeIter iter;
        MoxtelNotifyPounceData *data = pounce_at(*it, &iter);
        if (data != nullptr) {
            gtk_tree_store_remove(pounce_dialog->treemodel, &iter);
            free_pounce_data(data);
        }
        gtk_tree_row_reference_free(*it);
    }
    GtkTreeIter first;
    if (!gtk_tree_model_get_iter_first(model, &first)) {
        if (next != nullptr)
            gtk_tree_row_reference_free(next);
        // This frees pounce_dialog, so the function must return without using the list again.
        reset_pounce_dialog();
        return;
    }
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(pounce_dialog->treeview));
    // Null when several rows were dismissed; the first row is selected then.
    GtkTreePath *path = next != nullptr ? gtk_tree_row_reference_get_path(next) : nullptr;
    if (path != nullptr)
        gtk_tree_selection_select_path(sel, path);
    else
        gtk_tree_selection_select_iter(sel, &first);
    gtk_tree_path_free(path);
    if (next != nullptr)
        gtk_tree_row_reference_free(next);
}

// Opens a conversation for each selected row and then dismisses those rows, including any whose
// account is gone. The dismissal reads the selection anew, so the rows must still be selected at
// the end.
void open_selected_pounce_ims()
{
    for (GtkTreeRowReference *ref : selected_pounce_rows()) {
        GtkTreeIter iter;
        MoxtelNotifyPounceData *data = pounce_at(ref, &iter);
        // The account may have gone since the pounce fired.
        if (data != nullptr && g_list_find(corvax_accounts_get_all(), data->account) != nullptr) {
            CorvaxConversation *conv =
                corvax_conversation_new(CORVAX_CONV_TYPE_IM, data->account, data->pouncee);
            if (conv != nullptr)
                corvax_conversation_present(conv);
        }
        gtk_tree_row_reference_free(ref);
    }
    dismiss_selected_pounces();
}

// Opens the editor for one selected pounce and leaves its row in the list. The pounce is looked up
// again because it may have been deleted since the selection enabled the button.
void edit_selected_pounce()
{
    std::vector<GtkTreeRowReference *> rows = selected_pounce_rows();
    if (rows.size() == 1) {
        GtkTreeIter iter;
        MoxtelNotifyPounceData *data = pounce_at(rows[0], &iter);
        if (data != nullptr && pounce_exists(data->pounce))
            moxtel_pounce_editor_show(data->account, nullptr, data->pounce);
        else
            corvax_debug_warning("gtknotify", "Pounce was destroyed.\n");
    }
    for (GtkTreeRowReference *ref : rows)
        gtk_tree_row_reference_free(ref);
}

// The response codes are the ones given to the buttons in create_notification_dialog: YES for IM,
// APPLY for Modify, NO for Dismiss. Everything else, such as Close or the window manager's close,
// drops the list with all its rows.
void pounce_response_cb(GtkDialog *, gint id, gpointer)
{
    if (pounce_dialog == nullptr)
        return;
    switch (id) {
    case GTK_RESPONSE_YES:
        open_selected_pounce_ims();
        break;
    case GTK_RESPONSE_APPLY:
        edit_selected_pounce();
        break;
    case GTK_RESPONSE_NO:
        dismiss_selected_pounces();
        break;
    default:
        reset_pounce_dialog();
        break;
    }
}

void pounce_row_activated_cb(GtkTreeView *, GtkTreePath *, GtkTreeViewColumn *, gpointer)
{
    if (pounce_dialog != nullptr)
        open_selected_pounce_ims();
}

// ---- Both ----

void add_text_column(GtkWidget *view, const char *title, int column)
{
    GtkCellRenderer *rend = gtk_cell_renderer_text_new();
    GtkTreeViewColumn *col =
        gtk_tree_view_column_new_with_attributes(title, rend, "text", column, NULL);
    gtk_tree_view_column_set_resizable(col, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), col);
}

// A resizable column of a picture and a text (attribute "text" or "markup").
void add_icon_column(GtkWidget *view, const char *title, int icon, const char *attribute,
                     int column)
{
    GtkTreeViewColumn *col = gtk_tree_view_column_new();
    if (title != nullptr)
        gtk_tree_view_column_set_title(col, title);
    gtk_tree_view_column_set_resizable(col, TRUE);
    GtkCellRenderer *pix = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_column_pack_start(col, pix, FALSE);
    gtk_tree_view_column_add_attribute(col, pix, "pixbuf", icon);
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    gtk_tree_view_column_pack_start(col, text, TRUE);
    gtk_tree_view_column_add_attribute(col, text, attribute, column);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), col);
}

// Builds the window of one kind and stores its record in the matching global, without showing it.
// A list that exists already is returned as it is, with a critical message; an unknown kind gives
// null.
MoxtelNotifyDialog *create_notification_dialog(MoxtelNotifyType type)
{
    if (type != MOXTEL_NOTIFY_MAIL && type != MOXTEL_NOTIFY_POUNCE) {
        g_critical("%s: unknown kind %d", G_STRFUNC, int(type));
        return nullptr;
    }
    // A reference to the global pointer itself, so that the assignment at the end sets mail_dialog
    // or pounce_dialog.
    MoxtelNotifyDialog *&slot = type == MOXTEL_NOTIFY_MAIL ? mail_dialog : pounce_dialog;
    if (slot != nullptr) {
        g_critical("%s: the list exists already", G_STRFUNC);
        return slot;
    }
    auto *spec = g_new0(MoxtelNotifyDialog, 1);
    // The types follow the column names declared at the top, one for each, with the record's
    // pointer last.
    spec->treemodel =
        type == MOXTEL_NOTIFY_MAIL
            ? gtk_tree_store_new(COLUMNS_MOXTEL_MAIL, GDK_TYPE_PIXBUF, G_TYPE_STRING,
                                 G_TYPE_POINTER)
            : gtk_tree_store_new(COLUMNS_MOXTEL_POUNCE, GDK_TYPE_PIXBUF, G_TYPE_STRING,
                                 G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_POINTER);
    GtkWidget *dialog = gtk_dialog_new();
    spec->dialog = dialog;
    gtk_container_set_border_width(GTK_CONTAINER(dialog), 6);
    gtk_container_set_border_width(GTK_CONTAINER(GTK_DIALOG(dialog)->vbox), 6);
    gtk_box_set_spacing(GTK_BOX(GTK_DIALOG(dialog)->vbox), 12);
    gtk_dialog_set_has_separator(GTK_DIALOG(dialog), FALSE);
    gtk_widget_set_size_request(dialog, 550, 400);

    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_ALWAYS);
    spec->treeview = gtk_tree_view_new_with_model(GTK_TREE_MODEL(spec->treemodel));
    // The tree view now holds the only reference, so spec->treemodel is valid just as long as the
    // window.
    g_object_unref(spec->treemodel);
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(spec->treeview), TRUE);
    gtk_container_add(GTK_CONTAINER(sw), spec->treeview);
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(spec->treeview));
    const char *label_text;

    if (type == MOXTEL_NOTIFY_POUNCE) {
        gtk_window_set_title(GTK_WINDOW(dialog), _("New Pounces"));
        spec->open_button = gtk_dialog_add_button(GTK_DIALOG(dialog), _("IM"), GTK_RESPONSE_YES);
        spec->edit_button =
            gtk_dialog_add_button(GTK_DIALOG(dialog), MOXTEL_STOCK_MODIFY, GTK_RESPONSE_APPLY);
        spec->dismiss_button =
            gtk_dialog_add_button(GTK_DIALOG(dialog), _("Dismiss"), GTK_RESPONSE_NO);
        // Nothing is selected yet; pounce_selection_cb turns the buttons on when a row is.
        for (GtkWidget *b : {spec->open_button, spec->edit_button, spec->dismiss_button})
            gtk_widget_set_sensitive(b, FALSE);
        add_icon_column(spec->treeview, _("Buddy"), MOXTEL_POUNCE_ICON, "text",
                        MOXTEL_POUNCE_ALIAS);
        add_text_column(spec->treeview, _("Event"), MOXTEL_POUNCE_EVENT);
        add_text_column(spec->treeview, _("Message"), MOXTEL_POUNCE_TEXT);
        add_text_column(spec->treeview, _("Date"), MOXTEL_POUNCE_DATE);
        label_text = _("You have pounced!");
        gtk_tree_selection_set_mode(sel, GTK_SELECTION_MULTIPLE);
        g_signal_connect(sel, "changed", G_CALLBACK(pounce_selection_cb), nullptr);
        g_signal_connect(spec->treeview, "row-activated", G_CALLBACK(pounce_row_activated_cb),
                         nullptr);
        g_signal_connect(dialog, "response", G_CALLBACK(pounce_response_cb), nullptr);
    } else {
        gtk_window_set_title(GTK_WINDOW(dialog), _("New Mail"));
        gtk_window_set_role(GTK_WINDOW(dialog), "new_mail_detailed");
        g_signal_connect(dialog, "focus-in-event", G_CALLBACK(mail_focus_cb), nullptr);
        gtk_dialog_add_button(GTK_DIALOG(dialog), _("Open All Messages"), GTK_RESPONSE_ACCEPT);
        spec->open_button =
            gtk_dialog_add_button(GTK_DIALOG(dialog), MOXTEL_STOCK_OPEN_MAIL, GTK_RESPONSE_YES);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(spec->treeview), FALSE);
        gtk_tree_view_set_search_column(GTK_TREE_VIEW(spec->treeview), MOXTEL_MAIL_TEXT);
        // Mail texts are shown as markup for their bold titles, so add_mail must be given text in
        // which outside values are already escaped.
        add_icon_column(spec->treeview, nullptr, MOXTEL_MAIL_ICON, "markup", MOXTEL_MAIL_TEXT);
        label_text = _("You have mail!");
        g_signal_connect(sel, "changed", G_CALLBACK(mail_selection_cb), nullptr);
        g_signal_connect(spec->treeview, "row-activated", G_CALLBACK(mail_row_activated_cb),
                         nullptr);
        g_signal_connect(dialog, "response", G_CALLBACK(mail_response_cb), nullptr);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE);

    gchar *markup = g_strdup_printf("<span weight=\"bold\" size=\"larger\">%s</span>", label_text);
    spec->label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(spec->label), markup);
    g_free(markup);
    gtk_label_set_line_wrap(GTK_LABEL(spec->label), TRUE);
    gtk_misc_set_alignment(GTK_MISC(spec->label), 0, 0);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), spec->label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), sw, TRUE, TRUE, 2);
    // Set last, so that handlers called during the building still see no list.
    slot = spec;
    return spec;
}

// Adds (or, for an account's summary row, reuses) a mail row; with clear, removes every
// row of the account instead. The record of the row, or NULL.
MoxtelNotifyMailData *add_mail(CorvaxAccount *account, const char *text, const char *url,
                               int count, bool clear, bool *is_new)
{
    GtkTreeStore *store = mail_dialog->treemodel;
    GtkTreeIter iter;
    MoxtelNotifyMailData *data = nullptr;
    if (is_new != nullptr)
        *is_new = true;
    // A count of 0 without clear is a single detailed mail: no row is searched for and a new one
    // is always added.
    if ((count > 0 || clear) && gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter)) {
        gboolean more = TRUE;
        while (more) {
            MoxtelNotifyMailData *row = mail_of(&iter);
            if (row != nullptr && row->account == account) {
                if (clear) {
                    // The iterator already stands on the next row, so the loop goes round without
                    // advancing; a further step would skip a row.
                    more = remove_mail_row(&iter, false);
                    continue;
                }
                if (row->count > 0) {
                    // One summary row per account: it takes the new count.
                    data = row;
                    g_free(data->url);
                    data->url = nullptr;
                    // The caller has already added the new count. For a row of 3 that now gets 5,
                    // the total goes from 3 to 8 and back here to 5.
                    mail_dialog->total_count -= data->count;
                    if (is_new != nullptr)
                        *is_new = false;
                    // Leaving the loop here keeps iter on the found row, which is the one written
                    // to below.
                    break;
                }
            }
            more = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &iter);
        }
    }
    if (clear)
        return nullptr;
    if (data == nullptr) {
        data = g_new0(MoxtelNotifyMailData, 1);
        // A new record counts as held by the core until moxtel_notify_emails decides otherwise.
        data->corvax_has_handle = TRUE;
        gtk_tree_store_append(store, &iter, nullptr);
    }
    data->url = g_strdup(url);
    g_free(data->label);
    data->label = g_strdup(text);
    data->account = account;
    // A detailed mail comes with 0 and counts as 1, which matches the one mail the caller added to
    // the total for it.
    data->count = count > 0 ? count : 1;
    GdkPixbuf *icon = moxtel_create_vexo_icon(account, MOXTEL_VEXO_ICON_MEDIUM);
    gtk_tree_store_set(store, &iter, MOXTEL_MAIL_ICON, icon, MOXTEL_MAIL_TEXT, text,
                       MOXTEL_MAIL_DATA, data, -1);
    if (icon != nullptr)
        g_object_unref(icon);
    return data;
}

// Run by a click on the headline. The list may have been closed since the headline was set.
void show_mail_dialog_cb(gpointer)
{
    if (mail_dialog != nullptr)
        gtk_widget_show_all(mail_dialog->dialog);
}

// The headline's data is let go once its click has run: the list it just showed stays.
void mail_headline_gone_cb(gpointer)
{
    // A list still hidden here means that the headline went without a click, and nothing else
    // would show the list any more, so it is closed.
    if (mail_dialog != nullptr && !GTK_WIDGET_VISIBLE(mail_dialog->dialog))
        reset_mail_dialog(nullptr);
}

// The next text of a list of texts the core handed over, or NULL.
const char *next_of(const char **&list)
{
    // list is a reference, so each call moves the caller's own pointer one text on. A missing list
    // gives null every time, and a list may also contain nulls.
    return list != nullptr ? *list++ : nullptr;
}

// Builds the markup of one row from the values that are not null, escaping each. With only a
// sender, the text is an empty line followed by the sender's line; with no value at all it is
// empty. The caller frees the result.
gchar *detailed_mail_text(const char *to, const char *from, const char *subject)
{
    GString *text = g_string_new(nullptr);
    auto line = [&](const char *value, const char *title, const char *end) {
        if (value == nullptr)
            return;
        gchar *escaped = g_markup_escape_text(value, -1);
        g_string_append_printf(text, "<b>%s</b>: %s%s", title, escaped, end);
        g_free(escaped);
    };
    line(to, _("Account"), "\n");
    // A text without the account's line starts on its second line, as the others do.
    if (to == nullptr && (from != nullptr || subject != nullptr))
        g_string_append(text, "\n");
    line(from, _("Sender"), "\n");
    line(subject, _("Subject"), "");
    return g_string_free(text, FALSE);
}

} // namespace

// Adds count mails of the account. A count of 0 without detailed removes the account's rows
// instead, which is how a sign-off is handled. Returns the record that the core is to hold as a
// handle, or null if no new one was made.
void *moxtel_notify_emails(CorvaxConnection *gc, size_t count, gboolean detailed,
                           const char **subjects, const char **froms, const char **tos,
                           const char **urls)
{
    CorvaxAccount *account = corvax_connection_get_account(gc);
    if (count == 0 && mail_dialog == nullptr)
        return nullptr;
    if (mail_dialog == nullptr)
        create_notification_dialog(MOXTEL_NOTIFY_MAIL);
    // Added before the rows are, because add_mail takes the old count of a reused row off this
    // total.
    mail_dialog->total_count += int(count);

    MoxtelNotifyMailData *data = nullptr;
    if (detailed) {
        for (size_t i = 0; i < count; i++) {
            const char *to = next_of(tos), *from = next_of(froms), *subject = next_of(subjects);
            gchar *text = detailed_mail_text(to, from, subject);
            bool is_new = false;
            MoxtelNotifyMailData *added = add_mail(account, text, next_of(urls), 0, false, &is_new);
            g_free(text);
            // Only the last new record goes to the core; the list owns the others.
            if (added != nullptr && is_new) {
                // One call can return one handle. For three detailed mails the third record goes
                // to the core, and the first two are marked as owned by the list, which frees them
                // itself.
                if (data != nullptr)
                    data->corvax_has_handle = FALSE;
                data = added;
            }
        }
    } else if (count > 0) {
        // The row names the receiver if one was given, else the account's own user name.
        const char *to = tos != nullptr && *tos != nullptr ? *tos
                                                           : corvax_account_get_username(account);
        gchar *text = g_markup_printf_escaped(
            ngettext("%s has %d new message.", "%s has %d new messages.", count), to, int(count));
        bool is_new = false;
        MoxtelNotifyMailData *added =
            add_mail(account, text, urls != nullptr ? *urls : nullptr, int(count), false, &is_new);
        g_free(text);
        // A reused row's record was returned when the row was made, so only a new one is returned
        // now.
        if (is_new)
            data = added;
    } else {
        add_mail(account, nullptr, nullptr, 0, true, nullptr);
        if (mail_dialog->total_count <= 0) {
            // If dropping the headline runs mail_headline_gone_cb while the list is hidden, the
            // list closes there, and the reset that follows finds nothing to do. A visible list is
            // closed by that reset.
            moxtel_blist_set_headline(nullptr, nullptr, nullptr, nullptr, nullptr);
            reset_mail_dialog(nullptr);
            return nullptr;
        }
    }

    // A hidden list is announced by a headline with the total of all accounts. A visible one
    // without focus is marked urgent, and one in focus needs no sign.
    if (!GTK_WIDGET_VISIBLE(mail_dialog->dialog)) {
        gchar *text = g_strdup_printf(
            ngettext("<b>%d new email.</b>", "<b>%d new emails.</b>", mail_dialog->total_count),
            mail_dialog->total_count);
        GdkPixbuf *pixbuf = gtk_widget_render_icon(
            mail_dialog->dialog, MOXTEL_STOCK_DIALOG_MAIL,
            gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL), nullptr);
        // The new headline replaces the old one without taking the list with it.
        mail_dialog->in_use = TRUE;
        moxtel_blist_set_headline(text, pixbuf, G_CALLBACK(show_mail_dialog_cb), nullptr,
                                  mail_headline_gone_cb);
        // Had the old headline's end closed the list during the call, mail_dialog would be null
        // here. From now on a headline that goes without a click may close the list again.
        mail_dialog->in_use = FALSE;
        if (pixbuf != nullptr)
            g_object_unref(pixbuf);
        g_free(text);
    } else if (!gtk_window_has_toplevel_focus(GTK_WINDOW(mail_dialog->dialog))) {
        moxtel_set_urgent(GTK_WINDOW(mail_dialog->dialog), TRUE);
    }
    return data;
}

void *moxtel_notify_email(CorvaxConnection *gc, const char *subject, const char *from,
                          const char *to, const char *url)
{
    // Passes each value as a list of one by taking the parameter's address, which is enough
    // because a count of 1 reads one element. With a subject the mail gets a detailed row; without
    // one it is counted in a summary text, and the sender is not shown.
    return moxtel_notify_emails(gc, 1, subject != nullptr, subject != nullptr ? &subject : nullptr,
                                from != nullptr ? &from : nullptr, to != nullptr ? &to : nullptr,
                                url != nullptr ? &url : nullptr);
}

// Called when the core ends a mail notice, be it on its own or through close_mail. In the second
// case the row has already left the store and only the record remains to be freed.
void moxtel_notify_mail_close(void *handle)
{
    auto *data = static_cast<MoxtelNotifyMailData *>(handle);
    // A row whose notice the core ends goes with it.
    GtkTreeIter iter;
    if (mail_dialog != nullptr &&
        gtk_tree_model_get_iter_first(GTK_TREE_MODEL(mail_dialog->treemodel), &iter)) {
        do {
            // Only the address is compared. The count is read while the record still exists, and
            // the loop ends at once because a record belongs to one row.
            if (mail_of(&iter) == data) {
                gtk_tree_store_remove(mail_dialog->treemodel, &iter);
                mail_dialog->total_count -= data->count;
                break;
            }
        } while (gtk_tree_model_iter_next(GTK_TREE_MODEL(mail_dialog->treemodel), &iter));
    }
    free_mail_data(data);
}

void moxtel_notify_mail_signed_off(CorvaxConnection *gc)
{
    // A count of 0 without details means to clear: the account's rows go and the headline is
    // updated or dropped.
    moxtel_notify_emails(gc, 0, FALSE, nullptr, nullptr, nullptr, nullptr);
}

void moxtel_notify_lists_destroy(void)
{
    if (mail_dialog != nullptr) {
        // Cleared so that reset_mail_dialog cannot refuse to close the list at quit.
        mail_dialog->in_use = FALSE;
        moxtel_blist_set_headline(nullptr, nullptr, nullptr, nullptr, nullptr);
        reset_mail_dialog(nullptr);
    }
    reset_pounce_dialog();
}

extern "C" {

// Adds a row and shows the window, creating it for the first pounce. The account and the pounce
// are kept as plain pointers, so later uses look them up before relying on them.
void moxtel_notify_pounce_add(CorvaxAccount *account, CorvaxPounce *pounce, const char *alias,
                              const char *event, const char *message, const char *date)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(pounce != NULL);
    bool first = pounce_dialog == nullptr;
    if (first)
        create_notification_dialog(MOXTEL_NOTIFY_POUNCE);
    auto *data = g_new0(MoxtelNotifyPounceData, 1);
    data->account = account;
    data->pounce = pounce;
    // Copied, because the conversation may be opened after the pounce itself has been deleted.
    data->pouncee = g_strdup(corvax_pounce_get_pouncee(pounce));
    GdkPixbuf *icon = moxtel_create_vexo_icon(account, MOXTEL_VEXO_ICON_SMALL);
    GtkTreeIter iter;
    gtk_tree_store_append(pounce_dialog->treemodel, &iter, nullptr);
    gtk_tree_store_set(pounce_dialog->treemodel, &iter, MOXTEL_POUNCE_ICON, icon,
                       MOXTEL_POUNCE_ALIAS, alias, MOXTEL_POUNCE_EVENT, event, MOXTEL_POUNCE_TEXT,
                       message != nullptr ? message : _("No message"), MOXTEL_POUNCE_DATE, date,
                       MOXTEL_POUNCE_DATA, data, -1);
    if (icon != nullptr)
        g_object_unref(icon);
    // Only the row that opens the window is selected; later ones leave the user's selection alone.
    // The row has to be filled before this, since pounce_selection_cb reads its record to set the
    // Modify button.
    if (first)
        gtk_tree_selection_select_iter(
            gtk_tree_view_get_selection(GTK_TREE_VIEW(pounce_dialog->treeview)), &iter);
    gtk_widget_show_all(pounce_dialog->dialog);
}

} // extern "C"

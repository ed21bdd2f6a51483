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
#include "gtklog.h"

#include <glib/gi18n-lib.h>

#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/prefs.h>
#include <corvax/request.h>
#include <corvax/signals.h>
#include <corvax/util.h>
#include <corvax/vexo.h>

#include "platform/opener.h"

#include <string>

#include "gtkimhtml.h"
#include "gtkstock.h"
#include "gtkutils.h"

namespace {

constexpr const char *kCat = "gtklog";
// Positive, because GTK's own response codes are negative and the two must not clash in
// response_cb.
constexpr int kBrowseResponse = 1;

/* A viewer's key: one friend or room on an account, or one contact. */
struct log_viewer_hash_t {
    // Tells a room from a friend of the same name, and picks the hint when there are no logs.
    CorvaxLogType type;
    // The key's own copy, released by free_key; null in a contact's key.
    char *buddyname;
    CorvaxAccount *account;
    // When set, it alone identifies the viewer, and the other fields play no part in hashing or
    // comparing.
    CorvaxContact *contact;
};

// Only its address matters: it is the unique handle that the log signal is registered under.
int log_handle;
// Open viewers by key. Made when the first such viewer opens; it owns its keys and frees them
// through free_key, but not the viewers.
GHashTable *log_viewers = nullptr;
// The system log has no key and so no place in the table; this pointer keeps it to one window.
MoxtelLogViewer *syslog_viewer = nullptr;

// Returns a copy, so that log_viewer_equal can hold two names at once without depending on how
// long the returned pointer stays good.
std::string normalized(const log_viewer_hash_t *key)
{
    const char *n = corvax_normalize(key->account, key->buddyname);
    return n != nullptr ? n : "";
}

/* Equal keys hash alike: names by the form the account compares them in. */
guint log_viewer_hash(gconstpointer data)
{
    auto *key = static_cast<const log_viewer_hash_t *>(data);
    if (key->contact != nullptr)
        return g_direct_hash(key->contact);
    const char *user = corvax_account_get_username(key->account);
    // The type is left out, so a room and a friend of the same name land on the same hash and
    // log_viewer_equal separates them. The unsigned sum may wrap, which does no harm to a hash.
    return g_str_hash(normalized(key).c_str()) + g_str_hash(user != nullptr ? user : "");
}

gboolean log_viewer_equal(gconstpointer y, gconstpointer z)
{
    auto *a = static_cast<const log_viewer_hash_t *>(y);
    auto *b = static_cast<const log_viewer_hash_t *>(z);
    // If just one key has a contact the pointers differ, so a contact's viewer and that of one of
    // its friends can be open side by side.
    if (a->contact != nullptr || b->contact != nullptr)
        return a->contact == b->contact;
    /* A room's logs and a friend's of the same name are different viewers. */
    return a->type == b->type && a->account == b->account && normalized(a) == normalized(b);
}

// Frees the key and its name. The account and the contact are borrowed and left alone.
void free_key(gpointer data)
{
    auto *key = static_cast<log_viewer_hash_t *>(data);
    g_free(key->buddyname);
    g_free(key);
}

// Gives the log's own broken-down time if it has one, else its time stamp in local time, written
// to buf. The result may point into buf, so it is good only as long as the caller's buffer.
const struct tm *start_of(CorvaxLog *log, struct tm *buf)
{
    if (log->tm != nullptr)
        return log->tm;
    localtime_r(&log->time, buf);
    return buf;
}

std::string date_of(CorvaxLog *log)
{
    struct tm buf;
    const char *s = corvax_date_format_full(start_of(log, &buf));
    return s != nullptr ? s : "";
}

// Column 0 of the tree is drawn as markup, so text put there must pass through here; a bare
// ampersand would otherwise spoil the row.
std::string escaped(const std::string &text)
{
    char *e = g_markup_escape_text(text.c_str(), -1);
    std::string out = e;
    g_free(e);
    return out;
}

/* ---- the list -------------------------------------------------------------------------- */

void populate_log_tree(MoxtelLogViewer *lv)
{
    // Months are grouped by comparing with the previous log only, so the logs must be in time
    // order. Two logs of May followed by one of April give two month rows with two children and
    // one; out of order, a month would appear twice.
    std::string month_shown;
    GtkTreeIter toplevel, child;
    for (GList *l = lv->logs; l != nullptr; l = l->next) {
        auto *log = static_cast<CorvaxLog *>(l->data);
        struct tm buf;
        const char *m = corvax_utf8_strftime(_("%B %Y"), start_of(log, &buf));
        std::string month = m != nullptr ? m : "";
        // The test for the first log guarantees a month row even when the month's text is empty;
        // toplevel would otherwise be used before it is set.
        if (l == lv->logs || month != month_shown) {
            gtk_tree_store_append(lv->treestore, &toplevel, nullptr);
            // A null log in column 1 marks a month row. The selection, menu and delete code all
            // tell months from logs by it.
            gtk_tree_store_set(lv->treestore, &toplevel, 0, escaped(month).c_str(), 1, nullptr, -1);
            month_shown = month;
        }
        gtk_tree_store_append(lv->treestore, &child, &toplevel);
        gtk_tree_store_set(lv->treestore, &child, 0, escaped(date_of(log)).c_str(), 1, log, -1);
    }
}

// Selects the newest listed row that holds a log, whichever shape the tree has: the first child
// under the first month, or the first row of a flat search result. The selection runs
// log_select_cb, which loads the text. An empty tree is left without a selection.
void select_first_log(MoxtelLogViewer *lv)
{
    GtkTreeModel *model = GTK_TREE_MODEL(lv->treestore);
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(lv->treeview));
    GtkTreeIter iter, child;
    if (!gtk_tree_model_get_iter_first(model, &iter))
        return;
    if (gtk_tree_model_iter_children(model, &child, &iter)) {
        GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
        // The month has to be expanded first, because the tree view cannot select a row inside a
        // collapsed parent.
        gtk_tree_view_expand_row(GTK_TREE_VIEW(lv->treeview), path, TRUE);
        gtk_tree_path_free(path);
        gtk_tree_selection_select_iter(selection, &child);
    } else {
        gtk_tree_selection_select_iter(selection, &iter);
    }
}

// Finds the first match in a log just loaded, once the main loop is idle.
gboolean search_find_cb(gpointer data)
{
    auto *lv = static_cast<MoxtelLogViewer *>(data);
    // The source ends with this call, so its id is cleared; otherwise destroy_viewer would try to
    // remove a source that no longer exists.
    lv->search_idle = 0;
    // The search may have been emptied between the scheduling and this call.
    if (lv->search != nullptr)
        gtk_imhtml_search_find(GTK_IMHTML(lv->imhtml), lv->search);
    return G_SOURCE_REMOVE;
}

// Shows the log of the row now selected. It also runs when the selection empties, as when the
// store is cleared, and for month rows; both leave the text as it is.
void log_select_cb(GtkTreeSelection *selection, MoxtelLogViewer *lv)
{
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection, &model, &iter))
        return;
    CorvaxLog *log = nullptr;
    gtk_tree_model_get(model, &iter, 1, &log, -1);
    if (log == nullptr)
        return;
    moxtel_set_cursor(lv->window, GDK_WATCH);
    // The system log keeps the window's title as its heading, since it has no partner to name.
    if (log->type != CORVAX_LOG_SYSTEM) {
        char *title = g_markup_printf_escaped(
            log->type == CORVAX_LOG_CHAT
                ? _("<span size='larger' weight='bold'>Conversation in %s on %s</span>")
                : _("<span size='larger' weight='bold'>Conversation with %s on %s</span>"),
            log->name, date_of(log).c_str());
        gtk_label_set_markup(GTK_LABEL(lv->label), title);
        g_free(title);
    }
    CorvaxLogReadFlags flags = CorvaxLogReadFlags(0);
    char *text = corvax_log_read(log, &flags);
    lv->flags = flags;
    GtkIMHtml *imhtml = GTK_IMHTML(lv->imhtml);
    // The old text and the protocol are replaced before anything is appended, so the new text is
    // laid out under the settings of its own account. A log without an account gets none.
    gtk_imhtml_delete(imhtml, nullptr, nullptr);
    gtk_imhtml_set_protocol_name(
        imhtml, log->account != nullptr ? corvax_account_get_protocol_name(log->account) : nullptr);
    // Handlers run with the view emptied and lv->flags already set for this log, but before its
    // text is added.
    corvax_signal_emit(moxtel_log_get_handle(), "log-displaying", lv, log);
    int options = GTK_IMHTML_NO_COMMENTS | GTK_IMHTML_NO_TITLE | GTK_IMHTML_NO_SCROLL;
    if (flags & CORVAX_LOG_READ_NO_NEWLINE)
        options |= GTK_IMHTML_NO_NEWLINE;
    // A log that yields no text shows an empty view.
    gtk_imhtml_append_text(imhtml, text != nullptr ? text : "", GtkIMHtmlOptions(options));
    g_free(text);
    if (lv->search != nullptr) {
        gtk_imhtml_search_clear(imhtml);
        // Replacing the pending call keeps at most one alive, so the single id in search_idle is
        // enough for destroy_viewer to cancel it.
        if (lv->search_idle != 0)
            g_source_remove(lv->search_idle);
        lv->search_idle = g_idle_add(search_find_cb, lv);
    }
    moxtel_clear_cursor(lv->window);
}

// Activating a month row, by double click or Enter, opens or closes it. On a log row, which has no
// children, it does nothing.
void row_activated_cb(GtkTreeView *tv, GtkTreePath *path, GtkTreeViewColumn *, gpointer)
{
    if (gtk_tree_view_row_expanded(tv, path))
        gtk_tree_view_collapse_row(tv, path);
    else
        gtk_tree_view_expand_row(tv, path, FALSE);
}

// Serves both the entry's Enter and the Find button. Emptied text brings back the full month tree,
// unchanged text moves to the next match, and new text replaces the tree with the matching logs.
void search_cb(GtkWidget *, MoxtelLogViewer *lv)
{
    const char *text = gtk_entry_get_text(GTK_ENTRY(lv->entry));
    GtkIMHtml *imhtml = GTK_IMHTML(lv->imhtml);
    if (*text == '\0') {
        // Cleared before select_first_log, since log_select_cb would otherwise schedule a search
        // for the old text.
        g_free(lv->search);
        lv->search = nullptr;
        gtk_tree_store_clear(lv->treestore);
        populate_log_tree(lv);
        gtk_imhtml_search_clear(imhtml);
        select_first_log(lv);
        return;
    }
    if (lv->search != nullptr && strcmp(lv->search, text) == 0) {
        /* The same text again: its next place in the log shown. */
        gtk_imhtml_search_find(imhtml, lv->search);
        return;
    }
    moxtel_set_cursor(lv->window, GDK_WATCH);
    g_free(lv->search);
    // Set before the first result is selected, because log_select_cb reads it to decide whether to
    // mark matches.
    lv->search = g_strdup(text);
    gtk_tree_store_clear(lv->treestore);
    // With no matching log nothing gets selected, so the text shown before would stay if it were
    // not removed here.
    gtk_imhtml_delete(imhtml, nullptr, nullptr);
    /* Every log is read here, on the main loop: long histories take a moment. */
    for (GList *l = lv->logs; l != nullptr; l = l->next) {
        auto *log = static_cast<CorvaxLog *>(l->data);
        if (!corvax_log_matches(log, lv->search))
            continue;
        GtkTreeIter iter;
        // Results are flat, without month rows, so delete_log_cb and find_row must cope with logs
        // at the top level as well.
        gtk_tree_store_append(lv->treestore, &iter, nullptr);
        gtk_tree_store_set(lv->treestore, &iter, 0, escaped(date_of(log)).c_str(), 1, log, -1);
    }
    select_first_log(lv);
    moxtel_clear_cursor(lv->window);
}

/* ---- deleting ---------------------------------------------------------------------------- */

/* Finds the row of a log; FALSE when it has none. */
bool find_row(MoxtelLogViewer *lv, CorvaxLog *log, GtkTreeIter *out)
{
    GtkTreeModel *model = GTK_TREE_MODEL(lv->treestore);
    GtkTreeIter top;
    if (!gtk_tree_model_get_iter_first(model, &top))
        return false;
    // Checks each top row and then its children, which covers the month tree and the flat results.
    // The log sought is not null, so a month row never matches.
    do {
        CorvaxLog *l = nullptr;
        gtk_tree_model_get(model, &top, 1, &l, -1);
        if (l == log) {
            *out = top;
            return true;
        }
        GtkTreeIter child;
        if (gtk_tree_model_iter_children(model, &child, &top)) {
            do {
                gtk_tree_model_get(model, &child, 1, &l, -1);
                if (l == log) {
                    *out = child;
                    return true;
                }
            } while (gtk_tree_model_iter_next(model, &child));
        }
    } while (gtk_tree_model_iter_next(model, &top));
    return false;
}

// The answer to the delete question. The log comes from pending_delete, since the request carries
// only the viewer, and the field is cleared first so that the answer counts once.
void delete_log_cb(MoxtelLogViewer *lv, int)
{
    CorvaxLog *log = lv->pending_delete;
    lv->pending_delete = nullptr;
    if (log == nullptr)
        return;
    // On failure the row and the log both stay, and the user can try again.
    if (!corvax_log_delete(log)) {
        corvax_notify_error(nullptr, nullptr, _("Log Deletion Failed"),
                            _("Check permissions and try again."));
        return;
    }
    GtkTreeIter iter, parent;
    // A search made while the question was open may have dropped the row; the log is then removed
    // from the list alone.
    if (find_row(lv, log, &iter)) {
        GtkTreeModel *model = GTK_TREE_MODEL(lv->treestore);
        // The parent is looked up before the removal, because gtk_tree_store_remove changes the
        // iterator it is given. Flat search results have no parent.
        bool has_parent = gtk_tree_model_iter_parent(model, &parent, &iter);
        gtk_tree_store_remove(lv->treestore, &iter);
        // A month goes with its last log, so no empty month row is left behind.
        if (has_parent && !gtk_tree_model_iter_has_child(model, &parent))
            gtk_tree_store_remove(lv->treestore, &parent);
    }
    /* Gone from the disk: no later search may list it. */
    lv->logs = g_list_remove(lv->logs, log);
    // Freed last: until this point the tree and lv->logs could still lead to it.
    corvax_log_free(log);
}

// Forgets the log, so that nothing stays marked for deletion.
void delete_cancel_cb(MoxtelLogViewer *lv, int) { lv->pending_delete = nullptr; }

// Asks before deleting. The log comes from the menu item, not from the selection, since a right
// click can land on a row that is not selected.
void delete_log_activate_cb(GtkWidget *item, MoxtelLogViewer *lv)
{
    auto *log = static_cast<CorvaxLog *>(g_object_get_data(G_OBJECT(item), "log"));
    if (log == nullptr)
        return;
    std::string date = date_of(log);
    char *text = nullptr;
    if (log->type == CORVAX_LOG_IM) {
        // The contact's alias is shown if the friend is still in the list; otherwise the name
        // stored in the log serves.
        CorvaxBuddy *buddy = log->account != nullptr ? corvax_find_buddy(log->account, log->name)
                                                     : nullptr;
        text = g_strdup_printf(_("Are you sure you want to permanently delete the log of the "
                                 "conversation with %s which started at %s?"),
                               buddy != nullptr ? corvax_buddy_get_contact_alias(buddy) : log->name,
                               date.c_str());
    } else if (log->type == CORVAX_LOG_CHAT) {
        CorvaxChat *chat = log->account != nullptr ? corvax_blist_find_chat(log->account, log->name)
                                                   : nullptr;
        text = g_strdup_printf(_("Are you sure you want to permanently delete the log of the "
                                 "conversation in %s which started at %s?"),
                               chat != nullptr ? corvax_chat_get_name(chat) : log->name,
                               date.c_str());
    } else {
        text = g_strdup_printf(_("Are you sure you want to permanently delete the system log "
                                 "which started at %s?"),
                               date.c_str());
    }
    /* One question at a time. */
    corvax_request_close_with_handle(lv);
    lv->pending_delete = log;
    corvax_request_action(lv, _("Delete Log?"), text, nullptr, 0, nullptr, nullptr, nullptr, lv, 2,
                          _("Delete"), G_CALLBACK(delete_log_cb), _("Cancel"),
                          G_CALLBACK(delete_cancel_cb));
    g_free(text);
}

// Builds a fresh menu for one log. A null event means it was asked for from the keyboard, and the
// menu is then placed by the tree view instead of the pointer.
void log_show_popup_menu(MoxtelLogViewer *lv, CorvaxLog *log, GdkEventButton *event)
{
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_attach_to_widget(GTK_MENU(menu), lv->treeview, nullptr);
    GtkWidget *item = moxtel_new_item_from_stock(menu, _("Delete Log..."), GTK_STOCK_DELETE,
                                                 G_CALLBACK(delete_log_activate_cb), lv, 0,
                                                 GdkModifierType(0), nullptr);
    g_object_set_data(G_OBJECT(item), "log", log);
    // The item stays visible but greyed for a log that cannot be deleted.
    gtk_widget_set_sensitive(item, corvax_log_is_deletable(log));
    gtk_widget_show_all(menu);
    // Each call makes a new menu, so it is destroyed once the user is done with it.
    g_signal_connect(menu, "selection-done", G_CALLBACK(gtk_widget_destroy), nullptr);
    if (event != nullptr)
        gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, event->button,
                       event->time);
    else
        gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, moxtel_treeview_popup_menu_position_func,
                       lv->treeview, 0, gtk_get_current_event_time());
}

// Opens the menu for the row under the pointer. Returning TRUE stops the tree's own handling, so a
// right click does not change the selection; month rows and empty space fall through to it.
gboolean button_press_cb(GtkWidget *treeview, GdkEventButton *event, MoxtelLogViewer *lv)
{
    // The type test leaves out the extra events GTK sends for double and triple clicks, which
    // would open the menu again.
    if (event->type != GDK_BUTTON_PRESS || event->button != 3)
        return FALSE;
    GtkTreePath *path = nullptr;
    if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(treeview), int(event->x), int(event->y),
                                       &path, nullptr, nullptr, nullptr))
        return FALSE;
    GtkTreeIter iter;
    CorvaxLog *log = nullptr;
    if (gtk_tree_model_get_iter(GTK_TREE_MODEL(lv->treestore), &iter, path))
        gtk_tree_model_get(GTK_TREE_MODEL(lv->treestore), &iter, 1, &log, -1);
    gtk_tree_path_free(path);
    if (log == nullptr)
        return FALSE;
    log_show_popup_menu(lv, log, event);
    return TRUE;
}

// The keyboard's way to the menu, acting on the selected log. With a month or nothing selected it
// reports the key as not handled.
gboolean popup_menu_cb(GtkWidget *, MoxtelLogViewer *lv)
{
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(lv->treeview));
    GtkTreeIter iter;
    CorvaxLog *log = nullptr;
    if (gtk_tree_selection_get_selected(selection, nullptr, &iter))
        gtk_tree_model_get(GTK_TREE_MODEL(lv->treestore), &iter, 1, &log, -1);
    if (log == nullptr)
        return FALSE;
    log_show_popup_menu(lv, log, nullptr);
    return TRUE;
}

/* ---- the window ------------------------------------------------------------------------- */

void browse_logs(MoxtelLogViewer *lv)
{
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(lv->treeview));
    GtkTreeIter iter;
    CorvaxLog *log = nullptr;
    if (gtk_tree_selection_get_selected(selection, nullptr, &iter))
        gtk_tree_model_get(GTK_TREE_MODEL(lv->treestore), &iter, 1, &log, -1);
    char *dir = log != nullptr ? corvax_log_get_log_dir(log->type, log->name, log->account)
                               : g_build_filename(corvax_user_dir(), "logs", nullptr);
    if (dir != nullptr && plat_open_file_agreed(dir) != PLAT_OPEN_OK)
        corvax_debug_info(kCat, "Cannot open the folder %s\n", dir);
    g_free(dir);
}

// Ends a viewer and releases what it holds. It is first taken out of the table or the system slot,
// so that no lookup can bring forward a window that is going away.
void destroy_viewer(MoxtelLogViewer *lv)
{
    if (lv->key != nullptr) {
        if (log_viewers != nullptr)
            g_hash_table_remove(log_viewers, lv->key);
    } else if (syslog_viewer == lv) {
        syslog_viewer = nullptr;
    }
    // An open delete question and a pending search both carry lv as their data, so they must be
    // ended before it is freed.
    corvax_request_close_with_handle(lv);
    if (lv->search_idle != 0)
        g_source_remove(lv->search_idle);
    g_list_free_full(lv->logs, reinterpret_cast<GDestroyNotify>(corvax_log_free));
    g_free(lv->search);
    // Kept aside because lv is freed before the window is destroyed.
    GtkWidget *window = lv->window;
    g_free(lv);
    gtk_widget_destroy(window);
}

// Every response but the folder button ends the viewer, which includes closing the window from its
// title bar.
void response_cb(GtkWidget *, int response, MoxtelLogViewer *lv)
{
    if (response == kBrowseResponse)
        browse_logs(lv);
    else
        destroy_viewer(lv);
}

// Says why there may be no logs when logging of that type is switched off. Null when it is on, and
// the message then stands without a hint.
const char *no_logs_hint(CorvaxLogType type)
{
    if (type == CORVAX_LOG_IM && !corvax_prefs_get_bool("/corvax/logging/log_ims"))
        return _("Instant messages will only be logged if the \"Log all instant messages\" "
                 "preference is enabled.");
    if (type == CORVAX_LOG_CHAT && !corvax_prefs_get_bool("/corvax/logging/log_chats"))
        return _("Chats will only be logged if the \"Log all chats\" preference is enabled.");
    if (type == CORVAX_LOG_SYSTEM && !corvax_prefs_get_bool("/corvax/logging/log_system"))
        return _("System events will only be logged if the \"Log all status changes to system "
                 "log\" preference is enabled.");
    return nullptr;
}

// Opens a viewer, taking over the key, the logs and the icon; the title stays the caller's. A null
// key means the system log.
void display_log_viewer(log_viewer_hash_t *key, GList *logs, const char *title, GdkPixbuf *icon,
                        int log_size)
{
    // Nothing has been registered yet at this point, so the key and icon only need releasing and a
    // later call can start afresh.
    if (logs == nullptr) {
        CorvaxLogType type = key != nullptr ? key->type : CORVAX_LOG_SYSTEM;
        corvax_notify_message(nullptr, CORVAX_NOTIFY_MSG_INFO, title, _("No logs were found"),
                              no_logs_hint(type), nullptr, nullptr);
        if (key != nullptr)
            free_key(key);
        if (icon != nullptr)
            g_object_unref(icon);
        return;
    }

    auto *lv = g_new0(MoxtelLogViewer, 1);
    lv->logs = logs;
    lv->key = key;
    if (key != nullptr) {
        if (log_viewers == nullptr)
            log_viewers = g_hash_table_new_full(log_viewer_hash, log_viewer_equal, free_key, nullptr);
        // The table must hold this very key, as lv->key points to it. Replacing ensures that: a
        // plain insert would free the new key if an equal one were present.
        g_hash_table_replace(log_viewers, key, lv);
    } else {
        syslog_viewer = lv;
    }

    lv->window = gtk_dialog_new_with_buttons(title, nullptr, GTK_DIALOG_NO_SEPARATOR,
                                             GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE, NULL);
    gtk_dialog_add_button(GTK_DIALOG(lv->window), _("_Browse logs folder"), kBrowseResponse);
    gtk_container_set_border_width(GTK_CONTAINER(lv->window), 6);
    gtk_window_set_role(GTK_WINDOW(lv->window), "log_viewer");
    g_signal_connect(lv->window, "response", G_CALLBACK(response_cb), lv);
    GtkWidget *vbox = GTK_DIALOG(lv->window)->vbox;

    char *heading = g_markup_printf_escaped("<span size='larger' weight='bold'>%s</span>", title);
    lv->label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(lv->label), heading);
    g_free(heading);
    gtk_misc_set_alignment(GTK_MISC(lv->label), 0, 0);
    if (icon != nullptr) {
        GtkWidget *hbox = gtk_hbox_new(FALSE, 6);
        gtk_container_set_border_width(GTK_CONTAINER(hbox), 6);
        gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
        GtkWidget *image = gtk_image_new_from_pixbuf(icon);
        // The image holds its own reference, so the one passed in is given up here.
        g_object_unref(icon);
        gtk_box_pack_start(GTK_BOX(hbox), image, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(hbox), lv->label, FALSE, FALSE, 0);
    } else {
        gtk_box_pack_start(GTK_BOX(vbox), lv->label, FALSE, FALSE, 0);
    }

    GtkWidget *pane = gtk_hpaned_new();
    gtk_container_set_border_width(GTK_CONTAINER(pane), 6);
    gtk_box_pack_start(GTK_BOX(vbox), pane, TRUE, TRUE, 0);

    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    gtk_paned_add1(GTK_PANED(pane), sw);
    // Column 0 is the row's markup, column 1 the log or null for a month. The store does not own
    // the logs; they belong to lv->logs.
    lv->treestore = gtk_tree_store_new(2, G_TYPE_STRING, G_TYPE_POINTER);
    lv->treeview = gtk_tree_view_new_with_model(GTK_TREE_MODEL(lv->treestore));
    // The view keeps the store alive, so lv->treestore is good for as long as the tree view is.
    g_object_unref(lv->treestore);
    GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn *column =
        gtk_tree_view_column_new_with_attributes("time", renderer, "markup", 0, NULL);
    gtk_tree_view_append_column(GTK_TREE_VIEW(lv->treeview), column);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(lv->treeview), FALSE);
    gtk_container_add(GTK_CONTAINER(sw), lv->treeview);
    moxtel_set_accessible_label(lv->treeview, lv->label);
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(lv->treeview));
    // Connected while the store is still empty, so it cannot run before the text view below
    // exists.
    g_signal_connect(selection, "changed", G_CALLBACK(log_select_cb), lv);
    g_signal_connect(lv->treeview, "row-activated", G_CALLBACK(row_activated_cb), lv);
    g_signal_connect(lv->treeview, "button-press-event", G_CALLBACK(button_press_cb), lv);
    g_signal_connect(lv->treeview, "popup-menu", G_CALLBACK(popup_menu_cb), lv);

    GtkWidget *right = gtk_vbox_new(FALSE, 6);
    gtk_paned_add2(GTK_PANED(pane), right);
    GtkWidget *frame = moxtel_create_imhtml(FALSE, &lv->imhtml, nullptr, nullptr);
    gtk_widget_set_name(lv->imhtml, "moxtel_log_imhtml");
    gtk_widget_set_size_request(lv->imhtml, 320, 200);
    moxtel_setup_imhtml(lv->imhtml);
    gtk_box_pack_start(GTK_BOX(right), frame, TRUE, TRUE, 0);
    GtkWidget *find_row_box = gtk_hbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(right), find_row_box, FALSE, FALSE, 0);
    lv->entry = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(find_row_box), lv->entry, TRUE, TRUE, 0);
    g_signal_connect(lv->entry, "activate", G_CALLBACK(search_cb), lv);
    GtkWidget *find = gtk_button_new_from_stock(GTK_STOCK_FIND);
    gtk_box_pack_start(GTK_BOX(find_row_box), find, FALSE, FALSE, 0);
    g_signal_connect(find, "clicked", G_CALLBACK(search_cb), lv);

    // Zero means no size to show, as for the system log, which passes 0.
    if (log_size != 0) {
        char *size = corvax_str_size_to_units(log_size);
        char *text = g_markup_printf_escaped("<span weight='bold'>%s</span> %s",
                                             _("Total log size:"), size);
        GtkWidget *size_label = gtk_label_new(nullptr);
        gtk_label_set_markup(GTK_LABEL(size_label), text);
        gtk_box_pack_end(GTK_BOX(vbox), size_label, FALSE, FALSE, 0);
        g_free(size);
        g_free(text);
    }

    // Comes after the label and the text view are made, because selecting the first log fills both
    // through log_select_cb.
    populate_log_tree(lv);
    select_first_log(lv);
    gtk_widget_show_all(lv->window);
}

// Renders a stock icon at a named size, as a new reference. Null if either name is unknown;
// display_log_viewer then leaves the icon out.
GdkPixbuf *stock_pixbuf(const char *stock, const char *size_name)
{
    GtkIconSet *set = gtk_icon_factory_lookup_default(stock);
    GtkIconSize size = gtk_icon_size_from_name(size_name);
    if (set == nullptr || size == GTK_ICON_SIZE_INVALID)
        return nullptr;
    return gtk_icon_set_render_icon(set, gtk_widget_get_default_style(), GTK_TEXT_DIR_NONE,
                                    GTK_STATE_NORMAL, size, nullptr, nullptr);
}

/* Brings the viewer open for key forward, taking the key; FALSE when none is open. */
bool present_open_viewer(log_viewer_hash_t *key)
{
    // The lookup compares by content, so a freshly made key finds the viewer stored under an equal
    // one. When nothing is found, the key stays with the caller.
    auto *open = log_viewers != nullptr
                     ? static_cast<MoxtelLogViewer *>(g_hash_table_lookup(log_viewers, key))
                     : nullptr;
    if (open == nullptr)
        return false;
    gtk_window_present(GTK_WINDOW(open->window));
    free_key(key);
    return true;
}

} // namespace

extern "C" {

// Shows the logs of one friend or room. The key is made first, so that an open viewer is brought
// forward without reading any logs.
void moxtel_log_show(CorvaxLogType type, const char *buddyname, CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(buddyname != NULL);
    auto *key = g_new0(log_viewer_hash_t, 1);
    key->type = type;
    key->buddyname = g_strdup(buddyname);
    key->account = account;
    if (present_open_viewer(key))
        return;
    char *title;
    if (type == CORVAX_LOG_CHAT) {
        CorvaxChat *chat = corvax_blist_find_chat(account, buddyname);
        title = g_strdup_printf(_("Conversations in %s"),
                                chat != nullptr ? corvax_chat_get_name(chat) : buddyname);
    } else {
        CorvaxBuddy *buddy = corvax_find_buddy(account, buddyname);
        title = g_strdup_printf(_("Conversations with %s"),
                                buddy != nullptr ? corvax_buddy_get_contact_alias(buddy) : buddyname);
    }
    display_log_viewer(key, corvax_log_get_logs(type, buddyname, account), title,
                       moxtel_create_vexo_icon(account, MOXTEL_VEXO_ICON_MEDIUM),
                       corvax_log_get_total_size(type, buddyname, account));
    g_free(title);
}

// Shows the instant messages of all friends in a contact as one history. Rooms and other nodes
// under it are skipped.
void moxtel_log_show_contact(CorvaxContact *contact)
{
    g_return_if_fail(contact != NULL);
    auto *key = g_new0(log_viewer_hash_t, 1);
    key->type = CORVAX_LOG_IM;
    key->contact = contact;
    if (present_open_viewer(key))
        return;
    GList *logs = nullptr;
    int total = 0;
    CorvaxBlistNode *first = reinterpret_cast<CorvaxBlistNode *>(contact)->child;
    for (CorvaxBlistNode *n = first; n != nullptr; n = n->next) {
        if (!CORVAX_BLIST_NODE_IS_BUDDY(n))
            continue;
        auto *buddy = reinterpret_cast<CorvaxBuddy *>(n);
        CorvaxAccount *account = corvax_buddy_get_account(buddy);
        const char *name = corvax_buddy_get_name(buddy);
        // The friend's logs go in front, so joining walks only the new part. The order does not
        // matter yet, as the whole list is sorted below.
        logs = g_list_concat(corvax_log_get_logs(CORVAX_LOG_IM, name, account), logs);
        total += corvax_log_get_total_size(CORVAX_LOG_IM, name, account);
    }
    // Logs of several friends have to be merged in order, or populate_log_tree would repeat its
    // month rows.
    logs = g_list_sort(logs, corvax_log_compare);

    // The title uses the contact's own alias, then its priority friend's, then that of its first
    // child; failing all these the name is left empty.
    const char *name = contact->alias;
    if (name == nullptr) {
        CorvaxBuddy *priority = corvax_contact_get_priority_buddy(contact);
        if (priority != nullptr)
            name = corvax_buddy_get_contact_alias(priority);
        else if (first != nullptr && CORVAX_BLIST_NODE_IS_BUDDY(first))
            name = corvax_buddy_get_contact_alias(reinterpret_cast<CorvaxBuddy *>(first));
    }
    char *title = g_strdup_printf(_("Conversations with %s"), name != nullptr ? name : "");
    display_log_viewer(key, logs, title,
                       stock_pixbuf(MOXTEL_STOCK_STATUS_PERSON, MOXTEL_ICON_SIZE_TANGO_SMALL), total);
    g_free(title);
}

// Joins the system logs of the accounts into one viewer, of which there is at most one. When there
// are none, display_log_viewer leaves syslog_viewer null and the next call looks again.
void moxtel_syslog_show(void)
{
    if (syslog_viewer != nullptr) {
        gtk_window_present(GTK_WINDOW(syslog_viewer->window));
        return;
    }
    GList *logs = nullptr;
    for (GList *a = corvax_accounts_get_all(); a != nullptr; a = a->next) {
        auto *account = static_cast<CorvaxAccount *>(a->data);
        // Accounts whose protocol is not available at present are passed over.
        if (corvax_find_vexo(corvax_account_get_protocol_id(account)) == nullptr)
            continue;
        logs = g_list_concat(logs, corvax_log_get_system_logs(account));
    }
    logs = g_list_sort(logs, corvax_log_compare);
    display_log_viewer(nullptr, logs, _("System Log"), nullptr, 0);
}

void *moxtel_log_get_handle(void) { return &log_handle; }

// Registers the signal that log_select_cb emits, with its two arguments in order: the viewer and
// the log. It must run before a viewer is opened.
void moxtel_log_init(void)
{
    corvax_signal_register(moxtel_log_get_handle(), "log-displaying",
                           corvax_marshal_VOID__POINTER_POINTER, nullptr, 2,
                           corvax_value_new(CORVAX_TYPE_BOXED, "MoxtelLogViewer *"),
                           corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_LOG));
}

// Removes whatever signals are registered under the handle, so a signal added to moxtel_log_init
// needs no line here.
void moxtel_log_uninit(void) { corvax_signals_unregister_by_instance(moxtel_log_get_handle()); }

} // extern "C"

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
#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/util.h>

#include <algorithm>
#include <string>
#include <vector>

// Routes notices (messages, mail, formatted text, search results, user information, links) to a
// replaceable table of front end operations and remembers the ones that were shown. An opening
// call asks the front end for a ui_handle and hands it to track(), which stores a NotifyInfo or,
// when nothing was shown, ends the notice at once through its callback. Closing by ui_handle, by
// owner handle or at shutdown takes records out of the shared list first and then runs
// close_info() on them. The rest builds, reads and frees the two data models passed along: search
// results and user information entries.
struct _CorvaxNotifyUserInfoEntry {
    // Owned copy; null for a section break, and for a pair that has only a value.
    char *label;
    // Owned copy, null for headers and breaks. It is written into the text as markup, so plain
    // text has to be escaped before it gets here.
    char *value;
    CorvaxNotifyUserInfoEntryType type;
};

// An ordered list of entries; the order of the list is the order of the generated text.
struct _CorvaxNotifyUserInfo {
    // Owns its entries: destroying the user information frees each one through entry_free().
    GList *entries;
};

namespace {

// One notice that is on display. Records exist only for notices with a non-null ui_handle.
struct NotifyInfo {
    CorvaxNotifyType type;
    // The owner given by the caller, such as a connection; corvax_notify_close_with_handle()
    // compares it by pointer to find everything that owner opened.
    void *handle;
    // The front end's own token for the notice, never null in a stored record, and the key that
    // corvax_notify_close() searches by.
    void *ui_handle;
    // May be null. Otherwise it runs once, after the front end has been told to close the notice.
    CorvaxNotifyCloseCallback cb;
    gpointer cb_user_data;
};

// Only the address is used, as a unique identity for this module; the value is never read.
int notify_handle;
CorvaxNotifyUiOps *notify_ui_ops = nullptr;
// Created by notices() on first use, so code should go through that function and not read this
// pointer directly.
std::vector<NotifyInfo> *open_notices = nullptr;

std::vector<NotifyInfo> &notices()
{
    // Allocating on demand lets a notice be opened or closed without corvax_notify_init() having
    // prepared anything.
    if (open_notices == nullptr)
        open_notices = new std::vector<NotifyInfo>;
    return *open_notices;
}

// Records a shown notice; one that was not shown ends at once.
void *track(CorvaxNotifyType type, void *handle, void *ui_handle, CorvaxNotifyCloseCallback cb,
            gpointer user_data)
{
    // A null ui_handle means that nothing is on display, so there will be no later close to run
    // cb. It therefore runs here, before the opening call has returned to its caller, and the
    // callback must not count on the caller having stored a handle yet.
    if (ui_handle != nullptr)
        notices().push_back({type, handle, ui_handle, cb, user_data});
    else if (cb != nullptr)
        cb(user_data);
    return ui_handle;
}

// Ends a notice whose record has already left the list: front end first, then the callback, so
// that user data the callback may release is not needed afterwards.
void close_info(const NotifyInfo &info)
{
    // The operations are looked up at closing time, so a table replaced since the notice was
    // opened receives the close. With no table set, the callback still runs.
    CorvaxNotifyUiOps *ops = notify_ui_ops;
    if (ops != nullptr && ops->close_notify != nullptr)
        ops->close_notify(info.type, info.ui_handle);
    if (info.cb != nullptr)
        info.cb(info.cb_user_data);
}

const char *msg_type_name(CorvaxNotifyMsgType type)
{
    switch (type) {
    case CORVAX_NOTIFY_MSG_ERROR: return "error";
    case CORVAX_NOTIFY_MSG_WARNING: return "warning";
    // Any other type, informational ones included, is reported as info.
    default: return "info";
    }
}

// Passing a null pointer to a %s conversion is undefined, so optional strings go through here
// before they are formatted.
const char *or_empty(const char *s) { return s != nullptr ? s : ""; }

// Copies both strings, so callers keep theirs. g_strdup() turns null into null, which is how
// headers and breaks end up without a value.
CorvaxNotifyUserInfoEntry *entry_new(const char *label, const char *value, CorvaxNotifyUserInfoEntryType type)
{
    auto *e = g_new0(CorvaxNotifyUserInfoEntry, 1);
    e->label = g_strdup(label);
    e->value = g_strdup(value);
    e->type = type;
    return e;
}

// Takes a gpointer so that it can serve directly as the GDestroyNotify of g_list_free_full().
void entry_free(gpointer p)
{
    auto *e = static_cast<CorvaxNotifyUserInfoEntry *>(p);
    g_free(e->label);
    g_free(e->value);
    g_free(e);
}

} // namespace

extern "C" {

// Borrows the table without copying it, so it must stay valid while it is set. Null is accepted
// and selects the fallback of each opening function.
void corvax_notify_set_ui_ops(CorvaxNotifyUiOps *ops) { notify_ui_ops = ops; }
CorvaxNotifyUiOps *corvax_notify_get_ui_ops(void) { return notify_ui_ops; }

void *corvax_notify_message(void *handle, CorvaxNotifyMsgType type, const char *title, const char *primary,
                            const char *secondary, CorvaxNotifyCloseCallback cb, gpointer user_data)
{
    // A failed precondition returns before track(), so in that case cb is not run.
    g_return_val_if_fail(primary != NULL, NULL);
    CorvaxNotifyUiOps *ops = notify_ui_ops;
    void *ui = nullptr;
    if (ops != nullptr && ops->notify_message != nullptr) {
        // The result may still be null although the operation exists; track() then treats the
        // notice as finished.
        ui = ops->notify_message(type, title, primary, secondary);
    } else {
        // No front end shows notices: the member may still read the console.
        gchar *line = g_strdup_printf("%s%s%s%s%s\n", or_empty(title), title != nullptr ? ": " : "", primary,
                                      secondary != nullptr ? " " : "", or_empty(secondary));
        // The line already ends in a newline. For example, an error with title Login, primary
        // Failed and secondary Retry is logged as "error: Login: Failed Retry", while the console
        // gets it without the leading type.
        corvax_debug_info("notify", "%s: %s", msg_type_name(type), line);
        corvax_print_utf8_to_console(stderr, line);
        g_free(line);
    }
    return track(CORVAX_NOTIFY_MESSAGE, handle, ui, cb, user_data);
}

void *corvax_notify_email(void *handle, const char *subject, const char *from, const char *to, const char *url,
                          CorvaxNotifyCloseCallback cb, gpointer user_data)
{
    CorvaxNotifyUiOps *ops = notify_ui_ops;
    void *ui = nullptr;
    // The handle is passed on as a CorvaxConnection, so callers must supply one here even though
    // the parameter is a void pointer.
    if (ops != nullptr && ops->notify_email != nullptr)
        ui = ops->notify_email(static_cast<CorvaxConnection *>(handle), subject, from, to, url);
    else
        corvax_debug_info("notify", "New mail for %s\n", or_empty(to));
    return track(CORVAX_NOTIFY_EMAIL, handle, ui, cb, user_data);
}

void *corvax_notify_emails(void *handle, size_t count, gboolean detailed, const char **subjects,
                           const char **froms, const char **tos, const char **urls,
                           CorvaxNotifyCloseCallback cb, gpointer user_data)
{
    CorvaxNotifyUiOps *ops = notify_ui_ops;
    // A single mail uses the one-mail operation when there is one, taking the first element of
    // each array; an absent array becomes a null field. That call does its own tracking, so the
    // notice is recorded as EMAIL and not as EMAILS.
    if (count == 1 && ops != nullptr && ops->notify_email != nullptr)
        return corvax_notify_email(handle, subjects != nullptr ? *subjects : nullptr,
                                   froms != nullptr ? *froms : nullptr, tos != nullptr ? *tos : nullptr,
                                   urls != nullptr ? *urls : nullptr, cb, user_data);
    void *ui = nullptr;
    if (ops != nullptr && ops->notify_emails != nullptr)
        ui = ops->notify_emails(static_cast<CorvaxConnection *>(handle), count, detailed, subjects, froms, tos,
                                urls);
    else
        corvax_debug_info("notify", "%zu new mails\n", count);
    return track(CORVAX_NOTIFY_EMAILS, handle, ui, cb, user_data);
}

void *corvax_notify_formatted(void *handle, const char *title, const char *primary, const char *secondary,
                              const char *text, CorvaxNotifyCloseCallback cb, gpointer user_data)
{
    // The title may be null, but the primary text is required because the fallback below prints it
    // unguarded.
    g_return_val_if_fail(primary != NULL, NULL);
    CorvaxNotifyUiOps *ops = notify_ui_ops;
    void *ui = nullptr;
    if (ops != nullptr && ops->notify_formatted != nullptr)
        ui = ops->notify_formatted(title, primary, secondary, text);
    else
        corvax_debug_info("notify", "%s%s%s\n", or_empty(title), title != nullptr ? ": " : "", primary);
    return track(CORVAX_NOTIFY_FORMATTED, handle, ui, cb, user_data);
}

void *corvax_notify_searchresults(CorvaxConnection *gc, const char *title, const char *primary,
                                  const char *secondary, CorvaxNotifySearchResults *results,
                                  CorvaxNotifyCloseCallback cb, gpointer user_data)
{
    // This call takes charge of results: they are freed here if they were not shown, and otherwise
    // left to the front end. The caller must not free them after a call that passed this check.
    g_return_val_if_fail(results != NULL, NULL);
    CorvaxNotifyUiOps *ops = notify_ui_ops;
    if (ops == nullptr || ops->notify_searchresults == nullptr) {
        corvax_debug_info("notify", "Search results not shown: %s\n", or_empty(title));
        // The results are released before the callback runs, so the callback must not look at
        // them.
        corvax_notify_searchresults_free(results);
        if (cb != nullptr)
            cb(user_data);
        return nullptr;
    }
    void *ui = ops->notify_searchresults(gc, title, primary, secondary, results, user_data);
    // Results the front end did not take are nobody's but ours.
    if (ui == nullptr)
        corvax_notify_searchresults_free(results);
    // The connection serves as owner handle, so closing by that connection also closes its search
    // windows.
    return track(CORVAX_NOTIFY_SEARCHRESULTS, gc, ui, cb, user_data);
}

void corvax_notify_searchresults_new_rows(CorvaxConnection *gc, CorvaxNotifySearchResults *results, void *data)
{
    CorvaxNotifyUiOps *ops = notify_ui_ops;
    // Rows can only be added through the front end that shows them; without the operation the call
    // does nothing, and results are not freed.
    if (ops != nullptr && ops->notify_searchresults_new_rows != nullptr)
        ops->notify_searchresults_new_rows(gc, results, data);
}

void *corvax_notify_userinfo(CorvaxConnection *gc, const char *who, CorvaxNotifyUserInfo *user_info,
                             CorvaxNotifyCloseCallback cb, gpointer user_data)
{
    // Unlike search results, user_info is not freed on any path here, so handing it over does not
    // release the caller from destroying it.
    g_return_val_if_fail(who != NULL, NULL);
    CorvaxNotifyUiOps *ops = notify_ui_ops;
    void *ui = nullptr;
    if (ops != nullptr && ops->notify_userinfo != nullptr)
        ui = ops->notify_userinfo(gc, who, user_info);
    else
        corvax_debug_info("notify", "User information for %s not shown\n", who);
    return track(CORVAX_NOTIFY_USERINFO, gc, ui, cb, user_data);
}

void *corvax_notify_uri(void *handle, const char *uri)
{
    g_return_val_if_fail(uri != NULL, NULL);
    CorvaxNotifyUiOps *ops = notify_ui_ops;
    // There is no callback to run for a link, so this path can return without going through
    // track().
    if (ops == nullptr || ops->notify_uri == nullptr) {
        corvax_debug_info("notify", "No user interface to open a link\n");
        return nullptr;
    }
    return track(CORVAX_NOTIFY_URI, handle, ops->notify_uri(uri), nullptr, nullptr);
}

void corvax_notify_close(CorvaxNotifyType type, void *ui_handle)
{
    // Null is what the opening functions return for a notice that was not shown, so callers may
    // pass their result back unchecked.
    if (ui_handle == nullptr)
        return;
    auto &all = notices();
    // The search goes by ui_handle alone. An unknown handle, or one closed before, ends the call
    // without reaching the front end.
    auto it = std::find_if(all.begin(), all.end(), [&](const NotifyInfo &n) { return n.ui_handle == ui_handle; });
    if (it == all.end())
        return;
    // Copy and erase before closing: the callback may open or close other notices, which would
    // invalidate the iterator, and a repeated close of the same handle from inside it finds
    // nothing.
    NotifyInfo info = *it;
    all.erase(it);
    // The front end is told the type given by the caller, not the one recorded at opening.
    info.type = type;
    close_info(info);
}

void corvax_notify_close_with_handle(void *handle)
{
    g_return_if_fail(handle != NULL);
    // Matches are collected first and closed after the list has been updated, since a callback
    // that opens or closes notices would otherwise change the vector while it is being walked.
    std::vector<NotifyInfo> mine;
    std::erase_if(notices(), [&](const NotifyInfo &n) {
        if (n.handle != handle)
            return false;
        mine.push_back(n);
        return true;
    });
    for (const NotifyInfo &n : mine)
        close_info(n);
}

/* --- Search results --- */

CorvaxNotifySearchResults *corvax_notify_searchresults_new(void) { return g_new0(CorvaxNotifySearchResults, 1); }

// Frees the whole tree: buttons with labels, rows with their cells, columns with titles, then the
// structure itself. The list nodes are released after the data they point to.
void corvax_notify_searchresults_free(CorvaxNotifySearchResults *results)
{
    g_return_if_fail(results != NULL);
    for (GList *l = results->buttons; l != nullptr; l = l->next) {
        auto *b = static_cast<CorvaxNotifySearchButton *>(l->data);
        // Null for buttons added by type alone, which g_free() accepts.
        g_free(b->label);
        g_free(b);
    }
    g_list_free(results->buttons);
    // Each row is itself a list of cells, hence the nested release. The cells are freed with
    // g_free(), so they must come from the GLib allocator.
    for (GList *l = results->rows; l != nullptr; l = l->next)
        g_list_free_full(static_cast<GList *>(l->data), g_free);
    g_list_free(results->rows);
    for (GList *l = results->columns; l != nullptr; l = l->next) {
        auto *c = static_cast<CorvaxNotifySearchColumn *>(l->data);
        g_free(c->title);
        g_free(c);
    }
    g_list_free(results->columns);
    g_free(results);
}

// Adds a button identified by its type alone. The label stays null because g_new0() clears the
// structure.
void corvax_notify_searchresults_button_add(CorvaxNotifySearchResults *results, CorvaxNotifySearchButtonType type,
                                            CorvaxNotifySearchResultsCallback cb)
{
    g_return_if_fail(results != NULL);
    g_return_if_fail(cb != NULL);
    auto *button = g_new0(CorvaxNotifySearchButton, 1);
    button->type = type;
    button->callback = cb;
    results->buttons = g_list_append(results->buttons, button);
}

void corvax_notify_searchresults_button_add_labeled(CorvaxNotifySearchResults *results, const char *label,
                                                    CorvaxNotifySearchResultsCallback cb)
{
    g_return_if_fail(results != NULL);
    g_return_if_fail(cb != NULL);
    // An empty label is refused as well as a null one, since this kind of button has nothing else
    // to show.
    g_return_if_fail(label != NULL && *label != '\0');
    auto *button = g_new0(CorvaxNotifySearchButton, 1);
    button->type = CORVAX_NOTIFY_BUTTON_LABELED;
    button->callback = cb;
    button->label = g_strdup(label);
    results->buttons = g_list_append(results->buttons, button);
}

// The new column belongs to no results yet; once added, it is freed together with them.
CorvaxNotifySearchColumn *corvax_notify_searchresults_column_new(const char *title)
{
    g_return_val_if_fail(title != NULL, NULL);
    auto *c = g_new0(CorvaxNotifySearchColumn, 1);
    c->title = g_strdup(title);
    return c;
}

void corvax_notify_searchresults_column_add(CorvaxNotifySearchResults *results, CorvaxNotifySearchColumn *column)
{
    g_return_if_fail(results != NULL);
    g_return_if_fail(column != NULL);
    // Ownership of the column moves to results, so the same column must not be added twice or to a
    // second set.
    results->columns = g_list_append(results->columns, column);
}

void corvax_notify_searchresults_row_add(CorvaxNotifySearchResults *results, GList *row)
{
    g_return_if_fail(results != NULL);
    // GLib represents an empty list as null, so a row without cells is refused here. An accepted
    // row belongs to results from then on.
    g_return_if_fail(row != NULL);
    results->rows = g_list_append(results->rows, row);
}

guint corvax_notify_searchresults_get_rows_count(CorvaxNotifySearchResults *results)
{
    g_return_val_if_fail(results != NULL, 0);
    // Counted by walking the list on each call, so a loop should keep the number instead of asking
    // again.
    return g_list_length(results->rows);
}

guint corvax_notify_searchresults_get_columns_count(CorvaxNotifySearchResults *results)
{
    g_return_val_if_fail(results != NULL, 0);
    return g_list_length(results->columns);
}

GList *corvax_notify_searchresults_row_get(CorvaxNotifySearchResults *results, unsigned int row_id)
{
    g_return_val_if_fail(results != NULL, NULL);
    // Indexes start at 0, and one past the end gives null: with three rows, 2 is the last valid
    // row_id. The row still belongs to results.
    return static_cast<GList *>(g_list_nth_data(results->rows, row_id));
}

char *corvax_notify_searchresults_column_get_title(CorvaxNotifySearchResults *results, unsigned int column_id)
{
    g_return_val_if_fail(results != NULL, NULL);
    auto *c = static_cast<CorvaxNotifySearchColumn *>(g_list_nth_data(results->columns, column_id));
    // Returns the stored string, not a copy, so the caller must not free it.
    return c != nullptr ? c->title : nullptr;
}

/* --- User information --- */

CorvaxNotifyUserInfo *corvax_notify_user_info_new(void) { return g_new0(CorvaxNotifyUserInfo, 1); }

void corvax_notify_user_info_destroy(CorvaxNotifyUserInfo *user_info)
{
    g_return_if_fail(user_info != NULL);
    g_list_free_full(user_info->entries, entry_free);
    g_free(user_info);
}

GList *corvax_notify_user_info_get_entries(CorvaxNotifyUserInfo *user_info)
{
    g_return_val_if_fail(user_info != NULL, NULL);
    // The live list, not a copy. Adding at the front or removing entries can change its head, so
    // it should be fetched again after such a change.
    return user_info->entries;
}

// Renders the entries as markup in list order and returns a new string for the caller to release
// with g_free(). No entries give an empty string, not null.
char *corvax_notify_user_info_get_text_with_newline(CorvaxNotifyUserInfo *user_info, const char *newline)
{
    g_return_val_if_fail(user_info != NULL, NULL);
    g_return_val_if_fail(newline != NULL, NULL);
    std::string text;
    for (GList *l = user_info->entries; l != nullptr; l = l->next) {
        auto *e = static_cast<CorvaxNotifyUserInfoEntry *>(l->data);
        if (e->type == CORVAX_NOTIFY_USER_INFO_ENTRY_SECTION_BREAK) {
            text += "<hr>";
        } else if (e->type == CORVAX_NOTIFY_USER_INFO_ENTRY_SECTION_HEADER) {
            // Labels are escaped here, so they are stored as plain text; values are not.
            gchar *esc = g_markup_escape_text(or_empty(e->label), -1);
            text += std::string("<b>") + esc + "</b>";
            g_free(esc);
        } else {
            if (e->label != nullptr) {
                gchar *esc = g_markup_escape_text(e->label, -1);
                text += std::string("<b>") + esc + "</b>";
                g_free(esc);
                // The colon appears only between two present parts: a label without a value stands
                // alone in bold, and a value without a label has no prefix.
                if (e->value != nullptr)
                    text += ": ";
            }
            if (e->value != nullptr)
                text += e->value;
        }
        // A break is a line of its own already.
        auto *next = l->next != nullptr ? static_cast<CorvaxNotifyUserInfoEntry *>(l->next->data) : nullptr;
        // The separator goes between entries, never after the last, and not on either side of a
        // break. For a header, a pair, a break and a pair, newline is added just once, between the
        // header and the first pair.
        if (next != nullptr && e->type != CORVAX_NOTIFY_USER_INFO_ENTRY_SECTION_BREAK &&
            next->type != CORVAX_NOTIFY_USER_INFO_ENTRY_SECTION_BREAK)
            text += newline;
    }
    return g_strdup(text.c_str());
}

// Takes value as ready markup; corvax_notify_user_info_add_pair_plaintext() is the variant for
// text that may contain special characters.
void corvax_notify_user_info_add_pair(CorvaxNotifyUserInfo *user_info, const char *label, const char *value)
{
    g_return_if_fail(user_info != NULL);
    user_info->entries =
        g_list_append(user_info->entries, entry_new(label, value, CORVAX_NOTIFY_USER_INFO_ENTRY_PAIR));
}

void corvax_notify_user_info_add_pair_plaintext(CorvaxNotifyUserInfo *user_info, const char *label,
                                                const char *value)
{
    g_return_if_fail(user_info != NULL);
    // A value such as a<b is stored as a&lt;b. Null stays null, so the pair still renders as a
    // label without a colon.
    gchar *escaped = value != nullptr ? g_markup_escape_text(value, -1) : nullptr;
    corvax_notify_user_info_add_pair(user_info, label, escaped);
    // The pair holds its own duplicate by now, so the temporary can go.
    g_free(escaped);
}

// Places the pair before all present entries, so several prepended pairs come out in the reverse
// of the order of the calls.
void corvax_notify_user_info_prepend_pair(CorvaxNotifyUserInfo *user_info, const char *label, const char *value)
{
    g_return_if_fail(user_info != NULL);
    user_info->entries =
        g_list_prepend(user_info->entries, entry_new(label, value, CORVAX_NOTIFY_USER_INFO_ENTRY_PAIR));
}

void corvax_notify_user_info_remove_entry(CorvaxNotifyUserInfo *user_info, CorvaxNotifyUserInfoEntry *entry)
{
    g_return_if_fail(user_info != NULL);
    g_return_if_fail(entry != NULL);
    // Membership is checked by pointer before anything is freed, so an entry that is not in this
    // list is left untouched and still belongs to its owner.
    if (g_list_find(user_info->entries, entry) == nullptr)
        return;
    user_info->entries = g_list_remove(user_info->entries, entry);
    // The entry is gone after this, and pointers to it or to its label and value are no longer
    // valid.
    entry_free(entry);
}

void corvax_notify_user_info_add_section_header(CorvaxNotifyUserInfo *user_info, const char *label)
{
    g_return_if_fail(user_info != NULL);
    // A header has no value; only its label is rendered, in bold.
    user_info->entries = g_list_append(user_info->entries,
                                       entry_new(label, nullptr, CORVAX_NOTIFY_USER_INFO_ENTRY_SECTION_HEADER));
}

void corvax_notify_user_info_prepend_section_header(CorvaxNotifyUserInfo *user_info, const char *label)
{
    g_return_if_fail(user_info != NULL);
    user_info->entries = g_list_prepend(user_info->entries,
                                        entry_new(label, nullptr, CORVAX_NOTIFY_USER_INFO_ENTRY_SECTION_HEADER));
}

void corvax_notify_user_info_add_section_break(CorvaxNotifyUserInfo *user_info)
{
    g_return_if_fail(user_info != NULL);
    // A break carries neither label nor value; its type alone produces the dividing line.
    user_info->entries = g_list_append(user_info->entries,
                                       entry_new(nullptr, nullptr, CORVAX_NOTIFY_USER_INFO_ENTRY_SECTION_BREAK));
}

void corvax_notify_user_info_prepend_section_break(CorvaxNotifyUserInfo *user_info)
{
    g_return_if_fail(user_info != NULL);
    user_info->entries = g_list_prepend(user_info->entries,
                                        entry_new(nullptr, nullptr, CORVAX_NOTIFY_USER_INFO_ENTRY_SECTION_BREAK));
}

void corvax_notify_user_info_remove_last_item(CorvaxNotifyUserInfo *user_info)
{
    g_return_if_fail(user_info != NULL);
    GList *last = g_list_last(user_info->entries);
    // An empty list is accepted and left as it is.
    if (last == nullptr)
        return;
    entry_free(last->data);
    // Deleting by link avoids a second search and does not read the entry that was just freed. The
    // head is assigned back because it becomes null when the only entry goes.
    user_info->entries = g_list_delete_link(user_info->entries, last);
}

// Makes a pair that is in no list yet; its type can be changed afterwards with the setter.
CorvaxNotifyUserInfoEntry *corvax_notify_user_info_entry_new(const char *label, const char *value)
{
    return entry_new(label, value, CORVAX_NOTIFY_USER_INFO_ENTRY_PAIR);
}

const gchar *corvax_notify_user_info_entry_get_label(CorvaxNotifyUserInfoEntry *entry)
{
    g_return_val_if_fail(entry != NULL, NULL);
    // Borrowed from the entry: valid until the label is replaced or the entry is freed.
    return entry->label;
}

void corvax_notify_user_info_entry_set_label(CorvaxNotifyUserInfoEntry *entry, const char *label)
{
    g_return_if_fail(entry != NULL);
    // The copy is made before the old string is freed, so passing the entry's own label, or a part
    // of it, works. Null clears the label.
    gchar *copy = g_strdup(label);
    g_free(entry->label);
    entry->label = copy;
}

const gchar *corvax_notify_user_info_entry_get_value(CorvaxNotifyUserInfoEntry *entry)
{
    g_return_val_if_fail(entry != NULL, NULL);
    return entry->value;
}

void corvax_notify_user_info_entry_set_value(CorvaxNotifyUserInfoEntry *entry, const char *value)
{
    g_return_if_fail(entry != NULL);
    // Same order as for the label: copy first, because value may point into the string about to be
    // freed. No escaping happens here.
    gchar *copy = g_strdup(value);
    g_free(entry->value);
    entry->value = copy;
}

CorvaxNotifyUserInfoEntryType corvax_notify_user_info_entry_get_type(CorvaxNotifyUserInfoEntry *entry)
{
    // A null entry reports PAIR, so this result alone does not prove that there was an entry.
    g_return_val_if_fail(entry != NULL, CORVAX_NOTIFY_USER_INFO_ENTRY_PAIR);
    return entry->type;
}

void corvax_notify_user_info_entry_set_type(CorvaxNotifyUserInfoEntry *entry, CorvaxNotifyUserInfoEntryType type)
{
    g_return_if_fail(entry != NULL);
    // Label and value are kept as they are; the type only decides which of them the text shows.
    entry->type = type;
}

void *corvax_notify_get_handle(void) { return &notify_handle; }

// Nothing to prepare, as the list of open notices is created on demand.
void corvax_notify_init(void) {}

void corvax_notify_uninit(void)
{
    std::vector<NotifyInfo> all;
    // Swapping empties the shared list before any callback runs, so callbacks that open or close
    // notices do not disturb the vector being walked, and each notice taken over is closed once.
    all.swap(notices());
    for (const NotifyInfo &n : all)
        close_info(n);
}

} // extern "C"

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
/* Saved statuses and "status.xml". */

#include <corvax/account.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/prefs.h>
#include <corvax/savedstatus.h>
#include <corvax/signals.h>
#include <corvax/util.h>
#include <corvax/value.h>
#include <corvax/xmlnode.h>

#include "model-i18n.h"

#include <cstring>

#include "model-private.h"
#include "core-private.h"

// Holds the user's saved statuses in one list, stores them as XML and applies them to the active
// accounts. The preferences refer to the default, startup and idle statuses by creation time, so
// that time acts as a key and must be unique. Setters schedule a delayed save and then emit a
// signal, which lets quick edits share one write. Activating a status makes it the default, sets
// it on the active accounts and prunes old untitled ones. Init must run after the accounts are
// loaded, because entries for unknown accounts are dropped on reading.
struct _CorvaxSavedStatusSub {
    CorvaxAccount *account;
    const CorvaxStatusType *type;
    char *message;
};

// Owns its strings and its entries for single accounts. A null title marks the status as
// transient, and a null message means that no text is set.
struct _CorvaxSavedStatus {
    char *title;
    CorvaxStatusPrimitive type;
    char *message;
    // Identifies the status in the preferences, so it does not change once the status is in the
    // list.
    time_t creation_time;
    // Zero in a new status until it is activated. It decides the order of popular statuses and
    // which transient ones are pruned.
    time_t lastused;
    unsigned int usage_count;
    GList *substatuses;
    char *made_up_title; /* the title shown for a transient status */
};

namespace {

constexpr unsigned kMaxTransients = 5;
constexpr int kTitleLength = 48;

GList *saved_statuses;
// Zero when no save is waiting, otherwise the id of the one pending timer.
guint save_timer;
// Blocks writing until loading has been tried, so an empty list cannot overwrite the file at
// startup.
gboolean statuses_loaded;
// Its address alone matters: it identifies this module to the signal system.
int savedstatus_handle;

void *handle()
{
    return corvax_savedstatuses_get_handle();
}

// The account and the status type are borrowed pointers, so the message and the entry itself are
// all there is to free.
void substatus_free(CorvaxSavedStatusSub *sub)
{
    g_free(sub->message);
    g_free(sub);
}

void status_free(CorvaxSavedStatus *s)
{
    g_free(s->title);
    g_free(s->message);
    g_free(s->made_up_title);
    g_list_free_full(s->substatuses,
                     [](gpointer p) { substatus_free(static_cast<CorvaxSavedStatusSub *>(p)); });
    g_free(s);
}

/* Creation times are keys: make this one unique. */
void set_creation_time(CorvaxSavedStatus *s, time_t t)
{
    // The status must not be in the list yet, or it would find itself and move on. With 100 and
    // 101 taken, a request for 100 ends at 102.
    while (corvax_savedstatus_find_by_creation_time(t) != nullptr)
        t++;
    s->creation_time = t;
}

// Puts the most recent first: times 50 and 80 sort as 80, 50. Comparing instead of subtracting
// avoids squeezing a time_t difference into an int.
int compare_lastused(gconstpointer a, gconstpointer b)
{
    auto *x = static_cast<const CorvaxSavedStatus *>(a);
    auto *y = static_cast<const CorvaxSavedStatus *>(b);
    if (x->lastused > y->lastused)
        return -1;
    if (x->lastused < y->lastused)
        return 1;
    return 0;
}

// Protects the statuses the preferences point to, since freeing one would leave them with a
// creation time that matches nothing.
gboolean in_use(const CorvaxSavedStatus *s)
{
    time_t t = s->creation_time;
    return t == (time_t)corvax_prefs_get_int("/corvax/savedstatus/default") ||
           t == (time_t)corvax_prefs_get_int("/corvax/savedstatus/startup") ||
           t == (time_t)corvax_prefs_get_int("/corvax/savedstatus/idleaway");
}

/* Keeps the most recently used few transient statuses. */
void remove_old_transients()
{
    // Sorts the shared list itself, so its order, and that of the next saved file, becomes most
    // recent first.
    saved_statuses = g_list_sort(saved_statuses, compare_lastused);
    unsigned count = 0;
    for (GList *l = saved_statuses; l;) {
        auto *s = static_cast<CorvaxSavedStatus *>(l->data);
        // Step on first, as the current node may be removed below.
        l = l->next;
        if (!corvax_savedstatus_is_transient(s))
            continue;
        // A status in use still takes up a place in the count. With seven transients of which the
        // sixth is the default, the sixth stays and the seventh goes, leaving six.
        if (++count > kMaxTransients && !in_use(s)) {
            saved_statuses = g_list_remove(saved_statuses, s);
            // The signal comes after removal from the list but before the free, so handlers can
            // still read the status.
            corvax_signal_emit(handle(), "savedstatus-deleted", s);
            status_free(s);
        }
    }
}

/* Saving */

xmlnode *substatus_to_xml(CorvaxSavedStatusSub *sub)
{
    xmlnode *node = xmlnode_new("substatus");
    xmlnode *acct = xmlnode_new_child(node, "account");
    xmlnode_set_attrib(acct, "protocol", corvax_account_get_protocol_id(sub->account));
    xmlnode_insert_data(acct, corvax_account_get_username(sub->account), -1);
    xmlnode_insert_data(xmlnode_new_child(node, "state"), corvax_status_type_get_id(sub->type), -1);
    if (sub->message != nullptr)
        xmlnode_insert_data(xmlnode_new_child(node, "message"), sub->message, -1);
    return node;
}

xmlnode *status_to_xml(CorvaxSavedStatus *s)
{
    xmlnode *node = xmlnode_new("status");
    if (s->title != nullptr) {
        xmlnode_set_attrib(node, "name", s->title);
    } else {
        xmlnode_set_attrib(node, "transient", "true");
    }
    char buf[32];
    g_snprintf(buf, sizeof buf, "%lu", (unsigned long)s->creation_time);
    xmlnode_set_attrib(node, "created", buf);
    g_snprintf(buf, sizeof buf, "%lu", (unsigned long)s->lastused);
    xmlnode_set_attrib(node, "lastused", buf);
    g_snprintf(buf, sizeof buf, "%u", s->usage_count);
    xmlnode_set_attrib(node, "usage_count", buf);
    xmlnode_insert_data(xmlnode_new_child(node, "state"), corvax_primitive_get_id_from_type(s->type),
                        -1);
    if (s->message != nullptr)
        xmlnode_insert_data(xmlnode_new_child(node, "message"), s->message, -1);
    for (GList *l = s->substatuses; l; l = l->next)
        xmlnode_insert_child(node, substatus_to_xml(static_cast<CorvaxSavedStatusSub *>(l->data)));
    return node;
}

// Writes the whole list at once. A waiting timer is cancelled first, since this write covers its
// changes too.
void sync_statuses()
{
    if (save_timer != 0) {
        corvax_timeout_remove(save_timer);
        save_timer = 0;
    }
    if (!statuses_loaded)
        return;
    xmlnode *root = xmlnode_new("statuses");
    xmlnode_set_attrib(root, "version", "1.0");
    for (GList *l = saved_statuses; l; l = l->next)
        xmlnode_insert_child(root, status_to_xml(static_cast<CorvaxSavedStatus *>(l->data)));
    int len = 0;
    char *data = xmlnode_to_formatted_str(root, &len);
    corvax_util_write_data_to_file("status.xml", data, len);
    g_free(data);
    xmlnode_free(root);
}

gboolean save_cb(gpointer)
{
    // Cleared first because returning FALSE already ends this timer; otherwise sync_statuses would
    // try to remove it while it is running.
    save_timer = 0;
    sync_statuses();
    return FALSE;
}

// Leaves a pending timer running, so a burst of edits is written five seconds after the first one,
// not after the last.
void schedule_save()
{
    if (save_timer == 0)
        save_timer = corvax_timeout_add_seconds(5, save_cb, nullptr);
}

/* Loading */

char *child_text(xmlnode *node, const char *name)
{
    xmlnode *c = xmlnode_get_child(node, name);
    // The caller frees the text; a missing child gives null.
    return c != nullptr ? xmlnode_get_data(c) : nullptr;
}

// Returns null when the account element is missing, or when the account or its status type is
// unknown. The caller then skips this entry and keeps the rest of the status.
CorvaxSavedStatusSub *substatus_from_xml(xmlnode *node)
{
    xmlnode *acct = xmlnode_get_child(node, "account");
    if (acct == nullptr)
        return nullptr;
    const char *protocol = xmlnode_get_attrib(acct, "protocol");
    char *name = xmlnode_get_data(acct);
    CorvaxAccount *account =
        protocol != nullptr && name != nullptr ? corvax_accounts_find(name, protocol) : nullptr;
    g_free(name);
    if (account == nullptr)
        return nullptr;
    char *state = child_text(node, "state");
    const CorvaxStatusType *type =
        state != nullptr ? corvax_account_get_status_type(account, state) : nullptr;
    g_free(state);
    if (type == nullptr)
        return nullptr;
    auto *sub = g_new0(CorvaxSavedStatusSub, 1);
    sub->account = account;
    sub->type = type;
    sub->message = child_text(node, "message");
    return sub;
}

CorvaxSavedStatus *status_from_xml(xmlnode *node)
{
    auto *s = g_new0(CorvaxSavedStatus, 1);
    const char *name = xmlnode_get_attrib(node, "name");
    if (name != nullptr && g_strcmp0(xmlnode_get_attrib(node, "transient"), "true") != 0)
        s->title = g_strdup(name);
    const char *attr;
    if ((attr = xmlnode_get_attrib(node, "created")) != nullptr)
        s->creation_time = (time_t)g_ascii_strtoull(attr, nullptr, 10);
    if ((attr = xmlnode_get_attrib(node, "lastused")) != nullptr)
        s->lastused = (time_t)g_ascii_strtoull(attr, nullptr, 10);
    if ((attr = xmlnode_get_attrib(node, "usage_count")) != nullptr)
        s->usage_count = (unsigned)g_ascii_strtoull(attr, nullptr, 10);
    char *state = child_text(node, "state");
    // A missing state, or one that is read as unset, becomes offline, because
    // corvax_savedstatus_new and corvax_savedstatus_set_type do not accept CORVAX_STATUS_UNSET
    // either.
    s->type = state != nullptr ? corvax_primitive_get_type_from_id(state) : CORVAX_STATUS_OFFLINE;
    if (s->type == CORVAX_STATUS_UNSET)
        s->type = CORVAX_STATUS_OFFLINE;
    g_free(state);
    s->message = child_text(node, "message");
    for (xmlnode *sub = xmlnode_get_child(node, "substatus"); sub; sub = xmlnode_get_next_twin(sub)) {
        CorvaxSavedStatusSub *ss = substatus_from_xml(sub);
        if (ss != nullptr)
            s->substatuses = g_list_prepend(s->substatuses, ss);
    }
    /* A duplicate creation time (a hand-edited file) gets the next free one. */
    set_creation_time(s, s->creation_time);
    return s;
}

void load_statuses()
{
    // Set even when there is no file to read, so that a first run can save its statuses.
    statuses_loaded = TRUE;
    xmlnode *root = corvax_util_read_user_xml("status.xml", _("saved statuses"), "statuses");
    if (root == nullptr)
        return;
    for (xmlnode *c = xmlnode_get_child(root, "status"); c; c = xmlnode_get_next_twin(c)) {
        CorvaxSavedStatus *s = status_from_xml(c);
        // Added before the next status is read, since the check for unique creation times searches
        // this list.
        saved_statuses = g_list_append(saved_statuses, s);
    }
    xmlnode_free(root);
}

// Drops the entries for a removed account, whose pointer they would otherwise keep. Unsetting
// changes the inner list of a status, not the list being walked.
void account_removed_cb(CorvaxAccount *account, void *)
{
    for (GList *l = saved_statuses; l; l = l->next)
        corvax_savedstatus_unset_substatus(static_cast<CorvaxSavedStatus *>(l->data), account);
}

} // namespace

// Creates a status and puts it in the list, which owns it. A null title makes it transient, and a
// title already in use gives null. Signal handlers receive the status before the caller can set a
// message.
CorvaxSavedStatus *corvax_savedstatus_new(const char *title, CorvaxStatusPrimitive type)
{
    g_return_val_if_fail(type != CORVAX_STATUS_UNSET, NULL);
    if (title != nullptr && corvax_savedstatus_find(title) != nullptr)
        return nullptr;
    auto *s = g_new0(CorvaxSavedStatus, 1);
    s->title = g_strdup(title);
    s->type = type;
    set_creation_time(s, time(nullptr));
    saved_statuses = g_list_prepend(saved_statuses, s);
    schedule_save();
    corvax_signal_emit(handle(), "savedstatus-added", s);
    return s;
}

gboolean corvax_savedstatus_set_title(CorvaxSavedStatus *status, const char *title)
{
    g_return_val_if_fail(status != NULL, FALSE);
    CorvaxSavedStatus *other = title != nullptr ? corvax_savedstatus_find(title) : nullptr;
    // Finding the status itself is allowed, so setting the same title again succeeds. A null title
    // skips the search and makes the status transient.
    if (other != nullptr && other != status)
        return FALSE;
    g_free(status->title);
    status->title = g_strdup(title);
    schedule_save();
    corvax_signal_emit(handle(), "savedstatus-modified", status);
    return TRUE;
}

void corvax_savedstatus_set_type(CorvaxSavedStatus *status, CorvaxStatusPrimitive type)
{
    g_return_if_fail(status != NULL);
    g_return_if_fail(type != CORVAX_STATUS_UNSET);
    status->type = type;
    schedule_save();
    corvax_signal_emit(handle(), "savedstatus-modified", status);
}

void corvax_savedstatus_set_message(CorvaxSavedStatus *status, const char *message)
{
    g_return_if_fail(status != NULL);
    g_free(status->message);
    // Empty text is stored as null, so that a status without a message has one form to compare and
    // save.
    status->message = message != nullptr && *message != '\0' ? g_strdup(message) : nullptr;
    schedule_save();
    corvax_signal_emit(handle(), "savedstatus-modified", status);
}

// Updates the account's existing entry or creates one, so repeated calls for an account do not
// pile up entries.
void corvax_savedstatus_set_substatus(CorvaxSavedStatus *status, const CorvaxAccount *account,
                                      const CorvaxStatusType *type, const char *message)
{
    g_return_if_fail(status != NULL);
    g_return_if_fail(account != NULL);
    g_return_if_fail(type != NULL);
    CorvaxSavedStatusSub *sub = corvax_savedstatus_get_substatus(status, account);
    if (sub == nullptr) {
        sub = g_new0(CorvaxSavedStatusSub, 1);
        sub->account = const_cast<CorvaxAccount *>(account);
        status->substatuses = g_list_prepend(status->substatuses, sub);
    }
    sub->type = type;
    g_free(sub->message);
    sub->message = g_strdup(message);
    schedule_save();
    corvax_signal_emit(handle(), "savedstatus-modified", status);
}

void corvax_savedstatus_unset_substatus(CorvaxSavedStatus *status, const CorvaxAccount *account)
{
    g_return_if_fail(status != NULL);
    g_return_if_fail(account != NULL);
    CorvaxSavedStatusSub *sub = corvax_savedstatus_get_substatus(status, account);
    // With no entry for the account nothing changes, so there is neither a save nor a signal.
    if (sub == nullptr)
        return;
    status->substatuses = g_list_remove(status->substatuses, sub);
    substatus_free(sub);
    schedule_save();
    corvax_signal_emit(handle(), "savedstatus-modified", status);
}

gboolean corvax_savedstatus_delete(const char *title)
{
    g_return_val_if_fail(title != NULL, FALSE);
    CorvaxSavedStatus *s = corvax_savedstatus_find(title);
    if (s == nullptr)
        return FALSE;
    corvax_savedstatus_delete_by_status(s);
    return TRUE;
}

void corvax_savedstatus_delete_by_status(CorvaxSavedStatus *status)
{
    g_return_if_fail(status != NULL);
    if (g_list_find(saved_statuses, status) == nullptr)
        return;
    time_t t = status->creation_time;
    saved_statuses = g_list_remove(saved_statuses, status);
    schedule_save();
    /* A status that was in use is replaced by the default one. */
    if ((time_t)corvax_prefs_get_int("/corvax/savedstatus/default") == t)
        corvax_prefs_set_int("/corvax/savedstatus/default", 0);
    if ((time_t)corvax_prefs_get_int("/corvax/savedstatus/startup") == t)
        corvax_prefs_set_int("/corvax/savedstatus/startup", 0);
    if ((time_t)corvax_prefs_get_int("/corvax/savedstatus/idleaway") == t)
        corvax_prefs_set_int("/corvax/savedstatus/idleaway", 0);
    corvax_signal_emit(handle(), "savedstatus-deleted", status);
    status_free(status);
}

// Returns the module's own list: callers must not free it, and adding, deleting or pruning changes
// it.
GList *corvax_savedstatuses_get_all(void)
{
    return saved_statuses;
}

// Returns a new list, most recently used first. The caller frees its nodes, while the statuses
// stay owned here. Zero asks for all of them; asking for 3 out of 10 gives the 3 latest.
GList *corvax_savedstatuses_get_popular(unsigned int how_many)
{
    GList *popular = nullptr;
    // Sorts a copy because g_list_sort relinks nodes in place and would disturb the shared list.
    GList *sorted = g_list_sort(g_list_copy(saved_statuses), compare_lastused);
    unsigned n = 0;
    for (GList *l = sorted; l && (how_many == 0 || n < how_many); l = l->next) {
        popular = g_list_append(popular, l->data);
        n++;
    }
    g_list_free(sorted);
    return popular;
}

CorvaxSavedStatus *corvax_savedstatus_get_current(void)
{
    if (corvax_savedstatus_is_idleaway())
        return corvax_savedstatus_get_idleaway();
    return corvax_savedstatus_get_default();
}

// When the stored key matches nothing, an untitled available status without a message is reused or
// created. Its creation time is then stored, so that the next call finds it directly and pruning
// spares it.
CorvaxSavedStatus *corvax_savedstatus_get_default(void)
{
    time_t t = (time_t)corvax_prefs_get_int("/corvax/savedstatus/default");
    CorvaxSavedStatus *s = corvax_savedstatus_find_by_creation_time(t);
    if (s == nullptr) {
        s = corvax_savedstatus_find_transient_by_type_and_message(CORVAX_STATUS_AVAILABLE, nullptr);
        if (s == nullptr)
            s = corvax_savedstatus_new(nullptr, CORVAX_STATUS_AVAILABLE);
        corvax_prefs_set_int("/corvax/savedstatus/default", (int)s->creation_time);
    }
    return s;
}

CorvaxSavedStatus *corvax_savedstatus_get_idleaway(void)
{
    time_t t = (time_t)corvax_prefs_get_int("/corvax/savedstatus/idleaway");
    CorvaxSavedStatus *s = corvax_savedstatus_find_by_creation_time(t);
    if (s == nullptr) {
        const char *msg = _("I'm not here right now");
        // The search uses the translated text, so a matching transient status is reused before a
        // new one is made.
        s = corvax_savedstatus_find_transient_by_type_and_message(CORVAX_STATUS_AWAY, msg);
        if (s == nullptr) {
            s = corvax_savedstatus_new(nullptr, CORVAX_STATUS_AWAY);
            corvax_savedstatus_set_message(s, msg);
        }
        corvax_prefs_set_int("/corvax/savedstatus/idleaway", (int)s->creation_time);
    }
    return s;
}

gboolean corvax_savedstatus_is_idleaway(void)
{
    return corvax_prefs_get_bool("/corvax/savedstatus/isidleaway");
}

void corvax_savedstatus_set_idleaway(gboolean idleaway)
{
    // The comparison with FALSE turns a value such as 2 into 1, so it matches a flag that is
    // already set.
    if (corvax_savedstatus_is_idleaway() == (idleaway != FALSE))
        return;
    // Read before the flag changes, because the flag decides what corvax_savedstatus_get_current
    // returns.
    CorvaxSavedStatus *old = corvax_savedstatus_get_current();
    CorvaxSavedStatus *saved = idleaway ? corvax_savedstatus_get_idleaway()
                                        : corvax_savedstatus_get_default();
    // The flag stays set even when the test below returns early, so coming back from idle still
    // applies the default to the accounts.
    corvax_prefs_set_bool("/corvax/savedstatus/isidleaway", idleaway);
    if (idleaway && corvax_savedstatus_get_type(old) != CORVAX_STATUS_AVAILABLE)
        return; /* already not available: leave it */
    GList *active = corvax_accounts_get_all_active();
    for (GList *l = active; l; l = l->next)
        corvax_savedstatus_activate_for_account(saved, static_cast<CorvaxAccount *>(l->data));
    g_list_free(active);
    corvax_signal_emit(handle(), "savedstatus-changed", saved, old);
}

CorvaxSavedStatus *corvax_savedstatus_get_startup(void)
{
    time_t t = (time_t)corvax_prefs_get_int("/corvax/savedstatus/startup");
    CorvaxSavedStatus *s = corvax_savedstatus_find_by_creation_time(t);
    if (s == nullptr) {
        if (!corvax_prefs_get_bool("/corvax/savedstatus/startup_current_status"))
            corvax_prefs_set_int("/corvax/savedstatus/startup", 0);
        // Without a matching startup status the current one is used, which is the idle status if
        // that flag is still set.
        s = corvax_savedstatus_get_current();
    }
    return s;
}

CorvaxSavedStatus *corvax_savedstatus_find(const char *title)
{
    g_return_val_if_fail(title != NULL, NULL);
    for (GList *l = saved_statuses; l; l = l->next) {
        auto *s = static_cast<CorvaxSavedStatus *>(l->data);
        if (s->title != nullptr && strcmp(s->title, title) == 0)
            return s;
    }
    return nullptr;
}

CorvaxSavedStatus *corvax_savedstatus_find_by_creation_time(time_t creation_time)
{
    for (GList *l = saved_statuses; l; l = l->next) {
        auto *s = static_cast<CorvaxSavedStatus *>(l->data);
        if (s->creation_time == creation_time)
            return s;
    }
    return nullptr;
}

CorvaxSavedStatus *corvax_savedstatus_find_transient_by_type_and_message(
    CorvaxStatusPrimitive type, const char *message)
{
    // Empty and null both mean no message, as in corvax_savedstatus_set_message.
    if (message != nullptr && *message == '\0')
        message = nullptr;
    for (GList *l = saved_statuses; l; l = l->next) {
        auto *s = static_cast<CorvaxSavedStatus *>(l->data);
        // Entries for single accounts make a status more than its type and message, so it is no
        // match here.
        if (s->type != type || !corvax_savedstatus_is_transient(s) ||
            corvax_savedstatus_has_substatuses(s))
            continue;
        if (g_strcmp0(s->message, message) == 0)
            return s;
    }
    return nullptr;
}

gboolean corvax_savedstatus_is_transient(const CorvaxSavedStatus *s)
{
    g_return_val_if_fail(s != NULL, TRUE);
    return s->title == nullptr;
}

// Returns the title if there is one, the name of the type if there is no message either, and
// otherwise a text made from the message. That text belongs to the status and lasts until the next
// such call for it or until the status is freed.
const char *corvax_savedstatus_get_title(const CorvaxSavedStatus *s)
{
    g_return_val_if_fail(s != NULL, NULL);
    if (s->title != nullptr)
        return s->title;
    if (s->message == nullptr)
        return corvax_primitive_get_name_from_type(s->type);
    /* The message without markup, its first line, shortened. */
    char *text = corvax_markup_strip_html(s->message);
    char *nl = text != nullptr ? strchr(text, '\n') : nullptr;
    if (nl != nullptr)
        *nl = '\0';
    if (text != nullptr && g_utf8_strlen(text, -1) > kTitleLength) {
        // The limit counts characters, not bytes, so the cut cannot split a UTF-8 character. A
        // line of 60 characters keeps 48 and then gets three dots, 51 in all.
        char *cut = g_utf8_offset_to_pointer(text, kTitleLength);
        *cut = '\0';
        char *with_dots = g_strconcat(text, "...", nullptr);
        g_free(text);
        text = with_dots;
    }
    auto *mutable_s = const_cast<CorvaxSavedStatus *>(s);
    g_free(mutable_s->made_up_title);
    mutable_s->made_up_title = text;
    return mutable_s->made_up_title;
}

CorvaxStatusPrimitive corvax_savedstatus_get_type(const CorvaxSavedStatus *s)
{
    g_return_val_if_fail(s != NULL, CORVAX_STATUS_UNSET);
    return s->type;
}

const char *corvax_savedstatus_get_message(const CorvaxSavedStatus *s)
{
    g_return_val_if_fail(s != NULL, NULL);
    return s->message;
}

time_t corvax_savedstatus_get_creation_time(const CorvaxSavedStatus *s)
{
    g_return_val_if_fail(s != NULL, 0);
    return s->creation_time;
}

gboolean corvax_savedstatus_has_substatuses(const CorvaxSavedStatus *s)
{
    g_return_val_if_fail(s != NULL, FALSE);
    return s->substatuses != nullptr;
}

CorvaxSavedStatusSub *corvax_savedstatus_get_substatus(const CorvaxSavedStatus *s,
                                                       const CorvaxAccount *account)
{
    g_return_val_if_fail(s != NULL, NULL);
    g_return_val_if_fail(account != NULL, NULL);
    for (GList *l = s->substatuses; l; l = l->next) {
        auto *sub = static_cast<CorvaxSavedStatusSub *>(l->data);
        if (sub->account == account)
            return sub;
    }
    return nullptr;
}

const CorvaxStatusType *corvax_savedstatus_substatus_get_type(const CorvaxSavedStatusSub *sub)
{
    g_return_val_if_fail(sub != NULL, NULL);
    return sub->type;
}

const char *corvax_savedstatus_substatus_get_message(const CorvaxSavedStatusSub *sub)
{
    g_return_val_if_fail(sub != NULL, NULL);
    return sub->message;
}

void corvax_savedstatus_activate(CorvaxSavedStatus *saved_status)
{
    g_return_if_fail(saved_status != NULL);
    // Taken before the preferences change, because afterwards the getter could no longer give the
    // previous status.
    CorvaxSavedStatus *old = corvax_savedstatus_get_current();
    saved_status->lastused = time(nullptr);
    saved_status->usage_count++;
    corvax_prefs_set_int("/corvax/savedstatus/default", (int)saved_status->creation_time);
    GList *active = corvax_accounts_get_all_active();
    for (GList *l = active; l; l = l->next)
        corvax_savedstatus_activate_for_account(saved_status, static_cast<CorvaxAccount *>(l->data));
    g_list_free(active);
    // With the flag left set, corvax_savedstatus_get_current would go on returning the idle status
    // instead of the new default.
    if (corvax_savedstatus_is_idleaway())
        corvax_prefs_set_bool("/corvax/savedstatus/isidleaway", FALSE);
    // Runs after lastused and the default are set, so the status just activated counts as in use.
    remove_old_transients();
    schedule_save();
    corvax_signal_emit(handle(), "savedstatus-changed", saved_status, old);
}

// Picks the status type in steps: the account's own entry, then the type of the saved status, then
// away, then available. An account that lacks the wanted type but has away is set to away. Offline
// is not replaced, as that would make the account appear online.
void corvax_savedstatus_activate_for_account(const CorvaxSavedStatus *saved_status,
                                             CorvaxAccount *account)
{
    g_return_if_fail(saved_status != NULL);
    g_return_if_fail(account != NULL);
    const CorvaxStatusType *type = nullptr;
    const char *message = saved_status->message;
    CorvaxSavedStatusSub *sub = corvax_savedstatus_get_substatus(saved_status, account);
    if (sub != nullptr) {
        type = sub->type;
        // The entry replaces the message as well, even with null, so the shared message does not
        // show through.
        message = sub->message;
    } else {
        type = corvax_account_get_status_type_with_primitive(account, saved_status->type);
        if (type == nullptr && saved_status->type != CORVAX_STATUS_OFFLINE) {
            /* The protocol lacks this primitive: the nearest it has is being away, or else
             * available. */
            type = corvax_account_get_status_type_with_primitive(account, CORVAX_STATUS_AWAY);
            if (type == nullptr)
                type = corvax_account_get_status_type_with_primitive(account,
                                                                     CORVAX_STATUS_AVAILABLE);
        }
    }
    if (type == nullptr) {
        corvax_debug_warning("savedstatus", "No status of type %s for account %s\n",
                             corvax_primitive_get_id_from_type(saved_status->type),
                             corvax_account_get_username(account));
        return;
    }
    const char *id = corvax_status_type_get_id(type);
    GList *attrs = nullptr;
    // The message goes to types that declare such an attribute. The list alternates names and
    // values, so a missing message is sent as an empty string.
    if (corvax_status_type_get_attr(type, "message") != nullptr) {
        attrs = g_list_append(attrs, const_cast<char *>("message"));
        attrs = g_list_append(attrs, const_cast<char *>(message != nullptr ? message : ""));
    }
    corvax_account_set_status_list(account, id, TRUE, attrs);
    // Frees the nodes alone, because the strings are literals or belong to the status.
    g_list_free(attrs);
}

// Writes at once instead of waiting for the timer; with no save pending it does nothing.
void corvax_savedstatuses_save_now(void)
{
    if (save_timer != 0)
        sync_statuses();
}

void *corvax_savedstatuses_get_handle(void)
{
    return &savedstatus_handle;
}

void corvax_savedstatuses_init(void)
{
    corvax_prefs_add_none("/corvax");
    corvax_prefs_add_none("/corvax/savedstatus");
    corvax_prefs_add_int("/corvax/savedstatus/default", 0);
    corvax_prefs_add_int("/corvax/savedstatus/startup", 0);
    corvax_prefs_add_bool("/corvax/savedstatus/startup_current_status", FALSE);
    corvax_prefs_add_int("/corvax/savedstatus/idleaway", 0);
    corvax_prefs_add_bool("/corvax/savedstatus/isidleaway", FALSE);

    void *h = handle();
    auto sv = [] { return corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_SAVEDSTATUS); };
    corvax_signal_register(h, "savedstatus-changed", corvax_marshal_VOID__POINTER_POINTER, nullptr,
                           2, sv(), sv());
    corvax_signal_register(h, "savedstatus-added", corvax_marshal_VOID__POINTER, nullptr, 1, sv());
    corvax_signal_register(h, "savedstatus-deleted", corvax_marshal_VOID__POINTER, nullptr, 1, sv());
    corvax_signal_register(h, "savedstatus-modified", corvax_marshal_VOID__POINTER, nullptr, 1, sv());
    // Connected under this module's handle, so that uninit can disconnect it by the same handle.
    corvax_signal_connect(corvax_accounts_get_handle(), "account-removed", h,
                          CORVAX_CALLBACK(account_removed_cb), nullptr);
    load_statuses();
}

void corvax_savedstatuses_uninit(void)
{
    // A pending save comes first, while the list is still filled and statuses_loaded still allows
    // writing.
    if (save_timer != 0)
        sync_statuses();
    g_list_free_full(saved_statuses,
                     [](gpointer p) { status_free(static_cast<CorvaxSavedStatus *>(p)); });
    saved_statuses = nullptr;
    // From here a late save returns without writing, so the emptied list does not replace the
    // file.
    statuses_loaded = FALSE;
    corvax_signals_disconnect_by_handle(handle());
    corvax_signals_unregister_by_instance(handle());
}

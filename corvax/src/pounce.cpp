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
/* Buddy pounces: watching, firing and "pounces.xml". */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/pounce.h>
#include <corvax/request.h>
#include <corvax/signals.h>
#include <corvax/util.h>
#include <corvax/xmlnode.h>

#include "model-i18n.h"

#include <cstring>
#include <string>

#include "model-private.h"
#include "core-private.h"

namespace {

// Keeps the list of buddy pounces, fires those whose account, buddy and event match, and stores
// them in pounces.xml. Events arrive at corvax_pounce_execute, which hands each match to the
// callback registered for the pounce's ui_type. Changes to stored fields call schedule_save, and a
// delayed sync_pounces then rewrites the whole file. corvax_pounces_init must run before a handler
// is registered, and handlers belong before corvax_pounces_load, because new_pounce is not called
// for pounces that already exist. The pounces list, the handlers table and a single save timer are
// shared without locking.
struct ActionData {
    char *name;
    // Starts FALSE because g_new0 clears the struct. A disabled action is left out of the saved
    // file together with its attributes.
    gboolean enabled;
    GHashTable *atts; /* attribute -> value */
};

// What one UI supplies for its own pounces. new_pounce and free_pounce may be null and are tested
// before use, while corvax_pounces_register_handler insists on cb.
struct Handler {
    char *ui;
    CorvaxPounceCb cb;
    void (*new_pounce)(CorvaxPounce *);
    void (*free_pounce)(CorvaxPounce *);
};

// Owns the pounces, in order of creation. Membership here is also the test for whether a pounce
// pointer still refers to a live pounce.
GList *pounces;
// Null before corvax_pounces_init and after corvax_pounces_uninit, which is why lookups that may
// run outside that span test it first.
GHashTable *handlers; /* ui -> Handler */
// Id of the pending delayed write, or 0 when none is pending.
guint save_timer;
// Blocks writing until pounces.xml has been read or found to give nothing. Otherwise a half-filled
// list could overwrite the stored one.
gboolean pounces_loaded;
// Serves by its address as the handle for signal connections; the number in it is not used.
int pounces_handle;

// Value destructor of a pounce's actions table. The table key is a separate copy of the name, so
// a->name has to be freed here as well.
void action_free(gpointer p)
{
    auto *a = static_cast<ActionData *>(p);
    g_free(a->name);
    g_hash_table_destroy(a->atts);
    g_free(a);
}

// Value destructor of the handlers table. It runs when a handler is replaced or unregistered and
// when the table itself is destroyed.
void handler_free(gpointer p)
{
    auto *h = static_cast<Handler *>(p);
    g_free(h->ui);
    g_free(h);
}

// Returns null for a name that was not registered. The action setters treat that as a caller's
// error, the action getters as disabled or without a value.
ActionData *find_action(const CorvaxPounce *pounce, const char *name)
{
    return static_cast<ActionData *>(g_hash_table_lookup(pounce->actions, name));
}

/* Saving */

void sync_pounces();

// Runs once per timer. The id is cleared first because returning FALSE already ends this source;
// with the id still set, sync_pounces would try to remove it too.
gboolean save_cb(gpointer)
{
    save_timer = 0;
    sync_pounces();
    return FALSE;
}

// Batches changes. The first one starts the timer and later ones ride along without postponing it:
// changes at 0, 2 and 4 seconds give one write about 5 seconds after the first.
void schedule_save()
{
    // Loading uses the same constructor and setters as the UI, so without this test reading the
    // file would schedule a rewrite of it.
    if (!pounces_loaded)
        return;
    if (save_timer == 0)
        save_timer = corvax_timeout_add_seconds(5, save_cb, nullptr);
}

struct EventName {
    CorvaxPounceEvent event;
    const char *name;
};

// Used in both directions, by pounce_to_xml and pounce_from_xml. The strings are part of the file
// format: after changing one, that event is no longer recognised in files already stored.
const EventName kEvents[] = {
    {CORVAX_POUNCE_SIGNON, "sign-on"},
    {CORVAX_POUNCE_SIGNOFF, "sign-off"},
    {CORVAX_POUNCE_AWAY, "away"},
    {CORVAX_POUNCE_AWAY_RETURN, "return-from-away"},
    {CORVAX_POUNCE_IDLE, "idle"},
    {CORVAX_POUNCE_IDLE_RETURN, "return-from-idle"},
    {CORVAX_POUNCE_TYPING, "start-typing"},
    {CORVAX_POUNCE_TYPED, "typed"},
    {CORVAX_POUNCE_TYPING_STOPPED, "stop-typing"},
    {CORVAX_POUNCE_MESSAGE_RECEIVED, "message-received"},
};

// Builds the element for one pounce and returns it unattached; sync_pounces hangs it under the
// root.
xmlnode *pounce_to_xml(CorvaxPounce *pounce)
{
    xmlnode *node = xmlnode_new("pounce");
    xmlnode_set_attrib(node, "ui", pounce->ui_type);
    xmlnode *acct = xmlnode_new_child(node, "account");
    xmlnode_set_attrib(acct, "protocol", corvax_account_get_protocol_id(pounce->pouncer));
    xmlnode_insert_data(acct, corvax_account_get_username(pounce->pouncer), -1);
    xmlnode_insert_data(xmlnode_new_child(node, "pouncee"), pounce->pouncee, -1);
    // With no options the element is left out, which the loader reads back as no options.
    if (pounce->options != CORVAX_POUNCE_OPTION_NONE) {
        xmlnode *opts = xmlnode_new_child(node, "options");
        if (pounce->options & CORVAX_POUNCE_OPTION_AWAY)
            xmlnode_set_attrib(xmlnode_new_child(opts, "option"), "type", "on-away");
    }
    xmlnode *events = xmlnode_new_child(node, "events");
    // events is a bit mask, so a pounce set for sign-on and away gets two event elements.
    for (const auto &e : kEvents)
        if (pounce->events & e.event)
            xmlnode_set_attrib(xmlnode_new_child(events, "event"), "type", e.name);
    xmlnode *actions = xmlnode_new_child(node, "actions");
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, pounce->actions);
    while (g_hash_table_iter_next(&it, &k, &v)) {
        auto *a = static_cast<ActionData *>(v);
        // An action element in the file means enabled: the loader switches on each action it
        // finds, so a disabled one must not be written.
        if (!a->enabled)
            continue;
        xmlnode *an = xmlnode_new_child(actions, "action");
        xmlnode_set_attrib(an, "type", a->name);
        GHashTableIter ait;
        gpointer ak, av;
        g_hash_table_iter_init(&ait, a->atts);
        while (g_hash_table_iter_next(&ait, &ak, &av)) {
            // A null value would have no text to store. corvax_pounce_action_set_attribute removes
            // the key instead of storing null.
            if (av == nullptr)
                continue;
            xmlnode *p = xmlnode_new_child(an, "param");
            xmlnode_set_attrib(p, "name", static_cast<const char *>(ak));
            xmlnode_insert_data(p, static_cast<const char *>(av), -1);
        }
    }
    // The empty element is a flag telling whether the pounce survives firing. Pounces without it
    // are written to the file as well.
    if (pounce->save)
        xmlnode_new_child(node, "save");
    return node;
}

// Writes the complete list each time, so whatever is not in memory at this moment disappears from
// the file.
void sync_pounces()
{
    // This write covers the changes the timer was waiting for, so the pending one is cancelled.
    // Coming from save_cb, the id is 0 already.
    if (save_timer != 0) {
        corvax_timeout_remove(save_timer);
        save_timer = 0;
    }
    if (!pounces_loaded)
        return;
    xmlnode *root = xmlnode_new("pounces");
    xmlnode_set_attrib(root, "version", "1.0");
    for (GList *l = pounces; l; l = l->next)
        xmlnode_insert_child(root, pounce_to_xml(static_cast<CorvaxPounce *>(l->data)));
    int len = 0;
    char *data = xmlnode_to_formatted_str(root, &len);
    corvax_util_write_data_to_file("pounces.xml", data, len);
    g_free(data);
    xmlnode_free(root);
}

/* Loading */

void pounce_from_xml(xmlnode *node)
{
    const char *ui = xmlnode_get_attrib(node, "ui");
    xmlnode *acct = xmlnode_get_child(node, "account");
    xmlnode *pouncee_node = xmlnode_get_child(node, "pouncee");
    // An entry lacking any of the three is dropped without a message, before anything has been
    // allocated.
    if (ui == nullptr || acct == nullptr || pouncee_node == nullptr)
        return;
    const char *protocol = xmlnode_get_attrib(acct, "protocol");
    char *account_name = xmlnode_get_data(acct);
    char *pouncee = xmlnode_get_data(pouncee_node);
    CorvaxAccount *account = protocol != nullptr && account_name != nullptr
                                 ? corvax_accounts_find(account_name, protocol)
                                 : nullptr;
    // Accounts must be known before pounces are loaded. A skipped entry is not in the list, so the
    // next sync_pounces drops it from the file too.
    if (account == nullptr || pouncee == nullptr || *pouncee == '\0') {
        corvax_debug_warning("pounce", "Skipping a pounce whose account or buddy is unknown\n");
        g_free(account_name);
        g_free(pouncee);
        return;
    }
    // Collects one bit per known name. Names missing from kEvents add nothing, so "sign-on" next
    // to an unknown name yields a pounce for sign-on alone.
    int events = 0;
    xmlnode *ev = xmlnode_get_child(node, "events");
    if (ev != nullptr)
        for (xmlnode *e = xmlnode_get_child(ev, "event"); e; e = xmlnode_get_next_twin(e)) {
            const char *type = xmlnode_get_attrib(e, "type");
            for (const auto &known : kEvents)
                if (g_strcmp0(type, known.name) == 0)
                    events |= known.event;
        }
    int options = 0;
    xmlnode *opts = xmlnode_get_child(node, "options");
    if (opts != nullptr)
        for (xmlnode *o = xmlnode_get_child(opts, "option"); o; o = xmlnode_get_next_twin(o))
            if (g_strcmp0(xmlnode_get_attrib(o, "type"), "on-away") == 0)
                options |= CORVAX_POUNCE_OPTION_AWAY;
    CorvaxPounce *pounce = corvax_pounce_new(ui, account, pouncee,
                                             static_cast<CorvaxPounceEvent>(events),
                                             static_cast<CorvaxPounceOption>(options));
    // corvax_pounce_new has made its own copy of pouncee, so both strings can go before the result
    // is tested.
    g_free(account_name);
    g_free(pouncee);
    // Null comes back when no event name was recognised, since events is then 0 and the
    // constructor refuses it.
    if (pounce == nullptr)
        return;
    xmlnode *actions = xmlnode_get_child(node, "actions");
    if (actions != nullptr)
        for (xmlnode *a = xmlnode_get_child(actions, "action"); a; a = xmlnode_get_next_twin(a)) {
            const char *type = xmlnode_get_attrib(a, "type");
            if (type == nullptr)
                continue;
            // The UI's new_pounce has already run inside corvax_pounce_new and may have registered
            // actions of its own. Those it did not register are added here, because the calls
            // below need a registered action.
            if (find_action(pounce, type) == nullptr)
                corvax_pounce_action_register(pounce, type);
            corvax_pounce_action_set_enabled(pounce, type, TRUE);
            for (xmlnode *p = xmlnode_get_child(a, "param"); p; p = xmlnode_get_next_twin(p)) {
                const char *name = xmlnode_get_attrib(p, "name");
                char *value = xmlnode_get_data(p);
                if (name != nullptr)
                    corvax_pounce_action_set_attribute(pounce, type, name, value);
                // The attribute table holds its own copy, so this one is freed whether or not the
                // param had a name.
                g_free(value);
            }
        }
    // Without the save element the pounce is used up by its first firing.
    corvax_pounce_set_save(pounce, xmlnode_get_child(node, "save") != nullptr);
}

} // namespace

// Turns a status change into at most one pounce event. Going from offline straight to away gives a
// sign-on alone, because the away events need the buddy to be online before and after; available
// to away gives AWAY, and the way back AWAY_RETURN.
void corvax_pounces_presence_changed(CorvaxBuddy *buddy, CorvaxStatus *old_status,
                                     CorvaxStatus *new_status)
{
    // An event is a difference between two statuses, so a missing one or the same object twice
    // gives nothing to report.
    if (old_status == nullptr || new_status == nullptr || old_status == new_status)
        return;
    CorvaxAccount *account = corvax_buddy_get_account(buddy);
    const char *name = corvax_buddy_get_name(buddy);
    gboolean was_online = corvax_status_is_online(old_status);
    gboolean online = corvax_status_is_online(new_status);
    gboolean was_available = corvax_status_is_available(old_status);
    gboolean available = corvax_status_is_available(new_status);
    if (!was_online && online)
        corvax_pounce_execute(account, name, CORVAX_POUNCE_SIGNON);
    else if (was_online && !online)
        corvax_pounce_execute(account, name, CORVAX_POUNCE_SIGNOFF);
    if (was_online && online) {
        if (was_available && !available)
            corvax_pounce_execute(account, name, CORVAX_POUNCE_AWAY);
        else if (!was_available && available)
            corvax_pounce_execute(account, name, CORVAX_POUNCE_AWAY_RETURN);
    }
}

// Creates a pounce that the pounces list owns. Both strings are copied but the account is kept as
// a bare pointer, so its pounces have to be destroyed before the account is freed;
// corvax_pounce_destroy_all_by_account does that.
CorvaxPounce *corvax_pounce_new(const char *ui_type, CorvaxAccount *pouncer, const char *pouncee,
                                CorvaxPounceEvent event, CorvaxPounceOption option)
{
    g_return_val_if_fail(ui_type != NULL, NULL);
    g_return_val_if_fail(pouncer != NULL, NULL);
    g_return_val_if_fail(pouncee != NULL, NULL);
    // An empty mask shares no bit with an event in corvax_pounce_execute, so such a pounce could
    // never fire.
    g_return_val_if_fail(event != 0, NULL);
    auto *pounce = g_new0(CorvaxPounce, 1);
    pounce->ui_type = g_strdup(ui_type);
    pounce->pouncer = pouncer;
    pounce->pouncee = g_strdup(pouncee);
    pounce->events = event;
    pounce->options = option;
    pounce->actions = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, action_free);
    /* Listed before its UI hears of it, so that the UI finds it among the pounces. */
    pounces = g_list_append(pounces, pounce);
    auto *h = static_cast<Handler *>(handlers != nullptr ? g_hash_table_lookup(handlers, ui_type)
                                                         : nullptr);
    // The UI sees the pounce while it has no actions and its save flag is off. When loading, the
    // stored actions and the flag follow after this call.
    if (h != nullptr && h->new_pounce != nullptr)
        h->new_pounce(pounce);
    schedule_save();
    return pounce;
}

// Works in a fixed order: out of the list, then free_pounce while the fields can still be read,
// then open requests, then the memory.
void corvax_pounce_destroy(CorvaxPounce *pounce)
{
    g_return_if_fail(pounce != NULL);
    // The pointer is compared and not followed, so a pounce that has left the list is not touched.
    if (g_list_find(pounces, pounce) == nullptr)
        return;
    pounces = g_list_remove(pounces, pounce);
    auto *h = static_cast<Handler *>(handlers != nullptr
                                         ? g_hash_table_lookup(handlers, pounce->ui_type)
                                         : nullptr);
    if (h != nullptr && h->free_pounce != nullptr)
        h->free_pounce(pounce);
    // Requests opened with this pounce as their handle would otherwise outlive it and hold a
    // dangling pointer.
    corvax_request_close_with_handle(pounce);
    g_free(pounce->ui_type);
    g_free(pounce->pouncee);
    g_hash_table_destroy(pounce->actions);
    g_free(pounce);
    schedule_save();
}

void corvax_pounce_destroy_all_by_account(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    for (GList *l = pounces; l;) {
        auto *p = static_cast<CorvaxPounce *>(l->data);
        // Moves on before the destroy, which frees the list cell l points to.
        l = l->next;
        if (p->pouncer == account)
            corvax_pounce_destroy(p);
    }
}

// Drops the pounces on a user once the last list entry for that user goes. If the same user is
// listed twice, removing one entry leaves the pounces alone.
void corvax_pounce_destroy_all_by_buddy(CorvaxBuddy *buddy)
{
    g_return_if_fail(buddy != NULL);
    CorvaxAccount *account = corvax_buddy_get_account(buddy);
    // Names are compared in normalised form, so another spelling of the same user still matches.
    std::string name = corvax_model_normalize(account, corvax_buddy_get_name(buddy));
    /* Only when no other entry of that user is left on the list. */
    GSList *others = corvax_find_buddies(account, corvax_buddy_get_name(buddy));
    gboolean still_listed = FALSE;
    for (GSList *l = others; l; l = l->next)
        if (l->data != buddy)
            still_listed = TRUE;
    // Frees the list cells; the buddies in them belong to the buddy list.
    g_slist_free(others);
    if (still_listed)
        return;
    for (GList *l = pounces; l;) {
        auto *p = static_cast<CorvaxPounce *>(l->data);
        l = l->next;
        if (p->pouncer == account && corvax_model_normalize(account, p->pouncee) == name)
            corvax_pounce_destroy(p);
    }
}

// Replaces the whole mask instead of adding to it. An empty mask is refused, as in
// corvax_pounce_new.
void corvax_pounce_set_events(CorvaxPounce *pounce, CorvaxPounceEvent events)
{
    g_return_if_fail(pounce != NULL);
    g_return_if_fail(events != CORVAX_POUNCE_NONE);
    pounce->events = events;
    schedule_save();
}

void corvax_pounce_set_options(CorvaxPounce *pounce, CorvaxPounceOption options)
{
    g_return_if_fail(pounce != NULL);
    pounce->options = options;
    schedule_save();
}

// Keeps the bare pointer, so the new account has to outlive the pounce like the first one.
void corvax_pounce_set_pouncer(CorvaxPounce *pounce, CorvaxAccount *pouncer)
{
    g_return_if_fail(pounce != NULL);
    g_return_if_fail(pouncer != NULL);
    pounce->pouncer = pouncer;
    schedule_save();
}

void corvax_pounce_set_pouncee(CorvaxPounce *pounce, const char *pouncee)
{
    g_return_if_fail(pounce != NULL);
    g_return_if_fail(pouncee != NULL);
    g_free(pounce->pouncee);
    pounce->pouncee = g_strdup(pouncee);
    schedule_save();
}

// The flag decides whether corvax_pounce_execute destroys the pounce after its callback. It does
// not decide whether the pounce goes into the file.
void corvax_pounce_set_save(CorvaxPounce *pounce, gboolean save)
{
    g_return_if_fail(pounce != NULL);
    pounce->save = save != FALSE;
    schedule_save();
}

// Adds a disabled action without attributes. Registering a name again changes nothing, so the
// existing flag and attributes stay.
void corvax_pounce_action_register(CorvaxPounce *pounce, const char *name)
{
    g_return_if_fail(pounce != NULL);
    g_return_if_fail(name != NULL);
    if (find_action(pounce, name) != nullptr)
        return;
    auto *a = g_new0(ActionData, 1);
    a->name = g_strdup(name);
    a->atts = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(pounce->actions, g_strdup(name), a);
    schedule_save();
}

// The action must have been registered; an unknown name is logged and changes nothing.
void corvax_pounce_action_set_enabled(CorvaxPounce *pounce, const char *action, gboolean enabled)
{
    g_return_if_fail(pounce != NULL);
    g_return_if_fail(action != NULL);
    ActionData *a = find_action(pounce, action);
    g_return_if_fail(a != NULL);
    a->enabled = enabled != FALSE;
    schedule_save();
}

void corvax_pounce_action_set_attribute(CorvaxPounce *pounce, const char *action,
                                        const char *attr, const char *value)
{
    g_return_if_fail(pounce != NULL);
    g_return_if_fail(action != NULL);
    g_return_if_fail(attr != NULL);
    ActionData *a = find_action(pounce, action);
    g_return_if_fail(a != NULL);
    // A null value means unset. Otherwise both copies are made before g_hash_table_replace frees
    // the old pair, so value may be the very string the getter returned.
    if (value == nullptr)
        g_hash_table_remove(a->atts, attr);
    else
        g_hash_table_replace(a->atts, g_strdup(attr), g_strdup(value));
    schedule_save();
}

// The pointer is passed to the UI callback as it is. It is neither saved nor freed here, so no
// save is scheduled; free_pounce is the UI's chance to release it.
void corvax_pounce_set_data(CorvaxPounce *pounce, void *data)
{
    g_return_if_fail(pounce != NULL);
    pounce->data = data;
}

CorvaxPounceEvent corvax_pounce_get_events(const CorvaxPounce *pounce)
{
    g_return_val_if_fail(pounce != NULL, CORVAX_POUNCE_NONE);
    return pounce->events;
}

CorvaxPounceOption corvax_pounce_get_options(const CorvaxPounce *pounce)
{
    g_return_val_if_fail(pounce != NULL, CORVAX_POUNCE_OPTION_NONE);
    return pounce->options;
}

CorvaxAccount *corvax_pounce_get_pouncer(const CorvaxPounce *pounce)
{
    g_return_val_if_fail(pounce != NULL, NULL);
    return pounce->pouncer;
}

// The string belongs to the pounce and lasts until the pouncee is replaced or the pounce is
// destroyed.
const char *corvax_pounce_get_pouncee(const CorvaxPounce *pounce)
{
    g_return_val_if_fail(pounce != NULL, NULL);
    return pounce->pouncee;
}

gboolean corvax_pounce_get_save(const CorvaxPounce *pounce)
{
    g_return_val_if_fail(pounce != NULL, FALSE);
    return pounce->save;
}

// An action that was not registered counts as disabled, without a log message.
gboolean corvax_pounce_action_is_enabled(const CorvaxPounce *pounce, const char *action)
{
    g_return_val_if_fail(pounce != NULL, FALSE);
    g_return_val_if_fail(action != NULL, FALSE);
    ActionData *a = find_action(pounce, action);
    return a != nullptr && a->enabled;
}

// Null can mean an unknown action as well as an attribute that is not set. The string stays owned
// by the attribute table.
const char *corvax_pounce_action_get_attribute(const CorvaxPounce *pounce, const char *action,
                                               const char *attr)
{
    g_return_val_if_fail(pounce != NULL, NULL);
    g_return_val_if_fail(action != NULL, NULL);
    g_return_val_if_fail(attr != NULL, NULL);
    ActionData *a = find_action(pounce, action);
    return a != nullptr ? static_cast<const char *>(g_hash_table_lookup(a->atts, attr)) : nullptr;
}

void *corvax_pounce_get_data(const CorvaxPounce *pounce)
{
    g_return_val_if_fail(pounce != NULL, NULL);
    return pounce->data;
}

// Fires the pounces one account has on one buddy. events may carry several bits and one shared bit
// is enough; the callback gets the mask as passed in, so with SIGNON and AWAY against a pounce for
// AWAY it sees both.
void corvax_pounce_execute(const CorvaxAccount *pouncer, const char *pouncee,
                           CorvaxPounceEvent events)
{
    g_return_if_fail(pouncer != NULL);
    g_return_if_fail(pouncee != NULL);
    g_return_if_fail(events != CORVAX_POUNCE_NONE);
    std::string norm = corvax_model_normalize(pouncer, pouncee);
    // Callbacks may create or destroy pounces, so the loop walks a copy of the list. Pounces
    // created meanwhile are not fired in this round.
    GList *copy = g_list_copy(pounces);
    for (GList *l = copy; l; l = l->next) {
        auto *p = static_cast<CorvaxPounce *>(l->data);
        if (g_list_find(pounces, p) == nullptr)
            continue; /* destroyed by an earlier handler */
        if (!(p->events & events) || p->pouncer != pouncer ||
            corvax_model_normalize(pouncer, p->pouncee) != norm)
            continue;
        // An on-away pounce waits while the user's own account is available. Without an active
        // status nothing holds it back.
        if ((p->options & CORVAX_POUNCE_OPTION_AWAY)) {
            CorvaxStatus *own = corvax_account_get_active_status(p->pouncer);
            if (own != nullptr && corvax_status_is_available(own))
                continue;
        }
        auto *h = static_cast<Handler *>(handlers != nullptr
                                             ? g_hash_table_lookup(handlers, p->ui_type)
                                             : nullptr);
        // When no handler is registered for the UI, the pounce is neither fired nor used up, so a
        // one-time pounce stays until its UI is there.
        if (h != nullptr && h->cb != nullptr) {
            h->cb(p, events, p->data);
            // The callback may have destroyed p itself, so the list is checked before p->save is
            // read.
            if (g_list_find(pounces, p) != nullptr && !p->save)
                corvax_pounce_destroy(p);
        }
    }
    g_list_free(copy);
}

// Matches like corvax_pounce_execute but ignores the on-away option. Among several matches the
// oldest in the list is returned, still owned by the list.
CorvaxPounce *corvax_find_pounce(const CorvaxAccount *pouncer, const char *pouncee,
                                 CorvaxPounceEvent events)
{
    g_return_val_if_fail(pouncer != NULL, NULL);
    g_return_val_if_fail(pouncee != NULL, NULL);
    g_return_val_if_fail(events != CORVAX_POUNCE_NONE, NULL);
    std::string norm = corvax_model_normalize(pouncer, pouncee);
    for (GList *l = pounces; l; l = l->next) {
        auto *p = static_cast<CorvaxPounce *>(l->data);
        if ((p->events & events) && p->pouncer == pouncer &&
            corvax_model_normalize(pouncer, p->pouncee) == norm)
            return p;
    }
    return nullptr;
}

// Reads the file once; further calls return TRUE without touching it. FALSE means that nothing
// could be read.
gboolean corvax_pounces_load(void)
{
    if (pounces_loaded)
        return TRUE;
    xmlnode *root = corvax_util_read_user_xml("pounces.xml", _("buddy pounces"), "pounces");
    if (root == nullptr) {
        // Set even though nothing was read, because otherwise pounces created from now on would
        // never be saved.
        pounces_loaded = TRUE;
        return FALSE;
    }
    for (xmlnode *p = xmlnode_get_child(root, "pounce"); p; p = xmlnode_get_next_twin(p))
        pounce_from_xml(p);
    xmlnode_free(root);
    pounces_loaded = TRUE;
    return TRUE;
}

// Registering the same ui again replaces the earlier handler, which handler_free releases.
// new_pounce hears of pounces created from then on, not of those already in the list.
void corvax_pounces_register_handler(const char *ui, CorvaxPounceCb cb,
                                     void (*new_pounce)(CorvaxPounce *pounce),
                                     void (*free_pounce)(CorvaxPounce *pounce))
{
    g_return_if_fail(ui != NULL);
    g_return_if_fail(cb != NULL);
    auto *h = g_new0(Handler, 1);
    h->ui = g_strdup(ui);
    h->cb = cb;
    h->new_pounce = new_pounce;
    h->free_pounce = free_pounce;
    g_hash_table_replace(handlers, g_strdup(ui), h);
}

// The UI's pounces stay in the list and in the file; they just do not fire until a handler for
// that ui is registered again.
void corvax_pounces_unregister_handler(const char *ui)
{
    g_return_if_fail(ui != NULL);
    g_hash_table_remove(handlers, ui);
}

// Returns the live list, not a copy. The caller must not free it, and creating or destroying a
// pounce changes it.
GList *corvax_pounces_get_all(void)
{
    return pounces;
}

// Returns a new list in creation order, or null when the UI has no pounces. The caller frees the
// cells but not the pounces in them.
GList *corvax_pounces_get_all_for_ui(const char *ui)
{
    g_return_val_if_fail(ui != NULL, NULL);
    GList *list = nullptr;
    for (GList *l = pounces; l; l = l->next)
        if (strcmp(static_cast<CorvaxPounce *>(l->data)->ui_type, ui) == 0)
            list = g_list_append(list, l->data);
    return list;
}

// A pending timer marks unsaved changes; without one there is nothing to write.
void corvax_pounces_save_now(void)
{
    if (save_timer != 0)
        sync_pounces();
}

void *corvax_pounces_get_handle(void)
{
    return &pounces_handle;
}

void corvax_pounces_init(void)
{
    handlers = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, handler_free);
}

void corvax_pounces_uninit(void)
{
    // Has to come before the pounces are destroyed, while the list is still complete.
    if (save_timer != 0)
        sync_pounces();
    while (pounces != nullptr)
        corvax_pounce_destroy(static_cast<CorvaxPounce *>(pounces->data));
    // The destroys above have scheduled a save again. Letting it fire would write an empty list
    // over the stored pounces.
    if (save_timer != 0) {
        corvax_timeout_remove(save_timer);
        save_timer = 0;
    }
    // Lets a later corvax_pounces_load read the file again.
    pounces_loaded = FALSE;
    g_hash_table_destroy(handlers);
    handlers = nullptr;
    corvax_signals_disconnect_by_handle(corvax_pounces_get_handle());
}

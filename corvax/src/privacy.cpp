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
/* Privacy: allow and block lists and the privacy mode of each account. */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/privacy.h>
#include <corvax/server.h>
#include <corvax/signals.h>

#include <string>

#include "model-private.h"

namespace {

// Keeps a permit and a deny list for an account and answers whether a given name may reach it
// under the account's current mode. The exported add and remove calls check their arguments and
// hand the matching list, server call and UI callback to list_add or list_remove, which edit the
// list, then notify server, UI and buddy list and schedule a save. Allow and deny translate a
// request about one name into list edits and, where the mode cannot express it, a change of mode.
// The lists and the mode live in the account; the UI callback table is the only state held here.
CorvaxPrivacyUiOps *privacy_ops;

GSList *find_name(GSList *list, const CorvaxAccount *account, const std::string &norm)
{
    // Stored names are normalized again for the comparison, so an entry still matches if it was
    // put on the list in another spelling. Every lookup walks the list from its head.
    for (GSList *l = list; l; l = l->next)
        if (corvax_model_normalize(account, static_cast<const char *>(l->data)) == norm)
            return l;
    return nullptr;
}

void privacy_changed(CorvaxAccount *account, const char *who)
{
    // One name can yield several buddy entries, and each needs its icon redrawn and its own
    // signal. With no entry the loop does nothing, but the save is still scheduled, since a listed
    // name need not be a buddy.
    GSList *buddies = corvax_find_buddies(account, who);
    for (GSList *l = buddies; l; l = l->next) {
        corvax_blist_update_node_icon(static_cast<CorvaxBlistNode *>(l->data));
        corvax_signal_emit(corvax_blist_get_handle(), "buddy-privacy-changed", l->data);
    }
    g_slist_free(buddies);
    corvax_accounts_schedule_save();
}

// Takes the address of the list head because appending to an empty list changes the head. A name
// already listed returns FALSE before any notification or save, so bulk callers can add freely
// without creating duplicates.
gboolean list_add(CorvaxAccount *account, GSList **list, const char *who, gboolean local_only,
                  void (*serv)(CorvaxConnection *, const char *),
                  void (*op)(CorvaxAccount *, const char *))
{
    std::string norm = corvax_model_normalize(account, who);
    if (find_name(*list, account, norm) != nullptr)
        return FALSE;
    *list = g_slist_append(*list, g_strdup(norm.c_str()));
    // An offline or local-only edit changes just the account's list; the connection is fetched
    // only once the account is known to be connected.
    if (!local_only && corvax_account_is_connected(account))
        serv(corvax_account_get_connection(account), norm.c_str());
    if (op != nullptr)
        op(account, norm.c_str());
    privacy_changed(account, norm.c_str());
    return TRUE;
}

gboolean list_remove(CorvaxAccount *account, GSList **list, const char *who, gboolean local_only,
                     void (*serv)(CorvaxConnection *, const char *),
                     void (*op)(CorvaxAccount *, const char *))
{
    std::string norm = corvax_model_normalize(account, who);
    GSList *l = find_name(*list, account, norm);
    if (l == nullptr)
        return FALSE;
    // Deleting the link frees the list cell but not the string, so the name stays usable for the
    // notifications below. It must be freed last: the clearing loops in allow and deny pass this
    // very string as who, so an earlier g_free would leave both pointers dangling.
    char *name = static_cast<char *>(l->data);
    *list = g_slist_delete_link(*list, l);
    if (!local_only && corvax_account_is_connected(account))
        serv(corvax_account_get_connection(account), name);
    if (op != nullptr)
        op(account, who);
    privacy_changed(account, name);
    g_free(name);
    return TRUE;
}

// Returns the callback for a slot: 0 and 1 are permit added and removed, 2 is deny added, anything
// else deny removed. Without a UI table the result is null, which list_add and list_remove skip,
// as they do an unset member.
void (*op_slot(int which))(CorvaxAccount *, const char *)
{
    if (privacy_ops == nullptr)
        return nullptr;
    switch (which) {
    case 0: return privacy_ops->permit_added;
    case 1: return privacy_ops->permit_removed;
    case 2: return privacy_ops->deny_added;
    default: return privacy_ops->deny_removed;
    }
}

/* Moves every buddy of the account onto (or off) a list, for the buddy-list modes. */
void add_all_buddies_to_permit_list(CorvaxAccount *account, gboolean local)
{
    GSList *list = corvax_find_buddies(account, nullptr);
    for (GSList *l = list; l; l = l->next)
        corvax_privacy_permit_add(account, corvax_buddy_get_name(static_cast<CorvaxBuddy *>(l->data)),
                                  local);
    // Frees the list cells only; the buddies themselves are not released here.
    g_slist_free(list);
}

} // namespace

gboolean corvax_privacy_permit_add(CorvaxAccount *account, const char *who, gboolean local_only)
{
    g_return_val_if_fail(account != NULL, FALSE);
    g_return_val_if_fail(who != NULL, FALSE);
    return list_add(account, &account->permit, who, local_only, serv_add_permit, op_slot(0));
}

gboolean corvax_privacy_permit_remove(CorvaxAccount *account, const char *who, gboolean local_only)
{
    g_return_val_if_fail(account != NULL, FALSE);
    g_return_val_if_fail(who != NULL, FALSE);
    return list_remove(account, &account->permit, who, local_only, serv_rem_permit, op_slot(1));
}

gboolean corvax_privacy_deny_add(CorvaxAccount *account, const char *who, gboolean local_only)
{
    g_return_val_if_fail(account != NULL, FALSE);
    g_return_val_if_fail(who != NULL, FALSE);
    return list_add(account, &account->deny, who, local_only, serv_add_deny, op_slot(2));
}

gboolean corvax_privacy_deny_remove(CorvaxAccount *account, const char *who, gboolean local_only)
{
    g_return_val_if_fail(account != NULL, FALSE);
    g_return_val_if_fail(who != NULL, FALSE);
    return list_remove(account, &account->deny, who, local_only, serv_rem_deny, op_slot(3));
}

void corvax_privacy_allow(CorvaxAccount *account, const char *who, gboolean local,
                          gboolean restore)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(who != NULL);
    switch (account->perm_deny) {
    // Everyone is already allowed, so this returns without touching lists, server or saved
    // settings.
    case CORVAX_PRIVACY_ALLOW_ALL:
        return;
    case CORVAX_PRIVACY_ALLOW_USERS:
        corvax_privacy_permit_add(account, who, local);
        break;
    case CORVAX_PRIVACY_DENY_USERS:
        corvax_privacy_deny_remove(account, who, local);
        break;
    case CORVAX_PRIVACY_DENY_ALL:
        if (!restore) {
            while (account->deny != nullptr)
                corvax_privacy_deny_remove(account, static_cast<const char *>(account->deny->data),
                                           local);
        }
        corvax_privacy_permit_add(account, who, local);
        account->perm_deny = CORVAX_PRIVACY_ALLOW_USERS;
        break;
    case CORVAX_PRIVACY_ALLOW_BUDDYLIST:
        // A buddy is already allowed in this mode. For anyone else the mode is too narrow, so the
        // buddies are copied to the permit list and the name joins them: with buddies ann and bob
        // and an empty permit list, allowing carl gives ann, bob, carl under ALLOW_USERS.
        if (corvax_find_buddy(account, who) == nullptr) {
            add_all_buddies_to_permit_list(account, local);
            corvax_privacy_permit_add(account, who, local);
            account->perm_deny = CORVAX_PRIVACY_ALLOW_USERS;
        }
        break;
    }
    if (corvax_account_is_connected(account))
        serv_set_permit_deny(corvax_account_get_connection(account));
    // Needed even though list edits schedule a save: if the name was already listed, the edit
    // returns early, yet the mode may have changed.
    corvax_accounts_schedule_save();
}

void corvax_privacy_deny(CorvaxAccount *account, const char *who, gboolean local,
                         gboolean restore)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(who != NULL);
    switch (account->perm_deny) {
    case CORVAX_PRIVACY_ALLOW_ALL:
        if (!restore) {
            while (account->permit != nullptr)
                corvax_privacy_permit_remove(account,
                                             static_cast<const char *>(account->permit->data), local);
        }
        corvax_privacy_deny_add(account, who, local);
        account->perm_deny = CORVAX_PRIVACY_DENY_USERS;
        break;
    case CORVAX_PRIVACY_ALLOW_USERS:
        corvax_privacy_permit_remove(account, who, local);
        break;
    case CORVAX_PRIVACY_DENY_USERS:
        corvax_privacy_deny_add(account, who, local);
        break;
    case CORVAX_PRIVACY_DENY_ALL:
        break;
    case CORVAX_PRIVACY_ALLOW_BUDDYLIST:
        // Someone who is not a buddy is already refused here, so nothing changes for them.
        if (corvax_find_buddy(account, who) != nullptr) {
            add_all_buddies_to_permit_list(account, local);
            // Must follow the bulk add, which puts this buddy on the list too. With buddies ann
            // and bob and an empty permit list, denying bob leaves only ann under ALLOW_USERS.
            corvax_privacy_permit_remove(account, who, local);
            account->perm_deny = CORVAX_PRIVACY_ALLOW_USERS;
        }
        break;
    }
    if (corvax_account_is_connected(account))
        serv_set_permit_deny(corvax_account_get_connection(account));
    corvax_accounts_schedule_save();
}

// Reads the lists without changing them. Null arguments log a critical warning through GLib and
// return TRUE. An empty permit list refuses everyone under ALLOW_USERS, while an empty deny list
// refuses no one under DENY_USERS.
gboolean corvax_privacy_check(CorvaxAccount *account, const char *who)
{
    g_return_val_if_fail(account != NULL, TRUE);
    g_return_val_if_fail(who != NULL, TRUE);
    std::string norm = corvax_model_normalize(account, who);
    switch (account->perm_deny) {
    case CORVAX_PRIVACY_ALLOW_ALL:
        return TRUE;
    case CORVAX_PRIVACY_DENY_ALL:
        return FALSE;
    case CORVAX_PRIVACY_ALLOW_USERS:
        return find_name(account->permit, account, norm) != nullptr;
    case CORVAX_PRIVACY_DENY_USERS:
        return find_name(account->deny, account, norm) == nullptr;
    case CORVAX_PRIVACY_ALLOW_BUDDYLIST:
        return corvax_find_buddy(account, who) != nullptr;
    }
    // Reached only when the mode holds none of the values above; the name is then allowed.
    return TRUE;
}

void corvax_privacy_set_ui_ops(CorvaxPrivacyUiOps *ops)
{
    // Keeps the pointer, not a copy, so the table must outlive its use here. Passing null turns
    // the UI callbacks off.
    privacy_ops = ops;
}

CorvaxPrivacyUiOps *corvax_privacy_get_ui_ops(void)
{
    return privacy_ops;
}

// Nothing to prepare: the callback pointer starts out null as a static, and the lists belong to
// the accounts.
void corvax_privacy_init(void) {}

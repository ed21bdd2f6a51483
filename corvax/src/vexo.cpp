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
/* Protocol plug-in helpers and what protocols report about accounts and buddies. */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/plugin.h>
#include <corvax/vexo.h>
#include <corvax/server.h>
#include <corvax/signals.h>
#include <corvax/value.h>

#include "model-i18n.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "model-private.h"

// Checks the plugin type before the cast, since extra_info is an untyped pointer and is read as
// protocol info only for protocol plugins. Returns nullptr for anything else, so callers have to
// test the result.
CorvaxPluginProtocolInfo *corvax_vexo_get_protocol_info(CorvaxPlugin *plugin)
{
    if (plugin == nullptr || plugin->info == nullptr || plugin->info->type != CORVAX_PLUGIN_PROTOCOL)
        return nullptr;
    return static_cast<CorvaxPluginProtocolInfo *>(plugin->info->extra_info);
}

// Linear search over the protocol plugins by exact, case-sensitive id. The first match wins,
// plugins without an id are passed over, and nullptr means no protocol has that id.
CorvaxPlugin *corvax_find_vexo(const char *id)
{
    g_return_val_if_fail(id != NULL, NULL);
    for (GList *l = corvax_plugins_get_protocols(); l; l = l->next) {
        auto *p = static_cast<CorvaxPlugin *>(l->data);
        const char *pid = corvax_plugin_get_id(p);
        if (pid != nullptr && strcmp(pid, id) == 0)
            return p;
    }
    return nullptr;
}

// Builds the form of a name used for comparison. The account's protocol has the first say through
// its normalize hook; if there is no account, no plugin, no hook or the hook returns nullptr, a
// generic Unicode folding is used. A null name gives an empty string.
std::string corvax_model_normalize(const CorvaxAccount *account, const char *name)
{
    if (name == nullptr)
        return std::string();
    if (account != nullptr) {
        CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(account));
        CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
        if (info != nullptr && info->normalize != nullptr) {
            const char *n = info->normalize(account, name);
            if (n != nullptr)
                return std::string(n);
        }
    }
    // Case folding needs valid UTF-8, so a name in any other encoding comes back byte for byte.
    if (!g_utf8_validate(name, -1, nullptr))
        return std::string(name);
    // Folding comes first, then normalization, so that names differing in case or in how accents
    // are encoded come out equal. For example "É" folds to "é", which the default mode splits into
    // "e" plus a combining accent, the same result as for input that was already split.
    char *fold = g_utf8_casefold(name, -1);
    char *norm = g_utf8_normalize(fold, -1, G_NORMALIZE_DEFAULT);
    // g_utf8_normalize can return NULL, in which case the folded text is used. The result is
    // copied into the string before both buffers are freed.
    std::string out(norm != nullptr ? norm : fold);
    g_free(fold);
    g_free(norm);
    return out;
}

/* The member's own account */

void corvax_vexo_got_account_idle(CorvaxAccount *account, gboolean idle, time_t idle_time)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(corvax_account_is_connected(account));
    corvax_presence_set_idle(corvax_account_get_presence(account), idle, idle_time);
}

// A login time of 0 stands for "now". Unlike the idle and status reports for the account, this one
// does not require a connection.
void corvax_vexo_got_account_login_time(CorvaxAccount *account, time_t login_time)
{
    g_return_if_fail(account != NULL);
    if (login_time == 0)
        login_time = time(nullptr);
    corvax_presence_set_login_time(corvax_account_get_presence(account), login_time);
}

namespace {

// Turns a NULL-terminated run of id and value arguments into a flat list: id, value, id, value.
// The status tells how to read each value: if it knows the attribute and its type is not string,
// an int is taken and packed into the pointer; otherwise a string is taken. With "mood", "happy",
// "level", 3, NULL and an integer "level", the list has four entries. Strings are borrowed from
// the caller, so free only the list nodes.
GList *collect_attrs(CorvaxStatus *status, va_list args)
{
    GList *attrs = nullptr;
    const char *id;
    while ((id = va_arg(args, const char *)) != nullptr) {
        attrs = g_list_append(attrs, const_cast<char *>(id));
        CorvaxValue *v = status != nullptr ? corvax_status_get_attr_value(status, id) : nullptr;
        // The choice must agree with what the caller pushed, because reading an argument with the
        // wrong type also throws off the ones after it.
        if (v != nullptr && corvax_value_get_type(v) != CORVAX_TYPE_STRING)
            attrs = g_list_append(attrs, GINT_TO_POINTER(va_arg(args, int)));
        else
            attrs = g_list_append(attrs, const_cast<char *>(va_arg(args, const char *)));
    }
    return attrs;
}

} // namespace

// The variable arguments are id and value pairs ended by NULL, as collect_attrs reads them. The
// status is looked up first because its attributes decide how those arguments are read; an id the
// presence does not have ends the call before any is touched.
void corvax_vexo_got_account_status(CorvaxAccount *account, const char *status_id, ...)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(status_id != NULL);
    g_return_if_fail(corvax_account_is_connected(account));
    CorvaxStatus *status = corvax_presence_get_status(corvax_account_get_presence(account), status_id);
    g_return_if_fail(status != NULL);
    va_list args;
    va_start(args, status_id);
    GList *attrs = collect_attrs(status, args);
    va_end(args);
    corvax_status_set_active_with_attrs_list(status, TRUE, attrs);
    // Frees the nodes only; the ids and strings in them belong to the caller.
    g_list_free(attrs);
}

void corvax_vexo_got_account_actions(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(corvax_account_is_connected(account));
    corvax_signal_emit(corvax_accounts_get_handle(), "account-actions-changed", account);
}

/* Buddies */

void corvax_vexo_got_user_idle(CorvaxAccount *account, const char *name, gboolean idle,
                               time_t idle_time)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(name != NULL);
    // Reports are also accepted while the account is still connecting, whereas
    // corvax_vexo_got_account_idle insists on a finished connection.
    g_return_if_fail(corvax_account_is_connected(account) || corvax_account_is_connecting(account));
    // One name can match several buddy entries on the same account, so the change is applied to
    // each of them. An unknown name gives an empty list and nothing happens.
    GSList *list = corvax_find_buddies(account, name);
    for (GSList *l = list; l; l = l->next)
        corvax_presence_set_idle(corvax_buddy_get_presence(static_cast<CorvaxBuddy *>(l->data)),
                                 idle, idle_time);
    g_slist_free(list);
}

void corvax_vexo_got_user_login_time(CorvaxAccount *account, const char *name, time_t login_time)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(name != NULL);
    GSList *list = corvax_find_buddies(account, name);
    // Resolved once before the loop, so that all matching entries get the same time and the
    // comparison below works on a real time instead of 0.
    if (login_time == 0)
        login_time = time(nullptr);
    for (GSList *l = list; l; l = l->next) {
        auto *b = static_cast<CorvaxBuddy *>(l->data);
        CorvaxPresence *p = corvax_buddy_get_presence(b);
        // Only entries whose time really changes are updated and signalled. With two entries at
        // 100 and 200, a report of 200 updates and signals just the first.
        if (corvax_presence_get_login_time(p) != login_time) {
            corvax_presence_set_login_time(p, login_time);
            corvax_signal_emit(corvax_blist_get_handle(), "buddy-got-login-time", b);
        }
    }
    g_slist_free(list);
}

// Activates the status on every buddy entry with this name. The attrs list is the flat id and
// value list that collect_attrs builds; it stays the caller's and is reused for each entry, so it
// must not be freed here.
void corvax_vexo_got_user_status_list(CorvaxAccount *account, const char *name,
                                      const char *status_id, GList *attrs)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(name != NULL);
    g_return_if_fail(status_id != NULL);
    GSList *list = corvax_find_buddies(account, name);
    for (GSList *l = list; l; l = l->next) {
        auto *b = static_cast<CorvaxBuddy *>(l->data);
        CorvaxStatus *status = corvax_presence_get_status(corvax_buddy_get_presence(b), status_id);
        if (status == nullptr) {
            corvax_debug_warning("vexo", "Unknown status %s for %s\n", status_id, name);
            // An entry that lacks this status is logged and skipped, and the remaining entries are
            // still handled.
            continue;
        }
        corvax_status_set_active_with_attrs_list(status, TRUE, attrs);
    }
    g_slist_free(list);
    // Sits after the loop and depends only on the status id, so typing is stopped even when no
    // buddy entry matched the name.
    if (strcmp(status_id, "offline") == 0) {
        /* A buddy that went offline stops typing. */
        CorvaxConnection *gc = corvax_account_get_connection(account);
        if (gc != nullptr)
            serv_got_typing_stopped(gc, name);
    }
}

// Variadic front end to corvax_vexo_got_user_status_list. It finds the status on the first
// matching buddy purely to learn the attribute types, collects the arguments into a list and
// passes that on, where the buddies are looked up again and updated.
void corvax_vexo_got_user_status(CorvaxAccount *account, const char *name, const char *status_id,
                                 ...)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(name != NULL);
    g_return_if_fail(status_id != NULL);
    GSList *buddies = corvax_find_buddies(account, name);
    // Stays nullptr when no buddy matches or the first one lacks the status; collect_attrs then
    // reads each value as a string.
    CorvaxStatus *probe = nullptr;
    if (buddies != nullptr)
        probe = corvax_presence_get_status(
            corvax_buddy_get_presence(static_cast<CorvaxBuddy *>(buddies->data)), status_id);
    // Releases the lookup list only. The probe status was obtained from the buddy's presence, not
    // from the list nodes, so it is still used below.
    g_slist_free(buddies);
    va_list args;
    va_start(args, status_id);
    GList *attrs = collect_attrs(probe, args);
    va_end(args);
    corvax_vexo_got_user_status_list(account, name, status_id, attrs);
    g_list_free(attrs);
}

void corvax_vexo_got_user_status_deactive(CorvaxAccount *account, const char *name,
                                          const char *status_id)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(name != NULL);
    g_return_if_fail(status_id != NULL);
    GSList *list = corvax_find_buddies(account, name);
    for (GSList *l = list; l; l = l->next) {
        auto *b = static_cast<CorvaxBuddy *>(l->data);
        CorvaxStatus *status = corvax_presence_get_status(corvax_buddy_get_presence(b), status_id);
        // Only independent statuses can be switched off by themselves here; others are left as
        // they are, as are entries without this status.
        if (status == nullptr || !corvax_status_is_independent(status))
            continue;
        if (corvax_status_is_active(status))
            corvax_status_set_active(status, FALSE);
    }
    g_slist_free(list);
}

// Brings the connection in line with a newly chosen status. An online status connects a
// disconnected, enabled account; a status that is not online disconnects the account if needed; an
// online status on a connected account is handed to the protocol's set_status hook. The order
// matters, since each early return keeps the later steps from running on an account whose
// connection is just changing.
void corvax_vexo_change_account_status(CorvaxAccount *account, CorvaxStatus *old_status,
                                       CorvaxStatus *new_status)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(new_status != NULL);
    // Enabled is asked for the current UI. A disconnected account that is not enabled there is not
    // connected by this branch.
    if (corvax_status_is_online(new_status) && corvax_account_is_disconnected(account) &&
        corvax_account_get_enabled(account, corvax_core_get_ui())) {
        corvax_account_connect(account);
        return;
    }
    if (!corvax_status_is_online(new_status)) {
        if (!corvax_account_is_disconnected(account))
            corvax_account_disconnect(account);
        return;
    }
    if (corvax_account_is_connecting(account))
        return; /* the protocol takes the status when it signs on */
    CorvaxConnection *gc = corvax_account_get_connection(account);
    CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(account));
    CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
    // Protocols without a set_status hook simply get no notice of the change.
    if (gc != nullptr && info != nullptr && info->set_status != nullptr)
        info->set_status(account, new_status);
}

// Creates one new status for each of the account's status types, bound to the given presence and
// in the same order as the types. The caller receives the list, which is nullptr when the account
// has no types.
GList *corvax_vexo_get_statuses(CorvaxAccount *account, CorvaxPresence *presence)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(presence != NULL, NULL);
    GList *list = nullptr;
    for (GList *l = corvax_account_get_status_types(account); l; l = l->next) {
        auto *t = static_cast<CorvaxStatusType *>(l->data);
        list = g_list_append(list, corvax_status_new(t, presence));
    }
    return list;
}

// Asks the protocol to send the request and records it locally only if the hook reports success.
// Then the conversation is obtained, the signal is emitted and a system line is written, in that
// order, so handlers of the signal run before the line appears.
void corvax_vexo_send_attention(CorvaxConnection *gc, const char *who, guint type_code)
{
    g_return_if_fail(gc != NULL);
    g_return_if_fail(who != NULL);
    CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo);
    if (info == nullptr || info->send_attention == nullptr)
        return;
    CorvaxAccount *account = corvax_connection_get_account(gc);
    if (!info->send_attention(gc, who, type_code))
        return;
    CorvaxConversation *conv = corvax_conversation_new(CORVAX_CONV_TYPE_IM, account, who);
    corvax_signal_emit(corvax_conversations_get_handle(), "sent-attention", account, who, conv,
                       type_code);
    CorvaxAttentionType *attn = corvax_get_attention_type_from_code(account, type_code);
    // The attention type's own text is preferred, with a translated default otherwise. Either one
    // serves as the printf format for the escaped name, so it may take one %s and no other
    // argument.
    const char *desc = attn != nullptr && attn->outgoing_description != nullptr
                           ? attn->outgoing_description
                           : _("Requesting %s's attention...");
    // The conversation text is treated as markup, so characters such as "<" or "&" in the name are
    // escaped to show up literally.
    char *alias_esc = g_markup_escape_text(who, -1);
    char *text = g_strdup_printf(desc, alias_esc);
    corvax_conversation_write(conv, nullptr, text,
                              static_cast<CorvaxMessageFlags>(CORVAX_MESSAGE_SEND |
                                                              CORVAX_MESSAGE_NOTIFY |
                                                              CORVAX_MESSAGE_SYSTEM),
                              time(nullptr));
    g_free(text);
    g_free(alias_esc);
}

// Incoming counterpart of corvax_vexo_send_attention: no hook is called, the signal is
// "got-attention", the text comes from incoming_description and the line is flagged as received
// instead of sent.
void corvax_vexo_got_attention(CorvaxConnection *gc, const char *who, guint type_code)
{
    g_return_if_fail(gc != NULL);
    g_return_if_fail(who != NULL);
    CorvaxAccount *account = corvax_connection_get_account(gc);
    CorvaxConversation *conv = corvax_conversation_new(CORVAX_CONV_TYPE_IM, account, who);
    corvax_signal_emit(corvax_conversations_get_handle(), "got-attention", account, who, conv,
                       type_code);
    CorvaxAttentionType *attn = corvax_get_attention_type_from_code(account, type_code);
    const char *desc = attn != nullptr && attn->incoming_description != nullptr
                           ? attn->incoming_description
                           : _("%s has requested your attention!");
    char *alias_esc = g_markup_escape_text(who, -1);
    char *text = g_strdup_printf(desc, alias_esc);
    corvax_conversation_write(conv, nullptr, text,
                              static_cast<CorvaxMessageFlags>(CORVAX_MESSAGE_SYSTEM |
                                                              CORVAX_MESSAGE_NOTIFY |
                                                              CORVAX_MESSAGE_RECV),
                              time(nullptr));
    g_free(text);
    g_free(alias_esc);
}

// Chat version of the attention notice. It writes only into a chat that can already be found by id
// and drops the request otherwise, where the one-to-one version asks for a conversation. It emits
// no signal itself and uses the default text.
void corvax_vexo_got_attention_in_chat(CorvaxConnection *gc, int id, const char *who,
                                       guint type_code)
{
    g_return_if_fail(gc != NULL);
    g_return_if_fail(who != NULL);
    CorvaxConversation *conv = corvax_find_chat(gc, id);
    if (conv == nullptr)
        return;
    char *alias_esc = g_markup_escape_text(who, -1);
    char *text = g_strdup_printf(_("%s has requested your attention!"), alias_esc);
    corvax_conversation_write(conv, nullptr, text,
                              static_cast<CorvaxMessageFlags>(CORVAX_MESSAGE_SYSTEM |
                                                              CORVAX_MESSAGE_NOTIFY |
                                                              CORVAX_MESSAGE_RECV),
                              time(nullptr));
    g_free(text);
    g_free(alias_esc);
}

// Reports no capabilities when the account has no connection or its protocol lacks the hook, so
// callers need not tell those cases apart. Otherwise the protocol's answer is returned unchanged.
CorvaxMediaCaps corvax_vexo_get_media_caps(CorvaxAccount *account, const char *who)
{
    g_return_val_if_fail(account != NULL, CORVAX_MEDIA_CAPS_NONE);
    CorvaxConnection *gc = corvax_account_get_connection(account);
    if (gc == nullptr)
        return CORVAX_MEDIA_CAPS_NONE;
    CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo);
    if (info == nullptr || info->get_media_caps == nullptr)
        return CORVAX_MEDIA_CAPS_NONE;
    return info->get_media_caps(account, who);
}

// FALSE covers a missing connection, a protocol without media support and a refusal by the hook
// itself; the result does not say which.
gboolean corvax_vexo_initiate_media(CorvaxAccount *account, const char *who,
                                    CorvaxMediaSessionType type)
{
    g_return_val_if_fail(account != NULL, FALSE);
    CorvaxConnection *gc = corvax_account_get_connection(account);
    if (gc == nullptr)
        return FALSE;
    CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo);
    if (info == nullptr || info->initiate_media == nullptr)
        return FALSE;
    return info->initiate_media(account, who, type);
}

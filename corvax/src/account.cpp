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
/* Accounts, their settings and statuses, the accounts list and "accounts.xml". */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/network.h>
#include <corvax/notify.h>
#include <corvax/plugin.h>
#include <corvax/pounce.h>
#include <corvax/vexo.h>
#include <corvax/request.h>
#include <corvax/signals.h>
#include <corvax/util.h>
#include <corvax/value.h>
#include <corvax/xmlnode.h>

#include <platform/dataprotect.h>

#include "model-i18n.h"

#include <cstring>
#include <string>

#include "model-private.h"
#include "core-private.h"

namespace {

// Keeps the accounts in one list in memory and mirrors that list to accounts.xml. Setters change
// an account and ask for a delayed save, which rewrites the whole file; loading runs the same
// setters with a flag raised that holds saves back. Signing on goes from the enabled flag and the
// presence to a new connection, with a password question in between when one is needed.
// Authorization questions wait in a second list until they are closed. corvax_accounts_init() must
// run before anything is saved, and corvax_accounts_uninit() writes a pending save before it frees
// the accounts.
enum class SettingType { Int, String, Bool };

// One stored value with its type. Only the member that matches the type carries meaning, and the
// others keep their defaults. It is created with new, while the strings inside come from GLib.
struct Setting {
    SettingType type;
    int i = 0;
    gboolean b = FALSE;
    char *s = nullptr;
    char *ui = nullptr;
};

// Value destructor of the settings tables, run when an entry is replaced or removed or when its
// table is destroyed. The strings are released with g_free and the struct with delete, matching
// how each was allocated.
void setting_free(gpointer p)
{
    auto *s = static_cast<Setting *>(p);
    g_free(s->s);
    g_free(s->ui);
    delete s;
}

// Data reached through the account's priv pointer. It is made with new in corvax_account_new() and
// must therefore go with delete, unlike the account itself, which is GLib memory.
struct AccountPriv {
    CorvaxConnectionErrorInfo *current_error = nullptr;
};

// An authorization question the UI has been asked to show. The UI gets only the id, so an answer
// that arrives after the entry was freed finds nothing in find_request() instead of a dangling
// pointer. ui_handle stays null until request_authorize has returned. The user string belongs to
// the entry; the account and userdata are borrowed.
struct RequestInfo {
    guint id;
    CorvaxAccountRequestType type;
    CorvaxAccount *account;
    void *ui_handle;
    CorvaxAccountRequestAuthorizationCb auth_cb;
    CorvaxAccountRequestAuthorizationCb deny_cb;
    void *userdata;
    char *user;
};

// Accounts in the order shown and saved. An account made by corvax_account_new() is not in here
// until corvax_accounts_add() is called, and corvax_accounts_find() sees only what is in here.
GList *accounts;
GList *requests;
// Starts at 1, so the first request travels to the UI as a non-null pointer value.
guint next_request_id = 1;
CorvaxAccountUiOps *account_ui_ops;
// Event source of the pending save, or 0 when none is waiting. It also serves as the mark that
// there are unsaved changes: corvax_accounts_save_now() and corvax_accounts_uninit() write only
// when it is set.
guint save_timer;
// Set once loading has begun and cleared at shutdown. While it is false sync_accounts() refuses to
// write, so an empty list cannot replace the accounts stored on disk.
gboolean accounts_loaded;
// Raised while accounts are read and while a new account gets its first status. It silences both
// schedule_save() and corvax_account_status_changed_internal(), so that restoring a state is not
// treated as a change by the user.
gboolean loading;
// Only the address of this variable is used, as the unique handle under which the account signals
// are registered and emitted. Its value has no meaning.
int accounts_handle;

AccountPriv *priv_of(const CorvaxAccount *a)
{
    return static_cast<AccountPriv *>(a->priv);
}

// The table owns its keys and values. Inserting under an existing name frees the old Setting, so a
// pointer obtained from a getter is good only until that name is set again.
GHashTable *new_settings_table()
{
    return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, setting_free);
}

// Finds the settings of one UI inside the account's table of tables. With create set, a missing
// table is added and owned by ui_settings. The ui getters look the table up directly instead, so
// that reading a setting does not leave an empty table behind to be saved.
GHashTable *ui_table(CorvaxAccount *account, const char *ui, gboolean create)
{
    auto *t = static_cast<GHashTable *>(g_hash_table_lookup(account->ui_settings, ui));
    if (t == nullptr && create) {
        t = new_settings_table();
        g_hash_table_insert(account->ui_settings, g_strdup(ui), t);
    }
    return t;
}

// Takes ownership of s and copies the name. Names are shared by all types within a table: storing
// an int under a name that held a string replaces the string.
void put_setting(GHashTable *table, const char *name, Setting *s)
{
    g_hash_table_insert(table, g_strdup(name), s);
}

void schedule_save();

/* Saving */

xmlnode *settings_to_xml(const char *ui, GHashTable *table)
{
    // The ui attribute is what tells the two kinds of settings apart on reading. Without it the
    // values go back to the account's own table, with it they go to the table of that UI.
    xmlnode *node = xmlnode_new("settings");
    if (ui != nullptr)
        xmlnode_set_attrib(node, "ui", ui);
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, table);
    while (g_hash_table_iter_next(&it, &k, &v)) {
        auto *s = static_cast<Setting *>(v);
        xmlnode *child = xmlnode_new_child(node, "setting");
        xmlnode_set_attrib(child, "name", static_cast<const char *>(k));
        switch (s->type) {
        case SettingType::Int: {
            // Large enough for the longest 32-bit value: -2147483648 takes 11 characters and the
            // terminator.
            char buf[32];
            g_snprintf(buf, sizeof buf, "%d", s->i);
            xmlnode_set_attrib(child, "type", "int");
            xmlnode_insert_data(child, buf, -1);
            break;
        }
        case SettingType::String:
            // A null string is written as a setting without text. settings_from_xml() reads that
            // back as an empty string, so null does not survive a restart.
            xmlnode_set_attrib(child, "type", "string");
            if (s->s != nullptr)
                xmlnode_insert_data(child, s->s, -1);
            break;
        case SettingType::Bool:
            xmlnode_set_attrib(child, "type", "bool");
            xmlnode_insert_data(child, s->b ? "1" : "0", -1);
            break;
        }
    }
    return node;
}

// Writes one status with its active flag and its attributes. Only string attributes with some text
// are kept; statuses_from_xml() accepts only string attributes too, so the two must be changed
// together.
xmlnode *status_to_xml(CorvaxStatus *status)
{
    xmlnode *node = xmlnode_new("status");
    xmlnode_set_attrib(node, "type", corvax_status_get_id(status));
    xmlnode_set_attrib(node, "active", corvax_status_is_active(status) ? "true" : "false");
    xmlnode *attrs = xmlnode_new_child(node, "attributes");
    for (GList *l = corvax_status_type_get_attrs(corvax_status_get_type(status)); l; l = l->next) {
        auto *attr = static_cast<CorvaxStatusAttr *>(l->data);
        const char *id = corvax_status_attr_get_id(attr);
        CorvaxValue *v = corvax_status_get_attr_value(status, id);
        if (v == nullptr || corvax_value_get_type(v) != CORVAX_TYPE_STRING)
            continue;
        const char *s = corvax_value_get_string(v);
        if (s == nullptr || *s == '\0')
            continue;
        xmlnode *a = xmlnode_new_child(attrs, "attribute");
        xmlnode_set_attrib(a, "id", id);
        xmlnode_set_attrib(a, "value", s);
    }
    return node;
}

// Builds the whole element for one account; the caller owns it. account_from_xml() is the
// counterpart, and an element added here is lost on the next start unless it is read there as
// well.
xmlnode *account_to_xml(CorvaxAccount *account)
{
    xmlnode *node = xmlnode_new("account");
    xmlnode_insert_data(xmlnode_new_child(node, "protocol"), account->protocol_id, -1);
    xmlnode_insert_data(xmlnode_new_child(node, "name"), account->username, -1);

    // A password is written only if the user asked to have it remembered. A session password typed
    // for a single sign-on stays in memory and out of the file.
    if (account->remember_pass && account->password != nullptr && *account->password != '\0') {
        GError *error = nullptr;
        gsize blob_len = 0;
        guint8 *blob = plat_protect_data(reinterpret_cast<const guint8 *>(account->password),
                                         strlen(account->password), &blob_len, &error);
        if (blob != nullptr) {
            // The protected form is binary, so it is stored as base64 text. The attribute
            // protected="1" is the mark password_from_xml() insists on before it decodes anything.
            char *b64 = g_base64_encode(blob, blob_len);
            xmlnode *pw = xmlnode_new_child(node, "password");
            xmlnode_set_attrib(pw, "protected", "1");
            xmlnode_insert_data(pw, b64, -1);
            g_free(b64);
            g_free(blob);
        } else {
            /* Never fall back to storing it in the clear. */
            corvax_debug_error("account", "Could not protect the password of %s: %s\n",
                               account->username, error != nullptr ? error->message : "?");
            g_clear_error(&error);
        }
    }
    if (account->alias != nullptr)
        xmlnode_insert_data(xmlnode_new_child(node, "alias"), account->alias, -1);
    if (account->user_info != nullptr)
        xmlnode_insert_data(xmlnode_new_child(node, "userinfo"), account->user_info, -1);
    if (account->buddy_icon_path != nullptr)
        xmlnode_insert_data(xmlnode_new_child(node, "buddyicon"), account->buddy_icon_path, -1);

    // Statuses whose type is not saveable are left out, and after a restart they have whatever
    // state corvax_account_new() gives them.
    if (account->presence != nullptr) {
        xmlnode *statuses = xmlnode_new_child(node, "statuses");
        for (GList *l = corvax_presence_get_statuses(account->presence); l; l = l->next) {
            auto *st = static_cast<CorvaxStatus *>(l->data);
            if (corvax_status_type_is_saveable(corvax_status_get_type(st)))
                xmlnode_insert_child(statuses, status_to_xml(st));
        }
    }

    // The account's own settings come first, without a ui attribute, followed by one settings
    // element for each UI that has stored something.
    xmlnode_insert_child(node, settings_to_xml(nullptr, account->settings));
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, account->ui_settings);
    while (g_hash_table_iter_next(&it, &k, &v))
        xmlnode_insert_child(node, settings_to_xml(static_cast<const char *>(k),
                                                   static_cast<GHashTable *>(v)));

    // The privacy mode is stored as the number of the enum value, so renumbering CorvaxPrivacyType
    // would change the meaning of existing files. The deny list is written under the element name
    // "block".
    xmlnode *privacy = xmlnode_new_child(node, "privacy");
    char mode[16];
    g_snprintf(mode, sizeof mode, "%d", (int)account->perm_deny);
    xmlnode_set_attrib(privacy, "mode", mode);
    for (GSList *l = account->permit; l; l = l->next)
        xmlnode_insert_data(xmlnode_new_child(privacy, "permit"),
                            static_cast<const char *>(l->data), -1);
    for (GSList *l = account->deny; l; l = l->next)
        xmlnode_insert_data(xmlnode_new_child(privacy, "block"),
                            static_cast<const char *>(l->data), -1);

    // The last connection error is kept across restarts. As with the privacy mode, its type is
    // stored as a plain number.
    if (priv_of(account)->current_error != nullptr) {
        CorvaxConnectionErrorInfo *err = priv_of(account)->current_error;
        xmlnode *e = xmlnode_new_child(node, "current_error");
        char type[16];
        g_snprintf(type, sizeof type, "%d", (int)err->type);
        xmlnode_insert_data(xmlnode_new_child(e, "type"), type, -1);
        if (err->description != nullptr)
            xmlnode_insert_data(xmlnode_new_child(e, "description"), err->description, -1);
    }
    return node;
}

// Writes the complete list at once; there is no partial update. It may be called by the timer or
// directly, and in the direct case the pending timer is removed first so the same changes are not
// written a second time.
void sync_accounts()
{
    if (save_timer != 0) {
        corvax_timeout_remove(save_timer);
        save_timer = 0;
    }
    if (!accounts_loaded) {
        corvax_debug_error("account", "Attempted to save accounts before they were read!\n");
        return;
    }
    // The root element has the same name as its children, "account". load_accounts() passes that
    // name when it reads the file, so both places have to agree.
    xmlnode *root = xmlnode_new("account");
    xmlnode_set_attrib(root, "version", "1.0");
    for (GList *l = accounts; l; l = l->next)
        xmlnode_insert_child(root, account_to_xml(static_cast<CorvaxAccount *>(l->data)));
    int len = 0;
    char *data = xmlnode_to_formatted_str(root, &len);
    corvax_util_write_data_to_file("accounts.xml", data, len);
    g_free(data);
    xmlnode_free(root);
}

// Clears save_timer before saving, because sync_accounts() would otherwise try to remove the very
// source that is running. Returning FALSE ends that source, so each scheduled save happens once.
gboolean save_cb(gpointer)
{
    save_timer = 0;
    sync_accounts();
    return FALSE;
}

// Collects changes into one write. The first change starts the five seconds and later ones do not
// extend them: changes at 0 s and at 4 s are both written at 5 s. Steady changes therefore cannot
// put the save off for ever.
void schedule_save()
{
    if (loading)
        return;
    if (save_timer == 0)
        save_timer = corvax_timeout_add_seconds(5, save_cb, nullptr);
}

/* Loading */

char *child_data(xmlnode *node, const char *name)
{
    // Returns the trimmed text of the first child with this name, or null when there is no such
    // child or no text. The caller frees it. The trimming lets a hand-edited file have spaces or
    // line breaks around a value.
    xmlnode *child = xmlnode_get_child(node, name);
    if (child == nullptr)
        return nullptr;
    char *data = xmlnode_get_data(child);
    if (data != nullptr)
        g_strstrip(data);
    return data;
}

// Restores one settings element through the public setters, so the tables are filled exactly as
// they are at run time. The setters also ask for a save, which the loading flag suppresses.
// Entries without a name or type, or with an unknown type, are skipped.
void settings_from_xml(CorvaxAccount *account, xmlnode *node)
{
    const char *ui = xmlnode_get_attrib(node, "ui");
    for (xmlnode *c = xmlnode_get_child(node, "setting"); c; c = xmlnode_get_next_twin(c)) {
        const char *name = xmlnode_get_attrib(c, "name");
        const char *type = xmlnode_get_attrib(c, "type");
        if (name == nullptr || type == nullptr)
            continue;
        char *data = xmlnode_get_data(c);
        if (strcmp(type, "string") == 0) {
            if (ui != nullptr)
                corvax_account_set_ui_string(account, ui, name, data != nullptr ? data : "");
            else
                corvax_account_set_string(account, name, data != nullptr ? data : "");
        } else if (strcmp(type, "int") == 0 && data != nullptr) {
            // Text that does not start with a number gives 0, and digits followed by other text
            // give the number read so far: "12px" becomes 12.
            int i = (int)g_ascii_strtoll(data, nullptr, 10);
            if (ui != nullptr)
                corvax_account_set_ui_int(account, ui, name, i);
            else
                corvax_account_set_int(account, name, i);
        } else if (strcmp(type, "bool") == 0 && data != nullptr) {
            // The writer produces "1" or "0", and the first character alone decides.
            gboolean b = data[0] != '0';
            if (ui != nullptr)
                corvax_account_set_ui_bool(account, ui, name, b);
            else
                corvax_account_set_bool(account, name, b);
        }
        g_free(data);
    }
}

// Applies saved statuses to the presence the account already has, so it can only run after
// corvax_account_new() has set the protocol's status types. A status the protocol does not offer,
// for instance because its plugin is not there, is skipped.
void statuses_from_xml(CorvaxAccount *account, xmlnode *node)
{
    for (xmlnode *c = xmlnode_get_child(node, "status"); c; c = xmlnode_get_next_twin(c)) {
        const char *id = xmlnode_get_attrib(c, "type");
        if (id == nullptr)
            continue;
        gboolean active = g_strcmp0(xmlnode_get_attrib(c, "active"), "true") == 0;
        CorvaxStatus *status = corvax_account_get_status(account, id);
        if (status == nullptr)
            continue;
        // A flat list of alternating ids and values, the form
        // corvax_status_set_active_with_attrs_list() takes. The strings belong to the XML tree, so
        // only the list cells are freed here.
        GList *attrs = nullptr;
        xmlnode *attributes = xmlnode_get_child(c, "attributes");
        if (attributes != nullptr) {
            for (xmlnode *a = xmlnode_get_child(attributes, "attribute"); a;
                 a = xmlnode_get_next_twin(a)) {
                const char *aid = xmlnode_get_attrib(a, "id");
                const char *value = xmlnode_get_attrib(a, "value");
                if (aid == nullptr || value == nullptr)
                    continue;
                CorvaxValue *v = corvax_status_get_attr_value(status, aid);
                if (v == nullptr || corvax_value_get_type(v) != CORVAX_TYPE_STRING)
                    continue;
                attrs = g_list_append(attrs, const_cast<char *>(aid));
                attrs = g_list_append(attrs, const_cast<char *>(value));
            }
        }
        // Exclusive statuses replace one another, so only the active one needs to be applied. An
        // independent status is switched on its own and has to be set even when it was saved as
        // inactive.
        if (active || corvax_status_is_independent(status))
            corvax_status_set_active_with_attrs_list(status, active, attrs);
        g_list_free(attrs);
    }
}

// Reverses the steps of account_to_xml(): trim, decode base64, unprotect, check, store. A failure
// at any step leaves the account without a password, and corvax_account_connect() then asks for
// one if the protocol needs it.
void password_from_xml(CorvaxAccount *account, xmlnode *pw)
{
    if (g_strcmp0(xmlnode_get_attrib(pw, "protected"), "1") != 0) {
        /* Only sealed passwords are accepted: a clear one is dropped, not used. */
        corvax_debug_warning("account", "Ignoring an unprotected stored password for %s\n",
                             account->username);
        return;
    }
    char *b64 = xmlnode_get_data(pw);
    if (b64 == nullptr)
        return;
    g_strstrip(b64);
    gsize blob_len = 0;
    guchar *blob = g_base64_decode(b64, &blob_len);
    g_free(b64);
    if (blob == nullptr || blob_len == 0) {
        g_free(blob);
        return;
    }
    GError *error = nullptr;
    gsize len = 0;
    guint8 *clear = plat_unprotect_data(blob, blob_len, &len, &error);
    g_free(blob);
    if (clear == nullptr) {
        corvax_debug_warning("account", "The stored password of %s does not open (%s); "
                             "treating it as not stored\n",
                             account->username, error != nullptr ? error->message : "?");
        g_clear_error(&error);
        return;
    }
    // The unprotected bytes come with a length and are not treated as a terminated string. The
    // copy adds the terminator that the UTF-8 check and the setter rely on.
    char *password = g_strndup(reinterpret_cast<char *>(clear), len);
    memset(clear, 0, len);
    g_free(clear);
    // Bytes that are not valid UTF-8 are dropped silently, and the account is left without a
    // password.
    if (g_utf8_validate(password, -1, nullptr))
        corvax_account_set_password(account, password);
    memset(password, 0, strlen(password));
    g_free(password);
}

// Makes an account from its element, or returns null if the protocol or name is missing or blank.
// The result is not in the list yet; load_accounts() adds it. If the file names the same account
// twice, corvax_account_new() returns the one already listed and the second element is applied on
// top of it.
CorvaxAccount *account_from_xml(xmlnode *node)
{
    char *protocol = child_data(node, "protocol");
    char *name = child_data(node, "name");
    if (protocol == nullptr || name == nullptr || *protocol == '\0' || *name == '\0') {
        g_free(protocol);
        g_free(name);
        return nullptr;
    }
    CorvaxAccount *account = corvax_account_new(name, protocol);
    g_free(protocol);
    g_free(name);

    for (xmlnode *s = xmlnode_get_child(node, "settings"); s; s = xmlnode_get_next_twin(s))
        settings_from_xml(account, s);

    xmlnode *pw = xmlnode_get_child(node, "password");
    if (pw != nullptr) {
        // The element being there at all means the user chose to have the password remembered.
        // That choice is kept even when password_from_xml() then rejects the content.
        account->remember_pass = TRUE;
        password_from_xml(account, pw);
    }
    char *data;
    if ((data = child_data(node, "alias")) != nullptr) {
        corvax_account_set_alias(account, data);
        g_free(data);
    }
    if ((data = child_data(node, "userinfo")) != nullptr) {
        corvax_account_set_user_info(account, data);
        g_free(data);
    }
    if ((data = child_data(node, "buddyicon")) != nullptr) {
        corvax_account_set_buddy_icon_path(account, data);
        g_free(data);
    }
    xmlnode *statuses = xmlnode_get_child(node, "statuses");
    if (statuses != nullptr)
        statuses_from_xml(account, statuses);

    xmlnode *privacy = xmlnode_get_child(node, "privacy");
    if (privacy != nullptr) {
        const char *mode = xmlnode_get_attrib(privacy, "mode");
        if (mode != nullptr) {
            // The number is checked against the enum's range before the cast. An account with a
            // missing or unknown mode keeps the ALLOW_ALL set when it was created.
            int m = (int)g_ascii_strtoll(mode, nullptr, 10);
            if (m >= CORVAX_PRIVACY_ALLOW_ALL && m <= CORVAX_PRIVACY_ALLOW_BUDDYLIST)
                account->perm_deny = static_cast<CorvaxPrivacyType>(m);
        }
        // The text returned by xmlnode_get_data() passes into the list, which
        // corvax_account_destroy() frees with g_free. Only empty entries are freed here.
        for (xmlnode *p = xmlnode_get_child(privacy, "permit"); p; p = xmlnode_get_next_twin(p)) {
            char *who = xmlnode_get_data(p);
            if (who != nullptr && *who != '\0')
                account->permit = g_slist_append(account->permit, who);
            else
                g_free(who);
        }
        for (xmlnode *p = xmlnode_get_child(privacy, "block"); p; p = xmlnode_get_next_twin(p)) {
            char *who = xmlnode_get_data(p);
            if (who != nullptr && *who != '\0')
                account->deny = g_slist_append(account->deny, who);
            else
                g_free(who);
        }
    }
    xmlnode *err = xmlnode_get_child(node, "current_error");
    if (err != nullptr) {
        char *type = child_data(err, "type");
        char *desc = child_data(err, "description");
        if (type != nullptr) {
            int t = (int)g_ascii_strtoll(type, nullptr, 10);
            // An error type outside the known range is ignored along with its description. The
            // value is put in place directly, so no account-error-changed signal is sent for an
            // error that is merely being remembered.
            if (t >= 0 && t <= CORVAX_CONNECTION_ERROR_OTHER_ERROR) {
                auto *info = g_new0(CorvaxConnectionErrorInfo, 1);
                info->type = static_cast<CorvaxConnectionError>(t);
                info->description = g_strdup(desc != nullptr ? desc : "");
                priv_of(account)->current_error = info;
            }
        }
        g_free(type);
        g_free(desc);
    }
    return account;
}

// Reads the file once at start. accounts_loaded is set before reading, so that having no file
// still counts as loaded and the first account a user adds can be saved.
void load_accounts()
{
    accounts_loaded = TRUE;
    xmlnode *root = corvax_util_read_user_xml("accounts.xml", _("accounts"), "account");
    if (root == nullptr)
        return;
    // Covers both building and adding the accounts. Signals such as account-created and
    // account-added are still emitted; only saving and status reports are held back.
    loading = TRUE;
    for (xmlnode *c = xmlnode_get_child(root, "account"); c; c = xmlnode_get_next_twin(c)) {
        CorvaxAccount *account = account_from_xml(c);
        if (account != nullptr)
            corvax_accounts_add(account);
    }
    loading = FALSE;
    xmlnode_free(root);
}

/* Requests */

void request_info_free(RequestInfo *info)
{
    g_free(info->user);
    g_free(info);
}

// Looks a request up by number and returns null once it has been closed. Code that has called out
// to the UI uses this to learn whether its entry still exists.
RequestInfo *find_request(guint id)
{
    for (GList *l = requests; l; l = l->next) {
        auto *info = static_cast<RequestInfo *>(l->data);
        if (info->id == id)
            return info;
    }
    return nullptr;
}

// Called by the UI with the request id when the user accepts. Both callbacks are cleared before
// the chosen one runs, so a second click, or an accept followed by a deny, does nothing. A request
// without an accept callback is ignored altogether, signal included.
void request_auth_cb(void *data)
{
    RequestInfo *info = find_request(GPOINTER_TO_UINT(data));
    if (info == nullptr || info->auth_cb == nullptr)
        return;
    CorvaxAccountRequestAuthorizationCb cb = info->auth_cb;
    info->auth_cb = nullptr;
    info->deny_cb = nullptr;
    cb(info->userdata);
    corvax_signal_emit(corvax_accounts_get_handle(), "account-authorization-granted",
                       info->account, info->user);
}

// The refusing twin of request_auth_cb(), with the same rule that a request is answered once.
void request_deny_cb(void *data)
{
    RequestInfo *info = find_request(GPOINTER_TO_UINT(data));
    if (info == nullptr || info->deny_cb == nullptr)
        return;
    CorvaxAccountRequestAuthorizationCb cb = info->deny_cb;
    info->auth_cb = nullptr;
    info->deny_cb = nullptr;
    cb(info->userdata);
    corvax_signal_emit(corvax_accounts_get_handle(), "account-authorization-denied",
                       info->account, info->user);
}

} // namespace

/* Internal */

void corvax_accounts_schedule_save(void)
{
    schedule_save();
}

// Replaces the remembered error. The new one is in place before the signal goes out, so a handler
// that asks for the current error gets it. The old one is freed right after the signal, so
// handlers may read it but must not keep it.
void corvax_account_set_current_error_internal(CorvaxAccount *account, CorvaxConnectionError type,
                                               const char *description)
{
    g_return_if_fail(account != NULL);
    AccountPriv *priv = priv_of(account);
    CorvaxConnectionErrorInfo *old = priv->current_error;
    CorvaxConnectionErrorInfo *info = g_new0(CorvaxConnectionErrorInfo, 1);
    info->type = type;
    info->description = g_strdup(description != nullptr ? description : "");
    priv->current_error = info;
    corvax_signal_emit(corvax_accounts_get_handle(), "account-error-changed", account, old, info);
    if (old != nullptr) {
        g_free(old->description);
        g_free(old);
    }
    schedule_save();
}

// Passes a status change on to the UI, the signal, the protocol and the save, in that order.
// During loading it does nothing, which keeps restored statuses from reaching the protocol.
void corvax_account_status_changed_internal(CorvaxAccount *account, CorvaxStatus *old_status,
                                            CorvaxStatus *new_status)
{
    if (loading)
        return;
    if (account_ui_ops != nullptr && account_ui_ops->status_changed != nullptr)
        account_ui_ops->status_changed(account, new_status);
    // When an independent status only changes its own state, old and new can be the same object
    // and no signal is sent. The UI callback above and the protocol below are told either way.
    if (old_status != new_status || corvax_status_is_exclusive(new_status))
        corvax_signal_emit(corvax_accounts_get_handle(), "account-status-changed", account,
                           old_status, new_status);
    corvax_vexo_change_account_status(account, old_status, new_status);
    schedule_save();
}

/* Accounts */

CorvaxAccount *corvax_account_new(const char *username, const char *protocol_id)
{
    g_return_val_if_fail(username != NULL, NULL);
    g_return_val_if_fail(protocol_id != NULL, NULL);

    // Asking for an account that is already listed returns the existing one, so callers cannot
    // assume they got a fresh object. Accounts that were created but not yet added are not found
    // here.
    CorvaxAccount *account = corvax_accounts_find(username, protocol_id);
    if (account != nullptr)
        return account;

    account = g_new0(CorvaxAccount, 1);
    account->priv = new AccountPriv();
    account->username = g_strdup(username);
    account->protocol_id = g_strdup(protocol_id);
    account->settings = new_settings_table();
    account->ui_settings = g_hash_table_new_full(g_str_hash, g_str_equal, g_free,
                                                 (GDestroyNotify)g_hash_table_destroy);
    account->perm_deny = CORVAX_PRIVACY_ALLOW_ALL;
    // Sent before the status types and the presence exist, so a handler must not use
    // account->presence yet.
    corvax_signal_emit(corvax_accounts_get_handle(), "account-created", account);

    // Without the protocol's plugin the account is still created, only with no status types. Its
    // settings and password thus survive a session in which the plugin is missing.
    CorvaxPlugin *vexo = corvax_find_vexo(protocol_id);
    CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
    if (info != nullptr && info->status_types != nullptr)
        corvax_account_set_status_types(account, info->status_types(account));

    // The old value is put back rather than FALSE, since load_accounts() also comes through here.
    // Clearing the flag would let saving start halfway through the file.
    gboolean was_loading = loading;
    loading = TRUE; /* the first status is no change to report */
    account->presence = corvax_presence_new_for_account(account);
    // The account starts as available if the protocol has such a status, otherwise as "offline" if
    // that exists. Being available does not connect it: that also takes the enabled flag, which is
    // off by default.
    CorvaxStatusType *t =
        corvax_account_get_status_type_with_primitive(account, CORVAX_STATUS_AVAILABLE);
    if (t != nullptr)
        corvax_presence_set_status_active(account->presence, corvax_status_type_get_id(t), TRUE);
    else if (corvax_presence_get_status(account->presence, "offline") != nullptr)
        corvax_presence_set_status_active(account->presence, "offline", TRUE);
    loading = was_loading;
    return account;
}

// Frees the account and everything it owns. It does not take the account out of the list, so the
// caller must have done that; corvax_accounts_delete() and corvax_accounts_uninit() both do. The
// signal comes first, while all fields can still be read.
void corvax_account_destroy(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    corvax_debug_info("account", "Destroying account %p\n", (void *)account);
    corvax_signal_emit(corvax_accounts_get_handle(), "account-destroying", account);

    // The connection goes before the account's data, because closing it can still use the account.
    // Open requests and notices follow, so that none is left to be answered for a freed account.
    if (account->gc != nullptr)
        corvax_connection_destroy(account->gc);
    corvax_account_request_close_with_account(account);
    corvax_request_close_with_handle(account);
    corvax_notify_close_with_handle(account);

    // Conversations are not closed here, only detached, so they do not keep a pointer to freed
    // memory.
    for (GList *l = corvax_get_conversations(); l; l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        if (corvax_conversation_get_account(conv) == account)
            corvax_conversation_set_account(conv, nullptr);
    }

    g_free(account->username);
    g_free(account->alias);
    if (account->password != nullptr) {
        memset(account->password, 0, strlen(account->password));
        g_free(account->password);
    }
    g_free(account->user_info);
    g_free(account->buddy_icon_path);
    g_free(account->protocol_id);
    g_hash_table_destroy(account->settings);
    g_hash_table_destroy(account->ui_settings);
    g_slist_free_full(account->permit, g_free);
    g_slist_free_full(account->deny, g_free);
    // The presence is destroyed before the status types, since its statuses refer to those types.
    if (account->presence != nullptr)
        corvax_presence_destroy(account->presence);
    g_list_free_full(account->status_types, [](gpointer t) {
        corvax_status_type_destroy(static_cast<CorvaxStatusType *>(t));
    });
    AccountPriv *priv = priv_of(account);
    if (priv->current_error != nullptr) {
        g_free(priv->current_error->description);
        g_free(priv->current_error);
    }
    delete priv;
    g_free(account);
}

void corvax_account_set_register_callback(CorvaxAccount *account, CorvaxAccountRegistrationCb cb,
                                          void *user_data)
{
    g_return_if_fail(account != NULL);
    /* Registration of new accounts on a server is not offered by this system's protocols. */
    if (cb != nullptr)
        corvax_debug_info("account", "Registration callback set for %s\n", account->username);
}

void corvax_account_register(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    corvax_debug_info("account", "Registering account %s\n", account->username);
    corvax_connection_new(account, TRUE, corvax_account_get_password(account));
}

void corvax_account_unregister(CorvaxAccount *account, CorvaxAccountUnregistrationCb cb,
                               void *user_data)
{
    g_return_if_fail(account != NULL);
    corvax_debug_info("account", "Unregistering account %s\n", account->username);
    corvax_connection_new_unregister(account, corvax_account_get_password(account), cb,
                                     user_data);
}

namespace {

// Answer to the password question. The dialog may have been open for a while, so the account is
// first looked for in the list and the answer is ignored if it has been removed. An empty entry
// gives an error message and no connection.
void request_password_ok(CorvaxAccount *account, const char *entry)
{
    if (g_list_find(accounts, account) == nullptr)
        return;
    if (entry == nullptr || *entry == '\0') {
        corvax_notify_error(account, nullptr, _("Password is required to sign on."), nullptr);
        return;
    }
    corvax_account_set_password(account, entry);
    corvax_connection_new(account, FALSE, entry);
}

void request_password_cancel(CorvaxAccount *account, const char *)
{
    if (g_list_find(accounts, account) == nullptr)
        return;
    /* Cancelling the question means the member does not want to sign on now. */
    corvax_account_set_enabled(account, corvax_core_get_ui(), FALSE);
}

} // namespace

// The account serves as the handle of the dialog, which is what lets corvax_account_destroy()
// close it through corvax_request_close_with_handle().
void corvax_account_request_password(CorvaxAccount *account, GCallback ok_cb, GCallback cancel_cb,
                                     void *user_data)
{
    g_return_if_fail(account != NULL);
    char *primary = g_strdup_printf(_("Enter password for %s (%s)"),
                                    corvax_account_get_username(account),
                                    corvax_account_get_protocol_name(account));
    corvax_request_input(account, _("Enter Password"), primary, nullptr, nullptr, FALSE, TRUE,
                         nullptr, _("OK"), ok_cb, _("Cancel"), cancel_cb, account, nullptr,
                         nullptr, user_data);
    g_free(primary);
}

// Starts a connection if the account is enabled for the running UI, its protocol plugin is there
// and it is not already connected or connecting. Calling it again for a connected account
// therefore does nothing. When the password is asked for, the connection is made later by
// request_password_ok().
void corvax_account_connect(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    const char *username = corvax_account_get_username(account);
    if (!corvax_account_get_enabled(account, corvax_core_get_ui())) {
        corvax_debug_info("account", "Account %s not enabled, not connecting.\n", username);
        return;
    }
    CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(account));
    if (vexo == nullptr) {
        char *message = g_strdup_printf(_("Missing protocol plugin for %s"), username);
        corvax_notify_error(account, _("Connection Error"), message, nullptr);
        g_free(message);
        return;
    }
    if (!corvax_account_is_disconnected(account))
        return;
    corvax_debug_info("account", "Connecting to account %s.\n", username);
    CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(vexo);
    const char *password = corvax_account_get_password(account);
    // The question is put only when the password is missing and the protocol has set neither the
    // "no password" nor the "optional" flag. If either flag is set, the connection is tried with
    // the empty password.
    if ((password == nullptr || *password == '\0') && info != nullptr &&
        !(info->options & OPT_PROTO_NO_PASSWORD) && !(info->options & OPT_PROTO_PASSWORD_OPTIONAL))
        corvax_account_request_password(account, G_CALLBACK(request_password_ok),
                                        G_CALLBACK(request_password_cancel), account);
    else
        corvax_connection_new(account, FALSE, password);
}

// Closes the connection and, unless the password is to be remembered, forgets it, so the next
// sign-on asks again. The disconnecting flag stops a nested call, made while the connection is
// being destroyed, from destroying it twice.
void corvax_account_disconnect(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    if (corvax_account_is_disconnected(account) || account->disconnecting)
        return;
    corvax_debug_info("account", "Disconnecting account %s (%p)\n", account->username,
                      (void *)account);
    account->disconnecting = TRUE;
    corvax_connection_destroy(account->gc);
    if (!corvax_account_get_remember_password(account))
        corvax_account_set_password(account, nullptr);
    account->disconnecting = FALSE;
}

/* Account requests */

void corvax_account_notify_added(CorvaxAccount *account, const char *remote_user, const char *id,
                                 const char *alias, const char *message)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(remote_user != NULL);
    if (account_ui_ops != nullptr && account_ui_ops->notify_added != nullptr)
        account_ui_ops->notify_added(account, remote_user, id, alias, message);
}

void corvax_account_request_add(CorvaxAccount *account, const char *remote_user, const char *id,
                                const char *alias, const char *message)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(remote_user != NULL);
    if (account_ui_ops != nullptr && account_ui_ops->request_add != nullptr)
        account_ui_ops->request_add(account, remote_user, id, alias, message);
}

// Asks whether a remote user may be authorized. Signal handlers can settle it first by ignoring,
// accepting or denying, and then the UI is not involved. Any other answer leads to the UI. Returns
// the UI's handle while the question is open, or null if it was settled, ignored or could not be
// shown.
void *corvax_account_request_authorization(CorvaxAccount *account, const char *remote_user,
                                           const char *id, const char *alias,
                                           const char *message, gboolean on_list,
                                           CorvaxAccountRequestAuthorizationCb auth_cb,
                                           CorvaxAccountRequestAuthorizationCb deny_cb,
                                           void *user_data)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(remote_user != NULL, NULL);

    int answer = GPOINTER_TO_INT(corvax_signal_emit_return_1(
        corvax_accounts_get_handle(), "account-authorization-requested", account, remote_user,
        message));
    if (answer == CORVAX_ACCOUNT_RESPONSE_IGNORE)
        return nullptr;
    if (answer == CORVAX_ACCOUNT_RESPONSE_ACCEPT) {
        if (auth_cb != nullptr)
            auth_cb(user_data);
        return nullptr;
    }
    if (answer == CORVAX_ACCOUNT_RESPONSE_DENY) {
        if (deny_cb != nullptr)
            deny_cb(user_data);
        return nullptr;
    }
    if (account_ui_ops == nullptr || account_ui_ops->request_authorize == nullptr)
        return nullptr;

    auto *info = g_new0(RequestInfo, 1);
    info->id = next_request_id++;
    info->type = CORVAX_ACCOUNT_REQUEST_AUTHORIZATION;
    info->account = account;
    info->auth_cb = auth_cb;
    info->deny_cb = deny_cb;
    info->userdata = user_data;
    info->user = g_strdup(remote_user);
    // Listed before the UI is called, because the UI may answer at once from inside that call and
    // request_auth_cb() must be able to find the entry.
    requests = g_list_append(requests, info);
    guint rid = info->id;
    void *handle = account_ui_ops->request_authorize(account, remote_user, id, alias, message,
                                                     on_list, request_auth_cb, request_deny_cb,
                                                     GUINT_TO_POINTER(rid));
    // The entry may have been freed during the UI call, so the old pointer is replaced by a fresh
    // search for the id.
    info = find_request(rid);
    if (info == nullptr)
        return nullptr; /* answered and closed from inside the UI call */
    // A null handle means the UI did not take the question. The entry is discarded without running
    // either callback.
    if (handle == nullptr) {
        requests = g_list_remove(requests, info);
        request_info_free(info);
        return nullptr;
    }
    info->ui_handle = handle;
    return handle;
}

// Withdraws all open questions of one account without answering them. The entries are gathered
// first, so that the main list can change while the UI closes its windows.
void corvax_account_request_close_with_account(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    GList *mine = nullptr;
    for (GList *l = requests; l; l = l->next) {
        auto *info = static_cast<RequestInfo *>(l->data);
        if (info->account == account)
            mine = g_list_prepend(mine, info);
    }
    for (GList *l = mine; l; l = l->next) {
        auto *info = static_cast<RequestInfo *>(l->data);
        // Off the list before the UI is told: if closing the window leads to
        // corvax_account_request_close() with the same handle, the entry is no longer found and is
        // not freed a second time.
        requests = g_list_remove(requests, info);
        if (info->ui_handle != nullptr && account_ui_ops != nullptr &&
            account_ui_ops->close_account_request != nullptr)
            account_ui_ops->close_account_request(info->ui_handle);
        request_info_free(info);
    }
    g_list_free(mine);
}

// For a question the UI has finished with. It drops the entry and does not call the UI back. The
// next link is read before the removal, since the current one is freed by it.
void corvax_account_request_close(void *ui_handle)
{
    g_return_if_fail(ui_handle != NULL);
    for (GList *l = requests; l;) {
        auto *info = static_cast<RequestInfo *>(l->data);
        l = l->next;
        if (info->ui_handle == ui_handle) {
            requests = g_list_remove(requests, info);
            request_info_free(info);
        }
    }
}

void corvax_account_request_change_password(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    corvax_notify_info(account, nullptr, _("Changing the password is done on the world's web site."),
                       nullptr);
}

void corvax_account_request_change_user_info(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    corvax_notify_info(account, nullptr, _("The profile is edited on the world's web site."),
                       nullptr);
}

/* Setters */

void corvax_account_set_username(CorvaxAccount *account, const char *username)
{
    g_return_if_fail(account != NULL);
    g_free(account->username);
    account->username = g_strdup(username);
    schedule_save();
    corvax_blist_schedule_save();
}

// Stores a copy and schedules a save; null clears the password. Whether the password reaches the
// file is decided later by remember_pass in account_to_xml().
void corvax_account_set_password(CorvaxAccount *account, const char *password)
{
    g_return_if_fail(account != NULL);
    if (account->password != nullptr) {
        memset(account->password, 0, strlen(account->password));
        g_free(account->password);
    }
    account->password = g_strdup(password);
    schedule_save();
}

// An empty alias is stored as null, so the rest of the code has to test only for null. Setting the
// same alias again is no change: no signal, no save. The old string lives until the signal has
// been sent, because handlers receive it.
void corvax_account_set_alias(CorvaxAccount *account, const char *alias)
{
    g_return_if_fail(account != NULL);
    if (alias != nullptr && *alias == '\0')
        alias = nullptr;
    if (g_strcmp0(account->alias, alias) == 0)
        return;
    char *old = account->alias;
    account->alias = g_strdup(alias);
    corvax_signal_emit(corvax_accounts_get_handle(), "account-alias-changed", account, old);
    g_free(old);
    schedule_save();
}

// The text is kept locally in any case. account-setting-info is sent each time, while the protocol
// call and account-set-info follow only when the account is connected.
void corvax_account_set_user_info(CorvaxAccount *account, const char *user_info)
{
    g_return_if_fail(account != NULL);
    g_free(account->user_info);
    account->user_info = g_strdup(user_info);
    corvax_signal_emit(corvax_accounts_get_handle(), "account-setting-info", account, user_info);
    CorvaxConnection *gc = account->gc;
    if (gc != nullptr && corvax_connection_get_state(gc) == CORVAX_CONNECTED) {
        CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo);
        if (info != nullptr && info->set_info != nullptr)
            info->set_info(gc, user_info);
        corvax_signal_emit(corvax_accounts_get_handle(), "account-set-info", account, user_info);
    }
    schedule_save();
}

void corvax_account_set_buddy_icon_path(CorvaxAccount *account, const char *path)
{
    g_return_if_fail(account != NULL);
    g_free(account->buddy_icon_path);
    account->buddy_icon_path = g_strdup(path);
    schedule_save();
}

void corvax_account_set_protocol_id(CorvaxAccount *account, const char *protocol_id)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(protocol_id != NULL);
    g_free(account->protocol_id);
    account->protocol_id = g_strdup(protocol_id);
    schedule_save();
}

// Records the connection without taking it over or touching the one recorded before. Null means
// the account has none, and corvax_account_is_disconnected() relies on that.
void corvax_account_set_connection(CorvaxAccount *account, CorvaxConnection *gc)
{
    g_return_if_fail(account != NULL);
    account->gc = gc;
}

// Turning this off leaves the password in memory for the running session. The next save omits it,
// and corvax_account_disconnect() then clears it.
void corvax_account_set_remember_password(CorvaxAccount *account, gboolean value)
{
    g_return_if_fail(account != NULL);
    account->remember_pass = value;
    schedule_save();
}

void corvax_account_set_check_mail(CorvaxAccount *account, gboolean value)
{
    corvax_account_set_bool(account, "check-mail", value);
}

// Sets the "auto-login" flag of one UI and, if that UI is the running one, connects or disconnects
// to match. For another UI only the flag and the signal change.
void corvax_account_set_enabled(CorvaxAccount *account, const char *ui, gboolean value)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(ui != NULL);
    // Brought to exactly TRUE or FALSE, because it is compared with the stored flag below. A
    // caller passing 2 would otherwise look like a change from TRUE.
    value = value != FALSE;
    gboolean was = corvax_account_get_enabled(account, ui);
    corvax_account_set_ui_bool(account, ui, "auto-login", value);
    if (was != value)
        corvax_signal_emit(corvax_accounts_get_handle(),
                           value ? "account-enabled" : "account-disabled", account);
    if (g_strcmp0(ui, corvax_core_get_ui()) != 0)
        return;
    CorvaxConnection *gc = account->gc;
    // A connection that is already going down is left to finish; the new flag is stored all the
    // same.
    if (gc != nullptr && gc->wants_to_die)
        return;
    // Enabling connects only if the chosen status is an online one. An account enabled while set
    // to offline waits until its status changes.
    if (value && corvax_presence_is_online(account->presence))
        corvax_account_connect(account);
    else if (!value && !corvax_account_is_disconnected(account))
        corvax_account_disconnect(account);
}

// attrs alternates ids and values and stays with the caller. Setting an exclusive status to
// inactive has no effect of its own, since it ends when another one becomes active.
void corvax_account_set_status_list(CorvaxAccount *account, const char *status_id,
                                    gboolean active, GList *attrs)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(status_id != NULL);
    CorvaxStatus *status = corvax_account_get_status(account, status_id);
    if (status == nullptr) {
        corvax_debug_error("account", "Invalid status ID '%s' for account %s (%s)\n", status_id,
                           account->username, account->protocol_id);
        return;
    }
    if (active || corvax_status_is_independent(status))
        corvax_status_set_active_with_attrs_list(status, active, attrs);
    /* Independent statuses are not reported through the exclusive change above. */
    schedule_save();
}

// Turns the arguments after active, pairs of id and value ended by a null id, into the list
// corvax_account_set_status_list() takes. Without the closing null the loop would read past the
// arguments.
void corvax_account_set_status(CorvaxAccount *account, const char *status_id, gboolean active, ...)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(status_id != NULL);
    CorvaxStatus *status = corvax_account_get_status(account, status_id);
    GList *attrs = nullptr;
    va_list args;
    va_start(args, active);
    const char *id;
    while ((id = va_arg(args, const char *)) != nullptr) {
        attrs = g_list_append(attrs, const_cast<char *>(id));
        // The declared type of the attribute decides how the next argument is read, because a
        // variadic call carries no types. Anything that is not a string is taken as an int and
        // packed into a pointer.
        CorvaxValue *v = status != nullptr ? corvax_status_get_attr_value(status, id) : nullptr;
        if (v != nullptr && corvax_value_get_type(v) != CORVAX_TYPE_STRING)
            attrs = g_list_append(attrs, GINT_TO_POINTER(va_arg(args, int)));
        else
            attrs = g_list_append(attrs, const_cast<char *>(va_arg(args, const char *)));
    }
    va_end(args);
    corvax_account_set_status_list(account, status_id, active, attrs);
    g_list_free(attrs);
}

void corvax_account_set_public_alias(CorvaxAccount *account, const char *alias,
                                     CorvaxSetPublicAliasSuccessCallback success_cb,
                                     CorvaxSetPublicAliasFailureCallback failure_cb)
{
    g_return_if_fail(account != NULL);
    /* No protocol of this system publishes an alias; say so rather than pretend. */
    if (failure_cb != nullptr)
        failure_cb(account, _("This protocol does not support setting a public alias."));
}

// Empties only the account's own settings. Those kept per UI stay, among them the "auto-login"
// flag, so a cleared account remains enabled.
void corvax_account_clear_settings(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    g_hash_table_remove_all(account->settings);
    schedule_save();
}

void corvax_account_remove_setting(CorvaxAccount *account, const char *setting)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(setting != NULL);
    g_hash_table_remove(account->settings, setting);
    schedule_save();
}

void corvax_account_set_int(CorvaxAccount *account, const char *name, int value)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(name != NULL);
    auto *s = new Setting{SettingType::Int};
    s->i = value;
    put_setting(account->settings, name, s);
    schedule_save();
}

// Copies the value. A null is stored as such, and corvax_account_get_string() then returns null
// and not the caller's default.
void corvax_account_set_string(CorvaxAccount *account, const char *name, const char *value)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(name != NULL);
    auto *s = new Setting{SettingType::String};
    s->s = g_strdup(value);
    put_setting(account->settings, name, s);
    schedule_save();
}

void corvax_account_set_bool(CorvaxAccount *account, const char *name, gboolean value)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(name != NULL);
    auto *s = new Setting{SettingType::Bool};
    s->b = value != FALSE;
    put_setting(account->settings, name, s);
    schedule_save();
}

// Works like corvax_account_set_int(), but in the table of the given UI, which is made on first
// use. The same name can hold different values for two UIs and for the account itself.
void corvax_account_set_ui_int(CorvaxAccount *account, const char *ui, const char *name, int value)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(ui != NULL);
    g_return_if_fail(name != NULL);
    auto *s = new Setting{SettingType::Int};
    s->i = value;
    put_setting(ui_table(account, ui, TRUE), name, s);
    schedule_save();
}

void corvax_account_set_ui_string(CorvaxAccount *account, const char *ui, const char *name,
                                  const char *value)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(ui != NULL);
    g_return_if_fail(name != NULL);
    auto *s = new Setting{SettingType::String};
    s->s = g_strdup(value);
    put_setting(ui_table(account, ui, TRUE), name, s);
    schedule_save();
}

void corvax_account_set_ui_bool(CorvaxAccount *account, const char *ui, const char *name,
                                gboolean value)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(ui != NULL);
    g_return_if_fail(name != NULL);
    auto *s = new Setting{SettingType::Bool};
    s->b = value != FALSE;
    put_setting(ui_table(account, ui, TRUE), name, s);
    schedule_save();
}

/* Getters */

gboolean corvax_account_is_connected(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, FALSE);
    return account->gc != nullptr && corvax_connection_get_state(account->gc) == CORVAX_CONNECTED;
}

gboolean corvax_account_is_connecting(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, FALSE);
    return account->gc != nullptr && corvax_connection_get_state(account->gc) == CORVAX_CONNECTING;
}

// Having no connection counts as disconnected, and so does a null account. A caller that gets
// FALSE can therefore rely on account->gc being set.
gboolean corvax_account_is_disconnected(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, TRUE);
    return account->gc == nullptr ||
           corvax_connection_get_state(account->gc) == CORVAX_DISCONNECTED;
}

const char *corvax_account_get_username(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    return account->username;
}

const char *corvax_account_get_password(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    return account->password;
}

const char *corvax_account_get_alias(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    return account->alias;
}

const char *corvax_account_get_user_info(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    return account->user_info;
}

const char *corvax_account_get_buddy_icon_path(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    return account->buddy_icon_path;
}

const char *corvax_account_get_protocol_id(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    return account->protocol_id;
}

// Falls back to a translated "Unknown" when the plugin is missing or has no name, so the result
// can go straight into a message.
const char *corvax_account_get_protocol_name(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    CorvaxPlugin *p = corvax_find_vexo(account->protocol_id);
    const char *name = p != nullptr ? corvax_plugin_get_name(p) : nullptr;
    return name != nullptr ? name : _("Unknown");
}

CorvaxConnection *corvax_account_get_connection(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    return account->gc;
}

// Picks the user's own alias first, then the name the connection reports, and last the username.
// The connection's name is thus only seen while a connection exists.
const char *corvax_account_get_name_for_display(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    if (account->alias != nullptr)
        return account->alias;
    if (account->gc != nullptr) {
        const char *dn = corvax_connection_get_display_name(account->gc);
        if (dn != nullptr)
            return dn;
    }
    return account->username;
}

gboolean corvax_account_get_remember_password(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, FALSE);
    return account->remember_pass;
}

gboolean corvax_account_get_check_mail(const CorvaxAccount *account)
{
    return corvax_account_get_bool(account, "check-mail", FALSE);
}

gboolean corvax_account_get_enabled(const CorvaxAccount *account, const char *ui)
{
    g_return_val_if_fail(account != NULL, FALSE);
    g_return_val_if_fail(ui != NULL, FALSE);
    return corvax_account_get_ui_bool(account, ui, "auto-login", FALSE);
}

CorvaxPresence *corvax_account_get_presence(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    return account->presence;
}

CorvaxStatus *corvax_account_get_active_status(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    return corvax_presence_get_active_status(account->presence);
}

CorvaxStatus *corvax_account_get_status(const CorvaxAccount *account, const char *status_id)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(status_id != NULL, NULL);
    return corvax_presence_get_status(account->presence, status_id);
}

// Searches the types the protocol gave the account, not its current statuses, so it also works
// before the presence has been created.
CorvaxStatusType *corvax_account_get_status_type(const CorvaxAccount *account, const char *id)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(id != NULL, NULL);
    for (GList *l = account->status_types; l; l = l->next) {
        auto *t = static_cast<CorvaxStatusType *>(l->data);
        if (g_strcmp0(corvax_status_type_get_id(t), id) == 0)
            return t;
    }
    return nullptr;
}

// Several types may share a primitive; the first one in the protocol's order wins.
// corvax_account_new() uses this to choose the starting status.
CorvaxStatusType *corvax_account_get_status_type_with_primitive(const CorvaxAccount *account,
                                                                CorvaxStatusPrimitive primitive)
{
    g_return_val_if_fail(account != NULL, NULL);
    for (GList *l = account->status_types; l; l = l->next) {
        auto *t = static_cast<CorvaxStatusType *>(l->data);
        if (corvax_status_type_get_primitive(t) == primitive)
            return t;
    }
    return nullptr;
}

GList *corvax_account_get_status_types(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    return account->status_types;
}

// Takes over the list and its elements and destroys the previous ones. The caller must not free
// what it passed in.
void corvax_account_set_status_types(CorvaxAccount *account, GList *status_types)
{
    g_return_if_fail(account != NULL);
    g_list_free_full(account->status_types, [](gpointer t) {
        corvax_status_type_destroy(static_cast<CorvaxStatusType *>(t));
    });
    account->status_types = status_types;
}

gboolean corvax_account_is_status_active(const CorvaxAccount *account, const char *status_id)
{
    g_return_val_if_fail(account != NULL, FALSE);
    g_return_val_if_fail(status_id != NULL, FALSE);
    return corvax_presence_is_status_active(account->presence, status_id);
}

namespace {

// Common part of the typed getters. A missing table, a missing name and a value of another type
// all give null, so each of them ends in the caller's default. An int stored as "port", for
// example, is not visible to corvax_account_get_string().
const Setting *lookup(GHashTable *table, const char *name, SettingType type)
{
    if (table == nullptr)
        return nullptr;
    auto *s = static_cast<const Setting *>(g_hash_table_lookup(table, name));
    if (s == nullptr || s->type != type)
        return nullptr;
    return s;
}

} // namespace

int corvax_account_get_int(const CorvaxAccount *account, const char *name, int default_value)
{
    g_return_val_if_fail(account != NULL, default_value);
    g_return_val_if_fail(name != NULL, default_value);
    const Setting *s = lookup(account->settings, name, SettingType::Int);
    return s != nullptr ? s->i : default_value;
}

// The result points into the settings table and is not a copy. It must be copied if it is needed
// after the setting may have been changed or removed.
const char *corvax_account_get_string(const CorvaxAccount *account, const char *name,
                                      const char *default_value)
{
    g_return_val_if_fail(account != NULL, default_value);
    g_return_val_if_fail(name != NULL, default_value);
    const Setting *s = lookup(account->settings, name, SettingType::String);
    return s != nullptr ? s->s : default_value;
}

gboolean corvax_account_get_bool(const CorvaxAccount *account, const char *name,
                                 gboolean default_value)
{
    g_return_val_if_fail(account != NULL, default_value);
    g_return_val_if_fail(name != NULL, default_value);
    const Setting *s = lookup(account->settings, name, SettingType::Bool);
    return s != nullptr ? s->b : default_value;
}

int corvax_account_get_ui_int(const CorvaxAccount *account, const char *ui, const char *name,
                              int default_value)
{
    g_return_val_if_fail(account != NULL, default_value);
    g_return_val_if_fail(ui != NULL, default_value);
    g_return_val_if_fail(name != NULL, default_value);
    const Setting *s = lookup(static_cast<GHashTable *>(g_hash_table_lookup(account->ui_settings, ui)),
                              name, SettingType::Int);
    return s != nullptr ? s->i : default_value;
}

const char *corvax_account_get_ui_string(const CorvaxAccount *account, const char *ui,
                                         const char *name, const char *default_value)
{
    g_return_val_if_fail(account != NULL, default_value);
    g_return_val_if_fail(ui != NULL, default_value);
    g_return_val_if_fail(name != NULL, default_value);
    const Setting *s = lookup(static_cast<GHashTable *>(g_hash_table_lookup(account->ui_settings, ui)),
                              name, SettingType::String);
    return s != nullptr ? s->s : default_value;
}

gboolean corvax_account_get_ui_bool(const CorvaxAccount *account, const char *ui, const char *name,
                                    gboolean default_value)
{
    g_return_val_if_fail(account != NULL, default_value);
    g_return_val_if_fail(ui != NULL, default_value);
    g_return_val_if_fail(name != NULL, default_value);
    const Setting *s = lookup(static_cast<GHashTable *>(g_hash_table_lookup(account->ui_settings, ui)),
                              name, SettingType::Bool);
    return s != nullptr ? s->b : default_value;
}

CorvaxPrivacyType corvax_account_get_privacy_type(const CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, CORVAX_PRIVACY_ALLOW_ALL);
    return account->perm_deny;
}

// Refuses values outside the enum, by the same limits that are applied when the file is read.
void corvax_account_set_privacy_type(CorvaxAccount *account, CorvaxPrivacyType type)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(type >= CORVAX_PRIVACY_ALLOW_ALL && type <= CORVAX_PRIVACY_ALLOW_BUDDYLIST);
    account->perm_deny = type;
    schedule_save();
}

/* Buddy-list operations through the protocol */

namespace {

// Gives the protocol's table of operations only while the account is fully connected, so changes
// made offline or during sign-on are not sent to the server. gc_out is written only when there is
// a live connection, hence callers start with null. Each operation in the table may itself be null
// and needs its own check.
CorvaxPluginProtocolInfo *connected_vexo(CorvaxAccount *account, CorvaxConnection **gc_out)
{
    CorvaxConnection *gc = corvax_account_get_connection(account);
    if (gc == nullptr || corvax_connection_get_state(gc) != CORVAX_CONNECTED)
        return nullptr;
    *gc_out = gc;
    return gc->vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo) : nullptr;
}

} // namespace

void corvax_account_add_buddy(CorvaxAccount *account, CorvaxBuddy *buddy)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(buddy != NULL);
    CorvaxConnection *gc = nullptr;
    CorvaxPluginProtocolInfo *info = connected_vexo(account, &gc);
    if (info != nullptr && info->add_buddy != nullptr)
        info->add_buddy(gc, buddy, corvax_buddy_get_group(buddy));
}

void corvax_account_add_buddy_with_invite(CorvaxAccount *account, CorvaxBuddy *buddy,
                                          const char *message)
{
    corvax_account_add_buddy(account, buddy);
}

// Sends many buddies in one call if the protocol can take them, otherwise one by one. The groups
// list is built in step with buddies, so the nth group belongs to the nth buddy. It is freed here
// after use, which means the protocol must not keep it.
void corvax_account_add_buddies(CorvaxAccount *account, GList *buddies)
{
    g_return_if_fail(account != NULL);
    CorvaxConnection *gc = nullptr;
    CorvaxPluginProtocolInfo *info = connected_vexo(account, &gc);
    if (info == nullptr)
        return;
    GList *groups = nullptr;
    for (GList *l = buddies; l; l = l->next)
        groups = g_list_append(groups, corvax_buddy_get_group(static_cast<CorvaxBuddy *>(l->data)));
    if (info->add_buddies != nullptr)
        info->add_buddies(gc, buddies, groups);
    else if (info->add_buddy != nullptr)
        for (GList *b = buddies, *g = groups; b && g; b = b->next, g = g->next)
            info->add_buddy(gc, static_cast<CorvaxBuddy *>(b->data),
                            static_cast<CorvaxGroup *>(g->data));
    g_list_free(groups);
}

void corvax_account_remove_buddy(CorvaxAccount *account, CorvaxBuddy *buddy, CorvaxGroup *group)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(buddy != NULL);
    CorvaxConnection *gc = nullptr;
    CorvaxPluginProtocolInfo *info = connected_vexo(account, &gc);
    if (info != nullptr && info->remove_buddy != nullptr)
        info->remove_buddy(gc, buddy, group);
}

void corvax_account_remove_buddies(CorvaxAccount *account, GList *buddies, GList *groups)
{
    g_return_if_fail(account != NULL);
    CorvaxConnection *gc = nullptr;
    CorvaxPluginProtocolInfo *info = connected_vexo(account, &gc);
    if (info == nullptr)
        return;
    if (info->remove_buddies != nullptr) {
        info->remove_buddies(gc, buddies, groups);
        return;
    }
    // The two lists are walked together and the walk ends with the shorter one: three buddies with
    // two groups remove only the first two.
    for (GList *b = buddies, *g = groups; b && g; b = b->next, g = g->next)
        corvax_account_remove_buddy(account, static_cast<CorvaxBuddy *>(b->data),
                                    static_cast<CorvaxGroup *>(g->data));
}

void corvax_account_remove_group(CorvaxAccount *account, CorvaxGroup *group)
{
    g_return_if_fail(account != NULL);
    g_return_if_fail(group != NULL);
    CorvaxConnection *gc = nullptr;
    CorvaxPluginProtocolInfo *info = connected_vexo(account, &gc);
    if (info != nullptr && info->remove_group != nullptr)
        info->remove_group(gc, group);
}

// The stored password is replaced whether or not there is a connection; the protocol is told only
// when there is one and it offers the operation.
void corvax_account_change_password(CorvaxAccount *account, const char *orig_pw,
                                    const char *new_pw)
{
    g_return_if_fail(account != NULL);
    corvax_account_set_password(account, new_pw);
    CorvaxConnection *gc = nullptr;
    CorvaxPluginProtocolInfo *info = connected_vexo(account, &gc);
    if (info != nullptr && info->change_passwd != nullptr)
        info->change_passwd(gc, orig_pw, new_pw);
}

gboolean corvax_account_supports_offline_message(CorvaxAccount *account, CorvaxBuddy *buddy)
{
    g_return_val_if_fail(account != NULL, FALSE);
    g_return_val_if_fail(buddy != NULL, FALSE);
    CorvaxConnection *gc = nullptr;
    CorvaxPluginProtocolInfo *info = connected_vexo(account, &gc);
    return info != nullptr && info->offline_message != nullptr && info->offline_message(buddy);
}

const CorvaxConnectionErrorInfo *corvax_account_get_current_error(CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    return priv_of(account)->current_error;
}

// Does nothing, not even a signal, when no error is remembered. Otherwise handlers get the old
// error and a null new one, and the old one is freed once they have returned.
void corvax_account_clear_current_error(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    AccountPriv *priv = priv_of(account);
    CorvaxConnectionErrorInfo *old = priv->current_error;
    if (old == nullptr)
        return;
    priv->current_error = nullptr;
    corvax_signal_emit(corvax_accounts_get_handle(), "account-error-changed", account, old,
                       (CorvaxConnectionErrorInfo *)nullptr);
    g_free(old->description);
    g_free(old);
    schedule_save();
}

/* The accounts list */

void corvax_accounts_add(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    // Adding an account twice has no effect. This also covers a file with the same account in two
    // elements, where account_from_xml() returns the same pointer both times.
    if (g_list_find(accounts, account) != nullptr)
        return;
    accounts = g_list_append(accounts, account);
    schedule_save();
    corvax_signal_emit(corvax_accounts_get_handle(), "account-added", account);
}

// Takes the account off the list and closes its open questions, but keeps it alive. The caller
// still has to destroy it, as corvax_accounts_delete() does.
void corvax_accounts_remove(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    if (g_list_find(accounts, account) == nullptr)
        return;
    accounts = g_list_remove(accounts, account);
    schedule_save();
    corvax_account_request_close_with_account(account);
    corvax_signal_emit(corvax_accounts_get_handle(), "account-removed", account);
}

// Removes an account for good: signs it off, takes it off the list, clears away what refers to it,
// and frees it as the last step. Everything before that step still needs a valid account, so new
// clean-up belongs ahead of corvax_account_destroy().
void corvax_accounts_delete(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    /* Off the UI first, so nothing connects it again while it goes. */
    corvax_account_set_enabled(account, corvax_core_get_ui(), FALSE);
    corvax_notify_close_with_handle(account);
    corvax_request_close_with_handle(account);
    corvax_accounts_remove(account);

    /* Its buddies and chats go from the list. */
    CorvaxBlistNode *gnode = corvax_blist_get_root();
    while (gnode != nullptr) {
        // At each of the three levels the next node is read before the current one is handled,
        // because removing a buddy or chat takes its node out of the tree.
        CorvaxBlistNode *gnext = gnode->next;
        CorvaxBlistNode *cnode = gnode->child;
        while (cnode != nullptr) {
            CorvaxBlistNode *cnext = cnode->next;
            if (cnode->type == CORVAX_BLIST_CONTACT_NODE) {
                CorvaxBlistNode *bnode = cnode->child;
                while (bnode != nullptr) {
                    CorvaxBlistNode *bnext = bnode->next;
                    if (reinterpret_cast<CorvaxBuddy *>(bnode)->account == account)
                        corvax_blist_remove_buddy(reinterpret_cast<CorvaxBuddy *>(bnode));
                    bnode = bnext;
                }
            } else if (cnode->type == CORVAX_BLIST_CHAT_NODE &&
                       reinterpret_cast<CorvaxChat *>(cnode)->account == account) {
                corvax_blist_remove_chat(reinterpret_cast<CorvaxChat *>(cnode));
            }
            cnode = cnext;
        }
        gnode = gnext;
    }
    corvax_pounce_destroy_all_by_account(account);
    // A transfer left running would reach the protocol for an account that is gone.
    corvax_xfers_cancel_all_for_account(account);
    corvax_conversation_destroy_all_for_account(account);
    corvax_account_destroy(account);
}

// new_index is a position in the list as it was before the move, and the account lands in front of
// whatever stood there.
void corvax_accounts_reorder(CorvaxAccount *account, gint new_index)
{
    g_return_if_fail(account != NULL);
    GList *l = g_list_find(accounts, account);
    g_return_if_fail(l != NULL);
    gint index = g_list_position(accounts, l);
    // Taking the account out moves everything behind it up by one. With A, B, C, D, moving A from
    // 0 to 3 becomes an insertion at 2 into B, C, D and gives B, C, A, D. Moving D from 3 to 1
    // needs no correction and gives A, D, B, C.
    if (new_index > index)
        new_index--;
    accounts = g_list_delete_link(accounts, l);
    accounts = g_list_insert(accounts, account, new_index);
    schedule_save();
}

// Returns the list itself, not a copy. Callers must neither free nor change it, and must expect it
// to change when accounts are added or removed.
GList *corvax_accounts_get_all(void)
{
    return accounts;
}

// Builds a new list of the accounts enabled for the running UI, connected or not. The caller frees
// the list but not the accounts in it.
GList *corvax_accounts_get_all_active(void)
{
    GList *list = nullptr;
    for (GList *l = accounts; l; l = l->next) {
        auto *account = static_cast<CorvaxAccount *>(l->data);
        if (corvax_account_get_enabled(account, corvax_core_get_ui()))
            list = g_list_append(list, account);
    }
    return list;
}

// A null protocol matches accounts of any protocol, and the first hit in list order is returned.
// Both names are normalised with the candidate account before they are compared, so spellings its
// protocol treats as equal find the same account.
CorvaxAccount *corvax_accounts_find(const char *name, const char *protocol)
{
    g_return_val_if_fail(name != NULL, NULL);
    for (GList *l = accounts; l; l = l->next) {
        auto *account = static_cast<CorvaxAccount *>(l->data);
        if (protocol != nullptr && strcmp(account->protocol_id, protocol) != 0)
            continue;
        if (corvax_model_normalize(account, name) ==
            corvax_model_normalize(account, account->username))
            return account;
    }
    return nullptr;
}

// Connects the accounts that are enabled and whose status is an online one. Without a network
// nothing is tried, and nothing here arranges a later attempt.
void corvax_accounts_restore_current_statuses(void)
{
    if (!corvax_network_is_available()) {
        corvax_debug_warning("account", "Network not connected; skipping reconnect\n");
        return;
    }
    for (GList *l = accounts; l;) {
        auto *account = static_cast<CorvaxAccount *>(l->data);
        l = l->next; /* connecting may change the list */
        if (corvax_account_get_enabled(account, corvax_core_get_ui()) &&
            corvax_presence_is_online(account->presence))
            corvax_account_connect(account);
    }
}

// Writes at once if a save is waiting and does nothing if there are no changes.
void corvax_accounts_save_now(void)
{
    if (save_timer != 0)
        sync_accounts();
}

// Keeps the pointer without copying the table, so it must stay valid while it is set. Null is
// allowed, and so are null members: each use in this code checks both.
void corvax_accounts_set_ui_ops(CorvaxAccountUiOps *ops)
{
    account_ui_ops = ops;
}

CorvaxAccountUiOps *corvax_accounts_get_ui_ops(void)
{
    return account_ui_ops;
}

void *corvax_accounts_get_handle(void)
{
    return &accounts_handle;
}

// Registers the signals and then loads the accounts. Loading has to come last, because it already
// emits account-created and account-added.
void corvax_accounts_init(void)
{
    void *handle = corvax_accounts_get_handle();
    // Small makers for the value descriptions, so that each registration gets objects of its own.
    // The number passed before them must match how many follow.
    auto account_value = [] { return corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_ACCOUNT); };
    auto string_value = [] { return corvax_value_new(CORVAX_TYPE_STRING); };
    auto pointer_value = [] { return corvax_value_new(CORVAX_TYPE_POINTER); };
    auto status_value = [] { return corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_STATUS); };

    for (const char *name : {"account-created", "account-destroying", "account-added",
                             "account-removed", "account-enabled", "account-disabled",
                             "account-connecting", "account-actions-changed"})
        corvax_signal_register(handle, name, corvax_marshal_VOID__POINTER, nullptr, 1,
                               account_value());
    corvax_signal_register(handle, "account-setting-info", corvax_marshal_VOID__POINTER_POINTER,
                           nullptr, 2, account_value(), string_value());
    corvax_signal_register(handle, "account-set-info", corvax_marshal_VOID__POINTER_POINTER,
                           nullptr, 2, account_value(), string_value());
    corvax_signal_register(handle, "account-status-changed",
                           corvax_marshal_VOID__POINTER_POINTER_POINTER, nullptr, 3,
                           account_value(), status_value(), status_value());
    corvax_signal_register(handle, "account-alias-changed", corvax_marshal_VOID__POINTER_POINTER,
                           nullptr, 2, account_value(), string_value());
    // The only signal here with a result: an int holding the handler's verdict, which
    // corvax_account_request_authorization() compares with the CORVAX_ACCOUNT_RESPONSE values.
    corvax_signal_register(handle, "account-authorization-requested",
                           corvax_marshal_INT__POINTER_POINTER_POINTER,
                           corvax_value_new(CORVAX_TYPE_INT), 3, account_value(), string_value(),
                           string_value());
    corvax_signal_register(handle, "account-authorization-denied",
                           corvax_marshal_VOID__POINTER_POINTER, nullptr, 2, account_value(),
                           string_value());
    corvax_signal_register(handle, "account-authorization-granted",
                           corvax_marshal_VOID__POINTER_POINTER, nullptr, 2, account_value(),
                           string_value());
    corvax_signal_register(handle, "account-error-changed",
                           corvax_marshal_VOID__POINTER_POINTER_POINTER, nullptr, 3,
                           account_value(), pointer_value(), pointer_value());
    corvax_signal_register(handle, "account-signed-on", corvax_marshal_VOID__POINTER, nullptr, 1,
                           account_value());
    corvax_signal_register(handle, "account-signed-off", corvax_marshal_VOID__POINTER, nullptr, 1,
                           account_value());
    corvax_signal_register(handle, "account-connection-error",
                           corvax_marshal_VOID__POINTER_POINTER_POINTER, nullptr, 3,
                           account_value(), corvax_value_new(CORVAX_TYPE_ENUM), string_value());

    load_accounts();
}

// Saves pending changes while the list is still complete, since after the loop there is nothing
// left to write.
void corvax_accounts_uninit(void)
{
    if (save_timer != 0)
        sync_accounts();
    while (accounts != nullptr) {
        auto *account = static_cast<CorvaxAccount *>(accounts->data);
        // Each account leaves the list before it is destroyed, so code run by its signals does not
        // find a half-freed account there.
        accounts = g_list_delete_link(accounts, accounts);
        corvax_account_destroy(account);
    }
    g_list_free_full(requests, [](gpointer p) { request_info_free(static_cast<RequestInfo *>(p)); });
    requests = nullptr;
    // From here on sync_accounts() refuses to write, so a save requested during the clean-up
    // cannot store the empty list.
    accounts_loaded = FALSE;
    // The signals go last, because destroying the accounts above still emits account-destroying.
    corvax_signals_disconnect_by_handle(corvax_accounts_get_handle());
    corvax_signals_unregister_by_instance(corvax_accounts_get_handle());
}

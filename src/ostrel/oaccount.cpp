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
#include "oaccount.h"

#include "config.h"
#include "ostrel.h"

#include <corvax/debug.h>
#include <corvax/util.h>
#include <corvax/xmlnode.h>
#include <platform/dataprotect.h>
#include <platform/registry.h>
#include <platform/sysinfo.h>

#include <gtk/gtk.h>

#include <cerrno>
#include <cstring>

namespace {

// Keeps the member's record in memory and on disk, and mirrors parts of it elsewhere: the password
// and remember flag go to the attached core account, the autostart choice to the user's registry
// Run key. Setters copy their strings, while getters lend the record's own pointers, which last
// until the next set or free. Loading reads ostrel.xml and fills a record through the setters;
// saving writes the file back and seals the password on the way. A counter in the record ties it
// to pending web requests: the sender notes the number and compares it when the answer comes.
constexpr const char *kCat = "ostrel";
constexpr const char *kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Also the stem of the names used for other game ids, so a change here leaves values already
// written under the old name behind.
constexpr const char *kMainRunValue = "OstrelTray";
// Marks a password element whose text is a sealed, base64-encoded blob.
constexpr const char *kProtectedAttr = "protected";
// Compared exactly on load. A password element without the attribute, or with another value, is
// read as clear text, and if it isn't empty the file is saved again at once.
constexpr const char *kProtectedValue = "1";

// Filled on the first call of ostrel_accountRunValueName and owned here. The game id is read just
// then, so a later change of id has no effect until the cache is reset.
gchar *run_value_name = nullptr;

// A null value clears the field, since g_strdup(NULL) gives NULL. Copying before freeing lets a
// caller pass the field's own current pointer.
void replace(gchar **field, const gchar *value)
{
    gchar *old = *field;
    *field = g_strdup(value);
    g_free(old);
}

// Overwrites the text up to its terminator before freeing it, and nulls the pointer so that a
// second call does nothing. The string must come from the GLib allocator.
void wipe(gchar **secret)
{
    if (*secret != nullptr) {
        memset(*secret, 0, strlen(*secret));
        g_free(*secret);
        *secret = nullptr;
    }
}

// Returns at once and leaves the dialog on screen; its response handler destroys it. The "%s"
// format keeps a percent sign in the text from being read as a conversion.
void error_dialog(const char *text)
{
    GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                               "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), "Error");
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
}

// Seals the characters without the terminating zero, then encodes the blob as base64 so that it
// can be stored as XML text. The password must not be null. The caller frees the result; null
// means sealing failed, and saveAccount then writes no password element.
gchar *protect_password(const gchar *password)
{
    GError *error = nullptr;
    gsize len = 0;
    guint8 *blob = plat_protect_data(reinterpret_cast<const guint8 *>(password), strlen(password), &len, &error);
    if (blob == nullptr) {
        corvax_debug_error(kCat, "saveAccount: cannot protect the password: %s\n", error->message);
        g_error_free(error);
        return nullptr;
    }
    gchar *text = g_base64_encode(blob, len);
    g_free(blob);
    return text;
}

// Undoes protect_password step by step. The sealed bytes hold no terminator, so plain_len marks
// the end and g_strndup adds the zero. An empty blob, or one the platform cannot open, gives null.
// The caller owns the result and has to wipe it.
gchar *unprotect_password(const gchar *text)
{
    gsize len = 0;
    guchar *blob = g_base64_decode(text, &len);
    if (blob == nullptr || len == 0) {
        g_free(blob);
        return nullptr;
    }
    GError *error = nullptr;
    gsize plain_len = 0;
    guint8 *plain = plat_unprotect_data(blob, len, &plain_len, &error);
    g_free(blob);
    if (plain == nullptr) {
        corvax_debug_warning(kCat, "stored password does not open here: %s\n", error->message);
        g_error_free(error);
        return nullptr;
    }
    gchar *password = g_strndup(reinterpret_cast<const gchar *>(plain), plain_len);
    // The intermediate copy is cleared before it is freed, which leaves the returned string as the
    // one the caller must look after.
    memset(plain, 0, plain_len);
    g_free(plain);
    return password;
}

} // namespace

extern "C" {

// Zero-filled: strings and core account are null, both flags are FALSE, and the counter starts at
// 0.
OstrelAccount *ostrel_accountNew(void) { return g_new0(OstrelAccount, 1); }

// Clears the strings through the setters, so the password is wiped as on any other change. An
// attached core account receives the null password and the cleared remember flag too, but is not
// deleted here.
void ostrel_accountFree(OstrelAccount *account)
{
    if (account == nullptr)
        return;
    ostrel_accountSetUserName(account, nullptr);
    ostrel_accountSetEmail(account, nullptr);
    ostrel_accountSetPassword(account, nullptr);
    ostrel_accountSetZone(account, nullptr, nullptr);
    ostrel_accountSetProfileImageUrl(account, nullptr);
    ostrel_accountSetGameName(account, nullptr);
    g_free(account);
}

// The counter moves even when the address is the same as before. A request sent while it was 3
// finds 4 after this call, so its answer is dropped.
void ostrel_accountSetEmail(OstrelAccount *account, const gchar *email)
{
    if (account == nullptr)
        return;
    replace(&account->email, email);
    account->handle++;
}

// Setting or clearing the name ends the lookup phase; from then on ostrel_accountIsConnecting
// depends on the core account.
void ostrel_accountSetUserName(OstrelAccount *account, const gchar *name)
{
    if (account == nullptr)
        return;
    replace(&account->user_name, name);
    account->resolving_user_name = FALSE;
}

// A null password also turns remembering off, while any other value leaves that flag alone. The
// core account gets the same value, so one that is reused at the next sign-in has the new
// password. Do not pass the record's own password pointer: the old text is wiped before the copy
// is made.
void ostrel_accountSetPassword(OstrelAccount *account, const gchar *password)
{
    if (account == nullptr)
        return;
    wipe(&account->password);
    account->password = g_strdup(password);
    if (password == nullptr)
        ostrel_accountSetRememberPassword(account, FALSE);
    if (account->corvax_account != nullptr)
        corvax_account_set_password(account->corvax_account, password);
}

void ostrel_accountSetRememberPassword(OstrelAccount *account, gboolean remember)
{
    if (account == nullptr)
        return;
    account->remember_password = remember;
    if (account->corvax_account != nullptr)
        corvax_account_set_remember_password(account->corvax_account, remember);
}

// The record takes over the new pointer and deletes a different earlier account, so older pointers
// to that one must not be used afterwards. Passing the same account again keeps it; passing null
// deletes the current one.
void ostrel_accountSetCorvaxAccount(OstrelAccount *account, CorvaxAccount *corvax_account)
{
    if (account == nullptr)
        return;
    if (account->corvax_account != nullptr && account->corvax_account != corvax_account)
        corvax_accounts_delete(account->corvax_account);
    account->corvax_account = corvax_account;
}

void ostrel_accountSetResolvingUserName(OstrelAccount *account, gboolean resolving)
{
    if (account != nullptr)
        account->resolving_user_name = resolving;
}

void ostrel_accountSetUserId(OstrelAccount *account, int id)
{
    if (account != nullptr)
        account->user_id = id;
}

void ostrel_accountSetGameName(OstrelAccount *account, const gchar *name)
{
    if (account != nullptr)
        replace(&account->game_name, name);
}

void ostrel_accountSetZone(OstrelAccount *account, const gchar *title, const gchar *url)
{
    if (account == nullptr)
        return;
    replace(&account->zone_title, title);
    replace(&account->zone_url, url);
}

// Hands back the record's own copy, not the argument; it is null when the address was cleared.
const gchar *ostrel_accountSetProfileImageUrl(OstrelAccount *account, const gchar *url)
{
    if (account == nullptr)
        return nullptr;
    replace(&account->image_url, url);
    return account->image_url;
}

const gchar *ostrel_accountGetEmail(OstrelAccount *account) { return account != nullptr ? account->email : nullptr; }
const gchar *ostrel_accountGetUserName(OstrelAccount *account)
{
    return account != nullptr ? account->user_name : nullptr;
}
const gchar *ostrel_accountGetPassword(OstrelAccount *account)
{
    return account != nullptr ? account->password : nullptr;
}
gboolean ostrel_accountGetRememberPassword(OstrelAccount *account)
{
    return account != nullptr && account->remember_password;
}
gboolean ostrel_accountGetResolvingUserName(OstrelAccount *account)
{
    return account != nullptr && account->resolving_user_name;
}
const gchar *ostrel_accountGetZoneTitle(OstrelAccount *account)
{
    return account != nullptr ? account->zone_title : nullptr;
}
const gchar *ostrel_accountGetZoneUrl(OstrelAccount *account)
{
    return account != nullptr ? account->zone_url : nullptr;
}
const gchar *ostrel_accountGetProfileImageUrl(OstrelAccount *account)
{
    return account != nullptr ? account->image_url : nullptr;
}
int ostrel_accountGetUserId(OstrelAccount *account) { return account != nullptr ? account->user_id : 0; }
CorvaxAccount *ostrel_accountGetCorvaxAccount(OstrelAccount *account)
{
    return account != nullptr ? account->corvax_account : nullptr;
}
const gchar *ostrel_accountGetGameName(OstrelAccount *account)
{
    return account != nullptr ? account->game_name : nullptr;
}
// The counter runs up from 0, so -1 for a missing record does not match a number taken from a real
// one.
int ostrel_accountGetHandle(OstrelAccount *account) { return account != nullptr ? account->handle : -1; }

void ostrel_accountNextHandle(OstrelAccount *account)
{
    if (account != nullptr)
        account->handle++;
}

// A connected core account is not enough: the web service must have supplied the world name as
// well.
gboolean ostrel_accountIsConnected(OstrelAccount *account)
{
    return account != nullptr && account->user_name != nullptr && account->corvax_account != nullptr &&
           corvax_account_is_connected(account->corvax_account);
}

// Covers two phases, the web lookup and then the core's own connection. The lookup flag is tested
// first because name and core account may both still be null at that point.
gboolean ostrel_accountIsConnecting(OstrelAccount *account)
{
    if (account == nullptr)
        return FALSE;
    if (account->resolving_user_name)
        return TRUE;
    return account->user_name != nullptr && account->corvax_account != nullptr &&
           corvax_account_is_connecting(account->corvax_account);
}

// Null is refused explicitly; otherwise it would equal the empty core account field of a member
// who has not signed in.
gboolean isOstrelAccount(CorvaxAccount *corvax_account)
{
    OstrelAccount *account = ostrel_getAccount();
    return account != nullptr && corvax_account != nullptr && account->corvax_account == corvax_account;
}

// The default game id gives "OstrelTray"; another id, say 7, gives "OstrelTray (7)". The pointer
// belongs to the cache and must not be freed.
const gchar *ostrel_accountRunValueName(void)
{
    if (run_value_name == nullptr) {
        int id = ostrel_getGameId();
        run_value_name = id == OSTREL_DEFAULT_GAME_ID ? g_strdup(kMainRunValue)
                                                      : g_strdup_printf("%s (%d)", kMainRunValue, id);
    }
    return run_value_name;
}

void ostrel_account_reset_for_testing(void)
{
    g_free(run_value_name);
    run_value_name = nullptr;
}

// When switching on, the result of removing the main value is ignored, as it may not exist; only
// the write decides about the dialog. For the default game id both steps use the same name, so the
// value is simply written anew.
void ostrel_accountSetRunOnStartup(OstrelAccount *account, gboolean on)
{
    const char *failure = on ? "An error has occured while trying to setup Ostrel to run automatically on startup."
                             : "An error has occured while trying to setup Ostrel to stop runnning automatically "
                               "on startup.";
    gchar *exe = plat_exe_path();
    if (exe == nullptr) {
        corvax_debug_error(kCat, "GetModuleFileName failed, err=%d\n", errno);
        error_dialog(failure);
        return;
    }
    bool ok;
    if (on) {
        // One tray at log-in: the main installation's value goes whatever this game id is.
        plat_registry_delete_value(PLAT_REGISTRY_USER, kRunKey, kMainRunValue, nullptr);
        // The quotes keep a path with blanks in one piece, and --autostart makes read_options
        // choose the silent start.
        gchar *command = g_strdup_printf("\"%s\" --autostart", exe);
        ok = plat_registry_set_string(PLAT_REGISTRY_USER, kRunKey, ostrel_accountRunValueName(), command, nullptr);
        g_free(command);
    } else {
        ok = plat_registry_delete_value(PLAT_REGISTRY_USER, kRunKey, ostrel_accountRunValueName(), nullptr);
    }
    g_free(exe);
    if (!ok)
        error_dialog(failure);
}

// Only the presence of the value counts. Its command is not compared, so an entry with another
// path also reads as on.
gboolean ostrel_accountGetRunOnStartup(OstrelAccount *account)
{
    gchar *value = plat_registry_get_string(PLAT_REGISTRY_USER, kRunKey, ostrel_accountRunValueName(), nullptr);
    gboolean found = value != nullptr;
    g_free(value);
    return found;
}

// Without an e-mail nothing is written and an existing file stays as it is. The file is built from
// the record each time, so saving with remembering off also removes a password stored earlier.
void saveAccount(OstrelAccount *account)
{
    if (account == nullptr || account->email == nullptr) {
        corvax_debug_error(kCat, "saveAccount: no acccount\n");
        return;
    }
    xmlnode *root = xmlnode_new("account");
    xmlnode_insert_data(xmlnode_new_child(root, "email"), account->email, -1);
    if (account->remember_password && account->password != nullptr) {
        gchar *sealed = protect_password(account->password);
        // Without protection the password is left out rather than written in the clear.
        if (sealed != nullptr) {
            xmlnode *pw = xmlnode_new_child(root, "password");
            xmlnode_set_attrib(pw, kProtectedAttr, kProtectedValue);
            xmlnode_insert_data(pw, sealed, -1);
            g_free(sealed);
        }
    }
    if (account->image_url != nullptr)
        xmlnode_insert_data(xmlnode_new_child(root, "image_url"), account->image_url, -1);
    int len = 0;
    gchar *text = xmlnode_to_formatted_str(root, &len);
    corvax_util_write_data_to_file("ostrel.xml", text, len);
    g_free(text);
    xmlnode_free(root);
}

void ostrel_syncAccount(void)
{
    OstrelAccount *account = ostrel_getAccount();
    if (account != nullptr)
        saveAccount(account);
}

// Returns a record in every case, and the caller owns it. If a sealed password does not open, the
// e-mail is still loaded, with no password and remembering off. Without a usable e-mail the new
// record also switches autostart on, which writes to the registry and can show its error dialog.
OstrelAccount *ostrel_accountLoad(void)
{
    xmlnode *root = corvax_util_read_xml_from_file("ostrel.xml", "account");
    OstrelAccount *account = nullptr;
    bool plain_password = false;
    if (root != nullptr) {
        xmlnode *email_node = xmlnode_get_child(root, "email");
        gchar *email = email_node != nullptr ? xmlnode_get_data(email_node) : nullptr;
        if (email != nullptr && *email != '\0') {
            account = ostrel_accountNew();
            ostrel_accountSetEmail(account, email);
            xmlnode *pw_node = xmlnode_get_child(root, "password");
            gchar *pw = pw_node != nullptr ? xmlnode_get_data(pw_node) : nullptr;
            if (pw != nullptr && pw_node != nullptr) {
                const char *marker = xmlnode_get_attrib(pw_node, kProtectedAttr);
                gchar *password = marker != nullptr && strcmp(marker, kProtectedValue) == 0
                                      ? unprotect_password(pw)
                                      : g_strdup(pw);
                if (password != nullptr && *password != '\0') {
                    // A new record starts with the flag off, and setting a password does not turn
                    // it on.
                    ostrel_accountSetRememberPassword(account, TRUE);
                    ostrel_accountSetPassword(account, password);
                    plain_password = marker == nullptr || strcmp(marker, kProtectedValue) != 0;
                }
                wipe(&password);
            }
            // The raw element text is wiped as well, because in a file with a clear password it is
            // the password.
            wipe(&pw);
            xmlnode *image_node = xmlnode_get_child(root, "image_url");
            gchar *image = image_node != nullptr ? xmlnode_get_data(image_node) : nullptr;
            if (image != nullptr)
                ostrel_accountSetProfileImageUrl(account, image);
            g_free(image);
        } else {
            corvax_debug_warning(kCat, "Missing email in account settings\n");
        }
        g_free(email);
        xmlnode_free(root);
    }
    if (account == nullptr) {
        account = ostrel_accountNew();
        ostrel_accountSetRememberPassword(account, TRUE);
        ostrel_accountSetRunOnStartup(account, TRUE);
    } else if (plain_password) {
        // A password found in the clear does not stay on disk that way.
        saveAccount(account);
    }
    return account;
}

} // extern "C"

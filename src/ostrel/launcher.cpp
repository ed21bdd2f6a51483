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
#include "launcher.h"

#include <algorithm>

#include "config.h"
#include "ganalytics.h"
#include "oaccount.h"
#include "ostrel.h"
#include "ostrel_bridge.h"
#include "ostrel_util.h"
#include "yebweb.h"

#include <corvax/debug.h>
#include <platform/clock.h>
#include <platform/hwnd.h>
#include <platform/procsem.h>
#include <platform/spawn.h>

#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <vector>

/*
 * Starting the 3D client: directly with a command line (or a new destination for a
 * client that already runs), or through the patcher component, which updates the client
 * and starts it. The progress window shown meanwhile comes with the patcher window's own
 * module; until then there is none to show.
 */

namespace {

constexpr const char *kCat = "ostrel";
constexpr const char *kClientProgram = "VLQClient.exe";
constexpr guint kWindowWatchMs = 500;
constexpr size_t kMaxGotoUrl = 500;

constexpr const char *kFatalText =
    "Fatal error occured while starting Ostrel 3D client, please reinstall World of Ostrel then try again\n";
constexpr const char *kNetworkText =
    "Unable to communicate with Ostrel server, please double check your network connectivity then try again later.\n";
constexpr const char *kUnreachableText =
    "Unable to communicate with existing Ostrel 3D browser, please try again. You might need to restart your "
    "computer to correct this issue.\n";

gchar *patch_url_override = nullptr;

struct LaunchClientRecord {
    int gameId;
    gchar *email;
    gchar *password;
    guint64 hwndEventListener;
    gchar *tryOn;
    gchar *gotoUrl;
};

void wipe_free(gchar *secret)
{
    if (secret != nullptr) {
        memset(secret, 0, strlen(secret));
        g_free(secret);
    }
}

void record_free(LaunchClientRecord *rec)
{
    if (rec == nullptr)
        return;
    g_free(rec->email);
    wipe_free(rec->password);
    g_free(rec->tryOn);
    g_free(rec->gotoUrl);
    g_free(rec);
}

bool is_running(const char *name)
{
    return plat_procsem_is_held(name);
}

bool non_empty(const gchar *s) { return s != nullptr && *s != '\0'; }

void launchingClientFailed(const char *message)
{
    ostrel_hidePatcherWindow();
    if (message == nullptr)
        return;
    GtkWidget *dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", message);
    gtk_window_set_title(GTK_WINDOW(dialog), "Error");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
    bring_window_to_front(dialog);
}

gboolean window_watch(gpointer)
{
    if (!ostrel_isClientRunning() || getHwndClientEngine() == 0)
        return G_SOURCE_CONTINUE;
    ostrel_hidePatcherWindow();
    ostrel_setPatcherWindowStatus(nullptr, "", -1);
    return G_SOURCE_REMOVE;
}

gboolean doLaunchClient(gboolean running, int game_id, const gchar *email, const gchar *password,
                        const gchar *patch_url, guint64 listener, const gchar *try_on, const gchar *goto_url)
{
    if (game_id == 0) {
        corvax_debug_error(kCat, "doLaunchClient: gameId is 0\n");
        launchingClientFailed(kFatalText);
        return FALSE;
    }
    GA("tray-launch-client", nullptr, getPatcherDir(), FALSE, FALSE);

    if (running) {
        GA("tray-client-exists", nullptr, getPatcherDir(), FALSE, FALSE);
        corvax_debug_info(kCat, "doLaunchClient: VLQClient is already running\n");
        std::string message = non_empty(try_on) ? std::string("-try") + try_on
                                                : std::string("-gu") + (goto_url != nullptr ? goto_url : "");
        PlatHwnd client = plat_hwnd_find(OSTREL_CLIENT_CLASS, nullptr);
        if (client == 0) {
            corvax_debug_error(kCat, "VLQClient appears running but 'Ostrel 3D Game Client' window not found\n");
            launchingClientFailed(kUnreachableText);
            return FALSE;
        }
        PlatLResult answer = 0;
        GError *error = nullptr;
        if (!plat_hwnd_send_copydata(client, 0, listener, message.c_str(), message.size() + 1, &answer, &error)) {
            corvax_debug_warning(kCat, "doLaunchClient: sending to the client failed: %s\n", error->message);
            g_error_free(error);
        }
        return TRUE;
    }

    gchar *dir = getGameInstallDir(game_id);
    corvax_debug_info(kCat, "doLaunchClient: launching new client\n");
    if (dir == nullptr) {
        corvax_debug_error(kCat, "doLaunchClient: game install dir is NULL - reinstall required\n");
        launchingClientFailed(kFatalText);
        return FALSE;
    }
    gchar *program = g_build_filename(dir, kClientProgram, nullptr);
    // The arguments the client reads, one each; no shell ever sees them.
    std::vector<std::string> args = {program, std::string("-gu") + (goto_url != nullptr ? goto_url : "")};
    if (non_empty(try_on))
        args.push_back(std::string("-try") + try_on);
    args.push_back(std::string("-u") + (email != nullptr ? email : ""));
    const size_t password_at = args.size();
    args.push_back(std::string("-p") + (password != nullptr ? password : ""));
    args.push_back("-ew" + std::to_string(static_cast<gint64>(listener)));
    args.push_back(std::string("-k") + (patch_url != nullptr ? patch_url : ""));

    std::vector<const gchar *> shown;
    for (size_t i = 0; i < args.size(); i++)
        if (i != password_at)
            shown.push_back(args[i].c_str());
    shown.push_back(nullptr);
    gchar *line = plat_argv_to_command_line(shown.data());
    corvax_debug_misc(kCat, "doLaunchClient: %s\n", line);
    g_free(line);

    std::vector<const gchar *> argv;
    for (const auto &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError *error = nullptr;
    gboolean ok = plat_spawn(dir, argv.data(), nullptr, nullptr, nullptr, nullptr, &error);
    std::fill(args[password_at].begin(), args[password_at].end(), '\0');
    if (!ok) {
        corvax_debug_error(kCat, "doLaunchClient: Error launching VLQClient, GetLastError=%u\n",
                           error != nullptr ? static_cast<guint>(error->code) : 0u);
        if (error != nullptr)
            g_error_free(error);
        launchingClientFailed(kFatalText);
    }
    g_free(program);
    g_free(dir);
    return ok;
}

void launchClientPatchUrlCallback(int result, const gchar *url, gpointer data)
{
    auto *rec = static_cast<LaunchClientRecord *>(data);
    if (result == 0 && url != nullptr) {
        corvax_debug_info(kCat, "ostrel_launchClient: patch URL is %s\n", url);
        if (rec == nullptr) {
            corvax_debug_error(kCat, "launchClientPatchUrlCallback: rec is NULL\n");
            launchingClientFailed(kFatalText);
            return;
        }
        if (!doLaunchClient(FALSE, rec->gameId, rec->email, rec->password, url, rec->hwndEventListener, rec->tryOn,
                            rec->gotoUrl))
            corvax_debug_warning(kCat, "ostrel_launchClient: launching failed\n");
    } else {
        corvax_debug_warning(kCat, "ostrel_launchClient: fetching patch URL failed: %s, retval=%d\n",
                             url != nullptr ? url : "(null)", result);
        launchingClientFailed(kNetworkText);
    }
    record_free(rec);
}

void launchClientPatchUrlError(const gchar *error_message, gpointer data)
{
    corvax_debug_warning(kCat, "ostrel_launchClient: fetching patch URL failed: %s\n",
                         error_message != nullptr ? error_message : "");
    launchingClientFailed(kNetworkText);
    record_free(static_cast<LaunchClientRecord *>(data));
}

} // namespace

extern "C" {

gboolean ostrel_isClientRunning(void)
{
    gchar *name = g_strdup_printf("GAME_ENGINE_%d", ostrel_getGameId());
    gboolean running = is_running(name);
    g_free(name);
    return running;
}

gboolean ostrel_isPatcherRunning(void) { return is_running("YEB_PATCHER"); }

gboolean ostrel_patchClient(void) { return TRUE; }

void setPatchUrlOverride(const gchar *url)
{
    gchar *copy = g_strdup(url);
    g_free(patch_url_override);
    patch_url_override = copy;
}

const gchar *getPatchUrlOverride(void) { return patch_url_override; }

gboolean ostrel_launchClient(int game_id, const gchar *email, const gchar *password, const gchar *patch_url,
                             guint64 listener, const gchar *try_on, const gchar *goto_url)
{
    gchar *name = g_strdup_printf("GAME_ENGINE_%d", game_id);
    gboolean running = is_running(name);
    g_free(name);
    if (running || patch_url != nullptr) {
        if (!doLaunchClient(running, game_id, email, password, patch_url, listener, try_on, goto_url))
            corvax_debug_warning(kCat, "ostrel_launchClient: launching failed\n");
        return TRUE;
    }
    auto *rec = g_new0(LaunchClientRecord, 1);
    rec->gameId = game_id;
    rec->email = g_strdup(email);
    rec->password = g_strdup(password);
    rec->hwndEventListener = listener;
    rec->tryOn = g_strdup(try_on);
    rec->gotoUrl = g_strdup(goto_url);
    ostrel_requestPatchUrl(game_id, launchClientPatchUrlCallback, launchClientPatchUrlError, rec);
    return TRUE;
}

gboolean launch3DClient(const gchar *try_on, const gchar *goto_url)
{
    OstrelAccount *account = ostrel_getAccount();
    if (!ostrel_isInited() || account == nullptr) {
        corvax_debug_error(kCat, "launch3DClient: ostrel module not inited or account not specified\n");
        return FALSE;
    }
    const gchar *email = ostrel_accountGetEmail(account);
    const gchar *password = ostrel_accountGetPassword(account);
    if (!non_empty(email) || !non_empty(password)) {
        corvax_debug_error(kCat, "launch3DClient: invalid/missing email or password\n");
        return FALSE;
    }
    int game_id = ostrel_getGameId();
    gchar *address = goto_url != nullptr ? g_strdup(goto_url) : g_strdup_printf("ostrel://%d", game_id);
    if (!ostrel_isClientRunning()) {
        ostrel_setPatcherWindowStatus("Starting Ostrel 3D World", "Starting Ostrel 3D World...", -1);
        ostrel_showPatcherWindow();
        plat_clock_timeout_add(kWindowWatchMs, window_watch, nullptr);
    }
    corvax_debug_misc(kCat, "launch3DClient: launch client, tryon=%s, gotoUrl=%s\n",
                      try_on != nullptr ? try_on : "(null)", address);
    ostrel_launchClient(game_id, email, password, patch_url_override, ostrel_bridge_window(), try_on, address);
    g_free(address);
    return TRUE;
}

gboolean launchPatcher(const gchar *goto_url)
{
    OstrelAccount *account = ostrel_getAccount();
    if (!ostrel_patcher_available()) {
        corvax_debug_error(kCat, "launchPatcher: interface not initialized\n");
        return FALSE;
    }
    if (account == nullptr) {
        corvax_debug_error(kCat, "launchPatcher: account not initialized\n");
        return FALSE;
    }
    int game_id = ostrel_getGameId();
    corvax_debug_info(kCat, "launchPatcher: game ID = %d\n", game_id);
    const gchar *email = ostrel_accountGetEmail(account);
    if (!non_empty(email) || !non_empty(ostrel_accountGetPassword(account))) {
        corvax_debug_error(kCat, "launchPatcher: user name or password not specified\n");
        return FALSE;
    }
    if (game_id == OSTREL_DEFAULT_GAME_ID)
        setPatchUrlOverride(nullptr);
    // g_utf8_substring reads up to its end offset, so it must not pass the text's end.
    gchar *address = goto_url != nullptr
                         ? g_utf8_substring(goto_url, 0,
                                            std::min<glong>(glong(kMaxGotoUrl), g_utf8_strlen(goto_url, -1)))
                         : g_strdup_printf("ostrel://%d", game_id);
    GA("tray-patch", nullptr, getPatcherDir(), FALSE, FALSE);
    gboolean ok = ostrel_patcher_launch(game_id, address, email, patch_url_override);
    if (!ok)
        corvax_debug_error(kCat, "launchPatcher: IClientPatcher::LaunchPatcher failed, hr=0x%08x\n",
                           static_cast<guint>(0x80004005u));
    g_free(address);
    return ok;
}

/* The progress window arrives with the patcher window's module; without it there is
 * nothing to create, set or show. */
void createPatcherWindow(void) {}

void ostrel_setPatcherWindowStatus(const gchar *title, const gchar *text, int frame) {}

void ostrel_showPatcherWindow(void) {}

void ostrel_hidePatcherWindow(void) {}

} // extern "C"

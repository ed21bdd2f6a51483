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
#include "gtkpatcher.h"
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
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

/*
 * Starting the 3D client: directly with a command line (or a new destination for a
 * client that already runs), or through the patcher component, which updates the client
 * and starts it. While a started client has no window yet, the progress window shows; a
 * watch hides it once the window is there, or reports the failure when the client ended
 * first or took too long.
 */

namespace {

// Decides how a request to enter the world is carried out. launch3DClient gathers the account's
// data, shows the progress window and starts the watch, then ostrel_launchClient either goes
// straight to doLaunchClient or first asks for the patch address and continues there from a
// callback. doLaunchClient messages a running client or spawns a new one, after checking the
// values that came from outside. Failures on these paths meet in launchingClientFailed, which
// stops the watch, hides the progress and shows the dialog. The watch, the pending send and the
// patch address override are static state shared by all of this, without locks.
constexpr const char *kCat = "ostrel";
constexpr const char *kClientProgram = "VLQClient.exe";
constexpr guint kWindowWatchMs = 500;
constexpr guint64 kWindowDeadlineMs = 120000;
constexpr size_t kMaxGotoUrl = 500;
constexpr size_t kMaxTryOn = 100;

constexpr const char *kFatalText =
    "Fatal error occured while starting Ostrel 3D client, please reinstall World of Ostrel then try again\n";
constexpr const char *kNetworkText =
    "Unable to communicate with Ostrel server, please double check your network connectivity then try again later.\n";
constexpr const char *kUnreachableText =
    "Unable to communicate with existing Ostrel 3D browser, please try again. You might need to restart your "
    "computer to correct this issue.\n";

gchar *patch_url_override = nullptr;
// The destination sent to a running client, until its answer comes.
guint client_send = 0;

// Holds the arguments of a launch while the patch address is being fetched. The strings are the
// record's own copies, and record_free releases them together with the record.
struct LaunchClientRecord {
    int gameId;
    gchar *email;
    gchar *password;
    guint64 hwndEventListener;
    gchar *tryOn;
    gchar *gotoUrl;
};

// The one watch for the window of a client being started.
struct WindowWatch {
    // Non-zero exactly while a start is being watched; client_exited reads it to tell whether the
    // exit still matters.
    guint timer = 0;
    guint64 started_ms = 0;
    // Stays 0 until doLaunchClient has spawned the process, since the watch begins before there is
    // one.
    GPid child = 0;
} watch;

// Overwrites the text up to its terminator before the memory goes back to the allocator; NULL is
// accepted.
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

bool non_empty(const gchar *s) { return s != nullptr && *s != '\0'; }

// A client counts as running while the semaphore named after its game is held: for game 7 that is
// "GAME_ENGINE_7". Clients of other games are therefore not noticed.
gboolean client_of_game_runs(int game_id)
{
    gchar *name = g_strdup_printf("GAME_ENGINE_%d", game_id);
    gboolean running = plat_procsem_is_held(name);
    g_free(name);
    return running;
}

// Resetting the whole record also forgets the child, so an exit reported later is ignored by
// client_exited. Calling it with no watch active is harmless.
void stop_watch()
{
    if (watch.timer != 0)
        plat_clock_source_remove(watch.timer);
    watch = WindowWatch{};
}

void hide_progress()
{
    // Without a layout there is no window; that was logged when it was made.
    if (getPatcherWindow() != nullptr)
        hidePatcherWindow();
}

// The common end of a failed start. It can be called when nothing was being watched or shown, and
// a NULL message cleans up without a dialog. Functions that return FALSE after calling this have
// already told the member, so their callers only log.
void launchingClientFailed(const char *message)
{
    stop_watch();
    hide_progress();
    if (message == nullptr)
        return;
    // The message goes through "%s" so that a percent sign in it is not taken as a format. The
    // dialog is not run in a nested loop: this function returns at once, and the response signal
    // destroys the dialog later.
    GtkWidget *dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", message);
    gtk_window_set_title(GTK_WINDOW(dialog), "Error");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
    bring_window_to_front(dialog);
}

// Runs on each tick and ends the watch in one of two ways: the client is up, or the deadline has
// passed. An early exit of the process is handled by client_exited instead.
gboolean window_watch(gpointer)
{
    // Both are needed: the semaphore tells that the client process is there, the window handle
    // that it has something to show.
    if (ostrel_isClientRunning() && getHwndClientEngine() != 0) {
        // Returning G_SOURCE_REMOVE already ends this source. Clearing the id first keeps
        // stop_watch from removing it a second time.
        watch.timer = 0;
        stop_watch();
        hide_progress();
        // Empties the status line but keeps title and frame, so the next start does not open with
        // the old text.
        setPatcherStatus(nullptr, "", -1);
        return G_SOURCE_REMOVE;
    }
    // With a tick every 500 ms, the 120000 ms deadline is noticed on about the 240th tick.
    if (plat_clock_now_ms() - watch.started_ms >= kWindowDeadlineMs) {
        // launchingClientFailed calls stop_watch, so the id has to be cleared here too before this
        // source removes itself.
        watch.timer = 0;
        corvax_debug_error(kCat, "launch3DClient: no 3D client window after %u s\n",
                           static_cast<guint>(kWindowDeadlineMs / 1000));
        launchingClientFailed(kFatalText);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// A second start while one is being watched keeps the first one's timer and start time, so
// repeated requests do not push the deadline back.
void start_watch()
{
    if (watch.timer != 0)
        return;
    watch.started_ms = plat_clock_now_ms();
    watch.child = 0;
    watch.timer = plat_clock_timeout_add(kWindowWatchMs, window_watch, nullptr);
}

void client_exited(GPid pid, gint status, gpointer)
{
    // Only the exit of the watched child before its window appeared is a failure. Once the watch
    // has ended, quitting the client is normal and passes silently, as does the exit of a child
    // from an earlier start.
    if (watch.timer == 0 || watch.child != pid)
        return;
    // The status is a wait status, not an exit code: a client that returned 3 is logged as "exit
    // status 3", one killed by signal 9 as "signal 9".
    gchar *how = WIFEXITED(status) ? g_strdup_printf("exit status %d", WEXITSTATUS(status))
                                   : g_strdup_printf("signal %d", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    corvax_debug_error(kCat, "doLaunchClient: VLQClient ended before its window appeared (%s)\n", how);
    g_free(how);
    launchingClientFailed(kFatalText);
}

// Accepts 1 to max bytes of valid UTF-8 without control characters, spaces or double quotes. The
// limit counts bytes, so a two-byte letter uses up two. The argument must not be NULL; both
// callers check that first.
bool plain_text(const gchar *s, size_t max)
{
    size_t n = strlen(s);
    if (n == 0 || n > max || !g_utf8_validate(s, static_cast<gssize>(n), nullptr))
        return false;
    for (const gchar *p = s; *p != '\0'; p++) {
        // The cast to unsigned matters: with a signed char, the bytes of non-ASCII letters would
        // be negative and fall under the 0x20 test.
        auto c = static_cast<guchar>(*p);
        if (c < 0x20 || c == 0x7f || c == ' ' || c == '"')
            return false;
    }
    return true;
}

bool loopback_host(const gchar *host)
{
    return g_ascii_strcasecmp(host, "localhost") == 0 || g_str_has_prefix(host, "127.") ||
           strcmp(host, "::1") == 0 || strcmp(host, "[::1]") == 0;
}

// A value from outside becomes one argument or message of the client only when it is
// what it claims to be: a world address, an item, an https patch address.
bool values_acceptable(gboolean for_start, const gchar *try_on, const gchar *goto_url, const gchar *patch_url)
{
    if (non_empty(try_on) && !ostrel_isValidTryOn(try_on)) {
        corvax_debug_error(kCat, "doLaunchClient: refusing the try-on item %s\n", try_on);
        launchingClientFailed(kFatalText);
        return false;
    }
    // A running client gets one message, and a try-on item takes precedence, so the world address
    // is checked only when it will be used. A new client gets both, so there it is always checked.
    bool goto_used = for_start || !non_empty(try_on);
    if (goto_used && !ostrel_isValidGotoUrl(goto_url)) {
        corvax_debug_error(kCat, "doLaunchClient: refusing the world address %s\n", goto_url != nullptr ? goto_url : "(null)");
        launchingClientFailed(kFatalText);
        return false;
    }
    // Only a client being started receives the patch address; send_to_running_client passes NULL
    // for it.
    if (for_start && !ostrel_isValidPatchUrl(patch_url)) {
        corvax_debug_error(kCat, "doLaunchClient: refusing the patch address %s\n",
                           patch_url != nullptr ? patch_url : "(null)");
        launchingClientFailed(kNetworkText);
        return false;
    }
    return true;
}

// Returns TRUE once the message is on its way, not when the client has taken it. A delivery
// failure shows up later, through the callback below.
gboolean send_to_running_client(guint64 listener, const gchar *try_on, const gchar *goto_url)
{
    GA("tray-client-exists", nullptr, getPatcherDir(), FALSE, FALSE);
    corvax_debug_info(kCat, "doLaunchClient: VLQClient is already running\n");
    // This has to come before the message is built: it guarantees that goto_url is not NULL when
    // there is no try-on item, and appending NULL to a std::string is undefined.
    if (!values_acceptable(FALSE, try_on, goto_url, nullptr))
        return FALSE;
    // The item "hat_1" becomes "-tryhat_1". The size passed on below is one more than the length,
    // 10 here, so that the terminating zero travels too.
    std::string message = non_empty(try_on) ? std::string("-try") + try_on : std::string("-gu") + goto_url;
    PlatHwnd client = plat_hwnd_find(OSTREL_CLIENT_CLASS, nullptr);
    if (client == 0) {
        corvax_debug_error(kCat, "VLQClient appears running but 'Ostrel 3D Game Client' window not found\n");
        launchingClientFailed(kUnreachableText);
        return FALSE;
    }
    // Not waited for: the client may hang. A send that fails, or gets no answer within the
    // send time-out, ends in the dialog when its answer is due.
    if (client_send != 0)
        plat_hwnd_cancel_send(client_send);
    // One send is tracked at a time, the newer destination replacing one still unanswered. The
    // callback clears the id first, so that neither a later send nor ostrel_launcherUninit cancels
    // a send that is over.
    client_send = plat_hwnd_send_copydata_async(
        client, 0, listener, message.c_str(), message.size() + 1,
        [](gboolean delivered, PlatLResult, const GError *error, gpointer) {
            client_send = 0;
            if (delivered)
                return;
            corvax_debug_error(kCat, "doLaunchClient: sending to the client failed: %s\n", error->message);
            launchingClientFailed(kUnreachableText);
        },
        nullptr);
    return TRUE;
}

// Every FALSE from here has been reported through launchingClientFailed. The strings stay the
// caller's; nothing is kept after the return.
gboolean doLaunchClient(gboolean running, int game_id, const gchar *email, const gchar *password,
                        const gchar *patch_url, guint64 listener, const gchar *try_on, const gchar *goto_url)
{
    if (game_id == 0) {
        corvax_debug_error(kCat, "doLaunchClient: gameId is 0\n");
        launchingClientFailed(kFatalText);
        return FALSE;
    }
    GA("tray-launch-client", nullptr, getPatcherDir(), FALSE, FALSE);
    if (running)
        return send_to_running_client(listener, try_on, goto_url);

    gchar *dir = getGameInstallDir(game_id);
    corvax_debug_info(kCat, "doLaunchClient: launching new client\n");
    if (dir == nullptr) {
        corvax_debug_error(kCat, "doLaunchClient: game install dir is NULL - reinstall required\n");
        launchingClientFailed(kFatalText);
        return FALSE;
    }
    // Past this check goto_url and patch_url are known not to be NULL, which the string
    // concatenations below rely on.
    if (!values_acceptable(TRUE, try_on, goto_url, patch_url)) {
        g_free(dir);
        return FALSE;
    }
    // The log line leaves the password part out.
    gchar *line = ostrel_clientCommandLine(dir, goto_url, try_on, email, nullptr,
                                           static_cast<gint64>(listener), patch_url);
    corvax_debug_misc(kCat, "doLaunchClient: %s\n", line);
    g_free(line);

    // One argument each; no shell ever sees them. The client reads the password from its
    // command line: that is the channel it expects.
    gchar *program = g_build_filename(dir, kClientProgram, nullptr);
    std::vector<std::string> args = {program, std::string("-gu") + goto_url};
    if (non_empty(try_on))
        args.push_back(std::string("-try") + try_on);
    args.push_back(std::string("-u") + (email != nullptr ? email : ""));
    args.push_back(std::string("-p") + (password != nullptr ? password : ""));
    // The listener is written as a signed decimal, the same form as in the log line.
    args.push_back("-ew" + std::to_string(static_cast<gint64>(listener)));
    args.push_back(std::string("-k") + patch_url);
    // The pointers refer to the buffers inside args, so args must be complete before the first one
    // is taken: a further push_back could move the strings.
    std::vector<const gchar *> argv;
    for (const auto &a : args)
        argv.push_back(a.c_str());
    // The terminating null pointer marks the end of the argument list.
    argv.push_back(nullptr);

    GError *error = nullptr;
    GPid pid = 0;
    gboolean ok = FALSE;
    ok = plat_spawn(dir, argv.data(), nullptr, client_exited, nullptr, &pid, &error);
    // Wiping has to wait for plat_spawn to return, because argv points into these same strings. Of
    // the flags built above only the password's begins with "-p".
    for (auto &a : args)
        if (a.rfind("-p", 0) == 0)
            std::fill(a.begin(), a.end(), '\0');
    if (ok) {
        // From here client_exited can match the process to the watch. If no watch is active, the
        // stored id has no effect, because the timer is tested first.
        watch.child = pid;
    } else {
        corvax_debug_error(kCat, "doLaunchClient: Error launching VLQClient: %s\n",
                           error != nullptr ? error->message : "unknown error");
        launchingClientFailed(kFatalText);
    }
    g_clear_error(&error);
    g_free(program);
    g_free(dir);
    return ok;
}

// Continues the launch that ostrel_launchClient put off. Success takes both a result of 0 and an
// address. This function owns data and frees the record after the launch, which only borrows its
// strings.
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
        // The running flag is FALSE because the request was made only after no client had been
        // found.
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

// The other outcome of the request: nothing is launched, the member is told of a network problem,
// and the record is freed here instead.
void launchClientPatchUrlError(const gchar *error_message, gpointer data)
{
    corvax_debug_warning(kCat, "ostrel_launchClient: fetching patch URL failed: %s\n",
                         error_message != nullptr ? error_message : "");
    launchingClientFailed(kNetworkText);
    record_free(static_cast<LaunchClientRecord *>(data));
}

} // namespace

extern "C" {

// Looks at the current game only, whereas ostrel_launchClient tests the game it was given.
gboolean ostrel_isClientRunning(void) { return client_of_game_runs(ostrel_getGameId()); }

gboolean ostrel_isPatcherRunning(void) { return plat_procsem_is_held("YEB_PATCHER"); }

gboolean ostrel_patchClient(void) { return TRUE; }

gboolean ostrel_isValidGotoUrl(const gchar *url)
{
    return url != nullptr && g_ascii_strncasecmp(url, "ostrel://", 9) == 0 && plain_text(url, kMaxGotoUrl);
}

// Allows 1 to 100 ASCII letters, digits, underscores, hyphens and dots. "hat_1" passes; "hat 1"
// and "a/b" do not.
gboolean ostrel_isValidTryOn(const gchar *item)
{
    if (item == nullptr || *item == '\0' || strlen(item) > kMaxTryOn)
        return FALSE;
    for (const gchar *p = item; *p != '\0'; p++)
        if (!g_ascii_isalnum(*p) && *p != '_' && *p != '-' && *p != '.')
            return FALSE;
    return TRUE;
}

gboolean ostrel_isValidPatchUrl(const gchar *url)
{
    if (url == nullptr || !plain_text(url, 2048))
        return FALSE;
    // Text that is not an absolute URI gives NULL here, so a bare "host/path" is refused. The
    // parsed scheme and host belong to uri and must be read before it is released.
    GUri *uri = g_uri_parse(url, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr)
        return FALSE;
    const gchar *scheme = g_uri_get_scheme(uri), *host = g_uri_get_host(uri);
    // Plain http only where nothing travels over a network.
    gboolean ok = host != nullptr && *host != '\0' &&
                  (g_ascii_strcasecmp(scheme, "https") == 0 ||
                   (g_ascii_strcasecmp(scheme, "http") == 0 && loopback_host(host)));
    g_uri_unref(uri);
    return ok;
}

// Builds text for display, not the arguments that are spawned. The install directory is required;
// other missing values appear as empty, and the caller frees the result with g_free.
gchar *ostrel_clientCommandLine(const gchar *install_dir, const gchar *goto_url, const gchar *try_on,
                                const gchar *email, const gchar *password_arg, gint64 listener,
                                const gchar *patch_url)
{
    g_return_val_if_fail(install_dir != NULL, nullptr);
    GString *line = g_string_new("\"");
    g_string_append(line, install_dir);
    if (!g_str_has_suffix(install_dir, G_DIR_SEPARATOR_S))
        g_string_append_c(line, G_DIR_SEPARATOR);
    g_string_append_printf(line, "%s\" \"-gu%s\"", kClientProgram, goto_url != nullptr ? goto_url : "");
    if (non_empty(try_on))
        g_string_append_printf(line, " -try%s", try_on);
    // A NULL password_arg leaves its place empty, so a line for listener 5 reads -u, the e-mail,
    // two spaces, then -ew5.
    g_string_append_printf(line, " -u%s %s -ew%" G_GINT64_FORMAT " %s \"-k%s\"", email != nullptr ? email : "",
                           password_arg != nullptr ? password_arg : "", listener, "",
                           patch_url != nullptr ? patch_url : "");
    return g_string_free(line, FALSE);
}

// The copy is made before the old value is freed, so passing the current override itself works.
// NULL clears it.
void setPatchUrlOverride(const gchar *url)
{
    gchar *copy = g_strdup(url);
    g_free(patch_url_override);
    patch_url_override = copy;
}

// The string remains owned by this module and is valid only until the next setPatchUrlOverride.
const gchar *getPatchUrlOverride(void) { return patch_url_override; }

// Cancels a send still waiting, ends the watch and drops the override, leaving the static state as
// it was at the start.
void ostrel_launcherUninit(void)
{
    if (client_send != 0)
        plat_hwnd_cancel_send(client_send);
    client_send = 0;
    stop_watch();
    setPatchUrlOverride(nullptr);
}

// Takes one of three ways: a running client is sent the destination, a given patch address starts
// a client at once, and otherwise the address is requested first. In the last case the return
// value is that of the request, while the launch itself follows in a callback.
gboolean ostrel_launchClient(int game_id, const gchar *email, const gchar *password, const gchar *patch_url,
                             guint64 listener, const gchar *try_on, const gchar *goto_url)
{
    gboolean running = client_of_game_runs(game_id);
    // With an override and no client, "running" is FALSE here: the client is started at once.
    if (running || patch_url != nullptr) {
        gboolean ok = doLaunchClient(running, game_id, email, password, patch_url, listener, try_on, goto_url);
        if (!ok)
            corvax_debug_warning(kCat, "ostrel_launchClient: launching failed\n");
        return ok;
    }
    // Everything is copied because the callback may come after the caller's strings are gone;
    // launch3DClient frees its address right after this returns.
    auto *rec = g_new0(LaunchClientRecord, 1);
    rec->gameId = game_id;
    rec->email = g_strdup(email);
    rec->password = g_strdup(password);
    rec->hwndEventListener = listener;
    rec->tryOn = g_strdup(try_on);
    rec->gotoUrl = g_strdup(goto_url);
    return ostrel_requestPatchUrl(game_id, launchClientPatchUrlCallback, launchClientPatchUrlError, rec);
}

gboolean launch3DClient(const gchar *try_on, const gchar *goto_url)
{
    OstrelAccount *account = ostrel_getAccount();
    if (!ostrel_isInited() || account == nullptr) {
        corvax_debug_error(kCat, "launch3DClient: ostrel module not inited or account not specified\n");
        return FALSE;
    }
    // Both strings are borrowed from the account and are not freed here.
    const gchar *email = ostrel_accountGetEmail(account);
    const gchar *password = ostrel_accountGetPassword(account);
    if (!non_empty(email) || !non_empty(password)) {
        corvax_debug_error(kCat, "launch3DClient: invalid/missing email or password\n");
        return FALSE;
    }
    int game_id = ostrel_getGameId();
    gchar *address = goto_url != nullptr ? g_strdup(goto_url) : g_strdup_printf("ostrel://%d", game_id);
    if (!ostrel_isClientRunning()) {
        setPatcherStatus("Starting Ostrel 3D World", "Starting Ostrel 3D World...", -1);
        if (getPatcherWindow() != nullptr)
            showPatcherWindow();
        // The watch has to start before the launch: start_watch sets the child to 0, so afterwards
        // it would erase the process id that doLaunchClient stored. It also lets a failed launch
        // hide the progress window through the common path.
        start_watch();
    }
    corvax_debug_misc(kCat, "launch3DClient: launch client, tryon=%s, gotoUrl=%s\n",
                      try_on != nullptr ? try_on : "(null)", address);
    gboolean ok =
        ostrel_launchClient(game_id, email, password, patch_url_override, ostrel_bridge_window(), try_on, address);
    g_free(address);
    return ok;
}

// Hands the start over to the patcher component. It uses neither the progress window nor the
// watch, and the password is only checked for being present, not passed on.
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
    // The default game does not use an override. This clears the shared value, so a later
    // launch3DClient has none either and requests the address.
    if (game_id == OSTREL_DEFAULT_GAME_ID)
        setPatchUrlOverride(nullptr);
    // g_utf8_substring reads up to its end offset, so it must not pass the text's end.
    gchar *address = goto_url != nullptr
                         ? g_utf8_substring(goto_url, 0,
                                            std::min<glong>(glong(kMaxGotoUrl), g_utf8_strlen(goto_url, -1)))
                         : g_strdup_printf("ostrel://%d", game_id);
    // The patcher hands the address on to the client it starts.
    if (!ostrel_isValidGotoUrl(address)) {
        corvax_debug_error(kCat, "launchPatcher: refusing the world address %s\n", address);
        g_free(address);
        launchingClientFailed(kFatalText);
        return FALSE;
    }
    GA("tray-patch", nullptr, getPatcherDir(), FALSE, FALSE);
    // The result follows the HRESULT convention: negative values are failures.
    gint32 hr = ostrel_patcher_launch(game_id, address, email, patch_url_override);
    g_free(address);
    if (hr < 0) {
        // A patcher already at work is no broken installation.
        bool busy = ostrel_isPatcherRunning();
        // Both cases return FALSE, but a patcher already running is logged as information and
        // shows no dialog.
        corvax_debug(busy ? CORVAX_DEBUG_INFO : CORVAX_DEBUG_ERROR, kCat,
                     "launchPatcher: IClientPatcher::LaunchPatcher failed, hr=0x%08x\n", static_cast<guint>(hr));
        if (!busy)
            launchingClientFailed(kFatalText);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"

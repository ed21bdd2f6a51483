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
#include "ostrel.h"

#include "config.h"
#include "ganalytics.h"
#include "gtkdashboard.h"
#include "gtklogin.h"
#include "gtknotification.h"
#include "gtkpatcher.h"
#include "launcher.h"
#include "oaccount.h"
#include "ostrel_bridge.h"
#include "ostrel_commands.h"
#include "ostrel_filter.h"
#include "ostrel_util.h"
#include "ostrel_window.h"
#include "ostrel_zonechat.h"
#include "yebweb.h"

#include "gtkblist.h"
#include "gtkconv.h"
#include "gtkdialogs.h"

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/buddyicon.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/imgstore.h>
#include <corvax/prefs.h>
#include <corvax/privacy.h>
#include <corvax/server.h>
#include <corvax/savedstatus.h>
#include <corvax/signals.h>
#include <corvax/util.h>
#include <platform/clock.h>
#include <platform/opener.h>

#include <glib/gstdio.h>

#include <cstring>
#include <string>

namespace {

// Runs the member's session: module start and stop, sign-in, and messages between core, web
// service, patcher and 3D client. Sign-in goes from ostrel_signIn through a web lookup to an
// enabled core account, then to signedOnCallback, which saves the record, asks for picture and
// block list, launches a requested client and starts the pings. A pending 3D request waits in the
// go_3d variables until sign-on or a patcher message uses it. Lookup answers carry the account's
// counter and are dropped when it has moved on. ostrel_init comes first, and ostrel_uninit takes
// down what it set up.
constexpr const char *kCat = "ostrel";
constexpr guint kPingIntervalMs = 10000;
// Each 3D notification starts this period again; when it runs out, the member is treated as having
// left the room.
constexpr guint kKeepAliveMs = 30000;

// Only the address matters: it identifies this module when signals are registered, connected and
// removed.
int module_handle;
gboolean inited = FALSE;
guint64 startup_time = 0;
OstrelAccount *world_account = nullptr;
GtkLinkButtonUriFunc prev_url_hook = nullptr;

// The pending 3D request, four values that setGo3DRequest changes together. The first makes
// signedOnCallback launch the client; the second lets the patcher's message 1 be answered with OK.
// The strings are owned copies.
gboolean go_3d_when_ready = FALSE;
gboolean go_3d_when_patched = FALSE;
gchar *go_3d_try_on = nullptr;
gchar *go_3d_goto_url = nullptr;

// Zero means not signed on, so signedOnCallback stores 1 if the clock itself reads 0.
guint64 signed_on_time = 0;
gboolean ping_timer_started = FALSE;
guint ping_timer_sid = 0;

// Zero means that no timeout is pending.
guint keep_alive_sid = 0;
// A counted reference to the member's picture, given back when another one replaces it or at
// ostrel_uninit.
CorvaxStoredImage *account_icon = nullptr;

// The command line's try-on item and address, which the sign-in window refers to.
gchar *start_try_on = nullptr;
gchar *start_goto_url = nullptr;

constexpr const char *kXmppProtocol = "vexo-jabber";
gchar *protocol_id_for_testing = nullptr;

// Read when a core account is created, so a test must set its own protocol before signing in.
const char *world_protocol() { return protocol_id_for_testing != nullptr ? protocol_id_for_testing : kXmppProtocol; }

// Does not wait for an answer: the response handler destroys the dialog later. It is modal only
// when there is a parent. A null text becomes an empty one, because "%s" must not be given null.
void show_message(GtkWindow *parent, GtkMessageType type, const char *title, const char *text, bool to_front)
{
    GtkWidget *dialog = gtk_message_dialog_new(parent, parent != nullptr ? GTK_DIALOG_MODAL : GtkDialogFlags(0), type,
                                               GTK_BUTTONS_CLOSE, "%s", text != nullptr ? text : "");
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
    if (to_front)
        bring_window_to_front(dialog);
}

void emit_account_signal(const char *name)
{
    corvax_signal_emit(ostrel_get_handle(), name, world_account);
}

// Argument counts and marshallers have to match the places that emit: emit_account_signal passes
// one pointer, while connectionFailedCallback passes the record, the reason and the description.
void register_signals()
{
    void *h = ostrel_get_handle();
    for (const char *name : {"signing-on", "signed-on", "signed-off", "sign-on-failed"})
        corvax_signal_register(h, name, corvax_marshal_VOID__POINTER, nullptr, 1,
                               corvax_value_new(CORVAX_TYPE_POINTER));
    corvax_signal_register(h, "connection-error", corvax_marshal_VOID__POINTER_INT_POINTER, nullptr, 3,
                           corvax_value_new(CORVAX_TYPE_POINTER), corvax_value_new(CORVAX_TYPE_ENUM),
                           corvax_value_new(CORVAX_TYPE_STRING));
}

// Everything is connected under the module handle, so ostrel_uninit can drop it all with one call.
// The numbers passed as data let one callback serve two signals: buddySignedOnOffCallback gets 1
// for on and 0 for off.
void connect_handlers()
{
    void *h = ostrel_get_handle();
    void *convs = corvax_conversations_get_handle();
    void *conns = corvax_connections_get_handle();
    void *blist = corvax_blist_get_handle();
    void *ui_convs = moxtel_conversations_get_handle();
    void *ui_blist = moxtel_blist_get_handle();

    corvax_signal_connect(convs, "received-im-msg", h, CORVAX_CALLBACK(receivedIMMsgCallback), nullptr);
    corvax_signal_connect(convs, "sent-im-msg", h, CORVAX_CALLBACK(sentIMMsgCallback), nullptr);
    corvax_signal_connect(convs, "sending-im-msg", h, CORVAX_CALLBACK(sendingIMMsgCallback), nullptr);
    corvax_signal_connect(ui_convs, "displaying-chat-msg", h, CORVAX_CALLBACK(languageFilterCallback),
                          GINT_TO_POINTER(2));
    corvax_signal_connect(ui_convs, "displaying-im-msg", h, CORVAX_CALLBACK(languageFilterCallback),
                          GINT_TO_POINTER(1));
    corvax_signal_connect(conns, "signed-on", h, CORVAX_CALLBACK(signedOnCallback), nullptr);
    corvax_signal_connect(conns, "signed-off", h, CORVAX_CALLBACK(signedOffCallback), nullptr);
    corvax_signal_connect(conns, "connection-error", h, CORVAX_CALLBACK(connectionFailedCallback), nullptr);
    corvax_signal_connect(conns, "xmpp-message-error", h, CORVAX_CALLBACK(xmppMessageErrorCallback), nullptr);
    corvax_signal_connect(blist, "buddy-status-changed", h, CORVAX_CALLBACK(buddyStatusChangedCallback), nullptr);
    corvax_signal_connect(blist, "buddy-signed-on", h, CORVAX_CALLBACK(buddySignedOnOffCallback), GINT_TO_POINTER(1));
    corvax_signal_connect(blist, "buddy-signed-off", h, CORVAX_CALLBACK(buddySignedOnOffCallback),
                          GINT_TO_POINTER(0));
    corvax_signal_connect(ui_blist, "gtkblist-unhiding", h, CORVAX_CALLBACK(gtkblistUnhidingCallback), nullptr);
    corvax_signal_connect(ui_blist, "quiting", h, CORVAX_CALLBACK(quitingCallback), nullptr);
    corvax_signal_connect(convs, "chat-joined", h, CORVAX_CALLBACK(chatJoinedCallback), nullptr);
    corvax_signal_connect(ui_convs, "command-filter", h, CORVAX_CALLBACK(slashCommandFilter), nullptr);
    corvax_signal_connect(ui_convs, "send-message", h, CORVAX_CALLBACK(moxtelSendMessageCallback), nullptr);
}

// The options the world layer reads itself, long forms in any letter case; a value is
// looked at again as an option of its own.
struct Options {
    bool silent = false;
    bool autostart = false;
    bool go_3d = false;
    gchar *try_on = nullptr;
    gchar *goto_url = nullptr;
};

// The first --tryon and the first --gotourl win, and each also asks for 3D; without a following
// argument they are ignored. The index does not skip values, so "--tryon --quiet" stores "--quiet"
// as the item and the next round turns silent on too. The caller owns the two strings.
void read_options(int argc, char **argv, Options &o)
{
    bool have_try_on = false, have_goto = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (a == nullptr)
            continue;
        const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (g_ascii_strcasecmp(a, "--autostart") == 0) {
            // Autostart implies silent; ostrel_init also uses it to count the start separately.
            o.silent = o.autostart = true;
        } else if (g_ascii_strcasecmp(a, "--quiet") == 0) {
            o.silent = true;
        } else if (g_ascii_strcasecmp(a, "--resume") == 0) {
        } else if (g_ascii_strcasecmp(a, "--go3d") == 0) {
            o.go_3d = true;
        } else if (g_ascii_strcasecmp(a, "--tryon") == 0) {
            if (next != nullptr && !have_try_on) {
                o.try_on = g_strdup(next);
                have_try_on = o.go_3d = true;
            }
        } else if (g_ascii_strcasecmp(a, "--gotourl") == 0) {
            if (next != nullptr && !have_goto) {
                o.goto_url = g_strdup(next);
                have_goto = o.go_3d = true;
            }
        } else if (g_ascii_strcasecmp(a, "--patchurl") == 0) {
            // The patcher runs what this address serves: only https is taken.
            if (next != nullptr && g_ascii_strncasecmp(next, "https://", 8) == 0)
                setPatchUrlOverride(next);
        }
    }
}

// The id is cleared so that a second call cannot remove a source that is already gone.
void stop_keep_alive()
{
    if (keep_alive_sid != 0) {
        plat_clock_source_remove(keep_alive_sid);
        keep_alive_sid = 0;
    }
}

// The id is cleared first because this source ends with G_SOURCE_REMOVE, and a timeout armed
// during the call below keeps its own id. The empty address reports that the member is in no room.
gboolean keep_alive_expired(gpointer)
{
    keep_alive_sid = 0;
    corvax_debug_warning(kCat, "Callback: keep alive timeout\n");
    processRoomChangedEvent(ostrel_accountGetUserName(world_account), "", nullptr);
    return G_SOURCE_REMOVE;
}

// Removing the old timeout first leaves at most one pending, counted from the latest sign of life.
void arm_keep_alive()
{
    stop_keep_alive();
    keep_alive_sid = plat_clock_timeout_add(kKeepAliveMs, keep_alive_expired, nullptr);
}

// Passed along as the ping timer's destroy notifier. It frees the ping text, which belongs to the
// timer, and marks the timer as gone, for instance after ping has returned FALSE.
void ping_timer_gone(gpointer text)
{
    g_free(text);
    ping_timer_started = FALSE;
    ping_timer_sid = 0;
}

// Can be called with no timer running. The text is not freed here, since that is the job of
// ping_timer_gone.
void stop_ping()
{
    if (ping_timer_started && ping_timer_sid != 0)
        plat_clock_source_remove(ping_timer_sid);
    ping_timer_started = FALSE;
    ping_timer_sid = 0;
}

// Does nothing unless the member is connected. In topmost mode the window is kept above the
// others; otherwise it is brought to the front once.
void show_friends_list()
{
    if (!ostrel_accountIsConnected(world_account))
        return;
    corvax_blist_set_visible(TRUE);
    auto *gtkblist = static_cast<MoxtelBuddyList *>(corvax_blist_get_ui_data());
    if (gtkblist == nullptr || gtkblist->window == nullptr)
        return;
    if (ostrel_isTopMost())
        gtk_window_set_keep_above(GTK_WINDOW(gtkblist->window), TRUE);
    else
        bring_window_to_front(gtkblist->window);
}

// Null matches nothing, not even another null, so a missing user name cannot pass as the member.
// ASCII case is ignored: "Bob" equals "bOB".
bool same_user(const gchar *a, const gchar *b)
{
    return a != nullptr && b != nullptr && g_ascii_strcasecmp(a, b) == 0;
}

// Makes the downloaded bytes the member's icon. A reported error is only logged; what happens next
// depends on the counter, the core account and whether there are bytes. The counter is compared
// first, so an earlier member's picture cannot end up on the present account.
void profileImageDownloadedCallback(CorvaxUtilFetchUrlData *, gpointer data, const gchar *bytes, gsize len,
                                    const gchar *error)
{
    if (error != nullptr && *error != '\0')
        corvax_debug_warning(kCat, "Download profile image failed: %s\n", error);
    else
        corvax_debug_info(kCat, "Profile image downloaded (%d bytes)\n", static_cast<int>(len));
    if (world_account == nullptr || GPOINTER_TO_INT(data) != ostrel_accountGetHandle(world_account)) {
        // A late answer for an earlier member is dropped, as it should be.
        corvax_debug_info(kCat, "set profile image: ostrel account changed since download requested\n");
        return;
    }
    if (world_account->corvax_account == nullptr || bytes == nullptr || len == 0) {
        corvax_debug_info(kCat, world_account->corvax_account == nullptr ? "set profile image: corvax account is NULL\n"
                                                                          : "set profile image: no data downloaded\n");
        // Forgetting the address matters: getProfileImageUrlCallback skips an address it already
        // knows, so the picture would not be tried again.
        ostrel_accountSetProfileImageUrl(world_account, nullptr);
        return;
    }
    auto *copy = static_cast<guchar *>(g_memdup2(bytes, len));
    CorvaxStoredImage *img = corvax_buddy_icons_set_account_icon(world_account->corvax_account, copy, len);
    if (img == nullptr) {
        corvax_debug_info(kCat, "set profile image: set_account_icon returned NULL\n");
        return;
    }
    // The core hands over a reference: it is held while this is the member's icon.
    if (account_icon != nullptr)
        corvax_imgstore_unref(account_icon);
    // The old reference was released just before, so this variable holds one reference at a time.
    account_icon = img;
    corvax_account_set_buddy_icon_path(world_account->corvax_account, corvax_imgstore_get_filename(img));
}

// At most the prefix length is compared, so a shorter text or null does not match.
bool starts_with_ci(const gchar *s, const char *prefix)
{
    return s != nullptr && g_ascii_strncasecmp(s, prefix, strlen(prefix)) == 0;
}

// What the client sent, as the log may show it.
class LogText {
public:
    // Holds the loggable form for one log call. A temporary lives until the end of the full
    // expression, so c_str() is valid inside that call but must not be kept.
    explicit LogText(const gchar *text) : text_(ostrel_bridgeLogText(text)) {}
    ~LogText() { g_free(text_); }
    // Copying is ruled out because two objects would free the same text.
    LogText(const LogText &) = delete;
    LogText &operator=(const LogText &) = delete;
    const gchar *c_str() const { return text_; }

private:
    gchar *text_;
};

} // namespace

extern "C" {

void *ostrel_get_handle(void) { return &module_handle; }
gboolean ostrel_isInited(void) { return inited; }
guint64 ostrel_getStartupTime(void) { return startup_time; }
OstrelAccount *ostrel_getAccount(void) { return world_account; }
// Only swaps the pointer. The previous record is not freed, so the caller remains responsible for
// it.
void ostrel_setAccount(OstrelAccount *account) { world_account = account; }
void ostrel_armKeepAlive(void) { arm_keep_alive(); }
void ostrel_stopKeepAlive(void) { stop_keep_alive(); }

// Returns FALSE when ostrel_patcher_open fails, and does so before any handler, hook or account is
// touched. The inited flag is set last, so ostrel_go3D refuses to work until the start is
// complete.
gboolean ostrel_init(int argc, char **argv)
{
    inited = FALSE;
    startup_time = plat_clock_now_ms();
    readLocalConfig();

    if (!ostrel_patcher_open()) {
        return FALSE;
    }

    connect_handlers();
    register_signals();
    corvax_prefs_connect_callback(ostrel_get_handle(), "/ostrel/appearance/transparency/blist/enabled",
                                  blistTransparencyPrefCallback, nullptr);
    corvax_prefs_connect_callback(ostrel_get_handle(), "/ostrel/appearance/transparency/conv/enabled",
                                  convTransparencyPrefCallback, nullptr);
    initNotification();
    // The previous hook is kept for two uses: urlHookWin32 passes other links on to it, and
    // ostrel_uninit puts it back.
    prev_url_hook = gtk_link_button_set_uri_hook(urlHookWin32, nullptr, nullptr);

    Options o;
    read_options(argc, argv, o);

    const gchar *patcher_dir = getPatcherDir();
    // The page views go out without holding up the start: each is its own request.
    if (o.autostart)
        GA("tray-autostart", nullptr, patcher_dir, FALSE, FALSE);
    GA("tray-init", nullptr, patcher_dir, FALSE, FALSE);

    // Iterate over a copy: removing changes the core's own list.
    GList *accounts = g_list_copy(corvax_accounts_get_all());
    // No core account is carried over from an earlier run; a successful sign-in creates one from
    // the record loaded below.
    for (GList *l = accounts; l != nullptr; l = l->next)
        corvax_accounts_remove(static_cast<CorvaxAccount *>(l->data));
    g_list_free(accounts);

    world_account = ostrel_accountLoad();

    // ostrel_accountLoad returns a record even without a file, so the fields can be read
    // unchecked. Both e-mail and password must be non-empty to count as stored.
    bool stored = world_account->email != nullptr && *world_account->email != '\0' &&
                  world_account->password != nullptr && *world_account->password != '\0';
    // The sign-in window holds the try-on item and the address by reference: they live
    // in the module for the run.
    g_free(start_try_on);
    g_free(start_goto_url);
    start_try_on = o.try_on;
    start_goto_url = o.goto_url;
    // A normal start always calls for the sign-in window. A silent one does so with stored
    // credentials, or without them when 3D was asked for. So "--autostart" with nothing stored
    // makes no call at all, while "--quiet --go3d" reaches the last branch.
    if (!o.silent)
        ostrel_showLoginWindow(world_account, o.go_3d, start_try_on, start_goto_url, FALSE, TRUE);
    else if (stored)
        ostrel_showLoginWindow(world_account, o.go_3d, start_try_on, start_goto_url, TRUE, !o.autostart);
    else if (o.go_3d)
        ostrel_showLoginWindow(world_account, TRUE, start_try_on, start_goto_url, FALSE, TRUE);

    ostrel_bridge_open();
    createPatcherWindow();
    inited = TRUE;
    return TRUE;
}

// Takes the module down in dependent order: the client is told while the bridge is open, timers
// and signals go before the record is saved, and the request strings are freed last.
void ostrel_uninit(void)
{
    // Has to come before ostrel_bridge_close, since the message travels over the bridge.
    if (ostrel_bridge_is_open() && ostrel_bridge_client_known())
        notifyClientEngine("-quit");
    cleanupNotification();
    ostrel_hideDashboard();
    ostrel_bridge_close();
    stop_keep_alive();
    exitZoneChat();
    stop_ping();
    ostrel_yebweb_uninit();
    corvax_signals_disconnect_by_handle(ostrel_get_handle());
    corvax_prefs_disconnect_by_handle(ostrel_get_handle());
    corvax_signals_unregister_by_instance(ostrel_get_handle());
    // The previous hook may have been null. In that case inited shows that ours was installed and
    // that null has to be put back.
    if (prev_url_hook != nullptr || inited)
        gtk_link_button_set_uri_hook(prev_url_hook, nullptr, nullptr);
    prev_url_hook = nullptr;
    ostrel_patcher_close();
    destroyPatcherWindow();

    const char *dir = corvax_user_dir();
    if (dir != nullptr) {
        // This account list does not outlive the run. The member is kept in ostrel.xml instead,
        // and ostrel_init empties the core's accounts as well.
        gchar *path = g_build_filename(dir, "accounts.xml", nullptr);
        g_unlink(path);
        g_free(path);
    }
    // A record without an e-mail (nobody signed in yet) holds nothing to keep.
    if (world_account != nullptr && ostrel_accountGetEmail(world_account) != nullptr)
        saveAccount(world_account);
    ostrel_launcherUninit();
    // Passing nulls frees the two request strings and resets both flags.
    setGo3DRequest(FALSE, nullptr, nullptr, FALSE);
    if (account_icon != nullptr)
        corvax_imgstore_unref(account_icon);
    account_icon = nullptr;
    g_free(start_try_on);
    start_try_on = nullptr;
    g_free(start_goto_url);
    start_goto_url = nullptr;
    inited = FALSE;
}

void ostrel_set_protocol_id_for_testing(const gchar *protocol_id)
{
    g_free(protocol_id_for_testing);
    protocol_id_for_testing = g_strdup(protocol_id);
}

// Returns FALSE without a dialog when no client runs. TRUE means the question is now on screen,
// and quitResponseCallback quits if the answer is yes.
gboolean quitingCallback(GtkWindow *parent_window)
{
    if (!ostrel_isClientRunning())
        return FALSE;
    GtkWidget *dialog =
        gtk_message_dialog_new(parent_window, parent_window != nullptr ? GTK_DIALOG_MODAL : GtkDialogFlags(0),
                               GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO, "%s",
                               "Are you sure you want to exit Ostrel?                                             ");
    gtk_window_set_title(GTK_WINDOW(dialog), "Exit Ostrel?");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(quitResponseCallback), GINT_TO_POINTER(0));
    gtk_widget_show_all(dialog);
    return TRUE;
}

// Shared by two questions, told apart by the reason: 0 for leaving the tray, 1 for the patcher's
// wish to close it. Any answer but yes closes the dialog, and for reason 1 also cancels the
// patcher, which would otherwise wait for the tray to end.
void quitResponseCallback(GtkDialog *dialog, gint response, gpointer reason)
{
    if (response == GTK_RESPONSE_YES) {
        corvax_core_quit();
        return;
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (GPOINTER_TO_INT(reason) == 1)
        ostrel_patcher_cancel();
}

// Only web links go to the system's opener. Other links go to the earlier hook, and without one
// nothing happens.
void urlHookWin32(GtkLinkButton *button, const gchar *link, gpointer user_data)
{
    if (starts_with_ci(link, "http://") || starts_with_ci(link, "https://")) {
        plat_open_uri(link);
        return;
    }
    if (prev_url_hook != nullptr)
        prev_url_hook(button, link, user_data);
}

/* Sign-in */

void setGo3DRequest(gboolean go_3d, const gchar *try_on, const gchar *goto_url, gboolean when_patched)
{
    go_3d_when_ready = go_3d;
    go_3d_when_patched = when_patched;
    // Both copies are made before the old strings are freed, because callers may pass the pending
    // request's own strings, which ostrel_signIn lends to the sign-in window.
    gchar *t = g_strdup(try_on), *u = g_strdup(goto_url);
    g_free(go_3d_try_on);
    g_free(go_3d_goto_url);
    go_3d_try_on = t;
    go_3d_goto_url = u;
}

gboolean ostrel_getGo3DWhenReady(void) { return go_3d_when_ready; }
gboolean ostrel_getGo3DWhenPatched(void) { return go_3d_when_patched; }
const gchar *ostrel_getGo3DTryOn(void) { return go_3d_try_on; }
const gchar *ostrel_getGo3DGotoUrl(void) { return go_3d_goto_url; }
guint64 ostrel_getSignedOnTime(void) { return signed_on_time; }

// Uses the credentials already in the record. With both present it starts the web lookup and
// returns; the result arrives in doSignInGetUserIdAndNameCallback or getUserIdAndNameFailed. With
// either missing it opens the sign-in window instead.
void ostrel_signIn(gboolean go_3d, const gchar *try_on, const gchar *goto_url)
{
    if (world_account == nullptr) {
        corvax_debug_error(kCat, "signIn: ostrel account not initialized\n");
        return;
    }
    // Stored before the credentials are checked, so the request survives either way:
    // signedOnCallback finds it later, or the window gets it below.
    setGo3DRequest(go_3d, try_on, goto_url, FALSE);
    if (world_account->email != nullptr && *world_account->email != '\0' && world_account->password != nullptr &&
        *world_account->password != '\0') {
        GA(world_account->remember_password ? "tray-login-persist" : "tray-login-once", nullptr, getPatcherDir(),
           FALSE, FALSE);
        // Set before the signal, so listeners that ask already see the account as connecting.
        ostrel_accountSetResolvingUserName(world_account, TRUE);
        emit_account_signal("signing-on");
        // The switch counter, not the record, tells a late reply for another e-mail apart.
        ostrel_requestUserIdAndName(world_account->email, doSignInGetUserIdAndNameCallback, getUserIdAndNameFailed,
                                    GINT_TO_POINTER(ostrel_accountGetHandle(world_account)));
        return;
    }
    ostrel_accountSetRememberPassword(world_account, TRUE);
    ostrel_showLoginWindow(world_account, go_3d_when_ready, go_3d_try_on, go_3d_goto_url, FALSE, TRUE);
}

// Works in both phases of a sign-in and does nothing outside them. Moving the counter makes a
// pending lookup answer stale; disabling the core account stops a connection that has already
// begun.
void ostrel_cancelSignIn(void)
{
    if (world_account == nullptr || !ostrel_accountIsConnecting(world_account))
        return;
    corvax_debug_info(kCat, "signIn: cancelled by the member\n");
    // The web request is left to end by itself; its answer no longer matches.
    ostrel_accountNextHandle(world_account);
    ostrel_accountSetResolvingUserName(world_account, FALSE);
    CorvaxAccount *acct = world_account->corvax_account;
    if (acct != nullptr && !corvax_account_is_disconnected(acct))
        corvax_account_set_enabled(acct, "gtk-yelt", FALSE);
    // Without this a later sign-in could launch the client for the cancelled request.
    setGo3DRequest(FALSE, nullptr, nullptr, FALSE);
    emit_account_signal("sign-on-failed");
}

// Turns the lookup answer into an enabled core account. A stale counter ends it silently; a bad
// record goes to the failure path. Otherwise name, id and game are stored, a core account with the
// same address is reused or a new one made, a status that is online is ensured, and the account is
// enabled.
void doSignInGetUserIdAndNameCallback(int result, gpointer record, gpointer data)
{
    g_return_if_fail(world_account != NULL);
    if (GPOINTER_TO_INT(data) != ostrel_accountGetHandle(world_account)) {
        corvax_debug_info(kCat, "doSignIn: result ignored due to account switching\n");
        return;
    }
    auto *rec = static_cast<GameLoginRecord *>(record);
    // The name becomes part of the core account's address, so a name with "@", "/" or a blank is
    // refused along with missing data.
    if (result != 0 || rec == nullptr || rec->userId == 0 || rec->userName == nullptr || *rec->userName == '\0' ||
        !ostrel_isValidUserName(rec->userName)) {
        getUserIdAndNameFailed("The email address or password you provided is invalid. Please verify them and try "
                               "again.",
                               data);
        return;
    }
    ostrel_accountSetUserName(world_account, rec->userName);
    ostrel_accountSetUserId(world_account, rec->userId);
    ostrel_accountSetGameName(world_account, rec->gameName);
    // The part after the slash stays empty. The same form is compared with the existing account
    // below, so leaving out the slash would make every sign-in build a new account.
    gchar *xmpp_name = g_strdup_printf("%s@%s/", rec->userName, ostrel_getIMServer());

    CorvaxAccount *acct = world_account->corvax_account;
    bool reused = false;
    if (acct != nullptr) {
        corvax_debug_info(kCat, "set corvax account user name: %s\n", xmpp_name);
        const char *existing = corvax_account_get_username(acct);
        // An account for another address is deleted by the else branch, through
        // ostrel_accountSetCorvaxAccount; acct must not be used again until the block below
        // assigns a new one.
        if (existing != nullptr && strcmp(existing, xmpp_name) == 0)
            reused = true;
        else
            ostrel_accountSetCorvaxAccount(world_account, nullptr);
    }

    bool use_saved = false;
    CorvaxSavedStatus *current = corvax_savedstatus_get_current();
    if (!reused) {
        if (world_account->password == nullptr) {
            corvax_debug_error(kCat, "Sign-In called with no password provided\n");
            g_free(xmpp_name);
            // The sign-in window follows "signing-on": it must hear how this ended.
            getUserIdAndNameFailed("The email address or password you provided is invalid. Please verify them and "
                                   "try again.",
                                   data);
            return;
        }
        corvax_debug_info(kCat, "set corvax account user name: %s\n", xmpp_name);
        acct = corvax_account_new(xmpp_name, world_protocol());
        corvax_account_set_username(acct, xmpp_name);
        // In this mode the deny list counts, which getBlockedUsersCallback fills after sign-on.
        corvax_account_set_privacy_type(acct, CORVAX_PRIVACY_DENY_USERS);
        corvax_account_set_password(acct, world_account->password);
        corvax_account_set_remember_password(acct, TRUE);
        corvax_accounts_add(acct);
        // Attached before it is enabled, because signedOnCallback recognises the member's account
        // only through the record.
        ostrel_accountSetCorvaxAccount(world_account, acct);
        if (current != nullptr && corvax_savedstatus_get_type(current) != CORVAX_STATUS_OFFLINE) {
            corvax_debug_info(kCat, "Login with saved status\n");
            corvax_savedstatus_activate_for_account(current, acct);
            use_saved = true;
        }
    }
    // Reached when nothing saved was applied and the tray is offline or has no status. Available
    // is activated so that the account does not start out offline.
    if (!use_saved && (current == nullptr || corvax_savedstatus_get_type(current) == CORVAX_STATUS_OFFLINE)) {
        corvax_debug_info(kCat, "doSignIn: Currently offline, switch to AVAILABLE\n");
        CorvaxSavedStatus *avail = corvax_savedstatus_find_transient_by_type_and_message(CORVAX_STATUS_AVAILABLE,
                                                                                         nullptr);
        if (avail != nullptr) {
            corvax_debug_info(kCat, "Sign-in: use existing transient status\n");
        } else {
            corvax_debug_info(kCat, "Sign-in: create new existing transient status\n");
            avail = corvax_savedstatus_new(nullptr, CORVAX_STATUS_AVAILABLE);
        }
        corvax_savedstatus_activate(avail);
    }
    g_free(xmpp_name);
    // Comes last, once address, password, status and record are in place, as enabling starts the
    // connection. ostrel_cancelSignIn switches the same entry off.
    corvax_account_set_enabled(acct, "gtk-yelt", TRUE);
    corvax_debug_info(kCat, corvax_account_get_presence(acct) != nullptr ? "corvax account presence exists\n"
                                                                          : "corvax account presence is null\n");
}

// Ends a failed lookup and is also called directly by doSignInGetUserIdAndNameCallback. With
// another member's counter it shows nothing. The connecting flag is cleared before
// "sign-on-failed" goes out, so listeners see the final state.
void getUserIdAndNameFailed(const gchar *error_message, gpointer data)
{
    corvax_debug_warning(kCat, "getUserIdAndNameFailed: %s\n", error_message != nullptr ? error_message : "");
    if (world_account != nullptr && GPOINTER_TO_INT(data) != ostrel_accountGetHandle(world_account)) {
        corvax_debug_info(kCat, "getUserIdAndNameFailed: result ignored due to account switching\n");
        return;
    }
    ostrel_accountSetResolvingUserName(world_account, FALSE);
    GtkWidget *login = ostrel_getLoginWindow();
    if (login == nullptr)
        corvax_debug_warning(kCat, "getUserIdAndNameFailed: login window closed?\n");
    show_message(login != nullptr ? GTK_WINDOW(login) : nullptr, GTK_MESSAGE_ERROR, "Error", error_message, false);
    emit_account_signal("sign-on-failed");
}

void genericYebwebHttpErrorCallback(const gchar *message, gpointer data)
{
    show_message(nullptr, GTK_MESSAGE_ERROR, "Error", "Unable to communicate with Ostrel server. Please try again later.",
                 true);
}

// Runs for each connection but acts only on the member's. The record is saved here, after the
// server accepted the sign-in. The progress window appears before the signal and the launch, and
// the ping timer is set up last.
void signedOnCallback(CorvaxConnection *gc)
{
    CorvaxAccount *acct = corvax_connection_get_account(gc);
    if (!isOstrelAccount(acct))
        return;
    // The sizes match the limits in parseFullName: 22 characters plus terminator, and 100 plus
    // terminator.
    gchar name[23], server[101];
    parseFullName(corvax_account_get_username(acct), name, server);
    if (*name != '\0') {
        corvax_connection_set_display_name(gc, name);
        signed_on_time = plat_clock_now_ms();
        if (signed_on_time == 0)
            signed_on_time = 1;
    } else {
        corvax_debug_warning(kCat, "signedOnCallback: unable to update display name\n");
    }
    saveAccount(world_account);
    if (go_3d_when_ready && !ostrel_isClientRunning() && getPatcherWindow() != nullptr) {
        setPatcherStatus("Starting Ostrel 3D World", "Starting Ostrel 3D World...",
                         ostrel_getLoginWindowAnimationFrameNo());
        showPatcherWindow();
    }
    emit_account_signal("signed-on");

    int handle = ostrel_accountGetHandle(world_account);
    ostrel_requestProfileImageUrl(world_account->user_name, getProfileImageUrlCallback, nullptr,
                                  GINT_TO_POINTER(handle));
    ostrel_getBlockedUsers(getBlockedUsersCallback, nullptr, GINT_TO_POINTER(handle));

    if (go_3d_when_ready) {
        // The progress window is hidden again only when the launch fails at once. The request is
        // cleared in both cases, so a reconnect does not launch the client a second time.
        if (!launch3DClient(go_3d_try_on, go_3d_goto_url) && getPatcherWindow() != nullptr)
            hidePatcherWindow();
        setGo3DRequest(FALSE, nullptr, nullptr, FALSE);
    }

    // The old timer must go before the new one is created: ping_timer_gone resets the same two
    // variables and would erase the new timer's state.
    stop_ping();
    // For the member bob this is "-pingbob". The timer owns the text, and ping reads the name back
    // out of it.
    gchar *text = g_strconcat("-ping", world_account->user_name != nullptr ? world_account->user_name : "", nullptr);
    ping_timer_sid = plat_clock_timeout_add_full(G_PRIORITY_DEFAULT, kPingIntervalMs, ping, text, ping_timer_gone);
    ping_timer_started = TRUE;
}

// The time and the signal concern only the member's account. Zone chat, stored zone and friends
// list are cleared for any connection that ends.
void signedOffCallback(CorvaxConnection *gc)
{
    CorvaxAccount *acct = corvax_connection_get_account(gc);
    g_return_if_fail(acct != NULL);
    if (isOstrelAccount(acct)) {
        signed_on_time = 0;
        emit_account_signal("signed-off");
    }
    exitZoneChat();
    ostrel_accountSetZone(world_account, nullptr, nullptr);
    corvax_blist_set_visible(FALSE);
}

void connectionFailedCallback(CorvaxConnection *gc, CorvaxConnectionError reason, const char *description)
{
    CorvaxAccount *acct = corvax_connection_get_account(gc);
    g_return_if_fail(acct != NULL);
    if (isOstrelAccount(acct))
        corvax_signal_emit(ostrel_get_handle(), "connection-error", world_account, reason, description);
}

// Finds the recipient by searching the secondary text for "@" and the server, ignoring case, and
// taking the word just before it. With the server "srv" and the text "to bob@srv" the match is at
// 6, the blank at 2, and characters 3 to 5 give "bob". Without a match the message names nobody.
void xmppMessageErrorCallback(const char *primary, const char *secondary, const char *text)
{
    g_return_if_fail(secondary != NULL);
    std::string suffix = std::string("@") + ostrel_getIMServer();
    std::string sec = secondary;
    gchar *lower_sec = g_ascii_strdown(secondary, -1);
    gchar *lower_suffix = g_ascii_strdown(suffix.c_str(), -1);
    const char *found = strstr(lower_sec, lower_suffix);
    gchar *message;
    if (found != nullptr) {
        size_t end = static_cast<size_t>(found - lower_sec);
        // The search starts just before the match. Position 0 stands in when the match is at the
        // very start, where end - 1 would wrap around.
        size_t blank = sec.rfind(' ', end == 0 ? 0 : end - 1);
        size_t start = blank == std::string::npos || blank >= end ? 0 : blank + 1;
        std::string recipient = sec.substr(start, end - start);
        message = g_strdup_printf("Unable to deliver message to %s. Please double-check the spelling of the name you "
                                  "entered.",
                                  recipient.c_str());
    } else {
        message = g_strdup("Unable to deliver message to recipient. Please double-check the spelling of the name you "
                           "entered.");
    }
    g_free(lower_sec);
    g_free(lower_suffix);
    show_message(nullptr, GTK_MESSAGE_WARNING, "Warning", message, true);
    g_free(message);
}

// Starts a download only for a new address. The address is stored once the fetch has begun, so a
// request that could not start is tried again after the next sign-on.
void getProfileImageUrlCallback(int result, const gchar *url, gpointer data)
{
    if (world_account == nullptr || GPOINTER_TO_INT(data) != ostrel_accountGetHandle(world_account))
        return;
    if (result != 0 || url == nullptr)
        return;
    if (world_account->image_url != nullptr && g_ascii_strcasecmp(world_account->image_url, url) == 0) {
        corvax_debug_info(kCat, "Skipped profile image download\n");
        return;
    }
    corvax_debug_info(kCat, "Download profile image from %s\n", url);
    // A profile picture is small; the cap keeps a hostile address from filling memory.
    if (corvax_util_fetch_url_request_len(url, TRUE, nullptr, TRUE, nullptr, FALSE, 1024 * 1024,
                                          profileImageDownloadedCallback, data) != nullptr)
        ostrel_accountSetProfileImageUrl(world_account, url);
}

// The core account must exist, which getBlockedUsersCallback checks beforehand. The bare world
// name gets the server appended to form the address the core compares.
void addBlockedUser(const gchar *name)
{
    corvax_debug_info(kCat, "addBlockedUser: %s\n", name);
    gchar *who = g_strdup_printf("%s@%s", name, ostrel_getIMServer());
    corvax_privacy_deny_add(world_account->corvax_account, who, TRUE);
    g_free(who);
}

// Takes over the name list and frees it on every path. A failed request, an empty list or a
// missing core account leaves the present lists alone; otherwise they are replaced as a whole.
void getBlockedUsersCallback(int result, GList *names, gpointer data)
{
    if (world_account == nullptr || GPOINTER_TO_INT(data) != ostrel_accountGetHandle(world_account)) {
        corvax_debug_info(kCat, "getBlockedUsersCallback: result ignored due to account switching\n");
        g_list_free_full(names, g_free);
        return;
    }
    if (result != 0) {
        corvax_debug_warning(kCat, "getBlockedUsersCallback: retval=%d\n", result);
        g_list_free_full(names, g_free);
        return;
    }
    corvax_debug_info(kCat, "getBlockedUsersCallback: retval=0\n");
    CorvaxAccount *acct = world_account->corvax_account;
    if (names == nullptr || acct == nullptr) {
        corvax_debug_info(kCat, "getBlockedUsersCallback: retval=%d\n", 0);
        g_list_free_full(names, g_free);
        return;
    }
    corvax_debug_info(kCat, "clearBlockedUsers\n");
    // The heads are nulled right after freeing, since the additions below work on these same lists
    // and would otherwise reach freed memory.
    g_slist_free_full(acct->permit, g_free);
    acct->permit = nullptr;
    g_slist_free_full(acct->deny, g_free);
    acct->deny = nullptr;
    for (GList *l = names; l != nullptr; l = l->next)
        addBlockedUser(static_cast<const gchar *>(l->data));
    g_list_free_full(names, g_free);
    // The server's block list follows the world's.
    CorvaxConnection *gc = corvax_account_get_connection(acct);
    // Sent once after all names are in. Without a connection only the local list changes.
    if (gc != nullptr)
        serv_set_permit_deny(gc);
}

/* 3D-client bridge */

void notifyClientEngine(const gchar *text)
{
    if (!ostrel_bridge_client_known()) {
        corvax_debug_info(kCat, "Notify: client engine not connected\n");
        return;
    }
    // Never waited for: a client that hangs must not hold up the tray.
    ostrel_bridge_send(text, [](gboolean delivered, glong answer, int error) {
        if (!delivered || answer != 0)
            corvax_debug_warning(kCat, "Notify: SendMessage returned %u, GetLastError=%u\n",
                                 static_cast<guint>(answer), static_cast<guint>(error));
    });
}

// Prefers the client that has already spoken over the bridge. Otherwise it looks for a window, but
// only while a client runs; 0 means none is known.
guint64 getHwndClientEngine(void)
{
    if (ostrel_bridge_is_open() && ostrel_bridge_client_known())
        return ostrel_bridge_client();
    if (ostrel_isClientRunning())
        return ostrel_bridge_find_client();
    return 0;
}

// The name starts after the five characters of "-ping", so "-pingbob" gives "bob". Once another
// member is signed in or the connection is lost, FALSE ends the timer, and ping_timer_gone frees
// the text.
gboolean ping(gpointer pingMessage)
{
    g_return_val_if_fail(pingMessage != NULL, FALSE);
    auto *text = static_cast<const gchar *>(pingMessage);
    if (strlen(text) >= 5 && same_user(ostrel_accountGetUserName(world_account), text + 5) &&
        ostrel_accountIsConnected(world_account)) {
        corvax_debug_misc(kCat, "ping: %s\n", text);
        notifyClientEngine(text);
        return TRUE;
    }
    return FALSE;
}

// Tells the client that a message was sent, naming the event but not the text. Other conversation
// types are ignored, and the switch returns before anything is allocated.
void moxtelSendMessageCallback(CorvaxConversation *conv)
{
    const gchar *name = ostrel_accountGetUserName(world_account);
    gchar *text = nullptr;
    switch (corvax_conversation_get_type(conv)) {
    case CORVAX_CONV_TYPE_CHAT:
        text = g_strdup_printf("-poke%s Tray_PublicChatEvent", name != nullptr ? name : "");
        break;
    case CORVAX_CONV_TYPE_IM:
        text = g_strdup_printf("-poke%s Tray_PrivateMessageEvent", name != nullptr ? name : "");
        break;
    default:
        return;
    }
    notifyClientEngine(text);
    g_free(text);
}

// Splits "name@server/rest": "bob@srv/x" gives "bob" and "srv". Longer parts are cut to 22 and 100
// bytes, so the buffers need at least 23 and 101. Both outputs are empty for null, for a text
// without "@", or with a slash before it.
void parseFullName(const gchar *full_name, gchar *out_name, gchar *out_server)
{
    *out_name = '\0';
    *out_server = '\0';
    if (full_name == nullptr)
        return;
    const gchar *at = strchr(full_name, '@');
    const gchar *slash = strchr(full_name, '/');
    if (at == nullptr || (slash != nullptr && slash < at))
        return;
    size_t n = static_cast<size_t>(at - full_name);
    if (n > 22)
        n = 22;
    memcpy(out_name, full_name, n);
    out_name[n] = '\0';
    const gchar *server = at + 1;
    const gchar *end = strchr(server, '/');
    size_t m = end != nullptr ? static_cast<size_t>(end - server) : strlen(server);
    if (m > 100)
        m = 100;
    memcpy(out_server, server, m);
    out_server[m] = '\0';
}

// Accepts 1 to 22 ASCII letters, digits or underscores. The upper limit equals the cut in
// parseFullName, so an accepted name passes through there whole.
gboolean ostrel_isValidUserName(const gchar *name)
{
    if (name == nullptr)
        return FALSE;
    size_t n = strlen(name);
    if (n < 1 || n > 22)
        return FALSE;
    for (size_t i = 0; i < n; i++)
        if (!g_ascii_isalnum(name[i]) && name[i] != '_')
            return FALSE;
    return TRUE;
}

// Needs a finished ostrel_init and stored credentials, but no connection. The patcher starts
// without an address, and its later message 0 leads to the client.
gboolean ostrel_go3D(void)
{
    if (!inited || world_account == nullptr) {
        corvax_debug_error(kCat, "Go3D: ostrel module not inited or account not specified\n");
        return FALSE;
    }
    if (world_account->email == nullptr || *world_account->email == '\0' || world_account->password == nullptr ||
        *world_account->password == '\0')
        return FALSE;
    GA("tray-go3d", nullptr, getPatcherDir(), FALSE, FALSE);
    return launchPatcher(nullptr);
}

// Only asks the web service for the other player's address; handleUrlResultForMeetIn3D carries on
// from there. TRUE therefore means that the request began, not that 3D is starting.
gboolean ostrel_meetIn3D(const gchar *player)
{
    g_return_val_if_fail(world_account != NULL, FALSE);
    if (!ostrel_isValidUserName(player)) {
        corvax_debug_error(kCat, "MeetIn3D: '%s' is not a valid ostrel user\n", player != nullptr ? player : "");
        return FALSE;
    }
    if (world_account->email == nullptr || *world_account->email == '\0' || world_account->password == nullptr ||
        *world_account->password == '\0')
        return FALSE;
    GA("tray-mm3d", nullptr, getPatcherDir(), FALSE, FALSE);
    return ostrel_getPlayerUrl(player, handleUrlResultForMeetIn3D, genericYebwebHttpErrorCallback,
                               GINT_TO_POINTER(ostrel_accountGetHandle(world_account)));
}

// The address is kept as a pending request only while no client runs, so that the patcher's
// message can hand it on. The patcher is started with the address in both cases.
void handleUrlResultForMeetIn3D(int result, const gchar *url, gpointer handle)
{
    if (world_account == nullptr || GPOINTER_TO_INT(handle) != ostrel_accountGetHandle(world_account))
        return;
    if (result != 0) {
        show_message(nullptr, GTK_MESSAGE_ERROR, "Error",
                     "Ostrel server is unable to process your request to meet another player in 3D at this moment. "
                     "Please try again later.",
                     true);
        return;
    }
    if (!ostrel_isClientRunning())
        setGo3DRequest(TRUE, nullptr, url, TRUE);
    launchPatcher(url);
}

// Answers two kinds of message. A client notification restarts the keep-alive and may switch
// topmost mode or show the friends list, and is answered OK even for an unlisted number. For a
// patcher message the answer depends on wparam.
glong ostrel_bridgeRegisteredMessage(const gchar *name, gulong wparam, glong lparam)
{
    if (g_strcmp0(name, OSTREL_MSG_3D_NOTIFICATION) == 0) {
        arm_keep_alive();
        switch (lparam) {
        case 2:
        case 6:
        case 7:
            ostrel_setTopMost(TRUE);
            break;
        case 3:
        case 5:
            ostrel_setTopMost(FALSE);
            break;
        case 4:
            show_friends_list();
            break;
        default:
            break;
        }
        return OSTREL_RESULT_OK;
    }
    if (g_strcmp0(name, OSTREL_MSG_PATCHER) == 0) {
        // Message 0 launches the client for a connected member and otherwise brings up sign-in.
        // Message 1 is OK only while a request for the patcher is pending, and uses it up. Message
        // 2 asks the tray to quit and is answered FAIL whether it quits now or asks first.
        switch (wparam) {
        case 0:
            if (!ostrel_accountIsConnected(world_account)) {
                ostrel_showLoginWindow(world_account, TRUE, nullptr, nullptr, TRUE, TRUE);
                return OSTREL_RESULT_OK;
            }
            launch3DClient(go_3d_try_on, go_3d_goto_url);
            setGo3DRequest(FALSE, nullptr, nullptr, FALSE);
            return OSTREL_RESULT_OK;
        case 1:
            if (go_3d_when_patched) {
                setGo3DRequest(FALSE, nullptr, nullptr, FALSE);
                return OSTREL_RESULT_OK;
            }
            return OSTREL_RESULT_FAIL;
        case 2:
            // Open private chats would be lost, so the member is asked first. Reason 1 makes a
            // refusal cancel the patcher.
            if (corvax_get_ims() != nullptr) {
                GtkWidget *dialog =
                    gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_WARNING, GTK_BUTTONS_YES_NO, "%s",
                                           "All Ostrel private chat windows would need to be closed before "
                                           "proceeding. Continue?");
                gtk_window_set_title(GTK_WINDOW(dialog), "Warning");
                gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
                g_signal_connect(dialog, "response", G_CALLBACK(quitResponseCallback), GINT_TO_POINTER(1));
                gtk_widget_show_all(dialog);
            } else {
                corvax_core_quit();
            }
            return OSTREL_RESULT_FAIL;
        default:
            return OSTREL_RESULT_FAIL;
        }
    }
    return OSTREL_RESULT_FAIL;
}

// Handles one text from the 3D client. The game id must match and the text must be present; the
// text is then parsed into a command whose strings last until ostrel_clearClientCommand.
glong ostrel_bridgeCopyData(guint64 sender, gulong game_id, const gchar *text)
{
    if (sender != ostrel_bridge_client()) {
        corvax_debug_info(kCat, "setHwndClientEngien: 0x%08X\n", static_cast<guint>(sender));
        ostrel_bridge_set_client(sender);
    }
    if (game_id != static_cast<gulong>(ostrel_getGameId())) {
        corvax_debug_warning(kCat, "Callback: mismatched game ID: %d\n", static_cast<int>(game_id));
        return OSTREL_RESULT_FAIL;
    }
    if (text == nullptr) {
        corvax_debug_warning(kCat, "Callback: wParam=%u, dwData=%u, lpData=NULL\n", static_cast<guint>(sender),
                             static_cast<guint>(game_id));
        return OSTREL_RESULT_FAIL;
    }
    corvax_debug_misc(kCat, "Callback: wParam=%u, dwData=%u, lpData=%s\n", static_cast<guint>(sender),
                      static_cast<guint>(game_id), LogText(text).c_str());
    // May be null before a name is known. same_user then refuses chat and tell commands.
    const gchar *me = ostrel_accountGetUserName(world_account);
    OstrelClientCommand cmd;
    ostrel_parseClientCommand(text, &cmd);
    glong result = OSTREL_RESULT_OK;
    switch (cmd.kind) {
    case OSTREL_CLIENT_ROOM:
        if (cmd.complete)
            result = processRoomChangedEvent(cmd.user, cmd.url, cmd.title);
        break;
    case OSTREL_CLIENT_CHAT:
        corvax_debug_info(kCat, "CHAT: [%s]\n", LogText(cmd.user).c_str());
        // A client started for another member must not open windows here, so the name it sends has
        // to be the signed-in one.
        if (!same_user(cmd.user, me)) {
            corvax_debug_error(kCat, "Mismatched user name from client: %s - broken link?\n", LogText(cmd.user).c_str());
            result = OSTREL_RESULT_FAIL;
            break;
        }
        presentZoneChatWindow();
        break;
    case OSTREL_CLIENT_TELL: {
        if (!cmd.complete)
            break;
        corvax_debug_info(kCat, "TELL: [%s] => [%s]\n", LogText(cmd.user).c_str(), LogText(cmd.arg).c_str());
        if (*cmd.arg == '\0') {
            g_critical("%s: assertion '%s' failed", G_STRFUNC, "user!=NULL && peerName!=NULL && *peerName!=0");
            result = OSTREL_RESULT_FAIL;
            break;
        }
        if (!same_user(cmd.user, me)) {
            corvax_debug_error(kCat, "Mismatched user name from client: %s - broken link?\n", LogText(cmd.user).c_str());
            result = OSTREL_RESULT_FAIL;
            break;
        }
        // The player becomes an XMPP address: only a world name may.
        if (!ostrel_isValidUserName(cmd.arg)) {
            corvax_debug_error(kCat, "TELL: '%s' is not a valid ostrel user\n", LogText(cmd.arg).c_str());
            result = OSTREL_RESULT_FAIL;
            break;
        }
        gchar *who = g_strdup_printf("%s@%s", cmd.arg, ostrel_getIMServer());
        moxtel_dialogs_im_with_user(ostrel_accountGetCorvaxAccount(world_account), who);
        g_free(who);
        break;
    }
    case OSTREL_CLIENT_GOTO:
        if (*cmd.arg == '\0')
            break;
        corvax_debug_info(kCat, "Set -gu: %s\n", LogText(cmd.arg).c_str());
        // The request is only stored here; it takes effect through a later patcher message or
        // sign-on. A goto drops an earlier try-on item, just as a try-on drops an earlier address.
        setGo3DRequest(TRUE, nullptr, cmd.arg, TRUE);
        break;
    case OSTREL_CLIENT_TRY_ON:
        if (*cmd.arg == '\0')
            break;
        corvax_debug_info(kCat, "Set -try: %s\n", LogText(cmd.arg).c_str());
        setGo3DRequest(TRUE, cmd.arg, nullptr, TRUE);
        break;
    case OSTREL_CLIENT_INVALID:
        corvax_debug_warning(kCat, "Callback: Invalid event message: %s\n", LogText(text).c_str());
        result = OSTREL_RESULT_FAIL;
        break;
    }
    // The failing cases leave the switch with break rather than return, so the command's strings
    // are released on every path.
    ostrel_clearClientCommand(&cmd);
    return result;
}

} // extern "C"

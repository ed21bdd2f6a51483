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
#include "harness.h"

#include "gioconnection.h"
#include "tlspool.h"
#include "testsupport.h"

#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/notify.h>
#include <corvax/plugin.h>
#include <corvax/vexo.h>
#include <corvax/signals.h>
#include <corvax/status.h>
#include <corvax/util.h>

#include <gloox/parser.h>
#include <gloox/taghandler.h>
#include <gtest/gtest.h>
#include <platform/clock.h>

#include <cstdarg>
#include <glib/gstdio.h>

namespace xmpptest {

namespace {

// Runs the client core without windows for the XMPP tests. The tables and signal handlers here
// stand where the program's dialogs would, and write what the core reports into the one Record
// that rec() returns. make_account() brings the core up through core_start(), connect_and_wait()
// runs the main loop until the sign-on has an outcome, and the small query functions at the end
// read a buddy's state. core_stop() reverses this, and the core can then be started again.
constexpr const char *kUi = "xmpp-test";
bool g_trust = true;
bool g_started = false;
// Its address alone matters: it marks the signal connections made here, so that core_stop() can
// drop them in one call.
int g_handle;

// ---- event loop through GLib --------------------------------------------------------------

struct InputClosure {
    // Made by input_add() and owned by the GLib watch, whose destroy function deletes it.
    CorvaxInputFunction func;
    gpointer data;
    int fd;
};

gboolean input_dispatch(GIOChannel *, GIOCondition cond, gpointer data)
{
    auto *c = static_cast<InputClosure *>(data);
    int mine = 0;
    // A hang-up or an error counts as readable and as writable, so the callback runs and learns of
    // the failure from its own read or write. Both bits are then set, even if the watch was asked
    // for one.
    if (cond & (G_IO_IN | G_IO_HUP | G_IO_ERR))
        mine |= CORVAX_INPUT_READ;
    if (cond & (G_IO_OUT | G_IO_HUP | G_IO_ERR))
        mine |= CORVAX_INPUT_WRITE;
    c->func(c->data, c->fd, CorvaxInputCondition(mine));
    // Keeps the watch in place; it ends when the core removes the source by its id.
    return TRUE;
}

guint input_add(int fd, CorvaxInputCondition cond, CorvaxInputFunction func, gpointer data)
{
    auto *c = new InputClosure{func, data, fd};
    int gcond = 0;
    if (cond & CORVAX_INPUT_READ)
        gcond |= G_IO_IN | G_IO_HUP | G_IO_ERR;
    if (cond & CORVAX_INPUT_WRITE)
        gcond |= G_IO_OUT | G_IO_HUP | G_IO_ERR | G_IO_NVAL;
    GIOChannel *ch = g_io_channel_unix_new(fd);
    // The closure goes with the watch: the last argument deletes it when the source is removed.
    guint id = g_io_add_watch_full(ch, G_PRIORITY_DEFAULT, GIOCondition(gcond), input_dispatch, c,
                                   [](gpointer p) { delete static_cast<InputClosure *>(p); });
    // The watch has its own reference to the channel. Releasing this one does not close the
    // descriptor, which stays with the core.
    g_io_channel_unref(ch);
    return id;
}

// Timers through the time seam, as the program's own table has them: a test can move them.
CorvaxEventLoopUiOps eventloop_ops = {
    plat_clock_timeout_add,
    plat_clock_source_remove,
    input_add,
    g_source_remove,
    nullptr,
    plat_clock_timeout_add_seconds,
};

// ---- requests -----------------------------------------------------------------------------

void *request_action(const char *title, const char *primary, const char *secondary, int,
                     CorvaxAccount *, const char *, CorvaxConversation *, void *user_data,
                     size_t count, va_list actions)
{
    Request r;
    r.title = title != nullptr ? title : "";
    r.primary = primary != nullptr ? primary : "";
    r.secondary = secondary != nullptr ? secondary : "";
    r.user_data = user_data;
    // The variable arguments are pairs, label first and callback second, and count gives the
    // number of pairs. Reading them in another order would take a function for a string.
    for (size_t i = 0; i < count; i++) {
        const char *label = va_arg(actions, const char *);
        GCallback cb = va_arg(actions, GCallback);
        r.actions.emplace_back(label != nullptr ? label : "", cb);
    }
    rec().requests.push_back(r);
    // The handle is the entry's position counted from 1, so the first request gets 1 and null is
    // never returned. close_request() finds the entry by it.
    return GINT_TO_POINTER(int(rec().requests.size()));
}

void *request_file(const char *title, const char *filename, gboolean savedialog, GCallback ok_cb,
                   GCallback cancel_cb, CorvaxAccount *, const char *, CorvaxConversation *, void *user_data)
{
    // A std::string cannot be built from null, so missing texts become empty ones, here and in the
    // other recorders.
    rec().files.push_back({title ?: "", filename ?: "", bool(savedialog), ok_cb, cancel_cb, user_data});
    // File handles start at 0x10001, apart from the small numbers of action requests, so
    // close_request() does not take one for the other.
    return GINT_TO_POINTER(0x10000 + int(rec().files.size()));
}

void close_request(CorvaxRequestType, void *handle)
{
    size_t i = size_t(GPOINTER_TO_INT(handle));
    // Handles outside the list, such as those of file requests, are ignored. The entry is marked
    // closed and not erased, since erasing would shift the positions that other handles stand for.
    if (i >= 1 && i <= rec().requests.size())
        rec().requests[i - 1].open = false;
}

// The slots go by position; null ones are request kinds that this harness does not answer.
CorvaxRequestUiOps request_ops = {
    nullptr, nullptr, request_action, nullptr, request_file, close_request,
};

// ---- notices ------------------------------------------------------------------------------

void *notify_message(CorvaxNotifyMsgType, const char *title, const char *primary,
                     const char *secondary)
{
    // The fields are kind, title, primary, secondary, text and who. Each recorder fills those it
    // has and leaves the others empty.
    rec().notices.push_back({"message", title ?: "", primary ?: "", secondary ?: "", "", ""});
    return nullptr;
}

void *notify_formatted(const char *title, const char *primary, const char *secondary,
                       const char *text)
{
    rec().notices.push_back({"formatted", title ?: "", primary ?: "", secondary ?: "", text ?: "", ""});
    return nullptr;
}

void *notify_userinfo(CorvaxConnection *, const char *who, CorvaxNotifyUserInfo *info)
{
    // Flattens the entries into one text with line breaks, which tests can search. The string is
    // allocated and has to be freed.
    char *text = corvax_notify_user_info_get_text_with_newline(info, "\n");
    rec().notices.push_back({"userinfo", "", "", "", text ?: "", who ?: ""});
    g_free(text);
    return nullptr;
}

CorvaxNotifyUiOps notify_ops = {
    notify_message, nullptr, nullptr, notify_formatted, nullptr, nullptr, notify_userinfo,
};

// ---- accounts -----------------------------------------------------------------------------

void notify_added(CorvaxAccount *account, const char *remote_user, const char *, const char *, const char *)
{
    // Shares one list with request_add(); the prefix tells which of the two callbacks came, and
    // their order is kept.
    rec().added.emplace_back(account, std::string("added:") + (remote_user ?: ""));
}

void request_add(CorvaxAccount *account, const char *remote_user, const char *, const char *, const char *)
{
    rec().added.emplace_back(account, std::string("request_add:") + (remote_user ?: ""));
}

void *request_authorize(CorvaxAccount *account, const char *remote_user, const char *, const char *,
                        const char *message, gboolean on_list,
                        CorvaxAccountRequestAuthorizationCb auth_cb,
                        CorvaxAccountRequestAuthorizationCb deny_cb, void *data)
{
    rec().auths.push_back({account, remote_user ?: "", message ?: "", bool(on_list), auth_cb, deny_cb, data});
    // Again a position counted from 1, which close_account_request() turns back into an index. The
    // two callbacks and their data are stored so that a test can answer later.
    return GINT_TO_POINTER(int(rec().auths.size()));
}

void close_account_request(void *handle)
{
    size_t i = size_t(GPOINTER_TO_INT(handle));
    if (i >= 1 && i <= rec().auths.size())
        rec().auths[i - 1].open = false;
}

CorvaxAccountUiOps account_ops = {
    notify_added, nullptr, request_add, request_authorize, close_account_request,
};

// ---- signals ------------------------------------------------------------------------------

void on_received_im(CorvaxAccount *account, const char *who, const char *message,
                    CorvaxConversation *, guint flags)
{
    rec().ims.push_back({account, who ?: "", message ?: "", int(flags)});
}

// One handler for three signals: kind is the string literal given when connecting, so an entry
// reads like "kim@host:typed".
void on_typing(CorvaxAccount *account, const char *who, gpointer kind)
{
    rec().typing.emplace_back(account, std::string(who ?: "") + ":" + static_cast<const char *>(kind));
}

void on_chat_joined(CorvaxConversation *conv)
{
    rec().chat_events.push_back(std::string("joined:") + corvax_conversation_get_name(conv));
}

void on_chat_left(CorvaxConversation *conv)
{
    rec().chat_events.push_back(std::string("left:") + corvax_conversation_get_name(conv));
}

void on_chat_buddy_joined(CorvaxConversation *conv, const char *name, guint flags, gboolean arrival)
{
    // An entry reads like "buddy:room:kim:0:new", with the flags as a decimal number and "old" for
    // those who were already there.
    rec().chat_events.push_back(std::string("buddy:") + corvax_conversation_get_name(conv) + ":" +
                                (name ?: "") + ":" + std::to_string(flags) + (arrival ? ":new" : ":old"));
}

void on_chat_topic(CorvaxConversation *conv, const char *who, const char *topic)
{
    rec().chat_events.push_back(std::string("topic:") + corvax_conversation_get_name(conv) + ":" +
                                (who ?: "") + ":" + (topic ?: ""));
}

void on_chat_msg(CorvaxAccount *, const char *who, const char *message, CorvaxConversation *conv, guint)
{
    rec().chat_events.push_back(std::string("msg:") + corvax_conversation_get_name(conv) + ":" +
                                (who ?: "") + ":" + (message ?: ""));
}

int on_chat_invited(CorvaxAccount *account, const char *inviter, const char *chat, const char *,
                    gpointer)
{
    rec().invites.push_back(std::string(corvax_account_get_username(account)) + ":" + (chat ?: "") +
                            ":" + (inviter ?: ""));
    // The return value is the answer to the invitation, so a test has to set invite_answer before
    // the invitation arrives.
    return rec().invite_answer;
}

void on_connection_error(CorvaxConnection *gc, CorvaxConnectionError reason, const char *text)
{
    // Stores the reason as its number followed by the text, next to the account it concerns.
    rec().errors.emplace_back(corvax_connection_get_account(gc),
                              std::to_string(int(reason)) + ":" + (text ?: ""));
}

} // namespace

// Made on first use and shared by the whole process. Nothing here empties it, not even
// core_stop(), so entries pile up until a test clears them.
Record &rec()
{
    static Record r;
    return r;
}

// May be called any number of times; after the first call it returns at once until core_stop() has
// run.
void core_start()
{
    if (g_started)
        return;
    g_started = true;
    std::string dir = env("HOME", "/tmp") + "/ostrel-core";
    g_mkdir_with_parents(dir.c_str(), 0700);
    // The user directory and the event loop are set before corvax_core_init(), so that the core
    // has its folder and its timers from the beginning.
    corvax_util_set_user_dir(dir.c_str());
    corvax_debug_set_enabled(g_getenv("OSTREL_TEST_DEBUG") != nullptr);
    corvax_eventloop_set_ui_ops(&eventloop_ops);
    // The same name goes to corvax_account_set_enabled() later, because accounts are enabled
    // separately for each user interface.
    corvax_core_init(kUi);
    corvax_request_set_ui_ops(&request_ops);
    corvax_notify_set_ui_ops(&notify_ops);
    corvax_accounts_set_ui_ops(&account_ops);
    // The environment variable takes precedence over the path compiled in, so the tests can run
    // against another tree.
    std::string plugins = env("OSTREL_TREE", OSTREL_TREE) + "/plugins";
    corvax_plugins_add_search_path(plugins.c_str());
    corvax_plugins_probe(G_MODULE_SUFFIX);
    // Loading needs a buddy list to fill, so one is made if the core has none yet.
    if (corvax_blist_get_root() == nullptr && corvax_get_blist() == nullptr) {
        corvax_set_blist(corvax_blist_new());
    }
    corvax_blist_load();

    void *conv = corvax_conversations_get_handle();
    corvax_signal_connect(conv, "received-im-msg", &g_handle, CORVAX_CALLBACK(on_received_im), nullptr);
    // The literal passed as data reaches on_typing() as its kind, and lives as long as the
    // program.
    corvax_signal_connect(conv, "buddy-typing", &g_handle, CORVAX_CALLBACK(on_typing), (gpointer) "typing");
    corvax_signal_connect(conv, "buddy-typed", &g_handle, CORVAX_CALLBACK(on_typing), (gpointer) "typed");
    corvax_signal_connect(conv, "buddy-typing-stopped", &g_handle, CORVAX_CALLBACK(on_typing), (gpointer) "stopped");
    corvax_signal_connect(conv, "chat-joined", &g_handle, CORVAX_CALLBACK(on_chat_joined), nullptr);
    corvax_signal_connect(conv, "chat-left", &g_handle, CORVAX_CALLBACK(on_chat_left), nullptr);
    corvax_signal_connect(conv, "chat-buddy-joined", &g_handle, CORVAX_CALLBACK(on_chat_buddy_joined), nullptr);
    corvax_signal_connect(conv, "chat-topic-changed", &g_handle, CORVAX_CALLBACK(on_chat_topic), nullptr);
    corvax_signal_connect(conv, "received-chat-msg", &g_handle, CORVAX_CALLBACK(on_chat_msg), nullptr);
    corvax_signal_connect(conv, "chat-invited", &g_handle, CORVAX_CALLBACK(on_chat_invited), nullptr);
    // This signal belongs to the connections and not to the conversations, hence the other
    // instance; g_handle is the same, so one call disconnects both.
    corvax_signal_connect(corvax_connections_get_handle(), "connection-error", &g_handle,
                          CORVAX_CALLBACK(on_connection_error), nullptr);
}

void core_stop()
{
    if (!g_started)
        return;
    // Handlers go first, so that the disconnects below leave no entries in the Record.
    corvax_signals_disconnect_by_handle(&g_handle);
    for (GList *l = corvax_accounts_get_all(); l != nullptr; l = l->next) {
        auto *a = static_cast<CorvaxAccount *>(l->data);
        if (!corvax_account_is_disconnected(a))
            corvax_account_disconnect(a);
    }
    // Gives the main loop 100 ms for the disconnects to finish before the core goes down.
    ostrel_test::run_for(100);
    corvax_core_quit();
    g_started = false;
}

// Puts the test authority's certificate in the store under the name localhost, or removes it. It
// needs the user directory, so the core has to be started first, as make_account() does.
void trust_server_certificate(bool trust)
{
    g_trust = trust;
    std::string store = std::string(corvax_user_dir()) + "/certificates/x509/tls_peers";
    std::string file = store + "/localhost.pem";
    if (trust) {
        g_mkdir_with_parents(store.c_str(), 0700);
        ostrel_test::write_file(file, ostrel_test::read_file(ca()));
    } else {
        // The file may well be missing already, so the result is ignored.
        g_unlink(file.c_str());
    }
}

// Returns an account ready to connect, reusing one with exactly this address and resource.
// Password, server and port are written again even on reuse, so settings from an earlier test do
// not linger.
CorvaxAccount *make_account(const std::string &user, const std::string &password, bool trust,
                            const std::string &resource, int p)
{
    core_start();
    trust_server_certificate(trust);
    std::string name = jid(user) + "/" + resource;
    // The protocol's normal form drops the resource, so the core keeps one account per
    // address: another resource of the same user replaces it.
    CorvaxAccount *other = corvax_accounts_find(name.c_str(), "vexo-jabber");
    // The lookup ignores the resource, so the full names are compared: for kim/b it may find
    // kim/a, which is then removed.
    if (other != nullptr && g_strcmp0(corvax_account_get_username(other), name.c_str()) != 0)
        remove_account(other);
    CorvaxAccount *a = nullptr;
    // Compares the full name, resource included, which corvax_accounts_find() does not do.
    for (GList *l = corvax_accounts_get_all(); l != nullptr; l = l->next) {
        if (g_strcmp0(corvax_account_get_username(static_cast<CorvaxAccount *>(l->data)), name.c_str()) == 0)
            a = static_cast<CorvaxAccount *>(l->data);
    }
    if (a == nullptr) {
        a = corvax_account_new(name.c_str(), "vexo-jabber");
        corvax_accounts_add(a);
    }
    corvax_account_set_password(a, password.c_str());
    corvax_account_set_remember_password(a, TRUE);
    // Connects to the local machine whatever domain the address carries.
    corvax_account_set_string(a, "connect_server", "127.0.0.1");
    corvax_account_set_int(a, "port", p);
    return a;
}

// Builds the other party as a gloox client that is set up but not connected, so the caller can
// register its handlers first.
std::unique_ptr<gloox::Client> peer_client(const std::string &user, const std::string &resource)
{
    auto client = std::make_unique<gloox::Client>(gloox::JID(jid(user) + "/" + resource), password(user));
    // The client takes ownership of the connection, and of the TLS object below, and deletes both.
    client->setConnectionImpl(new vexo::GioConnection(client.get(), "127.0.0.1", port()));
    auto *tls = new vexo::PooledTls(client.get(), domain());
    tls->setCACerts({ca()});
    client->setEncryptionImpl(tls);
    return client;
}

// Returns the last complete top-level element, or null if there was none. The caller owns it and
// has to delete it.
gloox::Tag *parse_xml(const std::string &text)
{
    struct Catch : gloox::TagHandler {
        gloox::Tag *tag = nullptr;
        void handleTag(gloox::Tag *t) override
        {
            // The parser keeps ownership of the tag it hands over, so a clone is kept; an earlier
            // one is deleted before it is replaced.
            delete tag;
            tag = t->clone();
        }
    } c;
    gloox::Parser parser(&c);
    // feed() takes a reference it may write to, so it gets a copy of the constant text.
    std::string copy = text;
    parser.feed(copy);
    return c.tag;
}

// A timeout marks the test as failed but does not end it; the result lets the caller stop.
bool wait_for(const std::function<bool()> &pred, const char *what, int timeout_ms)
{
    bool ok = ostrel_test::run_until(pred, timeout_ms);
    EXPECT_TRUE(ok) << "timed out waiting for " << what;
    return ok;
}

// True only if the account ends up connected. A refused sign-on returns false without failing the
// test, so tests can also expect a refusal.
bool connect_and_wait(CorvaxAccount *account, int timeout_ms)
{
    corvax_account_set_enabled(account, kUi, TRUE);
    // Enabling or setting the status may already start the connection, so each further step is
    // taken only while the account is still disconnected.
    if (corvax_account_is_disconnected(account)) {
        corvax_account_set_status(account, "available", TRUE, nullptr);
        if (corvax_account_is_disconnected(account))
            corvax_account_connect(account);
    }
    // Waits for either outcome, so a refusal ends the wait at once and not at the timeout; the
    // last condition tells them apart.
    return wait_for([&] { return corvax_account_is_connected(account) ||
                             corvax_account_is_disconnected(account); },
                    "sign-on", timeout_ms) &&
           corvax_account_is_connected(account);
}

void disconnect(CorvaxAccount *account)
{
    corvax_account_set_enabled(account, kUi, FALSE);
    // Disabling may already have disconnected the account, hence the check.
    if (!corvax_account_is_disconnected(account))
        corvax_account_disconnect(account);
    ostrel_test::run_for(50);
}

// The connection is closed and given time to wind down before the account is deleted, as it still
// refers to it.
void remove_account(CorvaxAccount *account)
{
    disconnect(account);
    corvax_accounts_delete(account);
}

CorvaxBuddy *buddy(CorvaxAccount *account, const std::string &user)
{
    return corvax_find_buddy(account, jid(user).c_str());
}

// Empty for a null buddy as well as for one without a group, so the result of buddy() can be
// passed straight in.
std::string group_of(CorvaxBuddy *b)
{
    CorvaxGroup *g = b != nullptr ? corvax_buddy_get_group(b) : nullptr;
    return g != nullptr ? corvax_group_get_name(g) : "";
}

std::string status_id(CorvaxBuddy *b)
{
    CorvaxPresence *p = b != nullptr ? corvax_buddy_get_presence(b) : nullptr;
    CorvaxStatus *s = p != nullptr ? corvax_presence_get_active_status(p) : nullptr;
    return s != nullptr ? corvax_status_get_id(s) : "";
}

std::string status_attr(CorvaxBuddy *b, const char *status, const char *attr)
{
    CorvaxPresence *p = b != nullptr ? corvax_buddy_get_presence(b) : nullptr;
    CorvaxStatus *s = p != nullptr ? corvax_presence_get_status(p, status) : nullptr;
    // An attribute counts only while its status is the active one, so a message left on an earlier
    // status is not reported.
    const char *v = s != nullptr && corvax_status_is_active(s) ? corvax_status_get_attr_string(s, attr) : nullptr;
    return v != nullptr ? v : "";
}

// Asks the protocol plugin for its own status line, as a buddy list would. Without the buddy, the
// plugin or the callback the result is empty.
std::string status_text(CorvaxBuddy *b)
{
    if (b == nullptr)
        return "";
    CorvaxPlugin *vexo = corvax_find_vexo("vexo-jabber");
    CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
    if (info == nullptr || info->status_text == nullptr)
        return "";
    char *t = info->status_text(b);
    std::string out = t != nullptr ? t : "";
    // The plugin returns an allocated string or null, and g_free() accepts both.
    g_free(t);
    return out;
}

} // namespace xmpptest

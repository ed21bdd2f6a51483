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
#pragma once

// The core with the real "vexo-jabber" plug-in, on the GLib main loop, and recording UI
// tables for what the protocol asks of the member (requests, notices, authorisations).

#include "xmppenv.h"

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/request.h>

#include <gloox/client.h>
#include <gloox/tag.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace xmpptest {

struct Request {
    std::string title, primary, secondary;
    void *user_data = nullptr;
    std::vector<std::pair<std::string, GCallback>> actions;
    bool open = true;
};

struct FileRequest {
    std::string title, filename;
    bool save;
    GCallback ok_cb, cancel_cb;
    void *user_data;
};

struct AuthQuestion {
    CorvaxAccount *account;
    std::string remote_user, message;
    bool on_list;
    CorvaxAccountRequestAuthorizationCb auth_cb, deny_cb;
    void *data;
    bool open = true;
};

struct Notice {
    std::string kind, title, primary, secondary, text, who;
};

struct Received {
    CorvaxAccount *account;
    std::string who, message;
    int flags;
};

// What the core showed the member, across the run; tests look at the tail.
struct Record {
    std::vector<Request> requests;
    std::vector<FileRequest> files;  // request_file: where to save, what to send
    std::vector<AuthQuestion> auths;
    std::vector<Notice> notices;
    std::vector<Received> ims;
    std::vector<std::pair<CorvaxAccount *, std::string>> typing;  // "who:typing|typed|stopped"
    std::vector<std::pair<CorvaxAccount *, std::string>> added;   // notify_added / request_add
    std::vector<std::string> chat_events;                         // "kind:room:who:text"
    std::vector<std::pair<CorvaxAccount *, std::string>> errors;  // account, "reason:text"
    std::vector<std::string> invites;                             // "account:room:inviter"
    int invite_answer = 0;                                        // what "chat-invited" returns
};
Record &rec();

// Starts the core once per test program (user folder in $HOME, plug-ins from the tree).
void core_start();
void core_stop();

// A core account for user@localhost/resource on the test server; the server's certificate is
// trusted unless trust is FALSE. Not connected yet.
CorvaxAccount *make_account(const std::string &user, const std::string &password, bool trust = true,
                            const std::string &resource = "test", int port = port());
void trust_server_certificate(bool trust);
bool connect_and_wait(CorvaxAccount *account, int timeout_ms = 15000);
void disconnect(CorvaxAccount *account);
void remove_account(CorvaxAccount *account);

CorvaxBuddy *buddy(CorvaxAccount *account, const std::string &user);
std::string group_of(CorvaxBuddy *b);
std::string status_id(CorvaxBuddy *b);
std::string status_attr(CorvaxBuddy *b, const char *status, const char *attr);
std::string status_text(CorvaxBuddy *b);

// A plain gloox client for user@domain/resource on the GIO transport, trusting the test
// server: a peer outside the core. Not connected yet.
std::unique_ptr<gloox::Client> peer_client(const std::string &user, const std::string &resource);
// One element parsed from text (newly allocated), or NULL.
gloox::Tag *parse_xml(const std::string &text);

// Runs the loop until pred holds; fails the test with what on timeout.
bool wait_for(const std::function<bool()> &pred, const char *what, int timeout_ms = 10000);

} // namespace xmpptest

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

// File transfers of one session: files offered by stream initiation, carried over SOCKS5
// bytestreams (a direct connection to us, or a proxy of the server) with in-band bytestreams
// as the fall-back. Sockets run on the main loop through GIO; nothing blocks.

#include <corvax/ft.h>

#include <gloox/discohandler.h>
#include <gloox/iqhandler.h>
#include <gloox/sihandler.h>
#include <gloox/simanager.h>
#include <gloox/siprofilehandler.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ftparse.h"

namespace vexo {

class Session;
struct Transfer;

class FileTransfers : public gloox::SIProfileHandler,
                      public gloox::SIHandler,
                      public gloox::IqHandler,
                      public gloox::DiscoHandler {
public:
    explicit FileTransfers(Session *session);
    ~FileTransfers() override;
    FileTransfers(const FileTransfers &) = delete;
    FileTransfers &operator=(const FileTransfers &) = delete;

    // The connection is going: every transfer still running fails.
    void shutdown();

    // The protocol table's operations.
    CorvaxXfer *new_xfer(const char *who);
    void send_file(const char *who, const char *filename);
    bool can_receive(const char *who) const;

    // gloox
    void handleSIRequest(const gloox::JID &from, const gloox::JID &to, const std::string &id,
                         const gloox::SIManager::SI &si) override;
    void handleSIRequestResult(const gloox::JID &from, const gloox::JID &to, const std::string &sid,
                               const gloox::SIManager::SI &si) override;
    void handleSIRequestError(const gloox::IQ &iq, const std::string &sid) override;
    bool handleIq(const gloox::IQ &iq) override;
    void handleIqID(const gloox::IQ &iq, int context) override;
    void handleDiscoInfo(const gloox::JID &from, const gloox::Disco::Info &info, int context) override;
    void handleDiscoItems(const gloox::JID &from, const gloox::Disco::Items &items, int context) override;
    void handleDiscoError(const gloox::JID &from, const gloox::Error *error, int context) override;

    // For the transfers' own callbacks.
    Session *session() const { return session_; }
    std::shared_ptr<Transfer> find(CorvaxXfer *xfer) const;
    void remove(const std::shared_ptr<Transfer> &t);
    void fail(const std::shared_ptr<Transfer> &t, const std::string &why);
    void s5b_receive_connected(const std::shared_ptr<Transfer> &t, size_t host);
    void s5b_receive_next(const std::shared_ptr<Transfer> &t);
    void s5b_send_ready(const std::shared_ptr<Transfer> &t);
    // Streams on the peer's connection to our listener once it said it uses it and the
    // connection is through its handshake; in-band when none will come.
    void s5b_direct_ready(const std::shared_ptr<Transfer> &t);
    void start_ibb_send(const std::shared_ptr<Transfer> &t);
    void accept_offer(const std::shared_ptr<Transfer> &t);
    void decline_offer(const std::shared_ptr<Transfer> &t);
    void offer(const std::shared_ptr<Transfer> &t);
    void stop(const std::shared_ptr<Transfer> &t);

private:
    enum class Ctx { S5bHosts, S5bActivate, IbbOpen, IbbData, IbbClose, ProxyAddress };
    struct Pending {
        Ctx kind;
        std::string sid;
    };

    std::shared_ptr<Transfer> by_sid(const std::string &sid, const gloox::JID &peer) const;
    std::shared_ptr<Transfer> add(CorvaxXfer *xfer, const std::string &sid, const gloox::JID &peer,
                                  bool outgoing);
    int track(Ctx kind, const std::string &sid);
    void send_query(gloox::IQ::IqType type, const gloox::JID &to, int ext, gloox::Tag *tag, int context);
    void reply_error(const gloox::IQ &iq, gloox::StanzaErrorType type, gloox::StanzaError error);
    void reply_result(const gloox::IQ &iq);
    bool handle_hosts(const gloox::IQ &iq, const gloox::Tag *query);
    bool handle_ibb(const gloox::IQ &iq, const gloox::Tag *tag);
    void ibb_pump(const std::shared_ptr<Transfer> &t);
    void s5b_offer_hosts(const std::shared_ptr<Transfer> &t);
    void s5b_used(const std::shared_ptr<Transfer> &t, const gloox::IQ &iq);
    void discover_proxies();
    void proxies_found();
    std::string own_jid() const;

    Session *session_;
    std::unique_ptr<gloox::SIManager> si_;
    std::map<std::string, std::shared_ptr<Transfer>> transfers_;
    std::map<int, Pending> pending_;
    int next_context_ = 1;
    enum class Discovery { NotYet, Running, Done } discovery_ = Discovery::NotYet;
    int discovery_open_ = 0;
    std::vector<ft::StreamHost> proxies_;
    std::vector<std::string> waiting_for_proxies_;  // sids
};

} // namespace vexo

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

// The XMPP session of one connection: a gloox client on the GIO transport, and the glue that
// carries its roster, presences, messages, rooms, tunes and avatars to and from the core.

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/vexo.h>
#include <corvax/status.h>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/eventhandler.h>
#include <gloox/messagehandler.h>
#include <gloox/mucinvitationhandler.h>
#include <gloox/mucroom.h>
#include <gloox/mucroomhandler.h>
#include <gloox/rosterlistener.h>
#include <gloox/vcardhandler.h>
#include <gloox/vcardmanager.h>
#include <gloox/discohandler.h>
#include <gloox/iqhandler.h>
#include <gloox/loghandler.h>

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace vexo {

constexpr const char *kProtocolId = "vexo-jabber";
constexpr const char *kDebugCategory = "jabber";
constexpr const char *kTuneNs = "http://jabber.org/protocol/tune";
constexpr const char *kTuneStatusId = "tune";
constexpr const char *kMessageErrorTitle = "XMPP Message Error";

struct CertProbe;

// Parts of an account name "user@host/resource".
struct AccountName {
    std::string node, domain, resource;
};
// FALSE when the name has no user or host; an empty or missing resource stays empty.
bool parse_account_name(const char *username, AccountName *out);

// Markup of the core (HTML as the rich-text view writes it) to an XHTML-IM body and back.
// NULL when the markup carries no formatting worth sending.
gloox::Tag *xhtml_from_markup(const std::string &markup);
std::string markup_from_plain(const std::string &text);
std::string markup_from_xhtml(const gloox::Tag *body);

class Session;
class FileTransfers;
class RoomDirectory;

// One room of the core's chats.
struct Room {
    int id = 0;
    std::string name;  // room@service, as the core knows the chat
    std::string nick;
    std::string password;
    std::unique_ptr<gloox::MUCRoom> muc;
    bool joined = false;
    bool leaving = false;
    // Occupants announced before our own presence, when the conversation does not exist yet.
    std::list<std::pair<std::string, int>> early;
};

class Session : public gloox::ConnectionListener,
                public gloox::RosterListener,
                public gloox::MessageHandler,
                public gloox::MUCRoomHandler,
                public gloox::VCardHandler,
                public gloox::EventHandler,
                public gloox::DiscoHandler,
                public gloox::IqHandler,
                public gloox::LogHandler {
public:
    explicit Session(CorvaxConnection *gc);
    ~Session() override;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Starts connecting; errors are reported to the core from the main loop.
    void start();
    // Ends the session for close(): the stream is closed, callbacks stop reaching the core.
    void shutdown();

    CorvaxConnection *gc() const { return gc_; }
    CorvaxAccount *account() const { return account_; }
    gloox::Client *client() const { return client_.get(); }
    bool online() const { return online_; }
    FileTransfers *transfers() const { return ft_.get(); }
    RoomDirectory *room_directory() const { return directory_.get(); }

    // Operations of the protocol table.
    int send_im(const char *who, const char *message);
    void send_typing(const char *who, CorvaxTypingState state);
    void set_status(CorvaxStatus *status);
    void add_buddy(CorvaxBuddy *buddy, CorvaxGroup *group);
    void remove_buddy(CorvaxBuddy *buddy, CorvaxGroup *group);
    void alias_buddy(const char *who, const char *alias);
    void group_buddy(const char *who, const char *old_group, const char *new_group);
    void rename_group(const char *old_name, CorvaxGroup *group, GList *moved);
    void get_info(const char *who);
    void keepalive();
    bool send_attention(const char *who);
    void join_chat(GHashTable *components);
    void reject_chat(GHashTable *components);
    void chat_leave(int id);
    int chat_send(int id, const char *message);
    void chat_invite(int id, const char *message, const char *who);
    void set_chat_topic(int id, const char *topic);
    bool set_nick(int id, const char *nick);
    void set_buddy_icon(CorvaxStoredImage *img);
    std::string conference_server() const;
    std::string domain() const { return name_.domain; }
    std::string default_nick() const { return name_.node; }
    // Privacy through the server's block list (blocking.cpp).
    void add_deny(const char *who);
    void rem_deny(const char *who);
    void add_permit(const char *who);
    void set_permit_deny();

    // gloox: ConnectionListener
    void onConnect() override;
    void onDisconnect(gloox::ConnectionError e) override;
    bool onTLSConnect(const gloox::CertInfo &info) override;
    void onResourceBind(const std::string &) override {}
    void onResourceBindError(const gloox::Error *) override;
    void onSessionCreateError(const gloox::Error *) override;
    void onStreamEvent(gloox::StreamEvent event) override;
    // RosterListener
    void handleItemAdded(const gloox::JID &jid) override;
    void handleItemSubscribed(const gloox::JID &jid) override;
    void handleItemRemoved(const gloox::JID &jid) override;
    void handleItemUpdated(const gloox::JID &jid) override;
    void handleItemUnsubscribed(const gloox::JID &jid) override;
    void handleRoster(const gloox::Roster &roster) override;
    void handleRosterPresence(const gloox::RosterItem &item, const std::string &resource,
                              gloox::Presence::PresenceType presence, const std::string &msg) override;
    void handleSelfPresence(const gloox::RosterItem &item, const std::string &resource,
                            gloox::Presence::PresenceType presence, const std::string &msg) override;
    bool handleSubscriptionRequest(const gloox::JID &jid, const std::string &msg) override;
    bool handleUnsubscriptionRequest(const gloox::JID &jid, const std::string &msg) override;
    void handleNonrosterPresence(const gloox::Presence &presence) override;
    void handleRosterError(const gloox::IQ &iq) override;
    // MessageHandler
    void handleMessage(const gloox::Message &msg, gloox::MessageSession *session) override;
    // MUCRoomHandler
    void handleMUCParticipantPresence(gloox::MUCRoom *room, const gloox::MUCRoomParticipant participant,
                                      const gloox::Presence &presence) override;
    void handleMUCMessage(gloox::MUCRoom *room, const gloox::Message &msg, bool priv) override;
    bool handleMUCRoomCreation(gloox::MUCRoom *room) override;
    void handleMUCSubject(gloox::MUCRoom *room, const std::string &nick,
                          const std::string &subject) override;
    void handleMUCInviteDecline(gloox::MUCRoom *room, const gloox::JID &invitee,
                                const std::string &reason) override;
    void handleMUCError(gloox::MUCRoom *room, gloox::StanzaError error) override;
    void handleMUCInfo(gloox::MUCRoom *, int, const std::string &, const gloox::DataForm *) override {}
    void handleMUCItems(gloox::MUCRoom *, const gloox::Disco::ItemList &) override {}
    // Invitations, through a small handler object of ours.
    void got_invitation(const gloox::JID &room, const gloox::JID &from, const std::string &reason,
                        const std::string &password);
    // VCardHandler
    void handleVCard(const gloox::JID &jid, const gloox::VCard *vcard) override;
    void handleVCardResult(gloox::VCardHandler::VCardContext context, const gloox::JID &jid,
                           gloox::StanzaError se) override;
    // EventHandler (pings)
    void handleEvent(const gloox::Event &event) override;
    // DiscoHandler (room lists)
    void handleDiscoInfo(const gloox::JID &, const gloox::Disco::Info &, int) override {}
    void handleDiscoItems(const gloox::JID &from, const gloox::Disco::Items &items, int context) override;
    void handleDiscoError(const gloox::JID &from, const gloox::Error *error, int context) override;
    // IqHandler (attention and anything we answer ourselves)
    bool handleIq(const gloox::IQ &iq) override;
    void handleIqID(const gloox::IQ &iq, int context) override;
    // LogHandler
    void handleLog(gloox::LogLevel level, gloox::LogArea area, const std::string &message) override;

    // Room list by service discovery: the answer arrives through the callback.
    using RoomListDone = void (*)(Session *session, void *data, const std::list<std::pair<std::string, std::string>> *rooms,
                                  const char *error);
    void list_rooms(const std::string &service, RoomListDone done, void *data);

private:
    void report_error(CorvaxConnectionError reason, const std::string &text);
    void apply_roster_batch();
    static gboolean roster_batch_cb(gpointer self);
    static gboolean ping_timed_out(gpointer self);
    void stop_ping_timer();
    // full: part of the roster read at sign-in, where the list's own filing of a friend wins.
    void sync_item(const gloox::RosterItem &item, bool full);
    gloox::RosterItem *roster_item(const std::string &bare) const;
    void schedule_roster_sync();
    static gboolean roster_sync_cb(gpointer self);
    void flush_roster_sync();
    void push_presence(const gloox::RosterItem &item);
    void handle_pep(const gloox::Tag *event, const std::string &from);
    void publish_tune(CorvaxStatus *status);
    void update_presence_from_status(CorvaxStatus *status, bool send);
    void check_avatar(const gloox::JID &from, const gloox::StanzaExtensionList &exts);
    void message_error(const gloox::Message &msg);
    Room *room_by_muc(gloox::MUCRoom *room);
    Room *room_by_id(int id);
    void forget_room(int id);
    void rejoin_rooms();
    void publish_own_icon();
    void start_cert_probe(const std::string &reason_text, CorvaxConnectionError reason);
    void send_blocking(int kind, const std::list<std::string> &jids);
    void reconcile_blocklist();
    bool handle_blocking_push(const gloox::IQ &iq);
    void handle_blocking_result(const gloox::IQ &iq, int context);
    std::string connect_host() const;
    int connect_port() const;

    CorvaxConnection *gc_;
    CorvaxAccount *account_;
    AccountName name_;
    std::unique_ptr<gloox::Client> client_;
    std::unique_ptr<gloox::VCardManager> vcards_;
    std::unique_ptr<gloox::MUCInvitationHandler> invitations_;
    bool online_ = false;
    bool shut_ = false;
    bool reported_ = false;
    int cert_status_ = 0;
    gloox::CertInfo cert_info_;
    bool cert_rejected_ = false;
    // Roster items waiting to become buddies, applied in slices so the loop keeps running.
    std::deque<std::string> roster_queue_;
    guint roster_idle_ = 0;
    guint roster_sync_idle_ = 0;
    bool roster_synced_ = false;
    // Per address: the groups the server listed last, and those this session set itself (the
    // pushes that echo them are no moves made elsewhere).
    struct RosterGroups {
        gloox::StringList listed;
        std::set<std::string> ours;
    };
    std::map<std::string, RosterGroups> roster_groups_;
    std::map<int, std::unique_ptr<Room>> rooms_;
    int next_room_id_ = 1;
    std::set<std::string> avatar_fetching_;
    std::string own_avatar_hash_;
    bool own_vcard_pending_ = false;
    std::string own_photo_type_;
    std::string own_photo_;
    guint ping_timer_ = 0;  // the core's timer of the ping that is out
    int disco_context_ = 100;
    std::map<int, std::pair<RoomListDone, void *>> room_lists_;
    std::map<std::string, std::string> pending_info_;
    std::unique_ptr<FileTransfers> ft_;
    std::unique_ptr<RoomDirectory> directory_;
    // What the server's block list holds, once read (bare addresses).
    std::set<std::string> server_blocked_;
    bool blocklist_known_ = false;
    bool blocklist_asked_ = false;
};

} // namespace vexo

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
#include "jabber.h"
#include "blocking.h"

#include "certs.h"
#include "filetransfer.h"
#include "roomdirectory.h"
#include "gioconnection.h"
#include "rawext.h"
#include "streamguard.h"
#include "tlspool.h"

#include <corvax/buddyicon.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/imgstore.h>
#include <corvax/notify.h>
#include <corvax/privacy.h>
#include <corvax/request.h>
#include <corvax/server.h>
#include <corvax/util.h>

#include <gloox/attention.h>
#include <gloox/chatstate.h>
#include <gloox/delayeddelivery.h>
#include <gloox/disco.h>
#include <gloox/error.h>
#include <gloox/event.h>
#include <gloox/message.h>
#include <gloox/rostermanager.h>
#include <gloox/vcard.h>
#include <gloox/vcardupdate.h>
#include <gloox/xhtmlim.h>
#include <gloox/capabilities.h>
#include <gloox/sha.h>

#include <cerrno>
#include <cstring>

namespace vexo {

namespace {

// The constructor registers the pubsub event child under this number and handleMessage() looks it
// up by the same one.
constexpr int kExtPepEvent = gloox::ExtUser + 41;
// Used when the status carries no priority, and as the fallback when the account has no setting
// for it.
constexpr int kDefaultPriority = 1;
constexpr int kDefaultHistory = 20;
// The loop gets a turn after this much roster work.
constexpr gint64 kRosterSliceUs = 8000;
// A ping unanswered this long ends the connection: the server (or the way to it) is hung.
constexpr guint kPingTimeoutSeconds = 30;
constexpr const char *kDefaultGroup = "Buddies";
constexpr const char *kPubSubNs = "http://jabber.org/protocol/pubsub";
constexpr const char *kPubSubEventNs = "http://jabber.org/protocol/pubsub#event";

// Passes gloox's invitations on to the session, leaving out the arguments the session has no use
// for. It holds a plain pointer to the session, which owns it and frees it before the client.
class Invitations : public gloox::MUCInvitationHandler {
public:
    Invitations(gloox::ClientBase *client, Session *s) : gloox::MUCInvitationHandler(client), s_(s) {}
    void handleMUCInvitation(const gloox::JID &room, const gloox::JID &from, const std::string &reason,
                             const std::string &, const std::string &password, bool,
                             const std::string &) override
    {
        s_->got_invitation(room, from, reason, password);
    }

private:
    Session *s_;
};

// Presence as gloox reports it, turned into the core's status id. Unavailable and the types that
// are no presence of a person, such as errors and probes, come out as "offline".
const char *status_id_for(gloox::Presence::PresenceType t)
{
    switch (t) {
    case gloox::Presence::Available:
        return "available";
    case gloox::Presence::Chat:
        return "freeforchat";
    case gloox::Presence::Away:
        return "away";
    case gloox::Presence::XA:
        return "xa";
    case gloox::Presence::DND:
        return "dnd";
    default:
        return "offline";
    }
}

gloox::Presence::PresenceType presence_for(CorvaxStatus *status)
{
    const char *id = corvax_status_get_id(status);
    // Free for chat is told by its id, since no primitive in the switch below leads to Chat.
    if (g_strcmp0(id, "freeforchat") == 0)
        return gloox::Presence::Chat;
    switch (corvax_status_type_get_primitive(corvax_status_get_type(status))) {
    case CORVAX_STATUS_AWAY:
        return gloox::Presence::Away;
    case CORVAX_STATUS_EXTENDED_AWAY:
        return gloox::Presence::XA;
    case CORVAX_STATUS_UNAVAILABLE:
        return gloox::Presence::DND;
    case CORVAX_STATUS_OFFLINE:
        return gloox::Presence::Unavailable;
    default:
        return gloox::Presence::Available;
    }
}

const char *stanza_error_text(gloox::StanzaError e)
{
    // The results are string literals, so callers neither copy nor free them. An error without a
    // case of its own reads the same as an undefined condition.
    switch (e) {
    case gloox::StanzaErrorBadRequest: return "Bad Request";
    case gloox::StanzaErrorConflict: return "Conflict";
    case gloox::StanzaErrorFeatureNotImplemented: return "Feature Not Implemented";
    case gloox::StanzaErrorForbidden: return "Forbidden";
    case gloox::StanzaErrorGone: return "Gone";
    case gloox::StanzaErrorInternalServerError: return "Internal Server Error";
    case gloox::StanzaErrorItemNotFound: return "Item Not Found";
    case gloox::StanzaErrorJidMalformed: return "Malformed XMPP ID";
    case gloox::StanzaErrorNotAcceptable: return "Not Acceptable";
    case gloox::StanzaErrorNotAllowed: return "Not Allowed";
    case gloox::StanzaErrorNotAuthorized: return "Not Authorized";
    case gloox::StanzaErrorPaymentRequired: return "Payment Required";
    case gloox::StanzaErrorRecipientUnavailable: return "Recipient Unavailable";
    case gloox::StanzaErrorRedirect: return "Redirect";
    case gloox::StanzaErrorRegistrationRequired: return "Registration Required";
    case gloox::StanzaErrorRemoteServerNotFound: return "Remote Server Not Found";
    case gloox::StanzaErrorRemoteServerTimeout: return "Remote Server Timeout";
    case gloox::StanzaErrorResourceConstraint: return "Server overloaded";
    case gloox::StanzaErrorServiceUnavailable: return "Service Unavailable";
    case gloox::StanzaErrorSubscribtionRequired: return "Subscription Required";
    case gloox::StanzaErrorUndefinedCondition: return "Unknown Error";
    case gloox::StanzaErrorUnexpectedRequest: return "Unexpected Request";
    default: return "Unknown Error";
    }
}

time_t stamp_time(const std::string &stamp)
{
    // A stamp such as 2026-01-01T10:00:00Z names its zone and is read here. GLib returns null for
    // one without a zone when no default zone is given, which leads to the second attempt.
    GDateTime *dt = g_date_time_new_from_iso8601(stamp.c_str(), nullptr);
    if (dt == nullptr) {
        // The old form of delayed delivery: 20260101T10:00:00, in UTC.
        GTimeZone *utc = g_time_zone_new_utc();
        // With the "Z" added, 20260101T10:00:00 becomes 20260101T10:00:00Z and parses. A stamp
        // that fails here too is replaced by the present time, so the message is still shown.
        dt = g_date_time_new_from_iso8601((stamp + "Z").c_str(), utc);
        g_time_zone_unref(utc);
    }
    if (dt == nullptr)
        return time(nullptr);
    time_t t = time_t(g_date_time_to_unix(dt));
    g_date_time_unref(dt);
    return t;
}

// The lower-case hex digest by which vCard avatars are compared. The length is passed along, so
// picture data with zero bytes in it is hashed to its end.
std::string sha1_hex(const std::string &data)
{
    char *hex = g_compute_checksum_for_data(G_CHECKSUM_SHA1,
                                            reinterpret_cast<const guchar *>(data.data()), data.size());
    std::string out = hex != nullptr ? hex : "";
    g_free(hex);
    return out;
}

// The room's occupant flags of the core.
int chat_flags(gloox::MUCRoomAffiliation aff, gloox::MUCRoomRole role)
{
    int flags = CORVAX_CBFLAGS_NONE;
    if (aff == gloox::AffiliationOwner)
        flags |= CORVAX_CBFLAGS_FOUNDER;
    // The founder flag is set apart from this choice. An owner who is a moderator gets founder and
    // operator, an owner who is a plain participant gets founder and voice, and a visitor without
    // rank gets no flag.
    if (aff == gloox::AffiliationAdmin || role == gloox::RoleModerator)
        flags |= CORVAX_CBFLAGS_OP;
    else if (role == gloox::RoleParticipant)
        flags |= CORVAX_CBFLAGS_VOICE;
    return flags;
}

// Subscription questions outlive nothing: the set holds those still open.
struct AuthRequest {
    // The account is kept rather than the session, since the member may answer after a reconnect
    // has put another session in its place.
    CorvaxAccount *account;
    std::string jid;
};
// Owns the requests. A pointer that is not in here has been answered or dropped and must not be
// followed.
std::set<AuthRequest *> g_auth_requests;

// The session now serving the account, or null when the account has no connection.
Session *session_of(CorvaxAccount *account)
{
    CorvaxConnection *gc = account != nullptr ? corvax_account_get_connection(account) : nullptr;
    return gc != nullptr ? static_cast<Session *>(corvax_connection_get_protocol_data(gc)) : nullptr;
}

void auth_answer(void *data, bool accept)
{
    auto *req = static_cast<AuthRequest *>(data);
    // Both buttons end here. The pointer is compared with the set before anything is read through
    // it, so an answer to a question already dropped does nothing.
    if (g_auth_requests.erase(req) == 0)
        return;
    Session *s = session_of(req->account);
    // The question was registered for a later answer, so the decision goes to the server through
    // this call. Without a session that is online it is lost, and only the log tells of it.
    if (s != nullptr && s->online())
        s->client()->rosterManager()->ackSubscriptionRequest(gloox::JID(req->jid), accept);
    else
        corvax_debug_warning(kDebugCategory, "Subscription answer for %s dropped: offline\n",
                             req->jid.c_str());
    delete req;
}

// Rooms to enter again when an account connects after a loss of its connection.
struct Rejoin {
    std::string room, server, nick, password;
};
// Keyed by the account's user name and kept outside the session, because shutdown() of one session
// fills it and rejoin_rooms() of a later one empties it.
std::map<std::string, std::list<Rejoin>> g_rejoin;

} // namespace

Session::Session(CorvaxConnection *gc) : gc_(gc), account_(corvax_connection_get_account(gc))
{
    // A name that cannot be parsed leaves client_ null. The constructor cannot report that to the
    // core; start() sees the null and does.
    if (!parse_account_name(corvax_account_get_username(account_), &name_))
        return;
    std::string resource = name_.resource;
    // A random resource lets several clients of one account stay connected together, where an
    // equal one would make the server report a conflict. "ostrel-" and eight hex digits take 15
    // characters of the buffer.
    if (resource.empty()) {
        char buf[32];
        g_snprintf(buf, sizeof buf, "ostrel-%08x", g_random_int());
        resource = buf;
    }
    // The password given for this connection goes before the one stored with the account. With
    // neither, the client gets an empty one and the server decides.
    const char *password = corvax_connection_get_password(gc);
    if (password == nullptr)
        password = corvax_account_get_password(account_);
    client_ = std::make_unique<GuardedClient>(
        gloox::JID(name_.node + "@" + name_.domain + "/" + resource), password != nullptr ? password : "");
    // The client owns the connection and the TLS object set below, so this class deletes neither.
    auto *conn = new GioConnection(client_.get(), connect_host(), connect_port());
    client_->setConnectionImpl(conn);
    // The system's trust store comes with the TLS back end's start; the certificates the
    // member accepted come beside it.
    gloox::StringList cas;
    for (const std::string &f : accepted_files(cert_store_dir()))
        cas.push_back(f);
    client_->setEncryptionImpl(new PooledTls(client_.get(), name_.domain, std::move(cas)));
    // There is no fallback to an open stream: a server without TLS ends in ConnTlsNotAvailable.
    // The PLAIN mechanism allowed below sends the password itself and depends on this.
    client_->setTls(gloox::TLSRequired);
    client_->setCompression(false);
    client_->setSASLMechanisms(gloox::SaslMechScramSha1Plus | gloox::SaslMechScramSha1 |
                               gloox::SaslMechPlain);
    client_->logInstance().registerLogHandler(gloox::LogLevelWarning, gloox::LogAreaAll, this);
    client_->registerConnectionListener(this);
    // The false asks gloox not to answer subscription requests from the handler's return value.
    // The answer comes later, through ackSubscriptionRequest() in auth_answer().
    client_->rosterManager()->registerRosterListener(this, false);
    client_->registerMessageHandler(this);
    // gloox parses just those stanza children that have a registered prototype. Without these
    // lines findExtension() would return null for them in the message and presence handlers.
    client_->registerStanzaExtension(new gloox::ChatState(gloox::ChatStateInvalid));
    client_->registerStanzaExtension(new gloox::XHtmlIM());
    client_->registerStanzaExtension(new gloox::DelayedDelivery());
    client_->registerStanzaExtension(new gloox::VCardUpdate());
    client_->registerStanzaExtension(new gloox::Attention());
    client_->registerStanzaExtension(new gloox::Error());
    client_->registerStanzaExtension(new BlockingCommand());
    client_->registerIqHandler(this, kExtBlocking);
    client_->registerStanzaExtension(
        new RawExt(kExtPepEvent, std::string("/message/event[@xmlns='") + kPubSubEventNs + "']"));
    invitations_ = std::make_unique<Invitations>(client_.get(), this);
    client_->registerMUCInvitationHandler(invitations_.get());
    vcards_ = std::make_unique<gloox::VCardManager>(client_.get());

    gloox::Disco *disco = client_->disco();
    disco->setVersion("Ostrel", OSTREL_VERSION_STRING);
    disco->setIdentity("client", "pc", "Ostrel");
    // The entry ending in "+notify" is what makes servers send the contacts' tune events to this
    // client. The plain tune entry beside it merely says that tunes are understood.
    for (const char *f : {gloox::XMLNS_CHAT_STATES.c_str(), gloox::XMLNS_XHTML_IM.c_str(),
                          gloox::XMLNS_MUC.c_str(), gloox::XMLNS_VCARD_TEMP.c_str(),
                          gloox::XMLNS_XMPP_PING.c_str(), gloox::XMLNS_ATTENTION.c_str(),
                          "vcard-temp:x:update", kTuneNs, "http://jabber.org/protocol/tune+notify"})
        disco->addFeature(f);
    ft_ = std::make_unique<FileTransfers>(this);
    directory_ = std::make_unique<RoomDirectory>(this);
    // The capabilities are built from the disco object, so that others can learn the identity and
    // the features above from the presence.
    client_->presence().addExtension(new gloox::Capabilities(disco));

    CorvaxStatus *active = corvax_account_get_active_status(account_);
    // Not sent yet: the values are put into the client's own presence, which gloox sends when the
    // login is complete.
    if (active != nullptr)
        update_presence_from_status(active, false);
    CorvaxStoredImage *icon = corvax_buddy_icons_find_account_icon(account_);
    if (icon != nullptr) {
        // The bytes are copied, so the reference to the stored image can be given back a few lines
        // below.
        own_photo_.assign(static_cast<const char *>(corvax_imgstore_get_data(icon)),
                          corvax_imgstore_get_size(icon));
        const char *ext = corvax_imgstore_get_extension(icon);
        own_photo_type_ = std::string("image/") + (ext != nullptr ? ext : "png");
        own_avatar_hash_ = sha1_hex(own_photo_);
        corvax_imgstore_unref(icon);
        // The hash is in the presence from the start, so contacts can tell whether they already
        // have this picture.
        client_->presence().addExtension(new gloox::VCardUpdate(own_avatar_hash_));
    }
}

// Works from the outside in. Open questions, timers and waiting callers go first, then the helpers
// that use the client, and the client last.
Session::~Session()
{
    for (auto it = g_auth_requests.begin(); it != g_auth_requests.end();) {
        // Questions stay open while the account still has a connection, because auth_answer() can
        // then reach the session that serves it. They are dropped when the account has none.
        if ((*it)->account == account_ && corvax_account_get_connection(account_) == nullptr) {
            delete *it;
            it = g_auth_requests.erase(it);
        } else {
            ++it;
        }
    }
    // The idle callbacks and the ping timer carry a bare pointer to this session, so none of them
    // may outlive it.
    if (roster_idle_ != 0)
        g_source_remove(roster_idle_);
    if (roster_sync_idle_ != 0)
        g_source_remove(roster_sync_idle_);
    stop_ping_timer();
    // Whoever still waits for a room list is told once that the connection is gone. The map is
    // moved away first, so a callback that changes room_lists_ does not disturb this loop.
    auto lists = std::move(room_lists_);
    for (auto &[ctx, pending] : lists)
        pending.first(this, pending.second, nullptr, "Disconnected");
    if (vcards_)
        vcards_->cancelVCardOperations(this);
    // The rooms, the file transfers, the directory and the vCard manager all work through the
    // client, and the directory's destructor calls its disco object. They must be gone before
    // client_ is reset.
    rooms_.clear();
    ft_.reset();
    directory_.reset();
    vcards_.reset();
    if (client_) {
        // Taken off before the client is destroyed, so that closing the stream does not call back
        // into a session that is half gone.
        client_->removeConnectionListener(this);
        client_->logInstance().removeLogHandler(this);
    }
    invitations_.reset();
    client_.reset();
}

std::string Session::connect_host() const
{
    // The account's own server setting wins; otherwise the domain of the address is also the host
    // to connect to.
    const char *server = corvax_account_get_string(account_, "connect_server", "");
    return server != nullptr && *server != '\0' ? server : name_.domain;
}

int Session::connect_port() const
{
    int port = corvax_account_get_int(account_, "port", 0);
    if (port <= 0) {
        // Accounts made without a port (the world layer's) take the environment's, so a
        // local world can run its server on any port.
        const char *env = g_getenv("OSTREL_XMPP_PORT");
        char *end = nullptr;
        // The whole value must be a number: "5299" gives 5299, while "52x", an empty value and a
        // missing variable give 5222.
        long p = env != nullptr ? strtol(env, &end, 10) : 0;
        port = env != nullptr && *env != '\0' && *end == '\0' ? int(p) : 5222;
    }
    // Applies to a port from the account as well as to one from the environment: 70000 or -1
    // becomes 5222.
    return port > 0 && port < 65536 ? port : 5222;
}

std::string Session::conference_server() const
{
    const char *s = corvax_account_get_string(account_, "conference_server", "");
    return s != nullptr && *s != '\0' ? s : "conference." + name_.domain;
}

void Session::start()
{
    // The constructor could not make sense of the account name.
    if (!client_) {
        report_error(CORVAX_CONNECTION_ERROR_INVALID_USERNAME, "Invalid XMPP ID");
        return;
    }
    corvax_connection_set_flags(gc_, CorvaxConnectionFlags(CORVAX_CONNECTION_HTML |
                                                           CORVAX_CONNECTION_NO_BGCOLOR));
    corvax_connection_update_progress(gc_, "Connecting", 1, 5);
    // The false keeps the call from blocking. It only starts the connection, and the outcome
    // arrives later in onConnect() or onDisconnect().
    if (!client_->connect(false))
        report_error(CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "Unable to connect");
}

void Session::shutdown()
{
    // May be called more than once; the later calls find nothing to do.
    if (shut_)
        return;
    // Rooms still open come back when the account connects again.
    std::string key = corvax_account_get_username(account_) ?: "";
    std::list<Rejoin> again;
    for (auto &[id, room] : rooms_) {
        // A room the member is leaving, or one never fully entered, is not entered again after a
        // reconnect.
        if (room->joined && !room->leaving) {
            gloox::JID j(room->name);
            again.push_back({j.username(), j.server(), room->nick, room->password});
        }
    }
    // An empty list is not stored. A reconnect that fails before any room is entered would
    // otherwise wipe out what the earlier session left to rejoin.
    if (!again.empty())
        g_rejoin[key] = again;
    // What the member changed last still reaches the server.
    if (online_)
        flush_roster_sync();
    if (ft_)
        ft_->shutdown();
    if (directory_)
        directory_->shutdown();
    // From here on the gloox callbacks that look at shut_ return at once, among them the
    // onDisconnect() that the disconnect() below can cause. The roster changes were sent before
    // this point because they need a session that is still online.
    shut_ = true;
    online_ = false;
    // The handles are set to zero as well as removed, since the destructor looks at them again.
    if (roster_idle_ != 0) {
        g_source_remove(roster_idle_);
        roster_idle_ = 0;
    }
    if (roster_sync_idle_ != 0) {
        g_source_remove(roster_sync_idle_);
        roster_sync_idle_ = 0;
    }
    stop_ping_timer();
    if (client_)
        client_->disconnect();
    // The core's connection is not ours to use after shutdown. chat_leave() can still be called
    // then and checks for this null.
    gc_ = nullptr;
}

void Session::report_error(CorvaxConnectionError reason, const std::string &text)
{
    // One failure often shows up twice, such as a ping timeout followed by the disconnect it leads
    // to. The first reason is reported and the later ones are dropped.
    if (shut_ || reported_)
        return;
    // Set before the core is told, because the core may act on the connection within that call and
    // bring on further events.
    reported_ = true;
    online_ = false;
    corvax_debug_error(kDebugCategory, "Connection error: %s\n", text.c_str());
    corvax_connection_error_reason(gc_, reason, text.c_str());
}

// ---- connection -------------------------------------------------------------------------

void Session::onStreamEvent(gloox::StreamEvent event)
{
    if (shut_)
        return;
    // Steps 2 to 4 of 5. start() shows step 1, and onConnect() sets the connected state instead of
    // showing a fifth.
    switch (event) {
    case gloox::StreamEventEncryption:
        corvax_connection_update_progress(gc_, "Initializing SSL/TLS", 2, 5);
        break;
    case gloox::StreamEventAuthentication:
        corvax_connection_update_progress(gc_, "Authenticating", 3, 5);
        break;
    case gloox::StreamEventRoster:
        corvax_connection_update_progress(gc_, "Requesting roster", 4, 5);
        break;
    default:
        break;
    }
}

bool Session::onTLSConnect(const gloox::CertInfo &info)
{
    // Kept for onDisconnect(), which gloox calls afterwards with no more than the fact that TLS
    // failed. The status is a set of bits that tells why.
    cert_status_ = info.status;
    cert_info_ = info;
    // A certificate the member accepted earlier was given to the TLS object in the constructor, so
    // it is judged there. No exception is made at this place.
    if (info.status == gloox::CertOk)
        return true;
    // Tells our own refusal apart from a handshake that failed by itself, which onDisconnect()
    // words differently.
    cert_rejected_ = true;
    corvax_debug_warning(kDebugCategory, "Certificate of %s refused (status %d)\n",
                         name_.domain.c_str(), info.status);
    return false;
}

void Session::onConnect()
{
    if (shut_)
        return;
    // Set before the core learns of the connection, since the core may send something from within
    // the state change and the methods here refuse to work while offline.
    online_ = true;
    corvax_connection_set_display_name(gc_, client_->jid().bare().c_str());
    corvax_connection_set_state(gc_, CORVAX_CONNECTED);
    // Asked again, because what the core does on the state change can end this session.
    if (shut_)
        return;
    // The tune is a status of its own; it goes out once the session is up.
    CorvaxPresence *presence = corvax_account_get_presence(account_);
    // The constructor prepared the ordinary presence alone, so a tune that is already playing has
    // to be published here.
    CorvaxStatus *tune = presence != nullptr ? corvax_presence_get_status(presence, kTuneStatusId) : nullptr;
    if (tune != nullptr && corvax_status_is_active(tune))
        publish_tune(tune);
    // The vCard on the server may hold an older picture or none, so ours is stored again on each
    // connect.
    if (!own_photo_.empty())
        publish_own_icon();
    rejoin_rooms();
}

void Session::onResourceBindError(const gloox::Error *error)
{
    // A conflict means that the same resource is in use elsewhere, and the core is given a reason
    // of its own for that.
    if (error != nullptr && error->error() == gloox::StanzaErrorConflict)
        report_error(CORVAX_CONNECTION_ERROR_NAME_IN_USE, "Resource Conflict");
    else
        report_error(CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "Resource binding failed");
}

void Session::onSessionCreateError(const gloox::Error *)
{
    report_error(CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "Session creation failed");
}

void Session::onDisconnect(gloox::ConnectionError e)
{
    if (shut_)
        return;
    // Cleared before the reason is worked out, so whatever runs from here on no longer tries to
    // send.
    online_ = false;
    CorvaxConnectionError reason = CORVAX_CONNECTION_ERROR_NETWORK_ERROR;
    std::string text;
    switch (e) {
    // We closed the stream ourselves, so there is no error to show.
    case gloox::ConnUserDisconnected:
        return;
    case gloox::ConnAuthenticationFailed:
        switch (client_->authError()) {
        // The server could not check the login just now. That is reported as a network error, so
        // it does not read as a wrong password.
        case gloox::SaslTemporaryAuthFailure:
            reason = CORVAX_CONNECTION_ERROR_NETWORK_ERROR;
            text = "Temporary Authentication Failure";
            break;
        case gloox::SaslInvalidAuthzid:
            reason = CORVAX_CONNECTION_ERROR_INVALID_USERNAME;
            text = "Invalid Authorization ID";
            break;
        case gloox::SaslInvalidMechanism:
        case gloox::SaslMechanismTooWeak:
            reason = CORVAX_CONNECTION_ERROR_AUTHENTICATION_IMPOSSIBLE;
            text = "Authentication mechanism not supported";
            break;
        case gloox::SaslNotAuthorized:
            reason = CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED;
            text = "Not Authorized";
            break;
        default:
            reason = CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED;
            text = "Authentication Failure";
            break;
        }
        break;
    case gloox::ConnNoSupportedAuth:
        reason = CORVAX_CONNECTION_ERROR_AUTHENTICATION_IMPOSSIBLE;
        text = "Server does not use any supported authentication method";
        break;
    case gloox::ConnTlsNotAvailable:
        reason = CORVAX_CONNECTION_ERROR_ENCRYPTION_ERROR;
        text = "You require encryption, but it is not available on this server.";
        break;
    case gloox::ConnTlsFailed:
        // The certificate was not the cause, so there is nothing to fetch or to ask about.
        if (!cert_rejected_) {
            reason = CORVAX_CONNECTION_ERROR_ENCRYPTION_ERROR;
            text = "SSL Handshake Failed";
            break;
        }
        // Several bits can be set at once, and the first match gives the text. A certificate for
        // another host that has also expired is reported as a host mismatch; one that has expired
        // and has an unknown signer is reported as expired.
        if (cert_status_ & gloox::CertWrongPeer) {
            reason = CORVAX_CONNECTION_ERROR_CERT_HOSTNAME_MISMATCH;
            text = "The certificate presented is not issued to this server";
        } else if (cert_status_ & gloox::CertExpired) {
            reason = CORVAX_CONNECTION_ERROR_CERT_EXPIRED;
            text = "The certificate has expired";
        } else if (cert_status_ & gloox::CertNotActive) {
            reason = CORVAX_CONNECTION_ERROR_CERT_NOT_ACTIVATED;
            text = "The certificate is not valid yet";
        } else if (cert_status_ & (gloox::CertSignerUnknown | gloox::CertInvalid | gloox::CertSignerNotCa)) {
            reason = CORVAX_CONNECTION_ERROR_CERT_UNTRUSTED;
            text = "The certificate is not trusted";
        } else {
            reason = CORVAX_CONNECTION_ERROR_CERT_OTHER_ERROR;
            text = "The certificate could not be validated";
        }
        // Started before the error is reported, while this session still has its account and host
        // at hand. The probe works on copies, as reporting the error may end the session.
        start_cert_probe(text, reason);
        break;
    case gloox::ConnStreamError:
        switch (client_->streamError()) {
        case gloox::StreamErrorConflict:
            reason = CORVAX_CONNECTION_ERROR_NAME_IN_USE;
            text = "Resource Conflict";
            break;
        case gloox::StreamErrorNotAuthorized:
            reason = CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED;
            text = "Not Authorized";
            break;
        case gloox::StreamErrorHostUnknown:
            reason = CORVAX_CONNECTION_ERROR_INVALID_SETTINGS;
            text = "Unknown Host";
            break;
        // The reason stays the network error set at the top, as it does for the cases below that
        // give a text alone.
        case gloox::StreamErrorSystemShutdown:
            text = "System Shutdown";
            break;
        default:
            text = "Stream Error";
            break;
        }
        break;
    case gloox::ConnDnsError:
        text = "Unable to resolve hostname";
        break;
    case gloox::ConnConnectionRefused:
        text = "Unable to connect";
        break;
    case gloox::ConnParseError:
        text = "XML Parse error";
        break;
    case gloox::ConnStreamClosed:
        text = "Server closed the connection";
        break;
    default:
        text = "Read Error";
        break;
    }
    report_error(reason, text);
}

// The certificate is fetched once more without trusting it, so that the member can look at
// it and accept it; the account connects again when accepted.
namespace {

// Names instead of pointers, since the session is gone and the account may be too when the member
// answers. The button callbacks free it.
struct CertQuestion {
    std::string account_name;
    std::string host;
    std::string pem;
};

// The address of the static variable serves as a handle that no other part of the program can have
// by chance. Its value is never used.
void *cert_handle()
{
    static int handle;
    return &handle;
}

void cert_accept_cb(CertQuestion *q, int)
{
    // A certificate that could not be stored would be refused again on the next try, so the
    // account is enabled only when storing worked.
    if (!cert_accept(q->host, q->pem)) {
        corvax_debug_error(kDebugCategory, "Could not store the certificate of %s\n", q->host.c_str());
    } else {
        corvax_debug_info(kDebugCategory, "Certificate of %s accepted\n", q->host.c_str());
        // By the exact name: the normal form would also match other resources. The refused
        // certificate ended the connection as an error that needs the member, which may have
        // disabled the account: accepting the certificate is the member's word to go on.
        for (GList *l = corvax_accounts_get_all(); l != nullptr; l = l->next) {
            auto *account = static_cast<CorvaxAccount *>(l->data);
            // The protocol, the exact name and the missing connection must all match. An account
            // that has connected again in the meantime is left alone.
            if (g_strcmp0(corvax_account_get_protocol_id(account), kProtocolId) == 0 &&
                q->account_name == (corvax_account_get_username(account) ?: "") &&
                corvax_account_is_disconnected(account))
                corvax_account_set_enabled(account, corvax_core_get_ui(), TRUE);
        }
    }
    delete q;
}

void cert_reject_cb(CertQuestion *q, int)
{
    delete q;
}

} // namespace

// Lends the handle to code outside this file, so that open certificate questions can be found by
// it.
void *cert_request_handle()
{
    return cert_handle();
}

void Session::start_cert_probe(const std::string &reason_text, CorvaxConnectionError)
{
    std::string account_name = corvax_account_get_username(account_) ?: "";
    std::string host = name_.domain;
    std::string why = reason_text;
    // The closure takes its strings by value and does not capture this, since the answer can
    // arrive after the session has been destroyed.
    cert_probe_start(connect_host(), connect_port(), name_.domain,
                     [account_name, host, why](const std::string &pem, const std::string &fp,
                                               const std::string &error) {
                         // An empty certificate means that the probe failed. There is nothing to
                         // show the member then, so no question is asked.
                         if (pem.empty()) {
                             corvax_debug_warning(kDebugCategory, "Certificate of %s not fetched: %s\n",
                                                  host.c_str(), error.c_str());
                             return;
                         }
                         // Given to the request as its user data. Both callbacks delete it, so
                         // whichever button is chosen frees it.
                         auto *q = new CertQuestion{account_name, host, pem};
                         char *primary = g_strdup_printf("Accept certificate for %s?", host.c_str());
                         char *secondary = g_strdup_printf(
                             "%s.\nSHA-256 fingerprint: %s", why.c_str(), fp.c_str());
                         void *h = corvax_request_action(
                             cert_handle(), "SSL Certificate Verification", primary, secondary, 1,
                             nullptr, nullptr, nullptr, q, 2, "_Accept", G_CALLBACK(cert_accept_cb),
                             "_Reject", G_CALLBACK(cert_reject_cb));
                         // Without a request no button can be pressed, so neither callback would
                         // free the question.
                         if (h == nullptr)
                             delete q;
                         g_free(primary);
                         g_free(secondary);
                     });
}

void Session::handleLog(gloox::LogLevel level, gloox::LogArea, const std::string &message)
{
    // Only warnings and errors are registered: gloox's debug output carries the SASL exchange.
    if (level == gloox::LogLevelError)
        corvax_debug_error(kDebugCategory, "%s\n", message.c_str());
    else
        corvax_debug_warning(kDebugCategory, "%s\n", message.c_str());
}

void Session::keepalive()
{
    // A ping still out has its own timer.
    if (!online_ || ping_timer_ != 0)
        return;
    // The timer is running before the ping leaves, so the answer has something to stop. Its id
    // also marks the ping as outstanding, which keeps a second one from being sent meanwhile.
    ping_timer_ = corvax_timeout_add_seconds(kPingTimeoutSeconds, &Session::ping_timed_out, this);
    client_->xmppPing(gloox::JID(name_.domain), this);
}

gboolean Session::ping_timed_out(gpointer data)
{
    auto *self = static_cast<Session *>(data);
    // The return value below ends this timer. With its id still in place, stop_ping_timer() would
    // try to remove it a second time.
    self->ping_timer_ = 0;
    self->report_error(CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "Ping timed out");
    return G_SOURCE_REMOVE;
}

void Session::stop_ping_timer()
{
    if (ping_timer_ != 0)
        corvax_timeout_remove(ping_timer_);
    ping_timer_ = 0;
}

void Session::handleEvent(const gloox::Event &event)
{
    // An error is an answer too: a server that does not know the ping has shown that it is alive.
    // Silence alone lets the timer run out.
    if (event.eventType() == gloox::Event::PingPong || event.eventType() == gloox::Event::PingError)
        stop_ping_timer();
}

// ---- roster -------------------------------------------------------------------------------

void Session::handleRoster(const gloox::Roster &roster)
{
    if (shut_)
        return;
    // Addresses are queued instead of items, because an item may be removed before its turn comes;
    // it is looked up again then.
    for (const auto &[jid, item] : roster)
        roster_queue_.push_back(jid);
    // Has apply_roster_batch() compare the buddy list with the server once more when this roster
    // has been worked through.
    roster_synced_ = false;
    // One idle source serves the whole queue. If one is running already, it picks up the new
    // addresses too.
    if (roster_idle_ == 0)
        roster_idle_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &Session::roster_batch_cb, this, nullptr);
}

gboolean Session::roster_batch_cb(gpointer data)
{
    auto *self = static_cast<Session *>(data);
    self->apply_roster_batch();
    // The queue still holds work, so the main loop calls again after its other events. Otherwise
    // the id is cleared, and the next roster starts a new source.
    if (!self->roster_queue_.empty())
        return G_SOURCE_CONTINUE;
    self->roster_idle_ = 0;
    return G_SOURCE_REMOVE;
}

gloox::RosterItem *Session::roster_item(const std::string &bare) const
{
    // The roster is keyed by the bare address as the server gave it, which is how buddies
    // are named: a lookup without building (and preparing) an address.
    const gloox::Roster *roster = client_->rosterManager()->roster();
    // The direct lookup serves the usual case. A name written differently from the roster's key is
    // found by the slower way below, where building the address normalises it.
    auto it = roster->find(bare);
    if (it != roster->end())
        return it->second;
    return client_->rosterManager()->getRosterItem(gloox::JID(bare));
}

void Session::apply_roster_batch()
{
    // 8000 microseconds are 8 milliseconds. The clock is read before each item, so a slice can run
    // over by the time of one item but not by more.
    gint64 until = g_get_monotonic_time() + kRosterSliceUs;
    while (!roster_queue_.empty() && g_get_monotonic_time() < until) {
        std::string jid = std::move(roster_queue_.front());
        roster_queue_.pop_front();
        // Null when the item was removed while its address waited in the queue.
        gloox::RosterItem *item = roster_item(jid);
        if (item != nullptr)
            sync_item(*item, true);
    }
    // The clean-up below has to wait for the whole queue, and it runs once for each roster
    // received.
    if (!roster_queue_.empty() || roster_synced_)
        return;
    roster_synced_ = true;
    // What the server no longer lists goes from the buddy list too.
    GSList *all = corvax_find_buddies(account_, nullptr);
    // The list is a copy of its own, freed below, so buddies can be removed while it is walked.
    for (GSList *l = all; l != nullptr; l = l->next) {
        auto *b = static_cast<CorvaxBuddy *>(l->data);
        if (roster_item(corvax_buddy_get_name(b)) == nullptr)
            corvax_blist_remove_buddy(b);
    }
    g_slist_free(all);
    corvax_debug_info(kDebugCategory, "Roster in the buddy list\n");
}

namespace {

// Group names are compared without regard to case, as one server may write "friends" where the
// buddy list has "Friends". A buddy without a group counts as being in one with an empty name.
bool listed_in(const gloox::StringList &groups, CorvaxGroup *g)
{
    const char *name = g != nullptr ? corvax_group_get_name(g) : "";
    for (const std::string &w : groups)
        if (corvax_utf8_strcasecmp(w.c_str(), name) == 0)
            return true;
    return false;
}

// The core's group of that name, made and added to the buddy list when there is none yet.
CorvaxGroup *group_named(const std::string &name)
{
    CorvaxGroup *group = corvax_find_group(name.c_str());
    if (group == nullptr) {
        group = corvax_group_new(name.c_str());
        corvax_blist_add_group(group, nullptr);
    }
    return group;
}

} // namespace

/*
 * One buddy per address and account. A friend the list holds already keeps its buddy and
 * the place the list gave it (the friends list files friends into groups of its own, and a
 * server may list groups of its own beside them); a new friend is added with its name, in
 * the first group the server lists. Only a push that moves the friend to groups this session
 * neither set nor saw before moves the buddy.
 */
void Session::sync_item(const gloox::RosterItem &item, bool full)
{
    std::string bare = item.jidJID().bare();
    // A working copy, to which the default group can be added. A friend the server lists without
    // any group is thus treated as being in "Buddies".
    gloox::StringList groups = item.groups();
    if (groups.empty())
        groups.push_back(kDefaultGroup);
    const char *alias = item.name().empty() ? nullptr : item.name().c_str();
    // What this session knows of the friend's groups: listed holds those of the last item seen,
    // ours those that group_buddy() set. An unknown address starts with both empty.
    RosterGroups &known = roster_groups_[bare];

    GSList *mine = corvax_find_buddies(account_, bare.c_str());
    if (mine == nullptr) {
        CorvaxBuddy *b = corvax_buddy_new(account_, bare.c_str(), alias);
        corvax_blist_add_buddy(b, nullptr, group_named(groups.front()), nullptr);
    } else {
        // Keep the buddy in a listed group, else the first; copies left by older versions go.
        CorvaxBuddy *keep = nullptr;
        // The first copy that is in a group the server lists is kept, since it already is where it
        // belongs.
        for (GSList *l = mine; l != nullptr && keep == nullptr; l = l->next)
            if (listed_in(groups, corvax_buddy_get_group(static_cast<CorvaxBuddy *>(l->data))))
                keep = static_cast<CorvaxBuddy *>(l->data);
        if (keep == nullptr)
            keep = static_cast<CorvaxBuddy *>(g_slist_last(mine)->data);
        for (GSList *l = mine; l != nullptr; l = l->next)
            if (l->data != keep)
                corvax_blist_remove_buddy(static_cast<CorvaxBuddy *>(l->data));
        // True when the push names a group this session has set itself. Such a push is most likely
        // the answer to our own change and must not move the buddy.
        bool echo = false;
        for (const std::string &g : groups)
            echo = echo || known.ours.count(g) > 0;
        // Say the buddy is in "Friends", the last item listed "Friends" and we set nothing. A push
        // with "Family" then moves it to "Family". Had group_buddy() set "Family" before, the
        // buddy would stay. A full roster never moves one, and a push that repeats the known
        // groups does not either.
        if (!full && !echo && groups != known.listed && !listed_in(groups, corvax_buddy_get_group(keep)))
            corvax_blist_add_buddy(keep, nullptr, group_named(groups.front()), nullptr);
        // A name from the server replaces the alias. An item without a name leaves the alias as it
        // is instead of clearing it.
        if (g_strcmp0(keep->alias, alias) != 0 && alias != nullptr)
            corvax_serv_got_private_alias(gc_, bare.c_str(), alias);
    }
    g_slist_free(mine);
    // Stored after the comparison above, which needs the groups of the item before this one.
    known.listed = std::move(groups);
    push_presence(item);
}

void Session::handleItemAdded(const gloox::JID &jid)
{
    // A new item takes the same way as a changed one: sync_item() finds no buddy for it and adds
    // one.
    handleItemUpdated(jid);
}

void Session::handleItemUpdated(const gloox::JID &jid)
{
    if (shut_)
        return;
    // The handler is given an address alone, so the item is fetched from the roster. It may be
    // gone already.
    gloox::RosterItem *item = client_->rosterManager()->getRosterItem(jid);
    if (item != nullptr)
        sync_item(*item, false);
}

void Session::handleItemRemoved(const gloox::JID &jid)
{
    if (shut_)
        return;
    // The address can have several buddies, one for each group, and all of them go.
    GSList *mine = corvax_find_buddies(account_, jid.bare().c_str());
    for (GSList *l = mine; l != nullptr; l = l->next)
        corvax_blist_remove_buddy(static_cast<CorvaxBuddy *>(l->data));
    g_slist_free(mine);
}

void Session::handleItemSubscribed(const gloox::JID &jid)
{
    corvax_debug_info(kDebugCategory, "%s granted the subscription\n", jid.bare().c_str());
}

void Session::handleItemUnsubscribed(const gloox::JID &jid)
{
    if (shut_)
        return;
    corvax_debug_info(kDebugCategory, "%s refused or ended the subscription\n", jid.bare().c_str());
    // Their presence no longer reaches us, so the last status shown would stay for good if it were
    // not set to offline here.
    corvax_vexo_got_user_status(account_, jid.bare().c_str(), "offline", nullptr);
}

bool Session::handleSubscriptionRequest(const gloox::JID &jid, const std::string &msg)
{
    if (shut_)
        return false;
    std::string bare = jid.bare();
    auto *req = new AuthRequest{account_, bare};
    // Entered before the core is asked, because an answer given within the call must find its
    // request in the set.
    g_auth_requests.insert(req);
    gboolean on_list = corvax_find_buddy(account_, bare.c_str()) != nullptr;
    // The two functions without captures turn into plain C callbacks, so everything they need
    // travels in req.
    corvax_account_request_authorization(
        account_, bare.c_str(), nullptr, nullptr, msg.empty() ? nullptr : msg.c_str(), on_list,
        [](void *d) { auth_answer(d, true); }, [](void *d) { auth_answer(d, false); }, req);
    // The listener is registered without synchronous requests, so this value decides nothing.
    return false;
}

bool Session::handleUnsubscriptionRequest(const gloox::JID &jid, const std::string &)
{
    corvax_debug_info(kDebugCategory, "%s unsubscribed\n", jid.bare().c_str());
    return false;
}

void Session::handleNonrosterPresence(const gloox::Presence &) {}

void Session::handleRosterError(const gloox::IQ &)
{
    corvax_debug_warning(kDebugCategory, "The server refused a roster change\n");
}

void Session::push_presence(const gloox::RosterItem &item)
{
    std::string bare = item.jidJID().bare();
    // A friend may be online with several clients, while the core shows one status. The resource
    // with the highest priority supplies it.
    const gloox::Resource *top = item.highestResource();
    // No resource at all, an item that is not online, and a top resource that says unavailable are
    // all shown as offline.
    if (top == nullptr || !item.online() || top->presence() == gloox::Presence::Unavailable) {
        corvax_vexo_got_user_status(account_, bare.c_str(), "offline", nullptr);
        return;
    }
    // Status messages are markup in the core, as the member's own are.
    char *msg = top->message().empty() ? nullptr : g_markup_escape_text(top->message().c_str(), -1);
    // The attributes are pairs of name and value, closed by the null. A friend without a message
    // has a null as its value.
    corvax_vexo_got_user_status(account_, bare.c_str(), status_id_for(top->presence()), "priority",
                                top->priority(), "message", msg, nullptr);
    g_free(msg);
}

void Session::handleRosterPresence(const gloox::RosterItem &item, const std::string &resource,
                                   gloox::Presence::PresenceType, const std::string &)
{
    if (shut_)
        return;
    // Presence from an address that is not on the buddy list yet is passed over; sync_item() shows
    // the current presence once the buddy is there.
    if (corvax_find_buddy(account_, item.jidJID().bare().c_str()) == nullptr)
        return;
    push_presence(item);
    // The status comes from the best resource, but the picture hash is read from the one that has
    // just sent its presence. It is null when that resource has gone offline.
    const gloox::Resource *r = item.resource(resource);
    if (r != nullptr)
        check_avatar(item.jidJID(), r->extensions());
}

void Session::handleSelfPresence(const gloox::RosterItem &, const std::string &,
                                 gloox::Presence::PresenceType, const std::string &)
{
}

// Changes to listed items go out together: the library walks the whole roster for each
// round, which for a large roster and a change per friend grew with its square.
void Session::schedule_roster_sync()
{
    // Any number of changes made before the loop is idle share this one source and go out in one
    // round.
    if (roster_sync_idle_ == 0)
        roster_sync_idle_ = g_idle_add_full(G_PRIORITY_LOW, &Session::roster_sync_cb, this, nullptr);
}

gboolean Session::roster_sync_cb(gpointer data)
{
    auto *self = static_cast<Session *>(data);
    // Cleared first, so a change made while the roster is being sent can ask for a round of its
    // own.
    self->roster_sync_idle_ = 0;
    if (self->online_)
        self->client_->rosterManager()->synchronize();
    return G_SOURCE_REMOVE;
}

// Before a change the library sends at once, so that the changes keep their order.
void Session::flush_roster_sync()
{
    if (roster_sync_idle_ == 0)
        return;
    // The round is sent here and now, so the waiting one is cancelled to keep it from running
    // again with nothing to send.
    g_source_remove(roster_sync_idle_);
    roster_sync_idle_ = 0;
    client_->rosterManager()->synchronize();
}

void Session::add_buddy(CorvaxBuddy *buddy, CorvaxGroup *group)
{
    if (!online_)
        return;
    // A name that does not parse as an address gives an empty JID, and no request is made from it.
    gloox::JID jid(corvax_buddy_get_name(buddy));
    if (!jid) {
        corvax_debug_warning(kDebugCategory, "Not adding an invalid address\n");
        return;
    }
    gloox::StringList groups;
    if (group != nullptr)
        groups.push_back(corvax_group_get_name(group));
    const char *alias = corvax_buddy_get_local_buddy_alias(buddy);
    // Changes still waiting were made before this one, and subscribe() sends at once.
    flush_roster_sync();
    // Puts the friend on the roster with name and group, and asks for the subscription in the same
    // call.
    client_->rosterManager()->subscribe(jid.bareJID(), alias != nullptr ? alias : "", groups);
}

void Session::remove_buddy(CorvaxBuddy *buddy, CorvaxGroup *group)
{
    if (!online_)
        return;
    gloox::JID jid(corvax_buddy_get_name(buddy));
    gloox::RosterItem *item = client_->rosterManager()->getRosterItem(jid.bareJID());
    if (item == nullptr)
        return;
    // Only the last buddy of the address takes it off the roster; else it leaves one group.
    GSList *others = corvax_find_buddies(account_, jid.bare().c_str());
    // With the friend in "Friends" and "Work", removing the buddy in "Work" leaves "Friends" in
    // this list, and the item just changes its groups. For a friend in "Work" alone the list stays
    // empty, and the item is removed from the roster.
    gloox::StringList keep;
    for (GSList *l = others; l != nullptr; l = l->next) {
        auto *b = static_cast<CorvaxBuddy *>(l->data);
        CorvaxGroup *g = corvax_buddy_get_group(b);
        // The buddy being removed may still be in the core's list at this moment, so it is left
        // out by its pointer, and others of the same group by the group.
        if (b != buddy && g != nullptr && g != group)
            keep.push_back(corvax_group_get_name(g));
    }
    g_slist_free(others);
    if (keep.empty()) {
        flush_roster_sync();
        client_->rosterManager()->remove(jid.bareJID());
    } else {
        item->setGroups(keep);
        schedule_roster_sync();
    }
}

// The groups the core holds the address in, for a roster item the server has not echoed yet.
static gloox::StringList core_groups(CorvaxAccount *account, const std::string &bare)
{
    gloox::StringList groups;
    GSList *mine = corvax_find_buddies(account, bare.c_str());
    for (GSList *l = mine; l != nullptr; l = l->next) {
        CorvaxGroup *g = corvax_buddy_get_group(static_cast<CorvaxBuddy *>(l->data));
        if (g != nullptr)
            groups.push_back(corvax_group_get_name(g));
    }
    g_slist_free(mine);
    return groups;
}

void Session::alias_buddy(const char *who, const char *alias)
{
    if (!online_ || who == nullptr)
        return;
    gloox::JID jid = gloox::JID(who).bareJID();
    gloox::RosterItem *item = client_->rosterManager()->getRosterItem(jid);
    if (item == nullptr) {
        // Added a moment ago: the item is set again in full.
        flush_roster_sync();
        client_->rosterManager()->add(jid, alias != nullptr ? alias : "", core_groups(account_, jid.bare()));
        return;
    }
    // A null alias clears the name on the server.
    item->setName(alias != nullptr ? alias : "");
    // An edit of an existing item stays local until the next round, unlike the add() above, which
    // sends at once.
    schedule_roster_sync();
}

void Session::group_buddy(const char *who, const char *old_group, const char *new_group)
{
    if (!online_ || who == nullptr || new_group == nullptr)
        return;
    // Buddies are named by their bare address, which the roster is keyed by.
    gloox::RosterItem *item = roster_item(who);
    if (item == nullptr) {
        gloox::JID jid = gloox::JID(who).bareJID();
        CorvaxBuddy *b = corvax_find_buddy(account_, jid.bare().c_str());
        const char *alias = b != nullptr ? corvax_buddy_get_local_buddy_alias(b) : nullptr;
        flush_roster_sync();
        client_->rosterManager()->add(jid, alias != nullptr ? alias : "", core_groups(account_, jid.bare()));
        return;
    }
    // The item's groups are built anew without the old one. From {Friends, Work}, a move from
    // "Friends" to "Family" gives {Work, Family}. A null old group takes nothing away.
    gloox::StringList groups;
    bool listed = false;
    for (const std::string &g : item->groups()) {
        if (old_group == nullptr || corvax_utf8_strcasecmp(g.c_str(), old_group) != 0)
            groups.push_back(g);
        listed = listed || corvax_utf8_strcasecmp(g.c_str(), new_group) == 0;
    }
    if (!listed)
        groups.push_back(new_group);
    // Noted even if nothing has to be sent, so that sync_item() knows a later push with this group
    // as our own doing.
    roster_groups_[item->jidJID().bare()].ours.insert(new_group);
    // The server already has exactly these groups, so no round is needed.
    if (groups == item->groups())
        return;
    item->setGroups(groups);
    schedule_roster_sync();
}

void Session::rename_group(const char *old_name, CorvaxGroup *group, GList *moved)
{
    // Each member of the group takes the ordinary move. Those on the roster are only marked as
    // changed, so a large group still goes out in one round.
    for (GList *l = moved; l != nullptr; l = l->next) {
        auto *b = static_cast<CorvaxBuddy *>(l->data);
        group_buddy(corvax_buddy_get_name(b), old_name, corvax_group_get_name(group));
    }
}


// ---- presence and tune --------------------------------------------------------------------

void Session::update_presence_from_status(CorvaxStatus *status, bool send)
{
    gloox::Presence::PresenceType type = presence_for(status);
    const char *message = corvax_status_get_attr_string(status, "message");
    std::string text;
    if (message != nullptr) {
        // A status message is markup in the core and plain text in XMPP.
        char *plain = corvax_markup_strip_html(message);
        text = plain != nullptr ? plain : "";
        g_free(plain);
    }
    int priority = kDefaultPriority;
    // A status without the attribute gets 1. One that says 0 gets the account's own setting, which
    // is 1 as well when it was never changed. Any other value, such as 5, is used as it is.
    if (corvax_status_get_attr_value(status, "priority") != nullptr)
        priority = corvax_status_get_attr_int(status, "priority");
    if (priority == 0)
        priority = corvax_account_get_int(account_, "priority", kDefaultPriority);
    // Going offline is done by ending the connection, not by a presence sent from here.
    if (type == gloox::Presence::Unavailable)
        return;
    // The first branch sends at once. The other one only fills in the client's own presence, to be
    // sent at login.
    if (send && online_) {
        client_->setPresence(type, priority, text);
    } else {
        client_->presence().setPresence(type);
        client_->presence().setPriority(priority);
        // Texts are added and not replaced, so without this the one from the status before would
        // be kept beside the new one.
        client_->presence().resetStatus();
        if (!text.empty())
            client_->presence().addStatus(text);
    }
}

void Session::set_status(CorvaxStatus *status)
{
    if (status == nullptr || !client_)
        return;
    // Handled before the test for an active status: a tune that has just become inactive must
    // still be published, as an empty one.
    if (g_strcmp0(corvax_status_get_id(status), kTuneStatusId) == 0) {
        if (online_)
            publish_tune(status);
        return;
    }
    // A change of status also reports the old one as it ends. Only the new one is worth sending.
    if (!corvax_status_is_active(status))
        return;
    update_presence_from_status(status, true);
}

void Session::publish_tune(CorvaxStatus *status)
{
    // Builds iq, pubsub, publish, item and tune, each inside the one before. A tag made with a
    // parent belongs to it, so the tags that look unused below are part of the tree, and send()
    // takes over the whole of it.
    auto *iq = new gloox::Tag("iq");
    iq->addAttribute("type", "set");
    iq->addAttribute("id", client_->getID());
    auto *pubsub = new gloox::Tag(iq, "pubsub", "xmlns", kPubSubNs);
    auto *publish = new gloox::Tag(pubsub, "publish", "node", kTuneNs);
    auto *item = new gloox::Tag(publish, "item");
    auto *tune = new gloox::Tag(item, "tune", "xmlns", kTuneNs);
    if (corvax_status_is_active(status)) {
        // The core's attribute on the left, the tune format's element on the right. The album goes
        // out as "source", and handle_pep() maps it back the same way.
        struct {
            const char *attr, *elem;
        } fields[] = {{CORVAX_TUNE_ARTIST, "artist"}, {CORVAX_TUNE_TITLE, "title"},
                      {CORVAX_TUNE_ALBUM, "source"}, {CORVAX_TUNE_TRACK, "track"},
                      {CORVAX_TUNE_URL, "uri"}};
        for (auto &f : fields) {
            const char *v = corvax_status_get_attr_string(status, f.attr);
            if (v != nullptr && *v != '\0')
                new gloox::Tag(tune, f.elem, v);
        }
        // The length is left out when it is unknown, which reads as 0 here.
        int len = corvax_status_get_attr_int(status, CORVAX_TUNE_TIME);
        if (len > 0)
            new gloox::Tag(tune, "length", std::to_string(len));
    }
    // An empty tune says that the tune stopped.
    client_->send(iq);
}

void Session::handle_pep(const gloox::Tag *event, const std::string &from)
{
    // Other nodes arrive as the same kind of event and are of no interest here.
    const gloox::Tag *items = event->findChild("items", "node", kTuneNs);
    if (items == nullptr)
        return;
    // Tunes are shown for listed buddies only.
    if (corvax_find_buddy(account_, from.c_str()) == nullptr)
        return;
    const gloox::Tag *item = items->findChild("item");
    const gloox::Tag *tune = item != nullptr ? item->findChild("tune") : nullptr;
    // An event without an item, without a tune in it, or with an empty tune means that the music
    // stopped.
    if (tune == nullptr || tune->children().empty()) {
        corvax_vexo_got_user_status_deactive(account_, from.c_str(), kTuneStatusId);
        return;
    }
    GList *attrs = nullptr;
    // Holds the text behind the pointers in attrs. A std::list leaves its elements where they are
    // as it grows, whereas a vector could move them and leave the earlier pointers dangling.
    std::list<std::string> keep;
    auto add = [&](const char *attr, const char *elem) {
        const gloox::Tag *t = tune->findChild(elem);
        if (t == nullptr || t->cdata().empty())
            return;
        keep.push_back(t->cdata());
        // The list alternates between name and value. An element that is missing or empty adds
        // neither, so the pairs stay in step.
        attrs = g_list_append(attrs, const_cast<char *>(attr));
        attrs = g_list_append(attrs, const_cast<char *>(keep.back().c_str()));
    };
    add(CORVAX_TUNE_ARTIST, "artist");
    add(CORVAX_TUNE_TITLE, "title");
    add(CORVAX_TUNE_ALBUM, "source");
    add(CORVAX_TUNE_TRACK, "track");
    add(CORVAX_TUNE_URL, "uri");
    corvax_vexo_got_user_status_list(account_, from.c_str(), kTuneStatusId, attrs);
    // Frees the list cells alone: the names are constants, and the values belong to keep.
    g_list_free(attrs);
}

// ---- avatars --------------------------------------------------------------------------------

void Session::check_avatar(const gloox::JID &from, const gloox::StanzaExtensionList &exts)
{
    for (const gloox::StanzaExtension *ext : exts) {
        if (ext->extensionType() != gloox::ExtVCardUpdate)
            continue;
        const std::string &hash = static_cast<const gloox::VCardUpdate *>(ext)->hash();
        std::string bare = from.bare();
        CorvaxBuddy *b = corvax_find_buddy(account_, bare.c_str());
        // An empty hash says that the friend has no picture or has not yet worked it out. The one
        // we have stays.
        if (b == nullptr || hash.empty())
            return;
        const char *have = corvax_buddy_icons_get_checksum_for_user(b);
        // Some clients write the hash in capitals, so the case is ignored. An equal hash means
        // that the picture is here already.
        if (have != nullptr && g_ascii_strcasecmp(have, hash.c_str()) == 0)
            return;
        // A friend may send many presences before the vCard arrives. The insertion succeeds for
        // the first of them, so one fetch per address is under way at a time.
        if (avatar_fetching_.insert(bare).second) {
            corvax_debug_misc(kDebugCategory, "Fetching the picture of %s\n", bare.c_str());
            vcards_->fetchVCard(from.bareJID(), this);
        }
        return;
    }
}

void Session::handleVCard(const gloox::JID &jid, const gloox::VCard *vcard)
{
    if (shut_)
        return;
    std::string bare = jid.bare();
    // The server may answer a request for our own vCard without a sender, so an empty address
    // means ours as well.
    if (bare.empty() || bare == client_->jid().bare()) {
        // Our vCard is stored again only if publish_own_icon() asked for it.
        if (!own_vcard_pending_)
            return;
        own_vcard_pending_ = false;
        corvax_debug_misc(kDebugCategory, "Publishing our picture (%zu bytes)\n", own_photo_.size());
        // Storing replaces the whole vCard on the server. Starting from a copy of the present one
        // keeps the name and the other fields, and only the picture changes.
        auto *mine = vcard != nullptr ? new gloox::VCard(*vcard) : new gloox::VCard();
        mine->setPhoto(own_photo_type_, own_photo_);
        // The manager takes over the vCard; the result comes to handleVCardResult().
        vcards_->storeVCard(mine, this);
        return;
    }
    // The member may have asked for the info while a picture was being fetched. There is no return
    // after this block, so one answer can serve both.
    auto info = pending_info_.find(bare);
    if (info != pending_info_.end()) {
        pending_info_.erase(info);
        CorvaxNotifyUserInfo *ui = corvax_notify_user_info_new();
        if (vcard != nullptr) {
            auto pair = [&](const char *label, const std::string &value) {
                if (!value.empty())
                    corvax_notify_user_info_add_pair_plaintext(ui, label, value.c_str());
            };
            pair("Full Name", vcard->formattedname());
            pair("Nickname", vcard->nickname());
            pair("URL", vcard->url());
            pair("Birthday", vcard->bday());
            pair("About Me", vcard->desc());
        }
        // Added even if the vCard is empty or missing, so the window always has something to show.
        corvax_notify_user_info_add_pair_plaintext(ui, "XMPP ID", bare.c_str());
        corvax_notify_userinfo(gc_, bare.c_str(), ui, nullptr, nullptr);
        corvax_notify_user_info_destroy(ui);
    }
    // An answer to a mere info request is not in the set and leaves the buddy's picture alone.
    if (avatar_fetching_.erase(bare) == 0 || vcard == nullptr)
        return;
    const std::string &photo = vcard->photo().binval;
    if (photo.empty())
        return;
    // Worked out from the picture itself instead of taken from the presence. check_avatar()
    // compares the next announced hash with this one.
    std::string hash = sha1_hex(photo);
    // The vCard's data belongs to gloox and does not outlast this call, so the core is given a
    // copy.
    corvax_buddy_icons_set_for_user(account_, bare.c_str(), g_memdup2(photo.data(), photo.size()),
                                    photo.size(), hash.c_str());
}

void Session::handleVCardResult(gloox::VCardHandler::VCardContext context, const gloox::JID &jid,
                                gloox::StanzaError se)
{
    if (shut_)
        return;
    if (context == gloox::VCardHandler::StoreVCard) {
        // For this callback gloox uses the undefined error to say that nothing went wrong.
        if (se != gloox::StanzaErrorUndefined) {
            corvax_debug_warning(kDebugCategory, "The server refused our vCard: %s\n", stanza_error_text(se));
            return;
        }
        // Friends learn of the new picture through the hash in our presence.
        client_->presence().removeExtensions();
        // The line before removed all the extensions and not just the old hash, so the
        // capabilities have to be put back too.
        client_->presence().addExtension(new gloox::Capabilities(client_->disco()));
        // An update without a hash announces that there is no picture now.
        if (!own_avatar_hash_.empty())
            client_->presence().addExtension(new gloox::VCardUpdate(own_avatar_hash_));
        else
            client_->presence().addExtension(new gloox::VCardUpdate());
        const gloox::Presence &p = client_->presence();
        // Type, priority and text stay as they are. The presence is sent again for the sake of the
        // new hash.
        client_->setPresence(p.subtype(), p.priority(), p.status());
        return;
    }
    // A fetch that failed: nothing to show, but a later presence may try again.
    avatar_fetching_.erase(jid.bare());
    auto info = pending_info_.find(jid.bare());
    // The member is waiting for the info, so a window with the address and the reason is shown
    // instead of nothing.
    if (info != pending_info_.end()) {
        pending_info_.erase(info);
        CorvaxNotifyUserInfo *ui = corvax_notify_user_info_new();
        corvax_notify_user_info_add_pair_plaintext(ui, "XMPP ID", jid.bare().c_str());
        corvax_notify_user_info_add_pair_plaintext(ui, "Error", stanza_error_text(se));
        corvax_notify_userinfo(gc_, jid.bare().c_str(), ui, nullptr, nullptr);
        corvax_notify_user_info_destroy(ui);
    }
    // Applies to our own vCard alone. Clearing the flag keeps a later answer from storing it a
    // second time.
    if ((jid.bare().empty() || jid.bare() == client_->jid().bare()) && own_vcard_pending_) {
        // No vCard yet: store a new one with the picture.
        own_vcard_pending_ = false;
        auto *mine = new gloox::VCard();
        mine->setPhoto(own_photo_type_, own_photo_);
        vcards_->storeVCard(mine, this);
    }
}

void Session::publish_own_icon()
{
    if (!online_)
        return;
    // The vCard is read first and stored from handleVCard() or, when there is none, from
    // handleVCardResult(). This flag tells both that the fetch was made for that purpose.
    own_vcard_pending_ = true;
    vcards_->fetchVCard(client_->jid().bareJID(), this);
}

void Session::set_buddy_icon(CorvaxStoredImage *img)
{
    if (img != nullptr) {
        // Kept even while offline: publish_own_icon() then does nothing, and onConnect() publishes
        // the picture later.
        own_photo_.assign(static_cast<const char *>(corvax_imgstore_get_data(img)),
                          corvax_imgstore_get_size(img));
        const char *ext = corvax_imgstore_get_extension(img);
        own_photo_type_ = std::string("image/") + (ext != nullptr ? ext : "png");
        own_avatar_hash_ = sha1_hex(own_photo_);
    } else {
        // Without an image the picture is taken back. The vCard is stored with an empty photo, and
        // the presence then announces no hash.
        own_photo_.clear();
        own_photo_type_.clear();
        own_avatar_hash_.clear();
    }
    publish_own_icon();
}

void Session::get_info(const char *who)
{
    if (!online_ || who == nullptr)
        return;
    gloox::JID jid(who);
    if (!jid)
        return;
    // Marks the address, so that handleVCard() or handleVCardResult() opens a window for it. Both
    // remove the mark again, so each request is answered once.
    pending_info_[jid.bare()] = jid.bare();
    vcards_->fetchVCard(jid.bareJID(), this);
}

// ---- messages -----------------------------------------------------------------------------

int Session::send_im(const char *who, const char *message)
{
    if (!online_)
        return -ENOTCONN;
    // A null name becomes an empty address, which the test below turns away together with
    // malformed ones.
    gloox::JID to(who != nullptr ? who : "");
    if (!to || message == nullptr)
        return -EINVAL;
    // The body is plain text, for clients that do not read the formatted version.
    char *plain = corvax_markup_strip_html(message);
    gloox::Message m(gloox::Message::Chat, to, plain != nullptr ? plain : "");
    g_free(plain);
    // The formatting travels beside the body when the markup yields any. The extension keeps a
    // copy of its own, so the tag is deleted here.
    if (gloox::Tag *html = xhtml_from_markup(message)) {
        m.addExtension(new gloox::XHtmlIM(html));
        delete html;
    }
    // Tells the other side that we understand chat states, which it may need to know before it
    // sends its own.
    m.addExtension(new gloox::ChatState(gloox::ChatStateActive));
    client_->send(m);
    // A positive result, unlike the 0 of chat_send(): nobody sends a direct message back to us.
    return 1;
}

void Session::send_typing(const char *who, CorvaxTypingState state)
{
    if (!online_ || who == nullptr)
        return;
    gloox::JID to(who);
    if (!to)
        return;
    // Typing becomes composing, text typed but left standing becomes paused, and anything else
    // becomes active, which ends the notice.
    gloox::ChatStateType t = state == CORVAX_TYPING  ? gloox::ChatStateComposing
                             : state == CORVAX_TYPED ? gloox::ChatStatePaused
                                                     : gloox::ChatStateActive;
    // No body is set, so the receiver sees a change of state and no message.
    gloox::Message m(gloox::Message::Chat, to);
    m.addExtension(new gloox::ChatState(t));
    client_->send(m);
}

bool Session::send_attention(const char *who)
{
    if (!online_ || who == nullptr)
        return false;
    gloox::JID to(who);
    if (!to)
        return false;
    gloox::Message m(gloox::Message::Headline, to);
    m.addExtension(new gloox::Attention());
    client_->send(m);
    return true;
}

void Session::message_error(const gloox::Message &msg)
{
    std::string who = msg.from().bare();
    // An error from a room belongs in that room's conversation and opens no dialog. With no
    // conversation open it is dropped, as the return shows.
    for (auto &[id, room] : rooms_) {
        if (g_ascii_strcasecmp(room->name.c_str(), who.c_str()) == 0) {
            CorvaxConversation *conv = corvax_find_chat(gc_, id);
            const gloox::Error *e = msg.error();
            if (conv != nullptr) {
                corvax_conversation_write(conv, "", e != nullptr ? stanza_error_text(e->error()) : "Error",
                                          CorvaxMessageFlags(CORVAX_MESSAGE_ERROR), time(nullptr));
            }
            return;
        }
    }
    const gloox::Error *e = msg.error();
    std::string reason = e != nullptr ? stanza_error_text(e->error()) : "Unknown Error";
    // Gives, for example, "Forbidden: Members only" when the server adds a text of its own, else
    // just "Forbidden".
    if (e != nullptr && !e->text().empty())
        reason += ": " + e->text();
    // The secondary text is plain; the text is markup, and the body is the peer's.
    char *secondary = g_strdup_printf("Message delivery to %s failed: %s", who.c_str(), reason.c_str());
    std::string body = markup_from_plain(msg.body());
    corvax_notify_formatted(gc_, kMessageErrorTitle, kMessageErrorTitle, secondary, body.c_str(),
                            nullptr, nullptr);
    g_free(secondary);
}

void Session::handleMessage(const gloox::Message &msg, gloox::MessageSession *)
{
    if (shut_)
        return;
    // Messages to a room come through handleMUCMessage() and would be shown twice if they were
    // taken here too.
    if (msg.subtype() == gloox::Message::Groupchat)
        return;
    std::string from = msg.from().bare();
    // Private messages from a room occupant keep the occupant's full address.
    for (auto &[id, room] : rooms_) {
        // The address belongs to one of our rooms. Its bare form would name the room and not the
        // person, so the occupant's full address is used from here on.
        if (g_ascii_strcasecmp(room->name.c_str(), from.c_str()) == 0) {
            if (msg.subtype() == gloox::Message::Error) {
                message_error(msg);
                return;
            }
            // Without a resource the message is from the room itself and not from an occupant.
            if (msg.from().resource().empty())
                return;
            from = msg.from().full();
            break;
        }
    }
    if (msg.subtype() == gloox::Message::Error) {
        message_error(msg);
        return;
    }
    // The member's lists hold even where the server does not apply them (modes its block
    // list cannot express, or a server without one).
    if (!corvax_privacy_check(account_, from.c_str())) {
        corvax_debug_info(kDebugCategory, "Dropped a message from %s: refused by the privacy lists\n",
                          from.c_str());
        return;
    }
    // Such events arrive as messages without a body. They are taken out before the tests below,
    // which would discard them.
    if (const auto *pep = static_cast<const RawExt *>(msg.findExtension(kExtPepEvent))) {
        if (pep->raw() != nullptr)
            handle_pep(pep->raw(), from);
        return;
    }
    // Invitations and notices of the room service carry this child. Without a body there is
    // nothing to show; invitations reach got_invitation() by their own handler.
    if (msg.findExtension(gloox::ExtMUCUser) != nullptr) {
        if (msg.body().empty())
            return;
    }
    if (msg.findExtension(gloox::ExtAttention) != nullptr)
        corvax_vexo_got_attention(gc_, from.c_str(), 0);
    const auto *cs = static_cast<const gloox::ChatState *>(msg.findExtension(gloox::ExtChatState));
    std::string body = msg.body();
    // A state without a body is only a typing notice. With a body, the message itself is what
    // counts.
    if (cs != nullptr && body.empty()) {
        switch (cs->state()) {
        case gloox::ChatStateComposing:
            serv_got_typing(gc_, from.c_str(), 0, CORVAX_TYPING);
            break;
        case gloox::ChatStatePaused:
            serv_got_typing(gc_, from.c_str(), 0, CORVAX_TYPED);
            break;
        // Active, inactive and gone all mean that nobody is typing.
        default:
            serv_got_typing_stopped(gc_, from.c_str());
            break;
        }
        return;
    }
    if (body.empty())
        return;
    std::string markup;
    const auto *xh = static_cast<const gloox::XHtmlIM *>(msg.findExtension(gloox::ExtXHtmlIM));
    // The formatted version is preferred. When it is missing, or when nothing is left of it after
    // conversion, the plain body is escaped and used, so a message with a body is never lost to
    // bad markup.
    if (xh != nullptr && xh->xhtml() != nullptr)
        markup = markup_from_xhtml(xh->xhtml());
    if (markup.empty())
        markup = markup_from_plain(body);
    int flags = CORVAX_MESSAGE_RECV;
    time_t when = time(nullptr);
    // The message was stored on its way, so it is shown with the time it was sent and not with
    // that of its arrival.
    if (const auto *dd = static_cast<const gloox::DelayedDelivery *>(msg.findExtension(gloox::ExtDelay))) {
        flags |= CORVAX_MESSAGE_DELAYED;
        when = stamp_time(dd->stamp());
    }
    serv_got_im(gc_, from.c_str(), markup.c_str(), CorvaxMessageFlags(flags), when);
}

// ---- rooms -------------------------------------------------------------------------------

Room *Session::room_by_muc(gloox::MUCRoom *muc)
{
    // gloox hands its own room object to the callbacks, while the map is keyed by the core's
    // number. Null means a room we have already given up.
    for (auto &[id, room] : rooms_)
        if (room->muc.get() == muc)
            return room.get();
    return nullptr;
}

Room *Session::room_by_id(int id)
{
    auto it = rooms_.find(id);
    return it != rooms_.end() ? it->second.get() : nullptr;
}

namespace {
// Rooms left inside a gloox callback of their own are freed from the main loop.
std::list<std::unique_ptr<gloox::MUCRoom>> g_room_graveyard;
guint g_graveyard_idle = 0;
gboolean graveyard_cb(gpointer)
{
    // Runs when no gloox call is on the stack any more, so the rooms can be destroyed without
    // pulling the ground from under one.
    g_room_graveyard.clear();
    g_graveyard_idle = 0;
    return G_SOURCE_REMOVE;
}
} // namespace

void flush_room_graveyard()
{
    // Frees the waiting rooms right away and takes back the idle call, so none is left to fire
    // afterwards.
    if (g_graveyard_idle != 0)
        g_source_remove(g_graveyard_idle);
    g_graveyard_idle = 0;
    g_room_graveyard.clear();
}

void Session::forget_room(int id)
{
    auto it = rooms_.find(id);
    if (it == rooms_.end())
        return;
    if (it->second->muc) {
        // The room object lives on for a while in the graveyard. Without its handler it can no
        // longer call this session, which may be gone by then.
        it->second->muc->removeMUCRoomHandler();
        g_room_graveyard.push_back(std::move(it->second->muc));
        // One idle call empties the whole graveyard, so it is added only if none is waiting.
        if (g_graveyard_idle == 0)
            g_graveyard_idle = g_idle_add(graveyard_cb, nullptr);
    }
    // This destroys the Room. A caller must copy what it still needs from it, the id included,
    // before calling forget_room().
    rooms_.erase(it);
}

void Session::join_chat(GHashTable *components)
{
    if (!online_ || components == nullptr)
        return;
    // A missing key reads as an empty string, which the defaults below then replace where there is
    // one.
    auto get = [&](const char *key) {
        const char *v = static_cast<const char *>(g_hash_table_lookup(components, key));
        return std::string(v != nullptr ? v : "");
    };
    std::string room = get("room"), server = get("server"), nick = get("handle"), password = get("password");
    if (server.empty())
        server = conference_server();
    if (nick.empty())
        nick = default_nick();
    gloox::JID jid(room + "@" + server + "/" + nick);
    // The address needs a room, a server and a nick. An empty room is tested by itself, since the
    // rest could still parse as an address without it.
    if (room.empty() || !jid || jid.resource().empty()) {
        char *text = g_strdup_printf("%s@%s is not a valid room name", room.c_str(), server.c_str());
        corvax_notify_message(gc_, CORVAX_NOTIFY_MSG_ERROR, "Invalid Room Name", "Invalid Room Name",
                              text, nullptr, nullptr);
        g_free(text);
        // Tells the core that the join is over, in addition to the message for the member.
        corvax_serv_got_join_chat_failed(gc_, components);
        return;
    }
    std::string name = jid.bare();
    for (auto &[id, r] : rooms_) {
        // The same room under another spelling counts as the same. One that is being left does not
        // stand in the way of entering it again.
        if (g_ascii_strcasecmp(r->name.c_str(), name.c_str()) == 0 && !r->leaving)
            return;  // joined already, or on the way
    }
    auto r = std::make_unique<Room>();
    r->id = next_room_id_++;
    r->name = name;
    r->nick = nick;
    r->password = password;
    r->muc = std::make_unique<gloox::MUCRoom>(client_.get(), jid, this);
    int history = corvax_account_get_int(account_, "muc_history", kDefaultHistory);
    // A negative setting would make no sense as a number of messages and asks for none. The
    // default is 20.
    r->muc->setRequestHistory(history < 0 ? 0 : history, gloox::MUCRoom::HistoryMaxStanzas);
    if (!password.empty())
        r->muc->setPassword(password);
    const gloox::Presence &p = client_->presence();
    // Taken before the Room moves into the map, which leaves r empty. The room is in the map
    // before join() runs, so the callbacks can find it by its gloox object.
    gloox::MUCRoom *muc = r->muc.get();
    rooms_[r->id] = std::move(r);
    // The room sees the presence the member shows everyone else, with the same text and priority.
    muc->join(p.subtype(), p.status(), p.priority());
}

void Session::rejoin_rooms()
{
    std::string key = corvax_account_get_username(account_) ?: "";
    auto it = g_rejoin.find(key);
    if (it == g_rejoin.end())
        return;
    // Taken out of the map before the first join, so each room is tried once, and a new loss of
    // the connection can store a fresh list.
    std::list<Rejoin> again = std::move(it->second);
    g_rejoin.erase(it);
    for (const Rejoin &j : again) {
        GHashTable *c = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
        g_hash_table_insert(c, g_strdup("room"), g_strdup(j.room.c_str()));
        g_hash_table_insert(c, g_strdup("server"), g_strdup(j.server.c_str()));
        g_hash_table_insert(c, g_strdup("handle"), g_strdup(j.nick.c_str()));
        if (!j.password.empty())
            g_hash_table_insert(c, g_strdup("password"), g_strdup(j.password.c_str()));
        corvax_debug_info(kDebugCategory, "Joining %s@%s again\n", j.room.c_str(), j.server.c_str());
        // join_chat() copies the values it needs, so the table can go right after it.
        join_chat(c);
        g_hash_table_destroy(c);
    }
}

void Session::handleMUCParticipantPresence(gloox::MUCRoom *muc, const gloox::MUCRoomParticipant p,
                                           const gloox::Presence &presence)
{
    if (shut_)
        return;
    Room *room = room_by_muc(muc);
    if (room == nullptr || p.nick == nullptr)
        return;
    std::string nick = p.nick->resource();
    int flags = chat_flags(p.affiliation, p.role);
    bool gone = presence.subtype() == gloox::Presence::Unavailable;
    // Before our own presence has arrived there is no conversation in the core, and conv and chat
    // stay null.
    CorvaxConversation *conv = room->joined ? corvax_find_chat(gc_, room->id) : nullptr;
    CorvaxConvChat *chat = conv != nullptr ? corvax_conversation_get_chat_data(conv) : nullptr;

    if (p.flags & gloox::UserSelf) {
        // A change of nick arrives as an unavailable presence under the old nick with the new one
        // attached. It is tested before the plain departure, which would otherwise close the room.
        if (gone && (p.flags & gloox::UserNickChanged)) {
            room->nick = p.newNick;
            if (chat != nullptr) {
                corvax_conv_chat_rename_user(chat, nick.c_str(), p.newNick.c_str());
                corvax_conv_chat_set_nick(chat, p.newNick.c_str());
            }
            return;
        }
        if (gone) {
            // Copied, since the Room no longer exists after forget_room().
            int id = room->id;
            if (room->joined)
                serv_got_chat_left(gc_, id);
            forget_room(id);
            return;
        }
        // A room first sends the presences of those already inside and ours last. Our own presence
        // therefore means that we are in and that early holds the full list.
        if (!room->joined) {
            room->joined = true;
            // The service may have altered the nick we asked for, so its version counts from now
            // on.
            room->nick = nick;
            conv = serv_got_joined_chat(gc_, room->id, room->name.c_str());
            chat = conv != nullptr ? corvax_conversation_get_chat_data(conv) : nullptr;
            if (chat == nullptr)
                return;
            corvax_conv_chat_set_nick(chat, nick.c_str());
            // A conversation entered again starts from the room's own list.
            corvax_conv_chat_clear_users(chat);
            // Three lists of equal length: the same position holds a nick, an empty extra text and
            // the flags. The names point into room->early and nick, so early is cleared after the
            // core has read them.
            GList *users = nullptr, *extra = nullptr, *fl = nullptr;
            for (auto &[n, f] : room->early) {
                users = g_list_append(users, const_cast<char *>(n.c_str()));
                extra = g_list_append(extra, nullptr);
                fl = g_list_append(fl, GINT_TO_POINTER(f));
            }
            users = g_list_append(users, const_cast<char *>(nick.c_str()));
            extra = g_list_append(extra, nullptr);
            fl = g_list_append(fl, GINT_TO_POINTER(flags));
            // The FALSE marks them as people who were there already, so no arrival is announced
            // for each one.
            corvax_conv_chat_add_users(chat, users, extra, fl, FALSE);
            g_list_free(users);
            g_list_free(extra);
            g_list_free(fl);
            room->early.clear();
            return;
        }
        // A later presence of our own changes the flags alone, for instance when we are made a
        // moderator.
        if (chat != nullptr)
            corvax_conv_chat_user_set_flags(chat, nick.c_str(), CorvaxConvChatBuddyFlags(flags));
        return;
    }

    if (!room->joined) {
        // An occupant may change or leave before we are in. The old entry goes first, so a nick is
        // in the list once, or not at all after it has left.
        room->early.remove_if([&](const auto &e) { return e.first == nick; });
        if (!gone)
            room->early.emplace_back(nick, flags);
        return;
    }
    if (chat == nullptr)
        return;
    if (gone) {
        if (p.flags & gloox::UserNickChanged) {
            corvax_conv_chat_rename_user(chat, nick.c_str(), p.newNick.c_str());
        } else if (corvax_conv_chat_find_user(chat, nick.c_str())) {
            // A kick or a ban is named as the reason. Otherwise the occupant's parting words are
            // used if there are any, and null if not.
            const char *why = nullptr;
            if (p.flags & gloox::UserKicked)
                why = "kicked";
            else if (p.flags & gloox::UserBanned)
                why = "banned";
            corvax_conv_chat_remove_user(chat, nick.c_str(), why != nullptr ? why : (p.status.empty() ? nullptr : p.status.c_str()));
        }
        return;
    }
    // A presence of someone already listed is a change of rank. The TRUE in the other branch lets
    // a real arrival be announced.
    if (corvax_conv_chat_find_user(chat, nick.c_str()))
        corvax_conv_chat_user_set_flags(chat, nick.c_str(), CorvaxConvChatBuddyFlags(flags));
    else
        corvax_conv_chat_add_user(chat, nick.c_str(), nullptr, CorvaxConvChatBuddyFlags(flags), TRUE);
}

void Session::handleMUCMessage(gloox::MUCRoom *muc, const gloox::Message &msg, bool priv)
{
    if (shut_)
        return;
    Room *room = room_by_muc(muc);
    if (room == nullptr)
        return;
    std::string body = msg.body();
    if (body.empty())
        return;
    std::string markup;
    const auto *xh = static_cast<const gloox::XHtmlIM *>(msg.findExtension(gloox::ExtXHtmlIM));
    if (xh != nullptr && xh->xhtml() != nullptr)
        markup = markup_from_xhtml(xh->xhtml());
    if (markup.empty())
        markup = markup_from_plain(body);
    int flags = CORVAX_MESSAGE_RECV;
    time_t when = time(nullptr);
    if (const auto *dd = static_cast<const gloox::DelayedDelivery *>(msg.findExtension(gloox::ExtDelay))) {
        flags |= CORVAX_MESSAGE_DELAYED;
        when = stamp_time(dd->stamp());
    }
    std::string nick = msg.from().resource();
    // A private message from an occupant goes to a conversation of its own under the full address,
    // the same form handleMessage() uses.
    if (priv) {
        serv_got_im(gc_, msg.from().full().c_str(), markup.c_str(), CorvaxMessageFlags(flags), when);
        return;
    }
    // Until our own presence has arrived the core has no conversation to put the message into.
    if (!room->joined)
        return;
    // A message without a nick is from the room itself and is shown as a system line.
    if (nick.empty()) {
        CorvaxConversation *conv = corvax_find_chat(gc_, room->id);
        if (conv != nullptr)
            corvax_conversation_write(conv, "", markup.c_str(), CorvaxMessageFlags(CORVAX_MESSAGE_SYSTEM), when);
        return;
    }
    // The room sends our own messages back to us, and this is where they first appear, as
    // chat_send() does not show them. They are marked as sent instead of received.
    if (nick == room->nick)
        flags = (flags & ~CORVAX_MESSAGE_RECV) | CORVAX_MESSAGE_SEND;
    serv_got_chat_in(gc_, room->id, nick.c_str(), CorvaxMessageFlags(flags), markup.c_str(), when);
}

bool Session::handleMUCRoomCreation(gloox::MUCRoom *)
{
    // A new room keeps the service's defaults (an instant room).
    return true;
}

void Session::handleMUCSubject(gloox::MUCRoom *muc, const std::string &nick, const std::string &subject)
{
    if (shut_)
        return;
    Room *room = room_by_muc(muc);
    if (room == nullptr || !room->joined)
        return;
    CorvaxConversation *conv = corvax_find_chat(gc_, room->id);
    CorvaxConvChat *chat = conv != nullptr ? corvax_conversation_get_chat_data(conv) : nullptr;
    // A null nick tells the core that it is not known who set the topic.
    if (chat != nullptr)
        corvax_conv_chat_set_topic(chat, nick.empty() ? nullptr : nick.c_str(), subject.c_str());
}

void Session::handleMUCInviteDecline(gloox::MUCRoom *muc, const gloox::JID &invitee, const std::string &reason)
{
    Room *room = room_by_muc(muc);
    CorvaxConversation *conv = room != nullptr ? corvax_find_chat(gc_, room->id) : nullptr;
    if (conv == nullptr)
        return;
    // The conversation reads markup, so the address and the reason, which come from outside, are
    // escaped as they are put in.
    char *text = reason.empty()
                     ? g_markup_printf_escaped("%s declined your invitation", invitee.full().c_str())
                     : g_markup_printf_escaped("%s declined your invitation: %s", invitee.full().c_str(),
                                               reason.c_str());
    corvax_conversation_write(conv, "", text, CorvaxMessageFlags(CORVAX_MESSAGE_SYSTEM), time(nullptr));
    g_free(text);
}

void Session::handleMUCError(gloox::MUCRoom *muc, gloox::StanzaError error)
{
    if (shut_)
        return;
    Room *room = room_by_muc(muc);
    if (room == nullptr)
        return;
    // Once inside, an error concerns a single request such as a message or a topic. It is shown in
    // the room, and the room stays.
    if (room->joined) {
        CorvaxConversation *conv = corvax_find_chat(gc_, room->id);
        if (conv != nullptr)
            corvax_conversation_write(conv, "", stanza_error_text(error), CorvaxMessageFlags(CORVAX_MESSAGE_ERROR), time(nullptr));
        return;
    }
    // The join itself failed. The table is rebuilt from the Room with the keys join_chat() reads,
    // so that the core can tell which attempt this was.
    gloox::JID j(room->name);
    GHashTable *c = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(c, g_strdup("room"), g_strdup(j.username().c_str()));
    g_hash_table_insert(c, g_strdup("server"), g_strdup(j.server().c_str()));
    g_hash_table_insert(c, g_strdup("handle"), g_strdup(room->nick.c_str()));
    char *text = g_strdup_printf("Unable to join %s: %s", room->name.c_str(), stanza_error_text(error));
    // The table and the text hold copies by now, so the Room can go before the core is told, and a
    // new attempt does not meet the old one.
    forget_room(room->id);
    corvax_notify_message(gc_, CORVAX_NOTIFY_MSG_ERROR, "Unable to join chat", "Unable to join chat", text, nullptr, nullptr);
    g_free(text);
    corvax_serv_got_join_chat_failed(gc_, c);
    g_hash_table_destroy(c);
}

void Session::got_invitation(const gloox::JID &room, const gloox::JID &from, const std::string &reason,
                             const std::string &password)
{
    if (shut_ || !room)
        return;
    GHashTable *c = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(c, g_strdup("room"), g_strdup(room.username().c_str()));
    g_hash_table_insert(c, g_strdup("server"), g_strdup(room.server().c_str()));
    g_hash_table_insert(c, g_strdup("handle"), g_strdup(default_nick().c_str()));
    // The key is left out when there is no password, so join_chat() sets none.
    if (!password.empty())
        g_hash_table_insert(c, g_strdup("password"), g_strdup(password.c_str()));
    // Rooms that hide real addresses name the inviter by its nick in the room.
    std::string inviter = from.bare() == room.bare() ? from.full() : from.bare();
    // The full address is kept beside the name shown to the member, because reject_chat() sends
    // its answer there.
    g_hash_table_insert(c, g_strdup("inviter"), g_strdup(from.full().c_str()));
    // The table is passed on to the core and not destroyed here, since it is needed again when the
    // member accepts or declines.
    serv_got_chat_invite(gc_, room.bare().c_str(), inviter.c_str(),
                         reason.empty() ? nullptr : reason.c_str(), c);
}

void Session::reject_chat(GHashTable *components)
{
    if (!online_ || components == nullptr)
        return;
    auto get = [&](const char *key) {
        const char *v = static_cast<const char *>(g_hash_table_lookup(components, key));
        return std::string(v != nullptr ? v : "");
    };
    gloox::JID room(get("room") + "@" + get("server"));
    gloox::JID inviter(get("inviter"));
    // A table that did not come from got_invitation() may lack the inviter, and then there is
    // nobody to answer.
    if (!room || !inviter)
        return;
    // The message is ours to delete once it is sent.
    gloox::Message *decline = gloox::MUCRoom::declineInvitation(room, inviter, "");
    if (decline != nullptr) {
        client_->send(*decline);
        delete decline;
    }
}

void Session::chat_leave(int id)
{
    Room *room = room_by_id(id);
    if (room == nullptr)
        return;
    // Set before leave() is called, so a room on its way out neither blocks a new join nor is
    // entered again after a reconnect.
    room->leaving = true;
    // While offline there is nobody to tell, and the room is merely dropped on our side.
    if (online_ && room->muc)
        room->muc->leave();
    forget_room(id);
    // The core may have closed the conversation already, and gc_ is null after shutdown().
    if (gc_ != nullptr && corvax_find_chat(gc_, id) != nullptr)
        serv_got_chat_left(gc_, id);
}

int Session::chat_send(int id, const char *message)
{
    Room *room = room_by_id(id);
    // A room not yet entered is treated like a missing connection, as the server would refuse the
    // message.
    if (!online_ || room == nullptr || !room->joined || message == nullptr)
        return -ENOTCONN;
    char *plain = corvax_markup_strip_html(message);
    gloox::Message m(gloox::Message::Groupchat, gloox::JID(room->name), plain != nullptr ? plain : "");
    g_free(plain);
    if (gloox::Tag *html = xhtml_from_markup(message)) {
        m.addExtension(new gloox::XHtmlIM(html));
        delete html;
    }
    client_->send(m);
    // The room sends it back to us; it is shown then.
    return 0;
}

void Session::chat_invite(int id, const char *message, const char *who)
{
    Room *room = room_by_id(id);
    if (!online_ || room == nullptr || who == nullptr)
        return;
    gloox::JID to(who);
    // An address that does not parse is passed over without a message.
    if (to)
        room->muc->invite(to, message != nullptr ? message : "");
}

void Session::set_chat_topic(int id, const char *topic)
{
    Room *room = room_by_id(id);
    // The topic shown does not change here. It does when the room sends the new one to
    // handleMUCSubject().
    if (online_ && room != nullptr && room->joined)
        room->muc->setSubject(topic != nullptr ? topic : "");
}

bool Session::set_nick(int id, const char *nick)
{
    Room *room = room_by_id(id);
    if (!online_ || room == nullptr || !room->joined || nick == nullptr || *nick == '\0')
        return false;
    // Builds the address the member would have in the room, so a nick that is not allowed there is
    // found before anything is sent.
    gloox::JID check(room->name + "/" + nick);
    if (!check)
        return false;
    // A request only: room->nick keeps the old name until the room confirms the new one in
    // handleMUCParticipantPresence(), and a refusal leaves it as it was.
    room->muc->setNick(nick);
    return true;
}

// ---- room list ----------------------------------------------------------------------------

void Session::list_rooms(const std::string &service, RoomListDone done, void *data)
{
    if (!online_) {
        // The callback runs within this call when offline, so the caller must be ready for an
        // answer before list_rooms() returns.
        done(this, data, nullptr, "Not connected");
        return;
    }
    gloox::JID jid(service.empty() ? conference_server() : service);
    int ctx = ++disco_context_;
    // Stored before the query leaves, so the answer finds its callback under the same number.
    room_lists_[ctx] = {done, data};
    client_->disco()->getDiscoItems(jid, "", this, ctx);
}

void Session::handleDiscoItems(const gloox::JID &, const gloox::Disco::Items &items, int context)
{
    auto it = room_lists_.find(context);
    if (it == room_lists_.end())
        return;
    // Copied and erased before the call, so the callback can ask for another list at once, and the
    // destructor does not answer this one again.
    auto [done, data] = it->second;
    room_lists_.erase(it);
    std::list<std::pair<std::string, std::string>> rooms;
    for (const gloox::Disco::Item *item : items.items())
        rooms.emplace_back(item->jid().bare(), item->name());
    // The list lives for the length of the call; a callback that wants to keep the rooms must copy
    // them.
    done(this, data, &rooms, nullptr);
}

void Session::handleDiscoError(const gloox::JID &, const gloox::Error *error, int context)
{
    auto it = room_lists_.find(context);
    if (it == room_lists_.end())
        return;
    auto [done, data] = it->second;
    room_lists_.erase(it);
    // A null list marks the failure and the text tells the reason, the same form as for a lost
    // connection.
    done(this, data, nullptr, error != nullptr ? stanza_error_text(error->error()) : "Error");
}

bool Session::handleIq(const gloox::IQ &iq)
{
    // Block list changes are the requests handled here. A false result tells gloox that the
    // request was not dealt with.
    return handle_blocking_push(iq);
}

void Session::handleIqID(const gloox::IQ &iq, int context)
{
    // The context is the number given when the request was sent, by which the answer to reading
    // the list is told from the answer to a change.
    handle_blocking_result(iq, context);
}

} // namespace vexo

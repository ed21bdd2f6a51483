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

// A scriptable XMPP member: signs demo friends in and gives them a life of their own.
//
//   ostrel-xmppbot --server HOST --port N --domain DOMAIN [--ca PEM] [--script FILE]
//
// Commands come from the script, or from standard input when there is none, one a line
// ('#' starts a comment). NAME is a local part of DOMAIN.
//   login NAME PASSWORD           sign NAME in
//   status NAME SHOW [TEXT...]    SHOW: available chat away xa dnd
//   tune NAME URL [TITLE...]      publish where NAME is in the world (user tune)
//   untune NAME                   retract it
//   say NAME TO TEXT...           a private message to TO (a full address or a local part)
//   deep NAME TO DEPTH TEXT...    the same with an XHTML-IM body of DEPTH nested elements around
//                                 TEXT (written out by hand: gloox would recurse over the tree)
//   join NAME ROOM NICK           enter a room (ROOM is a full room address)
//   chat NAME ROOM TEXT...        talk in an entered room
//   leave NAME ROOM
//   logout NAME
//   sleep SECONDS                 keep the connections served meanwhile
//   repeat                        start the script again from its first line
//   quit
// Each done command prints "ok <command>"; what the members receive prints as
// "message <member> <from> <text>" and "room <member> <room> <nick> <text>".
//
// The demo server's certificate is its own: --ca names the file it is trusted from. Any
// certificate that does not verify is refused.

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/message.h>
#include <gloox/messagehandler.h>
#include <gloox/mucroom.h>
#include <gloox/mucroomhandler.h>
#include <gloox/tag.h>
#include <gloox/tlsdefault.h>
#include <gloox/util.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string opt_server = "127.0.0.1";
int opt_port = 5222;
std::string opt_domain = "localhost";
std::string opt_ca;

// A client that may also write prepared stanzas as they are.
class Client : public gloox::Client {
public:
    using gloox::Client::Client;
    void send_raw(const std::string &xml) { gloox::ClientBase::send(xml); }
};

class Member : public gloox::ConnectionListener,
               public gloox::MessageHandler,
               public gloox::MUCRoomHandler {
public:
    Member(const std::string &name, const std::string &password)
        : name_(name), client_(gloox::JID(name + "@" + opt_domain + "/demo"), password, opt_port)
    {
        client_.setServer(opt_server);
        client_.setTls(gloox::TLSRequired);
        // gloox's GnuTLS back end keeps trust only when it is given after its own init, on a
        // TLS object of ours; the certificate names the domain, not the address connected to.
        auto *tls = new gloox::TLSDefault(&client_, opt_domain);
        tls->init();
        if (!opt_ca.empty())
            tls->setCACerts({opt_ca});
        client_.setEncryptionImpl(tls);
        client_.registerConnectionListener(this);
        client_.registerMessageHandler(this);
    }

    ~Member() override
    {
        rooms_.clear();
        client_.disconnect();
    }

    bool connect(int timeout_ms)
    {
        if (!client_.connect(false))
            return false;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!connected_ && !failed_ && std::chrono::steady_clock::now() < end)
            client_.recv(20000);
        return connected_;
    }

    void serve()
    {
        if (connected_)
            client_.recv(1000);
    }

    Client &client() { return client_; }

    void join(const std::string &room, const std::string &nick)
    {
        auto r = std::make_unique<gloox::MUCRoom>(&client_, gloox::JID(room + "/" + nick), this,
                                                  nullptr);
        r->join();
        rooms_[room] = std::move(r);
    }

    gloox::MUCRoom *room(const std::string &address)
    {
        auto it = rooms_.find(address);
        return it == rooms_.end() ? nullptr : it->second.get();
    }

    void leave(const std::string &address)
    {
        if (auto *r = room(address))
            r->leave();
        rooms_.erase(address);
    }

    void publish_tune(const std::string &url, const std::string &title)
    {
        auto *iq = new gloox::Tag("iq");
        iq->addAttribute("type", "set");
        iq->addAttribute("id", client_.getID());
        auto *pubsub = new gloox::Tag(iq, "pubsub");
        pubsub->setXmlns("http://jabber.org/protocol/pubsub");
        auto *publish = new gloox::Tag(pubsub, "publish");
        publish->addAttribute("node", "http://jabber.org/protocol/tune");
        auto *item = new gloox::Tag(publish, "item");
        auto *tune = new gloox::Tag(item, "tune");
        tune->setXmlns("http://jabber.org/protocol/tune");
        if (!title.empty())
            new gloox::Tag(tune, "title", title);
        if (!url.empty())
            new gloox::Tag(tune, "uri", url);
        client_.send(iq);
    }

    // ConnectionListener
    void onConnect() override { connected_ = true; }
    void onDisconnect(gloox::ConnectionError e) override
    {
        if (!connected_)
            failed_ = true;
        connected_ = false;
        if (e != gloox::ConnUserDisconnected)
            std::printf("disconnected %s %d\n", name_.c_str(), int(e));
    }
    bool onTLSConnect(const gloox::CertInfo &info) override
    {
        if (info.status == gloox::CertOk)
            return true;
        std::fprintf(stderr, "xmppbot: %s: server certificate refused (status %d)\n",
                     name_.c_str(), info.status);
        return false;
    }

    // MessageHandler
    void handleMessage(const gloox::Message &msg, gloox::MessageSession *) override
    {
        if (!msg.body().empty())
            std::printf("message %s %s %s\n", name_.c_str(), msg.from().bare().c_str(),
                        msg.body().c_str());
        std::fflush(stdout);
    }

    // MUCRoomHandler
    void handleMUCParticipantPresence(gloox::MUCRoom *, const gloox::MUCRoomParticipant,
                                      const gloox::Presence &) override
    {
    }
    void handleMUCMessage(gloox::MUCRoom *room, const gloox::Message &msg, bool) override
    {
        if (!msg.body().empty() && msg.from().resource() != room->nick())
            std::printf("room %s %s %s %s\n", name_.c_str(), room->name().c_str(),
                        msg.from().resource().c_str(), msg.body().c_str());
        std::fflush(stdout);
    }
    bool handleMUCRoomCreation(gloox::MUCRoom *) override { return true; }
    void handleMUCSubject(gloox::MUCRoom *, const std::string &, const std::string &) override {}
    void handleMUCInviteDecline(gloox::MUCRoom *, const gloox::JID &, const std::string &) override
    {
    }
    void handleMUCError(gloox::MUCRoom *room, gloox::StanzaError error) override
    {
        std::printf("room-error %s %s %d\n", name_.c_str(), room->name().c_str(), int(error));
    }
    void handleMUCInfo(gloox::MUCRoom *, int, const std::string &, const gloox::DataForm *) override
    {
    }
    void handleMUCItems(gloox::MUCRoom *, const gloox::Disco::ItemList &) override {}

private:
    std::string name_;
    Client client_;
    bool connected_ = false;
    bool failed_ = false;
    std::map<std::string, std::unique_ptr<gloox::MUCRoom>> rooms_;
};

std::map<std::string, std::unique_ptr<Member>> members;

void serve_for(double seconds)
{
    auto end = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    do {
        if (members.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (auto &[name, m] : members)
            m->serve();
    } while (std::chrono::steady_clock::now() < end);
}

std::string rest(std::istringstream &in)
{
    std::string text;
    std::getline(in, text);
    auto start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

gloox::Presence::PresenceType show_of(const std::string &show)
{
    if (show == "chat")
        return gloox::Presence::Chat;
    if (show == "away")
        return gloox::Presence::Away;
    if (show == "xa")
        return gloox::Presence::XA;
    if (show == "dnd")
        return gloox::Presence::DND;
    return gloox::Presence::Available;
}

enum class Next { Go, Repeat, Quit };

// Runs one command line; false with a message on standard error when it cannot.
bool command(const std::string &line, Next &next)
{
    std::istringstream in(line);
    std::string verb, name;
    in >> verb;
    if (verb.empty() || verb[0] == '#')
        return true;
    if (verb == "sleep") {
        double s = 0;
        in >> s;
        serve_for(s);
    } else if (verb == "repeat") {
        next = Next::Repeat;
    } else if (verb == "quit") {
        next = Next::Quit;
    } else {
        in >> name;
        if (verb == "login") {
            std::string password;
            in >> password;
            auto m = std::make_unique<Member>(name, password);
            if (!m->connect(15000)) {
                std::fprintf(stderr, "xmppbot: %s cannot sign in\n", name.c_str());
                return false;
            }
            members[name] = std::move(m);
        } else {
            auto it = members.find(name);
            if (it == members.end()) {
                std::fprintf(stderr, "xmppbot: %s is not signed in\n", name.c_str());
                return false;
            }
            Member &m = *it->second;
            if (verb == "status") {
                std::string show;
                in >> show;
                m.client().setPresence(show_of(show), 0, rest(in));
            } else if (verb == "tune") {
                std::string url;
                in >> url;
                m.publish_tune(url, rest(in));
            } else if (verb == "untune") {
                m.publish_tune("", "");
            } else if (verb == "say") {
                std::string to;
                in >> to;
                if (to.find('@') == std::string::npos)
                    to += "@" + opt_domain;
                m.client().send(gloox::Message(gloox::Message::Chat, gloox::JID(to), rest(in)));
            } else if (verb == "deep") {
                std::string to;
                long depth = 0;
                in >> to >> depth;
                if (to.find('@') == std::string::npos)
                    to += "@" + opt_domain;
                std::string text = gloox::util::escape(rest(in));
                std::string xml = "<message type='chat' to='" + gloox::util::escape(to) + "' id='" +
                                  m.client().getID() + "'><body>" + text +
                                  "</body><html xmlns='http://jabber.org/protocol/xhtml-im'>"
                                  "<body xmlns='http://www.w3.org/1999/xhtml'>";
                xml.reserve(xml.size() + size_t(depth) * 9 + 64);
                for (long i = 0; i < depth; i++)
                    xml += "<em>";
                xml += text;
                for (long i = 0; i < depth; i++)
                    xml += "</em>";
                xml += "</body></html></message>";
                m.client().send_raw(xml);
            } else if (verb == "join") {
                std::string room, nick;
                in >> room >> nick;
                m.join(room, nick);
            } else if (verb == "chat") {
                std::string room;
                in >> room;
                gloox::MUCRoom *r = m.room(room);
                if (!r) {
                    std::fprintf(stderr, "xmppbot: %s is not in %s\n", name.c_str(), room.c_str());
                    return false;
                }
                r->send(rest(in));
            } else if (verb == "leave") {
                std::string room;
                in >> room;
                m.leave(room);
            } else if (verb == "logout") {
                members.erase(it);
            } else {
                std::fprintf(stderr, "xmppbot: unknown command: %s\n", verb.c_str());
                return false;
            }
        }
    }
    serve_for(0.05);
    std::printf("ok %s\n", line.c_str());
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::string script;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i], value = argv[i + 1];
        if (opt == "--server")
            opt_server = value;
        else if (opt == "--port")
            opt_port = std::stoi(value);
        else if (opt == "--domain")
            opt_domain = value;
        else if (opt == "--ca")
            opt_ca = value;
        else if (opt == "--script")
            script = value;
        else {
            std::fprintf(stderr, "usage: %s --server HOST --port N --domain DOMAIN [--ca PEM] [--script FILE]\n",
                         argv[0]);
            return 2;
        }
    }

    std::vector<std::string> lines;
    if (!script.empty()) {
        std::ifstream file(script);
        if (!file) {
            std::fprintf(stderr, "xmppbot: cannot read %s\n", script.c_str());
            return 2;
        }
        for (std::string l; std::getline(file, l);)
            lines.push_back(l);
        for (size_t i = 0; i < lines.size(); i++) {
            Next next = Next::Go;
            if (!command(lines[i], next))
                return 1;
            if (next == Next::Quit)
                break;
            if (next == Next::Repeat)
                i = size_t(-1);
        }
    } else {
        for (std::string l; std::getline(std::cin, l);) {
            Next next = Next::Go;
            if (!command(l, next))
                std::printf("error %s\n", l.c_str());
            std::fflush(stdout);
            if (next == Next::Quit)
                break;
        }
    }
    members.clear();
    return 0;
}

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
// File transfers of the "vexo-jabber" plug-in against the test Prosody. The member is a core
// account (alice); the friend is the project's bot (bob), whose transfers are another
// library's, or a scripted peer (carol) that says exactly what a test needs at the stanza level.

#include "botdriver.h"
#include "gioconnection.h"
#include "harness.h"
#include "rawext.h"
#include "testsupport.h"

#include <corvax/ft.h>
#include <corvax/server.h>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/iq.h>
#include <gloox/iqhandler.h>
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <deque>
#include <map>
#include <memory>
#include <thread>

using namespace xmpptest;
using ostrel_test::run_until;

namespace {

// ---- what the core tells the front end about transfers -------------------------------------

struct Seen {
    // One instance serves the whole program. Both fixtures assign a fresh Seen in SetUp, which
    // zeroes the counts and drops a callback left over from the test before.
    int updates = 0;
    goffset last_bytes = 0;
    bool bytes_went_back = false;
    // Called at the end of ui_progress, so a test can act from inside the core's own progress
    // call. A lambda that captures locals by reference has to be cleared before those locals go
    // out of scope.
    std::function<void(CorvaxXfer *)> on_progress;
} g_seen;

// Compares the transfer's byte count with the one from the previous call. last_bytes is not kept
// per transfer, so bytes_went_back means something only in a test that runs a single transfer.
void ui_progress(CorvaxXfer *x, double)
{
    g_seen.updates++;
    // This has to run before last_bytes is overwritten. The flag sticks: counts of 4096, 2048,
    // 8192 set it at the second call, and the third does not clear it.
    g_seen.bytes_went_back = g_seen.bytes_went_back || corvax_xfer_get_bytes_sent(x) < g_seen.last_bytes;
    g_seen.last_bytes = corvax_xfer_get_bytes_sent(x);
    if (g_seen.on_progress)
        g_seen.on_progress(x);
}

// The entries are positional and the fourth one is the progress callback, so a change to the order
// of fields in CorvaxXferUiOps has to be followed here.
CorvaxXferUiOps xfer_ops = {nullptr, nullptr, nullptr, ui_progress};

class Env : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The core is started before the transfer callbacks are installed, and TearDown undoes the
        // two steps in the opposite order.
        core_start();
        corvax_xfers_set_ui_ops(&xfer_ops);
    }
    void TearDown() override
    {
        corvax_xfers_set_ui_ops(nullptr);
        core_stop();
    }
};
// The initializer runs before main, so the environment is registered by the time the tests start.
// GoogleTest owns the object and deletes it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Env);

// ---- files ------------------------------------------------------------------------------------

std::string sha256(const std::string &path) { return ostrel_test::file_sha256(path); }

void make_file(const std::string &path, size_t size) { ostrel_test::write_noise_file(path, size); }

std::string proxy_port()
{
    // The text up to the first newline is the port. Without a newline find gives npos, and substr
    // then keeps the whole text.
    std::string p = ostrel_test::read_file(env("OSTREL_XMPP_DIR") + "/proxy_port");
    return p.substr(0, p.find('\n'));
}

CorvaxConnection *gc(CorvaxAccount *a)
{
    return corvax_account_get_connection(a);
}

// The newest transfer of that direction, or NULL.
CorvaxXfer *newest(CorvaxXferType type)
{
    // The loop has no early exit: a later match replaces an earlier one, so the last match in the
    // core's list is returned. The pointer carries no reference, and callers that keep it across a
    // wait take one themselves.
    CorvaxXfer *found = nullptr;
    for (GList *l = corvax_xfers_get_all(); l != nullptr; l = l->next) {
        auto *x = static_cast<CorvaxXfer *>(l->data);
        if (corvax_xfer_get_type(x) == type)
            found = x;
    }
    return found;
}

// True for success and for either kind of cancel. Tests wait on this and then check which end it
// was, so a failed transfer ends the wait at once instead of running into the timeout.
bool over(CorvaxXfer *x)
{
    return corvax_xfer_is_completed(x) || corvax_xfer_is_canceled(x);
}

// The member takes the next offered file and saves it as path; the transfer, referenced.
CorvaxXfer *take_offer(const std::string &path, size_t requests_before, size_t files_before)
{
    // Both counts have to be read before the peer is told to send. Read afterwards, they could
    // already include the new offer, and the wait would never end.
    if (!wait_for([&] { return rec().requests.size() > requests_before; }, "the offer"))
        return nullptr;
    Request r = rec().requests.back();
    EXPECT_EQ(r.title, "File Transfer");
    CorvaxXfer *x = newest(CORVAX_XFER_RECEIVE);
    if (x == nullptr)
        return nullptr;
    // The reference is taken before the offer is answered, so the caller can still read the status
    // once the transfer has ended. The caller drops it with corvax_xfer_unref.
    corvax_xfer_ref(x);
    // Action 0 accepts and action 1 refuses. The request recorder keeps the callback as an untyped
    // pointer, so it is cast back to its real signature and given the index of the chosen action.
    reinterpret_cast<void (*)(void *, int)>(r.actions.at(0).second)(r.user_data, 0);
    // When the save prompt does not come, the wait has already reported it and x is still
    // returned, so the caller keeps a reference it can drop.
    if (!wait_for([&] { return rec().files.size() > files_before; }, "where to save"))
        return x;
    FileRequest f = rec().files.back();
    EXPECT_TRUE(f.save);
    // The path may name a file or an existing folder. The broken-data test passes a folder and
    // expects the offered name to be added to it.
    reinterpret_cast<void (*)(void *, const char *)>(f.ok_cb)(f.user_data, path.c_str());
    return x;
}

// ---- the bot as the friend ---------------------------------------------------------------------

class BotFriend : public ::testing::Test {
protected:
    // The pair is static because signing on is slow: the suite does it once and its tests share
    // it. Settings given to the bot, such as its stream host or what it accepts, therefore carry
    // over between tests.
    static inline CorvaxAccount *alice = nullptr;
    static inline ostrel_test::BotDriver *bob = nullptr;

    static void SetUpTestSuite()
    {
        alice = make_account("alice", password("alice"));
        ASSERT_TRUE(connect_and_wait(alice));
        bob = new ostrel_test::BotDriver;
        std::string log = env("OSTREL_TEST_TMP", g_get_tmp_dir()) + std::string("/bob.log");
        ASSERT_TRUE(bob->start(env("OSTREL_XMPPBOT"), port(), domain(), ca(), log));
        ASSERT_TRUE((*bob)("login bob " + password("bob")));
        // A successful login at the bot does not mean its presence has reached alice, so wait
        // until her buddy list shows bob as available.
        ASSERT_TRUE(wait_for([] { return status_id(buddy(alice, "bob")) == "available"; }, "bob online"));
    }
    static void TearDownTestSuite()
    {
        delete bob;
        bob = nullptr;
        disconnect(alice);
    }
    void SetUp() override
    {
        g_seen = Seen();
        // A failed ASSERT in SetUpTestSuite merely returns from that function, so alice may be
        // unconnected or bob null here. Skipping avoids a crash or a string of misleading
        // failures.
        if (alice == nullptr || !corvax_account_is_connected(alice) || bob == nullptr)
            GTEST_SKIP() << "no signed-on pair";
    }

    ostrel_test::TempDir dir;
};

TEST_F(BotFriend, AFriendsFileArrivesWholeThroughTheServersProxy)
{
    std::string src = dir.file("holiday.mp4");
    make_file(src, 5 * 1024 * 1024);
    // The file is received in a folder of its own, so that the directory listing below can show
    // that nothing else, such as a temporary file, was left beside it.
    std::string in = dir.file("in");
    g_mkdir(in.c_str(), 0700);
    // The bot has to know the proxy's address and port before it makes the offer, since the stream
    // hosts it proposes come from its own setting.
    ASSERT_TRUE((*bob)("streamhost bob proxy." + domain() + " 127.0.0.1 " + proxy_port()));
    size_t r = rec().requests.size(), f = rec().files.size();
    // The address includes alice's resource, because these requests go to one particular session.
    // The last word picks SOCKS5 bytestreams as the stream method.
    ASSERT_TRUE((*bob)("sendfile bob " + jid("alice") + "/test " + src + " s5b"));
    CorvaxXfer *x = take_offer(in + "/holiday.mp4", r, f);
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(corvax_xfer_get_filename(x), "holiday.mp4");
    // 5 * 1024 * 1024 is 5242880 bytes, the size carried in the offer and so known before any data
    // arrives.
    EXPECT_EQ(corvax_xfer_get_size(x), 5 * 1024 * 1024);
    EXPECT_STREQ(corvax_xfer_get_remote_user(x), jid("bob").c_str());
    ASSERT_TRUE(wait_for([&] { return over(x); }, "the file", 30000));
    EXPECT_TRUE(corvax_xfer_is_completed(x));
    EXPECT_EQ(sha256(in + "/holiday.mp4"), sha256(src));
    EXPECT_EQ(ostrel_test::dir_entries(in), std::vector<std::string>{"holiday.mp4"});
    GStatBuf st;
    ASSERT_EQ(g_stat((in + "/holiday.mp4").c_str(), &st), 0);
    // The mask 0111 picks the execute bits of owner, group and others: a received file must have
    // none of them.
    EXPECT_EQ(st.st_mode & 0111, 0u);
    // Progress was told along the way, never backwards.
    EXPECT_GT(g_seen.updates, 3);
    EXPECT_FALSE(g_seen.bytes_went_back);
    EXPECT_GT(corvax_xfer_get_start_time(x), 0);
    corvax_xfer_unref(x);
}

TEST_F(BotFriend, AFriendsFileArrivesInBand)
{
    std::string src = dir.file("notes.txt");
    // In-band data travels as base64 inside stanzas, so these 300000 bytes become 400000
    // characters and cannot go in one small block.
    make_file(src, 300000);
    // No stream host is set up here, since the bytes travel over the existing XMPP connections.
    // Any that an earlier test gave the bot plays no part with the ibb method.
    size_t r = rec().requests.size(), f = rec().files.size();
    ASSERT_TRUE((*bob)("sendfile bob " + jid("alice") + "/test " + src + " ibb"));
    CorvaxXfer *x = take_offer(dir.file("received.txt"), r, f);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(wait_for([&] { return over(x); }, "the file", 30000));
    EXPECT_TRUE(corvax_xfer_is_completed(x));
    EXPECT_EQ(sha256(dir.file("received.txt")), sha256(src));
    corvax_xfer_unref(x);
}

TEST_F(BotFriend, TheMembersFileReachesTheFriendByEitherStream)
{
    // Each round has its own output folder and source name, so a file or an output line from the
    // s5b round cannot satisfy the checks of the ibb round.
    for (const char *method : {"s5b", "ibb"}) {
        SCOPED_TRACE(method);
        std::string out = dir.file(std::string("out-") + method);
        g_mkdir(out.c_str(), 0700);
        // The bot's answer is fixed before the send starts: it will accept, save into out and
        // choose the given method. Setting it later would race with the offer.
        ASSERT_TRUE((*bob)("accept bob " + out + " " + method));
        std::string src = dir.file(std::string("map-") + method + ".png");
        // The size is 2097169 bytes. Blocks of any power of two from 32 up leave a last one of 17
        // bytes at most sizes' end, which exercises the short final write.
        make_file(src, 2 * 1024 * 1024 + 17);
        serv_send_file(gc(alice), jid("bob").c_str(), src.c_str());
        // There is no wait here: the lookup relies on serv_send_file having put the transfer in
        // the core's list by the time it returns.
        CorvaxXfer *x = newest(CORVAX_XFER_SEND);
        ASSERT_NE(x, nullptr);
        corvax_xfer_ref(x);
        // This is the start of the line the bot prints for a received file. The checksum comes
        // later on the same line and is looked for separately below.
        std::string got = "file bob " + jid("alice") + " " + out + "/map-" + method + ".png";
        ASSERT_TRUE(bob->wait_for_output(got, 30000)) << bob->output();
        // The bot's report and the end of the send on alice's side are separate events, so each
        // gets its own wait.
        ASSERT_TRUE(wait_for([&] { return over(x); }, "the end of the send"));
        EXPECT_TRUE(corvax_xfer_is_completed(x));
        EXPECT_NE(bob->line_starting(got).find(sha256(src)), std::string::npos) << bob->line_starting(got);
        corvax_xfer_unref(x);
    }
}

TEST_F(BotFriend, RefusedFilesGoNowhere)
{
    // The member says no: the friend hears it.
    std::string src = dir.file("unwanted.bin");
    make_file(src, 1000);
    size_t r = rec().requests.size();
    ASSERT_TRUE((*bob)("sendfile bob " + jid("alice") + "/test " + src));
    ASSERT_TRUE(wait_for([&] { return rec().requests.size() > r; }, "the offer"));
    Request req = rec().requests.back();
    // Index 1 is the refusing action of the same request whose index 0 take_offer uses to accept.
    reinterpret_cast<void (*)(void *, int)>(req.actions.at(1).second)(req.user_data, 1);
    EXPECT_TRUE(bob->wait_for_output("xfer-failed bob " + jid("alice") + "/test refused")) << bob->output();

    // The friend says no: the member hears it.
    ASSERT_TRUE((*bob)("accept bob " + dir.path() + " no"));
    // The count is read before the send, so that the comparison below proves that back() is a new
    // notice and not one left by an earlier test.
    size_t n = rec().notices.size();
    serv_send_file(gc(alice), jid("bob").c_str(), src.c_str());
    CorvaxXfer *x = newest(CORVAX_XFER_SEND);
    ASSERT_NE(x, nullptr);
    corvax_xfer_ref(x);
    ASSERT_TRUE(wait_for([&] { return over(x); }, "the refusal"));
    // A refusal by the other side counts as a remote cancel, which sets it apart from the member's
    // own stop in the test below.
    EXPECT_EQ(corvax_xfer_get_status(x), CORVAX_XFER_STATUS_CANCEL_REMOTE);
    ASSERT_GT(rec().notices.size(), n);
    EXPECT_EQ(rec().notices.back().secondary, jid("bob") + " declined the file.");
    corvax_xfer_unref(x);
}

TEST_F(BotFriend, AStoppedTransferLeavesNoPartialFile)
{
    std::string src = dir.file("big.iso");
    // At 24 MB the file is far larger than the one megabyte at which both halves of the test stop
    // it, so the stop falls in the middle of the transfer.
    make_file(src, 24 * 1024 * 1024);
    std::string in = dir.file("in");
    g_mkdir(in.c_str(), 0700);
    ASSERT_TRUE((*bob)("streamhost bob proxy." + domain() + " 127.0.0.1 " + proxy_port()));

    // The member stops it once a megabyte is in.
    g_seen.on_progress = [](CorvaxXfer *x) {
        // This cancels from inside the progress call. The over() check keeps a later progress call
        // on the same transfer from cancelling it a second time.
        if (corvax_xfer_get_bytes_sent(x) > 1024 * 1024 && !over(x))
            corvax_xfer_cancel_local(x);
    };
    size_t r = rec().requests.size(), f = rec().files.size();
    ASSERT_TRUE((*bob)("sendfile bob " + jid("alice") + "/test " + src + " s5b"));
    CorvaxXfer *x = take_offer(in + "/big.iso", r, f);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(wait_for([&] { return over(x); }, "the stop", 30000));
    EXPECT_EQ(corvax_xfer_get_status(x), CORVAX_XFER_STATUS_CANCEL_LOCAL);
    // The expected text ends at the address and names no reason, unlike the refusal test, which
    // also expects the word refused.
    EXPECT_TRUE(bob->wait_for_output("xfer-failed bob " + jid("alice") + "/test")) << bob->output();
    // The partly written file has to be gone. The second half depends on this too, as it saves
    // under the same name in the same folder.
    EXPECT_EQ(ostrel_test::dir_entries(in), std::vector<std::string>{});
    corvax_xfer_unref(x);

    // The friend stops it.
    bool asked = false;
    // Here the callback just notes that a megabyte has passed. The bot's cancel command is sent
    // from the test body, outside the progress call.
    g_seen.on_progress = [&](CorvaxXfer *x) {
        if (corvax_xfer_get_bytes_sent(x) > 1024 * 1024)
            asked = true;
    };
    r = rec().requests.size();
    f = rec().files.size();
    ASSERT_TRUE((*bob)("sendfile bob " + jid("alice") + "/test " + src + " s5b"));
    x = take_offer(in + "/big.iso", r, f);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(wait_for([&] { return asked; }, "the first megabyte", 30000));
    ASSERT_TRUE((*bob)("cancel bob"));
    ASSERT_TRUE(wait_for([&] { return over(x); }, "the stop", 30000));
    EXPECT_EQ(corvax_xfer_get_status(x), CORVAX_XFER_STATUS_CANCEL_REMOTE);
    EXPECT_EQ(ostrel_test::dir_entries(in), std::vector<std::string>{});
    corvax_xfer_unref(x);
    // The lambda holds a reference to the local variable asked, so it must not outlive this
    // function.
    g_seen.on_progress = nullptr;
}

// ---- a scripted peer ---------------------------------------------------------------------------

gloox::Tag *xml(const std::string &text)
{
    // A parse failure is reported with the offending text, and the null result is still returned.
    // The caller owns a tag it gets.
    gloox::Tag *t = parse_xml(text);
    EXPECT_NE(t, nullptr) << text;
    return t;
}

// The numbers start above gloox::ExtUser, which gloox reserves as the base for an application's
// own extensions, so they do not clash with its built-in types.
constexpr int kSi = gloox::ExtUser + 1, kQuery = gloox::ExtUser + 2, kOpen = gloox::ExtUser + 3,
              kData = gloox::ExtUser + 4, kClose = gloox::ExtUser + 5;

// A peer that records every request it gets and answers only as a test tells it.
struct ScriptedPeer : gloox::ConnectionListener, gloox::IqHandler {
    // The tag is a private copy that outlives the stanza it came from. A Got whose tag is null
    // means that no request arrived in time.
    struct Got {
        std::string id, from, kind;
        std::shared_ptr<gloox::Tag> tag;
    };
    std::unique_ptr<gloox::Client> client;
    bool connected = false;
    std::deque<Got> got;
    std::map<int, bool> answers;  // context -> result (true) or error
    int next_ctx = 1;

    explicit ScriptedPeer(const std::string &user)
    {
        client = peer_client(user, "peer");
        client->registerConnectionListener(this);
        struct {
            int type;
            const char *filter;
        } exts[] = {{kSi, "/iq/si[@xmlns='http://jabber.org/protocol/si']"},
                    {kQuery, "/iq/query[@xmlns='http://jabber.org/protocol/bytestreams']"},
                    {kOpen, "/iq/open[@xmlns='http://jabber.org/protocol/ibb']"},
                    {kData, "/iq/data[@xmlns='http://jabber.org/protocol/ibb']"},
                    {kClose, "/iq/close[@xmlns='http://jabber.org/protocol/ibb']"}};
        // Each kind needs both registrations: the extension makes gloox parse the payload that
        // fits the filter, and the handler has requests with that payload delivered to handleIq.
        for (auto &e : exts) {
            client->registerStanzaExtension(new vexo::RawExt(e.type, e.filter));
            client->registerIqHandler(this, e.type);
        }
        // The call does not block. The connection advances while wait_for below turns the event
        // loop; if sign-on fails, connected stays false and the fixture's SetUp asserts on it.
        client->connect(false);
        wait_for([&] { return connected; }, "the peer's sign-on");
    }
    ~ScriptedPeer() override
    {
        // The listener is removed first, so that disconnecting does not call back into an object
        // that is being destroyed.
        client->removeConnectionListener(this);
        client->disconnect();
    }
    std::string full() const { return jid("carol") + "/peer"; }

    // The next request of that kind ("si", "query", "open", "data", "close").
    Got next(const std::string &kind, int timeout_ms = 10000)
    {
        Got out;
        // The queue is searched, not just its head. With a data request queued ahead of an open,
        // asking for open takes that one out and leaves the data for a later call. On timeout the
        // result is an empty Got.
        wait_for([&] {
            for (auto it = got.begin(); it != got.end(); ++it) {
                if (it->kind == kind) {
                    out = *it;
                    got.erase(it);
                    return true;
                }
            }
            return false;
        }, kind.c_str(), timeout_ms);
        return out;
    }
    // gloox takes ownership of a tag passed to send, so it is not deleted here.
    void raw(const std::string &stanza) { client->send(xml(stanza)); }
    // Sends a request with that payload; its answer lands in answers[context].
    int ask(const std::string &to, int ext, const std::string &payload)
    {
        gloox::IQ iq(gloox::IQ::Set, gloox::JID(to), client->getID());
        gloox::Tag *t = xml(payload);
        iq.addExtension(new vexo::RawExt(ext, std::string(), t));
        // The parsed tag remains ours after RawExt has been built from it, so it is deleted here
        // and the IQ is sent without it.
        delete t;
        // The context number ties the answer to this request: gloox hands it back to handleIqID,
        // which stores the outcome under it.
        int ctx = next_ctx++;
        client->send(iq, this, ctx);
        return ctx;
    }
    // Looks for the key instead of reading answers[ctx], because reading would insert false and
    // make a request still pending look like one answered with an error.
    bool answered(int ctx) const { return answers.count(ctx) != 0; }

    void onConnect() override { connected = true; }
    void onDisconnect(gloox::ConnectionError) override { connected = false; }
    // Returning false makes gloox drop the connection, so the peer signs on only when the server's
    // certificate checks out.
    bool onTLSConnect(const gloox::CertInfo &info) override { return info.status == gloox::CertOk; }
    bool handleIq(const gloox::IQ &iq) override
    {
        for (auto [type, kind] : std::initializer_list<std::pair<int, const char *>>{
                 {kSi, "si"}, {kQuery, "query"}, {kOpen, "open"}, {kData, "data"}, {kClose, "close"}}) {
            auto *e = static_cast<const vexo::RawExt *>(iq.findExtension(type));
            if (e != nullptr && e->raw() != nullptr) {
                // The payload is cloned because the IQ belongs to gloox and lasts only for this
                // call. Returning true tells gloox that the request is handled, so it sends no
                // error of its own and the test can reply later using the stored id.
                got.push_back({iq.id(), iq.from().full(), kind, std::shared_ptr<gloox::Tag>(e->raw()->clone())});
                return true;
            }
        }
        return false;
    }
    void handleIqID(const gloox::IQ &iq, int context) override { answers[context] = iq.subtype() == gloox::IQ::Result; }
};

class Scripted : public ::testing::Test {
protected:
    // Unlike the bot suite, each test here signs on both sides afresh, so no half-finished stream
    // from one test reaches the next.
    void SetUp() override
    {
        g_seen = Seen();
        alice = make_account("alice", password("alice"));
        ASSERT_TRUE(connect_and_wait(alice));
        carol = std::make_unique<ScriptedPeer>("carol");
        ASSERT_TRUE(carol->connected);
    }
    void TearDown() override { carol.reset(); }

    std::string offer(const std::string &sid, const std::string &name, const std::string &size,
                      const std::string &methods)
    {
        // The text is put together without escaping, so the arguments have to be valid inside XML.
        // The size is a string, so a test can announce a figure unrelated to the data it sends.
        return "<iq type='set' id='offer-" + sid + "' to='" + jid("alice") + "/test'><si xmlns='http://jabber.org/protocol/si' id='" +
               sid + "' profile='http://jabber.org/protocol/si/profile/file-transfer'><file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='" +
               name + "' size='" + size + "'/><feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'><field var='stream-method' type='list-single'>" +
               methods + "</field></x></feature></si></iq>";
    }
    std::string alice_full() const { return jid("alice") + "/test"; }
    // The member sends carol a new file of that size; the transfer (referenced) and carol's offer.
    CorvaxXfer *send_to_carol(const std::string &path, size_t size, ScriptedPeer::Got *si)
    {
        make_file(path, size);
        // The file is sent to carol's full address, resource included, because the SOCKS5 address
        // computed in later tests is made from that same string.
        serv_send_file(gc(alice), carol->full().c_str(), path.c_str());
        CorvaxXfer *x = newest(CORVAX_XFER_SEND);
        if (x == nullptr)
            return nullptr;
        corvax_xfer_ref(x);
        *si = carol->next("si");
        EXPECT_NE(si->tag, nullptr);
        return si->tag != nullptr ? x : nullptr;
    }
    // Answers the member's offer choosing SOCKS5; the stream hosts the member then offers.
    ScriptedPeer::Got choose_bytestreams(const ScriptedPeer::Got &si)
    {
        // The reply reuses the id of the offer, which is how alice matches it to her request. Her
        // next step is the query listing her stream hosts.
        carol->raw("<iq type='result' to='" + alice_full() + "' id='" + si.id +
                   "'><si xmlns='http://jabber.org/protocol/si'><feature xmlns='http://jabber.org/protocol/feature-neg'>"
                   "<x xmlns='jabber:x:data' type='submit'><field var='stream-method'>"
                   "<value>http://jabber.org/protocol/bytestreams</value></field></x></feature></si></iq>");
        return carol->next("query");
    }

    CorvaxAccount *alice = nullptr;
    std::unique_ptr<ScriptedPeer> carol;
    ostrel_test::TempDir dir;
};

// With in-band as the sole option alice has no other stream to pick, so carol can go straight on
// to the open request.
const char *const kIbbOnly = "<option><value>http://jabber.org/protocol/ibb</value></option>";
const char *const kBoth = "<option><value>http://jabber.org/protocol/bytestreams</value></option>"
                          "<option><value>http://jabber.org/protocol/ibb</value></option>";

TEST_F(Scripted, BrokenInBandDataStopsTheTransferAndLeavesNothing)
{
    // Each block breaks one rule. The first has 24 base64 characters, two of them padding, so it
    // holds 16 bytes against the 10 announced. The second starts at sequence 3 where 0 is due. The
    // third uses characters outside the base64 alphabet.
    struct Case {
        const char *what;
        std::string data;  // the one block sent
        const char *logged = nullptr;
    } cases[] = {
        {"more than announced", "<data xmlns='http://jabber.org/protocol/ibb' sid='S' seq='0'>MDEyMzQ1Njc4OTAxMjM0NQ==</data>",
         "carol@localhost sent more than the announced 10 bytes"},
        {"out of order", "<data xmlns='http://jabber.org/protocol/ibb' sid='S' seq='3'>YWJj</data>"},
        {"not base64", "<data xmlns='http://jabber.org/protocol/ibb' sid='S' seq='0'>!!!!</data>"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The optional is filled only for a case that should log a warning, and it lives for one
        // round of the loop, so the expectation does not spill into the next case.
        std::optional<ostrel_test::ExpectLog> logged;
        if (c.logged != nullptr)
            logged.emplace("xfer", ostrel_test::LogLevel::Warning, c.logged);
        // The ids run broken0, broken1, broken2, so a late stanza for one case cannot be taken for
        // part of another.
        std::string sid = "broken" + std::to_string(n++);
        size_t r = rec().requests.size(), f = rec().files.size();
        carol->raw(offer(sid, "../../.bashrc", "10", kIbbOnly));
        CorvaxXfer *x = take_offer(dir.path(), r, f);
        ASSERT_NE(x, nullptr);
        // The peer's name is cut to a plain one inside the chosen folder.
        EXPECT_STREQ(corvax_xfer_get_filename(x), ".bashrc");
        EXPECT_EQ(std::string(corvax_xfer_get_local_filename(x)), dir.file(".bashrc"));
        int open = carol->ask(alice_full(), kOpen,
                              "<open xmlns='http://jabber.org/protocol/ibb' sid='" + sid + "' block-size='4096' stanza='iq'/>");
        ASSERT_TRUE(wait_for([&] { return carol->answered(open); }, "the open"));
        // The open has to succeed, so that the error checked below can come only from the data
        // block.
        EXPECT_TRUE(carol->answers[open]);
        std::string data = c.data;
        // The pattern includes the quotes, so it matches the placeholder value and no other
        // capital S in the stanza. The three characters give way to the quoted id.
        data.replace(data.find("'S'"), 3, "'" + sid + "'");
        int sent = carol->ask(alice_full(), kData, data);
        ASSERT_TRUE(wait_for([&] { return carol->answered(sent); }, "the answer to the data"));
        EXPECT_FALSE(carol->answers[sent]);
        ASSERT_TRUE(wait_for([&] { return over(x); }, "the stop"));
        EXPECT_TRUE(corvax_xfer_is_canceled(x));
        // The folder has to be empty after each round, because the next case saves under the same
        // name.
        EXPECT_EQ(ostrel_test::dir_entries(dir.path()), std::vector<std::string>{});
        corvax_xfer_unref(x);
    }
}

TEST_F(Scripted, WhenNoStreamHostWorksTheFileGoesInBand)
{
    std::string src = dir.file("plan.pdf");
    ScriptedPeer::Got si;
    CorvaxXfer *x = send_to_carol(src, 50000, &si);
    ASSERT_NE(x, nullptr);
    const gloox::Tag *file = si.tag->findChild("file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->findAttribute("name"), "plan.pdf");
    EXPECT_EQ(file->findAttribute("size"), "50000");
    // The id alice chose for the offer also has to appear in the stream host query and in the
    // in-band open; it is what ties the stages to one transfer.
    std::string sid = si.tag->findAttribute("id");
    ScriptedPeer::Got hosts = choose_bytestreams(si);
    ASSERT_NE(hosts.tag, nullptr);
    EXPECT_EQ(hosts.tag->findAttribute("sid"), sid);
    // Our own listener first, then the server's proxy.
    std::vector<std::string> jids;
    for (const gloox::Tag *h : hosts.tag->findChildren("streamhost"))
        jids.push_back(h->findAttribute("jid"));
    EXPECT_EQ(jids, (std::vector<std::string>{alice_full(), "proxy." + domain()}));
    // An error in reply to the host list means that carol could reach none of them, and it is what
    // moves alice on to the in-band stream.
    carol->raw("<iq type='error' to='" + alice_full() + "' id='" + hosts.id +
               "'><error type='cancel'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");

    ScriptedPeer::Got open = carol->next("open");
    ASSERT_NE(open.tag, nullptr);
    EXPECT_EQ(open.tag->findAttribute("sid"), sid);
    // The open is accepted before the loop starts reading data, since alice needs the answer
    // before she may send blocks.
    carol->raw("<iq type='result' to='" + alice_full() + "' id='" + open.id + "'/>");
    std::string data;
    int expect_seq = 0;
    while (true) {
        ScriptedPeer::Got g;
        // next() takes a single kind, but here either a block or the close may come. Taking the
        // first of the two in arrival order keeps the blocks in sequence.
        bool found = wait_for([&] {
            for (auto it = carol->got.begin(); it != carol->got.end(); ++it) {
                if (it->kind == "data" || it->kind == "close") {
                    g = *it;
                    carol->got.erase(it);
                    return true;
                }
            }
            return false;
        }, "data");
        ASSERT_TRUE(found);
        // The close is answered as well, which is why this comes before the break.
        carol->raw("<iq type='result' to='" + alice_full() + "' id='" + g.id + "'/>");
        if (g.kind == "close")
            break;
        // The counter is raised after its value is used, so the blocks must be numbered 0, 1, 2
        // with no gap or repeat.
        EXPECT_EQ(g.tag->findAttribute("seq"), std::to_string(expect_seq++));
        gsize len = 0;
        guchar *bytes = g_base64_decode(g.tag->cdata().c_str(), &len);
        // The length comes from the decoder and not from strlen, because the file is binary and
        // may contain zero bytes.
        data.append(reinterpret_cast<char *>(bytes), len);
        g_free(bytes);
    }
    EXPECT_EQ(data, ostrel_test::read_file(src));
    ASSERT_TRUE(wait_for([&] { return over(x); }, "the end"));
    EXPECT_TRUE(corvax_xfer_is_completed(x));
    corvax_xfer_unref(x);
}

// A target's SOCKS5 connection to the proxy, blocking, on a thread of the test's.
struct ProxyReader {
    // ready is set once the handshake is through, done when the stream has ended or the connection
    // failed. The test reads data only after it has seen done, so the two threads never touch the
    // string at once.
    std::atomic<bool> ready{false}, done{false};
    std::string data;
    std::thread thread;
    void start(const std::string &host, int port, const std::string &dest)
    {
        // Host, port and dest are copied into the thread, because start returns while the thread
        // may still need them. The members are reached through this, so the reader must outlive
        // the thread.
        thread = std::thread([=, this] {
            GSocketClient *c = g_socket_client_new();
            GSocketConnection *conn = g_socket_client_connect_to_host(c, host.c_str(), guint16(port), nullptr, nullptr);
            g_object_unref(c);
            if (conn == nullptr) {
                // A failed connection sets done but not ready, so a waiting test moves on and then
                // fails on the missing data instead of timing out here.
                done = true;
                return;
            }
            GInputStream *in = g_io_stream_get_input_stream(G_IO_STREAM(conn));
            GOutputStream *out = g_io_stream_get_output_stream(G_IO_STREAM(conn));
            // The SOCKS5 greeting: version 5, one method offered, no authentication. The explicit
            // length keeps the final zero byte, which a plain C string would lose.
            std::string hello("\x05\x01\x00", 3);
            // The SOCKS5 connect request: version 5, connect, a reserved zero, address type 3 for
            // a domain name, then a length byte, the name and a two-byte port of zero. The name
            // here is a 40-character hash.
            std::string req = std::string("\x05\x01\x00\x03", 4) + char(dest.size()) + dest + std::string(2, '\0');
            char buf[65536];
            gsize n = 0;
            g_output_stream_write_all(out, hello.data(), hello.size(), nullptr, nullptr, nullptr);
            g_input_stream_read_all(in, buf, 2, &n, nullptr, nullptr);
            g_output_stream_write_all(out, req.data(), req.size(), nullptr, nullptr, nullptr);
            // The reply repeats the address, so for a 40-character dest it is 5 + 40 + 2 = 47
            // bytes. Reading exactly that many leaves the stream at the first byte of the file.
            g_input_stream_read_all(in, buf, 5 + dest.size() + 2, &n, nullptr, nullptr);
            ready = true;
            gssize got;
            // The read gives 0 when the sender closes and a negative value on error; both end the
            // loop. The end of the file is thus known by the close, not by a byte count.
            while ((got = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0)
                data.append(buf, size_t(got));
            g_object_unref(conn);
            done = true;
        });
    }
    ~ProxyReader()
    {
        // Destroying a thread that is still joinable ends the program, and this one writes to
        // members of the object, so it is waited for.
        if (thread.joinable())
            thread.join();
    }
};

TEST_F(Scripted, TheMembersFileGoesThroughTheProxyTheFriendChose)
{
    std::string src = dir.file("song.ogg");
    ScriptedPeer::Got si;
    CorvaxXfer *x = send_to_carol(src, 1500000, &si);
    ASSERT_NE(x, nullptr);
    std::string sid = si.tag->findAttribute("id");
    ScriptedPeer::Got hosts = choose_bytestreams(si);
    ASSERT_NE(hosts.tag, nullptr);
    const gloox::Tag *proxy = nullptr;
    for (const gloox::Tag *h : hosts.tag->findChildren("streamhost"))
        if (h->findAttribute("jid") == "proxy." + domain())
            proxy = h;
    ASSERT_NE(proxy, nullptr);
    // Both ends compute this name on their own: the SHA-1, in hex, of the stream id, the sender's
    // full address and the receiver's full address, in that order. Another order gives a name that
    // does not match.
    char *hex = g_compute_checksum_for_string(G_CHECKSUM_SHA1, (sid + alice_full() + carol->full()).c_str(), -1);
    ProxyReader reader;
    reader.start(proxy->findAttribute("host"), std::stoi(proxy->findAttribute("port")), hex);
    // start took the text as a std::string, so the C string can be freed while the thread runs.
    g_free(hex);
    // Carol's connection has to be in place at the proxy before she tells alice that she uses it.
    // Waiting for done as well ends the wait early if the connection fails.
    ASSERT_TRUE(wait_for([&] { return reader.ready.load() || reader.done.load(); }, "the proxy"));
    carol->raw("<iq type='result' to='" + alice_full() + "' id='" + hosts.id +
               "'><query xmlns='http://jabber.org/protocol/bytestreams' sid='" + sid + "'><streamhost-used jid='proxy." +
               domain() + "'/></query></iq>");
    // done also needs the stream to be closed, so this checks that the sender's end is shut after
    // the last byte.
    ASSERT_TRUE(wait_for([&] { return reader.done.load(); }, "the file through the proxy", 30000));
    EXPECT_EQ(reader.data, ostrel_test::read_file(src));
    ASSERT_TRUE(wait_for([&] { return over(x); }, "the end"));
    EXPECT_TRUE(corvax_xfer_is_completed(x));
    corvax_xfer_unref(x);
}

// The friend may say it took the member's own stream host before the member's side has seen
// that connection's handshake through: the file still goes that way.
TEST_F(Scripted, TheMembersFileGoesDirectEvenWhenTheFriendsChoiceComesFirst)
{
    std::string src = dir.file("direct.bin");
    ScriptedPeer::Got si;
    CorvaxXfer *x = send_to_carol(src, 700000, &si);
    ASSERT_NE(x, nullptr);
    std::string sid = si.tag->findAttribute("id");
    ScriptedPeer::Got hosts = choose_bytestreams(si);
    ASSERT_NE(hosts.tag, nullptr);
    const gloox::Tag *own = nullptr;
    for (const gloox::Tag *h : hosts.tag->findChildren("streamhost"))
        if (h->findAttribute("jid") == alice_full())
            own = h;
    ASSERT_NE(own, nullptr);
    // The choice goes out before any socket is opened, the reverse of the proxy test.
    carol->raw("<iq type='result' to='" + alice_full() + "' id='" + hosts.id +
               "'><query xmlns='http://jabber.org/protocol/bytestreams' sid='" + sid + "'><streamhost-used jid='" +
               alice_full() + "'/></query></iq>");
    // Turns the event loop for a while so that alice handles the choice with no connection there
    // yet. Without this pause the socket could arrive first and the case would not be tested.
    ostrel_test::run_for(300);
    char *hex = g_compute_checksum_for_string(G_CHECKSUM_SHA1, (sid + alice_full() + carol->full()).c_str(), -1);
    ProxyReader reader;
    reader.start(own->findAttribute("host"), std::stoi(own->findAttribute("port")), hex);
    g_free(hex);
    // There is no need to wait for ready here, because carol's answer has already been sent and
    // nothing further depends on the handshake.
    ASSERT_TRUE(wait_for([&] { return reader.done.load(); }, "the file over the member's own host", 30000));
    EXPECT_EQ(reader.data, ostrel_test::read_file(src));
    ASSERT_TRUE(wait_for([&] { return over(x); }, "the end"));
    EXPECT_TRUE(corvax_xfer_is_completed(x));
    corvax_xfer_unref(x);
}

} // namespace

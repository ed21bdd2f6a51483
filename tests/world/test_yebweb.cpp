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

// Every web request against the web-service stand-in.

#include "config.h"
#include "oaccount.h"
#include "ostrel.h"
#include "yebweb.h"

#include <platform/clock.h>
#include <platform/registry.h>

#include <gtest/gtest.h>

#include "testsupport.h"
#include "webworld_fixture.h"

#include <optional>
#include <string>
#include <vector>

using namespace ostrel_test;
using world_test::WebWorld;

namespace {

struct Result {
    int calls = 0;
    // No test expects -99, so a callback that never ran cannot pass for one that delivered a code.
    int code = -99;
    std::optional<std::string> text;
    std::vector<std::string> list;
    GameLoginRecord login = {};
    std::string login_name, login_game;
    // Kept apart from login_game, which is "" both for a missing game and for an empty one.
    bool login_has_game = false;
    UserBalanceRecord balance = {};
    FameInfoRecord fame = {};
    int errors = 0;
    // Stays unset when the error callback is given a null message; errors still counts that call.
    std::optional<std::string> error;
    bool done() const { return calls + errors > 0; }
};

// The record is copied shallowly, so the userName and gameName pointers inside login still refer
// to the caller's strings. Tests compare login_name and login_game, which are copies of their own.
// A null rec would crash here.
void on_login(int code, gpointer rec, gpointer data)
{
    auto *r = static_cast<Result *>(data);
    r->calls++;
    r->code = code;
    auto *g = static_cast<GameLoginRecord *>(rec);
    r->login = *g;
    r->login_name = g->userName != nullptr ? g->userName : "";
    r->login_has_game = g->gameName != nullptr;
    r->login_game = g->gameName != nullptr ? g->gameName : "";
}

// Reads rec without a null check, so a record has to come with failures too: the unreadable
// balance reply below arrives here with code -1 and zero credits.
void on_balance(int code, gpointer rec, gpointer data)
{
    auto *r = static_cast<Result *>(data);
    r->calls++;
    r->code = code;
    r->balance = *static_cast<UserBalanceRecord *>(rec);
}

// Needs a record on failure as well. The levelId of -1 that a rejected reply must give can only
// come from that record, as Result itself starts at 0.
void on_fame(int code, gpointer rec, gpointer data)
{
    auto *r = static_cast<Result *>(data);
    r->calls++;
    r->code = code;
    r->fame = *static_cast<FameInfoRecord *>(rec);
}

// Null text leaves the optional unset, which lets tests tell "no address" from an empty one.
void on_string(int code, const gchar *text, gpointer data)
{
    auto *r = static_cast<Result *>(data);
    r->calls++;
    r->code = code;
    if (text != nullptr)
        r->text = text;
}

// Takes ownership of the list: the names are copied first, then the nodes and their strings are
// released with g_free. A null list is simply an empty result.
void on_list(int code, GList *names, gpointer data)
{
    auto *r = static_cast<Result *>(data);
    r->calls++;
    r->code = code;
    for (GList *l = names; l != nullptr; l = l->next)
        r->list.emplace_back(static_cast<const char *>(l->data));
    g_list_free_full(names, g_free);
}

void on_generic(int code, gpointer data)
{
    auto *r = static_cast<Result *>(data);
    r->calls++;
    r->code = code;
}

void on_error(const gchar *message, gpointer data)
{
    auto *r = static_cast<Result *>(data);
    r->errors++;
    if (message != nullptr)
        r->error = message;
}

// GoogleTest builds a new fixture object for each test, so each one has its own server process and
// folder, and rules set in one test do not reach the next.
class YebwebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(web.ok()) << "the web-service stand-in did not start";
        // Clears state that lasts for a whole run. The retry budget depends on whether any reply
        // has been seen, and the retry tests count on starting with none.
        ostrel_yebweb_reset_for_testing();
        // The stand-in is the web service: network.cfg in the install folder says so.
        ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub",
                                             base.path().c_str(), nullptr));
        std::string install = base.file("ULMA/3296");
        // The folder has to exist before write_cfg() puts network.cfg in it.
        g_mkdir_with_parents(install.c_str(), 0700);
        // The server list has its own address: the web-service prefix does not move it.
        write_cfg("<cfg><YEBUrl>" + web.prefix() + "</YEBUrl><ServerListUrl>" + web.prefix() +
                  "zhq/serverlist.aspx?id={0}&amp;v=2</ServerListUrl></cfg>");
        account = ostrel_accountNew();
        // The e-mail serves the login lookup, while the user name and password are what
        // validateuser.aspx is asked about.
        ostrel_accountSetEmail(account, "bob@example.com");
        ostrel_accountSetUserName(account, "bob");
        ostrel_accountSetPassword(account, "bobpass");
        // The library works on this same object, not a copy: a test that later sets a wrong
        // password on it gets its validation refused.
        ostrel_setAccount(account);
    }

    void TearDown() override
    {
        // Only some tests install the virtual clock, hence the check.
        if (plat_clock_is_virtual())
            plat_clock_uninstall_virtual();
        // Detached before it is freed, so the current account does not point at released memory.
        ostrel_setAccount(nullptr);
        ostrel_accountFree(account);
        ostrel_config_reset_for_testing();
    }

    // The order matters: the file is written, the configuration already loaded is dropped, and
    // only then is the new file read. Tests may call this again to replace the settings from
    // SetUp().
    void write_cfg(const std::string &xml)
    {
        write_file(base.file("ULMA/3296/network.cfg"), xml);
        ostrel_config_reset_for_testing();
        readLocalConfig();
    }

    // Ends on either callback and gives false if neither came within the limit.
    static bool wait(const Result &r) { return run_until([&] { return r.done(); }, 10000); }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The request
    // holds the address of the local r, so the wait has to come before the return.
    Result login(const std::string &email)
    {
        Result r;
        EXPECT_TRUE(ostrel_requestUserIdAndName(email.c_str(), on_login, on_error, &r));
        EXPECT_TRUE(wait(r));
        return r;
    }

    WebWorld web;
    TempDir base;
    OstrelAccount *account = nullptr;
};

TEST_F(YebwebTest, GameloginResolvesTheEmail)
{
    Result r = login("bob@example.com");
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.login.userId, 12345);
    EXPECT_EQ(r.login_name, "bob");
    EXPECT_EQ(r.login_game, "Ostrel 3D World");

    Result unknown = login("nobody@example.com");
    EXPECT_EQ(unknown.calls, 0);
    // An unregistered address is reported through the error callback alone; the result callback is
    // not called with a failure code.
    EXPECT_EQ(unknown.errors, 1);
    EXPECT_EQ(unknown.error, "The email address you entered is not registered with Ostrel.");

    // The address reaches the server percent-encoded.
    login("a+b&c@example.com");
    // '+', '&' and '@' become %2B, %26 and %40. A bare '&' would end the user parameter after
    // "a+b".
    EXPECT_NE(web.requests().find("gamelogin.aspx?user=a%2Bb%26c%40example.com"), std::string::npos);
}

TEST_F(YebwebTest, GameloginReplyForms)
{
    // Replies are tab-separated: code, message, user id, user name, with the game name in the
    // tenth field. In the "ann" row the fields 4 to 8 are filler, "Holvo" is the tenth and "extra"
    // after it is ignored. A code that is not 0, numeric or not, makes the second field the error
    // text.
    struct {
        const char *body;
        // True if the result callback is expected, false if the error callback is.
        bool result;
        int id;
        const char *name;
        const char *game;  // nullptr: none
        const char *error; // error callback text, "" for none
    } cases[] = {
        {"0\t\t12345\tbob", true, 12345, "bob", nullptr, nullptr},
        {"0\t\t7\tann\t4\t5\t6\t7\t8\tHolvo\textra", true, 7, "ann", "Holvo", nullptr},
        {"1\tYour account is locked", false, 0, nullptr, nullptr, "Your account is locked"},
        {"0\t\t0\tbob", false, 0, nullptr, nullptr, "Server error has occured while trying to login"},
        {"0\t\t12345\t", false, 0, nullptr, nullptr, "Server error has occured while trying to login"},
        {"0\t\tabc\tbob", false, 0, nullptr, nullptr, "Server error has occured while trying to login"},
        {"ok\tnot a code\t1\tbob", false, 0, nullptr, nullptr, "not a code"},
        {"", false, 0, nullptr, nullptr, ""},
    };
    // Declared outside the loop so that it gathers the warnings of all rows and of the garbage
    // reply.
    ExpectLog invalid("ostrel", LogLevel::Warning, "Invalid gamelogin result, yebweb server error");
    for (const auto &c : cases) {
        web.rule("gamelogin.aspx", "reply", "body=" + world_test::esc(c.body));
        Result r = login("bob@example.com");
        if (c.result) {
            EXPECT_EQ(r.calls, 1) << c.body;
            EXPECT_EQ(r.login.userId, c.id) << c.body;
            EXPECT_EQ(r.login_name, c.name) << c.body;
            EXPECT_EQ(r.login_has_game, c.game != nullptr) << c.body;
            if (c.game != nullptr) {
                EXPECT_EQ(r.login_game, c.game) << c.body;
            }
        } else {
            EXPECT_EQ(r.calls, 0) << c.body;
            EXPECT_EQ(r.errors, 1) << c.body;
            // The "" marker stands for an error callback with a null message, which on_error
            // counts without setting error.
            if (*c.error != '\0') {
                EXPECT_EQ(r.error, c.error) << c.body;
            } else {
                EXPECT_FALSE(r.error.has_value()) << c.body;
            }
        }
    }
    web.rule("gamelogin.aspx", "garbage");
    Result g = login("bob@example.com");
    EXPECT_EQ(g.calls, 0);
    EXPECT_EQ(g.errors, 1);
    // Three warnings in all, as many as there are rows expecting the server-error text: id 0,
    // empty name and id "abc".
    EXPECT_EQ(invalid.count(), 3);
}

TEST_F(YebwebTest, AuthenticatedRequestCarriesTheValidationCookies)
{
    Result r;
    ASSERT_TRUE(ostrel_getBlockedUsers(on_list, on_error, &r));
    ASSERT_TRUE(wait(r));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.list, (std::vector<std::string>{"mallory", "eve"}));

    std::string log = web.requests();
    size_t at = log.find("GET /zhq/blockuser.aspx?game=1&action=ListCommBlocks");
    ASSERT_NE(at, std::string::npos) << log;
    // Cuts out this one request, up to the next line starting with GET, so headers of other
    // requests cannot satisfy the checks. If it is the last one, find() gives npos and substr()
    // stops at the end of the log.
    std::string block = log.substr(at, log.find("\nGET ", at + 1) - at);
    // Matching the indent and the line end makes this a check of the whole header value, not of a
    // part of it.
    EXPECT_NE(block.find("  Accept: *.*\n"), std::string::npos) << block;
    EXPECT_NE(block.find("  Connection: close\n"), std::string::npos) << block;
    EXPECT_NE(block.find("  Host: 127.0.0.1:" + std::to_string(web.port()) + "\n"), std::string::npos) << block;
    // The cookies in the reverse order of their headers.
    EXPECT_NE(block.find("  Cookie: OstrelUser=bob; OstrelSession="), std::string::npos) << block;
    // Searched in the whole log, since validation is a request of its own. The log shows the
    // password masked.
    EXPECT_NE(log.find("validateuser.aspx?user=bob&pw=***"), std::string::npos);
}

TEST_F(YebwebTest, RefusedValidationStillSendsTheRequestWithoutCookies)
{
    ostrel_accountSetPassword(account, "wrong");
    ExpectLog refused("ostrel", LogLevel::Warning, "Yebweb authentication failed, continue anyway");
    ExpectLog no_cookies("ostrel", LogLevel::Warning, "Yebweb authentication failed: no cookies, continue anyway");
    Result r;
    ASSERT_TRUE(ostrel_getBlockedUsers(on_list, on_error, &r));
    ASSERT_TRUE(wait(r));
    // The refusal arrives as a code in the result callback, not as a transport error.
    EXPECT_EQ(r.code, -100);
    EXPECT_TRUE(r.list.empty());
    std::string log = web.requests();
    size_t at = log.find("GET /zhq/blockuser.aspx");
    ASSERT_NE(at, std::string::npos);
    // Searching from the request onwards leaves out whatever was logged before it.
    EXPECT_EQ(log.find("Cookie:", at), std::string::npos);

    // A validation that answers ok without setting a cookie: the request goes out bare.
    web.rule("validateuser.aspx", "reply", "body=" + world_test::esc("<resp>ok</resp>"));
    Result again;
    ASSERT_TRUE(ostrel_addFriend("alice", on_generic, on_error, &again));
    ASSERT_TRUE(wait(again));
    EXPECT_EQ(again.code, -100);

    ostrel_setAccount(nullptr);
    ExpectLog no_account("ostrel", LogLevel::Error, "Yebweb auth: account not defined");
    Result none;
    // Without an account the call returns FALSE and nothing is started, so neither callback may
    // come.
    EXPECT_FALSE(ostrel_getBlockedUsers(on_list, on_error, &none));
    // Gives a request started by mistake time to show itself before done() is checked.
    run_for(100);
    EXPECT_FALSE(none.done());
}

TEST_F(YebwebTest, EachRequestAndItsReply)
{
    Result image;
    ASSERT_TRUE(ostrel_requestProfileImageUrl("bob", on_string, on_error, &image));
    ASSERT_TRUE(wait(image));
    EXPECT_EQ(image.code, 0);
    EXPECT_EQ(image.text, web.prefix() + "images/bob.png");

    Result balance;
    ASSERT_TRUE(ostrel_requestUserBalance(12345, on_balance, on_error, &balance));
    ASSERT_TRUE(wait(balance));
    EXPECT_EQ(balance.code, 0);
    EXPECT_EQ(balance.balance.credits, 120);
    EXPECT_EQ(balance.balance.rewards, 7);

    Result fame;
    ASSERT_TRUE(ostrel_requestFameInfo(12345, on_fame, on_error, &fame));
    ASSERT_TRUE(wait(fame));
    EXPECT_EQ(fame.code, 0);
    EXPECT_EQ(fame.fame.levelId, 3);
    EXPECT_EQ(fame.fame.progToNextLevel, 50);

    Result patch;
    ASSERT_TRUE(ostrel_requestPatchUrl(3296, on_string, on_error, &patch));
    ASSERT_TRUE(wait(patch));
    EXPECT_EQ(patch.code, 0);
    EXPECT_EQ(patch.text, web.prefix() + "patch/3296/");

    Result player;
    ASSERT_TRUE(ostrel_getPlayerUrl("alice", on_string, on_error, &player));
    ASSERT_TRUE(wait(player));
    EXPECT_EQ(player.code, 0);
    EXPECT_EQ(player.text, "ostrel://world/garden");

    using Op = gboolean (*)(const gchar *, OstrelGenericCallback, OstrelHttpErrorCallback, gpointer);
    // The four calls share one signature, so one loop covers them; the log checks below tell their
    // requests apart.
    for (Op op : {ostrel_addFriend, ostrel_removeFriend, ostrel_blockUser, ostrel_unblockUser}) {
        Result r;
        ASSERT_TRUE(op("alice", on_generic, on_error, &r));
        ASSERT_TRUE(wait(r));
        EXPECT_EQ(r.code, 0);
    }
    Result unknown;
    ASSERT_TRUE(ostrel_addFriend("nobody", on_generic, on_error, &unknown));
    ASSERT_TRUE(wait(unknown));
    // A member the server does not know is an answered request: its code 1 goes to the result
    // callback, not to on_error.
    EXPECT_EQ(unknown.code, 1);
    std::string log = web.requests();
    EXPECT_NE(log.find("updatefriend.aspx?game=1&username=alice&action=Add"), std::string::npos);
    // Blocking and unblocking both go out as action=Block and differ in the comm and follow
    // values.
    EXPECT_NE(log.find("blockuser.aspx?game=1&action=Block&username=alice&comm=1&follow=1&reason=block"),
              std::string::npos);
    EXPECT_NE(log.find("blockuser.aspx?game=1&action=Block&username=alice&comm=0&follow=0&reason=block"),
              std::string::npos);
    EXPECT_FALSE(ostrel_searchUser());
}

TEST_F(YebwebTest, XmlRepliesAreParsedStrictly)
{
    // Sets the reply, sends one friend request and hands back the code that the parser made of it.
    auto generic = [&](const std::string &body) {
        web.rule("updatefriend.aspx", "reply", "body=" + world_test::esc(body));
        Result r;
        EXPECT_TRUE(ostrel_addFriend("alice", on_generic, on_error, &r));
        EXPECT_TRUE(wait(r));
        return r.code;
    };
    EXPECT_EQ(generic("<R><ReturnCode>0</ReturnCode></R>"), 0);
    // Blanks around the number are accepted; text, an empty element or a missing one gives -1.
    EXPECT_EQ(generic("<R><ReturnCode> 7 </ReturnCode></R>"), 7);
    EXPECT_EQ(generic("<R><ReturnCode>Error: denied</ReturnCode></R>"), -1);
    EXPECT_EQ(generic("<R><ReturnCode></ReturnCode></R>"), -1);
    EXPECT_EQ(generic("<R><Other>0</Other></R>"), -1);
    // The 0 is already readable here, but a document cut off in the middle must still count as a
    // failure.
    EXPECT_EQ(generic("<R><ReturnCode>0</Return"), -1);

    auto list = [&](const std::string &body) {
        web.rule("blockuser.aspx", "reply", "body=" + world_test::esc(body));
        Result r;
        EXPECT_TRUE(ostrel_getBlockedUsers(on_list, on_error, &r));
        EXPECT_TRUE(wait(r));
        return r;
    };
    Result empty = list("<R><ReturnCode>0</ReturnCode></R>");
    EXPECT_EQ(empty.code, 0);
    EXPECT_TRUE(empty.list.empty());
    Result mixed = list("<R><ReturnCode>0</ReturnCode><Record><N>a</N></Record><Record></Record>"
                        "<Record>\n  <N>b</N></Record></R>");
    // The record without a child is skipped, and the line break before the second <N> is not taken
    // for a name.
    EXPECT_EQ(mixed.list, (std::vector<std::string>{"a", "b"}));
    Result refused = list("<R><ReturnCode>3</ReturnCode><Record><N>a</N></Record></R>");
    EXPECT_EQ(refused.code, 3);
    // With a non-zero code the names are dropped even though the reply carries one.
    EXPECT_TRUE(refused.list.empty());

    // The body has text before the response element and an attribute on it, so the parser has to
    // find the element inside the reply instead of expecting it at the start.
    auto fame = [&](int points, int start, int end) {
        std::string body = "junk before <UserFameResponse a=\"1\"><userFame><LevelId>2</LevelId><Points>" +
                           std::to_string(points) + "</Points><CurrentLevel><StartPoints>" + std::to_string(start) +
                           "</StartPoints><EndPoints>" + std::to_string(end) +
                           "</EndPoints></CurrentLevel></userFame></UserFameResponse>";
        web.rule("fameInfo.aspx", "reply", "body=" + world_test::esc(body));
        Result r;
        EXPECT_TRUE(ostrel_requestFameInfo(1, on_fame, on_error, &r));
        EXPECT_TRUE(wait(r));
        return r;
    };
    Result f = fame(150, 100, 200);
    EXPECT_EQ(f.code, 0);
    // Progress is a percentage of the level's range: (150 - 100) / (200 - 100) gives 50.
    EXPECT_EQ(f.fame.progToNextLevel, 50);
    ExpectLog beyond("ostrel", LogLevel::Warning, "Invalid fame points 250 (level 2, range 100 to 200)");
    f = fame(250, 100, 200);
    EXPECT_EQ(f.code, 0);
    // 250 points would come to 150 percent. The value is capped at 100 with a warning, and the
    // reply still counts as good.
    EXPECT_EQ(f.fame.progToNextLevel, 100);
    ExpectLog invalid("ostrel", LogLevel::Warning, "Invalid fame info result from yeb");
    // Start and end are equal, so the range is 0 and no percentage can be worked out; the whole
    // reply is rejected.
    f = fame(150, 200, 200);
    EXPECT_EQ(f.code, -1);
    EXPECT_EQ(f.fame.levelId, -1);

    web.rule("userProfile.aspx", "reply",
             "body=" + world_test::esc("<R><ReturnCode>0</ReturnCode><GiftBalance>x</GiftBalance></R>"));
    Result b;
    ASSERT_TRUE(ostrel_requestUserBalance(1, on_balance, on_error, &b));
    ASSERT_TRUE(wait(b));
    // The return code is 0, but the balance "x" is not a number, so the caller gets -1 and a
    // zeroed balance.
    EXPECT_EQ(b.code, -1);
    EXPECT_EQ(b.balance.credits, 0);

    // The image address is trimmed and must be http or https.
    struct {
        // A null url means the reply must be rejected: code -1 and no text at all.
        const char *body;
        const char *url;
    } images[] = {{"http://img.example/a.png\r\n", "http://img.example/a.png"},
                  {"<html>error</html>", nullptr},
                  {"file:///etc/passwd", nullptr},
                  {"", nullptr}};
    for (const auto &c : images) {
        web.rule("getImageUrl.aspx", "reply", "body=" + world_test::esc(c.body));
        Result r;
        ASSERT_TRUE(ostrel_requestProfileImageUrl("bob", on_string, on_error, &r));
        ASSERT_TRUE(wait(r));
        EXPECT_EQ(r.code, c.url != nullptr ? 0 : -1) << c.body;
        EXPECT_EQ(r.text.has_value(), c.url != nullptr) << c.body;
        if (c.url != nullptr) {
            EXPECT_EQ(*r.text, c.url);
        }
    }

    // The server list's seventh field, closed by its ';'.
    struct {
        // In the first row the scheme is matched without regard to case and the address comes back
        // unchanged. The second lacks the closing ';', so the field could be cut short and is
        // refused. The third has a scheme that is not accepted.
        const char *body;
        const char *url;
    } lists[] = {{"a;b;c;d;e;f;HTTP://Patch.Example/P;", "HTTP://Patch.Example/P"},
                 {"a;b;c;d;e;f;HTTP://Patch.Example/P", nullptr},
                 {"a;b;c;d;e;f;ftp://patch.example/;", nullptr}};
    for (const auto &c : lists) {
        web.rule("serverlist.aspx", "reply", "body=" + world_test::esc(c.body));
        Result r;
        ASSERT_TRUE(ostrel_requestPatchUrl(3296, on_string, on_error, &r));
        ASSERT_TRUE(wait(r));
        EXPECT_EQ(r.code, c.url != nullptr ? 0 : -1) << c.body;
        if (c.url != nullptr) {
            EXPECT_EQ(r.text, c.url);
        }
    }
}

// Transport failures on the test clock: 10 attempts 3 s apart before any reply of the
// run, 3 attempts 1 s apart after one.
TEST_F(YebwebTest, RetriesWithTheRunWideBudget)
{
    // Installed before the first request, so that the retry pauses are timed on this clock and not
    // in real time.
    plat_clock_install_virtual(1000);
    web.rule("gamelogin.aspx", "drop", "count=-1");
    ExpectLog dropped("util", LogLevel::Warning, "fetch failed: Unable to fetch from 127.0.0.1: *");
    ExpectLog retried("ostrel", LogLevel::Warning, "parseUserIdNameAndGameName: [ERR] *, retries: *");
    ExpectLog answered("util", LogLevel::Warning, "fetch failed: 127.0.0.1 answered 500 Internal Server Error");
    // Runs one request to its final error and returns how many attempts reached the server.
    // Counting from before keeps earlier requests in the log out of the sum.
    auto attempts_until_error = [&](guint delay) {
        int before = web.count("gamelogin.aspx");
        Result r;
        EXPECT_TRUE(ostrel_requestUserIdAndName("bob@example.com", on_login, on_error, &r));
        // The bound of 20 is above the largest budget, 10, so a request that never gives up ends
        // the loop and fails the checks after it.
        for (int i = 0; i < 20 && !r.done(); i++) {
            // Waits until the attempt has failed and its retry is scheduled. Advancing the clock
            // earlier would use up the time before the pause had begun.
            if (!run_until([&] { return r.done() || plat_clock_pending_timeouts() > 0; }, 10000))
                break;
            if (r.done())
                break;
            // Not a moment before the pause runs out.
            plat_clock_advance(delay - 1);
            run_for(20);
            // With a pause of 3000 the clock stands at 2999 here, so pass i must still show i + 1
            // attempts. The single tick that follows releases the next one.
            EXPECT_EQ(web.count("gamelogin.aspx") - before, i + 1);
            plat_clock_advance(1);
        }
        EXPECT_EQ(r.errors, 1);
        EXPECT_EQ(r.calls, 0);
        EXPECT_TRUE(r.error.has_value());
        return web.count("gamelogin.aspx") - before;
    };
    // Ten attempts have nine pauses between them; the tenth failure goes to the error callback.
    EXPECT_EQ(attempts_until_error(3000), 10);

    // One reply anywhere in the run changes the budget for new requests.
    web.control("reset");
    // This answered login is the reply that shortens the budget for what follows.
    login("bob@example.com");
    web.rule("gamelogin.aspx", "drop", "count=-1");
    EXPECT_EQ(attempts_until_error(1000), 3);

    // A failure that then recovers reaches the result callback.
    web.control("reset");
    // Only the first attempt gets the 500 answer, so the retry succeeds.
    web.rule("gamelogin.aspx", "fail", "count=1");
    Result r;
    ASSERT_TRUE(ostrel_requestUserIdAndName("bob@example.com", on_login, on_error, &r));
    ASSERT_TRUE(run_until([&] { return plat_clock_pending_timeouts() > 0; }, 10000));
    // 1000 is enough because replies have already been seen in this run.
    plat_clock_advance(1000);
    ASSERT_TRUE(wait(r));
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.login.userId, 12345);
}

TEST_F(YebwebTest, ShutDownEndsRetriesAndRequestsUnderWay)
{
    plat_clock_install_virtual(1000);
    // One request waits for its retry, one for a stalled reply.
    web.rule("gamelogin.aspx", "drop", "match=bob");
    web.rule("gamelogin.aspx", "stall", "match=carol");
    ExpectLog dropped("util", LogLevel::Warning, "fetch failed: Unable to fetch from 127.0.0.1: *");
    // The first failure out of a budget of ten leaves 9.
    ExpectLog retry("ostrel", LogLevel::Warning, "parseUserIdNameAndGameName: [ERR] *, retries: 9");
    Result retrying, stalled;
    ASSERT_TRUE(ostrel_requestUserIdAndName("bob@example.com", on_login, on_error, &retrying));
    ASSERT_TRUE(ostrel_requestUserIdAndName("carol@example.com", on_login, on_error, &stalled));
    // Both conditions are needed: the pending timer shows that bob's request waits for its retry,
    // and the count of 2 that carol's has reached the server.
    ASSERT_TRUE(run_until([&] { return plat_clock_pending_timeouts() > 0 && web.count("gamelogin.aspx") == 2; }));

    ostrel_yebweb_uninit();
    EXPECT_EQ(plat_clock_pending_timeouts(), 0u);
    // The full pause passes, so a retry that had survived the shut-down would go out now.
    plat_clock_advance(3000);
    web.control("reset"); // the stalled request is answered now
    run_for(500);
    // The count stays at 2, which also relies on the reset leaving the request log in place.
    EXPECT_EQ(web.count("gamelogin.aspx"), 2) << "a retry went out after the shut-down";
    EXPECT_FALSE(retrying.done());
    // No callback may come after the shut-down, not even for the reply that has just been
    // released.
    EXPECT_FALSE(stalled.done());
}

TEST_F(YebwebTest, PrefixWithControlCharactersIsRefused)
{
    plat_clock_install_virtual(1000);
    write_cfg("<cfg><YEBUrl>http://127.0.0.1:" + std::to_string(web.port()) + "/x&#13;&#10;Host: evil/</YEBUrl></cfg>");
    ExpectLog refused("ostrel", LogLevel::Error, "web-service prefix holds control characters, refused");
    ExpectLog not_started("ostrel", LogLevel::Warning, "makeWebCall: [ERR] The request could not be started, retries: ?");
    Result r;
    // The call still returns TRUE: the refusal is handled like a failed attempt and goes through
    // the usual retries.
    ASSERT_TRUE(ostrel_requestUserIdAndName("bob@example.com", on_login, on_error, &r));
    // Twelve rounds are enough for ten attempts with nine pauses of 3000 between them.
    for (int i = 0; i < 12 && !r.done(); i++) {
        run_for(10);
        plat_clock_advance(3000);
    }
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(web.count("gamelogin.aspx"), 0);
    // The prefix is checked anew on each of the ten attempts.
    EXPECT_EQ(refused.count(), 10);
}

} // namespace

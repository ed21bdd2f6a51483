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
/* The files of the user folder as a start reads them: a large buddy list loads whole, and
 * a file that cannot be used is set aside, never replaced silently, and the member is told. */

#include <corvax/blist.h>
#include <corvax/pounce.h>

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "loopback.h"
#include "model_env.h"
#include "testsupport.h"

using namespace coremodel_test;
using ostrel_test::read_file;
using ostrel_test::write_file;

namespace {

// What the program writes on its standard error meanwhile: the console the member sees
// while no front end shows notices.
class ConsoleCapture {
public:
    ConsoleCapture() : file_(tmp_.file("stderr"))
    {
        fflush(stderr);
        saved_ = dup(2);
        FILE *f = fopen(file_.c_str(), "w");
        dup2(fileno(f), 2);
        fclose(f);
    }
    ~ConsoleCapture() { restore(); }
    std::string text()
    {
        restore();
        return read_file(file_);
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    ostrel_test::TempDir tmp_;
    std::string file_;
    int saved_ = -1;
};

// The files next to name that an earlier start set aside.
std::vector<std::string> set_aside(const std::string &name)
{
    std::vector<std::string> found;
    GDir *d = g_dir_open(user_dir().c_str(), 0, nullptr);
    for (const char *e; d != nullptr && (e = g_dir_read_name(d)) != nullptr;)
        if (g_str_has_prefix(e, (name + ".damaged-").c_str()))
            found.push_back(user_dir() + "/" + e);
    if (d != nullptr)
        g_dir_close(d);
    return found;
}

void remove_set_aside()
{
    for (const char *name : {"blist.xml", "status.xml", "pounces.xml", "accounts.xml"})
        for (const auto &f : set_aside(name))
            g_unlink(f.c_str());
}

class UserFiles : public ::testing::Test {
protected:
    void SetUp() override { remove_set_aside(); }
    void TearDown() override
    {
        wipe_model();
        remove_set_aside();
    }
};

TEST_F(UserFiles, ATwentyMegabyteBuddyListLoads)
{
    new_account("me@example.org", false);
    const std::string note(10000, 'n');
    std::string xml = "<?xml version='1.0' encoding='UTF-8' ?>\n<corvax version='1.0'><blist><group name='Friends'>";
    const int kBuddies = 2000;
    for (int i = 0; i < kBuddies; i++)
        xml += "<contact><buddy account='me@example.org' proto='" LOOPBACK_PROTOCOL_ID "'><name>friend" +
               std::to_string(i) + "@example.org</name><setting name='note' type='string'>" + note +
               "</setting></buddy></contact>";
    xml += "</group></blist></corvax>\n";
    ASSERT_GT(xml.size(), 20u * 1000 * 1000);

    stop_model();
    write_file(user_dir() + "/blist.xml", xml);
    ConsoleCapture console;
    start_model();
    EXPECT_EQ(console.text(), "");

    EXPECT_TRUE(set_aside("blist.xml").empty()) << "a well-formed list was set aside";
    CorvaxAccount *me = corvax_accounts_find("me@example.org", LOOPBACK_PROTOCOL_ID);
    ASSERT_NE(me, nullptr);
    for (int i : {0, kBuddies / 2, kBuddies - 1}) {
        std::string name = "friend" + std::to_string(i) + "@example.org";
        CorvaxBuddy *b = corvax_find_buddy(me, name.c_str());
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(std::string(corvax_blist_node_get_string(&b->node, "note")), note) << name;
    }
    EXPECT_EQ(corvax_blist_get_group_size(corvax_find_group("Friends"), TRUE), kBuddies);
}

TEST_F(UserFiles, AFileThatIsNotOursIsSetAsideAndTheMemberTold)
{
    struct Case {
        const char *file, *what, *contents;
        bool unparsable = false; // else well-formed with another root
    } cases[] = {
        {"blist.xml", "buddy list", "<html><body>not a buddy list</body></html>"},
        {"blist.xml", "buddy list", "<corvax version='1.0'><blist><group name='Fri", true},
        {"status.xml", "saved statuses", "<corvax version='1.0'><blist/></corvax>"},
        {"pounces.xml", "buddy pounces", "<statuses version='1.0'/>"},
        {"accounts.xml", "accounts", "<pounces version='1.0'/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.contents);
        remove_set_aside();
        stop_model();
        write_file(user_dir() + "/" + c.file, c.contents);
        using ostrel_test::ExpectLog;
        using ostrel_test::LogLevel;
        ExpectLog told_aside("util", LogLevel::Error, std::string("Your ") + c.what + " could not be read; *");
        ExpectLog why("util", LogLevel::Error,
                      c.unparsable ? "Could not parse " + std::string(c.what) + " *"
                                   : "*/" + std::string(c.file) + " holds <*> where <*> was expected");
        ConsoleCapture console;
        start_model();
        corvax_pounces_load(); // the program loads them after the start, as here
        std::string told = console.text();

        std::vector<std::string> aside = set_aside(c.file);
        ASSERT_EQ(aside.size(), 1u) << "the file was not set aside";
        EXPECT_EQ(read_file(aside[0]), c.contents);
        EXPECT_NE(told.find(std::string("Your ") + c.what + " could not be read."), std::string::npos) << told;
        EXPECT_NE(told.find(aside[0]), std::string::npos) << told;
    }
}

} // namespace

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "zone_env.h"

#include "config.h"
#include "oaccount.h"
#include "ostrel.h"
#include "ostrel_bridge.h"

#include <corvax/account.h>
#include <platform/registry.h>

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

namespace zone_test {

namespace {

// Both objects live from the environment's SetUp() to its TearDown(). They are pointers so that
// nothing is started or created while static objects are still being initialized.
world_test::WebWorld *web_world = nullptr;
ostrel_test::TempDir *install = nullptr;

// Before the conversation environment starts the core: the world's install folder with its
// endpoint file, so that the world layer's start reads the stand-in's address.
class ZoneEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        web_world = new world_test::WebWorld();
        ASSERT_TRUE(web_world->ok()) << "the web-service stand-in did not start";
        install = new ostrel_test::TempDir();
        ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub",
                                             install->path().c_str(), nullptr));
        std::string game = install->file("ULMA/3296");
        g_mkdir_with_parents(game.c_str(), 0700);
        ostrel_test::write_file(game + "/network.cfg", "<cfg><YEBUrl>" + web_world->prefix() + "</YEBUrl></cfg>");
    }
    void TearDown() override
    {
        delete web_world;
        web_world = nullptr;
        delete install;
        install = nullptr;
    }
};

// The variable exists only to make the registration run before main(). GoogleTest sets
// environments up in the order of registration, tears them down in reverse, and owns the object
// passed to it.
const auto *const environment = ::testing::AddGlobalTestEnvironment(new ZoneEnvironment);

} // namespace

// Usable only while the environment is set up, since the pointer is null before and after.
world_test::WebWorld &web() { return *web_world; }

Client3D::Client3D(const std::string &geometry)
{
    // The counter gives each client a folder of its own, so a "ready" line left by an earlier
    // client cannot be taken for this one's.
    static int n = 0;
    dir_ = install->file("client" + std::to_string(++n));
    g_mkdir_with_parents(dir_.c_str(), 0700);
    std::string ctl = dir_ + "/ctl";
    gchar *tray = g_strdup_printf("-ew%" G_GUINT64_FORMAT, ostrel_bridge_window());
    const gchar *argv[] = {g_getenv("OSTREL_CLIENT3D"), tray, nullptr};
    gchar **envp = g_get_environ();
    envp = g_environ_setenv(envp, "OSTREL_CLIENT3D_CONTROL", ctl.c_str(), TRUE);
    envp = g_environ_setenv(envp, "OSTREL_CLIENT3D_LOG", (dir_ + "/log").c_str(), TRUE);
    envp = g_environ_setenv(envp, "OSTREL_CLIENT3D_KEEPALIVE_MS", "0", TRUE);
    envp = g_environ_setenv(envp, "OSTREL_CLIENT3D_GEOMETRY", geometry.c_str(), TRUE);
    GError *error = nullptr;
    // The flag leaves the ended process to be collected by waitpid() in quit(). Without it GLib
    // would detach the child, and quit() could not see it end.
    running_ = g_spawn_async(nullptr, const_cast<gchar **>(argv), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                             nullptr, &pid_, &error);
    g_strfreev(envp);
    g_free(tray);
    if (!running_) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return;
    }
    if (!ostrel_test::run_until([&] { return log().find("ready ") != std::string::npos; }, 10000)) {
        ADD_FAILURE() << "the 3D client stand-in did not come up";
        return;
    }
    control_ = std::make_unique<ostrel_test::Client3DControl>(ctl);
    // Its first message tells the tray which window is the client's.
    if (control_->ok()) {
        EXPECT_EQ(control_->send("-sgu"), 0);
    }
}

Client3D::~Client3D() { quit(); }

std::string Client3D::log() const
{
    std::string file = dir_ + "/log";
    return g_file_test(file.c_str(), G_FILE_TEST_EXISTS) ? ostrel_test::read_file(file) : std::string();
}

bool Client3D::received(const std::string &text, int timeout_ms) const
{
    // The whole log is searched, so a text that came before this call counts too.
    return ostrel_test::run_until([&] { return log().find(text) != std::string::npos; }, timeout_ms);
}

void Client3D::quit()
{
    // Allows a test to call quit() itself, with the destructor calling it once more.
    if (!running_)
        return;
    if (control_ != nullptr && control_->ok())
        control_->cmd("quit");
    control_.reset();
    // Polling through run_until() rather than blocking keeps the tray able to answer while the
    // client shuts down. waitpid() returns the pid once, when it collects the process.
    bool gone = ostrel_test::run_until([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10000);
    if (!gone) {
        ADD_FAILURE() << "the 3D client stand-in did not end";
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    g_spawn_close_pid(pid_);
    running_ = false;
    // Makes the tray forget the window of the ended process before the next client announces its
    // own.
    ostrel_bridge_set_client(0);
}

std::string WorldChatTest::address(const std::string &name) { return name + "@" + ostrel_getIMServer(); }

void WorldChatTest::SetUp()
{
    OstrelAccount *world = ostrel_getAccount();
    ASSERT_NE(world, nullptr);
    ostrel_accountSetEmail(world, "bob@example.com");
    ostrel_accountSetPassword(world, "bobpass");
    // The name the client's messages must carry: "-roombob" fits it, "-roommallory" is refused.
    ostrel_accountSetUserName(world, "bob");
    ostrel_accountSetGameName(world, "Ostrel 3D World");
    me = conv_test::new_account((address("bob") + "/").c_str());
    ostrel_accountSetCorvaxAccount(world, me);
}

void WorldChatTest::TearDown()
{
    OstrelAccount *world = ostrel_getAccount();
    // The zone chat is left while the account still exists. Then the keep-alive timer is stopped
    // so that it cannot fire in a later test, and the zone is cleared. The base class comes last
    // because the account goes with it.
    exitZoneChat();
    ostrel_stopKeepAlive();
    ostrel_accountSetZone(world, nullptr, nullptr);
    // The record lets go of its account; the conversation environment deletes it.
    world->corvax_account = nullptr;
    ConvTest::TearDown();
}

} // namespace zone_test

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
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/vexo.h>
#include <corvax/signals.h>

#include <string>
#include <vector>

#include "coretest.h"

namespace {

// Ids in the order the signals came. It outlives each test, so SetUp empties it.
std::vector<std::string> events;
// Only its address is used, as the owner of both connections; TearDown drops them together by it.
int watcher;

void on_load(CorvaxPlugin *p, void *) { events.push_back(std::string("load ") + corvax_plugin_get_id(p)); }
void on_unload(CorvaxPlugin *p, void *) { events.push_back(std::string("unload ") + corvax_plugin_get_id(p)); }

// Reads the counter that the test plug-in raises in its own load function, so it shows that the
// library's code really ran. A missing preference counts as 0; the argument is not used.
int loads(const char *) { return corvax_prefs_exists("/plugins/core/coretest/loads") ? corvax_prefs_get_int("/plugins/core/coretest/loads") : 0; }
int unloads() { return corvax_prefs_exists("/plugins/core/coretest/unloads") ? corvax_prefs_get_int("/plugins/core/coretest/unloads") : 0; }

// The info fields take char *, so this drops the const of a literal. Nothing may write through the
// result.
char *s(const char *text) { return const_cast<char *>(text); }

CorvaxPluginProtocolInfo dummy_protocol = {};
// Has no load or unload function, only the empty protocol table at the end, and can still be
// loaded.
CorvaxPluginInfo protocol_info = {CORVAX_PLUGIN_MAGIC, CORVAX_MAJOR_VERSION, CORVAX_MINOR_VERSION,
                                  CORVAX_PLUGIN_PROTOCOL, nullptr, 0, nullptr, 0, s("vexo-coretest"),
                                  s("Core test protocol"), s("1"), nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, &dummy_protocol};
// Must stand before dependent_info, which copies this pointer: globals in one file are initialised
// from top to bottom.
GList *needs_coretest = g_list_append(nullptr, (gpointer) "core-coretest");
CorvaxPluginInfo dependent_info = {CORVAX_PLUGIN_MAGIC, CORVAX_MAJOR_VERSION, CORVAX_MINOR_VERSION,
                                   CORVAX_PLUGIN_STANDARD, nullptr, 0, needs_coretest, 0, s("core-dependent"),
                                   s("Dependent"), s("1")};
// One major version ahead of the core, which is enough to have it refused.
CorvaxPluginInfo wrong_version = {CORVAX_PLUGIN_MAGIC, CORVAX_MAJOR_VERSION + 1, 0, CORVAX_PLUGIN_STANDARD,
                                  nullptr, 0, nullptr, 0, s("core-future"), s("Future"), s("1")};

class Plugins : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        events.clear();
        corvax_prefs_load();
        corvax_plugins_init();
        // Comes after corvax_plugins_init, so that the plug-in system is up when its handle is
        // asked for.
        corvax_signal_connect(corvax_plugins_get_handle(), "plugin-load", &watcher, CORVAX_CALLBACK(on_load), nullptr);
        corvax_signal_connect(corvax_plugins_get_handle(), "plugin-unload", &watcher, CORVAX_CALLBACK(on_unload),
                              nullptr);
    }
    void TearDown() override
    {
        // Unloading comes first, while the preferences still exist: the test plug-in writes its
        // unload count there, and CoreTest::TearDown takes them down.
        corvax_plugins_unload_all();
        corvax_plugins_destroy_all();
        corvax_signals_disconnect_by_handle(&watcher);
        corvax_plugins_uninit();
        CoreTest::TearDown();
    }
};

TEST_F(Plugins, ProbedFilesLoadUnloadAndComeBackFromTheSavedList)
{
    // Something in the search path that is no plug-in is passed over.
    write_file(dir.file("junk.so"), "not a library");
    // The first star stands for the folder, the last for the loader's own message, which differs
    // between systems.
    ExpectLog junk("plugins", LogLevel::Error, "*junk.so is not loadable: *");
    corvax_plugins_add_search_path(dir.path().c_str());
    corvax_plugins_add_search_path(CORE_TEST_PLUGIN_DIR);
    corvax_plugins_probe(nullptr);

    CorvaxPlugin *p = corvax_plugins_find_with_id("core-coretest");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(corvax_plugins_find_with_filename(CORE_TEST_PLUGIN), p);
    // The junk file leaves no entry behind, so the test plug-in is alone in the list.
    EXPECT_EQ(g_list_length(corvax_plugins_get_all()), 1u);
    EXPECT_FALSE(corvax_plugin_is_loaded(p)); // standard plug-ins wait to be asked
    EXPECT_STREQ(corvax_plugin_get_name(p), "Core test");

    ASSERT_TRUE(corvax_plugin_load(p));
    EXPECT_EQ(loads(nullptr), 1);
    EXPECT_EQ(corvax_plugins_get_loaded()->data, p);
    // A plug-in from a file is saved by its full path, as the check below shows.
    corvax_plugins_save_loaded("/moxtel/plugins/loaded");
    GList *saved = corvax_prefs_get_path_list("/moxtel/plugins/loaded");
    ASSERT_EQ(g_list_length(saved), 1u);
    EXPECT_STREQ(static_cast<char *>(saved->data), CORE_TEST_PLUGIN);

    ASSERT_TRUE(corvax_plugin_unload(p));
    EXPECT_EQ(unloads(), 1);
    EXPECT_EQ(corvax_plugins_get_loaded(), nullptr);
    // Finds the plug-in by the saved path and loads the same object again, so p stays valid and a
    // third event follows.
    corvax_plugins_load_saved("/moxtel/plugins/loaded");
    EXPECT_TRUE(corvax_plugin_is_loaded(p));
    EXPECT_EQ(events, (std::vector<std::string>{"load core-coretest", "unload core-coretest", "load core-coretest"}));
}

TEST_F(Plugins, BuiltInProtocolsLoadAtOnceAndDependenciesAreOrdered)
{
    // TRUE and no path make a compiled-in plug-in. Its info has to be set before it is registered.
    CorvaxPlugin *vexo = corvax_plugin_new(TRUE, nullptr);
    vexo->info = &protocol_info;
    ASSERT_TRUE(corvax_plugins_register_builtin(vexo));
    // Nobody called corvax_plugin_load: registering a protocol loads it, while a standard plug-in
    // such as dependent below waits.
    EXPECT_TRUE(corvax_plugin_is_loaded(vexo));
    EXPECT_EQ(g_list_length(corvax_plugins_get_protocols()), 1u);

    CorvaxPlugin *future = corvax_plugin_new(TRUE, nullptr);
    future->info = &wrong_version;
    {
        ExpectLog refused("plugins", LogLevel::Error, "(built in): built for another core version (3.0)");
        EXPECT_FALSE(corvax_plugins_register_builtin(future));
    }
    // The core did not take the refused plug-in, so it is still the test's to free.
    g_free(future);

    CorvaxPlugin *dependent = corvax_plugin_new(TRUE, nullptr);
    dependent->info = &dependent_info;
    // Registering does not look at what a plug-in needs; that is checked on loading, which fails
    // below and leaves its reason in error.
    ASSERT_TRUE(corvax_plugins_register_builtin(dependent));
    {
        ExpectLog missing("plugins", LogLevel::Error, "core-dependent needs core-coretest, which is missing");
        EXPECT_FALSE(corvax_plugin_load(dependent)); // what it needs is not there yet
    }
    ASSERT_NE(dependent->error, nullptr);

    corvax_plugins_add_search_path(CORE_TEST_PLUGIN_DIR);
    corvax_plugins_probe(G_MODULE_SUFFIX);
    // Drops the earlier load of the protocol, so that only the events of the next call are
    // compared.
    events.clear();
    // The same object that failed before now loads, as probing has found core-coretest. What it
    // needs is loaded first, without being asked for.
    ASSERT_TRUE(corvax_plugin_load(dependent));
    EXPECT_EQ(events, (std::vector<std::string>{"load core-coretest", "load core-dependent"}));
    events.clear();
    // Unloading goes the other way: core-dependent has to leave before the plug-in it needs.
    ASSERT_TRUE(corvax_plugin_unload(corvax_plugins_find_with_id("core-coretest")));
    EXPECT_EQ(events, (std::vector<std::string>{"unload core-dependent", "unload core-coretest"}));
    // A compiled-in plug-in is saved by its id.
    corvax_plugin_load(dependent);
    corvax_plugins_save_loaded("/saved");
    GList *saved = corvax_prefs_get_path_list("/saved");
    // Searched and not indexed, since core-coretest is loaded as well and may stand in the list
    // too.
    EXPECT_NE(g_list_find_custom(saved, "core-dependent", (GCompareFunc)strcmp), nullptr);
    // The protocol is loaded but left out of the saved list; registering it is enough to load it
    // again.
    EXPECT_EQ(g_list_find_custom(saved, "vexo-coretest", (GCompareFunc)strcmp), nullptr);
}

} // namespace

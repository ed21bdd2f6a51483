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
#include <corvax/prefs.h>

#include <sys/stat.h>

#include <functional>
#include <map>

#include "coretest.h"

namespace {

// Drives the preference tree through its C calls and checks what can be read back after
// registering, renaming, saving and reloading. Most tests start from one of two states: a literal
// XML file brought in by load(), or values made by add and set calls. reload() sends the tree
// through the file and back. The callback and timer tests gather what they are told in file-level
// vectors, which outlive a test, so those are cleared before use. An expected log message is
// declared before the call that causes it.
class Prefs : public CoreTest {
protected:
    // Writes a stored file and loads it.
    void load(const std::string &body)
    {
        // The body goes inside the root element named '/', so a top-level <pref name='yelt'> in it
        // becomes the path /yelt.
        write_file(user_file("prefs.xml"),
                   "<?xml version='1.0' encoding='UTF-8' ?>\n<pref version='1' name='/'>" + body + "</pref>\n");
        // A failed ASSERT leaves only this helper, which has to return void for that; the calling
        // test goes on.
        ASSERT_TRUE(corvax_prefs_load());
    }
    // Saves, forgets everything and reads the file back.
    void reload()
    {
        // The save comes first because uninit drops the tree; whatever the load then yields was
        // read from the file.
        corvax_prefs_save_now();
        corvax_prefs_uninit();
        ASSERT_TRUE(corvax_prefs_load());
    }
};

// Elements without a type attribute are folders. The tree puts three of them below /yelt/gtk
// (conversations, browsers, plugins), with an int, a bool, a string and a two-item path list
// beneath them.
const char *OLD_TREE = "<pref name='yelt'><pref name='gtk'>"
                       "<pref name='conversations'>"
                       "<pref name='x' type='int' value='17'/>"
                       "<pref name='ignore_colors' type='bool' value='1'/></pref>"
                       "<pref name='browsers'><pref name='command' type='string' value='browser %s'/></pref>"
                       "<pref name='plugins'><pref name='loaded' type='pathlist'><item value='/a.so'/>"
                       "<item value='/b.so'/></pref></pref>"
                       "</pref></pref>";

TEST_F(Prefs, StoredValuesOfUnregisteredPathsAreKeptAndWinOverDefaults)
{
    load(OLD_TREE);
    EXPECT_TRUE(corvax_prefs_exists("/yelt/gtk/conversations/x"));
    EXPECT_EQ(corvax_prefs_get_int("/yelt/gtk/conversations/x"), 17);
    EXPECT_EQ(corvax_prefs_get_type("/yelt/gtk/conversations"), CORVAX_PREF_NONE);
    // A stored string is also a path, and the other way round.
    EXPECT_STREQ(corvax_prefs_get_path("/yelt/gtk/browsers/command"), "browser %s");
    // The 3 is only a default: the stored 17 has the type being registered, so it stays.
    corvax_prefs_add_int("/yelt/gtk/conversations/x", 3);
    EXPECT_EQ(corvax_prefs_get_int("/yelt/gtk/conversations/x"), 17);
    // A stored value of another type gives way to the default.
    ExpectLog other("prefs", LogLevel::Warning,
                    "Stored /yelt/gtk/conversations/ignore_colors has another type; the default is used");
    // The file holds the bool 1 here. Registering a string cannot use it, so the read gives "none"
    // and not a converted "1".
    corvax_prefs_add_string("/yelt/gtk/conversations/ignore_colors", "none");
    EXPECT_STREQ(corvax_prefs_get_string("/yelt/gtk/conversations/ignore_colors"), "none");
}

TEST_F(Prefs, SetBeforeRegisterSticksAndFoldersMayBeRegisteredTwice)
{
    // Nothing above this path exists yet. The add_none calls that follow must leave the value
    // below them alone, even when /moxtel is added twice.
    corvax_prefs_set_string("/moxtel/conversations/im/hide_new", "away");
    EXPECT_STREQ(corvax_prefs_get_string("/moxtel/conversations/im/hide_new"), "away");
    corvax_prefs_add_none("/moxtel");
    corvax_prefs_add_none("/moxtel");
    corvax_prefs_add_none("/moxtel/conversations");
    corvax_prefs_add_none("/moxtel/conversations/im");
    corvax_prefs_add_string("/moxtel/conversations/im/hide_new", "never");
    EXPECT_STREQ(corvax_prefs_get_string("/moxtel/conversations/im/hide_new"), "away");
    // Registered now: a set of another type is refused.
    {
        // The inner block ends the life of this expectation right after the one set it is meant
        // for.
        ExpectLog refused("", LogLevel::Critical,
                          "corvax_prefs_set_int: /moxtel/conversations/im/hide_new is not of the type asked for");
        corvax_prefs_set_int("/moxtel/conversations/im/hide_new", 3);
    }
    // The refused set must leave the type alone, not just the value.
    EXPECT_EQ(corvax_prefs_get_type("/moxtel/conversations/im/hide_new"), CORVAX_PREF_STRING);
    // A registered value cannot become a folder.
    ExpectLog no_folder("prefs", LogLevel::Error,
                        "Cannot add /moxtel/conversations/im/hide_new/x: a parent is not a folder");
    // The parent holds a string and so has no room for children; the add logs and creates nothing.
    corvax_prefs_add_bool("/moxtel/conversations/im/hide_new/x", TRUE);
    EXPECT_FALSE(corvax_prefs_exists("/moxtel/conversations/im/hide_new/x"));
}

TEST_F(Prefs, RenameMovesSubtreesOntoExistingFoldersAndCreatesParents)
{
    load(OLD_TREE);
    corvax_prefs_add_none("/moxtel");
    corvax_prefs_add_none("/moxtel/conversations");
    // This 5 is there to collide with the old 17, as the empty list below collides with the stored
    // two-item list.
    corvax_prefs_add_int("/moxtel/conversations/x", 5);
    corvax_prefs_add_none("/moxtel/plugins");
    corvax_prefs_add_path_list("/moxtel/plugins/loaded", nullptr);

    // The target already has conversations and plugins but no browsers, so the move has to merge
    // the first two and bring over the third. x goes from 5 to 17, while ignore_colors and
    // browsers/command arrive without ever having been registered at the target.
    corvax_prefs_rename("/yelt/gtk", "/moxtel");
    EXPECT_FALSE(corvax_prefs_exists("/yelt/gtk"));
    EXPECT_EQ(corvax_prefs_get_int("/moxtel/conversations/x"), 17); // the old value wins
    EXPECT_TRUE(corvax_prefs_get_bool("/moxtel/conversations/ignore_colors"));
    EXPECT_STREQ(corvax_prefs_get_path("/moxtel/browsers/command"), "browser %s");
    GList *loaded = corvax_prefs_get_path_list("/moxtel/plugins/loaded");
    // ASSERT and not EXPECT, because an empty GList is a null pointer and the next line reads
    // through it.
    ASSERT_EQ(g_list_length(loaded), 2u);
    EXPECT_STREQ(static_cast<char *>(loaded->data), "/a.so");

    // A single value is moved this time, under a new name and to a place where no parent exists.
    // The missing levels become folders, which is why X11 reports the type NONE.
    corvax_prefs_rename("/moxtel/conversations/x", "/plugins/gtk/X11/notify/method_raise");
    EXPECT_EQ(corvax_prefs_get_int("/plugins/gtk/X11/notify/method_raise"), 17);
    EXPECT_EQ(corvax_prefs_get_type("/plugins/gtk/X11"), CORVAX_PREF_NONE);
    EXPECT_FALSE(corvax_prefs_exists("/moxtel/conversations/x"));

    // A missing source changes nothing; a folder cannot go below itself.
    corvax_prefs_rename("/no/such", "/moxtel/conversations/y");
    EXPECT_FALSE(corvax_prefs_exists("/moxtel/conversations/y"));
    ExpectLog below("prefs", LogLevel::Error, "Cannot move /moxtel below itself");
    // The target lies inside the subtree being moved. The refusal has to come before anything is
    // detached, so browsers/command must still be found.
    corvax_prefs_rename("/moxtel", "/moxtel/inner");
    EXPECT_TRUE(corvax_prefs_exists("/moxtel/browsers/command"));
}

TEST_F(Prefs, BooleanToggleRemoveAndChildren)
{
    load(OLD_TREE);
    // Old and new name mean opposite things, so the value is inverted on the way: the stored
    // ignore_colors of 1 becomes FALSE for show_incoming_formatting.
    corvax_prefs_rename_boolean_toggle("/yelt/gtk/conversations/ignore_colors",
                                       "/moxtel/conversations/show_incoming_formatting");
    EXPECT_FALSE(corvax_prefs_exists("/yelt/gtk/conversations/ignore_colors"));
    EXPECT_FALSE(corvax_prefs_get_bool("/moxtel/conversations/show_incoming_formatting"));
    // The later registration keeps the migrated value.
    corvax_prefs_add_bool("/moxtel/conversations/show_incoming_formatting", TRUE);
    EXPECT_FALSE(corvax_prefs_get_bool("/moxtel/conversations/show_incoming_formatting"));

    // Children come back as full paths in the order of the file. conversations is still among the
    // three after losing ignore_colors.
    GList *names = corvax_prefs_get_children_names("/yelt/gtk");
    ASSERT_EQ(g_list_length(names), 3u);
    EXPECT_STREQ(static_cast<char *>(names->data), "/yelt/gtk/conversations");
    // The caller owns both the list and the strings in it.
    g_list_free_full(names, g_free);

    // Removal takes everything below the path along, but the parent /yelt stays as a folder.
    corvax_prefs_remove("/yelt/gtk");
    EXPECT_FALSE(corvax_prefs_exists("/yelt/gtk/browsers/command"));
    EXPECT_FALSE(corvax_prefs_exists("/yelt/gtk"));
    EXPECT_TRUE(corvax_prefs_exists("/yelt"));
}

// One recorded callback call, with the value turned into text so that ints and strings can be
// compared alike.
struct Change {
    std::string name;
    CorvaxPrefType type;
    std::string value;
};
std::vector<Change> changes;
// Only the addresses matter: they tell the owners of callbacks apart.
int handle_a, handle_b;

// Only a string value is read as a pointer to text; any other type is taken as a number packed
// into the pointer, so an int 2 is recorded as "2". Lists would not fit this recorder.
void on_change(const char *name, CorvaxPrefType type, gconstpointer value, gpointer)
{
    std::string v = type == CORVAX_PREF_STRING ? static_cast<const char *>(value)
                                               : std::to_string(GPOINTER_TO_INT(value));
    changes.push_back({name, type, v});
}

// A callback is not told its own id, so the id is kept here; it must be set before the first
// change that runs disconnect_self.
guint self_id;
// Removes its own connection while the change is still being reported, so the walk over the
// callbacks must survive losing the current one.
void disconnect_self(const char *, CorvaxPrefType, gconstpointer, gpointer)
{
    changes.push_back({"self", CORVAX_PREF_NONE, ""});
    corvax_prefs_disconnect_callback(self_id);
}

TEST_F(Prefs, CallbacksFollowChangesBelowTheirPathUntilDisconnected)
{
    changes.clear();
    corvax_prefs_add_none("/t");
    corvax_prefs_add_int("/t/n", 1);
    corvax_prefs_add_string("/t/s", "a");
    // Connected to a folder, this one hears of changes to both /t/n and /t/s.
    corvax_prefs_connect_callback(&handle_a, "/t", on_change, nullptr);
    guint id = corvax_prefs_connect_callback(&handle_b, "/t/n", on_change, nullptr);
    self_id = corvax_prefs_connect_callback(&handle_b, "/t/s", disconnect_self, nullptr);

    corvax_prefs_set_int("/t/n", 2);
    ASSERT_EQ(changes.size(), 2u); // the folder's and the value's callback
    // The name passed is that of the changed value, even to the callback connected to /t. Both
    // entries are alike here, so this does not show which callback ran first.
    EXPECT_EQ(changes[0].name, "/t/n");
    EXPECT_EQ(changes[0].value, "2");
    corvax_prefs_set_int("/t/n", 2); // no change, no call
    EXPECT_EQ(changes.size(), 2u);

    changes.clear();
    // The value starts as "a", so both sets are real changes. "b" runs the folder's callback and
    // then the self-removing one; "c" finds only the folder's left.
    corvax_prefs_set_string("/t/s", "b");
    corvax_prefs_set_string("/t/s", "c");
    ASSERT_EQ(changes.size(), 3u); // folder, self (once), folder
    EXPECT_EQ(changes[1].name, "self");
    EXPECT_EQ(changes[2].value, "c");

    changes.clear();
    corvax_prefs_disconnect_callback(id);
    // A trigger reports the value without changing it. The callback on /t/n itself is gone by now,
    // which leaves the one call from the folder.
    corvax_prefs_trigger_callback("/t/n");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].type, CORVAX_PREF_INT);

    changes.clear();
    // handle_a owns the folder's callback, the last one that covers /t/n.
    corvax_prefs_disconnect_by_handle(&handle_a);
    corvax_prefs_set_int("/t/n", 9);
    EXPECT_TRUE(changes.empty());
}

TEST_F(Prefs, EveryTypeSurvivesTheFile)
{
    corvax_prefs_add_none("/r");
    corvax_prefs_add_bool("/r/b", TRUE);
    corvax_prefs_add_int("/r/i", -42);
    // Quote, angle brackets and ampersand all need escaping in an XML attribute; the last two
    // bytes are one UTF-8 character.
    corvax_prefs_add_string("/r/s", "quote ' and <tag> & \xc3\xa9");
    corvax_prefs_add_path("/r/p", "/home/x/dir with space");
    GList *list = g_list_append(g_list_append(nullptr, (gpointer) "one"), (gpointer) "two");
    corvax_prefs_add_string_list("/r/sl", list);
    corvax_prefs_add_path_list("/r/pl", list);
    // The nodes are freed before the save, so both list preferences must hold copies of their own.
    g_list_free(list);
    corvax_prefs_add_string("/r/empty", "");
    // Never registered, yet it has to be written out as well.
    corvax_prefs_set_bool("/unregistered/b", TRUE);

    // Nothing is registered after this, so each type must come from the file. The two lists hold
    // the same items and differ only in that stored type.
    reload();
    EXPECT_TRUE(corvax_prefs_get_bool("/r/b"));
    EXPECT_EQ(corvax_prefs_get_int("/r/i"), -42);
    EXPECT_STREQ(corvax_prefs_get_string("/r/s"), "quote ' and <tag> & \xc3\xa9");
    EXPECT_STREQ(corvax_prefs_get_path("/r/p"), "/home/x/dir with space");
    EXPECT_EQ(corvax_prefs_get_type("/r/sl"), CORVAX_PREF_STRING_LIST);
    EXPECT_EQ(corvax_prefs_get_type("/r/pl"), CORVAX_PREF_PATH_LIST);
    GList *sl = corvax_prefs_get_string_list("/r/sl");
    ASSERT_EQ(g_list_length(sl), 2u);
    EXPECT_STREQ(static_cast<char *>(sl->next->data), "two");
    // An empty string must not come back as null, which EXPECT_STREQ tells apart from "".
    EXPECT_STREQ(corvax_prefs_get_string("/r/empty"), "");
    EXPECT_TRUE(corvax_prefs_get_bool("/unregistered/b"));

    struct stat st;
    ASSERT_EQ(stat(user_file("prefs.xml").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Prefs, ADamagedFileIsKeptAsideAndNotOverwritten)
{
    // Neither <pref> is closed, so the XML parser fails although the part before the end reads
    // well.
    const std::string damaged = "<?xml version='1.0'?><pref name='/'><pref name='x' type='int' value='1'>";
    write_file(user_file("prefs.xml"), damaged);
    ExpectLog unparsed("util", LogLevel::Error, "Could not parse preferences */prefs.xml");
    // Stays in scope to the end of the test, because its count also covers the second damaged
    // file.
    ExpectLog kept_aside("util", LogLevel::Error,
                         "Your preferences could not be read; the file was kept as */prefs.xml.damaged-*");
    ExpectLog defaults("prefs", LogLevel::Error, "The preference file */prefs.xml is damaged; the defaults are used");
    EXPECT_FALSE(corvax_prefs_load());
    // The file was moved away, not copied, which frees the name for the next save.
    EXPECT_FALSE(g_file_test(user_file("prefs.xml").c_str(), G_FILE_TEST_EXISTS));
    auto kept = files_with_prefix(dir.path(), "prefs.xml.damaged-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(dir.file(kept[0])), damaged);

    corvax_prefs_add_int("/fresh", 1);
    // Saving is allowed again after a failed load, since the old content is already out of harm's
    // way.
    corvax_prefs_save_now();
    EXPECT_TRUE(g_file_test(user_file("prefs.xml").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(read_file(dir.file(kept[0])), damaged);

    // A well-formed file that is no preference tree is damaged too.
    write_file(user_file("prefs.xml"), "<roster/>");
    ExpectLog foreign("util", LogLevel::Error, "*/prefs.xml holds <roster> where <pref> was expected");
    EXPECT_FALSE(corvax_prefs_load());
    EXPECT_EQ(kept_aside.count(), 2);
    // The second copy gets a name of its own and does not replace the first.
    EXPECT_EQ(files_with_prefix(dir.path(), "prefs.xml.damaged-").size(), 2u);
}

TEST_F(Prefs, AFileNobodyReadIsNeverReplaced)
{
    // The file is there but load is not called, so the tree knows nothing of keep and a save would
    // lose it.
    write_file(user_file("prefs.xml"), "<pref name='/'><pref name='keep' type='int' value='7'/></pref>");
    corvax_prefs_add_int("/other", 1);
    ExpectLog refused("prefs", LogLevel::Warning, "Not saving: the preference file was never loaded");
    corvax_prefs_save_now();
    corvax_prefs_uninit(); // tries once more
    // One refusal from the explicit save and one from uninit.
    EXPECT_EQ(refused.count(), 2);
    EXPECT_NE(read_file(user_file("prefs.xml")).find("keep"), std::string::npos);
}

// An event loop that only records the timers asked for.
std::vector<std::pair<guint, GSourceFunc>> timers;
// Never runs the function; the test does that by hand. The id is the new size, so the first is 1
// and never 0, which GLib does not use for a source.
guint record_timeout(guint interval, GSourceFunc func, gpointer)
{
    timers.emplace_back(interval, func);
    return guint(timers.size());
}
// Reports success but keeps the entry, so the list counts each timer ever asked for, cancelled or
// not.
gboolean record_remove(guint) { return TRUE; }

TEST_F(Prefs, ChangesAreSavedShortlyAfterThroughTheEventLoop)
{
    timers.clear();
    CorvaxEventLoopUiOps ops = {};
    ops.timeout_add = record_timeout;
    ops.timeout_remove = record_remove;
    // Both ways of asking lead to the same recorder, so the test does not depend on the unit the
    // save delay is given in.
    ops.timeout_add_seconds = record_timeout;
    corvax_eventloop_set_ui_ops(&ops);
    // A missing file also makes load return FALSE, but it counts as an attempt to load: the save
    // further down is not refused.
    EXPECT_FALSE(corvax_prefs_load());

    corvax_prefs_add_int("/later", 1);
    corvax_prefs_set_int("/later", 2);
    corvax_prefs_set_int("/later", 3);
    ASSERT_EQ(timers.size(), 1u); // one save for a burst of changes
    EXPECT_TRUE(corvax_prefs_save_pending());
    EXPECT_FALSE(g_file_test(user_file("prefs.xml").c_str(), G_FILE_TEST_EXISTS));
    // Plays the part of the event loop. FALSE tells it to drop the timer, so the save runs once
    // per burst.
    EXPECT_FALSE(timers[0].second(nullptr));
    EXPECT_FALSE(corvax_prefs_save_pending());
    EXPECT_NE(read_file(user_file("prefs.xml")).find("value='3'"), std::string::npos);
}

} // namespace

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
#include <gtest/gtest.h>

#include "testsupport.h"

#include "platform/registry.h"

#include <glib/gstdio.h>

#include <string>
#include <vector>

namespace {

// Checks a registry kept in files: typed values, odd names, key trees, the merged classes view,
// and the Run key, whose values live as desktop autostart entries. The fixture deletes the user
// and machine stores before each test, so a test sees only what it wrote there itself. Calls
// report failure through a GError, and the tests compare its code, because callers need to tell a
// missing key from a missing value or a wrong type. The Run test also reads and writes the
// autostart files directly, to prove both sides agree.
constexpr const char *kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Takes ownership of the array and frees it after copying the strings. A null array, as a failed
// listing returns, gives an empty vector, so tests that care about failure check the pointer
// themselves.
std::vector<std::string> strv(gchar **v)
{
    std::vector<std::string> out;
    for (gchar **p = v; p && *p; p++)
        out.push_back(*p);
    g_strfreev(v);
    return out;
}

// Gives -1 when no error was set, so a call that failed without reporting why shows up as a
// mismatch instead of a null dereference. The error stays with the caller, who still clears it.
int error_code(GError *error) { return error ? error->code : -1; }

class RegistryTest : public ::testing::Test {
protected:
    // The classes root is not in the list because it is a view over these two stores. The result
    // of g_unlink is ignored, since a store that was never written has no file to delete.
    void SetUp() override
    {
        // Each test starts from empty stores.
        for (auto hive : {PLAT_REGISTRY_USER, PLAT_REGISTRY_MACHINE}) {
            gchar *p = plat_registry_store_path(hive);
            g_unlink(p);
            g_free(p);
        }
        gchar *dir = g_build_filename(g_get_user_config_dir(), "autostart", nullptr);
        autostart = dir;
        g_free(dir);
    }
    // Folder where the Run test expects its .desktop files, under the user's configuration folder.
    std::string autostart;
};

TEST_F(RegistryTest, ValuesWithTheResultsCallersTest)
{
    // One error variable serves the whole test. GLib wants it null before it is passed again,
    // hence the clearing after each expected failure.
    GError *error = nullptr;
    // The key itself does not exist yet, which must be reported differently from the missing value
    // in an existing key further down.
    EXPECT_EQ(plat_registry_get_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub", &error), nullptr);
    EXPECT_EQ(error_code(error), PLAT_REGISTRY_ERROR_NO_KEY);
    g_clear_error(&error);

    ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub", "/opt/W", nullptr));
    ASSERT_TRUE(plat_registry_set_dword(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "Build", 77, nullptr));
    gchar *v = plat_registry_get_string(PLAT_REGISTRY_MACHINE, "SOFTWARE\\ostrel\\", "installpathsub", nullptr);
    EXPECT_STREQ(v, "/opt/W") << "paths and names ignore case and outer backslashes";
    g_free(v);

    EXPECT_EQ(plat_registry_get_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "Missing", &error), nullptr);
    EXPECT_EQ(error_code(error), PLAT_REGISTRY_ERROR_NO_VALUE);
    g_clear_error(&error);
    // Build was stored as a number. Reading it as a string fails instead of converting 77 to text.
    EXPECT_EQ(plat_registry_get_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "Build", &error), nullptr);
    EXPECT_EQ(error_code(error), PLAT_REGISTRY_ERROR_WRONG_TYPE);
    g_clear_error(&error);
    // Starts at 0 so that 77 can only have come from the call.
    guint32 n = 0;
    EXPECT_TRUE(plat_registry_get_dword(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "Build", &n, nullptr));
    EXPECT_EQ(n, 77u);

    // The user's store is another file.
    EXPECT_FALSE(plat_registry_value_exists(PLAT_REGISTRY_USER, "Software\\Ostrel", "InstallPathSub"));

    // Rewriting keeps the first spelling; deleting twice reports the second time.
    ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "software\\OSTREL", "INSTALLPATHSUB", "/b", nullptr));
    // The rewrite under other capitals must neither add a second value nor move the first: the
    // listing still follows the order of first writing, InstallPathSub and then Build.
    EXPECT_EQ(strv(plat_registry_enum_values(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", nullptr)),
              (std::vector<std::string>{"InstallPathSub", "Build"}));
    EXPECT_TRUE(plat_registry_delete_value(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub", nullptr));
    EXPECT_FALSE(plat_registry_delete_value(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub", &error));
    EXPECT_EQ(error_code(error), PLAT_REGISTRY_ERROR_NO_VALUE);
    g_clear_error(&error);
    EXPECT_FALSE(plat_registry_delete_value(PLAT_REGISTRY_MACHINE, "Software\\Nope", "x", &error));
    EXPECT_EQ(error_code(error), PLAT_REGISTRY_ERROR_NO_KEY);
    g_clear_error(&error);
    // Backslashes at the ends of a path are tolerated, but a doubled one inside it leaves an empty
    // key name, which is refused.
    EXPECT_FALSE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\\\Gap", "x", "y", &error));
    EXPECT_EQ(error_code(error), PLAT_REGISTRY_ERROR_INVALID);
    g_clear_error(&error);
}

TEST_F(RegistryTest, NamesAndTextsAKeyFileCannotHoldRoundTrip)
{
    // Brackets cannot stand in a key file's group name, nor an equals sign in its key names, and
    // line breaks, outer blanks and a leading hash would be lost or misread if written raw. The
    // unnamed default value and one really named "@" share a key here, so the two must be stored
    // apart.
    struct Case {
        const char *key, *name, *value;
    } cases[] = {
        {"Software\\Odd [x]=y", "a=b", "line1\nline2"},
        {"Software\\Odd", "", "the default value"},
        {"Software\\Odd", "@", " padded "},
        {"Software\\Odd", "#hash; [z]", "C:\\W\\ULMA\\%d"},
        {"Software\\Odd", " blank ", "\"quoted\""},
        {"Software\\Ünïcode", "Größe", "ü"},
    };
    // Everything is written before anything is read, so two names that ended up in the same place
    // would show as an overwritten value.
    for (const auto &c : cases)
        ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_USER, c.key, c.name, c.value, nullptr)) << c.name;
    for (const auto &c : cases) {
        gchar *v = plat_registry_get_string(PLAT_REGISTRY_USER, c.key, c.name, nullptr);
        EXPECT_STREQ(v, c.value) << c.key << " / " << c.name;
        g_free(v);
    }
    // Needs full case folding: ß folds to ss, so Größe and GRÖSSE both become grösse. Changing
    // case letter by letter would not bring them together.
    gchar *v = plat_registry_get_string(PLAT_REGISTRY_USER, "SOFTWARE\\ÜNÏCODE", "GRÖSSE", nullptr);
    EXPECT_STREQ(v, "ü") << "case is folded beyond ASCII";
    g_free(v);
}

TEST_F(RegistryTest, KeysAndSubkeys)
{
    ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel\\ULMA\\3296", "InstallPath", "/a", nullptr));
    // Written as ulma, yet it must join the ULMA key made by the line before. The listing below
    // shows one subkey under the first spelling, holding both 3296 and 5310.
    ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel\\ulma\\5310", "InstallPath", "/b", nullptr));
    // A key without values or subkeys still has to exist and be listed.
    ASSERT_TRUE(plat_registry_create_key(PLAT_REGISTRY_MACHINE, "Software\\Ostrel\\Empty", nullptr));
    // Nobody created ULMA by itself; writing a value deeper down made the keys above it.
    EXPECT_TRUE(plat_registry_key_exists(PLAT_REGISTRY_MACHINE, "Software\\Ostrel\\ULMA"));
    EXPECT_TRUE(plat_registry_key_exists(PLAT_REGISTRY_MACHINE, "software\\ostrel\\empty"));
    EXPECT_EQ(strv(plat_registry_enum_subkeys(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", nullptr)),
              (std::vector<std::string>{"ULMA", "Empty"}));
    EXPECT_EQ(strv(plat_registry_enum_subkeys(PLAT_REGISTRY_MACHINE, "SOFTWARE\\OSTREL\\ULMA", nullptr)),
              (std::vector<std::string>{"3296", "5310"}));
    GError *error = nullptr;
    // A missing key gives null and an error, so callers can tell it from a key that has no
    // subkeys.
    EXPECT_EQ(plat_registry_enum_subkeys(PLAT_REGISTRY_MACHINE, "Software\\None", &error), nullptr);
    EXPECT_EQ(error_code(error), PLAT_REGISTRY_ERROR_NO_KEY);
    g_clear_error(&error);
    // Deleting a key takes its subkeys along, while its sibling Empty stays.
    ASSERT_TRUE(plat_registry_delete_key(PLAT_REGISTRY_MACHINE, "Software\\Ostrel\\ULMA", nullptr));
    EXPECT_FALSE(plat_registry_key_exists(PLAT_REGISTRY_MACHINE, "Software\\Ostrel\\ULMA\\5310"));
    EXPECT_TRUE(plat_registry_key_exists(PLAT_REGISTRY_MACHINE, "Software\\Ostrel\\Empty"));
}

TEST_F(RegistryTest, ClassesRootMergesUserOverMachine)
{
    ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Classes\\ostrel", "URL Protocol", "", nullptr));
    ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Classes\\ostrel", "", "machine", nullptr));
    ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Classes\\txtfile", "", "Text", nullptr));
    // Sets just the default value in the user store; URL Protocol for this class is in the machine
    // store alone.
    ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_USER, "Software\\Classes\\OSTREL", "", "user", nullptr));
    // A new class written through the merged view lands in the user store, as the check on irc
    // below shows.
    ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_CLASSES_ROOT, "irc", "URL Protocol", "", nullptr));
    gchar *v = plat_registry_get_string(PLAT_REGISTRY_CLASSES_ROOT, "ostrel", "", nullptr);
    EXPECT_STREQ(v, "user");
    g_free(v);
    EXPECT_TRUE(plat_registry_value_exists(PLAT_REGISTRY_USER, "Software\\Classes\\irc", "url protocol"));
    // The class ostrel is listed once, in the user's spelling, although its URL Protocol value
    // comes from the machine. The class txtfile has no such value and is left out.
    std::vector<std::string> protocols = strv(plat_registry_url_protocols());
    EXPECT_EQ(protocols, (std::vector<std::string>{"OSTREL", "irc"}));
}

TEST_F(RegistryTest, RunValuesAreAutostartEntries)
{
    // The blank, the dollar sign and the percent sign each mean something in an Exec line, so each
    // must be escaped on writing and come back as it was.
    const std::string exe = "/home/m e/$HOME 100%/5310/ostrel";
    const std::string command = "\"" + exe + "\" --autostart";
    GError *error = nullptr;
    // The Run key counts as present before anything is stored in it, so the answer is a missing
    // value and not a missing key.
    EXPECT_EQ(plat_registry_get_string(PLAT_REGISTRY_USER, kRun, "OstrelTray (5310)", &error), nullptr);
    EXPECT_EQ(error_code(error), PLAT_REGISTRY_ERROR_NO_VALUE);
    g_clear_error(&error);

    ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_USER, kRun, "OstrelTray (5310)", command.c_str(), nullptr));
    std::string file = autostart + "/OstrelTray (5310).desktop";
    // Reads the entry with GLib directly, so a mistake made alike in the registry's writing and
    // reading would still be noticed.
    GKeyFile *kf = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr));
    gchar *exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    // The desktop splits Exec back into exactly the program and its argument.
    gint argc = 0;
    gchar **argv = nullptr;
    std::string unfielded = exec;
    // Undoes the doubling of percent signs, which g_shell_parse_argv knows nothing of:
    // "100%%/5310" becomes "100%/5310". The string gets shorter with each turn, so the loop ends.
    for (size_t at; (at = unfielded.find("%%")) != std::string::npos;)
        unfielded.erase(at, 1);
    // Splits and unquotes like a shell but expands no variables, so $HOME has to come out as those
    // very letters.
    ASSERT_TRUE(g_shell_parse_argv(unfielded.c_str(), &argc, &argv, nullptr)) << exec;
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(std::string(argv[0]), exe);
    EXPECT_STREQ(argv[1], "--autostart");
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(kf);

    // The Run key is recognised in any capitals, like other paths; otherwise this would look in
    // the ordinary store.
    gchar *v = plat_registry_get_string(PLAT_REGISTRY_USER, "software\\microsoft\\windows\\currentversion\\run",
                                        "OstrelTray (5310)", nullptr);
    // A std::string cannot be built from null, so a missing value is compared as empty text and
    // fails cleanly.
    EXPECT_EQ(std::string(v ? v : ""), command);
    g_free(v);
    EXPECT_EQ(plat_registry_get_type(PLAT_REGISTRY_USER, kRun, "OstrelTray (5310)", nullptr), PLAT_REGISTRY_TYPE_STRING);
    EXPECT_EQ(strv(plat_registry_enum_values(PLAT_REGISTRY_USER, kRun, nullptr)),
              (std::vector<std::string>{"OstrelTray (5310)"}));
    // An autostart entry holds a command line, so the Run key takes strings and refuses numbers.
    EXPECT_FALSE(plat_registry_set_dword(PLAT_REGISTRY_USER, kRun, "x", 1, nullptr));

    // Entries written by hand (no stored command) read back from Exec.
    ostrel_test::write_file(autostart + "/other.desktop",
                            "[Desktop Entry]\nType=Application\nExec=\"/opt/a b/run\" --x %U 100%%\n");
    // The field code %U is dropped with its blank and %% becomes a single percent sign, so --x %U
    // 100%% reads back as --x 100%.
    v = plat_registry_get_string(PLAT_REGISTRY_USER, kRun, "other", nullptr);
    EXPECT_STREQ(v, "\"/opt/a b/run\" --x 100%");
    g_free(v);

    EXPECT_TRUE(plat_registry_delete_value(PLAT_REGISTRY_USER, kRun, "OstrelTray (5310)", nullptr));
    EXPECT_FALSE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(plat_registry_delete_value(PLAT_REGISTRY_USER, kRun, "OstrelTray (5310)", &error));
    EXPECT_EQ(error_code(error), PLAT_REGISTRY_ERROR_NO_VALUE);
    g_clear_error(&error);
    // Names cannot escape the folder.
    ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_USER, kRun, "../evil", "x", nullptr));
    EXPECT_FALSE(g_file_test((autostart + "/../evil.desktop").c_str(), G_FILE_TEST_EXISTS));
    // The odd name is still a usable value, found again under the name it was given.
    EXPECT_TRUE(plat_registry_value_exists(PLAT_REGISTRY_USER, kRun, "../evil"));
}

} // namespace

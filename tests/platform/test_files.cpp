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

#include "platform/dataprotect.h"
#include "platform/inifile.h"

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <string>

using ostrel_test::read_file;
using ostrel_test::TempDir;
using ostrel_test::write_file;

namespace {

// Checks INI reads and writes on files in a temporary directory, then the sealing and opening of
// data tied to a machine id and a per-user key file. Both INI tests write the same starting text
// into a directory of their own, so neither depends on the other. The sealing test works through
// fixture helpers that turn a blob or an error into a string, so success and failure are compared
// alike. Its state lives outside the fixture, in OSTREL_MACHINE_ID and the key file, so its steps
// depend on their order.
const char kGa[] = "\xEF\xBB\xBF; analytics state\r\n"
                   "[Other]\r\n"
                   "GUID=not this one\r\n"
                   "[ ga ]\r\n"
                   "  Domain = example.org  \r\n"
                   "this line is broken\r\n"
                   "GUID=\"12345\"\r\n"
                   "guid=second wins nothing\r\n"
                   ";Track=commented\r\n"
                   "Empty=\r\n"
                   "[Last]\r\n"
                   "x=1\r\n";

// Section and key names match in any case and with spaces around them, so "GA" finds "[ ga ]".
// Quotes around a value are dropped, and the first of two equal keys wins: "guid" gives 12345. A
// commented-out key or a line without "=" counts as missing and gives the default, while "Empty="
// is present and gives an empty string.
TEST(IniFile, ReadsTheWindowsLayoutTolerantly)
{
    TempDir dir;
    std::string path = dir.file("ga.ini");
    write_file(path, kGa);
    struct Case {
        const char *section, *key, *want;
    } cases[] = {
        {"GA", "Domain", "example.org"},  {"GA", "guid", "12345"},   {"GA", "Track", "dflt"},
        {"GA", "Empty", ""},              {"other", "GUID", "not this one"}, {"Last", "X", "1"},
        {"Missing", "x", "dflt"},         {"GA", "this line is broken", "dflt"},
    };
    for (const auto &c : cases) {
        gchar *v = plat_ini_get_string(path.c_str(), c.section, c.key, "dflt");
        EXPECT_STREQ(v, c.want) << c.section << "/" << c.key;
        // The caller owns the returned string even when it is the default.
        g_free(v);
    }
    // With no file the default comes back, and a null default stays null, so there is nothing to
    // free.
    gchar *v = plat_ini_get_string(dir.file("none.ini").c_str(), "GA", "GUID", nullptr);
    EXPECT_EQ(v, nullptr);
}

TEST(IniFile, WritesKeepEverythingElse)
{
    TempDir dir;
    std::string path = dir.file("ga.ini");
    write_file(path, kGa);
    // Only the first GUID line changes; the later duplicate stays as it was. The new value is
    // written without the old quotes.
    ASSERT_TRUE(plat_ini_set_string(path.c_str(), "GA", "GUID", "999", nullptr));
    // A new key goes at the end of its section, ahead of "[Last]", not at the end of the file.
    ASSERT_TRUE(plat_ini_set_string(path.c_str(), "ga", "NumberVisit", "1", nullptr));
    // A null value removes the key's line, unlike an empty value, which would keep it.
    ASSERT_TRUE(plat_ini_set_string(path.c_str(), "GA", "Empty", nullptr, nullptr));
    ASSERT_TRUE(plat_ini_set_string(path.c_str(), "New", "k", "v", nullptr));
    EXPECT_EQ(read_file(path), "\xEF\xBB\xBF; analytics state\r\n"
                               "[Other]\r\n"
                               "GUID=not this one\r\n"
                               "[ ga ]\r\n"
                               "  Domain = example.org  \r\n"
                               "this line is broken\r\n"
                               "GUID=999\r\n"
                               "guid=second wins nothing\r\n"
                               ";Track=commented\r\n"
                               "NumberVisit=1\r\n"
                               "[Last]\r\n"
                               "x=1\r\n"
                               "[New]\r\n"
                               "k=v\r\n");
    GError *error = nullptr;
    EXPECT_FALSE(plat_ini_set_string(path.c_str(), "GA", "k", "two\nlines", &error));
    // GLib expects a null GError before the next call can set it, hence the clear after each
    // refusal.
    g_clear_error(&error);
    EXPECT_FALSE(plat_ini_set_string(path.c_str(), "GA", "a=b", "v", &error));
    g_clear_error(&error);
    // Several keys are written together, or none when one of them cannot be.
    const std::string before = read_file(path);
    // The first pair is valid by itself, so unchanged bytes afterwards prove that it was not
    // written ahead of the bad one.
    const gchar *keys[] = {"GUID", "bad\nkey"}, *values[] = {"1000", "v"};
    EXPECT_FALSE(plat_ini_set_strings(path.c_str(), "GA", keys, values, 2, &error));
    g_clear_error(&error);
    EXPECT_EQ(read_file(path), before);
    const gchar *good[] = {"GUID", "Track"}, *vals[] = {"1000", "true"};
    ASSERT_TRUE(plat_ini_set_strings(path.c_str(), "GA", good, vals, 2, nullptr));
    gchar *guid = plat_ini_get_string(path.c_str(), "GA", "GUID", nullptr);
    gchar *track = plat_ini_get_string(path.c_str(), "ga", "track", nullptr);
    EXPECT_STREQ(guid, "1000");
    EXPECT_STREQ(track, "true");
    g_free(guid);
    g_free(track);
    write_file(path, before);

    // A new file, and values cut at 1023 bytes without splitting a character.
    std::string fresh = dir.file("fresh.ini");
    // The two-byte character fills bytes 1023 and 1024. A plain cut at 1023 would keep only its
    // first half, so the whole character goes and 1022 bytes remain.
    std::string long_value = std::string(1022, 'a') + "\xC3\xA9" + "tail";
    ASSERT_TRUE(plat_ini_set_string(fresh.c_str(), "GA", "Long", long_value.c_str(), nullptr));
    gchar *v = plat_ini_get_string(fresh.c_str(), "GA", "Long", nullptr);
    EXPECT_EQ(std::string(v), std::string(1022, 'a'));
    g_free(v);
    ASSERT_TRUE(plat_ini_delete_section(path.c_str(), "GA", nullptr));
    v = plat_ini_get_string(path.c_str(), "GA", "Domain", "gone");
    EXPECT_STREQ(v, "gone");
    g_free(v);
}

class DataProtect : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so a machine id left set would reach later
    // tests.
    void TearDown() override { g_unsetenv("OSTREL_MACHINE_ID"); }
    std::string seal(const std::string &text)
    {
        gsize len = 0;
        GError *error = nullptr;
        guint8 *blob = plat_protect_data(reinterpret_cast<const guint8 *>(text.data()), text.size(), &len, &error);
        EXPECT_NE(blob, nullptr) << (error ? error->message : "");
        g_clear_error(&error);
        // The length comes from the call because a sealed blob is binary and may hold NUL bytes.
        std::string out(reinterpret_cast<char *>(blob), len);
        g_free(blob);
        return out;
    }
    // The text, or the error code as "#<code>".
    std::string open(const std::string &blob)
    {
        gsize len = 0;
        GError *error = nullptr;
        guint8 *plain = plat_unprotect_data(reinterpret_cast<const guint8 *>(blob.data()), blob.size(), &len, &error);
        // Failure is a null pointer, not a zero length, so a sealed empty text still opens as "".
        if (plain == nullptr) {
            std::string code = "#" + std::to_string(error ? error->code : -1);
            g_clear_error(&error);
            return code;
        }
        std::string out(reinterpret_cast<char *>(plain), len);
        g_free(plain);
        return out;
    }
    std::string secret_file()
    {
        gchar *p = g_build_filename(g_get_user_data_dir(), "Ostrel", "protect.key", nullptr);
        std::string s(p);
        g_free(p);
        return s;
    }
};

TEST_F(DataProtect, OpensOnlyForTheSameUserAndMachine)
{
    g_setenv("OSTREL_MACHINE_ID", "machine-a", TRUE);
    std::string blob = seal("s3cr3t pässword");
    EXPECT_EQ(blob.find("s3cr3t"), std::string::npos);
    EXPECT_NE(seal("s3cr3t pässword"), blob) << "every seal has a fresh nonce";
    EXPECT_EQ(open(blob), "s3cr3t pässword");
    EXPECT_EQ(open(seal("")), "");

    struct stat st;
    ASSERT_EQ(stat(secret_file().c_str(), &st), 0);
    // The mask leaves only the permission bits, since st_mode also holds the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    // The bit is flipped in a copy because the intact blob is opened again below.
    std::string damaged = blob;
    damaged[damaged.size() - 3] ^= 1;
    EXPECT_EQ(open(damaged), "#" + std::to_string(PLAT_DATAPROTECT_ERROR_CORRUPT));
    EXPECT_EQ(open("plain text"), "#" + std::to_string(PLAT_DATAPROTECT_ERROR_CORRUPT));
    EXPECT_EQ(open(blob.substr(0, 20)), "#" + std::to_string(PLAT_DATAPROTECT_ERROR_CORRUPT));

    g_setenv("OSTREL_MACHINE_ID", "machine-b", TRUE);
    // An undamaged blob from elsewhere must report FOREIGN, distinct from the CORRUPT of the
    // damaged, unsealed and truncated inputs above.
    EXPECT_EQ(open(blob), "#" + std::to_string(PLAT_DATAPROTECT_ERROR_FOREIGN)) << "another machine";

    // Another user: another per-user secret.
    g_setenv("OSTREL_MACHINE_ID", "machine-a", TRUE);
    std::string mine = read_file(secret_file());
    // The replacement has the same 32 bytes in length, so the refusal comes from its content. It
    // also shows that a changed key file takes effect within a running process.
    write_file(secret_file(), std::string(32, 'x'));
    EXPECT_EQ(open(blob), "#" + std::to_string(PLAT_DATAPROTECT_ERROR_FOREIGN));
    // The original key must be back before the next open, which is expected to succeed and to
    // tighten the file mode as well.
    write_file(secret_file(), mine);
    chmod(secret_file().c_str(), 0644);
    EXPECT_EQ(open(blob), "s3cr3t pässword");
    ASSERT_EQ(stat(secret_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a readable secret is made private again";
}

} // namespace

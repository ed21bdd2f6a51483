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
#include <corvax/util.h>

#include <sys/stat.h>

#include <glib/gstdio.h>

#include <string>

#include "coretest.h"

namespace {

using Util = CoreTest;

// The plain write call resolves its name inside the user folder, while the _absolute variant takes
// a full path as given. The test drives both and looks at content, permissions and leftovers.
TEST_F(Util, WritesAreAtomicPrivateAndLeaveNoTemporaryFiles)
{
    ASSERT_TRUE(corvax_util_write_data_to_file("a.xml", "first", -1));
    // A length of -1 takes the text up to its NUL, an explicit length takes that many bytes. Here
    // 6 for "second", 1 for the NUL and 8 for "with nul" make 15. The write goes over the existing
    // "first", so it also covers replacing a file.
    ASSERT_TRUE(corvax_util_write_data_to_file("a.xml", "second\0with nul", 15));
    // The expected string needs its length too, since building it from the bare literal would stop
    // at the NUL after 6 bytes.
    EXPECT_EQ(read_file(user_file("a.xml")), std::string("second\0with nul", 15));
    struct stat st;
    ASSERT_EQ(stat(user_file("a.xml").c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A temporary file named after its target would share the prefix and raise the count to 2.
    EXPECT_EQ(files_with_prefix(dir.path(), "a.xml").size(), 1u);

    // A failed write keeps what was there.
    std::string ro = dir.file("ro");
    ASSERT_EQ(g_mkdir(ro.c_str(), 0700), 0);
    write_file(ro + "/f", "old");
    // The folder loses its write permission, not the file, so creating a sibling file in it fails
    // while "f" keeps its bytes.
    chmod(ro.c_str(), 0500);
    if (geteuid() != 0) { // root writes anyway
        EXPECT_FALSE(corvax_util_write_data_to_file_absolute((ro + "/f").c_str(), "new", -1));
        EXPECT_EQ(read_file(ro + "/f"), "old");
    }
    // Entries of the folder can be deleted again only once it is writable.
    chmod(ro.c_str(), 0700);
    {
        // The pattern wants "f." plus more, so the message names a sibling of the target and not
        // "f" itself. An absolute write does not make the missing parent folder, unlike a write
        // into the user folder below.
        ExpectLog refused("util", LogLevel::Error, "Error creating file */missing/f.*: No such file or directory");
        EXPECT_FALSE(corvax_util_write_data_to_file_absolute((dir.file("missing") + "/f").c_str(), "x", -1));
    }

    // The user folder is made when missing.
    corvax_util_set_user_dir(dir.file("new/user").c_str());
    // Both "new" and "user" are missing at this point, so the parent has to be made along with the
    // folder.
    EXPECT_TRUE(corvax_util_write_data_to_file("b", "x", -1));
    EXPECT_EQ(read_file(dir.file("new/user/b")), "x");
    ASSERT_EQ(stat(dir.file("new/user").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Text, MarkupStripAndLinkify)
{
    // Script and style elements go together with their content, other tags lose only the tag, and
    // br in either case becomes a newline. Decoded entities are not taken for tags again:
    // "&lt;tag&gt;" stays visible as "<tag>". Unknown entities and a "<" followed by a space pass
    // through as text.
    const std::pair<const char *, const char *> strip[] = {
        {"<b>bold</b> &amp; <i>it</i>", "bold & it"},
        {"line<br>next<BR/>last", "line\nnext\nlast"},
        {"a<script>alert(1)</script>b<style>x{}</style>c", "abc"},
        {"&lt;tag&gt; &#65;&#x42; &unknown;", "<tag> AB &unknown;"},
        {"1 < 2", "1 < 2"},
    };
    for (auto [in, out] : strip) {
        char *got = corvax_markup_strip_html(in);
        EXPECT_STREQ(got, out) << in;
        g_free(got);
    }
    const std::pair<const char *, const char *> linkify[] = {
        {"see http://x.org/a?b=1.", "see <a href=\"http://x.org/a?b=1\">http://x.org/a?b=1</a>."},
        {"www.x.org", "<a href=\"http://www.x.org\">www.x.org</a>"},
        {"mail bob@x.org now", "mail <a href=\"mailto:bob@x.org\">bob@x.org</a> now"},
        {"<a href=\"http://y\">http://y</a>", "<a href=\"http://y\">http://y</a>"},
        {"(https://x.org/p)", "(<a href=\"https://x.org/p\">https://x.org/p</a>)"},
        {"&quot;http://q.org&quot;", "&quot;<a href=\"http://q.org\">http://q.org</a>&quot;"},
        {"no link: http://", "no link: http://"},
    };
    for (auto [in, out] : linkify) {
        char *got = corvax_markup_linkify(in);
        EXPECT_STREQ(got, out) << in;
        g_free(got);
    }
}

TEST(Text, SmallHelpers)
{
    // The slash is encoded so that the result is one path component; the space may stay.
    EXPECT_STREQ(corvax_escape_filename("a/b c"), "a%2Fb c");
    // Left as it is, ".." would name the parent folder, so here the dots are encoded too.
    EXPECT_STREQ(corvax_escape_filename(".."), "%2E%2E");
    EXPECT_STREQ(corvax_unescape_filename("a%2Fb"), "a/b");
    // The bytes spell "Été" and "éTÉ", which are equal only if letters outside ASCII are folded as
    // well.
    EXPECT_EQ(corvax_utf8_strcasecmp("\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89"), 0);
    EXPECT_LT(corvax_utf8_strcasecmp("a", "b"), 0);
    // A null string sorts before a real one instead of crashing.
    EXPECT_LT(corvax_utf8_strcasecmp(nullptr, "b"), 0);
    // The literal is split because "\xfeend" would read the "e" as another hex digit. Each of the
    // two invalid bytes becomes one "?".
    char *s = corvax_utf8_salvage("ok\xff\xfe" "end");
    EXPECT_STREQ(s, "ok??end");
    g_free(s);
    s = corvax_strreplace("a--b--c", "--", "+");
    EXPECT_STREQ(s, "a+b+c");
    g_free(s);
    // The unit changes at 1024, not 1000, so 1000 stays in bytes and 1536 / 1024 gives 1.50 KiB.
    // Only the value 1 uses the singular.
    const std::pair<goffset, const char *> sizes[] = {{0, "0 bytes"}, {1, "1 byte"}, {1000, "1000 bytes"},
                                                      {1536, "1.50 KiB"}, {5 * 1024 * 1024, "5.00 MiB"}};
    for (auto [n, text] : sizes) {
        char *u = corvax_str_size_to_units(n);
        EXPECT_STREQ(u, text);
        g_free(u);
    }
    EXPECT_STREQ(corvax_url_encode("a b&c/\xc3\xa9"), "a%20b%26c%2F%C3%A9");
    EXPECT_STREQ(corvax_normalize(nullptr, "Bob@Example.ORG"), "bob@example.org");
}

TEST(InstallDirs, FollowTheEnvironmentOrTheLibrary)
{
    // The value is copied because g_getenv's pointer may not outlive the g_setenv below.
    std::string saved = g_getenv("OSTREL_INSTALL_DIR") ? g_getenv("OSTREL_INSTALL_DIR") : "";
    g_setenv("OSTREL_INSTALL_DIR", "/opt/ostrel", TRUE);
    EXPECT_STREQ(wcorvax_install_dir(), "/opt/ostrel");
    EXPECT_STREQ(wcorvax_lib_dir(), "/opt/ostrel/plugins");
    EXPECT_STREQ(wcorvax_locale_dir(), "/opt/ostrel/locale");
    // The next call must notice this change, so an answer remembered from the calls above would
    // not do.
    g_unsetenv("OSTREL_INSTALL_DIR");
    // Without the variable: the folder of the loaded core library.
    std::string lib = std::string(wcorvax_install_dir()) + "/libcorvax.so";
    EXPECT_TRUE(g_file_test(lib.c_str(), G_FILE_TEST_EXISTS)) << lib;
    if (!saved.empty())
        g_setenv("OSTREL_INSTALL_DIR", saved.c_str(), TRUE);
    char *appdata = wcorvax_get_special_folder(26);
    ASSERT_NE(appdata, nullptr);
    g_free(appdata);
    // An unknown folder number gives null, whereas a known one gives a string the caller frees.
    EXPECT_EQ(wcorvax_get_special_folder(99), nullptr);
}

} // namespace

TEST(Text, HostNamesAreLettersDigitsAndHyphensInLabels)
{
    std::string label63(63, 'a'), long_name; // 253 bytes
    // 25 labels of nine letters and a dot make 250 bytes, and "abc" brings the name to 253.
    for (int i = 0; i < 25; i++)
        long_name += "abcdefghi.";
    long_name += "abc";
    for (const std::string &ok : {std::string("localhost"), std::string("im.example-world.org"), std::string("A1"),
                                  label63 + ".org", long_name})
        EXPECT_TRUE(corvax_is_valid_host_name(ok.c_str())) << ok;
    // The last two names are one byte over a limit: a label of 64 bytes, and a name of 254.
    for (const std::string &bad : {std::string(""), std::string(".x"), std::string("x."), std::string("a..b"),
                                   std::string("-a"), std::string("a-"), std::string("a_b"), std::string("../x"),
                                   std::string("host name"), label63 + "a.org", long_name + "d"})
        EXPECT_FALSE(corvax_is_valid_host_name(bad.c_str())) << bad;
}

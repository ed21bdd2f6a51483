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
#include <corvax/xmlnode.h>

#include <cstring>
#include <string>

#include "coretest.h"

namespace {

// Gives the compact form of a tree as a std::string, so that the tests can compare it inside an
// EXPECT without freeing anything. The length reported by xmlnode_to_str decides how much is
// copied, and the C string is released here.
std::string str(const xmlnode *node)
{
    int len = 0;
    char *s = xmlnode_to_str(node, &len);
    std::string out(s, size_t(len));
    g_free(s);
    return out;
}

// Builds a tree by hand, checks its compact and its formatted text, parses the latter and queries
// the result. The three trees root, back and copy are separate and are each freed at the end.
TEST(XmlNode, BuildFormatParseRoundTrip)
{
    xmlnode *root = xmlnode_new("roster");
    xmlnode_set_namespace(root, "urn:x");
    xmlnode *item = xmlnode_new_child(root, "item");
    xmlnode_set_attrib(item, "name", "a'b\"<&>");
    // Setting an attribute again replaces its value. Two attributes of the same name would make
    // the output unparsable, as the malformed cases further down show.
    xmlnode_set_attrib(item, "name", "replaced & <kept>");
    xmlnode_insert_data(xmlnode_new_child(item, "group"), "Friends & <Co>", -1);
    xmlnode_insert_data(xmlnode_new_child(item, "group"), "Work", -1);
    // A length of 3 takes only "abc" from the text, where -1 takes the whole string.
    xmlnode_insert_data(xmlnode_new_child(item, "note"), "abcdef", 3);
    xmlnode_new_child(root, "empty");

    // Children appear in the order they were added, text and attribute values are escaped, and an
    // element without content is written in its short form.
    EXPECT_EQ(str(root), "<roster xmlns='urn:x'><item name='replaced &amp; &lt;kept&gt;'>"
                         "<group>Friends &amp; &lt;Co&gt;</group><group>Work</group><note>abc</note></item>"
                         "<empty/></roster>");

    int len = 0;
    char *formatted = xmlnode_to_formatted_str(root, &len);
    EXPECT_TRUE(g_str_has_prefix(formatted, "<?xml version='1.0' encoding='UTF-8' ?>"));
    EXPECT_NE(std::string(formatted).find("\n\t<item"), std::string::npos);
    // No line break or tab may be put around the text of an element, or it would become part of
    // the data when read back.
    EXPECT_NE(std::string(formatted).find("<group>Friends &amp; &lt;Co&gt;</group>"), std::string::npos);

    xmlnode *back = xmlnode_from_str(formatted, len);
    g_free(formatted);
    ASSERT_NE(back, nullptr);
    // The indentation between elements must not turn into data: the compact form of the parsed
    // tree equals that of the original, which never had any.
    EXPECT_EQ(str(back), str(root));
    EXPECT_STREQ(xmlnode_get_namespace(back), "urn:x");
    // A slash in the name walks down one level per part. Of the two groups under "item" the first
    // is returned.
    xmlnode *g = xmlnode_get_child(back, "item/group");
    ASSERT_NE(g, nullptr);
    char *data = xmlnode_get_data(g);
    EXPECT_STREQ(data, "Friends & <Co>");
    g_free(data);
    // A twin is a later sibling with the same name. The first group leads to "Work", and from
    // there the search passes "note" and ends in null.
    xmlnode *twin = xmlnode_get_next_twin(g);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(xmlnode_get_next_twin(twin), nullptr);
    EXPECT_STREQ(xmlnode_get_attrib(xmlnode_get_child(back, "item"), "name"), "replaced & <kept>");
    EXPECT_EQ(xmlnode_get_child(back, "item/missing"), nullptr);
    // "item" declares no namespace itself, so the match with "urn:x" comes from its parent.
    EXPECT_NE(xmlnode_get_child_with_namespace(back, "item", "urn:x"), nullptr);
    EXPECT_EQ(xmlnode_get_child_with_namespace(back, "item", "urn:other"), nullptr);

    xmlnode *copy = xmlnode_copy(back);
    // The copy must own its attributes and children: removing the name from it leaves the one in
    // back alone.
    xmlnode_remove_attrib(xmlnode_get_child(copy, "item"), "name");
    EXPECT_EQ(xmlnode_get_attrib(xmlnode_get_child(copy, "item"), "name"), nullptr);
    EXPECT_NE(xmlnode_get_attrib(xmlnode_get_child(back, "item"), "name"), nullptr);

    // Freeing a child unlinks it from its parent.
    xmlnode_free(xmlnode_get_child(copy, "empty"));
    EXPECT_EQ(xmlnode_get_child(copy, "empty"), nullptr);
    EXPECT_EQ(str(copy).find("empty"), std::string::npos);

    xmlnode_free(copy);
    xmlnode_free(back);
    xmlnode_free(root);
}

TEST(XmlNode, PrefixedNamespacesSurvive)
{
    // One default namespace and one bound to a prefix. The child is looked up as "b", without
    // "x:", and its prefix is asked for separately.
    const char *text = "<a xmlns='jabber:client' xmlns:x='urn:x'><x:b x:attr='1'>t</x:b><c/></a>";
    xmlnode *node = xmlnode_from_str(text, -1);
    ASSERT_NE(node, nullptr);
    xmlnode *b = xmlnode_get_child(node, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(xmlnode_get_namespace(b), "urn:x");
    EXPECT_STREQ(xmlnode_get_prefix(b), "x");
    EXPECT_STREQ(xmlnode_get_attrib_with_namespace(b, "attr", "urn:x"), "1");
    // "c" takes the default namespace of its parent and not the one its sibling used.
    EXPECT_STREQ(xmlnode_get_namespace(xmlnode_get_child(node, "c")), "jabber:client");
    // The temporary string lives until the end of this statement, which is long enough for the
    // parser to read it.
    xmlnode *again = xmlnode_from_str(str(node).c_str(), -1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(str(again), str(node));
    xmlnode_free(again);
    xmlnode_free(node);
}

// A namespace holding an entity reads back as itself, however often it is loaded and saved,
// on the element, as a prefix and on an attribute.
TEST(XmlNode, NamespacesWithEntitiesRoundTripUnchanged)
{
    // A null ns marks the case where only an attribute carries the namespace, so the lookup goes
    // through the attribute instead. In the second case "&#38;#38;" decodes once to "&#38;";
    // decoding it a second time would wrongly leave a single "&".
    struct {
        const char *text, *ns;
    } cases[] = {
        {"<s xmlns='&amp;'/>", "&"},
        {"<s xmlns='urn:a?b=1&amp;c=&lt;2&gt;&#38;#38;'/>", "urn:a?b=1&c=<2>&#38;"},
        {"<p:s xmlns:p='urn:&amp;'/>", "urn:&"},
        {"<s xmlns:p='urn:&amp;' p:a='1'/>", nullptr},
    };
    for (const auto &c : cases) {
        xmlnode *node = xmlnode_from_str(c.text, -1);
        ASSERT_NE(node, nullptr) << c.text;
        if (c.ns != nullptr)
            EXPECT_STREQ(xmlnode_get_namespace(node), c.ns) << c.text;
        else
            EXPECT_STREQ(xmlnode_get_attrib_with_namespace(node, "a", "urn:&"), "1") << c.text;
        // The first output is the reference for the later rounds. An "&amp;" escaped once too
        // often would grow to "&amp;amp;" and differ at once.
        std::string saved = str(node);
        for (int round = 0; round < 3; round++) {
            xmlnode *again = xmlnode_from_str(saved.c_str(), -1);
            ASSERT_NE(again, nullptr) << saved;
            EXPECT_EQ(str(again), saved) << c.text;
            xmlnode_free(again);
        }
        xmlnode_free(node);
    }
}

TEST(XmlNode, MalformedAndHostileInputGivesNoTreeOrNoExpansion)
{
    // In order: no document at all, an element left open, a wrong end tag, text without an
    // element, a repeated attribute, and two root elements.
    for (const char *bad : {"", "<a>", "<a></b>", "text", "<a x='1' x='2'/>", "<a/><b/>"})
        EXPECT_EQ(xmlnode_from_str(bad, -1), nullptr) << bad;

    // External entities are neither fetched nor substituted.
    const char *xxe = "<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>";
    xmlnode *node = xmlnode_from_str(xxe, -1);
    // Both outcomes are accepted, a refused document or a tree without the entity's content.
    // "root" is looked for because the password file of a Unix system normally names that user.
    if (node != nullptr) {
        char *data = xmlnode_get_data(node);
        // The null check comes first because a std::string must not be built from a null pointer.
        EXPECT_TRUE(data == nullptr || std::string(data).find("root") == std::string::npos);
        g_free(data);
        xmlnode_free(node);
    }
    // Entity amplification is stopped by the parser's limits.
    std::string bomb = "<?xml version='1.0'?><!DOCTYPE a [<!ENTITY a0 'xxxxxxxxxxxxxxxx'>";
    // Each level refers ten times to the one before it. Starting from 16 characters, a11 would
    // expand to 16 * 10^11, or 1.6 million million characters.
    for (int i = 1; i < 12; i++) {
        std::string refs;
        for (int k = 0; k < 10; k++)
            refs += "&a" + std::to_string(i - 1) + ";";
        bomb += "<!ENTITY a" + std::to_string(i) + " '" + refs + "'>";
    }
    bomb += "]><a>&a11;</a>";
    node = xmlnode_from_str(bomb.c_str(), -1);
    if (node != nullptr) {
        char *data = xmlnode_get_data(node);
        // If the parser does return a tree, its text must have stayed under a million characters,
        // far below the full expansion.
        EXPECT_TRUE(data == nullptr || strlen(data) < 1000000);
        g_free(data);
        xmlnode_free(node);
    }
}

using XmlFile = CoreTest;

TEST_F(XmlFile, MissingOrMalformedFilesGiveNull)
{
    EXPECT_EQ(xmlnode_from_file(dir.path().c_str(), "none.xml", "test file", "test"), nullptr);
    write_file(dir.file("bad.xml"), "<a><b></a>");
    {
        // The third argument of the call is the description used in the message, the fourth the
        // log category.
        ExpectLog unparsed("test", LogLevel::Error, "Could not parse test file */bad.xml");
        EXPECT_EQ(xmlnode_from_file(dir.path().c_str(), "bad.xml", "test file", "test"), nullptr);
    }
    write_file(dir.file("good.xml"), "<a><b>x</b></a>");
    // The same call on a sound file shows that the null above came from the content.
    xmlnode *node = xmlnode_from_file(dir.path().c_str(), "good.xml", "test file", "test");
    ASSERT_NE(node, nullptr);
    xmlnode_free(node);

    // Read from the user folder, a damaged file is moved aside, never left to be overwritten.
    EXPECT_EQ(corvax_util_read_xml_from_file("none.xml", "test file"), nullptr);
    {
        // The earlier call left bad.xml in place, so it can be used again here. This reader logs
        // under "util" and reports twice: once for the parse error and once for where the damaged
        // file went.
        ExpectLog unparsed("util", LogLevel::Error, "Could not parse test file */bad.xml");
        ExpectLog kept("util", LogLevel::Error, "Your test file could not be read; the file was kept as */bad.xml.damaged-*");
        EXPECT_EQ(corvax_util_read_xml_from_file("bad.xml", "test file"), nullptr);
    }
    EXPECT_FALSE(g_file_test(dir.file("bad.xml").c_str(), G_FILE_TEST_EXISTS));
    // The suffix after the prefix may vary, but there must be exactly one kept copy.
    EXPECT_EQ(files_with_prefix(dir.path(), "bad.xml.damaged-").size(), 1u);
    node = corvax_util_read_xml_from_file("good.xml", "test file");
    ASSERT_NE(node, nullptr);
    xmlnode_free(node);
}

} // namespace

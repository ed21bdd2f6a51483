/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Smiley themes: the theme file as read, themes found and loaded, views that follow the
// current theme, a theme that vanishes or is removed, and the section for a protocol.

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <corvax/prefs.h>

#include <cstring>

#include "gtkthemes-private.h"
#include "gtkthemes.h"
#include "loopback.h"
#include "testsupport.h"
#include "toolbar_test.h"

using namespace tb_test;
using ostrel_test::ExpectLog;
using ostrel_test::LogLevel;

namespace {

/* The sections as "[name]image shortcut|image shortcut!|..." where "!" marks a hidden one. */
std::string render(const std::vector<moxtel_themes::FileSection> &sections)
{
    std::string out;
    for (const auto &s : sections) {
        // The brackets are written even when a section holds no smileys, so "[s]" alone means the
        // section was read but stayed empty. With two smileys, the second one hidden, the result
        // is "[s]a.png :a|b.png :b!".
        out += "[" + s.name + "]";
        for (size_t i = 0; i < s.smileys.size(); i++)
            out += (i ? "|" : "") + s.smileys[i].image + " " + s.smileys[i].shortcut + (s.smileys[i].hidden ? "!" : "");
    }
    return out;
}

// What one parse gives, held by value so that a test can look at it after the stream is closed.
struct Read {
    moxtel_themes::FileHeader header;
    std::vector<moxtel_themes::FileSection> sections;
};

// Parses text held in memory as if it were a theme file. With load false the header keys are still
// read but no sections are returned.
Read read(const std::string &text, bool load = true)
{
    Read r;
    // The stream reads straight from the string's own bytes, so the text has to outlive it; it is
    // closed before this function returns. The cast is needed because fmemopen takes a writable
    // buffer, though mode "r" does not write to it.
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    moxtel_themes::read_theme_file(f, load, r.header, r.sections);
    fclose(f);
    return r;
}

TEST(ThemeFile, LinesAreReadAsTheFormatSays)
{
    const std::string e(2, '\0');
    const struct {
        const char *what;
        std::string text;
        std::string sections;
    } cases[] = {
        {"a comment only in the first column", "[default]\n#a.png :a\n  #b.png :b\n", "[default]#b.png :b"},
        {"CR LF endings and blank lines", "[default]\r\n\r\na.png :a\r\n", "[default]a.png :a"},
        {"lines before the first section add nothing", "a.png :a\n[s]\nb.png :b\n", "[s]b.png :b"},
        {"a name up to the first bracket, the rest ignored", "[x] y]z\na.png :a\n[]\n[ ]\n", "[x]a.png :a[][ ]"},
        {"one picture, several shortcuts", "[s]\na.png :a :b  :c\n", "[s]a.png :a|a.png :b|a.png :c"},
        {"a backslash before a blank", "[s]\na.png :a :b c\\ d\n", "[s]a.png :a|a.png :b|a.png c d"},
        {"a doubled backslash and one at the end", "[s]\na.png x\\\\y z\\\n", "[s]a.png x\\y|a.png z\\"},
        {"\"! \" hides the line", "[s]\n! a.png :a :b\n", "[s]a.png :a!|a.png :b!"},
        {"\"!\" without a blank is part of the name", "[s]\n!a.png :a\n", "[s]!a.png :a"},
        {"a picture without shortcut adds nothing", "[s]\na.png\n", "[s]"},
        {"keys between smiley lines are keys", "[s]\na.png :a\nName=late\nb.png :b\n", "[s]a.png :a|b.png :b"},
        {"two sections of one name stay two", "[s]\na.png :a\n[s]\nb.png :b\n", "[s]a.png :a[s]b.png :b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(read(c.text).sections), c.sections);
    }
    // An empty section would still render as "[s]", so the empty string proves that no section was
    // recorded.
    EXPECT_TRUE(render(read("[s]\na.png :a\n", false).sections).empty()) << "headers only: no sections";
}

TEST(ThemeFile, HeaderKeysAnyCaseWithEmptyValuesAndTheLastOneWins)
{
    // NAME and name are one key, so "Second" replaces "Loud". Falling back to "?" turns an absent
    // value into a plain mismatch instead of an exception.
    Read r = read("NAME=Loud\ndescription=quiet one\nAuThOr=\nIcon=i.png\nname=Second\n", false);
    EXPECT_EQ(r.header.name.value_or("?"), "Second");
    EXPECT_EQ(r.header.desc.value_or("?"), "quiet one");
    ASSERT_TRUE(r.header.author.has_value()) << "an empty value is present";
    EXPECT_EQ(*r.header.author, "");
    EXPECT_EQ(r.header.icon.value_or("?"), "i.png");
    // Here the author key is missing altogether, which has to stay distinct from the empty value
    // above.
    EXPECT_FALSE(read("Name=a\nDescription=b\n").header.author.has_value());
}

TEST(ThemeFile, LongWordsAndLongLinesAreCutOnCharacterBoundaries)
{
    // 40 two-byte characters: the 63-byte cut falls inside the 32nd.
    std::string word;
    for (int i = 0; i < 40; i++)
        word += "\xc3\xa9";
    // The word is 80 bytes long. A cut at 63 would split a character, so the first shortcut ends
    // at 62 bytes (31 characters) and the other 18 bytes become a second shortcut for the same
    // picture. Joining the two again shows that no byte was lost.
    Read r = read("[s]\na.png " + word + "\n");
    ASSERT_EQ(r.sections.size(), 1u);
    ASSERT_EQ(r.sections[0].smileys.size(), 2u);
    EXPECT_EQ(r.sections[0].smileys[0].shortcut.size(), 62u);
    EXPECT_EQ(r.sections[0].smileys[0].shortcut + r.sections[0].smileys[1].shortcut, word);

    // A line of 300 bytes is read in two pieces; the cut at 255 bytes falls inside a character.
    std::string line = "a.png :";
    // The line starts at 7 bytes and grows by 4 in each round, a blank and a three-byte character,
    // so it ends at 303 bytes after 74 rounds.
    while (line.size() < 300)
        line += " \xe2\x82\xac";
    r = read("[s]\n" + line + "\n");
    ASSERT_EQ(r.sections.size(), 1u);
    // How many shortcuts come out is left open here; what counts is that none of them holds part
    // of a character.
    for (const auto &s : r.sections[0].smileys)
        EXPECT_TRUE(g_utf8_validate(s.shortcut.c_str(), -1, nullptr)) << s.shortcut;

    // Bytes that are no UTF-8 at all become valid text.
    r = read("[s]\na.png :\xff\xfe\n");
    // The bad bytes neither drop the line nor split the word: one shortcut remains, with its text
    // made valid.
    ASSERT_EQ(r.sections[0].smileys.size(), 1u);
    EXPECT_TRUE(g_utf8_validate(r.sections[0].smileys[0].shortcut.c_str(), -1, nullptr));
}

/* The view shows a smiley for this shortcut (in its default trie or the protocol's). */
bool recognises(GtkWidget *view, const char *shortcut)
{
    // Asking for the view's own protocol name tests the same section that its messages would use.
    // Nothing is inserted, so this also works on the input without changing its text.
    return gtk_imhtml_smiley_get(GTK_IMHTML(view), GTK_IMHTML(view)->protocol_name, shortcut) != nullptr;
}

// Counts the smileys shown as pictures: a picture sits on a child anchor in the buffer, while a
// shortcut left as text has none.
int anchors_in(GtkWidget *view)
{
    GtkTextIter it;
    gtk_text_buffer_get_start_iter(GTK_IMHTML(view)->text_buffer, &it);
    int n = 0;
    // The first position is tested before moving, or an anchor at the very start would be missed.
    // The step returns false on reaching the end, so an empty buffer gives 0 after one look.
    do {
        if (gtk_text_iter_get_child_anchor(&it) != nullptr)
            n++;
    } while (gtk_text_iter_forward_char(&it));
    return n;
}

// Two complete themes with different shortcuts, so that a test can tell from ":x" or ":y" which
// one is loaded. The default theme does not know ":x", which the tests rely on when they switch
// back.
const char *const kMine = "Name=Mine\nDescription=mine\nAuthor=me\n[default]\nx.png :x\n";
const char *const kOther = "Name=Other\nDescription=other\nAuthor=me\n[default]\ny.png :y\n";

class Themes : public ToolbarTest {
protected:
    // The first theme of that name in list order, or NULL. The theme belongs to the list and a
    // probe can take it out, so look it up again after probing instead of keeping the pointer.
    struct smiley_theme *find(const char *name)
    {
        for (GSList *l = smiley_themes; l != nullptr; l = l->next)
            if (g_strcmp0(static_cast<struct smiley_theme *>(l->data)->name, name) == 0)
                return static_cast<struct smiley_theme *>(l->data);
        return nullptr;
    }
    // Makes a theme current the way a member does, through the preference. The probe has to come
    // first, because a name that is not yet in the list leaves the current theme as it was.
    void use(const char *name)
    {
        moxtel_themes_smiley_theme_probe();
        corvax_prefs_set_string("/moxtel/smileys/theme", name);
        drain();
        // A failing ASSERT leaves this helper only; the calling test goes on.
        ASSERT_NE(current_smiley_theme, nullptr);
        ASSERT_STREQ(current_smiley_theme->name, name);
    }
};

TEST_F(Themes, TheInstalledDefaultThemeIsCurrentAtStartAndShowsInConversations)
{
    ASSERT_NE(current_smiley_theme, nullptr);
    EXPECT_STREQ(current_smiley_theme->name, "Default");
    for (const char *s : {":)", ":-)", ";)", ":D", ":P", "<3", "(y)"})
        EXPECT_TRUE(recognises(pane(conv)->imhtml, s)) << s;
    // A message is markup, so "<3" has to arrive as "&lt;3"; it is matched after unescaping. With
    // ":)" that makes two pictures.
    receive(me, "bruno@ostrel.test", "see you :) &lt;3");
    EXPECT_EQ(anchors_in(pane(conv)->imhtml), 2);
}

TEST_F(Themes, InvalidThemesAreForgottenAndThePreferenceLoadsTheNamedOne)
{
    make_theme("mine", kMine, {"x.png"});
    make_theme("other", kOther, {"y.png"});
    // The author line is what this theme lacks. It needs no picture, as it is rejected for its
    // header.
    make_theme("broken", "Name=Broken\nDescription=no author\n", {});
    {
        // The scope covers just the probe, the call that has to log this error. The star in the
        // pattern stands for the folder path, which differs from run to run.
        ExpectLog invalid("gtkthemes", LogLevel::Error,
                          "Invalid file format, not loading smiley theme from '*broken/theme'");
        moxtel_themes_smiley_theme_probe();
    }
    EXPECT_EQ(find("Broken"), nullptr);
    ASSERT_NE(find("Mine"), nullptr);
    EXPECT_EQ(find("Mine")->list, nullptr) << "only the current theme holds smileys";
    EXPECT_STREQ(current_smiley_theme->name, "Default") << "probing keeps the current theme";

    // No probe is needed here: the one above already put the theme in the list, and setting the
    // preference loads its smileys.
    corvax_prefs_set_string("/moxtel/smileys/theme", "Mine");
    drain();
    EXPECT_STREQ(current_smiley_theme->name, "Mine");
    EXPECT_EQ(find("Default")->list, nullptr) << "the earlier theme's smileys are released";
    corvax_prefs_set_string("/moxtel/smileys/theme", "Nonesuch");
    EXPECT_STREQ(current_smiley_theme->name, "Mine") << "an unknown name changes nothing";
}

TEST_F(Themes, OpenAndNewConversationsFollowAChangeOfTheme)
{
    make_theme("mine", kMine, {"x.png"});
    use("Mine");
    GtkWidget *history = pane(conv)->imhtml, *input = pane(conv)->entry;
    EXPECT_TRUE(recognises(history, ":x"));
    EXPECT_TRUE(recognises(input, ":x"));
    EXPECT_FALSE(recognises(history, ":)")) << "the old theme's smileys went from the view";
    // The current theme has no ":)", so that part stays text and just ":x" becomes a picture.
    receive(me, "bruno@ostrel.test", ":x and :)");
    EXPECT_EQ(anchors_in(history), 1);

    // This conversation is opened after the change, so it has to take up the theme when it is
    // created, not through the update of open views.
    CorvaxConversation *other = open_im("chen@ostrel.test");
    EXPECT_TRUE(recognises(pane(other)->imhtml, ":x")) << "a new conversation gets the theme";

    use("Default");
    EXPECT_FALSE(recognises(history, ":x"));
    EXPECT_TRUE(recognises(input, ":)"));
    // The message from before is not drawn again: the ":x" picture stays, and its ":)" remains
    // text although the theme now knows it.
    EXPECT_EQ(anchors_in(history), 1) << "what is shown keeps its picture";
}

TEST_F(Themes, AVanishedCurrentThemeGivesWayToTheNextWhichIsLoaded)
{
    make_theme("mine", kMine, {"x.png"});
    use("Mine");
    receive(me, "bruno@ostrel.test", ":x");
    // Works out the expected successor before the probe changes the list: the theme after the
    // current one, or the first in the list if the current one is last. The name is copied, so it
    // does not depend on the theme staying in memory.
    GSList *at = g_slist_find(smiley_themes, current_smiley_theme);
    ASSERT_NE(at, nullptr);
    const std::string next = at->next != nullptr ? static_cast<struct smiley_theme *>(at->next->data)->name
                                                 : static_cast<struct smiley_theme *>(smiley_themes->data)->name;
    // The theme file alone is deleted; the folder and its picture stay. That is enough for the
    // probe to count the theme as gone.
    g_unlink((user_smileys_dir() + "/mine/theme").c_str());
    moxtel_themes_smiley_theme_probe();
    EXPECT_EQ(find("Mine"), nullptr);
    ASSERT_NE(current_smiley_theme, nullptr);
    EXPECT_EQ(current_smiley_theme->name, next);
    EXPECT_NE(current_smiley_theme->list, nullptr) << "the new current theme offers its smileys";
    EXPECT_FALSE(recognises(pane(conv)->imhtml, ":x"));
    receive(me, "bruno@ostrel.test", ":x again");
    EXPECT_EQ(anchors_in(pane(conv)->imhtml), 1) << "the old picture stays; the new text is text";
}

TEST_F(Themes, OnlyTheMembersOwnThemesAreRemoved)
{
    ASSERT_NE(find("Default"), nullptr);
    // Copied, so that the path stays valid whatever the removal does to the theme in the list.
    const std::string installed = find("Default")->path;
    {
        ExpectLog refused("gtkthemes", LogLevel::Warning, "Not removing *: it is no theme of the member's");
        moxtel_themes_remove_smiley_theme(installed.c_str());
    }
    EXPECT_TRUE(g_file_test(installed.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_NE(find("Default"), nullptr);

    // A theme folder that is a link to elsewhere is not emptied either.
    ostrel_test::TempDir elsewhere;
    ostrel_test::write_file(elsewhere.file("theme"), kOther);
    ostrel_test::write_file(elsewhere.file("keep.txt"), "keep");
    // No theme has been made in this test so far, so the folder may not exist yet, and symlink
    // does not create missing parents.
    g_mkdir_with_parents(user_smileys_dir().c_str(), 0700);
    ASSERT_EQ(symlink(elsewhere.path().c_str(), (user_smileys_dir() + "/linked").c_str()), 0);
    // A linked theme is still found and listed; it is its removal that has to be refused. The path
    // lies under the member's folder, but a recursive delete through the link would take keep.txt
    // elsewhere with it.
    moxtel_themes_smiley_theme_probe();
    ASSERT_NE(find("Other"), nullptr);
    {
        ExpectLog refused("gtkthemes", LogLevel::Warning, "Not removing *: it is no theme of the member's");
        moxtel_themes_remove_smiley_theme((user_smileys_dir() + "/linked/theme").c_str());
    }
    EXPECT_TRUE(g_file_test(elsewhere.file("keep.txt").c_str(), G_FILE_TEST_EXISTS));

    // The path is in the member's folder but nothing is there, so there is nothing to remove.
    moxtel_themes_remove_smiley_theme((user_smileys_dir() + "/nothing/theme").c_str());

    make_theme("mine", kMine, {"x.png"});
    // Made current first, so that the removal also has to choose a successor.
    use("Mine");
    moxtel_themes_remove_smiley_theme((user_smileys_dir() + "/mine/theme").c_str());
    EXPECT_FALSE(g_file_test((user_smileys_dir() + "/mine").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(find("Mine"), nullptr);
    ASSERT_NE(current_smiley_theme, nullptr) << "the next theme took over";
    // The preference has to move on as well, or it would still name the theme just removed.
    EXPECT_STREQ(corvax_prefs_get_string("/moxtel/smileys/theme"), current_smiley_theme->name);
    EXPECT_NE(current_smiley_theme->list, nullptr);
}

TEST_F(Themes, TheSectionForAProtocolFallsBackToTheLastDefault)
{
    // The order matters: [first] is not a default, and the two [default] sections carry different
    // shortcuts, so ":b" or ":d" tells which of them was taken.
    make_theme("sections",
               "Name=Sections\nDescription=d\nAuthor=a\n[first]\na.png :a\n[default]\nb.png :b\n"
               "[Loopback]\nc.png :c\n[default]\nd.png :d\n",
               {"a.png", "b.png", "c.png", "d.png"});
    use("Sections");
    // Gives the first shortcut of a list, or an empty string for an empty list, so that a missing
    // section shows up as a mismatch instead of a crash.
    auto first = [](GSList *l) {
        return l != nullptr ? std::string(static_cast<GtkIMHtmlSmiley *>(l->data)->smile) : std::string();
    };
    // Without a protocol the first section is taken, not a default one. A protocol with its own
    // section gets that, and an unknown one gets the later default, ":d".
    EXPECT_EQ(first(moxtel_themes_get_proto_smileys(nullptr)), ":a");
    EXPECT_EQ(first(moxtel_themes_get_proto_smileys(LOOPBACK_PROTOCOL_ID)), ":c");
    EXPECT_EQ(first(moxtel_themes_get_proto_smileys("vexo-unknown")), ":d");
    EXPECT_TRUE(recognises(pane(conv)->imhtml, ":c")) << "the protocol's section fills its views";

    // The folder is called "off" and the theme "none": it is the Name key that switches smileys
    // off. The theme is still loaded like any other, as its list shows.
    make_theme("off", "Name=none\nDescription=d\nAuthor=a\n[default]\nx.png :x\n", {"x.png"});
    EXPECT_FALSE(moxtel_themes_smileys_disabled());
    use("none");
    EXPECT_TRUE(moxtel_themes_smileys_disabled());
    EXPECT_NE(current_smiley_theme->list, nullptr);
}

TEST_F(Themes, OfTwoThemesWithOneNameTheMostRecentlyFoundIsTaken)
{
    make_theme("one", "Name=Same\nDescription=one\nAuthor=a\n[default]\nx.png :x\n", {"x.png"});
    make_theme("two", "Name=Same\nDescription=two\nAuthor=a\n[default]\ny.png :y\n", {"y.png"});
    use("Same");
    // Which folder is found first depends on the order the system lists them in, so the test
    // expects neither "one" nor "two" but the entry nearest the front of the list.
    struct smiley_theme *front = nullptr;
    for (GSList *l = smiley_themes; l != nullptr && front == nullptr; l = l->next)
        if (g_strcmp0(static_cast<struct smiley_theme *>(l->data)->name, "Same") == 0)
            front = static_cast<struct smiley_theme *>(l->data);
    EXPECT_EQ(current_smiley_theme, front);
}

TEST_F(Themes, LoadingTheCurrentThemeAgainReadsNothing)
{
    const std::string path = make_theme("mine", kMine, {"x.png"});
    use("Mine");
    // The file changes on disk after it was loaded. Had the next call read it again, the name
    // would be "Edited" and ":z" would have replaced ":x".
    ostrel_test::write_file(path, "Name=Edited\nDescription=d\nAuthor=a\n[default]\nx.png :z\n");
    moxtel_themes_load_smiley_theme(path.c_str(), TRUE);
    EXPECT_STREQ(current_smiley_theme->name, "Mine");
    EXPECT_TRUE(recognises(pane(conv)->imhtml, ":x"));
}

} // namespace

/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Links in the rich-text views: what each scheme opens, what asks first, and what never runs.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <corvax/conversation.h>
#include <corvax/util.h>

#include "debug_recorder.h"
#include "gtkconv.h"
#include "gtkimhtml.h"
#include "gtkprefs.h"
#include "platform/opener.h"
#include "prefs_env.h"
#include "testsupport.h"

using namespace prefs_test;

namespace {

// Copies the opener's record into strings that compare by value. A null list and an empty one both
// give an empty vector.
std::vector<std::string> recorded()
{
    std::vector<std::string> out;
    const gchar *const *r = plat_opener_recorded_for_testing();
    for (; r != nullptr && *r != nullptr; r++)
        out.emplace_back(*r);
    return out;
}

std::string file_uri(const std::string &path)
{
    // GLib needs an absolute path here and returns a buffer the caller frees, so the text is
    // copied before that.
    gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri;
    g_free(uri);
    return out;
}

// Each test clicks through click(), settles any question through answer(), and then judges the
// outcome by recorded(). The view stands alone, outside any conversation.
class Links : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = gtk_imhtml_new(nullptr, nullptr);
        // The view is never packed into a container, so the fixture takes its floating reference
        // and drops it in TearDown.
        g_object_ref_sink(view);
        plat_opener_record_for_testing(TRUE);
    }
    void TearDown() override
    {
        plat_opener_record_for_testing(FALSE);
        g_object_unref(view);
        // A question left open by a failed test would be counted by the next test's answer(),
        // which accepts exactly one.
        for (GtkWidget *q : windows_titled("Ostrel"))
            gtk_widget_destroy(q);
        drain();
    }
    void click(GtkWidget *on, const std::string &url)
    {
        // Emitting the signal directly needs no link text in the view. Draining afterwards lets a
        // question window appear before anything is checked.
        g_signal_emit_by_name(on, "url_clicked", url.c_str());
        drain();
    }
    // Answers the question a click raised; false when there was none.
    bool answer(const char *with)
    {
        std::vector<GtkWidget *> asked = windows_titled("Ostrel");
        // Two questions count as a failure too, so a link that asks twice is caught.
        if (asked.size() != 1)
            return false;
        gtk_button_clicked(GTK_BUTTON(button(asked[0], with)));
        drain();
        return true;
    }
    GtkWidget *view = nullptr;
};

TEST_F(Links, EachSchemeOpensAtOnceOrAfterAskingOrNotAtAll)
{
    ostrel_test::TempDir dir;
    std::string notes = dir.file("notes.txt");
    ostrel_test::write_file(notes, "hello");
    std::string script = dir.file("run.sh");
    ostrel_test::write_file(script, "#!/bin/sh\n");
    // The execute bit is what sets run.sh apart from notes.txt as a program.
    g_chmod(script.c_str(), 0755);
    std::string entry = dir.file("app.desktop");
    ostrel_test::write_file(entry, "[Desktop Entry]\n");
    // The script and the desktop entry share this directory, so one URI is the expected result for
    // both.
    std::string folder = file_uri(dir.path());

    struct Case {
        std::string url;
        bool asks;
        std::string opened; // "" for nothing
    } cases[] = {
        {"http://example.org/a?b=c", false, "http://example.org/a?b=c"},
        {"https://example.org/", false, "https://example.org/"},
        {"mailto:bo@example.org", false, "mailto:bo@example.org"},
        {"xmpp:bo@example.org", false, "xmpp:bo@example.org"},
        {"ftp://files.example.org/x", true, "ftp://files.example.org/x"},
        {"webcal://cal.example.org/x", true, "webcal://cal.example.org/x"},
        {file_uri(notes), true, file_uri(notes)},
        // A program or a desktop entry is never started: its folder opens instead.
        {file_uri(script), true, folder},
        {file_uri(entry), true, folder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        click(view, c.url);
        if (c.asks) {
            // Nothing may reach the opener while the question is still waiting.
            EXPECT_TRUE(recorded().empty());
            ASSERT_TRUE(answer("Open"));
        } else {
            EXPECT_FALSE(answer("Open"));
        }
        // Comparing the whole list also catches a link that is opened twice.
        EXPECT_EQ(recorded(), std::vector<std::string>{c.opened});
        // Restarting the recording empties it; otherwise the second case would still find the
        // first case's URL.
        plat_opener_record_for_testing(FALSE);
        plat_opener_record_for_testing(TRUE);
    }

    // Cancel keeps the file closed.
    click(view, file_uri(notes));
    ASSERT_TRUE(answer("Cancel"));
    EXPECT_TRUE(recorded().empty());
}

TEST_F(Links, TheProgramsOwnLinksOpenItsWindows)
{
    EXPECT_EQ(gtk_imhtml_is_protocol("open://prefs"), 7);
    click(view, "open://prefs");
    ASSERT_NE(moxtel_prefs_get_window(), nullptr);
    // The window must be gone first, or the null check below could not show that the unknown name
    // opened nothing.
    gtk_widget_destroy(moxtel_prefs_get_window());
    click(view, "open://elsewhere");
    EXPECT_EQ(moxtel_prefs_get_window(), nullptr);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(Links, SoundLinksPlayOnlyTheSoundFoldersInConversations)
{
    CorvaxAccount *account = new_account("ava@links.test/");
    CorvaxConversation *conv = corvax_conversation_new(CORVAX_CONV_TYPE_IM, account, "bo@links.test");
    drain();
    auto *gtkconv = static_cast<MoxtelConversation *>(conv->ui_data);
    ASSERT_NE(gtkconv, nullptr);
    ostrel_test::TempDir dir;
    std::string elsewhere = dir.file("x.wav");
    // The file exists, so a refusal cannot be put down to a missing file.
    ostrel_test::write_file(elsewhere, "RIFF");
    std::string installed = std::string(wcorvax_install_dir()) + "/sounds/corvax/alert.wav";
    // Without this file the one case that plays would fail for a reason unrelated to the folder
    // rule.
    ASSERT_TRUE(g_file_test(installed.c_str(), G_FILE_TEST_EXISTS));
    // A path that starts in the sound folder and climbs out of it.
    std::string sneaky = std::string(wcorvax_install_dir()) + "/sounds" +
                         "/../../../../../../../../../../../.." + elsewhere;
    // The climbing path may hold more ".." steps than needed, because the parent of the root is
    // the root itself.
    struct Case {
        GtkWidget *on;
        std::string file;
        bool plays;
    } cases[] = {
        {gtkconv->imhtml, installed, true},
        {gtkconv->imhtml, elsewhere, false},
        {gtkconv->imhtml, sneaky, false},
        {gtkconv->imhtml, "/etc/hostname", false},
        {view, installed, false}, // a view without a conversation
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh recorder for each case keeps earlier "Playing" lines out of the count.
        ostrel_test::DebugRecorder log;
        click(c.on, "audio://" + c.file);
        int playing = 0;
        // rfind with position 0 matches only at the start of a line, and each match adds one.
        for (const std::string &line : log.of("sound", 0))
            playing += line.rfind("Playing ", 0) == 0;
        EXPECT_EQ(playing, c.plays ? 1 : 0);
    }
    // The conversation belongs to the account, so it goes first.
    corvax_conversation_destroy(conv);
    corvax_accounts_delete(account);
    drain();
}

} // namespace

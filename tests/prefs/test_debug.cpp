/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The debug window: lines of the core and the toolkit, the level and expression filters,
// highlighting, pausing and saving.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <sys/stat.h>

#include <corvax/debug.h>
#include <corvax/prefs.h>

#include "gtkdebug.h"
#include "gtkimhtml.h"
#include "gtkrequest-private.h"
#include "prefs_env.h"
#include "testsupport.h"

using namespace prefs_test;

namespace {

// Drives the debug window through its widgets and the /moxtel/debug preferences, and reads the
// outcome back as the plain text of the view. The parts function collects the widgets by type and
// position, and the fixture keeps them in p for its helpers. Those pointers are good while that
// one window lives, so a test that closes and reopens it has to call parts again. SetUp puts the
// filter preferences back to neutral before it shows the window, since the core and its
// preferences are shared by the tests of the process. The helpers that change something drain the
// main loop, so that the window has caught up before its text is read.
struct DebugParts {
    GtkWidget *window, *view, *pause, *filter, *entry, *level;
};

// The two toggles look alike by type and are told apart by their order in the toolbar: pause
// first, filter second. Without a window every member is null, and a toggle that is not found is
// null too.
DebugParts parts()
{
    DebugParts p{};
    p.window = moxtel_debug_get_window();
    if (p.window == nullptr)
        return p;
    p.view = find_first(p.window, GTK_TYPE_IMHTML);
    auto toggles = find_all(p.window, GTK_TYPE_TOGGLE_TOOL_BUTTON);
    p.pause = toggles.size() > 0 ? toggles[0] : nullptr;
    p.filter = toggles.size() > 1 ? toggles[1] : nullptr;
    p.entry = find_first(p.window, GTK_TYPE_ENTRY);
    p.level = find_first(p.window, GTK_TYPE_COMBO_BOX);
    return p;
}

class Debug : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvax_prefs_set_int("/moxtel/debug/filterlevel", 0);
        corvax_prefs_set_string("/moxtel/debug/regex", "");
        corvax_prefs_set_bool("/moxtel/debug/filter", FALSE);
        corvax_prefs_set_bool("/moxtel/debug/invert", FALSE);
        corvax_prefs_set_bool("/moxtel/debug/highlight", FALSE);
        moxtel_debug_window_show();
        drain();
        p = parts();
        // Fatal, because the helpers pass these pointers to GTK unchecked. The filter is the
        // second toggle, so finding it means that pause was found as well.
        ASSERT_NE(p.window, nullptr);
        ASSERT_NE(p.filter, nullptr);
        // Each test starts on an empty view, so the first character the next test looks at belongs
        // to its own line.
        clear();
    }
    void TearDown() override
    {
        moxtel_debug_window_hide();
        drain();
    }
    void clear()
    {
        // Tool buttons are picked by their order: index 1 clears, and index 0, pressed by the
        // saving test, saves. A new button in front of them would shift both.
        g_signal_emit_by_name(find_all(p.window, GTK_TYPE_TOOL_BUTTON)[1], "clicked");
        drain();
    }
    std::string text() { return view_text(p.view); }
    void set_expression(const char *expr)
    {
        // GTK leaves the entry alone when it already holds this text, so no change is signalled
        // then.
        gtk_entry_set_text(GTK_ENTRY(p.entry), expr);
        drain();
    }
    void press_filter(bool on)
    {
        // Sets the state instead of flipping it, so asking for the state the button is already in
        // changes nothing.
        gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(p.filter), on);
        drain();
    }
    DebugParts p;
};

bool contains(const std::string &hay, const std::string &needle)
{
    return hay.find(needle) != std::string::npos;
}

// The highlighted stretches of the view, in order, joined by "|".
std::string highlighted(GtkWidget *view)
{
    GtkTextBuffer *buffer = GTK_IMHTML(view)->text_buffer;
    // The name has to be the one the view uses for its marks: with a null tag the loop below would
    // stop at the toggles of every tag.
    GtkTextTag *tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "regex");
    std::string out;
    GtkTextIter it;
    gtk_text_buffer_get_start_iter(buffer, &it);
    // A toggle is a place where the tag starts or ends. The search looks strictly beyond the
    // iterator, so each round moves forward and the loop ends.
    while (gtk_text_iter_forward_to_tag_toggle(&it, tag)) {
        if (!gtk_text_iter_begins_tag(&it, tag))
            continue;
        GtkTextIter end = it;
        // From the start of a stretch the next toggle is its end. With both n of banana marked the
        // result is "n|n"; two marks that touch would come out as one stretch.
        gtk_text_iter_forward_to_tag_toggle(&end, tag);
        gchar *s = gtk_text_iter_get_text(&it, &end);
        if (!out.empty())
            out += "|";
        out += s;
        g_free(s);
        it = end;
    }
    return out;
}

TEST_F(Debug, CoreAndToolkitLinesAreShownWithTheirCategory)
{
    // The brackets and the ampersand must appear as typed, so the line has to be escaped on its
    // way into a view that understands markup.
    corvax_debug_info("account", "signed <on> & ready\n");
    g_log("Gtk", G_LOG_LEVEL_MESSAGE, "a toolkit note");
    drain();
    std::string t = text();
    EXPECT_TRUE(contains(t, "account: signed <on> & ready")) << t;
    EXPECT_TRUE(contains(t, "Gtk: a toolkit note")) << t;
    EXPECT_EQ(t[0], '(');
}

TEST_F(Debug, AWarningRaisedWhileALineIsShownDoesNotRecurse)
{
    // A handler that makes the toolkit complain about every line it is shown.
    GtkTextBuffer *buffer = GTK_IMHTML(p.view)->text_buffer;
    // Showing a line changes the buffer, the handler then logs a Gtk warning, and showing that one
    // would change the buffer again, without end if nothing broke the circle. The plus turns the
    // lambda into a plain function pointer, which G_CALLBACK can cast.
    gulong id = g_signal_connect(buffer, "changed", G_CALLBACK(+[](GtkTextBuffer *, gpointer) {
                                     g_log("Gtk", G_LOG_LEVEL_WARNING, "complaint");
                                 }),
                                 nullptr);
    {
        ostrel_test::ExpectLog complaint("Gtk", ostrel_test::LogLevel::Warning, "complaint",
                                         ostrel_test::ExpectLog::Optional);
        corvax_debug_info("test", "the line\n");
        drain();
        // Disconnected while the expectation still stands, since hiding or clearing later could
        // change the buffer and raise the complaint outside it.
        g_signal_handler_disconnect(buffer, id);
    }
    EXPECT_TRUE(contains(text(), "test: the line"));
}

TEST_F(Debug, LevelFilterAndPauseKeepLinesForLater)
{
    // The index in the level box is also the value of the preference: at 3 an info line is hidden,
    // and back at 0 it appears although it was logged in between.
    gtk_combo_box_set_active(GTK_COMBO_BOX(p.level), 3);
    drain();
    EXPECT_EQ(corvax_prefs_get_int("/moxtel/debug/filterlevel"), 3);
    corvax_debug_info("test", "an info line\n");
    drain();
    EXPECT_FALSE(contains(text(), "an info line"));
    // The other direction: here the preference changes and the box has to follow.
    corvax_prefs_set_int("/moxtel/debug/filterlevel", 0);
    drain();
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(p.level)), 0);
    EXPECT_TRUE(contains(text(), "an info line"));

    // Pausing delays lines and does not drop them, so the one logged now must turn up after the
    // release.
    gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(p.pause), TRUE);
    corvax_debug_misc("test", "while paused\n");
    drain();
    EXPECT_FALSE(contains(text(), "while paused"));
    gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(p.pause), FALSE);
    drain();
    EXPECT_TRUE(contains(text(), "while paused"));
}

TEST_F(Debug, TheExpressionColoursTheEntryAndGatesTheFilter)
{
    EXPECT_FALSE(GTK_WIDGET_IS_SENSITIVE(p.filter));
    // The unclosed group does not compile as an expression, so the filter stays out of reach until
    // the text is "ab".
    set_expression("ab(");
    EXPECT_FALSE(GTK_WIDGET_IS_SENSITIVE(p.filter));
    // GDK colours have 16 bits a channel. A bad expression has full red and a weaker green, 0xFFFF
    // over 0xAFFF, and a good one has the two swapped.
    EXPECT_EQ(gtk_widget_get_style(p.entry)->base[GTK_STATE_NORMAL].red, 0xFFFF);
    EXPECT_EQ(gtk_widget_get_style(p.entry)->base[GTK_STATE_NORMAL].green, 0xAFFF);
    set_expression("ab");
    EXPECT_TRUE(GTK_WIDGET_IS_SENSITIVE(p.filter));
    EXPECT_EQ(gtk_widget_get_style(p.entry)->base[GTK_STATE_NORMAL].red, 0xAFFF);
    EXPECT_EQ(gtk_widget_get_style(p.entry)->base[GTK_STATE_NORMAL].green, 0xFFFF);

    // Enter switches the filter on; typing again switches it off.
    GdkEventKey key{};
    key.type = GDK_KEY_RELEASE;
    key.keyval = GDK_Return;
    gboolean handled = FALSE;
    // Emitted by hand, so the entry needs no keyboard focus.
    g_signal_emit_by_name(p.entry, "key-release-event", &key, &handled);
    EXPECT_TRUE(gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(p.filter)));
    EXPECT_TRUE(corvax_prefs_get_bool("/moxtel/debug/filter"));
    set_expression("abc");
    EXPECT_FALSE(gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(p.filter)));

    // The expression is stored five seconds after the first change.
    EXPECT_STREQ(corvax_prefs_get_string("/moxtel/debug/regex"), "");
    // Moves the virtual clock by 5000 ms, so the test does not really wait. What is stored is the
    // text at that moment, abc, and not the ab( that was typed first.
    drain(5000);
    EXPECT_STREQ(corvax_prefs_get_string("/moxtel/debug/regex"), "abc");
}

TEST_F(Debug, FilterInversionAndHighlighting)
{
    // Logged once, before any filter is on, so that all cases work on the same three lines.
    corvax_debug_info("test", "apple pie\n");
    corvax_debug_info("test", "banana split\n");
    corvax_debug_info("test", "aaa\n");
    drain();
    // The shown and hidden texts are pieces of lines that must or must not be in the view. The
    // marks are what highlighted returns: b(a)n(a) matches bana in banana and marks its two
    // groups, giving a|a. Null leaves the marks unchecked.
    struct Case {
        const char *expr;
        bool invert, highlight;
        std::vector<std::string> shown, hidden;
        const char *marks;
    } cases[] = {
        {"pie", false, false, {"apple pie"}, {"banana", "aaa"}, ""},
        {"pie", true, false, {"banana", "aaa"}, {"apple pie"}, ""},
        // Without groups the whole match is marked, every match of the line.
        {"n", false, true, {"banana"}, {"apple"}, "n|n"},
        // With groups, the groups are.
        {"b(a)n(a)", false, true, {"banana"}, {"apple"}, "a|a"},
        {"(a)p", false, true, {"apple"}, {"banana"}, "a"},
        // Inverted, nothing is marked.
        {"n", true, true, {"apple", "aaa"}, {"banana"}, ""},
        // An expression that matches nothing at every place still ends.
        {"z*", false, true, {"apple", "banana", "aaa"}, {}, ""},
        {"a*", false, true, {"aaa"}, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expr);
        corvax_prefs_set_bool("/moxtel/debug/invert", c.invert);
        corvax_prefs_set_bool("/moxtel/debug/highlight", c.highlight);
        // Typing switches the filter off, so the expression is set first and the filter is pressed
        // after it.
        set_expression(c.expr);
        press_filter(true);
        std::string t = text();
        for (const std::string &s : c.shown)
            EXPECT_TRUE(contains(t, s)) << t;
        for (const std::string &s : c.hidden)
            EXPECT_FALSE(contains(t, s)) << t;
        if (c.marks != nullptr) {
            EXPECT_EQ(highlighted(p.view), c.marks);
        }
        press_filter(false);
        // With the filter off the lines are back, so filtering hides them and the next case finds
        // the full set.
        EXPECT_TRUE(contains(text(), "banana"));
    }
}

TEST_F(Debug, SavingWritesTheHeaderAndThePlainTextForTheMemberOnly)
{
    ostrel_test::TempDir dir;
    std::string target = dir.file("log.txt");
    // The markup in the message itself has to reach the file as typed, while the font tags used to
    // format the view must not.
    corvax_debug_info("test", "<b>saved</b> line\n");
    drain();
    g_signal_emit_by_name(find_all(p.window, GTK_TYPE_TOOL_BUTTON)[0], "clicked");
    drain();
    auto choosers = windows_titled("Save Debug Log");
    ASSERT_EQ(choosers.size(), 1u);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(choosers[0]), dir.path().c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(choosers[0]), "log.txt");
    // The chooser takes up the folder and the name in its own time, so the test waits until it
    // reports the target before it accepts.
    ostrel_test::run_until([&] {
        gchar *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(choosers[0]));
        bool same = f != nullptr && target == f;
        g_free(f);
        return same;
    });
    gtk_dialog_response(GTK_DIALOG(choosers[0]), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(ostrel_test::run_until([&] { return g_file_test(target.c_str(), G_FILE_TEST_EXISTS); }));
    std::string saved = ostrel_test::read_file(target);
    // Searching backwards from position 0 can match only at the very start, so this checks what
    // the file begins with.
    EXPECT_EQ(saved.rfind("Moxtel Debug Log : ", 0), 0u) << saved;
    EXPECT_TRUE(contains(saved, "test: <b>saved</b> line")) << saved;
    EXPECT_FALSE(contains(saved, "<font")) << saved;
    struct stat st;
    // Of the mode only the permission bits are compared: 0600 lets the owner read and write and
    // gives group and others nothing.
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Debug, ThePreferenceOpensAndClosesTheWindowAfterTheCurrentEvent)
{
    Watch w(p.window);
    corvax_prefs_set_bool("/moxtel/debug/enabled", FALSE);
    // Still there, because closing waits for the main loop; code running in one of the window's
    // own handlers can thus change the preference without losing the window under it.
    EXPECT_TRUE(w.alive());
    drain();
    EXPECT_FALSE(w.alive());
    EXPECT_FALSE(moxtel_debug_is_enabled());
    corvax_debug_info("test", "nobody sees this\n");
    corvax_prefs_set_bool("/moxtel/debug/enabled", TRUE);
    drain();
    ASSERT_NE(moxtel_debug_get_window(), nullptr);
    // The old widgets went with their window, so p has to be filled again before text reads from
    // it.
    p = parts();
    EXPECT_FALSE(contains(text(), "nobody sees this"));
    // Closing the window clears the preference.
    Watch again(p.window);
    ostrel_test::close_by_window_manager(p.window);
    drain();
    EXPECT_FALSE(again.alive());
    EXPECT_FALSE(corvax_prefs_get_bool("/moxtel/debug/enabled"));
    // Opens the window once more, so that TearDown finds one to hide as after the other tests.
    moxtel_debug_window_show();
    drain();
    p = parts();
}

TEST_F(Debug, Picture)
{
    corvax_debug_misc("account", "a misc line\n");
    corvax_debug_info("xmpp", "connected to the server\n");
    {
        ostrel_test::ExpectLog w("blist", ostrel_test::LogLevel::Warning, "a warning line");
        corvax_debug_warning("blist", "a warning line\n");
    }
    corvax_prefs_set_bool("/moxtel/debug/highlight", TRUE);
    // The group takes part only where server matches; a match of misc leaves it unset, so the
    // picture covers both ways of marking.
    set_expression("(server)|misc");
    press_filter(true);
    gtk_window_resize(GTK_WINDOW(p.window), 640, 300);
    EXPECT_NE(save_picture(p.window, "prefs-debug-window"), "");
}

} // namespace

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
// The saved statuses: the window that lists them, the editor of one, the chooser other
// windows embed, and the status selector's rows that open them.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>

#include <cstring>
#include <utility>

#include <corvax/account.h>
#include <corvax/prefs.h>
#include <corvax/savedstatus.h>
#include <corvax/status.h>
#include <corvax/util.h>

#include "friends_util.h"
#include "gtkimhtml.h"
#include "gtksavedstatuses.h"
#include "gtkstatusbox.h"
#include "testsupport.h"

using namespace friends_test;
using ostrel_test::ExpectLog;
using ostrel_test::LogLevel;

namespace
{

// The new status joins the global list of saved statuses, which owns it; the pointer returned is
// borrowed. A null message means none.
CorvaxSavedStatus *titled(const char *title, CorvaxStatusPrimitive type, const char *message)
{
    CorvaxSavedStatus *s = corvax_savedstatus_new(title, type);
    corvax_savedstatus_set_message(s, message);
    return s;
}

// Makes an untitled Available without a message the current status. An existing one is reused, so
// calling this before and after each test does not pile up copies.
void use_plain_available()
{
    CorvaxSavedStatus *plain =
        corvax_savedstatus_find_transient_by_type_and_message(CORVAX_STATUS_AVAILABLE, nullptr);
    corvax_savedstatus_activate(
        plain != nullptr ? plain : corvax_savedstatus_new(nullptr, CORVAX_STATUS_AVAILABLE));
}

// Looked up anew at every call, so a null result tells that the window is closed, and no pointer
// to a destroyed window is kept.
GtkWidget *manager()
{
    std::vector<GtkWidget *> d = dialogs("Saved Statuses");
    return d.empty() ? nullptr : d[0];
}

std::vector<GtkWidget *> editors()
{
    return dialogs("Status");
}

// The manager has to be open. Callers fetch the list again instead of keeping it, since reopening
// the window makes a new one.
GtkTreeView *manager_list()
{
    return GTK_TREE_VIEW(widgets_of(manager(), GTK_TYPE_TREE_VIEW).at(0));
}

// The rows of the manager as "title|type|message".
std::vector<std::string> manager_rows()
{
    // Rows come in the order of the model, so comparing the result checks the sorting too. A null
    // column becomes empty text: Gym, which has no message, reads "Gym|Extended away|".
    std::vector<std::string> out;
    GtkTreeModel *model = gtk_tree_view_get_model(manager_list());
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        gchar *t = nullptr, *y = nullptr, *m = nullptr;
        // The model hands out copies of its strings, to be freed for each row.
        gtk_tree_model_get(model, &iter, 0, &t, 1, &y, 2, &m, -1);
        out.push_back(std::string(t ? t : "") + "|" + (y ? y : "") + "|" + (m ? m : ""));
        g_free(t);
        g_free(y);
        g_free(m);
    }
    return out;
}

// Replaces the selection instead of adding to it. A title that is not in the list is passed over
// silently. The final drain() lets the buttons follow the new selection before they are read.
void select_titles(std::initializer_list<const char *> titles)
{
    GtkTreeSelection *sel = gtk_tree_view_get_selection(manager_list());
    gtk_tree_selection_unselect_all(sel);
    GtkTreeModel *model = gtk_tree_view_get_model(manager_list());
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        gchar *t = nullptr;
        gtk_tree_model_get(model, &iter, 0, &t, -1);
        for (const char *want : titles)
            if (g_strcmp0(t, want) == 0)
                gtk_tree_selection_select_iter(sel, &iter);
        g_free(t);
    }
    drain();
}

// Use, Modify, Delete as sensitive or not, e.g. "UM-".
std::string manager_buttons()
{
    std::string s;
    for (auto [label, mark] :
         {std::pair{"_Use", 'U'}, std::pair{"moxtel-modify", 'M'}, std::pair{"gtk-delete", 'D'}}) {
        GtkWidget *w = button_labelled(manager(), label);
        // A missing button gives '?', which keeps it apart from a greyed one, '-'.
        s += w == nullptr ? '?' : gtk_widget_is_sensitive(w) ? mark : '-';
    }
    return s;
}

// The dialog (question or notice) whose text holds the words.
GtkWidget *dialog_saying(const char *words)
{
    // A part of the text is enough and the first match wins, so the words passed in should fit one
    // open dialog only.
    for (GtkWidget *d : dialogs())
        if (label_texts(d).find(words) != std::string::npos)
            return d;
    return nullptr;
}

// A light handle on an open editor window. The fields are searched for at each use by widget type,
// taking the first of its kind, so another entry or combo box placed ahead of them in the window
// would be picked instead. Once the editor closes, the handle must not be used.
struct Editor {
    GtkWidget *window;
    GtkEntry *title() { return GTK_ENTRY(widgets_of(window, GTK_TYPE_ENTRY).at(0)); }
    GtkComboBox *type() { return GTK_COMBO_BOX(widgets_of(window, GTK_TYPE_COMBO_BOX).at(0)); }
    GtkWidget *message() { return widgets_of(window, GTK_TYPE_IMHTML).at(0); }
    void set_message(const char *markup)
    {
        // Appending adds to the end, so the old message is cleared first.
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(message())), "", -1);
        gtk_imhtml_append_text(GTK_IMHTML(message()), markup, GtkIMHtmlOptions(0));
    }
    void fill(const char *t, CorvaxStatusPrimitive p, const char *markup)
    {
        gtk_entry_set_text(title(), t);
        // The rows start at primitive value 1: value 1 is row 0, value 2 is row 1. Value 0 would
        // give -1, which GTK takes as no selection.
        gtk_combo_box_set_active(type(), int(p) - 1);
        set_message(markup);
        drain();
    }
    bool press(const char *label) { return answer(window, label); }
};

Editor only_editor()
{
    // EXPECT is used because an ASSERT cannot return from a function with a result. With no editor
    // open the window is null, and callers that go on should check it.
    std::vector<GtkWidget *> e = editors();
    EXPECT_EQ(e.size(), 1u);
    return Editor{e.empty() ? nullptr : e[0]};
}

// Counts transient statuses as well as titled ones, so it shows whether a new one was made or an
// old one reused.
int saved_count()
{
    return int(g_list_length(corvax_savedstatuses_get_all()));
}

// Each test begins with one account, a plain Available in use and two titled statuses: Lunch,
// whose message has markup, and Gym, which has no message. The manager therefore starts with two
// rows, Gym before Lunch. Saved statuses are global and outlive a test, so every titled one that a
// test adds must be deleted by that test or named in TearDown.
class SavedStatusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        show_list();
        use_plain_available();
        acct = account("ava");
        lunch = titled("Lunch", CORVAX_STATUS_AWAY, "<b>Out</b> to lunch");
        gym = titled("Gym", CORVAX_STATUS_EXTENDED_AWAY, nullptr);
        drain();
    }
    void TearDown() override
    {
        // Windows go before the statuses they show.
        moxtel_status_window_hide();
        destroy_dialogs();
        // Switching back first means that none of the statuses deleted below is the current one.
        use_plain_available();
        // Deleted by title and not by pointer, because a test may have deleted or replaced lunch
        // or gym by now. Titles that the test never made are simply not there.
        for (const char *t : {"Lunch", "Gym", "Meeting", "Nap", "Dinner"})
            corvax_savedstatus_delete(t);
        wipe();
    }

    CorvaxAccount *acct = nullptr;
    // The global list owns both. A test that deletes one leaves its pointer stale.
    CorvaxSavedStatus *lunch = nullptr, *gym = nullptr;
};

} // namespace

TEST_F(SavedStatusTest, TheWindowListsTitledStatusesAndGuardsTheCurrentOne)
{
    moxtel_status_window_show();
    drain();
    ASSERT_NE(manager(), nullptr);
    std::vector<std::string> rows = {"Gym|Extended away|", "Lunch|Away|Out to lunch"};
    EXPECT_EQ(manager_rows(), rows) << "sorted by title, transient ones left out, markup removed";
    EXPECT_EQ(manager_buttons(), "---") << "nothing selected";

    corvax_savedstatus_activate(gym);
    drain();
    // Which buttons a selection allows, the current status being Gym.
    struct Case {
        std::initializer_list<const char *> selected;
        // Modify is allowed for any selection here, while Gym, the status in use, blocks Use and
        // Delete even when Lunch is selected with it.
        const char *buttons;
    } cases[] = {{{"Gym"}, "-M-"}, {{"Gym", "Lunch"}, "-M-"}, {{"Lunch"}, "UMD"}};
    for (const Case &c : cases) {
        select_titles(c.selected);
        EXPECT_EQ(manager_buttons(), c.buttons) << *c.selected.begin();
    }

    // A status added elsewhere shows at once; a second show presents the same window.
    titled("Nap", CORVAX_STATUS_AWAY, "zzz");
    drain();
    EXPECT_EQ(manager_rows().size(), 3u);
    // Comparing the pointers shows that the second call brought up the window already open instead
    // of replacing it.
    GtkWidget *first = manager();
    moxtel_status_window_show();
    EXPECT_EQ(dialogs("Saved Statuses").size(), 1u);
    EXPECT_EQ(manager(), first);
    select_titles({"Lunch"});
    screenshot("savedstatus-manager", manager());

    // The button applies the status to the account too and leaves the window open, unlike
    // activating a row further down.
    ASSERT_TRUE(answer(manager(), "_Use"));
    EXPECT_EQ(corvax_savedstatus_get_current(), lunch);
    EXPECT_STREQ(corvax_status_get_id(corvax_account_get_active_status(acct)), "away");
    EXPECT_EQ(manager_buttons(), "-M-") << "the status in use cannot be used or deleted";

    // Enter on a row uses it and closes the window.
    select_titles({"Gym"});
    GtkTreeModel *model = gtk_tree_view_get_model(manager_list());
    GtkTreeIter iter;
    gtk_tree_model_get_iter_first(model, &iter); // Gym sorts first
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    gtk_tree_view_row_activated(manager_list(), path, gtk_tree_view_get_column(manager_list(), 0));
    gtk_tree_path_free(path);
    drain();
    EXPECT_EQ(corvax_savedstatus_get_current(), gym);
    EXPECT_EQ(manager(), nullptr);
}

TEST_F(SavedStatusTest, TheWindowKeepsItsSizeAndSearchesTitles)
{
    // The sizes have to be stored before the window is shown, as it takes them when it is made.
    corvax_prefs_set_int("/moxtel/status/dialog/width", 640);
    corvax_prefs_set_int("/moxtel/status/dialog/height", 320);
    moxtel_status_window_show();
    // A size is granted by the window system some time after it is asked for, so the allocation is
    // polled.
    ASSERT_TRUE(ostrel_test::run_until(
        [] { return manager()->allocation.width == 640 && manager()->allocation.height == 320; }));
    gtk_window_resize(GTK_WINDOW(manager()), 700, 360);
    EXPECT_TRUE(ostrel_test::run_until(
        [] { return corvax_prefs_get_int("/moxtel/status/dialog/width") == 700; }));
    // No second wait: once the new width is stored, the height is expected to be there as well.
    EXPECT_EQ(corvax_prefs_get_int("/moxtel/status/dialog/height"), 360);

    // Type-ahead: the key anywhere in the title, case aside.
    GtkTreeViewSearchEqualFunc equal = gtk_tree_view_get_search_equal_func(manager_list());
    GtkTreeModel *model = gtk_tree_view_get_model(manager_list());
    int column = gtk_tree_view_get_search_column(manager_list());
    GtkTreeIter iter;
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, 1)); // Lunch
    struct Case {
        const char *key;
        // The title has to contain the key and not the reverse, so "ch" matches the end of Lunch
        // while "lunchtime" fails.
        bool match;
    } cases[] = {{"lu", true}, {"UNC", true}, {"ch", true}, {"gym", false}, {"lunchtime", false}};
    // GTK's search function returns FALSE for a match, hence the negation.
    for (const Case &c : cases)
        EXPECT_EQ(!equal(model, column, c.key, &iter, nullptr), c.match) << c.key;
}

TEST_F(SavedStatusTest, DeleteAsksAndSparesTheCurrentStatus)
{
    titled("Nap", CORVAX_STATUS_AWAY, nullptr);
    moxtel_status_window_show();
    drain();

    // With one status selected the question names it; with several it uses a general wording.
    select_titles({"Nap"});
    ASSERT_TRUE(answer(manager(), "gtk-delete"));
    GtkWidget *ask = dialog_saying("Are you sure you want to delete Nap?");
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(answer(ask, "Cancel"));
    EXPECT_NE(corvax_savedstatus_find("Nap"), nullptr);

    select_titles({"Nap", "Lunch"});
    ASSERT_TRUE(answer(manager(), "gtk-delete"));
    ask = dialog_saying("Are you sure you want to delete the selected saved statuses?");
    ASSERT_NE(ask, nullptr);
    // The status comes into use while the question is open: it is kept.
    corvax_savedstatus_activate(lunch);
    drain();
    ASSERT_TRUE(answer(ask, "Delete"));
    EXPECT_EQ(corvax_savedstatus_find("Nap"), nullptr);
    EXPECT_EQ(corvax_savedstatus_find("Lunch"), lunch);
    std::vector<std::string> rows = {"Gym|Extended away|", "Lunch|Away|Out to lunch"};
    EXPECT_EQ(manager_rows(), rows);

    // A question about several statuses goes with the window.
    titled("Nap", CORVAX_STATUS_AWAY, nullptr);
    drain();
    // Lunch is the current status by now, so Gym and Nap leave the Delete button enabled.
    select_titles({"Gym", "Nap"});
    ASSERT_TRUE(answer(manager(), "gtk-delete"));
    // Closing the window takes the open question with it and counts as no: Gym is still there
    // afterwards.
    moxtel_status_window_hide();
    drain();
    EXPECT_EQ(dialog_saying("Are you sure"), nullptr);
    EXPECT_NE(corvax_savedstatus_find("Gym"), nullptr);
}

TEST_F(SavedStatusTest, TheEditorSavesANewTitledStatus)
{
    moxtel_status_window_show();
    drain();
    ASSERT_TRUE(answer(manager(), "moxtel-add"));
    Editor e = only_editor();
    ASSERT_NE(e.window, nullptr);
    EXPECT_EQ(gtk_combo_box_get_active(e.type()), int(CORVAX_STATUS_AWAY) - 1) << "starts at away";
    GtkWidget *save = button_labelled(e.window, "gtk-save");
    GtkWidget *save_use = button_labelled(e.window, "Sa_ve & Use");
    ASSERT_NE(save, nullptr);
    // Both save buttons need a title, and a new editor has none. They become available once fill()
    // has set one and drained the loop.
    EXPECT_FALSE(gtk_widget_is_sensitive(save));
    EXPECT_FALSE(gtk_widget_is_sensitive(save_use));
    e.fill("Meeting", CORVAX_STATUS_UNAVAILABLE, "In a <i>meeting</i>");
    EXPECT_TRUE(gtk_widget_is_sensitive(save));
    EXPECT_TRUE(gtk_widget_is_sensitive(save_use));
    EXPECT_TRUE(gtk_widget_is_sensitive(button_labelled(e.window, "_Use")));
    screenshot("savedstatus-editor", e.window);

    // Save closes the editor and adds the status to the list without making it current.
    ASSERT_TRUE(e.press("gtk-save"));
    EXPECT_TRUE(editors().empty());
    CorvaxSavedStatus *meeting = corvax_savedstatus_find("Meeting");
    ASSERT_NE(meeting, nullptr);
    EXPECT_EQ(corvax_savedstatus_get_type(meeting), CORVAX_STATUS_UNAVAILABLE);
    ASSERT_NE(corvax_savedstatus_get_message(meeting), nullptr);
    // The message is read back from a rich text widget, which may write its tags in another way,
    // so just the word is looked for.
    EXPECT_NE(strstr(corvax_savedstatus_get_message(meeting), "meeting"), nullptr);
    EXPECT_NE(corvax_savedstatus_get_current(), meeting) << "Save alone does not use it";
    EXPECT_EQ(manager_rows().size(), 3u);

    // Kept in the user folder.
    corvax_savedstatuses_save_now();
    // The file can be read at once because the save above was forced and not left to a later
    // moment.
    gchar *path = g_build_filename(corvax_user_dir(), "status.xml", nullptr);
    gchar *xml = nullptr;
    ASSERT_TRUE(g_file_get_contents(path, &xml, nullptr, nullptr));
    EXPECT_NE(strstr(xml, "Meeting"), nullptr);
    g_free(xml);
    g_free(path);
}

// A title counts as taken when a different status has it. Keeping one's own title is no clash, and
// leaving it empty keeps the old one.
TEST_F(SavedStatusTest, TitlesStayUniqueWhateverTheButton)
{
    // Each case edits Lunch (or a new status) and presses one button.
    struct Case {
        bool edit;
        const char *title;
        const char *button;
        bool refused;
        const char *title_after; // Lunch's title afterwards
    } cases[] = {
        {false, "Gym", "gtk-save", true, "Lunch"},   {false, "Gym", "Sa_ve & Use", true, "Lunch"},
        {true, "Gym", "gtk-save", true, "Lunch"},    {true, "Gym", "_Use", true, "Lunch"},
        {true, "Lunch", "gtk-save", false, "Lunch"}, // its own title
        {true, "", "_Use", false, "Lunch"},          // an emptied title is kept
        {true, "Dinner", "_Use", false, "Dinner"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + c.button);
        // A new status is passed as null. Cases with `edit` set work on the same Lunch object each
        // time.
        moxtel_status_editor_show(c.edit, c.edit ? lunch : nullptr);
        Editor e = only_editor();
        gtk_entry_set_text(e.title(), c.title);
        drain();
        ASSERT_TRUE(e.press(c.button));
        GtkWidget *error = dialog_saying("Title already in use.  You must choose a unique title.");
        EXPECT_EQ(error != nullptr, c.refused);
        // A refusal leaves two windows, the error and the editor. Both are destroyed at the end of
        // the round, or only_editor() would find two editors in the next.
        EXPECT_EQ(editors().size(), c.refused ? 1u : 0u) << "a refused editor stays open";
        EXPECT_STREQ(corvax_savedstatus_get_title(lunch), c.title_after);
        // Gym must still be the same object: a refused title neither replaces nor renames it.
        EXPECT_EQ(corvax_savedstatus_find("Gym"), gym);
        destroy_dialogs();
        // Undoes the rename to Dinner; in the other cases it sets the title that Lunch already
        // has.
        corvax_savedstatus_set_title(lunch, "Lunch");
    }
}

// Use works without a title and then makes a transient status. The first round adds one; the
// second has the same type and message and finds it again, so the count is `before` + 1 in both.
TEST_F(SavedStatusTest, UseFromANewEditorReusesATransientStatus)
{
    int before = saved_count();
    for (int round = 0; round < 2; round++) {
        moxtel_status_editor_show(FALSE, nullptr);
        Editor e = only_editor();
        e.fill("", CORVAX_STATUS_AWAY, "Back soon");
        ASSERT_TRUE(e.press("_Use"));
        CorvaxSavedStatus *current = corvax_savedstatus_get_current();
        EXPECT_TRUE(corvax_savedstatus_is_transient(current));
        EXPECT_EQ(corvax_savedstatus_get_type(current), CORVAX_STATUS_AWAY);
        EXPECT_STREQ(corvax_savedstatus_get_message(current), "Back soon");
        EXPECT_EQ(saved_count(), before + 1) << "round " << round << ": one transient status";
    }
    EXPECT_STREQ(corvax_status_get_id(corvax_account_get_active_status(acct)), "away");
    moxtel_status_window_show();
    drain();
    EXPECT_EQ(manager_rows().size(), 2u) << "transient statuses are not listed";
}

TEST_F(SavedStatusTest, SavingDropsSubstatusesAndMarkupOnlyMessages)
{
    CorvaxStatusType *dnd =
        corvax_account_get_status_type_with_primitive(acct, CORVAX_STATUS_UNAVAILABLE);
    ASSERT_NE(dnd, nullptr);
    // Gives Lunch its own setting for one account: away in general, but unavailable with "busy"
    // for ava. The editor has one type and one message for all accounts, and saving drops such
    // exceptions.
    corvax_savedstatus_set_substatus(lunch, acct, dnd, "busy");
    ASSERT_TRUE(corvax_savedstatus_has_substatuses(lunch));

    moxtel_status_editor_show(TRUE, lunch);
    Editor e = only_editor();
    EXPECT_STREQ(gtk_entry_get_text(e.title()), "Lunch");
    EXPECT_EQ(gtk_combo_box_get_active(e.type()), int(CORVAX_STATUS_AWAY) - 1);
    // Markup without any text in it. It is saved as a null message, not as an empty string or bare
    // tags.
    e.set_message("<b></b>");
    ASSERT_TRUE(e.press("Sa_ve & Use"));
    EXPECT_FALSE(corvax_savedstatus_has_substatuses(lunch));
    EXPECT_EQ(corvax_savedstatus_get_message(lunch), nullptr) << "no text, no message";
    // The same pointer shows that editing changes the status in place.
    EXPECT_EQ(corvax_savedstatus_get_current(), lunch);
}

TEST_F(SavedStatusTest, OneEditorPerListedStatusAndAGoneStatusComesBack)
{
    moxtel_status_window_show();
    drain();
    select_titles({"Lunch", "Gym"});
    ASSERT_TRUE(answer(manager(), "moxtel-modify"));
    EXPECT_EQ(editors().size(), 2u);
    // Each listed status has at most one editor, so a second Modify on the same two rows leaves
    // the number at 2.
    ASSERT_TRUE(answer(manager(), "moxtel-modify"));
    EXPECT_EQ(editors().size(), 2u) << "the open editors are presented again";
    // This closes the manager along with the editors, so it is shown again below.
    destroy_dialogs();
    moxtel_status_window_show();
    drain();

    // Deleted while its editor is open: Save makes it again.
    moxtel_status_editor_show(TRUE, gym);
    Editor e = only_editor();
    // From here on `gym` points to a deleted status. The editor still holds title and type, and
    // saving builds a new status from them, which has to be looked up by title.
    corvax_savedstatus_delete("Gym");
    drain();
    ASSERT_TRUE(e.press("gtk-save"));
    CorvaxSavedStatus *again = corvax_savedstatus_find("Gym");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(corvax_savedstatus_get_type(again), CORVAX_STATUS_EXTENDED_AWAY);

    // Only titled statuses can be edited.
    ExpectLog warn("*", LogLevel::Critical, "*!corvax_savedstatus_is_transient(saved_status)*");
    // The current status is the untitled Available from SetUp. The call is refused with a critical
    // message, so the expectation for it has to be in place beforehand.
    moxtel_status_editor_show(TRUE, corvax_savedstatus_get_current());
    EXPECT_TRUE(editors().empty());
}

namespace
{

// The chooser takes a plain function as its callback, so the choice is passed on through these two
// variables.
CorvaxSavedStatus *chosen = nullptr;
int chosen_calls = 0;
void remember_choice(CorvaxSavedStatus *s)
{
    chosen = s;
    chosen_calls++;
}

// Column 2 holds the shown text. With no active row the result is empty, which the tests read as
// "nothing preselected".
std::string active_text(GtkWidget *combo)
{
    GtkTreeIter iter;
    if (!gtk_combo_box_get_active_iter(GTK_COMBO_BOX(combo), &iter))
        return "";
    gchar *t = nullptr;
    gtk_tree_model_get(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)), &iter, 2, &t, -1);
    std::string s = t;
    g_free(t);
    return s;
}

std::vector<std::string> entries(GtkWidget *combo)
{
    std::vector<std::string> out;
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        gchar *t = nullptr;
        gtk_tree_model_get(model, &iter, 2, &t, -1);
        out.push_back(t);
        g_free(t);
    }
    return out;
}

} // namespace

TEST_F(SavedStatusTest, TheChooserOffersBasicAndTitledStatuses)
{
    titled("A <b> & c", CORVAX_STATUS_AWAY, nullptr);
    // An untitled status without a message counts as the basic entry of its type, so this one
    // preselects Away. Invisible is not among the entries and preselects nothing, just like null.
    CorvaxSavedStatus *away = corvax_savedstatus_new(nullptr, CORVAX_STATUS_AWAY);
    CorvaxSavedStatus *invisible = corvax_savedstatus_new(nullptr, CORVAX_STATUS_INVISIBLE);
    struct Case {
        CorvaxSavedStatus *current;
        const char *active;
    } cases[] = {{away, "Away"}, {invisible, ""}, {lunch, "Lunch"}, {nullptr, ""}};
    for (const Case &c : cases) {
        GtkWidget *combo = moxtel_status_menu(c.current, G_CALLBACK(remember_choice));
        // A new widget has a floating reference and no parent here. Sinking it makes the test the
        // owner, so the combo box stays valid until the unref that follows the destroy.
        g_object_ref_sink(combo);
        EXPECT_EQ(active_text(combo), c.active);
        gtk_widget_destroy(combo);
        g_object_unref(combo);
    }

    GtkWidget *combo = moxtel_status_menu(lunch, G_CALLBACK(remember_choice));
    g_object_ref_sink(combo);
    // Basic entries come first, then the titled ones by title. The column holds markup, so the
    // special characters of a title appear escaped.
    std::vector<std::string> want = {"Available",           "Away", "Offline",
                                     "A &lt;b&gt; &amp; c", "Gym",  "Lunch"};
    EXPECT_EQ(entries(combo), want);

    // Reset here so that the next check sees the calls of one selection alone.
    chosen_calls = 0;
    // Row 2 is Offline. A basic entry has no saved status of its own to pass on, so the callback
    // gets a transient one without a message. Row 4, chosen afterwards, is Gym and gives that very
    // object.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 2);
    ASSERT_EQ(chosen_calls, 1);
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(corvax_savedstatus_is_transient(chosen));
    EXPECT_EQ(corvax_savedstatus_get_type(chosen), CORVAX_STATUS_OFFLINE);
    EXPECT_EQ(corvax_savedstatus_get_message(chosen), nullptr);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 4);
    EXPECT_EQ(chosen, gym);

    // It follows the saved statuses: added at the end, renamed in place, removed.
    titled("Nap", CORVAX_STATUS_AWAY, nullptr);
    // An untitled status must not add a row: Nap stays the last entry in the expected list.
    corvax_savedstatus_new(nullptr, CORVAX_STATUS_EXTENDED_AWAY);
    corvax_savedstatus_set_title(gym, "Dinner");
    corvax_savedstatus_delete("Lunch");
    // The status is deleted, so the pointer is cleared.
    lunch = nullptr;
    want = {"Available", "Away", "Offline", "A &lt;b&gt; &amp; c", "Dinner", "Nap"};
    EXPECT_EQ(entries(combo), want);

    gtk_widget_destroy(combo);
    g_object_unref(combo);
    titled("Meeting", CORVAX_STATUS_AWAY, nullptr); // nothing listens any more
    // TearDown does not know this title, so it is removed here, or it would show up in later
    // tests.
    corvax_savedstatus_delete("A <b> & c");
}

TEST_F(SavedStatusTest, TheSelectorsCustomAndSavedRowsOpenTheWindows)
{
    MoxtelStatusBox *box = MOXTEL_STATUS_BOX(gtkblist()->statusbox);
    moxtel_status_box_add(box, MOXTEL_STATUS_BOX_TYPE_CUSTOM, nullptr, "New status...", nullptr,
                          nullptr);
    moxtel_status_box_add(box, MOXTEL_STATUS_BOX_TYPE_SAVED, nullptr, "Saved statuses...", nullptr,
                          nullptr);
    GtkTreeModel *model = GTK_TREE_MODEL(box->dropdown_store);
    // Counted after both rows were added at the end, so rows - 1 is the saved row and rows - 2 the
    // custom one.
    int rows = gtk_tree_model_iter_n_children(model, nullptr);
    CorvaxSavedStatus *before = corvax_savedstatus_get_current();

    // Works the selector by keyboard: Return on the button opens the popup, the cursor is put on
    // the row, and Return there chooses it. The ASSERT leaves just the lambda, so the test goes on
    // after a failure.
    auto choose_row = [&](int index) {
        key(box->toggle_button, GDK_Return);
        ASSERT_TRUE(gtk_widget_get_visible(box->popup_window));
        GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
        gtk_tree_view_set_cursor(GTK_TREE_VIEW(box->tree_view), path, nullptr, FALSE);
        gtk_tree_path_free(path);
        key(box->popup_window, GDK_Return);
        drain();
    };

    // The saved row first: the custom one may add a status, which rebuilds the rows.
    choose_row(rows - 1);
    EXPECT_NE(manager(), nullptr);
    // These rows are commands and not statuses: choosing one opens a window and leaves the current
    // status alone.
    EXPECT_EQ(corvax_savedstatus_get_current(), before);
    moxtel_status_window_hide();

    // Available now: the editor offers away with the current message.
    choose_row(rows - 2);
    Editor e = only_editor();
    ASSERT_NE(e.window, nullptr);
    EXPECT_EQ(gtk_combo_box_get_active(e.type()), int(CORVAX_STATUS_AWAY) - 1);
    EXPECT_STREQ(gtk_entry_get_text(e.title()), "");
    EXPECT_EQ(corvax_savedstatus_get_current(), before) << "nothing is used before the editor says";
}

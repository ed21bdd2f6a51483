/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The preferences window: every page and control writes its preference, changes made
// elsewhere show, and the controls plug-in frames are built from.
#include <gtest/gtest.h>

#include <cstring>

#include <corvax/prefs.h>
#include <corvax/sound.h>

#include "debug_recorder.h"
#include "gtkprefs.h"
#include "gtksound.h"
#include "ostrel/oaccount.h"
#include "ostrel/ostrel.h"
#include "prefs_env.h"
#include "testsupport.h"

using namespace prefs_test;

namespace {

// The control a label names (its mnemonic widget), found by the label's text.
GtkWidget *control(GtkWidget *root, const std::string &label)
{
    // The text is compared without the mnemonic underscore, and the first match wins. Null means
    // either that there is no such label or that it names no control.
    for (GtkWidget *l : find_all(root, GTK_TYPE_LABEL))
        if (label == gtk_label_get_text(GTK_LABEL(l)))
            return gtk_label_get_mnemonic_widget(GTK_LABEL(l));
    return nullptr;
}

// Picks an entry by its position, counted from 0, by activating the menu item without popping the
// menu up. The index must exist. The children list is a fresh copy, so only the list is freed.
void choose_item(GtkWidget *option_menu, int index)
{
    GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(option_menu));
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, guint(index))));
    g_list_free(items);
    drain();
}

// Opens the real preferences window for each test and closes it afterwards. The tests work both
// ways: they use a control and read the preference, or set a preference and look at the control.
class Prefs : public ::testing::Test {
protected:
    void SetUp() override
    {
        moxtel_prefs_show();
        drain();
        window = moxtel_prefs_get_window();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // A test may have closed the window itself, and one calls TearDown early, so this must
        // also work with no window left.
        if (moxtel_prefs_get_window() != nullptr)
            gtk_widget_destroy(moxtel_prefs_get_window());
        drain();
    }
    // Controls take their starting values when the window is built, so a test that stores a value
    // first calls this to see it shown. Widget pointers fetched before the call are no longer
    // valid afterwards.
    void reopen()
    {
        TearDown();
        SetUp();
    }
    GtkWidget *window = nullptr;
};

TEST_F(Prefs, FourPagesInOneWindowThatASecondShowPresents)
{
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Preferences");
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(window)), "preferences");
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window)));
    GtkWidget *notebook = find_first(window, GTK_TYPE_NOTEBOOK);
    ASSERT_NE(notebook, nullptr);
    EXPECT_EQ(gtk_notebook_get_tab_pos(GTK_NOTEBOOK(notebook)), GTK_POS_LEFT);
    std::vector<std::string> tabs;
    for (int i = 0; i < gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)); i++) {
        // Each page is brought to the front and drawn, so a page that fails only when shown is
        // caught as well.
        gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), i);
        drain();
        tabs.push_back(gtk_notebook_get_tab_label_text(
            GTK_NOTEBOOK(notebook), gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), i)));
    }
    EXPECT_EQ(tabs, (std::vector<std::string>{"General", "Sounds", "Status / Idle", "Notifications"}));
    // The window is already open, so a second call must give back the same pointer.
    moxtel_prefs_show();
    EXPECT_EQ(moxtel_prefs_get_window(), window);
    // The watch answers whether the window still exists without touching the pointer after Close
    // has destroyed it.
    Watch w(window);
    gtk_button_clicked(GTK_BUTTON(button(window, GTK_STOCK_CLOSE)));
    drain();
    EXPECT_FALSE(w.alive());
    EXPECT_EQ(moxtel_prefs_get_window(), nullptr);
}

TEST_F(Prefs, EveryCheckBoxWritesItsPreference)
{
    const char *const checks[][2] = {
        {"Enable language filter for chat rooms", "/ostrel/languagefilter/chat"},
        {"Enable language filter for private messages", "/ostrel/languagefilter/im"},
        {"Enable transparency for friends list window",
         "/ostrel/appearance/transparency/blist/enabled"},
        {"Enable transparency for chat room and private message windows",
         "/ostrel/appearance/transparency/conv/enabled"},
        {"Mute sounds", "/moxtel/sound/mute"},
        {"Sounds when conversation has focus", "/moxtel/sound/conv_focus"},
        {"Change to this status when idle:", "/corvax/away/away_when_idle"},
        {"Go Online", "/ostrel/notification/friend_online"},
        {"Go 3D", "/ostrel/notification/friend_in_world"},
        {"Enter the 3D zone I'm in", "/ostrel/notification/friend_in_zone"},
    };
    for (const auto &c : checks) {
        SCOPED_TRACE(c[0]);
        GtkWidget *b = button(window, c[0]);
        ASSERT_NE(b, nullptr);
        // The test makes no assumption about defaults. It reads the stored value and clicks twice,
        // so FALSE goes to TRUE and back to FALSE, and the preference is left as it was found.
        gboolean before = corvax_prefs_get_bool(c[1]);
        EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)), before);
        gtk_button_clicked(GTK_BUTTON(b));
        EXPECT_EQ(corvax_prefs_get_bool(c[1]), !before);
        gtk_button_clicked(GTK_BUTTON(b));
        EXPECT_EQ(corvax_prefs_get_bool(c[1]), before);
    }
}

TEST_F(Prefs, DropDownsAndTheSpinButtonWriteTheirValues)
{
    GtkWidget *sounds = control(window, "Enable sounds:");
    ASSERT_NE(sounds, nullptr);
    for (int i = 0; i < 3; i++) {
        choose_item(sounds, i);
        // The stored number is one more than the position: items 0, 1 and 2 store 1, 2 and 3.
        EXPECT_EQ(corvax_prefs_get_int("/corvax/sound/while_status"), i + 1);
    }
    struct {
        const char *label, *path;
        // The values stand in the order of the menu items, so the index of a value is also the
        // item to choose.
        std::vector<std::string> values;
    } const strings[] = {
        {"Report idle time:", "/corvax/away/idle_reporting", {"none", "corvax", "system"}},
        {"Auto-reply:", "/corvax/away/auto_reply", {"never", "away", "awayidle"}},
    };
    for (const auto &s : strings) {
        SCOPED_TRACE(s.label);
        GtkWidget *menu = control(window, s.label);
        ASSERT_NE(menu, nullptr);
        for (size_t i = 0; i < s.values.size(); i++) {
            choose_item(menu, int(i));
            EXPECT_EQ(corvax_prefs_get_string(s.path), s.values[i]);
        }
    }
    GtkWidget *spin = control(window, "Minutes before becoming idle:");
    // The type check is fatal because the casts below rely on it.
    ASSERT_TRUE(GTK_IS_SPIN_BUTTON(spin));
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 42);
    EXPECT_EQ(corvax_prefs_get_int("/corvax/away/mins_before_away"), 42);
    // A value above the range is clamped before it is stored, so 5000 becomes 1440.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 5000);
    EXPECT_EQ(corvax_prefs_get_int("/corvax/away/mins_before_away"), 1440);
    // Puts a small value back for the tests that follow.
    corvax_prefs_set_int("/corvax/away/mins_before_away", 5);
}

TEST_F(Prefs, AStoredValueOutsideTheListShowsTheFirstItemAndStays)
{
    corvax_prefs_set_string("/corvax/away/auto_reply", "sometimes");
    // The stored text is none of "never", "away" and "awayidle", and the menu has to cope with it
    // while it is being built.
    reopen();
    GtkWidget *menu = control(window, "Auto-reply:");
    EXPECT_EQ(gtk_option_menu_get_history(GTK_OPTION_MENU(menu)), 0);
    // Falling back to item 0 is for display only. Writing "never" here would lose the stored value
    // just by opening the window.
    EXPECT_STREQ(corvax_prefs_get_string("/corvax/away/auto_reply"), "sometimes");
    corvax_prefs_set_string("/corvax/away/auto_reply", "away");
    reopen();
    // A known value shows its own item: "away" is the second of the three, at index 1.
    EXPECT_EQ(gtk_option_menu_get_history(GTK_OPTION_MENU(control(window, "Auto-reply:"))), 1);
    corvax_prefs_set_string("/corvax/away/auto_reply", "awayidle");
}

TEST_F(Prefs, MutingElsewhereTicksTheBoxWithoutASecondWrite)
{
    // Starting from FALSE makes the later write a real change.
    corvax_prefs_set_bool("/moxtel/sound/mute", FALSE);
    int writes = 0;
    // Only the address serves, as the handle that identifies this callback; the value is never
    // read.
    int owner;
    corvax_prefs_connect_callback(
        &owner, "/moxtel/sound/mute",
        [](const char *, CorvaxPrefType, gconstpointer, gpointer n) { ++*static_cast<int *>(n); },
        &writes);
    corvax_prefs_set_bool("/moxtel/sound/mute", TRUE); // the tray's menu, say
    drain();
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button(window, "Mute sounds"))));
    // Ticking the box in response must not store the value again, which could bring the count to
    // 2.
    EXPECT_EQ(writes, 1);
    // The callback writes to a local variable, so it has to be disconnected before the test
    // returns, and before the next write.
    corvax_prefs_disconnect_by_handle(&owner);
    corvax_prefs_set_bool("/moxtel/sound/mute", FALSE);
}

// The widgets of the sounds page that the test works with. Either is null when it was not found,
// and both belong to the window.
struct SoundParts {
    GtkTreeView *list;
    GtkWidget *entry;
};

SoundParts sound_parts(GtkWidget *window)
{
    SoundParts p{};
    // The event list is recognised by the title of its second column. The column is checked for
    // null first, as a tree view may have fewer columns.
    for (GtkWidget *v : find_all(window, GTK_TYPE_TREE_VIEW))
        if (gtk_tree_view_get_column(GTK_TREE_VIEW(v), 1) != nullptr &&
            g_strcmp0(gtk_tree_view_column_get_title(gtk_tree_view_get_column(GTK_TREE_VIEW(v), 1)),
                      "Event") == 0)
            p.list = GTK_TREE_VIEW(v);
    // The field that shows the chosen file is picked out by being read-only; if there were several
    // such entries, the last would win.
    for (GtkWidget *e : find_all(window, GTK_TYPE_ENTRY))
        if (!gtk_editable_get_editable(GTK_EDITABLE(e)))
            p.entry = e;
    return p;
}

// Selects by position, as a click on the row would. The path is only needed for the call and is
// freed right after it.
void select_row(GtkTreeView *list, int row)
{
    GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(list), path);
    gtk_tree_path_free(path);
}

// Works through the list, the file of one event and the preview in turn. Each part puts back the
// preferences it changed, because the next part and later tests read the same ones.
TEST_F(Prefs, SoundEventsListTheirFilesAndPlayOnceInPreview)
{
    SoundParts p = sound_parts(window);
    ASSERT_NE(p.list, nullptr);
    ASSERT_NE(p.entry, nullptr);
    GtkTreeModel *model = gtk_tree_view_get_model(p.list);
    int rows = gtk_tree_model_iter_n_children(model, nullptr);
    int labelled = 0;
    // Only events with a label get a row, so counting the labels gives the expected number of
    // rows.
    for (int e = 0; e < CORVAX_NUM_SOUNDS; e++)
        labelled += moxtel_sound_get_event_label(CorvaxSoundEventID(e)) != nullptr;
    EXPECT_EQ(rows, labelled);
    EXPECT_EQ(rows, CORVAX_NUM_SOUNDS - 1); // the pounce sound has no row
    // Nothing is selected yet, and the field shows the text for an event without a file.
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(p.entry)), "(default)");

    // The first row is the log-in sound; its box flips its preference.
    std::string enabled = std::string("/moxtel/sound/enabled/") +
                          moxtel_sound_get_event_option(CORVAX_SOUND_BUDDY_ARRIVE);
    gboolean before = corvax_prefs_get_bool(enabled.c_str());
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtk_tree_view_get_column(p.list, 0)));
    // The signal names the row by its path string, and "0" is the first one.
    g_signal_emit_by_name(cells->data, "toggled", "0");
    g_list_free(cells);
    EXPECT_EQ(corvax_prefs_get_bool(enabled.c_str()), !before);
    corvax_prefs_set_bool(enabled.c_str(), before);

    // A row shows its stored file; Reset forgets it.
    std::string option = moxtel_sound_get_event_option(CORVAX_SOUND_RECEIVE);
    std::string file = std::string("/moxtel/sound/file/") + option;
    // The file is stored before the row is selected, because the selection is what brings it into
    // the field.
    corvax_prefs_set_path(file.c_str(), "/usr/share/sounds/ding.wav");
    // The event number doubles as the row number, which holds only while no event without a row
    // comes before this one.
    select_row(p.list, int(CORVAX_SOUND_RECEIVE));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(p.entry)), "/usr/share/sounds/ding.wav");
    gtk_button_clicked(GTK_BUTTON(button(window, "Reset")));
    // Reset stores an empty path, and the field shows an empty path as "(default)".
    EXPECT_STREQ(corvax_prefs_get_path(file.c_str()), "");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(p.entry)), "(default)");

    // Preview plays a disabled event with sounds muted, and leaves both as they were.
    std::string receive = std::string("/moxtel/sound/enabled/") + option;
    corvax_prefs_set_bool(receive.c_str(), FALSE);
    corvax_prefs_set_bool("/moxtel/sound/mute", TRUE);
    // This is the value that the third item of the "Enable sounds:" menu stores.
    corvax_prefs_set_int("/corvax/sound/while_status", 3);
    {
        // The recorder lives only for this block, so the count covers this one preview and no
        // earlier sound.
        ostrel_test::DebugRecorder log;
        gtk_button_clicked(GTK_BUTTON(button(window, "Preview")));
        drain();
        int playing = 0;
        for (const std::string &line : log.of("sound", CORVAX_DEBUG_INFO))
            playing += line.rfind("Playing ", 0) == 0;
        // The count must be exactly one: zero would mean the mute or the disabled event won, and
        // two that the sound was repeated.
        EXPECT_EQ(playing, 1);
    }
    EXPECT_FALSE(corvax_prefs_get_bool(receive.c_str()));
    EXPECT_TRUE(corvax_prefs_get_bool("/moxtel/sound/mute"));
    // Unmutes and restores the sound setting for the tests that follow.
    corvax_prefs_set_bool("/moxtel/sound/mute", FALSE);
    corvax_prefs_set_int("/corvax/sound/while_status", 1);
}

// Swaps in an account of its own, since these boxes show the account's flags and not ordinary
// preferences.
TEST_F(Prefs, TheWorldAccountsSwitches)
{
    OstrelAccount *account = ostrel_accountNew();
    ostrel_accountSetEmail(account, "ava@example.test");
    ostrel_accountSetRememberPassword(account, TRUE);
    // The current account is kept so that it can be put back before the temporary one is freed.
    OstrelAccount *previous = ostrel_getAccount();
    ostrel_setAccount(account);
    // The open window was built while the previous account was set, so it is built again for the
    // new one.
    reopen();
    // Offline: greyed out, but it shows the stored flag.
    GtkWidget *signin = button(window, "Sign me in when Ostrel starts");
    ASSERT_NE(signin, nullptr);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(signin));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(signin)));

    GtkWidget *startup = button(window, "Start Ostrel when computer starts");
    // The flag is read instead of assumed, and the two clicks below bring it back to this value.
    gboolean was = ostrel_accountGetRunOnStartup(account);
    EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(startup)), was);
    gtk_button_clicked(GTK_BUTTON(startup));
    EXPECT_EQ(ostrel_accountGetRunOnStartup(account), !was);
    gtk_button_clicked(GTK_BUTTON(startup));
    EXPECT_EQ(ostrel_accountGetRunOnStartup(account), was);

    // The window goes first because its controls were built for the account that is about to be
    // freed. The fixture calls TearDown once more afterwards, which then finds no window.
    TearDown();
    ostrel_setAccount(previous);
    ostrel_accountFree(account);
}

TEST_F(Prefs, PreferenceBoundControlsForFrames)
{
    // The parent node is added before its children, and removing it at the end takes them all
    // away.
    corvax_prefs_add_none("/plugins/gtk/prefs-test");
    corvax_prefs_add_int("/plugins/gtk/prefs-test/count", 3);
    corvax_prefs_add_string("/plugins/gtk/prefs-test/secret", "");
    corvax_prefs_add_string("/plugins/gtk/prefs-test/name", "bo");
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    // The box is in no window, so the test holds the reference itself and drops it at the end.
    g_object_ref_sink(box);

    // Spin buttons are 50 pixels wide, 60 from a maximum of 10000.
    for (int max : {1440, 10000}) {
        GtkWidget *row =
            moxtel_prefs_labeled_spin_button(box, "_Count:", "/plugins/gtk/prefs-test/count", 1, max, nullptr);
        GtkWidget *spin = find_first(row, GTK_TYPE_SPIN_BUTTON);
        int width = 0;
        // Only the requested width matters, so null is passed for the height.
        gtk_widget_get_size_request(spin, &width, nullptr);
        // A maximum of 1440 gives 50 pixels, and 10000 gives 60.
        EXPECT_EQ(width, max < 10000 ? 50 : 60);
    }

    GtkWidget *name = moxtel_prefs_labeled_entry(box, "_Name:", "/plugins/gtk/prefs-test/name", nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(name)), "bo");
    // The ampersand shows that the text is stored as typed, without being escaped as markup.
    gtk_entry_set_text(GTK_ENTRY(name), "Bo & Ava");
    EXPECT_STREQ(corvax_prefs_get_string("/plugins/gtk/prefs-test/name"), "Bo & Ava");

    // A password is stored sealed, never in the clear, and shows again in a new entry.
    GtkWidget *secret =
        moxtel_prefs_labeled_password(box, "_Password:", "/plugins/gtk/prefs-test/secret", nullptr);
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(secret)));
    gtk_entry_set_text(GTK_ENTRY(secret), "hunter2");
    const char *stored = corvax_prefs_get_string("/plugins/gtk/prefs-test/secret");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::strstr(stored, "hunter2"), nullptr);
    // The clear text has 7 characters, and the sealed form has to be longer than that.
    EXPECT_GT(std::strlen(stored), 7u);
    gchar *back = moxtel_prefs_get_password("/plugins/gtk/prefs-test/secret");
    EXPECT_STREQ(back, "hunter2");
    g_free(back);
    GtkWidget *again =
        moxtel_prefs_labeled_password(box, "_Password:", "/plugins/gtk/prefs-test/secret", nullptr);
    // The second entry knows nothing of the first, so the text can only have come from the stored,
    // sealed value.
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(again)), "hunter2");

    // Only boolean, integer and string preferences make drop-downs, and only from items.
    {
        ostrel_test::ExpectLog wrong("*", ostrel_test::LogLevel::Critical,
                                     "*type == CORVAX_PREF_BOOLEAN || type == CORVAX_PREF_INT || "
                                     "type == CORVAX_PREF_STRING*");
        // The choices follow as pairs of label and value, ended by a null. The path type is
        // refused with the expected critical message and a null result.
        EXPECT_EQ(moxtel_prefs_dropdown(box, "_Kind:", CORVAX_PREF_PATH, "/plugins/gtk/prefs-test/name",
                                        "A", "a", nullptr),
                  nullptr);
    }
    {
        ostrel_test::ExpectLog empty("*", ostrel_test::LogLevel::Critical, "*menuitems != NULL*");
        // A null list is an empty GList, so there are no items to build a menu from.
        EXPECT_EQ(moxtel_prefs_dropdown_from_list(box, "_Kind:", CORVAX_PREF_INT,
                                                  "/plugins/gtk/prefs-test/count", nullptr),
                  nullptr);
    }
    GtkWidget *label = moxtel_prefs_dropdown(box, "_Kind:", CORVAX_PREF_INT,
                                             "/plugins/gtk/prefs-test/count", "One", 1, "Three", 3,
                                             nullptr);
    ASSERT_NE(label, nullptr);
    // The function returns the label, not the menu, so the menu is reached as the label's mnemonic
    // widget.
    GtkWidget *menu = gtk_label_get_mnemonic_widget(GTK_LABEL(label));
    // The stored count is still 3, which matches "Three", the second pair, at index 1.
    EXPECT_EQ(gtk_option_menu_get_history(GTK_OPTION_MENU(menu)), 1);
    choose_item(menu, 0);
    EXPECT_EQ(corvax_prefs_get_int("/plugins/gtk/prefs-test/count"), 1);
    // Dropping the last reference destroys the box and its controls before the preferences they
    // are bound to are removed.
    g_object_unref(box);
    corvax_prefs_remove("/plugins/gtk/prefs-test");
}

TEST_F(Prefs, Pictures)
{
    GtkWidget *notebook = find_first(window, GTK_TYPE_NOTEBOOK);
    // Pages count from 0, so 1 is "Sounds" and 2, further down, is "Status / Idle".
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 1);
    EXPECT_NE(save_picture(window, "prefs-sounds-page"), "");
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 2);
    EXPECT_NE(save_picture(window, "prefs-status-page"), "");
}

} // namespace

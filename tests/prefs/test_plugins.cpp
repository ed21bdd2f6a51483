/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The plug-in dialog over the core's loader and the example plug-ins: listing, loading,
// configuring, unloading with dependents, and the forms built from preference frames.
#include <gtest/gtest.h>

#include <corvax/plugin.h>
#include <corvax/prefs.h>

#include "gtkimhtml.h"
#include "gtkplugin.h"
#include "gtkprefs.h"
#include "platform/opener.h"
#include "prefs_env.h"
#include "testsupport.h"

using namespace prefs_test;

namespace {

// The order matters to TearDown, which unloads in this sequence: the two plug-ins that need the
// base come before it.
const char *const kIds[] = {"gtk-example-window", "core-example-plain", "core-example-base"};

CorvaxPlugin *plugin(const char *id) { return corvax_plugins_find_with_id(id); }

// Every test starts with the plug-in dialog open and the example plug-ins known to the core. The
// helpers act on the list as a user would, by ticking a box or selecting a row, and the tests then
// compare the core's state with the windows that appear.
class Plugins : public ::testing::Test {
protected:
    void SetUp() override
    {
        moxtel_plugin_dialog_show();
        drain();
        dialog = moxtel_plugin_dialog_get_window();
        // The assertion is fatal because the next line searches inside the dialog.
        ASSERT_NE(dialog, nullptr);
        list = GTK_TREE_VIEW(find_first(dialog, GTK_TYPE_TREE_VIEW));
        for (const char *id : kIds)
            ASSERT_NE(plugin(id), nullptr) << id;
    }
    void TearDown() override
    {
        // The core keeps plug-ins loaded independently of the dialog, so a test that left one
        // loaded would change the starting point of the next.
        for (const char *id : kIds)
            if (plugin(id) != nullptr)
                corvax_plugin_unload(plugin(id));
        // A test may already have closed the dialog, hence the check. Closing goes through the
        // response a user would give, not through a plain destroy.
        if (moxtel_plugin_dialog_get_window() != nullptr)
            gtk_dialog_response(GTK_DIALOG(moxtel_plugin_dialog_get_window()), GTK_RESPONSE_CLOSE);
        // An unanswered unload question from a failed test must not be counted by the next one.
        for (GtkWidget *q : windows_titled("Ostrel"))
            gtk_widget_destroy(q);
        drain();
    }
    // The row of a plug-in, or -1.
    int row(CorvaxPlugin *p)
    {
        GtkTreeModel *model = gtk_tree_view_get_model(list);
        GtkTreeIter iter;
        int i = 0;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
             ok = gtk_tree_model_iter_next(model, &iter), i++) {
            CorvaxPlugin *in = nullptr;
            // Model column 2 holds the plug-in pointer, so rows are matched by identity and not by
            // their text.
            gtk_tree_model_get(model, &iter, 2, &in, -1);
            if (in == p)
                return i;
        }
        return -1;
    }
    // Returns the markup of one row. The index must be that of an existing row, since the result
    // of the lookup is not checked.
    std::string row_text(int i)
    {
        GtkTreeModel *model = gtk_tree_view_get_model(list);
        GtkTreeIter iter;
        gtk_tree_model_iter_nth_child(model, &iter, nullptr, i);
        gchar *text = nullptr;
        // For a string column the model hands out a copy, which is freed below once it is in the
        // std::string.
        gtk_tree_model_get(model, &iter, 1, &text, -1);
        std::string out = text;
        g_free(text);
        return out;
    }
    // Ticks or unticks a plug-in by emitting the signal of the first cell in the first column. The
    // signal carries the row as a path string: Example Base, sorted first, is "0". The plug-in
    // must be in the list, because row() gives -1 otherwise.
    void toggle(CorvaxPlugin *p)
    {
        GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtk_tree_view_get_column(list, 0)));
        gchar *path = g_strdup_printf("%d", row(p));
        g_signal_emit_by_name(cells->data, "toggled", path);
        g_free(path);
        // Only the list is freed; the cell renderers in it still belong to the column.
        g_list_free(cells);
        drain();
    }
    // Selecting is separate from toggling: the selection decides which plug-in the Configure
    // button acts on. The path is copied by the selection call where needed, so it can be freed at
    // once.
    void select(CorvaxPlugin *p)
    {
        GtkTreePath *path = gtk_tree_path_new_from_indices(row(p), -1);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(list), path);
        gtk_tree_path_free(path);
        drain();
    }
    GtkWidget *configure_button() { return button(dialog, "Configure Plugin"); }
    GtkWidget *config_window(const char *title)
    {
        auto w = windows_titled(title);
        // Null stands for several windows as well as for none, so a duplicate also fails the
        // callers' checks.
        return w.size() == 1 ? w[0] : nullptr;
    }
    GtkWidget *dialog = nullptr;
    GtkTreeView *list = nullptr;
};

TEST_F(Plugins, TheDialogListsTheStandardPluginsSortedByName)
{
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Plugins");
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(dialog)), "plugins");
    GtkTreeModel *model = gtk_tree_view_get_model(list);
    // A null parent counts the top-level rows.
    int rows = gtk_tree_model_iter_n_children(model, nullptr);
    std::vector<std::string> texts;
    for (int i = 0; i < rows; i++)
        texts.push_back(row_text(i));
    // The loopback protocol is no standard plug-in.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "<b>Example Base</b> 1.0\nSettings of every kind",
                         "<b>Example Plain</b> 0.3\nNothing to set",
                         "<b>Example Window</b> 2.1\nIts own configuration"}));
    // No row has been selected yet, so there is nothing to configure.
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(configure_button()));
    // A second show must reuse the window, which the pointer comparison proves.
    moxtel_plugin_dialog_show();
    EXPECT_EQ(moxtel_plugin_dialog_get_window(), dialog);
}

// Follows one plug-in from unloaded to configured and closed. The steps build on each other: the
// row stays selected throughout, and the same path is activated before and after loading.
TEST_F(Plugins, LoadingConfiguringAndTheFormOfAFrame)
{
    CorvaxPlugin *base = plugin("core-example-base");
    select(base);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(configure_button())); // not loaded yet
    // Activating the row of a plug-in that is not loaded opens nothing.
    GtkTreePath *path = gtk_tree_path_new_from_indices(row(base), -1);
    gtk_tree_view_row_activated(list, path, gtk_tree_view_get_column(list, 1));
    drain();
    EXPECT_EQ(config_window("Example Base"), nullptr);

    toggle(base);
    EXPECT_TRUE(corvax_plugin_is_loaded(base));
    // The row was selected before loading, so the button has to follow the load itself and not
    // only a change of selection.
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(configure_button()));
    GList *saved = corvax_prefs_get_path_list("/moxtel/plugins/loaded");
    // The preference lists plug-ins by file path, not by id, and loading one must add exactly one
    // entry.
    ASSERT_EQ(g_list_length(saved), 1u);
    EXPECT_STREQ(static_cast<const char *>(saved->data), base->path);

    // This activation opened nothing while the plug-in was unloaded. Only the loaded state has
    // changed since.
    gtk_tree_view_row_activated(list, path, gtk_tree_view_get_column(list, 1));
    gtk_tree_path_free(path);
    drain();
    GtkWidget *config = config_window("Example Base");
    ASSERT_NE(config, nullptr);
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(config)), "plugin_config");
    // The frame exists while its window is open; the end of the test checks that closing the
    // window clears it again.
    EXPECT_NE(base->info->prefs_info->frame, nullptr);
    // A second request while it is open opens no other.
    gtk_button_clicked(GTK_BUTTON(configure_button()));
    drain();
    EXPECT_EQ(windows_titled("Example Base").size(), 1u);

    // Each kind of preference has its control, and each control writes its preference.
    std::string labels = label_texts(config);
    for (const char *heading : {"Behaviour", "Texts", "The token is kept sealed on this computer."})
        EXPECT_NE(labels.find(heading), std::string::npos) << heading;
    gtk_button_clicked(GTK_BUTTON(button(config, "Greet friends")));
    EXPECT_TRUE(corvax_prefs_get_bool("/plugins/core/example/greet"));
    GtkWidget *spin = find_first(config, GTK_TYPE_SPIN_BUTTON);
    // The value lies above the control's range, so GTK clamps it before it is written: 99 is
    // stored as 20.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 99);
    EXPECT_EQ(corvax_prefs_get_int("/plugins/core/example/count"), 20);
    auto menus = find_all(config, GTK_TYPE_OPTION_MENU);
    // The two menus are told apart by position alone, the integer one first and the string one
    // second.
    ASSERT_EQ(menus.size(), 2u);
    GList *items = gtk_container_get_children(
        GTK_CONTAINER(gtk_option_menu_get_menu(GTK_OPTION_MENU(menus[0]))));
    // Activating the item picks it without popping the menu up. Index 1 is the second choice,
    // which stores 2.
    gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 1)));
    g_list_free(items);
    EXPECT_EQ(corvax_prefs_get_int("/plugins/core/example/level"), 2);
    items = gtk_container_get_children(GTK_CONTAINER(gtk_option_menu_get_menu(GTK_OPTION_MENU(menus[1]))));
    gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 1)));
    g_list_free(items);
    EXPECT_STREQ(corvax_prefs_get_string("/plugins/core/example/colour"), "blue");

    GtkWidget *away = find_first(config, GTK_TYPE_IMHTML);
    ASSERT_NE(away, nullptr);
    // The view shows the text without its tags, while the preference keeps the markup, as the
    // check after the insertion shows.
    EXPECT_EQ(view_text(away), "Back soon");
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(GTK_IMHTML(away)->text_buffer, &end);
    // The mark goes after the plain "soon", so it lands outside the bold part. A length of -1
    // means the text runs to its terminator.
    gtk_text_buffer_insert(GTK_IMHTML(away)->text_buffer, &end, "!", -1);
    EXPECT_STREQ(corvax_prefs_get_string("/plugins/core/example/away"), "<b>Back</b> soon!");

    std::vector<GtkWidget *> entries;
    for (GtkWidget *e : find_all(config, GTK_TYPE_ENTRY))
        if (!GTK_IS_SPIN_BUTTON(e))
            entries.push_back(e);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entries[0])), "ava");
    EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(entries[0])), 16);
    // Setting the text is enough to store it; no button has to be pressed.
    gtk_entry_set_text(GTK_ENTRY(entries[0]), "bo");
    EXPECT_STREQ(corvax_prefs_get_string("/plugins/core/example/nick"), "bo");
    // A masked preference shows dots and is stored sealed.
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(entries[1])));
    EXPECT_EQ(gtk_entry_get_invisible_char(GTK_ENTRY(entries[1])), gunichar(0x25cf));
    gtk_entry_set_text(GTK_ENTRY(entries[1]), "s3cret");
    // The raw preference is read here, past the function that unseals it, to show that the typed
    // text is not in it.
    EXPECT_EQ(std::string(corvax_prefs_get_string("/plugins/core/example/token")).find("s3cret"),
              std::string::npos);
    // Reading through the password function gives the clear text back, in a buffer the caller
    // frees.
    gchar *token = moxtel_prefs_get_password("/plugins/core/example/token");
    EXPECT_STREQ(token, "s3cret");
    g_free(token);

    EXPECT_NE(save_picture(config, "prefs-plugin-config"), "");
    // The watch has to be set up before the response, because the window pointer may not be used
    // once the window is destroyed.
    Watch w(config);
    gtk_dialog_response(GTK_DIALOG(config), GTK_RESPONSE_CLOSE);
    drain();
    EXPECT_FALSE(w.alive());
    EXPECT_EQ(base->info->prefs_info->frame, nullptr);
}

// The question is answered twice, first with Cancel and then with consent, to show that nothing is
// unloaded before the user agrees and that the dependents then go together with the base.
TEST_F(Plugins, UnloadingAPluginOthersNeedAsksFirst)
{
    CorvaxPlugin *base = plugin("core-example-base");
    CorvaxPlugin *window = plugin("gtk-example-window");
    CorvaxPlugin *plain = plugin("core-example-plain");
    toggle(window);
    toggle(plain);
    ASSERT_TRUE(corvax_plugin_is_loaded(base)); // loaded for them
    toggle(base);
    auto asked = windows_titled("Ostrel");
    ASSERT_EQ(asked.size(), 1u);
    std::string text = label_texts(asked[0]);
    EXPECT_NE(text.find("Multiple plugins will be unloaded."), std::string::npos) << text;
    EXPECT_NE(text.find("Example Window"), std::string::npos) << text;
    EXPECT_NE(text.find("Example Plain"), std::string::npos) << text;
    // The Cancel button is found by its stock id, unlike the other button, which has its own text.
    gtk_button_clicked(GTK_BUTTON(button(asked[0], GTK_STOCK_CANCEL)));
    drain();
    for (CorvaxPlugin *p : {base, window, plain})
        EXPECT_TRUE(corvax_plugin_is_loaded(p));

    toggle(base);
    // The earlier list points at a question that has been answered, so the windows are looked up
    // again.
    asked = windows_titled("Ostrel");
    ASSERT_EQ(asked.size(), 1u);
    gtk_button_clicked(GTK_BUTTON(button(asked[0], "Unload Plugins")));
    drain();
    for (CorvaxPlugin *p : {base, window, plain})
        EXPECT_FALSE(corvax_plugin_is_loaded(p));
    GList *saved = corvax_prefs_get_path_list("/moxtel/plugins/loaded");
    // A null GList is an empty list, so there is nothing to free.
    EXPECT_EQ(saved, nullptr);
}

TEST_F(Plugins, AConfigurationWindowGoesWithItsPluginHoweverItIsUnloaded)
{
    CorvaxPlugin *window = plugin("gtk-example-window");
    toggle(window);
    select(window);
    {
        // Its own widget wins over its frame.
        ostrel_test::ExpectLog both("gtkplugin", ostrel_test::LogLevel::Warning,
                                    "Plugin Example Window contains both, ui_info and prefs_info "
                                    "preferences; prefs_info will be ignored.");
        // The click must happen inside this block, because the expected warning is raised while
        // the window is being built.
        gtk_button_clicked(GTK_BUTTON(configure_button()));
        drain();
    }
    GtkWidget *config = config_window("Example Window");
    ASSERT_NE(config, nullptr);
    // This text comes from the plug-in's own widget and proves which of the two configurations was
    // used.
    EXPECT_NE(label_texts(config).find("Built by the plug-in"), std::string::npos);
    Watch w(config);
    // Unloading through the core bypasses the list's toggle, so the window can only close if the
    // dialog side hears of the unload itself.
    corvax_plugin_unload(window); // not through the list
    drain();
    EXPECT_FALSE(w.alive());

    // Closing the dialog takes an open configuration window and frees its frame.
    CorvaxPlugin *base = plugin("core-example-base");
    // The base is still loaded at this point: ticking Example Window brought it in, and unloading
    // that plug-in does not take it out.
    select(base);
    gtk_button_clicked(GTK_BUTTON(configure_button()));
    drain();
    Watch bw(config_window("Example Base"));
    // Without this check, a window that never opened would pass the later test for being gone.
    ASSERT_TRUE(bw.alive());
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    drain();
    EXPECT_FALSE(bw.alive());
    EXPECT_EQ(base->info->prefs_info->frame, nullptr);
    EXPECT_EQ(moxtel_plugin_dialog_get_window(), nullptr);
}

TEST_F(Plugins, TheWebSiteRowOpensTheHomepageWithAHandCursor)
{
    plat_opener_record_for_testing(TRUE);
    std::vector<GtkWidget *> boxes = find_all(dialog, GTK_TYPE_EVENT_BOX);
    ASSERT_FALSE(boxes.empty());
    // The web site row is taken to be the last event box in the dialog, so adding another one
    // after it would break this lookup.
    GtkWidget *site = boxes.back();
    GtkWidget *label = gtk_bin_get_child(GTK_BIN(site));
    struct Case {
        const char *id;
        const char *shown;
        bool hand;
    } cases[] = {
        {"core-example-base", "https://plugins.example.org/base", true},
        {"core-example-plain", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        select(plugin(c.id));
        gtk_expander_set_expanded(GTK_EXPANDER(find_first(dialog, GTK_TYPE_EXPANDER)), TRUE);
        // The box has no GdkWindow until it is realized, and the cursor is read from that window
        // below.
        ostrel_test::run_until([&] { return GTK_WIDGET_REALIZED(site); });
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), c.shown);
        GdkEventCrossing enter{};
        enter.type = GDK_ENTER_NOTIFY;
        // These event signals return a boolean, so each emission needs a place to put it, even
        // though the value is not checked.
        gboolean handled = FALSE;
        g_signal_emit_by_name(site, "enter-notify-event", &enter, &handled);
        GdkCursor *cursor = gdk_window_get_cursor(site->window);
        // A window without its own cursor gives null, which must be ruled out before asking for
        // the type.
        EXPECT_EQ(cursor != nullptr && gdk_cursor_get_cursor_type(cursor) == GDK_HAND2, c.hand);
        GdkEventCrossing leave{};
        leave.type = GDK_LEAVE_NOTIFY;
        g_signal_emit_by_name(site, "leave-notify-event", &leave, &handled);
        GdkEventButton press{};
        press.type = GDK_BUTTON_PRESS;
        press.button = 1;
        // The button is pressed in both cases. Only the first has a homepage, so the record must
        // end up with a single entry.
        g_signal_emit_by_name(site, "button-press-event", &press, &handled);
        drain();
    }
    // The record is read before recording stops, and it is not freed here because the opener owns
    // it.
    const gchar *const *opened = plat_opener_recorded_for_testing();
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(opened[0], "https://plugins.example.org/base");
    EXPECT_EQ(opened[1], nullptr);
    plat_opener_record_for_testing(FALSE);
}

// The plug-in is loaded, selected and its details unfolded so that the picture shows the dialog in
// its fullest state.
TEST_F(Plugins, Picture)
{
    toggle(plugin("core-example-base"));
    select(plugin("core-example-base"));
    gtk_expander_set_expanded(GTK_EXPANDER(find_first(dialog, GTK_TYPE_EXPANDER)), TRUE);
    EXPECT_NE(save_picture(dialog, "prefs-plugin-dialog"), "");
}

} // namespace

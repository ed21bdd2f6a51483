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

#include <corvax/menuaction.h>
#include <gdk/gdkkeysyms.h>

#include <string>

#include "gtkstock.h"
#include "gtkutils.h"
#include "testsupport.h"
#include "ui_env.h"

namespace {

// Checks the defaults first and given values second: a null title becomes the program name, and a
// null role leaves the window without one.
TEST(Factories, WindowsAndDialogsShareOneSetUp) {
    GtkWidget *w = moxtel_create_window(nullptr, 7, nullptr, FALSE);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w)), "Ostrel");
    EXPECT_EQ(gtk_window_get_role(GTK_WINDOW(w)), nullptr);
    EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(w)), 7u);
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(w)));
    // The factory returns the window hidden, so showing it is left to the caller.
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(w));
    gtk_widget_destroy(w);

    GtkWidget *d = moxtel_create_dialog("Title", 0, "role", TRUE);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "Title");
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(d)), "role");
    EXPECT_FALSE(gtk_dialog_get_has_separator(GTK_DIALOG(d)));
    // Changes the dialog's existing box and returns it, which the pointer comparison below
    // confirms; no new box is put in.
    GtkWidget *vbox = moxtel_dialog_get_vbox_with_properties(GTK_DIALOG(d), TRUE, 9);
    EXPECT_EQ(vbox, moxtel_dialog_get_vbox(GTK_DIALOG(d)));
    EXPECT_TRUE(gtk_box_get_homogeneous(GTK_BOX(vbox)));
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(vbox)), 9);
    // The handler gets the address of this local, so the button must be gone before the function
    // returns. Destroying the dialog takes care of that.
    int clicks = 0;
    // The plus turns the captureless lambda into a plain function pointer, the only form
    // G_CALLBACK can cast. The counter therefore travels as user data.
    GtkWidget *b = moxtel_dialog_add_button(GTK_DIALOG(d), GTK_STOCK_OK,
                                            G_CALLBACK(+[](GtkButton *, gpointer n) { ++*static_cast<int *>(n); }),
                                            &clicks);
    EXPECT_EQ(gtk_widget_get_parent(b), moxtel_dialog_get_action_area(GTK_DIALOG(d)));
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(b));
    // The signal runs its handlers before this call returns, so the count can be read on the next
    // line without a main loop.
    gtk_button_clicked(GTK_BUTTON(b));
    EXPECT_EQ(clicks, 1);
    gtk_widget_destroy(d);
}

TEST(Factories, Buttons) {
    // Never packed: each is sunk so that destroying it frees it.
    GtkWidget *small = g_object_ref_sink(moxtel_create_small_button(gtk_image_new()));
    EXPECT_STREQ(gtk_widget_get_name(small), "moxtel-small-close-button");
    EXPECT_EQ(gtk_button_get_relief(GTK_BUTTON(small)), GTK_RELIEF_NONE);
    EXPECT_FALSE(gtk_button_get_focus_on_click(GTK_BUTTON(small)));
    // GTK widgets start hidden, so a visible image shows that the factory has shown the child it
    // was given.
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(gtk_bin_get_child(GTK_BIN(small))));
    // Destroying breaks the widget's ties, and the unref after it gives back the reference taken
    // by ref_sink. The other buttons here end the same way.
    gtk_widget_destroy(small);
    g_object_unref(small);

    GtkWidget *b = g_object_ref_sink(moxtel_pixbuf_button_from_stock("_Send", MOXTEL_STOCK_TOOLBAR_SEND_FILE,
                                                                     MOXTEL_BUTTON_VERTICAL));
    // The button itself comes back hidden, and its content sits in a vertical box because of the
    // layout argument.
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(b));
    GtkWidget *box = gtk_bin_get_child(GTK_BIN(b));
    EXPECT_TRUE(GTK_IS_VBOX(box));
    GList *kids = gtk_container_get_children(GTK_CONTAINER(box));
    // One child for the picture and one for the text.
    EXPECT_EQ(g_list_length(kids), 2u);
    // Frees only the list cells; the children still belong to the box.
    g_list_free(kids);
    // The accessible name is the label without its mnemonic underscore, so "_Send" is announced as
    // "Send".
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(b)), "Send");
    gtk_widget_destroy(b);
    g_object_unref(b);

    GtkWidget *t = g_object_ref_sink(moxtel_pixbuf_toolbar_button_from_stock(MOXTEL_STOCK_TOOLBAR_SMILEY));
    EXPECT_TRUE(GTK_IS_TOGGLE_BUTTON(t));
    gtk_widget_destroy(t);
    g_object_unref(t);
}

TEST(Factories, MenuItems) {
    GtkWidget *menu = gtk_menu_new();
    int activations = 0;
    // Kept in a variable because both the plain item and the check item connect the same counting
    // handler.
    auto count = G_CALLBACK(+[](GtkMenuItem *, gpointer n) { ++*static_cast<int *>(n); });
    // The menu is given an accelerator group so that the later check means something: a group is
    // at hand, and the item still gets no accelerator closure.
    GtkAccelGroup *accel = gtk_accel_group_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accel);

    // Without a stock id the result is an ordinary item rather than an image item, and it is
    // already appended to the menu.
    GtkWidget *plain = moxtel_new_item_from_stock(menu, "_Plain", nullptr, count, &activations,
                                                  GDK_p, GDK_CONTROL_MASK, const_cast<char *>("<control>P"));
    EXPECT_FALSE(GTK_IS_IMAGE_MENU_ITEM(plain));
    EXPECT_EQ(gtk_widget_get_parent(plain), menu);
    // With a stock id the item carries a picture. The null callback shows that a handler is
    // optional.
    GtkWidget *image = moxtel_new_item_from_stock(menu, "_Image", MOXTEL_STOCK_TOOLBAR_PLUGINS,
                                                  nullptr, nullptr, 0, 0, nullptr);
    EXPECT_TRUE(GTK_IS_IMAGE_MENU_ITEM(image));
    GtkWidget *img = gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(image));
    const gchar *stock = nullptr;
    gint size = 0;  // a registered size, outside GtkIconSize's named values
    // The stock id comes back as a pointer owned by the image, so it is not freed. The size is
    // read into a plain int through a cast because registered sizes lie beyond the enum's named
    // values.
    gtk_image_get_stock(GTK_IMAGE(img), const_cast<gchar **>(&stock), reinterpret_cast<GtkIconSize *>(&size));
    EXPECT_STREQ(stock, MOXTEL_STOCK_TOOLBAR_PLUGINS);
    EXPECT_EQ(size, static_cast<gint>(gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL)));
    // The accelerator arguments never install an accelerator.
    EXPECT_EQ(gtk_widget_list_accel_closures(plain), nullptr);

    gtk_menu_item_activate(GTK_MENU_ITEM(plain));
    EXPECT_EQ(activations, 1);

    // The last argument sets the initial state, so the item has to start out checked.
    GtkWidget *check = moxtel_new_check_item(menu, "_Check", count, &activations, TRUE);
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(check)));
    GtkWidget *sep = moxtel_separator(menu);
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(sep));
    GtkWidget *item = moxtel_new_item(menu, "_Mnemonic");
    GtkWidget *label = gtk_bin_get_child(GTK_BIN(item));
    // Reading the label's text gives the form with the underscore already taken out, which shows
    // that it was parsed as a mnemonic.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Mnemonic");
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(item));
    // The menu still has its floating reference. Sinking takes that over, and the unref then
    // releases the menu together with its items.
    g_object_ref_sink(menu);
    g_object_unref(menu);
    g_object_unref(accel);
}

// Holds what the last callback received and how often it ran.
struct Calls {
    gpointer object = nullptr;
    gpointer data = nullptr;
    int count = 0;
};
// At file scope because action_cb receives only the object and the data, and both are under test,
// which leaves no argument for passing a recorder. Nothing resets it, so the expected count of 1
// needs action_cb to run just once in the process.
Calls g_calls;

// Overwrites the pointers and raises the count, so a repeated call shows up in the count even with
// equal arguments.
void action_cb(gpointer object, gpointer data) {
    g_calls.object = object;
    g_calls.data = data;
    g_calls.count++;
}

TEST(Factories, MenuActionTreeBecomesItemsAndIsFreed) {
    GtkWidget *menu = gtk_menu_new();
    int object = 0, data = 0;
    GList *children = nullptr;
    // The two children differ in one point: the first has a callback and its own data, the second
    // has neither. They are handed over inside the parent action.
    children = g_list_append(children, corvax_menu_action_new("_Run", CORVAX_CALLBACK(action_cb), &data, nullptr));
    children = g_list_append(children, corvax_menu_action_new("_Idle", nullptr, nullptr, nullptr));
    CorvaxMenuAction *top = corvax_menu_action_new("_More", nullptr, nullptr, children);

    // Hands over the whole action tree; the test does not touch or free top afterwards. The object
    // given here reaches the callbacks as their first argument, while the second comes from the
    // action itself.
    GtkWidget *item = moxtel_append_menu_action(menu, top, &object);
    GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    ASSERT_NE(sub, nullptr);
    GList *kids = gtk_container_get_children(GTK_CONTAINER(sub));
    ASSERT_EQ(g_list_length(kids), 2u);
    // The submenu keeps the order of the action list, so the first child is "_Run".
    GtkWidget *run = GTK_WIDGET(kids->data);
    GtkWidget *idle = GTK_WIDGET(kids->next->data);
    g_list_free(kids);
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(run));
    // An action without a callback becomes an insensitive item, as choosing it could do nothing.
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(idle));
    gtk_menu_item_activate(GTK_MENU_ITEM(run));
    EXPECT_EQ(g_calls.count, 1);
    EXPECT_EQ(g_calls.object, &object);
    EXPECT_EQ(g_calls.data, &data);

    // A null action stands for a separator.
    GtkWidget *sep = moxtel_append_menu_action(menu, nullptr, &object);
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(sep));
    g_object_ref_sink(menu);
    g_object_unref(menu);
}

TEST(Factories, SensitivityAndVisibilitySwitches) {
    GtkWidget *dialog = gtk_dialog_new_with_buttons("t", nullptr, GtkDialogFlags(0), GTK_STOCK_OK,
                                                    GTK_RESPONSE_OK, NULL);
    GtkWidget *entry = gtk_entry_new();
    GtkWidget *ok = nullptr;
    // The dialog was made with a single button, so the first child of its action area is that
    // button.
    GList *kids = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(dialog))));
    ok = GTK_WIDGET(kids->data);
    g_list_free(kids);
    gtk_entry_set_text(GTK_ENTRY(entry), "");
    // Called by hand because the entry's signals are not connected here. Each call reads the
    // current text and switches the OK button to match.
    moxtel_set_sensitive_if_input(entry, dialog);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(ok));
    gtk_entry_set_text(GTK_ENTRY(entry), "x");
    moxtel_set_sensitive_if_input(entry, dialog);
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(ok));

    GtkWidget *box = g_object_ref_sink(gtk_vbox_new(FALSE, 0));
    GtkWidget *a = gtk_label_new("a");
    GtkWidget *b = gtk_label_new("b");
    gtk_container_add(GTK_CONTAINER(box), a);
    gtk_container_add(GTK_CONTAINER(box), b);
    // With no target the call only has to return; there is no state to check.
    moxtel_toggle_sensitive(nullptr, nullptr);
    moxtel_toggle_sensitive(nullptr, a);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(a));
    // A target made insensitive through its parent counts as insensitive and is switched on.
    moxtel_toggle_sensitive(nullptr, a);
    // This leaves b's own flag on but makes b insensitive in effect. A toggle that looked only at
    // the own flag would now switch b off.
    gtk_widget_set_sensitive(box, FALSE);
    moxtel_toggle_sensitive(nullptr, b);
    // The macro reads the widget's own flag and not its parent's, so it can be true while the box
    // is still insensitive.
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(b));
    // With the box sensitive again both labels count as on, so the array toggle must switch both
    // off.
    gtk_widget_set_sensitive(box, TRUE);
    GPtrArray *arr = g_ptr_array_new();
    g_ptr_array_add(arr, a);
    // The null sits between the labels to show that the walk skips it and still reaches b.
    g_ptr_array_add(arr, nullptr);
    g_ptr_array_add(arr, b);
    moxtel_toggle_sensitive_array(nullptr, arr);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(a));
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(b));
    // TRUE frees the pointer storage too, but not the labels, which belong to the box.
    g_ptr_array_free(arr, TRUE);

    // The label has never been shown, so the first toggle makes it visible and the second hides
    // it.
    moxtel_toggle_showhide(nullptr, a);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(a));
    moxtel_toggle_showhide(nullptr, a);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(a));
    gtk_widget_destroy(box);
    g_object_unref(box);
    gtk_widget_destroy(entry);
    gtk_widget_destroy(dialog);
}

TEST(Factories, FramesAndLabelledFields) {
    GtkWidget *parent = gtk_vbox_new(FALSE, 0);
    // The returned box is the place for the section's content, not the frame itself; the frame is
    // fetched from the parent below.
    GtkWidget *inner = moxtel_make_frame(parent, "Section");
    ASSERT_TRUE(GTK_IS_VBOX(inner));
    GList *kids = gtk_container_get_children(GTK_CONTAINER(parent));
    GtkWidget *frame = GTK_WIDGET(kids->data);
    g_list_free(kids);
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(frame)), "Section");

    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    GtkWidget *label = nullptr;
    GtkWidget *entry = gtk_entry_new();
    // With label text the widget gets a row of its own. The row is returned, and the new label
    // comes back through the last argument.
    GtkWidget *row = moxtel_add_widget_to_vbox(GTK_BOX(inner), "_Name:", sg, entry, TRUE, &label);
    EXPECT_TRUE(GTK_IS_HBOX(row));
    ASSERT_NE(label, nullptr);
    // Ties the underscore in "_Name:" to the entry, so the mnemonic moves the focus there.
    EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(label)), entry);
    // The list belongs to the size group and must not be freed.
    GSList *grouped = gtk_size_group_get_widgets(sg);
    EXPECT_EQ(grouped->data, label);
    GtkWidget *other = gtk_entry_new();
    // Without label text there is no row: the box itself is returned, and the out argument is set
    // to null so that the label of the previous call does not linger in it.
    EXPECT_EQ(moxtel_add_widget_to_vbox(GTK_BOX(inner), nullptr, nullptr, other, FALSE, &label), inner);
    EXPECT_EQ(label, nullptr);
    g_object_unref(sg);
    g_object_ref_sink(parent);
    gtk_widget_destroy(parent);
    g_object_unref(parent);
}

TEST(Factories, TextComboBoxEntry) {
    GList *items = nullptr;
    items = g_list_append(items, const_cast<char *>("one"));
    // The empty entry is left out of the model, so two of three rows remain and index 1 is "two".
    items = g_list_append(items, const_cast<char *>(""));
    items = g_list_append(items, const_cast<char *>("two"));
    GtkWidget *combo = moxtel_text_combo_box_entry_new("start", items);
    // The list can go as soon as the combo box exists; the checks below still find its rows.
    g_list_free(items);
    EXPECT_STREQ(moxtel_text_combo_box_entry_get_text(combo), "start");
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 2);
    // Choosing a row replaces the text in the entry, including the initial "start".
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
    EXPECT_STREQ(moxtel_text_combo_box_entry_get_text(combo), "two");
    // Typing is the member's text and stays.
    moxtel_text_combo_box_entry_set_text(combo, "typed");
    EXPECT_STREQ(moxtel_text_combo_box_entry_get_text(combo), "typed");
    gtk_widget_destroy(combo);
}

TEST(Factories, PopupMenuStaysOnTheMonitor) {
    GtkWidget *menu = gtk_menu_new();
    for (int i = 0; i < 5; i++)
        moxtel_new_item(menu, "A rather long menu item label");
    // The position depends on the menu's size, so the size is requested first and the expected
    // values are computed from it rather than written as fixed numbers.
    GtkRequisition req;
    gtk_widget_size_request(menu, &req);
    GdkScreen *screen = gdk_screen_get_default();
    GdkRectangle mon;
    gdk_screen_get_monitor_geometry(screen, 0, &mon);
    // The border thickness shifts the menu so that its border, not only its corner, takes the
    // pointer into account.
    const int xt = gtk_widget_get_style(menu)->xthickness;
    const int yt = gtk_widget_get_style(menu)->ythickness;
    // Starts as TRUE so that the check below proves the function clears it.
    gboolean push_in = TRUE;

    // Near the right edge, left to right: opens to the left of the pointer.
    gint x = mon.x + mon.width - 10, y = mon.y + 10;
    moxtel_menu_position_func_helper(GTK_MENU(menu), &x, &y, &push_in, nullptr);
    // Take a monitor 1000 wide at 0, a border of 2 and a menu 200 wide. The pointer at 990 gives
    // 990 + 2 - 200 + 1 = 793, so the last column is 992 and the menu stays on the monitor.
    EXPECT_EQ(x, mon.x + mon.width - 10 + xt - req.width + 1);
    EXPECT_EQ(y, mon.y + 10 - yt);
    EXPECT_FALSE(push_in);

    // Room on the right: opens there.
    x = mon.x + 10, y = mon.y + 10;
    moxtel_menu_position_func_helper(GTK_MENU(menu), &x, &y, &push_in, nullptr);
    EXPECT_EQ(x, mon.x + 10 - xt);

    // Right to left with room on the left: opens to the left.
    gtk_widget_set_direction(menu, GTK_TEXT_DIR_RTL);
    // Starting a full menu width right of the middle leaves enough room on the left for the menu
    // to open that way.
    x = mon.x + mon.width / 2 + req.width, y = mon.y + 10;
    const int start = x;
    moxtel_menu_position_func_helper(GTK_MENU(menu), &x, &y, &push_in, nullptr);
    EXPECT_EQ(x, start + xt - req.width + 1);
    // Puts the direction back so the last case runs left to right again.
    gtk_widget_set_direction(menu, GTK_TEXT_DIR_LTR);

    // Near the bottom: opens above, inside the monitor.
    x = mon.x + 10, y = mon.y + mon.height - 5;
    moxtel_menu_position_func_helper(GTK_MENU(menu), &x, &y, &push_in, nullptr);
    // With a height of 800, a border of 2 and a menu 120 high, the pointer at 795 gives 795 + 2 -
    // 120 + 1 = 678. The menu then ends at 798, within the limit checked next.
    EXPECT_EQ(y, mon.y + mon.height - 5 + yt - req.height + 1);
    EXPECT_LE(y + req.height, mon.y + mon.height);
    g_object_ref_sink(menu);
    g_object_unref(menu);
}

TEST(Factories, AutoParentNeedsAUserAction) {
    GtkWidget *main_win = moxtel_create_window("main", 0, nullptr, TRUE);
    // Showing the window gives it the GDK window that the synthetic event below has to name.
    gtk_widget_show(main_win);
    GtkWidget *dialog = moxtel_create_dialog("d", 0, nullptr, TRUE);
    // Called from a timer: no current event, no parent.
    EXPECT_FALSE(moxtel_auto_parent_window(dialog));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);

    // Called while a key press on the main window is handled: that window becomes the parent.
    struct Ctx {
        // The handler cannot capture, so the dialog goes in and the result comes out through this
        // struct.
        GtkWidget *dialog;
        gboolean result;
    } ctx = {dialog, FALSE};
    g_signal_connect(main_win, "key-press-event",
                     G_CALLBACK(+[](GtkWidget *, GdkEventKey *, gpointer p) -> gboolean {
                         auto *c = static_cast<Ctx *>(p);
                         c->result = moxtel_auto_parent_window(c->dialog);
                         // Marks the key press as handled, so default handling does not run after
                         // it.
                         return TRUE;
                     }),
                     &ctx);
    GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
    // Freeing the event drops a reference to its window, so one is added here; without it the main
    // window would lose a reference it still needs.
    ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(main_win)));
    ev->key.keyval = GDK_a;
    ev->key.send_event = TRUE;
    // Dispatches at once and makes this the current event while the handlers run. The result can
    // therefore be read right after the call.
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    EXPECT_TRUE(ctx.result);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(main_win));
    gtk_widget_destroy(dialog);
    gtk_widget_destroy(main_win);
}

TEST(Factories, CursorsNeedAWidget) {
    {
        // Each null call must log its own critical message, and both expectations have to be in
        // place before the calls.
        ostrel_test::ExpectLog set("", ostrel_test::LogLevel::Critical, "*moxtel_set_cursor*'widget != NULL'*");
        ostrel_test::ExpectLog clear("", ostrel_test::LogLevel::Critical, "*moxtel_clear_cursor*'widget != NULL'*");
        moxtel_set_cursor(nullptr, GDK_WATCH);
        moxtel_clear_cursor(nullptr);
    }
    GtkWidget *w = moxtel_create_window("c", 0, nullptr, TRUE);
    moxtel_set_cursor(w, GDK_WATCH);  // not realised: nothing to do
    gtk_widget_realize(w);
    // Realizing creates the GDK window. That it has no cursor shows the earlier call was not
    // remembered and applied later.
    EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(w)), nullptr);
    moxtel_set_cursor(w, GDK_WATCH);
    GdkCursor *cursor = gdk_window_get_cursor(gtk_widget_get_window(w));
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(gdk_cursor_get_cursor_type(cursor), GDK_WATCH);
    moxtel_clear_cursor(w);
    // Clearing returns the window to having no cursor of its own, which means it shows its
    // parent's.
    EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(w)), nullptr);
    gtk_widget_destroy(w);
}

TEST(Factories, CheckIfDirAddsOneSeparator) {
    ostrel_test::TempDir tmp;
    ostrel_test::write_file(tmp.file("f.txt"), "x");
    GtkWidget *sel = gtk_file_selection_new("pick");
    // The name field of the dialog, read directly because an empty field is what tells entering a
    // folder from selecting it.
    GtkEntry *entry = GTK_ENTRY(GTK_FILE_SELECTION(sel)->selection_entry);
    // With the separator the selection enters the folder instead of selecting its name.
    auto entered = [&] {
        std::string name = gtk_file_selection_get_filename(GTK_FILE_SELECTION(sel));
        return *gtk_entry_get_text(entry) == '\0' &&
               (name == tmp.path() || name == tmp.path() + "/");
    };
    EXPECT_TRUE(moxtel_check_if_dir(tmp.path().c_str(), GTK_FILE_SELECTION(sel)));
    EXPECT_TRUE(entered());
    // Moves the selection off the folder first, so the second check cannot pass on what the first
    // call left behind.
    gtk_file_selection_set_filename(GTK_FILE_SELECTION(sel), tmp.file("f.txt").c_str());
    // The path already ends in a slash here and must not get a second one.
    EXPECT_TRUE(moxtel_check_if_dir((tmp.path() + "/").c_str(), GTK_FILE_SELECTION(sel)));
    EXPECT_TRUE(entered());
    // An existing plain file is not a folder, so the answer is false.
    EXPECT_FALSE(moxtel_check_if_dir(tmp.file("f.txt").c_str(), GTK_FILE_SELECTION(sel)));
    gtk_widget_destroy(sel);
}

}  // namespace

// Type-ahead finds a row by the start of its text or of any word but the last character,
// ignoring markup and case.
TEST(TypeAhead, MatchesTheStartOfTheTextOrOfAWord) {
    GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
    // The rows come in contrasting pairs. "smi" matches "Bob Smith" because a word starts there,
    // but not "Bobsmith". "x" matches "x abc" at the start of the text, but not "abc x", where it
    // is only the last character.
    struct {
        const char *text, *key;
        bool match;
    } cases[] = {
        {"Bob Smith", "smi", true},
        {"Bobsmith", "smi", false},
        {"<b>Bob</b> <i>Smith</i>", "bob smi", true},
        {"Bob Smith", "BOB", true},
        {"\xc3\x89milie Durand", "e\xcc\x81mi", true}, // the same é, composed and decomposed
        {"abc x", "x", false},
        {"x abc", "x", true},
        {"Anna", "anne", false},
    };
    for (const auto &c : cases) {
        GtkTreeIter it;
        // Each case gets a new row, and the iterator refers to that row when the function reads
        // column 0.
        gtk_list_store_append(store, &it);
        gtk_list_store_set(store, &it, 0, c.text, -1);
        // FALSE is a match.
        EXPECT_EQ(!moxtel_tree_view_search_equal_func(GTK_TREE_MODEL(store), 0, c.key, &it, nullptr), c.match)
            << c.text << " / " << c.key;
    }
    GtkTreeIter empty;
    // The row is appended and never filled, so its text column reads as null.
    gtk_list_store_append(store, &empty);
    EXPECT_TRUE(moxtel_tree_view_search_equal_func(GTK_TREE_MODEL(store), 0, "a", &empty, nullptr))
        << "a row without text matches nothing";
    // FALSE means a match, so this one key is accepted even on the row without text, where an
    // ordinary key is not.
    EXPECT_FALSE(moxtel_tree_view_search_equal_func(GTK_TREE_MODEL(store), 0, "global thermonuclear war", &empty,
                                                    nullptr));
    g_object_unref(store);
}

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
// Forms of many fields: every field type, required fields, layout, labels and answers.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <map>

#include "gtk_pictures.h"
#include "gtkutils_accounts.h"
#include "requests_env.h"
#include "testsupport.h"

using namespace requests_test;

namespace {

// Builds forms through the core's field calls, shows them as GTK windows and checks both
// directions: what a field looks like as a widget, and what the widget's state turns into as a
// field value. A test fills the fixture's form, hands it over with show(), and then works on the
// widgets reached through widget() or the dialog data. The address of owner is the handle all
// forms here are opened under, so teardown can close whatever is still open. Results come back
// through the OK and Cancel callbacks, and a form that was shown cannot be shown again.
int owner;

// The fixture starts with a form of one untitled group. Members are initialised in the order they
// are declared, so both exist when the constructor body joins them. Tests that show a second form
// replace fields, and group too if they add to it.
class Fields : public ::testing::Test {
protected:
    CorvaxRequestFields *fields = corvax_request_fields_new();
    CorvaxRequestFieldGroup *group = corvax_request_field_group_new(nullptr);
    // Null until show() has run, then the data of the window last shown. It must not be used after
    // that window has closed.
    MoxtelRequestData *data = nullptr;
    bool handed = false; // the request owns the fields from then on

    Fields() { corvax_request_fields_add_group(fields, group); }
    void TearDown() override
    {
        // A form that never reached show() still belongs to the fixture. Once handed over it goes
        // with its request, and destroying it here as well would free it twice.
        if (!handed)
            corvax_request_fields_destroy(fields);
        // Several tests end with the form still on screen, so closing by handle is what takes it
        // down; after an answered form there is nothing left to close.
        corvax_request_close_with_handle(&owner);
        wipe();
    }
    // Returns the field it was given, so that creating, adding and keeping it fit in one
    // expression. A null group means the fixture's own, since a default argument cannot name a
    // member of the object.
    CorvaxRequestField *add(CorvaxRequestField *f, CorvaxRequestFieldGroup *g = nullptr)
    {
        corvax_request_field_group_add_field(g != nullptr ? g : group, f);
        return f;
    }
    // The defaults serve tests that only care about the fields. An OK callback has to take the
    // arguments that the core passes for a fields request, because G_CALLBACK drops its type.
    GtkWidget *show(GCallback ok = G_CALLBACK(fields_ok), const char *title = "A title",
                    const char *primary = "Tell us", const char *secondary = "all of it")
    {
        // Set before the call and whatever it returns, because the form passes to the request with
        // the call itself.
        handed = true;
        data = static_cast<MoxtelRequestData *>(corvax_request_fields(
            &owner, title, primary, secondary, fields, "OK", ok, "Cancel",
            G_CALLBACK(fields_cancel), nullptr, nullptr, nullptr, nullptr));
        drain();
        return data != nullptr ? data->dialog : nullptr;
    }
    // The core field stores its GTK widget as UI data. It is meaningful after show() only, and
    // stays null for a field without an input widget, such as a label or a hidden field.
    GtkWidget *widget(CorvaxRequestField *f)
    {
        return static_cast<GtkWidget *>(corvax_request_field_get_ui_data(f));
    }
};

// The member is in the window: focus moves between its fields as on a desktop.
void focus_window(GtkWidget *win) { ostrel_test::give_focus(win); }

// The options are lettered from a and def counts from zero: choice("six", 6, 4) offers "option a"
// to "option f" and starts on "option e". The caller still has to add the field to a group.
CorvaxRequestField *choice(const char *id, int count, int def)
{
    CorvaxRequestField *f = corvax_request_field_choice_new(id, "Pick", def);
    for (int i = 0; i < count; i++)
        corvax_request_field_choice_add(f, (std::string("option ") + char('a' + i)).c_str());
    return f;
}

// All fields are set up before show(), because the window is built from the form as it stands
// then. The checks afterwards follow the same order as the fields.
TEST_F(Fields, EveryFieldTypeGetsItsWidget)
{
    ostrel_test::TempDir dir;
    // The list takes its icons as a file path while the image field takes the bytes themselves, so
    // the same picture is needed in both forms.
    std::string icon = dir.file("icon.png");
    std::string png = ostrel_test::png_bytes(16, 16);
    ostrel_test::write_file(icon, png);
    // The account has to be there before the account field is made: the field is given no account
    // of its own, and the menu is expected to start on this one.
    CorvaxAccount *a = new_account("ava@forms.test/");

    CorvaxRequestField *line = add(corvax_request_field_string_new("line", "Line", "given", FALSE));
    CorvaxRequestField *secret = add(corvax_request_field_string_new("secret", "Secret", nullptr, FALSE));
    corvax_request_field_string_set_masked(secret, TRUE);
    CorvaxRequestField *text = add(corvax_request_field_string_new("text", "Text", "long", TRUE));
    // A default of 0 is expected to show as an empty entry, not as "0"; the field with 7 next to
    // it shows that other defaults are written out.
    CorvaxRequestField *zero = add(corvax_request_field_int_new("zero", "Zero", 0));
    CorvaxRequestField *seven = add(corvax_request_field_int_new("seven", "Seven", 7));
    CorvaxRequestField *check = add(corvax_request_field_bool_new("check", "Check me", TRUE));
    CorvaxRequestField *two = add(choice("two", 2, 1));
    CorvaxRequestField *five = add(choice("five", 5, 3));
    // Five and six options lie on either side of the limit where radio buttons give way to a combo
    // box, so moving that limit by one fails here.
    CorvaxRequestField *six = add(choice("six", 6, 4));
    CorvaxRequestFieldGroup *more = corvax_request_field_group_new("More");
    corvax_request_fields_add_group(fields, more);
    CorvaxRequestField *list = add(corvax_request_field_list_new("list", "List"), more);
    corvax_request_field_list_set_multi_select(list, TRUE);
    corvax_request_field_list_add_icon(list, "north", icon.c_str(), GINT_TO_POINTER(1));
    corvax_request_field_list_add_icon(list, "south", icon.c_str(), GINT_TO_POINTER(2));
    // Selection goes by the item's text. One of two rows is preselected, which is why the tree
    // must count one selected row although it allows several.
    corvax_request_field_list_add_selected(list, "south");
    CorvaxRequestField *label = add(corvax_request_field_label_new("label", "Just words"), more);
    CorvaxRequestField *image =
        add(corvax_request_field_image_new("image", "Picture", png.data(), png.size()), more);
    // The factors are for width and height separately: the 16 by 16 picture has to come out 16 * 2
    // = 32 wide and 16 * 3 = 48 high. Unequal factors would reveal a swap.
    corvax_request_field_image_set_scale(image, 2, 3);
    CorvaxRequestField *account = add(corvax_request_field_account_new("account", "Account", nullptr), more);
    CorvaxRequestField *hidden = add(corvax_request_field_string_new("hidden", "Hidden", nullptr, FALSE), more);
    corvax_request_field_set_visible(hidden, FALSE);
    GtkWidget *win = show();
    ASSERT_NE(win, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(win)), "Ostrel");
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(win)), "multifield");

    ASSERT_TRUE(GTK_IS_ENTRY(widget(line)));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(widget(line))), "given");
    // U+25CF is the black circle drawn in place of each character. The character and the
    // visibility are separate settings of an entry, so both are checked.
    EXPECT_EQ(gtk_entry_get_invisible_char(GTK_ENTRY(widget(secret))), gunichar(0x25CF));
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(widget(secret))));
    // The UI data of a multi-line field is a container around the text view, so the view has to be
    // searched for inside it.
    GtkWidget *view = find_first(widget(text), GTK_TYPE_TEXT_VIEW);
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(widget(zero))), "");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(widget(seven))), "7");
    ASSERT_TRUE(GTK_IS_CHECK_BUTTON(widget(check)));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(check))));

    // Two options side by side, five one above the other, six in a combo box.
    ASSERT_TRUE(GTK_IS_HBOX(widget(two)));
    std::vector<GtkWidget *> radios = find_all(widget(two), GTK_TYPE_RADIO_BUTTON);
    ASSERT_EQ(radios.size(), 2u);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radios[1])));
    ASSERT_TRUE(GTK_IS_VBOX(widget(five)));
    radios = find_all(widget(five), GTK_TYPE_RADIO_BUTTON);
    ASSERT_EQ(radios.size(), 5u);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radios[3])));
    ASSERT_TRUE(GTK_IS_COMBO_BOX(widget(six)));
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(widget(six))), 4);

    GtkWidget *tree = find_first(widget(list), GTK_TYPE_TREE_VIEW);
    ASSERT_NE(tree, nullptr);
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(tree));
    EXPECT_EQ(gtk_tree_selection_get_mode(sel), GTK_SELECTION_MULTIPLE);
    EXPECT_EQ(gtk_tree_selection_count_selected_rows(sel), 1);
    int w = 0, h = 0;
    // Reads the size the form asked for, not the one GTK allotted, so the result does not depend
    // on the theme or the screen.
    gtk_widget_get_size_request(tree, &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 400);

    EXPECT_EQ(widget(label), nullptr);
    ASSERT_TRUE(GTK_IS_IMAGE(widget(image)));
    GdkPixbuf *shown_image = gtk_image_get_pixbuf(GTK_IMAGE(widget(image)));
    ASSERT_NE(shown_image, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(shown_image), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(shown_image), 48);
    ASSERT_TRUE(GTK_IS_OPTION_MENU(widget(account)));
    EXPECT_EQ(moxtel_account_option_menu_get_selected(widget(account)), a);
    EXPECT_EQ(widget(hidden), nullptr);
    // A label field has no widget of its own but its words must still be in the window, with the
    // colon added. The hidden field must leave not even its label behind.
    EXPECT_NE(label_texts(win).find("Just words:"), std::string::npos);
    EXPECT_EQ(label_texts(win).find("Hidden"), std::string::npos);
}

// Outlives the form, which is gone by the time the test compares the values.
std::map<std::string, std::string> answers;

// Stands in for the program's OK callback. It copies the values into strings at once, because the
// fields belong to the request and go with it. Ids the form lacks would only give useless entries,
// so the form must use the ids named here.
void read_answers(void *, CorvaxRequestFields *f)
{
    answers.clear();
    // A std::string cannot be made from a null pointer. The marker also keeps a value that was
    // never set apart from an empty one.
    auto s = [&](const char *id) {
        const char *v = corvax_request_fields_get_string(f, id);
        return std::string(v != nullptr ? v : "(null)");
    };
    answers["line"] = s("line");
    answers["text"] = s("text");
    answers["number"] = std::to_string(corvax_request_fields_get_integer(f, "number"));
    answers["check"] = corvax_request_fields_get_bool(f, "check") ? "yes" : "no";
    answers["choice"] = std::to_string(corvax_request_fields_get_choice(f, "choice"));
    GList *sel = corvax_request_field_list_get_selected(corvax_request_fields_get_field(f, "list"));
    answers["list"] = "";
    // Each selected item adds its text and a semicolon, so "south;" proves that exactly one row
    // was selected.
    for (GList *l = sel; l != nullptr; l = l->next)
        answers["list"] += std::string(static_cast<const char *>(l->data)) + ";";
}

// Fills one field of each kind through its widget, presses OK and compares what the callback read
// from the core fields.
TEST_F(Fields, WhatTheMemberEntersReachesTheFieldsOnOK)
{
    CorvaxRequestField *text = add(corvax_request_field_string_new("text", "Text", nullptr, TRUE));
    CorvaxRequestField *number = add(corvax_request_field_int_new("number", "Number", 0));
    CorvaxRequestField *check = add(corvax_request_field_bool_new("check", "Check", FALSE));
    CorvaxRequestField *pick = add(choice("choice", 3, 0));
    CorvaxRequestField *list = add(corvax_request_field_list_new("list", "List"));
    corvax_request_field_list_add(list, "north", GINT_TO_POINTER(1));
    corvax_request_field_list_add(list, "south", GINT_TO_POINTER(2));
    CorvaxRequestField *line = add(corvax_request_field_string_new("line", "Line", nullptr, FALSE));
    GtkWidget *win = show(G_CALLBACK(read_answers));
    // The window needs the focus first, or the grabs below would not move it from one field to the
    // next as they do for a person at the keyboard.
    focus_window(win);

    GtkWidget *view = find_first(widget(text), GTK_TYPE_TEXT_VIEW);
    gtk_widget_grab_focus(view);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "two\nlines", -1);
    gtk_widget_grab_focus(widget(number));
    // Only the leading digits count: the integer field must read this as 12 and drop the rest.
    gtk_entry_set_text(GTK_ENTRY(widget(number)), "12 apples");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget(check)), TRUE);
    gtk_toggle_button_set_active(
        GTK_TOGGLE_BUTTON(find_all(widget(pick), GTK_TYPE_RADIO_BUTTON)[2]), TRUE);
    GtkWidget *tree = find_first(widget(list), GTK_TYPE_TREE_VIEW);
    // Tree paths count from zero, so "1" is the second row, "south".
    GtkTreePath *path = gtk_tree_path_new_from_string("1");
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), path);
    gtk_tree_path_free(path);
    // The member is still typing in the last entry when OK is pressed.
    gtk_widget_grab_focus(widget(line));
    // This entry has to be the last one touched. No other field takes the focus afterwards, so its
    // text must reach the core without the entry being left.
    gtk_entry_set_text(GTK_ENTRY(widget(line)), "last words");
    // Emits the click directly, without moving the focus to the button as a mouse click could.
    // That keeps the unfinished entry focused while OK is handled.
    gtk_button_clicked(GTK_BUTTON(data->ok_button));
    drain();
    EXPECT_EQ(answers["text"], "two\nlines");
    EXPECT_EQ(answers["number"], "12");
    EXPECT_EQ(answers["check"], "yes");
    EXPECT_EQ(answers["choice"], "2");
    EXPECT_EQ(answers["list"], "south;");
    EXPECT_EQ(answers["line"], "last words");
    EXPECT_TRUE(windows_titled("Ostrel").empty());
}

// Two required fields, one an entry and one a text view, show that OK waits for all of them and
// that both kinds of widget report their changes while being edited.
TEST_F(Fields, ARequiredFieldKeepsOKInsensitiveUntilFilled)
{
    CorvaxRequestField *name = add(corvax_request_field_string_new("name", "Name", nullptr, FALSE));
    corvax_request_field_set_required(name, TRUE);
    CorvaxRequestField *about = add(corvax_request_field_string_new("about", "About", nullptr, TRUE));
    corvax_request_field_set_required(about, TRUE);
    show();
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(data->ok_button));
    gtk_entry_set_text(GTK_ENTRY(widget(name)), "A");
    // One of two is filled, so OK must stay off.
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(data->ok_button));
    GtkTextBuffer *buffer =
        gtk_text_view_get_buffer(GTK_TEXT_VIEW(find_first(widget(about), GTK_TYPE_TEXT_VIEW)));
    gtk_text_buffer_set_text(buffer, "x", -1);
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(data->ok_button));
    // Emptying a field again must switch OK off, so the state has to be worked out anew at each
    // change and not just once.
    gtk_entry_set_text(GTK_ENTRY(widget(name)), "");
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(data->ok_button));
}

// Nine and ten are the two sides of the limit: nine fields stand in the window directly, ten go
// into one scrolled window.
TEST_F(Fields, TenFieldsOrMoreScrollInAFixedHeight)
{
    for (int n : {9, 10}) {
        SCOPED_TRACE(n);
        // The first round's form went to its request and cannot be used again, so the second round
        // needs a form and a group of its own.
        if (n == 10) {
            fields = corvax_request_fields_new();
            group = corvax_request_field_group_new(nullptr);
            corvax_request_fields_add_group(fields, group);
        }
        for (int i = 0; i < n; i++)
            add(corvax_request_field_string_new(("f" + std::to_string(i)).c_str(), "Field",
                                                nullptr, FALSE));
        GtkWidget *win = show();
        std::vector<GtkWidget *> scrolled = find_all(win, GTK_TYPE_SCROLLED_WINDOW);
        if (n == 9) {
            EXPECT_TRUE(scrolled.empty());
        } else {
            ASSERT_EQ(scrolled.size(), 1u);
            int w = 0, h = 0;
            // The width is fetched because the call returns both, but only the height is fixed by
            // this rule.
            gtk_widget_get_size_request(scrolled[0], &w, &h);
            EXPECT_EQ(h, 200);
        }
        // Ends the round's request by its handle, the same pointer show() stored as data, before
        // the next round builds another.
        corvax_request_close(CORVAX_REQUEST_FIELDS, data);
    }
}

// Compares labels that hold underscores, ampersands and angle brackets. In an ordinary label the
// underscore marks the shortcut letter, while one set as plain keeps it as a character.
TEST_F(Fields, LabelsEndInAColonAndServerTextStaysText)
{
    CorvaxRequestField *plain = add(corvax_request_field_string_new("a", "_Name", nullptr, FALSE));
    add(corvax_request_field_string_new("b", "Place:", nullptr, FALSE));
    CorvaxRequestField *amp = add(corvax_request_field_string_new("c", "_Tom & <Jerry>", nullptr, FALSE));
    CorvaxRequestField *server =
        add(corvax_request_field_string_new("d", "Full_name <b>R&D</b>", nullptr, FALSE));
    // Must come before show(). With it "Full_name" keeps its underscore; read as a mnemonic it
    // would lose the underscore and turn n into a shortcut.
    corvax_request_field_set_label_plain(server, TRUE);
    CorvaxRequestFieldGroup *titled = corvax_request_field_group_new("Team <i>&</i> co");
    corvax_request_fields_add_group(fields, titled);
    add(corvax_request_field_bool_new("e", "Agree", FALSE), titled);
    GtkWidget *win = show();
    std::string texts = label_texts(win);
    // label_texts() puts a bar between labels, so "|Name:|" matches a whole label and not part of
    // a longer one. The group title is tied down at its end only and gets no colon.
    for (const char *expected : {"|Name:|", "|Place:|", "|Tom & <Jerry>:|",
                                 "|Full_name <b>R&D</b>:|", "Team <i>&</i> co|"})
        EXPECT_NE(texts.find(expected), std::string::npos) << expected << " in " << texts;
    EXPECT_EQ(texts.find("Place::"), std::string::npos);

    // The program's labels keep their mnemonics, pointing at their fields.
    for (GtkWidget *l : find_all(win, GTK_TYPE_LABEL)) {
        // GTK returns the text as displayed, without mnemonic underscores or markup, so "_Name" is
        // found here as "Name:".
        std::string t = gtk_label_get_text(GTK_LABEL(l));
        if (t == "Name:") {
            EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(l)), guint(GDK_n));
            EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(l)), widget(plain));
        } else if (t == "Tom & <Jerry>:") {
            EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(l)), guint(GDK_t));
            EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(l)), widget(amp));
        } else if (t == "Full_name <b>R&D</b>:") {
            // GDK_VoidSymbol is GTK's value for a label that has no mnemonic.
            EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(l)), guint(GDK_VoidSymbol));
        }
    }
}

// Both ways out have to give one cancel answer and leave no window behind.
TEST_F(Fields, CancelAndClosingTheWindowAnswerCancel)
{
    for (bool by_window : {false, true}) {
        SCOPED_TRACE(by_window);
        // The record of calls is shared, so it is emptied for each round to let the count below
        // speak for that round alone.
        calls.clear();
        if (by_window) {
            fields = corvax_request_fields_new();
            corvax_request_fields_add_group(fields, corvax_request_field_group_new(nullptr));
        }
        GtkWidget *win = show();
        if (by_window) {
            close_by_window_manager(win);
        } else {
            gtk_button_clicked(GTK_BUTTON(button(win, "gtk-cancel")));
        }
        drain();
        // Exactly one: a second answer could come if cancelling and the window's destruction each
        // reported to the core.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls.names[0], "cancel");
        EXPECT_TRUE(windows_titled("Ostrel").empty());
    }
}

// Follows one account field through a sign-on and a sign-off while its form is open, comparing the
// menu with the core's value.
TEST_F(Fields, TheAccountMenuFollowsTheCore)
{
    CorvaxAccount *first = new_account("first@menu.test/");
    CorvaxRequestField *account = add(corvax_request_field_account_new("account", "Account", nullptr));
    corvax_request_field_set_required(account, TRUE);
    // The core presets the first connected account, so a hidden menu still names one.
    EXPECT_EQ(corvax_request_field_account_get_value(account), first);
    show();
    GtkWidget *menu = widget(account);
    // The field is required but already has its preset account, so OK is available from the start.
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(data->ok_button));
    // This account connects after the menu was built, so the second item proves that the open menu
    // is updated.
    CorvaxAccount *second = new_account("second@menu.test/");
    GList *items = gtk_container_get_children(
        GTK_CONTAINER(gtk_option_menu_get_menu(GTK_OPTION_MENU(menu))));
    EXPECT_EQ(g_list_length(items), 2u);
    // The list is the caller's to free; the items in it still belong to the menu.
    g_list_free(items);
    EXPECT_EQ(moxtel_account_option_menu_get_selected(menu), first);
    moxtel_account_option_menu_set_selected(menu, second);
    // The choice reaches the core at once, without waiting for OK.
    EXPECT_EQ(corvax_request_field_account_get_value(account), second);
    // The chosen account signs off: the menu offers only what is connected.
    corvax_account_set_enabled(second, "gtk-yelt", FALSE);
    drain();
    EXPECT_EQ(moxtel_account_option_menu_get_selected(menu), first);
}

// Puts mnemonics, a required field, a masked password, a titled group and text with markup
// characters into one form and saves it as a picture. The test itself only checks that a picture
// was saved; how it looks is for a person to judge.
TEST_F(Fields, AFormAsTheMemberSeesIt)
{
    new_account("ava@world.test/");
    CorvaxRequestField *name = add(corvax_request_field_string_new("name", "_Avatar name", nullptr, FALSE));
    corvax_request_field_set_required(name, TRUE);
    add(corvax_request_field_string_new("alias", "A_lias", "Bo the Builder", FALSE));
    CorvaxRequestField *secret = add(corvax_request_field_string_new("pw", "_Password", "hunter2", FALSE));
    corvax_request_field_string_set_masked(secret, TRUE);
    add(corvax_request_field_bool_new("remember", "_Remember me", TRUE));
    add(choice("kind", 2, 0));
    CorvaxRequestFieldGroup *more = corvax_request_field_group_new("Where & when");
    corvax_request_fields_add_group(fields, more);
    add(corvax_request_field_account_new("account", "_Account", nullptr), more);
    add(corvax_request_field_string_new("note", "_Note", "Meet at the <harbour> & wait", TRUE), more);
    GtkWidget *win = show(G_CALLBACK(fields_ok), "Join", "Join a friend",
                          "Tell us who to meet and where.");
    // GTK does not make a window smaller than its contents need, so a height of 1 gives the least
    // height that fits at this width.
    gtk_window_resize(GTK_WINDOW(win), 420, 1);
    std::string path = save_picture(win, "requests-fields-form");
    EXPECT_FALSE(path.empty());
}

} // namespace

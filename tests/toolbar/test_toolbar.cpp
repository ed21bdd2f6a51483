/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The formatting toolbar over a conversation's input: what each control does to the input and
// to the markup sent, how the buttons follow the cursor, the dialogs and the menus.

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <corvax/prefs.h>

#include <corvax/imgstore.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "gtkimhtml.h"
#include "loopback.h"
#include "testsupport.h"
#include "toolbar_test.h"

using namespace tb_test;
using ostrel_test::ExpectLog;
using ostrel_test::LogLevel;

namespace {

// Tests of the toolbar that belongs to the base fixture's conversation. They compare three things
// that have to agree: the buttons, the formatting state of the input (entry->edit) and the markup
// that is sent.
class Toolbar : public ToolbarTest {
protected:
    void SetUp() override
    {
        // A protocol that takes formatted text and pictures, so that every control is allowed.
        loopback_set_connection_flags(CORVAX_CONNECTION_HTML);
        // Both settings come before the base SetUp, so that whatever it creates already sees them.
        loopback_set_options(CorvaxProtocolOptions(OPT_PROTO_CHAT_TOPIC | OPT_PROTO_IM_IMAGE));
        ToolbarTest::SetUp();
    }

    // Widgets without a field in the toolbar's struct are reached by the name they are attached
    // under.
    GtkWidget *data(const char *name) { return GTK_WIDGET(g_object_get_data(G_OBJECT(toolbar), name)); }
    bool active(GtkWidget *b) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)); }
    // This is the raw label, with its markup and the underscore of the mnemonic; the plain text of
    // the label would hide both.
    std::string style_label() { return gtk_label_get_label(GTK_LABEL(data("font_label"))); }
    // Emits the button's signal directly, without a mouse event, so it also works on buttons that
    // are not on screen, such as Bold while the grouped row is shown. Tests of mouse handling use
    // press() instead.
    void click(GtkWidget *b)
    {
        gtk_button_clicked(GTK_BUTTON(b));
        drain();
    }
    // Deletes the whole text (no bounds given) and then the formatting, which would otherwise
    // carry over to the next text typed. Draining lets the buttons catch up.
    void reset_entry()
    {
        gtk_imhtml_delete(entry, nullptr, nullptr);
        gtk_imhtml_clear_formatting(entry);
        drain();
    }
    std::string entry_markup()
    {
        // The markup is newly allocated for the caller, so it is copied and freed here.
        char *m = gtk_imhtml_get_markup(entry);
        std::string out = m;
        g_free(m);
        return out;
    }
    /* The menu popped up on screen, else NULL. */
    GtkWidget *shown_menu()
    {
        GtkWidget *found = nullptr;
        // A menu sits in a toplevel window of its own once it has been created, shown or not, so
        // being mapped is what tells an open one. The caller owns the list but not the windows in
        // it.
        GList *tops = gtk_window_list_toplevels();
        for (GList *l = tops; l != nullptr && found == nullptr; l = l->next) {
            GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
            if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(child))
                found = child;
        }
        g_list_free(tops);
        return found;
    }
};

TEST_F(Toolbar, EachControlFormatsTheInputAndWhatIsSent)
{
    // The control is used on an empty input and the text typed afterwards, so these cases test
    // formatting that applies to what follows. Larger gives size 4 and smaller size 2, one step
    // either side of 3.
    const struct {
        const char *control;
        std::function<void()> use;
        const char *sent;
    } cases[] = {
        {"bold", [this] { click(toolbar->bold); }, "<b>hi</b>"},
        {"italic", [this] { click(toolbar->italic); }, "<i>hi</i>"},
        {"underline", [this] { click(toolbar->underline); }, "<u>hi</u>"},
        {"strike", [this] { click(toolbar->strikethrough); }, "<s>hi</s>"},
        {"larger", [this] { click(toolbar->larger_size); }, "<font size=\"4\">hi</font>"},
        {"smaller", [this] { click(toolbar->smaller_size); }, "<font size=\"2\">hi</font>"},
        {"bold from the Style menu",
         [this] {
             // Bold is the first entry of the Style menu. Activating the item works without
             // opening the menu.
             GList *items = gtk_container_get_children(GTK_CONTAINER(data("font_menu")));
             gtk_menu_item_activate(GTK_MENU_ITEM(items->data));
             g_list_free(items);
             drain();
         },
         "<b>hi</b>"},
        {"rule from the Insert menu",
         [this] {
             gtk_menu_item_activate(GTK_MENU_ITEM(toolbar->insert_hr));
             drain();
         },
         "<hr>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        // Without this, bold from one case could show up in the markup of the next.
        reset_entry();
        c.use();
        type_text(conv, "hi");
        // Return sends the message, so the check below sees the markup that reached the protocol
        // and not just the state of the input.
        press_key(GTK_WIDGET(entry), GDK_Return);
        EXPECT_NE(last_sent().find(c.sent), std::string::npos) << last_sent();
        EXPECT_EQ(gtk_widget_is_focus(GTK_WIDGET(entry)), TRUE) << "the focus goes back to the input";
    }
}

TEST_F(Toolbar, EveryClickTogglesAndTheLargerButtonSpringsBack)
{
    click(toolbar->bold);
    EXPECT_TRUE(entry->edit.bold);
    click(toolbar->bold);
    EXPECT_FALSE(entry->edit.bold) << "a second click turns bold off";
    click(toolbar->larger_size);
    // The button is up again although the size it set stays in force, so its state says nothing
    // about the current size.
    EXPECT_FALSE(active(toolbar->larger_size)) << "sizes are steps, not states";
    EXPECT_EQ(gtk_imhtml_get_current_fontsize(entry), 4);
}

TEST_F(Toolbar, ButtonsAndTheStyleLabelFollowTheCursorWithoutTogglingTheInput)
{
    // Offset 2 lies inside "red", where bold, colour and face all apply; the end of the text lies
    // in " plain", where none of them does.
    gtk_imhtml_append_text(entry, "<b><font color=\"#ff0000\" face=\"Serif\">red</font></b> plain", GtkIMHtmlOptions(0));
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(entry->text_buffer, &at, 2);
    gtk_text_buffer_place_cursor(entry->text_buffer, &at);
    drain();
    EXPECT_TRUE(active(toolbar->bold));
    EXPECT_TRUE(active(toolbar->fgcolor));
    EXPECT_TRUE(active(toolbar->font));
    EXPECT_FALSE(active(toolbar->italic));
    // Setting a toggle button from code emits the same signal as a click. If that reached the
    // formatting code, following the cursor into bold text would turn bold off.
    EXPECT_TRUE(entry->edit.bold) << "pressing the button did not toggle the input back";
    const std::string label = style_label();
    // The parts are looked for one by one, so the test does not depend on how the tags are nested
    // or the attributes ordered.
    EXPECT_NE(label.find("<b>_Style</b>"), std::string::npos) << label;
    EXPECT_NE(label.find("foreground=\"#ff0000\""), std::string::npos) << label;
    EXPECT_NE(label.find("font_desc=\"Serif\""), std::string::npos) << label;

    gtk_text_buffer_get_end_iter(entry->text_buffer, &at);
    gtk_text_buffer_place_cursor(entry->text_buffer, &at);
    drain();
    EXPECT_FALSE(active(toolbar->bold));
    EXPECT_FALSE(active(toolbar->fgcolor));
    // An exact match this time: outside formatted text no markup may be left in the label.
    EXPECT_EQ(style_label(), "_Style");
}

TEST_F(Toolbar, AFaceFromPastedMarkupIsEscapedInTheStyleLabel)
{
    // The face ends up inside a quoted attribute of the label's markup. Unescaped, its quote would
    // close the attribute and its tag would be read as markup.
    gtk_imhtml_toggle_fontface(entry, "A\"<b>&");
    drain();
    EXPECT_NE(style_label().find("font_desc=\"A&quot;&lt;b&gt;&amp;\""), std::string::npos) << style_label();
}

TEST_F(Toolbar, APressActivatesAToggleOnceEvenWhenDoubled)
{
    // In the grouped view the single buttons are not mapped, and press() imitates the mouse, so
    // the wide row has to be showing.
    corvax_prefs_set_bool("/moxtel/conversations/toolbar/wide", TRUE);
    drain();
    ASSERT_TRUE(gtk_widget_get_mapped(toolbar->italic));
    // Activation comes some time after the press. Had both presses counted, italic would have been
    // turned on and off again, so finding it on proves a single activation.
    press(toolbar->italic, 1);
    press(toolbar->italic, 1);
    wait_for_activation();
    EXPECT_TRUE(entry->edit.italic) << "the second press fell inside the first one's activation";
    // Pressed after the wait, so it is a click of its own and turns italic off.
    press(toolbar->italic, 1);
    wait_for_activation();
    EXPECT_FALSE(entry->edit.italic);
}

TEST_F(Toolbar, TheStyleButtonOpensItsMenuAndTheMenuMirrorsTheButtons)
{
    // Set before the menu opens, so that its first entry has a state to show.
    click(toolbar->bold);
    press(data("font_button"), 1);
    wait_for_activation();
    GtkWidget *menu = shown_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu, data("font_menu"));
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    // This counts whatever children the menu has, so adding or removing an entry changes the
    // number.
    EXPECT_EQ(g_list_length(items), 10u);
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items->data))) << "Bold shows the state";
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items->next->data)));
    g_list_free(items);
    // Closes the menu without choosing anything, which also has to let the menu button up.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    drain();
    EXPECT_FALSE(active(data("font_button"))) << "the menu button is released with the menu";
}

TEST_F(Toolbar, SensitivityFollowsTheInputsFunctions)
{
    // Everything but smileys and bold. The matching buttons have to go insensitive while their
    // neighbours stay usable.
    gtk_imhtml_set_format_functions(entry, GtkIMHtmlButtons(GTK_IMHTML_ALL & ~(GTK_IMHTML_SMILEY | GTK_IMHTML_BOLD)));
    drain();
    EXPECT_FALSE(gtk_widget_get_sensitive(toolbar->smiley));
    EXPECT_FALSE(gtk_widget_get_sensitive(toolbar->bold));
    EXPECT_TRUE(gtk_widget_get_sensitive(toolbar->italic));
    EXPECT_TRUE(gtk_widget_get_sensitive(toolbar->clear));
    GList *items = gtk_container_get_children(GTK_CONTAINER(data("font_menu")));
    // The first entry of the menu is Bold. It needs its own check, because it would otherwise
    // remain a way round the disabled button.
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(items->data))) << "the menu path of Bold too";
    g_list_free(items);

    // With just links and smileys left, resetting the formatting is not offered, while the link
    // button depends on its own flag and stays usable.
    gtk_imhtml_set_format_functions(entry, GtkIMHtmlButtons(GTK_IMHTML_LINK | GTK_IMHTML_SMILEY));
    drain();
    EXPECT_FALSE(gtk_widget_get_sensitive(toolbar->clear));
    EXPECT_TRUE(gtk_widget_get_sensitive(toolbar->link));
}

TEST_F(Toolbar, TheFontDialogOffersFamiliesOnlyAndCancellingClearsTheFace)
{
    click(toolbar->font);
    GtkWidget *dialog = toplevel_titled("Select Font");
    ASSERT_NE(dialog, nullptr);
    auto *sel = GTK_FONT_SELECTION(gtk_font_selection_dialog_get_font_selection(GTK_FONT_SELECTION_DIALOG(dialog)));
    EXPECT_TRUE(gtk_widget_get_visible(gtk_font_selection_get_family_list(sel)));
    EXPECT_FALSE(gtk_widget_get_visible(gtk_font_selection_get_size_entry(sel)));
    EXPECT_FALSE(gtk_widget_get_visible(gtk_font_selection_get_face_list(sel)));
    // The name carries a size on purpose: what reaches the input is "Serif", without the 20.
    gtk_font_selection_dialog_set_font_name(GTK_FONT_SELECTION_DIALOG(dialog), "Serif 20");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    drain();
    char *face = gtk_imhtml_get_current_fontface(entry);
    EXPECT_STREQ(face, "Serif");
    g_free(face);
    EXPECT_EQ(toplevel_titled("Select Font"), nullptr);
    EXPECT_TRUE(active(toolbar->font));

    // Opening it again and cancelling clears the face set before.
    click(toolbar->font);
    // The face set above keeps the button pressed, so the first click releases it and this second
    // one presses it again and opens the dialog.
    click(toolbar->font);
    dialog = toplevel_titled("Select Font");
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    drain();
    // Cancelling does not bring back "Serif": the face is gone and the button is up.
    EXPECT_EQ(gtk_imhtml_get_current_fontface(entry), nullptr);
    EXPECT_FALSE(active(toolbar->font));
}

TEST_F(Toolbar, ColourDialogsColourTheTextTheSelectionOrTheWholeInput)
{
    // Opens a colour dialog from its button, picks a colour and accepts. An ASSERT that fails in
    // here ends the lambda, not the test.
    auto choose = [this](GtkWidget *button, const char *title, const char *colour) {
        click(button);
        GtkWidget *dialog = toplevel_titled(title);
        ASSERT_NE(dialog, nullptr);
        GdkColor c;
        gdk_color_parse(colour, &c);
        gtk_color_selection_set_current_color(
            GTK_COLOR_SELECTION(gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(dialog))), &c);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        drain();
        EXPECT_EQ(toplevel_titled(title), nullptr);
    };
    choose(toolbar->fgcolor, "Select Text Color", "#ff0000");
    char *fore = gtk_imhtml_get_current_forecolor(entry);
    EXPECT_STREQ(fore, "#ff0000");
    g_free(fore);
    type_text(conv, "red");
    press_key(GTK_WIDGET(entry), GDK_Return);
    EXPECT_NE(last_sent().find("<font color=\"#ff0000\">red</font>"), std::string::npos) << last_sent();

    // A colour in use keeps the button pressed; a click releases it, the next opens the dialog
    // preset to that colour, and releasing the button then clears the colour.
    reset_entry();
    // Sets the colour on the input directly, without a dialog, so that the button is pressed just
    // because it follows the input.
    gtk_imhtml_toggle_forecolor(entry, "#00ff00");
    drain();
    ASSERT_TRUE(active(toolbar->fgcolor));
    click(toolbar->fgcolor);
    EXPECT_EQ(toplevel_titled("Select Text Color"), nullptr);
    click(toolbar->fgcolor);
    GtkWidget *dialog = toplevel_titled("Select Text Color");
    ASSERT_NE(dialog, nullptr);
    GdkColor c;
    gtk_color_selection_get_current_color(
        GTK_COLOR_SELECTION(gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(dialog))), &c);
    // A GdkColor channel has 16 bits, so ff in the text form becomes 0xffff; shifting by 8 gives
    // back the 0xff that was asked for.
    EXPECT_EQ(c.green >> 8, 0xff);
    EXPECT_EQ(c.red >> 8, 0);
    // The third click closes the dialog as well as clearing the colour, although no answer was
    // given in it.
    click(toolbar->fgcolor);
    EXPECT_EQ(toplevel_titled("Select Text Color"), nullptr);
    EXPECT_EQ(gtk_imhtml_get_current_forecolor(entry), nullptr);

    reset_entry();
    type_text(conv, "ab");
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(entry->text_buffer, &a, 0);
    // Offsets 0 to 1 select the "a" alone, so the "b" has to come out without a colour.
    gtk_text_buffer_get_iter_at_offset(entry->text_buffer, &b, 1);
    gtk_text_buffer_select_range(entry->text_buffer, &a, &b);
    choose(toolbar->bgcolor, "Select Background Color", "#0000ff");
    EXPECT_NE(entry_markup().find("<font back=\"#0000ff\">a</font>b"), std::string::npos) << entry_markup();
    // Colouring a selection changes that text and leaves no background set for what is typed next.
    EXPECT_EQ(gtk_imhtml_get_current_background(entry), nullptr);

    gtk_text_buffer_get_end_iter(entry->text_buffer, &b);
    // Placing the cursor also drops the selection, which is what makes the next colour apply to
    // the whole input.
    gtk_text_buffer_place_cursor(entry->text_buffer, &b);
    choose(toolbar->bgcolor, "Select Background Color", "#ffff00");
    char *background = gtk_imhtml_get_current_background(entry);
    EXPECT_STREQ(background, "#ffff00") << "without a selection the whole input";
    g_free(background);
}

TEST_F(Toolbar, AChosenPictureIsInsertedAndSentWhileOtherFilesAreRefused)
{
    ostrel_test::TempDir dir;
    // The text file is named like a picture, so it has to be refused for its content and not for
    // its name.
    const std::string picture = dir.file("map.png"), text = dir.file("notes.png"), huge = dir.file("huge.png");
    write_png(picture, 20, 20, 0x2080c0ff);
    ostrel_test::write_file(text, "not a picture\n");
    // Past the store's limit, as a sparse file: refused before it is read.
    int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // One byte more than the store accepts. Extending the file this way writes no data, so the
    // test stays quick and takes hardly any disk space.
    ASSERT_EQ(ftruncate(fd, CORVAX_IMGSTORE_MAX_SIZE + 1), 0);
    close(fd);

    // Goes through the file chooser from the click to the answer. The chooser has to be gone and
    // the button up afterwards, whether or not the file was accepted.
    auto insert = [this](const std::string &path) {
        click(toolbar->image);
        GtkWidget *chooser = toplevel_titled("Insert Image");
        ASSERT_NE(chooser, nullptr);
        ASSERT_TRUE(choose_file(chooser, path));
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        drain();
        EXPECT_EQ(toplevel_titled("Insert Image"), nullptr);
        EXPECT_FALSE(active(toolbar->image));
    };
    for (const std::string &refused : {text, huge}) {
        SCOPED_TRACE(refused);
        reset_entry();
        insert(refused);
        // One notice per refused file, naming its full path.
        std::vector<std::string> shown = take_notices();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("Failed to store image: " + refused + "\n"), std::string::npos) << shown[0];
        EXPECT_EQ(entry_markup(), "") << "nothing is inserted";
    }

    reset_entry();
    type_text(conv, "here: ");
    insert(picture);
    const std::string markup = entry_markup();
    const size_t at = markup.find("<IMG ID=\"");
    ASSERT_NE(at, std::string::npos) << markup;
    // The tag's opening text up to and including the quote is 9 characters long, so the number
    // starts there, and atoi stops at the closing quote.
    const int id = atoi(markup.c_str() + at + 9);
    CorvaxStoredImage *img = corvax_imgstore_find_by_id(id);
    ASSERT_NE(img, nullptr) << "the input holds the stored picture";
    // The store keeps the bare file name, without the folder the picture came from.
    EXPECT_STREQ(corvax_imgstore_get_filename(img), "map.png");
    EXPECT_TRUE(take_notices().empty());
    press_key(GTK_WIDGET(entry), GDK_Return);
    // The message refers to the picture by the same id as the input did, in its place after the
    // typed text.
    EXPECT_NE(last_sent().find("here: <IMG ID=\"" + std::to_string(id) + "\">"), std::string::npos) << last_sent();
}

/* The request window asking for a link: its entries, its texts and its buttons by label. */
struct LinkDialog {
    GtkWidget *window = nullptr;
    std::vector<GtkWidget *> labels;
    std::vector<std::string> texts;
    size_t entries = 0;
    /* The entry labelled name. */
    GtkEntry *field(const char *name) const
    {
        // Each field's label names its entry as mnemonic widget, which is how the entry is found.
        // The name need only begin the label, so anything after it is ignored; labels that point
        // to no entry are passed over.
        for (GtkWidget *label : labels)
            if (g_str_has_prefix(gtk_label_get_text(GTK_LABEL(label)), name) &&
                GTK_IS_ENTRY(gtk_label_get_mnemonic_widget(GTK_LABEL(label))))
                return GTK_ENTRY(gtk_label_get_mnemonic_widget(GTK_LABEL(label)));
        return nullptr;
    }
    GtkWidget *button(const char *label) const
    {
        GtkWidget *found = nullptr;
        // The action area holds the dialog's buttons. The caption sits somewhere inside a button,
        // so the texts found in it are compared, and here they have to match in full.
        GList *buttons = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(window)->action_area));
        for (GList *l = buttons; l != nullptr && found == nullptr; l = l->next)
            if (has(label_texts(GTK_WIDGET(l->data)), label))
                found = GTK_WIDGET(l->data);
        g_list_free(buttons);
        return found;
    }
    /* Fills an entry as the member does: typed, then left (the form reads an entry as it loses
     * the focus). */
    static void fill(GtkEntry *entry, const char *text)
    {
        gtk_entry_set_text(entry, text);
        // Setting the text alone is not enough, so a focus-out event follows. Freeing an event
        // releases its window; the extra reference gives the event one of its own, or the entry's
        // window would lose a reference it still needs.
        GdkEvent *out = gdk_event_new(GDK_FOCUS_CHANGE);
        out->focus_change.window = GDK_WINDOW(g_object_ref(GTK_WIDGET(entry)->window));
        out->focus_change.in = FALSE;
        gtk_widget_send_focus_change(GTK_WIDGET(entry), out);
        gdk_event_free(out);
    }
    static bool has(const std::vector<std::string> &texts, const std::string &want)
    {
        return std::find(texts.begin(), texts.end(), want) != texts.end();
    }
};

// Walks the window's widgets from the top, calling itself on containers. gtk_container_forall also
// visits internal children, which the plain foreach leaves out. An entry is counted and not
// entered.
void collect_parts(GtkWidget *w, gpointer data)
{
    auto *d = static_cast<LinkDialog *>(data);
    if (GTK_IS_LABEL(w))
        d->labels.push_back(w);
    if (GTK_IS_ENTRY(w))
        d->entries++;
    else if (GTK_IS_CONTAINER(w))
        gtk_container_forall(GTK_CONTAINER(w), collect_parts, data);
}

LinkDialog link_dialog()
{
    // If no request is open, the window stays NULL and the rest empty, which the tests use to see
    // that the request has closed.
    LinkDialog d;
    GList *tops = gtk_window_list_toplevels();
    // The request is known by its window role, not by a title. It also has to be visible, so a
    // hidden one counts as closed.
    for (GList *l = tops; l != nullptr && d.window == nullptr; l = l->next)
        if (g_strcmp0(gtk_window_get_role(GTK_WINDOW(l->data)), "multifield") == 0 &&
            gtk_widget_get_visible(GTK_WIDGET(l->data)))
            d.window = GTK_WIDGET(l->data);
    g_list_free(tops);
    if (d.window != nullptr) {
        collect_parts(d.window, &d);
        d.texts = label_texts(d.window);
    }
    return d;
}

TEST_F(Toolbar, TheLinkDialogInsertsALinkWithOrWithoutItsDescription)
{
    const struct {
        const char *what;
        bool descriptions;
        const char *description;
        const char *sent;
    } cases[] = {
        {"described", true, "the map", "see <a href=\"http://ostrel.test/map\">the map</a>"},
        {"description left empty", true, "", "see <a href=\"http://ostrel.test/map\">http://ostrel.test/map</a>"},
        {"no descriptions", false, nullptr, "see <a href=\"http://ostrel.test/map\">http://ostrel.test/map</a>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset_entry();
        // Taking away this one flag leaves links allowed but drops the description, so the dialog
        // comes with a single entry and a shorter text.
        const int functions = c.descriptions ? GTK_IMHTML_ALL : GTK_IMHTML_ALL & ~GTK_IMHTML_LINKDESC;
        gtk_imhtml_set_format_functions(entry, GtkIMHtmlButtons(functions));
        // Typed first, to show that the link goes in after the existing text. With no description,
        // empty or not asked for, the URL itself becomes the text of the link.
        type_text(conv, "see ");
        click(toolbar->link);
        LinkDialog d = link_dialog();
        ASSERT_NE(d.window, nullptr);
        ASSERT_EQ(d.entries, c.descriptions ? 2u : 1u);
        ASSERT_NE(d.field("URL"), nullptr);
        EXPECT_TRUE(LinkDialog::has(d.texts, c.descriptions ? "Please enter the URL and description of the link that you "
                                                       "want to insert. The description is optional."
                                                     : "Please enter the URL of the link that you want to insert."));
        LinkDialog::fill(d.field("URL"), "http://ostrel.test/map");
        // The last case has neither a description nor an entry to put it in.
        if (c.descriptions)
            LinkDialog::fill(d.field("Description"), c.description);
        ASSERT_NE(d.button("Insert"), nullptr);
        gtk_button_clicked(GTK_BUTTON(d.button("Insert")));
        drain();
        EXPECT_EQ(link_dialog().window, nullptr);
        EXPECT_FALSE(active(toolbar->link));
        press_key(GTK_WIDGET(entry), GDK_Return);
        EXPECT_NE(last_sent().find(c.sent), std::string::npos) << last_sent();
    }
}

TEST_F(Toolbar, TheLinkDialogOffersTheSelectionAndGoesWithTheButton)
{
    reset_entry();
    type_text(conv, "old harbour");
    GtkTextIter a, b;
    // "old " takes offsets 0 to 3, so the selection from 4 to the end is "harbour".
    gtk_text_buffer_get_iter_at_offset(entry->text_buffer, &a, 4);
    gtk_text_buffer_get_end_iter(entry->text_buffer, &b);
    gtk_text_buffer_select_range(entry->text_buffer, &a, &b);
    click(toolbar->link);
    LinkDialog d = link_dialog();
    ASSERT_NE(d.window, nullptr);
    ASSERT_NE(d.field("Description"), nullptr);
    EXPECT_STREQ(gtk_entry_get_text(d.field("Description")), "harbour");
    click(toolbar->link);
    EXPECT_EQ(link_dialog().window, nullptr) << "releasing the button closes the request";

    click(toolbar->link);
    // The dialog from before is gone, so its parts are collected anew before the Cancel button is
    // looked up.
    d = link_dialog();
    ASSERT_NE(d.window, nullptr);
    ASSERT_NE(d.button("Cancel"), nullptr);
    gtk_button_clicked(GTK_BUTTON(d.button("Cancel")));
    drain();
    EXPECT_EQ(link_dialog().window, nullptr);
    EXPECT_FALSE(active(toolbar->link));
    // The selected word is still there as well: it would be replaced by a link only on Insert.
    EXPECT_EQ(entry_markup(), "old harbour") << "nothing inserted";
}

TEST_F(Toolbar, ResetFormattingClearsTheInputsState)
{
    click(toolbar->bold);
    click(toolbar->italic);
    // Works on an input without any text: what is cleared is the formatting waiting for the next
    // characters. The button then springs back, as it is an action and not a state.
    click(toolbar->clear);
    EXPECT_FALSE(entry->edit.bold);
    EXPECT_FALSE(entry->edit.italic);
    EXPECT_FALSE(active(toolbar->clear));
    EXPECT_FALSE(active(toolbar->bold));
}

TEST_F(Toolbar, AttentionGoesToTheActiveIMAndOnlyWhereTheProtocolCanSendIt)
{
    GtkWidget *attention = data("attention");
    EXPECT_TRUE(gtk_widget_get_sensitive(attention));
    click(attention);
    const LoopbackRecord *r = loopback_last("attention");
    ASSERT_NE(r, nullptr);
    // The record shows that the request reached the protocol and was meant for the other side of
    // this conversation.
    EXPECT_STREQ(r->who, "bruno@ostrel.test");
    EXPECT_EQ(r->num, 0);
    EXPECT_FALSE(active(attention));

    CorvaxConversation *chat = join_chat(me, "plaza@rooms.ostrel.test", {"chen"});
    ASSERT_NE(chat, nullptr);
    // A chat has a toolbar of its own, so its button is looked up there. It is insensitive
    // although the same protocol can send attention in an IM.
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(g_object_get_data(G_OBJECT(pane(chat)->toolbar), "attention"))));

    CorvaxPluginProtocolInfo *info = loopback_protocol_info();
    auto saved = info->send_attention;
    // The protocol's table is shared, so the function is taken out just for one check and put back
    // right after it. Switching to the conversation already shown makes the toolbar work out the
    // button's sensitivity again.
    info->send_attention = nullptr;
    gtk_imhtmltoolbar_switch_active_conversation(toolbar, conv);
    EXPECT_FALSE(gtk_widget_get_sensitive(attention));
    info->send_attention = saved;
    // The protocol can send attention again by now, so it is the missing conversation that
    // disables the button.
    gtk_imhtmltoolbar_switch_active_conversation(toolbar, nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(attention));
}

TEST_F(Toolbar, TheRightClickMenuSwitchesBetweenGroupedAndWideRows)
{
    // Gives the input a state that must survive the change of rows.
    click(toolbar->bold);
    GtkWidget *wide = data("wide-view"), *lean = data("lean-view");
    EXPECT_FALSE(gtk_widget_get_visible(wide));
    EXPECT_TRUE(gtk_widget_get_visible(lean));
    GList *children = gtk_container_get_children(GTK_CONTAINER(toolbar));
    // The event box is the toolbar's last child. It takes the right click that falls beside the
    // buttons.
    GtkWidget *event_box = GTK_WIDGET(g_list_last(children)->data);
    g_list_free(children);

    press(event_box, 3, true);
    GtkWidget *menu = shown_menu();
    ASSERT_NE(menu, nullptr);
    // The menu offers the view that is not in use: "Ungroup Items" while grouped, "Group Items"
    // once the row is wide.
    EXPECT_EQ(label_texts(menu), std::vector<std::string>{"Ungroup Items"});
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    // The last argument closes the menu along with choosing the item.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(items->data), TRUE);
    g_list_free(items);
    drain();
    EXPECT_TRUE(corvax_prefs_get_bool("/moxtel/conversations/toolbar/wide"));
    EXPECT_TRUE(gtk_widget_get_mapped(toolbar->bold));
    EXPECT_FALSE(gtk_widget_get_visible(lean));
    EXPECT_TRUE(entry->edit.bold) << "the input's formatting stays";

    // The right click lands on a button this time and has to open the same menu, without toggling
    // italic.
    press(toolbar->italic, 3, true);
    menu = shown_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(label_texts(menu), std::vector<std::string>{"Group Items"});
    // Closes the menu without choosing, so the wide row stays.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    drain();
    EXPECT_FALSE(entry->edit.italic) << "a right click is no click";
}

TEST_F(Toolbar, OpenDialogsGoWithTheToolbar)
{
    // The six dialogs are opened one after another and stay open together, so destroying the
    // toolbar has to deal with all of them at once.
    click(toolbar->font);
    click(toolbar->fgcolor);
    click(toolbar->bgcolor);
    click(toolbar->image);
    click(toolbar->smiley);
    click(toolbar->link);
    ASSERT_NE(link_dialog().window, nullptr);
    ASSERT_NE(toplevel_titled("Select Font"), nullptr);
    ASSERT_NE(toplevel_titled("Insert Image"), nullptr);
    ASSERT_NE(toplevel_titled("Smile!"), nullptr);
    // The toolbar is part of the conversation's window and goes with it. The pointer is cleared
    // next because it would otherwise refer to a destroyed conversation.
    corvax_conversation_destroy(conv);
    conv = nullptr;
    drain();
    // Looks for the titles anew instead of using old pointers, as the dialogs should no longer
    // exist.
    for (const char *title : {"Select Font", "Select Text Color", "Select Background Color", "Insert Image", "Smile!"})
        EXPECT_EQ(toplevel_titled(title), nullptr) << title;
    EXPECT_EQ(link_dialog().window, nullptr) << "the link request is closed";
}

} // namespace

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
// The "New Mail" list with its headline in the friends list, and the "New Pounces" list.
#include <gtest/gtest.h>

#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/notify.h>
#include <corvax/pounce.h>

#include <platform/opener.h>

#include "gtkblist.h"
#include "gtknotify.h"
#include "requests_env.h"
#include "testsupport.h"

using namespace requests_test;

namespace {

// Counts how often a notice's close callback has run. Mail::SetUp sets it back to zero, because a
// global would otherwise carry one test's count into the next.
int closed;
void count_close(gpointer) { closed++; }

// Walks all toplevels, hidden ones too, and gives a window back just when exactly one carries the
// title. Two lists with the same title therefore yield nullptr as well, so the ASSERT_NE checks on
// the result also catch a duplicate window.
GtkWidget *list_window(const char *title)
{
    std::vector<GtkWidget *> all;
    GList *top = gtk_window_list_toplevels();
    for (GList *l = top; l != nullptr; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t != nullptr && strcmp(t, title) == 0)
            all.push_back(GTK_WIDGET(l->data));
    }
    // This frees the list cells alone; the windows in them are borrowed and stay alive.
    g_list_free(top);
    return all.size() == 1 ? all[0] : nullptr;
}

// Reads one column from top to bottom, top-level rows only. The column must hold strings, since
// the value is written through a gchar pointer, and the window must contain a tree view. An empty
// model gives an empty vector, and a null cell becomes an empty string, so the result has one
// entry per row.
std::vector<std::string> column_texts(GtkWidget *window, int column)
{
    std::vector<std::string> out;
    GtkTreeModel *model =
        gtk_tree_view_get_model(GTK_TREE_VIEW(find_first(window, GTK_TYPE_TREE_VIEW)));
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter_first(model, &iter))
        return out;
    do {
        gchar *text = nullptr;
        // The model hands out a fresh copy of the string, which is why each round frees it after
        // storing it.
        gtk_tree_model_get(model, &iter, column, &text, -1);
        out.push_back(text != nullptr ? text : "");
        g_free(text);
    } while (gtk_tree_model_iter_next(model, &iter));
    return out;
}

MoxtelBuddyList *blist() { return moxtel_blist_get_default_gtk_blist(); }

// This reads the widget's own visible flag, which does not depend on its parents. The headline can
// count as shown while the friends list window itself is hidden.
bool headline_shown() { return GTK_WIDGET_VISIBLE(blist()->headline_hbox); }

std::string headline_text() { return gtk_label_get_text(GTK_LABEL(blist()->headline_label)); }

class Mail : public ::testing::Test {
protected:
    CorvaxAccount *account = nullptr;
    CorvaxConnection *gc = nullptr;
    void SetUp() override
    {
        closed = 0;
        account = new_account("ava@mail.test/");
        gc = corvax_account_get_connection(account);
    }
    void TearDown() override { wipe(); }
    // Sends a notice without message details: count is the number of messages, while to and url
    // are passed as arrays of one entry by taking the address of the parameters. Those arrays end
    // with this call. A null url thus arrives as an array holding a null entry, not as a missing
    // array.
    void *summary(size_t count, const char *to, const char *url)
    {
        return corvax_notify_emails(gc, count, FALSE, nullptr, nullptr, &to, &url, count_close,
                                    nullptr);
    }
};

// The returned handle tells the two cases apart: the first summary creates a row and gives a
// handle, the second for the same account rewrites that row and gives nullptr. The numbers replace
// each other and are not added, so 3 followed by 5 reads "5 new emails.", not 8.
TEST_F(Mail, ASecondSummaryOfAnAccountReplacesItsRow)
{
    EXPECT_NE(summary(3, "ava & co", "http://mail.test/1"), nullptr);
    ASSERT_TRUE(headline_shown());
    EXPECT_EQ(headline_text(), "3 new emails.");
    EXPECT_EQ(summary(5, "ava & co", "http://mail.test/2"), nullptr);
    GtkWidget *win = list_window("New Mail");
    ASSERT_NE(win, nullptr);
    // The list window exists from the first notice on but stays hidden; until the member asks for
    // it, the headline is the sign of new mail.
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(win));
    // Column 1 holds markup, so the ampersand in the recipient's name has to appear as an entity
    // here.
    EXPECT_EQ(column_texts(win, 1), (std::vector<std::string>{"ava &amp; co has 5 new messages."}));
    EXPECT_EQ(headline_text(), "5 new emails.");

    // One message is singular.
    corvax_notify_emails(gc, 0, FALSE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    summary(1, "ava", nullptr);
    EXPECT_EQ(headline_text(), "1 new email.");
}

// With details on, count is also the length of every array passed, and each message gets its own
// row: 2 from the first call and 1 from the second make 3 rows and "3 new emails.", although both
// belong to one account. A null array leaves out that field for the whole call; a null entry in
// urls leaves one message without an address.
TEST_F(Mail, DetailedMailShowsEachMessageEscaped)
{
    const char *subjects[] = {"Hi <there>", "Plans"};
    const char *froms[] = {"bo & cy", "di"};
    const char *urls[] = {"http://mail.test/a", nullptr};
    corvax_notify_emails(gc, 2, TRUE, subjects, froms, nullptr, urls, count_close, nullptr);
    const char *to = "ava@mail.test";
    const char *subject = "Solo";
    corvax_notify_emails(gc, 1, TRUE, &subject, nullptr, &to, nullptr, count_close, nullptr);
    GtkWidget *win = list_window("New Mail");
    ASSERT_NE(win, nullptr);
    std::vector<std::string> rows = column_texts(win, 1);
    ASSERT_EQ(rows.size(), 3u);
    // The line break stands in front of the sender and subject lines, not after the account. This
    // notice names no recipient, so its row begins with a bare break, while rows[2] has an account
    // and no sender and goes straight from the account to the subject.
    EXPECT_EQ(rows[0], "\n<b>Sender</b>: bo &amp; cy\n<b>Subject</b>: Hi &lt;there&gt;");
    EXPECT_EQ(rows[2], "<b>Account</b>: ava@mail.test\n<b>Subject</b>: Solo");
    // Comparing texts covers two of the rows; parsing proves that all three are well-formed
    // markup. One raw ampersand or angle bracket would make Pango reject the whole string.
    for (const std::string &row : rows)
        EXPECT_TRUE(pango_parse_markup(row.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr))
            << row;
    EXPECT_EQ(headline_text(), "3 new emails.");

    // The open button follows whether the chosen message has an address.
    gtk_widget_show_all(win);
    GtkTreeView *tree = GTK_TREE_VIEW(find_first(win, GTK_TYPE_TREE_VIEW));
    // The button is looked up by its stock id, as that is the text it was given.
    GtkWidget *open = button(win, "moxtel-stock-open-mail");
    for (auto [row, sensitive] : {std::pair{"0", true}, std::pair{"1", false}}) {
        GtkTreePath *path = gtk_tree_path_new_from_string(row);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(tree), path);
        gtk_tree_path_free(path);
        EXPECT_EQ(bool(GTK_WIDGET_SENSITIVE(open)), sensitive) << row;
    }
}

// Follows the mail from the headline through the list to the opener. The steps depend on each
// other: the click on the headline brings up the list, and its button then opens the addresses and
// ends the notice.
TEST_F(Mail, OpenAllOpensEveryAddressAndEndsTheNotices)
{
    // Recording has to be on before the button is clicked, because the addresses are read back
    // from the record afterwards. It is switched off again at the end so that later tests do not
    // inherit it.
    plat_opener_record_for_testing(TRUE);
    const char *subjects[] = {"one", "two"};
    const char *urls[] = {"http://mail.test/one", "http://mail.test/two"};
    corvax_notify_emails(gc, 2, TRUE, subjects, nullptr, nullptr, urls, count_close, nullptr);
    // A click on the headline shows the list at the next idle moment.
    corvax_blist_set_visible(TRUE);
    drain(1);
    GdkEvent *event = gdk_event_new(GDK_BUTTON_PRESS);
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own;
    // without g_object_ref the window would lose a reference it still needs. The click goes to the
    // parent of the headline box, and that parent must already have a GdkWindow, which is why the
    // friends list is made visible first.
    event->button.window = GDK_WINDOW(g_object_ref(blist()->headline_hbox->parent->window));
    event->button.button = 1;
    gtk_widget_event(blist()->headline_hbox->parent, event);
    gdk_event_free(event);
    // The headline goes away during the click itself, whereas the list appears later, so this
    // check stands before drain and the one for the window after it.
    EXPECT_FALSE(headline_shown());
    drain();
    GtkWidget *win = list_window("New Mail");
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(win));
    gtk_button_clicked(GTK_BUTTON(button(win, "Open All Messages")));
    drain();
    // Opening everything leaves nothing to list, and the window is destroyed, not just hidden.
    EXPECT_EQ(list_window("New Mail"), nullptr);
    const gchar *const *opened = plat_opener_recorded_for_testing();
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(opened[0], "http://mail.test/one");
    EXPECT_STREQ(opened[1], "http://mail.test/two");
    EXPECT_EQ(closed, 1); // the one record the core holds
    plat_opener_record_for_testing(FALSE);
}

// The headline adds up the mail of all accounts: 2 and 4 give 6. Disabling the first account takes
// its row and its 2 messages away, leaving 4; disabling the second empties the list, which
// destroys the window and hides the headline. Each account's notice is closed once, so closed ends
// at 2, whatever the message counts were.
TEST_F(Mail, SigningOffTakesTheAccountsMailAway)
{
    CorvaxAccount *other = new_account("bo@mail.test/");
    summary(2, "ava", nullptr);
    const char *to = "bo";
    corvax_notify_emails(corvax_account_get_connection(other), 4, FALSE, nullptr, nullptr, &to,
                         nullptr, count_close, nullptr);
    EXPECT_EQ(headline_text(), "6 new emails.");
    corvax_account_set_enabled(account, "gtk-yelt", FALSE);
    drain();
    GtkWidget *win = list_window("New Mail");
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(column_texts(win, 1), (std::vector<std::string>{"bo has 4 new messages."}));
    EXPECT_EQ(headline_text(), "4 new emails.");
    corvax_account_set_enabled(other, "gtk-yelt", FALSE);
    drain();
    EXPECT_EQ(list_window("New Mail"), nullptr);
    EXPECT_FALSE(headline_shown());
    EXPECT_EQ(closed, 2);
}

// ---- Pounces ----

class Pounces : public ::testing::Test {
protected:
    CorvaxAccount *account = nullptr;
    // Keeps the pointers in the order of the rows, so pounces[0] belongs to row 0. A test may
    // destroy a pounce and leave its pointer here; TearDown allows for that.
    std::vector<CorvaxPounce *> pounces;
    void SetUp() override
    {
        account = new_account("ava@pounce.test/");
        for (const char *who : {"one@pounce.test", "two@pounce.test", "three@pounce.test"}) {
            CorvaxPounce *p = corvax_pounce_new("gtk-yelt", account, who, CORVAX_POUNCE_SIGNON,
                                                CORVAX_POUNCE_OPTION_NONE);
            pounces.push_back(p);
            // Each call adds a row to the one "New Pounces" window. The null message is what shows
            // up as "No message" in column 3.
            moxtel_notify_pounce_add(account, p, who, "has signed on", nullptr, "12:00");
        }
    }
    void TearDown() override
    {
        GtkWidget *win = list_window("New Pounces");
        if (win != nullptr)
            gtk_dialog_response(GTK_DIALOG(win), GTK_RESPONSE_CLOSE);
        // g_list_find compares addresses without reading through them, so it can be asked about a
        // pounce that a test has already destroyed. Only those the core still lists are destroyed
        // here, which avoids a second destroy.
        for (CorvaxPounce *p : pounces)
            if (g_list_find(corvax_pounces_get_all(), p) != nullptr)
                corvax_pounce_destroy(p);
        wipe();
    }
    // Returns column 1 of the selected rows, in list order. The window must still exist, so this
    // cannot be called after the last row is gone.
    std::vector<std::string> selected()
    {
        std::vector<std::string> out;
        GtkWidget *win = list_window("New Pounces");
        GtkTreeView *tree = GTK_TREE_VIEW(find_first(win, GTK_TYPE_TREE_VIEW));
        GtkTreeModel *model = nullptr;
        GList *rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(tree), &model);
        for (GList *l = rows; l != nullptr; l = l->next) {
            GtkTreeIter iter;
            gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(l->data));
            gchar *alias = nullptr;
            gtk_tree_model_get(model, &iter, 1, &alias, -1);
            out.push_back(alias);
            g_free(alias);
        }
        // The selection returns newly made paths, so both the cells and the paths in them have to
        // be freed.
        g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
        return out;
    }
    // The list allows several selected rows, and selecting a path adds to what is there. Clearing
    // first is what makes the given row the sole one.
    void select_only(const char *row)
    {
        GtkWidget *win = list_window("New Pounces");
        GtkTreeSelection *sel =
            gtk_tree_view_get_selection(GTK_TREE_VIEW(find_first(win, GTK_TYPE_TREE_VIEW)));
        gtk_tree_selection_unselect_all(sel);
        GtkTreePath *path = gtk_tree_path_new_from_string(row);
        gtk_tree_selection_select_path(sel, path);
        gtk_tree_path_free(path);
    }
};

// The selection starts on row 0. Dismissing row 1 ("two") selects "three", which moves up into its
// place; dismissing "three", now the last row, has no row below and falls back to "one".
// Dismissing "one" empties the list and closes it.
TEST_F(Pounces, DismissingPicksTheNeighbourAndTheLastRowClosesTheList)
{
    GtkWidget *win = list_window("New Pounces");
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(win));
    EXPECT_EQ(column_texts(win, 3), (std::vector<std::string>(3, "No message")));
    EXPECT_EQ(selected(), (std::vector<std::string>{"one@pounce.test"}));

    select_only("1");
    gtk_button_clicked(GTK_BUTTON(button(win, "Dismiss")));
    EXPECT_EQ(selected(), (std::vector<std::string>{"three@pounce.test"}));
    gtk_button_clicked(GTK_BUTTON(button(win, "Dismiss")));
    EXPECT_EQ(selected(), (std::vector<std::string>{"one@pounce.test"}));
    gtk_button_clicked(GTK_BUTTON(button(win, "Dismiss")));
    drain();
    EXPECT_EQ(list_window("New Pounces"), nullptr);
}

// IM and Dismiss work on any number of rows above zero, while editing needs exactly one row whose
// pounce still exists. The test goes through one, three and no selected rows, then a single row
// whose pounce is gone.
TEST_F(Pounces, TheButtonsFollowTheSelection)
{
    GtkWidget *win = list_window("New Pounces");
    GtkWidget *im = button(win, "IM"), *edit = button(win, "moxtel-modify"),
              *dismiss = button(win, "Dismiss");
    GtkTreeSelection *sel =
        gtk_tree_view_get_selection(GTK_TREE_VIEW(find_first(win, GTK_TYPE_TREE_VIEW)));
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(edit));
    gtk_tree_selection_select_all(sel);
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(im));
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(dismiss));
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(edit));
    gtk_tree_selection_unselect_all(sel);
    for (GtkWidget *b : {im, edit, dismiss})
        EXPECT_FALSE(GTK_WIDGET_SENSITIVE(b));
    // A pounce deleted meanwhile cannot be edited.
    corvax_pounce_destroy(pounces[0]);
    // Destroying the pounce leaves its row in the list, so row 0 can still be chosen. Selecting it
    // anew makes the buttons look at the pounce again.
    select_only("0");
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(edit));
    // The expected warning must be announced before the response that causes it.
    ostrel_test::ExpectLog gone("gtknotify", ostrel_test::LogLevel::Warning,
                                "Pounce was destroyed.");
    // Sending the response directly gets past the insensitive button and reaches the handler,
    // which has to notice the missing pounce by itself: it logs and opens no editor.
    gtk_dialog_response(GTK_DIALOG(win), GTK_RESPONSE_APPLY);
    drain();
    EXPECT_TRUE(windows_titled("Buddy Pounce").empty());
}

// Rows 0 and 2 are chosen with a gap between them, so the handler has to deal with separate rows,
// not a block. Their friends get a conversation, "two" does not, and the answered rows leave the
// list while the window stays open with the remaining one.
TEST_F(Pounces, IMOpensConversationsWithThePouncedFriends)
{
    GtkWidget *win = list_window("New Pounces");
    GtkTreeSelection *sel =
        gtk_tree_view_get_selection(GTK_TREE_VIEW(find_first(win, GTK_TYPE_TREE_VIEW)));
    gtk_tree_selection_unselect_all(sel);
    for (const char *row : {"0", "2"}) {
        GtkTreePath *path = gtk_tree_path_new_from_string(row);
        gtk_tree_selection_select_path(sel, path);
        gtk_tree_path_free(path);
    }
    gtk_button_clicked(GTK_BUTTON(button(win, "IM")));
    drain();
    EXPECT_NE(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, "one@pounce.test", account),
              nullptr);
    EXPECT_NE(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, "three@pounce.test", account),
              nullptr);
    EXPECT_EQ(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, "two@pounce.test", account),
              nullptr);
    EXPECT_EQ(column_texts(win, 1), (std::vector<std::string>{"two@pounce.test"}));
}

} // namespace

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
// The headline, the alert book, the accounts' error dialogs and the scroll book they live in.
#include <gtest/gtest.h>

#include <corvax/account.h>
#include <corvax/connection.h>
#include <corvax/core.h>
#include <corvax/signals.h>

#include "friends_util.h"
#include "gtkblist.h"
#include "gtkminidialog.h"
#include "gtkscrollbook.h"
#include "gtkutils.h"
#include "loopback.h"
#include "testsupport.h"

using namespace friends_test;
using ostrel_test::ExpectLog;
using ostrel_test::LogLevel;

namespace {

// As the connection operations do: a fatal error disables the account before it is kept.
void disable_on_fatal(CorvaxConnection *gc, CorvaxConnectionError reason, const char *)
{
    // Only a fatal reason reaches the set_enabled call, so an account that merely lost its network
    // stays enabled. It is switched off for the program's own UI, the same id the tests pass when
    // they enable an account or ask whether it is enabled.
    if (corvax_connection_error_is_fatal(reason))
        corvax_account_set_enabled(corvax_connection_get_account(gc), corvax_core_get_ui(),
                                   FALSE);
}

class AlertsTest : public ::testing::Test {
protected:
    // The fixture's own address serves as the signal handle, so one call in TearDown removes the
    // connection without naming signal or callback again.
    void SetUp() override
    {
        show_list();
        corvax_signal_connect(corvax_connections_get_handle(), "connection-error", this,
                              CORVAX_CALLBACK(disable_on_fatal), nullptr);
    }
    void TearDown() override
    {
        // Disconnecting comes before wipe, so the callback cannot run while the accounts are being
        // removed, and no connection outlives the fixture whose address is its handle.
        corvax_signals_disconnect_by_handle(this);
        wipe();
    }

    // Each call reads the error book afresh and returns a snapshot. A vector kept across a drain
    // may name pages that are gone, which is why the tests call this again after each change.
    static std::vector<GtkWidget *> errors()
    {
        return book_pages(gtkblist()->priv->error_scrollbook);
    }
};

// Takes the last event box in depth-first order as the close mark; an event box packed after it in
// the header would be picked instead. The header needs at least one, since back() on an empty
// vector is undefined.
GtkWidget *header_close(MoxtelScrollBook *book)
{
    std::vector<GtkWidget *> boxes = widgets_of(book->hbox, GTK_TYPE_EVENT_BOX);
    return boxes.back();
}

// Emits the signal straight at the widget with a zeroed event holding just type and button, so no
// GDK window or coordinates are needed. The result is the handlers' answer: FALSE means none of
// them claimed the press.
bool press(GtkWidget *ebox)
{
    GdkEventButton ev = {};
    ev.type = GDK_BUTTON_PRESS;
    ev.button = 1;
    gboolean handled = FALSE;
    g_signal_emit_by_name(ebox, "button-press-event", &ev, &handled);
    return handled;
}

} // namespace

TEST_F(AlertsTest, ScrollBookHeaderFollowsItsPages)
{
    // The book gets a window of its own, apart from the friends list, so its pages can be counted
    // from zero and the whole book destroyed at the end.
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *w = moxtel_scroll_book_new();
    auto *book = MOXTEL_SCROLL_BOOK(w);
    gtk_container_add(GTK_CONTAINER(window), w);
    gtk_widget_show(window);

    EXPECT_FALSE(gtk_widget_get_visible(book->hbox)) << "no page, no header";
    GtkWidget *first = gtk_label_new("one");
    gtk_container_add(GTK_CONTAINER(w), first);
    EXPECT_TRUE(gtk_widget_get_visible(book->hbox));
    EXPECT_FALSE(gtk_widget_get_visible(book->label)) << "one page shows only the close mark";
    // Each arrow sits in a parent that is what gets hidden and what receives the presses, hence
    // the get_parent calls here and below.
    EXPECT_FALSE(gtk_widget_get_visible(gtk_widget_get_parent(book->left_arrow)));
    EXPECT_TRUE(gtk_widget_get_visible(header_close(book)));

    gtk_container_add(GTK_CONTAINER(w), gtk_label_new("two"));
    gtk_container_add(GTK_CONTAINER(w), gtk_label_new("three"));
    // Three pages with the first in front: this press leads to "(2/3)", where both arrows work,
    // and the next to the third page, where the right arrow goes insensitive.
    press(gtk_widget_get_parent(book->right_arrow));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(book->label)), "(2/3)");
    EXPECT_TRUE(gtk_widget_is_sensitive(book->left_arrow));
    EXPECT_TRUE(gtk_widget_is_sensitive(book->right_arrow));
    press(gtk_widget_get_parent(book->right_arrow));
    EXPECT_FALSE(gtk_widget_is_sensitive(book->right_arrow)) << "at the last page";

    // The close mark destroys the page shown; its own press goes on.
    EXPECT_FALSE(press(header_close(book)));
    // Closing page 3 of 3 leaves nothing after it, so the page before it comes to the front and
    // the label reads "(2/2)".
    EXPECT_EQ(g_list_length(book->children), 2u);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(book->label)), "(2/2)");
    // This page is destroyed directly and not through the close mark; the header has to notice
    // that too and drop its count, as one page is left.
    gtk_widget_destroy(first);
    EXPECT_FALSE(gtk_widget_get_visible(book->label));
    press(header_close(book));
    EXPECT_FALSE(gtk_widget_get_visible(book->hbox)) << "the last page closed";
    EXPECT_EQ(book->children, nullptr);

    // Pages are no children of the book's own; they go with it all the same.
    GtkWidget *page = gtk_label_new("kept");
    gtk_container_add(GTK_CONTAINER(w), page);
    // GTK returns a newly allocated list that the caller frees; NULL is simply the empty list,
    // which g_list_free accepts.
    GList *own = gtk_container_get_children(GTK_CONTAINER(w));
    EXPECT_EQ(own, nullptr);
    g_list_free(own);
    bool destroyed = false;
    // The swapped connection passes the flag's address as the first argument, so the lambda takes
    // nothing else. The plus sign turns it into a plain function pointer, which G_CALLBACK can
    // cast.
    g_signal_connect_swapped(page, "destroy", G_CALLBACK(+[](bool *d) { *d = true; }),
                             &destroyed);
    {
        // The page already has a parent, so adding it a second time draws GTK's warning. The
        // braces keep the expectation to this one call.
        ExpectLog parented("Gtk", LogLevel::Warning, "Attempting to add a widget*");
        gtk_container_add(GTK_CONTAINER(w), page);
    }
    // Destroying the window runs down through the book to the page at once, so the flag is set
    // before the next line reads it.
    gtk_widget_destroy(window);
    EXPECT_TRUE(destroyed);
}

// The account is named as the member knows it, without an empty resource.
TEST_F(AlertsTest, AnErrorShowsADialogThatReconnectClears)
{
    CorvaxAccount *a = account("ava@ostrel.test/");
    loopback_inject_error(a, CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "Connection reset");
    drain();
    ASSERT_EQ(errors().size(), 1u);
    GtkWidget *dialog = errors()[0];
    // A find result of 0 means the text starts this way: the title label first, then the
    // description. The button labels that follow are left out of the comparison.
    EXPECT_EQ(label_texts(dialog).find("ava@ostrel.test disconnected|Connection reset"), 0u)
        << label_texts(dialog);
    EXPECT_STREQ(static_cast<const char *>(g_hash_table_lookup(gtkblist()->connection_errors, a)),
                 "Connection reset");
    EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(gtkblist()->notebook)), 1);

    // Another text of the same kind rewrites the dialog.
    fail_login(a, CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "Server went away");
    // Still one page: a second error of an account that already has a dialog must not add another.
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(label_texts(errors()[0]).find("Server went away"), std::string::npos);

    screenshot("friends-error-minidialog", gtkblist()->window);

    // This pointer was fetched before the second error. It is still good because that error
    // changed the labels of the same widget and did not build a new one.
    ASSERT_NE(button_labelled(dialog, "Reconnect"), nullptr);
    gtk_button_clicked(GTK_BUTTON(button_labelled(dialog, "Reconnect")));
    drain();
    EXPECT_TRUE(corvax_account_is_connected(a));
    // A reconnect has to clear the error in three places: the account itself, the book and the
    // list's table of texts. One left behind would show an old failure for a connected account.
    EXPECT_EQ(corvax_account_get_current_error(a), nullptr);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(g_hash_table_lookup(gtkblist()->connection_errors, a), nullptr);
}

TEST_F(AlertsTest, ClosingADialogClearsTheErrorAndADisabledAccountIsReenabled)
{
    CorvaxAccount *a = account("ava");
    // This reason leads to the title "disabled" and a "Re-enable" button, where a network error
    // gives "disconnected" and "Reconnect".
    loopback_inject_error(a, CORVAX_CONNECTION_ERROR_NO_SSL_SUPPORT, "No TLS");
    drain();
    ASSERT_EQ(errors().size(), 1u);
    GtkWidget *dialog = errors()[0];
    EXPECT_EQ(label_texts(dialog).find("ava disabled|No TLS"), 0u) << label_texts(dialog);
    EXPECT_NE(button_labelled(dialog, "SSL FAQs"), nullptr);

    gtk_button_clicked(GTK_BUTTON(button_labelled(dialog, "Re-enable")));
    drain();
    EXPECT_TRUE(corvax_account_get_enabled(a, corvax_core_get_ui()));
    EXPECT_TRUE(corvax_account_is_connected(a));
    EXPECT_EQ(corvax_account_get_current_error(a), nullptr);
    EXPECT_TRUE(errors().empty());

    loopback_inject_error(a, CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "Connection reset");
    drain();
    ASSERT_EQ(errors().size(), 1u);
    // The header's mark destroys the page without pressing any of the dialog's buttons, so the
    // error must be cleared by the dialog going away.
    press(header_close(MOXTEL_SCROLL_BOOK(gtkblist()->priv->error_scrollbook)));
    drain();
    EXPECT_EQ(corvax_account_get_current_error(a), nullptr) << "closing it dismisses the error";
    EXPECT_TRUE(errors().empty());
}

TEST_F(AlertsTest, AccountsSignedOnElsewhereShareOneDialog)
{
    CorvaxAccount *a = account("ava");
    CorvaxAccount *b = account("bea@ostrel.test/");
    for (CorvaxAccount *acct : {a, b})
        loopback_inject_error(acct, CORVAX_CONNECTION_ERROR_NAME_IN_USE, "Signed on elsewhere");
    // Both errors are pending before the loop runs, and still they end up in a single page.
    drain();
    ASSERT_EQ(errors().size(), 1u);
    GtkWidget *dialog = errors()[0];
    // The labels come in the order title, sentence with the count, then one line for each account,
    // ava before bea.
    EXPECT_NE(label_texts(dialog).find("Welcome back!|2 accounts were disabled because you "
                                       "signed on from another location:|ava|bea@ostrel.test"),
              std::string::npos)
        << label_texts(dialog);
    EXPECT_EQ(label_texts(dialog).find("bea@ostrel.test/"), std::string::npos) << "no empty resource";

    // A network error takes ava's line to a dialog of its own, and another sign-on elsewhere
    // brings it back.
    loopback_set_login_failure(CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "Connection reset");
    // Enabling the account starts a sign-on, which meets the failure set just above. The shared
    // dialog then falls from 2 accounts to 1 and the book grows to two pages.
    corvax_account_set_enabled(a, corvax_core_get_ui(), TRUE);
    drain();
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_NE(label_texts(dialog).find("1 account was disabled"), std::string::npos);
    fail_login(a, CORVAX_CONNECTION_ERROR_NAME_IN_USE, "Signed on elsewhere");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(label_texts(dialog).find("2 accounts were disabled"), std::string::npos);

    // One press re-enables both accounts listed, so both connections are checked.
    gtk_button_clicked(GTK_BUTTON(button_labelled(dialog, "Re-enable")));
    drain();
    EXPECT_TRUE(corvax_account_is_connected(a));
    EXPECT_TRUE(corvax_account_is_connected(b));
    EXPECT_TRUE(errors().empty());
    // The pointer to the shared dialog has to be reset when the dialog goes, or the next such
    // error would write into a destroyed widget.
    EXPECT_EQ(gtkblist()->priv->signed_on_elsewhere, nullptr);
    EXPECT_EQ(corvax_account_get_current_error(b), nullptr);
}

TEST_F(AlertsTest, AnAccountRemovedTakesItsDialogs)
{
    CorvaxAccount *a = account("ava");
    CorvaxAccount *b = account("bea");
    // The two reasons put ava into a dialog of her own and bea into the shared one, so the removal
    // is tried on both kinds.
    loopback_inject_error(a, CORVAX_CONNECTION_ERROR_NETWORK_ERROR, "Connection reset");
    loopback_inject_error(b, CORVAX_CONNECTION_ERROR_NAME_IN_USE, "Signed on elsewhere");
    drain();
    ASSERT_EQ(errors().size(), 2u);
    corvax_accounts_delete(a);
    corvax_accounts_delete(b);
    drain();
    EXPECT_TRUE(errors().empty());
    // The table is keyed by account pointer; an entry left behind would belong to an account that
    // has been deleted.
    EXPECT_EQ(g_hash_table_size(gtkblist()->connection_errors), 0u);
}

TEST_F(AlertsTest, AlertsAndHeadline)
{
    CorvaxAccount *a = account("ava");
    GtkWidget *alert = moxtel_make_mini_dialog(corvax_account_get_connection(a),
                                               "moxtel-dialog-info", "Ava added you", nullptr,
                                               nullptr, "Close", nullptr, nullptr);
    moxtel_blist_add_alert(alert);
    // Alerts live in the list's scrollbook, which is separate from the error book that errors()
    // reads.
    EXPECT_EQ(book_pages(gtkblist()->scrollbook).size(), 1u);
    // Bound to its connection, the alert goes when it signs off.
    corvax_account_disconnect(a);
    drain();
    EXPECT_TRUE(book_pages(gtkblist()->scrollbook).empty());

    // calls_when_freed starts at -1 so that data never freed can be told from data freed before
    // any call, which would record 0.
    struct Seen {
        int calls = 0, freed = 0, calls_when_freed = -1;
    } seen;
    auto cb = +[](Seen *s) { s->calls++; };
    auto destroy = +[](gpointer p) {
        auto *s = static_cast<Seen *>(p);
        s->freed++;
        s->calls_when_freed = s->calls;
    };
    moxtel_blist_set_headline("You have <b>mail</b>", nullptr, G_CALLBACK(cb), &seen, destroy);
    EXPECT_TRUE(gtk_widget_get_visible(gtkblist()->headline_hbox));
    // The headline's box is shown and hidden, but the press handler sits on its parent, so the
    // press goes there.
    GtkWidget *ebox = gtk_widget_get_parent(gtkblist()->headline_hbox);
    press(ebox);
    EXPECT_FALSE(gtk_widget_get_visible(gtkblist()->headline_hbox));
    EXPECT_EQ(seen.calls, 0) << "the callback waits for the next idle moment";
    drain();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.freed, 1) << "its data goes once the callback ran";
    // A 1 here proves the order, callback first and destroy function second; the other way round
    // it would be 0.
    EXPECT_EQ(seen.calls_when_freed, 1);

    // This headline has data but no callback. Setting the next one, with no text, must free that
    // data, taking freed from 1 to 2, and hide the headline.
    moxtel_blist_set_headline("Other", nullptr, nullptr, &seen, destroy);
    moxtel_blist_set_headline(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(seen.freed, 2) << "a replaced headline's data goes";
    EXPECT_FALSE(gtk_widget_get_visible(gtkblist()->headline_hbox));
}

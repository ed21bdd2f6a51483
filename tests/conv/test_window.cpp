/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The conversation window: tabs, tab labels and titles, the window's keys and what closing
// a pane or a window does.

#include "conv_env.h"

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <corvax/buddyicon.h>
#include <corvax/prefs.h>
#include <corvax/signals.h>

#include "gtkconv-private.h"
#include "gtkimhtml.h"
#include "loopback.h"

using namespace conv_test;

namespace {

// Takes conversation windows from their first pane to their end: when tabs show, what labels,
// titles and the information strip display, where keys lead, and whether closing destroys, hides
// or keeps a conversation. SetUp chooses the "last" placement, so the conversations of a test
// gather in one window as long as it is listed. Window closing and key presses are fed in as
// events, and the tests then ask the core through alive() and the widgets for the outcome.
class Window : public ConvTest {
protected:
    void SetUp() override
    {
        ConvTest::SetUp();
        corvax_prefs_set_string("/moxtel/conversations/placement", "last");
    }
};

// Returns null if no visible window has the title, which tests use to show that a dialog did not
// open or has gone. With several matches the last one wins. Windows without a title are compared
// without harm, as g_strcmp0 accepts null.
GtkWidget *toplevel_titled(const char *title)
{
    GList *tops = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    for (GList *l = tops; l != nullptr; l = l->next)
        if (GTK_WIDGET_VISIBLE(l->data) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), title) == 0)
            found = GTK_WIDGET(l->data);
    g_list_free(tops);
    return found;
}

// Sends the event that a window manager's close button causes, so the window's own delete handler
// decides what happens. The window must be realized, as the event needs its GdkWindow.
void delete_window(MoxtelWindow *win)
{
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference to the window, so the event has to be given one of its own.
    event->any.window = GDK_WINDOW(g_object_ref(win->window->window));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
    drain();
}

// Looks for the pointer in the core's list without following it, so it may be asked about a
// conversation that has been destroyed.
bool alive(CorvaxConversation *conv)
{
    return g_list_find(corvax_get_conversations(), conv) != nullptr;
}

TEST_F(Window, OnePaneShowsNoTabAndASecondShowsThem)
{
    CorvaxConversation *a = receive(me, "bruno@ostrel.test", "hi");
    ASSERT_EQ(windows().size(), 1u);
    GtkNotebook *nb = GTK_NOTEBOOK(windows()[0]->notebook);
    EXPECT_FALSE(gtk_notebook_get_show_tabs(nb));
    receive(me, "chen@ostrel.test", "hello");
    EXPECT_EQ(windows().size(), 1u);
    EXPECT_TRUE(gtk_notebook_get_show_tabs(nb));
    EXPECT_EQ(gtk_notebook_get_n_pages(nb), 2);
    // The window lives on with the second pane, so the same notebook can be asked again.
    corvax_conversation_destroy(a);
    drain();
    EXPECT_FALSE(gtk_notebook_get_show_tabs(nb)) << "back to one pane";
}

TEST_F(Window, ClosingAnIMPaneDestroysItOrHidesItForTenMinutes)
{
    CorvaxConversation *now = receive(me, "bruno@ostrel.test", "hi");
    moxtel_conv_close_pane(pane(now));
    drain();
    EXPECT_FALSE(alive(now)) << "closed at once by default";
    EXPECT_TRUE(windows().empty());

    // From here on closing a pane hides it and starts a timer.
    corvax_prefs_set_bool("/moxtel/conversations/im/close_immediately", FALSE);
    // Has to exist before the pane closes, to count that emission.
    SignalCounter hiding("conversation-hiding");
    CorvaxConversation *conv = receive(me, "chen@ostrel.test", "first");
    MoxtelConversation *gtkconv = pane(conv);
    moxtel_conv_close_pane(gtkconv);
    drain();
    EXPECT_EQ(hiding.count, 1);
    EXPECT_EQ(hiding.last, gtkconv);
    EXPECT_TRUE(moxtel_conv_is_hidden(gtkconv));
    EXPECT_TRUE(windows().empty());

    // Back within ten minutes: the same pane, with its history.
    drain(599 * 1000);
    ASSERT_TRUE(alive(conv));
    receive(me, "chen@ostrel.test", "second");
    EXPECT_EQ(pane(conv), gtkconv);
    EXPECT_FALSE(moxtel_conv_is_hidden(gtkconv));
    EXPECT_EQ(history_text(conv), "chen@ostrel.test says > first\nchen@ostrel.test says > second");
    // This passes 600 seconds since the pane was closed, 609 in all, so the first timer would have
    // ended the conversation by now.
    drain(10 * 1000);
    EXPECT_TRUE(alive(conv)) << "a new message cancels the timer";

    moxtel_conv_close_pane(gtkconv);
    // A full ten minutes again, counted from the second closing.
    drain(600 * 1000);
    EXPECT_FALSE(alive(conv)) << "ten minutes after closing the conversation ends";
}

TEST_F(Window, ClosingAChatOnlyIconifiesItsWindow)
{
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test", {"alice"});
    // Cleared after joining, so the count of "leave" covers only what closing does.
    loopback_clear_records();
    MoxtelWindow *win = pane(chat)->win;
    moxtel_conv_close_pane(pane(chat));
    drain();
    EXPECT_TRUE(alive(chat));
    EXPECT_EQ(pane(chat)->win, win);
    EXPECT_EQ(loopback_count("leave"), 0) << "the chat stays joined";

    // Deleting the window takes it out of the list before its pane closes; it stays.
    delete_window(win);
    EXPECT_TRUE(alive(chat));
    EXPECT_TRUE(windows().empty());
    EXPECT_EQ(moxtel_conv_window_last_with_type(CORVAX_CONV_TYPE_CHAT), nullptr);
    moxtel_conv_window_destroy(win); // a second time changes nothing
    EXPECT_TRUE(alive(chat));
    // Under "last" this message would join the newest listed window. The chat's window is no
    // longer listed, so a new one has to be made.
    receive(me, "bruno@ostrel.test", "hi");
    EXPECT_NE(pane(corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, "bruno@ostrel.test", me))->win,
              win)
        << "a new pane never goes into the window that left the list";
}

TEST_F(Window, UnreadPrivateMessagesAskBeforeTheWindowCloses)
{
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "read me");
    MoxtelWindow *win = pane(conv)->win;
    // The question depends on unread text, so the state is made certain before the window is
    // closed.
    ASSERT_EQ(pane(conv)->unseen_state, MOXTEL_UNSEEN_TEXT);
    delete_window(win);
    GtkWidget *dialog = toplevel_titled("Confirm close");
    ASSERT_NE(dialog, nullptr);
    // Emits the same response as a click on the button. Cancelling leaves the window in place, so
    // it can be closed again below.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    drain();
    EXPECT_TRUE(alive(conv));
    EXPECT_EQ(toplevel_titled("Confirm close"), nullptr);

    delete_window(win);
    dialog = toplevel_titled("Confirm close");
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    drain();
    EXPECT_FALSE(alive(conv));
    EXPECT_TRUE(windows().empty());

    // Events and notices alone close without asking.
    CorvaxConversation *quiet = corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, "chen@ostrel.test");
    // A system message without a sender marks the pane as having an event only, a lower state than
    // unread text.
    corvax_conversation_write(quiet, nullptr, "Chen is now away", CORVAX_MESSAGE_SYSTEM, time(nullptr));
    drain();
    ASSERT_EQ(pane(quiet)->unseen_state, MOXTEL_UNSEEN_EVENT);
    delete_window(pane(quiet)->win);
    EXPECT_EQ(toplevel_titled("Confirm close"), nullptr);
    EXPECT_FALSE(alive(quiet));
}

TEST_F(Window, CtrlTabGoesToTheMostUrgentPaneAndAltNumbersPickPages)
{
    CorvaxConversation *convs[3];
    const char *who[] = {"a@ostrel.test", "b@ostrel.test", "c@ostrel.test"};
    // Created in order in one window, so conversation i is on page i.
    for (int i = 0; i < 3; i++)
        convs[i] = corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, who[i]);
    drain();
    MoxtelWindow *win = pane(convs[0])->win;
    GtkNotebook *nb = GTK_NOTEBOOK(win->notebook);
    ASSERT_EQ(gtk_notebook_get_n_pages(nb), 3);
    gtk_notebook_set_current_page(nb, 0);
    drain();
    // Keys are sent to the current pane's entry, where a member would be typing.
    GtkWidget *entry = pane(convs[0])->entry;

    press_key(entry, GDK_Tab, GDK_CONTROL_MASK);
    EXPECT_EQ(gtk_notebook_get_current_page(nb), 1) << "with nothing unseen, the next page";

    gtk_notebook_set_current_page(nb, 0);
    // Text waits on page 1 and a mention on page 2. The mention is more urgent, so Ctrl+Tab passes
    // over the nearer page.
    gtkconv_set_unseen(pane(convs[1]), MOXTEL_UNSEEN_TEXT);
    gtkconv_set_unseen(pane(convs[2]), MOXTEL_UNSEEN_NICK);
    press_key(entry, GDK_Tab, GDK_CONTROL_MASK);
    EXPECT_EQ(gtk_notebook_get_current_page(nb), 2) << "the pane that was named";

    // Page 2 is the last of three, so the next page is 0.
    press_key(pane(convs[2])->entry, GDK_Page_Down, GDK_CONTROL_MASK);
    EXPECT_EQ(gtk_notebook_get_current_page(nb), 0) << "wraps to the first";
    // Alt with a digit counts pages from one: 5 would be page index 4, which does not exist, and 3
    // below is index 2. The key is swallowed even without such a page, or the digit could end up
    // in the entry.
    press_key(pane(convs[0])->entry, GDK_5, GDK_MOD1_MASK);
    EXPECT_EQ(gtk_notebook_get_current_page(nb), 0) << "no fifth page";
    EXPECT_EQ(entry_text(convs[0]), "") << "the key was consumed";
    press_key(pane(convs[0])->entry, GDK_3, GDK_MOD1_MASK);
    EXPECT_EQ(gtk_notebook_get_current_page(nb), 2);
}

TEST_F(Window, RotatedTabsOnTheLeftPutTheCloseButtonFirst)
{
    // Set before the panes exist, so their tabs are built for this side from the start.
    corvax_prefs_set_int("/moxtel/conversations/tab_side", 8);
    CorvaxConversation *a = corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, "a@ostrel.test");
    corvax_conversation_new(CORVAX_CONV_TYPE_IM, me, "b@ostrel.test");
    drain();
    MoxtelConversation *gtkconv = pane(a);
    EXPECT_EQ(gtk_notebook_get_tab_pos(GTK_NOTEBOOK(gtkconv->win->notebook)), GTK_POS_LEFT);
    EXPECT_EQ(gtk_label_get_angle(GTK_LABEL(gtkconv->tab_label)), 90.0);
    // The children come in the box's order: close button, label, icon. The list is a new one and
    // is freed below; the widgets still belong to the box.
    GList *parts = gtk_container_get_children(GTK_CONTAINER(gtkconv->tabby));
    ASSERT_EQ(g_list_length(parts), 3u);
    EXPECT_EQ(parts->data, gtkconv->close);
    EXPECT_EQ(g_list_last(parts)->data, gtkconv->icon);
    g_list_free(parts);
}

TEST_F(Window, TabLabelsTellWhatIsUnseenAndTitlesTellWhenOffline)
{
    CorvaxConversation *im = receive(me, "bruno@ostrel.test", "hi");
    CorvaxConversation *chat = join_chat(me, "plaza@rooms.test", {"alice"});
    int id = corvax_conv_chat_get_id(CORVAX_CONV_CHAT(chat));
    // Joining can leave something unseen, so the chat starts from nothing and its label shows only
    // the effect of alice's line.
    gtkconv_set_unseen(pane(chat), MOXTEL_UNSEEN_NONE);
    loopback_inject_chat_message(me, id, "alice", "hello");
    drain();
    // The widget name selects the label's style. A private message asks for attention, while a
    // chat line that names nobody only counts as unread.
    EXPECT_STREQ(gtk_widget_get_name(pane(im)->tab_label), "tab-label-attention");
    EXPECT_STREQ(gtk_widget_get_name(pane(chat)->tab_label), "tab-label-unreadchat");

    corvax_account_disconnect(me);
    drain();
    MoxtelConversation *gtkconv = pane(im);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtkconv->tab_label)), "(bruno@ostrel.test)");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtkconv->menu_label)), "(bruno@ostrel.test)");
    // The window's title follows the current page, so the private conversation has to be in front
    // before the title is checked.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(gtkconv->win->notebook),
                                  gtk_notebook_page_num(GTK_NOTEBOOK(gtkconv->win->notebook), gtkconv->tab_cont));
    drain();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(gtkconv->win->window)), "(bruno@ostrel.test)");
}

} // namespace

namespace {

TEST_F(Window, ABuddyIconIsScaledIntoTheInformationStrip)
{
    add_friend(me, "bruno@ostrel.test", "Bruno");
    CorvaxConversation *conv = receive(me, "bruno@ostrel.test", "look at my picture");
    // Twice as wide as high and larger than the strip allows, so both the shrinking and the kept
    // proportions can be seen.
    GdkPixbuf *picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 96, 48);
    gdk_pixbuf_fill(picture, 0x3366ccff);
    gchar *png = nullptr;
    gsize len = 0;
    // Icons are handed to the core as encoded image data and not as pixels.
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(picture, &png, &len, "png", nullptr, nullptr));
    g_object_unref(picture);
    corvax_buddy_icons_set_for_user(me, "bruno@ostrel.test", png, len, "icon-1");
    drain();
    MoxtelImPane *im = pane(conv)->u.im;
    ASSERT_NE(im->icon, nullptr);
    GdkPixbuf *shown = gtk_image_get_pixbuf(GTK_IMAGE(im->icon));
    ASSERT_NE(shown, nullptr);
    // The longer side shrinks from 96 to 45. The same factor takes 48 to 22.5, which is cut to 22.
    EXPECT_EQ(gdk_pixbuf_get_width(shown), 45);
    EXPECT_EQ(gdk_pixbuf_get_height(shown), 22);
}

} // namespace

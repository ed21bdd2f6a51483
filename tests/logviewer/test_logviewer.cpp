/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The log viewer over the logs that conversations on the loopback protocol write, and over log
// files of other days placed in the user folder.

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>

#include <corvax/blist.h>
#include <corvax/conversation.h>
#include <corvax/core.h>
#include <corvax/log.h>
#include <corvax/prefs.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkimhtml.h"
#include "gtklog.h"
#include "gtknotify.h"
#include "gtkprefs.h"
#include "gtkrequest.h"
#include "gtksound.h"
#include "gtkstock.h"
#include "loopback.h"
#include "loopback_env.h"
#include "platform/opener.h"
#include "testsupport.h"
#include "widgets.h"

#include <string>
#include <vector>

using namespace ostrel_test;

namespace {

// Drives the log viewer through its show functions and its GTK widgets, then checks the rows, the
// selection, the headings and the files on disk. A test first puts logs in the user folder, by a
// live conversation or by a file named after its start time, then opens a viewer and looks the
// window up by title. That lookup rests on the "log-displaying" signal: a handler connected by the
// fixture hangs the viewer's record on its window, and without it the window yields no record.
// Teardown closes the windows before it removes the log folder, so no test meets the logs of
// another.
void ui_init()
{
    moxtel_stock_init();
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    corvax_request_set_ui_ops(moxtel_request_get_ui_ops());
    corvax_sound_set_ui_ops(moxtel_sound_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
    moxtel_log_init();
    moxtel_notify_init();
}

void ui_quit()
{
    // The reverse of the order in ui_init: the accounts came up first and go last.
    moxtel_notify_uninit();
    moxtel_blist_uninit();
    moxtel_account_uninit();
}

// The slots are filled by position, so ui_init and ui_quit must stay third and fourth; main hands
// the table to the runner.
CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr};

// The viewer whose window has that title, or NULL.
MoxtelLogViewer *viewer_titled(const std::string &title)
{
    std::vector<GtkWidget *> w = windows_titled(title);
    // Two windows of one title also give NULL, so a test that asserts a viewer here proves at the
    // same time that it was opened only once.
    if (w.size() != 1)
        return nullptr;
    // NULL too when the window is there but no "log-displaying" signal has named it yet.
    return static_cast<MoxtelLogViewer *>(g_object_get_data(G_OBJECT(w[0]), "test-viewer"));
}

// The rows of the list: a month's text and its children's, "  " before each child.
std::vector<std::string> rows(MoxtelLogViewer *lv)
{
    std::vector<std::string> out;
    // Reads the store and not the view, so the logs of collapsed months are listed as well.
    GtkTreeModel *model = GTK_TREE_MODEL(lv->treestore);
    GtkTreeIter top, child;
    if (!gtk_tree_model_get_iter_first(model, &top))
        return out;
    do {
        gchar *text = nullptr;
        // The model hands out a fresh copy of the string on each call, hence a g_free after each.
        gtk_tree_model_get(model, &top, 0, &text, -1);
        out.push_back(text);
        g_free(text);
        // A row without children adds just its own text. In a search result the logs stand at the
        // top level, so they come out without the two spaces.
        if (gtk_tree_model_iter_children(model, &child, &top)) {
            do {
                gtk_tree_model_get(model, &child, 0, &text, -1);
                out.push_back(std::string("  ") + text);
                g_free(text);
            } while (gtk_tree_model_iter_next(model, &child));
        }
    } while (gtk_tree_model_iter_next(model, &top));
    return out;
}

CorvaxLog *selected(MoxtelLogViewer *lv)
{
    GtkTreeIter iter;
    // Stays NULL when no row is selected; column 1 carries the log, column 0 the text.
    CorvaxLog *log = nullptr;
    if (gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(lv->treeview)),
                                        nullptr, &iter))
        gtk_tree_model_get(GTK_TREE_MODEL(lv->treestore), &iter, 1, &log, -1);
    return log;
}

std::string shown_text(MoxtelLogViewer *lv)
{
    GtkTextBuffer *b = GTK_IMHTML(lv->imhtml)->text_buffer;
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(b, &s, &e);
    // FALSE leaves out text that is tagged invisible. What comes back is plain text, so callers
    // compare it with what was said and not with markup.
    gchar *t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
    std::string out = t;
    g_free(t);
    return out;
}

std::string heading(MoxtelLogViewer *lv) { return gtk_label_get_text(GTK_LABEL(lv->label)); }

void search(MoxtelLogViewer *lv, const std::string &text)
{
    // Setting the text and activating the entry is what typing and pressing Enter amounts to.
    // Calling this twice with the same text therefore counts as a second Enter, which moves on to
    // the next match.
    gtk_entry_set_text(GTK_ENTRY(lv->entry), text.c_str());
    gtk_widget_activate(lv->entry);
    drain_clock();
}

// Goes through the core's own date formatting, so expected rows and headings follow the locale of
// the run instead of a fixed spelling.
std::string date_of(time_t t)
{
    struct tm tm;
    localtime_r(&t, &tm);
    return corvax_date_format_full(&tm);
}

time_t at(int y, int mo, int d, int h)
{
    struct tm tm = {};
    // Takes the year and month as people write them: at(2026, 3, 20, 10) becomes tm_year 126 and
    // tm_mon 2, with minutes and seconds at zero.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    // -1 lets the C library decide whether summer time applies on that day; a fixed 0 would shift
    // summer dates by an hour where it does, and old_log would then name the file an hour off.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// Every window of the process that is on screen and shows text in a label.
std::vector<GtkWidget *> windows_saying(const std::string &text)
{
    std::vector<GtkWidget *> out;
    // The caller owns the returned list but not the windows in it, so only the list is freed.
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l != nullptr; l = l->next)
        if (GTK_WIDGET_VISIBLE(GTK_WIDGET(l->data)) &&
            label_texts(GTK_WIDGET(l->data)).find(text) != std::string::npos)
            out.push_back(GTK_WIDGET(l->data));
    g_list_free(all);
    return out;
}

// Finds the viewers the program opens by the window role and remembers each window's record
// (the viewer's "log-displaying" hands it over).
void remember_viewer(MoxtelLogViewer *lv, CorvaxLog *, gpointer)
{
    // Runs at each display and stores the same pointer again. No destroy function is given, so the
    // window does not own the record.
    g_object_set_data(G_OBJECT(lv->window), "test-viewer", lv);
}

GtkWidget *open_viewer()
{
    GtkWidget *found = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l != nullptr && found == nullptr; l = l->next) {
        // Windows without a role return NULL here, which strcmp must not be given.
        const char *role = gtk_window_get_role(GTK_WINDOW(l->data));
        if (role != nullptr && strcmp(role, "log_viewer") == 0)
            found = GTK_WIDGET(l->data);
    }
    g_list_free(all);
    return found;
}

// Gives each test a loopback account, message logging switched on, and a count of the logs
// displayed. Tests that need a second account or the system log set those up themselves.
class LogViewer : public ::testing::Test {
protected:
    // The account old_log falls back to when none is given.
    CorvaxAccount *me = nullptr;
    // Raised once per "log-displaying" signal, so a test can tell that opening a viewer displays
    // one log and not several.
    int displayed = 0;
    // Borrowed from the viewer: good for comparing with the selected log, not for freeing.
    CorvaxLog *last_displayed = nullptr;

    void SetUp() override
    {
        // Must be on before a test talks, because messages are logged only while the preference is
        // on. The system log is left alone here.
        corvax_prefs_set_bool("/corvax/logging/log_ims", TRUE);
        corvax_prefs_set_bool("/corvax/logging/log_chats", TRUE);
        me = loopback_account("me@log.test");
        // Both handlers are connected under this fixture as handle, so the single disconnect in
        // TearDown removes the two together.
        corvax_signal_connect(moxtel_log_get_handle(), "log-displaying", this,
                              CORVAX_CALLBACK(remember_viewer), nullptr);
        // The plus turns the lambda into a plain function pointer, which the callback cast needs;
        // that is also why the fixture comes in as a parameter and not as a capture.
        corvax_signal_connect(moxtel_log_get_handle(), "log-displaying", this,
                              CORVAX_CALLBACK(+[](MoxtelLogViewer *, CorvaxLog *log, LogViewer *t) {
                                  t->displayed++;
                                  t->last_displayed = log;
                              }),
                              this);
        // From here on the opener keeps a list of what it was asked to open, which the browsing
        // test reads back.
        plat_opener_record_for_testing(TRUE);
    }

    void TearDown() override
    {
        // Has to come before the fixture is gone: the counting handler writes through its pointer,
        // and a display in a later test would otherwise write to a dead object.
        corvax_signals_disconnect_by_handle(this);
        plat_opener_record_for_testing(FALSE);
        // Closing a viewer closes its questions too: look again after each.
        for (GtkWidget *w; (w = open_viewer()) != nullptr;)
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
        // These notices do not carry the viewer's role, so the loop above does not reach them.
        // They are still here only when a test stopped early.
        for (GtkWidget *w : windows_saying("No logs were found"))
            gtk_widget_destroy(w);
        drain_clock();
        wipe_blist();
        corvax_prefs_set_bool("/corvax/logging/log_ims", FALSE);
        corvax_prefs_set_bool("/corvax/logging/log_chats", FALSE);
        // SetUp does not switch this one on, but the system log test does, and preferences outlive
        // a single test.
        corvax_prefs_set_bool("/corvax/logging/log_system", FALSE);
        // Last, once no viewer is open on these files and logging is off again.
        remove_tree(std::string(corvax_user_dir()) + "/logs");
    }

    // A session with who: what they said, then the conversation closed.
    void talk(const char *who, const std::vector<std::string> &lines)
    {
        for (const std::string &line : lines)
            loopback_inject_im(me, who, line.c_str(), CORVAX_MESSAGE_RECV);
        CorvaxConversation *conv =
            corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, who, me);
        // Inside a helper an ASSERT leaves only the helper; the calling test goes on and fails at
        // its next check.
        ASSERT_NE(conv, nullptr);
        // Ending the conversation finishes its log. While it is open the log counts as being
        // written and cannot be deleted.
        corvax_conversation_destroy(conv);
        drain_clock();
    }

    // A log of an earlier session, as the core keeps it.
    void old_log(CorvaxLogType type, const char *name, time_t when, const std::string &text,
                 CorvaxAccount *account = nullptr)
    {
        // The folder depends on type, name and account together, so the same name can have
        // separate logs as friend, as room and under another account.
        char *dir = corvax_log_get_log_dir(type, name, account != nullptr ? account : me);
        g_mkdir_with_parents(dir, 0700);
        struct tm tm;
        localtime_r(&when, &tm);
        char file[32];
        // The file name is the start time in local time: at(2026, 3, 20, 10) gives
        // 20260320100000.txt, 18 characters, well within the buffer. The viewer's dates come from
        // this name, and two logs of one folder starting in the same second would share a file.
        strftime(file, sizeof file, "%Y%m%d%H%M%S.txt", &tm);
        write_file(std::string(dir) + "/" + file, text);
        g_free(dir);
    }
};

TEST_F(LogViewer, ASessionsConversationIsListedShownAndFound)
{
    talk("ana@log.test", {"Meet me at the Harbour & bring tea", "see you"});
    // The counterpart: a second friend's log that must not turn up in the first one's viewer.
    talk("bo@log.test", {"nothing to see here"});
    moxtel_log_show(CORVAX_LOG_IM, "ana@log.test", me);
    drain_clock();
    MoxtelLogViewer *lv = viewer_titled("Conversations with ana@log.test");
    ASSERT_NE(lv, nullptr);
    std::vector<std::string> r = rows(lv);
    // One month row and one log row, so both lines of the conversation went into a single log.
    ASSERT_EQ(r.size(), 2u);
    CorvaxLog *log = selected(lv);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(r[1], "  " + date_of(log->time));
    EXPECT_EQ(heading(lv), "Conversation with ana@log.test on " + date_of(log->time));
    EXPECT_NE(shown_text(lv).find("Meet me at the Harbour & bring tea"), std::string::npos);
    EXPECT_EQ(shown_text(lv).find("nothing to see"), std::string::npos);
    // Checked before the searches below, which may display a log again.
    EXPECT_EQ(displayed, 1);
    EXPECT_EQ(last_displayed, log);
    EXPECT_NE(label_texts(lv->window).find("Total log size:"), std::string::npos);

    // Found whatever its case, and what markup would hide too; month rows vanish.
    for (const char *word : {"HARBOUR", "& bring"}) {
        SCOPED_TRACE(word);
        search(lv, word);
        EXPECT_EQ(rows(lv), std::vector<std::string>{date_of(log->time)});
        EXPECT_EQ(selected(lv), log);
    }
    search(lv, "amp");
    EXPECT_TRUE(rows(lv).empty()) << "the escaped form of '&' is no text of the log";
    // An empty search brings back the grouped list. The selection is compared by pointer, so it
    // must still be the same log record and not one read anew.
    search(lv, "");
    EXPECT_EQ(rows(lv), r);
    EXPECT_EQ(selected(lv), log);
}

TEST_F(LogViewer, LogsAreGroupedByMonthAndTheNewestIsShownFirst)
{
    // Written oldest first while the list is expected newest first, so the order cannot be that of
    // creation.
    old_log(CORVAX_LOG_IM, "ana@log.test", at(2025, 4, 2, 9), "(09:00:00) ana: april\n");
    for (int day : {5, 12, 20})
        old_log(CORVAX_LOG_IM, "ana@log.test", at(2026, 3, day, 10),
                "(10:00:00) ana: march " + std::to_string(day) + "\n");
    moxtel_log_show(CORVAX_LOG_IM, "ana@log.test", me);
    drain_clock();
    MoxtelLogViewer *lv = viewer_titled("Conversations with ana@log.test");
    ASSERT_NE(lv, nullptr);
    // Months run from new to old and so do the days inside them; a month of another year gets its
    // own row with the year in it.
    EXPECT_EQ(rows(lv), (std::vector<std::string>{
                            "March 2026", "  " + date_of(at(2026, 3, 20, 10)),
                            "  " + date_of(at(2026, 3, 12, 10)), "  " + date_of(at(2026, 3, 5, 10)),
                            "April 2025", "  " + date_of(at(2025, 4, 2, 9))}));
    ASSERT_NE(selected(lv), nullptr);
    EXPECT_EQ(selected(lv)->time, at(2026, 3, 20, 10));
    EXPECT_NE(shown_text(lv).find("march 20"), std::string::npos);

    // Enter twice on the same text goes to its next place in the log shown.
    old_log(CORVAX_LOG_IM, "cy@log.test", at(2026, 1, 1, 8),
            "(08:00:00) cy: tea one\n(08:00:01) cy: tea two\n(08:00:02) cy: tea three\n");
    moxtel_log_show(CORVAX_LOG_IM, "cy@log.test", me);
    drain_clock();
    MoxtelLogViewer *cy = viewer_titled("Conversations with cy@log.test");
    ASSERT_NE(cy, nullptr);
    GtkTextBuffer *b = GTK_IMHTML(cy->imhtml)->text_buffer;
    // Gives the character offset of the "search" mark in the shown text, or -1 when the viewer has
    // set no such mark.
    auto found_at = [&] {
        GtkTextMark *mark = gtk_text_buffer_get_mark(b, "search");
        GtkTextIter it;
        if (mark == nullptr)
            return -1;
        gtk_text_buffer_get_iter_at_mark(b, &it, mark);
        return gtk_text_iter_get_offset(&it);
    };
    search(cy, "tea");
    int first = found_at();
    ASSERT_GE(first, 0) << "the shown log marks what was searched";
    search(cy, "tea");
    int second = found_at();
    EXPECT_GE(second, 0);
    EXPECT_NE(second, first);
    // The third Enter only has to move away from the second match; whether it may wrap round to
    // the first is left open.
    search(cy, "tea");
    EXPECT_NE(found_at(), second);
}

TEST_F(LogViewer, OneViewerShowsEachFriendRoomAndContact)
{
    CorvaxAccount *other = loopback_account("other@log.test");
    // Three logs of the same name and the same minute, differing only in type or account, so
    // nothing else can keep their viewers apart.
    old_log(CORVAX_LOG_IM, "ana@log.test", at(2026, 2, 1, 9), "(09:00:00) ana: hi\n");
    old_log(CORVAX_LOG_CHAT, "ana@log.test", at(2026, 2, 1, 9), "(09:00:00) ana: room\n");
    old_log(CORVAX_LOG_IM, "ana@log.test", at(2026, 2, 1, 9), "(09:00:00) ana: other\n", other);

    auto viewers = [] {
        int n = 0;
        GList *all = gtk_window_list_toplevels();
        for (GList *l = all; l != nullptr; l = l->next) {
            const char *role = gtk_window_get_role(GTK_WINDOW(l->data));
            n += role != nullptr && strcmp(role, "log_viewer") == 0;
        }
        g_list_free(all);
        return n;
    };
    // The last field is the running total of open viewers after the step, not the number that step
    // opens. The steps build on each other and must keep their order: the second and third find
    // the first one's viewer again, the third with the name in other letter case.
    struct Step {
        CorvaxLogType type;
        const char *name;
        CorvaxAccount *account;
        int viewers;
    } steps[] = {
        {CORVAX_LOG_IM, "ana@log.test", me, 1},
        {CORVAX_LOG_IM, "ana@log.test", me, 1},
        {CORVAX_LOG_IM, "ANA@Log.Test", me, 1},
        {CORVAX_LOG_CHAT, "ana@log.test", me, 2},
        {CORVAX_LOG_IM, "ana@log.test", other, 3},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.name) + (s.type == CORVAX_LOG_CHAT ? " (room)" : ""));
        moxtel_log_show(s.type, s.name, s.account);
        drain_clock();
        EXPECT_EQ(viewers(), s.viewers);
    }
    // A room's title says "in" where a friend's says "with", which tells the two apart under one
    // name.
    EXPECT_NE(viewer_titled("Conversations in ana@log.test"), nullptr);

    // A contact's friends' logs, merged, in one viewer of the contact's name.
    CorvaxBuddy *ana = corvax_buddy_new(me, "ana@log.test", nullptr);
    corvax_blist_add_buddy(ana, nullptr, nullptr, nullptr);
    CorvaxContact *contact = corvax_buddy_get_contact(ana);
    CorvaxBuddy *ana2 = corvax_buddy_new(other, "ana@log.test", nullptr);
    // Giving the first friend's contact here puts both friends, each from its own account, under
    // one contact.
    corvax_blist_add_buddy(ana2, contact, nullptr, nullptr);
    // The angle brackets check that the title takes the alias as it is and not as markup.
    corvax_blist_alias_contact(contact, "Ana <the> Diver");
    moxtel_log_show_contact(contact);
    drain_clock();
    MoxtelLogViewer *merged = viewer_titled("Conversations with Ana <the> Diver");
    ASSERT_NE(merged, nullptr);
    // The room's log of the same name stays out: with it there would be four rows.
    EXPECT_EQ(rows(merged).size(), 3u) << "one month, the two friends' logs";
    // The title carries the contact's alias, the heading the name of the friend whose log is
    // shown.
    EXPECT_EQ(heading(merged), "Conversation with ana@log.test on " + date_of(at(2026, 2, 1, 9)));
    moxtel_log_show_contact(contact);
    drain_clock();
    // Three viewers from the steps above and one for the contact; asking for the contact again
    // added none.
    EXPECT_EQ(viewers(), 4);
}

TEST_F(LogViewer, NamesInHeadingsAreShownAsWritten)
{
    old_log(CORVAX_LOG_CHAT, "r&d <lab>", at(2026, 2, 1, 9), "(09:00:00) ana: hi\n");
    moxtel_log_show(CORVAX_LOG_CHAT, "r&d <lab>", me);
    drain_clock();
    MoxtelLogViewer *lv = viewer_titled("Conversations in r&d <lab>");
    ASSERT_NE(lv, nullptr);
    // The label's text is read after any markup has been parsed, so a name put in unescaped would
    // come out changed or missing.
    EXPECT_EQ(heading(lv), "Conversation in r&d <lab> on " + date_of(at(2026, 2, 1, 9)));
    // No expectation follows: this takes the viewer through a selection change that leaves nothing
    // selected.
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(lv->treeview)));
}

TEST_F(LogViewer, WithoutLogsTheMemberIsToldAndWhyWhenLoggingIsOff)
{
    // One row per kind of log with its preference off, plus one with instant message logging on,
    // where there are no logs but also no reason to name.
    struct Case {
        CorvaxLogType type;
        const char *pref;
        bool logging;
        const char *title;
        const char *hint; // NULL: none
    } cases[] = {
        {CORVAX_LOG_IM, "/corvax/logging/log_ims", false, "Conversations with nobody@log.test",
         "Instant messages will only be logged if the \"Log all instant messages\" preference is "
         "enabled."},
        {CORVAX_LOG_IM, "/corvax/logging/log_ims", true, "Conversations with nobody@log.test",
         nullptr},
        {CORVAX_LOG_CHAT, "/corvax/logging/log_chats", false, "Conversations in nobody@log.test",
         "Chats will only be logged if the \"Log all chats\" preference is enabled."},
        {CORVAX_LOG_SYSTEM, "/corvax/logging/log_system", false, "System Log",
         "System events will only be logged if the \"Log all status changes to system log\" "
         "preference is enabled."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title + std::string(c.logging ? ", logging" : ", not logging"));
        corvax_prefs_set_bool(c.pref, c.logging);
        // The system log has an entry point of its own, which takes neither name nor account.
        if (c.type == CORVAX_LOG_SYSTEM)
            moxtel_syslog_show();
        else
            moxtel_log_show(c.type, "nobody@log.test", me);
        drain_clock();
        std::vector<GtkWidget *> told = windows_saying("No logs were found");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(told[0])), c.title);
        std::string said = label_texts(told[0]);
        // Looks for the wording shared by the hints, so the row without a hint fails on a hint
        // about the wrong kind of log too.
        EXPECT_EQ(said.find("will only be logged") != std::string::npos, c.hint != nullptr);
        if (c.hint != nullptr) {
            EXPECT_NE(said.find(c.hint), std::string::npos) << said;
        }
        // The notice has the title a viewer would have had, but it carries no viewer record, so
        // NULL here means no viewer was opened.
        EXPECT_EQ(viewer_titled(c.title), nullptr);
        // Closed before the next row, which again expects exactly one notice.
        gtk_widget_destroy(told[0]);
        drain_clock();
    }
}

// Pops up the row's menu as a right click does; the menu, or NULL.
GtkWidget *right_click(MoxtelLogViewer *lv, GtkTreePath *path)
{
    // The view must have its layout before the cell area means anything.
    drain_clock();
    GdkRectangle cell;
    // A row that is not displayed gives a height of zero, so the row's month has to be expanded
    // before a log in it can be clicked. Without a column x is zero, and the click lands 4 pixels
    // in.
    gtk_tree_view_get_cell_area(GTK_TREE_VIEW(lv->treeview), path, nullptr, &cell);
    GdkEvent *event = gdk_event_new(GDK_BUTTON_PRESS);
    // The cell area is measured in the bin window, so the event has to name that window. The extra
    // reference is for gdk_event_free, which drops one.
    event->button.window =
        GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(lv->treeview))));
    event->button.button = 3;
    event->button.x = cell.x + 4;
    event->button.y = cell.y + cell.height / 2;
    event->button.time = GDK_CURRENT_TIME;
    GtkTreePath *hit = nullptr;
    // Asks the view which row lies at the point, so a click that misses is reported here and not
    // later as a missing menu.
    EXPECT_TRUE(gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(lv->treeview), int(event->button.x),
                                              int(event->button.y), &hit, nullptr, nullptr,
                                              nullptr));
    EXPECT_TRUE(hit != nullptr && gtk_tree_path_compare(hit, path) == 0) << "the click hits the row";
    if (hit != nullptr)
        gtk_tree_path_free(hit);
    gboolean handled = FALSE;
    g_signal_emit_by_name(lv->treeview, "button-press-event", event, &handled);
    gdk_event_free(event);
    drain_clock();
    GList *menus = gtk_menu_get_for_attach_widget(lv->treeview);
    // The list of attached menus belongs to GTK and is not freed. A month row ends in NULL here,
    // because the click is not handled or no menu is attached.
    return handled && menus != nullptr ? GTK_WIDGET(g_list_last(menus)->data) : nullptr;
}

// The menu's one item, chosen as a click does (the menu goes).
void choose(GtkWidget *menu, bool *sensitive = nullptr)
{
    // The list is the caller's to free, the items stay with the menu.
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    ASSERT_EQ(g_list_length(items), 1u);
    GtkWidget *item = GTK_WIDGET(items->data);
    g_list_free(items);
    GtkWidget *label = find_first(item, GTK_TYPE_LABEL);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Delete Log...");
    // Read before the item is chosen, since the menu may be gone afterwards.
    if (sensitive != nullptr)
        *sensitive = GTK_WIDGET_SENSITIVE(item);
    // A member cannot choose an item that is not sensitive.
    if (GTK_WIDGET_SENSITIVE(item))
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item, TRUE);
    else
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    drain_clock();
}

TEST_F(LogViewer, DeletingALogAsksFirstAndTakesAnEmptiedMonthWithIt)
{
    // The only log of its month, so deleting it must remove the month row as well; March keeps
    // two.
    old_log(CORVAX_LOG_IM, "ana@log.test", at(2025, 4, 2, 9), "(09:00:00) ana: april\n");
    for (int day : {5, 12})
        old_log(CORVAX_LOG_IM, "ana@log.test", at(2026, 3, day, 10), "(10:00:00) ana: march\n");
    moxtel_log_show(CORVAX_LOG_IM, "ana@log.test", me);
    drain_clock();
    MoxtelLogViewer *lv = viewer_titled("Conversations with ana@log.test");
    ASSERT_NE(lv, nullptr);
    char *dir = corvax_log_get_log_dir(CORVAX_LOG_IM, "ana@log.test", me);
    std::string folder = dir;
    g_free(dir);
    // The folder is counted beside the rows, to show that a deletion reaches the disk and not just
    // the list.
    ASSERT_EQ(dir_entries(folder).size(), 3u);

    // A month row has no menu.
    GtkTreePath *month = gtk_tree_path_new_from_string("1");
    // Top-level row 1 is April 2025, since March 2026 is row 0.
    EXPECT_EQ(right_click(lv, month), nullptr);
    // A log's row has no area to click while its month is collapsed.
    gtk_tree_view_expand_all(GTK_TREE_VIEW(lv->treeview));
    GtkTreePath *april = gtk_tree_path_new_from_string("1:0");
    GtkWidget *menu = right_click(lv, april);
    ASSERT_NE(menu, nullptr);
    bool sensitive = false;
    choose(menu, &sensitive);
    EXPECT_TRUE(sensitive);
    std::vector<GtkWidget *> asked = windows_titled("Delete Log?");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(label_texts(asked[0]).find("Are you sure you want to permanently delete the log of "
                                         "the conversation with ana@log.test which started at " +
                                         date_of(at(2025, 4, 2, 9)) + "?"),
              std::string::npos);
    gtk_button_clicked(GTK_BUTTON(find_button(asked[0], "Delete")));
    drain_clock();
    EXPECT_EQ(dir_entries(folder).size(), 2u);
    // March moves neither its rows nor their order; only April's heading and log are gone.
    EXPECT_EQ(rows(lv), (std::vector<std::string>{"March 2026", "  " + date_of(at(2026, 3, 12, 10)),
                                                  "  " + date_of(at(2026, 3, 5, 10))}));
    gtk_tree_path_free(month);
    gtk_tree_path_free(april);

    // The keyboard's menu key on the selected log offers the same; Cancel keeps it.
    GtkTreePath *newest = gtk_tree_path_new_from_string("0:0");
    // With April gone, 0:0 is the log of 12 March. The menu key has no pointer position, so it
    // acts on the selected row.
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(lv->treeview)), newest);
    gtk_tree_path_free(newest);
    ASSERT_NE(selected(lv), nullptr);
    gboolean handled = FALSE;
    g_signal_emit_by_name(lv->treeview, "popup-menu", &handled);
    EXPECT_TRUE(handled);
    GList *menus = gtk_menu_get_for_attach_widget(lv->treeview);
    ASSERT_NE(menus, nullptr);
    choose(GTK_WIDGET(g_list_last(menus)->data));
    asked = windows_titled("Delete Log?");
    ASSERT_EQ(asked.size(), 1u);
    gtk_button_clicked(GTK_BUTTON(find_button(asked[0], "Cancel")));
    drain_clock();
    EXPECT_EQ(dir_entries(folder).size(), 2u);

    // A search lists only what is still there.
    search(lv, "march");
    // The two March logs without a month row, as a search lists them.
    EXPECT_EQ(rows(lv).size(), 2u);
    search(lv, "april");
    // The deleted log held this word, so a copy still kept by the viewer would show up here.
    EXPECT_TRUE(rows(lv).empty());

    // When the disk says no, the member is told (a folder where the file was cannot go as one).
    {
        // The search for "april" left the list empty, and the menu key needs a selected log again.
        search(lv, "");
        std::string file = folder + "/" + dir_entries(folder).back(); // the newest, selected
        // The viewer already holds this log, so swapping the file for a folder of the same name
        // makes only the deletion fail, not the listing.
        ASSERT_EQ(g_unlink(file.c_str()), 0);
        ASSERT_EQ(g_mkdir(file.c_str(), 0700), 0);
        g_signal_emit_by_name(lv->treeview, "popup-menu", &handled);
        menus = gtk_menu_get_for_attach_widget(lv->treeview);
        ASSERT_NE(menus, nullptr);
        choose(GTK_WIDGET(g_list_last(menus)->data));
        asked = windows_titled("Delete Log?");
        ASSERT_EQ(asked.size(), 1u);
        gtk_button_clicked(GTK_BUTTON(find_button(asked[0], "Delete")));
        drain_clock();
        std::vector<GtkWidget *> told = windows_saying("Log Deletion Failed");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(label_texts(told[0]).find("Check permissions and try again."), std::string::npos);
        gtk_widget_destroy(told[0]);
        // The folder just made and the log of 5 March: the failed deletion removed nothing.
        EXPECT_EQ(dir_entries(folder).size(), 2u);
    }
}

TEST_F(LogViewer, ALogStillBeingWrittenCannotBeDeleted)
{
    // The conversation is left open on purpose, unlike in talk, so its log is still being written
    // when the viewer lists it.
    loopback_inject_im(me, "ana@log.test", "still talking", CORVAX_MESSAGE_RECV);
    drain_clock();
    moxtel_log_show(CORVAX_LOG_IM, "ana@log.test", me);
    drain_clock();
    MoxtelLogViewer *lv = viewer_titled("Conversations with ana@log.test");
    ASSERT_NE(lv, nullptr);
    gboolean handled = FALSE;
    g_signal_emit_by_name(lv->treeview, "popup-menu", &handled);
    GList *menus = gtk_menu_get_for_attach_widget(lv->treeview);
    ASSERT_NE(menus, nullptr);
    GtkWidget *menu = GTK_WIDGET(g_list_last(menus)->data);
    // Starts as true, so a false below can only have come from the menu item.
    bool sensitive = true;
    choose(menu, &sensitive);
    EXPECT_FALSE(sensitive);
    EXPECT_TRUE(windows_titled("Delete Log?").empty());
    // Closed only now, after the checks that need the log to be open.
    corvax_conversation_destroy(
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, "ana@log.test", me));
}

// With status changes logged, a session's comings and goings reach the system log viewer,
// newest first after the logs of earlier days, and a finished session's log can be deleted.
TEST_F(LogViewer, TheSystemLogShowsTheSessionsStatusChanges)
{
    // Must come before the account is made, so that its signing on is already logged.
    corvax_prefs_set_bool("/corvax/logging/log_system", TRUE);
    CorvaxAccount *sys = loopback_account("sys@log.test");
    old_log(CORVAX_LOG_SYSTEM, "sys@log.test", at(2026, 2, 1, 9),
            "(09:00:00) +++ sys@log.test signed on\n", sys);
    // The roster goes first, because the expected lines below use the alias it brings.
    loopback_inject_roster(sys, "ana@log.test", "Ana <the> Diver", "Friends");
    loopback_inject_presence(sys, "ana@log.test", "available", nullptr);
    loopback_inject_presence(sys, "ana@log.test", "dnd", "diving");
    // Idle since five minutes ago, given as a point in time.
    loopback_inject_idle(sys, "ana@log.test", TRUE, time(nullptr) - 300);
    loopback_inject_presence(sys, "ana@log.test", "offline", nullptr);
    // Signing off writes the last expected line and ends the session, which is what lets its log
    // be deleted further down.
    corvax_account_disconnect(sys);
    drain_clock();

    moxtel_syslog_show();
    drain_clock();
    MoxtelLogViewer *lv = viewer_titled("System Log");
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(heading(lv), "System Log");
    std::vector<std::string> r = rows(lv);
    // Two months with one log each: the session just ended in rows 0 and 1, the one from February
    // 2026 in rows 2 and 3.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[3], "  " + date_of(at(2026, 2, 1, 9)));
    CorvaxLog *log = selected(lv);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(r[1], "  " + date_of(log->time));
    std::string text = shown_text(lv);
    // Each line is searched for after the start of the one before, so the order counts and not
    // just the presence. A first line found at 0 makes the next search start at 1.
    size_t from = 0;
    for (const char *line : {"+++ sys@log.test signed on", "Ana <the> Diver (ana@log.test) signed on",
                             "Ana <the> Diver (ana@log.test) changed status from Available to "
                             "Do not disturb: diving",
                             "Ana <the> Diver (ana@log.test) became idle",
                             "Ana <the> Diver (ana@log.test) signed off",
                             "+++ sys@log.test signed off"}) {
        size_t found = text.find(line, from);
        ASSERT_NE(found, std::string::npos) << line << " in order in\n" << text;
        from = found + 1;
    }
    EXPECT_EQ(heading(lv), "System Log") << "a shown system log keeps the heading";

    // The session is over: its log can go, after the question of the system log.
    GtkTreePath *newest = gtk_tree_path_new_from_string("0:0");
    GtkWidget *menu = right_click(lv, newest);
    gtk_tree_path_free(newest);
    ASSERT_NE(menu, nullptr);
    bool sensitive = false;
    choose(menu, &sensitive);
    EXPECT_TRUE(sensitive);
    std::vector<GtkWidget *> asked = windows_titled("Delete Log?");
    ASSERT_EQ(asked.size(), 1u);
    // The system log has a question of its own wording, with no friend or room in it.
    EXPECT_NE(label_texts(asked[0]).find("Are you sure you want to permanently delete the system "
                                         "log which started at " +
                                         date_of(log->time) + "?"),
              std::string::npos);
    gtk_button_clicked(GTK_BUTTON(find_button(asked[0], "Delete")));
    drain_clock();
    // The old rows 2 and 3 are all that is left, since the session's month lost its only log.
    EXPECT_EQ(rows(lv), (std::vector<std::string>{r[2], r[3]}));
    // Asks the core afresh instead of the viewer, so the deletion is confirmed from outside the
    // window. The list and its logs are the caller's to free.
    GList *left = corvax_log_get_system_logs(sys);
    EXPECT_EQ(g_list_length(left), 1u);
    g_list_free_full(left, (GDestroyNotify)corvax_log_free);
}

TEST_F(LogViewer, BrowsingOpensTheFolderOfTheLogShown)
{
    old_log(CORVAX_LOG_IM, "ana@log.test", at(2026, 2, 1, 9), "(09:00:00) ana: hi\n");
    moxtel_log_show(CORVAX_LOG_IM, "ana@log.test", me);
    drain_clock();
    MoxtelLogViewer *lv = viewer_titled("Conversations with ana@log.test");
    ASSERT_NE(lv, nullptr);
    // Response 1 is the one that opens the folder. It is sent twice: with a log selected, and then
    // with none, when the viewer falls back to the folder of all logs.
    gtk_dialog_response(GTK_DIALOG(lv->window), 1);
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(lv->treeview)));
    gtk_dialog_response(GTK_DIALOG(lv->window), 1);
    std::vector<std::string> opened;
    // The record is an array that ends in NULL; its strings are copied before they are compared.
    for (const gchar *const *p = plat_opener_recorded_for_testing(); *p; p++)
        opened.push_back(*p);
    char *dir = corvax_log_get_log_dir(CORVAX_LOG_IM, "ana@log.test", me);
    char *uri = g_filename_to_uri(dir, nullptr, nullptr);
    char *logs = g_build_filename(corvax_user_dir(), "logs", nullptr);
    char *logs_uri = g_filename_to_uri(logs, nullptr, nullptr);
    // Compared whole, so the order counts and a third opening would fail as well.
    EXPECT_EQ(opened, (std::vector<std::string>{uri, logs_uri}));
    g_free(dir);
    g_free(uri);
    g_free(logs);
    g_free(logs_uri);
}

TEST_F(LogViewer, Picture)
{
    // With a friend on the list the title uses the alias, hence "Conversations with Ana" below.
    CorvaxBuddy *b = corvax_buddy_new(me, "ana@log.test", "Ana");
    corvax_blist_add_buddy(b, nullptr, nullptr, nullptr);
    old_log(CORVAX_LOG_IM, "ana@log.test", at(2026, 1, 14, 18),
            "(18:02:11) ana@log.test: Are you coming to the plaza tonight?\n"
            "(18:02:40) me@log.test: Yes! Meet at the fountain at eight.\n"
            "(18:03:05) ana@log.test: Great, I'll bring the tea.\n");
    old_log(CORVAX_LOG_IM, "ana@log.test", at(2026, 2, 3, 9), "(09:00:00) ana@log.test: hi\n");
    old_log(CORVAX_LOG_IM, "ana@log.test", at(2025, 12, 24, 20), "(20:00:00) ana@log.test: ho\n");
    moxtel_log_show(CORVAX_LOG_IM, "ana@log.test", me);
    drain_clock();
    MoxtelLogViewer *lv = viewer_titled("Conversations with Ana");
    ASSERT_NE(lv, nullptr);
    gtk_tree_view_expand_all(GTK_TREE_VIEW(lv->treeview));
    // The months run February, January, December, so 1:0 is the three-line conversation of 14
    // January, the fullest one for the picture.
    GtkTreePath *january = gtk_tree_path_new_from_string("1:0");
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(lv->treeview)), january);
    gtk_tree_path_free(january);
    // Only an empty result fails; the look of the picture is not compared.
    EXPECT_NE(screenshot(lv->window, "log-viewer"), "");
}

} // namespace

// The runner's result becomes the exit code of the process.
int main(int argc, char **argv) { return run_window_tests(argc, argv, "logviewer", &core_ops); }

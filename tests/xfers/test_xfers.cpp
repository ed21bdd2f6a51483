/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The "File Transfers" window as the member meets it, with a friend on the loopback protocol
// sending and taking files, and the program's request dialogs asking.

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <corvax/blist.h>
#include <corvax/core.h>
#include <corvax/ft.h>
#include <corvax/prefs.h>
#include <corvax/server.h>
#include <corvax/util.h>

#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkft.h"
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

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace ostrel_test;

namespace {

// Drives the transfer window through loopback transfers and checks its rows, labels and buttons,
// the files on disk and what the opener was asked to open. A test usually starts a transfer with
// receive() or send(), moves bytes with feed() or loopback_xfer_take(), lets drain_clock() run the
// pending work, and then reads the list with listed() and row_of() and the details with text().
// The tests share one core, with its preferences, transfer list and dialog, so TearDown cancels,
// closes and resets before the next test. References taken by hold() keep a transfer readable
// after the window has dropped it.
const char *const kFriend = "kim@xfer.test";

// The program's start-up, of it the modules these windows need, in their order.
void ui_init()
{
    moxtel_stock_init();
    // The five tables are in place before the init calls below, so that whatever the core reports
    // meanwhile already has a handler to reach.
    corvax_xfers_set_ui_ops(moxtel_xfers_get_ui_ops());
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    corvax_request_set_ui_ops(moxtel_request_get_ui_ops());
    corvax_sound_set_ui_ops(moxtel_sound_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
    moxtel_xfers_init();
    moxtel_notify_init();
}

// TearDown calls moxtel_xfers_uninit() after each test as well, so the last call here normally
// finds the dialog already gone.
void ui_quit()
{
    moxtel_notify_uninit();
    moxtel_blist_uninit();
    moxtel_account_uninit();
    moxtel_xfers_uninit();
}

// The entries go by position: the null slots have to stay for ui_init and ui_quit to land in
// theirs.
CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr};

// The expected size text comes from the core's own formatter, so the tests do not depend on its
// wording. It returns an allocated string, freed once copied.
std::string units(goffset size)
{
    char *s = corvax_str_size_to_units(size);
    std::string out = s;
    g_free(s);
    return out;
}

// What a row shows. A progress of -1 means that the transfer has no row, since a listed one starts
// at 0.
struct Row {
    int progress = -1;
    std::string filename, size, remaining;
    GdkPixbuf *icon = nullptr;
};

// The transfers in row order, or an empty vector when there is no dialog or no row. No references
// are taken here, so a pointer is good only as long as someone else holds the transfer.
std::vector<CorvaxXfer *> listed()
{
    std::vector<CorvaxXfer *> out;
    MoxtelXferDialog *d = moxtel_get_xfer_dialog();
    GtkTreeIter iter;
    if (d == nullptr || !gtk_tree_model_get_iter_first(GTK_TREE_MODEL(d->model), &iter))
        return out;
    // The iterator already stands on the first row, so the row is read before moving on; advancing
    // first would skip it.
    do {
        CorvaxXfer *x = nullptr;
        gtk_tree_model_get(GTK_TREE_MODEL(d->model), &iter, COLUMN_DATA, &x, -1);
        out.push_back(x);
    } while (gtk_tree_model_iter_next(GTK_TREE_MODEL(d->model), &iter));
    return out;
}

// Reads a row through the iterator stored in the transfer's ui_data, so no search of the model is
// needed. A transfer without a row gives the default Row, with progress -1 and empty texts.
Row row_of(CorvaxXfer *x)
{
    Row r;
    MoxtelXferDialog *d = moxtel_get_xfer_dialog();
    auto *data = static_cast<MoxtelXferUiData *>(x->ui_data);
    // The stored iterator points at a row only while in_list is set; the model must not be read
    // through it otherwise.
    if (d == nullptr || data == nullptr || !data->in_list)
        return r;
    gchar *name = nullptr, *size = nullptr, *remaining = nullptr;
    // GTK hands out copies of the strings and a new reference to the pixbuf, all of which are
    // released below.
    gtk_tree_model_get(GTK_TREE_MODEL(d->model), &data->iter, COLUMN_STATUS, &r.icon,
                       COLUMN_PROGRESS, &r.progress, COLUMN_FILENAME, &name, COLUMN_SIZE, &size,
                       COLUMN_REMAINING, &remaining, -1);
    r.filename = name != nullptr ? name : "";
    r.size = size != nullptr ? size : "";
    r.remaining = remaining != nullptr ? remaining : "";
    g_free(name);
    g_free(size);
    g_free(remaining);
    // From here on the icon is borrowed from the model. Compare it before the row changes or goes
    // away.
    if (r.icon != nullptr)
        g_object_unref(r.icon);
    return r;
}

// Whether a row's picture is the stock icon's.
bool icon_is(GdkPixbuf *icon, const char *stock)
{
    // The dialog must exist, because its window supplies the style in which the icon is rendered.
    MoxtelXferDialog *d = moxtel_get_xfer_dialog();
    // A freshly rendered icon is another object than the one in the row, so the pixels are
    // compared and not the pointers. Width, height and rowstride have to agree first, as one byte
    // count serves both buffers.
    GdkPixbuf *want = gtk_widget_render_icon(d->window, stock, GTK_ICON_SIZE_MENU, nullptr);
    bool same = icon != nullptr && want != nullptr &&
                gdk_pixbuf_get_width(icon) == gdk_pixbuf_get_width(want) &&
                gdk_pixbuf_get_height(icon) == gdk_pixbuf_get_height(want) &&
                gdk_pixbuf_get_rowstride(icon) == gdk_pixbuf_get_rowstride(want) &&
                memcmp(gdk_pixbuf_get_pixels(icon), gdk_pixbuf_get_pixels(want),
                       size_t(gdk_pixbuf_get_rowstride(icon)) * gdk_pixbuf_get_height(icon)) == 0;
    if (want != nullptr)
        g_object_unref(want);
    return same;
}

std::string text(GtkWidget *label) { return gtk_label_get_text(GTK_LABEL(label)); }

// Call this only while the dialog exists; unlike window_shown() it does not check.
std::string title()
{
    return gtk_window_get_title(GTK_WINDOW(moxtel_get_xfer_dialog()->window));
}

// False for a dialog that was never made as well as for a hidden one. Tests that must tell them
// apart use a Watch or the dialog pointer.
bool window_shown()
{
    MoxtelXferDialog *d = moxtel_get_xfer_dialog();
    return d != nullptr && GTK_WIDGET_VISIBLE(d->window);
}

// SetUp turns recording on, and the record is an array ended by a null pointer. Copying it into
// strings lets a test compare it as a whole, order and number included.
std::vector<std::string> opened()
{
    std::vector<std::string> out;
    for (const gchar *const *p = plat_opener_recorded_for_testing(); *p; p++)
        out.push_back(*p);
    return out;
}

// The path has to be absolute: g_filename_to_uri() returns null for a relative one, and a
// std::string cannot be built from null.
std::string uri_of(const std::string &path)
{
    gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri;
    g_free(uri);
    return out;
}

// The wall clock's second has just turned: what follows within a fraction of it shares it.
time_t fresh_second()
{
    // Polls every 2 ms until time() changes, so almost the whole new second is left to the caller.
    // Entered at 10.3 s, it returns 11 shortly after 11.0 s; the wait can last up to a second.
    time_t t = time(nullptr);
    while (time(nullptr) == t)
        g_usleep(2000);
    return time(nullptr);
}

// Whether a window on screen shows the text in one of its labels.
bool window_says(const std::string &words)
{
    bool found = false;
    // The caller owns the list but not the windows in it, so the list alone is freed.
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l != nullptr; l = l->next)
        found = found || (GTK_WIDGET_VISIBLE(GTK_WIDGET(l->data)) &&
                          label_texts(GTK_WIDGET(l->data)).find(words) != std::string::npos);
    g_list_free(all);
    return found;
}

// Gives each test an account, a temporary folder and a set of held transfers of its own, and puts
// the shared core state back afterwards.
class XferWindow : public ::testing::Test {
protected:
    CorvaxAccount *me = nullptr;
    TempDir dir;
    // Holds one extra reference per entry, dropped in TearDown, so that tests can ask a transfer
    // for its state after the core and the window have let go of it.
    std::vector<CorvaxXfer *> held;

    void SetUp() override
    {
        me = loopback_account("me@xfer.test");
        plat_opener_record_for_testing(TRUE);
    }

    void TearDown() override
    {
        // Cancelling can take a transfer out of the core's own list, so the loop walks a copy.
        GList *all = g_list_copy(corvax_xfers_get_all());
        for (GList *l = all; l != nullptr; l = l->next)
            corvax_xfer_cancel_local(static_cast<CorvaxXfer *>(l->data));
        g_list_free(all);
        // The window goes before the held references, so that no transfer dies while a row may
        // still point to it.
        moxtel_xfers_uninit();
        for (CorvaxXfer *x : held)
            corvax_xfer_unref(x);
        // set_checks() changes these two preferences through the window. Tests that never call it,
        // such as the first one, count on the values set here.
        corvax_prefs_set_bool("/moxtel/filetransfer/clear_finished", TRUE);
        corvax_prefs_set_bool("/moxtel/filetransfer/keep_open", FALSE);
        plat_opener_record_for_testing(FALSE);
        wipe_blist();
    }

    // Accepts null, so that send() can pass on a transfer it did not find. Every call that takes a
    // reference adds an entry, which keeps references and releases in balance even if the same
    // transfer comes twice.
    CorvaxXfer *hold(CorvaxXfer *x)
    {
        if (x != nullptr) {
            corvax_xfer_ref(x);
            held.push_back(x);
        }
        return x;
    }

    // A friend's file, accepted into the test's folder under its own name.
    CorvaxXfer *receive(const std::string &name, goffset size)
    {
        // The offer must exist before accept_offered_file() can answer it. A size of 0 makes an
        // offer of unknown length.
        CorvaxXfer *x = hold(loopback_inject_file_offer(me, kFriend, name.c_str(), size, nullptr));
        // ASSERT macros need a function returning void, so a failure here is recorded and the test
        // goes on with x.
        EXPECT_TRUE(accept_offered_file(dir.file(name)));
        drain_clock();
        return x;
    }

    // Bytes arrive at the friend's end and the pending window work runs before this returns. An
    // empty string is allowed: tests use it to open the stream, so that the first real bytes can
    // fall into a later second.
    void feed(CorvaxXfer *x, const std::string &bytes)
    {
        EXPECT_TRUE(loopback_xfer_feed(x, bytes.data(), bytes.size()));
        drain_clock();
    }
    // The same in a second of its own, so that its row shows it (a running row changes at most
    // once a second).
    void feed_shown(CorvaxXfer *x, const std::string &bytes)
    {
        fresh_second();
        feed(x, bytes);
    }

    // The member's file to the friend: the transfer, once offered.
    CorvaxXfer *send(const std::string &path)
    {
        // serv_send_file() gives no transfer back, so the core's list is searched for it
        // afterwards.
        serv_send_file(corvax_account_get_connection(me), kFriend, path.c_str());
        drain_clock();
        CorvaxXfer *found = nullptr;
        for (GList *l = corvax_xfers_get_all(); l != nullptr; l = l->next) {
            auto *x = static_cast<CorvaxXfer *>(l->data);
            // Completed and cancelled sends may still be listed and are passed over. With several
            // live sends the last in list order is returned, and with none the result is null,
            // which callers check.
            if (corvax_xfer_get_type(x) == CORVAX_XFER_SEND && !corvax_xfer_is_completed(x) &&
                !corvax_xfer_is_canceled(x))
                found = x;
        }
        return hold(found);
    }

    // Sets the window's two check boxes as the member would.
    void set_checks(bool close_when_done, bool clear_finished)
    {
        // The check boxes exist only in the dialog, so it is shown first; a test that calls this
        // starts with the window open.
        moxtel_xfer_dialog_show(nullptr);
        MoxtelXferDialog *d = moxtel_get_xfer_dialog();
        std::vector<GtkWidget *> checks = find_all(d->window, GTK_TYPE_CHECK_BUTTON);
        // A failed ASSERT leaves only this function. The test itself goes on, marked as failed.
        ASSERT_EQ(checks.size(), 2u);
        // The boxes are told apart by their order in the widget tree. The first is the reverse of
        // the keep_open preference: passing false for close_when_done makes keep_open TRUE.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checks[0]), close_when_done);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checks[1]), clear_finished);
        drain_clock();
    }
};

// Runs with the default preferences, closing the window when done and clearing finished transfers,
// and checks the row and details before, during and after the download.
TEST_F(XferWindow, AReceivedFileIsFollowedUntilItArrivesAndThenLeavesTheList)
{
    CorvaxXfer *x = receive("holiday.png", 4000);
    // Fatal, because the dialog pointer is used without a check from here on.
    ASSERT_TRUE(window_shown());
    MoxtelXferDialog *d = moxtel_get_xfer_dialog();
    ASSERT_EQ(listed(), std::vector<CorvaxXfer *>{x});
    Row r = row_of(x);
    EXPECT_EQ(r.filename, "holiday.png");
    EXPECT_EQ(r.size, units(4000));
    EXPECT_EQ(r.remaining, "Waiting for transfer to begin");
    EXPECT_EQ(r.progress, 0);
    EXPECT_TRUE(icon_is(r.icon, MOXTEL_STOCK_DOWNLOAD));
    EXPECT_EQ(title(), "File Transfers");
    // The only row is selected and its details are there.
    EXPECT_EQ(d->selected_xfer, x);
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(d->expander));
    EXPECT_EQ(text(d->local_user_desc_label), "Receiving As:");
    EXPECT_EQ(text(d->remote_user_desc_label), "Receiving From:");
    EXPECT_EQ(text(d->local_user_label), "me@xfer.test");
    EXPECT_EQ(text(d->remote_user_label), kFriend);
    EXPECT_EQ(text(d->protocol_label), "Loopback");
    EXPECT_EQ(text(d->filename_label), "holiday.png");
    EXPECT_EQ(text(d->localfile_label), dir.file("holiday.png"));
    EXPECT_EQ(text(d->status_label), "0% (0 of 4000 bytes)");
    EXPECT_EQ(text(d->time_elapsed_label), "Not started");
    EXPECT_EQ(text(d->time_remaining_label), "Waiting for transfer to begin");

    // Opening the stream uses up the row's update for this second. feed_shown() then waits for the
    // next one, so the 1000 bytes do show: 1000 of 4000 is 25%, with 3000 left.
    feed(x, "");
    feed_shown(x, std::string(1000, 'a'));
    r = row_of(x);
    EXPECT_EQ(r.progress, 25);
    EXPECT_EQ(r.remaining, units(3000));
    EXPECT_EQ(title(), "File Transfers - 25% of 1 file");
    EXPECT_EQ(text(d->status_label), "25% (1000 of 4000 bytes)");
    // The final digits depend on how long the waits took, so just the start of the time is
    // compared.
    EXPECT_EQ(text(d->time_elapsed_label).substr(0, 4), "0:00");
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(d->stop_button));
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(d->stop_button));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(d->remove_button));
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(d->open_button));

    // Brings the total to 1000 + 3000 = 4000 bytes, the size that was offered, before the end is
    // announced.
    feed(x, std::string(3000, 'b'));
    loopback_xfer_finish(x);
    drain_clock();
    // The window has dropped the transfer by now; the reference from receive() keeps x readable.
    EXPECT_TRUE(corvax_xfer_is_completed(x));
    EXPECT_EQ(read_file(dir.file("holiday.png")), std::string(1000, 'a') + std::string(3000, 'b'));
    // Finished transfers clear themselves, and with nothing left running the window goes.
    EXPECT_TRUE(listed().empty());
    // The dialog is hidden and not destroyed, so d can still be read.
    EXPECT_EQ(d->num_transfers, 0);
    EXPECT_FALSE(window_shown());
    EXPECT_EQ(d->selected_xfer, nullptr);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(d->expander));
}

// With both boxes off a finished transfer keeps its row and the window stays, which is what makes
// the open and remove buttons reachable.
TEST_F(XferWindow, KeptFinishedTransfersOpenAndAreRemovedByTheMember)
{
    set_checks(false, false);
    EXPECT_TRUE(corvax_prefs_get_bool("/moxtel/filetransfer/keep_open"));
    EXPECT_FALSE(corvax_prefs_get_bool("/moxtel/filetransfer/clear_finished"));
    CorvaxXfer *x = receive("notes.txt", 5);
    // No stream-opening feed and no new second are needed here, as the end of a transfer shows at
    // once.
    feed(x, "hello");
    loopback_xfer_finish(x);
    drain_clock();
    MoxtelXferDialog *d = moxtel_get_xfer_dialog();
    ASSERT_TRUE(window_shown());
    Row r = row_of(x);
    EXPECT_EQ(r.progress, 100);
    EXPECT_EQ(r.remaining, "Finished");
    EXPECT_TRUE(icon_is(r.icon, MOXTEL_STOCK_FILE_DONE));
    EXPECT_EQ(text(d->time_remaining_label), "Finished");
    EXPECT_EQ(text(d->status_label), "100% (5 of 5 bytes)");
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(d->stop_button));
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(d->remove_button));
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(d->remove_button));
    ASSERT_TRUE(GTK_WIDGET_SENSITIVE(d->open_button));

    // A plain file opens with the desktop's handler at once.
    gtk_button_clicked(GTK_BUTTON(d->open_button));
    drain_clock();
    EXPECT_EQ(opened(), std::vector<std::string>{uri_of(dir.file("notes.txt"))});

    // Watching starts before the click, so that the window's destruction could not be missed. It
    // has to outlive its last row because keep_open is set.
    Watch window(d->window);
    gtk_button_clicked(GTK_BUTTON(d->remove_button));
    drain_clock();
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(d->num_transfers, 0);
    // One reference left means that the window and the core have both released theirs.
    EXPECT_EQ(x->ref, 1u) << "only the test holds it now";
    EXPECT_TRUE(window.alive());
}

// Follows a desktop entry through a refused opening, an agreed one, a question cut off by closing
// the window, and a file that has vanished.
TEST_F(XferWindow, AReceivedFileThatMayRunOpensOnlyAfterTheMemberAgrees)
{
    set_checks(false, false);
    const std::string entry = "[Desktop Entry]\nType=Application\nExec=sh -c true\n";
    CorvaxXfer *x = receive("party.desktop", goffset(entry.size()));
    feed(x, entry);
    loopback_xfer_finish(x);
    drain_clock();
    MoxtelXferDialog *d = moxtel_get_xfer_dialog();
    std::string path = dir.file("party.desktop");
    GStatBuf st;
    ASSERT_EQ(g_stat(path.c_str(), &st), 0);
    // The mask 0111 covers the execute bits of owner, group and others together.
    EXPECT_EQ(st.st_mode & 0111, 0u) << "a received file never gets an execute bit";

    // Cancel comes first on purpose: the check for an empty record in the second round then also
    // proves that cancelling opened nothing.
    for (const char *answer : {"Cancel", "Open"}) {
        SCOPED_TRACE(answer);
        gtk_button_clicked(GTK_BUTTON(d->open_button));
        drain_clock();
        std::vector<GtkWidget *> asked = windows_titled("Open File?");
        // Exactly one question in each round also shows that the answer before it closed its
        // dialog.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(label_texts(asked[0]).find("party.desktop from " + std::string(kFriend)),
                  std::string::npos);
        EXPECT_TRUE(opened().empty()) << "nothing opens before the answer";
        gtk_button_clicked(GTK_BUTTON(find_button(asked[0], answer)));
        drain_clock();
    }
    EXPECT_EQ(opened(), std::vector<std::string>{uri_of(path)});

    // Hiding the window takes its open question with it.
    gtk_button_clicked(GTK_BUTTON(d->open_button));
    drain_clock();
    ASSERT_EQ(windows_titled("Open File?").size(), 1u);
    // The question is left unanswered here, so it can disappear only because the transfer window
    // is closed.
    gtk_button_clicked(GTK_BUTTON(d->close_button));
    drain_clock();
    EXPECT_TRUE(windows_titled("Open File?").empty());
    EXPECT_FALSE(window_shown());

    // A file gone from the disk cannot open.
    moxtel_xfer_dialog_show(nullptr);
    ASSERT_EQ(g_unlink(path.c_str()), 0);
    {
        // The expected warning is limited to this block, which covers the one click that should
        // cause it.
        ExpectLog warned("ft", LogLevel::Warning, "filename: " + path + "; code: 2");
        gtk_button_clicked(GTK_BUTTON(d->open_button));
        drain_clock();
    }
    // The single entry is the one from the agreed opening; the failed attempt adds none.
    EXPECT_EQ(opened().size(), 1u);
    EXPECT_TRUE(window_says("An error occurred while opening the file."));
}

// Puts several feeds into one wall-clock second to tell held-back updates from the final one,
// which has to appear at once.
TEST_F(XferWindow, ARunningRowChangesAtMostOnceASecondButItsEndAtOnce)
{
    set_checks(true, false);
    CorvaxXfer *x = receive("big.bin", 10000);
    feed(x, "");
    // The stream was opened before this point, so the new second still has its one row update to
    // give.
    time_t second = fresh_second();
    // 1000 of 10000 bytes is 10%, the one running update of this second. The next two feeds raise
    // the total to 6000, yet the row stays at 10.
    feed(x, std::string(1000, 'x'));
    EXPECT_EQ(row_of(x).progress, 10);
    feed(x, std::string(2000, 'x'));
    feed(x, std::string(3000, 'x'));
    EXPECT_EQ(row_of(x).progress, 10) << "the same second";
    // Completes 1000 + 2000 + 3000 + 4000 = 10000 bytes within the same second.
    feed(x, std::string(4000, 'x'));
    loopback_xfer_finish(x);
    drain_clock();
    // The checks mean something only if all the steps fell into one second, so a machine too slow
    // for that stops here with a clear message.
    ASSERT_EQ(time(nullptr), second) << "the steps took longer than a second";
    EXPECT_EQ(row_of(x).progress, 100);
    EXPECT_EQ(row_of(x).remaining, "Finished");
    EXPECT_FALSE(window_shown()) << "everything listed has finished";

    // The next second shows the next step.
    CorvaxXfer *y = receive("bigger.bin", 10000);
    // This feed also opens the stream, and that takes the second's update at 0%.
    feed(y, std::string(1000, 'x'));
    feed(y, std::string(1000, 'x'));
    EXPECT_EQ(row_of(y).progress, 0) << "the second the stream opened in";
    // The third thousand arrives in a new second, and the row goes straight from 0 to 3000 of
    // 10000, which is 30%.
    feed_shown(y, std::string(1000, 'x'));
    EXPECT_EQ(row_of(y).progress, 30);
}

TEST_F(XferWindow, TheTitleCountsOnlyStartedTransfers)
{
    CorvaxXfer *a = receive("a.bin", 1000);
    CorvaxXfer *b = receive("b.bin", 1000);
    // Accepted but never fed, so it has a row while its 5000 bytes stay out of the title's sum.
    receive("c.bin", 5000);
    EXPECT_EQ(listed().size(), 3u);
    EXPECT_EQ(title(), "File Transfers");
    feed(a, "");
    feed_shown(a, std::string(500, 'a'));
    EXPECT_EQ(title(), "File Transfers - 50% of 1 file");
    // Opening b without bytes is enough to count it: 500 of 1000 + 1000 is 25%. If c counted too,
    // it would be 500 of 7000, about 7%.
    feed(b, "");
    EXPECT_EQ(title(), "File Transfers - 25% of 2 files");
}

TEST_F(XferWindow, CancelledTransfersLeaveOrStayByWhoStoppedThem)
{
    // A cancelled transfer leaves the list in one case alone: the member stopped it and finished
    // transfers are cleared. One stopped by the friend stays under either preference.
    struct Case {
        bool by_member, clear_finished, stays;
    } cases[] = {
        {true, true, false},
        {true, false, true},
        {false, true, true},
        {false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.by_member ? "the member" : "the friend") +
                     (c.clear_finished ? " stops it, clearing" : " stops it, keeping"));
        // Not closing when done keeps the window up, so every round can press its buttons.
        set_checks(false, c.clear_finished);
        // Each case has its own name, such as part-mc.bin for the member with clearing, so the
        // check for a left-over file cannot meet that of another round.
        std::string name = std::string("part-") + (c.by_member ? "m" : "f") +
                           (c.clear_finished ? "c" : "k") + ".bin";
        CorvaxXfer *x = receive(name, 3000);
        feed(x, std::string(1000, 'z'));
        MoxtelXferDialog *d = moxtel_get_xfer_dialog();
        // The stop button works on the selected transfer, so x's row is selected explicitly and
        // not left to what an earlier round selected.
        gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(d->tree)));
        gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(d->tree)),
                                       &static_cast<MoxtelXferUiData *>(x->ui_data)->iter);
        if (c.by_member)
            gtk_button_clicked(GTK_BUTTON(d->stop_button));
        else
            loopback_xfer_cancel(x);
        drain_clock();
        // Fatal, since the checks that follow describe a cancelled transfer.
        ASSERT_TRUE(corvax_xfer_is_canceled(x));
        EXPECT_FALSE(g_file_test(dir.file(name).c_str(), G_FILE_TEST_EXISTS));
        std::vector<CorvaxXfer *> rows = listed();
        bool stays = std::find(rows.begin(), rows.end(), x) != rows.end();
        EXPECT_EQ(stays, c.stays);
        if (stays) {
            Row r = row_of(x);
            EXPECT_EQ(r.remaining, "Cancelled");
            EXPECT_TRUE(icon_is(r.icon, MOXTEL_STOCK_FILE_CANCELED));
            EXPECT_EQ(text(d->time_remaining_label), "Cancelled");
            EXPECT_FALSE(GTK_WIDGET_VISIBLE(d->stop_button));
            EXPECT_TRUE(GTK_WIDGET_VISIBLE(d->remove_button));
            EXPECT_FALSE(GTK_WIDGET_SENSITIVE(d->open_button));
            // Takes out a row that stayed, so that the next case starts with an empty list.
            moxtel_xfer_dialog_remove_xfer(d, x);
        }
    }
    EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{}) << "no partial file is left";
}

TEST_F(XferWindow, AFileOfUnknownSizeHasAnUnknownTimeRemaining)
{
    // An offered size of 0 stands for a length the sender does not know.
    CorvaxXfer *x = receive("stream.bin", 0);
    MoxtelXferDialog *d = moxtel_get_xfer_dialog();
    feed(x, "");
    feed_shown(x, std::string(100, 's'));
    EXPECT_EQ(text(d->time_remaining_label), "Unknown");
    // With no total to divide by, the percentage stays at 0 although 100 bytes have arrived.
    EXPECT_EQ(text(d->status_label), "0% (100 of 0 bytes)");
}

// A PNG of the size asked for, padded with text chunks (each kept small for the reader).
void write_png(const std::string &path, int width, int height, goffset size)
{
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(p, 0x3366ccff);
    std::vector<std::string> keys, values;
    // Splits the padding into text chunks of at most 1000000 bytes under distinct keys. For
    // 10485760 bytes that makes ten full chunks and one of 485760.
    for (goffset left = size; left > 0; left -= 1000000) {
        keys.push_back("tEXt::pad" + std::to_string(keys.size()));
        values.push_back(std::string(size_t(MIN(left, goffset(1000000))), 'p'));
    }
    // Saves with the present padding and returns the file's size. The key and value arrays must
    // end with a null pointer, and they are built anew each time because the last value changes
    // between the two saves.
    auto save = [&] {
        std::vector<char *> k, v;
        for (size_t i = 0; i < keys.size(); i++) {
            k.push_back(const_cast<char *>(keys[i].c_str()));
            v.push_back(const_cast<char *>(values[i].c_str()));
        }
        k.push_back(nullptr);
        v.push_back(nullptr);
        EXPECT_TRUE(gdk_pixbuf_savev(p, path.c_str(), "png", k.data(), v.data(), nullptr));
        GStatBuf st;
        g_stat(path.c_str(), &st);
        return goffset(st.st_size);
    };
    // The first save holds the whole size as padding plus the image and the chunk headers, so it
    // comes out too large by exactly that overhead.
    goffset over = save() - size;
    // The overhead is taken from the last chunk alone, which must therefore be longer than it.
    ASSERT_LT(over, goffset(values.back().size()));
    // Text in tEXt chunks is not compressed, so each character removed makes the file one byte
    // shorter and the second save meets the size exactly.
    values.back().resize(values.back().size() - size_t(over));
    ASSERT_EQ(save(), size);
    g_object_unref(p);
}

TEST_F(XferWindow, SentFilesShowTheirLocalNameAndSmallPicturesGoWithAThumbnail)
{
    std::string path = dir.file("harbour map.png");
    write_png(path, 300, 150, 20000);
    CorvaxXfer *x = send(path);
    // send() returns null when no live transfer is found, so this must hold before x is used.
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(window_shown());
    MoxtelXferDialog *d = moxtel_get_xfer_dialog();
    Row r = row_of(x);
    EXPECT_EQ(r.filename, "harbour map.png");
    EXPECT_TRUE(icon_is(r.icon, MOXTEL_STOCK_UPLOAD));
    EXPECT_EQ(text(d->local_user_desc_label), "Sending As:");
    EXPECT_EQ(text(d->remote_user_desc_label), "Sending To:");
    EXPECT_EQ(text(d->remote_user_label), kFriend);
    ASSERT_NE(loopback_last("xfer_thumbnail"), nullptr);
    // The loopback record carries the thumbnail's MIME type in its who field.
    EXPECT_STREQ(loopback_last("xfer_thumbnail")->who, "image/png");

    // The thumbnail fits 128 by 128, keeping the picture's shape.
    gsize len = 0;
    auto *bytes = static_cast<const guchar *>(corvax_xfer_get_thumbnail(x, &len));
    ASSERT_NE(bytes, nullptr);
    // Decoding the bytes proves that they are a whole picture and gives its real dimensions.
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, bytes, len, nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf *thumb = gdk_pixbuf_loader_get_pixbuf(loader);
    // The longer side sets the scale: 300 by 150 shrinks by 128/300 to 128 by 64.
    EXPECT_EQ(gdk_pixbuf_get_width(thumb), 128);
    EXPECT_EQ(gdk_pixbuf_get_height(thumb), 64);
    // The pixbuf belongs to the loader, so its size is read before the loader is released.
    g_object_unref(loader);

    GString *out = g_string_new(nullptr);
    // The friend takes the file piece by piece until a call yields nothing; draining in between
    // lets the sending side go on.
    while (loopback_xfer_take(x, out, 4096) > 0)
        drain_clock();
    loopback_xfer_finish(x);
    drain_clock();
    EXPECT_TRUE(corvax_xfer_is_completed(x));
    // Built with an explicit length, because PNG data contains zero bytes that would cut a plain C
    // string short.
    EXPECT_EQ(std::string(out->str, out->len), read_file(path));
    g_string_free(out, TRUE);
}

TEST_F(XferWindow, ThumbnailsAreMadeOnlyInFormatsThePictureLibraryWrites)
{
    std::string path = dir.file("pic.png");
    write_png(path, 60, 40, 5000);
    CorvaxXfer *x = send(path);
    ASSERT_NE(x, nullptr);
    // PNG and JPEG win over other formats whatever their place, so "bmp, jpeg" gives JPEG, and the
    // space after the comma does no harm. BMP is used when it stands alone; a name that is no
    // format, or one the library can only read, gives nothing.
    struct Case {
        const char *formats;
        const char *mime; // NULL: none
        const char *log;
    } cases[] = {
        {"png,jpeg", "image/png", "creating PNG thumbnail"},
        {"bmp, jpeg", "image/jpeg", "creating JPEG thumbnail"},
        {"bmp", "image/bmp", "creating thumbnail of format bmp as demanded by VEXO"},
        {"../../x,gif", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formats);
        // Cleared first, so that a case which makes no thumbnail cannot show the one from the case
        // before.
        corvax_xfer_set_thumbnail(x, nullptr, 0, nullptr);
        corvax_xfer_prepare_thumbnail(x, c.formats);
        const char *mime = corvax_xfer_get_thumbnail_mimetype(x);
        // EXPECT_STREQ takes two null pointers as equal, which covers the cases without a
        // thumbnail.
        EXPECT_STREQ(mime, c.mime);
    }

    // Large pictures and files that are no pictures get none.
    struct Source {
        const char *name;
        goffset size; // 0: not a picture
        bool thumbnail;
    } sources[] = {
        {"edge.png", 10485760, true},
        {"over.png", 10485761, false},
        {"words.txt", 0, false},
    };
    // The two pictures stand on either side of the limit: 10485760 bytes, or 10 MiB, still gets a
    // thumbnail and one byte more does not.
    for (const Source &s : sources) {
        SCOPED_TRACE(s.name);
        std::string p = dir.file(s.name);
        if (s.size > 0)
            write_png(p, 50, 50, s.size);
        else
            write_file(p, "not a picture");
        CorvaxXfer *y = send(p);
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(corvax_xfer_get_thumbnail(y, nullptr) != nullptr, s.thumbnail);
        // Ends this send, so that send() passes over it in the next round.
        corvax_xfer_cancel_local(y);
    }
}

// Closes the window by the window manager and by its own button, which must both just hide it, and
// then ends it for good through moxtel_xfers_uninit().
TEST_F(XferWindow, ClosingOnlyHidesTheWindowAndShowingBringsTheSameOneBack)
{
    receive("keep.bin", 100);
    MoxtelXferDialog *d = moxtel_get_xfer_dialog();
    Watch window(d->window);
    drain_clock();
    close_by_window_manager(d->window);
    drain_clock();
    EXPECT_FALSE(window_shown());
    EXPECT_TRUE(window.alive());
    moxtel_xfer_dialog_show(nullptr);
    // The same pointer shows that the dialog was brought back and not built again.
    EXPECT_EQ(moxtel_get_xfer_dialog(), d);
    EXPECT_TRUE(window_shown());
    gtk_button_clicked(GTK_BUTTON(d->close_button));
    EXPECT_FALSE(window_shown());
    EXPECT_EQ(listed().size(), 1u);

    // At quit the window goes with the references it holds.
    CorvaxXfer *x = listed().front();
    // Other holders have references too, so the test compares with the count before: taking down
    // the dialog must release exactly one.
    guint before = x->ref;
    moxtel_xfers_uninit();
    EXPECT_FALSE(window.alive());
    EXPECT_EQ(moxtel_get_xfer_dialog(), nullptr);
    EXPECT_EQ(x->ref, before - 1);
}

// Sets up a half-done download next to a running upload, so that the screenshot shows both kinds
// of row and the open details.
TEST_F(XferWindow, Picture)
{
    set_checks(true, false);
    CorvaxXfer *in = receive("concert recording.ogg", 5 * 1024 * 1024);
    // 2 MiB of 5 MiB, which is 40%.
    feed(in, std::string(2 * 1024 * 1024, 'o'));
    std::string path = dir.file("plaza photo.png");
    write_png(path, 640, 480, 300000);
    CorvaxXfer *out = send(path);
    ASSERT_NE(out, nullptr);
    GString *sent = g_string_new(nullptr);
    // The first take gets the upload going; those after fresh_second() fall into a new second, in
    // which its row may change again.
    loopback_xfer_take(out, sent, 4096);
    fresh_second();
    for (int i = 0; i < 20; i++)
        loopback_xfer_take(out, sent, 4096);
    g_string_free(sent, TRUE);
    drain_clock();
    MoxtelXferDialog *d = moxtel_get_xfer_dialog();
    gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(d->tree)),
                                   &static_cast<MoxtelXferUiData *>(in->ui_data)->iter);
    gtk_expander_set_expanded(GTK_EXPANDER(d->expander), TRUE);
    // One more kilobyte makes the selected download report progress with its details expanded.
    feed(in, std::string(1024, 'o'));
    // Asks only that a picture results; its content is not compared here.
    EXPECT_NE(screenshot(d->window, "xfers-window"), "");
}

} // namespace

// core_ops is passed by address and has static storage, so its hooks can still be called at quit.
int main(int argc, char **argv) { return run_window_tests(argc, argv, "xfers", &core_ops); }

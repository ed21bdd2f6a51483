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
/* File transfers in the core, with the loopback protocol as the peer: the member's questions,
 * the local file (never replaced unasked, never left half-written) and the progress. */

#include <corvax/ft.h>
#include <corvax/notify.h>
#include <corvax/request.h>
#include <corvax/server.h>

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loopback.h"
#include "model_env.h"
#include "testsupport.h"

using namespace coremodel_test;

namespace {

/* What the member was asked, and the answers given so far. */
struct Asked {
    // The kind says which fields are filled: "action" sets primary and actions, "file" sets
    // filename, ok and cancel. The rest stay empty or null.
    std::string kind, title, primary, filename;
    void *user_data;
    GCallback ok, cancel;
    std::vector<GCallback> actions;
};
// Questions are kept in the order asked, so back() is the one now waiting for an answer. Answering
// one often adds the next.
std::vector<Asked> g_asked;
std::vector<std::string> g_ui;     /* the transfer table's calls */
std::vector<std::string> g_errors; /* error notices */

void *ask_action(const char *title, const char *primary, const char *, int, CorvaxAccount *,
                 const char *, CorvaxConversation *, void *user_data, size_t count, va_list actions)
{
    // A null title or text becomes an empty string, because std::string must not be built from a
    // null pointer.
    Asked a{"action", title ?: "", primary ?: "", "", user_data, nullptr, nullptr, {}};
    // The variable arguments come in pairs of label and callback, and count is the number of
    // pairs. The label has to be read, though unused, to move on to its callback.
    for (size_t i = 0; i < count; i++) {
        va_arg(actions, const char *);
        a.actions.push_back(va_arg(actions, GCallback));
    }
    g_asked.push_back(a);
    // The handle is the question's position counted from one, so even the first is not null.
    return GINT_TO_POINTER(int(g_asked.size()));
}

void *ask_file(const char *title, const char *filename, gboolean, GCallback ok_cb, GCallback cancel_cb,
               CorvaxAccount *, const char *, CorvaxConversation *, void *user_data)
{
    g_asked.push_back({"file", title ?: "", "", filename ?: "", user_data, ok_cb, cancel_cb, {}});
    return GINT_TO_POINTER(int(g_asked.size()));
}

// Closing leaves the record in g_asked, so a test can still look at a question that is over.
void close_request(CorvaxRequestType, void *) {}

// The initialiser goes by position, so the order must match the struct; a null slot is a kind of
// question this front end does not handle.
CorvaxRequestUiOps request_ops = {nullptr, nullptr, ask_action, nullptr, ask_file, close_request};

void *notice(CorvaxNotifyMsgType type, const char *, const char *primary, const char *secondary)
{
    // Other kinds of notice are dropped, so the size of g_errors counts errors alone.
    if (type == CORVAX_NOTIFY_MSG_ERROR)
        g_errors.push_back(std::string(primary ?: "") + " " + (secondary ?: ""));
    return nullptr;
}

CorvaxNotifyUiOps notify_ops = {notice};

void ui_new(CorvaxXfer *) { g_ui.push_back("new"); }
void ui_destroy(CorvaxXfer *) { g_ui.push_back("destroy"); }
void ui_add(CorvaxXfer *) { g_ui.push_back("add"); }
// The last call is told from the others by asking the transfer itself, so "done" appears only if
// the core marks it completed before it reports the progress.
void ui_progress(CorvaxXfer *x, double) { g_ui.push_back(corvax_xfer_is_completed(x) ? "done" : "progress"); }
void ui_cancel_local(CorvaxXfer *) { g_ui.push_back("cancel_local"); }
void ui_cancel_remote(CorvaxXfer *) { g_ui.push_back("cancel_remote"); }

std::string g_thumbnail_formats;
void ui_thumbnail(CorvaxXfer *x, const gchar *formats)
{
    g_thumbnail_formats = formats;
    // The answer is given from inside the callback. The length is passed explicitly, and the send
    // test later finds the same 4 in the protocol's record.
    corvax_xfer_set_thumbnail(x, "\x89PNG", 4, "image/png");
}

CorvaxXferUiOps xfer_ops = {ui_new,          ui_destroy, ui_add,  ui_progress, ui_cancel_local,
                            ui_cancel_remote, nullptr,    nullptr, nullptr,     ui_thumbnail};

// The callback may ask again and grow g_asked, which can move the element that a refers to.
// Nothing may read a after the call; this holds for all three answer helpers.
void answer_accept(const Asked &a) { reinterpret_cast<CorvaxRequestActionCb>(a.actions.at(0))(a.user_data, 0); }
void answer_action(const Asked &a, size_t i) { reinterpret_cast<CorvaxRequestActionCb>(a.actions.at(i))(a.user_data, int(i)); }
void answer_file(const Asked &a, const std::string &path)
{
    reinterpret_cast<CorvaxRequestFileCb>(a.ok)(a.user_data, path.c_str());
}

class Xfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These lists are globals and outlive a test, so each test has to start by emptying them.
        g_asked.clear();
        g_ui.clear();
        g_errors.clear();
        corvax_request_set_ui_ops(&request_ops);
        corvax_notify_set_ui_ops(&notify_ops);
        corvax_xfers_set_ui_ops(&xfer_ops);
        account = new_account("member@loop");
        ASSERT_TRUE(corvax_account_is_connected(account));
        // Connecting may leave records of its own; dropping them lets the tests count from zero.
        loopback_clear_records();
    }
    void TearDown() override
    {
        // The front end is unhooked before the model is wiped, so the clean-up does not call back
        // into these recorders.
        corvax_xfers_set_ui_ops(nullptr);
        corvax_notify_set_ui_ops(nullptr);
        corvax_request_set_ui_ops(nullptr);
        wipe_model();
    }

    /* An offer the member takes, saved as dir/name. */
    CorvaxXfer *accepted(const char *offered, goffset size, const std::string &save_as)
    {
        CorvaxXfer *x = loopback_inject_file_offer(account, "friend@loop", offered, size, "for you");
        // The extra reference keeps the transfer readable after the core has let go of it. The
        // caller has to release it with corvax_xfer_unref.
        corvax_xfer_ref(x);
        EXPECT_EQ(g_asked.back().title, "File Transfer");
        answer_accept(g_asked.back());
        EXPECT_EQ(g_asked.back().kind, "file");
        // If save_as already exists, this leads to a further question, and the transfer is
        // returned still waiting for that answer.
        answer_file(g_asked.back(), save_as);
        return x;
    }

    CorvaxAccount *account = nullptr;
    // The test framework builds a new fixture for each test, so each has its own folder and can
    // compare the full list of its entries.
    ostrel_test::TempDir dir;
};

TEST_F(Xfer, AReceivedFileArrivesWholeWithoutTheExecBitAndNothingElseStays)
{
    std::string data(300000, '\0');
    // With i * 7 alone the bytes would repeat every 256, making all full 65536-byte chunks alike.
    // The i / 13 term shifts each chunk, so a swapped or repeated one is noticed.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = char(i * 7 + i / 13);
    CorvaxXfer *x = accepted("photo.jpg", goffset(data.size()), dir.file("photo.jpg"));
    // 300000 / 1024 gives the 292.97 KiB. Question 0 is the offer, question 1 the place to save.
    EXPECT_EQ(g_asked[0].primary, "friend@loop wants to send you photo.jpg (292.97 KiB)");
    EXPECT_EQ(g_asked[1].filename, "photo.jpg");
    EXPECT_EQ(corvax_xfer_get_status(x), CORVAX_XFER_STATUS_ACCEPTED);
    ASSERT_NE(loopback_last("xfer_accept"), nullptr);
    EXPECT_STREQ(loopback_last("xfer_accept")->text, dir.file("photo.jpg").c_str());

    // Four chunks of 65536 bytes and a last one of 37856 make up the 300000.
    for (size_t off = 0; off < data.size(); off += 65536)
        ASSERT_TRUE(loopback_xfer_feed(x, data.data() + off, std::min<size_t>(65536, data.size() - off)));
    // Having every byte is not yet completion: the status stays at started until the protocol
    // finishes the transfer.
    EXPECT_EQ(corvax_xfer_get_status(x), CORVAX_XFER_STATUS_STARTED);
    EXPECT_EQ(corvax_xfer_get_bytes_sent(x), goffset(data.size()));
    /* Until it is whole, the chosen name stays free. */
    EXPECT_FALSE(g_file_test(dir.file("photo.jpg").c_str(), G_FILE_TEST_EXISTS));
    loopback_xfer_finish(x);

    EXPECT_TRUE(corvax_xfer_is_completed(x));
    EXPECT_DOUBLE_EQ(corvax_xfer_get_progress(x), 1.0);
    EXPECT_GT(corvax_xfer_get_end_time(x), 0);
    EXPECT_EQ(ostrel_test::read_file(dir.file("photo.jpg")), data);
    // The data was held under another name until now; a single entry shows that no temporary file
    // is left behind.
    EXPECT_EQ(ostrel_test::dir_entries(dir.path()), std::vector<std::string>{"photo.jpg"});
    GStatBuf st;
    ASSERT_EQ(g_stat(dir.file("photo.jpg").c_str(), &st), 0);
    // The mask covers the execute bits of owner, group and others.
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_NE(loopback_last("xfer_done"), nullptr);
    EXPECT_EQ(g_ui.front(), "new");
    EXPECT_EQ(g_ui[1], "add");
    EXPECT_EQ(g_ui.back(), "done");
    // The test holds the last reference, so "destroy" is reported only now and "done" could still
    // be the latest entry above.
    corvax_xfer_unref(x);
    EXPECT_EQ(g_ui.back(), "destroy");
    EXPECT_EQ(corvax_xfers_get_all(), nullptr);
}

TEST_F(Xfer, ThePeersFileNameStaysInsideTheChosenFolder)
{
    struct Case {
        // Both slash and backslash separate folders, and only the last part counts. If that is
        // empty or "..", the name becomes "file". Control characters are dropped, outer spaces
        // trimmed, and each invalid byte turns into the three-byte replacement character.
        const char *offered, *expected;
    } cases[] = {
        {"../../.config/autostart/evil.desktop", "evil.desktop"},
        {"..\\..\\windows\\notes.txt", "notes.txt"},
        {"/etc/passwd", "passwd"},
        {"..", "file"},
        {"", "file"},
        {"dir/", "file"},
        {"\x01tab\tand\nnew line.txt", "tabandnew line.txt"},
        {"  spaced  ", "spaced"},
        {"bad\xff\xfe utf8", "bad\xef\xbf\xbd\xef\xbf\xbd utf8"},
    };
    for (const Case &c : cases) {
        g_asked.clear();
        CorvaxXfer *x = loopback_inject_file_offer(account, "friend@loop", c.offered, 3, nullptr);
        // The name is already clean before any answer is given, so the questions can show it too.
        EXPECT_STREQ(corvax_xfer_get_filename(x), c.expected) << c.offered;
        corvax_xfer_ref(x);
        answer_accept(g_asked.at(0));
        /* A folder as the answer: the file goes inside it under the cleaned name. */
        answer_file(g_asked.back(), dir.path());
        ASSERT_TRUE(loopback_xfer_feed(x, "abc", 3)) << c.offered;
        loopback_xfer_finish(x);
        ASSERT_TRUE(corvax_xfer_is_completed(x)) << c.offered;
        char *parent = g_path_get_dirname(corvax_xfer_get_local_filename(x));
        EXPECT_EQ(std::string(parent), dir.path()) << c.offered;
        g_free(parent);
        // Three of the cases end up as "file"; removing each result keeps the next from meeting a
        // name that is taken.
        g_unlink(corvax_xfer_get_local_filename(x));
        corvax_xfer_unref(x);
    }
    /* A long name is cut on a character boundary within the file-name limit. */
    std::string longname;
    // 200 characters of two bytes make 400. The limit of 255 is odd, so a plain cut there would
    // split a character and fail the UTF-8 check.
    for (int i = 0; i < 200; i++)
        longname += "\xc3\xa9";  // é, two bytes
    CorvaxXfer *x = loopback_inject_file_offer(account, "friend@loop", (longname + ".txt").c_str(), 1, nullptr);
    std::string got = corvax_xfer_get_filename(x);
    EXPECT_LE(got.size(), 255u);
    EXPECT_TRUE(g_utf8_validate(got.c_str(), -1, nullptr));
    // No reference was taken here, so x must not be used after the cancel; the name was copied
    // into got before.
    corvax_xfer_cancel_local(x);
}

TEST_F(Xfer, AnExistingFileIsReplacedOnlyWhenTheMemberSaysSo)
{
    ostrel_test::write_file(dir.file("notes.txt"), "mine");
    CorvaxXfer *x = accepted("notes.txt", 5, dir.file("notes.txt"));
    ASSERT_EQ(g_asked.back().kind, "action");
    EXPECT_EQ(g_asked.back().title, "Replace File?");
    // The peer hears nothing until the question of replacing is settled.
    EXPECT_EQ(loopback_count("xfer_accept"), 0);
    /* No: back to choosing where to save. */
    answer_action(g_asked.back(), 1);
    ASSERT_EQ(g_asked.back().kind, "file");
    answer_file(g_asked.back(), dir.file("notes.txt"));
    answer_action(g_asked.back(), 0);
    EXPECT_EQ(loopback_count("xfer_accept"), 1);
    ASSERT_TRUE(loopback_xfer_feed(x, "yours", 5));
    loopback_xfer_finish(x);
    EXPECT_EQ(ostrel_test::read_file(dir.file("notes.txt")), "yours");
    corvax_xfer_unref(x);

    /* A file that appears at the chosen name during the transfer is kept. */
    x = accepted("report.pdf", 3, dir.file("report.pdf"));
    ASSERT_TRUE(loopback_xfer_feed(x, "new", 3));
    // The name was free when it was chosen, so no question was asked. It is taken only between the
    // last data and the finish, which is when the final name is settled.
    ostrel_test::write_file(dir.file("report.pdf"), "someone else's");
    loopback_xfer_finish(x);
    ASSERT_TRUE(corvax_xfer_is_completed(x));
    EXPECT_EQ(ostrel_test::read_file(dir.file("report.pdf")), "someone else's");
    // The number goes before the extension, and the transfer reports the name really used.
    EXPECT_EQ(std::string(corvax_xfer_get_local_filename(x)), dir.file("report-1.pdf"));
    EXPECT_EQ(ostrel_test::read_file(dir.file("report-1.pdf")), "new");
    corvax_xfer_unref(x);
}

TEST_F(Xfer, AFailedOrCancelledTransferLeavesNoFile)
{
    struct Case {
        const char *name;
        void (*end)(CorvaxXfer *);
        CorvaxXferStatusType status;
        // ui is the last call the transfer table must get. told is only tested for null: when set,
        // the peer must get exactly one cancel.
        const char *ui, *told;
    } cases[] = {
        {"the peer cancels", loopback_xfer_cancel, CORVAX_XFER_STATUS_CANCEL_REMOTE, "cancel_remote", nullptr},
        {"the member cancels", corvax_xfer_cancel_local, CORVAX_XFER_STATUS_CANCEL_LOCAL, "cancel_local", "xfer_cancel"},
        {"the stream ends short", loopback_xfer_finish, CORVAX_XFER_STATUS_CANCEL_REMOTE, "cancel_remote", nullptr},
        {"the peer sends too much",
         [](CorvaxXfer *x) {
             // 4 bytes have arrived before this, so 10 more make 14 against the announced 12. The
             // excess counts as a local cancel, and the peer is told.
             ostrel_test::ExpectLog too_much("xfer", ostrel_test::LogLevel::Warning,
                                             "friend@loop sent more than the announced 12 bytes");
             EXPECT_FALSE(loopback_xfer_feed(x, "0123456789", 10));
         },
         CORVAX_XFER_STATUS_CANCEL_LOCAL, "cancel_local", "xfer_cancel"},
    };
    for (const Case &c : cases) {
        g_asked.clear();
        g_ui.clear();
        loopback_clear_records();
        CorvaxXfer *x = accepted("big.iso", 12, dir.file("big.iso"));
        ASSERT_TRUE(loopback_xfer_feed(x, "half", 4)) << c.name;
        EXPECT_EQ(ostrel_test::dir_entries(dir.path()).size(), 1u) << c.name;  // the temporary file
        c.end(x);
        EXPECT_EQ(corvax_xfer_get_status(x), c.status) << c.name;
        EXPECT_TRUE(corvax_xfer_is_canceled(x)) << c.name;
        EXPECT_EQ(g_ui.back(), c.ui) << c.name;
        // The peer is not told of an end it caused itself, by cancelling or by stopping after 4 of
        // the 12 bytes.
        EXPECT_EQ(loopback_count("xfer_cancel"), c.told != nullptr ? 1 : 0) << c.name;
        EXPECT_EQ(ostrel_test::dir_entries(dir.path()), std::vector<std::string>{}) << c.name;
        /* Nothing more happens to a finished transfer. */
        EXPECT_FALSE(loopback_xfer_feed(x, "x", 1)) << c.name;
        // A second cancel must not overwrite the first reason: a transfer the peer cancelled stays
        // cancelled by the peer.
        corvax_xfer_cancel_local(x);
        EXPECT_EQ(corvax_xfer_get_status(x), c.status) << c.name;
        corvax_xfer_unref(x);
    }
}

TEST_F(Xfer, AnOfferNobodyCanAnswerOrTheMemberRefusesIsDeclined)
{
    corvax_request_set_ui_ops(nullptr);
    CorvaxXfer *x = loopback_inject_file_offer(account, "friend@loop", "a.txt", 1, nullptr);
    EXPECT_EQ(loopback_count("xfer_denied"), 1);
    // With no one to ask, the offer is declined inside the call and the transfer is already gone.
    // Only the pointer's value is printed; it must not be followed.
    EXPECT_EQ(corvax_xfers_get_all(), nullptr) << x;

    corvax_request_set_ui_ops(&request_ops);
    x = loopback_inject_file_offer(account, "friend@loop", "b.txt", 1, nullptr);
    corvax_xfer_ref(x);
    answer_action(g_asked.back(), 1);
    EXPECT_EQ(loopback_count("xfer_denied"), 2);
    EXPECT_EQ(corvax_xfer_get_status(x), CORVAX_XFER_STATUS_CANCEL_LOCAL);
    // A refused offer is created but never enters the transfer table.
    EXPECT_EQ(std::find(g_ui.begin(), g_ui.end(), "add"), g_ui.end());
    corvax_xfer_unref(x);

    /* A folder that is not there: the member is told and asked again. */
    x = loopback_inject_file_offer(account, "friend@loop", "c.txt", 1, nullptr);
    answer_accept(g_asked.back());
    answer_file(g_asked.back(), dir.file("missing/c.txt"));
    // The missing folder is not created; an error is shown and the file question comes back.
    EXPECT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_asked.back().kind, "file");
    corvax_xfer_cancel_local(x);
    // Cancelling before the transfer was accepted reaches the peer as a refusal, hence the third
    // denial.
    EXPECT_EQ(loopback_count("xfer_denied"), 3);
}

TEST_F(Xfer, TheMembersFileLeavesWholeAndCounts)
{
    std::string data(10000, 'q');
    ostrel_test::write_file(dir.file("song.ogg"), data);
    serv_send_file(corvax_account_get_connection(account), "friend@loop", dir.file("song.ogg").c_str());
    ASSERT_EQ(g_list_length(corvax_xfers_get_all()), 1u);
    // The transfer is picked up from the core's list, which holds just this one.
    auto *x = static_cast<CorvaxXfer *>(corvax_xfers_get_all()->data);
    corvax_xfer_ref(x);
    EXPECT_EQ(corvax_xfer_get_type(x), CORVAX_XFER_SEND);
    EXPECT_STREQ(corvax_xfer_get_filename(x), "song.ogg");
    EXPECT_EQ(corvax_xfer_get_size(x), 10000);
    ASSERT_NE(loopback_last("xfer_offer"), nullptr);
    EXPECT_STREQ(loopback_last("xfer_offer")->text, "song.ogg");

    GString *got = g_string_new(nullptr);
    // The reads give 3000, 3000, 3000 and 1000 bytes, then 0 ends the loop. Sent and remaining
    // must add up to the full size after each one.
    while (loopback_xfer_take(x, got, 3000) > 0) {
        EXPECT_EQ(corvax_xfer_get_bytes_sent(x) + corvax_xfer_get_bytes_remaining(x), 10000);
    }
    EXPECT_EQ(std::string(got->str, got->len), data);
    g_string_free(got, TRUE);
    loopback_xfer_finish(x);
    EXPECT_TRUE(corvax_xfer_is_completed(x));
    corvax_xfer_unref(x);

    /* A protocol that shows previews asks the front end for one. */
    g_thumbnail_formats.clear();
    serv_send_file(corvax_account_get_connection(account), "friend@loop", dir.file("song.ogg").c_str());
    EXPECT_EQ(g_thumbnail_formats, "png,jpeg");
    ASSERT_NE(loopback_last("xfer_thumbnail"), nullptr);
    EXPECT_STREQ(loopback_last("xfer_thumbnail")->who, "image/png");
    EXPECT_EQ(loopback_last("xfer_thumbnail")->num, 4);
    // The first transfer has been released, so the head of the list is the second one.
    corvax_xfer_cancel_local(static_cast<CorvaxXfer *>(corvax_xfers_get_all()->data));
    EXPECT_EQ(loopback_count("xfer_cancel"), 1);

    /* Without a file, the member is asked for one; a folder cannot be sent. */
    serv_send_file(corvax_account_get_connection(account), "friend@loop", nullptr);
    ASSERT_EQ(g_asked.back().kind, "file");
    EXPECT_EQ(g_asked.back().title, "Sending File to friend@loop");
    // A folder is a valid answer when saving but not when sending: one error, no third offer, and
    // the transfer is dropped.
    answer_file(g_asked.back(), dir.path());
    EXPECT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(loopback_count("xfer_offer"), 2);
    EXPECT_EQ(corvax_xfers_get_all(), nullptr);
}

TEST_F(Xfer, StoppingTheModuleCancelsWhatStillRuns)
{
    CorvaxXfer *x = accepted("movie.mkv", 100, dir.file("movie.mkv"));
    ASSERT_TRUE(loopback_xfer_feed(x, "part", 4));
    corvax_xfers_uninit();
    // The test's own reference keeps x valid past the shutdown, so its final state can still be
    // read.
    EXPECT_EQ(corvax_xfer_get_status(x), CORVAX_XFER_STATUS_CANCEL_LOCAL);
    EXPECT_EQ(loopback_count("xfer_cancel"), 1);
    EXPECT_EQ(ostrel_test::dir_entries(dir.path()), std::vector<std::string>{});
    corvax_xfer_unref(x);
    // The module is started again so that the tear-down and later tests find it running.
    corvax_xfers_init();
}

} // namespace

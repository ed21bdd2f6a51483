/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The whiteboard window: a peer on the loopback protocol opens, draws, clears and ends a board;
// the member draws with the pointer, picks colours, clears and saves.

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <corvax/blist.h>
#include <corvax/core.h>
#include <corvax/whiteboard.h>

#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtknotify.h"
#include "gtkprefs.h"
#include "gtkstock.h"
#include "gtkwhiteboard.h"
#include "loopback.h"
#include "loopback_env.h"
#include "testsupport.h"
#include "widgets.h"

#include <sstream>
#include <string>
#include <vector>

using namespace ostrel_test;

namespace {

// The buddy, the board and the session lookup all use this name; a different spelling in one of
// them would break the match.
const char *const kPeer = "kim@wb.test";

// Registers the window code with the core: first the stock icons and the UI operations, then the
// start of the account, buddy list and notify modules. The whiteboard needs only its operations.
void ui_init()
{
    moxtel_stock_init();
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    corvax_whiteboard_set_ui_ops(moxtel_whiteboard_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
    moxtel_notify_init();
}

// Ends the three modules in the reverse of their starting order.
void ui_quit()
{
    moxtel_notify_uninit();
    moxtel_blist_uninit();
    moxtel_account_uninit();
}

CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr};

// The core's board carries the window's state in ui_data. The result is valid only as long as the
// board, so tests fetch window pointers before they end it.
MoxtelWhiteboard *ui(CorvaxWhiteboard *wb) { return static_cast<MoxtelWhiteboard *>(wb->ui_data); }

// The canvas's colour at a point, as 0xRRGGBB.
int pixel(CorvaxWhiteboard *wb, int x, int y)
{
    // Copies a single pixel from the pixmap behind the window, so the result does not depend on
    // what the screen shows.
    GdkPixbuf *p = gdk_pixbuf_get_from_drawable(nullptr, ui(wb)->pixmap, nullptr, x, y, 0, 0, 1, 1);
    if (p == nullptr)
        return -1;
    const guchar *px = gdk_pixbuf_get_pixels(p);
    // The bytes 0x12, 0x34, 0x56 become 0x123456. The -1 for a failed read can never equal a
    // colour.
    int out = (px[0] << 16) | (px[1] << 8) | px[2];
    g_object_unref(p);
    return out;
}

// Hands a made-up button event straight to the drawing area, so no real pointer is needed and the
// coordinates are those of the canvas.
void send_button(CorvaxWhiteboard *wb, GdkEventType type, int x, int y, guint button = 1)
{
    GtkWidget *area = ui(wb)->drawing_area;
    GdkEvent *event = gdk_event_new(type);
    // gdk_event_free drops a reference to the window, so the event needs one of its own. Without
    // it each event would take one away from the widget.
    event->button.window = GDK_WINDOW(g_object_ref(area->window));
    event->button.button = button;
    event->button.x = x;
    event->button.y = y;
    // GDK reports the buttons held just before the event: none for a press, button 1 for a
    // release.
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gtk_widget_event(area, event);
    gdk_event_free(event);
}

void send_motion(CorvaxWhiteboard *wb, int x, int y)
{
    GtkWidget *area = ui(wb)->drawing_area;
    GdkEvent *event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.window = GDK_WINDOW(g_object_ref(area->window));
    event->motion.x = x;
    event->motion.y = y;
    // Marks the motion as a drag with button 1 held.
    event->motion.state = GDK_BUTTON1_MASK;
    event->motion.is_hint = FALSE;
    gtk_widget_event(area, event);
    gdk_event_free(event);
}

// The draw lists the member sent, oldest first, each as its integers.
std::vector<std::vector<int>> sent_lists()
{
    std::vector<std::vector<int>> out;
    for (GList *l = loopback_records(); l != nullptr; l = l->next) {
        auto *r = static_cast<LoopbackRecord *>(l->data);
        // The loopback protocol keeps other kinds of records in the same list, such as wb_brush
        // and wb_clear.
        if (std::string(r->kind) != "wb_draw")
            continue;
        std::vector<int> list;
        // A text of 40,50,0,0 gives four integers; a record without text gives an empty list,
        // which still counts as one sent.
        std::stringstream in(r->text != nullptr ? r->text : "");
        for (std::string item; std::getline(in, item, ',');)
            list.push_back(std::stoi(item));
        out.push_back(list);
    }
    return out;
}

// The dialog over the board that the toolkit made for a question or a file.
GtkWidget *dialog_of_type(GType type)
{
    // Returns the last visible match among the toplevels, or null if there is none, so a test
    // should have only one dialog of a type open.
    GtkWidget *found = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l != nullptr; l = l->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && shown(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    // Frees the list only; the windows in it belong to the toolkit.
    g_list_free(all);
    return found;
}

// Every test starts with a board that the peer has already opened on the loopback account. The
// inject calls play the peer, send_button and send_motion play the member, and drain_clock lets
// the window code catch up before anything is checked.
class Whiteboard : public ::testing::Test {
protected:
    CorvaxAccount *me = nullptr;
    CorvaxWhiteboard *wb = nullptr;

    void SetUp() override
    {
        me = loopback_account("me@wb.test");
        CorvaxBuddy *kim = corvax_buddy_new(me, kPeer, "Kim");
        corvax_blist_add_buddy(kim, nullptr, nullptr, nullptr);
        // The friend is added first because the window takes its title from the list: it shows
        // Kim, not the address.
        wb = loopback_inject_whiteboard(me, kPeer);
        drain_clock();
    }

    void TearDown() override
    {
        // A test that ends the board itself sets wb to null. Otherwise the pointer is only
        // compared with the core's current session, and the board is ended only if it is still
        // that one.
        if (wb != nullptr && corvax_whiteboard_get_session(me, kPeer) == wb)
            loopback_whiteboard_inject_end(wb);
        drain_clock();
        wipe_blist();
        loopback_clear_records();
    }

    // Finds a button of the board window by its stock id, so the label's language does not matter.
    GtkWidget *board_button(const char *stock) { return find_button(ui(wb)->window, stock); }
};

TEST_F(Whiteboard, APeersBoardOpensUnderTheFriendsNameAndShowsWhatThePeerDraws)
{
    ASSERT_NE(ui(wb), nullptr);
    GtkWidget *window = ui(wb)->window;
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(window))), "Kim");
    EXPECT_EQ(std::string(gtk_widget_get_name(window)), kPeer);
    EXPECT_TRUE(shown(window));
    EXPECT_EQ(ui(wb)->width, 300);
    EXPECT_EQ(ui(wb)->height, 250);
    EXPECT_EQ(ui(wb)->brush_size, 2);
    EXPECT_EQ(ui(wb)->brush_color, 0xFF0000);
    EXPECT_NE(gtk_window_get_icon(GTK_WINDOW(window)), nullptr) << "the canvas is its icon";
    ASSERT_NE(ui(wb)->pixmap, nullptr);

    loopback_whiteboard_inject_dimensions(wb, 300, 250);
    loopback_whiteboard_inject_line(wb, 10, 20, 100, 20, 0x0000FF, 4);
    // 10 pixels across and 100 down, so its middle is at 205,80, the point checked below. A line
    // stepped by columns alone would leave gaps there.
    loopback_whiteboard_inject_line(wb, 200, 30, 210, 130, 0x00AA00, 2); // steep
    loopback_whiteboard_inject_point(wb, 150, 200, 0x123456, 9);
    drain_clock();
    EXPECT_EQ(pixel(wb, 10, 20), 0x0000FF);
    EXPECT_EQ(pixel(wb, 55, 20), 0x0000FF);
    EXPECT_EQ(pixel(wb, 100, 20), 0x0000FF) << "the end point is drawn";
    EXPECT_EQ(pixel(wb, 55, 40), 0xFFFFFF);
    EXPECT_EQ(pixel(wb, 205, 80), 0x00AA00);
    EXPECT_EQ(pixel(wb, 150, 200), 0x123456);
    // Ten pixels from the centre of a point of size 9, so still blank.
    EXPECT_EQ(pixel(wb, 160, 200), 0xFFFFFF);

    // A peer's line to the far end of the integers reaches the edge and stops there, at once.
    loopback_whiteboard_inject_line(wb, 150, 100, 2000000000, 100, 0xAA0000, 3);
    // Both the position and the size are extreme. The checked pixel lies near the lower left
    // corner, the side on which this point would reach in.
    loopback_whiteboard_inject_point(wb, -2000000000, 2000000000, 0xAA0000, 2000000000);
    drain_clock();
    // 299 is the last column of the 300-pixel canvas.
    EXPECT_EQ(pixel(wb, 299, 100), 0xAA0000);
    EXPECT_EQ(pixel(wb, 20, 230), 0xFFFFFF) << "a point off the canvas draws nothing";

    loopback_whiteboard_inject_clear(wb);
    drain_clock();
    EXPECT_EQ(pixel(wb, 55, 20), 0xFFFFFF);

    // Its end takes the window.
    Watch gone(window);
    loopback_whiteboard_inject_end(wb);
    drain_clock();
    EXPECT_FALSE(gone.alive());
    // The board is gone, so TearDown must not end it again.
    wb = nullptr;
}

TEST_F(Whiteboard, TheMembersStrokesGoToThePeerAsDrawListsOfAHundredMotions)
{
    // A click without moving.
    send_button(wb, GDK_BUTTON_PRESS, 40, 50);
    send_button(wb, GDK_BUTTON_RELEASE, 40, 50);
    drain_clock();
    // A list is the starting point followed by pairs of steps. A click gives its position and two
    // steps of zero.
    EXPECT_EQ(sent_lists(), (std::vector<std::vector<int>>{{40, 50, 0, 0, 0, 0}}));
    EXPECT_EQ(pixel(wb, 40, 50), 0xFF0000) << "drawn with the brush at once";
    EXPECT_EQ(wb->draw_list, nullptr);
    loopback_clear_records();

    // 250 motions of one pixel to the right and down every tenth.
    send_button(wb, GDK_BUTTON_PRESS, 10, 10);
    // points[i] is the pointer after motion i. The stroke runs from 10,10 to 260,35, since y grows
    // on every tenth motion.
    int x = 10, y = 10;
    std::vector<std::pair<int, int>> points{{x, y}};
    for (int i = 1; i <= 250; i++) {
        x += 1;
        y += i % 10 == 0 ? 1 : 0;
        send_motion(wb, x, y);
        points.push_back({x, y});
    }
    send_button(wb, GDK_BUTTON_RELEASE, x, y);
    drain_clock();
    std::vector<std::vector<int>> lists = sent_lists();
    // The first list is sent at motion 100, the second at 200, and the release sends the rest.
    ASSERT_EQ(lists.size(), 3u);
    // The step that one motion made: 1,1 for motion 10 and 1,0 for motion 11.
    auto delta = [&](int motion) {
        return std::pair<int, int>{points[motion].first - points[motion - 1].first,
                                   points[motion].second - points[motion - 1].second};
    };
    // Builds the list the peer should get: the absolute starting point, then the steps of motions
    // first to last. For the second list that is 109,19, then 101 steps from motion 100, which end
    // at 210,30. Repeating step 100 is harmless because the list starts at the point before it.
    auto expect_list = [&](const std::vector<int> &list, int start_point, int first, int last) {
        std::vector<int> want{points[start_point].first, points[start_point].second};
        for (int m = first; m <= last; m++) {
            want.push_back(delta(m).first);
            want.push_back(delta(m).second);
        }
        EXPECT_EQ(list, want);
    };
    expect_list(lists[0], 0, 1, 100);
    expect_list(lists[1], 99, 100, 200); // the point before motion 100, its step again
    expect_list(lists[2], 199, 200, 250);
    // Motion 125 ends here: 10 + 125 across and 10 + 12 down.
    EXPECT_EQ(pixel(wb, 135, 22), 0xFF0000) << "the stroke is on the canvas";

    // A release without its press.
    loopback_clear_records();
    {
        // The expected error is confined to this block, so the same message elsewhere in the test
        // is not covered.
        ExpectLog bad("gtkwhiteboard", LogLevel::Error, "***Bad brush state transition 0 to UP");
        send_button(wb, GDK_BUTTON_RELEASE, 5, 5);
        drain_clock();
    }
    EXPECT_TRUE(sent_lists().empty());
}

TEST_F(Whiteboard, AColourPickedGoesToThePeerWithTheBrushTheCoreKnows)
{
    // Gives the board a brush other than its default, so that the size 3 and the green seen below
    // can only come from the core.
    loopback_whiteboard_inject_brush(wb, 3, 0x00FF00);
    drain_clock();
    EXPECT_EQ(ui(wb)->brush_color, 0x00FF00);
    gtk_button_clicked(GTK_BUTTON(board_button(GTK_STOCK_SELECT_COLOR)));
    drain_clock();
    auto *dialog = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(ui(wb)->window), "colour-dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(dialog))), "Select color");
    GtkColorSelection *sel =
        GTK_COLOR_SELECTION(GTK_COLOR_SELECTION_DIALOG(dialog)->colorsel);
    GdkColor c;
    gtk_color_selection_get_current_color(sel, &c);
    // Each 8-bit part is widened to 16 bits with a low byte of 0xFF, so 0x00 reads as 255 and 0xFF
    // as 65535.
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.green, 65535);
    EXPECT_EQ(c.blue, 255);

    // Only the high byte of each part counts on the way back: 0x12FF, 0x34FF and 0xABFF give
    // 0x1234AB.
    GdkColor blue = {0, 0x12FF, 0x34FF, 0xABFF};
    gtk_color_selection_set_current_color(sel, &blue);
    drain_clock();
    ASSERT_NE(loopback_last("wb_brush"), nullptr);
    // The size is the core's 3, unchanged, and the colour is sent as a decimal number, here
    // 1193131.
    EXPECT_STREQ(loopback_last("wb_brush")->text, ("3," + std::to_string(0x1234AB)).c_str());
    EXPECT_EQ(ui(wb)->brush_color, 0x00FF00) << "the board's brush follows the core, not the dialog";

    // The board's end takes an open colour dialog with it.
    Watch colour(dialog);
    loopback_whiteboard_inject_end(wb);
    drain_clock();
    EXPECT_FALSE(colour.alive());
    wb = nullptr;
}

TEST_F(Whiteboard, ClearingAsksFirstAndSavingWritesTheCanvasAsAPicture)
{
    loopback_whiteboard_inject_line(wb, 10, 20, 100, 20, 0x0000FF, 4);
    drain_clock();
    gtk_button_clicked(GTK_BUTTON(board_button(GTK_STOCK_CLEAR)));
    drain_clock();
    GtkWidget *question = dialog_of_type(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(question, nullptr);
    EXPECT_NE(label_texts(question).find("Do you really want to clear?"), std::string::npos);
    // Answering No must leave the drawn line in place and send the peer nothing.
    gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_NO);
    drain_clock();
    EXPECT_EQ(pixel(wb, 50, 20), 0x0000FF);
    EXPECT_EQ(loopback_count("wb_clear"), 0);

    TempDir dir;
    gtk_button_clicked(GTK_BUTTON(board_button(GTK_STOCK_SAVE)));
    drain_clock();
    GtkWidget *chooser = dialog_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(chooser))), "Save File");
    GtkWidget *name_entry = find_first(chooser, GTK_TYPE_ENTRY);
    ASSERT_NE(name_entry, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(name_entry)), "whiteboard.jpg");
    std::string path = dir.file("board.jpg");
    // Comes while the chooser is open, so the size is already wrong when the file is written.
    // Saving by the announced size would ask for far more than the pixmap holds.
    loopback_whiteboard_inject_dimensions(wb, 5000, 5000);
    Watch saving(chooser);
    ASSERT_TRUE(choose_file(chooser, path));
    // The chooser looks at the folder before it answers.
    ASSERT_TRUE(run_until([&] { return !saving.alive(); }));
    // The peer said the canvas is larger than it is: the picture is the canvas as it is.
    int w = 0, h = 0;
    ASSERT_NE(gdk_pixbuf_get_file_info(path.c_str(), &w, &h), nullptr);
    int real_w = 0, real_h = 0;
    gdk_drawable_get_size(ui(wb)->pixmap, &real_w, &real_h);
    EXPECT_EQ(w, real_w);
    EXPECT_EQ(h, real_h);

    gtk_button_clicked(GTK_BUTTON(board_button(GTK_STOCK_CLEAR)));
    drain_clock();
    question = dialog_of_type(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(question, nullptr);
    gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_YES);
    drain_clock();
    EXPECT_EQ(pixel(wb, 50, 20), 0xFFFFFF);
    // One record after both questions: the Yes sent it, and the earlier No added none.
    EXPECT_EQ(loopback_count("wb_clear"), 1);
}

TEST_F(Whiteboard, ThePeerMayEndTheBoardWhileTheMemberIsAskedOrSaving)
{
    loopback_whiteboard_inject_dimensions(wb, 5000, 5000);
    drain_clock();
    // Both dialogs are opened before the board ends, so each has to be closed with the other still
    // up. Their answers refer to the board and must not come after it has gone.
    gtk_button_clicked(GTK_BUTTON(board_button(GTK_STOCK_SAVE)));
    gtk_button_clicked(GTK_BUTTON(board_button(GTK_STOCK_CLEAR)));
    drain_clock();
    Watch chooser(dialog_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG));
    Watch question(dialog_of_type(GTK_TYPE_MESSAGE_DIALOG));
    ASSERT_TRUE(chooser.alive());
    ASSERT_TRUE(question.alive());
    loopback_whiteboard_inject_end(wb);
    drain_clock();
    EXPECT_FALSE(chooser.alive());
    EXPECT_FALSE(question.alive());
    wb = nullptr;
}

TEST_F(Whiteboard, ANewCanvasSizeBlanksTheCanvas)
{
    loopback_whiteboard_inject_line(wb, 10, 20, 100, 20, 0x0000FF, 4);
    drain_clock();
    ASSERT_EQ(pixel(wb, 50, 20), 0x0000FF);
    // Larger than the 300 by 250 canvas, so the widget has to grow. The new size is given out by
    // the main loop, hence the wait below.
    gtk_widget_set_size_request(ui(wb)->drawing_area, 340, 260);
    ASSERT_TRUE(run_until([&] { return ui(wb)->drawing_area->allocation.width == 340; }));
    drain_clock();
    int w = 0, h = 0;
    gdk_drawable_get_size(ui(wb)->pixmap, &w, &h);
    EXPECT_EQ(w, 340);
    // The resized canvas starts white; the line drawn before is not carried over.
    EXPECT_EQ(pixel(wb, 50, 20), 0xFFFFFF);
}

TEST_F(Whiteboard, Picture)
{
    loopback_whiteboard_inject_dimensions(wb, 300, 250);
    // Five lines with widths 3 to 7. The red part grows by 0x20 each time, from 0x2040C0 to
    // 0xA040C0.
    for (int i = 0; i < 5; i++)
        loopback_whiteboard_inject_line(wb, 20 + i * 50, 30, 60 + i * 40, 200, 0x2040C0 + i * 0x200000, 3 + i);
    loopback_whiteboard_inject_point(wb, 150, 120, 0xFF8800, 30);
    send_button(wb, GDK_BUTTON_PRESS, 30, 220);
    // A saw-tooth stroke by the member: y climbs from 220 to 211 and falls back on every tenth
    // motion, ending at 270,220 where the button is released.
    for (int i = 1; i <= 60; i++)
        send_motion(wb, 30 + i * 4, 220 - (i % 10));
    send_button(wb, GDK_BUTTON_RELEASE, 270, 220);
    drain_clock();
    gtk_widget_queue_draw(ui(wb)->drawing_area);
    drain_clock();
    // Only checks that a picture was made; its content is not compared here.
    EXPECT_NE(screenshot(ui(wb)->window, "whiteboard"), "");
}

} // namespace

int main(int argc, char **argv) { return run_window_tests(argc, argv, "whiteboard", &core_ops); }

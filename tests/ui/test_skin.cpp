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

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <platform/clock.h>
#include <platform/opener.h>

#include <string>

#include "config.h"
#include "gtkimagebutton.h"
#include "ostrel_util.h"
#include "testsupport.h"
#include "ui_env.h"

using namespace ui_test;

namespace {

// Loads a picture from the source tree's skin folder. The caller owns the returned reference and
// releases it with g_object_unref.
GdkPixbuf *skin(const char *file) {
    return load(tree() + "/pixmaps/ostrel/" + file);
}

// Delivers a button event to the widget as the toolkit would.
void send_button(GtkWidget *button, GdkEventType type, guint which = 1) {
    // A new event is zero-filled, so the position stays 0,0 and the handlers have to work without
    // real pointer coordinates. The widget must already be realised, because gtk_widget_event
    // refuses events for unrealised ones.
    GdkEvent *ev = gdk_event_new(type);
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
    // Without the extra reference, each call would take one away from the widget's window.
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(button)));
    ev->button.button = which;
    ev->button.send_event = TRUE;
    gtk_widget_event(button, ev);
    gdk_event_free(ev);
}

// Puts one image button in a shown window and counts its clicks, so that tests can compare the
// count and the visible picture after each event.
class ImageButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // The unary plus turns the lambda into a plain function pointer, which the G_CALLBACK cast
        // needs. The counter travels as user data, so its address must stay valid while the button
        // lives; TearDown destroys the window before the fixture goes away.
        button_ = gtk_image_button_new("signin_btn.png", "signin_btn_hover.png",
                                       "signin_btn_pressed.png", "signin_btn_disabled.png",
                                       G_CALLBACK(+[](GtkWidget *, gpointer n) { ++*static_cast<int *>(n); }),
                                       &clicks_);
        gtk_container_add(GTK_CONTAINER(window_), button_);
        gtk_widget_show_all(window_);
        // Lets the pending realise and map work finish, since both send_button and input_window
        // need existing GDK windows.
        drain();
        // A borrowed pointer: the picture widget is a child of the button and goes away with the
        // window.
        image_ = GTK_WIDGET(g_object_get_data(G_OBJECT(button_), "image-widget"));
    }
    void TearDown() override { gtk_widget_destroy(window_); }
    GdkPixbuf *shown() { return gtk_image_get_pixbuf(GTK_IMAGE(image_)); }

    GtkWidget *window_ = nullptr;
    GtkWidget *button_ = nullptr;
    GtkWidget *image_ = nullptr;
    int clicks_ = 0;
};

TEST_F(ImageButtonTest, PressAndReleaseClickAndSwitchPictures) {
    ASSERT_TRUE(GTK_IS_IMAGE(image_));
    EXPECT_EQ(gtk_widget_get_parent(image_), button_);
    // With an invisible window the event box draws nothing of its own and only catches input, so
    // the parent's background shows through transparent parts of the picture.
    EXPECT_FALSE(gtk_event_box_get_visible_window(GTK_EVENT_BOX(button_)));
    EXPECT_TRUE(gtk_image_button_get_enabled(button_));
    EXPECT_FALSE(gtk_image_button_get_hot_tracking(button_));
    GdkPixbuf *normal = gtk_image_button_get_pixbuf_by_state(button_, GTK_STATE_NORMAL);
    // The pressed picture is kept under GTK_STATE_SELECTED, not under GTK_STATE_ACTIVE, which
    // shares the normal picture.
    GdkPixbuf *pressed = gtk_image_button_get_pixbuf_by_state(button_, GTK_STATE_SELECTED);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(pressed, nullptr);
    // Pictures are compared by pointer, which works because the image widget shows the very pixbuf
    // stored for the state.
    EXPECT_EQ(shown(), normal);

    // A press only starts tracking and switches the picture. The callback waits for the release,
    // hence the count of 0 here and 1 after it.
    send_button(button_, GDK_BUTTON_PRESS);
    EXPECT_TRUE(gtk_image_button_get_hot_tracking(button_));
    EXPECT_EQ(shown(), pressed);
    EXPECT_EQ(clicks_, 0);
    // The release counts wherever the pointer is.
    send_button(button_, GDK_BUTTON_RELEASE);
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(shown(), normal);
    EXPECT_FALSE(gtk_image_button_get_hot_tracking(button_));

    // A release without a press, and other buttons, do nothing.
    send_button(button_, GDK_BUTTON_RELEASE);
    send_button(button_, GDK_BUTTON_PRESS, 3);
    send_button(button_, GDK_BUTTON_RELEASE, 3);
    EXPECT_EQ(clicks_, 1);
}

// The event box's own input window, where the X server delivers its pointer events.
GdkWindow *input_window(GtkWidget *button) {
    // An event box without a visible window borrows its parent's GDK window and adds an input-only
    // child to it, so the search goes through the children of that shared window. The list belongs
    // to GDK and must not be freed.
    for (GList *l = gdk_window_peek_children(gtk_widget_get_window(button)); l; l = l->next) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
        // GDK user data names the widget that receives a window's events, which tells this
        // button's window from those of its siblings.
        if (owner == button)
            return GDK_WINDOW(l->data);
    }
    return nullptr;
}

// Covers what send_button skips: the event goes to the X server and comes back through the main
// loop to the input window. A successful simulate call only means the event was sent, so the test
// then runs the loop until the click has been counted.
TEST_F(ImageButtonTest, ClickSentThroughTheServer) {
    GdkWindow *input = input_window(button_);
    ASSERT_NE(input, nullptr);
    gint w = 0, h = 0;
    gdk_drawable_get_size(GDK_DRAWABLE(input), &w, &h);
    ASSERT_TRUE(gdk_test_simulate_button(input, w / 2, h / 2, 1, GdkModifierType(0), GDK_BUTTON_PRESS));
    ASSERT_TRUE(gdk_test_simulate_button(input, w / 2, h / 2, 1, GdkModifierType(0), GDK_BUTTON_RELEASE));
    EXPECT_TRUE(ostrel_test::run_until([&] { return clicks_ == 1; }, 3000));
}

TEST_F(ImageButtonTest, DisabledButtonNeverTracksNorClicks) {
    gtk_image_button_set_enabled(button_, FALSE);
    send_button(button_, GDK_BUTTON_PRESS);
    EXPECT_FALSE(gtk_image_button_get_hot_tracking(button_));
    send_button(button_, GDK_BUTTON_RELEASE);
    EXPECT_EQ(clicks_, 0);

    // Disabled while pressed: the release shows the disabled picture, or the normal one.
    gtk_image_button_set_enabled(button_, TRUE);
    send_button(button_, GDK_BUTTON_PRESS);
    gtk_image_button_set_enabled(button_, FALSE);
    // The press was accepted while the button was enabled, so this release still has to end the
    // pressed look, but it must not count as a click.
    send_button(button_, GDK_BUTTON_RELEASE);
    EXPECT_EQ(clicks_, 0);
    EXPECT_EQ(shown(), gtk_image_button_get_pixbuf_by_state(button_, GTK_STATE_INSENSITIVE));

    // With no disabled picture stored, the same sequence has to fall back to the normal one. The
    // button is enabled again first, because a disabled button would ignore the press and never
    // reach the pressed state.
    gtk_image_button_set_pixbuf_by_state(button_, GTK_STATE_INSENSITIVE, nullptr);
    gtk_image_button_set_enabled(button_, TRUE);
    send_button(button_, GDK_BUTTON_PRESS);
    gtk_image_button_set_enabled(button_, FALSE);
    send_button(button_, GDK_BUTTON_RELEASE);
    EXPECT_EQ(shown(), gtk_image_button_get_pixbuf_by_state(button_, GTK_STATE_NORMAL));
}

TEST(ImageButton, StatesShareAndIgnore) {
    // Taking over the floating reference keeps the widget's memory valid past gtk_widget_destroy
    // until the final unref. A bare event box is enough here, as the per-state pictures can be set
    // without building the whole button.
    GtkWidget *b = g_object_ref_sink(gtk_event_box_new());
    GdkPixbuf *p = skin("close_btn.png");
    gtk_image_button_set_pixbuf_by_state(b, GTK_STATE_ACTIVE, p);
    EXPECT_EQ(gtk_image_button_get_pixbuf_by_state(b, GTK_STATE_NORMAL), p);
    // GTK 2 states run from 0 to 4, so 7 is outside the range: the setter stores nothing and the
    // getter answers null.
    gtk_image_button_set_pixbuf_by_state(b, GtkStateType(7), p);
    EXPECT_EQ(gtk_image_button_get_pixbuf_by_state(b, GtkStateType(7)), nullptr);
    g_object_unref(p);
    gtk_widget_destroy(b);
    g_object_unref(b);
}

// Buttons from a layout: the image may already sit in the box, or elsewhere.
TEST(ImageButton, FromLayoutIsNotReparentedTwice) {
    GtkBuilder *builder = gtk_builder_new();
    const char *layout =
        "<interface><object class='GtkWindow' id='window'><child>"
        "<object class='GtkVBox' id='box'>"
        "<child><object class='GtkEventBox' id='btnIn'><child><object class='GtkImage' id='imgIn'/></child></object></child>"
        "<child><object class='GtkEventBox' id='btnOut'/></child>"
        "<child><object class='GtkImage' id='imgOut'/></child>"
        "</object></child></object></interface>";
    ASSERT_TRUE(gtk_builder_add_from_string(builder, layout, -1, nullptr));
    GtkWidget *in = GTK_WIDGET(gtk_builder_get_object(builder, "btnIn"));
    GtkWidget *img_in = GTK_WIDGET(gtk_builder_get_object(builder, "imgIn"));
    GtkWidget *out = GTK_WIDGET(gtk_builder_get_object(builder, "btnOut"));
    GtkWidget *img_out = GTK_WIDGET(gtk_builder_get_object(builder, "imgOut"));
    // The image is already inside this box, so it must stay there; adding it a second time would
    // make GTK complain about a widget that has a parent. The call returns the box it was given.
    EXPECT_EQ(gtk_image_button_set_from_existing(in, img_in, "dash_home_btn.png", "dash_home_btn.png",
                                                 "dash_home_btn_pressed.png", "dash_home_btn.png",
                                                 nullptr, nullptr), in);
    EXPECT_EQ(gtk_widget_get_parent(img_in), in);
    // This image starts out in the VBox beside the button and has to be moved into it. Null file
    // names leave the other states without a picture of their own, and the normal one is still
    // shown.
    gtk_image_button_set_from_existing(out, img_out, "dash_shop_btn.png", nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    EXPECT_EQ(gtk_widget_get_parent(img_out), out);
    EXPECT_NE(gtk_image_get_pixbuf(GTK_IMAGE(img_out)), nullptr);
    // GTK keeps its own reference to toplevel windows, so releasing the builder alone would leave
    // the window alive.
    gtk_widget_destroy(GTK_WIDGET(gtk_builder_get_object(builder, "window")));
    g_object_unref(builder);
}

// Tells whether a window pixel lies in the bounding shape, which the server describes as a list of
// rectangles. Right and bottom edges are exclusive: a rectangle at x 10 with width 5 covers 10 to
// 14.
bool point_in_shape(Window w, int x, int y) {
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // The zero start value matters when the query fails: it returns null and the loop must then
    // run no times.
    int count = 0, ordering = 0;
    XRectangle *rects = XShapeGetRectangles(dpy, w, ShapeBounding, &count, &ordering);
    bool inside = false;
    for (int i = 0; i < count; i++) {
        if (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
            y < rects[i].y + rects[i].height)
            inside = true;
    }
    if (rects)
        XFree(rects);
    return inside;
}

// A skinned window from a small layout takes the background picture and its outline.
TEST(Skin, ShapedBackgroundFromLayout) {
    GtkBuilder *builder = gtk_builder_new();
    ASSERT_TRUE(gtk_builder_add_from_string(
        builder, "<interface><object class='GtkWindow' id='window'>"
                 "<property name='decorated'>False</property>"
                 "<child><object class='GtkLabel' id='l'><property name='label'>hi</property></object></child>"
                 "</object></interface>", -1, nullptr));
    GtkWidget *win = GTK_WIDGET(gtk_builder_get_object(builder, "window"));
    widget_set_background_image(win, OSTREL_BG_STATE_NORMAL, "login_bg.png", TRUE, TRUE);

    GtkStyle *style = gtk_widget_get_style(win);
    ASSERT_NE(style->bg_pixmap[GTK_STATE_NORMAL], nullptr);
    // Only the requested state gets the pixmap; the other states keep their plain background.
    EXPECT_EQ(style->bg_pixmap[GTK_STATE_PRELIGHT], nullptr);
    EXPECT_EQ(style->xthickness, 0);
    gint w = 0, h = 0;
    gdk_drawable_get_size(GDK_DRAWABLE(style->bg_pixmap[GTK_STATE_NORMAL]), &w, &h);
    GdkPixbuf *bg = skin("login_bg.png");
    EXPECT_EQ(w, gdk_pixbuf_get_width(bg));
    EXPECT_EQ(h, gdk_pixbuf_get_height(bg));
    gint rw, rh;
    gtk_widget_get_size_request(win, &rw, &rh);
    // The size request equals the picture's size, so the window cannot shrink below its background
    // and outline.
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);

    gtk_widget_show_all(win);
    drain();
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Window xid = GDK_WINDOW_XID(gtk_widget_get_window(win));
    Bool bounding = False, clip = False;
    int bx, by, cx, cy;
    unsigned int bw, bh, cw, ch;
    // The flag says whether a bounding shape was set at all. The extents go unused, but Xlib
    // writes to each pointer, so all of them must be valid.
    XShapeQueryExtents(dpy, xid, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
    EXPECT_TRUE(bounding);
    // The rounded corner is outside the window, the middle inside.
    EXPECT_FALSE(point_in_shape(xid, 0, 0));
    EXPECT_TRUE(point_in_shape(xid, w / 2, h / 2));
    // The last pixel is at w - 1, h - 1, because the size itself is already one past the edge.
    EXPECT_FALSE(point_in_shape(xid, w - 1, h - 1));
    g_object_unref(bg);

    // Without shape the window stays rectangular; a missing file changes nothing.
    GtkWidget *plain = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    widget_set_background_image(plain, OSTREL_BG_STATE_NORMAL, "dash_bg.png", FALSE, FALSE);
    // Style pointers are compared before the window is shown, since realising it may attach a
    // different style object. An equal pointer means the failed load did not install a new style.
    GtkStyle *before = gtk_widget_get_style(plain);
    ostrel_test::ExpectLog missing("ostrel", ostrel_test::LogLevel::Warning, "Unable to load image: */no_such.png");
    widget_set_background_image(plain, OSTREL_BG_STATE_NORMAL, "no_such.png", TRUE, TRUE);
    EXPECT_EQ(gtk_widget_get_style(plain), before);
    gtk_widget_show(plain);
    drain();
    XShapeQueryExtents(dpy, GDK_WINDOW_XID(gtk_widget_get_window(plain)), &bounding, &bx, &by, &bw,
                       &bh, &clip, &cx, &cy, &cw, &ch);
    EXPECT_FALSE(bounding);
    gtk_widget_destroy(plain);
    gtk_widget_destroy(win);
    g_object_unref(builder);

    int iw = 0, ih = 0;
    EXPECT_TRUE(image_get_size("notification_bg.png", &iw, &ih));
    EXPECT_EQ(iw, 230);
    EXPECT_EQ(ih, 88);
    EXPECT_FALSE(image_get_size("no_such.png", &iw, &ih));
    // One warning comes from the background call and one from image_get_size. The expectation
    // lives to the end of the test so that it catches both.
    EXPECT_EQ(missing.count(), 2);
}

// Replaces the time source for one test, starting at 1000, so timeouts run only when the test
// advances the clock. The aliases below let two suites share this fixture under their own names.
class VirtualClock : public ::testing::Test {
protected:
    void SetUp() override { plat_clock_install_virtual(1000); }
    void TearDown() override { plat_clock_uninstall_virtual(); }
};

using BringToFront = VirtualClock;

TEST_F(BringToFront, KeepsAboveForOneHundredMillisecondsAfterTheLastCall) {
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The pending timer is stored as data on the window; null means that none is running.
    auto timer = [&] { return g_object_get_data(G_OBJECT(win), "bring_to_front_timer"); };
    bring_window_to_front(win);
    EXPECT_NE(timer(), nullptr);
    plat_clock_advance(60);
    // Restarts the wait instead of adding a second timer. The first would have ended at 100, but
    // the call at 60 moves the end to 160: the timer is still there at 120 and gone after the last
    // 40.
    bring_window_to_front(win);
    EXPECT_EQ(plat_clock_pending_timeouts(), 1u);
    plat_clock_advance(60);
    EXPECT_NE(timer(), nullptr);
    plat_clock_advance(40);
    EXPECT_EQ(timer(), nullptr);
    EXPECT_EQ(plat_clock_pending_timeouts(), 0u);

    // Destroying the window cancels a pending timer.
    bring_window_to_front(win);
    gtk_widget_destroy(win);
    EXPECT_EQ(plat_clock_pending_timeouts(), 0u);
    // Goes past the old deadline to show that no callback still runs on the destroyed window.
    plat_clock_advance(200);
}

TEST(MapCoordinates, NeedsARealisedWindow) {
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Marker values: a failed call must leave the outputs untouched, so they still read -7
    // afterwards.
    int ox = -7, oy = -7;
    {
        ostrel_test::ExpectLog unrealised("", ostrel_test::LogLevel::Critical, "*map_screen_coordinates*'gdkwin != NULL'*");
        EXPECT_FALSE(map_screen_coordinates(win, 10, 20, &ox, &oy, 0));
    }
    EXPECT_EQ(ox, -7);
    gtk_widget_show(win);
    drain();
    ASSERT_TRUE(map_screen_coordinates(win, 10, 20, &ox, &oy, 0));
    int bx = 0, by = 0;
    // The last argument picks the direction. Where the window lands on the screen is not fixed, so
    // the test maps the point there and back and expects 10, 20 again.
    ASSERT_TRUE(map_screen_coordinates(win, ox, oy, &bx, &by, 1));
    EXPECT_EQ(bx, 10);
    EXPECT_EQ(by, 20);
    gtk_widget_destroy(win);
}

using AnimatedImage = VirtualClock;

TEST_F(AnimatedImage, TwelveFramesAtTwelvePerSecondWrapAround) {
    GtkWidget *image = gtk_image_new();
    // The test holds the only reference it counts on, so that it can release the image later while
    // the animation still exists.
    g_object_ref_sink(image);
    // First and last frame are both included, so 0 to 11 gives twelve pictures. The number is put
    // into the file name pattern, as in logo_spinner_0011.png.
    GtkAnimatedImage *ai = gtk_animated_image_new(GTK_IMAGE(image), "logo_spinner_%04d.png", 0, 11, 12);
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->frameCount, 12);
    EXPECT_EQ(ai->animationTimerId, 0);
    EXPECT_EQ(gtk_image_get_pixbuf(GTK_IMAGE(image)), g_list_nth_data(ai->pixbufs, 0));

    gtk_animated_image_play(ai);
    EXPECT_NE(ai->animationTimerId, 0);
    // Twelve frames per second give 1000 / 12 = 83 ms in whole milliseconds: nothing moves at 82
    // and frame 1 comes at 83. Ten more periods reach frame 11, and the next one wraps to 0.
    plat_clock_advance(82);
    EXPECT_EQ(gtk_animated_image_get_current_frame_number(ai), 0);
    plat_clock_advance(1);
    EXPECT_EQ(gtk_animated_image_get_current_frame_number(ai), 1);
    plat_clock_advance(83 * 10);
    EXPECT_EQ(gtk_animated_image_get_current_frame_number(ai), 11);
    plat_clock_advance(83);
    EXPECT_EQ(gtk_animated_image_get_current_frame_number(ai), 0);
    EXPECT_EQ(gtk_image_get_pixbuf(GTK_IMAGE(image)), g_list_nth_data(ai->pixbufs, 0));

    // Setting a frame changes the picture at once, without waiting for the next tick.
    gtk_animated_image_set_current_frame_number(ai, 5);
    EXPECT_EQ(gtk_image_get_pixbuf(GTK_IMAGE(image)), g_list_nth_data(ai->pixbufs, 5));
    {
        ostrel_test::ExpectLog out_of_range("", ostrel_test::LogLevel::Critical,
                                            "*gtk_animated_image_set_current_frame_number*failed");
        gtk_animated_image_set_current_frame_number(ai, 12);  // out of range: logged, ignored
    }
    EXPECT_EQ(gtk_animated_image_get_current_frame_number(ai), 5);
    gtk_animated_image_stop(ai);
    EXPECT_EQ(plat_clock_pending_timeouts(), 0u);

    // The image may go away before the animation.
    gtk_animated_image_play(ai);
    g_object_unref(image);
    // Long enough for two ticks of 83 ms, at 83 and 166, which must cope with the image being
    // gone.
    plat_clock_advance(200);
    gtk_animated_image_destroy(ai);
}

TEST_F(AnimatedImage, WithoutFramesNothingPlays) {
    GtkWidget *image = gtk_image_new();
    g_object_ref_sink(image);
    ostrel_test::ExpectLog missing("ostrel", ostrel_test::LogLevel::Warning, "Error loading image: */missing_?.png");
    // Frames 0 to 3 are four missing files, hence four warnings. The result is still a valid
    // object with no frames, and it must be destroyed like any other.
    GtkAnimatedImage *ai = gtk_animated_image_new(GTK_IMAGE(image), "missing_%d.png", 0, 3, 10);
    EXPECT_EQ(ai->frameCount, 0);
    EXPECT_EQ(missing.count(), 4);
    ostrel_test::ExpectLog no_frames("", ostrel_test::LogLevel::Critical, "*gtk_animated_image_play*'ai->frameCount>0'*");
    // Playing requires at least one frame; otherwise the call logs a critical message and returns
    // before it starts a timer.
    gtk_animated_image_play(ai);
    EXPECT_EQ(ai->animationTimerId, 0);
    EXPECT_EQ(plat_clock_pending_timeouts(), 0u);
    gtk_animated_image_destroy(ai);
    g_object_unref(image);
}

// Switches on the opener's recording for each test and off again afterwards, so the tests can read
// the requested addresses.
class WebPages : public ::testing::Test {
protected:
    void SetUp() override { plat_opener_record_for_testing(TRUE); }
    void TearDown() override { plat_opener_record_for_testing(FALSE); }
    std::vector<std::string> recorded() {
        std::vector<std::string> out;
        // The record is a null-terminated array and may itself be null, which gives an empty
        // result. The strings are copied, so the result does not depend on the record's lifetime.
        for (const gchar *const *u = plat_opener_recorded_for_testing(); u && *u; u++)
            out.push_back(*u);
        return out;
    }
};

TEST_F(WebPages, ProfileNameIsEscapedAndPagesFollowThePrefix) {
    const std::string prefix = getWebUrlPrefixByGameId(ostrel_getGameId());
    EXPECT_FALSE(ostrel_launchWebProfile(nullptr));
    EXPECT_TRUE(recorded().empty());

    // The name holds characters with a meaning in a URL. Unescaped, the & would start another
    // parameter and the # would cut off the rest as a fragment; escaped as %26 and %23, the whole
    // name stays in arg0.
    EXPECT_TRUE(ostrel_launchWebProfile("Ann Lee&x=1#top"));
    launch_ostrel_uri(ostrel_getGameId(), OSTREL_PAGE_LOST_PASSWORD);
    // The page macro and the literal are joined at compile time, so the target page is part of the
    // page string itself.
    launch_ostrel_uri(ostrel_getGameId(), OSTREL_PAGE_GOTO "shop");
    auto urls = recorded();
    // Stops the test here on a wrong count, because the lines below index the list directly.
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_EQ(urls[0], prefix + "ostreltray.aspx?goto=profile&arg0=Ann%20Lee%26x%3D1%23top");
    EXPECT_EQ(urls[1], prefix + "lostPassword.aspx");
    EXPECT_EQ(urls[2], prefix + "ostreltray.aspx?goto=shop");
}

}  // namespace

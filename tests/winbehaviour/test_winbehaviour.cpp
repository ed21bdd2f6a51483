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

#include "testsupport.h"
#include "platform/registry.h"

#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkconv.h"
#include "gtkdocklet.h"
#include "gtkmain.h"
#include "gtknotify.h"
#include "gtkprefs.h"
#include "gtkstock.h"
#include "ostrel.h"
#include "ostrel_window.h"
#include "world_start.h"

#include <corvax/blist.h>
#include <corvax/core.h>
#include <corvax/eventloop.h>
#include <corvax/prefs.h>
#include <corvax/util.h>
#include <platform/clock.h>

#include <gdk/gdkx.h>

#include <X11/Xlib.h>

#include <map>
#include <string>
#include <vector>

using ostrel_test::run_until;

namespace
{

constexpr const char *kBlistSwitch = "/ostrel/appearance/transparency/blist/enabled";
constexpr const char *kConvSwitch = "/ostrel/appearance/transparency/conv/enabled";
constexpr const char *kChatWidth = "/moxtel/conversations/chat/width";
constexpr guint64 kStart = 1000000;

void drain()
{
    for (int i = 0; i < 2000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
}

// Lets the X server deliver what was sent so far, our own requests to the root included.
void settle()
{
    XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
    drain();
}

/* What a window manager would be asked: the last _NET_WM_STATE_ABOVE change per window,
 * read from the client messages sent to the root window. */
std::map<Window, bool> above_requests;
Atom net_wm_state, net_wm_state_above;

GdkFilterReturn watch_wm_requests(GdkXEvent *xevent, GdkEvent *, gpointer)
{
    auto *xe = static_cast<XEvent *>(xevent);
    if (xe->type == ClientMessage && xe->xclient.message_type == net_wm_state &&
        (static_cast<Atom>(xe->xclient.data.l[1]) == net_wm_state_above ||
         static_cast<Atom>(xe->xclient.data.l[2]) == net_wm_state_above))
        above_requests[xe->xclient.window] = xe->xclient.data.l[0] == 1;
    return GDK_FILTER_CONTINUE;
}

// The program's start-up, of it the modules that place windows, in their order.
void ui_init()
{
    moxtel_stock_init();
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
    moxtel_conversations_init();
    moxtel_docklet_init();
    moxtel_notify_init();
    EXPECT_TRUE(ostrel_test::start_world_layer())
        << "the world layer did not start (patcher component missing?)";
}

void ui_quit()
{
    ostrel_uninit();
    moxtel_notify_uninit();
    moxtel_conversations_uninit();
    moxtel_docklet_uninit();
    moxtel_blist_uninit();
    moxtel_account_uninit();
}

CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit,
                            nullptr,           nullptr, nullptr, nullptr};

// Set when the friends list was first hooked, before any test moved anything.
int blist_hooked_width = -1;

class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        gtk_init(nullptr, nullptr);
        plat_clock_install_virtual(kStart);
        // The world as its installer leaves it: an install folder named in the registry.
        install_ = new ostrel_test::TempDir();
        ASSERT_TRUE(plat_registry_set_string(PLAT_REGISTRY_MACHINE, "Software\\Ostrel", "InstallPathSub",
                                             install_->path().c_str(), nullptr));
        g_mkdir_with_parents(install_->file("ULMA/3296").c_str(), 0700);
        gchar *dir = g_build_filename(g_get_user_config_dir(), "Ostrel", "3296", nullptr);
        g_mkdir_with_parents(dir, 0700);
        corvax_util_set_user_dir(dir);
        g_free(dir);
        corvax_core_set_ui_ops(&core_ops);
        corvax_eventloop_set_ui_ops(moxtel_eventloop_get_ui_ops());
        ASSERT_TRUE(corvax_core_init("gtk-yelt"));

        Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        net_wm_state = XInternAtom(dpy, "_NET_WM_STATE", False);
        net_wm_state_above = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
        Window root = DefaultRootWindow(dpy);
        XWindowAttributes attrs;
        XGetWindowAttributes(dpy, root, &attrs);
        XSelectInput(dpy, root, attrs.your_event_mask | SubstructureNotifyMask);
        gdk_window_add_filter(nullptr, watch_wm_requests, nullptr);

        moxtel_blist_load();
        moxtel_blist_setup_sort_methods();
        corvax_blist_show();
        GtkWidget *w = blist_window();
        ASSERT_NE(w, nullptr);
        gtk_window_get_size(GTK_WINDOW(w), &blist_hooked_width, nullptr);
        drain();
    }

    void TearDown() override
    {
        drain();
        gdk_window_remove_filter(nullptr, watch_wm_requests, nullptr);
        corvax_core_quit();
        plat_clock_uninstall_virtual();
        delete install_;
    }

    static GtkWidget *blist_window()
    {
        auto *gtkblist = static_cast<MoxtelBuddyList *>(corvax_blist_get_ui_data());
        return gtkblist != nullptr ? gtkblist->window : nullptr;
    }

private:
    ostrel_test::TempDir *install_ = nullptr;
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new Environment);

GdkRectangle monitor0()
{
    GdkRectangle r;
    gdk_screen_get_monitor_geometry(gdk_screen_get_default(), 0, &r);
    return r;
}

GtkWidget *new_window(const char *title, int conv_type = 0)
{
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), title);
    gtk_window_set_default_size(GTK_WINDOW(w), 200, 150);
    if (conv_type != 0)
        g_object_set_data(G_OBJECT(w), "conv-type", GINT_TO_POINTER(conv_type));
    return w;
}

void show_mapped(GtkWidget *w)
{
    gtk_widget_show(w);
    ASSERT_TRUE(
        run_until([w] { return gtk_widget_get_mapped(w) && gdk_window_is_viewable(w->window); }));
    settle();
}

// Gives the window the X input focus, as a click on it would.
void focus(GtkWidget *w)
{
    gdk_window_focus(w->window, GDK_CURRENT_TIME);
    ASSERT_TRUE(run_until([w] { return gtk_window_is_active(GTK_WINDOW(w)) == TRUE; }))
        << gtk_window_get_title(GTK_WINDOW(w));
    settle();
}

// The window manager's view: was the window last asked to stay above?
bool asked_above(GtkWidget *w)
{
    settle();
    auto it = above_requests.find(GDK_WINDOW_XID(w->window));
    return it != above_requests.end() && it->second;
}

bool asked_about(GtkWidget *w)
{
    settle();
    return above_requests.count(GDK_WINDOW_XID(w->window)) != 0;
}

double opacity(GtkWidget *w)
{
    return gtk_window_get_opacity(GTK_WINDOW(w));
}

class WindowBehaviour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ostrel_window_reset_for_testing();
        corvax_prefs_set_bool(kBlistSwitch, FALSE);
        corvax_prefs_set_bool(kConvSwitch, FALSE);
        above_requests.clear();
    }
    void TearDown() override
    {
        for (GtkWidget *w : windows_)
            gtk_widget_destroy(w);
        windows_.clear();
        ostrel_setTopMost(FALSE);
        corvax_prefs_set_bool(kBlistSwitch, FALSE);
        corvax_prefs_set_bool(kConvSwitch, FALSE);
        drain();
    }
    GtkWidget *hooked(const char *title, int type, int conv_type = 0)
    {
        GtkWidget *w = new_window(title, conv_type);
        windows_.push_back(w);
        ostrel_initMoxtelWindow(GTK_WINDOW(w), type);
        return w;
    }
    std::vector<GtkWidget *> windows_;
};

TEST_F(WindowBehaviour, FriendsListOpensNearTheTopRightOfMonitorZeroOnce)
{
    GdkRectangle mon = monitor0();
    ASSERT_GT(blist_hooked_width, 0);
    int x = mon.x + mon.width - 50 - blist_hooked_width;
    EXPECT_EQ(corvax_prefs_get_int("/moxtel/blist/x"), x);
    EXPECT_EQ(corvax_prefs_get_int("/moxtel/blist/y"), mon.y + 100);

    GtkWidget *blist = Environment::blist_window();
    show_mapped(blist);
    int rx = 0, ry = 0;
    gdk_window_get_root_origin(blist->window, &rx, &ry);
    EXPECT_EQ(rx, x);
    EXPECT_EQ(ry, mon.y + 100);
    gtk_widget_hide(blist);
    drain();

    // A later hook of a friends-list window in the same run leaves its place alone.
    ostrel_window_reset_for_testing();
    GtkWidget *first = hooked("first list", OSTREL_WINDOW_BLIST);
    int fx = 0, fy = 0;
    gtk_window_get_position(GTK_WINDOW(first), &fx, &fy);
    EXPECT_EQ(fy, mon.y + 100);
    GtkWidget *second = new_window("second list");
    windows_.push_back(second);
    gtk_window_move(GTK_WINDOW(second), 33, 44);
    ostrel_initMoxtelWindow(GTK_WINDOW(second), OSTREL_WINDOW_BLIST);
    show_mapped(second);
    gdk_window_get_root_origin(second->window, &rx, &ry);
    EXPECT_EQ(rx, 33);
    EXPECT_EQ(ry, 44);
}

TEST_F(WindowBehaviour, PrivateWindowsCascadeAndEveryEleventhStartsOver)
{
    GdkRectangle mon = monitor0();
    // The chat window's width belongs to the conversation module, which is not part of
    // every build; without it the cascade starts beside the screen's edge.
    const int chat_width = corvax_prefs_exists(kChatWidth) ? corvax_prefs_get_int(kChatWidth) : 0;
    const int base_x = chat_width + mon.x + 50, base_y = 20;
    std::vector<GtkWidget *> ims;
    for (int i = 0; i < 11; i++) {
        gchar *title = g_strdup_printf("im %d", i);
        ims.push_back(hooked(title, OSTREL_WINDOW_CONV, 1));
        g_free(title);
        if (i == 4) {
            // A chat window is placed by the zone chat, not here, and does not count.
            GtkWidget *chat = new_window("zone chat", 2);
            windows_.push_back(chat);
            gtk_window_move(GTK_WINDOW(chat), 7, 9);
            ostrel_initMoxtelWindow(GTK_WINDOW(chat), OSTREL_WINDOW_CONV);
            show_mapped(chat);
            int cx = 0, cy = 0;
            gdk_window_get_root_origin(chat->window, &cx, &cy);
            EXPECT_EQ(cx, 7);
            EXPECT_EQ(cy, 9);
        }
    }
    for (int i = 0; i < 11; i++) {
        show_mapped(ims[i]);
        int x = 0, y = 0;
        gdk_window_get_root_origin(ims[i]->window, &x, &y);
        int step = i % 10;
        EXPECT_EQ(x, base_x + 20 * step) << "window " << i;
        EXPECT_EQ(y, base_y + 40 * step) << "window " << i;
    }
}

TEST_F(WindowBehaviour, TransparencyFollowsFocusOnlyWhileSwitchedOn)
{
    GtkWidget *blist = Environment::blist_window();
    GtkWidget *conv = hooked("conversation", OSTREL_WINDOW_CONV, 1);
    show_mapped(blist);
    show_mapped(conv);

    // Both switches off: focus moves, opacity never changes.
    focus(blist);
    focus(conv);
    focus(blist);
    EXPECT_DOUBLE_EQ(opacity(blist), 1.0);
    EXPECT_DOUBLE_EQ(opacity(conv), 1.0);
    EXPECT_EQ(g_object_get_data(G_OBJECT(blist), "opacity_set"), nullptr);
    EXPECT_EQ(g_object_get_data(G_OBJECT(conv), "opacity_set"), nullptr);

    // The friends-list switch acts at once on the focused list, then follows the focus.
    corvax_prefs_set_bool(kBlistSwitch, TRUE);
    EXPECT_NEAR(opacity(blist), 0.95, 0.01);
    focus(conv);
    EXPECT_NEAR(opacity(blist), 0.85, 0.01);
    EXPECT_DOUBLE_EQ(opacity(conv), 1.0);
    corvax_prefs_set_bool(kBlistSwitch, FALSE);
    EXPECT_DOUBLE_EQ(opacity(blist), 1.0);

    // The conversation switch works on conversation windows alone.
    corvax_prefs_set_bool(kConvSwitch, TRUE);
    focus(blist);
    EXPECT_NEAR(opacity(conv), 0.8, 0.01);
    EXPECT_DOUBLE_EQ(opacity(blist), 1.0);
    focus(conv);
    EXPECT_NEAR(opacity(conv), 0.95, 0.01);
    corvax_prefs_set_bool(kConvSwitch, FALSE);
    focus(blist);
    EXPECT_DOUBLE_EQ(opacity(conv), 1.0);

    // A window of another type is never made translucent.
    corvax_prefs_set_bool(kBlistSwitch, TRUE);
    corvax_prefs_set_bool(kConvSwitch, TRUE);
    GtkWidget *other = hooked("other", 5);
    show_mapped(other);
    focus(other);
    focus(blist);
    EXPECT_DOUBLE_EQ(opacity(other), 1.0);
    gtk_widget_hide(blist);
}

TEST_F(WindowBehaviour, FocusedWindowStaysAboveAndTopMostKeepsAllAbove)
{
    GtkWidget *blist = Environment::blist_window();
    GtkWidget *a = hooked("a", OSTREL_WINDOW_CONV, 1);
    GtkWidget *b = hooked("b", 7);
    show_mapped(blist);
    show_mapped(a);
    show_mapped(b);

    focus(a);
    EXPECT_TRUE(asked_above(a));
    focus(b);
    EXPECT_FALSE(asked_above(a));
    EXPECT_TRUE(asked_above(b));

    // On-top mode: the friends list goes above at once, unfocused windows stay above.
    EXPECT_FALSE(ostrel_isTopMost());
    ostrel_setTopMost(TRUE);
    EXPECT_TRUE(ostrel_isTopMost());
    drain();
    EXPECT_TRUE(asked_above(blist));
    focus(a);
    EXPECT_TRUE(asked_above(b));
    focus(blist);
    EXPECT_TRUE(asked_above(a));

    // Switched off, only the focused window stays above.
    ostrel_setTopMost(FALSE);
    EXPECT_FALSE(ostrel_isTopMost());
    drain();
    EXPECT_TRUE(asked_above(blist));
    focus(a);
    EXPECT_FALSE(asked_above(blist));
    EXPECT_TRUE(asked_above(a));
    gtk_widget_hide(blist);
}

// A focus change that only the toolkit sees; returns whether a handler stopped it.
gboolean send_focus(GtkWidget *w, gboolean in)
{
    GdkEvent *event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(w->window));
    event->focus_change.in = in;
    gboolean handled = FALSE;
    g_signal_emit_by_name(w, in ? "focus-in-event" : "focus-out-event", event, &handled);
    gdk_event_free(event);
    return handled;
}

TEST_F(WindowBehaviour, HidingTheFocusedWindowReleasesTheFocus)
{
    GtkWidget *blist = Environment::blist_window();
    show_mapped(blist);
    // The list takes the focus as far as the hooks know, without X moving it, so that only
    // hiding can release it.
    EXPECT_FALSE(send_focus(blist, TRUE)) << "the focus event must go on";

    ostrel_setTopMost(FALSE);
    drain();
    EXPECT_TRUE(asked_above(blist)) << "the focused list stays above";
    gtk_widget_hide(blist);
    drain();
    show_mapped(blist);
    settle();
    above_requests.clear();
    ostrel_setTopMost(FALSE);
    drain();
    EXPECT_TRUE(asked_about(blist));
    EXPECT_FALSE(asked_above(blist)) << "a hidden window kept the focus";
    send_focus(blist, FALSE);
    gtk_widget_hide(blist);
}

GtkWidget *find_balloon()
{
    GtkWidget *found = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
        auto *w = GTK_WIDGET(l->data);
        if (gtk_widget_get_visible(w) && g_strcmp0(gtk_widget_get_name(w), "gtk-tooltips") == 0)
            found = w;
    }
    g_list_free(tops);
    return found;
}

void collect_labels(GtkWidget *w, std::string &out)
{
    if (GTK_IS_LABEL(w)) {
        out += gtk_label_get_text(GTK_LABEL(w));
        out += "|";
    }
    if (GTK_IS_CONTAINER(w)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = children; l != nullptr; l = l->next)
            collect_labels(GTK_WIDGET(l->data), out);
        g_list_free(children);
    }
}

// Iconifies and restores the friends list through GDK; without a window manager the
// list is kept unmapped so that GDK itself reports the state change.
void minimise_and_restore(GtkWidget *blist)
{
    gtk_window_iconify(GTK_WINDOW(blist));
    drain();
    gtk_window_deiconify(GTK_WINDOW(blist));
    drain();
}

TEST_F(WindowBehaviour, FirstMinimiseAfterStartUpShowsTheBalloonOnce)
{
    GtkWidget *blist = Environment::blist_window();
    ASSERT_FALSE(gtk_widget_get_mapped(blist));
    ASSERT_EQ(ostrel_getStartupTime(), kStart);
    ASSERT_LE(plat_clock_now_ms(), kStart + 3000);
    gint states = 0;
    gulong id = g_signal_connect_swapped(blist, "window-state-event",
                                         G_CALLBACK(+[](gint *n) { ++*n; }), &states);

    // Still within the start-up's three seconds.
    plat_clock_advance(kStart + 3000 - plat_clock_now_ms());
    minimise_and_restore(blist);
    EXPECT_GE(states, 2) << "GDK reported no state change";
    EXPECT_EQ(find_balloon(), nullptr);

    plat_clock_advance(1);
    minimise_and_restore(blist);
    GtkWidget *balloon = find_balloon();
    ASSERT_NE(balloon, nullptr);
    std::string text;
    collect_labels(balloon, text);
    EXPECT_EQ(
        text,
        "OSTREL|Ostrel is now running in the background \nClick on the Ostrel taskbar icon to "
        "see your Friends \nList or right-click for more options.|");
    // It goes after its ten seconds.
    plat_clock_advance(10000);
    drain();
    EXPECT_EQ(find_balloon(), nullptr);

    // Once per run.
    plat_clock_advance(60000);
    minimise_and_restore(blist);
    EXPECT_EQ(find_balloon(), nullptr);
    g_signal_handler_disconnect(blist, id);
}

TEST_F(WindowBehaviour, StopDisconnectsTheTransparencySwitches)
{
    GtkWidget *blist = Environment::blist_window();
    GtkWidget *other = hooked("other", 3);
    show_mapped(blist);
    show_mapped(other);
    focus(other);

    ostrel_uninit();
    corvax_prefs_set_bool(kBlistSwitch, TRUE);
    EXPECT_DOUBLE_EQ(opacity(blist), 1.0);
    corvax_prefs_set_bool(kBlistSwitch, FALSE);

    // A second start loads a new world account record; the run's first one goes.
    OstrelAccount *first = ostrel_getAccount();
    ASSERT_TRUE(ostrel_test::start_world_layer());
    if (first != ostrel_getAccount())
        ostrel_accountFree(first);
    corvax_prefs_set_bool(kBlistSwitch, TRUE);
    EXPECT_NEAR(opacity(blist), 0.85, 0.01);
    gtk_widget_hide(blist);
}

} // namespace

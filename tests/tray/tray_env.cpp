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
#include "tray_env.h"

#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkconn.h"
#include "gtkconv.h"
#include "gtkdocklet.h"
#include "gtkmain.h"
#include "gtknotify.h"
#include "gtksound.h"
#include "gtkprefs.h"
#include "gtkrequest.h"
#include "gtkstock.h"
#include "config.h"
#include "ostrel.h"

#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/savedstatus.h>
#include <corvax/util.h>
#include <platform/clock.h>

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include "loopback.h"
#include "world_start.h"

#include "tray_web.h"

namespace tray_test
{

// Starts the core, its GTK user interface and the world layer once for the whole test run, on a
// virtual clock, and gives the tests their tools. corvax_core_init() brings the modules up through
// core_ops before the first test, and corvax_core_quit() takes them down after the last. In
// between, world_core_account() and wipe_accounts() add and remove the member, find_by_name() and
// icon_shows() read widgets and pictures, and drain() lets the results of a change arrive. The
// constant serves both to start the core and to enable accounts, and the two uses have to agree.
const char *const kUi = "gtk-yelt";

namespace
{

// The program's start-up, of it the modules that the tray and the world layer need, in
// their order.
void ui_init()
{
    // The UI operations are registered before the modules start, and the world layer starts last,
    // on top of them.
    moxtel_stock_init();
    corvax_accounts_set_ui_ops(moxtel_accounts_get_ui_ops());
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    corvax_request_set_ui_ops(moxtel_request_get_ui_ops());
    corvax_sound_set_ui_ops(moxtel_sound_get_ui_ops());
    corvax_connections_set_ui_ops(moxtel_connections_get_ui_ops());
    moxtel_account_init();
    moxtel_connection_init();
    moxtel_blist_init();
    moxtel_conversations_init();
    moxtel_docklet_init();
    moxtel_notify_init();
    EXPECT_TRUE(ostrel_test::start_world_layer())
        << "the world layer did not start (patcher component missing?)";
}

// Takes the world layer down first, while the modules it was started after still exist. The
// docklet goes before the friends list, and connections and accounts go last.
void ui_quit()
{
    ostrel_uninit();
    moxtel_notify_uninit();
    moxtel_conversations_uninit();
    moxtel_docklet_uninit();
    moxtel_blist_uninit();
    moxtel_connection_uninit();
    moxtel_account_uninit();
}

// The slots are filled by position. The struct has static storage, so the pointer given to the
// core stays valid until it quits.
CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit,
                            nullptr,           nullptr, nullptr, nullptr};

class TrayEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        gtk_init(nullptr, nullptr);
        // The virtual clock is in place before the core starts and is removed last in TearDown, so
        // that no module sees the time source change while it runs.
        plat_clock_install_virtual(1000000);
        char *dir = g_build_filename(g_get_user_config_dir(), "Ostrel", "3296", nullptr);
        g_mkdir_with_parents(dir, 0700);
        corvax_util_set_user_dir(dir);
        g_free(dir);
        web_setup();
        if (g_getenv("TRAY_TEST_DEBUG") != nullptr)
            corvax_debug_set_enabled(TRUE);
        corvax_core_set_ui_ops(&core_ops);
        corvax_eventloop_set_ui_ops(moxtel_eventloop_get_ui_ops());
        corvax_plugins_add_search_path(OSTREL_TEST_PLUGIN_DIR);
        ASSERT_TRUE(corvax_core_init(kUi));
        ASSERT_TRUE(loopback_load());
        // The world's accounts speak the loopback protocol here.
        ostrel_set_protocol_id_for_testing(LOOPBACK_PROTOCOL_ID);
        moxtel_blist_load();
        moxtel_blist_setup_sort_methods();
        corvax_blist_show();
        corvax_blist_set_visible(FALSE);
        drain();
    }

    void TearDown() override
    {
        drain();
        corvax_core_quit();
        ostrel_set_protocol_id_for_testing(nullptr);
        web_teardown();
        plat_clock_uninstall_virtual();
    }
};

// Registration happens during static initialisation, before the tests run. gtest owns the object
// and deletes it, so it must not be deleted here.
const auto *const environment = ::testing::AddGlobalTestEnvironment(new TrayEnvironment);

// Searches depth-first for a GtkBuilder id; the first match ends the search, since further calls
// return once *found is set. A submenu isn't among its item's children, so it's followed
// separately.
void collect_named(GtkWidget *w, const char *name, GtkWidget **found)
{
    if (*found != nullptr)
        return;
    const char *n = GTK_IS_BUILDABLE(w) ? gtk_buildable_get_name(GTK_BUILDABLE(w)) : nullptr;
    if (n != nullptr && strcmp(n, name) == 0) {
        *found = w;
        return;
    }
    if (GTK_IS_CONTAINER(w)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = children; l != nullptr; l = l->next)
            collect_named(GTK_WIDGET(l->data), name, found);
        g_list_free(children);
    }
    if (GTK_IS_MENU_ITEM(w) && gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)) != nullptr)
        collect_named(gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)), name, found);
}

} // namespace

// Handles what is ready without blocking. The bound of 2000 ends the loop even if a source keeps
// becoming ready again.
void drain()
{
    for (int i = 0; i < 2000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
}

// The world account is linked to the core account before that is enabled, so the link is there
// when the sign-on happens. The result sits on the core's account list, from which wipe_accounts()
// deletes it, so callers don't free it. Without connect it isn't enabled here.
CorvaxAccount *world_core_account(const char *world_name, bool connect)
{
    // The member as the web-service stand-in knows them (tools/webworld/members.ini).
    gchar *full = g_strdup_printf("%s@%s/", world_name, ostrel_getIMServer());
    gchar *email = g_strdup_printf("%s@example.com", world_name);
    gchar *password = g_strdup_printf("%spass", world_name);
    CorvaxAccount *a = corvax_account_new(full, LOOPBACK_PROTOCOL_ID);
    corvax_account_set_password(a, password);
    corvax_account_set_remember_password(a, TRUE);
    corvax_accounts_add(a);
    OstrelAccount *world = ostrel_getAccount();
    if (world != nullptr) {
        ostrel_accountSetEmail(world, email);
        ostrel_accountSetPassword(world, password);
        ostrel_accountSetUserName(world, world_name);
        ostrel_accountSetCorvaxAccount(world, a);
    }
    g_free(full);
    g_free(email);
    g_free(password);
    if (connect)
        corvax_account_set_enabled(a, kUi, TRUE);
    drain();
    return a;
}

// The world account is detached first, or it would keep a pointer to a deleted account. Deleting
// changes the list, so the loop takes the head until none is left. The world account itself stays,
// with its e-mail, password and name.
void wipe_accounts()
{
    OstrelAccount *world = ostrel_getAccount();
    if (world != nullptr && ostrel_accountGetCorvaxAccount(world) != nullptr)
        ostrel_accountSetCorvaxAccount(world, nullptr);
    while (corvax_accounts_get_all() != nullptr)
        corvax_accounts_delete(static_cast<CorvaxAccount *>(corvax_accounts_get_all()->data));
    loopback_clear_records();
    loopback_set_login_failure(-1, nullptr);
    loopback_set_login_deferred(FALSE);
    drain();
}

void activate_status(CorvaxStatusPrimitive primitive)
{
    // A status without a title is transient, so a second call with the same primitive finds the
    // first one instead of adding another.
    CorvaxSavedStatus *s =
        corvax_savedstatus_find_transient_by_type_and_message(primitive, nullptr);
    if (s == nullptr)
        s = corvax_savedstatus_new(nullptr, primitive);
    corvax_savedstatus_activate(s);
    drain();
}

GtkWidget *find_by_name(GtkWidget *root, const char *name)
{
    GtkWidget *found = nullptr;
    if (root != nullptr)
        collect_named(root, name, &found);
    return found;
}

GtkWidget *find_toplevel(const char *title_or_name)
{
    GtkWidget *found = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr && found == nullptr; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (!gtk_widget_get_visible(w))
            continue;
        const char *title = gtk_window_get_title(GTK_WINDOW(w));
        const char *name = gtk_buildable_get_name(GTK_BUILDABLE(w));
        if ((title != nullptr && strcmp(title, title_or_name) == 0) ||
            (name != nullptr && strcmp(name, title_or_name) == 0))
            found = w;
    }
    g_list_free(tops);
    return found;
}


void destroy_message_dialogs()
{
    for (GtkWidget *d : message_dialogs())
        gtk_widget_destroy(d);
    drain();
}

// Two null pictures count as equal. Rows are compared by w * n bytes and not by rowstride, because
// the padding at a row's end may hold anything: 16 pixels of 4 channels are 64 bytes, whatever the
// stride.
bool same_pixels(GdkPixbuf *a, GdkPixbuf *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    int w = gdk_pixbuf_get_width(a), h = gdk_pixbuf_get_height(a);
    if (w != gdk_pixbuf_get_width(b) || h != gdk_pixbuf_get_height(b) ||
        gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
        return false;
    int n = gdk_pixbuf_get_n_channels(a);
    for (int y = 0; y < h; y++) {
        const guchar *ra = gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a);
        const guchar *rb = gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b);
        if (memcmp(ra, rb, static_cast<size_t>(w * n)) != 0)
            return false;
    }
    return true;
}

// A new widget has a floating reference; sinking it lets the later unref destroy the widget. The
// caller owns the returned picture, which may be null.
GdkPixbuf *render_stock(const char *stock_id)
{
    GtkWidget *image = gtk_image_new();
    g_object_ref_sink(image);
    GtkIconSize size = gtk_icon_size_from_name("moxtel-icon-size-tango-extra-small");
    GdkPixbuf *p = gtk_widget_render_icon(image, stock_id, size, nullptr);
    g_object_unref(image);
    return p;
}

// The icon's picture is borrowed, while the rendered one is released here. If both are null they
// compare as equal.
bool icon_shows(GtkStatusIcon *icon, const char *stock_id)
{
    GdkPixbuf *expected = render_stock(stock_id);
    bool same = same_pixels(gtk_status_icon_get_pixbuf(icon), expected);
    if (expected != nullptr)
        g_object_unref(expected);
    return same;
}

std::string screenshot(const std::string &name, int x, int y, int width, int height)
{
    drain();
    GdkWindow *root = gdk_get_default_root_window();
    int rw, rh;
    gdk_drawable_get_size(root, &rw, &rh);
    // The origin is pulled onto the screen before the size is cut. On a screen 1024 wide, x 1000
    // with width 270 leaves 24 pixels, while x -20 becomes 0 and keeps the full width.
    x = CLAMP(x, 0, rw - 1);
    y = CLAMP(y, 0, rh - 1);
    width = MIN(width, rw - x);
    height = MIN(height, rh - y);
    GdkPixbuf *shot =
        gdk_pixbuf_get_from_drawable(nullptr, root, nullptr, x, y, 0, 0, width, height);
    if (shot == nullptr)
        return {};
    std::string dir = std::string(OSTREL_BINARY_DIR) + "/screenshots";
    g_mkdir_with_parents(dir.c_str(), 0755);
    std::string path = dir + "/" + name + ".png";
    gboolean ok = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return ok ? path : std::string();
}

std::string screenshot_window(const std::string &name, GtkWidget *window, int margin)
{
    if (window == nullptr || window->window == nullptr)
        return {};
    gdk_display_sync(gdk_display_get_default());
    int x, y, w, h;
    gdk_window_get_origin(window->window, &x, &y);
    gdk_drawable_get_size(window->window, &w, &h);
    // The margin counts on both sides: a window of 200 by 100 with a margin of 10 gives 220 by
    // 120.
    return screenshot(name, x - margin, y - margin, w + 2 * margin, h + 2 * margin);
}

} // namespace tray_test

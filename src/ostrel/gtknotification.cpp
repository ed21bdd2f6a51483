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
#include "gtknotification.h"

#include "oaccount.h"
#include "ostrel.h"
#include "ostrel_util.h"

#include <corvax/account.h>
#include <corvax/debug.h>
#include <corvax/prefs.h>
#include <corvax/util.h>
#include <platform/clock.h>

#include <cstring>

namespace
{

constexpr const char *kCat = "ostrel";
constexpr const char *kNotifyCat = "ostrel-notify";
constexpr const char *kWorldScheme = "ostrel://";
constexpr guint64 kQuietAfterSignOnMs = 3000;
constexpr int kStayMs = 8000;
constexpr int kWidth = 230;
constexpr int kHeight = 88;
constexpr int kFrames = 40;
constexpr guint kFrameMs = 13;

struct Rect {
    int left, top, right, bottom;
};

struct NotificationInfo {
    char *playerName;
    char *activity;
    gboolean in3D;
    int timeoutInMS;
    Rect notificationWindowRect;
    Rect notificationInitialRect;
    float posDeltaX;
    float posDeltaY;
    /* 0 to 40 while sliding in, up to 80 while sliding out. */
    int frameNo;
    GtkWidget *window;
    /* The friend's world user name, which Meet in 3D needs (the alias is only shown). */
    char *meetName;
    /* The timer that drives the notice; removed with the record. */
    guint timer;
};

GHashTable *allNotifications = nullptr;
gboolean inited = FALSE;

void notification_info_free(gpointer data)
{
    auto *info = static_cast<NotificationInfo *>(data);
    if (info->timer != 0)
        plat_clock_source_remove(info->timer);
    g_free(info->playerName);
    g_free(info->activity);
    g_free(info->meetName);
    if (info->window != nullptr)
        gtk_widget_destroy(info->window);
    g_free(info);
}

/* The first monitor, and its work area (without panels) where the desktop says so. */
void monitor_rects(GdkRectangle *monitor, GdkRectangle *work)
{
    GdkScreen *screen = gdk_screen_get_default();
    gdk_screen_get_monitor_geometry(screen, 0, monitor);
    *work = *monitor;

    GdkAtom type;
    gint format = 0, length = 0;
    guchar *data = nullptr;
    if (gdk_property_get(gdk_screen_get_root_window(screen),
                         gdk_atom_intern_static_string("_NET_WORKAREA"),
                         gdk_atom_intern_static_string("CARDINAL"), 0, 4 * sizeof(long), FALSE,
                         &type, &format, &length, &data) &&
        data != nullptr && format == 32 && length >= static_cast<gint>(4 * sizeof(long))) {
        const long *v = reinterpret_cast<const long *>(data);
        GdkRectangle area = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                             static_cast<int>(v[3])};
        GdkRectangle inter;
        if (gdk_rectangle_intersect(monitor, &area, &inter))
            *work = inter;
    } else {
        // Without a window manager there is no work area, which is no fault.
        corvax_debug_info(kNotifyCat, "Calling GetMonitorInfo failed, use default rect\n");
    }
    g_free(data);
}

NotificationInfo *find_info(gpointer window)
{
    if (allNotifications == nullptr)
        return nullptr;
    return static_cast<NotificationInfo *>(g_hash_table_lookup(allNotifications, window));
}

void move_to_frame(NotificationInfo *info, int frame)
{
    int x = info->notificationInitialRect.left + static_cast<int>(frame * info->posDeltaX);
    int y = info->notificationInitialRect.top + static_cast<int>(frame * info->posDeltaY);
    gtk_window_move(GTK_WINDOW(info->window), x, y);
}

gboolean OnTimer(gpointer window)
{
    NotificationInfo *info = find_info(window);
    if (info == nullptr) {
        corvax_debug_error(kNotifyCat, "OnTimer: info not found by key %p\n", window);
        return FALSE;
    }
    if (info->frameNo < kFrames - 1) {
        info->frameNo++;
        move_to_frame(info, info->frameNo);
        return TRUE;
    }
    if (info->frameNo == kFrames - 1) {
        info->frameNo++;
        corvax_debug_misc(kNotifyCat, "OnTimer: notification window at final position, key %p\n",
                          window);
        gtk_window_move(GTK_WINDOW(info->window), info->notificationWindowRect.left,
                        info->notificationWindowRect.top);
        info->timer =
            plat_clock_timeout_add(static_cast<guint>(MAX(info->timeoutInMS, 0)), OnTimer, window);
        return FALSE;
    }
    if (info->frameNo == kFrames) {
        /* The stay is over: slide back down the way it came. */
        info->frameNo++;
        move_to_frame(info, 2 * kFrames - info->frameNo);
        info->timer = plat_clock_timeout_add(kFrameMs, OnTimer, window);
        return FALSE;
    }
    if (info->frameNo < 2 * kFrames) {
        info->frameNo++;
        move_to_frame(info, 2 * kFrames - info->frameNo);
        return TRUE;
    }
    corvax_debug_info(kNotifyCat, "OnTimer: hide and destroy notification window, key %p\n",
                      window);
    info->timer = 0;
    gtk_widget_hide(info->window);
    g_hash_table_remove(allNotifications, window);
    return FALSE;
}

void on_meet_in_3d(GtkButton *, gpointer window)
{
    NotificationInfo *info = find_info(window);
    if (info == nullptr) {
        corvax_debug_error(kNotifyCat, "MeetIn3D: info not found by key %p\n", window);
        return;
    }
    corvax_debug_info(kNotifyCat, "MeetIn3D: travel to player %s\n", info->meetName);
    ostrel_meetIn3D(info->meetName);
}

void set_label_markup(GtkWidget *label, const char *format, const char *text)
{
    gchar *markup = g_markup_printf_escaped(format, text != nullptr ? text : "");
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
}

GtkWidget *show_notice(const gchar *player_name, const gchar *meet_name, const gchar *activity,
                       gboolean in_3d, int timeout_ms)
{
    if (!inited)
        initNotification();

    GtkBuilder *builder = gtk_builder_new();
    gchar *file = g_build_filename(wcorvax_install_dir(), "notification.xml", nullptr);
    GError *error = nullptr;
    if (!gtk_builder_add_from_file(builder, file, &error)) {
        corvax_debug_warning(kNotifyCat, "notification.xml: %s\n",
                             error != nullptr ? error->message : "?");
        g_clear_error(&error);
    }
    g_free(file);
    GObject *window = gtk_builder_get_object(builder, "window");
    GObject *lbl_name = gtk_builder_get_object(builder, "lblPlayerName");
    GObject *lbl_activity = gtk_builder_get_object(builder, "lblActivity");
    GObject *btn_meet = gtk_builder_get_object(builder, "btnMeetIn3D");
    if (window == nullptr || !GTK_IS_WINDOW(window) || lbl_name == nullptr ||
        !GTK_IS_LABEL(lbl_name) || lbl_activity == nullptr || !GTK_IS_LABEL(lbl_activity) ||
        btn_meet == nullptr || !GTK_IS_BUTTON(btn_meet)) {
        corvax_debug_error(kNotifyCat,
                           "Failed creating notification window, missing or bad resource?\n");
        if (window != nullptr && GTK_IS_WIDGET(window))
            gtk_widget_destroy(GTK_WIDGET(window));
        g_object_unref(builder);
        return nullptr;
    }
    GtkWidget *win = GTK_WIDGET(window);
    /* The window outlives the builder. */
    g_object_ref(win);
    g_object_unref(builder);
    g_object_unref(win);

    widget_set_background_image(win, OSTREL_BG_STATE_NORMAL, "notification_bg.png", TRUE, FALSE);
    set_label_markup(GTK_WIDGET(lbl_name), "<span weight='800'>%s</span>", player_name);
    set_label_markup(GTK_WIDGET(lbl_activity), "<span color='#666666' size='small'>%s</span>",
                     activity);
    if (in_3d)
        g_signal_connect(btn_meet, "clicked", G_CALLBACK(on_meet_in_3d), win);
    else
        gtk_widget_hide(GTK_WIDGET(btn_meet));

    auto *info = g_new0(NotificationInfo, 1);
    info->playerName = g_strdup(player_name);
    info->activity = g_strdup(activity);
    info->meetName = g_strdup(meet_name);
    info->in3D = in_3d;
    info->timeoutInMS = timeout_ms;
    info->window = win;

    GdkRectangle mon, work;
    monitor_rects(&mon, &work);
    int right = mon.x + mon.width;
    int bottom = mon.y + mon.height;
    int work_bottom = bottom - ((mon.y + mon.height) - (work.y + work.height));
    info->notificationWindowRect = {right - kWidth, work_bottom - kHeight, right, work_bottom};
    info->notificationInitialRect = {right - kWidth, bottom, right, bottom + kHeight};
    info->posDeltaX = 0;
    info->posDeltaY = static_cast<float>(info->notificationWindowRect.top - bottom) / kFrames;

    gtk_widget_show(win);
    gtk_window_move(GTK_WINDOW(win), info->notificationInitialRect.left,
                    info->notificationInitialRect.top);
    g_hash_table_insert(allNotifications, win, info);
    info->timer = plat_clock_timeout_add(kFrameMs, OnTimer, win);
    return win;
}

/* The world user name of a buddy: its name up to the first '@'. */
gchar *buddy_user_name(CorvaxBuddy *buddy)
{
    const char *name = corvax_buddy_get_name(buddy);
    if (name == nullptr)
        return nullptr;
    const char *at = strchr(name, '@');
    return at != nullptr ? g_strndup(name, at - name) : g_strdup(name);
}

bool quiet_after_sign_on()
{
    return plat_clock_now_ms() - ostrel_getSignedOnTime() <= kQuietAfterSignOnMs;
}

const char *status_id_or_none(CorvaxStatus *status)
{
    const char *id = status != nullptr ? corvax_status_get_id(status) : nullptr;
    return id != nullptr ? id : "(none)";
}

} // namespace

extern "C" {

gboolean ostrel_checkBuddyPresence(CorvaxBuddy *buddy, gboolean *in_world, gchar **user_name,
                                   gchar **location)
{
    if (in_world != nullptr)
        *in_world = FALSE;
    if (location != nullptr)
        *location = nullptr;
    if (user_name != nullptr)
        *user_name = nullptr;
    g_return_val_if_fail(buddy != nullptr, FALSE);

    if (user_name != nullptr)
        *user_name = buddy_user_name(buddy);

    CorvaxPresence *presence = corvax_buddy_get_presence(buddy);
    if (presence == nullptr)
        return FALSE;
    CorvaxStatus *active = corvax_presence_get_active_status(presence);
    gboolean online = active != nullptr && corvax_status_is_online(active);
    if (online) {
        CorvaxStatus *tune = corvax_presence_get_status(presence, "tune");
        if (tune != nullptr) {
            const char *title = corvax_status_get_attr_string(tune, CORVAX_TUNE_TITLE);
            if (title != nullptr) {
                if (in_world != nullptr)
                    *in_world = TRUE;
                if (location != nullptr)
                    *location = g_strdup(title);
            }
        }
    }
    return online;
}

void buddySignedOnOffCallback(CorvaxBuddy *buddy, gpointer data)
{
    g_return_if_fail(buddy != nullptr);
    corvax_blist_node_set_bool(CORVAX_BLIST_NODE(buddy), "already_in_world", FALSE);
    const char *alias = corvax_buddy_get_alias(buddy);
    if (GPOINTER_TO_INT(data) == 0) {
        corvax_debug_info(kCat, "buddySignedOff: %s\n", alias != nullptr ? alias : "");
        return;
    }
    corvax_debug_info(kCat, "buddySignedOn: %s\n", alias != nullptr ? alias : "");
    if (!quiet_after_sign_on() && corvax_prefs_get_bool("/ostrel/notification/friend_online")) {
        gchar *user = buddy_user_name(buddy);
        show_notice(alias, user, "signed on", FALSE, kStayMs);
        g_free(user);
    }
}

void buddyStatusChangedCallback(CorvaxBuddy *buddy, CorvaxStatus *old_status,
                                CorvaxStatus *new_status)
{
    g_return_if_fail(buddy != nullptr);
    const char *name = corvax_buddy_get_name(buddy);
    if (name == nullptr)
        name = "";
    CorvaxAccount *account = corvax_buddy_get_account(buddy);
    if (account == nullptr) {
        corvax_debug_error(kCat, "buddyStatusChanged: %s: failed getting buddy account\n", name);
        return;
    }
    if (account != ostrel_accountGetCorvaxAccount(ostrel_getAccount())) {
        corvax_debug_info(kCat, "buddyStatusChanged: %s: not a Ostrel buddy, ignore\n", name);
        return;
    }
    corvax_debug_misc(kCat, "buddyStatusChanged: %s: old status type=%s, curr status type=%s\n",
                      name, status_id_or_none(old_status), status_id_or_none(new_status));

    if (new_status == nullptr || !corvax_status_is_online(new_status))
        return;

    CorvaxPresence *presence = corvax_buddy_get_presence(buddy);
    if (presence == nullptr ||
        !corvax_presence_is_status_primitive_active(presence, CORVAX_STATUS_TUNE)) {
        corvax_debug_info(kCat, "buddyStatusChanged: tune status not active, skip\n");
        return;
    }
    CorvaxStatus *tune = corvax_presence_get_status(presence, "tune");
    if (tune == nullptr) {
        corvax_debug_error(
            kCat, "buddyStatusChanged: tune status not found while active, something is wrong\n");
        return;
    }
    const char *url = corvax_status_get_attr_string(tune, CORVAX_TUNE_URL);
    if (url == nullptr || g_ascii_strncasecmp(url, kWorldScheme, strlen(kWorldScheme)) != 0) {
        corvax_debug_info(kCat, "buddyStatusChanged: curr tune URL are not a YEB URL, skip\n");
        return;
    }
    const char *location = corvax_status_get_attr_string(tune, CORVAX_TUNE_TITLE);
    if (location == nullptr)
        location = "";

    if (quiet_after_sign_on())
        return;

    CorvaxBlistNode *node = CORVAX_BLIST_NODE(buddy);
    const char *alias = corvax_buddy_get_alias(buddy);
    gchar *user = buddy_user_name(buddy);
    const char *zone = ostrel_accountGetZoneUrl(ostrel_getAccount());
    if (corvax_prefs_get_bool("/ostrel/notification/friend_in_zone") && zone != nullptr &&
        g_ascii_strcasecmp(zone, url) == 0) {
        corvax_blist_node_set_bool(node, "already_in_world", TRUE);
        show_notice(alias, user, location, TRUE, kStayMs);
    } else if (corvax_prefs_get_bool("/ostrel/notification/friend_in_world") &&
               !corvax_blist_node_get_bool(node, "already_in_world")) {
        corvax_blist_node_set_bool(node, "already_in_world", TRUE);
        show_notice(alias, user, location, TRUE, kStayMs);
    }
    g_free(user);
}

void initNotification(void)
{
    if (inited)
        return;
    allNotifications =
        g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, notification_info_free);
    inited = TRUE;
}

void cleanupNotification(void)
{
    if (!inited)
        return;
    GHashTable *table = allNotifications;
    allNotifications = nullptr;
    inited = FALSE;
    g_hash_table_destroy(table);
}

GtkWidget *showNotification(gpointer parent, const gchar *player_name, const gchar *activity,
                            gboolean in_3d, int timeout_ms)
{
    return show_notice(player_name, player_name, activity, in_3d, timeout_ms);
}

} // extern "C"

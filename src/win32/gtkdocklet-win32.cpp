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
#include "gtkdocklet-win32.h"

#include "MinimizeToTray.h"

#include "gtkblist.h"
#include "gtkdocklet.h"

#include <corvax/debug.h>
#include <corvax/signals.h>
#include <platform/clock.h>

#include <gio/gio.h>
#include <glib/gi18n-lib.h>

#include <cstring>

namespace
{

constexpr const char *kCat = "docklet";
// Size of the icon cache. Indices below 10 are taken by the status value itself, while 10 and 11
// stand for the two conditions that override a status, so a status equal to either would share its
// picture.
constexpr int kSlots = 12;
constexpr int kSlotConnecting = 10;
constexpr int kSlotPending = 11;
/* The hover text is bounded as on the original platform's tip buffer. */
constexpr glong kTipMaxChars = 127;
/* Balloons asked for with no (or a negative) time-out still stay this long. */
constexpr int kBalloonMinMs = 3000;
// Both limits count characters, not bytes, because bounded() measures UTF-8 text.
constexpr int kBalloonTitleMax = 64;
constexpr int kBalloonTextMax = 256;

/* The back end's own handlers are connected under this handle, never the controller's. */
char handle;

// Null whenever no tray icon exists. Create, destroy and the drawing and tooltip functions all
// test it to decide whether there is anything to do.
GtkStatusIcon *status_icon = nullptr;
// Never shown; it only lends its style to render_slot(). Create takes a reference and destroy
// gives it back.
GtkWidget *image = nullptr;
// Filled on first use by winmoxtel_tray_update_icon(), which leaves a slot null when rendering
// fails. Each entry set here owns one reference.
GdkPixbuf *cached_icons[kSlots];

// The popup drawn by this code, at most one at a time. It stays null while a balloon is shown by
// the desktop's notification service instead.
GtkWidget *balloon_window = nullptr;
guint balloon_timer = 0;
// Shared by all balloon requests under way, so one cancel stops them together. It is made on the
// first request that uses the bus and dropped in destroy, since a cancelled object would fail
// later requests too.
GCancellable *balloon_cancel = nullptr;

/* Per-state pictures by slot; slots without one show the program's mark. */
const char *slot_stock_id(int slot)
{
    // The status constants and the two extra slots share one switch, so their values have to stay
    // distinct for this to compile.
    switch (slot) {
    case CORVAX_STATUS_OFFLINE:
        return "moxtel-tray-offline";
    case CORVAX_STATUS_AVAILABLE:
        return "moxtel-tray-available";
    case CORVAX_STATUS_UNAVAILABLE:
        return "moxtel-tray-busy";
    case CORVAX_STATUS_INVISIBLE:
        return "moxtel-tray-invisible";
    case CORVAX_STATUS_AWAY:
        return "moxtel-tray-away";
    case CORVAX_STATUS_EXTENDED_AWAY:
        return "moxtel-tray-xa";
    case kSlotConnecting:
        return "moxtel-tray-connect";
    case kSlotPending:
        return "moxtel-tray-pending";
    default:
        return "moxtel-tray-ostrel";
    }
}

// Returns a new reference that the caller owns, or null if neither the slot's picture nor the
// program's mark can be rendered. Needs image to be set.
GdkPixbuf *render_slot(int slot)
{
    GtkIconSize size = gtk_icon_size_from_name("moxtel-icon-size-tango-extra-small");
    // The named size exists only once it has been registered; the menu size stands in until then.
    if (size == GTK_ICON_SIZE_INVALID)
        size = GTK_ICON_SIZE_MENU;
    const char *id = slot_stock_id(slot);
    GdkPixbuf *pixbuf = gtk_widget_render_icon(image, id, size, nullptr);
    // The comparison avoids rendering the mark a second time when it was the picture that just
    // failed. Updating id makes the message below name the last picture tried.
    if (pixbuf == nullptr && strcmp(id, "moxtel-tray-ostrel") != 0) {
        id = "moxtel-tray-ostrel";
        pixbuf = gtk_widget_render_icon(image, id, size, nullptr);
    }
    if (pixbuf == nullptr)
        corvax_debug_error(kCat, "Unable to load pixbuf for %s.\n", id);
    return pixbuf;
}

void clear_cache()
{
    // Iterates by reference so that the null is written into the array itself; a copy would leave
    // dangling pointers behind for the next update.
    for (GdkPixbuf *&p : cached_icons) {
        if (p != nullptr)
            g_object_unref(p);
        p = nullptr;
    }
}

gboolean icon_button_press(GtkStatusIcon *, GdkEventButton *event, gpointer)
{
    // GTK delivers the plain presses of a double click as well, so the event type has to be tested
    // along with the button.
    if (event->button == 1 && event->type == GDK_2BUTTON_PRESS)
        moxtel_docklet_clicked(1);
    /* A single left click does nothing, and the toolkit's own menu is not wanted. */
    return TRUE;
}

gboolean icon_button_release(GtkStatusIcon *, GdkEventButton *event, gpointer)
{
    // Middle and right clicks are reported on release, unlike the double click, which is reported
    // on press.
    if (event->button == 2 || event->button == 3)
        moxtel_docklet_clicked(event->button);
    return TRUE;
}

void icon_embedded_changed(GtkStatusIcon *icon, GParamSpec *, gpointer)
{
    // The property also changes when the icon leaves a tray, and only the arrival is passed on.
    if (gtk_status_icon_is_embedded(icon))
        moxtel_docklet_embedded();
}

void blist_hiding_cb(MoxtelBuddyList *gtkblist)
{
    if (gtkblist != nullptr && gtkblist->window != nullptr)
        MinimizeWndToTray(gtkblist->window);
}

void blist_unhiding_cb(MoxtelBuddyList *gtkblist)
{
    if (gtkblist != nullptr && gtkblist->window != nullptr)
        RestoreWndFromTray(gtkblist->window);
}

/* Balloons */

void close_balloon_window()
{
    // Removing the timer first keeps an old time-out from closing a balloon opened later.
    if (balloon_timer != 0) {
        plat_clock_source_remove(balloon_timer);
        balloon_timer = 0;
    }
    if (balloon_window != nullptr) {
        // The global is cleared before the widget is destroyed, so code that runs during
        // destruction no longer finds the dying window.
        GtkWidget *w = balloon_window;
        balloon_window = nullptr;
        gtk_widget_destroy(w);
    }
}

gboolean balloon_timeout(gpointer)
{
    // Returning FALSE already removes this source. Forgetting its id first stops
    // close_balloon_window() from removing it a second time.
    balloon_timer = 0;
    close_balloon_window();
    return FALSE;
}

gboolean balloon_clicked(GtkWidget *, GdkEventButton *, gpointer)
{
    close_balloon_window();
    return TRUE;
}

/* Cuts a peer-supplied text to max characters on a character boundary. */
gchar *bounded(const gchar *text, glong max)
{
    // Makes a copy the caller must free. Repairing the encoding first matters because the length
    // and offset functions below expect valid UTF-8, and the cut is written straight into the
    // copy. With max 64, a text of 70 characters keeps its first 64.
    gchar *valid = g_utf8_make_valid(text != nullptr ? text : "", -1);
    if (g_utf8_strlen(valid, -1) > max)
        *g_utf8_offset_to_pointer(valid, max) = '\0';
    return valid;
}

void show_balloon_window(const gchar *title, const gchar *message, int timeout_ms)
{
    // A new balloon replaces the one on screen, and its time-out starts afresh.
    close_balloon_window();

    GtkWidget *win = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_widget_set_name(win, "gtk-tooltips");
    gtk_widget_add_events(win, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(win, "button-press-event", G_CALLBACK(balloon_clicked), nullptr);

    GtkWidget *frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_OUT);
    gtk_container_add(GTK_CONTAINER(win), frame);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 4);
    gtk_container_set_border_width(GTK_CONTAINER(vbox), 8);
    gtk_container_add(GTK_CONTAINER(frame), vbox);

    GtkWidget *lbl_title = gtk_label_new(nullptr);
    // The title is escaped because the label parses it as markup; the message below goes into a
    // plain label and needs no escaping.
    gchar *markup = g_markup_printf_escaped("<b>%s</b>", title);
    gtk_label_set_markup(GTK_LABEL(lbl_title), markup);
    g_free(markup);
    gtk_misc_set_alignment(GTK_MISC(lbl_title), 0, 0.5);
    gtk_box_pack_start(GTK_BOX(vbox), lbl_title, FALSE, FALSE, 0);

    GtkWidget *lbl_text = gtk_label_new(message);
    gtk_label_set_line_wrap(GTK_LABEL(lbl_text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(lbl_text), 40);
    gtk_misc_set_alignment(GTK_MISC(lbl_text), 0, 0.5);
    gtk_box_pack_start(GTK_BOX(vbox), lbl_text, FALSE, FALSE, 0);
    gtk_widget_show_all(frame);

    GtkRequisition req;
    // The size is needed before the window appears, since the position is worked out from it. The
    // contents must therefore be shown inside the window by now, or they would not be counted.
    gtk_widget_size_request(win, &req);
    GdkScreen *screen = gdk_screen_get_default();
    int sw = gdk_screen_get_width(screen), sh = gdk_screen_get_height(screen);
    GdkRectangle area;
    int x, y;
    if (status_icon != nullptr && gtk_status_icon_is_embedded(status_icon) &&
        gtk_status_icon_get_geometry(status_icon, nullptr, &area, nullptr)) {
        // Right edges are aligned, and the balloon goes to the side of the icon with more room. On
        // a 1920x1080 screen, a 200x80 balloon for a 24x24 icon at (1800, 1056) lands at x 1624, y
        // 972; with the icon at y 0 it would sit below, at y 28.
        x = area.x + area.width - req.width;
        y = area.y > sh / 2 ? area.y - req.height - 4 : area.y + area.height + 4;
    } else {
        // Without usable icon geometry this yields the corner rectangle at the bottom of the first
        // monitor, so the balloon always goes above it.
        GetTrayWndRect(&area);
        x = area.x + area.width - req.width;
        y = area.y - req.height - 4;
    }
    // The inner MAX keeps the upper limit from turning negative when the balloon is larger than
    // the screen; it then starts at 0.
    x = CLAMP(x, 0, MAX(0, sw - req.width));
    y = CLAMP(y, 0, MAX(0, sh - req.height));
    gtk_window_move(GTK_WINDOW(win), x, y);
    gtk_widget_show(win);

    balloon_window = win;
    balloon_timer = plat_clock_timeout_add(static_cast<guint>(MAX(timeout_ms, kBalloonMinMs)),
                                           balloon_timeout, nullptr);
}

// Carries one balloon through the asynchronous steps. It owns both strings, and whichever step
// ends the chain frees it.
struct BalloonRequest {
    gchar *title;
    gchar *message;
    int timeout_ms;
};

void balloon_request_free(BalloonRequest *req)
{
    g_free(req->title);
    g_free(req->message);
    g_free(req);
}

void balloon_notify_done(GObject *source, GAsyncResult *res, gpointer data)
{
    auto *req = static_cast<BalloonRequest *>(data);
    GError *error = nullptr;
    GVariant *ret = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    // Any reply counts as shown, and the id it carries is not kept. Every failure except
    // cancellation, including a time-out of the call, falls back to the popup.
    if (ret != nullptr) {
        g_variant_unref(ret);
    } else if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        corvax_debug_info(kCat, "desktop notification failed (%s), showing a popup\n",
                          error->message);
        show_balloon_window(req->title, req->message, req->timeout_ms);
    }
    g_clear_error(&error);
    balloon_request_free(req);
}

void balloon_bus_ready(GObject *, GAsyncResult *res, gpointer data)
{
    auto *req = static_cast<BalloonRequest *>(data);
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_finish(res, &error);
    if (bus == nullptr) {
        // Cancellation means the icon was destroyed meanwhile, so no popup may follow. The request
        // is freed here in either case because no later callback will receive it.
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            show_balloon_window(req->title, req->message, req->timeout_ms);
        g_clear_error(&error);
        balloon_request_free(req);
        return;
    }
    /* Notification servers may read the body as markup. */
    gchar *body = g_markup_escape_text(req->message, -1);
    // Both containers are sent empty, but the method's signature requires them. g_variant_new()
    // consumes the builders, so they need no clearing.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // From here balloon_notify_done() owns the request. The strings are copied into the variant
    // and the call holds its own reference to the connection, which is why body and bus can be
    // released right after.
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", "Ostrel", 0u, "", req->title, body,
                                         &actions, &hints, MAX(req->timeout_ms, kBalloonMinMs)),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, balloon_cancel,
                           balloon_notify_done, req);
    g_free(body);
    g_object_unref(bus);
}

/* A session bus that exists already; never one started on demand for a balloon. */
bool session_bus_present()
{
    // Only signs of a bus are checked, not whether it answers; a failed connection later still
    // ends in the popup.
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
        return true;
    gchar *path = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    bool present = g_file_test(path, G_FILE_TEST_EXISTS);
    g_free(path);
    return present;
}

// Initialised by position, so the order must follow the member order of docklet_ui_ops.
docklet_ui_ops winmoxtel_tray_ops = {
    winmoxtel_tray_create,     winmoxtel_tray_destroy,     winmoxtel_tray_update_icon,
    winmoxtel_tray_blank_icon, winmoxtel_tray_set_tooltip, winmoxtel_tray_position_menu,
    winmoxtel_tray_balloon,
};

} // namespace

extern "C" {

void docklet_ui_init(void)
{
    clear_cache();
    moxtel_docklet_set_ui_ops(&winmoxtel_tray_ops);
}

void *winmoxtel_tray_get_handle(void)
{
    return &handle;
}

gpointer winmoxtel_get_systray_hwnd(void)
{
    return nullptr;
}

GtkStatusIcon *winmoxtel_tray_get_status_icon(void)
{
    return status_icon;
}

GtkWidget *winmoxtel_tray_get_balloon_window(void)
{
    return balloon_window;
}

void winmoxtel_tray_create(void)
{
    // A second call does nothing, which keeps the signals from being connected twice.
    if (status_icon != nullptr)
        return;
    image = gtk_image_new();
    // Takes over the floating reference, as no container will ever own this widget.
    g_object_ref_sink(image);

    status_icon = gtk_status_icon_new();
    gtk_status_icon_set_name(status_icon, "ostrel-tray");
    gtk_status_icon_set_title(status_icon, _("Ostrel"));
    gtk_status_icon_set_tooltip_text(status_icon, _("Ostrel"));
    g_signal_connect(status_icon, "button-press-event", G_CALLBACK(icon_button_press), nullptr);
    g_signal_connect(status_icon, "button-release-event", G_CALLBACK(icon_button_release), nullptr);
    g_signal_connect(status_icon, "notify::embedded", G_CALLBACK(icon_embedded_changed), nullptr);
    // Needs both image and status_icon set, and runs before the icon is made visible so that it
    // does not appear without a picture.
    winmoxtel_tray_update_icon(CORVAX_STATUS_OFFLINE, FALSE, FALSE);
    gtk_status_icon_set_visible(status_icon, TRUE);

    void *blist_handle = moxtel_blist_get_handle();
    corvax_signal_connect(blist_handle, "gtkblist-hiding", &handle,
                          CORVAX_CALLBACK(blist_hiding_cb), nullptr);
    corvax_signal_connect(blist_handle, "gtkblist-unhiding", &handle,
                          CORVAX_CALLBACK(blist_unhiding_cb), nullptr);
    corvax_debug_info(kCat, "created\n");

    /* A tray that is already there may have taken the icon at once. */
    if (gtk_status_icon_is_embedded(status_icon))
        moxtel_docklet_embedded();
}

void winmoxtel_tray_destroy(void)
{
    if (status_icon == nullptr)
        return;
    GtkStatusIcon *icon = status_icon;
    // Matches on the null user data that all three handlers were connected with. Done before
    // hiding, so that the change of embedding this causes is not reported.
    g_signal_handlers_disconnect_matched(icon, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         nullptr);
    gtk_status_icon_set_visible(icon, FALSE);
    corvax_signals_disconnect_by_handle(&handle);
    // Cleared before the controller is told, so operations it may call in return see no icon.
    // Image is still set at that point and an update could refill the cache, hence clear_cache()
    // comes after the controller's call.
    status_icon = nullptr;
    g_object_unref(icon);
    moxtel_docklet_remove();
    clear_cache();
    if (image != nullptr) {
        g_object_unref(image);
        image = nullptr;
    }
    close_balloon_window();
    /* Answers still on their way must not open popups for an icon that is gone. */
    if (balloon_cancel != nullptr) {
        g_cancellable_cancel(balloon_cancel);
        g_object_unref(balloon_cancel);
        balloon_cancel = nullptr;
    }
}

void winmoxtel_tray_update_icon(CorvaxStatusPrimitive status, gboolean connecting, gboolean pending)
{
    if (image == nullptr) {
        g_critical("%s: assertion '%s' failed", G_STRFUNC, "image != NULL");
        return;
    }
    // Connecting wins over pending, and pending over the status: with both flags set the slot is
    // 10, with pending alone it is 11, whatever the status.
    int slot = connecting ? kSlotConnecting : pending ? kSlotPending : static_cast<int>(status);
    if (slot < 0 || slot >= kSlots) {
        g_critical("%s: status %d out of range", G_STRFUNC, slot);
        return;
    }
    // A failed rendering is not remembered, so the next update for this slot tries again; the icon
    // keeps its previous picture until then.
    if (cached_icons[slot] == nullptr) {
        cached_icons[slot] = render_slot(slot);
        if (cached_icons[slot] == nullptr) {
            g_critical("%s: assertion '%s' failed", G_STRFUNC, "hicon != NULL");
            return;
        }
    }
    if (status_icon != nullptr)
        gtk_status_icon_set_from_pixbuf(status_icon, cached_icons[slot]);
}

void winmoxtel_tray_blank_icon(void)
{
    if (status_icon != nullptr)
        gtk_status_icon_set_from_pixbuf(status_icon, nullptr);
}

void winmoxtel_tray_set_tooltip(const gchar *text)
{
    if (status_icon == nullptr)
        return;
    gchar *tip = bounded(text != nullptr ? text : _("Ostrel"), kTipMaxChars);
    gtk_status_icon_set_tooltip_text(status_icon, tip);
    g_free(tip);
}

void winmoxtel_tray_position_menu(GtkMenu *menu, gint *x, gint *y, gboolean *push_in, gpointer)
{
    // An icon outside a tray has no useful place for a menu, so the pointer position is used
    // instead.
    if (status_icon != nullptr && gtk_status_icon_is_embedded(status_icon)) {
        gtk_status_icon_position_menu(menu, x, y, push_in, status_icon);
        return;
    }
    gdk_display_get_pointer(gdk_display_get_default(), nullptr, x, y, nullptr);
    *push_in = TRUE;
}

void winmoxtel_tray_balloon(const gchar *title, const gchar *message, int timeout_ms)
{
    // A missing message drops the balloon, while a missing title is accepted because bounded()
    // copes with null.
    if (message == nullptr)
        return;
    auto *req = g_new0(BalloonRequest, 1);
    req->title = bounded(title, kBalloonTitleMax);
    req->message = bounded(message, kBalloonTextMax);
    // Negative values become 0 here, and the display steps raise the result to at least 3000 ms:
    // -1 and 0 both give 3000, and 5000 stays 5000.
    req->timeout_ms = MAX(timeout_ms, 0);
    // Without a bus the popup appears before this function returns; otherwise the outcome arrives
    // later through the main loop, and the request passes to balloon_bus_ready().
    if (!session_bus_present()) {
        show_balloon_window(req->title, req->message, req->timeout_ms);
        balloon_request_free(req);
        return;
    }
    if (balloon_cancel == nullptr)
        balloon_cancel = g_cancellable_new();
    g_bus_get(G_BUS_TYPE_SESSION, balloon_cancel, balloon_bus_ready, req);
}

} // extern "C"

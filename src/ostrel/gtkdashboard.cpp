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
#include "gtkdashboard.h"

#include "config.h"
#include "gtkimagebutton.h"
#include "ostrel.h"
#include "ostrel_util.h"
#include "yebweb.h"

#include <corvax/connection.h>
#include <corvax/debug.h>
#include <corvax/prefs.h>
#include <corvax/signals.h>
#include <corvax/util.h>

namespace {

// Builds one window at a time from a GtkBuilder layout and fills it in two stages: name and
// buttons at once, numbers when two web requests answer. A single static record holds the open
// window's widgets and identity; showing fills it and the window's "destroy" handler empties it.
// Both requests carry the opening's serial number as their token, and the reply callbacks compare
// it and the account's ids with the record before they touch a label. A separate list of names
// outlives the windows and tells whether a member has had a dashboard before.
constexpr const char *kCat = "ostrel";

// The widget pointers are borrowed from the window and valid only while window is set; playerName
// is an own copy, freed in forget_dashboard. The labels and the bar are NULL when the layout lacks
// them, so their users check first.
struct DashBoardInfo {
    gchar *playerName;
    GtkWidget *window;
    GtkWidget *lblCredits;
    GtkWidget *lblRewards;
    GtkWidget *lblLevel;
    GtkWidget *progLevel;
    // Which opening, and for which member, the web replies must belong to.
    guint serial;
    int accountHandle;
    int userId;
};

// The address of this record is also the handle for the signal connections, so that
// forget_dashboard can drop them with one call.
DashBoardInfo dashboard = {};
// Not reset when a window closes: a reply to the first opening (serial 1) cannot match the second
// (serial 2), even for the same member.
guint openings = 0;
// Own copies of the names, one per name without regard to case; they stay after the window closes.
GList *displayedPlayers = nullptr;

struct PageButton {
    const char *box, *image, *normal, *pressed, *target;
};

constexpr PageButton kButtons[] = {
    {"btnHome", "imageButtonHome", "dash_home_btn.png", "dash_home_btn_pressed.png", "home"},
    {"btnCredits", "imageButtonCredits", "dash_buycredits_btn.png", "dash_buycredits_btn_pressed.png", "buycredits"},
    {"btnShop", "imageButtonShop", "dash_shop_btn.png", "dash_shop_btn_pressed.png", "shop"},
    {"btnGames", "imageButtonGames", "dash_games_btn.png", "dash_games_btn_pressed.png", "games"},
    {"btnComm", "imageButtonComm", "dash_communities_btn.png", "dash_communities_btn_pressed.png", "communities"},
    {"btnFriends", "imageButtonFriends", "dash_friends_btn.png", "dash_friends_btn_pressed.png", "friends"},
};

// A missing name equals nothing, not even another missing one, so a dashboard without a name is
// rebuilt instead of raised.
bool same_name(const gchar *a, const gchar *b)
{
    return a != nullptr && b != nullptr && g_ascii_strcasecmp(a, b) == 0;
}

bool displayed(const gchar *name)
{
    for (GList *l = displayedPlayers; l != nullptr; l = l->next)
        if (same_name(static_cast<const gchar *>(l->data), name))
            return true;
    return false;
}

// Gives NULL both for an unknown id and for a widget of another type, so one check is enough
// before a cast.
GtkWidget *widget_of(GtkBuilder *builder, const char *id, GType type)
{
    GObject *obj = gtk_builder_get_object(builder, id);
    return obj != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(obj, type) ? GTK_WIDGET(obj) : nullptr;
}

// data is the target word from kButtons, a literal that outlives the window; for the shop button
// the page is OSTREL_PAGE_GOTO followed by "shop".
void page_button_clicked(GtkWidget *, gpointer data)
{
    const auto *target = static_cast<const gchar *>(data);
    corvax_debug_info(kCat, "%s button clicked\n", target);
    gchar *page = g_strconcat(OSTREL_PAGE_GOTO, target, nullptr);
    launch_ostrel_uri(ostrel_getGameId(), page);
    g_free(page);
}

// Called once the window is going, whoever closes it.
void forget_dashboard(GtkWidget *, gpointer)
{
    // Without this each opening would leave one more signed_off connection behind.
    corvax_signals_disconnect_by_handle(&dashboard);
    corvax_prefs_disconnect_by_handle(&dashboard);
    g_free(dashboard.playerName);
    dashboard = {};
}

void signed_off(CorvaxConnection *, gpointer) { ostrel_hideDashboard(); }

// The reply belongs to the open dashboard and to the member it was opened for.
bool reply_is_current(gpointer data)
{
    // The account is fetched anew for each reply, because the member may have changed since the
    // request went out.
    OstrelAccount *world = ostrel_getAccount();
    return dashboard.window != nullptr && GPOINTER_TO_UINT(data) == dashboard.serial && world != nullptr &&
           ostrel_accountGetHandle(world) == dashboard.accountHandle &&
           ostrel_accountGetUserId(world) == dashboard.userId;
}

// format must hold exactly one %d and be valid Pango markup; an integer needs no escaping.
void set_number_label(GtkWidget *label, const char *format, int value)
{
    gchar *markup = g_strdup_printf(format, value);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
}

void balance_result(int result, gpointer record, gpointer data)
{
    auto *rec = static_cast<UserBalanceRecord *>(record);
    // A late reply for an earlier member or a closed window is dropped, as it should be.
    bool current = reply_is_current(data);
    if (result != 0 || rec == nullptr || !current) {
        // A failure for the open dashboard is a warning; a reply that merely came too late is only
        // informative.
        corvax_debug(current ? CORVAX_DEBUG_WARNING : CORVAX_DEBUG_INFO, kCat, "User balances not updated\n");
        return;
    }
    corvax_debug_info(kCat, "User balance: %d credits, %d rewards\n", rec->credits, rec->rewards);
    constexpr const char *kFormat = "<span foreground='#eeeeee' font_desc='8'>%d</span>    ";
    if (dashboard.lblCredits != nullptr)
        set_number_label(dashboard.lblCredits, kFormat, rec->credits);
    else
        corvax_debug_warning(kCat, "User credit balances not updated\n");
    if (dashboard.lblRewards != nullptr)
        set_number_label(dashboard.lblRewards, kFormat, rec->rewards);
    else
        corvax_debug_warning(kCat, "User reward balances not updated\n");
}

// Level and progress are updated independently, so a layout that lacks one widget still shows the
// other value.
void fame_result(int result, gpointer record, gpointer data)
{
    auto *rec = static_cast<FameInfoRecord *>(record);
    bool current = reply_is_current(data);
    if (result != 0 || rec == nullptr || !current) {
        corvax_debug(current ? CORVAX_DEBUG_WARNING : CORVAX_DEBUG_INFO, kCat, "User world fame not updated\n");
        return;
    }
    corvax_debug_info(kCat, "User fame: level# %d, progress: %02d\n", rec->levelId, rec->progToNextLevel);
    if (dashboard.lblLevel != nullptr)
        set_number_label(dashboard.lblLevel, "<span foreground='#aaaaaa' font_desc='8'>Level #%d </span>",
                         rec->levelId);
    else
        corvax_debug_warning(kCat, "User world fame level not updated\n");
    // The bar takes a fraction from 0 to 1: a progress of 37 gives 0.37, while 140 is cut to 1.0
    // and -5 to 0.
    if (dashboard.progLevel != nullptr)
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(dashboard.progLevel),
                                      CLAMP(rec->progToNextLevel, 0, 100) / 100.0);
    else
        corvax_debug_warning(kCat, "User world fame leveling progress not updated\n");
}

} // namespace

extern "C" {

void ostrel_showDashboard(OstrelAccount *account)
{
    const gchar *name = ostrel_accountGetUserName(account);
    if (dashboard.window != nullptr) {
        if (same_name(dashboard.playerName, name)) {
            bring_window_to_front(dashboard.window);
            return;
        }
        // Destroying the window runs forget_dashboard at once, so the record is empty before it is
        // filled for the other member.
        ostrel_hideDashboard();
    }

    gtk_image_button_register_signal();
    GtkBuilder *builder = gtk_builder_new();
    gchar *file = g_build_filename(wcorvax_install_dir(), "dashboard.xml", nullptr);
    GError *error = nullptr;
    // A load error is only logged here; the missing window found below ends the opening.
    if (!gtk_builder_add_from_file(builder, file, &error)) {
        corvax_debug_warning(kCat, "dashboard.xml: %s\n", error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
    }
    g_free(file);
    GtkWidget *window = widget_of(builder, "window", GTK_TYPE_WINDOW);
    if (window == nullptr) {
        corvax_debug_error(kCat, "Dash board instantiation failed, missing dashboard.xml?\n");
        g_object_unref(builder);
        return;
    }
    dashboard.window = window;
    dashboard.lblCredits = widget_of(builder, "lblCredits", GTK_TYPE_LABEL);
    dashboard.lblRewards = widget_of(builder, "lblRewards", GTK_TYPE_LABEL);
    dashboard.lblLevel = widget_of(builder, "lblLevel", GTK_TYPE_LABEL);
    dashboard.progLevel = widget_of(builder, "progLevel", GTK_TYPE_PROGRESS_BAR);
    widget_set_background_image(window, OSTREL_BG_STATE_NORMAL, "dash_bg.png", FALSE, FALSE);

    for (const PageButton &b : kButtons) {
        GtkWidget *box = widget_of(builder, b.box, GTK_TYPE_EVENT_BOX);
        GtkWidget *image = widget_of(builder, b.image, GTK_TYPE_IMAGE);
        // An incomplete pair costs only this button; the rest of the window is still set up.
        if (box == nullptr || image == nullptr) {
            corvax_debug_warning(kCat, "Widget missing from xml: %s or %s\n", b.box, b.image);
            continue;
        }
        // The normal picture also serves as hover and disabled picture. No callback is passed,
        // since the click signal is connected below with the page as its data.
        gtk_image_button_set_from_existing(box, image, b.normal, b.normal, b.pressed, b.normal, nullptr, nullptr);
        g_signal_connect(box, "image-button-clicked", G_CALLBACK(page_button_clicked),
                         const_cast<gchar *>(b.target));
    }

    GtkWidget *player = widget_of(builder, "lblPlayerName", GTK_TYPE_LABEL);
    if (name != nullptr) {
        if (player != nullptr) {
            // The name becomes part of markup, where a bare & or < would make the text invalid and
            // leave the label without the name.
            gchar *escaped = g_markup_escape_text(name, -1);
            gchar *markup = g_strdup_printf("<span foreground='#ffffff' weight='800'><b>%s</b></span>", escaped);
            gtk_label_set_markup(GTK_LABEL(player), markup);
            g_free(markup);
            g_free(escaped);
        }
        dashboard.playerName = g_strdup(name);
        if (!displayed(name))
            displayedPlayers = g_list_append(displayedPlayers, g_strdup(name));
    } else if (player != nullptr) {
        gtk_label_set_text(GTK_LABEL(player), "");
    }
    if (player == nullptr)
        corvax_debug_warning(kCat, "Widget missing from xml: %s\n", "lblPlayerName");
    // GTK keeps a toplevel window alive until it is destroyed, and the window holds its children,
    // so the stored pointers outlast the builder.
    g_object_unref(builder);

    g_signal_connect(window, "destroy", G_CALLBACK(forget_dashboard), nullptr);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_widget_show(window);
    bring_window_to_front(window);

    corvax_signal_connect(corvax_connections_get_handle(), "signed-off", &dashboard, CORVAX_CALLBACK(signed_off),
                          nullptr);

    // The identity must be in place before the requests go out, and it must follow the hiding of
    // an earlier window, which zeroes the record.
    dashboard.serial = ++openings;
    dashboard.accountHandle = ostrel_accountGetHandle(account);
    dashboard.userId = ostrel_accountGetUserId(account);
    gpointer token = GUINT_TO_POINTER(dashboard.serial);
    ostrel_requestUserBalance(dashboard.userId, balance_result, nullptr, token);
    ostrel_requestFameInfo(dashboard.userId, fame_result, nullptr, token);
}

void ostrel_hideDashboard(void)
{
    // The window's "destroy" clears the record.
    if (dashboard.window != nullptr)
        gtk_widget_destroy(dashboard.window);
}

// Asks the list of names and not the open window, so the answer stays TRUE after the dashboard is
// closed.
gboolean ostrel_dashboardAlreadyDisplayed(OstrelAccount *account)
{
    const gchar *name = ostrel_accountGetUserName(account);
    return name == nullptr || displayed(name);
}

GtkWidget *ostrel_getDashboardWindow(void) { return dashboard.window; }

} // extern "C"

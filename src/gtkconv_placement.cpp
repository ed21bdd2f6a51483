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
/* Where a new pane goes, saving window positions and sizes, dragging tabs within and between
 * windows with arrow hints, and what is dropped on a pane. */

#include "gtkconv-private.h"

#include <glib/gi18n-lib.h>

#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/signals.h>

#include "gtkdnd-hints.h"
#include "gtkutils.h"

#include <cstring>

namespace {

// Keeps a registry of placement functions, and routes each new pane through
// moxtel_conv_placement_place to the chosen one, or to a window of its own when none is set.
// Configure handlers write window geometry into preferences, and the placement by type reads it
// back for a new window. A tab drag is a small state machine held in the window: press arms it,
// the first motion or leave event outside the pressed tab starts it, and release moves the pane.
// Motion and release share drop_target, so the arrows and the drop agree on the spot. Drops on a
// pane become chat invitations, IM panes or file transfers.
struct ConvPlacementData {
    char *id;
    char *name;
    MoxtelConvPlacementFunc fnc;
};

// Owns its entries and their two strings. An empty list is what tells ensure_default_funcs to
// register the built-in placements.
GList *conv_placement_fncs = nullptr;
// Null means that every new pane gets its own window. That is the state while the tabs preference
// is off, and also after the current function has been removed.
MoxtelConvPlacementFunc place_conv = nullptr;
// Created when the first drag starts and kept for later drags.
GdkCursor *drag_cursor = nullptr;

/* ---- Saving position and size ---- */

bool lies_on_screen(GtkWidget *w, GdkEventConfigure *event, int *x, int *y)
{
    // A maximized window is skipped so that its size does not replace the normal one in the
    // preferences. On this return x and y are left unset, so callers must test the result before
    // using them.
    if (!GTK_WIDGET_VISIBLE(w) || w->window == nullptr ||
        (gdk_window_get_state(w->window) & GDK_WINDOW_STATE_MAXIMIZED))
        return false;
    // The position is asked of GTK because this form can be handed back to gtk_window_move, while
    // the size comes from the event.
    gtk_window_get_position(GTK_WINDOW(w), x, y);
    GdkScreen *screen = gtk_widget_get_screen(w);
    // Part of the window is enough. With x = -300 and a width of 400 the right edge is at 100 and
    // passes; with x = -500 it is at -100 and nothing is saved.
    return *x + event->width >= 0 && *y + event->height >= 0 && *x <= gdk_screen_get_width(screen) &&
           *y <= gdk_screen_get_height(screen);
}

// Any type other than chat is stored under the IM keys. The four leaf names must match those in
// set_position_from, or saved geometry will not be found again.
void save_position(CorvaxConversationType type, int x, int y, int width, int height)
{
    const char *prefix = type == CORVAX_CONV_TYPE_CHAT ? "/moxtel/conversations/chat"
                                                      : "/moxtel/conversations/im";
    const char *leaves[] = {"x", "y", "width", "height"};
    int values[] = {x, y, width, height};
    for (int i = 0; i < 4; i++) {
        char *path = g_strdup_printf("%s/%s", prefix, leaves[i]);
        corvax_prefs_set_int(path, values[i]);
        g_free(path);
    }
}

/* Saved by the pane's own type, while every conversation of the pane is of it. */
gboolean configure_type_cb(GtkWidget *w, GdkEventConfigure *event, MoxtelConversation *gtkconv)
{
    // FALSE is returned on every path, so GTK still does its own handling of the configure event.
    int x, y;
    if (!lies_on_screen(w, event, &x, &y))
        return FALSE;
    CorvaxConversationType type = corvax_conversation_get_type(gtkconv->active_conv);
    // A single conversation of another type in the pane stops the save, since the size would then
    // belong to neither kind alone.
    for (GList *l = gtkconv->convs; l != nullptr; l = l->next)
        if (corvax_conversation_get_type(static_cast<CorvaxConversation *>(l->data)) != type)
            return FALSE;
    save_position(type, x, y, event->width, event->height);
    return FALSE;
}

/* ---- Placements ---- */

void conv_placement_new_window(MoxtelConversation *gtkconv)
{
    MoxtelWindow *win =
        moxtel_conv_window_new_with_type(corvax_conversation_get_type(gtkconv->active_conv));
    // Connected before the window is shown, so the configure events that showing it causes are
    // seen too.
    g_signal_connect(win->window, "configure_event", G_CALLBACK(moxtel_conv_configure_cb), nullptr);
    moxtel_conv_window_add_gtkconv(win, gtkconv);
    moxtel_conv_window_show(win);
}

// Takes the tail of the window list whatever that window holds, so IMs and chats mix here. A
// window is made only when the list is empty.
void conv_placement_last_created_win(MoxtelConversation *gtkconv)
{
    GList *last = g_list_last(moxtel_conv_windows_get_list());
    if (last != nullptr) {
        moxtel_conv_window_add_gtkconv(static_cast<MoxtelWindow *>(last->data), gtkconv);
        return;
    }
    MoxtelWindow *win = moxtel_conv_window_new();
    g_signal_connect(win->window, "configure_event", G_CALLBACK(moxtel_conv_configure_cb), nullptr);
    moxtel_conv_window_add_gtkconv(win, gtkconv);
    moxtel_conv_window_show(win);
}

// Reads the values in the order x, y, width, height, which is the order in which they are passed
// on.
void set_position_from(MoxtelWindow *win, const char *prefix)
{
    int v[4];
    const char *leaves[] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; i++) {
        char *path = g_strdup_printf("%s/%s", prefix, leaves[i]);
        v[i] = corvax_prefs_get_int(path);
        g_free(path);
    }
    moxtel_conv_set_position_size(win, v[0], v[1], v[2], v[3]);
}

// Like the last-window placement, but looks only for a window of the conversation's own type, and
// gives a new window the geometry saved for that type.
void conv_placement_last_created_win_type(MoxtelConversation *gtkconv)
{
    CorvaxConversationType type = corvax_conversation_get_type(gtkconv->active_conv);
    MoxtelWindow *win = moxtel_conv_window_last_with_type(type);
    if (win != nullptr) {
        moxtel_conv_window_add_gtkconv(win, gtkconv);
        return;
    }
    win = moxtel_conv_window_new();
    // A chat width of 0 is taken as no saved chat geometry, so the first chat window borrows the
    // IM values. With a stored width of 640 the chat keys are used instead.
    if (type == CORVAX_CONV_TYPE_IM ||
        corvax_prefs_get_int("/moxtel/conversations/chat/width") == 0)
        set_position_from(win, "/moxtel/conversations/im");
    else
        set_position_from(win, "/moxtel/conversations/chat");
    moxtel_conv_window_add_gtkconv(win, gtkconv);
    moxtel_conv_window_show(win);
    g_signal_connect(win->window, "configure_event", G_CALLBACK(configure_type_cb), gtkconv);
}

// Null means that the buddy or chat is not in the list. conv_placement_by_group compares the
// results directly, null included.
CorvaxGroup *conversation_group(CorvaxConversation *conv)
{
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    const char *name = corvax_conversation_get_name(conv);
    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM) {
        CorvaxBuddy *b = corvax_find_buddy(account, name);
        return b != nullptr ? corvax_buddy_get_group(b) : nullptr;
    }
    CorvaxChat *c = corvax_blist_find_chat(account, name);
    return c != nullptr ? corvax_chat_get_group(c) : nullptr;
}

// Tries windows in list order and the panes within each, and joins the window of the first match.
// Only the active conversation of a pane is tested. On false the pane has not been placed, and the
// caller has to do it.
template <typename Match> bool place_with(MoxtelConversation *gtkconv, Match match)
{
    for (GList *w = moxtel_conv_windows_get_list(); w != nullptr; w = w->next) {
        auto *win = static_cast<MoxtelWindow *>(w->data);
        for (GList *p = win->gtkconvs; p != nullptr; p = p->next)
            if (match(static_cast<MoxtelConversation *>(p->data)->active_conv)) {
                moxtel_conv_window_add_gtkconv(win, gtkconv);
                return true;
            }
    }
    return false;
}

// Two conversations without a group both yield null and count as equal, so people and chats
// outside the list gather in one window.
void conv_placement_by_group(MoxtelConversation *gtkconv)
{
    CorvaxGroup *group = conversation_group(gtkconv->active_conv);
    if (!place_with(gtkconv, [&](CorvaxConversation *c) { return conversation_group(c) == group; }))
        conv_placement_new_window(gtkconv);
}

// Accounts are compared by pointer, so two accounts on the same protocol still get separate
// windows.
void conv_placement_by_account(MoxtelConversation *gtkconv)
{
    CorvaxAccount *account = corvax_conversation_get_account(gtkconv->active_conv);
    if (!place_with(gtkconv,
                    [&](CorvaxConversation *c) { return corvax_conversation_get_account(c) == account; }))
        conv_placement_new_window(gtkconv);
}

// The first entry with the id wins, so a later registration under the same id stays hidden until
// the earlier one is removed. The id must not be null.
ConvPlacementData *get_conv_placement_data(const char *id)
{
    for (GList *l = conv_placement_fncs; l != nullptr; l = l->next) {
        auto *data = static_cast<ConvPlacementData *>(l->data);
        if (strcmp(data->id, id) == 0)
            return data;
    }
    return nullptr;
}

// Copies both strings, so the caller keeps its own. Duplicate ids are not rejected, and the append
// keeps registration order for the options list.
void add_conv_placement_fnc(const char *id, const char *name, MoxtelConvPlacementFunc fnc)
{
    auto *data = g_new(ConvPlacementData, 1);
    data->id = g_strdup(id);
    data->name = g_strdup(name);
    data->fnc = fnc;
    conv_placement_fncs = g_list_append(conv_placement_fncs, data);
}

void ensure_default_funcs()
{
    // Public functions can call this freely, since it does nothing once the list has an entry. The
    // names are translated at the moment of registration.
    if (conv_placement_fncs != nullptr)
        return;
    add_conv_placement_fnc("last", _("Last created window"), conv_placement_last_created_win);
    add_conv_placement_fnc("im_chat", _("Separate IM and Chat windows"),
                           conv_placement_last_created_win_type);
    add_conv_placement_fnc("new", _("New window"), conv_placement_new_window);
    add_conv_placement_fnc("group", _("By group"), conv_placement_by_group);
    add_conv_placement_fnc("account", _("By account"), conv_placement_by_account);
}

/* ---- Tab dragging ---- */

bool tabs_horizontal(MoxtelWindow *win)
{
    GtkPositionType pos = gtk_notebook_get_tab_pos(GTK_NOTEBOOK(win->notebook));
    // Tabs at the top or bottom run along x; tabs at the sides run along y.
    return pos == GTK_POS_TOP || pos == GTK_POS_BOTTOM;
}

// Returns null for an index past the end, but GTK reads a negative index as the last page, so
// callers that care must check for it first.
GtkWidget *tab_widget(MoxtelWindow *win, int index)
{
    GtkNotebook *nb = GTK_NOTEBOOK(win->notebook);
    GtkWidget *page = gtk_notebook_get_nth_page(nb, index);
    return page != nullptr ? gtk_notebook_get_tab_label(nb, page) : nullptr;
}

/* The tab's rectangle in screen coordinates. */
bool tab_rect(MoxtelWindow *win, int index, int *x1, int *y1, int *x2, int *y2)
{
    GtkWidget *tab = tab_widget(win, index);
    if (tab == nullptr || win->notebook->window == nullptr)
        return false;
    int ox, oy;
    // Allocations are relative to this window, so its origin turns them into screen coordinates.
    // An origin of 100 with a tab at 40 and 80 wide gives 140 to 220. The results are written only
    // on success.
    gdk_window_get_origin(win->notebook->window, &ox, &oy);
    *x1 = ox + tab->allocation.x;
    *y1 = oy + tab->allocation.y;
    *x2 = *x1 + tab->allocation.width;
    *y2 = *y1 + tab->allocation.height;
    return true;
}

/* Where a tab dropped at the pointer goes in dest, and the widget the arrows point at. */
int drop_target(MoxtelWindow *dest, MoxtelWindow *source, int x, int y, gboolean *after,
                GtkWidget **anchor)
{
    // With visible tabs the tab under the pointer decides. Within one window the index is already
    // the final position, so no shift to the right is wanted and after is cleared.
    if (gtk_notebook_get_show_tabs(GTK_NOTEBOOK(dest->notebook))) {
        int index = moxtel_conv_get_tab_at_xy(dest, x, y, after);
        if (dest == source)
            *after = FALSE;
        MoxtelConversation *c = moxtel_conv_window_get_gtkconv_at_index(dest, index);
        *anchor = c != nullptr ? c->tabby : nullptr;
        return index;
    }
    *after = FALSE;
    // Without visible tabs there is no tab to aim at, so the half of the active pane's info area
    // under the pointer decides. With its left edge at 210 on screen and a width of 300, an x
    // above 360 means after. The arrows are anchored to the first pane.
    MoxtelConversation *active = moxtel_conv_window_get_active_gtkconv(dest);
    if (active != nullptr && active->infopane_hbox != nullptr && active->infopane_hbox->window != nullptr) {
        int ox, oy;
        gdk_window_get_origin(active->infopane_hbox->window, &ox, &oy);
        GtkAllocation &a = active->infopane_hbox->allocation;
        *after = x > ox + a.x + a.width / 2;
    }
    MoxtelConversation *first = moxtel_conv_window_get_gtkconv_at_index(dest, 0);
    *anchor = first != nullptr ? first->infopane_hbox : nullptr;
    return 0;
}

gboolean notebook_motion_cb(GtkWidget *, GdkEventMotion *event, MoxtelWindow *win)
{
    if (win->in_predrag) {
        // Inside the pressed tab's rectangle, borders included, the press still counts as a plain
        // click.
        if (event->x_root >= win->drag_min_x && event->x_root <= win->drag_max_x &&
            event->y_root >= win->drag_min_y && event->y_root <= win->drag_max_y)
            return FALSE;
        // The pointer has left the tab, so the drag begins. From here on the leave handler has no
        // more work, as its only purpose is to get past this point.
        win->in_predrag = FALSE;
        win->in_drag = TRUE;
        if (win->drag_leave_signal != 0) {
            g_signal_handler_disconnect(win->notebook, gulong(win->drag_leave_signal));
            win->drag_leave_signal = 0;
        }
        if (drag_cursor == nullptr)
            drag_cursor = gdk_cursor_new(GDK_FLEUR);
        gtk_grab_add(win->notebook);
        // The GTK grab sends events to the notebook rather than to other widgets, and the pointer
        // grab keeps them coming outside the window. moxtel_conv_notebook_release_cb undoes both.
        gdk_pointer_grab(win->notebook->window, FALSE,
                         GdkEventMask(GDK_BUTTON1_MOTION_MASK | GDK_BUTTON_RELEASE_MASK), nullptr,
                         drag_cursor, gtk_get_current_event_time());
        return TRUE;
    }
    if (!win->in_drag)
        return FALSE;
    int x = int(event->x_root), y = int(event->y_root);
    MoxtelWindow *dest = moxtel_conv_window_get_at_xy(x, y);
    // Outside the conversation windows, or over the source window with its tabs hidden, there is
    // no place to point at, so old arrows are removed.
    if (dest == nullptr || (dest == win && !gtk_notebook_get_show_tabs(GTK_NOTEBOOK(dest->notebook)))) {
        dnd_hints_hide_all();
        return TRUE;
    }
    gboolean to_right = FALSE;
    GtkWidget *anchor = nullptr;
    int index = drop_target(dest, win, x, y, &to_right, &anchor);
    if (anchor == nullptr) {
        dnd_hints_hide_all();
        return TRUE;
    }
    // Moving rightwards within a window puts the tab after the one it covers: tab 1 dropped on tab
    // 3 ends at index 3, to the right of the old tab 3. Moving left puts it before. In another
    // window the half of the tab under the pointer decides.
    bool after = (dest == win && win->drag_tab < index) || to_right;
    // The two arrows face each other across the tab strip, at the edge where the tab would go in.
    if (tabs_horizontal(dest)) {
        DndHintPosition side = after ? HINT_POSITION_RIGHT : HINT_POSITION_LEFT;
        dnd_hints_show_relative(HINT_ARROW_DOWN, anchor, side, HINT_POSITION_TOP);
        dnd_hints_show_relative(HINT_ARROW_UP, anchor, side, HINT_POSITION_BOTTOM);
    } else {
        DndHintPosition edge = after ? HINT_POSITION_BOTTOM : HINT_POSITION_TOP;
        dnd_hints_show_relative(HINT_ARROW_RIGHT, anchor, HINT_POSITION_LEFT, edge);
        dnd_hints_show_relative(HINT_ARROW_LEFT, anchor, HINT_POSITION_RIGHT, edge);
    }
    return TRUE;
}

// Catches a pointer that leaves the notebook before a motion event has been seen outside the tab.
// Only the root coordinates are filled in because notebook_motion_cb reads nothing else from the
// event.
gboolean notebook_leave_cb(GtkWidget *w, GdkEventCrossing *event, MoxtelWindow *win)
{
    if (!win->in_predrag)
        return FALSE;
    GdkEventMotion motion = {};
    motion.x_root = event->x_root;
    motion.y_root = event->y_root;
    return notebook_motion_cb(w, &motion, win);
}

/* Is a node still one of the friends list's? The drop carries its address. */
bool blist_has_node(CorvaxBlistNode *node)
{
    // Only addresses are compared, so the node that came with the drop is not read until it has
    // been found in the list.
    for (CorvaxBlistNode *n = corvax_blist_get_root(); n != nullptr; n = corvax_blist_node_next(n, TRUE))
        if (n == node)
            return true;
    return false;
}

// The two accounts need not be the same, only of the same protocol. The protocol must also offer
// chat_invite, which makes a false result the normal answer for IMs.
bool can_invite(CorvaxConversation *chat, CorvaxAccount *account)
{
    CorvaxPluginProtocolInfo *info = moxtel_conv_protocol_info(chat);
    CorvaxAccount *chat_account = corvax_conversation_get_account(chat);
    return corvax_conversation_get_type(chat) == CORVAX_CONV_TYPE_CHAT && info != nullptr &&
           info->chat_invite != nullptr && chat_account != nullptr && account != nullptr &&
           g_strcmp0(corvax_account_get_protocol_id(chat_account),
                     corvax_account_get_protocol_id(account)) == 0;
}

/* Finds or makes the IM and moves its pane into win. */
MoxtelConversation *bring_im(MoxtelWindow *win, CorvaxAccount *account, const char *name)
{
    CorvaxConversation *conv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, name, account);
    if (conv == nullptr)
        conv = corvax_conversation_new(CORVAX_CONV_TYPE_IM, account, name);
    // A conversation can be without a pane, and then null is returned and win is unchanged.
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (gtkconv == nullptr)
        return nullptr;
    if (gtkconv->win != win) {
        // The pane must leave its old window before it joins the new one. A pane already in win is
        // not moved.
        if (gtkconv->win != nullptr)
            moxtel_conv_window_remove_gtkconv(gtkconv->win, gtkconv);
        moxtel_conv_window_add_gtkconv(win, gtkconv);
    }
    return gtkconv;
}

// These numbers come back as the info argument of moxtel_conv_dnd_recv, which is how it knows the
// kind of data dropped.
enum DropInfo {
    DROP_URI = 0,
    DROP_HTML = 1,
    DROP_UTF8 = 2,
    DROP_COMPOUND = 3,
    DROP_STRING = 4,
    DROP_TEXT = 5,
    // The data is a pointer rather than text, which makes sense only within this process; hence
    // the same-application flag in the target table.
    DROP_BLIST_NODE = 6,
    DROP_IM_CONTACT = 7
};

const GtkTargetEntry kDropTargets[] = {
    {(gchar *)"text/uri-list", 0, DROP_URI},
    {(gchar *)"_NETSCAPE_URL", 0, DROP_URI},
    {(gchar *)"text/html", 0, DROP_HTML},
    {(gchar *)"x-url/ftp", 0, DROP_URI},
    {(gchar *)"x-url/http", 0, DROP_URI},
    {(gchar *)"UTF8_STRING", 0, DROP_UTF8},
    {(gchar *)"COMPOUND_TEXT", 0, DROP_COMPOUND},
    {(gchar *)"STRING", 0, DROP_STRING},
    {(gchar *)"text/plain", 0, DROP_TEXT},
    {(gchar *)"TEXT", 0, DROP_TEXT},
    {(gchar *)"CORVAX_BLIST_NODE", GTK_TARGET_SAME_APP, DROP_BLIST_NODE},
    {(gchar *)"application/x-im-contact", 0, DROP_IM_CONTACT},
};

} // namespace

/* ---- Internal ---- */

const GtkTargetEntry *moxtel_conv_drop_targets(int *count)
{
    *count = G_N_ELEMENTS(kDropTargets);
    // The table is static, so callers must not free it.
    return kDropTargets;
}

gboolean moxtel_conv_configure_cb(GtkWidget *w, GdkEventConfigure *event, gpointer)
{
    int x, y;
    if (!lies_on_screen(w, event, &x, &y))
        return FALSE;
    // A window without this data yields 0. The next step maps everything that is not a chat to IM,
    // so such a window is saved under the IM keys.
    auto type = CorvaxConversationType(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "conv-type")));
    save_position(type == CORVAX_CONV_TYPE_CHAT ? CORVAX_CONV_TYPE_CHAT : CORVAX_CONV_TYPE_IM, x, y,
                  event->width, event->height);
    return FALSE;
}

void moxtel_conv_placement_pref_cb(const char *, CorvaxPrefType, gconstpointer, gpointer)
{
    // The arguments are ignored and the preference is read afresh, which lets
    // moxtel_conv_tabs_pref_cb call this directly. An unknown id leaves the current placement as
    // it was.
    const char *id = corvax_prefs_get_string("/moxtel/conversations/placement");
    MoxtelConvPlacementFunc fnc = id != nullptr ? moxtel_conv_placement_get_fnc(id) : nullptr;
    if (fnc != nullptr)
        moxtel_conv_placement_set_current_func(fnc);
}

void moxtel_conv_tabs_pref_cb(const char *, CorvaxPrefType, gconstpointer, gpointer)
{
    // Switching tabs off clears the placement, so later panes get their own windows. Switching
    // them on again restores the one named in the preferences.
    if (!corvax_prefs_get_bool("/moxtel/conversations/tabs")) {
        place_conv = nullptr;
        return;
    }
    moxtel_conv_placement_pref_cb(nullptr, CORVAX_PREF_STRING, nullptr, nullptr);
}

gboolean moxtel_conv_notebook_press_cb(GtkWidget *widget, GdkEventButton *event, MoxtelWindow *win)
{
    // Double and triple clicks arrive as further event types and must not arm a second drag.
    if (event->type != GDK_BUTTON_PRESS)
        return FALSE;
    if (event->button == 1 && win->in_drag) {
        corvax_debug_warning(MOXTEL_CONV_CAT, "Already in the middle of a window drag at tab_press_cb\n");
        return TRUE;
    }
    if (event->button != 1 && event->button != 2)
        return FALSE;
    int x = int(event->x_root), y = int(event->y_root);
    int index = moxtel_conv_get_tab_at_xy(win, x, y, nullptr);
    int x1, y1, x2, y2;
    // The lookup allows some slack and falls back to the last tab, so a hit has to be checked
    // against the exact rectangle. Otherwise a press on empty space beside the tabs would drag or
    // close the last one. An empty notebook gives -1.
    if (index < 0 || !tab_rect(win, index, &x1, &y1, &x2, &y2) || x < x1 || x > x2 || y < y1 || y > y2)
        return FALSE;
    if (event->button == 2) {
        MoxtelConversation *gtkconv = moxtel_conv_window_get_gtkconv_at_index(win, index);
        if (gtkconv != nullptr)
            moxtel_conv_close_pane(gtkconv);
        return TRUE;
    }
    // Nothing moves yet. The rectangle stored here, in screen coordinates, is what the motion
    // handler tests to tell a click from a drag.
    win->in_predrag = TRUE;
    win->drag_tab = index;
    win->drag_min_x = x1;
    win->drag_max_x = x2;
    win->drag_min_y = y1;
    win->drag_max_y = y2;
    // Handler ids are kept so that they can be disconnected later; 0 stands for not connected.
    win->drag_motion_signal =
        gint(g_signal_connect(widget, "motion_notify_event", G_CALLBACK(notebook_motion_cb), win));
    win->drag_leave_signal =
        gint(g_signal_connect(widget, "leave_notify_event", G_CALLBACK(notebook_leave_cb), win));
    // FALSE lets the notebook handle the press as well and select the tab.
    return FALSE;
}

gboolean moxtel_conv_notebook_release_cb(GtkWidget *widget, GdkEventButton *event, MoxtelWindow *win)
{
    // The grabs are released before any early return, so no path leaves the pointer held.
    if (gdk_pointer_is_grabbed())
        gdk_pointer_ungrab(event->time);
    if (gtk_grab_get_current() == widget)
        gtk_grab_remove(widget);
    if (!win->in_predrag && !win->in_drag)
        return FALSE;
    if (win->drag_motion_signal != 0) {
        g_signal_handler_disconnect(widget, gulong(win->drag_motion_signal));
        win->drag_motion_signal = 0;
    }
    // The pointer did not leave the tab, so this was a click. The leave handler is still connected
    // in this state, whereas a started drag has already dropped it.
    if (win->in_predrag) {
        win->in_predrag = FALSE;
        if (win->drag_leave_signal != 0) {
            g_signal_handler_disconnect(widget, gulong(win->drag_leave_signal));
            win->drag_leave_signal = 0;
        }
        return FALSE;
    }
    win->in_drag = FALSE;
    dnd_hints_hide_all();

    int x = int(event->x_root), y = int(event->y_root);
    MoxtelWindow *dest = moxtel_conv_window_get_at_xy(x, y);
    MoxtelConversation *active = moxtel_conv_window_get_active_gtkconv(win);
    bool made = false;
    // A drop outside the conversation windows tears the pane off into a new window. A lone pane
    // stays, since moving it would only swap one window for another.
    if (dest == nullptr) {
        if (moxtel_conv_window_get_gtkconv_count(win) < 2)
            return TRUE;
        dest = moxtel_conv_window_new();
        made = true;
    }
    // Sent before the pane moves, while it still belongs to the source window. The pane is looked
    // up afterwards.
    corvax_signal_emit(moxtel_conversations_get_handle(), "conversation-dragging", win, dest);
    gboolean after = FALSE;
    GtkWidget *anchor = nullptr;
    int dest_index = made ? 0 : drop_target(dest, win, x, y, &after, &anchor);
    MoxtelConversation *gtkconv = moxtel_conv_window_get_gtkconv_at_index(win, win->drag_tab);
    if (gtkconv == nullptr)
        return TRUE;
    if (dest == win) {
        gtk_notebook_reorder_child(GTK_NOTEBOOK(win->notebook), gtkconv->tab_cont, dest_index);
    } else {
        moxtel_conv_window_remove_gtkconv(win, gtkconv);
        moxtel_conv_window_add_gtkconv(dest, gtkconv);
        // Adding comes first because only a page of the notebook can be reordered. An index of 2
        // with after set gives position 3.
        gtk_notebook_reorder_child(GTK_NOTEBOOK(dest->notebook), gtkconv->tab_cont,
                                   dest_index + (after ? 1 : 0));
        moxtel_conv_window_switch_gtkconv(dest, gtkconv);
        if (made) {
            // Centres the new window on the pointer before it is shown: a drop at x = 800 with a
            // width of 600 puts the left edge at 500.
            int w, h;
            gtk_window_get_size(GTK_WINDOW(dest->window), &w, &h);
            gtk_window_move(GTK_WINDOW(dest->window), x - w / 2, y - h / 2);
            moxtel_conv_window_show(dest);
        }
    }
    // The source may have gone with its last pane; the pane that was active there stays.
    if (active != nullptr && active != gtkconv && active->entry != nullptr)
        gtk_widget_grab_focus(active->entry);
    return TRUE;
}

// Every path ends in exactly one gtk_drag_finish, which the drag source needs to complete. The
// third argument asks the source to delete its data, and is true only for a handled move.
void moxtel_conv_dnd_recv(GtkWidget *, GdkDragContext *dc, guint, guint, GtkSelectionData *sd,
                          guint info, guint t, MoxtelConversation *gtkconv)
{
    CorvaxConversation *conv = gtkconv->active_conv;
    MoxtelWindow *win = gtkconv->win;
    // The length must be exactly that of a pointer. The bytes are then copied out, as the
    // selection buffer need not be aligned for one.
    if (info == DROP_BLIST_NODE && sd->data != nullptr && sd->length == int(sizeof(CorvaxBlistNode *))) {
        CorvaxBlistNode *node = nullptr;
        memcpy(&node, sd->data, sizeof node);
        if (node == nullptr || !blist_has_node(node)) {
            gtk_drag_finish(dc, FALSE, FALSE, t);
            return;
        }
        CorvaxBuddy *buddy = nullptr;
        // A contact stands for its priority buddy. Groups, chats and other nodes leave buddy null
        // and are refused.
        if (CORVAX_BLIST_NODE_IS_CONTACT(node))
            buddy = corvax_contact_get_priority_buddy(CORVAX_CONTACT(node));
        else if (CORVAX_BLIST_NODE_IS_BUDDY(node))
            buddy = CORVAX_BUDDY(node);
        if (buddy == nullptr) {
            gtk_drag_finish(dc, FALSE, FALSE, t);
            return;
        }
        // On a chat of the same protocol the buddy is invited; otherwise an IM pane is brought
        // into this window and switched to.
        if (can_invite(conv, corvax_buddy_get_account(buddy))) {
            corvax_conv_chat_invite_user(CORVAX_CONV_CHAT(conv), corvax_buddy_get_name(buddy), nullptr,
                                         TRUE);
        } else {
            MoxtelConversation *im = bring_im(win, corvax_buddy_get_account(buddy),
                                              corvax_buddy_get_name(buddy));
            if (im != nullptr)
                moxtel_conv_window_switch_gtkconv(win, im);
        }
        gtk_drag_finish(dc, TRUE, dc->action == GDK_ACTION_MOVE, t);
        return;
    }
    if (info == DROP_IM_CONTACT && sd->data != nullptr && sd->length > 0) {
        // The copy adds the terminating zero that the parser's string argument needs.
        char *text = g_strndup(reinterpret_cast<const char *>(sd->data), gsize(sd->length));
        CorvaxAccount *account = nullptr;
        char *protocol = nullptr, *username = nullptr;
        if (moxtel_parse_x_im_contact(text, FALSE, &account, &protocol, &username, nullptr)) {
            // The text was understood but no account fits it, so the user is told instead of an
            // invitation or IM being tried.
            if (account == nullptr) {
                corvax_notify_error(win, nullptr,
                                    _("You are not currently signed on with an account that can add "
                                      "that buddy."),
                                    nullptr);
            } else if (can_invite(conv, account)) {
                corvax_conv_chat_invite_user(CORVAX_CONV_CHAT(conv), username, nullptr, TRUE);
            } else {
                bring_im(win, account, username);
            }
        }
        g_free(username);
        g_free(protocol);
        g_free(text);
        gtk_drag_finish(dc, TRUE, dc->action == GDK_ACTION_MOVE, t);
        return;
    }
    if (info == DROP_URI && corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM) {
        moxtel_dnd_file_manage(sd, corvax_conversation_get_account(conv), corvax_conversation_get_name(conv));
        gtk_drag_finish(dc, TRUE, dc->action == GDK_ACTION_MOVE, t);
        return;
    }
    // Plain text, and files dropped on a chat, have no handler in this program.
    gtk_drag_finish(dc, FALSE, FALSE, t);
}

/* ---- Exported ---- */

extern "C" {

// Returns name, id, name, id in registration order. The list cells are new, but the strings still
// belong to the registry, so a caller may free only the list and must not use the strings after
// their entry is removed.
GList *moxtel_conv_placement_get_options(void)
{
    ensure_default_funcs();
    GList *list = nullptr;
    for (GList *l = conv_placement_fncs; l != nullptr; l = l->next) {
        auto *data = static_cast<ConvPlacementData *>(l->data);
        list = g_list_append(list, data->name);
        list = g_list_append(list, data->id);
    }
    return list;
}

void moxtel_conv_placement_add_fnc(const char *id, const char *name, MoxtelConvPlacementFunc fnc)
{
    g_return_if_fail(id != NULL);
    g_return_if_fail(name != NULL);
    g_return_if_fail(fnc != NULL);
    // The defaults must go in first. A custom entry in an empty list would make it look filled,
    // and the built-in placements would then be left out.
    ensure_default_funcs();
    add_conv_placement_fnc(id, name, fnc);
}

void moxtel_conv_placement_remove_fnc(const char *id)
{
    g_return_if_fail(id != NULL);
    ConvPlacementData *data = get_conv_placement_data(id);
    if (data == nullptr)
        return;
    conv_placement_fncs = g_list_remove(conv_placement_fncs, data);
    // The current function is cleared only if it was the removed one and no other entry has the
    // same id. The search comes before the frees because id may be the entry's own string, as
    // handed out by moxtel_conv_placement_get_options.
    if (place_conv == data->fnc && get_conv_placement_data(id) == nullptr)
        place_conv = nullptr;
    g_free(data->id);
    g_free(data->name);
    g_free(data);
}

// The string belongs to the registry and lasts until its entry is removed; an unknown id gives
// null.
const char *moxtel_conv_placement_get_name(const char *id)
{
    g_return_val_if_fail(id != NULL, NULL);
    ensure_default_funcs();
    ConvPlacementData *data = get_conv_placement_data(id);
    return data != nullptr ? data->name : nullptr;
}

MoxtelConvPlacementFunc moxtel_conv_placement_get_fnc(const char *id)
{
    g_return_val_if_fail(id != NULL, NULL);
    ensure_default_funcs();
    ConvPlacementData *data = get_conv_placement_data(id);
    return data != nullptr ? data->fnc : nullptr;
}

// While tabs are off the function is not remembered: null is stored instead, and turning tabs on
// reads the preference again.
void moxtel_conv_placement_set_current_func(MoxtelConvPlacementFunc func)
{
    g_return_if_fail(func != NULL);
    place_conv = corvax_prefs_get_bool("/moxtel/conversations/tabs") ? func : nullptr;
}

MoxtelConvPlacementFunc moxtel_conv_placement_get_current_func(void) { return place_conv; }

void moxtel_conv_placement_place(MoxtelConversation *gtkconv)
{
    g_return_if_fail(gtkconv != NULL);
    if (place_conv != nullptr)
        place_conv(gtkconv);
    else
        conv_placement_new_window(gtkconv);
}

// Returns the last index when no tab is hit, so -1 for an empty notebook; callers needing a true
// hit must check the rectangle themselves. to_right may be null.
int moxtel_conv_get_tab_at_xy(MoxtelWindow *win, int x, int y, gboolean *to_right)
{
    g_return_val_if_fail(win != NULL, -1);
    if (to_right != nullptr)
        *to_right = FALSE;
    GtkNotebook *nb = GTK_NOTEBOOK(win->notebook);
    int count = gtk_notebook_get_n_pages(nb);
    if (win->notebook->window == nullptr)
        return count - 1;
    int ox, oy;
    gdk_window_get_origin(win->notebook->window, &ox, &oy);
    // Screen coordinates become relative to the window that the tab allocations refer to.
    x -= ox;
    y -= oy;
    bool horizontal = tabs_horizontal(win);
    bool tabs_shown = gtk_notebook_get_show_tabs(nb);
    for (int i = 0; i < count; i++) {
        GtkWidget *tab = tab_widget(win, i);
        if (tab == nullptr)
            continue;
        // A tab scrolled out of view can keep an old allocation, so unmapped ones must not match
        // while the strip is shown.
        if (tabs_shown && !(GTK_WIDGET_VISIBLE(tab) && GTK_WIDGET_MAPPED(tab)))
            continue;
        int start = horizontal ? tab->allocation.x : tab->allocation.y;
        int size = horizontal ? tab->allocation.width : tab->allocation.height;
        int p = horizontal ? x : y;
        // Six pixels of slack on both ends cover the gaps between tabs, and where two ranges
        // overlap the lower index wins. A tab at 100 and 80 wide matches from 94 to 186, and
        // to_right is set from 140 on.
        if (p >= start - 6 && p <= start + size + 6) {
            if (to_right != nullptr && p >= start + size / 2)
                *to_right = TRUE;
            return i;
        }
    }
    return count - 1;
}

// Both coordinates are ignored and the display is asked for the window now under the pointer. Null
// means that it is not one of the conversation windows.
MoxtelWindow *moxtel_conv_window_get_at_xy(int, int)
{
    int wx, wy;
    GdkWindow *under = gdk_display_get_window_at_pointer(gdk_display_get_default(), &wx, &wy);
    if (under == nullptr)
        return nullptr;
    // The pointer is usually over a child window, so its toplevel is what can be compared with the
    // list.
    GdkWindow *top = gdk_window_get_toplevel(under);
    for (GList *l = moxtel_conv_windows_get_list(); l != nullptr; l = l->next) {
        auto *win = static_cast<MoxtelWindow *>(l->data);
        if (win->window->window == top)
            return win;
    }
    return nullptr;
}

} // extern "C"

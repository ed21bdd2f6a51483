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
/* Each pane's visible state in step with the core: the unseen state and count (also kept on
 * the conversation for the tray and the friends list), tab labels, titles, status icons, the
 * information strip with the buddy icon, the window's items and the input's formatting, and
 * which conversation of a shared pane is active. */

#include "gtkconv-private.h"

#include <gdk/gdkkeysyms.h>
#include <glib/gi18n-lib.h>

#include <corvax/buddyicon.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/imgstore.h>
#include <corvax/privacy.h>
#include <corvax/server.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include "gtkblist.h"
#include "gtkimhtml.h"
#include "gtkimhtmltoolbar.h"
#include "gtkthemes.h"
#include "gtktooltip.h"
#include "gtkutils.h"
#include "gtkutils_icons.h"
#include "ostrel/gtknotification.h"

#include <cstring>
#include <string>

namespace {

constexpr int kIconSizeMin = 45;
constexpr int kIconSizeMax = 60;
constexpr int kMinFrameMs = 100;
constexpr guint kStatusRecheckSeconds = 11;

/* ---- Window icon lists ---- */

enum StatusIcons { ICON_AVAILABLE, ICON_BUSY, ICON_XA, ICON_OFFLINE, ICON_AWAY, ICON_INWORLD, ICON_N };
const char *const kStatusStocks[ICON_N] = {"moxtel-status-available", "moxtel-status-busy",
                                           "moxtel-status-xa",        "moxtel-status-offline",
                                           "moxtel-status-away",      "moxtel-status-inworld"};
GList *status_icon_lists[ICON_N] = {};

/* ---- 11-second status re-checks ---- */

/* The account is found again by name and protocol: it may be gone when the timer fires. */
struct StatusRecheck {
    char *buddy;
    char *account;
    char *protocol;
    guint timer;
};
GList *rechecks = nullptr;

void recheck_free(StatusRecheck *r)
{
    g_free(r->buddy);
    g_free(r->account);
    g_free(r->protocol);
    g_free(r);
}

gboolean recheck_cb(gpointer data)
{
    auto *r = static_cast<StatusRecheck *>(data);
    rechecks = g_list_remove(rechecks, r);
    CorvaxAccount *account = corvax_accounts_find(r->account, r->protocol);
    CorvaxConversation *conv =
        account != nullptr
            ? corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, r->buddy, account)
            : nullptr;
    if (conv != nullptr)
        moxtel_conv_update_fields(conv, MOXTEL_CONV_TAB_ICON);
    recheck_free(r);
    return FALSE;
}

/* ---- Helpers ---- */

CorvaxBuddy *conversation_buddy(CorvaxConversation *conv)
{
    if (corvax_conversation_get_type(conv) != CORVAX_CONV_TYPE_IM)
        return nullptr;
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    return account != nullptr ? corvax_find_buddy(account, corvax_conversation_get_name(conv))
                              : nullptr;
}

bool conversation_connected(CorvaxConversation *conv)
{
    if (corvax_conversation_get_gc(conv) == nullptr)
        return false;
    CorvaxConvChat *chat = CORVAX_CONV_CHAT(conv);
    return chat == nullptr || !corvax_conv_chat_has_left(chat);
}

bool account_connected(CorvaxConversation *conv)
{
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    return account != nullptr && corvax_account_is_connected(account);
}

MoxtelWindow *window_of(CorvaxConversation *conv)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    return gtkconv != nullptr ? gtkconv->win : nullptr;
}

bool is_window_active(CorvaxConversation *conv)
{
    MoxtelWindow *win = window_of(conv);
    return win != nullptr && moxtel_conv_window_get_active_conversation(win) == conv;
}

GdkPixbuf *still_image(MoxtelConversation *gtkconv, CorvaxConversation *conv)
{
    MoxtelImPane *im = gtkconv->u.im;
    if (im->anim == nullptr)
        return nullptr;
    GdkPixbuf *still = gdk_pixbuf_animation_get_static_image(im->anim);
    if (still == nullptr)
        return nullptr;
    still = gdk_pixbuf_copy(still);
    CorvaxBuddy *buddy = conversation_buddy(conv);
    if ((buddy != nullptr && !corvax_presence_is_online(corvax_buddy_get_presence(buddy))) ||
        !account_connected(conv))
        gdk_pixbuf_saturate_and_pixelate(still, still, 0.0, FALSE);
    return still;
}

void set_window_icon(MoxtelConversation *gtkconv, CorvaxConversation *conv)
{
    if (gtkconv->win == nullptr || gtkconv->win == moxtel_conv_hidden_window())
        return;
    GtkWindow *window = GTK_WINDOW(gtkconv->win->window);
    if (corvax_conversation_get_type(conv) != CORVAX_CONV_TYPE_IM) {
        gtk_window_set_icon_list(window, nullptr);
        return;
    }
    GdkPixbuf *still = still_image(gtkconv, conv);
    if (still != nullptr) {
        gtk_window_set_icon(window, still);
        g_object_unref(still);
        return;
    }
    gtk_window_set_icon_list(window, moxtel_conv_get_tab_icons(conv));
}

GdkPixbuf *scale_icon(GdkPixbuf *pixbuf, int container_height)
{
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    int size = MIN(MIN(w, h), container_height);
    size = CLAMP(size, kIconSizeMin, kIconSizeMax);
    int sw = size, sh = size;
    if (w > h)
        sh = MAX(1, size * h / w);
    else if (h > w)
        sw = MAX(1, size * w / h);
    GdkPixbuf *scaled = gdk_pixbuf_scale_simple(pixbuf, sw, sh, GDK_INTERP_BILINEAR);
    if (moxtel_gdk_pixbuf_is_opaque(scaled))
        moxtel_gdk_pixbuf_make_round(scaled);
    return scaled;
}

int container_height(MoxtelImPane *im)
{
    int h = -1;
    gtk_widget_get_size_request(im->icon_container, nullptr, &h);
    return h > 0 ? h : kIconSizeMin;
}

gboolean redraw_icon(gpointer data)
{
    auto *gtkconv = static_cast<MoxtelConversation *>(data);
    MoxtelImPane *im = gtkconv->u.im;
    im->icon_timer = 0;
    CorvaxConversation *conv = gtkconv->active_conv;
    if (corvax_conversation_get_gc(conv) == nullptr || im->iter == nullptr)
        return FALSE;
    gdk_pixbuf_animation_iter_advance(im->iter, nullptr);
    GdkPixbuf *frame = gdk_pixbuf_animation_iter_get_pixbuf(im->iter);
    GdkPixbuf *scaled = scale_icon(frame, container_height(im));
    gtk_image_set_from_pixbuf(GTK_IMAGE(im->icon), scaled);
    g_object_unref(scaled);
    int delay = gdk_pixbuf_animation_iter_get_delay_time(im->iter);
    if (delay >= 0)
        im->icon_timer = g_timeout_add(MAX(delay, kMinFrameMs), redraw_icon, gtkconv);
    return FALSE;
}

/* ---- Tab labels ---- */

void set_label_style(MoxtelConversation *gtkconv, CorvaxConversation *conv, const char *title)
{
    CorvaxConvIm *im = CORVAX_CONV_IM(conv);
    CorvaxTypingState typing = im != nullptr ? corvax_conv_im_get_typing_state(im) : CORVAX_NOT_TYPING;
    const char *name = nullptr, *description = nullptr;
    if (typing == CORVAX_TYPING) {
        name = "tab-label-typing";
        description = _("Typing");
    } else if (typing == CORVAX_TYPED) {
        name = "tab-label-typed";
        description = _("Stopped Typing");
    } else if (gtkconv->unseen_state == MOXTEL_UNSEEN_NICK) {
        name = "tab-label-attention";
        description = _("Nick Said");
    } else if (gtkconv->unseen_state == MOXTEL_UNSEEN_TEXT) {
        name = corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_CHAT ? "tab-label-unreadchat"
                                                                          : "tab-label-attention";
        description = _("Unread Messages");
    } else if (gtkconv->unseen_state == MOXTEL_UNSEEN_EVENT) {
        name = "tab-label-event";
        description = _("New Event");
    }
    if (!GTK_WIDGET_REALIZED(gtkconv->tab_label))
        gtk_widget_realize(gtkconv->tab_label);
    gtk_widget_set_name(gtkconv->tab_label, name != nullptr ? name : "tab-label");
    if (description != nullptr)
        atk_object_set_description(gtk_widget_get_accessible(gtkconv->tab_cont), description);

    gtk_widget_set_state(gtkconv->tab_label, GTK_STATE_ACTIVE);
    gtk_label_set_text(GTK_LABEL(gtkconv->tab_label), title);
    bool bold = gtkconv->unseen_state >= MOXTEL_UNSEEN_TEXT ||
                gtkconv->unseen_state == MOXTEL_UNSEEN_EVENT;
    PangoAttrList *attrs = pango_attr_list_new();
    if (bold) {
        PangoAttribute *weight = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
        weight->start_index = 0;
        weight->end_index = G_MAXUINT;
        pango_attr_list_insert(attrs, weight);
    }
    gtk_label_set_attributes(GTK_LABEL(gtkconv->tab_label), attrs);
    pango_attr_list_unref(attrs);
}

void update_infopane_text(MoxtelConversation *gtkconv, CorvaxConversation *conv, const char *title)
{
    char *markup = nullptr;
    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM) {
        CorvaxBuddy *buddy = conversation_buddy(conv);
        markup = buddy != nullptr ? moxtel_blist_get_name_markup(buddy, FALSE, FALSE)
                                  : g_markup_escape_text(title, -1);
    } else {
        GtkWidget *topic_entry = gtkconv->u.chat->topic_text;
        const char *topic = topic_entry != nullptr ? gtk_entry_get_text(GTK_ENTRY(topic_entry)) : "";
        char *esc = g_markup_escape_text(title, -1);
        char *topic_esc = g_markup_escape_text(topic != nullptr ? topic : "", -1);
        bool has_topic = topic != nullptr && *topic != '\0';
        markup = g_strdup_printf("%s%s<span color='%s' size='smaller'>%s</span>", esc,
                                 has_topic ? "\n" : "", moxtel_get_dim_grey_string(gtkconv->infopane),
                                 topic_esc);
        g_free(esc);
        g_free(topic_esc);
    }
    gtk_list_store_set(gtkconv->infopane_model, &gtkconv->infopane_iter, 1, markup, -1);
    g_free(markup);
    gtk_widget_queue_draw(gtkconv->infopane);
}

void update_title(MoxtelConversation *gtkconv, CorvaxConversation *conv)
{
    char *pretty = get_pretty_name(corvax_conversation_get_title(conv));
    CorvaxConvChat *chat = CORVAX_CONV_CHAT(conv);
    char *title = (!account_connected(conv) || (chat != nullptr && corvax_conv_chat_has_left(chat)))
                      ? g_strdup_printf("(%s)", pretty)
                      : g_strdup(pretty);
    g_free(pretty);
    update_infopane_text(gtkconv, conv, title);
    set_label_style(gtkconv, conv, title);
    if (is_window_active(conv))
        update_typing_icon(gtkconv);
    gtk_label_set_text(GTK_LABEL(gtkconv->menu_label), title);
    if (is_window_active(conv)) {
        GtkWindow *window = GTK_WINDOW(gtkconv->win->window);
        if (g_strcmp0(gtk_window_get_title(window), title) != 0)
            gtk_window_set_title(window, title);
    }
    g_free(title);
}

/* ---- Core signals ---- */

void wrote_msg_update_unseen_cb(CorvaxAccount *, const char *, const char *,
                                CorvaxConversation *conv, CorvaxMessageFlags flags, gpointer)
{
    if (conv == nullptr || !(flags & (CORVAX_MESSAGE_SEND | CORVAX_MESSAGE_RECV)))
        return;
    // A pane, hidden or not, counted the message when it was written.
    if (moxtel_conv_pane(conv) != nullptr)
        return;
    MoxtelUnseenState level = (flags & CORVAX_MESSAGE_NICK) ? MOXTEL_UNSEEN_NICK
                              : (flags & (CORVAX_MESSAGE_SYSTEM | CORVAX_MESSAGE_ERROR))
                                  ? MOXTEL_UNSEEN_EVENT
                              : (flags & CORVAX_MESSAGE_NO_LOG) ? MOXTEL_UNSEEN_NO_LOG
                                                                : MOXTEL_UNSEEN_TEXT;
    int count = GPOINTER_TO_INT(corvax_conversation_get_data(conv, "unseen-count"));
    if (level == MOXTEL_UNSEEN_TEXT || level == MOXTEL_UNSEEN_NICK)
        count++;
    corvax_conversation_set_data(conv, "unseen-count", GINT_TO_POINTER(count));
    int stored = GPOINTER_TO_INT(corvax_conversation_get_data(conv, "unseen-state"));
    corvax_conversation_set_data(conv, "unseen-state", GINT_TO_POINTER(MAX(stored, int(level))));
    corvax_conversation_update(conv, CORVAX_CONV_UPDATE_UNSEEN);
}

void conv_updated_cb(CorvaxConversation *conv, CorvaxConvUpdateType type, gpointer)
{
    int fields = 0;
    switch (type) {
    case CORVAX_CONV_UPDATE_ADD:
    case CORVAX_CONV_UPDATE_REMOVE:
    case CORVAX_CONV_UPDATE_CHATLEFT:
        fields = MOXTEL_CONV_SET_TITLE | MOXTEL_CONV_MENU;
        break;
    case CORVAX_CONV_UPDATE_ACCOUNT:
        fields = MOXTEL_CONV_ALL_FIELDS;
        break;
    case CORVAX_CONV_UPDATE_TYPING:
    case CORVAX_CONV_UPDATE_UNSEEN:
    case CORVAX_CONV_UPDATE_TITLE:
        fields = MOXTEL_CONV_COLORIZE_TITLE;
        break;
    case CORVAX_CONV_UPDATE_TOPIC:
        fields = MOXTEL_CONV_TOPIC;
        break;
    case CORVAX_CONV_ACCOUNT_ONLINE:
    case CORVAX_CONV_ACCOUNT_OFFLINE:
        fields = MOXTEL_CONV_SET_TITLE | MOXTEL_CONV_MENU | MOXTEL_CONV_TAB_ICON;
        break;
    case CORVAX_CONV_UPDATE_AWAY:
        fields = MOXTEL_CONV_TAB_ICON;
        break;
    case CORVAX_CONV_UPDATE_ICON:
        fields = MOXTEL_CONV_BUDDY_ICON;
        break;
    case CORVAX_CONV_UPDATE_FEATURES:
        fields = MOXTEL_CONV_MENU;
        break;
    default:
        break;
    }
    if (fields != 0)
        moxtel_conv_update_fields(conv, MoxtelConvFields(fields));
}

void update_buddy_typing(CorvaxAccount *account, const char *who, gpointer)
{
    CorvaxConversation *conv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, who, account);
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (gtkconv != nullptr && gtkconv->active_conv == conv)
        moxtel_conv_update_fields(conv, MOXTEL_CONV_COLORIZE_TITLE);
}

CorvaxConversation *buddy_im(CorvaxBuddy *buddy)
{
    return corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, corvax_buddy_get_name(buddy),
                                                 corvax_buddy_get_account(buddy));
}

void update_buddy_icon(CorvaxBuddy *buddy, gpointer)
{
    CorvaxConversation *conv = buddy_im(buddy);
    if (conv != nullptr)
        moxtel_conv_update_fields(conv, MOXTEL_CONV_BUDDY_ICON);
}

void update_buddy_idle_changed(CorvaxBuddy *buddy, int, int, gpointer)
{
    CorvaxConversation *conv = buddy_im(buddy);
    if (conv != nullptr)
        moxtel_conv_update_fields(conv, MOXTEL_CONV_TAB_ICON);
}

void update_buddy_privacy_changed(CorvaxBuddy *buddy, gpointer)
{
    CorvaxConversation *conv = moxtel_conv_find_im_with_contact(corvax_buddy_get_account(buddy),
                                                                corvax_buddy_get_name(buddy));
    if (conv != nullptr)
        moxtel_conv_update_fields(conv, MoxtelConvFields(MOXTEL_CONV_MENU | MOXTEL_CONV_TAB_ICON));
}

void update_buddy_status_changed(CorvaxBuddy *buddy, CorvaxStatus *old_status,
                                 CorvaxStatus *new_status, gpointer)
{
    CorvaxAccount *account = corvax_buddy_get_account(buddy);
    CorvaxConversation *conv = moxtel_conv_find_im_with_contact(account, corvax_buddy_get_name(buddy));
    if (conv != nullptr) {
        int fields = MOXTEL_CONV_TAB_ICON | MOXTEL_CONV_COLORIZE_TITLE | MOXTEL_CONV_BUDDY_ICON;
        if (old_status == nullptr || new_status == nullptr ||
            corvax_status_is_online(old_status) != corvax_status_is_online(new_status))
            fields |= MOXTEL_CONV_MENU;
        moxtel_conv_update_fields(conv, MoxtelConvFields(fields));
    }
    auto *r = g_new0(StatusRecheck, 1);
    r->buddy = g_strdup(corvax_buddy_get_name(buddy));
    r->account = g_strdup(corvax_account_get_username(account));
    r->protocol = g_strdup(corvax_account_get_protocol_id(account));
    r->timer = corvax_timeout_add_seconds(kStatusRecheckSeconds, recheck_cb, r);
    rechecks = g_list_prepend(rechecks, r);
}

void update_buddy_sign(CorvaxBuddy *buddy, gpointer data)
{
    CorvaxPresence *presence = corvax_buddy_get_presence(buddy);
    CorvaxStatus *offline = corvax_presence_get_status(presence, "offline");
    CorvaxStatus *available = corvax_presence_get_status(presence, "available");
    if (strcmp(static_cast<const char *>(data), "on") == 0)
        update_buddy_status_changed(buddy, offline, available, nullptr);
    else
        update_buddy_status_changed(buddy, available, offline, nullptr);
}

void buddy_update_cb(CorvaxBlistNode *node, gpointer)
{
    if (!CORVAX_BLIST_NODE_IS_BUDDY(node))
        return;
    for (GList *l = moxtel_conv_windows_get_list(); l != nullptr; l = l->next) {
        CorvaxConversation *conv =
            moxtel_conv_window_get_active_conversation(static_cast<MoxtelWindow *>(l->data));
        if (conv != nullptr && corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM)
            moxtel_conv_update_fields(conv, MOXTEL_CONV_MENU);
    }
}

void update_chat(CorvaxConversation *conv, gpointer)
{
    moxtel_conv_update_fields(conv, MoxtelConvFields(MOXTEL_CONV_SET_TITLE | MOXTEL_CONV_MENU |
                                                     MOXTEL_CONV_TOPIC));
}

void update_chat_topic(CorvaxConversation *conv, const char *, const char *, gpointer)
{
    moxtel_conv_update_fields(conv, MOXTEL_CONV_TOPIC);
}

void update_conversation_switched(CorvaxConversation *conv, gpointer)
{
    moxtel_conv_update_fields(conv, MoxtelConvFields(MOXTEL_CONV_SET_TITLE | MOXTEL_CONV_BUDDY_ICON |
                                                     MOXTEL_CONV_MENU | MOXTEL_CONV_TAB_ICON));
}

/* ---- Menu of unseen conversations ---- */

void present_conv_cb(GtkMenuItem *, CorvaxConversation *conv)
{
    if (g_list_find(corvax_get_conversations(), conv) != nullptr)
        moxtel_conv_present_conversation(conv);
}

void present_all_cb(GtkMenuItem *item, gpointer)
{
    auto *list = static_cast<GList *>(g_object_get_data(G_OBJECT(item), "convs"));
    for (GList *l = list; l != nullptr; l = l->next)
        present_conv_cb(nullptr, static_cast<CorvaxConversation *>(l->data));
}

/* ---- Alias and topic editor ---- */

void close_infopane_editor(MoxtelConversation *gtkconv, GtkWidget *entry)
{
    g_signal_handlers_disconnect_matched(entry, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, gtkconv);
    gtk_widget_show(gtkconv->infopane);
    gtk_widget_grab_focus(gtkconv->entry);
    gtk_widget_destroy(entry);
}

void infopane_editor_activate(GtkWidget *entry, MoxtelConversation *gtkconv)
{
    CorvaxConversation *conv = gtkconv->active_conv;
    const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM) {
        CorvaxBuddy *buddy = conversation_buddy(conv);
        if (buddy != nullptr) {
            corvax_blist_alias_buddy(buddy, text);
            serv_alias_buddy(buddy);
        }
    } else if (gtkconv->u.chat->topic_text != nullptr) {
        gtk_entry_set_text(GTK_ENTRY(gtkconv->u.chat->topic_text), text);
        moxtel_conv_topic_activate_cb(gtkconv->u.chat->topic_text, gtkconv);
    }
    close_infopane_editor(gtkconv, entry);
}

gboolean infopane_editor_key(GtkWidget *entry, GdkEventKey *event, MoxtelConversation *gtkconv)
{
    if (event->keyval == GDK_Escape) {
        close_infopane_editor(gtkconv, entry);
        return TRUE;
    }
    return FALSE;
}

gboolean infopane_editor_focus_out(GtkWidget *entry, GdkEventFocus *, MoxtelConversation *gtkconv)
{
    close_infopane_editor(gtkconv, entry);
    return FALSE;
}

/* ---- Tab-label colours ---- */

struct TabLabelColor {
    const char *style, *widget, *color;
};
const TabLabelColor kTabLabelColors[] = {
    {"moxtel_tab_label_typing_default", "tab-label-typing", "#4e9a06"},
    {"moxtel_tab_label_typed_default", "tab-label-typed", "#c4a000"},
    {"moxtel_tab_label_attention_default", "tab-label-attention", "#006aff"},
    {"moxtel_tab_label_unreadchat_default", "tab-label-unreadchat", "#cc0000"},
    {"moxtel_tab_label_event_default", "tab-label-event", "#888a85"},
};

} // namespace

/* ---- Unseen state ---- */

void gtkconv_set_unseen(MoxtelConversation *gtkconv, MoxtelUnseenState state)
{
    if (state == MOXTEL_UNSEEN_NONE) {
        gtkconv->unseen_count = 0;
        gtkconv->unseen_state = MOXTEL_UNSEEN_NONE;
    } else {
        if (state >= MOXTEL_UNSEEN_TEXT)
            gtkconv->unseen_count++;
        if (state > gtkconv->unseen_state)
            gtkconv->unseen_state = state;
    }
    CorvaxConversation *conv = gtkconv->active_conv;
    corvax_conversation_set_data(conv, "unseen-count", GINT_TO_POINTER(gtkconv->unseen_count));
    corvax_conversation_set_data(conv, "unseen-state", GINT_TO_POINTER(gtkconv->unseen_state));
    corvax_conversation_update(conv, CORVAX_CONV_UPDATE_UNSEEN);
}

/* ---- Refreshing a pane ---- */

void moxtel_conv_update_fields(CorvaxConversation *conv, MoxtelConvFields fields)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (gtkconv == nullptr || gtkconv->win == nullptr || gtkconv->tab_label == nullptr)
        return;
    if (fields & MOXTEL_CONV_SET_TITLE)
        corvax_conversation_autoset_title(conv);
    if ((fields & MOXTEL_CONV_BUDDY_ICON) && corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM)
        moxtel_conv_update_buddy_icon(conv);
    if (fields & MOXTEL_CONV_MENU) {
        corvax_debug_misc(MOXTEL_CONV_WORLD_CAT, "before update_fields -> gray_stuff_out: conv=%p\n",
                          static_cast<void *>(conv));
        gray_stuff_out(gtkconv);
        corvax_debug_misc(MOXTEL_CONV_WORLD_CAT, "after update_fields -> gray_stuff_out\n");
    }
    if (fields & MOXTEL_CONV_TAB_ICON)
        update_tab_icon(conv);
    if ((fields & MOXTEL_CONV_TOPIC) && corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_CHAT &&
        gtkconv->u.chat->topic_text != nullptr) {
        const char *topic = corvax_conv_chat_get_topic(CORVAX_CONV_CHAT(conv));
        gtk_entry_set_text(GTK_ENTRY(gtkconv->u.chat->topic_text), topic != nullptr ? topic : "");
        gtk_widget_set_tooltip_text(gtkconv->u.chat->topic_text, topic != nullptr ? topic : "");
    }
    if (fields & MOXTEL_CONV_SMILEY_THEME)
        moxtel_themes_smiley_themeize(gtkconv->imhtml);
    if (fields & (MOXTEL_CONV_SET_TITLE | MOXTEL_CONV_TOPIC | MOXTEL_CONV_COLORIZE_TITLE))
        update_title(gtkconv, conv);
}

void gray_stuff_out(MoxtelConversation *gtkconv)
{
    MoxtelWindow *win = gtkconv->win;
    CorvaxConversation *conv = gtkconv->active_conv;
    bool hidden = win == nullptr || win == moxtel_conv_hidden_window();
    if (!hidden)
        moxtel_conv_update_block_items(win, conv);
    bool connected = conversation_connected(conv);
    if (!connected) {
        if (!hidden) {
            gtk_widget_set_sensitive(win->menu.block, FALSE);
            gtk_widget_set_sensitive(win->menu.unblock, FALSE);
        }
    } else {
        CorvaxConnectionFlags features = corvax_conversation_get_features(conv);
        int buttons;
        if (features & CORVAX_CONNECTION_HTML) {
            buttons = GTK_IMHTML_ALL;
            if (features & CORVAX_CONNECTION_NO_BGCOLOR)
                buttons &= ~GTK_IMHTML_BACKCOLOR;
            if (features & CORVAX_CONNECTION_NO_FONTSIZE)
                buttons &= ~(GTK_IMHTML_GROW | GTK_IMHTML_SHRINK);
            if (features & CORVAX_CONNECTION_NO_URLDESC)
                buttons &= ~GTK_IMHTML_LINKDESC;
        } else {
            buttons = GTK_IMHTML_SMILEY | GTK_IMHTML_IMAGE;
        }
        CorvaxPluginProtocolInfo *info = moxtel_conv_protocol_info(conv);
        if (info != nullptr && !(info->options & OPT_PROTO_IM_IMAGE) &&
            !(features & CORVAX_CONNECTION_NO_IMAGES)) {
            features = CorvaxConnectionFlags(features | CORVAX_CONNECTION_NO_IMAGES);
            corvax_conversation_set_features(conv, features);
        }
        if (features & CORVAX_CONNECTION_NO_IMAGES)
            buttons &= ~GTK_IMHTML_IMAGE;
        if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_CHAT)
            buttons &= GTK_IMHTML_LINK | GTK_IMHTML_SMILEY | GTK_IMHTML_LINKDESC;
        else if (features & CORVAX_CONNECTION_ALLOW_CUSTOM_SMILEY)
            buttons |= GTK_IMHTML_CUSTOM_SMILEY;
        else
            buttons &= ~GTK_IMHTML_CUSTOM_SMILEY;
        gtk_imhtml_set_format_functions(GTK_IMHTML(gtkconv->entry), GtkIMHtmlButtons(buttons));
        if (gtkconv->toolbar != nullptr)
            gtk_imhtmltoolbar_associate_smileys(
                GTK_IMHTMLTOOLBAR(gtkconv->toolbar),
                corvax_account_get_protocol_id(corvax_conversation_get_account(conv)));
        if (!hidden) {
            gtk_widget_set_sensitive(win->menu.block, TRUE);
            gtk_widget_set_sensitive(win->menu.unblock, TRUE);
        }
    }
    if (!hidden && moxtel_conv_window_get_active_conversation(win) == conv)
        set_window_icon(gtkconv, conv);
}

/* ---- Status icons ---- */

const char *moxtel_conv_get_icon_stock(CorvaxConversation *conv)
{
    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_CHAT)
        return "moxtel-status-chat";
    CorvaxBuddy *buddy = conversation_buddy(conv);
    if (buddy == nullptr)
        return "moxtel-status-person";
    CorvaxStatus *status = corvax_presence_get_active_status(corvax_buddy_get_presence(buddy));
    return moxtel_stock_id_from_status_primitive(
        corvax_status_type_get_primitive(corvax_status_get_type(status)));
}

GList *moxtel_conv_get_tab_icons(CorvaxConversation *conv)
{
    CorvaxBuddy *buddy = conversation_buddy(conv);
    if (buddy == nullptr)
        return nullptr;
    CorvaxPresence *p = corvax_buddy_get_presence(buddy);
    if (corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_AWAY))
        return status_icon_lists[ICON_AWAY];
    if (corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_UNAVAILABLE))
        return status_icon_lists[ICON_BUSY];
    if (corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_EXTENDED_AWAY))
        return status_icon_lists[ICON_XA];
    if (corvax_presence_is_status_primitive_active(p, CORVAX_STATUS_OFFLINE))
        return status_icon_lists[ICON_OFFLINE];
    gboolean in_world = FALSE;
    ostrel_checkBuddyPresence(buddy, &in_world, nullptr, nullptr);
    return status_icon_lists[in_world ? ICON_INWORLD : ICON_AVAILABLE];
}

void moxtel_conv_build_status_icons(GtkWidget *window)
{
    if (status_icon_lists[0] != nullptr)
        return;
    const char *sizes[] = {"moxtel-icon-size-tango-extra-small", "moxtel-icon-size-tango-small",
                           "moxtel-icon-size-tango-medium", "moxtel-icon-size-tango-large"};
    for (int i = 0; i < ICON_N; i++)
        for (const char *size : sizes) {
            GdkPixbuf *icon = gtk_widget_render_icon(window, kStatusStocks[i],
                                                     gtk_icon_size_from_name(size), "GtkWindow");
            if (icon != nullptr)
                status_icon_lists[i] = g_list_append(status_icon_lists[i], icon);
        }
}

void update_tab_icon(CorvaxConversation *conv)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (gtkconv == nullptr || gtkconv->active_conv != conv || gtkconv->icon == nullptr)
        return;
    const char *stock = moxtel_conv_get_icon_stock(conv);
    g_return_if_fail(stock != NULL);
    g_object_set(gtkconv->icon, "stock", stock, nullptr);
    g_object_set(gtkconv->menu_icon, "stock", stock, nullptr);
    CorvaxBuddy *buddy = conversation_buddy(conv);
    GdkPixbuf *emblem = buddy != nullptr ? moxtel_blist_get_emblem(&buddy->node) : nullptr;
    GdkPixbuf *protocol = corvax_prefs_get_bool("/moxtel/blist/show_protocol_icons")
                              ? moxtel_create_vexo_icon(corvax_conversation_get_account(conv),
                                                        MOXTEL_VEXO_ICON_SMALL)
                              : nullptr;
    gtk_list_store_set(gtkconv->infopane_model, &gtkconv->infopane_iter, 0, stock, 2, emblem, 3,
                       protocol, -1);
    if (emblem != nullptr)
        g_object_unref(emblem);
    if (protocol != nullptr)
        g_object_unref(protocol);
    gtk_widget_queue_resize(gtkconv->infopane);
    gtk_widget_queue_draw(gtkconv->infopane);
    if (is_window_active(conv) &&
        (corvax_conversation_get_type(conv) != CORVAX_CONV_TYPE_IM || gtkconv->u.im->anim == nullptr))
        set_window_icon(gtkconv, conv);
}

/* ---- Buddy icon ---- */

void moxtel_conv_stop_anim(MoxtelConversation *gtkconv)
{
    MoxtelImPane *im = gtkconv->u.im;
    if (im->icon_timer != 0)
        g_source_remove(im->icon_timer);
    im->icon_timer = 0;
}

void moxtel_conv_start_anim(MoxtelConversation *gtkconv)
{
    MoxtelImPane *im = gtkconv->u.im;
    if (im->anim == nullptr || im->icon_timer != 0 || gdk_pixbuf_animation_is_static_image(im->anim) ||
        im->iter == nullptr)
        return;
    int delay = gdk_pixbuf_animation_iter_get_delay_time(im->iter);
    if (delay >= 0)
        im->icon_timer = g_timeout_add(MAX(delay, kMinFrameMs), redraw_icon, gtkconv);
}

void moxtel_conv_update_buddy_icon(CorvaxConversation *conv)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (gtkconv == nullptr || corvax_conversation_get_type(conv) != CORVAX_CONV_TYPE_IM ||
        gtkconv->active_conv != conv)
        return;
    MoxtelImPane *im = gtkconv->u.im;
    if (!im->show_icon)
        return;
    GList *children = gtk_container_get_children(GTK_CONTAINER(im->icon_container));
    for (GList *l = children; l != nullptr; l = l->next)
        gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(children);
    im->icon = nullptr;
    moxtel_conv_stop_anim(gtkconv);
    if (im->anim != nullptr)
        g_object_unref(im->anim);
    im->anim = nullptr;
    if (im->iter != nullptr)
        g_object_unref(im->iter);
    im->iter = nullptr;

    if (!corvax_prefs_get_bool("/moxtel/conversations/im/show_buddy_icons") ||
        corvax_conversation_get_gc(conv) == nullptr)
        return;
    gconstpointer data = nullptr;
    size_t len = 0;
    CorvaxStoredImage *custom = nullptr;
    CorvaxBuddy *buddy = conversation_buddy(conv);
    CorvaxContact *contact = buddy != nullptr ? corvax_buddy_get_contact(buddy) : nullptr;
    if (contact != nullptr)
        custom = corvax_buddy_icons_node_find_custom_icon(&contact->node);
    if (custom != nullptr) {
        data = corvax_imgstore_get_data(custom);
        len = corvax_imgstore_get_size(custom);
    } else {
        CorvaxBuddyIcon *icon = corvax_conv_im_get_icon(CORVAX_CONV_IM(conv));
        if (icon != nullptr)
            data = corvax_buddy_icon_get_data(icon, &len);
    }
    if (data == nullptr || len == 0) {
        gtk_widget_set_size_request(im->icon_container, -1, kIconSizeMin);
        if (custom != nullptr)
            corvax_imgstore_unref(custom);
        return;
    }
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    GError *error = nullptr;
    gdk_pixbuf_loader_write(loader, static_cast<const guchar *>(data), len, &error);
    if (error == nullptr)
        gdk_pixbuf_loader_close(loader, &error);
    else
        gdk_pixbuf_loader_close(loader, nullptr);
    if (error != nullptr) {
        corvax_debug_error(MOXTEL_CONV_CAT, "Buddy icon error: %s\n", error->message);
        g_error_free(error);
    }
    GdkPixbufAnimation *anim = gdk_pixbuf_loader_get_animation(loader);
    if (anim != nullptr)
        g_object_ref(anim);
    g_object_unref(loader);
    if (custom != nullptr)
        corvax_imgstore_unref(custom);
    if (anim == nullptr)
        return;
    im->anim = anim;

    GdkPixbuf *picture;
    if (gdk_pixbuf_animation_is_static_image(anim)) {
        picture = gdk_pixbuf_animation_get_static_image(anim);
    } else {
        im->iter = gdk_pixbuf_animation_get_iter(anim, nullptr);
        picture = gdk_pixbuf_animation_iter_get_pixbuf(im->iter);
    }
    GdkPixbuf *with_alpha = gdk_pixbuf_add_alpha(picture, FALSE, 0, 0, 0);
    GdkPixbuf *scaled = scale_icon(with_alpha, container_height(im));
    g_object_unref(with_alpha);

    GtkWidget *event = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(event), FALSE);
    gtk_widget_add_events(event, GDK_BUTTON1_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
    moxtel_tooltip_setup_for_widget(event, gtkconv, moxtel_conv_create_tooltip, nullptr);
    im->icon = gtk_image_new_from_pixbuf(scaled);
    g_object_unref(scaled);
    gtk_container_add(GTK_CONTAINER(event), im->icon);
    gtk_box_pack_start(GTK_BOX(im->icon_container), event, FALSE, FALSE, 0);
    gtk_widget_show_all(event);
    if (im->animate)
        moxtel_conv_start_anim(gtkconv);
    if (is_window_active(conv)) {
        GdkPixbuf *still = still_image(gtkconv, conv);
        if (still != nullptr) {
            gtk_window_set_icon(GTK_WINDOW(gtkconv->win->window), still);
            g_object_unref(still);
        }
    }
}

/* ---- Switching ---- */

void moxtel_conv_switch_active_conversation(CorvaxConversation *conv)
{
    g_return_if_fail(conv != NULL);
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    g_return_if_fail(gtkconv != NULL);
    corvax_debug_info(MOXTEL_CONV_CAT, "setting active conversation on toolbar %p\n",
                      static_cast<void *>(conv));
    if (gtkconv->toolbar != nullptr)
        gtk_imhtmltoolbar_switch_active_conversation(GTK_IMHTMLTOOLBAR(gtkconv->toolbar), conv);
    CorvaxConversation *old = gtkconv->active_conv;
    if (old == conv)
        return;
    corvax_conversation_close_logs(old);
    gtkconv->active_conv = conv;
    corvax_conversation_set_logging(conv, FALSE);
    const char *protocol = corvax_account_get_protocol_name(corvax_conversation_get_account(conv));
    gtk_imhtml_set_protocol_name(GTK_IMHTML(gtkconv->entry), protocol);
    gtk_imhtml_set_protocol_name(GTK_IMHTML(gtkconv->imhtml), protocol);

    GtkIMHtml *entry = GTK_IMHTML(gtkconv->entry);
    CorvaxConnectionFlags features = corvax_conversation_get_features(conv);
    CorvaxConnectionFlags old_features = corvax_conversation_get_features(old);
    if (!(features & CORVAX_CONNECTION_HTML)) {
        gtk_imhtml_clear_formatting(entry);
    } else if ((features & CORVAX_CONNECTION_FORMATTING_WBFO) &&
               !(old_features & CORVAX_CONNECTION_FORMATTING_WBFO)) {
        gboolean bold, italic, underline;
        gtk_imhtml_get_current_format(entry, &bold, &italic, &underline);
        char *face = gtk_imhtml_get_current_fontface(entry);
        char *fore = gtk_imhtml_get_current_forecolor(entry);
        char *back = gtk_imhtml_get_current_backcolor(entry);
        char *bg = gtk_imhtml_get_current_background(entry);
        int size = gtk_imhtml_get_current_fontsize(entry);
        gtk_imhtml_clear_formatting(entry);
        gtk_imhtml_set_whole_buffer_formatting_only(entry, TRUE);
        gboolean b2, i2, u2;
        gtk_imhtml_get_current_format(entry, &b2, &i2, &u2);
        if (bold != b2)
            gtk_imhtml_toggle_bold(entry);
        if (italic != i2)
            gtk_imhtml_toggle_italic(entry);
        if (underline != u2)
            gtk_imhtml_toggle_underline(entry);
        gtk_imhtml_toggle_fontface(entry, face);
        if (!(features & CORVAX_CONNECTION_NO_FONTSIZE))
            gtk_imhtml_font_set_size(entry, size);
        gtk_imhtml_toggle_forecolor(entry, fore);
        if (!(features & CORVAX_CONNECTION_NO_BGCOLOR)) {
            gtk_imhtml_toggle_backcolor(entry, back);
            gtk_imhtml_toggle_background(entry, bg);
        }
        g_free(face);
        g_free(fore);
        g_free(back);
        g_free(bg);
    } else {
        gtk_imhtml_set_whole_buffer_formatting_only(
            entry, (features & CORVAX_CONNECTION_FORMATTING_WBFO) != 0);
    }

    corvax_signal_emit(moxtel_conversations_get_handle(), "conversation-switched", conv);
    gray_stuff_out(gtkconv);
    update_typing_icon(gtkconv);
    g_object_set_data(G_OBJECT(entry), "transient_buddy", nullptr);
    if (gtkconv->win != nullptr && gtkconv->win != moxtel_conv_hidden_window() &&
        gtkconv->tab_label != nullptr)
        gtk_window_set_title(GTK_WINDOW(gtkconv->win->window),
                             gtk_label_get_text(GTK_LABEL(gtkconv->tab_label)));
}

/* ---- Tooltips and the editor ---- */

/* The friends list draws nothing into these tooltips: none is shown. */
gboolean moxtel_conv_create_tooltip(GtkWidget *, gpointer, int *, int *) { return FALSE; }

void moxtel_conv_open_infopane_editor(MoxtelConversation *gtkconv)
{
    CorvaxConversation *conv = gtkconv->active_conv;
    if (!GTK_WIDGET_VISIBLE(gtkconv->infopane) || !account_connected(conv))
        return;
    const char *start_text;
    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM) {
        CorvaxBuddy *buddy = conversation_buddy(conv);
        if (buddy == nullptr)
            return;
        start_text = corvax_buddy_get_contact_alias(buddy);
    } else {
        CorvaxPluginProtocolInfo *info = moxtel_conv_protocol_info(conv);
        if (info == nullptr || info->set_chat_topic == nullptr)
            return;
        start_text = corvax_conv_chat_get_topic(CORVAX_CONV_CHAT(conv));
    }
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 10);
    gtk_entry_set_alignment(GTK_ENTRY(entry), 0.5);
    gtk_entry_set_text(GTK_ENTRY(entry), start_text != nullptr ? start_text : "");
    gtk_box_pack_start(GTK_BOX(gtkconv->infopane_hbox), entry, TRUE, TRUE, 0);
    gtk_box_reorder_child(GTK_BOX(gtkconv->infopane_hbox), entry, 0);
    gtk_widget_hide(gtkconv->infopane);
    gtk_widget_show(entry);
    gtk_widget_grab_focus(entry);
    g_signal_connect(entry, "activate", G_CALLBACK(infopane_editor_activate), gtkconv);
    g_signal_connect(entry, "key-press-event", G_CALLBACK(infopane_editor_key), gtkconv);
    g_signal_connect(entry, "focus-out-event", G_CALLBACK(infopane_editor_focus_out), gtkconv);
}

/* ---- Signals and preferences ---- */

void moxtel_conv_connect_state_signals(void *h)
{
    void *blist = corvax_blist_get_handle();
    void *convs = corvax_conversations_get_handle();
    corvax_signal_connect(blist, "blist-node-added", h, CORVAX_CALLBACK(buddy_update_cb), nullptr);
    corvax_signal_connect(blist, "blist-node-removed", h, CORVAX_CALLBACK(buddy_update_cb), nullptr);
    corvax_signal_connect(blist, "buddy-signed-on", h, CORVAX_CALLBACK(update_buddy_sign),
                          (gpointer) "on");
    corvax_signal_connect(blist, "buddy-signed-off", h, CORVAX_CALLBACK(update_buddy_sign),
                          (gpointer) "off");
    corvax_signal_connect(blist, "buddy-status-changed", h,
                          CORVAX_CALLBACK(update_buddy_status_changed), nullptr);
    corvax_signal_connect(blist, "buddy-privacy-changed", h,
                          CORVAX_CALLBACK(update_buddy_privacy_changed), nullptr);
    corvax_signal_connect(blist, "buddy-idle-changed", h, CORVAX_CALLBACK(update_buddy_idle_changed),
                          nullptr);
    corvax_signal_connect(blist, "buddy-icon-changed", h, CORVAX_CALLBACK(update_buddy_icon), nullptr);
    corvax_signal_connect(convs, "buddy-typing", h, CORVAX_CALLBACK(update_buddy_typing), nullptr);
    corvax_signal_connect(convs, "buddy-typing-stopped", h, CORVAX_CALLBACK(update_buddy_typing),
                          nullptr);
    corvax_signal_connect(moxtel_conversations_get_handle(), "conversation-switched", h,
                          CORVAX_CALLBACK(update_conversation_switched), nullptr);
    corvax_signal_connect(convs, "chat-left", h, CORVAX_CALLBACK(update_chat), nullptr);
    corvax_signal_connect(convs, "chat-joined", h, CORVAX_CALLBACK(update_chat), nullptr);
    corvax_signal_connect(convs, "chat-topic-changed", h, CORVAX_CALLBACK(update_chat_topic), nullptr);
    corvax_signal_connect_priority(convs, "conversation-updated", h, CORVAX_CALLBACK(conv_updated_cb),
                                   nullptr, CORVAX_SIGNAL_PRIORITY_HIGHEST);
    corvax_signal_connect(convs, "wrote-im-msg", h, CORVAX_CALLBACK(wrote_msg_update_unseen_cb),
                          nullptr);
    corvax_signal_connect(convs, "wrote-chat-msg", h, CORVAX_CALLBACK(wrote_msg_update_unseen_cb),
                          nullptr);
}

void moxtel_conv_forget_account_timers(CorvaxAccount *account)
{
    const char *name = corvax_account_get_username(account);
    const char *protocol = corvax_account_get_protocol_id(account);
    for (GList *l = rechecks; l != nullptr;) {
        auto *r = static_cast<StatusRecheck *>(l->data);
        GList *next = l->next;
        if (g_strcmp0(r->account, name) == 0 && g_strcmp0(r->protocol, protocol) == 0) {
            corvax_timeout_remove(r->timer);
            rechecks = g_list_delete_link(rechecks, l);
            recheck_free(r);
        }
        l = next;
    }
}

void moxtel_conv_show_buddy_icons_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    gboolean show = GPOINTER_TO_INT(value);
    for (GList *l = corvax_get_conversations(); l != nullptr; l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
        if (gtkconv == nullptr || gtkconv->active_conv != conv)
            continue;
        if (show)
            gtk_widget_show(gtkconv->infopane_hbox);
        else
            gtk_widget_hide(gtkconv->infopane_hbox);
        if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM)
            moxtel_conv_update_buddy_icon(conv);
    }
    for (GList *l = moxtel_conv_windows_get_list(); l != nullptr; l = l->next) {
        auto *win = static_cast<MoxtelWindow *>(l->data);
        if (moxtel_conv_window_get_gtkconv_count(win) == 1)
            gtk_notebook_set_show_tabs(GTK_NOTEBOOK(win->notebook), !show);
    }
}

void moxtel_conv_animate_buddy_icons_pref_cb(const char *, CorvaxPrefType, gconstpointer value,
                                             gpointer)
{
    if (!corvax_prefs_get_bool("/moxtel/conversations/im/show_buddy_icons"))
        return;
    for (GList *l = corvax_get_ims(); l != nullptr; l = l->next) {
        MoxtelConversation *gtkconv = moxtel_conv_pane(static_cast<CorvaxConversation *>(l->data));
        if (gtkconv != nullptr)
            gtkconv->u.im->animate = GPOINTER_TO_INT(value);
    }
    for (GList *l = moxtel_conv_windows_get_list(); l != nullptr; l = l->next) {
        CorvaxConversation *conv =
            moxtel_conv_window_get_active_conversation(static_cast<MoxtelWindow *>(l->data));
        if (conv != nullptr)
            moxtel_conv_update_buddy_icon(conv);
    }
}

void moxtel_conv_show_protocol_icons_pref_cb(const char *, CorvaxPrefType, gconstpointer, gpointer)
{
    for (GList *l = corvax_get_conversations(); l != nullptr; l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        if (moxtel_conv_pane(conv) != nullptr)
            update_tab_icon(conv);
    }
}

void moxtel_conv_install_tab_label_colors(void)
{
    GtkSettings *settings = gtk_settings_get_default();
    GtkStyle *parent = gtk_rc_get_style_by_paths(settings, "tab-container.tab-label*", nullptr,
                                                 G_TYPE_NONE);
    GString *rc = g_string_new(nullptr);
    for (const TabLabelColor &c : kTabLabelColors) {
        char *path = g_strdup_printf("tab-container.tab-label*.%s", c.widget);
        GtkStyle *style = gtk_rc_get_style_by_paths(settings, path, nullptr, G_TYPE_NONE);
        g_free(path);
        if (style != parent && (style == nullptr || parent == nullptr || style->rc_style != parent->rc_style))
            continue; // the theme styles it
        g_string_append_printf(rc, "style \"%s\" {\nfg[ACTIVE] = \"%s\"\n}\nwidget \"*%s\" style \"%s\"\n",
                               c.style, c.color, c.widget, c.style);
    }
    if (rc->len > 0) {
        gtk_rc_parse_string(rc->str);
        gtk_rc_reset_styles(settings);
    }
    g_string_free(rc, TRUE);
}

/* ---- Exported ---- */

extern "C" {

GList *moxtel_conversations_find_unseen_list(CorvaxConversationType type,
                                             MoxtelUnseenState min_state, gboolean hidden_only,
                                             guint max_count)
{
    GList *list = type == CORVAX_CONV_TYPE_IM     ? corvax_get_ims()
                  : type == CORVAX_CONV_TYPE_CHAT ? corvax_get_chats()
                                                  : corvax_get_conversations();
    GList *r = nullptr;
    guint c = 0;
    for (GList *l = list; l != nullptr && (max_count == 0 || c < max_count); l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
        if (gtkconv == nullptr || gtkconv->active_conv != conv)
            continue;
        if (gtkconv->unseen_state >= min_state && (!hidden_only || moxtel_conv_is_hidden(gtkconv))) {
            r = g_list_prepend(r, conv);
            c++;
        }
    }
    return r;
}

int moxtel_conversations_fill_menu(GtkWidget *menu, GList *convs)
{
    g_return_val_if_fail(menu != NULL, 0);
    g_return_val_if_fail(convs != NULL, 0);
    int n = 0;
    for (GList *l = convs; l != nullptr; l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
        if (gtkconv == nullptr)
            continue;
        const char *label = gtkconv->tab_label != nullptr
                                ? gtk_label_get_text(GTK_LABEL(gtkconv->tab_label))
                                : corvax_conversation_get_title(conv);
        char *text = g_strdup_printf("%s (%d)", label, gtkconv->unseen_count);
        GtkWidget *item = gtk_image_menu_item_new_with_label(text);
        g_free(text);
        GtkWidget *icon = gtk_image_new_from_stock(
            moxtel_conv_get_icon_stock(conv),
            gtk_icon_size_from_name("moxtel-icon-size-tango-microscopic"));
        gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item), icon);
        g_signal_connect(item, "activate", G_CALLBACK(present_conv_cb), conv);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show_all(item);
        n++;
    }
    if (convs->next != nullptr) {
        moxtel_separator(menu);
        GtkWidget *item = gtk_menu_item_new_with_label(_("Show All"));
        g_object_set_data_full(G_OBJECT(item), "convs", g_list_copy(convs),
                               reinterpret_cast<GDestroyNotify>(g_list_free));
        g_signal_connect(item, "activate", G_CALLBACK(present_all_cb), nullptr);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
    }
    return n;
}

GdkPixbuf *moxtel_conv_get_tab_icon(CorvaxConversation *conv, gboolean small_icon)
{
    g_return_val_if_fail(conv != NULL, NULL);
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    const char *name = corvax_conversation_get_name(conv);
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(name != NULL, NULL);
    CorvaxBuddy *buddy = conversation_buddy(conv);
    CorvaxBlistUiOps *ops = moxtel_blist_get_ui_ops();
    if (buddy != nullptr && ops != nullptr && ops->update != nullptr)
        ops->update(corvax_get_blist(), &buddy->node);
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    GtkWidget *widget = gtkconv != nullptr && gtkconv->icon != nullptr ? gtkconv->icon : nullptr;
    if (widget == nullptr)
        return nullptr;
    return gtk_widget_render_icon(widget, moxtel_conv_get_icon_stock(conv),
                                  gtk_icon_size_from_name(small_icon
                                                              ? "moxtel-icon-size-tango-microscopic"
                                                              : "moxtel-icon-size-tango-extra-small"),
                                  "GtkWidget");
}

void moxtel_conv_update_buttons_by_protocol(CorvaxConversation *conv)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (gtkconv != nullptr && gtkconv->win != nullptr && is_window_active(conv))
        gray_stuff_out(gtkconv);
}

} // extern "C"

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
/* Panes: creating one with its widgets, the hidden window that keeps new private messages out
 * of sight, attaching a conversation the core made without this front end and replaying its
 * history, presenting and destroying. */

#include "gtkconv-private.h"

#include <glib/gi18n-lib.h>

#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/notify.h>
#include <corvax/request.h>
#include <corvax/signals.h>

#include "gtkimhtml.h"
#include "gtkthemes.h"
#include "gtktooltip.h"
#include "gtkutils.h"

#include <cstring>
#include <initializer_list>

namespace {

// Messages written per idle pass, so a long history does not block the main loop. 250 messages
// take three passes of 100, 100 and 50, and the replay finishes within the third.
constexpr int kReplayBatch = 100;
// Height limits in pixels for the icon area of the infopane. The minimum also sets the height of
// the chat spacer and of the topic entry.
constexpr int kIconSizeMin = 45;
constexpr int kIconSizeMax = 60;
/* Each conversation's history length when its replay began, on the pane's input. */
constexpr const char *kReplayStart = "attach-start-counts";

/* Panes alive now: a handler run by a replayed write may end the pane it writes into. */
GHashTable *live_panes = nullptr;

/* Set for one create call: the conversation the core is about to make goes to the hidden
 * window. Matching by account and name keeps a create nested inside it visible. */
struct {
    // True only between the mark and the create call it is meant for. take_hide_next clears it on
    // a match, and moxtel_conv_received_im_msg_cb clears it after the call in either case.
    bool pending = false;
    CorvaxAccount *account = nullptr;
    char *name = nullptr;
} hide_next;

// Answers whether this conversation is the marked one and uses up the mark when it is, so a single
// mark hides at most one conversation. The name must match exactly, without normalizing. A
// mismatch leaves the mark set for the create still to come.
bool take_hide_next(CorvaxConversation *conv)
{
    if (!hide_next.pending || corvax_conversation_get_type(conv) != CORVAX_CONV_TYPE_IM ||
        corvax_conversation_get_account(conv) != hide_next.account ||
        g_strcmp0(corvax_conversation_get_name(conv), hide_next.name) != 0)
        return false;
    hide_next.pending = false;
    return true;
}

// Finds the buddy list entry that holds the per-conversation settings: the buddy for an IM, the
// saved chat otherwise. Null means the other side is not on the list, and callers then keep their
// defaults.
CorvaxBlistNode *conversation_node(CorvaxConversation *conv)
{
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    const char *name = corvax_conversation_get_name(conv);
    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM) {
        CorvaxBuddy *b = corvax_find_buddy(account, name);
        return b != nullptr ? &b->node : nullptr;
    }
    CorvaxChat *c = corvax_blist_find_chat(account, name);
    return c != nullptr ? &c->node : nullptr;
}

// The size is stored on the contact, so all buddies grouped in one contact share it. Values are
// clamped: a stored 0 gives 45, 52 stays 52 and 80 gives 60. Without a contact the minimum
// applies.
int infopane_icon_size(CorvaxConversation *conv)
{
    CorvaxBuddy *b = corvax_find_buddy(corvax_conversation_get_account(conv),
                                       corvax_conversation_get_name(conv));
    CorvaxContact *contact = b != nullptr ? corvax_buddy_get_contact(b) : nullptr;
    if (contact == nullptr)
        return kIconSizeMin;
    return CLAMP(corvax_blist_node_get_int(&contact->node, "moxtel-infopane-iconsize"), kIconSizeMin,
                 kIconSizeMax);
}

// Builds the strip above the history as a cell view over a list store with a single row. Later
// updates change that row through infopane_model and infopane_iter, and the renderers follow
// through their column bindings.
void build_infopane(MoxtelConversation *gtkconv, GtkWidget *vbox, CorvaxConversation *conv)
{
    GtkWidget *event_box = gtk_event_box_new();
    // An event box without a visible window still receives the pointer events for the tooltip and
    // for motion, but paints no background of its own over the theme.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(event_box), FALSE);
    gtk_widget_add_events(event_box, GDK_BUTTON1_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
    gtk_box_pack_start(GTK_BOX(vbox), event_box, FALSE, FALSE, 0);
    gtk_widget_show(event_box);
    moxtel_tooltip_setup_for_widget(event_box, gtkconv, moxtel_conv_create_tooltip, nullptr);

    gtkconv->infopane_hbox = gtk_hbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(event_box), gtkconv->infopane_hbox);
    gtk_widget_show(gtkconv->infopane_hbox);

    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM) {
        MoxtelImPane *im = gtkconv->u.im;
        im->icon_container = gtk_vbox_new(FALSE, 0);
        gtk_widget_set_size_request(im->icon_container, -1, infopane_icon_size(conv));
        gtk_box_pack_start(GTK_BOX(gtkconv->infopane_hbox), im->icon_container, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(gtkconv->infopane_hbox), im->icon_container, 0);
        gtk_widget_show(im->icon_container);
    } else {
        GtkWidget *spacer = gtk_vbox_new(FALSE, 0);
        // Chats have no icon, so an empty box of the minimum height keeps the strip as tall as
        // that of an IM with the smallest icon.
        gtk_widget_set_size_request(spacer, -1, kIconSizeMin);
        gtk_box_pack_start(GTK_BOX(gtkconv->infopane_hbox), spacer, FALSE, FALSE, 0);
        gtk_widget_show(spacer);
    }

    // Column 0 is a stock id, 1 is Pango markup, and 2 and 3 are pixbufs. Text stored in column 1
    // has to be escaped, because the renderer below reads it as markup.
    gtkconv->infopane_model =
        gtk_list_store_new(4, G_TYPE_STRING, G_TYPE_STRING, GDK_TYPE_PIXBUF, GDK_TYPE_PIXBUF);
    gtkconv->infopane = gtk_cell_view_new();
    gtk_cell_view_set_model(GTK_CELL_VIEW(gtkconv->infopane),
                            GTK_TREE_MODEL(gtkconv->infopane_model));
    // The cell view took its own reference above, so the model now lives as long as the view uses
    // it. gtkconv->infopane_model is a borrowed pointer from here on.
    g_object_unref(gtkconv->infopane_model);
    gtk_list_store_append(gtkconv->infopane_model, &gtkconv->infopane_iter);
    gtk_box_pack_start(GTK_BOX(gtkconv->infopane_hbox), gtkconv->infopane, TRUE, TRUE, 0);
    GtkTreePath *path = gtk_tree_path_new_from_string("0");
    gtk_cell_view_set_displayed_row(GTK_CELL_VIEW(gtkconv->infopane), path);
    gtk_tree_path_free(path);
    gtk_widget_show(gtkconv->infopane);

    GtkCellLayout *layout = GTK_CELL_LAYOUT(gtkconv->infopane);
    GtkCellRenderer *rend = gtk_cell_renderer_pixbuf_new();
    g_object_set(rend, "xalign", 0.0, "xpad", 6, "ypad", 0, "stock-size",
                 gtk_icon_size_from_name("moxtel-icon-size-tango-extra-small"), nullptr);
    gtk_cell_layout_pack_start(layout, rend, FALSE);
    gtk_cell_layout_set_attributes(layout, rend, "stock-id", 0, nullptr);

    rend = gtk_cell_renderer_text_new();
    g_object_set(rend, "ypad", 0, "yalign", 0.5, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    gtk_cell_layout_pack_start(layout, rend, TRUE);
    gtk_cell_layout_set_attributes(layout, rend, "markup", 1, nullptr);

    // The order on screen differs from the column order: column 3 is packed before column 2, so
    // the row reads stock icon, text, pixbuf 3, pixbuf 2. The text alone expands and is ellipsized
    // when space runs short.
    rend = gtk_cell_renderer_pixbuf_new();
    g_object_set(rend, "xalign", 0.0, "xpad", 3, "ypad", 0, nullptr);
    gtk_cell_layout_pack_start(layout, rend, FALSE);
    gtk_cell_layout_set_attributes(layout, rend, "pixbuf", 3, nullptr);

    rend = gtk_cell_renderer_pixbuf_new();
    g_object_set(rend, "xalign", 0.0, "xpad", 6, "ypad", 0, nullptr);
    gtk_cell_layout_pack_start(layout, rend, FALSE);
    gtk_cell_layout_set_attributes(layout, rend, "pixbuf", 2, nullptr);
}

/* The chat part: an optional topic line, then the history beside the user list. */
void build_chat_history(MoxtelConversation *gtkconv, GtkWidget *vbox, GtkWidget *frame,
                        CorvaxConversation *conv)
{
    CorvaxPluginProtocolInfo *info = moxtel_conv_protocol_info(conv);
    // The topic line exists only when the protocol announces topics. Otherwise topic_text keeps
    // the null it got from g_new0, and code that uses it has to allow for that.
    if (info != nullptr && (info->options & OPT_PROTO_CHAT_TOPIC)) {
        GtkWidget *hbox = gtk_hbox_new(FALSE, 6);
        gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
        gtk_widget_show(hbox);
        GtkWidget *label = gtk_label_new(_("Topic:"));
        gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 0);
        gtk_widget_show(label);
        GtkWidget *topic = gtk_entry_new();
        gtk_widget_set_size_request(topic, -1, kIconSizeMin);
        // A protocol may show topics without being able to change them. The entry is then
        // read-only, but it still gets the key handler, so the pane's key presses work there too.
        if (info->set_chat_topic != nullptr)
            g_signal_connect(topic, "activate", G_CALLBACK(moxtel_conv_topic_activate_cb), gtkconv);
        else
            gtk_editable_set_editable(GTK_EDITABLE(topic), FALSE);
        g_signal_connect(topic, "key_press_event", G_CALLBACK(moxtel_conv_entry_key_press_cb),
                         gtkconv);
        gtk_box_pack_start(GTK_BOX(hbox), topic, TRUE, TRUE, 0);
        gtk_widget_show(topic);
        gtkconv->u.chat->topic_text = topic;
    }

    GtkWidget *hpaned = gtk_hpaned_new();
    gtk_box_pack_start(GTK_BOX(vbox), hpaned, TRUE, TRUE, 0);
    gtk_widget_show(hpaned);
    gtk_paned_pack1(GTK_PANED(hpaned), frame, TRUE, TRUE);

    GtkWidget *list_box = gtk_vbox_new(FALSE, 6);
    gtk_paned_pack2(GTK_PANED(hpaned), list_box, FALSE, TRUE);
    gtk_widget_show(list_box);
    moxtel_conv_chat_setup_userlist(gtkconv, list_box);
    // The stored width is the list's size request. Zero stands for a collapsed list: the handle is
    // then set far beyond any real width, which GTK limits to the far end, and the list may shrink
    // away because it was packed with shrink on.
    int width = corvax_prefs_get_int("/moxtel/conversations/chat/userlist_width");
    gtk_widget_set_size_request(list_box, width, -1);
    if (width == 0)
        gtk_paned_set_position(GTK_PANED(hpaned), 999999);
}

// Returning TRUE stops the press from reaching the widgets around the pane. Other buttons,
// releases and double clicks pass through.
gboolean swallow_middle_click(GtkWidget *, GdkEventButton *event, gpointer)
{
    return event->button == 2 && event->type == GDK_BUTTON_PRESS;
}

// Builds the pane from top to bottom: infopane, history, search bar, input line. It fills the
// widget pointers in gtkconv, so the IM or chat part must already be allocated. The returned box
// has no parent yet; private_gtkconv_new puts it into tab_cont.
GtkWidget *build_pane(MoxtelConversation *gtkconv, CorvaxConversation *conv)
{
    CorvaxConversationType type = corvax_conversation_get_type(conv);
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 6);
    gtk_widget_show(vbox);

    build_infopane(gtkconv, vbox, conv);

    GtkWidget *sw = nullptr;
    GtkWidget *frame = moxtel_create_imhtml(FALSE, &gtkconv->imhtml, nullptr, &sw);
    gtk_widget_set_size_request(gtkconv->imhtml, -1, 0);
    gtk_widget_show(frame);
    if (type == CORVAX_CONV_TYPE_CHAT)
        build_chat_history(gtkconv, vbox, frame, conv);
    else
        gtk_box_pack_start(GTK_BOX(vbox), frame, TRUE, TRUE, 0);

    gtk_widget_set_name(gtkconv->imhtml, "moxtel_conv_imhtml");
    gtk_imhtml_show_comments(GTK_IMHTML(gtkconv->imhtml), TRUE);
    g_object_set_data(G_OBJECT(gtkconv->imhtml), "gtkconv", gtkconv);
    GtkPolicyType hpolicy;
    // The setter takes both policies at once, so the horizontal one is read first and passed back
    // unchanged. The vertical scrollbar stays visible, so the text width does not jump when the
    // history outgrows the view.
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(sw), &hpolicy, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), hpolicy, GTK_POLICY_ALWAYS);

    moxtel_conv_setup_quickfind(gtkconv, vbox);

    gtkconv->lower_hbox = gtk_hbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(vbox), gtkconv->lower_hbox, FALSE, FALSE, 0);
    gtk_widget_show(gtkconv->lower_hbox);
    GtkWidget *entry_frame = moxtel_create_imhtml(TRUE, &gtkconv->entry, &gtkconv->toolbar, nullptr);
    gtk_widget_set_name(gtkconv->entry, "moxtel_conv_entry");
    gtk_imhtml_set_protocol_name(GTK_IMHTML(gtkconv->entry),
                                 corvax_account_get_protocol_name(account));
    gtkconv->entry_buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtkconv->entry));
    g_object_set_data(G_OBJECT(gtkconv->entry_buffer), "user_data", gtkconv);
    gtk_box_pack_start(GTK_BOX(gtkconv->lower_hbox), entry_frame, TRUE, TRUE, 0);
    gtk_widget_show(entry_frame);

    if (type == CORVAX_CONV_TYPE_IM) {
        MoxtelImPane *im = gtkconv->u.im;
        im->typing_timer = 0;
        im->animate = corvax_prefs_get_bool("/moxtel/conversations/im/animate_buddy_icons");
        im->show_icon = TRUE;
    }
    moxtel_conv_setup_input(gtkconv);
    moxtel_conv_default_formatize(gtkconv);
    // The font button belongs to the toolbar and is found by its data key, which may be absent. It
    // is made insensitive as well as hidden, so that it cannot be activated while out of sight.
    if (type == CORVAX_CONV_TYPE_CHAT && gtkconv->toolbar != nullptr) {
        auto *font = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(gtkconv->toolbar),
                                                                "font_button"));
        if (font != nullptr) {
            gtk_widget_set_sensitive(font, FALSE);
            gtk_widget_hide(font);
        }
    }

    // The image bit is added to the functions already set. Passing GTK_IMHTML_IMAGE alone would
    // switch off the other formatting in the history.
    GtkIMHtml *history = GTK_IMHTML(gtkconv->imhtml);
    gtk_imhtml_set_format_functions(
        history, GtkIMHtmlButtons(gtk_imhtml_get_format_functions(history) | GTK_IMHTML_IMAGE));

    int n_targets = 0;
    const GtkTargetEntry *targets = moxtel_conv_drop_targets(&n_targets);
    // The outer box uses GTK's default motion and drop handling. The two text widgets pass no
    // default flags, so GTK adds no automatic handling there and their own drag code stays in
    // charge. All three deliver the data to the same handler.
    gtk_drag_dest_set(vbox, GtkDestDefaults(GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_DROP),
                      targets, n_targets, GDK_ACTION_COPY);
    gtk_drag_dest_set(gtkconv->imhtml, GtkDestDefaults(0), targets, n_targets, GDK_ACTION_COPY);
    gtk_drag_dest_set(gtkconv->entry, GtkDestDefaults(0), targets, n_targets, GDK_ACTION_COPY);
    for (GtkWidget *w : {vbox, gtkconv->imhtml, gtkconv->entry})
        g_signal_connect(w, "drag_data_received", G_CALLBACK(moxtel_conv_dnd_recv), gtkconv);
    g_signal_connect(vbox, "button_press_event", G_CALLBACK(swallow_middle_click), nullptr);
    g_signal_connect(gtkconv->imhtml, "style-set", G_CALLBACK(moxtel_conv_imhtml_style_set_cb),
                     nullptr);
    // Focus that reaches the pane goes on to the input line.
    g_signal_connect_swapped(vbox, "focus", G_CALLBACK(gtk_widget_grab_focus), gtkconv->entry);
    return vbox;
}

// Copies the saved settings of the buddy or chat onto the new pane. Sound is on unless the entry
// mutes it. Logging is touched only when the entry holds an explicit value; otherwise the
// conversation keeps what it has.
void apply_node_settings(MoxtelConversation *gtkconv, CorvaxConversation *conv)
{
    CorvaxBlistNode *node = conversation_node(conv);
    gtkconv->make_sound = TRUE;
    if (node == nullptr)
        return;
    gtkconv->make_sound = !corvax_blist_node_get_bool(node, "gtk-mute-sound");
    if (corvax_blist_node_has_setting(node, "enable-logging"))
        corvax_conversation_set_logging(conv, corvax_blist_node_get_bool(node, "enable-logging"));
}

// Gives the conversation a pane. An IM whose contact already has one joins it and becomes its
// active conversation, and the hidden flag then has no effect, because the pane stays in its
// present window. Otherwise a new pane is built, configured from the preferences and placed.
void private_gtkconv_new(CorvaxConversation *conv, gboolean hidden)
{
    CorvaxConversationType type = corvax_conversation_get_type(conv);
    if (type == CORVAX_CONV_TYPE_IM) {
        MoxtelConversation *shared = moxtel_conv_find_contact_pane(conv);
        if (shared != nullptr) {
            conv->ui_data = shared;
            // The conversation may already be in the list, and a second entry would survive the
            // single g_list_remove in moxtel_conv_destroy, keeping the pane alive with a dead
            // pointer.
            if (g_list_find(shared->convs, conv) == nullptr)
                shared->convs = g_list_prepend(shared->convs, conv);
            moxtel_conv_switch_active_conversation(conv);
            return;
        }
    }

    auto *gtkconv = g_new0(MoxtelConversation, 1);
    if (live_panes == nullptr)
        live_panes = g_hash_table_new(g_direct_hash, g_direct_equal);
    // Registered before any widget exists and removed just before the memory is freed, so the
    // table matches the lifetime of the pane. It holds bare pointers and owns nothing.
    g_hash_table_add(live_panes, gtkconv);
    conv->ui_data = gtkconv;
    gtkconv->active_conv = conv;
    gtkconv->convs = g_list_prepend(nullptr, conv);
    // The history of sent lines starts with one empty entry. Destroying goes back to g_list_first,
    // so the stored pointer may rest on any entry.
    gtkconv->send_history = g_list_append(nullptr, nullptr);
    gtkconv->tooltips = gtk_tooltips_new();
    g_object_ref_sink(gtkconv->tooltips);
    gtkconv->unseen_state = MOXTEL_UNSEEN_NONE;
    gtkconv->unseen_count = 0;
    // Must come before build_pane, which writes the icon container or the topic entry into this
    // part. The conversation type decides which of the two is valid for the whole life of the
    // pane, including when it is freed.
    if (type == CORVAX_CONV_TYPE_IM)
        gtkconv->u.im = g_new0(MoxtelImPane, 1);
    else
        gtkconv->u.chat = g_new0(MoxtelChatPane, 1);

    GtkWidget *pane = build_pane(gtkconv, conv);
    gtkconv->tab_cont = gtk_vbox_new(FALSE, 6);
    // The pane holds its own reference. Without it, taking tab_cont out of the hidden window to
    // place it elsewhere would drop the last reference and destroy all widgets inside.
    g_object_ref_sink(gtkconv->tab_cont);
    gtk_container_set_border_width(GTK_CONTAINER(gtkconv->tab_cont), 6);
    g_object_set_data(G_OBJECT(gtkconv->tab_cont), "MoxtelConversation", gtkconv);
    gtk_container_add(GTK_CONTAINER(gtkconv->tab_cont), pane);
    gtk_widget_show(gtkconv->tab_cont);

    apply_node_settings(gtkconv, conv);

    if (gtkconv->toolbar != nullptr) {
        if (corvax_prefs_get_bool("/moxtel/conversations/show_formatting_toolbar"))
            gtk_widget_show(gtkconv->toolbar);
        else
            gtk_widget_hide(gtkconv->toolbar);
    }
    if (type == CORVAX_CONV_TYPE_IM &&
        corvax_prefs_get_bool("/moxtel/conversations/im/show_buddy_icons"))
        gtk_widget_show(gtkconv->infopane_hbox);
    else
        gtk_widget_hide(gtkconv->infopane_hbox);
    // Replaces the setting build_pane made, so from here on the timestamp preference decides.
    gtk_imhtml_show_comments(GTK_IMHTML(gtkconv->imhtml),
                             corvax_prefs_get_bool("/moxtel/conversations/show_timestamps"));
    gtk_imhtml_set_protocol_name(GTK_IMHTML(gtkconv->imhtml),
                                 corvax_account_get_protocol_name(corvax_conversation_get_account(conv)));

    if (hidden)
        moxtel_conv_window_add_gtkconv(moxtel_conv_hidden_window(), gtkconv);
    else
        moxtel_conv_placement_place(gtkconv);

    moxtel_conv_build_nick_colors(gtkconv->imhtml);

    if (corvax_conversation_get_features(conv) & CORVAX_CONNECTION_ALLOW_CUSTOM_SMILEY)
        moxtel_themes_smiley_themeize_custom(gtkconv->entry);
}

// Brings a conversation under this front end: clears its stored unseen marks, installs the UI
// operations, gives it a visible pane if it has none and stops a pending close. With a pane
// already there the rest still runs, so repeated calls do no harm.
void moxtel_conv_attach(CorvaxConversation *conv)
{
    corvax_conversation_set_data(conv, "unseen-count", nullptr);
    corvax_conversation_set_data(conv, "unseen-state", nullptr);
    corvax_conversation_set_ui_ops(conv, moxtel_conversations_get_conv_ui_ops());
    if (conv->ui_data == nullptr)
        private_gtkconv_new(conv, FALSE);
    moxtel_conv_cancel_close_timer(conv);
}

/* ---- History replay ---- */

bool pane_alive(MoxtelConversation *gtkconv)
{
    // Compares the address without reading through it, so the question may be asked about a pane
    // that has already been freed.
    return live_panes != nullptr && g_hash_table_contains(live_panes, gtkconv);
}

/* A message to replay, owned: the stored one may go with its conversation meanwhile. */
struct ReplayMessage {
    char *who, *what, *alias;
    CorvaxMessageFlags flags;
    time_t when;
    // Borrowed, unlike the strings. The message is written through this conversation, so it has to
    // leave the queue before the conversation goes.
    CorvaxConversation *conv;
};

/* Where a replay stands. The boundary between stored and new messages is each history's
 * length when the replay began, not a time: messages of the same second stay apart. */
struct ReplayState {
    // The keys are borrowed pointers and the lengths are stored in the pointer values, so the
    // table needs no free functions for either.
    GHashTable *starts; /* conversation -> history length at the start */
    guint written;      /* chat: messages written so far, oldest first */
};

// g_strdup passes null on, so a message without an alias or sender yields a copy without one.
ReplayMessage *replay_copy(const CorvaxConvMessage *m)
{
    auto *r = g_new0(ReplayMessage, 1);
    r->who = g_strdup(m->who);
    r->what = g_strdup(m->what);
    r->alias = g_strdup(m->alias);
    r->flags = m->flags;
    r->when = m->when;
    r->conv = m->conv;
    return r;
}

void replay_free(gpointer p)
{
    auto *r = static_cast<ReplayMessage *>(p);
    g_free(r->who);
    g_free(r->what);
    g_free(r->alias);
    g_free(r);
}

// Runs as the destroy notifier of the data on the entry widget: when the key is set to null, when
// a new state replaces it, or when the entry itself is finalized.
void replay_state_free(gpointer p)
{
    auto *state = static_cast<ReplayState *>(p);
    g_hash_table_destroy(state->starts);
    g_free(state);
}

// Orders by time with the oldest first. Equal times give 0, and since g_list_sort is stable, two
// messages of the same second keep the order in which they were queued.
gint replay_compare(gconstpointer a, gconstpointer b)
{
    time_t ta = static_cast<const ReplayMessage *>(a)->when;
    time_t tb = static_cast<const ReplayMessage *>(b)->when;
    return ta > tb ? 1 : 0;
}

// Null when no replay has been started or when the last one has ended, because both ways of ending
// clear the key.
ReplayState *replay_state(MoxtelConversation *gtkconv)
{
    return static_cast<ReplayState *>(g_object_get_data(G_OBJECT(gtkconv->entry), kReplayStart));
}

/* FALSE when the write ended the pane. */
bool replay_write(MoxtelConversation *gtkconv, ReplayMessage *m)
{
    // The timer id is set aside during the write. If the write destroys the pane, replay_stop
    // finds 0 and does not remove the idle source that is running at that moment; the step ends
    // that source itself by returning FALSE.
    guint timer = gtkconv->attach.timer;
    gtkconv->attach.timer = 0;
    moxtel_conv_write_conv(m->conv, m->who, m->alias, m->what, m->flags, m->when);
    // Has to be asked before gtkconv is touched again, since the write may have freed it.
    if (!pane_alive(gtkconv))
        return false;
    gtkconv->attach.timer = timer;
    return true;
}

void append_separator(MoxtelConversation *gtkconv)
{
    gtk_imhtml_append_text(GTK_IMHTML(gtkconv->imhtml), "<BR><HR>", GtkIMHtmlOptions(0));
}

/* The messages each conversation of the pane gained since its replay began, oldest first. */
GList *late_messages(MoxtelConversation *gtkconv)
{
    // Histories run from newest to oldest, so the messages gained are at the front. With 5 at the
    // start and 8 now, the first 3 are copied, and prepending turns them oldest first. The final
    // sort merges the conversations by time.
    ReplayState *state = replay_state(gtkconv);
    GList *late = nullptr;
    for (GList *c = gtkconv->convs; c != nullptr; c = c->next) {
        auto *conv = static_cast<CorvaxConversation *>(c->data);
        gpointer start = nullptr;
        // A conversation that joined the pane after the replay began has no starting length and is
        // left out, since nothing tells its old messages from its new ones.
        if (state == nullptr || !g_hash_table_lookup_extended(state->starts, conv, nullptr, &start))
            continue;
        GList *history = corvax_conversation_get_message_history(conv);
        guint now = g_list_length(history), then = GPOINTER_TO_UINT(start);
        // The lengths are unsigned. If a history has become shorter, from 8 to 5 for example, a
        // plain subtraction would wrap to a huge count; here it gives 0.
        guint count = now > then ? now - then : 0;
        for (GList *m = history; m != nullptr && count > 0; m = m->next, count--)
            late = g_list_prepend(late, replay_copy(static_cast<CorvaxConvMessage *>(m->data)));
    }
    return g_list_sort(late, replay_compare);
}

void emit_displayed(MoxtelConversation *gtkconv)
{
    corvax_signal_emit(moxtel_conversations_get_handle(), "conversation-displayed", gtkconv);
}

// Ends a replay that ran to its end. An IM replay worked on copies taken at the start, so what
// arrived since is written now and a rule follows. A chat replay walked the live history and has
// written those already. The displayed signal comes last, when the history is complete.
void replay_finish(MoxtelConversation *gtkconv)
{
    gtkconv->attach.timer = 0;
    if (corvax_conversation_get_type(gtkconv->active_conv) == CORVAX_CONV_TYPE_IM) {
        GList *late = late_messages(gtkconv);
        bool alive = true;
        // Stops at the first write that ended the pane. The copies belong to this list rather than
        // to the pane, so they are freed in both cases, before the early return.
        for (GList *l = late; l != nullptr && alive; l = l->next)
            alive = replay_write(gtkconv, static_cast<ReplayMessage *>(l->data));
        g_list_free_full(late, replay_free);
        if (!alive)
            return;
        append_separator(gtkconv);
    }
    g_object_set_data(G_OBJECT(gtkconv->entry), kReplayStart, nullptr);
    emit_displayed(gtkconv);
}

/* Writes the message and frees it; FALSE when the write ended the pane. */
bool replay_write_owned(MoxtelConversation *gtkconv, ReplayMessage *m)
{
    bool alive = replay_write(gtkconv, m);
    replay_free(m);
    return alive;
}

/* TRUE while messages remain; otherwise the replay ends here. */
gboolean replay_go_on(MoxtelConversation *gtkconv)
{
    // TRUE keeps the idle source for another pass. FALSE lets GLib remove it, which is why
    // replay_finish resets the timer id without removing the source.
    if (gtkconv->attach.current != nullptr)
        return TRUE;
    replay_finish(gtkconv);
    return FALSE;
}

/* The chat walks its own stored history from the oldest message on; what comes in meanwhile
 * is walked too, after a rule. attach.current is the next message, walking to newer ones. */
gboolean replay_chat_step(MoxtelConversation *gtkconv)
{
    ReplayState *state = replay_state(gtkconv);
    CorvaxConversation *conv = gtkconv->active_conv;
    guint stored = GPOINTER_TO_UINT(g_hash_table_lookup(state->starts, conv));
    for (int n = 0; n < kReplayBatch && gtkconv->attach.current != nullptr; n++) {
        // Draws the rule between stored and new messages. With 3 stored, written reaches 3 after
        // the third, and the rule appears before a fourth that arrived meanwhile. If none arrived
        // the loop ends first and no rule is drawn. As written then grows to 4, the rule appears
        // once.
        if (state->written == stored && stored > 0)
            append_separator(gtkconv);
        ReplayMessage *copy = replay_copy(static_cast<CorvaxConvMessage *>(gtkconv->attach.current->data));
        // Steps on before writing, because the pane may be gone afterwards. Newer messages sit
        // nearer the head, so prev leads forward in time.
        gtkconv->attach.current = gtkconv->attach.current->prev;
        state->written++;
        if (!replay_write_owned(gtkconv, copy))
            return FALSE;
    }
    return replay_go_on(gtkconv);
}

gboolean replay_im_step(MoxtelConversation *gtkconv)
{
    for (int n = 0; n < kReplayBatch && gtkconv->attach.current != nullptr; n++) {
        // The message is unlinked from the queue before it is written. If the write destroys the
        // pane, replay_stop frees what is still queued, and this message is not among it, so it is
        // freed once, by replay_write_owned.
        GList *first = gtkconv->attach.current;
        gtkconv->attach.current = g_list_remove_link(first, first);
        auto *m = static_cast<ReplayMessage *>(first->data);
        g_list_free_1(first);
        if (!replay_write_owned(gtkconv, m))
            return FALSE;
    }
    return replay_go_on(gtkconv);
}

gboolean add_message_history_to_gtkconv(gpointer data)
{
    auto *gtkconv = static_cast<MoxtelConversation *>(data);
    if (corvax_conversation_get_type(gtkconv->active_conv) == CORVAX_CONV_TYPE_IM)
        return replay_im_step(gtkconv);
    return replay_chat_step(gtkconv);
}

// Drops a replay without writing the rest. Also called for panes with no replay, where each step
// finds nothing to do. It needs the entry widget and active_conv, so it must run before the pane
// is taken apart.
void replay_stop(MoxtelConversation *gtkconv)
{
    if (gtkconv->attach.timer != 0)
        g_source_remove(gtkconv->attach.timer);
    gtkconv->attach.timer = 0;
    // The IM queue consists of copies owned by the pane. For a chat, attach.current points into
    // the history kept by the core, so the pointer is dropped and nothing is freed.
    if (corvax_conversation_get_type(gtkconv->active_conv) == CORVAX_CONV_TYPE_IM)
        g_list_free_full(gtkconv->attach.current, replay_free);
    gtkconv->attach.current = nullptr;
    g_object_set_data(G_OBJECT(gtkconv->entry), kReplayStart, nullptr);
}

/* Clearing a history under a running replay ends the replay: what it would show is gone. */
void cleared_history_cb(CorvaxConversation *conv, gpointer)
{
    // The displayed signal is sent from here because replay_finish, which would send it at the
    // end, no longer runs.
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (gtkconv != nullptr && gtkconv->attach.timer != 0) {
        replay_stop(gtkconv);
        emit_displayed(gtkconv);
    }
}

// Records the history lengths, sets up the queue and leaves the writing to an idle source, so the
// caller finishes its work first. For an IM, the histories of all conversations in the pane are
// copied and merged by time; a chat walks its own history in place.
void start_replay(MoxtelConversation *gtkconv, CorvaxConversation *conv)
{
    auto *state = g_new0(ReplayState, 1);
    state->starts = g_hash_table_new(g_direct_hash, g_direct_equal);
    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM) {
        GList *messages = nullptr;
        for (GList *c = gtkconv->convs; c != nullptr; c = c->next) {
            auto *other = static_cast<CorvaxConversation *>(c->data);
            GList *history = corvax_conversation_get_message_history(other);
            g_hash_table_insert(state->starts, other, GUINT_TO_POINTER(g_list_length(history)));
            for (GList *m = history; m != nullptr; m = m->next)
                messages = g_list_prepend(messages,
                                          replay_copy(static_cast<CorvaxConvMessage *>(m->data)));
        }
        // Newest first in each history, so the prepending above left them oldest first.
        gtkconv->attach.current = g_list_sort(messages, replay_compare);
    } else {
        GList *history = corvax_conversation_get_message_history(conv);
        g_hash_table_insert(state->starts, conv, GUINT_TO_POINTER(g_list_length(history)));
        // The last node is the oldest message, and the walk goes towards the head from there.
        gtkconv->attach.current = g_list_last(history);
    }
    g_object_set_data_full(G_OBJECT(gtkconv->entry), kReplayStart, state, replay_state_free);
    gtkconv->attach.timer = g_idle_add(add_message_history_to_gtkconv, gtkconv);
}

void emit_unseen_update(CorvaxConversation *conv)
{
    corvax_conversation_update(conv, CORVAX_CONV_UPDATE_UNSEEN);
}

bool account_available(CorvaxAccount *account)
{
    return corvax_status_is_available(corvax_account_get_active_status(account));
}

bool hide_new_is(const char *value)
{
    return g_strcmp0(corvax_prefs_get_string("/moxtel/conversations/im/hide_new"), value) == 0;
}

} // namespace

/* ---- Internal ---- */

MoxtelConversation *moxtel_conv_find_contact_pane(CorvaxConversation *conv)
{
    // Looks through the buddies of the contact for one whose IM already has a pane of this front
    // end, and returns the first found. Someone without a contact gives null, so such an IM gets a
    // pane of its own.
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    CorvaxBuddy *buddy = corvax_find_buddy(account, corvax_conversation_get_name(conv));
    CorvaxContact *contact = buddy != nullptr ? corvax_buddy_get_contact(buddy) : nullptr;
    if (contact == nullptr)
        return nullptr;
    for (CorvaxBlistNode *n = contact->node.child; n != nullptr; n = n->next) {
        if (!CORVAX_BLIST_NODE_IS_BUDDY(n))
            continue;
        CorvaxBuddy *b = CORVAX_BUDDY(n);
        CorvaxConversation *c = corvax_find_conversation_with_account(
            CORVAX_CONV_TYPE_IM, corvax_buddy_get_name(b), corvax_buddy_get_account(b));
        if (c != nullptr && c->ui_data != nullptr && moxtel_conv_is_ours(c))
            return static_cast<MoxtelConversation *>(c->ui_data);
    }
    return nullptr;
}

CorvaxConversation *moxtel_conv_find_im_with_contact(CorvaxAccount *account, const char *name)
{
    // Returns the active conversation of the pane found, which may be with another buddy of the
    // same contact than the one asked for. Without a contact, just the IM with that exact name is
    // tried.
    CorvaxBuddy *buddy = corvax_find_buddy(account, name);
    CorvaxContact *contact = buddy != nullptr ? corvax_buddy_get_contact(buddy) : nullptr;
    if (contact == nullptr) {
        CorvaxConversation *c = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, name,
                                                                      account);
        MoxtelConversation *gtkconv = moxtel_conv_pane(c);
        return gtkconv != nullptr ? gtkconv->active_conv : nullptr;
    }
    for (CorvaxBlistNode *n = contact->node.child; n != nullptr; n = n->next) {
        if (!CORVAX_BLIST_NODE_IS_BUDDY(n))
            continue;
        CorvaxBuddy *b = CORVAX_BUDDY(n);
        CorvaxConversation *c = corvax_find_conversation_with_account(
            CORVAX_CONV_TYPE_IM, corvax_buddy_get_name(b), corvax_buddy_get_account(b));
        MoxtelConversation *gtkconv = moxtel_conv_pane(c);
        if (gtkconv != nullptr)
            return gtkconv->active_conv;
    }
    return nullptr;
}

// Sets the mark alone. The account and name in hide_next must be filled in beforehand, as
// take_hide_next compares against them.
void moxtel_conv_hide_next_create(void) { hide_next.pending = true; }

void moxtel_conv_new(CorvaxConversation *conv)
{
    // The mark is used up before the pane is built, so a conversation created during the building
    // does not see it. The displayed signal is held back for a hidden pane and sent when
    // moxtel_conv_attach_to_conversation brings it out.
    bool hidden = take_hide_next(conv);
    private_gtkconv_new(conv, hidden ? TRUE : FALSE);
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (!hidden && gtkconv != nullptr)
        emit_displayed(gtkconv);
}

void moxtel_conv_cancel_close_timer(CorvaxConversation *conv)
{
    // The id lives in the conversation's data, with 0 for none. It is cleared after removal, so a
    // second call does not remove a timer that is gone.
    guint timer = GPOINTER_TO_UINT(corvax_conversation_get_data(conv, "close-timer"));
    if (timer == 0)
        return;
    corvax_timeout_remove(timer);
    corvax_conversation_set_data(conv, "close-timer", nullptr);
}

// Takes one conversation out of its pane. While others remain, the pane lives on and only the
// traces of this one are removed; with the last one, the widgets, timers, signals and memory go
// too.
void moxtel_conv_destroy(CorvaxConversation *conv)
{
    auto *gtkconv = static_cast<MoxtelConversation *>(conv->ui_data);
    moxtel_conv_cancel_close_timer(conv);
    if (gtkconv == nullptr)
        return;
    gtkconv->convs = g_list_remove(gtkconv->convs, conv);
    if (gtkconv->convs != nullptr) {
        ReplayState *state = replay_state(gtkconv);
        // The key is a bare pointer, so it must not outlive the conversation: a later one could be
        // allocated at the same address and inherit its starting length.
        if (state != nullptr)
            g_hash_table_remove(state->starts, conv);
        if (gtkconv->attach.timer != 0 &&
            corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM) {
            // Filters the queued copies by conversation. Prepending reverses the kept ones and
            // g_list_reverse restores the order: from A1, B1, A2 without B, the list goes through
            // A2, A1 and ends as A1, A2.
            GList *kept = nullptr;
            for (GList *l = gtkconv->attach.current; l != nullptr; l = l->next) {
                auto *m = static_cast<ReplayMessage *>(l->data);
                if (m->conv == conv)
                    replay_free(m);
                else
                    kept = g_list_prepend(kept, m);
            }
            g_list_free(gtkconv->attach.current);
            gtkconv->attach.current = g_list_reverse(kept);
        }
        // active_conv must not keep pointing to a conversation that is going away, so the first
        // one left takes over, and the features are refreshed since they may differ.
        if (gtkconv->active_conv == conv) {
            auto *next = static_cast<CorvaxConversation *>(gtkconv->convs->data);
            moxtel_conv_switch_active_conversation(next);
            corvax_conversation_update(next, CORVAX_CONV_UPDATE_FEATURES);
        }
        return;
    }

    // Order matters from here on. The replay keeps its state on the entry widget, so it is stopped
    // while the widgets exist, and the pane leaves its window before tab_cont is destroyed. The
    // final unref releases the reference taken at creation.
    replay_stop(gtkconv);
    if (gtkconv->win != nullptr)
        moxtel_conv_window_remove_gtkconv(gtkconv->win, gtkconv);
    corvax_request_close_with_handle(gtkconv);
    corvax_notify_close_with_handle(gtkconv);
    gtk_widget_destroy(gtkconv->tab_cont);
    g_object_unref(gtkconv->tab_cont);

    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM) {
        MoxtelImPane *im = gtkconv->u.im;
        // These timers have to be gone before the IM part is freed, or they could fire on released
        // memory.
        if (im->icon_timer != 0)
            g_source_remove(im->icon_timer);
        if (im->anim != nullptr)
            g_object_unref(im->anim);
        if (im->iter != nullptr)
            g_object_unref(im->iter);
        if (im->typing_timer != 0)
            g_source_remove(im->typing_timer);
        g_free(im);
    } else {
        // The chat part serves as the handle of its signal connections, so they are cut while its
        // address still belongs to it.
        corvax_signals_disconnect_by_handle(gtkconv->u.chat);
        g_free(gtkconv->u.chat);
    }
    g_object_unref(gtkconv->tooltips);
    for (GList *l = g_list_first(gtkconv->send_history); l != nullptr; l = l->next)
        g_free(l->data);
    g_list_free(g_list_first(gtkconv->send_history));
    // Removed before the memory is freed, so a replay_write still on the stack learns from
    // pane_alive that the pane has ended.
    g_hash_table_remove(live_panes, gtkconv);
    g_free(gtkconv);
}

void moxtel_conv_received_im_msg_cb(CorvaxAccount *account, const char *sender, const char *,
                                    CorvaxConversation *conv, CorvaxMessageFlags)
{
    // Decides whether new IMs stay out of sight: with "always" in every case, with "away" while
    // the account is not available. When nothing is to be hidden, an existing hidden pane is
    // brought out and a visible one is left as it is.
    bool hide = hide_new_is("always") || (hide_new_is("away") && !account_available(account));
    if (conv != nullptr && moxtel_conv_pane(conv) != nullptr && !hide) {
        MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
        if (moxtel_conv_is_hidden(gtkconv))
            moxtel_conv_attach_to_conversation(gtkconv->active_conv);
        return;
    }
    if (hide) {
        g_free(hide_next.name);
        // Name and account are set before the mark and kept for just this call. The sender string
        // belongs to the caller, so a copy is held.
        hide_next.name = g_strdup(sender);
        hide_next.account = account;
        moxtel_conv_hide_next_create();
        conv = corvax_conversation_new(CORVAX_CONV_TYPE_IM, account, sender);
        // Cleared even if the create did not use the mark, for example because no new conversation
        // was made. A leftover mark could hide a later, unrelated one.
        hide_next.pending = false;
        g_free(hide_next.name);
        hide_next.name = nullptr;
    }
    if (conv != nullptr)
        moxtel_conv_cancel_close_timer(conv);
}

void moxtel_conv_account_status_changed_cb(CorvaxAccount *account, CorvaxStatus *old_status,
                                           CorvaxStatus *new_status)
{
    // Acts only under the "away" preference and only on the change from not available to
    // available, which is when messages held back for the account should appear.
    if (!hide_new_is("away") || corvax_status_is_available(old_status) ||
        !corvax_status_is_available(new_status))
        return;
    MoxtelWindow *hidden = moxtel_conv_hidden_window();
    if (hidden == nullptr)
        return;
    // Attaching moves a pane out of the hidden window and so changes its list, hence the walk over
    // a copy.
    GList *panes = g_list_copy(hidden->gtkconvs);
    for (GList *l = panes; l != nullptr; l = l->next) {
        auto *gtkconv = static_cast<MoxtelConversation *>(l->data);
        CorvaxConversation *conv = gtkconv->active_conv;
        // A pane the member closed has nothing unseen and stays closed.
        if (corvax_conversation_get_type(conv) != CORVAX_CONV_TYPE_IM ||
            corvax_conversation_get_account(conv) != account || gtkconv->unseen_count == 0)
            continue;
        moxtel_conv_attach_to_conversation(conv);
        emit_unseen_update(conv);
    }
    g_list_free(panes);
}

void moxtel_conv_hide_new_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    MoxtelWindow *hidden = moxtel_conv_hidden_window();
    const char *when = static_cast<const char *>(value);
    // The new value comes from the argument. Under "always" all panes stay hidden. Under "away"
    // only those whose account is available come out. With other values each IM pane with unseen
    // messages does.
    if (hidden == nullptr || g_strcmp0(when, "always") == 0)
        return;
    GList *panes = g_list_copy(hidden->gtkconvs);
    for (GList *l = panes; l != nullptr; l = l->next) {
        auto *gtkconv = static_cast<MoxtelConversation *>(l->data);
        CorvaxConversation *conv = gtkconv->active_conv;
        if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_CHAT ||
            gtkconv->unseen_count == 0 ||
            (g_strcmp0(when, "away") == 0 &&
             !account_available(corvax_conversation_get_account(conv))))
            continue;
        moxtel_conv_attach_to_conversation(conv);
    }
    g_list_free(panes);
}

void moxtel_conv_connect_pane_signals(void *handle)
{
    // The handle ties the connection to its owner, who can drop it together with its other
    // signals. cleared_history_cb then keeps a running replay from using a history that has been
    // emptied.
    corvax_signal_connect(corvax_conversations_get_handle(), "cleared-message-history", handle,
                          CORVAX_CALLBACK(cleared_history_cb), nullptr);
}

/* ---- Exported ---- */

extern "C" {

// Hides the pane by a direct argument, without the hide_next mark, and sends no displayed signal.
void moxtel_conv_new_hidden(CorvaxConversation *conv)
{
    g_return_if_fail(conv != NULL);
    private_gtkconv_new(conv, TRUE);
}

// Makes a conversation visible. FALSE means it already was. A hidden pane is moved to a normal
// window with its content as it is; a conversation without a pane gets one, and its history is
// replayed into it.
gboolean moxtel_conv_attach_to_conversation(CorvaxConversation *conv)
{
    g_return_val_if_fail(conv != NULL, FALSE);
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (gtkconv != nullptr) {
        if (!moxtel_conv_is_hidden(gtkconv))
            return FALSE;
        // The pane leaves the hidden window before it is placed; its own reference to tab_cont
        // keeps the widgets alive in between. Each conversation is then attached again, which
        // clears its unseen marks and stops its close timer.
        moxtel_conv_window_remove_gtkconv(gtkconv->win, gtkconv);
        moxtel_conv_placement_place(gtkconv);
        emit_displayed(gtkconv);
        GList *convs = g_list_copy(gtkconv->convs);
        for (GList *l = convs; l != nullptr; l = l->next)
            moxtel_conv_attach(static_cast<CorvaxConversation *>(l->data));
        g_list_free(convs);
        return TRUE;
    }

    moxtel_conv_attach(conv);
    gtkconv = moxtel_conv_pane(conv);
    g_return_val_if_fail(gtkconv != NULL, TRUE);
    CorvaxConversationType type = corvax_conversation_get_type(conv);
    if (type == CORVAX_CONV_TYPE_IM) {
        // The other IMs of the contact join this pane with their own history.
        GList *ims = g_list_copy(corvax_get_ims());
        for (GList *l = ims; l != nullptr; l = l->next) {
            auto *other = static_cast<CorvaxConversation *>(l->data);
            // Attaching may end other IMs while the copied list is walked. Each pointer is
            // therefore looked up in the current list first, and read only if it is still there.
            if (other == conv || g_list_find(corvax_get_ims(), other) == nullptr ||
                moxtel_conv_pane(other) == gtkconv)
                continue;
            if (corvax_find_buddy(corvax_conversation_get_account(other),
                                  corvax_conversation_get_name(other)) == nullptr)
                continue;
            MoxtelConversation *saved = static_cast<MoxtelConversation *>(other->ui_data);
            if (saved != nullptr)
                continue;
            if (moxtel_conv_find_contact_pane(other) == gtkconv)
                moxtel_conv_attach(other);
        }
        g_list_free(ims);
        // Each IM that joined the pane made itself the active one, so the conversation asked for
        // is put back in front.
        moxtel_conv_switch_active_conversation(conv);
    } else if (type != CORVAX_CONV_TYPE_CHAT) {
        g_critical("%s:%d:%s: should not be reached", __FILE__, __LINE__, G_STRFUNC);
        return TRUE;
    }

    // The displayed signal is sent once the content is there: at once when no conversation of the
    // pane has a history, otherwise at the end of the replay. A set timer means a replay is
    // already running, and no second one is started.
    bool any_history = false;
    for (GList *l = gtkconv->convs; l != nullptr; l = l->next)
        if (corvax_conversation_get_message_history(static_cast<CorvaxConversation *>(l->data)) !=
            nullptr)
            any_history = true;
    if (any_history && gtkconv->attach.timer == 0)
        start_replay(gtkconv, conv);
    else if (!any_history)
        emit_displayed(gtkconv);

    // The core may have collected the topic and users before this pane existed, so they are filled
    // in here instead of waiting for the next change.
    if (type == CORVAX_CONV_TYPE_CHAT) {
        moxtel_conv_update_fields(conv, MOXTEL_CONV_TOPIC);
        GList *users = corvax_conv_chat_get_users(CORVAX_CONV_CHAT(conv));
        if (users != nullptr)
            moxtel_conv_chat_add_users(conv, users, TRUE);
    }
    return TRUE;
}

void moxtel_conv_present_conversation(CorvaxConversation *conv)
{
    g_return_if_fail(conv != NULL);
    // Does nothing for a pane that is already visible, so its result is not needed. The switch
    // below matters for shared panes, where another conversation of the contact may be the active
    // one.
    moxtel_conv_attach_to_conversation(conv);
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (gtkconv == nullptr)
        return;
    moxtel_conv_switch_active_conversation(conv);
    if (moxtel_conv_in_event())
        moxtel_conv_window_switch_gtkconv(gtkconv->win, gtkconv);
    gtk_window_present(GTK_WINDOW(gtkconv->win->window));
}

gboolean moxtel_conv_get_make_sound(MoxtelConversation *gtkconv)
{
    g_return_val_if_fail(gtkconv != NULL, TRUE);
    return gtkconv->make_sound;
}

gboolean moxtel_conv_is_hidden(MoxtelConversation *gtkconv)
{
    g_return_val_if_fail(gtkconv != NULL, FALSE);
    // The hidden window can be null, so the first test is needed: a pane without a window would
    // otherwise compare equal to it and count as hidden.
    return gtkconv->win != nullptr && gtkconv->win == moxtel_conv_hidden_window();
}

} // extern "C"

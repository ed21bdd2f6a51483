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
/* The conversation module's start-up and shut-down: its preferences, the signals it emits,
 * the core signals it follows, the UI-operation table, the hidden window, and rejoining chats
 * after a reconnection. */

#include "gtkconv-private.h"

#include <glib/gi18n-lib.h>

#include <corvax/debug.h>
#include <corvax/signals.h>
#include <corvax/server.h>
#include <corvax/value.h>
#include <corvax/vexo.h>

#include <ctime>
#include <initializer_list>

namespace {

// Only the address matters. It is the receiver of every signal and preference connection made here
// and also the instance that owns the module's own signals.
int conversations_handle;
// Set once by moxtel_conversations_init; code that asks for it earlier gets NULL.
MoxtelWindow *hidden_convwin = nullptr;

// The initialiser is positional, so entries must follow the order of the struct's fields. The
// table's address also serves as the mark of this front end: moxtel_conv_is_ours compares against
// it, so a copy of the table would not be recognised.
CorvaxConversationUiOps conversation_ui_ops = {
    moxtel_conv_new,
    moxtel_conv_destroy,
    nullptr, /* write_chat */
    moxtel_conv_write_im,
    moxtel_conv_write_conv,
    moxtel_conv_chat_add_users,
    moxtel_conv_chat_rename_user,
    moxtel_conv_chat_remove_users,
    moxtel_conv_chat_update_user,
    moxtel_conv_present_conversation,
    moxtel_conv_has_focus,
    moxtel_conv_custom_smiley_add,
    moxtel_conv_custom_smiley_write,
    moxtel_conv_custom_smiley_close,
    moxtel_conv_send_confirm,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Key of the flag on a chat that waits for its account. account_signing_off sets it,
// account_signed_off_cb reads it after the next sign-on, and chat_rejoin_done_cb clears it.
constexpr const char *kWantToRejoin = "want-to-rejoin";

// Each folder is added before the entries below it. This runs before connect_prefs, which attaches
// handlers to these names and triggers one of them.
void register_prefs()
{
    corvax_prefs_add_none("/moxtel/conversations");
    corvax_prefs_add_bool("/moxtel/conversations/use_smooth_scrolling", TRUE);
    corvax_prefs_add_bool("/moxtel/conversations/close_on_tabs", TRUE);
    corvax_prefs_add_bool("/moxtel/conversations/send_bold", FALSE);
    corvax_prefs_add_bool("/moxtel/conversations/send_italic", FALSE);
    corvax_prefs_add_bool("/moxtel/conversations/send_underline", FALSE);
    corvax_prefs_add_bool("/moxtel/conversations/spellcheck", TRUE);
    corvax_prefs_add_bool("/moxtel/conversations/show_incoming_formatting", TRUE);
    corvax_prefs_add_int("/moxtel/conversations/minimum_entry_lines", 2);
    corvax_prefs_add_bool("/moxtel/conversations/show_timestamps", FALSE);
    corvax_prefs_add_bool("/moxtel/conversations/show_formatting_toolbar", TRUE);
    corvax_prefs_add_string("/moxtel/conversations/placement", "new");
    corvax_prefs_add_int("/moxtel/conversations/placement_number", 1);
    corvax_prefs_add_string("/moxtel/conversations/bgcolor", "");
    corvax_prefs_add_string("/moxtel/conversations/fgcolor", "");
    corvax_prefs_add_string("/moxtel/conversations/font_face", "");
    corvax_prefs_add_int("/moxtel/conversations/font_size", 3);
    corvax_prefs_add_bool("/moxtel/conversations/tabs", TRUE);
    corvax_prefs_add_int("/moxtel/conversations/tab_side", GTK_POS_TOP);
    corvax_prefs_add_int("/moxtel/conversations/scrollback_lines", 4000);
    corvax_prefs_add_bool("/moxtel/conversations/use_theme_font", TRUE);
    corvax_prefs_add_string("/moxtel/conversations/custom_font", "");

    corvax_prefs_add_none("/moxtel/conversations/chat");
    corvax_prefs_add_int("/moxtel/conversations/chat/entry_height", 54);
    corvax_prefs_add_int("/moxtel/conversations/chat/userlist_width", 80);
    corvax_prefs_add_int("/moxtel/conversations/chat/x", 0);
    corvax_prefs_add_int("/moxtel/conversations/chat/y", 0);
    corvax_prefs_add_int("/moxtel/conversations/chat/width", 320);
    corvax_prefs_add_int("/moxtel/conversations/chat/height", 360);

    corvax_prefs_add_none("/moxtel/conversations/im");
    corvax_prefs_add_int("/moxtel/conversations/im/x", 0);
    corvax_prefs_add_int("/moxtel/conversations/im/y", 0);
    corvax_prefs_add_int("/moxtel/conversations/im/width", 290);
    corvax_prefs_add_int("/moxtel/conversations/im/height", 360);
    corvax_prefs_add_bool("/moxtel/conversations/im/animate_buddy_icons", TRUE);
    corvax_prefs_add_int("/moxtel/conversations/im/entry_height", 54);
    corvax_prefs_add_bool("/moxtel/conversations/im/show_buddy_icons", TRUE);
    corvax_prefs_add_string("/moxtel/conversations/im/hide_new", "never");
    corvax_prefs_add_bool("/moxtel/conversations/im/close_immediately", TRUE);

    // Its folder belongs to the Windows glue, which starts later.
    if (!corvax_prefs_exists("/moxtel/win32"))
        corvax_prefs_add_none("/moxtel/win32");
    // Added after the check above, so that its parent folder exists whichever module starts first.
    corvax_prefs_add_bool("/moxtel/win32/minimize_new_convs", FALSE);
}

// Every callback is tied to the handle h, which lets moxtel_conversations_uninit remove them with
// a single call. A handler connected without h would outlive the module.
void connect_prefs(void *h)
{
    corvax_prefs_connect_callback(h, "/moxtel/conversations/close_on_tabs",
                                  moxtel_conv_close_on_tabs_pref_cb, nullptr);
    corvax_prefs_connect_callback(h, "/moxtel/conversations/spellcheck",
                                  moxtel_conv_spellcheck_pref_cb, nullptr);
    corvax_prefs_connect_callback(h, "/moxtel/conversations/tab_side",
                                  moxtel_conv_tab_side_pref_cb, nullptr);
    corvax_prefs_connect_callback(h, "/moxtel/conversations/tabs", moxtel_conv_tabs_pref_cb,
                                  nullptr);
    corvax_prefs_connect_callback(h, "/moxtel/conversations/placement",
                                  moxtel_conv_placement_pref_cb, nullptr);
    // Connecting a callback only waits for changes, so the handler is run once by hand to apply
    // the value already stored. This must come after the connection above.
    corvax_prefs_trigger_callback("/moxtel/conversations/placement");
    corvax_prefs_connect_callback(h, "/moxtel/conversations/minimum_entry_lines",
                                  moxtel_conv_entry_lines_pref_cb, nullptr);
    corvax_prefs_connect_callback(h, "/moxtel/conversations/im/animate_buddy_icons",
                                  moxtel_conv_animate_buddy_icons_pref_cb, nullptr);
    corvax_prefs_connect_callback(h, "/moxtel/conversations/im/show_buddy_icons",
                                  moxtel_conv_show_buddy_icons_pref_cb, nullptr);
    // This preference lies in the friends list's folder and is not registered by register_prefs.
    corvax_prefs_connect_callback(h, "/moxtel/blist/show_protocol_icons",
                                  moxtel_conv_show_protocol_icons_pref_cb, nullptr);
    corvax_prefs_connect_callback(h, "/moxtel/conversations/im/hide_new",
                                  moxtel_conv_hide_new_pref_cb, nullptr);
}

// This and the helpers below make a new type description on each call, so that every signal
// registration receives its own objects and none is shared between two signals.
CorvaxValue *account_v() { return corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_ACCOUNT); }
CorvaxValue *conv_v()
{
    return corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_CONVERSATION);
}
CorvaxValue *pane_v() { return corvax_value_new(CORVAX_TYPE_BOXED, "MoxtelConversation *"); }
CorvaxValue *window_v() { return corvax_value_new(CORVAX_TYPE_BOXED, "MoxtelWindow *"); }
CorvaxValue *string_v() { return corvax_value_new(CORVAX_TYPE_STRING); }
CorvaxValue *int_v() { return corvax_value_new(CORVAX_TYPE_INT); }
CorvaxValue *bool_v() { return corvax_value_new(CORVAX_TYPE_BOOLEAN); }

// The number before the value descriptions must equal how many follow, and the marshaller must
// match them in order and type. A signal without a result passes nullptr for its return value.
void register_signals(void *h)
{
    corvax_signal_register(h, "conversation-dragging", corvax_marshal_VOID__POINTER_POINTER,
                           nullptr, 2, window_v(), window_v());
    corvax_signal_register(h, "conversation-timestamp", corvax_marshal_POINTER__POINTER_INT_BOOLEAN,
                           string_v(), 3, conv_v(), int_v(), bool_v());
    // Two rounds register four signals: displaying-im-msg and displayed-im-msg, then
    // displaying-chat-msg and displayed-chat-msg.
    for (const char *kind : {"im", "chat"}) {
        char *displaying = g_strdup_printf("displaying-%s-msg", kind);
        char *displayed = g_strdup_printf("displayed-%s-msg", kind);
        // The message is an outgoing string here, so a handler can replace the text before it is
        // shown, and the handler returns a boolean. The "displayed" signal below passes a plain
        // string and has no result.
        corvax_signal_register(h, displaying,
                               corvax_marshal_BOOLEAN__POINTER_POINTER_POINTER_POINTER_UINT,
                               bool_v(), 5, account_v(), string_v(),
                               corvax_value_new_outgoing(CORVAX_TYPE_STRING), conv_v(), int_v());
        corvax_signal_register(h, displayed,
                               corvax_marshal_VOID__POINTER_POINTER_POINTER_POINTER_UINT, nullptr, 5,
                               account_v(), string_v(), string_v(), conv_v(), int_v());
        g_free(displaying);
        g_free(displayed);
    }
    corvax_signal_register(h, "conversation-switched", corvax_marshal_VOID__POINTER, nullptr, 1,
                           conv_v());
    corvax_signal_register(h, "conversation-hiding", corvax_marshal_VOID__POINTER, nullptr, 1,
                           pane_v());
    corvax_signal_register(h, "conversation-displayed", corvax_marshal_VOID__POINTER, nullptr, 1,
                           pane_v());
    // Unlike the signals around it, this one returns an integer to the code that emits it.
    corvax_signal_register(h, "command-filter", corvax_marshal_INT__POINTER_POINTER, int_v(), 2,
                           conv_v(), string_v());
    corvax_signal_register(h, "send-message", corvax_marshal_VOID__POINTER, nullptr, 1, conv_v());
}

/* Every chat of the connection's account that is still joined waits for the account. */
void account_signing_off(CorvaxConnection *gc, gpointer)
{
    CorvaxAccount *account = corvax_connection_get_account(gc);
    for (GList *l = corvax_get_chats(); l != nullptr; l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        // Chats of other accounts are unaffected, and a chat the member had already left must not
        // be rejoined on the next sign-on.
        if (corvax_conversation_get_account(conv) != account ||
            corvax_conv_chat_has_left(CORVAX_CONV_CHAT(conv)))
            continue;
        // The flag is stored on the conversation itself, so it lasts through the time offline and
        // disappears with the conversation.
        corvax_conversation_set_data(conv, kWantToRejoin, GINT_TO_POINTER(TRUE));
        corvax_conversation_write(
            conv, nullptr,
            _("The account has disconnected and you are no longer in this chat. You will be "
              "automatically rejoined in the chat when the account reconnects."),
            CORVAX_MESSAGE_SYSTEM, time(nullptr));
    }
}

// Tries two sources for the join parameters: first the chat saved in the friends list, then
// defaults that the protocol derives from the name. It only asks to join; the waiting flag stays
// set until "chat-joined" or "chat-left" arrives.
void rejoin_chat(CorvaxConnection *gc, CorvaxConversation *conv)
{
    CorvaxAccount *account = corvax_connection_get_account(gc);
    const char *name = corvax_conversation_get_name(conv);
    CorvaxChat *chat = corvax_blist_find_chat(account, name);
    // These components belong to the saved chat, so they are not destroyed after the call, unlike
    // the table built below.
    if (chat != nullptr && chat->components != nullptr) {
        serv_join_chat(gc, chat->components);
        return;
    }
    CorvaxPluginProtocolInfo *info =
        gc->vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo) : nullptr;
    // The protocol operation is optional, and it may also return no table; both cases end at the
    // debug message.
    if (info != nullptr && info->chat_info_defaults != nullptr) {
        GHashTable *components = info->chat_info_defaults(gc, name);
        if (components != nullptr) {
            serv_join_chat(gc, components);
            // This table was made for this one request, so it is released here.
            g_hash_table_destroy(components);
            return;
        }
    }
    // The flag is left set, so the chat is tried again at the next sign-on.
    corvax_debug_info(MOXTEL_CONV_CAT, "No way to rejoin %s\n", name);
}

// Serves both "signed-on" and "signed-off". The user data that tells them apart is ignored; the
// connection's state decides whether the second half runs.
void account_signed_off_cb(CorvaxConnection *gc, gpointer)
{
    // All conversations are refreshed, not just those of this account, before the state is tested,
    // so signing off updates the tabs and menus too.
    for (GList *l = corvax_get_conversations(); l != nullptr; l = l->next)
        moxtel_conv_update_fields(static_cast<CorvaxConversation *>(l->data),
                                  MoxtelConvFields(MOXTEL_CONV_TAB_ICON | MOXTEL_CONV_MENU |
                                                   MOXTEL_CONV_COLORIZE_TITLE));
    // After a sign-off the work ends here; rejoining needs a connected account.
    if (corvax_connection_get_state(gc) != CORVAX_CONNECTED)
        return;
    CorvaxAccount *account = corvax_connection_get_account(gc);
    // Joining can change the core's list of chats, so the loop walks a copy.
    GList *chats = g_list_copy(corvax_get_chats());
    for (GList *l = chats; l != nullptr; l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        // The search of the live list has to come first, because it compares pointers without
        // reading the conversation. If rejoining chat A destroyed chat B, B is still in the copy,
        // but the search fails and B is skipped unread. A chat that was never flagged has NULL
        // data, which reads as 0, and is skipped too.
        if (g_list_find(corvax_get_chats(), conv) == nullptr ||
            corvax_conversation_get_account(conv) != account ||
            !GPOINTER_TO_INT(corvax_conversation_get_data(conv, kWantToRejoin)))
            continue;
        rejoin_chat(gc, conv);
    }
    g_list_free(chats);
}

/* A chat that was joined again, or that the member left, waits for nothing. */
void chat_rejoin_done_cb(CorvaxConversation *conv, gpointer)
{
    // FALSE is stored as a null pointer, which reads the same as a flag that was never set.
    corvax_conversation_set_data(conv, kWantToRejoin, GINT_TO_POINTER(FALSE));
}

// The connections share the handle h, so one call in moxtel_conversations_uninit undoes them
// together.
void connect_core_signals(void *h)
{
    void *conns = corvax_connections_get_handle();
    corvax_signal_connect(conns, "signed-on", h, CORVAX_CALLBACK(account_signed_off_cb),
                          GINT_TO_POINTER(CORVAX_CONV_ACCOUNT_ONLINE));
    corvax_signal_connect(conns, "signed-off", h, CORVAX_CALLBACK(account_signed_off_cb),
                          GINT_TO_POINTER(CORVAX_CONV_ACCOUNT_OFFLINE));
    corvax_signal_connect(conns, "signing-off", h, CORVAX_CALLBACK(account_signing_off), nullptr);
    corvax_signal_connect(corvax_conversations_get_handle(), "received-im-msg", h,
                          CORVAX_CALLBACK(moxtel_conv_received_im_msg_cb), nullptr);
}

// Adapts the signal's two arguments to the one that the timer clean-up takes. Timers left behind
// would refer to an account that no longer exists.
void account_removed_cb(CorvaxAccount *account, gpointer)
{
    moxtel_conv_forget_account_timers(account);
}

} // namespace

extern "C" {

void *moxtel_conversations_get_handle(void) { return &conversations_handle; }

CorvaxConversationUiOps *moxtel_conversations_get_conv_ui_ops(void) { return &conversation_ui_ops; }

// The order matters: preferences exist before their callbacks are connected, and the module's own
// signals are registered before moxtel_conv_connect_state_signals, which follows some of them. The
// hidden window is made once the preferences and the operation table are in place.
void moxtel_conversations_init(void)
{
    void *h = moxtel_conversations_get_handle();
    register_prefs();
    connect_prefs(h);
    register_signals(h);
    moxtel_conv_register_commands();
    connect_core_signals(h);
    // Hands the core this front end's operations, among them moxtel_conv_new and
    // moxtel_conv_destroy, which make and remove panes.
    corvax_conversations_set_ui_ops(&conversation_ui_ops);

    hidden_convwin = moxtel_conv_window_new_hidden();

    corvax_signal_connect(corvax_accounts_get_handle(), "account-status-changed", h,
                          CORVAX_CALLBACK(moxtel_conv_account_status_changed_cb), nullptr);
    moxtel_conv_connect_state_signals(h);
    moxtel_conv_connect_pane_signals(h);
    void *convs = corvax_conversations_get_handle();
    // Joining and leaving share one handler, since either outcome ends the wait.
    corvax_signal_connect(convs, "chat-joined", h, CORVAX_CALLBACK(chat_rejoin_done_cb), nullptr);
    corvax_signal_connect(convs, "chat-left", h, CORVAX_CALLBACK(chat_rejoin_done_cb), nullptr);
    corvax_signal_connect(corvax_accounts_get_handle(), "account-removed", h,
                          CORVAX_CALLBACK(account_removed_cb), nullptr);

    moxtel_conv_install_tab_label_colors();
}

void moxtel_conversations_uninit(void)
{
    void *h = moxtel_conversations_get_handle();
    // Callbacks are detached before the module's own signals are unregistered. The first two calls
    // find their connections by h, so everything connected with that handle goes at once; the
    // third removes the signals registered with h as their instance.
    corvax_prefs_disconnect_by_handle(h);
    corvax_signals_disconnect_by_handle(h);
    corvax_signals_unregister_by_instance(h);
    moxtel_conv_unregister_commands();
}

} // extern "C"

MoxtelWindow *moxtel_conv_hidden_window(void) { return hidden_convwin; }

// Accepts NULL and answers FALSE for it. The test is by address, not by the table's contents.
gboolean moxtel_conv_is_ours(CorvaxConversation *conv)
{
    return conv != nullptr && corvax_conversation_get_ui_ops(conv) == &conversation_ui_ops;
}

// Meant for a conv that may have been destroyed meanwhile: g_list_find only compares the pointer,
// and moxtel_conv_pane, which reads the conversation, runs only if it was found. Swapping the two
// tests could read freed memory.
gboolean moxtel_conv_still_shows(CorvaxConversation *conv, MoxtelConversation *gtkconv)
{
    return g_list_find(corvax_get_conversations(), conv) != nullptr && moxtel_conv_pane(conv) == gtkconv;
}

// The ownership test has to precede the cast, because another front end's ui_data may be of a
// different type. The result is also NULL while ui_data is not set.
MoxtelConversation *moxtel_conv_pane(CorvaxConversation *conv)
{
    if (!moxtel_conv_is_ours(conv))
        return nullptr;
    return static_cast<MoxtelConversation *>(conv->ui_data);
}

CorvaxPluginProtocolInfo *moxtel_conv_protocol_info(CorvaxConversation *conv)
{
    CorvaxAccount *account = conv != nullptr ? corvax_conversation_get_account(conv) : nullptr;
    if (account == nullptr)
        return nullptr;
    CorvaxConnection *gc = corvax_account_get_connection(account);
    // A live connection supplies its own plugin; without one the plugin is looked up by the
    // account's protocol id, so the information is available offline as well.
    CorvaxPlugin *vexo = gc != nullptr && gc->vexo != nullptr
                             ? gc->vexo
                             : corvax_find_vexo(corvax_account_get_protocol_id(account));
    return vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
}

// gtk_get_current_event returns a copy that the caller must free, or NULL outside event handling,
// for example in a timer callback. The event itself is not examined, so any kind of event counts.
gboolean moxtel_conv_in_event(void)
{
    GdkEvent *event = gtk_get_current_event();
    if (event == nullptr)
        return FALSE;
    gdk_event_free(event);
    return TRUE;
}

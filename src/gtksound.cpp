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
#include "gtksound.h"

#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <canberra.h>

#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/prefs.h>
#include <corvax/signals.h>
#include <corvax/theme-manager.h>
#include <corvax/util.h>

#include <cstring>
#include <unistd.h>

#include "gtkconv.h"

namespace {

// One row of the event table: the label for the preferences, the name that ends the event's
// preference paths and is also looked up in sound themes, and the sound file to fall back on.
struct SoundEvent {
    const char *label; // translated where it is shown
    const char *option;
    const char *def;
};

// Indexed directly by CorvaxSoundEventID, so the rows must stay in the order of that enum; a row
// out of place would give an event another event's preferences and file. N_() only marks the
// labels for extraction, which leaves them untranslated here.
const SoundEvent sounds[CORVAX_NUM_SOUNDS] = {
    {N_("Friend logs in"), "login", "login.wav"},
    {N_("Friend logs out"), "logout", "logout.wav"},
    {N_("Message received"), "im_recv", "receive.wav"},
    {N_("Message received begins conversation"), "first_im_recv", "receive.wav"},
    {N_("Message sent"), "send_im", "send.wav"},
    {N_("Person enters chat"), "join_chat", "login.wav"},
    {N_("Person leaves chat"), "left_chat", "logout.wav"},
    {N_("You talk in chat"), "send_chat_msg", "send.wav"},
    {N_("Others talk in chat"), "chat_msg_recv", "receive.wav"},
    {nullptr, "pounce_default", "alert.wav"},
    {N_("Someone says your username in chat"), "nick_said", "alert.wav"},
    {N_("Attention received"), "got_attention", "alert.wav"},
};

// The one sound that plays at a time: a new one cancels it.
constexpr uint32_t kPlayId = 1;

// Only its address matters: it identifies this module's signal connections, so that they can be
// dropped together.
int sound_handle;
// While TRUE, moxtel_sound_play_event drops the friend-logs-in sound; other events still play.
gboolean mute_login_sounds = FALSE;
// Id of the pending unmute timer; 0 means that none is running.
guint mute_login_sounds_timeout = 0;
// Created on the first sound played through the service, then reused for the rest of the process.
ca_context *player = nullptr;

gboolean unmute_login_sounds_cb(gpointer)
{
    mute_login_sounds = FALSE;
    // Returning FALSE makes the event loop drop this timer, so its id is cleared as well;
    // otherwise a later sign-on or the uninit would try to remove a timer that is already gone.
    mute_login_sounds_timeout = 0;
    return FALSE;
}

// A sign-on brings the friends who were online already: no sounds for them.
void account_signon_cb(CorvaxConnection *, gpointer)
{
    // Another sign-on restarts the wait. If one account signs on at 0 s and a second at 6 s, the
    // old timer goes and the mute lasts until 16 s instead of ending at 10 s.
    if (mute_login_sounds_timeout != 0)
        corvax_timeout_remove(mute_login_sounds_timeout);
    mute_login_sounds = TRUE;
    mute_login_sounds_timeout = corvax_timeout_add_seconds(10, unmute_login_sounds_cb, nullptr);
}

// Common last step of the conversation callbacks. A conversation shown by this UI can silence the
// event, either by its own sound switch or by having the focus while "conv_focus" is off. A
// conversation of another UI skips both tests, and with no conversation the event goes to the core
// without an account.
void play_conv_event(CorvaxConversation *conv, CorvaxSoundEventID event)
{
    // ui_data may be read as a MoxtelConversation only when the conversation uses this UI's table,
    // so this comparison has to come before the cast.
    if (conv != nullptr && corvax_conversation_get_ui_ops(conv) ==
                               moxtel_conversations_get_conv_ui_ops()) {
        auto *gtkconv = static_cast<MoxtelConversation *>(conv->ui_data);
        if (gtkconv != nullptr && !moxtel_conv_get_make_sound(gtkconv))
            return;
        if (corvax_conversation_has_focus(conv) &&
            !corvax_prefs_get_bool("/moxtel/sound/conv_focus"))
            return;
    }
    corvax_sound_play_event(event, conv != nullptr ? corvax_conversation_get_account(conv)
                                                   : nullptr);
}

// Reverses the packing done in moxtel_sound_init, where each signal carries its event number in
// the user data pointer.
CorvaxSoundEventID event_of(gpointer data)
{
    return static_cast<CorvaxSoundEventID>(GPOINTER_TO_INT(data));
}

// Serves both signing on and signing off; the event in data tells them apart.
void buddy_state_cb(CorvaxBuddy *buddy, gpointer data)
{
    corvax_sound_play_event(event_of(data), corvax_buddy_get_account(buddy));
}

void im_msg_received_cb(CorvaxAccount *account, char *, char *, CorvaxConversation *conv,
                        guint flags, gpointer data)
{
    // Either flag is enough to keep the message silent.
    if (flags & (CORVAX_MESSAGE_DELAYED | CORVAX_MESSAGE_NOTIFY))
        return;
    // With no conversation yet, this message is the one that begins it. The first-message event
    // replaces the one in data, and play_conv_event is bypassed because there are no conversation
    // settings to consult.
    if (conv == nullptr)
        corvax_sound_play_event(CORVAX_SOUND_FIRST_RECEIVE, account);
    else
        play_conv_event(conv, event_of(data));
}

void im_msg_sent_cb(CorvaxAccount *account, const char *receiver, const char *, gpointer data)
{
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, receiver, account);
    play_conv_event(conv, event_of(data));
}

// Whether who is the member in the chat: names compared in the protocol's normal form.
gboolean is_own_nick(CorvaxConversation *conv, const char *who)
{
    const char *nick = corvax_conv_chat_get_nick(corvax_conversation_get_chat_data(conv));
    // A missing name counts as somebody else, so callers go on to play the sound.
    if (nick == nullptr || who == nullptr)
        return FALSE;
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    // The first result is copied before corvax_normalize runs again, so the comparison holds even
    // if both calls return the same buffer.
    gchar *mine = g_strdup(corvax_normalize(account, nick));
    gboolean same = g_utf8_collate(corvax_normalize(account, who), mine) == 0;
    g_free(mine);
    return same;
}

// Messages from ignored people and the member's own are dropped first. What is left plays the
// event in data, or the nick event when the message mentions the member.
void chat_msg_received_cb(CorvaxAccount *, char *sender, char *message, CorvaxConversation *conv,
                          guint flags, gpointer data)
{
    if (flags & (CORVAX_MESSAGE_DELAYED | CORVAX_MESSAGE_NOTIFY))
        return;
    g_return_if_fail(conv != NULL &&
                     corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_CHAT);
    CorvaxConvChat *chat = corvax_conversation_get_chat_data(conv);
    if (sender != nullptr && corvax_conv_chat_is_user_ignored(chat, sender))
        return;
    if (is_own_nick(conv, sender))
        return;
    const char *nick = corvax_conv_chat_get_nick(chat);
    CorvaxSoundEventID event = event_of(data);
    // Either sign of a mention is enough: the flag set on the message, or the nick found as a
    // whole word in the text. The nick event has its own preferences, so a mention can sound while
    // ordinary chat messages are switched off.
    if ((flags & CORVAX_MESSAGE_NICK) ||
        (nick != nullptr && message != nullptr && corvax_utf8_has_word(message, nick)))
        event = CORVAX_SOUND_CHAT_NICK;
    play_conv_event(conv, event);
}

void chat_msg_sent_cb(CorvaxAccount *account, const char *, guint id, gpointer data)
{
    // An account without a connection gives no conversation; play_conv_event accepts that and then
    // skips the conversation's own tests.
    CorvaxConnection *gc = corvax_account_get_connection(account);
    CorvaxConversation *conv = gc != nullptr ? corvax_find_chat(gc, static_cast<int>(id)) : nullptr;
    play_conv_event(conv, event_of(data));
}

void chat_buddy_join_cb(CorvaxConversation *conv, const char *name, guint, guint new_arrival,
                        gpointer data)
{
    // Both conditions are needed: entries not flagged as new arrivals stay silent, and so does the
    // member's own entry into the chat.
    if (new_arrival && !is_own_nick(conv, name))
        play_conv_event(conv, event_of(data));
}

void chat_buddy_left_cb(CorvaxConversation *conv, const char *name, const char *, gpointer data)
{
    if (!is_own_nick(conv, name))
        play_conv_event(conv, event_of(data));
}

void got_attention_cb(CorvaxAccount *, const char *, CorvaxConversation *conv, guint,
                      gpointer data)
{
    play_conv_event(conv, event_of(data));
}

// Builds the preference path of an event, for example "/moxtel/sound/enabled/login" from "enabled"
// and "login". The caller frees it with g_free.
gchar *pref_path(const char *kind, const char *option)
{
    return g_strdup_printf("/moxtel/sound/%s/%s", kind, option);
}

// Registers the pair of preferences of one event. The empty default for the file means that
// nothing was chosen, which event_file and moxtel_sound_is_customized both test for.
void add_event_prefs(const char *option, gboolean enabled)
{
    gchar *path = pref_path("enabled", option);
    corvax_prefs_add_bool(path, enabled);
    g_free(path);
    path = pref_path("file", option);
    corvax_prefs_add_path(path, "");
    g_free(path);
}

void register_prefs()
{
    // The parent nodes come first, because the event preferences are added beneath them.
    corvax_prefs_add_none("/moxtel/sound");
    corvax_prefs_add_none("/moxtel/sound/enabled");
    corvax_prefs_add_none("/moxtel/sound/file");
    // Walks the enum as a continuous range that ends at the pounce sound; the nick and attention
    // events are registered separately below. An event added to the enum outside this range needs
    // its own add_event_prefs call.
    for (int e = CORVAX_SOUND_BUDDY_ARRIVE; e <= CORVAX_SOUND_POUNCE_DEFAULT; e++) {
        // On by default are friends coming and going, a message that begins a conversation, and
        // the pounce sound; the other events of this loop start switched off.
        const gboolean on = e == CORVAX_SOUND_BUDDY_ARRIVE || e == CORVAX_SOUND_BUDDY_LEAVE ||
                            e == CORVAX_SOUND_FIRST_RECEIVE || e == CORVAX_SOUND_POUNCE_DEFAULT;
        add_event_prefs(sounds[e].option, on);
    }
    corvax_prefs_add_string("/moxtel/sound/theme", "");
    add_event_prefs("sent_attention", TRUE);
    add_event_prefs(sounds[CORVAX_SOUND_GOT_ATTENTION].option, TRUE);
    add_event_prefs(sounds[CORVAX_SOUND_CHAT_NICK].option, FALSE);
    corvax_prefs_add_bool("/moxtel/sound/conv_focus", TRUE);
    corvax_prefs_add_bool("/moxtel/sound/mute", FALSE);
    corvax_prefs_add_path("/moxtel/sound/command", "");
    corvax_prefs_add_string("/moxtel/sound/method", "automatic");
    corvax_prefs_add_int("/moxtel/sound/volume", 50);
}

void moxtel_sound_init(void)
{
    void *h = moxtel_sound_get_handle();
    void *blist = corvax_blist_get_handle();
    void *convs = corvax_conversations_get_handle();

    corvax_signal_connect(corvax_connections_get_handle(), "signed-on", h,
                          CORVAX_CALLBACK(account_signon_cb), nullptr);
    register_prefs();

    // Packs the event number into the user data pointer, so no memory is allocated per connection
    // and one callback can serve several events; event_of unpacks it.
    auto data = [](CorvaxSoundEventID e) { return GINT_TO_POINTER(e); };
    corvax_signal_connect(blist, "buddy-signed-on", h, CORVAX_CALLBACK(buddy_state_cb),
                          data(CORVAX_SOUND_BUDDY_ARRIVE));
    corvax_signal_connect(blist, "buddy-signed-off", h, CORVAX_CALLBACK(buddy_state_cb),
                          data(CORVAX_SOUND_BUDDY_LEAVE));
    corvax_signal_connect(convs, "received-im-msg", h, CORVAX_CALLBACK(im_msg_received_cb),
                          data(CORVAX_SOUND_RECEIVE));
    corvax_signal_connect(convs, "sent-im-msg", h, CORVAX_CALLBACK(im_msg_sent_cb),
                          data(CORVAX_SOUND_SEND));
    corvax_signal_connect(convs, "chat-buddy-joined", h, CORVAX_CALLBACK(chat_buddy_join_cb),
                          data(CORVAX_SOUND_CHAT_JOIN));
    corvax_signal_connect(convs, "chat-buddy-left", h, CORVAX_CALLBACK(chat_buddy_left_cb),
                          data(CORVAX_SOUND_CHAT_LEAVE));
    corvax_signal_connect(convs, "sent-chat-msg", h, CORVAX_CALLBACK(chat_msg_sent_cb),
                          data(CORVAX_SOUND_CHAT_YOU_SAY));
    corvax_signal_connect(convs, "received-chat-msg", h, CORVAX_CALLBACK(chat_msg_received_cb),
                          data(CORVAX_SOUND_CHAT_SAY));
    corvax_signal_connect(convs, "got-attention", h, CORVAX_CALLBACK(got_attention_cb),
                          data(CORVAX_SOUND_GOT_ATTENTION));
}

void moxtel_sound_uninit(void)
{
    // The signals go first, so that no sign-on can start a new mute timer after the one below is
    // removed.
    corvax_signals_disconnect_by_handle(moxtel_sound_get_handle());
    if (mute_login_sounds_timeout != 0)
        corvax_timeout_remove(mute_login_sounds_timeout);
    // Back to the starting values, so that a later init does not begin muted or with a stale timer
    // id.
    mute_login_sounds_timeout = 0;
    mute_login_sounds = FALSE;
    // The context stays for the process: the sound service's back ends play on detached
    // threads, and destroying the context unloads their code under a thread that may still
    // be finishing.
    if (player != nullptr)
        ca_context_cancel(player, kPlayId);
}

// The desktop's event-sound service; the file is handed over as data, never as a command.
gboolean play_through_service(const char *filename)
{
    if (player == nullptr) {
        if (ca_context_create(&player) != CA_SUCCESS) {
            // Left null after a failure, so that the next sound tries to create the context again.
            player = nullptr;
            return FALSE;
        }
        ca_context_change_props(player, CA_PROP_APPLICATION_NAME, "Ostrel",
                                CA_PROP_APPLICATION_ID, "org.ostrel.tray", NULL);
    }
    // Stops the sound still playing under this id, so that quick events replace each other instead
    // of overlapping.
    ca_context_cancel(player, kPlayId);
    // Playback is asynchronous: success means that the service accepted the sound, not that it has
    // finished. The NULL ends the property list.
    return ca_context_play(player, kPlayId, CA_PROP_MEDIA_FILENAME, filename,
                           CA_PROP_EVENT_DESCRIPTION, "Ostrel event sound", NULL) == CA_SUCCESS;
}

// Decides in order: mute silences everything, method "none" does the same, "beep" rings the
// desktop bell whatever the file is, and any other method, "automatic" included, plays the file
// through the service.
void moxtel_sound_play_file(const char *filename)
{
    if (corvax_prefs_get_bool("/moxtel/sound/mute"))
        return;
    const char *method = corvax_prefs_get_string("/moxtel/sound/method");
    if (method != nullptr && strcmp(method, "none") == 0)
        return;
    if (method != nullptr && strcmp(method, "beep") == 0) {
        gdk_beep();
        return;
    }
    // Only a plain file is a sound: not a folder, a device or a pipe.
    if (filename == nullptr || !g_file_test(filename, G_FILE_TEST_IS_REGULAR)) {
        corvax_debug_error("gtksound", "sound file (%s) does not exist.\n",
                           filename != nullptr ? filename : "");
        return;
    }
    corvax_debug_info("sound", "Playing %s\n", filename);
    if (!play_through_service(filename))
        corvax_debug_error("sound", "Error playing sound.\n");
}

// The file of an event: the member's choice, else the theme's, else the installed one.
gchar *event_file(CorvaxSoundEventID event)
{
    // The event is used as an index unchecked; moxtel_sound_play_event tests the range before it
    // calls here.
    const char *option = sounds[event].option;
    gchar *path = pref_path("file", option);
    const char *chosen = corvax_prefs_get_path(path);
    g_free(path);
    // The member's choice is returned without testing the file. If it has since vanished,
    // moxtel_sound_play_file logs an error and nothing sounds; there is no fall back to the theme.
    if (chosen != nullptr && *chosen != '\0')
        return g_strdup(chosen);

    const char *theme_name = corvax_prefs_get_string("/moxtel/sound/theme");
    if (theme_name != nullptr && *theme_name != '\0') {
        CorvaxTheme *theme = corvax_theme_manager_find_theme(theme_name, "sound");
        gchar *file = theme != nullptr && CORVAX_IS_SOUND_THEME(theme)
                          ? corvax_sound_theme_get_file_full(CORVAX_SOUND_THEME(theme), option)
                          : nullptr;
        // A theme file that is missing or unreadable is logged and freed, and the search goes on
        // to the installed sound.
        if (file != nullptr && g_file_test(file, G_FILE_TEST_IS_REGULAR) &&
            g_access(file, R_OK) == 0)
            return file;
        corvax_debug_error("sound",
                           "The file: (%s) %s\n from theme: %s, was not found or wasn't "
                           "readable\n",
                           option, file != nullptr ? file : "", theme_name);
        g_free(file);
    }
    // With no choice and no theme, "first_im_recv" ends here as sounds/corvax/receive.wav under
    // the install directory. Like the other results it is a new string that the caller frees.
    return g_build_filename(wcorvax_install_dir(), "sounds", "corvax", sounds[event].def, NULL);
}

void moxtel_sound_play_event(CorvaxSoundEventID event)
{
    if (event == CORVAX_SOUND_BUDDY_ARRIVE && mute_login_sounds)
        return;
    // Must stay ahead of the table lookups below, which would otherwise read outside sounds.
    if (event < 0 || event >= CORVAX_NUM_SOUNDS) {
        corvax_debug_error("sound", "got request for unknown sound: %d\n", static_cast<int>(event));
        return;
    }
    gchar *path = pref_path("enabled", sounds[event].option);
    const gboolean enabled = corvax_prefs_get_bool(path);
    g_free(path);
    if (!enabled)
        return;
    gchar *file = event_file(event);
    // Goes through the core's play function rather than calling moxtel_sound_play_file directly;
    // that one is reached by way of the table below.
    corvax_sound_play_file(file, nullptr);
    g_free(file);
}

// Filled by position, so the order must match the fields of CorvaxSoundUiOps: init, uninit, play a
// file, play an event.
CorvaxSoundUiOps sound_ui_ops = {moxtel_sound_init, moxtel_sound_uninit, moxtel_sound_play_file,
                                 moxtel_sound_play_event};

} // namespace

extern "C" {

// The table is static: the caller gets a pointer to it, not a copy, and must not free it.
CorvaxSoundUiOps *moxtel_sound_get_ui_ops(void) { return &sound_ui_ops; }

// The string belongs to the static table and must not be freed.
const char *moxtel_sound_get_event_option(CorvaxSoundEventID event)
{
    if (event < 0 || event >= CORVAX_NUM_SOUNDS)
        return nullptr;
    return sounds[event].option;
}

// Returns the untranslated label; the caller passes it through gettext before showing it.
const char *moxtel_sound_get_event_label(CorvaxSoundEventID event)
{
    if (event < 0 || event >= CORVAX_NUM_SOUNDS)
        return nullptr;
    return sounds[event].label;
}

// Looks at the chosen files alone: an event that is merely switched on or off does not count, nor
// does a theme. The first non-empty path settles it.
gboolean moxtel_sound_is_customized(void)
{
    for (const SoundEvent &s : sounds) {
        gchar *path = pref_path("file", s.option);
        const char *file = corvax_prefs_get_path(path);
        g_free(path);
        if (file != nullptr && *file != '\0')
            return TRUE;
    }
    return FALSE;
}

void *moxtel_sound_get_handle(void) { return &sound_handle; }

} // extern "C"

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
/* The pounce handler, its actions and the pounce editor. */

#include "gtkpounce.h"

#include <glib/gi18n-lib.h>

#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/prefs.h>
#include <corvax/request.h>
#include <corvax/server.h>
#include <corvax/signals.h>
#include <corvax/sound.h>
#include <corvax/status.h>
#include <corvax/util.h>

#include <cstring>
#include <ctime>
#include <initializer_list>

#include "gtkimhtml.h"
#include "gtknotify.h"
#include "gtkpounce-private.h"
#include "gtkutils.h"
#include "gtkutils_accounts.h"
#include "platform/opener.h"
#include "platform/spawn.h"

namespace {

// This string ties the handler registered in moxtel_pounces_init to the pounces made in
// save_pounce. Both sides pass the same constant, so a pounce created by the editor comes back to
// pounce_fired when one of its events happens.
const char *const kUi = "gtk-yelt";
const char *const kCat = "gtkpounce";
// The trailing slash matters: an action's name is appended directly to get its preference key.
// save_pounce writes these keys and fill_new reads them, so both must build them the same way, and
// the keys must match those added in moxtel_pounces_init.
const char *const kDefaultActions = "/moxtel/pounces/default_actions/";

// Its address serves as the signal handle and its value plays no part. moxtel_pounces_uninit drops
// the signal connections by this address, so a new connection should use it too.
int pounces_handle;

// new_pounce registers these for a pounce. An action added here also needs a branch in
// pounce_fired, a row in the tables of save_pounce and fill_new, and a default preference.
const char *const kActions[] = {MOXTEL_POUNCE_OPEN_WINDOW, MOXTEL_POUNCE_POPUP_NOTIFY,
                                MOXTEL_POUNCE_SEND_MESSAGE, MOXTEL_POUNCE_EXECUTE_COMMAND,
                                MOXTEL_POUNCE_PLAY_SOUND};

// GTK hands these numbers back as the info argument of drop_cb, which uses them to tell how to
// read the dropped bytes.
enum { DROP_BLIST_NODE = 0, DROP_X_IM_CONTACT = 1 };

// A friends list node travels as a raw pointer, which means something only inside this process,
// hence GTK_TARGET_SAME_APP. Contact data is text and may come from another program. The casts are
// there because GtkTargetEntry holds a non-const string.
GtkTargetEntry drop_targets[] = {
    {(gchar *)"CORVAX_BLIST_NODE", GTK_TARGET_SAME_APP, DROP_BLIST_NODE},
    {(gchar *)"application/x-im-contact", 0, DROP_X_IM_CONTACT},
};

// Compares the address with the core's list and does not look inside the pounce, so it can be
// asked about a pointer whose pounce may have been deleted while the editor was open. Null gives
// false.
bool pounce_exists(CorvaxPounce *pounce)
{
    return pounce != nullptr && g_list_find(corvax_pounces_get_all(), pounce) != nullptr;
}

/* ---- Firing ---- */

const char *event_text(CorvaxPounceEvent events)
{
    /* The order decides which of several events names the notice. */
    static const struct {
        CorvaxPounceEvent event;
        const char *text;
    } texts[] = {
        {CORVAX_POUNCE_TYPING, N_("Started typing")},
        {CORVAX_POUNCE_TYPED, N_("Paused while typing")},
        {CORVAX_POUNCE_SIGNON, N_("Signed on")},
        {CORVAX_POUNCE_IDLE_RETURN, N_("Returned from being idle")},
        {CORVAX_POUNCE_AWAY_RETURN, N_("Returned from being away")},
        {CORVAX_POUNCE_TYPING_STOPPED, N_("Stopped typing")},
        {CORVAX_POUNCE_SIGNOFF, N_("Signed off")},
        {CORVAX_POUNCE_IDLE, N_("Became idle")},
        {CORVAX_POUNCE_AWAY, N_("Went away")},
        {CORVAX_POUNCE_MESSAGE_RECEIVED, N_("Sent a message")},
    };
    for (const auto &t : texts)
        if (events & t.event)
            return _(t.text);
    return _("Unknown.... Please report this!");
}

/* The member's own command: a link goes to the opener, anything else runs as an argument
 * vector, never through a shell. */
void run_command(const char *command)
{
    // A scheme alone does not make a link, since a command may also start with a word and a colon.
    // "foo:bar" goes to the opener, while "foo:bar baz" contains a space and is split into the
    // program "foo:bar" and the argument "baz".
    char *scheme = g_uri_parse_scheme(command);
    bool link = scheme != nullptr && strpbrk(command, " \t\n") == nullptr;
    g_free(scheme);
    if (link) {
        if (!plat_open_uri(command))
            corvax_debug_error(kCat, "Could not open %s\n", command);
        return;
    }
    GError *error = nullptr;
    char **argv = nullptr;
    // The parser honours shell quoting but does no expansion: play "my song" becomes two
    // arguments, and a pipe or redirection sign is passed on as plain text. The spawn is tried
    // only when parsing succeeds, and either failure ends in the same log line.
    if (!g_shell_parse_argv(command, nullptr, &argv, &error) ||
        !plat_spawn(nullptr, argv, nullptr, nullptr, nullptr, nullptr, &error)) {
        corvax_debug_error(kCat, "Could not run the pounce's command: %s\n",
                           error != nullptr ? error->message : "");
        g_clear_error(&error);
    }
    // argv is still null when parsing failed, which g_strfreev accepts, so success and failure
    // share this cleanup.
    g_strfreev(argv);
}

// Reuses an open conversation so that sending a message does not start a second one with the same
// friend, and creates one when there is none.
CorvaxConversation *im_with(CorvaxAccount *account, const char *name)
{
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, name, account);
    return conv != nullptr ? conv : corvax_conversation_new(CORVAX_CONV_TYPE_IM, account, name);
}

// The core calls this through the handler registered in moxtel_pounces_init. Enabled actions run
// independently and in a fixed order: window, notice, message, command, sound. An action that
// lacks what it needs is skipped without stopping those after it.
void pounce_fired(CorvaxPounce *pounce, CorvaxPounceEvent events, void *)
{
    const char *name = corvax_pounce_get_pouncee(pounce);
    CorvaxAccount *account = corvax_pounce_get_pouncer(pounce);
    // The pouncee need not be on the friends list. Without a buddy, or with an empty alias, the
    // notice shows the plain name instead.
    CorvaxBuddy *buddy = corvax_find_buddy(account, name);
    const char *alias = buddy != nullptr ? corvax_buddy_get_alias(buddy) : nullptr;
    if (alias == nullptr || *alias == '\0')
        alias = name;

    // The conversation is looked up first, so an IM that is already open is left as it is.
    if (corvax_pounce_action_is_enabled(pounce, MOXTEL_POUNCE_OPEN_WINDOW) &&
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, name, account) == nullptr)
        corvax_conversation_new(CORVAX_CONV_TYPE_IM, account, name);

    if (corvax_pounce_action_is_enabled(pounce, MOXTEL_POUNCE_POPUP_NOTIFY)) {
        const char *reason =
            corvax_pounce_action_get_attribute(pounce, MOXTEL_POUNCE_POPUP_NOTIFY, "reason");
        moxtel_notify_pounce_add(account, pounce, alias, event_text(events), reason,
                                 corvax_date_format_full(nullptr));
    }

    if (corvax_pounce_action_is_enabled(pounce, MOXTEL_POUNCE_SEND_MESSAGE)) {
        const char *message =
            corvax_pounce_action_get_attribute(pounce, MOXTEL_POUNCE_SEND_MESSAGE, "message");
        // An offline account has no connection, and then the message is dropped rather than
        // queued. The check comes before im_with, so no conversation is opened for a message that
        // cannot go out.
        CorvaxConnection *gc = corvax_account_get_connection(account);
        if (message != nullptr && gc != nullptr) {
            CorvaxConversation *conv = im_with(account, name);
            // Writing puts the text in the local conversation and serv_send_im passes it to the
            // server. Both calls are needed: without the first the member would not see what was
            // sent in their name.
            corvax_conversation_write(conv, nullptr, message, CORVAX_MESSAGE_SEND, time(nullptr));
            serv_send_im(gc, name, message, CorvaxMessageFlags(0));
        }
    }

    if (corvax_pounce_action_is_enabled(pounce, MOXTEL_POUNCE_EXECUTE_COMMAND)) {
        const char *command =
            corvax_pounce_action_get_attribute(pounce, MOXTEL_POUNCE_EXECUTE_COMMAND, "command");
        if (command != nullptr)
            run_command(command);
    }

    if (corvax_pounce_action_is_enabled(pounce, MOXTEL_POUNCE_PLAY_SOUND)) {
        const char *file =
            corvax_pounce_action_get_attribute(pounce, MOXTEL_POUNCE_PLAY_SOUND, "filename");
        // A missing file name stands for the default sound. save_pounce stores null when the entry
        // shows "(default)", so the translated placeholder does not end up in a pounce.
        if (file != nullptr)
            corvax_sound_play_file(file, account);
        else
            corvax_sound_play_event(CORVAX_SOUND_POUNCE_DEFAULT, account);
    }
}

// Runs as the core's callback for a new pounce. Registration has to come before save_pounce
// enables the actions and sets their attributes on the pounce that corvax_pounce_new returned.
void new_pounce(CorvaxPounce *pounce)
{
    for (const char *action : kActions)
        corvax_pounce_action_register(pounce, action);
    moxtel_pounces_manager_refresh();
}

void free_pounce(CorvaxPounce *pounce)
{
    /* A question about this pounce (the manager's Delete) must not outlive it. */
    corvax_request_close_with_handle(pounce);
    moxtel_pounces_manager_refresh();
}

// Serves both signed-on and signed-off. It ignores which connection changed and has the whole list
// rebuilt.
void connections_changed_cb(CorvaxConnection *) { moxtel_pounces_manager_refresh(); }

/* ---- The editor ---- */

const char *default_sound_text() { return _("(default)"); }

// Prefers the first connected account, then the first configured one. Returns null when there are
// no accounts, since an empty GList is a null pointer.
CorvaxAccount *default_account()
{
    GList *gcs = corvax_connections_get_all();
    if (gcs != nullptr)
        return corvax_connection_get_account(static_cast<CorvaxConnection *>(gcs->data));
    GList *all = corvax_accounts_get_all();
    return all != nullptr ? static_cast<CorvaxAccount *>(all->data) : nullptr;
}

// Fits the message entry's formatting to what the chosen account's connection allows. It must run
// again whenever the account changes or the entry's formatting is cleared. An account that is
// offline, or no account, falls back to plain HTML support.
void setup_message_entry(MoxtelPounceDialog *d)
{
    if (d->send_msg_entry == nullptr)
        return; /* the account menu tells its first choice before the editor exists */
    CorvaxConnection *gc = d->account != nullptr ? corvax_account_get_connection(d->account)
                                                 : nullptr;
    gtk_imhtml_setup_entry(GTK_IMHTML(d->send_msg_entry),
                           gc != nullptr ? corvax_connection_get_flags(gc) : CORVAX_CONNECTION_HTML);
}

// The one place that frees the editor's state. Cancel, the window's close button and a successful
// save all go through gtk_widget_destroy and end here, so nothing may use d after the window is
// destroyed.
void dialog_destroyed_cb(GtkWidget *, MoxtelPounceDialog *d) { g_free(d); }

gboolean delete_cb(GtkWidget *window, GdkEvent *, MoxtelPounceDialog *)
{
    gtk_widget_destroy(window);
    // TRUE tells GTK that the event is dealt with, so its default handling does not go on to
    // destroy a window that is already gone.
    return TRUE;
}

void cancel_cb(GtkWidget *, MoxtelPounceDialog *d) { gtk_widget_destroy(d->window); }

void buddy_changed_cb(GtkEntry *entry, MoxtelPounceDialog *d)
{
    // build_whom connects this signal and fills in the name before the Save button exists. The
    // field is still null then, thanks to g_new0, and moxtel_pounce_editor_show sets the button's
    // first state itself.
    if (d->save_button != nullptr)
        gtk_widget_set_sensitive(d->save_button, *gtk_entry_get_text(entry) != '\0');
}

void account_changed_cb(GtkWidget *, CorvaxAccount *account, gpointer data)
{
    auto *d = static_cast<MoxtelPounceDialog *>(data);
    d->account = account;
    setup_message_entry(d);
}

void format_cleared_cb(GtkIMHtml *, MoxtelPounceDialog *d) { setup_message_entry(d); }

// Makes the dependent widgets usable exactly while their check box is on. The array is the one
// built by follows and stays owned by it.
void toggled_cb(GtkToggleButton *toggle, GPtrArray *targets)
{
    gboolean on = gtk_toggle_button_get_active(toggle);
    for (guint i = 0; i < targets->len; i++)
        gtk_widget_set_sensitive(GTK_WIDGET(g_ptr_array_index(targets, i)), on);
}

void message_recv_toggled_cb(GtkToggleButton *toggle, MoxtelPounceDialog *d)
{
    /* Answering every message with a message would never end. */
    gboolean on = gtk_toggle_button_get_active(toggle);
    // Turning the box off emits "toggled", which also greys out the message entry through
    // toggled_cb. The text stays there. When "Sends a message" is cleared again the box becomes
    // usable but remains off, so the member has to tick it anew.
    if (on)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d->send_msg), FALSE);
    gtk_widget_set_sensitive(d->send_msg, !on);
}

/* File choice for an entry: the entry owns the request. */
void file_chosen_cb(GtkWidget *entry, const char *filename)
{
    if (filename != nullptr)
        gtk_entry_set_text(GTK_ENTRY(entry), filename);
}

void browse_for(GtkWidget *entry)
{
    const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
    // The "(default)" placeholder is not a path, so it is not offered to the chooser as a starting
    // file.
    if (*text == '\0' || strcmp(text, default_sound_text()) == 0)
        text = nullptr;
    // The entry is both the request's handle and its user data. The handle lets entry_destroyed_cb
    // close a chooser that is still open, which would otherwise call back into a destroyed widget.
    corvax_request_file(entry, _("Select a file"), text, FALSE, G_CALLBACK(file_chosen_cb),
                        nullptr, nullptr, nullptr, nullptr, entry);
}

void entry_destroyed_cb(GtkWidget *entry, gpointer) { corvax_request_close_with_handle(entry); }

void browse_cb(GtkWidget *, GtkWidget *entry) { browse_for(entry); }

void preview_cb(GtkWidget *, MoxtelPounceDialog *d)
{
    const char *file = gtk_entry_get_text(GTK_ENTRY(d->play_sound_entry));
    /* The member asked to hear it: mute does not hold for this one sound. */
    gboolean mute = corvax_prefs_get_bool("/moxtel/sound/mute");
    corvax_prefs_set_bool("/moxtel/sound/mute", FALSE);
    if (*file != '\0' && strcmp(file, default_sound_text()) != 0)
        corvax_sound_play_file(file, nullptr);
    else
        corvax_sound_play_event(CORVAX_SOUND_POUNCE_DEFAULT, nullptr);
    corvax_prefs_set_bool("/moxtel/sound/mute", mute);
}

void reset_sound_cb(GtkWidget *, MoxtelPounceDialog *d)
{
    gtk_entry_set_text(GTK_ENTRY(d->play_sound_entry), default_sound_text());
}

// Returns a copy that the caller must free, or null for an empty entry, so that an attribute is
// stored as missing rather than as an empty string.
char *text_or_null(GtkWidget *entry)
{
    const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
    return *text != '\0' ? g_strdup(text) : nullptr;
}

bool active(GtkWidget *toggle) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)); }

// Checks the input first, then creates or updates the pounce, then sets its actions and
// attributes, and finally closes the editor. A failed check returns before anything is allocated
// or changed, and the window stays open for another try.
void save_pounce(MoxtelPounceDialog *d)
{
    const char *name = gtk_entry_get_text(GTK_ENTRY(d->buddy_entry));
    // The Save button is greyed out for an empty name, but Enter in an entry and the message box's
    // "message_send" signal come straight here, so the name is checked again.
    if (*name == '\0') {
        corvax_notify_error(nullptr, nullptr, _("Please enter a buddy to pounce."), nullptr);
        return;
    }
    struct {
        GtkWidget *box;
        CorvaxPounceEvent event;
    } const boxes[] = {
        {d->signon, CORVAX_POUNCE_SIGNON},         {d->signoff, CORVAX_POUNCE_SIGNOFF},
        {d->away, CORVAX_POUNCE_AWAY},             {d->away_return, CORVAX_POUNCE_AWAY_RETURN},
        {d->idle, CORVAX_POUNCE_IDLE},             {d->idle_return, CORVAX_POUNCE_IDLE_RETURN},
        {d->typing, CORVAX_POUNCE_TYPING},         {d->typed, CORVAX_POUNCE_TYPED},
        {d->stop_typing, CORVAX_POUNCE_TYPING_STOPPED},
        {d->message_recv, CORVAX_POUNCE_MESSAGE_RECEIVED},
    };
    // The ticked boxes are joined into one bit mask: Signs on and Goes away together give
    // CORVAX_POUNCE_SIGNON | CORVAX_POUNCE_AWAY. It is an int because C++ does not turn the result
    // of | back into the enum, hence the casts further down.
    int events = CORVAX_POUNCE_NONE;
    for (const auto &b : boxes)
        if (active(b.box))
            events |= b.event;
    /* The core keeps no pounce without an event; the member's choices stay on screen. */
    if (events == CORVAX_POUNCE_NONE) {
        corvax_notify_error(nullptr, nullptr, _("Please choose when to pounce."), nullptr);
        return;
    }
    // The account may have been removed while the editor was open. As in pounce_exists, the
    // pointer is searched for in the list and not followed.
    if (d->account == nullptr || g_list_find(corvax_accounts_get_all(), d->account) == nullptr) {
        corvax_notify_error(nullptr, nullptr, _("Please choose an account to pounce from."),
                            nullptr);
        return;
    }
    auto options = active(d->on_away) ? CORVAX_POUNCE_OPTION_AWAY : CORVAX_POUNCE_OPTION_NONE;

    // The markup is a newly allocated string. An empty one is turned into null, as text_or_null
    // does for the plain entries, and pounce_fired then sends nothing.
    char *message = gtk_imhtml_get_markup(GTK_IMHTML(d->send_msg_entry));
    if (message != nullptr && *message == '\0') {
        g_free(message);
        message = nullptr;
    }
    char *command = text_or_null(d->exec_cmd_entry);
    char *reason = text_or_null(d->popup_entry);
    char *sound = text_or_null(d->play_sound_entry);
    // The comparison uses the same translated text that the entry was filled with. Storing null
    // instead keeps the pounce valid if the interface language changes later.
    if (sound != nullptr && strcmp(sound, default_sound_text()) == 0) {
        g_free(sound);
        sound = nullptr;
    }

    CorvaxPounce *pounce = d->pounce;
    // The pounce can disappear while its editor is open, for example through the manager. Its
    // choices are then saved as a new pounce rather than written through a stale pointer.
    if (pounce != nullptr && !pounce_exists(pounce)) {
        corvax_debug_info(kCat, "Saving pounce that no longer exists; creating new pounce.\n");
        pounce = nullptr;
    }
    // corvax_pounce_new takes the account, name, events and options in one call. An existing
    // pounce gets the same four values through setters, so the steps below can treat both cases
    // alike.
    if (pounce == nullptr) {
        pounce = corvax_pounce_new(kUi, d->account, name, CorvaxPounceEvent(events), options);
    } else {
        corvax_pounce_set_events(pounce, CorvaxPounceEvent(events));
        corvax_pounce_set_options(pounce, options);
        corvax_pounce_set_pouncer(pounce, d->account);
        corvax_pounce_set_pouncee(pounce, name);
    }

    struct {
        const char *action;
        GtkWidget *box;
    } const actions[] = {
        {MOXTEL_POUNCE_OPEN_WINDOW, d->open_win},   {MOXTEL_POUNCE_POPUP_NOTIFY, d->popup},
        {MOXTEL_POUNCE_SEND_MESSAGE, d->send_msg},  {MOXTEL_POUNCE_EXECUTE_COMMAND, d->exec_cmd},
        {MOXTEL_POUNCE_PLAY_SOUND, d->play_sound},
    };
    // Each action's state is stored twice: in the pounce, and as the starting choice for the next
    // new pounce. This also happens when an existing pounce is modified, so fill_new offers
    // whatever was saved last.
    for (const auto &a : actions) {
        corvax_pounce_action_set_enabled(pounce, a.action, active(a.box));
        char *pref = g_strconcat(kDefaultActions, a.action, nullptr);
        corvax_prefs_set_bool(pref, active(a.box));
        g_free(pref);
    }
    // Attributes are stored even for actions that are switched off. A member who unticks "Execute
    // a command" finds the command still filled in when editing the pounce again.
    corvax_pounce_action_set_attribute(pounce, MOXTEL_POUNCE_SEND_MESSAGE, "message", message);
    corvax_pounce_action_set_attribute(pounce, MOXTEL_POUNCE_EXECUTE_COMMAND, "command", command);
    corvax_pounce_action_set_attribute(pounce, MOXTEL_POUNCE_POPUP_NOTIFY, "reason", reason);
    corvax_pounce_action_set_attribute(pounce, MOXTEL_POUNCE_PLAY_SOUND, "filename", sound);
    corvax_pounce_set_save(pounce, active(d->save_pounce));
    g_free(message);
    g_free(command);
    g_free(reason);
    g_free(sound);

    moxtel_pounces_manager_refresh();
    // This has to come last: destroying the window frees d, and name points into an entry of that
    // window.
    gtk_widget_destroy(d->window);
}

void save_cb(GtkWidget *, MoxtelPounceDialog *d) { save_pounce(d); }

/* A friend dropped on the editor: from the friends list, or as contact data. */
void drop_cb(GtkWidget *, GdkDragContext *dc, gint, gint, GtkSelectionData *sd, guint info,
             guint t, MoxtelPounceDialog *d)
{
    // Both kinds of drop are reduced to an account and a name that this function owns. A name that
    // is still null after the branches means the drop gave nothing usable, and the editor keeps
    // its present contents.
    CorvaxAccount *account = nullptr;
    char *name = nullptr;
    // The payload must be exactly one pointer long before it is read as one. Data of another
    // length falls through and the drop is refused.
    if (info == DROP_BLIST_NODE && sd->data != nullptr &&
        sd->length == int(sizeof(CorvaxBlistNode *))) {
        CorvaxBlistNode *node = nullptr;
        // The bytes are copied because GTK's buffer is plain character data with no promise of
        // pointer alignment.
        memcpy(&node, sd->data, sizeof node);
        CorvaxBuddy *buddy = nullptr;
        // A contact may group several buddies, and its priority buddy stands for it. Nodes that
        // are neither contact nor buddy, such as groups, leave buddy null and are refused.
        if (CORVAX_BLIST_NODE_IS_CONTACT(node))
            buddy = corvax_contact_get_priority_buddy(CORVAX_CONTACT(node));
        else if (CORVAX_BLIST_NODE_IS_BUDDY(node))
            buddy = CORVAX_BUDDY(node);
        if (buddy == nullptr) {
            gtk_drag_finish(dc, FALSE, FALSE, t);
            return;
        }
        account = corvax_buddy_get_account(buddy);
        name = g_strdup(corvax_buddy_get_name(buddy));
    } else if (info == DROP_X_IM_CONTACT && sd->data != nullptr && sd->length > 0) {
        // The selection data comes with a length, so a terminated copy is made for the parser.
        char *text = g_strndup(reinterpret_cast<const char *>(sd->data), gsize(sd->length));
        char *protocol = nullptr;
        if (!moxtel_parse_x_im_contact(text, FALSE, &account, &protocol, &name, nullptr) ||
            account == nullptr) {
            // A parse may yield a name without a matching account. Clearing the name sends this
            // case to the common refusal below, after protocol and text have been freed.
            g_free(name);
            name = nullptr;
            corvax_notify_error(nullptr, nullptr,
                                _("You are not currently signed on with an account that can add "
                                  "that buddy."),
                                nullptr);
        }
        g_free(protocol);
        g_free(text);
    }
    if (name == nullptr) {
        gtk_drag_finish(dc, FALSE, FALSE, t);
        return;
    }
    gtk_entry_set_text(GTK_ENTRY(d->buddy_entry), name);
    // save_pounce reads d->account and not the menu, so both are set here to keep what is shown
    // and what is saved the same. The message entry is then refitted to the new account.
    d->account = account;
    moxtel_account_option_menu_set_selected(d->account_menu, account);
    setup_message_entry(d);
    g_free(name);
    gtk_drag_finish(dc, TRUE, dc->action == GDK_ACTION_MOVE, t);
}

void accept_drops(GtkWidget *w, MoxtelPounceDialog *d)
{
    // The MOTION and DROP defaults let GTK check the targets and request the data itself, so
    // drop_cb is the only handler the widget needs.
    gtk_drag_dest_set(w, GtkDestDefaults(GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_DROP),
                      drop_targets, G_N_ELEMENTS(drop_targets), GDK_ACTION_COPY);
    g_signal_connect(w, "drag_data_received", G_CALLBACK(drop_cb), d);
}

GtkWidget *check(const char *label)
{
    return gtk_check_button_new_with_mnemonic(label);
}

// Binds widgets to a check box so that they can be used only while it is on. They start greyed out
// because a new box is off and set_active emits no "toggled" when the state stays the same.
// Without that, an action that is off would leave its entry open to typing.
void follows(MoxtelPounceDialog *d, GtkWidget *toggle, std::initializer_list<GtkWidget *> ws)
{
    GPtrArray *targets = g_ptr_array_new();
    for (GtkWidget *w : ws) {
        gtk_widget_set_sensitive(w, FALSE);
        g_ptr_array_add(targets, w);
    }
    g_signal_connect(toggle, "toggled", G_CALLBACK(toggled_cb), targets);
    // The array must live as long as the toggle can fire, so it is freed along with the window.
    // This releases the list of pointers and not the widgets. The plus sign turns the lambda into
    // a plain function pointer, which G_CALLBACK needs.
    g_signal_connect_swapped(d->window, "destroy", G_CALLBACK(+[](GPtrArray *a) {
                                 g_ptr_array_free(a, TRUE);
                             }),
                             targets);
}

// Places a widget in a single row, from column left up to but not including right. Columns 1 to 5
// in row 1 therefore cover the last four of five columns. Pass an x option with GTK_EXPAND for
// widgets that should grow with the window.
void attach(GtkWidget *table, GtkWidget *w, guint left, guint right, guint top,
            GtkAttachOptions x = GTK_FILL)
{
    gtk_table_attach(GTK_TABLE(table), w, left, right, top, top + 1, x, GTK_FILL, 0, 0);
}

void build_whom(MoxtelPounceDialog *d, GtkWidget *vbox, const char *name)
{
    GtkWidget *box = moxtel_make_frame(vbox, _("Pounce on Whom"));
    // Gives both labels the same width, so the account menu and the name entry start at the same
    // place. The widgets keep the group alive after the unref at the end.
    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);

    GtkWidget *hbox = gtk_hbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(box), hbox, FALSE, FALSE, 0);
    GtkWidget *label = gtk_label_new_with_mnemonic(_("_Account:"));
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 0);
    gtk_size_group_add_widget(sg, label);
    d->account_menu =
        moxtel_account_option_menu_new(d->account, TRUE, G_CALLBACK(account_changed_cb), nullptr, d);
    gtk_box_pack_start(GTK_BOX(hbox), d->account_menu, FALSE, FALSE, 0);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), d->account_menu);

    hbox = gtk_hbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(box), hbox, FALSE, FALSE, 0);
    label = gtk_label_new_with_mnemonic(_("_Buddy name:"));
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 0);
    gtk_size_group_add_widget(sg, label);
    d->buddy_entry = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(hbox), d->buddy_entry, TRUE, TRUE, 0);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), d->buddy_entry);
    g_signal_connect(d->buddy_entry, "changed", G_CALLBACK(buddy_changed_cb), d);
    // Completion is given the account menu as well as the entry, so the menu has to be built
    // first.
    moxtel_setup_screenname_autocomplete_with_filter(d->buddy_entry, d->account_menu,
                                                     moxtel_screenname_autocomplete_default_filter,
                                                     GINT_TO_POINTER(FALSE));
    // When a pounce is being modified its own pouncee is shown and the name argument is ignored.
    const char *shown = d->pounce != nullptr ? corvax_pounce_get_pouncee(d->pounce) : name;
    if (shown != nullptr)
        gtk_entry_set_text(GTK_ENTRY(d->buddy_entry), shown);
    g_object_unref(sg);
}

void build_when(MoxtelPounceDialog *d, GtkWidget *vbox)
{
    GtkWidget *box = moxtel_make_frame(vbox, _("Pounce When Buddy..."));
    GtkWidget *table = gtk_table_new(3, 4, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), 12);
    gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
    // The rows hold the addresses of the editor's fields, so one loop can create the boxes and
    // store them. They fill the table column by column: entries 0 to 2 go in column 0, and the
    // tenth stands alone in column 3.
    struct {
        GtkWidget **box;
        const char *label;
        guint col, row;
    } const cells[] = {
        {&d->message_recv, N_("Sends a _message"), 0, 0},
        {&d->signon, N_("Si_gns on"), 0, 1},
        {&d->signoff, N_("Signs o_ff"), 0, 2},
        {&d->away, N_("Goes a_way"), 1, 0},
        {&d->away_return, N_("Ret_urns from away"), 1, 1},
        {&d->idle, N_("Becomes _idle"), 1, 2},
        {&d->idle_return, N_("Is no longer i_dle"), 2, 0},
        {&d->typing, N_("Starts _typing"), 2, 1},
        {&d->typed, N_("P_auses while typing"), 2, 2},
        {&d->stop_typing, N_("Stops t_yping"), 3, 0},
    };
    for (const auto &c : cells) {
        *c.box = check(_(c.label));
        attach(table, *c.box, c.col, c.col + 1, c.row);
    }
    // The callback uses d->send_msg, which build_actions creates later. This works because the box
    // is not toggled until the whole editor has been built.
    g_signal_connect(d->message_recv, "toggled", G_CALLBACK(message_recv_toggled_cb), d);
}

// Builds the action rows and links each check box to its inputs. Enter in the notice or command
// entry saves the pounce, as does the message box's own send signal.
void build_actions(MoxtelPounceDialog *d, GtkWidget *vbox)
{
    GtkWidget *box = moxtel_make_frame(vbox, _("Action"));
    GtkWidget *table = gtk_table_new(6, 5, FALSE);
    gtk_table_set_row_spacings(GTK_TABLE(table), 3);
    gtk_table_set_col_spacings(GTK_TABLE(table), 12);
    gtk_box_pack_start(GTK_BOX(box), table, TRUE, TRUE, 0);
    // A vertical size group gives its members the same height, so rows with entries and buttons
    // line up with rows holding a bare check box. The message entry is left out because it should
    // grow.
    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_VERTICAL);
    auto expand = GtkAttachOptions(GTK_EXPAND | GTK_FILL);

    d->open_win = check(_("Ope_n an IM window"));
    attach(table, d->open_win, 0, 1, 0);

    d->popup = check(_("_Pop up a notification"));
    d->popup_entry = gtk_entry_new();
    attach(table, d->popup, 0, 1, 1);
    attach(table, d->popup_entry, 1, 5, 1, expand);
    g_signal_connect_swapped(d->popup_entry, "activate", G_CALLBACK(save_pounce), d);

    d->send_msg = check(_("Send a _message"));
    attach(table, d->send_msg, 0, 5, 2);
    GtkWidget *imhtml = nullptr;
    GtkWidget *toolbar = nullptr;
    GtkWidget *frame = moxtel_create_imhtml(TRUE, &imhtml, &toolbar, nullptr);
    if (toolbar != nullptr) {
        // Hiding alone would not last: gtk_widget_show_all at the end of moxtel_pounce_editor_show
        // would bring the toolbar back without the no-show-all flag.
        gtk_widget_set_no_show_all(toolbar, TRUE);
        gtk_widget_hide(toolbar);
    }
    d->send_msg_entry = imhtml;
    gtk_table_attach(GTK_TABLE(table), frame, 0, 5, 3, 4, expand, expand, 0, 0);
    g_signal_connect_swapped(imhtml, "message_send", G_CALLBACK(save_pounce), d);
    // Connected after the default handler, so the account's formatting limits are applied once the
    // widget has finished clearing its own.
    g_signal_connect_after(imhtml, "format_function_clear", G_CALLBACK(format_cleared_cb), d);

    d->exec_cmd = check(_("E_xecute a command"));
    d->exec_cmd_entry = gtk_entry_new();
    d->exec_cmd_browse = gtk_button_new_with_mnemonic(_("Brows_e..."));
    attach(table, d->exec_cmd, 0, 1, 4);
    attach(table, d->exec_cmd_entry, 1, 4, 4, expand);
    attach(table, d->exec_cmd_browse, 4, 5, 4);
    g_signal_connect_swapped(d->exec_cmd_entry, "activate", G_CALLBACK(save_pounce), d);
    g_signal_connect(d->exec_cmd_browse, "clicked", G_CALLBACK(browse_cb), d->exec_cmd_entry);

    d->play_sound = check(_("P_lay a sound"));
    d->play_sound_entry = gtk_entry_new();
    // The entry cannot be typed in, so it holds either a chosen file or the "(default)" text that
    // save_pounce and preview_cb compare against.
    gtk_editable_set_editable(GTK_EDITABLE(d->play_sound_entry), FALSE);
    gtk_entry_set_text(GTK_ENTRY(d->play_sound_entry), default_sound_text());
    d->play_sound_browse = gtk_button_new_with_mnemonic(_("Br_owse..."));
    d->play_sound_test = gtk_button_new_with_mnemonic(_("Pre_view"));
    d->play_sound_reset = gtk_button_new_with_mnemonic(_("Reset"));
    attach(table, d->play_sound, 0, 1, 5);
    attach(table, d->play_sound_entry, 1, 2, 5, expand);
    attach(table, d->play_sound_browse, 2, 3, 5);
    attach(table, d->play_sound_test, 3, 4, 5);
    attach(table, d->play_sound_reset, 4, 5, 5);
    g_signal_connect(d->play_sound_browse, "clicked", G_CALLBACK(browse_cb), d->play_sound_entry);
    g_signal_connect(d->play_sound_test, "clicked", G_CALLBACK(preview_cb), d);
    g_signal_connect(d->play_sound_reset, "clicked", G_CALLBACK(reset_sound_cb), d);

    GtkWidget *grouped[] = {d->open_win,         d->popup,           d->popup_entry,
                            d->exec_cmd,         d->exec_cmd_entry,  d->exec_cmd_browse,
                            d->play_sound,       d->play_sound_entry, d->play_sound_browse,
                            d->play_sound_test,  d->play_sound_reset};
    for (GtkWidget *w : grouped)
        gtk_size_group_add_widget(sg, w);
    g_object_unref(sg);

    follows(d, d->popup, {d->popup_entry});
    follows(d, d->send_msg, {d->send_msg_entry});
    follows(d, d->exec_cmd, {d->exec_cmd_entry, d->exec_cmd_browse});
    follows(d, d->play_sound,
            {d->play_sound_entry, d->play_sound_browse, d->play_sound_test, d->play_sound_reset});
    // These two entries can have a file chooser open, and it must close with them.
    for (GtkWidget *entry : {d->exec_cmd_entry, d->play_sound_entry})
        g_signal_connect(entry, "destroy", G_CALLBACK(entry_destroyed_cb), nullptr);
}

void build_options(MoxtelPounceDialog *d, GtkWidget *vbox)
{
    GtkWidget *box = moxtel_make_frame(vbox, _("Options"));
    d->on_away = check(_("P_ounce only when my status is not Available"));
    gtk_box_pack_start(GTK_BOX(box), d->on_away, FALSE, FALSE, 0);
    d->save_pounce = check(_("_Recurring"));
    gtk_box_pack_start(GTK_BOX(box), d->save_pounce, FALSE, FALSE, 0);
}

void set_active(GtkWidget *toggle, bool on)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), on);
}

// Copies a stored pounce into the widgets, which must all exist by now. Setting the boxes emits
// "toggled", and that in turn enables the inputs of the active actions.
void fill_from_pounce(MoxtelPounceDialog *d)
{
    CorvaxPounce *p = d->pounce;
    CorvaxPounceEvent events = corvax_pounce_get_events(p);
    /* Actions first: "Sends a message" then rules out answering with one, as on a click. */
    set_active(d->open_win, corvax_pounce_action_is_enabled(p, MOXTEL_POUNCE_OPEN_WINDOW));
    set_active(d->popup, corvax_pounce_action_is_enabled(p, MOXTEL_POUNCE_POPUP_NOTIFY));
    set_active(d->send_msg, corvax_pounce_action_is_enabled(p, MOXTEL_POUNCE_SEND_MESSAGE));
    set_active(d->exec_cmd, corvax_pounce_action_is_enabled(p, MOXTEL_POUNCE_EXECUTE_COMMAND));
    set_active(d->play_sound, corvax_pounce_action_is_enabled(p, MOXTEL_POUNCE_PLAY_SOUND));
    set_active(d->on_away, corvax_pounce_get_options(p) & CORVAX_POUNCE_OPTION_AWAY);
    // The masked bit converts to bool on the way into set_active, so GTK receives 0 or 1 whatever
    // the position of the bit.
    set_active(d->signon, events & CORVAX_POUNCE_SIGNON);
    set_active(d->signoff, events & CORVAX_POUNCE_SIGNOFF);
    set_active(d->away, events & CORVAX_POUNCE_AWAY);
    set_active(d->away_return, events & CORVAX_POUNCE_AWAY_RETURN);
    set_active(d->idle, events & CORVAX_POUNCE_IDLE);
    set_active(d->idle_return, events & CORVAX_POUNCE_IDLE_RETURN);
    set_active(d->typing, events & CORVAX_POUNCE_TYPING);
    set_active(d->typed, events & CORVAX_POUNCE_TYPED);
    set_active(d->stop_typing, events & CORVAX_POUNCE_TYPING_STOPPED);
    set_active(d->message_recv, events & CORVAX_POUNCE_MESSAGE_RECEIVED);
    set_active(d->save_pounce, corvax_pounce_get_save(p));

    const char *message = corvax_pounce_action_get_attribute(p, MOXTEL_POUNCE_SEND_MESSAGE, "message");
    if (message != nullptr)
        gtk_imhtml_append_text(GTK_IMHTML(d->send_msg_entry), message, GtkIMHtmlOptions(0));
    const char *reason = corvax_pounce_action_get_attribute(p, MOXTEL_POUNCE_POPUP_NOTIFY, "reason");
    if (reason != nullptr)
        gtk_entry_set_text(GTK_ENTRY(d->popup_entry), reason);
    const char *command =
        corvax_pounce_action_get_attribute(p, MOXTEL_POUNCE_EXECUTE_COMMAND, "command");
    if (command != nullptr)
        gtk_entry_set_text(GTK_ENTRY(d->exec_cmd_entry), command);
    const char *sound = corvax_pounce_action_get_attribute(p, MOXTEL_POUNCE_PLAY_SOUND, "filename");
    // Turns a missing file name back into the placeholder, the reverse of what save_pounce does.
    gtk_entry_set_text(GTK_ENTRY(d->play_sound_entry),
                       sound != nullptr && *sound != '\0' ? sound : default_sound_text());
}

// Sets the starting choices for a new pounce: actions from the preferences last saved, and events
// from the friend's present state.
void fill_new(MoxtelPounceDialog *d, const char *name)
{
    struct {
        GtkWidget *box;
        const char *action;
    } const defaults[] = {
        {d->open_win, MOXTEL_POUNCE_OPEN_WINDOW},   {d->popup, MOXTEL_POUNCE_POPUP_NOTIFY},
        {d->send_msg, MOXTEL_POUNCE_SEND_MESSAGE},  {d->exec_cmd, MOXTEL_POUNCE_EXECUTE_COMMAND},
        {d->play_sound, MOXTEL_POUNCE_PLAY_SOUND},
    };
    for (const auto &a : defaults) {
        char *pref = g_strconcat(kDefaultActions, a.action, nullptr);
        set_active(a.box, corvax_prefs_get_bool(pref));
        g_free(pref);
    }
    /* Watch for what the friend can do next: come back rather than sign on. */
    CorvaxBuddy *buddy = name != nullptr && d->account != nullptr &&
                                 corvax_account_is_connected(d->account)
                             ? corvax_find_buddy(d->account, name)
                             : nullptr;
    CorvaxPresence *presence = buddy != nullptr ? corvax_buddy_get_presence(buddy) : nullptr;
    if (presence != nullptr && corvax_presence_is_online(presence)) {
        bool idle = corvax_presence_is_idle(presence);
        /* Away by status, as the core's "returns from away" fires, not merely idle. */
        CorvaxStatus *status = corvax_presence_get_active_status(presence);
        bool away = status != nullptr && !corvax_status_is_available(status);
        // A friend who is idle but available gets only "Is no longer idle". One who is both idle
        // and away gets both return boxes, and one who is online and active gets "Signs on", which
        // then waits for the next sign-on.
        set_active(d->idle_return, idle);
        set_active(d->away_return, away);
        set_active(d->signon, !idle && !away);
    } else {
        set_active(d->signon, true);
    }
}

} // namespace

extern "C" {

void *moxtel_pounces_get_handle(void) { return &pounces_handle; }

// The handler and preferences have to be in place before an editor is opened, since fill_new reads
// the default actions. Parent keys are added before the keys beneath them, and a popup notice is
// the one action on by default.
void moxtel_pounces_init(void)
{
    corvax_pounces_register_handler(kUi, pounce_fired, new_pounce, free_pounce);
    corvax_prefs_add_none("/moxtel/pounces");
    corvax_prefs_add_none("/moxtel/pounces/default_actions");
    corvax_prefs_add_bool("/moxtel/pounces/default_actions/open-window", FALSE);
    corvax_prefs_add_bool("/moxtel/pounces/default_actions/popup-notify", TRUE);
    corvax_prefs_add_bool("/moxtel/pounces/default_actions/send-message", FALSE);
    corvax_prefs_add_bool("/moxtel/pounces/default_actions/execute-command", FALSE);
    corvax_prefs_add_bool("/moxtel/pounces/default_actions/play-sound", FALSE);
    corvax_prefs_add_none("/moxtel/pounces/dialog");
    corvax_prefs_add_int("/moxtel/pounces/dialog/width", 520);
    corvax_prefs_add_int("/moxtel/pounces/dialog/height", 321);
    void *gcs = corvax_connections_get_handle();
    corvax_signal_connect(gcs, "signed-on", &pounces_handle,
                          CORVAX_CALLBACK(connections_changed_cb), nullptr);
    corvax_signal_connect(gcs, "signed-off", &pounces_handle,
                          CORVAX_CALLBACK(connections_changed_cb), nullptr);
}

// The manager is closed first, while the handler is still registered. A single call then drops
// both connection signals, because they share the handle.
void moxtel_pounces_uninit(void)
{
    moxtel_pounces_manager_hide();
    corvax_signals_disconnect_by_handle(&pounces_handle);
    corvax_pounces_unregister_handler(kUi);
}

// Opens an editor and returns its state, which belongs to the window: the pointer is valid until
// the window is destroyed. Returns NULL when there is neither a pounce nor an account to start
// from. The pounce's own account wins over the argument, and default_account is the last resort.
MoxtelPounceDialog *moxtel_pounce_editor_show(CorvaxAccount *account, const char *name,
                                              CorvaxPounce *cur_pounce)
{
    g_return_val_if_fail((cur_pounce != NULL) || (account != NULL) ||
                             (corvax_accounts_get_all() != NULL),
                         NULL);
    // Zeroed memory is relied upon: callbacks that fire during building test send_msg_entry and
    // save_button for null to see whether those widgets exist yet.
    auto *d = g_new0(MoxtelPounceDialog, 1);
    d->pounce = cur_pounce;
    if (cur_pounce != nullptr)
        d->account = corvax_pounce_get_pouncer(cur_pounce);
    else if (account != nullptr)
        d->account = account;
    else
        d->account = default_account();

    d->window = moxtel_create_dialog(cur_pounce != nullptr ? _("Modify Buddy Pounce")
                                                           : _("Add Buddy Pounce"),
                                     12, "buddy_pounce", TRUE);
    g_signal_connect(d->window, "delete_event", G_CALLBACK(delete_cb), d);
    g_signal_connect(d->window, "destroy", G_CALLBACK(dialog_destroyed_cb), d);
    GtkWidget *vbox = moxtel_dialog_get_vbox_with_properties(GTK_DIALOG(d->window), FALSE, 6);

    build_whom(d, vbox, name);
    build_when(d, vbox);
    build_actions(d, vbox);
    build_options(d, vbox);

    moxtel_dialog_add_button(GTK_DIALOG(d->window), GTK_STOCK_CANCEL, G_CALLBACK(cancel_cb), d);
    d->save_button = moxtel_dialog_add_button(GTK_DIALOG(d->window),
                                              cur_pounce != nullptr ? GTK_STOCK_SAVE : GTK_STOCK_ADD,
                                              G_CALLBACK(save_cb), d);
    gtk_widget_set_sensitive(d->save_button,
                             *gtk_entry_get_text(GTK_ENTRY(d->buddy_entry)) != '\0');

    // Filling waits until the sections are built, because ticking a box reaches widgets in other
    // sections.
    if (cur_pounce != nullptr)
        fill_from_pounce(d);
    else
        fill_new(d, name);
    // The account menu's first report came before the message entry existed and was skipped, so
    // the entry is fitted to the account here.
    setup_message_entry(d);

    accept_drops(d->window, d);
    accept_drops(d->buddy_entry, d);

    gtk_widget_show_all(d->window);
    return d;
}

} // extern "C"

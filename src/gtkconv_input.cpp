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
/* A pane's input line: its height, the chat length limit, typing notices, recalling sent
 * texts, completion with Tab, and the send path with slash commands. */

#include "gtkconv-private.h"

#include <gdk/gdkkeysyms.h>
#include <glib/gi18n-lib.h>

#include <corvax/cmds.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/idle.h>
#include <corvax/plugin.h>
#include <corvax/server.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include "gtkimhtml.h"
#include "gtkutils.h"
#include "winmoxtel_spell.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#ifndef MOXTEL_VERSION
// Used when the build defines no version. The "version" option of the debug command sends this
// string into the conversation.
#define MOXTEL_VERSION "0.0"
#endif

namespace {

// Counted in characters, not bytes. The insert handler enforces it for chats and leaves IMs alone.
constexpr int kChatInputLimit = 160;
// GTK text iterators report this character where an image or a child widget is embedded in the
// buffer.
constexpr gunichar kObjectChar = 0xFFFC;

// Ids from moxtel_conv_register_commands, kept so that moxtel_conv_unregister_commands can take
// the same commands away again.
std::vector<CorvaxCmdId> commands;

// Shows a line in the conversation without sending it to the other side. The no-log flag is set in
// every call and extra adds to it, as the debug command does with the error flag. Callers here
// escape names or write entities such as &lt; because the text is handled as markup.
void write_notice(CorvaxConversation *conv, const char *text,
                  CorvaxMessageFlags extra = CorvaxMessageFlags(0))
{
    corvax_conversation_write(conv, "", text, CorvaxMessageFlags(CORVAX_MESSAGE_NO_LOG | extra),
                              time(nullptr));
}

// Anything that is not an IM takes the chat branch. The commands call this directly, so their text
// does not pass through send_cb and a leading slash in it is not run as a command again.
void send_text(CorvaxConversation *conv, const char *text)
{
    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM)
        corvax_conv_im_send(CORVAX_CONV_IM(conv), text);
    else
        corvax_conv_chat_send(CORVAX_CONV_CHAT(conv), text);
}

void send_text_with_flags(CorvaxConversation *conv, const char *text, CorvaxMessageFlags flags)
{
    if (corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM)
        corvax_conv_im_send_with_flags(CORVAX_CONV_IM(conv), text, flags);
    else
        corvax_conv_chat_send_with_flags(CORVAX_CONV_CHAT(conv), text, flags);
}

/* The typing slot takes the text, and a new empty slot goes in front of it. */
void record_sent(MoxtelConversation *gtkconv, const char *markup)
{
    // send_history may point at a recalled text in the middle of the list, so the head has to be
    // looked up first. The list must already hold its typing slot, since the head is used without
    // a test. Example: with the slots (draft), "b", "a", sending "c" gives (empty), "c", "b", "a",
    // and send_history points at the empty one.
    GList *first = g_list_first(gtkconv->send_history);
    g_free(first->data);
    first->data = g_strdup(markup);
    gtkconv->send_history = g_list_prepend(first, nullptr);
}

/* ---- Typing notices ---- */

bool send_typing_enabled()
{
    return corvax_prefs_get_bool("/corvax/conversations/im/send_typing");
}

// Both the insert and the delete handler come here. first means that text goes into an empty
// buffer, which sends the notice at once. Otherwise a repeat waits until the time stored in the
// conversation has passed.
void got_typing_keypress(MoxtelConversation *gtkconv, bool first)
{
    CorvaxConversation *conv = gtkconv->active_conv;
    CorvaxConvIm *im = CORVAX_CONV_IM(conv);
    CorvaxConnection *gc = corvax_conversation_get_gc(conv);
    if (im == nullptr || gc == nullptr)
        return;
    // Stopping and starting again makes the timeout count from the latest key press rather than
    // from the first.
    corvax_conv_im_stop_send_typed_timeout(im);
    corvax_conv_im_start_send_typed_timeout(im);
    time_t again = corvax_conv_im_get_type_again(im);
    // A stored time of 0 means no repeat. The comparison is strict: with 1000 stored, a key at
    // second 1000 sends nothing and one at 1001 sends the notice again.
    if (first || (again != 0 && time(nullptr) > again)) {
        unsigned int timeout =
            serv_send_typing(gc, corvax_conversation_get_name(conv), CORVAX_TYPING);
        // The value returned by the send call decides when the next repeat is due, so it has to be
        // stored after every notice.
        corvax_conv_im_set_type_again(im, timeout);
    }
}

// Connected to run before the buffer's own handler, so the buffer still has its old content here.
// Connecting it after the insertion would break the test for an empty buffer below.
void insert_text_cb(GtkTextBuffer *buffer, GtkTextIter *iter, gchar *, gint, gpointer data)
{
    auto *gtkconv = static_cast<MoxtelConversation *>(data);
    g_return_if_fail(gtkconv != NULL);
    if (!send_typing_enabled())
        return;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // The insertion point equals both the start and the end just when the buffer is empty, which
    // makes this the first text typed.
    got_typing_keypress(gtkconv, gtk_text_iter_equal(iter, &start) && gtk_text_iter_equal(iter, &end));
}

// Also runs before the change is made, so from and to can be compared with the bounds of the text
// as it still stands.
void delete_text_cb(GtkTextBuffer *buffer, GtkTextIter *from, GtkTextIter *to, gpointer data)
{
    auto *gtkconv = static_cast<MoxtelConversation *>(data);
    g_return_if_fail(gtkconv != NULL);
    if (!send_typing_enabled())
        return;
    CorvaxConversation *conv = gtkconv->active_conv;
    CorvaxConvIm *im = CORVAX_CONV_IM(conv);
    if (im == nullptr)
        return;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // The whole text is about to go, so the entry will be empty. The timeout is stopped and the
    // other side is told that typing has ended. A partial deletion counts as typing instead.
    if (gtk_text_iter_equal(from, &start) && gtk_text_iter_equal(to, &end)) {
        corvax_conv_im_stop_send_typed_timeout(im);
        CorvaxConnection *gc = corvax_conversation_get_gc(conv);
        if (gc != nullptr)
            serv_send_typing(gc, corvax_conversation_get_name(conv), CORVAX_NOT_TYPING);
    } else {
        got_typing_keypress(gtkconv, false);
    }
}

/* ---- Chat input limit ---- */

void entry_buffer_insert_text_cb(GtkTextBuffer *buffer, GtkTextIter *iter, gchar *, gint,
                                 gpointer data)
{
    auto *gtkconv = static_cast<MoxtelConversation *>(data);
    g_return_if_fail(gtkconv->active_conv != NULL);
    if (corvax_conversation_get_type(gtkconv->active_conv) != CORVAX_CONV_TYPE_CHAT)
        return;
    // This handler is connected after the default one, so the count includes the text that has
    // just gone in.
    int count = gtk_text_buffer_get_char_count(buffer);
    if (count <= kChatInputLimit)
        return;
    GtkTextIter cursor, from;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    from = cursor;
    // The surplus is cut just before the cursor, which takes the tail of the new text and spares
    // what stands behind the cursor. Example: 155 characters plus a paste of 10 makes 165, so the
    // 5 characters before the cursor are removed.
    gtk_text_iter_backward_chars(&from, count - kChatInputLimit);
    gtk_text_buffer_delete(buffer, &from, &cursor);
    // Handlers after this one get an iterator that is valid again.
    gtk_text_buffer_get_iter_at_mark(buffer, iter, gtk_text_buffer_get_insert(buffer));
    // An entry that is not realized has no GDK window yet, so the general beep is used.
    if (gtkconv->entry->window != nullptr)
        gdk_window_beep(gtkconv->entry->window);
    else
        gdk_beep();
}

/* ---- Height ---- */

void resize_imhtml_cb(MoxtelConversation *gtkconv)
{
    moxtel_conv_resize_entry(gtkconv);
}

/* ---- Completion ---- */

/* The first characters of text, as many as prefix has, fold to the prefix. */
bool starts_with_folded(const char *text, const char *prefix)
{
    // Lengths are counted in characters because upper and lower case of one letter can take
    // different numbers of bytes in UTF-8. The length test also keeps the offset below from
    // running past the end of text.
    glong want = g_utf8_strlen(prefix, -1);
    if (g_utf8_strlen(text, -1) < want)
        return false;
    const char *cut = g_utf8_offset_to_pointer(text, want);
    char *head = g_strndup(text, size_t(cut - text));
    bool same = corvax_utf8_strcasecmp(head, prefix) == 0;
    g_free(head);
    return same;
}

/* partial shortened, whole characters at a time, until it folds to the start of other. */
void shorten_to_common(std::string &partial, const char *other)
{
    // Stops at the empty string at the latest. Example: "Anna" against "Andrew" loses a character
    // twice and ends as "An".
    while (!partial.empty() && !starts_with_folded(other, partial.c_str())) {
        const char *start = partial.c_str();
        // Steps back to the start of the last character, so that a multibyte character is removed
        // whole and partial remains valid UTF-8.
        const char *last = g_utf8_find_prev_char(start, start + partial.size());
        partial.resize(last != nullptr ? size_t(last - start) : 0);
    }
}

gint folded_compare(gconstpointer a, gconstpointer b)
{
    return corvax_utf8_strcasecmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

// Takes one candidate name. A match is copied into the sorted list, which the caller frees with
// its strings, and partial is narrowed to what all matches so far share. partial keeps the
// spelling of the first match, and first tells an unset partial from one shortened to nothing.
void consider(const char *name, const char *entered, GList **matches, std::string &partial,
              bool &first)
{
    if (name == nullptr || !starts_with_folded(name, entered))
        return;
    *matches = g_list_insert_sorted(*matches, g_strdup(name), folded_compare);
    if (first) {
        partial = name;
        first = false;
    } else {
        shorten_to_common(partial, name);
    }
}

// Completes the word before the cursor: a command name after a leading slash, or a name from the
// user list in a chat. The result tells GTK whether the key was used. In a chat Tab is swallowed
// even when nothing matches, while in an IM it goes on to the normal handling.
gboolean tab_complete(MoxtelConversation *gtkconv)
{
    CorvaxConversation *conv = gtkconv->active_conv;
    bool chat = corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_CHAT;
    GtkTextBuffer *buffer = gtkconv->entry_buffer;
    GtkTextIter cursor, word_start, start;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    gtk_text_buffer_get_start_iter(buffer, &start);
    if (gtk_text_iter_is_start(&cursor))
        return chat;

    char *text = gtk_text_buffer_get_text(buffer, &start, &cursor, FALSE);
    gtk_text_buffer_get_iter_at_mark(buffer, &word_start, gtk_text_buffer_get_insert(buffer));
    glong len = g_utf8_strlen(text, -1);
    glong pos = len;
    if (g_str_has_suffix(text, ": ") && pos >= 2) {
        gtk_text_iter_backward_chars(&word_start, 2);
        pos -= 2;
    }
    // Walks back to the previous space or the start of the text, moving the iterator and the
    // character index together. pos is 0 afterwards when the word is the first one.
    while (pos > 0) {
        const char *p = g_utf8_offset_to_pointer(text, pos - 1);
        if (*p == ' ')
            break;
        gtk_text_iter_backward_char(&word_start);
        pos--;
    }
    bool command = pos == 0 && text[0] == '/';
    // Leaves the slash out of the word. For "/he" the word is "he", which can be compared with the
    // bare command names, and the slash stays in the buffer when the word is replaced.
    if (command)
        gtk_text_iter_forward_char(&word_start);
    char *entered = gtk_text_buffer_get_text(buffer, &word_start, &cursor, FALSE);
    g_free(text);
    if (*entered == '\0') {
        g_free(entered);
        return chat;
    }

    GList *matches = nullptr;
    std::string partial;
    bool first = true;
    if (command) {
        GList *names = corvax_cmd_list(conv);
        for (GList *l = names; l != nullptr; l = l->next)
            consider(static_cast<const char *>(l->data), entered, &matches, partial, first);
        // Frees the list cells and not the names, since consider made its own copies of those that
        // matched.
        g_list_free(names);
    } else if (chat) {
        for (GList *l = corvax_conv_chat_get_users(CORVAX_CONV_CHAT(conv)); l != nullptr; l = l->next)
            consider(static_cast<CorvaxConvChatBuddy *>(l->data)->name, entered, &matches, partial,
                     first);
        GtkWidget *list = gtkconv->u.chat->list;
        // The list widget can be absent, in which case the users known to the core are still
        // offered.
        GtkTreeModel *model = list != nullptr ? gtk_tree_view_get_model(GTK_TREE_VIEW(list)) : nullptr;
        GtkTreeIter it;
        if (model != nullptr && gtk_tree_model_get_iter_first(model, &it)) {
            do {
                char *alias = nullptr, *name = nullptr;
                gtk_tree_model_get(model, &it, CHAT_USERS_ALIAS_COLUMN, &alias,
                                   CHAT_USERS_NAME_COLUMN, &name, -1);
                // An alias equal to the name would put the same entry into the matches twice and
                // turn a single match into a list.
                if (alias != nullptr && g_strcmp0(alias, name) != 0)
                    consider(alias, entered, &matches, partial, first);
                // The tree model hands out copies of strings, so they are freed in every round,
                // whether or not they matched.
                g_free(alias);
                g_free(name);
            } while (gtk_tree_model_iter_next(model, &it));
        }
    } else {
        g_free(entered);
        return FALSE;
    }
    g_free(entered);
    if (matches == nullptr)
        return chat;

    // Deleting updates both iterators to the place where the word stood. That keeps word_start
    // valid for the test below, and the cursor is where the replacement must go.
    gtk_text_buffer_delete(buffer, &word_start, &cursor);
    if (matches->next == nullptr) {
        auto *only = static_cast<const char *>(matches->data);
        // A name that opens the line addresses that person and gets a colon: "an" becomes "Anna:
        // ", while "hi an" becomes "hi Anna". A command gets no colon, because its slash stands in
        // front of word_start.
        if (gtk_text_iter_is_start(&word_start)) {
            char *with_colon = g_strdup_printf("%s: ", only);
            gtk_text_buffer_insert_at_cursor(buffer, with_colon, -1);
            g_free(with_colon);
        } else {
            gtk_text_buffer_insert_at_cursor(buffer, only, -1);
        }
    } else {
        // With several matches the candidates are listed in the conversation and the word grows to
        // their common part. For Andrew and Anna, typing "a" leaves "An" in the entry.
        GString *line = g_string_new(nullptr);
        for (GList *l = matches; l != nullptr; l = l->next) {
            char *esc = g_markup_escape_text(static_cast<const char *>(l->data), -1);
            g_string_append_printf(line, "%s ", esc);
            g_free(esc);
        }
        write_notice(conv, line->str);
        g_string_free(line, TRUE);
        gtk_text_buffer_insert_at_cursor(buffer, partial.c_str(), -1);
    }
    g_list_free_full(matches, g_free);
    return TRUE;
}

/* ---- Send history ---- */

void show_history_text(MoxtelConversation *gtkconv, const char *markup)
{
    // Clearing the formatting would otherwise run clear_formatting_cb, which sets up the default
    // formatting again. The match is by user data, so it covers the handlers connected to the
    // entry with this pane. Handlers on the buffer stay active, and the height still follows the
    // recalled text.
    g_signal_handlers_block_matched(gtkconv->entry, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                    gtkconv);
    gtk_imhtml_clear_formatting(GTK_IMHTML(gtkconv->entry));
    g_signal_handlers_unblock_matched(gtkconv->entry, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                      gtkconv);
    gtk_imhtml_delete(GTK_IMHTML(gtkconv->entry), nullptr, nullptr);
    if (markup != nullptr)
        gtk_imhtml_append_text(GTK_IMHTML(gtkconv->entry), markup, GtkIMHtmlOptions(0));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(gtkconv->entry_buffer, &end);
    gtk_text_buffer_place_cursor(gtkconv->entry_buffer, &end);
}

// send_history points at the text now shown, with newer ones before it and older ones after it. At
// the oldest text nothing changes.
void history_older(MoxtelConversation *gtkconv)
{
    GList *shown = gtkconv->send_history;
    // No newer slot means that the typing slot is shown. The unsent draft is saved there so that
    // going forward again brings it back. Edits made to a recalled text are not saved, because it
    // has a slot before it.
    if (shown->prev == nullptr) {
        g_free(shown->data);
        shown->data = gtk_imhtml_get_markup(GTK_IMHTML(gtkconv->entry));
    }
    if (shown->next != nullptr && shown->next->data != nullptr) {
        gtkconv->send_history = shown->next;
        show_history_text(gtkconv, static_cast<const char *>(gtkconv->send_history->data));
    }
}

void history_newer(MoxtelConversation *gtkconv)
{
    GList *shown = gtkconv->send_history;
    // Already at the typing slot, so there is nothing newer and the draft in the entry is left as
    // it is.
    if (shown->prev == nullptr)
        return;
    gtkconv->send_history = shown->prev;
    auto *markup = static_cast<const char *>(gtkconv->send_history->data);
    show_history_text(gtkconv, markup);
    // An empty slot brings no formatting of its own, so the entry is set up as for a new message.
    if (markup == nullptr || *markup == '\0')
        moxtel_conv_default_formatize(gtkconv);
}

/* ---- Send ---- */

bool starts_with_object(GtkTextBuffer *buffer)
{
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    return gtk_text_iter_get_char(&start) == kObjectChar;
}

// Sends the content of the entry as a message. When the chat has been left or the account is not
// connected it returns early and the text stays in the entry.
void send_as_message(MoxtelConversation *gtkconv)
{
    CorvaxConversation *conv = gtkconv->active_conv;
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    if ((corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_CHAT &&
         corvax_conv_chat_has_left(CORVAX_CONV_CHAT(conv))) ||
        account == nullptr || !corvax_account_is_connected(account))
        return;
    char *buf = gtk_imhtml_get_markup(GTK_IMHTML(gtkconv->entry));
    char *clean = gtk_imhtml_get_text(GTK_IMHTML(gtkconv->entry), nullptr, nullptr);
    gtk_widget_grab_focus(gtkconv->entry);
    // Decided on the plain text, because the markup of an empty entry could still hold tags. Both
    // strings are allocated and have to be freed on every way out.
    if (clean == nullptr || *clean == '\0') {
        g_free(buf);
        g_free(clean);
        return;
    }
    corvax_signal_emit(moxtel_conversations_get_handle(), "send-message", conv);
    corvax_idle_touch();
    // A handler of "send-message" may have closed the pane.
    if (!moxtel_conv_still_shows(conv, gtkconv)) {
        g_free(buf);
        g_free(clean);
        return;
    }
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(gtkconv->entry_buffer, &start, &end);
    bool images = false;
    // Embedded objects show up as a child anchor or a pixbuf at some position. One of them is
    // enough to set the images flag for the whole message.
    for (GtkTextIter it = start; !gtk_text_iter_equal(&it, &end); gtk_text_iter_forward_char(&it))
        if (gtk_text_iter_get_child_anchor(&it) != nullptr || gtk_text_iter_get_pixbuf(&it) != nullptr)
            images = true;
    auto flags = CorvaxMessageFlags(images ? CORVAX_MESSAGE_IMAGES : 0);
    CorvaxConnection *gc = corvax_account_get_connection(account);
    // For connections that cannot carry line breaks, every line becomes a message and a history
    // entry of its own. Three lines typed therefore need three steps back to reach the first.
    if (gc != nullptr && (corvax_conversation_get_features(conv) & CORVAX_CONNECTION_NO_NEWLINES)) {
        char **lines = gtk_imhtml_get_markup_lines(GTK_IMHTML(gtkconv->entry));
        for (char **l = lines; l != nullptr && *l != nullptr; l++) {
            record_sent(gtkconv, *l);
            send_text_with_flags(conv, *l, flags);
        }
        g_strfreev(lines);
    } else {
        record_sent(gtkconv, buf);
        send_text_with_flags(conv, buf, flags);
    }
    g_free(buf);
    g_free(clean);
    // Sending can run code that closes the pane, so gtkconv has to be checked again before its
    // entry is touched.
    if (!moxtel_conv_still_shows(conv, gtkconv))
        return;
    moxtel_conv_clear_entry(gtkconv);
    gtkconv_set_unseen(gtkconv, MOXTEL_UNSEEN_NONE);
}

/* The first word of a command line holds a slash: a path typed at the start of a line. */
bool first_word_has_slash(const char *cmdline)
{
    // The slash that starts the command has already been removed. "usr/bin is full" gives true,
    // and "join a/b" gives false because its slash is in the second word.
    const char *blank = strchr(cmdline, ' ');
    size_t n = blank != nullptr ? size_t(blank - cmdline) : strlen(cmdline);
    return memchr(cmdline, '/', n) != nullptr;
}

/* FALSE when the text goes out as an ordinary message after all. */
bool run_command(MoxtelConversation *gtkconv, const char *cmdline)
{
    CorvaxConversation *conv = gtkconv->active_conv;
    if (strcmp(cmdline, "xyzzy") == 0) {
        write_notice(conv, _("Nothing happens"));
        return true;
    }
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(gtkconv->entry_buffer, &start, &end);
    // Skips the slash so that the markup covers the same text as cmdline.
    gtk_text_iter_forward_char(&start);
    char *markup = gtk_imhtml_get_markup_range(GTK_IMHTML(gtkconv->entry), &start, &end);

    // With no handler connected nothing has answered: the core runs the command.
    void *h = moxtel_conversations_get_handle();
    // 0 from a filter means that it has dealt with the line, and 1 lets the core run the command.
    // Other values are treated as a command that was not found.
    int result = corvax_signal_has_handlers(h, "command-filter")
                     ? GPOINTER_TO_INT(corvax_signal_emit_return_1(h, "command-filter", conv, cmdline))
                     : 1;
    if (result == 0) {
        g_free(markup);
        return true;
    }
    char *error = nullptr;
    CorvaxCmdStatus status = result == 1
                                 ? corvax_cmd_do_command(conv, cmdline, markup, &error)
                                 : CORVAX_CMD_STATUS_NOT_FOUND;
    g_free(markup);
    // A command may close its own conversation. No notice can be shown then, and the error text
    // still has to be freed.
    if (!moxtel_conv_still_shows(conv, gtkconv)) {
        g_free(error);
        return true;
    }
    bool done = true;
    switch (status) {
    case CORVAX_CMD_STATUS_OK:
        break;
    case CORVAX_CMD_STATUS_FAILED:
        write_notice(conv, error != nullptr ? error : _("Your command failed for an unknown reason."));
        break;
    case CORVAX_CMD_STATUS_NOT_FOUND: {
        CorvaxPluginProtocolInfo *info = moxtel_conv_protocol_info(conv);
        // When the protocol has slash commands of its own, an unknown "/foo" is reported and not
        // sent. A path such as "/usr/bin" still goes out as a message, and so does any unknown
        // command on other protocols.
        if (info != nullptr && (info->options & OPT_PROTO_SLASH_COMMANDS_NATIVE) &&
            !first_word_has_slash(cmdline))
            write_notice(conv, _("Unknown command."));
        else
            done = false;
        break;
    }
    case CORVAX_CMD_STATUS_WRONG_ARGS:
        write_notice(conv, _("Syntax Error:  You typed the wrong number of arguments to that "
                             "command."));
        break;
    case CORVAX_CMD_STATUS_WRONG_VEXO:
        write_notice(conv, _("That command doesn't work on this protocol."));
        break;
    case CORVAX_CMD_STATUS_WRONG_TYPE:
        // The command was refused for this type of conversation, so it must belong to the other
        // type: in an IM the notice says that it works in chats.
        write_notice(conv, corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM
                               ? _("That command only works in chats, not IMs.")
                               : _("That command only works in IMs, not chats."));
        break;
    default:
        done = false;
        break;
    }
    g_free(error);
    return done;
}

// Entry point for sending, reached through the "message_send" signal from the entry and from the
// popup menu. A line with a leading slash is tried as a command first and falls back to an
// ordinary message when run_command returns false.
void send_cb(GtkWidget *, MoxtelConversation *gtkconv)
{
    char *text = gtk_imhtml_get_text(GTK_IMHTML(gtkconv->entry), nullptr, nullptr);
    // An embedded object at the start can have text that begins with a slash. The buffer is
    // checked as well, so that such a line is not taken for a command.
    bool command = text != nullptr && text[0] == '/' && !starts_with_object(gtkconv->entry_buffer);
    if (command) {
        // Remembered before the command runs, because gtkconv may no longer exist when the pane is
        // checked afterwards.
        CorvaxConversation *conv = gtkconv->active_conv;
        char *markup = gtk_imhtml_get_markup(GTK_IMHTML(gtkconv->entry));
        // Recorded before the command runs, so that a line that fails can be recalled and
        // corrected.
        record_sent(gtkconv, markup);
        g_free(markup);
        // cmdline points into text, so text may not be freed until the command has returned.
        bool done = run_command(gtkconv, text + 1);
        g_free(text);
        if (!moxtel_conv_still_shows(conv, gtkconv))
            return;
        if (done) {
            moxtel_conv_clear_entry(gtkconv);
            return;
        }
        send_as_message(gtkconv);
        return;
    }
    g_free(text);
    send_as_message(gtkconv);
}

/* ---- Keys and mouse ---- */

void clear_formatting_cb(GtkIMHtml *, MoxtelConversation *gtkconv)
{
    moxtel_conv_default_formatize(gtkconv);
}

void popup_send_cb(GtkWidget *, MoxtelConversation *gtkconv)
{
    // Emitting the signal instead of calling send_cb makes the menu item take the same way as the
    // entry's own signal, including other handlers connected to it.
    g_signal_emit_by_name(gtkconv->entry, "message_send");
}

void entry_popup_menu_cb(GtkIMHtml *, GtkMenu *menu, gpointer data)
{
    auto *gtkconv = static_cast<MoxtelConversation *>(data);
    g_return_if_fail(menu != NULL);
    g_return_if_fail(gtkconv != NULL);
    GtkWidget *sep = gtk_separator_menu_item_new();
    // Both items are put at the front, so the separator goes in first and ends up below "Send".
    gtk_menu_shell_prepend(GTK_MENU_SHELL(menu), sep);
    gtk_widget_show(sep);
    GtkWidget *item = gtk_menu_item_new_with_mnemonic(_("_Send"));
    g_signal_connect(item, "activate", G_CALLBACK(popup_send_cb), gtkconv);
    gtk_menu_shell_prepend(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
    // The item is greyed out while the buffer is empty.
    gtk_widget_set_sensitive(item, gtk_text_buffer_get_char_count(gtkconv->entry_buffer) > 0);
}

/* ---- Commands ---- */

CorvaxCmdRet say_command_cb(CorvaxConversation *conv, const char *, char **args, char **, void *)
{
    send_text(conv, args[0]);
    return CORVAX_CMD_RET_OK;
}

CorvaxCmdRet me_command_cb(CorvaxConversation *conv, const char *, char **args, char **, void *)
{
    // The core has stripped the command name, so it is put back in front of the text before
    // sending.
    char *text = g_strdup_printf("/me %s", args[0]);
    send_text(conv, text);
    g_free(text);
    return CORVAX_CMD_RET_OK;
}

// The version and the plugin list are sent to the other side as messages. An unknown or absent
// option gives a local notice instead.
CorvaxCmdRet debug_command_cb(CorvaxConversation *conv, const char *, char **args, char **, void *)
{
    const char *what = args[0] != nullptr ? args[0] : "";
    if (g_ascii_strcasecmp(what, "version") == 0) {
        char *text = g_strdup_printf("Using Moxtel v%s with libcorvax v%s.", MOXTEL_VERSION,
                                     corvax_core_get_version());
        char *esc = g_markup_escape_text(text, -1);
        send_text(conv, esc);
        g_free(esc);
        g_free(text);
    } else if (g_ascii_strcasecmp(what, "plugins") == 0) {
        GString *text = g_string_new("Loaded Plugins: ");
        GList *loaded = corvax_plugins_get_loaded();
        if (loaded == nullptr)
            g_string_append(text, "(none)");
        for (GList *l = loaded; l != nullptr; l = l->next) {
            g_string_append(text, corvax_plugin_get_name(static_cast<CorvaxPlugin *>(l->data)));
            if (l->next != nullptr)
                g_string_append(text, ", ");
        }
        send_text(conv, text->str);
        g_string_free(text, TRUE);
    } else {
        write_notice(conv, _("Supported debug options are: plugins version"), CORVAX_MESSAGE_ERROR);
    }
    return CORVAX_CMD_RET_OK;
}

// Has the form corvax_conversation_foreach expects, so it serves both clear commands. A pane can
// hold several conversations: the widget is emptied once and the stored history is cleared for
// each of them.
void clear_conversation_scrollback(CorvaxConversation *conv)
{
    MoxtelConversation *gtkconv = moxtel_conv_pane(conv);
    if (gtkconv == nullptr)
        return;
    gtk_imhtml_delete(GTK_IMHTML(gtkconv->imhtml), nullptr, nullptr);
    // Walks a copy, so the loop does not depend on the pane's list staying unchanged while
    // histories are cleared.
    GList *convs = g_list_copy(gtkconv->convs);
    for (GList *l = convs; l != nullptr; l = l->next)
        corvax_conversation_clear_message_history(static_cast<CorvaxConversation *>(l->data));
    g_list_free(convs);
}

CorvaxCmdRet clear_command_cb(CorvaxConversation *conv, const char *, char **, char **, void *)
{
    clear_conversation_scrollback(conv);
    return CORVAX_CMD_RET_OK;
}

CorvaxCmdRet clearall_command_cb(CorvaxConversation *, const char *, char **, char **, void *)
{
    corvax_conversation_foreach(clear_conversation_scrollback);
    return CORVAX_CMD_RET_OK;
}

CorvaxCmdRet help_command_cb(CorvaxConversation *conv, const char *, char **args, char **, void *)
{
    GString *s = g_string_new(nullptr);
    // A bare "/help" gets this far because the command is registered with the flag that allows
    // wrong arguments. Without an argument it lists the commands usable in this conversation,
    // separated by commas and closed with a full stop.
    if (args[0] == nullptr) {
        g_string_append(s, _("Use \"/help &lt;command&gt;\" for help on a specific command.\nThe "
                             "following commands are available in this context:\n"));
        GList *names = corvax_cmd_list(conv);
        for (GList *l = names; l != nullptr; l = l->next)
            g_string_append_printf(s, "%s%s", static_cast<const char *>(l->data),
                                   l->next != nullptr ? ", " : ".");
        g_list_free(names);
    } else {
        GList *help = corvax_cmd_help(conv, args[0]);
        if (help == nullptr)
            g_string_append(s, _("No such command (in this context)."));
        for (GList *l = help; l != nullptr; l = l->next) {
            g_string_append(s, static_cast<const char *>(l->data));
            if (l->next != nullptr)
                g_string_append_c(s, '\n');
        }
        // Frees just the cells; the help strings are not released here.
        g_list_free(help);
    }
    write_notice(conv, s->str);
    g_string_free(s, TRUE);
    return CORVAX_CMD_RET_OK;
}

} // namespace

/* ---- Internal ---- */

void moxtel_conv_clear_entry(MoxtelConversation *gtkconv)
{
    GtkIMHtml *entry = GTK_IMHTML(gtkconv->entry);
    // Keeps this deletion out of the undo steps, so that undo does not bring a sent text back into
    // the entry.
    gtk_source_undo_manager_begin_not_undoable_action(entry->undo_manager);
    gtk_imhtml_delete(entry, nullptr, nullptr);
    gtk_source_undo_manager_end_not_undoable_action(entry->undo_manager);
}

void moxtel_conv_default_formatize(MoxtelConversation *gtkconv)
{
    gtk_imhtml_setup_entry(GTK_IMHTML(gtkconv->entry),
                           corvax_conversation_get_features(gtkconv->active_conv));
}

// Fits the height of the entry to its text, between two lines and half of the space it shares with
// the history view. It changes the size request of lower_hbox, the box around the entry, and not
// of the entry itself.
void moxtel_conv_resize_entry(MoxtelConversation *gtkconv)
{
    GtkWidget *entry = gtkconv->entry;
    // The measurements below need the layout and allocation of a realized widget.
    if (entry == nullptr || !GTK_WIDGET_REALIZED(entry))
        return;
    GtkTextView *view = GTK_TEXT_VIEW(entry);
    // Example: a history view of 300 pixels and an entry of 40 give an upper limit of 170.
    int max_height = (gtkconv->imhtml->allocation.height + entry->allocation.height) / 2;
    int above = gtk_text_view_get_pixels_above_lines(view);
    int below = gtk_text_view_get_pixels_below_lines(view);
    int wrap = gtk_text_view_get_pixels_inside_wrap(view);
    GtkTextIter iter;
    gtk_text_buffer_get_start_iter(gtkconv->entry_buffer, &iter);
    GdkRectangle oneline;
    gtk_text_view_get_iter_location(view, &iter, &oneline);

    int height = 0, walked = 0;
    do {
        int y, h;
        gtk_text_view_get_line_yrange(view, &iter, &y, &h);
        height += h;
        walked++;
    } while (gtk_text_view_forward_display_line(view, &iter));
    int lines = gtk_text_buffer_get_line_count(gtkconv->entry_buffer);
    // Adds the height of a blank line for every buffer line the walk did not visit.
    if (lines > walked)
        height += (lines - walked) * (oneline.height + above + below);

    int min_height = 2 * (oneline.height + MAX(wrap, above + below));
    // The inner MIN keeps the lower limit from exceeding the upper one in a very small pane.
    // Example: lines of 16 pixels with 2 of spacing and no wrap spacing give a minimum of 36. A
    // text of 18 becomes 36, but with an upper limit of 30 the result is 30.
    height = CLAMP(height, MIN(min_height, max_height), max_height);

    gboolean interior_focus = TRUE;
    int focus_width = 0;
    gtk_widget_style_get(entry, "interior-focus", &interior_focus, "focus-line-width", &focus_width,
                         nullptr);
    // When the focus line is drawn outside the text area it takes room on both the upper and the
    // lower side.
    if (!interior_focus)
        height += 2 * focus_width;
    int diff = height - entry->allocation.height;
    // A new size request leads to "size-allocate", which calls this function again. Ignoring
    // differences below half a line lets that cycle settle.
    if (ABS(diff) < oneline.height / 2)
        return;
    // The box grows or shrinks by as much as the entry should, and -1 leaves its width unset. With
    // 36 wanted, 20 present and a box of 30, the request is 46.
    gtk_widget_set_size_request(gtkconv->lower_hbox, -1,
                                diff + gtkconv->lower_hbox->allocation.height);
}

// Connected to the history view for key presses and releases, so that typing there ends up in the
// entry. Keys for moving, scrolling or selecting, and those held with Control, stay with the view
// apart from the pane's shared shortcuts.
gboolean moxtel_conv_refocus_entry_cb(GtkWidget *widget, GdkEventKey *event, gpointer data)
{
    auto *gtkconv = static_cast<MoxtelConversation *>(data);
    if (!(event->state & GDK_CONTROL_MASK)) {
        switch (event->keyval) {
        case GDK_Tab:
        case GDK_ISO_Left_Tab:
        case GDK_KP_Tab:
        case GDK_Escape:
        case GDK_Home:
        case GDK_End:
        case GDK_Up:
        case GDK_Down:
        case GDK_Left:
        case GDK_Right:
        case GDK_Page_Up:
        case GDK_Page_Down:
        case GDK_F6:
        case GDK_F10:
        case GDK_Shift_L:
        case GDK_Shift_R:
        case GDK_Control_L:
        case GDK_Control_R:
            break;
        default:
            // The press is handed to the entry while the focus is still here, and the focus moves
            // on release. The character typed first is therefore not lost.
            if (event->type == GDK_KEY_RELEASE)
                gtk_widget_grab_focus(gtkconv->entry);
            gtk_widget_event(gtkconv->entry, reinterpret_cast<GdkEvent *>(event));
            return TRUE;
        }
    }
    if (event->type == GDK_KEY_PRESS)
        return conv_keypress_common(gtkconv, event);
    return FALSE;
}

gboolean moxtel_conv_entry_key_press_cb(GtkWidget *entry, GdkEventKey *event, gpointer data)
{
    auto *gtkconv = static_cast<MoxtelConversation *>(data);
    // The pane's shared shortcuts come first, so a key they use does not reach the history or
    // completion code.
    if (conv_keypress_common(gtkconv, event))
        return TRUE;
    // Sending history and completion work on the pane's own entry, so they are skipped when
    // another widget uses this handler.
    bool own_input = entry == gtkconv->entry;
    if (event->state & GDK_CONTROL_MASK) {
        if (event->keyval == GDK_Up || event->keyval == GDK_Down) {
            // history_older and history_newer read send_history without a test, so an empty list
            // has to be turned away here.
            if (!own_input || gtkconv->send_history == nullptr)
                return FALSE;
            if (event->keyval == GDK_Up)
                history_older(gtkconv);
            else
                history_newer(gtkconv);
            return TRUE;
        }
        return FALSE;
    }
    if (event->state & GDK_MOD1_MASK)
        return FALSE;
    switch (event->keyval) {
    case GDK_Tab:
    case GDK_ISO_Left_Tab:
    case GDK_KP_Tab:
        return own_input ? tab_complete(gtkconv) : FALSE;
    // Page keys scroll the history view while the focus stays in the entry.
    case GDK_Page_Up:
        gtk_imhtml_page_up(GTK_IMHTML(gtkconv->imhtml));
        return TRUE;
    case GDK_Page_Down:
        gtk_imhtml_page_down(GTK_IMHTML(gtkconv->imhtml));
        return TRUE;
    default:
        return FALSE;
    }
}

gboolean moxtel_conv_stop_rclick_cb(GtkWidget *widget, GdkEventButton *event, gpointer)
{
    // Matches a single press of the third button. Other buttons, and the double-click events that
    // GDK reports separately, pass through.
    if (event->button == 3 && event->type == GDK_BUTTON_PRESS) {
        g_signal_stop_emission_by_name(widget, "button_press_event");
        return TRUE;
    }
    return FALSE;
}

// Connects the input handlers of a new pane. Its entry, buffer, history view and active
// conversation must be set before this call. Handlers on the entry that show_history_text has to
// block must get gtkconv as their data.
void moxtel_conv_setup_input(MoxtelConversation *gtkconv)
{
    GtkWidget *entry = gtkconv->entry;
    GtkTextBuffer *buffer = gtkconv->entry_buffer;
    g_signal_connect(entry, "key_press_event", G_CALLBACK(moxtel_conv_entry_key_press_cb), gtkconv);
    g_signal_connect_after(entry, "message_send", G_CALLBACK(send_cb), gtkconv);
    g_signal_connect(entry, "populate-popup", G_CALLBACK(entry_popup_menu_cb), gtkconv);
    g_signal_connect_after(entry, "button_press_event", G_CALLBACK(moxtel_conv_stop_rclick_cb),
                           nullptr);
    g_signal_connect_after(gtkconv->imhtml, "button_press_event",
                           G_CALLBACK(moxtel_conv_stop_rclick_cb), nullptr);
    // Runs after the insertion so that the new length can be measured, unlike the typing handler
    // below, which needs the old content. GLib treats the two spellings of the signal name as the
    // same.
    g_signal_connect_after(buffer, "insert-text", G_CALLBACK(entry_buffer_insert_text_cb), gtkconv);
    // The type is looked at once, here. A pane set up for a chat gets no typing handlers.
    if (corvax_conversation_get_type(gtkconv->active_conv) == CORVAX_CONV_TYPE_IM) {
        g_signal_connect(buffer, "insert_text", G_CALLBACK(insert_text_cb), gtkconv);
        g_signal_connect(buffer, "delete_range", G_CALLBACK(delete_text_cb), gtkconv);
    }
    g_signal_connect_swapped(buffer, "changed", G_CALLBACK(resize_imhtml_cb), gtkconv);
    g_signal_connect_swapped(entry, "size-allocate", G_CALLBACK(resize_imhtml_cb), gtkconv);
    // Runs after the entry has cleared its formatting, so the defaults set up by the handler are
    // not wiped again.
    g_signal_connect_after(entry, "format_function_clear", G_CALLBACK(clear_formatting_cb), gtkconv);
    g_signal_connect(gtkconv->imhtml, "key_press_event", G_CALLBACK(moxtel_conv_refocus_entry_cb),
                     gtkconv);
    g_signal_connect(gtkconv->imhtml, "key_release_event", G_CALLBACK(moxtel_conv_refocus_entry_cb),
                     gtkconv);
}

// Each call adds to the list of ids, so a second call needs moxtel_conv_unregister_commands in
// between. The help texts are marked for translation in the table and translated when they are
// registered.
void moxtel_conv_register_commands(void)
{
    const auto flags = CorvaxCmdFlag(CORVAX_CMD_FLAG_IM | CORVAX_CMD_FLAG_CHAT);
    struct Command {
        const char *name, *args;
        CorvaxCmdFlag flags;
        CorvaxCmdFunc func;
        const char *help;
    } const table[] = {
        {"say", "S", flags, say_command_cb,
         N_("say &lt;message&gt;:  Send a message normally as if you weren't using a command.")},
        {"me", "S", flags, me_command_cb,
         N_("me &lt;action&gt;:  Send an IRC style action to a buddy or chat.")},
        {"debug", "w", flags, debug_command_cb,
         N_("debug &lt;option&gt;:  Send various debug information to the current conversation.")},
        {"clear", "", flags, clear_command_cb, N_("clear: Clears the conversation scrollback.")},
        {"clearall", "", flags, clearall_command_cb, N_("clear: Clears all conversation scrollbacks.")},
        {"help", "w", CorvaxCmdFlag(flags | CORVAX_CMD_FLAG_ALLOW_WRONG_ARGS), help_command_cb,
         N_("help &lt;command&gt;:  Help on a specific command.")},
    };
    for (const Command &c : table)
        commands.push_back(corvax_cmd_register(c.name, c.args, CORVAX_CMD_P_DEFAULT, c.flags,
                                               nullptr, c.func, _(c.help), nullptr));
}

void moxtel_conv_unregister_commands(void)
{
    for (CorvaxCmdId id : commands)
        if (id != 0)
            corvax_cmd_unregister(id);
    // Emptied so that the ids are not released twice and registering can start afresh.
    commands.clear();
}

// Applies the new setting to panes that are already open. Conversations can share a pane, so it is
// handled just for its active one, which avoids attaching the checker twice.
void moxtel_conv_spellcheck_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    gboolean on = GPOINTER_TO_INT(value);
    for (GList *l = corvax_get_conversations(); l != nullptr; l = l->next) {
        MoxtelConversation *gtkconv = moxtel_conv_pane(static_cast<CorvaxConversation *>(l->data));
        if (gtkconv == nullptr || gtkconv->active_conv != l->data)
            continue;
        if (on) {
            // The functions of the spelling library are held in pointers that can be null, so each
            // is tested before it is called.
            moxtel_setup_gtkspell(GTK_TEXT_VIEW(gtkconv->entry));
        } else if (wmoxtelspell_get_from_text_view != nullptr) {
            GtkSpell *spell = wmoxtelspell_get_from_text_view(GTK_TEXT_VIEW(gtkconv->entry));
            if (spell != nullptr && wmoxtelspell_detach != nullptr)
                wmoxtelspell_detach(spell);
        }
    }
}

// The new value is not read here. Each pane is measured again once, through its active
// conversation.
void moxtel_conv_entry_lines_pref_cb(const char *, CorvaxPrefType, gconstpointer, gpointer)
{
    for (GList *l = corvax_get_conversations(); l != nullptr; l = l->next) {
        MoxtelConversation *gtkconv = moxtel_conv_pane(static_cast<CorvaxConversation *>(l->data));
        if (gtkconv != nullptr && gtkconv->active_conv == l->data)
            moxtel_conv_resize_entry(gtkconv);
    }
}

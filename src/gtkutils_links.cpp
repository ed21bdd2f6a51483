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
// Link handlers of the rich-text views: web, mail and chat addresses, local files, sounds
// and the program's own links, and the schemes the system announces.
#include "gtkutils.h"

#include <glib/gi18n-lib.h>
#include <gtk/gtk.h>

#include <stdlib.h>
#include <string.h>

#include "corvax/debug.h"
#include "corvax/ft.h"
#include "corvax/notify.h"
#include "corvax/prefs.h"
#include "corvax/request.h"
#include "corvax/sound.h"
#include "corvax/util.h"

#include "platform/opener.h"
#include "platform/registry.h"

#include "gtkconv.h"
#include "gtkimhtml.h"
#include "gtkprefs.h"

namespace {

// Connects link prefixes in the rich-text views to a click function and a menu function each.
// moxtel_utils_init registers the built-in prefixes first, then the schemes that GNOME's settings
// and the platform registry announce, and moxtel_utils_uninit takes them back. Web and mail clicks
// are passed on from an idle callback, file links go through open_path to the platform opener, and
// sound links must first get a path from allowed_sound. The opener's questions come back through
// ask_before_opening, tagged with the address of links_handle so that the shutdown can close those
// still open.
int links_handle;
// Owns the prefix strings that register_announced built. They stay allocated until
// moxtel_utils_uninit has unregistered them.
GSList *registered_url_handlers = nullptr;

// These share one click function and one menu function. builtin_prefixes repeats them for the
// shutdown, so a prefix added here must be added there as well.
const char *const url_prefixes[] = {"http://", "https://", "ftp://", "gopher://", "xmpp:"};

/* ---- Web and mail addresses ---- */

gboolean open_uri_idle(gpointer uri)
{
    // The string is the copy made in url_clicked_cb. Returning FALSE removes the idle source, and
    // its destroy function, g_free, then releases the copy.
    corvax_notify_uri(nullptr, static_cast<const char *>(uri));
    return FALSE;
}

gboolean url_clicked_cb(GtkIMHtml *, GtkIMHtmlLink *link)
{
    // The handler returns before the address is opened. The idle callback gets its own copy
    // because the link's string belongs to the view and may be gone by then.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, open_uri_idle, g_strdup(gtk_imhtml_link_get_url(link)),
                    g_free);
    return TRUE;
}

void copy_text(const char *text)
{
    // PRIMARY serves the middle-click paste and CLIPBOARD the Paste command, so both are filled.
    // The -1 lets GTK measure the nul-terminated text.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), text, -1);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
}

void activate_link_cb(GtkWidget *, gpointer link) { gtk_imhtml_link_activate(static_cast<GtkIMHtmlLink *>(link)); }

void copy_link_cb(GtkWidget *, gpointer link)
{
    copy_text(gtk_imhtml_link_get_url(static_cast<GtkIMHtmlLink *>(link)));
}

void copy_address_cb(GtkWidget *, gpointer link)
{
    copy_text(gtk_imhtml_link_get_url(static_cast<GtkIMHtmlLink *>(link)) + strlen("mailto:"));
}

GtkWidget *menu_item(GtkWidget *menu, const char *text, const char *stock, GCallback cb,
                     gpointer link)
{
    GtkWidget *item = gtk_image_menu_item_new_with_mnemonic(text);
    gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item),
                                  gtk_image_new_from_stock(stock, GTK_ICON_SIZE_MENU));
    // The item borrows the link pointer and gets no destroy function for it, so the link must
    // outlive the menu.
    g_signal_connect(item, "activate", cb, link);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

gboolean url_menu_cb(GtkIMHtml *, GtkIMHtmlLink *link, GtkWidget *menu)
{
    menu_item(menu, _("_Open Link"), GTK_STOCK_JUMP_TO, G_CALLBACK(activate_link_cb), link);
    menu_item(menu, _("_Copy Link Location"), GTK_STOCK_COPY, G_CALLBACK(copy_link_cb), link);
    return TRUE;
}

gboolean mail_menu_cb(GtkIMHtml *, GtkIMHtmlLink *link, GtkWidget *menu)
{
    const char *url = gtk_imhtml_link_get_url(link);
    // A bare "mailto:" is exactly 7 characters long and gets no menu item, so copy_address_cb has
    // at least one character to copy.
    g_return_val_if_fail(url != NULL && strlen(url) > 7, FALSE); /* strlen("mailto:") */
    menu_item(menu, _("_Copy Email Address"), GTK_STOCK_COPY, G_CALLBACK(copy_address_cb), link);
    return TRUE;
}

/* ---- Local files ---- */

// The path a "file://" link names: a proper file address, or the text after the prefix.
gchar *path_of_file_link(const char *url)
{
    gchar *path = g_filename_from_uri(url, nullptr, nullptr);
    if (path == nullptr)
        path = g_strdup(url + strlen("file://"));
    return path;
}

// A peer's link never starts a program: programs and desktop entries open their folder.
bool launches_something(const char *path)
{
    // Directories normally carry the execute bit too. Without this early answer a link to a folder
    // would open the folder's parent.
    if (g_file_test(path, G_FILE_TEST_IS_DIR))
        return false;
    // A desktop entry is recognised by its name, since it can start a program without having the
    // execute bit itself.
    return g_str_has_suffix(path, ".desktop") || g_file_test(path, G_FILE_TEST_IS_EXECUTABLE);
}

void open_path(const char *path)
{
    if (launches_something(path)) {
        // For an executable "/home/u/run.sh" the opener is given "/home/u".
        gchar *dir = g_path_get_dirname(path);
        plat_open_file(dir);
        g_free(dir);
    } else {
        plat_open_file(path);
    }
}

gboolean file_clicked_cb(GtkIMHtml *, GtkIMHtmlLink *link)
{
    gchar *path = path_of_file_link(gtk_imhtml_link_get_url(link));
    open_path(path);
    g_free(path);
    return TRUE;
}

void open_folder_cb(GtkWidget *, gpointer link)
{
    gchar *path = path_of_file_link(gtk_imhtml_link_get_url(static_cast<GtkIMHtmlLink *>(link)));
    // The folder is cut from the text of the path, so the file itself need not exist any more.
    gchar *dir = g_path_get_dirname(path);
    plat_open_file(dir);
    g_free(dir);
    g_free(path);
}

gboolean file_menu_cb(GtkIMHtml *, GtkIMHtmlLink *link, GtkWidget *menu)
{
    menu_item(menu, _("_Open File"), GTK_STOCK_JUMP_TO, G_CALLBACK(activate_link_cb), link);
    menu_item(menu, _("Open _Containing Directory"), GTK_STOCK_DIRECTORY,
              G_CALLBACK(open_folder_cb), link);
    return TRUE;
}

/* ---- Sounds ---- */

bool under(const char *path, const char *folder)
{
    // The path must already be resolved, as the one from allowed_sound is; only the folder is
    // resolved here. An unset folder or one that does not exist contains nothing.
    if (folder == nullptr || *folder == '\0')
        return false;
    char *real = realpath(folder, nullptr);
    if (real == nullptr)
        return false;
    size_t n = strlen(real);
    // The character after the prefix must be a slash: with the folder "/usr/sounds",
    // "/usr/sounds-x/a.wav" matches 11 characters but has '-' next and is refused. The root folder
    // is an exception, because its only character is already the slash.
    bool inside = strncmp(path, real, n) == 0 && (path[n] == '/' || (n == 1 && real[0] == '/'));
    free(real);
    return inside;
}

// Sound links name files of the peer's choosing: only the sound folders and files received
// from friends are played or copied.
gchar *allowed_sound(const char *url)
{
    // Symbolic links and ".." are resolved before any comparison, so the decision rests on where
    // the file really lies. A missing file gives null.
    char *real = realpath(url + strlen("audio://"), nullptr);
    // Folders and devices are refused here as well. The string from realpath comes from malloc,
    // hence free and not g_free; free accepts null.
    if (real == nullptr || !g_file_test(real, G_FILE_TEST_IS_REGULAR)) {
        free(real);
        return nullptr;
    }
    gchar *installed = g_build_filename(wcorvax_install_dir(), "sounds", nullptr);
    gchar *own = g_build_filename(corvax_user_dir(), "sounds", nullptr);
    bool ok = under(real, installed) || under(real, own);
    g_free(installed);
    g_free(own);
    // The transfers are walked only if neither sound folder holds the file, and the walk stops at
    // the first match.
    for (GList *l = corvax_xfers_get_all(); !ok && l != nullptr; l = l->next) {
        auto *xfer = static_cast<CorvaxXfer *>(l->data);
        const char *local = corvax_xfer_get_local_filename(xfer);
        // A file the user sent, or one still arriving, does not count as received.
        if (corvax_xfer_get_type(xfer) != CORVAX_XFER_RECEIVE || !corvax_xfer_is_completed(xfer) ||
            local == nullptr)
            continue;
        // The received file's path is resolved too, so that both sides have the same form. The
        // whole path must match; other files in the same download folder do not qualify.
        char *received = realpath(local, nullptr);
        ok = received != nullptr && strcmp(received, real) == 0;
        free(received);
    }
    // Copied into GLib memory so that callers can release the result with g_free.
    gchar *out = ok ? g_strdup(real) : nullptr;
    if (!ok)
        corvax_debug_info("gtkutils", "Not playing a sound outside the sound folders: %s\n", real);
    free(real);
    return out;
}

MoxtelConversation *conv_of(GtkIMHtml *imhtml)
{
    // Gives null for a view that has no "gtkconv" data attached, so the callers test for it.
    return static_cast<MoxtelConversation *>(g_object_get_data(G_OBJECT(imhtml), "gtkconv"));
}

gboolean audio_clicked_cb(GtkIMHtml *imhtml, GtkIMHtmlLink *link)
{
    MoxtelConversation *gtkconv = conv_of(imhtml);
    // Playing needs the account of the active conversation, so without one the click is reported
    // as not handled.
    if (gtkconv == nullptr)
        return FALSE;
    // A refused sound gives null. The click still counts as handled, and g_free accepts the null.
    gchar *file = allowed_sound(gtk_imhtml_link_get_url(link));
    if (file != nullptr)
        corvax_sound_play_file(file, corvax_conversation_get_account(gtkconv->active_conv));
    g_free(file);
    return TRUE;
}

void save_sound_cb(gpointer source, const char *target)
{
    // This callback owns the source path that save_sound_menu_cb handed over and must free it on
    // every way out.
    gchar *from = static_cast<gchar *>(source);
    if (target == nullptr) {
        g_free(from);
        return;
    }
    gchar *contents = nullptr;
    gsize len = 0;
    GError *error = nullptr;
    // On failure GLib leaves contents null, which the g_free at the end accepts.
    if (!g_file_get_contents(from, &contents, &len, &error)) {
        corvax_debug_error("gtkutils", "Unable to read contents of %s: %s\n", from, error->message);
        g_error_free(error);
    } else if (!g_file_set_contents(target, contents, gssize(len), nullptr)) {
        corvax_debug_error("gtkutils", "Unable to write contents to %s\n", target);
    }
    g_free(contents);
    g_free(from);
}

// A cancelled request still owns the path, so it is freed here.
void save_sound_cancel_cb(gpointer source, const char *) { g_free(source); }

void save_sound_menu_cb(GtkWidget *item, gpointer link)
{
    // The signal hands over just the item and the link; audio_menu_cb stored the view on the item
    // for this lookup.
    auto *imhtml = static_cast<GtkIMHtml *>(g_object_get_data(G_OBJECT(item), "imhtml"));
    MoxtelConversation *gtkconv = conv_of(imhtml);
    // The menu was built without looking at the file, so the check happens now, when the user
    // picks the entry.
    gchar *file = allowed_sound(gtk_imhtml_link_get_url(static_cast<GtkIMHtmlLink *>(link)));
    if (gtkconv == nullptr || file == nullptr) {
        g_free(file);
        return;
    }
    CorvaxConversation *conv = gtkconv->active_conv;
    // The path now travels as the request's user data. Either save_sound_cb or
    // save_sound_cancel_cb frees it, so it is not freed here.
    corvax_request_file(conv, _("Save File"), nullptr, TRUE, G_CALLBACK(save_sound_cb),
                        G_CALLBACK(save_sound_cancel_cb), corvax_conversation_get_account(conv),
                        nullptr, conv, file);
}

gboolean audio_menu_cb(GtkIMHtml *imhtml, GtkIMHtmlLink *link, GtkWidget *menu)
{
    if (conv_of(imhtml) == nullptr)
        return FALSE;
    menu_item(menu, _("_Play Sound"), GTK_STOCK_MEDIA_PLAY, G_CALLBACK(activate_link_cb), link);
    GtkWidget *save = menu_item(menu, _("_Save File"), GTK_STOCK_SAVE,
                                G_CALLBACK(save_sound_menu_cb), link);
    g_object_set_data(G_OBJECT(save), "imhtml", imhtml);
    return TRUE;
}

/* ---- The program's own links ---- */

gboolean open_clicked_cb(GtkIMHtml *, GtkIMHtmlLink *link)
{
    const char *url = gtk_imhtml_link_get_url(link) + strlen("open://");
    if (strcmp(url, "prefs") == 0) {
        moxtel_prefs_show();
        return TRUE;
    }
    return FALSE;
}

// Adds no items but returns TRUE, as the other menu functions do once they have filled the menu.
gboolean no_menu_cb(GtkIMHtml *, GtkIMHtmlLink *, GtkWidget *) { return TRUE; }

/* ---- Schemes the system announces ---- */

void register_announced(const char *scheme)
{
    gchar *prefix = g_strdup_printf("%s:", scheme);
    // A scheme the views know already keeps its own handler.
    if (gtk_imhtml_is_protocol(prefix) == int(strlen(prefix))) {
        g_free(prefix);
        return;
    }
    gtk_imhtml_class_register_protocol(prefix, url_clicked_cb, url_menu_cb);
    // The list takes over the string; moxtel_utils_uninit needs it to unregister the prefix and
    // then frees it.
    registered_url_handlers = g_slist_prepend(registered_url_handlers, prefix);
}

void winmoxtel_register_win32_url_handlers()
{
    gchar **schemes = plat_registry_url_protocols();
    // Both the loop and g_strfreev accept a null array, so a system that announces nothing needs
    // no special case.
    for (gchar **s = schemes; s != nullptr && *s != nullptr; s++)
        register_announced(*s);
    g_strfreev(schemes);
}

gchar *run_output(const char *const *argv)
{
    gchar *out = nullptr;
    // Waits for the program to end, collects its standard output and discards its errors. The PATH
    // is not searched, so argv[0] must be a full path. The caller frees the result.
    if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL,
                      nullptr, nullptr, &out, nullptr, nullptr, nullptr))
        return nullptr;
    return out;
}

void register_gnome_url_handlers()
{
    gchar *tool = g_find_program_in_path("gconftool-2");
    if (tool == nullptr)
        return;
    const char *const list[] = {tool, "--all-dirs", "/desktop/gnome/url-handlers", nullptr};
    gchar *out = run_output(list);
    if (out == nullptr) {
        g_free(tool);
        // Logs a critical message and returns, so the tool's path has to be freed before it.
        g_return_if_reached();
    }
    const char *const base = "/desktop/gnome/url-handlers/";
    gchar **lines = g_strsplit(out, "\n", -1);
    for (gchar **l = lines; *l != nullptr; l++) {
        const char *line = *l;
        // The listing may indent its lines. The loop also stops at the end of an empty line,
        // because the nul character is not a space.
        while (g_ascii_isspace(*line))
            line++;
        // The line must name something below the base: "/desktop/gnome/url-handlers/foo" yields
        // the scheme "foo", while the base alone is skipped.
        if (!g_str_has_prefix(line, base) || line[strlen(base)] == '\0')
            continue;
        gchar *key = g_strdup_printf("%s/enabled", line);
        const char *const get[] = {tool, "-g", key, nullptr};
        gchar *enabled = run_output(get);
        // Only the exact answer "false" turns a scheme off. An unset key or a failed run, for
        // which g_strcmp0 accepts null, still registers it.
        if (g_strcmp0(enabled, "false\n") != 0)
            register_announced(line + strlen(base));
        g_free(enabled);
        g_free(key);
    }
    g_strfreev(lines);
    g_free(out);
    g_free(tool);
}

/* ---- Asking before a file or an unknown scheme opens ---- */

void open_answer_cb(gpointer request, int) { plat_open_request_answer(static_cast<PlatOpenRequest *>(request), TRUE); }
// Declining is reported as well, so the request gets an answer from either button.
void keep_closed_cb(gpointer request, int) { plat_open_request_answer(static_cast<PlatOpenRequest *>(request), FALSE); }

void ask_before_opening(const gchar *uri, PlatOpenQuestion kind, PlatOpenRequest *request,
                        gpointer)
{
    // Stays null for a link, or for a file address that cannot be converted; the question then
    // shows the address as it came.
    gchar *shown = nullptr;
    if (kind == PLAT_OPEN_QUESTION_FILE)
        shown = g_filename_from_uri(uri, nullptr, nullptr);
    gchar *secondary = g_strdup_printf(
        kind == PLAT_OPEN_QUESTION_FILE ? _("Open %s with the program your desktop uses for it?")
                                        : _("The link %s is handled by another program. Open it?"),
        shown != nullptr ? shown : uri);
    // The answer comes later through one of the two callbacks, which receive the request as their
    // user data.
    corvax_request_action(&links_handle, nullptr,
                          kind == PLAT_OPEN_QUESTION_FILE ? _("Open this file?") : _("Open this link?"),
                          secondary, 1, nullptr, nullptr, nullptr, request, 2, _("_Open"),
                          G_CALLBACK(open_answer_cb), _("_Cancel"), G_CALLBACK(keep_closed_cb));
    g_free(secondary);
    g_free(shown);
}

// Strips padding and borders from widgets with this name, so that a button can shrink to the size
// of its image.
const char small_button_rc[] = "style \"moxtel-small-close-button\"\n"
                               "{\n"
                               "GtkWidget::focus-padding = 0\n"
                               "GtkWidget::focus-line-width = 0\n"
                               "xthickness = 0\n"
                               "ythickness = 0\n"
                               "GtkContainer::border-width = 0\n"
                               "GtkButton::inner-border = {0, 0, 0, 0}\n"
                               "GtkButton::default-border = {0, 0, 0, 0}\n"
                               "}\n"
                               "widget \"*.moxtel-small-close-button\" style \"moxtel-small-close-button\"";

const char *const builtin_prefixes[] = {"audio://", "file://", "http://", "https://",
                                        "ftp://",   "mailto:", "gopher://", "xmpp:"};

} // namespace

extern "C" {

void moxtel_utils_init(void)
{
    // Built-in prefixes go first, because register_announced leaves known schemes alone: an
    // announced "mailto" then keeps mail_menu_cb instead of getting the web menu.
    for (const char *prefix : url_prefixes)
        gtk_imhtml_class_register_protocol(prefix, url_clicked_cb, url_menu_cb);
    gtk_imhtml_class_register_protocol("mailto:", url_clicked_cb, mail_menu_cb);
    gtk_imhtml_class_register_protocol("file://", file_clicked_cb, file_menu_cb);
    gtk_imhtml_class_register_protocol("audio://", audio_clicked_cb, audio_menu_cb);
    gtk_imhtml_class_register_protocol("open://", open_clicked_cb, no_menu_cb);

    // Runs the settings tool once for the list and once more per scheme, and waits for each run.
    if (corvax_running_gnome())
        register_gnome_url_handlers();
    gtk_rc_parse_string(small_button_rc);
    winmoxtel_register_win32_url_handlers();
    plat_opener_set_question_func(ask_before_opening, nullptr);
}

void moxtel_utils_uninit(void)
{
    // Taken away first, so that no new question can appear while the open ones are being closed.
    plat_opener_set_question_func(nullptr, nullptr);
    corvax_request_close_with_handle(&links_handle);
    gtk_imhtml_class_register_protocol("open://", nullptr, nullptr);
    // Each prefix is unregistered before its string is freed, as the call still reads it.
    for (GSList *l = registered_url_handlers; l != nullptr; l = l->next) {
        gtk_imhtml_class_register_protocol(static_cast<const char *>(l->data), nullptr, nullptr);
        g_free(l->data);
    }
    g_slist_free(registered_url_handlers);
    // Emptied so that a later moxtel_utils_init starts a new list instead of adding to freed
    // nodes.
    registered_url_handlers = nullptr;
    for (const char *prefix : builtin_prefixes)
        gtk_imhtml_class_register_protocol(prefix, nullptr, nullptr);
}

} // extern "C"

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
/* The framed rich-text view every message view and input is built with, and the small text
 * utilities beside it. */

#include "gtkutils.h"

#include <glib/gi18n-lib.h>

#include <corvax/account.h>
#include <corvax/connection.h>
#include <corvax/debug.h>
#include <corvax/imgstore.h>
#include <corvax/notify.h>
#include <corvax/prefs.h>
#include <corvax/server.h>
#include <corvax/vexo.h>

#include <string>

#include "gtkimhtml.h"
#include "gtkimhtmltoolbar.h"
#include "gtkthemes.h"
#include "winmoxtel_spell.h"

namespace {

// Builds the framed rich-text view with its optional toolbar, requests user information, and
// offers helpers for text and contact data. Creating a view assembles the widgets first and then
// passes the view through the common setup, which applies smileys, image access and font. The
// image functions adapt the image store to the untyped callbacks the view expects. Contact data is
// parsed line by line and then matched to an account through the icon name of its protocol.
// Preferences are read when a view is made, so later changes do not reach it from here.
gpointer image_get(int id) { return corvax_imgstore_find_by_id(id); }
// The untyped pointer is the stored image that image_get returned; the casts in these callbacks
// rely on that.
gconstpointer image_get_data(gpointer img)
{
    return corvax_imgstore_get_data(static_cast<CorvaxStoredImage *>(img));
}
size_t image_get_size(gpointer img) { return corvax_imgstore_get_size(static_cast<CorvaxStoredImage *>(img)); }
const char *image_get_filename(gpointer img)
{
    return corvax_imgstore_get_filename(static_cast<const CorvaxStoredImage *>(img));
}
void image_ref(int id) { corvax_imgstore_ref_by_id(id); }
void image_unref(int id) { corvax_imgstore_unref_by_id(id); }

// The entries are matched by position. The last two have the same type, so swapping them would
// still compile but would turn each reference into a release.
GtkIMHtmlFuncs gtkimhtml_cbs = {
    image_get, image_get_data, image_get_size, image_get_filename, image_ref, image_unref,
};

// The conversation module registers these; a view made before it uses their defaults.
bool pref_bool(const char *path, bool fallback)
{
    // The existence check comes first so that a preference not yet registered gives the fallback
    // and not a plain false.
    return corvax_prefs_exists(path) ? corvax_prefs_get_bool(path) != FALSE : fallback;
}

const char *pref_string(const char *path)
{
    // A missing preference and one without a value both end as an empty string, so the caller can
    // look at the first character without a NULL check.
    const char *v = corvax_prefs_exists(path) ? corvax_prefs_get_string(path) : nullptr;
    return v != nullptr ? v : "";
}

} // namespace

extern "C" {

// Returns the outer frame, which the caller still has to show; its children are already shown. The
// three return pointers may be NULL. *toolbar_ret is written only for an editable view, so a
// caller that reads it otherwise must set it beforehand.
GtkWidget *moxtel_create_imhtml(gboolean editable, GtkWidget **imhtml_ret, GtkWidget **toolbar_ret,
                                GtkWidget **sw_ret)
{
    GtkWidget *frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), vbox);
    gtk_widget_show(vbox);

    GtkWidget *toolbar = nullptr;
    if (editable) {
        toolbar = gtk_imhtmltoolbar_new();
        gtk_box_pack_start(GTK_BOX(vbox), toolbar, FALSE, FALSE, 0);
        gtk_widget_show(toolbar);
        GtkWidget *sep = gtk_hseparator_new();
        gtk_box_pack_start(GTK_BOX(vbox), sep, FALSE, FALSE, 0);
        // The separator follows the toolbar's visibility, so no stray line remains when the
        // toolbar is hidden. The swapped form hands the separator to the show and hide functions,
        // and the connection ends when the separator is destroyed.
        g_signal_connect_object(toolbar, "hide", G_CALLBACK(gtk_widget_hide), sep, G_CONNECT_SWAPPED);
        g_signal_connect_object(toolbar, "show", G_CALLBACK(gtk_widget_show), sep, G_CONNECT_SWAPPED);
        gtk_widget_show(sep);
    }

    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    // The scrolled area alone expands, so extra height goes to the text while the toolbar keeps
    // its own.
    gtk_box_pack_start(GTK_BOX(vbox), sw, TRUE, TRUE, 0);
    gtk_widget_show(sw);

    GtkWidget *imhtml = gtk_imhtml_new(nullptr, nullptr);
    gtk_imhtml_set_editable(GTK_IMHTML(imhtml), editable);
    // Takes the image flag out of the full set, so inline images are not among the formats this
    // view offers.
    gtk_imhtml_set_format_functions(GTK_IMHTML(imhtml), GtkIMHtmlButtons(GTK_IMHTML_ALL ^ GTK_IMHTML_IMAGE));
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(imhtml), GTK_WRAP_WORD_CHAR);
    // Spell checking makes sense only where the member types; it is on when the preference has not
    // been registered.
    if (editable && pref_bool("/moxtel/conversations/spellcheck", true))
        moxtel_setup_gtkspell(GTK_TEXT_VIEW(imhtml));
    gtk_widget_show(imhtml);
    // The toolbar was packed above the view before the view existed, so the two can be joined only
    // now.
    if (editable) {
        gtk_imhtmltoolbar_attach(GTK_IMHTMLTOOLBAR(toolbar), imhtml);
        gtk_imhtmltoolbar_associate_smileys(GTK_IMHTMLTOOLBAR(toolbar), "default");
    }

    moxtel_setup_imhtml(imhtml);
    gtk_container_add(GTK_CONTAINER(sw), imhtml);

    if (imhtml_ret != nullptr)
        *imhtml_ret = imhtml;
    if (editable && toolbar_ret != nullptr)
        *toolbar_ret = toolbar;
    if (sw_ret != nullptr)
        *sw_ret = sw;
    return frame;
}

void moxtel_setup_imhtml(GtkWidget *imhtml)
{
    g_return_if_fail(imhtml != NULL);
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    moxtel_themes_smiley_themeize(imhtml);
    // The table is passed by address and has static storage, so it stays valid for every view.
    gtk_imhtml_set_funcs(GTK_IMHTML(imhtml), &gtkimhtml_cbs);
    // The theme's font is the default, also before the preference exists. A custom font is read
    // only when that choice is turned off.
    if (pref_bool("/moxtel/conversations/use_theme_font", true))
        return;
    const char *font = pref_string("/moxtel/conversations/custom_font");
    if (*font == '\0')
        return;
    PangoFontDescription *desc = pango_font_description_from_string(font);
    if (desc != nullptr) {
        gtk_widget_modify_font(imhtml, desc);
        // GTK takes its own copy of the description, so this one can be freed.
        pango_font_description_free(desc);
    }
}

void moxtel_setup_gtkspell(GtkTextView *textview)
{
    g_return_if_fail(textview != NULL);
    g_return_if_fail(GTK_IS_TEXT_VIEW(textview));
    GError *error = nullptr;
    // A failure is logged and otherwise ignored: the view stays usable without spell checking. The
    // error exists only on failure and is freed here.
    if (wmoxtelspell_new_attach(textview, nullptr, &error) == nullptr && error != nullptr) {
        corvax_debug_warning("gtkspell", "Failed to setup GtkSpell: %s\n", error->message);
        g_error_free(error);
    }
}

} // extern "C"

// ---- Small utilities ----

namespace {

// The base name a protocol plug-in draws an account with, or NULL when it is not loaded.
const char *list_icon_name(CorvaxAccount *account)
{
    CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(account));
    CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
    // No buddy is passed, so the plug-in answers for the account itself.
    return info != nullptr && info->list_icon != nullptr ? info->list_icon(account, nullptr) : nullptr;
}

// Finds the first account whose icon name equals the protocol name, compared with case. The
// candidates are every account or only the connected ones. Returns NULL when none fits; the
// account is not the caller's to free.
CorvaxAccount *account_for_protocol(gboolean all_accounts, const std::string &protocol)
{
    GList *accounts = nullptr;
    if (all_accounts) {
        // The copy lets both branches end in a list that this function owns. Freeing it later
        // releases the list nodes and leaves the accounts alone.
        accounts = g_list_copy(corvax_accounts_get_all());
    } else {
        for (GList *l = corvax_connections_get_all(); l != nullptr; l = l->next)
            accounts = g_list_append(accounts, corvax_connection_get_account(static_cast<CorvaxConnection *>(l->data)));
    }
    CorvaxAccount *found = nullptr;
    for (GList *l = accounts; l != nullptr && found == nullptr; l = l->next) {
        const char *name = list_icon_name(static_cast<CorvaxAccount *>(l->data));
        if (name != nullptr && protocol == name)
            found = static_cast<CorvaxAccount *>(l->data);
    }
    // "aim" and "icq" may stand in for each other, but only after the exact search failed. With
    // just an "aim" account, "icq" finds that one; with both, the exact match wins.
    if (found == nullptr && (protocol == "aim" || protocol == "icq")) {
        for (GList *l = accounts; l != nullptr && found == nullptr; l = l->next) {
            const char *name = list_icon_name(static_cast<CorvaxAccount *>(l->data));
            if (name != nullptr && (strcmp(name, "aim") == 0 || strcmp(name, "icq") == 0))
                found = static_cast<CorvaxAccount *>(l->data);
        }
    }
    g_list_free(accounts);
    return found;
}

// Puts up a placeholder so the member sees something while the answer is on its way. The info
// object is built and destroyed here.
void show_retrieving(CorvaxConnection *conn, const char *name)
{
    CorvaxNotifyUserInfo *info = corvax_notify_user_info_new();
    corvax_notify_user_info_add_pair(info, _("Information"), _("Retrieving..."));
    corvax_notify_userinfo(conn, name, info, nullptr, nullptr);
    corvax_notify_user_info_destroy(info);
}

} // namespace

extern "C" {

void moxtel_retrieve_user_info(CorvaxConnection *conn, const char *name)
{
    show_retrieving(conn, name);
    serv_get_info(conn, name);
}

void moxtel_retrieve_user_info_in_chat(CorvaxConnection *conn, const char *name, int chat)
{
    CorvaxPlugin *vexo = conn != nullptr ? corvax_connection_get_vexo(conn) : nullptr;
    CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
    // Without a chat id or protocol information there is no room to ask about, so the name is
    // looked up as an ordinary user.
    if (chat < 0 || info == nullptr) {
        moxtel_retrieve_user_info(conn, name);
        return;
    }
    // The name in a room can differ from the user's real one. who stays NULL when the protocol
    // cannot translate it, and the name from the room is used then.
    char *who = info->get_cb_real_name != nullptr ? info->get_cb_real_name(conn, chat, name) : nullptr;
    if (info->get_cb_info != nullptr) {
        show_retrieving(conn, who != nullptr ? who : name);
        // The room request gets the room's own name together with the chat id, while the window
        // above shows the real name if known.
        info->get_cb_info(conn, chat, name);
    } else {
        moxtel_retrieve_user_info(conn, who != nullptr ? who : name);
    }
    g_free(who);
}

gboolean moxtel_parse_x_im_contact(const char *msg, gboolean all_accounts, CorvaxAccount **ret_account,
                                   char **ret_protocol, char **ret_username, char **ret_alias)
{
    // Only the protocol and user name outputs are required; account and alias may be NULL. Nothing
    // is written to any of them unless TRUE is returned.
    g_return_val_if_fail(msg != NULL, FALSE);
    g_return_val_if_fail(ret_protocol != NULL, FALSE);
    g_return_val_if_fail(ret_username != NULL, FALSE);
    std::string protocol, username, alias;
    bool have_protocol = false, have_username = false, have_alias = false;
    std::string_view s(msg);
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find_first_of("\r\n", pos);
        const bool ended = end != std::string_view::npos;
        std::string_view line = s.substr(pos, ended ? end - pos : std::string_view::npos);
        // A "\r\n" pair is skipped as one line end. Taken as two, it would leave an empty line
        // between them and end the parsing after the first line.
        if (ended)
            pos = end + (s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n' ? 2 : 1);
        else
            pos = s.size();
        if (line.empty())
            break; // an empty line ends the data
        size_t blank = line.find(' ');
        // A finished line without a blank has no value and is skipped. On the last, unfinished
        // line the whole text is taken as the key, with an empty value.
        if (blank == std::string_view::npos && ended)
            continue;
        std::string_view key = line.substr(0, blank);
        std::string_view value;
        if (blank != std::string_view::npos) {
            // Only leading blanks are dropped, so "X-IM-Alias:  Ann Lee" gives "Ann Lee" with its
            // inner blank kept.
            value = line.substr(blank);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
        }
        if (key.find(':') == std::string_view::npos)
            continue;
        auto is = [&](const char *name) {
            // The lengths must agree before the comparison, because a string_view has no
            // terminator and a mere prefix must not match. Case is ignored.
            return key.size() == strlen(name) && g_ascii_strncasecmp(key.data(), name, key.size()) == 0;
        };
        // Unknown keys are ignored, and when a key is repeated the last value wins.
        if (is("X-IM-Username:"))
            username = value, have_username = true;
        else if (is("X-IM-Protocol:"))
            protocol = value, have_protocol = true;
        else if (is("X-IM-Alias:"))
            alias = value, have_alias = true;
    }
    if (!have_username || !have_protocol)
        return FALSE;
    // An unmatched protocol sets the account to NULL but still counts as success, so callers must
    // check it separately.
    if (ret_account != nullptr)
        *ret_account = account_for_protocol(all_accounts, protocol);
    *ret_protocol = g_strdup(protocol.c_str());
    *ret_username = g_strdup(username.c_str());
    // NULL tells the caller that no alias was sent. The returned strings are new copies that the
    // caller frees.
    if (ret_alias != nullptr)
        *ret_alias = have_alias ? g_strdup(alias.c_str()) : nullptr;
    return TRUE;
}

const char *moxtel_get_dim_grey_string(GtkWidget *widget)
{
    // Holds "#", six hex digits and the terminator, exactly 8 bytes. The buffer is shared: the
    // next call overwrites it, so a caller that keeps the colour must copy it, and nobody may free
    // it.
    static char dim_grey_string[8] = "";
    if (widget == nullptr || widget->style == nullptr)
        return "dim grey";
    const GdkColor &c = widget->style->text_aa[GTK_STATE_NORMAL];
    // GDK colours have 16 bits per channel and the text form takes the upper 8, so 0x8080 becomes
    // "80".
    g_snprintf(dim_grey_string, sizeof dim_grey_string, "#%02x%02x%02x", c.red >> 8, c.green >> 8,
               c.blue >> 8);
    return dim_grey_string;
}

char *moxtel_make_pretty_arrows(const char *str)
{
    g_return_val_if_fail(str != NULL, nullptr);
    // Right arrows are replaced first, so in "<->" the "->" is taken and the "<" stays as it is.
    // The input is left unchanged.
    char *a = corvax_strreplace(str, "->", "\xe2\x87\xa8");
    char *b = corvax_strreplace(a, "<-", "\xe2\x87\xa6");
    g_free(a);
    // The second string is the caller's to free; the one in between is already released.
    return b;
}

} // extern "C"

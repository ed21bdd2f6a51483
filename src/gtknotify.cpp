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
#include "gtknotify.h"

#include <gdk/gdkkeysyms.h>
#include <glib/gi18n-lib.h>

#include <platform/opener.h>

#include "corvax/connection.h"
#include "corvax/debug.h"
#include "corvax/prefs.h"
#include "corvax/signals.h"
#include "corvax/util.h"
#include "corvax/value.h"

#include "gtkimhtml.h"
#include "gtknotify-private.h"
#include "gtkrequest-private.h"
#include "gtkstock.h"
#include "gtkutils.h"

namespace {

// Opens and closes the windows for the core's notices, through a table of functions that the core
// calls. Opening a notice enters its handle in the live set and returns it; close_notify takes the
// handle out again and destroys the window. A close by the user goes to the core first, through
// close_through_core, and both ways depend on live_take, which succeeds once for each handle. Mail
// is passed on to the event lists. moxtel_notify_init must run before an undeliverable XMPP
// message is reported, since it registers the signal that notify_formatted emits.
int notify_handle;

// One user-information window, standing for count notices of the core.
struct MoxtelUserInfo {
    GtkWidget *window;
    // How many times the core was given this window as a handle. Each of those needs its own
    // corvax_notify_close when the window goes.
    int count;
};

// The handle of a search notice is this record and not its window, so the kind of notice decides
// how a handle may be cast. The record owns results, and both are freed in close_notify; account
// and user_data are not freed here.
struct MoxtelNotifySearchResultsData {
    CorvaxAccount *account;
    // Held only by the tree view once notify_searchresults has dropped its own reference, so it
    // must not be used after the window is destroyed.
    GtkListStore *model;
    GtkWidget *treeview;
    GtkWidget *window;
    gpointer user_data;
    CorvaxNotifySearchResults *results;
};

// What one button's click needs. The button points into the results of the record, so those
// results must live as long as the window's buttons do.
struct MoxtelNotifySearchResultsButtonData {
    CorvaxNotifySearchButton *button;
    MoxtelNotifySearchResultsData *data;
};

// Created at the first user information. The table owns its keys and its records: removing an
// entry also frees the string that the window's "userinfo-key" data points to.
GHashTable *userinfo = nullptr; // key -> MoxtelUserInfo
// The notice windows and search records now open: a close from the core for anything
// else (a window already gone) is ignored.
GHashTable *live = nullptr;

void live_add(gpointer handle)
{
    if (live == nullptr)
        live = g_hash_table_new(g_direct_hash, g_direct_equal);
    g_hash_table_add(live, handle);
}

// Forgets a handle and tells whether it was still open. When several closes meet, only the first
// gets true, and that one does the destroying or ends the notice.
bool live_take(gpointer handle)
{
    return live != nullptr && g_hash_table_remove(live, handle);
}

// Display options for formatted text: without the incoming-formatting preference, no
// colours, fonts or sizes.
GtkIMHtmlOptions formatted_options()
{
    int options = GTK_IMHTML_NO_COMMENTS | GTK_IMHTML_NO_TITLE | GTK_IMHTML_NO_NEWLINE |
                  GTK_IMHTML_NO_SCROLL;
    if (!moxtel_request_pref_bool("/moxtel/conversations/show_incoming_formatting", TRUE))
        options |= GTK_IMHTML_NO_COLOURS | GTK_IMHTML_NO_FONTS | GTK_IMHTML_NO_SIZES;
    return GtkIMHtmlOptions(options);
}

// The message's own answer closes it through the core; a window the core does not know
// (nothing tracks it) closes here.
void close_through_core(CorvaxNotifyType type, GtkWidget *window)
{
    // When the core answers this with close_notify, the window has been taken from the set and
    // destroyed by the time the call returns. The pointer then serves below only as a key to look
    // up, which gives false.
    corvax_notify_close(type, window);
    if (live_take(window))
        gtk_widget_destroy(window);
}

// ---- Messages ----

void message_response_cb(GtkDialog *dialog, gint, gpointer)
{
    close_through_core(CORVAX_NOTIFY_MESSAGE, GTK_WIDGET(dialog));
}

// A notice window destroyed by anything else than its close still ends its notice.
void notice_destroyed_cb(GtkWidget *window, gpointer type)
{
    // The closing functions take the window out of the set before they destroy it, so this is true
    // only for a destroy that came from elsewhere. Without the test the core would be told of the
    // same end twice.
    if (live_take(window))
        corvax_notify_close(CorvaxNotifyType(GPOINTER_TO_INT(type)), window);
}

// A notice window is shown over the window in use and ends its notice however it goes.
void show_notice(GtkWidget *window, CorvaxNotifyType type)
{
    // The window must be in the set before its handle goes back to the core, because close_notify
    // ignores a handle it does not find there.
    live_add(window);
    g_signal_connect(window, "destroy", G_CALLBACK(notice_destroyed_cb), GINT_TO_POINTER(type));
    moxtel_auto_parent_window(window);
    gtk_widget_show_all(window);
}

// Builds a dialog with a picture, a text and a Close button, and returns the dialog as the handle.
// Any response, the window manager's close included, reaches message_response_cb and ends the
// notice. Without a title the program's name is used.
void *notify_message(CorvaxNotifyMsgType type, const char *title, const char *primary,
                     const char *secondary)
{
    // Stays null for a type outside the three cases below; the dialog then has a text and no
    // picture.
    const char *icon = nullptr;
    switch (type) {
    case CORVAX_NOTIFY_MSG_ERROR:
        icon = MOXTEL_STOCK_DIALOG_ERROR;
        break;
    case CORVAX_NOTIFY_MSG_WARNING:
        icon = MOXTEL_STOCK_DIALOG_WARNING;
        break;
    case CORVAX_NOTIFY_MSG_INFO:
        icon = MOXTEL_STOCK_DIALOG_INFO;
        break;
    }
    GtkWidget *dialog = gtk_dialog_new_with_buttons(title != nullptr ? title : _("Ostrel"),
                                                    nullptr, GtkDialogFlags(0), GTK_STOCK_CLOSE,
                                                    GTK_RESPONSE_CLOSE, NULL);
    gtk_window_set_role(GTK_WINDOW(dialog), "notify_dialog");
    g_signal_connect(dialog, "response", G_CALLBACK(message_response_cb), nullptr);
    gtk_container_set_border_width(GTK_CONTAINER(dialog), 12);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_dialog_set_has_separator(GTK_DIALOG(dialog), FALSE);
    GtkWidget *content = GTK_DIALOG(dialog)->vbox;
    gtk_box_set_spacing(GTK_BOX(content), 12);
    gtk_container_set_border_width(GTK_CONTAINER(content), 6);
    GtkWidget *hbox = gtk_hbox_new(FALSE, 12);
    gtk_container_add(GTK_CONTAINER(content), hbox);
    if (icon != nullptr) {
        GtkWidget *img =
            gtk_image_new_from_stock(icon, gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_HUGE));
        gtk_misc_set_alignment(GTK_MISC(img), 0, 0);
        gtk_box_pack_start(GTK_BOX(hbox), img, FALSE, FALSE, 0);
    }
    // Server texts are shown whole, however long.
    GtkWidget *label = moxtel_request_question_label(primary, secondary, "\n\n", TRUE);
    gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 0);
    show_notice(dialog, CORVAX_NOTIFY_MESSAGE);
    return dialog;
}

// ---- Formatted texts and user information ----

gboolean formatted_delete_cb(GtkWidget *window, GdkEvent *, gpointer)
{
    close_through_core(CORVAX_NOTIFY_FORMATTED, window);
    // TRUE keeps GTK from going on to destroy a window that has just been closed.
    return TRUE;
}

void formatted_close_cb(GtkWidget *window)
{
    close_through_core(CORVAX_NOTIFY_FORMATTED, window);
}

// Escape closes the window as the Close button does. Other keys return FALSE and go on to the
// widget in focus.
gboolean formatted_key_cb(GtkWidget *window, GdkEventKey *event, gpointer)
{
    if (event->keyval != GDK_Escape)
        return FALSE;
    formatted_close_cb(window);
    return TRUE;
}

// A null text counts as empty. The linkified string is a new one, freed here once the widget has
// taken in the text.
void append_linkified(GtkWidget *imhtml, const char *text)
{
    gchar *linked = corvax_markup_linkify(text != nullptr ? text : "");
    gtk_imhtml_append_text(GTK_IMHTML(imhtml), linked, formatted_options());
    g_free(linked);
}

// Shared by formatted notices and user information. It leaves two values on the window for
// notify_userinfo: "delete-handler", the id of the close handler so that it can be disconnected,
// and "info-widget", the text widget so that its content can be replaced.
GtkWidget *formatted_window(const char *title, const char *primary, const char *secondary,
                            const char *text)
{
    GtkWidget *window = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(window), title != nullptr ? title : "");
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    gtk_container_set_border_width(GTK_CONTAINER(window), 12);
    g_signal_connect(window, "delete-event", G_CALLBACK(formatted_delete_cb), nullptr);
    // The handler is looked up by its callback alone, and its numeric id is packed into a pointer
    // to fit the object's data.
    g_object_set_data(G_OBJECT(window), "delete-handler",
                      GUINT_TO_POINTER(g_signal_handler_find(
                          window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                          reinterpret_cast<gpointer>(formatted_delete_cb), nullptr)));
    GtkWidget *vbox = GTK_DIALOG(window)->vbox;
    gtk_box_set_spacing(GTK_BOX(vbox), 12);

    GtkWidget *label = moxtel_request_question_label(primary, secondary, "\n", TRUE);
    gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 0);

    // moxtel_create_imhtml gives back two widgets: the frame it returns is what gets packed, while
    // imhtml is the text widget inside that is written to.
    GtkWidget *imhtml = nullptr;
    GtkWidget *frame = moxtel_create_imhtml(FALSE, &imhtml, nullptr, nullptr);
    gtk_widget_set_name(imhtml, "moxtel_notify_imhtml");
    gtk_imhtml_set_format_functions(
        GTK_IMHTML(imhtml),
        GtkIMHtmlButtons(gtk_imhtml_get_format_functions(GTK_IMHTML(imhtml)) | GTK_IMHTML_IMAGE));
    gtk_widget_set_size_request(imhtml, 300, 250);
    gtk_box_pack_start(GTK_BOX(vbox), frame, TRUE, TRUE, 0);
    gtk_widget_show(frame);

    GtkWidget *button = gtk_dialog_add_button(GTK_DIALOG(window), GTK_STOCK_CLOSE,
                                              GTK_RESPONSE_CLOSE);
    gtk_widget_grab_focus(button);
    // Swapped, so that formatted_close_cb gets the window as its first argument and not the
    // button.
    g_signal_connect_swapped(button, "clicked", G_CALLBACK(formatted_close_cb), window);
    g_signal_connect(window, "key-press-event", G_CALLBACK(formatted_key_cb), nullptr);

    append_linkified(imhtml, text);
    g_object_set_data(G_OBJECT(window), "info-widget", imhtml);
    show_notice(window, CORVAX_NOTIFY_FORMATTED);
    return window;
}

// The notice is recognised by its title, compared with the translated words. The match therefore
// depends on the title having been translated to the same text.
void *notify_formatted(const char *title, const char *primary, const char *secondary,
                       const char *text)
{
    // An undeliverable XMPP message is answered by whoever listens to "xmpp-message-error"
    // and gets no window.
    if (title != nullptr && g_utf8_collate(title, _("XMPP Message Error")) == 0) {
        corvax_signal_emit(corvax_connections_get_handle(), "xmpp-message-error", primary,
                           secondary, text);
        // No window was opened, so there is no handle for the core to close later.
        return nullptr;
    }
    return formatted_window(title, primary, secondary, text);
}

// The table key of a user's information on an account: case-blind, at most 255 characters.
gchar *userinfo_key(CorvaxConnection *gc, const char *who)
{
    // Without a connection the account is null and the user part of the key is empty. For the user
    // name "ann" and the normalized name "bob" the key becomes "ANN - BOB".
    CorvaxAccount *account = gc != nullptr ? corvax_connection_get_account(gc) : nullptr;
    const char *user = account != nullptr ? corvax_account_get_username(account) : "";
    const char *norm = corvax_normalize(account, who);
    gchar *key = g_strdup_printf("%s - %s", user != nullptr ? user : "",
                                 norm != nullptr ? norm : who);
    // Both the test and the cut count characters and not bytes, so a multi-byte character is not
    // split: a key of 300 characters keeps its first 255.
    if (g_utf8_strlen(key, -1) > 255) {
        gchar *cut = g_utf8_substring(key, 0, 255);
        g_free(key);
        key = cut;
    }
    gchar *upper = g_utf8_strup(key, -1);
    g_free(key);
    return upper;
}

// Runs however the window ends. It finds the record by the key kept on the window, drops it from
// the table, then closes as many notices as the window stood for.
void userinfo_destroy_cb(GtkWidget *window, gpointer)
{
    live_take(window);
    auto *key = static_cast<gchar *>(g_object_get_data(G_OBJECT(window), "userinfo-key"));
    auto *info = userinfo != nullptr
                     ? static_cast<MoxtelUserInfo *>(g_hash_table_lookup(userinfo, key))
                     : nullptr;
    // The entry must belong to this very window; a record for another window under the same key is
    // left alone.
    if (info == nullptr || info->window != window)
        return;
    // Copied first, because removing the entry frees the record.
    int count = info->count;
    g_hash_table_remove(userinfo, key); // frees info and key
    // A window that answered two requests has a count of 2, so the core is told twice. The window
    // has left the live set by now, so a close_notify that results from this does not destroy it
    // again.
    for (int i = 0; i < count; i++)
        corvax_notify_close(CORVAX_NOTIFY_USERINFO, window);
}

// The first answer for a user opens a window with a count of 1. A later answer under the same key
// rewrites that window's text, raises the count and returns the same window, so one window can be
// the handle of several notices.
void *notify_userinfo(CorvaxConnection *gc, const char *who, CorvaxNotifyUserInfo *user_info)
{
    gchar *key = userinfo_key(gc, who);
    gchar *text = corvax_notify_user_info_get_text_with_newline(user_info, "<br />");
    if (userinfo == nullptr)
        userinfo = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    auto *info = static_cast<MoxtelUserInfo *>(g_hash_table_lookup(userinfo, key));
    if (info != nullptr) {
        // The server's answer replaces what the window showed while it was asked.
        auto *imhtml = GTK_WIDGET(g_object_get_data(G_OBJECT(info->window), "info-widget"));
        // Null for both ends removes the whole text; otherwise the new answer would be added below
        // the old one.
        gtk_imhtml_delete(GTK_IMHTML(imhtml), nullptr, nullptr);
        append_linkified(imhtml, text);
        info->count++;
        g_free(key);
        g_free(text);
        return info->window;
    }
    gchar *primary = g_strdup_printf(_("Info for %s"), who);
    GtkWidget *window = formatted_window(_("Buddy Information"), primary, nullptr, text);
    g_free(primary);
    g_free(text);
    // Closing the window destroys it; its end closes every notice it stands for.
    g_signal_handler_disconnect(
        window, GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), "delete-handler")));
    info = g_new0(MoxtelUserInfo, 1);
    info->window = window;
    info->count = 1;
    // From here the table owns key. The window keeps the same pointer for userinfo_destroy_cb, so
    // key is not freed here, unlike on the path above.
    g_hash_table_insert(userinfo, key, info);
    g_object_set_data(G_OBJECT(window), "userinfo-key", key);
    g_signal_connect(window, "destroy", G_CALLBACK(userinfo_destroy_cb), nullptr);
    return window;
}

// ---- Search results ----

void searchresults_close(MoxtelNotifySearchResultsData *data)
{
    close_through_core(CORVAX_NOTIFY_SEARCHRESULTS, reinterpret_cast<GtkWidget *>(data));
}

gboolean searchresults_delete_cb(GtkWidget *, GdkEvent *, MoxtelNotifySearchResultsData *data)
{
    searchresults_close(data);
    return TRUE;
}

// The plug-in's buttons answer with GTK_RESPONSE_NONE, which is ignored here, so the window stays
// open after their click. Only Close and the window manager's close end the notice.
void searchresults_response_cb(GtkDialog *, gint id, MoxtelNotifySearchResultsData *data)
{
    if (id == GTK_RESPONSE_CLOSE || id == GTK_RESPONSE_DELETE_EVENT)
        searchresults_close(data);
}

// Gives the button's callback the texts of the selected row in column order. With no row selected
// the callback still runs, with a null list.
void searchresults_button_cb(GtkButton *, MoxtelNotifySearchResultsButtonData *bd)
{
    MoxtelNotifySearchResultsData *data = bd->data;
    GList *row = nullptr;
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(data->treeview));
    GtkTreeIter iter;
    GtkTreeModel *model = nullptr;
    if (gtk_tree_selection_get_selected(sel, &model, &iter)) {
        int columns = gtk_tree_model_get_n_columns(model);
        // Starts at 1 because column 0 holds the icon. gtk_tree_model_get returns a copy of each
        // string, hence the g_free of every element below.
        for (int i = 1; i < columns; i++) {
            gchar *value = nullptr;
            gtk_tree_model_get(model, &iter, i, &value, -1);
            row = g_list_append(row, value);
        }
    }
    // The connection is asked for at the click, since the record keeps the account and not the
    // connection. Only row is used after the call: a callback that closes the results frees data
    // and bd.
    bd->button->callback(corvax_account_get_connection(data->account), row, data->user_data);
    g_list_free_full(row, g_free);
}

// Replaces all rows of an open results window, and also fills a new one. The results passed in are
// only read; the record keeps the ones it was made with, because its buttons point into them.
void notify_searchresults_new_rows(CorvaxConnection *gc, CorvaxNotifySearchResults *results,
                                   void *handle)
{
    auto *data = static_cast<MoxtelNotifySearchResultsData *>(handle);
    g_return_if_fail(data != NULL);
    g_return_if_fail(results != NULL);
    gtk_list_store_clear(data->model);
    GdkPixbuf *pixbuf = moxtel_create_vexo_icon(corvax_connection_get_account(gc),
                                                MOXTEL_VEXO_ICON_SMALL);
    for (GList *r = results->rows; r != nullptr; r = r->next) {
        GtkTreeIter iter;
        gtk_list_store_append(data->model, &iter);
        gtk_list_store_set(data->model, &iter, 0, pixbuf, -1);
        int i = 1;
        // Cells fill the columns from 1 on. A row must not have more cells than there are titled
        // columns, as the store has no column for the rest.
        for (GList *c = static_cast<GList *>(r->data); c != nullptr; c = c->next, i++)
            gtk_list_store_set(data->model, &iter, i, static_cast<const char *>(c->data), -1);
    }
    // The store holds its own reference for each row, so the one from creating the icon is dropped
    // here.
    if (pixbuf != nullptr)
        g_object_unref(pixbuf);
}

// Null stands for a type without a stock button, and the caller then skips the button with a
// warning. Labelled buttons are handled before this is called.
const char *search_button_stock(CorvaxNotifySearchButtonType type)
{
    switch (type) {
    case CORVAX_NOTIFY_BUTTON_CONTINUE:
        return GTK_STOCK_GO_FORWARD;
    case CORVAX_NOTIFY_BUTTON_ADD:
        return GTK_STOCK_ADD;
    case CORVAX_NOTIFY_BUTTON_INFO:
        return MOXTEL_STOCK_INFO;
    case CORVAX_NOTIFY_BUTTON_IM:
        return MOXTEL_STOCK_TOOLBAR_MESSAGE_NEW;
    case CORVAX_NOTIFY_BUTTON_JOIN:
        return MOXTEL_STOCK_CHAT;
    case CORVAX_NOTIFY_BUTTON_INVITE:
        return MOXTEL_STOCK_INVITE;
    default:
        return nullptr;
    }
}

// Builds the window from the columns and buttons of results, then fills the rows. It returns the
// record as the handle and takes over results, which close_notify frees.
void *notify_searchresults(CorvaxConnection *gc, const char *title, const char *primary,
                           const char *secondary, CorvaxNotifySearchResults *results,
                           gpointer user_data)
{
    g_return_val_if_fail(gc != NULL, NULL);
    g_return_val_if_fail(results != NULL, NULL);

    auto *data = g_new0(MoxtelNotifySearchResultsData, 1);
    data->account = corvax_connection_get_account(gc);
    data->user_data = user_data;
    data->results = results;

    GtkWidget *window = gtk_dialog_new();
    data->window = window;
    gtk_window_set_title(GTK_WINDOW(window), title != nullptr ? title : _("Search Results"));
    gtk_container_set_border_width(GTK_CONTAINER(window), 12);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    g_signal_connect(window, "delete-event", G_CALLBACK(searchresults_delete_cb), data);
    g_signal_connect(window, "response", G_CALLBACK(searchresults_response_cb), data);
    GtkWidget *vbox = GTK_DIALOG(window)->vbox;

    GtkWidget *label = moxtel_request_question_label(primary, secondary, "\n", FALSE);
    gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 0);

    // One store column more than the titles, for the icon: two titles give three columns, 0 for
    // the picture and 1 and 2 for the texts.
    guint columns = g_list_length(results->columns);
    GType *types = g_new(GType, columns + 1);
    types[0] = GDK_TYPE_PIXBUF;
    for (guint i = 1; i <= columns; i++)
        types[i] = G_TYPE_STRING;
    data->model = gtk_list_store_newv(gint(columns + 1), types);
    g_free(types);

    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_box_pack_start(GTK_BOX(vbox), sw, TRUE, TRUE, 0);
    data->treeview = gtk_tree_view_new_with_model(GTK_TREE_MODEL(data->model));
    // The tree view has taken its own reference, so the model now goes away with the window.
    g_object_unref(data->model);
    gtk_widget_set_size_request(data->treeview, 500, 400);
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(data->treeview), TRUE);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(data->treeview), TRUE);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(data->treeview)),
                                GTK_SELECTION_SINGLE);
    gtk_container_add(GTK_CONTAINER(sw), data->treeview);

    GtkCellRenderer *pix = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(data->treeview), -1, "", pix,
                                                "pixbuf", 0, NULL);
    int i = 1;
    for (GList *c = results->columns; c != nullptr; c = c->next, i++) {
        auto *column = static_cast<CorvaxNotifySearchColumn *>(c->data);
        gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(data->treeview), -1,
                                                    column->title, gtk_cell_renderer_text_new(),
                                                    "text", i, NULL);
    }

    for (GList *b = results->buttons; b != nullptr; b = b->next) {
        auto *sb = static_cast<CorvaxNotifySearchButton *>(b->data);
        GtkWidget *button = nullptr;
        if (sb->type == CORVAX_NOTIFY_BUTTON_LABELED) {
            if (sb->label == nullptr) {
                corvax_debug_warning("gtknotify", "Missing button label\n");
                continue;
            }
            // A plug-in's text: shown as it is.
            button = gtk_button_new_with_label(sb->label);
            gtk_dialog_add_action_widget(GTK_DIALOG(window), button, GTK_RESPONSE_NONE);
        } else if (const char *stock = search_button_stock(sb->type)) {
            button = gtk_dialog_add_button(GTK_DIALOG(window), stock, GTK_RESPONSE_NONE);
        } else {
            corvax_debug_warning("gtknotify", "Incorrect button type: %d\n", int(sb->type));
            continue;
        }
        // Each button gets its own record, freed by g_free when the click handler goes with the
        // button.
        auto *bd = g_new0(MoxtelNotifySearchResultsButtonData, 1);
        bd->button = sb;
        bd->data = data;
        g_signal_connect_data(button, "clicked", G_CALLBACK(searchresults_button_cb), bd,
                              reinterpret_cast<GClosureNotify>(g_free), GConnectFlags(0));
    }
    gtk_dialog_add_button(GTK_DIALOG(window), GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE);

    notify_searchresults_new_rows(gc, results, data);
    // The record is entered and not the window, to match the handle that the core passes to
    // close_notify.
    live_add(data);
    moxtel_auto_parent_window(window);
    gtk_widget_show_all(window);
    return data;
}

// ---- Links and closing ----

void *notify_uri(const char *uri)
{
    plat_open_uri(uri);
    return nullptr;
}

// The core's way to close a notice. The kind tells what the handle points to: a mail row's record,
// a search record, or the window itself for the other kinds.
void close_notify(CorvaxNotifyType type, void *handle)
{
    if (handle == nullptr)
        return;
    switch (type) {
    case CORVAX_NOTIFY_EMAIL:
    case CORVAX_NOTIFY_EMAILS:
        moxtel_notify_mail_close(handle);
        return;
    case CORVAX_NOTIFY_SEARCHRESULTS: {
        if (!live_take(handle))
            return;
        auto *data = static_cast<MoxtelNotifySearchResultsData *>(handle);
        // The window goes first, because its buttons still refer to the results and to the record
        // until they are destroyed.
        gtk_widget_destroy(data->window);
        corvax_notify_searchresults_free(data->results);
        g_free(data);
        return;
    }
    default:
        if (live_take(handle))
            gtk_widget_destroy(GTK_WIDGET(handle));
        return;
    }
}

void signed_off_cb(CorvaxConnection *gc, gpointer) { moxtel_notify_mail_signed_off(gc); }

// The entries are matched by position, so their order must follow the fields of CorvaxNotifyUiOps.
CorvaxNotifyUiOps ops = {
    notify_message,
    moxtel_notify_email,
    moxtel_notify_emails,
    notify_formatted,
    notify_searchresults,
    notify_searchresults_new_rows,
    notify_userinfo,
    notify_uri,
    close_notify,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

extern "C" {

CorvaxNotifyUiOps *moxtel_notify_get_ui_ops(void) { return &ops; }
// Only the address matters: it marks this module's signal connections so that they can be removed
// together.
void *moxtel_notify_get_handle(void) { return &notify_handle; }

void moxtel_notify_init(void)
{
    void *conns = corvax_connections_get_handle();
    // Registered with three string arguments, in the order notify_formatted emits them: primary,
    // secondary and message text.
    corvax_signal_register(conns, "xmpp-message-error", corvax_marshal_VOID__POINTER_POINTER_POINTER,
                           nullptr, 3, corvax_value_new(CORVAX_TYPE_STRING),
                           corvax_value_new(CORVAX_TYPE_STRING),
                           corvax_value_new(CORVAX_TYPE_STRING));
    corvax_signal_connect(conns, "signed-off", moxtel_notify_get_handle(),
                          CORVAX_CALLBACK(signed_off_cb), nullptr);
}

void moxtel_notify_uninit(void)
{
    // The sign-off handler goes first, so that no sign-off reaches the lists once they are being
    // closed.
    corvax_signals_disconnect_by_handle(moxtel_notify_get_handle());
    moxtel_notify_lists_destroy();
}

} // extern "C"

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

/* The status selector: the widget (button, popup list, message editor, animations) and what
 * choosing a status or typing a message does to the accounts through the saved statuses. */

#include "gtkstatusbox.h"

#include <glib/gi18n-lib.h>
#include <gdk/gdkkeysyms.h>

#include <cstring>
#include <string>

#include <corvax/buddyicon.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/network.h>
#include <corvax/prefs.h>
#include <corvax/request.h>
#include <corvax/savedstatus.h>
#include <corvax/signals.h>
#include <corvax/status.h>
#include <corvax/util.h>
#include <corvax/vexo.h>

#include "gtkimhtml.h"
#include "gtksavedstatuses.h"
#include "gtkstock.h"
#include "gtkutils.h"
#include "gtkutils_icons.h"

namespace {

// Shows the current status as a button with a popup list of choices, a message editor below and an
// optional buddy icon beside it. regenerate rebuilds the list's rows, and refresh redraws the
// button. Choosing a row applies it at once or opens the editor and starts a timer; when that
// ends, activate_selected hands row and message to the core, whose signals bring list and button
// up to date. A nonzero typing field means a message is being edited. While the box fills its own
// widgets it makes them insensitive, and the editing handlers then do nothing.
constexpr int kButtonMinHeight = 34;
// connecting_index runs from 0 to 30 and is appended to a stock prefix, so an icon must exist for
// each number.
constexpr int kConnectFrames = 31;
// typing_index runs from 0 to 4, used in the same way as the connecting frames.
constexpr int kTypingFrames = 5;
// Quiet time after the last edit before the message is applied without being sent.
constexpr guint kTypingSeconds = 4;

enum { PROP_0, PROP_ACCOUNT, PROP_ICON_SEL };

// The functions named destroy and finalize chain up through this, so class_init must set it first.
GtkContainerClass *parent_class = nullptr;

// ---------------------------------------------------------------------------------------------
// Helpers

gchar *text_colour(MoxtelStatusBox *box)
{
    GtkStyle *style = gtk_widget_get_style(GTK_WIDGET(box));
    // Without a style a fixed grey is used, copied so that callers can free either result.
    if (style == nullptr)
        return g_strdup("#808080");
    GdkColor c = style->text_aa[GTK_STATE_NORMAL];
    // GDK colours have 16 bits a channel and the markup needs 8, so 0x8080 becomes 80.
    return g_strdup_printf("#%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
}

// The user-settable, non-independent status types of an account, in its order.
GList *settable_types(CorvaxAccount *account)
{
    // The position in this list is also the row number in the popup, as add_account_rows adds one
    // row for each entry. The caller frees the list but not the types in it.
    GList *out = nullptr;
    for (GList *l = account != nullptr ? corvax_account_get_status_types(account) : nullptr;
         l != nullptr; l = l->next) {
        auto *t = static_cast<CorvaxStatusType *>(l->data);
        if (corvax_status_type_is_user_settable(t) && !corvax_status_type_is_independent(t))
            out = g_list_append(out, t);
    }
    return out;
}

gboolean same_message(const char *a, const char *b)
{
    // NULL and the empty string both count as no message, so switching between them is no change.
    return g_strcmp0(a != nullptr && *a != '\0' ? a : nullptr,
                     b != nullptr && *b != '\0' ? b : nullptr) == 0;
}

const char *status_message(CorvaxStatus *status)
{
    return status != nullptr ? corvax_status_get_attr_string(status, "message") : nullptr;
}

gboolean row_of_active(MoxtelStatusBox *box, GtkTreeIter *iter)
{
    // A reference turns invalid when its row is removed, for example by clearing the store; iter
    // is then not filled and must not be used.
    if (box->active_row == nullptr || !gtk_tree_row_reference_valid(box->active_row))
        return FALSE;
    GtkTreePath *path = gtk_tree_row_reference_get_path(box->active_row);
    gboolean ok = gtk_tree_model_get_iter(GTK_TREE_MODEL(box->dropdown_store), iter, path);
    gtk_tree_path_free(path);
    return ok;
}

void set_active_row(MoxtelStatusBox *box, GtkTreePath *path)
{
    // The box owns the reference, so the old one is freed before it is replaced; a NULL path
    // leaves no active row.
    if (box->active_row != nullptr)
        gtk_tree_row_reference_free(box->active_row);
    box->active_row = path != nullptr
                          ? gtk_tree_row_reference_new(GTK_TREE_MODEL(box->dropdown_store), path)
                          : nullptr;
}

void stop_typing(MoxtelStatusBox *box)
{
    // The field is both the timer's id and the sign that a message is being edited, so clearing it
    // ends that state too.
    if (box->typing != 0)
        corvax_timeout_remove(box->typing);
    box->typing = 0;
}

// ---------------------------------------------------------------------------------------------
// The message editor

void set_editor_visible(MoxtelStatusBox *box, gboolean visible)
{
    // The flag is kept apart from the widget's own state because activate_selected and update_size
    // ask it whether a message counts.
    box->imhtml_visible = visible;
    if (visible)
        gtk_widget_show_all(box->vbox);
    else
        gtk_widget_hide(box->vbox);
}

void clear_editor(MoxtelStatusBox *box)
{
    // Emptying the buffer makes it emit its change signal. Callers make the editor or the whole
    // box insensitive first, or this would count as typing.
    gtk_imhtml_delete(GTK_IMHTML(box->imhtml), nullptr, nullptr);
    gtk_imhtml_clear_formatting(GTK_IMHTML(box->imhtml));
}

// Up to four display lines of the message, as the area's requested height.
void update_size(MoxtelStatusBox *box)
{
    // A hidden editor gives up its fixed height.
    if (!box->imhtml_visible) {
        gtk_widget_set_size_request(box->vbox, -1, -1);
        return;
    }
    GtkTextView *view = GTK_TEXT_VIEW(box->imhtml);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(view);
    GtkTextIter iter;
    gtk_text_buffer_get_start_iter(buffer, &iter);
    int y = 0, h = 0;
    gtk_text_view_get_line_yrange(view, &iter, &y, &h);
    int height = h;
    int display_lines = 2;
    // The first line is in height already, and each round adds one more, so four lines are the
    // most. A message of one 16-pixel line also leaves the loop with 32: reaching the end adds a
    // line before the break.
    while (display_lines != 5) {
        if (!gtk_text_view_forward_display_line(view, &iter)) {
            height += h;
            GtkTextIter prev = iter;
            // A newline at the very end opens one more, empty line, which is counted too.
            if (gtk_text_iter_backward_char(&prev) && gtk_text_iter_get_char(&prev) == '\n')
                display_lines++;
            break;
        }
        gtk_text_view_get_line_yrange(view, &iter, &y, &h);
        height += h;
        display_lines++;
    }
    int lines = MIN(gtk_text_buffer_get_line_count(buffer), 4);
    display_lines = MIN(display_lines, 4);
    height += lines * (gtk_text_view_get_pixels_above_lines(view) +
                       gtk_text_view_get_pixels_below_lines(view));
    height += (display_lines - lines) * gtk_text_view_get_pixels_inside_wrap(view);
    gboolean interior_focus = FALSE;
    int focus_width = 0;
    gtk_widget_style_get(box->imhtml, "interior-focus", &interior_focus, "focus-line-width",
                         &focus_width, NULL);
    // The focus line is then drawn outside the text, at the top and at the bottom.
    if (!interior_focus)
        height += 2 * focus_width;
    gtk_widget_set_size_request(box->vbox, -1, height + 6);
}

// ---------------------------------------------------------------------------------------------
// The button

void refresh(MoxtelStatusBox *box)
{
    CorvaxSavedStatus *saved = corvax_savedstatus_get_current();
    // The token account stands for all active accounts when they offer the same statuses;
    // compute_token_account finds it.
    CorvaxAccount *acct = box->account != nullptr ? box->account : box->token_status_account;
    // The account's own status name is shown for a box of one account, and for a token account as
    // long as the current status is not a titled saved one.
    gboolean account_status =
        box->account != nullptr ||
        (box->token_status_account != nullptr && corvax_savedstatus_is_transient(saved));

    gchar *primary = nullptr;
    // While typing, the button names the chosen row and not the status still in force, as that
    // changes only when typing ends.
    if (box->typing != 0) {
        GtkTreeIter iter;
        // The chosen row is gone, so the button keeps its last text; nothing has been allocated
        // yet at this point.
        if (box->active_row != nullptr && !row_of_active(box, &iter))
            return;
        int type = -1;
        gpointer data = nullptr;
        // Without an active row iter was not filled, so type stays -1 and the "New status" text is
        // used.
        if (box->active_row != nullptr)
            gtk_tree_model_get(GTK_TREE_MODEL(box->dropdown_store), &iter,
                               MOXTEL_STATUS_BOX_TYPE_COLUMN, &type,
                               MOXTEL_STATUS_BOX_DATA_COLUMN, &data, -1);
        primary = type == MOXTEL_STATUS_BOX_TYPE_PRIMITIVE
                      ? g_strdup(corvax_primitive_get_name_from_type(
                            static_cast<CorvaxStatusPrimitive>(GPOINTER_TO_INT(data))))
                      : g_strdup("New status");
    } else if (account_status && acct != nullptr) {
        primary = g_strdup(corvax_status_get_name(corvax_account_get_active_status(acct)));
    } else if (corvax_savedstatus_is_transient(saved)) {
        primary = g_strdup(corvax_primitive_get_name_from_type(corvax_savedstatus_get_type(saved)));
    } else {
        // The title is free text while the cell view reads markup, so characters such as & and <
        // must be escaped.
        primary = g_markup_escape_text(corvax_savedstatus_get_title(saved), -1);
    }

    // The first case that holds wins: typing, then connecting, then a missing network, then the
    // saved message. A transient status's message is left out here, as the editor shows it.
    gchar *secondary = nullptr;
    if (box->typing != 0) {
        secondary = g_strdup(_("Typing"));
    } else if (box->connecting) {
        secondary = g_strdup(_("Connecting"));
    } else if (!box->network_available) {
        secondary = g_strdup(_("Waiting for network connection"));
    } else if (!corvax_savedstatus_is_transient(saved) &&
               corvax_savedstatus_get_message(saved) != nullptr) {
        // The button has one plain line, so tags are removed and newlines become spaces before the
        // text is escaped for markup.
        gchar *plain = corvax_markup_strip_html(corvax_savedstatus_get_message(saved));
        g_strdelimit(plain, "\n", ' ');
        secondary = g_markup_escape_text(plain, -1);
        g_free(plain);
    }

    // The order matches the texts above, so icon and text tell of the same state.
    gchar *stock = nullptr;
    if (box->typing != 0)
        stock = g_strdup_printf("%s%d", MOXTEL_STOCK_ANIMATION_TYPING_PREFIX, box->typing_index);
    else if (box->connecting)
        stock = g_strdup_printf("%s%d", MOXTEL_STOCK_ANIMATION_CONNECT_PREFIX,
                                box->connecting_index);
    else if (account_status && acct != nullptr)
        stock = g_strdup(moxtel_stock_id_from_status_primitive(corvax_status_type_get_primitive(
            corvax_status_get_type(corvax_account_get_active_status(acct)))));
    else
        stock = g_strdup(moxtel_stock_id_from_status_primitive(corvax_savedstatus_get_type(saved)));

    gchar *colour = text_colour(box);
    gchar *text;
    // A box of one account names the account first, and the secondary text, if there is one, takes
    // the place of the status name.
    if (box->account != nullptr) {
        gchar *user = g_markup_escape_text(corvax_account_get_username(box->account), -1);
        text = g_strdup_printf("%s - <span size=\"smaller\" color=\"%s\">%s</span>", user, colour,
                               secondary != nullptr ? secondary : primary);
        g_free(user);
    } else if (secondary != nullptr) {
        text = g_strdup_printf("%s<span size=\"smaller\" color=\"%s\"> - %s</span>", primary,
                               colour, secondary);
    } else {
        text = g_strdup(primary);
    }
    // Only a box of one account has a protocol emblem to show.
    GdkPixbuf *emblem =
        box->account != nullptr ? moxtel_create_vexo_icon(box->account, MOXTEL_VEXO_ICON_SMALL) : nullptr;
    gtk_list_store_set(box->store, &box->iter, MOXTEL_STATUS_BOX_ICON_STOCK_COLUMN, stock,
                       MOXTEL_STATUS_BOX_TEXT_COLUMN, text, MOXTEL_STATUS_BOX_EMBLEM_COLUMN, emblem,
                       MOXTEL_STATUS_BOX_EMBLEM_VISIBLE_COLUMN, emblem != nullptr, -1);
    // The list store has taken its own reference when the value was set, so this one is given up.
    if (emblem != nullptr)
        g_object_unref(emblem);
    // The button's store has this single row, and the cell view shows it through its path.
    GtkTreePath *path = gtk_tree_path_new_from_string("0");
    gtk_cell_view_set_displayed_row(GTK_CELL_VIEW(box->cell_view), path);
    gtk_tree_path_free(path);
    g_free(text);
    g_free(colour);
    g_free(stock);
    g_free(primary);
    g_free(secondary);
    // Done last, as the editor may have been shown, hidden or filled just before.
    update_size(box);
}

// ---------------------------------------------------------------------------------------------
// Rows

CorvaxAccount *compute_token_account()
{
    // Returns the first active account if all the others have the same protocol and the same list
    // of status types, otherwise NULL. The list is freed but the account is not owned.
    GList *active = corvax_accounts_get_all_active();
    CorvaxAccount *token = active != nullptr ? static_cast<CorvaxAccount *>(active->data) : nullptr;
    for (GList *l = active != nullptr ? active->next : nullptr; l != nullptr && token != nullptr;
         l = l->next) {
        auto *other = static_cast<CorvaxAccount *>(l->data);
        if (g_strcmp0(corvax_account_get_protocol_id(token),
                      corvax_account_get_protocol_id(other)) != 0) {
            token = nullptr;
            break;
        }
        GList *a = corvax_account_get_status_types(token);
        GList *b = corvax_account_get_status_types(other);
        // Both lists are walked in step, so the order of the types matters as well as their ids,
        // names and primitives.
        for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
            auto *ta = static_cast<CorvaxStatusType *>(a->data);
            auto *tb = static_cast<CorvaxStatusType *>(b->data);
            if (corvax_status_type_get_primitive(ta) != corvax_status_type_get_primitive(tb) ||
                g_strcmp0(corvax_status_type_get_id(ta), corvax_status_type_get_id(tb)) != 0 ||
                g_strcmp0(corvax_status_type_get_name(ta), corvax_status_type_get_name(tb)) != 0)
                break;
        }
        // Something is left over when a pair differed or when one list is longer; in both cases
        // the accounts cannot share one set of rows.
        if (a != nullptr || b != nullptr)
            token = nullptr;
    }
    g_list_free(active);
    return token;
}

void add_account_rows(MoxtelStatusBox *box, CorvaxAccount *account)
{
    // Rows are added in list order with none left out, because activate_selected turns a row
    // number back into a type of this list.
    GList *types = settable_types(account);
    for (GList *l = types; l != nullptr; l = l->next) {
        auto *t = static_cast<CorvaxStatusType *>(l->data);
        moxtel_status_box_add(box, MOXTEL_STATUS_BOX_TYPE_PRIMITIVE, nullptr,
                              corvax_status_type_get_name(t), nullptr,
                              GINT_TO_POINTER(corvax_status_type_get_primitive(t)));
    }
    g_list_free(types);
}

void show_account_status(MoxtelStatusBox *box, CorvaxStatus *status)
{
    if (status == nullptr)
        return;
    // An account without settable types has no rows, so there is nothing to point at.
    GList *types = settable_types(box->account);
    if (types == nullptr)
        return;
    const char *id = corvax_status_type_get_id(corvax_status_get_type(status));
    int index = 0;
    GList *l = types;
    for (; l != nullptr; l = l->next, index++)
        if (g_strcmp0(corvax_status_type_get_id(static_cast<CorvaxStatusType *>(l->data)), id) == 0)
            break;
    // A status whose type is not among the rows selects the last one.
    if (l == nullptr)
        index = int(g_list_length(types)) - 1;
    g_list_free(types);

    gtk_imhtml_set_editable(GTK_IMHTML(box->imhtml), TRUE);
    // Filling the editor below emits change signals; with the box insensitive the handlers ignore
    // them and no typing timer starts.
    gtk_widget_set_sensitive(GTK_WIDGET(box), FALSE);
    GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
    set_active_row(box, path);
    gtk_tree_path_free(path);
    const char *message = status_message(status);
    // No message means no editor, so the box shrinks to the button alone.
    if (message == nullptr || *message == '\0') {
        set_editor_visible(box, FALSE);
    } else {
        set_editor_visible(box, TRUE);
        clear_editor(box);
        gtk_imhtml_append_text(GTK_IMHTML(box->imhtml), message, GtkIMHtmlOptions(0));
    }
    gtk_widget_set_sensitive(GTK_WIDGET(box), TRUE);
    refresh(box);
}

void select_current(MoxtelStatusBox *box, gboolean status_changed)
{
    // A box of one account follows that account through show_account_status and not the global
    // status.
    if (box->account != nullptr)
        return;
    gtk_widget_set_sensitive(GTK_WIDGET(box), FALSE);
    CorvaxSavedStatus *saved = corvax_savedstatus_get_current();
    CorvaxStatusPrimitive primitive = corvax_savedstatus_get_type(saved);
    int index = -1;
    // Without a token account, and with a transient status that is the same for all accounts, the
    // rows are the five fixed ones of regenerate. The numbers here must follow their order: away
    // is row 1, offline row 4.
    if (box->token_status_account == nullptr && corvax_savedstatus_is_transient(saved) &&
        !corvax_savedstatus_has_substatuses(saved)) {
        switch (primitive) {
        case CORVAX_STATUS_AVAILABLE: index = 0; break;
        case CORVAX_STATUS_AWAY: index = 1; break;
        case CORVAX_STATUS_UNAVAILABLE: index = 2; break;
        case CORVAX_STATUS_INVISIBLE: index = 3; break;
        case CORVAX_STATUS_OFFLINE: index = 4; break;
        default: break;
        }
    } else {
        GtkTreeModel *model = GTK_TREE_MODEL(box->dropdown_store);
        GtkTreeIter iter;
        int i = 0;
        const char *active_name =
            box->token_status_account != nullptr
                ? corvax_status_get_name(corvax_account_get_active_status(box->token_status_account))
                : nullptr;
        // The first match ends the search; if none is found, index stays -1 and the box has no
        // active row.
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok && index < 0;
             ok = gtk_tree_model_iter_next(model, &iter), i++) {
            int type = 0;
            gpointer data = nullptr;
            gchar *text = nullptr;
            gtk_tree_model_get(model, &iter, MOXTEL_STATUS_BOX_TYPE_COLUMN, &type,
                               MOXTEL_STATUS_BOX_DATA_COLUMN, &data,
                               MOXTEL_STATUS_BOX_TEXT_COLUMN, &text, -1);
            // Several status types can share one primitive, so when the status has substatuses the
            // row's text must also equal the name of the token account's active status.
            if (box->token_status_account != nullptr && corvax_savedstatus_is_transient(saved) &&
                type == MOXTEL_STATUS_BOX_TYPE_PRIMITIVE && GPOINTER_TO_INT(data) == primitive &&
                (!corvax_savedstatus_has_substatuses(saved) || g_strcmp0(text, active_name) == 0))
                index = i;
            else if ((type == MOXTEL_STATUS_BOX_TYPE_POPULAR ||
                      type == MOXTEL_STATUS_BOX_TYPE_SAVED_POPULAR) &&
                     GPOINTER_TO_INT(data) == int(corvax_savedstatus_get_creation_time(saved)))
                index = i;
            g_free(text);
        }
    }
    GtkTreePath *path = index >= 0 ? gtk_tree_path_new_from_indices(index, -1) : nullptr;
    set_active_row(box, path);
    // The row reference does not keep the path, so it is freed here.
    if (path != nullptr)
        gtk_tree_path_free(path);

    // The editor is refilled only when the status really changed; a mere change of rows leaves a
    // message in it untouched.
    if (status_changed) {
        // buffer_changed_cb looks at the editor's own sensitivity, so the clearing and filling
        // below are not taken for typing.
        gtk_widget_set_sensitive(box->imhtml, FALSE);
        clear_editor(box);
        const char *message = corvax_savedstatus_get_message(saved);
        // Only a transient status's message can be edited in place; that of a titled status stays
        // on the button.
        if (corvax_savedstatus_is_transient(saved) && message != nullptr && *message != '\0') {
            set_editor_visible(box, TRUE);
            gtk_imhtml_append_text(GTK_IMHTML(box->imhtml), message, GtkIMHtmlOptions(0));
        } else {
            set_editor_visible(box, FALSE);
        }
        gtk_widget_set_sensitive(box->imhtml, TRUE);
        update_size(box);
    }
    // Given back last, so everything above ran while the handlers were silenced.
    gtk_widget_set_sensitive(GTK_WIDGET(box), TRUE);
}

void regenerate(MoxtelStatusBox *box, gboolean status_changed)
{
    // The view is detached, so it does not follow each row while the list is emptied and filled.
    gtk_tree_view_set_model(GTK_TREE_VIEW(box->tree_view), nullptr);
    // The old row is about to vanish, and the selection is made anew below.
    set_active_row(box, nullptr);
    gtk_list_store_clear(box->dropdown_store);
    if (box->account != nullptr) {
        add_account_rows(box, box->account);
    } else if (box->token_status_account != nullptr) {
        add_account_rows(box, box->token_status_account);
    } else {
        // select_current relies on this order for its row numbers. The titles are only marked for
        // translation here and translated when the rows are added.
        const struct {
            const char *title;
            CorvaxStatusPrimitive primitive;
        } fixed[] = {{N_("Available"), CORVAX_STATUS_AVAILABLE},
                     {N_("Away"), CORVAX_STATUS_AWAY},
                     {N_("Do not disturb"), CORVAX_STATUS_UNAVAILABLE},
                     {N_("Invisible"), CORVAX_STATUS_INVISIBLE},
                     {N_("Offline"), CORVAX_STATUS_OFFLINE}};
        for (const auto &f : fixed)
            moxtel_status_box_add(box, MOXTEL_STATUS_BOX_TYPE_PRIMITIVE, nullptr, _(f.title),
                                  nullptr, GINT_TO_POINTER(f.primitive));
    }
    if (box->account != nullptr) {
        // This also refreshes the button, which the other branch has to do itself.
        show_account_status(box, corvax_account_get_active_status(box->account));
    } else {
        select_current(box, status_changed);
        refresh(box);
    }
    gtk_tree_view_set_model(GTK_TREE_VIEW(box->tree_view), GTK_TREE_MODEL(box->dropdown_store));
    // Changing the model resets the search column, so it is set again.
    gtk_tree_view_set_search_column(GTK_TREE_VIEW(box->tree_view), MOXTEL_STATUS_BOX_TEXT_COLUMN);
}

// ---------------------------------------------------------------------------------------------
// Activation

void activate_selected(MoxtelStatusBox *box)
{
    // Applies the active row together with the editor's message. It returns early without an
    // active row or when nothing would change, so it may be called after each end of typing.
    GtkTreeIter iter;
    if (!row_of_active(box, &iter))
        return;
    int type = 0;
    gpointer data = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(box->dropdown_store), &iter, MOXTEL_STATUS_BOX_TYPE_COLUMN,
                       &type, MOXTEL_STATUS_BOX_DATA_COLUMN, &data, -1);
    // The other row types are handled by choose_row and take no message from the editor.
    if (type != MOXTEL_STATUS_BOX_TYPE_PRIMITIVE)
        return;
    gchar *message = box->imhtml_visible ? gtk_imhtml_get_markup(GTK_IMHTML(box->imhtml)) : nullptr;
    // Empty markup is turned into NULL, so the code below has a single form for no message.
    if (message != nullptr && *message == '\0') {
        g_free(message);
        message = nullptr;
    }
    if (message == nullptr)
        set_editor_visible(box, FALSE);
    GtkTreePath *path = gtk_tree_row_reference_get_path(box->active_row);
    int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    auto primitive = static_cast<CorvaxStatusPrimitive>(GPOINTER_TO_INT(data));
    CorvaxSavedStatus *current = corvax_savedstatus_get_current();

    if (box->account != nullptr) {
        GList *types = settable_types(box->account);
        // choose_row stored the chosen row's number under this key; a key that was not set reads
        // as 0.
        int active = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(box), "active"));
        auto *t = static_cast<CorvaxStatusType *>(g_list_nth_data(types, guint(active)));
        g_list_free(types);
        if (t != nullptr) {
            CorvaxStatus *status = corvax_account_get_active_status(box->account);
            // The account is told only of a real change in type or message, so confirming the same
            // status sends nothing.
            if (g_strcmp0(corvax_status_type_get_id(t), corvax_status_get_id(status)) != 0 ||
                !same_message(message, status_message(status))) {
                if (message != nullptr)
                    corvax_account_set_status(box->account, corvax_status_type_get_id(t), TRUE,
                                              "message", message, NULL);
                else
                    corvax_account_set_status(box->account, corvax_status_type_get_id(t), TRUE,
                                              NULL);
                // A transient global status also remembers what this account now shows; a titled
                // saved status is left as the member saved it.
                if (corvax_savedstatus_is_transient(current))
                    corvax_savedstatus_set_substatus(current, box->account, t, message);
            }
        }
        g_free(message);
        return;
    }

    CorvaxAccount *token = box->token_status_account;
    CorvaxStatusType *chosen = nullptr;
    // With a token account the row stands for one exact status type and not only for a primitive,
    // so the type is looked up by row number.
    if (token != nullptr) {
        GList *types = settable_types(token);
        chosen = static_cast<CorvaxStatusType *>(g_list_nth_data(types, guint(index)));
        g_list_free(types);
        CorvaxStatus *status = corvax_account_get_active_status(token);
        // Nothing is done when type, message and primitive agree and the current status is already
        // a transient one with substatuses.
        if (chosen != nullptr &&
            g_strcmp0(corvax_status_type_get_id(chosen), corvax_status_get_id(status)) == 0 &&
            same_message(message, status_message(status)) &&
            corvax_savedstatus_get_type(current) == primitive &&
            corvax_savedstatus_is_transient(current) && corvax_savedstatus_has_substatuses(current)) {
            g_free(message);
            return;
        }
    } else if (corvax_savedstatus_get_type(current) == primitive &&
               !corvax_savedstatus_has_substatuses(current) &&
               same_message(corvax_savedstatus_get_message(current), message)) {
        g_free(message);
        return;
    }

    CorvaxSavedStatus *use = nullptr;
    GList *active = corvax_accounts_get_all_active();
    // A transient status that already says the same is used again, so repeated choices do not pile
    // up new ones.
    if (token != nullptr && chosen != nullptr) {
        for (GList *l = corvax_savedstatuses_get_all(); l != nullptr && use == nullptr;
             l = l->next) {
            auto *s = static_cast<CorvaxSavedStatus *>(l->data);
            if (corvax_savedstatus_get_type(s) != primitive || !corvax_savedstatus_is_transient(s) ||
                !corvax_savedstatus_has_substatuses(s) ||
                !same_message(corvax_savedstatus_get_message(s), message))
                continue;
            // One active account with the chosen type is enough for a match, since the token
            // account stands for them all.
            for (GList *a = active; a != nullptr; a = a->next) {
                CorvaxSavedStatusSub *sub =
                    corvax_savedstatus_get_substatus(s, static_cast<CorvaxAccount *>(a->data));
                if (sub != nullptr &&
                    g_strcmp0(corvax_status_type_get_id(corvax_savedstatus_substatus_get_type(sub)),
                              corvax_status_type_get_id(chosen)) == 0) {
                    use = s;
                    break;
                }
            }
        }
    } else if (token == nullptr) {
        use = corvax_savedstatus_find_transient_by_type_and_message(primitive, message);
    }
    // A status without a title is made, and with a token account each active account gets the
    // chosen type and message in it.
    if (use == nullptr) {
        use = corvax_savedstatus_new(nullptr, primitive);
        corvax_savedstatus_set_message(use, message);
        if (token != nullptr && chosen != nullptr)
            for (GList *a = active; a != nullptr; a = a->next)
                corvax_savedstatus_set_substatus(use, static_cast<CorvaxAccount *>(a->data),
                                                 chosen, message);
    }
    // Freed before the activation, as neither the list nor the message is needed any more.
    g_list_free(active);
    g_free(message);
    corvax_savedstatus_activate(use);
}

// The member is done with the message: the chosen status takes it.
void end_typing(MoxtelStatusBox *box)
{
    gtk_imhtml_set_editable(GTK_IMHTML(box->imhtml), TRUE);
    // Only the id is cleared: the caller has either stopped the timer or is the timer itself. This
    // comes before the activation, so a refresh caused by it no longer shows "Typing".
    box->typing = 0;
    activate_selected(box);
    refresh(box);
}

gboolean typing_timeout_cb(gpointer p)
{
    auto *box = MOXTEL_STATUS_BOX(p);
    // A cleared field means the edit was already ended, so the row of the current status is just
    // selected again.
    if (box->typing == 0)
        select_current(box, FALSE);
    else
        end_typing(box); // the timer ends with this call
    // One shot: the next edit adds a new timer.
    return FALSE;
}

void start_typing_timer(MoxtelStatusBox *box)
{
    // Dropping the old timer makes the delay count from the last edit and not from the first.
    stop_typing(box);
    box->typing = corvax_timeout_add_seconds(kTypingSeconds, typing_timeout_cb, box);
}

void advance_typing(MoxtelStatusBox *box)
{
    // Goes 0, 1, 2, 3, 4 and back to 0.
    box->typing_index = (box->typing_index + 1) % kTypingFrames;
}

gboolean wants_message(MoxtelStatusBox *box, CorvaxStatusPrimitive primitive)
{
    // An account takes a message if its type for this primitive exists and has an attribute named
    // "message".
    auto takes = [primitive](CorvaxAccount *a) {
        CorvaxStatusType *t = corvax_account_get_status_type_with_primitive(a, primitive);
        return t != nullptr && corvax_status_type_get_attr(t, "message") != nullptr;
    };
    if (box->account != nullptr)
        return takes(box->account);
    GList *active = corvax_accounts_get_all_active();
    gboolean wanted = FALSE;
    // One active account that takes a message is enough, and the search stops there. With no
    // active account the answer is no and the status is applied at once.
    for (GList *l = active; l != nullptr && !wanted; l = l->next)
        wanted = takes(static_cast<CorvaxAccount *>(l->data));
    g_list_free(active);
    return wanted;
}

void popdown(MoxtelStatusBox *box)
{
    // Undoes popup: the window is hidden, the button is released and the GTK grab goes, or the
    // rest of the program would get no input.
    gtk_widget_hide(box->popup_window);
    box->popup_in_progress = FALSE;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box->toggle_button), FALSE);
    gtk_grab_remove(box->popup_window);
}

// A transient current status pre-fills the editor; "available" is offered as away, since a
// custom status is mostly a message for being away.
void open_editor_for_current()
{
    CorvaxSavedStatus *saved = corvax_savedstatus_get_current();
    // A titled saved status is not offered for changing; the editor opens empty instead.
    if (!corvax_savedstatus_is_transient(saved)) {
        moxtel_status_editor_show(FALSE, nullptr);
        return;
    }
    if (corvax_savedstatus_get_type(saved) == CORVAX_STATUS_AVAILABLE) {
        const char *message = corvax_savedstatus_get_message(saved);
        CorvaxSavedStatus *away =
            corvax_savedstatus_find_transient_by_type_and_message(CORVAX_STATUS_AWAY, message);
        // An away status with the same message is looked for first, so opening the editor twice
        // does not make two.
        if (away == nullptr) {
            away = corvax_savedstatus_new(nullptr, CORVAX_STATUS_AWAY);
            corvax_savedstatus_set_message(away, message);
        }
        saved = away;
    }
    moxtel_status_editor_show(FALSE, saved);
}

void choose_row(MoxtelStatusBox *box, GtkTreePath *path)
{
    // Done before the popup closes and before any early return, so that the button and
    // activate_selected work with the new row.
    set_active_row(box, path);
    popdown(box);
    // Kept on the object for activate_selected, which uses it for a box of one account.
    g_object_set_data(G_OBJECT(box), "active",
                      GINT_TO_POINTER(gtk_tree_path_get_indices(path)[0]));
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(GTK_TREE_MODEL(box->dropdown_store), &iter, path))
        return;
    int type = 0;
    gpointer data = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(box->dropdown_store), &iter, MOXTEL_STATUS_BOX_TYPE_COLUMN,
                       &type, MOXTEL_STATUS_BOX_DATA_COLUMN, &data, -1);
    // A message still being typed for the row before must not be applied to this one by its timer.
    stop_typing(box);
    // An insensitive box changes no status; only the button is drawn again.
    gboolean sensitive = gtk_widget_is_sensitive(GTK_WIDGET(box));
    if (sensitive && (type == MOXTEL_STATUS_BOX_TYPE_POPULAR ||
                      type == MOXTEL_STATUS_BOX_TYPE_SAVED_POPULAR)) {
        // The row holds the creation time, which identifies a saved status without keeping a
        // pointer to it.
        CorvaxSavedStatus *saved =
            corvax_savedstatus_find_by_creation_time(time_t(GPOINTER_TO_INT(data)));
        g_return_if_fail(saved != NULL);
        corvax_savedstatus_activate(saved);
        return;
    }
    if (sensitive && (type == MOXTEL_STATUS_BOX_TYPE_CUSTOM || type == MOXTEL_STATUS_BOX_TYPE_SAVED)) {
        if (type == MOXTEL_STATUS_BOX_TYPE_CUSTOM)
            open_editor_for_current();
        else
            moxtel_status_window_show();
        // The windows decide the status; until then the box shows the current one.
        select_current(box, FALSE);
        refresh(box);
        return;
    }
    if (sensitive) {
        // The status is not applied yet: the member gets time for a message, and the timer applies
        // the row even if nothing is typed.
        if (wants_message(box, static_cast<CorvaxStatusPrimitive>(GPOINTER_TO_INT(data)))) {
            set_editor_visible(box, TRUE);
            start_typing_timer(box);
            gtk_widget_grab_focus(box->imhtml);
            gtk_imhtml_set_editable(GTK_IMHTML(box->imhtml), TRUE);
            GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(box->imhtml));
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(buffer, &start, &end);
            // With all text selected, the first key replaces the old message, while leaving it
            // alone keeps it.
            gtk_text_buffer_select_range(buffer, &start, &end);
        } else {
            set_editor_visible(box, FALSE);
            // No account could take a message, so there is nothing to wait for.
            activate_selected(box);
        }
    }
    refresh(box);
}

// ---------------------------------------------------------------------------------------------
// Deleting a saved status from the list

void delete_confirmed_cb(gpointer p, int)
{
    // The status is looked up again by its creation time, since it may have been deleted or made
    // current while the question was open.
    CorvaxSavedStatus *saved = corvax_savedstatus_find_by_creation_time(time_t(GPOINTER_TO_INT(p)));
    if (saved != nullptr && saved != corvax_savedstatus_get_current())
        corvax_savedstatus_delete_by_status(saved);
}

void ask_delete(MoxtelStatusBox *box)
{
    GtkTreeIter iter;
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(box->tree_view));
    if (!gtk_tree_selection_get_selected(sel, nullptr, &iter))
        return;
    GtkTreeIter active;
    // The row the box is set to cannot be deleted, so a matching path ends the call without a
    // question.
    if (row_of_active(box, &active)) {
        GtkTreePath *a = gtk_tree_model_get_path(GTK_TREE_MODEL(box->dropdown_store), &active);
        GtkTreePath *b = gtk_tree_model_get_path(GTK_TREE_MODEL(box->dropdown_store), &iter);
        gboolean same = gtk_tree_path_compare(a, b) == 0;
        gtk_tree_path_free(a);
        gtk_tree_path_free(b);
        if (same)
            return;
    }
    int type = 0;
    gpointer data = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(box->dropdown_store), &iter, MOXTEL_STATUS_BOX_TYPE_COLUMN,
                       &type, MOXTEL_STATUS_BOX_DATA_COLUMN, &data, -1);
    // Only rows of saved statuses hold a creation time.
    if (type != MOXTEL_STATUS_BOX_TYPE_POPULAR && type != MOXTEL_STATUS_BOX_TYPE_SAVED_POPULAR)
        return;
    CorvaxSavedStatus *saved = corvax_savedstatus_find_by_creation_time(time_t(GPOINTER_TO_INT(data)));
    g_return_if_fail(saved != NULL);
    // The status in force is kept even if another row is the active one.
    if (saved == corvax_savedstatus_get_current())
        return;
    const char *title = corvax_savedstatus_get_title(saved);
    gchar *question = g_strdup_printf(_("Are you sure you want to delete %s?"),
                                      title != nullptr ? title : "");
    // The creation time in data goes to the callback and not the pointer, which could be stale
    // when the answer comes.
    corvax_request_action(saved, nullptr, question, nullptr, 0, nullptr, nullptr, nullptr, data, 2,
                          _("Delete"), G_CALLBACK(delete_confirmed_cb), _("Cancel"), nullptr);
    g_free(question);
    // The popup holds the pointer and the keyboard, so it must close for the question to be
    // answered.
    popdown(box);
}

// ---------------------------------------------------------------------------------------------
// The popup

void popup(MoxtelStatusBox *box)
{
    GtkWidget *widget = GTK_WIDGET(box);
    int x = 0, y = 0;
    // The box has no window of its own, so the origin is that of its parent's window and the
    // allocation gives the place inside it.
    gdk_window_get_origin(widget->window, &x, &y);
    x += widget->allocation.x;
    y += widget->allocation.y;
    int width = widget->allocation.width;

    // Scroll bars are switched off first, so that the request tells the list's natural size and no
    // bar from the last time is counted.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(box->scrolled_window), GTK_POLICY_NEVER,
                                   GTK_POLICY_NEVER);
    GtkRequisition req;
    gtk_widget_size_request(box->popup_frame, &req);
    // A list wider than the box gets a horizontal bar and is measured again, as the bar adds to
    // the height.
    if (req.width > width) {
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(box->scrolled_window),
                                       GTK_POLICY_ALWAYS, GTK_POLICY_NEVER);
        gtk_widget_size_request(box->popup_frame, &req);
    }
    GdkScreen *screen = gtk_widget_get_screen(widget);
    GdkRectangle monitor;
    gdk_screen_get_monitor_geometry(screen, gdk_screen_get_monitor_at_window(screen, widget->window),
                                    &monitor);
    // The popup is moved sideways to stay on the monitor that shows the box.
    if (x < monitor.x)
        x = monitor.x;
    else if (x + width > monitor.x + monitor.width)
        x = monitor.x + monitor.width - width;
    // The list goes below if it fits, else above, else to the larger side, cut to the room there.
    // On a monitor 1080 high with the button at 1000 and 34 high, 46 remain below, so a list of
    // 150 opens above at 850.
    int button_h = box->toggle_button->allocation.height;
    int below = monitor.y + monitor.height - (y + button_h);
    int above = y - monitor.y;
    int height = req.height;
    if (height <= below) {
        y += button_h;
    } else if (height <= above) {
        y -= height;
    } else if (below > above) {
        height = below;
        y += button_h;
    } else {
        height = above;
        y = monitor.y;
    }
    // The list was cut, so its last rows can be reached only with a vertical bar.
    if (height < req.height)
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(box->scrolled_window),
                                       req.width > width ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER,
                                       GTK_POLICY_ALWAYS);
    gtk_widget_set_size_request(box->popup_window, width, height);
    gtk_window_move(GTK_WINDOW(box->popup_window), x, y);
    GtkWidget *toplevel = gtk_widget_get_toplevel(widget);
    // Ties the popup to the main window, so the window manager keeps it above.
    if (GTK_IS_WINDOW(toplevel))
        gtk_window_set_transient_for(GTK_WINDOW(box->popup_window), GTK_WINDOW(toplevel));
    // The window must be on screen before the grabs, as a grab on an unmapped window fails.
    gtk_widget_show(box->popup_window);
    gtk_widget_grab_focus(box->tree_view);

    GdkWindow *win = box->popup_window->window;
    // The grab sends clicks outside the program to the popup too, which popup_release_cb takes as
    // a wish to close. If it fails, the popup is hidden again, since a click elsewhere could not
    // dismiss it.
    if (gdk_pointer_grab(win, TRUE,
                         GdkEventMask(GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_POINTER_MOTION_MASK),
                         nullptr, nullptr, GDK_CURRENT_TIME) != GDK_GRAB_SUCCESS) {
        gtk_widget_hide(box->popup_window);
        return;
    }
    if (gdk_keyboard_grab(win, TRUE, GDK_CURRENT_TIME) != GDK_GRAB_SUCCESS) {
        // The pointer grab is already held here and would lock the screen's input if it were not
        // released.
        gdk_display_pointer_ungrab(gdk_drawable_get_display(win), GDK_CURRENT_TIME);
        gtk_widget_hide(box->popup_window);
        return;
    }
    gtk_grab_add(box->popup_window);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box->toggle_button), TRUE);
    GtkTreeIter iter;
    // Starts the cursor on the row in force, so the arrow keys move from there.
    if (row_of_active(box, &iter)) {
        GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(box->dropdown_store), &iter);
        gtk_tree_view_set_cursor(GTK_TREE_VIEW(box->tree_view), path, nullptr, FALSE);
        gtk_tree_path_free(path);
    }
}

gboolean toggle_press_cb(GtkWidget *, GdkEventButton *, MoxtelStatusBox *box)
{
    // popup_in_progress is not set here: the release of this same click reaches popup_release_cb
    // over the button, which sets it and so tells the opening click from a closing one.
    if (box->popup_in_progress)
        popdown(box);
    else
        popup(box);
    // The toggle button must not handle the press itself, as popup and popdown set its state.
    return TRUE;
}

gboolean toggle_key_cb(GtkWidget *, GdkEventKey *event, MoxtelStatusBox *box)
{
    switch (event->keyval) {
    case GDK_space:
    case GDK_Return:
    case GDK_KP_Space:
    case GDK_KP_Enter:
        if (box->popup_in_progress) {
            popdown(box);
        } else {
            popup(box);
            // No mouse release follows a key press, so the flag that popup_release_cb would set is
            // set here.
            box->popup_in_progress = TRUE;
        }
        return TRUE;
    default:
        return FALSE;
    }
}

gboolean box_scroll_cb(GtkWidget *, GdkEventScroll *, MoxtelStatusBox *box)
{
    // Scrolling over the button does not change the status by itself; it opens the list.
    popup(box);
    return TRUE;
}

gboolean imhtml_scroll_cb(GtkWidget *w, GdkEventScroll *event, MoxtelStatusBox *)
{
    // The wheel moves the small editor by pages, and returning TRUE keeps the normal scrolling
    // from adding to it.
    g_signal_emit_by_name(w, "scroll-child",
                          event->direction == GDK_SCROLL_UP ? GTK_SCROLL_PAGE_BACKWARD
                                                            : GTK_SCROLL_PAGE_FORWARD,
                          FALSE);
    return TRUE;
}

// Whether the event's pointer lies inside the widget's window area.
gboolean over(GtkWidget *widget, GdkEventButton *event)
{
    if (widget->window == nullptr)
        return FALSE;
    int ox = 0, oy = 0;
    gdk_window_get_origin(widget->window, &ox, &oy);
    // Root coordinates are made relative to the widget. One without a window shares its parent's,
    // so its place in there is taken off too.
    int x = int(event->x_root) - ox - (GTK_WIDGET_NO_WINDOW(widget) ? widget->allocation.x : 0);
    int y = int(event->y_root) - oy - (GTK_WIDGET_NO_WINDOW(widget) ? widget->allocation.y : 0);
    // The right and lower edges are outside: in a width of 100 the last column inside is 99.
    return x >= 0 && y >= 0 && x < widget->allocation.width && y < widget->allocation.height;
}

gboolean popup_release_cb(GtkWidget *, GdkEventButton *event, MoxtelStatusBox *box)
{
    if (over(box->tree_view, event)) {
        GtkTreeView *tv = GTK_TREE_VIEW(box->tree_view);
        int bx = 0, by = 0;
        // Rows live in the tree view's inner window, so the position is worked out anew against
        // that origin.
        GdkWindow *bin = gtk_tree_view_get_bin_window(tv);
        int ox = 0, oy = 0;
        gdk_window_get_origin(bin, &ox, &oy);
        bx = int(event->x_root) - ox;
        by = int(event->y_root) - oy;
        GtkTreePath *path = nullptr;
        // A release over the list but below its last row finds no path and leaves the popup open.
        if (gtk_tree_view_get_path_at_pos(tv, bx, by, &path, nullptr, nullptr, nullptr)) {
            choose_row(box, path);
            gtk_tree_path_free(path);
        }
        return TRUE;
    }
    if (over(box->toggle_button, event)) {
        // The flag is already set, so this release belongs to a second click on the button, which
        // closes the list.
        if (box->popup_in_progress &&
            gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box->toggle_button))) {
            popdown(box);
            return TRUE;
        }
        // The release of the click that opened the list: from now on the popup takes keys and the
        // next click closes it.
        box->popup_in_progress = TRUE;
        return FALSE;
    }
    // Released outside both the list and the button: closed with no choice made.
    popdown(box);
    return TRUE;
}

gboolean popup_key_cb(GtkWidget *, GdkEventKey *event, MoxtelStatusBox *box)
{
    // Keys are passed on until the opening click is finished.
    if (!box->popup_in_progress)
        return FALSE;
    if (event->keyval == GDK_Escape) {
        popdown(box);
        return TRUE;
    }
    if (event->keyval == GDK_Return || event->keyval == GDK_KP_Enter) {
        GtkTreeIter iter;
        GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(box->tree_view));
        // Without a selected row Enter does nothing, but it is still taken.
        if (gtk_tree_selection_get_selected(sel, nullptr, &iter)) {
            GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(box->dropdown_store), &iter);
            choose_row(box, path);
            gtk_tree_path_free(path);
        }
        return TRUE;
    }
    if (event->keyval == GDK_Delete) {
        ask_delete(box);
        return TRUE;
    }
    // Other keys go on to the list, for moving and for search.
    return FALSE;
}

gboolean separator_func(GtkTreeModel *model, GtkTreeIter *iter, gpointer)
{
    int type = 0;
    gtk_tree_model_get(model, iter, MOXTEL_STATUS_BOX_TYPE_COLUMN, &type, -1);
    // Rows made by moxtel_status_box_add_separator are drawn as lines and cannot be chosen.
    return type == MOXTEL_STATUS_BOX_TYPE_SEPARATOR;
}

// ---------------------------------------------------------------------------------------------
// The editor's handlers

void changed_step(MoxtelStatusBox *box)
{
    // An insensitive box is filling itself, which is no edit by the member.
    if (!gtk_widget_is_sensitive(GTK_WIDGET(box)))
        return;
    // The first edit starts the animation where it stands; only later ones move it on.
    if (box->typing != 0)
        advance_typing(box);
    start_typing_timer(box);
    refresh(box);
}

void buffer_changed_cb(GtkTextBuffer *, MoxtelStatusBox *box)
{
    if (!gtk_widget_is_sensitive(box->imhtml))
        return; // the box fills the editor itself
    changed_step(box);
}

// Switching a format counts as an edit, although the text stays the same.
void format_toggle_cb(GtkWidget *, int, MoxtelStatusBox *box) { changed_step(box); }

void move_cursor_cb(GtkWidget *, GtkMovementStep, int, gboolean, MoxtelStatusBox *box)
{
    if (box->typing != 0)
        changed_step(box);
}

void message_send_cb(GtkWidget *, MoxtelStatusBox *box)
{
    // Sending without an edit has nothing to apply, so the box goes back to the row of the current
    // status.
    if (box->typing == 0) {
        select_current(box, FALSE);
        return;
    }
    // end_typing only clears the id, so the timer must be removed first or it would fire later.
    stop_typing(box);
    end_typing(box);
}

gboolean imhtml_key_cb(GtkWidget *, GdkEventKey *event, MoxtelStatusBox *box)
{
    // Tab leaves the editor for the next widget, or with Shift for the one before, and does not
    // put a tab into the message.
    if (event->keyval == GDK_Tab || event->keyval == GDK_KP_Tab ||
        event->keyval == GDK_ISO_Left_Tab) {
        GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(box));
        g_signal_emit_by_name(top, "move-focus",
                              (event->state & GDK_SHIFT_MASK) ? GTK_DIR_TAB_BACKWARD
                                                              : GTK_DIR_TAB_FORWARD);
        return TRUE;
    }
    if (box->typing == 0)
        return FALSE;
    // Gives up the edit: the timer goes first, so that it cannot apply the text, and then the
    // message in force is put back.
    if (event->keyval == GDK_Escape) {
        stop_typing(box);
        gtk_imhtml_set_editable(GTK_IMHTML(box->imhtml), TRUE);
        if (box->account != nullptr) {
            show_account_status(box, corvax_account_get_active_status(box->account));
        } else {
            select_current(box, TRUE);
            refresh(box);
        }
        return TRUE;
    }
    // Any other key while typing counts as activity and restarts the delay, even if it changes no
    // text. FALSE lets the editor handle the key.
    advance_typing(box);
    refresh(box);
    start_typing_timer(box);
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// The core's signals

void savedstatus_changed_cb(CorvaxSavedStatus *, CorvaxSavedStatus *, MoxtelStatusBox *box)
{
    // TRUE refills the editor, as its message belonged to the status before.
    regenerate(box, TRUE);
}

void savedstatus_updated_cb(CorvaxSavedStatus *saved, MoxtelStatusBox *box)
{
    // The rows are rebuilt each time, but the editor is refilled only if the current status is the
    // one concerned.
    regenerate(box, saved == corvax_savedstatus_get_current());
}

void account_enabled_cb(CorvaxAccount *, MoxtelStatusBox *box)
{
    // The rows of a box of one account do not depend on which accounts are enabled.
    if (box->account != nullptr)
        return;
    CorvaxAccount *token = compute_token_account();
    // The rows differ only with the token account, so enabling another account of the same kind
    // rebuilds nothing.
    if (token != box->token_status_account) {
        box->token_status_account = token;
        regenerate(box, TRUE);
    }
}

void account_status_changed_cb(CorvaxAccount *account, CorvaxStatus *, CorvaxStatus *now,
                               MoxtelStatusBox *box)
{
    // Changes of accounts that this box neither belongs to nor uses as its token are ignored.
    if (account == box->account) {
        show_account_status(box, now);
    } else if (account == box->token_status_account) {
        select_current(box, TRUE);
        refresh(box);
    }
}

// ---------------------------------------------------------------------------------------------
// The buddy-icon box

constexpr const char *kBuddyIconPref = "/moxtel/accounts/buddyicon";
// Buddy icons are small; an outside link offering more is refused.
constexpr gssize kFetchedIconMaxBytes = 1024 * 1024;

// The account's protocol when it takes buddy icons, else NULL.
CorvaxPlugin *icon_protocol(CorvaxAccount *account)
{
    // The test for an icon format is what marks a protocol as taking icons; callers skip the
    // account on NULL.
    CorvaxPlugin *plugin = corvax_find_vexo(corvax_account_get_protocol_id(account));
    if (plugin == nullptr)
        return nullptr;
    CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(plugin);
    return info != nullptr && info->icon_spec.format != nullptr ? plugin : nullptr;
}

void scale_to_side(GdkPixbufLoader *loader, int width, int height, gpointer side_p)
{
    const int side = GPOINTER_TO_INT(side_p);
    // Checked as soon as the size is known and before the pixels are decoded, so a small file
    // claiming a huge picture takes no huge memory.
    if (width <= 0 || height <= 0 || width > MOXTEL_PICTURE_MAX_SIDE || height > MOXTEL_PICTURE_MAX_SIDE) {
        gdk_pixbuf_loader_set_size(loader, 0, 0); // refused
        return;
    }
    // The longer side becomes the wanted one and the other follows: for a side of 32, a picture of
    // 100 by 50 becomes 32 by 16. MAX keeps very flat pictures at least one pixel high.
    if (width >= height)
        gdk_pixbuf_loader_set_size(loader, side, MAX(1, height * side / width));
    else
        gdk_pixbuf_loader_set_size(loader, MAX(1, width * side / height), side);
}

GdkPixbuf *decode_icon(CorvaxStoredImage *img)
{
    int side = 0, h = 0;
    // An unregistered size name leaves no size to read, so 32 is used.
    if (!gtk_icon_size_lookup(gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_MEDIUM), &side, &h))
        side = 32;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(scale_to_side), GINT_TO_POINTER(side));
    gboolean ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar *>(corvax_imgstore_get_data(img)),
                                          corvax_imgstore_get_size(img), nullptr);
    // Close is called first in this expression, so it runs even after a failed write; a loader
    // must be closed before it is released.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf *decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    GdkPixbuf *out = nullptr;
    // The loader owns what it decoded, so the pixels are copied into a picture of our own that has
    // an alpha channel whatever the source had.
    if (decoded != nullptr && gdk_pixbuf_get_width(decoded) > 0) {
        out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, gdk_pixbuf_get_width(decoded),
                             gdk_pixbuf_get_height(decoded));
        // New pixel memory is not cleared, so it is made fully transparent before the copy.
        gdk_pixbuf_fill(out, 0);
        gdk_pixbuf_copy_area(decoded, 0, 0, gdk_pixbuf_get_width(decoded), gdk_pixbuf_get_height(decoded),
                             out, 0, 0);
    }
    g_object_unref(loader);
    return out;
}

GdkPixbuf *brightened(GdkPixbuf *src)
{
    GdkPixbuf *out = gdk_pixbuf_copy(src);
    const int channels = gdk_pixbuf_get_n_channels(out), stride = gdk_pixbuf_get_rowstride(out);
    guchar *pixels = gdk_pixbuf_get_pixels(out);
    for (int y = 0; y < gdk_pixbuf_get_height(out); y++)
        for (int x = 0; x < gdk_pixbuf_get_width(out); x++) {
            // Rows may be padded, so the offset uses the stride and not the width times the
            // channels.
            guchar *p = pixels + y * stride + x * channels;
            // Only the three colours are raised, and the alpha stays. 240 + 32 would not fit into
            // a byte and is held at 255.
            for (int c = 0; c < 3; c++)
                p[c] = guchar(MIN(255, p[c] + 32));
        }
    return out;
}

// The picture file in the image store, or NULL (quietly for a file that is gone).
CorvaxStoredImage *load_picture_file(const char *file)
{
    // A missing file is ruled out beforehand, so the image store has no reason to complain about
    // it.
    if (file == nullptr || *file == '\0' || !g_file_test(file, G_FILE_TEST_IS_REGULAR))
        return nullptr;
    return corvax_imgstore_new_from_file(file);
}

void draw_icon(MoxtelStatusBox *box)
{
    // Before the first allocation the size is 0 and nothing is drawn; size_allocate calls again
    // once it knows the side.
    if (box->icon_box == nullptr || box->icon_size <= 0)
        return;
    // The box owns both pictures, so the old ones are released before new ones are made.
    g_clear_object(&box->buddy_icon);
    g_clear_object(&box->buddy_icon_hover);
    GdkPixbuf *drawn = box->buddy_icon_img != nullptr ? decode_icon(box->buddy_icon_img) : nullptr;
    // An opaque picture gets round corners and the button frame behind it.
    box->icon_opaque = drawn != nullptr && moxtel_gdk_pixbuf_is_opaque(drawn);
    if (box->icon_opaque)
        moxtel_gdk_pixbuf_make_round(drawn);
    // Without an icon, or with one that cannot be decoded, a stock picture invites the member to
    // choose.
    if (drawn == nullptr)
        drawn = gtk_widget_render_icon(GTK_WIDGET(box), MOXTEL_STOCK_TOOLBAR_SELECT_AVATAR,
                                       gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_SMALL), "moxtel-status-box");
    box->buddy_icon = drawn;
    if (drawn != nullptr)
        box->buddy_icon_hover = brightened(drawn);
    // The image widget keeps its own reference; the box keeps the plain and the bright picture for
    // icon_enter_cb and icon_leave_cb.
    gtk_image_set_from_pixbuf(GTK_IMAGE(box->icon), box->buddy_icon);
    gtk_widget_queue_resize(GTK_WIDGET(box));
}

// Sets the account's own icon from the file (NULL: none); the icon is left as it was when the
// file gives no picture the protocol takes.
CorvaxStoredImage *set_account_icon_from_file(CorvaxAccount *account, CorvaxPlugin *plugin, const char *file,
                                              gboolean *changed)
{
    size_t len = 0;
    // A NULL file is a wish to remove the icon and counts as a change, while a file that cannot be
    // converted does not.
    gpointer data = file != nullptr ? moxtel_convert_buddy_icon(plugin, file, &len) : nullptr;
    *changed = file == nullptr || data != nullptr;
    if (!*changed)
        return nullptr;
    CorvaxStoredImage *img = corvax_buddy_icons_set_account_icon(account, static_cast<guchar *>(data), len);
    corvax_account_set_buddy_icon_path(account, file);
    return img;
}

void set_icon_from_file(MoxtelStatusBox *box, const char *file)
{
    // An empty path, as a preference may hold, means the same as NULL.
    if (file != nullptr && *file == '\0')
        file = nullptr;
    gboolean changed = FALSE;
    if (box->account != nullptr) {
        CorvaxPlugin *plugin = icon_protocol(box->account);
        // The protocol takes no icons, so the box shows none and the account is left alone.
        if (plugin == nullptr) {
            moxtel_status_box_set_buddy_icon(box, nullptr);
            return;
        }
        CorvaxStoredImage *img = set_account_icon_from_file(box->account, plugin, file, &changed);
        if (!changed)
            return;
        // An icon of its own keeps the account off the global one; removing it goes back.
        corvax_account_set_bool(box->account, "use-global-buddyicon", file == nullptr);
        // The box takes its own reference, so the one returned for the account is dropped right
        // after.
        moxtel_status_box_set_buddy_icon(box, img);
        if (img != nullptr)
            corvax_imgstore_unref(img);
        return;
    }
    for (GList *l = corvax_accounts_get_all(); l != nullptr; l = l->next) {
        auto *account = static_cast<CorvaxAccount *>(l->data);
        CorvaxPlugin *plugin = icon_protocol(account);
        // Accounts with an icon of their own keep it; one without the setting counts as following
        // the global icon.
        if (plugin == nullptr || !corvax_account_get_bool(account, "use-global-buddyicon", TRUE))
            continue;
        CorvaxStoredImage *img = set_account_icon_from_file(account, plugin, file, &changed);
        if (img != nullptr)
            corvax_imgstore_unref(img);
    }
    // A box without an icon area has nothing to show, so the file is not loaded for it.
    CorvaxStoredImage *img = box->icon_box != nullptr ? load_picture_file(file) : nullptr;
    moxtel_status_box_set_buddy_icon(box, img);
    if (img != nullptr)
        corvax_imgstore_unref(img);
}

void buddyicon_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer p)
{
    set_icon_from_file(MOXTEL_STATUS_BOX(p), static_cast<const char *>(value));
}

// A picture the member chose (chooser, drop, outside link); NULL removes the icon.
void use_icon_file(MoxtelStatusBox *box, const char *file)
{
    if (box->account != nullptr)
        set_icon_from_file(box, file);
    else
        corvax_prefs_set_path(kBuddyIconPref, file); // the preference callback does the rest
}

void chooser_answer_cb(const char *file, gpointer p)
{
    auto *box = MOXTEL_STATUS_BOX(p);
    // The chooser is finished once it answers, so the field is cleared to let open_chooser make a
    // new one.
    box->buddy_icon_sel = nullptr;
    // NULL means that the member chose nothing, and the icon stays.
    if (file != nullptr)
        use_icon_file(box, file);
}

void open_chooser(MoxtelStatusBox *box)
{
    // One chooser at a time: a second request brings the open one to the front.
    if (box->buddy_icon_sel != nullptr) {
        gtk_window_present(GTK_WINDOW(box->buddy_icon_sel));
        return;
    }
    GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(box));
    box->buddy_icon_sel =
        moxtel_buddy_icon_chooser_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, chooser_answer_cb, box);
    // A chooser destroyed unanswered (with its parent) answers nothing.
    g_signal_connect(box->buddy_icon_sel, "destroy", G_CALLBACK(gtk_widget_destroyed), &box->buddy_icon_sel);
    // Both ways of ending, by an answer or by being destroyed, clear buddy_icon_sel, so it never
    // points at a dead window.
    gtk_widget_show_all(box->buddy_icon_sel);
}

void menu_select_cb(GtkMenuItem *, MoxtelStatusBox *box) { open_chooser(box); }

void menu_remove_cb(GtkMenuItem *, MoxtelStatusBox *box)
{
    // NULL stands for removal all the way down to set_account_icon_from_file.
    use_icon_file(box, nullptr);
    if (box->icon_box_menu != nullptr)
        gtk_widget_destroy(box->icon_box_menu);
}

GtkWidget *menu_item(GtkWidget *menu, const char *label, const char *stock, GCallback cb, MoxtelStatusBox *box)
{
    GtkWidget *item = gtk_image_menu_item_new_with_mnemonic(label);
    gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item), gtk_image_new_from_stock(stock, GTK_ICON_SIZE_MENU));
    g_signal_connect(item, "activate", cb, box);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    // Returned so the caller can still change it, as is done for the "Remove" entry.
    return item;
}

void menu_destroyed_cb(GtkWidget *menu, MoxtelStatusBox *box)
{
    // Clears the field and drops the reference that icon_press_cb took, so destroying the menu is
    // all a caller has to do.
    box->icon_box_menu = nullptr;
    g_object_unref(menu);
}

gboolean icon_press_cb(GtkWidget *, GdkEventButton *event, MoxtelStatusBox *box)
{
    // Every button but the third opens the chooser directly; the third brings up the menu.
    if (event->button != 3) {
        open_chooser(box);
        return FALSE;
    }
    // Destroying the old menu runs menu_destroyed_cb, which clears the field before the new menu
    // is stored.
    if (box->icon_box_menu != nullptr)
        gtk_widget_destroy(box->icon_box_menu);
    // The box holds the menu until it is destroyed (a menu of its own is only floating).
    box->icon_box_menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    g_signal_connect(box->icon_box_menu, "destroy", G_CALLBACK(menu_destroyed_cb), box);
    menu_item(box->icon_box_menu, _("Select Buddy Icon"), GTK_STOCK_ADD, G_CALLBACK(menu_select_cb), box);
    GtkWidget *remove = menu_item(box->icon_box_menu, _("Remove"), GTK_STOCK_REMOVE, G_CALLBACK(menu_remove_cb), box);
    const char *current = corvax_prefs_get_path(kBuddyIconPref);
    gtk_widget_set_sensitive(remove, current != nullptr && *current != '\0');
    gtk_widget_show_all(box->icon_box_menu);
    gtk_menu_popup(GTK_MENU(box->icon_box_menu), nullptr, nullptr, nullptr, nullptr, event->button, event->time);
    return FALSE;
}

gboolean icon_enter_cb(GtkWidget *widget, GdkEventCrossing *, MoxtelStatusBox *box)
{
    // The cursor belongs to the window, which does not exist before the widget is realized.
    if (widget->window != nullptr)
        gdk_window_set_cursor(widget->window, box->hand_cursor);
    gtk_image_set_from_pixbuf(GTK_IMAGE(box->icon), box->buddy_icon_hover);
    return FALSE;
}

gboolean icon_leave_cb(GtkWidget *widget, GdkEventCrossing *, MoxtelStatusBox *box)
{
    if (widget->window != nullptr)
        gdk_window_set_cursor(widget->window, box->arrow_cursor);
    gtk_image_set_from_pixbuf(GTK_IMAGE(box->icon), box->buddy_icon);
    return FALSE;
}

// A dropped file link is taken when it names a picture; anything else is refused.
void icon_drop_cb(GtkWidget *, GdkDragContext *dc, int, int, GtkSelectionData *sd, guint, guint time,
                  MoxtelStatusBox *box)
{
    gboolean taken = FALSE;
    // Only byte data can be a link, and the length is checked because the data need not be text we
    // can rely on.
    if (sd->format == 8 && sd->length > 0 && sd->data != nullptr) {
        std::string text(reinterpret_cast<const char *>(sd->data), size_t(sd->length));
        if (g_ascii_strncasecmp(text.c_str(), "file://", 7) == 0) {
            // A list of links ends its lines with a carriage return and a newline; only the first
            // line is used, and the rest is cut off.
            size_t end = text.find('\r');
            if (end == std::string::npos)
                end = text.find('\n');
            if (end != std::string::npos)
                text.resize(end);
            GError *error = nullptr;
            gchar *file = g_filename_from_uri(text.c_str(), nullptr, &error);
            if (file == nullptr) {
                corvax_debug_error("buddyicon", "%s\n",
                                   error != nullptr ? error->message : "g_filename_from_uri error");
            } else if (gdk_pixbuf_get_file_info(file, nullptr, nullptr) != nullptr) {
                use_icon_file(box, file);
                taken = TRUE;
            }
            if (error != nullptr)
                g_error_free(error);
            g_free(file);
        }
    }
    // The drag must be finished in each case, refused or taken; FALSE keeps the source from
    // deleting its file.
    gtk_drag_finish(dc, taken, FALSE, time);
}

// An outside link offering a picture as the member's buddy icon: asked, fetched, checked.

void forget_offered_icon(MoxtelStatusBox *box)
{
    // Ends an offer in any state, whether asked or being fetched, so a box has one offer at most.
    // The field is cleared first, so the box no longer points at a request that is being closed.
    if (box->icon_question != nullptr) {
        void *question = box->icon_question;
        box->icon_question = nullptr;
        corvax_request_close(CORVAX_REQUEST_ACTION, question);
    }
    // The fetch holds a pointer to the box, so it must be cancelled before the box goes or a new
    // offer starts.
    if (box->icon_fetch != nullptr) {
        corvax_util_fetch_url_cancel(box->icon_fetch);
        box->icon_fetch = nullptr;
    }
    g_free(box->icon_url);
    box->icon_url = nullptr;
}

// Keeps the picture in the buddy-icon folder under a name made from its content; its path.
gchar *keep_fetched_icon(const gchar *data, gsize len)
{
    // Naming the file by its content gives the same picture the same name, so offering it twice
    // does not fill the folder.
    gchar *folder = g_build_filename(corvax_buddy_icons_get_cache_dir(), "own", nullptr);
    gchar *name = corvax_util_get_image_filename(data, len);
    gchar *path = g_build_filename(folder, name, nullptr);
    // The folder is readable by its owner alone, and nothing is written if it could not be made.
    gboolean ok = g_mkdir_with_parents(folder, 0700) == 0 &&
                  corvax_util_write_data_to_file_absolute(path, data, gssize(len));
    if (!ok) {
        corvax_debug_warning("buddyicon", "Unable to keep the fetched buddy icon in %s\n", folder);
        g_free(path);
        path = nullptr;
    }
    g_free(name);
    g_free(folder);
    return path;
}

void icon_fetched_cb(CorvaxUtilFetchUrlData *, gpointer p, const gchar *body, gsize len, const gchar *error)
{
    auto *box = MOXTEL_STATUS_BOX(p);
    // The fetch is over, so its handle must be forgotten before anything else, or a later cancel
    // would use a dead one.
    box->icon_fetch = nullptr;
    g_free(box->icon_url);
    box->icon_url = nullptr;
    if (error != nullptr || body == nullptr || len == 0)
        return; // the fetch has said why; the icon stays
    // Decoded only as a test: what the server sent may be any kind of data, and only a picture
    // goes on to be kept.
    GdkPixbufAnimation *picture = moxtel_pixbuf_animation_from_data(body, len);
    if (picture == nullptr) {
        corvax_debug_warning("buddyicon", "The offered buddy icon is not a picture\n");
        return;
    }
    g_object_unref(picture);
    gchar *path = keep_fetched_icon(body, len);
    // The file is kept because the icon is set by path, which must still be there later.
    if (path != nullptr)
        use_icon_file(box, path);
    g_free(path);
}

void icon_question_yes_cb(gpointer p, int)
{
    auto *box = MOXTEL_STATUS_BOX(p);
    // The answer closes the question, so forget_offered_icon must not close it again.
    box->icon_question = nullptr;
    if (box->icon_url == nullptr)
        return;
    // The limit bounds what the other side can make us load. The address stays stored until the
    // fetch ends.
    box->icon_fetch = corvax_util_fetch_url_request_len(box->icon_url, TRUE, nullptr, FALSE, nullptr, FALSE,
                                                        kFetchedIconMaxBytes, icon_fetched_cb, box);
}

void icon_question_no_cb(gpointer p, int)
{
    auto *box = MOXTEL_STATUS_BOX(p);
    box->icon_question = nullptr;
    // A refusal drops the address, and with it the last trace of the offer.
    g_free(box->icon_url);
    box->icon_url = nullptr;
}

gboolean is_web_address(const char *url)
{
    // Only an absolute address parses here, and it must be http or https with a host, so a link to
    // a local file is turned down.
    GUri *uri = g_uri_parse(url, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr)
        return FALSE;
    const char *scheme = g_uri_get_scheme(uri);
    gboolean web = (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                   g_uri_get_host(uri) != nullptr && *g_uri_get_host(uri) != '\0';
    g_uri_unref(uri);
    return web;
}

gboolean uri_handler_cb(const char *proto, const char *cmd, GHashTable *params, MoxtelStatusBox *box)
{
    // FALSE tells that this link was not meant for the box. All letters may be in either case.
    if (proto == nullptr || cmd == nullptr || g_ascii_strcasecmp(proto, "aim") != 0 ||
        g_ascii_strcasecmp(cmd, "buddyicon") != 0 || params == nullptr)
        return FALSE;
    // The picture's address comes in the parameter named "account".
    const char *url = static_cast<const char *>(g_hash_table_lookup(params, "account"));
    if (url == nullptr || !is_web_address(url))
        return FALSE;
    // The link may come from anyone: the member decides, and only a picture is ever used.
    forget_offered_icon(box);
    // The link's memory is not ours, so the address is copied for the time until the answer.
    box->icon_url = g_strdup(url);
    box->icon_question = corvax_request_action(
        box, _("Buddy Icon"), _("Use the picture at this address as your buddy icon?"), url, 1, nullptr,
        nullptr, nullptr, box, 2, _("_Use"), G_CALLBACK(icon_question_yes_cb), _("_Cancel"),
        G_CALLBACK(icon_question_no_cb));
    return TRUE;
}

void build_icon_box(MoxtelStatusBox *box)
{
    // Asking twice builds one area only, and an account whose protocol has no icons gets none.
    if (box->icon_box != nullptr || (box->account != nullptr && icon_protocol(box->account) == nullptr))
        return;
    box->icon = gtk_image_new();
    box->icon_box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box->icon_box), box->icon);
    // The box is its children's parent without the usual packing, so size_allocate, forall and
    // remove have to look after this one themselves.
    gtk_widget_set_parent(box->icon_box, GTK_WIDGET(box));
    gtk_widget_show_all(box->icon_box);
    gtk_widget_set_tooltip_text(box->icon_box, box->account != nullptr
                                                   ? _("Click to change your buddyicon for this account.")
                                                   : _("Click to change your buddyicon for all accounts."));
    CorvaxStoredImage *img = nullptr;
    // An account that follows the global icon shows the file from the preference, and otherwise
    // the icon set for that account.
    if (box->account == nullptr || corvax_account_get_bool(box->account, "use-global-buddyicon", TRUE)) {
        img = load_picture_file(corvax_prefs_get_path(kBuddyIconPref));
    } else {
        img = corvax_buddy_icons_find_account_icon(box->account);
    }
    box->hand_cursor = gdk_cursor_new(GDK_HAND2);
    box->arrow_cursor = gdk_cursor_new(GDK_LEFT_PTR);
    static const GtkTargetEntry targets[] = {
        {const_cast<gchar *>("text/plain"), 0, 0},
        {const_cast<gchar *>("text/uri-list"), 0, 1},
        {const_cast<gchar *>("STRING"), 0, 2},
    };
    gtk_drag_dest_set(box->icon_box, GtkDestDefaults(GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_DROP), targets,
                      G_N_ELEMENTS(targets), GDK_ACTION_COPY);
    g_signal_connect(box->icon_box, "drag_data_received", G_CALLBACK(icon_drop_cb), box);
    g_signal_connect(box->icon_box, "enter-notify-event", G_CALLBACK(icon_enter_cb), box);
    g_signal_connect(box->icon_box, "leave-notify-event", G_CALLBACK(icon_leave_cb), box);
    g_signal_connect(box->icon_box, "button-press-event", G_CALLBACK(icon_press_cb), box);
    // Sets the image before the area has a size; the drawing waits for the first allocation.
    moxtel_status_box_set_buddy_icon(box, img);
    if (img != nullptr)
        corvax_imgstore_unref(img);
    // A box that shows the member's icon takes the links offering one before a box that does not.
    void *core = corvax_get_core();
    // The handler is already connected with normal priority from instance_init, so it is removed
    // first or it would be called twice.
    corvax_signal_disconnect(core, "uri-handler", box, CORVAX_CALLBACK(uri_handler_cb));
    corvax_signal_connect_priority(core, "uri-handler", box, CORVAX_CALLBACK(uri_handler_cb), box,
                                   CORVAX_SIGNAL_PRIORITY_DEFAULT - 1);
    gtk_widget_queue_resize(GTK_WIDGET(box));
}

void destroy_icon_box(MoxtelStatusBox *box)
{
    // The handler goes back to normal priority, as the box no longer shows an icon. Without an
    // area it was not raised in the first place.
    if (box->icon_box != nullptr) {
        void *core = corvax_get_core();
        corvax_signal_disconnect(core, "uri-handler", box, CORVAX_CALLBACK(uri_handler_cb));
        corvax_signal_connect(core, "uri-handler", box, CORVAX_CALLBACK(uri_handler_cb), box);
    }
    // menu_destroyed_cb clears the field, so the menu needs nothing more here.
    if (box->icon_box_menu != nullptr)
        gtk_widget_destroy(box->icon_box_menu);
    if (box->buddy_icon_sel != nullptr)
        moxtel_file_chooser_destroy(box->buddy_icon_sel);
    if (box->icon_box != nullptr)
        gtk_widget_destroy(box->icon_box); // remove() unparents it
    // The image was inside the area and went with it.
    box->icon = nullptr;
    if (box->hand_cursor != nullptr)
        gdk_cursor_unref(box->hand_cursor);
    if (box->arrow_cursor != nullptr)
        gdk_cursor_unref(box->arrow_cursor);
    // Each released field is reset, so a second call, as happens when the widget is destroyed
    // after its icon was switched off, releases nothing twice.
    box->hand_cursor = box->arrow_cursor = nullptr;
    if (box->buddy_icon_img != nullptr)
        corvax_imgstore_unref(box->buddy_icon_img);
    box->buddy_icon_img = nullptr;
    g_clear_object(&box->buddy_icon);
    g_clear_object(&box->buddy_icon_hover);
    // With the size back at 0, an area built later is drawn at its first allocation even if the
    // side is the same as before.
    box->icon_size = 0;
    box->icon_opaque = FALSE;
    gtk_widget_queue_resize(GTK_WIDGET(box));
}

// ---------------------------------------------------------------------------------------------
// The class

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
    auto *box = MOXTEL_STATUS_BOX(object);
    switch (id) {
    case PROP_ACCOUNT:
        box->account = static_cast<CorvaxAccount *>(g_value_get_pointer(value));
        // A box of one account uses no token; the two fields are not set together.
        box->token_status_account = box->account != nullptr ? nullptr : compute_token_account();
        regenerate(box, TRUE);
        break;
    case PROP_ICON_SEL:
        // Both functions can be called in either state, so setting the same value again does no
        // harm.
        if (g_value_get_boolean(value))
            build_icon_box(box);
        else
            destroy_icon_box(box);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    auto *box = MOXTEL_STATUS_BOX(object);
    switch (id) {
    case PROP_ACCOUNT:
        g_value_set_pointer(value, box->account);
        break;
    case PROP_ICON_SEL:
        // The property has no field of its own: it is true as long as the icon area exists.
        g_value_set_boolean(value, box->icon_box != nullptr);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

void destroy(GtkObject *object)
{
    auto *box = MOXTEL_STATUS_BOX(object);
    // Must come before the signals are disconnected, since it connects the link handler again with
    // normal priority.
    destroy_icon_box(box);
    // Nothing of the core may call a box that is going.
    corvax_signals_disconnect_by_handle(box);
    corvax_prefs_disconnect_by_handle(box);
    // The timer's callback gets the box as its data and must not run once the box is gone.
    stop_typing(box);
    forget_offered_icon(box);
    // The popup is a window of its own and not a child, so destroying the box would not take it
    // along.
    if (box->popup_window != nullptr) {
        gtk_widget_destroy(box->popup_window);
        box->popup_window = nullptr;
    }
    // Destroying a child leads to remove, which clears the field; a second run of this function
    // then finds NULL and passes over it.
    if (box->toggle_button != nullptr)
        gtk_widget_destroy(box->toggle_button);
    if (box->vbox != nullptr)
        gtk_widget_destroy(box->vbox);
    GTK_OBJECT_CLASS(parent_class)->destroy(object);
}

void finalize(GObject *object)
{
    auto *box = MOXTEL_STATUS_BOX(object);
    corvax_signals_disconnect_by_handle(box);
    // The row reference points into dropdown_store and so is freed before it.
    set_active_row(box, nullptr);
    g_object_unref(box->store);
    g_object_unref(box->dropdown_store);
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

void size_request(GtkWidget *widget, GtkRequisition *req)
{
    auto *box = MOXTEL_STATUS_BOX(widget);
    int border = int(gtk_container_get_border_width(GTK_CONTAINER(widget)));
    GtkRequisition button = {0, 0};
    gtk_widget_size_request(box->toggle_button, &button);
    // A button lower than 34 pixels still gets that height, so button, icon and frame line up.
    req->height = MAX(button.height, kButtonMinHeight) + 2 * border;
    GtkRequisition area = {0, 0};
    gtk_widget_size_request(box->vbox, &area);
    // A height of one pixel or less counts as no editor.
    if (area.height > 1)
        req->height += area.height + 2 * border;
    // The width is left to the parent: asking for one pixel lets the window be made narrow, and
    // long texts are cut with an ellipsis.
    req->width = 1;
    if (box->icon_box != nullptr) {
        GtkRequisition icon;
        // The result is not added, but the child has to be measured before size_allocate can place
        // it.
        gtk_widget_size_request(box->icon_box, &icon);
    }
}

void size_allocate(GtkWidget *widget, GtkAllocation *allocation)
{
    auto *box = MOXTEL_STATUS_BOX(widget);
    int b = int(gtk_container_get_border_width(GTK_CONTAINER(widget)));
    GtkRequisition button = {0, 0};
    gtk_widget_get_child_requisition(box->toggle_button, &button);
    // Must be the same sum as in size_request, or the editor would overlap the button.
    int h = MAX(button.height, kButtonMinHeight) + 2 * b;
    // The editor gets all that is left under the button; MAX keeps the height positive when
    // nothing is.
    GtkAllocation area = {allocation->x + b, allocation->y + h + b, allocation->width - 2 * b,
                          MAX(1, allocation->height - h - 2 * b)};
    gtk_widget_size_allocate(box->vbox, &area);
    GtkAllocation parent = {allocation->x + b, allocation->y + b, allocation->width - 2 * b,
                            MAX(1, h - 2 * b)};
    if (box->icon_box != nullptr) {
        // The icon takes a square at the end of the row. With no border, 200 by 34 leaves 166 for
        // the button and a picture of 32, one pixel in from each edge.
        parent.width = MAX(1, parent.width - parent.height - b);
        const int side = MAX(1, parent.height) - 2;
        GtkAllocation icon = {allocation->width - side - b - 1, allocation->y + b + 1, MAX(1, side),
                              MAX(1, side)};
        // draw_icon asks for a new layout, which comes back here with the same side; the
        // comparison ends that circle.
        if (side != box->icon_size) {
            box->icon_size = side;
            draw_icon(box);
        }
        gtk_widget_size_allocate(box->icon_box, &icon);
    }
    gtk_widget_size_allocate(box->toggle_button, &parent);
    widget->allocation = *allocation;
}

gboolean expose_event(GtkWidget *widget, GdkEventExpose *event)
{
    auto *box = MOXTEL_STATUS_BOX(widget);
    // Children without a window get their drawing events only through their container.
    gtk_container_propagate_expose(GTK_CONTAINER(widget), box->vbox, event);
    gtk_container_propagate_expose(GTK_CONTAINER(widget), box->toggle_button, event);
    // The frame is painted before the icon and so lies behind it. Its 34 pixels leave one on each
    // side of a 32-pixel picture.
    if (box->icon_box != nullptr && box->icon_opaque)
        gtk_paint_box(widget->style, widget->window, GTK_STATE_NORMAL, GTK_SHADOW_OUT, nullptr,
                      box->icon_box, "button", box->icon_box->allocation.x - 1,
                      box->icon_box->allocation.y - 1, 34, 34);
    if (box->icon_box != nullptr)
        gtk_container_propagate_expose(GTK_CONTAINER(widget), box->icon_box, event);
    return FALSE;
}

void forall(GtkContainer *container, gboolean include_internals, GtkCallback callback,
            gpointer data)
{
    auto *box = MOXTEL_STATUS_BOX(container);
    // All children are parts of the widget, so ordinary callers see an empty container.
    if (!include_internals)
        return;
    // Each child may be gone already while the box is being destroyed, so the fields are tested.
    if (box->vbox != nullptr)
        callback(box->vbox, data);
    if (box->toggle_button != nullptr)
        callback(box->toggle_button, data);
    if (box->icon_box != nullptr)
        callback(box->icon_box, data);
}

// Children go only when the box goes; unparenting lets them be destroyed with it.
void remove(GtkContainer *container, GtkWidget *child)
{
    auto *box = MOXTEL_STATUS_BOX(container);
    // The field is cleared before the child is unparented, which may free it; anything that is not
    // a child of the box is ignored.
    if (child == box->vbox)
        box->vbox = nullptr;
    else if (child == box->toggle_button)
        box->toggle_button = nullptr;
    else if (child == box->icon_box)
        box->icon_box = nullptr;
    else
        return;
    gtk_widget_unparent(child);
}

GType child_type(GtkContainer *) { return GTK_TYPE_WIDGET; }

void class_init(gpointer klass, gpointer)
{
    // Needed by the overridden functions, which end by calling the same function of this class.
    parent_class = GTK_CONTAINER_CLASS(g_type_class_peek_parent(klass));
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    GTK_OBJECT_CLASS(klass)->destroy = destroy;
    GtkWidgetClass *widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->size_request = size_request;
    widget_class->size_allocate = size_allocate;
    widget_class->expose_event = expose_event;
    GtkContainerClass *container_class = GTK_CONTAINER_CLASS(klass);
    container_class->remove = remove;
    container_class->forall = forall;
    container_class->child_type = child_type;
    // Neither property is marked as construct, so both are set after instance_init and can be
    // changed later.
    g_object_class_install_property(
        object_class, PROP_ACCOUNT,
        g_param_spec_pointer("account", "Account", "The account, or NULL for all accounts",
                             GParamFlags(G_PARAM_READWRITE)));
    g_object_class_install_property(
        object_class, PROP_ICON_SEL,
        g_param_spec_boolean("iconsel", "Icon Selector",
                             "Whether the icon selector should be displayed or not.", FALSE,
                             GParamFlags(G_PARAM_READWRITE)));
}

void instance_init(GTypeInstance *instance, gpointer)
{
    auto *box = MOXTEL_STATUS_BOX(instance);
    GtkWidget *widget = GTK_WIDGET(box);
    // The box draws on its parent's window, which is why positions elsewhere add its allocation.
    GTK_WIDGET_SET_FLAGS(widget, GTK_NO_WINDOW);
    box->imhtml_visible = FALSE;
    box->network_available = corvax_network_is_available();
    box->connecting = FALSE;
    box->typing = 0;

    box->toggle_button = gtk_toggle_button_new();
    box->hbox = gtk_hbox_new(FALSE, 6);
    box->cell_view = gtk_cell_view_new();
    box->vsep = gtk_vseparator_new();
    box->arrow = gtk_arrow_new(GTK_ARROW_DOWN, GTK_SHADOW_NONE);
    // Both stores share the column numbers but not the emblem's type: the button shows a picture,
    // the list a stock name. The renderers below are bound to match.
    box->store = gtk_list_store_new(MOXTEL_STATUS_BOX_NUM_COLUMNS, G_TYPE_INT, G_TYPE_STRING,
                                    GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                    G_TYPE_POINTER, GDK_TYPE_PIXBUF, G_TYPE_BOOLEAN);
    box->dropdown_store =
        gtk_list_store_new(MOXTEL_STATUS_BOX_NUM_COLUMNS, G_TYPE_INT, G_TYPE_STRING,
                           GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                           G_TYPE_POINTER, G_TYPE_STRING, G_TYPE_BOOLEAN);
    gtk_cell_view_set_model(GTK_CELL_VIEW(box->cell_view), GTK_TREE_MODEL(box->store));
    // The button's only row; its iterator stays valid for a list store, so refresh can write
    // through box->iter each time.
    gtk_list_store_append(box->store, &box->iter);
    atk_object_set_name(gtk_widget_get_accessible(box->toggle_button), _("Status Selector"));
    gtk_container_add(GTK_CONTAINER(box->toggle_button), box->hbox);
    gtk_box_pack_start(GTK_BOX(box->hbox), box->cell_view, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box->hbox), box->vsep, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box->hbox), box->arrow, FALSE, FALSE, 0);
    gtk_widget_show_all(box->toggle_button);
    // A click must not take the focus away from where the member is typing.
    gtk_button_set_focus_on_click(GTK_BUTTON(box->toggle_button), FALSE);

    box->popup_window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_resizable(GTK_WINDOW(box->popup_window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(box->popup_window), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    box->popup_frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(box->popup_frame), GTK_SHADOW_ETCHED_IN);
    gtk_container_add(GTK_CONTAINER(box->popup_window), box->popup_frame);
    gtk_widget_show(box->popup_frame);
    box->scrolled_window = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(box->scrolled_window), GTK_POLICY_NEVER,
                                   GTK_POLICY_NEVER);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(box->scrolled_window),
                                        GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(box->popup_frame), box->scrolled_window);
    gtk_widget_show(box->scrolled_window);
    box->tree_view = gtk_tree_view_new();
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(box->tree_view));
    gtk_tree_selection_set_mode(sel, GTK_SELECTION_BROWSE);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(box->tree_view), FALSE);
    // The row under the pointer becomes the selected one, so Enter and Delete act on what is
    // highlighted.
    gtk_tree_view_set_hover_selection(GTK_TREE_VIEW(box->tree_view), TRUE);
    gtk_tree_view_set_model(GTK_TREE_VIEW(box->tree_view), GTK_TREE_MODEL(box->dropdown_store));
    box->column = gtk_tree_view_column_new();
    gtk_tree_view_append_column(GTK_TREE_VIEW(box->tree_view), box->column);
    GtkCellRenderer *rend = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_column_pack_start(box->column, rend, FALSE);
    // The markup renderer further down reads the text column, so whatever goes into that column
    // has to be valid markup.
    gtk_tree_view_column_set_attributes(box->column, rend, "stock-id",
                                        MOXTEL_STATUS_BOX_ICON_STOCK_COLUMN, NULL);
    g_object_set(rend, "stock-size", gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL),
                 NULL);
    rend = gtk_cell_renderer_text_new();
    gtk_tree_view_column_pack_start(box->column, rend, TRUE);
    gtk_tree_view_column_set_attributes(box->column, rend, "markup",
                                        MOXTEL_STATUS_BOX_TEXT_COLUMN, NULL);
    g_object_set(rend, "ellipsize", PANGO_ELLIPSIZE_END, NULL);
    rend = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_column_pack_start(box->column, rend, FALSE);
    gtk_tree_view_column_set_attributes(box->column, rend, "stock-id",
                                        MOXTEL_STATUS_BOX_EMBLEM_COLUMN, "visible",
                                        MOXTEL_STATUS_BOX_EMBLEM_VISIBLE_COLUMN, NULL);
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(box->tree_view), TRUE);
    gtk_tree_view_set_search_column(GTK_TREE_VIEW(box->tree_view), MOXTEL_STATUS_BOX_TEXT_COLUMN);
    gtk_tree_view_set_search_equal_func(GTK_TREE_VIEW(box->tree_view),
                                        moxtel_tree_view_search_equal_func, nullptr, nullptr);
    // Needed for separator rows, which hold a type and nothing else.
    gtk_tree_view_set_row_separator_func(GTK_TREE_VIEW(box->tree_view), separator_func, nullptr,
                                         nullptr);
    gtk_container_add(GTK_CONTAINER(box->scrolled_window), box->tree_view);
    gtk_widget_show(box->tree_view);

    box->icon_rend = gtk_cell_renderer_pixbuf_new();
    g_object_set(box->icon_rend, "xpad", 3, "stock-size",
                 gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL), NULL);
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(box->cell_view), box->icon_rend, FALSE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(box->cell_view), box->icon_rend, "stock-id",
                                   MOXTEL_STATUS_BOX_ICON_STOCK_COLUMN, NULL);
    box->text_rend = gtk_cell_renderer_text_new();
    g_object_set(box->text_rend, "ellipsize", PANGO_ELLIPSIZE_END, NULL);
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(box->cell_view), box->text_rend, TRUE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(box->cell_view), box->text_rend, "markup",
                                   MOXTEL_STATUS_BOX_TEXT_COLUMN, NULL);
    rend = gtk_cell_renderer_pixbuf_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(box->cell_view), rend, FALSE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(box->cell_view), rend, "pixbuf",
                                   MOXTEL_STATUS_BOX_EMBLEM_COLUMN, "visible",
                                   MOXTEL_STATUS_BOX_EMBLEM_VISIBLE_COLUMN, NULL);

    box->vbox = gtk_vbox_new(FALSE, 0);
    box->sw = moxtel_create_imhtml(FALSE, &box->imhtml, nullptr, nullptr);
    gtk_imhtml_set_editable(GTK_IMHTML(box->imhtml), TRUE);
    gtk_box_pack_start(GTK_BOX(box->vbox), box->sw, TRUE, TRUE, 0);
    // These two are parented by hand, in step with forall and remove, which know the children by
    // their fields.
    gtk_widget_set_parent(box->vbox, widget);
    gtk_widget_set_parent(box->toggle_button, widget);

    g_signal_connect(box->toggle_button, "key-press-event", G_CALLBACK(toggle_key_cb), box);
    g_signal_connect(box->toggle_button, "button-press-event", G_CALLBACK(toggle_press_cb), box);
    // Connected to the buffer itself, so changes by the program arrive here too; the sensitivity
    // test in the handler sorts them out.
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(box->imhtml)), "changed",
                     G_CALLBACK(buffer_changed_cb), box);
    g_signal_connect(box->imhtml, "format_function_toggle", G_CALLBACK(format_toggle_cb), box);
    g_signal_connect_swapped(box->imhtml, "move_cursor", G_CALLBACK(move_cursor_cb), box);
    g_signal_connect(box->imhtml, "key_press_event", G_CALLBACK(imhtml_key_cb), box);
    g_signal_connect(box->imhtml, "message_send", G_CALLBACK(message_send_cb), box);
    g_signal_connect(box->imhtml, "scroll_event", G_CALLBACK(imhtml_scroll_cb), box);
    g_signal_connect(widget, "scroll_event", G_CALLBACK(box_scroll_cb), box);
    // A plain window does not ask for these events, and without them no choice would reach the
    // popup's handlers.
    gtk_widget_add_events(box->popup_window, GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(box->popup_window, "button_release_event", G_CALLBACK(popup_release_cb), box);
    g_signal_connect(box->popup_window, "key_press_event", G_CALLBACK(popup_key_cb), box);

    // The list is filled before the signals are connected, so the first callback finds a complete
    // box.
    box->token_status_account = compute_token_account();
    regenerate(box, TRUE);

    void *saved = corvax_savedstatuses_get_handle();
    corvax_signal_connect(saved, "savedstatus-changed", box, CORVAX_CALLBACK(savedstatus_changed_cb), box);
    // Added, deleted and modified statuses share one handler, which compares each with the current
    // one.
    corvax_signal_connect(saved, "savedstatus-added", box, CORVAX_CALLBACK(savedstatus_updated_cb), box);
    corvax_signal_connect(saved, "savedstatus-deleted", box, CORVAX_CALLBACK(savedstatus_updated_cb), box);
    corvax_signal_connect(saved, "savedstatus-modified", box, CORVAX_CALLBACK(savedstatus_updated_cb), box);
    void *accounts = corvax_accounts_get_handle();
    // Enabling and disabling lead to the same question, whether the token account has changed, and
    // so to the same handler.
    corvax_signal_connect(accounts, "account-enabled", box, CORVAX_CALLBACK(account_enabled_cb), box);
    corvax_signal_connect(accounts, "account-disabled", box, CORVAX_CALLBACK(account_enabled_cb), box);
    corvax_signal_connect(accounts, "account-status-changed", box,
                          CORVAX_CALLBACK(account_status_changed_cb), box);
    // Connected even without an icon area; build_icon_box raises the priority when it adds one.
    corvax_signal_connect(corvax_get_core(), "uri-handler", box, CORVAX_CALLBACK(uri_handler_cb), box);
    corvax_prefs_connect_callback(box, kBuddyIconPref, buddyicon_pref_cb, box);
}

} // namespace

extern "C" {

GType moxtel_status_box_get_type(void)
{
    // The type is registered at the first call, and later calls return the kept number.
    static GType type = 0;
    if (type == 0) {
        static const GTypeInfo info = {sizeof(MoxtelStatusBoxClass), nullptr, nullptr, class_init,
                                       nullptr, nullptr, sizeof(MoxtelStatusBox), 0,
                                       instance_init, nullptr};
        type = g_type_register_static(GTK_TYPE_CONTAINER, "MoxtelStatusBox", &info, GTypeFlags(0));
    }
    return type;
}

GtkWidget *moxtel_status_box_new(void)
{
    // The order matters: properties are set from left to right, and building the icon area looks
    // at the account. The first NULL is the account's value and not the end of the list.
    return GTK_WIDGET(g_object_new(MOXTEL_TYPE_STATUS_BOX, "account", NULL, "iconsel", TRUE, NULL));
}

GtkWidget *moxtel_status_box_new_with_account(CorvaxAccount *account)
{
    return GTK_WIDGET(
        g_object_new(MOXTEL_TYPE_STATUS_BOX, "account", account, "iconsel", TRUE, NULL));
}

void moxtel_status_box_add(MoxtelStatusBox *box, MoxtelStatusBoxItemType type, GdkPixbuf *pixbuf,
                           const char *title, const char *desc, gpointer data)
{
    // The row's text is shown as markup, so title and description are escaped; a missing title
    // becomes an empty text.
    gchar *escaped = g_markup_escape_text(title != nullptr ? title : "", -1);
    gchar *text;
    if (desc != nullptr) {
        gchar *colour = text_colour(box);
        gchar *d = g_markup_escape_text(desc, -1);
        text = g_strdup_printf("%s - <span color=\"%s\" size=\"smaller\">%s</span>", escaped,
                               colour, d);
        g_free(d);
        g_free(colour);
    } else {
        text = g_strdup(escaped);
    }
    // A stock icon is chosen from the primitive in data, or for the popular types from the saved
    // status with that creation time. If that status no longer exists, the row has no icon.
    const char *stock = nullptr;
    if (pixbuf == nullptr) {
        if (type == MOXTEL_STATUS_BOX_TYPE_PRIMITIVE) {
            stock = moxtel_stock_id_from_status_primitive(
                static_cast<CorvaxStatusPrimitive>(GPOINTER_TO_INT(data)));
        } else if (type == MOXTEL_STATUS_BOX_TYPE_POPULAR ||
                   type == MOXTEL_STATUS_BOX_TYPE_SAVED_POPULAR) {
            CorvaxSavedStatus *saved =
                corvax_savedstatus_find_by_creation_time(time_t(GPOINTER_TO_INT(data)));
            if (saved != nullptr)
                stock = moxtel_stock_id_from_status_primitive(corvax_savedstatus_get_type(saved));
        }
    }
    GtkTreeIter iter;
    gtk_list_store_append(box->dropdown_store, &iter);
    // The strings are copied by the store, so the local ones are freed below. The save emblem is
    // set for each row but shown only for a popular status that was also saved.
    gtk_list_store_set(box->dropdown_store, &iter, MOXTEL_STATUS_BOX_TYPE_COLUMN, int(type),
                       MOXTEL_STATUS_BOX_ICON_STOCK_COLUMN, stock, MOXTEL_STATUS_BOX_TEXT_COLUMN,
                       text, MOXTEL_STATUS_BOX_TITLE_COLUMN, title, MOXTEL_STATUS_BOX_DESC_COLUMN,
                       desc, MOXTEL_STATUS_BOX_DATA_COLUMN, data, MOXTEL_STATUS_BOX_EMBLEM_COLUMN,
                       GTK_STOCK_SAVE, MOXTEL_STATUS_BOX_EMBLEM_VISIBLE_COLUMN,
                       type == MOXTEL_STATUS_BOX_TYPE_SAVED_POPULAR, -1);
    g_free(text);
    g_free(escaped);
}

void moxtel_status_box_add_separator(MoxtelStatusBox *box)
{
    GtkTreeIter iter;
    gtk_list_store_append(box->dropdown_store, &iter);
    // Only the type is set, which is what separator_func tests; there is no data to act on.
    gtk_list_store_set(box->dropdown_store, &iter, MOXTEL_STATUS_BOX_TYPE_COLUMN,
                       int(MOXTEL_STATUS_BOX_TYPE_SEPARATOR), -1);
}

void moxtel_status_box_set_network_available(MoxtelStatusBox *box, gboolean available)
{
    // NULL is accepted, so callers need not check whether a box exists.
    if (box == nullptr)
        return;
    box->network_available = available;
    refresh(box);
}

void moxtel_status_box_set_connecting(MoxtelStatusBox *box, gboolean connecting)
{
    if (box == nullptr)
        return;
    // The state only matters to refresh, which shows it unless the member is typing.
    box->connecting = connecting;
    refresh(box);
}

void moxtel_status_box_pulse_connecting(MoxtelStatusBox *box)
{
    if (box == nullptr)
        return;
    // Moves on by one frame, with 30 followed by 0; the caller sets the speed.
    box->connecting_index = (box->connecting_index + 1) % kConnectFrames;
    refresh(box);
}

void moxtel_status_box_set_buddy_icon(MoxtelStatusBox *box, CorvaxStoredImage *img)
{
    g_return_if_fail(MOXTEL_IS_STATUS_BOX(box));
    // The new image gets its reference before the old one loses its own, so passing the image
    // already shown does not free it.
    if (img != nullptr)
        corvax_imgstore_ref(img);
    if (box->buddy_icon_img != nullptr)
        corvax_imgstore_unref(box->buddy_icon_img);
    box->buddy_icon_img = img;
    draw_icon(box);
}

char *moxtel_status_box_get_message(MoxtelStatusBox *box)
{
    // The caller frees the markup. NULL means the editor is hidden and there is no message at all.
    return box->imhtml_visible ? gtk_imhtml_get_markup(GTK_IMHTML(box->imhtml)) : nullptr;
}

} // extern "C"

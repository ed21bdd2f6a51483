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
#include "gtkft.h"

#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>

#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/prefs.h>
#include <corvax/request.h>
#include <corvax/util.h>

#include "platform/opener.h"

#include <string>

#include "gtkstock.h"
#include "gtkutils.h"

namespace {

// Keeps one window that lists file transfers and follows the transfer library's callbacks: a table
// of operations routes creation, progress and cancellation into the moxtel_xfer_dialog functions,
// which edit rows of a GtkListStore. A transfer's ui_data holds its row iterator and in_list,
// which tells that the row exists and that the list owns a reference. The selection handler sets
// selected_xfer, which drives the buttons and the details pane. A transfer needs its ui_data from
// new_xfer_op before it can be added.
constexpr const char *kCat = "ft";
/* Pictures larger than this get no thumbnail. */
constexpr goffset kMaxThumbnailSource = 10485760;
// A bounding box in pixels, not an exact size: the loader keeps the aspect ratio, so a 1600 by 800
// picture comes out as 128 by 64.
constexpr int kThumbnailSize = 128;

// The shared window, null until one is needed. moxtel_xfer_dialog_destroy resets it, so that the
// callbacks cannot reach a freed dialog.
MoxtelXferDialog *xfer_dialog = nullptr;

// May be null, for instance after destroy_op, so callers test the result before using it.
MoxtelXferUiData *ui_of(CorvaxXfer *xfer)
{
    return static_cast<MoxtelXferUiData *>(xfer->ui_data);
}

// Formats seconds as hours, two-digit minutes and two-digit seconds: 3725 gives 1:02:05. Hours are
// not wrapped into days, and a negative span, as after a clock change, reads 0:00:00.
std::string hms(time_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    char *s = g_strdup_printf("%d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60),
                              int(seconds % 60));
    std::string out = s;
    g_free(s);
    return out;
}

// Copies the library's allocated text so that callers have nothing to free; null becomes an empty
// string.
std::string units(goffset size)
{
    char *s = corvax_str_size_to_units(size);
    std::string out = s != nullptr ? s : "";
    g_free(s);
    return out;
}

/* What the member knows the file as: the offered name, or the base name of the file sent. */
std::string shown_name(CorvaxXfer *xfer)
{
    // A received file keeps the offered name here even if it was saved under another one. A sent
    // file without a local path falls back to the transfer's own name.
    const char *local = corvax_xfer_get_local_filename(xfer);
    if (corvax_xfer_get_type(xfer) == CORVAX_XFER_RECEIVE || local == nullptr) {
        const char *name = corvax_xfer_get_filename(xfer);
        return name != nullptr ? name : "";
    }
    // Names on disk need not be UTF-8, but GTK text must be. The display variant converts, so its
    // result is for showing and not for opening the file.
    char *base = g_filename_display_basename(local);
    std::string out = base;
    g_free(base);
    return out;
}

// The caller owns the returned reference. It can be null when the stock id is unknown.
GdkPixbuf *row_icon(MoxtelXferDialog *dialog, const char *stock)
{
    return gtk_widget_render_icon(dialog->window, stock, GTK_ICON_SIZE_MENU, nullptr);
}

// Needs data->iter to name a live row, so it must not run for a transfer that has left the list.
void set_row_icon(MoxtelXferDialog *dialog, MoxtelXferUiData *data, const char *stock)
{
    GdkPixbuf *pixbuf = row_icon(dialog, stock);
    gtk_list_store_set(dialog->model, &data->iter, COLUMN_STATUS, pixbuf, -1);
    // The store holds its own reference to the picture, so the one from row_icon is dropped.
    if (pixbuf != nullptr)
        g_object_unref(pixbuf);
}

// Puts one combined percentage over the started transfers into the title: 300 of 1000 bytes and
// 100 of 600 bytes give 400 * 100 / 1600, so 25% of 2 files. Rows in another state do not count.
void update_title(MoxtelXferDialog *dialog)
{
    GtkTreeModel *model = GTK_TREE_MODEL(dialog->model);
    GtkTreeIter iter;
    int started = 0;
    guint64 sent = 0, total = 0;
    if (gtk_tree_model_get_iter_first(model, &iter)) {
        do {
            CorvaxXfer *xfer = nullptr;
            gtk_tree_model_get(model, &iter, COLUMN_DATA, &xfer, -1);
            if (xfer != nullptr && corvax_xfer_get_status(xfer) == CORVAX_XFER_STATUS_STARTED) {
                started++;
                // Negative values are lifted to zero before the cast, which would otherwise turn
                // them into enormous unsigned totals.
                sent += guint64(MAX(corvax_xfer_get_bytes_sent(xfer), 0));
                total += guint64(MAX(corvax_xfer_get_size(xfer), 0));
            }
        } while (gtk_tree_model_iter_next(model, &iter));
    }
    if (started == 0) {
        gtk_window_set_title(GTK_WINDOW(dialog->window), _("File Transfers"));
        return;
    }
    // The total is zero when no started transfer reports a size, hence the test before dividing.
    int percent = total > 0 ? int(sent * 100 / total) : 0;
    char *title = g_strdup_printf(ngettext("File Transfers - %d%% of %d file",
                                           "File Transfers - %d%% of %d files", started),
                                  percent, started);
    gtk_window_set_title(GTK_WINDOW(dialog->window), title);
    g_free(title);
}

// Stop and Remove take turns in the button row, one visible at a time. With nothing selected, xfer
// is not looked at and may be null; otherwise a call for a transfer other than the selected one
// changes nothing, so callers can pass whichever transfer just changed.
void update_buttons(MoxtelXferDialog *dialog, CorvaxXfer *xfer)
{
    if (dialog->selected_xfer == nullptr) {
        gtk_widget_set_sensitive(dialog->expander, FALSE);
        gtk_widget_set_sensitive(dialog->open_button, FALSE);
        gtk_widget_set_sensitive(dialog->stop_button, FALSE);
        gtk_widget_show(dialog->stop_button);
        gtk_widget_hide(dialog->remove_button);
        return;
    }
    if (dialog->selected_xfer != xfer)
        return;
    if (corvax_xfer_is_completed(xfer)) {
        gtk_widget_hide(dialog->stop_button);
        gtk_widget_show(dialog->remove_button);
        gtk_widget_set_sensitive(dialog->remove_button, TRUE);
        gtk_widget_set_sensitive(dialog->open_button,
                                 corvax_xfer_get_type(xfer) == CORVAX_XFER_RECEIVE);
    } else if (corvax_xfer_is_canceled(xfer)) {
        gtk_widget_hide(dialog->stop_button);
        gtk_widget_show(dialog->remove_button);
        gtk_widget_set_sensitive(dialog->remove_button, TRUE);
        gtk_widget_set_sensitive(dialog->open_button, FALSE);
    } else {
        gtk_widget_show(dialog->stop_button);
        gtk_widget_set_sensitive(dialog->stop_button, TRUE);
        gtk_widget_hide(dialog->remove_button);
        gtk_widget_set_sensitive(dialog->open_button, FALSE);
    }
}

// The text goes into Pango markup as it is, so it must be fixed label text: a bare & or < would
// make the markup invalid.
void set_desc(GtkWidget *label, const char *text)
{
    char *markup = g_strdup_printf("<b>%s</b>", text);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
}

// Fills the details pane and, for a completed transfer, also sets its row icon. It does not test
// whether the transfer is the selected one; callers see to that.
void update_detailed_info(MoxtelXferDialog *dialog, CorvaxXfer *xfer)
{
    MoxtelXferUiData *data = ui_of(xfer);
    if (data == nullptr)
        return;
    time_t start = corvax_xfer_get_start_time(xfer);
    time_t end = corvax_xfer_get_end_time(xfer);
    // Once set, the end time freezes the elapsed time and the average speed; until then they are
    // measured against the clock.
    time_t now = end > 0 ? end : time(nullptr);
    time_t elapsed = now - start;
    goffset sent = corvax_xfer_get_bytes_sent(xfer);
    goffset size = corvax_xfer_get_size(xfer);
    // The average in KiB per second since the start, not the current rate: 2097152 bytes in 4
    // seconds give 512. It stays 0 before the start and during the first second, where the divisor
    // could be zero.
    double speed = start > 0 && elapsed >= 1 ? double(sent) / 1024.0 / double(elapsed) : 0.0;
    double fraction = corvax_xfer_get_progress(xfer);

    std::string remaining;
    // The order matters: the first two cases win over leftover byte counts, and the next two catch
    // an unknown size, a speed still at 0 and a transfer without any bytes yet. The last branch
    // thus has a speed to divide by: 1048576 bytes left at 512 KiB/s give 1024 / 512, shown as
    // 0:00:02.
    if (corvax_xfer_is_completed(xfer))
        remaining = _("Finished");
    else if (corvax_xfer_is_canceled(xfer))
        remaining = _("Cancelled");
    else if (size == 0 || (sent > 0 && speed == 0.0))
        remaining = _("Unknown");
    else if (sent == 0)
        remaining = _("Waiting for transfer to begin");
    else
        remaining = hms(time_t(double(corvax_xfer_get_bytes_remaining(xfer)) / 1024.0 / speed));

    char *status = g_strdup_printf(_("%d%% (%" G_GINT64_FORMAT " of %" G_GINT64_FORMAT " bytes)"),
                                   int(fraction * 100), gint64(sent), gint64(size));
    char *speed_text = g_strdup_printf(_("%.2f KiB/s"), speed);
    // Without a start time, elapsed would count from the epoch, so it is not formatted.
    std::string elapsed_text = start > 0 ? hms(elapsed) : std::string(_("Not started"));

    if (corvax_xfer_is_completed(xfer))
        set_row_icon(dialog, data, MOXTEL_STOCK_FILE_DONE);

    // These two captions depend on the direction and are rewritten for each transfer shown;
    // make_info_table fixes the others.
    if (corvax_xfer_get_type(xfer) == CORVAX_XFER_RECEIVE) {
        set_desc(dialog->local_user_desc_label, _("Receiving As:"));
        set_desc(dialog->remote_user_desc_label, _("Receiving From:"));
    } else {
        set_desc(dialog->local_user_desc_label, _("Sending As:"));
        set_desc(dialog->remote_user_desc_label, _("Sending To:"));
    }
    CorvaxAccount *account = corvax_xfer_get_account(xfer);
    const char *who = corvax_xfer_get_remote_user(xfer);
    const char *local = corvax_xfer_get_local_filename(xfer);
    // Both branches allocate, so one g_free fits either case.
    char *local_utf8 = local != nullptr ? g_filename_display_name(local) : g_strdup("");
    gtk_label_set_text(GTK_LABEL(dialog->local_user_label),
                       account != nullptr ? corvax_account_get_username(account) : "");
    gtk_label_set_text(GTK_LABEL(dialog->remote_user_label), who != nullptr ? who : "");
    gtk_label_set_text(GTK_LABEL(dialog->protocol_label),
                       account != nullptr ? corvax_account_get_protocol_name(account) : "");
    gtk_label_set_text(GTK_LABEL(dialog->filename_label), shown_name(xfer).c_str());
    gtk_label_set_text(GTK_LABEL(dialog->localfile_label), local_utf8);
    gtk_label_set_text(GTK_LABEL(dialog->status_label), status);
    gtk_label_set_text(GTK_LABEL(dialog->speed_label), speed_text);
    gtk_label_set_text(GTK_LABEL(dialog->time_elapsed_label), elapsed_text.c_str());
    gtk_label_set_text(GTK_LABEL(dialog->time_remaining_label), remaining.c_str());
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(dialog->progress), CLAMP(fraction, 0.0, 1.0));
    g_free(local_utf8);
    g_free(status);
    g_free(speed_text);
}

// Keeps an existing selection and otherwise picks the first row, which runs selection_changed_cb
// at once. An empty list is left alone.
void ensure_row_selected(MoxtelXferDialog *dialog)
{
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(dialog->tree));
    GtkTreeIter iter;
    if (gtk_tree_selection_get_selected(selection, nullptr, &iter))
        return;
    if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(dialog->model), &iter))
        gtk_tree_selection_select_iter(selection, &iter);
}

/* Whether every transfer in the list has completed (also when there is none). */
bool all_completed(MoxtelXferDialog *dialog)
{
    GtkTreeModel *model = GTK_TREE_MODEL(dialog->model);
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter_first(model, &iter))
        return true;
    do {
        CorvaxXfer *xfer = nullptr;
        gtk_tree_model_get(model, &iter, COLUMN_DATA, &xfer, -1);
        // One such row settles the answer, so a transfer that stopped without completing holds it
        // at false while it is listed.
        if (xfer != nullptr && !corvax_xfer_is_completed(xfer))
            return false;
    } while (gtk_tree_model_iter_next(model, &iter));
    return true;
}

// Notices and questions use the dialog as their handle, and the question's callbacks receive its
// pointer, so they must be closed before it is freed. Dropping pending_open makes an unanswered
// request to open a file lapse.
void close_questions(MoxtelXferDialog *dialog)
{
    corvax_notify_close_with_handle(dialog);
    corvax_request_close_with_handle(dialog);
    g_free(dialog->pending_open);
    dialog->pending_open = nullptr;
}

/* ---- Open ------------------------------------------------------------------------------- */

void open_now(MoxtelXferDialog *dialog, const char *path)
{
    // A missing file counts as a failed open without calling the platform opener. No question is
    // asked here; open_button_cb does that beforehand where it is needed.
    PlatOpenResult result =
        g_file_test(path, G_FILE_TEST_EXISTS) ? plat_open_file_agreed(path) : PLAT_OPEN_FAILED;
    if (result == PLAT_OPEN_OK)
        return;
    if (result == PLAT_OPEN_NO_HANDLER) {
        corvax_notify_error(dialog, nullptr,
                            _("There is no application configured to open this type of file."),
                            nullptr);
        return;
    }
    corvax_notify_error(dialog, nullptr, _("An error occurred while opening the file."), nullptr);
    corvax_debug_warning(kCat, "filename: %s; code: %d\n", path, int(result));
}

// Takes the path out of the dialog before opening the file, so that close_questions cannot free it
// while it is in use.
void open_agreed_cb(MoxtelXferDialog *dialog, int)
{
    char *path = dialog->pending_open;
    dialog->pending_open = nullptr;
    if (path != nullptr)
        open_now(dialog, path);
    g_free(path);
}

void open_refused_cb(MoxtelXferDialog *dialog, int)
{
    g_free(dialog->pending_open);
    dialog->pending_open = nullptr;
}

void open_button_cb(GtkButton *, MoxtelXferDialog *dialog)
{
    CorvaxXfer *xfer = dialog->selected_xfer;
    if (xfer == nullptr || corvax_xfer_get_type(xfer) != CORVAX_XFER_RECEIVE ||
        !corvax_xfer_is_completed(xfer))
        return;
    const char *path = corvax_xfer_get_local_filename(xfer);
    if (path == nullptr)
        return;
    // A file that has gone skips the question and lets open_now report the error. For one that
    // exists, plat_file_may_run decides whether to ask first.
    if (!g_file_test(path, G_FILE_TEST_EXISTS) || !plat_file_may_run(path)) {
        open_now(dialog, path);
        return;
    }
    /* What a peer sent may be a program: opening it could run it. */
    corvax_request_close_with_handle(dialog);
    g_free(dialog->pending_open);
    // A copy, because the answer comes later, when the transfer may already have been removed. The
    // previous question was closed just above, so one path is pending at a time.
    dialog->pending_open = g_strdup(path);
    const char *who = corvax_xfer_get_remote_user(xfer);
    char *secondary = g_strdup_printf(
        _("%s from %s may run as a program when it is opened, with everything you may do. "
          "Open it only if you trust it."),
        shown_name(xfer).c_str(), who != nullptr ? who : "");
    corvax_request_action(dialog, _("Open File?"), _("Open a file that may be a program?"),
                          secondary, 1, corvax_xfer_get_account(xfer), who, nullptr, dialog, 2,
                          _("_Open"), G_CALLBACK(open_agreed_cb), _("_Cancel"),
                          G_CALLBACK(open_refused_cb));
    g_free(secondary);
}

void remove_button_cb(GtkButton *, MoxtelXferDialog *dialog)
{
    if (dialog->selected_xfer != nullptr)
        moxtel_xfer_dialog_remove_xfer(dialog, dialog->selected_xfer);
}

// Leaves the row alone; moxtel_xfer_dialog_cancel_xfer changes it when the library reports the
// cancellation.
void stop_button_cb(GtkButton *, MoxtelXferDialog *dialog)
{
    if (dialog->selected_xfer != nullptr)
        corvax_xfer_cancel_local(dialog->selected_xfer);
}

void close_button_cb(GtkButton *, MoxtelXferDialog *dialog) { moxtel_xfer_dialog_hide(dialog); }

// Returning TRUE stops GTK's default handling, which would destroy the window. It stays hidden
// with its rows until it is shown again.
gboolean delete_win_cb(GtkWidget *, GdkEvent *, MoxtelXferDialog *dialog)
{
    moxtel_xfer_dialog_hide(dialog);
    return TRUE;
}

// Flips the field instead of reading the button, whose label has the opposite sense: a ticked box
// means keep_open is false. This works as long as box and field start in step.
void toggle_keep_open_cb(GtkToggleButton *, MoxtelXferDialog *dialog)
{
    dialog->keep_open = !dialog->keep_open;
    corvax_prefs_set_bool("/moxtel/filetransfer/keep_open", dialog->keep_open);
}

// Here a ticked box means true. Rows that have already finished are not removed at this point; the
// setting is consulted on later updates and cancellations.
void toggle_clear_finished_cb(GtkToggleButton *, MoxtelXferDialog *dialog)
{
    dialog->auto_clear = !dialog->auto_clear;
    corvax_prefs_set_bool("/moxtel/filetransfer/clear_finished", dialog->auto_clear);
}

// Runs for clicks and for selections made by code alike. selected_xfer is stored before
// update_buttons, which ignores a transfer other than the selected one.
void selection_changed_cb(GtkTreeSelection *selection, MoxtelXferDialog *dialog)
{
    GtkTreeIter iter;
    if (gtk_tree_selection_get_selected(selection, nullptr, &iter)) {
        CorvaxXfer *xfer = nullptr;
        gtk_tree_model_get(GTK_TREE_MODEL(dialog->model), &iter, COLUMN_DATA, &xfer, -1);
        gtk_widget_set_sensitive(dialog->expander, TRUE);
        dialog->selected_xfer = xfer;
        update_detailed_info(dialog, xfer);
        update_buttons(dialog, xfer);
    } else {
        gtk_expander_set_expanded(GTK_EXPANDER(dialog->expander), FALSE);
        gtk_widget_set_sensitive(dialog->expander, FALSE);
        dialog->selected_xfer = nullptr;
        update_buttons(dialog, nullptr);
    }
}

/* ---- building the window ----------------------------------------------------------------- */

GtkWidget *setup_tree(MoxtelXferDialog *dialog)
{
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_set_size_request(sw, -1, 140);

    // The types must line up with the COLUMN_ constants. The last column is a plain pointer, for
    // which the store takes no reference; moxtel_xfer_dialog_add_xfer takes one by hand.
    dialog->model = gtk_list_store_new(NUM_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_INT, G_TYPE_STRING,
                                       G_TYPE_STRING, G_TYPE_STRING, G_TYPE_POINTER);
    dialog->tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(dialog->model));
    // The tree view now keeps the store alive, so dialog->model is borrowed and must not be used
    // once the window is destroyed.
    g_object_unref(dialog->model);
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(dialog->tree), TRUE);
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(dialog->tree));
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
    g_signal_connect(selection, "changed", G_CALLBACK(selection_changed_cb), dialog);

    GtkCellRenderer *renderer = gtk_cell_renderer_pixbuf_new();
    GtkTreeViewColumn *column =
        gtk_tree_view_column_new_with_attributes(nullptr, renderer, "pixbuf", COLUMN_STATUS, NULL);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, 25);
    gtk_tree_view_column_set_resizable(column, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(dialog->tree), column);

    renderer = gtk_cell_renderer_progress_new();
    column = gtk_tree_view_column_new_with_attributes(_("Progress"), renderer, "value",
                                                      COLUMN_PROGRESS, NULL);
    gtk_tree_view_column_set_resizable(column, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(dialog->tree), column);

    const struct {
        const char *title;
        int column;
    } texts[] = {{N_("Filename"), COLUMN_FILENAME},
                 {N_("Size"), COLUMN_SIZE},
                 {N_("Remaining"), COLUMN_REMAINING}};
    // N_ merely marks the titles for translation; the lookup happens here, at run time.
    for (const auto &t : texts) {
        renderer = gtk_cell_renderer_text_new();
        column = gtk_tree_view_column_new_with_attributes(_(t.title), renderer, "text", t.column,
                                                          NULL);
        gtk_tree_view_column_set_resizable(column, TRUE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(dialog->tree), column);
    }
    gtk_tree_view_columns_autosize(GTK_TREE_VIEW(dialog->tree));
    gtk_container_add(GTK_CONTAINER(sw), dialog->tree);
    gtk_widget_show(dialog->tree);
    return sw;
}

// Puts a caption in column 0 and an empty label in column 1, and returns the latter for later
// updates. desc_ret receives the caption if it has to change afterwards; null is for fixed ones.
GtkWidget *details_row(GtkWidget *table, int row, const char *desc, GtkWidget **desc_ret)
{
    GtkWidget *label = gtk_label_new(nullptr);
    set_desc(label, desc);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_RIGHT);
    gtk_misc_set_alignment(GTK_MISC(label), 0.0, 0.5);
    gtk_table_attach(GTK_TABLE(table), label, 0, 1, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
    gtk_widget_show(label);
    if (desc_ret != nullptr)
        *desc_ret = label;
    GtkWidget *value = gtk_label_new(nullptr);
    gtk_misc_set_alignment(GTK_MISC(value), 0.0, 0.5);
    gtk_table_attach(GTK_TABLE(table), value, 1, 2, row, row + 1,
                     GtkAttachOptions(GTK_FILL | GTK_EXPAND), GTK_FILL, 0, 0);
    gtk_widget_show(value);
    return value;
}

GtkWidget *make_info_table(MoxtelXferDialog *dialog)
{
    // Rows 0 to 8 hold captions and values; row 9 holds the progress bar across both columns.
    GtkWidget *table = gtk_table_new(10, 2, FALSE);
    gtk_table_set_row_spacings(GTK_TABLE(table), 6);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    dialog->local_user_label = details_row(table, 0, "", &dialog->local_user_desc_label);
    dialog->remote_user_label = details_row(table, 1, "", &dialog->remote_user_desc_label);
    dialog->protocol_label = details_row(table, 2, _("Protocol:"), nullptr);
    dialog->filename_label = details_row(table, 3, _("Filename:"), nullptr);
    dialog->localfile_label = details_row(table, 4, _("Local File:"), nullptr);
    dialog->status_label = details_row(table, 5, _("Status:"), nullptr);
    dialog->speed_label = details_row(table, 6, _("Speed:"), nullptr);
    dialog->time_elapsed_label = details_row(table, 7, _("Time Elapsed:"), nullptr);
    dialog->time_remaining_label = details_row(table, 8, _("Time Remaining:"), nullptr);
    dialog->progress = gtk_progress_bar_new();
    gtk_table_attach(GTK_TABLE(table), dialog->progress, 0, 2, 9, 10, GTK_FILL, GTK_FILL, 0, 0);
    gtk_widget_show(dialog->progress);
    return table;
}

/* ---- thumbnails ------------------------------------------------------------------------- */

bool writable_format(const std::string &name)
{
    // The match is exact and case-sensitive, and a format that gdk-pixbuf can read but not write
    // counts as not found.
    bool found = false;
    GSList *formats = gdk_pixbuf_get_formats();
    for (GSList *l = formats; l != nullptr && !found; l = l->next) {
        auto *format = static_cast<GdkPixbufFormat *>(l->data);
        gchar *fname = gdk_pixbuf_format_get_name(format);
        found = name == fname && gdk_pixbuf_format_is_writable(format);
        g_free(fname);
    }
    // Frees the list cells alone; the format structures belong to gdk-pixbuf.
    g_slist_free(formats);
    return found;
}

// Attaches a small picture of the local file to the transfer. Any failure, from a missing path to
// an encoder error, just leaves the transfer without a thumbnail.
void add_thumbnail(CorvaxXfer *xfer, const gchar *formats)
{
    corvax_debug_info(kCat, "creating thumbnail for transfer\n");
    const char *path = corvax_xfer_get_local_filename(xfer);
    GStatBuf st;
    // Checked before decoding, so directories, pipes and devices are refused along with oversized
    // files. A source of exactly 10485760 bytes still passes.
    if (path == nullptr || g_stat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
        goffset(st.st_size) > kMaxThumbnailSource)
        return;
    GdkPixbuf *thumbnail =
        gdk_pixbuf_new_from_file_at_size(path, kThumbnailSize, kThumbnailSize, nullptr);
    if (thumbnail == nullptr)
        return;

    gchar **list = g_strsplit(formats != nullptr ? formats : "", ",", -1);
    std::string format, fallback;
    // The first jpeg or png wins and ends the loop; the first other name is kept as second choice.
    // For "gif, png" the result is png, although gif came first; for "gif,bmp" format stays empty
    // and gif is tried, provided it can be written.
    for (gchar **f = list; *f != nullptr && format.empty(); f++) {
        std::string name = g_strstrip(*f);
        if (name == "jpeg" || name == "png")
            format = name;
        else if (fallback.empty() && !name.empty())
            fallback = name;
    }
    g_strfreev(list);

    gchar *buffer = nullptr;
    gsize size = 0;
    gboolean saved = FALSE;
    if (format == "jpeg") {
        corvax_debug_info(kCat, "creating JPEG thumbnail\n");
        saved = gdk_pixbuf_save_to_buffer(thumbnail, &buffer, &size, "jpeg", nullptr, "quality",
                                          "90", NULL);
    } else if (format == "png") {
        corvax_debug_info(kCat, "creating PNG thumbnail\n");
        saved = gdk_pixbuf_save_to_buffer(thumbnail, &buffer, &size, "png", nullptr,
                                          "compression", "9", NULL);
    } else if (!fallback.empty() && writable_format(fallback)) {
        /* Only what the picture library itself can write: the name goes to its encoder. */
        format = fallback;
        corvax_debug_info(kCat, "creating thumbnail of format %s as demanded by VEXO\n",
                          format.c_str());
        saved = gdk_pixbuf_save_to_buffer(thumbnail, &buffer, &size, format.c_str(), nullptr,
                                          NULL);
    }
    g_object_unref(thumbnail);
    // saved is also still FALSE when no requested format could be used.
    if (saved && size > 0) {
        corvax_debug_info(kCat, "created thumbnail of %" G_GSIZE_FORMAT " bytes\n", size);
        char *mimetype = g_strdup_printf("image/%s", format.c_str());
        corvax_xfer_set_thumbnail(xfer, buffer, size, mimetype);
        g_free(mimetype);
    }
    g_free(buffer);
}

/* ---- the table -------------------------------------------------------------------------- */

void new_xfer_op(CorvaxXfer *xfer)
{
    // Zero-filled, so in_list starts out false and moxtel_xfer_dialog_add_xfer accepts the
    // transfer.
    xfer->ui_data = g_new0(MoxtelXferUiData, 1);
}

void destroy_op(CorvaxXfer *xfer)
{
    MoxtelXferUiData *data = ui_of(xfer);
    if (data == nullptr)
        return;
    g_free(data->name);
    g_free(data);
    // Later calls for this transfer then find null and return.
    xfer->ui_data = nullptr;
}

void add_xfer_op(CorvaxXfer *xfer)
{
    if (xfer_dialog == nullptr)
        moxtel_set_xfer_dialog(moxtel_xfer_dialog_new());
    moxtel_xfer_dialog_add_xfer(xfer_dialog, xfer);
}

// The fraction passed in is ignored; the dialog asks the transfer itself.
void update_progress_op(CorvaxXfer *xfer, double)
{
    if (xfer_dialog != nullptr)
        moxtel_xfer_dialog_update_xfer(xfer_dialog, xfer);
}

void cancel_op(CorvaxXfer *xfer)
{
    if (xfer_dialog != nullptr)
        moxtel_xfer_dialog_cancel_xfer(xfer_dialog, xfer);
}

// The entries are positional and must keep the order of CorvaxXferUiOps. cancel_op fills two slots
// because moxtel_xfer_dialog_cancel_xfer tells the cases apart by the transfer's status.
CorvaxXferUiOps ops = {
    new_xfer_op, destroy_op, add_xfer_op, update_progress_op, cancel_op, cancel_op,
    nullptr,     nullptr,    nullptr,     add_thumbnail,
};

} // namespace

extern "C" {

CorvaxXferUiOps *moxtel_xfers_get_ui_ops(void) { return &ops; }

// By default finished transfers are cleared and the window hides when all are done.
// moxtel_xfer_dialog_new reads these keys, so this must run before it.
void moxtel_xfers_init(void)
{
    corvax_prefs_add_none("/moxtel/filetransfer");
    corvax_prefs_add_bool("/moxtel/filetransfer/clear_finished", TRUE);
    corvax_prefs_add_bool("/moxtel/filetransfer/keep_open", FALSE);
}

void moxtel_xfers_uninit(void)
{
    if (xfer_dialog != nullptr)
        moxtel_xfer_dialog_destroy(xfer_dialog);
}

// Does not destroy a window set earlier; that remains the caller's task.
void moxtel_set_xfer_dialog(MoxtelXferDialog *dialog) { xfer_dialog = dialog; }

MoxtelXferDialog *moxtel_get_xfer_dialog(void) { return xfer_dialog; }

// Builds the window without presenting it, which moxtel_xfer_dialog_show does. The callbacks use
// the new dialog once it has been passed to moxtel_set_xfer_dialog; moxtel_xfer_dialog_destroy
// releases it.
MoxtelXferDialog *moxtel_xfer_dialog_new(void)
{
    auto *dialog = g_new0(MoxtelXferDialog, 1);
    dialog->keep_open = corvax_prefs_get_bool("/moxtel/filetransfer/keep_open");
    dialog->auto_clear = corvax_prefs_get_bool("/moxtel/filetransfer/clear_finished");

    GtkWidget *window = moxtel_create_window(_("File Transfers"), 12, "file transfer", TRUE);
    dialog->window = window;
    gtk_window_set_default_size(GTK_WINDOW(window), 450, 250);
    g_signal_connect(window, "delete_event", G_CALLBACK(delete_win_cb), dialog);
    g_signal_connect(window, "show", G_CALLBACK(moxtel_window_ensure_onscreen), nullptr);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 6);
    gtk_container_add(GTK_CONTAINER(window), vbox);
    gtk_widget_show(vbox);

    GtkWidget *sw = setup_tree(dialog);
    gtk_box_pack_start(GTK_BOX(vbox), sw, TRUE, TRUE, 0);
    gtk_widget_show(sw);

    GtkWidget *check = gtk_check_button_new_with_mnemonic(_("Close this window when all transfers _finish"));
    // Set before the signal is connected: otherwise ticking the box here would run the handler and
    // invert the stored preference. The same order holds for the second box.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), !dialog->keep_open);
    g_signal_connect(check, "toggled", G_CALLBACK(toggle_keep_open_cb), dialog);
    gtk_box_pack_start(GTK_BOX(vbox), check, FALSE, FALSE, 0);
    gtk_widget_show(check);

    check = gtk_check_button_new_with_mnemonic(_("C_lear finished transfers"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), dialog->auto_clear);
    g_signal_connect(check, "toggled", G_CALLBACK(toggle_clear_finished_cb), dialog);
    gtk_box_pack_start(GTK_BOX(vbox), check, FALSE, FALSE, 0);
    gtk_widget_show(check);

    dialog->expander = gtk_expander_new_with_mnemonic(_("File transfer _details"));
    gtk_box_pack_start(GTK_BOX(vbox), dialog->expander, FALSE, FALSE, 0);
    gtk_widget_set_sensitive(dialog->expander, FALSE);
    gtk_widget_show(dialog->expander);
    GtkWidget *alignment = gtk_alignment_new(0.0, 0.0, 1.0, 1.0);
    gtk_alignment_set_padding(GTK_ALIGNMENT(alignment), 0, 0, 20, 0);
    gtk_container_add(GTK_CONTAINER(dialog->expander), alignment);
    gtk_widget_show(alignment);
    dialog->table = make_info_table(dialog);
    gtk_container_add(GTK_CONTAINER(alignment), dialog->table);
    gtk_widget_show(dialog->table);

    GtkWidget *bbox = gtk_hbutton_box_new();
    gtk_button_box_set_layout(GTK_BUTTON_BOX(bbox), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(bbox), 6);
    gtk_box_pack_end(GTK_BOX(vbox), bbox, FALSE, TRUE, 0);
    gtk_widget_show(bbox);
    dialog->open_button = moxtel_box_add_stock_button(bbox, GTK_STOCK_OPEN, 0, G_CALLBACK(open_button_cb), dialog);
    gtk_widget_set_sensitive(dialog->open_button, FALSE);
    dialog->remove_button =
        moxtel_box_add_stock_button(bbox, GTK_STOCK_REMOVE, 0, G_CALLBACK(remove_button_cb), dialog);
    // Hidden at first, because an empty list shows a disabled Stop in its place.
    gtk_widget_hide(dialog->remove_button);
    dialog->stop_button = moxtel_box_add_stock_button(bbox, GTK_STOCK_STOP, 0, G_CALLBACK(stop_button_cb), dialog);
    gtk_widget_set_sensitive(dialog->stop_button, FALSE);
    dialog->close_button =
        moxtel_box_add_stock_button(bbox, GTK_STOCK_CLOSE, 0, G_CALLBACK(close_button_cb), dialog);
    return dialog;
}

void moxtel_xfer_dialog_destroy(MoxtelXferDialog *dialog)
{
    g_return_if_fail(dialog != NULL);
    close_questions(dialog);
    /* The list's references go with it. */
    GList *listed = nullptr;
    // The pointers are collected first, since clearing the store loses them.
    GtkTreeModel *model = GTK_TREE_MODEL(dialog->model);
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter_first(model, &iter)) {
        do {
            CorvaxXfer *xfer = nullptr;
            gtk_tree_model_get(model, &iter, COLUMN_DATA, &xfer, -1);
            if (xfer != nullptr)
                listed = g_list_prepend(listed, xfer);
        } while (gtk_tree_model_iter_next(model, &iter));
    }
    // Clearing can emit the selection's changed signal, whose handler touches the dialog's
    // widgets, so the window must still exist. It also comes before the references are dropped, so
    // that no row points to a freed transfer.
    gtk_list_store_clear(dialog->model);
    dialog->selected_xfer = nullptr;
    for (GList *l = listed; l != nullptr; l = l->next) {
        auto *xfer = static_cast<CorvaxXfer *>(l->data);
        // Reset before the unref, which may free the transfer. One that survives is then ignored
        // by updates and can be added to a new window.
        if (ui_of(xfer) != nullptr)
            ui_of(xfer)->in_list = FALSE;
        corvax_xfer_unref(xfer);
    }
    g_list_free(listed);
    gtk_widget_destroy(dialog->window);
    if (xfer_dialog == dialog)
        xfer_dialog = nullptr;
    // Freed after the window, whose signal handlers hold this pointer.
    g_free(dialog);
}

// Null stands for the shared window, which is created if there is none yet.
void moxtel_xfer_dialog_show(MoxtelXferDialog *dialog)
{
    if (dialog == nullptr) {
        if (xfer_dialog == nullptr)
            moxtel_set_xfer_dialog(moxtel_xfer_dialog_new());
        dialog = xfer_dialog;
    }
    gtk_window_present(GTK_WINDOW(dialog->window));
}

// Rows and references stay, so transfers are still tracked while the window is hidden; a pending
// question about opening a file is closed.
void moxtel_xfer_dialog_hide(MoxtelXferDialog *dialog)
{
    g_return_if_fail(dialog != NULL);
    close_questions(dialog);
    gtk_widget_hide(dialog->window);
}

// A second call for a listed transfer does nothing, so it gets one row and one reference.
void moxtel_xfer_dialog_add_xfer(MoxtelXferDialog *dialog, CorvaxXfer *xfer)
{
    g_return_if_fail(dialog != NULL);
    g_return_if_fail(xfer != NULL);
    MoxtelXferUiData *data = ui_of(xfer);
    if (data == nullptr || data->in_list)
        return;
    corvax_xfer_ref(xfer);
    data->in_list = TRUE;
    moxtel_xfer_dialog_show(dialog);
    // Zero differs from the current time, so the first progress update passes the limit of one a
    // second.
    data->last_updated_time = 0;

    GdkPixbuf *icon = row_icon(dialog, corvax_xfer_get_type(xfer) == CORVAX_XFER_RECEIVE
                                           ? MOXTEL_STOCK_DOWNLOAD
                                           : MOXTEL_STOCK_UPLOAD);
    std::string size = units(corvax_xfer_get_size(xfer));
    gtk_list_store_append(dialog->model, &data->iter);
    gtk_list_store_set(dialog->model, &data->iter, COLUMN_STATUS, icon, COLUMN_PROGRESS, 0,
                       COLUMN_FILENAME, shown_name(xfer).c_str(), COLUMN_SIZE, size.c_str(),
                       COLUMN_REMAINING, _("Waiting for transfer to begin"), COLUMN_DATA, xfer,
                       -1);
    if (icon != nullptr)
        g_object_unref(icon);
    gtk_tree_view_columns_autosize(GTK_TREE_VIEW(dialog->tree));
    dialog->num_transfers++;
    // Must follow the filling of the row, because the selection handler reads the transfer from
    // it.
    ensure_row_selected(dialog);
    update_title(dialog);
}

void moxtel_xfer_dialog_remove_xfer(MoxtelXferDialog *dialog, CorvaxXfer *xfer)
{
    g_return_if_fail(dialog != NULL);
    g_return_if_fail(xfer != NULL);
    MoxtelXferUiData *data = ui_of(xfer);
    if (data == nullptr || !data->in_list)
        return;
    // Cleared first, so that a nested call for the same transfer returns at once.
    data->in_list = FALSE;
    if (dialog->selected_xfer == xfer)
        dialog->selected_xfer = nullptr;
    // Removing the selected row makes the selection emit changed, which disables the details and
    // buttons; ensure_row_selected then moves on to the first remaining row, if there is one.
    gtk_list_store_remove(dialog->model, &data->iter);
    dialog->num_transfers--;
    ensure_row_selected(dialog);
    update_title(dialog);
    // Comes last, as it may drop the final reference; callers must not count on xfer afterwards.
    corvax_xfer_unref(xfer);
}

void moxtel_xfer_dialog_cancel_xfer(MoxtelXferDialog *dialog, CorvaxXfer *xfer)
{
    g_return_if_fail(dialog != NULL);
    g_return_if_fail(xfer != NULL);
    MoxtelXferUiData *data = ui_of(xfer);
    if (data == nullptr || !data->in_list)
        return;
    // With auto_clear on, a local cancel takes the row away. Other endings keep theirs, marked
    // below as cancelled or failed.
    if (corvax_xfer_get_status(xfer) == CORVAX_XFER_STATUS_CANCEL_LOCAL && dialog->auto_clear) {
        moxtel_xfer_dialog_remove_xfer(dialog, xfer);
        // data->iter no longer names a row and xfer may be gone, so the rest must not run.
        return;
    }
    if (dialog->selected_xfer == xfer)
        update_detailed_info(dialog, xfer);
    update_title(dialog);
    set_row_icon(dialog, data, MOXTEL_STOCK_FILE_CANCELED);
    gtk_list_store_set(dialog->model, &data->iter, COLUMN_REMAINING,
                       corvax_xfer_is_canceled(xfer) ? _("Cancelled") : _("Failed"), -1);
    update_buttons(dialog, xfer);
}

void moxtel_xfer_dialog_update_xfer(MoxtelXferDialog *dialog, CorvaxXfer *xfer)
{
    g_return_if_fail(dialog != NULL);
    g_return_if_fail(xfer != NULL);
    MoxtelXferUiData *data = ui_of(xfer);
    if (data == nullptr || !data->in_list)
        return;
    time_t now = time(nullptr);
    bool completed = corvax_xfer_is_completed(xfer);
    /* A running transfer's row changes at most once a second; its last change never waits. */
    if (data->last_updated_time == now && !completed)
        return;
    data->last_updated_time = now;

    std::string size = units(corvax_xfer_get_size(xfer));
    std::string remaining = units(corvax_xfer_get_bytes_remaining(xfer));
    // The clamp keeps the value within the 0 to 100 that the progress cell accepts; a progress of
    // 0.375 is stored as 37.
    gtk_list_store_set(dialog->model, &data->iter, COLUMN_PROGRESS,
                       int(CLAMP(corvax_xfer_get_progress(xfer), 0.0, 1.0) * 100), COLUMN_SIZE,
                       size.c_str(), COLUMN_REMAINING, remaining.c_str(), -1);
    // Replaces the remaining size written just above.
    if (completed) {
        set_row_icon(dialog, data, MOXTEL_STOCK_FILE_DONE);
        gtk_list_store_set(dialog->model, &data->iter, COLUMN_REMAINING, _("Finished"), -1);
    }
    update_title(dialog);
    if (dialog->selected_xfer == xfer)
        update_detailed_info(dialog, xfer);
    // Removal may free xfer, so it follows the last use of it; the code after it works with the
    // dialog alone.
    if (completed && dialog->auto_clear)
        moxtel_xfer_dialog_remove_xfer(dialog, xfer);
    else
        update_buttons(dialog, xfer);
    // If auto_clear has just removed the last row, the list is empty, which all_completed counts
    // as done, and the window hides. The check is made on progress updates, not on cancellations.
    if (!dialog->keep_open && all_completed(dialog))
        moxtel_xfer_dialog_hide(dialog);
}

} // extern "C"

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
#pragma once

/*
 * The "File Transfers" window: every transfer the member accepted or started, with its
 * progress, size and what remains, a details pane, and Open, Remove, Stop and Close. Rows
 * change at most once a second while a transfer runs; the window hides once every listed
 * transfer has finished unless the member keeps it open. The module also makes thumbnails of
 * small pictures for protocols that send them with an offer.
 */

#include <gtk/gtk.h>
#include <time.h>

#include <corvax/ft.h>

G_BEGIN_DECLS

/* A transfer's ui_data. */
typedef struct {
    GtkTreeIter iter;         /* its row, while in_list */
    time_t last_updated_time; /* wall-clock second of the last row update */
    gboolean in_list;
    char *name;
} MoxtelXferUiData;

/* The window; one per run, made on first need. */
typedef struct {
    gboolean keep_open;
    gboolean auto_clear;
    gint num_transfers;
    CorvaxXfer *selected_xfer;

    GtkWidget *window;
    GtkWidget *tree;
    GtkListStore *model;
    GtkWidget *expander;
    GtkWidget *table;

    GtkWidget *local_user_desc_label;
    GtkWidget *local_user_label;
    GtkWidget *remote_user_desc_label;
    GtkWidget *remote_user_label;
    GtkWidget *protocol_label;
    GtkWidget *filename_label;
    GtkWidget *localfile_label;
    GtkWidget *status_label;
    GtkWidget *speed_label;
    GtkWidget *time_elapsed_label;
    GtkWidget *time_remaining_label;
    GtkWidget *progress;

    GtkWidget *open_button;
    GtkWidget *remove_button;
    GtkWidget *stop_button;
    GtkWidget *close_button;

    char *pending_open; /* a received file waiting for the member's word before it opens */
} MoxtelXferDialog;

enum {
    COLUMN_STATUS = 0, /* pixbuf: direction or result */
    COLUMN_PROGRESS,   /* int, percent */
    COLUMN_FILENAME,
    COLUMN_SIZE,
    COLUMN_REMAINING,
    COLUMN_DATA, /* the CorvaxXfer */
    NUM_COLUMNS
};

CorvaxXferUiOps *moxtel_xfers_get_ui_ops(void);
/* Registers the preferences under "/moxtel/filetransfer". */
void moxtel_xfers_init(void);
/* Destroys the window, releasing the transfers it lists. */
void moxtel_xfers_uninit(void);

MoxtelXferDialog *moxtel_xfer_dialog_new(void);
void moxtel_xfer_dialog_destroy(MoxtelXferDialog *dialog);
/* Presents the window; with NULL, the module's window (made when there is none). */
void moxtel_xfer_dialog_show(MoxtelXferDialog *dialog);
void moxtel_xfer_dialog_hide(MoxtelXferDialog *dialog);
void moxtel_xfer_dialog_add_xfer(MoxtelXferDialog *dialog, CorvaxXfer *xfer);
void moxtel_xfer_dialog_remove_xfer(MoxtelXferDialog *dialog, CorvaxXfer *xfer);
void moxtel_xfer_dialog_cancel_xfer(MoxtelXferDialog *dialog, CorvaxXfer *xfer);
void moxtel_xfer_dialog_update_xfer(MoxtelXferDialog *dialog, CorvaxXfer *xfer);

void moxtel_set_xfer_dialog(MoxtelXferDialog *dialog);
MoxtelXferDialog *moxtel_get_xfer_dialog(void);

G_END_DECLS

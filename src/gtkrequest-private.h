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

/* What the request dialogs and the form dialog share. */

#include <gtk/gtk.h>

#include <corvax/request.h>

/* One open request; the handle the core holds for it. */
struct MoxtelRequestData {
    CorvaxRequestType type;
    void *user_data;
    GtkWidget *dialog;
    GtkWidget *ok_button;
    size_t cb_count;
    GCallback *cbs;
    struct {
        GtkWidget *entry; /* entry, text view or rich-text view */
        gboolean multiline;
        gchar *hint;
    } input;
    struct {
        CorvaxRequestFields *fields;
    } multifield;
    struct {
        gboolean savedialog;
        gchar *name;
    } file;
    /* While an answer runs, a close from the core only marks the record: the answer's
     * handler still reads it and frees it when it is done. */
    int answering;
    gboolean closed;
};

MoxtelRequestData *moxtel_request_data_new(CorvaxRequestType type, void *user_data,
                                           size_t cb_count);
/* The button label or stock id for a button text. */
const char *moxtel_request_text_to_stock(const char *text);
/* Marks the dialog busy before a callback runs. */
void moxtel_request_answer_begin(MoxtelRequestData *data);
/* Ends an answer: asks the core to close the request (of close_type) and frees the record
 * once it is closed, also when the core did not know it. */
void moxtel_request_answer_end(MoxtelRequestData *data, CorvaxRequestType close_type);
/* The table's close_request. */
void moxtel_request_close(CorvaxRequestType type, void *ui_handle);
/* The big question picture of the dialogs. */
GtkWidget *moxtel_request_question_image(void);
/* A wrapping, top-left label of a question: the escaped primary text in bold and larger,
 * sep when both exist, the escaped secondary text. */
GtkWidget *moxtel_request_question_label(const char *primary, const char *secondary,
                                         const char *sep, gboolean selectable);
/* A boolean preference that a later module registers, with its default until then. */
gboolean moxtel_request_pref_bool(const char *path, gboolean fallback);
/* An entry that hides its text shows black circles rather than asterisks. */
void moxtel_request_mask_entry(GtkEntry *entry);

/* The form dialog (request_fields). */
void *moxtel_request_fields(const char *title, const char *primary, const char *secondary,
                            CorvaxRequestFields *fields, const char *ok_text, GCallback ok_cb,
                            const char *cancel_text, GCallback cancel_cb, CorvaxAccount *account,
                            const char *who, CorvaxConversation *conv, void *user_data);

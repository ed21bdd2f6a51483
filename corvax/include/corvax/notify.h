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
 * Notices to the member: messages, formatted texts, user information, search results,
 * new mail and links. The core hands them to the front end's table and tracks each
 * returned UI handle under its owner; corvax_notify_close_with_handle closes all that one
 * owner opened. Without a table (or the slot) a notice is written to the debug log and
 * NULL is returned.
 */

#include <glib.h>
#include <stdlib.h>

G_BEGIN_DECLS

typedef struct _CorvaxConnection CorvaxConnection;

typedef enum {
    CORVAX_NOTIFY_MESSAGE = 0,
    CORVAX_NOTIFY_EMAIL,
    CORVAX_NOTIFY_EMAILS,
    CORVAX_NOTIFY_FORMATTED,
    CORVAX_NOTIFY_SEARCHRESULTS,
    CORVAX_NOTIFY_USERINFO,
    CORVAX_NOTIFY_URI
} CorvaxNotifyType;

typedef enum {
    CORVAX_NOTIFY_MSG_ERROR = 0,
    CORVAX_NOTIFY_MSG_WARNING,
    CORVAX_NOTIFY_MSG_INFO
} CorvaxNotifyMsgType;

typedef enum {
    CORVAX_NOTIFY_BUTTON_LABELED = 0, /* shows its own label */
    CORVAX_NOTIFY_BUTTON_CONTINUE = 1,
    CORVAX_NOTIFY_BUTTON_ADD,
    CORVAX_NOTIFY_BUTTON_INFO,
    CORVAX_NOTIFY_BUTTON_IM,
    CORVAX_NOTIFY_BUTTON_JOIN,
    CORVAX_NOTIFY_BUTTON_INVITE
} CorvaxNotifySearchButtonType;

typedef enum {
    CORVAX_NOTIFY_USER_INFO_ENTRY_PAIR = 0,
    CORVAX_NOTIFY_USER_INFO_ENTRY_SECTION_BREAK,
    CORVAX_NOTIFY_USER_INFO_ENTRY_SECTION_HEADER
} CorvaxNotifyUserInfoEntryType;

typedef struct _CorvaxNotifyUserInfo CorvaxNotifyUserInfo;
typedef struct _CorvaxNotifyUserInfoEntry CorvaxNotifyUserInfoEntry;

/* row: the strings of the selected row (empty list when none). */
typedef void (*CorvaxNotifySearchResultsCallback)(CorvaxConnection *c, GList *row,
                                                  gpointer user_data);
/* Called when a notice closes. */
typedef void (*CorvaxNotifyCloseCallback)(gpointer user_data);

typedef struct {
    CorvaxNotifySearchButtonType type;
    CorvaxNotifySearchResultsCallback callback;
    char *label; /* for CORVAX_NOTIFY_BUTTON_LABELED */
} CorvaxNotifySearchButton;

typedef struct {
    char *title;
} CorvaxNotifySearchColumn;

typedef struct {
    GList *columns; /* CorvaxNotifySearchColumn */
    GList *rows;    /* GList of strings, one per column */
    GList *buttons; /* CorvaxNotifySearchButton */
} CorvaxNotifySearchResults;

/* The front end's table, slots in order. */
typedef struct {
    void *(*notify_message)(CorvaxNotifyMsgType type, const char *title, const char *primary,
                            const char *secondary);
    void *(*notify_email)(CorvaxConnection *gc, const char *subject, const char *from,
                          const char *to, const char *url);
    void *(*notify_emails)(CorvaxConnection *gc, size_t count, gboolean detailed,
                           const char **subjects, const char **froms, const char **tos,
                           const char **urls);
    void *(*notify_formatted)(const char *title, const char *primary, const char *secondary,
                              const char *text);
    void *(*notify_searchresults)(CorvaxConnection *gc, const char *title, const char *primary,
                                  const char *secondary, CorvaxNotifySearchResults *results,
                                  gpointer user_data);
    void (*notify_searchresults_new_rows)(CorvaxConnection *gc,
                                          CorvaxNotifySearchResults *results, void *data);
    void *(*notify_userinfo)(CorvaxConnection *gc, const char *who,
                             CorvaxNotifyUserInfo *user_info);
    void *(*notify_uri)(const char *uri);
    void (*close_notify)(CorvaxNotifyType type, void *ui_handle);
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
} CorvaxNotifyUiOps;

void corvax_notify_set_ui_ops(CorvaxNotifyUiOps *ops);
CorvaxNotifyUiOps *corvax_notify_get_ui_ops(void);

/* --- Notices. handle: the owner; each returns the UI handle or NULL. --- */

void *corvax_notify_message(void *handle, CorvaxNotifyMsgType type, const char *title,
                            const char *primary, const char *secondary,
                            CorvaxNotifyCloseCallback cb, gpointer user_data);
#define corvax_notify_error(handle, title, primary, secondary) \
    corvax_notify_message((handle), CORVAX_NOTIFY_MSG_ERROR, (title), (primary), (secondary), \
                          NULL, NULL)
#define corvax_notify_warning(handle, title, primary, secondary) \
    corvax_notify_message((handle), CORVAX_NOTIFY_MSG_WARNING, (title), (primary), \
                          (secondary), NULL, NULL)
#define corvax_notify_info(handle, title, primary, secondary) \
    corvax_notify_message((handle), CORVAX_NOTIFY_MSG_INFO, (title), (primary), (secondary), \
                          NULL, NULL)

void *corvax_notify_email(void *handle, const char *subject, const char *from, const char *to,
                          const char *url, CorvaxNotifyCloseCallback cb, gpointer user_data);
void *corvax_notify_emails(void *handle, size_t count, gboolean detailed, const char **subjects,
                           const char **froms, const char **tos, const char **urls,
                           CorvaxNotifyCloseCallback cb, gpointer user_data);
void *corvax_notify_formatted(void *handle, const char *title, const char *primary,
                              const char *secondary, const char *text,
                              CorvaxNotifyCloseCallback cb, gpointer user_data);
/* The results go to the front end, whose close_notify frees them; when no front end can
 * show them they are freed at once. */
void *corvax_notify_searchresults(CorvaxConnection *gc, const char *title, const char *primary,
                                  const char *secondary, CorvaxNotifySearchResults *results,
                                  CorvaxNotifyCloseCallback cb, gpointer user_data);
void corvax_notify_searchresults_new_rows(CorvaxConnection *gc,
                                          CorvaxNotifySearchResults *results, void *data);
/* The record stays the caller's. */
void *corvax_notify_userinfo(CorvaxConnection *gc, const char *who,
                             CorvaxNotifyUserInfo *user_info, CorvaxNotifyCloseCallback cb,
                             gpointer user_data);
/* Asks the front end to open a link. */
void *corvax_notify_uri(void *handle, const char *uri);

/* Closes one notice by its UI handle; unknown handles are ignored. */
void corvax_notify_close(CorvaxNotifyType type, void *ui_handle);
void corvax_notify_close_with_handle(void *handle);

/* --- Search results --- */

CorvaxNotifySearchResults *corvax_notify_searchresults_new(void);
void corvax_notify_searchresults_free(CorvaxNotifySearchResults *results);
void corvax_notify_searchresults_button_add(CorvaxNotifySearchResults *results,
                                            CorvaxNotifySearchButtonType type,
                                            CorvaxNotifySearchResultsCallback cb);
void corvax_notify_searchresults_button_add_labeled(CorvaxNotifySearchResults *results,
                                                    const char *label,
                                                    CorvaxNotifySearchResultsCallback cb);
CorvaxNotifySearchColumn *corvax_notify_searchresults_column_new(const char *title);
void corvax_notify_searchresults_column_add(CorvaxNotifySearchResults *results,
                                            CorvaxNotifySearchColumn *column);
/* row: list of new strings, owned by the results from now on. */
void corvax_notify_searchresults_row_add(CorvaxNotifySearchResults *results, GList *row);
guint corvax_notify_searchresults_get_rows_count(CorvaxNotifySearchResults *results);
guint corvax_notify_searchresults_get_columns_count(CorvaxNotifySearchResults *results);
GList *corvax_notify_searchresults_row_get(CorvaxNotifySearchResults *results, unsigned int row_id);
char *corvax_notify_searchresults_column_get_title(CorvaxNotifySearchResults *results,
                                                   unsigned int column_id);

/* --- User information --- */

CorvaxNotifyUserInfo *corvax_notify_user_info_new(void);
void corvax_notify_user_info_destroy(CorvaxNotifyUserInfo *user_info);
/* The entries, in order (CorvaxNotifyUserInfoEntry); the list belongs to the record. */
GList *corvax_notify_user_info_get_entries(CorvaxNotifyUserInfo *user_info);
/* Entries as "<b>label</b>: value" lines joined by newline; new string. Values are
 * markup; labels are escaped. */
char *corvax_notify_user_info_get_text_with_newline(CorvaxNotifyUserInfo *user_info,
                                                    const char *newline);
/* value is HTML (may be NULL for a label alone). */
void corvax_notify_user_info_add_pair(CorvaxNotifyUserInfo *user_info, const char *label,
                                      const char *value);
/* value is plain text and is escaped. */
void corvax_notify_user_info_add_pair_plaintext(CorvaxNotifyUserInfo *user_info,
                                                const char *label, const char *value);
void corvax_notify_user_info_prepend_pair(CorvaxNotifyUserInfo *user_info, const char *label,
                                          const char *value);
void corvax_notify_user_info_remove_entry(CorvaxNotifyUserInfo *user_info,
                                          CorvaxNotifyUserInfoEntry *user_info_entry);
void corvax_notify_user_info_add_section_header(CorvaxNotifyUserInfo *user_info,
                                                const char *label);
void corvax_notify_user_info_prepend_section_header(CorvaxNotifyUserInfo *user_info,
                                                    const char *label);
void corvax_notify_user_info_add_section_break(CorvaxNotifyUserInfo *user_info);
void corvax_notify_user_info_prepend_section_break(CorvaxNotifyUserInfo *user_info);
void corvax_notify_user_info_remove_last_item(CorvaxNotifyUserInfo *user_info);

CorvaxNotifyUserInfoEntry *corvax_notify_user_info_entry_new(const char *label,
                                                             const char *value);
const gchar *corvax_notify_user_info_entry_get_label(CorvaxNotifyUserInfoEntry *user_info_entry);
void corvax_notify_user_info_entry_set_label(CorvaxNotifyUserInfoEntry *user_info_entry,
                                             const char *label);
const gchar *corvax_notify_user_info_entry_get_value(CorvaxNotifyUserInfoEntry *user_info_entry);
void corvax_notify_user_info_entry_set_value(CorvaxNotifyUserInfoEntry *user_info_entry,
                                             const char *value);
CorvaxNotifyUserInfoEntryType corvax_notify_user_info_entry_get_type(
    CorvaxNotifyUserInfoEntry *user_info_entry);
void corvax_notify_user_info_entry_set_type(CorvaxNotifyUserInfoEntry *user_info_entry,
                                            CorvaxNotifyUserInfoEntryType type);

void *corvax_notify_get_handle(void);
void corvax_notify_init(void);
void corvax_notify_uninit(void);

G_END_DECLS

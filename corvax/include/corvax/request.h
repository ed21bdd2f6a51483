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
 * Questions to the member: the core hands them to the front end's table and tracks the
 * returned UI handle under its owner (the handle argument), so that
 * corvax_request_close_with_handle closes all that one owner opened. Without a table
 * (or without the slot) a request opens nothing and returns NULL.
 */

#include <glib.h>
#include <glib-object.h>
#include <stdarg.h>
#include <stdlib.h>

/* Carries a question from the core to whatever front end is installed, and carries the answer back
   through a callback. A caller gives an owner, texts, callbacks and user_data; the matching table
   slot gets the same arguments without the owner, so a front end never learns who asked. Form
   questions carry a tree in which a set holds groups, groups hold fields, and each field has one
   type with its own accessors. The caller builds that tree before the request and reads the
   answers from it in the callback. Since UI handles are untyped, closing needs the request type
   that matches the opening call. */
G_BEGIN_DECLS

typedef struct _CorvaxAccount CorvaxAccount;
/* Accounts and conversations are used here through pointers alone, so these incomplete types are
   enough and the header needs neither definition. Code that touches their members has to include
   the headers that define them. */
typedef struct _CorvaxConversation CorvaxConversation;

/* Tells close_request what kind of object an untyped UI handle is. The values run from 0 (INPUT)
   to 5 (FOLDER); putting a new one in the middle would shift the later ones, and a front end built
   with the old order would then close the wrong kind of dialog. */
typedef enum {
    CORVAX_REQUEST_INPUT = 0,
    CORVAX_REQUEST_CHOICE,
    CORVAX_REQUEST_ACTION,
    CORVAX_REQUEST_FIELDS,
    CORVAX_REQUEST_FILE,
    CORVAX_REQUEST_FOLDER
} CorvaxRequestType;

/* Fixes which family of accessors may be used on a field: a STRING field goes with the
   field_string functions, a CHOICE field with the field_choice functions, and so on. NONE is 0, so
   zero-filled memory reads as a field without a type. */
typedef enum {
    CORVAX_REQUEST_FIELD_NONE = 0,
    CORVAX_REQUEST_FIELD_STRING,
    CORVAX_REQUEST_FIELD_INTEGER,
    CORVAX_REQUEST_FIELD_BOOLEAN,
    CORVAX_REQUEST_FIELD_CHOICE,
    CORVAX_REQUEST_FIELD_LIST,
    CORVAX_REQUEST_FIELD_LABEL,
    CORVAX_REQUEST_FIELD_IMAGE,
    CORVAX_REQUEST_FIELD_ACCOUNT,
    CORVAX_REQUEST_FIELD_CERTIFICATE
} CorvaxRequestFieldType;

/* default_action of an action request when no action is the default. */
#define CORVAX_DEFAULT_ACTION_NONE -1

/* The three types of the form tree are opaque. Their layout can change without rebuilding callers,
   at the price that all access goes through the functions below. */
typedef struct _CorvaxRequestFields CorvaxRequestFields;
typedef struct _CorvaxRequestFieldGroup CorvaxRequestFieldGroup;
typedef struct _CorvaxRequestField CorvaxRequestField;

/* The front end's table, slots in order. choices: pairs of (const char *label, int value)
 * ended by a NULL label. actions: action_count pairs of (const char *label, GCallback). */
typedef struct {
    /* GCallback is a function type without parameters, so a front end must cast ok_cb back to the
       real signature, CorvaxRequestInputCb, before calling it. Calling it uncast would lose
       user_data and the text. */
    void *(*request_input)(const char *title, const char *primary, const char *secondary,
                           const char *default_value, gboolean multiline, gboolean masked,
                           gchar *hint, const char *ok_text, GCallback ok_cb,
                           const char *cancel_text, GCallback cancel_cb, CorvaxAccount *account,
                           const char *who, CorvaxConversation *conv, void *user_data);
    /* Read a label, then an int, until a label is NULL; no int follows that last NULL. For "Red",
       1, "Blue", 2, NULL the reads are label, int, label, int, label. A va_list can be walked
       once, so a second pass needs a va_copy made beforehand. */
    void *(*request_choice)(const char *title, const char *primary, const char *secondary,
                            int default_value, const char *ok_text, GCallback ok_cb,
                            const char *cancel_text, GCallback cancel_cb, CorvaxAccount *account,
                            const char *who, CorvaxConversation *conv, void *user_data,
                            va_list choices);
    /* No terminator ends this list, so action_count alone limits the reads: a count of 2 means
       four va_arg calls, in the order label, GCallback, label, GCallback. */
    void *(*request_action)(const char *title, const char *primary, const char *secondary,
                            int default_action, CorvaxAccount *account, const char *who,
                            CorvaxConversation *conv, void *user_data, size_t action_count,
                            va_list actions);
    /* The front end has to keep the fields pointer with its UI handle, because close_request is
       given only the type and the handle and yet must destroy the set. */
    void *(*request_fields)(const char *title, const char *primary, const char *secondary,
                            CorvaxRequestFields *fields, const char *ok_text, GCallback ok_cb,
                            const char *cancel_text, GCallback cancel_cb, CorvaxAccount *account,
                            const char *who, CorvaxConversation *conv, void *user_data);
    /* Has no primary or secondary text, so the title must say everything. savedialog separates
       choosing a file to write from choosing one to read. */
    void *(*request_file)(const char *title, const char *filename, gboolean savedialog,
                          GCallback ok_cb, GCallback cancel_cb, CorvaxAccount *account,
                          const char *who, CorvaxConversation *conv, void *user_data);
    /* ui_handle is whatever the opening slot returned; switch on type before casting it. For
       CORVAX_REQUEST_FIELDS, closing also ends the life of the field set, so nothing may read the
       fields afterwards. */
    void (*close_request)(CorvaxRequestType type, void *ui_handle);
    /* Stands after close_request rather than beside request_file. A table initialised by position
       must follow this exact order, or a call lands in a slot with another signature. */
    void *(*request_folder)(const char *title, const char *dirname, GCallback ok_cb,
                            GCallback cancel_cb, CorvaxAccount *account, const char *who,
                            CorvaxConversation *conv, void *user_data);
    /* The size travels with the icon because image bytes can contain zeros, so the end cannot be
       found by scanning. The actions are read as in request_action, by count. */
    void *(*request_action_with_icon)(const char *title, const char *primary,
                                      const char *secondary, int default_action,
                                      CorvaxAccount *account, const char *who,
                                      CorvaxConversation *conv, gconstpointer icon_data,
                                      gsize icon_size, void *user_data, size_t action_count,
                                      va_list actions);
    /* Spare slots of the same pointer size as the others: a new operation can take one over
       without changing the size of the table or the offset of the slots before it. Initialisers
       that name only the used slots leave these NULL. */
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
} CorvaxRequestUiOps;

/* In these callback types user_data comes first, unlike GLib signal handlers, where it comes last.
   Handlers are passed as GCallback, so the compiler cannot report a function written with the
   other order. */
typedef void (*CorvaxRequestInputCb)(void *user_data, const char *text);
/* The action number lets one function serve several buttons, although each action of a request
   brings its own callback. */
typedef void (*CorvaxRequestActionCb)(void *user_data, int action);
typedef void (*CorvaxRequestChoiceCb)(void *user_data, int choice);
/* The set still belongs to the front end here. The callback must not destroy it, and has to copy
   any string it needs after the dialog closes. */
typedef void (*CorvaxRequestFieldsCb)(void *user_data, CorvaxRequestFields *fields);
/* filename is const and lent for the call: the receiver neither changes nor frees it, and copies
   it to keep it. */
typedef void (*CorvaxRequestFileCb)(void *user_data, const char *filename);

/* Install the table before the first request is made. A request made earlier is not queued for
   later: it opens nothing, and its caller gets NULL. */
void corvax_request_set_ui_ops(CorvaxRequestUiOps *ops);
CorvaxRequestUiOps *corvax_request_get_ui_ops(void);

/* --- Requests. handle: the owner; each returns the UI handle or NULL. --- */

void *corvax_request_input(void *handle, const char *title, const char *primary,
                           const char *secondary, const char *default_value, gboolean multiline,
                           gboolean masked, gchar *hint, const char *ok_text, GCallback ok_cb,
                           const char *cancel_text, GCallback cancel_cb, CorvaxAccount *account,
                           const char *who, CorvaxConversation *conv, void *user_data);
/* ... : pairs of (const char *label, int value), ended by NULL. */
void *corvax_request_choice(void *handle, const char *title, const char *primary,
                            const char *secondary, int default_value, const char *ok_text,
                            GCallback ok_cb, const char *cancel_text, GCallback cancel_cb,
                            CorvaxAccount *account, const char *who, CorvaxConversation *conv,
                            void *user_data, ...) G_GNUC_NULL_TERMINATED;
/* For wrappers that take their own "..." arguments. The compiler's check for the closing NULL
   covers only the variadic form, so here a forgotten terminator reads past the arguments
   unnoticed. After the call the va_list may only be passed to va_end. */
void *corvax_request_choice_varg(void *handle, const char *title, const char *primary,
                                 const char *secondary, int default_value, const char *ok_text,
                                 GCallback ok_cb, const char *cancel_text, GCallback cancel_cb,
                                 CorvaxAccount *account, const char *who,
                                 CorvaxConversation *conv, void *user_data, va_list choices);
/* ... : action_count pairs of (const char *label, GCallback cb). */
void *corvax_request_action(void *handle, const char *title, const char *primary,
                            const char *secondary, int default_action, CorvaxAccount *account,
                            const char *who, CorvaxConversation *conv, void *user_data,
                            size_t action_count, ...);
/* action_count must match the pairs in the list exactly: nothing can check it, a larger count
   reads arguments that do not exist, and a smaller one drops the last actions. */
void *corvax_request_action_varg(void *handle, const char *title, const char *primary,
                                 const char *secondary, int default_action,
                                 CorvaxAccount *account, const char *who,
                                 CorvaxConversation *conv, void *user_data, size_t action_count,
                                 va_list actions);
/* Falls back to a plain action request when the table has no icon slot. */
void *corvax_request_action_with_icon(void *handle, const char *title, const char *primary,
                                      const char *secondary, int default_action,
                                      CorvaxAccount *account, const char *who,
                                      CorvaxConversation *conv, gconstpointer icon_data,
                                      gsize icon_size, void *user_data, size_t action_count, ...);
/* When the icon slot is absent the question is still asked, only without its picture, so the texts
   must make sense on their own. */
void *corvax_request_action_with_icon_varg(void *handle, const char *title, const char *primary,
                                           const char *secondary, int default_action,
                                           CorvaxAccount *account, const char *who,
                                           CorvaxConversation *conv, gconstpointer icon_data,
                                           gsize icon_size, void *user_data,
                                           size_t action_count, va_list actions);
/* The fields go to the front end, whose close_request destroys them; when no front end can
 * show them they are destroyed at once. */
void *corvax_request_fields(void *handle, const char *title, const char *primary,
                            const char *secondary, CorvaxRequestFields *fields,
                            const char *ok_text, GCallback ok_cb, const char *cancel_text,
                            GCallback cancel_cb, CorvaxAccount *account, const char *who,
                            CorvaxConversation *conv, void *user_data);
/* savedialog has to be right even though the callbacks are the same for both cases, since the
   answer is just a file name and does not tell which kind of dialog produced it. */
void *corvax_request_file(void *handle, const char *title, const char *filename,
                          gboolean savedialog, GCallback ok_cb, GCallback cancel_cb,
                          CorvaxAccount *account, const char *who, CorvaxConversation *conv,
                          void *user_data);
/* Same shape as the file request without savedialog. */
void *corvax_request_folder(void *handle, const char *title, const char *dirname,
                            GCallback ok_cb, GCallback cancel_cb, CorvaxAccount *account,
                            const char *who, CorvaxConversation *conv, void *user_data);

/* Closes one request by its UI handle (unknown handles are ignored). */
void corvax_request_close(CorvaxRequestType type, void *uihandle);
/* Closes every request the owner opened. */
void corvax_request_close_with_handle(void *handle);

/* Expands to an action request with a fixed count of 2, matching the two pairs "_Yes", yes_cb and
   "_No", no_cb. The callbacks pass through "...", where no conversion takes place, so they must
   already be function pointers such as G_CALLBACK yields; a plain 0 would be passed as an int and
   read back as a pointer. In the labels an underscore marks the mnemonic letter. */
#define corvax_request_yes_no(handle, title, primary, secondary, default_action, account,      \
                              who, conv, user_data, yes_cb, no_cb)                             \
    corvax_request_action((handle), (title), (primary), (secondary), (default_action),        \
                          (account), (who), (conv), (user_data), 2, "_Yes", (yes_cb), "_No",   \
                          (no_cb))
/* Note the order of the arguments: user_data comes before the two callbacks, as in
   corvax_request_action, and not last as in most GLib calls. */
#define corvax_request_ok_cancel(handle, title, primary, secondary, default_action, account,   \
                                 who, conv, user_data, ok_cb, cancel_cb)                       \
    corvax_request_action((handle), (title), (primary), (secondary), (default_action),        \
                          (account), (who), (conv), (user_data), 2, "_OK", (ok_cb),            \
                          "_Cancel", (cancel_cb))
/* A change to the number of pairs in any of these macros must change the literal 2 with it. */
#define corvax_request_accept_cancel(handle, title, primary, secondary, default_action,       \
                                     account, who, conv, user_data, accept_cb, cancel_cb)      \
    corvax_request_action((handle), (title), (primary), (secondary), (default_action),        \
                          (account), (who), (conv), (user_data), 2, "_Accept", (accept_cb),    \
                          "_Cancel", (cancel_cb))
/* The icon pointer and size stand between conv and user_data. Leaving them out shifts the later
   arguments, so moving a call from the plain macro means inserting both. */
#define corvax_request_accept_cancel_with_icon(handle, title, primary, secondary,             \
                                               default_action, account, who, conv, icon_data, \
                                               icon_size, user_data, accept_cb, cancel_cb)     \
    corvax_request_action_with_icon((handle), (title), (primary), (secondary),                \
                                    (default_action), (account), (who), (conv), (icon_data),   \
                                    (icon_size), (user_data), 2, "_Accept", (accept_cb),       \
                                    "_Cancel", (cancel_cb))

/* --- Field sets --- */

CorvaxRequestFields *corvax_request_fields_new(void);
/* Meant for a set that was never handed to a request. Once corvax_request_fields has taken it, the
   set is destroyed for the caller in either outcome, and a second destroy here would free it
   twice. */
void corvax_request_fields_destroy(CorvaxRequestFields *fields);
/* Ids should be unique across all groups of a set, not just within one, because the lookups below
   take the set and an id but no group. */
void corvax_request_fields_add_group(CorvaxRequestFields *fields, CorvaxRequestFieldGroup *group);
/* The elements are CorvaxRequestFieldGroup pointers. An empty GList is NULL, so a plain loop over
   it needs no special case. */
GList *corvax_request_fields_get_groups(const CorvaxRequestFields *fields);
/* Worth calling before the typed getters when an id may be absent: an int or gboolean result has
   no spare value that could report an unknown field, so 0 or FALSE would look like an answer. */
gboolean corvax_request_fields_exists(const CorvaxRequestFields *fields, const char *id);
GList *corvax_request_fields_get_required(const CorvaxRequestFields *fields);
gboolean corvax_request_fields_is_field_required(const CorvaxRequestFields *fields,
                                                 const char *id);
/* The result follows the current values, so it must be asked again after each edit. A required
   string field holding "" makes it FALSE, because an empty string counts as not filled. */
gboolean corvax_request_fields_all_required_filled(const CorvaxRequestFields *fields);
CorvaxRequestField *corvax_request_fields_get_field(const CorvaxRequestFields *fields,
                                                    const char *id);
/* Shortcuts by id exist for string, integer, boolean, choice and account fields. Lists and images
   are read by fetching the field first and then using its own accessors. The id must name a field
   of the matching type. */
const char *corvax_request_fields_get_string(const CorvaxRequestFields *fields, const char *id);
int corvax_request_fields_get_integer(const CorvaxRequestFields *fields, const char *id);
gboolean corvax_request_fields_get_bool(const CorvaxRequestFields *fields, const char *id);
/* Gives a position, not a text: with the labels "Low", "Mid", "High" a result of 2 means "High". */
int corvax_request_fields_get_choice(const CorvaxRequestFields *fields, const char *id);
CorvaxAccount *corvax_request_fields_get_account(const CorvaxRequestFields *fields,
                                                 const char *id);
/* A place for the front end's own record. No destroy function is taken along with it, so whoever
   stores a record must free it, while the set still exists to fetch it from. */
void corvax_request_fields_set_ui_data(CorvaxRequestFields *fields, gpointer ui_data);
gpointer corvax_request_fields_get_ui_data(const CorvaxRequestFields *fields);

CorvaxRequestFieldGroup *corvax_request_field_group_new(const char *title);
void corvax_request_field_group_destroy(CorvaxRequestFieldGroup *group);
/* Links in both directions: the group lists the field, and corvax_request_field_get_group leads
   from the field back to its group. */
void corvax_request_field_group_add_field(CorvaxRequestFieldGroup *group,
                                          CorvaxRequestField *field);
const char *corvax_request_field_group_get_title(const CorvaxRequestFieldGroup *group);
GList *corvax_request_field_group_get_fields(const CorvaxRequestFieldGroup *group);
/* Despite its name this returns the set the group belongs to, not a GList; the group's own fields
   come from corvax_request_field_group_get_fields. */
CorvaxRequestFields *corvax_request_field_group_get_fields_list(
    const CorvaxRequestFieldGroup *group);

/* --- Fields --- */

CorvaxRequestField *corvax_request_field_new(const char *id, const char *text,
                                             CorvaxRequestFieldType type);
/* For a field that is not part of a group. One inside a set goes away with that set. */
void corvax_request_field_destroy(CorvaxRequestField *field);
/* When the new text comes from a server, set the plain flag as well. Treated as one of the
   program's labels, "my_room" would appear as "myroom" with the r as its shortcut. */
void corvax_request_field_set_label(CorvaxRequestField *field, const char *label);
/* A label that came from a server is shown as it is, with no mnemonic; labels are the
 * program's own (an underscore marks the mnemonic) unless this is set. */
void corvax_request_field_set_label_plain(CorvaxRequestField *field, gboolean plain);
gboolean corvax_request_field_get_label_plain(const CorvaxRequestField *field);
void corvax_request_field_set_visible(CorvaxRequestField *field, gboolean visible);
void corvax_request_field_set_type_hint(CorvaxRequestField *field, const char *type_hint);
void corvax_request_field_set_tooltip(CorvaxRequestField *field, const char *tooltip);
/* Marks the field for corvax_request_fields_all_required_filled; the caller's callback should not
   take it as a check of what the text contains. */
void corvax_request_field_set_required(CorvaxRequestField *field, gboolean required);
/* Check this before calling a type-specific accessor on a field taken from a list, since all
   fields share one C type and the compiler cannot catch a mismatch. */
CorvaxRequestFieldType corvax_request_field_get_type(const CorvaxRequestField *field);
CorvaxRequestFieldGroup *corvax_request_field_get_group(const CorvaxRequestField *field);
const char *corvax_request_field_get_id(const CorvaxRequestField *field);
const char *corvax_request_field_get_label(const CorvaxRequestField *field);
gboolean corvax_request_field_is_visible(const CorvaxRequestField *field);
const char *corvax_request_field_get_type_hint(const CorvaxRequestField *field);
const char *corvax_request_field_get_tooltip(const CorvaxRequestField *field);
gboolean corvax_request_field_is_required(const CorvaxRequestField *field);
gpointer corvax_request_field_get_ui_data(const CorvaxRequestField *field);
/* Lets the front end get from a field to the widget that shows it without a lookup table. As with
   the set's ui_data, freeing the record is up to the one who stored it. */
void corvax_request_field_set_ui_data(CorvaxRequestField *field, gpointer ui_data);

/* String: the value starts as the default; NULL or "" counts as not filled. */
CorvaxRequestField *corvax_request_field_string_new(const char *id, const char *text,
                                                    const char *default_value,
                                                    gboolean multiline);
/* Default and value are kept apart, so that a form can tell what was proposed from what was
   entered. The answer is the value. */
void corvax_request_field_string_set_default_value(CorvaxRequestField *field,
                                                   const char *default_value);
void corvax_request_field_string_set_value(CorvaxRequestField *field, const char *value);
void corvax_request_field_string_set_masked(CorvaxRequestField *field, gboolean masked);
void corvax_request_field_string_set_editable(CorvaxRequestField *field, gboolean editable);
const char *corvax_request_field_string_get_default_value(const CorvaxRequestField *field);
const char *corvax_request_field_string_get_value(const CorvaxRequestField *field);
gboolean corvax_request_field_string_is_multiline(const CorvaxRequestField *field);
gboolean corvax_request_field_string_is_masked(const CorvaxRequestField *field);
gboolean corvax_request_field_string_is_editable(const CorvaxRequestField *field);

/* No bounds are taken, so a caller that needs a range, say 1 to 65535 for a port, has to test the
   value in its callback. */
CorvaxRequestField *corvax_request_field_int_new(const char *id, const char *text,
                                                 int default_value);
void corvax_request_field_int_set_default_value(CorvaxRequestField *field, int default_value);
void corvax_request_field_int_set_value(CorvaxRequestField *field, int value);
int corvax_request_field_int_get_default_value(const CorvaxRequestField *field);
int corvax_request_field_int_get_value(const CorvaxRequestField *field);

CorvaxRequestField *corvax_request_field_bool_new(const char *id, const char *text,
                                                  gboolean default_value);
void corvax_request_field_bool_set_default_value(CorvaxRequestField *field,
                                                 gboolean default_value);
/* gboolean is a plain int, so test the value for being nonzero rather than comparing it with TRUE. */
void corvax_request_field_bool_set_value(CorvaxRequestField *field, gboolean value);
gboolean corvax_request_field_bool_get_default_value(const CorvaxRequestField *field);
gboolean corvax_request_field_bool_get_value(const CorvaxRequestField *field);

/* Choice: labels in order; the value is the index of the chosen label. */
CorvaxRequestField *corvax_request_field_choice_new(const char *id, const char *text,
                                                    int default_value);
/* The order of these calls gives the labels their indexes, starting at 0. The constructor's
   default is set before any label exists: with a default of 1, adding "Low" and then "High" makes
   "High" the default. */
void corvax_request_field_choice_add(CorvaxRequestField *field, const char *label);
void corvax_request_field_choice_set_default_value(CorvaxRequestField *field, int default_value);
/* A usable index lies between 0 and the number of labels minus one. Inserting a label earlier in
   the order changes what stored indexes mean. */
void corvax_request_field_choice_set_value(CorvaxRequestField *field, int value);
int corvax_request_field_choice_get_default_value(const CorvaxRequestField *field);
int corvax_request_field_choice_get_value(const CorvaxRequestField *field);
/* The text of the answer is the element at the value's position, for example through
   g_list_nth_data. */
GList *corvax_request_field_choice_get_labels(const CorvaxRequestField *field);

/* List: items (texts) with data and optional icon files; selection by text. */
CorvaxRequestField *corvax_request_field_list_new(const char *id, const char *text);
/* With this on, the answer can hold several items, so a reader must walk the whole selected list
   instead of taking its first element. */
void corvax_request_field_list_set_multi_select(CorvaxRequestField *field, gboolean multi_select);
gboolean corvax_request_field_list_get_multi_select(const CorvaxRequestField *field);
/* Items are found by their text alone. Two items with the same text cannot be told apart here, so
   texts must be distinct when their data matters. */
void *corvax_request_field_list_get_data(const CorvaxRequestField *field, const char *text);
/* data comes back through corvax_request_field_list_get_data. No destroy function goes with it, so
   the caller keeps it valid while the form is open and frees it later. */
void corvax_request_field_list_add(CorvaxRequestField *field, const char *item, void *data);
void corvax_request_field_list_add_icon(CorvaxRequestField *field, const char *item,
                                        const char *icon_path, void *data);
/* The text has to equal that of an added item, since it is the only key linking a selection to its
   data. */
void corvax_request_field_list_add_selected(CorvaxRequestField *field, const char *item);
void corvax_request_field_list_clear_selected(CorvaxRequestField *field);
/* items: list of strings, copied. */
void corvax_request_field_list_set_selected(CorvaxRequestField *field, GList *items);
gboolean corvax_request_field_list_is_selected(const CorvaxRequestField *field, const char *item);
/* Yields texts, not data. To get from an answer to the caller's object, pass each text on: after
   adding "Lobby" with pointer p and selecting it, this list holds "Lobby", and get_data for
   "Lobby" returns p. */
GList *corvax_request_field_list_get_selected(const CorvaxRequestField *field);
GList *corvax_request_field_list_get_items(const CorvaxRequestField *field);
/* Icon paths in item order, NULL when no item has an icon. */
GList *corvax_request_field_list_get_icons(const CorvaxRequestField *field);

/* Carries text to read and no answer, which is why it has no value accessors. */
CorvaxRequestField *corvax_request_field_label_new(const char *id, const char *text);

/* Image: the bytes are copied; scale factors default to 1. */
CorvaxRequestField *corvax_request_field_image_new(const char *id, const char *text,
                                                   const char *buf, gsize size);
/* The two directions scale independently: factors 2 and 3 show a 32 by 16 image at 64 by 48.
   Unequal factors distort the picture. */
void corvax_request_field_image_set_scale(CorvaxRequestField *field, unsigned int x,
                                          unsigned int y);
/* Raw image bytes, which may contain zeros and need not end in one. Use the length from
   corvax_request_field_image_get_size, never a string function. */
const char *corvax_request_field_image_get_buffer(CorvaxRequestField *field);
gsize corvax_request_field_image_get_size(CorvaxRequestField *field);
unsigned int corvax_request_field_image_get_scale_x(CorvaxRequestField *field);
unsigned int corvax_request_field_image_get_scale_y(CorvaxRequestField *field);

/* Gets no user_data, so a filter can decide only from the account itself and from global state. */
typedef gboolean (*CorvaxFilterAccountFunc)(CorvaxAccount *account);
/* Without an account the field starts with the first connected account; with show-all on,
 * an empty default and value become the first of all accounts. */
CorvaxRequestField *corvax_request_field_account_new(const char *id, const char *text,
                                                     CorvaxAccount *account);
void corvax_request_field_account_set_default_value(CorvaxRequestField *field,
                                                    CorvaxAccount *default_value);
void corvax_request_field_account_set_value(CorvaxRequestField *field, CorvaxAccount *value);
void corvax_request_field_account_set_show_all(CorvaxRequestField *field, gboolean show_all);
void corvax_request_field_account_set_filter(CorvaxRequestField *field,
                                             CorvaxFilterAccountFunc filter_func);
CorvaxAccount *corvax_request_field_account_get_default_value(const CorvaxRequestField *field);
/* Can be NULL, for instance when the field was made without an account while none was connected,
   so check it before use. */
CorvaxAccount *corvax_request_field_account_get_value(const CorvaxRequestField *field);
gboolean corvax_request_field_account_get_show_all(const CorvaxRequestField *field);
CorvaxFilterAccountFunc corvax_request_field_account_get_filter(const CorvaxRequestField *field);

/* The tracking of open requests is shared by the whole process, as no function takes a context.
   Call this before the first request, and the uninit function after the last. */
void corvax_requests_init(void);
void corvax_requests_uninit(void);

G_END_DECLS

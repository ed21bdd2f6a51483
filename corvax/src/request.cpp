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
#include <corvax/account.h>
#include <corvax/connection.h>
#include <corvax/debug.h>
#include <corvax/request.h>

#include <string.h>

#include <algorithm>
#include <vector>

// Presents requests to the user through a replaceable table of UI callbacks and holds the form
// data that a fields request shows. Each request function checks its arguments, calls the matching
// callback and records the returned UI handle in one shared vector, so the request can later be
// closed singly, by owner handle or all at shutdown. A form is a tree: a set owns groups, and
// groups own typed fields. The set also indexes fields by id and lists the required ones; these
// views own no field and are kept in step whichever of group and field is attached first.
struct _CorvaxRequestFields {
    // Owning list of groups in display order; destroying the set destroys each group and, through
    // it, each field.
    GList *groups;
    // The table owns its copied id keys but not the field values, which belong to their groups.
    GHashTable *fields; // id -> field
    // Borrowed pointers to the fields whose required flag is set. Adding a field, adding a group
    // and changing the flag all have to maintain this list.
    GList *required_fields;
    // Opaque pointer kept for the UI; it is stored and handed back but not freed with the set.
    void *ui_data;
};

// Owns its title and fields. It can be filled before or after it joins a set, because both paths
// register the fields in the set's index.
struct _CorvaxRequestFieldGroup {
    // Back pointer to the owning set, null until the group is added. Non-null also means that the
    // group may not be added to another set.
    CorvaxRequestFields *fields_list;
    char *title;
    GList *fields;
};

// One form entry. Its type is fixed at creation and says which member of the union is in use, so
// the typed accessors test it before touching the union.
struct _CorvaxRequestField {
    CorvaxRequestFieldType type;
    // Back pointer set when a group takes ownership. It is the route to the set when the required
    // flag changes later.
    CorvaxRequestFieldGroup *group;
    char *id;
    char *label;
    char *type_hint;
    char *tooltip;
    gboolean visible;
    gboolean required;
    gboolean label_plain;
    // Allocation zeroes the whole union, so pointers start null and numbers start at 0 whatever
    // the type. Reading a member that doesn't match the type would reinterpret another member's
    // bytes.
    union {
        struct {
            gboolean multiline, masked, editable;
            // Two separately owned copies, so changing the current value leaves the default
            // intact.
            char *default_value, *value;
        } string;
        struct {
            int default_value, value;
        } integer;
        struct {
            gboolean default_value, value;
        } boolean;
        struct {
            int default_value, value;
            // Owned strings in the order they were added.
            GList *labels;
        } choice;
        struct {
            // Parallel lists of owned strings. The icons list is either empty or as long as the
            // items list, with null entries for items without an icon.
            GList *items, *icons;
            // Maps a copy of the item text to the caller's pointer. The pointer is not freed here,
            // so the caller must keep it valid for as long as it is looked up.
            GHashTable *item_data;
            // The selection is held twice: this list keeps its order, and the table below gives
            // fast membership tests. Each has its own copy of the text, and both must change
            // together.
            GList *selected;
            GHashTable *selected_table;
            gboolean multiple_selection;
        } list;
        struct {
            // Borrowed accounts; destroying the field leaves them alone.
            CorvaxAccount *default_account, *account;
            gboolean show_all;
            // Stored for the UI to fetch; nothing here calls it.
            CorvaxFilterAccountFunc filter_func;
        } account;
        struct {
            unsigned int scale_x, scale_y;
            // Private copy of the image bytes, whose length is in size. It is raw data and need
            // not end in a zero byte.
            char *buffer;
            gsize size;
        } image;
    } u;
    void *ui_data;
};

namespace {

// Record of one open request: who asked for it, and what the UI needs to close it.
struct RequestInfo {
    CorvaxRequestType type;
    // Owner key supplied by the caller. Several requests may share it, and closing by handle
    // matches on it.
    void *handle;
    // Value returned by the UI callback, never null in a stored record. It identifies a single
    // request when closing.
    void *ui_handle;
};

// Borrowed table, null until a UI registers one. Each function tests both the table and the one
// callback it needs, so a UI may leave callbacks out.
CorvaxRequestUiOps *request_ui_ops = nullptr;
// Created on first use and not deleted afterwards, so it stays usable while static objects are
// being destroyed at exit.
std::vector<RequestInfo> *open_requests = nullptr;

// Gives access to the shared list of open requests, creating it when needed. Use this rather than
// the pointer, which may still be null.
std::vector<RequestInfo> &requests()
{
    if (open_requests == nullptr)
        open_requests = new std::vector<RequestInfo>;
    return *open_requests;
}

// Passes the UI's handle through to the caller and remembers it on the way, which lets each
// request function end in a single return statement.
void *track(CorvaxRequestType type, void *handle, void *ui_handle)
{
    // A null handle means there is nothing to close later, and null is also the value that the
    // close function ignores, so no record is made.
    if (ui_handle != nullptr)
        requests().push_back({type, handle, ui_handle});
    return ui_handle;
}

// Logs a request that has no callback to show it. Either text may be null: with title A and
// primary B it prints "A - B", with only one of them it prints that one without the dash.
void not_shown(const char *kind, const char *title, const char *primary)
{
    // Null must not reach a %s conversion, so missing texts become empty strings.
    corvax_debug_info("request", "No user interface for the %s request: %s%s%s\n", kind,
                      title != nullptr ? title : "", title != nullptr && primary != nullptr ? " - " : "",
                      primary != nullptr ? primary : "");
}

// Asks the UI to dismiss one request. It does not touch the list, so callers remove the record
// before calling it.
void close_info(const RequestInfo &info)
{
    // The table is read at closing time. If it was replaced while a request was open, the new
    // table receives the handle that the old one returned.
    CorvaxRequestUiOps *ops = request_ui_ops;
    if (ops != nullptr && ops->close_request != nullptr)
        ops->close_request(info.type, info.ui_handle);
}

// Guard for typed getters: a null field or one of another type logs a critical message and returns
// ret. It expands to two statements, so it must not be the body of an if without braces.
#define FIELD_TYPE_CHECK(field, t, ret)                                                \
    g_return_val_if_fail((field) != NULL, ret);                                        \
    g_return_val_if_fail((field)->type == (t), ret)

// The same guard for functions without a result; a call on the wrong field type then leaves the
// field unchanged.
#define FIELD_TYPE_CHECK_VOID(field, t)                                                \
    g_return_if_fail((field) != NULL);                                                 \
    g_return_if_fail((field)->type == (t))

} // namespace

extern "C" {

// Keeps the pointer, not a copy, so the table must outlive its use. Passing null turns the UI off:
// new requests are logged and return null, and closing only drops records.
void corvax_request_set_ui_ops(CorvaxRequestUiOps *ops) { request_ui_ops = ops; }
CorvaxRequestUiOps *corvax_request_get_ui_ops(void) { return request_ui_ops; }

// Shows a text prompt and returns the UI's handle, or null if a check fails or no UI can show it.
// In the null case neither callback is called from here, so the caller must not wait for an
// answer.
void *corvax_request_input(void *handle, const char *title, const char *primary, const char *secondary,
                           const char *default_value, gboolean multiline, gboolean masked, gchar *hint,
                           const char *ok_text, GCallback ok_cb, const char *cancel_text,
                           GCallback cancel_cb, CorvaxAccount *account, const char *who,
                           CorvaxConversation *conv, void *user_data)
{
    g_return_val_if_fail(ok_text != NULL, NULL);
    g_return_val_if_fail(ok_cb != NULL, NULL);
    g_return_val_if_fail(cancel_text != NULL, NULL);
    CorvaxRequestUiOps *ops = request_ui_ops;
    if (ops == nullptr || ops->request_input == nullptr) {
        not_shown("input", title, primary);
        return nullptr;
    }
    // The callback runs to completion as an argument of track, so the request is recorded only
    // after the UI has returned its handle.
    return track(CORVAX_REQUEST_INPUT, handle,
                 ops->request_input(title, primary, secondary, default_value, multiline, masked, hint,
                                    ok_text, ok_cb, cancel_text, cancel_cb, account, who, conv, user_data));
}

// The choices reach the UI as an unread va_list. Once this returns, the caller may do nothing with
// that list except end it, since the UI may have consumed it.
void *corvax_request_choice_varg(void *handle, const char *title, const char *primary,
                                 const char *secondary, int default_value, const char *ok_text,
                                 GCallback ok_cb, const char *cancel_text, GCallback cancel_cb,
                                 CorvaxAccount *account, const char *who, CorvaxConversation *conv,
                                 void *user_data, va_list choices)
{
    g_return_val_if_fail(ok_text != NULL, NULL);
    g_return_val_if_fail(ok_cb != NULL, NULL);
    g_return_val_if_fail(cancel_text != NULL, NULL);
    CorvaxRequestUiOps *ops = request_ui_ops;
    if (ops == nullptr || ops->request_choice == nullptr) {
        not_shown("choice", title, primary);
        return nullptr;
    }
    return track(CORVAX_REQUEST_CHOICE, handle,
                 ops->request_choice(title, primary, secondary, default_value, ok_text, ok_cb, cancel_text,
                                     cancel_cb, account, who, conv, user_data, choices));
}

// Variadic front end: it packs the trailing arguments and leaves all checks and tracking to the
// va_list form.
void *corvax_request_choice(void *handle, const char *title, const char *primary, const char *secondary,
                            int default_value, const char *ok_text, GCallback ok_cb,
                            const char *cancel_text, GCallback cancel_cb, CorvaxAccount *account,
                            const char *who, CorvaxConversation *conv, void *user_data, ...)
{
    va_list args;
    va_start(args, user_data);
    void *ui = corvax_request_choice_varg(handle, title, primary, secondary, default_value, ok_text, ok_cb,
                                          cancel_text, cancel_cb, account, who, conv, user_data, args);
    // Must run on every path after va_start, which is why the handle is held in a local instead of
    // being returned directly.
    va_end(args);
    return ui;
}

// Refuses an empty set of actions. The count travels with the va_list because the list itself
// carries no length; a count larger than what was passed would make the reader run past the
// arguments.
void *corvax_request_action_varg(void *handle, const char *title, const char *primary,
                                 const char *secondary, int default_action, CorvaxAccount *account,
                                 const char *who, CorvaxConversation *conv, void *user_data,
                                 size_t action_count, va_list actions)
{
    g_return_val_if_fail(action_count > 0, NULL);
    CorvaxRequestUiOps *ops = request_ui_ops;
    if (ops == nullptr || ops->request_action == nullptr) {
        not_shown("action", title, primary);
        return nullptr;
    }
    return track(CORVAX_REQUEST_ACTION, handle,
                 ops->request_action(title, primary, secondary, default_action, account, who, conv, user_data,
                                     action_count, actions));
}

// Variadic front end for the action request. The count is the last named parameter, so the
// variable arguments start right after it.
void *corvax_request_action(void *handle, const char *title, const char *primary, const char *secondary,
                            int default_action, CorvaxAccount *account, const char *who,
                            CorvaxConversation *conv, void *user_data, size_t action_count, ...)
{
    va_list args;
    va_start(args, action_count);
    void *ui = corvax_request_action_varg(handle, title, primary, secondary, default_action, account, who,
                                          conv, user_data, action_count, args);
    va_end(args);
    return ui;
}

// Prefers the callback that can show an icon and otherwise falls back to the plain action request,
// so the caller still gets a dialog from a UI without icon support.
void *corvax_request_action_with_icon_varg(void *handle, const char *title, const char *primary,
                                           const char *secondary, int default_action,
                                           CorvaxAccount *account, const char *who,
                                           CorvaxConversation *conv, gconstpointer icon_data,
                                           gsize icon_size, void *user_data, size_t action_count,
                                           va_list actions)
{
    g_return_val_if_fail(action_count > 0, NULL);
    CorvaxRequestUiOps *ops = request_ui_ops;
    // Recorded as a plain action type, so the UI's close callback sees the same type with or
    // without an icon.
    if (ops != nullptr && ops->request_action_with_icon != nullptr)
        return track(CORVAX_REQUEST_ACTION, handle,
                     ops->request_action_with_icon(title, primary, secondary, default_action, account, who,
                                                   conv, icon_data, icon_size, user_data, action_count,
                                                   actions));
    // The va_list is still unread here, because the branch above returns after handing it on. The
    // fallback also does its own tracking and logging.
    return corvax_request_action_varg(handle, title, primary, secondary, default_action, account, who, conv,
                                      user_data, action_count, actions);
}

void *corvax_request_action_with_icon(void *handle, const char *title, const char *primary,
                                      const char *secondary, int default_action, CorvaxAccount *account,
                                      const char *who, CorvaxConversation *conv, gconstpointer icon_data,
                                      gsize icon_size, void *user_data, size_t action_count, ...)
{
    va_list args;
    va_start(args, action_count);
    void *ui = corvax_request_action_with_icon_varg(handle, title, primary, secondary, default_action, account,
                                                    who, conv, icon_data, icon_size, user_data, action_count,
                                                    args);
    va_end(args);
    return ui;
}

// Shows a whole form. The set must stay alive while the UI displays it, and the required entries
// can be tested with corvax_request_fields_all_required_filled.
void *corvax_request_fields(void *handle, const char *title, const char *primary, const char *secondary,
                            CorvaxRequestFields *fields, const char *ok_text, GCallback ok_cb,
                            const char *cancel_text, GCallback cancel_cb, CorvaxAccount *account,
                            const char *who, CorvaxConversation *conv, void *user_data)
{
    g_return_val_if_fail(fields != NULL, NULL);
    g_return_val_if_fail(ok_text != NULL, NULL);
    g_return_val_if_fail(ok_cb != NULL, NULL);
    g_return_val_if_fail(cancel_text != NULL, NULL);
    CorvaxRequestUiOps *ops = request_ui_ops;
    if (ops == nullptr || ops->request_fields == nullptr) {
        not_shown("fields", title, primary);
        // With no UI to take the set over, it is freed here together with its groups and fields.
        // After a call with valid arguments that returns null for this reason, the caller must not
        // use the set or any field pointer from it.
        corvax_request_fields_destroy(fields);
        return nullptr;
    }
    return track(CORVAX_REQUEST_FIELDS, handle,
                 ops->request_fields(title, primary, secondary, fields, ok_text, ok_cb, cancel_text, cancel_cb,
                                     account, who, conv, user_data));
}

// Unlike the text and choice requests, this one passes both callbacks on unchecked, so they may be
// null as far as this layer is concerned.
void *corvax_request_file(void *handle, const char *title, const char *filename, gboolean savedialog,
                          GCallback ok_cb, GCallback cancel_cb, CorvaxAccount *account, const char *who,
                          CorvaxConversation *conv, void *user_data)
{
    CorvaxRequestUiOps *ops = request_ui_ops;
    if (ops == nullptr || ops->request_file == nullptr) {
        // The file name stands in for the primary text, since this request has none.
        not_shown("file", title, filename);
        return nullptr;
    }
    return track(CORVAX_REQUEST_FILE, handle,
                 ops->request_file(title, filename, savedialog, ok_cb, cancel_cb, account, who, conv, user_data));
}

void *corvax_request_folder(void *handle, const char *title, const char *dirname, GCallback ok_cb,
                            GCallback cancel_cb, CorvaxAccount *account, const char *who,
                            CorvaxConversation *conv, void *user_data)
{
    CorvaxRequestUiOps *ops = request_ui_ops;
    if (ops == nullptr || ops->request_folder == nullptr) {
        not_shown("folder", title, dirname);
        return nullptr;
    }
    return track(CORVAX_REQUEST_FOLDER, handle,
                 ops->request_folder(title, dirname, ok_cb, cancel_cb, account, who, conv, user_data));
}

// Closes one request by its UI handle. A null or unknown handle is ignored, so closing the same
// request twice calls the UI just once.
void corvax_request_close(CorvaxRequestType type, void *ui_handle)
{
    if (ui_handle == nullptr)
        return;
    auto &all = requests();
    auto it = std::find_if(all.begin(), all.end(), [&](const RequestInfo &r) { return r.ui_handle == ui_handle; });
    if (it == all.end())
        return;
    // Copied before the erase, which invalidates the iterator. The record is gone before the UI is
    // called, so a nested close of the same handle finds nothing and returns.
    RequestInfo info = *it;
    all.erase(it);
    // The UI is told the type the caller passed, even where it differs from the recorded one.
    info.type = type;
    close_info(info);
}

// Closes everything opened under one owner, typically before that owner goes away. Null is
// refused, so requests opened with a null handle can't be closed as a group this way.
void corvax_request_close_with_handle(void *handle)
{
    g_return_if_fail(handle != NULL);
    // Take them out first: closing one may open or close others.
    std::vector<RequestInfo> mine;
    // Moves the matching records out in one pass. The predicate runs once per element, so each
    // match is copied exactly once and keeps its opening order.
    std::erase_if(requests(), [&](const RequestInfo &r) {
        if (r.handle != handle)
            return false;
        mine.push_back(r);
        return true;
    });
    // Walks the private copy, so the shared vector may grow or shrink during the callbacks. If
    // closing one request tries to close another in this batch, that lookup fails and the other is
    // still closed once by this loop.
    for (const RequestInfo &r : mine)
        close_info(r);
}

// Nothing to prepare: the list of requests is created when first used.
void corvax_requests_init(void) {}

// Closes whatever is still open at shutdown. The UI table must still be set at this point, or the
// records are dropped without the UI being told.
void corvax_requests_uninit(void)
{
    std::vector<RequestInfo> all;
    // The swap empties the shared list before any callback runs, so a callback that closes
    // requests can't disturb the iteration.
    all.swap(requests());
    for (const RequestInfo &r : all)
        close_info(r);
}

/* --- Field sets --- */

CorvaxRequestFields *corvax_request_fields_new(void)
{
    // Zeroed memory already gives valid empty lists, since a null GList is an empty one. Only the
    // table needs creating; it frees its keys and has no destructor for values.
    auto *fields = g_new0(CorvaxRequestFields, 1);
    fields->fields = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    return fields;
}

// Frees the set and the whole tree below it. Pointers to its groups, fields and their strings are
// invalid afterwards.
void corvax_request_fields_destroy(CorvaxRequestFields *fields)
{
    g_return_if_fail(fields != NULL);
    // The one place where the fields are freed. The other two containers hold the same pointers,
    // so freeing their elements as well would free each field twice.
    g_list_free_full(fields->groups, (GDestroyNotify)corvax_request_field_group_destroy);
    // Frees only the list nodes; the fields they pointed to are already gone.
    g_list_free(fields->required_fields);
    g_hash_table_destroy(fields->fields);
    g_free(fields);
}

// Takes ownership of the group and registers the fields it already holds. Fields added to the
// group later are registered by corvax_request_field_group_add_field.
void corvax_request_fields_add_group(CorvaxRequestFields *fields, CorvaxRequestFieldGroup *group)
{
    g_return_if_fail(fields != NULL);
    g_return_if_fail(group != NULL);
    // A group in two sets would be destroyed twice, so one that already has an owner is refused.
    g_return_if_fail(group->fields_list == NULL);
    fields->groups = g_list_append(fields->groups, group);
    group->fields_list = fields;
    for (GList *l = group->fields; l != nullptr; l = l->next) {
        auto *field = static_cast<CorvaxRequestField *>(l->data);
        // Ids should be unique within a set. With a duplicate, the later field replaces the
        // earlier one in lookups, while both remain in their groups and are freed with them.
        g_hash_table_insert(fields->fields, g_strdup(field->id), field);
        if (field->required)
            fields->required_fields = g_list_append(fields->required_fields, field);
    }
}

// Returns the set's own list, not a copy. The caller may walk it but must not free or change it.
GList *corvax_request_fields_get_groups(const CorvaxRequestFields *fields)
{
    g_return_val_if_fail(fields != NULL, NULL);
    return fields->groups;
}

gboolean corvax_request_fields_exists(const CorvaxRequestFields *fields, const char *id)
{
    g_return_val_if_fail(fields != NULL, FALSE);
    g_return_val_if_fail(id != NULL, FALSE);
    return g_hash_table_lookup(fields->fields, id) != nullptr;
}

// The live internal list: a change to any field's required flag may add or remove nodes, so don't
// hold a position in it across such a call.
GList *corvax_request_fields_get_required(const CorvaxRequestFields *fields)
{
    g_return_val_if_fail(fields != NULL, NULL);
    return fields->required_fields;
}

// An unknown id gives FALSE, the same answer as for an optional field.
gboolean corvax_request_fields_is_field_required(const CorvaxRequestFields *fields, const char *id)
{
    g_return_val_if_fail(fields != NULL, FALSE);
    g_return_val_if_fail(id != NULL, FALSE);
    CorvaxRequestField *field = corvax_request_fields_get_field(fields, id);
    return field != nullptr && field->required;
}

// Tells whether the form may be submitted, by walking only the required list. An empty list gives
// TRUE, and the first unfilled field ends the search.
gboolean corvax_request_fields_all_required_filled(const CorvaxRequestFields *fields)
{
    g_return_val_if_fail(fields != NULL, FALSE);
    for (GList *l = fields->required_fields; l != nullptr; l = l->next) {
        auto *field = static_cast<CorvaxRequestField *>(l->data);
        switch (field->type) {
        case CORVAX_REQUEST_FIELD_STRING:
            // Both null and the empty string count as unfilled. A value of one space counts as
            // filled, since nothing is trimmed.
            if (field->u.string.value == nullptr || *field->u.string.value == '\0')
                return FALSE;
            break;
        case CORVAX_REQUEST_FIELD_ACCOUNT:
            if (field->u.account.account == nullptr)
                return FALSE;
            break;
        case CORVAX_REQUEST_FIELD_LIST:
            if (field->u.list.selected == nullptr)
                return FALSE;
            break;
        // The remaining types have no empty state: an integer of 0 or a boolean of FALSE is a
        // valid answer, so marking such a field required doesn't block the form.
        default:
            break;
        }
    }
    return TRUE;
}

// Base of the lookups by id. The returned field still belongs to its group, and an unknown id
// gives null without a log message.
CorvaxRequestField *corvax_request_fields_get_field(const CorvaxRequestFields *fields, const char *id)
{
    g_return_val_if_fail(fields != NULL, NULL);
    g_return_val_if_fail(id != NULL, NULL);
    return static_cast<CorvaxRequestField *>(g_hash_table_lookup(fields->fields, id));
}

// Null can mean an unknown id, a field of another type or a string without a value; only the wrong
// type or a null argument is logged. The text belongs to the field and is freed by the next value
// change.
const char *corvax_request_fields_get_string(const CorvaxRequestFields *fields, const char *id)
{
    CorvaxRequestField *field = corvax_request_fields_get_field(fields, id);
    return field != nullptr ? corvax_request_field_string_get_value(field) : nullptr;
}

// An unknown id gives 0, which looks like a stored 0. Use corvax_request_fields_exists where the
// difference matters.
int corvax_request_fields_get_integer(const CorvaxRequestFields *fields, const char *id)
{
    CorvaxRequestField *field = corvax_request_fields_get_field(fields, id);
    return field != nullptr ? corvax_request_field_int_get_value(field) : 0;
}

gboolean corvax_request_fields_get_bool(const CorvaxRequestFields *fields, const char *id)
{
    CorvaxRequestField *field = corvax_request_fields_get_field(fields, id);
    return field != nullptr ? corvax_request_field_bool_get_value(field) : FALSE;
}

// An unknown id or a field of another type gives -1, so it can be told apart from a stored 0.
int corvax_request_fields_get_choice(const CorvaxRequestFields *fields, const char *id)
{
    CorvaxRequestField *field = corvax_request_fields_get_field(fields, id);
    return field != nullptr ? corvax_request_field_choice_get_value(field) : -1;
}

CorvaxAccount *corvax_request_fields_get_account(const CorvaxRequestFields *fields, const char *id)
{
    CorvaxRequestField *field = corvax_request_fields_get_field(fields, id);
    return field != nullptr ? corvax_request_field_account_get_value(field) : nullptr;
}

void corvax_request_fields_set_ui_data(CorvaxRequestFields *fields, gpointer ui_data)
{
    g_return_if_fail(fields != NULL);
    fields->ui_data = ui_data;
}

gpointer corvax_request_fields_get_ui_data(const CorvaxRequestFields *fields)
{
    g_return_val_if_fail(fields != NULL, NULL);
    return fields->ui_data;
}

// A null title is accepted and stays null, because g_strdup returns null for null.
CorvaxRequestFieldGroup *corvax_request_field_group_new(const char *title)
{
    auto *group = g_new0(CorvaxRequestFieldGroup, 1);
    group->title = g_strdup(title);
    return group;
}

// Frees the group and its fields but does not unlink it from a set. Call it directly only for a
// group that was never added; otherwise the set's destructor does it.
void corvax_request_field_group_destroy(CorvaxRequestFieldGroup *group)
{
    g_return_if_fail(group != NULL);
    g_free(group->title);
    g_list_free_full(group->fields, (GDestroyNotify)corvax_request_field_destroy);
    g_free(group);
}

// Takes ownership of the field. The group may already be in a set or join one later; the field
// gets indexed either way.
void corvax_request_field_group_add_field(CorvaxRequestFieldGroup *group, CorvaxRequestField *field)
{
    g_return_if_fail(group != NULL);
    g_return_if_fail(field != NULL);
    // A field has one owner, so one that is already in a group is refused and the call changes
    // nothing.
    g_return_if_fail(field->group == NULL);
    group->fields = g_list_append(group->fields, field);
    field->group = group;
    // Without a set there is no index to update yet; corvax_request_fields_add_group registers the
    // field when the group joins one.
    if (group->fields_list != nullptr) {
        g_hash_table_insert(group->fields_list->fields, g_strdup(field->id), field);
        if (field->required)
            group->fields_list->required_fields = g_list_append(group->fields_list->required_fields, field);
    }
}

const char *corvax_request_field_group_get_title(const CorvaxRequestFieldGroup *group)
{
    g_return_val_if_fail(group != NULL, NULL);
    return group->title;
}

GList *corvax_request_field_group_get_fields(const CorvaxRequestFieldGroup *group)
{
    g_return_val_if_fail(group != NULL, NULL);
    return group->fields;
}

CorvaxRequestFields *corvax_request_field_group_get_fields_list(const CorvaxRequestFieldGroup *group)
{
    g_return_val_if_fail(group != NULL, NULL);
    return group->fields_list;
}

/* --- Fields --- */

CorvaxRequestField *corvax_request_field_new(const char *id, const char *text, CorvaxRequestFieldType type)
{
    // Common constructor behind all the typed ones. It copies both strings, accepts a null text,
    // and returns null for a missing id, which is needed as the key in the set's table.
    g_return_val_if_fail(id != NULL, NULL);
    g_return_val_if_fail(type != CORVAX_REQUEST_FIELD_NONE, NULL);
    auto *field = g_new0(CorvaxRequestField, 1);
    field->type = type;
    field->id = g_strdup(id);
    field->label = g_strdup(text);
    // Zeroed memory would leave the field hidden, so visibility has to be switched on here.
    field->visible = TRUE;
    // List fields need both tables from the start, because adding, selecting and destroying use
    // them without a null test.
    if (type == CORVAX_REQUEST_FIELD_LIST) {
        field->u.list.item_data = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
        field->u.list.selected_table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    }
    return field;
}

// Releases the field and what its type owns. It doesn't remove the field from a group or set, so a
// field that has been added must be left to its group.
void corvax_request_field_destroy(CorvaxRequestField *field)
{
    g_return_if_fail(field != NULL);
    g_free(field->id);
    g_free(field->label);
    g_free(field->type_hint);
    g_free(field->tooltip);
    // The type picks the union member to release. Freeing under the wrong type would treat numbers
    // or borrowed pointers as owned memory.
    switch (field->type) {
    case CORVAX_REQUEST_FIELD_STRING:
        g_free(field->u.string.default_value);
        g_free(field->u.string.value);
        break;
    case CORVAX_REQUEST_FIELD_CHOICE:
        g_list_free_full(field->u.choice.labels, g_free);
        break;
    case CORVAX_REQUEST_FIELD_LIST:
        g_list_free_full(field->u.list.items, g_free);
        g_list_free_full(field->u.list.icons, g_free);
        g_list_free_full(field->u.list.selected, g_free);
        g_hash_table_destroy(field->u.list.item_data);
        g_hash_table_destroy(field->u.list.selected_table);
        break;
    case CORVAX_REQUEST_FIELD_IMAGE:
        g_free(field->u.image.buffer);
        break;
    // Integer, boolean and label fields own nothing in the union, and an account field only
    // borrows its accounts.
    default:
        break;
    }
    g_free(field);
}

void corvax_request_field_set_label(CorvaxRequestField *field, const char *label)
{
    g_return_if_fail(field != NULL);
    // Copying before freeing lets the caller pass the field's current label, or a part of it. The
    // other string setters follow the same order.
    gchar *copy = g_strdup(label);
    g_free(field->label);
    field->label = copy;
}

void corvax_request_field_set_label_plain(CorvaxRequestField *field, gboolean plain)
{
    g_return_if_fail(field != NULL);
    field->label_plain = plain ? TRUE : FALSE;
}

gboolean corvax_request_field_get_label_plain(const CorvaxRequestField *field)
{
    g_return_val_if_fail(field != NULL, FALSE);
    return field->label_plain;
}

void corvax_request_field_set_visible(CorvaxRequestField *field, gboolean visible)
{
    g_return_if_fail(field != NULL);
    field->visible = visible;
}

void corvax_request_field_set_type_hint(CorvaxRequestField *field, const char *type_hint)
{
    g_return_if_fail(field != NULL);
    gchar *copy = g_strdup(type_hint);
    g_free(field->type_hint);
    field->type_hint = copy;
}

void corvax_request_field_set_tooltip(CorvaxRequestField *field, const char *tooltip)
{
    g_return_if_fail(field != NULL);
    gchar *copy = g_strdup(tooltip);
    g_free(field->tooltip);
    field->tooltip = copy;
}

// Changes the flag and keeps the owning set's required list in step. For a field not yet in a set
// only the flag changes, and the list picks it up on joining.
void corvax_request_field_set_required(CorvaxRequestField *field, gboolean required)
{
    g_return_if_fail(field != NULL);
    // A gboolean is an int, so any non-zero value may arrive. If 5 were compared with a stored
    // TRUE, it would look like a change and the field would be listed a second time.
    required = required ? TRUE : FALSE;
    if (field->required == required)
        return;
    field->required = required;
    // Both links can be missing: the field may have no group, or its group may have no set.
    if (field->group != nullptr && field->group->fields_list != nullptr) {
        CorvaxRequestFields *fl = field->group->fields_list;
        if (required)
            fl->required_fields = g_list_append(fl->required_fields, field);
        else
            fl->required_fields = g_list_remove(fl->required_fields, field);
    }
}

CorvaxRequestFieldType corvax_request_field_get_type(const CorvaxRequestField *field)
{
    g_return_val_if_fail(field != NULL, CORVAX_REQUEST_FIELD_NONE);
    return field->type;
}

CorvaxRequestFieldGroup *corvax_request_field_get_group(const CorvaxRequestField *field)
{
    g_return_val_if_fail(field != NULL, NULL);
    return field->group;
}

const char *corvax_request_field_get_id(const CorvaxRequestField *field)
{
    g_return_val_if_fail(field != NULL, NULL);
    return field->id;
}

const char *corvax_request_field_get_label(const CorvaxRequestField *field)
{
    g_return_val_if_fail(field != NULL, NULL);
    return field->label;
}

gboolean corvax_request_field_is_visible(const CorvaxRequestField *field)
{
    g_return_val_if_fail(field != NULL, FALSE);
    return field->visible;
}

const char *corvax_request_field_get_type_hint(const CorvaxRequestField *field)
{
    g_return_val_if_fail(field != NULL, NULL);
    return field->type_hint;
}

const char *corvax_request_field_get_tooltip(const CorvaxRequestField *field)
{
    g_return_val_if_fail(field != NULL, NULL);
    return field->tooltip;
}

gboolean corvax_request_field_is_required(const CorvaxRequestField *field)
{
    g_return_val_if_fail(field != NULL, FALSE);
    return field->required;
}

gpointer corvax_request_field_get_ui_data(const CorvaxRequestField *field)
{
    g_return_val_if_fail(field != NULL, NULL);
    return field->ui_data;
}

void corvax_request_field_set_ui_data(CorvaxRequestField *field, gpointer ui_data)
{
    g_return_if_fail(field != NULL);
    field->ui_data = ui_data;
}

// Starts with the current value equal to the default, each as its own copy. A null default leaves
// both null, which a required field counts as unfilled.
CorvaxRequestField *corvax_request_field_string_new(const char *id, const char *text,
                                                    const char *default_value, gboolean multiline)
{
    CorvaxRequestField *field = corvax_request_field_new(id, text, CORVAX_REQUEST_FIELD_STRING);
    if (field == nullptr)
        return nullptr;
    field->u.string.multiline = multiline;
    // Editing is on unless turned off later, while masking stays off from the zeroed allocation.
    field->u.string.editable = TRUE;
    corvax_request_field_string_set_default_value(field, default_value);
    corvax_request_field_string_set_value(field, default_value);
    return field;
}

void corvax_request_field_string_set_default_value(CorvaxRequestField *field, const char *default_value)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_STRING);
    gchar *copy = g_strdup(default_value);
    g_free(field->u.string.default_value);
    field->u.string.default_value = copy;
}

// Replaces only the current value. Pointers from corvax_request_field_string_get_value become
// invalid, and null is allowed to clear the text.
void corvax_request_field_string_set_value(CorvaxRequestField *field, const char *value)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_STRING);
    gchar *copy = g_strdup(value);
    g_free(field->u.string.value);
    field->u.string.value = copy;
}

void corvax_request_field_string_set_masked(CorvaxRequestField *field, gboolean masked)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_STRING);
    field->u.string.masked = masked;
}

void corvax_request_field_string_set_editable(CorvaxRequestField *field, gboolean editable)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_STRING);
    field->u.string.editable = editable;
}

const char *corvax_request_field_string_get_default_value(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_STRING, NULL);
    return field->u.string.default_value;
}

const char *corvax_request_field_string_get_value(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_STRING, NULL);
    return field->u.string.value;
}

gboolean corvax_request_field_string_is_multiline(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_STRING, FALSE);
    return field->u.string.multiline;
}

gboolean corvax_request_field_string_is_masked(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_STRING, FALSE);
    return field->u.string.masked;
}

gboolean corvax_request_field_string_is_editable(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_STRING, FALSE);
    return field->u.string.editable;
}

// Default and current value start out equal; afterwards the two setters change them independently.
// The boolean and choice constructors do the same.
CorvaxRequestField *corvax_request_field_int_new(const char *id, const char *text, int default_value)
{
    CorvaxRequestField *field = corvax_request_field_new(id, text, CORVAX_REQUEST_FIELD_INTEGER);
    if (field != nullptr)
        field->u.integer.default_value = field->u.integer.value = default_value;
    return field;
}

void corvax_request_field_int_set_default_value(CorvaxRequestField *field, int default_value)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_INTEGER);
    field->u.integer.default_value = default_value;
}

void corvax_request_field_int_set_value(CorvaxRequestField *field, int value)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_INTEGER);
    field->u.integer.value = value;
}

int corvax_request_field_int_get_default_value(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_INTEGER, 0);
    return field->u.integer.default_value;
}

int corvax_request_field_int_get_value(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_INTEGER, 0);
    return field->u.integer.value;
}

CorvaxRequestField *corvax_request_field_bool_new(const char *id, const char *text, gboolean default_value)
{
    CorvaxRequestField *field = corvax_request_field_new(id, text, CORVAX_REQUEST_FIELD_BOOLEAN);
    if (field != nullptr)
        field->u.boolean.default_value = field->u.boolean.value = default_value;
    return field;
}

void corvax_request_field_bool_set_default_value(CorvaxRequestField *field, gboolean default_value)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_BOOLEAN);
    field->u.boolean.default_value = default_value;
}

void corvax_request_field_bool_set_value(CorvaxRequestField *field, gboolean value)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_BOOLEAN);
    field->u.boolean.value = value;
}

gboolean corvax_request_field_bool_get_default_value(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_BOOLEAN, FALSE);
    return field->u.boolean.default_value;
}

gboolean corvax_request_field_bool_get_value(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_BOOLEAN, FALSE);
    return field->u.boolean.value;
}

// The default can be given before any label exists, so it isn't checked against the labels.
CorvaxRequestField *corvax_request_field_choice_new(const char *id, const char *text, int default_value)
{
    CorvaxRequestField *field = corvax_request_field_new(id, text, CORVAX_REQUEST_FIELD_CHOICE);
    if (field != nullptr)
        field->u.choice.default_value = field->u.choice.value = default_value;
    return field;
}

// Appends a copy of the label, so the order of calls is the order of the list. The current value
// stays as it was.
void corvax_request_field_choice_add(CorvaxRequestField *field, const char *label)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_CHOICE);
    g_return_if_fail(label != NULL);
    field->u.choice.labels = g_list_append(field->u.choice.labels, g_strdup(label));
}

void corvax_request_field_choice_set_default_value(CorvaxRequestField *field, int default_value)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_CHOICE);
    field->u.choice.default_value = default_value;
}

// The value is stored as given, without a range check against the number of labels.
void corvax_request_field_choice_set_value(CorvaxRequestField *field, int value)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_CHOICE);
    field->u.choice.value = value;
}

int corvax_request_field_choice_get_default_value(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_CHOICE, -1);
    return field->u.choice.default_value;
}

int corvax_request_field_choice_get_value(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_CHOICE, -1);
    return field->u.choice.value;
}

GList *corvax_request_field_choice_get_labels(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_CHOICE, NULL);
    return field->u.choice.labels;
}

CorvaxRequestField *corvax_request_field_list_new(const char *id, const char *text)
{
    return corvax_request_field_new(id, text, CORVAX_REQUEST_FIELD_LIST);
}

// Affects later additions only. Turning multiple selection off leaves an existing selection of
// several items in place.
void corvax_request_field_list_set_multi_select(CorvaxRequestField *field, gboolean multi_select)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_LIST);
    field->u.list.multiple_selection = multi_select;
}

gboolean corvax_request_field_list_get_multi_select(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_LIST, FALSE);
    return field->u.list.multiple_selection;
}

// Returns the pointer given when the item was added, or null for an unknown item. Since null data
// is refused on adding, null always means that no such item was found.
void *corvax_request_field_list_get_data(const CorvaxRequestField *field, const char *text)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_LIST, NULL);
    g_return_val_if_fail(text != NULL, NULL);
    return g_hash_table_lookup(field->u.list.item_data, text);
}

void corvax_request_field_list_add(CorvaxRequestField *field, const char *item, void *data)
{
    corvax_request_field_list_add_icon(field, item, nullptr, data);
}

// Adds an item with its data and an optional icon. The path and the text are copied, the data
// pointer is not.
void corvax_request_field_list_add_icon(CorvaxRequestField *field, const char *item, const char *icon_path,
                                        void *data)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_LIST);
    g_return_if_fail(item != NULL);
    // Null data would make a present item look missing to corvax_request_field_list_get_data, so
    // such an item is not added at all.
    g_return_if_fail(data != NULL);
    // Runs before the item is appended, so the padding stops at the number of earlier items. With
    // two items without icons and a third with one, icons grows from 0 to 2 null entries and then
    // gets the path, giving 3 for 3 items. A later item without an icon adds a null entry.
    if (icon_path != nullptr || field->u.list.icons != nullptr) {
        // Keep one icon entry per item once any item has one.
        while (g_list_length(field->u.list.icons) < g_list_length(field->u.list.items))
            field->u.list.icons = g_list_append(field->u.list.icons, nullptr);
        field->u.list.icons = g_list_append(field->u.list.icons, g_strdup(icon_path));
    }
    field->u.list.items = g_list_append(field->u.list.items, g_strdup(item));
    // Adding the same text twice gives two entries in the item list but one in the table, where
    // the later data replaces the earlier.
    g_hash_table_insert(field->u.list.item_data, g_strdup(item), data);
}

// Selects one item by its text. The text isn't checked against the list's items, so an unknown one
// is recorded too.
void corvax_request_field_list_add_selected(CorvaxRequestField *field, const char *item)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_LIST);
    g_return_if_fail(item != NULL);
    // In single-selection mode the first item wins and later ones are dropped with a warning. This
    // test comes before the duplicate test, so adding the same item again warns as well.
    if (!field->u.list.multiple_selection && field->u.list.selected != nullptr) {
        corvax_debug_warning("request", "More than one item added to the single-selection list %s\n",
                             field->id);
        return;
    }
    // Keeps the list free of duplicates: in multiple mode, adding a, b, a leaves a, b.
    if (g_hash_table_contains(field->u.list.selected_table, item))
        return;
    // The list and the table each get their own copy, because each frees its strings
    // independently.
    field->u.list.selected = g_list_append(field->u.list.selected, g_strdup(item));
    g_hash_table_add(field->u.list.selected_table, g_strdup(item));
}

void corvax_request_field_list_clear_selected(CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_LIST);
    g_list_free_full(field->u.list.selected, g_free);
    // The nodes have just been freed, so without this reset the next append would follow a
    // dangling pointer.
    field->u.list.selected = nullptr;
    g_hash_table_remove_all(field->u.list.selected_table);
}

// Replaces the selection with copies of the given texts, in order. In single-selection mode only
// the first is kept. A null list just clears.
void corvax_request_field_list_set_selected(CorvaxRequestField *field, GList *items)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_LIST);
    // The old strings are freed before the new list is read, so items must not be the list
    // returned by corvax_request_field_list_get_selected for this field.
    corvax_request_field_list_clear_selected(field);
    for (GList *l = items; l != nullptr; l = l->next)
        corvax_request_field_list_add_selected(field, static_cast<const char *>(l->data));
}

// Answers from the table, so the cost doesn't grow with the length of the selection.
gboolean corvax_request_field_list_is_selected(const CorvaxRequestField *field, const char *item)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_LIST, FALSE);
    g_return_val_if_fail(item != NULL, FALSE);
    return g_hash_table_contains(field->u.list.selected_table, item);
}

// Borrowed list in the order of selection, null when nothing is selected. Clearing or replacing
// the selection frees it.
GList *corvax_request_field_list_get_selected(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_LIST, NULL);
    return field->u.list.selected;
}

GList *corvax_request_field_list_get_items(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_LIST, NULL);
    return field->u.list.items;
}

// Null as long as no item has an icon. Otherwise entry n belongs to item n, and its data may be
// null.
GList *corvax_request_field_list_get_icons(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_LIST, NULL);
    return field->u.list.icons;
}

CorvaxRequestField *corvax_request_field_label_new(const char *id, const char *text)
{
    return corvax_request_field_new(id, text, CORVAX_REQUEST_FIELD_LABEL);
}

// Copies the image, so the caller may release buf right after the call. A null or empty image
// gives no field.
CorvaxRequestField *corvax_request_field_image_new(const char *id, const char *text, const char *buf, gsize size)
{
    g_return_val_if_fail(buf != NULL, NULL);
    g_return_val_if_fail(size > 0, NULL);
    CorvaxRequestField *field = corvax_request_field_new(id, text, CORVAX_REQUEST_FIELD_IMAGE);
    if (field == nullptr)
        return nullptr;
    // Copies by length rather than as a string, because image data may contain zero bytes.
    field->u.image.buffer = static_cast<char *>(g_memdup2(buf, size));
    field->u.image.size = size;
    // The zeroed allocation would leave both factors at 0, so they are set to 1 here.
    field->u.image.scale_x = field->u.image.scale_y = 1;
    return field;
}

void corvax_request_field_image_set_scale(CorvaxRequestField *field, unsigned int x, unsigned int y)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_IMAGE);
    field->u.image.scale_x = x;
    field->u.image.scale_y = y;
}

// The bytes belong to the field and must be read together with
// corvax_request_field_image_get_size, since no terminator marks their end.
const char *corvax_request_field_image_get_buffer(CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_IMAGE, NULL);
    return field->u.image.buffer;
}

gsize corvax_request_field_image_get_size(CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_IMAGE, 0);
    return field->u.image.size;
}

unsigned int corvax_request_field_image_get_scale_x(CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_IMAGE, 0);
    return field->u.image.scale_x;
}

unsigned int corvax_request_field_image_get_scale_y(CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_IMAGE, 0);
    return field->u.image.scale_y;
}

// Without a given account, falls back to that of the first open connection. If there is no
// connection either, both stay null, and a required field then counts as unfilled.
CorvaxRequestField *corvax_request_field_account_new(const char *id, const char *text, CorvaxAccount *account)
{
    CorvaxRequestField *field = corvax_request_field_new(id, text, CORVAX_REQUEST_FIELD_ACCOUNT);
    if (field == nullptr)
        return nullptr;
    // A hidden account field must still name an account.
    if (account == nullptr && corvax_connections_get_all() != nullptr)
        account = corvax_connection_get_account(
            static_cast<CorvaxConnection *>(corvax_connections_get_all()->data));
    field->u.account.default_account = field->u.account.account = account;
    return field;
}

void corvax_request_field_account_set_default_value(CorvaxRequestField *field, CorvaxAccount *default_value)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_ACCOUNT);
    field->u.account.default_account = default_value;
}

// Borrows the account, so it must stay alive while the field refers to it. Null clears the choice
// and skips the fallback that the constructor applies.
void corvax_request_field_account_set_value(CorvaxRequestField *field, CorvaxAccount *value)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_ACCOUNT);
    field->u.account.account = value;
}

// Besides storing the flag, turning it on fills in missing accounts from the full list. This helps
// when the constructor found no open connection and left both null.
void corvax_request_field_account_set_show_all(CorvaxRequestField *field, gboolean show_all)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_ACCOUNT);
    field->u.account.show_all = show_all;
    GList *all = corvax_accounts_get_all();
    if (show_all && all != nullptr) {
        auto *first = static_cast<CorvaxAccount *>(all->data);
        // Default and value are tested separately, so an account chosen earlier is kept and only a
        // null one is filled. Turning the flag off later doesn't undo this.
        if (field->u.account.default_account == nullptr)
            field->u.account.default_account = first;
        if (field->u.account.account == nullptr)
            field->u.account.account = first;
    }
}

// Only stores the function for the UI; the accounts already set as default and value stay as they
// are. Null removes the filter.
void corvax_request_field_account_set_filter(CorvaxRequestField *field, CorvaxFilterAccountFunc filter_func)
{
    FIELD_TYPE_CHECK_VOID(field, CORVAX_REQUEST_FIELD_ACCOUNT);
    field->u.account.filter_func = filter_func;
}

CorvaxAccount *corvax_request_field_account_get_default_value(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_ACCOUNT, NULL);
    return field->u.account.default_account;
}

// Null means that no account is chosen, or that the field is null or of another type, which is
// also logged.
CorvaxAccount *corvax_request_field_account_get_value(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_ACCOUNT, NULL);
    return field->u.account.account;
}

gboolean corvax_request_field_account_get_show_all(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_ACCOUNT, FALSE);
    return field->u.account.show_all;
}

CorvaxFilterAccountFunc corvax_request_field_account_get_filter(const CorvaxRequestField *field)
{
    FIELD_TYPE_CHECK(field, CORVAX_REQUEST_FIELD_ACCOUNT, NULL);
    return field->u.account.filter_func;
}

} // extern "C"

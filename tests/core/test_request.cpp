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
#include <corvax/notify.h>
#include <corvax/request.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Checks requests and notices against a front end that opens nothing: its hooks append a line of
// text to this list and, where something would open, return a made-up handle. The two tests that
// install hooks compare the whole list, so order matters and an extra call fails as surely as a
// missing one. The list and the handle counter are shared, hence the reset at the start of those
// tests. The fields test needs no hooks, as it only works on the data structure.
std::vector<std::string> calls;
// Counting starts at 1 because a null handle means that nothing was opened.
int next_handle = 1;

void *ui_input(const char *, const char *primary, const char *, const char *, gboolean, gboolean, gchar *,
               const char *, GCallback, const char *, GCallback, CorvaxAccount *, const char *,
               CorvaxConversation *, void *)
{
    calls.push_back(std::string("input ") + primary);
    return GINT_TO_POINTER(next_handle++);
}

// The buttons arrive as count pairs of label and callback. Labels are joined with semicolons, so a
// yes/no request is recorded as "_Yes;_No;".
void *ui_action(const char *, const char *primary, const char *, int, CorvaxAccount *, const char *,
                CorvaxConversation *, void *, size_t count, va_list actions)
{
    std::string labels;
    for (size_t i = 0; i < count; i++) {
        labels += va_arg(actions, const char *);
        // The callback is not used but must be taken off the list, or the next label would be read
        // from the wrong argument.
        va_arg(actions, GCallback);
        labels += ";";
    }
    calls.push_back(std::string("action ") + primary + " " + labels);
    return GINT_TO_POINTER(next_handle++);
}

// The type is written as its number: "close 2 3" is an action request with handle 3.
void ui_close(CorvaxRequestType type, void *handle)
{
    calls.push_back("close " + std::to_string(int(type)) + " " + std::to_string(GPOINTER_TO_INT(handle)));
}

void *ui_message(CorvaxNotifyMsgType, const char *, const char *primary, const char *)
{
    calls.push_back(std::string("message ") + primary);
    // The offset keeps notice handles apart from request handles; with the counter at 1 the first
    // notice gets 101.
    return GINT_TO_POINTER(100 + next_handle++);
}

void ui_close_notify(CorvaxNotifyType type, void *handle)
{
    calls.push_back("close_notify " + std::to_string(int(type)) + " " + std::to_string(GPOINTER_TO_INT(handle)));
}

// The data must be a C string; it names the notice in the record.
void closed_cb(gpointer data) { calls.push_back(std::string("closed ") + static_cast<const char *>(data)); }
void ok_cb(void *, const char *) {}

// Used by address only, to stand for two owners.
int owner_a, owner_b;

TEST(Requests, AreClosedByOwnerAndOnlyOnce)
{
    CorvaxRequestUiOps ops = {};
    ops.request_input = ui_input;
    ops.request_action = ui_action;
    ops.close_request = ui_close;
    corvax_request_set_ui_ops(&ops);
    calls.clear();
    next_handle = 1;

    // Handles follow the order of opening: 1 for this input, 2 for the yes/no request of owner_b,
    // 3 for the accept/cancel one. The last two both arrive through the action hook.
    void *h1 = corvax_request_input(&owner_a, "t", "one", nullptr, nullptr, FALSE, FALSE, nullptr, "OK",
                                    G_CALLBACK(ok_cb), "Cancel", nullptr, nullptr, nullptr, nullptr, nullptr);
    corvax_request_yes_no(&owner_b, "t", "two", nullptr, 0, nullptr, nullptr, nullptr, nullptr, G_CALLBACK(ok_cb),
                          G_CALLBACK(ok_cb));
    corvax_request_accept_cancel(&owner_a, "t", "three", nullptr, CORVAX_DEFAULT_ACTION_NONE, nullptr, nullptr,
                                 nullptr, nullptr, G_CALLBACK(ok_cb), G_CALLBACK(ok_cb));
    EXPECT_EQ(h1, GINT_TO_POINTER(1));

    // Closes 1 and 3, in the order they were opened, and leaves 2 to owner_b.
    corvax_request_close_with_handle(&owner_a);
    EXPECT_EQ(calls, (std::vector<std::string>{"input one", "action two _Yes;_No;", "action three _Accept;_Cancel;",
                                               "close 0 1", "close 2 3"}));
    calls.clear();
    // Handles that are no longer open, or null, must not reach the front end's close hook.
    corvax_request_close(CORVAX_REQUEST_INPUT, h1); // already closed
    corvax_request_close(CORVAX_REQUEST_ACTION, nullptr);
    // This closes the only request owner_b has, so the call by owner after it finds nothing and a
    // single line is recorded.
    corvax_request_close(CORVAX_REQUEST_ACTION, GINT_TO_POINTER(2));
    corvax_request_close_with_handle(&owner_b);
    EXPECT_EQ(calls, (std::vector<std::string>{"close 2 2"}));

    // Without the front end nothing opens and the fields are not leaked.
    corvax_request_set_ui_ops(nullptr);
    // No destroy follows in this test: the call below takes the fields over even when it opens
    // nothing.
    CorvaxRequestFields *fields = corvax_request_fields_new();
    EXPECT_EQ(corvax_request_fields(&owner_a, "t", "p", nullptr, fields, "OK", G_CALLBACK(ok_cb), "Cancel", nullptr,
                                    nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(corvax_request_input(&owner_a, "t", "p", nullptr, nullptr, FALSE, FALSE, nullptr, "OK",
                                   G_CALLBACK(ok_cb), "Cancel", nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

TEST(Requests, FieldsTrackRequiredValues)
{
    CorvaxRequestFields *fields = corvax_request_fields_new();
    CorvaxRequestFieldGroup *group = corvax_request_field_group_new(nullptr);
    // From here the fields own the group, and the group owns what is added to it; the single
    // destroy at the end covers them all.
    corvax_request_fields_add_group(fields, group);
    CorvaxRequestField *name = corvax_request_field_string_new("name", "Name", nullptr, FALSE);
    // Only the name is required, so neither age nor pick can hold back the result.
    corvax_request_field_set_required(name, TRUE);
    corvax_request_field_group_add_field(group, name);
    CorvaxRequestField *age = corvax_request_field_int_new("age", "Age", 0);
    corvax_request_field_group_add_field(group, age);
    // The default is an index, given before any choice exists; 1 will be "b".
    CorvaxRequestField *pick = corvax_request_field_choice_new("pick", "Pick", 1);
    corvax_request_field_choice_add(pick, "a");
    corvax_request_field_choice_add(pick, "b");
    corvax_request_field_group_add_field(group, pick);

    EXPECT_FALSE(corvax_request_fields_all_required_filled(fields));
    // An empty string counts as not filled in, just like the null the field starts with.
    corvax_request_field_string_set_value(name, "");
    EXPECT_FALSE(corvax_request_fields_all_required_filled(fields));
    corvax_request_field_string_set_value(name, "Bob");
    EXPECT_TRUE(corvax_request_fields_all_required_filled(fields));
    EXPECT_STREQ(corvax_request_fields_get_string(fields, "name"), "Bob");
    EXPECT_EQ(corvax_request_fields_get_choice(fields, "pick"), 1);
    EXPECT_EQ(g_list_length(corvax_request_field_choice_get_labels(pick)), 2u);
    EXPECT_TRUE(corvax_request_fields_exists(fields, "age"));
    EXPECT_FALSE(corvax_request_fields_exists(fields, "nope"));
    corvax_request_fields_destroy(fields);
}

TEST(Notices, AreTrackedAndCallBackWhenClosed)
{
    CorvaxNotifyUiOps ops = {};
    ops.notify_message = ui_message;
    ops.close_notify = ui_close_notify;
    corvax_notify_set_ui_ops(&ops);
    calls.clear();
    next_handle = 1;
    // Gets handle 101; the error after it gets 102.
    void *n = corvax_notify_message(&owner_a, CORVAX_NOTIFY_MSG_INFO, nullptr, "hello", nullptr, closed_cb,
                                    (gpointer) "a");
    // Goes through the same message hook but carries no close callback, so its closing leaves no
    // "closed" line.
    corvax_notify_error(&owner_b, "t", "oops", "more");
    // The front end is told first and the callback runs second.
    corvax_notify_close(CORVAX_NOTIFY_MESSAGE, n);
    corvax_notify_close_with_handle(&owner_b);
    EXPECT_EQ(calls, (std::vector<std::string>{"message hello", "message oops", "close_notify 0 101", "closed a",
                                               "close_notify 0 102"}));

    // Without the front end the notice is only logged, and its close callback runs at once.
    corvax_notify_set_ui_ops(nullptr);
    calls.clear();
    // Null is returned although the callback has already run, so a caller must not expect a second
    // call for data it releases there.
    EXPECT_EQ(corvax_notify_message(&owner_a, CORVAX_NOTIFY_MSG_ERROR, "t", "p", nullptr, closed_cb, (gpointer) "b"),
              nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"closed b"}));

    CorvaxNotifyUserInfo *info = corvax_notify_user_info_new();
    corvax_notify_user_info_add_pair_plaintext(info, "Name", "<Bob>");
    // The break takes the place of the newline text between the two pairs, so no "<br />" shows up
    // in the result.
    corvax_notify_user_info_add_section_break(info);
    // Unlike the plain text variant above, which turns <Bob> into &lt;Bob&gt;, this one passes
    // markup through.
    corvax_notify_user_info_add_pair(info, "Web", "<a href='x'>x</a>");
    char *text = corvax_notify_user_info_get_text_with_newline(info, "<br />");
    EXPECT_STREQ(text, "<b>Name</b>: &lt;Bob&gt;<hr><b>Web</b>: <a href='x'>x</a>");
    g_free(text);
    corvax_notify_user_info_destroy(info);
}

} // namespace

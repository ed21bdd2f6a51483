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
#include "requests_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/core.h>
#include <corvax/prefs.h>

#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkconv.h"
#include "gtknotify.h"
#include "gtkprefs.h"
#include "gtkrequest.h"
#include "gtksound.h"
#include "gtkstock.h"
#include "loopback.h"
#include "loopback_env.h"

namespace requests_test {

Calls calls;

namespace {

const char *const kUi = "gtk-yelt";

// The program's start-up, of it the modules these windows need, in their order.
void ui_init()
{
    moxtel_stock_init();
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    corvax_request_set_ui_ops(moxtel_request_get_ui_ops());
    corvax_sound_set_ui_ops(moxtel_sound_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
    moxtel_conversations_init();
    moxtel_notify_init();
}

void ui_quit()
{
    moxtel_notify_uninit();
    moxtel_conversations_uninit();
    moxtel_blist_uninit();
    moxtel_account_uninit();
}

CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr};

class RequestsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(ostrel_test::start_core_with_friends_list("requests", &core_ops, kUi));
    }

    void TearDown() override { ostrel_test::stop_core(); }
};

} // namespace

CorvaxAccount *new_account(const char *name) { return ostrel_test::loopback_account(name, kUi); }

void drain(guint64 advance_ms) { ostrel_test::drain_clock(advance_ms); }

void wipe()
{
    ostrel_test::wipe_blist();
    calls.clear();
}

GtkWidget *dialog_of(void *handle)
{
    return handle != nullptr ? static_cast<MoxtelRequestData *>(handle)->dialog : nullptr;
}

GtkWidget *content_of(GtkWidget *dialog)
{
    GList *children = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->vbox));
    GtkWidget *first = children != nullptr ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    return first;
}

namespace {
void record(const char *name, std::string value)
{
    calls.names.push_back(name);
    calls.values.push_back(std::move(value));
}
} // namespace

void text_ok(void *, const char *text) { record("ok", text != nullptr ? text : "(null)"); }
void text_cancel(void *, const char *text) { record("cancel", text != nullptr ? text : "(null)"); }
void int_ok(void *, int value) { record("ok", std::to_string(value)); }
void int_cancel(void *, int value) { record("cancel", std::to_string(value)); }
void fields_ok(void *, CorvaxRequestFields *) { record("ok", ""); }
void fields_cancel(void *, CorvaxRequestFields *) { record("cancel", ""); }

} // namespace requests_test

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new requests_test::RequestsEnvironment);
    return RUN_ALL_TESTS();
}

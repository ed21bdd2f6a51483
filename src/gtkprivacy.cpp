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
#include "gtkprivacy.h"

#include <glib/gi18n-lib.h>

#include <corvax/privacy.h>
#include <corvax/request.h>

#include "ostrel/yebweb.h"

#include <cstring>

namespace {

struct PrivacyRequest {
    CorvaxAccount *account;
    char *name;
    bool block;
};

void request_free(PrivacyRequest *r)
{
    g_free(r->name);
    g_free(r);
}

void confirm(PrivacyRequest *r)
{
    // The world knows its users by the name before the at sign.
    const char *at = strchr(r->name, '@');
    char *user = at != nullptr ? g_strndup(r->name, size_t(at - r->name)) : g_strdup(r->name);
    if (r->block) {
        corvax_privacy_deny(r->account, r->name, TRUE, FALSE);
        ostrel_blockUser(user, nullptr, nullptr, nullptr);
        ostrel_removeFriend(user, nullptr, nullptr, nullptr);
    } else {
        corvax_privacy_allow(r->account, r->name, TRUE, FALSE);
        ostrel_unblockUser(user, nullptr, nullptr, nullptr);
    }
    g_free(user);
    request_free(r);
}

void confirm_cb(void *data, int) { confirm(static_cast<PrivacyRequest *>(data)); }
void cancel_cb(void *data, int) { request_free(static_cast<PrivacyRequest *>(data)); }

void name_entered_cb(void *data, const char *text)
{
    auto *r = static_cast<PrivacyRequest *>(data);
    if (text == nullptr || *text == '\0') {
        request_free(r);
        return;
    }
    g_free(r->name);
    r->name = g_strdup(text);
    confirm(r);
}

void name_cancel_cb(void *data, const char *) { request_free(static_cast<PrivacyRequest *>(data)); }

void add_request(CorvaxAccount *account, const char *name, const char *display_name, bool block)
{
    auto *r = g_new0(PrivacyRequest, 1);
    r->account = account;
    r->name = g_strdup(name);
    r->block = block;
    const char *title = block ? _("Block User") : _("Permit User");
    if (name == nullptr) {
        // Without a request window nothing opens, and nothing will answer.
        if (corvax_request_input(
            account, title, block ? _("Type a user to block.") : _("Type a user you permit to contact you."),
            block ? _("Please enter the name of the user you wish to block.")
                  : _("Please enter the name of the user you wish to be able to contact you."),
            nullptr, FALSE, FALSE, nullptr, block ? _("_Block") : _("_Permit"), G_CALLBACK(name_entered_cb),
            _("Cancel"), G_CALLBACK(name_cancel_cb), account, nullptr, nullptr, r) == nullptr)
            request_free(r);
        return;
    }
    const char *shown = display_name != nullptr ? display_name : name;
    char *primary = g_strdup_printf(block ? _("Block %s?") : _("Allow %s to contact you?"), shown);
    char *secondary = g_strdup_printf(block ? _("Are you sure you want to block %s?")
                                            : _("Are you sure you wish to allow %s to contact you?"),
                                      shown);
    if (corvax_request_action(account, title, primary, secondary, 0, account, name, nullptr, r, 2,
                              block ? _("_Block") : _("_Permit"), G_CALLBACK(confirm_cb), _("Cancel"),
                              G_CALLBACK(cancel_cb)) == nullptr)
        request_free(r);
    g_free(primary);
    g_free(secondary);
}

} // namespace

extern "C" {

void moxtel_request_add_block(CorvaxAccount *account, const char *name, const char *display_name)
{
    g_return_if_fail(account != NULL);
    add_request(account, name, display_name, true);
}

void moxtel_request_add_permit(CorvaxAccount *account, const char *name, const char *display_name)
{
    g_return_if_fail(account != NULL);
    add_request(account, name, display_name, false);
}

} // extern "C"

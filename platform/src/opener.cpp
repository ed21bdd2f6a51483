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
#include "platform/opener.h"

#include <gio/gio.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

struct _PlatOpenRequest {
    gchar *uri;
};

namespace {

constexpr const char *kAllowed[] = {"http", "https", "mailto", "xmpp"};

PlatOpenQuestionFunc question_func = nullptr;
gpointer question_data = nullptr;
PlatOpenerLauncher test_launcher = nullptr;
gpointer test_launcher_data = nullptr;
bool recording = false;
GPtrArray *recorded = nullptr;

void append_record_file(const char *file, const gchar *uri)
{
    FILE *f = fopen(file, "a");
    if (f == nullptr) {
        g_warning("opener: cannot record to %s", file);
        return;
    }
    fprintf(f, "%s\n", uri);
    fclose(f);
}

gboolean launch(const gchar *uri)
{
    if (recording) {
        if (recorded == nullptr)
            recorded = g_ptr_array_new_with_free_func(g_free);
        // Keep the array NULL-terminated for readers.
        if (recorded->len > 0)
            g_ptr_array_remove_index(recorded, recorded->len - 1);
        g_ptr_array_add(recorded, g_strdup(uri));
        g_ptr_array_add(recorded, nullptr);
        return TRUE;
    }
    if (test_launcher != nullptr)
        return test_launcher(uri, test_launcher_data);
    const char *file = g_getenv("OSTREL_OPENER_RECORD");
    if (file != nullptr && *file != '\0') {
        append_record_file(file, uri);
        return TRUE;
    }
    GError *error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        g_warning("opener: cannot open %s: %s", uri, error->message);
        g_error_free(error);
        return FALSE;
    }
    return TRUE;
}

gboolean ask(const gchar *uri, PlatOpenQuestion kind)
{
    if (question_func == nullptr) {
        g_warning("opener: %s needs the member's consent and nobody can ask; not opened", uri);
        return FALSE;
    }
    auto *request = new _PlatOpenRequest{g_strdup(uri)};
    question_func(uri, kind, request, question_data);
    return TRUE;
}

// Text with control characters is no address we hand on.
bool plain_text(const gchar *s)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

} // namespace

void plat_opener_set_question_func(PlatOpenQuestionFunc func, gpointer data)
{
    question_func = func;
    question_data = data;
}

void plat_open_request_answer(PlatOpenRequest *request, gboolean allowed)
{
    g_return_if_fail(request != nullptr);
    if (allowed)
        launch(request->uri);
    g_free(request->uri);
    delete request;
}

const gchar *plat_open_request_get_uri(PlatOpenRequest *request)
{
    g_return_val_if_fail(request != nullptr, nullptr);
    return request->uri;
}

gboolean plat_opener_scheme_allowed(const gchar *scheme)
{
    g_return_val_if_fail(scheme != nullptr, FALSE);
    for (const char *s : kAllowed)
        if (g_ascii_strcasecmp(s, scheme) == 0)
            return TRUE;
    return FALSE;
}

gboolean plat_open_uri(const gchar *uri)
{
    g_return_val_if_fail(uri != nullptr, FALSE);
    if (!g_utf8_validate(uri, -1, nullptr) || !plain_text(uri)) {
        g_warning("opener: refusing an address with control characters or bad text");
        return FALSE;
    }
    gchar *scheme = g_uri_parse_scheme(uri);
    if (scheme == nullptr) {
        // A bare path is a file.
        if (g_path_is_absolute(uri))
            return plat_open_file(uri);
        g_warning("opener: not an address: %s", uri);
        return FALSE;
    }
    gboolean result;
    if (g_ascii_strcasecmp(scheme, "file") == 0)
        result = ask(uri, PLAT_OPEN_QUESTION_FILE);
    else if (plat_opener_scheme_allowed(scheme))
        result = launch(uri);
    else
        result = ask(uri, PLAT_OPEN_QUESTION_UNKNOWN_SCHEME);
    g_free(scheme);
    return result;
}

gboolean plat_open_file(const gchar *path)
{
    g_return_val_if_fail(path != nullptr, FALSE);
    GFile *file = g_file_new_for_path(path);
    gchar *uri = g_file_get_uri(file);
    g_object_unref(file);
    gboolean result = ask(uri, PLAT_OPEN_QUESTION_FILE);
    g_free(uri);
    return result;
}

void plat_opener_set_launcher_for_testing(PlatOpenerLauncher launcher, gpointer data)
{
    test_launcher = launcher;
    test_launcher_data = data;
}

void plat_opener_record_for_testing(gboolean on)
{
    recording = on;
    if (recorded != nullptr) {
        g_ptr_array_free(recorded, TRUE);
        recorded = nullptr;
    }
    if (on) {
        recorded = g_ptr_array_new_with_free_func(g_free);
        g_ptr_array_add(recorded, nullptr);
    }
}

const gchar *const *plat_opener_recorded_for_testing(void)
{
    static const gchar *const empty[] = {nullptr};
    if (recorded == nullptr)
        return empty;
    return reinterpret_cast<const gchar *const *>(recorded->pdata);
}

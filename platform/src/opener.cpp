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

// Sorts an address by its scheme and either hands it to the desktop's default handler or puts a
// question to a registered callback first. plat_open_uri() sends allowed schemes to launch(), and
// files and other schemes to ask(), which gives the callback a heap request. That request lives
// until plat_open_request_answer(), which launches on consent and frees it. Both ways of
// launching, launch() and plat_open_file_agreed(), go through intercepted() first, so a test can
// catch the address. The callback and the test hooks are plain file-level state without a lock.
struct _PlatOpenRequest {
    gchar *uri;
};

namespace {

// A scheme listed here opens without a question. Case does not matter in the comparison.
constexpr const char *kAllowed[] = {"http", "https", "mailto", "xmpp"};

// While this is null, ask() refuses instead of opening.
PlatOpenQuestionFunc question_func = nullptr;
gpointer question_data = nullptr;
PlatOpenerLauncher test_launcher = nullptr;
gpointer test_launcher_data = nullptr;
bool recording = false;
// Owns its strings. Once it exists it ends in a null entry, which intercepted() moves back as
// addresses arrive.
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

/* Whether a test keeps the address instead of opening it; *result is what it answers. */
bool intercepted(const gchar *uri, gboolean *result)
{
    *result = TRUE;
    // The order matters: recording wins over the test launcher, and both win over the environment
    // variable.
    if (recording) {
        if (recorded == nullptr)
            recorded = g_ptr_array_new_with_free_func(g_free);
        // Keep the array NULL-terminated for readers.
        if (recorded->len > 0)
            g_ptr_array_remove_index(recorded, recorded->len - 1);
        // With one address kept, [a, null] has become [a] by now, and the two adds make it [a, b,
        // null].
        g_ptr_array_add(recorded, g_strdup(uri));
        g_ptr_array_add(recorded, nullptr);
        return true;
    }
    if (test_launcher != nullptr) {
        *result = test_launcher(uri, test_launcher_data);
        return true;
    }
    // Read on each call that gets this far, and an empty variable counts as unset. The answer
    // stays TRUE even when the record file cannot be written.
    const char *file = g_getenv("OSTREL_OPENER_RECORD");
    if (file != nullptr && *file != '\0') {
        append_record_file(file, uri);
        return true;
    }
    return false;
}

// Opens without asking, so callers must have checked the scheme or got consent before.
gboolean launch(const gchar *uri)
{
    gboolean result;
    if (intercepted(uri, &result))
        return result;
    GError *error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        g_warning("opener: cannot open %s: %s", uri, error->message);
        g_error_free(error);
        return FALSE;
    }
    return TRUE;
}

// TRUE means only that the question was put. Whether the address opens is known once the request
// is answered.
gboolean ask(const gchar *uri, PlatOpenQuestion kind)
{
    if (question_func == nullptr) {
        g_warning("opener: %s needs the member's consent and nobody can ask; not opened", uri);
        return FALSE;
    }
    // The request keeps its own copy because the answer may come after the caller has freed uri.
    // It must not be touched after the callback, which may answer, and so delete it, before
    // returning.
    auto *request = new _PlatOpenRequest{g_strdup(uri)};
    question_func(uri, kind, request, question_data);
    return TRUE;
}

// Text with control characters is no address we hand on.
bool plain_text(const gchar *s)
{
    // Bytes are read as unsigned, since the bytes of a multi-byte UTF-8 character are 0x80 or more
    // and would compare below 0x20 as signed chars.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

/* Types that run, or install something, when the desktop "opens" them. Scripts are kinds of
 * application/x-executable in the shared MIME database. */
constexpr const char *kRunnable[] = {
    "application/x-executable",   "application/x-sharedlib",
    "application/x-desktop",      "application/x-ms-dos-executable",
    "application/x-msdownload",   "application/vnd.microsoft.portable-executable",
    "application/x-msi",          "application/x-java-archive",
    "application/x-shellscript",  "application/x-pef-executable",
};

// An unknown (null) type counts as not runnable. g_content_type_is_a() also matches subtypes of
// the listed types.
bool runnable_type(const gchar *type)
{
    if (type == nullptr)
        return false;
    for (const char *r : kRunnable)
        if (g_content_type_is_a(type, r))
            return true;
    return false;
}

} // namespace

void plat_opener_set_question_func(PlatOpenQuestionFunc func, gpointer data)
{
    question_func = func;
    question_data = data;
}

// Ends the request whatever the answer, so it must be called once per request. The text from
// plat_open_request_get_uri() dies with it.
void plat_open_request_answer(PlatOpenRequest *request, gboolean allowed)
{
    g_return_if_fail(request != nullptr);
    if (allowed)
        launch(request->uri);
    g_free(request->uri);
    delete request;
}

// The text still belongs to the request and must not be freed by the caller.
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

// TRUE means launched for an allowed scheme, but only asked for a file or an unknown scheme.
gboolean plat_open_uri(const gchar *uri)
{
    g_return_val_if_fail(uri != nullptr, FALSE);
    // Checked before the text can reach a log line, a question or a handler. The warning leaves
    // the address out for the same reason.
    if (!g_utf8_validate(uri, -1, nullptr) || !plain_text(uri)) {
        g_warning("opener: refusing an address with control characters or bad text");
        return FALSE;
    }
    // Null when the text has no scheme: "/tmp/a.txt" goes on to plat_open_file(), while "a.txt" is
    // refused.
    gchar *scheme = g_uri_parse_scheme(uri);
    if (scheme == nullptr) {
        // A bare path is a file.
        if (g_path_is_absolute(uri))
            return plat_open_file(uri);
        g_warning("opener: not an address: %s", uri);
        return FALSE;
    }
    gboolean result;
    // "file" gets its own kind of question, so the callback can tell a local file from an unknown
    // scheme.
    if (g_ascii_strcasecmp(scheme, "file") == 0)
        result = ask(uri, PLAT_OPEN_QUESTION_FILE);
    else if (plat_opener_scheme_allowed(scheme))
        result = launch(uri);
    else
        result = ask(uri, PLAT_OPEN_QUESTION_UNKNOWN_SCHEME);
    g_free(scheme);
    return result;
}

// Asks for whatever path it gets. Going through GFile escapes characters that a URI cannot hold.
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

// Either value drops what was recorded before, which also ends pointers got from
// plat_opener_recorded_for_testing().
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

// The list is borrowed and may move or be freed at the next recorded address or the next switch of
// recording.
const gchar *const *plat_opener_recorded_for_testing(void)
{
    static const gchar *const empty[] = {nullptr};
    if (recorded == nullptr)
        return empty;
    return reinterpret_cast<const gchar *const *>(recorded->pdata);
}

// TRUE if any one sign says so: the execute bits, the type found for the file, or the type its
// name suggests. A null path is answered TRUE, the cautious way.
gboolean plat_file_may_run(const gchar *path)
{
    g_return_val_if_fail(path != nullptr, TRUE);
    GFile *file = g_file_new_for_path(path);
    // Links are followed, so the target is judged. If the query fails, info is null and only the
    // name decides.
    GFileInfo *info = g_file_query_info(file,
                                        G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE ","
                                        G_FILE_ATTRIBUTE_STANDARD_TYPE ","
                                        G_FILE_ATTRIBUTE_UNIX_MODE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    g_object_unref(file);
    bool runs = false;
    if (info != nullptr) {
        guint32 mode = g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_MODE);
        // Only regular files count, because folders carry execute bits too. Mode 0755 & 0111 is
        // nonzero and runs; 0644 & 0111 is 0 and does not.
        runs = g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR && (mode & 0111) != 0;
        runs = runs || runnable_type(g_file_info_get_content_type(info));
        g_object_unref(info);
    }
    /* The handler may go by the name alone. */
    gchar *base = g_path_get_basename(path);
    gchar *by_name = g_content_type_guess(base, nullptr, 0, nullptr);
    runs = runs || runnable_type(by_name);
    g_free(by_name);
    g_free(base);
    return runs;
}

// Opens at once without ask(), for a caller that already has consent. Unlike launch(), it tells a
// missing handler from a failed launch.
PlatOpenResult plat_open_file_agreed(const gchar *path)
{
    g_return_val_if_fail(path != nullptr, PLAT_OPEN_FAILED);
    GFile *file = g_file_new_for_path(path);
    gchar *uri = g_file_get_uri(file);
    PlatOpenResult result = PLAT_OPEN_FAILED;
    gboolean kept;
    GError *error = nullptr;
    GFileInfo *info = nullptr;
    if (intercepted(uri, &kept)) {
        result = kept ? PLAT_OPEN_OK : PLAT_OPEN_FAILED;
    } else if ((info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                         G_FILE_QUERY_INFO_NONE, nullptr, &error)) == nullptr) {
        g_warning("opener: cannot open %s: %s", uri, error->message);
        g_error_free(error);
    } else {
        GAppInfo *app = g_app_info_get_default_for_type(g_file_info_get_content_type(info), FALSE);
        if (app == nullptr) {
            result = PLAT_OPEN_NO_HANDLER;
        } else {
            // The list only borrows file, so g_list_free() below drops the cells and the reference
            // is given up at the end.
            GList *files = g_list_prepend(nullptr, file);
            if (g_app_info_launch(app, files, nullptr, &error)) {
                result = PLAT_OPEN_OK;
            } else {
                g_warning("opener: cannot open %s: %s", uri, error->message);
                g_error_free(error);
            }
            g_list_free(files);
            g_object_unref(app);
        }
        g_object_unref(info);
    }
    g_free(uri);
    g_object_unref(file);
    return result;
}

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
/* Addresses handed to the core from outside ("xmpp:bob@example.org?message"), dispatched to
 * whoever handles their scheme through the core's "uri-handler" signal. */

#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include <cstring>

namespace {

bool valid_scheme(const char *s, size_t n)
{
    if (n == 0 || !g_ascii_isalpha(s[0]))
        return false;
    for (size_t i = 1; i < n; i++)
        if (!g_ascii_isalnum(s[i]) && s[i] != '+' && s[i] != '-' && s[i] != '.')
            return false;
    return true;
}

// key=value pairs after the command; values are percent-decoded, keys case-folded.
GHashTable *parse_params(const char *start, char delimiter)
{
    GHashTable *params = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    const char separator[2] = {delimiter, '\0'};
    gchar **pairs = g_strsplit(start, separator, -1);
    for (gchar **p = pairs; *p != nullptr; p++) {
        if (**p == '\0')
            continue;
        const char *eq = strchr(*p, '=');
        gchar *key = g_ascii_strdown(*p, eq != nullptr ? eq - *p : -1);
        const char *decoded = eq != nullptr ? corvax_url_decode(eq + 1) : "";
        // A decoded value must still be text: "%00" or "%FF" cannot reach a handler.
        if (decoded == nullptr || !g_utf8_validate(decoded, -1, nullptr)) {
            g_free(key);
            continue;
        }
        g_hash_table_replace(params, key, g_strdup(decoded));
    }
    g_strfreev(pairs);
    return params;
}

} // namespace

extern "C" gboolean corvax_got_protocol_handler_uri(const char *uri)
{
    g_return_val_if_fail(uri != NULL, FALSE);
    const char *colon = strchr(uri, ':');
    if (!g_utf8_validate(uri, -1, nullptr) || colon == nullptr || !valid_scheme(uri, colon - uri)) {
        corvax_debug_error("protocolhandler", "Invalid protocol handler URI\n");
        return FALSE;
    }
    gchar *proto = g_ascii_strdown(uri, colon - uri);
    const char *cmd_start = colon + 1;
    // xmpp addresses separate their parameters with ';' (RFC 5122), the others with '&'.
    char delimiter = strcmp(proto, "xmpp") == 0 ? ';' : '&';
    const char *query = strchr(cmd_start, '?');
    gchar *cmd = query != nullptr ? g_strndup(cmd_start, query - cmd_start) : g_strdup(cmd_start);
    GHashTable *params = query != nullptr ? parse_params(query + 1, delimiter)
                                          : g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    gboolean handled = GPOINTER_TO_INT(
        corvax_signal_emit_return_1(corvax_get_core(), "uri-handler", proto, cmd, params));
    if (!handled)
        corvax_debug_info("protocolhandler", "No handler for %s addresses\n", proto);
    g_hash_table_destroy(params);
    g_free(cmd);
    g_free(proto);
    return handled;
}

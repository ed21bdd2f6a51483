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
/* X.509 certificates on GIO's TLS certificates, and the pool of accepted server certificates
 * as PEM files in the user folder. */

#include <corvax/certificate.h>
#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/signals.h>
#include <corvax/util.h>
#include <corvax/value.h>

#include <gio/gio.h>
#include <glib/gstdio.h>

#include "model-i18n.h"

#include <cstring>
#include <string>

// Wraps GIO's TLS certificates and keeps them in pools, one file per id. Storing turns a
// certificate into PEM text and writes it; retrieving reads the file within a size limit and
// parses it afresh, so the folder holds the pool's contents and no copy stays in memory. Ids are
// checked before they become paths, and a signal follows each successful store or delete.
// Certificates handed out belong to the caller, who must destroy them. The pool can be found by
// name, and its signals exist, only after init.
struct _CorvaxCertificate {
    CorvaxCertificateScheme *scheme;
    GTlsCertificate *tls;
};

namespace {

constexpr goffset kMaxFile = 1024 * 1024;
constexpr const char *kCat = "certificate";

int certificate_handle;
CorvaxCertificateScheme x509 = {const_cast<char *>("x509"), const_cast<char *>("X.509 Certificates")};
CorvaxCertificatePool tls_peers = {const_cast<char *>("x509"), const_cast<char *>("tls_peers"),
                                   const_cast<char *>("SSL Peers Cache"), nullptr};
GList *pools = nullptr;

// For tls_peers this gives certificates/x509/tls_peers under the user folder.
std::string pool_dir(CorvaxCertificatePool *pool)
{
    gchar *dir = g_build_filename(corvax_user_dir(), "certificates", pool->scheme_name, pool->name, nullptr);
    std::string out = dir;
    g_free(dir);
    return out;
}

// Ids become one file name each: whatever could leave the folder is escaped.
std::string id_path(CorvaxCertificatePool *pool, const char *id)
{
    return pool_dir(pool) + "/" + corvax_escape_filename(id) + ".pem";
}

// Storing, looking up, deleting and listing all apply this test, so an id from the list is
// accepted by the other calls.
bool valid_id(const char *id)
{
    return id != nullptr && *id != '\0' && g_utf8_validate(id, -1, nullptr);
}

// The contents of a file of at most kMaxFile bytes.
bool read_bounded(const char *path, std::string &out)
{
    GStatBuf st;
    // Type and size are checked before reading, so a pipe, a device or a huge file is turned away
    // unopened. Exactly 1048576 bytes still passes.
    if (g_stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFile)
        return false;
    gchar *data = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(path, &data, &len, nullptr))
        return false;
    // Checked again on what was read, since the file may have grown after g_stat.
    bool ok = goffset(len) <= kMaxFile;
    if (ok)
        out.assign(data, len);
    g_free(data);
    return ok;
}

// One attribute of an RFC 4514 name ("CN=a\, b,O=c"), unescaped; empty when absent.
std::string dn_attribute(const char *dn, const char *key)
{
    // For the example with key CN, the backslash puts the comma into the part, and the next bare
    // comma ends it, so the result is "a, b". With key O that part is dropped, and the last one,
    // which no separator ends, is taken after the loop and gives "c".
    std::string part;
    auto take = [&](const std::string &p) -> std::string {
        size_t eq = p.find('=');
        if (eq == std::string::npos || g_ascii_strcasecmp(p.substr(0, eq).c_str(), key) != 0)
            return {};
        return p.substr(eq + 1);
    };
    for (const char *c = dn; *c != '\0'; c++) {
        if (*c == '\\' && c[1] != '\0') {
            part += *++c;
        } else if (*c == ',' || *c == '+') {
            // A plus sign joins several attributes in one name component, so it separates parts as
            // a comma does. An empty value is passed over and the search goes on.
            std::string v = take(part);
            if (!v.empty())
                return v;
            part.clear();
        } else {
            part += *c;
        }
    }
    return take(part);
}

// Returns a new string for the caller to free, even for a missing date, and leaves dt with the
// caller.
gchar *format_date(GDateTime *dt)
{
    if (dt == nullptr)
        return g_strdup(_("(unknown)"));
    GDateTime *local = g_date_time_to_local(dt);
    gchar *out = g_date_time_format(local, "%c");
    g_date_time_unref(local);
    return out;
}

} // namespace

extern "C" {

GList *corvax_certificate_get_pools(void) { return pools; }

CorvaxCertificateScheme *corvax_certificate_find_scheme(const char *name)
{
    return g_strcmp0(name, x509.name) == 0 ? &x509 : nullptr;
}

// Both names have to match. Before init and after uninit the list is empty, so the result is NULL.
CorvaxCertificatePool *corvax_certificate_find_pool(const char *scheme_name, const char *pool_name)
{
    for (GList *l = pools; l != nullptr; l = l->next) {
        auto *pool = static_cast<CorvaxCertificatePool *>(l->data);
        if (g_strcmp0(pool->scheme_name, scheme_name) == 0 && g_strcmp0(pool->name, pool_name) == 0)
            return pool;
    }
    return nullptr;
}

CorvaxCertificateScheme *corvax_certificate_pool_get_scheme(CorvaxCertificatePool *pool)
{
    g_return_val_if_fail(pool != NULL, NULL);
    return corvax_certificate_find_scheme(pool->scheme_name);
}

// Rebuilds the ids from the file names, undoing the escaping done by id_path. A folder that cannot
// be opened, as before the first store, gives NULL, which is also GLib's empty list. The list and
// its strings are new and go to the matching destroy function.
GList *corvax_certificate_pool_get_idlist(CorvaxCertificatePool *pool)
{
    g_return_val_if_fail(pool != NULL, NULL);
    std::string dir = pool_dir(pool);
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    if (d == nullptr)
        return nullptr;
    GList *ids = nullptr;
    while (const char *name = g_dir_read_name(d)) {
        // A file called just ".pem" has four characters and would give an empty id.
        if (!g_str_has_suffix(name, ".pem") || strlen(name) == 4)
            continue;
        std::string path = dir + "/" + name;
        if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR))
            continue;
        std::string stem(name, strlen(name) - 4);
        const char *id = corvax_unescape_filename(stem.c_str());
        if (valid_id(id))
            ids = g_list_prepend(ids, g_strdup(id));
    }
    g_dir_close(d);
    // The folder is read in no fixed order; sorting by byte value makes the result stable.
    return g_list_sort(ids, reinterpret_cast<GCompareFunc>(strcmp));
}

void corvax_certificate_pool_destroy_idlist(GList *idlist) { g_list_free_full(idlist, g_free); }

// Looks only for a regular file and does not parse it, so retrieving the same id can still give
// NULL.
gboolean corvax_certificate_pool_contains(CorvaxCertificatePool *pool, const char *id)
{
    g_return_val_if_fail(pool != NULL, FALSE);
    return valid_id(id) && g_file_test(id_path(pool, id).c_str(), G_FILE_TEST_IS_REGULAR);
}

CorvaxCertificate *corvax_certificate_pool_retrieve(CorvaxCertificatePool *pool, const char *id)
{
    g_return_val_if_fail(pool != NULL, NULL);
    if (!valid_id(id))
        return nullptr;
    std::string pem;
    if (!read_bounded(id_path(pool, id).c_str(), pem))
        return nullptr;
    return corvax_certificate_new_from_pem(corvax_certificate_pool_get_scheme(pool), pem.data(), gssize(pem.size()));
}

gboolean corvax_certificate_pool_store(CorvaxCertificatePool *pool, const char *id, CorvaxCertificate *crt)
{
    g_return_val_if_fail(pool != NULL, FALSE);
    g_return_val_if_fail(crt != NULL, FALSE);
    if (!valid_id(id)) {
        corvax_debug_error(kCat, "Refusing a certificate without a usable id\n");
        return FALSE;
    }
    std::string dir = pool_dir(pool);
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        corvax_debug_error(kCat, "Cannot create %s: %s\n", dir.c_str(), g_strerror(errno));
        return FALSE;
    }
    gchar *pem = corvax_certificate_get_pem(crt);
    gboolean ok = pem != nullptr && corvax_util_write_data_to_file_absolute(id_path(pool, id).c_str(), pem, -1);
    g_free(pem);
    // Listeners hear of the certificate only after the write has succeeded, so a handler can look
    // it up in the pool.
    if (ok)
        corvax_signal_emit(pool, "certificate-stored", pool, id);
    return ok;
}

gboolean corvax_certificate_pool_delete(CorvaxCertificatePool *pool, const char *id)
{
    g_return_val_if_fail(pool != NULL, FALSE);
    if (!valid_id(id))
        return FALSE;
    std::string path = id_path(pool, id);
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) || g_unlink(path.c_str()) != 0)
        return FALSE;
    corvax_signal_emit(pool, "certificate-deleted", pool, id);
    return TRUE;
}

// A negative len means that pem ends with a NUL; otherwise exactly len bytes are copied, so the
// buffer needs no terminator.
CorvaxCertificate *corvax_certificate_new_from_pem(CorvaxCertificateScheme *scheme, const char *pem, gssize len)
{
    g_return_val_if_fail(scheme != NULL, NULL);
    g_return_val_if_fail(pem != NULL, NULL);
    std::string text = len < 0 ? std::string(pem) : std::string(pem, size_t(len));
    // Text before the header is allowed, but text without one, such as a key alone, is turned away
    // before GIO parses it.
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return nullptr;
    GTlsCertificate *tls = g_tls_certificate_new_from_pem(text.c_str(), gssize(text.size()), nullptr);
    if (tls == nullptr)
        return nullptr;
    auto *crt = g_new0(CorvaxCertificate, 1);
    crt->scheme = scheme;
    // The wrapper takes over the reference that GIO returned, and destroying the wrapper releases
    // it. The scheme is only borrowed.
    crt->tls = tls;
    return crt;
}

CorvaxCertificate *corvax_certificate_import(CorvaxCertificateScheme *scheme, const char *filename)
{
    g_return_val_if_fail(scheme != NULL, NULL);
    g_return_val_if_fail(filename != NULL, NULL);
    std::string pem;
    if (!read_bounded(filename, pem)) {
        corvax_debug_error(kCat, "Cannot read %s\n", filename);
        return nullptr;
    }
    CorvaxCertificate *crt = corvax_certificate_new_from_pem(scheme, pem.data(), gssize(pem.size()));
    if (crt == nullptr)
        corvax_debug_error(kCat, "%s holds no PEM certificate\n", filename);
    return crt;
}

gboolean corvax_certificate_export(const char *filename, CorvaxCertificate *crt)
{
    g_return_val_if_fail(filename != NULL, FALSE);
    g_return_val_if_fail(crt != NULL, FALSE);
    gchar *pem = corvax_certificate_get_pem(crt);
    GError *error = nullptr;
    gboolean ok = pem != nullptr && g_file_set_contents(filename, pem, -1, &error);
    if (error != nullptr) {
        corvax_debug_error(kCat, "Cannot write %s: %s\n", filename, error->message);
        g_error_free(error);
    }
    g_free(pem);
    return ok;
}

void corvax_certificate_destroy(CorvaxCertificate *crt)
{
    if (crt == nullptr)
        return;
    g_object_unref(crt->tls);
    g_free(crt);
}

// Shares the GTlsCertificate through a new reference instead of duplicating it, so original and
// copy can be destroyed in either order.
CorvaxCertificate *corvax_certificate_copy(CorvaxCertificate *crt)
{
    g_return_val_if_fail(crt != NULL, NULL);
    auto *copy = g_new0(CorvaxCertificate, 1);
    copy->scheme = crt->scheme;
    copy->tls = G_TLS_CERTIFICATE(g_object_ref(crt->tls));
    return copy;
}

// Prefers the common name and falls back to the whole distinguished name when there is none. The
// caller frees the result in both cases.
char *corvax_certificate_get_subject_name(CorvaxCertificate *crt)
{
    g_return_val_if_fail(crt != NULL, NULL);
    gchar *dn = g_tls_certificate_get_subject_name(crt->tls);
    if (dn == nullptr)
        return nullptr;
    std::string cn = dn_attribute(dn, "CN");
    if (cn.empty())
        return dn;
    g_free(dn);
    return g_strdup(cn.c_str());
}

char *corvax_certificate_get_pem(CorvaxCertificate *crt)
{
    g_return_val_if_fail(crt != NULL, NULL);
    gchar *pem = nullptr;
    g_object_get(crt->tls, "certificate-pem", &pem, nullptr);
    return pem;
}

char *corvax_certificate_get_fingerprint_sha256(CorvaxCertificate *crt)
{
    g_return_val_if_fail(crt != NULL, NULL);
    GByteArray *der = nullptr;
    g_object_get(crt->tls, "certificate", &der, nullptr);
    if (der == nullptr)
        return nullptr;
    gchar *hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len);
    g_byte_array_unref(der);
    GString *out = g_string_new(nullptr);
    // SHA-256 gives 64 hex digits, taken two at a time: ab12 becomes AB:12. A colon goes before
    // each pair but the first, so the result has 64 digits and 31 colons, 95 characters in all.
    for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        if (out->len > 0)
            g_string_append_c(out, ':');
        g_string_append_c(out, g_ascii_toupper(hex[i]));
        g_string_append_c(out, g_ascii_toupper(hex[i + 1]));
    }
    g_free(hex);
    return g_string_free(out, FALSE);
}

void corvax_certificate_display_x509(CorvaxCertificate *crt)
{
    g_return_if_fail(crt != NULL);
    gchar *subject = corvax_certificate_get_subject_name(crt);
    gchar *issuer = g_tls_certificate_get_issuer_name(crt->tls);
    gchar *fingerprint = corvax_certificate_get_fingerprint_sha256(crt);
    GDateTime *from = g_tls_certificate_get_not_valid_before(crt->tls);
    GDateTime *until = g_tls_certificate_get_not_valid_after(crt->tls);
    gchar *from_text = format_date(from), *until_text = format_date(until);
    // What the certificate says is shown as text only.
    gchar *text = g_strdup_printf(_("Common name: %s\n\nIssued by: %s\n\nFingerprint (SHA-256): %s\n\n"
                                    "Activation date: %s\nExpiration date: %s\n"),
                                  subject != nullptr ? subject : _("(unknown)"),
                                  issuer != nullptr ? issuer : _("(unknown)"),
                                  fingerprint != nullptr ? fingerprint : _("(unknown)"), from_text, until_text);
    corvax_notify_info(nullptr, _("Certificate Information"), _("Certificate Information"), text);
    g_free(text);
    g_free(from_text);
    g_free(until_text);
    // format_date does not release the dates, and g_date_time_unref does not accept NULL.
    if (from != nullptr)
        g_date_time_unref(from);
    if (until != nullptr)
        g_date_time_unref(until);
    g_free(fingerprint);
    g_free(issuer);
    g_free(subject);
}

void *corvax_certificate_get_handle(void) { return &certificate_handle; }

void corvax_certificate_init(void)
{
    // A filled list is the sign that init has run; without this test a second call would register
    // the signals again.
    if (pools != nullptr)
        return;
    pools = g_list_append(nullptr, &tls_peers);
    for (const char *name : {"certificate-stored", "certificate-deleted"})
        corvax_signal_register(&tls_peers, name, corvax_marshal_VOID__POINTER_POINTER, nullptr, 2,
                               corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_CERTIFICATEPOOL),
                               corvax_value_new(CORVAX_TYPE_STRING));
}

void corvax_certificate_uninit(void)
{
    // The pool is static, so only the list cell is freed below, and the reset to NULL lets init
    // run again.
    corvax_signals_unregister_by_instance(&tls_peers);
    g_list_free(pools);
    pools = nullptr;
}

} // extern "C"

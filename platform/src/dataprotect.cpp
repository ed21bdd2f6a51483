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
#include "platform/dataprotect.h"

#include <glib/gstdio.h>
#include <sodium.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

/*
 * Blob layout: "OSDP", a version byte (1), an 8-byte key id, a 24-byte nonce, then the
 * XChaCha20-Poly1305 ciphertext with its 16-byte tag; the first 13 bytes are authenticated as
 * associated data. The key id (a hash of the key under another context) tells a blob sealed
 * under another key (FOREIGN) from a damaged one (CORRUPT) without opening it.
 */

namespace {

constexpr guint8 kMagic[4] = {'O', 'S', 'D', 'P'};
constexpr guint8 kVersion = 1;
constexpr gsize kKeyIdLen = 8;
constexpr gsize kHeaderLen = sizeof kMagic + 1 + kKeyIdLen;
constexpr gsize kNonceLen = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr gsize kTagLen = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr gsize kSecretLen = 32;

void fail(GError **error, PlatDataProtectError code, const char *msg)
{
    g_set_error_literal(error, PLAT_DATAPROTECT_ERROR, code, msg);
}

std::string secret_path()
{
    gchar *p = g_build_filename(g_get_user_data_dir(), "Ostrel", "protect.key", nullptr);
    std::string s(p);
    g_free(p);
    return s;
}

bool read_secret(const std::string &path, guint8 *out)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size == kSecretLen;
    if (ok && (st.st_mode & 077) != 0)
        ok = fchmod(fd, 0600) == 0; // the secret is nobody else's to read
    ok = ok && read(fd, out, kSecretLen) == ssize_t(kSecretLen);
    close(fd);
    return ok;
}

// The per-user secret, made once. A new one is written to a temporary file and linked into
// place, so that two processes starting together agree on one secret.
bool user_secret(guint8 *out, GError **error)
{
    std::string path = secret_path();
    if (read_secret(path, out))
        return true;
    gchar *dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0700);
    gchar *tmpl = g_build_filename(dir, ".protect.key.XXXXXX", nullptr);
    g_free(dir);
    int fd = g_mkstemp_full(tmpl, O_RDWR | O_CLOEXEC, 0600);
    bool made = false;
    if (fd >= 0) {
        guint8 fresh[kSecretLen];
        randombytes_buf(fresh, sizeof fresh);
        made = write(fd, fresh, sizeof fresh) == ssize_t(sizeof fresh) && fsync(fd) == 0;
        sodium_memzero(fresh, sizeof fresh);
        close(fd);
        if (made && link(tmpl, path.c_str()) != 0 && errno != EEXIST)
            made = false;
        g_unlink(tmpl);
    }
    g_free(tmpl);
    if (made && read_secret(path, out))
        return true;
    fail(error, PLAT_DATAPROTECT_ERROR_KEY, "the per-user protection secret could not be made or read");
    return false;
}

std::string machine_id()
{
    const char *env = g_getenv("OSTREL_MACHINE_ID");
    if (env != nullptr)
        return env;
    for (const char *file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        gchar *text = nullptr;
        if (g_file_get_contents(file, &text, nullptr, nullptr)) {
            std::string id = g_strstrip(text);
            g_free(text);
            if (!id.empty())
                return id;
        }
    }
    static bool warned = false;
    if (!warned) {
        warned = true;
        g_warning("no machine id: protected data is bound to this user only");
    }
    return std::string();
}

struct Key {
    guint8 key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    guint8 id[kKeyIdLen];
    ~Key() { sodium_memzero(key, sizeof key); }
};

bool derive(Key &k, GError **error)
{
    if (sodium_init() < 0) {
        fail(error, PLAT_DATAPROTECT_ERROR_KEY, "the crypto library could not start");
        return false;
    }
    guint8 secret[kSecretLen];
    if (!user_secret(secret, error))
        return false;
    std::string msg = "ostrel data protection key v1\n" + machine_id();
    crypto_generichash(k.key, sizeof k.key, reinterpret_cast<const guint8 *>(msg.data()), msg.size(), secret,
                       sizeof secret);
    sodium_memzero(secret, sizeof secret);
    static const char kIdContext[] = "ostrel data protection key id";
    crypto_generichash(k.id, sizeof k.id, reinterpret_cast<const guint8 *>(kIdContext), sizeof kIdContext - 1,
                       k.key, sizeof k.key);
    return true;
}

} // namespace

GQuark plat_dataprotect_error_quark(void) { return g_quark_from_static_string("plat-dataprotect-error-quark"); }

guint8 *plat_protect_data(const guint8 *data, gsize len, gsize *out_len, GError **error)
{
    g_return_val_if_fail(data != nullptr || len == 0, nullptr);
    g_return_val_if_fail(out_len != nullptr, nullptr);
    Key k;
    if (!derive(k, error))
        return nullptr;
    gsize total = kHeaderLen + kNonceLen + len + kTagLen;
    guint8 *blob = static_cast<guint8 *>(g_malloc(total));
    memcpy(blob, kMagic, sizeof kMagic);
    blob[sizeof kMagic] = kVersion;
    memcpy(blob + sizeof kMagic + 1, k.id, kKeyIdLen);
    guint8 *nonce = blob + kHeaderLen;
    randombytes_buf(nonce, kNonceLen);
    unsigned long long clen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceLen, &clen, data, len, blob, kHeaderLen, nullptr,
                                               nonce, k.key);
    *out_len = total;
    return blob;
}

guint8 *plat_unprotect_data(const guint8 *blob, gsize len, gsize *out_len, GError **error)
{
    g_return_val_if_fail(blob != nullptr || len == 0, nullptr);
    g_return_val_if_fail(out_len != nullptr, nullptr);
    if (len < kHeaderLen + kNonceLen + kTagLen || memcmp(blob, kMagic, sizeof kMagic) != 0 ||
        blob[sizeof kMagic] != kVersion) {
        fail(error, PLAT_DATAPROTECT_ERROR_CORRUPT, "not a protected blob");
        return nullptr;
    }
    Key k;
    if (!derive(k, error))
        return nullptr;
    if (sodium_memcmp(blob + sizeof kMagic + 1, k.id, kKeyIdLen) != 0) {
        fail(error, PLAT_DATAPROTECT_ERROR_FOREIGN, "the blob was protected for another user or machine");
        return nullptr;
    }
    const guint8 *nonce = blob + kHeaderLen;
    gsize clen = len - kHeaderLen - kNonceLen;
    // One spare byte, zeroed, so that text comes back terminated.
    guint8 *plain = static_cast<guint8 *>(g_malloc0(clen - kTagLen + 1));
    unsigned long long plen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain, &plen, nullptr, nonce + kNonceLen, clen, blob,
                                                   kHeaderLen, nonce, k.key) != 0) {
        g_free(plain);
        fail(error, PLAT_DATAPROTECT_ERROR_CORRUPT, "the protected blob is damaged");
        return nullptr;
    }
    *out_len = gsize(plen);
    return plain;
}

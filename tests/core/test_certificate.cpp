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

// The pool of accepted server certificates: what it keeps, under which names on disk, what
// it tells, and PEM files in and out.

#include <corvax/certificate.h>
#include <corvax/signals.h>

#include <glib/gstdio.h>

#include "coretest.h"

using ostrel_test::ExpectLog;
using ostrel_test::LogLevel;

namespace {

// A certificate for "host.example", made once with the system's openssl.
std::string make_pem(const std::string &dir)
{
    // openssl writes both files into the test's own folder, and only the certificate is read back;
    // no test uses the key.
    std::string key = dir + "/key.pem", crt = dir + "/crt.pem";
    // The entries for key and crt point into the two strings above, so those must live until the
    // spawn returns. -nodes leaves the key unencrypted, so openssl does not stop to ask for a
    // passphrase, and the closing nullptr ends the list.
    const gchar *argv[] = {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                           "-subj", "/O=Ostrel tests/CN=host.example", "-keyout", key.c_str(), "-out",
                           crt.c_str(), nullptr};
    gint status = -1;
    // The exit status is looked at only once the process has run, as || stops at a failed spawn.
    // Both failures give an empty string, which SetUp turns into a failed assertion.
    if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr,
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, nullptr, &status, nullptr) ||
        !g_spawn_check_wait_status(status, nullptr))
        return "";
    return read_file(crt);
}

// Only the address counts: it names the owner of the signal connections.
int handle;
// Signal texts in the order they arrive. It outlives each test, so SetUp has to empty it.
std::vector<std::string> told;

void stored(CorvaxCertificatePool *, const char *id) { told.push_back(std::string("stored ") + id); }
void deleted(CorvaxCertificatePool *, const char *id) { told.push_back(std::string("deleted ") + id); }

class Certificates : public CoreTest {
protected:
    void SetUp() override
    {
        // The user folder is set first, so that the pool's files land under dir, where folder()
        // looks for them.
        CoreTest::SetUp();
        corvax_signals_init();
        corvax_certificate_init();
        pool = corvax_certificate_find_pool("x509", "tls_peers");
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown.
        ASSERT_NE(pool, nullptr);
        pem = make_pem(dir.path());
        ASSERT_FALSE(pem.empty()) << "openssl made no certificate";
        told.clear();
        corvax_signal_connect(pool, "certificate-stored", &handle, CORVAX_CALLBACK(stored), nullptr);
        corvax_signal_connect(pool, "certificate-deleted", &handle, CORVAX_CALLBACK(deleted), nullptr);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse, so the signals are still up while the certificates shut down.
        corvax_certificate_uninit();
        corvax_signals_uninit();
        CoreTest::TearDown();
    }
    // Each call parses pem into a new object, which the caller has to destroy.
    CorvaxCertificate *certificate()
    {
        return corvax_certificate_new_from_pem(corvax_certificate_pool_get_scheme(pool), pem.c_str(), -1);
    }
    // The last two parts are the scheme and pool names that SetUp looks up.
    std::string folder() const { return dir.path() + "/certificates/x509/tls_peers"; }

    CorvaxCertificatePool *pool = nullptr;
    std::string pem;
};

TEST_F(Certificates, PoolKeepsListsAndForgetsWhatItIsGivenAndSaysSo)
{
    EXPECT_EQ(corvax_certificate_get_pools()->data, pool);
    CorvaxCertificate *crt = certificate();
    ASSERT_NE(crt, nullptr);
    ASSERT_TRUE(corvax_certificate_pool_store(pool, "im.example.org", crt));
    ASSERT_TRUE(corvax_certificate_pool_store(pool, "host.example", crt));
    // The ids come back sorted, not in the order stored: im.example.org went in first but is
    // listed second.
    GList *ids = corvax_certificate_pool_get_idlist(pool);
    ASSERT_EQ(g_list_length(ids), 2u);
    EXPECT_STREQ(static_cast<const char *>(ids->data), "host.example");
    EXPECT_STREQ(static_cast<const char *>(ids->next->data), "im.example.org");
    corvax_certificate_pool_destroy_idlist(ids);

    // The retrieved certificate is destroyed apart from crt, so the two are compared by
    // fingerprint and not by pointer.
    CorvaxCertificate *back = corvax_certificate_pool_retrieve(pool, "host.example");
    ASSERT_NE(back, nullptr);
    gchar *fp1 = corvax_certificate_get_fingerprint_sha256(crt), *fp2 = corvax_certificate_get_fingerprint_sha256(back);
    EXPECT_STREQ(fp1, fp2);
    // SHA-256 has 32 bytes; two hex digits and a separator for each, less the last separator, make
    // 95 characters.
    EXPECT_EQ(strlen(fp1), 32u * 3 - 1);
    g_free(fp1);
    g_free(fp2);
    gchar *subject = corvax_certificate_get_subject_name(back);
    EXPECT_STREQ(subject, "host.example") << "the common name of the subject";
    g_free(subject);
    corvax_certificate_destroy(back);

    struct stat st;
    ASSERT_EQ(g_stat((folder() + "/host.example.pem").c_str(), &st), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_TRUE(corvax_certificate_pool_delete(pool, "host.example"));
    EXPECT_FALSE(corvax_certificate_pool_delete(pool, "host.example")) << "gone already";
    EXPECT_EQ(corvax_certificate_pool_retrieve(pool, "host.example"), nullptr);
    EXPECT_FALSE(corvax_certificate_pool_contains(pool, "host.example"));
    // The second, failed delete adds no line, so "deleted" stands here once.
    EXPECT_EQ(told, (std::vector<std::string>{"stored im.example.org", "stored host.example", "deleted host.example"}));
    corvax_certificate_destroy(crt);
}

// Whatever an id holds, its file stays in the pool's folder and the id comes back as it was.
TEST_F(Certificates, IdsNeverLeaveThePoolsFolder)
{
    CorvaxCertificate *crt = certificate();
    ASSERT_NE(crt, nullptr);
    // Two ids climb out of the folder, one needs a subfolder and one starts with a dot. "%41"
    // looks like an escaped "A" and must still come back as "%41".
    for (const char *id : {"../../evil", "a/b", "..", ".hidden", "%41"}) {
        ASSERT_TRUE(corvax_certificate_pool_store(pool, id, crt)) << id;
        EXPECT_TRUE(corvax_certificate_pool_contains(pool, id)) << id;
    }
    {
        ExpectLog refused("certificate", LogLevel::Error, "Refusing a certificate without a usable id");
        EXPECT_FALSE(corvax_certificate_pool_store(pool, "", crt));
    }
    // Joined unescaped to certificates/x509/tls_peers, "../../evil" would end up as
    // certificates/evil.pem, and "a/b" would need a folder named a.
    EXPECT_FALSE(g_file_test((dir.path() + "/certificates/evil.pem").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test((dir.path() + "/certificates/x509/tls_peers/a").c_str(), G_FILE_TEST_EXISTS));
    GList *ids = corvax_certificate_pool_get_idlist(pool);
    std::vector<std::string> got;
    for (GList *l = ids; l != nullptr; l = l->next)
        got.emplace_back(static_cast<const char *>(l->data));
    corvax_certificate_pool_destroy_idlist(ids);
    // Byte order again: "%" sorts before ".", which sorts before "a", and ".." comes before the
    // longer "../../evil".
    EXPECT_EQ(got, (std::vector<std::string>{"%41", "..", "../../evil", ".hidden", "a/b"}));
    corvax_certificate_destroy(crt);
}

TEST_F(Certificates, PemFilesInAndOut)
{
    CorvaxCertificateScheme *x509 = corvax_certificate_pool_get_scheme(pool);
    std::string good = dir.file("in.pem"), bad = dir.file("bad.pem"), big = dir.file("big.pem");
    write_file(good, pem);
    write_file(bad, "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
    // Starts with a valid certificate followed by 1 MiB of newlines, so only its size can be the
    // reason to refuse it.
    write_file(big, pem + std::string(1024 * 1024, '\n'));
    {
        ExpectLog not_pem("certificate", LogLevel::Error, "* holds no PEM certificate");
        EXPECT_EQ(corvax_certificate_import(x509, bad.c_str()), nullptr);
    }
    {
        ExpectLog unread("certificate", LogLevel::Error, "Cannot read *");
        EXPECT_EQ(corvax_certificate_import(x509, big.c_str()), nullptr) << "more than a certificate's size";
        EXPECT_EQ(corvax_certificate_import(x509, dir.file("missing.pem").c_str()), nullptr);
        // The oversized file and the missing one give the same message, hence two.
        EXPECT_EQ(unread.count(), 2);
    }
    CorvaxCertificate *crt = corvax_certificate_import(x509, good.c_str());
    ASSERT_NE(crt, nullptr);
    std::string out = dir.file("out.pem");
    ASSERT_TRUE(corvax_certificate_export(out.c_str(), crt));
    {
        ExpectLog unwritten("certificate", LogLevel::Error, "Cannot write *");
        EXPECT_FALSE(corvax_certificate_export(dir.file("no/such/folder.pem").c_str(), crt));
    }
    CorvaxCertificate *again = corvax_certificate_import(x509, out.c_str());
    ASSERT_NE(again, nullptr);
    // Export followed by import must give back the same PEM text. Both strings are the caller's to
    // free.
    gchar *a = corvax_certificate_get_pem(crt), *b = corvax_certificate_get_pem(again);
    EXPECT_STREQ(a, b);
    g_free(a);
    g_free(b);
    corvax_certificate_destroy(again);
    corvax_certificate_destroy(crt);
}

} // namespace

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
#include "certs.h"

#include <corvax/certificate.h>
#include <corvax/util.h>

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vexo {

namespace {

constexpr const char *kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";
// The probe reads the server's stream header and features; nothing sane is larger.
constexpr size_t kProbeMaxRead = 64 * 1024;
// Used twice: as the limit on the whole probe, through its own timer, and as the I/O timeout of
// the socket client.
constexpr guint kProbeTimeoutSeconds = 20;

} // namespace

// Without a user directory the path starts at ".", so the store is then looked up relative to the
// working directory.
std::string cert_store_dir()
{
    const char *user = corvax_user_dir();
    char *dir = g_build_filename(user != nullptr ? user : ".", "certificates", "x509", "tls_peers",
                                 nullptr);
    std::string out = dir;
    g_free(dir);
    return out;
}

// A folder that can't be opened gives an empty list, not an error. Directory order is arbitrary,
// so the paths are sorted to give callers the same order each time.
std::list<std::string> accepted_files(const std::string &store_dir)
{
    std::list<std::string> stored;
    GDir *dir = g_dir_open(store_dir.c_str(), 0, nullptr);
    if (dir == nullptr)
        return stored;
    while (const char *name = g_dir_read_name(dir)) {
        if (!g_str_has_suffix(name, ".pem"))
            continue;
        char *path = g_build_filename(store_dir.c_str(), name, nullptr);
        // The suffix alone isn't enough: a subdirectory named "x.pem" is left out here.
        if (g_file_test(path, G_FILE_TEST_IS_REGULAR))
            stored.push_back(path);
        g_free(path);
    }
    g_dir_close(dir);
    stored.sort();
    return stored;
}

// The system bundle comes first, if it exists, followed by the accepted certificates in sorted
// order.
std::list<std::string> trust_files(const std::string &store_dir)
{
    std::list<std::string> out;
    if (g_file_test(kSystemBundle, G_FILE_TEST_IS_REGULAR))
        out.push_back(kSystemBundle);
    out.splice(out.end(), accepted_files(store_dir));
    return out;
}

// An invalid host name gives an empty string, which callers must check for. Lowercasing makes one
// file serve every spelling: "Chat.Example.org" and "chat.example.org" both give
// "chat.example.org.pem".
std::string cert_file_name(const std::string &host)
{
    if (!corvax_is_valid_host_name(host.c_str()))
        return std::string();
    gchar *lower = g_ascii_strdown(host.c_str(), -1);
    std::string out = std::string(lower) + ".pem";
    g_free(lower);
    return out;
}

bool cert_accept(const std::string &host, const std::string &pem)
{
    std::string file = cert_file_name(host);
    CorvaxCertificatePool *pool = corvax_certificate_find_pool("x509", "tls_peers");
    if (file.empty() || pool == nullptr)
        return false;
    CorvaxCertificate *crt =
        corvax_certificate_new_from_pem(corvax_certificate_pool_get_scheme(pool), pem.c_str(), gssize(pem.size()));
    if (crt == nullptr)
        return false;
    // The pool is given the name without its suffix, so the four characters of ".pem" are cut off:
    // "example.org.pem" is stored under "example.org". The length can't underflow, as an empty
    // name was turned away above.
    bool ok = corvax_certificate_pool_store(pool, file.substr(0, file.size() - 4).c_str(), crt);
    corvax_certificate_destroy(crt);
    return ok;
}

// Returns an empty string when the PEM text can't be parsed or no fingerprint comes back.
std::string cert_fingerprint(const std::string &pem)
{
    CorvaxCertificate *crt = corvax_certificate_new_from_pem(corvax_certificate_find_scheme("x509"), pem.c_str(),
                                                             gssize(pem.size()));
    if (crt == nullptr)
        return std::string();
    char *fp = corvax_certificate_get_fingerprint_sha256(crt);
    std::string out = fp != nullptr ? fp : "";
    g_free(fp);
    corvax_certificate_destroy(crt);
    return out;
}

// One asynchronous look at a server's certificate: connect, read the stream features, ask for
// STARTTLS, shake hands, report. Each callback starts the next step, so at most one operation is
// pending at a time. The probe owns itself once started and ends through finish() or
// cert_probe_cancel().
struct CertProbe {
    std::string domain;
    CertProbeDone done;
    GCancellable *cancel = nullptr;
    GSocketConnection *tcp = nullptr;
    GIOStream *tls = nullptr;
    std::string got;
    char buf[4096];
    // Splits on_read into two phases: false while waiting for the features, true while waiting for
    // the answer to STARTTLS.
    bool asked_starttls = false;
    guint timer = 0;

    ~CertProbe()
    {
        if (timer != 0)
            g_source_remove(timer);
        // The TLS stream wraps the TCP connection, so it is released before the connection under
        // it is closed.
        g_clear_object(&tls);
        if (tcp != nullptr) {
            g_io_stream_close(G_IO_STREAM(tcp), nullptr, nullptr);
            g_object_unref(tcp);
        }
        g_clear_object(&cancel);
    }

    // Reports once and frees the probe.
    void finish(const std::string &pem, const std::string &error)
    {
        // The callback is moved to a local and the fingerprint computed before the delete, since
        // both would otherwise depend on freed members. By the time the callback runs the probe is
        // gone, so its receiver must drop the pointer and not cancel it.
        CertProbeDone cb = std::move(done);
        std::string fp = pem.empty() ? std::string() : cert_fingerprint(pem);
        delete this;
        if (cb)
            cb(pem, fp, error);
    }

    void write_text(const std::string &text)
    {
        GOutputStream *out = g_io_stream_get_output_stream(G_IO_STREAM(tcp));
        // Small enough for the socket buffer of a fresh connection.
        g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr);
    }

    void read_more()
    {
        GInputStream *in = g_io_stream_get_input_stream(G_IO_STREAM(tcp));
        g_input_stream_read_async(in, buf, sizeof buf, G_PRIORITY_DEFAULT, cancel,
                                  &CertProbe::on_read, this);
    }

    static void on_connected(GObject *src, GAsyncResult *res, gpointer data)
    {
        GError *error = nullptr;
        GSocketConnection *c = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(src), res, &error);
        // Cancellation is checked before data is touched: whoever cancelled has already deleted
        // the probe, so the pointer is stale. The other two callbacks follow the same rule.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;
        }
        auto *self = static_cast<CertProbe *>(data);
        if (c == nullptr) {
            std::string msg = error != nullptr ? error->message : "connect failed";
            g_clear_error(&error);
            self->finish("", msg);
            return;
        }
        self->tcp = c;
        // The domain is escaped while formatting, so a quote or ampersand in it can't break the
        // attribute: "a'b" becomes "a&apos;b".
        char *header = g_markup_printf_escaped(
            "<?xml version='1.0'?><stream:stream to='%s' xmlns='jabber:client' "
            "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>",
            self->domain.c_str());
        self->write_text(header);
        g_free(header);
        self->read_more();
    }

    static void on_read(GObject *src, GAsyncResult *res, gpointer data)
    {
        GError *error = nullptr;
        gssize n = g_input_stream_read_finish(G_INPUT_STREAM(src), res, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;
        }
        auto *self = static_cast<CertProbe *>(data);
        if (n <= 0) {
            std::string msg = error != nullptr ? error->message : "the server closed the connection";
            g_clear_error(&error);
            self->finish("", msg);
            return;
        }
        self->got.append(self->buf, size_t(n));
        // The limit applies to each phase, because the text is emptied once STARTTLS is sent.
        // Exactly 65536 bytes still pass.
        if (self->got.size() > kProbeMaxRead) {
            self->finish("", "the server sent too much before TLS");
            return;
        }
        if (!self->asked_starttls) {
            // A read may end in the middle of the features, so the missing TLS namespace means
            // nothing until the closing tag, or the empty form of the element, has arrived.
            if (self->got.find("</stream:features>") == std::string::npos &&
                self->got.find("<stream:features/>") == std::string::npos) {
                self->read_more();
                return;
            }
            if (self->got.find("urn:ietf:params:xml:ns:xmpp-tls") == std::string::npos) {
                self->finish("", "the server does not offer TLS");
                return;
            }
            self->asked_starttls = true;
            // Emptied so that the searches below see just the server's answer, not the features.
            self->got.clear();
            self->write_text("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
            self->read_more();
            return;
        }
        // The answer may also come in pieces: "<proc" matches neither word, so reading goes on
        // until "eed" completes it.
        if (self->got.find("<proceed") == std::string::npos) {
            if (self->got.find("<failure") != std::string::npos) {
                self->finish("", "the server refused TLS");
                return;
            }
            self->read_more();
            return;
        }
        // The address is the name TLS expects of the server, not a place to connect to, hence port
        // 0. It is the domain, which may differ from the host that was dialled.
        GSocketConnectable *id = g_network_address_new(self->domain.c_str(), 0);
        self->tls = g_tls_client_connection_new(G_IO_STREAM(self->tcp), id, &error);
        g_object_unref(id);
        if (self->tls == nullptr) {
            std::string msg = error != nullptr ? error->message : "no TLS support";
            g_clear_error(&error);
            self->finish("", msg);
            return;
        }
        // Only looking: the certificate is taken whatever its state, and the connection
        // is closed right after the handshake.
        g_signal_connect(self->tls, "accept-certificate",
                         G_CALLBACK(+[](GTlsConnection *, GTlsCertificate *, GTlsCertificateFlags,
                                        gpointer) -> gboolean { return TRUE; }),
                         nullptr);
        g_tls_connection_handshake_async(G_TLS_CONNECTION(self->tls), G_PRIORITY_DEFAULT,
                                         self->cancel, &CertProbe::on_handshake, self);
    }

    static void on_handshake(GObject *src, GAsyncResult *res, gpointer data)
    {
        GError *error = nullptr;
        gboolean ok = g_tls_connection_handshake_finish(G_TLS_CONNECTION(src), res, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;
        }
        auto *self = static_cast<CertProbe *>(data);
        GTlsCertificate *cert = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(src));
        if (!ok || cert == nullptr) {
            std::string msg = error != nullptr ? error->message : "no certificate";
            g_clear_error(&error);
            self->finish("", msg);
            return;
        }
        char *pem = nullptr;
        g_object_get(cert, "certificate-pem", &pem, nullptr);
        std::string out = pem != nullptr ? pem : "";
        g_free(pem);
        // An empty PEM is reported as an error, so the receiver gets either a certificate or a
        // reason.
        self->finish(out, out.empty() ? "no certificate" : "");
    }
};

// The connection goes to host, while domain is what the stream header and TLS name. The returned
// pointer is valid until done is called.
CertProbe *cert_probe_start(const std::string &host, int port, const std::string &domain,
                            CertProbeDone done)
{
    auto *probe = new CertProbe;
    probe->domain = domain;
    probe->done = std::move(done);
    probe->cancel = g_cancellable_new();
    probe->timer = g_timeout_add_seconds(
        kProbeTimeoutSeconds,
        [](gpointer p) -> gboolean {
            auto *self = static_cast<CertProbe *>(p);
            // Cleared first so the destructor doesn't remove the source that is running now; the
            // return value ends it. Cancelling before finish() makes the pending operation return
            // without using the freed probe.
            self->timer = 0;
            g_cancellable_cancel(self->cancel);
            self->finish("", "timed out");
            return G_SOURCE_REMOVE;
        },
        probe);
    GSocketClient *client = g_socket_client_new();
    g_socket_client_set_timeout(client, kProbeTimeoutSeconds);
    // A port of zero or less selects 5222, the standard XMPP client port.
    g_socket_client_connect_to_host_async(client, host.c_str(), guint16(port > 0 ? port : 5222),
                                          probe->cancel, &CertProbe::on_connected, probe);
    // The pending connect holds its own reference to the client.
    g_object_unref(client);
    return probe;
}

void cert_probe_cancel(CertProbe *probe)
{
    if (probe == nullptr)
        return;
    // Cancelled before the delete, so that the pending callback, which still arrives later, sees
    // the cancellation and leaves the freed probe alone. The done callback is not called.
    g_cancellable_cancel(probe->cancel);
    probe->done = nullptr;
    delete probe;
}

} // namespace vexo

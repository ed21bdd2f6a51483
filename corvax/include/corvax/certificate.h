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
#pragma once

/*
 * Certificates and the pools that keep them. One scheme exists, "x509" (PEM files), with one
 * pool, "tls_peers": the server certificates the member accepted, by host name, which the
 * XMPP protocol trusts besides the system's authorities. The pool keeps each certificate as
 * a PEM file in "certificates/x509/tls_peers" of the user folder, named by its id with every
 * character that could leave the folder escaped. A pool is a signal instance with
 * "certificate-stored" and "certificate-deleted" (pool, id).
 */

#include <glib.h>

G_BEGIN_DECLS

typedef struct _CorvaxCertificate CorvaxCertificate;
typedef struct _CorvaxCertificateScheme CorvaxCertificateScheme;
typedef struct _CorvaxCertificatePool CorvaxCertificatePool;

struct _CorvaxCertificateScheme {
    char *name;     /* "x509" */
    char *fullname; /* "X.509 Certificates" */
};

struct _CorvaxCertificatePool {
    char *scheme_name; /* the scheme of its certificates */
    char *name;        /* "tls_peers" */
    char *fullname;    /* "SSL Peers Cache" */
    void *data;        /* the core's */
};

/* CorvaxCertificatePool *, owned by the core. */
GList *corvax_certificate_get_pools(void);
CorvaxCertificatePool *corvax_certificate_find_pool(const char *scheme_name, const char *pool_name);
CorvaxCertificateScheme *corvax_certificate_find_scheme(const char *name);
CorvaxCertificateScheme *corvax_certificate_pool_get_scheme(CorvaxCertificatePool *pool);

/* The ids in the pool, sorted; free with corvax_certificate_pool_destroy_idlist. */
GList *corvax_certificate_pool_get_idlist(CorvaxCertificatePool *pool);
void corvax_certificate_pool_destroy_idlist(GList *idlist);
gboolean corvax_certificate_pool_contains(CorvaxCertificatePool *pool, const char *id);
/* A new certificate, or NULL when the id is not in the pool. */
CorvaxCertificate *corvax_certificate_pool_retrieve(CorvaxCertificatePool *pool, const char *id);
/* Stores (or replaces) the certificate under the id; FALSE when it could not be written. */
gboolean corvax_certificate_pool_store(CorvaxCertificatePool *pool, const char *id, CorvaxCertificate *crt);
/* FALSE when the id was not in the pool or could not be removed. */
gboolean corvax_certificate_pool_delete(CorvaxCertificatePool *pool, const char *id);

/* A certificate from a PEM file (at most 1 MiB), or NULL. */
CorvaxCertificate *corvax_certificate_import(CorvaxCertificateScheme *scheme, const char *filename);
/* A certificate from PEM text, or NULL. */
CorvaxCertificate *corvax_certificate_new_from_pem(CorvaxCertificateScheme *scheme, const char *pem, gssize len);
/* Writes the certificate as PEM; FALSE when the file could not be written. */
gboolean corvax_certificate_export(const char *filename, CorvaxCertificate *crt);
void corvax_certificate_destroy(CorvaxCertificate *crt);
CorvaxCertificate *corvax_certificate_copy(CorvaxCertificate *crt);

/* The subject's common name (the host name a server certificate names), or the whole
 * subject when it has none; newly allocated. */
char *corvax_certificate_get_subject_name(CorvaxCertificate *crt);
/* Its PEM text, newly allocated. */
char *corvax_certificate_get_pem(CorvaxCertificate *crt);
/* The SHA-256 fingerprint as "AB:CD:...", newly allocated. */
char *corvax_certificate_get_fingerprint_sha256(CorvaxCertificate *crt);
/* Shows the member who the certificate names, who signed it, when it is valid and its
 * fingerprint, as an information notice. */
void corvax_certificate_display_x509(CorvaxCertificate *crt);

void *corvax_certificate_get_handle(void);
void corvax_certificate_init(void);
void corvax_certificate_uninit(void);

G_END_DECLS

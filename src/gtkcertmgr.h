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
 * The certificate manager: a window with one page, "SSL Servers", listing the host names of
 * the server certificates the member accepted (the core's pool "tls_peers" of the scheme
 * "x509"), to import a PEM file under a host name, export one, look at one and delete one.
 * Reachable only through moxtel_certmgr_show; one window at most.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

typedef struct {
    GtkWidget *(*build)(void); /* makes the page */
    const gchar *label;        /* its tab title */
} MoxtelCertificateManager;

typedef struct {
    GtkWidget *window;
    GtkWidget *notebook;
    GtkWidget *closebutton;
} CertMgrDialog;

/* The open window, NULL while closed. */
extern CertMgrDialog *certmgr_dialog;

void moxtel_certmgr_show(void);
void moxtel_certmgr_hide(void);

G_END_DECLS

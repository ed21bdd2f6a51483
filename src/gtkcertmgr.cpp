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
#include "gtkcertmgr.h"

#include <glib/gi18n-lib.h>

#include <initializer_list>

#include "corvax/certificate.h"
#include "corvax/debug.h"
#include "corvax/notify.h"
#include "corvax/prefs.h"
#include "corvax/request.h"
#include "corvax/signals.h"
#include "corvax/util.h"

#include "gtkstock.h"
#include "gtkutils.h"

namespace {

// Builds the certificate manager window and its page, which lists the ids of the TLS peers pool
// and imports, exports, shows and deletes certificates. The page's state lives in tpm_dat from
// build until the widget is destroyed. An action that must wait for an answer parks its
// certificate or id in a held record, which the answer callback releases; destroying the page
// closes open requests and then releases what is left. The actions do not edit the list
// themselves: the pool's signals rebuild it.
constexpr const char *kPageCat = "gtkcertmgr/tls_peers_mgmt";

enum { TPM_HOSTNAME_COLUMN, TPM_N_COLUMNS };

struct tls_peers_mgmt_data;

// What a question of the page holds until the member answers: a certificate, or the id to
// delete. The page releases it when the question ends, and when the page goes whatever became
// of the question.
struct HeldCertificate {
    // Lets the answer callbacks reach the pool, and release unlink the record, without going
    // through the global.
    tls_peers_mgmt_data *page;
    // NULL for a delete question, which needs only the id; import and export set this and leave
    // the id NULL.
    CorvaxCertificate *crt;
    gchar *id;
};

struct tls_peers_mgmt_data {
    GtkWidget *mgmt_widget;
    GtkTreeView *listview;
    GtkTreeSelection *listselect;
    GtkWidget *importbutton;
    GtkWidget *exportbutton;
    GtkWidget *infobutton;
    GtkWidget *deletebutton;
    // Looked up at the end of the build and NULL if no such pool is found. The page does not
    // release it.
    CorvaxCertificatePool *tls_peers;
    // Records of questions still unanswered; the page owns them.
    GList *held;
};

// The one live page, or NULL. Its address also serves as the handle for signals and requests,
// which is how the destroy handler finds them all.
tls_peers_mgmt_data *tpm_dat = nullptr;

// Takes over both the certificate and the id: release disposes of them, so the caller must not
// free either afterwards.
HeldCertificate *hold(tls_peers_mgmt_data *page, CorvaxCertificate *crt, gchar *id = nullptr)
{
    auto *h = g_new0(HeldCertificate, 1);
    h->page = page;
    h->crt = crt;
    h->id = id;
    page->held = g_list_prepend(page->held, h);
    return h;
}

// Ends the record's life, so each one may pass through here only once. It unlinks itself first,
// which keeps the page's list free of dangling entries.
void release(HeldCertificate *h)
{
    h->page->held = g_list_remove(h->page->held, h);
    corvax_certificate_destroy(h->crt);
    g_free(h->id);
    g_free(h);
}

// Rebuilds the list from nothing, so the selection is lost and the buttons that depend on it go
// insensitive.
void tls_peers_mgmt_repopulate_list()
{
    if (tpm_dat == nullptr)
        return;
    GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(tpm_dat->listview));
    gtk_list_store_clear(store);
    // Without a pool the list stays empty and GLib logs a critical message.
    g_return_if_fail(tpm_dat->tls_peers != NULL);
    GList *ids = corvax_certificate_pool_get_idlist(tpm_dat->tls_peers);
    for (GList *l = ids; l != nullptr; l = l->next) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        // The store copies the string, so the id list can be destroyed after the loop.
        gtk_list_store_set(store, &iter, TPM_HOSTNAME_COLUMN, static_cast<const char *>(l->data), -1);
    }
    corvax_certificate_pool_destroy_idlist(ids);
}

// Which id changed is ignored; either signal leads to a full rebuild.
void tls_peers_mgmt_mod_cb(CorvaxCertificatePool *, const char *, gpointer) { tls_peers_mgmt_repopulate_list(); }

// Runs on each selection change, and once directly from the build to set the starting state. The
// import button is left out because it needs no selection.
void tls_peers_mgmt_select_chg_cb(GtkTreeSelection *select, gpointer)
{
    gboolean selected = gtk_tree_selection_get_selected(select, nullptr, nullptr);
    gtk_widget_set_sensitive(tpm_dat->exportbutton, selected);
    gtk_widget_set_sensitive(tpm_dat->infobutton, selected);
    gtk_widget_set_sensitive(tpm_dat->deletebutton, selected);
}

// The selected host name, newly allocated, or NULL.
gchar *selected_id()
{
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (tpm_dat == nullptr || !gtk_tree_selection_get_selected(tpm_dat->listselect, &model, &iter))
        return nullptr;
    gchar *id = nullptr;
    // For a string column this hands back a copy, which stays valid after the row is gone.
    gtk_tree_model_get(model, &iter, TPM_HOSTNAME_COLUMN, &id, -1);
    return id;
}

/* Import */

void import_host_ok_cb(HeldCertificate *h, const char *name)
{
    // An empty name ends the import without storing anything and without a message.
    if (name != nullptr && *name != '\0') {
        // The name becomes the certificate's id: only a host name is taken.
        if (!corvax_is_valid_host_name(name)) {
            gchar *secondary = g_strdup_printf(_("%s is not a valid host name."), name);
            corvax_notify_error(nullptr, _("Certificate Import Error"), _("X.509 certificate import failed"),
                                secondary);
            g_free(secondary);
        } else {
            // Ids are stored in lower case, so Example.ORG and example.org name the same entry.
            gchar *id = g_ascii_strdown(name, -1);
            corvax_certificate_pool_store(h->page->tls_peers, id, h->crt);
            g_free(id);
        }
    }
    // Reached on every path, a refused name included, so after an error the member has to start
    // again from the file.
    release(h);
}

void import_host_cancel_cb(HeldCertificate *h, const char *) { release(h); }

// Gets the page itself, not a held record, since there is no certificate to own until the file has
// been read. That is also why the file request has no cancel callback.
void import_file_ok_cb(tls_peers_mgmt_data *page, const char *filename)
{
    CorvaxCertificateScheme *x509 = corvax_certificate_pool_get_scheme(page->tls_peers);
    // A missing file name or a missing scheme ends in the same error message as an unreadable
    // file.
    CorvaxCertificate *crt = filename != nullptr && x509 != nullptr ? corvax_certificate_import(x509, filename)
                                                                    : nullptr;
    if (crt == nullptr) {
        gchar *secondary = g_strdup_printf(
            _("File %s could not be imported.\nMake sure that the file is readable and in PEM format.\n"),
            filename != nullptr ? filename : "");
        corvax_notify_error(nullptr, _("Certificate Import Error"), _("X.509 certificate import failed"),
                            secondary);
        g_free(secondary);
        return;
    }
    // From here the record owns the certificate, and either answer to the host name question
    // releases it.
    HeldCertificate *h = hold(page, crt);
    gchar *default_hostname = corvax_certificate_get_subject_name(crt);
    corvax_request_input(page, _("Certificate Import"), _("Specify a hostname"),
                         _("Type the host name for this certificate."), default_hostname, FALSE, FALSE, nullptr,
                         _("OK"), G_CALLBACK(import_host_ok_cb), _("Cancel"), G_CALLBACK(import_host_cancel_cb),
                         nullptr, nullptr, nullptr, h);
    g_free(default_hostname);
}

void tls_peers_mgmt_import_cb(GtkWidget *, gpointer)
{
    // The first argument is the handle by which the destroy handler closes the request; the last
    // is what the callback receives.
    corvax_request_file(tpm_dat, _("Select a PEM certificate"), "certificate.pem", FALSE,
                        G_CALLBACK(import_file_ok_cb), nullptr, nullptr, nullptr, nullptr, tpm_dat);
}

/* Export */

void export_file_ok_cb(HeldCertificate *h, const char *filename)
{
    // An empty file name writes nothing and reports nothing. A failed export is reported, and the
    // record is released either way.
    if (filename != nullptr && *filename != '\0' && !corvax_certificate_export(filename, h->crt)) {
        gchar *secondary = g_strdup_printf(
            _("Export to file %s failed.\nCheck that you have write permission to the target path\n"), filename);
        corvax_notify_error(nullptr, _("Certificate Export Error"), _("X.509 certificate export failed"),
                            secondary);
        g_free(secondary);
    }
    release(h);
}

void export_file_cancel_cb(HeldCertificate *h, const char *) { release(h); }

// The selected certificate, or NULL (logged).
CorvaxCertificate *retrieve_selected(const char *what)
{
    gchar *id = selected_id();
    if (id == nullptr) {
        corvax_debug_warning(kPageCat, "%s clicked with no selection?\n", what);
        return nullptr;
    }
    CorvaxCertificate *crt = corvax_certificate_pool_retrieve(tpm_dat->tls_peers, id);
    if (crt == nullptr)
        corvax_debug_error(kPageCat, "Id %s was not in the peers cache?!\n", id);
    g_free(id);
    return crt;
}

void tls_peers_mgmt_export_cb(GtkWidget *, gpointer)
{
    // Nothing to export when the pool does not have it.
    CorvaxCertificate *crt = retrieve_selected("Export");
    if (crt == nullptr)
        return;
    // The certificate is fetched at the click, so changing the selection while the file dialog is
    // open does not change what gets exported.
    HeldCertificate *h = hold(tpm_dat, crt);
    corvax_request_file(tpm_dat, _("PEM X.509 Certificate Export"), "certificate.pem", TRUE,
                        G_CALLBACK(export_file_ok_cb), G_CALLBACK(export_file_cancel_cb), nullptr, nullptr,
                        nullptr, h);
}

/* Information */

void tls_peers_mgmt_info_cb(GtkWidget *, gpointer)
{
    CorvaxCertificate *crt = retrieve_selected("Info");
    if (crt == nullptr)
        return;
    corvax_certificate_display_x509(crt);
    // No answer is awaited here, so no held record is needed and the certificate goes at once.
    corvax_certificate_destroy(crt);
}

/* Delete */

// One callback for each answer: which number an answer gets is the request dialog's matter.
void delete_yes_cb(HeldCertificate *h, int)
{
    // The id was taken when the button was clicked, so the row named in the question is the one
    // deleted, whatever is selected now. A failure is only logged.
    if (!corvax_certificate_pool_delete(h->page->tls_peers, h->id))
        corvax_debug_warning(kPageCat, "Deletion failed on id %s\n", h->id);
    release(h);
}

void delete_no_cb(HeldCertificate *h, int) { release(h); }

void tls_peers_mgmt_delete_cb(GtkWidget *, gpointer)
{
    gchar *id = selected_id();
    if (id == nullptr) {
        corvax_debug_warning(kPageCat, "Delete clicked with no selection?\n");
        return;
    }
    gchar *primary = g_strdup_printf(_("Really delete certificate for %s?"), id);
    // The id now belongs to the record, which is why only the question text is freed below.
    HeldCertificate *h = hold(tpm_dat, nullptr, id);
    // The 2 counts the label and callback pairs that follow and must change with them.
    corvax_request_action(tpm_dat, _("Confirm certificate delete"), primary, nullptr, CORVAX_DEFAULT_ACTION_NONE,
                          nullptr, nullptr, nullptr, h, 2, _("_Yes"), G_CALLBACK(delete_yes_cb), _("_No"),
                          G_CALLBACK(delete_no_cb));
    g_free(primary);
}

/* The page */

void tls_peers_mgmt_destroy(GtkWidget *, gpointer)
{
    corvax_debug_info("certmgr", "tls peers self-destructs\n");
    tls_peers_mgmt_data *page = tpm_dat;
    // Cleared first, so that a rebuild asked for during the teardown returns early instead of
    // touching widgets that are going away.
    tpm_dat = nullptr;
    if (page == nullptr)
        return;
    corvax_signals_disconnect_by_handle(page);
    // Requests are closed before the records are freed; otherwise an open dialog could still
    // answer with a pointer to freed memory.
    corvax_request_close_with_handle(page);
    // Release removes the head from the list, so the loop takes a fresh head each time. Stepping
    // along next would read a freed node.
    while (page->held != nullptr)
        release(static_cast<HeldCertificate *>(page->held->data));
    g_free(page);
}

GtkWidget *tls_peers_mgmt_build()
{
    // Set before any widget exists, because the callbacks and the button table below use it. A
    // second build would overwrite the pointer, so only one page may live at a time.
    tpm_dat = g_new0(tls_peers_mgmt_data, 1);
    GtkWidget *mgmt_widget = gtk_hbox_new(FALSE, 6);
    tpm_dat->mgmt_widget = mgmt_widget;
    gtk_container_set_border_width(GTK_CONTAINER(mgmt_widget), 6);
    // Ties the state to the widget: destroying the page, or the window around it, frees everything
    // the page holds.
    g_signal_connect(mgmt_widget, "destroy", G_CALLBACK(tls_peers_mgmt_destroy), nullptr);

    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_box_pack_start(GTK_BOX(mgmt_widget), sw, TRUE, TRUE, 0);

    GtkListStore *store = gtk_list_store_new(TPM_N_COLUMNS, G_TYPE_STRING);
    // Sorting is set on the store, so rows appended later fall into place by themselves.
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), TPM_HOSTNAME_COLUMN, GTK_SORT_ASCENDING);
    GtkTreeView *listview = GTK_TREE_VIEW(gtk_tree_view_new_with_model(GTK_TREE_MODEL(store)));
    // The view holds its own reference; dropping this one lets the store go with the view.
    g_object_unref(store);
    tpm_dat->listview = listview;
    GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn *column = gtk_tree_view_column_new_with_attributes(_("Hostname"), renderer, "text",
                                                                         TPM_HOSTNAME_COLUMN, nullptr);
    gtk_tree_view_append_column(listview, column);
    gtk_container_add(GTK_CONTAINER(sw), GTK_WIDGET(listview));
    GtkTreeSelection *select = gtk_tree_view_get_selection(listview);
    tpm_dat->listselect = select;
    gtk_tree_selection_set_mode(select, GTK_SELECTION_SINGLE);
    g_signal_connect(select, "changed", G_CALLBACK(tls_peers_mgmt_select_chg_cb), nullptr);

    GtkWidget *bbox = gtk_vbutton_box_new();
    gtk_box_set_spacing(GTK_BOX(bbox), 6);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(bbox), GTK_BUTTONBOX_START);
    gtk_box_pack_end(GTK_BOX(mgmt_widget), bbox, FALSE, FALSE, 0);
    // Each slot points into the page state, and the loop below fills it with the button it
    // creates.
    struct {
        const char *stock;
        GCallback cb;
        GtkWidget **slot;
    } buttons[] = {
        {GTK_STOCK_ADD, G_CALLBACK(tls_peers_mgmt_import_cb), &tpm_dat->importbutton},
        {GTK_STOCK_SAVE, G_CALLBACK(tls_peers_mgmt_export_cb), &tpm_dat->exportbutton},
        {MOXTEL_STOCK_INFO, G_CALLBACK(tls_peers_mgmt_info_cb), &tpm_dat->infobutton},
        {GTK_STOCK_DELETE, G_CALLBACK(tls_peers_mgmt_delete_cb), &tpm_dat->deletebutton},
    };
    for (auto &b : buttons) {
        GtkWidget *button = gtk_button_new_from_stock(b.stock);
        gtk_box_pack_start(GTK_BOX(bbox), button, FALSE, FALSE, 0);
        g_signal_connect(button, "clicked", b.cb, nullptr);
        *b.slot = button;
    }
    // Has to come after the loop, since it uses three of the button fields. With nothing selected
    // yet, those buttons start insensitive.
    tls_peers_mgmt_select_chg_cb(select, nullptr);

    // The lookup must precede the first fill, which reads this field.
    tpm_dat->tls_peers = corvax_certificate_find_pool("x509", "tls_peers");
    tls_peers_mgmt_repopulate_list();
    if (tpm_dat->tls_peers != nullptr) {
        // Both signals are connected under the page's address, so one disconnect by handle in the
        // destroy handler removes them.
        for (const char *signal : {"certificate-stored", "certificate-deleted"})
            corvax_signal_connect(tpm_dat->tls_peers, signal, tpm_dat, CORVAX_CALLBACK(tls_peers_mgmt_mod_cb),
                                  nullptr);
    }
    gtk_widget_show_all(mgmt_widget);
    return mgmt_widget;
}

// N_ only marks the label for translation; the lookup happens when the tab is made.
const MoxtelCertificateManager tls_peers_mgmt = {tls_peers_mgmt_build, N_("SSL Servers")};
// Another page needs an entry here; the window makes one tab for each.
const MoxtelCertificateManager *const managers[] = {&tls_peers_mgmt};

void certmgr_close_cb(GtkWidget *, gpointer) { moxtel_certmgr_hide(); }

gboolean certmgr_delete_event_cb(GtkWidget *, GdkEvent *, gpointer)
{
    moxtel_certmgr_hide();
    // The window has already been destroyed by the call above; TRUE keeps GTK's default handler
    // from destroying it as well.
    return TRUE;
}

} // namespace

extern "C" {

// Non-NULL exactly while a window is up, apart from the moments of building and tearing it down.
CertMgrDialog *certmgr_dialog = nullptr;

void moxtel_certmgr_show(void)
{
    // The pools are written to the debug log on every call, even when the window is already open.
    for (GList *l = corvax_certificate_get_pools(); l != nullptr; l = l->next) {
        auto *pool = static_cast<CorvaxCertificatePool *>(l->data);
        corvax_debug_info("gtkcertmgr", "Pool %s found for scheme %s -Enumerating certificates:\n", pool->name,
                          pool->scheme_name);
        GList *ids = corvax_certificate_pool_get_idlist(pool);
        for (GList *i = ids; i != nullptr; i = i->next)
            corvax_debug_info("gtkcertmgr", "- %s\n", i->data != nullptr ? static_cast<const char *>(i->data)
                                                                         : "(null)");
        corvax_certificate_pool_destroy_idlist(ids);
    }

    // An open window is only brought to the front. This also keeps the page single, as tpm_dat
    // requires.
    if (certmgr_dialog != nullptr) {
        gtk_window_present(GTK_WINDOW(certmgr_dialog->window));
        return;
    }
    certmgr_dialog = g_new0(CertMgrDialog, 1);
    GtkWidget *win = moxtel_create_dialog(_("Certificate Manager"), 12, "certmgr", TRUE);
    certmgr_dialog->window = win;
    gtk_window_set_default_size(GTK_WINDOW(win), 400, 400);
    g_signal_connect(win, "delete-event", G_CALLBACK(certmgr_delete_event_cb), nullptr);
    GtkWidget *vbox = moxtel_dialog_get_vbox_with_properties(GTK_DIALOG(win), FALSE, 12);
    certmgr_dialog->notebook = gtk_notebook_new();
    gtk_box_pack_start(GTK_BOX(vbox), certmgr_dialog->notebook, TRUE, TRUE, 0);
    gtk_widget_show(certmgr_dialog->notebook);
    certmgr_dialog->closebutton =
        moxtel_dialog_add_button(GTK_DIALOG(win), GTK_STOCK_CLOSE, G_CALLBACK(certmgr_close_cb), nullptr);
    // Each build runs here, so a page's state exists from now until the window is destroyed.
    for (const MoxtelCertificateManager *m : managers)
        gtk_notebook_append_page(GTK_NOTEBOOK(certmgr_dialog->notebook), m->build(),
                                 gtk_label_new(_(m->label)));
    gtk_widget_show(win);
}

// Destroys the window rather than hiding it, so the next show builds it anew. With no window it
// returns at once.
void moxtel_certmgr_hide(void)
{
    if (certmgr_dialog == nullptr)
        return;
    // Nothing is connected under the window record itself; the page disconnects its own.
    corvax_signals_disconnect_by_handle(certmgr_dialog);
    corvax_prefs_disconnect_by_handle(certmgr_dialog);
    // This also destroys the page, whose own handler frees its state. The record is freed
    // afterwards because the window pointer is read from it.
    gtk_widget_destroy(certmgr_dialog->window);
    g_free(certmgr_dialog);
    certmgr_dialog = nullptr;
}

} // extern "C"

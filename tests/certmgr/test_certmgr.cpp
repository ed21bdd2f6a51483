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

// The certificate manager lists the servers whose certificates the member accepted, follows
// the pool while it is open, and goes with everything it held.

#include "gtkcertmgr.h"
#include "tray_env.h"

#include <corvax/certificate.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"
#include "widgets.h"

#include <corvax/account.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <platform/clock.h>

using namespace tray_test;

namespace {

CorvaxCertificatePool *pool() { return corvax_certificate_find_pool("x509", "tls_peers"); }

// The test server's certificate, as the XMPP protocol keeps it once the member accepted it.
void accept_server_certificate(const char *host)
{
    std::string pem = ostrel_test::read_file(g_getenv("OSTREL_XMPP_CA"));
    CorvaxCertificate *crt = corvax_certificate_new_from_pem(corvax_certificate_pool_get_scheme(pool()),
                                                             pem.c_str(), gssize(pem.size()));
    ASSERT_NE(crt, nullptr);
    ASSERT_TRUE(corvax_certificate_pool_store(pool(), host, crt));
    corvax_certificate_destroy(crt);
}

void clear_pool()
{
    GList *ids = corvax_certificate_pool_get_idlist(pool());
    for (GList *l = ids; l != nullptr; l = l->next)
        corvax_certificate_pool_delete(pool(), static_cast<const char *>(l->data));
    corvax_certificate_pool_destroy_idlist(ids);
}

template <typename T> T *find_widget(GtkWidget *root)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, T::type()))
        return reinterpret_cast<T *>(root);
    T *found = nullptr;
    if (GTK_IS_CONTAINER(root)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(root));
        for (GList *l = children; l != nullptr && found == nullptr; l = l->next)
            found = find_widget<T>(GTK_WIDGET(l->data));
        g_list_free(children);
    }
    return found;
}

struct TreeView {
    static GType type() { return GTK_TYPE_TREE_VIEW; }
};

GtkTreeView *host_list()
{
    return certmgr_dialog != nullptr ? reinterpret_cast<GtkTreeView *>(find_widget<TreeView>(certmgr_dialog->window))
                                     : nullptr;
}

std::vector<std::string> listed()
{
    return ostrel_test::column_texts(host_list());
}

// The page's buttons, in their order: import, export, information, delete.
std::vector<GtkWidget *> buttons()
{
    std::vector<GtkWidget *> out;
    GtkWidget *list = GTK_WIDGET(host_list());
    GtkWidget *page = list != nullptr ? gtk_widget_get_parent(gtk_widget_get_parent(list)) : nullptr;
    GList *children = page != nullptr ? gtk_container_get_children(GTK_CONTAINER(page)) : nullptr;
    for (GList *l = children; l != nullptr; l = l->next)
        if (GTK_IS_BUTTON_BOX(l->data)) {
            GList *bs = gtk_container_get_children(GTK_CONTAINER(l->data));
            for (GList *b = bs; b != nullptr; b = b->next)
                out.push_back(GTK_WIDGET(b->data));
            g_list_free(bs);
        }
    g_list_free(children);
    return out;
}

class CertificateManager : public ::testing::Test {
protected:
    void SetUp() override { clear_pool(); }
    void TearDown() override
    {
        moxtel_certmgr_hide();
        clear_pool();
        drain();
    }
};

TEST_F(CertificateManager, ListsTheAcceptedServersAndFollowsThePool)
{
    accept_server_certificate("localhost");
    accept_server_certificate("im.example.org");
    moxtel_certmgr_show();
    ASSERT_NE(certmgr_dialog, nullptr);
    drain();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(certmgr_dialog->window)), "Certificate Manager");
    EXPECT_EQ(listed(), (std::vector<std::string>{"im.example.org", "localhost"}));

    auto b = buttons();
    ASSERT_EQ(b.size(), 4u);
    EXPECT_TRUE(gtk_widget_get_sensitive(b[0])) << "import needs no selection";
    for (int i = 1; i < 4; i++)
        EXPECT_FALSE(gtk_widget_get_sensitive(b[i])) << "button " << i << " without a selection";
    GtkTreePath *second = gtk_tree_path_new_from_indices(1, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(host_list()), second);
    gtk_tree_path_free(second);
    for (int i = 1; i < 4; i++)
        EXPECT_TRUE(gtk_widget_get_sensitive(b[i])) << "button " << i << " with a selection";

    // Changes elsewhere in the core show in the open list.
    accept_server_certificate("zeta.example.net");
    corvax_certificate_pool_delete(pool(), "im.example.org");
    EXPECT_EQ(listed(), (std::vector<std::string>{"localhost", "zeta.example.net"}));

    // A second show brings the same window forward.
    GtkWidget *window = certmgr_dialog->window;
    moxtel_certmgr_show();
    EXPECT_EQ(certmgr_dialog->window, window);
}

TEST_F(CertificateManager, ClosingTheWindowForgetsIt)
{
    moxtel_certmgr_show();
    ASSERT_NE(certmgr_dialog, nullptr);
    GtkWidget *window = certmgr_dialog->window;
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer *>(&window));
    gtk_button_clicked(GTK_BUTTON(certmgr_dialog->closebutton));
    EXPECT_EQ(certmgr_dialog, nullptr);
    EXPECT_EQ(window, nullptr) << "the window is destroyed";
    // The pool's signals no longer reach the page.
    accept_server_certificate("localhost");
    moxtel_certmgr_show();
    EXPECT_EQ(listed(), (std::vector<std::string>{"localhost"}));
}

std::string env(const char *name) { return g_getenv(name) != nullptr ? g_getenv(name) : ""; }

bool pump_until(const std::function<bool()> &pred, int ms = 20000)
{
    return ostrel_test::run_until([&] {
        plat_clock_advance(0);
        return pred();
    }, ms);
}

// The only shown window with that title, once there is one.
GtkWidget *window_titled(const char *title)
{
    GtkWidget *found = nullptr;
    pump_until([&] {
        std::vector<GtkWidget *> w = ostrel_test::windows_titled(title);
        found = w.size() == 1 ? w[0] : nullptr;
        return found != nullptr;
    }, 5000);
    return found;
}

std::string fingerprint_of_file(const std::string &path)
{
    CorvaxCertificate *crt = corvax_certificate_import(corvax_certificate_pool_get_scheme(pool()), path.c_str());
    if (crt == nullptr)
        return "";
    gchar *fp = corvax_certificate_get_fingerprint_sha256(crt);
    std::string out = fp;
    g_free(fp);
    corvax_certificate_destroy(crt);
    return out;
}

void select_row(int index)
{
    GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(host_list()), path);
    gtk_tree_path_free(path);
}

// The folder the next save question opens in, as when the member saved there last.
void save_into(const std::string &dir) { corvax_prefs_set_path("/moxtel/filelocations/last_save_folder", dir.c_str()); }

// The member answers a file question with this file.
void choose_file(const char *title, const std::string &path)
{
    GtkWidget *chooser = window_titled(title);
    ASSERT_NE(chooser, nullptr) << title;
    gchar *base = g_path_get_basename(path.c_str());
    // The chooser reads its folder in the background and may clear what was typed before it
    // is done: the member types again until it shows the file.
    int tries = 0;
    pump_until([&] {
        gchar *chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        bool ok = chosen != nullptr && path == chosen;
        g_free(chosen);
        if (!ok && tries++ % 50 == 0) {
            if (gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)) == GTK_FILE_CHOOSER_ACTION_SAVE)
                gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), base);
            else
                gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
        }
        return ok;
    }, 5000);
    g_free(base);
    // The chooser looks at the file in the background before it answers.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    pump_until([&] { return !ostrel_test::shown(chooser); }, 5000);
    drain();
}

// The member types a host name into the import's question and presses the button.
void answer_host_name(const char *name, const char *button_text)
{
    GtkWidget *ask = window_titled("Certificate Import");
    ASSERT_NE(ask, nullptr);
    GtkWidget *entry = ostrel_test::find_first(ask, GTK_TYPE_ENTRY);
    ASSERT_NE(entry, nullptr);
    if (name != nullptr)
        gtk_entry_set_text(GTK_ENTRY(entry), name);
    gtk_button_clicked(GTK_BUTTON(ostrel_test::button(ask, button_text)));
    drain();
}

// The member signs on to the test server, whose certificate nobody vouches for, and accepts
// it when asked; the XMPP protocol then keeps it in the pool.
TEST_F(CertificateManager, TheServersCertificateIsListedExportedImportedAgainAndDeleted)
{
    using ostrel_test::ExpectLog;
    ExpectLog refused("jabber", ostrel_test::LogLevel::Warning, "Certificate of localhost refused (status *)");
    ExpectLog rejected("jabber", ostrel_test::LogLevel::Error, "Server's certificate rejected!");
    ExpectLog lost("jabber", ostrel_test::LogLevel::Error, "Connection error: *", ExpectLog::Optional);
    corvax_plugins_add_search_path((env("OSTREL_TREE") + "/plugins").c_str());
    corvax_plugins_probe(G_MODULE_SUFFIX);
    CorvaxAccount *member = corvax_account_new("carol@localhost/", "vexo-jabber");
    corvax_account_set_password(member, "carol-secret");
    corvax_account_set_remember_password(member, TRUE);
    corvax_account_set_string(member, "connect_server", "127.0.0.1");
    corvax_accounts_add(member);
    corvax_account_set_status(member, "available", TRUE, nullptr);
    corvax_account_set_enabled(member, kUi, TRUE);
    GtkWidget *question = window_titled("SSL Certificate Verification");
    ASSERT_NE(question, nullptr) << "the member is asked about the certificate";
    gtk_button_clicked(GTK_BUTTON(ostrel_test::button(question, "Accept")));
    ASSERT_TRUE(pump_until([&] { return corvax_account_is_connected(member); })) << "and signs on with it";

    moxtel_certmgr_show();
    drain();
    ASSERT_EQ(listed(), (std::vector<std::string>{"localhost"}));
    select_row(0);
    std::string shot = screenshot_window("certificate-manager", certmgr_dialog->window, 0);
    EXPECT_FALSE(shot.empty());
    auto b = buttons();

    // What the certificate says.
    gtk_button_clicked(GTK_BUTTON(b[2]));
    GtkWidget *info = window_titled("Certificate Information");
    ASSERT_NE(info, nullptr);
    std::string server_fp = fingerprint_of_file(env("OSTREL_XMPP_CA"));
    EXPECT_NE(ostrel_test::label_texts(info).find("Common name: localhost"), std::string::npos)
        << ostrel_test::label_texts(info);
    EXPECT_NE(ostrel_test::label_texts(info).find(server_fp), std::string::npos);
    gtk_widget_destroy(info);

    // Export.
    ostrel_test::TempDir dir;
    std::string exported = dir.file("localhost.pem");
    save_into(dir.path());
    gtk_button_clicked(GTK_BUTTON(b[1]));
    choose_file("PEM X.509 Certificate Export", exported);
    EXPECT_EQ(fingerprint_of_file(exported), server_fp) << "the file holds the server's certificate";

    // Delete, after the member confirms.
    gtk_button_clicked(GTK_BUTTON(b[3]));
    GtkWidget *confirm = window_titled("Confirm certificate delete");
    ASSERT_NE(confirm, nullptr);
    EXPECT_NE(ostrel_test::label_texts(confirm).find("Really delete certificate for localhost?"), std::string::npos);
    gtk_button_clicked(GTK_BUTTON(ostrel_test::button(confirm, "Yes")));
    drain();
    EXPECT_TRUE(listed().empty());
    EXPECT_FALSE(corvax_certificate_pool_contains(pool(), "localhost"));

    // Import the exported file again, under the name its subject gives.
    gtk_button_clicked(GTK_BUTTON(b[0]));
    choose_file("Select a PEM certificate", exported);
    GtkWidget *ask = window_titled("Certificate Import");
    ASSERT_NE(ask, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(ostrel_test::find_first(ask, GTK_TYPE_ENTRY))), "localhost");
    answer_host_name(nullptr, "gtk-ok");
    EXPECT_EQ(listed(), (std::vector<std::string>{"localhost"}));

    // A name that is no host name is refused; so is a file that holds no certificate.
    gtk_button_clicked(GTK_BUTTON(b[0]));
    choose_file("Select a PEM certificate", exported);
    {
        answer_host_name("../../evil", "gtk-ok");
        GtkWidget *error = window_titled("Certificate Import Error");
        ASSERT_NE(error, nullptr);
        EXPECT_NE(ostrel_test::label_texts(error).find("../../evil is not a valid host name."), std::string::npos);
        gtk_widget_destroy(error);
    }
    std::string junk = dir.file("junk.pem");
    ostrel_test::write_file(junk, "not a certificate\n");
    gtk_button_clicked(GTK_BUTTON(b[0]));
    {
        ostrel_test::ExpectLog not_pem("certificate", ostrel_test::LogLevel::Error, "* holds no PEM certificate");
        choose_file("Select a PEM certificate", junk);
    }
    GtkWidget *error = window_titled("Certificate Import Error");
    ASSERT_NE(error, nullptr);
    EXPECT_NE(ostrel_test::label_texts(error).find("X.509 certificate import failed"), std::string::npos);
    gtk_widget_destroy(error);
    EXPECT_EQ(listed(), (std::vector<std::string>{"localhost"}));

    corvax_accounts_delete(member);
    drain();
}

// The page's questions die with the page, and what they held is released.
TEST_F(CertificateManager, ClosingTheWindowClosesItsQuestions)
{
    accept_server_certificate("localhost");
    ostrel_test::TempDir dir;
    std::string file = dir.file("server.pem");
    ostrel_test::write_file(file, ostrel_test::read_file(env("OSTREL_XMPP_CA")));
    moxtel_certmgr_show();
    drain();
    gtk_button_clicked(GTK_BUTTON(buttons()[0]));
    choose_file("Select a PEM certificate", file);
    ASSERT_NE(window_titled("Certificate Import"), nullptr);
    select_row(0);
    gtk_button_clicked(GTK_BUTTON(buttons()[1]));
    ASSERT_NE(window_titled("PEM X.509 Certificate Export"), nullptr);
    moxtel_certmgr_hide();
    drain();
    EXPECT_TRUE(ostrel_test::windows_titled("Certificate Import").empty());
    EXPECT_TRUE(ostrel_test::windows_titled("PEM X.509 Certificate Export").empty());
}

} // namespace

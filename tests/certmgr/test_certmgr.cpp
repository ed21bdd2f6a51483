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
    std::vector<std::string> out;
    GtkTreeModel *model = gtk_tree_view_get_model(host_list());
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *name = nullptr;
        gtk_tree_model_get(model, &it, 0, &name, -1);
        out.emplace_back(name != nullptr ? name : "");
        g_free(name);
    }
    return out;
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

    std::string shot = screenshot_window("certificate-manager", certmgr_dialog->window, 0);
    EXPECT_FALSE(shot.empty());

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

} // namespace
